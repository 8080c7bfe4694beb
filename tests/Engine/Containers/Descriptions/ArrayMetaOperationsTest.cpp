// The other meta-operations of the reflected arrays: second pass, object state, equivalence,
// preload, and every array family answering through its description.
#include "ArrayMetaTestSupport.h"

#include <gtest/gtest.h>

namespace array_meta_test {

// An element type nothing else in this program asks for, so its description is built only if
// an array operation asks.
struct UnaskedElement {
    int32_t mValue = 0;
    // Only object functions are installed, with no members or operations. That is enough here,
    // because the test asks only whether this description exists at all.
    static void DescribeMeta(MetaClassBuilder<UnaskedElement>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace array_meta_test

// The test below looks this exact string up. If the two drifted apart, the lookup would return
// null even with the description built, and the test would pass without proving anything.
ENGINE_TYPE_NAME_AS(array_meta_test::UnaskedElement, "ArrayMetaUnaskedElement");

namespace array_meta_test {

// --- Second pass, object state, equivalence, preload ---

// The second pass of an empty array succeeds without building its element's description.
TEST_F(ArrayMetaTest, AnEmptySecondPassLeavesTheElementUndescribed) {
    DCArray<UnaskedElement> empty;
    EXPECT_EQ(
        Perform(&empty, DescriptionOf<DCArray<UnaskedElement>>(), MetaOperation_SerializeSecondPass, nullptr),
        MetaOpResult_Succeed);
    // This check comes last so that it covers both steps above: building the array's own
    // description and running its second pass. It has to look up by name, since
    // GetMetaClassDescription<UnaskedElement>() would itself build the description whose absence
    // is being checked.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("ArrayMetaUnaskedElement")), nullptr);
}

TEST_F(ArrayMetaTest, SecondPassVisitsEveryElement) {
    MetaClassDescription* description = DescriptionOf<DCArray<ProbeElement>>();
    DCArray<ProbeElement> empty;
    EXPECT_EQ(Perform(&empty, description, MetaOperation_SerializeSecondPass, nullptr), MetaOpResult_Succeed);
    EXPECT_EQ(gProbe.mSecondPassCalls, 0);

    DCArray<ProbeElement> array = Probes({1, 2, 3});
    // The probe compares the call index before it increments, so 0 fails the first of the three
    // calls. The count of 3 then shows that the pass goes on after a failure, and the result shows
    // that the later successes do not hide the error.
    gProbe.mFailSecondPassAt = 0;
    EXPECT_EQ(Perform(&array, description, MetaOperation_SerializeSecondPass, nullptr), MetaOpResult_Error);
    EXPECT_EQ(gProbe.mSecondPassCalls, 3);

    SArray<ProbeElement, 2> fixed;
    // The reset clears the three calls and the fail index left by the DCArray part. Without it the
    // count below would be 5 instead of 2.
    gProbe = ProbeLog{};
    EXPECT_EQ(
        Perform(&fixed, DescriptionOf<SArray<ProbeElement, 2>>(), MetaOperation_SerializeSecondPass, nullptr),
        MetaOpResult_Succeed);
    EXPECT_EQ(gProbe.mSecondPassCalls, 2);
}

TEST_F(ArrayMetaTest, ObjectStateTalliesDCArrayElementsOnly) {
    DCArray<ProbeElement> array = Probes({1, 2, 3, 4, 5});
    // A start value other than 0 tells adding from assigning. The probe folds nothing in, so 100 +
    // 5 elements gives 105, where a plain assignment would give 5.
    MetaObjectStateChecksum checksum = 100;
    EXPECT_EQ(Perform(&array, DescriptionOf<DCArray<ProbeElement>>(), MetaOperation_ObjectState, &checksum),
              MetaOpResult_Succeed);
    EXPECT_EQ(checksum, 105u);
    EXPECT_EQ(gProbe.mObjectStateCalls, 5);

    DArray<ProbeElement> plain;
    plain.Push(ProbeElement{1});
    plain.Push(ProbeElement{2});
    // DArray has the operation installed and reports success, but it adds no tally: with two
    // elements held the checksum stays at 100.
    checksum = 100;
    EXPECT_EQ(Perform(&plain, DescriptionOf<DArray<ProbeElement>>(), MetaOperation_ObjectState, &checksum),
              MetaOpResult_Succeed);
    EXPECT_EQ(checksum, 100u);

    // Elements with state: the array adds its tally on top of what they fold in.
    DCArray<int> ints;
    ints.Push(42);
    ints.Push(43);
    MetaObjectStateChecksum alone = 0;
    for (int& value : ints) {
        // The expected value is built by hand: the int operation works on the running checksum,
        // then 1 is added for that element. Both steps stay together per element, so the order
        // matches even where the folded value depends on the checksum so far.
        Perform(&value, GetMetaClassDescription<int>(), MetaOperation_ObjectState, &alone);
        alone += 1;
    }
    MetaObjectStateChecksum whole = 0;
    Perform(&ints, DescriptionOf<DCArray<int>>(), MetaOperation_ObjectState, &whole);
    EXPECT_EQ(whole, alone);
}

TEST_F(ArrayMetaTest, EquivalenceComparesCountsThenElements) {
    struct Case {
        const char* mpName;
        std::vector<int> mLeft;
        std::vector<int> mRight;
        int32_t mRightExtraCapacity;
        bool mbEqual;
    };
    // The prefix row agrees in its leading elements and differs only in count. The last-differs
    // row has equal counts, so the comparison has to reach index 2 to find 3 against 4.
    const Case cases[] = {
        {"both empty", {}, {}, 0, true},
        {"prefix", {1, 2}, {1, 2, 3}, 0, false},
        {"same", {1, 2, 3}, {1, 2, 3}, 0, true},
        {"capacity differs", {1, 2, 3}, {1, 2, 3}, 13, true},
        {"last differs", {1, 2, 3}, {1, 2, 4}, 0, false},
    };
    MetaClassDescription* description = DescriptionOf<DCArray<int>>();
    for (const Case& entry : cases) {
        DCArray<int> left;
        DCArray<int> right;
        // Room is requested on the right side only, before anything is pushed. In the row with 13
        // both sides then hold the same three values, and the spare room must not affect the
        // answer.
        right.AdjustCapacity(entry.mRightExtraCapacity);
        for (int value : entry.mLeft) {
            left.Push(value);
        }
        for (int value : entry.mRight) {
            right.Push(value);
        }
        // The record starts with the opposite of the expected answer, so an operation that
        // succeeds without writing mbEqual fails the check in every row.
        MetaEquivalence record{!entry.mbEqual, &right};
        EXPECT_EQ(Perform(&left, description, MetaOperation_Equivalence, &record), MetaOpResult_Succeed);
        EXPECT_EQ(record.mbEqual, entry.mbEqual) << entry.mpName;
    }

    // Different sizes compare no element.
    DCArray<ProbeElement> a = Probes({1});
    DCArray<ProbeElement> b = Probes({1, 1});
    // The first elements are both 1, so comparing them would leave the record true. The false
    // result can come only from the counts 1 and 2, and the call count of 0 confirms that no
    // element was asked.
    MetaEquivalence record{true, &b};
    Perform(&a, DescriptionOf<DCArray<ProbeElement>>(), MetaOperation_Equivalence, &record);
    EXPECT_FALSE(record.mbEqual);
    EXPECT_EQ(gProbe.mEquivalenceCalls, 0);
}

TEST_F(ArrayMetaTest, PreloadReachesEveryElementWithTheCallersArgument) {
    MetaClassDescription* description = DescriptionOf<DCArray<ProbeElement>>();
    float argument = 1.0f;
    DCArray<ProbeElement> empty;
    EXPECT_EQ(Perform(&empty, description, MetaOperation_VisitResourceHandles, &argument),
              MetaOpResult_Succeed);
    EXPECT_EQ(gProbe.mPreloadCalls, 0);

    DCArray<ProbeElement> array = Probes({1, 2, 3});
    EXPECT_EQ(Perform(&array, description, MetaOperation_VisitResourceHandles, &argument),
              MetaOpResult_Succeed);
    EXPECT_EQ(gProbe.mPreloadCalls, 3);
    // The addresses are compared, not the float values, so the array has to hand on the caller's
    // own pointer and not a copy of what it points to.
    EXPECT_EQ(gProbe.mpPreloadArgument, &argument);

    // Elements without a preload of their own: nothing happens, still succeeds.
    DCArray<int> ints;
    ints.Push(1);
    EXPECT_EQ(Perform(&ints, DescriptionOf<DCArray<int>>(), MetaOperation_VisitResourceHandles, &argument),
              MetaOpResult_Succeed);
}

// Every described array family answers the operations through its description.
template <typename Array>
void ExerciseThroughDescription(Array& array) {
    // Array needs a default constructor and GetSize(), and its description needs each operation
    // used here, because Perform() records a test failure when one is not installed.
    MetaClassDescription* description = GetMetaClassDescription<Array>();
    MetaObjectStateChecksum checksum = 0;
    EXPECT_EQ(Perform(&array, description, MetaOperation_ObjectState, &checksum), MetaOpResult_Succeed);
    // The array is compared with itself, and the record starts false so that the operation has to
    // write the true.
    MetaEquivalence record{false, &array};
    Perform(&array, description, MetaOperation_Equivalence, &record);
    EXPECT_TRUE(record.mbEqual);
    float preload = 0.0f;
    EXPECT_EQ(Perform(&array, description, MetaOperation_VisitResourceHandles, &preload),
              MetaOpResult_Succeed);
    WriteResult written = Write(&array, description);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    Array read;
    EXPECT_EQ(Read(written.mFile, &read, description).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(read.GetSize(), array.GetSize());
    // Comparing the two files also covers contents, which the size check misses, and needs no
    // operator== on the element type. For pointer elements it proves only the count, since they
    // write no bytes.
    EXPECT_EQ(Write(&read, description).mFile, written.mFile);
}

TEST_F(ArrayMetaTest, EveryElementFamilyAnswersThroughItsDescription) {
    DCArray<int> plain;
    plain.Push(3);
    ExerciseThroughDescription(plain);
    DCArray<CountedElement> counted;
    counted.Push(CountedElement(8));
    ExerciseThroughDescription(counted);
    DCArray<Ptr<ArrayMetaTarget>> handles;
    // A null pointer loses nothing in the round trip: pointer elements are read back as null
    // whatever they held when written.
    handles.Push(Ptr<ArrayMetaTarget>());
    ExerciseThroughDescription(handles);
    DCArray<String> strings;
    strings.Push(String("text"));
    ExerciseThroughDescription(strings);
    DCArray<DCArray<Symbol>> nested;
    // Push() returns a pointer to the stored inner array, so the symbol goes into the element
    // itself and not into the temporary. The pointer is used at once, before another push could
    // move the elements.
    nested.Push(DCArray<Symbol>())->Push(Symbol("name"));
    ExerciseThroughDescription(nested);
    DCArray<Color> colors;
    colors.Push(Color(0.25f, 0.5f, 0.75f, 1.0f));
    ExerciseThroughDescription(colors);
}

} // namespace array_meta_test

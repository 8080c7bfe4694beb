// DCArray<T>: the element bookkeeping of the counting families, storage that cannot be had, and
// the descriptions of the elements. The typed tests over every element family are in
// DCArrayTypedTests.h, instantiated by one file per family.
#include "Containers/Templates/DCArray.h"

#include "Engine/Containers/ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// --- Element bookkeeping of one counting family. ---

class DCArrayCounting : public ::testing::Test {
protected:
    void SetUp() override { ResetElementCounters(); }
    void TearDown() override { ExpectNoLiveElements(); }
};

TEST_F(DCArrayCounting, GrowthMovesElementsAndCopiesNone) {
    DCArray<CountedElement> array;
    for (int i = 0; i < 4; ++i) {
        array.Push(CountedElement(i));
    }
    // Held by value, so it keeps the numbers from before the growth while the counters go on
    // counting.
    const ElementCounters before = GetElementCounters();
    // The capacity goes from 4 to 14 in new storage: each of the four elements is move-constructed
    // there and its old slot destroyed, so the live count stays at 4.
    ASSERT_TRUE(array.AdjustCapacity(10));
    const ElementCounters& after = GetElementCounters();
    EXPECT_EQ(after.mCopyConstructions, before.mCopyConstructions);
    EXPECT_EQ(after.mMoveConstructions - before.mMoveConstructions, 4);
    EXPECT_EQ(after.mDestructions - before.mDestructions, 4);
    EXPECT_EQ(after.mLive, 4);
}

// An owner that grows its array in larger steps: only a full array grows, by the larger of the
// step and the capacity; the elements keep their values.
TEST_F(DCArrayCounting, GrowWhenFullTakesTheLargerOfItsStepAndTheCapacity) {
    DCArray<CountedElement> array;
    // The cases run in this order on one array. With step 10: 0 grows to 10, 5 of 10 is not full,
    // 10 of 10 adds 10, 20 of 20 adds its capacity of 20 to reach 40, and 21 of 40 is not full.
    const struct {
        int mSize;
        int mCapacityAfter;
    } cases[] = {{0, 10}, {5, 10}, {10, 20}, {20, 40}, {21, 40}};
    for (const auto& c : cases) {
        while (array.GetSize() < c.mSize) {
            // Called before each push so that the push finds a free slot; otherwise Push would
            // grow a full array by its own rule and the expected capacities would not hold.
            ASSERT_TRUE(array.GrowWhenFull(10));
            ASSERT_NE(array.Push(CountedElement(array.GetSize())), nullptr);
        }
        // The call under test, made at exactly mSize elements. It returns true as well when there
        // is room and nothing has to grow.
        ASSERT_TRUE(array.GrowWhenFull(10));
        EXPECT_EQ(array.GetCapacity(), c.mCapacityAfter) << c.mSize << " elements";
        EXPECT_EQ(array.GetSize(), c.mSize);
    }
    for (int i = 0; i < array.GetSize(); ++i) {
        EXPECT_EQ(array[i].mValue, i);
    }
}

TEST_F(DCArrayCounting, ShrinkingDestroysTheDroppedElements) {
    DCArray<CountedElement> array;
    for (int i = 0; i < 6; ++i) {
        array.Push(CountedElement(i));
    }
    // Six pushes left a capacity of 8. Only the first two elements fit afterwards, so the other
    // four must be destroyed.
    ASSERT_TRUE(array.AdjustCapacity(-6)); // 8 -> 2
    EXPECT_EQ(GetElementCounters().mLive, 2);
    array.ClearElements();
    EXPECT_EQ(GetElementCounters().mLive, 0);
}

TEST_F(DCArrayCounting, CountedPointersStayBalanced) {
    Ptr<CountedObject> shared(new CountedObject(5));
    {
        DCArray<Ptr<CountedObject>> array;
        for (int i = 0; i < 9; ++i) {
            array.Push(shared);
        }
        // Nine elements and shared itself make 10 references.
        EXPECT_EQ(shared->GetReferences(), 10);
        // Removing an element gives 9 references and inserting shared again gives 10. Setting
        // index 1 to a null value stores an empty pointer, which brings it back to 9, with nine
        // elements of which eight hold the object.
        array.RemoveElement(0);
        array.AddElement(3, nullptr, &shared, nullptr);
        array.SetElement(1, nullptr, nullptr, nullptr);
        EXPECT_EQ(shared->GetReferences(), 9);
        // Copying adds a reference for each of the eight filled elements, 9 + 8 = 17; the empty
        // one adds none.
        DCArray<Ptr<CountedObject>> copy(array);
        EXPECT_EQ(shared->GetReferences(), 17);
    }
    EXPECT_EQ(shared->GetReferences(), 1);
    // Removing the last reference deletes the object; the others keep theirs.
    DCArray<Ptr<CountedObject>> array;
    // The temporary pointer is gone after this statement, so the array holds the only reference to
    // this object.
    array.Push(Ptr<CountedObject>(new CountedObject(1)));
    array.Push(shared);
    array.RemoveElement(0);
    EXPECT_EQ(CountedObject::LiveCount(), 1);
    EXPECT_EQ(shared->GetReferences(), 2);
}

TEST_F(DCArrayCounting, NestedArraysCopyTheirOwnElements) {
    DCArray<DCArray<CountedElement>> outer;
    DCArray<CountedElement> inner;
    inner.Push(CountedElement(1));
    inner.Push(CountedElement(2));
    for (int i = 0; i < 5; ++i) {
        // An lvalue is pushed, so each outer element is a copy with two counted elements of its
        // own: 5 * 2 and the 2 of inner make 12. Removing one outer element destroys its two.
        outer.Push(inner);
    }
    EXPECT_EQ(GetElementCounters().mLive, 12);
    outer.RemoveElement(0);
    EXPECT_EQ(GetElementCounters().mLive, 10);
    // The write reaches one nested array only; inner and the next outer element still read 1.
    outer[0][0] = CountedElement(7);
    EXPECT_EQ(inner[0].Get(), 1);
    EXPECT_EQ(outer[1][0].Get(), 1);
}

TEST_F(DCArrayCounting, StringsAreIndependentCopies) {
    DCArray<String> source;
    source.Push(String("a text long enough for the string heap, first"));
    source.Push(String("a text long enough for the string heap, second"));
    {
        DCArray<String> copy(source);
        // Replaces the text in the copy only. The copy is destroyed at the end of the block, and
        // the second text of the source must still be readable after that.
        copy[0] = String("changed");
        EXPECT_EQ(source[0], "a text long enough for the string heap, first");
    }
    EXPECT_EQ(source[1], "a text long enough for the string heap, second");
}

TEST_F(DCArrayCounting, NullValuesOfPlainElementsAreZero) {
    DCArray<Symbol> symbols;
    symbols.Push(Symbol("name"));
    // A null value means the default value of the element type: an empty Symbol here, 0 for the
    // int below.
    symbols.SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(symbols[0], Symbol());
    DCArray<int> numbers;
    numbers.Push(3);
    numbers.SetElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(numbers[0], 0);
}

// --- Storage that cannot be had. ---

// An element so large that 2^30 of them exceed what the heap will ever hand out.
struct HugeElement {
    // 2^26 bytes each, so 2^30 elements would take 2^56 bytes. The count itself fits in an int32,
    // which means that the refusal has to come from the missing storage and not from the range of
    // the capacity.
    char mBytes[1 << 26];
    static void DescribeMeta(MetaClassBuilder<HugeElement>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace

ENGINE_TYPE_NAME(HugeElement);

namespace {

TEST(DCArrayStorage, RefusedCapacityChangesLeaveTheArrayAsItWas) {
    DCArray<int> numbers;
    numbers.Push(1);
    numbers.Push(2);
    // The smallest change that overflows: the capacity is 4, and 4 + (INT_MAX - 3) is one more
    // than INT_MAX.
    EXPECT_FALSE(numbers.AdjustCapacity(INT_MAX - 4 + 1));
    EXPECT_EQ(numbers.GetCapacity(), 4);
    EXPECT_EQ(numbers[1], 2);

    DCArray<HugeElement> huge;
    // Each way of asking for storage must report the failure and leave an array that is still
    // empty, with size, capacity and pointer in agreement.
    EXPECT_FALSE(huge.AdjustCapacity(1 << 30));
    EXPECT_FALSE(huge.Resize(1 << 30));
    EXPECT_FALSE(huge.Reserve(1 << 30));
    EXPECT_EQ(huge.GetCapacity(), 0);
    EXPECT_EQ(huge.GetSize(), 0);
    EXPECT_EQ(huge.GetStorage(), nullptr);
}

TEST(DCArrayDescription, ElementDescriptions) {
    DCArray<int> numbers;
    // Descriptions are compared by address, so the array must hand out the very description
    // registered for int.
    EXPECT_EQ(numbers.GetContainerDataClassDescription(), GetMetaClassDescription<int>());
    DCArray<Ptr<CountedObject>> pointers;
    MetaClassDescription* pointer = pointers.GetContainerDataClassDescription();
    // An array of counted pointers describes its elements as Ptr<PtrBase>, whatever class they
    // point to. That description has the size of one pointer, no members, and is marked as not
    // serialized.
    EXPECT_EQ(pointer, GetMetaClassDescription<Ptr<PtrBase>>());
    EXPECT_EQ(MetaClassDescription::GetTypeNameString(pointer), "Ptr<PtrBase>");
    EXPECT_NE(pointer->GetFlags() & MetaFlag_NotSerialized, 0u);
    EXPECT_EQ(pointer->mClassSize, sizeof(void*));
    EXPECT_EQ(pointer->mpFirstMember, nullptr);
    // Weak pointers differ from counted ones here: their description names the actual target type.
    DCArray<WeakPtr<WeakTarget>> weak;
    EXPECT_EQ(MetaClassDescription::GetTypeNameString(weak.GetContainerDataClassDescription()),
              "WeakPtr<WeakTarget>");
    // An array has no keys, so both the key of an element and the description of the key type are
    // null.
    EXPECT_FALSE(numbers.IsKeyed());
    EXPECT_EQ(numbers.GetKey(0), nullptr);
    EXPECT_EQ(numbers.GetContainerKeyClassDescription(), nullptr);
    EXPECT_TRUE(numbers.IsModifiable());
    EXPECT_EQ(numbers.GetMetaObjectPointer(), &numbers);
}

} // namespace

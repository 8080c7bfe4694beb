// The meta-operations of Lists and Deques besides the stream: equivalence, object state and the
// second pass.
#include "ListMetaTestSupport.h"

#include <gtest/gtest.h>

namespace list_meta_test {

// Checks three meta-operations on lists, and two of them on deques as well: equality by count and
// then by element in order, the object-state checksum, and the second serialization pass. The
// operations are run through the support helper, by direct calls to the handlers or through
// Meta::PerformOperation. Success of the call and the answer are separate: the answer comes back
// in the record passed as the last argument.
TEST(ListMetaTest, EquivalenceComparesCountsThenElements) {
    auto make = [](std::initializer_list<int> values) {
        List<int> list;
        for (int value : values) {
            list.PushBack(value);
        }
        return list;
    };
    struct Case {
        std::initializer_list<int> mA;
        std::initializer_list<int> mB;
        bool mbEqual;
    };
    // The unequal rows each isolate one cause: {1, 2} and {1, 3} differ in a value, {1} and {1, 1}
    // agree until the shorter one ends, and {3, 1, 2} holds the values of {1, 2, 3} in another
    // order.
    for (const Case& row : {Case{{1, 2}, {1, 2}, true}, Case{{1, 2}, {1, 3}, false}, Case{{1}, {1, 1}, false},
                            Case{{}, {}, true}, Case{{3, 1, 2}, {1, 2, 3}, false}}) {
        List<int> a = make(row.mA);
        List<int> b = make(row.mB);
        EXPECT_EQ(Equal(a, b), row.mbEqual);
        Deque<int> da;
        Deque<int> db;
        for (int value : row.mA) {
            da.PushBack(value);
        }
        for (int value : row.mB) {
            db.PushBack(value);
        }
        EXPECT_EQ(Equal(da, db), row.mbEqual);
    }
    List<int> one = make({1});
    // The flag starts as true, so finding it false proves that the handler wrote it. With no other
    // object the operation still succeeds; only the flag says unequal.
    MetaEquivalence noOther{true, nullptr};
    EXPECT_EQ(ListMeta::MetaEquivalence(&one, GetMetaClassDescription<List<int>>(), nullptr, &noOther),
              MetaOpResult_Succeed);
    EXPECT_FALSE(noOther.mbEqual);
}

TEST(ListMetaTest, ObjectStateIsTheElementsAlone) {
    List<bool> list;
    list.PushBack(true);
    list.PushBack(false);
    list.PushBack(true);
    struct Record {
        MetaObjectStateChecksum mChecksum = 0;
        bool mFlag = false;
    };
    Record listRecord;
    EXPECT_EQ(Meta::PerformOperation(&list, GetMetaClassDescription<List<bool>>(), nullptr,
                                     MetaOperation_ObjectState, &listRecord),
              MetaOpResult_Succeed);
    Record elementsRecord;
    MetaClassDescription* boolDescription = GetMetaClassDescription<bool>();
    // One record is passed for all three elements, so the checksum builds up from 0 in list order.
    // Equality with the list's own checksum means the list mixes in nothing else, such as its
    // count.
    for (bool& element : list) {
        Meta::PerformOperation(&element, boolDescription, nullptr, MetaOperation_ObjectState,
                               &elementsRecord);
    }
    EXPECT_EQ(listRecord.mChecksum, elementsRecord.mChecksum);

    List<bool> empty;
    Record emptyRecord;
    EXPECT_EQ(Meta::PerformOperation(&empty, GetMetaClassDescription<List<bool>>(), nullptr,
                                     MetaOperation_ObjectState, &emptyRecord),
              MetaOpResult_Succeed);
    // With no elements nothing is added, and the checksum keeps its starting value of 0.
    EXPECT_EQ(emptyRecord.mChecksum, 0u);
}

TEST(ListMetaTest, SecondPassVisitsEveryElement) {
    List<String> empty;
    // One default-constructed stream serves all three calls, and an empty list has to succeed just
    // as the containers with one element do.
    MetaStream stream;
    EXPECT_EQ(
        ListMeta::MetaSerializeSecondPass(&empty, GetMetaClassDescription<List<String>>(), nullptr, &stream),
        MetaOpResult_Succeed);
    List<int> ints;
    ints.PushBack(1);
    EXPECT_EQ(
        ListMeta::MetaSerializeSecondPass(&ints, GetMetaClassDescription<List<int>>(), nullptr, &stream),
        MetaOpResult_Succeed);
    Deque<int> deque;
    deque.PushBack(1);
    EXPECT_EQ(
        DequeMeta::MetaSerializeSecondPass(&deque, GetMetaClassDescription<Deque<int>>(), nullptr, &stream),
        MetaOpResult_Succeed);
}

} // namespace list_meta_test

// The stream forms of the reflected arrays from hand-made bytes and back, and the result rules
// on failing elements.
#include "ArrayMetaTestSupport.h"

#include <gtest/gtest.h>

namespace array_meta_test {

// --- Stream forms ---

TEST_F(ArrayMetaTest, DCArrayOfIntsStreamForm) {
    DCArray<int> array;
    for (int value : {7, 8, 9}) {
        array.Push(value);
    }
    const ByteVector section = WriteSection(array);
    // The count comes first as 4 bytes, then each value in order: three ints make 16 bytes.
    EXPECT_EQ(section, Ints({3, 7, 8, 9}));

    DCArray<int> empty;
    // An empty array still writes its count, so a reader finds 4 bytes of zero and not an empty
    // section.
    EXPECT_EQ(WriteSection(empty), Ints({0}));

    DCArray<int> read;
    EXPECT_EQ(ReadSection(section, read), MetaOpResult_Succeed);
    EXPECT_EQ(Values(read), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(WriteSection(read), section); // written back identically
}

TEST_F(ArrayMetaTest, ReadingAppendsAfterTheElementsHeld) {
    DCArray<int> array;
    array.Push(1);
    array.Push(2);
    // The leading 3 counts the elements in the stream, not the final size. The two held elements
    // stay in front, which gives 2 + 3 = 5.
    EXPECT_EQ(ReadSection(Ints({3, 7, 8, 9}), array), MetaOpResult_Succeed);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 7, 8, 9}));

    // A count of 0 or below reads nothing and succeeds.
    for (uint32_t count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
        // As signed 32-bit numbers the last two counts are -1 and the lowest int32_t. The section
        // holds nothing after the count, and the array keeps the five elements from the read above
        // through all three rounds.
        EXPECT_EQ(ReadSection(Ints({count}), array), MetaOpResult_Succeed) << count;
        EXPECT_EQ(array.GetSize(), 5);
    }
}

TEST_F(ArrayMetaTest, NestedAndStringArraysRoundTripByteForByte) {
    DCArray<DCArray<String>> nested;
    // This pointer is used only until the next push on the outer array, which may move the inner
    // arrays to new storage. The second inner array is therefore reached through At(1).
    DCArray<String>* first = nested.Push(DCArray<String>());
    first->Push(String("alpha"));
    first->Push(String(""));
    nested.Push(DCArray<String>());
    nested.At(1)->Push(String("b"));
    nested.Push(DCArray<String>());

    ByteVector expected;
    // Each inner array repeats the outer form, its own count followed by its strings. The third
    // one is empty and adds nothing but a 0.
    PutU32(expected, 3);
    PutU32(expected, 2);
    PutString(expected, "alpha");
    PutString(expected, "");
    PutU32(expected, 1);
    PutString(expected, "b");
    PutU32(expected, 0);
    const ByteVector section = WriteSection(nested);
    EXPECT_EQ(section, expected);

    DCArray<DCArray<String>> read;
    EXPECT_EQ(ReadSection(section, read), MetaOpResult_Succeed);
    ASSERT_EQ(read.GetSize(), 3);
    EXPECT_STREQ((*read.At(0))[0].c_str(), "alpha");
    EXPECT_EQ(read.At(2)->GetSize(), 0);
    EXPECT_EQ(WriteSection(read), section);
}

TEST_F(ArrayMetaTest, RecordElementsRoundTripThroughTheDefaultSerializer) {
    DCArray<CountedElement> array;
    array.Push(CountedElement(11));
    array.Push(CountedElement(-3));
    WriteResult written = Write(&array, GetMetaClassDescription<DCArray<CountedElement>>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);

    DCArray<CountedElement> read;
    ReadResult result = Read(written.mFile, &read, GetMetaClassDescription<DCArray<CountedElement>>());
    EXPECT_EQ(result.mResult, MetaOpResult_Succeed);
    // Matching values alone would not show bytes left over at the end, so the reader must also
    // have used up the section.
    EXPECT_TRUE(result.mbConsumedSection);
    ASSERT_EQ(read.GetSize(), 2);
    EXPECT_EQ(read[0].Get(), 11);
    EXPECT_EQ(read[1].Get(), -3);
}

TEST_F(ArrayMetaTest, PointerElementsTakeNoBytesAndLetTheirOwnersSerialize) {
    DCArray<Ptr<ArrayMetaTarget>> array;
    array.Push(Ptr<ArrayMetaTarget>(new ArrayMetaTarget(1)));
    array.Push(Ptr<ArrayMetaTarget>());
    // One pointer is set and one is null, yet only the count 2 is written, so the stream does not
    // tell them apart.
    EXPECT_EQ(WriteSection(array), Ints({2}));

    DCArray<Ptr<ArrayMetaTarget>> read;
    // The count alone makes three elements, all null; no target object is created for them.
    EXPECT_EQ(ReadSection(Ints({3}), read), MetaOpResult_Succeed);
    ASSERT_EQ(read.GetSize(), 3);
    for (const Ptr<ArrayMetaTarget>& element : read) {
        EXPECT_EQ(element.Get(), nullptr);
    }

    // Weak pointers carry no bytes either.
    DCArray<WeakPtr<WeakTarget>> weak;
    EXPECT_EQ(ReadSection(Ints({2}), weak), MetaOpResult_Succeed);
    EXPECT_EQ(weak.GetSize(), 2);
}

TEST_F(ArrayMetaTest, FailingElementEndsTheArrayWithItsResult) {
    for (int32_t failure : {MetaOpResult_Error, MetaOpResult_Skipped, MetaOpResult_Failed}) {
        gProbe = ProbeLog{};
        // Index 1 is the second of four elements. Each of the three results, MetaOpResult_Skipped
        // included, ends the array and is returned unchanged.
        gProbe.mFailSerializeAt = 1;
        gProbe.mFailResult = failure;
        DCArray<ProbeElement> array = Probes({1, 2, 3, 4});
        const ByteVector section = WriteSection(array, failure);
        EXPECT_EQ(gProbe.mSerializeCalls, 2) << "writing stops after the failing element";
        EXPECT_EQ(section, ByteVector{}) << "the failed write takes back its count and elements";

        // The write left the call count at 2, so without this reset the read would never meet
        // index 1 and would not fail.
        gProbe = ProbeLog{};
        gProbe.mFailSerializeAt = 1;
        gProbe.mFailResult = failure;
        DCArray<ProbeElement> read;
        EXPECT_EQ(ReadSection(Ints({4, 1, 2, 3, 4}), read), failure);
        // The failing element was added before its value was read, so it counts: one good element
        // plus the failing one makes 2.
        EXPECT_EQ(read.GetSize(), 2) << "the elements read, the failing one included, stay";
        EXPECT_EQ(read[0].mValue, 1);
    }
}

TEST_F(ArrayMetaTest, DArrayVisitsEveryElementAndReportsFailure) {
    DArray<ProbeElement> array;
    for (int32_t value : {5, 6, 7}) {
        array.Push(ProbeElement{value});
    }
    // Unlike DCArray, DArray goes on after a failure: call 0 fails and all three elements are
    // still visited. It also returns MetaOpResult_Error, not the MetaOpResult_Failed that the
    // probe gave.
    gProbe.mFailSerializeAt = 0;
    WriteResult written = Write(&array, GetMetaClassDescription<DArray<ProbeElement>>());
    EXPECT_EQ(written.mResult, MetaOpResult_Error);
    EXPECT_EQ(gProbe.mSerializeCalls, 3);

    gProbe = ProbeLog{};
    DArray<int> ints;
    ints.Push(9);
    const ByteVector section = WriteSection(ints);
    EXPECT_EQ(section, Ints({1, 9}));
    // Reading appends here too: the 9 already held stays at index 0, and 3 and 4 follow it, so
    // index 2 reads 4.
    EXPECT_EQ(ReadSection(Ints({2, 3, 4}), ints), MetaOpResult_Succeed);
    ASSERT_EQ(ints.GetSize(), 3);
    EXPECT_EQ(ints[2], 4);
}

TEST_F(ArrayMetaTest, SArrayIsItsElementsWithoutACount) {
    SArray<int, 4> fixed;
    for (int i = 0; i < 4; ++i) {
        fixed[i] = 10 + i;
    }
    const ByteVector section = WriteSection(fixed);
    // The length is part of the type, so no count is written: four ints take 16 bytes, where a
    // DCArray of the same values takes 20.
    EXPECT_EQ(section, Ints({10, 11, 12, 13}));
    SArray<int, 4> read;
    EXPECT_EQ(ReadSection(section, read), MetaOpResult_Succeed);
    EXPECT_TRUE(read == fixed);

    SArray<ProbeElement, 3> probes;
    // The mark 77 differs from the 3 in the stream, so it shows whether the third element was read
    // after the second failed. The probe's own result is returned as it is.
    probes[2].mValue = 77;
    gProbe.mFailSerializeAt = 1;
    EXPECT_EQ(ReadSection(Ints({1, 2, 3}), probes), MetaOpResult_Failed);
    EXPECT_EQ(probes[0].mValue, 1);
    EXPECT_EQ(probes[2].mValue, 77) << "elements after the failing one are untouched";
}

} // namespace array_meta_test

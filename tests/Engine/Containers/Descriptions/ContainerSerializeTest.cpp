// The one container stream form: damaged input (a table of cases, each failing cleanly with the
// container left as the case says), the bound on element types that take no bytes, and a
// refused count. The result rules of a failed write are in ContainerSerializeWriteTest.cpp, the
// annotation-free kinds and failed storage in ContainerSerializeBodyTest.cpp.
#include "ContainerSerializeTestSupport.h"

#include "Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

namespace container_serialize_test {

TEST(ContainerSerializeTest, ElementTypesThatCanTakeNoBytes) {
    struct Case {
        const char* mpName;
        MetaClassDescription* mpDescription;
        bool mbCanTakeNoBytes;
    };
    const Case cases[] = {
        {"int32", GetMetaClassDescription<int32_t>(), false},
        {"String", GetMetaClassDescription<String>(), false},
        {"Symbol", GetMetaClassDescription<Symbol>(), false},
        {"array", GetMetaClassDescription<DCArray<int>>(), false},
        {"record with a member", GetMetaClassDescription<CountedElement>(), false},
        {"blocked empty member", GetMetaClassDescription<BlockedEmpty>(), false},
        {"Ptr", GetMetaClassDescription<Ptr<PtrBase>>(), true},
        {"WeakPtr", GetMetaClassDescription<WeakPtr<WeakTarget>>(), true},
        {"raw pointer", GetMetaClassDescription<WeakTarget*>(), true},
        {"empty record", GetMetaClassDescription<EmptyRecord>(), true},
        {"unblocked empty member", GetMetaClassDescription<UnblockedEmpty>(), true},
        {"member not serialized", GetMetaClassDescription<HiddenMember>(), true},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(ContainerSerialize::CanTakeNoBytes(entry.mpDescription), entry.mbCanTakeNoBytes)
            << entry.mpName;
    }
}

// Damaged streams read into arrays that already hold one element: each read fails cleanly and
// leaves exactly the elements the case names.
TEST(ContainerSerializeTest, DamagedCountsAndElementsFailCleanly) {
    struct Case {
        const char* mpName;
        std::function<ByteVector()> mBytes;
        std::function<int32_t(const ByteVector&, int32_t& sizeAfter)> mRead;
        int32_t mResult;
        int32_t mSizeAfter;
    };
    auto intArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<int> array;
        array.Push(5);
        const int32_t result = ReadInto(section, array).mResult;
        EXPECT_EQ(array[0], 5);
        sizeAfter = array.GetSize();
        return result;
    };
    auto pointerArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<Ptr<PtrBase>> array;
        array.Push(Ptr<PtrBase>());
        const int32_t result = ReadInto(section, array).mResult;
        sizeAfter = array.GetSize();
        return result;
    };
    auto weakArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<WeakPtr<WeakTarget>> array;
        array.Push(WeakPtr<WeakTarget>());
        const int32_t result = ReadInto(section, array).mResult;
        sizeAfter = array.GetSize();
        return result;
    };
    auto emptyRecords = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<EmptyRecord> array;
        array.Push(EmptyRecord());
        const int32_t result = Read(MakeFile({Current(GetMetaClassDescription<EmptyRecord>())}, section),
                                    &array, GetMetaClassDescription<DCArray<EmptyRecord>>())
                                   .mResult;
        sizeAfter = array.GetSize();
        return result;
    };
    auto stringArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<String> array;
        array.Push(String("kept"));
        const int32_t result = ReadInto(section, array).mResult;
        EXPECT_STREQ(array[0].c_str(), "kept");
        sizeAfter = array.GetSize();
        return result;
    };
    auto nestedArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DCArray<DCArray<int>> array;
        array.Push(DCArray<int>());
        const int32_t result = ReadInto(section, array).mResult;
        sizeAfter = array.GetSize();
        return result;
    };
    auto plainArray = [](const ByteVector& section, int32_t& sizeAfter) {
        DArray<int> array;
        array.Push(5);
        const int32_t result = ReadInto(section, array).mResult;
        sizeAfter = array.GetSize();
        return result;
    };

    const Case cases[] = {
        {"count beyond the bytes left",
         [] {
             return Ints({1000, 1, 2});
         },
         intArray, MetaOpResult_Error, 1},
        {"largest count", [] { return Ints({0x7FFFFFFF}); }, intArray, MetaOpResult_Error, 1},
        // Within the bytes left, but the last element runs out: the elements read stay.
        {"last element cut short",
         [] {
             return Ints({3, 1, 2});
         },
         intArray, MetaOpResult_Error, 4},
        {"count cut short",
         [] {
             return ByteVector{2, 0};
         },
         intArray, MetaOpResult_Error, 1},
        {"no count at all", [] { return ByteVector{}; }, intArray, MetaOpResult_Error, 1},
        {"negative count", [] { return Ints({0xFFFFFFF0u}); }, intArray, MetaOpResult_Succeed, 1},
        {"exact count",
         [] {
             return Ints({2, 1, 2});
         },
         intArray, MetaOpResult_Succeed, 3},
        {"pointer count over the limit", [] { return Ints({kMaxBytelessElementCount + 1}); }, pointerArray,
         MetaOpResult_Error, 1},
        {"pointer count at the limit", [] { return Ints({kMaxBytelessElementCount}); }, pointerArray,
         MetaOpResult_Succeed, kMaxBytelessElementCount + 1},
        {"weak pointers, billions", [] { return Ints({0x7FFFFFFF}); }, weakArray, MetaOpResult_Error, 1},
        {"empty records over the limit", [] { return Ints({kMaxBytelessElementCount + 1}); }, emptyRecords,
         MetaOpResult_Error, 1},
        {"empty records", [] { return Ints({3}); }, emptyRecords, MetaOpResult_Succeed, 4},
        {"string longer than the section",
         [] {
             ByteVector bytes = Ints({2});
             PutString(bytes, "ab");
             PutU32(bytes, 1000);
             PutText(bytes, "cd");
             return bytes;
         },
         stringArray, MetaOpResult_Error, 3},
        {"inner count beyond the bytes",
         [] {
             return Ints({2, 1000, 7});
         },
         nestedArray, MetaOpResult_Error, 2},
        {"plain array count beyond the bytes",
         [] {
             return Ints({50, 1});
         },
         plainArray, MetaOpResult_Error, 1},
    };
    for (const Case& entry : cases) {
        int32_t sizeAfter = -1;
        EXPECT_EQ(entry.mRead(entry.mBytes(), sizeAfter), entry.mResult) << entry.mpName;
        EXPECT_EQ(sizeAfter, entry.mSizeAfter) << entry.mpName;
    }
}

TEST(ContainerSerializeTest, RefusedCountReservesNothing) {
    DCArray<int> array;
    array.Push(5);
    const int32_t capacity = array.GetCapacity();
    EXPECT_EQ(ReadInto(Ints({0x7FFFFFFF, 1}), array).mResult, MetaOpResult_Error);
    EXPECT_EQ(array.GetCapacity(), capacity);
    EXPECT_EQ(array.GetSize(), 1);
}

// Elements whose read takes no byte are bounded by what they did, not by what their type
// promises: a fixed array of pointers has a serializer of its own and yet writes nothing.
TEST(ContainerSerializeTest, ElementsThatTookNoBytesAreBoundedWhateverTheirType) {
    using PointerRun = SArray<Ptr<PtrBase>, 64>;
    ASSERT_FALSE(ContainerSerialize::CanTakeNoBytes(GetMetaClassDescription<PointerRun>()));
    // A million of them claimed, and a million bytes for the count check to believe.
    ByteVector section = Ints({1000000});
    section.resize(section.size() + 1000000, 0);
    ASSERT_EQ(section.size(), 1000004u);
    int64_t peak = 0;
    {
        DCArray<PointerRun> runs;
        EngineHeap::BeginPeakMeasure();
        EXPECT_EQ(ReadInto(section, runs).mResult, MetaOpResult_Error);
        peak = EngineHeap::EndPeakMeasure();
        EXPECT_LE(runs.GetSize(), kMaxBytelessElementCount + 1);
        List<PointerRun> list;
        EXPECT_EQ(ReadInto(section, list).mResult, MetaOpResult_Error);
        EXPECT_LE(list.GetSize(), static_cast<uint64_t>(kMaxBytelessElementCount) + 1);
    }
    EXPECT_LT(peak, int64_t{64} << 20) << "a million runs would take 512 MB";

    // Each inner array keeps to the per-container limit, but one read's elements that took no
    // bytes are bounded as a whole: 4 bytes of count must not buy another 65,536 pointers for
    // ever.
    ByteVector nested = Ints({200});
    for (int i = 0; i < 200; ++i) {
        PutU32(nested, kMaxBytelessElementCount);
    }
    DCArray<DCArray<Ptr<PtrBase>>> arrays;
    EXPECT_EQ(ReadInto(nested, arrays).mResult, MetaOpResult_Error);
    int64_t pointers = 0;
    for (const DCArray<Ptr<PtrBase>>& inner : arrays) {
        pointers += inner.GetSize();
    }
    const uint64_t cost = ContainerSerialize::BytelessElementCost(GetMetaClassDescription<Ptr<PtrBase>>());
    EXPECT_LE(static_cast<uint64_t>(pointers), MetaStream::kBytelessElementAllowance / cost + 1);
    EXPECT_GT(pointers, kMaxBytelessElementCount) << "several full inner arrays are still read";
}

} // namespace container_serialize_test

// The bit-set descriptions: their shape for every described word count, their stream form as
// hand-made bytes read back and written again, conversion between sets of any two sizes and
// from other types, and equality through the default equivalence.
#include "Meta/Reflection/BitSetDescriptions.h"

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaOperations.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace bit_set_descriptions_test {

using namespace MetaSerializeTestSupport;

class BitSetDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

template <int N>
BitSetBase<N> Counting(uint32_t first) {
    BitSetBase<N> bits;
    for (int i = 0; i < N; ++i) {
        bits.mWords[i] = first + static_cast<uint32_t>(i);
    }
    return bits;
}

template <int N>
void ExpectShape() {
    SCOPED_TRACE(N);
    MetaClassDescription* description = GetMetaClassDescription<BitSetBase<N>>();
    const String name = String("BitSetBase<") + String(std::to_string(N).c_str()) + String(">");
    EXPECT_EQ(MetaClassDescription::GetTypeNameString(description), name);
    EXPECT_EQ(description->mHash, Symbol(name).GetCRC());
    EXPECT_EQ(MetaClassDescription::FindByTypeCrc(description->mHash), description);
    EXPECT_EQ(description->GetFlags(), static_cast<uint32_t>(MetaFlag_Registered));
    EXPECT_EQ(description->mClassSize, 4u * N);
    EXPECT_EQ(description->mpFirstMember, nullptr);
    EXPECT_EQ(description->mpExtension, nullptr);

    // Installed 74 then 6: the list head is the last installed.
    const MetaOperationDescription* record = description->mpOperations.load();
    for (int32_t id : {MetaOperation_ConvertFrom, MetaOperation_Serialize}) {
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->mId, id);
        record = record->mpNext;
    }
    EXPECT_EQ(record, nullptr);

    // New and Construct give zero words whatever the storage held; CopyConstruct copies them.
    void* created = MetaClassDescription::New(description);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(*static_cast<BitSetBase<N>*>(created), BitSetBase<N>());
    alignas(BitSetBase<N>) unsigned char storage[sizeof(BitSetBase<N>)];
    std::memset(storage, 0xA5, sizeof(storage));
    MetaClassDescription::Construct(description, storage);
    EXPECT_EQ(*reinterpret_cast<BitSetBase<N>*>(storage), BitSetBase<N>());
    const BitSetBase<N> source = Counting<N>(0x100);
    MetaClassDescription::CopyConstruct(description, created, &source);
    EXPECT_EQ(*static_cast<BitSetBase<N>*>(created), source);
    MetaClassDescription::Destroy(description, storage);
    MetaClassDescription::Delete(description, created);
}

template <int... Ns>
void ExpectShapes(std::integer_sequence<int, Ns...>) {
    (ExpectShape<Ns + 1>(), ...);
}

TEST_F(BitSetDescriptionsTest, EveryWordCountHasTheSameShape) {
    BitSetDescriptions::RegisterAll();
    ExpectShapes(std::make_integer_sequence<int, BitSetDescriptions::kLastWordCount>{});
}

struct StreamRow {
    const char* mpName;
    MetaClassDescription* (*mpGetter)();
    ByteVector mObject;   // the value in memory
    ByteVector mSection1; // its stream form
};

// The words go out in order, each little-endian, with nothing before or between them.
TEST_F(BitSetDescriptionsTest, StreamFormIsTheWordsInOrder) {
    ByteVector nine;
    for (uint32_t i = 0; i < 9; ++i) {
        PutU32(nine, 0x01010101u * (i + 1));
    }
    const StreamRow rows[] = {
        {"one word",
         &GetMetaClassDescription<BitSetBase<1>>,
         {0x01, 0x02, 0x03, 0x80},
         {0x01, 0x02, 0x03, 0x80}},
        {"three words: 12 bytes",
         &GetMetaClassDescription<BitSetBase<3>>,
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA, 0xBB, 0xCC, 0xDD},
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA, 0xBB, 0xCC, 0xDD}},
        {"nine words", &GetMetaClassDescription<BitSetBase<9>>, nine, nine},
    };
    for (const StreamRow& row : rows) {
        SCOPED_TRACE(row.mpName);
        MetaClassDescription* description = row.mpGetter();
        ASSERT_EQ(description->mClassSize, row.mObject.size());
        alignas(4) uint8_t object[36] = {};
        std::memcpy(object, row.mObject.data(), row.mObject.size());
        const WriteResult written = Write(object, description);
        EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(Section1(written.mFile), row.mSection1);

        // Read from a hand-made file, then written again identically.
        alignas(4) uint8_t readBack[36] = {};
        const ReadResult read = Read(MakeFile({}, row.mSection1), readBack, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_EQ(ByteVector(readBack, readBack + row.mObject.size()), row.mObject);
        EXPECT_EQ(Write(readBack, description).mFile, written.mFile);
    }
}

// A section that ends early fails the read; the words the stream could not deliver keep their
// values.
TEST_F(BitSetDescriptionsTest, ShortReadFailsAndKeepsTheUndeliveredWords) {
    BitSetBase<3> bits = Counting<3>(0xF0);
    const ReadResult read =
        Read(MakeFile({}, {0x11, 0, 0, 0, 0x22, 0, 0, 0}), &bits, GetMetaClassDescription<BitSetBase<3>>());
    EXPECT_EQ(read.mResult, MetaOpResult_Error);
    EXPECT_EQ(bits.mWords[0], 0x11u);
    EXPECT_EQ(bits.mWords[1], 0x22u);
    EXPECT_EQ(bits.mWords[2], 0xF2u);
}

template <int To, int From>
BitSetBase<To> Convert(const BitSetBase<From>& source, int32_t& result) {
    BitSetBase<To> target = Counting<To>(0xEE00); // stale words must not survive
    MetaConvertFromInfo info{&source, GetMetaClassDescription<BitSetBase<From>>()};
    result = Meta::PerformOperation(&target, GetMetaClassDescription<BitSetBase<To>>(), nullptr,
                                    MetaOperation_ConvertFrom, &info);
    return target;
}

// The first min(M, N) words are copied and the rest of the target is zero, both ways.
TEST_F(BitSetDescriptionsTest, ConvertsBetweenAnySizes) {
    int32_t result = 0;
    EXPECT_EQ((Convert<1, 3>(Counting<3>(1), result).mWords[0]), 1u);
    EXPECT_EQ(result, MetaOpResult_Succeed);

    const BitSetBase<3> widened = Convert<3, 1>(Counting<1>(7), result);
    EXPECT_EQ(result, MetaOpResult_Succeed);
    EXPECT_EQ(widened.mWords[0], 7u);
    EXPECT_EQ(widened.mWords[1], 0u);
    EXPECT_EQ(widened.mWords[2], 0u);

    EXPECT_EQ((Convert<1, 2>(Counting<2>(5), result)), Counting<1>(5));
    BitSetBase<2> expected2;
    expected2.mWords[0] = 5;
    EXPECT_EQ((Convert<2, 1>(Counting<1>(5), result)), expected2);

    BitSetBase<4> expected4;
    expected4.mWords[0] = 9;
    expected4.mWords[1] = 10;
    EXPECT_EQ((Convert<4, 2>(Counting<2>(9), result)), expected4);
    EXPECT_EQ(result, MetaOpResult_Succeed);
    EXPECT_EQ((Convert<4, 9>(Counting<9>(20), result)), Counting<4>(20));
    EXPECT_EQ((Convert<9, 9>(Counting<9>(30), result)), Counting<9>(30));
    EXPECT_EQ(result, MetaOpResult_Succeed);

    // Converting a set into itself keeps it.
    BitSetBase<3> self = Counting<3>(40);
    MetaConvertFromInfo info{&self, GetMetaClassDescription<BitSetBase<3>>()};
    EXPECT_EQ(
        Meta::PerformOperation(&self, info.mpFromDescription, nullptr, MetaOperation_ConvertFrom, &info),
        MetaOpResult_Succeed);
    EXPECT_EQ(self, Counting<3>(40));
}

// Sources recognised by name alone: the name must be exactly "BitSetBase<digits>", and a
// source is never read past its own size, whatever its name claims. Anything else goes to the
// default conversion, which knows no bit-set pair and leaves the target as it was.
TEST_F(BitSetDescriptionsTest, SourcesAreRecognisedByNameAndBoundedBySize) {
    struct Row {
        const char* mpName;
        uint32_t mSize;
        int32_t mResult;
        int mCopied; // words taken from the source; -1: target unchanged
    };
    const Row rows[] = {
        {"BitSetBase<0>", 0, MetaOpResult_Succeed, 0},
        {"BitSetBase<2>", 8, MetaOpResult_Succeed, 2},
        {"BitSetBase<12>", 8, MetaOpResult_Succeed, 2},
        {"BitSetBase<99999999999999999999>", 12, MetaOpResult_Succeed, 3},
        {"BitSetBase<2>x", 8, MetaOpResult_Error, -1},
        {"BitSetBase<>", 8, MetaOpResult_Error, -1},
        {"BitSetBase<+2>", 8, MetaOpResult_Error, -1},
        {"SArray<unsignedint,3>", 12, MetaOpResult_Error, -1},
    };
    const BitSetBase<9> source = Counting<9>(0x50);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpName);
        MetaClassDescription from;
        MetaClassDescription::Initialize(&from, row.mpName);
        from.mClassSize = row.mSize;
        const BitSetBase<4> stale = Counting<4>(0xEE00);
        BitSetBase<4> target = stale;
        MetaConvertFromInfo info{&source, &from};
        EXPECT_EQ(Meta::PerformOperation(&target, GetMetaClassDescription<BitSetBase<4>>(), nullptr,
                                         MetaOperation_ConvertFrom, &info),
                  row.mResult);
        for (int w = 0; w < 4; ++w) {
            const uint32_t expected = row.mCopied < 0   ? stale.mWords[w]
                                      : w < row.mCopied ? source.mWords[w]
                                                        : 0u;
            EXPECT_EQ(target.mWords[w], expected) << "word " << w;
        }
    }

    // A registered type that is no bit set, and a record without a source.
    BitSetBase<2> target = Counting<2>(3);
    uint32_t word = 77;
    MetaConvertFromInfo fromWord{&word, GetMetaClassDescription<uint32_t>()};
    EXPECT_EQ(Meta::PerformOperation(&target, GetMetaClassDescription<BitSetBase<2>>(), nullptr,
                                     MetaOperation_ConvertFrom, &fromWord),
              MetaOpResult_Error);
    MetaConvertFromInfo empty{};
    EXPECT_EQ(Meta::PerformOperation(&target, GetMetaClassDescription<BitSetBase<2>>(), nullptr,
                                     MetaOperation_ConvertFrom, &empty),
              MetaOpResult_Error);
    EXPECT_EQ(target, Counting<2>(3));
}

// No equivalence of their own: the default compares every word.
TEST_F(BitSetDescriptionsTest, EqualityComparesEveryWord) {
    MetaClassDescription* description = GetMetaClassDescription<BitSetBase<3>>();
    const BitSetBase<3> left = Counting<3>(1);
    for (uint32_t bit : {0u, 40u, 95u}) {
        BitSetBase<3> right = left;
        MetaEquivalence same{false, &right};
        EXPECT_EQ(Meta::PerformOperation(const_cast<BitSetBase<3>*>(&left), description, nullptr,
                                         MetaOperation_Equivalence, &same),
                  MetaOpResult_Succeed);
        EXPECT_TRUE(same.mbEqual);
        right.mWords[bit / 32] ^= 1u << (bit % 32);
        MetaEquivalence differ{true, &right};
        Meta::PerformOperation(const_cast<BitSetBase<3>*>(&left), description, nullptr,
                               MetaOperation_Equivalence, &differ);
        EXPECT_FALSE(differ.mbEqual) << "bit " << bit;
    }
}

} // namespace bit_set_descriptions_test

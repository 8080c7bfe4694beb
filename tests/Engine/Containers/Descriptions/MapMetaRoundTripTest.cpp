// Byte-exact round trips of maps and sets of every registered key kind, and random sections
// that must fail cleanly.
#include "MapMetaTestSupport.h"

#include <gtest/gtest.h>

namespace map_meta_test {

// Write, read into an empty container, write again: the same bytes, an equivalent container.
template <typename T>
void ExpectRoundTrip(T& source, const char* name) {
    const ByteVector bytes = WriteSection(source);
    T read;
    EXPECT_EQ(ReadSection(bytes, read), MetaOpResult_Succeed) << name;
    EXPECT_EQ(WriteSection(read), bytes) << name;
    EXPECT_TRUE(Equivalent(read, source)) << name;
}

TEST_F(MapMetaTest, RoundTripsOfEveryKeyKind) {
    Map<int, unsigned int> intKeys;
    intKeys[-5] = 5;
    intKeys[40] = 0xFFFFFFFFu;
    ExpectRoundTrip(intKeys, "int keys");

    Map<unsigned int, Set<Symbol>> unsignedKeys;
    unsignedKeys[0xFFFFFFFFu].insert(Symbol("a"));
    unsignedKeys[0].insert(Symbol("b"));
    unsignedKeys[0].insert(Symbol("c"));
    ExpectRoundTrip(unsignedKeys, "unsigned keys");

    Map<String, Vector3> stringKeys;
    stringKeys[String("up")] = Vector3(0.0f, 1.0f, 0.0f);
    stringKeys[String("")] = Vector3(1.0f, 2.0f, 3.0f);
    ExpectRoundTrip(stringKeys, "String keys");

    Map<String, Set<Symbol>, StringCompareCaseInsensitive> foldedKeys;
    foldedKeys[String("Hair")].insert(Symbol("x"));
    foldedKeys[String("eyes")];
    ExpectRoundTrip(foldedKeys, "case-insensitive keys");

    Map<Symbol, Map<Symbol, Set<Symbol>>> symbolKeys;
    symbolKeys[Symbol("outer")][Symbol("inner")].insert(Symbol("leaf"));
    symbolKeys[Symbol("other")];
    ExpectRoundTrip(symbolKeys, "Symbol keys");

    Map<String, DCArray<unsigned char>> bytes;
    bytes[String("blob")].Push(0xFF);
    bytes[String("blob")].Push(0);
    ExpectRoundTrip(bytes, "byte arrays");

    Map<String, bool> flags;
    flags[String("on")] = true;
    flags[String("off")] = false;
    ExpectRoundTrip(flags, "bools");

    Set<int> ints;
    ints.insert(-1);
    ints.insert(0);
    ExpectRoundTrip(ints, "int set");

    Set<String, StringCompareCaseInsensitive> texts;
    texts.insert(String("Mixed"));
    texts.insert(String("lower"));
    ExpectRoundTrip(texts, "case-insensitive set");

    // The version tables: keys only (a layout record has no stream form).
    SerializedVersionDatabaseMap versions;
    versions[0xFFFFFFFFFFFFFFFFull][7].mVersionCrc = 7;
    versions[1][0];
    const ByteVector written = WriteSection(versions);
    ByteVector expected = Ints({2});
    PutU64(expected, 1);
    PutU32(expected, 1);
    PutU32(expected, 0);
    PutU64(expected, 0xFFFFFFFFFFFFFFFFull);
    PutU32(expected, 1);
    PutU32(expected, 7);
    EXPECT_EQ(written, expected);
    SerializedVersionDatabaseMap read;
    EXPECT_EQ(ReadSection(written, read), MetaOpResult_Succeed);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0xFFFFFFFFFFFFFFFFull][7].mVersionCrc, 0u); // a default record
}

// Random sections (most of them starting with a small count) read into filled maps and sets of
// nested types: every read ends cleanly, the trees keep their invariants, and what was read
// writes and reads back to the same bytes.
template <typename T>
void CheckRandomRead(const ByteVector& section, T& container, const char* name) {
    ReadSection(section, container);
    ASSERT_TRUE(container.CheckInvariants()) << name;
    const ByteVector written = WriteSection(container);
    T again;
    ASSERT_EQ(ReadSection(written, again), MetaOpResult_Succeed) << name;
    ASSERT_EQ(WriteSection(again), written) << name;
}

TEST_F(MapMetaTest, RandomSectionsFailCleanly) {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 500; ++round) {
        ByteVector section;
        if (next() % 4 != 0) {
            PutU32(section, static_cast<uint32_t>(next() % 6));
        }
        const uint64_t length = next() % 48;
        for (uint64_t index = 0; index < length; ++index) {
            // Mostly small bytes, so lengths and counts are often plausible.
            const uint64_t value = next();
            section.push_back(static_cast<uint8_t>(value % 3 == 0 ? value >> 8 : value % 4));
        }
        Map<String, Set<Symbol>> texts;
        texts[String("kept")].insert(Symbol("kept"));
        CheckRandomRead(section, texts, "Map<String,Set<Symbol>>");
        Map<int, DCArray<String>> arrays;
        arrays[1].Push(String("kept"));
        CheckRandomRead(section, arrays, "Map<int,DCArray<String>>");
        Map<Symbol, Map<Symbol, int>> symbols;
        CheckRandomRead(section, symbols, "Map<Symbol,Map<Symbol,int>>");
        Set<String, StringCompareCaseInsensitive> folded;
        folded.insert(String("Kept"));
        CheckRandomRead(section, folded, "Set<String,StringCompareCaseInsensitive>");
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace map_meta_test

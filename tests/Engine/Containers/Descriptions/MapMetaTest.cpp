// The Map and Set meta-operations: the stream form from hand-made bytes and back, and reading
// into filled containers (find-or-insert, merging, repeated keys, folded keys, entries without
// bytes). The passes are in MapMetaPassesTest.cpp, round trips in MapMetaRoundTripTest.cpp.
#include "MapMetaTestSupport.h"

#include <gtest/gtest.h>

namespace map_meta_test {

TEST_F(MapMetaTest, EmptyContainersAreACountOfZero) {
    Map<String, float> map;
    Set<int> set;
    Map<Symbol, Map<Symbol, int>> nested;
    EXPECT_EQ(WriteSection(map), Ints({0}));
    EXPECT_EQ(WriteSection(set), Ints({0}));
    EXPECT_EQ(WriteSection(nested), Ints({0}));
}

TEST_F(MapMetaTest, StringToFloatEntryIsFifteenBytes) {
    ByteVector expected = Ints({1});
    PutString(expected, "abc");
    PutFloat(expected, 1.0f);
    ASSERT_EQ(expected.size(), 15u);

    Map<String, float> map;
    map[String("abc")] = 1.0f;
    EXPECT_EQ(WriteSection(map), expected);

    Map<String, float> read;
    EXPECT_EQ(ReadSection(expected, read), MetaOpResult_Succeed);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[String("abc")], 1.0f);
}

TEST_F(MapMetaTest, EntriesAreWrittenInKeyOrder) {
    Map<String, String> texts;
    texts[String("b")] = String("2");
    texts[String("a")] = String("1");
    ByteVector expected = Ints({2});
    for (const char* text : {"a", "1", "b", "2"}) {
        PutString(expected, text);
    }
    EXPECT_EQ(expected.size(), 24u);
    EXPECT_EQ(WriteSection(texts), expected);

    Map<int, int> numbers;
    numbers[7] = 70;
    numbers[-3] = 30;
    EXPECT_EQ(WriteSection(numbers), Ints({2, static_cast<uint32_t>(-3), 30, 7, 70}));

    // Symbol keys go in the order of their hashes, as 8-byte hashes.
    const Symbol first("zebra");
    const Symbol second("apple");
    Map<Symbol, int> symbols;
    symbols[first] = 1;
    symbols[second] = 2;
    const bool firstIsSmaller = first.GetCRC() < second.GetCRC();
    ByteVector bySymbol = Ints({2});
    PutU64(bySymbol, firstIsSmaller ? first.GetCRC() : second.GetCRC());
    PutU32(bySymbol, firstIsSmaller ? 1 : 2);
    PutU64(bySymbol, firstIsSmaller ? second.GetCRC() : first.GetCRC());
    PutU32(bySymbol, firstIsSmaller ? 2 : 1);
    EXPECT_EQ(WriteSection(symbols), bySymbol);

    Set<String> set;
    set.insert(String("b"));
    set.insert(String("a"));
    ByteVector setBytes = Ints({2});
    PutString(setBytes, "a");
    PutString(setBytes, "b");
    EXPECT_EQ(WriteSection(set), setBytes);
}

// Reading never empties: each case reads into a map holding {1: 10, 2: 20}.
TEST_F(MapMetaTest, ReadingFindsOrInsertsEachKey) {
    struct Case {
        const char* mpName;
        ByteVector mBytes;
        int32_t mResult;
        std::vector<std::pair<int, int>> mAfter;
    };
    const Case cases[] = {
        {"count 0", Ints({0}), MetaOpResult_Succeed, {{1, 10}, {2, 20}}},
        {"negative count", Ints({0xFFFFFFFFu}), MetaOpResult_Succeed, {{1, 10}, {2, 20}}},
        {"a present key is read over", Ints({1, 2, 99}), MetaOpResult_Succeed, {{1, 10}, {2, 99}}},
        {"a new key is added", Ints({1, 5, 50}), MetaOpResult_Succeed, {{1, 10}, {2, 20}, {5, 50}}},
        {"a repeated key keeps the later value",
         Ints({2, 5, 1, 5, 2}),
         MetaOpResult_Succeed,
         {{1, 10}, {2, 20}, {5, 2}}},
        {"count beyond the bytes left", Ints({1000, 5, 50}), MetaOpResult_Error, {{1, 10}, {2, 20}}},
        {"largest count", Ints({0x7FFFFFFF}), MetaOpResult_Error, {{1, 10}, {2, 20}}},
        {"no count", ByteVector{}, MetaOpResult_Error, {{1, 10}, {2, 20}}},
        {"count cut short", ByteVector{1, 0}, MetaOpResult_Error, {{1, 10}, {2, 20}}},
        // Within the bytes left, but the second entry's value runs out: the first stays.
        {"last value cut short",
         Ints({2, 5, 50, 6}),
         MetaOpResult_Error,
         {{1, 10}, {2, 20}, {5, 50}, {6, 0}}},
        {"last key cut short",
         ByteVector{2, 0, 0, 0, 5, 0, 0, 0, 50, 0, 0, 0, 6, 0},
         MetaOpResult_Error,
         {{1, 10}, {2, 20}, {5, 50}}},
    };
    for (const Case& entry : cases) {
        Map<int, int> map;
        map[1] = 10;
        map[2] = 20;
        EXPECT_EQ(ReadSection(entry.mBytes, map), entry.mResult) << entry.mpName;
        std::vector<std::pair<int, int>> after;
        for (const auto& [key, value] : map) {
            after.emplace_back(key, value);
        }
        std::sort(after.begin(), after.end());
        auto expected = entry.mAfter;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected) << entry.mpName;
        EXPECT_TRUE(map.CheckInvariants()) << entry.mpName;
    }
}

TEST_F(MapMetaTest, RepeatedKeyWithNestedContainerMerges) {
    ByteVector bytes = Ints({2});
    PutString(bytes, "k");
    PutU32(bytes, 1); // DCArray<int> {7}
    PutU32(bytes, 7);
    PutString(bytes, "k");
    PutU32(bytes, 2); // DCArray<int> {8, 9}
    PutU32(bytes, 8);
    PutU32(bytes, 9);
    Map<String, DCArray<int>> map;
    EXPECT_EQ(ReadSection(bytes, map), MetaOpResult_Succeed);
    ASSERT_EQ(map.size(), 1u);
    const DCArray<int>& values = map[String("k")];
    ASSERT_EQ(values.GetSize(), 3);
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[1], 8);
    EXPECT_EQ(values[2], 9);
}

TEST_F(MapMetaTest, SetsKeepTheFirstOfEquivalentElements) {
    ByteVector bytes = Ints({3});
    PutString(bytes, "Foo");
    PutString(bytes, "FOO");
    PutString(bytes, "bar");

    Set<String, StringCompareCaseInsensitive> folded;
    EXPECT_EQ(ReadSection(bytes, folded), MetaOpResult_Succeed);
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_TRUE(folded.contains(String("foo")));
    EXPECT_STREQ(folded.begin()->c_str(), "bar");
    EXPECT_STREQ(std::next(folded.begin())->c_str(), "Foo");

    Set<String> exact;
    EXPECT_EQ(ReadSection(bytes, exact), MetaOpResult_Succeed);
    EXPECT_EQ(exact.size(), 3u);

    // A set is not emptied by a read, and a repeated element is one element.
    Set<int> numbers;
    numbers.insert(4);
    EXPECT_EQ(ReadSection(Ints({3, 1, 1, 4}), numbers), MetaOpResult_Succeed);
    EXPECT_EQ(numbers.size(), 2u);
    EXPECT_EQ(ReadSection(Ints({0x10000000}), numbers), MetaOpResult_Error);
    EXPECT_EQ(ReadSection(Ints({2, 9}), numbers), MetaOpResult_Error);
    EXPECT_EQ(numbers.size(), 3u); // 9 was read before the stream ran out
    EXPECT_TRUE(numbers.CheckInvariants());
}

TEST_F(MapMetaTest, CaseInsensitiveKeysFoldOnRead) {
    ByteVector bytes = Ints({2});
    PutString(bytes, "Hair");
    PutU32(bytes, 0);
    PutString(bytes, "HAIR");
    PutU32(bytes, 0);
    Map<String, Set<Symbol>, StringCompareCaseInsensitive> folded;
    EXPECT_EQ(ReadSection(bytes, folded), MetaOpResult_Succeed);
    EXPECT_EQ(folded.size(), 1u);
    Map<String, Set<Symbol>> exact;
    EXPECT_EQ(ReadSection(bytes, exact), MetaOpResult_Succeed);
    EXPECT_EQ(exact.size(), 2u);
}

// Entries whose key and value may take no bytes are bounded by the limit, not by the bytes
// left; pointers read as null, so every entry folds into one.
TEST_F(MapMetaTest, BytelessEntriesAreBounded) {
    Map<const MetaClassDescription*, Ptr<CountedObject>> map;
    EXPECT_EQ(ReadSection(Ints({kMaxBytelessElementCount + 1}), map), MetaOpResult_Error);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(ReadSection(Ints({3}), map), MetaOpResult_Succeed);
    EXPECT_EQ(map.size(), 1u);

    Set<Ptr<CountedObject>> pointers;
    EXPECT_EQ(ReadSection(Ints({0x7FFFFFFF}), pointers), MetaOpResult_Error);
    EXPECT_TRUE(pointers.empty());
}

// Keys and values that are never serialized take no bytes and do not fail the write, so an
// object holding such a map can still be written.
TEST_F(MapMetaTest, PointerValuesTakeNoBytes) {
    Map<int, Ptr<CountedObject>> map;
    map[3] = MakeObject(1);
    map[1];
    map[2];
    EXPECT_EQ(WriteSection(map), Ints({3, 1, 2, 3}));
    Map<int, Ptr<CountedObject>> read;
    EXPECT_EQ(ReadSection(Ints({3, 1, 2, 3}), read), MetaOpResult_Succeed);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[3].Get(), nullptr);
}

} // namespace map_meta_test

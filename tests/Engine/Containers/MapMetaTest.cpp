// The Map and Set meta-operations: the stream form from hand-made bytes and back, reading into
// filled containers (find-or-insert, merging, repeated keys), damaged streams failing cleanly,
// the result rules on failing entries, second pass and object state order and rules,
// equivalence, and byte-exact round trips of maps and sets of every registered key kind.
#include "Containers/MapMetaOperations.h"

#include "Containers/ContainerSerialize.h"
#include "Containers/DCArray.h"
#include "Containers/Map.h"
#include "Containers/RegisteredMaps.h"
#include "Containers/Set.h"

#include "Engine/Containers/ContainerTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Every call the probe types saw, in order ("k3" = key 3, "v3" = value 3, by operation).
std::vector<std::string> gCalls;
// The probe value that makes a probe operation fail.
constexpr int32_t kFailingValue = -1;

// A value that reads and writes its int as 4 bytes, records every operation and fails (result
// MetaOpResult_Error, bytes still consumed) when its value is kFailingValue.
struct ProbeValue {
    int32_t mValue = 0;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto& value = static_cast<ProbeValue*>(object)->mValue;
        static_cast<MetaStream*>(userData)->SerializeInt(&value);
        gCalls.push_back("s" + std::to_string(value));
        return value == kFailingValue ? MetaOpResult_Error : MetaOpResult_Succeed;
    }
    static int32_t SecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        const int32_t value = static_cast<ProbeValue*>(object)->mValue;
        gCalls.push_back("v" + std::to_string(value));
        return value == kFailingValue ? MetaOpResult_Error : MetaOpResult_Succeed;
    }
    static int32_t ObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        const int32_t value = static_cast<ProbeValue*>(object)->mValue;
        gCalls.push_back("v" + std::to_string(value));
        *static_cast<MetaObjectStateChecksum*>(userData) += static_cast<uint32_t>(value);
        return value == kFailingValue ? MetaOpResult_Error : MetaOpResult_Succeed;
    }
    static int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto& record = *static_cast<MetaEquivalence*>(userData);
        gCalls.push_back("e" + std::to_string(static_cast<ProbeValue*>(object)->mValue));
        record.mbEqual = static_cast<ProbeValue*>(object)->mValue ==
                         static_cast<const ProbeValue*>(record.mpOther)->mValue;
        return MetaOpResult_Succeed;
    }
    static void DescribeMeta(MetaClassBuilder<ProbeValue>& meta) {
        meta.DefaultObjectFunctions()
            .Operation<MetaOperation_Serialize, &Serialize>()
            .Operation<MetaOperation_SerializeSecondPass, &SecondPass>()
            .Operation<MetaOperation_ObjectState, &ObjectState>()
            .Operation<MetaOperation_Equivalence, &Equivalence>();
    }
};

// A key that records its second pass and object state.
struct ProbeKey {
    int32_t mValue = 0;

    friend bool operator<(const ProbeKey& a, const ProbeKey& b) { return a.mValue < b.mValue; }

    static int32_t Record(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        gCalls.push_back("k" + std::to_string(static_cast<ProbeKey*>(object)->mValue));
        return MetaOpResult_Succeed;
    }
    static void DescribeMeta(MetaClassBuilder<ProbeKey>& meta) {
        meta.DefaultObjectFunctions()
            .Operation<MetaOperation_SerializeSecondPass, &Record>()
            .Operation<MetaOperation_ObjectState, &Record>();
    }
};

} // namespace

ENGINE_TYPE_NAME(ProbeValue);
ENGINE_TYPE_NAME(ProbeKey);

namespace map_meta_test {

using namespace MetaSerializeTestSupport;

ByteVector Ints(std::initializer_list<uint32_t> values) {
    ByteVector bytes;
    for (uint32_t value : values) {
        PutU32(bytes, value);
    }
    return bytes;
}

// Out of line, so that the compiler does not follow the object from its allocation.
[[gnu::noinline]] Ptr<CountedObject> MakeObject(int value) {
    return Ptr<CountedObject>(new CountedObject(value));
}

template <typename T>
ByteVector WriteSection(T& object) {
    const WriteResult written = Write(&object, GetMetaClassDescription<T>());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    return Section1(written.mFile);
}

template <typename T>
int32_t ReadSection(const ByteVector& section, T& object) {
    return Read(MakeFile({}, section), &object, GetMetaClassDescription<T>()).mResult;
}

template <typename T>
int32_t Perform(T& object, int32_t id, void* userData) {
    return Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, id, userData);
}

template <typename T>
bool Equivalent(T& left, const T& right) {
    MetaEquivalence record{false, &right};
    EXPECT_EQ(Perform(left, MetaOperation_Equivalence, &record), MetaOpResult_Succeed);
    return record.mbEqual;
}

// The object-state record: the running checksum, then a flag.
struct ObjectStateRecord {
    MetaObjectStateChecksum mChecksum = 0;
    bool mbFlag = false;
};

class MapMetaTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        ResetElementCounters();
    }
    void TearDown() override { ExpectNoLiveElements(); }
};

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

TEST_F(MapMetaTest, FailingEntriesDoNotStopTheWalk) {
    // Reading: the second of three values fails; the third is still read and inserted.
    Map<int, ProbeValue> map;
    EXPECT_EQ(ReadSection(Ints({3, 1, 11, 2, static_cast<uint32_t>(kFailingValue), 3, 33}), map),
              MetaOpResult_Error);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[3].mValue, 33);

    // Writing: every entry is visited, the result is 0, and the failed write takes back all it
    // wrote.
    gCalls.clear();
    const WriteResult written = Write(&map, GetMetaClassDescription<Map<int, ProbeValue>>());
    EXPECT_EQ(written.mResult, MetaOpResult_Error);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"s11", "s-1", "s33"}));
    EXPECT_EQ(Section1(written.mFile), ByteVector{});

    // Second pass and object state visit every entry, key then value, in key order.
    Map<ProbeKey, ProbeValue> probes;
    probes[ProbeKey{2}].mValue = kFailingValue;
    probes[ProbeKey{1}].mValue = 10;
    probes[ProbeKey{3}].mValue = 30;
    gCalls.clear();
    MetaStream unused;
    EXPECT_EQ(Perform(probes, MetaOperation_SerializeSecondPass, &unused), MetaOpResult_Error);
    const std::vector<std::string> order = {"k1", "v10", "k2", "v-1", "k3", "v30"};
    EXPECT_EQ(gCalls, order);
    gCalls.clear();
    ObjectStateRecord state;
    EXPECT_EQ(Perform(probes, MetaOperation_ObjectState, &state), MetaOpResult_Error);
    EXPECT_EQ(gCalls, order);
    EXPECT_EQ(state.mChecksum, 39u); // only what the values folded in: 10 - 1 + 30
}

TEST_F(MapMetaTest, EmptyContainersSucceedWithoutElementCalls) {
    Map<ProbeKey, ProbeValue> map;
    Set<int> set;
    MetaStream unused;
    ObjectStateRecord state{123, false};
    EXPECT_EQ(Perform(map, MetaOperation_SerializeSecondPass, &unused), MetaOpResult_Succeed);
    EXPECT_EQ(Perform(set, MetaOperation_SerializeSecondPass, &unused), MetaOpResult_Succeed);
    EXPECT_EQ(Perform(map, MetaOperation_ObjectState, &state), MetaOpResult_Succeed);
    EXPECT_EQ(Perform(set, MetaOperation_ObjectState, &state), MetaOpResult_Succeed);
    EXPECT_EQ(state.mChecksum, 123u);
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(MapMetaTest, ObjectStateFoldsKeysAndValuesOwnChecksums) {
    auto checksumOf = [](auto& object) {
        ObjectStateRecord state;
        EXPECT_EQ(Perform(object, MetaOperation_ObjectState, &state), MetaOpResult_Succeed);
        return state.mChecksum;
    };
    // The map adds nothing of its own: its checksum is the fold of key, value, key, value.
    Map<int, String> map;
    map[2] = String("two");
    map[1] = String("one");
    ObjectStateRecord manual;
    for (auto& [key, value] : map) {
        int copy = key;
        Meta::PerformOperation(&copy, GetMetaClassDescription<int>(), nullptr, MetaOperation_ObjectState,
                               &manual);
        Meta::PerformOperation(&value, GetMetaClassDescription<String>(), nullptr, MetaOperation_ObjectState,
                               &manual);
    }
    EXPECT_EQ(checksumOf(map), manual.mChecksum);

    // Sets fold each element's own checksum: equal sets of texts too long for inline storage
    // (their bytes are heap addresses) give equal checksums.
    const char* long1 = "a text that is far too long to be held inline";
    const char* long2 = "another text that is far too long to be held inline";
    Set<String> first;
    Set<String> second;
    first.insert(String(long1));
    first.insert(String(long2));
    second.insert(String(long2));
    second.insert(String(long1));
    EXPECT_EQ(checksumOf(first), checksumOf(second));
    Set<String> other;
    other.insert(String(long1));
    EXPECT_NE(checksumOf(first), checksumOf(other));
}

TEST_F(MapMetaTest, Equivalence) {
    Map<int, ProbeValue> left;
    Map<int, ProbeValue> right;
    EXPECT_TRUE(Equivalent(left, right)); // two empty maps
    left[1].mValue = 10;
    left[2].mValue = 20;
    right[1].mValue = 10;
    gCalls.clear();
    EXPECT_FALSE(Equivalent(left, right)); // sizes differ: nothing compared
    EXPECT_TRUE(gCalls.empty());
    right[2].mValue = 20;
    EXPECT_TRUE(Equivalent(left, right));
    right[2].mValue = 21;
    EXPECT_FALSE(Equivalent(left, right));
    right.erase(2);
    right[3].mValue = 20;
    EXPECT_FALSE(Equivalent(left, right)); // same values, another key

    Set<String> a;
    Set<String> b;
    EXPECT_TRUE(Equivalent(a, b));
    a.insert(String("x"));
    EXPECT_FALSE(Equivalent(a, b));
    b.insert(String("y"));
    EXPECT_FALSE(Equivalent(a, b));
    b.erase(String("y"));
    b.insert(String("x"));
    EXPECT_TRUE(Equivalent(a, b));

    // Nested containers compare by content.
    Map<String, Map<String, DCArray<String>>> deep1;
    deep1[String("k")][String("j")].Push(String("v"));
    Map<String, Map<String, DCArray<String>>> deep2 = deep1;
    EXPECT_TRUE(Equivalent(deep1, deep2));
    deep2[String("k")][String("j")].Push(String("w"));
    EXPECT_FALSE(Equivalent(deep1, deep2));
}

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

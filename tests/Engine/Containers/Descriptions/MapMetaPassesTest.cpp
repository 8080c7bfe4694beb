// The Map and Set meta-operations besides reading: the result rules on failing entries, the
// second pass and the object state (order and rules), and equivalence.
#include "MapMetaTestSupport.h"

#include <gtest/gtest.h>

namespace map_meta_test {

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

} // namespace map_meta_test

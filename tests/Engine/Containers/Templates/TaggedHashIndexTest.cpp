// TaggedHashIndex: finds, insertions, reassignments and erasures checked against a reference
// map after every step, with keys that share their low bits, keys that share their tag (their
// top seven bits), and keys crowded into few home slots, so that runs pass the end of the array
// (where the repeated tags are read) and erasure has to shift runs back across it.
#include "Containers/Templates/TaggedHashIndex.h"

#include "Core/Hash/HashMix.h"
#include "HashIndexTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

uint64_t TaggedHomeIn32(uint64_t key) {
    return FibonacciHome(key, 59);
}

// 0: random keys with the three low bits equal; 1: small integers (all share tag 0); 2: keys
// whose home is the last slot of a 32-slot array, so their run wraps to the front; 3: keys
// with homes in the last 4 slots of a 32-slot array and only two tags, so that the tag reads
// find several equal tags (and the 0x01 bytes the zero-byte test may report) before the key.
std::vector<uint64_t> TaggedKeyUniverse(int kind) {
    std::vector<uint64_t> keys;
    std::mt19937_64 random(99 + kind);
    while (keys.size() < 200) {
        uint64_t key = 0;
        if (kind == 0) {
            key = (random() & ~uint64_t{7}) | 5;
        } else if (kind == 1) {
            key = keys.size() + 1;
        } else if (kind == 2) {
            key = random() | 1;
            if (TaggedHomeIn32(key) != 31) {
                continue;
            }
        } else {
            key = (random() >> 7) | (uint64_t{random() & 1} << 57);
            if (key == 0 || TaggedHomeIn32(key) < 28) {
                continue;
            }
        }
        keys.push_back(key);
    }
    return keys;
}

TEST(TaggedHashIndexTest, RandomStepsMatchAReferenceMapForEveryKeyKind) {
    for (int kind = 0; kind < 4; ++kind) {
        const std::vector<uint64_t> universe = TaggedKeyUniverse(kind);
        // Few keys at a time for the crowded kinds, so the array stays at 32 slots and runs wrap.
        const size_t live = kind >= 2 ? 12 : universe.size();
        hash_index_test::RunRandomSteps<TaggedHashIndex>(universe, live, static_cast<uint32_t>(kind));
    }
}

TEST(TaggedHashIndexTest, GrowsAtHalfAndClearEmpties) {
    TaggedHashIndex index;
    EXPECT_TRUE(index.CheckInvariants());
    EXPECT_EQ(index.GetCapacity(), 0u);
    EXPECT_EQ(index.Find(1), nullptr);
    EXPECT_EQ(index.Find(~uint64_t{0}), nullptr);
    index.Erase(1); // nothing to erase in an index without a block
    index.Assign(1, hash_index_test::IndexValue(1));
    EXPECT_EQ(index.GetCount(), 0u);
    for (uint64_t key = 1; key <= 4; ++key) {
        ASSERT_TRUE(index.Insert(key, hash_index_test::IndexValue(key)));
    }
    EXPECT_EQ(index.GetCapacity(), 8u);
    ASSERT_TRUE(index.Insert(5, hash_index_test::IndexValue(5)));
    EXPECT_EQ(index.GetCapacity(), 16u);
    for (uint64_t key = 6; key <= 9; ++key) {
        ASSERT_TRUE(index.Insert(key, hash_index_test::IndexValue(key)));
    }
    EXPECT_EQ(index.GetCapacity(), 32u);
    for (uint64_t key = 1; key <= 9; ++key) {
        EXPECT_EQ(index.Find(key), hash_index_test::IndexValue(key));
    }
    EXPECT_TRUE(index.CheckInvariants());
    // 0 is never a key, and asking for it changes nothing.
    EXPECT_FALSE(index.Insert(0, hash_index_test::IndexValue(0)));
    index.Erase(0);
    index.Assign(0, hash_index_test::IndexValue(0));
    EXPECT_EQ(index.Find(0), nullptr);
    EXPECT_EQ(index.GetCount(), 9u);
    EXPECT_TRUE(index.CheckInvariants());
    index.Clear();
    EXPECT_EQ(index.GetCount(), 0u);
    EXPECT_EQ(index.GetCapacity(), 0u);
    EXPECT_EQ(index.Find(3), nullptr);
    EXPECT_TRUE(index.IsComplete());
    EXPECT_TRUE(index.CheckInvariants());
}

} // namespace

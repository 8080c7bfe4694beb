// HashIndex: finds, insertions, reassignments and erasures checked against a reference map
// after every step, with keys that share their low bits (as the handle cache's buckets do) and
// keys crowded into few home slots, so that long probe runs wrap around the array and erasure
// has to shift runs back across the end.
#include "Containers/Templates/HashIndex.h"

#include "Core/Hash/HashMix.h"
#include "HashIndexTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Key sets: random keys with the three low bits equal; small integers (their homes crowd the
// first slots under the multiplicative hash only slightly); and keys chosen to share the home
// slot of the last slot of a 32-slot array, so that their run wraps to the front.
std::vector<uint64_t> IndexKeyUniverse(int kind) {
    std::vector<uint64_t> keys;
    std::mt19937_64 random(99 + kind);
    while (keys.size() < 200) {
        uint64_t key = 0;
        if (kind == 0) {
            key = (random() & ~uint64_t{7}) | 5;
        } else if (kind == 1) {
            key = keys.size() + 1;
        } else {
            key = random() | 1;
            if (FibonacciHome(key, 59) != 31) {
                continue;
            }
        }
        keys.push_back(key);
    }
    return keys;
}

TEST(HashIndexTest, RandomStepsMatchAReferenceMapForEveryKeyKind) {
    for (int kind = 0; kind < 3; ++kind) {
        const std::vector<uint64_t> universe = IndexKeyUniverse(kind);
        // Few keys at a time for the crowded kind, so the array stays at 32 slots and runs wrap.
        const size_t live = kind == 2 ? 10 : universe.size();
        hash_index_test::RunRandomSteps<HashIndex>(universe, live, static_cast<uint32_t>(kind));
    }
}

TEST(HashIndexTest, GrowsAtHalfAndClearEmpties) {
    HashIndex index;
    EXPECT_EQ(index.Find(1), nullptr);
    index.Erase(1); // nothing to erase in an index without an array
    index.Assign(1, hash_index_test::IndexValue(1));
    EXPECT_EQ(index.GetCount(), 0u);
    for (uint64_t key = 1; key <= 8; ++key) {
        ASSERT_TRUE(index.Insert(key, hash_index_test::IndexValue(key)));
    }
    EXPECT_EQ(index.GetCapacity(), 16u);
    ASSERT_TRUE(index.Insert(9, hash_index_test::IndexValue(9)));
    EXPECT_EQ(index.GetCapacity(), 32u);
    for (uint64_t key = 1; key <= 9; ++key) {
        EXPECT_EQ(index.Find(key), hash_index_test::IndexValue(key));
    }
    EXPECT_TRUE(index.CheckInvariants());
    // 0 marks empty slots: it is never a key, and asking for it changes nothing.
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
}

} // namespace

// The random-step check both hash indexes of 64-bit keys share: insertions, reassignments and
// erasures drawn from a key universe, each step followed by a comparison of every key's find
// against a reference map and the index's own invariant check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace hash_index_test {

// A distinct, aligned, non-null value for step n.
inline void* IndexValue(uint64_t n) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(n * 16 + 16));
}

template <class Index>
void ExpectIndexMatches(const Index& index, const std::unordered_map<uint64_t, void*>& reference,
                        const std::vector<uint64_t>& universe) {
    ASSERT_TRUE(index.CheckInvariants());
    index.Validate();
    ASSERT_EQ(index.GetCount(), reference.size());
    for (uint64_t key : universe) {
        const auto found = reference.find(key);
        ASSERT_EQ(index.Find(key), found == reference.end() ? nullptr : found->second) << key;
    }
}

// 3,000 random steps over the first live keys of universe, seeded with seed.
template <class Index>
void RunRandomSteps(const std::vector<uint64_t>& universe, size_t live, uint32_t seed) {
    std::mt19937 random(seed);
    Index index;
    std::unordered_map<uint64_t, void*> reference;
    for (uint64_t step = 0; step < 3000; ++step) {
        const uint64_t key = universe[random() % live];
        const uint32_t action = random() % 4;
        if (action < 2) {
            if (reference.count(key) == 0) {
                ASSERT_TRUE(index.Insert(key, IndexValue(step)));
                reference[key] = IndexValue(step);
            }
        } else if (action == 2) {
            index.Assign(key, IndexValue(step));
            if (reference.count(key) != 0) {
                reference[key] = IndexValue(step);
            }
        } else {
            index.Erase(key);
            reference.erase(key);
        }
        ExpectIndexMatches(index, reference, universe);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    EXPECT_TRUE(index.IsComplete());
}

} // namespace hash_index_test

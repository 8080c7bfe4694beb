// SkeletonMatrixHeap: buffers from the pool, one beyond the pool's block from the engine heap,
// both counted while they live and given back in any order, with the heap's invariants checked
// after each step.
#include "GameEngine/Animation/Skeleton/SkeletonMatrixHeap.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(SkeletonMatrixHeapTest, PoolAndFallbackBlocksAreCountedWhileTheyLive) {
    // The pool is made by its first block: make it here, so that the count taken is the pool's
    // with no live block whether or not a test ran before this one.
    SkeletonMatrixHeap::Free(SkeletonMatrixHeap::Alloc(64));
    const uint64_t used = SkeletonMatrixHeap::GetUsedBytes();
    const int64_t fallback = SkeletonMatrixHeap::GetFallbackBytes();
    SkeletonMatrixHeap::Validate();
    EXPECT_EQ(SkeletonMatrixHeap::Alloc(0), nullptr);

    void* small = SkeletonMatrixHeap::Alloc(64 * 3);
    void* large = SkeletonMatrixHeap::Alloc(SkeletonMatrixHeap::kBlockSize * 2);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % SkeletonMatrixHeap::kAlignment, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % SkeletonMatrixHeap::kAlignment, 0u);
    EXPECT_GT(SkeletonMatrixHeap::GetUsedBytes(), used);
    EXPECT_GE(SkeletonMatrixHeap::GetFallbackBytes(),
              fallback + static_cast<int64_t>(SkeletonMatrixHeap::kBlockSize * 2));
    SkeletonMatrixHeap::Validate();

    SkeletonMatrixHeap::Free(small);
    SkeletonMatrixHeap::Validate();
    SkeletonMatrixHeap::Free(large);
    SkeletonMatrixHeap::Free(nullptr);
    SkeletonMatrixHeap::Validate();
    EXPECT_EQ(SkeletonMatrixHeap::GetFallbackBytes(), fallback);
    EXPECT_EQ(SkeletonMatrixHeap::GetUsedBytes(), used);
}

// The large-block heap: blocks inside its one 8 MiB pool, 32-byte aligned, refused beyond it,
// given back whole; nothing before Create or after Destroy.
#include "Core/Memory/LargeBlockHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace large_block_heap_test {

TEST(LargeBlockHeap, ServesAlignedBlocksFromItsPoolOnly) {
    EXPECT_EQ(LargeBlockHeap::Alloc(64), nullptr) << "no heap yet";
    ASSERT_TRUE(LargeBlockHeap::Create());
    ASSERT_TRUE(LargeBlockHeap::Create()) << "a second Create keeps the heap";
    const uint64_t empty = LargeBlockHeap::GetUsedBytes();

    EXPECT_EQ(LargeBlockHeap::Alloc(0), nullptr);
    EXPECT_EQ(LargeBlockHeap::Alloc(LargeBlockHeap::kPoolBytes), nullptr)
        << "the pool's own overhead leaves less";
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i) {
        void* block = LargeBlockHeap::Alloc(1 << 20);
        ASSERT_NE(block, nullptr) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % LargeBlockHeap::kPoolAlignment, 0u);
        std::memset(block, i, 1 << 20);
        blocks.push_back(block);
    }
    EXPECT_EQ(LargeBlockHeap::Alloc(3 << 20), nullptr) << "only about 2 MiB are left";
    LargeBlockHeap::Validate();
    for (void* block : blocks) {
        LargeBlockHeap::Free(block);
    }
    int outside = 0;
    LargeBlockHeap::Free(&outside); // not the heap's: ignored
    LargeBlockHeap::Free(nullptr);
    EXPECT_EQ(LargeBlockHeap::GetUsedBytes(), empty);
    LargeBlockHeap::Validate();
    void* whole = LargeBlockHeap::Alloc(7 << 20);
    EXPECT_NE(whole, nullptr) << "freed blocks merge again";
    LargeBlockHeap::Free(whole);

    LargeBlockHeap::Destroy();
    EXPECT_FALSE(LargeBlockHeap::Exists());
    EXPECT_EQ(LargeBlockHeap::Alloc(64), nullptr);
    EXPECT_EQ(LargeBlockHeap::GetUsedBytes(), 0u);
    LargeBlockHeap::Validate(); // nothing to check without a heap
    LargeBlockHeap::Destroy();
}

} // namespace large_block_heap_test

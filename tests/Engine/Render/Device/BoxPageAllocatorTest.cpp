#include "Render/Device/BoxPageAllocator.h"

#include "Core/Memory/LinearHeap.h"

#include <gtest/gtest.h>

namespace {

TEST(BoxPageAllocatorTest, PagesBordersAndLimits) {
    LinearHeap heap(0x8000);
    BoxPageAllocator glyphs(heap);
    glyphs.mMinWidth = glyphs.mMinHeight = 64;
    glyphs.mPageLimit = 1;
    const BoxPageAllocator::Result first = glyphs.Allocate(64, 64, 1);
    EXPECT_EQ(0, first.mPage);
    EXPECT_EQ(0, first.mX);
    // The only page is full.
    EXPECT_EQ(-1, glyphs.Allocate(1, 1, 1).mPage);

    BoxPageAllocator bordered(heap);
    bordered.mMinWidth = bordered.mMinHeight = 32;
    bordered.mBorder = 1;
    const BoxPageAllocator::Result placed = bordered.Allocate(10, 10, 1);
    EXPECT_EQ(0, placed.mPage);
    EXPECT_EQ(1, placed.mX);
    EXPECT_EQ(1, placed.mY);
    EXPECT_EQ(1, placed.mZ);
    const BoxPageAllocator::Page* page = bordered.GetFirstPage();
    EXPECT_EQ(12u, page->mUsedWidth);
    EXPECT_EQ(12u, page->mUsedHeight);
    EXPECT_EQ(3u, page->mUsedDepth); // 1 + 2 x border

    // Larger than the minimum: a page of the request's size, aligned.
    BoxPageAllocator big(heap);
    big.mMinWidth = big.mMinHeight = 16;
    big.mAlignWidth = big.mAlignHeight = 8;
    EXPECT_EQ(0, big.Allocate(21, 5, 1).mPage);
    const BoxPageAllocator::Page* bigPage = big.GetFirstPage();
    int32_t freeWidth = 0;
    for (const BoxPageAllocator::Box* box = bigPage->mpFirstFree; box != nullptr; box = box->mpNext) {
        freeWidth = std::max(freeWidth, box->mX + box->mWidth);
    }
    EXPECT_EQ(24, freeWidth);
    EXPECT_EQ(24u, bigPage->mUsedWidth);
}

TEST(BoxPageAllocatorTest, FitsWithoutGrowingNeverOpensAPage) {
    LinearHeap heap(0x8000);
    BoxPageAllocator allocator(heap);
    allocator.mMinWidth = allocator.mMinHeight = 64;
    allocator.mNewPageCost = 0.0f; // a new page would cost nothing
    allocator.mAlignWidth = allocator.mAlignHeight = 32;
    EXPECT_EQ(0, allocator.Allocate(8, 8, 1).mPage); // extent 32 x 32
    const BoxPageAllocator::Result inside = allocator.Allocate(8, 8, 1);
    EXPECT_EQ(0, inside.mPage);
    EXPECT_EQ(1, allocator.GetPageCount());
    // Allocations never overlap.
    LinearHeap heap2(0x8000);
    BoxPageAllocator grid(heap2);
    grid.mMinWidth = grid.mMinHeight = 16;
    grid.mNewPageCost = 100.0f; // growing the page is always cheaper than a new one
    bool used[16][16] = {};
    for (int32_t i = 0; i < 16; ++i) {
        const BoxPageAllocator::Result r = grid.Allocate(4, 4, 1);
        ASSERT_EQ(0, r.mPage) << i;
        for (int32_t y = r.mY; y < r.mY + 4; ++y) {
            for (int32_t x = r.mX; x < r.mX + 4; ++x) {
                ASSERT_FALSE(used[y][x]);
                used[y][x] = true;
            }
        }
    }
    EXPECT_EQ(1, grid.GetPageCount());
    EXPECT_EQ(1, grid.Allocate(4, 4, 1).mPage); // the first page is full
}

} // namespace

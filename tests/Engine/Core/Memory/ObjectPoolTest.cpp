// Object pools on one thread: size classes and their alignment, pages and growth, the order
// elements come back in, heap-backed pools, trimming and destruction. Threads and long random
// sequences are in ObjectPoolStressTest.cpp; poisoning and the pools of classes in
// ObjectPoolClassTest.cpp.
#include "Core/Memory/ObjectPool.h"

#include "Core/Memory/EngineHeap.h"
#include "ObjectPoolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace object_pool_test {

TEST(ObjectPoolTest, FindForSizeTakesTheSmallestClassThatFitsSizeAndAlignment) {
    struct Case {
        uint64_t mSize;
        uint64_t mAlignment;
        const char* mExpected; // null: no pool
    };
    const Case cases[] = {
        {0, 1, "Block8"},       {1, 1, "Block8"},        {8, 1, "Block8"},     {9, 1, "Block12"},
        {16, 1, "Block20"},     {16, 4, "Block20"},      {16, 8, "Block24"},   {16, 16, "Block32"},
        {20, 1, "Block20"},     {21, 1, "Block24"},      {33, 16, "Block48"},  {40, 8, "Block40"},
        {49, 1, "Block64"},     {80, 16, "Block80"},     {80, 32, "Block128"}, {513, 1, "Block768"},
        {1024, 1, "Block1024"}, {1024, 32, "Block1024"}, {1025, 1, nullptr},   {8, 64, nullptr},
        {8, 3, nullptr},        {8, 0, "Block8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.mSize << " alignment " << c.mAlignment);
        ObjectPool* pool = ObjectPool::FindForSize(c.mSize, c.mAlignment);
        if (c.mExpected == nullptr) {
            EXPECT_EQ(pool, nullptr);
            continue;
        }
        ASSERT_NE(pool, nullptr);
        EXPECT_STREQ(pool->GetName(), c.mExpected);
    }
}

TEST(ObjectPoolTest, SizeClassPoolsHaveTheirSizesAndNaturalAlignment) {
    struct Row {
        const char* mName;
        int32_t mSize;
        uint64_t mAlignment;
    };
    const Row rows[] = {{"Block8", 8, 8},      {"Block12", 12, 4},    {"Block20", 20, 4},
                        {"Block24", 24, 8},    {"Block32", 32, 32},   {"Block40", 40, 8},
                        {"Block48", 48, 16},   {"Block64", 64, 32},   {"Block80", 80, 16},
                        {"Block128", 128, 32}, {"Block160", 160, 32}, {"Block256", 256, 32},
                        {"Block512", 512, 32}, {"Block768", 768, 32}, {"Block1024", 1024, 32}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mName);
        ObjectPool* pool = ObjectPool::FindForSize(static_cast<uint64_t>(row.mSize));
        ASSERT_NE(pool, nullptr);
        EXPECT_STREQ(pool->GetName(), row.mName);
        EXPECT_EQ(pool->GetElementSize(), row.mSize);
        EXPECT_EQ(pool->GetBlockAlignment(), row.mAlignment);
        EXPECT_FALSE(pool->IsHeapBacked());
    }
}

// Every size a type can have up to 1024 bytes, with every alignment such a type can have
// (its size is a multiple of it), up to 32: the pool found holds the size, and the blocks
// it hands out, from its first page and from a growth page alike, have that alignment.
TEST(ObjectPoolTest, EverySizeClassAlignsEveryPlausibleType) {
    std::set<std::pair<ObjectPool*, uint64_t>> checked;
    for (uint64_t size = 1; size <= ObjectPool::kMaxSizeClass; ++size) {
        for (uint64_t alignment = 1; alignment <= ObjectPool::kPageAlignment && size % alignment == 0;
             alignment *= 2) {
            SCOPED_TRACE(testing::Message() << "size " << size << " alignment " << alignment);
            ObjectPool* pool = ObjectPool::FindForSize(size, alignment);
            ASSERT_NE(pool, nullptr);
            EXPECT_GE(static_cast<uint64_t>(pool->GetElementSize()), size);
            EXPECT_EQ(pool->GetBlockAlignment() % alignment, 0u);
            checked.insert({pool, alignment});
        }
    }
    for (const auto& [pool, alignment] : checked) {
        SCOPED_TRACE(testing::Message() << pool->GetName() << " alignment " << alignment);
        std::vector<void*> blocks;
        for (int i = 0; i < 40; ++i) {
            void* block = pool->Alloc();
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(Address(block) % alignment, 0u);
            blocks.push_back(block);
        }
        for (void* block : blocks) {
            EXPECT_TRUE(pool->Free(block));
        }
    }
    // Growth pages: a small pool of each awkward element size, grown past its first page.
    for (int32_t size : {12, 20, 24, 40, 48, 80, 96}) {
        SCOPED_TRACE(size);
        ObjectPool pool(false, "Growing", size, 3, 5, -2);
        std::vector<void*> blocks;
        for (int i = 0; i < 30; ++i) {
            void* block = pool.Alloc();
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(Address(block) % pool.GetBlockAlignment(), 0u);
            blocks.push_back(block);
        }
        EXPECT_GT(pool.GetPageCount(), 1u);
        for (void* block : blocks) {
            EXPECT_TRUE(pool.Free(block));
        }
    }
}

TEST(ObjectPoolTest, LaterSizeClassPoolsJoinTheSearchBehindEqualSizes) {
    {
        ObjectPool block16(true, "Block16", 16, 8, 8, -2);
        ObjectPool secondBlock32(true, "SecondBlock32", 32, 8, 8, -2);
        ASSERT_NE(ObjectPool::FindForSize(16), nullptr);
        EXPECT_STREQ(ObjectPool::FindForSize(16)->GetName(), "Block16");
        EXPECT_STREQ(ObjectPool::FindForSize(16, 16)->GetName(), "Block16");
        EXPECT_STREQ(ObjectPool::FindForSize(13)->GetName(), "Block16");
        EXPECT_STREQ(ObjectPool::FindForSize(32)->GetName(), "Block32");
    }
    EXPECT_STREQ(ObjectPool::FindForSize(16)->GetName(), "Block20");
}

TEST(ObjectPoolTest, FreshPageGivesAddressOrderAndFreedElementsComeBackLastInFirstOut) {
    ObjectPool pool(false, "Order", 24, 16, 8, -2);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    void* c = pool.Alloc();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Address(b), Address(a) + 24);
    EXPECT_EQ(Address(c), Address(b) + 24);
    EXPECT_TRUE(pool.Free(b));
    EXPECT_EQ(pool.Alloc(), b);
    EXPECT_TRUE(pool.Free(a));
    EXPECT_TRUE(pool.Free(c));
    EXPECT_EQ(pool.Alloc(), c);
    EXPECT_EQ(pool.Alloc(), a);
    EXPECT_EQ(Address(pool.Alloc()), Address(c) + 24);
}

// Freed in a scattered order and handed back to the page, a wholly free page starts over by
// address instead of following the order of the frees (as a large map freed node by node and
// built again would otherwise find its nodes scattered).
TEST(ObjectPoolTest, WhollyFreePageHandsOutByAddressAgain) {
    ObjectPool pool(false, "Restart", 24, 8, 8, -2);
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(pool.Alloc());
        ASSERT_NE(blocks.back(), nullptr);
    }
    for (int index : {5, 2, 7, 0, 3, 6, 1, 4}) {
        EXPECT_TRUE(pool.Free(blocks[static_cast<size_t>(index)]));
    }
    pool.Trim();
    ASSERT_EQ(pool.GetUsedBytes(), 0u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pool.Alloc(), blocks[static_cast<size_t>(i)]) << "element " << i;
    }
}

// Elements given back to pages in a scattered order (more than one word of free marks per
// page, the last word partly used) come out again lowest address first, page by page, newest
// page first, and then the pool grows.
TEST(ObjectPoolTest, ScatteredFreesComeBackByAddressWithinEachPage) {
    constexpr int kPageElements = 130;
    ObjectPool pool(false, "Scattered", 24, kPageElements, kPageElements, -2);
    std::vector<void*> blocks;
    for (int i = 0; i < 3 * kPageElements; ++i) {
        blocks.push_back(pool.Alloc());
        ASSERT_NE(blocks.back(), nullptr);
    }
    ASSERT_EQ(pool.GetPageCount(), 3u);
    // Every other element of each page, and its last one, freed in a shuffled order.
    std::vector<void*> freed;
    for (int i = 0; i < 3 * kPageElements; ++i) {
        if (i % 2 == 0 || i % kPageElements == kPageElements - 1) {
            freed.push_back(blocks[static_cast<size_t>(i)]);
        }
    }
    std::vector<void*> order = freed;
    std::mt19937 shuffle(7);
    std::shuffle(order.begin(), order.end(), shuffle);
    for (void* block : order) {
        ASSERT_TRUE(pool.Free(block));
    }
    pool.Trim(); // gives this thread's cached elements back to their pages
    ASSERT_EQ(pool.GetPageCount(), 3u);

    // Expected: the newest page's freed elements by address, then the older pages'.
    std::vector<void*> expected;
    for (int page = 2; page >= 0; --page) {
        const auto begin =
            freed.begin() + static_cast<std::ptrdiff_t>(freed.size() / 3 * static_cast<size_t>(page));
        std::vector<void*> ofPage(begin, begin + static_cast<std::ptrdiff_t>(freed.size() / 3));
        std::sort(ofPage.begin(), ofPage.end(), [](void* a, void* b) { return Address(a) < Address(b); });
        expected.insert(expected.end(), ofPage.begin(), ofPage.end());
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(pool.Alloc(), expected[i]) << "allocation " << i;
    }
    void* grown = pool.Alloc();
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(pool.GetPageCount(), 4u);
    EXPECT_TRUE(pool.Free(grown));
    for (void* block : freed) {
        EXPECT_TRUE(pool.Free(block));
    }
    EXPECT_EQ(pool.GetUsedBytes(),
              static_cast<uint64_t>(3 * kPageElements - static_cast<int>(freed.size())) * 24);
}

TEST(ObjectPoolTest, HandedOutElementsHaveAZeroGuardWord) {
    ObjectPool pool(false, "Guard", 16, 4, 4, -2);
    for (int round = 0; round < 2; ++round) {
        std::vector<uint32_t*> blocks;
        for (int i = 0; i < 6; ++i) {
            uint32_t* block = static_cast<uint32_t*>(pool.Alloc());
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block[1], 0u);
            block[1] = ObjectPool::kFreeGuard;
            blocks.push_back(block);
        }
        for (uint32_t* block : blocks) {
            pool.Free(block);
        }
        pool.Trim();
    }
}

TEST(ObjectPoolTest, HeapBackedPoolServesBeyondItsPageFromTheEngineHeap) {
    ObjectPool pool(false, "HeapBacked", 32, 4, 0, -2);
    EXPECT_TRUE(pool.IsHeapBacked());
    void* paged[4];
    for (void*& block : paged) {
        block = pool.Alloc();
        ASSERT_NE(block, nullptr);
    }
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(Address(paged[i]), Address(paged[0]) + 32 * i);
    }
    EXPECT_EQ(pool.GetUsedBytes(), 128u);

    const int64_t heapBefore = EngineHeap::GetBytesInUse();
    void* overflow = pool.Alloc();
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore + 32);
    EXPECT_EQ(EngineHeap::GetBlockSize(overflow), 32u);
    EXPECT_EQ(Address(overflow) % 32, 0u);
    EXPECT_EQ(pool.GetUsedBytes(), 128u);
    EXPECT_EQ(pool.GetPageCount(), 1u);
    std::memset(overflow, 0x5A, 32);
    EXPECT_TRUE(pool.Free(overflow));
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore);

    // A block the pool never saw goes to the engine heap too.
    void* foreign = EngineHeap::Alloc(48, 16);
    ASSERT_NE(foreign, nullptr);
    EXPECT_TRUE(pool.Free(foreign));
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore);

    for (void* block : paged) {
        EXPECT_TRUE(pool.Free(block));
    }
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
}

TEST(ObjectPoolTest, GrowingPoolRefusesBlocksOutsideItsPages) {
    ObjectPool pool(false, "Refuses", 32, 4, 4, -2);
    ObjectPool other(false, "Other", 32, 4, 4, -2);
    void* mine = pool.Alloc();
    void* theirs = other.Alloc();
    alignas(32) unsigned char local[32];
    const int64_t heapBefore = EngineHeap::GetBytesInUse();
    EXPECT_FALSE(pool.Free(theirs));
    EXPECT_FALSE(pool.Free(local));
    EXPECT_FALSE(pool.Free(nullptr));
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore);
    EXPECT_EQ(pool.GetUsedBytes(), 32u);
    EXPECT_EQ(other.GetUsedBytes(), 32u);
    EXPECT_TRUE(other.Free(theirs));
    EXPECT_TRUE(pool.Free(mine));
}

TEST(ObjectPoolTest, FullPoolGrowsByAGrowthPageThatServesNext) {
    ObjectPool pool(false, "Growth", 32, 4, 2, -2);
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(pool.Alloc());
    }
    EXPECT_EQ(pool.GetPageCount(), 1u);
    EXPECT_EQ(pool.GetTotalBytes(), 4u * 32);

    void* fifth = pool.Alloc();
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(pool.GetPageCount(), 2u);
    EXPECT_EQ(pool.GetTotalBytes(), 6u * 32);
    for (void* block : blocks) {
        EXPECT_GE(Address(fifth) - Address(block), 32u) << "the new block lies outside the first page";
    }
    void* sixth = pool.Alloc();
    EXPECT_EQ(Address(sixth), Address(fifth) + 32);
    EXPECT_EQ(pool.GetUsedBytes(), 6u * 32);

    void* seventh = pool.Alloc();
    ASSERT_NE(seventh, nullptr);
    EXPECT_EQ(pool.GetPageCount(), 3u);
    blocks.insert(blocks.end(), {fifth, sixth, seventh});
    for (void* block : blocks) {
        EXPECT_TRUE(pool.Free(block));
    }
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
}

TEST(ObjectPoolTest, TrimReleasesFreeNonHeadPagesOnly) {
    ObjectPool pool(false, "Trim", 32, 4, 4, -2);
    std::vector<void*> first;
    std::vector<void*> second;
    for (int i = 0; i < 4; ++i) {
        first.push_back(pool.Alloc());
    }
    for (int i = 0; i < 4; ++i) {
        second.push_back(pool.Alloc());
    }
    ASSERT_EQ(pool.GetPageCount(), 2u);

    // One element still in use keeps the older page.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(pool.Free(first[i]));
    }
    ObjectPool::TrimAll();
    EXPECT_EQ(pool.GetPageCount(), 2u);
    EXPECT_EQ(pool.GetUsedBytes(), 5u * 32);

    EXPECT_TRUE(pool.Free(first[3]));
    const int64_t heapBefore = EngineHeap::GetBytesInUse();
    ObjectPool::TrimAll();
    EXPECT_EQ(pool.GetPageCount(), 1u);
    EXPECT_EQ(pool.GetTotalBytes(), 4u * 32);
    EXPECT_EQ(pool.GetUsedBytes(), 4u * 32);
    EXPECT_LT(EngineHeap::GetBytesInUse(), heapBefore - 4 * 32 + 1);

    // The head page stays even when completely free.
    for (void* block : second) {
        EXPECT_TRUE(pool.Free(block));
    }
    pool.Trim();
    EXPECT_EQ(pool.GetPageCount(), 1u);
    EXPECT_EQ(pool.GetUsedBytes(), 0u);

    // The pool goes on working after the trim, from its remaining page first.
    std::vector<void*> again;
    for (int i = 0; i < 6; ++i) {
        void* block = pool.Alloc();
        ASSERT_NE(block, nullptr);
        again.push_back(block);
    }
    EXPECT_EQ(pool.GetPageCount(), 2u);
    for (void* block : again) {
        EXPECT_TRUE(pool.Free(block));
    }
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
}

TEST(ObjectPoolTest, DestroyingAPoolWithLiveElementsFreesAllItsStorage) {
    // The size-class pools come up with the first pool made; bring them up before counting.
    ASSERT_NE(ObjectPool::FindForSize(8), nullptr);
    const int64_t heapBefore = EngineHeap::GetBytesInUse();
    {
        std::optional<ObjectPool> pool;
        pool.emplace(false, "Doomed", 40, 8, 4, -2);
        for (int i = 0; i < 30; ++i) {
            void* block = pool->Alloc();
            ASSERT_NE(block, nullptr);
            std::memset(block, i, 40);
            if (i % 3 == 0) {
                pool->Free(block);
            }
        }
        EXPECT_GT(pool->GetPageCount(), 2u);
        EXPECT_GT(EngineHeap::GetBytesInUse(), heapBefore);
        pool.reset();
    }
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore);
}

TEST(ObjectPoolTest, UsedBytesOfAFreshBlock32PoolCountAllocations) {
    for (uint32_t n : {0u, 1u, 2u, 63u, 64u, 65u, 200u, 16384u, 16385u, 17000u}) {
        SCOPED_TRACE(n);
        ObjectPool pool(false, "Block32", 32, 16384, 1024, -2);
        std::vector<void*> blocks;
        for (uint32_t i = 0; i < n; ++i) {
            blocks.push_back(pool.Alloc());
        }
        EXPECT_EQ(pool.GetUsedBytes(), 32u * n);
        EXPECT_EQ(pool.GetTotalBytes(), n <= 16384 ? 16384u * 32 : (16384u + 1024u) * 32);
        for (uint32_t i = 0; i < n / 2; ++i) {
            pool.Free(blocks[i]);
        }
        EXPECT_EQ(pool.GetUsedBytes(), 32u * (n - n / 2));
        for (uint32_t i = n / 2; i < n; ++i) {
            pool.Free(blocks[i]);
        }
        EXPECT_EQ(pool.GetUsedBytes(), 0u);
    }
}

} // namespace object_pool_test

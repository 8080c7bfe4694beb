#include "Core/Memory/ObjectPool.h"

#include "Core/Memory/AsanPoison.h"
#include "Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace object_pool_test {

uintptr_t Address(const void* block) {
    return reinterpret_cast<uintptr_t>(block);
}

// Fills a block with a pattern derived from a token, and checks it, so that a block handed
// out twice or overwritten by the pool shows up as a changed pattern.
void Stamp(void* block, uint64_t size, uint64_t token) {
    unsigned char* bytes = static_cast<unsigned char*>(block);
    for (uint64_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(token * 131 + i);
    }
}

bool HasStamp(const void* block, uint64_t size, uint64_t token) {
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    for (uint64_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(token * 131 + i)) {
            return false;
        }
    }
    return true;
}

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

TEST(ObjectPoolTest, AThreadGivesItsCachedElementsBackWhenItEnds) {
    ObjectPool pool(false, "ThreadExit", 32, 64, 64, -2);
    std::vector<void*> kept;
    std::thread worker([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 300; ++i) {
            blocks.push_back(pool.Alloc());
        }
        for (int i = 0; i < 300; ++i) {
            if (i % 2 == 0) {
                pool.Free(blocks[i]);
            } else {
                kept.push_back(blocks[i]);
            }
        }
    });
    worker.join();
    EXPECT_EQ(pool.GetUsedBytes(), 150u * 32);
    for (void* block : kept) {
        EXPECT_TRUE(pool.Free(block));
    }
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    pool.Trim();
    EXPECT_EQ(pool.GetPageCount(), 1u);
}

// More threads than there are per-thread caches: the rest take the locked path, and the
// pool stays exact.
TEST(ObjectPoolTest, ThreadsBeyondTheCacheSlotsShareThePoolCorrectly) {
    constexpr int kThreads = 300;
    ObjectPool pool(false, "ManyThreads", 32, 64, 64, -2);
    std::latch arrived(kThreads);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            void* blocks[4];
            for (void*& block : blocks) {
                block = pool.Alloc();
                Stamp(block, 32, static_cast<uint64_t>(t));
            }
            // All threads are alive at once, so some find no cache slot.
            arrived.arrive_and_wait();
            for (void* block : blocks) {
                if (!HasStamp(block, 32, static_cast<uint64_t>(t)) || !pool.Free(block)) {
                    failed.store(true);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    pool.Trim();
    EXPECT_EQ(pool.GetPageCount(), 1u);
}

// Threads allocate, hand blocks to each other and free them while another thread trims:
// every block keeps the stamp its owner wrote, and the pool ends exact and trimmable.
TEST(ObjectPoolTest, ConcurrentAllocateFreeAcrossThreadsAndTrim) {
    constexpr int kThreads = 8;
    constexpr int kSteps = 20000;
    constexpr uint64_t kSize = 48;
    ObjectPool pool(false, "Stress", static_cast<int32_t>(kSize), 64, 16, -2);
    std::mutex exchangeLock;
    std::vector<std::pair<void*, uint64_t>> exchange;
    std::atomic<bool> failed{false};
    std::atomic<bool> stop{false};

    std::atomic<int> trims{0};
    std::thread trimmer([&] {
        while (!stop.load()) {
            const uint32_t pages = pool.GetPageCount();
            pool.Trim();
            if (pool.GetPageCount() < pages) {
                trims.fetch_add(1);
            }
            ObjectPool::TrimAll();
            if (pool.GetUsedBytes() > pool.GetTotalBytes() + 8 * 256 * kSize) {
                failed.store(true);
            }
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 random(static_cast<uint32_t>(t) * 7919u + 1);
            std::vector<std::pair<void*, uint64_t>> live;
            uint64_t nextToken = static_cast<uint64_t>(t) << 32;
            auto release = [&](std::pair<void*, uint64_t> entry) {
                if (!HasStamp(entry.first, kSize, entry.second) || !pool.Free(entry.first)) {
                    failed.store(true);
                }
            };
            for (int step = 0; step < kSteps; ++step) {
                // Phases of growth and shrinking, so that pages fill up and empty again.
                const bool growing = (step / 1000) % 2 == 0;
                const uint32_t choice = random() % 10;
                if ((growing ? choice < 6 : choice < 2) || live.empty()) {
                    void* block = pool.Alloc();
                    if (block == nullptr) {
                        failed.store(true);
                        continue;
                    }
                    Stamp(block, kSize, ++nextToken);
                    live.emplace_back(block, nextToken);
                } else if (choice < 7) {
                    const size_t index = random() % live.size();
                    release(live[index]);
                    live[index] = live.back();
                    live.pop_back();
                } else if (choice < 8) {
                    std::lock_guard<std::mutex> guard(exchangeLock);
                    exchange.push_back(live.back());
                    live.pop_back();
                } else {
                    std::pair<void*, uint64_t> taken{nullptr, 0};
                    {
                        std::lock_guard<std::mutex> guard(exchangeLock);
                        if (!exchange.empty()) {
                            taken = exchange.back();
                            exchange.pop_back();
                        }
                    }
                    if (taken.first != nullptr) {
                        release(taken);
                    }
                }
            }
            for (const auto& entry : live) {
                release(entry);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    stop.store(true);
    trimmer.join();
    for (const auto& entry : exchange) {
        EXPECT_TRUE(HasStamp(entry.first, kSize, entry.second));
        EXPECT_TRUE(pool.Free(entry.first));
    }
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    RecordProperty("ConcurrentTrims", trims.load());
    pool.Trim();
    // The survivor is the newest page: the first one, or a growth page once it was trimmed.
    EXPECT_EQ(pool.GetPageCount(), 1u);
    EXPECT_TRUE(pool.GetTotalBytes() == 64u * kSize || pool.GetTotalBytes() == 16u * kSize);
}

// A long random sequence on one thread, checked after every step: blocks keep their
// contents, no block is handed out twice, and the used bytes are exact. Under
// AddressSanitizer any touch of a free element by the pool's callers would be reported.
TEST(ObjectPoolTest, RandomAllocateFreeTrimKeepsBlocksAndCountsExact) {
    constexpr uint64_t kSize = 24;
    ObjectPool pool(false, "Random", static_cast<int32_t>(kSize), 16, 8, -2);
    std::mt19937 random(12345);
    std::vector<std::pair<void*, uint64_t>> live;
    std::set<uintptr_t> addresses;
    uint64_t token = 0;
    for (int step = 0; step < 30000; ++step) {
        const uint32_t choice = random() % 100;
        if (choice < 52 || live.empty()) {
            void* block = pool.Alloc();
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(addresses.insert(Address(block)).second) << "handed out twice at step " << step;
            Stamp(block, kSize, ++token);
            live.emplace_back(block, token);
        } else if (choice < 99) {
            const size_t index = random() % live.size();
            ASSERT_TRUE(HasStamp(live[index].first, kSize, live[index].second)) << "step " << step;
            addresses.erase(Address(live[index].first));
            ASSERT_TRUE(pool.Free(live[index].first));
            live[index] = live.back();
            live.pop_back();
        } else {
            pool.Trim();
            ASSERT_LE(pool.GetUsedBytes(), pool.GetTotalBytes());
        }
        ASSERT_EQ(pool.GetUsedBytes(), live.size() * kSize) << "step " << step;
    }
    for (const auto& entry : live) {
        ASSERT_TRUE(HasStamp(entry.first, kSize, entry.second));
        ASSERT_TRUE(pool.Free(entry.first));
    }
    pool.Trim();
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    EXPECT_EQ(pool.GetPageCount(), 1u);
}

#if defined(ENGINE_ASAN)
TEST(ObjectPoolDeathTest, FreeElementsArePoisoned) {
    // The child runs this test alone in a fresh process: earlier tests have left threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ObjectPool pool(false, "Poisoned", 32, 16, 8, -2);
    volatile unsigned char* freed = static_cast<unsigned char*>(pool.Alloc());
    ASSERT_NE(freed, nullptr);
    freed[0] = 1;
    ASSERT_TRUE(pool.Free(const_cast<unsigned char*>(freed)));
    EXPECT_DEATH((void)freed[9], "use-after-poison");
    // Never handed out: an element further on in the page.
    volatile unsigned char* untouched = static_cast<volatile unsigned char*>(pool.Alloc()) + 32 * 10;
    EXPECT_DEATH((void)untouched[0], "use-after-poison");
    pool.Free(const_cast<unsigned char*>(untouched - 32 * 10));
    // A trimmed-back element sitting in a page's free list.
    void* block = pool.Alloc();
    pool.Free(block);
    pool.Trim();
    volatile unsigned char* listed = static_cast<volatile unsigned char*>(block);
    EXPECT_DEATH((void)listed[16], "use-after-poison");
}
#endif

// A class that takes its objects from a pool of its own.
class PooledWidget {
    ENGINE_POOL_ALLOCATED(PooledWidget, WidgetPool())

public:
    static ObjectPool& WidgetPool() {
        static ObjectPool pool(false, "PooledWidget", sizeof(PooledWidget), 4, 4, -2);
        return pool;
    }
    static int sLive;
    explicit PooledWidget(int value) : mValue(value) { ++sLive; }
    ~PooledWidget() { --sLive; }
    int mValue;
    double mPadding[3] = {};
};
int PooledWidget::sLive = 0;

TEST(ObjectPoolTest, PooledClassNewAndDeleteUseItsPool) {
    ObjectPool& pool = PooledWidget::WidgetPool();
    EXPECT_EQ(pool.GetElementSize(), static_cast<int32_t>(sizeof(PooledWidget)));
    std::vector<PooledWidget*> widgets;
    for (int i = 0; i < 10; ++i) {
        widgets.push_back(new PooledWidget(i));
    }
    EXPECT_EQ(PooledWidget::sLive, 10);
    EXPECT_EQ(pool.GetUsedBytes(), 10 * sizeof(PooledWidget));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(widgets[i]->mValue, i);
        delete widgets[i];
    }
    EXPECT_EQ(PooledWidget::sLive, 0);
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
}

TEST(ObjectPoolTest, ClassPoolTableHasTheFixedFigures) {
    struct Row {
        ObjectPoolClass mId;
        const char* mName;
        int32_t mFirst;
        int32_t mGrowth;
        int32_t mCategory;
    };
    const Row rows[] = {
        {eObjectPoolClass_Agent, "Agent", 1024, 256, -3},
        {eObjectPoolClass_FunctionBase, "FunctionBase", 65536, 4096, -2},
        {eObjectPoolClass_PropertySetKeyInfo, "PropertySet::KeyInfo", 98304, 4096, -2},
        {eObjectPoolClass_LightInstance, "LightInstance", 256, 64, -3},
        {eObjectPoolClass_RenderObject_Mesh, "RenderObject_Mesh", 256, 32, -2},
        {eObjectPoolClass_WeakPointerSlot, "WeakPointerSlot", 512, 256, -2},
    };
    for (const Row& row : rows) {
        const ObjectPool::ClassInfo& info = ObjectPool::GetClassInfo(row.mId);
        EXPECT_STREQ(info.mName, row.mName);
        EXPECT_EQ(info.mFirstPageElements, row.mFirst);
        EXPECT_EQ(info.mGrowthPageElements, row.mGrowth);
        EXPECT_EQ(info.mCategory, row.mCategory);
    }
}

// Class pools are process-wide and made once, so these run in a child process: the
// classes that will own them must find them unused.
struct FakeNode {
    ENGINE_POOLED_CLASS(FakeNode, eObjectPoolClass_Node)

public:
    char mBytes[176];
};

TEST(ObjectPoolDeathTest, ClassPoolIsMadeOnceWithTheTableFiguresAndTheClassSize) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ObjectPool& pool = FakeNode::GetObjectPool();
            FakeNode* node = new FakeNode;
            const bool ok = std::strcmp(pool.GetName(), "Node") == 0 && pool.GetElementSize() == 176 &&
                            pool.GetTotalBytes() == 1024u * 176 && pool.GetUsedBytes() == 176 &&
                            &ObjectPool::GetClassPool(eObjectPoolClass_Node, 176) == &pool &&
                            ObjectPool::FindForSize(1) != nullptr;
            delete node;
            std::_Exit(ok && pool.GetUsedBytes() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_DEATH(
        {
            ObjectPool::GetClassPool(eObjectPoolClass_Selectable, 232);
            ObjectPool::GetClassPool(eObjectPoolClass_Selectable, 240);
        },
        "Selectable");
}

} // namespace object_pool_test

// Object pools under threads and long random sequences: per-thread caches given back when a
// thread ends or asks to, more threads than cache slots, concurrent allocation, freeing and trimming, and a
// random sequence checked after every step.
#include "Core/Memory/ObjectPool.h"

#include "ObjectPoolTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace object_pool_test {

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

// A thread that frees what another allocates hands its magazines back while it lives (a job
// worker before it sleeps): the allocating thread finds every freed element again, from the
// depot and the page, and the pool does not grow.
TEST(ObjectPoolTest, AThreadHandsItsCachedElementsBackWhenAsked) {
    ObjectPool pool(false, "HandBack", 32, 256, 256, -2);
    std::vector<void*> blocks;
    for (int i = 0; i < 256; ++i) {
        blocks.push_back(pool.Alloc());
    }
    const uint32_t pages = pool.GetPageCount();
    std::latch freed(1);
    std::latch finished(1);
    std::thread freer([&] {
        // Two full magazines go to the depot on the way, one stays full and one holds 8.
        for (int i = 0; i < 200; ++i) {
            pool.Free(blocks[i]);
        }
        pool.ReturnThreadCache();
        pool.ReturnThreadCache(); // nothing left to give
        freed.count_down();
        finished.wait();
    });
    freed.wait();
    EXPECT_EQ(pool.GetUsedBytes(), 56u * 32);
    for (int i = 0; i < 200; ++i) {
        blocks[i] = pool.Alloc();
        ASSERT_NE(nullptr, blocks[i]);
    }
    EXPECT_EQ(pool.GetPageCount(), pages);
    EXPECT_EQ(pool.GetUsedBytes(), 256u * 32);
    finished.count_down();
    freer.join();
    for (void* block : blocks) {
        EXPECT_TRUE(pool.Free(block));
    }
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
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

} // namespace object_pool_test

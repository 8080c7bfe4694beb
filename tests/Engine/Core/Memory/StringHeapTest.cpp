#include "Core/Memory/StringHeap.h"

#include "Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(StringHeapTest, SmallestBufferHasUsableSize24) {
    // Earlier tests of this process may have left free blocks a little larger than the
    // smallest, which a request takes whole when splitting would leave too little: no buffer
    // is smaller than 24 bytes, and once such leftovers are used up a request gets exactly 24.
    std::vector<void*> leftovers;
    void* block = nullptr;
    for (int attempt = 0; attempt < 4096; ++attempt) {
        block = StringHeap::Alloc(1);
        ASSERT_NE(block, nullptr);
        ASSERT_GE(StringHeap::GetUsableSize(block), 24u);
        if (StringHeap::GetUsableSize(block) == 24u) {
            break;
        }
        leftovers.push_back(block);
    }
    EXPECT_TRUE(StringHeap::OwnsBlock(block));
    EXPECT_EQ(StringHeap::GetUsableSize(block), 24u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    std::memset(block, 'x', 24);
    StringHeap::Free(block, 1);
    for (void* leftover : leftovers) {
        StringHeap::Free(leftover, 1);
    }
    StringHeap::Free(nullptr, 0);
}

TEST(StringHeapTest, RequestsTheBlockCannotServeComeFromTheEngineHeap) {
    // The pool's own 1 MiB block is taken on first use; take it before counting.
    StringHeap::Free(StringHeap::Alloc(1), 1);
    // Larger than the whole block, and 0 (which TLSF refuses): still a usable buffer.
    for (uint64_t size : {StringHeap::kBlockSize + 1, uint64_t{0}}) {
        SCOPED_TRACE(size);
        const int64_t before = EngineHeap::GetBytesInUse();
        void* block = StringHeap::Alloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(StringHeap::OwnsBlock(block));
        EXPECT_EQ(StringHeap::GetUsableSize(block), 0u);
        EXPECT_EQ(EngineHeap::GetBlockSize(block), size);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), before + static_cast<int64_t>(size));
        std::memset(block, 'y', size);
        StringHeap::Free(block, size);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
    }
}

TEST(StringHeapTest, FullPoolOverflowsToTheEngineHeapAndBack) {
    constexpr uint64_t kChunk = 60000;
    std::vector<void*> pooled;
    void* overflow = nullptr;
    for (int i = 0; i < 64 && overflow == nullptr; ++i) {
        void* block = StringHeap::Alloc(kChunk);
        ASSERT_NE(block, nullptr);
        std::memset(block, i, kChunk);
        if (StringHeap::OwnsBlock(block)) {
            EXPECT_GE(StringHeap::GetUsableSize(block), kChunk);
            pooled.push_back(block);
        } else {
            overflow = block;
        }
    }
    ASSERT_NE(overflow, nullptr) << "1 MiB should not hold 64 buffers of " << kChunk << " bytes";
    StringHeap::Validate();
    EXPECT_GE(pooled.size(), 10u);
    EXPECT_EQ(EngineHeap::GetBlockSize(overflow), kChunk);

    // Releasing the overflow buffer goes to the engine heap; a pool buffer does not.
    int64_t before = EngineHeap::GetBytesInUse();
    StringHeap::Free(overflow, kChunk);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before - static_cast<int64_t>(kChunk));
    before = EngineHeap::GetBytesInUse();
    for (size_t i = 0; i < pooled.size(); ++i) {
        EXPECT_EQ(static_cast<unsigned char*>(pooled[i])[kChunk - 1], static_cast<unsigned char>(i));
        StringHeap::Free(pooled[i], kChunk);
    }
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
    StringHeap::Validate();

    // With room again, the same request comes from the pool.
    void* block = StringHeap::Alloc(kChunk);
    EXPECT_TRUE(StringHeap::OwnsBlock(block));
    StringHeap::Free(block, kChunk);
}

TEST(StringHeapTest, ThreadsAllocateAndFreeConcurrently) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::atomic<int> corrupted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &corrupted] {
            std::vector<std::pair<unsigned char*, uint64_t>> held;
            uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(t + 1);
            for (int round = 0; round < kRounds; ++round) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                const uint64_t size = 17 + (state >> 33) % 500;
                if (held.size() < 64 && ((state >> 20) & 1) != 0) {
                    auto* block = static_cast<unsigned char*>(StringHeap::Alloc(size));
                    std::memset(block, t + 1, size);
                    held.emplace_back(block, size);
                } else if (!held.empty()) {
                    const auto [block, blockSize] = held.back();
                    held.pop_back();
                    if (block[0] != t + 1 || block[blockSize - 1] != t + 1) {
                        ++corrupted;
                    }
                    StringHeap::Free(block, blockSize);
                }
            }
            for (const auto& [block, size] : held) {
                StringHeap::Free(block, size);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(corrupted.load(), 0);
    StringHeap::Validate();
}

// Run in a child process on a fresh pool (see the test below): the number of the first check
// that fails, 0 when all hold. Requests are taken from the pool's start, so each address
// tells where a block came from.
int CheckThreadCaches() {
    StringHeap::Destroy();
    // A freed block is kept by the thread and serves its next request of the same usable size:
    // 97 to 104 bytes all round to 104; 105 does not.
    void* block = StringHeap::Alloc(100);
    if (StringHeap::GetUsableSize(block) != 104 || StringHeap::GetThreadCacheBytes() != 0) {
        return 1;
    }
    StringHeap::Free(block, 100);
    if (StringHeap::GetThreadCacheBytes() != 104 || StringHeap::GetUsableSize(block) != 104) {
        return 2;
    }
    void* larger = StringHeap::Alloc(105);
    if (larger == block || StringHeap::GetUsableSize(larger) != 112) {
        return 3;
    }
    if (StringHeap::Alloc(97) != block || StringHeap::GetThreadCacheBytes() != 0) {
        return 4;
    }
    StringHeap::Free(larger, 105);
    StringHeap::Free(block, 97);
    // Giving the kept blocks back lets them merge into the free space again: the next request
    // starts at the pool's first block once more.
    StringHeap::ReleaseThreadCache();
    if (StringHeap::GetThreadCacheBytes() != 0 || StringHeap::Alloc(200) != block) {
        return 5; // the 200-byte block stays in use from here on
    }
    // A thread keeps at most 8 blocks of a size and 8 KiB in all; what it keeps goes back to
    // the pool when it ends.
    void* first = nullptr;
    uint64_t kept = 0;
    uint64_t keptAfterMore = 0;
    std::thread([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 12; ++i) {
            blocks.push_back(StringHeap::Alloc(1000));
        }
        first = blocks.front();
        for (void* each : blocks) {
            StringHeap::Free(each, 1000);
        }
        kept = StringHeap::GetThreadCacheBytes();
        for (int i = 0; i < 12; ++i) {
            StringHeap::Free(StringHeap::Alloc(24), 24);
        }
        keptAfterMore = StringHeap::GetThreadCacheBytes();
    }).join();
    // The thread's blocks followed the 200-byte block and its size word.
    if (kept != 8 * 1000 || keptAfterMore != 8 * 1000 + 24 || first != static_cast<char*>(block) + 208) {
        return 6;
    }
    StringHeap::Free(StringHeap::Alloc(200), 200);
    StringHeap::ReleaseThreadCache();
    // All of the thread's blocks are free again and merged: two requests fill them in order.
    void* again = StringHeap::Alloc(200);
    void* after = StringHeap::Alloc(8000);
    if (again != first || static_cast<char*>(after) != static_cast<char*>(first) + 208) {
        return 7;
    }
    // Blocks kept across Destroy lay in the old pool: they are forgotten, never handed out.
    StringHeap::Free(again, 200);
    StringHeap::Destroy();
    void* fresh = StringHeap::Alloc(200);
    if (!StringHeap::OwnsBlock(fresh) || StringHeap::GetThreadCacheBytes() != 0) {
        return 8;
    }
    return 0;
}

TEST(StringHeapDeathTest, ThreadsKeepFreedBlocksOfOneSizeAndGiveThemBackAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(CheckThreadCaches()), testing::ExitedWithCode(0), "");
}

TEST(StringHeapDeathTest, DestroyReturnsTheBlockAndNextUseMakesANewOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child process: static Strings of this program may hold buffers from the block,
    // and the child ends without running their destructors.
    EXPECT_EXIT(
        {
            void* first = StringHeap::Alloc(100);
            const bool ownedBefore = StringHeap::OwnsBlock(first);
            StringHeap::Free(first, 100);
            const int64_t before = EngineHeap::GetBytesInUse();
            StringHeap::Destroy();
            const bool released =
                EngineHeap::GetBytesInUse() == before - static_cast<int64_t>(StringHeap::kBlockSize);
            const bool ownedAfter = StringHeap::OwnsBlock(first);
            StringHeap::Destroy(); // nothing left to do
            void* again = StringHeap::Alloc(100);
            const bool remade = StringHeap::OwnsBlock(again);
            std::_Exit(ownedBefore && released && !ownedAfter && remade ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

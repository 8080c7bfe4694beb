// The asynchronous-loading heap: block placement and header, overflow to the engine heap and
// the pressure report, owner lists, the lock-free empty ReleaseAll, blocks that outlive a
// restart, concurrent use from several threads, and a randomized run against a model.
#include "Core/Memory/AsyncLoadingHeap.h"

#include "Core/Memory/AsanPoison.h"
#include "Core/Memory/EngineHeap.h"

#include "CriticalSection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// Reaches the heap's lock, so a test can hold it on one thread and see whether another
// thread's operation waits for it.
class AsyncLoadingHeapTestAccess {
public:
    static CriticalSection* GetLock() { return AsyncLoadingHeap::GetLock(); }
};

namespace async_loading_heap_test {

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kHeader = AsyncLoadingHeap::kHeaderSize;

uintptr_t Address(const void* block) {
    return reinterpret_cast<uintptr_t>(block);
}

AsyncBlockHeader* HeaderOf(void* block) {
    return AsyncBlockHeader::FromBlock(block);
}

class AsyncLoadingHeapTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AsyncLoadingHeap::Create()); }
    void TearDown() override { AsyncLoadingHeap::Destroy(); }
};

// The blocks of a list, first to last, by walking the headers both ways.
std::vector<void*> ListBlocks(const AsyncBlockList& list) {
    std::vector<void*> forward;
    for (void* block = list.GetFirst(); block != nullptr;) {
        forward.push_back(block);
        AsyncBlockHeader* next = HeaderOf(block)->mNext;
        block = next != nullptr ? next->GetBlock() : nullptr;
    }
    std::vector<void*> backward;
    for (void* block = list.GetLast(); block != nullptr;) {
        backward.push_back(block);
        AsyncBlockHeader* previous = HeaderOf(block)->mPrev;
        block = previous != nullptr ? previous->GetBlock() : nullptr;
    }
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(static_cast<int32_t>(forward.size()), list.GetCount());
    return forward;
}

TEST_F(AsyncLoadingHeapTest, BlockIsAlignedWithItsHeaderInsideTheTakenMemory) {
    struct Case {
        uint64_t mSize;
        uint64_t mAlignment;
    };
    const Case cases[] = {{100, 64}, {0, 1},    {1, 1},       {7, 2},
                          {24, 8},   {100, 16}, {5000, 4096}, {3 * kMiB, 256}};
    for (const Case& c : cases) {
        char* block = static_cast<char*>(AsyncLoadingHeap::Alloc(c.mSize, c.mAlignment));
        ASSERT_NE(block, nullptr) << c.mSize << " " << c.mAlignment;
        EXPECT_EQ(Address(block) % c.mAlignment, 0u);
        const AsyncBlockHeader* header = HeaderOf(block);
        EXPECT_EQ(header->mRequestSize, c.mSize + c.mAlignment + kHeader - 1);
        EXPECT_EQ(header->mOwner, nullptr);
        EXPECT_EQ(header->mNext, nullptr);
        EXPECT_EQ(header->mPrev, nullptr);
        // The whole header (links, owner, raw start, request size and generation) lies
        // between the raw start and the block, and the block ends inside the taken memory.
        EXPECT_LE(header->mRawStart + kHeader, block);
        EXPECT_GE(block - header->mRawStart, 40);
        EXPECT_LE(block + c.mSize, header->mRawStart + header->mRequestSize);
        std::memset(block, 0xC3, c.mSize);
#if defined(ENGINE_ASAN)
        // The slack after the block, up to the end of its last granule, is poisoned while
        // the block is out.
        if (block + c.mSize < header->mRawStart + ((header->mRequestSize + 7) & ~uint64_t{7})) {
            EXPECT_TRUE(__asan_address_is_poisoned(block + c.mSize));
        }
#endif
        AsyncLoadingHeap::Free(block);
    }
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    EXPECT_FALSE(AsyncLoadingHeap::IsUnderPressure());
}

TEST_F(AsyncLoadingHeapTest, RefusedRequests) {
    EXPECT_EQ(AsyncLoadingHeap::Alloc(16, 0), nullptr);
    EXPECT_EQ(AsyncLoadingHeap::Alloc(16, 3), nullptr);
    EXPECT_EQ(AsyncLoadingHeap::Alloc(16, 96), nullptr);
    EXPECT_EQ(AsyncLoadingHeap::Alloc(~uint64_t{0} - 30, 8), nullptr);  // size + slack overflows
    EXPECT_EQ(AsyncLoadingHeap::Alloc(16, uint64_t{1} << 63), nullptr); // neither source can serve it
    EXPECT_EQ(AsyncLoadingHeap::Alloc(uint64_t{1} << 60, 16), nullptr); // too big for the engine heap
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    AsyncLoadingHeap::Free(nullptr);
    EXPECT_FALSE(AsyncLoadingHeap::IsUnderPressure());
}

TEST(AsyncLoadingHeap, WithoutAHeapAllocationsFailAndReleasesDoNothing) {
    ASSERT_FALSE(AsyncLoadingHeap::Exists());
    AsyncBlockList list;
    EXPECT_EQ(AsyncLoadingHeap::Alloc(16, 16), nullptr);
    EXPECT_EQ(AsyncLoadingHeap::Alloc(&list, 16, 16), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    AsyncLoadingHeap::Free(nullptr);
    list.ReleaseAll();
    EXPECT_TRUE(AsyncLoadingHeap::IsUnderPressure());
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);

    // Create is idempotent; Destroy twice is harmless.
    ASSERT_TRUE(AsyncLoadingHeap::Create());
    ASSERT_TRUE(AsyncLoadingHeap::Create());
    EXPECT_TRUE(AsyncLoadingHeap::Exists());
    AsyncLoadingHeap::Destroy();
    AsyncLoadingHeap::Destroy();
    EXPECT_FALSE(AsyncLoadingHeap::Exists());
}

TEST_F(AsyncLoadingHeapTest, FullPoolOverflowsAndReportsPressureUntilReleased) {
    // Seven 1 MiB blocks fit the 8 MiB pool and fill it to about 7/8, below the threshold.
    std::vector<void*> blocks;
    for (int i = 0; i < 7; ++i) {
        blocks.push_back(AsyncLoadingHeap::Alloc(kMiB, 16));
        ASSERT_NE(blocks.back(), nullptr);
    }
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    EXPECT_FALSE(AsyncLoadingHeap::IsUnderPressure());

    // The eighth does not fit: it comes from the engine heap.
    const int64_t heapBytes = EngineHeap::GetBytesInUse();
    char* overflow = static_cast<char*>(AsyncLoadingHeap::Alloc(kMiB, 16));
    ASSERT_NE(overflow, nullptr);
    const int64_t request = static_cast<int64_t>(kMiB + 16 + kHeader - 1);
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), request);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBytes + request);
    EXPECT_TRUE(AsyncLoadingHeap::IsUnderPressure());
    std::memset(overflow, 0x11, kMiB);

    // Releasing a pool block does not end the pressure; releasing the overflow block does.
    AsyncLoadingHeap::Free(blocks.back());
    blocks.pop_back();
    EXPECT_TRUE(AsyncLoadingHeap::IsUnderPressure());
    AsyncLoadingHeap::Free(overflow);
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBytes);
    EXPECT_FALSE(AsyncLoadingHeap::IsUnderPressure());

    // A pool more than 90% full is under pressure without any overflow.
    void* topUp = AsyncLoadingHeap::Alloc(kMiB + kMiB / 2, 16);
    ASSERT_NE(topUp, nullptr);
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    EXPECT_TRUE(AsyncLoadingHeap::IsUnderPressure());
    AsyncLoadingHeap::Free(topUp);
    for (void* block : blocks) {
        AsyncLoadingHeap::Free(block);
    }
    EXPECT_FALSE(AsyncLoadingHeap::IsUnderPressure());
}

TEST_F(AsyncLoadingHeapTest, OwnerListKeepsItsOrderWhenAnyBlockIsReleased) {
    // Release positions: the middle, the first (newest), the last (oldest).
    for (int position : {1, 0, 2}) {
        AsyncBlockList list;
        void* a = AsyncLoadingHeap::Alloc(&list, 10, 8);
        void* b = AsyncLoadingHeap::Alloc(&list, 20, 8);
        void* c = AsyncLoadingHeap::Alloc(&list, 30, 8);
        ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
        EXPECT_EQ(HeaderOf(a)->mOwner, &list);
        // Pushed at the front: newest first.
        EXPECT_EQ(ListBlocks(list), (std::vector<void*>{c, b, a}));

        std::vector<void*> order{c, b, a};
        AsyncLoadingHeap::Free(order[position]);
        order.erase(order.begin() + position);
        EXPECT_EQ(ListBlocks(list), order) << position;
        EXPECT_EQ(list.GetCount(), 2);

        list.ReleaseAll();
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(list.GetFirst(), nullptr);
        EXPECT_EQ(list.GetLast(), nullptr);
    }
}

TEST_F(AsyncLoadingHeapTest, ReleaseAllReturnsEveryBlockIncludingOverflow) {
    const int64_t heapBytes = EngineHeap::GetBytesInUse();
    {
        AsyncBlockList list;
        for (int i = 0; i < 10; ++i) {
            ASSERT_NE(AsyncLoadingHeap::Alloc(&list, kMiB, 64), nullptr);
        }
        ASSERT_NE(AsyncLoadingHeap::Alloc(&list, 100, 8), nullptr);
        EXPECT_EQ(list.GetCount(), 11);
        EXPECT_GT(AsyncLoadingHeap::GetOverflowBytes(), 0);
        list.ReleaseAll();
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBytes);

        // The whole pool is free again; the list's destructor releases what is left.
        for (int i = 0; i < 7; ++i) {
            ASSERT_NE(AsyncLoadingHeap::Alloc(&list, kMiB, 64), nullptr);
        }
        EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    }
    EXPECT_FALSE(AsyncLoadingHeap::IsUnderPressure());
    void* whole = AsyncLoadingHeap::Alloc(7 * kMiB, 64);
    EXPECT_NE(whole, nullptr);
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    AsyncLoadingHeap::Free(whole);
}

// Runs operation on a second thread while a third holds the heap's lock; true when the
// operation finished before the lock was let go.
template <class Operation>
bool FinishesWhileTheLockIsHeld(Operation operation) {
    std::atomic<bool> held{false};
    std::atomic<bool> letGo{false};
    std::atomic<bool> finished{false};
    std::thread holder([&] {
        CriticalSection* lock = AsyncLoadingHeapTestAccess::GetLock();
        lock->Enter();
        held = true;
        while (!letGo) {
            std::this_thread::yield();
        }
        lock->Leave();
    });
    while (!held) {
        std::this_thread::yield();
    }
    std::thread worker([&] {
        operation();
        finished = true;
    });
    // Long enough for an operation that does not wait; one that waits cannot finish.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    const bool result = finished;
    letGo = true;
    holder.join();
    worker.join();
    return result;
}

TEST_F(AsyncLoadingHeapTest, ReleaseAllOfAnEmptyListTakesNoLock) {
    AsyncBlockList empty;
    EXPECT_TRUE(FinishesWhileTheLockIsHeld([&] { empty.ReleaseAll(); }));

    // The observation works: a list with a block has to wait for the lock.
    AsyncBlockList full;
    ASSERT_NE(AsyncLoadingHeap::Alloc(&full, 64, 8), nullptr);
    EXPECT_FALSE(FinishesWhileTheLockIsHeld([&] { full.ReleaseAll(); }));
    EXPECT_EQ(full.GetCount(), 0);
}

TEST(AsyncLoadingHeap, BlocksFromBeforeARestartNeverReachTheNewHeap) {
    const int64_t baseline = EngineHeap::GetBytesInUse();
    const auto poolBytes = static_cast<int64_t>(AsyncLoadingHeap::kPoolBytes);
    ASSERT_TRUE(AsyncLoadingHeap::Create());
    // The pool's block and the heap object itself.
    const int64_t heapBytes = EngineHeap::GetBytesInUse() - baseline;
    ASSERT_GE(heapBytes, poolBytes);

    // An owner that lives across the restart, a pool block and an overflow block.
    AsyncBlockList owner;
    char* listed = static_cast<char*>(AsyncLoadingHeap::Alloc(&owner, 256, 32));
    char* pooled = static_cast<char*>(AsyncLoadingHeap::Alloc(128, 16));
    void* filler = AsyncLoadingHeap::Alloc(7 * kMiB, 16);
    char* overflow = static_cast<char*>(AsyncLoadingHeap::Alloc(2 * kMiB, 16));
    ASSERT_TRUE(listed != nullptr && pooled != nullptr && filler != nullptr && overflow != nullptr);
    const int64_t overflowBytes = AsyncLoadingHeap::GetOverflowBytes();
    ASSERT_EQ(overflowBytes, static_cast<int64_t>(2 * kMiB + 16 + kHeader - 1));
    AsyncLoadingHeap::Free(filler);
    std::memset(pooled, 0x77, 128);

    // Blocks are still out, so the old pool's memory is kept through the restart.
    AsyncLoadingHeap::Destroy();
    EXPECT_EQ(EngineHeap::GetBytesInUse(), baseline + poolBytes + overflowBytes);
    ASSERT_TRUE(AsyncLoadingHeap::Create());
    EXPECT_EQ(EngineHeap::GetBytesInUse(), baseline + heapBytes + poolBytes + overflowBytes);

    // The new heap owes nothing to the old overflow block and serves a full pool.
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    EXPECT_FALSE(AsyncLoadingHeap::IsUnderPressure());
    void* fresh[7];
    for (void*& block : fresh) {
        block = AsyncLoadingHeap::Alloc(kMiB, 16);
        ASSERT_NE(block, nullptr);
    }
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);

    // Old blocks go back where they came from, whichever order they arrive in.
    AsyncLoadingHeap::Free(overflow);
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), baseline + heapBytes + poolBytes);
    EXPECT_EQ(pooled[127], 0x77);
    AsyncLoadingHeap::Free(pooled);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), baseline + heapBytes + poolBytes); // one old block out
    owner.ReleaseAll(); // the last one: the old pool goes back
    EXPECT_EQ(EngineHeap::GetBytesInUse(), baseline + heapBytes);
    EXPECT_EQ(owner.GetCount(), 0);

    // The new pool was never handed an old block: it holds exactly its own seven, so an
    // eighth still overflows.
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    EXPECT_FALSE(AsyncLoadingHeap::IsUnderPressure());
    void* eighth = AsyncLoadingHeap::Alloc(kMiB, 16);
    EXPECT_GT(AsyncLoadingHeap::GetOverflowBytes(), 0);
    AsyncLoadingHeap::Free(eighth);
    for (void* block : fresh) {
        AsyncLoadingHeap::Free(block);
    }
    AsyncLoadingHeap::Destroy();
    EXPECT_EQ(EngineHeap::GetBytesInUse(), baseline);

    // With no block out, Destroy returns the pool at once.
    ASSERT_TRUE(AsyncLoadingHeap::Create());
    AsyncLoadingHeap::Free(AsyncLoadingHeap::Alloc(64, 8));
    AsyncLoadingHeap::Destroy();
    EXPECT_EQ(EngineHeap::GetBytesInUse(), baseline);
}

// Fills a block with a pattern derived from its address and size, and checks it back.
void Stamp(void* block, uint64_t size) {
    std::memset(block, static_cast<int>((Address(block) >> 4) ^ size) & 0xFF, size);
}
bool StampIntact(const void* block, uint64_t size) {
    const auto expected = static_cast<unsigned char>(((Address(block) >> 4) ^ size) & 0xFF);
    const auto* bytes = static_cast<const unsigned char*>(block);
    return std::all_of(bytes, bytes + size, [expected](unsigned char byte) { return byte == expected; });
}

TEST_F(AsyncLoadingHeapTest, ThreadsAllocateAndReleaseEachOthersBlocks) {
    constexpr int kThreads = 8;
    constexpr int kSteps = 3000;
    struct Block {
        void* mData;
        uint64_t mSize;
    };
    // Blocks handed from one thread to another, released by whoever takes them.
    std::mutex handOffLock;
    std::vector<Block> handOff;
    std::atomic<int> corrupt{0};

    auto worker = [&](int seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        std::vector<Block> mine;
        AsyncBlockList owner;
        std::vector<Block> owned;
        for (int step = 0; step < kSteps; ++step) {
            const uint32_t action = random() % 10;
            if (action < 5) {
                // Mostly small blocks; now and then one big enough to overflow the pool.
                const uint64_t size = random() % 256 == 0 ? 2 * kMiB : random() % 4096;
                const uint64_t alignment = uint64_t{1} << (random() % 8);
                const bool listed = random() % 4 == 0;
                void* data = AsyncLoadingHeap::Alloc(listed ? &owner : nullptr, size, alignment);
                if (data == nullptr || Address(data) % alignment != 0) {
                    ++corrupt;
                    continue;
                }
                Stamp(data, size);
                (listed ? owned : mine).push_back({data, size});
            } else if (action < 8 && !mine.empty()) {
                const size_t index = random() % mine.size();
                Block block = mine[index];
                mine[index] = mine.back();
                mine.pop_back();
                if (random() % 2 == 0) {
                    std::lock_guard<std::mutex> guard(handOffLock);
                    handOff.push_back(block);
                    continue;
                }
                corrupt += StampIntact(block.mData, block.mSize) ? 0 : 1;
                AsyncLoadingHeap::Free(block.mData);
            } else if (action == 8) {
                Block block{nullptr, 0};
                {
                    std::lock_guard<std::mutex> guard(handOffLock);
                    if (!handOff.empty()) {
                        block = handOff.back();
                        handOff.pop_back();
                    }
                }
                if (block.mData != nullptr) {
                    corrupt += StampIntact(block.mData, block.mSize) ? 0 : 1;
                    AsyncLoadingHeap::Free(block.mData);
                }
            } else if (random() % 8 == 0) {
                for (const Block& block : owned) {
                    corrupt += StampIntact(block.mData, block.mSize) ? 0 : 1;
                }
                owned.clear();
                owner.ReleaseAll();
                corrupt += owner.GetCount() != 0 ? 1 : 0;
            }
            if (step % 500 == 0) {
                AsyncLoadingHeap::IsUnderPressure();
            }
        }
        for (const Block& block : mine) {
            corrupt += StampIntact(block.mData, block.mSize) ? 0 : 1;
            AsyncLoadingHeap::Free(block.mData);
        }
        for (const Block& block : owned) {
            corrupt += StampIntact(block.mData, block.mSize) ? 0 : 1;
        }
        // The owner's destructor releases its blocks.
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(worker, 1000 + i);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Block& block : handOff) {
        EXPECT_TRUE(StampIntact(block.mData, block.mSize));
        AsyncLoadingHeap::Free(block.mData);
    }
    EXPECT_EQ(corrupt.load(), 0);
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    EXPECT_FALSE(AsyncLoadingHeap::IsUnderPressure());
}

TEST_F(AsyncLoadingHeapTest, RandomizedOperationsMatchAModel) {
    struct Block {
        void* mData;
        uint64_t mSize;
        int mList; // -1 for none
    };
    constexpr int kLists = 3;
    AsyncBlockList lists[kLists];
    std::vector<Block> blocks;
    std::mt19937_64 random(2024);
    const int64_t heapBytes = EngineHeap::GetBytesInUse();

    auto modelList = [&](int list) {
        // Newest first: the model's blocks of that list in reverse order of allocation.
        std::vector<void*> order;
        for (const Block& block : blocks) {
            if (block.mList == list) {
                order.insert(order.begin(), block.mData);
            }
        }
        return order;
    };

    for (int step = 0; step < 4000; ++step) {
        const uint64_t action = random() % 10;
        if (action < 6) {
            const uint64_t size = random() % 128 == 0 ? random() % (3 * kMiB) : random() % 2000;
            const uint64_t alignment = uint64_t{1} << (random() % 10);
            const int list = static_cast<int>(random() % (kLists + 1)) - 1;
            void* data = AsyncLoadingHeap::Alloc(list >= 0 ? &lists[list] : nullptr, size, alignment);
            ASSERT_NE(data, nullptr);
            ASSERT_EQ(Address(data) % alignment, 0u);
            Stamp(data, size);
            blocks.push_back({data, size, list});
        } else if (action < 9 && !blocks.empty()) {
            const size_t index = random() % blocks.size();
            ASSERT_TRUE(StampIntact(blocks[index].mData, blocks[index].mSize));
            AsyncLoadingHeap::Free(blocks[index].mData);
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            const int list = static_cast<int>(random() % kLists);
            for (const Block& block : blocks) {
                if (block.mList == list) {
                    ASSERT_TRUE(StampIntact(block.mData, block.mSize));
                }
            }
            lists[list].ReleaseAll();
            std::erase_if(blocks, [list](const Block& block) { return block.mList == list; });
        }
        if (step % 100 == 0) {
            for (int list = 0; list < kLists; ++list) {
                ASSERT_EQ(ListBlocks(lists[list]), modelList(list)) << step;
            }
        }
    }
    for (const Block& block : blocks) {
        ASSERT_TRUE(StampIntact(block.mData, block.mSize));
        if (block.mList < 0) {
            AsyncLoadingHeap::Free(block.mData);
        }
    }
    for (AsyncBlockList& list : lists) {
        list.ReleaseAll();
    }
    blocks.clear();
    blocks.shrink_to_fit();
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBytes);
}

} // namespace async_loading_heap_test

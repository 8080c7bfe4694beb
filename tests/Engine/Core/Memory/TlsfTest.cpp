#include "Core/Memory/Tlsf.h"

#include "Core/Memory/AsanPoison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// 8-byte aligned memory for a pool, with room for a deliberately misaligned start.
class PoolMemory {
public:
    explicit PoolMemory(uint64_t bytes) : mWords(new uint64_t[bytes / 8 + 2]), mBytes(bytes) {}
    char* Data() { return reinterpret_cast<char*>(mWords.get()); }
    uint64_t Bytes() const { return mBytes; }

private:
    std::unique_ptr<uint64_t[]> mWords;
    uint64_t mBytes;
};

// A pool made over fresh memory and destroyed with it.
class Pool {
public:
    explicit Pool(uint64_t poolBytes) : mMemory(Tlsf::kControlSize + poolBytes) {
        mControl = Tlsf::CreateWithPool(mMemory.Data(), mMemory.Bytes());
    }
    ~Pool() { Tlsf::Destroy(mControl); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    Tlsf::Control* Get() const { return mControl; }
    char* PoolStart() { return mMemory.Data() + Tlsf::kControlSize; }

private:
    PoolMemory mMemory;
    Tlsf::Control* mControl = nullptr;
};

struct BlockInfo {
    void* mPayload;
    uint64_t mSize;
    bool mUsed;
    bool operator==(const BlockInfo&) const = default;
};

std::vector<BlockInfo> Blocks(Tlsf::Control* control) {
    std::vector<BlockInfo> blocks;
    Tlsf::WalkPool(
        control,
        [](void* payload, uint64_t size, bool used, void* user) {
            static_cast<std::vector<BlockInfo>*>(user)->push_back({payload, size, used});
        },
        &blocks);
    return blocks;
}

// A pool of 1000 payload bytes: the control, one 8-byte size word, the payload, the
// sentinel's size word.
constexpr uint64_t kSmallPool = 1000 + Tlsf::kPoolOverhead;

TEST(TlsfTest, CreateOnMisalignedMemoryPrintsBothTextsAndFails) {
    PoolMemory memory(64 * 1024);
    testing::internal::CaptureStdout();
    Tlsf::Control* control = Tlsf::CreateWithPool(memory.Data() + 4, memory.Bytes() - 4);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(control, nullptr);
    EXPECT_EQ(out, "tlsf_create: Memory must be aligned to 8 bytes.\n"
                   "tlsf_add_pool: Memory must be aligned by 8 bytes.\n");
}

TEST(TlsfTest, PoolSizeOutsideRangeKeepsControlWithoutPool) {
    const std::string sizeText = "tlsf_add_pool: Memory size must be between 0x28 and 0x100000000 bytes.\n";
    struct Case {
        uint64_t poolMemory; // bytes after the control structure
        bool accepted;
    };
    // 0x28 bytes hold a 24-byte block and two size words; a pool's block stays below 2^32.
    // The too-large cases never touch the memory past the control structure.
    const Case cases[] = {{0, false},
                          {0x27, false},
                          {0x28, true},
                          {0x2F, true},
                          {(uint64_t{1} << 32) + 0x10, false},
                          {UINT64_MAX - Tlsf::kControlSize, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.poolMemory);
        PoolMemory memory(Tlsf::kControlSize + std::min<uint64_t>(c.poolMemory, 0x40));
        testing::internal::CaptureStdout();
        Tlsf::Control* control = Tlsf::CreateWithPool(memory.Data(), Tlsf::kControlSize + c.poolMemory);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(Tlsf::CheckHeap(control));
        if (c.accepted) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(Blocks(control),
                      (std::vector<BlockInfo>{{memory.Data() + Tlsf::kControlSize + 8, 24, false}}));
            void* block = Tlsf::Malloc(control, 1);
            EXPECT_NE(block, nullptr);
            Tlsf::Free(control, block);
        } else {
            EXPECT_EQ(out, sizeText);
            EXPECT_TRUE(Blocks(control).empty());
            EXPECT_EQ(Tlsf::Malloc(control, 1), nullptr);
            EXPECT_EQ(Tlsf::Memalign(control, 64, 1), nullptr);
        }
        Tlsf::Destroy(control);
    }
}

TEST(TlsfTest, MemoryTooSmallForControlIsRefused) {
    // Writing the control structure would run past the memory: no control at all.
    PoolMemory memory(Tlsf::kControlSize);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tlsf::CreateWithPool(memory.Data(), Tlsf::kControlSize - 8), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tlsf_add_pool: Memory size must be between 0x28 and 0x100000000 bytes.\n");
}

TEST(TlsfTest, RequestSizesRoundUpToEightAndAtLeast24) {
    Pool pool(64 * 1024);
    struct Case {
        uint64_t request;
        uint64_t usable; // 0: refused
    };
    const Case cases[] = {{0, 0},
                          {1, 24},
                          {8, 24},
                          {24, 24},
                          {25, 32},
                          {31, 32},
                          {255, 256},
                          {256, 256},
                          {1001, 1008},
                          {40000, 40000},
                          {1 << 20, 0 /* larger than the pool */},
                          {uint64_t{1} << 32, 0},
                          {(uint64_t{1} << 32) - 1, 0},
                          {UINT64_MAX, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        void* block = Tlsf::Malloc(pool.Get(), c.request);
        if (c.usable == 0) {
            EXPECT_EQ(block, nullptr);
            continue;
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        EXPECT_EQ(Tlsf::BlockSize(block), c.usable);
        std::memset(block, 0xA5, c.request);
        Tlsf::Free(pool.Get(), block);
        EXPECT_TRUE(Tlsf::CheckHeap(pool.Get()));
    }
    EXPECT_EQ(Tlsf::BlockSize(nullptr), 0u);
}

TEST(TlsfTest, BlockIsSplitOnlyWhenTheRestHoldsABlock) {
    // A 200-byte pool (below 256, so lists are exact): a request 24 bytes short of the
    // block takes all of it; 32 bytes short leaves an 8-byte word and a 24-byte block.
    {
        Pool pool(200 + Tlsf::kPoolOverhead);
        void* block = Tlsf::Malloc(pool.Get(), 176);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Tlsf::BlockSize(block), 200u);
        EXPECT_EQ(Tlsf::Malloc(pool.Get(), 1), nullptr);
        Tlsf::Free(pool.Get(), block);
    }
    {
        Pool pool(200 + Tlsf::kPoolOverhead);
        void* block = Tlsf::Malloc(pool.Get(), 168);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Tlsf::BlockSize(block), 168u);
        void* rest = Tlsf::Malloc(pool.Get(), 24);
        EXPECT_EQ(rest, static_cast<char*>(block) + 168 + 8);
        EXPECT_EQ(Tlsf::BlockSize(rest), 24u);
        EXPECT_TRUE(Tlsf::CheckHeap(pool.Get()));
        Tlsf::Free(pool.Get(), block);
        Tlsf::Free(pool.Get(), rest);
    }
}

TEST(TlsfTest, FreeMergesWithBothNeighbours) {
    Pool pool(kSmallPool);
    const std::vector<BlockInfo> fresh = Blocks(pool.Get());
    ASSERT_EQ(fresh, (std::vector<BlockInfo>{{pool.PoolStart() + 8, 1000, false}}));

    void* a = Tlsf::Malloc(pool.Get(), 100);
    void* b = Tlsf::Malloc(pool.Get(), 100);
    void* c = Tlsf::Malloc(pool.Get(), 100);
    void* d = Tlsf::Malloc(pool.Get(), 100);
    ASSERT_TRUE(a && b && c && d);
    Tlsf::Free(pool.Get(), a);
    Tlsf::Free(pool.Get(), c);
    EXPECT_TRUE(Tlsf::CheckHeap(pool.Get()));
    EXPECT_EQ(Blocks(pool.Get()).size(), 5u); // a free, b, c free, d, tail free
    Tlsf::Free(pool.Get(), b);                // joins a and c
    const std::vector<BlockInfo> afterB = Blocks(pool.Get());
    ASSERT_EQ(afterB.size(), 3u);
    EXPECT_EQ(afterB[0], (BlockInfo{a, 104 * 3 + 16, false}));
    EXPECT_TRUE(Tlsf::CheckHeap(pool.Get()));
    Tlsf::Free(pool.Get(), d); // joins both sides: the pool is whole again
    EXPECT_EQ(Blocks(pool.Get()), fresh);
    EXPECT_TRUE(Tlsf::CheckHeap(pool.Get()));
    Tlsf::Free(pool.Get(), nullptr);
}

TEST(TlsfTest, ExhaustionReturnsNullAndReleaseMakesRoom) {
    Pool pool(kSmallPool);
    std::vector<void*> blocks;
    while (void* block = Tlsf::Malloc(pool.Get(), 40)) {
        blocks.push_back(block);
    }
    // Twenty blocks of 40 bytes and a size word each, then the 40-byte tail whole.
    EXPECT_EQ(blocks.size(), 21u);
    EXPECT_TRUE(Tlsf::CheckHeap(pool.Get()));
    Tlsf::Free(pool.Get(), blocks[3]);
    EXPECT_EQ(Tlsf::Malloc(pool.Get(), 40), blocks[3]);
    for (void* block : blocks) {
        Tlsf::Free(pool.Get(), block);
    }
    EXPECT_EQ(Blocks(pool.Get()).size(), 1u);
}

TEST(TlsfTest, MemalignGivesAlignedBlocks) {
    Pool pool(1024 * 1024);
    std::vector<void*> blocks;
    for (uint64_t alignment : {0, 1, 8, 16, 32, 64, 128, 256, 4096, 65536}) {
        for (uint64_t size : {1, 24, 100, 1000, 5000}) {
            SCOPED_TRACE(testing::Message() << "alignment " << alignment << " size " << size);
            void* block = Tlsf::Memalign(pool.Get(), alignment, size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % std::max<uint64_t>(alignment, 8), 0u);
            EXPECT_GE(Tlsf::BlockSize(block), size);
            std::memset(block, 0x5A, size);
            blocks.push_back(block);
            ASSERT_TRUE(Tlsf::CheckHeap(pool.Get()));
        }
    }
    for (void* block : blocks) {
        Tlsf::Free(pool.Get(), block);
    }
    EXPECT_EQ(Blocks(pool.Get()).size(), 1u);
    EXPECT_TRUE(Tlsf::CheckHeap(pool.Get()));
}

TEST(TlsfTest, MemalignRefusesBadRequests) {
    Pool pool(64 * 1024);
    EXPECT_EQ(Tlsf::Memalign(pool.Get(), 24, 10), nullptr); // not a power of two
    EXPECT_EQ(Tlsf::Memalign(pool.Get(), 48, 10), nullptr); // not a power of two
    EXPECT_EQ(Tlsf::Memalign(pool.Get(), 64, 0), nullptr);  // size 0
    EXPECT_EQ(Tlsf::Memalign(pool.Get(), uint64_t{1} << 32, 8), nullptr);
    EXPECT_EQ(Tlsf::Memalign(pool.Get(), uint64_t{1} << 63, 8), nullptr);
    EXPECT_EQ(Tlsf::Memalign(pool.Get(), 64, (uint64_t{1} << 32) - 8), nullptr);
    EXPECT_EQ(Tlsf::Memalign(pool.Get(), 64, UINT64_MAX), nullptr);
    EXPECT_EQ(Blocks(pool.Get()).size(), 1u);
    EXPECT_TRUE(Tlsf::CheckHeap(pool.Get()));
}

void Fill(void* block, uint64_t size, uint8_t seed) {
    auto* bytes = static_cast<uint8_t*>(block);
    for (uint64_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
}

bool Holds(const void* block, uint64_t size, uint8_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (uint64_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<uint8_t>(seed + i * 7)) {
            return false;
        }
    }
    return true;
}

TEST(TlsfTest, ReallocGrowsInPlaceMovesAndShrinks) {
    Pool pool(kSmallPool);
    Tlsf::Control* control = pool.Get();

    // Null block: an allocation.
    void* a = Tlsf::Realloc(control, nullptr, 64);
    ASSERT_NE(a, nullptr);
    Fill(a, 64, 1);
    void* b = Tlsf::Malloc(control, 64);
    void* c = Tlsf::Malloc(control, 64);
    Fill(c, 64, 3);

    // b is freed: a grows into it in place, taking all 64 + 8 + 64 bytes because the
    // 16 left over could not hold a block.
    Tlsf::Free(control, b);
    EXPECT_EQ(Tlsf::Realloc(control, a, 120), a);
    EXPECT_EQ(Tlsf::BlockSize(a), 136u);
    EXPECT_TRUE(Holds(a, 64, 1));
    EXPECT_TRUE(Tlsf::CheckHeap(control));

    // The same size, or a shrink too small to split a block off, changes nothing.
    EXPECT_EQ(Tlsf::Realloc(control, a, 136), a);
    EXPECT_EQ(Tlsf::Realloc(control, a, 112), a);
    EXPECT_EQ(Tlsf::BlockSize(a), 136u);

    // c's neighbour is the pool's free tail: c grows in place to a block that leaves the
    // tail too small to split, and takes it whole.
    const std::vector<BlockInfo> before = Blocks(control);
    ASSERT_EQ(before.back().mUsed, false);
    const uint64_t tail = before.back().mSize;
    void* grown = Tlsf::Realloc(control, c, 64 + tail + 8 - 16);
    EXPECT_EQ(grown, c);
    EXPECT_EQ(Tlsf::BlockSize(c), 64 + tail + 8);
    EXPECT_TRUE(Holds(c, 64, 3));
    EXPECT_TRUE(Tlsf::CheckHeap(control));

    // a cannot grow (c follows it, used, and the pool is full): the move fails and a
    // stays valid; after shrinking c the move succeeds and copies a's contents.
    EXPECT_EQ(Tlsf::Realloc(control, a, 400), nullptr);
    EXPECT_TRUE(Holds(a, 64, 1));
    EXPECT_EQ(Tlsf::Realloc(control, c, 64), c);
    EXPECT_EQ(Tlsf::BlockSize(c), 64u);
    EXPECT_TRUE(Tlsf::CheckHeap(control));
    void* moved = Tlsf::Realloc(control, a, 400);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_TRUE(Holds(moved, 64, 1));
    EXPECT_TRUE(Tlsf::CheckHeap(control));

    // A refused size leaves the block as it was.
    EXPECT_EQ(Tlsf::Realloc(control, moved, uint64_t{1} << 32), nullptr);
    EXPECT_EQ(Tlsf::Realloc(control, moved, UINT64_MAX), nullptr);
    EXPECT_EQ(Tlsf::BlockSize(moved), 400u);
    EXPECT_TRUE(Holds(moved, 64, 1));

    // Size 0 frees.
    EXPECT_EQ(Tlsf::Realloc(control, moved, 0), nullptr);
    EXPECT_EQ(Tlsf::Realloc(control, c, 0), nullptr);
    EXPECT_EQ(Blocks(control), (std::vector<BlockInfo>{{pool.PoolStart() + 8, 1000, false}}));
    EXPECT_TRUE(Tlsf::CheckHeap(control));
}

TEST(TlsfTest, WalkerPrintsEveryBlock) {
    Pool pool(kSmallPool);
    void* block = Tlsf::Malloc(pool.Get(), 40);
    ASSERT_NE(block, nullptr);
    char* rest = static_cast<char*>(block) + 48;
    char expected[256];
    std::snprintf(expected, sizeof expected, "\t%p used size: 28 (%p)\n\t%p free size: %x (%p)\n", block,
                  static_cast<void*>(static_cast<char*>(block) - 16), static_cast<void*>(rest), 1000u - 48,
                  static_cast<void*>(rest - 16));
    testing::internal::CaptureStdout();
    Tlsf::WalkPool(pool.Get(), nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    Tlsf::Free(pool.Get(), block);
}

TEST(TlsfTest, CheckHeapFindsCorruption) {
    Pool pool(kSmallPool);
    void* a = Tlsf::Malloc(pool.Get(), 64);
    void* b = Tlsf::Malloc(pool.Get(), 64);
    Tlsf::Free(pool.Get(), a);
    ASSERT_TRUE(Tlsf::CheckHeap(pool.Get()));
    uint64_t* sizeWord = static_cast<uint64_t*>(b) - 1;
    const uint64_t saved = *sizeWord;
    *sizeWord = saved + 8; // a size that no longer reaches the next block
    EXPECT_FALSE(Tlsf::CheckHeap(pool.Get()));
    *sizeWord = saved & ~uint64_t{2}; // b forgets that a before it is free
    EXPECT_FALSE(Tlsf::CheckHeap(pool.Get()));
    *sizeWord = saved;
    EXPECT_TRUE(Tlsf::CheckHeap(pool.Get()));
    EXPECT_FALSE(Tlsf::CheckHeap(nullptr));
    Tlsf::Free(pool.Get(), b);
}

#if defined(ENGINE_VALIDATE)
TEST(TlsfDeathTest, ValidationCatchesDoubleFree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Pool pool(kSmallPool);
    void* block = Tlsf::Malloc(pool.Get(), 64);
    Tlsf::Free(pool.Get(), block);
    EXPECT_DEATH(Tlsf::Free(pool.Get(), block), "not a block in use");
}
#endif

#if defined(ENGINE_ASAN)
TEST(TlsfDeathTest, FreedPayloadIsPoisoned) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Pool pool(kSmallPool);
    auto* block = static_cast<uint64_t*>(Tlsf::Malloc(pool.Get(), 200));
    ASSERT_NE(block, nullptr);
    block[10] = 1; // in use: accessible
    EXPECT_FALSE(__asan_address_is_poisoned(block + 24));
    Tlsf::Free(pool.Get(), block);
    // The list links (first 16 bytes) stay accessible to the allocator; the rest is not.
    EXPECT_TRUE(__asan_address_is_poisoned(block + 2));
    EXPECT_TRUE(__asan_address_is_poisoned(block + 20));
    EXPECT_DEATH(static_cast<volatile uint64_t*>(block)[10] = 2, "use-after-poison");
    // Handed out again, the whole payload is accessible.
    auto* again = static_cast<uint64_t*>(Tlsf::Malloc(pool.Get(), 200));
    ASSERT_EQ(again, block);
    EXPECT_EQ(__asan_region_is_poisoned(again, 200), nullptr);
    Tlsf::Free(pool.Get(), again);
}
#endif

// Random allocations, releases and resizes against a model of the live blocks: every
// payload carries a pattern that must survive until it is released, so overlapping
// blocks or a copy that loses bytes show up; the pool's invariants are checked as it goes.
TEST(TlsfTest, RandomOperationsKeepBlocksIntact) {
    constexpr uint64_t kPoolBytes = 1 << 20;
    Pool pool(kPoolBytes);
    Tlsf::Control* control = pool.Get();
    const std::vector<BlockInfo> fresh = Blocks(control);

    struct Live {
        uint64_t size;
        uint8_t seed;
    };
    std::unordered_map<void*, Live> live;
    std::vector<void*> order;
    std::mt19937_64 random(20240611);
    auto pickSize = [&random]() -> uint64_t {
        const uint64_t kind = random() % 16;
        if (kind < 10) {
            return 1 + random() % 256;
        }
        if (kind < 15) {
            return 1 + random() % 4096;
        }
        return 1 + random() % 65536;
    };
    auto remember = [&](void* block, uint64_t size) {
        const auto seed = static_cast<uint8_t>(random());
        Fill(block, size, seed);
        live[block] = {size, seed};
        order.push_back(block);
    };
    auto forget = [&](size_t index) {
        void* block = order[index];
        order[index] = order.back();
        order.pop_back();
        live.erase(block);
    };

    uint64_t failures = 0;
    for (int step = 0; step < 40000; ++step) {
        const uint64_t op = random() % 10;
        if (op < 4 || order.empty()) {
            const uint64_t size = pickSize();
            void* block = Tlsf::Malloc(control, size);
            if (block == nullptr) {
                ++failures;
                continue;
            }
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
            ASSERT_GE(Tlsf::BlockSize(block), size);
            ASSERT_EQ(live.count(block), 0u);
            remember(block, size);
        } else if (op < 5) {
            const uint64_t alignment = uint64_t{16} << (random() % 9);
            const uint64_t size = pickSize();
            void* block = Tlsf::Memalign(control, alignment, size);
            if (block == nullptr) {
                ++failures;
                continue;
            }
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
            ASSERT_GE(Tlsf::BlockSize(block), size);
            remember(block, size);
        } else if (op < 7) {
            const size_t index = random() % order.size();
            void* block = order[index];
            const Live old = live[block];
            ASSERT_TRUE(Holds(block, old.size, old.seed));
            const uint64_t size = random() % 64 == 0 ? 0 : pickSize();
            void* result = Tlsf::Realloc(control, block, size);
            if (size == 0) {
                ASSERT_EQ(result, nullptr);
                forget(index);
            } else if (result == nullptr) {
                ++failures;
                ASSERT_TRUE(Holds(block, old.size, old.seed)); // untouched
            } else {
                ASSERT_GE(Tlsf::BlockSize(result), size);
                ASSERT_TRUE(Holds(result, std::min(old.size, size), old.seed));
                forget(index);
                remember(result, size);
            }
        } else {
            const size_t index = random() % order.size();
            void* block = order[index];
            ASSERT_TRUE(Holds(block, live[block].size, live[block].seed));
            Tlsf::Free(control, block);
            forget(index);
        }
        if (step % 128 == 0) {
            ASSERT_TRUE(Tlsf::CheckHeap(control)) << "step " << step;
            uint64_t used = 0;
            for (const BlockInfo& info : Blocks(control)) {
                used += info.mUsed ? 1 : 0;
            }
            ASSERT_EQ(used, live.size());
        }
    }
    EXPECT_GT(failures, 0u) << "the test should also reach a full pool";
    for (void* block : order) {
        ASSERT_TRUE(Holds(block, live[block].size, live[block].seed));
        Tlsf::Free(control, block);
    }
    EXPECT_TRUE(Tlsf::CheckHeap(control));
    EXPECT_EQ(Blocks(control), fresh);
}

} // namespace

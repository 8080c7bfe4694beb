// The script heap and the Lua allocation function: small requests in the pool, large ones on the
// engine heap and counted, moves between the two, the pool-full and engine-heap-full fallbacks
// (a shrink never fails), and one block for every state ever built.
#include "GameEngine/Script/ScriptHeap.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Script/ScriptManager.h"

#include "lauxlib.h"
#include "lua.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace script_heap_test {

void* FailingAllocator(uint64_t, uint64_t) {
    return nullptr;
}

class ScriptHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No state may hold script blocks while a test counts them.
        ScriptManager::Shutdown();
        ASSERT_TRUE(ScriptHeap::Initialize());
        mUsedAtStart = ScriptHeap::GetUsedBytes();
        mLargeAtStart = GetScriptLargeBlockBytes();
    }
    void TearDown() override {
        ScriptHeap::SetLargeBlockAllocator(nullptr);
        for (void* block : mFill) {
            ScriptHeap::Free(block);
        }
        EXPECT_EQ(ScriptHeap::GetUsedBytes(), mUsedAtStart);
        EXPECT_EQ(GetScriptLargeBlockBytes(), mLargeAtStart);
    }

    // Takes pool blocks until the pool refuses even its smallest block.
    void FillPool() {
        for (uint64_t size : {uint64_t{4000}, uint64_t{256}, uint64_t{24}}) {
            while (void* block = ScriptHeap::Reallocate(nullptr, size)) {
                mFill.push_back(block);
            }
        }
    }

    uint64_t mUsedAtStart = 0;
    int64_t mLargeAtStart = 0;
    std::vector<void*> mFill;
};

TEST_F(ScriptHeapTest, RequestsBelow4096GoToThePoolAndLargerOnesToTheCountedEngineHeap) {
    struct Case {
        size_t size;
        bool inPool;
    };
    for (const Case& c : {Case{1, true}, Case{4095, true}, Case{4096, false}, Case{100000, false}}) {
        SCOPED_TRACE(c.size);
        void* block = ScriptLuaAlloc(nullptr, nullptr, LUA_TSTRING, c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(ScriptHeap::Contains(block), c.inPool);
        EXPECT_EQ(GetScriptLargeBlockBytes() - mLargeAtStart, c.inPool ? 0 : static_cast<int64_t>(c.size));
        std::memset(block, 0xAB, c.size);
        EXPECT_EQ(ScriptLuaAlloc(nullptr, block, c.size, 0), nullptr);
        EXPECT_EQ(GetScriptLargeBlockBytes(), mLargeAtStart);
    }
}

TEST_F(ScriptHeapTest, BlocksMoveBetweenPoolAndEngineHeapWithTheirContents) {
    auto* small = static_cast<uint8_t*>(ScriptLuaAlloc(nullptr, nullptr, 0, 100));
    ASSERT_NE(small, nullptr);
    for (int i = 0; i < 100; ++i) {
        small[i] = static_cast<uint8_t>(i);
    }
    const uint64_t usedWithSmall = ScriptHeap::GetUsedBytes();

    // Growing 100 -> 5000 moves the block to the engine heap and frees the pool block.
    auto* large = static_cast<uint8_t*>(ScriptLuaAlloc(nullptr, small, 100, 5000));
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(ScriptHeap::Contains(large));
    EXPECT_EQ(GetScriptLargeBlockBytes() - mLargeAtStart, 5000);
    EXPECT_LT(ScriptHeap::GetUsedBytes(), usedWithSmall);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(large[i], static_cast<uint8_t>(i));
    }

    // Shrinking 5000 -> 100 brings it back into the pool and uncounts it.
    auto* back = static_cast<uint8_t*>(ScriptLuaAlloc(nullptr, large, 5000, 100));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(ScriptHeap::Contains(back));
    EXPECT_EQ(GetScriptLargeBlockBytes(), mLargeAtStart);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(back[i], static_cast<uint8_t>(i));
    }

    // The same size gives the same block back.
    EXPECT_EQ(ScriptLuaAlloc(nullptr, back, 100, 100), back);
    ScriptLuaAlloc(nullptr, back, 100, 0);
}

TEST_F(ScriptHeapTest, WithThePoolFullSmallRequestsComeFromTheEngineHeap) {
    FillPool();
    ASSERT_GT(ScriptHeap::GetFillRatio(), 0.99f);
    void* block = ScriptLuaAlloc(nullptr, nullptr, 0, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(ScriptHeap::Contains(block));
    EXPECT_EQ(GetScriptLargeBlockBytes() - mLargeAtStart, 64);
    ScriptLuaFree(block);
}

TEST_F(ScriptHeapTest, AShrinkWithNoSmallerBlockToBeHadKeepsTheOldBlock) {
    void* large = ScriptLuaAlloc(nullptr, nullptr, 0, 10000);
    ASSERT_NE(large, nullptr);
    std::memset(large, 0x5A, 10000);
    FillPool();
    ScriptHeap::SetLargeBlockAllocator(&FailingAllocator);

    // Neither the pool nor the engine heap can give a smaller block: the old one is kept.
    for (size_t size : {size_t{100}, size_t{5000}}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(ScriptLuaAlloc(nullptr, large, 10000, size), large);
    }
    // A growth fails as Lua expects, and the block stays valid and counted.
    EXPECT_EQ(ScriptLuaAlloc(nullptr, large, 10000, 20000), nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(large)[9999], 0x5A);
    EXPECT_EQ(GetScriptLargeBlockBytes() - mLargeAtStart, 10000);

    // A pool block that cannot grow within the pool fails too, and stays allocated.
    ScriptHeap::SetLargeBlockAllocator(nullptr);
    void* small = mFill.back();
    mFill.pop_back();
    ScriptHeap::SetLargeBlockAllocator(&FailingAllocator);
    EXPECT_EQ(ScriptLuaAlloc(nullptr, small, 24, 5000), nullptr);
    EXPECT_TRUE(ScriptHeap::Contains(small));
    ScriptHeap::SetLargeBlockAllocator(nullptr);
    ScriptLuaFree(small);
    ScriptLuaFree(large);
}

TEST_F(ScriptHeapTest, EveryStateUsesTheOneBlockAndGivesEverythingBack) {
    const void* block = ScriptHeap::GetBlock();
    const int64_t heapBefore = EngineHeap::GetBytesInUse();
    for (int round = 0; round < 2; ++round) {
        ScriptManager::Initialize(false, false);
        ASSERT_TRUE(ScriptManager::IsInitialized());
        EXPECT_EQ(ScriptHeap::GetBlock(), block);
        EXPECT_GT(ScriptHeap::GetUsedBytes(), mUsedAtStart);
        // A large string lives on the engine heap while the state holds it.
        ASSERT_EQ(luaL_dostring(ScriptManager::GetState(), "big = string.rep('x', 100000)"), LUA_OK);
        EXPECT_GE(GetScriptLargeBlockBytes() - mLargeAtStart, 100000);
        ScriptManager::Shutdown();
        EXPECT_EQ(ScriptHeap::GetUsedBytes(), mUsedAtStart);
        EXPECT_EQ(GetScriptLargeBlockBytes(), mLargeAtStart);
    }
    // No second 5 MiB block: the engine heap holds what it held.
    EXPECT_LT(EngineHeap::GetBytesInUse() - heapBefore, static_cast<int64_t>(ScriptHeap::kBlockSize));
}

} // namespace script_heap_test

// The allocator interface: the two process-wide instances, their set-up and tear-down, the
// main thread's scratch area made by the set-up, and deletion through the interface.
#include "Core/Memory/CVAllocator.h"

#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/Thread.h"
#include "Core/Thread/ThreadScratch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace cv_allocator_test {

uintptr_t Address(const void* block) {
    return reinterpret_cast<uintptr_t>(block);
}

TEST(CVAllocator, InstalledFromInitializeToShutdown) {
    ASSERT_EQ(GetDefaultAllocator(), nullptr);
    ASSERT_EQ(GetCachePageAllocator(), nullptr);

    CVAllocatorsInitialize();
    CVAllocator* defaultAllocator = GetDefaultAllocator();
    CVAllocator* cachePageAllocator = GetCachePageAllocator();
    ASSERT_NE(defaultAllocator, nullptr);
    ASSERT_NE(cachePageAllocator, nullptr);
    EXPECT_NE(defaultAllocator, cachePageAllocator);
    // A second call changes nothing.
    CVAllocatorsInitialize();
    EXPECT_EQ(GetDefaultAllocator(), defaultAllocator);
    EXPECT_EQ(GetCachePageAllocator(), cachePageAllocator);

    CVAllocatorsShutdown();
    EXPECT_EQ(GetDefaultAllocator(), nullptr);
    EXPECT_EQ(GetCachePageAllocator(), nullptr);
    CVAllocatorsShutdown();

    // A restart installs them again.
    CVAllocatorsInitialize();
    EXPECT_NE(GetDefaultAllocator(), nullptr);
    EXPECT_NE(GetCachePageAllocator(), nullptr);
    CVAllocatorsShutdown();
}

TEST(CVAllocator, DefaultAllocatorUsesTheEngineHeap) {
    CVAllocator_Default allocator;
    const int64_t before = EngineHeap::GetBytesInUse();
    void* block = allocator.Alloc(1000, 256);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Address(block) % 256, 0u);
    EXPECT_EQ(EngineHeap::GetBlockSize(block), 1000u);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before + 1000);
    std::memset(block, 0x42, 1000);
    allocator.Free(block);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);

    // Requests the engine heap refuses come back null.
    EXPECT_EQ(allocator.Alloc(16, 3), nullptr);
    EXPECT_EQ(allocator.Alloc(uint64_t{1} << 60, 16), nullptr);
    allocator.Free(nullptr);
}

TEST(CVAllocator, CachePageAllocatorUsesTheLoadingHeap) {
    CVAllocator_AsyncHeap allocator;
    ASSERT_FALSE(AsyncLoadingHeap::Exists());
    EXPECT_EQ(allocator.Alloc(64, 16), nullptr);
    allocator.Free(nullptr);

    ASSERT_TRUE(AsyncLoadingHeap::Create());
    void* block = allocator.Alloc(5000, 128);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Address(block) % 128, 0u);
    EXPECT_EQ(AsyncBlockHeader::FromBlock(block)->mOwner, nullptr);
    EXPECT_EQ(AsyncBlockHeader::FromBlock(block)->mRequestSize,
              5000u + 128 + AsyncLoadingHeap::kHeaderSize - 1);
    std::memset(block, 0x24, 5000);
    allocator.Free(block);
    // Everything came back: the whole pool is free again.
    void* whole = allocator.Alloc(7u << 20, 16);
    EXPECT_NE(whole, nullptr);
    EXPECT_EQ(AsyncLoadingHeap::GetOverflowBytes(), 0);
    allocator.Free(whole);
    AsyncLoadingHeap::Destroy();
}

TEST(CVAllocator, DeletingThroughTheInterfaceRunsTheDerivedDestructor) {
    struct Counting final : CVAllocator {
        explicit Counting(int* destroyed) : mDestroyed(destroyed) {}
        ~Counting() override { ++*mDestroyed; }
        void* Alloc(uint64_t, uint64_t) override { return nullptr; }
        void Free(void*) override {}
        int* mDestroyed;
    };
    int destroyed = 0;
    const int64_t before = EngineHeap::GetBytesInUse();
    CVAllocator* allocator = new Counting(&destroyed);
    ASSERT_NE(allocator, nullptr);
    delete allocator;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

// The set-up gives a thread with a context and no scratch area the 4 MiB area, and leaves
// an existing area alone.
struct ScratchCase {
    int32_t mScratchSize;
    uint32_t mFreeAfterInitialize;
};

class CVAllocatorScratch : public testing::TestWithParam<ScratchCase> {};

TEST_P(CVAllocatorScratch, InitializeGivesTheCallingThreadAnArea) {
    struct Result {
        uint32_t mFree = 0;
        bool mInstalled = false;
    } result;
    ThreadCreateParams params;
    params.mName = "AllocatorSetUp";
    params.mScratchSize = GetParam().mScratchSize;
    params.mpUserData = &result;
    params.mpEntry = [](void* user) {
        auto* out = static_cast<Result*>(user);
        CVAllocatorsInitialize();
        out->mFree = ThreadScratchGetFree();
        out->mInstalled = GetDefaultAllocator() != nullptr && GetCachePageAllocator() != nullptr;
        CVAllocatorsShutdown();
    };
    Thread* thread = Thread::Create(params);
    ASSERT_NE(thread, nullptr);
    thread->Join();
    delete thread;
    EXPECT_EQ(result.mFree, GetParam().mFreeAfterInitialize);
    EXPECT_TRUE(result.mInstalled);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CVAllocatorScratch,
                         testing::Values(ScratchCase{0, 0x400000}, ScratchCase{0x2000, 0x2000}));

TEST(CVAllocator, InitializeOnAThreadWithoutContextOnlyInstalls) {
    // The registry comes up on first use, making its first caller the main thread: bring it
    // up here so the thread below is a foreign thread without a context.
    Thread::InitializeRegistry();
    uint32_t freeBytes = 1;
    bool installed = false;
    std::thread thread([&] {
        CVAllocatorsInitialize();
        freeBytes = ThreadScratchGetFree();
        installed = GetDefaultAllocator() != nullptr;
        CVAllocatorsShutdown();
    });
    thread.join();
    EXPECT_EQ(freeBytes, 0u);
    EXPECT_TRUE(installed);
}

} // namespace cv_allocator_test

#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4RenderResource.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/Thread.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/RenderThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Records which resources ran their hooks and were deleted, in order, and on which thread.
struct Events {
    std::vector<std::string> mLog;
};
Events* gpEvents = nullptr;

struct TestGFXResource : K4GFXResource {
    std::string mName;
    explicit TestGFXResource(std::string name) : mName(std::move(name)) {}
    ~TestGFXResource() override { gpEvents->mLog.push_back("delete " + mName); }
    void OnRelease() override { gpEvents->mLog.push_back("release " + mName); }
};

struct TestRenderResource : K4RenderResource {
    std::string mName;
    explicit TestRenderResource(std::string name) : mName(std::move(name)) {}
    ~TestRenderResource() override { gpEvents->mLog.push_back("delete " + mName); }
    void OnRelease() override {
        gpEvents->mLog.push_back(std::string(IsMainThread() ? "main " : "worker ") + "release " + mName);
    }
    void OnPreDelete() override { gpEvents->mLog.push_back("pre-delete " + mName); }
};

struct ResourceDeletionTest : ::testing::Test {
    Events mEvents;
    void SetUp() override {
        Thread::InitializeRegistry();
        gpEvents = &mEvents;
    }
    void TearDown() override {
        K4RenderResource::ProcessDeferredDeletes(UINT32_MAX, UINT32_MAX);
        K4GFXResource::DestroyManager();
        gpEvents = nullptr;
    }
};

TEST_F(ResourceDeletionTest, UnusedGraphicsResourcesWaitForTheHorizonAndTheGpu) {
    K4GFXResource::CreateManager();
    auto* early = new TestGFXResource("early");
    auto* late = new TestGFXResource("late");
    auto* gpu = new TestGFXResource("gpu");
    EXPECT_EQ(3, K4GFXResource::GetListCount(0));
    early->SetLastUsedFrame(5);
    late->SetLastUsedFrame(9);
    // A smaller number never lowers it; the current value comes back.
    EXPECT_EQ(9u, late->SetLastUsedFrame(4));
    EXPECT_EQ(9u, late->GetLastUsedFrame());
    gpu->SetLastUsedFrame(5);
    gpu->SetLastUsedGpuFrame(30);
    for (K4GFXResource* r : {static_cast<K4GFXResource*>(early), static_cast<K4GFXResource*>(late),
                             static_cast<K4GFXResource*>(gpu)}) {
        r->AdjustRefCount(1);
        r->AdjustRefCount(-1);
    }
    EXPECT_EQ(3, K4GFXResource::GetListCount(1));
    K4GFXResource::ProcessUnused(6, 20);
    EXPECT_EQ((std::vector<std::string>{"release early", "release late", "release gpu", "delete early"}),
              mEvents.mLog);
    EXPECT_EQ(2, K4GFXResource::GetListCount(1));
    K4GFXResource::ProcessUnused(9, 30);
    EXPECT_EQ(0, K4GFXResource::GetListCount(1));
    EXPECT_EQ("delete gpu", mEvents.mLog.back());
}

TEST_F(ResourceDeletionTest, WithoutAManagerAResourceGoesAtOnceAfterItsHook) {
    auto* r = new TestGFXResource("alone");
    r->AdjustRefCount(1);
    r->AdjustRefCount(-1);
    EXPECT_EQ((std::vector<std::string>{"release alone", "delete alone"}), mEvents.mLog);
}

TEST_F(ResourceDeletionTest, ASweepDeletesAtMost1001) {
    K4GFXResource::CreateManager();
    for (int32_t i = 0; i < 1500; ++i) {
        auto* r = new TestGFXResource("r");
        r->AdjustRefCount(1);
        r->AdjustRefCount(-1);
    }
    mEvents.mLog.clear();
    K4GFXResource::ProcessUnused(1, 1);
    EXPECT_EQ(1001u, mEvents.mLog.size());
    EXPECT_EQ(499, K4GFXResource::GetListCount(1));
    K4GFXResource::ProcessUnused(1, 1);
    EXPECT_EQ(0, K4GFXResource::GetListCount(1));
}

// Retired data logs its deletion; it may hold a resource (one reference), let go of then.
struct TestRetiredData : K4GFXRetiredData {
    std::string mName;
    K4GFXResource* mpHeld;
    explicit TestRetiredData(std::string name, K4GFXResource* held = nullptr)
        : mName(std::move(name)), mpHeld(held) {
        if (mpHeld != nullptr) {
            mpHeld->AdjustRefCount(1);
        }
    }
    ~TestRetiredData() override {
        gpEvents->mLog.push_back("delete " + mName);
        if (mpHeld != nullptr) {
            mpHeld->AdjustRefCount(-1);
        }
    }
};

// CPU-side data retired while frames may read it waits until the horizon reaches its frame,
// whatever order it came in and whatever the GPU frame; a resource only it held goes in the same
// sweep; destroying the manager deletes what is left, and without a manager it goes at once.
TEST_F(ResourceDeletionTest, RetiredDataWaitsForItsFrameAndLetsGoOfWhatItHeld) {
    K4GFXResource::Retire(new TestRetiredData("alone"), 100);
    EXPECT_EQ((std::vector<std::string>{"delete alone"}), mEvents.mLog);
    EXPECT_EQ(0, K4GFXResource::GetRetiredCount());
    mEvents.mLog.clear();

    K4GFXResource::CreateManager();
    auto* held = new TestGFXResource("held");
    held->SetLastUsedFrame(7);
    K4GFXResource::Retire(new TestRetiredData("nine", held), 9);
    K4GFXResource::Retire(new TestRetiredData("seven"), 7);
    K4GFXResource::Retire(nullptr, 1);
    K4GFXResource::Retire(new TestRetiredData("twelve"), 12);
    EXPECT_EQ(3, K4GFXResource::GetRetiredCount());
    EXPECT_EQ(0, K4GFXResource::GetListCount(1));
    K4GFXResource::ProcessUnused(6, UINT32_MAX);
    EXPECT_TRUE(mEvents.mLog.empty());
    K4GFXResource::ProcessUnused(8, 0);
    EXPECT_EQ((std::vector<std::string>{"delete seven"}), mEvents.mLog);
    EXPECT_EQ(2, K4GFXResource::GetRetiredCount());
    mEvents.mLog.clear();
    K4GFXResource::ProcessUnused(9, 0);
    EXPECT_EQ((std::vector<std::string>{"delete nine", "release held", "delete held"}), mEvents.mLog);
    EXPECT_EQ(1, K4GFXResource::GetRetiredCount());
    mEvents.mLog.clear();
    // Retired data kept by a sweep stays ahead of what arrives later.
    K4GFXResource::Retire(new TestRetiredData("late"), 10);
    K4GFXResource::DestroyManager();
    EXPECT_EQ((std::vector<std::string>{"delete twelve", "delete late"}), mEvents.mLog);
    EXPECT_EQ(0, K4GFXResource::GetRetiredCount());
}

// Storage moved into retired data that reports, when deleted, where its elements were.
struct RetiredStorageProbe {
    RetiredStorageProbe() = default;
    RetiredStorageProbe(RetiredStorageProbe&& other) noexcept
        : mStorage(std::move(other.mStorage)),
          mpDataAtDeletion(std::exchange(other.mpDataAtDeletion, nullptr)) {}
    ~RetiredStorageProbe() {
        if (mpDataAtDeletion != nullptr) {
            *mpDataAtDeletion = mStorage.data();
        }
    }
    std::vector<int32_t> mStorage;
    const int32_t** mpDataAtDeletion = nullptr;
};

// The value form keeps what was moved into it: the storage a draw points into stays where it is
// until the sweep passes its frame, and the caller's value is left empty.
TEST_F(ResourceDeletionTest, ARetiredValueKeepsTheMovedStorageInPlace) {
    K4GFXResource::CreateManager();
    const int32_t* dataAtDeletion = nullptr;
    RetiredStorageProbe probe;
    probe.mStorage = {1, 2, 3};
    probe.mpDataAtDeletion = &dataAtDeletion;
    const int32_t* pointed = probe.mStorage.data();
    K4GFXResource::RetireValue(std::move(probe), 4);
    EXPECT_TRUE(probe.mStorage.empty());
    EXPECT_EQ(1, K4GFXResource::GetRetiredCount());
    K4GFXResource::ProcessUnused(3, 0);
    EXPECT_EQ(nullptr, dataAtDeletion) << "kept past a sweep of an earlier frame";
    EXPECT_EQ(2, pointed[1]);
    K4GFXResource::ProcessUnused(4, 0);
    EXPECT_EQ(0, K4GFXResource::GetRetiredCount());
    EXPECT_EQ(pointed, dataAtDeletion) << "the retired value held the storage moved in";
}

// Blocks come in power-of-two size classes from 64 bytes to 256 KiB; a larger request gets a
// block of its own size (rounded to 16), which no free list takes back; an absurd one none. The
// first take of a class makes the blocks the deepest pipeline keeps out of it, one frame's worth
// each, the others free.
TEST_F(ResourceDeletionTest, BlocksComeInSizeClasses) {
    K4GFXResource::CreateManager();
    struct Case {
        uint64_t mBytes;
        uint64_t mCapacity;
        bool mbRecycled;
    };
    const Case cases[] = {
        {0, 64, true},
        {1, 64, true},
        {64, 64, true},
        {65, 128, true},
        {1000, 1024, true},
        {256 * 1024, 256 * 1024, true},
        {256 * 1024 + 1, 256 * 1024 + 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mBytes);
        K4GFXRetiredBlock* block = K4GFXResource::TakeBlock(c.mBytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->GetCapacity(), c.mCapacity);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block->GetData()) % K4GFXRetiredBlock::kAlignment, 0u);
        std::memset(block->GetData(), 0xAB, c.mCapacity);
        const uint64_t classBytes = c.mbRecycled ? RenderThread::kRecycleDepth * c.mCapacity : 0;
        EXPECT_EQ(K4GFXResource::GetRecycledBytes(), classBytes - (c.mbRecycled ? c.mCapacity : 0));
        K4GFXResource::Retire(block, 0);
        K4GFXResource::ProcessUnused(0, 0);
        EXPECT_EQ(K4GFXResource::GetRecycledBytes(), classBytes);
        EXPECT_EQ(K4GFXResource::ReleaseRecycledBlocks(), classBytes);
    }
    EXPECT_EQ(K4GFXResource::TakeBlock(UINT64_MAX), nullptr);
    EXPECT_EQ(K4GFXResource::TakeBlock(uint64_t{1} << 60), nullptr);
}

// A retired block is handed out again only once the sweep has passed the newest frame that may
// read it: until then takes of its class get its spares, then new blocks. Swept, it goes back
// to its own class only, and taking the class's blocks again costs the heap nothing.
TEST_F(ResourceDeletionTest, ARecycledBlockIsNeverOneAQueuedFrameReads) {
    K4GFXResource::CreateManager();
    K4GFXRetiredBlock* read = K4GFXResource::TakeBlock(100);
    ASSERT_NE(read, nullptr);
    K4GFXResource::Retire(read, 9);
    K4GFXResource::ProcessUnused(8, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), 1);
    std::vector<K4GFXRetiredBlock*> others;
    for (int32_t i = 0; i < 2 * RenderThread::kRecycleDepth; ++i) {
        others.push_back(K4GFXResource::TakeBlock(100));
        ASSERT_NE(others.back(), nullptr);
        EXPECT_NE(others.back(), read) << "frame 9 has not run";
    }
    EXPECT_EQ(K4GFXResource::GetRecycledBytes(), 0u);
    for (K4GFXRetiredBlock* block : others) {
        K4GFXResource::Retire(block, 0);
    }

    K4GFXResource::ProcessUnused(9, UINT32_MAX);
    EXPECT_EQ(K4GFXResource::GetRetiredCount(), 0);
    const uint64_t classBytes = (others.size() + 1) * 128;
    EXPECT_EQ(K4GFXResource::GetRecycledBytes(), classBytes);
    K4GFXRetiredBlock* larger = K4GFXResource::TakeBlock(2000);
    EXPECT_NE(larger, read) << "another class";
    K4GFXResource::Retire(larger, 0);
    K4GFXResource::ProcessUnused(9, UINT32_MAX);
    const uint64_t largerBytes = RenderThread::kRecycleDepth * 2048;
    EXPECT_EQ(K4GFXResource::GetRecycledBytes(), classBytes + largerBytes);
    std::vector<K4GFXRetiredBlock*> again;
    again.reserve(others.size() + 1);
    const int64_t inUse = EngineHeap::GetBytesInUse();
    EngineHeap::BeginPeakMeasure();
    for (size_t i = 0; i <= others.size(); ++i) {
        again.push_back(K4GFXResource::TakeBlock(i % 2 == 0 ? 65 : 128));
    }
    EXPECT_EQ(EngineHeap::GetMeasuredAllocations(), 0);
    EngineHeap::EndPeakMeasure();
    EXPECT_EQ(EngineHeap::GetBytesInUse(), inUse);
    EXPECT_NE(std::find(again.begin(), again.end(), read), again.end());
    EXPECT_EQ(K4GFXResource::GetRecycledBytes(), largerBytes);
    for (K4GFXRetiredBlock* block : again) {
        ASSERT_NE(block, nullptr);
        K4GFXResource::Retire(block, 0);
    }
}

// The free lists hold at most kRecycledBytesLimit bytes: what a sweep recycles beyond that is
// freed, and a class that grows makes no more spares than fit. Destroying the manager frees what
// the lists hold; without a manager a block is freed when it is retired.
TEST_F(ResourceDeletionTest, TheFreeListsAreBounded) {
    const int64_t before = EngineHeap::GetBytesInUse();
    K4GFXRetiredBlock* alone = K4GFXResource::TakeBlock(100);
    ASSERT_NE(alone, nullptr);
    EXPECT_GT(EngineHeap::GetBytesInUse(), before);
    K4GFXResource::Retire(alone, 100);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);

    K4GFXResource::CreateManager();
    constexpr uint64_t kBlockBytes = 64 * 1024;
    const auto count = static_cast<int32_t>(K4GFXResource::kRecycledBytesLimit / kBlockBytes + 3);
    std::vector<K4GFXRetiredBlock*> blocks;
    for (int32_t i = 0; i < count; ++i) {
        blocks.push_back(K4GFXResource::TakeBlock(kBlockBytes));
        ASSERT_NE(blocks.back(), nullptr);
    }
    for (K4GFXRetiredBlock* block : blocks) {
        K4GFXResource::Retire(block, 5);
    }
    std::vector<K4GFXRetiredBlock*>().swap(blocks);
    K4GFXResource::ProcessUnused(5, 0);
    EXPECT_EQ(K4GFXResource::GetRecycledBytes(), K4GFXResource::kRecycledBytesLimit);
    // Frame 5 replaced all of them: the class wants that many for every frame in flight, but its
    // spares stop at the bound.
    EXPECT_EQ(K4GFXResource::ReleaseRecycledBlocks(), K4GFXResource::kRecycledBytesLimit);
    K4GFXRetiredBlock* grown = K4GFXResource::TakeBlock(kBlockBytes);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(K4GFXResource::GetRecycledBytes(), K4GFXResource::kRecycledBytesLimit);
    K4GFXResource::Retire(grown, 6);
    K4GFXResource::ProcessUnused(6, 0);
    EXPECT_EQ(K4GFXResource::GetRecycledBytes(), K4GFXResource::kRecycledBytesLimit);
    K4GFXResource::DestroyManager();
    EXPECT_EQ(K4GFXResource::GetRecycledBytes(), 0u);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

// Three copies rewritten every frame, as animated materials do: each frame takes a fresh block
// for each and retires the one the frame before recorded. While the render thread keeps up the
// sweep passes each frame right after it is built; then a load spike holds frames back, and the
// sweep lags as far as the pipeline allows. The classes warmed up at the shallow depth already
// hold what the deep one keeps out: the spike takes nothing from the heap, and no block handed
// out is one a frame not yet swept reads.
TEST_F(ResourceDeletionTest, ClassesWarmedUpAtAShallowDepthServeTheDeepestPipeline) {
    K4GFXResource::CreateManager();
    constexpr int32_t kCopies = 3;
    const uint64_t sizes[kCopies] = {100, 120, 1000}; // two share a class
    K4GFXRetiredBlock* current[kCopies] = {};
    std::vector<std::pair<K4GFXRetiredBlock*, uint32_t>> unswept;
    uint32_t swept = 0;
    auto buildFrame = [&](uint32_t frame) {
        for (int32_t i = 0; i < kCopies; ++i) {
            K4GFXRetiredBlock* fresh = K4GFXResource::TakeBlock(sizes[i]);
            ASSERT_NE(fresh, nullptr);
            for (const auto& [block, stamp] : unswept) {
                ASSERT_FALSE(block == fresh && stamp > swept) << "frame " << stamp << " has not run";
            }
            if (current[i] != nullptr) {
                K4GFXResource::Retire(current[i], frame - 1);
                unswept.emplace_back(current[i], frame - 1);
            }
            current[i] = fresh;
        }
    };
    auto sweep = [&](uint32_t horizon) {
        K4GFXResource::ProcessUnused(horizon, UINT32_MAX);
        swept = horizon;
        std::erase_if(unswept, [&](const auto& retired) { return retired.second <= horizon; });
    };
    unswept.reserve(64);
    uint32_t frame = 2;
    for (; frame < 40; ++frame) {
        ASSERT_NO_FATAL_FAILURE(buildFrame(frame));
        sweep(frame - 1);
    }
    // The deepest pipeline: the sweep stays kRecycleDepth - 1 frames behind the frame built, then
    // catches up and falls behind again.
    EngineHeap::BeginPeakMeasure();
    for (int32_t spike = 0; spike < 3; ++spike) {
        const uint32_t held = frame - 1;
        for (int32_t i = 0; i < RenderThread::kRecycleDepth; ++i, ++frame) {
            ASSERT_NO_FATAL_FAILURE(buildFrame(frame));
            sweep(std::max(held, frame - (RenderThread::kRecycleDepth - 1)));
        }
        for (int32_t i = 0; i < 4; ++i, ++frame) {
            ASSERT_NO_FATAL_FAILURE(buildFrame(frame));
            sweep(frame - 1);
        }
    }
    EXPECT_EQ(EngineHeap::GetMeasuredAllocations(), 0) << "blocks taken from the heap in the spikes";
    EngineHeap::EndPeakMeasure();
    // What the classes keep: kRecycleDepth frames of one copy (the 128-byte class two).
    const uint64_t kept = K4GFXResource::GetRecycledBytes() + 2 * 128 + 1024;
    EXPECT_EQ(kept, RenderThread::kRecycleDepth * (2 * 128 + 1024));
    for (K4GFXRetiredBlock* block : current) {
        K4GFXResource::Retire(block, 0);
    }
}

TEST_F(ResourceDeletionTest, RenderResourcesOnTheMainThreadAndOffIt) {
    // No render thread: a resource that never reaches the GPU, deleted on the main thread,
    // goes at once; so does any resource (no render thread to defer to).
    auto* noGpu = new TestRenderResource("cpu");
    noGpu->SetFlags(K4RenderResource::kFlagNoGpu);
    K4RenderResource::QueueDelete(noGpu);
    EXPECT_EQ((std::vector<std::string>{"main release cpu", "delete cpu"}), mEvents.mLog);
    EXPECT_EQ(0, K4RenderResource::GetListCount(2));
    mEvents.mLog.clear();

    // With a render thread (parked: the main thread keeps the device token, so it runs no
    // pass), a deletion off the main thread waits in list 3; the main thread runs the release
    // hook and defers the deletion to list 2.
    GFXDevice_Null device;
    GFXPlatformInitialize(&device);
    RenderThread::Start();
    auto* texture = new TestRenderResource("texture");
    K4RenderResource::SetLastUsedFrame(texture, 8);
    std::thread worker([texture] { K4RenderResource::QueueDelete(texture); });
    worker.join();
    EXPECT_TRUE(mEvents.mLog.empty());
    EXPECT_EQ(1, K4RenderResource::GetListCount(3));
    K4RenderResource::ProcessReleases();
    EXPECT_EQ((std::vector<std::string>{"main release texture"}), mEvents.mLog);
    EXPECT_EQ(1, K4RenderResource::GetListCount(2));
    // Deleted only once the horizon has passed its last use.
    K4RenderResource::ProcessDeferredDeletes(7, 0);
    EXPECT_EQ(1, K4RenderResource::GetListCount(2));
    K4RenderResource::ProcessDeferredDeletes(8, 0);
    EXPECT_EQ((std::vector<std::string>{"main release texture", "pre-delete texture", "delete texture"}),
              mEvents.mLog);
    EXPECT_EQ(0, K4RenderResource::GetListCount(2));
    // What is deferred at the stop goes with it.
    auto* font = new TestRenderResource("font");
    K4RenderResource::SetLastUsedFrame(font, static_cast<uint32_t>(RenderThread::GetCurrentFrameNumber()));
    K4RenderResource::QueueDelete(font);
    EXPECT_EQ(1, K4RenderResource::GetListCount(2));
    RenderThread::Stop();
    EXPECT_EQ("delete font", mEvents.mLog.back());
    GFXPlatformShutdown();
}

// Fails the execution the first time it is called, then is done.
int32_t FailFirstExecution(uint32_t, void* userData) {
    int32_t& calls = *static_cast<int32_t*>(userData);
    return ++calls == 1 ? 0 : 1;
}

TEST_F(ResourceDeletionTest, AUseRecordedOffTheDeviceThreadFollowsTheFrameThroughRetries) {
    LinearHeap heap(0x10000);
    GFXFrameContext* context = heap.NewObject<GFXFrameContext>(heap, 7u, 3u);
    auto* texture = new TestRenderResource("texture");
    // A worker may not ask the device: the GPU frame is recorded when the frame executes.
    std::thread worker([&] { K4RenderResource::MarkUsed(texture, context); });
    worker.join();
    EXPECT_EQ(7u, texture->GetLastUsedFrame());
    EXPECT_EQ(0u, texture->GetLastUsedGpuFrame());
    int32_t calls = 0;
    context->AddGpuFrameCallback(&FailFirstExecution, &calls);

    GFXDevice_Null device;
    int32_t shortfall[2] = {0, 0};
    GFXRenderStatistics statistics;
    // The first execution fails after the use was recorded; the frame is drawn at the retry,
    // under a later GPU frame, which is the one the deletion must wait for.
    EXPECT_EQ(-1, context->Execute(device, shortfall, statistics, false, 11, 0));
    EXPECT_EQ(11u, texture->GetLastUsedGpuFrame());
    EXPECT_EQ(0, context->Execute(device, shortfall, statistics, false, 15, 1));
    EXPECT_EQ(15u, texture->GetLastUsedGpuFrame());
    heap.Reset();
    delete texture;
}

} // namespace

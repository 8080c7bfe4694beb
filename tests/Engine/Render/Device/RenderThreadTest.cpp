#include "Render/Device/RenderThread.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Thread/Thread.h"
#include "Core/Thread/ThreadContext.h"
#include "Core/Thread/ThreadScratch.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4RenderResource.h"
#include "Render/Effects/Binding/RenderJobCounter.h"
#include "Render/RenderTypeRegistration.h"
#include "RenderDeviceTestSupport.h"

#include "GFXDevice_Null.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using render_test::DeviceHolders;
using render_test::RenderThreadFixture;
using render_test::Watchdog;

TEST_F(RenderThreadFixture, AfterStartThreeSlotsAreFreeAndTheFirstFrameIsTwo) {
    const int32_t counter = RenderThread::GetFrameCounter();
    RenderThread::Start();
    EXPECT_EQ(3, RenderThread::GetFreeCount());
    EXPECT_EQ(0, RenderThread::GetStackTop());
    EXPECT_EQ(counter, RenderThread::GetCurrentFrameNumber());
    // The main thread holds the device until it first gives it up.
    EXPECT_TRUE(RenderThread::CanUseDevice());
    RenderThread::Resume();
    EXPECT_FALSE(RenderThread::CanUseDevice());
    const int32_t first = SubmitOne();
    const int32_t second = SubmitOne();
    EXPECT_EQ(first + 1, second);
    WaitUntilDrawn(2);
    EXPECT_EQ((std::vector<int32_t>{first, second}), mRecorder.Drawn());
    EXPECT_GE(mRecorder.mPresents.load(), 2);
}

// The thread is made as the engine's thread table says: its name, the render role, its stack
// and scratch sizes and the hints kept with it (level 0, processor 2).
TEST_F(RenderThreadFixture, TheThreadIsMadeWithTheRenderThreadsParameters) {
    EXPECT_EQ(nullptr, RenderThread::GetThread());
    RenderThread::Start();
    const Thread* thread = RenderThread::GetThread();
    ASSERT_NE(nullptr, thread);
    const ThreadCreateParams& params = thread->GetParams();
    EXPECT_STREQ("RenderThread", params.mName.c_str());
    EXPECT_EQ(eThreadRole_Render, params.mRole);
    EXPECT_EQ(0, params.mFlags);
    EXPECT_EQ(RenderThread::kStackSize, params.mStackSize);
    EXPECT_EQ(0x20000, params.mScratchSize);
    EXPECT_EQ(0, params.mLevelHint);
    EXPECT_EQ(2, params.mProcessorHint);
    RenderThread::Resume();
    RenderThread::Stop();
    EXPECT_EQ(nullptr, RenderThread::GetThread());
}

TEST_F(RenderThreadFixture, AFourthFrameWaitsForASlotPumpingMessages) {
    RenderThread::Start();
    RenderThread::Resume();
    mRecorder.mGateOpen = false;
    // Three frames in the render thread's hands (one drawing, two queued).
    const int32_t first = SubmitOne();
    SubmitOne();
    SubmitOne();
    EXPECT_EQ(0, RenderThread::GetFreeCount());
    // A message handler running inside the wait cannot begin a frame.
    static std::atomic<int32_t> sBeginsRefused{0};
    sBeginsRefused = 0;
    mRecorder.mpOnPump = [] {
        if (!RenderThread::BeginFrame()) {
            ++sBeginsRefused;
        }
    };
    // The gate opens once the waiting thread has pumped twice (every 100 ms while it waits),
    // or after 5 s, when the check below fails.
    std::thread opener([this] {
        for (int32_t i = 0; i < 5000 && mRecorder.mPumps.load() < 2; ++i) {
            PlatformSleep(1);
        }
        mRecorder.mGateOpen = true;
    });
    SubmitOne(); // blocks until a slot comes back
    opener.join();
    EXPECT_GE(mRecorder.mPumps.load(), 2);
    EXPECT_EQ(mRecorder.mPumps.load(), sBeginsRefused.load());
    mRecorder.mpOnPump = nullptr;
    WaitUntilDrawn(4);
    EXPECT_EQ((std::vector<int32_t>{first, first + 1, first + 2, first + 3}), mRecorder.Drawn());
}

TEST_F(RenderThreadFixture, NestedBeginsPushSlotsUpToFour) {
    RenderThread::Start();
    RenderThread::Resume();
    const int32_t outer = RenderThread::GetCurrentFrameNumber();
    ASSERT_TRUE(RenderThread::BeginFrame());
    for (int32_t level = 1; level <= 3; ++level) {
        ASSERT_TRUE(RenderThread::BeginFrame()) << level;
        EXPECT_EQ(level, RenderThread::GetStackTop());
        EXPECT_EQ(RenderThread::GetFrameCounter() - 1, RenderThread::GetCurrentFrameNumber());
    }
    EXPECT_FALSE(RenderThread::BeginFrame());
    for (int32_t level = 3; level >= 1; --level) {
        RenderThread::SubmitFrame();
        EXPECT_EQ(level - 1, RenderThread::GetStackTop());
    }
    EXPECT_EQ(outer, RenderThread::GetCurrentFrameNumber());
    RenderThread::SubmitFrame();
    EXPECT_EQ(outer + 1, RenderThread::GetCurrentFrameNumber());
}

// Fails the frame's execution the first time with a shortfall of 20 MB of resources.
int32_t FailOnce(uint32_t, void* userData) {
    auto* calls = static_cast<std::atomic<int32_t>*>(userData);
    if (calls->fetch_add(1) == 0) {
        ThreadRecordFailedDeviceBytes(20 * 1024 * 1024);
        return 0;
    }
    return 1;
}

TEST_F(RenderThreadFixture, ARetryReturnsTheFrameWithThoseBehindItInOrder) {
    RenderThread::Start();
    RenderThread::Resume();
    mRecorder.mGateOpen = false;
    std::atomic<int32_t> calls{0};
    const int32_t first = SubmitOne(); // drawing, held at the gate
    for (int32_t i = 0; i < 1000 && mRecorder.mDrawing.load() == 0; ++i) {
        PlatformSleep(1);
    }
    RenderThread::GetCurrentFrameContext()->AddGpuFrameCallback(&FailOnce, &calls);
    SubmitOne(); // fails once
    SubmitOne(); // queued behind it
    mRecorder.mGateOpen = true;
    // Both come back (the first stays kept); the next submit queues them again ahead of itself.
    for (int32_t i = 0; i < 2000 && (calls.load() == 0 || RenderThread::GetInFlightCount() > 1); ++i) {
        PlatformSleep(1);
    }
    EXPECT_EQ(1, calls.load());
    SubmitOne();
    WaitUntilDrawn(4);
    EXPECT_EQ((std::vector<int32_t>{first, first + 1, first + 2, first + 3}), mRecorder.Drawn());
    EXPECT_EQ(2, calls.load());
    // No budget on the null device: the shortfall trims the heap, by twice the 20 MB.
    ASSERT_EQ(1u, mRecorder.mReclaimHeap.size());
    EXPECT_EQ(40u * 1024 * 1024, mRecorder.mReclaimHeap[0]);
    EXPECT_TRUE(mRecorder.mReclaimVideo.empty());
}

// A frame handed back only to run a completion here (a program's creation finished) has
// nothing short: the frames come back and are drawn without any memory reclaimed, since the
// reclaim would park the render thread while this thread holds the returned frames.
TEST_F(RenderThreadFixture, AFrameReturnedForItsCompletionsReclaimsNothing) {
    ASSERT_TRUE(JobScheduler::Create(1));
    {
        RenderJobCounter counter;
        counter.mbFollowUp = true;
        counter.AddPending();
        counter.FinishOne(true);
        std::atomic<int32_t> completions{0};
        RenderThread::Start();
        RenderThread::Resume();
        const int32_t first = SubmitOne();
        RenderThread::GetCurrentFrameContext()->AddCounterWait(
            &counter,
            [](RenderJobCounter*, void* user) {
                ++*static_cast<std::atomic<int32_t>*>(user);
                return false; // done: no further wait
            },
            &completions);
        SubmitOne(); // comes back for its completion
        for (int32_t i = 0; i < 2000 && completions.load() == 0; ++i) {
            PlatformSleep(1);
            RenderThread::Flush();
        }
        EXPECT_EQ(1, completions.load());
        SubmitOne();
        WaitUntilDrawn(3);
        EXPECT_EQ((std::vector<int32_t>{first, first + 1, first + 2}), mRecorder.Drawn());
        EXPECT_TRUE(mRecorder.mReclaimHeap.empty());
        EXPECT_TRUE(mRecorder.mReclaimVideo.empty());
        RenderThread::Stop();
    }
    JobScheduler::Destroy();
}

TEST_F(RenderThreadFixture, SuspendWithNothingInFlightOnlyTakesTheToken) {
    RenderThread::Start();
    RenderThread::Resume();
    EXPECT_FALSE(RenderThread::CanUseDevice());
    RenderThread::Suspend();
    EXPECT_TRUE(RenderThread::CanUseDevice());
    EXPECT_EQ(3, RenderThread::GetFreeCount());
    // With frames in flight it drains them first.
    RenderThread::Resume();
    const int32_t first = SubmitOne();
    SubmitOne();
    RenderThread::Suspend();
    EXPECT_TRUE(RenderThread::CanUseDevice());
    EXPECT_EQ(0, RenderThread::GetInFlightCount());
    EXPECT_EQ(3, RenderThread::GetFreeCount());
    EXPECT_EQ((std::vector<int32_t>{first, first + 1}), mRecorder.Drawn());
}

TEST_F(RenderThreadFixture, StopExecutesWhatIsInFlight) {
    RenderThread::Start();
    RenderThread::Resume();
    mRecorder.mGateOpen = false;
    const int32_t first = SubmitOne();
    SubmitOne();
    SubmitOne();
    std::thread opener([this] {
        PlatformSleep(50);
        mRecorder.mGateOpen = true;
    });
    RenderThread::Stop();
    opener.join();
    EXPECT_EQ((std::vector<int32_t>{first, first + 1, first + 2}), mRecorder.Drawn());
    EXPECT_FALSE(RenderThread::IsStarted());
}

TEST_F(RenderThreadFixture, WithoutMultithreadingTheSubmitDrawsOnTheCallingThread) {
    RenderThread::Start();
    RenderThread::Resume();
    RenderThread::SetMultithreaded(false);
    EXPECT_TRUE(RenderThread::CanUseDevice());
    const int32_t first = SubmitOne();
    EXPECT_EQ((std::vector<int32_t>{first}), mRecorder.Drawn());
    std::atomic<int32_t> calls{0};
    RenderThread::GetCurrentFrameContext()->AddGpuFrameCallback(&FailOnce, &calls);
    SubmitOne();
    EXPECT_EQ(2, calls.load());
    EXPECT_EQ((std::vector<int32_t>{first, first + 1}), mRecorder.Drawn());
    EXPECT_EQ(1u, mRecorder.mReclaimHeap.size());
}

// A thread other than the main one gives the render thread back (a texture read that parked
// it ends there) while the main thread keeps submitting: the main thread's guard against
// re-entry is its own, so its frames are never refused.
TEST_F(RenderThreadFixture, ResumingFromAnotherThreadLeavesTheMainThreadsGuardAlone) {
    RenderThread::Start();
    RenderThread::Resume();
    std::atomic<bool> done{false};
    std::thread other([&done] {
        while (!done.load()) {
            RenderThread::Resume();
        }
    });
    int32_t refused = 0;
    for (int32_t frame = 0; frame < 3000; ++frame) {
        if (!RenderThread::BeginFrame()) {
            ++refused;
        }
        RenderThread::SubmitFrame();
        RenderThread::Sync();
    }
    done = true;
    other.join();
    EXPECT_EQ(0, refused);
    EXPECT_TRUE(RenderThread::BeginFrame());
}

// Parking the render thread while the main thread holds two frames (a nested frame begun
// inside the current one) waits only for the frames the render thread has.
TEST_F(RenderThreadFixture, SuspendWithANestedFrameOnTheStackDrainsWhatTheRenderThreadHolds) {
    RenderThread::Start();
    RenderThread::Resume();
    const int32_t first = SubmitOne(); // drawn, then kept by the render thread
    ASSERT_TRUE(RenderThread::BeginFrame());
    ASSERT_TRUE(RenderThread::BeginFrame());
    ASSERT_EQ(1, RenderThread::GetStackTop());
    std::atomic<bool> suspended{false};
    std::thread watchdog([&suspended] {
        for (int32_t i = 0; i < 3000 && !suspended.load(); ++i) {
            PlatformSleep(1);
        }
        if (!suspended.load()) {
            std::fprintf(stderr, "RenderThread::Suspend did not return\n");
            std::_Exit(3);
        }
    });
    RenderThread::Suspend();
    suspended = true;
    watchdog.join();
    EXPECT_TRUE(RenderThread::CanUseDevice());
    EXPECT_EQ(0, RenderThread::GetInFlightCount());
    EXPECT_EQ(2, RenderThread::GetFreeCount());
    EXPECT_EQ((std::vector<int32_t>{first}), mRecorder.Drawn());
    RenderThread::SubmitFrame();
    RenderThread::SubmitFrame();
    EXPECT_EQ(0, RenderThread::GetStackTop());
}

// The main thread (a scene switch) and another thread (a texture upload) park the render
// thread at once while it holds three frames: one of them owns the device until its Resume, the
// other waits for it, so that never both are inside; every frame reaches the free list once,
// and the render thread draws new frames afterwards.
TEST_F(RenderThreadFixture, TwoThreadsSuspendingAtOnceNeverBothHoldTheDevice) {
    RenderThread::Start();
    RenderThread::Resume();
    Watchdog watchdog(30000, "Two suspends at once");
    DeviceHolders holders;
    for (int32_t round = 0; round < 40; ++round) {
        mRecorder.mGateOpen = false;
        SubmitOne();
        SubmitOne();
        SubmitOne();
        ASSERT_EQ(0, RenderThread::GetFreeCount());
        std::atomic<bool> otherStarted{false};
        std::thread other([&] {
            otherStarted = true;
            RenderThread::Suspend();
            holders.Hold(3);
            RenderThread::Resume();
        });
        // Both are waiting for the frames before the render thread may give any back.
        std::thread opener([this, &otherStarted] {
            while (!otherStarted.load()) {
                PlatformSleep(0);
            }
            PlatformSleep(2);
            mRecorder.mGateOpen = true;
        });
        RenderThread::Suspend();
        EXPECT_TRUE(RenderThread::CanUseDevice());
        holders.Hold(3);
        RenderThread::Resume();
        opener.join();
        other.join();
        EXPECT_EQ(3, RenderThread::GetFreeCount()) << "round " << round;
    }
    EXPECT_EQ(1, holders.mMostInside.load());
    EXPECT_EQ(0, holders.mBadFreeCount.load());
    const size_t drawn = mRecorder.Drawn().size();
    for (int32_t i = 0; i < 4; ++i) {
        SubmitOne();
    }
    WaitUntilDrawn(drawn + 4);
    EXPECT_EQ(drawn + 4, mRecorder.Drawn().size());
}

// Another thread owns the device; the main thread's Suspend waits for it with window messages
// flowing (the other thread gives the device back only once it has seen the main thread pump,
// as a loader might wait for something only a message handler does). Meanwhile the main
// thread's submit gives nothing back: the render thread draws nothing until the owner resumes.
TEST_F(RenderThreadFixture, TheMainThreadPumpsWhileAnotherThreadOwnsTheDevice) {
    RenderThread::Start();
    RenderThread::Resume();
    Watchdog watchdog(10000, "A main-thread suspend behind another thread's");
    std::atomic<bool> owning{false};
    std::atomic<bool> release{false};
    std::atomic<int32_t> pumpsSeen{0};
    std::thread other([&] {
        RenderThread::Suspend();
        owning = true;
        while (!release.load()) {
            PlatformSleep(1);
        }
        while (mRecorder.mPumps.load() < 2) {
            PlatformSleep(1);
        }
        pumpsSeen = mRecorder.mPumps.load();
        RenderThread::Resume();
    });
    while (!owning.load()) {
        PlatformSleep(1);
    }
    const size_t drawn = mRecorder.Drawn().size();
    SubmitOne(); // its ReleaseDevice is not the owner's
    PlatformSleep(100);
    EXPECT_EQ(drawn, mRecorder.Drawn().size()) << "drawn while another thread held the device";
    EXPECT_FALSE(RenderThread::CanUseDevice());
    mRecorder.mPumps = 0;
    release = true;
    RenderThread::Suspend();
    EXPECT_GE(pumpsSeen.load(), 2);
    EXPECT_TRUE(RenderThread::CanUseDevice());
    EXPECT_EQ(drawn + 1, mRecorder.Drawn().size()); // drained before the main thread took it
    RenderThread::Resume();
    other.join();
}

// Suspends of one thread nest: an inner Resume keeps the device, the last gives it back. A
// Suspend with no Resume on the main thread (a display change) keeps the device until the next
// submit, and another thread's Suspend waits until then.
TEST_F(RenderThreadFixture, TheDeviceStaysWithItsOwnerUntilTheLastResumeOrTheNextSubmit) {
    RenderThread::Start();
    RenderThread::Resume();
    Watchdog watchdog(10000, "A suspend behind the main thread's");
    SubmitOne();
    RenderThread::Suspend();
    RenderThread::Suspend();
    RenderThread::Resume();
    EXPECT_TRUE(RenderThread::CanUseDevice()) << "an inner Resume gave the device away";
    RenderThread::Resume();
    EXPECT_FALSE(RenderThread::CanUseDevice());

    RenderThread::Suspend(); // no Resume
    std::atomic<bool> otherInside{false};
    std::thread other([&otherInside] {
        RenderThread::Suspend();
        otherInside = true;
        RenderThread::Resume();
    });
    PlatformSleep(100);
    EXPECT_FALSE(otherInside.load());
    EXPECT_TRUE(RenderThread::CanUseDevice());
    SubmitOne(); // gives the device up
    other.join();
    EXPECT_TRUE(otherInside.load());
    SubmitOne();
    WaitUntilDrawn(3);
    EXPECT_EQ(3u, mRecorder.Drawn().size());
}

// Without multithreaded rendering the main thread keeps the device, also through a suspend and
// resume of its own (a scene switch's); another thread's Suspend and Resume neither wait for it
// nor take it away, and that thread may not use the device meanwhile.
TEST_F(RenderThreadFixture, WithoutMultithreadingAnotherThreadsSuspendDoesNotWait) {
    RenderThread::Start();
    RenderThread::Resume();
    RenderThread::SetMultithreaded(false);
    Watchdog watchdog(10000, "A suspend with multithreading off");
    RenderThread::Suspend();
    RenderThread::Resume();
    EXPECT_TRUE(RenderThread::CanUseDevice());
    std::atomic<bool> otherMayUse{false};
    std::thread([&otherMayUse] {
        RenderThread::Suspend();
        otherMayUse = RenderThread::CanUseDevice();
        RenderThread::Resume();
    }).join();
    EXPECT_FALSE(otherMayUse.load()) << "the device went to another thread while frames draw here";
    EXPECT_TRUE(RenderThread::CanUseDevice());
    const int32_t first = SubmitOne();
    EXPECT_EQ((std::vector<int32_t>{first}), mRecorder.Drawn());
    // Multithreading back: the next submit gives the device to the render thread.
    RenderThread::SetMultithreaded(true);
    EXPECT_TRUE(RenderThread::CanUseDevice());
    SubmitOne();
    EXPECT_FALSE(RenderThread::CanUseDevice());
    WaitUntilDrawn(2);
    EXPECT_EQ(2u, mRecorder.Drawn().size());
}

// Fails the frame's execution the first time with the shortfalls it is given.
struct Shortfalls {
    int64_t mHeap = 0;
    int64_t mDevice = 0;
    std::atomic<int32_t> mCalls{0};
};

int32_t FailOnceShort(uint32_t, void* userData) {
    auto* shortfalls = static_cast<Shortfalls*>(userData);
    if (shortfalls->mCalls.fetch_add(1) == 0) {
        ThreadRecordFailedHeapBytes(shortfalls->mHeap);
        ThreadRecordFailedDeviceBytes(shortfalls->mDevice);
        return 0;
    }
    return 1;
}

// What a returned frame's shortfalls free: with a video-memory budget the resource bytes are
// freed from video memory and the frame-data bytes from the heap, each at least 32 MB and
// twice the shortfall; without a budget both go to the heap together. A failure with nothing
// short (a render target that could not be made) still frees the 32 MB for its retry.
TEST_F(RenderThreadFixture, AShortfallFreesTwiceItsSizeAndAtLeast32MB) {
    constexpr uint64_t kMB = 1024 * 1024;
    struct Case {
        bool mbBudget;
        int64_t mHeap;
        int64_t mDevice;
        std::vector<uint64_t> mVideo;
        std::vector<uint64_t> mHeapFreed;
    };
    const Case cases[] = {
        {true, 0, 20 * kMB, {40 * kMB}, {32 * kMB}},
        {true, 40 * kMB, 1 * kMB, {32 * kMB}, {80 * kMB}},
        {false, 10 * kMB, 20 * kMB, {}, {60 * kMB}},
        {false, 1 * kMB, 2 * kMB, {}, {32 * kMB}},
        // Failed with nothing short.
        {true, 0, 0, {32 * kMB}, {32 * kMB}},
        {false, 0, 0, {}, {32 * kMB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mbBudget << " " << c.mHeap << " " << c.mDevice);
        GFXPlatformShutdown();
        GFXAdapterDesc adapter;
        adapter.mbDedicatedMemoryKnown = c.mbBudget;
        adapter.mDedicatedVideoMemory = c.mbBudget ? 4096 * kMB : 0;
        mDevice.SetAdapterDesc(adapter);
        GFXPlatformInitialize(&mDevice);
        ASSERT_EQ(c.mbBudget, GFXPlatformGetMemoryInfo().mMemoryBudget.load() > 0);
        mRecorder.mReclaimHeap.clear();
        mRecorder.mReclaimVideo.clear();
        RenderThread::Start();
        RenderThread::Resume();
        RenderThread::SetMultithreaded(false);
        Shortfalls shortfalls;
        shortfalls.mHeap = c.mHeap;
        shortfalls.mDevice = c.mDevice;
        RenderThread::GetCurrentFrameContext()->AddGpuFrameCallback(&FailOnceShort, &shortfalls);
        SubmitOne();
        EXPECT_EQ(2, shortfalls.mCalls.load());
        EXPECT_EQ(c.mVideo, mRecorder.mReclaimVideo);
        EXPECT_EQ(c.mHeapFreed, mRecorder.mReclaimHeap);
        RenderThread::Stop();
        RenderThread::SetMultithreaded(true);
    }
}

// The engine's reclaim of graphics memory, which parks the render thread when the calling
// thread does not hold the device.
std::atomic<bool> gReclaimParked{false};

void ReclaimParkingTheRenderThread(uint64_t bytes) {
    render_test::gpRecorder->mReclaimHeap.push_back(bytes);
    gReclaimParked = !RenderThread::CanUseDevice();
    ReleaseGraphicsMemory(bytes);
}

// Runs a test's step when the main thread processes its pending releases, which a submit does
// after taking the returned frames back and before queueing its own frame.
struct ReleaseStep : K4RenderResource {
    void (*mpStep)(void*) = nullptr;
    void* mpUser = nullptr;
    ReleaseStep() { SetFlags(kFlagNoGpu); }
    void OnRelease() override { mpStep(mpUser); }
};

// Starts the render thread reclaiming with itself parked, then submits a frame held drawing at
// the closed gate and one that comes back once 20 MB short; the first frame's number.
int32_t StartWithAFrameShortOfMemory(render_test::Recorder& recorder, Shortfalls& shortfalls) {
    RenderThread::Hooks hooks = RenderThread::GetHooks();
    hooks.mpReclaimHeap = &ReclaimParkingTheRenderThread;
    RenderThread::SetHooks(hooks);
    gReclaimParked = false;
    RenderThread::Start();
    RenderThread::Resume();
    recorder.mGateOpen = false;
    shortfalls.mDevice = 20 * 1024 * 1024;
    const int32_t first = render_test::RenderThreadFixture::SubmitOne();
    for (int32_t i = 0; i < 1000 && recorder.mDrawing.load() == 0; ++i) {
        PlatformSleep(1);
    }
    RenderThread::GetCurrentFrameContext()->AddGpuFrameCallback(&FailOnceShort, &shortfalls);
    render_test::RenderThreadFixture::SubmitOne();
    return first;
}

// A frame short of memory comes back with the frame queued behind it; the next submit takes
// both, reclaims with the render thread parked (it gives back the frame it kept) and queues
// them again ahead of itself.
TEST_F(RenderThreadFixture, AReturnedFrameShortOfMemoryReclaimsWithTheRenderThreadParked) {
    Shortfalls shortfalls;
    const int32_t first = StartWithAFrameShortOfMemory(mRecorder, shortfalls); // the first is kept
    SubmitOne();                                                               // queued behind it
    mRecorder.mGateOpen = true;
    for (int32_t i = 0; i < 2000 && (shortfalls.mCalls.load() == 0 || RenderThread::GetInFlightCount() > 1);
         ++i) {
        PlatformSleep(1);
    }
    ASSERT_EQ(1, shortfalls.mCalls.load());
    ASSERT_EQ(1, RenderThread::GetInFlightCount()); // the kept frame
    {
        Watchdog watchdog(5000, "A submit reclaiming for a returned frame");
        SubmitOne();
    }
    WaitUntilDrawn(4);
    EXPECT_EQ((std::vector<int32_t>{first, first + 1, first + 2, first + 3}), mRecorder.Drawn());
    EXPECT_EQ(2, shortfalls.mCalls.load());
    EXPECT_TRUE(gReclaimParked.load());
    EXPECT_EQ((std::vector<uint64_t>{40u * 1024 * 1024}), mRecorder.mReclaimHeap);
    RenderThread::Stop();
}

// A frame submitted just as the one before it failed is queued behind the failed frame and
// waits for it; the reclaim for the failed frame parks the render thread without waiting for
// the waiting frame, and all are drawn in order afterwards.
TEST_F(RenderThreadFixture, AReclaimDoesNotWaitForAFrameQueuedBehindTheReturnedOne) {
    Shortfalls shortfalls;
    const int32_t first = StartWithAFrameShortOfMemory(mRecorder, shortfalls); // the first is kept
    // The next submit finds nothing returned yet; before it queues its frame, the failed one
    // comes back.
    auto* step = new ReleaseStep();
    step->mpUser = this;
    step->mpStep = [](void* user) {
        auto* self = static_cast<RenderThreadFixture*>(user);
        self->mRecorder.mGateOpen = true;
        for (int32_t i = 0; i < 2000 && RenderThread::GetInFlightCount() > 1; ++i) {
            PlatformSleep(1);
        }
    };
    std::thread([step] { K4RenderResource::QueueDelete(step); }).join();
    SubmitOne();
    ASSERT_EQ(1, shortfalls.mCalls.load());
    ASSERT_EQ(2, RenderThread::GetInFlightCount()); // the kept frame and the waiting one
    {
        Watchdog watchdog(5000, "A submit reclaiming for a returned frame");
        SubmitOne();
    }
    WaitUntilDrawn(4);
    EXPECT_EQ((std::vector<int32_t>{first, first + 1, first + 2, first + 3}), mRecorder.Drawn());
    EXPECT_EQ(2, shortfalls.mCalls.load());
    EXPECT_TRUE(gReclaimParked.load());
    EXPECT_EQ((std::vector<uint64_t>{40u * 1024 * 1024}), mRecorder.mReclaimHeap);
    RenderThread::Stop();
}

// The main thread parks the render thread while a frame short of memory is on its way back:
// the wait for the frames takes the returned one (and the one behind it) back and reclaims,
// which parks the render thread again from inside that wait. The inner Resume hands the token
// back, since the outer wait still needs the render thread to run the frames queued again, and
// the render thread gives up every frame until the outer Suspend has them all.
TEST_F(RenderThreadFixture, AReclaimInsideASuspendsWaitLetsTheRenderThreadBringTheRestBack) {
    Shortfalls shortfalls;
    const int32_t first = StartWithAFrameShortOfMemory(mRecorder, shortfalls);
    SubmitOne(); // queued behind it
    std::thread opener([this] {
        PlatformSleep(50);
        mRecorder.mGateOpen = true;
    });
    {
        Watchdog watchdog(5000, "A suspend whose wait reclaims for a returned frame");
        RenderThread::Suspend();
    }
    opener.join();
    EXPECT_TRUE(RenderThread::CanUseDevice());
    EXPECT_EQ(0, RenderThread::GetInFlightCount());
    EXPECT_EQ(3, RenderThread::GetFreeCount());
    EXPECT_EQ((std::vector<int32_t>{first, first + 1, first + 2}), mRecorder.Drawn());
    EXPECT_EQ(2, shortfalls.mCalls.load());
    EXPECT_TRUE(gReclaimParked.load());
    RenderThread::Resume();
    SubmitOne();
    WaitUntilDrawn(4);
    EXPECT_EQ(4u, mRecorder.Drawn().size());
    RenderThread::Stop();
}

// Code the render thread runs (here the per-frame eviction) may park and resume it, as shared
// code does on any thread: on the render thread both do nothing, and the frames go on.
TEST_F(RenderThreadFixture, ASuspendAndResumeOnTheRenderThreadChangeNothing) {
    static std::atomic<int32_t> sCalls{0};
    sCalls = 0;
    RenderThread::Hooks hooks = RenderThread::GetHooks();
    hooks.mpEffectCacheUpdate = [](uint32_t, uint32_t) {
        RenderThread::Suspend();
        RenderThread::Resume();
        ++sCalls;
    };
    RenderThread::SetHooks(hooks);
    RenderThread::Start();
    RenderThread::Resume();
    Watchdog watchdog(10000, "Frames with a suspend on the render thread");
    const int32_t first = SubmitOne();
    SubmitOne();
    WaitUntilDrawn(2);
    RenderThread::Suspend(); // the main thread still gets the device
    EXPECT_TRUE(RenderThread::CanUseDevice());
    RenderThread::Resume();
    SubmitOne();
    WaitUntilDrawn(3);
    EXPECT_EQ((std::vector<int32_t>{first, first + 1, first + 2}), mRecorder.Drawn());
    EXPECT_GE(sCalls.load(), 2);
    RenderThread::Stop();
}

// The before-execute hook runs on the executing thread before each submitted frame is drawn,
// with the device usable: on the render thread, and on the main thread once frames execute
// there. Each call notes how many frames were drawn before it.
TEST_F(RenderThreadFixture, TheBeforeExecuteHookRunsBeforeEachFrameIsDrawn) {
    static std::mutex sLock;
    static std::vector<size_t> sDrawnAtCall;
    static std::atomic<bool> sNoDevice{false};
    sDrawnAtCall.clear();
    sNoDevice = false;
    RenderThread::Hooks hooks = RenderThread::GetHooks();
    hooks.mpBeforeExecute = [] {
        if (!RenderThread::CanUseDevice()) {
            sNoDevice = true;
        }
        const size_t drawn = render_test::gpRecorder->Drawn().size();
        std::lock_guard<std::mutex> lock(sLock);
        sDrawnAtCall.push_back(drawn);
    };
    auto calls = [] {
        std::lock_guard<std::mutex> lock(sLock);
        return sDrawnAtCall;
    };
    RenderThread::SetHooks(hooks);
    RenderThread::Start();
    RenderThread::Resume();
    Watchdog watchdog(10000, "Frames with a before-execute hook");
    SubmitOne();
    SubmitOne();
    WaitUntilDrawn(2);
    std::vector<size_t> seen = calls();
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0u), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 1u), seen.end());
    RenderThread::SetMultithreaded(false);
    const size_t before = calls().size();
    SubmitOne();
    seen = calls();
    ASSERT_EQ(before + 1, seen.size());
    EXPECT_EQ(2u, seen.back());
    EXPECT_EQ(3u, mRecorder.Drawn().size());
    EXPECT_FALSE(sNoDevice.load());
    RenderThread::Stop();
}

struct AcceptingTarget : GFXUploadTarget {
    bool Upload(GFXDevice&, const void*, uint64_t) override { return true; }
};

// The ring keeps the counts of the last four executions: frames with 1 to 5 buffer updates of
// 16 bytes each leave 5, 4, 3, 2 from the newest back; the first has gone round.
TEST_F(RenderThreadFixture, TheStatisticsRingKeepsTheLastFourExecutions) {
    RenderThread::Start();
    RenderThread::Resume();
    RenderThread::SetMultithreaded(false);
    AcceptingTarget targets[5];
    for (int32_t updates = 1; updates <= 5; ++updates) {
        ASSERT_TRUE(RenderThread::BeginFrame());
        for (int32_t i = 0; i < updates; ++i) {
            std::memset(RenderThread::GetCurrentFrameContext()->UpdateBuffer(&targets[i], 16), 0, 16);
        }
        RenderThread::SubmitFrame();
    }
    for (int32_t age = 0; age < RenderThread::kStatisticsCount; ++age) {
        const GFXRenderStatistics statistics = RenderThread::GetStatistics(age);
        EXPECT_EQ(5 - age, statistics.mBufferUpdates) << age;
        EXPECT_EQ(16 * (5 - age), statistics.mBufferBytes) << age;
        EXPECT_EQ(1, statistics.mPresents) << age;
    }
    for (const int32_t age : {-1, 4}) {
        EXPECT_EQ(0, RenderThread::GetStatistics(age).mBufferUpdates) << age;
    }
    RenderThread::Stop();
    EXPECT_EQ(0, RenderThread::GetStatistics(0).mBufferUpdates) << "no object";
}

// The frames' constant space comes from the buffer cache; each frame's buffers return to it
// when the frame retires, so a run of frames keeps reusing the few made for the deepest
// pipeline.
TEST_F(RenderThreadFixture, RetiredFramesGiveTheirParameterBuffersBack) {
    GFXBufferCache::Create();
    GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
    RenderThread::Start();
    RenderThread::Resume();
    RenderThread::SetMultithreaded(false);
    std::vector<K4EffectParameterBuffer*> seen;
    for (int32_t frame = 0; frame < 8; ++frame) {
        ASSERT_TRUE(RenderThread::BeginFrame());
        K4EffectParameterBuffer* buffer = nullptr;
        void* data = nullptr;
        uint32_t offset = 0;
        ASSERT_TRUE(RenderThread::GetCurrentFrameContext()->AllocateConstantSpace(buffer, data, offset, 100));
        std::memset(data, 0, 100 * 4);
        if (std::find(seen.begin(), seen.end(), buffer) == seen.end()) {
            seen.push_back(buffer);
        }
        RenderThread::SubmitFrame();
    }
    RenderThread::Stop();
    GFXFrameContext::SetParameterBufferSource(nullptr);
    EXPECT_LE(seen.size(), static_cast<size_t>(RenderThread::kRecycleDepth));
    GFXBufferCache::Destroy();
}

// A render job that notes the role of the thread running it.
struct RoleJob : Job {
    std::atomic<int32_t> mRole{eThreadRole_None};
    Job* Execute(JobWorker*) override {
        mRole = Thread::GetCurrentRole();
        return nullptr;
    }
    void* GetResult() override { return nullptr; }
};

// The render thread runs queued render jobs while the render-job limit is 0 (no worker may
// run them); with a limit above 0 it leaves them to the workers.
TEST_F(RenderThreadFixture, TheRenderThreadRunsRenderJobsOnlyWhileNoWorkerMay) {
    ASSERT_TRUE(JobScheduler::Create(2));
    RenderThread::Start();
    RenderThread::Resume();
    for (const uint32_t limit : {0u, 1u}) {
        if (limit > 0) {
            JobScheduler::SetRenderJobLimit(limit);
        }
        ASSERT_EQ(limit, JobScheduler::GetRenderJobLimit());
        auto* job = new RoleJob();
        job->SetKindFlags(eJobKind_Render);
        JobHandleBase handle = JobHandleBase::AdoptJob(job);
        JobScheduler::SubmitJob(job, true);
        SubmitOne();
        for (int32_t i = 0; i < 5000 && !job->IsComplete(); ++i) {
            PlatformSleep(1);
        }
        ASSERT_TRUE(job->IsComplete()) << limit;
        if (limit == 0) {
            EXPECT_EQ(eThreadRole_Render, job->mRole.load());
        } else {
            EXPECT_NE(eThreadRole_Render, job->mRole.load());
        }
    }
    RenderThread::Stop();
    JobScheduler::Destroy();
}

int32_t AlwaysFail(uint32_t, void*) {
    ThreadRecordFailedDeviceBytes(1234);
    return 0;
}

using RenderThreadDeathTest = RenderThreadFixture;

TEST_F(RenderThreadDeathTest, ASixthRetryEndsTheProgramNamingTheShortfall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RenderThread::Start();
            RenderThread::Resume();
            RenderThread::GetCurrentFrameContext()->AddGpuFrameCallback(&AlwaysFail, nullptr);
            for (int32_t i = 0; i < 20; ++i) {
                SubmitOne();
                PlatformSleep(20);
            }
        },
        ::testing::ExitedWithCode(1), "retry 6 times: 0 bytes of frame data and 1234 bytes of GPU resources");
}

} // namespace

namespace {

using render_test::RenderThreadFixture;

// A buffer made on the device at upload; past the device's memory cap it fails with its size.
struct CappedBuffer : GFXUploadTarget {
    uint64_t mSize = 0;
    GFXBuffer mBuffer;
    bool Upload(GFXDevice& device, const void* data, uint64_t byteSize) override {
        if (!mBuffer) {
            GFXBufferDesc desc;
            desc.mByteSize = mSize;
            mBuffer = device.CreateBuffer(desc, nullptr);
            if (!mBuffer) {
                ThreadRecordFailedDeviceBytes(static_cast<int64_t>(mSize));
                return false;
            }
        }
        if (data != nullptr) {
            device.UpdateBuffer(mBuffer, 0, data, byteSize);
        }
        return true;
    }
};

TEST_F(RenderThreadFixture, AFramePastTheMemoryCapComesBackAndItsRetryDraws) {
    // The reclaim frees the memory: it lifts the cap.
    static GFXDevice_Null* sDevice = nullptr;
    sDevice = &mDevice;
    RenderThread::Hooks hooks = RenderThread::GetHooks();
    hooks.mpReclaimHeap = [](uint64_t bytes) {
        render_test::gpRecorder->mReclaimHeap.push_back(bytes);
        sDevice->SetMemoryCap(0);
    };
    RenderThread::SetHooks(hooks);
    mDevice.SetMemoryCap(4096);
    RenderThread::Start();
    RenderThread::Resume();
    CappedBuffer buffer;
    buffer.mSize = 20 * 1024 * 1024;
    const int32_t first = RenderThread::GetCurrentFrameNumber();
    ASSERT_TRUE(RenderThread::BeginFrame());
    // Filled from the buffer's own copy at execution (nothing to write now).
    RenderThread::GetCurrentFrameContext()->UpdateBuffer(&buffer, 0);
    RenderThread::SubmitFrame();
    for (int32_t i = 0; i < 2000 && RenderThread::GetInFlightCount() > 0; ++i) {
        PlatformSleep(1);
    }
    EXPECT_TRUE(mRecorder.Drawn().empty());
    SubmitOne(); // collects the returned frame, reclaims and queues it again ahead of this one
    WaitUntilDrawn(2);
    EXPECT_EQ((std::vector<int32_t>{first, first + 1}), mRecorder.Drawn());
    // No budget on the null device: max(2 x 20 MB, 32 MB) of heap.
    ASSERT_EQ(1u, mRecorder.mReclaimHeap.size());
    EXPECT_EQ(40u * 1024 * 1024, mRecorder.mReclaimHeap[0]);
    RenderThread::Stop();
    mDevice.Release(buffer.mBuffer);
}

// The effect cache's eviction runs once for every frame the render thread executes, with no
// overlay showing: not for the pass that hands a frame back for a retry, and again for the
// retried frame once it draws. Its horizon never goes back.
std::atomic<int32_t> gEvictions{0};
std::atomic<uint32_t> gLastHorizon{0};
std::atomic<bool> gHorizonWentBack{false};

TEST_F(RenderThreadFixture, EvictionRunsOncePerExecutedFrameAndNotForARetry) {
    static GFXDevice_Null* sDevice = nullptr;
    sDevice = &mDevice;
    gEvictions = 0;
    gLastHorizon = 0;
    gHorizonWentBack = false;
    RenderThread::Hooks hooks = RenderThread::GetHooks();
    hooks.mpReclaimHeap = [](uint64_t bytes) {
        render_test::gpRecorder->mReclaimHeap.push_back(bytes);
        sDevice->SetMemoryCap(0);
    };
    hooks.mpEffectCacheUpdate = [](uint32_t horizon, uint32_t) {
        if (horizon < gLastHorizon.load()) {
            gHorizonWentBack = true;
        }
        gLastHorizon = horizon;
        ++gEvictions;
    };
    RenderThread::SetHooks(hooks);
    RenderThread::Start();
    RenderThread::Resume();
    // Two plain frames: one eviction each.
    SubmitOne();
    SubmitOne();
    WaitUntilDrawn(2);
    for (int32_t i = 0; i < 2000 && gEvictions.load() < 2; ++i) {
        PlatformSleep(1);
    }
    EXPECT_EQ(2, gEvictions.load());
    // A frame past the memory cap comes back for a retry: no eviction for that pass.
    mDevice.SetMemoryCap(4096);
    CappedBuffer buffer;
    buffer.mSize = 20 * 1024 * 1024;
    ASSERT_TRUE(RenderThread::BeginFrame());
    RenderThread::GetCurrentFrameContext()->UpdateBuffer(&buffer, 0);
    RenderThread::SubmitFrame();
    // Handed back: only the kept frame stays in flight.
    for (int32_t i = 0; i < 2000 && RenderThread::GetInFlightCount() > 1; ++i) {
        PlatformSleep(1);
    }
    EXPECT_EQ(1, RenderThread::GetInFlightCount());
    EXPECT_EQ(2, gEvictions.load());
    EXPECT_EQ(2u, mRecorder.Drawn().size());
    // The retried frame and the next one draw: one eviction each.
    SubmitOne();
    WaitUntilDrawn(4);
    RenderThread::Sync();
    for (int32_t i = 0; i < 2000 && gEvictions.load() < 4; ++i) {
        PlatformSleep(1);
    }
    EXPECT_EQ(4, gEvictions.load());
    EXPECT_FALSE(gHorizonWentBack.load());
    RenderThread::Stop();
    mDevice.Release(buffer.mBuffer);
}

} // namespace

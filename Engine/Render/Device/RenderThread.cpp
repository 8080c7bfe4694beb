#include "Render/Device/RenderThread.h"

#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/Thread.h"
#include "CrashHandler.h"
#include "CriticalSection.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "PlatformClock.h"
#include "PlatformProcess.h"
#include "PlatformSemaphore.h"
#include "PlatformThreading.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4RenderResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderFrameBase.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Frame/DynamicDrawData.h"

#include <algorithm>
#include <cstdio>

namespace {

// An intrusive list of frames: appended at the end, taken from the front.
struct FrameList {
    int32_t mCount = 0;
    RenderThreadFrame* mpFirst = nullptr;
    RenderThreadFrame* mpLast = nullptr;

    void Append(RenderThreadFrame* frame) {
        frame->mpNext = nullptr;
        frame->mpPrev = mpLast;
        (mpLast != nullptr ? mpLast->mpNext : mpFirst) = frame;
        mpLast = frame;
        ++mCount;
    }
    RenderThreadFrame* PopFront() {
        RenderThreadFrame* frame = mpFirst;
        if (frame != nullptr) {
            mpFirst = frame->mpNext;
            (mpFirst != nullptr ? mpFirst->mpPrev : mpLast) = nullptr;
            frame->mpPrev = frame->mpNext = nullptr;
            --mCount;
        }
        return frame;
    }
    // Inserts frame before at (at the end when at is null).
    void InsertBefore(RenderThreadFrame* at, RenderThreadFrame* frame) {
        if (at == nullptr) {
            Append(frame);
            return;
        }
        frame->mpNext = at;
        frame->mpPrev = at->mpPrev;
        (at->mpPrev != nullptr ? at->mpPrev->mpNext : mpFirst) = frame;
        at->mpPrev = frame;
        ++mCount;
    }
    FrameList TakeAll() {
        FrameList taken = *this;
        *this = FrameList();
        return taken;
    }
    void AppendAll(FrameList& other) {
        while (RenderThreadFrame* frame = other.PopFront()) {
            Append(frame);
        }
    }
};

struct RenderThreadState {
    RenderThreadFrame mFrames[RenderThread::kFrameCount];
    RenderThreadFrame* mStack[RenderThread::kFrameCount] = {};
    // The main thread's current frame is mStack[mTop]; only the main thread changes it, others
    // read it (jobs recording into the current frame, a thread parking the render thread).
    std::atomic<int32_t> mTop{0};
    RenderThreadFrame* mpExecuting = nullptr;

    CriticalSection mFreeLock{4000};
    CriticalSection mReturnedLock{4000};
    CriticalSection mQueuedLock{4000};
    FrameList mFree;     // state 0, under mFreeLock
    FrameList mReturned; // state 1, under mReturnedLock
    FrameList mQueued;   // state 2, under mQueuedLock
    // Frames handed back for a retry and not queued again yet, under mQueuedLock. While any
    // is out, the render thread executes nothing: a frame queued meanwhile must not overtake
    // the older frames it may depend on.
    int32_t mRetryPending = 0;
    // Of those, the frames a caller of CollectReturned has taken back and not queued again,
    // under mQueuedLock. While they are out, they and every queued frame are beyond the render
    // thread's reach: Suspend must not wait for them.
    int32_t mRetryHeld = 0;

    // The device side: the one thread other than the render thread that may hold the device
    // token, from its Suspend (or, for the main thread, from the start) to its last matching
    // Resume or the ReleaseDevice of its next submit. mOwner is its thread id (0 none); another
    // thread changes it only after taking a count of mOwnerFree (1 while there is no owner). The
    // suspend list, the suspend nesting and the region nesting are the owner's alone; the render
    // thread never touches them.
    std::atomic<uint64_t> mOwner{0};
    std::atomic<bool> mOwnerIsMain{false};
    PlatformSemaphore mOwnerFree;
    // Suspends of the owner not yet matched by a Resume (0 while it holds the device without
    // one: the main thread from the start, or after a Resume too many).
    int32_t mRegionNesting = 0;
    FrameList mSuspended;        // the owner's frames collected by the Suspend in progress
    int32_t mSuspendNesting = 0; // the owner's Suspend calls in progress (one inside another's wait)
    PlatformSemaphore mQueuedFrames;
    PlatformSemaphore mAvailableSlots;
    PlatformSemaphore mDeviceToken;
    std::atomic<int32_t> mInFlight{0};
    std::atomic<uint32_t> mCompletedGpuFrame{0};

    int32_t mReentrancy = 0; // main thread only
    std::atomic<int32_t> mRunning{0};
    std::atomic<int32_t> mMainWantsDevice{0};
    std::atomic<int32_t> mSuspending{0};
    std::atomic<bool> mMainHoldsDevice{true};
    std::atomic<bool> mRenderHoldsDevice{false};
    // Suspends that took the device from the render thread (statistics, tests).
    std::atomic<int32_t> mParkCount{0};
    // The overlays' frame of each pass, built and executed by the thread executing the frames
    // (the render thread, or the main thread while multithreading is off).
    RenderThreadFrame mOverlay;
    // When the main thread last built the overlays' frame (multithreading off).
    uint64_t mLastOverlayPass = 0;

    // The counts of the last four executions, newest at mStatisticsNewest; under
    // mStatisticsLock, which readers on other threads take for a copy.
    CriticalSection mStatisticsLock{4000};
    GFXRenderStatistics mStatistics[RenderThread::kStatisticsCount];
    int32_t mStatisticsNewest = 0;

    RenderThreadState() {
        mQueuedFrames.Create(0);
        mAvailableSlots.Create(3);
        mDeviceToken.Create(0);
        mOwnerFree.Create(0);
        mOwner = PlatformGetCurrentThreadId();
        mOwnerIsMain = IsMainThread();
        mStack[0] = &mFrames[0];
        for (int32_t i = 1; i < RenderThread::kFrameCount; ++i) {
            mFrames[i].mState = 0;
            mFree.Append(&mFrames[i]);
        }
    }
};

RenderThreadState* gpState = nullptr;
Thread* gpThread = nullptr;
std::atomic<bool> gMultithreaded{true};
constexpr int32_t kFirstFrameNumber = 2;
std::atomic<int32_t> gFrameCounter{kFirstFrameNumber};
RenderThread::Hooks gRenderHooks;

// Scoped increment of the re-entrancy count of a guarded main-thread operation. The count
// guards the main thread's own frames against message handlers run inside its waits; another
// thread (a texture read giving the render thread back) leaves it alone, since a change from
// there would race the main thread's and could leave every later frame refused.
struct Guarded {
    RenderThreadState* mpState;
    explicit Guarded(RenderThreadState* state) : mpState(IsMainThread() ? state : nullptr) {
        if (mpState != nullptr) {
            ++mpState->mReentrancy;
        }
    }
    ~Guarded() {
        if (mpState != nullptr) {
            --mpState->mReentrancy;
        }
    }
};

void DefaultReclaimVideo(uint64_t bytes) {
    if (HandleObjectCache* cache = HandleObjectCache::Get()) {
        cache->ReclaimVideo(bytes, true);
    }
}

void DefaultReclaimHeap(uint64_t bytes) {
    if (HandleObjectCache* cache = HandleObjectCache::Get()) {
        cache->ReclaimHeap(bytes, 0, true);
    }
}

RenderFrameBase* CreateDefaultFrame(LinearHeap& heap, int32_t frameNumber, GFXFrameContext* context) {
    return heap.NewObject<RenderFrameClear>(heap, frameNumber, context);
}

// The window messages are the main thread's: another thread waiting here leaves them alone.
void PumpMessages() {
    if (gRenderHooks.mpPumpMessages != nullptr && IsMainThread()) {
        gRenderHooks.mpPumpMessages();
    }
}

uint64_t NowCounter() {
    return PlatformGetClock().GetCounter();
}

double SecondsSince(uint64_t start) {
    const uint64_t frequency = PlatformGetClock().GetCounterFrequency();
    return frequency == 0 ? 0.0 : static_cast<double>(NowCounter() - start) / static_cast<double>(frequency);
}

// Waits for a count of the available-slots semaphore, keeping messages flowing.
void WaitAvailable(RenderThreadState& s) {
    while (!s.mAvailableSlots.WaitOrMessage(100)) {
        PumpMessages();
    }
}

// The shared step of SubmitFrame, Flush and AcquireFrame: takes every returned frame back
// (state -1), consumes their counts of the available-slots semaphore (one fewer when the
// caller already took one), trims memory by what they lacked and runs their completion
// callbacks. A frame past the retry limit ends the program: dropping it would lose uploads
// that happen only once.
FrameList CollectReturned(RenderThreadState& s, bool oneConsumed) {
    FrameList taken;
    {
        CriticalSectionScope lock(&s.mReturnedLock);
        taken = s.mReturned.TakeAll();
    }
    if (taken.mCount == 0) {
        return taken;
    }
    int64_t s1 = 0;
    int64_t s2 = 0;
    for (RenderThreadFrame* f = taken.mpFirst; f != nullptr; f = f->mpNext) {
        f->mState = -1;
        s1 += f->mShortfall[0];
        s2 += f->mShortfall[1];
        if (f->mRetryCount.load() > RenderThread::kMaxRetries) {
            char message[256];
            std::snprintf(
                message, sizeof message,
                "Frame %d came back for retry %d times: %lld bytes of frame data and %lld bytes of GPU "
                "resources could not be allocated",
                f->mFrameNumber, f->mRetryCount.load(), static_cast<long long>(f->mShortfall[0]),
                static_cast<long long>(f->mShortfall[1]));
            RenderThread::FatalError(message);
        }
    }
    for (int32_t i = oneConsumed ? 1 : 0; i < taken.mCount; ++i) {
        s.mAvailableSlots.Wait();
    }
    {
        // The reclaim and the completion callbacks may park the render thread; the frames
        // held here are not its to give back. The caller queues them again (QueueFrames).
        CriticalSectionScope lock(&s.mQueuedLock);
        s.mRetryHeld += taken.mCount;
    }
    s1 = std::min<int64_t>(s1, INT32_MAX);
    s2 = std::min<int64_t>(s2, INT32_MAX);
    const int64_t minimum = static_cast<int64_t>(RenderThread::kMinReclaimBytes);
    // Memory is freed when a frame lacked some, or when it failed for another reason (a render
    // target that could not be made, video memory running low): more room is what its retry
    // needs. A frame that came back only to run its completions here needs none, nor do the
    // frames that were queued behind a failed one (never executed, never counted a retry).
    bool reclaim = s1 > 0 || s2 > 0;
    for (RenderThreadFrame* f = taken.mpFirst; f != nullptr && !reclaim; f = f->mpNext) {
        reclaim = f->mRetryCount.load() > 0 && (f->mpContext == nullptr || !f->mpContext->HasCompletions());
    }
    if (reclaim) {
        if (GFXPlatformGetMemoryInfo().mMemoryBudget.load() > 0) {
            (gRenderHooks.mpReclaimVideo != nullptr ? gRenderHooks.mpReclaimVideo : &DefaultReclaimVideo)(
                static_cast<uint64_t>(std::max<int64_t>(2 * s2, minimum)));
        } else {
            s1 += s2;
        }
        (gRenderHooks.mpReclaimHeap != nullptr ? gRenderHooks.mpReclaimHeap : &DefaultReclaimHeap)(
            static_cast<uint64_t>(std::max<int64_t>(2 * s1, minimum)));
    }
    for (RenderThreadFrame* f = taken.mpFirst; f != nullptr; f = f->mpNext) {
        if (f->mpContext != nullptr) {
            f->mpContext->RunCompletionCallbacks();
        }
    }
    return taken;
}

// Queues frames (state 2) for the render thread. The first returnedCount of them came back for
// a retry: they go ahead of any frame queued since, and the render thread may go on once
// they are queued again.
void QueueFrames(RenderThreadState& s, FrameList& frames, int32_t returnedCount) {
    const int32_t count = frames.mCount;
    if (count == 0) {
        return;
    }
    s.mInFlight.fetch_add(count);
    {
        CriticalSectionScope lock(&s.mQueuedLock);
        RenderThreadFrame* at = nullptr;
        if (returnedCount > 0) {
            at = s.mQueued.mpFirst;
            while (at != nullptr && at->mFrameNumber < frames.mpFirst->mFrameNumber) {
                at = at->mpNext;
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            RenderThreadFrame* f = frames.PopFront();
            f->mState = 2;
            s.mQueued.InsertBefore(i < returnedCount ? at : nullptr, f);
        }
        s.mRetryPending -= returnedCount;
        s.mRetryHeld -= returnedCount;
    }
    s.mQueuedFrames.Release(count);
}

// Hands a retired frame's cache entries back; the GPU may read them until it passed the last
// frame that drew this one.
void RetireCacheEntries(RenderThreadFrame* frame) {
    if (frame->mCacheList.mpFirst == nullptr) {
        return;
    }
    if (GFXBufferCache* cache = GFXBufferCache::Get()) {
        cache->ReturnFrameList(frame->mCacheList, frame->mGpuFrameNumber);
    }
}

// Puts frames on the free list (state 0) and gives their counts back.
// The device token is about to leave the calling thread: the device lets its context go, so
// that a back end whose context is bound to one thread can hand it to the next holder.
void GiveUpDeviceContext() {
    if (GFXDevice* device = RenderDevice::GetDevice()) {
        device->ReleaseContext();
    }
}

void FreeFrames(RenderThreadState& s, RenderThreadFrame* const* frames, int32_t count) {
    if (count == 0) {
        return;
    }
    {
        CriticalSectionScope lock(&s.mFreeLock);
        for (int32_t i = 0; i < count; ++i) {
            RetireCacheEntries(frames[i]);
            frames[i]->mState = 0;
            s.mFree.Append(frames[i]);
        }
    }
    s.mInFlight.fetch_sub(count);
    s.mAvailableSlots.Release(count);
}

// Gives the token back when this thread holds it.
void GiveTokenBack(RenderThreadState& s) {
    if (s.mRenderHoldsDevice.load()) {
        s.mRenderHoldsDevice = false;
        GiveUpDeviceContext();
        s.mDeviceToken.Release(1);
    }
}

// Gives the token back when this thread holds it and the main thread asks for it.
void ReleaseTokenIfWanted(RenderThreadState& s) {
    if (s.mMainWantsDevice.load() != 0) {
        GiveTokenBack(s);
    }
}

// Executes the overlays' context (forced). A program the overlays asked for that was still
// being made when they were built leaves a completion behind once its wait is over; a frame's
// context goes back to the main thread for that, but the overlays' context is built and used up
// here, so its completions run here (the build on this thread asks the effect cache already)
// and the context executes again: the overlays are drawn in the pass that first shows them.
int32_t ExecuteOverlayContext(GFXFrameContext& context, GFXDevice& device, GFXRenderStatistics& statistics,
                              uint32_t gpuFrame, int32_t retryCount) {
    int32_t shortfall[2] = {};
    int32_t result = context.Execute(device, shortfall, statistics, true, gpuFrame, retryCount);
    // A creation that failed is made again at most a few times (the effect cache's limit).
    for (int32_t attempt = 0; attempt < 4 && result == -1 && context.HasCompletions(); ++attempt) {
        context.RunCompletionCallbacks();
        result = context.Execute(device, shortfall, statistics, true, gpuFrame, retryCount);
    }
    return result;
}

// Executes a frame's context, then draws its render frame (or, when the frame is absent or not
// ready and the overlays draw over the scene, the kept frame again) with the overlays' frame
// over it, and presents; overlays that draw alone are drawn without a frame under them. The
// caller holds the device; the overlays' frame is used up. Answers the context's result (0
// done, 1 not ready, -1 retry).
int32_t ExecuteFrame(RenderThreadFrame* f, RenderThreadFrame* kept, RenderThreadFrame* overlay = nullptr,
                     int32_t overlayMode = 1) {
    GFXPlatformContext* platform = GFXPlatformContext::Get();
    GFXRenderStatistics statistics;
    const uint32_t g = GFXPlatformGetFrameCounter();
    int32_t result = 0;
    // Each execution fills the next record of the ring; it is published when the execution
    // ends, so that a reader never sees a record half counted.
    struct Publish {
        GFXRenderStatistics& mStatistics;
        ~Publish() {
            if (RenderThreadState* s = gpState) {
                CriticalSectionScope lock(&s->mStatisticsLock);
                s->mStatisticsNewest = (s->mStatisticsNewest + 1) % RenderThread::kStatisticsCount;
                s->mStatistics[s->mStatisticsNewest] = mStatistics;
            }
        }
    } publish{statistics};
    if (f != nullptr && f->mpContext != nullptr && platform != nullptr) {
        result = f->mpContext->Execute(platform->GetDevice(), f->mShortfall, statistics, false, g,
                                       f->mRetryCount.load());
        if (result == -1) {
            f->mRetryCount.fetch_add(1);
            return -1;
        }
    }
    if (f != nullptr && result == 0 && f->mpContext != nullptr) {
        // Copies the frame recorded come before its passes, which may read them.
        f->mpContext->RunBufferCopies(g);
    }
    // The overlays' uploads are made at once (forced); when they fail, only the overlays are
    // left out of this pass.
    RenderFrameBase* overlayFrame = nullptr;
    if (overlay != nullptr && overlay->mpRenderFrame != nullptr && overlay->mpContext != nullptr &&
        platform != nullptr) {
        if (ExecuteOverlayContext(*overlay->mpContext, platform->GetDevice(), statistics, g,
                                  f != nullptr ? f->mRetryCount.load() : 0) == 0) {
            overlay->mpContext->RunBufferCopies(g);
            overlayFrame = overlay->mpRenderFrame;
        }
        overlay->mGpuFrameNumber = g;
        RetireCacheEntries(overlay);
        overlay->mCacheList = overlay->mpContext->GetCacheList();
        overlay->mpContext->GetCacheList() = GFXBufferCache::FrameList();
        overlay->mpContext = nullptr;
        overlay->mpRenderFrame = nullptr;
    }
    RenderThreadFrame* shown = f != nullptr && result == 0 ? f : overlayMode == 1 ? kept : nullptr;
    if (shown != nullptr && shown->mpRenderFrame == nullptr) {
        shown = nullptr;
    }
    if ((shown != nullptr || overlayFrame != nullptr) && platform != nullptr) {
        GFXPlatformBeginFrame();
        bool drewBackBuffer = false;
        if (shown != nullptr) {
            shown->mGpuFrameNumber = g;
            drewBackBuffer = shown->mpRenderFrame->Execute(*platform, statistics);
        }
        // Over a frame shown, or alone when the overlays ask for that; overlays drawn over the
        // scene with no frame to show under them wait for one.
        if (overlayFrame != nullptr && (shown != nullptr || overlayMode == 2)) {
            drewBackBuffer = overlayFrame->Execute(*platform, statistics) || drewBackBuffer;
        }
        if (drewBackBuffer && gRenderHooks.mpPresent != nullptr) {
            gRenderHooks.mpPresent();
            ++statistics.mPresents;
        }
        GFXPlatformEndFrame();
    }
    if (f != nullptr && result == 0) {
        if (f->mpContext != nullptr) {
            // The cache entries stay with the frame (a kept frame is drawn again) until it
            // is freed.
            RetireCacheEntries(f);
            f->mCacheList = f->mpContext->GetCacheList();
            f->mpContext->GetCacheList() = GFXBufferCache::FrameList();
        }
        f->mpContext = nullptr;
    }
    return result;
}

// After each executed frame: the dynamic resource cache takes back what the GPU has finished
// with, pooled render targets and dynamic draw data unused for 900 frames go, and the texture
// request counter moves on, so that a texture's next request may start reads for surfaces only
// asked for.
void ResourcePass(uint32_t frame, uint32_t completed) {
    if (GFXBufferCache* cache = GFXBufferCache::Get()) {
        cache->ReleaseCompleted(completed);
    }
    RenderTargetPool::Trim(frame);
    DynamicDrawPool::TrimUnused(static_cast<int32_t>(frame));
    K4Texture::AdvanceRequestCounter();
}

// Builds the overlays' frame of a pass in the overlay slot (nothing without the hook); answers
// 1 (over the frame shown) or 2 (alone).
int32_t BuildOverlayFrame(RenderThreadState& s, int32_t frameNumber, float elapsed, float sinceLastFrame) {
    if (gRenderHooks.mpBuildOverlayFrame == nullptr) {
        return 1;
    }
    s.mOverlay.Reset(frameNumber, s.mCompletedGpuFrame.load());
    return gRenderHooks.mpBuildOverlayFrame(s.mOverlay, elapsed, sinceLastFrame) == 2 ? 2 : 1;
}

void RenderThreadMain(void*) {
    CrashHandler::PrepareThread();
    RenderThreadState& s = *gpState;
    uint64_t last = NowCounter();
    uint64_t lastSignalled = last;
    RenderThreadFrame* repeat = nullptr;
    RenderThreadFrame* kept = nullptr;
    int32_t lastNumber = 1;
    int32_t lastDone = 1;
    for (;;) {
        bool signalled;
        if (repeat != nullptr) {
            PlatformSleep(4);
            signalled = true;
        } else {
            signalled = s.mQueuedFrames.WaitTimeout(20);
        }
        if (s.mRunning.load() == 0) {
            break;
        }
        if (!gMultithreaded.load() && repeat == nullptr && !signalled) {
            // The main thread executes its frames itself: no pass here touches the device
            // meanwhile, and the token waits in its semaphore for whoever asks next.
            GiveTokenBack(s);
            continue;
        }
        if (s.mRenderHoldsDevice.load()) {
            s.mCompletedGpuFrame = GFXPlatformPollCompletedFrame(false);
        }
        const double elapsed = SecondsSince(last);
        const double sinceLastFrame = SecondsSince(lastSignalled);
        if (elapsed < 0.05 && !signalled) {
            if (kept != nullptr && s.mSuspending.load() != 0) {
                FreeFrames(s, &kept, 1);
                kept = nullptr;
            }
            ReleaseTokenIfWanted(s);
            continue;
        }
        last = NowCounter();
        RenderThreadFrame* f = nullptr;
        if (repeat != nullptr) {
            f = repeat;
            repeat = nullptr;
        } else if (signalled) {
            bool waitForRequeue = false;
            {
                CriticalSectionScope lock(&s.mQueuedLock);
                if (s.mRetryPending > 0) {
                    waitForRequeue = true;
                } else {
                    f = s.mQueued.PopFront();
                    if (f != nullptr) {
                        f->mState = -1;
                    }
                }
            }
            if (waitForRequeue) {
                // Frames out for a retry go first: give the count back and look again soon.
                // A thread parking this one meanwhile gets the kept frame, as in an idle pass.
                if (kept != nullptr && s.mSuspending.load() != 0) {
                    FreeFrames(s, &kept, 1);
                    kept = nullptr;
                }
                s.mQueuedFrames.Release(1);
                ReleaseTokenIfWanted(s);
                PlatformSleep(1);
                continue;
            }
        }
        if (f != nullptr) {
            lastNumber = f->mFrameNumber;
        }
        if (!s.mRenderHoldsDevice.load()) {
            s.mDeviceToken.Wait();
            s.mRenderHoldsDevice = true;
            if (f == nullptr && !gMultithreaded.load()) {
                // Multithreading went off while this pass waited for the token.
                GiveTokenBack(s);
                continue;
            }
            s.mCompletedGpuFrame = GFXPlatformPollCompletedFrame(false);
        }
        s.mpExecuting = f;
        // Render jobs fall to this thread only while no worker may run them.
        if (JobScheduler::Exists() && JobScheduler::GetRenderJobLimit() == 0) {
            JobScheduler::RunRenderJobs(0, -1);
        }
        if (JobCallbacks* callbacks = JobCallbacks::Get()) {
            callbacks->RunPending(JobCallbacks::kRenderQueue);
        }
        if (f != nullptr && gRenderHooks.mpBeforeExecute != nullptr) {
            gRenderHooks.mpBeforeExecute();
        }
        const int32_t overlayMode =
            BuildOverlayFrame(s, lastNumber, static_cast<float>(elapsed), static_cast<float>(sinceLastFrame));
        if (signalled) {
            lastSignalled = NowCounter();
        }
        const int32_t result = ExecuteFrame(f, kept, &s.mOverlay, overlayMode);
        const bool retry = result == -1;
        if (result == 1) {
            repeat = f;
            f = nullptr;
        }
        if (f != nullptr && !retry) {
            lastDone = lastNumber;
        }
        const bool keep = f != nullptr && !retry && f->mpRenderFrame != nullptr && s.mSuspending.load() == 0;
        int32_t horizon;
        if (kept != nullptr) {
            horizon = kept->mFrameNumber - 1;
        } else if (repeat != nullptr) {
            horizon = repeat->mFrameNumber - 1;
        } else {
            horizon = keep ? lastDone - 1 : lastDone;
        }
        const uint32_t h = static_cast<uint32_t>(std::max(horizon, 0));
        const uint32_t completed = s.mCompletedGpuFrame.load();
        if (f != nullptr && !retry && gRenderHooks.mpEffectCacheUpdate != nullptr) {
            gRenderHooks.mpEffectCacheUpdate(h, completed);
        }
        K4GFXResource::ProcessUnused(h, completed);
        K4RenderResource::ProcessDeferredDeletes(h, completed);
        if (f != nullptr && !retry) {
            ResourcePass(static_cast<uint32_t>(lastNumber), completed);
        }
        s.mpExecuting = nullptr;
        ReleaseTokenIfWanted(s);

        if (f != nullptr && retry) {
            FrameList behind;
            {
                CriticalSectionScope lock(&s.mQueuedLock);
                behind = s.mQueued.TakeAll();
                s.mRetryPending += behind.mCount + 1;
            }
            for (int32_t i = 0; i < behind.mCount; ++i) {
                s.mQueuedFrames.Wait();
            }
            const int32_t returned = behind.mCount + 1;
            {
                CriticalSectionScope lock(&s.mReturnedLock);
                f->mState = 1;
                s.mReturned.Append(f);
                for (RenderThreadFrame* b = behind.mpFirst; b != nullptr; b = b->mpNext) {
                    b->mState = 1;
                }
                s.mReturned.AppendAll(behind);
            }
            s.mInFlight.fetch_sub(returned);
            s.mAvailableSlots.Release(returned);
        } else if (f != nullptr && keep) {
            if (kept != nullptr) {
                FreeFrames(s, &kept, 1);
            }
            kept = f;
        } else if (f != nullptr) {
            FreeFrames(s, &f, 1);
        } else if (kept != nullptr && s.mSuspending.load() != 0) {
            FreeFrames(s, &kept, 1);
            kept = nullptr;
        }
    }
    if (kept != nullptr) {
        FreeFrames(s, &kept, 1);
    }
    if (s.mRenderHoldsDevice.load()) {
        s.mRenderHoldsDevice = false;
        GiveUpDeviceContext();
        s.mDeviceToken.Release(1);
    }
}

void ResetCurrent(RenderThreadState& s, RenderThreadFrame* frame, int32_t number) {
    frame->Reset(number, s.mCompletedGpuFrame.load());
    s.mStack[s.mTop] = frame;
}

// Executes the current frame on the calling thread (multithreaded rendering off): retried
// after a reclaim while GPU memory runs short, repeated after 4 ms while not ready.
void ExecuteHere(RenderThreadState& s, RenderThreadFrame* cur) {
    K4RenderResource::ProcessReleases();
    // The overlays advance by the time since the last frame executed here; each frame comes
    // from the main thread, so none is late.
    const uint64_t now = NowCounter();
    const double elapsed = s.mLastOverlayPass != 0 ? SecondsSince(s.mLastOverlayPass) : 0.0;
    s.mLastOverlayPass = now;
    const int32_t overlayMode = BuildOverlayFrame(s, cur->mFrameNumber, static_cast<float>(elapsed), 0.0f);
    for (;;) {
        if (gRenderHooks.mpBeforeExecute != nullptr) {
            gRenderHooks.mpBeforeExecute();
        }
        const int32_t result = ExecuteFrame(cur, nullptr, &s.mOverlay, overlayMode);
        if (result == 0) {
            break;
        }
        if (result == 1) {
            PlatformSleep(4);
            continue;
        }
        {
            CriticalSectionScope lock(&s.mReturnedLock);
            s.mReturned.Append(cur);
        }
        s.mAvailableSlots.Release(1);
        const int32_t taken = CollectReturned(s, false).mCount;
        CriticalSectionScope lock(&s.mQueuedLock);
        s.mRetryHeld -= taken; // executed again here, not queued
    }
    const uint32_t completed = GFXPlatformPollCompletedFrame(false);
    s.mCompletedGpuFrame = completed;
    K4GFXResource::ProcessUnused(static_cast<uint32_t>(cur->mFrameNumber), completed);
    K4RenderResource::ProcessDeferredDeletes(static_cast<uint32_t>(cur->mFrameNumber), completed);
    ResourcePass(static_cast<uint32_t>(cur->mFrameNumber), completed);
}

bool OwnsDevice(const RenderThreadState& s) {
    return s.mOwner.load() == PlatformGetCurrentThreadId();
}

// Without multithreaded rendering the main thread executes its frames itself, so it keeps the
// device until multithreading comes back: a Resume there (a scene switch's, whose Suspend did
// nothing) must not hand the device to another thread's Suspend while frames are drawn here.
bool KeepsDeviceWhileSingleThreaded() {
    return !gMultithreaded.load() && IsMainThread();
}

// The owner gives the token to the render thread (or to whoever waits for it next) and stops
// asking for it; it stays the owner.
void ReleaseToken(RenderThreadState& s) {
    s.mMainWantsDevice = 0;
    if (s.mMainHoldsDevice.load()) {
        s.mMainHoldsDevice = false;
        GiveUpDeviceContext();
        s.mDeviceToken.Release(1);
    }
}

// The owner asks for the token and waits until the render thread hands it over at the end of
// its pass.
void TakeToken(RenderThreadState& s) {
    s.mMainWantsDevice = 1;
    if (!s.mMainHoldsDevice.load()) {
        s.mDeviceToken.Wait();
        s.mMainHoldsDevice = true;
    }
}

// Makes the calling thread the owner of the device side, waiting while another thread owns it.
// The main thread keeps window messages flowing meanwhile; a message handler run inside the
// wait that became the owner and kept it (a suspend without a resume) leaves this thread the
// owner. The region nesting is the caller's to count.
void TakeOwnership(RenderThreadState& s) {
    const uint64_t self = PlatformGetCurrentThreadId();
    if (s.mOwner.load() == self) {
        return;
    }
    if (IsMainThread()) {
        for (;;) {
            if (s.mOwnerFree.WaitOrMessage(100)) {
                break;
            }
            PumpMessages();
            if (s.mOwner.load() == self) {
                return;
            }
        }
    } else {
        s.mOwnerFree.Wait();
    }
    s.mRegionNesting = 0;
    s.mOwnerIsMain = IsMainThread();
    s.mOwner = self;
}

// The owner gives the token and the device side up; the render thread counts as running again.
void GiveUpOwnership(RenderThreadState& s) {
    ReleaseToken(s);
    s.mRegionNesting = 0;
    s.mOwnerIsMain = false;
    s.mOwner = 0;
    JobScheduler::SetRenderThreadActive(true);
    s.mOwnerFree.Release(1);
}

} // namespace

void RenderThreadFrame::Reset(int32_t frameNumber, uint32_t completedGpuFrame) {
    RetireCacheEntries(this);
    mHeap.Reset();
    mFrameNumber = frameNumber;
    mGpuFrameNumber = 0;
    mShortfall[0] = mShortfall[1] = 0;
    mpRenderFrame = nullptr;
    mpContext =
        mHeap.NewObject<GFXFrameContext>(mHeap, static_cast<uint32_t>(frameNumber), completedGpuFrame);
    mRetryCount = 0;
}

void RenderThread::SetHooks(const Hooks& hooks) {
    gRenderHooks = hooks;
}

const RenderThread::Hooks& RenderThread::GetHooks() {
    return gRenderHooks;
}

void RenderThread::FatalError(const char* message) {
    if (gRenderHooks.mpFatalError != nullptr) {
        gRenderHooks.mpFatalError(message);
    }
    std::fprintf(stderr, "%s\n", message);
    PlatformEndProcess(1);
}

void RenderThread::Start() {
    if (gpState != nullptr) {
        return;
    }
    gpState = new RenderThreadState();
    gpState->mRunning = 1;
    ThreadCreateParams params;
    params.mName = "RenderThread";
    params.mpEntry = &RenderThreadMain;
    params.mRole = eThreadRole_Render;
    params.mStackSize = kStackSize;
    params.mScratchSize = kScratchSize;
    params.mLevelHint = kLevelHint;
    params.mProcessorHint = kProcessorHint;
    gpThread = Thread::Create(params);
    if (gpThread == nullptr) {
        RenderThread::FatalError("The render thread could not be started");
    }
    ResetCurrent(*gpState, gpState->mStack[0], gFrameCounter.fetch_add(1));
    JobScheduler::SetRenderThreadActive(true);
}

void RenderThread::Stop() {
    RenderThreadState* s = gpState;
    if (s == nullptr) {
        return;
    }
    SubmitFrame();
    Suspend();
    // The calling thread keeps the device side through the join (without multithreading the
    // Suspend took nothing, and another owner is waited for here): no other thread's Suspend
    // begins on a render thread that is ending.
    TakeOwnership(*s);
    s->mRunning = 0;
    ReleaseToken(*s);
    s->mQueuedFrames.Release(1);
    gpThread->Join();
    TakeToken(*s);
    delete gpThread;
    gpThread = nullptr;
    JobScheduler::SetRenderThreadActive(false);
    const uint32_t g = GFXPlatformGetFrameCounter();
    // The overlays' slot keeps its last pass's cache entries until its next pass: there is
    // none now, so they go back to the cache with the other frames'.
    RetireCacheEntries(&s->mOverlay);
    gpState = nullptr;
    delete s;
    K4RenderResource::ProcessReleases();
    K4RenderResource::ProcessDeferredDeletes(static_cast<uint32_t>(gFrameCounter.load() + 1), g);
}

bool RenderThread::IsStarted() {
    return gpState != nullptr;
}

const Thread* RenderThread::GetThread() {
    return gpThread;
}

void RenderThread::SetMultithreaded(bool multithreaded) {
    if (gMultithreaded.load() != multithreaded) {
        SubmitFrame();
        Suspend();
        gMultithreaded = multithreaded;
    }
}

bool RenderThread::IsMultithreaded() {
    return gMultithreaded.load();
}

bool RenderThread::BeginFrame() {
    RenderThreadState* s = gpState;
    if (s == nullptr || s->mReentrancy != 0) {
        return false;
    }
    if (s->mStack[s->mTop]->mpRenderFrame != nullptr && s->mTop < kFrameCount - 1) {
        Flush();
        RenderThreadFrame* frame = AcquireFrame(0);
        ++s->mTop;
        ResetCurrent(*s, frame, gFrameCounter.load() - 1);
    }
    RenderThreadFrame* cur = s->mStack[s->mTop];
    if (cur->mpRenderFrame != nullptr) {
        return false;
    }
    auto create =
        gRenderHooks.mpCreateRenderFrame != nullptr ? gRenderHooks.mpCreateRenderFrame : &CreateDefaultFrame;
    cur->mpRenderFrame = create(cur->mHeap, cur->mFrameNumber, cur->mpContext);
    if (cur->mpRenderFrame == nullptr) {
        return false;
    }
    cur->mpRenderFrame->Begin();
    return true;
}

void RenderThread::SubmitFrame() {
    RenderThreadState* s = gpState;
    if (s == nullptr) {
        return;
    }
    Guarded guard(s);
    RenderThreadFrame* cur = s->mStack[s->mTop];
    if (!gMultithreaded.load()) {
        if (CanUseDevice()) {
            ExecuteHere(*s, cur);
        }
        if (s->mTop > 0) {
            // The nested slot goes back to the free list; the outer frame is current again.
            FreeFrames(*s, &cur, 1);
            s->mInFlight.fetch_add(1);
            --s->mTop;
        } else {
            ResetCurrent(*s, cur, gFrameCounter.fetch_add(1));
        }
        return;
    }
    FrameList frames = CollectReturned(*s, false);
    ReleaseDevice();
    const int32_t returned = frames.mCount;
    frames.Append(cur);
    K4RenderResource::ProcessReleases();
    QueueFrames(*s, frames, returned);
    if (s->mTop <= 0) {
        RenderThreadFrame* frame = AcquireFrame(0);
        ResetCurrent(*s, frame, gFrameCounter.fetch_add(1));
    } else {
        --s->mTop;
    }
}

void RenderThread::Flush() {
    RenderThreadState* s = gpState;
    if (s == nullptr || !gMultithreaded.load() || s->mReentrancy != 0) {
        return;
    }
    s->mReentrancy = 1;
    FrameList frames = CollectReturned(*s, false);
    if (frames.mCount > 0) {
        ReleaseDevice();
        K4RenderResource::ProcessReleases();
        QueueFrames(*s, frames, frames.mCount);
    }
    s->mReentrancy = 0;
}

void RenderThread::Sync() {
    RenderThreadState* s = gpState;
    if (s == nullptr || s->mReentrancy > 0) {
        return;
    }
    Flush();
    if (!gMultithreaded.load()) {
        K4RenderResource::ProcessDeferredDeletes(static_cast<uint32_t>(gFrameCounter.load() - 1),
                                                 GFXPlatformGetFrameCounter());
        return;
    }
    Guarded guard(s);
    K4RenderResource::ProcessReleases();
    ReleaseDevice();
}

RenderThreadFrame* RenderThread::AcquireFrame(int32_t timeoutMs) {
    RenderThreadState* s = gpState;
    if (s == nullptr) {
        return nullptr;
    }
    if (timeoutMs <= 0) {
        WaitAvailable(*s);
    } else {
        const uint64_t start = NowCounter();
        for (;;) {
            const int32_t elapsed = static_cast<int32_t>(SecondsSince(start) * 1000.0);
            if (elapsed >= timeoutMs) {
                return nullptr;
            }
            if (s->mAvailableSlots.WaitOrMessage(timeoutMs - elapsed)) {
                break;
            }
            PumpMessages();
        }
    }
    for (;;) {
        {
            CriticalSectionScope lock(&s->mFreeLock);
            if (RenderThreadFrame* frame = s->mFree.PopFront()) {
                frame->mState = -1;
                return frame;
            }
        }
        // The count taken belongs to a returned frame: queue the returned frames again and
        // wait for a slot to come free.
        FrameList frames = CollectReturned(*s, true);
        QueueFrames(*s, frames, frames.mCount);
        WaitAvailable(*s);
    }
}

void RenderThread::Suspend() {
    RenderThreadState* s = gpState;
    if (s == nullptr || Thread::GetCurrentRole() == eThreadRole_Render) {
        return;
    }
    if (!gMultithreaded.load()) {
        // Single-threaded, the main thread runs the frames itself and keeps the device until
        // multithreading comes back: another thread waiting for it would wait that long.
        if (IsMainThread() || (s->mOwnerIsMain.load() && s->mOwner.load() != 0)) {
            return;
        }
    }
    // The waits below pump messages on the main thread; a handler run there cannot begin a
    // frame.
    Guarded guard(s);
    TakeOwnership(*s);
    ++s->mRegionNesting;
    if (s->mMainHoldsDevice.load()) {
        // The owner holds the device already (the main thread since the start or since a suspend
        // its next submit ends, or a suspend inside another of the same thread): the render
        // thread executes nothing until it is given back.
        return;
    }
    ++s->mSuspendNesting;
    s->mParkCount.fetch_add(1, std::memory_order_relaxed);
    if (s->mInFlight.load() > 0) {
        s->mSuspending = 1;
        ReleaseToken(*s);
        // Every frame but those no wait here could bring back: the main thread's stack (one,
        // or more while a nested frame is being built) and, while frames handed back for a
        // retry are held by a caller of CollectReturned (this thread reclaiming memory for
        // them), those frames and the queued ones, which cannot go before them.
        for (;;) {
            int32_t unreachable = 1 + s->mTop.load();
            {
                CriticalSectionScope lock(&s->mQueuedLock);
                if (s->mRetryHeld > 0) {
                    unreachable += s->mRetryHeld + s->mQueued.mCount;
                }
            }
            if (s->mSuspended.mCount >= kFrameCount - unreachable) {
                break;
            }
            if (RenderThreadFrame* frame = AcquireFrame(20)) {
                s->mSuspended.Append(frame);
            }
        }
        if (s->mSuspendNesting == 1) {
            const int32_t count = s->mSuspended.mCount;
            {
                CriticalSectionScope lock(&s->mFreeLock);
                while (RenderThreadFrame* frame = s->mSuspended.PopFront()) {
                    frame->mState = 0;
                    s->mFree.Append(frame);
                }
            }
            s->mAvailableSlots.Release(count);
        }
    }
    TakeToken(*s);
    // An inner Suspend (run from a wait of the outer one: a reclaim, a message handler) leaves
    // the render thread giving its frames up until the outer one has all it waits for.
    if (--s->mSuspendNesting == 0) {
        s->mSuspending = 0;
    }
    JobScheduler::SetRenderThreadActive(false);
}

void RenderThread::Resume() {
    RenderThreadState* s = gpState;
    if (s == nullptr) {
        return;
    }
    Guarded guard(s);
    if (!OwnsDevice(*s) || KeepsDeviceWhileSingleThreaded()) {
        return;
    }
    // A Resume too many, run inside a wait of the owner's own Suspend, cannot end the region
    // of that Suspend.
    if (s->mRegionNesting > s->mSuspendNesting) {
        --s->mRegionNesting;
    }
    if (s->mRegionNesting == 0) {
        GiveUpOwnership(*s);
    } else if (s->mRegionNesting == s->mSuspendNesting) {
        // Every region left is a Suspend still waiting for its frames (this one ended a
        // suspend made from inside that wait): the render thread needs the token to bring
        // them back. The owner keeps the device side and takes the token again at the end.
        ReleaseToken(*s);
    }
}

bool RenderThread::IsSuspended() {
    const RenderThreadState* s = gpState;
    return s != nullptr && OwnsDevice(*s) && s->mMainHoldsDevice.load();
}

GFXFrameContext* RenderThread::GetCurrentFrameContext() {
    return gpState != nullptr ? gpState->mStack[gpState->mTop]->mpContext : nullptr;
}

RenderFrameBase* RenderThread::GetCurrentRenderFrame() {
    return gpState != nullptr ? gpState->mStack[gpState->mTop]->mpRenderFrame : nullptr;
}

int32_t RenderThread::GetCurrentFrameNumber() {
    return gpState != nullptr ? gpState->mStack[gpState->mTop]->mFrameNumber : 0;
}

int32_t RenderThread::GetFrameCounter() {
    return gFrameCounter.load();
}

void RenderThread::ResetFrameCounter() {
    if (gpState == nullptr) {
        gFrameCounter.store(kFirstFrameNumber);
    }
}

bool RenderThread::CanUseDevice() {
    const int32_t role = Thread::GetCurrentRole();
    if (role == eThreadRole_Render) {
        return true;
    }
    RenderThreadState* s = gpState;
    if (IsMainThread() && (s == nullptr || !gMultithreaded.load())) {
        return true;
    }
    // Whichever thread owns the device side uses the device while it holds the token: the main
    // thread, or another thread between its Suspend and its Resume.
    return s != nullptr && OwnsDevice(*s) && s->mMainHoldsDevice.load();
}

void RenderThread::ReleaseDevice() {
    RenderThreadState* s = gpState;
    if (s == nullptr || !OwnsDevice(*s) || KeepsDeviceWhileSingleThreaded()) {
        return;
    }
    if (s->mSuspendNesting > 0) {
        // A submit in a message handler run inside a wait of the owner's own Suspend: the
        // render thread gets the token, the Suspend in progress keeps the device side.
        ReleaseToken(*s);
        return;
    }
    GiveUpOwnership(*s);
}

void RenderThread::AcquireDevice() {
    RenderThreadState* s = gpState;
    if (s == nullptr) {
        return;
    }
    TakeOwnership(*s);
    TakeToken(*s);
}

int32_t RenderThread::GetFreeCount() {
    RenderThreadState* s = gpState;
    if (s == nullptr) {
        return 0;
    }
    CriticalSectionScope lock(&s->mFreeLock);
    return s->mFree.mCount;
}

int32_t RenderThread::GetInFlightCount() {
    return gpState != nullptr ? gpState->mInFlight.load() : 0;
}

int32_t RenderThread::GetSuspendCount() {
    return gpState != nullptr ? gpState->mParkCount.load(std::memory_order_relaxed) : 0;
}

int32_t RenderThread::GetStackTop() {
    return gpState != nullptr ? gpState->mTop.load() : 0;
}

GFXRenderStatistics RenderThread::GetStatistics(int32_t age) {
    RenderThreadState* s = gpState;
    if (s == nullptr || age < 0 || age >= kStatisticsCount) {
        return GFXRenderStatistics();
    }
    CriticalSectionScope lock(&s->mStatisticsLock);
    return s->mStatistics[(s->mStatisticsNewest + kStatisticsCount - age) % kStatisticsCount];
}

uint32_t RenderThread::GetCompletedGpuFrame() {
    return gpState != nullptr ? gpState->mCompletedGpuFrame.load() : 0;
}

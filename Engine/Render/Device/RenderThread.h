// RenderThread: the single render thread ("RenderThread") and its frame queue. The main
// thread builds each frame into a frame slot (RenderThreadFrame) and hands it over with
// SubmitFrame; the render thread executes the slot's GPU context and render frame, presents
// and gives the slot back. Four slots exist for the whole run: one is always the main
// thread's current frame, the other three are free, queued, being executed, kept as the last
// presented frame, or returned to the main thread for a retry when GPU memory ran short (the
// main thread then reclaims memory and queues it again with the frames behind it).
//
// The same object passes the device token, the exclusive right to make calls on the device's
// immediate context, between the render thread and one other thread, the device's owner:
// Suspend drains the queue and takes the token for the calling thread, Resume (and the next
// submit) gives it back. One thread at a time owns the device, from its Suspend to its last
// matching Resume (Suspends of the owner nest), or, for a Suspend with no Resume (a display
// change), to the ReleaseDevice of its next submit; the main thread owns it from Start until
// its first Resume or submit. A Suspend of another thread waits
// until the owner has given it up. A Resume or ReleaseDevice of a thread that does not own the
// device does nothing.
//
// With multithreaded rendering off, SubmitFrame executes the frame on the calling thread; the
// main thread then keeps the device (its Resume gives nothing up until multithreading comes
// back), and another thread's Suspend neither waits for it nor gets it.
//
// Threads: the main thread builds, submits, suspends and resumes; the render thread executes;
// any thread may ask CanUseDevice, and any thread but the render thread may suspend and resume.
// The suspend list and the nesting counts belong to the owner alone.
//
// Lock order: the device's ownership (a semaphore count, taken first and held from Suspend to
// Resume; never waited for while a lock is held), then at most one of the free, returned and
// queued list locks (held only for list operations, never two at once), then the statistics
// lock. Every semaphore wait (the ownership, a slot, the token, a queued frame) happens outside
// all locks, and each has its waker: the ownership is given back by the owner's last Resume or
// its next submit; slots and the token by the render thread after every pass and every idle
// wait (20 ms); queued frames by the main thread.
// So that these always come:
// - the owner never waits for a thread that is waiting for the ownership: it must not wait for
//   the main thread (other than through window messages, which the main thread keeps handling
//   while it waits for the ownership or a slot: PlatformSemaphore::WaitOrMessage and the pump
//   hook, run on the main thread only), nor for a job that parks the render thread;
// - a Suspend made inside a wait of the owner's own Suspend (a reclaim, a message handler)
//   nests, and its Resume hands the token back to the render thread so that the outer wait
//   ends;
// - the render thread never waits for a thread that may suspend.
// A message handler running inside a main-thread wait cannot begin another frame.
#pragma once

#include "Core/Memory/LinearHeap.h"
#include "Render/Device/GFXBufferCache.h"

#include <atomic>
#include <cstdint>

class GFXFrameContext;
class RenderFrameBase;
class Thread;
struct GFXRenderStatistics;

// One frame slot; the main thread owns it while its state is -1.
struct RenderThreadFrame {
    RenderThreadFrame* mpPrev = nullptr;
    RenderThreadFrame* mpNext = nullptr;
    // Everything built for the frame; reset, not freed, when the slot is reused.
    LinearHeap mHeap{0x100000};
    GFXFrameContext* mpContext = nullptr;
    RenderFrameBase* mpRenderFrame = nullptr;
    // Bytes that could not be had when an execution failed: dynamic data, resources.
    int32_t mShortfall[2] = {};
    // -1 held by the main thread, 0 free, 1 returned for retry, 2 queued.
    int32_t mState = -1;
    std::atomic<int32_t> mRetryCount{0};
    uint32_t mGpuFrameNumber = 0;
    int32_t mFrameNumber = 0;
    // The dynamic GPU resource cache's entries of the executed frame, taken from its context;
    // returned to the cache, fenced by the last GPU frame that drew it, when the frame is freed
    // or reset.
    GFXBufferCache::FrameList mCacheList;

    // Empties the heap (running its objects' destructors), numbers the frame and gives it a
    // fresh GPU context.
    void Reset(int32_t frameNumber, uint32_t completedGpuFrame);
};

class RenderThread {
public:
    RenderThread() = delete;

    static constexpr int32_t kFrameCount = 4;
    // The most frames whose per-frame storage can be out of a recycling pool at once, which the
    // pools that must never grow in steady frames (the graphics resource manager's blocks, the
    // buffer cache's parameter buffers) are sized by: storage taken while a frame is built comes
    // back only once the frame after it has executed and one sweep (or ring slot) later, and
    // meanwhile every slot may hold a newer frame: one being built, the others queued,
    // executing or kept.
    static constexpr int32_t kRecycleDepth = kFrameCount + 2;
    static constexpr int32_t kStatisticsCount = 4;
    static constexpr int32_t kMaxRetries = 5;
    static constexpr uint64_t kMinReclaimBytes = 0x2000000;
    static constexpr int32_t kStackSize = 8 * 1024 * 1024;
    // The render thread's scratch area: the sort arrays of the passes' draw lists and other
    // per-pass temporaries are cut from it, so that executing a frame takes nothing from the
    // heap.
    static constexpr int32_t kScratchSize = 0x20000;
    // Kept with the thread as every engine thread's hints are; the system places it.
    static constexpr int32_t kLevelHint = 0;
    static constexpr int32_t kProcessorHint = 2;

    // What the render thread reaches above or beside itself; every entry may be null.
    struct Hooks {
        // Shows the back buffer (the render device's Present); render thread, token held.
        void (*mpPresent)() = nullptr;
        // Handles waiting window messages (the platform application's pump); main thread.
        void (*mpPumpMessages)() = nullptr;
        // Asks the resource cache to free video memory / memory (default: the handle cache).
        void (*mpReclaimVideo)(uint64_t bytes) = nullptr;
        void (*mpReclaimHeap)(uint64_t bytes) = nullptr;
        // Ends the program with a message (default: the message on the error stream and the
        // process's end with exit code 1).
        void (*mpFatalError)(const char* message) = nullptr;
        // Makes the render frame of a slot in its heap (default: a RenderFrameClear).
        RenderFrameBase* (*mpCreateRenderFrame)(LinearHeap& heap, int32_t frameNumber,
                                                GFXFrameContext* context) = nullptr;
        // Once per executed frame, before unused resources are released: the effect cache's
        // eviction with the release horizon and the completed GPU frame; render thread.
        void (*mpEffectCacheUpdate)(uint32_t horizon, uint32_t completedGpuFrame) = nullptr;
        // Just before each execution of a submitted frame (not an idle pass; a frame tried
        // again passes again), on the thread executing it, token held: a run that must draw
        // the same frames every time waits there for work still in flight.
        void (*mpBeforeExecute)() = nullptr;
        // Builds the overlays' frame of a pass into slot, which was reset for the pass (its
        // heap emptied, a fresh GPU context, the number of the frame last taken): elapsed is
        // the time since the previous pass, sinceLastFrame the time since a frame last came
        // from the main thread. Answers 1 when the overlays draw over the frame shown, 2 when
        // they draw alone; leaves slot.mpRenderFrame null when nothing is to be drawn. Called
        // once a pass with the token held, on the thread that executes the frames.
        int32_t (*mpBuildOverlayFrame)(RenderThreadFrame& slot, float elapsed,
                                       float sinceLastFrame) = nullptr;
    };
    static void SetHooks(const Hooks& hooks);
    static const Hooks& GetHooks();
    // The graphics layer's fatal-error path: the hook, then the message on the error stream
    // and the process's end with exit code 1.
    [[noreturn]] static void FatalError(const char* message);

    // Creates the object and the thread; frame 2 becomes the current frame. The main thread
    // keeps the device token until it first gives it up.
    static void Start();
    // Submits, drains, stops and joins the thread, destroys the slots and runs every pending
    // render-resource deletion.
    static void Stop();
    static bool IsStarted();
    // The render thread's object between Start and Stop; null otherwise. Main thread.
    static const Thread* GetThread();
    static void SetMultithreaded(bool multithreaded);
    static bool IsMultithreaded();

    // Begins a frame in the current slot (pushing a nested slot when the current one was
    // begun); false without an object, inside a message handler of a wait, or with four
    // nested frames.
    static bool BeginFrame();
    static void SubmitFrame();
    static void Flush();
    static void Sync();
    // A free slot, waiting for one (pumping messages); timeoutMs 0 waits for ever, otherwise
    // null after timeoutMs milliseconds.
    static RenderThreadFrame* AcquireFrame(int32_t timeoutMs);
    // Takes the device for the calling thread (waiting while another thread owns it), drains
    // the frames in flight first; nothing on the render thread.
    static void Suspend();
    // Ends the calling thread's innermost Suspend; the last gives the device back.
    static void Resume();
    // Whether the calling thread has the render thread parked: it owns the device and holds
    // the token (from a Suspend, or from Start, until it gives them up). False without an
    // object.
    static bool IsSuspended();

    static GFXFrameContext* GetCurrentFrameContext();
    static RenderFrameBase* GetCurrentRenderFrame();
    static int32_t GetCurrentFrameNumber();
    // The number the next frame gets (2 at the first start).
    static int32_t GetFrameCounter();
    // Puts the frame counter back to its first value, for an engine that shuts down for good
    // while the process goes on (a restart keeps counting: kept resources and caches stamped
    // with frame numbers would otherwise look used in the future). Only while stopped.
    static void ResetFrameCounter();
    // True on the render thread, on the main thread without multithreaded rendering, and on the
    // device side's owner while it holds the token (the main thread, or another thread between
    // its Suspend and its Resume); false on any other thread.
    static bool CanUseDevice();
    // The owner gives the token and the ownership up (inside a wait of its own Suspend, only the
    // token); nothing on another thread, nor on the main thread without multithreading.
    static void ReleaseDevice();
    // Takes the ownership (waiting for another owner) and the token, without a Suspend's drain.
    static void AcquireDevice();

    // Observations for tests and statistics.
    static int32_t GetFreeCount();
    static int32_t GetInFlightCount();
    static int32_t GetStackTop();
    // Suspends since Start that took the device from the render thread (parked it); a Suspend
    // of the thread already holding the device counts nothing.
    static int32_t GetSuspendCount();
    static uint32_t GetCompletedGpuFrame();
    // The counts of one of the last four executions: age 0 the newest, 3 the oldest; zeros
    // for an execution that has not happened, an age out of range, or without an object.
    static GFXRenderStatistics GetStatistics(int32_t age);
};

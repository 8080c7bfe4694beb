// ThreadPool_Default: the engine's thread pool. Workers named "ThreadPool_<name>_<index>"
// sleep on one work semaphore; each release of it stands for exactly one queued item, one
// worker's share of a pause request, or one wake-up at destruction, so a worker that wakes
// either takes its part in a pause, takes the first queued item, or (once stopping, with the
// queue empty) ends.
//
// Pause handshake: the pausing thread sets the countdown to the number of live workers and
// releases the semaphore as often; every worker that wakes while the countdown is above zero
// lowers it and blocks on the resume event, and the one that reaches zero sets the
// acknowledge event. Resume sets the resume event; the last worker out resets it and sets
// the acknowledge event again. Both sides count live workers (started, not failed), never
// the requested count, so a failed start or a lowered request cannot stall the handshake.
//
// Destruction: a paused pool is resumed first; then, while at least one worker lives, the
// destructor sleeps in 50 ms steps until the workers have emptied the queue, wakes every
// worker and joins it. Items left (a pool without workers) are freed without being called.
//
// Threads: QueueWorkItem, QueueBatch, AddToBatch and the getters may be called from any
// thread (AddToBatch only touches the caller's batch). SetThreadCount, SetScratchSize,
// SetSetting, Pause, Resume and destruction belong to the owning thread, which must not be
// one of the pool's workers (a worker cannot acknowledge its own pause or join itself).
#pragma once

#include "Core/String.h"
#include "Core/Thread/ThreadPool.h"

#include "CriticalSection.h"
#include "PlatformEvent.h"
#include "PlatformSemaphore.h"

#include <atomic>
#include <cstdint>

class Thread;

class ThreadPool_Default final : public ThreadPool {
public:
    // Level hint and stack size of every worker.
    static constexpr int32_t kWorkerLevelHint = 2;
    static constexpr int32_t kWorkerStackSize = 0x20000;
    // The step of the destructor's wait for the queue to empty.
    static constexpr int32_t kDrainSleepMs = 50;

    // A pool without workers; SetThreadCount starts them.
    ThreadPool_Default(int32_t poolIndex, const String& name);
    ~ThreadPool_Default() override;

    int32_t GetIdleEstimate() override;
    int32_t GetSetting() override { return mSetting; }
    int32_t GetThreadCount() override { return mRequestedThreadCount; }
    bool SetSetting(int32_t value) override;
    // False (the count still recorded) when the pool's semaphore or events could not be
    // made, so no worker can run, or when the worker list could not grow. A worker whose
    // thread could not be made leaves an empty entry and counts as started.
    bool SetThreadCount(int32_t count, int32_t threadFlags) override;
    void SetScratchSize(int32_t bytes) override { mScratchSize = bytes; }
    // False, queueing nothing, when no item block could be had.
    bool AddToBatch(WorkBatch& batch, WorkItem::Callback callback, void* userData) override;
    bool QueueWorkItem(WorkItem::Callback callback, void* userData) override;
    void QueueBatch(WorkBatch& batch) override;
    // Returns once every live worker is blocked; items queued meanwhile wait. A nested
    // Pause only counts.
    int32_t Pause() override;
    // Undoes one Pause; the last one returns once every worker has left the pause. Without
    // a matching Pause it does nothing and returns 0.
    int32_t Resume() override;

    // Starts one more worker (one step of SetThreadCount); false when the worker list could
    // not grow. A failed thread creation leaves an empty entry.
    bool AddThread(int32_t threadFlags);

    const String& GetName() const { return mName; }
    int32_t GetPoolIndex() const { return mPoolIndex; }
    // Entries of the worker list (empty ones included) and the workers among them that run.
    int32_t GetWorkerListSize() const { return mThreadListSize; }
    int32_t GetLiveWorkerCount() const { return mLiveWorkers; }
    // Entry index of the worker list, null for an empty entry or an index out of range.
    const Thread* GetWorker(int32_t index) const;
    // Items waiting in the queue.
    int32_t GetQueuedCount();

private:
    static void WorkerMain(void* pool);
    void FreeQueue();
    void ResumeAll();

    String mName;
    // The pool's entry in the default-pool table; kept, not used.
    int32_t mPoolIndex;
    int32_t mSetting = 1;
    int32_t mRequestedThreadCount = 1;
    int32_t mScratchSize = 0;
    // Owning thread only.
    int32_t mPauseNesting = 0;
    // Set under mLock once destruction has begun; workers read it under mLock.
    int32_t mStopFlag = 0;
    // Live workers still to acknowledge the pause in progress.
    std::atomic<int32_t> mPauseCountdown{0};
    // Workers that have left the pause in progress.
    std::atomic<int32_t> mResumedCount{0};
    // Callbacks running right now.
    std::atomic<int32_t> mRunningItems{0};
    // How many workers the pause in progress stopped; the last of them to leave ends it.
    // Written by the owning thread before the workers are released, read by the workers.
    std::atomic<int32_t> mPausedWorkers{0};

    // The workers, owned: an array of mThreadListCapacity entries of which the first
    // mThreadListSize are in use (null for a worker that could not be made). Touched only by
    // the owning thread. A plain array until the engine has its dynamic array.
    Thread** mppThreads = nullptr;
    int32_t mThreadListSize = 0;
    int32_t mThreadListCapacity = 0;
    int32_t mLiveWorkers = 0;

    // Under mLock: the queue, first in first out.
    WorkBatch mQueue;

    PlatformSemaphore mWorkSemaphore;
    PlatformEvent mPauseAcknowledged;
    PlatformEvent mResumeEvent;
    // False when any of the three above could not be made: no worker is then started.
    bool mbSignalsReady = false;
    CriticalSection mLock{4000};
};

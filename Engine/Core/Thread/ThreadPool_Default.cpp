// ThreadPool_Default: workers, queue and the pause handshake.
#include "Core/Thread/ThreadPool_Default.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Core/Thread/Thread.h"

#include <cstdio>
#include <new>

ThreadPool_Default::ThreadPool_Default(int32_t poolIndex, const String& name)
    : mName(name), mPoolIndex(poolIndex) {
    const bool semaphoreReady = mWorkSemaphore.Create(0);
    const bool acknowledgeReady = mPauseAcknowledged.Create(false);
    const bool resumeReady = mResumeEvent.Create(false);
    mbSignalsReady = semaphoreReady && acknowledgeReady && resumeReady;
}

ThreadPool_Default::~ThreadPool_Default() {
    // A paused pool's workers would never take the items or the wake-ups below.
    ResumeAll();
    {
        CriticalSectionScope scope(&mLock);
        mStopFlag = 1;
    }
    // Only workers empty the queue; without any, what is queued is freed below.
    if (mLiveWorkers > 0) {
        while (GetQueuedCount() > 0) {
            SleepMilliseconds(kDrainSleepMs);
        }
        // One wake-up per worker: each finds the queue empty and the stop flag set, and ends.
        mWorkSemaphore.Release(mLiveWorkers);
    }
    for (int32_t index = 0; index < mThreadListSize; ++index) {
        if (Thread* thread = mppThreads[index]) {
            thread->Join();
            delete thread;
            mppThreads[index] = nullptr;
        }
    }
    delete[] mppThreads;
    FreeQueue();
}

int32_t ThreadPool_Default::GetIdleEstimate() {
    return mRequestedThreadCount - mRunningItems.load();
}

bool ThreadPool_Default::SetSetting(int32_t value) {
    mSetting = value;
    return true;
}

bool ThreadPool_Default::SetThreadCount(int32_t count, int32_t threadFlags) {
    mRequestedThreadCount = count;
    if (!mbSignalsReady) {
        return false;
    }
    while (mThreadListSize < count) {
        if (!AddThread(threadFlags)) {
            return false;
        }
    }
    return true;
}

bool ThreadPool_Default::AddThread(int32_t threadFlags) {
    if (!mbSignalsReady) {
        return false;
    }
    if (mThreadListSize == mThreadListCapacity) {
        const int32_t growth = mThreadListSize > 10 ? mThreadListSize : 10;
        if (mThreadListCapacity > 0x7FFFFFFF - growth) {
            return false;
        }
        const int32_t capacity = mThreadListCapacity + growth;
        Thread** threads = new (std::nothrow) Thread*[capacity];
        if (threads == nullptr) {
            return false;
        }
        for (int32_t index = 0; index < mThreadListSize; ++index) {
            threads[index] = mppThreads[index];
        }
        delete[] mppThreads;
        mppThreads = threads;
        mThreadListCapacity = capacity;
    }

    const int32_t index = mThreadListSize;
    char indexText[16];
    std::snprintf(indexText, sizeof(indexText), "%d", index);
    ThreadCreateParams params;
    // "ThreadPool_%s_%d" with the pool's name and the worker's index.
    params.mName = "ThreadPool_";
    params.mName.Append(mName.c_str());
    params.mName.Append('_');
    params.mName.Append(indexText);
    params.mpEntry = &ThreadPool_Default::WorkerMain;
    params.mpUserData = this;
    params.mRole = eThreadRole_Other;
    params.mFlags = threadFlags;
    params.mLevelHint = kWorkerLevelHint;
    params.mStackSize = kWorkerStackSize;
    params.mScratchSize = mScratchSize;
    params.mProcessorHint = index;
    Thread* thread = Thread::Create(params);
    mppThreads[mThreadListSize++] = thread;
    if (thread == nullptr) {
        return true;
    }
    ++mLiveWorkers;
    if (mPauseNesting > 0) {
        // A worker started during a pause joins it, so that items still wait for Resume. All
        // other workers are blocked on the resume event, so the new one takes this wake-up.
        mPausedWorkers.fetch_add(1);
        mPauseCountdown.store(1);
        mWorkSemaphore.Release(1);
        mPauseAcknowledged.Wait();
        mPauseAcknowledged.Reset();
    }
    return true;
}

bool ThreadPool_Default::AddToBatch(WorkBatch& batch, WorkItem::Callback callback, void* userData) {
    WorkItem* item = WorkItem::Alloc(callback, userData);
    if (item == nullptr) {
        return false;
    }
    batch.Append(item);
    return true;
}

bool ThreadPool_Default::QueueWorkItem(WorkItem::Callback callback, void* userData) {
    WorkItem* item = WorkItem::Alloc(callback, userData);
    if (item == nullptr) {
        return false;
    }
    {
        CriticalSectionScope scope(&mLock);
        mQueue.Append(item);
    }
    mWorkSemaphore.Release(1);
    return true;
}

void ThreadPool_Default::QueueBatch(WorkBatch& batch) {
    const int32_t count = batch.mCount;
    if (count <= 0) {
        return;
    }
    {
        CriticalSectionScope scope(&mLock);
        while (WorkItem* item = batch.TakeFirst()) {
            mQueue.Append(item);
        }
    }
    mWorkSemaphore.Release(count);
}

int32_t ThreadPool_Default::Pause() {
    if (mPauseNesting++ != 0) {
        return mPauseNesting;
    }
    const int32_t workers = mLiveWorkers;
    mPausedWorkers.store(workers);
    if (workers > 0) {
        mResumedCount.store(0);
        mPauseCountdown.store(workers);
        mWorkSemaphore.Release(workers);
        mPauseAcknowledged.Wait();
        mPauseAcknowledged.Reset();
    }
    return mPauseNesting;
}

int32_t ThreadPool_Default::Resume() {
    if (mPauseNesting == 0) {
        return 0;
    }
    if (--mPauseNesting == 0 && mPausedWorkers.load() > 0) {
        mResumeEvent.Set();
        mPauseAcknowledged.Wait();
        mPauseAcknowledged.Reset();
    }
    return mPauseNesting;
}

void ThreadPool_Default::ResumeAll() {
    if (mPauseNesting > 0) {
        mPauseNesting = 1;
        Resume();
    }
}

const Thread* ThreadPool_Default::GetWorker(int32_t index) const {
    if (index < 0 || index >= mThreadListSize) {
        return nullptr;
    }
    return mppThreads[index];
}

int32_t ThreadPool_Default::GetQueuedCount() {
    CriticalSectionScope scope(&mLock);
    return mQueue.mCount;
}

void ThreadPool_Default::FreeQueue() {
    CriticalSectionScope scope(&mLock);
    while (WorkItem* item = mQueue.TakeFirst()) {
        WorkItem::Free(item);
    }
}

void ThreadPool_Default::WorkerMain(void* poolPointer) {
    ThreadPool_Default& pool = *static_cast<ThreadPool_Default*>(poolPointer);
    for (;;) {
        pool.mWorkSemaphore.Wait();

        // Take a share of a pause in progress: lower the countdown only while it is above
        // zero, so that two workers waking at once never take the same share.
        int32_t countdown = pool.mPauseCountdown.load();
        while (countdown > 0 && !pool.mPauseCountdown.compare_exchange_weak(countdown, countdown - 1)) {
        }
        if (countdown > 0) {
            if (countdown == 1) {
                pool.mPauseAcknowledged.Set();
            }
            pool.mResumeEvent.Wait();
            if (pool.mResumedCount.fetch_add(1) + 1 == pool.mPausedWorkers.load()) {
                pool.mResumeEvent.Reset();
                pool.mPauseAcknowledged.Set();
            }
            continue;
        }

        WorkItem* item = nullptr;
        {
            CriticalSectionScope scope(&pool.mLock);
            item = pool.mQueue.TakeFirst();
            if (item == nullptr && pool.mStopFlag != 0) {
                return;
            }
        }
        // Every wake-up outside a pause has its item until the stop; should one ever find
        // the queue empty, the worker just waits again.
        if (item == nullptr) {
            continue;
        }
        if (item->mpCallback != nullptr) {
            pool.mRunningItems.fetch_add(1);
            item->mpCallback(item->mpUserData);
            pool.mRunningItems.fetch_sub(1);
        }
        WorkItem::Free(item);
    }
}

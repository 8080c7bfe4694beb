// Job callbacks: records, the completion functions that queue them, draining and waiting.
//
// The completion word of a reference-counted record decides between the queue and a waiting
// thread: 0 pending; 1 queued (or done); above 3 the address of a waiter record on a waiting
// thread's stack. The completing thread sets the queued flag and takes the queue lock before
// it swaps in 1, so a waiter that sees 1 (or is signalled after a failed swap) knows that it
// must take the lock and unlink the record itself.
#include "Core/Job/JobCallbacks.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"

#include "PlatformThreading.h"

#include <atomic>

struct JobCallback {
    // Queue links; under the queue lock.
    JobCallback* mpPrev = nullptr;
    JobCallback* mpNext = nullptr;
    // Taken and cleared by the thread that runs the record: under the queue lock once the
    // queued flag is set, otherwise by the waiting thread alone.
    JobCallbackFunction mpCallback = nullptr;
    void* mpUserData = nullptr;
    // The record itself for a reference-counted record, null for a one-shot record.
    JobCallback* mpOwner = nullptr;
    JobHandleBase mHandle;
    // The slot's reference and the run's.
    std::atomic<int32_t> mRefCount{2};
    std::atomic<uint64_t> mCompletion{0};
    std::atomic<bool> mbQueued{false};
    // Set once the callback has returned, or once it is known that it never will run (its
    // queue closed): a waiter that finds the callback taken by another thread waits for it.
    std::atomic<bool> mbFinished{false};
    // The thread running the callback, so that a wait from inside it does not wait for itself.
    std::atomic<uint64_t> mRunningThread{0};
    // Under the queue lock.
    bool mbInQueue = false;
    int32_t mQueue = 0;
};

namespace {

// The record of a thread blocked in Wait, on its stack.
struct alignas(8) CallbackWaiter {
    SyncEventId mEvent;
};

void ReleaseRecord(JobCallback* record) {
    if (record->mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        record->mHandle.Reset();
        delete record;
    }
}

// Drops the run's share of a record whose callback was taken (and run, or dropped).
void ReleaseRun(JobCallback* record) {
    record->mbFinished.store(true, std::memory_order_release);
    if (record->mpOwner == nullptr) {
        delete record; // one-shot
    } else {
        ReleaseRecord(record);
    }
}

// Calls a callback taken from record, then drops the run's share. The run's reference keeps
// the record until the call has returned, so that a waiter on another thread can tell when it
// has.
void RunTaken(JobCallback* record, JobCallbackFunction callback, void* userData) {
    record->mRunningThread.store(Thread::GetCurrentThreadId(), std::memory_order_relaxed);
    callback(userData);
    ReleaseRun(record);
}

} // namespace

JobCallbacks JobCallbacks::sInstance;

// --- Slots ---

JobCallbackPtr::JobCallbackPtr(const JobCallbackPtr& other) : mpRecord(other.mpRecord) {
    if (mpRecord != nullptr) {
        mpRecord->mRefCount.fetch_add(1, std::memory_order_relaxed);
    }
}

JobCallbackPtr& JobCallbackPtr::operator=(const JobCallbackPtr& other) {
    if (other.mpRecord != nullptr) {
        other.mpRecord->mRefCount.fetch_add(1, std::memory_order_relaxed);
    }
    JobCallback* old = mpRecord;
    mpRecord = other.mpRecord;
    if (old != nullptr) {
        ReleaseRecord(old);
    }
    return *this;
}

JobCallbackPtr& JobCallbackPtr::operator=(JobCallbackPtr&& other) noexcept {
    if (this != &other) {
        Release();
        mpRecord = other.mpRecord;
        other.mpRecord = nullptr;
    }
    return *this;
}

void JobCallbackPtr::Release() {
    if (mpRecord == nullptr) {
        return;
    }
    JobCallback* record = mpRecord;
    mpRecord = nullptr;
    ReleaseRecord(record);
}

// --- Lifetime ---

bool JobCallbacks::Create() {
    bool opened = false;
    for (Queue& queue : sInstance.mQueues) {
        CriticalSectionScope lock(&queue.mLock);
        if (!queue.mbOpen) {
            queue.mbOpen = true;
            opened = true;
        }
    }
    return opened;
}

void JobCallbacks::Destroy() {
    for (Queue& queue : sInstance.mQueues) {
        JobCallback* dropped = nullptr;
        {
            CriticalSectionScope lock(&queue.mLock);
            queue.mbOpen = false;
            while (JobCallback* record = queue.mpFirst) {
                Unlink(queue, record);
                // Taken here so that no waiter runs it; chained through mpNext to be freed.
                const bool hadCallback = record->mpCallback != nullptr;
                record->mpCallback = nullptr;
                if (hadCallback) {
                    record->mpNext = dropped;
                    dropped = record;
                }
            }
        }
        while (dropped != nullptr) {
            JobCallback* next = dropped->mpNext;
            ReleaseRun(dropped);
            dropped = next;
        }
    }
}

JobCallbacks* JobCallbacks::Get() {
    Queue& queue = sInstance.mQueues[kMainQueue];
    CriticalSectionScope lock(&queue.mLock);
    return queue.mbOpen ? &sInstance : nullptr;
}

// --- Queues ---

void JobCallbacks::Append(Queue& queue, JobCallback* record) {
    record->mpNext = nullptr;
    record->mpPrev = queue.mpLast;
    if (queue.mpLast != nullptr) {
        queue.mpLast->mpNext = record;
    } else {
        queue.mpFirst = record;
    }
    queue.mpLast = record;
    record->mbInQueue = true;
    ++queue.mCount;
}

void JobCallbacks::Unlink(Queue& queue, JobCallback* record) {
    if (record->mpPrev != nullptr) {
        record->mpPrev->mpNext = record->mpNext;
    } else {
        queue.mpFirst = record->mpNext;
    }
    if (record->mpNext != nullptr) {
        record->mpNext->mpPrev = record->mpPrev;
    } else {
        queue.mpLast = record->mpPrev;
    }
    record->mpPrev = nullptr;
    record->mpNext = nullptr;
    record->mbInQueue = false;
    --queue.mCount;
}

Job* JobCallbacks::CompleteRecord(void* userData, int32_t) {
    JobCallback* record = static_cast<JobCallback*>(userData);
    Queue& queue = sInstance.mQueues[record->mQueue];
    bool locked = false;
    uint64_t word = record->mCompletion.load(std::memory_order_acquire);
    while (word < 4) {
        if (!locked) {
            record->mbQueued.store(true, std::memory_order_release);
            queue.mLock.Enter();
            locked = true;
        }
        if (record->mCompletion.compare_exchange_weak(word, 1, std::memory_order_acq_rel,
                                                      std::memory_order_acquire)) {
            word = 1;
            break;
        }
    }
    // The waiter's record, read before the record can be run (and freed) by anyone else.
    const SyncEventId waiterEvent =
        word >= 4 ? reinterpret_cast<const CallbackWaiter*>(word)->mEvent : SyncEventId{};
    bool dropRun = false;
    if (locked) {
        if (queue.mbOpen) {
            Append(queue, record);
        } else {
            // The queues are closed: the record is freed without running.
            dropRun = record->mpCallback != nullptr;
            record->mpCallback = nullptr;
        }
        queue.mLock.Leave();
    }
    if (word >= 4) {
        SyncEventPool::Signal(waiterEvent);
    }
    if (dropRun) {
        ReleaseRun(record);
    }
    return nullptr;
}

Job* JobCallbacks::CompleteOneShot(void* userData, int32_t) {
    JobCallback* record = static_cast<JobCallback*>(userData);
    Queue& queue = sInstance.mQueues[record->mQueue];
    {
        CriticalSectionScope lock(&queue.mLock);
        if (queue.mbOpen) {
            record->mbQueued.store(true, std::memory_order_relaxed);
            Append(queue, record);
            return nullptr;
        }
    }
    delete record;
    return nullptr;
}

// --- Registration, draining, waiting ---

void JobCallbacks::Add(JobCallbackPtr& slot, const JobHandleBase& handle, JobCallbackFunction callback,
                       void* userData, int32_t queue) {
    if (!IsQueue(queue)) {
        slot.Release();
        return;
    }
    JobCallback* record = new JobCallback;
    if (record == nullptr) {
        // No memory for a record: wait for the jobs and call back here instead.
        slot.Release();
        JobScheduler::WaitForJobs(handle);
        callback(userData);
        return;
    }
    record->mpCallback = callback;
    record->mpUserData = userData;
    record->mpOwner = record;
    record->mHandle = handle;
    record->mQueue = queue;
    // Both references are in place before registration: the record may be queued and run on
    // another thread at once.
    JobScheduler::OnJobsComplete(handle, &JobCallbacks::CompleteRecord, record);
    slot.Release();
    slot.mpRecord = record;
}

void JobCallbacks::AddOneShot(const JobHandleBase& handle, JobCallbackFunction callback, void* userData,
                              int32_t queue) {
    if (!IsQueue(queue)) {
        return;
    }
    JobCallback* record = new JobCallback;
    if (record == nullptr) {
        JobScheduler::WaitForJobs(handle);
        callback(userData);
        return;
    }
    record->mpCallback = callback;
    record->mpUserData = userData;
    record->mQueue = queue;
    JobScheduler::OnJobsComplete(handle, &JobCallbacks::CompleteOneShot, record);
}

void JobCallbacks::RunPending(int32_t queueNumber) {
    if (!IsQueue(queueNumber)) {
        return;
    }
    Queue& queue = mQueues[queueNumber];
    for (;;) {
        JobCallback* record;
        JobCallbackFunction callback;
        void* userData;
        {
            CriticalSectionScope lock(&queue.mLock);
            record = queue.mpFirst;
            if (record == nullptr) {
                return;
            }
            Unlink(queue, record);
            callback = record->mpCallback;
            userData = record->mpUserData;
            record->mpCallback = nullptr;
        }
        if (callback != nullptr) {
            RunTaken(record, callback, userData);
        }
    }
}

void JobCallbacks::Wait(JobCallbackPtr& slot, int32_t) {
    JobCallback* record = slot.mpRecord;
    if (record == nullptr) {
        return;
    }
    CallbackWaiter waiter;
    bool swapped = false;
    uint64_t word = record->mCompletion.load(std::memory_order_acquire);
    if ((word & 3) == 0) {
        waiter.mEvent = SyncEventPool::Acquire();
        if (waiter.mEvent.IsValid()) {
            while ((word & 3) == 0) {
                if (record->mCompletion.compare_exchange_weak(word, reinterpret_cast<uint64_t>(&waiter),
                                                              std::memory_order_acq_rel,
                                                              std::memory_order_acquire)) {
                    swapped = true;
                    break;
                }
            }
        } else {
            // No event to be had: poll until the record is queued.
            while ((record->mCompletion.load(std::memory_order_acquire) & 3) == 0) {
                SleepMilliseconds(1);
            }
        }
    }
    if (swapped) {
        SyncEventPool::Wait(waiter.mEvent); // signalled by the completion function
        // Completion is handled: a later wait on this record finds it done.
        record->mCompletion.store(1, std::memory_order_release);
    }
    if (waiter.mEvent.IsValid()) {
        SyncEventPool::Release(waiter.mEvent);
    }
    JobCallbackFunction callback;
    void* userData;
    if (record->mbQueued.load(std::memory_order_acquire)) {
        Queue& queue = mQueues[record->mQueue];
        CriticalSectionScope lock(&queue.mLock);
        if (record->mbInQueue) {
            Unlink(queue, record);
        }
        callback = record->mpCallback;
        userData = record->mpUserData;
        record->mpCallback = nullptr;
    } else {
        callback = record->mpCallback;
        userData = record->mpUserData;
        record->mpCallback = nullptr;
    }
    if (callback != nullptr) {
        RunTaken(record, callback, userData);
        return;
    }
    // Another thread took the callback: return once it has finished, unless the wait comes
    // from inside that very callback. The slot's reference keeps the record meanwhile.
    if (record->mRunningThread.load(std::memory_order_relaxed) == Thread::GetCurrentThreadId()) {
        return;
    }
    for (uint32_t step = 0; !record->mbFinished.load(std::memory_order_acquire); ++step) {
        if (step < 1000) {
            PlatformYieldProcessor();
        } else if (step < 1010) {
            PlatformSwitchToThread();
        } else {
            SleepMilliseconds(1);
        }
    }
}

void JobCallbacks::WaitIfSet(JobCallbackPtr& slot, int32_t queue) {
    if (slot.IsSet()) {
        Wait(slot, queue);
    }
}

int32_t JobCallbacks::GetQueuedCount(int32_t queueNumber) {
    if (!IsQueue(queueNumber)) {
        return 0;
    }
    Queue& queue = mQueues[queueNumber];
    CriticalSectionScope lock(&queue.mLock);
    return queue.mCount;
}

// JobCallbacks: runs a callback on a chosen thread once a set of jobs is complete. The thread
// completing the last job puts the callback into a queue, and the queue's thread runs it the
// next time it drains the queue: queue 0 is drained by the main thread several times per
// frame, queue 1 by the render thread after each frame. A caller that cannot wait for the
// next drain waits for its callback (Wait), which then runs at once on the waiting thread.
//
// Records: Add makes a reference-counted record held by the caller's JobCallbackPtr slot;
// it has two references, the slot's and its run's, and is freed when both are gone. AddOneShot
// makes a record nobody can wait for, freed when run. Every record runs at most once: its
// callback is taken (and cleared) under the queue lock once the record was queued, or by the
// waiting thread alone otherwise, and the thread that takes it drops the run's reference
// once the call has returned.
//
// Lifetime: the queues live for the whole process; Create opens them (start-up, after the
// job scheduler) and Destroy closes them (shut-down, before the job scheduler). Records still
// queued when they close, or completing after that, are freed without running.
//
// Threads: Add, AddOneShot, RunPending and Wait are thread-safe; each queue has its own lock,
// and callbacks run outside it. A slot is used by one thread at a time and supports one
// waiting thread at a time.
#pragma once

#include "Core/Job/JobHandle.h"

#include "CriticalSection.h"

#include <cstdint>

class Job;
struct JobCallback;

// A callback; its user data is the pointer given with it.
using JobCallbackFunction = void (*)(void* userData);

// A caller's slot holding one reference to a reference-counted callback record.
class JobCallbackPtr {
public:
    JobCallbackPtr() = default;
    ~JobCallbackPtr() { Release(); }
    JobCallbackPtr(const JobCallbackPtr& other);
    JobCallbackPtr(JobCallbackPtr&& other) noexcept : mpRecord(other.mpRecord) { other.mpRecord = nullptr; }
    JobCallbackPtr& operator=(const JobCallbackPtr& other);
    JobCallbackPtr& operator=(JobCallbackPtr&& other) noexcept;

    // Drops the slot's reference (at 0 the record releases its job handle and is freed) and
    // leaves the slot empty; an empty slot is left alone.
    void Release();
    bool IsSet() const { return mpRecord != nullptr; }

private:
    friend class JobCallbacks;
    JobCallback* mpRecord = nullptr;
};

class JobCallbacks {
public:
    static constexpr int32_t kMainQueue = 0;
    static constexpr int32_t kRenderQueue = 1;
    static constexpr int32_t kQueueCount = 2;

    // Opens the queues; false when they are open already.
    static bool Create();
    // Closes the queues, freeing the records in them without running them.
    static void Destroy();
    // The instance while the queues are open, else null.
    static JobCallbacks* Get();

    // Registers callback(userData) to run on queue's thread once every job of handle is
    // complete (at the queue's next drain when that is already so), and stores the record in
    // slot, releasing the slot's previous record (whose callback still runs once when its
    // jobs complete). Only queues 0 and 1 exist: another number registers nothing and leaves
    // the slot empty.
    void Add(JobCallbackPtr& slot, const JobHandleBase& handle, JobCallbackFunction callback, void* userData,
             int32_t queue);
    // The same without a slot: nobody can wait for it.
    void AddOneShot(const JobHandleBase& handle, JobCallbackFunction callback, void* userData, int32_t queue);
    // Runs every callback in the queue on the calling thread, those queued meanwhile included.
    void RunPending(int32_t queue);
    // Waits until the slot's jobs are complete, then runs its callback on the calling thread
    // unless it ran already; when another thread (a drain) is running it, returns once that
    // call has returned, so the caller may tear down what the callback uses. A wait from
    // inside the callback itself returns at once. The record's own queue is used; queue is
    // the one it was added to. An empty slot returns at once.
    void Wait(JobCallbackPtr& slot, int32_t queue);
    // Wait when the slot holds a record.
    void WaitIfSet(JobCallbackPtr& slot, int32_t queue);
    // Callbacks waiting in the queue now.
    int32_t GetQueuedCount(int32_t queue);

private:
    struct Queue {
        CriticalSection mLock{4000};
        // Under mLock.
        bool mbOpen = false;
        int32_t mCount = 0;
        JobCallback* mpFirst = nullptr;
        JobCallback* mpLast = nullptr;
    };

    JobCallbacks() = default;
    static JobCallbacks sInstance;

    static bool IsQueue(int32_t queue) { return queue == kMainQueue || queue == kRenderQueue; }
    // The completion functions registered on the jobs (run on the completing thread).
    static Job* CompleteRecord(void* userData, int32_t result);
    static Job* CompleteOneShot(void* userData, int32_t result);
    // Under the queue's lock.
    static void Append(Queue& queue, JobCallback* record);
    static void Unlink(Queue& queue, JobCallback* record);

    Queue mQueues[kQueueCount];
};

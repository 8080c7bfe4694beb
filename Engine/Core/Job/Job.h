// Job: a unit of work that the job scheduler queues by priority and runs on a worker thread
// or on a thread that runs it itself. Subclasses fill in Execute and GetResult.
//
// Lifetime: a new job holds two kinds of reference in one count: the low 16 bits count
// handle references (the creator's is the first: 0x00001), the high 16 bits the scheduler's
// own reference (0x10000), which completion drops. The job deletes itself when the count
// reaches 0. A job with the static kind flag is never counted and never deleted by the
// scheduler or by handles; its owner keeps it alive until it is complete and unused.
//
// Completion: the completion word holds the head of the job's waiter list (a
// JobWaiterRecord pointer, whose two low bits are 0) with the state in its two low bits:
// 0 pending, 1 complete. Waiters push records with compare-and-swap only while the state is
// 0; completion sets the state with one atomic operation and walks the list it took, so no
// record is ever pushed after completion.
//
//   63                                   2 1 0
//   [ head of the waiter list (8-aligned) | state ]
//
// Threads: the kind flags, class and priority are set by the creator before submission (the
// scheduler changes the priority and state only under its lock afterwards); the queue index
// and state are the scheduler's, under its lock. Result, reference count and completion word
// are atomic.
#pragma once

#include "Core/Job/JobHandle.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Symbol.h"

#include <atomic>
#include <cstdint>

class Job;
struct JobWorker;

// Kind flags of a job.
enum JobKindFlags : int32_t {
    // At most 2 such jobs per group and 2 x group count in the whole scheduler, running or
    // suspended in a wait; always runs in lane 1 and counts toward class 1.
    eJobKind_Limited = 0x01,
    // Runs on a worker only while fewer than the render-job limit do; otherwise on the
    // render thread or on a thread that may do render work and waits for it.
    eJobKind_Render = 0x02,
    // Completion does not release the dependency handle.
    eJobKind_KeepDependencies = 0x04,
    // Registering dependencies stores a referenced copy of the dependency handle in the job.
    eJobKind_StoreDependencies = 0x08,
    // Not reference counted; never deleted by the scheduler or by handles.
    eJobKind_Static = 0x10,
    // Some dependency has the render or render-dependent bit.
    eJobKind_RenderDependent = 0x20,
};

// Result values of a job.
enum JobResult : int32_t {
    eJobResult_Pending = -1,
    eJobResult_Ran = 0,
    eJobResult_Cancelled = 1,
};

// Ordering key of a job: a higher priority first, then the earlier time (seconds of game
// time), then the smaller order key.
struct JobPriority {
    int32_t mPriority = 0;
    float mTime = 0.0f;
    uint64_t mOrderKey = 0;
};

// True when a runs before b: a's priority is greater; at equal priority a's time is less;
// when the times are equal or unordered (a NaN), a's order key is less.
bool CompareJob(const JobPriority& a, const JobPriority& b);
bool CompareJob(const Job* a, const Job* b);

struct JobWaiterBlock;

// One waiter's entry on one job's waiter list.
struct alignas(8) JobWaiterRecord {
    JobWaiterBlock* mpBlock = nullptr;
    JobWaiterRecord* mpNext = nullptr;
};

// Called by the thread that completes the last awaited job, with the block's user data and
// that job's result; a returned job is started by that thread (see JobScheduler::CompleteJob).
using JobWaiterCallback = Job* (*)(void* userData, int32_t result);

// One waiter (a waiting thread, a dependent job, a completion callback) waiting for N jobs
// through N records, one on each job's waiter list. Exactly the thread whose decrement brings
// mPending to 0 runs the callback and afterwards frees what the block owns; nobody touches
// the block or its records after a decrement that does not reach 0.
struct JobWaiterBlock {
    std::atomic<int32_t> mPending{0};
    JobWaiterCallback mpCallback = nullptr;
    void* mpUserData = nullptr;
    // A heap array of the block's records, freed after the callback; null when the records
    // live in a job or on a waiting thread's stack.
    JobWaiterRecord* mpRecordArray = nullptr;
    // The block (with its records after it) is one heap block of its own, freed after the
    // callback.
    bool mbHeapBlock = false;
};

class Job {
public:
    // Reference count parts.
    static constexpr int32_t kHandleReference = 1;
    static constexpr int32_t kSchedulerReference = 0x10000;
    // State bits.
    static constexpr int32_t kStateQueued = 8;
    static constexpr int32_t kStateHandedToWorker = 0x10;

    // A pending job of class 1 with kind flags 0, priority {0, 0, 0}, an empty dependency
    // handle and the load context of the creating thread.
    Job();
    // Releases the dependency handle.
    virtual ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Runs the job. worker is the worker running it, or null on any other thread. Returns
    // null or another job when finished (a job returned is the one to run next), or the job
    // itself to be run again.
    virtual Job* Execute(JobWorker* worker) = 0;
    // The job's result record, or null when it has none.
    virtual void* GetResult() = 0;

    // Handle references: atomic; nothing for static jobs; the job is deleted at 0.
    void AddRef() { AddRefs(1); }
    void ReleaseRef() { ReleaseRefs(1); }
    void AddRefs(int32_t n);
    void ReleaseRefs(int32_t n);

    int32_t GetResultCode() const { return mResult.load(std::memory_order_acquire); }
    void SetResultCode(int32_t result) { mResult.store(result, std::memory_order_release); }

    // Set by the creator before submission.
    int32_t GetKindFlags() const { return mKindFlags; }
    void SetKindFlags(int32_t flags) { mKindFlags = flags; }
    int32_t GetClass() const { return mClass; }
    void SetClass(int32_t jobClass) { mClass = jobClass; }
    // The priority may be raised by the scheduler once the job is queued; read it from
    // another thread only while the job cannot be queued.
    const JobPriority& GetPriority() const { return mPriority; }
    void SetPriority(const JobPriority& priority) { mPriority = priority; }
    bool IsStatic() const { return (mKindFlags & eJobKind_Static) != 0; }

    // True once the job is complete.
    bool IsComplete() const { return (mCompletion.load(std::memory_order_acquire) & 3) != 0; }
    // The stored dependency handle (empty unless the store-dependencies flag was set).
    const JobHandleBase& GetDependencies() const { return mDependencies; }
    // The load context the job runs under: that of its creator, replaced by that of the
    // thread that submits it.
    Symbol GetLoadContext() const { return mLoadContext; }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    // A hint only: starts fetching the reference count for writing, for a thread about to
    // drop a reference to a job that another thread ran.
    void PrefetchCount() const { __builtin_prefetch(&mRefCount, 1); }

protected:
    // For jobs that start complete (the scheduler's shared result jobs).
    void MarkComplete() { mCompletion.store(1, std::memory_order_release); }

private:
    friend class JobScheduler;
    friend class JobSchedulerLocal;
    friend struct JobHeapTraits;
    friend bool JobRegisterWaiters(JobWaiterBlock& block, Job* const* jobs, int32_t count,
                                   JobWaiterRecord* records);

    // Position in the binary heap that holds the job; -1 in none. Scheduler lock.
    int64_t mQueueIndex = -1;
    // -1 pending, 0 ran, 1 cancelled, or what Execute stored.
    std::atomic<int32_t> mResult{eJobResult_Pending};
    int32_t mKindFlags = 0;
    // The jobs this job waited for, with the store-dependencies flag; empty otherwise.
    JobHandleBase mDependencies;
    int32_t mClass = 1;
    JobPriority mPriority;
    std::atomic<int32_t> mRefCount{kSchedulerReference + kHandleReference};
    // kStateQueued and kStateHandedToWorker; only ever set. Scheduler lock.
    int32_t mState = 0;
    std::atomic<uint64_t> mCompletion{0};
    // The record and block used while the job waits for its dependencies.
    JobWaiterRecord mOwnRecord;
    JobWaiterBlock mOwnBlock;
    Symbol mLoadContext;
};

// The function of a GenericJob: called with the user data and the worker running the job
// (null on any other thread).
using GenericJobFunction = void (*)(void* userData, JobWorker* worker);

// A job that calls one function with one user data pointer; its result is 0 once it ran.
// Generic jobs come from a pool of their own: one is made for every submission and freed by
// whichever thread drops the last reference, often another one; the pool's per-thread caches
// keep both without a lock, and a worker hands its caches back before it sleeps, so that the
// jobs it freed serve the submitters instead of growing the pool. new gives null when no page
// can be had.
class GenericJob final : public Job {
    ENGINE_POOL_ALLOCATED(GenericJob, GenericJob::MakePool())

public:
    GenericJob(GenericJobFunction function, void* userData) : mpFunction(function), mpUserData(userData) {}

    Job* Execute(JobWorker* worker) override;
    void* GetResult() override { return nullptr; }
    // The calling thread hands its caches of the pool back (ObjectPool::ReturnThreadCache);
    // nothing before the pool was made.
    static void ReturnThreadCache();

private:
    // Made on first use and never destroyed, like the class pools: a job may be freed during
    // shut-down after everything else has gone.
    static ObjectPool& MakePool();

    GenericJobFunction mpFunction;
    void* mpUserData;
};

// The job scheduler's working state: the binary heaps, workers, thread groups, pause blocks
// and the scheduler instance behind the static JobScheduler interface. Private to
// Engine/Core/Job.
//
// Invariants (under the scheduler lock):
// - A group whose lane L is free is on lane L's free-group list, and a group whose lanes are
//   all free is also on the idle-group stack; a busy lane is on neither.
// - A worker is idle (on its group's idle-worker list, no job, class -1), running (holding a
//   lane: its job, class and the limited/render bits of its job), suspended in a cooperative
//   wait (its job, class and bits, no lane) or ready to resume (suspended and in its group's
//   resume heap).
// - running[c] counts the jobs of class c that hold a lane plus those that callers run
//   themselves; limited and render counts follow the bits of the workers that hold them.
// - Every heap element's stored index is its position in the heap, -1 outside any heap.
#pragma once

#include "Core/Job/Job.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Symbol.h"

#include "CriticalSection.h"
#include "PlatformEvent.h"
#include "PlatformSemaphore.h"

#include <atomic>
#include <cstdint>

class Thread;
struct JobThreadGroup;
class JobSchedulerLocal;

// Grows a heap's entry array (entries of entrySize bytes) to at least twice its size (16 at
// first); ends the process when memory is exhausted: a job that could not be queued would be
// lost.
void* JobHeapGrow(void* entries, uint64_t& capacity, uint64_t entrySize);

// A binary heap of T pointers whose elements know their position (Traits::Index), ordered by
// Traits::Before on their keys (Traits::KeyOf): the top is the element put before all others.
// Each entry keeps a copy of its element's key beside the pointer, so that moving an element
// up or down compares entries only and writes back just the positions of the elements it
// moves, instead of reading every element it passes. An element's key may change while it is
// in the heap only if MoveUp is called for it afterwards, which reads the key again.
template <class T, class Traits>
class JobHeap {
public:
    JobHeap() = default;
    ~JobHeap();
    JobHeap(const JobHeap&) = delete;
    JobHeap& operator=(const JobHeap&) = delete;

    bool IsEmpty() const { return mCount == 0; }
    uint64_t GetCount() const { return mCount; }
    T* Top() const { return mCount != 0 ? mpEntries[0].mpItem : nullptr; }
    T* At(uint64_t index) const { return index < mCount ? mpEntries[index].mpItem : nullptr; }

    // Appends and moves the element up while its parent is not put before it.
    void Push(T* item) {
        if (mCount == mCapacity) {
            mpEntries = static_cast<Entry*>(JobHeapGrow(mpEntries, mCapacity, sizeof(Entry)));
        }
        Place(mCount, Entry{Traits::KeyOf(item), item});
        ++mCount;
        SiftUp(mCount - 1);
    }
    // Takes the top; the last element moves to the top and down. The element's index
    // becomes -1.
    T* Pop() { return RemoveAt(0); }
    // Removes the element at index (below the count) and returns it.
    T* RemoveAt(uint64_t index) {
        T* item = mpEntries[index].mpItem;
        Traits::Index(item) = -1;
        --mCount;
        if (index != mCount) {
            Place(index, mpEntries[mCount]);
            if (SiftUp(index) == index) {
                MoveDown(index);
            }
        }
        return item;
    }
    // Reads the key of the element at index again and moves the element up while its parent
    // is not put before it; its new index.
    uint64_t MoveUp(uint64_t index) {
        mpEntries[index].mKey = Traits::KeyOf(mpEntries[index].mpItem);
        return SiftUp(index);
    }

private:
    struct Entry {
        typename Traits::Key mKey;
        T* mpItem;
    };

    void Place(uint64_t index, const Entry& entry) {
        mpEntries[index] = entry;
        Traits::Index(entry.mpItem) = static_cast<int64_t>(index);
    }
    uint64_t SiftUp(uint64_t index) {
        const Entry entry = mpEntries[index];
        while (index > 0) {
            const uint64_t parent = (index - 1) / 2;
            if (Traits::Before(mpEntries[parent].mKey, entry.mKey)) {
                break;
            }
            Place(index, mpEntries[parent]);
            index = parent;
        }
        Place(index, entry);
        return index;
    }
    // Of two children the left one is chosen when it is put before the right one; stops
    // when the element is put before the chosen child.
    void MoveDown(uint64_t index) {
        const Entry entry = mpEntries[index];
        for (;;) {
            const uint64_t left = index * 2 + 1;
            if (left >= mCount) {
                break;
            }
            uint64_t child = left;
            if (left + 1 < mCount && !Traits::Before(mpEntries[left].mKey, mpEntries[left + 1].mKey)) {
                child = left + 1;
            }
            if (Traits::Before(entry.mKey, mpEntries[child].mKey)) {
                break;
            }
            Place(index, mpEntries[child]);
            index = child;
        }
        Place(index, entry);
    }

    Entry* mpEntries = nullptr;
    uint64_t mCount = 0;
    uint64_t mCapacity = 0;
};

void JobHeapFree(void* entries);

template <class T, class Traits>
JobHeap<T, Traits>::~JobHeap() {
    JobHeapFree(mpEntries);
}

// The semaphore a worker sleeps on. A release adds a count and enters the kernel only when
// the worker is asleep; a waiting worker first spins (100 pause instructions, then 30
// yields) before it sleeps, so a worker that just went idle is handed new work without a wake
// in the kernel. One thread waits on it: its worker.
class JobWorkerSignal {
public:
    bool Create() { return mSemaphore.Create(0); }
    void Release();
    void Wait();

private:
    // Counts minus sleeping waiters: negative while the worker sleeps in the semaphore.
    std::atomic<int32_t> mCount{0};
    PlatformSemaphore mSemaphore;
};

struct JobWorker {
    // Next worker on the group's idle-worker list (from the take end).
    JobWorker* mpIdleNext = nullptr;
    // Position in the group's resume heap; -1 when not in it.
    int64_t mHeapIndex = -1;
    JobThreadGroup* mpGroup = nullptr;
    Thread* mpThread = nullptr;
    JobWorkerSignal mSignal;
    // The job it runs or waits inside; null when idle.
    Job* mpJob = nullptr;
    // The class of that job; -1 when idle.
    int32_t mClass = -1;
    // The limited and render bits of that job, whose counts the worker holds.
    int32_t mBits = 0;
    // Number within the group; gives the letter of the thread name.
    int32_t mNumber = 0;
    bool mbIdle = false;
    // Handed a job while idle and not yet started on it (counted in the scheduler's
    // waking count of its class). Scheduler lock.
    bool mbWaking = false;
    // Further workers of a group beyond the five records, newest first.
    JobWorker* mpNextExtra = nullptr;
    // Reserved under the scheduler lock without a thread yet: the thread that named it for a
    // wake starts its thread after leaving the lock. Only that thread reads it then.
    bool mbStartPending = false;
};

struct JobHeapTraits {
    using Key = JobPriority;
    static int64_t& Index(Job* job) { return job->mQueueIndex; }
    static const JobPriority& KeyOf(const Job* job) { return job->GetPriority(); }
    static bool Before(const JobPriority& a, const JobPriority& b) { return CompareJob(a, b); }
};

// A worker waits in a resume heap with the job it waits inside, whose priority is fixed
// while the job is handed to a worker.
struct WorkerHeapTraits {
    using Key = JobPriority;
    static int64_t& Index(JobWorker* worker) { return worker->mHeapIndex; }
    static const JobPriority& KeyOf(const JobWorker* worker) { return worker->mpJob->GetPriority(); }
    static bool Before(const JobPriority& a, const JobPriority& b) { return CompareJob(a, b); }
};

using JobQueue = JobHeap<Job, JobHeapTraits>;

struct JobThreadGroup {
    static constexpr int32_t kWorkerRecords = 5;

    // Links of the idle-group stack (above is toward the top).
    JobThreadGroup* mpStackAbove = nullptr;
    JobThreadGroup* mpStackBelow = nullptr;
    bool mbOnIdleStack = false;
    JobSchedulerLocal* mpScheduler = nullptr;
    // The idle-worker list: taken from the head (take end), new workers appended at the
    // tail (put end), workers going idle put at the head.
    int32_t mIdleCount = 0;
    JobWorker* mpIdleHead = nullptr;
    JobWorker* mpIdleTail = nullptr;
    uint8_t mLaneBusy[JobScheduler::kLaneCount] = {};
    // Limited jobs of this group in progress (running or suspended in a wait).
    int32_t mLimitedCount = 0;
    // Suspended workers whose jobs are complete but whose lane was busy.
    JobHeap<JobWorker, WorkerHeapTraits> mResumeHeap;
    JobWorker mWorkers[kWorkerRecords];
    JobWorker* mpExtraWorkers = nullptr;
    // Worker records in use (threads made), the extra ones included.
    int32_t mWorkerCount = 0;
    // Storage of the pause job of each class (engine heap, alignment 8).
    void* mpPauseStorage[JobScheduler::kClassCount] = {};
    uint32_t mNumber = 0;
    // Links of the lanes' free-group lists.
    JobThreadGroup* mpLanePrev[JobScheduler::kLaneCount] = {};
    JobThreadGroup* mpLaneNext[JobScheduler::kLaneCount] = {};
    bool mbOnLaneList[JobScheduler::kLaneCount] = {};
};

// The pause state of one class.
struct JobPauseBlock {
    // Under the pause lock.
    int32_t mNesting = 0;
    // Pause jobs that have not yet started holding their place.
    std::atomic<int32_t> mRemaining{0};
    PlatformEvent mAllPaused;
    PlatformEvent mResume;
    // The number of pause jobs the outermost PauseClass built, one in each of the first
    // groups' storage.
    int32_t mJobCount = 0;
};

// Holds one running place of a paused class until the class is resumed. Always static: it
// lives in its group's storage and is destroyed in place by ResumeClass.
class PauseJob final : public Job {
public:
    explicit PauseJob(JobPauseBlock* block);
    Job* Execute(JobWorker* worker) override;
    void* GetResult() override { return nullptr; }

private:
    JobPauseBlock* mpBlock;
};

// One of the four shared jobs that finish an operation without a job: complete from the
// start, with result 0, 1, 2 or 3.
class StaticJob final : public Job {
public:
    explicit StaticJob(int32_t result);
    Job* Execute(JobWorker*) override { return nullptr; }
    void* GetResult() override { return nullptr; }
};

// Workers to wake once the scheduler lock is left: each named worker's semaphore is
// released exactly once.
struct JobWakeList {
    static constexpr int32_t kCapacity = 8;
    JobWorker* mWorkers[kCapacity] = {};
    int32_t mCount = 0;
    bool mbSignalShutdown = false;

    void Add(JobWorker* worker);
    void WakeAll(JobSchedulerLocal& scheduler);
};

// The result of a pick: a job to run, or a suspended worker to resume.
struct JobPick {
    Job* mpJob = nullptr;
    JobWorker* mpResume = nullptr;
};

// Registers block on every job of the array with one record each (records[i] for jobs[i]),
// pushing onto each job's waiter list unless it is complete already. Sets the block's pending
// count to count first. True when the callback will run on a completing thread; false when
// this call's own decrements brought the count to 0 (every job complete, nothing will call
// back). After a true result the caller must not touch the block or the records: another
// thread may run the callback at any time.
bool JobRegisterWaiters(JobWaiterBlock& block, Job* const* jobs, int32_t count, JobWaiterRecord* records);

// The scheduler, or null when there is none.
JobSchedulerLocal* JobSchedulerInstance();
// Submits a job without touching its load context (dependents started by completion keep
// the context recorded when they were submitted); without a scheduler the job is cancelled.
bool JobSubmitInternal(Job* job, bool dispatch);

class JobSchedulerLocal {
public:
    explicit JobSchedulerLocal(uint32_t groupCount);
    ~JobSchedulerLocal();
    JobSchedulerLocal(const JobSchedulerLocal&) = delete;
    JobSchedulerLocal& operator=(const JobSchedulerLocal&) = delete;

    // Starts the groups' workers and makes the static jobs; false when a group could not
    // get a single worker.
    bool Start();
    // Ends the workers and cancels every job still queued.
    void Shutdown();

    bool Submit(Job* job, bool dispatch);
    int32_t RunJobNow(Job* job);
    int32_t SubmitAndWaitOnWorker(JobWorker* worker, Job* job);
    int32_t WaitOnWorker(JobWorker* worker, Job* const* jobs, int32_t count);
    void GiveUpLaneForWait(JobWorker* worker);
    void RaiseJobPriority(const JobHandleBase& handle, int32_t priority, float time);
    // Outside the lock: starts the thread of a worker that TakeIdleWorker reserved. When no
    // thread can be made, gives its job back to the queue and returns false.
    bool StartReservedWorker(JobWorker* worker);
    void SetRenderJobLimit(uint32_t n);
    void SetWorkerLimit(uint32_t n);
    bool RunRenderJobs(int32_t count, int32_t minPriority);
    void RunRenderJobsWhileWaiting(Job* const* jobs, int32_t count);
    void PauseClass(int32_t jobClass, JobScheduler::PauseWaitCallback whileWaiting, void* userData);
    void ResumeClass(int32_t jobClass);
    // Takes the job's stored dependency handle under the lock (so that a priority raise
    // never walks a handle being released) and leaves the job's handle empty.
    JobHandleBase TakeDependencies(Job* job);

    // The worker thread's entry.
    static void WorkerMain(void* userData);
    // The callback of a cooperative wait: gives the worker its lane back and wakes it, or
    // puts it into its group's resume heap when the lane is busy.
    static Job* ResumeWorkerCallback(void* userData, int32_t result);

    // Fixed at construction.
    uint32_t mGroupCount;
    int32_t mWorkersPerGroup;
    uint32_t mLimit[JobScheduler::kClassCount];
    int32_t mLane[JobScheduler::kClassCount];
    uint32_t mLimitedLimit;
    Job* mpStaticJobs[JobScheduler::kStaticJobCount] = {};
    // Read without the lock by waiting threads; written under it.
    std::atomic<uint32_t> mRenderJobLimit{0};

    // Signalled when a worker ends or a job is queued during shut-down.
    PlatformSemaphore mShutdownSignal;

private:
    int32_t ClassOf(const Job* job) const;
    JobQueue& QueueFor(Job* job);
    void Enqueue(Job* job);
    Job* PopRenderJob(int32_t minPriority);
    // Runs a job on a thread that is not its worker, completes it and submits what follows.
    void RunOnThisThread(Job* job);

    // Under the lock.
    void IdleStackPush(JobThreadGroup* group);
    void IdleStackUnlink(JobThreadGroup* group);
    void LaneListPutFront(int32_t lane, JobThreadGroup* group);
    void LaneListRemove(int32_t lane, JobThreadGroup* group);
    static bool AllLanesFree(const JobThreadGroup* group);
    void AddBits(JobThreadGroup* group, int32_t bits);
    void RemoveBits(JobThreadGroup* group, int32_t bits);
    void TakeLane(JobWorker* worker, Job* job, int32_t jobClass);
    void ReleaseLane(JobWorker* worker);
    void SwitchInPlace(JobWorker* worker, Job* job);
    void ResumeLocked(JobWorker* worker);
    JobWorker* TakeIdleWorker(JobThreadGroup* group);
    // Under the lock, at start-up: frees the group's lanes, puts it on the idle-group stack and
    // starts its workers. False when its pause storage or every worker thread failed.
    bool StartThreadGroup(JobThreadGroup* group, uint32_t number);
    bool StartWorker(JobThreadGroup* group, JobWorker* worker);
    // Starts the thread of a worker record whose signal exists; counts nothing.
    bool StartWorkerThread(JobThreadGroup* group, JobWorker* worker);
    void PutIdle(JobThreadGroup* group, JobWorker* worker, bool takeEnd);
    void MarkWaking(JobWorker* worker);
    // The first thing a worker woken with a job does: it is no longer waking, and hands one
    // queued job of its class to another worker when there is room.
    void WorkerStarted(JobWorker* worker);
    JobWorker* AssignJob(Job* job, int32_t jobClass);
    JobWorker* AssignLimitedJob(Job* job);
    bool LimitedStartBlocked(int32_t jobClass) const;
    bool HasWork(JobThreadGroup* group, int32_t jobClass, int32_t allowed) const;
    int64_t FindResumeForLane(JobThreadGroup* group, int32_t lane) const;
    JobPick PickNext(JobThreadGroup* group, int32_t jobClass, int32_t allowed, bool jobsAllowed);
    void WakeForClass(JobWorker* worker, int32_t jobClass, int32_t allowed, JobWakeList& wake);
    // After a lane of jobClass was freed: looks for queued work of the other classes that use
    // the same lane (classes 0 and 2 share lane 0 with more than one group).
    void WakeForLaneSharers(int32_t jobClass, JobWakeList& wake);
    // After a worker's job finished: continue with next or other work, or go idle. Returns
    // the job to run, or null when the worker is idle (or ends, with end set).
    Job* WorkerNext(JobWorker* worker, Job* next, bool& end);

    // Threads waiting for the lock read its word over and over: the state it guards starts
    // on a cache line of its own, so that the holder's writes to it do not first have to take
    // the line back from those readers.
    alignas(64) CriticalSection mLock{4000};
    alignas(64) uint32_t mRunning[JobScheduler::kClassCount] = {};
    // Workers handed a job of the class while idle that have not started on it yet.
    int32_t mWaking[JobScheduler::kClassCount] = {};
    uint32_t mLimitedCount = 0;
    uint32_t mRenderRunning = 0;
    JobThreadGroup* mpGroups = nullptr;
    JobQueue mQueues[JobScheduler::kClassCount];
    JobQueue mLimitedQueue;
    JobQueue mRenderQueue;
    JobPauseBlock mPause[JobScheduler::kClassCount];
    // Serialises PauseClass and ResumeClass, which wait while they hold it.
    CriticalSection mPauseLock{4000};
    int32_t mIdleGroupCount = 0;
    JobThreadGroup* mpIdleTop = nullptr;
    JobThreadGroup* mpIdleBottom = nullptr;
    JobThreadGroup* mpLaneHead[JobScheduler::kLaneCount] = {};
    bool mbShuttingDown = false;
    // Workers with a thread or about to get one; they count down as their threads end.
    int32_t mLiveWorkers = 0;
    // Reserved workers whose thread is being made outside the lock.
    int32_t mStartsPending = 0;

    friend class JobScheduler;
};

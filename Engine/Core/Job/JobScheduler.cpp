// The job scheduler: groups, lanes, queues, workers, waits, pauses and shut-down. The
// lock-free completion half is in JobCompletion.cpp.
//
// Wakes: every assignment of a job, or of a lane given back to a suspended worker, releases
// that worker's signal exactly once, after the lock is left. Few workers are woken: while a
// worker handed a job of some class has not yet started on it, further jobs of that class
// submitted with a free place are queued instead of waking more workers; awake workers take
// them when they finish, and a worker that starts hands one queued job to another worker when
// there is room, so queued work never waits while a place is free and nobody is on the way.
// A stream of short jobs thus runs on a few awake workers instead of waking a sleeping thread
// per job (a wake costs microseconds) and contending for the lock. A worker that has just
// gone idle spins a little before it sleeps, and the most recently idle worker of the most
// recently idle group is reused first. A thread that blocks for jobs likewise spins a little
// before it takes an event from the pool and sleeps on it.
#include "Core/Job/JobScheduler.h"

#include "Core/Job/JobSchedulerLocal.h"
#include "Core/LoadContextScope.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"

#include "PlatformThreading.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// The one scheduler of the process, null before Create succeeds and after Destroy. Create
// publishes it with a release store once it is fully started, and the acquire loads make its
// contents visible to whoever finds the pointer.
constinit std::atomic<JobSchedulerLocal*> gScheduler{nullptr};
// Set by the render thread while it runs; the main thread then leaves render jobs to it.
constinit std::atomic<bool> gRenderThreadActive{false};

// Waits register at most this many records at once; they live on the waiting thread's stack.
constexpr int32_t kWaitChunk = 32;
// The spin of a thread about to sleep: pause instructions, then yields.
constexpr int32_t kSpinPauses = 1000;
constexpr int32_t kSpinYields = 10;
// The spin of an idle worker: a short run of pauses, then yields. A worker idles between every
// burst of jobs, and a long pause loop keeps its processor from the threads that have work
// (on a virtual machine the host may even take the processor away from a pausing thread),
// whereas a yield hands the processor over and still sees a new job within one time slice.
constexpr int32_t kWorkerSpinPauses = 100;
constexpr int32_t kWorkerSpinYields = 30;

// Step i of the back-off of a thread polling for render jobs: 1000 pause instructions, 10
// yields to another thread, 10 zero sleeps, then sleeps of 1 ms.
void BackOff(uint32_t step) {
    // The bounds are cumulative: step 1005 is a yield, step 1015 a zero sleep, and from step 1020
    // on each call sleeps 1 ms. A caller that has already spun can start at 1000 to skip the
    // pauses.
    if (step < 1000) {
        PlatformYieldProcessor();
    } else if (step < 1010) {
        PlatformSwitchToThread();
    } else if (step < 1020) {
        SleepMilliseconds(0);
    } else {
        SleepMilliseconds(1);
    }
}

// The render thread may always do render work; the main thread only while no render thread
// runs; no other thread.
bool MayDoRenderWork() {
    const int32_t role = Thread::GetCurrentRole();
    return role == eThreadRole_Render ||
           (role == eThreadRole_Main && !gRenderThreadActive.load(std::memory_order_acquire));
}

// Starts from 0, so negative codes do not show in the result. Callers make sure the jobs are
// complete first, because the code of a job still running is not final.
int32_t MaxResult(Job* const* jobs, int32_t count) {
    int32_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t jobResult = jobs[i]->GetResultCode();
        if (jobResult > result) {
            result = jobResult;
        }
    }
    return result;
}

bool AllComplete(Job* const* jobs, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!jobs[i]->IsComplete()) {
            return false;
        }
    }
    return true;
}

// The waiter of a thread that blocks: one word decides between the completing thread and the
// waiter. 0: the waiter spins; 1: complete; otherwise the pooled event the waiter sleeps on,
// as (block << 16 | index) << 2 | 2. The completing thread exchanges in 1 and signals the
// event it found, reading nothing else of the waiter, which may be gone once it sees 1.
class BlockingWaiter {
public:
    // An exchange rather than a store, because the old word tells what the waiter is doing. On 0
    // it is still spinning and will see the 1 itself; with low bits 10 it is committed to an event
    // and has to be signalled. Returning null means there is no job to start in consequence.
    static Job* Signal(void* userData, int32_t) {
        auto* waiter = static_cast<BlockingWaiter*>(userData);
        const uint64_t old = waiter->mWord.exchange(1, std::memory_order_acq_rel);
        if ((old & 3) == 2) {
            const uint64_t packed = old >> 2;
            SyncEventId id;
            id.mBlock = static_cast<uint16_t>(packed >> 16);
            id.mIndex = static_cast<uint16_t>(packed & 0xFFFF);
            SyncEventPool::Signal(id);
        }
        return nullptr;
    }

    void Wait() {
        for (int32_t i = 0; i < kSpinPauses + kSpinYields; ++i) {
            if (mWord.load(std::memory_order_acquire) == 1) {
                return;
            }
            if (i < kSpinPauses) {
                PlatformYieldProcessor();
            } else {
                PlatformSwitchToThread();
            }
        }
        // An event is taken only after the spin has failed, so short waits leave the pool alone.
        SyncEventId id = SyncEventPool::Acquire();
        if (!id.IsValid()) {
            // No event to be had: poll with the back-off instead.
            for (uint32_t step = 1000; mWord.load(std::memory_order_acquire) != 1; ++step) {
                BackOff(step);
            }
            return;
        }
        // Block 3, index 5 packs to 3 * 65536 + 5 = 196613, then shifted and tagged to 786454. The
        // low bits 10 keep any packed event apart from the states 0 and 1.
        const uint64_t packed = ((uint64_t{id.mBlock} << 16 | id.mIndex) << 2) | 2;
        uint64_t expected = 0;
        // If Signal ran after the last look of the spin, the word is already 1, the exchange fails
        // and the event goes back unused. If it succeeds, Signal is bound to find the event, so
        // sleeping on it cannot miss the completion.
        if (mWord.compare_exchange_strong(expected, packed, std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
            SyncEventPool::Wait(id);
        }
        SyncEventPool::Release(id);
    }

private:
    std::atomic<uint64_t> mWord{0};
};

// Blocks the calling thread until the count (at most kWaitChunk) jobs are complete.
void BlockingWaitChunk(Job* const* jobs, int32_t count) {
    // The records, the waiter and the block live in this stack frame, so once they are registered
    // the function must not return before the waiter has seen its signal. When the registration
    // returns false there is nothing to wait for.
    JobWaiterRecord records[kWaitChunk];
    BlockingWaiter waiter;
    JobWaiterBlock block;
    block.mpCallback = &BlockingWaiter::Signal;
    block.mpUserData = &waiter;
    if (JobRegisterWaiters(block, jobs, count, records)) {
        waiter.Wait();
    }
}

// Hands the dependent job back whatever the result was, so a failed dependency delays the job but
// does not cancel it.
Job* StartCallback(void* userData, int32_t) {
    return static_cast<Job*>(userData);
}

Job* StartUnlessFailedCallback(void* userData, int32_t result) {
    Job* job = static_cast<Job*>(userData);
    if (result == 0) {
        return job;
    }
    // The code is set before the job completes, because waiters read it as soon as they see the
    // job as complete.
    job->SetResultCode(eJobResult_Cancelled);
    JobScheduler::CompleteJob(job, nullptr, false);
    return nullptr;
}

// "a" for worker 0 to "z" for worker 25, then two letters.
void WorkerLetters(int32_t number, char (&letters)[4]) {
    // Worker 26 gives "aa", worker 27 "ab" and worker 52 "ba". From worker 702 on the pairs
    // repeat, which touches nothing but the thread's name.
    if (number < 26) {
        letters[0] = static_cast<char>('a' + number);
        letters[1] = 0;
    } else {
        letters[0] = static_cast<char>('a' + (number / 26 - 1) % 26);
        letters[1] = static_cast<char>('a' + number % 26);
        letters[2] = 0;
    }
}

} // namespace

// --- Heaps, signals, wake lists, small jobs ---

void* JobHeapGrow(void* entries, uint64_t& capacity, uint64_t entrySize) {
    const uint64_t grown = capacity == 0 ? 16 : capacity * 2;
    // The division tests the size before the multiplication, so grown * entrySize cannot overflow.
    // A failed resize ends the process below, so callers need not handle null, and capacity is
    // changed only once the new storage exists.
    void* storage =
        grown <= UINT64_MAX / 2 / entrySize ? EngineHeap::Resize(entries, grown * entrySize) : nullptr;
    if (storage == nullptr) {
        std::fprintf(stderr, "JobScheduler: out of memory for a job queue\n");
        std::abort();
    }
    capacity = grown;
    return storage;
}

void JobHeapFree(void* entries) {
    EngineHeap::Free(entries);
}

// A count above 0 is the number of stored wakes; below 0 a waiter has committed to the semaphore.
// Going from 0 to 1 costs no semaphore call, while an old value of -1 means that a worker sleeps,
// or is about to, and needs the semaphore released.
void JobWorkerSignal::Release() {
    if (mCount.fetch_add(1, std::memory_order_acq_rel) < 0) {
        mSemaphore.Release(1);
    }
}

void JobWorkerSignal::Wait() {
    for (int32_t i = 0; i < kWorkerSpinPauses + kWorkerSpinYields; ++i) {
        int32_t count = mCount.load(std::memory_order_relaxed);
        // The spin takes a stored wake only when there is one, so it does not push the count below
        // 0. A failed weak exchange just leads to the next round.
        if (count > 0 && mCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                      std::memory_order_relaxed)) {
            return;
        }
        if (i < kWorkerSpinPauses) {
            PlatformYieldProcessor();
        } else {
            PlatformSwitchToThread();
        }
    }
    // This commits the worker. A positive old value means a wake came in after the spin and has
    // now been taken; otherwise the count is negative, and the next Release sees that and releases
    // the semaphore.
    if (mCount.fetch_sub(1, std::memory_order_acq_rel) > 0) {
        return;
    }
    mSemaphore.Wait();
}

// Overflow ends the process because a worker in the list already owns a lane and a job: leaving it
// out would block both for good.
void JobWakeList::Add(JobWorker* worker) {
    if (mCount == kCapacity) {
        std::fprintf(stderr, "JobScheduler: too many workers to wake\n");
        std::abort();
    }
    mWorkers[mCount++] = worker;
}

// Call this after leaving the scheduler lock: StartReservedWorker enters that lock itself, and
// making a thread inside it would hold up all other scheduling. A worker whose thread cannot be
// made is skipped, since its job is back in the queue.
void JobWakeList::WakeAll(JobSchedulerLocal& scheduler) {
    for (int32_t i = 0; i < mCount; ++i) {
        JobWorker* worker = mWorkers[i];
        // Only the thread that named a worker made for this hand-off starts its thread.
        if (worker->mbStartPending && !scheduler.StartReservedWorker(worker)) {
            continue;
        }
        // The signal stores the wake, so it does not matter whether a newly made thread has
        // reached its wait yet.
        worker->mSignal.Release();
    }
    if (mbSignalShutdown) {
        scheduler.mShutdownSignal.Release(1);
    }
}

// Marked static because the object lives in storage that its thread group owns, not in a block
// that dropping the last reference could free.
PauseJob::PauseJob(JobPauseBlock* block) : mpBlock(block) {
    SetKindFlags(eJobKind_Static);
}

// Blocks its worker on purpose. While it waits for mResume, the worker keeps its lane and its
// running place, and with every place of the class taken this way no other job of the class can
// start. The last pause job to arrive finds 1 in mRemaining and reports the class as paused.
Job* PauseJob::Execute(JobWorker*) {
    if (mpBlock->mRemaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        mpBlock->mAllPaused.Set();
    }
    mpBlock->mResume.Wait();
    SetResultCode(eJobResult_Ran);
    return nullptr;
}

// Complete from birth, so a wait on it returns at once with the given result. Start makes one for
// each index, with the index as its result code.
StaticJob::StaticJob(int32_t result) {
    SetResultCode(result);
    MarkComplete();
}

JobSchedulerLocal* JobSchedulerInstance() {
    return gScheduler.load(std::memory_order_acquire);
}

// True only when dispatch is false and the caller has been given a running place, so that it must
// run the job itself. Without a scheduler the job is cancelled, which lets anybody waiting for it
// go on.
bool JobSubmitInternal(Job* job, bool dispatch) {
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    if (scheduler == nullptr) {
        JobScheduler::CancelJob(job);
        return false;
    }
    return scheduler->Submit(job, dispatch);
}

// --- Construction and shut-down ---

JobSchedulerLocal::JobSchedulerLocal(uint32_t groupCount) : mGroupCount(groupCount) {
    // With 8 groups the classes 0, 1 and 2 may run 1, 8 and 1 jobs, and 16 limited jobs may be in
    // progress. Classes 0 and 2 then share lane 0, of which there are 8. A single group has just
    // one lane 0, so there class 2 gets lane 2 and the group a fifth worker; otherwise those two
    // classes would block each other.
    const bool single = groupCount == 1;
    mWorkersPerGroup = single ? 5 : 4;
    mLimit[0] = 1;
    mLimit[1] = groupCount;
    mLimit[2] = 1;
    mLane[0] = 0;
    mLane[1] = 1;
    mLane[2] = single ? 2 : 0;
    mLimitedLimit = 2 * groupCount;
}

bool JobSchedulerLocal::StartThreadGroup(JobThreadGroup* group, uint32_t number) {
    group->mpScheduler = this;
    group->mNumber = number;
    for (int32_t c = 0; c < JobScheduler::kClassCount; ++c) {
        group->mLaneBusy[mLane[c]] = 0;
        // Where classes 0 and 2 share a lane, the group is put on that list twice; the list
        // function unlinks it first, so it stays there once.
        LaneListPutFront(mLane[c], group);
        // Taken up front so that PauseClass needs no memory when it is called.
        group->mpPauseStorage[c] = EngineHeap::Alloc(sizeof(PauseJob), 8);
        if (group->mpPauseStorage[c] == nullptr) {
            return false;
        }
    }
    IdleStackPush(group);
    for (int32_t w = 0; w < mWorkersPerGroup; ++w) {
        JobWorker* worker = &group->mWorkers[w];
        worker->mpGroup = group;
        worker->mNumber = w;
        // A worker that fails to start ends the loop but not the group, which makes do with those
        // it has; only a group without workers is a failure. mWorkerCount then names the next
        // unused record, which TakeIdleWorker may try later.
        if (!StartWorker(group, worker)) {
            break;
        }
        ++group->mWorkerCount;
        // Queued at the tail, so worker 0 is the first to be taken.
        PutIdle(group, worker, false);
    }
    return group->mWorkerCount != 0;
}

// A false return leaves behind whatever was already made. Create then calls Shutdown and deletes
// the scheduler, and both cope with missing groups, threads and static jobs. The lock is held
// throughout, though new workers first wait on their own signals and need nothing from it.
bool JobSchedulerLocal::Start() {
    CriticalSectionScope lock(&mLock);
    if (!mShutdownSignal.Create(0)) {
        return false;
    }
    for (JobPauseBlock& pause : mPause) {
        if (!pause.mAllPaused.Create(false) || !pause.mResume.Create(false)) {
            return false;
        }
    }
    mpGroups = new JobThreadGroup[mGroupCount];
    if (mpGroups == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < mGroupCount; ++i) {
        if (!StartThreadGroup(&mpGroups[i], i)) {
            return false;
        }
    }
    for (int32_t i = 0; i < JobScheduler::kStaticJobCount; ++i) {
        mpStaticJobs[i] = new StaticJob(i);
        if (mpStaticJobs[i] == nullptr) {
            return false;
        }
    }
    return true;
}

bool JobSchedulerLocal::StartWorker(JobThreadGroup* group, JobWorker* worker) {
    if (!worker->mSignal.Create() || !StartWorkerThread(group, worker)) {
        return false;
    }
    // Counted only once the thread exists: the thread lowers the count when it ends, and Shutdown
    // waits for it to reach 0.
    ++mLiveWorkers;
    return true;
}

bool JobSchedulerLocal::StartWorkerThread(JobThreadGroup* group, JobWorker* worker) {
    char letters[4];
    // Group 3, worker 1 is named "JobSched3b". The role Other makes MayDoRenderWork refuse, so a
    // blocking wait on a worker does not start to run render jobs. The thread begins in WorkerMain
    // and sleeps there until its first assignment.
    WorkerLetters(worker->mNumber, letters);
    char name[32];
    std::snprintf(name, sizeof(name), "JobSched%u%s", group->mNumber, letters);
    ThreadCreateParams params;
    params.mName = name;
    params.mpEntry = &JobSchedulerLocal::WorkerMain;
    params.mpUserData = worker;
    params.mRole = eThreadRole_Other;
    params.mFlags = 0;
    params.mLevelHint = 2;
    params.mStackSize = 0x40000;
    params.mScratchSize = 0x63000;
    params.mProcessorHint = static_cast<int32_t>(group->mNumber);
    worker->mpThread = Thread::Create(params);
    return worker->mpThread != nullptr;
}

// Runs in three stages: wake whoever sleeps in the scheduler, cancel queued jobs until no worker
// is left, then join the threads. The scheduler must stay reachable through gScheduler meanwhile,
// because jobs that are finishing may still submit others.
void JobSchedulerLocal::Shutdown() {
    // Idle workers are woken without a job, which ends them; workers ready to resume are
    // resumed at once. Running and suspended workers end once their jobs are done.
    JobWorker* wake = nullptr;
    {
        CriticalSectionScope lock(&mLock);
        mbShuttingDown = true;
        for (uint32_t i = 0; mpGroups != nullptr && i < mGroupCount; ++i) {
            JobThreadGroup* group = &mpGroups[i];
            while (JobWorker* worker = group->mpIdleHead) {
                group->mpIdleHead = worker->mpIdleNext;
                worker->mbIdle = false;
                // A worker taken out of the idle list no longer needs its link, so the link chains
                // the workers to wake and no memory is needed here.
                worker->mpIdleNext = wake;
                wake = worker;
            }
            group->mpIdleTail = nullptr;
            group->mIdleCount = 0;
            while (!group->mResumeHeap.IsEmpty()) {
                JobWorker* worker = group->mResumeHeap.Pop();
                ResumeLocked(worker);
                worker->mpIdleNext = wake;
                wake = worker;
            }
        }
    }
    while (wake != nullptr) {
        // The link is read and cleared before the signal, because from then on the worker runs on
        // and the record is no longer ours alone.
        JobWorker* next = wake->mpIdleNext;
        wake->mpIdleNext = nullptr;
        wake->mSignal.Release();
        wake = next;
    }
    // Every job still queued, or queued meanwhile by the jobs that finish, completes as
    // cancelled, so that nobody waiting for one hangs.
    for (;;) {
        Job* job = nullptr;
        int32_t live;
        {
            CriticalSectionScope lock(&mLock);
            JobQueue* queues[] = {&mQueues[0], &mQueues[1], &mQueues[2], &mLimitedQueue, &mRenderQueue};
            for (JobQueue* queue : queues) {
                if (!queue->IsEmpty()) {
                    job = queue->Pop();
                    break;
                }
            }
            // A reserved worker without a thread is in both counts, so the loop cannot end before
            // StartReservedWorker has settled it.
            live = mLiveWorkers + mStartsPending;
        }
        if (job != nullptr) {
            // Cancelled outside the lock: completing a job can call ResumeWorkerCallback, which
            // enters the lock, and can submit dependent jobs. Those land in the queues and are
            // found by a later round.
            JobScheduler::CancelJob(job);
            continue;
        }
        // The queues and the live count were read under one hold of the lock. Empty queues alone
        // prove nothing while a worker still runs, since its job may queue more.
        if (live == 0) {
            break;
        }
        // Released by each worker that ends and by each job queued during shut-down. A surplus
        // release only costs one more look.
        mShutdownSignal.Wait();
    }
    for (uint32_t i = 0; mpGroups != nullptr && i < mGroupCount; ++i) {
        JobThreadGroup* group = &mpGroups[i];
        for (JobWorker& worker : group->mWorkers) {
            // The joins come before the destructor frees the worker records, which the threads use
            // until their very end.
            delete worker.mpThread; // joins
            worker.mpThread = nullptr;
        }
        for (JobWorker* worker = group->mpExtraWorkers; worker != nullptr; worker = worker->mpNextExtra) {
            delete worker->mpThread;
            worker->mpThread = nullptr;
        }
    }
}

JobSchedulerLocal::~JobSchedulerLocal() {
    for (uint32_t i = 0; mpGroups != nullptr && i < mGroupCount; ++i) {
        JobThreadGroup* group = &mpGroups[i];
        for (void* storage : group->mpPauseStorage) {
            EngineHeap::Free(storage);
        }
        // Only the extra workers were allocated one by one; the others are part of the group and
        // go with the array.
        while (JobWorker* worker = group->mpExtraWorkers) {
            group->mpExtraWorkers = worker->mpNextExtra;
            delete worker;
        }
    }
    delete[] mpGroups;
    for (Job*& job : mpStaticJobs) {
        if (job != nullptr) {
            // Static jobs are not submitted, so nothing else gives up these two references: the
            // one held since creation and the scheduler's own.
            job->ReleaseRef();
            job->ReleaseRefs(Job::kSchedulerReference);
            job = nullptr;
        }
    }
}

// --- Lists and lanes (under the lock) ---

void JobSchedulerLocal::IdleStackPush(JobThreadGroup* group) {
    // Unlinking first turns a push of a group already on the stack into a move to the top and
    // keeps mIdleGroupCount right. The links run both ways because a group can leave from the
    // middle when one of its lanes is taken.
    IdleStackUnlink(group);
    group->mpStackAbove = nullptr;
    group->mpStackBelow = mpIdleTop;
    if (mpIdleTop != nullptr) {
        mpIdleTop->mpStackAbove = group;
    } else {
        mpIdleBottom = group;
    }
    mpIdleTop = group;
    group->mbOnIdleStack = true;
    ++mIdleGroupCount;
}

void JobSchedulerLocal::IdleStackUnlink(JobThreadGroup* group) {
    // The flag decides, not the links: a group alone on the stack has two null links, exactly like
    // one that is off it.
    if (!group->mbOnIdleStack) {
        return;
    }
    if (group->mpStackAbove != nullptr) {
        group->mpStackAbove->mpStackBelow = group->mpStackBelow;
    } else {
        mpIdleTop = group->mpStackBelow;
    }
    if (group->mpStackBelow != nullptr) {
        group->mpStackBelow->mpStackAbove = group->mpStackAbove;
    } else {
        mpIdleBottom = group->mpStackAbove;
    }
    group->mpStackAbove = nullptr;
    group->mpStackBelow = nullptr;
    group->mbOnIdleStack = false;
    --mIdleGroupCount;
}

// A lane's list holds the groups in which that lane is free, the most recently freed first.
// TakeLane and ResumeLocked take a group off; giving the lane up puts it back at the front.
void JobSchedulerLocal::LaneListPutFront(int32_t lane, JobThreadGroup* group) {
    LaneListRemove(lane, group);
    group->mpLanePrev[lane] = nullptr;
    group->mpLaneNext[lane] = mpLaneHead[lane];
    if (mpLaneHead[lane] != nullptr) {
        mpLaneHead[lane]->mpLanePrev[lane] = group;
    }
    mpLaneHead[lane] = group;
    group->mbOnLaneList[lane] = true;
}

void JobSchedulerLocal::LaneListRemove(int32_t lane, JobThreadGroup* group) {
    if (!group->mbOnLaneList[lane]) {
        return;
    }
    if (group->mpLanePrev[lane] != nullptr) {
        group->mpLanePrev[lane]->mpLaneNext[lane] = group->mpLaneNext[lane];
    } else {
        mpLaneHead[lane] = group->mpLaneNext[lane];
    }
    if (group->mpLaneNext[lane] != nullptr) {
        group->mpLaneNext[lane]->mpLanePrev[lane] = group->mpLanePrev[lane];
    }
    group->mpLanePrev[lane] = nullptr;
    group->mpLaneNext[lane] = nullptr;
    group->mbOnLaneList[lane] = false;
}

bool JobSchedulerLocal::AllLanesFree(const JobThreadGroup* group) {
    return group->mLaneBusy[0] == 0 && group->mLaneBusy[1] == 0 && group->mLaneBusy[2] == 0;
}

// Limited jobs are counted per group and overall, render jobs overall only. Each call needs a
// matching RemoveBits with the same bits, which is why a worker keeps what was added in mBits
// instead of reading the job's flags again later.
void JobSchedulerLocal::AddBits(JobThreadGroup* group, int32_t bits) {
    if ((bits & eJobKind_Limited) != 0) {
        ++group->mLimitedCount;
        ++mLimitedCount;
    }
    if ((bits & eJobKind_Render) != 0) {
        ++mRenderRunning;
    }
}

void JobSchedulerLocal::RemoveBits(JobThreadGroup* group, int32_t bits) {
    if ((bits & eJobKind_Limited) != 0) {
        --group->mLimitedCount;
        --mLimitedCount;
    }
    if ((bits & eJobKind_Render) != 0) {
        --mRenderRunning;
    }
}

int32_t JobSchedulerLocal::ClassOf(const Job* job) const {
    // Limited jobs always run as class 1; a class outside 0..2 counts as 1.
    const int32_t jobClass = job->mClass;
    if ((job->mKindFlags & eJobKind_Limited) != 0 || jobClass < 0 || jobClass >= JobScheduler::kClassCount) {
        return 1;
    }
    return jobClass;
}

// The order of the tests matters: a job with both flags goes to the limited queue, so PopRenderJob
// does not see it.
JobQueue& JobSchedulerLocal::QueueFor(Job* job) {
    if ((job->mKindFlags & eJobKind_Limited) != 0) {
        return mLimitedQueue;
    }
    if ((job->mKindFlags & eJobKind_Render) != 0) {
        return mRenderQueue;
    }
    return mQueues[ClassOf(job)];
}

void JobSchedulerLocal::Enqueue(Job* job) {
    // Tells RaiseJobPriority that the job has a place in a queue and can be moved up there.
    job->mState |= Job::kStateQueued;
    QueueFor(job).Push(job);
}

// The lane of the class must be free and the worker already off the idle list. Class, job and bits
// are recorded in the worker so that ReleaseLane can undo exactly what was counted here.
void JobSchedulerLocal::TakeLane(JobWorker* worker, Job* job, int32_t jobClass) {
    JobThreadGroup* group = worker->mpGroup;
    IdleStackUnlink(group);
    const int32_t lane = mLane[jobClass];
    group->mLaneBusy[lane] = 1;
    LaneListRemove(lane, group);
    ++mRunning[jobClass];
    worker->mClass = jobClass;
    worker->mpJob = job;
    // From here on RaiseJobPriority leaves the job alone, even though the queued flag may still be
    // set.
    job->mState |= Job::kStateHandedToWorker;
    const int32_t bits = job->mKindFlags & (eJobKind_Limited | eJobKind_Render);
    AddBits(group, bits);
    worker->mBits = bits;
}

// The reverse of TakeLane, but it puts neither the worker on the idle list nor the group on the
// idle stack; that is left to the caller. It clears mClass and mpJob, so read them beforehand if
// they are still needed.
void JobSchedulerLocal::ReleaseLane(JobWorker* worker) {
    JobThreadGroup* group = worker->mpGroup;
    const int32_t lane = mLane[worker->mClass];
    group->mLaneBusy[lane] = 0;
    LaneListPutFront(lane, group);
    --mRunning[worker->mClass];
    RemoveBits(group, worker->mBits);
    worker->mBits = 0;
    worker->mpJob = nullptr;
    worker->mClass = -1;
}

void JobSchedulerLocal::SwitchInPlace(JobWorker* worker, Job* job) {
    const int32_t jobClass = ClassOf(job);
    // Within one class the worker keeps its lane and running place and only the kind counts
    // change. For another class the old lane is freed before the new one is taken; the caller has
    // made sure that there is one to take.
    if (jobClass != worker->mClass) {
        ReleaseLane(worker);
        TakeLane(worker, job, jobClass);
        return;
    }
    RemoveBits(worker->mpGroup, worker->mBits);
    const int32_t bits = job->mKindFlags & (eJobKind_Limited | eJobKind_Render);
    AddBits(worker->mpGroup, bits);
    worker->mBits = bits;
    worker->mpJob = job;
    job->mState |= Job::kStateHandedToWorker;
}

// Takes back only what GiveUpLaneForWait gave up: the lane and the running place. Class, job and
// kind bits stayed with the worker during its wait, so a suspended limited job still counts as
// limited. The class limit is not tested, so mRunning can exceed it for a while.
void JobSchedulerLocal::ResumeLocked(JobWorker* worker) {
    JobThreadGroup* group = worker->mpGroup;
    const int32_t lane = mLane[worker->mClass];
    group->mLaneBusy[lane] = 1;
    LaneListRemove(lane, group);
    IdleStackUnlink(group);
    ++mRunning[worker->mClass];
}

void JobSchedulerLocal::PutIdle(JobThreadGroup* group, JobWorker* worker, bool takeEnd) {
    worker->mbIdle = true;
    ++group->mIdleCount;
    // The head is the end TakeIdleWorker takes from. A worker that has just finished goes there,
    // because it is probably still spinning and cheap to wake; workers made at start-up go to the
    // tail.
    if (takeEnd) {
        worker->mpIdleNext = group->mpIdleHead;
        group->mpIdleHead = worker;
        if (group->mpIdleTail == nullptr) {
            group->mpIdleTail = worker;
        }
        return;
    }
    worker->mpIdleNext = nullptr;
    if (group->mpIdleTail != nullptr) {
        group->mpIdleTail->mpIdleNext = worker;
    } else {
        group->mpIdleHead = worker;
    }
    group->mpIdleTail = worker;
}

JobWorker* JobSchedulerLocal::TakeIdleWorker(JobThreadGroup* group) {
    if (JobWorker* worker = group->mpIdleHead) {
        group->mpIdleHead = worker->mpIdleNext;
        if (group->mpIdleHead == nullptr) {
            group->mpIdleTail = nullptr;
        }
        worker->mpIdleNext = nullptr;
        worker->mbIdle = false;
        --group->mIdleCount;
        return worker;
    }
    // No new threads during shut-down, which is waiting for the existing ones to end.
    if (mbShuttingDown) {
        return nullptr;
    }
    // Every worker of the group runs or is suspended in a wait while one of its lanes is
    // free: the group gets one more worker, so that the job handed to it runs. A group
    // never has more workers than it had jobs in progress at once. Making a thread takes
    // hundreds of microseconds, far too long to hold the scheduler lock: the record is
    // reserved here, counted as live, and its thread is started by the thread that wakes it,
    // after the lock is left (StartReservedWorker).
    JobWorker* worker;
    const bool extra = group->mWorkerCount >= JobThreadGroup::kWorkerRecords;
    if (extra) {
        worker = new JobWorker;
        if (worker == nullptr) {
            return nullptr;
        }
    } else {
        worker = &group->mWorkers[group->mWorkerCount];
    }
    worker->mpGroup = group;
    // Numbers go on across the built-in records and the extra ones, so the thread names follow the
    // order of creation.
    worker->mNumber = group->mWorkerCount;
    if (!worker->mSignal.Create()) {
        if (extra) {
            delete worker;
        }
        return nullptr;
    }
    worker->mbStartPending = true;
    ++mLiveWorkers;
    ++mStartsPending;
    // Linked only after the signal has been made, so the failure path above can delete the record
    // without unlinking it.
    if (extra) {
        worker->mpNextExtra = group->mpExtraWorkers;
        group->mpExtraWorkers = worker;
    }
    ++group->mWorkerCount;
    return worker;
}

bool JobSchedulerLocal::StartReservedWorker(JobWorker* worker) {
    worker->mbStartPending = false;
    const bool started = StartWorkerThread(worker->mpGroup, worker);
    bool signalShutdown;
    {
        CriticalSectionScope lock(&mLock);
        --mStartsPending;
        if (!started) {
            // No thread: the job goes back to its queue and the record is never used again.
            --mLiveWorkers;
            // The job and its waking mark are dealt with before ReleaseLane, which clears mpJob
            // and sets mClass to -1; after that mWaking could not be indexed.
            Job* job = worker->mpJob;
            if (worker->mbWaking) {
                worker->mbWaking = false;
                --mWaking[worker->mClass];
            }
            JobThreadGroup* group = worker->mpGroup;
            ReleaseLane(worker);
            // The worker itself is not put on the idle list, because it has no thread that could
            // answer a signal. The group can still serve jobs with its other workers.
            if (AllLanesFree(group)) {
                IdleStackPush(group);
            }
            if (job != nullptr) {
                Enqueue(job);
            }
        }
        signalShutdown = mbShuttingDown;
    }
    if (signalShutdown) {
        // Shut-down waits for every reserved worker to have its thread (or none) recorded.
        mShutdownSignal.Release(1);
    }
    return started;
}

void JobSchedulerLocal::MarkWaking(JobWorker* worker) {
    worker->mbWaking = true;
    // While this count is above 0, Submit queues further jobs of the class. WorkerStarted lowers
    // it again, or StartReservedWorker does when no thread could be made.
    ++mWaking[worker->mClass];
}

void JobSchedulerLocal::WorkerStarted(JobWorker* worker) {
    JobWakeList wake;
    {
        CriticalSectionScope lock(&mLock);
        if (!worker->mbWaking) {
            return;
        }
        worker->mbWaking = false;
        const int32_t jobClass = worker->mClass;
        // The last worker on its way passes one queued job on. The worker woken for that job does
        // the same when it starts, so a backlog brings up workers one after another, not all at
        // once.
        if (--mWaking[jobClass] == 0 && !mbShuttingDown) {
            WakeForClass(nullptr, jobClass, 0, wake);
        }
    }
    wake.WakeAll(*this);
}

JobWorker* JobSchedulerLocal::AssignJob(Job* job, int32_t jobClass) {
    // Prefers a group with all lanes free, the most recently idle one first, then the group whose
    // lane of this class was freed last. Null means no lane or no worker; nothing has been taken
    // then, and the caller queues the job. A worker returned from here must go into a wake list.
    JobThreadGroup* group = mpIdleTop != nullptr ? mpIdleTop : mpLaneHead[mLane[jobClass]];
    if (group == nullptr) {
        return nullptr;
    }
    JobWorker* worker = TakeIdleWorker(group);
    if (worker == nullptr) {
        return nullptr;
    }
    TakeLane(worker, job, jobClass);
    MarkWaking(worker);
    return worker;
}

JobWorker* JobSchedulerLocal::AssignLimitedJob(Job* job) {
    JobThreadGroup* group = nullptr;
    // A group with all lanes free can still count limited jobs, because suspended workers keep
    // theirs; hence the test. At most 2 limited jobs are started in a group.
    if (mpIdleTop != nullptr && mpIdleTop->mLimitedCount < 2) {
        group = mpIdleTop;
    } else {
        for (JobThreadGroup* candidate = mpLaneHead[1]; candidate != nullptr;
             candidate = candidate->mpLaneNext[1]) {
            // Looks for the group with the fewest limited jobs. The strict comparison keeps the
            // earlier candidate on a tie, which is the one whose lane was freed more recently.
            if (candidate->mLimitedCount < 2 &&
                (group == nullptr || candidate->mLimitedCount < group->mLimitedCount)) {
                group = candidate;
            }
        }
    }
    if (group == nullptr) {
        return nullptr;
    }
    JobWorker* worker = TakeIdleWorker(group);
    if (worker == nullptr) {
        return nullptr;
    }
    TakeLane(worker, job, 1);
    MarkWaking(worker);
    return worker;
}

// True for classes 0 and 2, since limited jobs run as class 1. For class 1 it takes both room
// under the overall limit and a group with lane 1 free and fewer than 2 limited jobs: with 8
// groups and a limit of 16, a 17th job is blocked even if such a group exists.
bool JobSchedulerLocal::LimitedStartBlocked(int32_t jobClass) const {
    if (jobClass != 1 || mLimitedCount >= mLimitedLimit) {
        return true;
    }
    for (const JobThreadGroup* group = mpLaneHead[1]; group != nullptr; group = group->mpLaneNext[1]) {
        if (group->mLaneBusy[1] == 0 && group->mLimitedCount < 2) {
            return false;
        }
    }
    return true;
}

// Gives an index into the resume heap, or -1. The heap orders the workers of all lanes together,
// so the best one for a single lane has to be found by looking at each entry.
int64_t JobSchedulerLocal::FindResumeForLane(JobThreadGroup* group, int32_t lane) const {
    int64_t best = -1;
    const uint64_t count = group->mResumeHeap.GetCount();
    for (uint64_t i = 0; i < count; ++i) {
        const JobWorker* worker = group->mResumeHeap.At(i);
        if (mLane[worker->mClass] != lane) {
            continue;
        }
        if (best < 0 ||
            CompareJob(worker->mpJob, group->mResumeHeap.At(static_cast<uint64_t>(best))->mpJob)) {
            best = static_cast<int64_t>(i);
        }
    }
    return best;
}

bool JobSchedulerLocal::HasWork(JobThreadGroup* group, int32_t jobClass, int32_t allowed) const {
    // Must look in the same places as PickNext, because callers pick only after a true answer
    // here. A true answer does not promise a pick, since PickNext may be barred from taking jobs.
    if (!mQueues[jobClass].IsEmpty()) {
        return true;
    }
    if (jobClass == 1) {
        return ((allowed & eJobKind_Limited) != 0 && !mLimitedQueue.IsEmpty()) ||
               ((allowed & eJobKind_Render) != 0 && !mRenderQueue.IsEmpty()) ||
               (group != nullptr && !group->mResumeHeap.IsEmpty());
    }
    // A worker suspended in a wait of class 0 or 2 whose lane was busy when its jobs
    // completed is resumed when that lane frees up, not only by a class-1 pick.
    return group != nullptr && !group->mResumeHeap.IsEmpty() &&
           FindResumeForLane(group, mLane[jobClass]) >= 0;
}

JobPick JobSchedulerLocal::PickNext(JobThreadGroup* group, int32_t jobClass, int32_t allowed,
                                    bool jobsAllowed) {
    // Only looks at the tops until the choice is settled; just the winner is removed. Each later
    // candidate replaces the best unless the best goes strictly before it, so a tie goes to the
    // limited job, then the render job, then the suspended worker.
    Job* best = nullptr;
    JobQueue* from = nullptr;
    if (jobsAllowed) {
        if (!mQueues[jobClass].IsEmpty()) {
            best = mQueues[jobClass].Top();
            from = &mQueues[jobClass];
        }
        if (jobClass == 1) {
            if ((allowed & eJobKind_Limited) != 0 && !mLimitedQueue.IsEmpty()) {
                Job* candidate = mLimitedQueue.Top();
                if (best == nullptr || !CompareJob(best, candidate)) {
                    best = candidate;
                    from = &mLimitedQueue;
                }
            }
            if ((allowed & eJobKind_Render) != 0 && !mRenderQueue.IsEmpty()) {
                Job* candidate = mRenderQueue.Top();
                if (best == nullptr || !CompareJob(best, candidate)) {
                    best = candidate;
                    from = &mRenderQueue;
                }
            }
        }
    }
    JobPick pick;
    int64_t resumeIndex = -1;
    if (group != nullptr && !group->mResumeHeap.IsEmpty()) {
        resumeIndex = jobClass == 1 ? 0 : FindResumeForLane(group, mLane[jobClass]);
    }
    if (resumeIndex >= 0) {
        JobWorker* resume = group->mResumeHeap.At(static_cast<uint64_t>(resumeIndex));
        // On a tie the suspended worker wins, which lets a job already begun finish before a new
        // one starts.
        if (best == nullptr || !CompareJob(best, resume->mpJob)) {
            group->mResumeHeap.RemoveAt(static_cast<uint64_t>(resumeIndex));
            pick.mpResume = resume;
            return pick;
        }
    }
    // Also reached when a suspended worker was found but lost to the job; it stays in the heap for
    // a later pick.
    if (best != nullptr) {
        from->Pop();
        pick.mpJob = best;
    }
    return pick;
}

// With several groups classes 0 and 2 share lane 0, so a lane freed by class 0 may be just what a
// queued class-2 job is waiting for. With one group no lane is shared and the loop finds nothing.
void JobSchedulerLocal::WakeForLaneSharers(int32_t jobClass, JobWakeList& wake) {
    for (int32_t other = 0; other < JobScheduler::kClassCount; ++other) {
        if (other != jobClass && mLane[other] == mLane[jobClass]) {
            WakeForClass(nullptr, other, 0, wake);
        }
    }
}

void JobSchedulerLocal::WakeForClass(JobWorker* worker, int32_t jobClass, int32_t allowed,
                                     JobWakeList& wake) {
    // The caller passes in the kinds it already has room for; this adds those whose limits leave
    // room at the moment.
    if (!LimitedStartBlocked(jobClass)) {
        allowed |= eJobKind_Limited;
    }
    if (mRenderRunning < mRenderJobLimit.load(std::memory_order_relaxed)) {
        allowed |= eJobKind_Render;
    }
    // Without a worker there is no group, so only queued jobs are considered and no suspended
    // worker is resumed.
    JobThreadGroup* group = worker != nullptr ? worker->mpGroup : nullptr;
    if (!HasWork(group, jobClass, allowed)) {
        return;
    }
    // Queued jobs start only within the class's limit; resumed workers take their lanes back
    // regardless of it.
    const JobPick pick = PickNext(group, jobClass, allowed, mRunning[jobClass] < mLimit[jobClass]);
    if (Job* job = pick.mpJob) {
        // The job has left its queue by now, so it must end up with a worker or go back. Enqueue
        // restores its place by priority if no worker can be had.
        JobWorker* assigned =
            (job->mKindFlags & eJobKind_Limited) != 0 ? AssignLimitedJob(job) : AssignJob(job, ClassOf(job));
        if (assigned != nullptr) {
            wake.Add(assigned);
        } else {
            Enqueue(job);
        }
    } else if (JobWorker* resume = pick.mpResume) {
        ResumeLocked(resume);
        wake.Add(resume);
        // The resumed worker may have left room for a queued job as well. The nested call has no
        // group and so cannot resume another worker, which keeps the recursion to one level.
        if (mRunning[jobClass] < mLimit[jobClass]) {
            WakeForClass(nullptr, jobClass, allowed, wake);
        }
    }
}

// --- Workers ---

void JobSchedulerLocal::WorkerMain(void* userData) {
    // A worker's life: sleep until signalled, run the assigned job and whatever WorkerNext finds
    // after it, then sleep again. The lane and the job were set before the signal was released, so
    // mpJob can be read here without the lock.
    JobWorker* worker = static_cast<JobWorker*>(userData);
    JobSchedulerLocal& scheduler = *worker->mpGroup->mpScheduler;
    for (;;) {
        worker->mSignal.Wait();
        Job* job = worker->mpJob;
        if (job == nullptr) {
            break; // woken without a job: the scheduler shuts down
        }
        scheduler.WorkerStarted(worker);
        bool end = false;
        while (job != nullptr) {
            Job* next = JobScheduler::ExecuteJob(worker, job);
            // Null means WorkerNext has already put this worker on the idle list, or has set end
            // because the scheduler shuts down.
            job = scheduler.WorkerNext(worker, next, end);
        }
        if (end) {
            break;
        }
        // Generic jobs are made by the threads that submit them and mostly freed here, by the
        // worker that ran them: kept in this worker's magazines while it sleeps, they would
        // leave the submitters to grow the pool.
        GenericJob::ReturnThreadCache();
    }
    {
        CriticalSectionScope lock(&scheduler.mLock);
        --scheduler.mLiveWorkers;
    }
    // The signal still exists at this point, because Shutdown joins this thread before the
    // scheduler is destroyed.
    scheduler.mShutdownSignal.Release(1);
}

Job* JobSchedulerLocal::WorkerNext(JobWorker* worker, Job* next, bool& end) {
    JobWakeList wake;
    Job* run = nullptr;
    {
        CriticalSectionScope lock(&mLock);
        JobThreadGroup* group = worker->mpGroup;
        const int32_t ownClass = worker->mClass;
        const int32_t bits = worker->mBits;
        // Null in mpJob means no further job found yet. Each step below sets it on success, and
        // the steps after it test it.
        worker->mpJob = nullptr;
        if (mbShuttingDown) {
            // The follow-up job is not run any more. It goes to its queue, and Shutdown is
            // signalled to cancel it.
            if (next != nullptr) {
                Enqueue(next);
                wake.mbSignalShutdown = true;
            }
            ReleaseLane(worker);
            end = true;
        } else {
            const uint32_t renderLimit = mRenderJobLimit.load(std::memory_order_relaxed);
            if (next != nullptr) {
                const int32_t nextClass = ClassOf(next);
                const int32_t nextFlags = next->mKindFlags;
                const bool limited = (nextFlags & eJobKind_Limited) != 0;
                const bool render = (nextFlags & eJobKind_Render) != 0;
                // The simplest case: the follow-up runs in the same lane. A limited or render job
                // needs a new place of its kind only if the finished job did not hold one. With 2
                // limited jobs in the group, a limited job may therefore follow a limited one, but
                // not an ordinary one.
                if (nextClass == ownClass &&
                    !(limited && (bits & eJobKind_Limited) == 0 && group->mLimitedCount >= 2) &&
                    !(render && (bits & eJobKind_Render) == 0 && mRenderRunning >= renderLimit)) {
                    SwitchInPlace(worker, next);
                } else if (limited) {
                    if (LimitedStartBlocked(nextClass)) {
                        Enqueue(next);
                    } else if (group->mLaneBusy[mLane[nextClass]] == 0 && group->mLimitedCount < 2) {
                        SwitchInPlace(worker, next);
                        // The move freed a running place of the old class, so work waiting for
                        // that class is offered it. The kinds the follow-up uses are taken out of
                        // the offer, since their places are still occupied.
                        WakeForClass(worker, ownClass, bits & ~nextFlags, wake);
                        // Between classes that share a lane the lane stays busy, so its sharers
                        // gain nothing.
                        if (mLane[nextClass] != mLane[ownClass]) {
                            WakeForLaneSharers(ownClass, wake);
                        }
                    } else if (JobWorker* assigned = AssignLimitedJob(next)) {
                        wake.Add(assigned);
                    } else {
                        Enqueue(next);
                    }
                } else if (mRunning[nextClass] < mLimit[nextClass] &&
                           (!render || mRenderRunning < renderLimit)) {
                    // The same choice for ordinary and render jobs: move over if the lane is free
                    // here, otherwise hand the job to another group, and queue it as a last
                    // resort.
                    if (group->mLaneBusy[mLane[nextClass]] == 0) {
                        SwitchInPlace(worker, next);
                        WakeForClass(worker, ownClass, bits & ~nextFlags, wake);
                        if (mLane[nextClass] != mLane[ownClass]) {
                            WakeForLaneSharers(ownClass, wake);
                        }
                    } else if (JobWorker* assigned = AssignJob(next, nextClass)) {
                        wake.Add(assigned);
                    } else {
                        Enqueue(next);
                    }
                } else {
                    Enqueue(next);
                }
            }
            if (worker->mpJob == nullptr) {
                // Still in its lane of ownClass with the counts of bits: look for more work.
                const int32_t allowed = bits | (group->mLimitedCount < 2 ? eJobKind_Limited : 0) |
                                        (mRenderRunning < renderLimit ? eJobKind_Render : 0);
                bool released = false;
                if (HasWork(group, ownClass, allowed)) {
                    // Jobs are allowed whatever the limit says: this worker still holds its
                    // running place, so a new job replaces the old one and the count does not
                    // grow.
                    const JobPick pick = PickNext(group, ownClass, allowed, true);
                    if (pick.mpJob != nullptr) {
                        SwitchInPlace(worker, pick.mpJob);
                    } else if (JobWorker* resume = pick.mpResume) {
                        // A suspended worker of the group goes first. This worker gives up its
                        // lane before ResumeLocked takes lanes, and will itself go idle below.
                        ReleaseLane(worker);
                        released = true;
                        ResumeLocked(resume);
                        wake.Add(resume);
                        if (mRunning[ownClass] < mLimit[ownClass]) {
                            WakeForClass(nullptr, ownClass, bits & ~eJobKind_Limited, wake);
                        }
                        if (mLane[resume->mClass] != mLane[ownClass]) {
                            WakeForLaneSharers(ownClass, wake);
                        }
                    }
                }
                if (worker->mpJob == nullptr) {
                    if (!released) {
                        ReleaseLane(worker);
                        // Nothing of ownClass is waiting, but a job of the other class of this
                        // lane may have been queued because no lane of it was free: this
                        // worker takes it in the lane it just freed.
                        for (int32_t other = 0; other < JobScheduler::kClassCount; ++other) {
                            if (other != ownClass && mLane[other] == mLane[ownClass] &&
                                mRunning[other] < mLimit[other] && !mQueues[other].IsEmpty()) {
                                TakeLane(worker, mQueues[other].Pop(), other);
                                break;
                            }
                        }
                    }
                    if (worker->mpJob == nullptr) {
                        // The group counts as idle as soon as its lanes are free, even if some of
                        // its workers are suspended in waits.
                        if (AllLanesFree(group)) {
                            IdleStackPush(group);
                        }
                        PutIdle(group, worker, true);
                    }
                }
            }
            // Read under the lock. Once this worker is on the idle list, another thread can assign
            // it a job the moment the lock is left. Reading mpJob later could return that job here
            // while its signal is still pending, and it would be run twice.
            run = worker->mpJob;
        }
    }
    wake.WakeAll(*this);
    return run;
}

// --- Submission, waits and control ---

bool JobSchedulerLocal::Submit(Job* job, bool dispatch) {
    // Ends in one of three ways: the job is queued, it is handed to a worker, or, with dispatch
    // false, the caller is told to run it. Only the last returns true.
    const int32_t jobClass = ClassOf(job);
    const bool limited = (job->mKindFlags & eJobKind_Limited) != 0;
    const bool render = (job->mKindFlags & eJobKind_Render) != 0;
    JobWakeList wake;
    bool runNow = false;
    {
        CriticalSectionScope lock(&mLock);
        if (mbShuttingDown) {
            // Shutdown empties the queues by cancelling, so the job still completes; the signal
            // makes Shutdown look again.
            Enqueue(job);
            wake.mbSignalShutdown = true;
        } else if (mRunning[jobClass] >= mLimit[jobClass] || (limited && mLimitedCount >= mLimitedLimit) ||
                   (render && mRenderRunning >= mRenderJobLimit.load(std::memory_order_relaxed))) {
            Enqueue(job);
        } else if (dispatch) {
            // A worker of this class is on its way: leave the job to the awake workers.
            JobWorker* worker = nullptr;
            // If a worker of the class has been woken but has not started yet, the job is queued
            // even though there is room. That worker will pass a queued job on in WorkerStarted.
            if (mWaking[jobClass] == 0) {
                worker = limited ? AssignLimitedJob(job) : AssignJob(job, jobClass);
            }
            if (worker != nullptr) {
                wake.Add(worker);
            } else {
                Enqueue(job);
            }
        } else {
            // The calling thread takes a running place of the class but no lane, since lanes
            // belong to workers. RunJobNow gives the place back afterwards.
            ++mRunning[jobClass];
            runNow = true;
        }
    }
    wake.WakeAll(*this);
    return runNow;
}

void JobSchedulerLocal::RunOnThisThread(Job* job) {
    if (Job* next = JobScheduler::ExecuteJob(nullptr, job)) {
        // The follow-up goes to the workers, so one call runs one job on this thread and no chain
        // of them.
        JobSubmitInternal(next, true);
    }
}

int32_t JobSchedulerLocal::RunJobNow(Job* job) {
    // False means the job was queued, because its class or kind was full or the scheduler shuts
    // down. It then completes elsewhere, and this thread waits for it.
    if (!Submit(job, false)) {
        JobScheduler::WaitForJobs(&job, 1);
        return job->GetResultCode();
    }
    const int32_t jobClass = ClassOf(job);
    const int32_t bits = job->mKindFlags & (eJobKind_Limited | eJobKind_Render);
    Job* next = JobScheduler::ExecuteJob(nullptr, job);
    JobWakeList wake;
    {
        CriticalSectionScope lock(&mLock);
        // Gives back the place Submit counted and offers it to the class's queue. Without that
        // offer a job queued while this one ran could stay there until some other event.
        --mRunning[jobClass];
        if (!mbShuttingDown) {
            WakeForClass(nullptr, jobClass, bits, wake);
        }
    }
    wake.WakeAll(*this);
    if (next != nullptr) {
        JobSubmitInternal(next, true);
        if (next == job) {
            // It asked to run again and now runs elsewhere: its result is not known yet.
            JobScheduler::WaitForJobs(&job, 1);
        }
    }
    return job->GetResultCode();
}

// Must be followed by WaitOnWorker, which gets the lane back. The worker keeps its class, job and
// kind bits, while another worker of the group can run in its lane.
void JobSchedulerLocal::GiveUpLaneForWait(JobWorker* worker) {
    JobWakeList wake;
    {
        CriticalSectionScope lock(&mLock);
        JobThreadGroup* group = worker->mpGroup;
        const int32_t lane = mLane[worker->mClass];
        group->mLaneBusy[lane] = 0;
        LaneListPutFront(lane, group);
        --mRunning[worker->mClass];
        if (AllLanesFree(group)) {
            IdleStackPush(group);
        }
        if (!mbShuttingDown) {
            // The freed lane and running place belong to the waiter's class (and to the
            // other class of its lane): jobs of those classes queued while the waiter ran
            // would otherwise stay queued with the lane free until some later event. Then
            // class-1 work, which also resumes suspended workers of the group.
            const int32_t ownClass = worker->mClass;
            if (ownClass != 1) {
                WakeForClass(worker, ownClass, 0, wake);
            }
            WakeForLaneSharers(ownClass, wake);
            WakeForClass(worker, 1, 0, wake);
        }
    }
    wake.WakeAll(*this);
}

int32_t JobSchedulerLocal::SubmitAndWaitOnWorker(JobWorker* worker, Job* job) {
    // The lane goes before the job is submitted. Class 0 may run one job at a time: a class-0 job
    // that waits for another one would otherwise hold the very place the other needs, and neither
    // would finish.
    GiveUpLaneForWait(worker);
    JobSubmitInternal(job, true);
    WaitOnWorker(worker, &job, 1);
    return job->GetResultCode();
}

int32_t JobSchedulerLocal::WaitOnWorker(JobWorker* worker, Job* const* jobs, int32_t count) {
    // The lane is given up already, so earlier chunks of a long list may block plainly; the
    // last chunk hands the lane back through the resume callback.
    int32_t done = 0;
    // Of 70 jobs, two chunks of 32 are waited for plainly and the last 6 use the resume callback.
    // The strict comparison leaves at least one job for that callback: 64 jobs split into 32 and
    // 32.
    while (count - done > kWaitChunk) {
        BlockingWaitChunk(jobs + done, kWaitChunk);
        done += kWaitChunk;
    }
    // On the stack, like the block: the worker stays in this function until the callback for them
    // has run.
    JobWaiterRecord records[kWaitChunk];
    JobWaiterBlock block;
    block.mpCallback = &JobSchedulerLocal::ResumeWorkerCallback;
    block.mpUserData = worker;
    const int32_t rest = count - done;
    // Also false for an empty list, or when no job is left to wait for. The callback then does not
    // come, so the else branch has to take the lane back itself.
    if (rest > 0 && JobRegisterWaiters(block, jobs + done, rest, records)) {
        worker->mSignal.Wait(); // released once the callback gave the lane back
    } else {
        bool wait = false;
        {
            CriticalSectionScope lock(&mLock);
            JobThreadGroup* group = worker->mpGroup;
            // If another worker has the lane by now, this one joins the resume heap and sleeps
            // until a pick resumes it.
            if (group->mLaneBusy[mLane[worker->mClass]] != 0 && !mbShuttingDown) {
                group->mResumeHeap.Push(worker);
                wait = true;
            } else {
                ResumeLocked(worker);
            }
        }
        if (wait) {
            worker->mSignal.Wait();
        }
    }
    return MaxResult(jobs, count);
}

// Runs on the thread that completes the last awaited job, and takes the lane back on the sleeping
// worker's behalf. If the lane is busy, the worker goes to the resume heap instead.
Job* JobSchedulerLocal::ResumeWorkerCallback(void* userData, int32_t) {
    JobWorker* worker = static_cast<JobWorker*>(userData);
    JobSchedulerLocal& scheduler = *worker->mpGroup->mpScheduler;
    bool wake = false;
    {
        CriticalSectionScope lock(&scheduler.mLock);
        JobThreadGroup* group = worker->mpGroup;
        // During shut-down the worker is resumed even with its lane busy. Ending workers no longer
        // look at the resume heap, so a worker put there now would not be woken.
        if (group->mLaneBusy[scheduler.mLane[worker->mClass]] != 0 && !scheduler.mbShuttingDown) {
            group->mResumeHeap.Push(worker);
        } else {
            scheduler.ResumeLocked(worker);
            wake = true;
        }
    }
    if (wake) {
        worker->mSignal.Release();
    }
    return nullptr;
}

Job* JobSchedulerLocal::PopRenderJob(int32_t minPriority) {
    CriticalSectionScope lock(&mLock);
    Job* top = mRenderQueue.Top();
    // Testing the top is enough, since it is the first in the queue's order; on a miss the queue
    // is left unchanged.
    if (top == nullptr || top->mPriority.mPriority < minPriority) {
        return nullptr;
    }
    return mRenderQueue.Pop();
}

void JobSchedulerLocal::RunRenderJobsWhileWaiting(Job* const* jobs, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        Job* job = jobs[i];
        // Only these kinds depend on render work being done. The other jobs are skipped here, and
        // WaitForJobs blocks for them afterwards.
        if ((job->mKindFlags & (eJobKind_Render | eJobKind_RenderDependent)) == 0) {
            continue;
        }
        uint32_t step = 0;
        while (!job->IsComplete()) {
            // Any queued render job will do, not just the awaited one: those ahead of it have to
            // run before its turn comes.
            if (Job* renderJob = PopRenderJob(-1)) {
                RunOnThisThread(renderJob);
            } else {
                BackOff(step++);
            }
        }
    }
}

// True when no queued render job of at least minPriority was left, false when it stopped at count
// with more possibly waiting. A count of 0 or less sets no bound.
bool JobSchedulerLocal::RunRenderJobs(int32_t count, int32_t minPriority) {
    int32_t ran = 0;
    for (;;) {
        Job* job = PopRenderJob(minPriority);
        if (job == nullptr) {
            return true;
        }
        RunOnThisThread(job);
        if (count > 0 && ++ran >= count) {
            return false;
        }
    }
}

void JobSchedulerLocal::SetRenderJobLimit(uint32_t n) {
    CriticalSectionScope lock(&mLock);
    // Kept between 1 and the number of groups: with 8 groups, 0 becomes 1 and 20 becomes 8. After
    // this call the limit is above 0, so WaitForJobs no longer runs render jobs on the waiting
    // thread.
    uint32_t limit = n < 1 ? 1 : n;
    if (limit > mGroupCount) {
        limit = mGroupCount;
    }
    mRenderJobLimit.store(limit, std::memory_order_relaxed);
}

void JobSchedulerLocal::SetWorkerLimit(uint32_t n) {
    CriticalSectionScope lock(&mLock);
    const uint32_t workers = mGroupCount * static_cast<uint32_t>(mWorkersPerGroup);
    // Changes how many limited jobs may be in progress, not the number of threads. With 8 groups
    // of 4 workers, 0 becomes 1 and 100 becomes 32. Lowering it stops no running job; new ones
    // wait until the count has dropped.
    uint32_t limit = n < 2 ? 1 : n;
    if (limit > workers) {
        limit = workers;
    }
    mLimitedLimit = limit;
}

void JobSchedulerLocal::RaiseJobPriority(const JobHandleBase& handle, int32_t priority, float time) {
    // The jobs still to visit: the handle's, then the stored dependencies of jobs that wait
    // for theirs. Kept on the stack, spilling to the heap for long dependency chains.
    Job* localItems[64];
    Job** items = localItems;
    uint64_t capacity = 64;
    uint64_t count = 0;
    auto push = [&](Job* job) {
        // The 65th open job moves the list to a heap block of 128 entries, and each later overflow
        // doubles it. Only heap blocks are freed, not the array on the stack.
        if (count == capacity) {
            const uint64_t grown = capacity * 2;
            auto* storage = static_cast<Job**>(EngineHeap::Alloc(grown * sizeof(Job*), 8));
            if (storage == nullptr) {
                return; // out of memory: that job keeps its priority
            }
            for (uint64_t i = 0; i < count; ++i) {
                storage[i] = items[i];
            }
            if (items != localItems) {
                EngineHeap::Free(items);
            }
            items = storage;
            capacity = grown;
        }
        items[count++] = job;
    };
    // Held for the whole walk: the queues must not change under it, and TakeDependencies must not
    // move a handle away while its jobs are being read.
    CriticalSectionScope lock(&mLock);
    for (int32_t i = 0; i < handle.GetJobCount(); ++i) {
        push(handle.GetJob(i));
    }
    while (count != 0) {
        Job* job = items[--count];
        // A worker already has this job, so its place in a queue no longer matters.
        if ((job->mState & Job::kStateHandedToWorker) != 0) {
            continue;
        }
        if ((job->mState & Job::kStateQueued) != 0) {
            bool changed = false;
            // Values only ever get more urgent: a higher priority or an earlier time. A request
            // weaker than what the job has changes nothing.
            if (job->mPriority.mPriority < priority) {
                job->mPriority.mPriority = priority;
                changed = true;
            }
            if (!(time >= job->mPriority.mTime)) {
                job->mPriority.mTime = time;
                changed = true;
            }
            if (changed) {
                JobQueue& queue = QueueFor(job);
                const int64_t index = job->mQueueIndex;
                // The index is believed only if that slot really holds this job, so a job that has
                // left its queue cannot cause another to be moved.
                if (index >= 0 && static_cast<uint64_t>(index) < queue.GetCount() &&
                    queue.At(static_cast<uint64_t>(index)) == job) {
                    queue.MoveUp(static_cast<uint64_t>(index));
                }
            }
        } else if (!job->mDependencies.IsEmpty()) {
            // A job that still waits cannot be hurried itself, but the jobs it waits for can. This
            // works only for jobs that keep their dependencies, as asked for with the store
            // argument.
            for (int32_t i = 0; i < job->mDependencies.GetJobCount(); ++i) {
                push(job->mDependencies.GetJob(i));
            }
        }
    }
    if (items != localItems) {
        EngineHeap::Free(items);
    }
}

void JobSchedulerLocal::PauseClass(int32_t jobClass, JobScheduler::PauseWaitCallback whileWaiting,
                                   void* userData) {
    // A lock of its own keeps pauses and resumes apart and is held during the wait below. The
    // scheduler lock cannot do this, because the pause jobs need it to get started.
    CriticalSectionScope pauseLock(&mPauseLock);
    JobPauseBlock& pause = mPause[jobClass];
    // Only the outermost pause submits jobs; nested calls just wait for the same event.
    if (pause.mNesting++ == 0) {
        pause.mAllPaused.Reset();
        pause.mResume.Reset();
        // One pause job for each running place: with 8 groups class 1 takes 8 and class 0 takes 1.
        // A limit is at most the number of groups, so each job finds storage in a group of its
        // own.
        const int32_t count = static_cast<int32_t>(mLimit[jobClass]);
        pause.mRemaining.store(count, std::memory_order_release);
        pause.mJobCount = count;
        for (int32_t i = 0; i < count; ++i) {
            PauseJob* job = new (mpGroups[i].mpPauseStorage[jobClass]) PauseJob(&pause);
            job->SetClass(jobClass);
            job->SetPriority(JobPriority{1, 0.0f, 0});
        }
        for (int32_t i = 0; i < count; ++i) {
            JobSubmitInternal(static_cast<PauseJob*>(mpGroups[i].mpPauseStorage[jobClass]), true);
        }
    }
    if (whileWaiting == nullptr) {
        pause.mAllPaused.Wait();
        return;
    }
    // The callback gets a turn whenever the wait times out, so the pausing thread can do work that
    // the jobs still running may need.
    while (!pause.mAllPaused.WaitTimeout(1)) {
        whileWaiting(userData);
    }
}

void JobSchedulerLocal::ResumeClass(int32_t jobClass) {
    CriticalSectionScope pauseLock(&mPauseLock);
    JobPauseBlock& pause = mPause[jobClass];
    // Calls without a matching pause are ignored, and of nested pauses only the last resume has an
    // effect.
    if (pause.mNesting <= 0 || --pause.mNesting != 0) {
        return;
    }
    pause.mRemaining.store(pause.mJobCount, std::memory_order_release);
    pause.mResume.Set();
    // All pause jobs must be complete before they are destroyed, because their workers use them
    // until then and the next pause builds new ones in the same storage.
    for (int32_t i = 0; i < pause.mJobCount; ++i) {
        Job* job = static_cast<PauseJob*>(mpGroups[i].mpPauseStorage[jobClass]);
        JobScheduler::WaitForJobs(&job, 1);
    }
    for (int32_t i = 0; i < pause.mJobCount; ++i) {
        // Made with placement new, so destroyed by hand; the storage stays with the group.
        static_cast<PauseJob*>(mpGroups[i].mpPauseStorage[jobClass])->~PauseJob();
    }
    pause.mJobCount = 0;
}

// Moves the handle out under the lock, so RaiseJobPriority sees either all the dependencies or
// none. The references are dropped by the caller, after the lock is left.
JobHandleBase JobSchedulerLocal::TakeDependencies(Job* job) {
    CriticalSectionScope lock(&mLock);
    return static_cast<JobHandleBase&&>(job->mDependencies);
}

// --- The public interface ---

bool JobScheduler::Create(uint32_t processorCount) {
    // A second Create fails and leaves the running scheduler as it is.
    if (gScheduler.load(std::memory_order_acquire) != nullptr) {
        return false;
    }
    const uint32_t groups = processorCount != 0 ? processorCount : PlatformGetProcessorCount();
    JobSchedulerLocal* scheduler = new JobSchedulerLocal(groups < 1 ? 1 : groups);
    if (scheduler == nullptr) {
        return false;
    }
    if (!scheduler->Start()) {
        // A failed start may already have live threads, which must be ended and joined before the
        // object goes.
        scheduler->Shutdown();
        delete scheduler;
        return false;
    }
    gScheduler.store(scheduler, std::memory_order_release);
    return true;
}

void JobScheduler::Destroy() {
    JobSchedulerLocal* scheduler = gScheduler.load(std::memory_order_acquire);
    if (scheduler == nullptr) {
        return;
    }
    // The pointer is cleared only after the shut-down, so jobs finishing meanwhile still reach the
    // scheduler and have their follow-ups queued and cancelled. Later submissions find null and
    // are cancelled at once.
    scheduler->Shutdown();
    gScheduler.store(nullptr, std::memory_order_release);
    delete scheduler;
}

bool JobScheduler::Exists() {
    return gScheduler.load(std::memory_order_acquire) != nullptr;
}

bool JobScheduler::SubmitJob(Job* job, bool dispatch) {
    // The job carries the submitting thread's load context along, since it will usually run on
    // another thread.
    job->mLoadContext = LoadContextScope::GetCurrent();
    return JobSubmitInternal(job, dispatch);
}

namespace {

// A GenericJob set up for submission; null when memory is exhausted.
GenericJob* MakeGenericJob(GenericJobFunction function, void* userData, int32_t jobClass,
                           const JobPriority& priority, int32_t kindFlags) {
    GenericJob* job = new GenericJob(function, userData);
    if (job != nullptr) {
        job->SetClass(jobClass);
        job->SetPriority(priority);
        job->SetKindFlags(kindFlags);
    }
    return job;
}

} // namespace

void JobScheduler::SubmitGenericJob(JobHandleBase& out, GenericJobFunction function, void* userData,
                                    int32_t jobClass, const JobPriority& priority, int32_t kindFlags) {
    GenericJob* job = MakeGenericJob(function, userData, jobClass, priority, kindFlags);
    if (job == nullptr) {
        // No memory for a job: the work is done here instead of being lost.
        function(userData, nullptr);
        out = GetStaticJob(eJobResult_Ran);
        return;
    }
    // The handle takes its reference before the submission: a worker may run and finish the job
    // before this function returns.
    out = JobHandleBase::AdoptJob(job);
    // The job took this thread's load context when it was made just now.
    JobSubmitInternal(job, true);
}

void JobScheduler::SubmitGenericJobAfter(JobHandleBase& out, const JobHandleBase& dependencies,
                                         GenericJobFunction function, void* userData, int32_t jobClass,
                                         const JobPriority& priority, int32_t kindFlags) {
    GenericJob* job = MakeGenericJob(function, userData, jobClass, priority, kindFlags);
    if (job == nullptr) {
        // Without memory for a job the order is still kept: wait here, then call the function on
        // this thread with a null worker.
        WaitForJobs(dependencies);
        function(userData, nullptr);
        out = GetStaticJob(eJobResult_Ran);
        return;
    }
    out = JobHandleBase::AdoptJob(job);
    SubmitJobWithDependencies(job, dependencies, (kindFlags & eJobKind_StoreDependencies) != 0);
}

void JobScheduler::SubmitGenericJobAfterSuccess(JobHandleBase& out, const JobHandleBase& dependencies,
                                                GenericJobFunction function, void* userData, int32_t jobClass,
                                                const JobPriority& priority, int32_t kindFlags) {
    GenericJob* job = MakeGenericJob(function, userData, jobClass, priority, kindFlags);
    if (job == nullptr) {
        if (WaitForJobs(dependencies) > 0) {
            out = GetStaticJob(eJobResult_Cancelled);
        } else {
            function(userData, nullptr);
            out = GetStaticJob(eJobResult_Ran);
        }
        return;
    }
    out = JobHandleBase::AdoptJob(job);
    SubmitJobAfterSuccess(job, dependencies, (kindFlags & eJobKind_StoreDependencies) != 0);
}

void JobScheduler::SubmitJobWithDependencies(Job* job, const JobHandleBase& dependencies, bool store) {
    job->mLoadContext = LoadContextScope::GetCurrent();
    // False means nothing is left to wait for, so the job is submitted here. After true the
    // callback starts it, perhaps before this function returns, so the job must not be submitted a
    // second time.
    if (!RegisterDependencies(job, dependencies, store, &StartCallback)) {
        JobSubmitInternal(job, true);
    }
}

void JobScheduler::SubmitJobAfterSuccess(Job* job, const JobHandleBase& dependencies, bool store) {
    job->mLoadContext = LoadContextScope::GetCurrent();
    if (RegisterDependencies(job, dependencies, store, &StartUnlessFailedCallback)) {
        return;
    }
    // All dependencies were already complete, so no callback comes and their result is judged
    // here.
    if (GetMaxJobResult(dependencies) > 0) {
        job->SetResultCode(eJobResult_Cancelled);
        CompleteJob(job, nullptr, false);
    } else {
        JobSubmitInternal(job, true);
    }
}

int32_t JobScheduler::RunJobNow(Job* job, JobWorker* worker) {
    // A worker lends its lane out while it waits. Any other thread tries to run the job itself and
    // waits only if the class is full.
    if (worker != nullptr) {
        return SubmitAndWaitOnWorker(worker, job);
    }
    job->mLoadContext = LoadContextScope::GetCurrent();
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    if (scheduler == nullptr) {
        CancelJob(job);
        return job->GetResultCode();
    }
    return scheduler->RunJobNow(job);
}

int32_t JobScheduler::SubmitAndWaitOnWorker(JobWorker* worker, Job* job) {
    job->mLoadContext = LoadContextScope::GetCurrent();
    return worker->mpGroup->mpScheduler->SubmitAndWaitOnWorker(worker, job);
}

int32_t JobScheduler::Wait(const JobHandleBase& handle, JobWorker* worker) {
    Job* single = nullptr;
    int32_t count = 0;
    Job* const* jobs = handle.GetJobArray(single, count);
    if (worker == nullptr) {
        return WaitForJobs(jobs, count);
    }
    JobSchedulerLocal* scheduler = worker->mpGroup->mpScheduler;
    // Done even for an empty handle: WaitOnWorker expects the lane to be given up and takes it
    // back in any case.
    scheduler->GiveUpLaneForWait(worker);
    return scheduler->WaitOnWorker(worker, jobs, count);
}

int32_t JobScheduler::WaitForJobs(Job* const* jobs, int32_t count) {
    if (jobs == nullptr || count <= 0) {
        return 0;
    }
    if (!AllComplete(jobs, count)) {
        JobSchedulerLocal* scheduler = JobSchedulerInstance();
        // With a limit of 0 the workers start no render jobs. A thread that may do render work has
        // to run them itself here, or it could block for a job that nobody else will run.
        if (scheduler != nullptr && scheduler->mRenderJobLimit.load(std::memory_order_relaxed) == 0 &&
            MayDoRenderWork()) {
            scheduler->RunRenderJobsWhileWaiting(jobs, count);
        }
        // The chunks are waited for one after another, 70 jobs as 32, 32 and 6. The order does not
        // matter, since all must be complete before the results are compared.
        for (int32_t done = 0; done < count; done += kWaitChunk) {
            const int32_t chunk = count - done < kWaitChunk ? count - done : kWaitChunk;
            BlockingWaitChunk(jobs + done, chunk);
        }
    }
    return MaxResult(jobs, count);
}

int32_t JobScheduler::WaitForJobs(const JobHandleBase& handle) {
    Job* single = nullptr;
    int32_t count = 0;
    Job* const* jobs = handle.GetJobArray(single, count);
    return WaitForJobs(jobs, count);
}

int32_t JobScheduler::WaitOnWorker(JobWorker* worker, Job* const* jobs, int32_t count) {
    // The caller must have given up the lane already. A negative count becomes 0, which waits for
    // nothing but still takes the lane back.
    return worker->mpGroup->mpScheduler->WaitOnWorker(worker, jobs, count < 0 ? 0 : count);
}

void JobScheduler::RaiseJobPriority(const JobHandleBase& handle, int32_t priority, float time) {
    if (JobSchedulerLocal* scheduler = JobSchedulerInstance()) {
        scheduler->RaiseJobPriority(handle, priority, time);
    }
}

void JobScheduler::SetRenderJobLimit(uint32_t n) {
    if (JobSchedulerLocal* scheduler = JobSchedulerInstance()) {
        scheduler->SetRenderJobLimit(n);
    }
}

void JobScheduler::SetWorkerLimit(uint32_t n) {
    if (JobSchedulerLocal* scheduler = JobSchedulerInstance()) {
        scheduler->SetWorkerLimit(n);
    }
}

bool JobScheduler::RunRenderJobs(int32_t count, int32_t minPriority) {
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    // Without a scheduler there is no queue, so this reports that nothing is left to run.
    return scheduler == nullptr || scheduler->RunRenderJobs(count, minPriority);
}

void JobScheduler::PauseClass(int32_t jobClass, PauseWaitCallback whileWaiting, void* userData) {
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    // The class indexes fixed arrays in the scheduler, so values out of range are dropped here.
    if (scheduler != nullptr && jobClass >= 0 && jobClass < kClassCount) {
        scheduler->PauseClass(jobClass, whileWaiting, userData);
    }
}

void JobScheduler::ResumeClass(int32_t jobClass) {
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    if (scheduler != nullptr && jobClass >= 0 && jobClass < kClassCount) {
        scheduler->ResumeClass(jobClass);
    }
}

void JobScheduler::SyncWithLock(CriticalSection* lock, const JobHandleBase& handle) {
    if (!handle.IsEmpty()) {
        // The empty pair is the point: entering waits until a thread now inside the lock has left
        // it. Nothing is protected here, but removing the pair would lose that wait.
        lock->Enter();
        lock->Leave();
    }
}

void JobScheduler::SetRenderThreadActive(bool active) {
    // Pairs with the acquire load in MayDoRenderWork, so the main thread sees what was written
    // before the switch.
    gRenderThreadActive.store(active, std::memory_order_release);
}

// The index is also the result code of the job returned, which makes this the cheap way to report
// work already settled. An empty handle comes back for an index out of range or without a
// scheduler, and waiting on it gives 0.
JobHandleBase JobScheduler::GetStaticJob(int32_t index) {
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    if (scheduler == nullptr || index < 0 || index >= kStaticJobCount) {
        return JobHandleBase();
    }
    return JobHandleBase::ShareJob(scheduler->mpStaticJobs[index]);
}

uint32_t JobScheduler::GetGroupCount() {
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    return scheduler != nullptr ? scheduler->mGroupCount : 0;
}

int32_t JobScheduler::GetWorkersPerGroup() {
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    return scheduler != nullptr ? scheduler->mWorkersPerGroup : 0;
}

uint32_t JobScheduler::GetClassLimit(int32_t jobClass) {
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    return scheduler != nullptr && jobClass >= 0 && jobClass < kClassCount ? scheduler->mLimit[jobClass] : 0;
}

int32_t JobScheduler::GetClassLane(int32_t jobClass) {
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    // -1 rather than 0 for no answer, because 0 is a real lane.
    return scheduler != nullptr && jobClass >= 0 && jobClass < kClassCount ? scheduler->mLane[jobClass] : -1;
}

uint32_t JobScheduler::GetLimitedJobLimit() {
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    return scheduler != nullptr ? scheduler->mLimitedLimit : 0;
}

uint32_t JobScheduler::GetRenderJobLimit() {
    JobSchedulerLocal* scheduler = JobSchedulerInstance();
    return scheduler != nullptr ? scheduler->mRenderJobLimit.load(std::memory_order_relaxed) : 0;
}

// Lock-free completion: waiter registration, completion with the walk of the waiter list,
// dependencies, and the queries on handles. See Job.h for the completion word.
//
// The rule every path here keeps: exactly the thread whose decrement brings a waiter block's
// pending count to 0 runs the block's callback and frees what the block owns; any other
// thread reads what it needs from a record and its block before its own decrement and never
// touches them afterwards, since the waiter may be gone by then.
#include "Core/Job/JobScheduler.h"

#include "Core/Job/JobSchedulerLocal.h"
#include "Core/LoadContextScope.h"
#include "Core/Memory/EngineHeap.h"

#include <new>

namespace {

constexpr uint64_t kStateMask = 3;

// Pushes record onto job's waiter list unless the job is complete; false when it is.
bool PushRecord(JobWaiterRecord* record, std::atomic<uint64_t>& completion) {
    uint64_t word = completion.load(std::memory_order_acquire);
    for (;;) {
        if ((word & kStateMask) != 0) {
            return false;
        }
        record->mpNext = reinterpret_cast<JobWaiterRecord*>(word);
        if (completion.compare_exchange_weak(word, reinterpret_cast<uint64_t>(record),
                                             std::memory_order_acq_rel, std::memory_order_acquire)) {
            return true;
        }
    }
}

// Frees what a block owns once its callback has run (or once registration found every job
// complete): its record array, or the block itself when it is a heap block of its own.
void FreeBlockStorage(JobWaiterRecord* recordArray, JobWaiterBlock* heapBlock) {
    if (recordArray != nullptr) {
        EngineHeap::Free(recordArray);
    }
    if (heapBlock != nullptr) {
        heapBlock->~JobWaiterBlock();
        EngineHeap::Free(heapBlock);
    }
}

// A block with count records after it, in one heap block; null when memory is exhausted.
JobWaiterBlock* MakeHeapBlock(int32_t count, JobWaiterRecord*& records) {
    const uint64_t size = sizeof(JobWaiterBlock) + static_cast<uint64_t>(count) * sizeof(JobWaiterRecord);
    void* storage = EngineHeap::Alloc(size, 16);
    if (storage == nullptr) {
        return nullptr;
    }
    JobWaiterBlock* block = new (storage) JobWaiterBlock;
    block->mbHeapBlock = true;
    records = reinterpret_cast<JobWaiterRecord*>(block + 1);
    for (int32_t i = 0; i < count; ++i) {
        new (&records[i]) JobWaiterRecord;
    }
    return block;
}

} // namespace

bool JobRegisterWaiters(JobWaiterBlock& block, Job* const* jobs, int32_t count, JobWaiterRecord* records) {
    block.mPending.store(count, std::memory_order_relaxed);
    bool reachedZero = count <= 0;
    for (int32_t i = 0; i < count; ++i) {
        records[i].mpBlock = &block;
        if (!PushRecord(&records[i], jobs[i]->mCompletion)) {
            // Complete already: count it here instead of on its list.
            if (block.mPending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                reachedZero = true;
            }
        }
    }
    return !reachedZero;
}

Job* JobScheduler::CompleteJob(Job* job, Job* next, bool runBest) {
    if ((job->mKindFlags & eJobKind_KeepDependencies) == 0 && !job->mDependencies.IsEmpty()) {
        JobHandleBase dependencies;
        if (JobSchedulerLocal* scheduler = JobSchedulerInstance()) {
            dependencies = scheduler->TakeDependencies(job);
        } else {
            dependencies = static_cast<JobHandleBase&&>(job->mDependencies);
        }
        dependencies.Release();
    }
    const int32_t result = job->mResult.load(std::memory_order_acquire);
    // Read before completion is published: the owner of a static job may destroy or reuse it
    // as soon as it sees the job complete.
    const bool isStatic = job->IsStatic();
    // Completion keeps the waiter list in the word; the state bits stop further pushes.
    const uint64_t word = job->mCompletion.fetch_or(1, std::memory_order_acq_rel);
    if ((word & kStateMask) != 0) {
        // Completed twice: the list was walked by the first completion.
        return next;
    }
    // The scheduler's reference goes before the waiters run; the job may be deleted here, so
    // nothing below touches it.
    if (!isStatic) {
        job->ReleaseRefs(Job::kSchedulerReference);
    }
    JobWaiterRecord* record = reinterpret_cast<JobWaiterRecord*>(word & ~kStateMask);
    while (record != nullptr) {
        JobWaiterRecord* const following = record->mpNext;
        JobWaiterBlock* const block = record->mpBlock;
        JobWaiterRecord* const recordArray = block->mpRecordArray;
        const bool heapBlock = block->mbHeapBlock;
        if (block->mPending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Job* started = block->mpCallback(block->mpUserData, result);
            if (started != nullptr) {
                if (!runBest) {
                    JobSubmitInternal(started, true);
                } else if (next == nullptr) {
                    next = started;
                } else if (CompareJob(next, started)) {
                    JobSubmitInternal(started, true);
                } else {
                    // The returned job wins ties.
                    JobSubmitInternal(next, true);
                    next = started;
                }
            }
            FreeBlockStorage(recordArray, heapBlock ? block : nullptr);
        }
        record = following;
    }
    return next;
}

void JobScheduler::CancelJob(Job* job) {
    job->SetResultCode(eJobResult_Cancelled);
    CompleteJob(job, nullptr, false);
}

Job* JobScheduler::ExecuteJob(JobWorker* worker, Job* job) {
    Job* next;
    {
        LoadContextScope context(job->mLoadContext);
        next = job->Execute(worker);
    }
    if (next != job) {
        next = CompleteJob(job, next, true);
    }
    return next;
}

bool JobScheduler::RegisterDependencies(Job* job, const JobHandleBase& dependencies, bool store,
                                        JobWaiterCallback callback) {
    if (store) {
        job->mDependencies = dependencies;
    }
    const int32_t count = dependencies.GetJobCount();
    if (count == 0) {
        return false;
    }
    Job* single = nullptr;
    int32_t arrayCount = 0;
    Job* const* jobs = dependencies.GetJobArray(single, arrayCount);
    for (int32_t i = 0; i < count; ++i) {
        if ((jobs[i]->mKindFlags & (eJobKind_Render | eJobKind_RenderDependent)) != 0) {
            job->mKindFlags |= eJobKind_RenderDependent;
            break;
        }
    }
    JobWaiterBlock& block = job->mOwnBlock;
    block.mpCallback = callback;
    block.mpUserData = job;
    block.mbHeapBlock = false;
    JobWaiterRecord* records = &job->mOwnRecord;
    block.mpRecordArray = nullptr;
    if (count > 1) {
        records = static_cast<JobWaiterRecord*>(EngineHeap::Alloc(
            static_cast<uint64_t>(count) * sizeof(JobWaiterRecord), alignof(JobWaiterRecord)));
        if (records == nullptr) {
            // No memory for the records: wait for the dependencies here instead, so the job
            // still starts only after them.
            WaitForJobs(jobs, count);
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            new (&records[i]) JobWaiterRecord;
        }
        block.mpRecordArray = records;
    }
    if (JobRegisterWaiters(block, jobs, count, records)) {
        return true; // the job belongs to the completing thread from here on
    }
    FreeBlockStorage(block.mpRecordArray, nullptr);
    block.mpRecordArray = nullptr;
    return false;
}

namespace {

// The callback of a handle with nothing left to wait for, on this thread, with the largest
// result of its jobs; a job it returns is submitted.
void CallBackAtOnce(const JobHandleBase& handle, JobWaiterCallback callback, void* userData) {
    if (Job* started = callback(userData, JobScheduler::GetMaxJobResult(handle))) {
        JobSubmitInternal(started, true);
    }
}

} // namespace

bool JobScheduler::OnJobsComplete(const JobHandleBase& handle, JobWaiterCallback callback, void* userData) {
    const int32_t count = handle.GetJobCount();
    if (count > 0) {
        Job* single = nullptr;
        int32_t arrayCount = 0;
        Job* const* jobs = handle.GetJobArray(single, arrayCount);
        JobWaiterRecord* records = nullptr;
        JobWaiterBlock* block = MakeHeapBlock(count, records);
        if (block == nullptr) {
            // No memory for a waiter: wait here, then call back at once.
            WaitForJobs(jobs, count);
        } else {
            block->mpCallback = callback;
            block->mpUserData = userData;
            if (JobRegisterWaiters(*block, jobs, count, records)) {
                return true;
            }
            FreeBlockStorage(nullptr, block);
        }
    }
    CallBackAtOnce(handle, callback, userData);
    return false;
}

bool JobScheduler::OnJobsComplete(const JobHandleBase& handle, JobWaiterBlock& block, JobWaiterRecord& record,
                                  JobWaiterCallback callback, void* userData) {
    const int32_t count = handle.GetJobCount();
    if (count != 1) {
        return OnJobsComplete(handle, callback, userData);
    }
    Job* const job = handle.GetJob(0);
    block.mpCallback = callback;
    block.mpUserData = userData;
    block.mpRecordArray = nullptr;
    block.mbHeapBlock = false;
    record = JobWaiterRecord();
    if (JobRegisterWaiters(block, &job, 1, &record)) {
        return true;
    }
    CallBackAtOnce(handle, callback, userData);
    return false;
}

bool JobScheduler::IsJobHandleComplete(const JobHandleBase& handle) {
    const int32_t count = handle.GetJobCount();
    for (int32_t i = 0; i < count; ++i) {
        if (!handle.GetJob(i)->IsComplete()) {
            return false;
        }
    }
    return true;
}

int32_t JobScheduler::GetMaxJobResult(const JobHandleBase& handle) {
    int32_t result = 0;
    const int32_t count = handle.GetJobCount();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t jobResult = handle.GetJob(i)->GetResultCode();
        if (jobResult > result) {
            result = jobResult;
        }
    }
    return result;
}

void* JobScheduler::GetJobResult(const JobHandleBase& handle) {
    if (handle.IsEmpty() || handle.IsGroup()) {
        return nullptr;
    }
    return handle.GetJob(0)->GetResult();
}

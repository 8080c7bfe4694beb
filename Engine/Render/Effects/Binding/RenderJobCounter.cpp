#include "Render/Effects/Binding/RenderJobCounter.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Thread/SleepMilliseconds.h"

RenderJobCounter::RenderJobCounter() : mEvent(SyncEventPool::Acquire()) {
    SyncEventPool::Signal(mEvent);
}

RenderJobCounter::~RenderJobCounter() {
    Wait();
    SyncEventPool::Release(mEvent);
}

void RenderJobCounter::AddPending() {
    if (mCount.fetch_add(1, std::memory_order_acq_rel) == 0) {
        SyncEventPool::Reset(mEvent);
    }
}

void RenderJobCounter::FinishOne(bool succeeded) {
    if (!succeeded) {
        mFailed.fetch_add(1, std::memory_order_acq_rel);
    }
    if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        SyncEventPool::Signal(mEvent);
    }
}

int32_t RenderJobCounter::Poll() const {
    // Without an event (no pool) the count alone tells.
    if (mEvent.IsValid() ? !SyncEventPool::Poll(mEvent) : GetPending() > 0) {
        return 0;
    }
    return GetFailed() > 0 ? -1 : 1;
}

void RenderJobCounter::LockJob() const {
    // Held only for a handle's copy or move: spinning is cheaper than an event.
    while (mJobLock.test_and_set(std::memory_order_acquire)) {
        SleepMilliseconds(0);
    }
}

void RenderJobCounter::SetJob(const JobHandleBase& job) {
    JobHandleBase old;
    LockJob();
    old = std::move(mJob);
    mJob = job;
    UnlockJob();
}

JobHandleBase RenderJobCounter::TakeJob() {
    LockJob();
    JobHandleBase job = std::move(mJob);
    UnlockJob();
    return job;
}

JobHandleBase RenderJobCounter::GetJob() const {
    LockJob();
    JobHandleBase job = mJob;
    UnlockJob();
    return job;
}

bool RenderJobCounter::Wait() const {
    // A reference of our own: the owner may drop the job while this waits on it.
    const JobHandleBase job = GetJob();
    if (!job.IsEmpty()) {
        // The waiting thread may run the job itself.
        JobScheduler::WaitForJobs(job);
    }
    SyncEventPool::Wait(mEvent);
    // An AddPending racing with the wait may have reset the event after it was seen set; the
    // count decides.
    while (GetPending() > 0) {
        SleepMilliseconds(0);
    }
    return GetFailed() == 0;
}

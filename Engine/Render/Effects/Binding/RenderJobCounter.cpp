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

bool RenderJobCounter::Wait() const {
    if (!mJob.IsEmpty()) {
        // The waiting thread may run the job itself.
        JobScheduler::WaitForJobs(mJob);
    }
    SyncEventPool::Wait(mEvent);
    // An AddPending racing with the wait may have reset the event after it was seen set; the
    // count decides.
    while (GetPending() > 0) {
        SleepMilliseconds(0);
    }
    return GetFailed() == 0;
}

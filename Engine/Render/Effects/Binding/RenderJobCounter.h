// RenderJobCounter: counts the render jobs of one group that are still running and the ones
// that failed, with an event that is set while nothing is pending, so that the frame builder
// (or a frame's counter wait) can poll or block until the whole group is done.
//
// Invariants: the event is set exactly while pending is 0 (between an AddPending from 0 and the
// FinishOne that brings pending back to 0 it is reset); failures only grow.
//
// The counter also carries the job that finishes its group (a waiter that must not block may
// run it instead, as a frame executed in forced mode does) and the follow-up flag of frame
// counter waits.
//
// Lifetime: the event id is taken from the SyncEventPool at construction and returned at
// destruction, which first waits for every pending job. Threads: every member function may be
// called from any thread; the job is set, taken and copied under the counter's own small lock,
// since the owner's completion may drop it on a job thread while a frame waits on it on the
// render thread; mbFollowUp belongs to the group's owner.
#pragma once

#include "Core/Job/JobHandle.h"
#include "Core/Thread/SyncEventPool.h"

#include <atomic>
#include <cstdint>

class RenderJobCounter {
public:
    RenderJobCounter();
    ~RenderJobCounter();
    RenderJobCounter(const RenderJobCounter&) = delete;
    RenderJobCounter& operator=(const RenderJobCounter&) = delete;

    // One more job of the group; the step from 0 resets the event.
    void AddPending();
    // A job of the group is done; one that did not succeed counts as a failure. The step to 0
    // sets the event.
    void FinishOne(bool succeeded);
    // 0 while jobs are pending; then -1 when any failed, 1 otherwise.
    int32_t Poll() const;
    // Blocks until no job is pending; true when none failed.
    bool Wait() const;

    int32_t GetPending() const { return mCount.load(std::memory_order_acquire); }
    int32_t GetFailed() const { return mFailed.load(std::memory_order_acquire); }

    // The job that finishes the group, if one is known: stored, taken (leaving none) and copied
    // (a reference of the caller's own) under the counter's lock.
    void SetJob(const JobHandleBase& job);
    JobHandleBase TakeJob();
    JobHandleBase GetJob() const;

    // Pending jobs. An owner that tracks a single job may store it directly (0 or 1) together
    // with the job; the event then stays set and waits go by the count and the job.
    std::atomic<int32_t> mCount{0};
    // Set by the builder of a frame that wants the completion callback of its counter wait
    // run on the main thread once the count is down (the frame context reads it).
    bool mbFollowUp = false;

private:
    void LockJob() const;
    void UnlockJob() const { mJobLock.clear(std::memory_order_release); }

    SyncEventId mEvent;
    std::atomic<int32_t> mFailed{0};
    JobHandleBase mJob;
    mutable std::atomic_flag mJobLock;
};

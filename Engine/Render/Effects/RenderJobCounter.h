// RenderJobCounter: counts the render jobs of one group that are still running and the ones
// that failed, with an event that is set while nothing is pending, so that the frame builder
// (or a frame's counter wait) can poll or block until the whole group is done.
//
// Invariants: the event is set exactly while pending is 0 (between an AddPending from 0 and the
// FinishOne that brings pending back to 0 it is reset); failures only grow.
//
// Lifetime: the event id is taken from the SyncEventPool at construction and returned at
// destruction, which first waits for every pending job. Threads: every member may be called
// from any thread.
#pragma once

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

    int32_t GetPending() const { return mPending.load(std::memory_order_acquire); }
    int32_t GetFailed() const { return mFailed.load(std::memory_order_acquire); }

    // Set by the builder of a frame that wants the completion callback of its counter wait
    // run on the main thread once the count is down (the frame context reads it).
    bool mbFollowUp = false;

private:
    SyncEventId mEvent;
    std::atomic<int32_t> mPending{0};
    std::atomic<int32_t> mFailed{0};
};

// JobHandleList: the jobs a frame collects to wait for before it uses their results. The handles
// live in pages of 32 taken from the frame's LinearHeap; a full page (or none) starts a new page
// that links to the previous one, so adding never copies handles and never frees memory.
//
// Invariant: every page but the newest is full; each stored handle holds its own reference on
// its job, dropped by Clear or when the heap destroys its objects (Reset or FreeAll).
//
// Lifetime: the list must not outlive the heap its pages came from (clear it, or let the heap's
// Reset end both). Threads: one thread at a time (the frame builder).
#pragma once

#include "Core/Diagnostics/Check.h"
#include "Core/Job/JobHandle.h"

#include <cstdint>

class LinearHeap;

class JobHandleList {
public:
    static constexpr int32_t kHandlesPerPage = 32;

    JobHandleList() = default;
    JobHandleList(const JobHandleList&) = delete;
    JobHandleList& operator=(const JobHandleList&) = delete;

    // Appends a copy of handle (an empty handle is skipped). False when the heap cannot supply
    // a new page; the handle is then not kept.
    bool Add(LinearHeap& heap, const JobHandleBase& handle);
    // Waits for every job in the list (on this thread, helping the scheduler); the largest job
    // result, 0 for an empty list.
    int32_t WaitAll() const;
    // Drops every handle's reference; the pages stay in the heap until it resets.
    void Clear();
    int32_t GetCount() const { return mCount; }
    // Handle number index in the order added; null outside.
    const JobHandleBase* GetHandle(int32_t index) const;

    // Validating builds: every page but the newest is full, the count is the handles held,
    // and every stored handle names a job.
    void Validate() const;

private:
    struct Page {
        Page* mpPrevious = nullptr;
        int32_t mUsed = 0;
        JobHandleBase mHandles[kHandlesPerPage];
    };
    Page* mpCurrent = nullptr;
    int32_t mCount = 0;
};

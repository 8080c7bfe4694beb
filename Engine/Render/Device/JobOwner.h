// JobOwner: how a buffer or vertex state tracks the work that creates its device objects. The
// result is -1 while the work runs, then its result (0 success, 2 nothing to do, 3 the device
// could not hold it); users count who may still read the running job.
//
// Loading runs the creation on the loading thread as part of the read (device creation is
// thread-safe), so the owner records a finished result at once; a frame that finds a non-zero
// result retries the creation.
//
// Threads: the counts are atomic; Finish and Reset belong to the thread that started the work.
#pragma once

#include <atomic>
#include <cstdint>

struct JobOwner {
    std::atomic<int32_t> mUsers{0};
    std::atomic<int32_t> mResult{0};

    void Start() {
        mResult.store(-1, std::memory_order_relaxed);
        mUsers.store(1, std::memory_order_relaxed);
    }
    // The work ended with result; the last user stores it.
    void Finish(int32_t result) {
        mResult.store(result, std::memory_order_release);
        mUsers.store(0, std::memory_order_release);
    }
    int32_t GetResult() const { return mResult.load(std::memory_order_acquire); }
    bool IsRunning() const { return mUsers.load(std::memory_order_acquire) > 0; }
};

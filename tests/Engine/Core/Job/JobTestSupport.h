// Helpers of the job tests: jobs that count their runs and destructions, a job that is only
// ever completed by hand (a gate others can wait for), a fixture that builds and destroys the
// scheduler around each test, and a bounded poll so that a broken scheduler fails a test
// instead of hanging it.
#pragma once

#include "Core/Job/Job.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

// Counts the jobs of the test types alive, so that tests can check that every job is freed.
inline std::atomic<int32_t>& LiveTestJobs() {
    static std::atomic<int32_t> live{0};
    return live;
}

// A job that runs a function (optional), stores a result and returns a next job.
class TestJob : public Job {
public:
    explicit TestJob(std::function<void(JobWorker*)> work = nullptr, int32_t result = 0)
        : mWork(std::move(work)), mResultToStore(result) {
        LiveTestJobs().fetch_add(1);
    }
    ~TestJob() override { LiveTestJobs().fetch_sub(1); }

    Job* Execute(JobWorker* worker) override {
        mRuns.fetch_add(1);
        mRunThread.store(Thread::GetCurrentThreadId());
        if (mWork) {
            mWork(worker);
        }
        SetResultCode(mResultToStore);
        return mpNext;
    }
    void* GetResult() override { return &mRecord; }

    std::atomic<int32_t> mRuns{0};
    std::atomic<uint64_t> mRunThread{0};
    Job* mpNext = nullptr;
    int32_t mRecord = 0;

private:
    std::function<void(JobWorker*)> mWork;
    int32_t mResultToStore;
};

// A job that nobody submits: tests complete it by hand with a result of their choosing.
class GateJob : public Job {
public:
    GateJob() { LiveTestJobs().fetch_add(1); }
    ~GateJob() override { LiveTestJobs().fetch_sub(1); }
    Job* Execute(JobWorker*) override { return nullptr; }
    void* GetResult() override { return nullptr; }

    // Completes the gate with result (no scheduler lock is held by the caller). Only the first
    // call completes it, so that a scope guard may open it again after a failed assertion.
    void Open(int32_t result = 0) {
        if (mOpened.exchange(true)) {
            return;
        }
        SetResultCode(result);
        JobScheduler::CompleteJob(this, nullptr, false);
    }

private:
    std::atomic<bool> mOpened{false};
};

// Runs a function when the scope ends, also when an ASSERT returns early: tests open their
// gates and barriers and wait for their jobs there, so that a failed test never leaves a job
// suspended (which would hang the scheduler's destruction) or running on destroyed locals.
// Declare it after everything the function touches.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> onExit) : mOnExit(std::move(onExit)) {}
    ~ScopeExit() { mOnExit(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> mOnExit;
};

// Polls pred every millisecond until it holds or seconds have passed; the result of pred.
inline bool WaitUntil(const std::function<bool()>& pred, double seconds = 20.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        SleepMilliseconds(1);
    }
    return true;
}

// Busy-polls pred (yielding) until it holds or seconds have passed, for windows too short for
// WaitUntil's millisecond sleeps; the result of pred.
inline bool SpinUntil(const std::function<bool()>& pred, double seconds = 20.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Waits, at most 20 seconds, for a handle's jobs, for the scope guards of failed tests: a job
// lost in a queue by a broken scheduler is cancelled when the fixture destroys the
// scheduler, so the guard must not wait for it forever.
inline void WaitForJobsBounded(const JobHandleBase& handle) {
    WaitUntil([&] { return JobScheduler::IsJobHandleComplete(handle); });
}

// Builds the scheduler with a fixed group count around each test (and the event pool that
// blocking waits take their events from), and checks that every test job was freed.
class JobSchedulerFixture : public ::testing::Test {
protected:
    virtual uint32_t GroupCount() const { return 4; }

    void SetUp() override {
        Thread::InitializeRegistry();
        mOwnEventPool = SyncEventPool::Create();
        ASSERT_TRUE(JobScheduler::Create(GroupCount()));
        mLiveAtStart = LiveTestJobs().load();
    }
    void TearDown() override {
        JobScheduler::Destroy();
        if (mOwnEventPool) {
            SyncEventPool::Destroy();
        }
        EXPECT_EQ(LiveTestJobs().load(), mLiveAtStart) << "a test job was not freed";
    }

private:
    bool mOwnEventPool = false;
    int32_t mLiveAtStart = 0;
};

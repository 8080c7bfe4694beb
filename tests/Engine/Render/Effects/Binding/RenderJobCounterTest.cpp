/*
 * Exercises a counter of unfinished jobs from one thread and from several: polling it, blocking on
 * it, and destroying it while a job still runs. The suite is instantiated over both bool values,
 * so each test runs once asking for an event pool and once without. The fixture owns the pool
 * while the counters are locals of the test bodies, so a counter is gone before TearDown destroys
 * the pool.
 */
#include "Render/Effects/Binding/RenderJobCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The counter takes its event from the pool when there is one; both ways are tested.
class RenderJobCounterTest : public testing::TestWithParam<bool> {
protected:
    // Create runs only for the true parameter, and its success is remembered so that TearDown
    // destroys only a pool made here.
    void SetUp() override { mbMadePool = GetParam() && SyncEventPool::Create(); }
    void TearDown() override {
        if (mbMadePool) {
            SyncEventPool::Destroy();
        }
    }
    bool mbMadePool = false;
};

TEST_P(RenderJobCounterTest, PollAnswersPendingThenTheOutcome) {
    RenderJobCounter counter;
    EXPECT_EQ(1, counter.Poll()); // nothing pending from the start
    counter.AddPending();
    counter.AddPending();
    EXPECT_EQ(0, counter.Poll());
    counter.FinishOne(false);
    EXPECT_EQ(0, counter.Poll());
    counter.FinishOne(true);
    EXPECT_EQ(-1, counter.Poll()); // every job finished, one of them failed
    EXPECT_FALSE(counter.Wait());
    EXPECT_EQ(1, counter.GetFailed());
    // A new group on the same counter keeps the failure.
    counter.AddPending();
    EXPECT_EQ(0, counter.Poll());
    counter.FinishOne(true);
    EXPECT_EQ(-1, counter.Poll());
}

TEST_P(RenderJobCounterTest, WaitReturnsOnceJobsOnOtherThreadsFinish) {
    RenderJobCounter counter;
    constexpr int kJobs = 16;
    for (int i = 0; i < kJobs; ++i) {
        counter.AddPending();
    }
    std::vector<std::thread> workers;
    for (int i = 0; i < kJobs; ++i) {
        workers.emplace_back([&counter] { counter.FinishOne(true); });
    }
    EXPECT_TRUE(counter.Wait());
    EXPECT_EQ(0, counter.GetPending());
    EXPECT_EQ(1, counter.Poll());
    // Wait covers the jobs, not the threads, and destroying a joinable std::thread would end the
    // process.
    for (std::thread& worker : workers) {
        worker.join();
    }
}

TEST_P(RenderJobCounterTest, DestructionWaitsForPendingJobs) {
    std::atomic<bool> finished{false};
    // Declared outside the inner scope so that the thread object outlives the counter and can be
    // joined after it.
    std::thread worker;
    {
        RenderJobCounter counter;
        counter.AddPending();
        worker = std::thread([&counter, &finished] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
            counter.FinishOne(true);
        });
    }
    // The worker sets the flag before it finishes the job, so a destructor that did not wait out
    // the 20 ms would leave it false here.
    EXPECT_TRUE(finished.load());
    worker.join();
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutEventPool, RenderJobCounterTest, testing::Bool());

} // namespace

// The thread pool: items and batches run in queue order, and pausing (nested, waiting for
// running callbacks, every live worker). Destruction, workers and the default pool are in
// ThreadPoolWorkersTest.cpp, the stress run in ThreadPoolStressTest.cpp.
#include "ThreadPoolTestSupport.h"

#include <gtest/gtest.h>

namespace thread_pool_test {

// Single items and batches join one queue and run in the order they were queued.
TEST_F(ThreadPoolQueue, ItemsAndBatchesRunInQueueOrder) {
    PoolPtr pool = MakePool("Fifo", 1);
    Gate gate;
    ASSERT_TRUE(pool->QueueWorkItem(&Gate::Enter, &gate));
    ASSERT_TRUE(gate.WaitForWaiting(1));

    EXPECT_TRUE(pool->QueueWorkItem(&RecordEntry, Entry(1)));
    WorkBatch batch;
    for (int value = 2; value <= 4; ++value) {
        EXPECT_TRUE(pool->AddToBatch(batch, &RecordEntry, Entry(value)));
    }
    EXPECT_EQ(batch.mCount, 3);
    EXPECT_EQ(pool->GetQueuedCount(), 1);
    pool->QueueBatch(batch);
    EXPECT_EQ(batch.mCount, 0);
    EXPECT_EQ(batch.mpFirst, nullptr);
    EXPECT_EQ(batch.mpLast, nullptr);
    EXPECT_TRUE(pool->QueueWorkItem(&RecordEntry, Entry(5)));
    EXPECT_EQ(pool->GetQueuedCount(), 5);

    gate.Open();
    ASSERT_TRUE(mLog.WaitForCount(5));
    EXPECT_EQ(mLog.Values(), (std::vector<int>{1, 2, 3, 4, 5}));
}

// A batch of three wakes three workers: all three items run at the same time.
TEST_F(ThreadPoolQueue, BatchWakesOneWorkerPerItem) {
    PoolPtr pool = MakePool("Batch", 3);
    Gate gate;
    WorkBatch batch;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pool->AddToBatch(batch, &Gate::Enter, &gate));
    }
    pool->QueueBatch(batch);
    EXPECT_TRUE(gate.WaitForWaiting(3));
    EXPECT_EQ(pool->GetIdleEstimate(), 0);
    gate.Open();
}

// An empty batch queues nothing; items of a batch never queued, and items without a
// callback, go back to their pool.
TEST_F(ThreadPoolQueue, EmptyBatchesUnqueuedBatchesAndNullCallbacks) {
    PoolPtr pool = MakePool("Empty", 1);
    const uint64_t bytesBefore = WorkItemBytesInUse();
    {
        WorkBatch empty;
        pool->QueueBatch(empty);
        EXPECT_EQ(pool->GetQueuedCount(), 0);

        WorkBatch dropped;
        ASSERT_TRUE(pool->AddToBatch(dropped, &RecordEntry, Entry(99)));
        ASSERT_TRUE(pool->AddToBatch(dropped, &RecordEntry, Entry(98)));
        EXPECT_GT(WorkItemBytesInUse(), bytesBefore);
    }
    EXPECT_TRUE(pool->QueueWorkItem(nullptr, nullptr));
    EXPECT_TRUE(pool->QueueWorkItem(&RecordEntry, Entry(1)));
    ASSERT_TRUE(mLog.WaitForCount(1));
    pool.reset();
    EXPECT_EQ(mLog.Values(), std::vector<int>{1});
    EXPECT_EQ(WorkItemBytesInUse(), bytesBefore);
}

// Pause twice, resume once: still paused. The second Resume lets the waiting items run.
TEST_F(ThreadPoolPause, NestedPauseHoldsItemsUntilTheLastResume) {
    PoolPtr pool = MakePool("Pause", 2);
    EXPECT_EQ(pool->Pause(), 1);
    EXPECT_EQ(pool->Pause(), 2);
    for (int value = 1; value <= 4; ++value) {
        pool->QueueWorkItem(&RecordEntry, Entry(value));
    }
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_EQ(pool->Resume(), 1);
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_TRUE(mLog.Values().empty());
    EXPECT_EQ(pool->GetQueuedCount(), 4);

    EXPECT_EQ(pool->Resume(), 0);
    ASSERT_TRUE(mLog.WaitForCount(4));
    EXPECT_EQ(mLog.Values().size(), 4u);

    // A second round works the same way.
    EXPECT_EQ(pool->Pause(), 1);
    pool->QueueWorkItem(&RecordEntry, Entry(5));
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_EQ(mLog.Values().size(), 4u);
    EXPECT_EQ(pool->Resume(), 0);
    ASSERT_TRUE(mLog.WaitForCount(5));
}

// Pause returns only once a callback that was running has finished.
TEST_F(ThreadPoolPause, PauseWaitsForRunningCallbacks) {
    PoolPtr pool = MakePool("Busy", 1);
    Gate gate;
    pool->QueueWorkItem(&Gate::Enter, &gate);
    ASSERT_TRUE(gate.WaitForWaiting(1));
    std::atomic<bool> paused{false};
    std::thread owner([&] {
        pool->Pause();
        paused = true;
    });
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_FALSE(paused.load());
    gate.Open();
    owner.join();
    EXPECT_TRUE(paused.load());
    EXPECT_EQ(pool->GetIdleEstimate(), 1);
    pool->Resume();
}

// Resume without Pause does nothing; a pool without workers pauses and resumes at once.
TEST_F(ThreadPoolPause, UnbalancedResumeAndPoolsWithoutWorkersReturn) {
    PoolPtr pool = MakePool("Unbalanced", 1);
    EXPECT_EQ(pool->Resume(), 0);
    pool->QueueWorkItem(&RecordEntry, Entry(1));
    ASSERT_TRUE(mLog.WaitForCount(1));

    ThreadPool_Default idle(0, "Idle");
    EXPECT_EQ(idle.Pause(), 1);
    EXPECT_EQ(idle.Resume(), 0);
    EXPECT_EQ(idle.Resume(), 0);
}

// A requested count below the number of workers still pauses every worker, and a worker
// started during a pause joins it: items wait for Resume either way.
TEST_F(ThreadPoolPause, PauseHoldsEveryLiveWorker) {
    PoolPtr pool = MakePool("Lowered", 2);
    EXPECT_TRUE(pool->SetThreadCount(1, 0));
    EXPECT_EQ(pool->GetThreadCount(), 1);
    EXPECT_EQ(pool->GetLiveWorkerCount(), 2);

    pool->Pause();
    EXPECT_TRUE(pool->SetThreadCount(3, 0));
    EXPECT_EQ(pool->GetLiveWorkerCount(), 3);
    for (int value = 1; value <= 6; ++value) {
        pool->QueueWorkItem(&RecordEntry, Entry(value));
    }
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_TRUE(mLog.Values().empty());
    pool->Resume();
    ASSERT_TRUE(mLog.WaitForCount(6));

    // All three workers take part in the next pause as well.
    pool->Pause();
    pool->QueueWorkItem(&RecordEntry, Entry(7));
    std::this_thread::sleep_for(kQuietPeriod);
    EXPECT_EQ(mLog.Values().size(), 6u);
    pool->Resume();
    ASSERT_TRUE(mLog.WaitForCount(7));
}

} // namespace thread_pool_test

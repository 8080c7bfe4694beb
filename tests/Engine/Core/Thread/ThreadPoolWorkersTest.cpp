// The thread pool's destruction (queued items run first, paused pools resume), its workers
// (added, named, configured, the idle estimate) and the default pool.
#include "ThreadPoolTestSupport.h"

#include <gtest/gtest.h>

namespace thread_pool_test {

// Destruction lets the workers run every queued item before it joins them.
TEST_F(ThreadPoolDestroy, QueuedItemsRunBeforeTheWorkersEnd) {
    PoolPtr pool = MakePool("Drain", 1);
    Gate gate;
    pool->QueueWorkItem(&Gate::Enter, &gate);
    ASSERT_TRUE(gate.WaitForWaiting(1));
    for (int value = 1; value <= 5; ++value) {
        pool->QueueWorkItem(&RecordEntry, Entry(value));
    }
    // The destructor starts with all five items queued and the worker held.
    std::thread opener([&] {
        std::this_thread::sleep_for(kQuietPeriod);
        gate.Open();
    });
    pool.reset();
    opener.join();
    EXPECT_EQ(mLog.Values(), (std::vector<int>{1, 2, 3, 4, 5}));
}

// A paused pool is resumed by its destruction, and its items run.
TEST_F(ThreadPoolDestroy, PausedPoolResumesAndRuns) {
    PoolPtr pool = MakePool("PausedEnd", 2);
    pool->Pause();
    pool->Pause();
    for (int value = 1; value <= 3; ++value) {
        pool->QueueWorkItem(&RecordEntry, Entry(value));
    }
    pool.reset();
    EXPECT_EQ(mLog.Values().size(), 3u);
}

// Without workers nobody can run the queue: the items are freed uncalled.
TEST_F(ThreadPoolDestroy, PoolWithoutWorkersFreesItsItems) {
    const uint64_t bytesBefore = WorkItemBytesInUse();
    {
        ThreadPool_Default pool(0, "NoWorkers");
        for (int value = 1; value <= 3; ++value) {
            EXPECT_TRUE(pool.QueueWorkItem(&RecordEntry, Entry(value)));
        }
        EXPECT_EQ(pool.GetQueuedCount(), 3);
        EXPECT_EQ(pool.GetWorkerListSize(), 0);
    }
    EXPECT_TRUE(mLog.Values().empty());
    EXPECT_EQ(WorkItemBytesInUse(), bytesBefore);
}

// The requested count only ever adds workers; the list grows past its first ten entries.
TEST_F(ThreadPoolWorkers, ThreadCountAddsWorkersAndNeverRemovesThem) {
    ThreadPool_Default pool(3, "Grow");
    EXPECT_EQ(pool.GetThreadCount(), 1);
    EXPECT_EQ(pool.GetPoolIndex(), 3);
    EXPECT_EQ(pool.GetWorkerListSize(), 0);
    struct Step {
        int32_t mCount;
        int32_t mWorkers;
    };
    for (const Step& step : {Step{2, 2}, Step{1, 2}, Step{0, 2}, Step{-4, 2}, Step{12, 12}, Step{12, 12}}) {
        EXPECT_TRUE(pool.SetThreadCount(step.mCount, 0));
        EXPECT_EQ(pool.GetThreadCount(), step.mCount);
        EXPECT_EQ(pool.GetWorkerListSize(), step.mWorkers);
        EXPECT_EQ(pool.GetLiveWorkerCount(), step.mWorkers);
    }
    for (int32_t index = 0; index < 12; ++index) {
        ASSERT_NE(pool.GetWorker(index), nullptr);
        EXPECT_EQ(pool.GetWorker(index)->GetParams().mName,
                  ("ThreadPool_Grow_" + std::to_string(index)).c_str());
    }
    EXPECT_EQ(pool.GetWorker(12), nullptr);
    EXPECT_EQ(pool.GetWorker(-1), nullptr);
    // Every worker takes part: twelve items held at once.
    Gate gate;
    for (int i = 0; i < 12; ++i) {
        pool.QueueWorkItem(&Gate::Enter, &gate);
    }
    EXPECT_TRUE(gate.WaitForWaiting(12));
    gate.Open();
}

// Workers are named "ThreadPool_<pool>_<index>" for the engine and the system alike and
// start with the pool's thread settings.
TEST_F(ThreadPoolWorkers, WorkersAreNamedAndConfigured) {
    ThreadPool_Default pool(0, "T");
    pool.SetScratchSize(0x1000);
    ASSERT_TRUE(pool.SetThreadCount(2, 0x40));
    for (int32_t index = 0; index < 2; ++index) {
        const Thread* worker = pool.GetWorker(index);
        ASSERT_NE(worker, nullptr);
        const std::string name = "ThreadPool_T_" + std::to_string(index);
        const ThreadCreateParams& params = worker->GetParams();
        EXPECT_EQ(params.mName, name.c_str());
        EXPECT_EQ(SystemThreadName(worker->GetThreadId()), name);
        EXPECT_EQ(params.mRole, eThreadRole_Other);
        EXPECT_EQ(params.mFlags, 0x40);
        EXPECT_EQ(params.mLevelHint, 2);
        EXPECT_EQ(params.mStackSize, 0x20000);
        EXPECT_EQ(params.mScratchSize, 0x1000);
        EXPECT_EQ(params.mProcessorHint, index);
    }
    // Callbacks run on the workers, which see their own names.
    Gate gate;
    pool.QueueWorkItem(&Gate::Enter, &gate);
    pool.QueueWorkItem(&Gate::Enter, &gate);
    ASSERT_TRUE(gate.WaitForWaiting(2));
    gate.Open();
    pool.QueueWorkItem(&RecordEntry, Entry(1));
    ASSERT_TRUE(mLog.WaitForCount(1));
    const std::string ranOn = mLog.ThreadNames().at(0);
    EXPECT_TRUE(ranOn == "ThreadPool_T_0" || ranOn == "ThreadPool_T_1") << ranOn;
}

TEST_F(ThreadPoolWorkers, IdleEstimateAndSetting) {
    PoolPtr pool = MakePool("Idle", 2);
    EXPECT_EQ(pool->GetIdleEstimate(), 2);
    Gate gate;
    pool->QueueWorkItem(&Gate::Enter, &gate);
    ASSERT_TRUE(gate.WaitForWaiting(1));
    EXPECT_EQ(pool->GetIdleEstimate(), 1);
    gate.Open();

    EXPECT_EQ(pool->GetSetting(), 1);
    EXPECT_TRUE(pool->SetSetting(7));
    EXPECT_EQ(pool->GetSetting(), 7);
}

// The default table: pool 0 "HTTP" with two workers and 0x4000 bytes of scratch each.
TEST_F(ThreadPoolDefault, CreateGetAndDestroy) {
    EXPECT_EQ(ThreadPoolGetDefault(0), nullptr);
    ThreadPoolCreateDefault();
    ThreadPool* pool = ThreadPoolGetDefault(0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(ThreadPoolGetDefault(1), nullptr);
    EXPECT_EQ(ThreadPoolGetDefault(-1), nullptr);
    EXPECT_EQ(pool->GetThreadCount(), 2);

    auto* defaultPool = dynamic_cast<ThreadPool_Default*>(pool);
    ASSERT_NE(defaultPool, nullptr);
    EXPECT_EQ(defaultPool->GetName(), "HTTP");
    ASSERT_EQ(defaultPool->GetWorkerListSize(), 2);
    for (int32_t index = 0; index < 2; ++index) {
        const Thread* worker = defaultPool->GetWorker(index);
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(worker->GetParams().mName, ("ThreadPool_HTTP_" + std::to_string(index)).c_str());
        EXPECT_EQ(worker->GetParams().mScratchSize, 0x4000);
        // The system keeps 15 characters of a thread's name.
        EXPECT_EQ(SystemThreadName(worker->GetThreadId()), "ThreadPool_HTTP");
    }

    // Creating again keeps the pool and its workers.
    ThreadPoolCreateDefault();
    EXPECT_EQ(ThreadPoolGetDefault(0), pool);
    EXPECT_EQ(defaultPool->GetWorkerListSize(), 2);

    pool->QueueWorkItem(&RecordEntry, Entry(1));
    ThreadPoolDestroyDefault();
    EXPECT_EQ(ThreadPoolGetDefault(0), nullptr);
    EXPECT_EQ(mLog.Values(), std::vector<int>{1});

    // An engine restart builds it again.
    ThreadPoolCreateDefault();
    EXPECT_NE(ThreadPoolGetDefault(0), nullptr);
    ThreadPoolDestroyDefault();
}

} // namespace thread_pool_test

#include "Core/Thread/ThreadPool.h"

#include "Core/Memory/ObjectPool.h"
#include "Core/Thread/ThreadPool_Default.h"
#include "Engine/Core/Thread/ThreadTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace thread_pool_test {

using namespace std::chrono_literals;

// A safety limit for waits that must end quickly; reaching it fails the test.
constexpr auto kPatience = 10s;
// How long a test watches for something that must not happen (items of a paused pool).
constexpr auto kQuietPeriod = 20ms;

// Records the values of the items that ran, in the order they ran, with the name of the
// thread that ran each.
class CallLog {
public:
    void Record(int value) {
        std::lock_guard<std::mutex> lock(mMutex);
        mValues.push_back(value);
        mThreadNames.push_back(Thread::GetCurrentThreadName());
        mChanged.notify_all();
    }
    bool WaitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [&] { return mValues.size() >= count; });
    }
    std::vector<int> Values() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mValues;
    }
    std::vector<std::string> ThreadNames() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mThreadNames;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<int> mValues;
    std::vector<std::string> mThreadNames;
};

// The user data of a logged item; kept in a deque so that addresses stay put.
struct LogEntry {
    CallLog* mpLog;
    int mValue;
};
void RecordEntry(void* userData) {
    const LogEntry& entry = *static_cast<LogEntry*>(userData);
    entry.mpLog->Record(entry.mValue);
}

// Holds the workers that enter it until the test opens it. It opens itself when destroyed and
// waits until every worker has left, so a test may end while workers are still on their way
// out.
class Gate {
public:
    ~Gate() {
        std::unique_lock<std::mutex> lock(mMutex);
        mbOpen = true;
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return mInside == 0; });
    }
    static void Enter(void* gate) { static_cast<Gate*>(gate)->EnterAndWait(); }
    void EnterAndWait() {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mWaiting;
        ++mInside;
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return mbOpen; });
        --mInside;
        mChanged.notify_all();
    }
    bool WaitForWaiting(int count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [&] { return mWaiting >= count; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mbOpen = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mWaiting = 0;
    int mInside = 0;
    bool mbOpen = false;
};

using PoolPtr = std::unique_ptr<ThreadPool_Default>;

PoolPtr MakePool(const char* name, int32_t workers) {
    PoolPtr pool = std::make_unique<ThreadPool_Default>(0, name);
    EXPECT_TRUE(pool->SetThreadCount(workers, 0));
    return pool;
}

uint64_t WorkItemBytesInUse() {
    return ObjectPool::FindForSize(sizeof(WorkItem), alignof(WorkItem))->GetUsedBytes();
}

class ThreadPoolTest : public ThreadRegistryTest {
protected:
    LogEntry* Entry(int value) { return &mEntries.emplace_back(LogEntry{&mLog, value}); }

    CallLog mLog;
    std::deque<LogEntry> mEntries;
};

using ThreadPoolQueue = ThreadPoolTest;
using ThreadPoolPause = ThreadPoolTest;
using ThreadPoolDestroy = ThreadPoolTest;
using ThreadPoolWorkers = ThreadPoolTest;
using ThreadPoolDefault = ThreadPoolTest;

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

// Several producers queue single items and batches while the owner pauses and resumes the
// pool: every item runs exactly once, and with one worker each producer's items run in the
// order it queued them.
struct StressItem {
    struct StressRun* mpRun;
    int mProducer;
    int mIndex;
};
struct StressRun {
    static constexpr int kProducers = 4;
    static constexpr int kItemsPerProducer = 2000;
    std::vector<std::atomic<int>> mRuns = std::vector<std::atomic<int>>(kProducers * kItemsPerProducer);
    std::atomic<int> mLastIndex[kProducers];
    std::atomic<int> mOutOfOrder{0};
    std::atomic<int> mTotal{0};
};
void RunStressItem(void* userData) {
    const StressItem& item = *static_cast<StressItem*>(userData);
    StressRun& run = *item.mpRun;
    run.mRuns[item.mProducer * StressRun::kItemsPerProducer + item.mIndex].fetch_add(1);
    if (run.mLastIndex[item.mProducer].exchange(item.mIndex) >= item.mIndex) {
        run.mOutOfOrder.fetch_add(1);
    }
    run.mTotal.fetch_add(1);
}

class ThreadPoolStress : public ThreadRegistryTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ThreadPoolStress, EveryItemRunsOnceUnderPausesAndConcurrentProducers) {
    const int32_t workers = GetParam();
    StressRun run;
    for (std::atomic<int>& last : run.mLastIndex) {
        last = -1;
    }
    std::vector<StressItem> items(StressRun::kProducers * StressRun::kItemsPerProducer);
    PoolPtr pool = MakePool("Stress", workers);

    std::atomic<int> producersDone{0};
    std::vector<std::thread> producers;
    for (int producer = 0; producer < StressRun::kProducers; ++producer) {
        producers.emplace_back([&, producer] {
            WorkBatch batch;
            for (int index = 0; index < StressRun::kItemsPerProducer; ++index) {
                StressItem& item = items[producer * StressRun::kItemsPerProducer + index];
                item = StressItem{&run, producer, index};
                // Runs of five go as one batch, the rest one by one.
                if (index % 10 < 5) {
                    pool->AddToBatch(batch, &RunStressItem, &item);
                    if (batch.mCount == 5) {
                        pool->QueueBatch(batch);
                    }
                } else {
                    pool->QueueWorkItem(&RunStressItem, &item);
                }
            }
            pool->QueueBatch(batch);
            producersDone.fetch_add(1);
        });
    }
    int cycles = 0;
    while (producersDone.load() < StressRun::kProducers || cycles < 10) {
        pool->Pause();
        if (cycles % 3 == 0) {
            pool->Pause();
            pool->Resume();
        }
        pool->Resume();
        ++cycles;
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    pool.reset();

    EXPECT_EQ(run.mTotal.load(), StressRun::kProducers * StressRun::kItemsPerProducer);
    int wrongCounts = 0;
    for (const std::atomic<int>& runs : run.mRuns) {
        wrongCounts += runs.load() != 1 ? 1 : 0;
    }
    EXPECT_EQ(wrongCounts, 0);
    if (workers == 1) {
        EXPECT_EQ(run.mOutOfOrder.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadPoolWorkerCounts, ThreadPoolStress, ::testing::Values(1, 4));

} // namespace thread_pool_test

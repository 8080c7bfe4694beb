// The thread pool under several producers queuing single items and batches while the owner
// pauses and resumes it.
#include "ThreadPoolTestSupport.h"

#include <gtest/gtest.h>

namespace thread_pool_test {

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

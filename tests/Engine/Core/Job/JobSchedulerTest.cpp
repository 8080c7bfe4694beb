// The job scheduler: configuration and worker threads, class and limited-job limits, queue order
// and dependencies run on the finishing worker, generic jobs freed by workers. Cooperative waits are in
// JobSchedulerWaitTest.cpp; running on the calling thread, render jobs, pausing, priority raises
// and shut-down in JobSchedulerControlTest.cpp.
#include "JobSchedulerTestSupport.h"

#include <gtest/gtest.h>

namespace job_scheduler_test {

// --- Configuration ---

TEST(JobSchedulerConfigTest, GroupsWorkersLimitsAndLanesFollowTheProcessorCount) {
    Thread::InitializeRegistry();
    struct Case {
        uint32_t processors;
        int32_t workers;
        uint32_t limits[3];
        int32_t lanes[3];
        uint32_t limited;
    };
    const Case cases[] = {
        {1, 5, {1, 1, 1}, {0, 1, 2}, 2},
        {2, 4, {1, 2, 1}, {0, 1, 0}, 4},
        {8, 4, {1, 8, 1}, {0, 1, 0}, 16},
    };
    ASSERT_FALSE(JobScheduler::Exists());
    for (const Case& c : cases) {
        ASSERT_TRUE(JobScheduler::Create(c.processors));
        EXPECT_FALSE(JobScheduler::Create(c.processors)); // one per process
        EXPECT_EQ(JobScheduler::GetGroupCount(), c.processors);
        EXPECT_EQ(JobScheduler::GetWorkersPerGroup(), c.workers);
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(JobScheduler::GetClassLimit(k), c.limits[k]);
            EXPECT_EQ(JobScheduler::GetClassLane(k), c.lanes[k]);
        }
        EXPECT_EQ(JobScheduler::GetLimitedJobLimit(), c.limited);
        EXPECT_EQ(JobScheduler::GetRenderJobLimit(), 0u);
        std::multiset<std::string> expected;
        for (uint32_t g = 0; g < c.processors; ++g) {
            for (int32_t w = 0; w < c.workers; ++w) {
                expected.insert("JobSched" + std::to_string(g) + static_cast<char>('a' + w));
            }
        }
        EXPECT_EQ(WorkerThreadNames(), expected);
        JobScheduler::Destroy();
        EXPECT_FALSE(JobScheduler::Exists());
        EXPECT_TRUE(WorkerThreadNamesGone());
    }
    // Without a count the platform's processor count is used.
    ASSERT_TRUE(JobScheduler::Create());
    EXPECT_GE(JobScheduler::GetGroupCount(), 1u);
    JobScheduler::Destroy();
}

TEST(JobSchedulerConfigTest, JobsWithoutASchedulerAreCancelled) {
    ASSERT_FALSE(JobScheduler::Exists());
    JobHandleBase out;
    std::atomic<int> runs{0};
    JobScheduler::SubmitGenericJob(
        out, [](void* counter, JobWorker*) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }, &runs,
        1, JobPriority{}, 0);
    EXPECT_TRUE(JobScheduler::IsJobHandleComplete(out));
    EXPECT_EQ(JobScheduler::WaitForJobs(out), 1);
    EXPECT_EQ(runs.load(), 0);
}

// --- Limits ---

class JobLimitTest : public JobSchedulerFixture {};

TEST_F(JobLimitTest, ClassesRunUpToTheirLimits) {
    // Four groups: class 1 runs four jobs at once, classes 0 and 2 one each (side by side,
    // in lane 0 of different groups). Jobs submitted while the worker woken for the first is
    // still on its way are queued; they must still start beside it while it holds its place.
    ConcurrencyProbe probes[3];
    Barrier barrier;
    std::vector<JobHandleBase> handles;
    for (int32_t jobClass = 0; jobClass < 3; ++jobClass) {
        for (int i = 0; i < 8; ++i) {
            ConcurrencyProbe* probe = &probes[jobClass];
            handles.push_back(SubmitTestJob(new TestJob([probe, &barrier](JobWorker*) {
                                                probe->Enter();
                                                barrier.Hold();
                                                probe->Leave();
                                            }),
                                            jobClass));
        }
    }
    ASSERT_TRUE(WaitUntil([&] {
        return probes[0].current.load() == 1 && probes[1].current.load() == 4 &&
               probes[2].current.load() == 1;
    }));
    SleepMilliseconds(20); // nothing else starts while the places are held
    EXPECT_EQ(probes[1].entered.load(), 4);
    EXPECT_EQ(probes[0].entered.load() + probes[2].entered.load(), 2);
    barrier.open.store(true);
    EXPECT_EQ(JobScheduler::WaitForJobs(GatherAll(handles)), 0);
    EXPECT_EQ(probes[0].most.load(), 1);
    EXPECT_EQ(probes[1].most.load(), 4);
    EXPECT_EQ(probes[2].most.load(), 1);
}

TEST_F(JobLimitTest, LimitedJobsAreAtMostTwoPerGroupAndTwiceTheGroupCount) {
    // Limited jobs that wait inside their worker stay in progress without their lane, so a
    // group can hold two of them; the ninth of four groups must wait.
    auto* gate = new GateJob;
    JobHandleBase gateHandle = JobHandleBase::AdoptJob(gate);
    ConcurrencyProbe probe;
    std::mutex groupsLock;
    std::vector<int32_t> perGroup(4, 0);
    int32_t mostInAGroup = 0;
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < 12; ++i) {
        handles.push_back(SubmitTestJob(new TestJob([&](JobWorker* worker) {
                                            const int32_t group = CurrentWorkerGroup();
                                            {
                                                std::lock_guard<std::mutex> lock(groupsLock);
                                                mostInAGroup = std::max(mostInAGroup, ++perGroup[group]);
                                            }
                                            probe.Enter();
                                            JobScheduler::Wait(gateHandle, worker);
                                            probe.Leave();
                                            std::lock_guard<std::mutex> lock(groupsLock);
                                            --perGroup[group];
                                        }),
                                        1, eJobKind_Limited));
    }
    ASSERT_TRUE(WaitUntil([&] { return probe.current.load() == 8; }));
    SleepMilliseconds(20);
    EXPECT_EQ(probe.entered.load(), 8);
    gate->Open(0);
    EXPECT_EQ(JobScheduler::WaitForJobs(GatherAll(handles)), 0);
    EXPECT_EQ(probe.most.load(), 8);
    EXPECT_EQ(mostInAGroup, 2);
}

// --- Queue order ---

class JobOrderTest : public JobSchedulerFixture {};

TEST_F(JobOrderTest, QueuedJobsLeaveInPriorityOrder) {
    // Class 0 runs one job at a time: hold its place, queue jobs, then let them run.
    Barrier barrier;
    std::vector<JobHandleBase> handles;
    handles.push_back(SubmitTestJob(new TestJob([&](JobWorker*) { barrier.Hold(); }), 0));
    ASSERT_TRUE(WaitUntil([&] { return static_cast<TestJob*>(handles[0].GetJob(0))->mRuns.load() == 1; }));
    const JobPriority priorities[] = {
        {0, 0.0f, 0}, {5, 2.0f, 0}, {-1, 0.0f, 0}, {5, 1.0f, 7}, {5, 1.0f, 3}, {9, 100.0f, 0}, {0, -1.0f, 0},
    };
    const int expectedOrder[] = {5, 4, 3, 1, 6, 0, 2};
    std::mutex orderLock;
    std::vector<int> order;
    for (int i = 0; i < 7; ++i) {
        handles.push_back(SubmitTestJob(new TestJob([&, i](JobWorker*) {
                                            std::lock_guard<std::mutex> lock(orderLock);
                                            order.push_back(i);
                                        }),
                                        0, 0, priorities[i]));
    }
    barrier.open.store(true);
    JobScheduler::WaitForJobs(GatherAll(handles));
    EXPECT_EQ(order, std::vector<int>(std::begin(expectedOrder), std::end(expectedOrder)));
}

TEST_F(JobOrderTest, AJobReturningItselfRunsAgain) {
    auto* job = new RepeatJob;
    JobHandleBase handle = SubmitTestJob(job);
    EXPECT_EQ(JobScheduler::WaitForJobs(handle), 0);
    EXPECT_EQ(job->mRuns.load(), 3);
}

// --- Dependencies ---

class JobDependencyTest : public JobSchedulerFixture {};

TEST_F(JobDependencyTest, AChainRunsInOrderAndEachLinkOnTheWorkerThatFinishedThePrevious) {
    constexpr int kLength = 200;
    std::vector<int> order;
    std::vector<TestJob*> jobs;
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < kLength; ++i) {
        jobs.push_back(new TestJob([&order, i](JobWorker*) { order.push_back(i); }));
        handles.push_back(JobHandleBase::AdoptJob(jobs.back()));
    }
    // Submitted back to front, so that the first link cannot finish before the chain exists.
    for (int i = kLength - 1; i > 0; --i) {
        JobScheduler::SubmitJobWithDependencies(jobs[i], handles[i - 1], false);
    }
    JobScheduler::SubmitJob(jobs[0], true);
    EXPECT_EQ(JobScheduler::WaitForJobs(handles.back()), 0);
    ASSERT_EQ(order.size(), static_cast<size_t>(kLength));
    for (int i = 0; i < kLength; ++i) {
        EXPECT_EQ(order[i], i);
    }
    for (int i = 1; i < kLength; ++i) {
        EXPECT_EQ(jobs[i]->mRunThread.load(), jobs[0]->mRunThread.load()) << "link " << i;
    }
}

TEST_F(JobDependencyTest, AJobAfterAGroupStartsOnceAllHaveRun) {
    std::atomic<int> done{0};
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < 16; ++i) {
        handles.push_back(SubmitTestJob(new TestJob([&](JobWorker*) {
            SleepMilliseconds(1);
            done.fetch_add(1);
        })));
    }
    JobHandleBase group = GatherAll(handles);
    int seen = -1;
    int afterRan = 0;
    JobHandleBase after;
    JobScheduler::SubmitGenericJobAfter(
        after, group, [](void* data, JobWorker*) { *static_cast<int*>(data) = 1; }, &afterRan, 1,
        JobPriority{}, 0);
    auto* observer = new TestJob([&](JobWorker*) { seen = done.load(); });
    JobHandleBase observerHandle = JobHandleBase::AdoptJob(observer);
    JobScheduler::SubmitJobWithDependencies(observer, group, true);
    EXPECT_EQ(JobScheduler::WaitForJobs(observerHandle), 0);
    EXPECT_EQ(seen, 16);
    EXPECT_EQ(JobScheduler::WaitForJobs(after), 0);
    EXPECT_EQ(afterRan, 1);
}

TEST_F(JobDependencyTest, ManyThreadsSubmittingAndWaitingAtOnce) {
    // Stress for the sanitizers: several threads build small graphs and wait for them.
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::atomic<int64_t> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                std::vector<JobHandleBase> leaves;
                for (int i = 0; i < 6; ++i) {
                    JobHandleBase leaf;
                    JobScheduler::SubmitGenericJob(
                        leaf,
                        [](void* sum, JobWorker*) { static_cast<std::atomic<int64_t>*>(sum)->fetch_add(1); },
                        &total, (t + i) % 3, JobPriority{i, 0.0f, 0}, 0);
                    leaves.push_back(leaf);
                }
                JobHandleBase group = GatherAll(leaves);
                JobHandleBase last;
                JobScheduler::SubmitGenericJobAfterSuccess(
                    last, group,
                    [](void* sum, JobWorker*) { static_cast<std::atomic<int64_t>*>(sum)->fetch_add(100); },
                    &total, 1, JobPriority{}, eJobKind_StoreDependencies);
                ASSERT_EQ(JobScheduler::WaitForJobs(last), 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(total.load(), int64_t{kThreads} * kRounds * 106);
}

// --- Wakes ---

class JobWakeTest : public JobSchedulerFixture {};

TEST_F(JobWakeTest, JobsSubmittedWhileWorkersGoToSleepStillRun) {
    // Idle workers spin for a while and then sleep, and while one worker of a class is on its
    // way to a job further jobs of that class are queued for the awake ones. The submitters pause for varying
    // times between small batches, so that work arrives while workers spin, while they stop spinning and
    // after they sleep, and while the waiters themselves spin or sleep. A lost wake leaves a job queued with
    // a place free, or a waiter asleep over complete jobs: the wait then never ends.
    constexpr int kThreads = 3;
    constexpr int kRounds = 300;
    constexpr int kPausesUs[] = {0, 2, 10, 30, 60, 100, 200, 500};
    constexpr int kPauseCount = static_cast<int>(std::size(kPausesUs));
    std::atomic<int64_t> ran{0};
    int64_t submitted[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const auto until = std::chrono::steady_clock::now() +
                                   std::chrono::microseconds(kPausesUs[(round * 3 + t) % kPauseCount]);
                while (std::chrono::steady_clock::now() < until) {
                }
                std::vector<JobHandleBase> batch(static_cast<size_t>(round % 3 + 1));
                for (JobHandleBase& handle : batch) {
                    JobScheduler::SubmitGenericJob(
                        handle,
                        [](void* count, JobWorker*) {
                            static_cast<std::atomic<int64_t>*>(count)->fetch_add(1);
                        },
                        &ran, (round + t) % 3, JobPriority{}, 0);
                }
                submitted[t] += static_cast<int64_t>(batch.size());
                ASSERT_EQ(JobScheduler::WaitForJobs(GatherAll(batch)), 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(ran.load(), submitted[0] + submitted[1] + submitted[2]);
}

// --- Generic job memory ---

class GenericJobMemoryTest : public JobSchedulerFixture {};

TEST_F(GenericJobMemoryTest, JobsFreedByTheWorkersThatRanThemServeTheNextSubmissions) {
    // Each round the main thread submits jobs and drops their handles before any may finish,
    // so the workers that run them free them. Round after round the main thread must find the
    // jobs freed in the rounds before, however the workers shared them out: the pool keeps its
    // pages.
    constexpr int kJobs = 16;
    struct Round {
        std::atomic<bool> mbReleased{false};
        std::atomic<int> mRan{0};
    } state;
    const auto round = [&state] {
        state.mbReleased.store(false);
        state.mRan.store(0);
        for (int i = 0; i < kJobs; ++i) {
            JobHandleBase handle;
            JobScheduler::SubmitGenericJob(
                handle,
                [](void* data, JobWorker*) {
                    auto* in = static_cast<Round*>(data);
                    WaitUntil([in] { return in->mbReleased.load(); });
                    in->mRan.fetch_add(1);
                },
                &state, 1, JobPriority{}, 0);
        }
        state.mbReleased.store(true);
        return WaitUntil([&state] { return state.mRan.load() == kJobs; });
    };
    ObjectPool& pool = GenericJob::GetObjectPool();
    ASSERT_TRUE(round());
    const uint32_t pages = pool.GetPageCount();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(round()) << i;
    }
    EXPECT_EQ(pool.GetPageCount(), pages);
}

} // namespace job_scheduler_test

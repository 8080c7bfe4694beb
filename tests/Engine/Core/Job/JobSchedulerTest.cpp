// The job scheduler: configuration and worker threads, class and limited-job limits, queue
// order, dependencies run on the finishing worker, cooperative waits (lane hand-off, resume,
// extra workers), render jobs, pausing, priority raises, running jobs on the calling thread
// and shut-down with queued jobs.
#include "Core/Job/JobScheduler.h"

#include "Core/LoadContextScope.h"

#include "JobTestSupport.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The names of this process's threads that start with "JobSched".
std::multiset<std::string> WorkerThreadNames() {
    std::multiset<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream file(entry.path() / "comm");
        std::string name;
        if (std::getline(file, name) && name.rfind("JobSched", 0) == 0) {
            names.insert(name);
        }
    }
    return names;
}

// True once no worker thread is listed. A joined thread can stay listed for a moment: the
// kernel wakes the joiner before it has removed the thread's task entry.
bool WorkerThreadNamesGone() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (WorkerThreadNames().empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The group number of the calling worker, from its thread name "JobSched<group><letter>".
int32_t CurrentWorkerGroup() {
    const std::string name = Thread::GetCurrentThreadName();
    if (name.rfind("JobSched", 0) != 0) {
        return -1;
    }
    return std::stoi(name.substr(8));
}

// Counts jobs inside a section and remembers the most seen at once.
struct ConcurrencyProbe {
    std::atomic<int32_t> current{0};
    std::atomic<int32_t> most{0};
    std::atomic<int32_t> entered{0};

    void Enter() {
        const int32_t now = current.fetch_add(1) + 1;
        entered.fetch_add(1);
        int32_t seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    void Leave() { current.fetch_sub(1); }
};

// Jobs that hold their place until released (polling, so that a broken test cannot hang).
struct Barrier {
    std::atomic<bool> open{false};
    void Hold() const {
        WaitUntil([this] { return open.load(); });
    }
};

JobHandleBase SubmitTestJob(TestJob* job, int32_t jobClass = 1, int32_t flags = 0,
                            JobPriority priority = {}) {
    job->SetClass(jobClass);
    job->SetKindFlags(flags);
    job->SetPriority(priority);
    JobHandleBase handle = JobHandleBase::AdoptJob(job);
    JobScheduler::SubmitJob(job, true);
    return handle;
}

JobHandleBase GatherAll(const std::vector<JobHandleBase>& handles) {
    JobHandleBase all;
    EXPECT_TRUE(JobHandleBase::Gather(all, handles.data(), handles.size()));
    return all;
}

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

class RepeatJob : public TestJob {
public:
    Job* Execute(JobWorker* worker) override {
        TestJob::Execute(worker);
        return mRuns.load() < 3 ? this : nullptr;
    }
};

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

// --- Cooperative waits ---

// One group: a single class-1 place, so a job waiting for another class-1 job deadlocks
// unless the wait hands its lane over.
class JobSingleGroupTest : public JobSchedulerFixture {
protected:
    uint32_t GroupCount() const override { return 1; }
};

TEST_F(JobSingleGroupTest, WaitingInsideAWorkerHandsTheLaneToTheAwaitedJob) {
    struct Case {
        const char* name;
        int32_t (*wait)(JobWorker* worker, TestJob* child);
    };
    const Case cases[] = {
        {"Wait",
         [](JobWorker* worker, TestJob* child) {
             JobHandleBase handle = JobHandleBase::AdoptJob(child);
             JobScheduler::SubmitJob(child, true);
             return JobScheduler::Wait(handle, worker);
         }},
        {"SubmitAndWaitOnWorker",
         [](JobWorker* worker, TestJob* child) {
             const int32_t result = JobScheduler::SubmitAndWaitOnWorker(worker, child);
             child->ReleaseRef();
             return result;
         }},
        {"RunJobNow",
         [](JobWorker* worker, TestJob* child) {
             const int32_t result = JobScheduler::RunJobNow(child, worker);
             child->ReleaseRef();
             return result;
         }},
    };
    for (const Case& c : cases) {
        std::atomic<int32_t> childResult{-1};
        auto* child = new TestJob(nullptr, 4);
        auto* parent = new TestJob([&](JobWorker* worker) {
            ASSERT_NE(worker, nullptr);
            childResult.store(c.wait(worker, child));
        });
        JobHandleBase handle = SubmitTestJob(parent);
        ASSERT_TRUE(WaitUntil([&] { return parent->IsComplete(); })) << c.name;
        EXPECT_EQ(childResult.load(), 4) << c.name;
    }
}

TEST_F(JobSingleGroupTest, WaitingOnNothingFromAWorkerGivesUpAndRetakesTheLane) {
    std::atomic<int32_t> result{-1};
    auto* job =
        new TestJob([&](JobWorker* worker) { result.store(JobScheduler::Wait(JobHandleBase(), worker)); });
    JobHandleBase handle = SubmitTestJob(job);
    ASSERT_TRUE(WaitUntil([&] { return job->IsComplete(); }));
    EXPECT_EQ(result.load(), 0);
}

TEST_F(JobSingleGroupTest, NestedWaitsBeyondTheWorkerCountStillRun) {
    // Eight jobs nested in waits: the group's five workers all end up suspended while its
    // lane is free, and the jobs handed to it still get threads.
    constexpr int kDepth = 8;
    std::atomic<int> deepest{0};
    struct Nest {
        static void Run(int level, std::atomic<int>* deepest, JobWorker* worker) {
            deepest->store(std::max(deepest->load(), level));
            if (level == kDepth) {
                return;
            }
            auto* child = new TestJob([level, deepest](JobWorker* w) { Run(level + 1, deepest, w); });
            JobHandleBase handle = JobHandleBase::AdoptJob(child);
            JobScheduler::SubmitJob(child, true);
            JobScheduler::Wait(handle, worker);
        }
    };
    auto* root = new TestJob([&](JobWorker* worker) { Nest::Run(1, &deepest, worker); });
    JobHandleBase handle = SubmitTestJob(root);
    ASSERT_TRUE(WaitUntil([&] { return root->IsComplete(); }));
    EXPECT_EQ(deepest.load(), kDepth);
    EXPECT_GE(WorkerThreadNames().count("JobSched0h"), 1u);
}

TEST_F(JobSingleGroupTest, ManyJobsSuspendedOnAGateAllResume) {
    auto* gate = new GateJob;
    JobHandleBase gateHandle = JobHandleBase::AdoptJob(gate);
    std::atomic<int> waiting{0};
    std::atomic<int> resumed{0};
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < 12; ++i) {
        handles.push_back(SubmitTestJob(new TestJob([&](JobWorker* worker) {
            waiting.fetch_add(1);
            EXPECT_EQ(JobScheduler::Wait(gateHandle, worker), 2);
            resumed.fetch_add(1);
        })));
    }
    ASSERT_TRUE(WaitUntil([&] { return waiting.load() == 12; }));
    EXPECT_EQ(resumed.load(), 0);
    gate->Open(2);
    ASSERT_TRUE(WaitUntil([&] { return resumed.load() == 12; }));
    EXPECT_EQ(JobScheduler::WaitForJobs(GatherAll(handles)), 0);
}

TEST_F(JobSingleGroupTest, AResumedClassZeroWaiterTakesItsLaneWhenItFrees) {
    // A class-0 job waits; meanwhile another class-0 job takes lane 0. When the wait ends the
    // lane is busy, so the waiter queues for it and resumes when the other job finishes,
    // with no class-1 work around to pick it.
    Barrier holdLane;
    auto* gate = new GateJob;
    JobHandleBase gateHandle = JobHandleBase::AdoptJob(gate);
    std::atomic<bool> waiterDone{false};
    JobHandleBase waiterHandle;
    JobHandleBase holderHandle;
    ScopeExit release([&] {
        holdLane.open.store(true);
        gate->Open(0);
        WaitForJobsBounded(waiterHandle);
        WaitForJobsBounded(holderHandle);
    });
    auto* waiter = new TestJob([&](JobWorker* worker) {
        JobScheduler::Wait(gateHandle, worker);
        waiterDone.store(true);
    });
    waiterHandle = SubmitTestJob(waiter, 0);
    ASSERT_TRUE(WaitUntil([&] { return waiter->mRuns.load() == 1; }));
    auto* holder = new TestJob([&](JobWorker*) { holdLane.Hold(); });
    holderHandle = SubmitTestJob(holder, 0);
    ASSERT_TRUE(WaitUntil([&] { return holder->mRuns.load() == 1; }));
    gate->Open(0);
    SleepMilliseconds(10);
    EXPECT_FALSE(waiterDone.load());
    holdLane.open.store(true);
    ASSERT_TRUE(WaitUntil([&] { return waiterDone.load(); }));
    EXPECT_EQ(JobScheduler::WaitForJobs(waiterHandle), 0);
}

// Burns a few hundred nanoseconds to microseconds without a system call.
void BusySpin(int32_t count) {
    std::atomic<int32_t> sink{0};
    for (int32_t i = 0; i < count; ++i) {
        sink.fetch_add(1, std::memory_order_relaxed);
    }
}

// Rounds of: a job of jobClass starts and, after a random short delay, waits on a gate inside
// its worker; after another random delay the test submits a second job of the same class.
// The second job often arrives while the first still holds the class's only running place,
// so it is queued; the first job's wait then frees lane and place, and must start it.
void RunJobsSubmittedAroundAWait(int32_t jobClass, int32_t rounds) {
    std::mt19937 random(1234u + static_cast<uint32_t>(jobClass));
    std::uniform_int_distribution<int32_t> spins(0, 2000);
    for (int32_t round = 0; round < rounds; ++round) {
        auto* gate = new GateJob;
        JobHandleBase gateHandle = JobHandleBase::AdoptJob(gate);
        std::atomic<bool> entered{false};
        std::atomic<bool> started{false};
        const int32_t spinInJob = spins(random);
        const int32_t spinInTest = spins(random);
        JobHandleBase waiterHandle;
        JobHandleBase nextHandle;
        ScopeExit release([&] {
            gate->Open(0);
            WaitForJobsBounded(waiterHandle);
            WaitForJobsBounded(nextHandle);
        });
        waiterHandle = SubmitTestJob(new TestJob([&](JobWorker* worker) {
                                         entered.store(true);
                                         BusySpin(spinInJob);
                                         JobScheduler::Wait(gateHandle, worker);
                                     }),
                                     jobClass);
        ASSERT_TRUE(SpinUntil([&] { return entered.load(); })) << "class " << jobClass << " round " << round;
        BusySpin(spinInTest);
        nextHandle = SubmitTestJob(new TestJob([&](JobWorker*) { started.store(true); }), jobClass);
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }, 10.0))
            << "class " << jobClass << " round " << round << ": a queued job was not started";
        gate->Open(0);
        EXPECT_EQ(JobScheduler::WaitForJobs(waiterHandle), 0);
    }
}

TEST_F(JobSingleGroupTest, AJobQueuedWhileAnotherEntersAWaitStartsOnTheFreedLane) {
    for (int32_t jobClass = 0; jobClass < JobScheduler::kClassCount; ++jobClass) {
        RunJobsSubmittedAroundAWait(jobClass, 300);
    }
}

class JobTwoGroupTest : public JobSchedulerFixture {
protected:
    uint32_t GroupCount() const override { return 2; }
};

TEST_F(JobTwoGroupTest, AJobQueuedWhileAnotherEntersAWaitStartsOnTheFreedLane) {
    // Classes 0 and 2 share lane 0 here and have one running place each.
    for (int32_t jobClass : {0, 2}) {
        RunJobsSubmittedAroundAWait(jobClass, 300);
    }
}

TEST_F(JobTwoGroupTest, AClassTwoJobQueuedForLaneZeroStartsWhenAClassZeroJobFreesIt) {
    // Both groups' lane 0 held by class 0 (one job running, one resumed from a wait, which
    // takes its lane beyond the class limit): a class-2 job finds no lane and is queued
    // although class 2 has room. When the running class-0 job finishes, or waits, the freed
    // lane must go to it. Setting this up depends on which group each job lands in, so an
    // attempt whose jobs landed otherwise is repeated.
    for (const bool holderWaits : {false, true}) {
        bool setUp = false;
        for (int32_t attempt = 0; attempt < 10 && !setUp; ++attempt) {
            auto* gate = new GateJob;
            auto* holderGate = new GateJob;
            JobHandleBase gateHandle = JobHandleBase::AdoptJob(gate);
            JobHandleBase holderGateHandle = JobHandleBase::AdoptJob(holderGate);
            Barrier holdWaiter;
            Barrier holdLaneOne;
            Barrier holdHolder;
            std::atomic<bool> entered{false};
            std::atomic<bool> resumed{false};
            std::atomic<int32_t> waiterGroup{-1};
            std::atomic<int32_t> holderGroup{-1};
            std::atomic<bool> started{false};
            std::vector<JobHandleBase> handles;
            ScopeExit release([&] {
                holdWaiter.open.store(true);
                holdLaneOne.open.store(true);
                holdHolder.open.store(true);
                gate->Open(0);
                holderGate->Open(0);
                for (const JobHandleBase& handle : handles) {
                    WaitForJobsBounded(handle);
                }
            });
            handles.push_back(SubmitTestJob(new TestJob([&](JobWorker* worker) {
                                                waiterGroup.store(CurrentWorkerGroup());
                                                entered.store(true);
                                                JobScheduler::Wait(gateHandle, worker);
                                                resumed.store(true);
                                                holdWaiter.Hold();
                                            }),
                                            0));
            ASSERT_TRUE(SpinUntil([&] { return entered.load(); }));
            SleepMilliseconds(20); // lets the waiter give up its lane
            // A class-1 job keeps the waiter's group off the idle-group stack.
            auto* laneOne = new TestJob([&](JobWorker*) { holdLaneOne.Hold(); });
            handles.push_back(SubmitTestJob(laneOne, 1));
            ASSERT_TRUE(WaitUntil([&] { return laneOne->mRuns.load() == 1; }));
            auto* holder = new TestJob([&](JobWorker* worker) {
                holderGroup.store(CurrentWorkerGroup());
                holdHolder.Hold();
                if (holderWaits) {
                    JobScheduler::Wait(holderGateHandle, worker);
                }
            });
            handles.push_back(SubmitTestJob(holder, 0));
            ASSERT_TRUE(WaitUntil([&] { return holder->mRuns.load() == 1; }));
            gate->Open(0);
            if (!WaitUntil([&] { return resumed.load(); }, 2.0) || waiterGroup.load() == holderGroup.load()) {
                continue; // the jobs did not land in different groups
            }
            handles.push_back(SubmitTestJob(new TestJob([&](JobWorker*) { started.store(true); }), 2));
            SleepMilliseconds(10);
            if (started.load()) {
                continue; // a lane 0 was free after all
            }
            setUp = true;
            holdHolder.open.store(true);
            EXPECT_TRUE(WaitUntil([&] { return started.load(); }, 10.0))
                << (holderWaits ? "waiting" : "finishing") << " class-0 job did not pass its lane on";
        }
        EXPECT_TRUE(setUp) << "could not set up the lanes";
    }
}

// --- Running on the calling thread ---

class JobRunNowTest : public JobSchedulerFixture {};

TEST_F(JobRunNowTest, RunsOnTheCallerWhenTheClassHasRoomElseWaits) {
    auto* job = new TestJob(nullptr, 2);
    EXPECT_EQ(JobScheduler::RunJobNow(job, nullptr), 2);
    EXPECT_EQ(job->mRunThread.load(), Thread::GetCurrentThreadId());
    job->ReleaseRef();

    Barrier barrier;
    JobHandleBase blocker = SubmitTestJob(new TestJob([&](JobWorker*) { barrier.Hold(); }), 0);
    ASSERT_TRUE(WaitUntil([&] { return static_cast<TestJob*>(blocker.GetJob(0))->mRuns.load() == 1; }));
    auto* queued = new TestJob(nullptr, 3);
    queued->SetClass(0);
    std::thread opener([&] {
        SleepMilliseconds(10);
        barrier.open.store(true);
    });
    EXPECT_EQ(JobScheduler::RunJobNow(queued, nullptr), 3);
    EXPECT_NE(queued->mRunThread.load(), Thread::GetCurrentThreadId());
    opener.join();
    queued->ReleaseRef();
}

TEST_F(JobRunNowTest, AJobAskingToRunAgainIsCompleteWhenRunJobNowReturns) {
    auto* job = new RepeatJob;
    EXPECT_EQ(JobScheduler::RunJobNow(job, nullptr), 0);
    EXPECT_TRUE(job->IsComplete());
    EXPECT_EQ(job->mRuns.load(), 3);
    job->ReleaseRef();
}

// --- Render jobs ---

class JobRenderTest : public JobSchedulerFixture {};

TEST_F(JobRenderTest, RenderJobsWaitForTheRenderThreadWhileTheLimitIsZero) {
    auto* job = new TestJob;
    JobHandleBase handle = SubmitTestJob(job, 1, eJobKind_Render);
    SleepMilliseconds(10);
    EXPECT_EQ(job->mRuns.load(), 0);
    EXPECT_TRUE(JobScheduler::RunRenderJobs(0, -1));
    EXPECT_EQ(job->mRuns.load(), 1);
    EXPECT_EQ(job->mRunThread.load(), Thread::GetCurrentThreadId());
    EXPECT_TRUE(job->IsComplete());
}

TEST_F(JobRenderTest, RunRenderJobsStopsAfterCountAndSkipsLowPriorities) {
    std::vector<TestJob*> jobs;
    std::vector<JobHandleBase> handles;
    const int32_t priorities[] = {3, 2, -2};
    for (int32_t priority : priorities) {
        jobs.push_back(new TestJob);
        handles.push_back(SubmitTestJob(jobs.back(), 1, eJobKind_Render, JobPriority{priority, 0.0f, 0}));
    }
    EXPECT_FALSE(JobScheduler::RunRenderJobs(1, -1));
    EXPECT_EQ(jobs[0]->mRuns.load(), 1);
    EXPECT_EQ(jobs[1]->mRuns.load(), 0);
    EXPECT_TRUE(JobScheduler::RunRenderJobs(0, -1)); // runs out at the job below -1
    EXPECT_EQ(jobs[1]->mRuns.load(), 1);
    EXPECT_EQ(jobs[2]->mRuns.load(), 0);
    EXPECT_TRUE(JobScheduler::RunRenderJobs(0, -5));
    EXPECT_EQ(jobs[2]->mRuns.load(), 1);
}

TEST_F(JobRenderTest, TheMainThreadRunsRenderJobsItWaitsFor) {
    ASSERT_TRUE(IsMainThread());
    auto* render = new TestJob;
    JobHandleBase renderHandle = SubmitTestJob(render, 1, eJobKind_Render);
    // A job after the render job is render-dependent; waiting for it runs the render job.
    auto* dependent = new TestJob;
    JobHandleBase dependentHandle = JobHandleBase::AdoptJob(dependent);
    JobScheduler::SubmitJobWithDependencies(dependent, renderHandle, false);
    EXPECT_NE(dependent->GetKindFlags() & eJobKind_RenderDependent, 0);
    EXPECT_EQ(JobScheduler::WaitForJobs(dependentHandle), 0);
    EXPECT_EQ(render->mRunThread.load(), Thread::GetCurrentThreadId());
    EXPECT_TRUE(dependent->IsComplete());

    // While a render thread runs, the main thread leaves render jobs to it.
    JobScheduler::SetRenderThreadActive(true);
    auto* later = new TestJob;
    JobHandleBase laterHandle = SubmitTestJob(later, 1, eJobKind_Render);
    std::thread renderThread([&] {
        SleepMilliseconds(10);
        JobScheduler::RunRenderJobs(0, -1);
    });
    EXPECT_EQ(JobScheduler::WaitForJobs(laterHandle), 0);
    renderThread.join();
    JobScheduler::SetRenderThreadActive(false);
    EXPECT_NE(later->mRunThread.load(), Thread::GetCurrentThreadId());
}

TEST_F(JobRenderTest, TheRenderJobLimitLetsWorkersRunThem) {
    JobScheduler::SetRenderJobLimit(0);
    EXPECT_EQ(JobScheduler::GetRenderJobLimit(), 1u);
    JobScheduler::SetRenderJobLimit(100);
    EXPECT_EQ(JobScheduler::GetRenderJobLimit(), 4u);
    JobScheduler::SetRenderJobLimit(1);
    Barrier barrier;
    ConcurrencyProbe probe;
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < 3; ++i) {
        handles.push_back(SubmitTestJob(new TestJob([&](JobWorker* worker) {
                                            EXPECT_NE(worker, nullptr);
                                            probe.Enter();
                                            barrier.Hold();
                                            probe.Leave();
                                        }),
                                        1, eJobKind_Render));
    }
    ASSERT_TRUE(WaitUntil([&] { return probe.current.load() == 1; }));
    SleepMilliseconds(10);
    EXPECT_EQ(probe.entered.load(), 1);
    barrier.open.store(true);
    std::thread other([&] { JobScheduler::WaitForJobs(GatherAll(handles)); });
    other.join();
    EXPECT_EQ(probe.most.load(), 1);
}

// --- Pausing ---

class JobPauseTest : public JobSchedulerFixture {
protected:
    uint32_t GroupCount() const override { return 2; }
};

TEST_F(JobPauseTest, NestedPausesHoldTheClassUntilTheLastResume) {
    JobScheduler::PauseClass(1);
    JobScheduler::PauseClass(1);
    auto* job = new TestJob;
    JobHandleBase handle = SubmitTestJob(job);
    // Other classes still run.
    auto* other = new TestJob;
    JobHandleBase otherHandle = SubmitTestJob(other, 0);
    EXPECT_EQ(JobScheduler::WaitForJobs(otherHandle), 0);
    SleepMilliseconds(10);
    EXPECT_EQ(job->mRuns.load(), 0);
    JobScheduler::ResumeClass(1);
    SleepMilliseconds(10);
    EXPECT_EQ(job->mRuns.load(), 0);
    JobScheduler::ResumeClass(1);
    EXPECT_EQ(JobScheduler::WaitForJobs(handle), 0);
    EXPECT_EQ(job->mRuns.load(), 1);
    JobScheduler::ResumeClass(1); // unbalanced: ignored
    JobScheduler::PauseClass(1);  // and pausing works again
    JobScheduler::ResumeClass(1);
}

// A job of the paused class that waits for the pausing thread cannot let the pause hold until
// that thread does its part: the wait callback is where it does.
TEST_F(JobPauseTest, APauseRunsItsWaitCallbackUntilABlockedJobCanFinish) {
    Barrier barrier;
    std::atomic<bool> started{false};
    JobHandleBase blocked = SubmitTestJob(new TestJob([&](JobWorker*) {
        started.store(true);
        barrier.Hold();
    }));
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    int32_t calls = 0;
    struct Context {
        Barrier* mpBarrier;
        int32_t* mpCalls;
    } context{&barrier, &calls};
    JobScheduler::PauseClass(
        1,
        [](void* userData) {
            auto* c = static_cast<Context*>(userData);
            if (++*c->mpCalls == 3) {
                c->mpBarrier->open.store(true);
            }
        },
        &context);
    EXPECT_GE(calls, 3);
    EXPECT_EQ(JobScheduler::WaitForJobs(blocked), 0);
    JobScheduler::ResumeClass(1);
}

// --- Priority raises ---

class JobPriorityRaiseTest : public JobSchedulerFixture {};

TEST_F(JobPriorityRaiseTest, RaisingMovesQueuedJobsAndDependenciesForward) {
    Barrier barrier;
    JobHandleBase blocker = SubmitTestJob(new TestJob([&](JobWorker*) { barrier.Hold(); }), 0);
    ASSERT_TRUE(WaitUntil([&] { return static_cast<TestJob*>(blocker.GetJob(0))->mRuns.load() == 1; }));
    std::mutex orderLock;
    std::vector<int> order;
    auto record = [&](int id) {
        return new TestJob([&, id](JobWorker*) {
            std::lock_guard<std::mutex> lock(orderLock);
            order.push_back(id);
        });
    };
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < 3; ++i) {
        handles.push_back(SubmitTestJob(record(i), 0, 0, JobPriority{0, 0.0f, static_cast<uint64_t>(i)}));
    }
    // Job 3 waits (with its dependencies stored) for job 4, which is queued last.
    handles.push_back(JobHandleBase());
    handles.push_back(SubmitTestJob(record(4), 0, 0, JobPriority{0, 0.0f, 9}));
    auto* waiting = record(3);
    waiting->SetClass(0);
    handles[3] = JobHandleBase::AdoptJob(waiting);
    JobScheduler::SubmitJobWithDependencies(waiting, handles[4], true);

    JobScheduler::RaiseJobPriority(handles[2], 5, 0.0f);
    JobScheduler::RaiseJobPriority(handles[3], 3, -1.0f); // reaches job 4 through job 3
    EXPECT_EQ(handles[4].GetJob(0)->GetPriority().mPriority, 3);
    EXPECT_EQ(handles[4].GetJob(0)->GetPriority().mTime, -1.0f);
    EXPECT_EQ(waiting->GetPriority().mPriority, 0);      // a waiting job itself is left alone
    JobScheduler::RaiseJobPriority(handles[2], 1, 0.0f); // never lowers
    EXPECT_EQ(handles[2].GetJob(0)->GetPriority().mPriority, 5);
    JobScheduler::RaiseJobPriority(blocker, 7, 0.0f); // a running job is skipped
    EXPECT_EQ(blocker.GetJob(0)->GetPriority().mPriority, 0);

    barrier.open.store(true);
    JobScheduler::WaitForJobs(GatherAll(handles));
    EXPECT_EQ(order, (std::vector<int>{2, 4, 3, 0, 1}));
}

// --- Shut-down ---

class JobShutdownTest : public JobSchedulerFixture {};

TEST_F(JobShutdownTest, DestroyCancelsQueuedJobsAndReleasesWaiters) {
    auto* render = new TestJob; // never runs: render-job limit 0 and nobody drains
    JobHandleBase renderHandle = SubmitTestJob(render, 1, eJobKind_Render);
    auto* after = new TestJob;
    JobHandleBase afterHandle = JobHandleBase::AdoptJob(after);
    JobScheduler::SubmitJobWithDependencies(after, renderHandle, false);
    auto* afterSuccess = new TestJob;
    JobHandleBase afterSuccessHandle = JobHandleBase::AdoptJob(afterSuccess);
    JobScheduler::SubmitJobAfterSuccess(afterSuccess, renderHandle, false);

    std::atomic<int32_t> waited{-1};
    std::thread waiter([&] { waited.store(JobScheduler::WaitForJobs(afterHandle)); });
    SleepMilliseconds(5);
    JobScheduler::Destroy();
    waiter.join();
    EXPECT_EQ(waited.load(), 1);
    for (TestJob* job : {render, after, afterSuccess}) {
        EXPECT_TRUE(job->IsComplete());
        EXPECT_EQ(job->GetResultCode(), 1);
        EXPECT_EQ(job->mRuns.load(), 0);
    }
    ASSERT_TRUE(JobScheduler::Create(GroupCount()));
}

TEST_F(JobShutdownTest, DestroyLetsRunningAndSuspendedJobsFinish) {
    Barrier barrier;
    auto* gate = new GateJob;
    JobHandleBase gateHandle = JobHandleBase::AdoptJob(gate);
    std::atomic<int32_t> waitResult{-1};
    auto* running = new TestJob([&](JobWorker*) { barrier.Hold(); });
    auto* suspended =
        new TestJob([&](JobWorker* worker) { waitResult.store(JobScheduler::Wait(gateHandle, worker)); });
    JobHandleBase runningHandle = SubmitTestJob(running);
    JobHandleBase suspendedHandle = SubmitTestJob(suspended);
    ASSERT_TRUE(WaitUntil([&] { return running->mRuns.load() == 1 && suspended->mRuns.load() == 1; }));
    std::thread closer([&] {
        SleepMilliseconds(5);
        barrier.open.store(true);
        gate->Open(0);
    });
    JobScheduler::Destroy();
    closer.join();
    EXPECT_EQ(running->GetResultCode(), 0);
    EXPECT_EQ(suspended->GetResultCode(), 0);
    EXPECT_EQ(waitResult.load(), 0);
    ASSERT_TRUE(JobScheduler::Create(GroupCount()));
}

} // namespace

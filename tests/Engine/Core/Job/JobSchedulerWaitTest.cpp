// Cooperative waits of the job scheduler: lane hand-off to the awaited job, giving up and
// retaking the lane, nested waits beyond the worker count, resumes, and jobs queued while
// another enters a wait.
#include "JobSchedulerTestSupport.h"

#include <gtest/gtest.h>

namespace job_scheduler_test {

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

TEST_F(JobSingleGroupTest, WaitsOnMoreJobsThanOneWaiterBlockHoldsEndWithTheLast) {
    // A wait registers its records in chunks of a bounded size on the waiting thread's stack;
    // a longer list takes several chunks one after another. The wait must end only with the
    // last job and report the largest result of all, from a plain thread and from a worker.
    constexpr int kJobs = 600;
    struct Case {
        const char* name;
        bool fromWorker;
    };
    for (const Case c : {Case{"thread", false}, Case{"worker", true}}) {
        std::vector<GateJob*> gates;
        std::vector<JobHandleBase> handles;
        for (int i = 0; i < kJobs; ++i) {
            gates.push_back(new GateJob);
            handles.push_back(JobHandleBase::AdoptJob(gates.back()));
        }
        ScopeExit openAll([&] {
            for (GateJob* gate : gates) {
                gate->Open();
            }
        });
        JobHandleBase all = GatherAll(handles);
        std::atomic<int32_t> result{-1};
        std::thread waiter;
        JobHandleBase waitingJob;
        if (c.fromWorker) {
            waitingJob = SubmitTestJob(
                new TestJob([&](JobWorker* worker) { result.store(JobScheduler::Wait(all, worker)); }));
        } else {
            waiter = std::thread([&] { result.store(JobScheduler::WaitForJobs(all)); });
        }
        // Every gate but the last opens, one in the middle with a larger result.
        for (int i = 0; i + 1 < kJobs; ++i) {
            gates[i]->Open(i == kJobs / 2 ? 2 : 0);
        }
        SleepMilliseconds(20);
        EXPECT_EQ(result.load(), -1) << c.name;
        gates[kJobs - 1]->Open(1);
        if (waiter.joinable()) {
            waiter.join();
        }
        ASSERT_TRUE(WaitUntil([&] { return result.load() != -1; })) << c.name;
        EXPECT_EQ(result.load(), 2) << c.name;
        WaitForJobsBounded(waitingJob);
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

TEST_F(JobSingleGroupTest, ShutDownRightAfterWorkersWereAddedEndsEveryThread) {
    // Twelve waiters on a group of five workers: the group gets more workers, whose threads
    // are made as they are woken. Shutting down straight after the gate opens waits for every
    // worker, those whose thread is still being made included, and every job ends.
    auto* gate = new GateJob;
    JobHandleBase gateHandle = JobHandleBase::AdoptJob(gate);
    std::atomic<int> resumed{0};
    std::vector<Job*> jobs;
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < 12; ++i) {
        auto* job = new TestJob([&](JobWorker* worker) {
            JobScheduler::Wait(gateHandle, worker);
            resumed.fetch_add(1);
        });
        jobs.push_back(job);
        handles.push_back(SubmitTestJob(job));
    }
    gate->Open(0);
    JobScheduler::Destroy();
    // Each job either ran to its end (and counted itself) or was cancelled by the shut-down.
    int ran = 0;
    for (Job* job : jobs) {
        EXPECT_TRUE(job->IsComplete());
        const int32_t result = job->GetResultCode();
        EXPECT_TRUE(result == eJobResult_Ran || result == eJobResult_Cancelled) << result;
        ran += result == eJobResult_Ran ? 1 : 0;
    }
    EXPECT_EQ(resumed.load(), ran);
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

} // namespace job_scheduler_test

// The job scheduler's controls: running jobs on the calling thread, render jobs, pausing,
// priority raises and shut-down with queued jobs.
#include "JobSchedulerTestSupport.h"

#include <gtest/gtest.h>

namespace job_scheduler_test {

// --- Running on the calling thread ---

class JobRunNowTest : public JobSchedulerFixture {};

// Covers both outcomes of RunJobNow: the job runs at once on the caller, or it is queued for a
// worker and the caller waits. Either way the job's result code comes back, 2 in the first case
// and 3 in the second.
TEST_F(JobRunNowTest, RunsOnTheCallerWhenTheClassHasRoomElseWaits) {
    auto* job = new TestJob(nullptr, 2);
    EXPECT_EQ(JobScheduler::RunJobNow(job, nullptr), 2);
    EXPECT_EQ(job->mRunThread.load(), Thread::GetCurrentThreadId());
    // RunJobNow leaves the creator's reference alone, so without a handle the test drops it by
    // hand, after its last look at the job.
    job->ReleaseRef();

    // Class 0 is held full by a blocker until a render job opens its barrier. The caller runs
    // render jobs only while it waits for a render-dependent job, so the barrier opens only
    // once RunJobNow has found no room and queued the job: no timing decides the outcome.
    Barrier barrier;
    JobHandleBase blocker = SubmitTestJob(new TestJob([&](JobWorker*) { barrier.Hold(); }), 0);
    // The blocker must have started before RunJobNow is called, otherwise class 0 could still have
    // room and the job would run here.
    ASSERT_TRUE(WaitUntil([&] { return static_cast<TestJob*>(blocker.GetJob(0))->mRuns.load() == 1; }));
    // With a limit of 0 no worker takes render jobs, so the opener cannot open the barrier early.
    ASSERT_EQ(JobScheduler::GetRenderJobLimit(), 0u); // render jobs wait for the caller
    JobHandleBase opener =
        SubmitTestJob(new TestJob([&](JobWorker*) { barrier.open.store(true); }), 1, eJobKind_Render);
    auto* queued = new TestJob(nullptr, 3);
    // RunJobNow takes neither class nor kind, so both are set beforehand. Class 0 is the full one,
    // and the render-dependent kind is what lets the waiting caller run the opener.
    queued->SetClass(0);
    queued->SetKindFlags(eJobKind_RenderDependent);
    EXPECT_EQ(JobScheduler::RunJobNow(queued, nullptr), 3);
    // The thread ids prove the route: the caller ran the opener while it waited, the blocker ended
    // and freed class 0, and a worker then ran the queued job.
    EXPECT_NE(queued->mRunThread.load(), Thread::GetCurrentThreadId());
    EXPECT_EQ(static_cast<TestJob*>(opener.GetJob(0))->mRunThread.load(), Thread::GetCurrentThreadId());
    queued->ReleaseRef();
}

// A RepeatJob asks to run again until its third run. RunJobNow must not return after the first,
// when the job isn't complete yet.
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
    // Gives the workers time to take the job wrongly; a check right after the submission would
    // prove little.
    SleepMilliseconds(10);
    EXPECT_EQ(job->mRuns.load(), 0);
    // A count of 0 sets no limit, and -1 is the lowest priority that still runs. The true result
    // says that no job at or above it is left.
    EXPECT_TRUE(JobScheduler::RunRenderJobs(0, -1));
    EXPECT_EQ(job->mRuns.load(), 1);
    EXPECT_EQ(job->mRunThread.load(), Thread::GetCurrentThreadId());
    EXPECT_TRUE(job->IsComplete());
}

// With priorities 3, 2 and -2, a count of 1 runs only the first and returns false because the
// second still qualifies. The next call runs the second and returns true though -2 is still
// queued, since that lies below its floor of -1. A floor of -5 finally lets it through.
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
    // The wait runs render jobs because this is the main thread, so that premise is checked first.
    ASSERT_TRUE(IsMainThread());
    auto* render = new TestJob;
    JobHandleBase renderHandle = SubmitTestJob(render, 1, eJobKind_Render);
    // A job after the render job is render-dependent; waiting for it runs the render job.
    auto* dependent = new TestJob;
    JobHandleBase dependentHandle = JobHandleBase::AdoptJob(dependent);
    // The submission itself marks the job as render-dependent because of what it waits for; the
    // test never sets that flag.
    JobScheduler::SubmitJobWithDependencies(dependent, renderHandle, false);
    EXPECT_NE(dependent->GetKindFlags() & eJobKind_RenderDependent, 0);
    EXPECT_EQ(JobScheduler::WaitForJobs(dependentHandle), 0);
    EXPECT_EQ(render->mRunThread.load(), Thread::GetCurrentThreadId());
    EXPECT_TRUE(dependent->IsComplete());

    // While a render thread runs, the main thread leaves render jobs to it.
    JobScheduler::SetRenderThreadActive(true);
    auto* later = new TestJob;
    JobHandleBase laterHandle = SubmitTestJob(later, 1, eJobKind_Render);
    // The delay makes it likely that the main thread is already waiting when the job is run. Had
    // the main thread taken the job itself, the thread check at the end would fail.
    std::thread renderThread([&] {
        SleepMilliseconds(10);
        JobScheduler::RunRenderJobs(0, -1);
    });
    EXPECT_EQ(JobScheduler::WaitForJobs(laterHandle), 0);
    renderThread.join();
    // Cleared only after the join, so the flag is set for as long as the render thread runs.
    JobScheduler::SetRenderThreadActive(false);
    EXPECT_NE(later->mRunThread.load(), Thread::GetCurrentThreadId());
}

// The setter clamps: 0 becomes 1 and 100 becomes 4, the number of groups. The starting limit of 0
// therefore can't be set through it.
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
                                            // A worker pointer shows that one of the scheduler's
                                            // workers runs the job.
                                            EXPECT_NE(worker, nullptr);
                                            probe.Enter();
                                            barrier.Hold();
                                            probe.Leave();
                                        }),
                                        1, eJobKind_Render));
    }
    ASSERT_TRUE(WaitUntil([&] { return probe.current.load() == 1; }));
    // Leaves time for a second job to start beside the first; entered staying at 1 shows that the
    // limit of 1 holds.
    SleepMilliseconds(10);
    EXPECT_EQ(probe.entered.load(), 1);
    barrier.open.store(true);
    // The wait needs a thread of its own. The main thread would run the render jobs it waits for,
    // outside the workers whose limit is being tested.
    std::thread other([&] { JobScheduler::WaitForJobs(GatherAll(handles)); });
    other.join();
    EXPECT_EQ(probe.most.load(), 1);
}

// --- Pausing ---

class JobPauseTest : public JobSchedulerFixture {
protected:
    // Two groups give class 1 two places and class 0 one.
    uint32_t GroupCount() const override { return 2; }
};

// Pauses are counted. Two of them bring the depth to 2, the first resume leaves 1 and the job
// stays queued, and the second reaches 0 and lets it run.
TEST_F(JobPauseTest, NestedPausesHoldTheClassUntilTheLastResume) {
    JobScheduler::PauseClass(1);
    JobScheduler::PauseClass(1);
    auto* job = new TestJob;
    JobHandleBase handle = SubmitTestJob(job);
    // Other classes still run.
    auto* other = new TestJob;
    // Finishing this job shows that the workers are awake, so the other one is held back by the
    // pause alone.
    JobHandleBase otherHandle = SubmitTestJob(other, 0);
    EXPECT_EQ(JobScheduler::WaitForJobs(otherHandle), 0);
    SleepMilliseconds(10);
    EXPECT_EQ(job->mRuns.load(), 0);
    JobScheduler::ResumeClass(1);
    SleepMilliseconds(10);
    EXPECT_EQ(job->mRuns.load(), 0);
    // The last resume must also get the queued job started; nothing else is submitted that could
    // wake a worker for it.
    JobScheduler::ResumeClass(1);
    EXPECT_EQ(JobScheduler::WaitForJobs(handle), 0);
    EXPECT_EQ(job->mRuns.load(), 1);
    // Were the depth to fall to -1 here, the following pause would only bring it back to 0 and
    // hold nothing.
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
    // The job has to be inside its barrier before the pause. If it were still queued, the pause
    // would simply keep it there and have nothing to wait for.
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
            // Opening only on the third call shows that the pause calls back repeatedly. The
            // counter is a plain int because the calls are made on the pausing thread.
            if (++*c->mpCalls == 3) {
                c->mpBarrier->open.store(true);
            }
        },
        &context);
    // More than three calls are possible, since the job needs a moment to notice the open barrier
    // and finish.
    EXPECT_GE(calls, 3);
    // The class is still paused here, but this job had started before the pause and was allowed to
    // finish, so the wait ends without a resume.
    EXPECT_EQ(JobScheduler::WaitForJobs(blocked), 0);
    JobScheduler::ResumeClass(1);
}

// --- Priority raises ---

class JobPriorityRaiseTest : public JobSchedulerFixture {};

// Class 0 runs one job at a time, so the blocker keeps the others queued while their priorities
// change, and the order list then shows the result.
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
        // Priority and time are equal, so the third field decides and the smaller value goes
        // first: 0, 1, 2, and then job 4 with 9.
        handles.push_back(SubmitTestJob(record(i), 0, 0, JobPriority{0, 0.0f, static_cast<uint64_t>(i)}));
    }
    // Job 3 waits (with its dependencies stored) for job 4, which is queued last.
    handles.push_back(JobHandleBase());
    // Job 3 depends on this job and so has to come after it. Its place in the vector was filled
    // with an empty handle to keep index and id equal.
    handles.push_back(SubmitTestJob(record(4), 0, 0, JobPriority{0, 0.0f, 9}));
    auto* waiting = record(3);
    waiting->SetClass(0);
    handles[3] = JobHandleBase::AdoptJob(waiting);
    // Passing true stores the dependencies, which is what lets a raise of job 3 find job 4.
    JobScheduler::SubmitJobWithDependencies(waiting, handles[4], true);

    JobScheduler::RaiseJobPriority(handles[2], 5, 0.0f);
    JobScheduler::RaiseJobPriority(handles[3], 3, -1.0f); // reaches job 4 through job 3
    EXPECT_EQ(handles[4].GetJob(0)->GetPriority().mPriority, 3);
    EXPECT_EQ(handles[4].GetJob(0)->GetPriority().mTime, -1.0f);
    EXPECT_EQ(waiting->GetPriority().mPriority, 0);      // a waiting job itself is left alone
    // A raise to 1 leaves the 5 in place.
    JobScheduler::RaiseJobPriority(handles[2], 1, 0.0f); // never lowers
    EXPECT_EQ(handles[2].GetJob(0)->GetPriority().mPriority, 5);
    JobScheduler::RaiseJobPriority(blocker, 7, 0.0f); // a running job is skipped
    EXPECT_EQ(blocker.GetJob(0)->GetPriority().mPriority, 0);

    barrier.open.store(true);
    JobScheduler::WaitForJobs(GatherAll(handles));
    // Job 2 leads with priority 5 and job 4 follows with 3. Job 3 still has priority 0 but runs
    // next, straight after the job it waited for, and jobs 0 and 1 keep their original order.
    EXPECT_EQ(order, (std::vector<int>{2, 4, 3, 0, 1}));
}

// --- Shut-down ---

class JobShutdownTest : public JobSchedulerFixture {};

// The render job is cancelled in the queue with result 1, and that passes on to both jobs
// depending on it. All three end up complete without having run, so waiters are released too.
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
    // Another thread has to wait here: the main thread would run the render job itself and leave
    // nothing to cancel.
    std::thread waiter([&] { waited.store(JobScheduler::WaitForJobs(afterHandle)); });
    SleepMilliseconds(5);
    JobScheduler::Destroy();
    waiter.join();
    EXPECT_EQ(waited.load(), 1);
    // The handles still hold the jobs, so their results can be read after the scheduler is gone.
    for (TestJob* job : {render, after, afterSuccess}) {
        EXPECT_TRUE(job->IsComplete());
        EXPECT_EQ(job->GetResultCode(), 1);
        EXPECT_EQ(job->mRuns.load(), 0);
    }
    // Puts a scheduler back for the fixture's tear-down.
    ASSERT_TRUE(JobScheduler::Create(GroupCount()));
}

// Destroy cancels only what hasn't started. A job in the middle of its work, or suspended in a
// wait, is let through to its end, and Destroy doesn't return before that.
TEST_F(JobShutdownTest, DestroyLetsRunningAndSuspendedJobsFinish) {
    Barrier barrier;
    auto* gate = new GateJob;
    JobHandleBase gateHandle = JobHandleBase::AdoptJob(gate);
    std::atomic<int32_t> waitResult{-1};
    auto* running = new TestJob([&](JobWorker*) { barrier.Hold(); });
    // Passing the worker suspends the job inside it. It must be resumed after the gate opens even
    // though shut-down has begun.
    auto* suspended =
        new TestJob([&](JobWorker* worker) { waitResult.store(JobScheduler::Wait(gateHandle, worker)); });
    JobHandleBase runningHandle = SubmitTestJob(running);
    JobHandleBase suspendedHandle = SubmitTestJob(suspended);
    // Both jobs must have started, as one still queued would be cancelled with result 1.
    ASSERT_TRUE(WaitUntil([&] { return running->mRuns.load() == 1 && suspended->mRuns.load() == 1; }));
    // Destroy blocks this thread until the jobs finish, so another thread has to open the barrier
    // and the gate. The sleep makes it likely that shut-down is under way by then.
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

} // namespace job_scheduler_test

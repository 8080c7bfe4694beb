// Job callbacks: queueing on completion, draining on the queue's thread, replacing a slot,
// waiting for a callback (before and after it was queued), one-shot records, invalid queue
// numbers, closing the queues, and a render-thread drain racing the main thread's waits.
#include "Core/Job/JobCallbacks.h"

#include "JobTestSupport.h"

#include <thread>
#include <vector>

namespace job_callbacks_test {

// Both fields are atomic because a callback may run on a thread other than the one checking them.
struct CallLog {
    std::atomic<int32_t> calls{0};
    std::atomic<uint64_t> thread{0};
};

// The thread id is stored before the count goes up, so a test that reads a count of 1 also reads
// the id belonging to that call.
void LogCall(void* userData) {
    auto* log = static_cast<CallLog*>(userData);
    log->thread.store(Thread::GetCurrentThreadId());
    log->calls.fetch_add(1);
}

class JobCallbacksTest : public JobSchedulerFixture {
protected:
    // The base set-up goes first because callbacks attach to scheduler jobs. A failed ASSERT here
    // makes GoogleTest skip the test body, so the tests use mpCallbacks unchecked.
    void SetUp() override {
        JobSchedulerFixture::SetUp();
        ASSERT_TRUE(JobCallbacks::Create());
        mpCallbacks = JobCallbacks::Get();
        ASSERT_NE(mpCallbacks, nullptr);
    }
    // Reverse order of SetUp: the callback queues close while the base fixture is still up. A test
    // that destroys the queues itself creates them again before it ends.
    void TearDown() override {
        JobCallbacks::Destroy();
        JobSchedulerFixture::TearDown();
    }

    // A job that completes when the test opens it, through a handle.
    static JobHandleBase MakeGate(GateJob*& gate) {
        // The raw pointer goes out through the parameter for Open, while the returned handle takes
        // over the new job's first reference. The pointer is good only as long as something still
        // holds the job.
        gate = new GateJob;
        return JobHandleBase::AdoptJob(gate);
    }

    // Kept across a Destroy and Create within a test, which works because Get returns the same
    // address afterwards.
    JobCallbacks* mpCallbacks = nullptr;
};

// The fixture has already made the queues, so the first Create here is the second one and is
// refused.
TEST_F(JobCallbacksTest, CreateTwiceFailsAndGetFollowsTheQueues) {
    EXPECT_FALSE(JobCallbacks::Create());
    JobCallbacks::Destroy();
    EXPECT_EQ(JobCallbacks::Get(), nullptr);
    EXPECT_TRUE(JobCallbacks::Create());
    EXPECT_EQ(JobCallbacks::Get(), mpCallbacks);
}

// An empty handle counts as complete just like a finished job. Add still only queues the callback
// and never calls it, so the count reads 2 while both logs read 0.
TEST_F(JobCallbacksTest, ACompleteHandleQueuesAtOnceForTheNextDrain) {
    for (int32_t queue : {JobCallbacks::kMainQueue, JobCallbacks::kRenderQueue}) {
        CallLog empty;
        CallLog complete;
        JobCallbackPtr emptySlot;
        JobCallbackPtr completeSlot;
        mpCallbacks->Add(emptySlot, JobHandleBase(), &LogCall, &empty, queue);
        mpCallbacks->Add(completeSlot, JobScheduler::GetStaticJob(1), &LogCall, &complete, queue);
        EXPECT_EQ(mpCallbacks->GetQueuedCount(queue), 2);
        EXPECT_EQ(empty.calls.load(), 0);
        // The subtraction picks the other queue of the two: 0 gives 1 and 1 gives 0.
        mpCallbacks->RunPending(1 - queue); // the other queue has nothing of these
        EXPECT_EQ(empty.calls.load(), 0);
        mpCallbacks->RunPending(queue);
        EXPECT_EQ(empty.calls.load(), 1);
        EXPECT_EQ(complete.calls.load(), 1);
        EXPECT_EQ(complete.thread.load(), Thread::GetCurrentThreadId());
        EXPECT_EQ(mpCallbacks->GetQueuedCount(queue), 0);
        // A second drain finds nothing left, so a record that stayed queued after its call would
        // show here as a count of 2.
        mpCallbacks->RunPending(queue);
        EXPECT_EQ(complete.calls.load(), 1);
    }
}

TEST_F(JobCallbacksTest, APendingHandleQueuesWhenItsJobsComplete) {
    CallLog log;
    JobCallbackPtr slot;
    JobHandleBase out;
    // The job gets the address of this flag, so the flag has to outlive it; the WaitForJobs below
    // sees to that.
    std::atomic<bool> release{false};
    // The job occupies a worker until release is set, which guarantees that the first drain below
    // comes while the callback is still pending.
    JobScheduler::SubmitGenericJob(
        out,
        [](void* flag, JobWorker*) {
            WaitUntil([flag] { return static_cast<std::atomic<bool>*>(flag)->load(); });
        },
        &release, 1, JobPriority{}, 0);
    mpCallbacks->Add(slot, out, &LogCall, &log, JobCallbacks::kMainQueue);
    mpCallbacks->RunPending(JobCallbacks::kMainQueue);
    EXPECT_EQ(log.calls.load(), 0);
    release.store(true);
    JobScheduler::WaitForJobs(out);
    // The wait for the job may return before the worker has queued the callback, so the count is
    // polled instead of checked once.
    ASSERT_TRUE(WaitUntil([&] { return mpCallbacks->GetQueuedCount(JobCallbacks::kMainQueue) == 1; }));
    EXPECT_EQ(log.calls.load(), 0); // queued by the worker, run only by the drain
    mpCallbacks->RunPending(JobCallbacks::kMainQueue);
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.thread.load(), Thread::GetCurrentThreadId());
}

// The slot holds one reference to a record and the registration with the job keeps the record
// going without it. Overwriting the slot therefore loses only the means to wait for the first
// callback, which still runs when its own gate opens.
TEST_F(JobCallbacksTest, ReplacingASlotKeepsTheOldCallback) {
    GateJob* firstGate;
    GateJob* secondGate;
    JobHandleBase first = MakeGate(firstGate);
    JobHandleBase second = MakeGate(secondGate);
    CallLog oldLog;
    CallLog newLog;
    JobCallbackPtr slot;
    mpCallbacks->Add(slot, first, &LogCall, &oldLog, JobCallbacks::kMainQueue);
    mpCallbacks->Add(slot, second, &LogCall, &newLog, JobCallbacks::kMainQueue);
    // No poll follows, unlike with a worker's job: the gate completes on this thread and its
    // callback is in the queue when Open returns.
    firstGate->Open(0);
    mpCallbacks->RunPending(JobCallbacks::kMainQueue);
    EXPECT_EQ(oldLog.calls.load(), 1);
    EXPECT_EQ(newLog.calls.load(), 0);
    secondGate->Open(0);
    mpCallbacks->RunPending(JobCallbacks::kMainQueue);
    EXPECT_EQ(oldLog.calls.load(), 1);
    EXPECT_EQ(newLog.calls.load(), 1);
}

// otherSlot is used twice on purpose. Its first record stays queued after the replacement, so the
// queue holds three records with the awaited one between two neighbours.
TEST_F(JobCallbacksTest, WaitOnAQueuedRecordRunsItOnceAndTakesItOutOfTheQueue) {
    CallLog log;
    CallLog other;
    JobCallbackPtr slot;
    JobCallbackPtr otherSlot;
    mpCallbacks->Add(otherSlot, JobHandleBase(), &LogCall, &other, JobCallbacks::kMainQueue);
    mpCallbacks->Add(slot, JobScheduler::GetStaticJob(0), &LogCall, &log, JobCallbacks::kMainQueue);
    mpCallbacks->Add(otherSlot, JobHandleBase(), &LogCall, &other, JobCallbacks::kMainQueue);
    EXPECT_EQ(mpCallbacks->GetQueuedCount(JobCallbacks::kMainQueue), 3);
    // Taking out a middle record must leave both neighbours linked. The count drops from 3 to 2
    // and the drain then brings other to 2; a broken link would lose one of them.
    mpCallbacks->Wait(slot, JobCallbacks::kMainQueue); // the middle one of three
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(mpCallbacks->GetQueuedCount(JobCallbacks::kMainQueue), 2);
    mpCallbacks->RunPending(JobCallbacks::kMainQueue);
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(other.calls.load(), 2);
    mpCallbacks->Wait(slot, JobCallbacks::kMainQueue); // ran already: nothing
    EXPECT_EQ(log.calls.load(), 1);
}

// The waiting thread runs the callback itself whichever queue it names, so one thread can play
// both roles here.
TEST_F(JobCallbacksTest, WaitOnAPendingRecordBlocksThenRunsOnTheWaitingThread) {
    for (int32_t queue : {JobCallbacks::kMainQueue, JobCallbacks::kRenderQueue}) {
        GateJob* gate;
        JobHandleBase handle = MakeGate(gate);
        CallLog log;
        JobCallbackPtr slot;
        mpCallbacks->Add(slot, handle, &LogCall, &log, queue);
        // The gate pointer is captured by value, and handle keeps the job alive until after the
        // join. The sleep makes it likely that the wait is already blocking, but the expected
        // results don't depend on it.
        std::thread opener([gate] {
            SleepMilliseconds(5);
            gate->Open(0);
        });
        mpCallbacks->Wait(slot, queue);
        opener.join();
        EXPECT_EQ(log.calls.load(), 1);
        EXPECT_EQ(log.thread.load(), Thread::GetCurrentThreadId());
        EXPECT_EQ(mpCallbacks->GetQueuedCount(queue), 0);
        // The completed wait has to leave no entry behind, otherwise this drain would make a
        // second call.
        mpCallbacks->RunPending(queue);
        EXPECT_EQ(log.calls.load(), 1);
        // A second wait on the same record returns at once.
        mpCallbacks->Wait(slot, queue);
        EXPECT_EQ(log.calls.load(), 1);
    }
}

TEST_F(JobCallbacksTest, ACallbackMayWaitForItselfAndReleaseItsSlot) {
    // Tearing down the owner from inside its own callback: the wait returns, and releasing
    // the slot there frees the record only after the call.
    struct Owner {
        // The callback captures nothing and receives only a data pointer, so the queues it needs
        // for the wait travel inside Owner.
        JobCallbacks* callbacks;
        JobCallbackPtr slot;
        int calls = 0;
    } owner{mpCallbacks, {}, 0};
    mpCallbacks->Add(
        owner.slot, JobHandleBase(),
        [](void* data) {
            auto* self = static_cast<Owner*>(data);
            ++self->calls;
            // This wait is made while the callback is still running. If it waited for the call to
            // end it would never return, and if it ran the record again calls would pass 1.
            self->callbacks->WaitIfSet(self->slot, JobCallbacks::kMainQueue);
            self->slot.Release();
        },
        &owner, JobCallbacks::kMainQueue);
    mpCallbacks->RunPending(JobCallbacks::kMainQueue);
    EXPECT_EQ(owner.calls, 1);
    EXPECT_FALSE(owner.slot.IsSet());
}

TEST_F(JobCallbacksTest, WaitIfSetOnAnEmptySlotDoesNothing) {
    JobCallbackPtr slot;
    mpCallbacks->WaitIfSet(slot, JobCallbacks::kMainQueue);
    mpCallbacks->Wait(slot, JobCallbacks::kMainQueue);
    EXPECT_FALSE(slot.IsSet());
}

// One-shots have no slot, so no caller can wait for them. The first is held back by its gate and
// the second is queued at once: the first drain brings the shared count to 1, and the drain after
// Open brings it to 2.
TEST_F(JobCallbacksTest, OneShotsRunAtTheDrain) {
    GateJob* gate;
    JobHandleBase handle = MakeGate(gate);
    CallLog log;
    mpCallbacks->AddOneShot(handle, &LogCall, &log, JobCallbacks::kRenderQueue);
    mpCallbacks->AddOneShot(JobHandleBase(), &LogCall, &log, JobCallbacks::kRenderQueue);
    mpCallbacks->RunPending(JobCallbacks::kRenderQueue);
    EXPECT_EQ(log.calls.load(), 1);
    gate->Open(0);
    mpCallbacks->RunPending(JobCallbacks::kRenderQueue);
    EXPECT_EQ(log.calls.load(), 2);
}

TEST_F(JobCallbacksTest, OnlyQueuesZeroAndOneExist) {
    CallLog log;
    JobCallbackPtr slot;
    // This valid record is queued first and must survive its slot being emptied by the refused Add
    // below.
    mpCallbacks->Add(slot, JobScheduler::GetStaticJob(0), &LogCall, &log, JobCallbacks::kMainQueue);
    for (int32_t queue : {-1, 2, 7}) {
        // Even a refused Add drops what the slot held. In the first pass, with -1, that is the
        // valid record; a later Wait on the slot would otherwise wait for a callback the caller
        // believes replaced.
        mpCallbacks->Add(slot, JobHandleBase(), &LogCall, &log, queue);
        EXPECT_FALSE(slot.IsSet()); // nothing registered, and nothing left to wait for
        mpCallbacks->AddOneShot(JobHandleBase(), &LogCall, &log, queue);
        mpCallbacks->RunPending(queue);
        mpCallbacks->Wait(slot, queue);
    }
    mpCallbacks->RunPending(JobCallbacks::kMainQueue);
    mpCallbacks->RunPending(JobCallbacks::kRenderQueue);
    EXPECT_EQ(log.calls.load(), 1); // only the first record, whose slot was replaced
}

// The four records cover each pairing of slot or one-shot with queued or pending. They share one
// log, so a single stray call from any of them breaks the zero.
TEST_F(JobCallbacksTest, ClosedQueuesFreeRecordsWithoutRunningThem) {
    GateJob* gate;
    JobHandleBase handle = MakeGate(gate);
    CallLog log;
    JobCallbackPtr queued;
    JobCallbackPtr pending;
    mpCallbacks->Add(queued, JobHandleBase(), &LogCall, &log, JobCallbacks::kMainQueue);
    mpCallbacks->Add(pending, handle, &LogCall, &log, JobCallbacks::kMainQueue);
    mpCallbacks->AddOneShot(JobHandleBase(), &LogCall, &log, JobCallbacks::kMainQueue);
    mpCallbacks->AddOneShot(handle, &LogCall, &log, JobCallbacks::kMainQueue);
    JobCallbacks::Destroy();
    // The gate outlives the queues and still has two callbacks registered. Its completion must let
    // them go without queueing or running them.
    gate->Open(0); // completes after the queues closed
    // Nothing will run these records any more, so both waits have to return without a call.
    mpCallbacks->Wait(queued, JobCallbacks::kMainQueue);
    mpCallbacks->Wait(pending, JobCallbacks::kMainQueue);
    EXPECT_EQ(log.calls.load(), 0);
    // The new queues must start empty, with nothing carried over from the closed ones. They also
    // give TearDown something to destroy.
    ASSERT_TRUE(JobCallbacks::Create());
    mpCallbacks->RunPending(JobCallbacks::kMainQueue);
    EXPECT_EQ(log.calls.load(), 0);
}

TEST_F(JobCallbacksTest, ARenderThreadDrainRacesMainThreadWaitsAndReleases) {
    // The render thread drains queue 1 all the time while the main thread registers
    // callbacks on running jobs and then waits for some, releases others: every callback
    // runs exactly once, on one of the two threads.
    constexpr int kRecords = 300;
    std::atomic<bool> stop{false};
    // The loop drains without a pause so that it overlaps the registrations, waits and releases as
    // often as possible.
    std::thread renderThread([&] {
        while (!stop.load()) {
            mpCallbacks->RunPending(JobCallbacks::kRenderQueue);
        }
    });
    // Sized once and never grown: the callbacks hold addresses into it, and its atomics can be
    // neither copied nor moved.
    std::vector<CallLog> logs(kRecords);
    std::vector<JobCallbackPtr> slots(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        JobHandleBase job;
        // i % 3 picks the job class and also the treatment below: class 0 jobs are waited for,
        // class 1 jobs lose their slot, and class 2 jobs keep it without a wait.
        JobScheduler::SubmitGenericJob(
            job, [](void*, JobWorker*) {}, nullptr, i % 3, JobPriority{}, 0);
        mpCallbacks->Add(slots[i], job, &LogCall, &logs[i], JobCallbacks::kRenderQueue);
        if (i % 3 == 0) {
            // If the render thread has already taken the record, the wait must last until that
            // call is over, or the count on the next line could still be 0.
            mpCallbacks->Wait(slots[i], JobCallbacks::kRenderQueue);
            EXPECT_EQ(logs[i].calls.load(), 1);
        } else if (i % 3 == 1) {
            // The copy is a second reference that ends with this block, just after the slot's own.
            // The callback may be pending, queued or running at that moment and must still be
            // called.
            JobCallbackPtr copy = slots[i];
            slots[i].Release();
        }
    }
    ASSERT_TRUE(WaitUntil([&] {
        for (const CallLog& log : logs) {
            if (log.calls.load() == 0) {
                return false;
            }
        }
        return true;
    }));
    // Only the render thread drains the records nobody waited for, so it may stop only once every
    // log shows a call.
    stop.store(true);
    renderThread.join();
    // The poll showed at least one call each. With the render thread joined no more can come, so
    // this check rules out a second.
    for (const CallLog& log : logs) {
        EXPECT_EQ(log.calls.load(), 1);
    }
}

} // namespace job_callbacks_test

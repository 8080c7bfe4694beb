// Jobs, job handles and completion: the priority order, reference counting through handles
// and groups, the waiter list, dependencies with cancellation, and the queries.
#include "Core/Job/Job.h"
#include "Core/Job/JobHandle.h"
#include "Core/Job/JobScheduler.h"

#include "Core/LoadContextScope.h"

#include "JobTestSupport.h"

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// --- Priority order ---

TEST(JobPriorityTest, CompareJobOrdersByPriorityThenTimeThenOrderKey) {
    // Comparing NaN with any number is false both ways, so neither job counts as earlier and the
    // order key decides. Keys 3 and 4 are given in both argument orders below, so the result must
    // follow the key, not the position of the NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        JobPriority a;
        JobPriority b;
        bool aFirst;
    };
    const Case cases[] = {
        {{2, 5.0f, 9}, {1, 0.0f, 0}, true}, // greater priority wins over time and key
        {{1, 0.0f, 0}, {2, 5.0f, 9}, false},
        {{-1, 0.0f, 0}, {-2, 0.0f, 0}, true}, // signed priorities
        {{0, 1.0f, 9}, {0, 2.0f, 0}, true},   // equal priority: earlier time
        {{0, 2.0f, 0}, {0, 1.0f, 9}, false},
        {{0, 1.0f, 3}, {0, 1.0f, 4}, true}, // equal time: smaller order key
        {{0, 1.0f, 4}, {0, 1.0f, 3}, false},
        {{0, 1.0f, 3}, {0, 1.0f, 3}, false}, // equal in everything: neither first
        {{0, nan, 3}, {0, 1.0f, 4}, true},   // unordered times fall to the key
        {{0, 1.0f, 4}, {0, nan, 3}, false},
        {{0, 1.0f, 1}, {0, 1.0f, ~uint64_t{0}}, true}, // keys compare unsigned
    };
    // Swapped pairs in the table check that the order is strict: if a comes before b, then b must
    // not come before a, and two equal priorities give false both ways.
    for (const Case& c : cases) {
        EXPECT_EQ(CompareJob(c.a, c.b), c.aFirst)
            << c.a.mPriority << "/" << c.a.mTime << "/" << c.a.mOrderKey << " vs " << c.b.mPriority << "/"
            << c.b.mTime << "/" << c.b.mOrderKey;
    }
}

// --- A new job and its references ---

TEST(JobTest, NewJobStartsPendingWithCreatorAndSchedulerReferences) {
    // A baseline rather than zero, so that jobs alive before this test do not disturb the leak
    // checks at its end.
    const int32_t live = LiveTestJobs().load();
    auto* job = new TestJob;
    EXPECT_EQ(job->GetResultCode(), -1);
    // The count holds two shares: 1 for the creator and 0x10000 for the scheduler. Ordinary
    // references add up in the low part, so both can be read from the one number.
    EXPECT_EQ(job->GetRefCount(), 0x10001);
    EXPECT_FALSE(job->IsComplete());
    EXPECT_EQ(job->GetClass(), 1);
    EXPECT_EQ(job->GetKindFlags(), 0);
    EXPECT_TRUE(job->GetDependencies().IsEmpty());
    EXPECT_EQ(job->GetDependencies().GetWord(), JobHandleBase::kEmpty);

    // Handle references go; the job lives on the scheduler's reference until completion.
    JobHandleBase handle = JobHandleBase::AdoptJob(job);
    // AdoptJob took over the creator's reference without adding one, so only this copy raises the
    // count, from 0x10001 to 0x10002.
    JobHandleBase copy = handle;
    EXPECT_EQ(job->GetRefCount(), 0x10002);
    copy.Release();
    EXPECT_EQ(copy.GetWord(), JobHandleBase::kEmpty);
    EXPECT_EQ(job->GetRefCount(), 0x10001);
    // CompleteJob takes no result, so the code must be stored before the call; until then it is
    // still the pending value -1.
    job->SetResultCode(0);
    JobScheduler::CompleteJob(job, nullptr, false);
    // Completion drops the scheduler's share: 0x10001 - 0x10000 = 1, the reference that handle
    // still owns. Releasing it deletes the job, which the live count then shows.
    EXPECT_EQ(job->GetRefCount(), 1);
    EXPECT_TRUE(JobScheduler::IsJobHandleComplete(handle));
    handle.Release();
    EXPECT_EQ(LiveTestJobs().load(), live);
}

TEST(JobTest, CompletionWithoutHandlesDeletesTheJob) {
    const int32_t live = LiveTestJobs().load();
    auto* job = new TestJob;
    job->ReleaseRef(); // the creator drops its reference: the scheduler's remains
    EXPECT_EQ(LiveTestJobs().load(), live + 1);
    // The count is 0x10000 here, so cancelling, which drops the scheduler's share, brings it to
    // zero and deletes the job inside the call. The job pointer must not be used afterwards.
    JobScheduler::CancelJob(job);
    EXPECT_EQ(LiveTestJobs().load(), live);
}

TEST(JobTest, AddRefsAndReleaseRefsCountByN) {
    const int32_t live = LiveTestJobs().load();
    auto* job = new TestJob;
    job->AddRefs(5);
    EXPECT_EQ(job->GetRefCount(), 0x10006);
    job->ReleaseRefs(5);
    // Five references were added and five released, which leaves 0x10001. Cancelling takes that to
    // 1, so the job outlives its completion until the creator's own reference goes.
    JobScheduler::CancelJob(job);
    EXPECT_EQ(LiveTestJobs().load(), live + 1);
    job->ReleaseRef();
    EXPECT_EQ(LiveTestJobs().load(), live);
}

TEST(JobTest, StaticJobsAreNeverCountedOrDeleted) {
    GateJob job;
    // The flag has to be set before the first handle is made. The job lives on the stack, so a
    // count that reached zero would delete memory that never came from new.
    job.SetKindFlags(eJobKind_Static);
    {
        JobHandleBase a = JobHandleBase::ShareJob(&job);
        JobHandleBase b = a;
        EXPECT_EQ(job.GetRefCount(), 0x10001);
    }
    // Completion leaves the count alone as well: the scheduler's 0x10000 is not subtracted from a
    // static job.
    job.Open(0);
    EXPECT_EQ(job.GetRefCount(), 0x10001);
    EXPECT_TRUE(job.IsComplete());
}

TEST(JobTest, HandleAssignmentAndMoveKeepCountsRight) {
    const int32_t live = LiveTestJobs().load();
    auto* first = new TestJob;
    auto* second = new TestJob;
    JobHandleBase a = JobHandleBase::AdoptJob(first);
    JobHandleBase b = JobHandleBase::AdoptJob(second);
    a = a; // self-assignment keeps the reference
    EXPECT_EQ(first->GetRefCount(), 0x10001);
    // Assignment releases the old job and shares the new one: first falls from 0x10001 to 0x10000,
    // kept only by the scheduler's share, and second rises to 0x10002 for a and b.
    a = b;
    EXPECT_EQ(first->GetRefCount(), 0x10000);
    EXPECT_EQ(second->GetRefCount(), 0x10002);
    // The cast to an rvalue selects the move, which passes b's reference on. The count of second
    // therefore stays at 0x10002 while b becomes empty.
    JobHandleBase moved = static_cast<JobHandleBase&&>(b);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(second->GetRefCount(), 0x10002);
    JobScheduler::CancelJob(first); // its last reference: deleted
    EXPECT_EQ(LiveTestJobs().load(), live + 1);
    // Leaves second with a count of 2, owned by a and moved. The job is deleted by the later of
    // the two releases below.
    JobScheduler::CancelJob(second);
    a.Release();
    moved.Release();
    EXPECT_EQ(LiveTestJobs().load(), live);
}

// --- Groups ---

TEST(JobHandleTest, GatherFlattensGroupsAndHoldsOneReferencePerJob) {
    const int32_t live = LiveTestJobs().load();
    TestJob* jobs[4];
    JobHandleBase singles[4];
    for (int i = 0; i < 4; ++i) {
        jobs[i] = new TestJob;
        singles[i] = JobHandleBase::AdoptJob(jobs[i]);
    }
    JobHandleBase pair;
    ASSERT_TRUE(JobHandleBase::Gather(pair, singles, 2));
    EXPECT_TRUE(pair.IsGroup());
    // The low two bits of the word mark a group with the value 2. A single job's word is the plain
    // job address, whose low bits are zero because of alignment.
    EXPECT_EQ(pair.GetWord() & 3, 2u);
    EXPECT_EQ(pair.GetJobCount(), 2);
    // The group takes its own reference on each job beside the one in singles: 0x10000 + 2.
    EXPECT_EQ(jobs[0]->GetRefCount(), 0x10002);

    JobHandleBase all;
    {
        // The array holds copies of its own, so it is confined to this block. If it were still
        // alive at the checks below, jobs[3] would show 0x10003 instead of 0x10002.
        const JobHandleBase parts[] = {pair, singles[2], JobHandleBase(), singles[3]};
        ASSERT_TRUE(JobHandleBase::Gather(all, parts, 4));
    }
    ASSERT_EQ(all.GetJobCount(), 4); // the nested group is flattened, the empty handle adds nothing
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all.GetJob(i), jobs[i]);
    }
    // The index is checked at both ends: one past the last job and a negative index give null.
    EXPECT_EQ(all.GetJob(4), nullptr);
    EXPECT_EQ(all.GetJob(-1), nullptr);
    // Three holders beside the scheduler: singles[0], pair and all. Flattening gives the new group
    // a reference on the job itself, so it does not depend on pair staying alive. jobs[3] is not
    // in pair and has one fewer.
    EXPECT_EQ(jobs[0]->GetRefCount(), 0x10003);
    EXPECT_EQ(jobs[3]->GetRefCount(), 0x10002);

    // Copies share the group; the last one releases every job once.
    JobHandleBase copy = all;
    all.Release();
    EXPECT_EQ(jobs[3]->GetRefCount(), 0x10002);
    copy.Release();
    EXPECT_EQ(jobs[3]->GetRefCount(), 0x10001);

    // Jobs 2 and 3 are deleted in this loop. Jobs 0 and 1 are still referenced by pair and go only
    // when it is released, so the live count is compared after that.
    for (int i = 0; i < 4; ++i) {
        JobScheduler::CancelJob(jobs[i]);
        singles[i].Release();
    }
    pair.Release();
    EXPECT_EQ(LiveTestJobs().load(), live);
}

TEST(JobHandleTest, GatherOfNoJobIsEmptyAndOfOneJobIsASingleJobHandle) {
    const int32_t live = LiveTestJobs().load();
    JobHandleBase empties[3];
    JobHandleBase out = JobHandleBase::AdoptJob(new TestJob);
    // Cancelling drops the scheduler's share and leaves the reference in out as the last one. The
    // live count after Gather then proves that overwriting out deleted the job.
    JobScheduler::CancelJob(out.GetJob(0));
    ASSERT_TRUE(JobHandleBase::Gather(out, empties, 3)); // releases what out held
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(LiveTestJobs().load(), live);

    auto* job = new TestJob;
    const JobHandleBase parts[] = {JobHandleBase(), JobHandleBase::AdoptJob(job), JobHandleBase()};
    ASSERT_TRUE(JobHandleBase::Gather(out, parts, 3));
    EXPECT_FALSE(out.IsGroup());
    // With a single job left after skipping the empty handles, the word is the job's address and
    // no group is involved. The count of 0x10002 is the scheduler's share, the handle in parts and
    // out.
    EXPECT_EQ(out.GetWord(), reinterpret_cast<uint64_t>(job));
    EXPECT_EQ(job->GetRefCount(), 0x10002);
    JobScheduler::CancelJob(job);
    out.Release();
}

TEST(JobHandleTest, ReleasingAGroupSkipsStaticJobs) {
    // Declared before the handles that refer to it, and so destroyed after them. Nothing else
    // keeps it alive, since handles do not count static jobs.
    GateJob staticJob;
    staticJob.SetKindFlags(eJobKind_Static);
    auto* counted = new TestJob;
    const JobHandleBase parts[] = {JobHandleBase::ShareJob(&staticJob), JobHandleBase::AdoptJob(counted)};
    JobHandleBase group;
    ASSERT_TRUE(JobHandleBase::Gather(group, parts, 2));
    EXPECT_EQ(staticJob.GetRefCount(), 0x10001);
    JobScheduler::CancelJob(counted);
    staticJob.Open(0);
    // After the cancel only parts and group refer to the job. Releasing the group must take
    // exactly one reference from it while leaving the static job beside it untouched.
    EXPECT_EQ(counted->GetRefCount(), 2);
    group.Release();
    EXPECT_EQ(counted->GetRefCount(), 1);
    EXPECT_EQ(staticJob.GetRefCount(), 0x10001);
}

// --- Queries and shared result jobs (these need the scheduler) ---

class JobCompletionTest : public JobSchedulerFixture {};

TEST_F(JobCompletionTest, QueriesOfEmptySingleAndGroupHandles) {
    JobHandleBase empty;
    EXPECT_TRUE(JobScheduler::IsJobHandleComplete(empty));
    EXPECT_EQ(JobScheduler::GetMaxJobResult(empty), 0);
    EXPECT_EQ(JobScheduler::GetJobResult(empty), nullptr);
    EXPECT_EQ(JobScheduler::WaitForJobs(empty), 0);
    EXPECT_EQ(JobScheduler::Wait(empty, nullptr), 0);

    auto* a = new TestJob;
    auto* b = new TestJob;
    // A typed handle can be used wherever the base handle is expected, as in the parts array
    // below. Both forms of GetJobResult must find the same record through it.
    JobHandle<int32_t> single(JobHandleBase::AdoptJob(a));
    const JobHandleBase parts[] = {single, JobHandleBase::AdoptJob(b)};
    JobHandleBase group;
    ASSERT_TRUE(JobHandleBase::Gather(group, parts, 2));
    // The address of the record is available while the job is still pending, so a non-null pointer
    // does not mean that the result is ready.
    EXPECT_EQ(JobScheduler::GetJobResult(single), &a->mRecord);
    EXPECT_EQ(JobScheduler::GetJobResult<int32_t>(single), &a->mRecord);
    // A group has no single result record, so the query gives null just as it does for the empty
    // handle.
    EXPECT_EQ(JobScheduler::GetJobResult(group), nullptr);
    EXPECT_FALSE(JobScheduler::IsJobHandleComplete(group));
    EXPECT_EQ(JobScheduler::GetMaxJobResult(group), 0); // pending results (-1) never show

    // The job with the larger result completes first. The group's result must still be 3 after b
    // ends with 0, which tells the largest result from the last one.
    a->SetResultCode(3);
    JobScheduler::CompleteJob(a, nullptr, false);
    EXPECT_FALSE(JobScheduler::IsJobHandleComplete(group));
    b->SetResultCode(0);
    JobScheduler::CompleteJob(b, nullptr, false);
    EXPECT_TRUE(JobScheduler::IsJobHandleComplete(group));
    EXPECT_EQ(JobScheduler::GetMaxJobResult(group), 3);
    EXPECT_EQ(JobScheduler::WaitForJobs(group), 3);
}

TEST_F(JobCompletionTest, StaticJobsAreCompleteWithTheirIndexAsResult) {
    for (int32_t i = 0; i < JobScheduler::kStaticJobCount; ++i) {
        JobHandleBase handle = JobScheduler::GetStaticJob(i);
        ASSERT_FALSE(handle.IsEmpty());
        EXPECT_TRUE(JobScheduler::IsJobHandleComplete(handle));
        EXPECT_EQ(handle.GetJob(0)->GetResultCode(), i);
        // A blocking wait on complete jobs returns at once with the largest result.
        EXPECT_EQ(JobScheduler::WaitForJobs(handle), i);
        // These jobs carry a result code but no result record, so a caller must be ready for null
        // even from a complete single job.
        EXPECT_EQ(JobScheduler::GetJobResult(handle), nullptr);
    }
    EXPECT_TRUE(JobScheduler::GetStaticJob(4).IsEmpty());
    EXPECT_TRUE(JobScheduler::GetStaticJob(-1).IsEmpty());
    // The largest index stands in the middle, so code that returned the first or the last result,
    // 0 or 1, would fail the check for 2.
    JobHandleBase all[] = {JobScheduler::GetStaticJob(0), JobScheduler::GetStaticJob(2),
                           JobScheduler::GetStaticJob(1)};
    JobHandleBase group;
    ASSERT_TRUE(JobHandleBase::Gather(group, all, 3));
    EXPECT_EQ(JobScheduler::WaitForJobs(group), 2);
}

TEST_F(JobCompletionTest, StaticJobHandlesMayOutliveTheScheduler) {
    JobHandleBase handle = JobScheduler::GetStaticJob(1);
    JobScheduler::Destroy();
    EXPECT_TRUE(JobScheduler::IsJobHandleComplete(handle));
    EXPECT_EQ(JobScheduler::GetMaxJobResult(handle), 1);
    handle.Release(); // frees the job
    // Puts a scheduler back with the fixture's group count, so that what runs after the test body
    // finds one again.
    ASSERT_TRUE(JobScheduler::Create(GroupCount()));
}

// --- Waiter blocks and callbacks ---

struct CallbackLog {
    std::atomic<int32_t> calls{0};
    // A start value that no job in these tests reports, which keeps a callback that never ran
    // apart from one that got 0 or the pending -1.
    std::atomic<int32_t> lastResult{-100};
    std::atomic<uint64_t> thread{0};
    // Handed back by LogCallback. Null means that the callback offers the completing thread no job
    // to run next.
    Job* toReturn = nullptr;
};

// The call count is raised last, after the result and thread id are stored, so a thread that sees
// the new count also sees the values that belong to it.
Job* LogCallback(void* userData, int32_t result) {
    auto* log = static_cast<CallbackLog*>(userData);
    log->lastResult.store(result);
    log->thread.store(Thread::GetCurrentThreadId());
    log->calls.fetch_add(1);
    return log->toReturn;
}

TEST_F(JobCompletionTest, OnJobsCompleteRunsAtOnceWhenNothingIsPending) {
    CallbackLog log;
    // False means that nothing was pending and the callback has already run inside this call.
    // After true it runs later, on whichever thread completes the last job.
    EXPECT_FALSE(JobScheduler::OnJobsComplete(JobHandleBase(), &LogCallback, &log));
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.lastResult.load(), 0);

    JobHandleBase parts[] = {JobScheduler::GetStaticJob(3), JobScheduler::GetStaticJob(1)};
    JobHandleBase group;
    ASSERT_TRUE(JobHandleBase::Gather(group, parts, 2));
    EXPECT_FALSE(JobScheduler::OnJobsComplete(group, &LogCallback, &log));
    EXPECT_EQ(log.calls.load(), 2);
    EXPECT_EQ(log.lastResult.load(), 3); // the largest result
    EXPECT_EQ(log.thread.load(), Thread::GetCurrentThreadId());
}

// Two gate jobs gathered into one handle: pending until both gates are opened.
struct PendingGatePair {
    // Members are initialised in the order of their declaration before this body runs, so a and b
    // already point to jobs here. The parts array gives its references up at the end, which leaves
    // group as the owner that keeps the raw pointers valid.
    PendingGatePair() {
        const JobHandleBase parts[] = {JobHandleBase::AdoptJob(a), JobHandleBase::AdoptJob(b)};
        gathered = JobHandleBase::Gather(group, parts, 2);
    }

    GateJob* a = new GateJob;
    GateJob* b = new GateJob;
    JobHandleBase group;
    // The outcome is stored because a fatal test assertion cannot be used in a constructor. The
    // tests check it before they touch the gates.
    bool gathered = false;
};

TEST_F(JobCompletionTest, OnJobsCompleteRunsOnTheThreadCompletingTheLastJob) {
    PendingGatePair pair;
    ASSERT_TRUE(pair.gathered);
    GateJob* const a = pair.a;
    GateJob* const b = pair.b;
    CallbackLog log;
    EXPECT_TRUE(JobScheduler::OnJobsComplete(pair.group, &LogCallback, &log));
    // The first job ends with the larger result on purpose. The callback must later report 0, not
    // 2: a delayed callback gets the last job's result, while one that runs at once gets the
    // largest.
    a->Open(2);
    EXPECT_EQ(log.calls.load(), 0);
    uint64_t completer = 0;
    // Joining straight away is enough to check the log without polling, because the callback runs
    // inside Open on this thread.
    std::thread([&] {
        completer = Thread::GetCurrentThreadId();
        b->Open(0);
    }).join();
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.thread.load(), completer);
    EXPECT_EQ(log.lastResult.load(), 0); // the result of the job that completed last
}

// A waiter whose storage the caller owns and frees in its own callback, as a loader record
// does: the completing thread must not touch the block or record after the callback.
struct OwnedWaiter {
    JobWaiterBlock block;
    JobWaiterRecord record;
    CallbackLog* log = nullptr;
};

// The log pointer is copied out before the delete, since it is stored in the waiter itself. The
// storage is then gone while the completing thread is still walking its list of waiters.
Job* OwnedWaiterCallback(void* userData, int32_t result) {
    auto* waiter = static_cast<OwnedWaiter*>(userData);
    CallbackLog* log = waiter->log;
    delete waiter;
    return LogCallback(log, result);
}

TEST_F(JobCompletionTest, OnJobsCompleteWithCallerStorage) {
    // Pending single job: called back by the completing thread, which may find the storage
    // freed by the callback; two waiters on one job each keep their own storage.
    {
        auto* gate = new GateJob;
        JobHandleBase handle = JobHandleBase::AdoptJob(gate);
        CallbackLog logs[2];
        for (CallbackLog& log : logs) {
            // One waiter is allocated for each registration, because its block and record stay in
            // use until the callback and the callback frees them.
            auto* waiter = new OwnedWaiter;
            waiter->log = &log;
            EXPECT_TRUE(JobScheduler::OnJobsComplete(handle, waiter->block, waiter->record,
                                                     &OwnedWaiterCallback, waiter));
        }
        EXPECT_EQ(logs[0].calls.load(), 0);
        uint64_t completer = 0;
        std::thread([&] {
            completer = Thread::GetCurrentThreadId();
            gate->Open(2);
        }).join();
        for (CallbackLog& log : logs) {
            EXPECT_EQ(log.calls.load(), 1);
            EXPECT_EQ(log.lastResult.load(), 2);
            EXPECT_EQ(log.thread.load(), completer);
        }
    }
    // Nothing pending (empty, complete, a complete group): called back at once on this thread
    // with the largest result, and false.
    JobHandleBase parts[] = {JobScheduler::GetStaticJob(1), JobScheduler::GetStaticJob(3)};
    JobHandleBase group;
    ASSERT_TRUE(JobHandleBase::Gather(group, parts, 2));
    const struct {
        JobHandleBase handle;
        int32_t result;
    } cases[] = {{JobHandleBase(), 0}, {JobScheduler::GetStaticJob(2), 2}, {group, 3}};
    for (const auto& c : cases) {
        CallbackLog log;
        auto* waiter = new OwnedWaiter;
        waiter->log = &log;
        // The callback has deleted the waiter by the time this returns false, so the caller must
        // not touch the storage again even though nothing was left pending.
        EXPECT_FALSE(JobScheduler::OnJobsComplete(c.handle, waiter->block, waiter->record,
                                                  &OwnedWaiterCallback, waiter));
        EXPECT_EQ(log.calls.load(), 1);
        EXPECT_EQ(log.lastResult.load(), c.result);
        EXPECT_EQ(log.thread.load(), Thread::GetCurrentThreadId());
    }
    // A pending group takes the allocating form; the caller's storage stays unused.
    PendingGatePair pending;
    ASSERT_TRUE(pending.gathered);
    CallbackLog log;
    auto* waiter = new OwnedWaiter;
    waiter->log = &log;
    // The waiter is still passed as the user data, so the callback frees it in this form too. Its
    // block and record have to be valid arguments but take no part in the wait.
    EXPECT_TRUE(JobScheduler::OnJobsComplete(pending.group, waiter->block, waiter->record,
                                             &OwnedWaiterCallback, waiter));
    pending.a->Open(0);
    EXPECT_EQ(log.calls.load(), 0);
    pending.b->Open(1);
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.lastResult.load(), 1);
}

TEST_F(JobCompletionTest, CompletionWalksEveryWaiterOnce) {
    // Several waiters on overlapping sets of jobs: each callback runs once, after its last
    // job, whatever the order of completion.
    GateJob* jobs[3];
    JobHandleBase handles[3];
    for (int i = 0; i < 3; ++i) {
        jobs[i] = new GateJob;
        handles[i] = JobHandleBase::AdoptJob(jobs[i]);
    }
    JobHandleBase first;
    JobHandleBase all;
    ASSERT_TRUE(JobHandleBase::Gather(first, handles, 2));
    ASSERT_TRUE(JobHandleBase::Gather(all, handles, 3));
    CallbackLog logs[4];
    EXPECT_TRUE(JobScheduler::OnJobsComplete(first, &LogCallback, &logs[0]));
    EXPECT_TRUE(JobScheduler::OnJobsComplete(all, &LogCallback, &logs[1]));
    EXPECT_TRUE(JobScheduler::OnJobsComplete(handles[1], &LogCallback, &logs[2]));
    EXPECT_TRUE(JobScheduler::OnJobsComplete(handles[1], &LogCallback, &logs[3]));
    // Job 1 belongs to all four waiters. Its completion ends the two that wait for it alone and
    // only counts down the other two, which still need job 0, or jobs 0 and 2.
    jobs[1]->Open(0);
    EXPECT_EQ(logs[2].calls.load(), 1);
    EXPECT_EQ(logs[3].calls.load(), 1);
    EXPECT_EQ(logs[0].calls.load(), 0);
    jobs[0]->Open(1);
    EXPECT_EQ(logs[0].calls.load(), 1);
    EXPECT_EQ(logs[0].lastResult.load(), 1);
    EXPECT_EQ(logs[1].calls.load(), 0);
    jobs[2]->Open(0);
    EXPECT_EQ(logs[1].calls.load(), 1);
    EXPECT_EQ(logs[0].calls.load(), 1);
}

TEST_F(JobCompletionTest, ConcurrentRegistrationAndCompletionCallBackExactlyOnce) {
    // Waiters register while other threads complete the same jobs: whether a record is
    // pushed or the job counted as complete, every block is called back exactly once.
    constexpr int kRounds = 200;
    // With several jobs in the group, registration can find some of them complete and others still
    // pending in the same round.
    constexpr int kJobs = 6;
    for (int round = 0; round < kRounds; ++round) {
        JobHandleBase handles[kJobs];
        GateJob* gates[kJobs];
        for (int i = 0; i < kJobs; ++i) {
            gates[i] = new GateJob;
            handles[i] = JobHandleBase::AdoptJob(gates[i]);
        }
        JobHandleBase group;
        ASSERT_TRUE(JobHandleBase::Gather(group, handles, kJobs));
        CallbackLog logs[3];
        std::thread completer([&] {
            for (GateJob* gate : gates) {
                gate->Open(0);
            }
        });
        for (CallbackLog& log : logs) {
            // The return value is ignored because the race allows both answers: false if the jobs
            // were already complete, true if the callback was left to the other thread.
            JobScheduler::OnJobsComplete(group, &LogCallback, &log);
        }
        // After the join both ways of being called are over: at once inside OnJobsComplete, or
        // inside Open on the joined thread. The counts are final and need no polling.
        completer.join();
        for (CallbackLog& log : logs) {
            ASSERT_EQ(log.calls.load(), 1) << "round " << round;
        }
    }
}

// --- Dependencies ---

TEST_F(JobCompletionTest, RegisterDependenciesOnCompleteJobsReportsNothingPending) {
    auto* job = new TestJob;
    JobHandleBase handle = JobHandleBase::AdoptJob(job);
    JobHandleBase deps[] = {JobScheduler::GetStaticJob(0), JobScheduler::GetStaticJob(2)};
    JobHandleBase group;
    ASSERT_TRUE(JobHandleBase::Gather(group, deps, 2));
    CallbackLog log;
    // Unlike OnJobsComplete, nothing is called back here. False only reports that there is no
    // completion to wait for, for complete jobs and for an empty handle alike.
    EXPECT_FALSE(JobScheduler::RegisterDependencies(job, group, false, &LogCallback));
    EXPECT_FALSE(JobScheduler::RegisterDependencies(job, JobHandleBase(), false, &LogCallback));
    EXPECT_EQ(log.calls.load(), 0);
    // The job was never submitted, so cancelling is what completes it and drops the scheduler's
    // share.
    JobScheduler::CancelJob(job);
}

// RegisterDependencies passes the dependent job as the user data. Returning it offers that job to
// the completing thread as its next one.
Job* ReturnUserDataJob(void* userData, int32_t) {
    return static_cast<Job*>(userData);
}

TEST_F(JobCompletionTest, TheSecondOfTwoDependenciesStartsTheJobAndHandsItBack) {
    auto* a = new GateJob;
    auto* b = new GateJob;
    auto* dependent = new TestJob;
    JobHandleBase hd = JobHandleBase::AdoptJob(dependent);
    const JobHandleBase parts[] = {JobHandleBase::AdoptJob(a), JobHandleBase::AdoptJob(b)};
    JobHandleBase deps;
    ASSERT_TRUE(JobHandleBase::Gather(deps, parts, 2));
    EXPECT_TRUE(JobScheduler::RegisterDependencies(dependent, deps, false, &ReturnUserDataJob));

    // The first completion leaves the job waiting; the second hands it back as next job.
    a->SetResultCode(0);
    // CompleteJob is called directly instead of through Open, because its return value, the job to
    // run next, is what this test looks at.
    EXPECT_EQ(JobScheduler::CompleteJob(a, nullptr, true), nullptr);
    b->SetResultCode(0);
    Job* next = JobScheduler::CompleteJob(b, nullptr, true);
    ASSERT_EQ(next, dependent);
    // The job was handed back, not submitted. It stays pending until the caller runs it, so a
    // caller that dropped the pointer would leave it unfinished.
    EXPECT_EQ(dependent->mRuns.load(), 0);
    // Run it as a worker would.
    EXPECT_EQ(JobScheduler::ExecuteJob(nullptr, next), nullptr);
    EXPECT_EQ(dependent->mRuns.load(), 1);
    EXPECT_TRUE(dependent->IsComplete());
}

TEST_F(JobCompletionTest, RunBestKeepsTheJobPutFirstAndSubmitsTheOther) {
    struct Case {
        JobPriority next;
        JobPriority started;
        bool startedKept;
    };
    const Case cases[] = {
        {{5, 0.0f, 0}, {1, 0.0f, 0}, false}, // the caller's next job is put first
        {{1, 0.0f, 0}, {5, 0.0f, 0}, true},  // the started dependent is put first
        {{1, 0.0f, 0}, {1, 0.0f, 0}, true},  // ties go to the started dependent
    };
    for (const Case& c : cases) {
        auto* gate = new GateJob;
        JobHandleBase gateHandle = JobHandleBase::AdoptJob(gate);
        std::atomic<int> otherRuns{0};
        auto* dependent = new TestJob([&](JobWorker*) { otherRuns.fetch_add(1); });
        auto* next = new TestJob([&](JobWorker*) { otherRuns.fetch_add(1); });
        JobHandleBase hd = JobHandleBase::AdoptJob(dependent);
        JobHandleBase hn = JobHandleBase::AdoptJob(next);
        dependent->SetPriority(c.started);
        next->SetPriority(c.next);
        ASSERT_TRUE(JobScheduler::RegisterDependencies(dependent, gateHandle, false, &ReturnUserDataJob));
        gate->SetResultCode(0);
        // Two jobs compete here: next, brought by the caller, and the dependent that this
        // completion starts. With priorities 5 and 1 next is kept and the dependent submitted;
        // with 1 and 5 it is the reverse.
        Job* kept = JobScheduler::CompleteJob(gate, next, true);
        Job* submitted = c.startedKept ? static_cast<Job*>(next) : dependent;
        EXPECT_EQ(kept, c.startedKept ? static_cast<Job*>(dependent) : next);
        // The other one was submitted and runs on a worker.
        EXPECT_EQ(JobScheduler::WaitForJobs(&submitted, 1), 0);
        // Both jobs raise the same counter, so a value of 1 at this point shows that the submitted
        // job ran and the kept one did not. The kept job is then run by hand so that it completes
        // too.
        EXPECT_EQ(otherRuns.load(), 1);
        JobScheduler::ExecuteJob(nullptr, kept);
    }
}

TEST_F(JobCompletionTest, StoredDependenciesAreReleasedAtCompletionUnlessKept) {
    for (const bool keep : {false, true}) {
        auto* dependency = new GateJob;
        JobHandleBase depHandle = JobHandleBase::AdoptJob(dependency);
        auto* job = new TestJob;
        job->SetKindFlags(keep ? eJobKind_KeepDependencies : 0);
        JobHandleBase jobHandle = JobHandleBase::AdoptJob(job);
        // Passing true stores the dependency handle in the job, which adds a reference: 0x10002 is
        // the scheduler's share, depHandle and the stored copy.
        EXPECT_TRUE(JobScheduler::RegisterDependencies(job, depHandle, true, &ReturnUserDataJob));
        EXPECT_EQ(job->GetDependencies().GetWord(), depHandle.GetWord());
        EXPECT_EQ(dependency->GetRefCount(), 0x10002);
        dependency->SetResultCode(0);
        Job* next = JobScheduler::CompleteJob(dependency, nullptr, true);
        ASSERT_EQ(next, job);
        JobScheduler::ExecuteJob(nullptr, next);
        EXPECT_EQ(job->GetDependencies().IsEmpty(), !keep);
        // Completing the dependency took 0x10002 down to 2. Running the job then releases the
        // stored handle and leaves 1, unless the keep flag holds it, so a kept dependency lives at
        // least as long as the job does.
        EXPECT_EQ(dependency->GetRefCount(), keep ? 2 : 1);
    }
}

TEST_F(JobCompletionTest, RenderBitsOfDependenciesMakeTheJobRenderDependent) {
    // Either bit on a dependency sets the dependent bit on the job. Since that bit is itself one
    // of the two, the property passes down a chain of dependencies.
    for (const int32_t flags : {0, int32_t{eJobKind_Render}, int32_t{eJobKind_RenderDependent}}) {
        auto* dependency = new GateJob;
        dependency->SetKindFlags(flags);
        JobHandleBase depHandle = JobHandleBase::AdoptJob(dependency);
        auto* job = new TestJob;
        JobHandleBase jobHandle = JobHandleBase::AdoptJob(job);
        EXPECT_TRUE(JobScheduler::RegisterDependencies(job, depHandle, false, &ReturnUserDataJob));
        EXPECT_EQ((job->GetKindFlags() & eJobKind_RenderDependent) != 0, flags != 0);
        dependency->SetResultCode(0);
        // Completes the gate and runs the job handed back in one step, so neither is left pending
        // when the handles go out of scope.
        JobScheduler::ExecuteJob(nullptr, JobScheduler::CompleteJob(dependency, nullptr, true));
    }
}

TEST_F(JobCompletionTest, AfterSuccessCancelsOnAFailedCompleteDependency) {
    auto* job = new TestJob;
    JobHandleBase handle = JobHandleBase::AdoptJob(job);
    // Static job 2 is complete with result 2, and a result other than 0 counts as a failure. The
    // job is cancelled inside this call, so the checks below need no wait: its result is 1 and it
    // never ran.
    JobScheduler::SubmitJobAfterSuccess(job, JobScheduler::GetStaticJob(2), false);
    EXPECT_TRUE(job->IsComplete());
    EXPECT_EQ(job->GetResultCode(), 1);
    EXPECT_EQ(job->mRuns.load(), 0);

    // All dependencies complete and successful: submitted at once and run.
    auto* ok = new TestJob;
    JobHandleBase okHandle = JobHandleBase::AdoptJob(ok);
    JobScheduler::SubmitJobAfterSuccess(ok, JobScheduler::GetStaticJob(0), false);
    EXPECT_EQ(JobScheduler::WaitForJobs(okHandle), 0);
    EXPECT_EQ(ok->mRuns.load(), 1);
}

TEST_F(JobCompletionTest, AfterSuccessTestsOnlyTheDependencyCompletingLast) {
    struct Case {
        int32_t firstResult;
        int32_t lastResult;
        bool runs;
    };
    const Case cases[] = {
        {0, 0, true},
        {0, 3, false}, // the last one failed: cancelled
        {2, 0, true},  // an earlier failure is not looked at
    };
    for (const Case& c : cases) {
        auto* a = new GateJob;
        auto* b = new GateJob;
        const JobHandleBase parts[] = {JobHandleBase::AdoptJob(a), JobHandleBase::AdoptJob(b)};
        JobHandleBase deps;
        ASSERT_TRUE(JobHandleBase::Gather(deps, parts, 2));
        JobHandleBase out;
        std::atomic<int> runs{0};
        // The scheduler makes the job itself from the function and the pointer, and out receives
        // its handle. The counter is on this stack frame, so the wait below must end before the
        // round does.
        JobScheduler::SubmitGenericJobAfterSuccess(
            out, deps,
            [](void* counter, JobWorker*) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }, &runs,
            1, JobPriority{}, 0);
        EXPECT_FALSE(JobScheduler::IsJobHandleComplete(out));
        a->Open(c.firstResult);
        // Holds for the case {2, 0} as well: a failed first dependency does not cancel the job
        // early, because the decision falls when the last one completes.
        EXPECT_FALSE(JobScheduler::IsJobHandleComplete(out));
        b->Open(c.lastResult);
        // A result of 0 means that the job ran and 1 that it was cancelled, so the wait ends
        // either way. The counter then confirms that a cancelled job's function was not called.
        EXPECT_EQ(JobScheduler::WaitForJobs(out), c.runs ? 0 : 1);
        EXPECT_EQ(runs.load(), c.runs ? 1 : 0);
    }
}

TEST_F(JobCompletionTest, ExecuteJobRunsUnderTheLoadContextOfItsSubmitter) {
    // A job records the load context of the thread that submits it and runs under it.
    std::atomic<uint64_t> seen{1};
    auto* job = new TestJob([&](JobWorker*) { seen.store(LoadContextScope::GetCurrent().GetCRC()); });
    JobHandleBase handle = JobHandleBase::AdoptJob(job);
    {
        // The scope covers only the submission. The worker may start the job after it has ended,
        // so the context seen inside the job has to come from what was recorded at submission.
        LoadContextScope scope(Symbol("SceneA"));
        JobScheduler::SubmitJob(job, true);
    }
    // The job writes to seen through a reference to this frame, so the wait is needed both before
    // reading the value and before the test returns.
    JobScheduler::WaitForJobs(handle);
    EXPECT_EQ(seen.load(), Symbol("SceneA").GetCRC());
}

} // namespace

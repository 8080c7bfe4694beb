// The job words render objects hand in for a job phase to wait for: none, one job, many jobs
// across blocks of 32 words, and group words (tag 2) whose jobs the wait reads one by one.
// Every reference taken is given back. The wait returns only once every job a word names
// has run, the members of group words included.
#include "GameEngine/Render/FrameBuild/RenderJobList.h"

#include "Core/Job/Job.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace render_job_list_test {

int32_t gLiveJobs = 0;

class CountedJob : public Job {
public:
    CountedJob() { ++gLiveJobs; }
    ~CountedJob() override { --gLiveJobs; }
    Job* Execute(JobWorker*) override { return nullptr; }
    void* GetResult() override { return nullptr; }
};

// A handle holding a new job's creator reference.
JobHandleBase NewJob() {
    return JobHandleBase::AdoptJob(new CountedJob);
}

TEST(RenderJobListTest, TheWordsNameEveryJobOnce) {
    struct Case {
        const char* mpWhat;
        int32_t mSingles;
        // Group words of two jobs each.
        int32_t mGroups;
        int32_t mJobs;
    };
    const Case cases[] = {
        {"no job", 0, 0, 0},
        {"one job", 1, 0, 1},
        {"three jobs", 3, 0, 3},
        {"one group word", 0, 1, 2},
        {"singles and groups past one block", 40, 3, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        gLiveJobs = 0;
        LinearHeap heap(4096);
        {
            RenderJobList list(heap);
            std::vector<Job*> expected;
            for (int32_t i = 0; i < c.mSingles; ++i) {
                JobHandleBase job = NewJob();
                expected.push_back(job.GetJob(0));
                ASSERT_TRUE(list.Add(job));
            }
            for (int32_t i = 0; i < c.mGroups; ++i) {
                JobHandleBase pair[2] = {NewJob(), NewJob()};
                JobHandleBase group;
                ASSERT_TRUE(JobHandleBase::Gather(group, pair, 2));
                ASSERT_EQ(group.GetWord() & 3, 2u) << "a group word carries tag 2";
                expected.push_back(group.GetJob(0));
                expected.push_back(group.GetJob(1));
                ASSERT_TRUE(list.Add(group));
            }
            // An empty handle is no word.
            ASSERT_TRUE(list.Add(JobHandleBase()));
            EXPECT_EQ(list.GetWordCount(), c.mSingles + c.mGroups);
            EXPECT_EQ(list.CountJobs(), c.mJobs);

            // The words name every job once, in the order they were added, groups flattened:
            // what the frame's wait reads.
            std::vector<Job*> named;
            list.ForEach([&named](const JobHandleBase& word) {
                for (int32_t i = 0; i < word.GetJobCount(); ++i) {
                    named.push_back(word.GetJob(i));
                }
            });
            EXPECT_EQ(named, expected);
            // While listed, each job has one handle reference from its word (its own handle
            // and the group's gone), beside the scheduler's own, which a job never run keeps.
            for (Job* job : expected) {
                EXPECT_EQ(job->GetRefCount(), Job::kSchedulerReference + Job::kHandleReference);
            }
            list.Release();
            EXPECT_EQ(list.GetWordCount(), 0);
            EXPECT_EQ(list.CountJobs(), 0);
            for (Job* job : expected) {
                EXPECT_EQ(job->GetRefCount(), Job::kSchedulerReference)
                    << "every handle reference was given back";
                job->ReleaseRefs(Job::kSchedulerReference);
            }
        }
        EXPECT_EQ(gLiveJobs, 0);
    }
}

// Jobs as single words past one block and as the members of group words, a group's later
// members starting only once its first one is complete and then sleeping: the wait sees every
// one of them finish. A wait that read only a group's first member returns while the others
// still sleep, whatever order the workers take the jobs in.
TEST(RenderJobListTest, TheWaitCoversSinglesAndEveryGroupMember) {
    const bool ownScheduler = !JobScheduler::Exists();
    if (ownScheduler) {
        ASSERT_TRUE(JobScheduler::Create(2));
    }
    struct Sleeper {
        std::atomic<int32_t> mDone{0};
        int32_t mMilliseconds = 0;
    };
    constexpr int32_t kSingles = 34;
    constexpr int32_t kGroups = 2;
    constexpr int32_t kJobs = kSingles + kGroups * 3;
    Sleeper sleepers[kJobs];
    const auto sleep = [](void* data, JobWorker*) {
        auto* sleeper = static_cast<Sleeper*>(data);
        std::this_thread::sleep_for(std::chrono::milliseconds(sleeper->mMilliseconds));
        sleeper->mDone.store(1);
    };
    const auto submit = [&](int32_t index, int32_t milliseconds) {
        sleepers[index].mMilliseconds = milliseconds;
        JobHandleBase job;
        JobScheduler::SubmitGenericJob(job, sleep, &sleepers[index], 0, JobPriority(), 0);
        return job;
    };
    LinearHeap heap(4096);
    {
        RenderJobList list(heap);
        int32_t next = 0;
        while (next < kSingles) {
            ASSERT_TRUE(list.Add(submit(next, 1)));
            ++next;
        }
        for (int32_t g = 0; g < kGroups; ++g) {
            JobHandleBase members[3];
            members[0] = submit(next, 1);
            for (int32_t m = 1; m < 3; ++m) {
                sleepers[next + m].mMilliseconds = 100;
                JobScheduler::SubmitGenericJobAfter(members[m], members[0], sleep, &sleepers[next + m], 0,
                                                    JobPriority(), 0);
            }
            next += 3;
            JobHandleBase group;
            ASSERT_TRUE(JobHandleBase::Gather(group, members, 3));
            ASSERT_TRUE(list.Add(group));
        }
        ASSERT_EQ(list.CountJobs(), kJobs);
        EXPECT_EQ(RenderWaitForJobList(list), 0);
        for (int32_t i = 0; i < kJobs; ++i) {
            EXPECT_EQ(sleepers[i].mDone.load(), 1) << "job " << i << " had not run when the wait returned";
        }
        // Whatever the wait did, no job outlives the sleepers it writes to.
        list.ForEach([](const JobHandleBase& word) { JobScheduler::WaitForJobs(word); });
    }
    if (ownScheduler) {
        JobScheduler::Destroy();
    }
}

// A heap that refuses every page (its page size cannot be allocated): Add cannot list the job,
// so it waits for it in place; the job has run when Add returns and no reference is kept.
TEST(RenderJobListTest, AJobThatCannotBeListedIsWaitedForInPlace) {
    const bool ownScheduler = !JobScheduler::Exists();
    if (ownScheduler) {
        ASSERT_TRUE(JobScheduler::Create(2));
    }
    std::atomic<int32_t> done{0};
    const auto sleep = [](void* data, JobWorker*) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        static_cast<std::atomic<int32_t>*>(data)->store(1);
    };
    LinearHeap refusing(UINT64_MAX);
    {
        RenderJobList list(refusing);
        JobHandleBase job;
        JobScheduler::SubmitGenericJob(job, sleep, &done, 0, JobPriority(), 0);
        ASSERT_FALSE(job.IsEmpty());
        EXPECT_FALSE(list.Add(job));
        EXPECT_EQ(done.load(), 1) << "Add returned before the unlisted job ran";
        EXPECT_EQ(list.GetWordCount(), 0);
        EXPECT_EQ(list.CountJobs(), 0);
        EXPECT_EQ(refusing.GetPageCount(), 0);
        // An empty handle needs no block and is still accepted.
        EXPECT_TRUE(list.Add(JobHandleBase()));
        JobScheduler::WaitForJobs(job);
    }
    if (ownScheduler) {
        JobScheduler::Destroy();
    }
}

// Whether objects hand their work to jobs is read once per list: without a scheduler no list
// submits; with one of two workers a new list does, and a list keeps the answer it was made
// with for its whole phase.
TEST(RenderJobListTest, AListTakesTheSchedulersShapeWhenMade) {
    if (JobScheduler::Exists()) {
        GTEST_SKIP() << "needs to start without a job scheduler";
    }
    LinearHeap heap(4096);
    RenderJobList before(heap);
    EXPECT_FALSE(before.SubmitsJobs());
    ASSERT_TRUE(JobScheduler::Create(2));
    {
        RenderJobList during(heap);
        EXPECT_TRUE(during.SubmitsJobs());
        EXPECT_FALSE(before.SubmitsJobs());
    }
    JobScheduler::Destroy();
}

} // namespace render_job_list_test

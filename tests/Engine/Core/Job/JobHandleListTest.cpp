// The frame's list of job handles: pages of 32 from a linear heap, every handle holding its own
// reference until the list is cleared or the heap resets, and a wait over all of them.
#include "Core/Job/JobHandleList.h"

#include "Core/Memory/LinearHeap.h"
#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace job_handle_list_test {

class JobHandleListTest : public JobSchedulerFixture {};

TEST_F(JobHandleListTest, HandlesFillPagesOf32InOrderAndHoldTheirReferencesUntilTheHeapResets) {
    LinearHeap heap(4096);
    // 0, 1, 31, 32, 33 and 70 handles: no page, one page, one full page, a second page, three.
    for (const int32_t count : {0, 1, 31, 32, 33, 70}) {
        JobHandleList list;
        std::vector<TestJob*> jobs;
        std::vector<JobHandleBase> handles;
        for (int32_t i = 0; i < count; ++i) {
            auto* job = new TestJob(nullptr, i);
            jobs.push_back(job);
            handles.push_back(JobHandleBase::AdoptJob(job));
            JobScheduler::SubmitJob(job, true);
            ASSERT_TRUE(list.Add(heap, handles.back()));
        }
        // An empty handle is not kept.
        ASSERT_TRUE(list.Add(heap, JobHandleBase()));
        ASSERT_EQ(list.GetCount(), count) << count;
        list.Validate();
        EXPECT_EQ(heap.GetObjectCount(), (count + 31) / 32) << count;
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_NE(list.GetHandle(i), nullptr);
            EXPECT_EQ(list.GetHandle(i)->GetJob(0), jobs[static_cast<size_t>(i)]) << count << " at " << i;
        }
        EXPECT_EQ(list.GetHandle(count), nullptr);
        EXPECT_EQ(list.GetHandle(-1), nullptr);
        // The largest result of the jobs waited for.
        EXPECT_EQ(list.WaitAll(), count > 0 ? count - 1 : 0);
        for (TestJob* job : jobs) {
            EXPECT_TRUE(job->IsComplete());
        }
        // The test's handles dropped, the list keeps each job alive; the heap's reset frees them.
        const int32_t live = LiveTestJobs().load();
        handles.clear();
        EXPECT_EQ(LiveTestJobs().load(), live);
        heap.Reset();
        EXPECT_EQ(LiveTestJobs().load(), live - count);
    }
}

TEST_F(JobHandleListTest, ClearDropsTheReferencesAndStartsAgain) {
    LinearHeap heap(4096);
    JobHandleList list;
    const int32_t live = LiveTestJobs().load();
    for (int32_t i = 0; i < 40; ++i) {
        auto* job = new TestJob;
        JobHandleBase handle = JobHandleBase::AdoptJob(job);
        JobScheduler::SubmitJob(job, true);
        ASSERT_TRUE(list.Add(heap, handle));
    }
    list.WaitAll();
    EXPECT_EQ(LiveTestJobs().load(), live + 40);
    list.Validate();
    list.Clear();
    list.Validate();
    EXPECT_EQ(LiveTestJobs().load(), live);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.WaitAll(), 0);
    // A new page after clearing; the reset then finds the old pages' handles already empty.
    auto* job = new TestJob;
    JobHandleBase handle = JobHandleBase::AdoptJob(job);
    JobScheduler::SubmitJob(job, true);
    ASSERT_TRUE(list.Add(heap, handle));
    EXPECT_EQ(list.GetCount(), 1);
    list.Validate();
    list.WaitAll();
    handle.Release();
    heap.Reset();
    EXPECT_EQ(LiveTestJobs().load(), live);
}

} // namespace job_handle_list_test

/*
 * Gathers job handles into chained blocks and later flattens them into one pointer array for a
 * single wait. Add fills the newest block, and RenderWaitForJobList sizes its array with CountJobs
 * before walking the same words again. The list must stay unreleased until that wait returns,
 * since the array borrows its pointers.
 */
#include "GameEngine/Render/FrameBuild/RenderJobList.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Memory/ScratchBuffer.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

RenderJobList::RenderJobList(LinearHeap& heap) : mpHeap(&heap) {
    // Clamping at 0 keeps a negative worker count from turning into a huge unsigned product. One
    // group of one worker gives 1, so false; two such groups give 2, so true.
    mbSubmitsJobs = JobScheduler::Exists() &&
                    JobScheduler::GetGroupCount() *
                            static_cast<uint32_t>(std::max(0, JobScheduler::GetWorkersPerGroup())) >
                        1;
}

bool RenderJobList::Add(const JobHandleBase& job) {
    if (job.IsEmpty()) {
        return true;
    }
    if (mpLast == nullptr || mpLast->mCount == kBlockWords) {
        void* memory = mpHeap->Alloc(sizeof(Block), alignof(Block));
        if (memory == nullptr) {
            // Unlisted, the job would escape the frame's wait and could outlive what it
            // reads: it is waited for here instead.
            JobScheduler::WaitForJobs(job);
            return false;
        }
        // Constructing the block first makes every word an empty handle, so the assignment below
        // never releases garbage.
        Block* block = new (memory) Block();
        (mpLast != nullptr ? mpLast->mpNext : mpFirst) = block;
        mpLast = block;
    }
    mpLast->mWords[mpLast->mCount++] = job;
    ++mWordCount;
    return true;
}

int32_t RenderJobList::CountJobs() const {
    // Summed in 64 bits so the clamp below sees the true total.
    int64_t count = 0;
    ForEach([&count](const JobHandleBase& word) { count += word.GetJobCount(); });
    return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(count);
}

void RenderJobList::Release() {
    for (Block* block = mpFirst; block != nullptr;) {
        // Read before the block is destroyed.
        Block* next = block->mpNext;
        // The block's memory is the heap's; only the handles' references are given back.
        std::destroy_at(block);
        block = next;
    }
    // Makes a second Release, such as the destructor's, a no-op.
    mpFirst = mpLast = nullptr;
    mWordCount = 0;
}

int32_t RenderWaitForJobList(const RenderJobList& list) {
    const int32_t count = list.CountJobs();
    if (count == 0) {
        return 0;
    }
    ScratchBuffer scratch;
    // With 8-byte pointers, 268435456 jobs exceed INT32_MAX and take the word-by-word path.
    const int64_t bytes = int64_t{count} * static_cast<int64_t>(sizeof(Job*));
    auto* jobs = bytes <= INT32_MAX
                     ? static_cast<Job**>(scratch.Alloc(static_cast<int32_t>(bytes), alignof(Job*)))
                     : nullptr;
    int32_t result = 0;
    if (jobs == nullptr) {
        list.ForEach([&result](const JobHandleBase& word) {
            const int32_t wordResult = JobScheduler::WaitForJobs(word);
            result = wordResult > result ? wordResult : result;
        });
        return result;
    }
    int32_t next = 0;
    list.ForEach([&](const JobHandleBase& word) {
        const int32_t n = word.GetJobCount();
        for (int32_t i = 0; i < n && next < count; ++i) {
            jobs[next++] = word.GetJob(i);
        }
    });
    result = JobScheduler::WaitForJobs(jobs, next);
    return result > 0 ? result : 0;
}

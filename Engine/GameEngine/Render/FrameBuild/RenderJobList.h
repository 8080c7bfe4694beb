// RenderJobList: the jobs render objects hand to the frame builder in one job phase. The frame
// waits for them in place (RenderWaitForJobList) rather than gathering them into one group
// handle first: a group is a block of the general heap, which steady frames never touch, and
// the list's words already keep every job alive for the wait. The list is a chain of blocks
// of 32 job words on a frame heap; each word is a job handle: empty, one job, or a shared
// group of jobs (tag 2 in its low bits, see JobHandleBase).
//
// Invariant: only the last block is partly used; every word below a block's count holds its
// own references (one handle reference per word), given back by Release or the destructor.
//
// Lifetime: the blocks live on the heap given at construction and must be released (the
// destructor does it) before that heap is reset. Threads: the thread building the frame.
#pragma once

#include "Core/Job/JobHandle.h"

#include <cstdint>

class LinearHeap;

class RenderJobList {
public:
    static constexpr int32_t kBlockWords = 32;

    // Reads the job scheduler's shape once: the objects of a phase ask SubmitsJobs for each
    // object, and the scheduler does not change while a frame is built.
    explicit RenderJobList(LinearHeap& heap);
    RenderJobList(const RenderJobList&) = delete;
    RenderJobList& operator=(const RenderJobList&) = delete;
    ~RenderJobList() { Release(); }

    // Appends a copy of job (one reference more on what it names); an empty handle is not
    // added. False when the heap has no memory for a new block: nothing is added and the job
    // has been waited for in place (it is complete when Add returns), so no job escapes the
    // frame's wait. Not on a job worker.
    bool Add(const JobHandleBase& job);
    // The jobs the words name, groups counted by their members.
    int32_t CountJobs() const;
    int32_t GetWordCount() const { return mWordCount; }
    // Whether work is worth handing to jobs this phase: a job scheduler exists with more than
    // one worker in all (taken at construction).
    bool SubmitsJobs() const { return mbSubmitsJobs; }
    // Releases every word and forgets the blocks (their memory stays on the heap).
    void Release();

    // Calls fn(handle) for every word, oldest first.
    template <class Fn>
    void ForEach(Fn&& fn) const {
        for (const Block* block = mpFirst; block != nullptr; block = block->mpNext) {
            for (int32_t i = 0; i < block->mCount; ++i) {
                fn(block->mWords[i]);
            }
        }
    }

private:
    struct Block {
        JobHandleBase mWords[kBlockWords];
        Block* mpNext = nullptr;
        int32_t mCount = 0;
    };

    LinearHeap* mpHeap;
    Block* mpFirst = nullptr;
    Block* mpLast = nullptr;
    int32_t mWordCount = 0;
    bool mbSubmitsJobs = false;
};

// Waits until every job of list is complete and returns the largest result (at least 0).
// The jobs are waited for as one array on the thread's scratch area (the heap when it is too
// small), with no group made: a steady frame takes nothing from the general heap, and no job
// escapes the wait when memory is short (each word is then waited for in turn). The list's
// words keep the jobs alive for the wait. Not on a job worker.
int32_t RenderWaitForJobList(const RenderJobList& list);

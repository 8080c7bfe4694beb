// JobHandleBase: how callers hold, combine and wait for jobs. One 64-bit word names no job,
// one job, or a reference-counted group of jobs:
//
//   0 .. 3                 empty (1 is what a release leaves behind)
//   pointer, low bits 00   one Job; the handle holds one handle reference on it
//   pointer | 2            a JobGroup (below); the group holds one handle reference on each
//                          of its jobs, and each handle holds one reference on the group
//
// A group is made only by Gather, which flattens nested groups, so a group never contains a
// group and always has at least two jobs (no job gives an empty handle, one job a single-job
// handle).
//
// JobHandle<T> is the same word typed by the result record T that the job's GetResult gives.
//
// Threads: a handle object is used by one thread at a time; copies of one handle (and
// groups) may be released on any threads at once, since every count is changed atomically.
#pragma once

#include <cstdint>

class Job;

class JobHandleBase {
public:
    // The value of an empty handle left behind by a release.
    static constexpr uint64_t kEmpty = 1;

    JobHandleBase() = default;
    ~JobHandleBase() { Release(); }
    // A copy holds its own reference.
    JobHandleBase(const JobHandleBase& other);
    JobHandleBase(JobHandleBase&& other) noexcept : mWord(other.mWord) { other.mWord = kEmpty; }
    // Takes the new reference before dropping the old one, so self-assignment is safe.
    JobHandleBase& operator=(const JobHandleBase& other);
    JobHandleBase& operator=(JobHandleBase&& other) noexcept;

    // A handle that takes over one handle reference the caller owns (a new job's creator
    // reference); null gives an empty handle.
    static JobHandleBase AdoptJob(Job* job);
    // A handle that adds a handle reference of its own; null gives an empty handle.
    static JobHandleBase ShareJob(Job* job);
    // Combines count handles into out (released first): nested groups are flattened, and
    // every job gets one reference more. False, leaving out empty, when the combined group
    // cannot be allocated or would hold more than 2^31 - 1 jobs.
    static bool Gather(JobHandleBase& out, const JobHandleBase* handles, uint64_t count);

    // Drops the handle's references (a group's last handle releases every job of the group,
    // static jobs excepted, and frees it) and leaves the handle empty.
    void Release();
    // The release used by the destructors of records that hold a handle; same effect.
    void Reset() { Release(); }

    bool IsEmpty() const { return mWord <= 3; }
    bool IsGroup() const { return !IsEmpty() && (mWord & 3) == 2; }
    int32_t GetJobCount() const;
    // Job number index (0 .. GetJobCount() - 1); null outside.
    Job* GetJob(int32_t index) const;
    // The jobs as an array: a group's own array, or single pointing at the one job. single
    // must live as long as the array is used.
    Job* const* GetJobArray(Job*& single, int32_t& count) const;
    uint64_t GetWord() const { return mWord; }

private:
    explicit JobHandleBase(uint64_t word) : mWord(word) {}
    // One more reference on what the word names.
    static void AddReference(uint64_t word);

    uint64_t mWord = kEmpty;
};
static_assert(sizeof(JobHandleBase) == 8, "a job handle is one 64-bit word");

// The job group a group handle points at: reference count, job count, then the jobs. Made
// by JobHandleBase::Gather only; freed by the release of its last handle.
struct JobGroup {
    int32_t mRefCount; // changed atomically
    int32_t mCount;    // at least 2

    Job** GetJobs() { return reinterpret_cast<Job**>(this + 1); }
};
static_assert(sizeof(JobGroup) == 8, "the job pointers follow the two counts");

// Typed by the result record of its job (the record GetResult points at); reading the result
// is JobScheduler::GetJobResult.
template <class T>
class JobHandle : public JobHandleBase {
public:
    JobHandle() = default;
    explicit JobHandle(JobHandleBase&& handle) noexcept
        : JobHandleBase(static_cast<JobHandleBase&&>(handle)) {}
};

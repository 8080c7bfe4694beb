// JobHandleBase: references, groups and the combining of handles.
#include "Core/Job/JobHandle.h"

#include "Core/Job/Job.h"
#include "Core/Memory/EngineHeap.h"

#include <atomic>
#include <cstdint>

namespace {

constexpr uint64_t kGroupTag = 2;

// Needs both Job and JobGroup to be at least 4-byte aligned, so the two low bits are free for the
// tag. A word of 0x1002 names the group at 0x1000, while 2 on its own counts as empty.
bool IsGroupWord(uint64_t word) {
    return word > 3 && (word & 3) == kGroupTag;
}

JobGroup* GroupOf(uint64_t word) {
    return reinterpret_cast<JobGroup*>(word & ~uint64_t{3});
}

Job* JobOf(uint64_t word) {
    return reinterpret_cast<Job*>(word);
}

// mRefCount is a plain int32_t because Gather fills the group in raw heap memory. Count changes
// made while handles share the group must go through this view.
std::atomic_ref<int32_t> GroupCount(JobGroup* group) {
    return std::atomic_ref<int32_t>(group->mRefCount);
}

} // namespace

void JobHandleBase::AddReference(uint64_t word) {
    if (word <= 3) {
        return;
    }
    if (IsGroupWord(word)) {
        // Relaxed order is enough: the caller copies from a handle that already holds a reference,
        // so the count cannot reach zero meanwhile.
        GroupCount(GroupOf(word)).fetch_add(1, std::memory_order_relaxed);
    } else {
        JobOf(word)->AddRef();
    }
}

JobHandleBase::JobHandleBase(const JobHandleBase& other) : mWord(other.mWord) {
    AddReference(mWord);
}

JobHandleBase& JobHandleBase::operator=(const JobHandleBase& other) {
    AddReference(other.mWord);
    const uint64_t old = mWord;
    mWord = other.mWord;
    // The temporary takes over the old word and drops its reference; its destructor then finds an
    // empty word.
    JobHandleBase(old).Release();
    return *this;
}

JobHandleBase& JobHandleBase::operator=(JobHandleBase&& other) noexcept {
    // Without this test a self-move would release the handle and leave it empty.
    if (this != &other) {
        Release();
        mWord = other.mWord;
        other.mWord = kEmpty;
    }
    return *this;
}

JobHandleBase JobHandleBase::AdoptJob(Job* job) {
    return job == nullptr ? JobHandleBase() : JobHandleBase(reinterpret_cast<uint64_t>(job));
}

JobHandleBase JobHandleBase::ShareJob(Job* job) {
    if (job == nullptr) {
        return JobHandleBase();
    }
    job->AddRef();
    return JobHandleBase(reinterpret_cast<uint64_t>(job));
}

void JobHandleBase::Release() {
    const uint64_t word = mWord;
    // Cleared first, so a second release, such as the destructor's, does nothing.
    mWord = kEmpty;
    if (word <= 3) {
        return;
    }
    if (!IsGroupWord(word)) {
        JobOf(word)->ReleaseRef();
        return;
    }
    JobGroup* group = GroupOf(word);
    // fetch_sub gives the value before the change, so 1 marks the last handle. The acquire-release
    // order lets that thread see what the other threads did before they let go.
    if (GroupCount(group).fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    Job** jobs = group->GetJobs();
    for (int32_t i = 0; i < group->mCount; ++i) {
        jobs[i]->ReleaseRef(); // does nothing for static jobs
    }
    EngineHeap::Free(group);
}

int32_t JobHandleBase::GetJobCount() const {
    if (IsEmpty()) {
        return 0;
    }
    return IsGroupWord(mWord) ? GroupOf(mWord)->mCount : 1;
}

Job* JobHandleBase::GetJob(int32_t index) const {
    if (index < 0 || index >= GetJobCount()) {
        return nullptr;
    }
    return IsGroupWord(mWord) ? GroupOf(mWord)->GetJobs()[index] : JobOf(mWord);
}

Job* const* JobHandleBase::GetJobArray(Job*& single, int32_t& count) const {
    count = GetJobCount();
    if (count == 0) {
        return nullptr;
    }
    if (IsGroupWord(mWord)) {
        return GroupOf(mWord)->GetJobs();
    }
    single = JobOf(mWord);
    return &single;
}

bool JobHandleBase::Gather(JobHandleBase& out, const JobHandleBase* handles, uint64_t count) {
    out.Release();
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i) {
        total += static_cast<uint64_t>(handles[i].GetJobCount());
        // Tested after each addition, so the 64-bit sum cannot wrap and the total fits mCount.
        if (total > 0x7FFFFFFF) {
            return false;
        }
    }
    if (total == 0) {
        return true;
    }
    if (total == 1) {
        for (uint64_t i = 0; i < count; ++i) {
            if (Job* job = handles[i].GetJob(0)) {
                out = ShareJob(job);
                return true;
            }
        }
    }
    // With 8-byte pointers, three jobs take 8 + 24 = 32 bytes. The 16-byte alignment keeps the tag
    // bits clear.
    void* block = EngineHeap::Alloc(sizeof(JobGroup) + total * sizeof(Job*), 16);
    if (block == nullptr) {
        return false;
    }
    JobGroup* group = static_cast<JobGroup*>(block);
    group->mRefCount = 1;
    group->mCount = static_cast<int32_t>(total);
    Job** jobs = group->GetJobs();
    int32_t next = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const int32_t n = handles[i].GetJobCount();
        for (int32_t k = 0; k < n; ++k) {
            Job* job = handles[i].GetJob(k);
            // A job named by two handles is stored twice with two references, which matches the
            // loop in Release.
            job->AddRef();
            jobs[next++] = job;
        }
    }
    out.mWord = reinterpret_cast<uint64_t>(group) | kGroupTag;
    return true;
}

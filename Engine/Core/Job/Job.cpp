// Job reference counting, the priority order and GenericJob.
#include "Core/Job/Job.h"

#include "Core/LoadContextScope.h"
#include "Core/Memory/MemoryCategory.h"

bool CompareJob(const JobPriority& a, const JobPriority& b) {
    if (a.mPriority != b.mPriority) {
        return a.mPriority > b.mPriority;
    }
    if (a.mTime < b.mTime) {
        return true;
    }
    if (a.mTime > b.mTime) {
        return false;
    }
    // Equal or unordered times (a NaN on either side) fall through to the order key.
    return a.mOrderKey < b.mOrderKey;
}

bool CompareJob(const Job* a, const Job* b) {
    return CompareJob(a->GetPriority(), b->GetPriority());
}

Job::Job() : mLoadContext(LoadContextScope::GetCurrent()) {}

Job::~Job() = default;

void Job::AddRefs(int32_t n) {
    if (IsStatic() || n <= 0) {
        return;
    }
    mRefCount.fetch_add(n, std::memory_order_relaxed);
}

void Job::ReleaseRefs(int32_t n) {
    if (IsStatic() || n <= 0) {
        return;
    }
    // acq_rel: the thread that deletes the job sees every write made before other releases.
    if (mRefCount.fetch_sub(n, std::memory_order_acq_rel) == n) {
        delete this;
    }
}

Job* GenericJob::Execute(JobWorker* worker) {
    mpFunction(mpUserData, worker);
    SetResultCode(eJobResult_Ran);
    return nullptr;
}

namespace {
// The pool once made, for the threads that hand their caches back without making it.
std::atomic<ObjectPool*> gGenericJobPool{nullptr};
} // namespace

ObjectPool& GenericJob::MakePool() {
    // Pages of 256 jobs; none until the first submission.
    auto* pool = new ObjectPool(false, "GenericJob", static_cast<int32_t>(sizeof(GenericJob)), 0, 256,
                                eMemoryCategory_Pools);
    gGenericJobPool.store(pool, std::memory_order_release);
    return *pool;
}

void GenericJob::ReturnThreadCache() {
    if (ObjectPool* pool = gGenericJobPool.load(std::memory_order_acquire)) {
        pool->ReturnThreadCache();
    }
}

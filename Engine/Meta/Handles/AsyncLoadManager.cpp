#include "Meta/Handles/AsyncLoadManager.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Job/JobScheduler.h"
#include "Core/LoadContextScope.h"
#include "Core/Memory/MemoryCategory.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Core/Thread/Thread.h"
#include "CriticalSection.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "PlatformThreading.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLoadRefusal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

AsyncLoadManager* gpManager = nullptr;
// Records being finished on the main thread (nested when a second pass finishes others).
int32_t gFinishingDepth = 0;
AsyncLoadManager::Hooks gHooks;

// Read jobs run in the class shared by stream and loading work.
constexpr int32_t kReadJobClass = 1;
// Due within this many seconds: finished at once, whatever the budget.
constexpr double kUrgentWindow = 1.0;
// Records finished per call: about this fraction of the waiting ones per second of slack.
constexpr double kBudgetRate = 0.05;
// A dependency sorts just ahead of the record that needs it.
constexpr float kDependencyLead = 0.001f;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

bool IsClassNamed(const MetaClassDescription* type, const char* name) {
    return type != nullptr && type->mHash == Symbol(name).GetCRC();
}

bool IsRefused(const HandleObjectInfo* info) {
    return info == nullptr ||
           info->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::eLoadFailed |
                          HandleObjectInfo::eMemoryOnly) ||
           info == HandleObjectCache::GetNullInfo();
}

// A refused request for a loaded record still says the record is wanted.
void RefreshLoaded(HandleObjectInfo* info, const AsyncLoadRequestAbsolute& request) {
    if (info == nullptr || !info->HasFlags(HandleObjectInfo::eLoaded) ||
        info == HandleObjectCache::GetNullInfo()) {
        return;
    }
    info->miLastUsedFrame.store(HandleObjectInfo::GetGameFrameNumber(), std::memory_order_relaxed);
    info->KeepForPreloadBatches(request.mKeepBatches, 0);
    info->SetPreloadTimes(request.mfDeadline, request.mfEndTime < 0.0f ? 0.0f : request.mfEndTime,
                          request.mClockId);
}

// True when waiter is finished only after target, directly or through other records: target's
// dependents, their dependents, and so on. Making target wait for waiter as well would leave
// both pending for ever (two resources that refer to each other). Under mLock.
bool IsWaitingFor(const AsyncLoadInfo* waiter, const AsyncLoadInfo* target) {
    std::vector<const AsyncLoadInfo*> open{target};
    std::vector<const AsyncLoadInfo*> seen;
    while (!open.empty()) {
        const AsyncLoadInfo* next = open.back();
        open.pop_back();
        if (!next->mpDependents) {
            continue;
        }
        for (const AsyncLoadInfo* dependent : *next->mpDependents) {
            if (dependent == waiter) {
                return true;
            }
            if (std::find(seen.begin(), seen.end(), dependent) == seen.end()) {
                seen.push_back(dependent);
                open.push_back(dependent);
            }
        }
    }
    return false;
}

AsyncLoadRequestAbsolute FromNow(const AsyncLoadRequest& request, float now) {
    AsyncLoadRequestAbsolute absolute;
    absolute.mPriority = request.mPriority;
    absolute.mfDeadline = now + request.mfStartTime;
    absolute.mfEndTime = request.mfEndTime == -1.0f ? 0.0f : now + request.mfEndTime;
    absolute.mKeepBatches = request.mKeepBatches;
    absolute.mClockId = 0;
    absolute.mContext = request.mContext;
    return absolute;
}

} // namespace

AsyncLoadInfo::AsyncLoadInfo() = default;
AsyncLoadInfo::~AsyncLoadInfo() = default;

ObjectPool& AsyncLoadInfo::MakePool() {
    // Pages of 64 records (about 170 KiB); none until the first load.
    return *new ObjectPool(false, "AsyncLoadInfo", static_cast<int32_t>(sizeof(AsyncLoadInfo)), 0, 64,
                           eMemoryCategory_Pools);
}

void AsyncLoadManager::SetHooks(const Hooks& hooks) {
    gHooks = hooks;
}

void AsyncLoadManager::ResetHooks() {
    gHooks = Hooks();
}

const AsyncLoadManager::Hooks& AsyncLoadManager::GetHooks() {
    return gHooks;
}

AsyncLoadManager::AsyncLoadManager() : mpLock(std::make_unique<CriticalSection>(0)) {}

AsyncLoadManager::~AsyncLoadManager() = default;

bool AsyncLoadManager::Initialize() {
    if (gpManager != nullptr) {
        return false;
    }
    gpManager = new AsyncLoadManager();
    return true;
}

AsyncLoadManager* AsyncLoadManager::Get() {
    return gpManager;
}

float AsyncLoadManager::Now() {
    return HandleObjectCachePolicy::GetTotalGameTime();
}

void AsyncLoadManager::Shutdown() {
    AsyncLoadManager* manager = gpManager;
    if (manager == nullptr) {
        return;
    }
    for (Batch* batch : manager->mBatches) {
        manager->ReleaseBatch(batch);
    }
    manager->mBatches.clear();
    // Jobs still reading may meet dependencies and start more loads; wait until every record
    // has reported, discarding what completes. Nothing is attached.
    for (;;) {
        AsyncLoadInfo* record = nullptr;
        {
            CriticalSectionScope lock(manager->mpLock.get());
            // Read before the inbox is drained: a record is pushed before it leaves the pending
            // count, so a count of 0 means every record is in the inbox or the queue.
            const bool idle = manager->mPendingCount.load() == 0;
            manager->DrainInbox();
            record = manager->TakeCompleted();
            if (record == nullptr && idle) {
                break;
            }
        }
        if (record != nullptr) {
            manager->FinishRecord(record, false);
        } else {
            SleepMilliseconds(50);
        }
    }
    gpManager = nullptr;
    delete manager;
}

bool AsyncLoadManager::IsFinishingRecord() {
    return gFinishingDepth > 0;
}

int64_t AsyncLoadManager::GetPendingCount() {
    return gpManager != nullptr ? gpManager->mPendingCount.load() : 0;
}

int32_t AsyncLoadManager::GetCompletedCount() {
    return gpManager != nullptr ? gpManager->mCompletedCount.load() : 0;
}

bool AsyncLoadManager::GetLoadContext(const HandleObjectInfo* info, Symbol& context) {
    if (gpManager == nullptr || info == nullptr) {
        return false;
    }
    CriticalSectionScope lock(gpManager->mpLock.get());
    AsyncLoadInfo* record = info->mpAsyncLoadInfo.load();
    if (record == nullptr) {
        return false;
    }
    context = record->mContext;
    return true;
}

// --- Starting loads ---

bool AsyncLoadManager::LoadAsync(const HandleBase& handle, const AsyncLoadRequest& request) {
    return LoadAsync(Ptr<HandleObjectInfo>(handle.GetHandleObjectInfo()), request);
}

bool AsyncLoadManager::LoadAsync(Ptr<HandleObjectInfo> info, const AsyncLoadRequest& request) {
    const AsyncLoadRequestAbsolute absolute = FromNow(request, Now());
    if (StartLoad(nullptr, info.Get(), absolute)) {
        return true;
    }
    RefreshLoaded(info.Get(), absolute);
    return false;
}

bool AsyncLoadManager::LoadAsync(const ResourceAddress& address, MetaClassDescription* type,
                                 const AsyncLoadRequest& request) {
    HandleBase handle = HandleObjectCache::FindOrCreateInfo(address, type);
    return LoadAsync(handle, request);
}

bool AsyncLoadManager::LoadDependency(MetaStream* stream, Ptr<HandleObjectInfo> info) {
    AsyncLoadRequestAbsolute request;
    request.mPriority = -1;
    request.mfDeadline = kInfinity;
    request.mfEndTime = kInfinity;
    AsyncLoadInfo* parent = stream != nullptr ? stream->mpAsyncLoadInfo : nullptr;
    return StartLoad(parent, info.Get(), request);
}

bool AsyncLoadManager::StartLoad(AsyncLoadInfo* parent, HandleObjectInfo* info,
                                 const AsyncLoadRequestAbsolute& request) {
    AsyncLoadManager* manager = gpManager;
    if (manager == nullptr || IsRefused(info)) {
        return false;
    }
    info->ResolveLocation();
    Ptr<ResourceConcreteLocation> location = info->GetLocation();
    if (location && !location->IsMounted()) {
        location->Mount();
    }

    AsyncLoadInfo* record = nullptr;
    bool isNew = false;
    // The urgency a new record's job is submitted with.
    JobPriority priority;
    {
        CriticalSectionScope lock(manager->mpLock.get());
        float deadline = request.mfDeadline;
        if (parent != nullptr) {
            deadline = std::min(deadline, parent->mfTime - kDependencyLead);
        }
        const Symbol context =
            parent != nullptr && parent->mpInfo != nullptr ? parent->mContext : request.mContext;
        record = info->mpAsyncLoadInfo.load();
        isNew = record == nullptr;
        if (isNew) {
            record = new AsyncLoadInfo();
            if (record == nullptr) {
                // No memory for a record: nothing starts, as for a refused request.
                return false;
            }
            record->mpInfo = info;
            record->mPriority = request.mPriority;
            record->mfTime = deadline;
            record->mContext = context;
            info->mpAsyncLoadInfo.store(record);
            info->ModifyRefCount(1);
        } else {
            record->mContext = context;
        }
        // The record's preload bookkeeping belongs to the main thread; dependencies met on job
        // threads carry no keep count and no times.
        if (IsMainThread()) {
            info->KeepForPreloadBatches(request.mKeepBatches, 0);
            info->SetPreloadTimes(request.mfDeadline, request.mfEndTime, request.mClockId);
        }
        if (!isNew && (deadline < record->mfTime || request.mPriority > record->mPriority)) {
            record->mfTime = std::min(record->mfTime, deadline);
            record->mPriority = std::max(record->mPriority, request.mPriority);
            JobScheduler::RaiseJobPriority(record->mJob, record->mPriority, record->mfTime);
        }

        if (parent != nullptr && parent != record && !IsWaitingFor(record, parent)) {
            if (!record->mpDependents) {
                record->mpDependents = std::make_unique<std::vector<AsyncLoadInfo*>>();
            }
            std::vector<AsyncLoadInfo*>& dependents = *record->mpDependents;
            if (std::find(dependents.begin(), dependents.end(), parent) == dependents.end()) {
                dependents.push_back(parent);
                parent->mPendingCount.fetch_add(1);
            }
        }

        if (isNew) {
            ++manager->mPendingCount;
            record->mStream.mpAsyncLoadInfo = record;
            priority.mPriority = record->mPriority;
            priority.mTime = record->mfTime;
        }
    }
    if (!isNew) {
        return true;
    }

    // Opening and submitting happen outside the lock, so that finishing jobs are not held up
    // behind them. Until the job is submitted only this thread touches the record's streams;
    // its own read count keeps it alive until the job has reported.
    uint64_t size = 0;
    if (location) {
        record->mpStream =
            location->OpenResource(info->GetObjectName(), ResourceConcreteLocation::kOpenRead, 0);
        if (record->mpStream) {
            size = record->mpStream->GetSize();
        }
    }
    priority.mOrderKey = size;
    JobHandleBase job;
    JobScheduler::SubmitGenericJob(job, &AsyncLoadManager::ReadJob, record, kReadJobClass, priority, 0);
    {
        // A request that raised the record since it was made found no job to raise.
        CriticalSectionScope lock(manager->mpLock.get());
        record->mJob = static_cast<JobHandleBase&&>(job);
        if (record->mPriority > priority.mPriority || record->mfTime < priority.mTime) {
            JobScheduler::RaiseJobPriority(record->mJob, record->mPriority, record->mfTime);
        }
    }
    // The record is finished when its job completes, whether it ran or was cancelled (a
    // scheduler shutting down), so a load never stays pending for ever. A job that is already
    // complete reports here at once. The record's handle is read here without the lock: only
    // this thread writes it until the record is finished, which its own read count holds off
    // until the callback, and the callback is the last thing that reads anything here.
    JobScheduler::OnJobsComplete(record->mJob, record->mReadWaiter, record->mReadWaiterRecord,
                                 &AsyncLoadManager::OnReadJobComplete, record);
    return true;
}

namespace {

// The read of a record whose stream was opened: sets mResult as ReadJob describes.
void ReadOpenedRecord(AsyncLoadInfo* record, JobWorker* worker) {
    MetaStream& stream = record->mStream;
    // The stream's reads wait for their own jobs (a container inflating its chunks) as this
    // worker, giving its place up meanwhile: a job holding its place while it blocks could
    // leave no place for the jobs it waits for. The context belongs to this run only: the
    // second pass reads the same stream on the main thread.
    struct WaitContextScope {
        MetaStream& mStream;
        ~WaitContextScope() { mStream.mpRequestWaitContext = nullptr; }
    } waitContext{stream};
    stream.mpRequestWaitContext = worker;
    const bool attached = stream.Attach(record->mpStream, MetaStream::eMetaStream_Read, nullptr);
    record->mpStream = nullptr;
    if (!attached) {
        RecordLoadRefusal("%s", Meta::kHeaderRefusal);
        return;
    }
    MetaClassDescription* type = record->mpInfo->GetTypeDescription();
    const uint64_t before = stream.GetPos();
    record->mpObject = type != nullptr ? MetaClassDescription::New(type) : nullptr;
    if (record->mpObject == nullptr) {
        record->mResult = 3;
        return;
    }
    const int32_t result =
        Meta::PerformOperation(record->mpObject, type, nullptr, MetaOperation_Serialize, &stream);
    record->mBytesRead = stream.GetPos() - before;
    if (stream.HasReadError()) {
        RecordLoadRefusal("%s", Meta::kReadErrorRefusal);
    }
    if (result == MetaOpResult_Succeed) {
        // Bytes that cannot be right make a failed read whatever the serializers said.
        record->mResult = stream.HasReadError() ? 0 : 1;
    } else {
        record->mResult = result == MetaOpResult_Failed ? 3 : 0;
    }
}

} // namespace

void AsyncLoadManager::ReadJob(void* userData, JobWorker* worker) {
    auto* record = static_cast<AsyncLoadInfo*>(userData);
    record->mResult = 0;
    if (!record->mpStream) {
        return; // not there: missing, not refused
    }
    if (gpManager != nullptr) {
        // The stream's reads go with the record's urgency when the job runs: a request or a
        // wait may have raised it since the job was submitted.
        CriticalSectionScope lock(gpManager->mpLock.get());
        record->mStream.mRequestPriority = record->mPriority;
        record->mStream.mfRequestTime = record->mfTime;
    }
    LoadRefusalScope refusal;
    ReadOpenedRecord(record, worker);
    // A reader that said why it failed refused the data: that is no memory pressure, and the
    // record is not read again at every request.
    if (record->mResult == 3 && refusal.HasReason()) {
        record->mResult = 0;
    }
    if (record->mResult == 0) {
        HandleObjectInfo* info = record->mpInfo;
        ReportRefusedResource(info->GetLocation().Get(), info->GetObjectName(), refusal);
    }
}

Job* AsyncLoadManager::OnReadJobComplete(void* userData, int32_t) {
    if (gpManager != nullptr) {
        gpManager->OnLoadFinished(static_cast<AsyncLoadInfo*>(userData));
    }
    return nullptr;
}

void AsyncLoadManager::OnLoadFinished(AsyncLoadInfo* record) {
    if (record->mPendingCount.fetch_sub(1) != 1) {
        return;
    }
    QueueCompleted(record);
}

void AsyncLoadManager::Validate() {
    AsyncLoadManager* manager = gpManager;
    if (!kEngineValidate || manager == nullptr) {
        return;
    }
    CriticalSectionScope lock(manager->mpLock.get());
    ENGINE_VALIDATE_CHECK(manager->mPendingCount.load() >= 0, "the pending count is never negative");
    std::vector<const AsyncLoadInfo*> queued(manager->mCompleted.begin(), manager->mCompleted.end());
    if (manager->mpFront != nullptr) {
        queued.push_back(manager->mpFront);
    } else {
        ENGINE_VALIDATE_CHECK(manager->mCompleted.empty(), "the queue's front is filled before its heap");
    }
    for (const AsyncLoadInfo* record : queued) {
        ENGINE_VALIDATE_CHECK(record->mPendingCount.load() == 0,
                              "a record is queued once its count reached 0");
        ENGINE_VALIDATE_CHECK(record->mpInfo == nullptr || record->mpInfo->mpAsyncLoadInfo.load() == record,
                              "a resource points to the record of its load while the load is under way");
    }
    for (size_t child = 1; child < manager->mCompleted.size(); ++child) {
        ENGINE_VALIDATE_CHECK(
            !(manager->mCompleted[child]->mfTime < manager->mCompleted[(child - 1) / 2]->mfTime),
            "the completed heap is in deadline order");
    }
    std::sort(queued.begin(), queued.end());
    ENGINE_VALIDATE_CHECK(std::adjacent_find(queued.begin(), queued.end()) == queued.end(),
                          "a record is queued for finishing exactly once");
}

// --- The completed queue ---
//
// Completed records arrive in the inbox; the first to be moved from there into an empty queue
// waits in mpFront, the rest form a binary min-heap by deadline in mCompleted. Taking the front
// refills it from the heap's top. Moving the inbox in push order under mLock gives the queue
// the state it would have had if every completion had queued its record under mLock itself.

void AsyncLoadManager::QueueCompleted(AsyncLoadInfo* record) {
    mCompletedCount.fetch_add(1);
    AsyncLoadInfo* head = mpInbox.load(std::memory_order_relaxed);
    do {
        record->mpNextCompleted = head;
    } while (
        !mpInbox.compare_exchange_weak(head, record, std::memory_order_release, std::memory_order_relaxed));
    mPendingCount.fetch_sub(1);
}

void AsyncLoadManager::DrainInbox() {
    AsyncLoadInfo* newest = mpInbox.exchange(nullptr, std::memory_order_acquire);
    AsyncLoadInfo* oldest = nullptr;
    while (newest != nullptr) {
        AsyncLoadInfo* const next = newest->mpNextCompleted;
        newest->mpNextCompleted = oldest;
        oldest = newest;
        newest = next;
    }
    while (oldest != nullptr) {
        AsyncLoadInfo* const next = oldest->mpNextCompleted;
        oldest->mpNextCompleted = nullptr;
        InsertCompleted(oldest);
        oldest = next;
    }
}

void AsyncLoadManager::InsertCompleted(AsyncLoadInfo* record) {
    if (mpFront == nullptr) {
        mpFront = record;
        return;
    }
    mCompleted.push_back(record);
    size_t child = mCompleted.size() - 1;
    while (child > 0) {
        const size_t parent = (child - 1) / 2;
        if (!(mCompleted[child]->mfTime < mCompleted[parent]->mfTime)) {
            break;
        }
        std::swap(mCompleted[child], mCompleted[parent]);
        child = parent;
    }
}

AsyncLoadInfo* AsyncLoadManager::TakeCompleted() {
    AsyncLoadInfo* taken = mpFront;
    if (taken == nullptr) {
        return nullptr;
    }
    mCompletedCount.fetch_sub(1);
    if (mCompleted.empty()) {
        mpFront = nullptr;
        return taken;
    }
    mpFront = mCompleted.front();
    mCompleted.front() = mCompleted.back();
    mCompleted.pop_back();
    size_t parent = 0;
    const size_t count = mCompleted.size();
    for (;;) {
        const size_t left = parent * 2 + 1;
        if (left >= count) {
            break;
        }
        size_t child = left;
        if (left + 1 < count && mCompleted[left + 1]->mfTime < mCompleted[left]->mfTime) {
            child = left + 1;
        }
        if (!(mCompleted[parent]->mfTime > mCompleted[child]->mfTime)) {
            break;
        }
        std::swap(mCompleted[parent], mCompleted[child]);
        parent = child;
    }
    return taken;
}

// --- Finishing on the main thread ---

void AsyncLoadManager::ProcessCompletedLoads() {
    AsyncLoadManager* manager = gpManager;
    if (manager == nullptr) {
        return;
    }
    // Most frames have nothing waiting: no lock for them.
    if (manager->mCompletedCount.load() == 0) {
        return;
    }
    // The record whose object was just finished: its dependents are released and it is
    // detached under the same hold of the lock that takes the next record, then it is freed.
    // Nothing runs between its finishing and that hold, so callers see the steps in the same
    // order as with a hold of their own.
    AsyncLoadInfo* finished = nullptr;
    for (int64_t n = 0;; ++n) {
        AsyncLoadInfo* record = nullptr;
        {
            CriticalSectionScope lock(manager->mpLock.get());
            if (finished != nullptr) {
                manager->ReleaseDependents(finished);
            }
            manager->DrainInbox();
            bool stop = manager->mpFront == nullptr;
            if (!stop && n >= 1) {
                const double ahead =
                    static_cast<double>(manager->mpFront->mfTime) - static_cast<double>(Now());
                stop = ahead >= kUrgentWindow &&
                       static_cast<double>(n) >= kBudgetRate / ahead * manager->mCompletedCount.load();
            }
            if (!stop) {
                record = manager->TakeCompleted();
                // The record next in line was read on another processor: start fetching the
                // lines its finishing touches while this one is finished.
                if (const AsyncLoadInfo* next = manager->mpFront) {
                    if (next->mpInfo != nullptr) {
                        next->mpInfo->PrefetchForAttach();
                    }
                    next->mStream.PrefetchForClose();
                    if (const Job* job = next->mJob.GetJob(0)) {
                        job->PrefetchCount();
                    }
                }
            }
        }
        if (finished != nullptr) {
            FreeRecord(finished);
        }
        if (record == nullptr) {
            return;
        }
        manager->FinishObject(record, true);
        finished = record;
    }
}

void AsyncLoadManager::FinishRecord(AsyncLoadInfo* record, bool attach) {
    FinishObject(record, attach);
    {
        CriticalSectionScope lock(mpLock.get());
        ReleaseDependents(record);
    }
    FreeRecord(record);
}

void AsyncLoadManager::FinishObject(AsyncLoadInfo* record, bool attach) {
    HandleObjectInfo* info = record->mpInfo;
    if (info == nullptr) {
        return;
    }
    MetaClassDescription* type = info->GetTypeDescription();
    if (!attach || info->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::eLoading)) {
        // Shut-down, or loaded by other means while the job ran: the record keeps what it
        // has.
        Meta::DestroyResourceObject(record->mpObject, type);
    } else if (record->mResult == 1) {
        info->SetFlags(HandleObjectInfo::eLoading);
        int32_t result = MetaOpResult_Error;
        LoadRefusalScope refusal;
        {
            ++gFinishingDepth;
            LoadContextScope scope(record->mContext);
            result = Meta::PerformOperation(record->mpObject, type, nullptr,
                                            MetaOperation_SerializeSecondPass, &record->mStream);
            --gFinishingDepth;
        }
        if (result == MetaOpResult_Succeed) {
            info->SetObject(record->mpObject, record->mBytesRead);
        } else {
            Meta::DestroyResourceObject(record->mpObject, type);
            info->ClearFlags(HandleObjectInfo::eLoadPending);
            info->SetFlags(HandleObjectInfo::eLoadFailed);
            ReportRefusedResource(info->GetLocation().Get(), info->GetObjectName(), refusal);
        }
    } else if (record->mResult == 3) {
        // Treated as memory pressure: the record stays loadable and is tried again later.
        Meta::DestroyResourceObject(record->mpObject, type);
        HandleObjectCache::HandleLowMemory(0);
    } else {
        Meta::DestroyResourceObject(record->mpObject, type);
        info->ClearFlags(HandleObjectInfo::eLoadPending);
        info->SetFlags(HandleObjectInfo::eLoadFailed);
    }
    info->ClearFlags(HandleObjectInfo::eLoading);
    record->mpObject = nullptr;
}

void AsyncLoadManager::ReleaseDependents(AsyncLoadInfo* record) {
    if (record->mpDependents) {
        for (AsyncLoadInfo* dependent : *record->mpDependents) {
            if (dependent->mPendingCount.fetch_sub(1) == 1) {
                QueueCompleted(dependent);
            }
        }
    }
    if (record->mpInfo != nullptr) {
        record->mpInfo->mpAsyncLoadInfo.store(nullptr);
    }
}

void AsyncLoadManager::FreeRecord(AsyncLoadInfo* record) {
    HandleObjectInfo* info = record->mpInfo;
    record->mStream.Close();
    delete record;
    if (info != nullptr) {
        info->ModifyRefCount(-1);
    }
}

// --- Batches ---

AsyncLoadManager::Batch::Batch(Symbol context, int32_t clockId, float timeBase)
    : mClockId(clockId), mfTimeBase(timeBase), mContext(context) {
    // Without memory for a root the batch has none: its members still load, but nothing
    // waits for them.
    mpRoot = new AsyncLoadInfo();
    if (mpRoot == nullptr) {
        return;
    }
    mpRoot->mfTime = kInfinity;
    mpRoot->mContext = context;
    if (gpManager != nullptr) {
        CriticalSectionScope lock(gpManager->mpLock.get());
        ++gpManager->mPendingCount;
    }
}

AsyncLoadManager::Batch::~Batch() {
    if (gpManager != nullptr && mpRoot != nullptr) {
        gpManager->OnLoadFinished(mpRoot);
    } else {
        delete mpRoot;
    }
    mpRoot = nullptr;
    if (mpCallback != nullptr && gHooks.mpReleaseScriptReference != nullptr) {
        gHooks.mpReleaseScriptReference(mpCallback);
    }
}

AsyncLoadManager::Batch* AsyncLoadManager::CreateBatch(Symbol context, int32_t clockId, float timeBase,
                                                       void* callback) {
    if (gpManager == nullptr) {
        return nullptr;
    }
    auto* batch = new Batch(context, clockId, timeBase);
    batch->mpCallback = callback;
    gpManager->mBatches.push_back(batch);
    return batch;
}

void AsyncLoadManager::ReleaseBatch(Batch* batch) {
    delete batch;
}

void AsyncLoadManager::AddToBatch(Batch* batch, const ResourceAddress& address, MetaClassDescription* type,
                                  const AsyncLoadRequest& request) {
    if (batch == nullptr || batch->mbSubmitted || type == nullptr) {
        return;
    }
    if ((type->GetFlags() & MetaFlag_NotAsyncLoaded) == 0) {
        HandleBase handle = HandleObjectCache::FindOrCreateInfo(address, type);
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        if (gHooks.mpIsTextureClass != nullptr && gHooks.mpIsTextureClass(type) && info != nullptr) {
            batch->mTextures.push_back(handle);
        }
        AsyncLoadRequestAbsolute absolute;
        absolute.mPriority = request.mPriority;
        absolute.mfDeadline = batch->mfTimeBase + request.mfStartTime;
        absolute.mfEndTime = request.mfEndTime == -1.0f ? -1.0f : batch->mfTimeBase + request.mfEndTime;
        absolute.mKeepBatches = request.mKeepBatches;
        absolute.mClockId = batch->mClockId;
        absolute.mContext = request.mContext;
        if (!StartLoad(batch->mpRoot, info, absolute)) {
            RefreshLoaded(info, absolute);
        }
        return;
    }
    const bool sound = IsClassNamed(type, "SoundData");
    const bool event = IsClassNamed(type, "SoundEventData");
    if ((!sound && !event) || request.mbSkipSound || gHooks.mpPreloadSound == nullptr) {
        return;
    }
    const ResourceAddress* root = ResourceAddress::GetRootLocation(address);
    Ptr<ResourceConcreteLocation> location =
        root != nullptr ? ResourceConcreteLocation::FindByAddress(*root) : Ptr<ResourceConcreteLocation>();
    if (!location) {
        return;
    }
    HandleObjectCache* cache = HandleObjectCache::Get();
    const float clock = cache != nullptr ? cache->mfPublishedClock.load() : 0.0f;
    SoundPreload preload;
    preload.mbEvent = event;
    preload.mKeepUntilBatch = HandleObjectCache::GetPreloadBatch() + request.mKeepBatches;
    preload.mName = address.GetResourceName();
    preload.mLocation = location->GetAddress();
    preload.mfStartTime = clock + request.mfStartTime;
    preload.mfEndTime = request.mfEndTime == -1.0f ? -1.0f : clock + request.mfEndTime;
    preload.mbWait = request.mbWait;
    gHooks.mpPreloadSound(preload);
}

void AsyncLoadManager::SubmitBatch(Batch* batch) {
    if (batch != nullptr) {
        batch->mbSubmitted = true;
    }
}

void AsyncLoadManager::BackOff(int32_t iteration, bool shortSleep) {
    if (iteration < 1000) {
        PlatformYieldProcessor();
    } else if (iteration < 1010) {
        PlatformSwitchToThread();
    } else if (iteration < 1020) {
        SleepMilliseconds(0);
    } else if (shortSleep) {
        SleepMilliseconds(1);
    } else {
        const int32_t exponent = std::min((iteration - 1020) / 4, 10);
        SleepMilliseconds(std::min(1 << exponent, 16));
    }
}

void AsyncLoadManager::WaitForBatch(Batch* batch) {
    if (gpManager == nullptr || batch == nullptr || batch->mpRoot == nullptr) {
        return;
    }
    for (int32_t i = 0; batch->mpRoot->mPendingCount.load() > 1; ++i) {
        ProcessCompletedLoads();
        if (gHooks.mpPumpMessages != nullptr) {
            gHooks.mpPumpMessages();
        }
        BackOff(i, false);
    }
    for (HandleBase& texture : batch->mTextures) {
        HandleObjectInfo* info = texture.GetHandleObjectInfo();
        info->miLastUsedFrame.store(HandleObjectInfo::GetGameFrameNumber(), std::memory_order_relaxed);
        info->EnsureIsLoaded();
        if (gHooks.mpTouchTextureForFrame != nullptr) {
            gHooks.mpTouchTextureForFrame(info);
        }
    }
    if (gHooks.mpWaitForAudioThread != nullptr) {
        gHooks.mpWaitForAudioThread();
    }
    ProcessCompletedLoads();
}

void AsyncLoadManager::WaitForLoad(Ptr<HandleObjectInfo>& info) {
    AsyncLoadManager* manager = gpManager;
    if (manager == nullptr || !info) {
        info = nullptr;
        return;
    }
    {
        CriticalSectionScope lock(manager->mpLock.get());
        if (AsyncLoadInfo* record = info->mpAsyncLoadInfo.load()) {
            const float now = Now();
            if (record->mfTime > now) {
                record->mfTime = now;
            }
            record->mPriority = std::max(record->mPriority, 1);
            JobScheduler::RaiseJobPriority(record->mJob, record->mPriority, record->mfTime);
        }
    }
    ProcessCompletedLoads();
    for (int32_t i = 0; info->HasAsyncLoad(); ++i) {
        if (gHooks.mpPumpMessages != nullptr) {
            gHooks.mpPumpMessages();
        }
        BackOff(i, true);
        ProcessCompletedLoads();
    }
    info = nullptr;
}

void AsyncLoadManager::Update() {
    AsyncLoadManager* manager = gpManager;
    if (manager == nullptr) {
        return;
    }
    ProcessCompletedLoads();
    for (size_t index = 0; index < manager->mBatches.size();) {
        Batch* batch = manager->mBatches[index];
        if (!batch->mbSubmitted || (batch->mpRoot != nullptr && batch->mpRoot->mPendingCount.load() > 1)) {
            ++index;
            continue;
        }
        bool streaming = false;
        while (batch->mNextTexture < batch->mTextures.size()) {
            HandleObjectInfo* info = batch->mTextures[batch->mNextTexture].GetHandleObjectInfo();
            if (info->HasFlags(HandleObjectInfo::eLoaded)) {
                info->miLastUsedFrame.store(HandleObjectInfo::GetGameFrameNumber(),
                                            std::memory_order_relaxed);
                if (gHooks.mpIsTextureStreaming != nullptr && gHooks.mpIsTextureStreaming(info)) {
                    streaming = true;
                    break;
                }
            }
            ++batch->mNextTexture;
        }
        if (streaming) {
            ++index;
            continue;
        }
        if (batch->mpCallback != nullptr && gHooks.mpCallScriptFunction != nullptr) {
            gHooks.mpCallScriptFunction(batch->mpCallback);
        }
        manager->mBatches.erase(manager->mBatches.begin() + static_cast<std::ptrdiff_t>(index));
        manager->ReleaseBatch(batch);
    }
}

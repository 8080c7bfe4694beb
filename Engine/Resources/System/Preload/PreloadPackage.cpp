/*
 * Builds package file names and symbols, adds loads to batches, and runs package submissions as
 * scheduler jobs. QueueSubmission links a record into a list and submits a job for it; Waiter::Run
 * takes the record off the list and calls its Submit, and Waiter::Done deletes it. A record that
 * EmptyPreloadQueue has unlinked is not submitted but still reaches Done through its job. The list
 * and the records' links and queued flags are guarded by one mutex, while the atomic live count,
 * which DrainSubmissions waits on, follows the records' lifetimes.
 */
#include "Resources/System/Preload/PreloadPackage.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"
#include "Resources/System/Preload/PreloadRuntimeDataScene.h"

#include <atomic>
#include <mutex>

namespace PreloadPackage {

namespace {

bool gLowEndPacks = false;
Hooks gHooks;

// The queue of submissions whose jobs have not started, most recent last; and the count of
// submissions whose jobs have not ended.
struct SubmissionQueue {
    std::mutex mLock;
    QueuedSubmission* mpFirst = nullptr;
    QueuedSubmission* mpLast = nullptr;
    int32_t mQueued = 0;
    std::atomic<int32_t> mLive{0};
};

SubmissionQueue& Queue() {
    static SubmissionQueue sQueue;
    return sQueue;
}

// The low-end suffix goes before the dot: "hall" is followed by kLowEndSuffix, then ".", then the
// file suffix. SymbolWithSuffix must join the same parts in the same order, or symbol and string
// would name different files.
String WithSuffix(const String& name, bool lowEnd, const char* suffix) {
    String joined = AppendLowEndSuffix(name, lowEnd);
    joined += ".";
    joined += suffix;
    return joined;
}

Symbol SymbolWithSuffix(const Symbol& name, bool lowEnd, const char* suffix) {
    Symbol joined = name;
    if (lowEnd) {
        joined.Concat(kLowEndSuffix);
    }
    joined.Concat(".");
    joined.Concat(suffix);
    return joined;
}

} // namespace

// The job's two ends: the job runs the submission when it is still queued, and the completion
// deletes the record whether the job ran or was cancelled.
struct QueuedSubmission::Waiter {
    // Takes the submission out of the queue; false when it was not in it (emptied). Under the
    // queue's lock.
    static bool Take(SubmissionQueue& queue, QueuedSubmission* submission) {
        if (!submission->mbQueued) {
            return false;
        }
        // With A, B and C queued, taking B links A to C and C back to A; taking A, which has no
        // previous record, moves mpFirst to B instead. Clearing mbQueued makes a second Take do
        // nothing, as when Done follows Run.
        submission->mbQueued = false;
        (submission->mpPreviousQueued != nullptr ? submission->mpPreviousQueued->mpNextQueued
                                                 : queue.mpFirst) = submission->mpNextQueued;
        (submission->mpNextQueued != nullptr ? submission->mpNextQueued->mpPreviousQueued : queue.mpLast) =
            submission->mpPreviousQueued;
        submission->mpNextQueued = submission->mpPreviousQueued = nullptr;
        --queue.mQueued;
        return true;
    }
    static void Run(void* userData, JobWorker*) {
        auto* submission = static_cast<QueuedSubmission*>(userData);
        SubmissionQueue& queue = Queue();
        bool taken = false;
        {
            std::lock_guard<std::mutex> lock(queue.mLock);
            taken = Take(queue, submission);
        }
        if (taken) {
            // Called with the mutex released, so other threads can queue meanwhile, and so can
            // Submit itself: one thread cannot lock a std::mutex twice.
            submission->Submit();
        }
    }
    static Job* Done(void* userData, int32_t) {
        auto* submission = static_cast<QueuedSubmission*>(userData);
        {
            // A job cancelled before it ran leaves its record in the queue.
            SubmissionQueue& queue = Queue();
            std::lock_guard<std::mutex> lock(queue.mLock);
            Take(queue, submission);
        }
        // By now the record is unlinked, so no list pointer to it is left; its destructor lowers
        // the live count.
        delete submission;
        return nullptr;
    }
};

void SetLowEndPacks(bool lowEnd) {
    gLowEndPacks = lowEnd;
}

bool GetLowEndPacks() {
    return gLowEndPacks;
}

String AppendLowEndSuffix(const String& name, bool lowEnd) {
    String joined = name;
    if (lowEnd) {
        joined += kLowEndSuffix;
    }
    return joined;
}

String GetSceneFileName(const String& sceneName, bool forceLowEnd) {
    return WithSuffix(sceneName, gLowEndPacks || forceLowEnd, kSceneFileSuffix);
}

Symbol GetSceneFileSymbol(const Symbol& sceneName, bool forceLowEnd) {
    return SymbolWithSuffix(sceneName, gLowEndPacks || forceLowEnd, kSceneFileSuffix);
}

String GetDialogFileName(const String& dialogName, bool forceLowEnd) {
    return WithSuffix(dialogName, gLowEndPacks || forceLowEnd, kDialogFileSuffix);
}

Symbol GetDialogFileSymbol(const Symbol& dialogName, bool forceLowEnd) {
    return SymbolWithSuffix(dialogName, gLowEndPacks || forceLowEnd, kDialogFileSuffix);
}

BatchSettings GetDefaultBatchSettings() {
    BatchSettings settings;
    if (HandleObjectCache* cache = HandleObjectCache::Get()) {
        settings.mClockId = cache->mClock.mId;
        settings.mfTimeBase = cache->mfPublishedClock.load();
    }
    return settings;
}

void SetHooks(const Hooks& hooks) {
    gHooks = hooks;
}

const Hooks& GetHooks() {
    return gHooks;
}

int32_t GetQualityLevel() {
    return gHooks.mpGetQualityLevel != nullptr ? gHooks.mpGetQualityLevel() : -1;
}

void AddToBatch(AsyncLoadManager::Batch* batch, const Symbol& name, MetaClassDescription* type,
                const AsyncLoadRequest& request) {
    const ResourceAddress address(eResourceScheme_Locator, name, nullptr);
    if (gHooks.mpAddToBatch != nullptr) {
        gHooks.mpAddToBatch(batch, address, type, request);
    } else {
        AsyncLoadManager::AddToBatch(batch, address, type, request);
    }
}

// --- The queue ---

QueuedSubmission::QueuedSubmission(HandleObjectInfo* package) : mhPackage(package) {
    if (package != nullptr) {
        package->ModifyLockCount(1);
    }
    // Counted from construction, not from queueing, so DrainSubmissions also waits for a record
    // that has not been queued yet.
    Queue().mLive.fetch_add(1);
}

QueuedSubmission::~QueuedSubmission() {
    if (HandleObjectInfo* package = mhPackage.GetHandleObjectInfo()) {
        package->ModifyLockCount(-1);
    }
    // Lowered after the package's lock count has been given back, so a live count of 0 means those
    // locks are gone too.
    Queue().mLive.fetch_sub(1);
}

void QueueSubmission(QueuedSubmission* submission) {
    if (submission == nullptr) {
        return;
    }
    if (!JobScheduler::Exists()) {
        // With no scheduler the submission runs on the calling thread, and the record is deleted
        // here because no completion will do it. Either way the caller must not touch it after
        // this call.
        submission->Submit();
        delete submission;
        return;
    }
    // The record is linked before its job exists: a worker may start the job at once, and Run
    // would skip a record whose mbQueued is still false.
    SubmissionQueue& queue = Queue();
    {
        std::lock_guard<std::mutex> lock(queue.mLock);
        submission->mbQueued = true;
        submission->mpPreviousQueued = queue.mpLast;
        submission->mpNextQueued = nullptr;
        (queue.mpLast != nullptr ? queue.mpLast->mpNextQueued : queue.mpFirst) = submission;
        queue.mpLast = submission;
        ++queue.mQueued;
    }
    JobPriority priority;
    priority.mPriority = 0;
    priority.mTime = HandleObjectCachePolicy::GetTotalGameTime();
    JobHandleBase job;
    JobScheduler::SubmitGenericJob(job, &QueuedSubmission::Waiter::Run, submission, 1, priority, 0);
    // The record goes once the job has ended, whatever became of it; a job that has ended
    // already reports here at once.
    JobScheduler::OnJobsComplete(job, &QueuedSubmission::Waiter::Done, submission);
}

void EmptyPreloadQueue() {
    SubmissionQueue& queue = Queue();
    std::lock_guard<std::mutex> lock(queue.mLock);
    // Only unlinks: each record's job still holds its pointer, so Done does the deleting.
    for (QueuedSubmission* item = queue.mpFirst; item != nullptr;) {
        QueuedSubmission* next = item->mpNextQueued;
        item->mbQueued = false;
        item->mpNextQueued = item->mpPreviousQueued = nullptr;
        item = next;
    }
    queue.mpFirst = queue.mpLast = nullptr;
    queue.mQueued = 0;
}

int32_t GetQueuedSubmissionCount() {
    SubmissionQueue& queue = Queue();
    std::lock_guard<std::mutex> lock(queue.mLock);
    return queue.mQueued;
}

int32_t GetLiveSubmissionCount() {
    return Queue().mLive.load();
}

void DrainSubmissions() {
    // Emptying first keeps waiting jobs from submitting more loads. The loop then polls until the
    // live count reaches 0, and gives up once the scheduler is gone, as no job could then lower
    // it.
    EmptyPreloadQueue();
    // A dropped submission's job only takes itself off the queue; a running one finishes
    // adding its loads.
    while (Queue().mLive.load() > 0 && JobScheduler::Exists()) {
        SleepMilliseconds(1);
    }
}

void RegisterTypes() {
    RegisterPreloadTypes();
    GetMetaClassDescription<RuntimeDataScene>();
    GetMetaClassDescription<RuntimeDataDialog>();
}

} // namespace PreloadPackage

// The cache's memory policy: the periodic pass, the low-memory pass, the reclaims and the
// flushes. Every pass unloads through HandleObjectInfo::UnloadObject, so locked,
// non-purgable, failed, loading and just-drawn records are never touched.
#include "Meta/Handles/HandleObjectCachePolicy.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/Thread.h"
#include "Core/Time/LowMemory.h"
#include "CriticalSection.h"
#include "Meta/Handles/IdRecordRegistry.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "PlatformClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

using Queue = HandleObjectCache::UnloadQueue;

// Constants of the policy.
constexpr uint64_t kDropThreshold = 3584; // queue fill above which entries are dropped
constexpr int32_t kDropCount = 128;       // entries dropped at once
// Shared by every visit of one walk. The next pass resumes from the saved cursor, so a large cache
// is covered over several passes instead of in one long frame.
constexpr int64_t kVisitBudget = 128;     // records visited per pass
constexpr int64_t kSortStride = 64;
// Half of the 64-entry window, so neighbouring windows overlap: entries 0 to 63 are ordered first,
// then 32 to 95. An entry moved to the front half of one window can be carried further by a later
// round.
constexpr int64_t kSortWindowAdvance = 32;
constexpr double kUnloadSecondsPerPass = 0.005;
constexpr int32_t kQueueAgeFrames = 30;
constexpr uint32_t kSortAgeFrames = 120;
constexpr float kSoonWantedSeconds = 0.5f;
constexpr float kClockHorizonSeconds = 4.0f;
// The low and goal factors are shares of the budget, multiplied by the pressure plus one. Without
// pressure the heap counts as low below 5% free and is cleared towards 20%.
constexpr float kLowFactor = 0.05f;
constexpr float kHeapGoalFactor = 0.2f;
constexpr float kVideoGoalFactor = 0.3f;
constexpr float kWarningFactor = 0.1f;
constexpr double kFlushSpacingSeconds = 5.0;
constexpr double kFlushUntilSeconds = 0.05;
constexpr int32_t kPassesPerFreeRead = 10;
constexpr int32_t kReclaimAttempts = 3;
constexpr float kFlushUntilFraction = 0.5f;
constexpr float kPeriodicFraction = 0.1f;
constexpr int32_t kPausedJobClass = 1;
// The class flag of resources kept in video memory (textures and the like).
constexpr uint32_t kVideoResourceClassFlag = 0x200000;

uint64_t DefaultHeapBudget() {
    return EngineHeap::GetBudget();
}
// The heap reports a signed count. A negative one becomes 0 here, since a plain cast would turn it
// into a huge unsigned figure and make the budget look exhausted.
uint64_t DefaultHeapAllocated() {
    const int64_t used = EngineHeap::GetBytesInUse();
    return used > 0 ? static_cast<uint64_t>(used) : 0;
}
uint64_t ReturnZero64() {
    return 0;
}
float ReturnZeroF() {
    return 0.0f;
}
float ReturnOneF() {
    return 1.0f;
}
int32_t DefaultFrameCount() {
    return HandleObjectInfo::GetGameFrameNumber();
}
void DoNothing() {}
void DoNothingWithBytes(uint64_t) {}

// Every hook gets a callable, so the wrappers below call through without a null test. The default
// video size of 0 selects the shared-memory paths, and the default frame delta of 0 leaves the
// cache clock standing still.
HandleObjectCachePolicy::Hooks MakeDefaultHooks() {
    HandleObjectCachePolicy::Hooks hooks;
    hooks.mpGetHeapBudget = &DefaultHeapBudget;
    hooks.mpGetHeapAllocated = &DefaultHeapAllocated;
    hooks.mpGetVideoSize = &ReturnZero64;
    hooks.mpGetVideoAllocated = &ReturnZero64;
    hooks.mpGetFrameDelta = &ReturnZeroF;
    hooks.mpGetTimeScale = &ReturnOneF;
    hooks.mpGetTotalGameTime = &ReturnZeroF;
    hooks.mpGetFrameCount = &DefaultFrameCount;
    hooks.mpCollectGarbage = &DoNothing;
    hooks.mpReleaseGraphicsMemory = &DoNothingWithBytes;
    hooks.mpTrimContainerPages = &DoNothingWithBytes;
    hooks.mpFlushRenderThread = &DoNothing;
    hooks.mpUnbindScriptObject = [](HandleObjectInfo*) {};
    return hooks;
}

// Installed at start-up or by a test, before the passes run; read by the main thread.
HandleObjectCachePolicy::Hooks gPolicyHooks = MakeDefaultHooks();

// size × factor in single precision, converted to unsigned 64-bit (saturating).
uint64_t Scale(uint64_t size, float factor) {
    const float product = static_cast<float>(size) * factor;
    // Written as a negated comparison so that a NaN product also ends as 0, along with zero and
    // negative factors. A negative pressure therefore gives a threshold of 0, below which free
    // memory can't fall.
    if (!(product > 0.0f)) {
        return 0;
    }
    // The literal rounds to 2^64 in single precision. Converting a float that large to a 64-bit
    // integer is undefined, so the result is capped before the cast.
    if (product >= 18446744073709551615.0f) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(product);
}

double Seconds() {
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    return frequency != 0
               ? static_cast<double>(PlatformQueryPerformanceCounter()) / static_cast<double>(frequency)
               : 0.0;
}

bool IsClass(const HandleObjectInfo* info, uint64_t hash) {
    // A record may have no type yet, and such a record matches no class.
    const MetaClassDescription* type = info->GetTypeDescription();
    return type != nullptr && type->mHash == hash;
}
const uint64_t kDlgHash = Symbol("Dlg").GetCRC();
const uint64_t kSceneHash = Symbol("Scene").GetCRC();

// Runs what job threads wait for on the main thread (their loads among them), one action of
// each queue at a time.
void RunMainThreadActions(void*) {
    MTQueuedActionQueues::ProcessFirst(1);
    MTQueuedActionQueues::ProcessSecond(1);
}

// Pauses the job class whose jobs may allocate or reference records while a pass unloads.
class JobPauseScope {
public:
    // Remembers whether a scheduler existed at construction, so the destructor resumes only what
    // was really paused. Off the main thread no callback is passed, because the queued actions are
    // run from the main thread here.
    JobPauseScope() : mbPaused(JobScheduler::Exists()) {
        if (mbPaused) {
            // A paused-class job may be waiting for a load on the main thread: keep running
            // main-thread actions until every place of the class is held.
            JobScheduler::PauseClass(kPausedJobClass, IsMainThread() ? &RunMainThreadActions : nullptr,
                                     nullptr);
        }
    }
    ~JobPauseScope() {
        if (mbPaused) {
            JobScheduler::ResumeClass(kPausedJobClass);
        }
    }
    JobPauseScope(const JobPauseScope&) = delete;
    JobPauseScope& operator=(const JobPauseScope&) = delete;

private:
    const bool mbPaused;
};

// --- Ring access ---

HandleObjectInfo*& RingAt(Queue& queue, uint64_t index) {
    // Turns a position in queue order, 0 being the front, into a slot of the circular array. With
    // the head two slots before the end, index 3 wraps to slot 1. The sort works on these
    // positions and so needs no wrap handling of its own.
    const uint64_t head = static_cast<uint64_t>(queue.mpHead - queue.mRing);
    return queue.mRing[(head + index) % Queue::kRingSize];
}

HandleObjectInfo** NextSlot(Queue& queue, HandleObjectInfo** slot) {
    return slot + 1 == queue.mRing + Queue::kRingSize ? queue.mRing : slot + 1;
}

HandleObjectInfo** PreviousSlot(Queue& queue, HandleObjectInfo** slot) {
    return slot == queue.mRing ? queue.mRing + Queue::kRingSize - 1 : slot - 1;
}

// Lets a queue entry go: the flag, then the queue's reference.
void ReleaseEntry(HandleObjectInfo* info) {
    // The order matters: once the reference is given up, this code no longer has a hold on the
    // record and must not touch it. Clearing the flag lets a later collecting walk queue the
    // record again.
    info->ClearFlags(HandleObjectInfo::eQueuedForUnload);
    info->ModifyRefCount(-1);
}

// --- The collecting visitor ---

struct CollectContext {
    Queue* mpQueue;
    // Both frame numbers are read once per walk, so all records of a pass are judged against the
    // same moment.
    int32_t miGameFrame;
    int32_t miRenderFrame;
};

bool OnlyTheCacheRefers(const HandleObjectInfo* info) {
    return info->GetRefCount() == 1;
}

// Each visit has one of three outcomes: the record is queued with a reference and a flag, it is
// erased as an empty leftover, or it is left alone. Either way it costs one unit of the visit
// budget.
int32_t CollectVisitor(HandleObjectInfo* info, void* userData) {
    auto* context = static_cast<CollectContext*>(userData);
    Queue& queue = *context->mpQueue;
    const uint32_t flags = info->GetFlags();
    // A record already queued must not enter twice, or it would take a second slot and a second
    // reference while a single flag stands for both. Marked records are skipped too, unless the
    // queue is forced by a flush or the record is a Dlg.
    uint32_t exclude = HandleObjectInfo::eQueuedForUnload;
    if (!queue.mbForced && !IsClass(info, kDlgHash)) {
        exclude |= HandleObjectInfo::eMarked;
    }
    const bool candidate =
        (flags & exclude) == 0 && (flags & HandleObjectInfo::kNeverUnloadMask) == 0 &&
        info->GetLockCount() <= 0 && info->GetObjectPointer() != nullptr &&
        info->miLastRenderedFrame.load(std::memory_order_relaxed) != context->miRenderFrame;
    // The comparison is strict: at frame 1000 a record last used at 969 is 31 frames old and
    // qualifies, while one used at 970 does not. An expired preload qualifies whatever its age.
    const bool old =
        context->miGameFrame - info->miLastUsedFrame.load(std::memory_order_relaxed) > kQueueAgeFrames ||
        info->IsPreloadExpired();
    const bool video = HandleObjectCachePolicy::IsVideoResourceClass(info->GetTypeDescription());
    // Mode 0 takes only non-video classes, mode 1 only video classes, and another value such as 2
    // takes both. This keeps the two queues from competing for the same record.
    const bool fits = video ? queue.miMode != 0 : queue.miMode != 1;
    bool erase = false;
    if (candidate && old && fits) {
        // The reference is taken before the record is published in the ring, so it stays alive
        // until ReleaseEntry even if the cache or a handle lets it go meanwhile.
        info->ModifyRefCount(1);
        info->SetFlags(HandleObjectInfo::eQueuedForUnload);
        *queue.mpTail = info;
        queue.mpTail = NextSlot(queue, queue.mpTail);
        ++queue.miCount;
    } else if ((flags & (HandleObjectInfo::eLoaded | HandleObjectInfo::eNonPurgable)) == 0 &&
               OnlyTheCacheRefers(info)) {
        // Nothing is loaded and nobody but the cache holds the record, so the entry itself can go.
        // A queued record never gets here, because the queue's own reference raises its count
        // above one.
        erase = true;
    }
    --queue.miVisitBudget;
    // Stops as well when the ring is full: one more entry would overwrite the slot at the head and
    // lose that record's reference. The erase decision for the current record is still passed on
    // with the stop.
    if (queue.miVisitBudget <= 0 || queue.miCount == static_cast<uint64_t>(Queue::kRingSize)) {
        return erase ? HandleObjectCache::eVisit_EraseAndStop : HandleObjectCache::eVisit_Stop;
    }
    return erase ? HandleObjectCache::eVisit_Erase : HandleObjectCache::eVisit_Continue;
}

// --- The sort ---

// Distance to the moment the record's preload clock wants it; -infinity without a clock.
// Called with the id-record registry's lock held.
float ClockDistance(const HandleObjectInfo* info) {
    // A time of 0 means no clock was set. Minus infinity is not finite, so such a record fails
    // HasNearClock and MustSwap can tell it from a real distance.
    if (info->mfPreloadClockTime == 0.0f) {
        return -std::numeric_limits<float>::infinity();
    }
    const IdRecord* clock = info->GetPreloadClock();
    if (clock == nullptr) {
        return -std::numeric_limits<float>::infinity();
    }
    return info->mfPreloadClockTime - clock->mValue;
}

bool HasNearClock(float distance) {
    // With a wanted time of 12 and a clock at 9 the distance is 3, which is inside the horizon of
    // 4. A moment that has already passed gives a negative distance and counts as near too.
    return std::isfinite(distance) && distance < kClockHorizonSeconds;
}

// Whether Y (later in the queue) must come before X. Records whose preload has expired go
// to the front, because the pass unloads from the front and stops at the first record that
// is still wanted; among the others, records wanted soon (by their preload clock or preload
// time) and long-unused records move back.
bool MustSwap(const HandleObjectInfo* x, const HandleObjectInfo* y, int32_t gameFrame, float totalTime) {
    const bool xExpired = x->IsPreloadExpired();
    const bool yExpired = y->IsPreloadExpired();
    if (xExpired != yExpired) {
        // Exactly one of the two has expired. If it is y, it is swapped to the front; if it is x,
        // it already stands ahead and stays.
        return yExpired;
    }
    const float dx = ClockDistance(x);
    const float dy = ClockDistance(y);
    if (HasNearClock(dx)) {
        // True sends x behind y. With distances of 1 for x and 3 for y, x is wanted first and
        // therefore moves back, away from the end that is unloaded. A y without a clock goes ahead
        // of x.
        return dy == -std::numeric_limits<float>::infinity() || dx < dy;
    }
    if (HasNearClock(dy)) {
        return false;
    }
    // A preload time of 0 counts as not set, so it never makes a record soon-wanted, however small
    // the total time is.
    const bool xSoon = x->mfPreloadTime != 0.0f && x->mfPreloadTime > totalTime + kSoonWantedSeconds;
    const bool ySoon = y->mfPreloadTime != 0.0f && y->mfPreloadTime > totalTime + kSoonWantedSeconds;
    const uint32_t ax = static_cast<uint32_t>(gameFrame - x->miLastUsedFrame.load(std::memory_order_relaxed));
    const uint32_t ay = static_cast<uint32_t>(gameFrame - y->miLastUsedFrame.load(std::memory_order_relaxed));
    if (!xSoon && ax >= kSortAgeFrames) {
        return ySoon || ax > ay;
    }
    if (!ySoon && ay >= kSortAgeFrames) {
        return false;
    }
    if (xSoon && ySoon) {
        return x->mfPreloadTime > y->mfPreloadTime;
    }
    if (xSoon) {
        return true;
    }
    if (ySoon) {
        return false;
    }
    return ax < ay;
}

// Orders the entries at begin, begin + stride, ... below end.
void SortRange(Queue& queue, uint64_t begin, uint64_t end, uint64_t stride) {
    const int32_t gameFrame = HandleObjectInfo::GetGameFrameNumber();
    const float totalTime = HandleObjectCachePolicy::GetTotalGameTime();
    CriticalSectionScope scope(&IdRecordRegistry::GetLock());
    // Compares each entry with all earlier ones of the same stride and swaps where needed. With
    // begin 5, stride 64 and end 200 it handles positions 5, 69, 133 and 197. Swaps only exchange
    // pointers, so flags, references and the count stay as they are. The registry lock is held
    // throughout because ClockDistance reads the clocks.
    for (uint64_t j = begin; j < end; j += stride) {
        for (uint64_t i = begin; i < j; i += stride) {
            HandleObjectInfo*& x = RingAt(queue, i);
            HandleObjectInfo*& y = RingAt(queue, j);
            if (MustSwap(x, y, gameFrame, totalTime)) {
                std::swap(x, y);
            }
        }
    }
}

// --- The periodic pass ---

void PeriodicPass(Queue& queue) {
    // 1. Overfull: drop the most recently queued entries.
    if (queue.miCount >= kDropThreshold) {
        // Entries are taken from the tail, since the front holds those sorted to be unloaded
        // first. A queue of 3584 shrinks to 3456, and as that is below the threshold, the next
        // pass can collect again. The dropped records stay loaded and may be queued later.
        for (int32_t k = 0; k < kDropCount && queue.miCount > 0; ++k) {
            queue.mpTail = PreviousSlot(queue, queue.mpTail);
            HandleObjectInfo* info = *queue.mpTail;
            *queue.mpTail = nullptr;
            --queue.miCount;
            ReleaseEntry(info);
        }
    } else {
        // 2. Collect old, unlocked records, resuming where the last pass stopped.
        queue.miVisitBudget = kVisitBudget;
        CollectContext context{&queue, HandleObjectInfo::GetGameFrameNumber(),
                               HandleObjectInfo::GetRenderFrameNumber()};
        // The cursor is rebuilt from the queue, so each queue walks the cache at its own pace.
        // When the walk reports completion, the position is reset and the next pass starts from
        // the beginning.
        HandleObjectCache::Cursor cursor{queue.mCursorBucket, queue.mCursorName};
        if (HandleObjectCache::ForEachResumable(cursor, &CollectVisitor, &context)) {
            cursor = HandleObjectCache::Cursor{};
        }
        queue.mCursorBucket = cursor.mBucket;
        queue.mCursorName = cursor.mName;
    }

    // 3. One residue class of the gap-64 sort.
    const int64_t count = static_cast<int64_t>(queue.miCount);
    // Brings the phase into 0 to 63, because step 5 may have left it at the ring size minus one.
    // The second modulo also maps a negative value into the range, for example -1 to 63.
    queue.miSortPhase = ((queue.miSortPhase % kSortStride) + kSortStride) % kSortStride;
    if (queue.miSortPhase < count) {
        // One pass orders only every 64th entry, so 64 passes touch all residue classes once. This
        // coarse round carries entries over long distances cheaply, and the window below settles
        // close neighbours.
        SortRange(queue, static_cast<uint64_t>(queue.miSortPhase), static_cast<uint64_t>(count), kSortStride);
    }
    queue.miSortPhase = (queue.miSortPhase + 1) % kSortStride;

    // 4. One window of the gap-1 sort.
    const int64_t windowStart = std::min(queue.miSortWindow, count);
    const int64_t windowEnd = std::min(queue.miSortWindow + kSortStride, count);
    if (windowStart < windowEnd) {
        SortRange(queue, static_cast<uint64_t>(windowStart), static_cast<uint64_t>(windowEnd), 1);
        queue.miSortWindow += kSortWindowAdvance;
    } else {
        // The window has run past the last entry, or the queue is empty, so the next pass starts
        // again at the front.
        queue.miSortWindow = 0;
    }

    // 5. Unload expired entries from the front within the time budget.
    const double start = Seconds();
    // The clock is read before each unload and not during it, so one slow unload can exceed the 5
    // ms. Stopping at the first unexpired entry relies on MustSwap bringing expired records to the
    // front; one still further back waits for later sorting.
    while (queue.miCount > 0 && Seconds() - start < kUnloadSecondsPerPass) {
        HandleObjectInfo* info = *queue.mpHead;
        if (!info->IsPreloadExpired()) {
            break;
        }
        *queue.mpHead = nullptr;
        queue.mpHead = NextSlot(queue, queue.mpHead);
        --queue.miCount;
        // Unload comes before ReleaseEntry, so the queue's reference keeps the record alive while
        // its object is destroyed. The slot is cleared and the head moved first, so the ring no
        // longer shows the record during the unload.
        info->UnloadObject();
        ReleaseEntry(info);
        // Removing the front entry moves every remaining one down by one position, so both sort
        // positions follow. An entry that the next phase expected at 5 now stands at 4.
        queue.miSortPhase = queue.miSortPhase == 0 ? Queue::kRingSize - 1 : queue.miSortPhase - 1;
        if (queue.miSortWindow != 0) {
            --queue.miSortWindow;
        }
    }
}

// --- Reclaim lists ---

struct ReclaimEntry {
    HandleObjectInfo* mpInfo; // holds a reference while listed
    int32_t miLastUsedFrame;
    uint64_t mSize;
    uint64_t mVideoSize;
};

struct ReclaimContext {
    std::vector<ReclaimEntry> mRecent; // used within the last frame, or marked
    std::vector<ReclaimEntry> mOther;
    int32_t miGameFrame;
    int32_t miRenderFrame;
    bool mbVideoOnly;
    bool mbSharedVideo; // no dedicated video memory: video data counts against the heap
};

bool QualifiesForReclaim(const HandleObjectInfo* info, int32_t renderFrame) {
    return (info->GetFlags() & HandleObjectInfo::kNeverUnloadMask) == 0 && info->GetLockCount() <= 0 &&
           info->GetObjectPointer() != nullptr &&
           info->miLastRenderedFrame.load(std::memory_order_relaxed) != renderFrame;
}

int32_t ReclaimVisitor(HandleObjectInfo* info, void* userData) {
    auto* context = static_cast<ReclaimContext*>(userData);
    // This walk only lists records. Unloading waits until the walk is over, because the order
    // depends on comparing all candidates.
    if (!QualifiesForReclaim(info, context->miRenderFrame)) {
        return HandleObjectCache::eVisit_Continue;
    }
    const bool video = HandleObjectCachePolicy::IsVideoResourceClass(info->GetTypeDescription());
    if (context->mbVideoOnly && !video) {
        return HandleObjectCache::eVisit_Continue;
    }
    ReclaimEntry entry{info, info->miLastUsedFrame.load(std::memory_order_relaxed),
                       static_cast<uint64_t>(info->miSizeKB) * 1024u, 0};
    // The size is asked for only where it counts, as that runs a meta-operation on the object.
    // With shared memory it is added to the heap size, so a 3 KB record with 1 MB of video data
    // ranks as 1051648 bytes.
    if (video && (context->mbVideoOnly || context->mbSharedVideo)) {
        entry.mVideoSize =
            HandleObjectCachePolicy::GetVideoDataSize(info->GetObjectPointer(), info->GetTypeDescription());
        if (!context->mbVideoOnly) {
            entry.mSize += entry.mVideoSize;
        }
    }
    // At frame 500, records used at 499 or 500 are recent and one used at 498 is not. Recent
    // records are given up only in an urgent reclaim.
    const bool recent =
        context->miGameFrame - entry.miLastUsedFrame <= 1 || info->HasFlags(HandleObjectInfo::eMarked);
    // The reference keeps the record alive once the bucket lock is gone.
    info->ModifyRefCount(1);
    (recent ? context->mRecent : context->mOther).push_back(entry);
    return HandleObjectCache::eVisit_Continue;
}

// Least recently used first; equal frames by the tie key, smaller first.
void SortLeastRecentFirst(std::vector<ReclaimEntry>& list, bool byVideoSize) {
    std::stable_sort(list.begin(), list.end(), [byVideoSize](const ReclaimEntry& a, const ReclaimEntry& b) {
        // Sizes matter only between records of the same frame, so an old small record still goes
        // before a newer large one.
        if (a.miLastUsedFrame != b.miLastUsedFrame) {
            return a.miLastUsedFrame < b.miLastUsedFrame;
        }
        return byVideoSize ? a.mVideoSize < b.mVideoSize : a.mSize < b.mSize;
    });
}

void ReleaseList(std::vector<ReclaimEntry>& list) {
    for (ReclaimEntry& entry : list) {
        entry.mpInfo->ModifyRefCount(-1);
    }
    list.clear();
}

int32_t EraseUnreferencedVisitor(HandleObjectInfo* info, void* userData) {
    if (info->GetObjectPointer() == nullptr && OnlyTheCacheRefers(info)) {
        if (userData != nullptr) {
            ++*static_cast<int32_t*>(userData);
        }
        return HandleObjectCache::eVisit_Erase;
    }
    return HandleObjectCache::eVisit_Continue;
}

struct OldContext {
    int32_t miMinFrames;
    bool mbOnlyExpired;
    int32_t miGameFrame;
    int32_t miRenderFrame;
    int32_t miBatch;
};

int32_t ReclaimOldVisitor(HandleObjectInfo* info, void* userData) {
    auto* context = static_cast<OldContext*>(userData);
    // Dlg records are exempt from the protection that the mark gives, as in the collecting
    // visitor.
    const bool markedNonDialog = info->HasFlags(HandleObjectInfo::eMarked) && !IsClass(info, kDlgHash);
    if (!markedNonDialog && QualifiesForReclaim(info, context->miRenderFrame) &&
        context->miGameFrame - info->miLastUsedFrame.load(std::memory_order_relaxed) >=
            context->miMinFrames &&
        (!context->mbOnlyExpired || info->miKeepUntilBatch < context->miBatch)) {
        info->UnloadObject();
    }
    // The state is read again after the unload, so a record emptied just above can be erased in
    // the same visit. A record that someone else still refers to stays, even without an object.
    if (!info->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::eNonPurgable) &&
        OnlyTheCacheRefers(info)) {
        return HandleObjectCache::eVisit_Erase;
    }
    return HandleObjectCache::eVisit_Continue;
}

struct FlushContext {
    int32_t miUnloaded = 0;
};

int32_t FlushVisitor(HandleObjectInfo* info, void* userData) {
    auto* context = static_cast<FlushContext*>(userData);
    // Counts only unloads that succeeded. FlushAll repeats its walk while this count is above 0,
    // so counting refused unloads could keep it looping.
    if (info->IsUnloadable() && info->UnloadObject()) {
        ++context->miUnloaded;
    }
    return EraseUnreferencedVisitor(info, nullptr);
}

} // namespace

// --- Hooks and figures ---

void HandleObjectCachePolicy::SetHooks(const Hooks& hooks) {
    // A null member falls back to the default and not to the hook installed before, so hooks from
    // an earlier call never linger and the table has no null entries.
    const Hooks defaults = MakeDefaultHooks();
    gPolicyHooks.mpGetHeapBudget = hooks.mpGetHeapBudget ? hooks.mpGetHeapBudget : defaults.mpGetHeapBudget;
    gPolicyHooks.mpGetHeapAllocated =
        hooks.mpGetHeapAllocated ? hooks.mpGetHeapAllocated : defaults.mpGetHeapAllocated;
    gPolicyHooks.mpGetVideoSize = hooks.mpGetVideoSize ? hooks.mpGetVideoSize : defaults.mpGetVideoSize;
    gPolicyHooks.mpGetVideoAllocated =
        hooks.mpGetVideoAllocated ? hooks.mpGetVideoAllocated : defaults.mpGetVideoAllocated;
    gPolicyHooks.mpGetFrameDelta = hooks.mpGetFrameDelta ? hooks.mpGetFrameDelta : defaults.mpGetFrameDelta;
    gPolicyHooks.mpGetTimeScale = hooks.mpGetTimeScale ? hooks.mpGetTimeScale : defaults.mpGetTimeScale;
    gPolicyHooks.mpGetTotalGameTime =
        hooks.mpGetTotalGameTime ? hooks.mpGetTotalGameTime : defaults.mpGetTotalGameTime;
    gPolicyHooks.mpGetFrameCount = hooks.mpGetFrameCount ? hooks.mpGetFrameCount : defaults.mpGetFrameCount;
    gPolicyHooks.mpCollectGarbage =
        hooks.mpCollectGarbage ? hooks.mpCollectGarbage : defaults.mpCollectGarbage;
    gPolicyHooks.mpReleaseGraphicsMemory =
        hooks.mpReleaseGraphicsMemory ? hooks.mpReleaseGraphicsMemory : defaults.mpReleaseGraphicsMemory;
    gPolicyHooks.mpTrimContainerPages =
        hooks.mpTrimContainerPages ? hooks.mpTrimContainerPages : defaults.mpTrimContainerPages;
    gPolicyHooks.mpFlushRenderThread =
        hooks.mpFlushRenderThread ? hooks.mpFlushRenderThread : defaults.mpFlushRenderThread;
    gPolicyHooks.mpUnbindScriptObject =
        hooks.mpUnbindScriptObject ? hooks.mpUnbindScriptObject : defaults.mpUnbindScriptObject;
}

void HandleObjectCachePolicy::ResetHooks() {
    gPolicyHooks = MakeDefaultHooks();
}

const HandleObjectCachePolicy::Hooks& HandleObjectCachePolicy::GetHooks() {
    return gPolicyHooks;
}

uint64_t HandleObjectCachePolicy::GetHeapBudget() {
    return gPolicyHooks.mpGetHeapBudget();
}

uint64_t HandleObjectCachePolicy::GetHeapAllocated() {
    uint64_t used = gPolicyHooks.mpGetHeapAllocated();
    // Without dedicated video memory, video data takes space from the same budget and is added to
    // the heap figure. The sum is capped at the maximum instead of wrapping to a small number.
    if (GetVideoSize() == 0) {
        const uint64_t video = gPolicyHooks.mpGetVideoAllocated();
        used = video > std::numeric_limits<uint64_t>::max() - used ? std::numeric_limits<uint64_t>::max()
                                                                   : used + video;
    }
    return used;
}

uint64_t HandleObjectCachePolicy::GetVideoSize() {
    return gPolicyHooks.mpGetVideoSize();
}

uint64_t HandleObjectCachePolicy::GetVideoAllocated() {
    // Returns 0 for shared memory because GetHeapAllocated already includes those bytes; reporting
    // them here too would count them twice.
    return GetVideoSize() == 0 ? 0 : gPolicyHooks.mpGetVideoAllocated();
}

uint64_t HandleObjectCachePolicy::GetFreeHeap() {
    const uint64_t budget = GetHeapBudget();
    const uint64_t used = GetHeapAllocated();
    // Subtracting from the larger value keeps the unsigned result from wrapping: a budget of 100
    // with 120 in use gives 0 free.
    return std::max(budget, used) - used;
}

uint64_t HandleObjectCachePolicy::GetFreeVideo() {
    const uint64_t size = GetVideoSize();
    const uint64_t used = GetVideoAllocated();
    return std::max(size, used) - used;
}

float HandleObjectCachePolicy::GetFrameDelta() {
    return gPolicyHooks.mpGetFrameDelta();
}
float HandleObjectCachePolicy::GetTimeScale() {
    return gPolicyHooks.mpGetTimeScale();
}
float HandleObjectCachePolicy::GetTotalGameTime() {
    return gPolicyHooks.mpGetTotalGameTime();
}
int32_t HandleObjectCachePolicy::GetFrameCount() {
    return gPolicyHooks.mpGetFrameCount();
}
void HandleObjectCachePolicy::CollectGarbage() {
    gPolicyHooks.mpCollectGarbage();
}
void HandleObjectCachePolicy::ReleaseGraphicsMemory(uint64_t bytes) {
    gPolicyHooks.mpReleaseGraphicsMemory(bytes);
}
void HandleObjectCachePolicy::TrimContainerPages(uint64_t bytes) {
    gPolicyHooks.mpTrimContainerPages(bytes);
}
void HandleObjectCachePolicy::UnbindScriptObject(HandleObjectInfo* record) {
    gPolicyHooks.mpUnbindScriptObject(record);
}
void HandleObjectCachePolicy::FlushRenderThread() {
    gPolicyHooks.mpFlushRenderThread();
}

bool HandleObjectCachePolicy::IsVideoResourceClass(const MetaClassDescription* description) {
    return description != nullptr && (description->GetFlags() & kVideoResourceClassFlag) != 0;
}

uint64_t HandleObjectCachePolicy::GetVideoDataSize(void* object, MetaClassDescription* description) {
    // A missing object, a missing type and a failed operation all give 0, so callers treat the
    // size as unknown-but-small and still list the record.
    if (object == nullptr || description == nullptr) {
        return 0;
    }
    uint32_t size = 0;
    if (Meta::PerformOperation(object, description, nullptr, MetaOperation_GetResourceMemorySize, &size) !=
        MetaOpResult_Succeed) {
        return 0;
    }
    return size;
}

// --- The passes ---

void HandleObjectCache::Update() {
    {
        // The sort reads preload clocks under this same lock, so the clock can't move in the
        // middle of a comparison. The published copy is exchanged atomically for readers that
        // don't take the lock.
        CriticalSectionScope scope(&IdRecordRegistry::GetLock());
        mClock.mValue += HandleObjectCachePolicy::GetFrameDelta() * HandleObjectCachePolicy::GetTimeScale();
        mfPublishedClock.exchange(mClock.mValue);
    }
    const uint64_t videoSize = HandleObjectCachePolicy::GetVideoSize();
    if (mpVideoUnloadQueue == nullptr && videoSize > 0) {
        mpVideoUnloadQueue = new (std::nothrow) UnloadQueue(0.15f, 1);
        if (mpVideoUnloadQueue != nullptr) {
            // The main queue gives up video classes only once the second queue exists. If the
            // allocation fails, its mode is left alone and the next update tries again.
            mUnloadQueue.miMode = 0;
        }
    } else if (videoSize > 0) {
        mpVideoUnloadQueue->mfFraction = kPeriodicFraction;
        mUnloadQueue.mfFraction = kPeriodicFraction;
    } else if (mpVideoUnloadQueue == nullptr) {
        // With no video memory and no second queue, one queue serves both kinds of record.
        mUnloadQueue.miMode = 2;
        mUnloadQueue.mfFraction = kPeriodicFraction;
    }
    PeriodicPass(mUnloadQueue);
    if (mpVideoUnloadQueue != nullptr) {
        PeriodicPass(*mpVideoUnloadQueue);
    }
}

void HandleObjectCache::HandleLowMemory(int32_t extraPressure) {
    HandleObjectCache* cache = Get();
    if (cache == nullptr || !IsMainThread()) {
        return;
    }
    // Main thread only; a pass that loads (through a visitor's meta-operations) must not
    // start another.
    static bool sbRunning = false;
    static bool sbStarted = false;
    static double sLastHeapFlush = 0.0;
    static double sLastVideoFlush = 0.0;
    if (sbRunning) {
        return;
    }
    // Stays set until the last line of the function. An early return added in between would have
    // to clear it, or every later call would leave at the guard above.
    sbRunning = true;
    const double now = Seconds();
    if (!sbStarted) {
        // The first call starts both timers, so without warnings or extra pressure nothing is
        // flushed in the first five seconds.
        sbStarted = true;
        sLastHeapFlush = now;
        sLastVideoFlush = now;
    }

    const int32_t warnings = LowMemory::GetFrameWarnings();
    const int64_t pressure = static_cast<int64_t>(LowMemory::GetRecentWarnings()) + extraPressure;
    // Thresholds grow with the pressure: at 0 the heap low mark and goal are 5% and 20% of the
    // budget, at 3 they are 20% and 80%. At higher pressure the goal can exceed the whole budget,
    // which is why the reclaims below are limited to what is in use.
    const float k = static_cast<float>(pressure + 1);
    const bool urgent = warnings >= 2 && pressure > 10;
    const uint64_t budget = HandleObjectCachePolicy::GetHeapBudget();
    const uint64_t videoSize = HandleObjectCachePolicy::GetVideoSize();
    uint64_t heapLow = Scale(budget, k * kLowFactor);
    uint64_t heapGoal = Scale(budget, k * kHeapGoalFactor);
    uint64_t videoLow = Scale(videoSize, k * kLowFactor);
    uint64_t videoGoal = Scale(videoSize, k * kVideoGoalFactor);
    // Without warnings or extra pressure the work runs at most once per five seconds after a
    // reclaim; either signal lifts that spacing at once.
    const bool heapDue = now - sLastHeapFlush > kFlushSpacingSeconds || warnings > 0 || extraPressure != 0;
    const bool videoDue = now - sLastVideoFlush > kFlushSpacingSeconds || warnings > 0 || extraPressure != 0;

    const int32_t frame = HandleObjectCachePolicy::GetFrameCount();
    if (videoDue && warnings > 0 && frame != cache->miLastWarningFrame) {
        // Sets the low mark above the present free amount, so a warning leads to a flush even when
        // the normal threshold is met. With a budget of 1000 and 300 free, the mark becomes 400.
        // The stored frame number limits this to once per frame.
        heapLow = std::max(heapLow, Scale(budget, kWarningFactor) + HandleObjectCachePolicy::GetFreeHeap());
        heapGoal = std::max(heapGoal, heapLow);
        if (videoSize > 0) {
            videoLow = std::max(videoLow,
                                Scale(videoSize, kWarningFactor) + HandleObjectCachePolicy::GetFreeVideo());
            videoGoal = std::max(videoGoal, videoLow);
        }
        cache->miLastWarningFrame = frame;
    }

    if (HandleObjectCachePolicy::GetFreeHeap() < heapLow && heapDue) {
        // The cheaper queue-based flush goes first. The full reclaim follows only if free memory
        // is still below the low mark, and only then does the spacing timer restart.
        cache->FlushHeapUntil(kFlushUntilFraction, heapGoal);
        if (HandleObjectCachePolicy::GetFreeHeap() < heapLow) {
            HandleObjectCachePolicy::CollectGarbage();
            for (int32_t attempt = 0;
                 attempt < kReclaimAttempts && HandleObjectCachePolicy::GetFreeHeap() < heapGoal; ++attempt) {
                const uint64_t before = HandleObjectCachePolicy::GetHeapAllocated();
                // Ends early when the reclaim passes its target or when the allocated figure has
                // not changed, since another walk would then find nothing more to free.
                if (cache->ReclaimHeap(std::min(before, heapGoal), -1, urgent) ||
                    HandleObjectCachePolicy::GetHeapAllocated() == before) {
                    break;
                }
            }
            sLastHeapFlush = Seconds();
        }
    }

    if (videoSize > 0 && HandleObjectCachePolicy::GetFreeVideo() < videoLow && videoDue) {
        bool done = false;
        // Without a video queue there is nothing to flush in steps, so the direct reclaim runs
        // straight away.
        if (cache->mpVideoUnloadQueue != nullptr) {
            cache->FlushVideoUntil(kFlushUntilFraction, videoGoal);
            done = HandleObjectCachePolicy::GetFreeVideo() >= videoLow;
        }
        if (!done) {
            for (int32_t attempt = 0;
                 attempt < kReclaimAttempts && HandleObjectCachePolicy::GetFreeVideo() < videoGoal;
                 ++attempt) {
                const uint64_t before = HandleObjectCachePolicy::GetVideoAllocated();
                if (cache->ReclaimVideo(std::min(before, videoGoal), urgent) ||
                    HandleObjectCachePolicy::GetVideoAllocated() == before) {
                    break;
                }
            }
            sLastVideoFlush = Seconds();
        }
    }
    sbRunning = false;
}

bool HandleObjectCache::FlushHeapUntil(float fraction, uint64_t target) {
    if (!IsMainThread()) {
        return false;
    }
    HandleObjectCachePolicy::CollectGarbage();
    // The pools are trimmed with jobs paused, but the scope closes before the timed passes, so job
    // threads are held up only for the trimming.
    if (HandleObjectCachePolicy::GetFreeHeap() < target) {
        JobPauseScope pause;
        ObjectPool::TrimAll();
        HandleObjectCachePolicy::TrimContainerPages(target);
    }
    const float savedFraction = mUnloadQueue.mfFraction;
    mUnloadQueue.mfFraction = fraction;
    // Forcing makes the collecting visitor accept marked records as well. The flag and the
    // fraction must both be restored afterwards, or the ordinary updates would go on treating
    // marked records as candidates.
    mUnloadQueue.mbForced = true;
    const double start = Seconds();
    uint64_t freeHeap = HandleObjectCachePolicy::GetFreeHeap();
    // Time is checked before every pass but free memory is read only after each tenth, so up to
    // nine extra passes may run once the target is met. A target that can't be reached ends after
    // about 50 ms.
    for (int32_t passes = 1; Seconds() - start < kFlushUntilSeconds && freeHeap < target; ++passes) {
        PeriodicPass(mUnloadQueue);
        if (passes % kPassesPerFreeRead == 0) {
            freeHeap = HandleObjectCachePolicy::GetFreeHeap();
        }
    }
    mUnloadQueue.mfFraction = savedFraction;
    mUnloadQueue.mbForced = false;
    return HandleObjectCachePolicy::GetFreeHeap() > target;
}

bool HandleObjectCache::FlushVideoUntil(float fraction, uint64_t target) {
    if (!IsMainThread() || mpVideoUnloadQueue == nullptr) {
        return false;
    }
    UnloadQueue& queue = *mpVideoUnloadQueue;
    const float savedFraction = queue.mfFraction;
    queue.mfFraction = fraction;
    queue.mbForced = true;
    const double start = Seconds();
    uint64_t freeVideo = HandleObjectCachePolicy::GetFreeVideo();
    for (int32_t passes = 1; Seconds() - start < kFlushUntilSeconds && freeVideo < target; ++passes) {
        PeriodicPass(queue);
        if (passes % kPassesPerFreeRead == 0) {
            freeVideo = HandleObjectCachePolicy::GetFreeVideo();
        }
    }
    queue.mfFraction = savedFraction;
    queue.mbForced = false;
    return HandleObjectCachePolicy::GetFreeVideo() > target;
}

bool HandleObjectCache::ReclaimHeap(uint64_t bytes, int32_t, bool urgent) {
    // Held for the whole reclaim, so jobs of the paused class can't allocate or take references
    // between listing, unloading and erasing.
    JobPauseScope pause;
    const uint64_t before = HandleObjectCachePolicy::GetHeapAllocated();
    ObjectPool::TrimAll();
    HandleObjectCachePolicy::TrimContainerPages(bytes);
    const bool sharedVideo = HandleObjectCachePolicy::GetVideoSize() == 0;
    if (sharedVideo) {
        HandleObjectCachePolicy::ReleaseGraphicsMemory(bytes);
    }
    // Measured from the figure before trimming, so what the pools and pages gave back counts
    // towards the request. With 900 before, 850 after trimming and 200 requested, the target is
    // 700 and records must free 150 more. The minimum limits the request to what is allocated.
    const uint64_t target = before - std::min(HandleObjectCachePolicy::GetHeapAllocated(), bytes);

    ReclaimContext context{
        {},    {},         HandleObjectInfo::GetGameFrameNumber(), HandleObjectInfo::GetRenderFrameNumber(),
        false, sharedVideo};
    ForEach(&ReclaimVisitor, &context);

    // Least recently used first, so what was just used stays as long as possible.
    auto unloadFrom = [target](std::vector<ReclaimEntry>& list) {
        SortLeastRecentFirst(list, false);
        for (ReclaimEntry& entry : list) {
            if (HandleObjectCachePolicy::GetHeapAllocated() <= target) {
                return;
            }
            // Scene records are passed over here even when they qualify; they remain listed and
            // are released with the rest.
            if (!IsClass(entry.mpInfo, kSceneHash)) {
                entry.mpInfo->UnloadObject();
            }
        }
    };
    unloadFrom(context.mOther);
    if (HandleObjectCachePolicy::GetHeapAllocated() > target && urgent) {
        unloadFrom(context.mRecent);
    }
    // The references must go before the erasing walk below, since EraseUnreferencedVisitor accepts
    // only records whose single remaining reference is the cache's.
    ReleaseList(context.mOther);
    ReleaseList(context.mRecent);
    ForEach(&EraseUnreferencedVisitor, nullptr);
    return HandleObjectCachePolicy::GetHeapAllocated() < target;
}

bool HandleObjectCache::ReclaimVideo(uint64_t bytes, bool urgent) {
    HandleObjectCachePolicy::ReleaseGraphicsMemory(bytes);
    // Read after the graphics release, so the requested bytes come on top of what that call freed.
    // Taking the larger value first makes the target 0 when more is requested than is in use.
    const uint64_t used = HandleObjectCachePolicy::GetVideoAllocated();
    const uint64_t target = std::max(used, bytes) - bytes;

    ReclaimContext context{
        {},   {},   HandleObjectInfo::GetGameFrameNumber(), HandleObjectInfo::GetRenderFrameNumber(),
        true, false};
    ForEach(&ReclaimVisitor, &context);
    auto unloadFrom = [target](std::vector<ReclaimEntry>& list) {
        SortLeastRecentFirst(list, true);
        for (ReclaimEntry& entry : list) {
            if (HandleObjectCachePolicy::GetVideoAllocated() <= target) {
                return;
            }
            // Here the whole list is fair game, with no exception by class, because the visitor
            // has already limited it to video resources.
            entry.mpInfo->UnloadObject();
        }
    };
    unloadFrom(context.mOther);
    if (HandleObjectCachePolicy::GetVideoAllocated() > target && urgent) {
        unloadFrom(context.mRecent);
    }
    ReleaseList(context.mOther);
    ReleaseList(context.mRecent);
    return HandleObjectCachePolicy::GetVideoAllocated() < target;
}

void HandleObjectCache::ReclaimOld(int32_t minFrames, bool onlyExpired) {
    HandleObjectCachePolicy::CollectGarbage();
    {
        JobPauseScope pause;
        ObjectPool::TrimAll();
    }
    OldContext context{minFrames, onlyExpired, HandleObjectInfo::GetGameFrameNumber(),
                       HandleObjectInfo::GetRenderFrameNumber(), GetPreloadBatch()};
    // Unloads during the walk itself and needs no list, because age alone decides and order
    // doesn't matter. With a minimum of 60, a record last used exactly 60 frames ago is taken;
    // with onlyExpired set, one kept until batch 7 is taken from batch 8 on.
    ForEach(&ReclaimOldVisitor, &context);
}

int32_t HandleObjectCache::FlushAll() {
    // The queues are emptied first because a queued record carries an extra reference and would
    // fail the one-reference test for erasing.
    mUnloadQueue.Clear();
    if (mpVideoUnloadQueue != nullptr) {
        mpVideoUnloadQueue->Clear();
    }
    // Unloading an object can release its hold on records visited earlier in the walk, so the walk
    // repeats until one unloads nothing.
    for (;;) {
        FlushContext context;
        ForEach(&FlushVisitor, &context);
        if (context.miUnloaded == 0) {
            break;
        }
    }
    int32_t erased = 0;
    ForEach(&EraseUnreferencedVisitor, &erased);
    HandleObjectCachePolicy::FlushRenderThread();
    return erased;
}

bool HandleObjectCache::IsVideoMemoryLow() {
    const uint64_t size = HandleObjectCachePolicy::GetVideoSize();
    // Uses the plain 5% mark without the pressure scaling of HandleLowMemory: of 2000 units, fewer
    // than 100 free counts as low. With shared memory the answer is always false.
    return size > 0 && HandleObjectCachePolicy::GetFreeVideo() < Scale(size, kLowFactor);
}

void HandleObjectCache::OnToolModeChanged() {}

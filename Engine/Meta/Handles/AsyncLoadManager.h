// AsyncLoadManager: loads resources ahead of need. A caller names a resource by its cache
// record and says how urgent it is; the manager opens the resource's stream, reads and
// deserializes the object on a job thread, and attaches the finished object to its record on
// the main thread, a budgeted number per frame. Handles met while a resource is read are
// loaded the same way as its dependencies, and a record is finished only after all of them.
// Requests can be grouped into batches that a caller waits for, or that call a script function
// once everything in them (textures included) is ready.
//
// A read its reader refuses names the file and the reason on the error stream, once per file
// (Core/Diagnostics/LoadRefusal.h), from the job thread that read it or, for the second pass,
// from the main thread. A read that fails with result 3 (what memory pressure gives) but whose
// reader recorded a reason was refused for its data: the record is marked failed instead of
// staying loadable, so a damaged file is not read again at every request.
//
// Invariants:
// - A record (AsyncLoadInfo) exists for a HandleObjectInfo only while its load is under way,
//   and the HandleObjectInfo points to it for exactly that time; the record holds one counted
//   reference on the HandleObjectInfo.
// - A record's pending count is 1 for its own read plus 1 per dependency not yet finished; it
//   is queued for finishing exactly once, by whoever brings the count to 0.
// - The manager's pending count is the number of records and batch roots not yet complete.
//
// Threads: every public function runs on the main thread, except LoadDependency, which runs on
// the job thread that reads the parent. Read jobs and their completion run on job threads.
// mLock guards the completed queue, and every record's dependents, priority, deadline and
// context; the counters and record pending counts are atomics. A record completed on a job
// thread is pushed onto a lock-free inbox, which the main thread moves into the completed
// queue under mLock before it looks at the queue, in the order the records were pushed: a
// read that completes takes no lock, so job threads never hold the main thread up. The
// cache's bucket locks are taken before, never inside, mLock; the job scheduler's lock is
// taken inside it.
//
// Lifetime: Initialize at start-up after the resource locations, Shutdown at shut-down. Batches
// on a caller's stack must be destroyed before Shutdown (each counts as pending until then).
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Set.h"
#include "Core/Job/Job.h"
#include "Core/Job/JobHandle.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/TypeName.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Streams/DataStream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CriticalSection;
class HandleObjectInfo;
class MetaClassDescription;

// What a caller asks for. Times are seconds from now on the loader's clock.
struct AsyncLoadRequest {
    // -1 background, 0 normal, 1 urgent; a higher value runs first.
    int32_t mPriority = 0;
    // When the resource is needed; becomes the record's deadline.
    float mfStartTime = 0.0f;
    // After when it is no longer needed; -1 for never.
    float mfEndTime = -1.0f;
    // Further preload batches the resource stays loaded for.
    int32_t mKeepBatches = 0;
    // Sound resources of a batch are not forwarded to the sound system.
    bool mbSkipSound = false;
    // Forwarded sound preloads are flushed to the audio thread at once.
    bool mbWait = false;
    // The load context recorded for the resource.
    Symbol mContext;
};

// A request with absolute times on the clock named by mClockId (0: the game time).
struct AsyncLoadRequestAbsolute {
    int32_t mPriority = 0;
    float mfDeadline = 0.0f;
    float mfEndTime = 0.0f;
    int32_t mKeepBatches = 0;
    int32_t mClockId = 0;
    Symbol mContext;
};

// The record of one resource being loaded (or of a batch's root, which has no resource).
// Records come from a pool of their own: one is made and freed for every load, and a record
// (its stream's read buffers inline) is too large for the small-block pools. new gives null
// when no page can be had.
struct AsyncLoadInfo {
    ENGINE_POOL_ALLOCATED(AsyncLoadInfo, AsyncLoadInfo::MakePool())

public:
    AsyncLoadInfo();
    ~AsyncLoadInfo();
    AsyncLoadInfo(const AsyncLoadInfo&) = delete;
    AsyncLoadInfo& operator=(const AsyncLoadInfo&) = delete;

    // The fields that the main thread reads for every finished record come first, on the
    // record's first cache line: the job thread writes them last, and the main thread meets
    // them first (the inbox walk), so the line moves between the threads once. The stream,
    // with its inline read buffers, comes last.

    // The next record in the manager's inbox of completed records; set by the thread that
    // completes the record, read by the thread that drains the inbox under mLock.
    AsyncLoadInfo* mpNextCompleted = nullptr;
    // The resource, referenced once; null for a batch root. Set at creation.
    HandleObjectInfo* mpInfo = nullptr;
    // The object built by the read job, and the bytes its read consumed.
    void* mpObject = nullptr;
    uint64_t mBytesRead = 0;
    // Records that wait for this one; under mLock, made on first use.
    std::unique_ptr<std::vector<AsyncLoadInfo*>> mpDependents;
    // The read job; written under mLock when submitted, released by the finishing thread.
    JobHandleBase mJob;
    // Under mLock.
    float mfTime = 0.0f;
    int32_t mPriority = 0;
    std::atomic<int32_t> mPendingCount{1};
    // 1 read, 3 failed while building the object (memory pressure), 0 nothing read.
    int32_t mResult = 0;
    // Under mLock.
    Symbol mContext;
    // The opened stream until the read job hands it to mStream. Read job only after submission.
    Ptr<DataStream> mpStream;
    // The read job's completion waiter: the record outlives it, since the record's own read
    // count is dropped only by the waiter's callback.
    JobWaiterBlock mReadWaiter;
    JobWaiterRecord mReadWaiterRecord;
    // The stream the object is read through; read job, then the main thread's second pass.
    MetaStream mStream;

private:
    // Made on first use and never destroyed, like the class pools: a record may be freed
    // during shut-down after everything else has gone.
    static ObjectPool& MakePool();
};
ENGINE_TYPE_NAME(AsyncLoadInfo);

// A set of pending loads has the Set description without an object state of its own
// (operations 74, 75 and 9): the records are pointers, whose addresses mean nothing to a
// checksum.
template <>
struct MetaClassFiller<Set<AsyncLoadInfo*>> {
    static void Fill(MetaClassBuilder<Set<AsyncLoadInfo*>>& meta) {
        DescribeSetClassWithoutObjectState(meta.GetDescription(),
                                           MapObjectFunctions<Set<AsyncLoadInfo*>>::kTable);
    }
};

class AsyncLoadManager {
public:
    // A sound preload forwarded to the sound system.
    struct SoundPreload {
        // True for a sound event, false for a sound file.
        bool mbEvent = false;
        // The preload batch up to which the sound is wanted.
        int32_t mKeepUntilBatch = 0;
        Symbol mName;
        ResourceAddress mLocation;
        float mfStartTime = 0.0f;
        float mfEndTime = -1.0f;
        bool mbWait = false;
    };

    // Services of other subsystems. Each does nothing (or answers "no") until installed.
    struct Hooks {
        // The texture class: its batch members are tracked until their streaming ends.
        bool (*mpIsTextureClass)(MetaClassDescription* type) = nullptr;
        // True while the loaded texture has not reached its streamed mip level and a streaming
        // job of it still runs.
        bool (*mpIsTextureStreaming)(HandleObjectInfo* texture) = nullptr;
        // Reports the texture used in the frame being built.
        void (*mpTouchTextureForFrame)(HandleObjectInfo* texture) = nullptr;
        void (*mpPreloadSound)(const SoundPreload& preload) = nullptr;
        // Returns once the audio thread has taken every queued sound command.
        void (*mpWaitForAudioThread)() = nullptr;
        // Pumps the window's message queue while the main thread waits.
        void (*mpPumpMessages)() = nullptr;
        // Calls the script function behind a batch callback reference, and releases one.
        void (*mpCallScriptFunction)(void* reference) = nullptr;
        void (*mpReleaseScriptReference)(void* reference) = nullptr;
    };
    // GetHooks gives the installed set, so that a layer can change only its own entries.
    static void SetHooks(const Hooks& hooks);
    static void ResetHooks();
    static const Hooks& GetHooks();

    // A group of requests. A batch on the caller's stack is waited for with WaitForBatch; a
    // batch made by CreateBatch is finished by Update, which calls its callback.
    struct Batch {
        // Constructs the root and counts it as pending. Needs the manager.
        Batch(Symbol context, int32_t clockId, float timeBase);
        // Releases the root; members still loading finish normally.
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        AsyncLoadInfo* mpRoot = nullptr;
        int32_t mClockId = 0;
        float mfTimeBase = 0.0f;
        Symbol mContext;
        // The texture members (each handle holds a reference).
        std::vector<HandleBase> mTextures;
        // The script function reference, or null; released with the batch.
        void* mpCallback = nullptr;
        bool mbSubmitted = false;
        uint64_t mNextTexture = 0;
    };

    static bool Initialize();
    static void Shutdown();
    static AsyncLoadManager* Get();

    // Loads one resource with no batch; times are relative to the game time, clock id 0.
    // False when the record was refused (null, loaded, failed, memory-only, the null record);
    // a refused loaded record is still stamped used and gets the keep count and times.
    static bool LoadAsync(const HandleBase& handle, const AsyncLoadRequest& request);
    static bool LoadAsync(Ptr<HandleObjectInfo> info, const AsyncLoadRequest& request);
    static bool LoadAsync(const ResourceAddress& address, MetaClassDescription* type,
                          const AsyncLoadRequest& request);
    // A resource met while stream is read on a job thread: a background load that the record
    // owning stream (if any) waits for.
    static bool LoadDependency(MetaStream* stream, Ptr<HandleObjectInfo> info);

    // A heap batch finished by Update; callback is a script function reference (may be null)
    // that the batch releases.
    static Batch* CreateBatch(Symbol context, int32_t clockId, float timeBase, void* callback);
    static void AddToBatch(Batch* batch, const ResourceAddress& address, MetaClassDescription* type,
                           const AsyncLoadRequest& request);
    static void SubmitBatch(Batch* batch);
    static void WaitForBatch(Batch* batch);
    // Makes the record's load urgent and finishes it; releases info.
    static void WaitForLoad(Ptr<HandleObjectInfo>& info);
    // Per frame, after the frame has been handed to the render thread.
    static void Update();
    // Finishes completed records within the frame's budget.
    static void ProcessCompletedLoads();
    static bool StartLoad(AsyncLoadInfo* parent, HandleObjectInfo* info,
                          const AsyncLoadRequestAbsolute& request);

    // True while the main thread is finishing a record (its second pass runs). A load asked
    // for from there must not wait for another record: that one may be waiting for the record
    // being finished (resources that refer to each other), so it would never complete.
    static bool IsFinishingRecord();

    // The context of the record's load under way; false when it has none.
    static bool GetLoadContext(const HandleObjectInfo* info, Symbol& context);

    // For diagnostics and tests.
    static int64_t GetPendingCount();
    static int32_t GetCompletedCount();

    // Validating builds: under the manager's lock, every record queued for finishing is
    // queued once, has no read or dependency left and is the record its resource points to;
    // the queue's heap is in deadline order and the pending count is never negative. Nothing
    // without a manager.
    static void Validate();

    AsyncLoadManager(const AsyncLoadManager&) = delete;
    AsyncLoadManager& operator=(const AsyncLoadManager&) = delete;

private:
    AsyncLoadManager();
    ~AsyncLoadManager();

    // The loader's clock: the total game time.
    static float Now();
    static void ReadJob(void* userData, JobWorker* worker);
    static Job* OnReadJobComplete(void* userData, int32_t result);
    // Drops the record's own read count; queues it when that completes it. Any thread.
    void OnLoadFinished(AsyncLoadInfo* record);
    // Queues a record whose pending count reached 0: counts it completed, pushes it onto the
    // inbox, and only then drops it from the pending count, so that a thread that sees the
    // pending count at 0 finds the record counted as completed and in the inbox. The pending
    // count is the last thing of the manager touched. Any thread, no lock.
    void QueueCompleted(AsyncLoadInfo* record);
    // Under mLock: moves the inbox into the front slot and the heap, oldest push first.
    void DrainInbox();
    // Under mLock: the first record into an empty queue takes the front slot, the rest the heap.
    void InsertCompleted(AsyncLoadInfo* record);
    // Under mLock, after DrainInbox.
    AsyncLoadInfo* TakeCompleted();
    // Finishes (attach) or discards (shut-down) a taken record, then frees it: the three
    // steps below, the middle one under mLock.
    void FinishRecord(AsyncLoadInfo* record, bool attach);
    // Attaches the record's object to its resource (second pass), or destroys it. No lock.
    void FinishObject(AsyncLoadInfo* record, bool attach);
    // Under mLock: queues the dependents that this record completes and detaches it from its
    // resource.
    void ReleaseDependents(AsyncLoadInfo* record);
    // Closes the record's stream, frees it and drops its reference on the resource. No lock.
    static void FreeRecord(AsyncLoadInfo* record);
    void ReleaseBatch(Batch* batch);
    static void BackOff(int32_t iteration, bool shortSleep);

    // Records and batch roots not yet complete: raised under mLock when a load starts,
    // dropped by QueueCompleted on any thread.
    std::atomic<int64_t> mPendingCount{0};
    // Completed records in the inbox, the front slot and the heap; raised by QueueCompleted,
    // dropped by TakeCompleted.
    std::atomic<int32_t> mCompletedCount{0};
    // Completed records not yet moved into the queue, newest first, linked through
    // mpNextCompleted. Pushed by any thread; taken whole under mLock.
    std::atomic<AsyncLoadInfo*> mpInbox{nullptr};
    // Under mLock.
    AsyncLoadInfo* mpFront = nullptr;
    std::vector<AsyncLoadInfo*> mCompleted;
    std::unique_ptr<CriticalSection> mpLock;
    // Heap batches; main thread only.
    std::vector<Batch*> mBatches;
};

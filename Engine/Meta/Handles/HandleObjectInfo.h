// HandleObjectInfo: the cache record of one named resource. Every handle that names the same
// resource at the same place points to the same record; the record keeps the name, the
// concrete location that holds the bytes, the loaded object and its class, and the
// bookkeeping of the unloading policy and the asynchronous loader. It loads its object on
// first use through the class's meta-operations (it never reads or writes bytes itself), can
// be locked in memory, unloaded and loaded again, saved and reverted.
//
// Invariants:
// - A record comes from the "HandleObjectInfo" pool and goes back to it when its reference
//   count reaches 0: a cached record only after the cache has unlinked it, an uncached record
//   (eUncached) as soon as its last handle goes, destroying its object unless eNotOwner.
// - eLoaded is set exactly while an object is attached, except for a record given a null
//   object through SetObject; a record with eLoadFailed never loads until reverted.
// - The tree links are all null while the record is in no cache bucket.
// - A record is never unloaded while it has eNonPurgable, eNotOwner or eLoading, a positive
//   lock count, or was drawn in the current render frame.
//
// Threads: miRefCount and miLockCount change atomically on any thread. Loading, unloading,
// saving, reverting and attaching run on the main thread; EnsureIsLoaded on another thread
// posts the load to the main thread and waits. Flags are changed on the main thread or under
// the lock of the record's cache bucket; other threads may read them at any time (the word
// is atomic, so such reads give some recent value).
#pragma once

#include "Containers/Templates/MapTree.h"
#include "Core/Crypto/Blowfish.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Handles/HandleLocationSlot.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStream.h"

#include <atomic>
#include <cstdint>

class HandleObjectInfo;
class MetaClassDescription;
class MetaStream;
struct AsyncLoadInfo;
struct IdRecord;

// Cache-internal record pointers do not count: every counted reference is taken and dropped
// explicitly with HandleObjectInfo::ModifyRefCount.
template <>
struct PtrTraits<HandleObjectInfo> : PtrHookNone<HandleObjectInfo> {};

// The request of meta-operation 25 (MetaOperation_OpenResource), built by HandleObjectInfo.
struct ResourceOpenRequest {
    static constexpr int32_t kModeLocate = 0;
    static constexpr int32_t kModeExists = 1;
    static constexpr int32_t kModeLoad = 2;

    int32_t mMode = kModeLocate;
    Symbol mName;
    // Where to look; null lets the search path decide. On return, the location used.
    Ptr<ResourceConcreteLocation> mpLocation;
    // The opened stream; released before the operation returns.
    Ptr<DataStream> mpStream;
    // The cipher key context for enciphered streams.
    BlowfishPtr mpKey;
    // Out: the object created by a load (the caller destroys it when the load failed).
    void* mpObject = nullptr;
    // Out: the bytes of the object's data section that the load consumed.
    int32_t miBytesRead = 0;
    // Out: the resource was found (exists) or its stream opened (load).
    bool mbFound = false;
};

// The request of meta-operations 68 (MetaOperation_Save) and 71 (MetaOperation_DeleteResource).
struct ResourceSaveRequest {
    HandleObjectInfo* mpInfo = nullptr;
    Symbol mName;
    // Where to write; on return the location written to.
    Ptr<ResourceConcreteLocation> mpLocation;
    // Handed to the MetaStream as its compress-on-close flag.
    uint8_t mbCompress = 0;
    uint8_t mReserved = 0;
};

// The request of meta-operation 70 (MetaOperation_CopyResource), built by
// HandleObjectCache::CopyResource.
struct ResourceCopyRequest {
    HandleObjectInfo* mpSource = nullptr;
    // Out: the new object of the copy (the cache deletes it when the operation fails).
    void* mpNewObject = nullptr;
    Symbol mSourceName;
    String mTargetName;
    Ptr<ResourceConcreteLocation> mpSourceLocation;
    Ptr<ResourceConcreteLocation> mpTargetLocation;
};

class HandleObjectInfo {
    ENGINE_POOLED_CLASS(HandleObjectInfo, eObjectPoolClass_HandleObjectInfo)

public:
    enum Flag : uint32_t {
        eNonPurgable = 0x1,
        eInCache = 0x2,
        eNotOwner = 0x4,
        eLoadPending = 0x1000,
        eLoadFailed = 0x2000,
        eLoaded = 0x4000,
        eReloadPending = 0x8000,
        eLoading = 0x10000,
        eSearchPath = 0x200000,
        eMemoryOnly = 0x400000,
        eMarked = 0x800000,
        eObjectReleased = 0x1000000,
        eQueuedForUnload = 0x4000000,
        eUncached = 0x8000000,
    };
    // Records with any of these bits take part in no unloading pass.
    static constexpr uint32_t kNeverUnloadMask = eNonPurgable | eNotOwner | eLoading;
    // The flags that say where a load stands; cleared together before a new state is set.
    static constexpr uint32_t kLoadStateMask =
        eObjectReleased | eReloadPending | eLoaded | eLoadFailed | eLoadPending;
    static constexpr uint32_t kMaxSizeKB = 65535;

    // A record for address of class type holding object (may be null); never loads. Only the
    // cache makes records (uncached ones too).
    HandleObjectInfo(const ResourceAddress& address, MetaClassDescription* type, void* object, bool uncached);
    HandleObjectInfo(const HandleObjectInfo&) = delete;
    HandleObjectInfo& operator=(const HandleObjectInfo&) = delete;

    // --- References ---
    // Atomically adds delta and returns the new count. At 0 an uncached record destroys its
    // object (unless eNotOwner) and frees itself, and a cached record that has left its bucket
    // frees itself. At 1 on a release of a cached eNotOwner record, asks the cache to drop it
    // (then 0 is returned). The record must not be touched after a call that returned 0.
    // Inline for the common cases, which every handle's construction and destruction pays: a
    // count left above 1, or at 1 on a record that owns its object, asks for nothing more.
    int32_t ModifyRefCount(int32_t delta) {
        const int32_t count = miRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
        if (count > 1 || (count == 1 && !HasFlags(eNotOwner))) {
            return count;
        }
        return AfterRefCountChange(delta, count);
    }
    int32_t ModifyLockCount(int32_t delta);
    int32_t GetRefCount() const { return miRefCount.load(std::memory_order_acquire); }
    int32_t GetLockCount() const { return miLockCount.load(); }
    // The game frame of the last GetObject (-1 before any).
    int32_t GetLastUsedFrame() const { return miLastUsedFrame.load(std::memory_order_relaxed); }
    // Releases the location and, when linked, unlinks the record from its bucket.
    void Unlink();

    // --- Access and loading (main thread unless said otherwise) ---
    // Stamps the frame, loads on demand (any thread, see EnsureIsLoaded) and returns the
    // object or null. The loaded case is inline: inherited key look-ups fetch every parent set
    // through it.
    void* GetObject() { return GetObjectAtFrame(GetGameFrameNumber()); }
    // GetObject stamping frame, the current game frame the caller read already: a walk that
    // fetches many records on the main thread reads the frame once (it only moves on between
    // the main thread's frames).
    void* GetObjectAtFrame(int32_t frame) {
        miLastUsedFrame.store(frame, std::memory_order_relaxed);
        // One read of the pointer unless a load was needed: an unload that backs off because
        // of a lock hides the object for a moment, and a second read could fall into it.
        void* object = mpObject.load();
        return object != nullptr || mObjectName.IsEmpty() ? object : LoadAndGetObject();
    }
    // With eLoadPending or eReloadPending: loads on the main thread; on another thread posts
    // the load to the main thread and waits until it has run.
    void EnsureIsLoaded();
    // Loads the object; key null means the engine default. False while a load of this record
    // runs, for a failed record, and when the load fails. A resource that was found but refused
    // is named on the error stream with the reason its reader gave, once per file
    // (Core/Diagnostics/LoadRefusal.h); a missing one is not.
    bool Load(const BlowfishPtr& key);
    // On the main thread Load; elsewhere hands the record to the asynchronous loader as a
    // dependency of the stream being read.
    void LoadOrQueue(MetaStream* stream);
    // Attaches an object made elsewhere; bytes is its size. Changes nothing on a loaded record.
    bool SetObject(void* object, uint64_t bytes);
    // Attaches (runs meta-operation 72) or detaches (runs 73 unless eObjectReleased) without
    // destroying the old object.
    void SetHandleObjectPointer(void* object);
    bool ResourceExists();
    // Saves the object through meta-operation 68 of its class; the record of the engine
    // preferences is saved through the preferences' own save instead (SetPreferencesSave).
    bool Save();
    // Marks the record to be read again by the next Load; the object stays until then.
    void MarkForRevert();
    // MarkForRevert, then Load. Always true.
    bool Revert();
    // Unloads an unloadable object; false when refused.
    bool UnloadObject();
    void MarkLoadFailed();

    // --- Flags and bookkeeping ---
    // Returns the flags before the change, without bit eNonPurgable.
    uint32_t SetNonPurgable(bool on);
    void SetMarkedFlag(bool on);
    void SetInCache(bool on);
    void SetSizeBytes(uint64_t bytes);
    // Sequentially consistent, like the object pointer and the lock count: a thread that
    // locks and then reads sees either the object or the pending flags (UnloadObject).
    uint32_t GetFlags() const { return mFlags.load(); }
    bool HasFlags(uint32_t bits) const { return (GetFlags() & bits) != 0; }
    void SetFlags(uint32_t bits) { mFlags.fetch_or(bits); }
    void ClearFlags(uint32_t bits) { mFlags.fetch_and(~bits); }
    bool IsUncached() const { return HasFlags(eUncached); }
    // No flag of kNeverUnloadMask, not locked, an object attached and not drawn this render
    // frame.
    bool IsUnloadable() const;
    bool IsPreloadExpired() const;
    void KeepForPreloadBatches(int32_t batches, int32_t ignored);
    void SetPreloadTimes(float time, float clockTime, int32_t clockId);
    bool HasAsyncLoad() const { return mpAsyncLoadInfo.load() != nullptr; }
    Symbol GetLoadContext() const;

    // --- Address and location ---
    ResourceAddress GetResourceAddress() const;
    ResourceAddress GetLocationAddress() const;
    void ResolveLocation();
    void DropSearchPathLocation();
    static bool IsLocatableClass(MetaClassDescription* type);

    // --- Accessors ---
    const Symbol& GetObjectName() const { return mObjectName; }
    MetaClassDescription* GetTypeDescription() const { return mpObjectDescription; }
    void* GetObjectPointer() const { return mpObject.load(std::memory_order_acquire); }
    // Script objects bound to the record (main thread).
    int32_t GetScriptRefCount() const { return miScriptRefCount; }
    Ptr<ResourceConcreteLocation> GetLocation() const { return mpLocation.Get(); }
    bool IsLinked() const { return mTreeLinks.mpParent != nullptr; }
    // A hint only: starts bringing in, for writing, the lines that attaching an object reads
    // and writes (type, flags, object), so that a caller about to attach several objects in a
    // row overlaps the fetch of the next record with the work on the current one.
    void PrefetchForAttach() const {
        __builtin_prefetch(&mpObjectDescription, 1);
        __builtin_prefetch(&mFlags, 1);
    }

    // The reflection of records, for scripts that hold one through a script object: object
    // functions that make nothing, members mObjectName and mFlags, and the operations below.
    static void DescribeMeta(MetaClassBuilder<HandleObjectInfo>& meta);
    // 18: a script object now refers to the record (script count and reference +1).
    static int32_t MetaScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*);
    // 19: the script object lets go (both -1).
    static int32_t MetaScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*);
    // 23: the decimal name value into the String user data.
    static int32_t MetaToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    // 24: "Cached Object: " and the decimal name value into the String user data.
    static int32_t MetaGetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                     void* userData);

    // Validating builds: the record's own part of the invariants above (counts never
    // negative, a cached record holding the cache's reference and an uncached one in no
    // bucket, the tree links all null while unlinked, an attached object marked loaded, a
    // failed record not loaded). Main thread; a bucket's walk holds the bucket lock.
    void Validate() const;

    // Render frame stamps (main thread): a record drawn in the current render frame is never
    // unloaded.
    void StampRendered();

    // The engine's render frame number (GameEngine::GetRenderFrameNumber reads it): advanced
    // once each frame has been built for the render thread, and by the cache's release steps;
    // drawing code stamps records with it. Kept here, below the application core, because the
    // unloading passes compare every record with it.
    static int32_t GetRenderFrameNumber();
    static void AdvanceRenderFrameNumber();

    // The game frame number, read through a query that the application core installs at
    // start-up (this library is below it); 0 while none is installed. Any thread.
    using FrameQuery = int32_t (*)();
    static void SetGameFrameQuery(FrameQuery query);
    static int32_t GetGameFrameNumber() {
        const FrameQuery query = sGameFrameQuery.load(std::memory_order_acquire);
        return query != nullptr ? query() : 0;
    }

    // The preferences' save, which the application core installs at start-up: when record is
    // the engine preferences' record, saves them, stores the result in saved and returns true;
    // otherwise returns false. The preferences live in memory only, so meta-operation 68 could
    // not write them. Main thread.
    using PreferencesSave = bool (*)(const HandleObjectInfo* record, bool* saved);
    static void SetPreferencesSave(PreferencesSave save);

    // The preload clock named by miPreloadClockId, or null (id 0 is never registered); looked
    // up under the id-record registry's lock (IdRecordRegistry::GetLock, re-entrant), which the
    // caller holds while it reads the clock.
    IdRecord* GetPreloadClock() const;

private:
    static inline std::atomic<FrameQuery> sGameFrameQuery{nullptr};
    static inline std::atomic<PreferencesSave> sPreferencesSave{nullptr};

    // The rest of ModifyRefCount once the count is delta higher and now count: the release to
    // the cache and the freeing.
    int32_t AfterRefCountChange(int32_t delta, int32_t count);
    // The rest of GetObject for a record without an object: EnsureIsLoaded, then the pointer.
    void* LoadAndGetObject();
    friend class HandleObjectCache;
    friend struct HandleObjectCacheTable;

    ~HandleObjectInfo();
    // Runs meta-operations 73 and 76 on the attached object and detaches it.
    void DestroyAttachedObject();
    void FreeRecord();

public:
    // The node of the record's cache bucket; all links null while not linked. Touched only
    // under the bucket lock.
    MapTreeNodeBase mTreeLinks{};
    // The resource name: the hash of the name without location; the bucket key. Changed only
    // by the cache's Rename under the bucket locks.
    Symbol mObjectName;
    // Written by the main thread (loading, saving, location changes) and by lookups of
    // concrete addresses on any thread (filling an empty slot); read by any thread.
    HandleLocationSlot mpLocation;
    // Attached and detached on the main thread; read by any thread that holds a handle.
    std::atomic<void*> mpObject{nullptr};
    MetaClassDescription* mpObjectDescription = nullptr;
    std::atomic<uint32_t> mFlags{0};
    // Game frame of the last access; -1 at creation. Written by any thread that reads the
    // record (a relaxed stamp).
    std::atomic<int32_t> miLastUsedFrame{-1};
    std::atomic<int32_t> miLastRenderedFrame{-1};
    int32_t miKeepUntilBatch = 0;
    float mfPreloadTime = 0.0f;
    float mfPreloadClockTime = 0.0f;
    int32_t miPreloadClockId = 0;
    std::atomic<int32_t> miRefCount{0};
    std::atomic<int32_t> miLockCount{0};
    uint32_t miSizeKB = 0;
    int32_t miScriptRefCount = 0;
    // The asynchronous loader's record while a load is under way; written under the loader's
    // lock (also by job threads that meet the record as a dependency), read by any thread.
    std::atomic<AsyncLoadInfo*> mpAsyncLoadInfo{nullptr};
};

ENGINE_TYPE_NAME(HandleObjectInfo);

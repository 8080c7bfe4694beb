// HandleObjectCache: the process-wide cache of HandleObjectInfo records. It finds the record
// of a resource address, creating it on first request, so that all handles to one resource
// share one record; it drops records nobody uses; it renames, deletes and copies resources;
// and it holds the state of the memory policy (the unload queues and the preload clock),
// whose passes live with the policy (HandleObjectCachePolicy.cpp).
//
// Two parts: the record table (eight buckets, each an intrusive red-black tree of records
// ordered by the unsigned name value, equal names in insertion order, each with its own
// critical section) made by CreateTable, and the manager (this class) made after it. The
// bucket of a name is its low three bits. Each bucket also keeps a hash index from a name to
// the first of its records in tree order, changed with the tree under the bucket lock, so a
// look-up goes straight to its records while every walk keeps the tree's order.
//
// Invariants:
// - A linked record holds one reference of the cache's own (its eInCache flag is set); it
//   leaves its bucket only under the bucket lock and is freed only when its count reaches 0.
// - The null record exists while the manager does; it is in no bucket, never loads and is the
//   answer of every lookup that finds nothing.
// - Every lookup adds the caller's reference before it leaves the bucket lock.
//
// Threads: lookups, creation, copies and releases may run on any thread; each holds only the
// lock of its name's bucket. ForEach takes the bucket locks one at a time in bucket order and
// runs the visitor with the lock held; the locks are re-entrant, so a visitor may look up
// names (in any bucket) through meta-operations 72 and 73. Passes that unload run on the main
// thread. CreateTable, DestroyTable and the manager's construction and destruction run on the
// main thread while no other thread uses the cache.
#pragma once

#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/IdRecordRegistry.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Locations/ResourceAddressString.h"

#include <atomic>
#include <cstdint>

class MetaClassDescription;

class HandleObjectCache {
public:
    static constexpr int32_t kBucketCount = 8;

    // What a ForEach visitor answers.
    enum VisitResult : int32_t {
        eVisit_Continue = 0,
        eVisit_Stop = 1,
        eVisit_Erase = 2,        // erase the record, drop the cache's reference, continue
        eVisit_EraseAndStop = 3, // erase as for eVisit_Erase, then stop
    };
    using Visitor = int32_t (*)(HandleObjectInfo* info, void* context);

    // Resume point of ForEachResumable; {0, 0} starts at the beginning.
    struct Cursor {
        int32_t mBucket = 0;
        uint64_t mName = 0;
    };

    // A periodic unload queue of the memory policy: a ring of records, each entry holding one
    // reference and the record's eQueuedForUnload flag. Main thread only.
    struct UnloadQueue {
        static constexpr int32_t kRingSize = 4096;

        int32_t mCursorBucket = 0;
        uint64_t mCursorName = 0;
        int64_t miSortPhase = 0;
        int64_t miSortWindow = 0;
        int64_t miVisitBudget = 0;
        float mfFraction = 0.15f;
        int32_t miMode = 2; // 0 heap resources, 1 video resources, 2 all
        bool mbForced = false;
        HandleObjectInfo* mRing[kRingSize] = {};
        HandleObjectInfo** mpHead = mRing; // oldest entry
        HandleObjectInfo** mpTail = mRing; // next free slot
        uint64_t miCount = 0;

        UnloadQueue() = default;
        UnloadQueue(float fraction, int32_t mode) : mfFraction(fraction), miMode(mode) {}
        UnloadQueue(const UnloadQueue&) = delete;
        UnloadQueue& operator=(const UnloadQueue&) = delete;
        // Drops every entry: clears eQueuedForUnload and releases the entry's reference.
        void Clear();
    };

    // --- The record table ---
    // Makes the table (no-op when it exists); false when it cannot be allocated.
    static bool CreateTable();
    // Frees the table, the manager being gone. Records still held then are unlinked (they keep
    // the table's reference and their objects), so that their releases never touch a table
    // made later.
    static void DestroyTable();
    static bool HasTable();

    // --- The manager ---
    // Makes the null record and publishes the manager. The table must exist.
    HandleObjectCache();
    // Releases every record it can (see the shut-down order in the .cpp) and unpublishes.
    ~HandleObjectCache();
    HandleObjectCache(const HandleObjectCache&) = delete;
    HandleObjectCache& operator=(const HandleObjectCache&) = delete;
    // The manager, or null.
    static HandleObjectCache* Get();
    // The null record (a reference of the manager's own; add one to keep it). Null without a
    // manager.
    static HandleObjectInfo* GetNullInfo();

    // --- Lookups: each returns a counted handle; the null record when nothing applies ---
    // A "cvcache" address finds the first memory-only record of its name, a plain name the
    // first record found through the search path; any other address the first record whose
    // location is the root location of the address once resolved, so a logical name and the
    // concrete name of one resource share one record.
    static HandleBase FindOrCreateInfo(const ResourceAddress& address, MetaClassDescription* type);
    HandleBase GetHandle(const ResourceAddress& address, MetaClassDescription* type);
    static HandleBase FindHandle(const ResourceAddress& address);
    static HandleBase AddCachedObject(const ResourceAddress& address, void* object,
                                      MetaClassDescription* type);
    static HandleBase FindOrCreateByExtension(const ResourceAddressString& address);
    static HandleBase AddNamedObject(void* object, MetaClassDescription* type, bool takeOwnership,
                                     Symbol name);
    static HandleBase CreateUncachedInfo(Symbol name, void* object, MetaClassDescription* type, bool owner);
    static bool Exists(const ResourceAddress& address);
    static HandleBase SetCachedObject(Symbol name, void* object, MetaClassDescription* type);

    // --- Changes ---
    static void Rename(const ResourceAddress& address, Symbol newName);
    // Remove a record that only the cache (and the given handle) refer to, unloading its
    // object. A record whose own object cannot be unloaded now (locked, drawn this frame,
    // loading, non-purgeable) stays cached with it, and the answer is false.
    static bool RemoveIfUnreferenced(HandleObjectInfo* info);
    static bool RemoveHandle(HandleBase& handle);
    static bool IsUnreferenced(HandleObjectInfo* info);
    static bool DeleteResource(HandleBase& handle);
    // Copies the resource to the root location of to once resolved (or into memory for a
    // "cvcache" target) and binds the copy there, non-purgable. A record already at the target
    // gives up its object only once the copy exists; one still in use keeps it and reads the
    // copy at its next load. False when nothing was copied.
    static bool CopyResource(HandleBase& handle, const ResourceAddressString& to);
    static void OnLocationsChanged();
    static int32_t UnloadLocation(const ResourceAddress& location);
    static int32_t UnloadAllOfClass(MetaClassDescription* type);
    static bool Unload(HandleBase& handle);
    static bool UnloadInfo(HandleObjectInfo* info);
    // Clears eNonPurgable of every record after advancing the render frame (shut-down).
    static void ReleaseAll();

    // --- Iteration ---
    static void ForEach(Visitor visit, void* context);
    // Returns true when the walk reached the end of the last bucket.
    static bool ForEachResumable(Cursor& cursor, Visitor visit, void* context);
    static int32_t Count();

    // Validating builds: under each bucket's lock in turn, the bucket's records are linked in
    // name order, each in the bucket its name selects and keeping its own invariants; the
    // index names the first record of every name of the bucket, and nothing else; the null
    // record is in no bucket. Main thread; nothing without a table.
    static void Validate();

    // --- Preload batches ---
    static int32_t GetPreloadBatch() { return miPreloadBatch.load(std::memory_order_relaxed); }
    static void AdvancePreloadBatch(int32_t n) { miPreloadBatch.fetch_add(n, std::memory_order_relaxed); }

    // --- The memory policy, defined with the policy (HandleObjectCachePolicy.cpp) ---
    void Update();
    // Run by the game loop with 0 and by HandleObjectInfo::Load before every real load.
    static void HandleLowMemory(int32_t extraPressure);
    bool ReclaimHeap(uint64_t bytes, int32_t heap, bool urgent);
    bool ReclaimVideo(uint64_t bytes, bool urgent);
    void ReclaimOld(int32_t minFrames, bool onlyExpired);
    int32_t FlushAll();
    bool FlushHeapUntil(float fraction, uint64_t target);
    bool FlushVideoUntil(float fraction, uint64_t target);
    bool IsVideoMemoryLow();
    void OnToolModeChanged();

    // The current preload batch; starts at 1. Any thread reads it.
    static std::atomic<int32_t> miPreloadBatch;

    // Policy state; main thread only except mfPublishedClock, which any thread reads.
    int32_t miLastWarningFrame = -1;
    IdRecord mClock;
    std::atomic<float> mfPublishedClock{0.0f};
    UnloadQueue mUnloadQueue{0.15f, 2};
    // Made by the policy on the first frame on a machine with dedicated video memory, and
    // freed by the manager's destructor.
    UnloadQueue* mpVideoUnloadQueue = nullptr;

private:
    friend class HandleObjectInfo;

    // Unlinks a record from its bucket under the bucket lock (HandleObjectInfo::Unlink).
    static void UnlinkFromBucket(HandleObjectInfo* info);

    HandleObjectInfo* mpNullInfo = nullptr;
};

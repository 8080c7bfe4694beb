// DiskCache: copies the source data of chunked containers (archive files) into files of the
// location "<DiskCache>/" and then switches each container to read its copy. A container
// asks for it through its cache mode: mode 1 copies the source completely during the next
// update, mode 2 copies it one 512 KiB block per update in the background. Cache files are
// named after the source's resource name hash and size ("<hash hex>_<size decimal>"), so a
// later run that opens the same archive finds its copy and reads it at once; a copy is
// written under the name plus ".temp" and renamed when complete, and leftover ".temp" files
// are deleted when the cache first looks at its location. Space is reclaimed by deleting
// cache files that no container uses, largest first.
//
// A platform without a disk-cache location leaves the cache disabled: Add refuses every
// request (the container keeps reading its source and reports no caching in progress) and
// Update does nothing.
//
// Invariants: a container has at most one entry; an entry is in exactly one of the
// asynchronous queue, the synchronous queue and the finished list, or is the current
// asynchronous copy. Each entry's file record is in the in-use list; records of files no
// entry uses are in the known list; the total is the sum of the sizes of both lists.
//
// Lifetime: Create at start-up (before the resource locations), Destroy at shut-down (after
// them); entries are removed by their containers before that.
//
// Threads: main thread only. The copy's reads and writes run as I/O jobs on workers; their
// completion callbacks run on the main thread (job callback queue 0) and touch only the
// entry's atomic counters.
#pragma once

#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStream.h"

#include <cstdint>

class DataStreamContainerImpl;
struct DiskCacheEntry;
struct DiskCacheFile;
struct DiskCacheLists;

// What a container asks the disk cache for.
struct DiskCacheRequest {
    // The resource name of the source stream's address.
    Symbol mKey;
    Ptr<DataStream> mpSource;
    // 1 synchronous, 2 asynchronous.
    int32_t miMode = 1;
};

class DiskCache {
public:
    // The location the cache works in.
    static constexpr const char* kLocationName = "<DiskCache>/";
    // One copy step moves one half of the copy buffer.
    static constexpr uint32_t kBlockSize = 524288;

    // Entry states.
    static constexpr int32_t kStateIdle = 0;
    static constexpr int32_t kStateCopying = 1;
    static constexpr int32_t kStateCached = 2;

    // The platform services the cache asks: the free bytes for cache files (false: unknown,
    // taken as 0) and the notice that cache files changed. Installed by the application
    // core; null hooks answer false and do nothing.
    using FreeSpaceHook = bool (*)(uint64_t& freeBytes);
    using ChangedHook = void (*)();
    static void SetPlatformHooks(FreeSpaceHook freeSpace, ChangedHook changed);

    static void Create();
    static void Destroy();
    static DiskCache* Get();
    static bool IsCreated() { return Get() != nullptr; }

    // Set at start-up when the platform offers no "<DiskCache>/" location; never cleared.
    void SetDisabled(bool disabled) { mbDisabled = disabled; }
    bool IsDisabled() const { return mbDisabled; }

    // Queues a copy of request's source for owner. False (nothing queued) while disabled,
    // for a null owner or source, and when owner has an entry already.
    bool Add(DataStreamContainerImpl* owner, const DiskCacheRequest& request);
    // Ends and forgets owner's entry (its copy is stopped, the container goes back to its
    // source, the cache file stays known). Called when a container stops caching or goes.
    void RemoveContainer(DataStreamContainerImpl* owner);
    // True while owner's entry waits in either queue.
    bool IsQueued(DataStreamContainerImpl* owner);
    // True while owner's entry waits or copies (a caller that waits for caching polls this).
    bool IsPending(DataStreamContainerImpl* owner);
    // Moves owner's queued asynchronous entry to the end of the synchronous queue.
    void Promote(DataStreamContainerImpl* owner);
    // The per-frame work: finds the location on first use, runs the synchronous copies to
    // their end, advances the current asynchronous copy by one step and starts the next.
    void Update();
    // Deletes unused cache files, largest first, until at least bytes are freed; true when
    // anything was freed.
    bool Evict(uint64_t bytes);
    // Drops the location reference (shut-down, before the locations go).
    void ReleaseLocation();

    // The cache file name of a key and a source size: "%llx_%llu".
    static String FormatFileName(const Symbol& key, uint64_t size);

    // Diagnostics and tests.
    uint64_t GetTotalBytes() const { return mTotalBytes; }
    int32_t GetFailureCount() const { return miFailures; }
    int32_t GetKnownFileCount() const;
    int32_t GetInUseFileCount() const;
    // The state of owner's entry, or -1 when it has none.
    int32_t GetEntryState(DataStreamContainerImpl* owner);
    // Validating builds: checks the invariants above. Main thread.
    void Validate() const;

private:
    DiskCache();
    ~DiskCache();

    void Initialise();
    bool StartCopy(DiskCacheEntry& entry);
    bool ContinueCopy(DiskCacheEntry& entry);
    void EndCopy(DiskCacheEntry& entry);
    // Unused files, largest first, until freed >= bytes; the sum freed.
    uint64_t EvictUnused(uint64_t bytes);
    void NotifyChanged();
    DiskCacheEntry* FindEntry(DataStreamContainerImpl* owner, bool queuesOnly);

    Ptr<ResourceConcreteLocation> mpLocation;
    DiskCacheLists* mpLists;
    DiskCacheEntry* mpCurrent = nullptr;
    uint64_t mTotalBytes = 0;
    int32_t miFailures = 0;
    bool mbDisabled = false;
};

// EventStorage: a persistent event log, an ".estore" resource that owns a series of page
// resources (EventStoragePage). Stored events get store-local ids, 1 upwards; they collect in
// an open page in memory, which is handed over for flushing when full. A flush writes the page
// to "<store base>_Page<highest id>.epage" beside the store and saves the store, whose entry
// list then names the page.
//
// Invariants: mLastEventID is the last local id handed out; page entries are in flush order
// with increasing mMaxEventID; at most one page is flushing at a time; a flush only begins on
// the main thread. The open-id map holds only events still open somewhere.
//
// Lifetime: the store belongs to the handle cache (its record is mpCacheInfo); mRefCount is
// held by iterators and page work and never frees. The store holds its open and flushing pages
// by counted pointers and deletes them itself; saved pages belong to the cache.
//
// Threads: AddEvent runs on any thread (under the event log registry lock, from a store's
// event log) and takes mLock; the open page, the flushing hand-over, the page entries and
// look-ups are guarded by mLock. Flushes complete, saves start, and iteration, range deletion,
// copy and delete run on the main thread; iteration and range deletion take mLock around their
// work on the open page.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "CriticalSection.h"
#include "GameEngine/EventLog/EventStoragePage.h"
#include "GameEngine/EventLog/EventStorageSaveState.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class EventLoggerEvent;
class EventStorageIterator;
class HandleObjectInfo;
class MetaStream;
struct EventFilter;
struct MetaMemberDescription;

class EventStorage {
public:
    struct PageEntry {
        Handle<EventStoragePage> mhPage;
        // The largest store-local id in the page.
        uint32_t mMaxEventID = 0;

        static void DescribeMeta(MetaClassBuilder<PageEntry>& meta);
    };

    static constexpr const char* kExtension = "estore";
    static constexpr uint32_t kLockSpinCount = 4000;

    EventStorage();
    // Copies the stored members, the open-id map, the cache record and the flush and save
    // bookkeeping; shares the open page, the flushing page and the save job by count.
    EventStorage(const EventStorage& other);
    EventStorage& operator=(const EventStorage&) = delete;
    // Completes a pending flush, waits for the save job and deletes the open page.
    ~EventStorage();

    // --- Storing and paging ---

    // Copies event into the open page (made on demand) with the groups whose keys pass
    // keyFilter; on the main thread a full page is handed over for flushing.
    void AddEvent(const EventFilter& keyFilter, const EventLoggerEvent& event);
    // The store-local id of event, handed out on first request.
    uint32_t GetLocalId(const EventLoggerEvent& event);
    // What a store's event log does with each event that closes, under one hold of the lock:
    // AddEvent with keyFilter unless it is null, then ForgetOpenId.
    void AddClosedEvent(const EventFilter* keyFilter, const EventLoggerEvent& event);
    // The store-local id of an event being stored as it closes: the one handed out while it
    // was open (its entry then leaves the open-id map), else a new one that the map never
    // holds, so storing a closed event allocates nothing.
    uint32_t TakeLocalId(const EventLoggerEvent& event);
    // Drops event's entry from the open-id map.
    void ForgetOpenId(const EventLoggerEvent& event);
    // Makes the open page the flushing page unless nothing arrived since the last flush. The
    // caller holds the lock.
    void BeginFlush();
    // Writes the flushing page and saves the store; with wait set, WaitFlush instead.
    void FinishFlush(bool wait);
    // Waits for the store's save job, then completes a pending flush.
    void WaitFlush();
    // Flushes the open page now, full or not.
    void ForceFlush();
    void SetPageSize(int32_t size) { mEventStoragePageSize = size; }
    void SetName(const String& name) { mName = name; }
    // The heap page size of new open pages.
    uint32_t GetOpenPageHeapSize() const;

    // --- Queries and maintenance ---

    // The stored event of a local id, or null.
    EventLoggerEvent* FindEvent(uint32_t id);
    // Places iterator on the first or the last stored event (ended when there is none).
    void Begin(EventStorageIterator& iterator);
    void Last(EventStorageIterator& iterator);
    // Removes the stored events with first <= id <= last; pages left empty lose their entries
    // and their files.
    void DeleteRange(uint32_t first, uint32_t last);

    EventStoragePage* GetOpenPage() const { return mpOpenPage.Get(); }
    EventStoragePage* GetFlushingPage() const { return mpFlushingPage.Get(); }
    bool HasPendingSave() const { return mpSaveJob.IsSet(); }
    CriticalSection& GetLock() { return mLock; }
    HandleObjectInfo* GetCacheInfo() const { return mSaveState.mpCacheInfo; }

    // The bytes a write of the store gives; compressed exactly when it has an open page. -1
    // when the measure could not be written.
    static int32_t GetApproxSizeOnDisk(EventStorage& store);
    // The session id of new stores and pages: the time of the engine's first start in the
    // process, in seconds since 1970.
    static uint64_t GetSessionIdForNewObjects();
    // Whether name is a page file of the store named storeName: "<store base>_Page<digits>.epage".
    static bool IsOwnPageName(const String& storeName, const String& name);

    // Registers the descriptions of stores and pages at start-up, so that their file extensions
    // are known before the first is read.
    static void RegisterTypes();

    static void DescribeMeta(MetaClassBuilder<EventStorage>& meta);
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData);
    static int32_t MetaOp_Save(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    static int32_t MetaOp_AddToCache(void* object, MetaClassDescription*, MetaMemberDescription*,
                                     void* userData);
    // Leaving the cache: the object forgets its record, so nothing it does until it is destroyed
    // (completing a save, dropping a pending flush) reaches the record being let go.
    static int32_t MetaOp_RemoveFromCache(void* object, MetaClassDescription*, MetaMemberDescription*,
                                          void* userData);
    static int32_t MetaOp_Copy(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    static int32_t MetaOp_Delete(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    static int32_t MetaOp_SetName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                  void* userData);
    static int32_t MetaOp_VisitPages(void* object, MetaClassDescription*, MetaMemberDescription*,
                                     void* userData);

    void AddRef() { mRefCount.Add(1); }
    void Release() { mRefCount.Add(-1); }
    // The completion of a save job (main thread): releases the job record and, with no save
    // left pending, lets the cache unload the store again.
    void FinishSave();
    // Waits until the store's save job in flight, if any, has completed (main thread).
    void WaitForSave();

    int32_t mVersion = 0;
    uint64_t mSessionID = 0;
    DCArray<PageEntry> mPages;
    String mName;
    uint32_t mLastEventID = 0;
    // Heap page size of the open page; 0 means 8192.
    int32_t mEventStoragePageSize = 0;
    // 1 when the store and its pages count against the session log disk limits; not stored.
    int32_t mTracked = 0;

private:
    friend struct PtrTraits<EventStorage>;
    friend class EventStorageIterator;

    // Deletes a page that will never be saved: waits for nothing it does not own.
    static void DropPage(Ptr<EventStoragePage>& page);
    // The loaded page of an entry, or null.
    static EventStoragePage* LoadEntryPage(PageEntry& entry);
    bool SerializeStore(MetaStream& stream);
    void AddEventLocked(const EventFilter& keyFilter, const EventLoggerEvent& event);

    AtomicRefCount mRefCount;
    // Process-wide event id -> store-local id, for events numbered while open.
    Map<unsigned, unsigned> mOpenIds;
    CriticalSection mLock{kLockSpinCount};
    Ptr<EventStoragePage> mpOpenPage;
    // Above 0 while a flush saves the store: the save writes no open page.
    int32_t mSyncSaveDepth = 0;
    Ptr<EventStoragePage> mpFlushingPage;
    uint32_t mFlushingMaxId = 0;
    JobCallbackPtr mpSaveJob;
    EventStorageSaveState mSaveState;
};

template <>
struct PtrTraits<EventStorage> : PtrHookCounted<EventStorage, &EventStorage::mRefCount> {};

ENGINE_TYPE_NAME(EventStorage);
ENGINE_TYPE_NAME_AS(EventStorage::PageEntry, "EventStorage::PageEntry");

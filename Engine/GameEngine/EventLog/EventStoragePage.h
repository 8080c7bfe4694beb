// EventStoragePage: one page of a stored event log, an ".epage" resource. It holds copies of
// stored events in its own LinearHeap, linked oldest first, with an index of 10007 buckets by
// store-local id. The open page of a store receives events in memory; when full it is flushed
// to its own file, named "<store base>_Page<highest id>.epage" beside the store file.
//
// Invariants: every event, group, value and index node of the page lives in mHeap; each
// listed event sits in exactly one bucket chain, bucket (mEventID mod 10007); mEventCount is
// the length of the list. Removal only unlinks: memory returns with the heap page (Trim) or
// the page.
//
// Lifetime: a page is owned by its store while open or flushing (counted through mRefCount,
// which never frees), and by the handle cache once saved. Copying a page copies its events
// into the copy's own heap; two pages never share a heap.
//
// Threads: a store's open page is changed under the store's lock; a page that is no longer
// open is used on the main thread. Saves run as jobs; the page waits for its save job before
// it is destroyed.
#pragma once

#include "Core/Job/JobCallbacks.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"
#include "GameEngine/EventLog/EventStorageSaveState.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class EventStorage;
class HandleObjectInfo;
class MetaClassDescription;
class MetaStream;
struct EventFilter;
struct MetaMemberDescription;
template <typename T>
class MetaClassBuilder;

class EventStoragePage {
public:
    static constexpr int32_t kIndexBuckets = 10007;
    // Heap page size of pages made without a store's size (class description, copies).
    static constexpr uint32_t kDefaultHeapPageSize = 8192;
    // The largest heap page size a page takes, whatever its store asks for.
    static constexpr uint32_t kMaxHeapPageSize = 64 * 1024;
    // A page is full once its heap holds this many heap pages ...
    static constexpr int32_t kFullHeapPages = 4;
    // ... and the current one has at most this many bytes left.
    static constexpr uint64_t kFullBytesLeft = 2047;
    static constexpr const char* kExtension = "epage";

    explicit EventStoragePage(uint32_t heapPageSize = kDefaultHeapPageSize);
    // Copies version, session id, flushed name, tracked flag and every event into its own heap.
    EventStoragePage(const EventStoragePage& other);
    EventStoragePage& operator=(const EventStoragePage&) = delete;
    // Waits for the page's save job, then releases everything with the heap.
    ~EventStoragePage();

    // Copies event into the page when it passes keyFilter: the copy gets its store-local id
    // from store (the parent numbered first) and keeps only the groups whose keys pass. The
    // stored copy, or null when filtered out or the heap ran out.
    EventLoggerEvent* AddEvent(EventStorage& store, const EventFilter& keyFilter,
                               const EventLoggerEvent& event);
    // Indexes and appends an event that already lives in this page's heap. False when the
    // heap could not supply the index node (the event is then not listed).
    bool AppendEvent(EventLoggerEvent* event);
    bool IsFull() const;
    // Copies mVersion, mSessionID and every event, in order, into this page's heap. False when
    // the heap ran out (the events copied so far stay).
    bool CopyEventsFrom(const EventStoragePage& page);

    // The event of a store-local id, or null (always for id 0).
    EventLoggerEvent* FindEvent(uint32_t id) const;
    // Unlinks event from its bucket chain and from the list; its memory stays in the heap.
    void RemoveEvent(EventLoggerEvent* event);
    // Removes the events with first <= id <= last; true when the page is empty afterwards.
    bool DeleteRange(uint32_t first, uint32_t last);
    // Frees the oldest heap pages, with the events in them, while the page is full (or, with
    // all set, while events remain).
    void Trim(bool all);

    int32_t GetEventCount() const { return mEventCount; }
    EventLoggerEvent* GetFirstEvent() const { return mpFirstEvent; }
    EventLoggerEvent* GetLastEvent() const { return mpLastEvent; }
    LinearHeap& GetHeap() { return mHeap; }

    // The bytes a write of the page gives (compressed sections), as int32; -1 when the
    // measure could not be written.
    static int32_t GetApproxSizeOnDisk(EventStoragePage& page);
    // "<store name without extension>_Page<maxEventId>.epage".
    static String MakePageName(const String& storeName, uint32_t maxEventId);

    // The page's layout (version, session id, flushed name block, event count, events), as in
    // the page file and after a store's open-page flag. Reading appends the events read to
    // this page; false on a damaged layout (what was read stays, unreachable by id only if
    // it was never appended).
    bool SerializeBody(MetaStream& stream);

    static void DescribeMeta(MetaClassBuilder<EventStoragePage>& meta);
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
    static int32_t MetaOp_Succeed(void* object, MetaClassDescription*, MetaMemberDescription*,
                                  void* userData);

    void AddRef() { mRefCount.Add(1); }
    void Release() { mRefCount.Add(-1); }
    int32_t GetRefCount() const { return mRefCount.Get(); }

    int32_t mVersion = 0;
    uint64_t mSessionID = 0;
    String mFlushedNameOnDisk;
    // 1 when saves of the page count against the session log disk limits.
    int32_t mTracked = 0;
    // The save job in flight (main thread), and the saves started and the cache record holding
    // the page.
    JobCallbackPtr mpSaveJob;
    EventStorageSaveState mSaveState;

private:
    friend struct PtrTraits<EventStoragePage>;

    struct IndexNode {
        EventLoggerEvent* mpEvent;
        IndexNode* mpNext;
    };

    void UnlinkFromIndex(EventLoggerEvent* event);
    // AddEvent's copy taken as one block from the heap's current page; null, nothing changed,
    // when the block does not fit there (or the page has no index).
    EventLoggerEvent* AddEventInOneBlock(EventStorage& store, const EventFilter& keyFilter,
                                         const EventLoggerEvent& event);
    // Puts event, with an index node placed in nodeMemory, at the end of the page.
    void LinkEvent(EventLoggerEvent* event, void* nodeMemory);
    void WaitForSave();

    AtomicRefCount mRefCount;
    int32_t mEventCount = 0;
    EventLoggerEvent* mpFirstEvent = nullptr;
    EventLoggerEvent* mpLastEvent = nullptr;
    IndexNode** mpIndex = nullptr;
    LinearHeap mHeap;
};

// Counts without deleting: the store's pointers and page work hold pages the cache owns.
template <>
struct PtrTraits<EventStoragePage> : PtrHookCounted<EventStoragePage, &EventStoragePage::mRefCount> {};

ENGINE_TYPE_NAME(EventStoragePage);

/*
 * Keeps a run of stored events in a heap of its own, linked in order of arrival and indexed by id
 * through hash buckets. Events arrive by AddEvent, by reading a stream or by copying another page,
 * and each way ends in LinkEvent. Removing an event only unlinks it; its memory comes back when
 * Trim frees the heap page under it or the whole page is destroyed. Saving is asynchronous:
 * MetaOp_Save opens the bookkeeping, OnPageSaveDone closes it, and deletion and destruction wait
 * for the job first.
 */
#include "GameEngine/EventLog/EventStoragePage.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/EventLog/EventFilter.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "GameEngine/EventLog/EventStorageStream.h"
#include "GameEngine/EventLog/SessionLogDiskLimits.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/System/SaveLoadManager.h"

#include <algorithm>
#include <new>

namespace {

// Smallest stored event record: id, severity, and a block of size, count and reserved word.
constexpr uint64_t kMinEventRecordBytes = 4 + 4 + 4 + 4 + 4;

} // namespace

// A heap page size of 0 selects the default, and a larger one than kMaxHeapPageSize is cut down to
// it.
EventStoragePage::EventStoragePage(uint32_t heapPageSize)
    : mSessionID(EventStorage::GetSessionIdForNewObjects()),
      mHeap(heapPageSize == 0 ? kDefaultHeapPageSize : std::min(heapPageSize, kMaxHeapPageSize)) {
    // The trailing parentheses zero the buckets, so each chain starts empty. If the allocation
    // fails, mpIndex stays null: the page then accepts no events and look-ups find nothing.
    mpIndex = new (std::nothrow) IndexNode*[kIndexBuckets]();
}

// The copy gets its own heap and its own records, so neither page depends on the other's memory.
// The new session id set by the delegated constructor is replaced by the source's in
// CopyEventsFrom.
EventStoragePage::EventStoragePage(const EventStoragePage& other) : EventStoragePage(kDefaultHeapPageSize) {
    mFlushedNameOnDisk = other.mFlushedNameOnDisk;
    mTracked = other.mTracked;
    CopyEventsFrom(other);
}

EventStoragePage::~EventStoragePage() {
    // The wait comes first because the job's completion, OnPageSaveDone, writes to this object.
    WaitForSave();
    mpFirstEvent = nullptr;
    mpLastEvent = nullptr;
    mEventCount = 0;
    // Only the bucket array comes from new. The index nodes lie in mHeap beside the events, so
    // FreeAll releases them together and no chain is walked.
    delete[] mpIndex;
    mpIndex = nullptr;
    mHeap.FreeAll();
}

void EventStoragePage::WaitForSave() {
    if (!mpSaveJob.IsSet()) {
        return;
    }
    if (JobCallbacks* callbacks = JobCallbacks::Get()) {
        callbacks->WaitIfSet(mpSaveJob, JobCallbacks::kMainQueue);
    }
}

// Returns the stored copy, or null when the filter rejects the event or memory runs out. The
// one-block path is tried first; the record-by-record path below it gives the same lists when the
// current heap page has too little room.
EventLoggerEvent* EventStoragePage::AddEvent(EventStorage& store, const EventFilter& keyFilter,
                                             const EventLoggerEvent& event) {
    if (!keyFilter.EventPasses(event)) {
        return nullptr;
    }
    // A parent always numbers below its children.
    if (EventLoggerEvent* parent = event.GetParent()) {
        // Called for its effect alone: a parent without a number gets one before the event does.
        // With 7 as the last id handed out and neither event numbered, a topmost parent becomes 8
        // and the event 9.
        store.GetLocalId(*parent);
    }
    if (EventLoggerEvent* copy = AddEventInOneBlock(store, keyFilter, event)) {
        return copy;
    }
    EventLoggerEvent* copy = EventLoggerEvent::Create(mHeap);
    if (copy == nullptr) {
        return nullptr;
    }
    copy->mMaxSeverity = event.mMaxSeverity;
    copy->SetSuppressCount(event.GetSuppressCount());
    // The event closes as it is stored: its id leaves the open-id map (or never enters it).
    copy->mEventID = store.TakeLocalId(event);
    for (const EventKeyGroup* from = event.GetFirstGroup(); from != nullptr; from = from->mpNext) {
        if (!keyFilter.KeyPasses(from->mKey)) {
            continue;
        }
        EventKeyGroup* group = copy->AppendGroup(from->mKey);
        if (group == nullptr || !group->CopyFrom(mHeap, *from)) {
            break; // the heap ran out: the copy keeps what it got
        }
    }
    // The id must be set by now, because linking picks the index bucket from it.
    return AppendEvent(copy) ? copy : nullptr;
}

// Works in two passes: the first adds up the records needed, the second builds them in one
// allocation as event, then each group followed by its values, then the index node. Two passing
// groups with 3 and 1 values take one event, two group, four value and one node record. A null
// result means that no id was taken and nothing was linked, so AddEvent can start over record by
// record.
EventLoggerEvent* EventStoragePage::AddEventInOneBlock(EventStorage& store, const EventFilter& keyFilter,
                                                       const EventLoggerEvent& event) {
    // Every record is 8-byte aligned and a multiple of 8 bytes long, so records laid end to
    // end in one block sit exactly where separate Allocs would have put them.
    static_assert(sizeof(EventLoggerEvent) % 8 == 0 && alignof(EventLoggerEvent) == 8);
    static_assert(sizeof(EventKeyGroup) % 8 == 0 && alignof(EventKeyGroup) == 8);
    static_assert(sizeof(EventValue) % 8 == 0 && alignof(EventValue) == 8);
    static_assert(sizeof(IndexNode) % 8 == 0 && alignof(IndexNode) == 8);
    // Checked before anything is allocated or numbered, since LinkEvent writes to the buckets
    // without a test of its own.
    if (mpIndex == nullptr) {
        return nullptr;
    }
    uint64_t bytes = sizeof(EventLoggerEvent) + sizeof(IndexNode);
    for (const EventKeyGroup* from = event.GetFirstGroup(); from != nullptr; from = from->mpNext) {
        // This test must match the one in the building pass below. A group built there but not
        // counted here would push the cursor past the end of the block.
        if (keyFilter.KeyPasses(from->mKey)) {
            bytes += sizeof(EventKeyGroup);
            for (const EventValue* value = from->mpFirstValue; value != nullptr; value = value->mpNext) {
                bytes += sizeof(EventValue);
            }
        }
    }
    // Only a block that surely fits where the records would go one by one (the current heap
    // page, or a fresh page when there is none; 7 bytes spare for aligning the cursor) is
    // taken at once; anything larger goes record by record, which may continue on a new heap
    // page.
    if (mHeap.GetBytesLeft() < bytes + 7) {
        return nullptr;
    }
    auto* at = static_cast<char*>(mHeap.Alloc(bytes, 8));
    if (at == nullptr) {
        return nullptr;
    }
    EventLoggerEvent* copy = EventLoggerEvent::CreateAt(at, mHeap);
    at += sizeof(EventLoggerEvent);
    copy->mMaxSeverity = event.mMaxSeverity;
    copy->SetSuppressCount(event.GetSuppressCount());
    // The event closes as it is stored: its id leaves the open-id map (or never enters it).
    copy->mEventID = store.TakeLocalId(event);
    for (const EventKeyGroup* from = event.GetFirstGroup(); from != nullptr; from = from->mpNext) {
        if (!keyFilter.KeyPasses(from->mKey)) {
            continue;
        }
        EventKeyGroup* group = copy->AppendGroupAt(at, from->mKey);
        at += sizeof(EventKeyGroup);
        for (const EventValue* value = from->mpFirstValue; value != nullptr; value = value->mpNext) {
            group->AppendValueAt(at, *value);
            at += sizeof(EventValue);
        }
    }
    // The cursor has passed every group and value and now stands on the space counted for the
    // index node.
    LinkEvent(copy, at);
    return copy;
}

// Takes the node from the heap after the event's own records, so the node never lies in an older
// heap page than its event; Trim depends on this. On false the event is left unlinked and the
// count unchanged.
bool EventStoragePage::AppendEvent(EventLoggerEvent* event) {
    if (event == nullptr || mpIndex == nullptr) {
        return false;
    }
    void* memory = mHeap.Alloc(sizeof(IndexNode), alignof(IndexNode));
    if (memory == nullptr) {
        return false;
    }
    LinkEvent(event, memory);
    return true;
}

// Adds the event at the tail of the list and its node at the head of its bucket's chain. The
// event's id must be final, because UnlinkFromIndex later computes the bucket from it again.
// nodeMemory must be room for one IndexNode that lives as long as the heap page.
void EventStoragePage::LinkEvent(EventLoggerEvent* event, void* nodeMemory) {
    IndexNode*& head = mpIndex[event->mEventID % kIndexBuckets];
    // The initializer reads the old head before the assignment replaces it, so the new node points
    // at the former first node.
    head = new (nodeMemory) IndexNode{event, head};
    event->mpNext = nullptr;
    event->mpPrev = mpLastEvent;
    if (mpLastEvent != nullptr) {
        mpLastEvent->mpNext = event;
    } else {
        mpFirstEvent = event;
    }
    mpLastEvent = event;
    ++mEventCount;
}

// Both conditions are needed: few bytes left in the current heap page says nothing while further
// heap pages may still be added.
bool EventStoragePage::IsFull() const {
    return mHeap.GetPageCount() >= kFullHeapPages && mHeap.GetBytesLeft() <= kFullBytesLeft;
}

// Takes over version and session id, then copies the events in list order. It stops with false at
// the first failure and keeps what was linked until then, so a caller that needs a complete copy
// must discard the page, as MetaOp_Copy does.
bool EventStoragePage::CopyEventsFrom(const EventStoragePage& page) {
    mVersion = page.mVersion;
    mSessionID = page.mSessionID;
    for (const EventLoggerEvent* from = page.mpFirstEvent; from != nullptr; from = from->mpNext) {
        EventLoggerEvent* copy = EventLoggerEvent::Create(mHeap);
        if (copy == nullptr || !copy->CopyFrom(*from) || !AppendEvent(copy)) {
            return false;
        }
    }
    return true;
}

EventLoggerEvent* EventStoragePage::FindEvent(uint32_t id) const {
    // Store-local ids start at 1, so 0 can never name an event.
    if (id == 0 || mpIndex == nullptr) {
        return nullptr;
    }
    for (const IndexNode* node = mpIndex[id % kIndexBuckets]; node != nullptr; node = node->mpNext) {
        // Ids that leave the same remainder share a chain, so the id itself has to be compared.
        if (node->mpEvent->mEventID == id) {
            return node->mpEvent;
        }
    }
    return nullptr;
}

void EventStoragePage::UnlinkFromIndex(EventLoggerEvent* event) {
    if (mpIndex == nullptr) {
        return;
    }
    // link points at the pointer that leads to the current node, first the bucket head and then
    // each mpNext, so removing the first node needs no separate case.
    IndexNode** link = &mpIndex[event->mEventID % kIndexBuckets];
    while (*link != nullptr) {
        if ((*link)->mpEvent == event) {
            *link = (*link)->mpNext;
            return;
        }
        link = &(*link)->mpNext;
    }
}

// The event must be linked in this page, because the count drops without a check. Its record stays
// readable in the heap, but both links are cleared, so a loop that removes events has to fetch the
// next one beforehand.
void EventStoragePage::RemoveEvent(EventLoggerEvent* event) {
    if (event == nullptr) {
        return;
    }
    UnlinkFromIndex(event);
    if (event->mpPrev != nullptr) {
        event->mpPrev->mpNext = event->mpNext;
    } else {
        mpFirstEvent = event->mpNext;
    }
    if (event->mpNext != nullptr) {
        event->mpNext->mpPrev = event->mpPrev;
    } else {
        mpLastEvent = event->mpPrev;
    }
    event->mpPrev = nullptr;
    event->mpNext = nullptr;
    --mEventCount;
}

// Returns true when the page holds no events afterwards, including when it was empty before. For a
// page holding 10 to 19 in order, the range 1 to 9 returns false at once, 10 to 14 removes five
// events and returns false, and 10 to 19 removes all and returns true.
bool EventStoragePage::DeleteRange(uint32_t first, uint32_t last) {
    if (mEventCount == 0 || mpFirstEvent == nullptr) {
        return true;
    }
    if (mpFirstEvent->mEventID > last) {
        return false;
    }
    EventLoggerEvent* event = mpFirstEvent;
    while (event != nullptr) {
        EventLoggerEvent* next = event->mpNext;
        if (event->mEventID >= first && event->mEventID <= last) {
            RemoveEvent(event);
        }
        event = next;
    }
    return mEventCount == 0;
}

// Gives back heap pages from the oldest on, dropping the events that begin there. Without all it
// stops as soon as the page no longer counts as full; with all it goes on until no event is left.
void EventStoragePage::Trim(bool all) {
    while (mHeap.GetPageCount() > 0) {
        if (!IsFull() && !(all && mEventCount > 0)) {
            return;
        }
        // Everything an event owns is allocated after the event itself, so the events whose
        // records lie in the oldest heap page are the only ones that page's memory serves.
        const int32_t oldest = mHeap.GetFirstPageNumber();
        EventLoggerEvent* event = mpFirstEvent;
        while (event != nullptr) {
            EventLoggerEvent* next = event->mpNext;
            // The address of the event record decides. An event that begins in the oldest heap
            // page goes even if its groups run on into the next one, whose bytes are reclaimed
            // only with that page.
            if (mHeap.FindPageNumber(event) == oldest) {
                RemoveEvent(event);
            }
            event = next;
        }
        // Index nodes of surviving events lie in later pages, but a chain may still pass
        // through nodes of the removed events: those were unlinked above.
        if (!mHeap.FreeFirstPage()) {
            // If no heap page was given back, another round would find the same state, so the loop
            // ends here.
            return;
        }
    }
}

// Gives the name under which a page is kept beside its store: "session.estore" with 120 as the
// highest id becomes "session_Page120.epage". EventStorage::IsOwnPageName expects this form, so
// the two must change together.
String EventStoragePage::MakePageName(const String& storeName, uint32_t maxEventId) {
    String base = storeName;
    base.RemoveExtension();
    return String::Format("%s_Page%u.%s", base.c_str(), maxEventId, kExtension);
}

int32_t EventStoragePage::GetApproxSizeOnDisk(EventStoragePage& page) {
    return EventStorageStream::MeasureObject(&page, GetMetaClassDescription<EventStoragePage>(),
                                             "EventStoragePage::GetApproxSizeOnDisk()", true);
}

// --- The stored layout ---

bool EventStoragePage::SerializeBody(MetaStream& stream) {
    // Both directions share the leading fields, so the order of these calls is the stored layout:
    // version, session id, name, event count, events. A change to one branch below needs its
    // counterpart in the other.
    const bool reading = stream.GetMode() == MetaStream::eMetaStream_Read;
    stream.SerializeInt32(&mVersion);
    stream.SerializeUInt64(&mSessionID);
    if (!EventStorageStream::SerializeStringBlock(stream, mFlushedNameOnDisk)) {
        return false;
    }
    if (!reading) {
        int32_t count = mEventCount;
        stream.SerializeInt32(&count);
        for (const EventLoggerEvent* event = mpFirstEvent; event != nullptr; event = event->mpNext) {
            EventStorageStream::WriteEvent(stream, *event);
        }
        return !stream.HasReadError();
    }
    int32_t count = 0;
    // The count is checked against the bytes left before any event is read. The smallest record
    // takes 20 bytes, so with 100 bytes left a count of 5 is accepted and 6 is refused, which
    // keeps a damaged count from driving the loop.
    if (stream.SerializeInt32(&count) != 4 || count < 0 ||
        static_cast<uint64_t>(count) > stream.GetBytesLeft() / kMinEventRecordBytes) {
        return false;
    }
    for (int32_t index = 0; index < count; ++index) {
        // The event is built in this page's heap, and AppendEvent rebuilds list and index, neither
        // of which is stored. After a failure the events read so far remain in the page.
        EventLoggerEvent* event = EventStorageStream::ReadEvent(stream, mHeap);
        if (event == nullptr || !AppendEvent(event)) {
            return false;
        }
    }
    return !stream.HasReadError();
}

int32_t EventStoragePage::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription*, void* userData) {
    auto* page = static_cast<EventStoragePage*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (page == nullptr || stream == nullptr || !EventStorageStream::CheckClass(*stream, description)) {
        return MetaOpResult_Error;
    }
    return page->SerializeBody(*stream) ? MetaOpResult_Succeed : MetaOpResult_Error;
}

// Ignores the object. userData, when given, must point at an int32_t, which receives 1.
int32_t EventStoragePage::MetaOp_Succeed(void*, MetaClassDescription*, MetaMemberDescription*,
                                         void* userData) {
    if (userData != nullptr) {
        *static_cast<int32_t*>(userData) = 1;
    }
    return MetaOpResult_Succeed;
}

// --- Resource operations ---

namespace {

// Completion of a page save. It reverses what MetaOp_Save began, testing mTracked again, so that
// field must not change while a save is in flight or the operation count would no longer balance.
// The page is not touched after EndSave.
void OnPageSaveDone(void* object) {
    auto* page = static_cast<EventStoragePage*>(object);
    page->mpSaveJob.Release();
    if (page->mTracked == 0) {
        SaveLoadManager::EndOperation();
    }
    page->mSaveState.EndSave();
}

} // namespace

// A tracked page must first get room under the disk limits; an untracked one is counted as a
// running operation instead. mFlushedNameOnDisk has to be set before the call, because the limits
// record the file under that name.
int32_t EventStoragePage::MetaOp_Save(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                      void* userData) {
    auto* page = static_cast<EventStoragePage*>(object);
    auto* request = static_cast<ResourceSaveRequest*>(userData);
    if (page == nullptr || request == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t size = 0;
    if (page->mTracked != 0) {
        size = GetApproxSizeOnDisk(*page);
        SessionLogDiskLimits* limits = SessionLogDiskLimits::Get();
        // A failed measure or a refused reservation ends the save before BeginSave, so there is no
        // save state to undo.
        if (size < 0 || (limits != nullptr && !limits->Reserve(size))) {
            return MetaOpResult_Error;
        }
    }
    request->mbCompress = 1;
    // Begun before the job is started, so that the EndSave in OnPageSaveDone always has its
    // counterpart.
    page->mSaveState.BeginSave();
    // An untracked page's write counts as a write in flight until it completes, as its store's.
    if (page->mTracked == 0) {
        SaveLoadManager::BeginOperation(false);
    }
    // When the job cannot be started, the steps taken above are undone here rather than in
    // OnPageSaveDone.
    if (!Meta::SaveResourceAsync(object, description, request, &page->mpSaveJob, &OnPageSaveDone)) {
        if (page->mTracked == 0) {
            SaveLoadManager::EndOperation();
        }
        page->mSaveState.EndSave();
        return MetaOpResult_Error;
    }
    if (page->mTracked != 0) {
        if (SessionLogDiskLimits* limits = SessionLogDiskLimits::Get()) {
            limits->AddFile(page->mFlushedNameOnDisk, static_cast<uint64_t>(size));
        }
    }
    return MetaOpResult_Succeed;
}

// The save state is told whatever the default operation returned, so it does not go on using a
// record that is being let go.
int32_t EventStoragePage::MetaOp_RemoveFromCache(void* object, MetaClassDescription* description,
                                                 MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultRemoveFromCache(object, description, member, userData);
    if (auto* page = static_cast<EventStoragePage*>(object)) {
        page->mSaveState.OnRemovedFromCache(userData);
    }
    return result;
}

int32_t EventStoragePage::MetaOp_AddToCache(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    auto* page = static_cast<EventStoragePage*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    // The record is remembered only after the default operation succeeded.
    if (result == MetaOpResult_Succeed && page != nullptr && info != nullptr) {
        page->mSaveState.OnAddedToCache(info);
    }
    return result;
}

// Copies a page by duplicating its events in memory and saving the duplicate under the target
// name, rather than copying the file's bytes.
int32_t EventStoragePage::MetaOp_Copy(void*, MetaClassDescription* description, MetaMemberDescription*,
                                      void* userData) {
    auto* request = static_cast<ResourceCopyRequest*>(userData);
    if (request == nullptr || request->mpSource == nullptr || !request->mpTargetLocation) {
        return MetaOpResult_Error;
    }
    auto* source = static_cast<EventStoragePage*>(request->mpSource->GetObject());
    if (source == nullptr) {
        return MetaOpResult_Error;
    }
    // Creating the target first shows whether the location can be written before any event is
    // copied.
    Ptr<DataStream> created =
        request->mpTargetLocation->CreateResource(request->mTargetName, ResourceConcreteLocation::kOpenWrite);
    if (!created) {
        return MetaOpResult_Error;
    }
    // Drops this reference to the stream, so it is not held while the save writes to the same
    // name.
    created = nullptr;
    auto* copy = new (std::nothrow) EventStoragePage(kDefaultHeapPageSize);
    if (copy == nullptr) {
        return MetaOpResult_Error;
    }
    // Set before the save, because MetaOp_Save chooses between disk limits and operation count by
    // this field.
    copy->mTracked = source->mTracked;
    copy->mFlushedNameOnDisk = request->mTargetName;
    if (!copy->CopyEventsFrom(*source)) {
        delete copy;
        return MetaOpResult_Error;
    }
    // From here on the request carries the new page, and this function no longer deletes it, even
    // if the save below reports an error.
    request->mpNewObject = copy;
    ResourceSaveRequest save;
    save.mName = Symbol(request->mTargetName);
    save.mpLocation = request->mpTargetLocation;
    return MetaOp_Save(copy, description, nullptr, &save);
}

int32_t EventStoragePage::MetaOp_Delete(void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* userData) {
    auto* request = static_cast<ResourceSaveRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    // The record's object pointer is untyped, so the description is compared before the cast.
    if (request->mpInfo != nullptr && request->mpInfo->GetTypeDescription() == description) {
        if (auto* page = static_cast<EventStoragePage*>(request->mpInfo->GetObjectPointer())) {
            // A write still in flight has to finish first, or it could put the file back after the
            // deletion.
            page->WaitForSave();
        }
    }
    return Meta::DefaultDeleteResource(object, description, member, userData);
}

// --- Reflection ---

namespace {

// NewPage and DeletePage form one pair and allocate the object themselves; ConstructPage and
// DestroyPage form the other and work in storage that the caller owns.
void* NewPage() {
    return new (std::nothrow) EventStoragePage(EventStoragePage::kDefaultHeapPageSize);
}
void DeletePage(void* object) {
    delete static_cast<EventStoragePage*>(object);
}
void ConstructPage(void* storage) {
    ::new (storage) EventStoragePage(EventStoragePage::kDefaultHeapPageSize);
}
void CopyConstructPage(void* destination, const void* source) {
    ::new (destination) EventStoragePage(*static_cast<const EventStoragePage*>(source));
}
void DestroyPage(void* object) {
    static_cast<EventStoragePage*>(object)->~EventStoragePage();
}

constexpr MetaObjectFunctions kPageObjectFunctions = {
    &NewPage, &DeletePage, &ConstructPage, &CopyConstructPage, &DestroyPage, nullptr,
};

} // namespace

// The events are not described as members: they are stored only through MetaOp_Serialize, which
// calls SerializeBody and does not go through the member list. A new stored field therefore has to
// be added to SerializeBody as well as here.
void EventStoragePage::DescribeMeta(MetaClassBuilder<EventStoragePage>& meta) {
    meta.Extension(kExtension)
        .ObjectFunctions(&kPageObjectFunctions)
        .Operation<MetaOperation_Save, &EventStoragePage::MetaOp_Save>()
        .Operation<MetaOperation_ReadFromLocation, &EventStoragePage::MetaOp_Copy>()
        .Operation<MetaOperation_DeleteResource, &EventStoragePage::MetaOp_Delete>()
        .Operation<69, &EventStoragePage::MetaOp_Succeed>()
        .Operation<MetaOperation_Serialize, &EventStoragePage::MetaOp_Serialize>()
        .Operation<MetaOperation_AddToCache, &EventStoragePage::MetaOp_AddToCache>()
        .Operation<MetaOperation_RemoveFromCache, &EventStoragePage::MetaOp_RemoveFromCache>()
        .Member<&EventStoragePage::mVersion>("mVersion")
        .Member<&EventStoragePage::mSessionID>("mSessionID")
        .Member<&EventStoragePage::mFlushedNameOnDisk>("mFlushedNameOnDisk");
}

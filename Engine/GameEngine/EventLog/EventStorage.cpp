/*
 * Keeps logged events in pages: new events go to one open page in memory, and full pages are
 * written as files of their own and listed with the highest id handed out so far. A flush has two
 * halves: BeginFlush moves the open page aside under mLock, and FinishFlush later writes it, hands
 * it to the handle cache and saves the store's own file. Queries and deletions first finish a
 * pending flush, because a page set aside is in neither the list nor the open slot. The MetaOp
 * functions plug the store into the resource system for saving, reading, copying, caching and
 * deletion, and keep page files beside their store under names derived from it.
 */
#include "GameEngine/EventLog/EventStorage.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/EventLog/EventFilter.h"
#include "GameEngine/EventLog/EventLog_Store.h"
#include "GameEngine/EventLog/EventStorageIterator.h"
#include "GameEngine/EventLog/EventStorageStream.h"
#include "GameEngine/EventLog/SessionLogDiskLimits.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/System/SaveLoadManager.h"

#include <algorithm>
#include <ctime>
#include <new>

namespace {

// A page entry holds at least its handle block (length and name) and its id.
constexpr uint64_t kMinPageEntryBytes = 4 + 8 + 4;

// Returns at once when no job is set, and also waits for nothing when there is no JobCallbacks
// instance.
void WaitForJob(JobCallbackPtr& job) {
    if (!job.IsSet()) {
        return;
    }
    if (JobCallbacks* callbacks = JobCallbacks::Get()) {
        callbacks->WaitIfSet(job, JobCallbacks::kMainQueue);
    }
}

MetaClassDescription* PageHandleType() {
    return GetMetaClassDescription<Handle<EventStoragePage>>();
}

} // namespace

// ===================================== Life =====================================

EventStorage::EventStorage() : mSessionID(GetSessionIdForNewObjects()) {}

// The open and flushing pages are shared with the source through their pointers, not cloned, so
// DropPage has to look at the reference count. mLock is not in the list: the new object gets its
// own lock.
EventStorage::EventStorage(const EventStorage& other)
    : mVersion(other.mVersion), mSessionID(other.mSessionID), mPages(other.mPages), mName(other.mName),
      mLastEventID(other.mLastEventID), mEventStoragePageSize(other.mEventStoragePageSize),
      mTracked(other.mTracked), mOpenIds(other.mOpenIds), mpOpenPage(other.mpOpenPage),
      mSyncSaveDepth(other.mSyncSaveDepth), mpFlushingPage(other.mpFlushingPage),
      mFlushingMaxId(other.mFlushingMaxId), mpSaveJob(other.mpSaveJob), mSaveState(other.mSaveState) {}

// The order matters. Finishing the flush may itself start a save of the store, and with no flush
// pending FinishFlush waits for nothing, so the save job is waited for separately. Its completion
// callback works on a raw pointer to this store, so it has to run before the members go.
EventStorage::~EventStorage() {
    FinishFlush(true);
    WaitForJob(mpSaveJob);
    DropPage(mpOpenPage);
    DropPage(mpFlushingPage);
    mpSaveJob.Release();
}

// The count is read before the pointer is cleared, since afterwards this reference is no longer in
// it. With a count of 2 only the reference goes; with a count of 1 the page is deleted too.
void EventStorage::DropPage(Ptr<EventStoragePage>& page) {
    EventStoragePage* object = page.Get();
    if (object == nullptr) {
        return;
    }
    // A page shared with a copy of the store is deleted by the last holder.
    const bool last = object->GetRefCount() <= 1;
    page = nullptr;
    if (last) {
        delete object;
    }
}

// Stores created in the same process run start with the same session id, because it comes from the
// process start time and not from the moment of creation.
uint64_t EventStorage::GetSessionIdForNewObjects() {
    return static_cast<uint64_t>(GameEngine::GetProcessStartTime());
}

// A zero or negative size selects the default. The sign is tested before the cast, as a negative
// value would otherwise turn into a huge unsigned one.
uint32_t EventStorage::GetOpenPageHeapSize() const {
    if (mEventStoragePageSize <= 0) {
        return EventStoragePage::kDefaultHeapPageSize;
    }
    // The size may come from a file: a heap page never takes more than the cap, whatever it
    // claims.
    return std::min(static_cast<uint32_t>(mEventStoragePageSize), EventStoragePage::kMaxHeapPageSize);
}

// Accepts the store's base name, "_Page", at least one decimal digit and the page extension. For
// the base "Run", a name starting "Run_Page12" passes, while "Run_Page1a" fails in the digit loop.
// A store name with an empty base owns no pages.
bool EventStorage::IsOwnPageName(const String& storeName, const String& name) {
    String base = storeName;
    base.RemoveExtension();
    if (base.empty()) {
        return false;
    }
    const String head = base + "_Page";
    const String tail = String(".") + EventStoragePage::kExtension;
    // The length test comes first for two reasons: it demands at least one character between head
    // and tail, and it keeps the unsigned subtraction in the loop below from wrapping.
    if (name.length() <= head.length() + tail.length() || !name.StartsWith(head) || !name.EndsWith(tail)) {
        return false;
    }
    for (uint64_t at = head.length(); at < name.length() - tail.length(); ++at) {
        if (name[at] < '0' || name[at] > '9') {
            return false;
        }
    }
    return true;
}

// ===================================== Storing =====================================

void EventStorage::AddClosedEvent(const EventFilter* keyFilter, const EventLoggerEvent& event) {
    // A null filter means the event is not stored, yet its reserved id is still forgotten. The
    // erase follows the add, so that the id can still be looked up while the event is being
    // stored.
    CriticalSectionScope lock(&mLock);
    if (keyFilter != nullptr) {
        AddEventLocked(*keyFilter, event);
    }
    if (!mOpenIds.empty()) {
        mOpenIds.erase(event.mEventID);
    }
}

void EventStorage::AddEvent(const EventFilter& keyFilter, const EventLoggerEvent& event) {
    CriticalSectionScope lock(&mLock);
    AddEventLocked(keyFilter, event);
}

// The caller holds mLock. The open page is created on the first event after a flush or at the
// start, and if it cannot be allocated the event is not stored. A full page is only set aside
// here; the file is written by FinishFlush.
void EventStorage::AddEventLocked(const EventFilter& keyFilter, const EventLoggerEvent& event) {
    if (!mpOpenPage) {
        auto* page = new (std::nothrow) EventStoragePage(GetOpenPageHeapSize());
        if (page == nullptr) {
            return;
        }
        // The page takes over the store's tracking state when it is created, so a later change of
        // the store's value does not reach it through this code.
        page->mTracked = mTracked;
        mpOpenPage = page;
    }
    mpOpenPage->AddEvent(*this, keyFilter, event);
    // Events added on other threads never start a flush; the next one on the main thread does.
    if (!mpFlushingPage && mpOpenPage->IsFull() && IsMainThread()) {
        BeginFlush();
    }
}

// Reserves an id for an event and remembers it, so that repeated calls agree. With mLastEventID at
// 41 the first call returns 42, and so does a second call for the same event. This takes no lock
// itself, although ForgetOpenId changes the same map under mLock.
uint32_t EventStorage::GetLocalId(const EventLoggerEvent& event) {
    auto found = mOpenIds.find(event.mEventID);
    if (found != mOpenIds.end()) {
        return found->second;
    }
    ++mLastEventID;
    mOpenIds.insert(event.mEventID, mLastEventID);
    return mLastEventID;
}

// Uses up the id that GetLocalId reserved, or hands out the next one. If 42 was reserved for the
// event and the counter has since reached 50, the result is 42 and the counter stays at 50;
// without a reservation it is 51.
uint32_t EventStorage::TakeLocalId(const EventLoggerEvent& event) {
    if (mOpenIds.empty()) {
        return ++mLastEventID;
    }
    auto found = mOpenIds.find(event.mEventID);
    if (found != mOpenIds.end()) {
        const uint32_t id = found->second;
        mOpenIds.erase(found);
        return id;
    }
    return ++mLastEventID;
}

// Drops a reservation without storing the event. The counter is not turned back, so the id is left
// as a gap in the numbering.
void EventStorage::ForgetOpenId(const EventLoggerEvent& event) {
    CriticalSectionScope lock(&mLock);
    mOpenIds.erase(event.mEventID);
}

// Does no file work and takes no lock, so callers hold mLock around it. If the last entry's bound
// is 40 and mLastEventID is still 40, no id has been handed out since and the open page stays
// where it is.
void EventStorage::BeginFlush() {
    if (!mPages.IsEmpty() && mPages[mPages.GetSize() - 1].mMaxEventID >= mLastEventID) {
        return; // nothing new since the last flush
    }
    if (!mpOpenPage || mpFlushingPage) {
        return;
    }
    // The bound is taken together with the page, because the counter can go on rising as new
    // events arrive before FinishFlush gets to write. It later becomes both the entry's
    // mMaxEventID and part of the page's file name.
    mpFlushingPage = mpOpenPage;
    mFlushingMaxId = mLastEventID;
    mpOpenPage = nullptr;
}

// With wait set this goes through WaitFlush, which waits for the save job and calls back with wait
// unset, so the recursion is one level deep. Without it, a save still in flight makes the call
// return, and the page stays set aside for a later call.
void EventStorage::FinishFlush(bool wait) {
    if (wait) {
        WaitFlush();
        return;
    }
    if (!mpFlushingPage || mpSaveJob.IsSet()) {
        return;
    }
    // Page files live where the store lives, so a store without a cache entry or location has
    // nowhere to write. Its flushing page is then dropped together with its events, and no entry
    // is added.
    Ptr<ResourceConcreteLocation> location =
        mSaveState.mpCacheInfo != nullptr ? mSaveState.mpCacheInfo->GetLocation() : nullptr;
    if (!location) {
        CriticalSectionScope lock(&mLock);
        DropPage(mpFlushingPage);
        mFlushingMaxId = 0;
        return;
    }
    EventStoragePage* page = mpFlushingPage.Get();
    const String name = EventStoragePage::MakePageName(mName, mFlushingMaxId);
    page->mFlushedNameOnDisk = name;
    const Symbol nameSymbol(name);

    Handle<EventStoragePage> handle;
    bool saved = false;
    // Asked before CreateResource, since afterwards a file of that name may exist just because it
    // was made here. The answer decides whether a failed save may delete it.
    const bool existed = location->HasResource(nameSymbol);
    if (location->CreateResource(name, ResourceConcreteLocation::kOpenWrite)) {
        ResourceSaveRequest request;
        request.mName = nameSymbol;
        request.mpLocation = location;
        saved = Meta::PerformOperation(page, GetMetaClassDescription<EventStoragePage>(), nullptr,
                                       MetaOperation_Save, &request) == MetaOpResult_Succeed;
        // A page that was not written leaves no empty file of its name behind.
        if (!saved && !existed) {
            location->DeleteResource(nameSymbol);
        }
    }
    if (saved) {
        // From here the cache owns the page.
        const HandleBase cached = HandleObjectCache::AddCachedObject(
            location->GetAddress().MakeChild(nameSymbol), page, GetMetaClassDescription<EventStoragePage>());
        handle.SetObjectInfo(cached.GetHandleObjectInfo());
    }
    {
        CriticalSectionScope lock(&mLock);
        // After a successful save the pointer is only cleared: the cached handle refers to the
        // page now, and DropPage could delete the object under it. A page that was not saved has
        // no other owner here and goes through DropPage.
        if (saved) {
            mpFlushingPage = nullptr;
        } else {
            DropPage(mpFlushingPage);
        }
        if (mPages.GetSize() == mPages.GetCapacity()) {
            mPages.AdjustCapacity(std::max(10, mPages.GetCapacity()));
        }
        // The entry is added even when the save failed, then with an empty handle. LoadEntryPage
        // returns null for it and the queries pass on to the next page, while the id bound stays
        // on record.
        PageEntry entry;
        entry.mhPage = handle;
        entry.mMaxEventID = mFlushingMaxId;
        mPages.Push(entry);
        mFlushingMaxId = 0;
    }
    // Saves the store's own file so that it lists the new entry. The raised depth tells
    // SerializeStore, on the main thread, to leave the open page out. mpCacheInfo cannot be null
    // here, because the location came from it.
    ++mSyncSaveDepth;
    mSaveState.mpCacheInfo->Save();
    --mSyncSaveDepth;
}

// The wait has to come first, as FinishFlush(false) does nothing while mpSaveJob is set; the job
// is released in FinishSave.
void EventStorage::WaitFlush() {
    if (!mpFlushingPage) {
        return;
    }
    WaitForJob(mpSaveJob);
    FinishFlush(false);
}

// An earlier flush is finished first, because BeginFlush refuses to start while a page is still
// set aside. The lock covers only the handover, and FinishFlush takes it again for its own
// updates.
void EventStorage::ForceFlush() {
    WaitFlush();
    {
        CriticalSectionScope lock(&mLock);
        BeginFlush();
    }
    FinishFlush(false);
}

// ===================================== Queries =====================================

EventStoragePage* EventStorage::LoadEntryPage(PageEntry& entry) {
    // Null covers both an entry whose page was never written and a page that fails to load.
    // Callers skip such entries and do not treat them as an error.
    if (entry.mhPage.IsEmpty() || !entry.mhPage.EnsureLoaded()) {
        return nullptr;
    }
    return entry.mhPage.GetObject();
}

// Entries stand in order of their id bounds, so the first one that reaches the id and whose page
// loads gives the answer, even if that is null. With bounds 40 and 90, id 55 skips the first and
// asks the second, while id 95 goes to the open page.
EventLoggerEvent* EventStorage::FindEvent(uint32_t id) {
    WaitFlush();
    CriticalSectionScope lock(&mLock);
    if (mLastEventID < id) {
        return nullptr;
    }
    for (PageEntry& entry : mPages) {
        if (entry.mMaxEventID < id) {
            continue;
        }
        if (EventStoragePage* page = LoadEntryPage(entry)) {
            return page->FindEvent(id);
        }
    }
    return mpOpenPage ? mpOpenPage->FindEvent(id) : nullptr;
}

void EventStorage::Begin(EventStorageIterator& iterator) {
    WaitFlush();
    iterator.Start(this, 0, true);
}

// The index equal to the entry count stands for the open page. With 3 entries that is 3, and when
// the open page is missing or empty the start moves back to 2. With no entries it stays 0.
void EventStorage::Last(EventStorageIterator& iterator) {
    WaitFlush();
    int32_t index = mPages.GetSize();
    bool openEmpty = false;
    {
        CriticalSectionScope lock(&mLock);
        openEmpty = !mpOpenPage || mpOpenPage->GetEventCount() == 0;
    }
    if (index > 0 && openEmpty) {
        --index;
    }
    iterator.Start(this, index, false);
}

// Entries that end before the range are skipped, and the loop stops at the first that reaches its
// end. With bounds 40, 90 and 130 and the range 50 to 80, only the second page is touched, and the
// open page is left alone because stopped is set.
void EventStorage::DeleteRange(uint32_t first, uint32_t last) {
    WaitFlush();
    bool stopped = false;
    for (PageEntry& entry : mPages) {
        if (entry.mMaxEventID >= first) {
            if (EventStoragePage* page = LoadEntryPage(entry)) {
                // Keeps a reference to the page for the length of the deletion, in addition to the
                // one behind the entry's handle.
                Ptr<EventStoragePage> hold(page);
                page->DeleteRange(first, last);
            }
        }
        if (entry.mMaxEventID >= last) {
            stopped = true;
            break;
        }
    }
    // The open page is reached only when no entry's bound covers the end of the range. It is
    // trimmed only if its DeleteRange returns true.
    if (!stopped) {
        CriticalSectionScope lock(&mLock);
        if (mpOpenPage && mLastEventID >= first && mpOpenPage->DeleteRange(first, last)) {
            mpOpenPage->Trim(true);
        }
    }
    // Pages left without events lose their entry and their file. Walking backwards means a removal
    // shifts only positions already visited. An entry whose page cannot be loaded stays, as
    // nothing shows that it is empty.
    for (int32_t index = mPages.GetSize() - 1; index >= 0; --index) {
        EventStoragePage* page = LoadEntryPage(mPages[index]);
        if (page == nullptr || page->GetEventCount() != 0) {
            continue;
        }
        // The handle is copied out first, because removing the element destroys the entry that
        // holds it and the resource deletion still needs it.
        HandleBase handle = mPages[index].mhPage;
        mPages.RemoveElement(index);
        HandleObjectCache::DeleteResource(handle);
    }
}

// ===================================== The stored layout =====================================

bool EventStorage::SerializeStore(MetaStream& stream) {
    // Events may arrive on other threads while the store is written or measured: the open
    // page, the ids and the entries are read under the lock.
    CriticalSectionScope lock(&mLock);
    // One routine serves both directions, so the fields have to stay in the same order for reading
    // and writing. Only the entry list and the open page branch on the mode.
    const bool reading = stream.GetMode() == MetaStream::eMetaStream_Read;
    stream.SerializeInt32(&mVersion);
    stream.SerializeUInt64(&mSessionID);

    // The page entries: a block of the count, then each handle in a block and its id.
    if (!reading) {
        stream.BeginBlock();
        int32_t count = mPages.GetSize();
        stream.SerializeInt32(&count);
        for (PageEntry& entry : mPages) {
            stream.BeginBlock();
            Meta::PerformOperation(&entry.mhPage, PageHandleType(), nullptr, MetaOperation_Serialize,
                                   &stream);
            stream.EndBlock();
            stream.SerializeUInt32(&entry.mMaxEventID);
        }
        stream.EndBlock();
    } else {
        if (!stream.BeginBlock()) {
            stream.EndBlock();
            return false;
        }
        int32_t count = 0;
        // The count is checked against the bytes left before anything is read. At 16 bytes an
        // entry, 160 remaining bytes allow at most 10 entries, so a damaged count cannot drive a
        // long loop or large allocations.
        bool ok = stream.SerializeInt32(&count) == 4 && count >= 0 &&
                  static_cast<uint64_t>(count) <= stream.GetBytesLeft() / kMinPageEntryBytes;
        for (int32_t index = 0; ok && index < count; ++index) {
            PageEntry entry;
            ok = stream.BeginBlock();
            if (ok) {
                ok = Meta::PerformOperation(&entry.mhPage, PageHandleType(), nullptr, MetaOperation_Serialize,
                                            &stream) == MetaOpResult_Succeed;
            }
            // The block is closed even when its contents failed, to keep begin and end paired; ok
            // carries the failure on and ends the loop.
            stream.EndBlock();
            ok = ok && stream.SerializeUInt32(&entry.mMaxEventID) == 4 && !stream.HasReadError();
            if (ok) {
                ok = mPages.Push(entry) != nullptr;
            }
        }
        stream.EndBlock();
        if (!ok || stream.HasReadError()) {
            return false;
        }
    }
    if (!EventStorageStream::SerializeStringBlock(stream, mName)) {
        return false;
    }
    stream.SerializeUInt32(&mLastEventID);
    stream.SerializeInt32(&mEventStoragePageSize);

    // The open page follows its flag; the save that ends a flush writes none.
    bool hasOpenPage = false;
    if (!reading) {
        // The open page is left out only for the main thread, where the flush save raises
        // mSyncSaveDepth. A write running on another thread at that time still includes it.
        hasOpenPage = mpOpenPage && !(mSyncSaveDepth > 0 && IsMainThread());
    }
    if (stream.SerializeBool(&hasOpenPage) == 0 || stream.HasReadError()) {
        return false;
    }
    if (!reading) {
        return !hasOpenPage || mpOpenPage->SerializeBody(stream);
    }
    if (hasOpenPage) {
        // The page size was read just above, so the heap size follows the stored setting, limited
        // by the cap in GetOpenPageHeapSize.
        auto* page = new (std::nothrow) EventStoragePage(GetOpenPageHeapSize());
        if (page == nullptr) {
            return false;
        }
        if (!page->SerializeBody(stream)) {
            delete page;
            return false;
        }
        // The present open page is replaced only once the new body has been read in full. Until
        // then no Ptr holds the new page, which is why the failure path deletes it directly.
        DropPage(mpOpenPage);
        mpOpenPage = page;
    }
    // Entries name only this store's own page files; an entry read that names anything else
    // is dropped, so that nothing the store does later can reach a foreign file.
    for (int32_t index = mPages.GetSize() - 1; index >= 0; --index) {
        const Symbol* named = mPages[index].mhPage.GetObjectName();
        // An entry without a name comes from a page that was never written. It points at no file,
        // so it is kept for its id bound.
        if (named == nullptr || named->IsEmpty()) {
            continue;
        }
        // The expected name is rebuilt from the store's name and the entry's own bound, so an
        // entry with bound 90 has to carry exactly the name MakePageName gives for 90. A valid
        // page name with a different number is dropped as well.
        if (*named != Symbol(EventStoragePage::MakePageName(mName, mPages[index].mMaxEventID))) {
            mPages.RemoveElement(index);
        }
    }
    return !stream.HasReadError();
}

int32_t EventStorage::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                       MetaMemberDescription*, void* userData) {
    auto* store = static_cast<EventStorage*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    // The stream's class check comes before any field is touched, so a mismatch leaves the store
    // as it was.
    if (store == nullptr || stream == nullptr || !EventStorageStream::CheckClass(*stream, description)) {
        return MetaOpResult_Error;
    }
    return store->SerializeStore(*stream) ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t EventStorage::GetApproxSizeOnDisk(EventStorage& store) {
    bool compress = false;
    {
        // The lock is held only to look at the open page, and measuring runs after its release.
        // The compress choice follows the same test as in MetaOp_Save, so the estimate is made for
        // the form that is written.
        CriticalSectionScope lock(&store.mLock);
        compress = static_cast<bool>(store.mpOpenPage);
    }
    return EventStorageStream::MeasureObject(&store, GetMetaClassDescription<EventStorage>(),
                                             "EventStorage::GetApproxSizeOnDisk()", compress);
}

// ===================================== Resource operations =====================================

namespace {

void OnStoreSaveDone(void* object) {
    auto* store = static_cast<EventStorage*>(object);
    store->FinishSave();
}

} // namespace

void EventStorage::WaitForSave() {
    WaitForJob(mpSaveJob);
}

// Runs when the save job completes and undoes what MetaOp_Save began. mTracked must still be zero
// or non-zero as it was at the start, otherwise the begin and end calls to SaveLoadManager no
// longer pair up.
void EventStorage::FinishSave() {
    mpSaveJob.Release();
    if (mTracked == 0) {
        SaveLoadManager::EndOperation();
    }
    mSaveState.EndSave();
}

int32_t EventStorage::MetaOp_Save(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                  void* userData) {
    auto* store = static_cast<EventStorage*>(object);
    auto* request = static_cast<ResourceSaveRequest*>(userData);
    if (store == nullptr || request == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t size = 0;
    // Tracked stores are held to the disk limits. The size is measured and reserved before
    // BeginSave, so a refusal has no started save to undo. A negative size means that measuring
    // failed; without a SessionLogDiskLimits instance no limit applies.
    if (store->mTracked != 0) {
        size = GetApproxSizeOnDisk(*store);
        SessionLogDiskLimits* limits = SessionLogDiskLimits::Get();
        if (size < 0 || (limits != nullptr && !limits->Reserve(size))) {
            return MetaOpResult_Error;
        }
    }
    {
        CriticalSectionScope lock(&store->mLock);
        request->mbCompress = store->mpOpenPage ? 1 : 0;
    }
    store->mSaveState.BeginSave();
    // An untracked store's write counts as a write in flight until it completes.
    if (store->mTracked == 0) {
        SaveLoadManager::BeginOperation(false);
    }
    // If the write cannot be started, the operation count and the save state are put back here
    // instead of in FinishSave. On success both stay open until the callback.
    if (!Meta::SaveResourceAsync(object, description, request, &store->mpSaveJob, &OnStoreSaveDone)) {
        if (store->mTracked == 0) {
            SaveLoadManager::EndOperation();
        }
        store->mSaveState.EndSave();
        return MetaOpResult_Error;
    }
    // For a tracked store the operation ends here: the file is entered in the limits under the
    // store's name, and the pages are not saved again.
    if (store->mTracked != 0) {
        if (SessionLogDiskLimits* limits = SessionLogDiskLimits::Get()) {
            limits->AddFile(store->mName, static_cast<uint64_t>(size));
        }
        return MetaOpResult_Succeed;
    }
    int32_t result = MetaOpResult_Succeed;
    // Pages of an untracked store are saved along with it. One failing page turns the result into
    // an error but does not keep the rest from being saved, nor does it stop the store's own write
    // already started.
    for (PageEntry& entry : store->mPages) {
        if (!entry.mhPage.IsEmpty() && !entry.mhPage.Save()) {
            result = MetaOpResult_Error;
        }
    }
    return result;
}

int32_t EventStorage::MetaOp_RemoveFromCache(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultRemoveFromCache(object, description, member, userData);
    // The save state is told even when the default removal reports an error, and the default's
    // result is passed on unchanged.
    if (auto* store = static_cast<EventStorage*>(object)) {
        store->mSaveState.OnRemovedFromCache(userData);
    }
    return result;
}

int32_t EventStorage::MetaOp_AddToCache(void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    auto* store = static_cast<EventStorage*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (result != MetaOpResult_Succeed || store == nullptr || info == nullptr) {
        return result;
    }
    info->SetMarkedFlag(true);
    // The save state gets the cache entry here, and FinishFlush later takes the location for page
    // files from it.
    store->mSaveState.OnAddedToCache(info);
    Ptr<ResourceConcreteLocation> location = info->GetLocation();
    if (!location) {
        return result;
    }
    // Page names are checked against the name the store was read under; a store whose stored
    // name is not the one it is cached under could name another store's pages, so it keeps
    // none of them.
    if (Symbol(store->mName) != info->GetObjectName()) {
        for (PageEntry& entry : store->mPages) {
            entry.mhPage.Clear();
        }
    }
    // Pages are found beside their store, and only there: a page that is not there cannot be
    // loaded, and nothing the store does reaches a file of that name elsewhere.
    for (PageEntry& entry : store->mPages) {
        HandleObjectInfo* page = entry.mhPage.GetHandleObjectInfo();
        // Pages already loaded, or already addressed beside the store, keep their handle. The
        // others are pointed at the same file name in the store's own location.
        if (page == nullptr || entry.mhPage.IsLoaded() || page->GetLocation().Get() == location.Get()) {
            continue;
        }
        const Symbol name = page->GetObjectName();
        if (name.IsEmpty()) {
            continue;
        }
        entry.mhPage.SetObjectFromAddress(location->GetAddress().MakeChild(name),
                                          GetMetaClassDescription<EventStoragePage>());
    }
    return result;
}

int32_t EventStorage::MetaOp_SetName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                     void* userData) {
    auto* store = static_cast<EventStorage*>(object);
    auto* name = static_cast<String*>(userData);
    if (store == nullptr || name == nullptr) {
        return MetaOpResult_Error;
    }
    // Later page names are built from this value. Entries already in the list keep the handles
    // they have.
    store->mName = *name;
    return MetaOpResult_Succeed;
}

int32_t EventStorage::MetaOp_VisitPages(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    // Reports success without visiting anything, so a visitor learns of no page handles from the
    // store.
    return MetaOpResult_Succeed;
}

int32_t EventStorage::MetaOp_Copy(void*, MetaClassDescription* description, MetaMemberDescription*,
                                  void* userData) {
    auto* request = static_cast<ResourceCopyRequest*>(userData);
    if (request == nullptr || request->mpSource == nullptr || !request->mpTargetLocation) {
        return MetaOpResult_Error;
    }
    // The source comes from the request; the object pointer passed to the operation is not used.
    auto* source = static_cast<EventStorage*>(request->mpSource->GetObject());
    if (source == nullptr) {
        return MetaOpResult_Error;
    }
    // An untracked source's copy counts as a write in flight on every path out.
    struct WriteInFlight {
        // The flag is fixed at construction, so begin and end pair up even if the source's
        // mTracked changes meanwhile. The copy's own asynchronous write is counted separately by
        // MetaOp_Save, which begins before this guard ends.
        bool mbOn;
        explicit WriteInFlight(bool on) : mbOn(on) {
            if (mbOn) {
                SaveLoadManager::BeginOperation(false);
            }
        }
        ~WriteInFlight() {
            if (mbOn) {
                SaveLoadManager::EndOperation();
            }
        }
    } inFlight(source->mTracked == 0);
    // Brings a page that was set aside into mPages; otherwise its events would be missing from the
    // copy, which takes only the entries and the open page.
    source->WaitFlush();
    const Symbol targetName(request->mTargetName);
    const bool existed = request->mpTargetLocation->HasResource(targetName);
    if (!request->mpTargetLocation->CreateResource(request->mTargetName,
                                                   ResourceConcreteLocation::kOpenWrite)) {
        return MetaOpResult_Error;
    }
    auto* copy = new (std::nothrow) EventStorage();
    if (copy == nullptr) {
        return MetaOpResult_Error;
    }
    request->mpNewObject = copy;
    copy->mVersion = source->mVersion;
    copy->mLastEventID = source->mLastEventID;
    copy->mEventStoragePageSize = source->mEventStoragePageSize;
    // The copy gets a session id of its own from the current time, and its page objects are given
    // the same one below.
    copy->mSessionID = static_cast<uint64_t>(std::time(nullptr));
    copy->mName = request->mTargetName;
    copy->mTracked = source->mTracked;
    {
        CriticalSectionScope lock(&source->mLock);
        // The events are copied into a fresh page, so source and copy can grow independently. The
        // source's lock keeps other threads from adding to the page meanwhile.
        if (source->mpOpenPage) {
            auto* page = new (std::nothrow) EventStoragePage(copy->GetOpenPageHeapSize());
            if (page == nullptr) {
                return MetaOpResult_Error;
            }
            page->mTracked = copy->mTracked;
            page->CopyEventsFrom(*source->mpOpenPage);
            copy->mpOpenPage = page;
        }
    }
    bool pagesCopied = true;
    for (PageEntry& from : source->mPages) {
        PageEntry entry;
        entry.mMaxEventID = from.mMaxEventID;
        if (!from.mhPage.IsEmpty()) {
            // Copied pages are renamed after the new store but keep their id bound. Without the
            // new name, SerializeStore would drop the entries when the copy is read back.
            const String name = EventStoragePage::MakePageName(copy->mName, from.mMaxEventID);
            const ResourceAddressString target =
                request->mpTargetLocation->GetAddress().MakeChildString(name);
            HandleBase sourcePage = from.mhPage;
            if (HandleObjectCache::CopyResource(sourcePage, target)) {
                entry.mhPage.SetObjectFromAddress(
                    request->mpTargetLocation->GetAddress().MakeChild(Symbol(name)),
                    GetMetaClassDescription<EventStoragePage>());
                if (EventStoragePage* page = entry.mhPage.GetObject()) {
                    page->mSessionID = copy->mSessionID;
                }
            } else {
                pagesCopied = false;
            }
        }
        // Pushed even with an empty handle, so that the copy has the same sequence of id bounds as
        // the source.
        copy->mPages.Push(entry);
    }
    if (!pagesCopied) {
        // Nothing of a failed copy stays behind: the pages copied so far and the store file
        // made for it go again.
        for (PageEntry& entry : copy->mPages) {
            if (!entry.mhPage.IsEmpty()) {
                HandleBase page = entry.mhPage;
                // The entry lets go of its handle before the resource is deleted, so that only the
                // local one still refers to the page.
                entry.mhPage.Clear();
                HandleObjectCache::DeleteResource(page);
            }
        }
        // A store file that was there before the copy began is not deleted, only one that this
        // call created.
        if (!existed) {
            request->mpTargetLocation->DeleteResource(targetName);
        }
        return MetaOpResult_Error;
    }
    ResourceSaveRequest save;
    save.mName = targetName;
    save.mpLocation = request->mpTargetLocation;
    return MetaOp_Save(copy, description, nullptr, &save);
}

int32_t EventStorage::MetaOp_Delete(void*, MetaClassDescription* description, MetaMemberDescription*,
                                    void* userData) {
    auto* request = static_cast<ResourceSaveRequest*>(userData);
    if (request == nullptr || !request->mpLocation || request->mpInfo == nullptr ||
        request->mpInfo->GetTypeDescription() != description) {
        return MetaOpResult_Error;
    }
    auto* store = static_cast<EventStorage*>(request->mpInfo->GetObject());
    if (store == nullptr) {
        return MetaOpResult_Error;
    }
    // A write of the store file may still be running, so it is waited for before the file is
    // deleted.
    WaitForJob(store->mpSaveJob);
    // The store file goes first. If that fails, the pages are left untouched and the store still
    // has its files.
    if (!request->mpLocation->DeleteResource(request->mName)) {
        return MetaOpResult_Error;
    }
    bool all = true;
    for (PageEntry& entry : store->mPages) {
        if (entry.mhPage.IsEmpty()) {
            continue;
        }
        HandleBase page = entry.mhPage;
        // A page that cannot be deleted does not stop the loop; the remaining ones are still tried
        // and the failure shows in the result.
        if (!HandleObjectCache::DeleteResource(page)) {
            all = false;
        }
    }
    return all ? MetaOpResult_Succeed : MetaOpResult_Error;
}

// ===================================== Reflection =====================================

void EventStorage::PageEntry::DescribeMeta(MetaClassBuilder<PageEntry>& meta) {
    // Both fields are described under their own names; SerializeStore, however, writes them by
    // hand in its own block layout.
    meta.DefaultObjectFunctions().Member<&PageEntry::mhPage>("mhPage").Member<&PageEntry::mMaxEventID>(
        "mMaxEventID");
}

void EventStorage::RegisterTypes() {
    // The results are ignored on purpose: the calls are made for their effect, which is that the
    // descriptions are set up.
    GetMetaClassDescription<EventStorage>();
    GetMetaClassDescription<EventStoragePage>();
    // The registry's logs, and the named stores by name.
    GetMetaClassDescription<DCArray<Ptr<EventLog>>>();
    GetMetaClassDescription<Map<String, Ptr<EventLog_Store>>>();
}

void EventStorage::DescribeMeta(MetaClassBuilder<EventStorage>& meta) {
    meta.Extension(kExtension)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Save, &EventStorage::MetaOp_Save>()
        .Operation<MetaOperation_ReadFromLocation, &EventStorage::MetaOp_Copy>()
        .Operation<MetaOperation_DeleteResource, &EventStorage::MetaOp_Delete>()
        .Operation<MetaOperation_Serialize, &EventStorage::MetaOp_Serialize>()
        .Operation<MetaOperation_SetObjectName, &EventStorage::MetaOp_SetName>()
        .Operation<MetaOperation_AddToCache, &EventStorage::MetaOp_AddToCache>()
        .Operation<MetaOperation_RemoveFromCache, &EventStorage::MetaOp_RemoveFromCache>()
        .Operation<MetaOperation_VisitResourceHandles, &EventStorage::MetaOp_VisitPages>()
        .Member<&EventStorage::mVersion>("mVersion")
        .Member<&EventStorage::mSessionID>("mSessionID")
        .Member<&EventStorage::mPages>("mPages")
        .Member<&EventStorage::mName>("mName")
        .Member<&EventStorage::mLastEventID>("mLastEventID")
        .Member<&EventStorage::mEventStoragePageSize>("mEventStoragePageSize");
}

/*
 * Hands closed events that pass the event filter to an EventStorage, together with the key filter
 * that selects their key groups. The constructor locks and loads the storage and fills both
 * filters before registering; the destructor unregisters before it finishes a flush and unlocks.
 * Event, flush and teardown work reaches the storage through GetLoadedStorage and is skipped when
 * that returns null.
 */
#include "GameEngine/EventLog/EventLog_Store.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/EventLog/EventLogRegistry.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectInfo.h"

namespace {

void InsertAll(EventFilter::KeySet& into, const EventFilter::KeySet& tags) {
    for (const Symbol& tag : tags) {
        into.insert(tag);
    }
}

} // namespace

EventLog_Store::EventLog_Store(const Handle<EventStorage>& storage, const EventFilter::KeySet& eventTags,
                               const EventFilter::KeySet& keyTags)
    : EventLog(DeferRegistration{}) {
    mhStorage = storage;
    if (HandleObjectInfo* info = mhStorage.GetHandleObjectInfo()) {
        // Raised before the load, so the storage does not arrive unlocked; ReleaseStorage lowers
        // it again.
        info->ModifyLockCount(1);
        info->Load(BlowfishPtr());
    }
    InsertAll(mEventFilter.mInclude, eventTags);
    InsertAll(mKeyFilter.mInclude, keyTags);
    // Last: from here on other threads' dispatch reaches the store.
    Register();
}

EventLog_Store::~EventLog_Store() {
    // First: once this returns no thread is in, or will enter, the store's callbacks.
    Unregister();
    if (EventStorage* storage = GetLoadedStorage()) {
        storage->FinishFlush(true);
    }
    ReleaseStorage();
}

void EventLog_Store::ReleaseStorage() {
    // The lock count is reached through the handle, so it must be lowered before the handle is
    // cleared.
    if (HandleObjectInfo* info = mhStorage.GetHandleObjectInfo()) {
        info->ModifyLockCount(-1);
    }
    mhStorage.Clear();
}

void EventLog_Store::IncludeTags(const EventFilter::KeySet& eventTags, const EventFilter::KeySet& keyTags) {
    EventLogRegistry* registry = EventLogRegistry::Get();
    if (registry == nullptr) {
        InsertAll(mEventFilter.mInclude, eventTags);
        InsertAll(mKeyFilter.mInclude, keyTags);
        return;
    }
    CriticalSectionScope scope(&registry->GetLock());
    InsertAll(mEventFilter.mInclude, eventTags);
    InsertAll(mKeyFilter.mInclude, keyTags);
}

EventStorage* EventLog_Store::GetLoadedStorage() const {
    HandleObjectInfo* info = mhStorage.GetHandleObjectInfo();
    if (info == nullptr) {
        return nullptr;
    }
    // The common case, on every event: the locked storage is there.
    if (void* object = info->GetObjectPointer()) {
        return static_cast<EventStorage*>(object);
    }
    // Reached when the handle has info but no object. Off the main thread this yields null, and
    // OnEndEvent then skips the event.
    return IsMainThread() ? mhStorage.GetObject() : nullptr;
}

// Values are ignored as they arrive; OnEndEvent passes them on with the whole event.
int32_t EventLog_Store::OnAddData(EventLoggerEvent&, EventValue&) {
    return 1;
}

// AddClosedEvent gets a null key filter when the store is paused, without consulting the event
// filter, or when that filter rejects the event.
int32_t EventLog_Store::OnEndEvent(EventLoggerEvent& event) {
    EventStorage* storage = GetLoadedStorage();
    if (storage == nullptr) {
        return 1;
    }
    // Stored or not, the event leaves the storage's open-id map.
    storage->AddClosedEvent(!IsPaused() && mEventFilter.EventPasses(event) ? &mKeyFilter : nullptr, event);
    return 1;
}

void EventLog_Store::Flush() {
    if (EventStorage* storage = GetLoadedStorage()) {
        storage->FinishFlush(false);
    }
}

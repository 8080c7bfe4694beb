#include "GameEngine/EventLog/EventLog_Store.h"

#include "Core/Thread/Thread.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectInfo.h"

EventLog_Store::~EventLog_Store() {
    if (EventStorage* storage = GetLoadedStorage()) {
        storage->FinishFlush(true);
    }
    ReleaseStorage();
}

void EventLog_Store::ReleaseStorage() {
    if (HandleObjectInfo* info = mhStorage.GetHandleObjectInfo()) {
        info->ModifyLockCount(-1);
    }
    mhStorage.Clear();
}

void EventLog_Store::SetStorage(const Handle<EventStorage>& storage) {
    Handle<EventStorage> kept = storage; // storage may be this store's own handle
    ReleaseStorage();
    mhStorage = kept;
    if (HandleObjectInfo* info = mhStorage.GetHandleObjectInfo()) {
        info->ModifyLockCount(1);
        info->Load(BlowfishPtr());
    }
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
    return IsMainThread() ? mhStorage.GetObject() : nullptr;
}

int32_t EventLog_Store::OnAddData(EventLoggerEvent&, EventValue&) {
    return 1;
}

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

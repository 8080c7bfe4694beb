#include "GameEngine/EventLog/EventLogStoreRegistry.h"

#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLog_Store.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectInfo.h"

namespace {

EventLogStoreRegistry* gRegistry = nullptr;

} // namespace

void EventLogStoreRegistry::Create() {
    if (gRegistry == nullptr) {
        gRegistry = new EventLogStoreRegistry();
    }
}

void EventLogStoreRegistry::Destroy() {
    delete gRegistry;
    gRegistry = nullptr;
}

EventLogStoreRegistry* EventLogStoreRegistry::Get() {
    return gRegistry;
}

EventLogStoreRegistry::~EventLogStoreRegistry() {
    for (auto& [name, store] : mStores) {
        // The save starts the storage's write; the store's end completes a pending flush.
        store->GetStorage().Save();
        delete store;
        store = nullptr;
    }
    mStores.clear();
}

bool EventLogStoreRegistry::Add(const String& name, const Handle<EventStorage>& storage,
                                const TagSet& eventTags, const TagSet& keyTags) {
    // A store registered under the name would otherwise stay an event log, unreachable.
    if (mStores.contains(name)) {
        Remove(name);
    }
    // The store registers itself as an event log once it is whole.
    mStores[name] = new EventLog_Store(storage, eventTags, keyTags);
    return true;
}

bool EventLogStoreRegistry::Remove(const String& name) {
    auto found = mStores.find(name);
    if (found == mStores.end()) {
        return true;
    }
    EventLog::SuspendThreadLogging();
    EventLog_Store* store = found->second;
    if (store->GetLoadedStorage() != nullptr) {
        if (HandleObjectInfo* info = store->GetStorage().GetHandleObjectInfo()) {
            info->SetNonPurgable(false);
        }
    }
    mStores.erase(found);
    delete store;
    EventLog::ResumeThreadLogging();
    return true;
}

EventLog_Store* EventLogStoreRegistry::Find(const String& name) const {
    auto found = mStores.find(name);
    return found != mStores.end() ? found->second : nullptr;
}

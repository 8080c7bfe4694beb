// EventLogStoreRegistry: the named event log stores of the process, by name (byte order). The
// registry makes and deletes the stores itself; a name is registered at most once, and adding
// over a registered name removes the old store first, as Remove does.
//
// Lifetime: one per process from engine start-up to shut-down (Create, Destroy, Get);
// shut-down saves every store's storage and deletes the stores.
// Threads: main thread only; no lock guards the map.
#pragma once

#include "Core/String.h"
#include "GameEngine/EventLog/EventFilter.h"
#include "Meta/Handles/Handle.h"

#include <map>

class EventLog_Store;
class EventStorage;

class EventLogStoreRegistry {
public:
    using TagSet = EventFilter::KeySet;

    static void Create();
    static void Destroy();
    static EventLogStoreRegistry* Get();

    // Makes a store over storage with eventTags included by its event filter and keyTags by
    // its key filter, and registers it under name. True.
    bool Add(const String& name, const Handle<EventStorage>& storage, const TagSet& eventTags,
             const TagSet& keyTags);
    // Removes and deletes the store of name, with event logging suspended on the calling
    // thread meanwhile; its storage may be unloaded again. True, also for an unknown name.
    bool Remove(const String& name);
    EventLog_Store* Find(const String& name) const;
    int32_t GetCount() const { return static_cast<int32_t>(mStores.size()); }

private:
    EventLogStoreRegistry() = default;
    ~EventLogStoreRegistry();

    std::map<String, EventLog_Store*, String::Less> mStores;
};

// EventLog_Store: the event log that stores closed events in an EventStorage. Its event filter
// decides which closed events are stored, its key filter which of their key groups are kept;
// while paused it stores nothing. At the end of each frame (Flush) it completes a page flush
// the storage began during the frame.
//
// Invariants: while the store holds a storage handle, the handle's lock count is raised by
// one, so the storage stays loaded.
//
// Lifetime: made and deleted by EventLogStoreRegistry (main thread). It joins the event log
// registry only at the end of its constructor, with storage and filters in place, and leaves
// it first thing in its destructor, so no dispatch sees it half built or half torn down.
// Threads: OnEndEvent runs on whichever thread closed the event, under the event log registry
// lock; the storage guards itself. The filters are changed only by IncludeTags, under that
// same lock; the paused switch is atomic. Everything else is main thread only.
#pragma once

#include "GameEngine/EventLog/EventFilter.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "Meta/Handles/Handle.h"

#include <atomic>
#include <cstdint>

class EventLog_Store final : public EventLog {
public:
    // Takes storage (its lock count raised) and loads it at once, includes eventTags in the
    // event filter and keyTags in the key filter, then registers the store.
    EventLog_Store(const Handle<EventStorage>& storage, const EventFilter::KeySet& eventTags,
                   const EventFilter::KeySet& keyTags);
    // Unregisters the store, completes a pending page flush of the storage, then lets the
    // storage go.
    ~EventLog_Store() override;

    // Lets the old storage go (its lock count lowered), takes storage with its lock count
    // raised and loads it at once. The handles change under the event log registry lock that
    // dispatch holds. Main thread.
    void SetStorage(const Handle<EventStorage>& storage);
    const Handle<EventStorage>& GetStorage() const { return mhStorage; }
    // The loaded storage, or null. Off the main thread nothing is loaded: the store's lock
    // keeps its storage loaded.
    EventStorage* GetLoadedStorage() const;

    int32_t OnAddData(EventLoggerEvent& event, EventValue& value) override;
    int32_t OnEndEvent(EventLoggerEvent& event) override;
    void Flush() override;

    bool IsPaused() const { return mbPaused.load(std::memory_order_relaxed); }
    void SetPaused(bool paused) { mbPaused.store(paused, std::memory_order_relaxed); }

    // Widens the filters: eventTags join the event filter's include set, keyTags the key
    // filter's, under the event log registry lock that dispatch holds. Main thread.
    void IncludeTags(const EventFilter::KeySet& eventTags, const EventFilter::KeySet& keyTags);
    // Read on the main thread (the only writer) or under the event log registry lock.
    const EventFilter& GetEventFilter() const { return mEventFilter; }
    const EventFilter& GetKeyFilter() const { return mKeyFilter; }

private:
    void ReleaseStorage();

    EventFilter mEventFilter;
    EventFilter mKeyFilter;
    Handle<EventStorage> mhStorage;
    std::atomic<bool> mbPaused{false};
};

ENGINE_TYPE_NAME(EventLog_Store);

// A store counts its references as every log does, atomically, and a reference never deletes
// it: the registry makes and deletes its stores.
template <>
struct PtrTraits<EventLog_Store> : PtrTraits<EventLog> {};

// EventLog_Store: the event log that stores closed events in an EventStorage. Its event filter
// decides which closed events are stored, its key filter which of their key groups are kept;
// while paused it stores nothing. At the end of each frame (Flush) it completes a page flush
// the storage began during the frame.
//
// Invariants: while the store holds a storage handle, the handle's lock count is raised by
// one, so the storage stays loaded.
//
// Lifetime: made and deleted by EventLogStoreRegistry (main thread); as every EventLog it is
// registered with the event log registry from construction to destruction.
// Threads: OnEndEvent runs on whichever thread closed the event, under the event log registry
// lock; the storage guards itself. Filters and the paused switch are changed on the main
// thread.
#pragma once

#include "GameEngine/EventLog/EventFilter.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "Meta/Handles/Handle.h"

#include <atomic>
#include <cstdint>

class EventLog_Store final : public EventLog {
public:
    EventLog_Store() = default;
    // Completes a pending page flush of the storage, then lets the storage go.
    ~EventLog_Store() override;

    // Takes storage (its lock count raised) in place of the old one, and loads it at once.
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

    EventFilter mEventFilter;
    EventFilter mKeyFilter;

private:
    void ReleaseStorage();

    Handle<EventStorage> mhStorage;
    std::atomic<bool> mbPaused{false};
};

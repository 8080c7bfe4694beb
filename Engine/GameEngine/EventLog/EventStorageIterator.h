// EventStorageIterator: a cursor over every event of an EventStorage in id order, across its
// saved pages and then its open page. It holds a counted reference to the store and keeps the
// page it rests on locked in the handle cache, so that the cache cannot unload it.
//
// Invariants: a valid iterator holds a store, a page index (an index into the store's page
// entries, or the number of entries for the open page) and a current event of that page; an
// ended iterator holds nothing.
//
// Threads: main thread. Work on the store's open page takes the store's lock, since events
// may be added to it from other threads meanwhile.
#pragma once

#include "Core/Ptr.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

class EventLoggerEvent;

class EventStorageIterator {
public:
    EventStorageIterator() = default;
    ~EventStorageIterator() { End(); }
    EventStorageIterator(const EventStorageIterator&) = delete;
    EventStorageIterator& operator=(const EventStorageIterator&) = delete;

    void Next();
    void Prev();
    EventLoggerEvent* GetEvent() const { return mpEvent; }
    bool IsValid() const { return static_cast<bool>(mpStore); }
    bool Equals(const EventStorageIterator& other) const {
        return mpStore.Get() == other.mpStore.Get() && mPageIndex == other.mPageIndex &&
               mpEvent == other.mpEvent;
    }
    // Drops the store and the page lock; the iterator is ended.
    void End();

private:
    friend class EventStorage;

    void Start(EventStorage* store, int32_t index, bool forward);
    // From mPageIndex in direction (+1 or -1), the first page with events; ends when none.
    void MoveToPage(int32_t direction);
    void ReleasePage();

    Ptr<EventStorage> mpStore;
    Handle<EventStoragePage> mhPage;
    int32_t mPageIndex = 0;
    EventLoggerEvent* mpEvent = nullptr;
};

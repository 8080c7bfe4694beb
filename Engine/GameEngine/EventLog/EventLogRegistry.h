// EventLogRegistry: the process-wide list of registered event logs and the counter of event
// ids. There is at most one, made by EventLog::CreateRegistry during start-up and destroyed by
// EventLog::DestroyRegistry near the end of shut-down; EventLogRegistry::Get reaches it.
//
// Invariants: the logs are kept in registration order, each entry holding one counted but not
// owning reference (a log is deleted by whoever made it, and unregisters itself then). The
// array's capacity grows by the larger of 10 and its current capacity: 10, 20, 40, 80, ...
// The id counter starts at 0 and only ever moves by atomic increment, so the first id is 1.
//
// Threads: the lock guards the array; it is held for registration, unregistration and every
// whole dispatch, so logs receive calls one at a time, in registration order, whichever threads
// close events. Logs are made and destroyed on the main thread only, which is also the only
// thread that flushes (without the lock).
#pragma once

#include "Core/Diagnostics/Check.h"
#include "Core/Ptr.h"
#include "GameEngine/EventLog/EventLog.h"

#include "CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>

class EventLogRegistry {
public:
    // The spin count of the registry lock.
    static constexpr uint32_t kLockSpinCount = 4000;
    // The smallest step by which the log array grows.
    static constexpr int32_t kMinGrowth = 10;

    EventLogRegistry() = default;
    // Drops every entry's reference and frees the array.
    ~EventLogRegistry();
    EventLogRegistry(const EventLogRegistry&) = delete;
    EventLogRegistry& operator=(const EventLogRegistry&) = delete;

    // The registry, or null when there is none. Any thread.
    static EventLogRegistry* Get() { return gpRegistry.load(std::memory_order_acquire); }

    // Appends log (under the lock). False, nothing changed, when the array cannot grow.
    bool Add(EventLog* log);
    // Removes the first entry that points at log (under the lock); later entries move down.
    void Remove(EventLog* log);

    // The next event id: the counter raised by 1 atomically, returning the new value.
    uint32_t NextEventId() { return mEventIdCounter.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The last id handed out (0 before the first).
    uint32_t GetLastEventId() const { return mEventIdCounter.load(std::memory_order_relaxed); }

    // Calls OnEndEvent / OnAddData of every log in order under the lock; the result is the
    // largest of 1 and every value returned.
    int32_t DispatchEndEvent(EventLoggerEvent& event);
    int32_t DispatchAddData(EventLoggerEvent& event, EventValue& value);
    // Calls Flush of every log in order, without the lock (main thread only).
    void FlushAll();

    // Any thread: without the lock only a hint (a fast "any logs?" check before dispatch,
    // which reads the count again under the lock).
    int32_t GetCount() const { return mCount.load(std::memory_order_relaxed); }
    // Read under the lock from other threads; on the main thread at any time.
    int32_t GetCapacity() const { return mCapacity; }
    EventLog* GetLog(int32_t index) const {
        return index >= 0 && index < GetCount() ? mpLogs[index].Get() : nullptr;
    }
    CriticalSection& GetLock() { return mLock; }

    // Checks the array against the invariants above, under the lock (any thread).
    void Validate() const;

private:
    friend class EventLog;
    friend struct InvariantTestAccess<EventLogRegistry>;

    static std::atomic<EventLogRegistry*> gpRegistry;

    // Mutable so that Validate may take it.
    mutable CriticalSection mLock{kLockSpinCount};
    // The registered logs, in registration order; guarded by mLock.
    std::unique_ptr<Ptr<EventLog>[]> mpLogs;
    // Written under mLock; atomic so that EventLog::EndEvent may peek at it without the lock.
    std::atomic<int32_t> mCount{0};
    int32_t mCapacity = 0;
    std::atomic<uint32_t> mEventIdCounter{0};
};

// EventLogThreadStack: the calling thread's stack of open events and the heap they live in.
// Every thread that uses the event-log channel gets one, kept in a thread-local slot of the
// thread registry and destroyed by the slot's destructor when the thread leaves the registry.
//
// Invariants: mDepth counts the events linked from mpBottom up to mpTop through their next
// links (both null at depth 0). Every event, group and value of the thread comes from mHeap,
// which is reset each time the depth returns to 0. While mGuard is above 0 every event call
// of the thread does nothing: it is raised around the channel's own work, so a log that logs
// from inside a callback adds nothing.
//
// Threads: a stack is touched only by its own thread, without a lock.
#pragma once

#include "Core/Memory/LinearHeap.h"

#include <cstdint>

class EventLoggerEvent;

struct EventLogThreadStack {
    // The page size of the thread's event heap.
    static constexpr uint64_t kHeapPageSize = 0x80000;

    int32_t mDepth = 0;
    EventLoggerEvent* mpBottom = nullptr; // the oldest open event
    EventLoggerEvent* mpTop = nullptr;    // the current event
    LinearHeap mHeap{kHeapPageSize};
    int32_t mGuard = 0;

    // The calling thread's stack, or null when it has none yet. Always null on a thread
    // without a registry context.
    static EventLogThreadStack* Find();
    // The calling thread's stack, made now when the thread has none; null on a thread without
    // a registry context or when no memory is left.
    static EventLogThreadStack* FindOrCreate();

    // Checks the depth against the chain of open events and the guard (its own thread only).
    void Validate() const;
};

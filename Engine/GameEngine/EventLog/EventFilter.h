// EventFilter: the pair of key sets by which an event log chooses which events and which keys
// it keeps. A key passes when it is not excluded and either the include set is empty or the key
// is in it; an event passes when at least one of its keys passes (an event without keys never
// does).
//
// The sets are standard ordered sets over the engine allocator until the engine's own set
// container exists; only insertion and look-up are used.
//
// Threads: a value type; one thread at a time.
#pragma once

#include "Core/Memory/StdAllocator.h"
#include "Core/Symbol.h"

#include <set>

class EventLoggerEvent;

struct EventFilter {
    using KeySet = std::set<Symbol, Symbol::CompareCRC, StdAllocator<Symbol>>;

    KeySet mInclude;
    KeySet mExclude;

    // An empty filter passes every key; that common case costs no look-up.
    bool PassesAll() const { return mInclude.empty() && mExclude.empty(); }
    bool KeyPasses(Symbol key) const { return PassesAll() || KeyPassesLookUp(key); }
    bool EventPasses(const EventLoggerEvent& event) const;

private:
    bool KeyPassesLookUp(Symbol key) const;
};

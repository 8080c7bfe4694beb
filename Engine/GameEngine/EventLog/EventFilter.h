// EventFilter: the pair of key sets by which an event log chooses which events and which keys
// it keeps. A key passes when it is not excluded and either the include set is empty or the key
// is in it; an event passes when at least one of its keys passes (an event without keys never
// does).
//
// The sets are the engine's Set<Symbol>, ordered by the keys' unsigned 64-bit hashes; only
// insertion and look-up are used.
//
// Threads: a value type; one thread at a time.
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Symbol.h"

class EventLoggerEvent;

struct EventFilter {
    using KeySet = Set<Symbol>;

    KeySet mInclude;
    KeySet mExclude;

    // An empty filter passes every key; that common case costs no look-up.
    bool PassesAll() const { return mInclude.empty() && mExclude.empty(); }
    bool KeyPasses(Symbol key) const { return PassesAll() || KeyPassesLookUp(key); }
    bool EventPasses(const EventLoggerEvent& event) const;

private:
    bool KeyPassesLookUp(Symbol key) const;
};

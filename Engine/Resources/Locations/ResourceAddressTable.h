// ResourceAddressTable: the process-wide interning table of resource addresses. Every parent
// pointer of a ResourceAddress points at one of its entries, so that equal parents are the
// same pointer and a parent is stored once however many children name it.
//
// Invariants: an entry, once inserted, is never changed, moved or removed until Shutdown;
// Intern returns the pointer of the one entry equal to its argument.
//
// Lifetime: Initialize at the start of engine start-up, Shutdown near the end of shut-down,
// after every holder of an interned pointer is gone: Shutdown frees the entries, so interned
// pointers dangle afterwards. Intern before Initialize (or after Shutdown) initialises the
// table itself, so that parsing works in tools and tests that never start the engine; a
// later Initialize then does nothing.
//
// Threads: Intern may be called from any thread; it takes the table's lock for the look-up
// and insertion only. Reading an interned entry needs no lock. Initialize and Shutdown run
// while no other thread uses addresses.
#pragma once

#include "Resources/Locations/ResourceAddress.h"

class ResourceAddressTable {
public:
    // Makes the empty table and its lock (a critical section without spin count) when the
    // table is not up; otherwise does nothing.
    static void Initialize();
    // Frees every entry and the lock; interned pointers are invalid from here on. Does
    // nothing when the table is not up.
    static void Shutdown();
    // The entry equal to address, inserted when absent. address.mpParent must itself be null
    // or interned.
    static const ResourceAddress* Intern(const ResourceAddress& address);
    // Whether address is the pointer of an entry (false when the table is not up).
    static bool Contains(const ResourceAddress* address);
    // Validating builds: every entry's parent is null or another entry. Any thread.
    static void Validate();
};

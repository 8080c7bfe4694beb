// IdRecordRegistry: the process-wide registry of id records, values that code on any thread may
// read by a small integer id instead of holding a pointer to their owner. The records are
// clocks: each open scene holds one (its scene time) and the handle cache holds one (its own
// clock); preload requests name the clock their times are on by its id, and the cache's unload
// sort reads the clock's value by that id.
//
// Invariant: every registered record is entered under its own id, which is never 0; ids are
// issued by one counter that only grows, so an id is never given twice while the process lives
// (a record unregistered and registered again gets a new id). The registry only points to the
// records: an owner unregisters its record before the record dies.
//
// Threads: every access to the map, and every read or write of a registered record's value,
// runs under GetLock(); the counter is increased atomically.
#pragma once

#include <cstdint>

class CriticalSection;

// An id record: {value, id}, inside its owner.
struct IdRecord {
    float mValue = 0.0f;
    int32_t mId = 0;
};

class IdRecordRegistry {
public:
    // Sets the record's value to 0, gives it the next id and enters it (replacing any record
    // entered under that id before); returns the record.
    static IdRecord* Register(IdRecord* record);
    // Removes the entries under the record's id; nothing when the id is not entered.
    static void Unregister(IdRecord* record);
    // The record entered under id, or null. Call with GetLock() held, and read the record under
    // it.
    static IdRecord* Find(int32_t id);
    // The registry's critical section.
    static CriticalSection& GetLock();
    // Validating builds: under the lock, no entry has id 0 and each record is entered under its
    // own id.
    static void Validate();
};

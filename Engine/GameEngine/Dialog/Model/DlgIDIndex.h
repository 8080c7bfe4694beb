// DlgIDIndex: the dialog's index from 64-bit ids (DlgObjID values) to pointers: an
// open-addressing HashIndex, with the one key it cannot hold (0, the value every generated id
// has) kept beside it. Finding an id costs one or two probes of one array.
//
// Invariant: every key is present at most once; values are never null. When the array cannot
// grow, Set fails and the index keeps what it had (its owner then fails the read that filled
// it).
//
// Threads: none of its own; the owning dialog's thread.
#pragma once

#include "Containers/Templates/HashIndex.h"

#include <cstdint>

class DlgIDIndex {
public:
    void* Find(uint64_t key) const { return key != 0 ? mIndex.Find(key) : mpZero; }
    // Enters or replaces key's value; false when the index could not grow.
    bool Set(uint64_t key, void* value);
    void Erase(uint64_t key);
    void Clear();
    uint64_t GetCount() const { return mIndex.GetCount() + (mpZero != nullptr ? 1 : 0); }
    // Validating builds: the hash index's invariants (HashIndex::Validate: each key once).
    void Validate() const { mIndex.Validate(); }

private:
    HashIndex mIndex;
    void* mpZero = nullptr;
};

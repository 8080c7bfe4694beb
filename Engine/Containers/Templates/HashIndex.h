// HashIndex: an open-addressing hash table from non-zero 64-bit keys (Symbol values) to
// non-null pointers, placed in front of an ordered structure so that finding a key costs one
// or two probes of one array instead of a tree descent through scattered nodes. The ordered
// structure stays the truth: the owner keeps the index in step with it under the same lock,
// and every walk in order still goes through the structure.
//
// Layout: a power-of-two array of slots {key, value} from the engine heap; the object holds
// the array pointer, the count and the shift that picks a home slot, 16 bytes in all, so a
// search reads the object and then one slot (owners that ask several indexes in turn, such
// as a property set asking its parents, pay one dependent load per index, not two). Key 0
// marks an empty slot, so 0 is never a key (owners keep the empty Symbol out). A key's home
// slot is taken from the high bits of key * 2^64/phi (Fibonacci hashing), because the low
// bits of the keys an owner indexes may all be equal (the handle cache's buckets share their
// three low bits). Collisions probe linearly; erasing shifts the following run back, so there
// are no tombstones and a search stops at the first empty slot.
//
// Invariants: at most half of the slots are used (so a search for an absent key, the common
// case of an owner that asks several indexes in turn, ends after about two probes); every key
// is present once and lies between its home slot and the first empty slot after it.
//
// Memory: the array starts at 8 slots and doubles when an insertion would pass half; it
// shrinks only by Clear. When a growth cannot be had, the index gives its array back and
// reports itself incomplete (IsComplete false): its owner then searches the ordered
// structure, and the index stays out of use until Clear.
//
// Threads: none of its own; its owner's lock guards every call.
#pragma once

#include "Core/Diagnostics/Check.h"
#include "Core/Hash/HashMix.h"

#include <cstdint>

class HashIndex {
public:
    HashIndex() = default;
    ~HashIndex();
    HashIndex(const HashIndex&) = delete;
    HashIndex& operator=(const HashIndex&) = delete;

    // False once a growth failed; Find must then not be relied on.
    bool IsComplete() const { return !mbIncomplete; }
    uint64_t GetCount() const { return mCount; }
    uint64_t GetCapacity() const { return mpSlots != nullptr ? MaskOf(mShift) + 1 : 0; }

    // The value of key, or null when key is absent (or 0, or the index is incomplete).
    void* Find(uint64_t key) const {
        const Slot* slots = mpSlots;
        if (slots == nullptr) {
            return nullptr;
        }
        const uint64_t mask = MaskOf(mShift);
        for (uint64_t index = HomeOf(key, mShift);; index = (index + 1) & mask) {
            if (slots[index].mKey == key) {
                return key != 0 ? slots[index].mpValue : nullptr;
            }
            if (slots[index].mKey == 0) {
                return nullptr;
            }
        }
    }

    // Adds key (absent) with value (non-null). False when the array could not grow: the index
    // is then incomplete and holds nothing. Key 0 is refused (false, nothing changes).
    bool Insert(uint64_t key, void* value);
    // Replaces the value of a present key; nothing when key is absent (or 0).
    void Assign(uint64_t key, void* value);
    // Removes key; nothing when it is absent (or 0).
    void Erase(uint64_t key);
    // Removes every key, gives the array back and makes the index complete again.
    void Clear();

    // The array and the shift, for an owner that publishes a copy of them (under its lock) so
    // that threads without the lock can prefetch a home slot: see HomeSlotAddress.
    const void* GetSlots() const { return mpSlots; }
    uint32_t GetShift() const { return mShift; }
    // The address of key's home slot in an array published as above. The copy may be stale
    // and the array gone: the address is only ever prefetched, never read through.
    static const void* HomeSlotAddress(const void* slots, uint32_t shift, uint64_t key) {
        return static_cast<const Slot*>(slots) + HomeOf(key, shift);
    }

    // Walks the array and checks the invariants of the header; for tests.
    bool CheckInvariants() const;
    // Validating builds: CheckInvariants as a check (an incomplete index holds nothing).
    void Validate() const {
        ENGINE_VALIDATE_CHECK(!kEngineValidate || CheckInvariants(),
                              "the index keeps its invariants (CheckInvariants)");
    }

private:
    struct Slot {
        uint64_t mKey;
        void* mpValue;
    };

    static uint64_t MaskOf(uint32_t shift) { return ~uint64_t{0} >> shift; }
    static uint64_t HomeOf(uint64_t key, uint32_t shift) { return FibonacciHome(key, shift); }
    // The slot holding key, or the empty slot where it would go.
    uint64_t SlotOf(uint64_t key) const;
    bool Grow();

    // Null until the first insertion, after Clear and while incomplete.
    Slot* mpSlots = nullptr;
    uint32_t mCount = 0;
    uint8_t mShift = 0; // 64 - log2(capacity)
    bool mbIncomplete = false;
};

// HashIndex: an open-addressing hash table from non-zero 64-bit keys (Symbol values) to
// non-null pointers, placed in front of an ordered structure so that finding a key costs one
// or two probes of one array instead of a tree descent through scattered nodes. The ordered
// structure stays the truth: the owner keeps the index in step with it under the same lock,
// and every walk in order still goes through the structure.
//
// Layout: a power-of-two array of slots {key, value}; key 0 marks an empty slot, so 0 can
// never be a key (the empty Symbol is never indexed). A key's home slot is taken from the
// high bits of key * 2^64/phi (Fibonacci hashing), because the low bits of the keys an owner
// indexes may all be equal (the handle cache's buckets share their three low bits). Collisions
// probe linearly; erasing shifts the following run back, so there are no tombstones and a
// search stops at the first empty slot.
//
// Invariants: at most three quarters of the slots are used; every key is present once and
// lies between its home slot and the first empty slot after it.
//
// Memory: the array comes from the engine heap and doubles when an insertion would pass three
// quarters; it shrinks only by Clear. When a growth cannot be had, the index gives its array
// back and reports itself incomplete (IsComplete false): its owner then searches the ordered
// structure, and the index stays out of use until Clear.
//
// Threads: none of its own; its owner's lock guards every call.
#pragma once

#include <cstdint>

class HashIndex {
public:
    HashIndex() = default;
    ~HashIndex();
    HashIndex(const HashIndex&) = delete;
    HashIndex& operator=(const HashIndex&) = delete;

    // False once a growth failed; Find must then not be relied on.
    bool IsComplete() const { return mbComplete; }
    uint64_t GetCount() const { return mCount; }
    uint64_t GetCapacity() const { return mMask + (mpSlots != nullptr ? 1 : 0); }

    // The value of key, or null when key is absent (or the index is incomplete).
    void* Find(uint64_t key) const {
        if (mCount == 0) {
            return nullptr;
        }
        for (uint64_t index = HomeOf(key);; index = (index + 1) & mMask) {
            const Slot& slot = mpSlots[index];
            if (slot.mKey == key) {
                return slot.mpValue;
            }
            if (slot.mKey == 0) {
                return nullptr;
            }
        }
    }

    // Adds key (non-zero, absent) with value (non-null). False when the array could not
    // grow: the index is then incomplete and holds nothing.
    bool Insert(uint64_t key, void* value);
    // Replaces the value of a present key; nothing when key is absent.
    void Assign(uint64_t key, void* value);
    // Removes key; nothing when it is absent.
    void Erase(uint64_t key);
    // Removes every key, gives the array back and makes the index complete again.
    void Clear();

    // Walks the array and checks the invariants of the header; for tests.
    bool CheckInvariants() const;

private:
    struct Slot {
        uint64_t mKey;
        void* mpValue;
    };

    uint64_t HomeOf(uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> mShift; }
    // The slot holding key, or the empty slot where it would go.
    uint64_t SlotOf(uint64_t key) const;
    bool Grow();

    Slot* mpSlots = nullptr;
    uint64_t mMask = 0;  // capacity - 1
    uint32_t mShift = 0; // 64 - log2(capacity)
    uint64_t mCount = 0;
    bool mbComplete = true;
};

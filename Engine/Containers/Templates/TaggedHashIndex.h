// TaggedHashIndex: an open-addressing hash table from non-zero 64-bit keys (Symbol values) to
// non-null pointers, like HashIndex, for owners whose searches mostly miss. A property set
// asked for a key it inherits is searched at every level below the holder, so there most
// searches find nothing; HashIndex answers a miss after a varying number of slot probes, and
// so a varying number of branches, while this index answers almost every miss from one 8-byte
// read of tags with a few predictable branches. A key in its home slot is found from that
// slot, read beside the tags; others after the tags.
//
// Layout: one heap block of capacity (a power of two, at least 8) slots {key, value}, then
// capacity tag bytes, then 8 more tag bytes repeating the first 8, so that the 8 tags from any
// slot onwards can be read at once, around the end of the array. The object holds the address
// of the tags and the shift that picks a home slot; slot i lies i + 1 slots before the tags.
// A tag byte is 0x80 for an empty slot (whose key is 0), else the top seven bits of the
// slot's key. A key's home slot is taken from the high bits of key * 2^64/phi, as in
// HashIndex.
//
// Probing is plain linear probing over slots: every key lies between its home slot and the
// first empty slot after it. A search reads the 8 tags from the home slot, checks the slots
// whose tag equals the key's up to the first empty one, and stops there; only when all 8 are
// used does it read the next 8. Erasing shifts the following run back, so there are no
// tombstones.
//
// Invariants: at most half of the slots are used (a run of 8 used slots is rare, so misses
// almost always end after the first read); each tag byte matches its slot, and the 8 bytes
// after the last tag repeat the first 8; every key is present once.
//
// Memory: the block starts at 8 slots and doubles when an insertion would pass half; it
// shrinks only by Clear. An index without a block points at a shared read-only block of 8
// empty slots, so a search needs no test for it. When a growth cannot be had, the index gives
// its block back and reports itself incomplete (IsComplete false): its owner then searches its
// ordered structure, and the index stays out of use until Clear.
//
// Threads: none of its own; its owner's lock guards every call.
#pragma once

#include "Core/Diagnostics/Check.h"
#include "Core/Hash/HashMix.h"
#include "Core/LittleEndian.h"

#include <cstdint>

class TaggedHashIndex {
    struct Slot {
        uint64_t mKey;
        void* mpValue;
    };

public:
    TaggedHashIndex() = default;
    ~TaggedHashIndex();
    TaggedHashIndex(const TaggedHashIndex&) = delete;
    TaggedHashIndex& operator=(const TaggedHashIndex&) = delete;

    // False once a growth failed; Find then finds nothing.
    bool IsComplete() const { return !mbIncomplete; }
    uint64_t GetCount() const { return mCount; }
    uint64_t GetCapacity() const { return HasBlock() ? MaskOf(mShift) + 1 : 0; }

    // The value of key, or null when key is absent (or 0, or the index is incomplete).
    [[gnu::always_inline]] void* Find(uint64_t key) const {
        // Most present keys sit in their home slot: reading it beside the tags spares a found
        // key the wait for them. (An empty home slot holds key 0 and a null value.)
        const Slot& homeSlot =
            reinterpret_cast<const Slot*>(mpTags)[-1 - static_cast<int64_t>(HomeOf(key, mShift))];
        if (homeSlot.mKey == key) {
            return homeSlot.mpValue;
        }
        return FindByTags(key);
    }
    // Find for a search that is expected to miss: the tags first, the slots only for a key
    // whose tag is there, so that misses leave the slots out of the cache.
    [[gnu::always_inline]] void* FindByTags(uint64_t key) const {
        const uint8_t* tags = mpTags;
        const uint64_t mask = MaskOf(mShift);
        const Slot* slots = reinterpret_cast<const Slot*>(tags);
        const uint64_t home = HomeOf(key, mShift);
        const uint64_t tagBytes = kLowBytes * TagOf(key);
        for (uint64_t index = home;; index = (index + 8) & mask) {
            const uint64_t window = LoadLittleEndian64(tags + index);
            // Bit 7 of each byte: that slot is empty.
            const uint64_t empties = window & kHighBits;
            uint64_t matches = ZeroBytes(window ^ tagBytes);
            if (matches != 0) {
                // Only the slots before the first empty one can hold the key.
                if (empties != 0) {
                    matches &= (empties & (~empties + 1)) - 1;
                }
                while (matches != 0) {
                    const uint64_t at = (index + (__builtin_ctzll(matches) >> 3)) & mask;
                    const Slot& slot = slots[-1 - static_cast<int64_t>(at)];
                    if (slot.mKey == key) {
                        return slot.mpValue;
                    }
                    matches &= matches - 1;
                }
            }
            if (empties != 0) {
                return nullptr;
            }
        }
    }

    // Adds key (absent) with value (non-null). False when the block could not grow: the index
    // is then incomplete and holds nothing. Key 0 is refused (false, nothing changes).
    bool Insert(uint64_t key, void* value);
    // Replaces the value of a present key; nothing when key is absent (or 0).
    void Assign(uint64_t key, void* value);
    // Removes key; nothing when it is absent (or 0).
    void Erase(uint64_t key);
    // Removes every key, gives the block back and makes the index complete again.
    void Clear();

    // Walks the block and checks the invariants of the header; for tests.
    bool CheckInvariants() const;
    // Validating builds: CheckInvariants as a check.
    void Validate() const {
        ENGINE_VALIDATE_CHECK(!kEngineValidate || CheckInvariants(),
                              "the index keeps its invariants (CheckInvariants)");
    }

private:
    static constexpr uint64_t kLowBytes = 0x0101010101010101ull;
    static constexpr uint64_t kHighBits = 0x8080808080808080ull;
    static constexpr uint8_t kEmptyTag = 0x80;
    // The shift of the shared empty block: 8 home slots, all of them empty.
    static constexpr uint8_t kEmptyBlockShift = 61;

    // The block of an index without one of its own: 8 empty slots, then their tags and the
    // 8 repeats, laid out as a heap block is.
    struct EmptyBlock {
        Slot mSlots[8];
        uint8_t mTags[16];
    };
    static constexpr EmptyBlock kEmptyBlock = {
        {},
        {kEmptyTag, kEmptyTag, kEmptyTag, kEmptyTag, kEmptyTag, kEmptyTag, kEmptyTag, kEmptyTag, kEmptyTag,
         kEmptyTag, kEmptyTag, kEmptyTag, kEmptyTag, kEmptyTag, kEmptyTag, kEmptyTag}};

    static uint64_t MaskOf(uint32_t shift) { return ~uint64_t{0} >> shift; }
    static uint64_t HomeOf(uint64_t key, uint32_t shift) { return FibonacciHome(key, shift); }
    static uint64_t TagOf(uint64_t key) { return key >> 57; }
    // Bit 7 set in every zero byte of word. A byte above a zero byte may be reported too when
    // it is 0x01; callers compare the slot's key, so such a report only costs a comparison.
    static uint64_t ZeroBytes(uint64_t word) { return (word - kLowBytes) & ~word & kHighBits; }

    bool HasBlock() const { return mpTags != kEmptyBlock.mTags; }
    Slot& SlotAt(uint64_t index) const {
        return reinterpret_cast<Slot*>(const_cast<uint8_t*>(mpTags))[-1 - static_cast<int64_t>(index)];
    }
    void SetTag(uint64_t index, uint8_t tag);
    // The slot holding key, or the empty slot where it would go.
    uint64_t SlotOf(uint64_t key) const;
    bool Grow();
    void FreeBlock();

    // The tags of the block; those of the shared empty block while there is no block.
    const uint8_t* mpTags = kEmptyBlock.mTags;
    uint32_t mCount = 0;
    uint8_t mShift = kEmptyBlockShift; // 64 - log2(capacity)
    bool mbIncomplete = false;
};

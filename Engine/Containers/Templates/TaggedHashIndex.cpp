/*
 * Maintains the block that the header's inline searches read. SlotOf is the common probe: it gives
 * the key's slot or the empty slot that ends its run, and Insert, Assign and Erase tell the two
 * apart by the tag there. Tags are written through SetTag so that their repeats follow. A failed
 * growth drops every key and refuses insertions until Clear.
 */
#include "Containers/Templates/TaggedHashIndex.h"

#include "Core/Memory/EngineHeap.h"

#include <cstring>

namespace {

constexpr uint64_t kTaggedFirstCapacity = 8;
// The count is 32 bits: an index never grows past this many slots (it falls out of use).
constexpr uint64_t kTaggedMaxCapacity = uint64_t{1} << 32;
// The tags repeated after the last one, so that a read of 8 tags never leaves the block.
constexpr uint64_t kRepeatedTags = 8;

uint64_t BlockBytes(uint64_t capacity) {
    // 16 bytes per slot and one per tag: 8 slots take 128 + 8 + 8 = 144 bytes.
    return capacity * 16 + capacity + kRepeatedTags;
}

} // namespace

TaggedHashIndex::~TaggedHashIndex() {
    FreeBlock();
}

void TaggedHashIndex::FreeBlock() {
    if (HasBlock()) {
        // mpTags points past the slots, so the allocation starts one slot array earlier.
        EngineHeap::Free(const_cast<uint8_t*>(mpTags) - GetCapacity() * sizeof(Slot));
    }
    mpTags = kEmptyBlock.mTags;
    mShift = kEmptyBlockShift;
}

void TaggedHashIndex::SetTag(uint64_t index, uint8_t tag) {
    uint8_t* tags = const_cast<uint8_t*>(mpTags);
    tags[index] = tag;
    // With 8 slots, tag 2 is also written at 10; a search starting at slot 5 reads it there.
    if (index < kRepeatedTags) {
        tags[MaskOf(mShift) + 1 + index] = tag;
    }
}

uint64_t TaggedHashIndex::SlotOf(uint64_t key) const {
    const uint64_t mask = MaskOf(mShift);
    uint64_t index = HomeOf(key, mShift);
    // The loop ends because at most half of the slots are used, so an empty one is always met.
    while (mpTags[index] != kEmptyTag && SlotAt(index).mKey != key) {
        index = (index + 1) & mask;
    }
    return index;
}

bool TaggedHashIndex::Grow() {
    const uint8_t* const oldTags = mpTags;
    const uint64_t oldCapacity = GetCapacity();
    const uint64_t capacity = oldCapacity != 0 ? oldCapacity * 2 : kTaggedFirstCapacity;
    uint8_t* block = capacity <= kTaggedMaxCapacity
                         ? static_cast<uint8_t*>(EngineHeap::Alloc(BlockBytes(capacity), alignof(Slot)))
                         : nullptr;
    if (block == nullptr) {
        // The old keys go too: an index missing just the new key would report it absent.
        FreeBlock();
        mCount = 0;
        mbIncomplete = true;
        return false;
    }
    std::memset(block, 0, capacity * sizeof(Slot));
    std::memset(block + capacity * sizeof(Slot), kEmptyTag, capacity + kRepeatedTags);
    // The members must describe the new block before the loop below, since SlotOf, SlotAt and
    // SetTag work through them; the old block is read through oldTags alone.
    mpTags = block + capacity * sizeof(Slot);
    mShift = static_cast<uint8_t>(64 - __builtin_ctzll(capacity));
    const Slot* oldSlots = reinterpret_cast<const Slot*>(oldTags);
    for (uint64_t i = 0; i < oldCapacity; ++i) {
        if (oldTags[i] != kEmptyTag) {
            const Slot& old = oldSlots[-1 - static_cast<int64_t>(i)];
            // Homes depend on the capacity, so each key is probed afresh instead of keeping its
            // slot number.
            const uint64_t index = SlotOf(old.mKey);
            SlotAt(index) = old;
            SetTag(index, static_cast<uint8_t>(TagOf(old.mKey)));
        }
    }
    if (oldCapacity != 0) {
        EngineHeap::Free(const_cast<uint8_t*>(oldTags) - oldCapacity * sizeof(Slot));
    }
    return true;
}

bool TaggedHashIndex::Insert(uint64_t key, void* value) {
    if (key == 0) {
        return false; // 0 is never a key; the index is left as it was
    }
    if (mbIncomplete) {
        return false;
    }
    // Counts the key about to be added: with 8 slots the fifth gives 10 > 8 and doubles the block,
    // even if that key turns out to be present.
    if (!HasBlock() || (uint64_t{mCount} + 1) * 2 > GetCapacity()) {
        if (!Grow()) {
            return false;
        }
    }
    const uint64_t index = SlotOf(key);
    if (mpTags[index] == kEmptyTag) {
        ++mCount;
        SetTag(index, static_cast<uint8_t>(TagOf(key)));
    }
    SlotAt(index) = Slot{key, value};
    return true;
}

void TaggedHashIndex::Assign(uint64_t key, void* value) {
    if (key == 0 || mCount == 0) {
        return;
    }
    const uint64_t index = SlotOf(key);
    if (mpTags[index] != kEmptyTag) {
        SlotAt(index).mpValue = value;
    }
}

void TaggedHashIndex::Erase(uint64_t key) {
    // A count of zero also covers an index without a block, so the shared read-only block is never
    // written.
    if (key == 0 || mCount == 0) {
        return;
    }
    const uint64_t mask = MaskOf(mShift);
    uint64_t hole = SlotOf(key);
    if (mpTags[hole] == kEmptyTag) {
        return;
    }
    // Shift back every key of the run after the hole whose home does not lie between the
    // hole and its own slot (cyclically), so that no search stops short of it.
    for (uint64_t next = (hole + 1) & mask; mpTags[next] != kEmptyTag; next = (next + 1) & mask) {
        const uint64_t home = HomeOf(SlotAt(next).mKey, mShift);
        // The second form is for a run that wraps: with the hole at 6 and next at 1, a key with
        // home 7 stays, while one with home 6 moves into the hole.
        const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (!stays) {
            SlotAt(hole) = SlotAt(next);
            SetTag(hole, mpTags[next]);
            hole = next;
        }
    }
    // The key must become 0 as well as the tag, because Find compares the home slot's key without
    // looking at its tag.
    SlotAt(hole) = Slot{0, nullptr};
    SetTag(hole, kEmptyTag);
    --mCount;
}

void TaggedHashIndex::Clear() {
    FreeBlock();
    mCount = 0;
    mbIncomplete = false;
}

bool TaggedHashIndex::CheckInvariants() const {
    if (!HasBlock()) {
        return mCount == 0 && mShift == kEmptyBlockShift;
    }
    const uint64_t mask = MaskOf(mShift);
    for (uint64_t i = 0; i < kRepeatedTags; ++i) {
        if (mpTags[mask + 1 + i] != mpTags[i & mask]) {
            return false;
        }
    }
    uint64_t used = 0;
    for (uint64_t i = 0; i <= mask; ++i) {
        const Slot& slot = SlotAt(i);
        if (mpTags[i] == kEmptyTag) {
            if (slot.mKey != 0) {
                return false;
            }
            continue;
        }
        ++used;
        if (slot.mKey == 0 || slot.mpValue == nullptr || mpTags[i] != TagOf(slot.mKey)) {
            return false;
        }
        // Every slot from the home up to this one is used, and none of them holds the key.
        for (uint64_t j = HomeOf(slot.mKey, mShift); j != i; j = (j + 1) & mask) {
            if (mpTags[j] == kEmptyTag || SlotAt(j).mKey == slot.mKey) {
                return false;
            }
        }
    }
    // The tags must agree with the stored count, and the half-full limit keeps probes finite.
    return used == mCount && used * 2 <= mask + 1;
}

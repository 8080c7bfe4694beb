/*
 * Maps nonzero 64-bit keys to pointers in one open-addressed array with linear probing, where key
 * 0 marks an empty slot. Insert, Assign and Erase all locate their slot through SlotOf, and Insert
 * grows the array before it becomes more than three quarters full. If growth fails, the whole
 * index is dropped and refuses inserts until Clear.
 */
#include "Containers/HashIndex.h"

#include "Core/Memory/EngineHeap.h"

#include <cstring>

namespace {

// Must be a power of two, because probing wraps with capacity - 1 as a mask.
constexpr uint64_t kFirstCapacity = 16;

} // namespace

HashIndex::~HashIndex() {
    EngineHeap::Free(mpSlots);
}

// Returns the key's slot or the empty slot where it would go. Needs an allocated array; the load
// limit guarantees an empty slot that ends the loop.
uint64_t HashIndex::SlotOf(uint64_t key) const {
    uint64_t index = HomeOf(key);
    while (mpSlots[index].mKey != key && mpSlots[index].mKey != 0) {
        index = (index + 1) & mMask;
    }
    return index;
}

bool HashIndex::Grow() {
    const uint64_t capacity = mpSlots != nullptr ? (mMask + 1) * 2 : kFirstCapacity;
    auto* slots = static_cast<Slot*>(EngineHeap::Alloc(capacity * sizeof(Slot), alignof(Slot)));
    if (slots == nullptr) {
        EngineHeap::Free(mpSlots);
        mpSlots = nullptr;
        mMask = 0;
        mShift = 0;
        mCount = 0;
        mbComplete = false;
        return false;
    }
    std::memset(static_cast<void*>(slots), 0, capacity * sizeof(Slot));
    Slot* const old = mpSlots;
    const uint64_t oldCapacity = old != nullptr ? mMask + 1 : 0;
    mpSlots = slots;
    mMask = capacity - 1;
    // Leaves as many top bits as the capacity needs: 16 slots give 64 - 4 = 60. Mask and shift
    // must be set before the loop below, which places keys by the new capacity.
    mShift = 64 - static_cast<uint32_t>(__builtin_ctzll(capacity));
    for (uint64_t i = 0; i < oldCapacity; ++i) {
        if (old[i].mKey != 0) {
            mpSlots[SlotOf(old[i].mKey)] = old[i];
        }
    }
    EngineHeap::Free(old);
    return true;
}

bool HashIndex::Insert(uint64_t key, void* value) {
    if (!mbComplete) {
        return false;
    }
    // With 16 slots the twelfth key fits (48 > 48 is false) and the thirteenth grows the array to
    // 32.
    if (mpSlots == nullptr || (mCount + 1) * 4 > (mMask + 1) * 3) {
        if (!Grow()) {
            return false;
        }
    }
    Slot& slot = mpSlots[SlotOf(key)];
    if (slot.mKey == 0) {
        ++mCount;
    }
    slot.mKey = key;
    slot.mpValue = value;
    return true;
}

void HashIndex::Assign(uint64_t key, void* value) {
    // Also covers the unallocated array, which SlotOf cannot probe.
    if (mCount == 0) {
        return;
    }
    Slot& slot = mpSlots[SlotOf(key)];
    if (slot.mKey == key) {
        slot.mpValue = value;
    }
}

void HashIndex::Erase(uint64_t key) {
    if (mCount == 0) {
        return;
    }
    uint64_t hole = SlotOf(key);
    if (mpSlots[hole].mKey != key) {
        return;
    }
    // Shift back every key of the run after the hole whose home does not lie between the
    // hole and its own slot (cyclically), so that no search stops short of it.
    for (uint64_t next = (hole + 1) & mMask; mpSlots[next].mKey != 0; next = (next + 1) & mMask) {
        const uint64_t home = HomeOf(mpSlots[next].mKey);
        // With 16 slots, hole 14 and next 1, a key with home 15 stays, while one with home 14
        // moves into the hole.
        const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (!stays) {
            mpSlots[hole] = mpSlots[next];
            hole = next;
        }
    }
    mpSlots[hole] = Slot{0, nullptr};
    --mCount;
}

void HashIndex::Clear() {
    EngineHeap::Free(mpSlots);
    mpSlots = nullptr;
    mMask = 0;
    mShift = 0;
    mCount = 0;
    mbComplete = true;
}

bool HashIndex::CheckInvariants() const {
    if (mpSlots == nullptr) {
        return mCount == 0;
    }
    uint64_t used = 0;
    for (uint64_t i = 0; i <= mMask; ++i) {
        const uint64_t key = mpSlots[i].mKey;
        if (key == 0) {
            continue;
        }
        ++used;
        if (mpSlots[i].mpValue == nullptr) {
            return false;
        }
        // Every slot from the home up to this one is used, and none of them holds the key.
        for (uint64_t j = HomeOf(key); j != i; j = (j + 1) & mMask) {
            if (mpSlots[j].mKey == 0 || mpSlots[j].mKey == key) {
                return false;
            }
        }
    }
    return used == mCount && used * 4 <= (mMask + 1) * 3;
}

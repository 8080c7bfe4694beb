#include "Containers/Templates/HashIndex.h"

#include "Core/Memory/EngineHeap.h"

#include <cstring>

namespace {

constexpr uint64_t kFirstCapacity = 8;
// The count is 32 bits: an index never grows past this many slots (it falls out of use).
constexpr uint64_t kMaxCapacity = uint64_t{1} << 32;

} // namespace

HashIndex::~HashIndex() {
    EngineHeap::Free(mpSlots);
}

uint64_t HashIndex::SlotOf(uint64_t key) const {
    const uint64_t mask = MaskOf(mShift);
    uint64_t index = HomeOf(key, mShift);
    while (mpSlots[index].mKey != key && mpSlots[index].mKey != 0) {
        index = (index + 1) & mask;
    }
    return index;
}

bool HashIndex::Grow() {
    Slot* const old = mpSlots;
    const uint64_t oldCapacity = GetCapacity();
    const uint64_t capacity = old != nullptr ? oldCapacity * 2 : kFirstCapacity;
    Slot* slots = capacity <= kMaxCapacity
                      ? static_cast<Slot*>(EngineHeap::Alloc(capacity * sizeof(Slot), alignof(Slot)))
                      : nullptr;
    if (slots == nullptr) {
        EngineHeap::Free(old);
        mpSlots = nullptr;
        mCount = 0;
        mShift = 0;
        mbIncomplete = true;
        return false;
    }
    std::memset(static_cast<void*>(slots), 0, capacity * sizeof(Slot));
    mpSlots = slots;
    mShift = static_cast<uint8_t>(64 - __builtin_ctzll(capacity));
    for (uint64_t i = 0; i < oldCapacity; ++i) {
        if (old[i].mKey != 0) {
            mpSlots[SlotOf(old[i].mKey)] = old[i];
        }
    }
    EngineHeap::Free(old);
    return true;
}

bool HashIndex::Insert(uint64_t key, void* value) {
    if (key == 0) {
        return false; // the empty-slot marker; the index is left as it was
    }
    if (mbIncomplete) {
        return false;
    }
    if (mpSlots == nullptr || (uint64_t{mCount} + 1) * 2 > GetCapacity()) {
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
    if (key == 0 || mCount == 0) {
        return;
    }
    Slot& slot = mpSlots[SlotOf(key)];
    if (slot.mKey == key) {
        slot.mpValue = value;
    }
}

void HashIndex::Erase(uint64_t key) {
    if (key == 0 || mCount == 0) {
        return;
    }
    const uint64_t mask = MaskOf(mShift);
    uint64_t hole = SlotOf(key);
    if (mpSlots[hole].mKey != key) {
        return;
    }
    // Shift back every key of the run after the hole whose home does not lie between the
    // hole and its own slot (cyclically), so that no search stops short of it.
    for (uint64_t next = (hole + 1) & mask; mpSlots[next].mKey != 0; next = (next + 1) & mask) {
        const uint64_t home = HomeOf(mpSlots[next].mKey, mShift);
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
    mCount = 0;
    mShift = 0;
    mbIncomplete = false;
}

bool HashIndex::CheckInvariants() const {
    if (mpSlots == nullptr) {
        return mCount == 0;
    }
    const uint64_t mask = MaskOf(mShift);
    uint64_t used = 0;
    for (uint64_t i = 0; i <= mask; ++i) {
        const uint64_t key = mpSlots[i].mKey;
        if (key == 0) {
            continue;
        }
        ++used;
        if (mpSlots[i].mpValue == nullptr) {
            return false;
        }
        // Every slot from the home up to this one is used, and none of them holds the key.
        for (uint64_t j = HomeOf(key, mShift); j != i; j = (j + 1) & mask) {
            if (mpSlots[j].mKey == 0 || mpSlots[j].mKey == key) {
                return false;
            }
        }
    }
    return used == mCount && used * 2 <= mask + 1;
}

/*
 * Implements the type-independent half of an array that can also be edited by index. It stores a
 * pointer to its element operations, so it can construct, move, copy and destroy elements without
 * knowing their type. Appends, inserts and reservations get their room through AdjustCapacity,
 * which moves the live elements to a new block, while assignments reuse a block or swap in another
 * one. mSize is the border between live and raw slots, so it has to move together with
 * construction and destruction. AddElement and RemoveElement shift neighbours within the block to
 * keep the live slots contiguous.
 */
#include "Containers/Templates/DCArray.h"

#include "Core/Memory/EngineHeap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {

// Moves count elements from source to destination through ops (the ranges do not overlap;
// destination is unconstructed, source ends unconstructed).
void RelocateRange(const ContainerElementOps& ops, void* destination, void* source, int32_t count) {
    if (count <= 0) {
        return;
    }
    if (ops.mbTriviallyRelocatable) {
        std::memcpy(destination, source, static_cast<std::size_t>(count) * ops.mSize);
    } else {
        ops.mpRelocate(destination, source, count);
    }
}

void DestroyRange(const ContainerElementOps& ops, void* first, int32_t count) {
    if (count > 0 && !ops.mbTriviallyRelocatable) {
        ops.mpDestroy(first, count);
    }
}

} // namespace

int64_t DCArrayBase::GetSizeOffset() {
    return MetaDetail::MemberOffset<DCArrayBase, &DCArrayBase::mSize>();
}

int64_t DCArrayBase::GetCapacityOffset() {
    return MetaDetail::MemberOffset<DCArrayBase, &DCArrayBase::mCapacity>();
}

// The operations table is a member here, so the base can destroy the elements itself without help
// from a typed class.
DCArrayBase::~DCArrayBase() {
    Release();
}

void* DCArrayBase::AllocateStorage(int32_t capacity) const {
    // Both factors are below 2^32, so the product cannot wrap; the heap refuses what it cannot
    // hold.
    const uint64_t bytes = static_cast<uint64_t>(capacity) * mpOps->mSize;
    return HeapAllocAligned(bytes, AllocRequest{-1, std::max<uint64_t>(mpOps->mAlignment, 1)});
}

void DCArrayBase::FreeStorage(void* storage) {
    EngineHeap::Free(storage);
}

void* DCArrayBase::GetElementAt(int32_t index) const {
    if (index < 0 || index >= mSize) {
        return nullptr;
    }
    return SlotAt(index);
}

// Reallocates to mCapacity + delta slots, even when shrinking, so pointers to elements are invalid
// after any successful call with a nonzero delta. On failure nothing has been touched, because the
// new block is obtained before the first element moves.
bool DCArrayBase::AdjustCapacity(int32_t delta) {
    if (delta == 0) {
        return true;
    }
    const int64_t newCapacity = static_cast<int64_t>(mCapacity) + delta;
    if (newCapacity < 0 || newCapacity > INT32_MAX) {
        return false;
    }
    // A new capacity of 0 keeps this null, which preserves the rule that storage is null exactly
    // when the capacity is 0.
    void* newStorage = nullptr;
    if (newCapacity > 0) {
        newStorage = AllocateStorage(static_cast<int32_t>(newCapacity));
        if (newStorage == nullptr) {
            return false;
        }
    }
    const int32_t kept = std::min(mSize, static_cast<int32_t>(newCapacity));
    RelocateRange(*mpOps, newStorage, mpStorage, kept);
    // Elements that no longer fit are destroyed in the old block; the kept ones were already ended
    // there by the relocation.
    DestroyRange(*mpOps, SlotAt(kept), mSize - kept);
    FreeStorage(mpStorage);
    mpStorage = newStorage;
    mSize = kept;
    mCapacity = static_cast<int32_t>(newCapacity);
    return true;
}

// The count is room wanted beyond the present size, not a total capacity. With size 5, capacity 8
// and count 6, 11 slots are needed and the capacity grows by 3. This growth is exact, without the
// doubling that GrowWhenFull applies.
bool DCArrayBase::Reserve(int32_t count) {
    if (count < 0) {
        return false;
    }
    const int64_t needed = static_cast<int64_t>(mSize) + count;
    if (needed > INT32_MAX) {
        return false;
    }
    if (needed <= mCapacity) {
        return true;
    }
    return AdjustCapacity(static_cast<int32_t>(needed - mCapacity));
}

void DCArrayBase::Truncate(int32_t first) {
    first = std::max(first, 0);
    if (first >= mSize) {
        return;
    }
    const int32_t oldSize = mSize;
    // The count drops first, so that a destructor reaching back into the array sees only live
    // elements.
    mSize = first;
    DestroyRange(*mpOps, SlotAt(first), oldSize - first);
}

// Makes sure at least one raw slot exists behind the last element. A full array doubles or grows
// by minimumGrowth, whichever is more: capacity 4 with a minimum of 10 becomes 14, capacity 16
// becomes 32.
bool DCArrayBase::GrowWhenFull(int32_t minimumGrowth) {
    if (mSize < mCapacity) {
        return true;
    }
    const int32_t growth = std::max(mCapacity, minimumGrowth);
    // Comparing against the remaining headroom avoids an overflowing addition. At INT32_MAX the
    // delta is 0, and the call reports false.
    const int32_t delta = growth > INT32_MAX - mCapacity ? INT32_MAX - mCapacity : growth;
    return delta > 0 && AdjustCapacity(delta);
}

// The returned slot is raw and not yet counted; the caller must construct an element there before
// raising mSize.
void* DCArrayBase::AppendSlot() {
    if (!GrowForInsert()) {
        return nullptr;
    }
    return SlotAt(mSize);
}

void* DCArrayBase::AppendDefault() {
    void* slot = AppendSlot();
    if (slot == nullptr) {
        return nullptr;
    }
    mpOps->mpConstructDefault(slot, 1);
    ++mSize;
    return slot;
}

void DCArrayBase::PopBack() {
    if (mSize > 0) {
        Truncate(mSize - 1);
    }
}

// Leaves a valid empty array that can be filled again, since the operations table is kept.
void DCArrayBase::Release() {
    Truncate(0);
    FreeStorage(mpStorage);
    mpStorage = nullptr;
    mCapacity = 0;
}

// Tells whether an address lies inside a live element, and in which one; -1 means it does not.
// Spare slots beyond mSize don't count as part of the array.
int32_t DCArrayBase::IndexOfElement(const void* value) const {
    if (value == nullptr || mpStorage == nullptr || mSize == 0) {
        return -1;
    }
    const char* first = static_cast<const char*>(mpStorage);
    const char* address = static_cast<const char*>(value);
    const std::size_t span = static_cast<std::size_t>(mSize) * mpOps->mSize;
    if (address < first || address >= first + span) {
        return -1;
    }
    // Integer division maps an address inside an element to that element: with 16-byte elements,
    // byte offset 40 gives index 2.
    return static_cast<int32_t>(static_cast<std::size_t>(address - first) / mpOps->mSize);
}

// The base constructor takes only the ContainerInterface part, so the source's own members can
// still be read afterwards. The exchanges leave the source empty with null storage, so the block
// has a single owner and is not freed twice.
DCArrayBase::DCArrayBase(const ContainerElementOps& ops, DCArrayBase&& source) noexcept
    : ContainerInterface(std::move(source)), mSize(std::exchange(source.mSize, 0)),
      mCapacity(std::exchange(source.mCapacity, 0)), mpStorage(std::exchange(source.mpStorage, nullptr)),
      mpOps(&ops) {}

void DCArrayBase::MoveAssignFrom(DCArrayBase& source) noexcept {
    if (this == &source) {
        return;
    }
    // Everything is taken from the source before an old element is destroyed: the source may
    // be part of one.
    void* const oldStorage = mpStorage;
    const int32_t oldSize = mSize;
    mSize = std::exchange(source.mSize, 0);
    mCapacity = std::exchange(source.mCapacity, 0);
    mpStorage = std::exchange(source.mpStorage, nullptr);
    ContainerInterface::operator=(std::move(source));
    // The old elements are destroyed through the saved pointer and count, because the members
    // already describe the new contents.
    DestroyRange(*mpOps, oldStorage, oldSize);
    FreeStorage(oldStorage);
}

// Meant for an array without storage, as the old mpStorage is overwritten and not freed. The size
// is set last, once the copies exist.
void DCArrayBase::CopyConstructFrom(const DCArrayBase& source) {
    const int32_t capacity = std::max(source.mCapacity, 0);
    if (capacity == 0) {
        return;
    }
    void* storage = AllocateStorage(capacity);
    if (storage == nullptr) {
        return; // an empty copy: the engine does not throw for exhaustion
    }
    mpOps->mpCopyConstruct(storage, source.mpStorage, source.mSize);
    mpStorage = storage;
    mCapacity = capacity;
    mSize = source.mSize;
}

bool DCArrayBase::AssignFrom(const DCArrayBase& source) {
    if (this == &source) {
        return true;
    }
    const char* const first = static_cast<const char*>(mpStorage);
    const char* const at = reinterpret_cast<const char*>(&source);
    // This tests whether the source object itself sits inside a live element, as when an element
    // type holds an array of the same kind. Destroying the old elements first would then destroy
    // the source before it was read.
    if (first != nullptr && at >= first && at < first + static_cast<std::size_t>(mSize) * mpOps->mSize) {
        // The source lives in one of this array's elements: it is copied into a block of its
        // own before any old element goes.
        const int32_t newCapacity = std::max(source.mCapacity, 0);
        void* newStorage = newCapacity > 0 ? AllocateStorage(newCapacity) : nullptr;
        if (newCapacity > 0 && newStorage == nullptr) {
            return false;
        }
        if (source.mSize > 0) {
            mpOps->mpCopyConstruct(newStorage, source.mpStorage, source.mSize);
        }
        void* const oldStorage = mpStorage;
        const int32_t oldSize = mSize;
        // On this path the capacity becomes the source's even if that is smaller: a capacity of 16
        // assigned from an inner array of capacity 4 ends at 4.
        mpStorage = newStorage;
        mCapacity = newCapacity;
        mSize = source.mSize;
        DestroyRange(*mpOps, oldStorage, oldSize);
        FreeStorage(oldStorage);
        return true;
    }
    void* storage = mpStorage;
    int32_t capacity = mCapacity;
    if (mCapacity < source.mCapacity) {
        // The new block is taken first, so that a refusal leaves the array as it was.
        storage = AllocateStorage(source.mCapacity);
        if (storage == nullptr) {
            return false;
        }
        capacity = source.mCapacity;
    }
    // Must come before the swap below, since Truncate finds the old elements through mpStorage. It
    // also turns a reused block back into raw slots, as copy construction requires.
    Truncate(0);
    if (storage != mpStorage) {
        FreeStorage(mpStorage);
        mpStorage = storage;
        mCapacity = capacity;
    }
    if (source.mSize > 0) {
        mpOps->mpCopyConstruct(mpStorage, source.mpStorage, source.mSize);
    }
    mSize = source.mSize;
    return true;
}

MetaClassDescription* DCArrayBase::GetContainerDataClassDescription() {
    return mpOps->mpGetDescription();
}

String DCArrayBase::GetElementName(int32_t index) {
    return String(index);
}

bool DCArrayBase::Resize(int32_t count) {
    if (count < 0) {
        return false;
    }
    if (count > 0 && !AdjustCapacity(count)) {
        return false;
    }
    if (count > mSize) {
        mpOps->mpConstructDefault(SlotAt(mSize), count - mSize);
        mSize = count;
    } else {
        Truncate(count);
    }
    return true;
}

void DCArrayBase::ClearElements() {
    Truncate(0);
}

// Closes the gap by shifting later elements down one slot, so order is kept and the cost grows
// with the number of elements behind the index. Removing index 1 from A B C D moves C and D down,
// and the surplus last slot is then dropped.
bool DCArrayBase::RemoveElement(int32_t index) {
    if (index < 0 || mSize == 0) {
        return false;
    }
    // At or past the last element: the last goes, nothing shifts.
    index = std::min(index, mSize - 1);
    if (mpOps->mbTriviallyRelocatable) {
        std::memmove(SlotAt(index), SlotAt(index + 1),
                     static_cast<std::size_t>(mSize - 1 - index) * mpOps->mSize);
    } else {
        // Going upwards, each element is moved out of its slot before the next one is assigned
        // into it.
        for (int32_t i = index; i < mSize - 1; ++i) {
            mpOps->mpMoveAssign(SlotAt(i), SlotAt(i + 1));
        }
    }
    // The last slot still holds a constructed, moved-from element, which Truncate destroys; for
    // trivially relocatable types just the count changes.
    Truncate(mSize - 1);
    return true;
}

// Inserts before index, where index equal to the size appends. A refused index or failed growth
// leaves the elements as they were. A null value produces a default element.
bool DCArrayBase::AddElement(int32_t index, const void* key, const void* value,
                             MetaClassDescription* valueDescription) {
    if (index < 0 || index > mSize) {
        return false;
    }
    // A value living in this array moves with the growth and the shift below: remember which
    // element it is and find it again afterwards.
    const int32_t valueIndex = IndexOfElement(value);
    if (!GrowForInsert()) {
        return false;
    }
    const int32_t oldSize = mSize;
    if (mpOps->mbTriviallyRelocatable) {
        std::memmove(SlotAt(index + 1), SlotAt(index),
                     static_cast<std::size_t>(oldSize - index) * mpOps->mSize);
        // The new slot is counted before SetElement runs, because SetElement rejects an index that
        // is not below mSize; an append would fail otherwise.
        ++mSize;
        if (valueIndex < 0 && value != nullptr) {
            // Bytes are the whole value of such a type: the slot takes the value's at once.
            std::memcpy(SlotAt(index), value, mpOps->mSize);
            return true;
        }
        // After the memmove this slot holds only leftover bytes, so a live default element is
        // constructed for SetElement to assign to.
        mpOps->mpConstructDefault(SlotAt(index), 1);
    } else {
        // The slot past the end is raw memory, and move assignment needs a constructed target.
        mpOps->mpConstructDefault(SlotAt(oldSize), 1);
        ++mSize;
        // Runs from the back so that no element is overwritten before it has moved. Inserting at 1
        // into A B C moves C to slot 3, then B to slot 2, leaving slot 1 constructed and ready to
        // be assigned.
        for (int32_t i = oldSize; i > index; --i) {
            mpOps->mpMoveAssign(SlotAt(i), SlotAt(i - 1));
        }
    }
    if (valueIndex >= 0) {
        // Elements from index onwards moved up by one. For an insertion at 1, a value that was
        // element 0 is still at 0, while one that was element 2 is now at 3.
        value = SlotAt(valueIndex < index ? valueIndex : valueIndex + 1);
    }
    return SetElement(index, key, value, valueDescription);
}

// Replaces a live element by assignment and never extends the array. The key and the description
// are ignored; a null value resets the element to its default.
bool DCArrayBase::SetElement(int32_t index, const void*, const void* value, MetaClassDescription*) {
    if (index < 0 || index >= mSize) {
        return false;
    }
    void* target = SlotAt(index);
    if (value == nullptr) {
        mpOps->mpAssignDefault(target);
    } else {
        mpOps->mpAssign(target, value);
    }
    return true;
}

void DCArrayBase::Validate() const {
    ENGINE_VALIDATE_CHECK(0 <= mSize && mSize <= mCapacity, "0 <= size <= capacity");
    ENGINE_VALIDATE_CHECK((mpStorage == nullptr) == (mCapacity == 0),
                          "the storage is null exactly when the capacity is 0");
    // The comparison allows a block larger than the capacity needs, and the 64-bit product keeps a
    // large capacity from wrapping.
    ENGINE_VALIDATE_CHECK(mpStorage == nullptr || EngineHeap::GetBlockSize(mpStorage) >=
                                                      static_cast<uint64_t>(mCapacity) * mpOps->mSize,
                          "the storage block holds the capacity");
    ContainerInterface::Validate();
}

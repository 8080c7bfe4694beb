/*
 * Implements the type-independent half of a growable array, working on raw slots through a
 * ContainerElementOps table that the caller passes in, because the array itself holds only a size,
 * a capacity and a block. AppendSlot grows through AdjustCapacity and hands back raw memory, which
 * the caller constructs in and then counts. Truncate ends elements but keeps the block; Release
 * builds on it and gives the block up too. Both copying methods allocate before they change any
 * member, so a refused allocation leaves the array valid.
 */
#include "Containers/Templates/DArray.h"

#include "Core/Memory/EngineHeap.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

void* AllocateSlots(const ContainerElementOps& ops, int32_t capacity) {
    const uint64_t bytes = static_cast<uint64_t>(capacity) * ops.mSize; // cannot wrap: both < 2^32
    return HeapAllocAligned(bytes, AllocRequest{-1, std::max<uint64_t>(ops.mAlignment, 1)});
}

char* Slot(const ContainerElementOps& ops, void* storage, int32_t index) {
    return static_cast<char*>(storage) + static_cast<std::size_t>(index) * ops.mSize;
}

void DestroySlots(const ContainerElementOps& ops, void* first, int32_t count) {
    // Trivially relocatable elements are dropped without any destructor call, so mpDestroy is used
    // for the other types alone.
    if (count > 0 && !ops.mbTriviallyRelocatable) {
        ops.mpDestroy(first, count);
    }
}

} // namespace

int64_t DArrayBase::GetSizeOffset() {
    return MetaDetail::MemberOffset<DArrayBase, &DArrayBase::mSize>();
}

int64_t DArrayBase::GetCapacityOffset() {
    return MetaDetail::MemberOffset<DArrayBase, &DArrayBase::mCapacity>();
}

void* DArrayBase::ElementAt(const ContainerElementOps& ops, int32_t index) const {
    if (index < 0 || index >= mSize) {
        return nullptr;
    }
    return Slot(ops, mpStorage, index);
}

bool DArrayBase::AdjustCapacity(const ContainerElementOps& ops, int32_t delta) {
    if (delta == 0) {
        return true;
    }
    // The sum is taken in 64 bits so that a large delta is refused by the range test instead of
    // overflowing int32_t.
    const int64_t newCapacity = static_cast<int64_t>(mCapacity) + delta;
    if (newCapacity < 0 || newCapacity > INT32_MAX) {
        return false;
    }
    void* storage = nullptr;
    if (newCapacity > 0) {
        storage = AllocateSlots(ops, static_cast<int32_t>(newCapacity));
        if (storage == nullptr) {
            return false;
        }
    }
    // Shrinking can cut off elements: with size 6, capacity 8 and delta -4, the new capacity is 4,
    // so 4 elements are kept and 2 destroyed.
    const int32_t kept = std::min(mSize, static_cast<int32_t>(newCapacity));
    if (kept > 0) {
        if (ops.mbTriviallyRelocatable) {
            std::memcpy(storage, mpStorage, static_cast<std::size_t>(kept) * ops.mSize);
        } else {
            ops.mpRelocate(storage, mpStorage, kept);
        }
    }
    // Relocation has already ended the kept elements in the old block, so only the tail behind
    // them still needs destroying before the block is freed.
    DestroySlots(ops, Slot(ops, mpStorage, kept), mSize - kept);
    EngineHeap::Free(mpStorage);
    mpStorage = storage;
    mSize = kept;
    mCapacity = static_cast<int32_t>(newCapacity);
    return true;
}

void* DArrayBase::AppendSlot(const ContainerElementOps& ops) {
    if (mSize == mCapacity) {
        // The second operand caps doubling at INT32_MAX: a capacity of 1,500,000,000 grows by
        // 647,483,647. At the cap itself delta is 0 and the append is refused.
        const int32_t delta = mCapacity == 0 ? 8 : std::min(mCapacity, INT32_MAX - mCapacity);
        if (delta <= 0 || !AdjustCapacity(ops, delta)) {
            return nullptr;
        }
    }
    return Slot(ops, mpStorage, mSize);
}

void DArrayBase::Truncate(const ContainerElementOps& ops, int32_t first) {
    first = std::max(first, 0);
    if (first >= mSize) {
        return;
    }
    const int32_t oldSize = mSize;
    // The size drops before the destructors run, so code they call never sees a dying element as
    // part of the array.
    mSize = first;
    DestroySlots(ops, Slot(ops, mpStorage, first), oldSize - first);
}

void DArrayBase::Release(const ContainerElementOps& ops) {
    Truncate(ops, 0);
    EngineHeap::Free(mpStorage);
    mpStorage = nullptr;
    mCapacity = 0;
}

// Overwrites the members without freeing anything, so it must run on an array that has no storage
// yet. Spare capacity is copied as well: a source with size 3 and capacity 8 gets a block of 8
// slots.
void DArrayBase::CopyConstructFrom(const ContainerElementOps& ops, const DArrayBase& source) {
    const int32_t capacity = std::max(source.mCapacity, 0);
    if (capacity == 0) {
        return;
    }
    void* storage = AllocateSlots(ops, capacity);
    if (storage == nullptr) {
        return; // an empty copy: the engine does not throw for exhaustion
    }
    if (source.mSize > 0) {
        ops.mpCopyConstruct(storage, source.mpStorage, source.mSize);
    }
    mpStorage = storage;
    mCapacity = capacity;
    mSize = source.mSize;
}

bool DArrayBase::AssignFrom(const ContainerElementOps& ops, const DArrayBase& source) {
    if (this == &source) {
        return true;
    }
    void* storage = mpStorage;
    int32_t capacity = mCapacity;
    if (mCapacity < source.mCapacity) {
        storage = AllocateSlots(ops, source.mCapacity);
        if (storage == nullptr) {
            return false;
        }
        capacity = source.mCapacity;
    }
    // The old elements are destroyed while mpStorage still points at their block; only then may
    // the block be replaced.
    Truncate(ops, 0);
    if (storage != mpStorage) {
        EngineHeap::Free(mpStorage);
        mpStorage = storage;
        mCapacity = capacity;
    }
    if (source.mSize > 0) {
        ops.mpCopyConstruct(mpStorage, source.mpStorage, source.mSize);
    }
    mSize = source.mSize;
    return true;
}

void DArrayBase::ValidateStorage(uint64_t elementSize) const {
    ENGINE_VALIDATE_CHECK(0 <= mSize && mSize <= mCapacity, "0 <= size <= capacity");
    ENGINE_VALIDATE_CHECK((mpStorage == nullptr) == (mCapacity == 0),
                          "the storage is null exactly when the capacity is 0");
    ENGINE_VALIDATE_CHECK(mpStorage == nullptr || EngineHeap::GetBlockSize(mpStorage) >=
                                                      static_cast<uint64_t>(mCapacity) * elementSize,
                          "the storage block holds the capacity");
}

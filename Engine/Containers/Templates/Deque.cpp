// DequeBase: the ring buffer, its growth and the ContainerInterface operations of every
// Deque<T>, compiled once.
#include "Containers/Templates/Deque.h"

#include "Core/Memory/EngineHeap.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

// Makes the element at slot: a copy of *value, or the default when value is null.
void ConstructValue(const ContainerElementOps& ops, void* slot, const void* value) {
    if (value != nullptr) {
        ops.mpCopyConstruct(slot, value, 1);
    } else {
        ops.mpConstructDefault(slot, 1);
    }
}

void* NewStorage(const ContainerElementOps& ops, uint32_t capacity) {
    // Both factors are below 2^32, so the product cannot wrap; the heap refuses what it cannot hold.
    const uint64_t bytes = static_cast<uint64_t>(capacity) * ops.mSize;
    return HeapAllocAligned(bytes, AllocRequest{-1, std::max<uint64_t>(ops.mAlignment, 1)});
}

char* Slot(void* storage, const ContainerElementOps& ops, uint32_t physical) {
    return static_cast<char*>(storage) + static_cast<uint64_t>(physical) * ops.mSize;
}

// Destroys the count elements of a ring buffer of capacity slots from slot front on, in queue
// order.
void DestroyElements(const ContainerElementOps& ops, void* storage, uint32_t capacity, uint32_t front,
                     uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t physical = front + i;
        if (physical >= capacity) {
            physical -= capacity;
        }
        ops.mpDestroy(Slot(storage, ops, physical), 1);
    }
}

} // namespace

DequeBase::~DequeBase() {
    EraseAll();
    EngineHeap::Free(mpStorage);
}

char* DequeBase::SlotAt(uint32_t position) const {
    uint32_t physical = mFront + position;
    if (physical >= mCapacity) {
        physical -= mCapacity;
    }
    return Slot(mpStorage, *mpOps, physical);
}

void* DequeBase::GetElementAt(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= mCount) {
        return nullptr;
    }
    return SlotAt(static_cast<uint32_t>(index));
}

bool DequeBase::Holds(const void* pointer) const {
    if (mpStorage == nullptr) {
        return false;
    }
    const char* begin = static_cast<const char*>(mpStorage);
    const char* p = static_cast<const char*>(pointer);
    return p >= begin && p < begin + static_cast<uint64_t>(mCapacity) * mpOps->mSize;
}

void* DequeBase::Checked(void* slot) const {
    if (slot == nullptr) {
        if (mCount >= kMaxCount) {
            throw std::length_error("deque<T> too long");
        }
        throw std::bad_alloc();
    }
    return slot;
}

namespace {

// The capacity after growing a full deque of capacity slots: double, at least 8, at most
// the largest count; 0 when the deque cannot grow.
uint32_t GrownCapacity(uint32_t capacity) {
    if (capacity >= DequeBase::kMaxCount) {
        return 0;
    }
    const uint64_t grown = std::max<uint64_t>(8, static_cast<uint64_t>(capacity) * 2);
    return static_cast<uint32_t>(std::min<uint64_t>(grown, DequeBase::kMaxCount));
}

} // namespace

bool DequeBase::Grow(bool atFront, bool construct, const void* value) {
    const uint32_t capacity = GrownCapacity(mCapacity);
    if (capacity == 0) {
        return false;
    }
    void* storage = NewStorage(*mpOps, capacity);
    if (storage == nullptr) {
        return false;
    }
    const uint32_t offset = atFront ? 1 : 0;
    // The new element is made before anything moves: value may be one of the old elements.
    char* newSlot = Slot(storage, *mpOps, atFront ? 0 : mCount);
    if (construct) {
        try {
            ConstructValue(*mpOps, newSlot, value);
        } catch (...) {
            EngineHeap::Free(storage);
            throw;
        }
    }
    const uint32_t firstRun = std::min(mCount, mCapacity - mFront);
    if (mCount != 0) {
        mpOps->mpRelocate(Slot(storage, *mpOps, offset), SlotAt(0), static_cast<int32_t>(firstRun));
        mpOps->mpRelocate(Slot(storage, *mpOps, offset + firstRun), mpStorage,
                          static_cast<int32_t>(mCount - firstRun));
    }
    EngineHeap::Free(mpStorage);
    mpStorage = storage;
    mCapacity = capacity;
    // A slot left free before the elements without a new element in it is not yet the front.
    mFront = atFront && !construct ? 1 : 0;
    return true;
}

void* DequeBase::TryPushBack(const void* value) {
    if (mCount == mCapacity) {
        if (!Grow(false, true, value)) {
            return nullptr;
        }
        void* slot = SlotAt(mCount);
        ++mCount;
        return slot;
    }
    void* slot = SlotAt(mCount);
    ConstructValue(*mpOps, slot, value);
    ++mCount;
    return slot;
}

void* DequeBase::TryPushFront(const void* value) {
    if (mCount == mCapacity) {
        if (!Grow(true, true, value)) {
            return nullptr;
        }
        ++mCount;
        return SlotAt(0);
    }
    const uint32_t physical = mFront == 0 ? mCapacity - 1 : mFront - 1;
    void* slot = Slot(mpStorage, *mpOps, physical);
    ConstructValue(*mpOps, slot, value);
    mFront = physical;
    ++mCount;
    return slot;
}

void* DequeBase::BackSlot() {
    if (mCount == mCapacity && !Grow(false, false, nullptr)) {
        return nullptr;
    }
    return SlotAt(mCount);
}

void* DequeBase::FrontSlot() {
    if (mCount == mCapacity && !Grow(true, false, nullptr)) {
        return nullptr;
    }
    return Slot(mpStorage, *mpOps, mFront == 0 ? mCapacity - 1 : mFront - 1);
}

void DequeBase::CommitFront() noexcept {
    mFront = mFront == 0 ? mCapacity - 1 : mFront - 1;
    ++mCount;
}

bool DequeBase::Erase(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= mCount) {
        return false;
    }
    const uint32_t at = static_cast<uint32_t>(index);
    // The shorter side moves up by one place.
    if (at < mCount / 2) {
        for (uint32_t i = at; i > 0; --i) {
            mpOps->mpMoveAssign(SlotAt(i), SlotAt(i - 1));
        }
        mpOps->mpDestroy(SlotAt(0), 1);
        mFront = mFront + 1 == mCapacity ? 0 : mFront + 1;
    } else {
        for (uint32_t i = at; i + 1 < mCount; ++i) {
            mpOps->mpMoveAssign(SlotAt(i), SlotAt(i + 1));
        }
        mpOps->mpDestroy(SlotAt(mCount - 1), 1);
    }
    --mCount;
    return true;
}

void DequeBase::PopFront() {
    Erase(0);
}

void DequeBase::PopBack() {
    if (mCount != 0) {
        Erase(static_cast<int32_t>(mCount - 1));
    }
}

void DequeBase::EraseAll() {
    // Emptied first, so an element whose destruction reaches this deque sees it consistent.
    const uint32_t count = mCount;
    const uint32_t front = mFront;
    mCount = 0;
    mFront = 0;
    DestroyElements(*mpOps, mpStorage, mCapacity, front, count);
}

namespace {

// Storage of capacity source.GetSize() holding copies of the source's elements from slot 0;
// null when none can be had. A copy that raises releases what was built.
void* CopyElements(const DequeBase& source) {
    const ContainerElementOps& ops = source.GetElementOps();
    const uint32_t count = static_cast<uint32_t>(source.GetSize());
    void* storage = NewStorage(ops, count);
    if (storage == nullptr) {
        return nullptr;
    }
    uint32_t built = 0;
    try {
        for (; built < count; ++built) {
            ops.mpCopyConstruct(Slot(storage, ops, built), source.GetElementAt(static_cast<int32_t>(built)),
                                1);
        }
    } catch (...) {
        ops.mpDestroy(storage, static_cast<int32_t>(built));
        EngineHeap::Free(storage);
        throw;
    }
    return storage;
}

} // namespace

void DequeBase::CopyConstructFrom(const DequeBase& source) {
    if (source.mCount == 0) {
        return;
    }
    void* storage = CopyElements(source);
    if (storage == nullptr) {
        return;
    }
    mpStorage = storage;
    mCapacity = source.mCount;
    mFront = 0;
    mCount = source.mCount;
}

DequeBase::DequeBase(const ContainerElementOps& ops, DequeBase&& source) noexcept
    : ContainerInterface(std::move(source)), mpOps(&ops) {
    TakeStorage(source);
}

void DequeBase::TakeStorage(DequeBase& source) noexcept {
    mpStorage = std::exchange(source.mpStorage, nullptr);
    mCapacity = std::exchange(source.mCapacity, 0);
    mFront = std::exchange(source.mFront, 0);
    mCount = std::exchange(source.mCount, 0);
}

bool DequeBase::AssignFrom(const DequeBase& source) {
    if (this == &source) {
        return true;
    }
    if (source.mCount == 0) {
        EraseAll();
        return true;
    }
    void* storage = CopyElements(source);
    if (storage == nullptr) {
        return false;
    }
    EraseAll();
    EngineHeap::Free(mpStorage);
    mpStorage = storage;
    mCapacity = source.mCount;
    mFront = 0;
    mCount = source.mCount;
    return true;
}

void DequeBase::MoveAssignFrom(DequeBase& source) noexcept {
    if (this == &source) {
        return;
    }
    // Everything is taken from the source before an old element is destroyed: the source may
    // be part of one.
    void* const oldStorage = mpStorage;
    const uint32_t oldCapacity = mCapacity;
    const uint32_t oldFront = mFront;
    const uint32_t oldCount = mCount;
    mpStorage = nullptr;
    TakeStorage(source);
    ContainerInterface::operator=(std::move(source));
    DestroyElements(*mpOps, oldStorage, oldCapacity, oldFront, oldCount);
    EngineHeap::Free(oldStorage);
}

// --- ContainerInterface. ---

MetaClassDescription* DequeBase::GetContainerDataClassDescription() {
    return mpOps->mpGetDescription();
}

String DequeBase::GetElementName(int32_t index) {
    return String(index);
}

// Appends at the back whatever the index: a deque is append-only through the interface.
bool DequeBase::AddElement(int32_t, const void*, const void* value, MetaClassDescription*) {
    return TryPushBack(value) != nullptr;
}

bool DequeBase::SetElement(int32_t, const void*, const void*, MetaClassDescription*) {
    return false;
}

void DequeBase::Validate() const {
    ENGINE_VALIDATE_CHECK(mCount <= mCapacity && mCapacity <= kMaxCount, "count <= capacity <= kMaxCount");
    ENGINE_VALIDATE_CHECK((mpStorage == nullptr) == (mCapacity == 0),
                          "the storage is null exactly when the capacity is 0");
    ENGINE_VALIDATE_CHECK(mCapacity == 0 || mFront < mCapacity, "the front lies in the storage");
    ENGINE_VALIDATE_CHECK(mpStorage == nullptr || EngineHeap::GetBlockSize(mpStorage) >=
                                                      static_cast<uint64_t>(mCapacity) * mpOps->mSize,
                          "the storage block holds the capacity");
    ContainerInterface::Validate();
}

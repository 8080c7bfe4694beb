/*
 * Moves an array's values between heap blocks as its capacity changes. Growth allocates the new
 * block, copies the live values and only then frees the old block, so a refusal leaves the array
 * untouched. Appending gets here through MakeRoom, which picks a capacity for SetCapacity, while
 * Reserve and Resize call SetCapacity with an exact count.
 */
#include "Core/Memory/GrowableArray.h"

#include "Core/Memory/EngineHeap.h"

GrowableArrayBase::~GrowableArrayBase() {
    FreeStorage();
}

GrowableArrayBase& GrowableArrayBase::operator=(GrowableArrayBase&& other) noexcept {
    if (this != &other) {
        // Leaves this array empty, so the swap hands that empty state to other.
        FreeStorage();
        Swap(other);
    }
    return *this;
}

bool GrowableArrayBase::SetCapacity(uint64_t capacity, uint64_t elementSize, uint64_t alignment) {
    if (capacity < mSize) {
        return false;
    }
    // Reached only with mSize 0, so no value is lost.
    if (capacity == 0) {
        FreeStorage();
        return true;
    }
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(capacity, elementSize, &bytes)) {
        return false;
    }
    void* storage = EngineHeap::Alloc(bytes, alignment < 16 ? 16 : alignment);
    if (storage == nullptr) {
        return false;
    }
    // The product cannot overflow: mSize is at most capacity, whose byte count was checked above.
    if (mSize != 0) {
        std::memcpy(storage, mpData, mSize * elementSize);
    }
    EngineHeap::Free(mpData);
    mpData = storage;
    mCapacity = capacity;
    return true;
}

bool GrowableArrayBase::MakeRoom(uint64_t count, uint64_t elementSize, uint64_t alignment) {
    uint64_t needed = 0;
    if (__builtin_add_overflow(mSize, count, &needed)) {
        return false;
    }
    if (needed <= mCapacity) {
        return true;
    }
    uint64_t grown = mCapacity < kMinCapacity ? kMinCapacity : mCapacity * 2;
    // The first test catches a doubling that wrapped. Example: 16 of 16 slots used and 40 more
    // wanted gives needed 56 against a doubled 32, so 56 is taken.
    if (grown < mCapacity || grown < needed) {
        grown = needed;
    }
    // Doubling may ask more than the heap has while the exact need would fit.
    return SetCapacity(grown, elementSize, alignment) ||
           (grown != needed && SetCapacity(needed, elementSize, alignment));
}

void GrowableArrayBase::FreeStorage() {
    EngineHeap::Free(mpData);
    mpData = nullptr;
    mSize = 0;
    mCapacity = 0;
}

void GrowableArrayBase::ValidateStorage(uint64_t elementSize) const {
    ENGINE_VALIDATE_CHECK(mSize <= mCapacity, "the size never passes the capacity");
    ENGINE_VALIDATE_CHECK((mpData == nullptr) == (mCapacity == 0),
                          "the storage is null exactly when the capacity is 0");
    ENGINE_VALIDATE_CHECK(mpData == nullptr || EngineHeap::GetBlockSize(mpData) >= mCapacity * elementSize,
                          "the block holds the capacity");
}

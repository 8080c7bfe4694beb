// GrowableArray<T>: a contiguous, growable run of trivially copyable values on the engine
// heap, for code that fills storage as data arrives (the readers of files and streams). Every
// growth asks the heap before anything is stored and reports failure, leaving the array as it
// was, so nothing is ever built in a block that was not handed out. The standard containers
// cannot promise that here: the engine's allocators return null instead of throwing.
//
// Invariants: mSize <= mCapacity; the storage is null exactly when mCapacity is 0; slots from
// mSize on hold no value.
//
// Growth: appending to a full array doubles its capacity (at least kMinCapacity slots), so a
// reader that appends as values arrive holds at most about twice what arrived. Reserve asks
// for an exact capacity; readers use it only for counts they have already seen delivered.
//
// Threads: none of its own; one thread uses an array at a time.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// The element-type independent part, compiled once.
class GrowableArrayBase {
public:
    static constexpr uint64_t kMinCapacity = 16;

    uint64_t size() const { return mSize; }
    uint64_t capacity() const { return mCapacity; }
    bool empty() const { return mSize == 0; }
    // Size 0; the storage stays.
    void Clear() { mSize = 0; }

protected:
    friend struct InvariantTestAccess<GrowableArrayBase>;

    GrowableArrayBase() = default;
    ~GrowableArrayBase();
    GrowableArrayBase(GrowableArrayBase&& other) noexcept { Swap(other); }
    GrowableArrayBase& operator=(GrowableArrayBase&& other) noexcept;

    // New storage of capacity slots (at least mSize) holding the current values; false, with
    // nothing changed, when the byte count overflows or the heap refuses.
    bool SetCapacity(uint64_t capacity, uint64_t elementSize, uint64_t alignment);
    // Room for count more values (doubling when growth is needed); false, unchanged, when it
    // cannot be had.
    bool MakeRoom(uint64_t count, uint64_t elementSize, uint64_t alignment);
    // Frees the storage; size and capacity 0.
    void FreeStorage();
    // Validating builds: the invariants above, and that the block holds mCapacity elements.
    void ValidateStorage(uint64_t elementSize) const;
    void Swap(GrowableArrayBase& other) noexcept {
        std::swap(mpData, other.mpData);
        std::swap(mSize, other.mSize);
        std::swap(mCapacity, other.mCapacity);
    }

    void* mpData = nullptr;
    uint64_t mSize = 0;
    uint64_t mCapacity = 0;
};

template <typename T>
class GrowableArray : public GrowableArrayBase {
    static_assert(std::is_trivially_copyable_v<T>, "values move as bytes");

public:
    GrowableArray() = default;
    GrowableArray(GrowableArray&&) noexcept = default;
    GrowableArray& operator=(GrowableArray&&) noexcept = default;
    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;

    T* data() const { return static_cast<T*>(mpData); }
    T* begin() const { return data(); }
    T* end() const { return data() + mSize; }
    T& operator[](uint64_t index) const { return data()[index]; }
    T& back() const { return data()[mSize - 1]; }

    // Capacity for at least count values in total; false, unchanged, when it cannot be had.
    bool Reserve(uint64_t count) { return count <= mCapacity || SetCapacity(count, sizeof(T), alignof(T)); }
    // Appends value; false, unchanged, when storage cannot be had.
    bool Append(const T& value) {
        if (mSize == mCapacity && !MakeRoom(1, sizeof(T), alignof(T))) {
            return false;
        }
        data()[mSize++] = value;
        return true;
    }
    // Appends count values copied from values (which must not lie in this array).
    bool Append(const T* values, uint64_t count) {
        if (count == 0) {
            return true;
        }
        if (!MakeRoom(count, sizeof(T), alignof(T))) {
            return false;
        }
        std::memcpy(static_cast<void*>(data() + mSize), values, count * sizeof(T));
        mSize += count;
        return true;
    }
    // count values: new ones are copies of fill, surplus ones are dropped; false, unchanged,
    // when storage cannot be had.
    bool Resize(uint64_t count, const T& fill = T()) {
        if (count > mCapacity && !SetCapacity(count, sizeof(T), alignof(T))) {
            return false;
        }
        for (uint64_t i = mSize; i < count; ++i) {
            data()[i] = fill;
        }
        mSize = count;
        return true;
    }
    // Frees the storage.
    void Release() { FreeStorage(); }
    // Validating builds: checks the invariants above.
    void Validate() const { ValidateStorage(sizeof(T)); }
    void Swap(GrowableArray& other) noexcept { GrowableArrayBase::Swap(other); }
};

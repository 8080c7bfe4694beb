// SmallVector<T, N>: a growable array that keeps its first N elements inside itself and moves
// them to the heap only when an element past the N-th arrives. For small lists that are
// nearly always short (one mesh of an object, a few materials): a reader finds the elements in
// the record that holds the list, on lines it has already read, instead of following a
// pointer to a separate heap block.
//
// Invariants: mSize <= mCapacity; mpData points at the inline room exactly while mCapacity is
// N, else at a heap block of mCapacity elements; elements [0, mSize) are alive, the rest of the
// room holds none.
//
// Invalidation: growth past the capacity moves every element (pointers to them go stale);
// moving the vector moves inline elements one by one and hands a heap block over whole.
// Clearing keeps the room (a heap block stays until the vector goes).
//
// Threads: none of its own; one thread uses a vector at a time.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// The element-type independent part, compiled once.
struct SmallVectorGrowth {
    // The capacity to grow to for at least needed elements: twice the current one, or needed
    // when that is more. Aborts (as a failed allocation does) when needed cannot be counted in
    // 32 bits or its bytes in a size_t.
    static uint32_t GrownCapacity(uint32_t capacity, size_t needed, size_t elementSize);
};

// The header (data pointer, size, capacity: 16 bytes), then the inline room, last: a record
// that places the vector at the end of its hot bytes gets the first elements there too.
template <typename T, uint32_t N>
class SmallVector {
    static_assert(N > 0, "a vector without inline room is a std::vector");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    SmallVector() noexcept = default;
    SmallVector(SmallVector&& other) noexcept(std::is_nothrow_move_constructible_v<T>) { TakeFrom(other); }
    SmallVector& operator=(SmallVector&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        if (this != &other) {
            clear();
            FreeHeap();
            TakeFrom(other);
        }
        return *this;
    }
    SmallVector(const SmallVector&) = delete;
    SmallVector& operator=(const SmallVector&) = delete;
    ~SmallVector() {
        clear();
        FreeHeap();
    }

    size_t size() const { return mSize; }
    size_t capacity() const { return mCapacity; }
    bool empty() const { return mSize == 0; }
    T* data() { return static_cast<T*>(mpData); }
    const T* data() const { return static_cast<const T*>(mpData); }
    iterator begin() { return data(); }
    iterator end() { return data() + mSize; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + mSize; }
    T& operator[](size_t index) { return data()[index]; }
    const T& operator[](size_t index) const { return data()[index]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[mSize - 1]; }
    const T& back() const { return data()[mSize - 1]; }
    // Whether the elements are in the inline room (a heap block is in use otherwise).
    bool IsInline() const { return mpData == static_cast<const void*>(mInline); }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (mSize == mCapacity) {
            return GrowAndEmplace(std::forward<Args>(args)...);
        }
        T* slot = ::new (static_cast<void*>(data() + mSize)) T(std::forward<Args>(args)...);
        ++mSize;
        return *slot;
    }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    // Members that copy elements are templates, so that a vector of move-only elements (made
    // whole by an explicit instantiation) never instantiates them.
    template <typename U = T>
    requires std::is_copy_constructible_v<U>
    void push_back(const T& value) { emplace_back(value); }
    // Room for count elements without further growth.
    void reserve(size_t count) {
        if (count > mCapacity) {
            Grow(count);
        }
    }
    // count elements: those past count are destroyed, new ones value-initialised.
    void resize(size_t count) {
        Truncate(count);
        reserve(count);
        while (mSize < count) {
            emplace_back();
        }
    }
    // count copies of value, replacing every element.
    template <typename U = T>
    requires std::is_copy_constructible_v<U>
    void assign(size_t count, const T& value) {
        clear();
        reserve(count);
        while (mSize < count) {
            emplace_back(value);
        }
    }
    // Destroys every element, last first; the room stays.
    void clear() { Truncate(0); }

    // Validating builds: checks the invariants above.
    void Validate() const {
        ENGINE_VALIDATE_CHECK(mSize <= mCapacity, "the size never passes the capacity");
        ENGINE_VALIDATE_CHECK(IsInline() == (mCapacity == N),
                              "the inline room is in use exactly at capacity N");
        ENGINE_VALIDATE_CHECK(mpData != nullptr, "the data points at the inline room or a heap block");
    }

private:
    friend struct InvariantTestAccess<SmallVector>;

    void Truncate(size_t count) {
        while (mSize > count) {
            --mSize;
            data()[mSize].~T();
        }
    }
    void Grow(size_t needed) {
        const uint32_t capacity = SmallVectorGrowth::GrownCapacity(mCapacity, needed, sizeof(T));
        MoveTo(std::allocator<T>().allocate(capacity), capacity);
    }
    // A full vector's next element: made in the new block before the old elements move, so
    // that arguments naming one of them stay valid.
    template <typename... Args>
    T& GrowAndEmplace(Args&&... args) {
        const uint32_t capacity =
            SmallVectorGrowth::GrownCapacity(mCapacity, static_cast<size_t>(mSize) + 1, sizeof(T));
        T* block = std::allocator<T>().allocate(capacity);
        T* slot = ::new (static_cast<void*>(block + mSize)) T(std::forward<Args>(args)...);
        MoveTo(block, capacity);
        ++mSize;
        return *slot;
    }
    // Moves the elements into block (of capacity elements) and frees the old heap block.
    void MoveTo(T* block, uint32_t capacity) {
        T* old = data();
        for (uint32_t i = 0; i < mSize; ++i) {
            ::new (static_cast<void*>(block + i)) T(std::move(old[i]));
            old[i].~T();
        }
        FreeHeap();
        mpData = block;
        mCapacity = capacity;
    }
    // Frees a heap block (its elements are gone already); back to the inline room.
    void FreeHeap() {
        if (!IsInline()) {
            std::allocator<T>().deallocate(data(), mCapacity);
            mpData = mInline;
            mCapacity = N;
        }
    }
    // Takes other's elements (this one is empty and inline); other is left empty.
    void TakeFrom(SmallVector& other) {
        if (!other.IsInline()) {
            mpData = other.mpData;
            mSize = other.mSize;
            mCapacity = other.mCapacity;
            other.mpData = other.mInline;
            other.mSize = 0;
            other.mCapacity = N;
            return;
        }
        for (uint32_t i = 0; i < other.mSize; ++i) {
            ::new (static_cast<void*>(data() + i)) T(std::move(other.data()[i]));
        }
        mSize = other.mSize;
        other.clear();
    }

    void* mpData = mInline;
    uint32_t mSize = 0;
    uint32_t mCapacity = N;
    alignas(T) unsigned char mInline[sizeof(T) * N];
};

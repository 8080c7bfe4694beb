// DArray<T>: a plain growable array (size, capacity, storage) without ContainerInterface: no
// virtual table, no callbacks, reflected only where it is a member of a described class. Input
// mapping, the object collector and path searches use it for short lists.
//
// The work is done once, in the non-template DArrayBase (DArray.cpp), which reaches the element
// type through its ContainerElementOps table (ContainerElementPolicy.h); DArray<T> is typed
// access over it.
//
// Invariants: 0 <= mSize <= mCapacity; mpStorage is null exactly when mCapacity is 0; slots
// 0 .. mSize-1 hold constructed elements. A capacity change that cannot get storage leaves the
// array as it was and reports false.
//
// Growth: appending to a full array first adds mCapacity slots, or 8 when it has none
// (capacities 0, 8, 16, 32 ...). Growth relocates every element (move, then destroy), so
// pointers to elements are valid until the next append into a full array or capacity change.
//
// Threads: none of its own; an array is used by one thread at a time.
#pragma once

#include "Containers/Templates/ContainerElementPolicy.h"
#include "Core/Diagnostics/Check.h"

#include <cstddef>
#include <cstdint>
#include <utility>

class DArrayBase {
public:
    DArrayBase(const DArrayBase&) = delete;
    DArrayBase& operator=(const DArrayBase&) = delete;

    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
    bool IsEmpty() const { return mSize == 0; }
    void* GetStorage() const { return mpStorage; }

    // Byte offsets of mSize and mCapacity in every DArray (for its reflected members).
    static int64_t GetSizeOffset();
    static int64_t GetCapacityOffset();

    // Validating builds: checks the invariants above (and that the storage block holds the
    // capacity, given the element size).
    void ValidateStorage(uint64_t elementSize) const;

protected:
    DArrayBase() noexcept = default;
    ~DArrayBase() = default; // the typed array releases its elements first

    // The element at index; null when index is not in 0 .. mSize-1.
    void* ElementAt(const ContainerElementOps& ops, int32_t index) const;
    // Changes the capacity by delta; kept elements are relocated, the others destroyed. Delta 0
    // succeeds without change. False, unchanged, for a negative or too large new capacity or
    // when storage cannot be had.
    bool AdjustCapacity(const ContainerElementOps& ops, int32_t delta);
    // The unconstructed slot at mSize after growing a full array by mCapacity (8 when 0); null
    // (unchanged) when storage cannot be had. The caller constructs there and adds 1 to mSize.
    void* AppendSlot(const ContainerElementOps& ops);
    // Destroys the elements from first (negative: 0) to the end; the storage stays.
    void Truncate(const ContainerElementOps& ops, int32_t first);
    // Destroys every element and frees the storage.
    void Release(const ContainerElementOps& ops);
    // The source's count and max(source capacity, 0), elements copied (an empty array when the
    // storage cannot be had).
    void CopyConstructFrom(const ContainerElementOps& ops, const DArrayBase& source);
    // Copies of the source's elements replace this array's; storage is kept unless the source's
    // capacity is larger, when storage of the source's capacity is taken first (so the capacity
    // becomes the larger of the two and never shrinks). False, unchanged, when it cannot be had.
    // Self-assignment changes nothing.
    bool AssignFrom(const ContainerElementOps& ops, const DArrayBase& source);

    int32_t mSize = 0;
    int32_t mCapacity = 0;
    void* mpStorage = nullptr;
};

template <typename T>
class DArray : public DArrayBase {
public:
    using value_type = T;

    DArray() noexcept = default;
    DArray(const DArray& source) : DArrayBase() { CopyConstructFrom(Ops(), source); }
    DArray& operator=(const DArray& source) {
        AssignFrom(Ops(), source);
        return *this;
    }
    // The size goes to 0, then the storage is freed.
    ~DArray() { Release(Ops()); }

    T& operator[](int32_t index) { return Data()[index]; }
    const T& operator[](int32_t index) const { return Data()[index]; }
    // The element at index, or null when out of range.
    T* At(int32_t index) const { return static_cast<T*>(ElementAt(Ops(), index)); }
    T* Data() const { return static_cast<T*>(mpStorage); }
    T* begin() const { return Data(); }
    T* end() const { return Data() + mSize; }

    bool AdjustCapacity(int32_t delta) { return DArrayBase::AdjustCapacity(Ops(), delta); }
    void Truncate(int32_t first) { DArrayBase::Truncate(Ops(), first); }
    void Clear() { Truncate(0); }

    // Appends a copy / the moved value / the default value; returns the new element, or null
    // (nothing changed) when storage cannot be had. A value that lives in this array is safe.
    T* Push(const T& value) {
        if (mSize == mCapacity && Contains(&value)) {
            T copy(value);
            return Emplace(std::move(copy));
        }
        return Emplace(value);
    }
    T* Push(T&& value) {
        if (mSize == mCapacity && Contains(&value)) {
            T moved(std::move(value));
            return Emplace(std::move(moved));
        }
        return Emplace(std::move(value));
    }
    T* AppendDefault() { return Emplace(); }

    static const ContainerElementOps& Ops() { return kContainerElementOps<T>; }

    // Validating builds: checks the invariants above.
    void Validate() const { ValidateStorage(sizeof(T)); }

private:
    bool Contains(const T* value) const {
        return Data() != nullptr && value >= Data() && value < Data() + mSize;
    }

    template <typename... Args>
    T* Emplace(Args&&... args) {
        void* slot = AppendSlot(Ops());
        if (slot == nullptr) {
            return nullptr;
        }
        T* element = ::new (slot) T(std::forward<Args>(args)...);
        ++mSize;
        return element;
    }
};

ENGINE_TEMPLATE_TYPE_NAME(DArray);

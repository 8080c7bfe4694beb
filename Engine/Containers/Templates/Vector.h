// Vector<T>: a plain growable array without ContainerInterface: no virtual table, no modified
// callbacks, no script object, not a reflected container. The effects preload code keeps lists
// of light entries in it (as the values of a Symbol-keyed Map), the style idle tables keep
// pointer lists in it.
//
// State: three pointers, the start of the storage, the end of the elements and the end of the
// storage; the allocator is StdAllocator<T> (stateless), so storage for exactly one element is a
// block of the size-class pool for the element size and storage for any other count comes from
// the engine heap; release goes back the same way.
//
// Invariants: mpBegin <= mpEnd <= mpStorageEnd; all three are null exactly when the vector holds
// no storage (a new or moved-from vector); [mpBegin, mpEnd) are constructed elements. The
// largest size is (2^64 - 1) / sizeof(T); asking for more raises std::length_error
// ("vector too long") with the vector unchanged. Storage that cannot be had (the engine's
// allocators give null, they never throw) leaves the vector unchanged as well: Assign reports
// false, a copy starts empty.
//
// Growth: assigning more elements than the capacity takes new storage of the capacity plus half
// of it (at least the count); copies get exactly the source's size. Pointers to elements are
// valid until the next assignment that needs new storage.
//
// Threads: none of its own; a vector is used by one thread at a time. Pools are thread-safe.
#pragma once

#include "Containers/Descriptions/ContainerMetaOperations.h"
#include "Containers/Templates/ContainerElementPolicy.h"
#include "Core/Diagnostics/Check.h"
#include "Core/Memory/StdAllocator.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

// The element-independent rules of Vector, compiled once.
namespace VectorDetail {

// The capacity an assignment of needed elements grows a vector of capacity to: capacity plus
// half of it, capped at maxSize, and at least needed.
uint64_t GrownCapacity(uint64_t capacity, uint64_t needed, uint64_t maxSize) noexcept;

// Raises std::length_error("vector too long").
[[noreturn]] void ThrowTooLong();

// MetaOperation_Equivalence of every Vector (record: a MetaEquivalence): equal sizes, then the
// elements pairwise by their own equivalence (the contents, never the storage addresses); a
// record without another vector answers unequal. MetaOpResult_Succeed.
int32_t Equivalence(const ContainerElementWalk& walk, const ContainerElementWalk* other, void* record);

} // namespace VectorDetail

template <typename T>
class Vector {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    static constexpr uint64_t kMaxSize = UINT64_MAX / sizeof(T);

    Vector() noexcept = default;

    // Storage for exactly the source's size (none for an empty source) holding copies of its
    // elements in order; empty when the storage cannot be had.
    Vector(const Vector& source) {
        const uint64_t count = source.size();
        if (count == 0) {
            return;
        }
        T* storage = Allocate(count);
        if (storage == nullptr) {
            return;
        }
        CopyInto(storage, source.mpBegin, count);
        mpBegin = storage;
        mpEnd = storage + count;
        mpStorageEnd = storage + count;
    }

    // Takes the source's storage; the source is left without storage.
    Vector(Vector&& source) noexcept
        : mpBegin(std::exchange(source.mpBegin, nullptr)), mpEnd(std::exchange(source.mpEnd, nullptr)),
          mpStorageEnd(std::exchange(source.mpStorageEnd, nullptr)) {}

    ~Vector() { Release(); }

    // Assignment from the source's elements; nothing when the source is this vector. When the
    // storage cannot be had the vector keeps its contents.
    Vector& operator=(const Vector& source) {
        if (&source != this) {
            Assign(source.mpBegin, source.size());
        }
        return *this;
    }

    // Releases this vector's storage and takes the source's; nothing when the same object.
    Vector& operator=(Vector&& source) noexcept {
        if (&source != this) {
            Release();
            mpBegin = std::exchange(source.mpBegin, nullptr);
            mpEnd = std::exchange(source.mpEnd, nullptr);
            mpStorageEnd = std::exchange(source.mpStorageEnd, nullptr);
        }
        return *this;
    }

    // Replaces the contents with copies of the count elements at first:
    //   - more than the capacity: new storage of the grown capacity (see the header) holding the
    //     copies, then the old elements and storage are released;
    //   - more than the size: the held elements are overwritten, the rest copied after them;
    //   - otherwise the first count elements are overwritten and the rest destroyed; the storage
    //     and capacity stay.
    // first may point into this vector's own elements. More than kMaxSize raises
    // std::length_error; false (unchanged) when new storage cannot be had.
    bool Assign(const T* first, uint64_t count) {
        const uint64_t size = this->size();
        const uint64_t capacity = this->capacity();
        if (count > capacity) {
            if (count > kMaxSize) {
                VectorDetail::ThrowTooLong();
            }
            const uint64_t grown = VectorDetail::GrownCapacity(capacity, count, kMaxSize);
            T* storage = Allocate(grown);
            if (storage == nullptr) {
                return false;
            }
            // The copies are made before the old elements go, so first may lie among them.
            CopyInto(storage, first, count);
            Release();
            mpBegin = storage;
            mpEnd = storage + count;
            mpStorageEnd = storage + grown;
            return true;
        }
        if (count > size) {
            std::copy(first, first + size, mpBegin);
            std::uninitialized_copy(first + size, first + count, mpEnd);
        } else {
            // Forward copy: a source inside this vector lies at or after mpBegin.
            std::copy(first, first + count, mpBegin);
            std::destroy(mpBegin + count, mpEnd);
        }
        mpEnd = mpBegin + count;
        return true;
    }

    uint64_t size() const noexcept { return static_cast<uint64_t>(mpEnd - mpBegin); }
    uint64_t capacity() const noexcept { return static_cast<uint64_t>(mpStorageEnd - mpBegin); }
    bool empty() const noexcept { return mpBegin == mpEnd; }

    T* data() noexcept { return mpBegin; }
    const T* data() const noexcept { return mpBegin; }
    iterator begin() noexcept { return mpBegin; }
    iterator end() noexcept { return mpEnd; }
    const_iterator begin() const noexcept { return mpBegin; }
    const_iterator end() const noexcept { return mpEnd; }
    // Unchecked: index < size().
    T& operator[](uint64_t index) noexcept { return mpBegin[index]; }
    const T& operator[](uint64_t index) const noexcept { return mpBegin[index]; }

    // Validating builds: checks the invariants above.
    void Validate() const {
        ENGINE_VALIDATE_CHECK(mpBegin <= mpEnd && mpEnd <= mpStorageEnd, "begin <= end <= storage end");
        ENGINE_VALIDATE_CHECK((mpBegin == nullptr) == (mpStorageEnd == nullptr) &&
                                  (mpBegin != nullptr || mpEnd == nullptr),
                              "the three pointers are null exactly when the vector holds no storage");
    }

private:
    static T* Allocate(uint64_t count) noexcept { return StdAllocator<T>::TryAllocate(count); }

    // Copy-constructs count elements from source into raw storage; when a copy throws, the
    // copies made are destroyed and the storage is freed before the exception continues.
    static void CopyInto(T* storage, const T* source, uint64_t count) {
        try {
            std::uninitialized_copy(source, source + count, storage);
        } catch (...) {
            StdAllocator<T>().deallocate(storage, count);
            throw;
        }
    }

    // Destroys the elements and returns the storage to where it came from (the pool for a
    // capacity of one element); the three pointers end null.
    void Release() noexcept {
        if (mpBegin == nullptr) {
            return;
        }
        std::destroy(mpBegin, mpEnd);
        StdAllocator<T>().deallocate(mpBegin, capacity());
        mpBegin = nullptr;
        mpEnd = nullptr;
        mpStorageEnd = nullptr;
    }

    T* mpBegin = nullptr;
    T* mpEnd = nullptr;
    T* mpStorageEnd = nullptr;
};

ENGINE_TEMPLATE_TYPE_NAME(Vector);

namespace VectorMeta {

template <typename T>
ContainerElementWalk Walk(const void* object) {
    const Vector<T>& vector = *static_cast<const Vector<T>*>(object);
    return ContainerElementWalk::Contiguous(ContainerElementPolicy<T>::GetDescription(),
                                            const_cast<T*>(vector.data()),
                                            static_cast<int64_t>(vector.size()), sizeof(T));
}

template <typename T>
int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const void* other = static_cast<const ::MetaEquivalence*>(userData)->mpOther;
    if (other == nullptr) {
        return VectorDetail::Equivalence(Walk<T>(object), nullptr, userData);
    }
    const ContainerElementWalk otherWalk = Walk<T>(other);
    return VectorDetail::Equivalence(Walk<T>(object), &otherWalk, userData);
}

} // namespace VectorMeta

// A Vector is described by its name, size and object functions; it has no members, so a stream
// holds nothing of it and it adds nothing to object-state checksums. Its equivalence compares
// the elements (two vectors with equal elements in separate storage are equal).
template <typename T>
struct MetaClassFiller<Vector<T>> {
    static void Fill(MetaClassBuilder<Vector<T>>& meta) {
        meta.DefaultObjectFunctions()
            .template Operation<MetaOperation_Equivalence, &VectorMeta::Equivalence<T>>();
    }
};

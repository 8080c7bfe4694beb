// StdAllocator: the allocator of the engine's standard containers (tree and list nodes,
// vector and deque buffers). A single element comes from the size-class pool for its type
// (ObjectPool::FindForSize with the type's size and alignment, looked up once per element
// type); any other count comes from the engine heap through operator new[]. A type with no
// size-class pool (larger than 1024 bytes, or aligned beyond 32) takes the engine heap for
// single elements too. deallocate must get the count allocate was given, which the
// standard containers always do.
//
// Stateless: every StdAllocator compares equal, so containers may exchange their storage.
//
// Failure: the standard containers cannot take a null block, so allocate throws as the
// standard asks (std::bad_array_new_length for a count whose size overflows, std::bad_alloc
// when memory is exhausted), although the engine's allocators beneath never throw. The
// engine's own containers, which report a failed allocation themselves, call TryAllocate,
// which gives null instead. Readers of outside data bound what they reserve by the bytes they
// have read, so a hostile count fails the read before any allocation is made.
#pragma once

#include "Core/Memory/ObjectPool.h"

#include <cstddef>
#include <cstdint>

// The element-type independent part, compiled once.
struct StdAllocatorBase {
    // count x size bytes at a multiple of alignment from operator new[]; null on overflow
    // or exhaustion.
    static void* AllocateArray(uint64_t count, uint64_t size, uint64_t alignment) noexcept;
    // Gives back a block of AllocateArray made with the same alignment.
    static void DeallocateArray(void* block, uint64_t alignment) noexcept;
    // Raise std::bad_array_new_length (count x size overflows) or std::bad_alloc (null block).
    [[noreturn]] static void ThrowOverflow();
    [[noreturn]] static void ThrowExhausted();
    // True when count x size overflows 64 bits.
    static bool Overflows(uint64_t count, uint64_t size) noexcept {
        uint64_t bytes = 0;
        return __builtin_mul_overflow(count, size, &bytes);
    }
};

template <class T>
class StdAllocator {
public:
    using value_type = T;

    StdAllocator() noexcept = default;
    template <class U>
    StdAllocator(const StdAllocator<U>&) noexcept {}

    // Storage for count elements; never null (see the failure rules above).
    T* allocate(std::size_t count) {
        T* block = TryAllocate(count);
        if (block == nullptr) {
            if (StdAllocatorBase::Overflows(count, sizeof(T))) {
                StdAllocatorBase::ThrowOverflow();
            }
            StdAllocatorBase::ThrowExhausted();
        }
        return block;
    }

    // Storage for count elements, or null when memory is exhausted or the size overflows.
    static T* TryAllocate(std::size_t count) noexcept {
        if (count == 1) {
            if (ObjectPool* pool = GetPool()) {
                return static_cast<T*>(pool->Alloc());
            }
        }
        return static_cast<T*>(StdAllocatorBase::AllocateArray(count, sizeof(T), alignof(T)));
    }

    void deallocate(T* block, std::size_t count) noexcept {
        if (count == 1) {
            if (ObjectPool* pool = GetPool()) {
                pool->Free(block);
                return;
            }
        }
        StdAllocatorBase::DeallocateArray(block, alignof(T));
    }

    template <class U>
    bool operator==(const StdAllocator<U>&) const noexcept {
        return true;
    }

private:
    // Looked up on first use; every thread finds the same pool.
    static ObjectPool* GetPool() {
        static ObjectPool* const sPool = ObjectPool::FindForSize(sizeof(T), alignof(T));
        return sPool;
    }
};

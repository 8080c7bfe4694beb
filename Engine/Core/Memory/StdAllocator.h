// StdAllocator: the allocator of the engine's standard containers (tree and list nodes,
// vector and deque buffers). A single element comes from the size-class pool for its type
// (ObjectPool::FindForSize with the type's size and alignment, looked up once per element
// type); any other count comes from the engine heap through operator new[]. A type with no
// size-class pool (larger than 1024 bytes, or aligned beyond 32) takes the engine heap for
// single elements too. deallocate must get the count allocate was given, which the
// standard containers always do.
//
// Stateless: every StdAllocator compares equal, so containers may exchange their storage.
// Allocation failure gives null (the engine's allocators never throw); a count whose size
// overflows gives null as well.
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
};

template <class T>
class StdAllocator {
public:
    using value_type = T;

    StdAllocator() noexcept = default;
    template <class U>
    StdAllocator(const StdAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) noexcept {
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

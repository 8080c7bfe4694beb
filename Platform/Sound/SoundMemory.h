// SoundMemory: the sound layer's only heap. After MemoryInitialize every block the layer takes
// comes from one TLSF pool over the engine's block, under a lock; before it (tests) from the C
// heap. A failed allocation raises a flag that the system turns into its memory callback at
// the next update. The decoder libraries keep their own small state on the C heap.
//
// Threads: every function is thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace SoundMemory {

// Null when the pool has no room (the failure flag is then raised) or size is 0.
void* Alloc(uint64_t size);
void Free(void* block);
uint64_t GetUsedBytes();
uint64_t GetHighestBytes();
// Starts a new high-water mark from the bytes in use now (tests measure one operation's peak).
void ResetHighestBytes();
// Answers whether an allocation failed since the last call, and lowers the flag.
bool TakeAllocationFailure();
// Installs the pool (null: back to the C heap). Only while no block of the old heap is live.
bool Install(void* pool, uint64_t length);

template <typename T, typename... Args>
T* New(Args&&... args) {
    void* block = Alloc(sizeof(T));
    return block != nullptr ? new (block) T(std::forward<Args>(args)...) : nullptr;
}
template <typename T>
void Delete(T* object) {
    if (object != nullptr) {
        object->~T();
        Free(object);
    }
}

// Standard-library allocator over the pool; an allocation that fails throws std::bad_alloc,
// which the layer's calls catch and answer with Result::OutOfMemory.
template <typename T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <typename U>
    Allocator(const Allocator<U>&) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        void* block = Alloc(n * sizeof(T));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) { Free(block); }
    template <typename U>
    bool operator==(const Allocator<U>&) const {
        return true;
    }
};

} // namespace SoundMemory

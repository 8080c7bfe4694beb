// CVAllocator: the engine's abstract allocator. Code that must not care where its memory
// comes from (stream and container caches, linear heaps, asynchronous I/O buffers) takes a
// CVAllocator and calls Alloc and Free on it; a block is always given back to the allocator
// that handed it out.
//
// Two process-wide instances exist between CVAllocatorsInitialize and CVAllocatorsShutdown:
// the default allocator over the engine heap and the cache page allocator over the
// asynchronous-loading heap. Outside that window both getters return null.
//
// Threads: an allocator is as thread-safe as the heap it forwards to (both instances here
// are); the set-up and tear-down run on the main thread while no other engine thread uses
// the allocators.
#pragma once

#include <cstdint>

class CVAllocator {
public:
    CVAllocator() = default;
    virtual ~CVAllocator() = default;
    // An allocator is an identity that blocks are given back to: never copied.
    CVAllocator(const CVAllocator&) = delete;
    CVAllocator& operator=(const CVAllocator&) = delete;

    // A block of at least size bytes at a multiple of alignment (a power of two), or null
    // when the request cannot be met.
    virtual void* Alloc(uint64_t size, uint64_t alignment) = 0;
    // Gives back a block from this allocator's Alloc; null does nothing.
    virtual void Free(void* block) = 0;
};

// Over the engine heap, memory category -1.
class CVAllocator_Default final : public CVAllocator {
public:
    void* Alloc(uint64_t size, uint64_t alignment) override;
    void Free(void* block) override;
};

// Over the asynchronous-loading heap, without an owner list. Returns null while that heap
// does not exist.
class CVAllocator_AsyncHeap final : public CVAllocator {
public:
    void* Alloc(uint64_t size, uint64_t alignment) override;
    void Free(void* block) override;
};

// Run once per engine start on the main thread: gives the calling thread a 4 MiB scratch
// area when it has a context and no area yet, then installs both allocators. A second call
// without a shutdown in between changes nothing.
void CVAllocatorsInitialize();
// Destroys both installed allocators in place (their storage is static) and clears the
// getters, the cache page allocator last.
void CVAllocatorsShutdown();

// The installed instances; null before CVAllocatorsInitialize and after
// CVAllocatorsShutdown.
CVAllocator* GetDefaultAllocator();
CVAllocator* GetCachePageAllocator();

// CachePageAllocator: the process-wide allocator of the 512 KB pages that in-memory copies of
// container sources (CreateMemoryCopy) are made of. A page a copy gives back goes on a free
// list instead of to the heap, so the next copy reuses it; the memory policy hands the free
// pages back to the heap when memory runs low (Trim).
//
// Invariant: every block on the free list is one page of kPageSize bytes at kPageAlignment
// from the engine heap, owned by the list alone.
//
// Threads: a copy's pages are freed by whichever thread lets its memory stream go, so the free
// list is guarded by a lock; any thread may allocate, free and trim.
//
// Lifetime: Create at engine start-up, Destroy at shut-down. The instance lives in static
// storage for the whole process, so a stream that outlives Destroy still gives its pages back
// safely: after Destroy (and before Create) pages go straight to and from the heap.
#pragma once

#include "Core/Memory/CVAllocator.h"

#include "CriticalSection.h"

#include <cstdint>
#include <vector>

class CachePageAllocator final : public CVAllocator {
public:
    static constexpr uint64_t kPageSize = 0x80000;
    static constexpr uint64_t kPageAlignment = 32;

    // Installs the instance (a second Create changes nothing).
    static void Create();
    // Frees the free pages and uninstalls the instance; Get returns null afterwards.
    static void Destroy();
    // The installed instance, or null.
    static CachePageAllocator* Get();

    // One page, whatever size up to a page is asked for: a free one when there is one, else a
    // new one from the heap. Null for requests larger than a page or aligned more strictly
    // than a page is.
    void* Alloc(uint64_t size, uint64_t alignment) override;
    // Puts a page on the free list (to the heap when the instance is not installed).
    void Free(void* block) override;

    // Frees free pages one at a time until at least bytes were freed or none is left; returns
    // the bytes freed.
    uint64_t Trim(uint64_t bytes);
    uint32_t GetFreePageCount();

    CachePageAllocator() = default;
    ~CachePageAllocator() override;
    CachePageAllocator(const CachePageAllocator&) = delete;
    CachePageAllocator& operator=(const CachePageAllocator&) = delete;

private:
    CriticalSection mLock{0};
    std::vector<void*> mFreePages;
    bool mbInstalled = false;
};

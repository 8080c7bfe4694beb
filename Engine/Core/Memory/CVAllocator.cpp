#include "Core/Memory/CVAllocator.h"

#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/MemoryCategory.h"
#include "Core/Thread/ThreadScratch.h"

#include <new>

namespace {

// The main thread's scratch area, made here when engine start-up reaches the allocators.
constexpr uint64_t kMainThreadScratchSize = 0x400000;

// The instances live in static storage and are built and destroyed in place, so that an
// engine restart makes them again without touching any heap.
alignas(CVAllocator_Default) unsigned char gDefaultStorage[sizeof(CVAllocator_Default)];
alignas(CVAllocator_AsyncHeap) unsigned char gAsyncHeapStorage[sizeof(CVAllocator_AsyncHeap)];

// Written on the main thread during start-up and shut-down only; threads that use them are
// started after the set-up and joined before the tear-down.
CVAllocator_Default* gDefaultAllocator = nullptr;
CVAllocator_AsyncHeap* gCachePageAllocator = nullptr;

} // namespace

void* CVAllocator_Default::Alloc(uint64_t size, uint64_t alignment) {
    return HeapAllocAligned(size, AllocRequest{eMemoryCategory_Default, alignment});
}

void CVAllocator_Default::Free(void* block) {
    EngineHeap::Free(block);
}

void* CVAllocator_AsyncHeap::Alloc(uint64_t size, uint64_t alignment) {
    return AsyncLoadingHeap::Alloc(size, alignment);
}

void CVAllocator_AsyncHeap::Free(void* block) {
    AsyncLoadingHeap::Free(block);
}

void CVAllocatorsInitialize() {
    // Does nothing without a thread context or when the thread already has an area.
    ThreadScratchCreate(kMainThreadScratchSize);
    if (gDefaultAllocator == nullptr) {
        gDefaultAllocator = new (gDefaultStorage) CVAllocator_Default();
    }
    if (gCachePageAllocator == nullptr) {
        gCachePageAllocator = new (gAsyncHeapStorage) CVAllocator_AsyncHeap();
    }
}

void CVAllocatorsShutdown() {
    if (gDefaultAllocator != nullptr) {
        gDefaultAllocator->~CVAllocator_Default();
        gDefaultAllocator = nullptr;
    }
    if (gCachePageAllocator != nullptr) {
        gCachePageAllocator->~CVAllocator_AsyncHeap();
        gCachePageAllocator = nullptr;
    }
}

CVAllocator* GetDefaultAllocator() {
    return gDefaultAllocator;
}

CVAllocator* GetCachePageAllocator() {
    return gCachePageAllocator;
}

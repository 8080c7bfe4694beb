/*
 * Serves blocks out of one pool block held by a single State object, which also carries the lock
 * and the TLSF bookkeeping. Create publishes gHeap only once everything is ready, and the other
 * calls treat a null gHeap as no heap. Each use of the pool between Create and Destroy runs under
 * the State's lock.
 */
#include "Core/Memory/LargeBlockHeap.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/MemoryCategory.h"
#include "Core/Memory/TLSFHeap.h"
#include "Core/Thread/CriticalSectionScope.h"

#include "CriticalSection.h"

#include <new>

namespace {

struct State {
    CriticalSection mLock{4000};
    TLSFHeap mPool;
    char* mpBlock = nullptr;
};

// Written by Create and Destroy on the main thread only.
State* gHeap = nullptr;

} // namespace

bool LargeBlockHeap::Create() {
    if (gHeap != nullptr) {
        return true;
    }
    char* block = static_cast<char*>(
        HeapAllocAligned(kPoolBytes, AllocRequest{eMemoryCategory_Default, kPoolAlignment}));
    if (block == nullptr) {
        return false;
    }
    State* heap = new (std::nothrow) State();
    if (heap == nullptr || !heap->mPool.Init(0, block, block + kPoolBytes)) {
        // heap may be null here, which delete accepts. The pool object goes before the memory it
        // was given.
        delete heap;
        EngineHeap::Free(block);
        return false;
    }
    heap->mpBlock = block;
    gHeap = heap;
    return true;
}

void LargeBlockHeap::Destroy() {
    State* heap = gHeap;
    if (heap == nullptr) {
        return;
    }
    gHeap = nullptr;
    // Copied out first, because the State that holds the pointer is deleted before the block is
    // freed.
    char* block = heap->mpBlock;
    delete heap;
    EngineHeap::Free(block);
}

bool LargeBlockHeap::Exists() {
    return gHeap != nullptr;
}

void* LargeBlockHeap::Alloc(uint64_t size) {
    // Read without the lock, since the lock lives inside the State; this relies on Destroy never
    // overlapping another call.
    State* heap = gHeap;
    if (heap == nullptr || size == 0) {
        return nullptr;
    }
    CriticalSectionScope scope(&heap->mLock);
    return heap->mPool.AllocAligned(kPoolAlignment, size);
}

void LargeBlockHeap::Free(void* block) {
    State* heap = gHeap;
    if (heap == nullptr || block == nullptr) {
        return;
    }
    CriticalSectionScope scope(&heap->mLock);
    // A caller that fell back to another heap must free the block there: passed here, it stays
    // allocated.
    if (heap->mPool.Contains(block)) {
        heap->mPool.Free(block);
    }
}

uint64_t LargeBlockHeap::GetUsedBytes() {
    State* heap = gHeap;
    if (heap == nullptr) {
        return 0;
    }
    CriticalSectionScope scope(&heap->mLock);
    return heap->mPool.GetUsedBytes();
}

void LargeBlockHeap::Validate() {
    State* heap = gHeap;
    if (!kEngineValidate || heap == nullptr) {
        return;
    }
    CriticalSectionScope scope(&heap->mLock);
    heap->mPool.Validate();
}

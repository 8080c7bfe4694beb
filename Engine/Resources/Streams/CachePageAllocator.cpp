/*
 * Recycles fixed-size pages through a free list in one process-wide instance. Create and Destroy
 * switch that instance's installed flag, and Free reads the flag to choose between the list and
 * the heap. Alloc draws on the list first, and Trim hands its pages back. Heap calls are made
 * outside the lock, which keeps it held only briefly.
 */
#include "Resources/Streams/CachePageAllocator.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/CriticalSectionScope.h"

namespace {

CachePageAllocator& Instance() {
    // Never destroyed: streams released during exit may still free pages into it.
    static CachePageAllocator* sInstance = new CachePageAllocator();
    return *sInstance;
}

} // namespace

void CachePageAllocator::Create() {
    CachePageAllocator& instance = Instance();
    CriticalSectionScope scope(&instance.mLock);
    instance.mbInstalled = true;
}

void CachePageAllocator::Destroy() {
    CachePageAllocator& instance = Instance();
    std::vector<void*> pages;
    {
        CriticalSectionScope scope(&instance.mLock);
        instance.mbInstalled = false;
        // The list is emptied in the same locked step that clears the flag. A concurrent Free
        // either gets its page into the swapped vector or sees the flag clear and uses the heap,
        // so no page is stranded.
        pages.swap(instance.mFreePages);
    }
    for (void* page : pages) {
        EngineHeap::Free(page);
    }
}

CachePageAllocator* CachePageAllocator::Get() {
    CachePageAllocator& instance = Instance();
    CriticalSectionScope scope(&instance.mLock);
    return instance.mbInstalled ? &instance : nullptr;
}

CachePageAllocator::~CachePageAllocator() {
    for (void* page : mFreePages) {
        EngineHeap::Free(page);
    }
}

void* CachePageAllocator::Alloc(uint64_t size, uint64_t alignment) {
    if (size > kPageSize || alignment > kPageAlignment) {
        return nullptr;
    }
    {
        // The flag needs no test here: after Destroy the list is empty and Free adds nothing to
        // it.
        CriticalSectionScope scope(&mLock);
        if (!mFreePages.empty()) {
            void* page = mFreePages.back();
            mFreePages.pop_back();
            return page;
        }
    }
    return EngineHeap::Alloc(kPageSize, kPageAlignment);
}

void CachePageAllocator::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    {
        CriticalSectionScope scope(&mLock);
        if (mbInstalled) {
            mFreePages.push_back(block);
            return;
        }
    }
    EngineHeap::Free(block);
}

uint64_t CachePageAllocator::Trim(uint64_t bytes) {
    uint64_t freed = 0;
    // Whole pages are freed, so the result can exceed the request: 0x80001 bytes takes two pages
    // and returns 0x100000. The lock is retaken for each page, letting other threads in between.
    while (freed < bytes) {
        void* page = nullptr;
        {
            CriticalSectionScope scope(&mLock);
            if (mFreePages.empty()) {
                break;
            }
            page = mFreePages.back();
            mFreePages.pop_back();
        }
        EngineHeap::Free(page);
        freed += kPageSize;
    }
    return freed;
}

uint32_t CachePageAllocator::GetFreePageCount() {
    CriticalSectionScope scope(&mLock);
    return static_cast<uint32_t>(mFreePages.size());
}

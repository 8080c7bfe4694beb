#include "Resources/Streams/DataStreamContainerCache.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Resources/Streams/DataStreamContainer.h"

#include <new>
#include <utility>

namespace {

// Made on the main thread at start-up, or by the first reader that needs it (GetOrCreate
// publishes it with one compare-and-swap); deleted at shut-down.
std::atomic<DataStreamContainerCache*> gContainerCache{nullptr};

constexpr uint64_t kPageAreaAlignment = 32;

} // namespace

DataStreamContainerCache::DataStreamContainerCache(uint32_t pageSize, uint32_t entryCount)
    : mPageSize(pageSize), mEntries(entryCount) {
    const uint64_t pageCount = uint64_t{entryCount} + 2;
    mPageAreaSize = pageCount * pageSize;
    if (pageSize != 0) {
        mpPageArea = static_cast<uint8_t*>(EngineHeap::Alloc(mPageAreaSize, kPageAreaAlignment));
    }
    if (mpPageArea == nullptr) {
        // Without its page area the cache serves every block from the heap.
        mPageAreaSize = 0;
    } else {
        mFreePages.reserve(pageCount);
        for (uint64_t i = pageCount; i-- > 0;) {
            mFreePages.push_back(static_cast<uint32_t>(i));
        }
    }
    for (ContainerCacheEntry& entry : mEntries) {
        LinkAtTail(&entry);
    }
}

DataStreamContainerCache::~DataStreamContainerCache() {
    // Taken off the records first, under the entry lock; the records' slots are cleared
    // afterwards, so the entry lock is never held while a record's lock is taken.
    std::vector<std::pair<DataStreamContainerImpl*, ContainerCacheEntry*>> owned;
    {
        CriticalSectionScope scope(&mEntryLock);
        for (ContainerCacheEntry& entry : mEntries) {
            if (entry.mpImpl != nullptr) {
                owned.emplace_back(entry.mpImpl, &entry);
            }
        }
    }
    for (auto& [impl, entry] : owned) {
        {
            CriticalSectionScope scope(&impl->mLock);
            if (entry->mChunkIndex >= 0 &&
                static_cast<size_t>(entry->mChunkIndex) < impl->mChunkEntries.size() &&
                impl->mChunkEntries[entry->mChunkIndex] == entry) {
                impl->mChunkEntries[entry->mChunkIndex] = nullptr;
            }
        }
        entry->mpImpl = nullptr;
        entry->mChunkIndex = -1;
        impl->Release();
    }
    // The jobs give their decoded buffers back to this allocator, so they go before the pages.
    for (ContainerCacheEntry& entry : mEntries) {
        entry.mJob.Release();
    }
    EngineHeap::Free(mpPageArea);
}

void* DataStreamContainerCache::Alloc(uint64_t size, uint64_t alignment) {
    if (size == mPageSize && alignment <= kPageAreaAlignment && mpPageArea != nullptr) {
        CriticalSectionScope scope(&mPageLock);
        if (!mFreePages.empty()) {
            const uint32_t page = mFreePages.back();
            mFreePages.pop_back();
            return mpPageArea + uint64_t{page} * mPageSize;
        }
    }
    void* block = EngineHeap::Alloc(size, alignment);
    if (block != nullptr) {
        mHeapBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void DataStreamContainerCache::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    const uintptr_t base = reinterpret_cast<uintptr_t>(mpPageArea);
    if (mpPageArea != nullptr && address >= base && address - base < mPageAreaSize) {
        CriticalSectionScope scope(&mPageLock);
        mFreePages.push_back(static_cast<uint32_t>((address - base) / mPageSize));
        return;
    }
    EngineHeap::Free(block);
    mHeapBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void DataStreamContainerCache::Create(uint32_t pageSize, uint32_t entryCount) {
    if (gContainerCache.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    auto* cache = new (std::nothrow) DataStreamContainerCache(pageSize, entryCount);
    DataStreamContainerCache* expected = nullptr;
    if (cache != nullptr &&
        !gContainerCache.compare_exchange_strong(expected, cache, std::memory_order_acq_rel)) {
        delete cache;
    }
}

void DataStreamContainerCache::Destroy() {
    delete gContainerCache.exchange(nullptr, std::memory_order_acq_rel);
}

DataStreamContainerCache* DataStreamContainerCache::Get() {
    return gContainerCache.load(std::memory_order_acquire);
}

DataStreamContainerCache* DataStreamContainerCache::GetOrCreate() {
    if (DataStreamContainerCache* cache = Get()) {
        return cache;
    }
    Create();
    return Get();
}

void DataStreamContainerCache::Unlink(ContainerCacheEntry* entry) {
    if (!entry->mbLinked) {
        return;
    }
    (entry->mpPrev != nullptr ? entry->mpPrev->mpNext : mpHead) = entry->mpNext;
    (entry->mpNext != nullptr ? entry->mpNext->mpPrev : mpTail) = entry->mpPrev;
    entry->mpPrev = nullptr;
    entry->mpNext = nullptr;
    entry->mbLinked = false;
}

void DataStreamContainerCache::LinkAtHead(ContainerCacheEntry* entry) {
    entry->mpPrev = nullptr;
    entry->mpNext = mpHead;
    (mpHead != nullptr ? mpHead->mpPrev : mpTail) = entry;
    mpHead = entry;
    entry->mbLinked = true;
}

void DataStreamContainerCache::LinkAtTail(ContainerCacheEntry* entry) {
    entry->mpNext = nullptr;
    entry->mpPrev = mpTail;
    (mpTail != nullptr ? mpTail->mpNext : mpHead) = entry;
    mpTail = entry;
    entry->mbLinked = true;
}

JobHandleBase DataStreamContainerCache::Install(DataStreamContainerImpl* impl, uint32_t index,
                                                const JobHandleBase& job) {
    // 1. Take the least-recently-used entry off the list, and with it the reference to its
    // old record. A taken entry is reachable only through its old record's slot, which is
    // cleared next, before the entry's job changes.
    ContainerCacheEntry* entry = nullptr;
    DataStreamContainerImpl* oldImpl = nullptr;
    int32_t oldIndex = -1;
    {
        CriticalSectionScope scope(&mEntryLock);
        entry = mpHead;
        if (entry == nullptr) {
            return job;
        }
        Unlink(entry);
        oldImpl = std::exchange(entry->mpImpl, nullptr);
        oldIndex = std::exchange(entry->mChunkIndex, -1);
    }
    // 2. The old record forgets the entry, if its slot still names it.
    if (oldImpl != nullptr) {
        {
            CriticalSectionScope scope(&oldImpl->mLock);
            if (oldIndex >= 0 && static_cast<size_t>(oldIndex) < oldImpl->mChunkEntries.size() &&
                oldImpl->mChunkEntries[oldIndex] == entry) {
                oldImpl->mChunkEntries[oldIndex] = nullptr;
            }
        }
        oldImpl->Release();
    }
    // 3. The old decoded chunk is freed once no other holder keeps its job.
    // The fields change under the entry lock: a record being released may still look at the
    // entry through the slot it emptied.
    impl->AddRef();
    JobHandleBase oldJob;
    {
        CriticalSectionScope scope(&mEntryLock);
        oldJob = std::move(entry->mJob);
        entry->mJob = job;
        entry->mpImpl = impl;
        entry->mChunkIndex = static_cast<int32_t>(index);
    }
    oldJob.Release();

    // 4. Publish it, unless another thread decoded the same chunk meanwhile.
    JobHandleBase result;
    bool lost = false;
    {
        CriticalSectionScope scope(&impl->mLock);
        ContainerCacheEntry*& slot = impl->mChunkEntries[index];
        if (slot != nullptr) {
            result = slot->mJob;
            lost = true;
            JobHandleBase unused;
            {
                CriticalSectionScope entryScope(&mEntryLock);
                unused = std::move(entry->mJob);
                entry->mpImpl = nullptr;
                entry->mChunkIndex = -1;
                LinkAtHead(entry);
            }
        } else {
            slot = entry;
            result = job;
            CriticalSectionScope entryScope(&mEntryLock);
            LinkAtTail(entry);
        }
    }
    if (lost) {
        impl->Release();
    }
    return result;
}

void DataStreamContainerCache::Touch(ContainerCacheEntry* entry) {
    CriticalSectionScope scope(&mEntryLock);
    if (entry->mbLinked) {
        Unlink(entry);
        LinkAtTail(entry);
    }
}

void DataStreamContainerCache::ReleaseRecord(DataStreamContainerImpl* impl) {
    int32_t dropped = 0;
    {
        CriticalSectionScope scope(&impl->mLock);
        for (size_t i = 0; i < impl->mChunkEntries.size(); ++i) {
            ContainerCacheEntry* entry = std::exchange(impl->mChunkEntries[i], nullptr);
            if (entry == nullptr) {
                continue;
            }
            CriticalSectionScope entryScope(&mEntryLock);
            // An entry that an Install has taken meanwhile carries no record any more: that
            // Install drops the reference.
            if (entry->mpImpl == impl && entry->mChunkIndex == static_cast<int32_t>(i)) {
                Unlink(entry);
                LinkAtHead(entry);
                entry->mpImpl = nullptr;
                entry->mChunkIndex = -1;
                ++dropped;
            }
        }
    }
    // The caller holds its own reference, so these never bring the count to 0.
    for (int32_t i = 0; i < dropped; ++i) {
        impl->Release();
    }
}

uint32_t DataStreamContainerCache::GetFreePageCount() {
    CriticalSectionScope scope(&mPageLock);
    return static_cast<uint32_t>(mFreePages.size());
}

std::vector<int32_t> DataStreamContainerCache::GetEntryOrder() {
    std::vector<int32_t> order;
    CriticalSectionScope scope(&mEntryLock);
    for (ContainerCacheEntry* entry = mpHead; entry != nullptr; entry = entry->mpNext) {
        order.push_back(entry->mChunkIndex);
    }
    return order;
}

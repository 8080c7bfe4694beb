// DataStreamContainerCache: the process-wide cache of decoded container chunks, and the
// allocator their buffers come from.
//
// A fixed set of entries (ContainerCacheEntry) moves along one list between a
// least-recently-used and a most-recently-used end. A filled entry holds the decode job of
// one chunk of one container (DataStreamContainerImpl) and is reachable from that record's
// chunk slot; a free entry has no record and chunk index -1. Entries are made once with the
// cache and never created or destroyed afterwards. The decoded bytes belong to the job: they
// go back to this allocator when the last holder of the job lets it go.
//
// As an allocator, the cache hands out its page-area pages (page size x (entries + 2)
// bytes: two more pages than entries, so that chunks can be decoded while every entry
// holds one) for requests of exactly the page size, and heap blocks otherwise.
//
// Locks: the entry lock guards the list and every entry's fields; the page lock guards the
// free pages. They nest only as a record's mLock, then the entry lock; never the entry lock
// and then a record's lock.
//
// Lifetime: Create at start-up (or on first use, see GetOrCreate), Destroy at shut-down
// after every container stream is gone.
#pragma once

#include "Core/Job/JobHandle.h"
#include "Core/Memory/CVAllocator.h"

#include "CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <vector>

class DataStreamContainerImpl;

struct ContainerCacheEntry {
    // Links of the entry list (entry lock); both null and not the list's end while the entry
    // is taken off the list.
    ContainerCacheEntry* mpPrev = nullptr;
    ContainerCacheEntry* mpNext = nullptr;
    bool mbLinked = false;
    // The job whose result holds the decoded chunk; empty when none.
    JobHandleBase mJob;
    // The owning record (one reference) and chunk index; null and -1 when free.
    DataStreamContainerImpl* mpImpl = nullptr;
    int32_t mChunkIndex = -1;
};

class DataStreamContainerCache final : public CVAllocator {
public:
    static constexpr uint32_t kDefaultPageSize = 0x10000;
    static constexpr uint32_t kDefaultEntryCount = 50;

    DataStreamContainerCache(uint32_t pageSize, uint32_t entryCount);
    // Clears the slots of every filled entry's record, drops the records and the jobs, and
    // frees the page area. No container stream may be reading meanwhile.
    ~DataStreamContainerCache() override;

    // A free page when size is the page size and one is free, else a heap block.
    void* Alloc(uint64_t size, uint64_t alignment) override;
    void Free(void* block) override;

    // Makes the process-wide cache (when there is none); Destroy deletes it.
    static void Create(uint32_t pageSize = kDefaultPageSize, uint32_t entryCount = kDefaultEntryCount);
    static void Destroy();
    static DataStreamContainerCache* Get();
    // The process-wide cache, made with the default figures when missing; null only when
    // it cannot be made.
    static DataStreamContainerCache* GetOrCreate();

    // Stores the decode job of chunk index of impl in the least-recently-used entry and
    // returns the handle readers should use: job, or the handle of an entry another thread
    // installed for the same chunk meanwhile.
    JobHandleBase Install(DataStreamContainerImpl* impl, uint32_t index, const JobHandleBase& job);
    // Moves a linked entry to the most-recently-used end.
    void Touch(ContainerCacheEntry* entry);
    // Gives every filled chunk slot of impl back to the list's least-recently-used end (the
    // entries keep their jobs until reused). Called when the last stream of impl goes.
    void ReleaseRecord(DataStreamContainerImpl* impl);

    uint32_t GetPageSize() const { return mPageSize; }
    uint32_t GetEntryCount() const { return static_cast<uint32_t>(mEntries.size()); }
    int32_t GetHeapBlockCount() const { return mHeapBlocks.load(std::memory_order_relaxed); }
    uint32_t GetFreePageCount();
    // Chunk indexes of the entries from the least- to the most-recently-used end (-1 for
    // free ones), for tests.
    std::vector<int32_t> GetEntryOrder();

private:
    // Entry lock held.
    void Unlink(ContainerCacheEntry* entry);
    void LinkAtHead(ContainerCacheEntry* entry); // least-recently-used end
    void LinkAtTail(ContainerCacheEntry* entry); // most-recently-used end

    uint32_t mPageSize;
    uint8_t* mpPageArea = nullptr;
    uint64_t mPageAreaSize = 0;
    std::atomic<int32_t> mHeapBlocks{0};

    // Entry lock.
    std::vector<ContainerCacheEntry> mEntries;
    ContainerCacheEntry* mpHead = nullptr;
    ContainerCacheEntry* mpTail = nullptr;
    CriticalSection mEntryLock{4000};

    // Page lock: indexes of free pages, used last-in first-out.
    std::vector<uint32_t> mFreePages;
    CriticalSection mPageLock{4000};
};

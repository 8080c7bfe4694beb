// Work items, work batches and the default-pool table.
#include "Core/Thread/ThreadPool.h"

#include "Core/Memory/ObjectPool.h"
#include "Core/Thread/ThreadPool_Default.h"

#include <new>

namespace {

// The lookup runs once, on first use, and its result is kept: if it finds no pool, every later
// Alloc returns null.
ObjectPool* WorkItemPool() {
    static ObjectPool* const sPool = ObjectPool::FindForSize(sizeof(WorkItem), alignof(WorkItem));
    return sPool;
}

// Main thread only, at start-up and shut-down.
ThreadPool* gDefaultPools[kDefaultThreadPoolCount] = {};

struct DefaultPoolInfo {
    const char* mName;
    int32_t mScratchSize;
    int32_t mThreadCount;
};
constexpr DefaultPoolInfo kDefaultPoolInfo[] = {
    {"HTTP", 0x4000, 2},
};
// Stops the build when a pool is added to the count but not to this table, which
// ThreadPoolCreateDefault indexes by the same number.
static_assert(sizeof(kDefaultPoolInfo) / sizeof(kDefaultPoolInfo[0]) == kDefaultThreadPoolCount);

} // namespace

WorkItem* WorkItem::Alloc(Callback callback, void* userData) {
    ObjectPool* pool = WorkItemPool();
    void* block = pool != nullptr ? pool->Alloc() : nullptr;
    if (block == nullptr) {
        return nullptr;
    }
    return new (block) WorkItem{nullptr, nullptr, callback, userData};
}

void WorkItem::Free(WorkItem* item) {
    if (item != nullptr) {
        // No null check on the pool: an item from Alloc proves that it exists.
        WorkItemPool()->Free(item);
    }
}

WorkBatch::~WorkBatch() {
    while (WorkItem* item = TakeFirst()) {
        WorkItem::Free(item);
    }
}

// Overwrites both links, so the item must already be out of any other list.
void WorkBatch::Append(WorkItem* item) {
    item->mpNext = nullptr;
    item->mpPrev = mpLast;
    if (mpLast != nullptr) {
        mpLast->mpNext = item;
    } else {
        mpFirst = item;
    }
    mpLast = item;
    ++mCount;
}

WorkItem* WorkBatch::TakeFirst() {
    WorkItem* item = mpFirst;
    if (item == nullptr) {
        return nullptr;
    }
    mpFirst = item->mpNext;
    if (mpFirst != nullptr) {
        mpFirst->mpPrev = nullptr;
    } else {
        // Without this, the next Append would link the new item behind one already handed out and
        // leave mpFirst null.
        mpLast = nullptr;
    }
    item->mpNext = nullptr;
    --mCount;
    return item;
}

void ThreadPoolCreateDefault() {
    for (int32_t index = 0; index < kDefaultThreadPoolCount; ++index) {
        if (gDefaultPools[index] == nullptr) {
            gDefaultPools[index] = new ThreadPool_Default(index, kDefaultPoolInfo[index].mName);
        }
    }
    // Pool 0 only; a pool that could not be made is left out.
    if (ThreadPool* pool = gDefaultPools[0]) {
        // Must precede SetThreadCount, which starts the workers at once; they would otherwise be
        // created with the initial scratch size of 0.
        pool->SetScratchSize(kDefaultPoolInfo[0].mScratchSize);
        pool->SetThreadCount(kDefaultPoolInfo[0].mThreadCount, 0);
    }
}

void ThreadPoolDestroyDefault() {
    // By reference, so that the null reaches the table and a later ThreadPoolCreateDefault builds
    // the pool anew.
    for (ThreadPool*& pool : gDefaultPools) {
        delete pool;
        pool = nullptr;
    }
}

ThreadPool* ThreadPoolGetDefault(int32_t index) {
    if (index < 0 || index >= kDefaultThreadPoolCount) {
        return nullptr;
    }
    return gDefaultPools[index];
}

#include "Render/Device/K4GFXResource.h"

#include "Core/Memory/AsanPoison.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"
#include "Render/Device/RenderThread.h"

#include <algorithm>
#include <new>
#include <vector>

static_assert(sizeof(K4GFXRetiredBlock) <= 32 && 32 % K4GFXRetiredBlock::kAlignment == 0,
              "the data follows the block's node at a 16-byte boundary");

void K4GFXRetiredBlock::operator delete(void* block) {
    EngineHeap::Free(block);
}

struct K4GFXResourceManager {
    struct List {
        int32_t mCount = 0;
        K4GFXResource* mpFirst = nullptr;
        K4GFXResource* mpLast = nullptr;

        void Append(K4GFXResource* r) {
            r->mpNext = nullptr;
            r->mpPrev = mpLast;
            if (mpLast != nullptr) {
                mpLast->mpNext = r;
            } else {
                mpFirst = r;
            }
            mpLast = r;
            ++mCount;
        }
        void Remove(K4GFXResource* r) {
            (r->mpPrev != nullptr ? r->mpPrev->mpNext : mpFirst) = r->mpNext;
            (r->mpNext != nullptr ? r->mpNext->mpPrev : mpLast) = r->mpPrev;
            r->mpPrev = r->mpNext = nullptr;
            --mCount;
        }
        // Takes the whole list.
        List Take() {
            List taken = *this;
            *this = List();
            return taken;
        }
        // Appends a whole chain behind this list.
        void Splice(const List& other) {
            if (other.mpFirst == nullptr) {
                return;
            }
            other.mpFirst->mpPrev = mpLast;
            (mpLast != nullptr ? mpLast->mpNext : mpFirst) = other.mpFirst;
            mpLast = other.mpLast;
            mCount += other.mCount;
        }
    };

    // Retired data in the order it came; the stamps need not grow along it.
    struct RetiredList {
        int32_t mCount = 0;
        K4GFXRetiredData* mpFirst = nullptr;
        K4GFXRetiredData* mpLast = nullptr;

        void Append(K4GFXRetiredData* d) {
            d->mpNext = nullptr;
            (mpLast != nullptr ? mpLast->mpNext : mpFirst) = d;
            mpLast = d;
            ++mCount;
        }
        RetiredList Take() {
            RetiredList taken = *this;
            *this = RetiredList();
            return taken;
        }
        // Puts a chain taken earlier back in front of what arrived meanwhile.
        void Prepend(const RetiredList& other) {
            if (other.mpFirst == nullptr) {
                return;
            }
            other.mpLast->mpNext = mpFirst;
            if (mpFirst == nullptr) {
                mpLast = other.mpLast;
            }
            mpFirst = other.mpFirst;
            mCount += other.mCount;
        }
    };

    CriticalSection mLock{4000};
    List mLists[2];
    RetiredList mRetired;
    // The h of the latest ProcessUnused (a retried frame may lower it again).
    std::atomic<uint32_t> mSweptHorizon{0};
    // Blocks no frame reads any more, by size class, linked through mpNext, their data
    // poisoned; mFreeBlockBytes is the sum of their capacities. Under the lock.
    K4GFXRetiredData* mpFreeBlocks[K4GFXRetiredBlock::kSizeClassCount] = {};
    uint64_t mFreeBlockBytes = 0;
    // What each size class circulates, under the lock: the blocks made while this manager
    // lives and not freed by it (free, taken or retired), and the most blocks retired with one
    // frame's stamp (what a frame replaces), counted along the newest stamp seen.
    struct SizeClassDemand {
        int32_t mBlocks = 0;
        int32_t mMostPerFrame = 0;
        uint32_t mNewestFrame = 0;
        int32_t mAtNewestFrame = 0;
    };
    SizeClassDemand mDemand[K4GFXRetiredBlock::kSizeClassCount];

    // Under the lock: a block of sizeClass retired with frame's stamp (0, no frame read it, is
    // not counted).
    void NoteRetiredBlock(int32_t sizeClass, uint32_t frame) {
        SizeClassDemand& demand = mDemand[sizeClass];
        if (frame == 0 || frame < demand.mNewestFrame) {
            return;
        }
        if (frame > demand.mNewestFrame) {
            demand.mNewestFrame = frame;
            demand.mAtNewestFrame = 0;
        }
        demand.mMostPerFrame = std::max(demand.mMostPerFrame, ++demand.mAtNewestFrame);
    }

    // Under the lock: a block of sizeClass freed by the manager.
    void ForgetBlock(int32_t sizeClass) {
        SizeClassDemand& demand = mDemand[sizeClass];
        demand.mBlocks = std::max(demand.mBlocks - 1, 0);
    }

    // Under the lock, at each take of sizeClass (making is true when the take makes a block):
    // the blocks to add so that the class holds what the deepest pipeline keeps out, the most a
    // frame replaces for every frame that can be in flight, as far as the free lists' bound
    // leaves room. Counts them, and the block made, as the class's own. The class grows as soon
    // as a frame replaces more, not only when its free list runs dry: a class that warmed up
    // while few frames were in flight then has its spares before a load spike needs them.
    int32_t CountSparesToMake(int32_t sizeClass, uint64_t capacity, bool making) {
        SizeClassDemand& demand = mDemand[sizeClass];
        demand.mBlocks += making ? 1 : 0;
        const int64_t wanted = int64_t{RenderThread::kRecycleDepth} * std::max(demand.mMostPerFrame, 1);
        const auto room =
            static_cast<int64_t>((K4GFXResource::kRecycledBytesLimit - mFreeBlockBytes) / capacity);
        const auto spares = static_cast<int32_t>(std::clamp<int64_t>(wanted - demand.mBlocks, 0, room));
        demand.mBlocks += spares;
        return spares;
    }

    // Makes count blocks of sizeClass (counted already) and puts them on its free list within
    // the bound; those the heap refuses or the bound leaves out are uncounted.
    void AddSpareBlocks(int32_t sizeClass, uint64_t capacity, int32_t count) {
        K4GFXRetiredData* made = nullptr;
        int32_t refused = 0;
        for (int32_t i = 0; i < count; ++i) {
            void* raw =
                EngineHeap::Alloc(K4GFXRetiredBlock::kHeaderBytes + capacity, K4GFXRetiredBlock::kAlignment);
            if (raw == nullptr) {
                ++refused;
                continue;
            }
            auto* block = new (raw) K4GFXRetiredBlock(capacity, sizeClass);
            block->mpNext = made;
            made = block;
        }
        K4GFXRetiredData* overflow = nullptr;
        {
            CriticalSectionScope lock(&mLock);
            for (int32_t i = 0; i < refused; ++i) {
                ForgetBlock(sizeClass);
            }
            while (made != nullptr) {
                auto* block = static_cast<K4GFXRetiredBlock*>(made);
                made = made->mpNext;
                if (mFreeBlockBytes + capacity <= K4GFXResource::kRecycledBytesLimit) {
                    ENGINE_ASAN_POISON(block->GetData(), capacity);
                    block->mpNext = mpFreeBlocks[sizeClass];
                    mpFreeBlocks[sizeClass] = block;
                    mFreeBlockBytes += capacity;
                } else {
                    ForgetBlock(sizeClass);
                    block->mpNext = overflow;
                    overflow = block;
                }
            }
        }
        while (overflow != nullptr) {
            K4GFXRetiredData* next = overflow->mpNext;
            delete overflow;
            overflow = next;
        }
    }

    // Deletes the retired data at or below horizon h, outside the lock: freeing it may let go
    // of resources, which take the lock to move to the unused list. Blocks go to the free
    // lists while they have room.
    void SweepRetired(uint32_t h) {
        RetiredList taken;
        {
            CriticalSectionScope lock(&mLock);
            taken = mRetired.Take();
        }
        if (taken.mpFirst == nullptr) {
            return;
        }
        RetiredList kept;
        RetiredList recycled;
        for (K4GFXRetiredData* d = taken.mpFirst; d != nullptr;) {
            K4GFXRetiredData* next = d->mpNext;
            if (d->mFrame > h) {
                kept.Append(d);
            } else if (d->mSizeClass >= 0) {
                recycled.Append(d);
            } else {
                delete d;
            }
            d = next;
        }
        K4GFXRetiredData* overflow = nullptr;
        {
            CriticalSectionScope lock(&mLock);
            mRetired.Prepend(kept);
            for (K4GFXRetiredData* d = recycled.mpFirst; d != nullptr;) {
                K4GFXRetiredData* next = d->mpNext;
                auto* block = static_cast<K4GFXRetiredBlock*>(d);
                if (mFreeBlockBytes + block->GetCapacity() <= K4GFXResource::kRecycledBytesLimit) {
                    ENGINE_ASAN_POISON(block->GetData(), block->GetCapacity());
                    block->mpNext = mpFreeBlocks[block->mSizeClass];
                    mpFreeBlocks[block->mSizeClass] = block;
                    mFreeBlockBytes += block->GetCapacity();
                } else {
                    ForgetBlock(block->mSizeClass);
                    block->mpNext = overflow;
                    overflow = block;
                }
                d = next;
            }
        }
        // Past the bound: freed, outside the lock.
        while (overflow != nullptr) {
            K4GFXRetiredData* next = overflow->mpNext;
            delete overflow;
            overflow = next;
        }
    }

    // Takes the free lists (under the lock) and frees their blocks (outside it); the bytes.
    uint64_t FreeRecycledBlocks() {
        K4GFXRetiredData* lists[K4GFXRetiredBlock::kSizeClassCount];
        uint64_t bytes = 0;
        {
            CriticalSectionScope lock(&mLock);
            for (int32_t c = 0; c < K4GFXRetiredBlock::kSizeClassCount; ++c) {
                lists[c] = mpFreeBlocks[c];
                mpFreeBlocks[c] = nullptr;
                for (K4GFXRetiredData* d = lists[c]; d != nullptr; d = d->mpNext) {
                    ForgetBlock(c);
                }
            }
            bytes = mFreeBlockBytes;
            mFreeBlockBytes = 0;
        }
        for (K4GFXRetiredData* d : lists) {
            while (d != nullptr) {
                K4GFXRetiredData* next = d->mpNext;
                auto* block = static_cast<K4GFXRetiredBlock*>(d);
                ENGINE_ASAN_UNPOISON(block->GetData(), block->GetCapacity());
                delete block;
                d = next;
            }
        }
        return bytes;
    }
};

namespace {
std::atomic<K4GFXResourceManager*> gpManager{nullptr};
// Resources made since the manager was last created (or since start-up); the last one's id.
std::atomic<uint32_t> gResourceCount{0};
constexpr int32_t kSweepLimit = 1001;
} // namespace

K4GFXResource::K4GFXResource() : mId(gResourceCount.fetch_add(1, std::memory_order_relaxed) + 1) {
    if (K4GFXResourceManager* manager = gpManager.load()) {
        CriticalSectionScope lock(&manager->mLock);
        manager->mLists[0].Append(this);
        mListIndex = 0;
    }
}

K4GFXResource::~K4GFXResource() {
    // Deleted by the manager's sweep (already unlinked) or, without a manager, directly.
    K4GFXResourceManager* manager = gpManager.load();
    if (manager != nullptr && mListIndex >= 0) {
        CriticalSectionScope lock(&manager->mLock);
        manager->mLists[mListIndex].Remove(this);
        mListIndex = -1;
    }
}

int32_t K4GFXResource::AdjustRefCount(int32_t delta) {
    const int32_t count = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (count != 0) {
        return count;
    }
    OnRelease();
    K4GFXResourceManager* manager = gpManager.load();
    if (manager == nullptr) {
        delete this;
        return 0;
    }
    CriticalSectionScope lock(&manager->mLock);
    if (mListIndex != 1) {
        if (mListIndex >= 0) {
            manager->mLists[mListIndex].Remove(this);
        }
        mListIndex = 1;
        manager->mLists[1].Append(this);
    }
    return 0;
}

void K4GFXResource::Retire(K4GFXRetiredData* data, uint32_t frame) {
    if (data == nullptr) {
        return;
    }
    K4GFXResourceManager* manager = gpManager.load();
    if (manager == nullptr) {
        delete data;
        return;
    }
    data->mFrame = frame;
    CriticalSectionScope lock(&manager->mLock);
    if (data->mSizeClass >= 0) {
        manager->NoteRetiredBlock(data->mSizeClass, frame);
    }
    manager->mRetired.Append(data);
}

K4GFXRetiredBlock* K4GFXResource::TakeBlock(uint64_t bytes) {
    constexpr uint64_t kLargestClassBytes = K4GFXRetiredBlock::kSmallestClassBytes
                                            << (K4GFXRetiredBlock::kSizeClassCount - 1);
    // Well below the heap's limit: the sum with the node cannot overflow.
    if (bytes > (uint64_t{1} << 48)) {
        return nullptr;
    }
    int32_t sizeClass = -1;
    uint64_t capacity = (bytes + K4GFXRetiredBlock::kAlignment - 1) & ~(K4GFXRetiredBlock::kAlignment - 1);
    K4GFXResourceManager* manager = nullptr;
    K4GFXRetiredBlock* taken = nullptr;
    int32_t spares = 0;
    if (bytes <= kLargestClassBytes) {
        sizeClass = 0;
        capacity = K4GFXRetiredBlock::kSmallestClassBytes;
        while (capacity < bytes) {
            capacity <<= 1;
            ++sizeClass;
        }
        manager = gpManager.load();
        if (manager != nullptr) {
            CriticalSectionScope lock(&manager->mLock);
            K4GFXRetiredData* free = manager->mpFreeBlocks[sizeClass];
            if (free != nullptr) {
                manager->mpFreeBlocks[sizeClass] = free->mpNext;
                manager->mFreeBlockBytes -= capacity;
            }
            spares = manager->CountSparesToMake(sizeClass, capacity, free == nullptr);
            if (free != nullptr) {
                auto* block = static_cast<K4GFXRetiredBlock*>(free);
                ENGINE_ASAN_UNPOISON(block->GetData(), capacity);
                block->mpNext = nullptr;
                block->mFrame = 0;
                taken = block;
            }
        }
    }
    if (taken == nullptr) {
        void* raw =
            EngineHeap::Alloc(K4GFXRetiredBlock::kHeaderBytes + capacity, K4GFXRetiredBlock::kAlignment);
        if (raw != nullptr) {
            taken = new (raw) K4GFXRetiredBlock(capacity, sizeClass);
        } else if (manager != nullptr) {
            // Refused: counted as made, and so were the spares, which the heap would refuse too.
            CriticalSectionScope lock(&manager->mLock);
            for (int32_t i = 0; i <= spares; ++i) {
                manager->ForgetBlock(sizeClass);
            }
            return nullptr;
        }
    }
    if (spares > 0) {
        manager->AddSpareBlocks(sizeClass, capacity, spares);
    }
    return taken;
}

uint64_t K4GFXResource::ReleaseRecycledBlocks() {
    K4GFXResourceManager* manager = gpManager.load();
    return manager != nullptr ? manager->FreeRecycledBlocks() : 0;
}

uint64_t K4GFXResource::GetRecycledBytes() {
    K4GFXResourceManager* manager = gpManager.load();
    if (manager == nullptr) {
        return 0;
    }
    CriticalSectionScope lock(&manager->mLock);
    return manager->mFreeBlockBytes;
}

int32_t K4GFXResource::GetRetiredCount() {
    K4GFXResourceManager* manager = gpManager.load();
    if (manager == nullptr) {
        return 0;
    }
    CriticalSectionScope lock(&manager->mLock);
    return manager->mRetired.mCount;
}

uint32_t K4GFXResource::GetSweptHorizon() {
    K4GFXResourceManager* manager = gpManager.load();
    return manager != nullptr ? manager->mSweptHorizon.load(std::memory_order_acquire) : UINT32_MAX;
}

void K4GFXResource::ProcessUnused(uint32_t h, uint32_t g) {
    K4GFXResourceManager* manager = gpManager.load();
    if (manager == nullptr) {
        return;
    }
    manager->mSweptHorizon.store(h, std::memory_order_release);
    // First: what the retired data lets go of can then go in this same sweep.
    manager->SweepRetired(h);
    K4GFXResourceManager::List remaining;
    for (;;) {
        K4GFXResourceManager::List chain;
        {
            CriticalSectionScope lock(&manager->mLock);
            chain = manager->mLists[1].Take();
            // Taken resources belong to no list while the sweep holds them.
            for (K4GFXResource* r = chain.mpFirst; r != nullptr; r = r->mpNext) {
                r->mListIndex = -1;
            }
        }
        if (chain.mpFirst == nullptr) {
            break;
        }
        int32_t deleted = 0;
        K4GFXResource* r = chain.mpFirst;
        while (r != nullptr && deleted < kSweepLimit) {
            K4GFXResource* next = r->mpNext;
            if (r->GetLastUsedFrame() <= h && r->mLastUsedGpuFrame.load(std::memory_order_relaxed) <= g) {
                chain.Remove(r);
                delete r;
                ++deleted;
            }
            r = next;
        }
        remaining.Splice(chain);
        if (deleted == 0 || deleted >= kSweepLimit) {
            break;
        }
    }
    CriticalSectionScope lock(&manager->mLock);
    for (K4GFXResource* r = remaining.mpFirst; r != nullptr; r = r->mpNext) {
        r->mListIndex = 1;
    }
    manager->mLists[1].Splice(remaining);
}

void K4GFXResource::CreateManager() {
    if (gpManager.load() == nullptr) {
        // Each graphics start-up numbers its resources from 1 again.
        gResourceCount.store(0, std::memory_order_relaxed);
        gpManager = new K4GFXResourceManager();
    }
}

void K4GFXResource::DestroyManager() {
    K4GFXResourceManager* manager = gpManager.load();
    if (manager == nullptr) {
        return;
    }
    // The retired data first, with nothing in flight any more: the resources it lets go of
    // then join the unused list deleted below.
    manager->SweepRetired(UINT32_MAX);
    manager->FreeRecycledBlocks();
    K4GFXResourceManager::List unused;
    std::vector<K4GFXResource*> live;
    {
        CriticalSectionScope lock(&manager->mLock);
        unused = manager->mLists[1].Take();
        for (K4GFXResource* r = manager->mLists[0].mpFirst; r != nullptr;) {
            K4GFXResource* next = r->mpNext;
            r->mpPrev = r->mpNext = nullptr;
            r->mListIndex = -1;
            live.push_back(r);
            r = next;
        }
        manager->mLists[0] = K4GFXResourceManager::List();
    }
    // Outside the lock: a release may drop references to other resources.
    for (K4GFXResource* r : live) {
        r->ReleaseDeviceObjects();
    }
    // Deleting an unused resource can let go of the last references to others (a vertex state
    // holds its buffers and its parent until it is deleted); they arrive in list 1 meanwhile and
    // are deleted in the next round, until none arrive.
    while (unused.mpFirst != nullptr) {
        for (K4GFXResource* r = unused.mpFirst; r != nullptr;) {
            K4GFXResource* next = r->mpNext;
            r->mListIndex = -1;
            delete r;
            r = next;
        }
        CriticalSectionScope lock(&manager->mLock);
        unused = manager->mLists[1].Take();
    }
    gpManager = nullptr;
    delete manager;
}

bool K4GFXResource::HasManager() {
    return gpManager.load() != nullptr;
}

int32_t K4GFXResource::GetListCount(int32_t list) {
    K4GFXResourceManager* manager = gpManager.load();
    if (manager == nullptr || list < 0 || list > 1) {
        return 0;
    }
    CriticalSectionScope lock(&manager->mLock);
    return manager->mLists[list].mCount;
}

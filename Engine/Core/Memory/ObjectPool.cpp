#include "Core/Memory/ObjectPool.h"
#include "Core/Thread/CriticalSectionScope.h"

#include "Core/Memory/AsanPoison.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/MemoryCategory.h"

#include <boost/intrusive/set.hpp>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

// One page of a pool: storage for mElementCount elements, 32-byte aligned, followed in the same
// heap block by one bit per element, set while the element is free in the page. Every field
// is under the pool's lock. A page with free elements is also in the pool's set of open pages
// (the hook).
struct ObjectPoolPage
    : boost::intrusive::set_base_hook<boost::intrusive::link_mode<boost::intrusive::normal_link>,
                                      boost::intrusive::optimize_size<true>> {
    ObjectPoolPage* mNext = nullptr; // the next older page
    char* mStorage = nullptr;        // owned (with the bits); null when the page has no elements
    uint64_t* mFreeBits = nullptr;   // inside mStorage's block, after the elements
    int32_t mElementCount = 0;
    int32_t mFreeCount = 0;
    // No word of mFreeBits before this one has a bit set: the search for the lowest free
    // element starts here.
    int32_t mSearchFrom = 0;
    bool mbOpen = false;  // in the open-page set
    uint64_t mSerial = 0; // the pool's page count when it was made: newer pages have larger
};

// The pages that have free elements, in page-list order (newest first), so that allocation
// finds the first page with room, and walks on from it, without passing full pages.
struct NewerPageFirst {
    bool operator()(const ObjectPoolPage& left, const ObjectPoolPage& right) const {
        return left.mSerial > right.mSerial;
    }
};
struct ObjectPoolOpenPages : boost::intrusive::set<ObjectPoolPage, boost::intrusive::compare<NewerPageFirst>,
                                                   boost::intrusive::constant_time_size<false>> {};

// One thread's two magazines in one pool, and the page ranges it may free into without the
// lock. Touched only by the owning thread (and by the pool's destructor); the statistics
// read the counts under the pool's lock while the owner may write them, hence the atomics.
//
// A remembered range is trusted only while the pool's removal epoch equals mRangeEpoch:
// pages are never removed while one of their elements is in use, so a block in use inside
// a range that was a page of the pool when the epoch was read is an element of that page.
struct alignas(64) ObjectPoolThreadCache {
    static constexpr uint32_t kRangeCount = 5;
    struct Range {
        uintptr_t mBegin;
        uint64_t mBytes;
    };

    void* mHead = nullptr; // the loaded magazine
    std::atomic<uint32_t> mCount{0};
    uint32_t mRangesUsed = 0;
    void* mSpareHead = nullptr; // the other magazine: empty or full
    std::atomic<uint32_t> mSpareCount{0};
    uint32_t mNextRange = 0; // the entry replaced next once all are used
    uint64_t mRangeEpoch = 0;
    Range mRanges[kRangeCount] = {};

    bool Knows(uintptr_t address) const {
        for (uint32_t i = 0; i < mRangesUsed; ++i) {
            if (address - mRanges[i].mBegin < mRanges[i].mBytes) {
                return true;
            }
        }
        return false;
    }

    void SwapMagazines() {
        void* head = mHead;
        const uint32_t count = mCount.load(std::memory_order_relaxed);
        mHead = mSpareHead;
        mCount.store(mSpareCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
        mSpareHead = head;
        mSpareCount.store(count, std::memory_order_relaxed);
    }

    // Pops the loaded magazine, which must not be empty, and opens the element.
    void* Pop(int32_t elementSize) {
        void* element = mHead;
        ENGINE_ASAN_UNPOISON(element, static_cast<size_t>(elementSize));
        std::memcpy(&mHead, element, sizeof(void*));
        mCount.store(mCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        // The guard word of an element handed out is 0, as for one taken from a page.
        const uint32_t zero = 0;
        std::memcpy(static_cast<char*>(element) + sizeof(uint32_t), &zero, sizeof(zero));
        return element;
    }

    // Pushes a block on the loaded magazine, which must have room, and closes it.
    void Push(void* block, int32_t elementSize) {
        std::memcpy(block, &mHead, sizeof(void*));
        mHead = block;
        mCount.store(mCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        ENGINE_ASAN_POISON(block, static_cast<size_t>(elementSize));
    }
};
static_assert(sizeof(ObjectPoolThreadCache) == 128, "two cache lines per thread and pool");

namespace {

constexpr uint32_t kSpinCount = 4000;

// Thread slots: a thread that uses any pool takes one of these indexes and uses the magazines at
// that index in every pool. A thread that finds none free (or uses a pool after it has
// given its magazines back at exit) takes the lock for every call instead.
constexpr uint32_t kThreadSlotCount = 256;
constinit std::atomic<uint32_t> gSlotOwned[kThreadSlotCount] = {};
// One above the highest slot ever taken: the statistics look at no slot beyond it.
constinit std::atomic<uint32_t> gSlotHighWater{0};
constinit thread_local int32_t tThreadSlot = -1;
constinit thread_local bool tbPoolSlotless = false;

// Gives the thread's magazines in every pool back and gives its slot back when the thread ends.
struct ThreadSlotRelease {
    bool mbArmed = false;
    ~ThreadSlotRelease();
};
thread_local ThreadSlotRelease tPoolSlotRelease;

int32_t AcquireThreadSlot() {
    if (tThreadSlot >= 0 || tbPoolSlotless) {
        return tThreadSlot;
    }
    for (uint32_t i = 0; i < kThreadSlotCount; ++i) {
        uint32_t expected = 0;
        if (gSlotOwned[i].load(std::memory_order_relaxed) == 0 &&
            gSlotOwned[i].compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
            uint32_t high = gSlotHighWater.load(std::memory_order_relaxed);
            while (high < i + 1 &&
                   !gSlotHighWater.compare_exchange_weak(high, i + 1, std::memory_order_relaxed)) {
            }
            tThreadSlot = static_cast<int32_t>(i);
            tPoolSlotRelease.mbArmed = true; // registers the release at thread exit
            return tThreadSlot;
        }
    }
    tbPoolSlotless = true;
    return -1;
}

// Reads and writes of the words the pool keeps inside free elements. Free elements are
// poisoned under AddressSanitizer, so each access opens the word and closes it again.
void* ReadLink(const void* element) {
    ENGINE_ASAN_UNPOISON(element, sizeof(void*));
    void* next;
    std::memcpy(&next, element, sizeof(next));
    ENGINE_ASAN_POISON(element, sizeof(void*));
    return next;
}

void WriteLink(void* element, void* next) {
    ENGINE_ASAN_UNPOISON(element, sizeof(void*));
    std::memcpy(element, &next, sizeof(next));
    ENGINE_ASAN_POISON(element, sizeof(void*));
}

// The mark of a free element in a page: the guard in its second 32-bit word.
void WriteFreeGuard(void* element) {
    const uint32_t guard = ObjectPool::kFreeGuard;
    std::memcpy(static_cast<char*>(element) + sizeof(uint32_t), &guard, sizeof(guard));
}

// The bytes of a page's elements, and of the elements with the free bits after them.
uint64_t PageElementBytes(int32_t elementCount, int32_t elementSize) {
    return static_cast<uint64_t>(elementCount) * static_cast<uint64_t>(elementSize);
}

uint64_t FreeBitWords(int32_t elementCount) {
    return (static_cast<uint64_t>(elementCount) + 63) / 64;
}

uint64_t LowestSetBit(uint64_t value) {
    return value & (~value + 1);
}

struct SizeClassInfo {
    const char* mName;
    int32_t mElementSize;
    int32_t mFirstPageElements;
    int32_t mGrowthPageElements;
};

// The size classes, registered in this order before any other pool.
constexpr SizeClassInfo kSizeClasses[] = {
    {"Block8", 8, 256, 128},      {"Block12", 12, 16384, 2048}, {"Block20", 20, 49152, 2048},
    {"Block24", 24, 6144, 1024},  {"Block32", 32, 16384, 1024}, {"Block40", 40, 10240, 1024},
    {"Block48", 48, 8192, 1024},  {"Block64", 64, 6144, 1024},  {"Block80", 80, 1024, 512},
    {"Block128", 128, 4096, 512}, {"Block160", 160, 512, 256},  {"Block256", 256, 1024, 512},
    {"Block512", 512, 64, 32},    {"Block768", 768, 256, 64},   {"Block1024", 1024, 16, 8},
};
constexpr uint32_t kSizeClassCount = static_cast<uint32_t>(std::size(kSizeClasses));
static_assert(kSizeClassCount == 15);

// The class pools' figures, in ObjectPoolClass order.
constexpr ObjectPool::ClassInfo kClassPools[] = {
    {"Agent", 1024, 256, eMemoryCategory_ScenePools},
    {"AnimationMixerBase", 2048, 512, eMemoryCategory_ScenePools},
    {"AnimationMixerValueInfo", 1024, 512, eMemoryCategory_Pools},
    {"CameraLayer", 64, 32, eMemoryCategory_Pools},
    {"FunctionBase", 65536, 4096, eMemoryCategory_Pools},
    {"HandleObjectInfo", 12288, 1024, eMemoryCategory_Pools},
    {"PropertySet::KeyCallbacks", 98304, 4096, eMemoryCategory_Pools},
    {"PropertySet::KeyInfo", 98304, 4096, eMemoryCategory_Pools},
    {"LUAFunction", 512, 32, eMemoryCategory_Pools},
    {"LUAPropertyKeyCallback", 1024, 512, eMemoryCategory_Pools},
    {"LightGroup", 64, 32, eMemoryCategory_Pools},
    {"LightInstance", 256, 64, eMemoryCategory_ScenePools},
    {"NavCam", 64, 32, eMemoryCategory_Pools},
    {"Node", 1024, 512, eMemoryCategory_ScenePools},
    {"PlaybackController", 1024, 512, eMemoryCategory_Pools},
    {"PropertySet", 6144, 512, eMemoryCategory_Pools},
    {"RenderObject_Mesh", 256, 32, eMemoryCategory_Pools},
    {"RenderTexture", 16, 16, eMemoryCategory_Pools},
    {"ScriptObject", 2048, 1024, eMemoryCategory_Pools},
    {"Selectable", 512, 128, eMemoryCategory_Pools},
    {"WeakPointerSlot", 512, 256, eMemoryCategory_Pools},
};
static_assert(std::size(kClassPools) == eObjectPoolClass_Count, "one row per class pool");

} // namespace

// The list of all pools and the size-class list. Built in place on first use and never
// destroyed, like the pools it makes itself: static containers give their nodes back from
// destructors at process exit, in an order no destructor here could wait for.
//
// Lock order: the registry's lock, then a pool's lock. Nothing that holds a pool's lock
// takes the registry's, and the size-class pools are made (EnsureSizeClassPools) before
// the lock is taken, never under it.
struct ObjectPoolRegistry {
    CriticalSection mLock{kSpinCount};
    ObjectPool* mFirst = nullptr; // oldest registered
    ObjectPool* mLast = nullptr;
    uint32_t mCount = 0;
    ObjectPool* mSizeClassHead = nullptr; // smallest element size
    ObjectPool* mSizeClassTail = nullptr;
    uint32_t mSizeClassCount = 0;
    // The class pools made so far, in static storage; written under the lock.
    std::atomic<ObjectPool*> mClassPools[eObjectPoolClass_Count] = {};

    static ObjectPoolRegistry& Get() {
        alignas(ObjectPoolRegistry) static unsigned char storage[sizeof(ObjectPoolRegistry)];
        static ObjectPoolRegistry* const registry = new (storage) ObjectPoolRegistry;
        return *registry;
    }

    // Makes "Block8" to "Block1024" once, in order; every way of reaching a pool by size or
    // class, and every pool constructor, calls this first.
    static void EnsureSizeClassPools() {
        static const bool sMade = [] {
            alignas(ObjectPool) static unsigned char storage[kSizeClassCount][sizeof(ObjectPool)];
            for (uint32_t i = 0; i < kSizeClassCount; ++i) {
                const SizeClassInfo& info = kSizeClasses[i];
                new (storage[i])
                    ObjectPool(ObjectPool::BuiltinTag{}, true, info.mName, info.mElementSize,
                               info.mFirstPageElements, info.mGrowthPageElements, eMemoryCategory_Pools);
            }
            return true;
        }();
        (void)sMade;
    }

    void Register(ObjectPool& pool) {
        CriticalSectionScope lock(&mLock);
        pool.mAllPrev = mLast;
        pool.mAllNext = nullptr;
        (mLast != nullptr ? mLast->mAllNext : mFirst) = &pool;
        mLast = &pool;
        ++mCount;
        if (!pool.mbSizeClass) {
            return;
        }
        // Before the first larger pool, so that equal sizes keep their registration order.
        ObjectPool* next = mSizeClassHead;
        while (next != nullptr && next->mElementSize <= pool.mElementSize) {
            next = next->mSizeClassNext;
        }
        ObjectPool* prev = next != nullptr ? next->mSizeClassPrev : mSizeClassTail;
        pool.mSizeClassPrev = prev;
        pool.mSizeClassNext = next;
        (prev != nullptr ? prev->mSizeClassNext : mSizeClassHead) = &pool;
        (next != nullptr ? next->mSizeClassPrev : mSizeClassTail) = &pool;
        pool.mbInSizeClassList = true;
        ++mSizeClassCount;
    }

    void Unregister(ObjectPool& pool) {
        CriticalSectionScope lock(&mLock);
        (pool.mAllPrev != nullptr ? pool.mAllPrev->mAllNext : mFirst) = pool.mAllNext;
        (pool.mAllNext != nullptr ? pool.mAllNext->mAllPrev : mLast) = pool.mAllPrev;
        pool.mAllPrev = pool.mAllNext = nullptr;
        --mCount;
        if (pool.mbInSizeClassList) {
            (pool.mSizeClassPrev != nullptr ? pool.mSizeClassPrev->mSizeClassNext : mSizeClassHead) =
                pool.mSizeClassNext;
            (pool.mSizeClassNext != nullptr ? pool.mSizeClassNext->mSizeClassPrev : mSizeClassTail) =
                pool.mSizeClassPrev;
            pool.mSizeClassPrev = pool.mSizeClassNext = nullptr;
            pool.mbInSizeClassList = false;
            --mSizeClassCount;
        }
    }

    // The calling thread is ending: its magazines in every pool go back to the pages.
    void FlushThread(int32_t slot) {
        CriticalSectionScope lock(&mLock);
        for (ObjectPool* pool = mFirst; pool != nullptr; pool = pool->mAllNext) {
            pool->FlushSlot(slot);
        }
    }

    void TrimAll() {
        CriticalSectionScope lock(&mLock);
        for (ObjectPool* pool = mFirst; pool != nullptr; pool = pool->mAllNext) {
            pool->Trim();
        }
    }
};

namespace {

ThreadSlotRelease::~ThreadSlotRelease() {
    const int32_t slot = tThreadSlot;
    // From here on this thread takes the locked path, even from later thread-exit code.
    tThreadSlot = -1;
    tbPoolSlotless = true;
    if (slot >= 0) {
        ObjectPoolRegistry::Get().FlushThread(slot);
        gSlotOwned[slot].store(0, std::memory_order_release);
    }
}

} // namespace

ObjectPool::ObjectPool(bool sizeClass, const char* name, int32_t elementSize, int32_t firstPageElements,
                       int32_t growthPageElements, int32_t category)
    : ObjectPool(SizeClassPoolsFirst(), sizeClass, name, elementSize, firstPageElements, growthPageElements,
                 category) {}

ObjectPool::BuiltinTag ObjectPool::SizeClassPoolsFirst() {
    ObjectPoolRegistry::EnsureSizeClassPools();
    return BuiltinTag{};
}

ObjectPool::ObjectPool(BuiltinTag, bool sizeClass, const char* name, int32_t elementSize,
                       int32_t firstPageElements, int32_t growthPageElements, int32_t category)
    : mName(name), mElementSize(elementSize < 8 ? 8 : elementSize),
      mGrowthPageElements(growthPageElements < 0 ? 0 : growthPageElements), mCategory(category) {
    // About 8 KiB per magazine, within 8 to 64 elements: the lock is taken at most once per
    // magazine of allocations or frees.
    const uint32_t magazine = 8192u / static_cast<uint32_t>(mElementSize);
    mMagazineSize = magazine < 8 ? 8 : magazine > 64 ? 64 : magazine;
    const uint64_t alignment = LowestSetBit(static_cast<uint64_t>(mElementSize));
    mBlockAlignment = alignment < kPageAlignment ? alignment : kPageAlignment;
    Setup(sizeClass, firstPageElements < 0 ? 0 : firstPageElements);
}

ObjectPoolOpenPages& ObjectPool::OpenPages() {
    static_assert(sizeof(ObjectPoolOpenPages) <= sizeof(mOpenPageStorage) &&
                      alignof(ObjectPoolOpenPages) <= alignof(std::max_align_t),
                  "the open-page set fits its storage");
    return *std::launder(reinterpret_cast<ObjectPoolOpenPages*>(mOpenPageStorage));
}

void ObjectPool::Setup(bool sizeClass, int32_t firstPageElements) {
    ::new (static_cast<void*>(mOpenPageStorage)) ObjectPoolOpenPages();
    mbSizeClass = sizeClass;
    ObjectPoolRegistry::Get().Register(*this);
    ObjectPoolPage* page = MakePage(firstPageElements, true);
    if (page != nullptr) {
        mFirstPageBegin = reinterpret_cast<uintptr_t>(page->mStorage);
        mFirstPageBytes = static_cast<uint64_t>(page->mElementCount) * static_cast<uint64_t>(mElementSize);
        mPageHead = page;
        IndexPage(page);
    }
}

ObjectPool::~ObjectPool() {
    ObjectPoolRegistry::Get().Unregister(*this);
    ObjectPoolPage* page = mPageHead;
    while (page != nullptr) {
        ObjectPoolPage* next = page->mNext;
        ReleasePage(page);
        page = next;
    }
    mPageHead = nullptr;
    mLastFound = nullptr;
    EngineHeap::Free(mpPageIndex);
    mpPageIndex = nullptr;
    mPageIndexCount = mPageIndexCapacity = mUnindexedPages = 0;
    OpenPages().~ObjectPoolOpenPages();
    if (ObjectPoolThreadCache* caches = mThreadCaches.load(std::memory_order_acquire)) {
        // The magazines' and the depot's elements lived in the pages just released.
        for (uint32_t i = 0; i < kThreadSlotCount; ++i) {
            caches[i].~ObjectPoolThreadCache();
        }
        EngineHeap::Free(caches);
    }
}

void* ObjectPool::Alloc() {
    const int32_t slot = tThreadSlot;
    ObjectPoolThreadCache* caches = mThreadCaches.load(std::memory_order_acquire);
    if (slot >= 0 && caches != nullptr && caches[slot].mHead != nullptr) {
        return caches[slot].Pop(mElementSize);
    }
    return AllocSlow();
}

bool ObjectPool::Free(void* block) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    const int32_t slot = tThreadSlot;
    ObjectPoolThreadCache* caches = mThreadCaches.load(std::memory_order_acquire);
    if (slot >= 0 && caches != nullptr) {
        ObjectPoolThreadCache& cache = caches[slot];
        if (cache.mRangeEpoch == mRemovalEpoch.load(std::memory_order_acquire) && cache.Knows(address)) {
            if (cache.mCount.load(std::memory_order_relaxed) == mMagazineSize) {
                MakeRoom(cache, static_cast<uint32_t>(slot));
            }
            cache.Push(block, mElementSize);
            return true;
        }
    }
    if (mGrowthPageElements == 0 && !InFirstPage(address)) {
        // The only page of a heap-backed pool never goes away, so this needs no lock.
        EngineHeap::Free(block);
        return true;
    }
    return FreeSlow(block);
}

void* ObjectPool::AllocSlow() {
    // Without the lock: the spare magazine, else a full magazine from the depot.
    const int32_t slot = tThreadSlot;
    ObjectPoolThreadCache* cache = nullptr;
    if (ObjectPoolThreadCache* caches = mThreadCaches.load(std::memory_order_acquire); slot >= 0 && caches) {
        cache = &caches[slot];
        if (cache->mSpareCount.load(std::memory_order_relaxed) != 0) {
            cache->SwapMagazines();
            return cache->Pop(mElementSize);
        }
        if (TakeFromDepot(*cache, static_cast<uint32_t>(slot))) {
            return cache->Pop(mElementSize);
        }
    }
    {
        CriticalSectionScope lock(&mLock);
        cache = GetOwnCache();
        if (cache != nullptr && TakeFromDepot(*cache, static_cast<uint32_t>(tThreadSlot))) {
            return cache->Pop(mElementSize);
        }
        ObjectPoolPage* page = OpenPages().empty() ? nullptr : &*OpenPages().begin();
        if (page == nullptr && mGrowthPageElements > 0) {
            page = MakePage(mGrowthPageElements, false);
            if (page == nullptr) {
                return nullptr;
            }
            page->mNext = mPageHead;
            mPageHead = page;
            IndexPage(page);
        }
        if (page != nullptr) {
            void* element = TakeFromPage(page);
            if (cache != nullptr) {
                LearnRange(*cache, page);
                RefillCache(*cache, page, mMagazineSize - 1);
            }
            return element;
        }
    }
    // A heap-backed pool whose page is used up.
    const uint64_t alignment = mBlockAlignment > 16 ? mBlockAlignment : 16;
    return HeapAllocAligned(static_cast<uint64_t>(mElementSize), AllocRequest{mCategory, alignment});
}

bool ObjectPool::FreeSlow(void* block) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    CriticalSectionScope lock(&mLock);
    ObjectPoolPage* page = FindPage(address);
    if (page == nullptr) {
        if (mGrowthPageElements == 0) {
            EngineHeap::Free(block);
            return true;
        }
        return false;
    }
    ObjectPoolThreadCache* cache = GetOwnCache();
    if (cache == nullptr) {
        PushToPage(page, block);
        return true;
    }
    LearnRange(*cache, page);
    if (cache->mCount.load(std::memory_order_relaxed) == mMagazineSize) {
        MakeRoom(*cache, static_cast<uint32_t>(tThreadSlot));
    }
    cache->Push(block, mElementSize);
    return true;
}

void ObjectPool::MakeRoom(ObjectPoolThreadCache& cache, uint32_t slot) {
    // The loaded magazine is full: it becomes the spare, and a full spare goes to the depot,
    // or to the pages when the depot is full.
    if (cache.mSpareCount.load(std::memory_order_relaxed) != 0) {
        if (!PutInDepot(cache.mSpareHead, slot)) {
            CriticalSectionScope lock(&mLock);
            DrainChain(cache.mSpareHead);
        }
        cache.mSpareHead = nullptr;
        cache.mSpareCount.store(0, std::memory_order_relaxed);
    }
    cache.SwapMagazines();
}

bool ObjectPool::PutInDepot(void* magazine, uint32_t slot) {
    // Threads start their search at different entries so that they seldom meet.
    for (uint32_t i = 0; i < kDepotSize; ++i) {
        std::atomic<void*>& entry = mDepot[(slot * 5 + i) % kDepotSize];
        void* expected = nullptr;
        if (entry.load(std::memory_order_relaxed) == nullptr &&
            entry.compare_exchange_strong(expected, magazine, std::memory_order_release,
                                          std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

bool ObjectPool::TakeFromDepot(ObjectPoolThreadCache& cache, uint32_t slot) {
    for (uint32_t i = 0; i < kDepotSize; ++i) {
        std::atomic<void*>& entry = mDepot[(slot * 5 + i) % kDepotSize];
        if (entry.load(std::memory_order_relaxed) != nullptr) {
            if (void* magazine = entry.exchange(nullptr, std::memory_order_acquire)) {
                cache.mHead = magazine;
                cache.mCount.store(mMagazineSize, std::memory_order_relaxed);
                return true;
            }
        }
    }
    return false;
}

void ObjectPool::DrainChain(void* head) {
    while (head != nullptr) {
        void* next = ReadLink(head);
        // Free elements keep their page from being trimmed, so the page is still there.
        if (ObjectPoolPage* page = FindPage(reinterpret_cast<uintptr_t>(head))) {
            PushToPage(page, head);
        }
        head = next;
    }
}

ObjectPoolPage* ObjectPool::MakePage(int32_t elementCount, bool keepWhenEmpty) {
    ObjectPoolPage* page = new (mCategory) ObjectPoolPage;
    if (page == nullptr) {
        return nullptr;
    }
    // The free bits follow the elements, 8-byte aligned.
    const uint64_t bitsAt = (PageElementBytes(elementCount, mElementSize) + 7) & ~uint64_t{7};
    const uint64_t words = FreeBitWords(elementCount);
    if (elementCount > 0) {
        page->mStorage = static_cast<char*>(
            HeapAllocAligned(bitsAt + words * sizeof(uint64_t), AllocRequest{mCategory, kPageAlignment}));
    }
    if (page->mStorage == nullptr) {
        if (!keepWhenEmpty) {
            delete page;
            return nullptr;
        }
        return page;
    }
    page->mFreeBits = reinterpret_cast<uint64_t*>(page->mStorage + bitsAt);
    for (uint64_t word = 0; word < words; ++word) {
        const uint64_t left = static_cast<uint64_t>(elementCount) - word * 64;
        page->mFreeBits[word] = left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
    }
    page->mElementCount = elementCount;
    page->mFreeCount = elementCount;
    page->mSearchFrom = 0;
    page->mSerial = mNextPageSerial++;
    if (elementCount > 0) {
        page->mbOpen = true;
        OpenPages().insert(*page);
    }
    ENGINE_ASAN_POISON(page->mStorage, static_cast<size_t>(elementCount) * static_cast<size_t>(mElementSize));
    return page;
}

void ObjectPool::ReleasePage(ObjectPoolPage* page) {
    if (page->mbOpen) {
        OpenPages().erase(OpenPages().iterator_to(*page));
        page->mbOpen = false;
    }
    if (page->mStorage != nullptr) {
        ENGINE_ASAN_UNPOISON(page->mStorage,
                             static_cast<size_t>(page->mElementCount) * static_cast<size_t>(mElementSize));
        EngineHeap::Free(page->mStorage);
    }
    delete page;
}

ObjectPoolPage* ObjectPool::FindPage(uintptr_t address) {
    const uint64_t elementSize = static_cast<uint64_t>(mElementSize);
    ObjectPoolPage* page = mLastFound;
    if (page != nullptr && address - reinterpret_cast<uintptr_t>(page->mStorage) <
                               static_cast<uint64_t>(page->mElementCount) * elementSize) {
        return page;
    }
    // The last page whose storage starts at or below the address.
    uint32_t low = 0;
    uint32_t high = mPageIndexCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (reinterpret_cast<uintptr_t>(mpPageIndex[middle]->mStorage) <= address) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low > 0) {
        page = mpPageIndex[low - 1];
        if (address - reinterpret_cast<uintptr_t>(page->mStorage) <
            static_cast<uint64_t>(page->mElementCount) * elementSize) {
            mLastFound = page;
            return page;
        }
    }
    if (mUnindexedPages == 0) {
        return nullptr;
    }
    for (page = mPageHead; page != nullptr; page = page->mNext) {
        if (address - reinterpret_cast<uintptr_t>(page->mStorage) <
            static_cast<uint64_t>(page->mElementCount) * elementSize) {
            mLastFound = page;
            return page;
        }
    }
    return nullptr;
}

void ObjectPool::IndexPage(ObjectPoolPage* page) {
    if (page->mStorage == nullptr) {
        return;
    }
    if (mPageIndexCount == mPageIndexCapacity) {
        const uint32_t capacity = mPageIndexCapacity == 0 ? 16 : mPageIndexCapacity * 2;
        auto* grown = static_cast<ObjectPoolPage**>(
            EngineHeap::Alloc(uint64_t{capacity} * sizeof(ObjectPoolPage*), alignof(ObjectPoolPage*)));
        if (grown == nullptr) {
            ++mUnindexedPages; // found by walking the pages instead
            return;
        }
        if (mPageIndexCount != 0) {
            std::memcpy(grown, mpPageIndex, mPageIndexCount * sizeof(ObjectPoolPage*));
        }
        EngineHeap::Free(mpPageIndex);
        mpPageIndex = grown;
        mPageIndexCapacity = capacity;
    }
    uint32_t at = mPageIndexCount;
    while (at > 0 && mpPageIndex[at - 1]->mStorage > page->mStorage) {
        mpPageIndex[at] = mpPageIndex[at - 1];
        --at;
    }
    mpPageIndex[at] = page;
    ++mPageIndexCount;
}

void ObjectPool::UnindexPage(ObjectPoolPage* page) {
    for (uint32_t at = 0; at < mPageIndexCount; ++at) {
        if (mpPageIndex[at] == page) {
            std::memmove(mpPageIndex + at, mpPageIndex + at + 1,
                         (mPageIndexCount - at - 1) * sizeof(ObjectPoolPage*));
            --mPageIndexCount;
            return;
        }
    }
    if (page->mStorage != nullptr && mUnindexedPages > 0) {
        --mUnindexedPages;
    }
}

void* ObjectPool::TakeFromPage(ObjectPoolPage* page) {
    // The lowest free element: found in the bits alone, so that taking a run of elements reads
    // none of them, however scattered the frees that gave them back were.
    int32_t word = page->mSearchFrom;
    while (page->mFreeBits[word] == 0) {
        ++word;
    }
    const uint64_t bits = page->mFreeBits[word];
    page->mFreeBits[word] = bits & (bits - 1);
    page->mSearchFrom = word;
    const uint64_t index = static_cast<uint64_t>(word) * 64 + static_cast<uint64_t>(std::countr_zero(bits));
    char* element = page->mStorage + index * static_cast<uint64_t>(mElementSize);
    ENGINE_ASAN_UNPOISON(element, static_cast<size_t>(mElementSize));
    if (--page->mFreeCount == 0) {
        OpenPages().erase(OpenPages().iterator_to(*page));
        page->mbOpen = false;
    }
    const uint32_t zero = 0;
    std::memcpy(element + sizeof(uint32_t), &zero, sizeof(zero));
    return element;
}

void ObjectPool::PushToPage(ObjectPoolPage* page, void* element) {
    const uint64_t index =
        (reinterpret_cast<uintptr_t>(element) - reinterpret_cast<uintptr_t>(page->mStorage)) /
        static_cast<uint64_t>(mElementSize);
    ENGINE_ASAN_UNPOISON(element, static_cast<size_t>(mElementSize));
    WriteFreeGuard(element);
    ENGINE_ASAN_POISON(element, static_cast<size_t>(mElementSize));
    const int32_t word = static_cast<int32_t>(index / 64);
    page->mFreeBits[word] |= uint64_t{1} << (index % 64);
    if (word < page->mSearchFrom) {
        page->mSearchFrom = word;
    }
    ++page->mFreeCount;
    if (!page->mbOpen) {
        page->mbOpen = true;
        OpenPages().insert(*page);
    }
}

ObjectPoolThreadCache* ObjectPool::GetOwnCache() {
    const int32_t slot = AcquireThreadSlot();
    if (slot < 0) {
        return nullptr;
    }
    ObjectPoolThreadCache* caches = mThreadCaches.load(std::memory_order_relaxed);
    if (caches == nullptr) {
        void* storage = HeapAllocAligned(sizeof(ObjectPoolThreadCache) * kThreadSlotCount,
                                         AllocRequest{mCategory, alignof(ObjectPoolThreadCache)});
        if (storage == nullptr) {
            return nullptr;
        }
        caches = static_cast<ObjectPoolThreadCache*>(storage);
        for (uint32_t i = 0; i < kThreadSlotCount; ++i) {
            new (&caches[i]) ObjectPoolThreadCache;
        }
        mThreadCaches.store(caches, std::memory_order_release);
    }
    return &caches[slot];
}

void ObjectPool::RefillCache(ObjectPoolThreadCache& cache, ObjectPoolPage* page, uint32_t wanted) {
    // Elements are taken in page order and stacked so that they come off in that order, so
    // each page's free elements go out by address. The loaded magazine is empty.
    // The open pages from page on, in page order (page itself may have just filled up).
    ObjectPoolOpenPages& open = OpenPages();
    auto next = page->mbOpen ? open.iterator_to(*page) : open.upper_bound(*page);
    void* first = nullptr;
    void* last = nullptr;
    uint32_t taken = 0;
    while (next != open.end() && taken < wanted) {
        page = &*next;
        ++next; // taking the page's last element takes it out of the set
        LearnRange(cache, page);
        while (page->mFreeCount > 0 && taken < wanted) {
            void* element = TakeFromPage(page);
            ENGINE_ASAN_POISON(element, static_cast<size_t>(mElementSize));
            if (last != nullptr) {
                WriteLink(last, element);
            } else {
                first = element;
            }
            last = element;
            ++taken;
        }
    }
    if (last == nullptr) {
        return;
    }
    WriteLink(last, nullptr);
    cache.mHead = first;
    cache.mCount.store(taken, std::memory_order_relaxed);
}

void ObjectPool::FlushSlot(int32_t slot) {
    CriticalSectionScope lock(&mLock);
    if (ObjectPoolThreadCache* caches = mThreadCaches.load(std::memory_order_relaxed)) {
        ObjectPoolThreadCache& cache = caches[slot];
        DrainChain(cache.mHead);
        DrainChain(cache.mSpareHead);
        cache.mHead = cache.mSpareHead = nullptr;
        cache.mCount.store(0, std::memory_order_relaxed);
        cache.mSpareCount.store(0, std::memory_order_relaxed);
    }
}

void ObjectPool::ReturnThreadCache() {
    const int32_t slot = tThreadSlot;
    ObjectPoolThreadCache* caches = mThreadCaches.load(std::memory_order_acquire);
    if (slot < 0 || caches == nullptr) {
        return;
    }
    ObjectPoolThreadCache& cache = caches[slot];
    if (cache.mSpareCount.load(std::memory_order_relaxed) == mMagazineSize &&
        PutInDepot(cache.mSpareHead, static_cast<uint32_t>(slot))) {
        cache.mSpareHead = nullptr;
        cache.mSpareCount.store(0, std::memory_order_relaxed);
    }
    if (cache.mCount.load(std::memory_order_relaxed) == mMagazineSize &&
        PutInDepot(cache.mHead, static_cast<uint32_t>(slot))) {
        cache.mHead = nullptr;
        cache.mCount.store(0, std::memory_order_relaxed);
    }
    if (cache.mCount.load(std::memory_order_relaxed) != 0 ||
        cache.mSpareCount.load(std::memory_order_relaxed) != 0) {
        FlushSlot(slot);
    }
}

void ObjectPool::LearnRange(ObjectPoolThreadCache& cache, const ObjectPoolPage* page) {
    const uint64_t epoch = mRemovalEpoch.load(std::memory_order_relaxed);
    if (cache.mRangeEpoch != epoch) {
        cache.mRangeEpoch = epoch;
        cache.mRangesUsed = 0;
        cache.mNextRange = 0;
    }
    const uintptr_t begin = reinterpret_cast<uintptr_t>(page->mStorage);
    if (page->mStorage == nullptr || cache.Knows(begin)) {
        return;
    }
    const ObjectPoolThreadCache::Range range{begin, static_cast<uint64_t>(page->mElementCount) *
                                                        static_cast<uint64_t>(mElementSize)};
    if (cache.mRangesUsed < ObjectPoolThreadCache::kRangeCount) {
        cache.mRanges[cache.mRangesUsed++] = range;
        return;
    }
    cache.mRanges[cache.mNextRange] = range;
    cache.mNextRange = (cache.mNextRange + 1) % ObjectPoolThreadCache::kRangeCount;
}

void ObjectPool::Trim() {
    CriticalSectionScope lock(&mLock);
    if (tThreadSlot >= 0) {
        FlushSlot(tThreadSlot);
    }
    for (std::atomic<void*>& entry : mDepot) {
        DrainChain(entry.exchange(nullptr, std::memory_order_acquire));
    }
    if (mPageHead == nullptr) {
        return;
    }
    bool removed = false;
    ObjectPoolPage* prev = mPageHead;
    for (ObjectPoolPage* page = prev->mNext; page != nullptr;) {
        ObjectPoolPage* next = page->mNext;
        if (page->mFreeCount == page->mElementCount) {
            prev->mNext = next;
            UnindexPage(page);
            ReleasePage(page);
            removed = true;
        } else {
            prev = page;
        }
        page = next;
    }
    if (removed) {
        mLastFound = nullptr;
        mRemovalEpoch.store(mRemovalEpoch.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
}

void ObjectPool::TrimAll() {
    ObjectPoolRegistry::Get().TrimAll();
}

uint64_t ObjectPool::GetTotalBytes() {
    CriticalSectionScope lock(&mLock);
    uint64_t elements = 0;
    for (const ObjectPoolPage* page = mPageHead; page != nullptr; page = page->mNext) {
        elements += static_cast<uint64_t>(page->mElementCount);
    }
    return elements * static_cast<uint64_t>(mElementSize);
}

uint64_t ObjectPool::GetUsedBytes() {
    CriticalSectionScope lock(&mLock);
    int64_t used = 0;
    for (const ObjectPoolPage* page = mPageHead; page != nullptr; page = page->mNext) {
        used += page->mElementCount - page->mFreeCount;
    }
    for (const std::atomic<void*>& entry : mDepot) {
        if (entry.load(std::memory_order_relaxed) != nullptr) {
            used -= mMagazineSize;
        }
    }
    // Magazine counts change without the lock; read while threads move blocks between
    // them, an element may be counted in two magazines, so the result is kept from going
    // below 0.
    if (const ObjectPoolThreadCache* caches = mThreadCaches.load(std::memory_order_relaxed)) {
        const uint32_t slots = gSlotHighWater.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < slots; ++i) {
            used -= caches[i].mCount.load(std::memory_order_relaxed);
            used -= caches[i].mSpareCount.load(std::memory_order_relaxed);
        }
    }
    return used > 0 ? static_cast<uint64_t>(used) * static_cast<uint64_t>(mElementSize) : 0;
}

uint32_t ObjectPool::GetPageCount() {
    CriticalSectionScope lock(&mLock);
    uint32_t count = 0;
    for (const ObjectPoolPage* page = mPageHead; page != nullptr; page = page->mNext) {
        ++count;
    }
    return count;
}

ObjectPool* ObjectPool::FindForSize(uint64_t size, uint64_t alignment) {
    if (alignment == 0) {
        alignment = 1;
    }
    if (size > kMaxSizeClass || alignment > kPageAlignment || (alignment & (alignment - 1)) != 0) {
        return nullptr;
    }
    ObjectPoolRegistry::EnsureSizeClassPools();
    ObjectPoolRegistry& registry = ObjectPoolRegistry::Get();
    CriticalSectionScope lock(&registry.mLock);
    for (ObjectPool* pool = registry.mSizeClassHead; pool != nullptr; pool = pool->mSizeClassNext) {
        if (static_cast<uint64_t>(pool->mElementSize) >= size && pool->mBlockAlignment >= alignment) {
            return pool;
        }
    }
    return nullptr;
}

const ObjectPool::ClassInfo& ObjectPool::GetClassInfo(ObjectPoolClass id) {
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(eObjectPoolClass_Count)) {
        std::fprintf(stderr, "ObjectPool: no class pool %d\n", static_cast<int>(id));
        std::abort();
    }
    return kClassPools[id];
}

ObjectPool& ObjectPool::GetClassPool(ObjectPoolClass id, uint64_t elementSize) {
    const ClassInfo& info = GetClassInfo(id);
    ObjectPoolRegistry::EnsureSizeClassPools();
    ObjectPoolRegistry& registry = ObjectPoolRegistry::Get();
    const uint64_t poolSize = elementSize < 8 ? 8 : elementSize;
    ObjectPool* pool = registry.mClassPools[id].load(std::memory_order_acquire);
    if (pool == nullptr && poolSize <= INT32_MAX) {
        alignas(ObjectPool) static unsigned char storage[eObjectPoolClass_Count][sizeof(ObjectPool)];
        CriticalSectionScope lock(&registry.mLock);
        pool = registry.mClassPools[id].load(std::memory_order_relaxed);
        if (pool == nullptr) {
            pool = new (storage[id])
                ObjectPool(BuiltinTag{}, false, info.mName, static_cast<int32_t>(poolSize),
                           info.mFirstPageElements, info.mGrowthPageElements, info.mCategory);
            registry.mClassPools[id].store(pool, std::memory_order_release);
        }
    }
    if (pool == nullptr || static_cast<uint64_t>(pool->mElementSize) != poolSize) {
        std::fprintf(stderr, "ObjectPool: class pool \"%s\" asked for with element size %llu\n", info.mName,
                     static_cast<unsigned long long>(elementSize));
        std::abort();
    }
    return *pool;
}

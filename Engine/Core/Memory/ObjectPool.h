// ObjectPool: a named pool of fixed-size blocks. Hot engine classes take their objects from
// a pool of their own (ENGINE_POOLED_CLASS below), and small blocks of any kind come from
// the size-class pools "Block8" to "Block1024" through FindForSize and StdAllocator.
//
// A pool is a list of pages, newest first: the first page is made by the constructor, and
// each further page of growth-page elements when every page is full. The pages that have
// free elements are also kept in list order in a tree of their own, so finding room never
// walks past full pages. A pool whose growth is
// 0 is heap-backed: requests beyond its only page go to the engine heap, and Free passes
// blocks it does not own back there. A page marks its free elements in a bit per element kept
// after its storage (a free element's second 32-bit word also holds the guard 0x12345678;
// taking an element writes 0 there) and hands out its lowest free element first: a fresh page
// goes out by address, and so do the elements a mass free gave back, whatever order they came
// back in (a large map freed node by node and built again finds its nodes in address order),
// and finding the next free element reads no cold element. Pages go away only by trimming
// (which never releases the head page) and with the pool.
//
// Per-thread caches: every thread that uses a pool (the first 256 threads alive at once;
// any further thread takes the lock for every call) keeps two small stacks ("magazines",
// 8 to 64 elements, about 8 KiB) of the pool's free elements, linked through their first
// 8 bytes, so that allocating and freeing touch only the thread's own memory and take no
// lock. Allocation pops the loaded magazine and frees push it, so one thread sees its most
// recently freed element first. When the loaded magazine runs empty or full it trades
// places with the other one; only when both are empty (or both full) does the thread turn
// to the pool's depot of full magazines, taking one or handing one in with one atomic
// exchange. Only when the depot has none (or no room) does it take the pool's lock, to
// refill a magazine from the pages in page order (each page's free elements by address) or
// to empty one into them. A thread's magazines go back to the
// pages when the thread ends; the calling thread's magazines and the depot do so in Trim. A
// thread that frees what others allocate hands its magazines back while it lives
// (ReturnThreadCache) before it sleeps, so that free elements do not wait in it while the
// allocating threads find the pages empty and grow the pool.
// Elements in magazines and the depot count as neither used nor free-in-a-page:
// GetUsedBytes subtracts them, so the statistics are exact whenever no thread is inside a
// pool call. A free element in another thread's magazine is not seen by this thread's
// allocations or by Trim until that thread gives it back.
//
// Freeing finds the block's page before it keeps the block: under the pool's lock, by a
// binary search of the pages ordered by address (so freeing in any order costs the same; a
// page the index could not take, for want of memory, is found by walking the pages), or
// without the lock when the block lies in a page range the thread learnt under the lock and
// no page has been removed since (a page in use is never removed, so such a range still
// belongs to the pool). A trim therefore never deletes a page that a free is looking at.
//
// Alignment: page storage is 32-byte aligned and elements follow each other without gaps,
// so a pool's blocks are aligned to the largest power of two dividing the element size, up
// to 32 (GetBlockAlignment: "Block12" and "Block20" give 4, "Block8", "Block24" and
// "Block40" 8, "Block48" and "Block80" 16, all others 32). Any type has a size that is a
// multiple of its alignment, so a class pool (sized by its class) always fits its class,
// and FindForSize takes the alignment a block must have: a 16-byte type aligned to 8 gets
// "Block24", aligned to 16 "Block32", while FindForSize(16) alone gives "Block20".
//
// Lifetime: the size-class pools are made together on the first FindForSize, GetClassPool
// or pool construction, from "Block8" up, before any other pool registers; a class pool is
// made when its class first allocates. These pools are never destroyed: containers in
// static storage may give blocks back during exit, in any order, and the system takes the
// memory back. Other pools are ordinary objects.
//
// Under AddressSanitizer the free elements of pages, magazines and the depot are poisoned.
//
// Threads: Alloc, Free, Trim, TrimAll, ReturnThreadCache, FindForSize, GetClassPool and the
// statistics are thread-safe. A pool's lock guards its pages; a thread's magazines are touched
// only by that thread (the statistics read their counts). The list of all pools has its own
// lock, taken before (never inside) a pool's lock; a pool's lock may be held while the
// engine heap is called. A pool must not be destroyed while another thread is inside one
// of its calls or still means to free into it.
#pragma once

#include "CriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct ObjectPoolPage;
struct ObjectPoolThreadCache;
struct ObjectPoolOpenPages;

// The class pools: each entry names a class that takes its objects from a pool of its own.
// Their page counts and categories are in one table (ObjectPool.cpp); the element size is
// the size of the class, given when the class first uses its pool.
enum ObjectPoolClass : int32_t {
    eObjectPoolClass_Agent,
    eObjectPoolClass_AnimationMixerBase,
    eObjectPoolClass_AnimationMixerValueInfo,
    eObjectPoolClass_CameraLayer,
    eObjectPoolClass_FunctionBase,
    eObjectPoolClass_HandleObjectInfo,
    eObjectPoolClass_PropertySetKeyCallbacks,
    eObjectPoolClass_PropertySetKeyInfo,
    eObjectPoolClass_LUAFunction,
    eObjectPoolClass_LUAPropertyKeyCallback,
    eObjectPoolClass_LightGroup,
    eObjectPoolClass_LightInstance,
    eObjectPoolClass_NavCam,
    eObjectPoolClass_Node,
    eObjectPoolClass_PlaybackController,
    eObjectPoolClass_PropertySet,
    eObjectPoolClass_RenderObject_Mesh,
    eObjectPoolClass_RenderTexture,
    eObjectPoolClass_ScriptObject,
    eObjectPoolClass_Selectable,
    eObjectPoolClass_WeakPointerSlot,
    eObjectPoolClass_Count
};

class ObjectPool {
public:
    // Page storage alignment, and so the largest block alignment a pool gives.
    static constexpr uint64_t kPageAlignment = 32;
    // The largest request the size-class pools serve.
    static constexpr uint64_t kMaxSizeClass = 1024;
    // The guard word of a free element in a page.
    static constexpr uint32_t kFreeGuard = 0x12345678u;

    // The fixed figures of a class pool.
    struct ClassInfo {
        const char* mName;
        int32_t mFirstPageElements;
        int32_t mGrowthPageElements;
        int32_t mCategory;
    };

    // Registers the pool (a size-class pool also in the size-class list, after every pool
    // of the same element size) and makes its first page. The element size is raised to 8;
    // negative page sizes count as 0. If the first page's storage cannot be had, the page
    // stays empty. name must outlive the pool (a literal).
    ObjectPool(bool sizeClass, const char* name, int32_t elementSize, int32_t firstPageElements,
               int32_t growthPageElements, int32_t category);
    // Releases every page with its storage (elements still in use are gone with it) and
    // unregisters the pool.
    ~ObjectPool();
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // One element (GetBlockAlignment-aligned, GetElementSize bytes), or null when a new
    // page's storage cannot be had. A heap-backed pool returns what the engine heap gives.
    void* Alloc();
    // Gives a block back to the pool that handed it out: true when released; false (and
    // nothing kept) when the block lies in none of the pages of a pool that is not
    // heap-backed. A heap-backed pool passes such blocks to the engine heap. Freeing an
    // element twice is not detected (AddressSanitizer builds report it).
    bool Free(void* block);

    // Returns the calling thread's magazines and the depot to the pages, then releases every
    // completely free page except the head page.
    void Trim();
    // Gives the calling thread's magazines back: full ones to the depot while it has room, the
    // rest to the pages. Takes no lock when they are empty.
    void ReturnThreadCache();
    // Trim for every pool, oldest registered first.
    static void TrimAll();

    // Sum over pages of element count x element size.
    uint64_t GetTotalBytes();
    // Sum over pages of elements in use x element size; elements in magazines and the
    // depot are free. Exact while no thread is inside a call of this pool.
    uint64_t GetUsedBytes();
    uint32_t GetPageCount();

    const char* GetName() const { return mName; }
    int32_t GetElementSize() const { return mElementSize; }
    bool IsHeapBacked() const { return mGrowthPageElements == 0; }
    // Every block of the pool lies at a multiple of this.
    uint64_t GetBlockAlignment() const { return mBlockAlignment; }

    // The size-class pool with the smallest element size that is at least size and whose
    // blocks are aligned to alignment (a power of two; 0 counts as 1), the earliest
    // registered among equals; null when size exceeds 1024 or alignment exceeds 32.
    static ObjectPool* FindForSize(uint64_t size, uint64_t alignment = 1);

    // The pool of a class, made and registered on first use with the table's figures and
    // the class's size (ENGINE_POOLED_CLASS calls it). Asking for one pool with two
    // different sizes is a programming error and aborts.
    static ObjectPool& GetClassPool(ObjectPoolClass id, uint64_t elementSize);
    static const ClassInfo& GetClassInfo(ObjectPoolClass id);

private:
    // The constructor of the pools the registry makes itself; the public one first makes
    // sure the size-class pools exist (SizeClassPoolsFirst), so they register before any
    // other pool.
    struct BuiltinTag {};
    static BuiltinTag SizeClassPoolsFirst();
    ObjectPool(BuiltinTag, bool sizeClass, const char* name, int32_t elementSize, int32_t firstPageElements,
               int32_t growthPageElements, int32_t category);
    friend struct ObjectPoolRegistry;

    void Setup(bool sizeClass, int32_t firstPageElements);

    // Full magazines the depot holds at most.
    static constexpr uint32_t kDepotSize = 32;

    void* AllocSlow();
    bool FreeSlow(void* block);
    void MakeRoom(ObjectPoolThreadCache& cache, uint32_t slot);
    bool PutInDepot(void* magazine, uint32_t slot);
    bool TakeFromDepot(ObjectPoolThreadCache& cache, uint32_t slot);
    void DrainChain(void* head);
    ObjectPoolPage* MakePage(int32_t elementCount, bool keepWhenEmpty);
    void ReleasePage(ObjectPoolPage* page);
    ObjectPoolPage* FindPage(uintptr_t address);
    // The set of pages with free elements, newest first (kept in mOpenPageStorage).
    ObjectPoolOpenPages& OpenPages();
    // Enters a page with storage into the address index / takes it out (under the lock).
    void IndexPage(ObjectPoolPage* page);
    void UnindexPage(ObjectPoolPage* page);
    void* TakeFromPage(ObjectPoolPage* page);
    void PushToPage(ObjectPoolPage* page, void* element);
    ObjectPoolThreadCache* GetOwnCache();
    void RefillCache(ObjectPoolThreadCache& cache, ObjectPoolPage* firstPage, uint32_t wanted);
    void FlushSlot(int32_t slot);
    void LearnRange(ObjectPoolThreadCache& cache, const ObjectPoolPage* page);
    bool InFirstPage(uintptr_t address) const { return address - mFirstPageBegin < mFirstPageBytes; }

    // Fixed at construction; read by every call without a lock.
    const char* mName;
    int32_t mElementSize;
    int32_t mGrowthPageElements;
    int32_t mCategory;
    uint32_t mMagazineSize; // most elements one magazine holds
    uint64_t mBlockAlignment;
    // The first page's storage: for a heap-backed pool, the only page there will ever be.
    uintptr_t mFirstPageBegin = 0;
    uint64_t mFirstPageBytes = 0;
    // Two magazines per thread slot, made under the lock on the pool's first use with a slot;
    // never changes after that until the pool dies.
    std::atomic<ObjectPoolThreadCache*> mThreadCaches{nullptr};
    // Counts page removals; a thread trusts the page ranges it remembers only while this
    // still has the value it had when it learnt them. Written under the lock.
    std::atomic<uint64_t> mRemovalEpoch{0};

    // Written by every slow-path call: kept apart from the fields above.
    alignas(64) CriticalSection mLock{4000};
    // Under mLock: the pages, newest first, and the page last found by FindPage.
    ObjectPoolPage* mPageHead = nullptr;
    ObjectPoolPage* mLastFound = nullptr;
    // Under mLock: the pages with storage in ascending storage address (engine heap block,
    // capacity mPageIndexCapacity), and how many such pages it misses because it could not
    // grow.
    ObjectPoolPage** mpPageIndex = nullptr;
    uint32_t mPageIndexCount = 0;
    uint32_t mPageIndexCapacity = 0;
    uint32_t mUnindexedPages = 0;
    // Under mLock: the pages with free elements in page-list order (an intrusive tree, whose
    // three words live here so that this header needs no tree type), and the serial the next
    // page gets.
    alignas(std::max_align_t) unsigned char mOpenPageStorage[3 * sizeof(void*)];
    uint64_t mNextPageSerial = 0;
    // Full magazines (chains of exactly mMagazineSize free elements) that threads handed in,
    // null where empty. A magazine is put in with compare-and-swap into an empty entry and
    // taken out with exchange, so the depot needs no lock and a magazine can never be
    // taken twice; Trim empties it into the pages under the lock.
    std::atomic<void*> mDepot[kDepotSize] = {};

    // The registry's lists, under the registry's lock.
    ObjectPool* mAllPrev = nullptr;
    ObjectPool* mAllNext = nullptr;
    ObjectPool* mSizeClassPrev = nullptr;
    ObjectPool* mSizeClassNext = nullptr;
    bool mbSizeClass = false;
    bool mbInSizeClassList = false;
};

// Gives a class its own pool: operator new takes the object from the class pool PoolId,
// sized by the class, and operator delete returns it there. Put it in the class body:
//
//   class Node { ENGINE_POOLED_CLASS(Node, eObjectPoolClass_Node) ... };
//
// GetObjectPool gives the pool. The macro leaves the access at private. A derived class
// larger than the class it inherits these from gets null from new.
#define ENGINE_POOLED_CLASS(ClassName, PoolId)                                                               \
    ENGINE_POOL_ALLOCATED(ClassName, ::ObjectPool::GetClassPool((PoolId), sizeof(ClassName)))

// The same with any pool expression (an ObjectPool&), evaluated once.
#define ENGINE_POOL_ALLOCATED(ClassName, PoolExpression)                                                     \
public:                                                                                                      \
    static ::ObjectPool& GetObjectPool() {                                                                   \
        static_assert(alignof(ClassName) <= ::ObjectPool::kPageAlignment,                                    \
                      "pool blocks are 32-byte aligned");                                                    \
        static ::ObjectPool& sPool = (PoolExpression);                                                       \
        return sPool;                                                                                        \
    }                                                                                                        \
    static void* operator new(std::size_t size) noexcept {                                                   \
        ::ObjectPool& pool = GetObjectPool();                                                                \
        return size <= static_cast<std::size_t>(pool.GetElementSize()) ? pool.Alloc() : nullptr;             \
    }                                                                                                        \
    static void operator delete(void* block) noexcept {                                                      \
        GetObjectPool().Free(block);                                                                         \
    }                                                                                                        \
                                                                                                             \
private:

#include "Core/Memory/StringHeap.h"
#include "Core/Thread/CriticalSectionScope.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/AsanPoison.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/MemoryCategory.h"
#include "Core/Memory/Tlsf.h"

#include "CriticalSection.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kStringHeapLockSpinCount = 4000;
constexpr uint64_t kBlockAlignment = 32;

// The lock is built in place on first use, from any thread and during static
// initialisation, and is never destroyed: static Strings give their buffers back from
// destructors at process exit, in an order no destructor of this file could wait for.
CriticalSection& HeapLock() {
    alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
    static CriticalSection* const lock = new (storage) CriticalSection(kStringHeapLockSpinCount);
    return *lock;
}

// The block's start, null until first use. Written under the lock; read without it by
// the address test, which is sound because the block never moves while buffers from it
// are alive, and a thread holding such a buffer got it after the block was published.
std::atomic<char*> gBlock{nullptr};
// The TLSF control at the block's start. Under the lock.
Tlsf::Control* gControl = nullptr;

// Operations since the last full check of the pool (validating builds). Under the lock.
uint32_t gOpsSinceCheck = 0;
constexpr uint32_t kCheckInterval = 256;

// Bumped under the lock by Destroy: blocks a thread keeps from an earlier generation lay in
// a block that is gone, so its cache is dropped instead of used.
std::atomic<uint64_t> gGeneration{0};

// Per-thread caches of free blocks. A thread keeps the blocks it frees, up to a few per size
// and a byte limit, and hands them out again to its own requests of the same size without
// the lock. The blocks stay in use as far as the pool is concerned, and each keeps exactly the
// size the pool gave it: a block whose usable size is u serves only requests that the pool
// would also answer with usable size u (the request rounded up to 8, at least 24), so callers
// see the same sizes as without the cache. A thread's blocks go back to the pool when the
// thread ends; afterwards (static Strings released at exit) its frees take the lock.
constexpr uint64_t kCachedMaxSize = 1024;
constexpr uint32_t kCacheClassCount =
    static_cast<uint32_t>((kCachedMaxSize - Tlsf::kMinBlockSize) / Tlsf::kAlignment + 1);
constexpr uint8_t kCachedPerClass = 8;
constexpr uint64_t kCachedBytesPerThread = 8192;

struct StringHeapThreadCache {
    // Each class's blocks, linked through their first 8 bytes.
    void* mHeads[kCacheClassCount];
    uint8_t mCounts[kCacheClassCount];
    uint64_t mBytes;
    uint64_t mGeneration;
    bool mbArmed;  // the thread-exit release is registered
    bool mbClosed; // the thread is ending: nothing more is kept
};
constinit thread_local StringHeapThreadCache tCache{};

// Gives the thread's cached blocks back to the pool when the thread ends.
struct StringHeapCacheRelease {
    bool mbArmed = false;
    ~StringHeapCacheRelease();
};
thread_local StringHeapCacheRelease tCacheRelease;

uint32_t CacheClassOfSize(uint64_t usable) {
    return static_cast<uint32_t>((usable - Tlsf::kMinBlockSize) / Tlsf::kAlignment);
}

// The cache class of a request of 1 to kCachedMaxSize bytes: the usable size the pool gives it.
uint32_t CacheClassOfRequest(uint64_t size) {
    const uint64_t rounded = (size + Tlsf::kAlignment - 1) & ~(Tlsf::kAlignment - 1);
    return CacheClassOfSize(rounded < Tlsf::kMinBlockSize ? Tlsf::kMinBlockSize : rounded);
}

uint64_t CacheClassSize(uint32_t index) {
    return Tlsf::kMinBlockSize + uint64_t{index} * Tlsf::kAlignment;
}

// Forgets the cached blocks without freeing them (their block is gone) and takes the current
// generation.
void ResetCache(StringHeapThreadCache& cache, uint64_t generation) {
    std::memset(cache.mHeads, 0, sizeof(cache.mHeads));
    std::memset(cache.mCounts, 0, sizeof(cache.mCounts));
    cache.mBytes = 0;
    cache.mGeneration = generation;
}

// Validation builds: checks the pool's invariants. Called under the lock; its callers lie in
// validating branches only, so other builds leave it unused.
[[maybe_unused]] void ValidateLocked() {
    ENGINE_VALIDATE_CHECK(gControl == nullptr || Tlsf::CheckHeap(gControl), "the string pool is corrupted");
}
// ... every kCheckInterval operations.
void MaybeValidate() {
    if constexpr (kEngineValidate) {
        if (++gOpsSinceCheck < kCheckInterval) {
            return;
        }
        gOpsSinceCheck = 0;
        ValidateLocked();
    }
}

// The pool, made on first use; null while the engine heap cannot supply the block (the
// next request tries again). Called under the lock.
Tlsf::Control* GetControl() {
    if (gControl != nullptr) {
        return gControl;
    }
    void* block =
        HeapAllocAligned(StringHeap::kBlockSize, AllocRequest{eMemoryCategory_Persistent, kBlockAlignment});
    if (block == nullptr) {
        return nullptr;
    }
    gControl = Tlsf::CreateWithPool(block, StringHeap::kBlockSize);
    if (gControl == nullptr) {
        EngineHeap::Free(block);
        return nullptr;
    }
    gBlock.store(static_cast<char*>(block), std::memory_order_release);
    return gControl;
}

} // namespace

void* StringHeap::Alloc(uint64_t size) {
    if (size - 1 < kCachedMaxSize) {
        StringHeapThreadCache& cache = tCache;
        const uint32_t index = CacheClassOfRequest(size);
        if (cache.mCounts[index] != 0) {
            if (cache.mGeneration == gGeneration.load(std::memory_order_relaxed)) {
                void* block = cache.mHeads[index];
                ENGINE_ASAN_UNPOISON(block, CacheClassSize(index));
                std::memcpy(&cache.mHeads[index], block, sizeof(void*));
                --cache.mCounts[index];
                cache.mBytes -= CacheClassSize(index);
                return block;
            }
            ResetCache(cache, gGeneration.load(std::memory_order_relaxed));
        }
    }
    {
        CriticalSectionScope scope(&HeapLock());
        if (Tlsf::Control* control = GetControl()) {
            void* block = Tlsf::Malloc(control, size);
            MaybeValidate();
            if (block != nullptr) {
                return block;
            }
        }
    }
    // A full pool (or none) is not an error: the engine heap serves the request.
    return operator new[](static_cast<std::size_t>(size), static_cast<int32_t>(eMemoryCategory_Pools));
}

void StringHeap::Free(void* block, uint64_t) {
    if (block == nullptr) {
        return;
    }
    if (!OwnsBlock(block)) {
        operator delete[](block);
        return;
    }
    // The block is this thread's: its size word is read without the lock.
    const uint64_t usable = Tlsf::BlockSize(block);
    StringHeapThreadCache& cache = tCache;
    if (usable <= kCachedMaxSize && !cache.mbClosed) {
        const uint64_t generation = gGeneration.load(std::memory_order_relaxed);
        if (cache.mGeneration != generation) {
            ResetCache(cache, generation);
        }
        const uint32_t index = CacheClassOfSize(usable);
        if (cache.mCounts[index] < kCachedPerClass && cache.mBytes + usable <= kCachedBytesPerThread) {
            if (!cache.mbArmed) {
                cache.mbArmed = true;
                tCacheRelease.mbArmed = true; // registers the release at thread exit
            }
            std::memcpy(block, &cache.mHeads[index], sizeof(void*));
            ENGINE_ASAN_POISON(block, usable);
            cache.mHeads[index] = block;
            ++cache.mCounts[index];
            cache.mBytes += usable;
            return;
        }
    }
    CriticalSectionScope scope(&HeapLock());
    Tlsf::Free(gControl, block);
    MaybeValidate();
}

void StringHeap::ReleaseThreadCache() {
    StringHeapThreadCache& cache = tCache;
    if (cache.mBytes == 0) {
        return;
    }
    CriticalSectionScope scope(&HeapLock());
    if (cache.mGeneration == gGeneration.load(std::memory_order_relaxed)) {
        for (uint32_t index = 0; index < kCacheClassCount; ++index) {
            for (void* block = cache.mHeads[index]; block != nullptr;) {
                ENGINE_ASAN_UNPOISON(block, CacheClassSize(index));
                void* next;
                std::memcpy(&next, block, sizeof(void*));
                Tlsf::Free(gControl, block);
                block = next;
            }
        }
        MaybeValidate();
    }
    ResetCache(cache, gGeneration.load(std::memory_order_relaxed));
}

void StringHeap::Validate() {
    if constexpr (kEngineValidate) {
        CriticalSectionScope scope(&HeapLock());
        ValidateLocked();
    }
}

uint64_t StringHeap::GetThreadCacheBytes() {
    const StringHeapThreadCache& cache = tCache;
    return cache.mGeneration == gGeneration.load(std::memory_order_relaxed) ? cache.mBytes : 0;
}

void StringHeap::Destroy() {
    CriticalSectionScope scope(&HeapLock());
    char* block = gBlock.load(std::memory_order_relaxed);
    if (block == nullptr) {
        return;
    }
    // Every thread's cached blocks lie in the block: they are forgotten, not freed.
    gGeneration.fetch_add(1, std::memory_order_relaxed);
    Tlsf::Destroy(gControl);
    gControl = nullptr;
    gBlock.store(nullptr, std::memory_order_release);
    EngineHeap::Free(block);
}

bool StringHeap::OwnsBlock(const void* block) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(gBlock.load(std::memory_order_acquire));
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    return base != 0 && address >= base && address - base < kBlockSize;
}

uint64_t StringHeap::GetUsableSize(const void* block) {
    if (!OwnsBlock(block)) {
        return 0;
    }
    // The size word of a used block may be touched when its neighbour is freed: read it
    // under the lock.
    CriticalSectionScope scope(&HeapLock());
    return Tlsf::BlockSize(block);
}

namespace {

StringHeapCacheRelease::~StringHeapCacheRelease() {
    StringHeap::ReleaseThreadCache();
    tCache.mbClosed = true;
}

} // namespace

#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/CriticalSectionScope.h"

#include "Core/Memory/AsanPoison.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/MemoryCategory.h"
#include "Core/Memory/TLSFHeap.h"

#include "CriticalSection.h"

#include <bit>
#include <new>

namespace {

constexpr uint32_t kLockSpinCount = 4000;
constexpr uint64_t kPoolAlignment = 32;
// Alignment of overflow blocks taken from the engine heap.
constexpr uint64_t kOverflowAlignment = 16;

// The first bytes of every pool's block, ahead of the TLSF pool: which generation the pool
// belongs to and how many of its blocks are out. It stays readable for as long as the
// block is kept, which is what lets a late release find its retired pool.
struct PoolRecord {
    uint64_t mGeneration;
    int64_t mLiveBlocks;
    // Next pool in the list of retired pools.
    PoolRecord* mNextRetired;
};
constexpr uint64_t kPoolRecordBytes = 64;
static_assert(sizeof(PoolRecord) <= kPoolRecordBytes);

// Pools of earlier heaps that still had blocks out when their heap was destroyed. Each is
// freed when its last block comes back. Touched under the current heap's lock, or by
// Create and Destroy while nothing else runs.
PoolRecord* gRetiredPools = nullptr;
// The generation of the most recently created heap. Main thread only (Create).
uint64_t gLastGeneration = 0;

// The end of the memory a block's slack poisoning covers: a pool block owns its whole last
// 8-byte granule (TLSF payloads are 8-byte multiples from an 8-aligned start), an overflow
// block only its requested bytes.
char* SlackEnd(char* raw, uint64_t request, bool pooled) {
    return raw + (pooled ? (request + 7) & ~uint64_t{7} : request);
}

} // namespace

struct AsyncLoadingHeap::State {
    CriticalSection mLock{kLockSpinCount};
    // Everything below is guarded by mLock.
    TLSFHeap mPool;
    // The pool's block from the engine heap; its PoolRecord sits at its start.
    PoolRecord* mRecord = nullptr;
    int64_t mOverflowBytes = 0;
};

std::atomic<AsyncLoadingHeap::State*> AsyncLoadingHeap::sHeap{nullptr};

void AsyncLoadingHeap::ReleaseBlock(State& heap, AsyncBlockHeader* header) {
    if (AsyncBlockList* owner = header->mOwner) {
        if (header->mPrev != nullptr) {
            header->mPrev->mNext = header->mNext;
        } else {
            owner->mFirst = header->mNext;
        }
        if (header->mNext != nullptr) {
            header->mNext->mPrev = header->mPrev;
        } else {
            owner->mLast = header->mPrev;
        }
        owner->mCount.store(owner->mCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }

    char* raw = header->mRawStart;
    const uint64_t request = header->mRequestSize;
    const bool current = header->mGeneration == heap.mRecord->mGeneration;
    // A block of an earlier heap comes either from a retired pool, which only counts it
    // back, or from the engine heap, which that heap's overflow count no longer covers.
    PoolRecord** retired = nullptr;
    if (!current) {
        for (PoolRecord** link = &gRetiredPools; *link != nullptr; link = &(*link)->mNextRetired) {
            char* start = reinterpret_cast<char*>(*link);
            if (raw >= start && raw < start + kPoolBytes) {
                retired = link;
                break;
            }
        }
    }
    const bool pooled = current ? heap.mPool.Contains(raw) : retired != nullptr;
    // The slack around the block was poisoned while it was out.
    ENGINE_ASAN_UNPOISON(raw, static_cast<uint64_t>(SlackEnd(raw, request, pooled) - raw));

    if (current && pooled) {
        --heap.mRecord->mLiveBlocks;
        heap.mPool.Free(raw);
    } else if (current) {
        heap.mOverflowBytes -= static_cast<int64_t>(request);
        EngineHeap::Free(raw);
    } else if (retired != nullptr) {
        PoolRecord* pool = *retired;
        if (--pool->mLiveBlocks == 0) {
            *retired = pool->mNextRetired;
            EngineHeap::Free(pool);
        }
    } else {
        EngineHeap::Free(raw);
    }
}

bool AsyncLoadingHeap::Create() {
    if (sHeap.load(std::memory_order_acquire) != nullptr) {
        return true;
    }
    State* heap = new (static_cast<int32_t>(eMemoryCategory_Default)) State();
    if (heap == nullptr) {
        return false;
    }
    char* block = static_cast<char*>(
        HeapAllocAligned(kPoolBytes, AllocRequest{eMemoryCategory_Default, kPoolAlignment}));
    if (block == nullptr) {
        delete heap;
        return false;
    }
    if (!heap->mPool.Init(0, block + kPoolRecordBytes, block + kPoolBytes)) {
        delete heap;
        EngineHeap::Free(block);
        return false;
    }
    heap->mRecord = new (block) PoolRecord{++gLastGeneration, 0, nullptr};
    sHeap.store(heap, std::memory_order_release);
    return true;
}

void AsyncLoadingHeap::Destroy() {
    State* heap = sHeap.exchange(nullptr, std::memory_order_acq_rel);
    if (heap == nullptr) {
        return;
    }
    PoolRecord* record = heap->mRecord;
    // Ends the pool (and, under AddressSanitizer, unpoisons its free blocks).
    delete heap;
    if (record->mLiveBlocks == 0) {
        EngineHeap::Free(record);
        return;
    }
    // Blocks are still out: keep the memory so that their late release can read their
    // headers, and free it when the last one comes back.
    record->mNextRetired = gRetiredPools;
    gRetiredPools = record;
}

bool AsyncLoadingHeap::Exists() {
    return sHeap.load(std::memory_order_acquire) != nullptr;
}

void* AsyncLoadingHeap::Alloc(uint64_t size, uint64_t alignment) {
    return Alloc(nullptr, size, alignment);
}

void* AsyncLoadingHeap::Alloc(AsyncBlockList* owner, uint64_t size, uint64_t alignment) {
    State* heap = sHeap.load(std::memory_order_acquire);
    if (heap == nullptr || !std::has_single_bit(alignment)) {
        return nullptr;
    }
    // Room for the header before the block and for moving the block up to its alignment.
    uint64_t request = 0;
    if (__builtin_add_overflow(size, alignment + (kHeaderSize - 1), &request)) {
        return nullptr;
    }

    heap->mLock.Enter();
    char* raw = static_cast<char*>(heap->mPool.Alloc(request));
    const bool pooled = raw != nullptr;
    if (pooled) {
        ++heap->mRecord->mLiveBlocks;
    } else {
        // A full pool is not an error: the engine heap serves the request, without our lock
        // held so that other threads can use the pool meanwhile.
        heap->mLock.Leave();
        raw = static_cast<char*>(
            HeapAllocAligned(request, AllocRequest{eMemoryCategory_Default, kOverflowAlignment}));
        if (raw == nullptr) {
            return nullptr;
        }
        heap->mLock.Enter();
        heap->mOverflowBytes += static_cast<int64_t>(request);
    }

    // At least kHeaderSize bytes lie below the block, and block + size ends inside the
    // request. raw is 8-aligned, so the header is too.
    const uintptr_t rawAddress = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t blockAddress = (rawAddress + alignment + (kHeaderSize - 1)) & ~(uintptr_t{alignment} - 1);
    AsyncBlockHeader* header = reinterpret_cast<AsyncBlockHeader*>(blockAddress) - 1;
    header->mNext = nullptr;
    header->mPrev = nullptr;
    header->mOwner = owner;
    header->mRawStart = raw;
    header->mRequestSize = request;
    header->mGeneration = heap->mRecord->mGeneration;
    if (owner != nullptr) {
        header->mNext = owner->mFirst;
        if (owner->mFirst != nullptr) {
            owner->mFirst->mPrev = header;
        } else {
            owner->mLast = header;
        }
        owner->mFirst = header;
        owner->mCount.store(owner->mCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    heap->mLock.Leave();

    // Catch writes before the header or past the requested size while the block is out.
    char* headerStart = reinterpret_cast<char*>(header);
    char* blockEnd = reinterpret_cast<char*>(blockAddress) + size;
    ENGINE_ASAN_POISON(raw, static_cast<uint64_t>(headerStart - raw));
    ENGINE_ASAN_POISON(blockEnd, static_cast<uint64_t>(SlackEnd(raw, request, pooled) - blockEnd));
    return reinterpret_cast<void*>(blockAddress);
}

void AsyncLoadingHeap::Free(void* block) {
    State* heap = sHeap.load(std::memory_order_acquire);
    if (block == nullptr || heap == nullptr) {
        return;
    }
    CriticalSectionScope scope(&heap->mLock);
    ReleaseBlock(*heap, AsyncBlockHeader::FromBlock(block));
}

bool AsyncLoadingHeap::IsUnderPressure() {
    State* heap = sHeap.load(std::memory_order_acquire);
    if (heap == nullptr) {
        return true;
    }
    CriticalSectionScope scope(&heap->mLock);
    return heap->mOverflowBytes != 0 || heap->mPool.GetFillRatio() > kPressureFillRatio;
}

int64_t AsyncLoadingHeap::GetOverflowBytes() {
    State* heap = sHeap.load(std::memory_order_acquire);
    if (heap == nullptr) {
        return 0;
    }
    CriticalSectionScope scope(&heap->mLock);
    return heap->mOverflowBytes;
}

void AsyncLoadingHeap::ReleaseList(AsyncBlockList& list) {
    State* heap = sHeap.load(std::memory_order_acquire);
    if (heap == nullptr || list.GetCount() == 0) {
        return;
    }
    CriticalSectionScope scope(&heap->mLock);
    while (list.mFirst != nullptr) {
        ReleaseBlock(*heap, list.mFirst);
    }
}

CriticalSection* AsyncLoadingHeap::GetLock() {
    State* heap = sHeap.load(std::memory_order_acquire);
    return heap != nullptr ? &heap->mLock : nullptr;
}

void AsyncBlockList::ReleaseAll() {
    AsyncLoadingHeap::ReleaseList(*this);
}

// AsyncLoadingHeap: the process-wide heap of medium-lived buffers for background loading,
// container streams, the disk cache and per-frame graphics data, which are often released
// on another thread than the one that took them. Blocks come from an 8 MiB TLSF pool; when
// the pool is full they come from the engine heap instead ("overflow"), and the heap
// reports pressure while any overflow block lives or the pool is more than 90% full.
//
// Every block is preceded by an AsyncBlockHeader, so any thread can release a block
// without knowing where it came from, and a block may be tied to an AsyncBlockList so that
// its owner releases all its blocks at once.
//
// Restarts: Destroy and a later Create make a new heap with a new generation number. Each
// header records the generation its block came from, so a block taken before a restart and
// released after it never reaches the new pool or the new overflow count: an old overflow
// block goes straight back to the engine heap, and an old pool block only counts down the
// old pool. Destroy keeps an old pool's memory until its last block has come back (and
// frees it at once when no block is out), so a late header is always readable.
//
// Threads: every operation is thread-safe. One critical section guards the pool, the
// overflow count, the owner lists and the old pools; it is released while the engine heap
// is asked for an overflow block and may be held while blocks go back to the engine heap.
// Create and Destroy run on the main thread while no other thread uses the heap.
#pragma once

#include <atomic>
#include <cstdint>

class AsyncBlockList;
class CriticalSection;

// The bytes immediately before every block, from the lowest address up. The raw memory
// taken for a block starts at mRawStart and spans mRequestSize bytes; the header and the
// block both lie inside it.
struct AsyncBlockHeader {
    // Neighbours in the owner list (null at its ends or without an owner).
    AsyncBlockHeader* mNext;
    AsyncBlockHeader* mPrev;
    AsyncBlockList* mOwner;
    char* mRawStart;
    // size + alignment + kHeaderSize - 1.
    uint64_t mRequestSize;
    // The heap generation the block came from.
    uint64_t mGeneration;

    static AsyncBlockHeader* FromBlock(void* block) { return static_cast<AsyncBlockHeader*>(block) - 1; }
    void* GetBlock() { return this + 1; }
};
static_assert(sizeof(AsyncBlockHeader) == 48);

// Owner list: the blocks an owner took with the owner form of Alloc, newest first. All zero
// when empty. The list must live until its blocks are released (ReleaseAll, or Free of each
// block); its destructor releases what is left. Used by one owner thread at a time; the
// links and the count are written only under the heap's lock.
class AsyncBlockList {
public:
    AsyncBlockList() = default;
    ~AsyncBlockList() { ReleaseAll(); }
    AsyncBlockList(const AsyncBlockList&) = delete;
    AsyncBlockList& operator=(const AsyncBlockList&) = delete;

    // Releases every block of the list, newest first, under one taking of the lock. An
    // empty list (or a missing heap) returns without taking the lock.
    void ReleaseAll();

    int32_t GetCount() const { return mCount.load(std::memory_order_relaxed); }
    // The newest and the oldest block; null when empty. The header's mNext walks from
    // first to last.
    void* GetFirst() const { return mFirst != nullptr ? mFirst->GetBlock() : nullptr; }
    void* GetLast() const { return mLast != nullptr ? mLast->GetBlock() : nullptr; }

private:
    friend class AsyncLoadingHeap;

    // Read without the lock by ReleaseAll's emptiness test, hence atomic.
    std::atomic<int32_t> mCount{0};
    AsyncBlockHeader* mLast = nullptr;
    AsyncBlockHeader* mFirst = nullptr;
};

class AsyncLoadingHeap {
public:
    // The pool's block, taken from the engine heap at Create.
    static constexpr uint64_t kPoolBytes = 0x800000;
    static constexpr uint64_t kHeaderSize = sizeof(AsyncBlockHeader);
    // Fill ratio of the pool above which the heap is under pressure.
    static constexpr float kPressureFillRatio = 0.9f;

    // Makes the heap when it does not exist. False when the object, its block or the pool
    // over it cannot be made; the heap then stays absent and allocations return null.
    static bool Create();
    // Returns the pool's block to the engine heap (or keeps it until its last block comes
    // back) and removes the heap. Does nothing when the heap does not exist.
    static void Destroy();
    static bool Exists();

    // A block of size bytes at a multiple of alignment (a power of two), or null when the
    // heap does not exist, the alignment is not a power of two, size + alignment overflows
    // or neither the pool nor the engine heap can serve it.
    static void* Alloc(uint64_t size, uint64_t alignment);
    // The same, and the block is pushed at the front of owner (which may be null).
    static void* Alloc(AsyncBlockList* owner, uint64_t size, uint64_t alignment);
    // Unlinks the block from its owner list and gives its memory back. Null, or a missing
    // heap, does nothing.
    static void Free(void* block);

    // True when the heap does not exist, while any overflow block lives, or when the pool is
    // more than 90% full.
    static bool IsUnderPressure();
    // Bytes currently taken from the engine heap because the pool was full; 0 without heap.
    static int64_t GetOverflowBytes();

private:
    friend class AsyncBlockList;
    // Lets the tests hold the lock to observe which operations take it.
    friend class AsyncLoadingHeapTestAccess;
    struct State;

    // Null before Create and after Destroy; published with release order so that a thread
    // that sees the heap also sees it fully built.
    static std::atomic<State*> sHeap;

    // Under the heap's lock: unlinks the block from its owner list and gives its memory
    // back to where it came from.
    static void ReleaseBlock(State& heap, AsyncBlockHeader* header);
    static void ReleaseList(AsyncBlockList& list);
    // The heap's lock; null without a heap.
    static CriticalSection* GetLock();
};

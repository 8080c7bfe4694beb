// StringHeap: where every String's heap buffer comes from. A 1 MiB block of engine-heap
// memory, taken on first use and kept until process exit, is carved by a TLSF allocator;
// a request the block cannot serve comes from the engine heap instead, and Free tells the
// two apart by address. Alloc never returns null while the engine heap can serve it.
//
// Each thread keeps a few blocks it freed (up to 1 KiB each, 8 per size, 8 KiB in all) and
// hands them out again to its own requests of the same size without taking the lock; a
// block keeps the size the pool gave it, so sizes are as without the cache. Such blocks stay
// in use as far as the pool is concerned until the thread ends (or calls ReleaseThreadCache).
//
// Threads: Alloc and Free are thread-safe; the heap's own lock guards the block's creation
// and the TLSF pool, and is taken before (never after) the engine heap's lock. A thread's
// cache is touched only by that thread.
#pragma once

#include <cstdint>

class StringHeap {
public:
    static constexpr uint64_t kBlockSize = 0x100000;

    // A buffer of at least size bytes, 8-byte aligned.
    static void* Alloc(uint64_t size);
    // Gives a buffer from either source back; null does nothing. size is the size it was
    // asked for with (not needed by the heap, kept by callers for symmetry).
    static void Free(void* block, uint64_t size);
    // Returns the block to the engine heap. Only for tests and tools: every buffer must have
    // been given back first. Blocks kept by threads' caches are forgotten with it.
    static void Destroy();
    // Gives the blocks the calling thread keeps back to the pool (done at thread exit).
    static void ReleaseThreadCache();
    // The usable bytes of the blocks the calling thread keeps.
    static uint64_t GetThreadCacheBytes();

    // True when the buffer lies in the 1 MiB block (false for engine-heap buffers).
    static bool OwnsBlock(const void* block);
    // The usable size of a buffer from the block; 0 for other buffers.
    static uint64_t GetUsableSize(const void* block);

    // Validating builds: checks the pool's block structure under the heap's lock (the
    // allocator's own checks run every 256 operations as well). Any thread.
    static void Validate();
};

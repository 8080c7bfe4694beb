// StringHeap: where every String's heap buffer comes from. A 1 MiB block of engine-heap
// memory, taken on first use and kept until process exit, is carved by a TLSF allocator;
// a request the block cannot serve comes from the engine heap instead, and Free tells the
// two apart by address. Alloc never returns null while the engine heap can serve it.
//
// Threads: Alloc and Free are thread-safe; the heap's own lock guards the block's creation
// and the TLSF pool, and is taken before (never after) the engine heap's lock.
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
    // been given back first.
    static void Destroy();

    // True when the buffer lies in the 1 MiB block (false for engine-heap buffers).
    static bool OwnsBlock(const void* block);
    // The usable size of a buffer from the block; 0 for other buffers.
    static uint64_t GetUsableSize(const void* block);
};

// SkeletonMatrixHeap: where skeleton instances take their bone matrix buffers (one 4x4 float
// matrix per joint, 16-byte aligned). A TLSF pool over one block keeps these buffers together
// and away from the engine heap's callers; a request the pool cannot serve goes to the engine
// heap, since instances assume the buffer is there.
//
// Invariant: a block the pool holds is recognised by its address (Contains); every other
// non-null block handed out came from the engine heap. GetUsedBytes is the pool's count (0
// before the pool is made, 8 with no live block), GetFallbackBytes the engine-heap sizes of
// live fallback blocks.
//
// Lifetime: the pool's block is made by the first allocation and kept to the end of the
// process. Threads: main thread only (skeleton instances are updated there); no lock.
#pragma once

#include <cstdint>

class SkeletonMatrixHeap {
public:
    static constexpr uint64_t kBlockSize = 0x100000;
    static constexpr uint64_t kAlignment = 16;

    SkeletonMatrixHeap() = delete;

    // A block of bytes bytes aligned to 16; null only when neither the pool nor the engine
    // heap can give one, or for 0 bytes.
    static void* Alloc(uint64_t bytes);
    // Null does nothing.
    static void Free(void* block);
    static uint64_t GetUsedBytes();
    static int64_t GetFallbackBytes();
    // Validating builds: checks the pool (TLSFHeap::Validate), that it spans its own block,
    // and that the counts are those the invariant above states.
    static void Validate();
};

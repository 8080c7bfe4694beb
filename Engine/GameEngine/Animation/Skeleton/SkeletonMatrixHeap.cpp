/*
 * Hands out 16-byte aligned buffers from a TLSF pool over one block and falls back to the engine
 * heap when the pool is missing or cannot serve a request. Both paths share one function-local
 * record, built on first use, which holds the pool, its block and a byte count of the live
 * fallback buffers. Alloc tries to make the pool on its first non-zero request; Free asks the pool
 * whether the address is its own to decide where the block goes back.
 */
#include "GameEngine/Animation/Skeleton/SkeletonMatrixHeap.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/TLSFHeap.h"

namespace {

// The pool's id among the engine's TLSF heaps.
constexpr int32_t kMatrixPoolId = 3;

struct MatrixHeapRecord {
    TLSFHeap mPool;
    void* mpBlock = nullptr;
    bool mbTried = false;
    int64_t mFallbackBytes = 0;
};

MatrixHeapRecord& MatrixHeapState() {
    static MatrixHeapRecord sState;
    return sState;
}

// Makes the pool the first time it is needed; a heap that refuses leaves every request to the
// engine heap.
void EnsurePool(MatrixHeapRecord& state) {
    if (state.mbTried) {
        return;
    }
    // Set before the attempt, so a failed allocation or Init is not retried: mpBlock then stays
    // null and requests go to the engine heap.
    state.mbTried = true;
    void* block = EngineHeap::Alloc(SkeletonMatrixHeap::kBlockSize, SkeletonMatrixHeap::kAlignment);
    if (block == nullptr) {
        return;
    }
    if (!state.mPool.Init(kMatrixPoolId, block, static_cast<char*>(block) + SkeletonMatrixHeap::kBlockSize)) {
        EngineHeap::Free(block);
        return;
    }
    state.mpBlock = block;
}

} // namespace

void* SkeletonMatrixHeap::Alloc(uint64_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    MatrixHeapRecord& state = MatrixHeapState();
    EnsurePool(state);
    if (state.mpBlock != nullptr) {
        if (void* block = state.mPool.AllocAligned(kAlignment, bytes)) {
            return block;
        }
    }
    void* block = EngineHeap::Alloc(bytes, kAlignment);
    if (block != nullptr) {
        // Counts the size the heap reports rather than the bytes asked for, so that Free, which is
        // given only an address, can subtract the same amount.
        state.mFallbackBytes += static_cast<int64_t>(EngineHeap::GetBlockSize(block));
    }
    return block;
}

void SkeletonMatrixHeap::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    MatrixHeapRecord& state = MatrixHeapState();
    if (state.mPool.Contains(block)) {
        state.mPool.Free(block);
        return;
    }
    // The size has to be read while the block is still live, before the engine heap takes it back.
    state.mFallbackBytes -= static_cast<int64_t>(EngineHeap::GetBlockSize(block));
    EngineHeap::Free(block);
}

uint64_t SkeletonMatrixHeap::GetUsedBytes() {
    return MatrixHeapState().mPool.GetUsedBytes();
}

int64_t SkeletonMatrixHeap::GetFallbackBytes() {
    return MatrixHeapState().mFallbackBytes;
}

void SkeletonMatrixHeap::Validate() {
    if (!kEngineValidate) {
        return;
    }
    const MatrixHeapRecord& state = MatrixHeapState();
    ENGINE_VALIDATE_CHECK(state.mFallbackBytes >= 0,
                          "the fallback count is the sizes of live fallback blocks");
    if (state.mpBlock == nullptr) {
        ENGINE_VALIDATE_CHECK(state.mPool.GetUsedBytes() == 0, "the pool counts nothing before it is made");
        return;
    }
    ENGINE_VALIDATE_CHECK(state.mPool.Contains(state.mpBlock) &&
                              state.mPool.Contains(static_cast<const char*>(state.mpBlock) + kBlockSize - 1),
                          "the pool spans its own block");
    state.mPool.Validate();
}

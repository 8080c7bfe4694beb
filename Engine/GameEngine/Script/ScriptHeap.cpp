#include "GameEngine/Script/ScriptHeap.h"

#include "Core/Memory/EngineHeap.h"

#include <algorithm>
#include <cstring>

namespace {

// The pool's id among the engine's TLSF heaps (the asynchronous-loading heap has its own).
constexpr int32_t kScriptPoolId = 2;

TLSFHeap gPool;
void* gpBlock = nullptr;
int64_t gLargeBlockBytes = 0;
ScriptHeap::LargeBlockAllocator gpLargeBlockAllocator = nullptr;

// A block of size bytes from the engine heap, counted.
void* AllocateLargeBlock(uint64_t size) {
    void* block = gpLargeBlockAllocator != nullptr
                      ? gpLargeBlockAllocator(size, ScriptHeap::kLargeBlockAlignment)
                      : EngineHeap::Alloc(size, ScriptHeap::kLargeBlockAlignment);
    if (block != nullptr) {
        gLargeBlockBytes += static_cast<int64_t>(EngineHeap::GetBlockSize(block));
    }
    return block;
}

} // namespace

bool ScriptHeap::Initialize() {
    if (gpBlock != nullptr) {
        return true;
    }
    void* block = EngineHeap::Alloc(kBlockSize, kBlockAlignment);
    if (block == nullptr) {
        return false;
    }
    if (!gPool.Init(kScriptPoolId, block, static_cast<char*>(block) + kBlockSize)) {
        EngineHeap::Free(block);
        return false;
    }
    gpBlock = block;
    return true;
}

bool ScriptHeap::IsInitialized() {
    return gpBlock != nullptr;
}

void* ScriptHeap::Reallocate(void* block, uint64_t size) {
    return block == nullptr ? gPool.Alloc(size) : gPool.Realloc(block, size);
}

void ScriptHeap::Free(void* block) {
    gPool.Free(block);
}

bool ScriptHeap::Contains(const void* block) {
    return gPool.Contains(block);
}

float ScriptHeap::GetFillRatio() {
    return gPool.GetFillRatio();
}

uint64_t ScriptHeap::GetUsedBytes() {
    return gPool.GetUsedBytes();
}

const void* ScriptHeap::GetBlock() {
    return gpBlock;
}

void ScriptHeap::SetLargeBlockAllocator(LargeBlockAllocator allocator) {
    gpLargeBlockAllocator = allocator;
}

int64_t GetScriptLargeBlockBytes() {
    return gLargeBlockBytes;
}

void ScriptLuaFree(void* block) {
    if (block == nullptr) {
        return;
    }
    if (ScriptHeap::Contains(block)) {
        ScriptHeap::Free(block);
        return;
    }
    gLargeBlockBytes -= static_cast<int64_t>(EngineHeap::GetBlockSize(block));
    EngineHeap::Free(block);
}

void* ScriptLuaAlloc(void*, void* block, size_t oldSize, size_t newSize) {
    // For a new block Lua passes the object's type in oldSize, so only a real block can be
    // "resized" to its own size.
    if (block != nullptr && newSize == oldSize) {
        return block;
    }
    if (newSize == 0) {
        ScriptLuaFree(block);
        return nullptr;
    }
    const bool shrinking = block != nullptr && newSize < oldSize;
    if (block != nullptr && !ScriptHeap::Contains(block)) {
        // An engine-heap block moves to a new block, which comes from the pool when it is small.
        void* moved = ScriptLuaAlloc(nullptr, nullptr, 0, newSize);
        if (moved == nullptr) {
            // The old block is large enough for a shrink; keep it rather than fail.
            return shrinking ? block : nullptr;
        }
        std::memcpy(moved, block, std::min(oldSize, newSize));
        ScriptLuaFree(block);
        return moved;
    }
    if (newSize < ScriptHeap::kSmallBlockLimit) {
        if (void* result = ScriptHeap::Reallocate(block, newSize)) {
            return result;
        }
    }
    void* large = AllocateLargeBlock(newSize);
    if (large == nullptr) {
        // The pool block stays allocated and valid; a shrink keeps it.
        return shrinking ? block : nullptr;
    }
    if (block != nullptr) {
        std::memcpy(large, block, std::min(oldSize, newSize));
        ScriptHeap::Free(block);
    }
    return large;
}

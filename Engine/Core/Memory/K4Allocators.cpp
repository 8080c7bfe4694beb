// The heap and scratch allocator policies.
#include "Core/Memory/K4Allocators.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/ThreadScratch.h"

#include <cstdint>

namespace {

constexpr uint64_t kHeapAlignment = 16;
// A type that needs more than 4-byte alignment must not be placed directly at the start of a
// scratch block.
constexpr uint64_t kScratchAlignment = 4;

} // namespace

void* K4HeapAllocator::Alloc(int size) {
    // Tested before the cast, which would turn -1 into 2^64 - 1.
    if (size < 0) {
        return nullptr;
    }
    return EngineHeap::Alloc(static_cast<uint64_t>(size), kHeapAlignment);
}

void K4HeapAllocator::Free(void* block) {
    EngineHeap::Free(block);
}

void* K4FastTempAllocator::Alloc(int size) {
    if (size < 0) {
        return nullptr;
    }
    return ThreadScratchAlloc(static_cast<uint64_t>(size), kScratchAlignment);
}

void K4FastTempAllocator::Free(void*) {}

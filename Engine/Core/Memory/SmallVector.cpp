#include "Core/Memory/SmallVector.h"

#include <cstdlib>
#include <limits>

uint32_t SmallVectorGrowth::GrownCapacity(uint32_t capacity, size_t needed, size_t elementSize) {
    constexpr size_t kMaxCount = std::numeric_limits<uint32_t>::max();
    if (needed > kMaxCount || elementSize == 0 || needed > std::numeric_limits<size_t>::max() / elementSize) {
        // The element count would not fit the size word: as unrecoverable as a refused block.
        std::abort();
    }
    const size_t doubled = static_cast<size_t>(capacity) * 2;
    size_t grown = doubled > needed ? doubled : needed;
    if (grown > kMaxCount || grown > std::numeric_limits<size_t>::max() / elementSize) {
        grown = needed;
    }
    return static_cast<uint32_t>(grown);
}

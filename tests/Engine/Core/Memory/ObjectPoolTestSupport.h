// Helpers of the object pool tests: block addresses, and a pattern stamped into a block and
// checked later, so that a block handed out twice or overwritten by the pool shows up.
#pragma once

#include <cstdint>

namespace object_pool_test {

inline uintptr_t Address(const void* block) {
    return reinterpret_cast<uintptr_t>(block);
}

// Fills a block with a pattern derived from a token, and checks it, so that a block handed
// out twice or overwritten by the pool shows up as a changed pattern.
inline void Stamp(void* block, uint64_t size, uint64_t token) {
    unsigned char* bytes = static_cast<unsigned char*>(block);
    for (uint64_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(token * 131 + i);
    }
}

inline bool HasStamp(const void* block, uint64_t size, uint64_t token) {
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    for (uint64_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(token * 131 + i)) {
            return false;
        }
    }
    return true;
}

} // namespace object_pool_test

// Loads of unsigned little-endian integers from byte buffers, the byte order of every file
// format the engine reads; independent of the machine's own order and of the buffer's
// alignment. The caller guarantees the bytes are there (4 or 8 from bytes).
#pragma once

#include <cstdint>

inline uint32_t LoadLittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

inline uint64_t LoadLittleEndian64(const uint8_t* bytes) {
    return uint64_t{LoadLittleEndian32(bytes)} | (uint64_t{LoadLittleEndian32(bytes + 4)} << 32);
}

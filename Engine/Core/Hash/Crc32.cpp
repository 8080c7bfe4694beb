#include "Core/Hash/Crc32.h"

#include "Core/Hash/Crc64.h"
#include "Core/String.h"

#include <zlib.h>

namespace {

// zlib takes its length as a z_size_t; split anything larger so no byte is dropped.
constexpr uint64_t kMaxChunk = static_cast<uint64_t>(static_cast<z_size_t>(~z_size_t{0}));

} // namespace

uint32_t CRC32Update(uint32_t crc, const void* bytes, uint64_t count) {
    if (bytes == nullptr) {
        return 0;
    }
    const Bytef* data = static_cast<const Bytef*>(bytes);
    uLong value = crc;
    while (count != 0) {
        const uint64_t chunk = count < kMaxChunk ? count : kMaxChunk;
        value = crc32_z(value, data, static_cast<z_size_t>(chunk));
        data += chunk;
        count -= chunk;
    }
    return static_cast<uint32_t>(value);
}

uint32_t String::Crc32(bool caseSensitive) const {
    if (caseSensitive) {
        return CRC32Update(0, data(), length());
    }
    // Folded a stack block at a time, which keeps zlib's fast path and needs no allocation.
    const uint8_t* source = reinterpret_cast<const uint8_t*>(data());
    uint64_t remaining = length();
    uint32_t crc = 0;
    uint8_t folded[512];
    while (remaining != 0) {
        const uint64_t chunk = remaining < sizeof(folded) ? remaining : sizeof(folded);
        for (uint64_t i = 0; i < chunk; ++i) {
            folded[i] = SymbolFoldTable[source[i]];
        }
        crc = CRC32Update(crc, folded, chunk);
        source += chunk;
        remaining -= chunk;
    }
    return crc;
}

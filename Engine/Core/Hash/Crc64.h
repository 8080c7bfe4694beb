// CRC-64 routines: the engine's 64-bit checksum of bytes and the hash behind Symbol.
//
// The code is the ECMA-182 CRC-64: polynomial 0x42F0E1EBA9EA3693, bits taken most
// significant first (nothing reflected), no final exclusive-or. The initial value is the
// caller's: 0 starts a checksum, a previous result continues it, so hashing a text in pieces
// gives the same value as hashing it whole. The CRC of "123456789" from 0 is
// 0x6C40DF5F0B497347.
//
// The "Lower" forms first fold the bytes through SymbolFoldTable (only A to Z become a to z;
// every other byte, 0x80 to 0xFF included, is unchanged; no locale is consulted).
//
// Invariant: every method below gives the value of the byte-at-a-time definition
// v = (v << 8) ^ CRC64Table[(v >> 56) ^ byte]; the faster ones only change the speed.
//
// Threads: pure functions over the caller's bytes and constant tables; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Entry i: i placed in the top byte and shifted left eight times through the polynomial
// (entry 1 is the polynomial itself).
extern const std::array<uint64_t, 256> CRC64Table;
// A to Z map to a to z; every other byte maps to itself.
extern const std::array<uint8_t, 256> SymbolFoldTable;

// The CRC of count raw bytes continued from crc. bytes may be null only when count is 0.
uint64_t CRC64Update(uint64_t crc, const void* bytes, uint64_t count);
// The CRC of a zero-terminated text (terminator excluded) continued from crc; text is not null.
uint64_t CRC64UpdateString(uint64_t crc, const char* text);
// As CRC64UpdateString over the folded bytes: the Symbol hash.
uint64_t CRC64UpdateStringLower(uint64_t crc, const char* text);
// As CRC64Update over the folded bytes, for texts whose length is known.
uint64_t CRC64UpdateLower(uint64_t crc, const void* bytes, uint64_t count);

inline constexpr uint64_t kCRC64Polynomial = 0x42F0E1EBA9EA3693ull;

// As CRC64UpdateLower over the text's bytes, a bit at a time with no table, so that it runs at
// compile time: the hash of a key the code writes by its text. Slow at run time; the routines
// above serve there.
constexpr uint64_t CRC64UpdateLowerConstant(uint64_t crc, std::string_view text) noexcept {
    for (const char c : text) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<uint8_t>(byte - 'A' + 'a');
        }
        crc ^= uint64_t{byte} << 56;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & (uint64_t{1} << 63)) != 0 ? (crc << 1) ^ kCRC64Polynomial : crc << 1;
        }
    }
    return crc;
}

// The interchangeable ways of computing the same CRC, named so that tests can check each
// against the byte-at-a-time definition and benchmarks can compare them. The routines above
// pick the fastest available for the length.
enum class Crc64Method {
    // One table look-up per byte: the definition.
    eBytewise,
    // Eight tables, eight bytes per step; portable.
    eSliced,
    // Carry-less multiplication folding 64 bytes per step; needs the processor's carry-less
    // multiply and byte shuffle instructions.
    eFolding,
};

// True when the method can run on this processor (eBytewise and eSliced always can).
bool CRC64MethodAvailable(Crc64Method method);
// The CRC of count bytes continued from crc by the given method, folded when lower is true.
// An unavailable method falls back to eSliced.
uint64_t CRC64UpdateWithMethod(Crc64Method method, uint64_t crc, const void* bytes, uint64_t count,
                               bool lower);

#include "Core/Text/Base64.h"

#include "Core/Symbol.h"

#include <array>
#include <memory>
#include <new>

namespace {

// Byte to 6-bit value; bytes outside the alphabet, "=" included, give 0. Built at compile
// time, so decoders on several threads never race to fill it.
constexpr std::array<uint8_t, 256> MakeReverseTable() {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<uint8_t, 256> table{};
    for (uint8_t value = 0; value < 64; ++value) {
        table[static_cast<uint8_t>(kAlphabet[value])] = value;
    }
    return table;
}

constexpr std::array<uint8_t, 256> kReverse = MakeReverseTable();

uint32_t DecodeGroup(const char* group) {
    return uint32_t{kReverse[static_cast<uint8_t>(group[0])]} << 18 |
           uint32_t{kReverse[static_cast<uint8_t>(group[1])]} << 12 |
           uint32_t{kReverse[static_cast<uint8_t>(group[2])]} << 6 |
           uint32_t{kReverse[static_cast<uint8_t>(group[3])]};
}

} // namespace

uint8_t* Base64Decode(const char* text, uint64_t length, uint64_t& outLength) {
    outLength = 0;
    if (length % 4 != 0 || (text == nullptr && length != 0)) {
        return nullptr;
    }
    uint64_t decoded = length / 4 * 3;
    if (length >= 1 && text[length - 1] == '=') {
        --decoded;
    }
    if (length >= 2 && text[length - 2] == '=') {
        --decoded;
    }
    uint8_t* buffer = new (std::nothrow) uint8_t[decoded];
    if (buffer == nullptr) {
        return nullptr;
    }

    // Every group but the last writes all three bytes; the last writes what the length leaves.
    uint64_t in = 0;
    uint64_t out = 0;
    for (; out + 3 <= decoded && in + 4 < length; in += 4, out += 3) {
        const uint32_t bits = DecodeGroup(text + in);
        buffer[out] = static_cast<uint8_t>(bits >> 16);
        buffer[out + 1] = static_cast<uint8_t>(bits >> 8);
        buffer[out + 2] = static_cast<uint8_t>(bits);
    }
    if (in < length) {
        const uint32_t bits = DecodeGroup(text + in);
        for (int shift = 16; shift >= 0 && out < decoded; shift -= 8) {
            buffer[out++] = static_cast<uint8_t>(bits >> shift);
        }
    }
    outLength = decoded;
    return buffer;
}

bool Base64ToSymbol(const char* text, uint64_t length, Symbol& result) {
    uint64_t decodedLength = 0;
    const std::unique_ptr<uint8_t[]> decoded(Base64Decode(text, length, decodedLength));
    if (decoded == nullptr || decodedLength != 8) {
        return false;
    }
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = value << 8 | decoded[i];
    }
    result = Symbol(value);
    return true;
}

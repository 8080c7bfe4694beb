// The checks the Base64 fuzz target runs on every input, shared with the test that replays the
// corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// Each input goes through Base64Decode and Base64ToSymbol and is compared with a plain
// decoder written here from the rules: a length that is not a multiple of 4 is refused with
// out length 0; otherwise the out length is length / 4 * 3 less one per trailing "=" test,
// and every byte is the 24-bit group value (outside characters and "=" as 0) most
// significant first. Out-of-bounds reads and writes are left to the sanitizers.
#pragma once

#include "Core/Symbol.h"
#include "Core/Text/Base64.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Null when the decoder behaved; otherwise what went wrong.
inline const char* Base64FuzzCheck(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    uint64_t length = 0xFFFF;
    const std::unique_ptr<uint8_t[]> decoded(Base64Decode(text, size, length));
    Symbol symbol(uint64_t{0x5EED});
    const bool gotSymbol = Base64ToSymbol(text, size, symbol);

    if (size % 4 != 0) {
        if (decoded != nullptr || length != 0) {
            return "a length that is not a multiple of 4 was accepted";
        }
        if (gotSymbol || symbol.GetCRC() != 0x5EED) {
            return "a refused text gave a Symbol";
        }
        return nullptr;
    }
    if (decoded == nullptr) {
        return "a text of valid length was refused";
    }
    uint64_t expectedLength = size / 4 * 3;
    expectedLength -= size >= 1 && text[size - 1] == '=' ? 1 : 0;
    expectedLength -= size >= 2 && text[size - 2] == '=' ? 1 : 0;
    if (length != expectedLength) {
        return "wrong decoded length";
    }

    auto sextet = [](uint8_t c) -> uint32_t {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        return c == '+' ? 62 : c == '/' ? 63 : 0;
    };
    for (uint64_t i = 0; i < length; ++i) {
        const uint64_t group = i / 3 * 4;
        const uint32_t bits = sextet(data[group]) << 18 | sextet(data[group + 1]) << 12 |
                              sextet(data[group + 2]) << 6 | sextet(data[group + 3]);
        if (decoded[i] != static_cast<uint8_t>(bits >> (16 - 8 * (i % 3)))) {
            return "wrong decoded byte";
        }
    }

    if (gotSymbol != (length == 8)) {
        return "Base64ToSymbol disagrees with the decoded length";
    }
    if (gotSymbol) {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value = value << 8 | decoded[i];
        }
        if (symbol.GetCRC() != value) {
            return "Base64ToSymbol read the bytes in the wrong order";
        }
    } else if (symbol.GetCRC() != 0x5EED) {
        return "Base64ToSymbol changed its result while failing";
    }
    return nullptr;
}

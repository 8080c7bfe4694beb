// Builds files in the legacy scrambled form that DataStreamLegacyEncrypted reads back: the
// header bytes as given, then the data cut into blocks counted from the end of the header.
// A whole block whose index is a multiple of the scheme's cipher interval is enciphered, one
// whose index is a multiple of the inversion interval (and not of the cipher interval) is
// stored plain, every other whole block has each byte inverted; a short last block is plain.
// Shared by the tests of the deciphering stream and of the serialization stream over it.
#pragma once

#include "Core/Crypto/Blowfish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace legacy_cipher {

struct Scheme {
    int32_t mCode;
    uint32_t mBlockSize;
    uint32_t mCipherInterval;
    uint32_t mInversionInterval;
};

inline constexpr Scheme kSchemes[] = {{1, 64, 64, 100}, {2, 128, 32, 80}, {3, 256, 8, 24}};

// The scheme a code selects: 1 and 2 their own, any other code the third.
inline const Scheme& SchemeOf(int32_t code) {
    return code == 1 ? kSchemes[0] : code == 2 ? kSchemes[1] : kSchemes[2];
}

// header, then plain scrambled under scheme with cipher (which must have a key).
inline std::vector<uint8_t> Scramble(const Blowfish& cipher, const std::vector<uint8_t>& header,
                                     const std::vector<uint8_t>& plain, const Scheme& scheme) {
    std::vector<uint8_t> out = header;
    out.reserve(header.size() + plain.size());
    for (size_t start = 0, index = 0; start < plain.size(); start += scheme.mBlockSize, ++index) {
        std::vector<uint8_t> block(plain.begin() + static_cast<std::ptrdiff_t>(start),
                                   plain.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(
                                                       start + scheme.mBlockSize, plain.size())));
        if (block.size() == scheme.mBlockSize) {
            if (index % scheme.mCipherInterval == 0) {
                EXPECT_TRUE(cipher.EncryptBuffer(block.data(), scheme.mBlockSize));
            } else if (index % scheme.mInversionInterval != 0) {
                for (uint8_t& byte : block) {
                    byte = static_cast<uint8_t>(~byte);
                }
            }
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

} // namespace legacy_cipher

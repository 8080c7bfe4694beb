#include "Core/Hash/Crc64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kPolynomial = 0x42F0E1EBA9EA3693ull;
constexpr uint64_t kCheck = 0x6C40DF5F0B497347ull; // CRC-64/ECMA-182 of "123456789"

// The CRC one bit at a time, straight from the polynomial: independent of every table.
uint64_t BitwiseCrc(uint64_t crc, const uint8_t* bytes, size_t count, bool lower) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (lower && b >= 'A' && b <= 'Z') {
            b = static_cast<uint8_t>(b + 32);
        }
        crc ^= uint64_t{b} << 56;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 63) != 0 ? (crc << 1) ^ kPolynomial : crc << 1;
        }
    }
    return crc;
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

constexpr Crc64Method kMethods[] = {Crc64Method::eBytewise, Crc64Method::eSliced, Crc64Method::eFolding};

const char* MethodName(Crc64Method method) {
    switch (method) {
    case Crc64Method::eBytewise:
        return "bytewise";
    case Crc64Method::eSliced:
        return "sliced";
    case Crc64Method::eFolding:
        return "folding";
    }
    return "?";
}

TEST(Crc64, TableIsTheStandardMsbFirstTable) {
    EXPECT_EQ(CRC64Table[0], 0u);
    EXPECT_EQ(CRC64Table[1], kPolynomial);
    EXPECT_EQ(CRC64Table[2], 0x85E1C3D753D46D26ull);
    for (int i = 0; i < 256; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i);
        EXPECT_EQ(CRC64Table[i], BitwiseCrc(0, &byte, 1, false)) << i;
    }
}

TEST(Crc64, FoldTableTouchesOnlyAsciiCapitals) {
    for (int i = 0; i < 256; ++i) {
        const int expected = i >= 'A' && i <= 'Z' ? i + 32 : i;
        EXPECT_EQ(SymbolFoldTable[i], expected) << i;
    }
}

TEST(Crc64, PublishedCheckValue) {
    const char* digits = "123456789";
    EXPECT_EQ(CRC64Update(0, digits, 9), kCheck);
    EXPECT_EQ(CRC64UpdateString(0, digits), kCheck);
    EXPECT_EQ(CRC64UpdateStringLower(0, digits), kCheck);
    EXPECT_EQ(CRC64UpdateLower(0, digits, 9), kCheck);
    for (Crc64Method method : kMethods) {
        EXPECT_EQ(CRC64UpdateWithMethod(method, 0, digits, 9, false), kCheck) << MethodName(method);
    }
    EXPECT_EQ(CRC64Update(0, nullptr, 0), 0u);
    EXPECT_EQ(CRC64UpdateString(0x1234, ""), 0x1234u);
}

TEST(Crc64, LowerFormsFoldOnlyCapitals) {
    const std::string mixed = "Abc-XYZ_\xC4\xE4@[`{Z";
    const std::string folded = "abc-xyz_\xC4\xE4@[`{z";
    EXPECT_EQ(CRC64UpdateStringLower(0, mixed.c_str()), CRC64UpdateString(0, folded.c_str()));
    EXPECT_EQ(CRC64UpdateLower(7, mixed.data(), mixed.size()), CRC64Update(7, folded.data(), folded.size()));
    EXPECT_NE(CRC64UpdateString(0, mixed.c_str()), CRC64UpdateString(0, folded.c_str()));
}

// Every method, for every length up to a few folding blocks and every start alignment, agrees
// with the bit-at-a-time definition, raw and folded, from a non-zero initial value. The bytes
// cover all 256 values, so the edges of the folded range (@ [ ` { and their high-bit twins)
// are crossed in every lane of the word and vector folds.
TEST(Crc64, EveryMethodMatchesTheDefinition) {
    std::vector<uint8_t> bytes = RandomBytes(1024, 1);
    for (size_t i = 0; i < 256; ++i) {
        bytes[i * 3 % 1024] = static_cast<uint8_t>(i);
    }
    for (Crc64Method method : kMethods) {
        if (!CRC64MethodAvailable(method)) {
            continue; // the processor lacks the instructions; the routines never pick it
        }
        for (bool lower : {false, true}) {
            for (size_t length = 0; length <= 600; ++length) {
                const size_t offset = length % 16;
                const uint64_t initial = 0x0123456789ABCDEFull * (length + 1);
                ASSERT_EQ(CRC64UpdateWithMethod(method, initial, bytes.data() + offset, length, lower),
                          BitwiseCrc(initial, bytes.data() + offset, length, lower))
                    << MethodName(method) << " length " << length << " lower " << lower;
            }
        }
    }
}

TEST(Crc64, LargeBuffersAgreeAcrossMethods) {
    const std::vector<uint8_t> bytes = RandomBytes((1u << 20) + 37, 2);
    for (bool lower : {false, true}) {
        const uint64_t expected =
            CRC64UpdateWithMethod(Crc64Method::eBytewise, 99, bytes.data(), bytes.size(), lower);
        EXPECT_EQ(CRC64UpdateWithMethod(Crc64Method::eSliced, 99, bytes.data(), bytes.size(), lower),
                  expected);
        EXPECT_EQ(CRC64UpdateWithMethod(Crc64Method::eFolding, 99, bytes.data(), bytes.size(), lower),
                  expected);
        EXPECT_EQ(lower ? CRC64UpdateLower(99, bytes.data(), bytes.size())
                        : CRC64Update(99, bytes.data(), bytes.size()),
                  expected);
    }
}

// No final exclusive-or: a CRC continued from a previous result equals the CRC of the whole,
// wherever the split falls (inside a word, a vector block or the folding threshold).
TEST(Crc64, PiecesChainToTheWhole) {
    const std::vector<uint8_t> bytes = RandomBytes(3000, 3);
    const uint64_t whole = CRC64Update(0, bytes.data(), bytes.size());
    const uint64_t wholeLower = CRC64UpdateLower(0, bytes.data(), bytes.size());
    for (size_t split : {0u, 1u, 7u, 8u, 63u, 64u, 255u, 256u, 257u, 1000u, 2999u, 3000u}) {
        EXPECT_EQ(
            CRC64Update(CRC64Update(0, bytes.data(), split), bytes.data() + split, bytes.size() - split),
            whole)
            << split;
        EXPECT_EQ(CRC64UpdateLower(CRC64UpdateLower(0, bytes.data(), split), bytes.data() + split,
                                   bytes.size() - split),
                  wholeLower)
            << split;
    }
}

} // namespace

#include "Core/Hash/Crc32.h"

#include "Core/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

// The reflected CRC-32 one bit at a time, independent of zlib's tables.
uint32_t BitwiseCrc32(uint32_t crc, const uint8_t* bytes, size_t count) {
    crc = ~crc;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

TEST(Crc32, PublishedCheckValues) {
    EXPECT_EQ(CRC32Update(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CRC32Update(0, "The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    EXPECT_EQ(CRC32Update(0, "", 0), 0u);
    // Continuing from the result of the first four bytes gives the checksum of all nine.
    EXPECT_EQ(CRC32Update(CRC32Update(0, "1234", 4), "56789", 5), 0xCBF43926u);
}

TEST(Crc32, NullBytesGiveZero) {
    EXPECT_EQ(CRC32Update(0, nullptr, 9), 0u);
    EXPECT_EQ(CRC32Update(0xDEADBEEF, nullptr, 0), 0u);
}

TEST(Crc32, MatchesTheDefinitionOnRandomData) {
    std::mt19937 random(5);
    std::string bytes(5000, 0);
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    for (size_t length : {1u, 3u, 4u, 5u, 31u, 32u, 33u, 1000u, 5000u}) {
        const uint32_t initial = static_cast<uint32_t>(random());
        EXPECT_EQ(CRC32Update(initial, bytes.data(), length),
                  BitwiseCrc32(initial, reinterpret_cast<const uint8_t*>(bytes.data()), length))
            << length;
    }
}

TEST(Crc32, StringFormFoldsOnlyWhenAsked) {
    EXPECT_EQ(String("ABC").Crc32(false), String("abc").Crc32(true));
    EXPECT_EQ(String("abc").Crc32(true), CRC32Update(0, "abc", 3));
    EXPECT_NE(String("ABC").Crc32(true), String("abc").Crc32(true));
    EXPECT_EQ(String().Crc32(false), 0u);
    EXPECT_EQ(String().Crc32(true), 0u);
    // Only A to Z fold: bytes from 0x80 and the neighbours of the letters stay.
    EXPECT_EQ(String("\xC4@[`{").Crc32(false), CRC32Update(0, "\xC4@[`{", 5));
    // Every byte counts, zero bytes included.
    EXPECT_EQ(String("A\0B", 3).Crc32(false), CRC32Update(0, "a\0b", 3));
}

// Longer than the folding block, so the pieces are chained.
TEST(Crc32, StringFormFoldsLongTexts) {
    std::string upper;
    for (int i = 0; i < 2000; ++i) {
        upper += static_cast<char>(i % 3 == 0 ? 'A' + i % 26 : i % 251);
    }
    std::string lower = upper;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    const String text(upper.data(), upper.size());
    EXPECT_EQ(text.Crc32(false), CRC32Update(0, lower.data(), lower.size()));
    EXPECT_EQ(text.Crc32(true), CRC32Update(0, upper.data(), upper.size()));
}

} // namespace

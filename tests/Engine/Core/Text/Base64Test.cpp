/*
 * Checks the Base64 decoder against fixed vectors, malformed input and random round trips, then
 * checks the conversion of Base64 text to a Symbol. Most decoder cases go through Decode, which
 * turns the returned buffer and length into one string, so a refusal and an empty result compare
 * as different values. Encode supplies the input for the round trips, and the fixed vectors test
 * the decoder without relying on it.
 */
#include "Core/Text/Base64.h"

#include "Core/Symbol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// The decoded bytes as a string, or "<null>" when the decoder refused; checks that the length
// it reports matches.
std::string Decode(const std::string& text) {
    // Starts nonzero so that the check below proves a refusal writes 0 to the length.
    uint64_t length = 12345;
    // The returned array belongs to the caller; the array form of unique_ptr releases it with
    // delete[].
    const std::unique_ptr<uint8_t[]> bytes(Base64Decode(text.data(), text.size(), length));
    if (bytes == nullptr) {
        EXPECT_EQ(length, 0u);
        return "<null>";
    }
    return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

// A plain encoder for round trips (the engine has none).
std::string Encode(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        // Going through uint8_t keeps bytes from 0x80 up from sign-extending into the bits of
        // their neighbours. For "f" (0x66) bits is 0x660000, giving indexes 25 and 32, then two
        // pads: "Zg==".
        uint32_t bits = uint32_t(uint8_t(bytes[i])) << 16;
        bits |= left > 1 ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0;
        bits |= left > 2 ? uint32_t(uint8_t(bytes[i + 2])) : 0;
        text += kAlphabet[bits >> 18 & 63];
        text += kAlphabet[bits >> 12 & 63];
        text += left > 1 ? kAlphabet[bits >> 6 & 63] : '=';
        text += left > 2 ? kAlphabet[bits & 63] : '=';
    }
    return text;
}

TEST(Base64, Rfc4648TestVectors) {
    struct Case {
        const char* text;
        const char* decoded;
    };
    const Case cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.text), c.decoded) << c.text;
    }
}

TEST(Base64, LengthMustBeAMultipleOfFour) {
    for (const char* text : {"A", "AB", "ABC", "Zm9vY", "Zm9vYmF"}) {
        EXPECT_EQ(Decode(text), "<null>") << text;
    }
    uint64_t length = 99;
    EXPECT_EQ(Base64Decode(nullptr, 4, length), nullptr);
    EXPECT_EQ(length, 0u);
    // Empty input is a success: the pointer is non-null although there are no bytes.
    const std::unique_ptr<uint8_t[]> empty(Base64Decode(nullptr, 0, length));
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(Base64, PaddingAndForeignCharacters) {
    // Expected values holding zero bytes need an explicit length, or the string would end at the
    // first zero.
    EXPECT_EQ(Decode("AAAAAAAAAAA="), std::string(8, '\0'));
    EXPECT_EQ(Decode("QQ=="), "A");
    // Characters outside the alphabet are not skipped: they count as 0, like "=".
    EXPECT_EQ(Decode("QQ\n\n"), std::string("A\0\0", 3));
    // The spaces count as 0, so the indexes 16, 0, 16, 0 pack to 0x400400.
    EXPECT_EQ(Decode("Q Q "), std::string("\x40\x04\x00", 3));
    // Each padding test stands on its own: "=" only second-last still shortens by one.
    EXPECT_EQ(Decode("Q=Q="), std::string("\x40\x04", 2));
    EXPECT_EQ(Decode("QQ=Q"), std::string("A\0", 2));
    EXPECT_EQ(Decode("===="), std::string(1, '\0'));
}

TEST(Base64, RoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    EXPECT_EQ(Decode(Encode(all)), all);
    std::mt19937 random(3);
    // Lengths 0 to 69 cover the empty text and all three padding forms.
    for (size_t length = 0; length < 70; ++length) {
        std::string bytes(length, 0);
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        EXPECT_EQ(Decode(Encode(bytes)), bytes) << length;
    }
}

TEST(Base64, ToSymbolReadsEightBytesBigEndian) {
    struct Case {
        const char* text;
        uint64_t value;
    };
    // The first text decodes to seven bytes of which the last is 1, then a 0; read with the
    // highest byte first, that is 256.
    const Case cases[] = {
        {"AAAAAAAAAQA=", 256},
        {"ASNFZ4mrze8=", 0x0123456789ABCDEFull},
        {"//////////8=", 0xFFFFFFFFFFFFFFFFull},
        {"AAAAAAAAAAA=", 0},
    };
    for (const Case& c : cases) {
        // 42 is none of the expected values, so a call that returned true without writing would
        // fail.
        Symbol result(uint64_t{42});
        EXPECT_TRUE(Base64ToSymbol(c.text, std::strlen(c.text), result)) << c.text;
        EXPECT_EQ(result.GetCRC(), c.value) << c.text;
    }
    // Seven, nine or no bytes, or a bad length: no Symbol, the result untouched.
    for (const char* text : {"AAAAAAAAAA==", "AAAAAAAAAAAA", "", "AAAAAAAAAAA"}) {
        Symbol result(uint64_t{42});
        EXPECT_FALSE(Base64ToSymbol(text, std::strlen(text), result)) << text;
        EXPECT_EQ(result.GetCRC(), 42u) << text;
    }
}

} // namespace

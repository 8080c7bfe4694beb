/*
 * Checks conversions between numbers, hex bytes and text. Fixed tables pin down the limits and odd
 * inputs, and loops over random or exhaustive input compare the results with the C library, which
 * serves as the reference. The random generators have fixed seeds, so a failure comes back on the
 * next run. The GUID check at the end looks at shape only.
 */
#include "Core/Text/StringConvert.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace string_convert_test {

std::string Text(const String& s) {
    return std::string(s.c_str(), s.length());
}

// The value must have the type the format names, as snprintf cannot check it. The longest output
// here, a 64-bit value in octal, has 22 digits and fits easily.
std::string Printf(const char* format, auto value) {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), format, value);
    return buffer;
}

TEST(NumberText, EdgeValues) {
    EXPECT_EQ(Text(String(int32_t{0})), "0");
    EXPECT_EQ(Text(String(int32_t{-1})), "-1");
    // The magnitude 2147483648 does not fit an int32_t, so a conversion cannot simply negate the
    // value in that type.
    EXPECT_EQ(Text(String(std::numeric_limits<int32_t>::min())), "-2147483648");
    EXPECT_EQ(Text(String(std::numeric_limits<int32_t>::max())), "2147483647");
    EXPECT_EQ(Text(String(std::numeric_limits<uint32_t>::max())), "4294967295");
    EXPECT_EQ(Text(String(uint64_t{0})), "0");
    EXPECT_EQ(Text(String(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(Text(String(1.5f)), "1.500000");
    EXPECT_EQ(Text(String(-0.25f)), "-0.250000");
    // Six decimals are written, so anything this small becomes zero.
    EXPECT_EQ(Text(String(1e-7f)), "0.000000");
    // The longest float texts: 39 digits, the point and six decimals make 46 characters, and the
    // sign below makes 47.
    EXPECT_EQ(Text(String(std::numeric_limits<float>::max())),
              "340282346638528859811704183484516925440.000000");
    EXPECT_EQ(Text(String(-std::numeric_limits<float>::max())),
              "-340282346638528859811704183484516925440.000000");
}

// The decimal texts agree with the C library's "%d", "%u" and "%llu" on random values of
// every magnitude.
TEST(NumberText, AgreesWithPrintf) {
    std::mt19937_64 random(1234);
    for (int i = 0; i < 20000; ++i) {
        // The random shift spreads the values over all magnitudes. Without it nearly all of them
        // would have 18 to 20 digits and short numbers would go untested.
        const uint64_t bits = random() >> (random() % 64);
        // Keeps the low 32 bits, so negative numbers turn up as well.
        const int32_t s = static_cast<int32_t>(bits);
        const uint32_t u = static_cast<uint32_t>(bits);
        ASSERT_EQ(Text(String(s)), Printf("%d", s));
        ASSERT_EQ(Text(String(u)), Printf("%u", u));
        ASSERT_EQ(Text(String(bits)), Printf("%" PRIu64, bits));
        ASSERT_EQ(Text(StringFromUInt64Base(bits, 10)), Printf("%" PRIu64, bits));
        ASSERT_EQ(Text(StringFromUInt64Base(bits, 16)), Printf("%" PRIx64, bits));
        ASSERT_EQ(Text(StringFromUInt64Base(bits, 8)), Printf("%" PRIo64, bits));
    }
}

TEST(StringFromUInt64Base, EveryBaseRoundTrips) {
    EXPECT_EQ(Text(StringFromUInt64Base(0, 2)), "0");
    EXPECT_EQ(Text(StringFromUInt64Base(35, 36)), "z");
    EXPECT_EQ(Text(StringFromUInt64Base(36, 36)), "10");
    // Base 2 gives the longest text, one digit for each of the 64 bits.
    EXPECT_EQ(Text(StringFromUInt64Base(std::numeric_limits<uint64_t>::max(), 2)), std::string(64, '1'));
    EXPECT_EQ(Text(StringFromUInt64Base(std::numeric_limits<uint64_t>::max(), 36)), "3w5e11264sgsf");
    // Bases outside 2 to 36 give an empty text.
    EXPECT_EQ(Text(StringFromUInt64Base(5, 1)), "");
    EXPECT_EQ(Text(StringFromUInt64Base(5, 37)), "");

    std::mt19937_64 random(99);
    for (int base = 2; base <= 36; ++base) {
        for (int i = 0; i < 500; ++i) {
            const uint64_t value = random() >> (random() % 64);
            const String text = StringFromUInt64Base(value, base);
            // The C library reads the text first, so an error shared by the writer and the parser
            // below cannot cancel itself out.
            ASSERT_EQ(std::strtoull(text.c_str(), nullptr, base), value) << base;
            ASSERT_EQ(ParseUInt64(text.c_str(), base), value) << base;
        }
    }
}

TEST(ParseInteger, Table) {
    struct Case {
        const char* text;
        int32_t base;
        // A minus sign negates modulo 2^64, so "-1" gives the largest value and
        // "-18446744073709551615" gives 1. Too large a magnitude gives the largest value.
        uint64_t unsignedValue;
        // Held at the signed limits, so the same "-18446744073709551615" gives the smallest value.
        // In both columns a prefix without a digit after it reads as just "0", and a base that is
        // not accepted gives 0.
        int64_t signedValue;
    };
    const uint64_t uMax = std::numeric_limits<uint64_t>::max();
    const int64_t sMax = std::numeric_limits<int64_t>::max();
    const int64_t sMin = std::numeric_limits<int64_t>::min();
    const Case cases[] = {
        {"123", 10, 123, 123},
        {" \t\n\v\f\r42xyz", 10, 42, 42},
        {"-1", 10, uMax, -1},
        {"+7", 10, 7, 7},
        {"", 10, 0, 0},
        {"abc", 10, 0, 0},
        {"0x1F", 16, 31, 31},
        {"0x1F", 0, 31, 31},
        {"-0x10", 0, 0 - uint64_t{16}, -16},
        {"017", 0, 15, 15},
        {"0x", 16, 0, 0},
        {"0xg", 0, 0, 0},
        {"z", 36, 35, 35},
        {"18446744073709551615", 10, uMax, sMax},
        {"18446744073709551616", 10, uMax, sMax},
        {"-18446744073709551615", 10, 1, sMin},
        {"9223372036854775807", 10, 9223372036854775807ull, sMax},
        {"9223372036854775808", 10, 9223372036854775808ull, sMax},
        {"-9223372036854775808", 10, 9223372036854775808ull, sMin},
        {"-9223372036854775809", 10, 9223372036854775807ull, sMin},
        {"5", 1, 0, 0},
        {"5", 37, 0, 0},
        {"5", -1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseUInt64(c.text, c.base), c.unsignedValue) << c.text << " base " << c.base;
        EXPECT_EQ(ParseInt64(c.text, c.base), c.signedValue) << c.text << " base " << c.base;
    }
    EXPECT_EQ(ParseUInt64(nullptr, 10), 0u);
    EXPECT_EQ(ParseInt64(nullptr, 10), 0);
}

// Random texts from the bytes that matter to the parsers (white space, signs, prefixes,
// digits of every base, stoppers) give the C library's values for every base.
TEST(ParseInteger, AgreesWithStrtoull) {
    // The repeated 0 and 1 make leading zeros and prefixes such as "0x" more frequent.
    static const char kAlphabet[] = " \t\n+-0000111789aAfFgGxXzZ.;\x80";
    std::mt19937 random(42);
    // The last three are not valid bases, so the agreement covers refusals too.
    const int32_t bases[] = {0, 2, 8, 10, 16, 36, 1, 37, -3};
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 25);
        for (int k = 0; k < length; ++k) {
            // The size less one leaves out the terminator, which would otherwise cut texts short.
            text += kAlphabet[random() % (sizeof(kAlphabet) - 1)];
        }
        // Long digit runs reach the overflow paths.
        if (random() % 4 == 0) {
            // Up to 29 digits are added, while the largest 64-bit value has 20 in base 10.
            text += std::string(random() % 30, static_cast<char>('1' + random() % 9));
        }
        const int32_t base = bases[random() % (sizeof(bases) / sizeof(bases[0]))];
        ASSERT_EQ(ParseUInt64(text.c_str(), base), std::strtoull(text.c_str(), nullptr, base))
            << '"' << text << "\" base " << base;
        ASSERT_EQ(ParseInt64(text.c_str(), base), std::strtoll(text.c_str(), nullptr, base))
            << '"' << text << "\" base " << base;
    }
}

TEST(HexBytes, RoundTrip) {
    const unsigned char bytes[] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
    const String hex = BytesToHex(bytes, sizeof(bytes));
    EXPECT_EQ(Text(hex), "00017f80abff");
    EXPECT_EQ(Text(BytesToHex(bytes, 0)), "");

    unsigned char back[sizeof(bytes)] = {};
    // The count is in bytes written, not characters read: six bytes take twelve digits.
    EXPECT_TRUE(HexToBytes(back, hex.c_str(), sizeof(back)));
    EXPECT_EQ(0, std::memcmp(back, bytes, sizeof(bytes)));
    EXPECT_TRUE(HexToBytes(back, "ABcd", 2));
    EXPECT_EQ(back[0], 0xab);
    EXPECT_EQ(back[1], 0xcd);
}

// A pair is converted as the C library's base-16 conversion of those two characters would
// be; the first pair that is not consumed entirely stops the read, its byte written.
TEST(HexBytes, BadPairs) {
    struct Case {
        const char* text;
        // Bytes asked for, so up to twice as many characters are read.
        uint64_t count;
        bool result;
        // Includes the byte of the pair that stopped the read: for "0a1g22" the second pair still
        // stores 0x01, and the third byte stays untouched.
        uint64_t written; // bytes that must hold the expected values
        unsigned char expected[3];
    };
    const Case cases[] = {
        {"0a1g22", 3, false, 2, {0x0a, 0x01}}, // "1g": 1 converted, "g" left
        {"0x11", 2, false, 1, {0x00}},         // "0x": only the "0" is consumed
        {" f10", 2, true, 2, {0x0f, 0x10}},    // leading white space is accepted
        {"-1", 1, true, 1, {0xff}},            // a negated value, cut to a byte
        {"ab", 2, false, 2, {0xab, 0x00}},     // the text ends early
        {"abc", 2, false, 2, {0xab, 0x0c}},    // half a pair
        {"zz", 1, false, 1, {0x00}},
    };
    for (const Case& c : cases) {
        // A fill value that no row expects tells a byte that was written as zero from one that was
        // not written.
        unsigned char out[3] = {0x55, 0x55, 0x55};
        EXPECT_EQ(HexToBytes(out, c.text, c.count), c.result) << c.text;
        for (uint64_t i = 0; i < c.written; ++i) {
            EXPECT_EQ(out[i], c.expected[i]) << c.text << " byte " << i;
        }
        for (uint64_t i = c.written; i < 3; ++i) {
            EXPECT_EQ(out[i], 0x55) << c.text << " byte " << i << " written after a bad pair";
        }
    }
    // With null pointers the count decides: one byte cannot be read, while zero bytes are a
    // success with nothing to do.
    EXPECT_FALSE(HexToBytes(nullptr, nullptr, 1));
    EXPECT_TRUE(HexToBytes(nullptr, nullptr, 0));
}

// Every pair from a small alphabet against strtoul over the same two characters.
TEST(HexBytes, PairsAgreeWithStrtoul) {
    static const char kAlphabet[] = "09afAFgx +-\t";
    for (const char a : std::string(kAlphabet)) {
        for (const char b : std::string(kAlphabet)) {
            const char pair[3] = {a, b, 0};
            char* end = nullptr;
            const unsigned long value = std::strtoul(pair, &end, 16);
            unsigned char out = 0;
            // The end pointer shows how much was consumed. "1g" stops after one character and "0x"
            // after the "0", so both must fail, while " 1" is used up and passes.
            EXPECT_EQ(HexToBytes(&out, pair, 1), end == pair + 2) << pair;
            // The byte is checked for failing pairs too, and "-1" keeps only the low byte of the
            // negated value, 0xff.
            EXPECT_EQ(out, static_cast<unsigned char>(value)) << pair;
        }
    }
}

TEST(HexBytes, DigitValuesOfEitherCase) {
    // Counts in an int32_t because a char could never reach 256. The upper half covers bytes that
    // are negative where char is signed.
    for (int32_t c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const bool digit = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        const int32_t expected =
            digit ? static_cast<int32_t>(std::strtol(std::string(1, ch).c_str(), nullptr, 16)) : -1;
        EXPECT_EQ(HexDigitValue(ch), expected) << c;
    }
}

TEST(IsGuidText, ShapeOnly) {
    // 38 characters with braces at both ends and dashes at positions 9, 14, 19 and 24.
    EXPECT_TRUE(IsGuidText("{01234567-89ab-cdef-0123-456789abcdef}"));
    EXPECT_TRUE(IsGuidText("{zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz}")); // digits are not examined
    EXPECT_FALSE(IsGuidText("{01234567-89ab-cdef-0123-456789abcdef"));
    EXPECT_FALSE(IsGuidText("{01234567-89ab-cdef-0123-456789abcdef}}"));
    EXPECT_FALSE(IsGuidText("(01234567-89ab-cdef-0123-456789abcdef)"));
    // The right length, but a digit stands where the first dash belongs.
    EXPECT_FALSE(IsGuidText("{01234567089ab-cdef-0123-456789abcdef}"));
    // The dashes in front are in place, but the extra one makes the text 39 characters long.
    EXPECT_FALSE(IsGuidText("{01234567-89ab-cdef-0123-456789abcde-f}"));
    EXPECT_FALSE(IsGuidText(""));
}

} // namespace string_convert_test

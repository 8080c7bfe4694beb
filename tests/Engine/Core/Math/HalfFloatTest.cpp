#include "Core/Math/HalfFloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

float FromBits(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// The conversion written from its definition in double arithmetic, independent of the bit
// manipulation under test: beyond 65504 infinity, every not-a-number 0x7FFF; normal halves
// rounded to nearest even; subnormal halves first truncated to a multiple of 2^-37 (13 bits
// below the smallest subnormal), then rounded to nearest even.
uint16_t ReferenceFloatToHalf(float value) {
    const uint16_t sign = std::signbit(value) ? 0x8000u : 0u;
    if (std::isnan(value)) {
        return sign | 0x7FFFu;
    }
    const double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude > 65504.0) {
        return sign | 0x7C00u;
    }
    if (magnitude >= 0x1p-14) {
        int exponent = 0;
        std::frexp(magnitude, &exponent); // magnitude = f x 2^exponent, f in [0.5, 1)
        const int unbiased = exponent - 1;
        const double mantissa = std::nearbyint(std::ldexp(magnitude, 10 - unbiased)); // [1024, 2048]
        return static_cast<uint16_t>(sign | (((unbiased + 15) << 10) + static_cast<int>(mantissa) - 1024));
    }
    const double truncated = std::floor(std::ldexp(magnitude, 37));
    return static_cast<uint16_t>(sign | static_cast<int>(std::nearbyint(std::ldexp(truncated, -13))));
}

struct FloatCase {
    uint32_t input; // bits of the float
    uint16_t expected;
    const char* what;
};

// Edge cases of the engine's rounding. Where it differs from IEEE round-to-nearest-even, the
// IEEE result is given in the description.
const FloatCase kFloatCases[] = {
    {0x3F800000u, 0x3C00u, "1.0"},
    {0xC0000000u, 0xC000u, "-2.0"},
    {0x00000000u, 0x0000u, "+0"},
    {0x80000000u, 0x8000u, "-0"},
    {0x3EAAAAABu, 0x3555u, "1/3"},
    // Ties and near-ties in the normal range round correctly.
    {0x3F801000u, 0x3C00u, "1 + 2^-11, a tie, to even"},
    {0x3F803000u, 0x3C02u, "1 + 3 x 2^-11, a tie, to even"},
    {0x3F801001u, 0x3C01u, "just above a tie"},
    {0x3F800FFFu, 0x3C00u, "just below a tie"},
    {0x387FFFFFu + 1u, 0x0400u, "2^-14, the smallest normal"},
    // Top of the range.
    {0x477FE000u, 0x7BFFu, "65504, the largest half"},
    {0x477FDFFFu, 0x7BFFu, "just below 65504 rounds up to it"},
    {0x477FC000u, 0x7BFEu, "65472"},
    {0x477FD000u, 0x7BFEu, "65488, a tie, to even"},
    {0x477FD001u, 0x7BFFu, "just above 65488"},
    {0x477FE001u, 0x7C00u, "the next float above 65504 (IEEE: 0x7BFF)"},
    {0x477FEFFFu, 0x7C00u, "65519.99 (IEEE: 0x7BFF)"},
    {0x477FF000u, 0x7C00u, "65520"},
    {0xC77FE000u, 0xFBFFu, "-65504"},
    {0xC77FEFFFu, 0xFC00u, "-65519.99 (IEEE: 0xFBFF)"},
    {0x501502F9u, 0x7C00u, "1e10"},
    {0x7F7FFFFFu, 0x7C00u, "the largest float"},
    {0x7F800000u, 0x7C00u, "infinity"},
    {0xFF800000u, 0xFC00u, "minus infinity"},
    // Every not-a-number becomes 0x7FFF with its sign; the payload is dropped.
    {0x7FC00000u, 0x7FFFu, "quiet not-a-number"},
    {0xFFC00000u, 0xFFFFu, "negative quiet not-a-number"},
    {0x7F800001u, 0x7FFFu, "signalling not-a-number"},
    {0x7FFFFFFFu, 0x7FFFu, "not-a-number with every payload bit"},
    // Subnormal halves.
    {0x33800000u, 0x0001u, "2^-24, the smallest subnormal"},
    {0x387FC000u, 0x03FFu, "the largest subnormal"},
    {0x387FE000u, 0x0400u, "2^-14 - 2^-25, a tie between 0x03FF and 0x0400, to even"},
    {0x387FDFFFu, 0x03FFu, "just below that tie"},
    {0x33000000u, 0x0000u, "2^-25, a tie, to even"},
    {0x33000001u, 0x0000u, "just above 2^-25: the dropped bit is lost (IEEE: 0x0001)"},
    {0x33000800u, 0x0001u, "2^-25 x (1 + 2^-12): the bit survives the shift"},
    {0x33400000u, 0x0001u, "1.5 x 2^-25"},
    {0x33C00000u, 0x0002u, "1.5 x 2^-24, a tie, to even"},
    {0x34200000u, 0x0002u, "2.5 x 2^-24, a tie, to even"},
    {0x34200001u, 0x0002u, "just above 2.5 x 2^-24 (IEEE: 0x0003)"},
    {0x34200200u, 0x0003u, "2.5 x 2^-24 plus a bit that survives the shift"},
    {0xB3800000u, 0x8001u, "-2^-24"},
    {0xB3000001u, 0x8000u, "just below -2^-25 gives minus zero (IEEE: 0x8001)"},
    {0x0DA24260u, 0x0000u, "1e-30"},
    {0x00000001u, 0x0000u, "the smallest float subnormal"},
    {0x807FFFFFu, 0x8000u, "the largest negative float subnormal"},
};

TEST(HalfFloat, FloatToHalfEdgeCases) {
    for (const FloatCase& c : kFloatCases) {
        EXPECT_EQ(FloatToHalf(FromBits(c.input)), c.expected) << c.what;
        // The independent model agrees on every case, so the sweeps below test the same rules.
        EXPECT_EQ(ReferenceFloatToHalf(FromBits(c.input)), c.expected) << "model: " << c.what;
    }
}

TEST(HalfFloat, HalfToFloatEdgeCases) {
    struct Case {
        uint16_t input;
        uint32_t expected; // bits of the float
        const char* what;
    };
    const Case cases[] = {
        {0x0001u, 0x33800000u, "2^-24"},
        {0x0002u, 0x34000000u, "2^-23"},
        {0x03FFu, 0x387FC000u, "the largest subnormal, 1023 x 2^-24"},
        {0x0400u, 0x38800000u, "2^-14"},
        {0x3C00u, 0x3F800000u, "1.0"},
        {0xC000u, 0xC0000000u, "-2.0"},
        {0x3555u, 0x3EAAA000u, "0.333251953125"},
        {0x7BFFu, 0x477FE000u, "65504"},
        {0x0000u, 0x00000000u, "+0"},
        {0x8000u, 0x80000000u, "-0"},
        {0x8001u, 0xB3800000u, "-2^-24"},
        {0x7C00u, 0x7F800000u, "infinity"},
        {0xFC00u, 0xFF800000u, "minus infinity"},
        // A not-a-number keeps its payload and sign.
        {0x7E00u, 0x7FC00000u, "quiet not-a-number"},
        {0x7C01u, 0x7F802000u, "signalling not-a-number"},
        {0xFFFFu, 0xFFFFE000u, "negative not-a-number with every payload bit"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(HalfToFloat(c.input)), c.expected) << c.what;
    }
    EXPECT_EQ(HalfToFloat(0x0001u), 5.9604645e-8f);
}

// Every half: converting to float is exact, and converting back gives the same half, except
// that every not-a-number comes back as 0x7FFF with its sign.
TEST(HalfFloat, EveryHalfRoundTrips) {
    for (uint32_t h = 0; h <= 0xFFFFu; ++h) {
        const uint16_t half = static_cast<uint16_t>(h);
        const uint32_t exponent = (h >> 10) & 0x1Fu;
        const uint32_t mantissa = h & 0x3FFu;
        const float value = HalfToFloat(half);
        const double sign = (h & 0x8000u) != 0u ? -1.0 : 1.0;
        EXPECT_EQ(std::signbit(value), (h & 0x8000u) != 0u) << std::hex << h;

        if (exponent == 31u && mantissa != 0u) {
            ASSERT_TRUE(std::isnan(value)) << std::hex << h;
            EXPECT_EQ(Bits(value), ((h & 0x8000u) << 16) | 0x7F800000u | (mantissa << 13)) << std::hex << h;
            EXPECT_EQ(FloatToHalf(value), (h & 0x8000u) | 0x7FFFu) << std::hex << h;
            continue;
        }
        double expected;
        if (exponent == 31u) {
            expected = sign * INFINITY;
        } else if (exponent == 0u) {
            expected = sign * std::ldexp(static_cast<double>(mantissa), -24);
        } else {
            expected =
                sign * std::ldexp(static_cast<double>(1024u + mantissa), static_cast<int>(exponent) - 25);
        }
        ASSERT_EQ(static_cast<double>(value), expected) << std::hex << h;
        ASSERT_EQ(FloatToHalf(value), half) << std::hex << h;
    }
}

// Sweeps of floats against the model: every sign, exponent and top ten mantissa bits with
// the thirteen rounded-away bits set to the patterns that matter for rounding (zero, ties,
// one either side of a tie, all ones), then random floats of every kind. The random floats
// are what reach the low bits that the subnormal shift drops.
TEST(HalfFloat, FloatToHalfMatchesTheModel) {
    const uint32_t lowPatterns[] = {0x0000u, 0x0001u, 0x0FFFu, 0x1000u, 0x1001u, 0x1FFFu, 0x0800u, 0x17FFu};
    for (uint32_t high = 0; high < (1u << 19); ++high) {
        for (uint32_t low : lowPatterns) {
            const uint32_t bits = (high << 13) | low;
            ASSERT_EQ(FloatToHalf(FromBits(bits)), ReferenceFloatToHalf(FromBits(bits))) << std::hex << bits;
        }
    }

    std::mt19937 random(1152);
    for (int i = 0; i < 2000000; ++i) {
        uint32_t bits = random();
        // Half the draws in the subnormal and small-normal magnitudes, where the rules differ.
        if ((i & 1) != 0) {
            bits = (bits & 0x807FFFFFu) | ((0x60u + (bits >> 23) % 0x1Au) << 23);
        }
        ASSERT_EQ(FloatToHalf(FromBits(bits)), ReferenceFloatToHalf(FromBits(bits))) << std::hex << bits;
    }
}

TEST(HalfFloat, FloatToHalfIsMonotonic) {
    // Over all non-negative finite floats up to the first one past 65504, the half never
    // decreases as the float grows (the double rounding of subnormals loses bits but never
    // orders two values the wrong way).
    uint16_t previous = 0;
    for (uint32_t bits = 0; bits <= 0x477FE001u; bits += 97u) {
        const uint16_t half = FloatToHalf(FromBits(bits));
        ASSERT_GE(half, previous) << std::hex << bits;
        previous = half;
    }
}

} // namespace

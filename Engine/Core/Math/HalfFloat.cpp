#include "Core/Math/HalfFloat.h"

#include <bit>

uint16_t FloatToHalf(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7FFFFFFFu;

    // Above 0x477FE000 (65504): infinity, or the one not-a-number pattern.
    if (magnitude > 0x477FE000u) {
        return static_cast<uint16_t>(sign | (magnitude > 0x7F800000u ? 0x7FFFu : 0x7C00u));
    }

    // m holds the half's exponent and mantissa above 13 extra low bits to round away.
    uint32_t m;
    if (magnitude < 0x38800000u) {
        // Below 2^-14: a half subnormal. The shift puts the mantissa (with its implicit bit)
        // where a subnormal's belongs; the bits it drops are lost before rounding. Exponent 112
        // gives a shift of 1, float zeros and subnormals a shift of 113.
        const uint32_t shift = 113u - (magnitude >> 23);
        m = shift < 32u ? ((magnitude & 0x7FFFFFu) | 0x800000u) >> shift : 0u;
    } else {
        m = magnitude - 0x38000000u; // exponent rebiased from 127 to 15
    }

    // Round to nearest, ties to even, on the 13 dropped bits; a carry out of the mantissa
    // raises the exponent (up to 0x7C00 is impossible here: m is at most that of 65504).
    return static_cast<uint16_t>(sign | (((m + ((m >> 13) & 1u) + 0xFFFu) >> 13) & 0x7FFFu));
}

float HalfToFloat(uint16_t half) {
    const uint32_t sign = (static_cast<uint32_t>(half) & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;

    if (exponent == 31u) {
        exponent = 255u; // infinity, or a not-a-number that keeps its payload
    } else if (exponent != 0u) {
        exponent += 112u; // bias 15 to bias 127
    } else if (mantissa != 0u) {
        // Subnormal: normalise until the implicit bit (bit 10) is set; each shift lowers the
        // exponent by one from that of 2^-14.
        uint32_t shifts = 0;
        do {
            mantissa <<= 1;
            ++shifts;
        } while ((mantissa & 0x400u) == 0u);
        exponent = 113u - shifts;
        mantissa &= 0x3FFu;
    }
    // exponent 0 with mantissa 0 is the signed zero.
    return std::bit_cast<float>(sign | (exponent << 23) | (mantissa << 13));
}

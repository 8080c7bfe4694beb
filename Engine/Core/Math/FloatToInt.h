// Float-to-integer conversions with a defined result for every input. A plain cast of a float
// that lies outside the target's range (or is not a number) is undefined behaviour in C++;
// values computed from file data and from blends of them must never reach one. These truncate
// toward zero like a cast, saturate at the target's limits, and give 0 for not-a-number.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <limits>

// Truncation toward zero into int32, saturating; NaN gives 0.
constexpr int32_t TruncateToInt32(float value) noexcept {
    if (!(value == value)) {
        return 0;
    }
    // 2^31 is exact in float; every float below it and at or above -2^31 fits.
    if (value >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// Truncation toward zero into int64, saturating; NaN gives 0.
constexpr int64_t TruncateToInt64(float value) noexcept {
    if (!(value == value)) {
        return 0;
    }
    if (value >= 9223372036854775808.0f) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value < -9223372036854775808.0f) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

// Two's-complement arithmetic on int32 without overflow: the sum and difference wrap modulo
// 2^32 as the hardware does.
constexpr int32_t WrappingAdd(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrappingSubtract(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

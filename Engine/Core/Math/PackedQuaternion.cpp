#include "Core/Math/PackedQuaternion.h"

#include "Core/Math/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kSignXBit = 1u;
constexpr uint32_t kSignYBit = 2u;
constexpr uint32_t kSignZBit = 4u;
constexpr int kWCodeShift = 3;
constexpr uint32_t kWCodeMask = 0x7FFu;
constexpr int kIndexShift = 14;

// The last row: the azimuth runs over rows 0..510.
constexpr uint32_t kLastRow = 510;
// 510 / (pi/2): azimuth to rows.
constexpr float kRowsPerRadian = 324.67606f;
// (pi/2) / 510: rows to azimuth, and its square.
constexpr float kRadiansPerRow = 0.003079993f;
constexpr float kRadiansPerRowSquared = 9.486356e-6f;
// 2 / pi: elevation to a fraction of a quarter turn.
constexpr float kTwoOverPi = 0.63661975f;
// 1 / 2047^2: the w code squared to 1 - w.
constexpr float kWCodeSquaredScale = 2.3865158e-7f;

// truncate(value), limited to [0, limit]; a value that is not a number gives 0. Keeps the
// conversion defined for input that rounding or bad data put out of range.
uint32_t TruncateWithin(float value, uint32_t limit) {
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= static_cast<float>(limit)) {
        return limit;
    }
    return static_cast<uint32_t>(value);
}

// The sine of u in [-pi/2, pi/2] by a fixed odd polynomial (u2 = u^2), at most 1.
float PolynomialSine(float u, float u2) {
    const float u3 = u * u2;
    const float u5 = u3 * u2;
    const float u7 = u5 * u2;
    return std::min(u - u3 * 0.16666657f + u5 * 0.008332208f - u7 * 0.00019516895f, 1.0f);
}

} // namespace

uint32_t Quaternion::Pack32() noexcept {
    Normalize();
    // A quaternion and its negation are the same rotation: pack the one with w >= 0.
    const Quaternion c = w < 0.0f ? -*this : *this;

    uint32_t word = 0;
    if (c.x < 0.0f) {
        word |= kSignXBit;
    }
    if (c.y < 0.0f) {
        word |= kSignYBit;
    }
    if (c.z < 0.0f) {
        word |= kSignZBit;
    }
    // 1 - w may come out a rounding step below 0 for w = 1.
    const uint32_t wCode = TruncateWithin(std::sqrt(std::max(1.0f - c.w, 0.0f)) * 2047.0f, kWCodeMask);

    // The direction of (|x|, |y|, |z|) as a cell: row from the azimuth, column from the
    // elevation within the row's 2d + 1 columns.
    const float absX = std::fabs(c.x);
    const float absY = std::fabs(c.y);
    const float absZ = std::fabs(c.z);
    const float lengthSquared = absX * absX + absY * absY + absZ * absZ;
    const float k = lengthSquared < kZeroLengthSquared ? 1.0f : 1.0f / std::sqrt(lengthSquared);
    const uint32_t row =
        kLastRow - TruncateWithin(std::fabs(std::atan2(k * absY, k * absX)) * kRowsPerRadian, kLastRow);
    const uint32_t columns = (row + 1) * (row + 1) - row * row - 1;
    const float elevation = std::fabs(std::asin(std::min(k * absZ, 1.0f)));
    const uint32_t column = TruncateWithin(elevation * kTwoOverPi * static_cast<float>(columns), columns);
    const uint32_t index = row * row + column;

    return word | (wCode << kWCodeShift) | (index << kIndexShift);
}

Quaternion Quaternion::Unpack32(uint32_t word) noexcept {
    const uint32_t wCode = (word >> kWCodeShift) & kWCodeMask;
    if (wCode == 0) {
        return Quaternion::Identity;
    }
    const float scalar = 1.0f - static_cast<float>(wCode * wCode) * kWCodeSquaredScale;

    // Indexes 261,121 and above (not produced by Pack32) fall in a row 511 whose azimuth lies a
    // step below 0; they still decode to finite values.
    const uint32_t index = word >> kIndexShift;
    const uint32_t row = static_cast<uint32_t>(std::floor(std::sqrt(static_cast<float>(index))));
    const uint32_t column = index - row * row;
    const float columns = static_cast<float>((row + 1) * (row + 1) - row * row - 1);
    const float elevation = columns >= 1e-6f ? (static_cast<float>(column) / columns) * kHalfPi : 0.0f;
    const float rowsFromY = static_cast<float>(static_cast<int32_t>(kLastRow) - static_cast<int32_t>(row));
    const float azimuth = rowsFromY * kRadiansPerRow;

    const float sinElevation = PolynomialSine(elevation, elevation * elevation);
    const float sinAzimuth = PolynomialSine(azimuth, rowsFromY * rowsFromY * kRadiansPerRowSquared);
    const float cosElevation = std::sqrt(1.0f - sinElevation * sinElevation);
    const float cosAzimuth = std::sqrt(1.0f - sinAzimuth * sinAzimuth);
    const float vectorLength = std::sqrt(1.0f - scalar * scalar);

    Quaternion out(cosAzimuth * cosElevation * vectorLength, sinAzimuth * cosElevation * vectorLength,
                   sinElevation * vectorLength, scalar);
    if ((word & kSignXBit) != 0) {
        out.x = -out.x;
    }
    if ((word & kSignYBit) != 0) {
        out.y = -out.y;
    }
    if ((word & kSignZBit) != 0) {
        out.z = -out.z;
    }
    return out;
}

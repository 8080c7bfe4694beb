/*
 * Measures and rescales vectors, builds directions from angles, and squeezes points into 32, 24 or
 * 16 bits. The pack functions send each axis through PackAxis and join the fields by shift and OR;
 * the unpack functions mask the fields out for UnpackAxis. The box itself is not stored in the
 * packed value, so unpacking needs the same min and max as packing.
 */
#include "Core/Math/Vector3.h"

#include "Core/Math/MathConstants.h"

#include <cmath>

float Vector3::Length() const noexcept {
    return std::sqrt(LengthSquared());
}

Vector3 Vector3::FromSphericalAngles(float azimuth, float polar) noexcept {
    const float sinPolar = std::sin(polar);
    return {std::cos(azimuth) * sinPolar, std::sin(azimuth) * sinPolar, std::cos(polar)};
}

float Vector3::SetLength(float newLength) noexcept {
    const float lengthSquared = LengthSquared();
    // The old length is taken before the scaling overwrites it: (3, 4, 0) with newLength 10 is
    // multiplied by 2 and returns 5.
    const float length = lengthSquared < kZeroLengthSquared ? 1.0f : std::sqrt(lengthSquared);
    *this *= newLength / length;
    return length;
}

namespace {

// One axis: t times largest, truncated toward zero, with t clamped to [0, 1].
uint32_t PackAxis(float value, float min, float max, uint32_t largest) noexcept {
    const float extent = max - min;
    float t = extent > 0.0f ? (value - min) / extent : 0.0f;
    // Written as a negated test so that a NaN enters this branch; converting a NaN or a negative
    // value to unsigned below would be undefined.
    if (!(t > 0.0f)) {
        t = 0.0f; // also a NaN
    } else if (t > 1.0f) {
        t = 1.0f;
    }
    const uint32_t field = static_cast<uint32_t>(t * static_cast<float>(largest));
    return field < largest ? field : largest;
}

float UnpackAxis(uint32_t field, float min, float max, uint32_t largest) noexcept {
    // Truncation biases results towards min: 5 in the range 0 to 10 packs with largest 1023 to 511
    // and returns as about 4.995.
    return min + static_cast<float>(field) * (max - min) / static_cast<float>(largest);
}

} // namespace

// The fields need no masks here because PackAxis never exceeds largest, which exactly fills each
// field's width.
uint32_t Vector3::Pack32(const Vector3& v, const Vector3& min, const Vector3& max) noexcept {
    return PackAxis(v.x, min.x, max.x, 1023) | (PackAxis(v.y, min.y, max.y, 2047) << 10) |
           (PackAxis(v.z, min.z, max.z, 2047) << 21);
}

Vector3 Vector3::Unpack32(uint32_t packed, const Vector3& min, const Vector3& max) noexcept {
    return {UnpackAxis(packed & 1023u, min.x, max.x, 1023),
            UnpackAxis((packed >> 10) & 2047u, min.y, max.y, 2047),
            UnpackAxis((packed >> 21) & 2047u, min.z, max.z, 2047)};
}

uint32_t Vector3::Pack24(const Vector3& v, const Vector3& min, const Vector3& max) noexcept {
    return PackAxis(v.x, min.x, max.x, 255) | (PackAxis(v.y, min.y, max.y, 255) << 8) |
           (PackAxis(v.z, min.z, max.z, 255) << 16);
}

Vector3 Vector3::Unpack24(uint32_t packed, const Vector3& min, const Vector3& max) noexcept {
    return {UnpackAxis(packed & 255u, min.x, max.x, 255), UnpackAxis((packed >> 8) & 255u, min.y, max.y, 255),
            UnpackAxis((packed >> 16) & 255u, min.z, max.z, 255)};
}

uint16_t Vector3::Pack16(const Vector3& v, const Vector3& min, const Vector3& max) noexcept {
    // The largest fields combine to 65535, so the narrowing cast loses no bits.
    return static_cast<uint16_t>(PackAxis(v.x, min.x, max.x, 31) | (PackAxis(v.y, min.y, max.y, 63) << 5) |
                                 (PackAxis(v.z, min.z, max.z, 31) << 11));
}

Vector3 Vector3::Unpack16(uint16_t packed, const Vector3& min, const Vector3& max) noexcept {
    return {UnpackAxis(packed & 31u, min.x, max.x, 31), UnpackAxis((packed >> 5) & 63u, min.y, max.y, 63),
            UnpackAxis((packed >> 11) & 31u, min.z, max.z, 31)};
}

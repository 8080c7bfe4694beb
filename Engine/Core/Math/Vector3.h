// Vector3: three floats x, y, z; the points, directions and extents of the whole engine.
//
// Axes: +X is right, +Y is up and +Z is forward. A vector whose squared length is below
// kZeroLengthSquared has no direction: operations that would divide by its length use 1 instead.
//
// Invariant: plain data, 12 bytes in the order x, y, z, trivially copyable; the default value is
// (0, 0, 0). All arithmetic is in 32-bit floats.
// Threads: a value type; every operation is a pure function and may run on any thread.
#pragma once

#include <cstdint>
#include <type_traits>

struct Quaternion;

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() noexcept = default;
    constexpr Vector3(float x_, float y_, float z_) noexcept : x(x_), y(y_), z(z_) {}

    // The axis vectors: Up (0, 1, 0), Forward (0, 0, 1), Right (1, 0, 0) and Left (-1, 0, 0).
    static const Vector3 Up;
    static const Vector3 Forward;
    static const Vector3 Right;
    static const Vector3 Left;

    constexpr Vector3 operator-() const noexcept { return {-x, -y, -z}; }
    constexpr Vector3 operator+(const Vector3& v) const noexcept { return {x + v.x, y + v.y, z + v.z}; }
    constexpr Vector3 operator-(const Vector3& v) const noexcept { return {x - v.x, y - v.y, z - v.z}; }
    constexpr Vector3 operator*(float s) const noexcept { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const noexcept { return {x / s, y / s, z / s}; }
    friend constexpr Vector3 operator*(float s, const Vector3& v) noexcept { return v * s; }
    constexpr Vector3& operator+=(const Vector3& v) noexcept { return *this = *this + v; }
    constexpr Vector3& operator-=(const Vector3& v) noexcept { return *this = *this - v; }
    constexpr Vector3& operator*=(float s) noexcept { return *this = *this * s; }
    constexpr Vector3& operator/=(float s) noexcept { return *this = *this / s; }
    friend constexpr bool operator==(const Vector3& a, const Vector3& b) noexcept = default;

    static constexpr float Dot(const Vector3& a, const Vector3& b) noexcept {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
    static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) noexcept {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    constexpr float LengthSquared() const noexcept { return Dot(*this, *this); }
    float Length() const noexcept;

    // Scales the vector to newLength and returns its previous length. A squared length below
    // kZeroLengthSquared counts as length 1, so a near-zero vector is multiplied by newLength
    // (and stays near zero) instead of being given a direction; 1 is returned then.
    float SetLength(float newLength) noexcept;

    // v with every component nearer zero than 0.000001 pushed out to +-0.000001 (keeping its
    // sign; +0 goes up), so it can divide; a vector whose components all equal 0 stays as it is.
    static constexpr Vector3 ClampAwayFromZero(const Vector3& v) noexcept {
        if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) {
            return v;
        }
        constexpr float kMin = 0.000001f;
        auto clamp = [](float c) { return (c < 0.0f ? -c : c) < kMin ? (c >= 0.0f ? kMin : -kMin) : c; };
        return {clamp(v.x), clamp(v.y), clamp(v.z)};
    }
    // The vector v rotated by the unit quaternion q (q v q*), as
    // t = 2 (q.xyz x v); v + q.w t + q.xyz x t. q is not normalised: for a non-unit q the result
    // is whatever that formula gives. Inline (in Quaternion.h): it sits in the innermost loops.
    static Vector3 RotateByQuaternion(const Vector3& v, const Quaternion& q) noexcept;
    // The unit vector of an azimuth (radians, in the x-y plane from +x towards +y) and a polar
    // angle (radians, from +z): (sin polar cos azimuth, sin polar sin azimuth, cos polar). The
    // compressed normal keys store their normals as such angle pairs.
    static Vector3 FromSphericalAngles(float azimuth, float polar) noexcept;

    // --- Points, lines and segments (defined in Geometry.cpp). ---

    // The point of segment a-b closest to p. a must differ from b.
    static Vector3 ClosestPointOnSegment(const Vector3& a, const Vector3& b, const Vector3& p) noexcept;

    // The point of the ray from origin along direction closest to p (origin when p lies behind
    // it; the ray has no far end). direction must not be zero.
    static Vector3 ClosestPointOnRay(const Vector3& origin, const Vector3& direction,
                                     const Vector3& p) noexcept;

    // The closest points a on segment p1-p2 and b on segment q1-q2. b may be null when only a is
    // wanted. For parallel segments a is the point of segment 1 closest to q1 and b the point of
    // segment 2 closest to that a.
    static void ClosestPointsOfSegments(const Vector3& p1, const Vector3& p2, const Vector3& q1,
                                        const Vector3& q2, Vector3& a, Vector3* b) noexcept;

    // The distance from p to the infinite line through a and b (a must differ from b).
    static float DistanceToLine(const Vector3& a, const Vector3& b, const Vector3& p) noexcept;

    // Whether p lies within the infinite prism over triangle a, b, c: p need not be in the
    // triangle's plane; edges count as inside; either winding works. A triangle of zero area has
    // no normal, and every point then counts as inside.
    static bool IsInsideTriangle(const Vector3& p, const Vector3& a, const Vector3& b,
                                 const Vector3& c) noexcept;

    // --- Packing relative to a box (min, max). Each axis is normalised to
    // t = (v - min) / (max - min), 0 when max - min is not positive; t is clamped to [0, 1] (a
    // NaN gives 0) so that a point outside the box lands on its face instead of spilling into the
    // neighbouring field. A field holds t times its largest value, truncated; unpacking gives
    // min + field * (max - min) / largest. ---

    // bit 31       21 20       10 9        0
    //     [ z: 11  ] [ y: 11    ] [ x: 10  ]
    static uint32_t Pack32(const Vector3& v, const Vector3& min, const Vector3& max) noexcept;
    static Vector3 Unpack32(uint32_t packed, const Vector3& min, const Vector3& max) noexcept;
    // bit 23    16 15     8 7      0
    //     [ z: 8 ] [ y: 8 ] [ x: 8 ]   (bits 24-31 are zero)
    static uint32_t Pack24(const Vector3& v, const Vector3& min, const Vector3& max) noexcept;
    static Vector3 Unpack24(uint32_t packed, const Vector3& min, const Vector3& max) noexcept;
    // bit 15    11 10      5 4      0
    //     [ z: 5 ] [ y: 6  ] [ x: 5 ]
    static uint16_t Pack16(const Vector3& v, const Vector3& min, const Vector3& max) noexcept;
    static Vector3 Unpack16(uint16_t packed, const Vector3& min, const Vector3& max) noexcept;
};

inline constexpr Vector3 Vector3::Up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::Forward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::Right{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::Left{-1.0f, 0.0f, 0.0f};

static_assert(sizeof(Vector3) == 12);
static_assert(std::is_trivially_copyable_v<Vector3>);

// Quaternion.h defines RotateByQuaternion; including it here lets every user of Vector3 call it.
#include "Core/Math/Quaternion.h"

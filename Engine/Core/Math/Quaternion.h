// Quaternion: a rotation as four floats x, y, z, w (w the scalar part).
//
// Conventions every caller relies on: a unit quaternion q rotates a vector v as q v q* (q* the
// conjugate); products are Hamilton products, so p * q rotates by q first and then by p; angles
// are in radians; +Z is forward and +Y is up. Whenever a squared length below
// kZeroLengthSquared would be divided by, the result is the identity (0, 0, 0, 1) instead.
// Nothing normalises implicitly except where an operation says so: the rotation helpers assume
// unit input and give whatever their formulas give otherwise.
//
// Invariant: plain data, 16 bytes in the order x, y, z, w, trivially copyable; the default value
// is the identity (0, 0, 0, 1).
// Threads: a value type; every operation is a pure function and may run on any thread.
#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>
#include <type_traits>

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() noexcept = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) noexcept : x(x_), y(y_), z(z_), w(w_) {}

    // (0, 0, 0, 1).
    static const Quaternion Identity;
    // The half turn about +Y, exactly as SetAxisAngle(Vector3::Up, kPi) computes it (w is the
    // float cosine of pi/2, not 0). Skeleton code and the camera-facing matrices use it.
    static const Quaternion HalfTurnY;

    friend constexpr bool operator==(const Quaternion& a, const Quaternion& b) noexcept = default;

    // --- Construction. Each Set* writes the whole quaternion unless it says otherwise. ---

    // (axis sin(angle/2), cos(angle/2)), then Normalize. The axis is not normalised first, so a
    // non-unit axis changes the angle of the result. A zero axis leaves (0, 0, 0, cos(angle/2)),
    // which normalises to (0, 0, 0, +-1), or to the identity when that is below the zero test.
    void SetAxisAngle(const Vector3& axis, float angle) noexcept;

    // Rotation by a about X, b about Y and c about Z, applied X first, then Z, then Y
    // (qY(b) * qZ(c) * qX(a)). Half-angle sines and cosines in float, products in double, each
    // component rounded to float once, then Normalize. GetEuler is its inverse.
    void SetEuler(float a, float b, float c) noexcept;

    // Rotation applied X first, then Y, then Z (qZ(c) * qY(b) * qX(a)); products in double,
    // rounded once, then Normalize.
    void SetEulerXYZ(float a, float b, float c) noexcept;

    // The rotation without roll that turns +Z onto the unit vector direction:
    // SetEuler(-asin(y), atan2(x, z), 0). A direction whose length lies outside
    // [0.99999899, 1.0000010] makes this the identity.
    void SetDirection(const Vector3& direction) noexcept;

    // As SetDirection, but a non-unit direction leaves the quaternion unchanged.
    void SetDirectionCopy(const Vector3& direction) noexcept;

    // The same rotation as SetDirection, computed straight from the half pitch and half yaw
    // and then normalised; a non-unit direction leaves the quaternion unchanged. Path movers
    // use this form.
    void SetDirectionHalfAngles(const Vector3& direction) noexcept;

    // The rotation by |v| radians about v. Below |v| = 0.06499675 the factor sin(|v|/2)/|v| is
    // taken from its series 0.5 - |v|^2/48 so that tiny vectors need no division. Not
    // normalised.
    static Quaternion FromRotationVector(const Vector3& v) noexcept;

    // --- Arithmetic and queries. ---

    // The Hamilton product p * q: the rotation by q followed by the rotation by p.
    static constexpr Quaternion Multiply(const Quaternion& p, const Quaternion& q) noexcept {
        return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
    }
    constexpr Quaternion operator*(const Quaternion& q) const noexcept { return Multiply(*this, q); }

    // (-x, -y, -z, w): the inverse of a unit quaternion.
    constexpr Quaternion Conjugate() const noexcept { return {-x, -y, -z, w}; }
    constexpr Quaternion operator-() const noexcept { return {-x, -y, -z, -w}; }

    static constexpr float Dot(const Quaternion& a, const Quaternion& b) noexcept {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    constexpr float LengthSquared() const noexcept { return Dot(*this, *this); }

    // Divides by the length in place; a squared length below kZeroLengthSquared gives the
    // identity.
    void Normalize() noexcept;

    // Whether the length lies in [0.95, 1.05], ends included.
    bool IsNearUnit() const noexcept;

    // angle = 2 acos(w), always written. The axis is (x, y, z) brought to length 1 by
    // Vector3::SetLength, or (1, 0, 0) when the angle is within 1e-6 of 0 or of a full turn
    // (strictly between 6.2831845 and 6.2831864).
    void GetAxisAngle(Vector3& axis, float& angle) const noexcept;

    // The angles (about X, Y, Z) that SetEuler takes back to this rotation. Near the poles
    // (x y + z w above 0.499 or below -0.499 of the squared length) the Z angle is +-pi/2,
    // the X angle 0 and the Y angle +-2 atan2(x, w).
    void GetEuler(float& xAngle, float& yAngle, float& zAngle) const noexcept;

    // The rotation vector (axis times angle, the angle 2 atan2(|xyz|, w)); (0, 0, 0) when
    // |xyz| is below 1e-6.
    Vector3 ToRotationVector() const noexcept;
    // ToRotationVector() * factor.
    Vector3 ToScaledRotationVector(float factor) const noexcept;

    // --- Interpolation. t is never clamped. ---

    // Normalised linear blend along the shorter arc: s = sign of dot(a, b) (+1 at 0);
    // normalise(s a + t (b - s a)), the identity when that has squared length below
    // kZeroLengthSquared. Note Nlerp(q, -q, t) is -q: the sign applies to a.
    static Quaternion Nlerp(const Quaternion& a, const Quaternion& b, float t) noexcept;
    // As Nlerp with the sign s (+1 or -1) chosen by the caller.
    static Quaternion NlerpWithSign(const Quaternion& a, const Quaternion& b, float t, float s) noexcept;

    // Spherical blend along the shorter arc (b is negated when dot(a, b) < 0); linear weights
    // 1 - t, t once the dot product reaches 0.999999 to avoid a vanishing sine. Not
    // normalised.
    static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) noexcept;
    // Slerp with the result written to out.
    static void SlerpInto(const Quaternion& a, const Quaternion& b, float t, Quaternion& out) noexcept {
        out = Slerp(a, b, t);
    }

    // --- The 32-bit packed form (layout in PackedQuaternion.h; defined in PackedQuaternion.cpp). ---

    // Packs this quaternion, which is normalised in place (Normalize) and otherwise left
    // unchanged; a caller that must keep its value packs a copy. Components that are not finite
    // give some valid word (the conversions to integers are range-checked).
    uint32_t Pack32() noexcept;

    // Decodes a packed word. The result is close to unit length but not normalised.
    static Quaternion Unpack32(uint32_t word) noexcept;
};

inline constexpr Quaternion Quaternion::Identity{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Quaternion Quaternion::HalfTurnY{0.0f, 1.0f, 0.0f, -4.37113883e-8f};

inline Vector3 Vector3::RotateByQuaternion(const Vector3& v, const Quaternion& q) noexcept {
    // q v q* expanded for a unit q: two cross products instead of two quaternion products.
    const Vector3 axis(q.x, q.y, q.z);
    const Vector3 t = Cross(axis, v) * 2.0f;
    return v + t * q.w + Cross(axis, t);
}

static_assert(sizeof(Quaternion) == 16);
static_assert(std::is_trivially_copyable_v<Quaternion>);

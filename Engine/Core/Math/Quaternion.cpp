#include "Core/Math/Quaternion.h"

#include "Core/Math/MathConstants.h"

#include <cmath>

namespace {

// The length bounds of a "unit" direction for SetDirection and its variants: the floats
// nearest 0.999999 and 1.000001.
constexpr float kMinUnitLength = 0.999999f;
constexpr float kMaxUnitLength = 1.000001f;

bool IsUnitDirection(const Vector3& direction) {
    const float length = direction.Length();
    return !(length < kMinUnitLength || length > kMaxUnitLength);
}

} // namespace

void Quaternion::SetAxisAngle(const Vector3& axis, float angle) noexcept {
    const float s = std::sin(angle * 0.5f);
    const float c = std::cos(angle * 0.5f);
    *this = Quaternion(axis.x * s, axis.y * s, axis.z * s, c);
    Normalize();
}

void Quaternion::SetEuler(float a, float b, float c) noexcept {
    // Sines and cosines in float, products in double, one rounding per component.
    const double sa = std::sin(a * 0.5f), ca = std::cos(a * 0.5f);
    const double sb = std::sin(b * 0.5f), cb = std::cos(b * 0.5f);
    const double sc = std::sin(c * 0.5f), cc = std::cos(c * 0.5f);
    x = static_cast<float>(cc * cb * sa + sc * sb * ca);
    y = static_cast<float>(sc * cb * sa + cc * sb * ca);
    z = static_cast<float>(sc * cb * ca - cc * sb * sa);
    w = static_cast<float>(cc * cb * ca - sc * sb * sa);
    Normalize();
}

void Quaternion::SetEulerXYZ(float a, float b, float c) noexcept {
    // Sines, cosines and products all in double.
    const double sa = std::sin(0.5 * a), ca = std::cos(0.5 * a);
    const double sb = std::sin(0.5 * b), cb = std::cos(0.5 * b);
    const double sc = std::sin(0.5 * c), cc = std::cos(0.5 * c);
    x = static_cast<float>(cc * cb * sa - sc * sb * ca);
    y = static_cast<float>(cc * sb * ca + sc * cb * sa);
    z = static_cast<float>(sc * cb * ca - cc * sb * sa);
    w = static_cast<float>(cc * cb * ca + sc * sb * sa);
    Normalize();
}

void Quaternion::SetDirection(const Vector3& direction) noexcept {
    if (!IsUnitDirection(direction)) {
        *this = Identity;
        return;
    }
    // Pitch about X lifts +Z to the direction's height, then yaw about Y turns it around.
    SetEuler(-std::asin(direction.y), std::atan2(direction.x, direction.z), 0.0f);
}

void Quaternion::SetDirectionCopy(const Vector3& direction) noexcept {
    if (IsUnitDirection(direction)) {
        SetEuler(-std::asin(direction.y), std::atan2(direction.x, direction.z), 0.0f);
    }
}

void Quaternion::SetDirectionHalfAngles(const Vector3& direction) noexcept {
    if (!IsUnitDirection(direction)) {
        return;
    }
    // qY(h) * qX(p) written out with the half angles.
    const float halfPitch = -std::asin(direction.y) * 0.5f;
    const float halfYaw = std::atan2(direction.x, direction.z) * 0.5f;
    const float sp = std::sin(halfPitch), cp = std::cos(halfPitch);
    const float sh = std::sin(halfYaw), ch = std::cos(halfYaw);
    *this = Quaternion(ch * sp, sh * cp, -sh * sp, ch * cp);
    Normalize();
}

Quaternion Quaternion::FromRotationVector(const Vector3& v) noexcept {
    const float theta = v.Length();
    // sin(theta/2)/theta, by its series near 0 where the quotient would lose precision.
    const float s =
        theta >= 0.06499675f ? std::sin(theta * 0.5f) / theta : 0.5f - theta * theta * 0.020833334f;
    return {v.x * s, v.y * s, v.z * s, std::cos(theta * 0.5f)};
}

void Quaternion::Normalize() noexcept {
    const float lengthSquared = LengthSquared();
    if (lengthSquared < kZeroLengthSquared) {
        *this = Identity;
        return;
    }
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    x *= inverse;
    y *= inverse;
    z *= inverse;
    w *= inverse;
}

bool Quaternion::IsNearUnit() const noexcept {
    const float length = std::sqrt(LengthSquared());
    return length >= 0.95f && length <= 1.05f;
}

void Quaternion::GetAxisAngle(Vector3& axis, float& angle) const noexcept {
    angle = 2.0f * std::acos(w);
    // No rotation (or a full turn) has no axis of its own: report +X.
    if ((angle > -1e-6f && angle < 1e-6f) || (angle > 6.2831845f && angle < 6.2831864f)) {
        axis = Vector3::Right;
        return;
    }
    axis = Vector3(x, y, z);
    axis.SetLength(1.0f);
}

void Quaternion::GetEuler(float& xAngle, float& yAngle, float& zAngle) const noexcept {
    const float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    const double unit = static_cast<double>(xx) + yy + zz + ww;
    const float test = x * y + z * w;
    if (test > 0.499 * unit) {
        // Z at +90 degrees: X and Y turn about the same axis, so all of it goes to Y.
        xAngle = 0.0f;
        yAngle = 2.0f * std::atan2(x, w);
        zAngle = kHalfPi;
        return;
    }
    if (test < -0.499 * unit) {
        xAngle = 0.0f;
        yAngle = -2.0f * std::atan2(x, w);
        zAngle = -kHalfPi;
        return;
    }
    yAngle = std::atan2(2.0f * y * w - 2.0f * x * z, xx - yy - zz + ww);
    zAngle = static_cast<float>(std::asin(2.0 * test / unit));
    xAngle = std::atan2(2.0f * x * w - 2.0f * y * z, -xx + yy - zz + ww);
}

Vector3 Quaternion::ToRotationVector() const noexcept {
    const Vector3 axis(x, y, z);
    const float length = axis.Length();
    if (length < 1e-6f) {
        return Vector3();
    }
    return axis * (2.0f * std::atan2(length, w) / length);
}

Vector3 Quaternion::ToScaledRotationVector(float factor) const noexcept {
    return ToRotationVector() * factor;
}

Quaternion Quaternion::Nlerp(const Quaternion& a, const Quaternion& b, float t) noexcept {
    return NlerpWithSign(a, b, t, Dot(a, b) >= 0.0f ? 1.0f : -1.0f);
}

Quaternion Quaternion::NlerpWithSign(const Quaternion& a, const Quaternion& b, float t, float s) noexcept {
    const Quaternion sa(a.x * s, a.y * s, a.z * s, a.w * s);
    Quaternion r(sa.x + t * (b.x - sa.x), sa.y + t * (b.y - sa.y), sa.z + t * (b.z - sa.z),
                 sa.w + t * (b.w - sa.w));
    r.Normalize();
    return r;
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) noexcept {
    float d = Dot(a, b);
    Quaternion end = b;
    if (d < 0.0f) {
        end = -b;
        d = -d;
    }
    float k0 = 1.0f - t;
    float k1 = t;
    // Close to parallel the sine below vanishes; the linear weights are then exact enough.
    if (static_cast<double>(d) < 0.999999) {
        const float theta = std::acos(d);
        const float sinTheta = std::sin(theta);
        k0 = std::sin((1.0f - t) * theta) / sinTheta;
        k1 = std::sin(t * theta) / sinTheta;
    }
    return {k0 * a.x + k1 * end.x, k0 * a.y + k1 * end.y, k0 * a.z + k1 * end.z, k0 * a.w + k1 * end.w};
}

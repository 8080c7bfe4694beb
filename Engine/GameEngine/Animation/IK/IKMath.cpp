/*
 * Builds rotations from directions and takes them apart again, using plain vector arithmetic
 * without stored state. RotationBetween handles ordinary angles by a half-angle formula and nearly
 * opposite directions by a separate half turn. NormalizeGuarded hands very short vectors back
 * unchanged, so code that needs a unit vector tests the length before calling it. Cosines are
 * clamped before acos, because rounding can push them just past 1 and acos would then give NaN.
 */
#include "GameEngine/Animation/IK/IKMath.h"
#include "Core/Math/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace IKMath {

Vector3 NormalizeGuarded(const Vector3& v) {
    const float squared = v.LengthSquared();
    if (squared < 1e-20f) {
        return v;
    }
    return v / std::sqrt(squared);
}

Quaternion Normalized(Quaternion q) {
    q.Normalize();
    return q;
}

Quaternion RotationBetween(const Vector3& from, const Vector3& to) {
    if (from.LengthSquared() < 1e-12f || to.LengthSquared() < 1e-12f) {
        return Quaternion::Identity;
    }
    const Vector3 a = NormalizeGuarded(from);
    const Vector3 b = NormalizeGuarded(to);
    const float d = Vector3::Dot(a, b);
    if (d > 0.00015228987f - 1.0f) {
        // With t the angle between a and b, s is 2 cos(t/2) and the cross product's length is
        // sin(t), so their quotient is sin(t/2) and s / 2 is cos(t/2). At a right angle d = 0 and
        // s = 1.414, which gives 0.707 for both parts.
        const float s = std::sqrt(2.0f + 2.0f * d);
        const Vector3 cross = Vector3::Cross(a, b);
        const float crossSquared = cross.LengthSquared();
        // Parallel directions have no cross product; dividing by 1 leaves a zero vector part, and
        // with s = 2 the result is the identity.
        const float crossLength = crossSquared < 1e-20f ? 1.0f : std::sqrt(crossSquared);
        const Vector3 v = (cross / crossLength) * (crossLength / s);
        return Normalized(Quaternion(v.x, v.y, v.z, s * 0.5f));
    }
    // Opposite directions: a half turn about an axis perpendicular to a.
    Vector3 axis;
    // Each candidate swaps two components of a and negates one, which makes its dot product with a
    // zero. For a = (1, 0, 0) the first one gives (0, -1, 0).
    if (a.x >= a.y) {
        axis = a.y >= a.z ? Vector3(a.y, -a.x, 0.0f) : Vector3(a.z, 0.0f, -a.x);
    } else {
        axis = a.x >= a.z ? Vector3(a.y, -a.x, 0.0f) : Vector3(0.0f, a.z, -a.y);
    }
    // The rule above gives the zero vector for (-1, 0, 0), (0, -1, 0) and (0, 0, -1); a zero
    // quaternion is no rotation (composed with a joint's rotation it would reset it to the
    // identity), so those directions take the first of the other perpendiculars that is not zero.
    if (axis.LengthSquared() < 1e-20f) {
        axis = Vector3(0.0f, a.z, -a.y);
        // For (-1, 0, 0) this second candidate is zero as well, and the last one gives (0, 0, 1).
        if (axis.LengthSquared() < 1e-20f) {
            axis = Vector3(a.z, 0.0f, -a.x);
        }
    }
    axis = NormalizeGuarded(axis);
    // A half turn has w = cos(90 degrees) = 0, and the unit axis already makes the quaternion unit
    // length.
    return Quaternion(axis.x, axis.y, axis.z, 0.0f);
}

Quaternion AxisAngleQuaternion(const Vector3& axis, float angle) {
    Quaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

void AxisAngle(const Quaternion& q, Vector3& axis, float& angle) {
    const float w = std::clamp(q.w, -1.0f, 1.0f);
    angle = 2.0f * std::acos(w);
    if (std::fabs(angle) < 1e-6f || std::fabs(angle - kTwoPi) < 1e-6f) {
        axis = Vector3::Right;
        return;
    }
    const Vector3 v(q.x, q.y, q.z);
    // Reached when q is not of unit length, such as the zero quaternion: its angle stays pi and
    // the axis falls back.
    if (v.LengthSquared() < 1e-20f) {
        axis = Vector3::Right;
        return;
    }
    axis = NormalizeGuarded(v);
}

void SwingTwist(const Quaternion& r, const Vector3& d, Quaternion& swing, Quaternion& twist) {
    // Projects r's vector part onto d, which must be of unit length or the twist comes out scaled
    // wrongly against w. For a turn wholly about d the twist is r itself and the swing is the
    // identity.
    const float t = r.x * d.x + r.y * d.y + r.z * d.z;
    twist = Quaternion(t * d.x, t * d.y, t * d.z, r.w);
    twist.Normalize();
    twist.w = std::clamp(twist.w, -1.0f, 1.0f);
    swing = twist.Conjugate() * r;
    swing.Normalize();
    swing.w = std::clamp(swing.w, -1.0f, 1.0f);
}

float Wrap(float x) {
    if (!std::isfinite(x)) {
        return 0.0f;
    }
    if (x > kPi) {
        // Adding pi before the truncation picks the nearest whole turn: for x = 4, 7.14 / 6.28
        // truncates to 1 and the result is -2.28. The negative branch mirrors this, as trunc
        // rounds towards zero.
        return x - std::trunc((x + kPi) / kTwoPi) * kTwoPi;
    }
    if (x < -kPi) {
        return x - std::trunc((x - kPi) / kTwoPi) * kTwoPi;
    }
    return x;
}

float AngleBetween(const Vector3& a, const Vector3& b) {
    // A zero vector passes through unchanged and gives a dot product of 0, so the answer is then
    // pi / 2.
    const float dot = Vector3::Dot(NormalizeGuarded(a), NormalizeGuarded(b));
    return std::acos(std::clamp(dot, -1.0f, 1.0f));
}

Vector3 Reject(const Vector3& v, const Vector3& axis) {
    const float squared = axis.LengthSquared();
    if (squared <= 1e-6f) {
        return Vector3();
    }
    // Dividing by the squared length spares the axis from being normalised: v = (3, 4, 0) and axis
    // (2, 0, 0) give 6 / 4 = 1.5 and leave (0, 4, 0).
    return v - axis * (Vector3::Dot(v, axis) / squared);
}

} // namespace IKMath

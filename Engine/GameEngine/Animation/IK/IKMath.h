// The rotation arithmetic the constraints share: the shortest-arc rotation between two
// directions, swing-twist splits, axis-angle forms with guarded divisions and angle wrapping.
//
// Invariant: nothing here divides by a length without a guard; degenerate inputs give the
// identity (or the stated fallback axis), never NaN from a division. Threads: pure functions.
#pragma once

#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

namespace IKMath {

// The shortest-arc rotation that turns direction a onto direction b: the identity when either
// is shorter than 1e-6 (squared 1e-12), a half turn about a perpendicular axis when they are
// (nearly) opposite.
Quaternion RotationBetween(const Vector3& a, const Vector3& b);
// v divided by its length, or by 1 when its squared length is below 1e-20.
Vector3 NormalizeGuarded(const Vector3& v);
// q normalised (the identity below a squared length of 1e-20).
Quaternion Normalized(Quaternion q);
// The rotation about axis by angle radians, normalised (identity when degenerate).
Quaternion AxisAngleQuaternion(const Vector3& axis, float angle);
// angle = 2 acos(w) with w clamped to [-1, 1]; the normalised axis, or (1, 0, 0) when the angle
// is within 1e-6 of 0 or of a full turn.
void AxisAngle(const Quaternion& q, Vector3& axis, float& angle);
// Splits r into twist (about the unit direction d) and swing so that r = twist * swing.
void SwingTwist(const Quaternion& r, const Vector3& d, Quaternion& swing, Quaternion& twist);
// x brought into [-pi, pi] by whole turns.
float Wrap(float x);
// The angle between two directions (acos of the normalised dot product, clamped).
float AngleBetween(const Vector3& a, const Vector3& b);
// v without its component along axis; zero when the axis is shorter than 1e-3 (squared 1e-6).
Vector3 Reject(const Vector3& v, const Vector3& axis);

} // namespace IKMath

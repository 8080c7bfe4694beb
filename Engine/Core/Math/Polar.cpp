/*
 * Turns vectors into length, yaw and pitch by arc functions, and the reverse by two quaternion
 * rotations.
 */
#include "Core/Math/Polar.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"

#include <cmath>

Polar Polar::FromVector3(const Vector3& v) noexcept {
    const float lengthSquared = v.LengthSquared();
    // Dividing by 1 keeps the angles finite: (0, 0, 0) gives mR 1 and zero angles.
    const float r = lengthSquared < kZeroLengthSquared ? 1.0f : std::sqrt(lengthSquared);
    return {r, std::atan2(v.x / r, v.z / r), -std::asin(v.y / r)};
}

Vector3 Polar::ToVector3() const noexcept {
    Quaternion pitch;
    pitch.SetAxisAngle(Vector3::Left, mPhi);
    Quaternion yaw;
    yaw.SetAxisAngle(Vector3::Up, mTheta);
    // Pitch goes first: a vector already yawed onto X would lie along the pitch axis and not tilt.
    return Vector3::RotateByQuaternion(Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, mR), pitch), yaw);
}

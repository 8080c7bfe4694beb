#include "GameEngine/Scene/CameraCutTracker.h"

#include "Core/Math/MathConstants.h"

#include <cmath>

namespace {

// The rotation from one orientation to the next as an axis-angle vector, the shorter way round.
Vector3 RotationVector(const Quaternion& from, const Quaternion& to) {
    const Quaternion delta = to * from.Conjugate();
    Vector3 axis;
    float angle = 0.0f;
    delta.GetAxisAngle(axis, angle);
    if (angle > kPi) {
        angle = 2.0f * kPi - angle;
        axis = axis * -1.0f;
    }
    return axis * angle;
}

} // namespace

bool CameraCutTracker::Step(const void* camera, const Quaternion& rotation, const Vector3& position,
                            float dt) {
    if (camera != mpCamera) {
        Reset();
        mpCamera = camera;
        return camera != nullptr;
    }
    if (camera == nullptr) {
        return false;
    }
    if (mbHaveTransform && dt > kMinFrameTime) {
        const Vector3 velocity = (position - mPosition) * (1.0f / dt);
        const Vector3 angular = RotationVector(mRotation, rotation) * (1.0f / dt);
        if (mbHaveVelocities) {
            const Vector3 acceleration = (velocity - mVelocity) * (1.0f / dt);
            const Vector3 angularAcceleration = (angular - mAngularVelocity) * (1.0f / dt);
            if (acceleration.LengthSquared() > kAccelerationLimitSquared ||
                angularAcceleration.LengthSquared() > kAccelerationLimitSquared) {
                // The next frame measures from where the camera landed: measured from before
                // the jump, its speed would be the jump's, and losing that speed one frame later
                // would count as a second cut.
                mbHaveVelocities = false;
                mRotation = rotation;
                mPosition = position;
                return true;
            }
        }
        mVelocity = velocity;
        mAngularVelocity = angular;
        mbHaveVelocities = true;
    }
    mRotation = rotation;
    mPosition = position;
    mbHaveTransform = true;
    return false;
}

// CameraCutTracker: decides, frame by frame, whether the view jumped: a different camera than
// the frame before, or a camera whose position or rotation accelerated more than a camera can
// (more than 200 units per second squared, tested on squared lengths against 40000). It keeps
// the camera's last transform and velocities between frames.
//
// Invariant: velocities are only formed from two transforms of the same camera over a frame
// time above 0.000001 s, and accelerations only from two such velocities; a cut forgets the
// velocities and keeps the transform it cut at, so the frames after a cut never compare
// against motion from before it.
//
// Threads: one tracker, stepped by the main thread.
#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

class CameraCutTracker {
public:
    static constexpr float kAccelerationLimitSquared = 40000.0f;
    static constexpr float kMinFrameTime = 0.000001f;

    // One frame of camera (compared by identity only; null never counts as a camera) at
    // rotation and position after dt seconds; true when the view cut.
    bool Step(const void* camera, const Quaternion& rotation, const Vector3& position, float dt);
    // Forgets the camera, so the next step with any camera cuts.
    void Reset() { *this = CameraCutTracker(); }

private:
    const void* mpCamera = nullptr;
    Quaternion mRotation;
    Vector3 mPosition;
    Vector3 mVelocity;
    Vector3 mAngularVelocity;
    bool mbHaveTransform = false;
    bool mbHaveVelocities = false;
};

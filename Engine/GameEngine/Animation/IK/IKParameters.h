// IKParameters: the inverse-kinematics tuning a skeleton instance carries: the master weight
// that scales every constraint, the echo, anchor, lock, limit and bone-length weights, and the
// wrists' anchor and lock target offsets. The animation-constraint module's key callbacks write
// it; the solver and the constraints read it.
//
// Invariant: plain data; a new block is all zero with identity offsets, so an instance without
// the module never solves. Threads: main thread only, like the instance that holds it.
#pragma once

#include "Core/Math/Transform.h"

#include <cstdint>

struct IKParameters {
    float mUseAnimationConstraints = 0.0f; // master weight
    float mUseSpineEcho = 0.0f;
    float mLockToAnimLeftWrist = 0.0f;
    float mLockToAnimRightWrist = 0.0f;
    float mLockToNodeLeftWrist = 0.0f;
    float mLockToNodeRightWrist = 0.0f;
    Transform mLockToAnimLeftWristOffset;
    Transform mLockToAnimRightWristOffset;
    Transform mLockToNodeLeftWristOffset;
    Transform mLockToNodeRightWristOffset;
    float mUseLimitConstraints = 0.0f;
    float mUseBoneLengthConstraints = 0.0f;
    int32_t mbEchoSkipsSpine4AndNeck2 = 0;
};

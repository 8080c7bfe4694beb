// ParticleSpawnRecord: one new particle as an emitter hands it to its bucket. Emitters build
// a batch of them in the calling thread's scratch area; the bucket copies them before the
// area is reset, so a record never outlives the spawn call that made it.
//
// Invariant: 16-byte aligned; mpShared is the emitter's block, not counted (the bucket's
// description or the emitter keeps it alive while particles of it exist).
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

struct ParticleSharedParams;

struct alignas(16) ParticleSpawnRecord {
    ParticleSharedParams* mpShared = nullptr;
    Color mColor;
    Vector3 mPosition;
    Vector3 mVelocity;
    float mParticleParam = 0.0f;
    float mAngularSpeed2D = 0.0f;
    float mRotation2D = 0.0f;
    float mReserved0 = 0.0f;
    Quaternion mRotation3D;
    Vector3 mAngularVelocity3D;
    float mReserved1 = 0.0f;
    Quaternion mSecondRotation;
    float mSize[2] = {0.0f, 0.0f};
    float mLife = 0.0f;
    float mSpriteRate = 0.0f;
    float mRandom[3] = {0.0f, 0.0f, 0.0f};
    float mBlockFloat = 0.0f;
    // How much of this frame's time the particle has already lived.
    float mAgeOffset = 0.0f;
    int32_t mAnimationIndex = 0;
    // Negative: -1 - n asks for random start frame n.
    int32_t mSpriteAnimation = 0;
    int32_t mSpawnIndex = 0;
};

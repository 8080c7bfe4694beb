// ParticleEntry layouts: one live particle as a bucket stores it. A bucket's format number N
// (0..15) picks one of four layouts by its group N % 4: bit 0 of the group adds the axis scale,
// bit 1 swaps the planar rotation for a quaternion orientation and Euler angular rates. The
// upper format bits change only the vertices, so formats N, N + 4, N + 8 and N + 12 store the
// same record.
//
// Every layout starts with the same 96-byte head. The simulation and vertex code reads entries
// through these layouts; ParticleBucketImpl<N>::ParticleEntry derives from the layout of its
// group only to carry the registered name of its format.
//
// Invariants: fields lie in the order declared, with no hidden padding (explicit pad words are
// zero), so an entry compares equal to another exactly when its block pointer and every byte
// match. mpParams holds a counted reference to the block of the emitter that spawned the
// particle: copying an entry adds one, overwriting or destroying one releases it.
//
// Threads: an entry belongs to its bucket; the block counts change atomically.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Particles/Emitter/ParticleSharedParams.h"

#include <cstdint>

// The fields every format keeps.
struct ParticleEntryHead {
    Ptr<ParticleSharedParams> mpParams;
    // Half the spawn colour: readers that hand the colour on double it.
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 mPosition;
    Vector3 mVelocity;
    // The spawn size times the bucket's sprite size.
    Vector2 mSize;
    // (spawn row + 0.5) / the properties' animation count: the texture row of the animation.
    float mAnimationRow = 0.0f;
    float mRadius = 0.0f;
    float mBounce = 0.0f;
    float mLifetime = 0.0f;
    // Sprite frames per unit of age.
    float mAnimationRate = 0.0f;
    float mAge = 0.0f;
    float mOscillation = 0.0f;
    float mOscillationFrequency = 0.0f;
    // The sprite animation; a negative value -k-1 is the fixed frame k.
    int32_t mAnimationIndex = 0;
    // The slot of the agent that follows the particle in its emitter's list.
    int32_t mAttachmentIndex = 0;
};
static_assert(sizeof(ParticleEntryHead) == 96);

template <int32_t Group>
struct ParticleEntryLayout;

template <>
struct ParticleEntryLayout<0> : ParticleEntryHead {
    float mRotation = 0.0f;
    float mRotationSpeed = 0.0f;
};

template <>
struct ParticleEntryLayout<1> : ParticleEntryHead {
    // The emitter's bounds size factor at spawn; the fourth component of the axis attribute.
    float mAxisScale = 0.0f;
    float mRotation = 0.0f;
    float mRotationSpeed = 0.0f;
    uint32_t mPad0 = 0;
};

template <>
struct ParticleEntryLayout<2> : ParticleEntryHead {
    alignas(16) Quaternion mOrientation;
    Vector3 mAngularVelocity;
    uint32_t mPad0 = 0;
};

template <>
struct ParticleEntryLayout<3> : ParticleEntryHead {
    float mAxisScale = 0.0f;
    uint32_t mPad0[3] = {0, 0, 0};
    alignas(16) Quaternion mOrientation;
    Vector3 mAngularVelocity;
    uint32_t mPad1 = 0;
};

static_assert(sizeof(ParticleEntryLayout<0>) == 104 && alignof(ParticleEntryLayout<0>) == 8);
static_assert(sizeof(ParticleEntryLayout<1>) == 112 && alignof(ParticleEntryLayout<1>) == 8);
static_assert(sizeof(ParticleEntryLayout<2>) == 128 && alignof(ParticleEntryLayout<2>) == 16);
static_assert(sizeof(ParticleEntryLayout<3>) == 144 && alignof(ParticleEntryLayout<3>) == 16);

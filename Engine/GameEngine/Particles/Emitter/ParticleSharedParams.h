// ParticleSharedParams: the block of per-emitter values an emitter shares with its bucket and
// the bucket's simulation. The emitter writes it on the main thread between frames' jobs; a
// bucket's job reads it while it moves and kills particles, and a bucket description holding
// it (local space, exclusive bucket) keeps it alive after its emitter has gone.
//
// Invariant: the block lives while any Ptr to it does (an atomic count; it deletes itself at
// zero). mpEmitter is the owning emitter while that emitter is attached, null afterwards.
//
// Threads: counted from any thread; written only on the main thread.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Meta/Types/ParticleDescriptions.h"

#include <cstdint>

class ParticleEmitter;

struct ParticleSharedParams {
    AtomicRefCount miRefCount;
    ParticleEmitter* mpEmitter = nullptr;
    // Emitter to world, world to emitter, and the emitter-to-world of the last spawn.
    Matrix4 mWorld;
    Matrix4 mWorldInverse;
    Matrix4 mWorldPrevious;
    Transform mTransform;
    Transform mCameraTransform;
    // Emitter displacement of this frame (zero unless faster than the motion threshold) and
    // its velocity.
    Vector3 mFrameMotion;
    Vector3 mVelocity;
    Vector3 mTurbulenceVelocity;
    Vector3 mAcceleration;
    int32_t mConstraintType = 1;
    int32_t mCountType = 1;
    // Particles per sweep cycle and sweep cycles.
    int32_t miCount = 0;
    int32_t miStride = 1;
    // Live particles: raised on spawn, lowered as particles die or leave.
    int32_t miLiveParticles = 0;
    float mMaxParticlesScale = 1.0f;
    float mParticleCountScale = 1.0f;
    // Particles owed to the next spawn.
    float mSpawnAccumulator = 0.0f;
    float mRateRandom = 1.0f;
    float mSimParam10 = 0.0f;
    float mClock = 0.0f;
    float mKernelTimeScale = 1.0f;
    float mNoiseAmountA = 0.0f;
    float mNoiseAmountB = 0.0f;
    float mGeometryTurbulence = 0.0f;
    float mSpawnRateScale = 1.0f;
    // Strip subdivisions, and the factor of each quality level on them.
    float mStripSubdivisions = 0.0f;
    float mStripSubdivisionsQuality[3] = {1.0f, 1.0f, 1.0f};
    // One per quality level 0..2.
    ParticleLODKey mLODKeys[3];
    bool mbDrawFlag = true;
    bool mbKillNow = false;
    bool mbExclusiveState = false;

    // Subdivisions of a strip at quality level (0..2): count x the level's factor, rounded
    // half up; 0 when not positive.
    int32_t GetStripSubdivisions(int32_t qualityLevel) const;
};

template <>
struct PtrTraits<ParticleSharedParams>
    : PtrHookCountedDeleting<ParticleSharedParams, &ParticleSharedParams::miRefCount> {};

// ParticleSharedParams: the block of per-emitter values an emitter shares with its bucket and
// the bucket's simulation. The emitter writes it on the main thread between frames' jobs; a
// bucket's job reads it while it moves and kills particles, and a bucket description holding
// it (local space, exclusive bucket) keeps it alive after its emitter has gone.
//
// Invariant: the block lives while any Ptr to it does (an atomic count; it deletes itself at
// zero). mpEmitter is the owning emitter while that emitter is attached, null afterwards.
//
// Blocks come from a pool of their own, which hands out a fresh page's blocks in address
// order: the blocks of emitters attached one after another lie one after another, so the
// manager's walk over its emitters reads them in memory order.
//
// Many fields are numbered parameters the emitter's keys set. Which kernel value each one is,
// under the kernels' names, with its key and default, is tabled beside the code that reads it:
// Kernels/ParticleSimulation.h for the simulation step (ParticleStepBlock) and
// Kernels/ParticleDrawParams.h for the vertex code.
//
// Threads: counted from any thread; written only on the main thread.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Types/ParticleDescriptions.h"

#include <algorithm>
#include <cstdint>

class ParticleEmitter;

struct ParticleSharedParams {
    ENGINE_POOL_ALLOCATED(ParticleSharedParams, ParticleSharedParams::MakePool())

public:
    // The blocks' pool ("ParticleSharedParams"): made on first use and never destroyed, as the
    // class pools are, since a block may be let go during exit.
    static ObjectPool& MakePool();

    AtomicRefCount miRefCount;
    // What the emitter's update reads and writes every frame, together at the front of the
    // block (five cache lines, up to mWorldInverse): the counts, clocks and scales, the motion,
    // the world matrix and the last spawn's, the camera and the reseed timers' switches.
    int32_t mCountType = eEmitterParticleCountType_Count;
    ParticleEmitter* mpEmitter = nullptr;
    // The bone the emitter sits on (resolved from mAttachBoneName; see the references below).
    Ptr<Node> mpOwnBoneNode;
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
    float mClock = 0.0f;
    float mKernelTimeScale = 1.0f;
    float mSpawnRateScale = 1.0f;
    // One per quality level 0..2.
    static constexpr int32_t kLODKeyCount = 3;
    ParticleLODKey mLODKeys[kLODKeyCount];
    // Emitter displacement of this frame (zero unless faster than the motion threshold) and
    // its velocity.
    Vector3 mFrameMotion;
    Vector3 mVelocity;
    Vector3 mTurbulenceVelocity;
    // Emitter to world, and the emitter-to-world of the last spawn.
    Matrix4 mWorld;
    Matrix4 mWorldPrevious;
    Transform mCameraTransform;
    float mNoiseAmountA = 0.0f;
    float mNoiseAmountB = 0.0f;
    float mGeometryTurbulence = 0.0f;
    float mGeometryTurbulenceScale = 1.0f;

    // Written by the update only when the emitter moved: world to emitter, and the transform.
    Matrix4 mWorldInverse;
    Transform mTransform;
    Vector3 mAcceleration;
    int32_t mConstraintType = eEmitterConstraintType_None;
    float mSimParam10 = 0.0f;
    // Scales the emitter's property connections drive (1 when none does; the geometry
    // turbulence's above).
    float mConstraintLengthScale = 1.0f;
    float mGlobalAlpha = 1.0f;
    float mAccelerationScale = 1.0f;
    float mSpriteAnimationRateScale = 1.0f;
    float mTargetRenderLerp = 1.0f;
    float mGeometryScale = 1.0f;
    // 1 when the kernels add the turbulence velocity as an acceleration, else 0 (it is then
    // added to the start velocity of new particles).
    float mTurbulenceSwitch = 0.0f;
    // Strip subdivisions, and the factor of each quality level on them.
    float mStripSubdivisions = 0.0f;
    float mStripSubdivisionsQuality[3] = {1.0f, 1.0f, 1.0f};
    bool mbDrawFlag = true;
    bool mbKillNow = false;
    bool mbExclusiveState = false;
    bool mbOrientByRotation = false;

    // Values the kernels read as they stand (the emitter only stores them).
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mSimParam1 = 1.0f;
    float mSimParam2 = 1.0f;
    float mSimParam3 = 0.0f;
    float mSimParam4 = 1.0f;
    float mSimParam5 = 0.0f;
    float mSimParam6 = 1.0f;
    float mSimParam8 = -1.0f;
    float mSimParam9 = 0.0f;
    float mSimParam12 = 1.0f;
    float mSimParam13 = 0.0f;
    float mSimParam14 = 0.0f;
    float mSimParam15 = 1.0f;
    float mSimParam16 = 0.0f;
    float mSimParam17 = 0.0f;
    float mSimParam18 = 1.0f;
    float mSimParam19 = 1.0f;
    float mSimParam21 = 1.0f;
    float mSimParam22 = 0.0f;
    float mSimAngle = 0.0f;
    float mSimSwitch = 0.0f;
    float mNoisePeriod = 0.01f;
    float mGeometryTurbulencePeriod = 0.01f;
    // Kernel time since the geometry turbulence and the noise last drew new seeds (each runs
    // only while its effect is on), and the seeds they drew.
    float mGeometryTurbulenceTimer = 0.0f;
    float mNoiseTimer = 0.0f;
    uint32_t mSeedA = 0;
    uint32_t mSeedB = 0;
    float mSpriteAnimationRate = 10.0f;
    // The jitter base drawn with its randomness.
    float mJitteredValue = 10.0f;
    int32_t miParamA = 0;
    bool mbSimFlagA = true;
    bool mbSimFlagB = false;
    // A new particle that overlaps a live one of its bucket is born at the end of its life. No
    // key sets it yet.
    bool mbAvoidOverlap = false;
    // Read by the particle step with no key to set them (ParticleSimulation.h lists what the
    // step reads): age per second of particle time (0: particles die only when killed) and the
    // bounds margin.
    float mAgingRate = 1.0f;
    float mBoundsMargin = 0.0f;
    // A ramp over the particle's life: start, end and 1 / its width (never above 1000).
    struct Ramp {
        float mStart = 0.0f;
        float mEnd = 0.0f;
        float mInvWidth = 1.0f;
    };
    Ramp mRampA{1.0f, 0.5f, 2.0f};
    Ramp mRampB{299.0f, 300.0f, 1.0f};

    // Names the emitter update resolves to agents and nodes.
    Symbol mTargetAgentName;
    Symbol mTargetNodeName;
    Symbol mSpawnAgentName;
    Symbol mRefAgentName[3];
    Symbol mChildEffectAgentName;
    Symbol mAttachBoneName;
    // What the update resolved them to: agents weakly (any of them may go at any time), nodes
    // counted. Main thread only; the emitter lets go of all of them when it detaches.
    WeakPtr<Agent> mTargetAgentRef;
    WeakPtr<Agent> mSpawnAgentRef;
    // The agents placed at colliding particles, at dying particles, and a third.
    WeakPtr<Agent> mRefAgents[3];
    // The agent placed and restarted at every new particle.
    WeakPtr<Agent> mChildEffectAgentRef;
    Ptr<Node> mpTargetNode;
    // The summed length of the bones the emitter spawns along.
    float mBoneChainLength = 0.0f;

    // The node of the target agent while that agent exists; once it has gone the cached node
    // is let go and null is answered (the node may outlive its agent).
    Node* GetTargetNode();

    // Subdivisions of a strip at quality level (0..2): count x the level's factor, rounded
    // half up; 0 when not positive.
    int32_t GetStripSubdivisions(int32_t qualityLevel) const;

    // The level-of-detail entry of a quality level: levels outside 0..2 take the nearest.
    static int32_t LODKeyIndex(int32_t qualityLevel) { return std::clamp(qualityLevel, 0, kLODKeyCount - 1); }
};

template <>
struct PtrTraits<ParticleSharedParams>
    : PtrHookCountedDeleting<ParticleSharedParams, &ParticleSharedParams::miRefCount> {};

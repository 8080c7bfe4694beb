// ParticleSimulation: the per-frame step that ages, collides, accelerates and moves a bucket's
// particles, removes the dead ones (the last entry takes a dead one's slot) and measures the
// bucket's bounds; then it lays out the emitter's chain (ParticleConstraintChain.h).
//
// Per entry, in this order: aging (a block being killed ends every entry), kill planes,
// collision planes, boxes, spheres, ellipsoids and cylinders (each category stops at its first
// hit), forces and attractors, acceleration (skipped by an entry that collided this step), the
// emitter's displacement (world-space buckets), rest below speed 0.05 after a collision,
// integration, linear then quadratic drag, rotation, oscillation, bounds, attached agent.
//
// The step reads its block fields under the names below; the emitter stores them under its
// keys (the key numbers are those of the emitter's property table):
//
//   step field              block field                 key
//   time scale              mKernelTimeScale            166 "Time Scale"
//   kill particles          mbKillNow                   (the emitter's kill on disable)
//   emitter displacement    mFrameMotion                (the emitter's frame update)
//   emitter velocity        mVelocity                   (the emitter's frame update)
//   acceleration            mAcceleration               95 "Acceleration"
//   acceleration split      mTurbulenceVelocity         (the turbulence update)
//   split factor            mTurbulenceSwitch           185 "Turbulence"
//   acceleration scale      mAccelerationScale          (property connections)
//   velocity scale          mSimParam15                 159
//   linear drag             mSimParam16                 160 (0 to 10)
//   quadratic drag          mSimParam17                 161 (at least 0)
//   force influence         mSimParam18                 162
//   attractor influence     mSimParam19                 163
//   collision bounce        mSimParam6                  32 (1)
//   bounds size factor      mSimParam22                 171
//   emitter colour          mColor                      33 "Color"
//   collision agent         mRefAgents[0]               45 "Reference Agent 1"
//   death agent             mRefAgents[1]               46 "Reference Agent 2"
//   kill agent              mRefAgents[2]               47 "Reference Agent 3"
//   chain rest length       mConstraintLengthScale      (property connections)
//   aging rate              mAgingRate                  none (1)
//   bounds margin           mBoundsMargin               none (0)
//   size scales             mSimParam21, mGeometryScale 170, and its property connection
//   pull strength           mSimParam10 x mTargetRenderLerp, as the vertex code reads it
//                           (65; 0: the bounds start empty)
//
// Agents: the step never moves an agent itself. It records every event and attached-agent
// call with its arguments (sizes and colours by value, the block counted) in a call list that
// the main thread replays in recorded order once the step has finished (ReplayParticleAgentCalls).
//
// Threads: the step runs on one thread per bucket (the bucket's frame job); it reads blocks and
// the affector group, which the main thread leaves alone until the frame's jobs are done, and
// takes its temporary memory from the calling thread's scratch area.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Color.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "GameEngine/Particles/Affectors/ParticleAffectorGroup.h"
#include "GameEngine/Particles/Emitter/ParticleSharedParams.h"
#include "GameEngine/Particles/Kernels/ParticleConstraintChain.h"

#include <cstdint>
#include <vector>

// The block fields one entry's step reads, under the step's names (see the table above).
struct ParticleStepBlock {
    float mTimeScale = 1.0f;
    float mAgingRate = 1.0f;
    bool mbKillParticles = false;
    // (split factor x split + acceleration) x acceleration scale.
    Vector3 mAcceleration;
    Vector3 mEmitterDisplacement;
    float mVelocityScale = 1.0f;
    float mLinearDrag = 0.0f;
    float mQuadraticDrag = 0.0f;
    float mForceInfluence = 1.0f;
    float mAttractorInfluence = 1.0f;
    float mCollisionBounce = 1.0f;
    float mBoundsSizeFactor = 0.0f;
    float mBoundsMargin = 0.0f;
    float mSizeScale[2] = {1.0f, 1.0f};

    static ParticleStepBlock Read(const ParticleSharedParams& block);
};

// The chain inputs of a run whose entry 0 belongs to block: the emitter position is the last
// row of the block's emitter-to-world matrix; target, when given, the target node's position.
ParticleChainParams ReadParticleChainParams(const ParticleSharedParams& block, const Vector3* target);

// One agent call of a step, kept for the main thread.
struct ParticleAgentCall {
    enum Kind : int32_t {
        // A particle hit a collider and lives on: the block's collision agent.
        eKind_Collision = 0,
        // A kill plane or a collision used up the particle: the block's kill agent.
        eKind_Kill = 1,
        // A particle was removed: the block's death agent.
        eKind_Death = 2,
        // A live particle moves its emitter's attached agent mAttachmentIndex.
        eKind_Follow = 3,
        // A dying particle switches its attached agent off.
        eKind_Release = 4,
    };
    Ptr<ParticleSharedParams> mpBlock;
    int32_t mKind = eKind_Collision;
    int32_t mAttachmentIndex = 0;
    Vector3 mPosition;
    // Direction of an event; velocity of a follow.
    Vector3 mDirection;
    float mSpeed = 0.0f;
    float mSize[2] = {0.0f, 0.0f};
    // The particle colour as drawn (the entry keeps half of it).
    Color mColor;
    Quaternion mOrientation;
};

// The calls of one bucket's steps, in the order the steps made them. Storage is kept between
// frames, so steady frames allocate nothing once it has grown.
class ParticleAgentCallList {
public:
    void Add(ParticleAgentCall&& call) { mCalls.push_back(std::move(call)); }
    int32_t GetCount() const { return static_cast<int32_t>(mCalls.size()); }
    const ParticleAgentCall& operator[](int32_t index) const { return mCalls[static_cast<size_t>(index)]; }
    void Clear() { mCalls.clear(); }

    // Main thread: makes every call in recorded order against what is alive now (an agent
    // gone or an emitter detached since drops its calls), then empties the list.
    void Replay();

private:
    std::vector<ParticleAgentCall> mCalls;
};

// What a step reads besides the entries; gathered on the main thread before the job starts.
struct ParticleStepInput {
    // The bucket's affectors in world space (ParticleAffectorGroup::GetView; empty: none). The
    // records stay where the group keeps them until the step is done.
    ParticleAffectorView mAffectors;
    // Set when the entries live in this block's emitter space.
    const ParticleSharedParams* mpLocalSpace = nullptr;
    // The point the bounds start from (the pull point of the bucket's emitter), when it has one.
    bool mbHasBoundsSeed = false;
    Vector3 mBoundsSeed;
    // The target node's position for a spring chain, when the emitter has a live target.
    bool mbHasTarget = false;
    Vector3 mTargetPosition;
    // Where the agent calls go; null drops them.
    ParticleAgentCallList* mpCalls = nullptr;
};

// Main thread: the bounds seed and the chain target of a bucket whose current block is
// current (null: neither) and whose entries live in emitter space when localSpace is set.
// Resolves the target node and refreshes its global transform; a target agent that has gone
// clears the block's node.
void GatherParticleStepInput(ParticleSharedParams* current, bool localSpace, ParticleStepInput& input);

// Advances count entries from entries by dt seconds (the caller passes dt > 0), removing the
// dead ones: count is lowered by the removed ones, whose slots past the new count hold entries
// with no block left (the caller truncates the array to count). Returns the bounds the live
// entries reach (before the chain moves them).
template <class Entry>
BoundingBox SimulateParticleStep(Entry* entries, int32_t& count, const ParticleStepInput& input, float dt);

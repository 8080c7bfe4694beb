// ParticleConstraintChain: lays a bucket's particles out as one chain of equal links, in entry
// order (entry 0 at the emitter, the last entry at the far end):
//   - type 2, a rigid chain that follows entry 0: each link keeps its direction and becomes
//     exactly one segment long; a stretched link also pulls its far entry's velocity toward
//     the near one's;
//   - type 3, the same chain pinned at the emitter (entry 0 takes the emitter's position and
//     start velocity every run);
//   - type 4, a spring chain pinned at the emitter and at the target: interior entries are
//     pushed toward one segment from their neighbours, pulled against the acceleration, held
//     to speed 5, and drawn onto the straight line as the chain becomes taut (weight t^200 of
//     its tension t). An entry whose springs blow up (not finite, 1e30 or more, or a neighbour
//     as far as the whole rest length) is put back on its rest point with its own and its
//     neighbours' velocities cleared.
// Type 1 (none) and chains of fewer than two entries are left alone. The segment is the rest
// length over n - 1 links, or the emitter-to-target distance over them when that is longer.
//
// Only positions and velocities are read and written, which sit at the same place in every
// entry layout, so one routine serves every format over the entries' stride. The chain keeps
// no state: each run starts from the entries as the simulation step left them.
//
// Threads: runs inside the bucket's simulation job; the caller owns the entries and gathers
// the chain's inputs (emitter and target positions) before the job starts.
#pragma once

#include "Core/Math/Vector3.h"
#include "GameEngine/Particles/Buckets/ParticleEntry.h"
#include "Meta/Types/ParticleDescriptions.h"

#include <cstddef>
#include <cstdint>

// What one run of the chain reads of the emitter that spawned entry 0.
struct ParticleChainParams {
    // 1 none, 2 rigid following entry 0, 3 rigid from the emitter, 4 spring to the target.
    int32_t mConstraintType = eEmitterConstraintType_None;
    // The emitter's world position.
    Vector3 mEmitterPosition;
    // The velocity the emitter end takes: the emitter's own plus the share of the turbulence
    // not applied as an acceleration.
    Vector3 mStartVelocity;
    // The acceleration the simulation step applies this run (already scaled).
    Vector3 mAcceleration;
    // The target node's world position, when the emitter has a live target.
    Vector3 mTargetPosition;
    bool mbHasTarget = false;
    // The kernels' time scale (at most 2 counts), linear drag and the chain's whole rest length.
    float mTimeScale = 1.0f;
    float mLinearDrag = 0.0f;
    float mRestLength = 0.0f;
};

// Lays out count entries of stride bytes from first (each starting with a ParticleEntryHead)
// for a step of dt seconds. False, with nothing changed, for fewer than two entries or type 1;
// true otherwise.
bool ApplyParticleChain(const ParticleChainParams& chain, void* first, int32_t count, std::size_t stride,
                        float dt);

template <typename Entry>
bool ApplyParticleChain(const ParticleChainParams& chain, Entry* entries, int32_t count, float dt) {
    static_assert(sizeof(Entry) >= sizeof(ParticleEntryHead));
    return ApplyParticleChain(chain, static_cast<void*>(static_cast<ParticleEntryHead*>(entries)), count,
                              sizeof(Entry), dt);
}

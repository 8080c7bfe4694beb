// ParticleStripVertices: the plain strip writer of the particle vertex job. A Strip or
// StripFacing bucket draws its particles, in draw order, as one ribbon: each drawn particle
// gives one vertex pair, its vertex template followed by the side floats (0, -1) and (0, 1),
// and the draw renders the 2n vertices of n particles as one triangle strip.
//
// Before its template is filled a point may be pinned to the strip start (the first point,
// when the block attaches the strip), jittered across the strip (inner points only: entry
// index above 0 and below n - 1, three draws from the job's position stream) and pulled toward
// the pull target, by its strip parameter (entry index / (n - 1)) or, when the block pulls by
// age, by its life fraction. The template then sees the moved point as the particle's position
// and the step from the previous point as its velocity (the facing axis of the formats that
// have one), with the strip coordinate along the ribbon (the strip parameter, or the length so
// far times the texture scale when that is positive, plus the scroll). Degenerate steps
// (shorter than 1e-10) count as length 1 and keep the previous direction.
//
// The subdivided writer runs a uniform Catmull-Rom curve through the points and writes
// segments + 1 pairs for every gap between two drawn particles, then one closing pair at the
// last particle: (n - 1)(segments + 1) + 1 pairs in all. Each pair of a gap is an entry blended
// between the gap's two particles (colour, size, lifetime, rate and age; the rest is the first
// particle's), placed on the curve and pulled by a weight that follows the entry index over n
// (or the first particle's life fraction when the block pulls by age). Every particle but the
// first gets one random offset across the strip that stays with it while it shapes the curve
// (three draws each, six for the first two); the closing pair sits at the last particle's own
// place, pulled by the full strength. The untiled strip coordinate is the pair index over the
// pair count, 1 at the closing pair.
//
// Threads: run inside a vertex job; read the bucket, its entries and blocks, write only the
// output and the streams they are given (the job's own copies). Allocate nothing.
#pragma once

#include "Core/Math/RandomXorShift.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Particles/Buckets/ParticleEntry.h"

#include <cstdint>

class ParticleSprite;
struct ParticleSortRecord;

// What the vertex job works out once and every strip point shares.
struct ParticleStripInputs {
    // The bucket's current block; the writer draws nothing without one.
    const ParticleSharedParams* mpCurrent = nullptr;
    // The bucket's emitter-space block, or null for a world-space bucket.
    const ParticleSharedParams* mpEmitterSpace = nullptr;
    // The bucket's sprite sheet when it draws without a material, else null.
    const ParticleSprite* mpAnimationSource = nullptr;
    // The emitter's position and axis in the bucket's space, and the point of the pull.
    Vector3 mStripStart;
    Vector3 mJitterAxis{0.0f, 1.0f, 0.0f};
    Vector3 mPullTarget;
    bool mbAttach = false;
};

// Writes 2 x count vertices of format N (bit 2 set) at out for the count draw records over
// entries; returns false, writing nothing, when count < 2 or there is no current block. Draws
// from positionRandom for the jitter and from attributeRandom in the template.
template <int32_t N>
bool WriteParticleStripVertices(const ParticleStripInputs& inputs, const ParticleEntryLayout<N % 4>* entries,
                                float* out, const ParticleSortRecord* records, uint32_t count,
                                RandomXorShift& positionRandom, RandomXorShift& attributeRandom);

// Writes 2 x ((count - 1)(segments + 1) + 1) vertices of format N (bit 2 set) at out, the
// subdivided strip through the count draw records; returns false, writing nothing, when
// count < 2, segments is 0 or there is no current block. Draws from positionRandom for the
// offsets and from attributeRandom in the template.
template <int32_t N>
bool WriteParticleSubdividedStripVertices(const ParticleStripInputs& inputs,
                                          const ParticleEntryLayout<N % 4>* entries, float* out,
                                          const ParticleSortRecord* records, uint32_t count,
                                          uint32_t segments, RandomXorShift& positionRandom,
                                          RandomXorShift& attributeRandom);

#define ENGINE_PARTICLE_STRIP_EXTERN(N)                                                                      \
    extern template bool WriteParticleStripVertices<N>(                                                      \
        const ParticleStripInputs&, const ParticleEntryLayout<(N) % 4>*, float*, const ParticleSortRecord*,  \
        uint32_t, RandomXorShift&, RandomXorShift&);                                                         \
    extern template bool WriteParticleSubdividedStripVertices<N>(                                            \
        const ParticleStripInputs&, const ParticleEntryLayout<(N) % 4>*, float*, const ParticleSortRecord*,  \
        uint32_t, uint32_t, RandomXorShift&, RandomXorShift&);
ENGINE_PARTICLE_STRIP_EXTERN(4)
ENGINE_PARTICLE_STRIP_EXTERN(5)
ENGINE_PARTICLE_STRIP_EXTERN(6)
ENGINE_PARTICLE_STRIP_EXTERN(7)
ENGINE_PARTICLE_STRIP_EXTERN(12)
ENGINE_PARTICLE_STRIP_EXTERN(13)
ENGINE_PARTICLE_STRIP_EXTERN(14)
ENGINE_PARTICLE_STRIP_EXTERN(15)
#undef ENGINE_PARTICLE_STRIP_EXTERN

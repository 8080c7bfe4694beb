// ParticleVertexTemplate: the per-particle part of a particle vertex. Every vertex of one
// drawn particle (its four sprite or quad corners, or one side pair of a strip) carries the
// same attributes; they are worked out once into the template, which the vertex writers copy
// into each vertex before its two corner floats. Its words, by byte offset:
//
//   0   position x, y, z and the emitter's position w        (POSITION0)
//   16  2x2 rotate-and-scale matrix cos sx, -sin sy, sin sx, cos sy   (TANGENT0)
//   32  life fraction, animation row, sprite frame A, frame B          (COLOR1)
//   48  packed colour, bytes red, green, blue, alpha                   (COLOR0)
//   52  then, by format bit: 0 the facing axis and axis scale (16 bytes), 1 the orientation
//       quaternion (16), 2 the strip coordinate (4), 3 the lit vertex factor (4)
//
// Frame A is the current sprite frame with its fraction, frame B the frame after it within
// the animation (wrapping); with a material instead of a sprite they carry the particle's
// time and rate. The colour's alpha carries the distance fades, the camera-dot fade and the
// emitter's alpha; red, green and blue the emitter colour and intensity; each may vary per
// particle by up to two draws from the attribute stream (colour first, then alpha), made
// only while the matching variance is above 0.
//
// Defined where the raw data would leave the result undefined: a lifetime of 0 gives life
// fraction 1; a frame count of 0 (or less) shows the animation's first frame with fraction
// 0; a sprite animation index past the sprite's animations shows fixed frame 0.
//
// Threads: pure functions of their arguments, run inside the vertex jobs; the caller owns the
// random stream it passes.
#pragma once

#include "Core/Math/RandomXorShift.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Particles/Buckets/ParticleEntry.h"

#include <cstdint>

class ParticleSprite;

// Floats in the template of format (0..15): 13 + 4 b0 + 4 b1 + b2 + b3.
constexpr int32_t GetParticleTemplateFloats(int32_t format) {
    return 13 + ((format & 1) != 0 ? 4 : 0) + ((format & 2) != 0 ? 4 : 0) + ((format & 4) != 0 ? 1 : 0) +
           ((format & 8) != 0 ? 1 : 0);
}
constexpr int32_t kMaxParticleTemplateFloats = 23;

// The fade factor of a particle at fade depth depth under its emitter's block: the near and
// far distance fades, the camera-dot fade, the emitter's global alpha and alpha scale. It may
// leave 0..1; the colour packing clamps the alpha it scales.
float ComputeParticleFade(float depth, const ParticleSharedParams& params);

// p moved by its block's offset distance toward the block's offset point (the viewing camera),
// that point first taken into emitter space when emitterSpace (the bucket's block) is set; a
// point at the offset point moves by the raw difference, not a unit step.
Vector3 MoveTowardOffsetPoint(const Vector3& p, const ParticleSharedParams& block,
                              const ParticleSharedParams* emitterSpace);

// Fills GetParticleTemplateFloats(N) floats at out for entry (whose block must be set).
// sprite: the bucket's sprite sheet when it draws without a material, else null. time: the
// animation time (the entry's age on sprites and quads); stripCoord: 0 off strips.
// emitterSpace: the bucket's emitter-space block, or null.
template <int32_t N>
void FillParticleVertexTemplate(float* out, const ParticleEntryLayout<N % 4>& entry,
                                const ParticleSprite* sprite, float fadeDepth, float time, float stripCoord,
                                RandomXorShift& attributeRandom, const ParticleSharedParams* emitterSpace);

#define ENGINE_PARTICLE_TEMPLATE_EXTERN(N)                                                                   \
    extern template void FillParticleVertexTemplate<N>(float*, const ParticleEntryLayout<(N) % 4>&,          \
                                                       const ParticleSprite*, float, float, float,           \
                                                       RandomXorShift&, const ParticleSharedParams*);
ENGINE_PARTICLE_TEMPLATE_EXTERN(0)
ENGINE_PARTICLE_TEMPLATE_EXTERN(1)
ENGINE_PARTICLE_TEMPLATE_EXTERN(2)
ENGINE_PARTICLE_TEMPLATE_EXTERN(3)
ENGINE_PARTICLE_TEMPLATE_EXTERN(4)
ENGINE_PARTICLE_TEMPLATE_EXTERN(5)
ENGINE_PARTICLE_TEMPLATE_EXTERN(6)
ENGINE_PARTICLE_TEMPLATE_EXTERN(7)
ENGINE_PARTICLE_TEMPLATE_EXTERN(8)
ENGINE_PARTICLE_TEMPLATE_EXTERN(9)
ENGINE_PARTICLE_TEMPLATE_EXTERN(10)
ENGINE_PARTICLE_TEMPLATE_EXTERN(11)
ENGINE_PARTICLE_TEMPLATE_EXTERN(12)
ENGINE_PARTICLE_TEMPLATE_EXTERN(13)
ENGINE_PARTICLE_TEMPLATE_EXTERN(14)
ENGINE_PARTICLE_TEMPLATE_EXTERN(15)
#undef ENGINE_PARTICLE_TEMPLATE_EXTERN

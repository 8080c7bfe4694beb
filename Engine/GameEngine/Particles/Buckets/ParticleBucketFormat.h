// ParticleBucketFormat: the sixteen particle bucket formats. A format number N (0..15) is four
// feature bits; each adds one vertex attribute (and bits 0 and 1 entry fields, see
// ParticleEntry.h):
//
//   bit 0 (1)  axis            NORMAL0   float4  particle axis and axis scale
//   bit 1 (2)  3D orientation  NORMAL1   float4  orientation quaternion
//   bit 2 (4)  strip           TEXCOORD1 float   coordinate along the strip
//   bit 3 (8)  lit             TEXCOORD2 float   the emitter's lit vertex factor
//
// A particle vertex is POSITION0, TANGENT0, COLOR1 (float4 each), COLOR0 (RGBA8 unorm), the
// attributes of the set bits in bit order, then TEXCOORD0 (float2, the corner). Attributes are
// packed in that order in one stream: 60 + 16 b0 + 16 b1 + 4 b2 + 4 b3 bytes, TEXCOORD0 last.
// The part before TEXCOORD0 is the per-particle vertex template; the corner is per vertex.
//
// The declaration's layout key hashes exactly the used {format, semantic, index} triples, so
// two formats of one vertex size (5 and 6) still key different layouts.
//
// Threads: pure functions of N.
#pragma once

#include "Render/Device/K4GFXVertexState.h"

#include <cstdint>

namespace ParticleBucketFormat {

enum FormatBit : int32_t {
    eFormatBit_Axis = 1,
    eFormatBit_Orientation = 2,
    eFormatBit_Strip = 4,
    eFormatBit_Lit = 8,
};

constexpr int32_t kFormatCount = 16;
// Room of a bucket's declaration.
constexpr int32_t kMaxVertexAttributes = 12;

// Vertex format ids and semantics the particle vertices use.
enum : int32_t {
    eVertexFormat_Float1 = 1,
    eVertexFormat_Float2 = 2,
    eVertexFormat_Float4 = 4,
    eVertexFormat_UNorm8x4 = 38,
};

constexpr int32_t GetGroup(int32_t format) {
    return format & 3;
}

constexpr int32_t GetVertexSize(int32_t format) {
    return 60 + ((format & eFormatBit_Axis) != 0 ? 16 : 0) +
           ((format & eFormatBit_Orientation) != 0 ? 16 : 0) + ((format & eFormatBit_Strip) != 0 ? 4 : 0) +
           ((format & eFormatBit_Lit) != 0 ? 4 : 0);
}

// Writes the declaration of format (0..15) into out and returns its entry count (5 to 9).
int32_t BuildVertexDeclaration(int32_t format, K4GFXVertexState::AttributeDesc out[kMaxVertexAttributes]);

// The layout key of count declaration entries.
uint32_t HashVertexDeclaration(const K4GFXVertexState::AttributeDesc* attributes, int32_t count);

// The byte offset of semantic/index in a packed vertex of the declaration; -1 when absent.
int32_t GetAttributeOffset(const K4GFXVertexState::AttributeDesc* attributes, int32_t count, int32_t semantic,
                           int32_t index);

} // namespace ParticleBucketFormat

// ParticleDrawOrder: which of a bucket's particles one view draws, in which order, and the
// fade depth of each. A particle is left out when its emitter's block is not visible or its
// fade depth (distance in front of the viewer plus its radius) is not strictly between the
// block's near and far cull distances. The kept records come out in entry order and are then
// sorted, largest key first, unless the sort mode is None:
//
//   sort mode None, any geometry            entry order
//   strips (Strip, StripFacing)             youngest first without a constraint chain on the
//                                           bucket's current block, else oldest first
//   geometry None                           all keys 0, no defined order
//   ByDistance / YoungestFirst / OldestFirst   far to near / ascending age / descending age
//
// The sort is not stable: equal keys come out in any order.
//
// Threads: runs inside a vertex job; it only reads the entries and blocks, and writes the
// caller's records.
#pragma once

#include "Core/Math/Matrix4.h"
#include "GameEngine/Particles/Buckets/ParticleEntry.h"
#include "Meta/Types/ParticleDescriptions.h"

#include <cstddef>
#include <cstdint>

// One particle to draw: its entry index, fade depth and sort key.
struct ParticleSortRecord {
    int32_t mEntryIndex = 0;
    float mFadeDepth = 0.0f;
    float mSortKey = 0.0f;
};
static_assert(sizeof(ParticleSortRecord) == 12);

// What the order depends on besides the entries.
struct ParticleDrawOrderParams {
    int32_t mGeometryType = eParticleGeometry_Sprite;
    int32_t mSortMode = eParticleSortMode_ByDistance;
    // The bucket's current block (its constraint type orders strips), or null.
    const ParticleSharedParams* mpCurrent = nullptr;
    // The view's view matrix (row vectors, looking along -z), in the bucket's space.
    Matrix4 mViewMatrix;
};

// Fills records (room for count) from count entries of stride bytes at first, each starting
// with a ParticleEntryHead; returns the number kept (0..count).
uint32_t BuildParticleDrawOrder(const ParticleDrawOrderParams& params, const void* first, int32_t count,
                                std::size_t stride, ParticleSortRecord* records);

template <typename Entry>
uint32_t BuildParticleDrawOrder(const ParticleDrawOrderParams& params, const Entry* entries, int32_t count,
                                ParticleSortRecord* records) {
    static_assert(sizeof(Entry) >= sizeof(ParticleEntryHead));
    return BuildParticleDrawOrder(params,
                                  static_cast<const void*>(static_cast<const ParticleEntryHead*>(entries)),
                                  count, sizeof(Entry), records);
}

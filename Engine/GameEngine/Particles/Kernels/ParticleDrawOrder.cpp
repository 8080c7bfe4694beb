/*
 * Filters particle entries by visibility and depth, then orders the survivors for drawing. Two
 * weights chosen once from the geometry and sort mode turn age and depth into a single key, so one
 * loop and one comparison serve every mode. Records are packed at the front of the caller's array,
 * and only that packed part is sorted and counted in the result.
 */
#include "GameEngine/Particles/Kernels/ParticleDrawOrder.h"

#include "GameEngine/Particles/Kernels/ParticleDrawParams.h"

#include <algorithm>
#include <cmath>

namespace particle_draw_order {
namespace {

// Largest key first; a NaN key (an entry aged NaN) sorts last, keeping the order strict.
bool DrawsBefore(const ParticleSortRecord& a, const ParticleSortRecord& b) {
    const bool aNaN = std::isnan(a.mSortKey);
    const bool bNaN = std::isnan(b.mSortKey);
    if (aNaN || bNaN) {
        return !aNaN && bNaN;
    }
    return a.mSortKey > b.mSortKey;
}

} // namespace
} // namespace particle_draw_order

uint32_t BuildParticleDrawOrder(const ParticleDrawOrderParams& params, const void* first, int32_t count,
                                std::size_t stride, ParticleSortRecord* records) {
    float ageWeight = 0.0f;
    float depthWeight = 0.0f;
    const int32_t geometry = params.mGeometryType;
    if (geometry == eParticleGeometry_Strip || geometry == eParticleGeometry_StripFacing) {
        // A null current block makes this false, so the strip is ordered oldest first, as with a
        // chain. Strips take their weight from this test whatever the sort mode is.
        const bool noChain =
            params.mpCurrent != nullptr && params.mpCurrent->mConstraintType == eEmitterConstraintType_None;
        // Keys sort downward, so -1 puts the smallest age first: ages 1 and 3 become -1 and -3.
        ageWeight = noChain ? -1.0f : 1.0f;
    } else if (geometry != eParticleGeometry_None) {
        switch (params.mSortMode) {
        case eParticleSortMode_ByDistance:
            depthWeight = 1.0f;
            break;
        case eParticleSortMode_YoungestFirst:
            ageWeight = -1.0f;
            break;
        case eParticleSortMode_OldestFirst:
            ageWeight = 1.0f;
            break;
        default:
            break;
        }
    }

    // With row vectors, elements 2, 6, 10 and 14 are the column that yields view-space z, the only
    // coordinate needed here.
    const float* m = params.mViewMatrix.mData;
    const auto* bytes = static_cast<const unsigned char*>(first);
    uint32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto& entry =
            *reinterpret_cast<const ParticleEntryHead*>(bytes + static_cast<std::size_t>(i) * stride);
        const ParticleSharedParams* block = entry.mpParams.Get();
        // Each entry is tested against its own block, since entries in one bucket can point to
        // different ones.
        if (block == nullptr || !block->mbDrawFlag) {
            continue;
        }
        const Vector3& p = entry.mPosition;
        // The view looks along -z, so subtracting z makes distance in front positive: z -10 with
        // radius 1 gives depth 11.
        const float depth = entry.mRadius - (p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
        // Written as a negated range test so that a NaN depth is also skipped.
        if (!(ParticleDrawParams::NearCullDistance(*block) < depth &&
              depth < ParticleDrawParams::FarCullDistance(*block))) {
            continue;
        }
        // kept never passes i, so room for count records is enough. The entry index is stored
        // because packing and sorting separate a record from its entry.
        records[kept++] = ParticleSortRecord{i, depth, ageWeight * entry.mAge + depthWeight * depth};
    }
    // Mode None leaves entry order alone even for strips, whose keys have still been filled in.
    if (params.mSortMode != eParticleSortMode_None) {
        std::sort(records, records + kept, particle_draw_order::DrawsBefore);
    }
    return kept;
}

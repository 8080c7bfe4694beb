// A plain emitter block for the particle vertex tests: alpha scale, colour intensity and size
// factors 1 and no camera-dot fade, so a particle between the default cull distances is drawn
// at full alpha with its own colour and size.
#pragma once

#include "GameEngine/Particles/Emitter/ParticleSharedParams.h"

namespace particle_kernel_test_support {

inline Ptr<ParticleSharedParams> MakePlainDrawBlock() {
    Ptr<ParticleSharedParams> block(new ParticleSharedParams());
    block->mSimParam1 = 1.0f;
    block->mSimParam2 = 1.0f;
    block->mSimParam3 = 0.0f;
    block->mSimParam21 = 1.0f;
    block->mGeometryScale = 1.0f;
    return block;
}

} // namespace particle_kernel_test_support

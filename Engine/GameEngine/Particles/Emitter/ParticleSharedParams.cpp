#include "GameEngine/Particles/Emitter/ParticleSharedParams.h"

#include "Core/Memory/MemoryCategory.h"

#include <cmath>

ObjectPool& ParticleSharedParams::MakePool() {
    // Never destroyed: blocks held by buckets or static records may be let go after static
    // destructors have run.
    return *new ObjectPool(false, "ParticleSharedParams", static_cast<int32_t>(sizeof(ParticleSharedParams)),
                           128, 128, eMemoryCategory_ScenePools);
}

Node* ParticleSharedParams::GetTargetNode() {
    if (mTargetAgentRef.Get() == nullptr) {
        mpTargetNode = nullptr;
        return nullptr;
    }
    return mpTargetNode.Get();
}

int32_t ParticleSharedParams::GetStripSubdivisions(int32_t qualityLevel) const {
    const int32_t level = LODKeyIndex(qualityLevel);
    const float value = mStripSubdivisions * mStripSubdivisionsQuality[level];
    if (!(value > 0.0f)) {
        return 0;
    }
    // Bounded so that a key's value cannot overflow the vertex budget's arithmetic.
    const float rounded = std::floor(value + 0.5f);
    return rounded > 65536.0f ? 65536 : static_cast<int32_t>(rounded);
}

#include "GameEngine/Render/MeshLineInstances.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/MeshInstanceRecords.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/VertexFormats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The inputs whose offsets words 6 to 12 hold.
struct OffsetInput {
    int32_t mSemantic;
    int32_t mIndex;
};
constexpr OffsetInput kOffsetInputs[MeshLineInstances::kOffsetInputCount] = {
    {eGFXPlatformAttribute_Normal, 0},   {eGFXPlatformAttribute_Tangent, 0},
    {eGFXPlatformAttribute_Normal, 1},   {eGFXPlatformAttribute_TexCoord, 0},
    {eGFXPlatformAttribute_TexCoord, 1}, {eGFXPlatformAttribute_Color, 0},
    {eGFXPlatformAttribute_Color, 1},
};

float Blend(float scene, float own, float override) {
    return scene + (own - scene) * override;
}

} // namespace

float MeshLineInstances::ScreenFactor(Camera* mainCamera) {
    if (mainCamera == nullptr) {
        return 1.0f;
    }
    float horizontal = 0.0f;
    float vertical = 0.0f;
    mainCamera->GetFieldOfViewRadians(horizontal, vertical);
    return 1.1546773f / std::max(2.0f * std::tan(horizontal * 0.5f), 0.000001f);
}

float MeshLineInstances::Reach(const RenderObject_Mesh& mesh, const MeshLineSettings& scene,
                               Camera* mainCamera) {
    const float screen = ScreenFactor(mainCamera);
    const float falloff =
        Blend(scene.mFalloff, mesh.mNPRLineFalloff, mesh.mNPRLineFalloffBiasOverride) * screen;
    const float alphaFalloff =
        Blend(scene.mAlphaFalloff, mesh.mNPRLineAlphaFalloff, mesh.mNPRLineAlphaFalloffBiasOverride) * screen;
    return std::max(falloff, alphaFalloff);
}

bool MeshLineInstances::ViewGetsLines(int32_t viewKind, float distance, float boundingRadius, float reach) {
    if (viewKind != 0 && viewKind != 5 && viewKind != 6) {
        return false;
    }
    return distance - boundingRadius <= reach;
}

bool MeshLineInstances::BatchVertexCount(const RenderObject_MeshMaterialInstance& material,
                                         uint32_t primitives, uint32_t& count) {
    const int32_t perPrimitive = LineGenerationVertexCount(material);
    const uint64_t total = static_cast<uint64_t>(perPrimitive) * primitives;
    if (total > std::numeric_limits<uint32_t>::max()) {
        count = 0;
        return false;
    }
    count = static_cast<uint32_t>(total);
    return true;
}

MeshLineSources MeshLineInstances::ChooseSources(const K4GFXVertexState& state,
                                                 K4GFXBuffer* skinnedPositions) {
    MeshLineSources sources;
    sources.mpPositions = skinnedPositions != nullptr
                              ? skinnedPositions
                              : state.FindInputBuffer(eGFXPlatformAttribute_Position, 0);
    const OffsetInput seconds[] = {{eGFXPlatformAttribute_TexCoord, 0},
                                   {eGFXPlatformAttribute_TexCoord, 1},
                                   {eGFXPlatformAttribute_Color, 0},
                                   {eGFXPlatformAttribute_Color, 1}};
    for (const OffsetInput& input : seconds) {
        if ((sources.mpSecond = state.FindInputBuffer(input.mSemantic, input.mIndex)) != nullptr) {
            break;
        }
    }
    return sources;
}

void MeshLineInstances::BuildConstants(const K4GFXVertexState& state, const MeshLineSources& sources,
                                       const MeshLineBatchInputs& inputs,
                                       uint32_t words[kConstantWordCount]) {
    std::fill(words, words + kConstantWordCount, kUnwrittenWord);
    words[0] = sources.mpPositions->mCount;
    words[2] = inputs.mComputeNormalCount;
    words[3] = sources.mpPositions->mStride;
    words[4] = inputs.mFirstLineVertex;
    words[5] = sources.mpSecond->mStride;
    for (int32_t i = 0; i < kOffsetInputCount; ++i) {
        const int32_t slot = state.FindAttributeSlot(kOffsetInputs[i].mSemantic, kOffsetInputs[i].mIndex);
        if (slot >= 0) {
            words[6 + i] = static_cast<uint32_t>(state.mAttributes[slot].mBufferOffset);
        }
    }
    std::copy(inputs.mLineParams, inputs.mLineParams + 7, words + 13);
}

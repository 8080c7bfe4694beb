#include "GameEngine/Lighting/Modules/CinematicLightConstants.h"

#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Lighting/LightVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CinematicLightConstants {

namespace {

void PutFloat(uint32_t* block, uint32_t word, float value) {
    std::memcpy(&block[word], &value, 4);
}

float GetFloat(const uint32_t* block, uint32_t word) {
    float value;
    std::memcpy(&value, &block[word], 4);
    return value;
}

bool IsEnabled(const LightEntry& light) {
    return (light.mFlags & 0x1) != 0;
}

Color LinearOf(const Color& c) {
    Color linear;
    c.ToLinear(linear);
    return linear;
}

} // namespace

void FillBlock(uint32_t* block, int32_t role, const LightEntry& light, float scale, bool shadowedLightWrap) {
    std::memset(block, 0, 13 * 4);
    if (!IsEnabled(light)) {
        return;
    }
    const Color c = LinearOf(light.mColor);
    const float strength = light.mIntensity * light.mDimmer * scale;
    PutFloat(block, 0, c.r * strength);
    PutFloat(block, 1, c.g * strength);
    PutFloat(block, 2, c.b * strength);
    const bool castsShadow = light.mShadowIntensity > 1e-6f && light.mShadowTraceLength > 1e-6f;
    PutFloat(block, 3, castsShadow && !shadowedLightWrap ? 0.0f : light.mWrap);
    PutFloat(block, 4, light.mIntensityDiffuse);
    PutFloat(block, 5, light.mIntensitySpecular);
    PutFloat(block, 6, std::clamp(light.mShadowIntensity, 0.0f, 1.0f));
    PutFloat(block, 7, std::clamp(scale, 0.0f, 1.0f));
    PutFloat(block, 8, -light.mDirection.x);
    PutFloat(block, 9, -light.mDirection.y);
    PutFloat(block, 10, -light.mDirection.z);
    const bool occlusion = light.mHBAOParticipation == eHBAOParticipationTypeForceOn ||
                           (light.mHBAOParticipation == eHBAOParticipationTypeAuto && role != kRoleKey);
    PutFloat(block, 11, occlusion ? 1.0f : 0.0f);
    PutFloat(block, 12, light.mColorCorrectOverride);
}

void Fill(uint32_t* block, uint32_t* const* ambientBlocks, const DrawData& data, bool shadowedLightWrap) {
    // 1. A rig forced at the draw's level takes its lights at full scale and the environment at 1.
    const int32_t level = std::clamp(data.mLODLevel, 0, 2);
    const bool forced = (data.mFlags & (1u << (16 + level))) != 0;
    const float scale = forced ? 1.0f : data.mIntensityCinLight;
    PutFloat(block, 48, forced ? 1.0f : data.mIntensityEnvLight);
    PutFloat(block, 49, data.mEnlightenIntensity);
    PutFloat(block, 50, data.mEnlightenSaturation);

    bool hasAmbient = false;
    for (uint32_t i = 0; ambientBlocks != nullptr && i < kAmbientBlockCount; ++i) {
        hasAmbient = hasAmbient || ambientBlocks[i] != nullptr;
    }
    // 2. Without ambient blocks: key, rim and fill in the three blocks.
    if (!hasAmbient) {
        FillBlock(block, kRoleKey, data.mLights[0], scale, shadowedLightWrap);
        FillBlock(block + kBlockWords, kRoleRim, data.mLights[2], scale, shadowedLightWrap);
        FillBlock(block + 2 * kBlockWords, kRoleFill, data.mLights[1], scale, shadowedLightWrap);
        return;
    }

    // 3. The two strongest lights take blocks 0 and 1 (equal weights keep the rig's order); the
    // weakest goes into the ambient blocks.
    int32_t order[3] = {0, 1, 2};
    float weights[3];
    for (int32_t j = 0; j < 3; ++j) {
        const LightEntry& light = data.mLights[j];
        weights[j] = IsEnabled(light)
                         ? Luminance(LinearOf(light.mColor)) * light.mIntensity *
                               std::max(light.mIntensitySpecular, light.mIntensityDiffuse) * light.mDimmer
                         : 0.0f;
    }
    std::stable_sort(order, order + 3, [&](int32_t a, int32_t b) { return weights[a] > weights[b]; });
    FillBlock(block, kRoleKey, data.mLights[order[0]], scale, shadowedLightWrap);
    FillBlock(block + kBlockWords, kRoleRim, data.mLights[order[1]], scale, shadowedLightWrap);
    std::memset(block + 2 * kBlockWords, 0, 13 * 4);

    const LightEntry& weakest = data.mLights[order[2]];
    if (!IsEnabled(weakest)) {
        return;
    }
    const Color linear = LinearOf(weakest.mColor);
    const float t = weakest.mIntensity * weakest.mDimmer * scale;
    const Vector3 along(-weakest.mDirection.x, -weakest.mDirection.y, -weakest.mDirection.z);
    const float diffuseColour[4] = {
        linear.r * t * weakest.mIntensityDiffuse, linear.g * t * weakest.mIntensityDiffuse,
        linear.b * t * weakest.mIntensityDiffuse, weakest.mIntensityDiffuse * weakest.mColorCorrectOverride};
    const float specularColour[4] = {linear.r * t * weakest.mIntensitySpecular,
                                     linear.g * t * weakest.mIntensitySpecular,
                                     linear.b * t * weakest.mIntensitySpecular,
                                     weakest.mIntensitySpecular * weakest.mColorCorrectOverride};
    float diffuse[9][4] = {};
    float specular[9][4] = {};
    SH9::AddDirectionalLightColor(diffuse, along, diffuseColour, weakest.mWrap);
    SH9::AddDirectionalLightColor(specular, along, specularColour, 0.0f);
    // An ambient block holds per channel its four coefficients, the diffuse rows first.
    for (uint32_t i = 0; i < kAmbientBlockCount; ++i) {
        uint32_t* ambient = ambientBlocks[i];
        if (ambient == nullptr) {
            continue;
        }
        for (uint32_t channel = 0; channel < 4; ++channel) {
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t d = channel * 4 + k;
                PutFloat(ambient, d, GetFloat(ambient, d) + diffuse[k][channel]);
                PutFloat(ambient, 16 + d, GetFloat(ambient, 16 + d) + specular[k][channel]);
            }
        }
    }
}

} // namespace CinematicLightConstants

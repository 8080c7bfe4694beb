#include "Render/Lighting/Shadows/EnvLightShadowRules.h"

#include "Core/Math/MathConstants.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"

#include <algorithm>
#include <cmath>

namespace EnvLightShadowRules {

float UpdatePriority(uint32_t reason, uint32_t lastUpdateFrame, uint32_t frame, float weight) {
    if (reason == eReason_Resized) {
        return kForcedPriority;
    }
    const float age = static_cast<float>(frame - std::min(lastUpdateFrame, frame));
    return reason == eReason_EveryFrame ? (age * 0.04f + 0.2f) * weight : (age * 0.2f + 1.0f) * weight;
}

uint32_t SelectUpdates(UpdateCandidate* candidates, uint32_t count, int32_t& budget) {
    // Insertion: stable without the scratch a library stable sort takes from the heap, and the
    // lists are short (a frame's shadowed lights, at most 256). Forced lights come first whatever
    // the others' priorities (a stale light's can pass the forced priority), so that the
    // max(kept, forced) taken from the front hold all of them.
    const auto before = [](const UpdateCandidate& a, const UpdateCandidate& b) {
        return a.mbForced != b.mbForced ? a.mbForced : a.mPriority > b.mPriority;
    };
    for (uint32_t i = 1; i < count; ++i) {
        const UpdateCandidate moving = candidates[i];
        uint32_t j = i;
        for (; j > 0 && before(moving, candidates[j - 1]); --j) {
            candidates[j] = candidates[j - 1];
        }
        candidates[j] = moving;
    }
    if (budget < 0) {
        return count;
    }
    uint32_t forced = 0;
    for (uint32_t i = 0; i < count; ++i) {
        forced += candidates[i].mbForced ? 1u : 0u;
    }
    const uint32_t kept = std::min(count, static_cast<uint32_t>(budget));
    budget -= static_cast<int32_t>(kept);
    return std::max(kept, forced);
}

int32_t BlurKind(float filterRadius) {
    return filterRadius > 1.5f ? 2 : filterRadius > 0.01f ? 1 : 0;
}

int32_t MakeEVSMEffect(int32_t mode, int32_t blurKind) {
    static constexpr int32_t kEffects[2][3] = {
        {eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur0, eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur3x3,
         eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur9x9},
        {eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0, eEffectType_CS_EnvLightMakeEVSM_Linear_Blur3x3,
         eEffectType_CS_EnvLightMakeEVSM_Linear_Blur9x9},
    };
    if (mode < kModeNonLinear || mode > kModeLinear || blurKind < 0 || blurKind > 2) {
        return -1;
    }
    return kEffects[mode][blurKind];
}

int32_t DistanceShadowQuality(int32_t shadowQuality, float distance, float distanceScale) {
    int32_t quality = shadowQuality;
    if (distanceScale > 0.0f) {
        // Steps past the two a quality can fall are all the same: held to low below.
        const float steps = std::floor(std::max(distance, 0.0f) / distanceScale);
        quality -= steps >= 3.0f ? 3 : static_cast<int32_t>(steps);
    }
    return std::clamp(quality, 0, 2);
}

float ProjectedShadowArea(const EnvLightDesc& light) {
    if (light.mType == eLightEnvType_Point) {
        return 4.0f * kPi * light.mRadius * light.mRadius;
    }
    if (light.mType == eLightEnvType_Spot) {
        const float r = light.mRadius * std::tan(light.mSpotAngleOuter * 0.5f);
        return kPi * r * r;
    }
    return 0.0f;
}

uint32_t WantedMapSize(int32_t shadowQuality, float area) {
    const float wanted = ShadowAtlas::GetWantedSize(shadowQuality, area);
    // NaN and negative sizes want nothing; sizes past any atlas are all "a whole layer".
    if (!(wanted > 0.0f)) {
        return 0;
    }
    return wanted >= 65536.0f ? 65536u : static_cast<uint32_t>(wanted);
}

} // namespace EnvLightShadowRules

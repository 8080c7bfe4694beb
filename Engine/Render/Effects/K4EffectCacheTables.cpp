// Stand-in answers until the effect tables land.
#include "Render/Effects/K4EffectCacheTables.h"

#include <cstdio>

namespace K4EffectCacheTables {

namespace {
const Seam* gpSeam = nullptr;
}

void SetSeam(const Seam* seam) {
    gpSeam = seam;
}

bool IsComputeEffect(uint32_t effectType) {
    if (gpSeam != nullptr && gpSeam->mpIsComputeEffect != nullptr) {
        return gpSeam->mpIsComputeEffect(effectType);
    }
    return effectType == 225;
}

void ResolveStaticKey(uint32_t out[2], uint32_t effectType, const uint32_t requested[2], int32_t quality) {
    if (gpSeam != nullptr && gpSeam->mpResolveStaticKey != nullptr) {
        gpSeam->mpResolveStaticKey(out, effectType, requested, quality);
        return;
    }
    (void)effectType;
    (void)quality;
    out[0] = requested[0];
    out[1] = requested[1];
}

uint32_t ResolveDynamicKey(uint32_t effectType, const uint32_t staticKey[2], uint32_t requested,
                           int32_t quality) {
    if (gpSeam != nullptr && gpSeam->mpResolveDynamicKey != nullptr) {
        return gpSeam->mpResolveDynamicKey(effectType, staticKey, requested, quality);
    }
    (void)effectType;
    (void)staticKey;
    (void)quality;
    return requested;
}

int32_t CountDynamicFeatures(uint32_t effectType, const uint32_t staticKey[2], int32_t quality) {
    if (gpSeam != nullptr && gpSeam->mpCountDynamicFeatures != nullptr) {
        return gpSeam->mpCountDynamicFeatures(effectType, staticKey, quality);
    }
    (void)effectType;
    (void)staticKey;
    (void)quality;
    return 0;
}

int32_t GetCurrentQuality() {
    if (gpSeam != nullptr && gpSeam->mpGetCurrentQuality != nullptr) {
        return gpSeam->mpGetCurrentQuality();
    }
    return 3;
}

uint32_t GetSelectedQualityMask() {
    if (gpSeam != nullptr && gpSeam->mpGetSelectedQualityMask != nullptr) {
        return gpSeam->mpGetSelectedQualityMask();
    }
    return 0x3;
}

int32_t BuildProgramName(char* buffer, int32_t capacity, uint32_t effectType, const uint32_t features[3],
                         int32_t quality, uint64_t materialKey) {
    (void)quality;
    (void)materialKey;
    return std::snprintf(buffer, static_cast<size_t>(capacity), "E%u_%x_%x_%x", effectType, features[0],
                         features[1], features[2]);
}

} // namespace K4EffectCacheTables

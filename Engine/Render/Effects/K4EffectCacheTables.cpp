/*
 * Answers the effect cache's questions through the installed seam's function where that member is
 * set, and otherwise through EffectTables or, for the allowed quality levels, RenderConfig.
 * BuildProgramName has no seam member and goes straight to the tables. Keys and feature sets
 * arrive as plain words and are packed into the tables' own types here, so callers need none of
 * those types. The one shared state is the seam pointer, which is read without a lock on each call
 * that can be replaced.
 */
#include "Render/Effects/K4EffectCacheTables.h"

#include "Render/Effects/EffectTables.h"
#include "Render/Frame/RenderConfig.h"

namespace {

EffectStaticFeatureKey ToStatic(const uint32_t key[2]) {
    EffectStaticFeatureKey out;
    out.mWords[0] = key[0];
    out.mWords[1] = key[1];
    return out;
}

} // namespace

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
    // The range test comes first so that an out-of-range type never reaches GetEffectTypeInfo;
    // such a type counts as not compute.
    return effectType < static_cast<uint32_t>(kEffectTypeCount) &&
           EffectTables::GetEffectTypeInfo(static_cast<int32_t>(effectType)).mCategory ==
               eEffectCategory_Compute;
}

void ResolveStaticKey(uint32_t out[2], uint32_t effectType, const uint32_t requested[2], int32_t quality) {
    if (gpSeam != nullptr && gpSeam->mpResolveStaticKey != nullptr) {
        gpSeam->mpResolveStaticKey(out, effectType, requested, quality);
        return;
    }
    // The request is copied before the call and out is written after it, so on this path out and
    // requested may be the same array.
    EffectStaticFeatureKey resolved;
    EffectTables::ResolveStaticKey(resolved, static_cast<int32_t>(effectType), ToStatic(requested), quality);
    out[0] = resolved.mWords[0];
    out[1] = resolved.mWords[1];
}

uint32_t ResolveDynamicKey(uint32_t effectType, const uint32_t staticKey[2], uint32_t requested,
                           int32_t quality) {
    if (gpSeam != nullptr && gpSeam->mpResolveDynamicKey != nullptr) {
        return gpSeam->mpResolveDynamicKey(effectType, staticKey, requested, quality);
    }
    EffectDynamicFeatureKey request;
    request.mWords[0] = requested;
    EffectDynamicFeatureKey resolved;
    EffectTables::ResolveDynamicKey(resolved, static_cast<int32_t>(effectType), ToStatic(staticKey), request,
                                    quality, kEffectRunningPlatform);
    return resolved.mWords[0];
}

int32_t CountDynamicFeatures(uint32_t effectType, const uint32_t staticKey[2], int32_t quality) {
    if (gpSeam != nullptr && gpSeam->mpCountDynamicFeatures != nullptr) {
        return gpSeam->mpCountDynamicFeatures(effectType, staticKey, quality);
    }
    return EffectTables::CountDynamicFeatures(static_cast<int32_t>(effectType), ToStatic(staticKey), quality);
}

int32_t GetCurrentQuality() {
    if (gpSeam != nullptr && gpSeam->mpGetCurrentQuality != nullptr) {
        return gpSeam->mpGetCurrentQuality();
    }
    return EffectTables::GetCurrentQuality();
}

uint32_t GetSelectedQualityMask() {
    if (gpSeam != nullptr && gpSeam->mpGetSelectedQualityMask != nullptr) {
        return gpSeam->mpGetSelectedQualityMask();
    }
    return EffectTables::QualityMaskFromRenderQualities(RenderConfig::GetAllowedQualityLevels());
}

int32_t BuildProgramName(char* buffer, int32_t capacity, uint32_t effectType, const uint32_t features[3],
                         int32_t quality, uint64_t materialKey) {
    EffectFeatureSet set;
    set.mWords[0] = features[0];
    set.mWords[1] = features[1];
    set.mWords[2] = features[2];
    // One bit for the level, such as 8 for level 3. A level outside 0 to 31 gives an empty mask,
    // because shifting a 32-bit value by such an amount is undefined.
    const uint32_t qualityMask = quality >= 0 && quality < 32 ? 1u << quality : 0u;
    return EffectTables::BuildProgramName(buffer, capacity, static_cast<int32_t>(effectType), set,
                                          qualityMask, materialKey, false, nullptr);
}

} // namespace K4EffectCacheTables

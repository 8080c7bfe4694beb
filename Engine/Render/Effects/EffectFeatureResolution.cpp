// Feature resolution: brings a requested feature key into canonical form, so that equal
// canonical keys share one effect entry and one program however the request was spelled.
// The lighting version is read on every call, never cached.
#include "Render/Effects/EffectTables.h"
#include "Render/Frame/RenderConfig.h"

namespace {

bool HasBit(uint32_t mask, int32_t bit) {
    return bit >= 0 && bit < 32 && (mask & (1u << bit)) != 0;
}

bool InLightingRange(const EffectFeatureInfo& info, int32_t version) {
    return (info.mMinLightingVersion < 0 || version >= info.mMinLightingVersion) &&
           (info.mMaxLightingVersion < 0 || version <= info.mMaxLightingVersion);
}

bool PassesLimits(const EffectFeatureInfo& info, int32_t quality, int32_t version) {
    return !HasBit(info.mDroppedQualities, quality) && InLightingRange(info, version);
}

// Removes, one at a time, the first static feature (lowest index) that fails its limits, its
// requirements or its exclusions against the current key, and starts over after each removal,
// so one removal can make another feature fail in turn. Only the feature carrying an exclusion
// is removed, never the one it names.
void FilterStaticKey(EffectStaticFeatureKey& key, int32_t quality, int32_t version) {
    bool removed = true;
    while (removed) {
        removed = false;
        for (int32_t i = 0; i < kEffectStaticFeatureCount; ++i) {
            if (!key.IsSet(static_cast<uint32_t>(i))) {
                continue;
            }
            const EffectFeatureInfo& info = EffectFeatures::Get(i);
            if (!PassesLimits(info, quality, version) || !EffectBitsContainAll(key, info.mRequires) ||
                EffectBitsIntersect(key, info.mExcludes)) {
                key.Clear(static_cast<uint32_t>(i));
                removed = true;
                break;
            }
        }
    }
}

} // namespace

void EffectTables::ResolveStaticKey(EffectStaticFeatureKey& out, int32_t effectType,
                                    const EffectStaticFeatureKey& requested, int32_t quality) {
    out = EffectBitsAnd(GetEffectTypeInfo(effectType).mQuality[quality].mStaticKeyMask, requested);
    FilterStaticKey(out, quality, RenderConfig::GetLightingVersion());
}

void EffectTables::ResolveStaticKeyFromMask(EffectStaticFeatureKey& out,
                                            const EffectStaticFeatureKey& allowed, int32_t quality) {
    out = allowed;
    FilterStaticKey(out, quality, RenderConfig::GetLightingVersion());
}

bool EffectTables::IsStaticKeyResolved(int32_t effectType, const EffectStaticFeatureKey& key,
                                       int32_t quality) {
    EffectStaticFeatureKey resolved;
    ResolveStaticKey(resolved, effectType, key, quality);
    return resolved == key;
}

void EffectTables::ResolveDynamicKey(EffectDynamicFeatureKey& out, int32_t effectType,
                                     const EffectStaticFeatureKey& staticKey,
                                     const EffectDynamicFeatureKey& requested, int32_t quality,
                                     int32_t platform) {
    out = requested;
    // Implications, applied once: those of the static features present and of the dynamic
    // features requested (not of the ones implied here).
    for (int32_t i = 0; i < kEffectStaticFeatureCount; ++i) {
        if (staticKey.IsSet(static_cast<uint32_t>(i))) {
            out = EffectBitsOr(out, EffectFeatures::Get(i).mImplies);
        }
    }
    for (int32_t i = 0; i < kEffectDynamicFeatureCount; ++i) {
        if (requested.IsSet(static_cast<uint32_t>(i))) {
            out = EffectBitsOr(out, EffectFeatures::Get(kEffectFirstDynamicFeature + i).mImplies);
        }
    }
    out = EffectBitsAnd(out, GetEffectTypeInfo(effectType).mQuality[quality].mDynamicKeyMask);

    // A single pass over a snapshot: requirements are tested against the static key and the
    // snapshot, never against the shrinking result.
    const EffectDynamicFeatureKey snapshot = out;
    const int32_t version = RenderConfig::GetLightingVersion();
    for (int32_t i = 0; i < kEffectDynamicFeatureCount; ++i) {
        if (!snapshot.IsSet(static_cast<uint32_t>(i))) {
            continue;
        }
        const EffectFeatureInfo& info = EffectFeatures::Get(kEffectFirstDynamicFeature + i);
        if (HasBit(info.mDroppedQualities, quality) || HasBit(info.mUnavailablePlatforms, platform) ||
            !EffectBitsContainAll(staticKey, info.mRequires) ||
            EffectBitsIntersect(staticKey, info.mExcludes) ||
            (!EffectBitsEmpty(info.mNeedsOneOf) && !EffectBitsIntersect(info.mNeedsOneOf, snapshot)) ||
            !InLightingRange(info, version)) {
            out.Clear(static_cast<uint32_t>(i));
        }
    }
}

bool EffectTables::IsDynamicKeyResolved(int32_t effectType, const EffectStaticFeatureKey& staticKey,
                                        const EffectDynamicFeatureKey& key, int32_t quality,
                                        int32_t platform) {
    EffectDynamicFeatureKey resolved;
    ResolveDynamicKey(resolved, effectType, staticKey, key, quality, platform);
    return resolved == key;
}

int32_t EffectTables::CountDynamicFeatures(int32_t effectType, const EffectStaticFeatureKey& staticKey,
                                           int32_t quality) {
    const EffectDynamicFeatureKey& mask = GetEffectTypeInfo(effectType).mQuality[quality].mDynamicKeyMask;
    const int32_t version = RenderConfig::GetLightingVersion();
    int32_t count = 0;
    for (int32_t i = 0; i < kEffectDynamicFeatureCount; ++i) {
        if (!mask.IsSet(static_cast<uint32_t>(i))) {
            continue;
        }
        const EffectFeatureInfo& info = EffectFeatures::Get(kEffectFirstDynamicFeature + i);
        if (PassesLimits(info, quality, version) &&
            !HasBit(info.mUnavailablePlatforms, kEffectRunningPlatform) &&
            EffectBitsContainAll(staticKey, info.mRequires)) {
            ++count;
        }
    }
    return count;
}

void EffectTables::GetAvailableDynamicFeatures(EffectDynamicFeatureKey& out, int32_t quality,
                                               int32_t platform) {
    out = EffectDynamicFeatureKey();
    // Feature 83 (the last) is never offered.
    for (int32_t i = 0; i < kEffectDynamicFeatureCount - 1; ++i) {
        const EffectFeatureInfo& info = EffectFeatures::Get(kEffectFirstDynamicFeature + i);
        if (!HasBit(info.mDroppedQualities, quality) && !HasBit(info.mUnavailablePlatforms, platform)) {
            out.Set(static_cast<uint32_t>(i));
        }
    }
}

bool EffectTables::IsFeatureInLightingRange(int32_t feature) {
    return InLightingRange(EffectFeatures::Get(feature), RenderConfig::GetLightingVersion());
}

/*
 * Builds the process-wide effect type table and serves lookups and conversions between feature
 * sets and the split static and dynamic keys. Initialize fills the feature, quality, type, name
 * and parameter tables once and calls the cache's create hook on every start; Shutdown calls only
 * the destroy hook and leaves the tables in place. Everything sits in one TablesState, which the
 * lookups read without locks, so its type entries must not change after the first Initialize. Most
 * feature and quality queries are passed on to EffectFeatures and EffectQuality.
 */
#include "Render/Effects/EffectTables.h"

#include "Core/Diagnostics/Check.h"
#include "Render/Effects/EffectNameTables.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/RenderConfig.h"

#include <cstring>

namespace {

// Indexed by category number, so the order must follow the eEffectCategory values.
constexpr const char* kCategoryNames[eEffectCategory_Count] = {"scene", "particle", "deferred",
                                                               "post",  "utility",  "compute"};

// The hooks are stored beside the tables but do not depend on them: they can be set before
// Initialize and are not cleared by Shutdown.
struct TablesState {
    bool mbInitialized = false;
    EffectTables::CacheHooks mCacheHooks;
    EffectTypeInfo mTypes[kEffectTypeCount];
};

TablesState gTables;

// Works in two passes: the first copies the constant rows, the second derives the key masks and
// name lengths from the copies. Validate recomputes the same values, so a change to the derivation
// here has to be made there too.
void BuildEffectTypes() {
    for (int32_t i = 0; i < kEffectTypeCount; ++i) {
        const EffectTypeRow& row = EffectTypeGetRow(i);
        EffectTypeInfo& info = gTables.mTypes[i];
        // Starts the entry from its defaults, so that fields the row does not supply have a known
        // value before the second pass reads them.
        info = EffectTypeInfo();
        // Only the pointer is copied; it refers to a string literal of the row table, which lives
        // to process end.
        info.mName = row.mName;
        info.mCategory = row.mCategory;
        info.mFeatures = row.mFeatures;
        info.mUnavailablePlatforms = row.mUnavailablePlatforms;
    }
    // The per-quality key masks: the static and dynamic halves of the allowed features plus
    // the level's extra features.
    for (EffectTypeInfo& info : gTables.mTypes) {
        for (EffectTypeQuality& quality : info.mQuality) {
            // The extras are added before the split because they may fall in either half; each key
            // conversion picks out its own range of features.
            const EffectFeatureSet full = EffectBitsOr(info.mFeatures, quality.mExtraFeatures);
            EffectTables::ToStaticKey(quality.mStaticKeyMask, full);
            EffectTables::ToDynamicKey(quality.mDynamicKeyMask, full);
        }
        info.mNameLength = static_cast<int32_t>(std::strlen(info.mName));
    }
}

} // namespace

void EffectTables::Initialize() {
    // A later start would store the same contents; it leaves them alone instead, because the
    // render thread started by the graphics start-up may already read them.
    if (!gTables.mbInitialized) {
        // The build runs from here to the flag in one go on the first call; the type table uses
        // the key conversions of this file, which need no table themselves.
        EffectFeatures::InitializeBitLayout();
        EffectQuality::InitializeDefaults();
        EffectFeatures::InitializeTables();
        BuildEffectTypes();
        EffectNameTables::Initialize();
        EffectParameterTableInitialize();
        // Set after every build step, so IsInitialized does not report true while tables are still
        // being filled.
        gTables.mbInitialized = true;
    }
    // Outside the guard on purpose of the restart case: the tables are kept, but the cache may
    // have been destroyed since the last start and has to be asked for again.
    if (gTables.mCacheHooks.mpCreateIfNone != nullptr) {
        gTables.mCacheHooks.mpCreateIfNone();
    }
}

// mbInitialized stays true, so a later Initialize skips the build and only calls the create hook.
void EffectTables::Shutdown() {
    if (gTables.mCacheHooks.mpDestroy != nullptr) {
        gTables.mCacheHooks.mpDestroy();
    }
}

void EffectTables::Validate() {
    // Before the build the entries hold no names or masks to compare, so there is nothing to check
    // yet.
    if (!kEngineValidate || !gTables.mbInitialized) {
        return;
    }
    for (const EffectTypeInfo& info : gTables.mTypes) {
        ENGINE_VALIDATE_CHECK(info.mFeatures.IsSet(eEffectFeature_CORVANE_TOOL),
                              "every type allows CORVANE_TOOL");
        ENGINE_VALIDATE_CHECK(info.mNameLength == static_cast<int32_t>(std::strlen(info.mName)),
                              "an effect type's name length is its name's");
        for (const EffectTypeQuality& quality : info.mQuality) {
            // Repeats the derivation of BuildEffectTypes from the stored features and extras, so a
            // mask or feature set changed after the build shows up as a mismatch.
            const EffectFeatureSet full = EffectBitsOr(info.mFeatures, quality.mExtraFeatures);
            EffectStaticFeatureKey staticKey;
            EffectDynamicFeatureKey dynamicKey;
            ToStaticKey(staticKey, full);
            ToDynamicKey(dynamicKey, full);
            ENGINE_VALIDATE_CHECK(quality.mStaticKeyMask == staticKey &&
                                      quality.mDynamicKeyMask == dynamicKey,
                                  "the key masks are the halves of the features and the level's extras");
        }
    }
    EffectParameterTableValidate();
}

bool EffectTables::IsInitialized() {
    return gTables.mbInitialized;
}

// Replaces both hooks at once; a null member makes Initialize or Shutdown skip that call. Setting
// them after Initialize does not run the create hook until the next start.
void EffectTables::SetCacheHooks(const CacheHooks& hooks) {
    gTables.mCacheHooks = hooks;
}

const EffectTables::CacheHooks& EffectTables::GetCacheHooks() {
    return gTables.mCacheHooks;
}

const EffectTypeInfo& EffectTables::GetEffectTypeInfo(int32_t effectType) {
    // The caller must pass an index from 0 to kEffectTypeCount - 1. The reference stays valid to
    // process end, as the table is never freed.
    return gTables.mTypes[effectType];
}

const char* EffectTables::GetEffectTypeName(int32_t effectType) {
    return gTables.mTypes[effectType].mName;
}

const EffectFeatureInfo& EffectTables::GetFeatureInfo(int32_t feature) {
    return EffectFeatures::Get(feature);
}

const EffectQualityInfo& EffectTables::GetQualityInfo(int32_t quality) {
    // Only -1 is redirected, to entry 0; any other value is passed on unchanged.
    return EffectQuality::Get(quality == -1 ? 0 : quality);
}

const char* EffectTables::GetQualityName(int32_t quality) {
    return GetQualityInfo(quality).mTechniqueName;
}

const char* EffectTables::GetCategoryName(int32_t category) {
    // The one lookup here that checks its range: an unknown category gives an empty string, never
    // null, so the result can be printed directly.
    return category >= 0 && category < eEffectCategory_Count ? kCategoryNames[category] : "";
}

const EffectFeatureSet& EffectTables::GetStaticFeatures() {
    return EffectFeatures::GetStaticFeatures();
}

const EffectFeatureSet& EffectTables::GetDynamicFeatures() {
    return EffectFeatures::GetDynamicFeatures();
}

const EffectStaticFeatureKey& EffectTables::GetStaticKeyMask() {
    return EffectFeatures::GetStaticKeyMask();
}

const EffectDynamicFeatureKey& EffectTables::GetDynamicKeyMask() {
    return EffectFeatures::GetDynamicKeyMask();
}

uint32_t EffectTables::GetAllQualitiesMask() {
    return kEffectAllQualitiesMask;
}

int32_t EffectTables::GetCurrentQuality() {
    // Read from the render configuration on each call, so a changed quality level takes effect at
    // once.
    return QualityFromRenderQuality(RenderConfig::GetQualityLevel());
}

// Level 3 is missing from the cases because it shares the default, which also catches negative and
// too large values. Level 4 maps to 4, while 5 and -1 both map to eEffectQuality_Low.
int32_t EffectTables::QualityFromRenderQuality(int32_t renderQuality) {
    switch (renderQuality) {
    case 0:
    case 1:
    case 2:
    case 4:
        return renderQuality;
    default:
        return eEffectQuality_Low;
    }
}

// Maps level by level through QualityFromRenderQuality, so the two mappings cannot drift apart.
// Input 0x28 has bits 3 and 5: level 3 sets bit 3, bit 5 lies past the last level, and the result
// is 0x08. Input 0 gives 0.
uint32_t EffectTables::QualityMaskFromRenderQualities(uint32_t renderQualities) {
    uint32_t mask = 0;
    for (int32_t level = 0; level < kEffectQualityCount; ++level) {
        if ((renderQualities & (1u << level)) != 0) {
            mask |= 1u << QualityFromRenderQuality(level);
        }
    }
    return mask;
}

// Static features keep their numbers: feature i becomes key bit i. Features from
// kEffectStaticFeatureCount up are left out without an error.
void EffectTables::ToStaticKey(EffectStaticFeatureKey& out, const EffectFeatureSet& features) {
    out = EffectStaticFeatureKey();
    for (int32_t i = 0; i < kEffectStaticFeatureCount; ++i) {
        if (features.IsSet(static_cast<uint32_t>(i))) {
            out.Set(static_cast<uint32_t>(i));
        }
    }
}

// Dynamic features are renumbered from 0, so feature kEffectFirstDynamicFeature + 6 becomes key
// bit 6. A key bit therefore must not be used as a feature number without adding the base back, as
// ToFeatures does.
void EffectTables::ToDynamicKey(EffectDynamicFeatureKey& out, const EffectFeatureSet& features) {
    out = EffectDynamicFeatureKey();
    for (int32_t i = 0; i < kEffectDynamicFeatureCount; ++i) {
        if (features.IsSet(static_cast<uint32_t>(kEffectFirstDynamicFeature + i))) {
            out.Set(static_cast<uint32_t>(i));
        }
    }
}

// Differs from ToStaticKey in that a feature must also belong to the static feature set; a number
// inside the static range is not enough. This needs the feature tables, so Initialize must have
// run.
void EffectTables::ToStaticKeyMasked(EffectStaticFeatureKey& out, const EffectFeatureSet& features) {
    ToStaticKey(out, EffectBitsAnd(features, EffectFeatures::GetStaticFeatures()));
}

// The dynamic counterpart: the set is cut down to the dynamic feature set first, then renumbered
// from 0.
void EffectTables::ToDynamicKeyMasked(EffectDynamicFeatureKey& out, const EffectFeatureSet& features) {
    ToDynamicKey(out, EffectBitsAnd(features, EffectFeatures::GetDynamicFeatures()));
}

// Puts the two keys back into one set. Converting a set to its keys and back keeps the features of
// the static and dynamic ranges; features outside both are lost on the way.
void EffectTables::ToFeatures(EffectFeatureSet& out, const EffectStaticFeatureKey& staticKey,
                              const EffectDynamicFeatureKey& dynamicKey) {
    out = EffectFeatureSet();
    for (int32_t i = 0; i < kEffectStaticFeatureCount; ++i) {
        if (staticKey.IsSet(static_cast<uint32_t>(i))) {
            out.Set(static_cast<uint32_t>(i));
        }
    }
    for (int32_t i = 0; i < kEffectDynamicFeatureCount; ++i) {
        if (dynamicKey.IsSet(static_cast<uint32_t>(i))) {
            // Adds back the base that ToDynamicKey took off: key bit 0 is feature
            // kEffectFirstDynamicFeature.
            out.Set(static_cast<uint32_t>(kEffectFirstDynamicFeature + i));
        }
    }
}

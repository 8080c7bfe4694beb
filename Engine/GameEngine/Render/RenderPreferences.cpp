/*
 * Reads the user's render settings from the one PreferenceBoundValues object and turns changes of
 * some of them into renderer updates. The reads go straight to the held value, with a few derived
 * ones (ambient-occlusion resolution, blur limit, temporal pass setting) worked out at each call,
 * so nothing is cached here. Changes arrive at OnSettingChanged once InstallHandlers has set it as
 * the hook, and are sorted by key. Handlers that need the render configuration reach it through
 * the function pointers in gConfigurationCalls, which SetConfigurationCalls can swap.
 */
#include "GameEngine/Render/RenderPreferences.h"

#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Render/RenderConfigHooks.h"
#include "GameEngine/Render/Text/RenderObject_Text2.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Frame/RenderConfig.h"

namespace {

PreferenceBoundValues& Prefs() {
    return PreferenceBoundValues::Get();
}

// --- The render configuration's side ---
// The configuration itself, unless a test stands in for it.
bool DefaultConfigurationExists() {
    return RenderConfig::Exists();
}

void DefaultRebuildFrameTables() {
    RenderConfig::RebuildFrameTables();
}

// Neither pointer is ever null: they start at the defaults, and SetConfigurationCalls puts a
// default in place of a null. The handlers therefore call through them unchecked.
RenderPreferences::ConfigurationCalls gConfigurationCalls{&DefaultConfigurationExists,
                                                          &DefaultRebuildFrameTables};

// Rebuilds the configuration's frame tables for its current level; nothing without one.
void RebuildFrameTablesIfConfigured() {
    if (gConfigurationCalls.mpExists()) {
        gConfigurationCalls.mpRebuildFrameTables();
    }
}

// Every open scene's lights refresh.
void RefreshAllLights(int32_t level) {
    // The only call passes kLightRefreshKind, which is 3.
    Scene::RefreshAllLights(level);
}

// Every markup text object lays itself out again under the new leading rule.
void RefreshAllText() {
    RenderObject_Text2::ForceRelayoutAll();
}

// The limit of a depth-of-field quality 1 to 3.
float DOFBlurLimit(int32_t quality) {
    switch (quality) {
    case 1:
        return Prefs().mDOFBlurLimitLow.Get();
    case 2:
        return Prefs().mDOFBlurLimitMedium.Get();
    // Stands for quality 3. LimitDOFBlurRadius filters out the other qualities before calling,
    // since they would get the high limit here.
    default:
        return Prefs().mDOFBlurLimitHigh.Get();
    }
}

// value kept within 0..limit (a NaN gives 0).
float ClampToLimit(float value, float limit) {
    // The comparison is written so that a NaN fails it and becomes 0; testing value < 0 instead
    // would let the NaN through. With a limit of 3, a value of 5 gives 3 and -2 gives 0.
    const float above = value > 0.0f ? value : 0.0f;
    return above < limit ? above : limit;
}

} // namespace

int32_t RenderPreferences::GetDOFQuality() {
    // The stored number is returned without a range check, so a caller has to cope with values
    // outside 0 to 3, as LimitDOFBlurRadius does.
    return Prefs().mDOFQuality.Get().mVal;
}

int32_t RenderPreferences::GetBokehQuality() {
    return Prefs().mBokehQuality.Get().mVal;
}

int32_t RenderPreferences::GetHBAOQuality() {
    return Prefs().mHBAOQuality.Get().mVal;
}

int32_t RenderPreferences::GetEffectiveHBAOResolution() {
    return EffectiveHBAOResolution(Prefs().mHBAOResolution.Get().mVal,
                                   Prefs().mHBAODeinterleaving.Get().mVal);
}

int32_t RenderPreferences::EffectiveHBAOResolution(int32_t resolution, int32_t deinterleaving) {
    constexpr int32_t kDeinterleavingDisabled = 0;
    constexpr int32_t kResolutionFull = 0;
    // A resolution of 2 gives 2 with deinterleaving 0, but 0 with deinterleaving 1.
    return deinterleaving != kDeinterleavingDisabled ? kResolutionFull : resolution;
}

float RenderPreferences::GetHBAOScale() {
    return Prefs().mHBAOScale.Get();
}

float RenderPreferences::GetTAAMaxFrameTime() {
    return Prefs().mTAAMaxFrameTime.Get();
}

int32_t RenderPreferences::GetTAAJitterType() {
    return Prefs().mTAAJitter.Get().mVal;
}

float RenderPreferences::GetTAAJitterScale() {
    return Prefs().mTAAJitterScale.Get();
}

float RenderPreferences::GetLevelWhite() {
    return Prefs().mLevelWhite.Get();
}

float RenderPreferences::GetLevelBlack() {
    return Prefs().mLevelBlack.Get();
}

float RenderPreferences::GetIntensity() {
    return Prefs().mLevelIntensity.Get();
}

void RenderPreferences::SetIntensity(float intensity) {
    // Comes before the check for loaded preferences, so GetIntensity gives the new value even when
    // nothing can be written.
    Prefs().mLevelIntensity.Adopt(intensity);
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    if (!preferences.IsLoaded()) {
        return;
    }
    // Written and saved even when the value did not change, so the stored file has it.
    preferences.GetObject()->SetKeyValue<float>(Symbol(kKeyLevelIntensity), intensity, true);
    // Has to follow SetKeyValue, or the save would miss the new intensity.
    EnginePreferences::SavePreferences();
}

float RenderPreferences::GetDOFNearRadiusLow() {
    return Prefs().mDOFNearRadiusLow.Get();
}

float RenderPreferences::GetDOFFarRadiusLow() {
    return Prefs().mDOFFarRadiusLow.Get();
}

float RenderPreferences::GetDOFNearRadiusMedium() {
    return Prefs().mDOFNearRadiusMedium.Get();
}

float RenderPreferences::GetDOFFarRadiusMedium() {
    return Prefs().mDOFFarRadiusMedium.Get();
}

float RenderPreferences::GetDOFNearRadiusHigh() {
    return Prefs().mDOFNearRadiusHigh.Get();
}

float RenderPreferences::GetDOFFarRadiusHigh() {
    return Prefs().mDOFFarRadiusHigh.Get();
}

// With a low limit of 2 and a high limit of 8, a radius of 4 at quality 1 becomes 2 * (4 / 8) = 1
// when scaling is on. With scaling off, the same radius is only cut to the low limit and gives 2.
float RenderPreferences::LimitDOFBlurRadius(float radius) {
    const int32_t quality = GetDOFQuality();
    if (Prefs().mDOFScaleBlurByQuality.Get()) {
        // The radius as a fraction of the high limit, within 0..1 (a NaN or a zero limit
        // gives 0 or 1, never a NaN).
        const float fraction = ClampToLimit(radius / Prefs().mDOFBlurLimitHigh.Get(), 1.0f);
        switch (quality) {
        case 0:
            return 0.0f;
        case 1:
        case 2: {
            const float limit = DOFBlurLimit(quality);
            return ClampToLimit(limit * fraction, limit);
        }
        // Clamps the radius directly, since scaling by the high limit after dividing by it would
        // only add rounding.
        case 3:
            return ClampToLimit(radius, Prefs().mDOFBlurLimitHigh.Get());
        // An unknown quality has no limit to apply, so even a negative radius passes through
        // unchanged.
        default:
            return radius;
        }
    }
    // Quality 0 lands here when scaling is off and keeps its radius, whereas the scaled branch
    // above returns 0 for it. The test also keeps unknown qualities away from DOFBlurLimit, which
    // would treat them as high.
    if (quality < 1 || quality > 3) {
        return radius;
    }
    return ClampToLimit(radius, DOFBlurLimit(quality));
}

bool RenderPreferences::IsDOFLegacyBlend() {
    return Prefs().mDOFLegacyBlend.Get();
}

int32_t RenderPreferences::GetTemporalPassSetting() {
    const int32_t setting = Prefs().mTemporalPassSetting.Get();
    // A stored -1 reads as 0, while 2 stays 2.
    return setting > 0 ? setting : 0;
}

bool RenderPreferences::IsVerticalSyncEnabled() {
    return Prefs().mVerticalSync.Get();
}

bool RenderPreferences::IgnoreStaticMeshChanges() {
    return Prefs().mIgnoreStaticMeshChanges.Get();
}

bool RenderPreferences::KeepDefaultLightGroup() {
    return Prefs().mKeepDefaultLightGroup.Get();
}

bool RenderPreferences::UseMeshBatchFeature() {
    return Prefs().mMeshBatchFeature.Get();
}

bool RenderPreferences::UseShadowAlphaTest() {
    return Prefs().mShadowAlphaTest.Get();
}

bool RenderPreferences::UseLightKind2Value() {
    return Prefs().mLightKind2Value.Get();
}

bool RenderPreferences::UseEnvironmentLightSecondTerm() {
    return Prefs().mEnvironmentLightSecondTerm.Get();
}

bool RenderPreferences::GetLightGroupSelectionRule() {
    return Prefs().mLightGroupSelectionRule.Get();
}

bool RenderPreferences::GetTextLegacyLeading() {
    return Prefs().mTextLegacyLeading.Get();
}

bool RenderPreferences::GetCameraInputGate() {
    return Prefs().mCameraInputGate.Get();
}

// A setting reacts only if its key has a case here; kKeyLevelIntensity, for one, has none and ends
// in the default.
void RenderPreferences::OnSettingChanged(uint64_t key) {
    switch (key) {
    case kKeyAntialiasType:
        // The objects' draw flags depend on whether the type multisamples; the targets and
        // the post effects on the type itself.
        if (gConfigurationCalls.mpExists()) {
            // Runs only when a configuration exists, unlike the marking for the light-group rule
            // below, which does not ask. The marking comes before the rebuild.
            RenderConfigMarkAllRenderObjectsDirty(kAntialiasDirtyMask);
            gConfigurationCalls.mpRebuildFrameTables();
        }
        break;
    case kKeyDOFQuality:
    case kKeyBokehQuality:
    case kKeyGlowQuality:
    case kKeyHBAOQuality:
    // This key and the deinterleaving key both feed GetEffectiveHBAOResolution, so a change of
    // either can alter its result.
    case kKeyHBAOResolution:
    case kKeyHBAODeinterleaving:
    case kKeyRenderSetting2:
        RebuildFrameTablesIfConfigured();
        break;
    case kKeyLightGroupSelectionRule:
        RenderConfigMarkAllRenderObjectsDirty(kLightGroupSelectionDirtyMask);
        break;
    case kKeyKeepDefaultLightGroup:
    case kKeyLightKind2Value:
        RefreshAllLights(kLightRefreshKind);
        break;
    case kKeyTextLegacyLeading:
        RefreshAllText();
        break;
    default:
        break;
    }
}

void RenderPreferences::InstallHandlers() {
    PreferenceBoundValues::SetRenderSettingsHook(&RenderPreferences::OnSettingChanged);
}

void RenderPreferences::SetConfigurationCalls(const ConfigurationCalls& calls) {
    // The members are handled separately: passing only mpExists sets the rebuild call back to its
    // default instead of keeping the one installed earlier. An empty ConfigurationCalls restores
    // both.
    gConfigurationCalls.mpExists = calls.mpExists != nullptr ? calls.mpExists : &DefaultConfigurationExists;
    gConfigurationCalls.mpRebuildFrameTables =
        calls.mpRebuildFrameTables != nullptr ? calls.mpRebuildFrameTables : &DefaultRebuildFrameTables;
}

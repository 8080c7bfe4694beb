// PreferenceBoundValues: the engine's global values bound to keys of the engine preferences
// (GlobalPrefsObject): the render settings, the two overlay handles, a switch of the session
// event log, two settings of the performance monitor and a switch of the path mover. Every value starts at
// its default and follows its key once the engine has started; the keys exist only as name hashes.
//
// The values are registered, in the order of their declaration below, by the first call of
// RegisterAll (start-up's step that attaches them calls it first). A final shut-down
// unregisters them (GlobalPrefsObjectBase::ShutdownAll); the next RegisterAll in the same
// process registers them again with their defaults, as a new process would have them. A
// restart keeps them registered with their current values.
//
// Values marked "reacts" call the render-settings hook with their key on every change: the
// render preferences' handlers (RenderPreferences, installed by graphics start-up) rebuild the
// render configuration's frame tables, mark render objects dirty or refresh lights or text;
// without the hook nothing reacts. The values the render library reads (vertical sync, the
// anti-aliasing type, the depth-of-field and bokeh qualities, the mesh batch feature and the
// shadow alpha test) are pushed down to RenderPreferenceValues on every change, before the
// hook runs; ignoring static-mesh changes switches node listeners' blocking off
// (NodeListener::SetBlockingDisabled). RegisterAll pushes all of them again, so the copies equal
// the values after a restart too.
//
// Threads: main thread only; readers read Get().mX.Get() directly.
#pragma once

#include "GameEngine/Application/GlobalPrefsObject.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Render/Frame/RenderConfig.h"

#include <cstdint>
#include <iterator>

class K4OverlayData;

// The anti-aliasing type of the render settings (RenderAntialiasType, from the same rows).
struct EnumRenderAntialiasType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {RENDER_ANTIALIAS_TYPE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumRenderAntialiasType::kMetaEnumValues) == 10);
ENGINE_TYPE_NAME(EnumRenderAntialiasType);

// The jitter sequence of temporal anti-aliasing.
struct EnumRenderTAAJitterType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eRenderTAAJitter_None", 1},
                                                        {"eRenderTAAJitter_Uniform2x", 2},
                                                        {"eRenderTAAJitter_Hammersley4x", 3},
                                                        {"eRenderTAAJitter_Hammersley8x", 4}};
};
ENGINE_TYPE_NAME(EnumRenderTAAJitterType);

// Registers the descriptions of the two enumerations above with the engine's types. Start-up
// does it with the other types, before the user's preferences are read: a preference file
// holding one of them cannot be read without its description.
void RegisterPreferenceBoundValueTypes();

// Enumeration values by their number.
template <class E>
constexpr E PreferenceEnum(int32_t value) {
    E result;
    result.mVal = value;
    return result;
}

struct PreferenceBoundValues {
    // The category of the render settings.
    static constexpr int32_t kRenderCategory = 3;
    // The category of the performance monitor's settings.
    static constexpr int32_t kPerformanceMonitorCategory = 5;
    // The category of the others.
    static constexpr int32_t kOtherCategory = 0;

    template <class T>
    using Value = GlobalPrefsObject<T>;

    // Render settings.
    Value<bool> mVerticalSync;
    Value<int32_t> mRenderInt2;
    Value<bool> mLightGroupSelectionRule;
    Value<bool> mRenderBool4;
    Value<bool> mRenderBool5;
    Value<bool> mRenderBool6;
    Value<bool> mDOFLegacyBlend;
    Value<bool> mKeepDefaultLightGroup;
    Value<bool> mTextLegacyLeading;
    Value<bool> mIgnoreStaticMeshChanges;
    Value<float> mLevelBlack;
    Value<float> mLevelWhite;
    Value<float> mLevelIntensity;
    Value<float> mRenderFloat14;
    Value<float> mRenderFloat15;
    Value<float> mRenderFloat16;
    Value<float> mRenderFloat17;
    Value<float> mRenderFloat18;
    Value<float> mRenderFloat19;
    Value<bool> mLightKind2Value;
    Value<bool> mEnvironmentLightSecondTerm;
    Value<bool> mCameraInputGate;
    Value<bool> mDOFScaleBlurByQuality;
    Value<float> mDOFBlurLimitHigh;
    Value<float> mDOFBlurLimitMedium;
    Value<float> mDOFBlurLimitLow;
    Value<int32_t> mRenderInt27;
    Value<bool> mShadowAlphaTest;
    Value<EnumGlowQualityLevel> mGlowQuality;
    Value<EnumDOFQualityLevel> mDOFQuality;
    Value<EnumBokehQualityLevel> mBokehQuality;
    Value<EnumBokehOcclusionType> mBokehOcclusion;
    Value<EnumHBAOResolution> mHBAOResolution;
    Value<EnumHBAOQualityLevel> mHBAOQuality;
    Value<EnumHBAODeinterleaving> mHBAODeinterleaving;
    Value<float> mDOFNearRadiusLow;
    Value<float> mDOFFarRadiusLow;
    Value<float> mDOFNearRadiusMedium;
    Value<float> mDOFFarRadiusMedium;
    Value<float> mDOFNearRadiusHigh;
    Value<float> mDOFFarRadiusHigh;
    Value<EnumHBAOPreset> mHBAOPreset;
    Value<bool> mRenderBool43;
    Value<bool> mRenderBool44;
    Value<bool> mMeshBatchFeature;
    Value<float> mHBAOScale;
    Value<EnumRenderAntialiasType> mAntialiasType;
    Value<int32_t> mTemporalPassSetting;
    Value<int32_t> mRenderInt49;
    Value<int32_t> mRenderInt50;
    Value<float> mTAAMaxFrameTime;
    Value<EnumRenderTAAJitterType> mTAAJitter;
    // The scale of the temporal anti-aliasing jitter.
    Value<float> mTAAJitterScale;
    // The overlay shown as the loading screen (while a new game's data is switched in, and by
    // the loading screen's script functions), and the save indicator shown while a save is
    // written. Both empty by default.
    Value<Handle<K4OverlayData>> mLoadingScreenOverlay;
    Value<Handle<K4OverlayData>> mSecondaryOverlay;
    // The session event log's switch.
    Value<bool> mSessionEventLogSwitch;
    // The performance monitor: enabled, and the least number of frames between two sends.
    Value<bool> mPerformanceMonitorEnabled;
    Value<int32_t> mPerformanceMonitorFlushInterval;
    // The path mover's switch.
    Value<bool> mPathMoverSwitch;

    // The values, registered (or registered again with their defaults after a final shut-down).
    static PreferenceBoundValues& RegisterAll();
    // The values; RegisterAll must have run.
    static PreferenceBoundValues& Get();

    // The hook the reacting values call with their key after a change; null: none.
    using RenderSettingsHook = void (*)(uint64_t key);
    static void SetRenderSettingsHook(RenderSettingsHook hook);

    // The number of values here.
    static constexpr int32_t kValueCount = 59;

private:
    PreferenceBoundValues();
};

#include "GameEngine/Application/PreferenceBoundValues.h"

#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Scene/Node.h"
#include "Render/Frame/RenderPreferenceValues.h"

namespace {

PreferenceBoundValues::RenderSettingsHook gRenderSettingsHook = nullptr;
PreferenceBoundValues* gValues = nullptr;

// The change callback of a reacting value: tells the render configuration which key changed.
template <uint64_t Key, class T>
void ReactToRenderSetting(const T*) {
    if (gRenderSettingsHook != nullptr) {
        gRenderSettingsHook(Key);
    }
}

// The values the render library reads are pushed down to it on every change.
void PushMeshBatchFeature(const bool* on) {
    RenderPreferenceValues::SetMeshBatchFeature(*on);
}

void PushShadowAlphaTest(const bool* on) {
    RenderPreferenceValues::SetShadowAlphaTest(*on);
}

// Ignoring static-mesh changes switches node listeners' blocking changes off engine-wide.
void PushIgnoreStaticMeshChanges(const bool* on) {
    NodeListener::SetBlockingDisabled(*on);
}

void PushVerticalSync(const bool* on) {
    RenderPreferenceValues::SetVerticalSync(*on);
}

// These are both pushed down and reacted to: the render library reads the new value while the
// handler rebuilds what depends on it.
void PushAntialiasType(const EnumRenderAntialiasType* type) {
    RenderPreferenceValues::SetAntiAliasingType(type->mVal);
    ReactToRenderSetting<0xC276CCEFB65C7B80ull>(type);
}

void PushDOFQuality(const EnumDOFQualityLevel* quality) {
    RenderPreferenceValues::SetDOFQuality(quality->mVal);
    ReactToRenderSetting<0x6A9F07EB82EDCC95ull>(quality);
}

void PushBokehQuality(const EnumBokehQualityLevel* quality) {
    RenderPreferenceValues::SetBokehQuality(quality->mVal);
    ReactToRenderSetting<0xB452EA64050F5DADull>(quality);
}

// The ambient-occlusion resolution in effect depends on both values: a change of either pushes
// it again (reading the other from the values, which exist by the time the preferences can
// change them) and runs the handler.

void PushHBAOResolution(const EnumHBAOResolution* resolution) {
    if (gValues != nullptr) {
        RenderPreferenceValues::SetHBAOResolution(RenderPreferences::EffectiveHBAOResolution(
            resolution->mVal, gValues->mHBAODeinterleaving.Get().mVal));
    }
    ReactToRenderSetting<0x1EECEB2E8B2266E4ull>(resolution);
}

void PushHBAODeinterleaving(const EnumHBAODeinterleaving* deinterleaving) {
    if (gValues != nullptr) {
        RenderPreferenceValues::SetHBAOResolution(RenderPreferences::EffectiveHBAOResolution(
            gValues->mHBAOResolution.Get().mVal, deinterleaving->mVal));
    }
    ReactToRenderSetting<0x4B47D1E9DB10E5A9ull>(deinterleaving);
}

// The copies the render library and the node listeners read take the values as they are now:
// the defaults after a first or fresh registration, the kept values after a restart. A
// restart's attaching pushes only values that differ from the kept ones, so copies put back to
// their defaults here would stay apart from the values.
void PushCopies(const PreferenceBoundValues& values) {
    RenderPreferenceValues::SetVerticalSync(values.mVerticalSync.Get());
    RenderPreferenceValues::SetMeshBatchFeature(values.mMeshBatchFeature.Get());
    RenderPreferenceValues::SetShadowAlphaTest(values.mShadowAlphaTest.Get());
    RenderPreferenceValues::SetAntiAliasingType(values.mAntialiasType.Get().mVal);
    RenderPreferenceValues::SetDOFQuality(values.mDOFQuality.Get().mVal);
    RenderPreferenceValues::SetBokehQuality(values.mBokehQuality.Get().mVal);
    RenderPreferenceValues::SetHBAOResolution(RenderPreferences::EffectiveHBAOResolution(
        values.mHBAOResolution.Get().mVal, values.mHBAODeinterleaving.Get().mVal));
    NodeListener::SetBlockingDisabled(values.mIgnoreStaticMeshChanges.Get());
}

template <class E>
E Enum(int32_t value) {
    return PreferenceEnum<E>(value);
}

constexpr int32_t kRender = PreferenceBoundValues::kRenderCategory;
constexpr int32_t kOther = PreferenceBoundValues::kOtherCategory;
constexpr int32_t kPerformanceMonitor = PreferenceBoundValues::kPerformanceMonitorCategory;

} // namespace

// Members are constructed, and so registered, in declaration order.
PreferenceBoundValues::PreferenceBoundValues()
    : mVerticalSync(kRender, 0x1390E228077804ABull, true, &PushVerticalSync),
      mRenderInt2(kRender, 0x0F93824E0D2FFE45ull, 0, &ReactToRenderSetting<0x0F93824E0D2FFE45ull, int32_t>),
      mLightGroupSelectionRule(kRender, 0x894D9A672017D604ull, true,
                               &ReactToRenderSetting<0x894D9A672017D604ull, bool>),
      mRenderBool4(kRender, 0x851C5F55C477E70Bull, false),
      mRenderBool5(kRender, 0x230F6DB7DD6C6CA7ull, false),
      mRenderBool6(kRender, 0x4A7DDDF0EE1F1455ull, false),
      mDOFLegacyBlend(kRender, 0x0557B457D035E6CCull, false),
      mKeepDefaultLightGroup(kRender, 0xA4848D019321037Aull, true,
                             &ReactToRenderSetting<0xA4848D019321037Aull, bool>),
      mTextLegacyLeading(kRender, 0xF0DD4BAABC82AB7Dull, false,
                         &ReactToRenderSetting<0xF0DD4BAABC82AB7Dull, bool>),
      mIgnoreStaticMeshChanges(kRender, 0xB438A8E4A65E3F59ull, false, &PushIgnoreStaticMeshChanges),
      mLevelBlack(kRender, 0xA660B3E932A5944Dull, 0.0f), mLevelWhite(kRender, 0x533D153D0424537Eull, 1.0f),
      mLevelIntensity(kRender, 0xB7CE66FEAA96008Dull, 1.0f),
      mRenderFloat14(kRender, 0xB53FBF2279A16F04ull, 0.8f),
      mRenderFloat15(kRender, 0xE6A8C1AA06A4C4A4ull, 0.7f),
      mRenderFloat16(kRender, 0x31A6D47E9F6304ABull, 0.7f),
      mRenderFloat17(kRender, 0xF83C9895FA6C7542ull, 0.7f),
      mRenderFloat18(kRender, 0x820B68A8DF7678F1ull, 0.7f),
      mRenderFloat19(kRender, 0x6871ABD566EB84D2ull, 1.0f),
      mLightKind2Value(kRender, 0xAD4349F7466B71D8ull, true,
                       &ReactToRenderSetting<0xAD4349F7466B71D8ull, bool>),
      mEnvironmentLightSecondTerm(kRender, 0x89E7838242B73A75ull, true),
      mCameraInputGate(kRender, 0xC85AE6F23CEF6EEFull, false),
      mDOFScaleBlurByQuality(kRender, 0x64ACEF819AFAB5A5ull, true),
      mDOFBlurLimitHigh(kRender, 0x5C79BF08A121F0F3ull, 48.0f),
      mDOFBlurLimitMedium(kRender, 0x8CAB6E37225F8420ull, 32.0f),
      mDOFBlurLimitLow(kRender, 0x8DC9ECA7FE90F264ull, 24.0f),
      mRenderInt27(kRender, 0x166BE523B8265D1Dull, 2),
      mShadowAlphaTest(kRender, 0x9B32851CBA0EA8EFull, false, &PushShadowAlphaTest),
      mGlowQuality(kRender, 0xEAD1338FF5DCE428ull, Enum<EnumGlowQualityLevel>(0),
                   &ReactToRenderSetting<0xEAD1338FF5DCE428ull, EnumGlowQualityLevel>),
      mDOFQuality(kRender, 0x6A9F07EB82EDCC95ull, Enum<EnumDOFQualityLevel>(2), &PushDOFQuality),
      mBokehQuality(kRender, 0xB452EA64050F5DADull, Enum<EnumBokehQualityLevel>(3), &PushBokehQuality),
      mBokehOcclusion(kRender, 0xA1E43599697F651Dull, Enum<EnumBokehOcclusionType>(3)),
      mHBAOResolution(kRender, 0x1EECEB2E8B2266E4ull, Enum<EnumHBAOResolution>(1), &PushHBAOResolution),
      mHBAOQuality(kRender, 0xF8B9E4FD49FEF090ull, Enum<EnumHBAOQualityLevel>(3),
                   &ReactToRenderSetting<0xF8B9E4FD49FEF090ull, EnumHBAOQualityLevel>),
      mHBAODeinterleaving(kRender, 0x4B47D1E9DB10E5A9ull, Enum<EnumHBAODeinterleaving>(2),
                          &PushHBAODeinterleaving),
      mDOFNearRadiusLow(kRender, 0x7794B96E5E0C87EBull, 0.1f),
      mDOFFarRadiusLow(kRender, 0x791D86A169E60F10ull, 0.1f),
      mDOFNearRadiusMedium(kRender, 0xD89193050D8258E2ull, 0.05f),
      mDOFFarRadiusMedium(kRender, 0xD618ACCA3A68D019ull, 0.05f),
      mDOFNearRadiusHigh(kRender, 0x4E61D31443E396E9ull, 0.025f),
      mDOFFarRadiusHigh(kRender, 0x160FFD35A0124C15ull, 0.025f),
      mHBAOPreset(kRender, 0xD43600F77BAC7B70ull, Enum<EnumHBAOPreset>(5)),
      mRenderBool43(kRender, 0x8D535E9ED1F21854ull, false),
      mRenderBool44(kRender, 0xBCFEA9B4BC911A2Full, false),
      mMeshBatchFeature(kRender, 0xBA4BF9CA74D261B6ull, true, &PushMeshBatchFeature),
      mHBAOScale(kRender, 0xF6A847D8D3A24968ull, 1.0f),
      mAntialiasType(kRender, 0xC276CCEFB65C7B80ull, Enum<EnumRenderAntialiasType>(7), &PushAntialiasType),
      mTemporalPassSetting(kRender, 0x1DD69F4DE6386C35ull, 2),
      mRenderInt49(kRender, 0x75DCB27DFAF9A725ull, 16), mRenderInt50(kRender, 0xACD9BBE40C508137ull, 235),
      mTAAMaxFrameTime(kRender, 0xD85B7EBF3C9A4E39ull, 0.1f),
      mTAAJitter(kRender, 0xC569D4BF19DBB849ull, Enum<EnumRenderTAAJitterType>(1)),
      mTAAJitterScale(kRender, 0xE2A5040C89A86516ull, 1.0f),
      mLoadingScreenOverlay(kOther, 0x7527A2463575F5C1ull, Handle<K4OverlayData>()),
      mSecondaryOverlay(kOther, 0xB9B5F1DD7074D7B9ull, Handle<K4OverlayData>()),
      mSessionEventLogSwitch(kOther, 0xDF94D51D6CE9DDEBull, true),
      mPerformanceMonitorEnabled(kPerformanceMonitor, 0x6C43F595F5214CD9ull, false),
      mPerformanceMonitorFlushInterval(kPerformanceMonitor, 0x302275360CCA0314ull, 30),
      mPathMoverSwitch(kOther, 0x343E705F9B56EC16ull, false) {}

PreferenceBoundValues& PreferenceBoundValues::RegisterAll() {
    // Made once for the process and never destroyed: readers may run until the process ends.
    if (gValues == nullptr) {
        gValues = new PreferenceBoundValues();
        PushCopies(*gValues);
        return *gValues;
    }
    GlobalPrefsObjectBase* first = &gValues->mVerticalSync;
    if (!first->IsRegistered()) {
        // A final shut-down unregistered every value: a new engine starts from the defaults,
        // in the same order as before.
        GlobalPrefsObjectBase* values[] = {&gValues->mVerticalSync,
                                           &gValues->mRenderInt2,
                                           &gValues->mLightGroupSelectionRule,
                                           &gValues->mRenderBool4,
                                           &gValues->mRenderBool5,
                                           &gValues->mRenderBool6,
                                           &gValues->mDOFLegacyBlend,
                                           &gValues->mKeepDefaultLightGroup,
                                           &gValues->mTextLegacyLeading,
                                           &gValues->mIgnoreStaticMeshChanges,
                                           &gValues->mLevelBlack,
                                           &gValues->mLevelWhite,
                                           &gValues->mLevelIntensity,
                                           &gValues->mRenderFloat14,
                                           &gValues->mRenderFloat15,
                                           &gValues->mRenderFloat16,
                                           &gValues->mRenderFloat17,
                                           &gValues->mRenderFloat18,
                                           &gValues->mRenderFloat19,
                                           &gValues->mLightKind2Value,
                                           &gValues->mEnvironmentLightSecondTerm,
                                           &gValues->mCameraInputGate,
                                           &gValues->mDOFScaleBlurByQuality,
                                           &gValues->mDOFBlurLimitHigh,
                                           &gValues->mDOFBlurLimitMedium,
                                           &gValues->mDOFBlurLimitLow,
                                           &gValues->mRenderInt27,
                                           &gValues->mShadowAlphaTest,
                                           &gValues->mGlowQuality,
                                           &gValues->mDOFQuality,
                                           &gValues->mBokehQuality,
                                           &gValues->mBokehOcclusion,
                                           &gValues->mHBAOResolution,
                                           &gValues->mHBAOQuality,
                                           &gValues->mHBAODeinterleaving,
                                           &gValues->mDOFNearRadiusLow,
                                           &gValues->mDOFFarRadiusLow,
                                           &gValues->mDOFNearRadiusMedium,
                                           &gValues->mDOFFarRadiusMedium,
                                           &gValues->mDOFNearRadiusHigh,
                                           &gValues->mDOFFarRadiusHigh,
                                           &gValues->mHBAOPreset,
                                           &gValues->mRenderBool43,
                                           &gValues->mRenderBool44,
                                           &gValues->mMeshBatchFeature,
                                           &gValues->mHBAOScale,
                                           &gValues->mAntialiasType,
                                           &gValues->mTemporalPassSetting,
                                           &gValues->mRenderInt49,
                                           &gValues->mRenderInt50,
                                           &gValues->mTAAMaxFrameTime,
                                           &gValues->mTAAJitter,
                                           &gValues->mTAAJitterScale,
                                           &gValues->mLoadingScreenOverlay,
                                           &gValues->mSecondaryOverlay,
                                           &gValues->mSessionEventLogSwitch,
                                           &gValues->mPerformanceMonitorEnabled,
                                           &gValues->mPerformanceMonitorFlushInterval,
                                           &gValues->mPathMoverSwitch};
        static_assert(std::size(values) == kValueCount, "every value is registered again");
        for (GlobalPrefsObjectBase* value : values) {
            value->Register(true);
        }
    }
    PushCopies(*gValues);
    return *gValues;
}

void RegisterPreferenceBoundValueTypes() {
    GetMetaClassDescription<EnumRenderAntialiasType>();
    GetMetaClassDescription<EnumRenderTAAJitterType>();
}

PreferenceBoundValues& PreferenceBoundValues::Get() {
    return gValues != nullptr ? *gValues : RegisterAll();
}

void PreferenceBoundValues::SetRenderSettingsHook(RenderSettingsHook hook) {
    gRenderSettingsHook = hook;
}

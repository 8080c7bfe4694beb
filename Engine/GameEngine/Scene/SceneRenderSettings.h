// SceneRenderSettings: the render and environment settings a scene mirrors from its scene
// agent's keys (post effects, tone mapping, ambient occlusion, depth of field, screen-space
// lines, sun shafts, fog, HDR output, wind, the lighting environment and its shadows, specular
// multipliers, brush rendering and the colour lookup). One field per key; the scene's key
// setters (SceneInstData binds them) are the only writers, the frame builder and the render
// passes read them every frame.
//
// Invariant: the tone-mapping white points hold at least kMinWhitePoint and the clamped
// tone-mapping values are never negative; every other field holds the key's value as given.
// The sign keys are kept as flags (true where the value is below 0).
//
// Lifetime: a member of its Scene. Threads: main thread.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Render/Device/K4Texture.h"
#include "Render/Lighting/LightProbeData.h"

#include <cstdint>
#include <type_traits>
#include <utility>

// Three flags stored from the signs of a vector's components.
struct SceneSignFlags {
    bool mX = false;
    bool mY = false;
    bool mZ = false;
};

struct SceneRenderSettings {
    static constexpr float kMinWhitePoint = 0.000001f;

    // The scene's ambient light.
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};

    // NPR lines, glow, colour, anti-aliasing and levels.
    bool mbAfterEffectsEnabled = false;
    bool mbGenerateNPRLines = false;
    float mNPRLinesFalloff = 25.0f;
    float mNPRLinesBias = 12.5f;
    float mNPRLinesAlphaFalloff = 25.0f;
    float mNPRLinesAlphaBias = 12.0f;
    Color mGlowClearColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mGlowSigmaScale = 0.0f;
    bool mbAntiAliasing = false;
    float mTAAWeight = 0.0f;
    bool mbColorEnabled = false;
    Color mColorTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mColorOpacity = 0.0f;
    float mNoiseScale = 0.0f;
    bool mbSharpShadowsEnabled = false;
    bool mbLevelsEnabled = false;
    float mLevelsBlackPoint = 0.0f;
    float mLevelsWhitePoint = 1.0f;
    float mLevelsIntensity = 1.0f;
    float mLevelsBlackPointHDR = 0.0f;
    float mLevelsWhitePointHDR = 1.0f;
    float mLevelsIntensityHDR = 1.0f;

    // Tone mapping.
    EnumTonemapType mTonemapType;
    bool mbTonemapEnabled = false;
    bool mbTonemapDOFEnabled = false;
    float mTonemapIntensity = 0.0f;
    float mTonemapWhitePoint = 1.0f;
    float mTonemapBlackPoint = 0.0f;
    float mTonemapFilmicPivot = 0.1f;
    float mTonemapFilmicShoulderIntensity = 0.0f;
    float mTonemapFilmicToeIntensity = 1.0f;
    bool mbTonemapFilmicSign = false;
    float mTonemapFarWhitePoint = 1.0f;
    float mTonemapFarBlackPoint = 0.0f;
    float mTonemapFarFilmicPivot = 0.1f;
    float mTonemapFarFilmicShoulderIntensity = 0.0f;
    float mTonemapFarFilmicToeIntensity = 1.0f;
    bool mbTonemapFarFilmicSign = false;
    bool mbTonemapRGBEnabled = false;
    bool mbTonemapRGBDOFEnabled = false;
    Vector3 mTonemapRGBBlackPoints{0.0f, 0.0f, 0.0f};
    Vector3 mTonemapRGBWhitePoints{1.0f, 1.0f, 1.0f};
    Vector3 mTonemapRGBPivots{0.1f, 0.1f, 0.1f};
    Vector3 mTonemapRGBShoulderIntensities{0.0f, 0.0f, 0.0f};
    Vector3 mTonemapRGBToeIntensities{0.0f, 0.0f, 0.0f};
    SceneSignFlags mTonemapRGBSigns;
    Vector3 mTonemapRGBFarBlackPoints{0.0f, 0.0f, 0.0f};
    Vector3 mTonemapRGBFarWhitePoints{1.0f, 1.0f, 1.0f};
    Vector3 mTonemapRGBFarPivots{0.1f, 0.1f, 0.1f};
    Vector3 mTonemapRGBFarShoulderIntensities{0.0f, 0.0f, 0.0f};
    Vector3 mTonemapRGBFarToeIntensities{0.0f, 0.0f, 0.0f};
    SceneSignFlags mTonemapRGBFarSigns;

    // Bloom and ambient occlusion.
    float mBloomThreshold = 0.0f;
    float mBloomIntensity = 0.0f;
    bool mbAmbientOcclusionEnabled = false;
    float mAmbientOcclusionIntensity = 0.0f;
    float mAmbientOcclusionFalloff = 0.0f;
    float mAmbientOcclusionRadius = 0.0f;
    float mAmbientOcclusionLightmap = 0.0f;
    bool mbHBAOEnabled = false;
    bool mbHBAODebug = false;
    float mHBAORadius = 0.0f;
    float mHBAOMaxRadiusPercent = 0.0f;
    float mHBAOHemisphereBias = 0.0f;
    float mHBAOIntensity = 0.0f;
    float mHBAOOcclusionScale = 0.0f;
    float mHBAOLuminanceScale = 0.0f;
    float mHBAOMaxDistance = 0.0f;
    float mHBAODistanceFalloff = 0.0f;
    float mHBAOBlurSharpness = 0.0f;

    // Depth of field and vignette.
    bool mbDOFEnabled = false;
    bool mbDOFFOVAdjustEnabled = false;
    bool mbDOFAutoFocusEnabled = false;
    float mDOFNear = 0.0f;
    float mDOFFar = 0.0f;
    float mDOFNearFalloff = 0.0f;
    float mDOFFarFalloff = 0.0f;
    float mDOFNearMax = 0.0f;
    float mDOFFarMax = 0.0f;
    float mDOFVignetteMax = 0.0f;
    float mDOFDebug = 0.0f;
    float mDOFCoverageBoost = 1.5f;
    float mForceLinearDepthOffset = 0.0f;
    bool mbVignetteTintEnabled = false;
    bool mbVignetteDOFEnabled = false;
    Color mVignetteTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mVignetteFalloff = 0.0f;
    float mVignetteCenter = 0.0f;
    float mVignetteCorners = 0.0f;

    // Screen-space lines and sun shafts.
    bool mbSSLinesEnabled = false;
    Color mSSLinesColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mSSLinesColor2{0.0f, 0.0f, 0.0f, 1.0f};
    float mSSLinesThickness = 0.0f;
    float mSSLinesDepthFadeNear = 0.0f;
    float mSSLinesDepthFadeFar = 0.0f;
    float mSSLinesDepthMagnitude = 0.0f;
    float mSSLinesDepthExponent = 0.0f;
    Vector3 mSSLinesLightDirection{0.0f, 0.0f, 0.0f};
    float mSSLinesLightMagnitude = 0.0f;
    float mSSLinesLightExponent = 0.0f;
    float mSSLinesNormalMagnitude = 0.0f;
    int32_t mSSLinesDebug = 0;
    bool mbSunShaftsEnabled = false;
    Color mSunShaftsColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mSunShaftsIntensity = 0.0f;
    float mSunShaftsThreshold = 0.0f;
    float mSunShaftsRadius = 0.0f;
    float mSunShaftsBlurRadius = 0.0f;
    int32_t mSunShaftsSampleCount = 0;
    int32_t mSunShaftsIterationCount = 0;
    float mSunShaftsResolution = 0.0f;
    Vector3 mSunShaftsPosition{0.0f, 0.0f, 0.0f};
    Symbol mSunShaftsPositionAgent;

    // Fog, HDR output and wind.
    bool mbFogEnabled = false;
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFogAlpha = 1.0f;
    float mFogNearPlane = 0.0f;
    float mFogFarPlane = 0.0f;
    float mPaperWhiteNits = 500.0f;
    float mGraphicBlackThreshold = 0.0f;
    float mGraphicBlackSoftness = 0.0f;
    float mGraphicBlackAlpha = 0.0f;
    float mGraphicBlackNear = 0.0f;
    float mGraphicBlackFar = 0.0f;
    Vector3 mWindDirection{0.0f, 0.0f, 0.0f};
    float mWindSpeed = 0.0f;
    float mWindIdleStrength = 0.0f;
    float mWindIdleSpatialFrequency = 0.0f;
    float mWindGustSpeed = 0.0f;
    float mWindGustStrength = 0.0f;
    float mWindGustSpatialFrequency = 0.0f;
    float mWindGustIdleStrengthMultiplier = 0.0f;
    float mWindGustSeparationExponent = 0.0f;

    // Lighting environment.
    bool mbLightEnvReflectionEnabled = false;
    bool mbLightEnvBakeEnabled = false;
    Handle<K4Texture> mhLightEnvReflectionTexture;
    float mLightEnvReflectionIntensity = 0.0f;
    Color mLightEnvReflectionTint{0.0f, 0.0f, 0.0f, 1.0f};
    bool mbLightEnvEnabled = false;
    Handle<LightProbeData> mhLightEnvProbeData;
    float mLightEnvIntensity = 0.0f;
    float mLightEnvReflectionIntensityShadow = 0.0f;
    float mLightEnvSaturation = 0.0f;
    Color mLightEnvTint{0.0f, 0.0f, 0.0f, 1.0f};
    Color mLightEnvBackgroundColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mLightEnvProbeResolutionXZ = 0.0f;
    float mLightEnvProbeResolutionY = 0.0f;
    float mLightEnvShadowMomentBias = 0.0f;
    float mLightEnvShadowDepthBias = 0.0f;
    float mLightEnvShadowPositionOffsetBias = 0.0f;
    float mLightEnvShadowLightBleedReduction = 0.0f;
    float mLightEnvShadowMinDistance = 0.0f;
    float mLightEnvShadowMaxDistance = 0.0f;
    float mLightEnvDynamicShadowMaxDistance = 0.0f;
    float mLightEnvShadowCascadeSplitBias = 0.0f;
    bool mbLightEnvShadowAutoDepthBounds = false;
    int32_t mLightEnvShadowMaxUpdates = -1;
    float mLightShadowTraceMaxDistance = 0.0f;
    Vector3 mLightStaticShadowBoundsMin{0.0f, 0.0f, 0.0f};
    Vector3 mLightStaticShadowBoundsMax{0.0f, 0.0f, 0.0f};
    Handle<K4Texture> mhEnvLightShadowGoboTexture;
    bool mbSpecularMultiplierEnabled = false;
    float mSpecularColorMultiplier = 1.0f;
    float mSpecularIntensityMultiplier = 1.0f;
    float mSpecularExponentMultiplier = 1.0f;
    bool mbHDRLightmapsEnabled = false;
    float mHDRLightmapsIntensity = 1.0f;

    // Brush and scene colour lookup.
    bool mbBrushDOFEnable = false;
    bool mbBrushOutlineEnable = false;
    bool mbBrushOutlineFilterEnable = false;
    float mBrushOutlineSize = 0.0f;
    float mBrushOutlineThreshold = 0.0f;
    float mBrushOutlineColorThreshold = 0.0f;
    float mBrushOutlineFalloff = 0.0f;
    float mBrushNearOutlineScale = 0.0f;
    Handle<K4Texture> mhBrushNearTexture;
    Handle<K4Texture> mhBrushFarTexture;
    float mBrushNearScale = 0.0f;
    float mBrushNearDetail = 0.0f;
    float mBrushFarScale = 0.0f;
    float mBrushFarDetail = 0.0f;
    float mBrushFarScaleBoost = 0.0f;
    float mBrushFarPlane = 0.0f;
    float mBrushFarPlaneFalloff = 0.0f;
    float mBrushFarPlaneMaxScale = 0.0f;
    Handle<K4Texture> mhColorLookupTexture;
    Handle<K4Texture> mhColorOverrideLookupTexture;
    float mColorLookupIntensity = 0.0f;
};

// The type of the settings member Field points at.
template <auto Field>
using SceneRenderSettingType = std::remove_cvref_t<decltype(std::declval<SceneRenderSettings&>().*Field)>;

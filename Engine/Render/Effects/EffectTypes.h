// The 226 effect types: the named shading techniques ("Mesh", "Particle", "FX_Glow" ...) every
// program is a variant of, each with its category, the features it can be built with, the
// per-quality key masks derived from them and the platforms it is not used on.
//
// Invariant: indices 0-225 are fixed and are how effect types are addressed everywhere; some
// names repeat (variants differing only in the shader build behind them, e.g. the MSAA sample
// count), so a name never identifies an effect type. Every type allows CORVANE_TOOL.
// mQuality[q].mStaticKeyMask / mDynamicKeyMask are the static and dynamic halves of
// mFeatures | mQuality[q].mExtraFeatures.
//
// Threads: written on the main thread by EffectTables::Initialize; read-only afterwards.
#pragma once

#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/EffectQuality.h"

#include <cstdint>

constexpr int32_t kEffectTypeCount = 226;

// Category 5 marks compute effects: their programs have no vertex stage.
enum EffectCategory : int32_t {
    eEffectCategory_None = -1,
    eEffectCategory_Scene = 0,
    eEffectCategory_Particle = 1,
    eEffectCategory_Deferred = 2,
    eEffectCategory_Post = 3,
    eEffectCategory_Utility = 4,
    eEffectCategory_Compute = 5,
    eEffectCategory_Count = 6,
};

// The effect types by index. Repeated names get a distinguishing ending here only (the
// MSAA sample count, the Gaussian size, or _B for a second type of the same name).
enum EffectType : int32_t {
    eEffectType_Mesh = 0,
    eEffectType_Particle = 1,
    eEffectType_ParticleGlow = 2,
    eEffectType_ParticleForceLinearDepth = 3,
    eEffectType_Particle_Xbox_Instanced = 4,
    eEffectType_DeferredDecalGBuffer = 5,
    eEffectType_DeferredDecalEmissive = 6,
    eEffectType_DeferredDecalGlow = 7,
    eEffectType_SceneSimple = 8,
    eEffectType_SceneSimple_Texture = 9,
    eEffectType_SceneSimple_Cone = 10,
    eEffectType_SceneNPRLinesCS_Rasterize = 11,
    eEffectType_SceneNPRLinesCS_LinearDepth = 12,
    eEffectType_ScenePreZ = 13,
    eEffectType_ScenePreZLines = 14,
    eEffectType_SceneForceLinearDepth = 15,
    eEffectType_SceneShadowMap = 16,
    eEffectType_SceneGlow = 17,
    eEffectType_SceneGBuffer = 18,
    eEffectType_SceneGBufferLines = 19,
    eEffectType_SceneToonOutline = 20,
    eEffectType_SceneToonOutline2 = 21,
    eEffectType_SceneToonOutline2_GBuffer = 22,
    eEffectType_FX_GlowPrepare = 23,
    eEffectType_FX_GlowPrepare_MSAA_2x = 24,
    eEffectType_FX_GlowPrepare_MSAA_4x = 25,
    eEffectType_FX_GlowPrepare_MSAA_8x = 26,
    eEffectType_FX_Glow = 27,
    eEffectType_FX_DepthOfFieldPrepare = 28,
    eEffectType_FX_GaussianBlur = 29,
    eEffectType_FX_GaussianBlur_Glow = 30,
    eEffectType_FX_GaussianBlur_Outline = 31,
    eEffectType_FX_BlurUp = 32,
    eEffectType_FX_MotionBlur = 33,
    eEffectType_FX_MergeColorDepth = 34,
    eEffectType_FX_PostColor = 35,
    eEffectType_DynamicLightMap = 36,
    eEffectType_FX_RadialBlur = 37,
    eEffectType_FX_FXAA = 38,
    eEffectType_FX_SMAA_EdgeDetect = 39,
    eEffectType_FX_SMAA_BlendWeight = 40,
    eEffectType_FX_SMAA_Final = 41,
    eEffectType_FX_GBufferResolve = 42,
    eEffectType_FX_GBufferDownSample = 43,
    eEffectType_FX_LinearDownSampleDepth = 44,
    eEffectType_FX_DownSampleDepth = 45,
    eEffectType_FX_StencilMaskRestore = 46,
    eEffectType_FX_OcclusionFilter = 47,
    eEffectType_FX_Null = 48,
    eEffectType_FX_Copy = 49,
    eEffectType_FX_CopyDepth = 50,
    eEffectType_FX_CompositeAlpha = 51,
    eEffectType_FX_CompositeQuarter = 52,
    eEffectType_FX_CreateOutlineSrc = 53,
    eEffectType_FX_CreateOutline = 54,
    eEffectType_FX_BrushOutline = 55,
    eEffectType_FX_BrushOutline_Simple = 56,
    eEffectType_FX_BrushOffsetApply = 57,
    eEffectType_FX_BrushOutlineBlurPrepare = 58,
    eEffectType_FX_BrushOutlineBlur = 59,
    eEffectType_FX_ApplyModulatedShadow = 60,
    eEffectType_FX_FinalResolve = 61,
    eEffectType_FX_FinalDebugOverlay = 62,
    eEffectType_SceneText = 63,
    eEffectType_SceneSimple_Texture_AlphaOnly = 64,
    eEffectType_SceneHLSMovieYUV = 65,
    eEffectType_SceneHLSMovieRGB = 66,
    eEffectType_DirectionalLightShadow = 67,
    eEffectType_DirectionalLightShadow_High = 68,
    eEffectType_ProjectedTextureShadow = 69,
    eEffectType_ProjectedTextureColor = 70,
    eEffectType_EnvLightShadowMark_Point = 71,
    eEffectType_EnvLightShadowMark_Spot = 72,
    eEffectType_EnvLightShadowApply_Point = 73,
    eEffectType_EnvLightShadowApply_Spot = 74,
    eEffectType_EnvLightShadowApply_Directional = 75,
    eEffectType_EnvLightShadowApply_DirectionalFade = 76,
    eEffectType_EnvLightShadowApply_DirectionalBlend = 77,
    eEffectType_EnvLightShadowApply_SDSM_Directional = 78,
    eEffectType_EnvLightShadowApply_SDSM_DirectionalFade = 79,
    eEffectType_ShadowMark_SDSM = 80,
    eEffectType_ShadowVolumeApply = 81,
    eEffectType_ShadowTrace = 82,
    eEffectType_ShadowTrace_HBAOLow = 83,
    eEffectType_ShadowTrace_HBAOMid = 84,
    eEffectType_ShadowTrace_HBAOHigh = 85,
    eEffectType_ShadowTrace_MSAA = 86,
    eEffectType_ShadowTrace_HBAOLow_MSAA = 87,
    eEffectType_ShadowTrace_HBAOMid_MSAA = 88,
    eEffectType_ShadowTrace_HBAOHigh_MSAA = 89,
    eEffectType_FX_DeferredFilter_Light = 90,
    eEffectType_FX_DeferredFilter_Shadow = 91,
    eEffectType_FX_DeferredFilter_LightShadow = 92,
    eEffectType_FX_CreateOutlineSrcQuarter = 93,
    eEffectType_FX_NewGlowH_1 = 94,
    eEffectType_FX_NewGlowH_2 = 95,
    eEffectType_FX_NewGlowH_3 = 96,
    eEffectType_FX_NewGlowH_4 = 97,
    eEffectType_FX_NewGlowH_5 = 98,
    eEffectType_FX_NewGlowH_6 = 99,
    eEffectType_FX_NewGlowH_7 = 100,
    eEffectType_FX_NewGlowH_8 = 101,
    eEffectType_FX_NewGlowH_9 = 102,
    eEffectType_FX_NewGlowH_10 = 103,
    eEffectType_FX_NewGlowH_11 = 104,
    eEffectType_FX_NewGlowH_12 = 105,
    eEffectType_FX_NewGlowH_13 = 106,
    eEffectType_FX_NewGlowH_14 = 107,
    eEffectType_FX_NewGlowH_15 = 108,
    eEffectType_FX_NewGlowH_16 = 109,
    eEffectType_FX_NewGlowV_1 = 110,
    eEffectType_FX_NewGlowV_2 = 111,
    eEffectType_FX_NewGlowV_3 = 112,
    eEffectType_FX_NewGlowV_4 = 113,
    eEffectType_FX_NewGlowV_5 = 114,
    eEffectType_FX_NewGlowV_6 = 115,
    eEffectType_FX_NewGlowV_7 = 116,
    eEffectType_FX_NewGlowV_8 = 117,
    eEffectType_FX_NewGlowV_9 = 118,
    eEffectType_FX_NewGlowV_10 = 119,
    eEffectType_FX_NewGlowV_11 = 120,
    eEffectType_FX_NewGlowV_12 = 121,
    eEffectType_FX_NewGlowV_13 = 122,
    eEffectType_FX_NewGlowV_14 = 123,
    eEffectType_FX_NewGlowV_15 = 124,
    eEffectType_FX_NewGlowV_16 = 125,
    eEffectType_FX_NewGlowPresent = 126,
    eEffectType_FX_SunShafts = 127,
    eEffectType_FX_NewDepthOfFieldPrepareHalf = 128,
    eEffectType_FX_DepthOfFieldBlurH1x = 129,
    eEffectType_FX_DepthOfFieldBlurV1x = 130,
    eEffectType_FX_DepthOfFieldBlurH1x_B = 131,
    eEffectType_FX_DepthOfFieldBlurV1x_B = 132,
    eEffectType_FX_DepthOfFieldBlurHNear1x = 133,
    eEffectType_FX_DepthOfFieldBlurHFar1x = 134,
    eEffectType_FX_DepthOfFieldBlurVNear1x = 135,
    eEffectType_FX_DepthOfFieldBlurVFar1x = 136,
    eEffectType_FX_ShadowFilter_Pass0 = 137,
    eEffectType_FX_ShadowFilter_Pass0_TAA = 138,
    eEffectType_FX_ShadowFilter_Blur0 = 139,
    eEffectType_FX_ShadowFilter_Blur1 = 140,
    eEffectType_FX_HBAOLowestQuality = 141,
    eEffectType_FX_HBAOLowQuality = 142,
    eEffectType_FX_HBAOMediumQuality = 143,
    eEffectType_FX_HBAOHighQuality = 144,
    eEffectType_FX_HBAOHighestQuality = 145,
    eEffectType_FX_HBAO_DeinterleaveDepth = 146,
    eEffectType_FX_HBAO_DeinterleaveNormals = 147,
    eEffectType_FX_HBAO_Reinterleave = 148,
    eEffectType_SSLines = 149,
    eEffectType_SSLinesResolve_1x_Pass0 = 150,
    eEffectType_SSLinesResolve_1x_Pass1 = 151,
    eEffectType_SSLinesResolve_2x_Pass0 = 152,
    eEffectType_SSLinesResolve_2x_Pass1 = 153,
    eEffectType_SSLinesResolve_3x_Pass0 = 154,
    eEffectType_SSLinesResolve_3x_Pass1 = 155,
    eEffectType_SSLinesResolve_4x_Pass0 = 156,
    eEffectType_SSLinesResolve_4x_Pass1 = 157,
    eEffectType_SSLines_MSAA_2x = 158,
    eEffectType_SSLines_MSAA_4x = 159,
    eEffectType_SSLines_MSAA_8x = 160,
    eEffectType_FX_MSAAResolve_2x = 161,
    eEffectType_FX_MSAAResolve_4x = 162,
    eEffectType_FX_MSAAResolve_8x = 163,
    eEffectType_FX_MSAASceneResolve_2x = 164,
    eEffectType_FX_MSAASceneResolve_4x = 165,
    eEffectType_FX_MSAASceneResolve_8x = 166,
    eEffectType_FX_SceneResolve_TAA = 167,
    eEffectType_FX_MSAASceneResolve_TAA_2x = 168,
    eEffectType_FX_MSAASceneResolve_TAA_4x = 169,
    eEffectType_FX_MSAASceneResolve_TAA_8x = 170,
    eEffectType_FX_MSAAGBufferResolve_2x = 171,
    eEffectType_FX_MSAAGBufferResolve_4x = 172,
    eEffectType_FX_MSAAGBufferResolve_8x = 173,
    eEffectType_MakeMipLevel = 174,
    eEffectType_MakeMipLevel_BlurH = 175,
    eEffectType_MakeMipLevel_BlurV = 176,
    eEffectType_MakeMipLevel_Array = 177,
    eEffectType_CS_ComputeTest = 178,
    eEffectType_CS_ApplySkinning_0Normal = 179,
    eEffectType_CS_ApplySkinning_1Normal = 180,
    eEffectType_CS_ApplySkinning_2Normal = 181,
    eEffectType_CS_ApplySkinning_3Normal = 182,
    eEffectType_CS_ApplySkinning_Float3Position_0Normal = 183,
    eEffectType_CS_ApplySkinning_Float3Position_1Normal = 184,
    eEffectType_CS_ApplySkinning_Float3Position_2Normal = 185,
    eEffectType_CS_ApplySkinning_Float3Position_3Normal = 186,
    eEffectType_CS_LineGeneration = 187,
    eEffectType_CS_ClearIndirectDraw = 188,
    eEffectType_CS_LightClustering2D = 189,
    eEffectType_CS_LightClustering3D = 190,
    eEffectType_CS_ShadowCascades_Manual = 191,
    eEffectType_CS_ShadowCascades_Auto = 192,
    eEffectType_CS_ShadowCascadeBounds_Pass0 = 193,
    eEffectType_CS_ShadowCascadeBounds_PassN = 194,
    eEffectType_CS_ShadowCascades = 195,
    eEffectType_CS_ShadowCascades_Manual_B = 196,
    eEffectType_CS_CullShadowCasters = 197,
    eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0 = 198,
    eEffectType_CS_EnvLightMakeEVSM_Linear_Blur3x3 = 199,
    eEffectType_CS_EnvLightMakeEVSM_Linear_Blur9x9 = 200,
    eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur0 = 201,
    eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur3x3 = 202,
    eEffectType_CS_EnvLightMakeEVSM_NonLinear_Blur9x9 = 203,
    eEffectType_CS_DepthReduction_Pass0_8x8 = 204,
    eEffectType_CS_DepthReduction_Pass0_16x16 = 205,
    eEffectType_CS_DepthReduction_PassN = 206,
    eEffectType_CS_DepthReduction_PassFinal = 207,
    eEffectType_CS_BokehSprites = 208,
    eEffectType_FX_BokehRaster = 209,
    eEffectType_CS_EnlightenMakeDusters_Point = 210,
    eEffectType_CS_EnlightenMakeDusters_Spot = 211,
    eEffectType_CS_EnlightenMakeDusters_Directional = 212,
    eEffectType_CS_WaveformMonitor = 213,
    eEffectType_CS_EnvLightApplyDeferred = 214,
    eEffectType_CS_EnvLightApplyDeferred_LowRes = 215,
    eEffectType_BakeObjectNormals_Tool = 216,
    eEffectType_BakeObjectNormals_NormalMap_Tool = 217,
    eEffectType_BakeTangentNormals_Tool = 218,
    eEffectType_BakeLighting_Tool = 219,
    eEffectType_CS_LightmapBlurH_Tool = 220,
    eEffectType_CS_LightmapBlurV_Tool = 221,
    eEffectType_CS_LightmapFilter_Tool = 222,
    eEffectType_CS_LightmapConvert_Tool = 223,
    eEffectType_CS_BakeShadowVolume_Tool = 224,
    eEffectType_CS_ComputeAsyncTest = 225,
};

struct EffectTypeQuality {
    // Features added at this level (empty for every effect type today).
    EffectFeatureSet mExtraFeatures;
    EffectStaticFeatureKey mStaticKeyMask;
    EffectDynamicFeatureKey mDynamicKeyMask;
};

struct EffectTypeInfo {
    // The effect's name, also the first part of every program name.
    const char* mName = "";
    int32_t mNameLength = 0;
    int32_t mCategory = eEffectCategory_None;
    // The features this effect type can be built with.
    EffectFeatureSet mFeatures;
    EffectTypeQuality mQuality[kEffectQualityCount];
    // Platforms (bit p) on which the effect type is not used.
    uint32_t mUnavailablePlatforms = 0;
};

// The compiled-in description of an effect type, from which EffectTables::Initialize builds
// its record (CORVANE_TOOL included in mFeatures) and the name tables their lower-case names.
struct EffectTypeRow {
    const char* mName;
    int32_t mCategory;
    EffectFeatureSet mFeatures;
    uint32_t mUnavailablePlatforms;
};
// Row of effect type 0-225, without a range check; constant data, readable at any time.
const EffectTypeRow& EffectTypeGetRow(int32_t effectType);

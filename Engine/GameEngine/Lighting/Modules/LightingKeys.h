// LightingKeys: every property key of the lighting modules, each written once, in the table of
// its family below. A table makes the family's key constants (here, or in the class that owns
// them), the module's key callbacks and the defaults of its module file, so the three cannot
// drift apart.
//
// A row is X(Name, Key, Type, Default, Callback):
// - Name: the constant (LightingKeys::<Family>::Name, or the owning class's member).
// - Key: the key's text where it is known; the constant is its hash (case does not matter:
//   a file that spells a key with other case names the same key). A key without a text is its
//   64-bit value as the game data carry it.
// - Type: the type of the key's value in a property set, which is also the callback's argument.
// - Default: the arguments that make the module file's default (PropertyKeyTable::MakeDefault), or
//   (kNoDefault) for a key the module file does not carry.
// - Callback: the module's key callback, spelt with the alias the expanding function gives its
//   class, or nullptr for a key the module does not follow.
// Rows are in registration order, which is the order CallAllCallbacks applies the keys in.
//
// "EnvLight - Enlighten Bake Behavior" and "EnvLight - Enlighten Intensity" are carried in
// property files but no module gives them a default or follows them.
//
// Threads: constants, made at compile time; any thread may read them.
#pragma once

#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertyKeyTable.h"

#include <cstdint>

// The environment tile module (EnvironmentTile, T).
#define LIGHTING_ENV_TILE_KEYS(X)                                                                            \
    X(kLightProbeData, "EnvTile - Light Probe Data", Handle<LightProbeData>, (), &T::OnLightProbeData)       \
    X(kReflectionTexture, "EnvTile - Reflection Texture", Handle<K4Texture>, (), &T::OnReflectionTexture)    \
    X(kReflectionLocalEnable, "EnvTile - Reflection Local Enable", bool, (false), &T::OnReflectionLocalEnable)

// The environment light module (EnvironmentLight, L).
#define LIGHTING_ENV_LIGHT_KEYS(X)                                                                           \
    X(kInternalData, "__K4LightEnvInternalData__", K4LightEnvInternalData, (), &L::OnInternalData)           \
    X(kType, "EnvLight - Type", EnumK4LightEnvType, (eLightEnvType_Point), &L::OnType)                       \
    X(kMobility, "EnvLight - Mobility", EnumK4LightEnvMobility, (eLightEnvMobility_Stationary),              \
      &L::OnMobility)                                                                                        \
    X(kColor, "EnvLight - Color", Color, (1.0f, 1.0f, 1.0f, 1.0f), &L::OnColor)                              \
    X(kIntensity, "EnvLight - Intensity", float, (1.0f), &L::OnIntensity)                                    \
    X(kIntensityDimmer, "EnvLight - Intensity Dimmer", float, (1.0f), &L::OnIntensityDimmer)                 \
    X(kIntensityDiffuse, "EnvLight - Intensity Diffuse", float, (1.0f), &L::OnIntensityDiffuse)              \
    X(kIntensitySpecular, "EnvLight - Intensity Specular", float, (1.0f), &L::OnIntensitySpecular)           \
    X(kNPRBanding, "EnvLight - NPR Banding", float, (1.0f), &L::OnNPRBanding)                                \
    X(kNPRBandThresholds, "EnvLight - NPR Band Thresholds", Vector3, (0.1f, 0.3f, 0.6f),                     \
      &L::OnNPRBandThresholds)                                                                               \
    X(kLocalPosition, "EnvLight - Local Position", Vector3, (0.0f, 0.0f, 0.0f), &L::OnLocalPosition)         \
    X(kLocalRotation, "EnvLight - Local Rotation", Quaternion, (), &L::OnLocalRotation)                      \
    X(kRadius, "EnvLight - Radius", float, (5.0f), &L::OnRadius)                                             \
    X(kWrap, "EnvLight - Wrap", float, (0.0f), &L::OnWrap)                                                   \
    X(kOpacity, "EnvLight - Opacity", float, (1.0f), &L::OnOpacity)                                          \
    X(kPriority, "EnvLight - Priority", int32_t, (0), &L::OnPriority)                                        \
    X(kDistanceFalloff, "EnvLight - Distance Falloff", float, (2.0f), &L::OnDistanceFalloff)                 \
    X(kSpotAngleInner, "EnvLight - Spot Angle Inner", float, (5.0f), &L::OnSpotAngleInner)                   \
    X(kSpotAngleOuter, "EnvLight - Spot Angle Outer", float, (45.0f), &L::OnSpotAngleOuter)                  \
    X(kShadowType, "EnvLight - Shadow Type", EnumK4LightEnvShadowType, (eLightEnvShadowType_None),           \
      &L::OnShadowType)                                                                                      \
    X(kShadowQuality, "EnvLight - Shadow Quality", EnumK4LightEnvShadowQuality,                              \
      (eLightEnvShadowQuality_Low), &L::OnShadowQuality)                                                     \
    X(kShadowSoftness, "EnvLight - Shadow Softness", float, (0.3f), &L::OnShadowSoftness)                    \
    X(kShadowCascadeFilterRadius1, "EnvLight - Shadow Cascade Filter Radius 1", float, (3.0f),               \
      &L::OnShadowCascadeFilterRadius1)                                                                      \
    X(kShadowCascadeFilterRadius2, "EnvLight - Shadow Cascade Filter Radius 2", float, (1.5f),               \
      &L::OnShadowCascadeFilterRadius2)                                                                      \
    X(kShadowCascadeFilterRadius3, "EnvLight - Shadow Cascade Filter Radius 3", float, (0.0f),               \
      &L::OnShadowCascadeFilterRadius3)                                                                      \
    X(kShadowCascadeFilterRadius4, "EnvLight - Shadow Cascade Filter Radius 4", float, (0.0f),               \
      &L::OnShadowCascadeFilterRadius4)                                                                      \
    X(kShadowModulatedIntensity, "EnvLight - Shadow Modulated Intensity", float, (1.0f),                     \
      &L::OnShadowModulatedIntensity)                                                                        \
    X(kShadowNearClip, "EnvLight - Shadow Near Clip", float, (0.2f), &L::OnShadowNearClip)                   \
    X(kShadowDepthBias, "EnvLight - Shadow Depth Bias", float, (0.2f), &L::OnShadowDepthBias)                \
    X(kShadowTraceLength, "EnvLight - Shadow Trace Length", float, (0.1f), &L::OnShadowTraceLength)          \
    X(kShadowTraceSlabThickness, "EnvLight - Shadow Trace Slab Thickness", float, (0.05f),                   \
      &L::OnShadowTraceSlabThickness)                                                                        \
    X(kShadowGobo, "EnvLight - Shadow Gobo", Symbol, (), &L::OnShadowGobo)                                   \
    X(kShadowGoboScaleU, "EnvLight - Shadow Gobo Scale U", float, (1.0f), &L::OnShadowGoboScaleU)            \
    X(kShadowGoboScaleV, "EnvLight - Shadow Gobo Scale V", float, (1.0f), &L::OnShadowGoboScaleV)            \
    X(kShadowGoboTranslateU, "EnvLight - Shadow Gobo Translate U", float, (0.0f),                            \
      &L::OnShadowGoboTranslateU)                                                                            \
    X(kShadowGoboTranslateV, "EnvLight - Shadow Gobo Translate V", float, (0.0f),                            \
      &L::OnShadowGoboTranslateV)                                                                            \
    X(kGroups, "EnvLight - Groups", FlagsK4LightEnvGroupSet, (1u << eLightEnvGroup_Group0), &L::OnGroups)    \
    X(kEnabled, "EnvLight - Enabled", bool, (true), &L::OnEnabled)                                           \
    X(kEnabledGroup, "EnvLight - Enabled Group", bool, (true), &L::OnEnabledGroup)                           \
    X(kLODActive, "EnvLight - LOD Active", K4LightEnvLOD, (), &L::OnLODActive)                               \
    X(kLODBehavior, "EnvLight - LOD Behavior", EnumK4LightEnvLODBehavior, (eLightEnvLOD_Disable),            \
      &L::OnLODBehavior)                                                                                     \
    X(kHBAOParticipationType, "EnvLight - HBAO Participation Type", EnumHBAOParticipationType,               \
      (eHBAOParticipationTypeAuto), &L::OnHBAOParticipationType)                                             \
    X(kBakeAllowedOnStatic, "EnvLight - Bake Allowed on Static", EnumK4LightEnvBakeOnStatic,                 \
      (eLightEnvBakeOnStatic_Default), &L::OnBakeOnStatic)                                                   \
    X(kVisibleThresholdScale, "EnvLight - Visible Threshold Scale", float, (1.0f),                           \
      &L::OnVisibleThresholdScale)                                                                           \
    X(kShadowMapQualityDistanceScale, "EnvLight - Shadow Map Quality Distance Scale", float, (10.0f),        \
      &L::OnShadowMapQualityDistanceScale)                                                                   \
    X(kColorCorrectOverride, "EnvLight - Color Correct Override", float, (0.0f), &L::OnColorCorrectOverride) \
    X(kEnlightenBakeBehavior, "EnvLight - Enlighten Bake Behavior", EnumK4LightEnvEnlightenBakeBehavior,     \
      (kNoDefault), nullptr)                                                                                 \
    X(kEnlightenIntensity, "EnvLight - Enlighten Intensity", float, (kNoDefault), nullptr)

// The fog environment module (Environment, E).
#define LIGHTING_ENVIRONMENT_KEYS(X)                                                                         \
    X(kEnabled, "Env - Enabled", bool, (true), &E::OnEnabled)                                                \
    X(kEnabledOnHigh, "Env - Enabled on High", bool, (true), &E::OnEnabledOnHigh)                            \
    X(kEnabledOnMedium, "Env - Enabled on Medium", bool, (true), &E::OnEnabledOnMedium)                      \
    X(kEnabledOnLow, "Env - Enabled on Low", bool, (true), &E::OnEnabledOnLow)                               \
    X(kPriority, "Env - Priority", int32_t, (0), &E::OnPriority)                                             \
    X(kFogEnabled, "Env - Fog Enabled", bool, (false), &E::OnFogEnabled)                                     \
    X(kFogColor, "Env - Fog Color", Color, (1.0f, 1.0f, 1.0f, 1.0f), &E::OnFogColor)                         \
    X(kFogMaxOpacity, "Env - Fog Max Opacity", float, (1.0f), &E::OnFogMaxOpacity)                           \
    X(kFogStartDistance, "Env - Fog Start Distance", float, (0.0f), &E::OnFogStartDistance)                  \
    X(kFogHeight, "Env - Fog Height", float, (0.0f), &E::OnFogHeight)                                        \
    X(kFogHeightFalloff, "Env - Fog Height Falloff", float, (1.0f), &E::OnFogHeightFalloff)                  \
    X(kFogDensity, "Env - Fog Density", float, (1.0f), &E::OnFogDensity)                                     \
    X(kGroups, "Env - Groups", FlagsK4LightEnvGroupSet, (1u << eLightEnvGroup_Group0), &E::OnGroups)

// The environment light group module (EnvironmentLightGroup, G).
#define LIGHTING_ENV_LIGHT_GROUP_KEYS(X)                                                                     \
    X(kEnabled, "EnvLightGroup - Enabled", bool, (true), &G::OnEnabled)                                      \
    X(kPriority, "EnvLightGroup - Priority", int32_t, (0), &G::OnPriority)                                   \
    X(kEnlightenIntensity, "EnvLightGroup - Enlighten Intensity", float, (1.0f), &G::OnEnlightenIntensity)   \
    X(kGroups, "EnvLightGroup - Groups", FlagsK4LightEnvGroupSet, (1u << eLightEnvGroup_Group0), &G::OnGroups)

// The cinematic light module (CinematicLight, L).
#define LIGHTING_CIN_LIGHT_KEYS(X)                                                                           \
    X(kColor, "CinLight - Color", Color, (1.0f, 1.0f, 1.0f, 1.0f), &L::OnColor)                              \
    X(kIntensity, "CinLight - Intensity", float, (1.0f), &L::OnIntensity)                                    \
    X(kDimmer, "CinLight - Dimmer", float, (1.0f), &L::OnDimmer)                                             \
    X(kIntensityDiffuse, "CinLight - Intensity Diffuse", float, (1.0f), &L::OnIntensityDiffuse)              \
    X(kIntensitySpecular, "CinLight - Intensity Specular", float, (1.0f), &L::OnIntensitySpecular)           \
    X(kNPRBanding, "CinLight - NPR Banding", float, (1.0f), &L::OnNPRBanding)                                \
    X(kNPRBandThresholds, "CinLight - NPR Band Thresholds", Vector3, (0.1f, 0.3f, 0.6f),                     \
      &L::OnNPRBandThresholds)                                                                               \
    X(kShadowIntensity, "CinLight - Shadow Intensity", float, (1.0f), &L::OnShadowIntensity)                 \
    X(kShadowTraceLength, "CinLight - Shadow Trace Length", float, (0.2f), &L::OnShadowTraceLength)          \
    X(kShadowTraceSlabThickness, "CinLight - Shadow Trace Slab Thickness", float, (0.05f),                   \
      &L::OnShadowTraceSlabThickness)                                                                        \
    X(kOpacity, "CinLight - Opacity", float, (1.0f), &L::OnOpacity)                                          \
    X(kWrap, "CinLight - Wrap", float, (0.0f), &L::OnWrap)                                                   \
    X(kColorCorrectionOverride, "CinLight - Color Correction Override", float, (0.0f),                       \
      &L::OnColorCorrectionOverride)                                                                         \
    X(kEnabled, "CinLight - Enabled", bool, (true), &L::OnEnabled)                                           \
    X(kHBAOParticipationType, "CinLight - HBAO Participation Type", EnumHBAOParticipationType,               \
      (eHBAOParticipationTypeAuto), &L::OnHBAOParticipationType)

// The cinematic light rig module (CinematicLightRig, R). The back field of view is only written
// to the module file: nothing follows it.
#define LIGHTING_CIN_RIG_KEYS(X)                                                                             \
    X(kLightAgentKey, "CinRig - Light Agent Key", Symbol, (), &R::OnLightAgentKey)                           \
    X(kLightAgentFill, "CinRig - Light Agent Fill", Symbol, (), &R::OnLightAgentFill)                        \
    X(kLightAgentRim, "CinRig - Light Agent Rim", Symbol, (), &R::OnLightAgentRim)                           \
    X(kIntensityEnvLight, "CinRig - Intensity EnvLight", float, (1.0f), &R::OnIntensityEnvLight)             \
    X(kIntensityCinLight, "CinRig - Intensity CinLight", float, (1.0f), &R::OnIntensityCinLight)             \
    X(kEnlightenIntensity, "CinRig - Enlighten Intensity", float, (1.0f), &R::OnEnlightenIntensity)          \
    X(kEnlightenSaturation, "CinRig - Enlighten Saturation", float, (1.0f), &R::OnEnlightenSaturation)       \
    X(kShadowEnable, "CinRig - Shadow Enable", bool, (false), &R::OnShadowEnable)                            \
    X(kLODActive, "CinRig - LOD Active", K4LightCinematicRigLOD, (), &R::OnLODActive)                        \
    X(kBackFOV, "CinRig - Back FOV", float, (0.0f), nullptr)

// The light of the older light model ("module_light.prop"; LightInstance, L).
#define LIGHTING_LIGHT_KEYS(X)                                                                               \
    X(kColor, "Light Color", Color, (1.0f, 1.0f, 1.0f, 1.0f), &L::SetColor)                                  \
    X(kColorDark, "Light Color Dark", Color, (0.0f, 0.0f, 0.0f, 1.0f), &L::SetColorDark)                     \
    X(kKeyLight, "Light Key Light", bool, (false), &L::SetKeyLight)                                          \
    X(kIntensity, "Light Intensity", float, (1.0f), &L::SetIntensity)                                        \
    X(kIntensityDiffuse, "Light Intensity Diffuse", float, (1.0f), &L::SetDiffuseIntensity)                  \
    X(kIntensitySpecular, "Light Intensity Specular", float, (1.0f), &L::SetSpecularIntensity)               \
    X(kMaxDistance, "Light Max Distance", float, (2.0f), &L::SetMaxDistance)                                 \
    X(kMinDistance, "Light Min Distance", float, (0.01f), &L::SetMinDistance)                                \
    X(kShadowMaxDistance, "Light Shadow Max Distance", float, (100.0f), &L::OnShadowMaxDistance)             \
    X(kShadowDistanceFalloff, "Light Shadow Distance Falloff", float, (0.05f), &L::OnShadowDistanceFalloff)  \
    X(kShadowCascades, "Light Shadow Cascades", int32_t, (1), &L::SetShadowCascades)                         \
    X(kShadowBias, "Light Shadow Bias", float, (0.2f), &L::OnShadowBias)                                     \
    X(kDimmer, "Light Dimmer", float, (1.0f), &L::SetDimmer)                                                 \
    X(kColorCorrection, "Light Color Correction", float, (0.0f), &L::SetColorCorrection)                     \
    X(kToonPriority, "Light Toon Priority", float, (1.0f), &L::SetToonPriority)                              \
    X(kToonOpacity, "Light Toon Opacity", float, (1.0f), &L::SetToonOpacity)                                 \
    X(kType, "Light Type", LightType, (eLightType_Point), &L::OnLightType)                                   \
    X(kGroups, "Light Groups", Set<Symbol>, (kDefaultGroup), &L::OnGroups)                                   \
    X(kTurnedOn, "Light Turned On", bool, (true), &L::SetTurnedOn)                                           \
    X(kWrapAround, "Light Wrap Around", float, (0.0f), &L::SetWrapAround)                                    \
    X(kDynamicOnLightMap, "Dynamic on LightMap", bool, (false), &L::SetDynamicOnLightMap)                    \
    X(kSpotInnerRadius, "Light Spot Inner Radius", float, (0.2f), &L::OnSpotInnerRadius)                     \
    X(kSpotOuterRadius, "Light Spot Outer Radius", float, (0.9f), &L::OnSpotOuterRadius)                     \
    X(kAmbientOcclusion, "Light Ambient Occlusion", float, (0.0f), &L::OnAmbientOcclusion)                   \
    X(kRimIntensity, "Light Rim Intensity", float, (0.0f), &L::OnRimIntensity)                               \
    X(kRimWrapAround, "Light Rim Wrap Around", float, (0.0f), &L::OnRimWrapAround)                           \
    X(kRimOcclusion, "Light Rim Occlusion", float, (0.0f), &L::OnRimOcclusion)                               \
    X(kCell0Color, "Cell 0 Color", Color, (0.1f, 0.1f, 0.1f, 1.0f), &L::OnCellBand0)                         \
    X(kCell1Color, "Cell 1 Color", Color, (0.3f, 0.3f, 0.3f, 1.0f), &L::OnCellBand1)                         \
    X(kCell2Color, "Cell 2 Color", Color, (0.6f, 0.6f, 0.6f, 1.0f), &L::OnCellBand2)                         \
    X(kCell3Color, "Cell 3 Color", Color, (1.0f, 1.0f, 1.0f, 1.0f), &L::OnCellBand3)                         \
    X(kNPRSpecularIntensity, "NPR Specular Intensity", float, (1.0f), &L::OnNPRSpecularIntensity)            \
    X(kCellBlendMode, "Cell Blend Mode", EnumLightCellBlendMode, (), &L::OnCellBlendMode)                    \
    X(kCellBlendWeight, "Cell Blend Weight", float, (1.0f), &L::OnCellBlendWeight)                           \
    X(kLightBlendMask, "Cell Light Blend Mask", float, (0.0f), &L::OnLightBlendMask)                         \
    X(kSpotTexture, "Light Spot Texture", Handle<K4Texture>, (), &L::OnSpotTexture)                          \
    X(kSpotAlphaMode, "Light Spot Alpha Mode", BlendMode, (BlendMode::eBlendMode_Alpha),                     \
      &L::OnSpotAlphaMode)                                                                                   \
    X(kSpotAlpha, "Light Spot Alpha", float, (1.0f), &L::OnSpotAlpha)                                        \
    X(kRenderLayer, "Light Render Layer", int32_t, (0), &L::OnRenderLayer)                                   \
    X(kSpotTextureTranslate, "Light Spot Texture Translate", Vector2, (0.0f, 0.0f),                          \
      &L::OnSpotTextureTranslate)                                                                            \
    X(kSpotTextureScale, "Light Spot Texture Scale", Vector2, (1.0f, 1.0f), &L::OnSpotTextureScale)          \
    X(kSpotTextureShear, "Light Spot Texture Shear", Vector2, (0.0f, 0.0f), &L::OnSpotTextureShear)          \
    X(kSpotTextureShearOrigin, "Light Spot Texture Shear Origin", Vector2, (1.0f, 1.0f),                     \
      &L::OnSpotTextureShearOrigin)                                                                          \
    X(kSpotTextureRotate, "Light Spot Texture Rotate", float, (0.0f), &L::OnSpotTextureRotate)               \
    X(kSpotTextureRotateOrigin, "Light Spot Texture Rotate Origin", Vector2, (1.0f, 1.0f),                   \
      &L::OnSpotTextureRotateOrigin)                                                                         \
    X(kStatic, "Light Static", bool, (false), &L::SetStatic)

// The light-probe module (LightProbe, P; the constants are its members). Its keys have no text
// anywhere: the values are those the game data's "module_lightprobe.prop" files carry.
#define LIGHTING_LIGHT_PROBE_KEYS(X)                                                                         \
    X(kKeyInternalData, 0x80A6047DADC2CD48ull, K4LightProbeInternalData, (), &P::OnInternalData)             \
    X(kKeyScale, 0x5A16BB61F8FE2D3Aull, Vector3, (1.0f, 1.0f, 1.0f), &P::OnScale)                            \
    X(kKeyExtentsMin, 0xC1073A089D64DCB0ull, Vector3, (-0.5f, -0.5f, -0.5f), &P::OnExtentsMin)               \
    X(kKeyExtentsMax, 0x180233916BCDFAA2ull, Vector3, (0.5f, 0.5f, 0.5f), &P::OnExtentsMax)                  \
    X(kKeyLightmapResolutionScale, 0x89DD1D974E356C18ull, float, (1.0f), &P::OnLightmapResolutionScale)      \
    X(kKeyReflectionNearClip, 0x0E3B0C4CA2BA856Cull, float, (0.01f), &P::OnReflectionNearClip)               \
    X(kKeyReflectionFarClip, 0x09BCE834385733D9ull, float, (1000.0f), &P::OnReflectionFarClip)               \
    X(kKeyFloatB, 0xC07D9C3DB3BB8A25ull, float, (10.0f), &P::OnFloatB)                                       \
    X(kKeyShadowVolumeResolution, 0xFC3097AB58C6305Bull, Vector3, (4.0f, 4.0f, 4.0f),                        \
      &P::OnShadowVolumeResolution)                                                                          \
    X(kKeyEnableProbes, 0x22AA444B1685B050ull, bool, (false), &P::OnEnableProbes)                            \
    X(kKeyExtentsReflection, 0xBAE4B0C44BBA5E29ull, bool, (false), &P::OnExtentsReflection)                  \
    X(kKeyEnableShadowVolume, 0xF11592938D5CB8F1ull, bool, (false), &P::OnEnableShadowVolume)                \
    X(kKeyFlagC, 0xD7962D311B4A45E1ull, bool, (false), &P::OnFlagC)                                          \
    X(kKeyReflectionTextureResolution, 0x9A644AF902795D84ull, int32_t, (128),                                \
      &P::OnReflectionTextureResolution)

// A family's namespace of constants, checked distinct, with kCount its number of keys.
#define LIGHTING_KEY_FAMILY(family, TABLE)                                                                   \
    namespace family {                                                                                       \
    PROPERTY_KEY_CONSTANTS(TABLE, #family)                                                                   \
    inline constexpr int kCount = 0 TABLE(PROPERTY_KEY_COUNT);                                               \
    }

namespace LightingKeys {

// The light group a light of the older model is in until its "Light Groups" say otherwise.
namespace LightKeys {
// This is the default argument of the kGroups row in LIGHTING_LIGHT_KEYS, not a key: it has no
// row, so it adds nothing to kCount. The row names it without qualification, so code that expands
// that table's defaults needs this namespace's constants in scope. The row's type is a set of
// symbols, so its default is a set holding this one symbol, not an empty set. The family macro
// below reopens the same LightKeys namespace, which puts this constant beside the key constants.
inline constexpr Symbol kDefaultGroup{"default"};
}

// Each family gets its own namespace because the tables reuse names: kEnabled, for one, is a row
// in four of them. kCount starts at 0 and each row adds one, so the three environment tile rows
// give 0 + 1 + 1 + 1 = 3. The class aliases in the callback column, such as T and L, are not
// declared here, so the expanders used in this header must drop that column; only a function that
// declares the alias can expand it. The light probe gets a count but no namespace, since its
// constants are members of its class.
LIGHTING_KEY_FAMILY(EnvTileKeys, LIGHTING_ENV_TILE_KEYS)
LIGHTING_KEY_FAMILY(EnvLightKeys, LIGHTING_ENV_LIGHT_KEYS)
LIGHTING_KEY_FAMILY(EnvKeys, LIGHTING_ENVIRONMENT_KEYS)
LIGHTING_KEY_FAMILY(EnvLightGroupKeys, LIGHTING_ENV_LIGHT_GROUP_KEYS)
LIGHTING_KEY_FAMILY(CinLightKeys, LIGHTING_CIN_LIGHT_KEYS)
LIGHTING_KEY_FAMILY(CinRigKeys, LIGHTING_CIN_RIG_KEYS)
LIGHTING_KEY_FAMILY(LightKeys, LIGHTING_LIGHT_KEYS)
inline constexpr int kLightProbeKeyCount = 0 LIGHTING_LIGHT_PROBE_KEYS(PROPERTY_KEY_COUNT);

// The module files carry these many keys: a key added to or lost from a table shows here.
static_assert(EnvTileKeys::kCount == 3 && EnvLightKeys::kCount == 48 && EnvKeys::kCount == 13 &&
              EnvLightGroupKeys::kCount == 4 && CinLightKeys::kCount == 15 && CinRigKeys::kCount == 10);
// The counts are of rows, whether or not a row has a default or a callback. The 48 of EnvLightKeys
// include two rows with kNoDefault and nullptr, so 46 of them have both; the 10 of CinRigKeys
// include kBackFOV, which has a default but no callback. Adding a row therefore means raising the
// number here in the same change. Only the number is compared: replacing one row with another, or
// reordering rows, still compiles, though row order decides the order in which values are applied.
static_assert(LightKeys::kCount == 46 && kLightProbeKeyCount == 14);

} // namespace LightingKeys

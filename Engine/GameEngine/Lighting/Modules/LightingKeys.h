// LightingKeys: the property keys the lighting modules read (environment tiles, environment
// lights, fog environments, light-group settings, cinematic lights and rigs), each one constant
// Symbol made from its exact text once, during static initialisation, so module code can use
// them from the first line of start-up. The Symbol hash ignores case: a file that spells a key
// with other case names the same key.
//
// "EnvLight - Enlighten Bake Behavior" and "EnvLight - Enlighten Intensity" are carried in
// property files but no module gives them a default or watches them.
//
// Threads: constants; any thread may read them.
#pragma once

#include "Core/Symbol.h"

namespace LightingKeys {

// The environment tile module.
namespace EnvTileKeys {
inline const Symbol kLightProbeData("EnvTile - Light Probe Data");
inline const Symbol kReflectionLocalEnable("EnvTile - Reflection Local Enable");
inline const Symbol kReflectionTexture("EnvTile - Reflection Texture");
} // namespace EnvTileKeys

// The environment light module.
namespace EnvLightKeys {
inline const Symbol kBakeAllowedOnStatic("EnvLight - Bake Allowed on Static");
inline const Symbol kColor("EnvLight - Color");
inline const Symbol kColorCorrectOverride("EnvLight - Color Correct Override");
inline const Symbol kIntensityDiffuse("EnvLight - Intensity Diffuse");
inline const Symbol kIntensityDimmer("EnvLight - Intensity Dimmer");
inline const Symbol kDistanceFalloff("EnvLight - Distance Falloff");
inline const Symbol kEnabled("EnvLight - Enabled");
inline const Symbol kEnlightenBakeBehavior("EnvLight - Enlighten Bake Behavior");
inline const Symbol kEnlightenIntensity("EnvLight - Enlighten Intensity");
inline const Symbol kEnabledGroup("EnvLight - Enabled Group");
inline const Symbol kHBAOParticipationType("EnvLight - HBAO Participation Type");
inline const Symbol kSpotAngleInner("EnvLight - Spot Angle Inner");
inline const Symbol kIntensity("EnvLight - Intensity");
inline const Symbol kLODActive("EnvLight - LOD Active");
inline const Symbol kLODBehavior("EnvLight - LOD Behavior");
inline const Symbol kGroups("EnvLight - Groups");
inline const Symbol kLocalPosition("EnvLight - Local Position");
inline const Symbol kLocalRotation("EnvLight - Local Rotation");
inline const Symbol kMobility("EnvLight - Mobility");
inline const Symbol kNPRBandThresholds("EnvLight - NPR Band Thresholds");
inline const Symbol kNPRBanding("EnvLight - NPR Banding");
inline const Symbol kOpacity("EnvLight - Opacity");
inline const Symbol kSpotAngleOuter("EnvLight - Spot Angle Outer");
inline const Symbol kPriority("EnvLight - Priority");
inline const Symbol kRadius("EnvLight - Radius");
inline const Symbol kShadowCascadeFilterRadius1("EnvLight - Shadow Cascade Filter Radius 1");
inline const Symbol kShadowCascadeFilterRadius2("EnvLight - Shadow Cascade Filter Radius 2");
inline const Symbol kShadowCascadeFilterRadius3("EnvLight - Shadow Cascade Filter Radius 3");
inline const Symbol kShadowCascadeFilterRadius4("EnvLight - Shadow Cascade Filter Radius 4");
inline const Symbol kShadowDepthBias("EnvLight - Shadow Depth Bias");
inline const Symbol kShadowGobo("EnvLight - Shadow Gobo");
inline const Symbol kShadowGoboScaleU("EnvLight - Shadow Gobo Scale U");
inline const Symbol kShadowGoboScaleV("EnvLight - Shadow Gobo Scale V");
inline const Symbol kShadowGoboTranslateU("EnvLight - Shadow Gobo Translate U");
inline const Symbol kShadowGoboTranslateV("EnvLight - Shadow Gobo Translate V");
inline const Symbol kShadowMapQualityDistanceScale("EnvLight - Shadow Map Quality Distance Scale");
inline const Symbol kShadowModulatedIntensity("EnvLight - Shadow Modulated Intensity");
inline const Symbol kShadowNearClip("EnvLight - Shadow Near Clip");
inline const Symbol kShadowQuality("EnvLight - Shadow Quality");
inline const Symbol kShadowSoftness("EnvLight - Shadow Softness");
inline const Symbol kShadowTraceLength("EnvLight - Shadow Trace Length");
inline const Symbol kShadowTraceSlabThickness("EnvLight - Shadow Trace Slab Thickness");
inline const Symbol kShadowType("EnvLight - Shadow Type");
inline const Symbol kIntensitySpecular("EnvLight - Intensity Specular");
inline const Symbol kType("EnvLight - Type");
inline const Symbol kVisibleThresholdScale("EnvLight - Visible Threshold Scale");
inline const Symbol kWrap("EnvLight - Wrap");
inline const Symbol kInternalData("__K4LightEnvInternalData__");
} // namespace EnvLightKeys

// The fog environment module.
namespace EnvKeys {
inline const Symbol kEnabled("Env - Enabled");
inline const Symbol kEnabledOnHigh("Env - Enabled on High");
inline const Symbol kEnabledOnLow("Env - Enabled on Low");
inline const Symbol kEnabledOnMedium("Env - Enabled on Medium");
inline const Symbol kFogColor("Env - Fog Color");
inline const Symbol kFogDensity("Env - Fog Density");
inline const Symbol kFogEnabled("Env - Fog Enabled");
inline const Symbol kFogHeight("Env - Fog Height");
inline const Symbol kFogHeightFalloff("Env - Fog Height Falloff");
inline const Symbol kFogMaxOpacity("Env - Fog Max Opacity");
inline const Symbol kFogStartDistance("Env - Fog Start Distance");
inline const Symbol kGroups("Env - Groups");
inline const Symbol kPriority("Env - Priority");
} // namespace EnvKeys

// The environment light group module.
namespace EnvLightGroupKeys {
inline const Symbol kEnabled("EnvLightGroup - Enabled");
inline const Symbol kEnlightenIntensity("EnvLightGroup - Enlighten Intensity");
inline const Symbol kGroups("EnvLightGroup - Groups");
inline const Symbol kPriority("EnvLightGroup - Priority");
} // namespace EnvLightGroupKeys

// The cinematic light module.
namespace CinLightKeys {
inline const Symbol kColor("CinLight - Color");
inline const Symbol kColorCorrectionOverride("CinLight - Color Correction Override");
inline const Symbol kIntensityDiffuse("CinLight - Intensity Diffuse");
inline const Symbol kDimmer("CinLight - Dimmer");
inline const Symbol kEnabled("CinLight - Enabled");
inline const Symbol kHBAOParticipationType("CinLight - HBAO Participation Type");
inline const Symbol kIntensity("CinLight - Intensity");
inline const Symbol kNPRBandThresholds("CinLight - NPR Band Thresholds");
inline const Symbol kNPRBanding("CinLight - NPR Banding");
inline const Symbol kOpacity("CinLight - Opacity");
inline const Symbol kShadowIntensity("CinLight - Shadow Intensity");
inline const Symbol kShadowTraceSlabThickness("CinLight - Shadow Trace Slab Thickness");
inline const Symbol kShadowTraceLength("CinLight - Shadow Trace Length");
inline const Symbol kIntensitySpecular("CinLight - Intensity Specular");
inline const Symbol kWrap("CinLight - Wrap");
} // namespace CinLightKeys

// The cinematic light rig module.
namespace CinRigKeys {
inline const Symbol kBackFOV("CinRig - Back FOV");
inline const Symbol kEnlightenIntensity("CinRig - Enlighten Intensity");
inline const Symbol kEnlightenSaturation("CinRig - Enlighten Saturation");
inline const Symbol kLODActive("CinRig - LOD Active");
inline const Symbol kIntensityCinLight("CinRig - Intensity CinLight");
inline const Symbol kIntensityEnvLight("CinRig - Intensity EnvLight");
inline const Symbol kLightAgentFill("CinRig - Light Agent Fill");
inline const Symbol kLightAgentKey("CinRig - Light Agent Key");
inline const Symbol kLightAgentRim("CinRig - Light Agent Rim");
inline const Symbol kShadowEnable("CinRig - Shadow Enable");
} // namespace CinRigKeys

} // namespace LightingKeys

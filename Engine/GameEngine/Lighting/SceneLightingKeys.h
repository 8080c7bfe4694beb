// SceneLightingKeys: the scene agent's keys that steer its lighting environment and shadows,
// each written once, in the table below. The table makes the key constants (here) and the
// scene's bindings of them (SceneInstData.cpp, which expands it where the lighting keys stand
// in its binding order). Each key's value type and default are those of its field of
// SceneRenderSettings, which the binding stores the value in.
//
// A row is X(Name, Text, Field, Options, Dirty): the constant SceneLightingKeys::Name, the key's
// text (its hash is the key), the SceneRenderSettings member, and the binding's options and
// dirty bits, spelt with the names SceneInstData.cpp gives them (0 for none).
//
// The baked data key "LightEnv - Internal Data" is read once by the light manager, not bound
// (EngineNames::kLightEnvInternalData).
//
// The constants are declared as PropertyKeyTable.h declares a family's (a row's leading Name and
// Text), which checks that no two rows name one key.
//
// Threads: constants; any thread.
#pragma once

#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertyKeyTable.h"

#define SCENE_LIGHTING_KEYS(X)                                                                               \
    X(kReflectionEnabled, "LightEnv Reflection Enabled", mbLightEnvReflectionEnabled,                        \
      kIfChanged | kLightManager, kDirtyEffects | kDirtyLighting)                                            \
    X(kBakeEnabled, "LightEnv Bake Enabled", mbLightEnvBakeEnabled, kIfChanged,                              \
      kDirtyEffects | kDirtyLighting)                                                                        \
    X(kReflectionTexture, "LightEnv Reflection Texture", mhLightEnvReflectionTexture, kIfChanged,            \
      kDirtyEffects | kDirtyConstants)                                                                       \
    X(kReflectionIntensity, "LightEnv Reflection Intensity", mLightEnvReflectionIntensity, kIfChanged,       \
      kDirtyConstants)                                                                                       \
    X(kReflectionTint, "LightEnv Reflection Tint", mLightEnvReflectionTint, kIfChanged, kDirtyConstants)     \
    X(kEnabled, "LightEnv Enabled", mbLightEnvEnabled, kIfChanged | kLightManager,                           \
      kDirtyLightEnvironment | kDirtyLighting)                                                               \
    X(kProbeData, "LightEnv Probe Data", mhLightEnvProbeData, kIfChanged | kLightManager,                    \
      kDirtyLightEnvironment | kDirtyLighting)                                                               \
    X(kIntensity, "LightEnv Intensity", mLightEnvIntensity, kIfChanged,                                      \
      kDirtyLightEnvironment | kDirtyLighting)                                                               \
    X(kReflectionIntensityShadow, "LightEnv Reflection Intensity Shadow",                                    \
      mLightEnvReflectionIntensityShadow, kIfChanged, kDirtyConstants)                                       \
    X(kSaturation, "LightEnv Saturation", mLightEnvSaturation, kIfChanged,                                   \
      kDirtyLightEnvironment | kDirtyLighting)                                                               \
    X(kTint, "LightEnv Tint", mLightEnvTint, kIfChanged, kDirtyLightEnvironment | kDirtyLighting)            \
    X(kBackgroundColor, "LightEnv Background Color", mLightEnvBackgroundColor, 0, 0)                         \
    X(kProbeResolutionXZ, "LightEnv Probe Resolution XZ", mLightEnvProbeResolutionXZ, 0, 0)                  \
    X(kProbeResolutionY, "LightEnv Probe Resolution Y", mLightEnvProbeResolutionY, 0, 0)                     \
    X(kShadowMomentBias, "LightEnv Shadow Moment Bias", mLightEnvShadowMomentBias, 0, 0)                     \
    X(kShadowDepthBias, "LightEnv Shadow Depth Bias", mLightEnvShadowDepthBias, 0, 0)                        \
    X(kShadowPositionOffsetBias, "LightEnv Shadow Position Offset Bias", mLightEnvShadowPositionOffsetBias,  \
      0, 0)                                                                                                  \
    X(kShadowLightBleedReduction, "LightEnv Shadow Light Bleed Reduction",                                   \
      mLightEnvShadowLightBleedReduction, 0, 0)                                                              \
    X(kShadowMinDistance, "LightEnv Shadow Min Distance", mLightEnvShadowMinDistance, 0, 0)                  \
    X(kShadowMaxDistance, "LightEnv Shadow Max Distance", mLightEnvShadowMaxDistance, 0, 0)                  \
    X(kDynamicShadowMaxDistance, "LightEnv Dynamic Shadow Max Distance", mLightEnvDynamicShadowMaxDistance,  \
      0, 0)                                                                                                  \
    X(kShadowCascadeSplitBias, "LightEnv Shadow Cascade Split Bias", mLightEnvShadowCascadeSplitBias, 0, 0)  \
    X(kShadowAutoDepthBounds, "LightEnv Shadow Auto Depth Bounds", mbLightEnvShadowAutoDepthBounds, 0, 0)    \
    X(kShadowMaxUpdates, "LightEnv Shadow Max Updates", mLightEnvShadowMaxUpdates, 0, 0)                     \
    X(kShadowTraceMaxDistance, "Light Shadow Trace Max Distance", mLightShadowTraceMaxDistance, 0, 0)        \
    X(kStaticShadowBoundsMin, "Light Static Shadow Bounds Min", mLightStaticShadowBoundsMin, 0, 0)           \
    X(kStaticShadowBoundsMax, "Light Static Shadow Bounds Max", mLightStaticShadowBoundsMax, 0, 0)           \
    X(kShadowGoboTexture, "EnvLight Shadow Gobo Texture", mhEnvLightShadowGoboTexture, 0, 0)

namespace SceneLightingKeys {

PROPERTY_KEY_CONSTANTS(SCENE_LIGHTING_KEYS, "scene lighting")

} // namespace SceneLightingKeys

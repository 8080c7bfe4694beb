// EnvLightDesc: the render description of one environment light, the contiguous block of the
// light's members that the light manager, its per-frame records and the light-volume tests read.
// Per-frame records keep copies of it by value, so it is plain data in a fixed order and width.
//
// Flag word (mFlags): bit 0 enabled, bit 1 visible tile, bit 2 enabled group (a live light has
// all three); bits 16, 17 and 18 mark the light as LOD-active at quality levels 0, 1 and 2-3.
//
// Invariant: trivially copyable; a new description has the identity rotation, colour
// (0, 0, 0, 1), distance falloff 1, flag word 2 (visible tile), shadow-map quality distance
// scale 10 and every other member 0.
// Threads: a value type.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"
#include "Meta/Types/LightingDescriptions.h"

#include <cstdint>

// The weighted brightness of a colour (0.3 r + 0.59 g + 0.11 b) that every light's tests and
// blends use, whatever space the colour is in.
inline float Luminance(const Color& c) noexcept {
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

struct EnvLightDesc {
    static constexpr uint32_t kFlagEnabled = 0x1;
    static constexpr uint32_t kFlagVisibleTile = 0x2;
    static constexpr uint32_t kFlagEnabledGroup = 0x4;
    static constexpr uint32_t kFlagsLive = kFlagEnabled | kFlagVisibleTile | kFlagEnabledGroup;
    // LOD-active bit of quality level 0; levels 1 and 2-3 use the next two bits.
    static constexpr uint32_t kFlagLODActiveHigh = 0x10000;

    int32_t mType = eLightEnvType_Point;
    int32_t mMobility = eLightEnvMobility_Static;
    int32_t mShadowType = eLightEnvShadowType_None;
    int32_t mShadowQuality = 0;
    int32_t mLODBehavior = eLightEnvLOD_Disable;
    int32_t mBakeOnStatic = 0;
    // Rotation, and position (the apex of a spot cone).
    Transform mWorldTransform;
    Symbol mShadowGobo;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mIntensity = 0.0f;
    float mIntensityDimmer = 0.0f;
    float mIntensityDiffuse = 0.0f;
    float mIntensitySpecular = 0.0f;
    float mNPRBanding = 0.0f;
    Vector3 mNPRBandThresholds;
    float mWrap = 0.0f;
    float mRadius = 0.0f;
    float mOpacity = 0.0f;
    float mDistanceFalloff = 1.0f;
    // Full cone angles in radians.
    float mSpotAngleInner = 0.0f;
    float mSpotAngleOuter = 0.0f;
    float mShadowSoftness = 0.0f;
    float mShadowCascadeFilterRadius[4] = {};
    float mShadowModulatedIntensity = 0.0f;
    float mShadowNearClip = 0.0f;
    float mShadowDepthBias = 0.0f;
    float mShadowTraceLength = 0.0f;
    float mShadowTraceSlabThickness = 0.0f;
    float mShadowGoboScaleU = 0.0f;
    float mShadowGoboScaleV = 0.0f;
    float mShadowGoboTranslateU = 0.0f;
    float mShadowGoboTranslateV = 0.0f;
    float mVisibleThresholdScale = 0.0f;
    int32_t mPriority = 0;
    // Bit n: light group n (0 to 7); bit 16 + n: ambient group n.
    uint32_t mGroups = 0;
    uint32_t mFlags = kFlagVisibleTile;
    int32_t mHBAOParticipationType = 0;
    float mShadowMapQualityDistanceScale = 10.0f;
    float mColorCorrectOverride = 0.0f;

    // Enabled, in a visible tile and an enabled group, with a volume (a range above 1e-6 for
    // point and spot lights), and, unless ignoreIntensity, giving light.
    static bool IsLive(const EnvLightDesc& light, bool ignoreIntensity) noexcept;
    // Rendered dynamically (not only baked) at the quality level: live; not disabled by its LOD
    // behaviour where the level's LOD bit is set; then forced, or not static and not bake-only
    // under an active LOD.
    static bool IsDynamicAtQuality(const EnvLightDesc& light, int32_t qualityLevel, bool ignoreIntensity,
                                   bool force) noexcept;
    // A modulated shadow type on a light that is not static, or flag.
    static bool UsesModulatedShadow(const EnvLightDesc& light, bool flag) noexcept;
};

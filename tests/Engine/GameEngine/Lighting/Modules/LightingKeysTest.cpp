// The lighting modules' key constants: each is the hash of its text whatever the case, and no
// two keys of the lighting modules share a hash.
#include "GameEngine/Lighting/Modules/LightingKeys.h"

#include <gtest/gtest.h>

#include <set>

namespace lighting_keys_test {

using namespace LightingKeys;

// Two checks run in turn: three keys are compared with symbols built from literal text, then the
// listed keys are gathered into a set to show that their hashes differ. The checks are EXPECTs, so
// a failure in one does not stop the rest.
TEST(LightingKeysTest, KeysIgnoreCaseAndAreDistinct) {
    // This literal and the next differ only in case. Comparing one key with both means a hash that
    // kept case could not satisfy the pair, however the key's own text is capitalised.
    EXPECT_EQ(EnvLightKeys::kColor, Symbol("envlight - color"));
    EXPECT_EQ(EnvLightKeys::kColor, Symbol("ENVLIGHT - COLOR"));
    // The text includes the group prefix and the separator with its spaces, so a change to any of
    // these breaks the match just as a changed name would.
    EXPECT_EQ(CinRigKeys::kBackFOV, Symbol("CinRig - Back FOV"));
    // The list is kept by hand, and only keys entered here are covered, so a new key needs its own
    // line. List each key once, because a repeated entry fails the count below just as a real
    // collision does. Constants of the same name in different groups, such as the four kEnabled
    // entries, must still hash differently.
    const Symbol all[] = {
        EnvTileKeys::kLightProbeData,
        EnvTileKeys::kReflectionLocalEnable,
        EnvTileKeys::kReflectionTexture,
        EnvLightKeys::kBakeAllowedOnStatic,
        EnvLightKeys::kColor,
        EnvLightKeys::kColorCorrectOverride,
        EnvLightKeys::kIntensityDiffuse,
        EnvLightKeys::kIntensityDimmer,
        EnvLightKeys::kDistanceFalloff,
        EnvLightKeys::kEnabled,
        EnvLightKeys::kEnlightenBakeBehavior,
        EnvLightKeys::kEnlightenIntensity,
        EnvLightKeys::kEnabledGroup,
        EnvLightKeys::kHBAOParticipationType,
        EnvLightKeys::kSpotAngleInner,
        EnvLightKeys::kIntensity,
        EnvLightKeys::kLODActive,
        EnvLightKeys::kLODBehavior,
        EnvLightKeys::kGroups,
        EnvLightKeys::kLocalPosition,
        EnvLightKeys::kLocalRotation,
        EnvLightKeys::kMobility,
        EnvLightKeys::kNPRBandThresholds,
        EnvLightKeys::kNPRBanding,
        EnvLightKeys::kOpacity,
        EnvLightKeys::kSpotAngleOuter,
        EnvLightKeys::kPriority,
        EnvLightKeys::kRadius,
        EnvLightKeys::kShadowCascadeFilterRadius1,
        EnvLightKeys::kShadowCascadeFilterRadius2,
        EnvLightKeys::kShadowCascadeFilterRadius3,
        EnvLightKeys::kShadowCascadeFilterRadius4,
        EnvLightKeys::kShadowDepthBias,
        EnvLightKeys::kShadowGobo,
        EnvLightKeys::kShadowGoboScaleU,
        EnvLightKeys::kShadowGoboScaleV,
        EnvLightKeys::kShadowGoboTranslateU,
        EnvLightKeys::kShadowGoboTranslateV,
        EnvLightKeys::kShadowMapQualityDistanceScale,
        EnvLightKeys::kShadowModulatedIntensity,
        EnvLightKeys::kShadowNearClip,
        EnvLightKeys::kShadowQuality,
        EnvLightKeys::kShadowSoftness,
        EnvLightKeys::kShadowTraceLength,
        EnvLightKeys::kShadowTraceSlabThickness,
        EnvLightKeys::kShadowType,
        EnvLightKeys::kIntensitySpecular,
        EnvLightKeys::kType,
        EnvLightKeys::kVisibleThresholdScale,
        EnvLightKeys::kWrap,
        EnvLightKeys::kInternalData,
        EnvKeys::kEnabled,
        EnvKeys::kEnabledOnHigh,
        EnvKeys::kEnabledOnLow,
        EnvKeys::kEnabledOnMedium,
        EnvKeys::kFogColor,
        EnvKeys::kFogDensity,
        EnvKeys::kFogEnabled,
        EnvKeys::kFogHeight,
        EnvKeys::kFogHeightFalloff,
        EnvKeys::kFogMaxOpacity,
        EnvKeys::kFogStartDistance,
        EnvKeys::kGroups,
        EnvKeys::kPriority,
        EnvLightGroupKeys::kEnabled,
        EnvLightGroupKeys::kEnlightenIntensity,
        EnvLightGroupKeys::kGroups,
        EnvLightGroupKeys::kPriority,
        CinLightKeys::kColor,
        CinLightKeys::kColorCorrectionOverride,
        CinLightKeys::kIntensityDiffuse,
        CinLightKeys::kDimmer,
        CinLightKeys::kEnabled,
        CinLightKeys::kHBAOParticipationType,
        CinLightKeys::kIntensity,
        CinLightKeys::kNPRBandThresholds,
        CinLightKeys::kNPRBanding,
        CinLightKeys::kOpacity,
        CinLightKeys::kShadowIntensity,
        CinLightKeys::kShadowTraceSlabThickness,
        CinLightKeys::kShadowTraceLength,
        CinLightKeys::kIntensitySpecular,
        CinLightKeys::kWrap,
        CinRigKeys::kBackFOV,
        CinRigKeys::kEnlightenIntensity,
        CinRigKeys::kEnlightenSaturation,
        CinRigKeys::kLODActive,
        CinRigKeys::kIntensityCinLight,
        CinRigKeys::kIntensityEnvLight,
        CinRigKeys::kLightAgentFill,
        CinRigKeys::kLightAgentKey,
        CinRigKeys::kLightAgentRim,
        CinRigKeys::kShadowEnable,
    };
    // A set keeps one copy of equal values, so each repeated hash leaves it one short of the
    // array.
    std::set<uint64_t> hashes;
    for (const Symbol& key : all) {
        // Zero needs its own check: a single key with hash 0 would still be unique and pass the
        // size comparison.
        EXPECT_NE(key.GetCRC(), 0u);
        hashes.insert(key.GetCRC());
    }
    // Two keys sharing a hash would give a size of std::size(all) - 1. The failure shows that a
    // collision exists but not which keys collide. The expected count comes from the array itself,
    // so it follows when keys are added.
    EXPECT_EQ(hashes.size(), std::size(all));
}

} // namespace lighting_keys_test

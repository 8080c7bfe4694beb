// Feature resolution: requests brought into canonical keys by the effect's allowed features,
// the quality levels that drop features, requirements, exclusions (the lower index goes
// first), implications, platforms and the lighting version; the counts and conversions.
#include "Render/Effects/EffectTables.h"
#include "Render/Frame/RenderConfig.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace effect_feature_resolution_test {

using FeatureList = std::vector<int32_t>;

// Sets exactly the listed bits and resolves nothing, so the same helper builds raw requests and
// expected results. The order of the list does not matter.
EffectStaticFeatureKey StaticKey(const FeatureList& features) {
    EffectStaticFeatureKey key;
    for (int32_t feature : features) {
        key.Set(static_cast<uint32_t>(feature));
    }
    return key;
}

// Dynamic keys number their bits from 0 while feature ids run on from the static ones, so the
// first dynamic id is subtracted: id 54 becomes bit 0 and id 83 bit 29. A static id passed here
// would wrap to a huge unsigned index.
EffectDynamicFeatureKey DynamicKey(const FeatureList& features) {
    EffectDynamicFeatureKey key;
    for (int32_t feature : features) {
        key.Set(static_cast<uint32_t>(feature - kEffectFirstDynamicFeature));
    }
    return key;
}

// Lists the defines of the set features in index order, so equal keys give equal text and a failed
// comparison names the features that differ.
std::string Describe(const EffectStaticFeatureKey& key) {
    std::string text;
    for (int32_t f = 0; f < kEffectStaticFeatureCount; ++f) {
        if (key.IsSet(static_cast<uint32_t>(f))) {
            text += std::string(EffectTables::GetFeatureInfo(f).mDefine) + " ";
        }
    }
    return text;
}

std::string Describe(const EffectDynamicFeatureKey& key) {
    std::string text;
    for (int32_t i = 0; i < kEffectDynamicFeatureCount; ++i) {
        if (key.IsSet(static_cast<uint32_t>(i))) {
            // The bit index is shifted back to a feature id, as GetFeatureInfo covers static and
            // dynamic features in one numbering.
            text += std::string(EffectTables::GetFeatureInfo(kEffectFirstDynamicFeature + i).mDefine) + " ";
        }
    }
    return text;
}

class EffectFeatureResolutionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EffectTables::Initialize(); }
    // The answers are global state. Clearing them keeps one test's lighting version from reaching
    // the next.
    void TearDown() override { RenderConfig::ClearTestAnswers(); }

    static void UseLightingVersion(int32_t version) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
        answers.mLightingVersion = version;
        RenderConfig::SetTestAnswers(answers);
    }
};

// Sets no lighting version, so the resolver runs as at version 1; the row with the old depth of
// field relies on that.
TEST_F(EffectFeatureResolutionTest, StaticKeysFollowRequirementsExclusionsAndQuality) {
    struct Case {
        int32_t mEffect;
        int32_t mQuality;
        FeatureList mRequested;
        FeatureList mExpected;
    };
    // A feature goes when its requirement is missing, as SKINNING_SINGLE does without SKINNING_ON.
    // A level can remove a feature by itself: SKINNING_COMPUTE survives at 0 and 1 but not at 2, 3
    // and 4. Losing a variant does not cost the feature it builds on: at level 1
    // POST_NEW_DEPTH_OF_FIELD remains without its high-quality variant.
    const Case cases[] = {
        // Mesh skinning.
        {eEffectType_Mesh, 0, {eEffectFeature_SKINNING_SINGLE}, {}},
        {eEffectType_Mesh,
         0,
         {eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE},
         {eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE}},
        {eEffectType_Mesh,
         0,
         {eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE, eEffectFeature_SKINNING_COMPUTE},
         {eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE}},
        {eEffectType_Mesh, 0, {eEffectFeature_SKINNING_COMPUTE}, {eEffectFeature_SKINNING_COMPUTE}},
        {eEffectType_Mesh, 1, {eEffectFeature_SKINNING_COMPUTE}, {eEffectFeature_SKINNING_COMPUTE}},
        {eEffectType_Mesh, 2, {eEffectFeature_SKINNING_COMPUTE}, {}},
        {eEffectType_Mesh, 3, {eEffectFeature_SKINNING_COMPUTE}, {}},
        {eEffectType_Mesh, 4, {eEffectFeature_SKINNING_COMPUTE}, {}},
        // Features the effect does not allow go first.
        {eEffectType_Mesh,
         0,
         {eEffectFeature_POST_TONEMAP, eEffectFeature_LGT_TEXTURE},
         {eEffectFeature_LGT_TEXTURE}},
        {eEffectType_Mesh,
         3,
         {eEffectFeature_ALLOW_HBAO, eEffectFeature_CORVANE_TOOL},
         {eEffectFeature_CORVANE_TOOL}},
        // Mutual exclusion: the lower index meets the scan first and goes.
        {eEffectType_FX_PostColor,
         0,
         {eEffectFeature_POST_NEW_DEPTH_OF_FIELD, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY,
          eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY},
         {eEffectFeature_POST_NEW_DEPTH_OF_FIELD, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY}},
        {eEffectType_FX_PostColor, 0, {eEffectFeature_POST_TONEMAP_FILMIC}, {}},
        {eEffectType_FX_PostColor,
         0,
         {eEffectFeature_POST_TONEMAP, eEffectFeature_POST_TONEMAP_FILMIC},
         {eEffectFeature_POST_TONEMAP, eEffectFeature_POST_TONEMAP_FILMIC}},
        {eEffectType_FX_PostColor, 0, {eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY}, {}},
        {eEffectType_FX_PostColor,
         1,
         {eEffectFeature_POST_NEW_DEPTH_OF_FIELD, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY},
         {eEffectFeature_POST_NEW_DEPTH_OF_FIELD}},
        {eEffectType_FX_PostColor,
         0,
         {eEffectFeature_POST_NEW_DEPTH_OF_FIELD, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY,
          eEffectFeature_POST_NEW_DEPTH_OF_FIELD_LOW_QUALITY},
         {eEffectFeature_POST_NEW_DEPTH_OF_FIELD, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY}},
        // The old depth of field (version 0 only) is gone at version 1 before it can exclude.
        {eEffectType_FX_PostColor,
         0,
         {eEffectFeature_POST_DEPTH_OF_FIELD_1X, eEffectFeature_POST_NEW_DEPTH_OF_FIELD,
          eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY},
         {eEffectFeature_POST_NEW_DEPTH_OF_FIELD, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY}},
        // Each removal restarts the scan: the low and medium variants go in turn, the high
        // one stays; without NEWDOF every variant that requires it goes.
        {eEffectType_FX_PostColor,
         0,
         {eEffectFeature_POST_NEW_DEPTH_OF_FIELD, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_LOW_QUALITY,
          eEffectFeature_POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY,
          eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY},
         {eEffectFeature_POST_NEW_DEPTH_OF_FIELD, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY}},
        {eEffectType_FX_PostColor,
         0,
         {eEffectFeature_POST_BOKEH, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_NO_MRT},
         {}},
        {eEffectType_Particle, 0, {eEffectFeature_PARTICLE_ROTATION_3D_TEXTURE}, {}},
    };
    for (const Case& c : cases) {
        EffectStaticFeatureKey out;
        EffectTables::ResolveStaticKey(out, c.mEffect, StaticKey(c.mRequested), c.mQuality);
        EXPECT_EQ(Describe(out), Describe(StaticKey(c.mExpected)))
            << EffectTables::GetEffectTypeName(c.mEffect) << " at " << c.mQuality << " from "
            << Describe(StaticKey(c.mRequested));
        // A resolved key is a fixed point: resolving it again for the same effect and level
        // changes nothing.
        EXPECT_TRUE(EffectTables::IsStaticKeyResolved(c.mEffect, out, c.mQuality));
        // The request itself counts as resolved exactly when it came back unchanged. On Mesh at
        // level 0, SKINNING_ON with SKINNING_SINGLE answers true; SKINNING_SINGLE alone resolves
        // to an empty key and answers false.
        EXPECT_EQ(EffectTables::IsStaticKeyResolved(c.mEffect, StaticKey(c.mRequested), c.mQuality),
                  out == StaticKey(c.mRequested));
    }
}

// With mutual exclusion the scan stops at the first feature that fails, and the chain of the
// old depth-of-field variants (which exclude each other) keeps only the last one.
TEST_F(EffectFeatureResolutionTest, OldDepthOfFieldVariantsAtLightingVersionZero) {
    // Has to come before resolving: at version 1 the old variants fall to their version range, and
    // the exclusions between them would not be tested.
    UseLightingVersion(0);
    EffectStaticFeatureKey out;
    EffectTables::ResolveStaticKey(
        out, eEffectType_FX_PostColor,
        StaticKey({eEffectFeature_POST_DEPTH_OF_FIELD_1X, eEffectFeature_POST_DEPTH_OF_FIELD_2X,
                   eEffectFeature_POST_DEPTH_OF_FIELD_3X, eEffectFeature_POST_TONEMAP,
                   eEffectFeature_POST_TONEMAP_DOF}),
        0);
    // 1X meets the scan first and goes while the others are still set, then 2X goes because of 3X,
    // which has nothing left to exclude it. Both tonemap features are untouched.
    EXPECT_EQ(Describe(out), Describe(StaticKey({eEffectFeature_POST_TONEMAP, eEffectFeature_POST_TONEMAP_DOF,
                                                 eEffectFeature_POST_DEPTH_OF_FIELD_3X})));
    // From a mask rather than an effect type: the same rules without the effect's allowed set.
    EffectTables::ResolveStaticKeyFromMask(
        out,
        StaticKey({eEffectFeature_SKINNING_SINGLE, eEffectFeature_STATIC_SHADOW_TEXTURE,
                   eEffectFeature_POST_LEVELS}),
        0);
    // SKINNING_SINGLE still goes for want of SKINNING_ON, so requirements hold without an effect
    // type too.
    EXPECT_EQ(Describe(out),
              Describe(StaticKey({eEffectFeature_STATIC_SHADOW_TEXTURE, eEffectFeature_POST_LEVELS})));
    UseLightingVersion(1);
    // The same shadow feature at the same level is now past its version range. out still holds the
    // previous result, which the call has to replace rather than add to.
    EffectTables::ResolveStaticKeyFromMask(out, StaticKey({eEffectFeature_STATIC_SHADOW_TEXTURE}), 0);
    EXPECT_EQ(Describe(out), "");
}

TEST_F(EffectFeatureResolutionTest, DynamicKeysFollowQualityPlatformLightingAndImplications) {
    struct Case {
        int32_t mVersion;
        int32_t mEffect;
        int32_t mQuality;
        int32_t mPlatform;
        // Empty in every row, so the results depend on the effect, the dynamic request, level,
        // platform and version alone.
        FeatureList mStatic;
        FeatureList mRequested;
        FeatureList mExpected;
    };
    const int32_t pc = kEffectRunningPlatform;
    // One broad request shared by four rows, so that only version and level differ between them.
    // Of its nine features, version 0 keeps four at level 0 and three at level 1; version 1 keeps
    // seven at level 0 and six at level 2, where ENL_TEXTURE goes.
    const FeatureList meshAll = {
        eEffectFeature_VAR_RIM_LIGHT, eEffectFeature_MESH_SPECULAR_ENVIRONMENT,
        eEffectFeature_VAR_SHADOW,    eEffectFeature_ENV_LIGHTING,
        eEffectFeature_CIN_LIGHTING,  eEffectFeature_ENV_KEY_LIGHT,
        eEffectFeature_ENL_TEXTURE,   eEffectFeature_DECAL_APPLY,
        eEffectFeature_ALPHA_TEST,
    };
    // Implications are taken from the request as given, so an implied feature can outlast the one
    // that brought it in. ENV_LIGHT_3X brings in ENV_LIGHTING and ENV_LIGHT_2X; at level 0 both 2X
    // and 3X go and ENV_LIGHTING stays. Likewise VAR_FRAMEBUFFER_FETCH on PC at level 3 is removed
    // itself but leaves VAR_LINEAR_DEPTH_FETCH, while at level 0 that goes too. The platform alone
    // can decide as well: VAR_CAMERA_CLIP_PLANES at level 0 stays on PC and goes for
    // kEffectPlatformXbox.
    const Case cases[] = {
        // Lighting version 0: the features from version 1 go, the ones up to 0 stay (the
        // shadow only at the top level).
        {0,
         eEffectType_Mesh,
         0,
         pc,
         {},
         meshAll,
         {eEffectFeature_VAR_RIM_LIGHT, eEffectFeature_MESH_SPECULAR_ENVIRONMENT, eEffectFeature_VAR_SHADOW,
          eEffectFeature_ALPHA_TEST}},
        {0,
         eEffectType_Mesh,
         1,
         pc,
         {},
         meshAll,
         {eEffectFeature_VAR_RIM_LIGHT, eEffectFeature_MESH_SPECULAR_ENVIRONMENT, eEffectFeature_ALPHA_TEST}},
        {1,
         eEffectType_Mesh,
         0,
         pc,
         {},
         meshAll,
         {eEffectFeature_MESH_SPECULAR_ENVIRONMENT, eEffectFeature_ENV_LIGHTING, eEffectFeature_CIN_LIGHTING,
          eEffectFeature_ENV_KEY_LIGHT, eEffectFeature_ENL_TEXTURE, eEffectFeature_DECAL_APPLY,
          eEffectFeature_ALPHA_TEST}},
        {1,
         eEffectType_Mesh,
         2,
         pc,
         {},
         meshAll,
         {eEffectFeature_MESH_SPECULAR_ENVIRONMENT, eEffectFeature_ENV_LIGHTING, eEffectFeature_CIN_LIGHTING,
          eEffectFeature_ENV_KEY_LIGHT, eEffectFeature_DECAL_APPLY, eEffectFeature_ALPHA_TEST}},
        // Implications of the requested features, once, dropped where the level drops them.
        {1,
         eEffectType_Particle,
         3,
         pc,
         {},
         {eEffectFeature_ENV_LIGHT_3X},
         {eEffectFeature_ENV_LIGHTING, eEffectFeature_ENV_LIGHT_2X, eEffectFeature_ENV_LIGHT_3X}},
        {1, eEffectType_Particle, 0, pc, {}, {eEffectFeature_ENV_LIGHT_3X}, {eEffectFeature_ENV_LIGHTING}},
        {1,
         eEffectType_Particle,
         3,
         pc,
         {},
         {eEffectFeature_ENV_KEY_LIGHT_SHADOW},
         {eEffectFeature_ENV_KEY_LIGHT, eEffectFeature_ENV_KEY_LIGHT_SHADOW}},
        {1,
         eEffectType_Particle,
         2,
         pc,
         {},
         {eEffectFeature_ENV_KEY_LIGHT_SHADOW},
         {eEffectFeature_ENV_KEY_LIGHT}},
        {1,
         eEffectType_Mesh,
         3,
         pc,
         {},
         {eEffectFeature_VAR_DISSOLVE},
         {eEffectFeature_ENV_LIGHTING, eEffectFeature_ENV_LIGHT_2X, eEffectFeature_ENV_LIGHT_3X,
          eEffectFeature_VAR_DISSOLVE}},
        // On Android the fetch features survive at K4_TECH_MEDIUM, with what they imply.
        {1,
         eEffectType_Mesh,
         1,
         8,
         {},
         {eEffectFeature_VAR_FRAMEBUFFER_FETCH},
         {eEffectFeature_VAR_LINEAR_DEPTH_FETCH, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
          eEffectFeature_VAR_DEPTHBUFFER_FETCH}},
        // The fetch features never survive on PC; on Android they do at the levels keeping them.
        {1,
         eEffectType_Mesh,
         1,
         pc,
         {},
         {eEffectFeature_VAR_FRAMEBUFFER_FETCH, eEffectFeature_VAR_DEPTHBUFFER_FETCH,
          eEffectFeature_VAR_LINEAR_DEPTH_FETCH},
         {eEffectFeature_VAR_LINEAR_DEPTH_FETCH}},
        {1,
         eEffectType_Mesh,
         3,
         pc,
         {},
         {eEffectFeature_VAR_FRAMEBUFFER_FETCH},
         {eEffectFeature_VAR_LINEAR_DEPTH_FETCH}},
        {1, eEffectType_Mesh, 0, pc, {}, {eEffectFeature_VAR_FRAMEBUFFER_FETCH}, {}},
        {1,
         eEffectType_Mesh,
         3,
         8,
         {},
         {eEffectFeature_VAR_FRAMEBUFFER_FETCH, eEffectFeature_VAR_DEPTHBUFFER_FETCH},
         {eEffectFeature_VAR_LINEAR_DEPTH_FETCH, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
          eEffectFeature_VAR_DEPTHBUFFER_FETCH}},
        {1, eEffectType_FX_FinalResolve, 4, pc, {}, {eEffectFeature_VAR_DEBUG}, {eEffectFeature_VAR_DEBUG}},
        {1, eEffectType_FX_FinalResolve, 0, kEffectPlatformXbox, {}, {eEffectFeature_VAR_DEBUG}, {}},
        {1,
         eEffectType_SceneShadowMap,
         0,
         kEffectPlatformXbox,
         {},
         {eEffectFeature_VAR_CAMERA_CLIP_PLANES},
         {}},
        {1,
         eEffectType_SceneShadowMap,
         0,
         pc,
         {},
         {eEffectFeature_VAR_CAMERA_CLIP_PLANES},
         {eEffectFeature_VAR_CAMERA_CLIP_PLANES}},
        // Not allowed by the effect type.
        {1, eEffectType_FX_Copy, 0, pc, {}, {eEffectFeature_ENV_LIGHTING, eEffectFeature_VAR_DEBUG}, {}},
    };
    for (const Case& c : cases) {
        // ResolveDynamicKey has no version parameter and takes it from the global configuration,
        // so this must come first in each row.
        UseLightingVersion(c.mVersion);
        EffectDynamicFeatureKey out;
        EffectTables::ResolveDynamicKey(out, c.mEffect, StaticKey(c.mStatic), DynamicKey(c.mRequested),
                                        c.mQuality, c.mPlatform);
        EXPECT_EQ(Describe(out), Describe(DynamicKey(c.mExpected)))
            << EffectTables::GetEffectTypeName(c.mEffect) << " v" << c.mVersion << " q" << c.mQuality << " p"
            << c.mPlatform << " from " << Describe(DynamicKey(c.mRequested));
        // True only for a request that already holds what it implies and nothing that would be
        // removed. The VAR_DEBUG row on PC answers true; VAR_DISSOLVE alone answers false, because
        // three implied features are added to it.
        EXPECT_EQ(EffectTables::IsDynamicKeyResolved(c.mEffect, StaticKey(c.mStatic),
                                                     DynamicKey(c.mRequested), c.mQuality, c.mPlatform),
                  out == DynamicKey(c.mRequested));
    }
}

TEST_F(EffectFeatureResolutionTest, CountsAvailabilityAndLightingRange) {
    UseLightingVersion(1);
    // Mesh allows 18 dynamic features. At the top level on PC with version 1: rim light and
    // shadow need version 0; key shadow, 2x, 3x, glow, gbuffer and the three fetches drop.
    const EffectStaticFeatureKey none;
    // The 8 that remain are the seven that version 1 keeps of meshAll at level 0, plus
    // VAR_DISSOLVE.
    EXPECT_EQ(EffectTables::CountDynamicFeatures(eEffectType_Mesh, none, 0), 18 - 2 - 8);
    // At K4_TECH_MEDIUM: key shadow, 2x, 3x, glow and gbuffer drop; the framebuffer and
    // depth-buffer fetches are kept there but unavailable on PC, the linear-depth one stays.
    EXPECT_EQ(EffectTables::CountDynamicFeatures(eEffectType_Mesh, none, 1), 18 - 2 - 5 - 2);
    EXPECT_EQ(EffectTables::CountDynamicFeatures(eEffectType_FX_Copy, none, 0), 0);
    // Stays in force through the first group of range checks further down, which depend on it.
    UseLightingVersion(0);
    // Version 0 at the top: rim light, specular environment, shadow, alpha test, dissolve.
    EXPECT_EQ(EffectTables::CountDynamicFeatures(eEffectType_Mesh, none, 0), 5);

    EffectDynamicFeatureKey available;
    EffectTables::GetAvailableDynamicFeatures(available, 0, kEffectRunningPlatform);
    // 29 candidates (83 is never offered); at K4_TECH_HIGH on PC 60, 61, 62, 64, 65 and the
    // three fetch features (76-78) drop.
    EXPECT_FALSE(available.IsSet(83 - 54));
    EXPECT_FALSE(available.IsSet(77 - 54));
    EXPECT_TRUE(available.IsSet(54 - 54)) << "lighting versions do not count here";
    int32_t count = 0;
    // Bits 0 to 29 stand for ids 54 to 83, so the loop covers the whole dynamic range, 83
    // included, which adds nothing.
    for (int32_t i = 0; i < 30; ++i) {
        count += available.IsSet(static_cast<uint32_t>(i)) ? 1 : 0;
    }
    EXPECT_EQ(count, 29 - 8);
    // Platform is an argument here, so a platform other than the running one can be asked about; 8
    // is the value the Android rows above use. At level 1 there, 77 and 78 are offered, but 83 is
    // still left out.
    EffectTables::GetAvailableDynamicFeatures(available, 1, 8);
    EXPECT_TRUE(available.IsSet(77 - 54));
    EXPECT_TRUE(available.IsSet(78 - 54));
    EXPECT_FALSE(available.IsSet(83 - 54));

    // Version 0 still applies: rim light is inside its range, ENV_LIGHTING only starts at version
    // 1, and a static id is accepted as well.
    EXPECT_TRUE(EffectTables::IsFeatureInLightingRange(eEffectFeature_VAR_RIM_LIGHT));
    EXPECT_FALSE(EffectTables::IsFeatureInLightingRange(eEffectFeature_ENV_LIGHTING));
    EXPECT_TRUE(EffectTables::IsFeatureInLightingRange(eEffectFeature_SKINNING_ON));
    // Only the version changes, and both dynamic answers flip.
    UseLightingVersion(1);
    EXPECT_FALSE(EffectTables::IsFeatureInLightingRange(eEffectFeature_VAR_RIM_LIGHT));
    EXPECT_TRUE(EffectTables::IsFeatureInLightingRange(eEffectFeature_ENV_LIGHTING));
    RenderConfig::ClearTestAnswers();
    EXPECT_TRUE(EffectTables::IsFeatureInLightingRange(eEffectFeature_ENV_LIGHTING)) << "no configuration: 1";
}

TEST_F(EffectFeatureResolutionTest, ConversionsBetweenTheSetForms) {
    EffectFeatureSet features;
    // The ids sit on the edges where a conversion could slip: 31 and 32 across a key word, 53 and
    // 54 across the split between static and dynamic, 63 and 64 across a multiple of 32 that falls
    // inside the dynamic key, and 0 and 83 at the ends.
    for (int32_t f : {0, 31, 32, 53, 54, 63, 64, 83}) {
        features.Set(static_cast<uint32_t>(f));
    }
    features.Set(84); // beyond the features: not part of either key
    features.Set(95);
    EffectStaticFeatureKey statics;
    EffectDynamicFeatureKey dynamics;
    statics.Set(60); // cleared by the conversion
    EffectTables::ToStaticKey(statics, features);
    EffectTables::ToDynamicKey(dynamics, features);
    // Ids 0 and 31 give the lowest and highest bit of the first word. In the second, 32 gives bit
    // 0 and 53 gives bit 53 - 32 = 21, which is 0x00200000. Bit 28, left by setting 60 beforehand,
    // must be gone: the conversion overwrites the key and does not merge into it.
    EXPECT_EQ(statics.mWords[0], 0x80000001u);
    EXPECT_EQ(statics.mWords[1], 0x00200001u);
    // 54, 63, 64 and 83 less 54 are 0, 9, 10 and 29. Id 84 would become bit 30, which still fits
    // in this word, so it has to be masked off and does not just fall off the end.
    EXPECT_EQ(dynamics.mWords[0], 1u | 1u << 9 | 1u << 10 | 1u << 29);
    EffectStaticFeatureKey maskedStatics;
    EffectDynamicFeatureKey maskedDynamics;
    EffectTables::ToStaticKeyMasked(maskedStatics, features);
    EffectTables::ToDynamicKeyMasked(maskedDynamics, features);
    // The masked conversions must give the same keys for this input, with the ids beyond the
    // features dropped there too.
    EXPECT_EQ(maskedStatics, statics);
    EXPECT_EQ(maskedDynamics, dynamics);
    EffectFeatureSet back;
    EffectTables::ToFeatures(back, statics, dynamics);
    // The keys never carried 84 and 95, so they are taken out of the source before comparing; the
    // round trip restores ids 0 to 83 only.
    features.Clear(84);
    features.Clear(95);
    EXPECT_EQ(back, features);
}

} // namespace effect_feature_resolution_test

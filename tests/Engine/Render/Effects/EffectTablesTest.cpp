// The effect tables: 226 effect types, 84 features and 5 quality levels with their names,
// categories, allowed features, derived key masks and platform masks; the constant masks; the
// mapping from render quality to effect quality.
#include "Render/Effects/EffectTables.h"

#include "Render/Effects/EffectNameTables.h"
#include "Render/Frame/RenderConfig.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <string>

namespace effect_tables_test {

// Pins the effect tables to literal counts, masks and names, so that an edit which shifts an index
// or alters a rule is noticed. Features are numbered in one run, static ones first, and a program
// key splits them into a static and a dynamic half; many expectations check that both views agree.
// The suite initializes and validates the tables once, and the tests share them. One test
// initializes them again, and one damages a record and restores it. Test answers for the render
// configuration are cleared after each test.
class EffectTablesTest : public ::testing::Test {
protected:
    // Validation needs filled tables, so it comes second. It also means that the test which breaks
    // a record on purpose starts from a good state.
    static void SetUpTestSuite() {
        EffectTables::Initialize();
        EffectTables::Validate();
    }
    // Without this the quality set by one test would still be in force where another expects no
    // render configuration.
    void TearDown() override { RenderConfig::ClearTestAnswers(); }

    // Builds one mask word from bit positions, which must lie in 0 to 31, as a larger shift is
    // undefined. Bits({0, 1, 2, 3, 4, 5, 8}) is 0x13F.
    static uint32_t Bits(std::initializer_list<int32_t> bits) {
        uint32_t word = 0;
        for (int32_t bit : bits) {
            word |= 1u << bit;
        }
        return word;
    }
    // Adds up the bits over all words of the set, since the features do not fit into one.
    static int32_t CountBits(const EffectFeatureSet& set) {
        int32_t count = 0;
        for (uint32_t word : set.mWords) {
            count += std::popcount(word);
        }
        return count;
    }
};

TEST_F(EffectTablesTest, CountsAndConstantMasks) {
    EXPECT_EQ(kEffectTypeCount, 226);
    EXPECT_EQ(kEffectFeatureCount, 84);
    EXPECT_EQ(kEffectQualityCount, 5);
    const EffectFeatureSet& statics = EffectTables::GetStaticFeatures();
    const EffectFeatureSet& dynamics = EffectTables::GetDynamicFeatures();
    // Features 0-53 are static: 32 bits of word 0 and the low 22 of word 1. The 30 dynamic ones
    // take the upper 10 bits of word 1 and the low 20 of word 2. Together that is 84, with no bit
    // in both sets.
    EXPECT_EQ(statics.mWords[0], 0xFFFFFFFFu);
    EXPECT_EQ(statics.mWords[1], 0x003FFFFFu);
    EXPECT_EQ(statics.mWords[2], 0u);
    EXPECT_EQ(dynamics.mWords[0], 0u);
    EXPECT_EQ(dynamics.mWords[1], 0xFFC00000u);
    EXPECT_EQ(dynamics.mWords[2], 0x000FFFFFu);
    EXPECT_EQ(EffectTables::GetStaticKeyMask().mWords[0], 0xFFFFFFFFu);
    EXPECT_EQ(EffectTables::GetStaticKeyMask().mWords[1], 0x003FFFFFu);
    // In the dynamic key the numbering starts again at 0, so feature 54 is bit 0 and feature 83 is
    // bit 29, which makes 30 low bits. The static key keeps the feature numbers.
    EXPECT_EQ(EffectTables::GetDynamicKeyMask().mWords[0], 0x3FFFFFFFu);
    EXPECT_EQ(EffectTables::GetAllQualitiesMask(), 31u);
}

TEST_F(EffectTablesTest, QualityLevelsAndCategoryNames) {
    // Both lists are in level order, from 0 for high to 4 for lowest. That index is also the bit
    // position in quality masks.
    const char* techniques[] = {"K4_TECH_HIGH", "K4_TECH_MEDIUM", "K4_TECH_LOWPLUS", "K4_TECH_LOW",
                                "K4_TECH_LOWEST"};
    const char* suffixes[] = {"_QHI", "_QMD", "_QLP", "_QLO", "_QLS"};
    for (int32_t q = 0; q < kEffectQualityCount; ++q) {
        EXPECT_STREQ(EffectTables::GetQualityInfo(q).mTechniqueName, techniques[q]);
        EXPECT_STREQ(EffectTables::GetQualityInfo(q).mSuffix, suffixes[q]);
        EXPECT_STREQ(EffectTables::GetQualityName(q), techniques[q]);
    }
    // A level of -1 falls back to level 0, while a category outside the range gives an empty
    // string and no fallback.
    EXPECT_STREQ(EffectTables::GetQualityInfo(-1).mTechniqueName, "K4_TECH_HIGH");
    EXPECT_STREQ(EffectTables::GetQualityName(-1), "K4_TECH_HIGH");
    const char* categories[] = {"scene", "particle", "deferred", "post", "utility", "compute"};
    for (int32_t c = 0; c < eEffectCategory_Count; ++c) {
        EXPECT_STREQ(EffectTables::GetCategoryName(c), categories[c]);
    }
    EXPECT_STREQ(EffectTables::GetCategoryName(-1), "");
    EXPECT_STREQ(EffectTables::GetCategoryName(6), "");
}

TEST_F(EffectTablesTest, EffectTypesNamesCategoriesAndAllowedFeatures) {
    int32_t categories[eEffectCategory_Count] = {};
    int32_t allowedPairs = 0;
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        const EffectTypeInfo& info = EffectTables::GetEffectTypeInfo(type);
        // Ends the test before strlen can read through a null name.
        ASSERT_NE(info.mName, nullptr);
        EXPECT_EQ(info.mNameLength, static_cast<int32_t>(std::strlen(info.mName)));
        EXPECT_STREQ(EffectTables::GetEffectTypeName(type), info.mName);
        // The category is used as an index into the counters just below, so both limits must stop
        // the test and not merely report.
        ASSERT_GE(info.mCategory, 0) << type;
        ASSERT_LT(info.mCategory, eEffectCategory_Count) << type;
        ++categories[info.mCategory];
        EXPECT_TRUE(info.mFeatures.IsSet(eEffectFeature_CORVANE_TOOL)) << info.mName;
        // Counts pairs of type and allowed feature over the whole table. One feature added to or
        // dropped from a type changes the sum.
        allowedPairs += CountBits(info.mFeatures);
        // No extra features anywhere, so every level has the same key masks, the halves of
        // the allowed features.
        for (int32_t q = 0; q < kEffectQualityCount; ++q) {
            const EffectTypeQuality& quality = info.mQuality[q];
            EXPECT_TRUE(EffectBitsEmpty(quality.mExtraFeatures));
            // Joining the two key halves must give the full feature set again. This fails if a
            // feature is lost in the split or if a half holds a feature that the type does not
            // allow.
            EffectFeatureSet rebuilt;
            EffectTables::ToFeatures(rebuilt, quality.mStaticKeyMask, quality.mDynamicKeyMask);
            EXPECT_EQ(rebuilt, info.mFeatures) << info.mName << " at " << q;
        }
        // A set bit bars the type from that platform. 0xFFEF leaves just bit 4 of the low sixteen
        // open, 0xFFFF leaves none of them, and the other types are barred nowhere.
        const uint32_t platforms = type == eEffectType_Particle_Xbox_Instanced ? 0xFFEFu
                                   : type == eEffectType_CS_LineGeneration     ? 0xFFFFu
                                                                               : 0u;
        EXPECT_EQ(info.mUnavailablePlatforms, platforms) << info.mName;
    }
    // By the Part's ranges: 17 scene, 4 particle, 23 deferred, 128 post, 11 utility, 43 compute.
    const int32_t expectedCategories[] = {17, 4, 23, 128, 11, 43};
    for (int32_t c = 0; c < eEffectCategory_Count; ++c) {
        EXPECT_EQ(categories[c], expectedCategories[c]) << c;
    }
    // 226 of the 506 pairs are the tool feature, which leaves 280 from the allowed-feature table.
    EXPECT_EQ(allowedPairs, 506) << "CORVANE_TOOL for all 226 plus the allowed-feature table";

    struct Case {
        int32_t mType;
        const char* mpName;
        int32_t mCategory;
    };
    // The category does not follow from the name: SceneSimple_Cone is utility and
    // MakeMipLevel_Array is post. Rows 24 and 26 have the same name at different indices.
    const Case cases[] = {
        {0, "Mesh", eEffectCategory_Scene},
        {4, "Particle_Xbox_Instanced", eEffectCategory_Particle},
        {10, "SceneSimple_Cone", eEffectCategory_Utility},
        {24, "FX_GlowPrepare_MSAA", eEffectCategory_Post},
        {26, "FX_GlowPrepare_MSAA", eEffectCategory_Post},
        {36, "DynamicLightMap", eEffectCategory_Scene},
        {66, "SceneHLSMovieRGB", eEffectCategory_Utility},
        {89, "ShadowTrace_HBAOHigh_MSAA", eEffectCategory_Deferred},
        {109, "FX_NewGlowH", eEffectCategory_Post},
        {110, "FX_NewGlowV", eEffectCategory_Post},
        {160, "SSLines", eEffectCategory_Post},
        {177, "MakeMipLevel_Array", eEffectCategory_Post},
        {178, "CS_ComputeTest", eEffectCategory_Compute},
        {209, "FX_BokehRaster", eEffectCategory_Post},
        {216, "BakeObjectNormals_Tool", eEffectCategory_Utility},
        {225, "CS_ComputeAsyncTest", eEffectCategory_Compute},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(EffectTables::GetEffectTypeName(c.mType), c.mpName) << c.mType;
        EXPECT_EQ(EffectTables::GetEffectTypeInfo(c.mType).mCategory, c.mCategory) << c.mType;
    }
    // Fixes two enum constants by number, since the rows above would not notice if the enum
    // drifted away from the table.
    EXPECT_EQ(eEffectType_FX_PostColor, 35);
    EXPECT_EQ(eEffectType_BakeLighting_Tool, 219);
}

TEST_F(EffectTablesTest, MeshAndParticleKeyMasks) {
    const EffectTypeInfo& mesh = EffectTables::GetEffectTypeInfo(eEffectType_Mesh);
    const EffectTypeInfo& particle = EffectTables::GetEffectTypeInfo(eEffectType_Particle);
    for (int32_t q = 0; q < kEffectQualityCount; ++q) {
        // In the static mask bit n is feature n; in the dynamic mask bit n is feature 54 + n. Mesh
        // therefore allows 7 static and 18 dynamic features, and the last dynamic bit, 24, is
        // feature 78. The masks are the same at each level because no level adds features of its
        // own.
        EXPECT_EQ(mesh.mQuality[q].mStaticKeyMask.mWords[0], Bits({0, 1, 2, 3, 4, 5, 8}));
        EXPECT_EQ(mesh.mQuality[q].mStaticKeyMask.mWords[1], 0u);
        EXPECT_EQ(mesh.mQuality[q].mDynamicKeyMask.mWords[0],
                  Bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 20, 22, 23, 24}));
        EXPECT_EQ(particle.mQuality[q].mStaticKeyMask.mWords[0], Bits({0, 7, 9, 10, 11, 12, 13, 14}));
        EXPECT_EQ(particle.mQuality[q].mDynamicKeyMask.mWords[0], Bits({3, 5, 6, 7, 8, 22, 23, 24}));
    }
}

// Equal names mark distinct effect types; only the index tells them apart.
TEST_F(EffectTablesTest, TypesWithEqualNamesAreStillDistinct) {
    // Each pair is two indices with the same name, features and keys, so a lookup by name cannot
    // tell which of the two was meant.
    for (auto [a, b] : {std::pair{129, 131}, std::pair{130, 132}, std::pair{191, 196}, std::pair{149, 158}}) {
        const EffectTypeInfo& first = EffectTables::GetEffectTypeInfo(a);
        const EffectTypeInfo& second = EffectTables::GetEffectTypeInfo(b);
        EXPECT_STREQ(first.mName, second.mName);
        EXPECT_EQ(first.mFeatures, second.mFeatures);
        EXPECT_EQ(first.mQuality[0].mStaticKeyMask, second.mQuality[0].mStaticKeyMask);
        // Compares addresses: the two types have records of their own and do not share one.
        EXPECT_NE(&first, &second);
    }
    std::set<std::string> names;
    for (int32_t type = 0; type < kEffectTypeCount; ++type) {
        names.insert(EffectTables::GetEffectTypeName(type));
    }
    // 226 types; runs 24-26, 94-109, 110-125 and 158-160 (with 149) repeat a name, and
    // 131, 132 and 196 repeat an earlier one.
    EXPECT_EQ(names.size(), 226u - 2 - 15 - 15 - 3 - 3);
}

TEST_F(EffectTablesTest, FeatureRecords) {
    // Sums over all features. They catch a change in a record that is not looked at by name
    // further down.
    int32_t minimumOne = 0;
    int32_t maximumZero = 0;
    int32_t droppedLevels = 0;
    for (int32_t f = 0; f < kEffectFeatureCount; ++f) {
        const EffectFeatureInfo& info = EffectTables::GetFeatureInfo(f);
        ASSERT_NE(info.mSuffix, nullptr);
        EXPECT_EQ(info.mSuffix[0], '_') << info.mDefine;
        // Both sides are truth values, so this demands a display name for each dynamic feature and
        // forbids one for each static feature.
        EXPECT_EQ(info.mDisplayName[0] != '\0', f >= kEffectFirstDynamicFeature) << info.mDefine;
        EXPECT_TRUE(EffectBitsEmpty(info.mNeedsOneOf)) << info.mDefine;
        minimumOne += info.mMinLightingVersion == 1 ? 1 : 0;
        maximumZero += info.mMaxLightingVersion == 0 ? 1 : 0;
        // Counts dropped levels and not features: a feature that drops levels 2, 3 and 4 adds
        // three.
        droppedLevels += std::popcount(info.mDroppedQualities);
        // Static features imply nothing; the implied sets belong to the dynamic features.
        if (f < kEffectFirstDynamicFeature) {
            EXPECT_TRUE(EffectBitsEmpty(info.mImplies)) << info.mDefine;
        }
    }
    EXPECT_EQ(minimumOne, 13);
    EXPECT_EQ(maximumZero, 8);
    EXPECT_EQ(droppedLevels, 70);

    const EffectFeatureInfo& compute = EffectTables::GetFeatureInfo(eEffectFeature_SKINNING_COMPUTE);
    EXPECT_STREQ(compute.mDefine, "SKINNING_COMPUTE");
    EXPECT_STREQ(compute.mSuffix, "_SKNCS");
    // The excluded set uses plain feature numbers, here 1 and 2. With levels 2 to 4 dropped, high
    // and medium remain.
    EXPECT_EQ(compute.mExcludes.mWords[0], Bits({1, 2}));
    EXPECT_EQ(compute.mDroppedQualities, Bits({2, 3, 4}));
    const EffectFeatureInfo& threeX = EffectTables::GetFeatureInfo(eEffectFeature_ENV_LIGHT_3X);
    EXPECT_STREQ(threeX.mDisplayName, "env light 3x");
    // Implied features are stored in the numbering of the dynamic key, counted from 54. Features
    // 57 and 61 are therefore bits 3 and 7, unlike the required and excluded sets, which count
    // from feature 0.
    EXPECT_EQ(threeX.mImplies.mWords[0], Bits({57 - 54, 61 - 54}));
    EXPECT_EQ(threeX.mMinLightingVersion, 1);
    EXPECT_EQ(threeX.mMaxLightingVersion, -1);
    // As with effect types, a set bit means not available. 0x10 bars bit 4 alone, 0xFC7F leaves
    // bits 7, 8 and 9 open, 0xFEFF leaves bit 8, and 0xE7FB leaves bits 2, 11 and 12.
    EXPECT_EQ(EffectTables::GetFeatureInfo(eEffectFeature_VAR_CAMERA_CLIP_PLANES).mUnavailablePlatforms,
              0x10u);
    EXPECT_EQ(EffectTables::GetFeatureInfo(eEffectFeature_VAR_FRAMEBUFFER_FETCH).mUnavailablePlatforms,
              0xFC7Fu);
    EXPECT_EQ(EffectTables::GetFeatureInfo(eEffectFeature_VAR_DEPTHBUFFER_FETCH).mUnavailablePlatforms,
              0xFEFFu);
    EXPECT_EQ(EffectTables::GetFeatureInfo(eEffectFeature_VAR_DEBUG).mUnavailablePlatforms, 0xE7FBu);
    const EffectFeatureInfo& highDof =
        EffectTables::GetFeatureInfo(eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY);
    // The feature needs 26 and excludes the others from 23 to 28. With levels 1 to 4 dropped it
    // exists at high quality alone.
    EXPECT_EQ(highDof.mRequires.mWords[0], Bits({26}));
    EXPECT_EQ(highDof.mExcludes.mWords[0], Bits({23, 24, 25, 27, 28}));
    EXPECT_EQ(highDof.mDroppedQualities, Bits({1, 2, 3, 4}));
    // Feature 39 lies in the second word of the set, so it is bit 39 - 32 = 7 there.
    EXPECT_EQ(EffectTables::GetFeatureInfo(eEffectFeature_POST_HDR_MULTI).mRequires.mWords[1],
              Bits({39 - 32}));
}

TEST_F(EffectTablesTest, RenderQualityMapsToEffectQuality) {
    // Levels 0 to 4 map to themselves. Values outside that range give 3, the low level, including
    // the two ends of the integer range.
    const std::pair<int32_t, int32_t> levels[] = {{0, 0},  {1, 1},         {2, 2},        {3, 3},
                                                  {4, 4},  {-1, 3},        {5, 3},        {-2, 3},
                                                  {99, 3}, {INT32_MIN, 3}, {INT32_MAX, 3}};
    for (auto [render, effect] : levels) {
        EXPECT_EQ(EffectTables::QualityFromRenderQuality(render), effect) << render;
    }
    // Has to run before test answers are set, as it shows what is returned when no configuration
    // exists.
    EXPECT_EQ(EffectTables::GetCurrentQuality(), 3) << "no render configuration";
    for (int32_t level : {0, 1}) {
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(level));
        EXPECT_EQ(EffectTables::GetCurrentQuality(), level);
    }
    // Masks are cut to the five known bits. Unlike a single unknown level, unknown bits bring in
    // no fallback: 0xFFFFFFE0 gives 0 and not the bit of level 3.
    const std::pair<uint32_t, uint32_t> masks[] = {
        {31, 31}, {0, 0}, {0xFFFFFFE0u, 0}, {1u << 3, 1u << 3}, {0x3, 0x3}, {0x10, 0x10}, {0x7FFFFFFFu, 31},
    };
    for (auto [render, effect] : masks) {
        EXPECT_EQ(EffectTables::QualityMaskFromRenderQualities(render), effect) << render;
    }
}

TEST_F(EffectTablesTest, InitializeAgainKeepsTheSameTablesAndNames) {
    // A copy and not a reference: the second initialization works on the same tables, and a
    // reference would compare the new values with themselves.
    const EffectTypeInfo before = EffectTables::GetEffectTypeInfo(eEffectType_Mesh);
    EffectTables::Initialize();
    const EffectTypeInfo& after = EffectTables::GetEffectTypeInfo(eEffectType_Mesh);
    EXPECT_EQ(after.mFeatures, before.mFeatures);
    EXPECT_EQ(after.mQuality[4].mDynamicKeyMask, before.mQuality[4].mDynamicKeyMask);
    EXPECT_TRUE(EffectNameTables::IsInitialized());
    // The lower-case names must be filled after the second run too. 226 is one past the last type
    // and gives an empty text, as does -1.
    EXPECT_EQ(EffectNameTables::GetLowerCaseEffectName(eEffectType_FX_PostColor), "fx_postcolor");
    EXPECT_EQ(EffectNameTables::GetLowerCaseEffectName(226), "");
    EXPECT_EQ(EffectNameTables::GetLowerCaseEffectName(-1), "");
    EffectTables::Validate();
}

// A key mask that is not the half of its type's features, and a type without CORVANE_TOOL,
// each fail the check.
TEST_F(EffectTablesTest, ValidateFindsAStaleKeyMaskAndAMissingToolFeature) {
    auto& info = const_cast<EffectTypeInfo&>(EffectTables::GetEffectTypeInfo(eEffectType_Mesh));
    // A copy of the whole record, so that one assignment undoes any change made below. The record
    // is part of the table that the other tests read.
    const EffectTypeInfo before = info;
    // Flips bit 0, feature 54, at level 2 alone. Mesh allows that feature, so the mask now lacks
    // it, and the check has to look past level 0 to see this.
    info.mQuality[2].mDynamicKeyMask.mWords[0] ^= 1u;
    EXPECT_CHECK_FAILS(EffectTables::Validate(), "the key masks are the halves of the features");
    info = before;
    // Clearing the bit also puts the key masks out of step with the features, yet the message
    // expected here is the one about the tool feature.
    info.mFeatures.Clear(eEffectFeature_CORVANE_TOOL);
    EXPECT_CHECK_FAILS(EffectTables::Validate(), "every type allows CORVANE_TOOL");
    info = before;
    // Shows that the restored record passes again, so no damage is left for other tests.
    EffectTables::Validate();
}

} // namespace effect_tables_test

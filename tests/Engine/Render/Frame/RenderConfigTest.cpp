// The render configuration's queries: the "no configuration" answers, the names, the feature
// rows of the five levels, and the answers PC gives at its two levels through the test seam.
#include "Render/Frame/RenderConfig.h"

#include "Render/Frame/RenderPreferenceValues.h"

#include <gtest/gtest.h>

#include <string>

namespace render_config_test {

class RenderConfigTest : public ::testing::Test {
protected:
    void TearDown() override {
        RenderConfig::ClearTestAnswers();
        RenderPreferenceValues::Reset();
    }
};

TEST_F(RenderConfigTest, WithoutAConfigurationEveryQueryGivesItsDefault) {
    EXPECT_EQ(RenderConfig::GetQualityLevel(), -1);
    EXPECT_EQ(RenderConfig::GetAllowedQualityLevels(), 0u);
    EXPECT_EQ(RenderConfig::GetPlatformQualityMask(), 0u);
    for (int32_t bit = -1; bit <= 32; ++bit) {
        EXPECT_FALSE(RenderConfig::IsFeatureEnabled(bit)) << bit;
        EXPECT_FALSE(RenderConfig::IsFeatureInQualityLevel(bit)) << bit;
    }
    EXPECT_EQ(RenderConfig::GetLightingVersion(), 1);
    EXPECT_TRUE(RenderConfig::HasLightingVersion());
}

TEST_F(RenderConfigTest, NamesOfLevelsAndFeatures) {
    const char* levels[] = {"High", "Mid", "Low+", "Low", "Lowest"};
    for (int32_t level = 0; level < RenderConfig::kQualityLevelCount; ++level) {
        EXPECT_STREQ(RenderConfig::GetQualityLevelName(level), levels[level]);
    }
    for (int32_t level : {-1, 5, 100}) {
        EXPECT_STREQ(RenderConfig::GetQualityLevelName(level), "None");
    }
    EXPECT_STREQ(RenderConfig::GetFeatureName(RenderConfig::eFeature_DepthOfField), "dof");
    EXPECT_STREQ(RenderConfig::GetFeatureName(RenderConfig::eFeature_InvertZ), "invertz");
    EXPECT_STREQ(RenderConfig::GetFeatureName(RenderConfig::eFeature_ForceDepth), "forcedepth");
    EXPECT_STREQ(RenderConfig::GetFeatureName(22), "");
    EXPECT_STREQ(RenderConfig::GetFeatureName(-1), "");
}

// Each level's row, by the levels each feature is in.
TEST_F(RenderConfigTest, FeatureRowsOfTheFiveLevels) {
    // Worked out from the feature table: level 0 has every feature but forwardkeyshadow (14)
    // and histencilshadow (18); level 4 has finalresolve, bakelit, invertz, lod,
    // computeskinning and forcedepth.
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(0), 0x3FFFFFu & ~(1u << 14) & ~(1u << 18));
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(4),
              (1u << 5) | (1u << 6) | (1u << 13) | (1u << 19) | (1u << 20) | (1u << 21));
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(1),
              0x3FFFFFu &
                  ~((1u << 2) | (1u << 7) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 14) | (1u << 18)));
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(3) & (1u << 14), 1u << 14)
        << "forwardkeyshadow is in level 3 only";
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(2) & (1u << 18), 1u << 18)
        << "histencilshadow is in level 2 only";
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(-1), 0u);
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(5), 0u);
}

TEST_F(RenderConfigTest, PCAnswersAtItsTwoLevels) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0);
    EXPECT_EQ(RenderConfig::GetAllowedQualityLevels(), 0x3u);
    EXPECT_EQ(RenderConfig::GetPlatformQualityMask(), 0x3u);
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_MotionBlur));
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_InvertZ));
    // In the level but disabled from the start.
    EXPECT_TRUE(RenderConfig::IsFeatureInQualityLevel(RenderConfig::eFeature_BakeLit));
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_BakeLit));
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_OptimizeSDSM));
    EXPECT_FALSE(RenderConfig::IsFeatureInQualityLevel(RenderConfig::eFeature_ForwardKeyShadow));
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(-1));

    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 1);
    EXPECT_FALSE(RenderConfig::IsFeatureInQualityLevel(RenderConfig::eFeature_MotionBlur));
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_DepthOfField));
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_Glow));

    RenderConfig::ClearTestAnswers();
    EXPECT_EQ(RenderConfig::GetQualityLevel(), -1);
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_InvertZ));
}

// Multisampling is kept to level 0: elsewhere (and without a configuration, level -1) the
// temporal multisampled types become temporal and the others post-process anti-aliasing.
TEST_F(RenderConfigTest, AntiAliasingKeepsMultisamplingToTheBestLevel) {
    struct Case {
        int32_t mPreference;
        int32_t mLevel;
        int32_t mType;
    };
    const Case cases[] = {{7, 0, 7}, {7, 1, 9}, {7, -1, 9}, {4, 0, 4}, {4, 1, 1}, {3, 1, 1}, {5, 1, 1},
                          {6, 1, 9}, {8, 1, 9}, {2, 1, 2},  {9, 0, 9}, {9, 1, 9}, {0, 1, 0}};
    EXPECT_EQ(RenderPreferenceValues::GetAntiAliasingType(), 7);
    for (const Case& c : cases) {
        RenderPreferenceValues::SetAntiAliasingType(c.mPreference);
        if (c.mLevel >= 0) {
            RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(c.mLevel));
        } else {
            RenderConfig::ClearTestAnswers();
        }
        EXPECT_EQ(RenderConfig::GetAntiAliasingType(), c.mType) << c.mPreference << " at " << c.mLevel;
    }
}

} // namespace render_config_test

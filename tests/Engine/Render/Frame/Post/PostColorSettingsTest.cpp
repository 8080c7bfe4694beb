// The final colour stage's decisions: the colour feature bits by scene setting, depth of field
// on or off by the two amounts and the quality, the blur reach with the far amount capped at 0.5
// and the reach within 1 .. 48, and the bokeh sprite capacity with the fraction bounded to 1.
#include "Render/Frame/Post/PostColorSettings.h"

#include <gtest/gtest.h>

#include <limits>

namespace post_color_settings_test {

using namespace PostColorSettings;

// The expected value is the whole mask, so a bit set by mistake fails a row just as a missing one
// does. Most variants copy an earlier one and change a field or two, so neighbouring rows show
// what that change alone does.
TEST(PostColorSettingsTest, ColorFeatureBits) {
    struct Case {
        const char* mName;
        PostColorInputs mIn;
        uint64_t mFeatures;
    };
    PostColorInputs tonemap;
    tonemap.mbTonemap = true;
    PostColorInputs intensity = tonemap;
    intensity.mTonemapIntensity = 0.5f;
    // The intensity bit needs a value strictly above 0.01, and this sits on the bound with the
    // same float literal.
    PostColorInputs barely = tonemap;
    barely.mTonemapIntensity = 0.01f;
    // The copy carries the intensity 0.5 over, so the missing intensity bit in its row comes from
    // tonemap type 2 and not from a low intensity.
    PostColorInputs filmic = intensity;
    filmic.mTonemapType = 2;
    filmic.mbTonemapDOF = true;
    PostColorInputs filmicV0 = filmic;
    filmicV0.mLightingVersion = 0;
    PostColorInputs rgb;
    rgb.mbTonemapRGB = true;
    rgb.mbTonemapRGBDOF = true;
    PostColorInputs rgbV0 = rgb;
    rgbV0.mLightingVersion = 0;
    // The levels flag is on while black and white keep their defaults, which shows the flag alone
    // sets no bit.
    PostColorInputs levelsPlain;
    levelsPlain.mbLevels = true;
    PostColorInputs levels = levelsPlain;
    levels.mLevelsBlack = 0.1f;
    levels.mLevelsWhite = 0.9f;
    PostColorInputs others;
    others.mbRadialBlur = true;
    others.mbVignetteTint = true;
    others.mLevelsBlack = 0.5f; // levels off: ignored
    const Case cases[] = {
        {"nothing", PostColorInputs(), 0},
        {"tonemap", tonemap, kFeatureTonemap},
        {"tonemap with intensity", intensity, kFeatureTonemap | kFeatureTonemapIntensity},
        {"intensity 0.01 is not above it", barely, kFeatureTonemap},
        {"filmic: no intensity bit, no DOF at lighting version 1", filmic,
         kFeatureTonemap | kFeatureTonemapFilmic},
        {"filmic DOF at lighting version 0", filmicV0,
         kFeatureTonemap | kFeatureTonemapFilmic | kFeatureTonemapDOF},
        {"RGB", rgb, kFeatureTonemapRGB},
        {"RGB DOF at version 0", rgbV0, kFeatureTonemapRGB | kFeatureTonemapDOF},
        {"levels at their neutral values", levelsPlain, 0},
        {"levels 0.1 .. 0.9", levels, kFeatureLevels},
        {"radial blur and vignette", others, kFeatureRadialBlur | kFeatureVignetteTint},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mFeatures, ColorFeatures(c.mIn)) << c.mName;
    }
}

TEST(PostColorSettingsTest, DepthOfFieldReachAndBokehCapacity) {
    // Either amount is enough to switch the effect on: near 0 with far 2e-6 passes, while 5e-7 in
    // both does not, so the bound lies between those two. Quality 0 switches it off whatever the
    // amounts are.
    EXPECT_FALSE(DepthOfFieldOn(0.0f, 0.0f, 2)) << "both maxima 0";
    EXPECT_FALSE(DepthOfFieldOn(0.5f, 0.5f, 0)) << "quality 0";
    EXPECT_TRUE(DepthOfFieldOn(0.0f, 2e-6f, 1));
    EXPECT_FALSE(DepthOfFieldOn(5e-7f, 5e-7f, 3));

    struct Case {
        int32_t mSide;
        float mNear;
        float mFar;
        float mU;
        float mV;
        int32_t mReach;
    };
    // The near reach is side x near x U and the far reach side x far x 2 x V, with V capped first.
    // Row one gives 640 x 0.05 = 32, then 32 x 0.5 = 16. Row five gives 640 x 0.025 x 0.01 = 0.16,
    // which the lower bound lifts to 1.
    const Case cases[] = {
        {640, 0.05f, 0.05f, 0.5f, 0.0f, 16},     // trunc(640 x 0.05 x 0.5)
        {640, 0.05f, 0.05f, 0.0f, 0.25f, 16},    // far: 2 x 0.25
        {640, 0.05f, 0.05f, 0.0f, 0.9f, 32},     // far amount capped at 0.5: 2 x 0.5
        {640, 0.1f, 0.1f, 1.0f, 1.0f, 48},       // 64 clamped to 48
        {640, 0.025f, 0.05f, 0.01f, 0.0f, 1},    // below 1 raised to 1
        {640, 0.05f, 0.05f, -3.0f, -1.0f, 1},    // negative amounts count as 0
        {1 << 30, 1.0f, 1.0f, 1e30f, 1e30f, 48}, // no overflow
        {640, 0.05f, 0.05f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mReach, DepthOfFieldBlurRadius(c.mSide, c.mNear, c.mFar, c.mU, c.mV))
            << c.mSide << " " << c.mU << " " << c.mV;
    }

    // 0.0001 x 50 x 50 is 0.25 of a sprite, which leaves no whole one.
    EXPECT_EQ(0, BokehSpriteCapacity(0.0001f, 50, 50)) << "small enough for no sprite";
    EXPECT_EQ(1920 * 1080 / 4, BokehSpriteCapacity(0.25f, 1920, 1080));
    // A fraction of 1000 acts as 1, giving 2073600 sprites.
    EXPECT_EQ(int64_t{1920} * 1080, BokehSpriteCapacity(1000.0f, 1920, 1080))
        << "at most one sprite per pixel";
    // A negative fraction, a NaN and a zero width each give capacity 0.
    EXPECT_EQ(0, BokehSpriteCapacity(-1.0f, 1920, 1080));
    EXPECT_EQ(0, BokehSpriteCapacity(std::numeric_limits<float>::quiet_NaN(), 1920, 1080));
    EXPECT_EQ(0, BokehSpriteCapacity(0.5f, 0, 1080));
}

} // namespace post_color_settings_test

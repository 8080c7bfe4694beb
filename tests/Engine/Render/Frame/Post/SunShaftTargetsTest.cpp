// The sun shafts' targets and blur passes: one downsample target at a resolution of 1 or more,
// eight halvings at a tiny one, targets never below 1 x 1 nor above the picture, the blur pass
// count bounded, and which target the composite reads.
#include "Render/Frame/Post/SunShaftTargets.h"

#include <gtest/gtest.h>

#include <limits>

namespace sun_shaft_targets_test {

TEST(SunShaftTargetsTest, DownsampleTargets) {
    SunShaftTargets plan;
    ASSERT_TRUE(plan.Plan(1280, 720, 0.25f, 4));
    ASSERT_EQ(2, plan.mDownsampleCount);
    EXPECT_EQ(640, plan.mWidths[0]);
    EXPECT_EQ(360, plan.mHeights[0]);
    EXPECT_EQ(320, plan.mWidths[1]);
    EXPECT_EQ(180, plan.mHeights[1]);
    EXPECT_EQ(320, plan.mPartnerWidth);
    EXPECT_EQ(3, plan.mBlurPasses);
    EXPECT_TRUE(plan.CompositeReadsPartner()) << "passes 0 and 2 write the partner";

    // A resolution of 1 or more: exactly one target of the picture's size (not larger).
    for (float resolution : {1.0f, 3.0f}) {
        ASSERT_TRUE(plan.Plan(1280, 720, resolution, 1));
        EXPECT_EQ(1, plan.mDownsampleCount) << resolution;
        EXPECT_EQ(1280, plan.mWidths[0]) << resolution;
        EXPECT_EQ(720, plan.mHeights[0]) << resolution;
        EXPECT_EQ(0, plan.mBlurPasses);
        EXPECT_FALSE(plan.CompositeReadsPartner()) << "no blur: the composite reads the last target";
    }
    // A tiny resolution: eight halvings, the last still above the minimum; targets of a small
    // picture bottom out at 1 x 1, and so does a partner of a zero resolution.
    ASSERT_TRUE(plan.Plan(1280, 720, 0.0001f, 2));
    EXPECT_EQ(8, plan.mDownsampleCount);
    EXPECT_EQ(5, plan.mWidths[7]);
    EXPECT_EQ(2, plan.mHeights[7]);
    EXPECT_EQ(1, plan.mPartnerWidth);
    for (float resolution : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        ASSERT_TRUE(plan.Plan(8, 4, resolution, 2));
        for (int32_t i = 0; i < plan.mDownsampleCount; ++i) {
            EXPECT_GE(plan.mWidths[i], 1);
            EXPECT_GE(plan.mHeights[i], 1);
        }
        EXPECT_EQ(1, plan.mPartnerWidth);
        EXPECT_EQ(1, plan.mPartnerHeight);
    }
    EXPECT_FALSE(plan.Plan(0, 720, 0.5f, 2));
}

TEST(SunShaftTargetsTest, BlurPassesAreBounded) {
    SunShaftTargets plan;
    struct Case {
        int32_t mIterations;
        int32_t mPasses;
    };
    const Case cases[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {33, 32}, {1000000, 32}, {INT32_MIN, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(plan.Plan(64, 64, 0.5f, c.mIterations));
        EXPECT_EQ(c.mPasses, plan.mBlurPasses) << c.mIterations;
    }
    EXPECT_FALSE(SunShaftTargets::BlurReadsPartner(0));
    EXPECT_TRUE(SunShaftTargets::BlurReadsPartner(1));
}

} // namespace sun_shaft_targets_test

// The key light's shadow range, its cascade splits and the light cameras' eye, against values
// worked out by hand from the rules: the range from the camera's clips and the scene's minimum and
// maximum distances; the splits mixing the uniform split near + (far - near) i / N with the
// logarithmic one near (far / near)^(i / N) by lambda, each far end but the last 1.005 times the
// next near end; the eye 0.7 diagonals behind the box's centre against the light direction.
#include "Render/Lighting/Shadows/ShadowSplits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace shadow_splits_test {

TEST(ShadowSplitsTest, TheSceneDistancesNarrowTheCameraRange) {
    const struct {
        const char* mpName;
        float mNear, mFar, mMin, mMax;
        float mWantNear, mWantFar;
    } cases[] = {
        {"no scene distances: the camera's own", 0.5f, 40.0f, 0.0f, 0.0f, 0.5f, 40.0f},
        {"a maximum of 20 within the camera's 40", 0.5f, 40.0f, 0.0f, 20.0f, 0.5f, 20.0f},
        {"a maximum past the far clip keeps the far clip", 0.5f, 40.0f, 0.0f, 60.0f, 0.5f, 40.0f},
        {"a minimum of 2", 0.5f, 40.0f, 2.0f, 0.0f, 2.0f, 40.0f},
        {"a minimum below the near clip keeps the near clip", 0.5f, 40.0f, 0.1f, 0.0f, 0.5f, 40.0f},
        {"a minimum past the far clip: far - 0.01", 0.5f, 40.0f, 50.0f, 0.0f, 39.99f, 40.0f},
        {"a maximum below the near end: near + 0.01", 0.5f, 40.0f, 3.0f, 1.0f, 3.0f, 3.01f},
        {"negative distances count as none", 0.5f, 40.0f, -4.0f, -1.0f, 0.5f, 40.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        const ShadowDepthRange range = ComputeShadowDepthRange(c.mNear, c.mFar, c.mMin, c.mMax);
        EXPECT_FLOAT_EQ(range.mNear, c.mWantNear);
        EXPECT_FLOAT_EQ(range.mFar, c.mWantFar);
    }
}

TEST(ShadowSplitsTest, LambdaMixesTheUniformAndTheLogarithmicSplit) {
    const struct {
        const char* mpName;
        uint32_t mCount;
        float mLambda, mNear, mFar;
        float mSplits[3];
    } cases[] = {
        {"uniform (lambda 0), three of 1 to 100", 3, 0.0f, 1.0f, 100.0f, {34.0f, 67.0f, 0.0f}},
        {"logarithmic (lambda 1), four of 1 to 10000", 4, 1.0f, 1.0f, 10000.0f, {10.0f, 100.0f, 1000.0f}},
        {"0.4 logarithmic, three of 1 to 100",
         3,
         0.4f,
         1.0f,
         100.0f,
         {0.6f * 34.0f + 0.4f * 4.6415888f, 0.6f * 67.0f + 0.4f * 21.544347f, 0.0f}},
        // Past the logarithmic split: 2 x 10 - 1 x 50.5 at the middle of two of 1 to 100.
        {"lambda 2 reaches past the logarithmic split",
         2,
         2.0f,
         1.0f,
         100.0f,
         {2.0f * 10.0f - 50.5f, 0.0f, 0.0f}},
        {"uniform from a near clip of 0", 2, 0.0f, 0.0f, 40.0f, {20.0f, 0.0f, 0.0f}},
        // The logarithmic split tends to 0 with the near clip.
        {"0.4 logarithmic from a near clip of 0", 2, 0.4f, 0.0f, 40.0f, {12.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        const ShadowCascadeSplits splits = ComputeCascadeSplits(c.mCount, c.mLambda, c.mNear, c.mFar);
        ASSERT_EQ(splits.mCount, c.mCount);
        EXPECT_FLOAT_EQ(splits.mNear[0], c.mNear);
        EXPECT_FLOAT_EQ(splits.mFar[c.mCount - 1], c.mFar);
        for (uint32_t i = 1; i < c.mCount; ++i) {
            EXPECT_NEAR(splits.mNear[i], c.mSplits[i - 1], 1e-4f * std::fabs(c.mSplits[i - 1]))
                << "split " << i;
            EXPECT_FLOAT_EQ(splits.mFar[i - 1], splits.mNear[i] * 1.005f) << "overlap " << i;
        }
    }
}

TEST(ShadowSplitsTest, CascadeCountsOutsideOneToFourAreClamped) {
    EXPECT_EQ(ComputeCascadeSplits(0, 0.0f, 1.0f, 10.0f).mCount, 1u);
    const ShadowCascadeSplits many = ComputeCascadeSplits(9, 0.0f, 1.0f, 9.0f);
    ASSERT_EQ(many.mCount, 4u);
    EXPECT_FLOAT_EQ(many.mNear[1], 3.0f);
    EXPECT_FLOAT_EQ(many.mFar[3], 9.0f);
}

TEST(ShadowSplitsTest, TheEyeStandsBehindTheBoxAgainstTheLight) {
    BoundingBox box;
    box.mMin = Vector3(-2.0f, 0.0f, 1.0f);
    box.mMax = Vector3(2.0f, 4.0f, 5.0f);
    // Centre (0, 2, 3); diagonal sqrt(48) = 6.9282; 0.7 of it is 4.8497.
    const Vector3 eye = ShadowLightEye(box, Vector3(0.0f, -1.0f, 0.0f));
    EXPECT_NEAR(eye.x, 0.0f, 1e-5f);
    EXPECT_NEAR(eye.y, 2.0f + 4.849742f, 1e-4f);
    EXPECT_NEAR(eye.z, 3.0f, 1e-5f);
}

} // namespace shadow_splits_test

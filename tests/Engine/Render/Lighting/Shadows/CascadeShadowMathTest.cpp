// The cascade rules worked out by hand: the shadow depth range from the camera's clips and the
// scene's shadow distances, uniform, logarithmic and blended splits with their half-percent
// overlap, the light eye, and one cascade's light-space box.
#include "Render/Lighting/Shadows/CascadeShadowMath.h"

#include "Render/Lighting/Shadows/ShadowGeometry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace cascade_shadow_math_test {

using namespace CascadeShadows;

TEST(CascadeShadowMathTest, DepthRangeFromTheShadowDistances) {
    struct Case {
        const char* mName;
        float mCameraNear, mCameraFar, mMin, mMax;
        float mNear, mFar;
    };
    const Case cases[] = {
        {"no shadow distances: the camera's own range", 0.5f, 100.0f, 0.0f, 0.0f, 0.5f, 100.0f},
        {"negative distances count as none", 0.5f, 100.0f, -3.0f, -1.0f, 0.5f, 100.0f},
        {"both inside the range", 0.5f, 100.0f, 5.0f, 50.0f, 5.0f, 50.0f},
        {"a minimum below the near clip", 0.5f, 100.0f, 0.1f, 0.0f, 0.5f, 100.0f},
        {"a minimum past the far clip", 0.5f, 100.0f, 200.0f, 0.0f, 99.99f, 100.0f},
        {"a maximum below the minimum", 0.5f, 100.0f, 10.0f, 3.0f, 10.0f, 10.01f},
        {"a maximum past the far clip", 0.5f, 100.0f, 0.0f, 500.0f, 0.5f, 100.0f},
        {"the processor path's far limit of 40 comes first", 0.5f, 40.0f, 0.0f, 60.0f, 0.5f, 40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const DepthRange range = ShadowDepthRange(c.mCameraNear, c.mCameraFar, c.mMin, c.mMax);
        EXPECT_NEAR(range.mNear, c.mNear, 1e-5f);
        EXPECT_NEAR(range.mFar, c.mFar, 1e-5f);
    }
}

TEST(CascadeShadowMathTest, SplitsBlendLogarithmicAndUniform) {
    struct Case {
        const char* mName;
        int32_t mCount;
        float mBias;
        float mNear, mFar;
        // near[1 .. count - 1]
        float mSplits[3];
    };
    const Case cases[] = {
        // lambda 0: 1 + 99 i / 4.
        {"bias 0: uniform", 4, 0.0f, 1.0f, 100.0f, {25.75f, 50.5f, 75.25f}},
        // lambda 1: 100^(i / 4).
        {"four cascades, bias 1: logarithmic", 4, 1.0f, 1.0f, 100.0f, {3.1622777f, 10.0f, 31.622777f}},
        // lambda 0.5: halfway between the two rows above.
        {"bias 0.5: halfway", 4, 0.5f, 1.0f, 100.0f, {14.456139f, 30.25f, 53.436388f}},
        // lambda 0.75: 0.75 x 100^(i / 3) + 0.25 x (1 + 33 i).
        {"three cascades, bias 1", 3, 1.0f, 1.0f, 100.0f, {11.981192f, 32.908260f, 0.0f}},
        // lambda 2: 2 x 100^(i / 4) - (1 + 99 i / 4), beyond the logarithmic split.
        {"bias 2 extrapolates", 4, 2.0f, 1.0f, 100.0f, {-19.425445f, -30.5f, -12.004447f}},
        // A near clip of 0 has no logarithmic term.
        {"near 0, bias 1", 4, 1.0f, 0.0f, 100.0f, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Splits splits;
        ComputeSplits(splits, c.mCount, SplitLambda(c.mCount, c.mBias), DepthRange{c.mNear, c.mFar});
        ASSERT_EQ(splits.mCount, c.mCount);
        EXPECT_EQ(splits.mNear[0], c.mNear);
        EXPECT_EQ(splits.mFar[c.mCount - 1], c.mFar);
        for (int32_t i = 1; i < c.mCount; ++i) {
            EXPECT_NEAR(splits.mNear[i], c.mSplits[i - 1],
                        2e-5f * std::max(1.0f, std::fabs(c.mSplits[i - 1])))
                << "split " << i;
            // Every far boundary but the last is 1.005 times the next near boundary.
            EXPECT_FLOAT_EQ(splits.mFar[i - 1], splits.mNear[i] * 1.005f) << "cascade " << i - 1;
        }
    }
}

TEST(CascadeShadowMathTest, SplitCountsOutsideTheCascades) {
    Splits splits;
    ComputeSplits(splits, 0, 1.0f, DepthRange{1.0f, 100.0f});
    EXPECT_EQ(splits.mCount, 0);
    ComputeSplits(splits, 7, 0.0f, DepthRange{1.0f, 100.0f});
    ASSERT_EQ(splits.mCount, 4) << "at most four cascades";
    EXPECT_EQ(splits.mFar[3], 100.0f);
    ComputeSplits(splits, 1, 1.0f, DepthRange{1.0f, 100.0f});
    EXPECT_EQ(splits.mCount, 1);
    EXPECT_EQ(splits.mNear[0], 1.0f);
    EXPECT_EQ(splits.mFar[0], 100.0f);
}

TEST(CascadeShadowMathTest, EyeBacksOffAlongTheLight) {
    // Box (0, 0, 0) - (2, 2, 2): centre (1, 1, 1), diagonal sqrt(12), so 0.7 sqrt(12) = 2.4248711
    // above the centre for a light shining down.
    const Vector3 eye = LightEyePosition(Vector3(0, 0, 0), Vector3(2, 2, 2), Vector3(0, -1, 0));
    EXPECT_NEAR(eye.x, 1.0f, 1e-6f);
    EXPECT_NEAR(eye.y, 3.4248711f, 1e-5f);
    EXPECT_NEAR(eye.z, 1.0f, 1e-6f);
}

TEST(CascadeShadowMathTest, CascadeBoxOverTheSlice) {
    // The light looks down -z from the origin: light space is world space. The slice covers
    // x, y in [-1, 1] at depths 3 to 5.
    Vector3 slice[8];
    ShadowGeometry::BoxCorners(Vector3(-1, -1, -5), Vector3(1, 1, -3), slice);
    struct Case {
        const char* mName;
        Vector3 mMin, mMax;
        bool mFitted;
        float mNear, mFar, mClippedNear, mClippedFar;
    };
    const Case cases[] = {
        {"casters from depth 2 to 10, cut to the slice",
         {-0.5f, -0.5f, -10},
         {0.5f, 0.5f, -2},
         true,
         2,
         10,
         3,
         5},
        {"casters inside the slice's depths",
         {-0.5f, -0.5f, -4.5f},
         {0.5f, 0.5f, -3.5f},
         true,
         3.5f,
         4.5f,
         3.5f,
         4.5f},
        {"casters half over the rectangle", {0, 0, -4.5f}, {4, 4, -3.25f}, true, 3.25f, 4.5f, 3.25f, 4.5f},
        {"casters beside the rectangle", {2, -1, -8}, {4, 1, -6}, false, 0, 0, 0, 0},
        {"casters touching its edge only", {1, -1, -8}, {4, 1, -6}, false, 0, 0, 0, 0},
        {"an empty box", {FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        CascadeOrthoBox box;
        ASSERT_EQ(FitCascadeOrthoBox(box, Matrix4(), slice, c.mMin, c.mMax), c.mFitted);
        EXPECT_EQ(box.mSliceMin, Vector3(-1, -1, -5));
        EXPECT_EQ(box.mSliceMax, Vector3(1, 1, -3));
        if (c.mFitted) {
            EXPECT_NEAR(box.mNear, c.mNear, 1e-5f);
            EXPECT_NEAR(box.mFar, c.mFar, 1e-5f);
            EXPECT_NEAR(box.GetClippedNear(), c.mClippedNear, 1e-5f);
            EXPECT_NEAR(box.GetClippedFar(), c.mClippedFar, 1e-5f);
        }
    }
}

} // namespace cascade_shadow_math_test

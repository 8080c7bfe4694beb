// The older model's deferred-shadow rules: cascade splits (one cascade, three from 1 to 100,
// two from 2 to 50, counts clamped), the light eye, and the projected light's matrix, which
// covers exactly the pyramid its screen-grid job marks.
#include "Render/Lighting/Shadows/DeferredShadowMath.h"

#include "Core/Math/MathConstants.h"
#include "Render/Lighting/Shadows/ConvexVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace deferred_shadow_math_test {

TEST(DeferredShadowMathTest, CascadeSplits) {
    const struct {
        float mNear;
        float mFar;
        int32_t mCount;
        std::vector<float> mStarts;
        std::vector<float> mEnds;
    } cases[] = {
        {1, 100, 1, {1}, {100}},
        // 0.6 (1 + 99 i / 3) + 0.4 x 100^(i / 3).
        {1,
         100,
         3,
         {1, 0.6f * 34 + 0.4f * std::cbrt(100.0f), 0.6f * 67 + 0.4f * std::pow(100.0f, 2.0f / 3.0f)},
         {(0.6f * 34 + 0.4f * std::cbrt(100.0f)) * 1.005f,
          (0.6f * 67 + 0.4f * std::pow(100.0f, 2.0f / 3.0f)) * 1.005f, 100}},
        // 0.6 (2 + 48 / 2) + 0.4 x 2 x 25^(1 / 2) = 15.6 + 4.
        {2, 50, 2, {2, 19.6f}, {19.6f * 1.005f, 50}},
        {1, 100, 0, {1}, {100}},
        // A near distance of 0 has no logarithmic split (it tends to 0 there): 0.6 x 20.
        {0, 40, 2, {0, 12}, {12 * 1.005f, 40}},
    };
    for (const auto& c : cases) {
        float starts[DeferredShadowMath::kMaxCascades];
        float ends[DeferredShadowMath::kMaxCascades];
        const int32_t count = DeferredShadowMath::CascadeSplits(c.mNear, c.mFar, c.mCount, starts, ends);
        ASSERT_EQ(count, static_cast<int32_t>(c.mStarts.size())) << c.mCount;
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_NEAR(starts[i], c.mStarts[i], 1e-4f) << c.mCount << " start " << i;
            EXPECT_NEAR(ends[i], c.mEnds[i], 1e-4f) << c.mCount << " end " << i;
        }
    }
    float starts[DeferredShadowMath::kMaxCascades];
    float ends[DeferredShadowMath::kMaxCascades];
    EXPECT_EQ(DeferredShadowMath::CascadeSplits(1, 100, 12, starts, ends), 10);
}

TEST(DeferredShadowMathTest, TheLightEyeStandsBackAlongTheLight) {
    const Vector3 eye = DeferredShadowMath::LightEyePosition(Vector3(1, 2, 3), 10.0f, Vector3(0, -1, 0));
    EXPECT_FLOAT_EQ(eye.x, 1.0f);
    EXPECT_FLOAT_EQ(eye.y, 9.0f);
    EXPECT_FLOAT_EQ(eye.z, 3.0f);
}

// A light at the origin shining along +z with a 90-degree cone: (10, 0, 10) and (0, 10, 10) lie
// on its edges, distance 1 projects to depth 0 and 300 to 1, and what lies behind has w < 0.
// Every point inside the pyramid of the screen-grid job projects inside the texture, and every
// point outside it outside.
TEST(DeferredShadowMathTest, AProjectedLightCoversItsPyramid) {
    const float cone = kPi * 0.5f;
    Transform light;
    Matrix4 m;
    ProjectedLight::BuildMatrix(m, light, cone);
    const auto project = [&m](const Vector3& p, float out[4]) {
        for (int32_t c = 0; c < 4; ++c) {
            out[c] = p.x * m(0, c) + p.y * m(1, c) + p.z * m(2, c) + m(3, c);
        }
    };
    float clip[4];
    project(Vector3(10, 0, 10), clip);
    EXPECT_NEAR(std::fabs(clip[0] / clip[3]), 1.0f, 1e-5f);
    project(Vector3(0, 10, 10), clip);
    EXPECT_NEAR(std::fabs(clip[1] / clip[3]), 1.0f, 1e-5f);
    project(Vector3(0, 0, 1), clip);
    EXPECT_NEAR(clip[2] / clip[3], 0.0f, 1e-5f);
    project(Vector3(0, 0, 300), clip);
    EXPECT_NEAR(clip[2] / clip[3], 1.0f, 1e-5f);
    project(Vector3(0, 0, -10), clip);
    EXPECT_LT(clip[3], 0.0f);

    ConvexVolume pyramid;
    pyramid.SetPyramid(Matrix4(), cone);
    const Vector3 points[] = {{3, 2, 5}, {-4.9f, 4.9f, 5}, {6, 0, 5}, {0, -6, 5}, {0, 0, -5}, {40, -39, 50}};
    for (const Vector3& p : points) {
        bool inPyramid = true;
        for (int32_t i = 0; i < pyramid.mPlaneCount; ++i) {
            const Vector4& plane = pyramid.mPlanes[i];
            inPyramid = inPyramid && plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w >= 0.0f;
        }
        project(p, clip);
        const bool inTexture =
            clip[3] > 0.0f && std::fabs(clip[0] / clip[3]) <= 1.0f && std::fabs(clip[1] / clip[3]) <= 1.0f;
        EXPECT_EQ(inTexture, inPyramid) << p.x << ", " << p.y << ", " << p.z;
    }
}

} // namespace deferred_shadow_math_test

// The depth-of-field values a view's post passes read, from its camera: the amounts clamped, the
// blur radii in pixels of the depth-of-field targets and the focus planes in units of the far
// clip. Expected values are worked by hand for an 800 x 450 view at the preferences' defaults:
// medium quality (targets at half size, so the larger side T is 400 pixels; near and far radius
// fractions 0.05), radii scaled by quality (r x 32 / 48 for r up to 48).
#include "GameEngine/Render/PostEffects/ScenePostParams.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "Render/Frame/Post/PostEffectConstants.h"

#include <gtest/gtest.h>

namespace scene_post_params_test {

struct DofCase {
    const char* mName;
    // Camera values.
    bool mbEnabled;
    bool mbHighQuality;
    float mNear, mFar, mNearRamp, mFarRamp, mNearMax, mFarMax, mCoverage, mFarClip;
    // Expected values.
    float mOutFar, mOutNearRamp, mOutFarRamp, mOutNearMax, mOutFarMax, mOutCoverage;
    float mResolution, mFarRadius, mNearRadius, mMaxCoc, mFarRescale, mInvNearRadius;
    float mNearScale, mFarScale, mNearBlurry, mNearSharp, mFarSharp, mFarBlurry;
};

void ExpectClose(float seen, float expected, const char* what) {
    EXPECT_NEAR(seen, expected, 1e-5f + 1e-5f * std::fabs(expected)) << what;
}

TEST(ScenePostParamsTest, CameraDepthOfFieldGivesClampedAmountsRadiiAndPlanes) {
    ASSERT_EQ(RenderPreferences::GetDOFQuality(), 2);
    constexpr float k = 32.0f / 48.0f;
    const DofCase cases[] = {
        // T = 400: far radius 400 x 0.05 x 2 min(1, 0.5) = 20, near 0.05 x 0.5 x 400 x 1 = 10, both
        // scaled by k; near scale 10k / 1 / 20k x 100 = 50, far 20k / 4 / 20k x 100 = 25.
        {"the camera's defaults at a far clip of 100",
         true,
         true,
         2,
         4,
         1,
         4,
         1,
         1,
         0,
         100,
         4,
         1,
         4,
         1,
         1,
         0,
         0.5f,
         20 * k,
         10 * k,
         20 * k,
         1,
         1 / (10 * k),
         50,
         25,
         0.01f,
         0.02f,
         0.04f,
         0.08f},
        // Amounts past their bounds: maxima to 0.01 .. 1, ramps at least 0.01, coverage to 0 .. 1,
        // a far distance of 0 at the far clip. Near radius 0.05 x 0.5 x 400 x 0.01 = 0.1.
        {"amounts clamped, far distance from the far clip",
         true,
         true,
         1,
         0,
         0,
         -2,
         0.001f,
         3,
         2,
         50,
         50,
         0.01f,
         0.01f,
         0.01f,
         1,
         1,
         0.5f,
         20 * k,
         0.1f * k,
         20 * k,
         1,
         1 / (0.1f * k),
         0.1f * k / 0.01f / (20 * k) * 50,
         5000,
         0.99f / 50,
         0.02f,
         1,
         50.01f / 50},
        // A far maximum of 0.05: far radius 400 x 0.05 x 0.1 = 2, rescale 10 x 0.05; near maximum
        // 0.5: near radius 5, the larger.
        {"small far amount",
         true,
         true,
         3,
         10,
         2,
         5,
         0.5f,
         0.05f,
         0.5f,
         20,
         10,
         2,
         5,
         0.5f,
         0.05f,
         0.5f,
         0.5f,
         2 * k,
         5 * k,
         5 * k,
         0.5f,
         1 / (5 * k),
         5 * k / 2 / (5 * k) * 20,
         2 * k / 5 / (5 * k) * 20,
         0.05f,
         0.15f,
         0.5f,
         0.75f},
        // Without the high-quality blur the radii stay 0.
        {"no high-quality blur",
         true,
         false,
         2,
         4,
         1,
         4,
         1,
         1,
         0,
         100,
         4,
         1,
         4,
         1,
         1,
         0,
         0.5f,
         0,
         0,
         0,
         1,
         1e6f,
         0,
         0,
         0.01f,
         0.02f,
         0.04f,
         0.08f},
        // Depth of field off: nothing of it is written.
        {"depth of field off",
         false,
         true,
         2,
         4,
         1,
         4,
         1,
         1,
         0,
         100,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
    };
    for (const DofCase& c : cases) {
        SCOPED_TRACE(c.mName);
        Camera camera;
        camera.mbDOFEnabled = c.mbEnabled;
        camera.mUseHQDOF = c.mbHighQuality;
        camera.mDOFNear = c.mNear;
        camera.mDOFFar = c.mFar;
        camera.mDOFNearRamp = c.mNearRamp;
        camera.mDOFFarRamp = c.mFarRamp;
        camera.mDOFNearMax = c.mNearMax;
        camera.mDOFFarMax = c.mFarMax;
        camera.mDOFCoverageBoost = c.mCoverage;
        camera.mFarClip = c.mFarClip;
        camera.mNearClip = 0.5f;
        PostEffectParams params;
        FillScenePostEffectParams(params, nullptr, &camera, 800, 450);
        ExpectClose(params.mDofFar, c.mOutFar, "far distance");
        ExpectClose(params.mDofNearRamp, c.mOutNearRamp, "near ramp");
        ExpectClose(params.mDofFarRamp, c.mOutFarRamp, "far ramp");
        ExpectClose(params.mDofNearMax, c.mOutNearMax, "near maximum");
        ExpectClose(params.mDofFarMax, c.mOutFarMax, "far maximum");
        ExpectClose(params.mDofCoverageBoost, c.mOutCoverage, "coverage boost");
        ExpectClose(params.mDofResolutionFraction, c.mResolution, "resolution fraction");
        ExpectClose(params.mDofFarResolutionFraction, c.mResolution, "far resolution fraction");
        ExpectClose(params.mDofFarBlurRadius, c.mFarRadius, "far blur radius");
        ExpectClose(params.mDofNearBlurRadiusPixels, c.mNearRadius, "near blur radius");
        ExpectClose(params.mDofMaxCocRadiusPixels, c.mMaxCoc, "largest radius");
        ExpectClose(params.mDofFarRadiusRescale, c.mFarRescale, "far radius rescale");
        ExpectClose(params.mDofInvNearBlurRadiusPixels, c.mInvNearRadius, "inverse near radius");
        ExpectClose(params.mDofNearScale, c.mNearScale, "near scale");
        ExpectClose(params.mDofFarScale, c.mFarScale, "far scale");
        ExpectClose(params.mDofNearBlurryPlaneZ, c.mNearBlurry, "near blurry plane");
        ExpectClose(params.mDofNearSharpPlaneZ, c.mNearSharp, "near sharp plane");
        ExpectClose(params.mDofFarSharpPlaneZ, c.mFarSharp, "far sharp plane");
        ExpectClose(params.mDofFarBlurryPlaneZ, c.mFarBlurry, "far blurry plane");
        // The distances and the depth range the shaders measure depth in.
        ExpectClose(params.mDofUnitScale, c.mFarClip, "unit scale");
        ExpectClose(params.mZRange, c.mFarClip - 0.5f, "depth range");
    }
}

// The bokeh thresholds follow the camera once its depth of field is on.
TEST(ScenePostParamsTest, BokehThresholdsComeFromTheCameraWithDepthOfField) {
    Camera camera;
    camera.mbDOFEnabled = true;
    camera.mFarClip = 10.0f;
    camera.mBokehBrightnessThreshold = 0.5f;
    camera.mBokehBlurThreshold = 0.125f;
    camera.mBokehMinSize = 0.01f;
    camera.mBokehMaxSize = 0.05f;
    PostEffectParams params;
    FillScenePostEffectParams(params, nullptr, &camera, 800, 450);
    EXPECT_EQ(params.mBokehBrightnessThreshold, 0.5f);
    EXPECT_EQ(params.mBokehBlurThreshold, 0.125f);
    EXPECT_EQ(params.mBokehMinSize, 0.01f);
    EXPECT_EQ(params.mBokehMaxSize, 0.05f);
    camera.mbDOFEnabled = false;
    FillScenePostEffectParams(params, nullptr, &camera, 800, 450);
    EXPECT_EQ(params.mBokehBrightnessThreshold, 0.25f);
    EXPECT_EQ(params.mBokehMaxSize, 0.025f);
}

} // namespace scene_post_params_test

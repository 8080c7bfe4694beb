// The traced shadows' ambient-occlusion constants and program choice, against values worked out
// by hand: an output of 64 x 32 for a camera of a 60 degree vertical field of view (t = tan 30 =
// 0.5773503, v = H / (W t) = 0.8660254, 1 / v = 1.1547005), clips 0.5 and 100.
#include "GameEngine/Lighting/Shadows/ShadowTrace.h"

#include "GameEngine/Scene/SceneRenderSettings.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Lighting/Shadows/HelperConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace shadow_trace_test {

// Gives both constant-block tests one set of inputs. The output is twice as wide as high, so
// swapping width and height changes the results, and the intensity scale of 2 shows up as a factor
// in mIntensity.
ShadowTraceSettings View() {
    ShadowTraceSettings view;
    view.mWidth = 64.0f;
    view.mHeight = 32.0f;
    // The field of view is in radians: 60 degrees is 1.0471976, and half of it gives the tangent
    // 0.5773503 used below.
    view.mVerticalFieldOfView = 60.0f * 3.14159265f / 180.0f;
    view.mNear = 0.5f;
    view.mFar = 100.0f;
    view.mIntensityScale = 2.0f;
    return view;
}

TEST(ShadowTraceTest, TheAmbientOcclusionBlockHoldsTheViewAndTheScenesSettings) {
    // The eight settings differ from one another, so a constant filled from the wrong one of them
    // does not match its expected value.
    SceneRenderSettings scene;
    scene.mHBAORadius = 0.5f;
    scene.mHBAOMaxRadiusPercent = 0.25f;
    scene.mHBAOHemisphereBias = 0.2f;
    scene.mHBAOIntensity = 1.5f;
    scene.mHBAOLuminanceScale = 0.3f;
    scene.mHBAOMaxDistance = 20.0f;
    scene.mHBAODistanceFalloff = 7.0f;
    scene.mHBAOBlurSharpness = 4.0f;
    ShadowTraceConstants c;
    FillShadowTraceConstants(c, scene, View());
    const float t = 0.57735027f;
    const float inverseV = 1.1547005f;
    // The first two are scales per pixel and the last two are offsets. Across, pixel 0 gives
    // -1.1547 and pixel 64 gives 64 x 0.0360844 - 1.1547 = +1.1547. Down, the scale is negative,
    // so row 0 gives +0.57735 and row 32 gives -0.57735.
    EXPECT_NEAR(c.mUVToView[0], 2.0f * inverseV / 64.0f, 1e-6f);
    EXPECT_NEAR(c.mUVToView[1], -2.0f * t / 32.0f, 1e-6f);
    EXPECT_NEAR(c.mUVToView[2], -inverseV, 1e-5f);
    EXPECT_NEAR(c.mUVToView[3], t, 1e-6f);
    for (float value : c.mTargetScale) {
        EXPECT_EQ(value, 1.0f);
    }
    // The reciprocals come first and the sizes after them, so one vector converts both ways
    // between pixels and texture coordinates.
    EXPECT_FLOAT_EQ(c.mFullResTexelSize[0], 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(c.mFullResTexelSize[1], 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(c.mFullResTexelSize[2], 64.0f);
    EXPECT_FLOAT_EQ(c.mFullResTexelSize[3], 32.0f);
    EXPECT_FLOAT_EQ(c.mProjectionParams[0], 1.0f);
    // The near clip, the far clip and the far clip's reciprocal, 1 / 100.
    EXPECT_FLOAT_EQ(c.mProjectionParams[1], 0.5f);
    EXPECT_FLOAT_EQ(c.mProjectionParams[2], 100.0f);
    EXPECT_FLOAT_EQ(c.mProjectionParams[3], 0.01f);
    EXPECT_FLOAT_EQ(c.mDistanceFalloff, 7.0f);
    EXPECT_FLOAT_EQ(c.mDepthRange, 99.5f);
    // 0.25 / t x H x radius = 0.4330127 x 32 x 0.5 pixels.
    EXPECT_NEAR(c.mRadius, 0.25f / t * 32.0f * 0.5f, 1e-4f);
    // The maximum radius setting acts as a fraction, not a percentage: 0.25 x 64 pixels of width =
    // 16.
    EXPECT_FLOAT_EQ(c.mMaxRadiusPixels, 16.0f);
    // -1 / radius squared: -1 / (0.5 x 0.5) = -4.
    EXPECT_FLOAT_EQ(c.mNegInvRadius2, -4.0f);
    EXPECT_FLOAT_EQ(c.mAngleBias, 0.2f);
    // 2 / (1 - bias) = 2 / 0.8 = 2.5, which is why a bias of 1 needs the special case tested
    // below.
    EXPECT_FLOAT_EQ(c.mAOMultiplier, 2.5f);
    // The scene's intensity times the view's scale: 1.5 x 2.
    EXPECT_FLOAT_EQ(c.mIntensity, 3.0f);
    EXPECT_FLOAT_EQ(c.mNoiseTexSize, 4.0f);
    EXPECT_FLOAT_EQ(c.mBlurSharpness, 4.0f);
    EXPECT_FLOAT_EQ(c.mAlbedoMultiplier, 1.0f);
    EXPECT_FLOAT_EQ(c.mLuminanceInfluence, 0.3f);
    EXPECT_FLOAT_EQ(c.mMaxDistance, 20.0f);
    // What the pass does not read is -1.
    for (const float* unused : {c.mBaseColor, c.mLayerResTexelSize, c.mJitter, c.mScreenParams}) {
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(unused[i], -1.0f);
        }
    }
    // These offsets have two components, not four, so they need a loop of their own.
    for (const float* unused : {c.mDeinterleavingOffset00, c.mDeinterleavingOffset10,
                                c.mDeinterleavingOffset01, c.mDeinterleavingOffset11, c.mLayerOffset}) {
        EXPECT_EQ(unused[0], -1.0f);
        EXPECT_EQ(unused[1], -1.0f);
    }
    EXPECT_EQ(c.mColorBleedSaturation, -1.0f);
}

// Settings that would divide by zero write 0 where the reciprocal goes, never an infinity.
TEST(ShadowTraceTest, ReciprocalsOfZeroAreWrittenAsZero) {
    // Each row sets one divisor to zero and keeps the others usable: the squared radius, 1 - bias,
    // the output size, or the tangent of half the field of view. The field of view of 1 in the
    // other rows is in radians, about 57 degrees.
    const struct {
        const char* mpName;
        float mRadius;
        float mBias;
        float mWidth;
        float mHeight;
        float mFieldOfView;
    } cases[] = {
        {"a radius of 0", 0.0f, 0.2f, 64.0f, 32.0f, 1.0f},
        {"a hemisphere bias of 1", 0.5f, 1.0f, 64.0f, 32.0f, 1.0f},
        {"an output without a size", 0.5f, 0.2f, 0.0f, 0.0f, 1.0f},
        {"a field of view of 0", 0.5f, 0.2f, 64.0f, 32.0f, 0.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.mpName);
        SceneRenderSettings scene;
        scene.mHBAORadius = k.mRadius;
        scene.mHBAOHemisphereBias = k.mBias;
        ShadowTraceSettings view = View();
        view.mWidth = k.mWidth;
        view.mHeight = k.mHeight;
        view.mVerticalFieldOfView = k.mFieldOfView;
        ShadowTraceConstants c;
        FillShadowTraceConstants(c, scene, view);
        uint32_t words[ShadowTraceConstants::kWords] = {};
        // Going through the copied words checks the whole block, so a constant that no line here
        // names must be finite as well.
        ShadowTraceConstants::Copy(words, c);
        for (uint32_t word : words) {
            float value = 0.0f;
            // Copying the bytes reads the word's bits as a float without breaking the aliasing
            // rules.
            std::memcpy(&value, &word, 4);
            EXPECT_TRUE(std::isfinite(value));
        }
        // Being finite is not enough: the two reciprocals known to have a zero divisor must be
        // exactly 0.
        if (k.mRadius == 0.0f) {
            EXPECT_EQ(c.mNegInvRadius2, 0.0f);
        }
        if (k.mBias == 1.0f) {
            EXPECT_EQ(c.mAOMultiplier, 0.0f);
        }
    }
}

// Qualities 0 and 1 share the low program, 2 and 3 the middle one, and 4 alone takes the high one.
// A quality outside 0 to 4 falls back to the plain trace, and without occlusion the quality of 3
// is ignored.
TEST(ShadowTraceTest, TheHBAOQualityPicksTheTraceProgram) {
    const struct {
        bool mbAmbientOcclusion;
        int32_t mQuality;
        int32_t mEffect;
    } cases[] = {
        {false, 3, eEffectType_ShadowTrace},        {true, 0, eEffectType_ShadowTrace_HBAOLow},
        {true, 1, eEffectType_ShadowTrace_HBAOLow}, {true, 2, eEffectType_ShadowTrace_HBAOMid},
        {true, 3, eEffectType_ShadowTrace_HBAOMid}, {true, 4, eEffectType_ShadowTrace_HBAOHigh},
        {true, 5, eEffectType_ShadowTrace},         {true, -1, eEffectType_ShadowTrace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "occlusion " << c.mbAmbientOcclusion << " quality " << c.mQuality);
        EXPECT_EQ(ShadowTraceEffect(c.mbAmbientOcclusion, c.mQuality, false), c.mEffect);
        // The multisampled programs must follow the four plain ones in the same order in the enum.
        // Inserting or reordering an effect among them breaks this offset of 4.
        EXPECT_EQ(ShadowTraceEffect(c.mbAmbientOcclusion, c.mQuality, true), c.mEffect + 4);
    }
    // Ties the offset to a real enumerator, so the loop's arithmetic cannot agree with a wrongly
    // ordered enum unnoticed.
    EXPECT_EQ(ShadowTraceEffect(true, 3, true), eEffectType_ShadowTrace_HBAOMid_MSAA);
}

} // namespace shadow_trace_test

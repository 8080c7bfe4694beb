// Post-effect constants: the tone curve at twenty points against a double-precision
// evaluation of its two rational segments, the clamps of its parameters, the segment taken at
// the cutoff; the block's layout against the shaders' constant table; the derived members
// (FXAA, filmic and linear tonemap parameters, levels with equal black and white, depth of
// field with and without the ramp scale, vignette, radial blur, motion blur, line thickness).
#include "Render/Frame/Post/PostEffectConstants.h"

#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace post_effect_constants_test {

// The curve worked in doubles from its parameters.
double ReferenceCurve(double x, const ToneCurveParams& p) {
    // The order matters: the cutoff is bounded by the clamped black and the white by the clamped
    // cutoff. Black 0.2, cutoff 0 and white 0.1 become 0.2, 0.201 and 0.202. Both a - b and d - a
    // therefore stay positive, which the divisions below rely on.
    const double b = std::max<double>(p.mBlack, 0.0);
    const double a = std::max<double>(p.mCutoff, b + 0.001);
    const double d = std::max<double>(p.mWhite, a + 0.001);
    // The toe is inverted, so toe 0.4 gives g = 0.6, while the shoulder is used as it is. The cap
    // at 0.99 keeps 1 - g and 1 - l at 0.01 or more, so the denominator of o cannot reach zero.
    const double g = std::min(std::max(1.0 - p.mToe, 0.0), 0.99);
    const double l = std::min(std::max<double>(p.mShoulder, 0.0), 0.99);
    double t[4];
    double s[4];
    if (!p.mbMode) {
        // o is the curve's height at the cutoff. The toe runs from 0 at b to o at a, the shoulder
        // from o at a to 1 at d, and this o makes their slopes agree where they meet. Each array
        // holds the numerator's factor and constant, then the denominator's.
        const double o = (1 - g) * (a - b) / ((d - a) * (1 - l) + (1 - g) * (a - b));
        const double tt[4] = {(1 - g) * o, o * b * (g - 1), -g, a - (1 - g) * b};
        const double ss[4] = {o * l + (1 - o), o * d * (1 - l) + (o - 1) * a - o * a, l, (1 - l) * d - a};
        std::copy(tt, tt + 4, t);
        std::copy(ss, ss + 4, s);
    } else {
        // The other mode swaps g and l in o and bends the segments the opposite way: the toe bows
        // above the straight line from b to a instead of below it, and the shoulder below its line
        // instead of above. The end points stay 0 at b, o at a and 1 at d.
        const double o = (1 - l) * (a - b) / ((d - a) * (1 - g) + (1 - l) * (a - b));
        const double tt[4] = {o, -o * b, g, (1 - g) * a - b};
        const double ss[4] = {(1 - l) * (1 - o) - o * l, o * d - o * a * (1 - l) - (1 - o) * a * (1 - l), -l,
                              d - (1 - l) * a};
        std::copy(tt, tt + 4, t);
        std::copy(ss, ss + 4, s);
    }
    // Both segments equal o at the cutoff, so for this reference the side that x == a falls on
    // makes no difference beyond rounding.
    const double* c = x < a ? t : s;
    return std::clamp((x * c[0] + c[1]) / (x * c[2] + c[3]), 0.0, 1.0);
}

// White comes before cutoff and shoulder before toe in the argument list. All five are floats, so
// a swapped pair compiles without complaint.
ToneCurveParams Curve(float black, float white, float cutoff, float shoulder, float toe, bool mode) {
    ToneCurveParams p;
    p.mBlack = black;
    p.mWhite = white;
    p.mCutoff = cutoff;
    p.mShoulder = shoulder;
    p.mToe = toe;
    p.mbMode = mode;
    return p;
}

TEST(ToneCurveTest, TwentyPointsAgainstDoublePrecision) {
    // The first case is the identity line: g and l are 0, o is 0.1 / (0.9 + 0.1) = 0.1, and the
    // toe reduces to 0.1x / 0.1. The second and third differ in the mode alone.
    const ToneCurveParams cases[] = {
        Curve(0.0f, 1.0f, 0.1f, 0.0f, 1.0f, false),  Curve(0.05f, 0.9f, 0.3f, 0.5f, 0.4f, false),
        Curve(0.05f, 0.9f, 0.3f, 0.5f, 0.4f, true),  Curve(0.1f, 2.0f, 0.6f, 0.9f, 0.2f, true),
        Curve(-0.5f, 1.5f, 0.2f, 0.3f, 0.7f, false), // black below 0 counts as 0
        Curve(0.2f, 0.1f, 0.0f, 2.0f, -1.0f, false), // cutoff and white raised, clamps
        Curve(0.2f, 0.1f, 0.0f, 2.0f, -1.0f, true),
    };
    for (const ToneCurveParams& p : cases) {
        ToneCurve curve;
        ComputeToneCurve(curve, p);
        for (int i = 0; i < 20; ++i) {
            // x runs from -0.1 to 1.42 in steps of 0.08, so every case gets points on both sides
            // of its cutoff as well as negative input.
            const float x = -0.1f + 0.08f * static_cast<float>(i);
            const float y = EvaluateToneCurve(x, curve);
            EXPECT_NEAR(ReferenceCurve(x, p), y, 1e-4)
                << "x " << x << " black " << p.mBlack << " mode " << p.mbMode;
            // A NaN fails here too, since both comparisons would be false.
            EXPECT_TRUE(y >= 0.0f && y <= 1.0f);
        }
    }
}

TEST(ToneCurveTest, ParameterClampsAndTheCutoff) {
    ToneCurve curve;
    // A cutoff below black + 0.001 is raised to it; a white below cutoff + 0.001 as well.
    ComputeToneCurve(curve, Curve(0.3f, 0.2f, 0.1f, 0.0f, 1.0f, false));
    EXPECT_FLOAT_EQ(0.301f, curve.mCutoff);
    // Toe 1 or more gives g = 0, 0.01 or less gives 0.99; shoulder 0.99 or more gives 0.99
    // (mode false: the toe's third coefficient is -g, the shoulder's l).
    struct Case {
        float mToe;
        float mShoulder;
        float mG;
        float mL;
    };
    const Case cases[] = {{1.0f, 0.5f, 0.0f, 0.5f},
                          {3.0f, 0.0f, 0.0f, 0.0f},
                          {0.01f, 0.99f, 0.99f, 0.99f},
                          {-2.0f, 5.0f, 0.99f, 0.99f},
                          {0.5f, -1.0f, 0.5f, 0.0f}};
    for (const Case& c : cases) {
        // Black 0, cutoff 0.2 and white 1 are already in order, so only the toe and shoulder
        // clamps can act.
        ComputeToneCurve(curve, Curve(0.0f, 1.0f, 0.2f, c.mShoulder, c.mToe, false));
        // For g = 0 the expected value is -0.0, which compares equal to 0.0.
        EXPECT_FLOAT_EQ(-c.mG, curve.mToe[2]) << c.mToe;
        EXPECT_FLOAT_EQ(c.mL, curve.mShoulder[2]) << c.mShoulder;
    }
    // At the cutoff the shoulder segment is taken: the toe and shoulder disagree there for a
    // curve made so, which shows the choice.
    ToneCurve split;
    // With the x factors 0 and the last coefficient 1, each segment is a constant: 0.25 for the
    // toe and 0.75 for the shoulder. The result therefore tells which segment was evaluated.
    split.mCutoff = 0.5f;
    const float toe[4] = {0.0f, 0.25f, 0.0f, 1.0f};
    const float shoulder[4] = {0.0f, 0.75f, 0.0f, 1.0f};
    std::copy(toe, toe + 4, split.mToe);
    std::copy(shoulder, shoulder + 4, split.mShoulder);
    EXPECT_EQ(0.25f, EvaluateToneCurve(0.4999f, split));
    EXPECT_EQ(0.75f, EvaluateToneCurve(0.5f, split));

    // The cached forms compute once, from the parameters.
    ToneCurve cache;
    const ToneCurveParams p = Curve(0.05f, 0.9f, 0.3f, 0.5f, 0.4f, true);
    EXPECT_NEAR(ReferenceCurve(0.5, p), EvaluateToneCurveCached(0.5f, p, cache), 1e-5);
    // The cutoff doubles as the mark of an unfilled cache, so a value other than the sentinel
    // shows the call stored its curve.
    EXPECT_NE(ToneCurve::kNotComputed, cache.mCutoff);
    ToneCurveParamsRGB rgb;
    // Each channel has its own parameters and so needs its own cache.
    ToneCurve caches[3];
    const Color out = EvaluateToneCurveRGBCached(Color(0.05f, 0.5f, 2.0f, 0.25f), rgb, caches);
    EXPECT_NEAR(ReferenceCurve(0.05, rgb.Channel(0)), out.r, 1e-5);
    EXPECT_NEAR(ReferenceCurve(0.5, rgb.Channel(1)), out.g, 1e-5);
    // The input 2.0 reaches the upper clamp, and the alpha below passes through without going over
    // a curve.
    EXPECT_EQ(1.0f, out.b);
    EXPECT_EQ(0.25f, out.a);
    EXPECT_FALSE(rgb.mbMode[0]);
    EXPECT_TRUE(rgb.mbMode[1]);
    EXPECT_FALSE(rgb.mbMode[2]) << "blue as red";
}

// Every member sits where the shaders' constant table puts it.
TEST(PostEffectConstantsTest, LayoutMatchesTheShadersTable) {
    EffectParameterTableInitialize();
    struct Member {
        const char* mName;
        size_t mOffset;
    };
// The name and the offset come from one token, so the string looked up in the table cannot drift
// from the member measured.
#define POST_MEMBER(name)                                                                                    \
    { #name, offsetof(BufferPost, name) }
    const Member members[] = {
        POST_MEMBER(sFxaaConsoleRcpFrameOpt),
        POST_MEMBER(sFxaaConsoleRcpFrameOpt2),
        POST_MEMBER(sFxaaConsole360RcpFrameOpt2),
        POST_MEMBER(sFxaaConsole360ConstDir),
        POST_MEMBER(sTonemapParams),
        POST_MEMBER(sTonemapToeCoeff),
        POST_MEMBER(sTonemapShoulderCoeff),
        POST_MEMBER(sTonemapFarToeCoeff),
        POST_MEMBER(sTonemapFarShoulderCoeff),
        POST_MEMBER(sTonemapCutoff),
        POST_MEMBER(sTonemapFarCutoff),
        POST_MEMBER(sBloomThreshold),
        POST_MEMBER(sBloomIntensity),
        POST_MEMBER(sLevelScalar),
        POST_MEMBER(sLevelAdder),
        POST_MEMBER(sLevelIntensity),
        POST_MEMBER(sDepthOfFieldNear),
        POST_MEMBER(sDepthOfFieldFar),
        POST_MEMBER(sDepthOfFieldNearRamp),
        POST_MEMBER(sDepthOfFieldFarRamp),
        POST_MEMBER(sDepthOfFieldNearMax),
        POST_MEMBER(sDepthOfFieldFarMax),
        POST_MEMBER(sDepthOfFieldVignetteMax),
        POST_MEMBER(sDofResolutionFraction),
        POST_MEMBER(sDofNearBlurRadiusPixels),
        POST_MEMBER(sDofInvNearBlurRadiusPixels),
        POST_MEMBER(sZRange),
        POST_MEMBER(sDofMaxCocRadiusPixels),
        POST_MEMBER(sDofFarRadiusRescale),
        POST_MEMBER(sDofDebug),
        POST_MEMBER(sDofNearBlurryPlaneZ),
        POST_MEMBER(sDofNearSharpPlaneZ),
        POST_MEMBER(sDofFarSharpPlaneZ),
        POST_MEMBER(sDofFarBlurryPlaneZ),
        POST_MEMBER(sDofNearScale),
        POST_MEMBER(sDofFarScale),
        POST_MEMBER(sVignetteTint),
        POST_MEMBER(sRadialBlurTint),
        POST_MEMBER(sRadialBlurInRadius),
        POST_MEMBER(sRadialBlurInvDeltaRadius),
        POST_MEMBER(sRadialBlurIntensity),
        POST_MEMBER(sRadialBlurScale),
        POST_MEMBER(sTonemapRGBToeCoeffs),
        POST_MEMBER(sTonemapRGBShoulderCoeffs),
        POST_MEMBER(sTonemapRGBCutoffs),
        POST_MEMBER(sTonemapRGBFarCutoffs),
        POST_MEMBER(sTonemapRGBFarToeCoeffs),
        POST_MEMBER(sTonemapRGBFarShoulderCoeffs),
        POST_MEMBER(sTonemapRGBWhitePoint),
        POST_MEMBER(sTonemapWhitePoint),
        POST_MEMBER(sTonemapRGBFarWhitePoint),
        POST_MEMBER(sTonemapFarWhitePoint),
        POST_MEMBER(sVignetteStart),
        POST_MEMBER(sVignetteRange),
        POST_MEMBER(sVignetteFalloff),
        POST_MEMBER(sMotionBlurIntensity),
        POST_MEMBER(sDofFarResolutionFraction),
        POST_MEMBER(sDofCoverageBoost),
        POST_MEMBER(sDofFarBlurRadius),
        POST_MEMBER(sZNearClip),
        POST_MEMBER(sDofStrength),
        POST_MEMBER(sBokehBrightnessDeltaThreshold),
        POST_MEMBER(sBokehBrightnessThreshold),
        POST_MEMBER(sBokehBlurThreshold),
        POST_MEMBER(sBokehMinSize),
        POST_MEMBER(sBokehMaxSize),
        POST_MEMBER(sBokehFalloff),
        POST_MEMBER(sBokehDomainSizeX),
        POST_MEMBER(sBokehDomainSizeY),
        POST_MEMBER(sMaxBokehVertices),
        POST_MEMBER(sBokehAberrationOffsetsX),
        POST_MEMBER(sForceLinearDepthOffset),
        POST_MEMBER(sBokehAberrationOffsetsY),
        POST_MEMBER(sSSLineColor),
        POST_MEMBER(sSSLineColor2),
        POST_MEMBER(sSSLineDepthMagnitude),
        POST_MEMBER(sSSLineDepthExponent),
        POST_MEMBER(sSSLineDepthFadeNear),
        POST_MEMBER(sSSLineDepthFadeFar),
        POST_MEMBER(sSSLineLightDirection),
        POST_MEMBER(sSSLineLightMagnitude),
        POST_MEMBER(sSSLineThickness),
        POST_MEMBER(sSSLineLightExponent),
        POST_MEMBER(sSSLineNormalMagnitude),
        POST_MEMBER(sSSLineDebug),
    };
#undef POST_MEMBER
    int32_t first = 0;
    int32_t count = 0;
    EffectConstantGetBufferRange(eEffectParameter_BufferPost, first, count);
    // The count catches a table constant with no entry in the list, and the loop below catches an
    // entry the table does not know. Both checks are needed for a one-to-one match.
    EXPECT_EQ(static_cast<int32_t>(std::size(members)), count) << "every constant of the block is a member";
    for (const Member& m : members) {
        const int32_t index = EffectConstantFind(eEffectParameter_BufferPost, m.mName);
        // A failed lookup has to stop the test here, because the index is used for the descriptor
        // next.
        ASSERT_GE(index, 0) << m.mName;
        // Table offsets count four-byte units, so an offset of 4 stands for byte 16.
        EXPECT_EQ(static_cast<size_t>(EffectConstantGetDesc(index).mOffset) * 4, m.mOffset) << m.mName;
    }
}

// One parameter set is edited and refilled step by step, so each later fill still carries the
// earlier settings. Moving a block changes what the following expectations see.
TEST(PostEffectConstantsTest, DerivedMembers) {
    PostEffectParams p;
    // This is set before the initialisation on purpose, to show that the call does not overwrite
    // it.
    p.mDofResolutionFraction = 0.5f;
    p.mMotionBlurIntensity = 0.5f;
    InitPostEffectParams(p);
    EXPECT_EQ(0.5f, p.mDofResolutionFraction) << "left to the caller";
    EXPECT_EQ(0.25f, p.mBokehBrightnessThreshold);
    EXPECT_EQ(20.0f, p.mSSLineDepthFadeFar);
    EXPECT_EQ(1.0f, p.mToneCurve.mToe);
    EXPECT_EQ(0.0f, p.mRGBToneCurve.mToe[0]);
    p.mTargetWidth = 1000;
    p.mTargetHeight = 500;
    p.mLevelBlack = 0.1f;
    p.mLevelWhite = 0.9f;
    p.mLevelIntensity = 0.001f;
    p.mDofUnitScale = 2.0f;
    p.mDofNear = 3.0f;
    p.mDofNearAdjust = 1.0f;
    p.mDofNearRamp = 4.0f;
    p.mDofFarRamp = 0.0f;
    p.mVignetteStart = 0.8f;
    p.mVignetteEnd = 0.5f;
    p.mRadialBlurInRadius = 0.2f;
    p.mRadialBlurOutRadius = 0.7f;
    p.mSSLineThickness = 2.0f;
    p.mMaxBokehVertices = 77;

    BufferPost out{};
    FillPostConstants(out, p, 1.0f / 30.0f, 540);
    // The terms are -0.5 / 1000 from the width and 0.5 / 500 from the height; the next one is 8 /
    // 1000. The unequal sides make a mix-up of width and height visible.
    EXPECT_FLOAT_EQ(-0.0005f, out.sFxaaConsoleRcpFrameOpt[0]);
    EXPECT_FLOAT_EQ(0.001f, out.sFxaaConsoleRcpFrameOpt[3]);
    EXPECT_FLOAT_EQ(0.008f, out.sFxaaConsole360RcpFrameOpt2[0]);
    EXPECT_EQ(-0.25f, out.sFxaaConsole360ConstDir[3]);
    // Levels: (c - 0.1) / 0.8.
    EXPECT_FLOAT_EQ(1.25f, out.sLevelScalar);
    EXPECT_FLOAT_EQ(-0.125f, out.sLevelAdder);
    EXPECT_FLOAT_EQ(100.0f, out.sLevelIntensity);
    EXPECT_FLOAT_EQ(2.0f, out.sDepthOfFieldNear);
    // The unit scale over the ramp gives 2 / 4 = 0.5. The far ramp of 0 is replaced by 1e-6 as
    // divisor, hence 2 / 1e-6 = 2e6 instead of infinity.
    EXPECT_FLOAT_EQ(0.5f, out.sDepthOfFieldNearRamp);
    EXPECT_FLOAT_EQ(2e6f, out.sDepthOfFieldFarRamp);
    // The vignette's end 0.5 lies before its start 0.8, and the range stops at 0 instead of
    // becoming -0.3.
    EXPECT_EQ(0.0f, out.sVignetteRange);
    // This is the inverse of the ring's width: 1 / (0.7 - 0.2).
    EXPECT_FLOAT_EQ(2.0f, out.sRadialBlurInvDeltaRadius);
    EXPECT_FLOAT_EQ(0.25f, out.sMotionBlurIntensity) << "0.5 / (60 / 30)";
    EXPECT_FLOAT_EQ(1.0f, out.sSSLineThickness) << "540 / 1080 x 2";
    EXPECT_EQ(77, out.sMaxBokehVertices);
    EXPECT_EQ(1.0f, out.sSSLineLightDirection[1]);
    // Linear tonemap branch (filmic 0): k = -black / (white - black).
    EXPECT_EQ(0.0f, out.sTonemapParams[0]);
    EXPECT_EQ(1.0f, out.sTonemapParams[3]);
    // The shoulder members hold shoulder minus toe.
    ToneCurve curve;
    ComputeToneCurve(curve, p.mToneCurve);
    EXPECT_FLOAT_EQ(curve.mShoulder[1] - curve.mToe[1], out.sTonemapShoulderCoeff[1]);
    EXPECT_FLOAT_EQ(curve.mCutoff, out.sTonemapCutoff);
    ToneCurve rgb[3];
    ComputeToneCurveRGB(rgb, p.mRGBToneCurve);
    // The indices are swapped against the curves: the block is ordered by coefficient first and
    // channel second, so rgb[1].mToe[2] lands in [2][1].
    EXPECT_FLOAT_EQ(rgb[1].mToe[2], out.sTonemapRGBToeCoeffs[2][1]);
    EXPECT_FLOAT_EQ(rgb[2].mShoulder[3] - rgb[2].mToe[3], out.sTonemapRGBShoulderCoeffs[3][2]);
    EXPECT_EQ(1.0f, out.sTonemapRGBWhitePoint[2]);

    // Filmic exactly 0.01 is still linear; above it the filmic form.
    p.mTonemapFilmic = 0.01f;
    p.mToneCurve.mBlack = 0.2f;
    FillPostConstants(out, p, 1.0f / 60.0f, 1080);
    // Black 0.2 with white 1 gives k = -0.2 / 0.8 = -0.25, and the last member is 1 - k = 1.25.
    EXPECT_FLOAT_EQ(-0.25f, out.sTonemapParams[0]);
    EXPECT_FLOAT_EQ(1.25f, out.sTonemapParams[3]);
    EXPECT_FLOAT_EQ(0.5f, out.sMotionBlurIntensity);
    p.mTonemapFilmic = 0.5f;
    FillPostConstants(out, p, 0.0f, 1080);
    // The filmic form starts from 3 / (1 - 0.2) = 3.75, and the second member is 3 - 3.75 = -0.75.
    EXPECT_FLOAT_EQ(3.0f / 0.8f, out.sTonemapParams[0]);
    EXPECT_FLOAT_EQ(3.0f - 3.0f / 0.8f, out.sTonemapParams[1]);
    EXPECT_FLOAT_EQ(2.0f, out.sTonemapParams[3]);
    EXPECT_EQ(1.0f, out.sMotionBlurIntensity) << "a paused frame clamps to 1";

    // The ramp scale divides the ramps; equal levels keep a finite scalar.
    p.mbUseDofRampScale = true;
    p.mDofRampScale = 0.5f;
    // The zero difference is replaced by 1e-6 as divisor, which gives the scalar 1e6 expected
    // below.
    p.mLevelWhite = p.mLevelBlack = 0.4f;
    FillPostConstants(out, p, 1.0f / 60.0f, 1080);
    // The earlier 2 / 4 = 0.5 is divided by the ramp scale 0.5, which gives 1.
    EXPECT_FLOAT_EQ(1.0f, out.sDepthOfFieldNearRamp);
    EXPECT_TRUE(std::isfinite(out.sLevelScalar));
    EXPECT_FLOAT_EQ(1e6f, out.sLevelScalar);
    p.mLevelWhite = 0.4f - 1e-8f;
    FillPostConstants(out, p, 1.0f / 60.0f, 1080);
    EXPECT_TRUE(std::isfinite(out.sLevelScalar));
}

} // namespace post_effect_constants_test

/*
 * Turns post-effect parameters into the values of the post constant block. A tone curve is solved
 * into two ratios of linear terms, a toe below the cutoff and a shoulder from there on, and one
 * solver serves single curves, colour channels and caches. The evaluators apply a solved curve on
 * the CPU, while FillPostConstants stores it for the shaders and turns other settings into scales
 * and offsets or copies them.
 */
#include "Render/Frame/Post/PostEffectConstants.h"

#include <algorithm>

ToneCurveParams ToneCurveParamsRGB::Channel(int32_t channel) const {
    ToneCurveParams out;
    out.mBlack = mBlack[channel];
    out.mWhite = mWhite[channel];
    out.mCutoff = mCutoff[channel];
    out.mShoulder = mShoulder[channel];
    out.mToe = mToe[channel];
    out.mbMode = mbMode[channel];
    return out;
}

// Each piece is y = (x c0 + c1) / (x c2 + c3). The toe runs from 0 at black to o at the cutoff,
// the shoulder from o to 1 at white, and o is the height at which both slopes agree, so the curve
// has no kink.
void ComputeToneCurve(ToneCurve& out, const ToneCurveParams& params) {
    const float b = std::max(params.mBlack, 0.0f);
    // Keeps black, cutoff and white in ascending order, since their differences are divisors:
    // black 0.2 with cutoff 0.1 moves the cutoff to 0.201.
    const float a = std::max(params.mCutoff, b + 0.001f);
    const float d = std::max(params.mWhite, a + 0.001f);
    // The toe setting is inverted: 1 gives g = 0, a straight toe, and 0 gives the strongest bend.
    // The 0.99 ceiling keeps 1 - g and 1 - l from reaching 0.
    const float g = std::min(std::max(1.0f - params.mToe, 0.0f), 0.99f);
    const float l = std::min(std::max(params.mShoulder, 0.0f), 0.99f);
    out.mCutoff = a;
    if (!params.mbMode) {
        // Black 0, cutoff 0.5, white 1, mToe 0.5 and mShoulder 0 give g = 0.5, l = 0 and o = 0.25
        // / 0.75 = 1/3; both pieces have slope 4/3 at the cutoff.
        const float o = (1.0f - g) * (a - b) / ((d - a) * (1.0f - l) + (1.0f - g) * (a - b));
        out.mToe[0] = (1.0f - g) * o;
        out.mToe[1] = o * b * (g - 1.0f);
        out.mToe[2] = -g;
        out.mToe[3] = a - (1.0f - g) * b;
        out.mShoulder[0] = o * l + (1.0f - o);
        out.mShoulder[1] = o * d * (1.0f - l) + (o - 1.0f) * a - o * a;
        out.mShoulder[2] = l;
        out.mShoulder[3] = (1.0f - l) * d - a;
    } else {
        // The pieces bend the other way here: the same settings give o = 0.5 / 0.75 = 2/3 and a
        // slope of 2/3 at the cutoff.
        const float o = (1.0f - l) * (a - b) / ((d - a) * (1.0f - g) + (1.0f - l) * (a - b));
        out.mToe[0] = o;
        out.mToe[1] = -o * b;
        out.mToe[2] = g;
        out.mToe[3] = (1.0f - g) * a - b;
        out.mShoulder[0] = (1.0f - l) * (1.0f - o) - o * l;
        out.mShoulder[1] = o * d - o * a * (1.0f - l) - (1.0f - o) * a * (1.0f - l);
        out.mShoulder[2] = -l;
        out.mShoulder[3] = d - (1.0f - l) * a;
    }
}

void ComputeToneCurveRGB(ToneCurve out[3], const ToneCurveParamsRGB& params) {
    for (int32_t channel = 0; channel < 3; ++channel) {
        ComputeToneCurve(out[channel], params.Channel(channel));
    }
}

float EvaluateToneCurve(float x, const ToneCurve& curve) {
    const float* c = x < curve.mCutoff ? curve.mToe : curve.mShoulder;
    const float y = (x * c[0] + c[1]) / (x * c[2] + c[3]);
    // A NaN (0 / 0 at a degenerate point) comes out as 0 rather than escaping the clamp.
    return y >= 0.0f ? std::min(y, 1.0f) : 0.0f;
}

float EvaluateToneCurveCached(float x, const ToneCurveParams& params, ToneCurve& cache) {
    // The cutoff doubles as the filled mark, so later changes of params go unseen until the caller
    // sets it back to kNotComputed.
    if (cache.mCutoff == ToneCurve::kNotComputed) {
        ComputeToneCurve(cache, params);
    }
    return EvaluateToneCurve(x, cache);
}

Color EvaluateToneCurveRGB(const Color& color, const ToneCurve curves[3]) {
    return Color(EvaluateToneCurve(color.r, curves[0]), EvaluateToneCurve(color.g, curves[1]),
                 EvaluateToneCurve(color.b, curves[2]), color.a);
}

Color EvaluateToneCurveRGBCached(const Color& color, const ToneCurveParamsRGB& params, ToneCurve caches[3]) {
    // The three caches are filled together and only the first is tested: resetting the first
    // recomputes all three, resetting another one alone does nothing.
    if (caches[0].mCutoff == ToneCurve::kNotComputed) {
        ComputeToneCurveRGB(caches, params);
    }
    return EvaluateToneCurveRGB(color, caches);
}

// Resets all but two fields. The two survivors go into the fresh defaults before the assignment
// overwrites params.
void InitPostEffectParams(PostEffectParams& params) {
    PostEffectParams defaults;
    // Left to the caller.
    defaults.mDofResolutionFraction = params.mDofResolutionFraction;
    defaults.mMotionBlurIntensity = params.mMotionBlurIntensity;
    params = defaults;
}

namespace {

void Set4(float out[4], float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

void SetColor(float out[4], const Color& c) {
    Set4(out, c.r, c.g, c.b, c.a);
}

void SetVector(float out[3], const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Row j of toe holds the channels' t_j, row j of shoulder their s_j - t_j; the fourth
// components are left alone.
void FillRGBCurves(float toe[4][4], float shoulder[4][4], float cutoffs[4],
                   const ToneCurveParamsRGB& params) {
    ToneCurve curves[3];
    ComputeToneCurveRGB(curves, params);
    for (int32_t j = 0; j < 4; ++j) {
        for (int32_t channel = 0; channel < 3; ++channel) {
            toe[j][channel] = curves[channel].mToe[j];
            shoulder[j][channel] = curves[channel].mShoulder[j] - curves[channel].mToe[j];
        }
    }
    for (int32_t channel = 0; channel < 3; ++channel) {
        cutoffs[channel] = curves[channel].mCutoff;
    }
}

void FillCurve(float toe[4], float shoulder[4], float& cutoff, const ToneCurveParams& params) {
    ToneCurve curve;
    ComputeToneCurve(curve, params);
    for (int32_t j = 0; j < 4; ++j) {
        toe[j] = curve.mToe[j];
        // Adding this difference to the toe coefficient gives the shoulder's, so toe + k x
        // difference picks a piece with k = 0 or 1 and no branch.
        shoulder[j] = curve.mShoulder[j] - curve.mToe[j];
    }
    cutoff = curve.mCutoff;
}

} // namespace

void FillPostConstants(BufferPost& out, const PostEffectParams& params, float frameDelta,
                       int32_t renderHeight) {
    const float w = static_cast<float>(params.mTargetWidth);
    const float h = static_cast<float>(params.mTargetHeight);
    Set4(out.sFxaaConsoleRcpFrameOpt, -0.5f / w, -0.5f / h, 0.5f / w, 0.5f / h);
    Set4(out.sFxaaConsoleRcpFrameOpt2, -2.0f / w, -2.0f / h, 2.0f / w, 2.0f / h);
    Set4(out.sFxaaConsole360RcpFrameOpt2, 8.0f / w, 8.0f / h, -4.0f / w, -4.0f / h);
    Set4(out.sFxaaConsole360ConstDir, 1.0f, -1.0f, 0.25f, -0.25f);

    const float e = params.mToneCurve.mBlack;
    const float f = params.mToneCurve.mWhite;
    const float t = params.mTonemapFilmic;
    if (t > 0.01f) {
        // The first two values are a line that takes black to 0 and white to 1/t + f: black 0,
        // white 1 and t 0.5 give l = 3 and offset 0. The 0.01 threshold keeps 1/t below 100.
        const float l = (1.0f / t + f) / (f - e);
        Set4(out.sTonemapParams, l, (1.0f / t + f) - l * f, 0.0f, 1.0f / t);
    } else {
        // Here the line is plain: black 0.1 and white 0.9 give scale 1.25 and offset -0.125, so
        // black lands on 0 and white on 1.
        const float k = -e / (f - e);
        Set4(out.sTonemapParams, k, k, k, 1.0f / (f - e));
    }
    FillCurve(out.sTonemapToeCoeff, out.sTonemapShoulderCoeff, out.sTonemapCutoff, params.mToneCurve);
    FillCurve(out.sTonemapFarToeCoeff, out.sTonemapFarShoulderCoeff, out.sTonemapFarCutoff,
              params.mFarToneCurve);
    FillRGBCurves(out.sTonemapRGBToeCoeffs, out.sTonemapRGBShoulderCoeffs, out.sTonemapRGBCutoffs,
                  params.mRGBToneCurve);
    FillRGBCurves(out.sTonemapRGBFarToeCoeffs, out.sTonemapRGBFarShoulderCoeffs, out.sTonemapRGBFarCutoffs,
                  params.mRGBFarToneCurve);
    for (int32_t channel = 0; channel < 3; ++channel) {
        out.sTonemapRGBWhitePoint[channel] = params.mToneCurve.mWhite;
        out.sTonemapRGBFarWhitePoint[channel] = params.mFarToneCurve.mWhite;
    }
    out.sTonemapWhitePoint = params.mToneCurve.mWhite;
    out.sTonemapFarWhitePoint = params.mFarToneCurve.mWhite;

    out.sBloomThreshold = params.mBloomThreshold;
    out.sBloomIntensity = params.mBloomIntensity;
    // Both levels are scene data: equal ones would make the scalar infinite (and the picture
    // NaN), so the span keeps at least 1e-6 of its sign.
    float span = params.mLevelWhite - params.mLevelBlack;
    // The negated test also sends a NaN span to 1e-6. Black and white both at 0.5 give a scalar of
    // one million, in effect a step at 0.5.
    if (!(span >= 1e-6f || span <= -1e-6f)) {
        span = span < 0.0f ? -1e-6f : 1e-6f;
    }
    // x times scalar plus adder takes black to 0 and white to 1: levels 0.2 and 0.7 give 2 and
    // -0.4.
    out.sLevelScalar = 1.0f / span;
    out.sLevelAdder = -out.sLevelScalar * params.mLevelBlack;
    out.sLevelIntensity = 1.0f / std::max(params.mLevelIntensity, 0.01f);

    // Distances are divided by the unit scale and ramps multiplied by it, as a ramp is one over a
    // distance: scale 100 turns distance 500 into 5 and ramp length 200 into 0.5.
    const float unit = 1.0f / std::max(params.mDofUnitScale, 1e-6f);
    out.sDepthOfFieldNear = (params.mDofNear + params.mDofNearAdjust) * unit;
    out.sDepthOfFieldFar = (params.mDofFar + params.mDofFarAdjust) * unit;
    float nearRamp = params.mDofUnitScale / std::max(params.mDofNearRamp, 1e-6f);
    float farRamp = params.mDofUnitScale / std::max(params.mDofFarRamp, 1e-6f);
    if (params.mbUseDofRampScale) {
        // A ramp scale of 2 halves both slopes, which makes the transitions twice as long.
        const float rampScale = 1.0f / std::max(params.mDofRampScale, 0.001f);
        nearRamp *= rampScale;
        farRamp *= rampScale;
    }
    out.sDepthOfFieldNearRamp = nearRamp;
    out.sDepthOfFieldFarRamp = farRamp;
    out.sDepthOfFieldNearMax = params.mDofNearMax;
    out.sDepthOfFieldFarMax = params.mDofFarMax;
    out.sDepthOfFieldVignetteMax = params.mDofVignetteMax;
    out.sDofResolutionFraction = params.mDofResolutionFraction;
    out.sDofNearBlurRadiusPixels = params.mDofNearBlurRadiusPixels;
    out.sDofInvNearBlurRadiusPixels = params.mDofInvNearBlurRadiusPixels;
    out.sZRange = params.mZRange;
    out.sDofMaxCocRadiusPixels = params.mDofMaxCocRadiusPixels;
    out.sDofFarRadiusRescale = params.mDofFarRadiusRescale;
    out.sDofDebug = params.mDofDebug;
    out.sDofNearBlurryPlaneZ = params.mDofNearBlurryPlaneZ;
    out.sDofNearSharpPlaneZ = params.mDofNearSharpPlaneZ;
    out.sDofFarSharpPlaneZ = params.mDofFarSharpPlaneZ;
    out.sDofFarBlurryPlaneZ = params.mDofFarBlurryPlaneZ;
    out.sDofNearScale = params.mDofNearScale;
    out.sDofFarScale = params.mDofFarScale;
    out.sDofFarResolutionFraction = params.mDofFarResolutionFraction;
    out.sDofCoverageBoost = params.mDofCoverageBoost;
    out.sDofFarBlurRadius = params.mDofFarBlurRadius;
    out.sZNearClip = params.mZNearClip;
    out.sBokehBrightnessDeltaThreshold = params.mBokehBrightnessDeltaThreshold;
    out.sBokehBrightnessThreshold = params.mBokehBrightnessThreshold;
    out.sBokehBlurThreshold = params.mBokehBlurThreshold;
    out.sBokehMinSize = params.mBokehMinSize;
    out.sBokehMaxSize = params.mBokehMaxSize;
    out.sBokehFalloff = params.mBokehFalloff;
    out.sBokehDomainSizeX = params.mBokehDomainSizeX;
    out.sBokehDomainSizeY = params.mBokehDomainSizeY;
    out.sMaxBokehVertices = params.mMaxBokehVertices;
    SetVector(out.sBokehAberrationOffsetsX, params.mBokehAberrationOffsetsX);
    SetVector(out.sBokehAberrationOffsetsY, params.mBokehAberrationOffsetsY);
    out.sForceLinearDepthOffset = params.mForceLinearDepthOffset;

    SetColor(out.sVignetteTint, params.mVignetteTint);
    out.sVignetteStart = params.mVignetteStart;
    out.sVignetteRange = std::max(params.mVignetteEnd - params.mVignetteStart, 0.0f);
    out.sVignetteFalloff = params.mVignetteFalloff;
    SetColor(out.sRadialBlurTint, params.mRadialBlurTint);
    out.sRadialBlurInRadius = params.mRadialBlurInRadius;
    // An outer radius at or inside the inner one gives 1e6, a hard edge instead of a division by
    // zero.
    out.sRadialBlurInvDeltaRadius =
        1.0f / std::max(params.mRadialBlurOutRadius - params.mRadialBlurInRadius, 1e-6f);
    out.sRadialBlurIntensity = params.mRadialBlurIntensity;
    out.sRadialBlurScale = params.mRadialBlurScale;

    // 60 x frameDelta is the frame's length in sixtieths of a second, so longer frames lower the
    // value: intensity 0.5 gives 0.25 at 1/30 s and 1 at 1/120 s. The floor covers a zero delta.
    out.sMotionBlurIntensity =
        std::clamp(params.mMotionBlurIntensity / std::max(60.0f * frameDelta, 1e-6f), 0.0f, 1.0f);

    // The line settings are copied, apart from the thickness, which grows with renderHeight: 2160
    // lines double it.
    SetColor(out.sSSLineColor, params.mSSLineColor);
    SetColor(out.sSSLineColor2, params.mSSLineColor2);
    out.sSSLineDepthMagnitude = params.mSSLineDepthMagnitude;
    out.sSSLineDepthExponent = params.mSSLineDepthExponent;
    out.sSSLineDepthFadeNear = params.mSSLineDepthFadeNear;
    out.sSSLineDepthFadeFar = params.mSSLineDepthFadeFar;
    SetVector(out.sSSLineLightDirection, params.mSSLineLightDirection);
    out.sSSLineLightMagnitude = params.mSSLineLightMagnitude;
    // 1/1080: thickness is given for a 1080-line picture.
    out.sSSLineThickness = static_cast<float>(renderHeight) * 0.0009259259f * params.mSSLineThickness;
    out.sSSLineLightExponent = params.mSSLineLightExponent;
    out.sSSLineNormalMagnitude = params.mSSLineNormalMagnitude;
    out.sSSLineDebug = params.mSSLineDebug;
}

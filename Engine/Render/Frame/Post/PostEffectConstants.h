// Post-effect constants: the record a post-processed view fills from its scene and camera
// (PostEffectParams), the constant block every post pass reads (BufferPost), and the two-segment
// rational tone curve. FillPostConstants precomputes reciprocals, ranges and the curve
// coefficients so that the shaders only evaluate them; the CPU evaluates the same curve with the
// same coefficients.
//
// The tone curve maps x to (x c0 + c1) / (x c2 + c3) clamped to 0 .. 1, with the toe
// coefficients below the cutoff and the shoulder coefficients from it on. The block holds the
// shoulder coefficients minus the toe ones, so a shader picks a segment by adding a step.
//
// Invariant: BufferPost is the shaders' layout, unit for unit (static_asserts below); units
// 43, 159, 163 and 183 are padding and sDofStrength (166) is not written here.
// Threads: plain functions over caller-owned values.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"

#include <cstddef>
#include <cstdint>

struct ToneCurveParams {
    // Mapped to 0 (negative values count as 0).
    float mBlack = 0.0f;
    // Mapped to 1.
    float mWhite = 1.0f;
    // Where the toe segment ends and the shoulder begins.
    float mCutoff = 0.1f;
    // Clamped to 0 .. 0.99.
    float mShoulder = 0.0f;
    // 1 - toe is clamped to 0 .. 0.99.
    float mToe = 1.0f;
    // Which segment carries the curvature.
    bool mbMode = false;
};

// Per channel (red, green, blue), field by field.
struct ToneCurveParamsRGB {
    float mBlack[3] = {0.0f, 0.0f, 0.0f};
    float mWhite[3] = {1.0f, 1.0f, 1.0f};
    float mCutoff[3] = {0.1f, 0.1f, 0.1f};
    float mShoulder[3] = {0.0f, 0.0f, 0.0f};
    float mToe[3] = {0.0f, 0.0f, 0.0f};
    // Red and blue false, green true unless the scene says otherwise.
    bool mbMode[3] = {false, true, false};

    ToneCurveParams Channel(int32_t channel) const;
};

struct ToneCurve {
    // The largest float marks a cache not yet computed.
    static constexpr float kNotComputed = 3.4028235e38f;

    float mToe[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mShoulder[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mCutoff = kNotComputed;
};

void ComputeToneCurve(ToneCurve& out, const ToneCurveParams& params);
void ComputeToneCurveRGB(ToneCurve out[3], const ToneCurveParamsRGB& params);
float EvaluateToneCurve(float x, const ToneCurve& curve);
// cache is computed from params first while its cutoff is ToneCurve::kNotComputed.
float EvaluateToneCurveCached(float x, const ToneCurveParams& params, ToneCurve& cache);
// Red, green and blue through their channel's curve; alpha copied.
Color EvaluateToneCurveRGB(const Color& color, const ToneCurve curves[3]);
// The three caches are computed first while the first one's cutoff is ToneCurve::kNotComputed.
Color EvaluateToneCurveRGBCached(const Color& color, const ToneCurveParamsRGB& params, ToneCurve caches[3]);

// One view's post-effect settings, made with their defaults. InitPostEffectParams writes the
// defaults again, all but mDofResolutionFraction and mMotionBlurIntensity, which the caller
// fills.
struct PostEffectParams {
    float mLevelWhite = 0.0f;
    float mLevelBlack = 0.0f;
    float mLevelIntensity = 0.0f;
    float mTonemapFilmic = 0.0f;
    ToneCurveParams mToneCurve;
    ToneCurveParams mFarToneCurve;
    ToneCurveParamsRGB mRGBToneCurve;
    ToneCurveParamsRGB mRGBFarToneCurve;
    float mBloomThreshold = 0.0f;
    float mBloomIntensity = 0.0f;
    float mDofNear = 0.0f;
    float mDofFar = 0.0f;
    float mDofNearAdjust = 0.0f;
    float mDofFarAdjust = 0.0f;
    float mDofNearRamp = 0.0f;
    float mDofFarRamp = 0.0f;
    float mDofNearMax = 0.0f;
    float mDofFarMax = 0.0f;
    float mDofNearBlurRadiusPixels = 0.0f;
    float mDofInvNearBlurRadiusPixels = 0.0f;
    float mDofMaxCocRadiusPixels = 0.0f;
    float mDofFarRadiusRescale = 0.0f;
    float mDofDebug = 0.0f;
    float mZRange = 0.0f;
    float mZNearClip = 0.0f;
    float mDofNearBlurryPlaneZ = 0.0f;
    float mDofNearSharpPlaneZ = 0.0f;
    float mDofFarSharpPlaneZ = 0.0f;
    float mDofFarBlurryPlaneZ = 0.0f;
    float mDofNearScale = 0.0f;
    float mDofFarScale = 0.0f;
    float mBokehBrightnessThreshold = 0.25f;
    float mBokehBrightnessDeltaThreshold = 0.075f;
    float mBokehBlurThreshold = 0.25f;
    float mBokehMinSize = 0.005f;
    float mBokehMaxSize = 0.025f;
    float mBokehDomainSizeX = 0.0f;
    float mBokehDomainSizeY = 0.0f;
    float mBokehFalloff = 0.0f;
    float mDofVignetteMax = 0.0f;
    float mDofResolutionFraction = 0.0f;
    Color mVignetteTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mVignetteFalloff = 0.0f;
    float mVignetteStart = 0.0f;
    float mVignetteEnd = 0.0f;
    Color mRadialBlurTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mRadialBlurInRadius = 0.0f;
    float mRadialBlurOutRadius = 0.0f;
    float mRadialBlurIntensity = 0.0f;
    float mRadialBlurScale = 0.0f;
    // Divides the depth-of-field distances; divides the ramps when mbUseDofRampScale.
    float mDofUnitScale = 0.0f;
    float mDofRampScale = 0.0f;
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;
    bool mbUseDofRampScale = false;
    float mMotionBlurIntensity = 0.0f;
    float mDofFarResolutionFraction = 0.0f;
    float mDofCoverageBoost = 0.0f;
    float mDofFarBlurRadius = 0.0f;
    Vector3 mBokehAberrationOffsetsX = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 mBokehAberrationOffsetsY = Vector3(0.0f, 0.0f, 0.0f);
    int32_t mMaxBokehVertices = 0;
    float mForceLinearDepthOffset = 0.0f;
    Color mSSLineColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    Color mSSLineColor2 = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mSSLineThickness = 1.0f;
    float mSSLineDepthFadeNear = 0.0f;
    float mSSLineDepthFadeFar = 20.0f;
    float mSSLineDepthMagnitude = 1.0f;
    float mSSLineDepthExponent = 1.0f;
    Vector3 mSSLineLightDirection = Vector3(0.0f, 1.0f, 0.0f);
    float mSSLineLightMagnitude = 1.0f;
    float mSSLineLightExponent = 1.0f;
    float mSSLineNormalMagnitude = 1.0f;
    int32_t mSSLineDebug = 0;
};

void InitPostEffectParams(PostEffectParams& params);

// The post constant block (effect parameter 14), 204 units of 4 bytes.
struct BufferPost {
    float sFxaaConsoleRcpFrameOpt[4];
    float sFxaaConsoleRcpFrameOpt2[4];
    float sFxaaConsole360RcpFrameOpt2[4];
    float sFxaaConsole360ConstDir[4];
    float sTonemapParams[4];
    float sTonemapToeCoeff[4];
    float sTonemapShoulderCoeff[4];
    float sTonemapFarToeCoeff[4];
    float sTonemapFarShoulderCoeff[4];
    float sTonemapCutoff;
    float sTonemapFarCutoff;
    float sBloomThreshold;
    float sBloomIntensity;
    float sLevelScalar;
    float sLevelAdder;
    float sLevelIntensity;
    float mPad43;
    float sDepthOfFieldNear;
    float sDepthOfFieldFar;
    float sDepthOfFieldNearRamp;
    float sDepthOfFieldFarRamp;
    float sDepthOfFieldNearMax;
    float sDepthOfFieldFarMax;
    float sDepthOfFieldVignetteMax;
    float sDofResolutionFraction;
    float sDofNearBlurRadiusPixels;
    float sDofInvNearBlurRadiusPixels;
    float sZRange;
    float sDofMaxCocRadiusPixels;
    float sDofFarRadiusRescale;
    float sDofDebug;
    float sDofNearBlurryPlaneZ;
    float sDofNearSharpPlaneZ;
    float sDofFarSharpPlaneZ;
    float sDofFarBlurryPlaneZ;
    float sDofNearScale;
    float sDofFarScale;
    float sVignetteTint[4];
    float sRadialBlurTint[4];
    float sRadialBlurInRadius;
    float sRadialBlurInvDeltaRadius;
    float sRadialBlurIntensity;
    float sRadialBlurScale;
    float sTonemapRGBToeCoeffs[4][4];
    float sTonemapRGBShoulderCoeffs[4][4];
    float sTonemapRGBCutoffs[4];
    float sTonemapRGBFarCutoffs[4];
    float sTonemapRGBFarToeCoeffs[4][4];
    float sTonemapRGBFarShoulderCoeffs[4][4];
    float sTonemapRGBWhitePoint[3];
    float sTonemapWhitePoint;
    float sTonemapRGBFarWhitePoint[3];
    float sTonemapFarWhitePoint;
    float sVignetteStart;
    float sVignetteRange;
    float sVignetteFalloff;
    float mPad159;
    float sMotionBlurIntensity;
    float sDofFarResolutionFraction;
    float sDofCoverageBoost;
    float mPad163;
    float sDofFarBlurRadius;
    float sZNearClip;
    float sDofStrength;
    float sBokehBrightnessDeltaThreshold;
    float sBokehBrightnessThreshold;
    float sBokehBlurThreshold;
    float sBokehMinSize;
    float sBokehMaxSize;
    float sBokehFalloff;
    float sBokehDomainSizeX;
    float sBokehDomainSizeY;
    int32_t sMaxBokehVertices;
    float sBokehAberrationOffsetsX[3];
    float sForceLinearDepthOffset;
    float sBokehAberrationOffsetsY[3];
    float mPad183;
    float sSSLineColor[4];
    float sSSLineColor2[4];
    float sSSLineDepthMagnitude;
    float sSSLineDepthExponent;
    float sSSLineDepthFadeNear;
    float sSSLineDepthFadeFar;
    float sSSLineLightDirection[3];
    float sSSLineLightMagnitude;
    float sSSLineThickness;
    float sSSLineLightExponent;
    float sSSLineNormalMagnitude;
    int32_t sSSLineDebug;
};

static_assert(sizeof(BufferPost) == 204 * 4);
static_assert(offsetof(BufferPost, sTonemapParams) == 16 * 4);
static_assert(offsetof(BufferPost, sTonemapCutoff) == 36 * 4);
static_assert(offsetof(BufferPost, sDepthOfFieldNear) == 44 * 4);
static_assert(offsetof(BufferPost, sVignetteTint) == 64 * 4);
static_assert(offsetof(BufferPost, sTonemapRGBToeCoeffs) == 76 * 4);
static_assert(offsetof(BufferPost, sTonemapRGBFarToeCoeffs) == 116 * 4);
static_assert(offsetof(BufferPost, sTonemapRGBWhitePoint) == 148 * 4);
static_assert(offsetof(BufferPost, sMotionBlurIntensity) == 160 * 4);
static_assert(offsetof(BufferPost, sDofFarBlurRadius) == 164 * 4);
static_assert(offsetof(BufferPost, sMaxBokehVertices) == 175 * 4);
static_assert(offsetof(BufferPost, sSSLineColor) == 184 * 4);
static_assert(offsetof(BufferPost, sSSLineDebug) == 203 * 4);

// Fills every member of out but sDofStrength and the padding from params. frameDelta: the
// engine's frame time step in seconds; renderHeight: the game height times the render scale,
// truncated.
void FillPostConstants(BufferPost& out, const PostEffectParams& params, float frameDelta,
                       int32_t renderHeight);

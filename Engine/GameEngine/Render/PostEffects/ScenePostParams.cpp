#include "GameEngine/Render/PostEffects/ScenePostParams.h"

#include "Core/Math/MathConstants.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneRenderSettings.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/Post/PostEffectConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const SceneRenderSettings& ScenePostSettings(const Scene* scene) {
    static const SceneRenderSettings sUnset;
    return scene != nullptr ? scene->GetRenderSettings() : sUnset;
}

namespace {

void ReadCurve(ToneCurveParams& curve, float black, float white, float pivot, float shoulder, float toe,
               bool mode) {
    curve.mBlack = black;
    curve.mWhite = white;
    curve.mCutoff = pivot;
    curve.mShoulder = shoulder;
    curve.mToe = toe;
    curve.mbMode = mode;
}

void ReadCurveRGB(ToneCurveParamsRGB& curve, const Vector3& blacks, const Vector3& whites,
                  const Vector3& pivots, const Vector3& shoulders, const Vector3& toes,
                  const SceneSignFlags& signs) {
    const bool modes[3] = {signs.mX, signs.mY, signs.mZ};
    for (int32_t c = 0; c < 3; ++c) {
        curve.mBlack[c] = (&blacks.x)[c];
        curve.mWhite[c] = (&whites.x)[c];
        curve.mCutoff[c] = (&pivots.x)[c];
        curve.mShoulder[c] = (&shoulders.x)[c];
        curve.mToe[c] = (&toes.x)[c];
        curve.mbMode[c] = modes[c];
    }
}

// The blur sizes and focus planes of a view whose depth of field is on at quality (not 0),
// from the amounts already in params: the amounts clamped, the blur radii in pixels of the
// depth-of-field targets (the resolution fraction of the quality times the view's size), and
// the distances of the sharp and blurry planes in units of the far clip.
void FillDepthOfField(PostEffectParams& params, Scene* scene, const SceneRenderSettings& settings,
                      Camera& camera, int32_t width, int32_t height, int32_t quality) {
    const float farClip = camera.GetFarClip();
    params.mBokehBrightnessThreshold = camera.mBokehBrightnessThreshold;
    params.mBokehBlurThreshold = camera.mBokehBlurThreshold;
    params.mBokehMinSize = camera.mBokehMinSize;
    params.mBokehMaxSize = camera.mBokehMaxSize;

    params.mDofCoverageBoost = std::clamp(params.mDofCoverageBoost, 0.0f, 1.0f);
    params.mDofNearRamp = std::max(params.mDofNearRamp, 0.01f);
    params.mDofFarRamp = std::max(params.mDofFarRamp, 0.01f);
    params.mDofNearMax = std::clamp(params.mDofNearMax, 0.01f, 1.0f);
    params.mDofFarMax = std::clamp(params.mDofFarMax, 0.01f, 1.0f);
    if (params.mDofFar <= 0.0f) {
        params.mDofFar = farClip;
    }

    // The near and far radius fractions of the quality; the resolution fraction of the targets
    // the blurs run at.
    float nearFraction = 0.025f;
    float farFraction = 0.05f;
    switch (quality) {
    case 1:
        params.mDofResolutionFraction = params.mDofFarResolutionFraction = 0.25f;
        nearFraction = RenderPreferences::GetDOFNearRadiusLow();
        farFraction = RenderPreferences::GetDOFFarRadiusLow();
        break;
    case 2:
        params.mDofResolutionFraction = params.mDofFarResolutionFraction = 0.5f;
        nearFraction = RenderPreferences::GetDOFNearRadiusMedium();
        farFraction = RenderPreferences::GetDOFFarRadiusMedium();
        break;
    case 3:
        params.mDofResolutionFraction = params.mDofFarResolutionFraction = 0.75f;
        nearFraction = RenderPreferences::GetDOFNearRadiusHigh();
        farFraction = RenderPreferences::GetDOFFarRadiusHigh();
        break;
    default:
        break;
    }
    const float side = std::max(static_cast<float>(width) * params.mDofResolutionFraction,
                                static_cast<float>(height) * params.mDofResolutionFraction);
    if (camera.mUseHQDOF) {
        params.mDofFarBlurRadius =
            std::max(side * farFraction * std::max(2.0f * std::min(params.mDofFarMax, 0.5f), 0.0f), 0.0f);
        params.mDofNearBlurRadiusPixels =
            std::max(nearFraction * 0.5f * side * std::max(params.mDofNearMax, 0.0f), 0.0f);
    }
    params.mDofFarBlurRadius = RenderPreferences::LimitDOFBlurRadius(params.mDofFarBlurRadius);
    params.mDofNearBlurRadiusPixels = RenderPreferences::LimitDOFBlurRadius(params.mDofNearBlurRadiusPixels);

    params.mDofMaxCocRadiusPixels = std::max(params.mDofFarBlurRadius, params.mDofNearBlurRadiusPixels);
    params.mDofFarRadiusRescale = 10.0f * std::min(params.mDofFarMax, 0.1f);
    params.mDofInvNearBlurRadiusPixels = 1.0f / std::max(params.mDofNearBlurRadiusPixels, 1e-6f);

    // A layer's scale: its blur radius over its ramp, in units of the largest radius and the far
    // clip (the view's side cancels out, so a view of no size gives no NaN).
    const float largest = std::max(params.mDofMaxCocRadiusPixels, 1e-6f);
    params.mDofNearScale =
        params.mDofNearBlurRadiusPixels / std::max(params.mDofNearRamp, 1e-6f) / largest * farClip;
    params.mDofFarScale = params.mDofFarBlurRadius / std::max(params.mDofFarRamp, 1e-6f) / largest * farClip;
    params.mDofNearBlurryPlaneZ = (params.mDofNear - params.mDofNearRamp) / farClip;
    params.mDofNearSharpPlaneZ = params.mDofNear / farClip;
    params.mDofFarSharpPlaneZ = params.mDofFar / farClip;
    params.mDofFarBlurryPlaneZ = (params.mDofFar + params.mDofFarRamp) / farClip;

    // Auto focus frames the scene's focus objects: the meshes whose depth-range key put them in
    // the scene's set, as far as the camera sees them. With none in view the range is empty:
    // nothing is moved nearer, and the far plane moves out by the far clip.
    if (settings.mbDOFAutoFocusEnabled) {
        float nearDepth = 0.0f;
        float farDepth = -1.0f;
        if (scene != nullptr) {
            scene->ComputeVisibleDepthRange(&camera, &nearDepth, &farDepth);
        }
        const bool framed = nearDepth < farDepth;
        params.mDofNearAdjust = framed ? nearDepth : 0.0f;
        params.mDofFarAdjust = framed ? farDepth : farClip;
    }
    params.mDofVignetteMax = settings.mDOFVignetteMax;
    params.mbUseDofRampScale = settings.mbDOFFOVAdjustEnabled;
}

} // namespace

void FillScenePostEffectParams(PostEffectParams& params, Scene* scene, Camera* camera, int32_t width,
                               int32_t height) {
    InitPostEffectParams(params);
    params.mDofResolutionFraction = 0.0f;
    params.mMotionBlurIntensity = 0.0f;
    params.mTargetWidth = width;
    params.mTargetHeight = height;
    const SceneRenderSettings& r = ScenePostSettings(scene);
    params.mLevelBlack = r.mLevelsBlackPoint;
    params.mLevelWhite = r.mLevelsWhitePoint;
    params.mLevelIntensity = r.mLevelsIntensity;
    params.mTonemapFilmic = r.mTonemapIntensity;
    ReadCurve(params.mToneCurve, r.mTonemapBlackPoint, r.mTonemapWhitePoint, r.mTonemapFilmicPivot,
              r.mTonemapFilmicShoulderIntensity, r.mTonemapFilmicToeIntensity, r.mbTonemapFilmicSign);
    ReadCurve(params.mFarToneCurve, r.mTonemapFarBlackPoint, r.mTonemapFarWhitePoint,
              r.mTonemapFarFilmicPivot, r.mTonemapFarFilmicShoulderIntensity, r.mTonemapFarFilmicToeIntensity,
              r.mbTonemapFarFilmicSign);
    ReadCurveRGB(params.mRGBToneCurve, r.mTonemapRGBBlackPoints, r.mTonemapRGBWhitePoints,
                 r.mTonemapRGBPivots, r.mTonemapRGBShoulderIntensities, r.mTonemapRGBToeIntensities,
                 r.mTonemapRGBSigns);
    ReadCurveRGB(params.mRGBFarToneCurve, r.mTonemapRGBFarBlackPoints, r.mTonemapRGBFarWhitePoints,
                 r.mTonemapRGBFarPivots, r.mTonemapRGBFarShoulderIntensities, r.mTonemapRGBFarToeIntensities,
                 r.mTonemapRGBFarSigns);
    params.mBloomThreshold = r.mBloomThreshold;
    params.mBloomIntensity = r.mBloomIntensity;
    params.mVignetteTint = r.mVignetteTint;
    params.mVignetteFalloff = r.mVignetteFalloff;
    params.mVignetteStart = r.mVignetteCenter;
    params.mVignetteEnd = r.mVignetteCorners;
    params.mForceLinearDepthOffset = r.mForceLinearDepthOffset;
    if (camera != nullptr) {
        params.mZNearClip = camera->GetNearClip();
        params.mZRange = camera->GetFarClip() - camera->GetNearClip();
        params.mDofUnitScale = camera->GetFarClip();
        Color tint = camera->GetFXRadialBlurTint();
        tint.a = camera->mFXRadialBlurTintIntensity;
        params.mRadialBlurTint = tint;
        params.mRadialBlurInRadius = camera->mFXRadialBlurInnerRadius;
        params.mRadialBlurOutRadius = camera->mFXRadialBlurOuterRadius;
        params.mRadialBlurIntensity = camera->mFXRadialBlurIntensity;
        params.mRadialBlurScale = camera->mFXRadialBlurScale;
        params.mMotionBlurIntensity = camera->mFXMotionBlurIntensity;
        // The lens's focal factor, which the ramps are divided by when the scene adjusts depth
        // of field to the field of view.
        params.mDofRampScale = 0.5f / std::tan(camera->mHFOV * camera->mHFOVScale * kPi / 360.0f);
    }
    // Depth of field: the camera's when it has it on, else the scene's when the scene has it on.
    bool depthOfField = false;
    if (camera != nullptr && camera->mbDOFEnabled) {
        camera->GetDepthOfFieldParameters(params.mDofFar, params.mDofNear, params.mDofFarRamp,
                                          params.mDofNearRamp, params.mDofFarMax, params.mDofNearMax,
                                          params.mDofDebug, params.mDofCoverageBoost);
        depthOfField = true;
    } else if (r.mbDOFEnabled) {
        params.mDofNear = r.mDOFNear;
        params.mDofFar = r.mDOFFar;
        params.mDofNearRamp = r.mDOFNearFalloff;
        params.mDofFarRamp = r.mDOFFarFalloff;
        params.mDofNearMax = r.mDOFNearMax;
        params.mDofFarMax = r.mDOFFarMax;
        params.mDofDebug = r.mDOFDebug;
        params.mDofCoverageBoost = r.mDOFCoverageBoost;
        depthOfField = true;
    }
    const int32_t quality = RenderPreferences::GetDOFQuality();
    if (depthOfField && quality != 0 && camera != nullptr) {
        FillDepthOfField(params, scene, r, *camera, width, height, quality);
    }
}

bool AddPostConstantsGroup(EffectParameterSet& set, GFXFrameContext& context, const PostEffectParams& params,
                           int32_t renderHeight) {
    EffectParameterMask mask;
    mask.Set(eEffectParameter_BufferPost);
    void* blocks[kEffectParameterConstantBufferCount] = {};
    if (set.AddGroupForMask(context, blocks, mask) == nullptr ||
        blocks[eEffectParameter_BufferPost] == nullptr) {
        return false;
    }
    BufferPost constants;
    std::memset(&constants, 0, sizeof(constants));
    FillPostConstants(constants, params, GameEngine::GetRawFrameTime(), renderHeight);
    std::memcpy(blocks[eEffectParameter_BufferPost], &constants, sizeof(constants));
    return true;
}

#include "GameEngine/Render/PostEffects/ScenePostParams.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneRenderSettings.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/Post/PostEffectConstants.h"

#include <algorithm>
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

#include "GameEngine/Render/PostEffects/ScenePostParams.h"

#include "Core/Symbol.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/Post/PostEffectConstants.h"

#include <algorithm>
#include <cstring>

PropertySet* ScenePostSettings(Scene* scene) {
    Agent* agent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
    return agent != nullptr ? agent->GetAgentProps() : nullptr;
}

namespace {

template <typename T>
T Value(PropertySet* props, const char* key, T fallback) {
    return ScenePostSetting<T>(props, key, fallback);
}

float AtLeast(PropertySet* props, const char* key, float fallback, float floor) {
    return std::max(Value<float>(props, key, fallback), floor);
}

void ReadCurve(ToneCurveParams& curve, PropertySet* props, const char* black, const char* white,
               const char* pivot, const char* shoulder, const char* toe, const char* sign) {
    curve.mBlack = AtLeast(props, black, 0.0f, 0.0f);
    curve.mWhite = AtLeast(props, white, 1.0f, 0.000001f);
    curve.mCutoff = AtLeast(props, pivot, 0.1f, 0.0f);
    curve.mShoulder = AtLeast(props, shoulder, 0.0f, 0.0f);
    curve.mToe = AtLeast(props, toe, 1.0f, 0.0f);
    curve.mbMode = Value<float>(props, sign, 0.0f) < 0.0f;
}

void ReadCurveRGB(ToneCurveParamsRGB& curve, PropertySet* props, const char* black, const char* white,
                  const char* pivot, const char* shoulder, const char* toe, const char* sign) {
    const Vector3 blacks = Value<Vector3>(props, black, Vector3(0.0f, 0.0f, 0.0f));
    const Vector3 whites = Value<Vector3>(props, white, Vector3(1.0f, 1.0f, 1.0f));
    const Vector3 pivots = Value<Vector3>(props, pivot, Vector3(0.1f, 0.1f, 0.1f));
    const Vector3 shoulders = Value<Vector3>(props, shoulder, Vector3(0.0f, 0.0f, 0.0f));
    const Vector3 toes = Value<Vector3>(props, toe, Vector3(0.0f, 0.0f, 0.0f));
    const Vector3* signs = props != nullptr ? props->GetKeyValue<Vector3>(Symbol(sign), true) : nullptr;
    for (int32_t c = 0; c < 3; ++c) {
        curve.mBlack[c] = std::max((&blacks.x)[c], 0.0f);
        curve.mWhite[c] = std::max((&whites.x)[c], 0.0f);
        curve.mCutoff[c] = std::max((&pivots.x)[c], 0.0f);
        curve.mShoulder[c] = std::max((&shoulders.x)[c], 0.0f);
        curve.mToe[c] = std::max((&toes.x)[c], 0.0f);
        if (signs != nullptr) {
            curve.mbMode[c] = (&signs->x)[c] < 0.0f;
        }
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
    PropertySet* props = ScenePostSettings(scene);
    params.mLevelBlack = Value<float>(props, "FX Levels Black Point", 0.0f);
    params.mLevelWhite = Value<float>(props, "FX Levels White Point", 1.0f);
    params.mLevelIntensity = Value<float>(props, "FX Levels Intensity", 1.0f);
    params.mTonemapFilmic = AtLeast(props, "FX Tonemap Intensity", 0.0f, 0.0f);
    ReadCurve(params.mToneCurve, props, "FX Tonemap Black Point", "FX Tonemap White Point",
              "FX Tonemap Filmic Pivot", "FX Tonemap Filmic Shoulder Intensity",
              "FX Tonemap Filmic Toe Intensity", "FX Tonemap Filmic Sign");
    ReadCurve(params.mFarToneCurve, props, "FX Tonemap Far Black Point", "FX Tonemap Far White Point",
              "FX Tonemap Far Filmic Pivot", "FX Tonemap Far Filmic Shoulder Intensity",
              "FX Tonemap Far Filmic Toe Intensity", "FX Tonemap Far Filmic Sign");
    ReadCurveRGB(params.mRGBToneCurve, props, "FX Tonemap RGB Black Points", "FX Tonemap RGB White Points",
                 "FX Tonemap RGB Pivots", "FX Tonemap RGB Shoulder Intensities",
                 "FX Tonemap RGB Toe Intensities", "FX Tonemap RGB Signs");
    ReadCurveRGB(params.mRGBFarToneCurve, props, "FX Tonemap RGB Far Black Points",
                 "FX Tonemap RGB Far White Points", "FX Tonemap RGB Far Pivots",
                 "FX Tonemap RGB Far Shoulder Intensities", "FX Tonemap RGB Far Toe Intensities",
                 "FX Tonemap RGB Far Signs");
    params.mBloomThreshold = Value<float>(props, "FX Bloom Threshold", 0.0f);
    params.mBloomIntensity = Value<float>(props, "FX Bloom Intensity", 0.0f);
    params.mVignetteTint = Value<Color>(props, "FX Vignette Tint", params.mVignetteTint);
    params.mVignetteFalloff = Value<float>(props, "FX Vignette Falloff", 0.0f);
    params.mVignetteStart = Value<float>(props, "FX Vignette Center", 0.0f);
    params.mVignetteEnd = Value<float>(props, "FX Vignette Corners", 0.0f);
    params.mForceLinearDepthOffset = Value<float>(props, "FX Force Linear Depth Offset", 0.0f);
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

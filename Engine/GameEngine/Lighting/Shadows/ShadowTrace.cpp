/*
 * Adds one full-screen pass that traces shadows, and optionally ambient occlusion, into a newly
 * allocated target, then hands that target to the shadow filter. TraceShadows drives it all: the
 * pass scope supplies camera, registry and resolution, the scene settings choose the effect and
 * the trace limit, and a parameter group binds the textures and constants. The low-resolution
 * choice runs through targets, inputs and constants alike, so these have to agree. The frame
 * record receives the outcome through its first-use flag for plain shadows.
 */
#include "GameEngine/Lighting/Shadows/ShadowTrace.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Shadows/DeferredShadowPassSupport.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/PostEffectState.h"
#include "GameEngine/Render/PostEffects/ShadowFilterStage.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Scene/SceneRenderSettings.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Lighting/Shadows/HelperConstants.h"

#include <cmath>

namespace {

using namespace DeferredShadowPass;

// Every member the pass does not read.
constexpr float kUnused = -1.0f;
// The side of the noise texture's tile in texels.
constexpr float kNoiseTextureSize = 4.0f;

// Only an exact zero is caught; a tiny divisor still gives a huge result.
float Reciprocal(float value) {
    return value != 0.0f ? 1.0f / value : 0.0f;
}

void Fill(float* values, int32_t count, float value) {
    for (int32_t i = 0; i < count; ++i) {
        values[i] = value;
    }
}

} // namespace

void FillShadowTraceConstants(ShadowTraceConstants& out, const SceneRenderSettings& scene,
                              const ShadowTraceSettings& view) {
    // The fills come first because the code below overwrites some of these arrays. Those it leaves
    // alone, such as mBaseColor and mJitter, keep -1.
    Fill(out.mUVToView, 4, kUnused);
    Fill(out.mBaseColor, 4, kUnused);
    Fill(out.mTargetScale, 4, kUnused);
    Fill(out.mFullResTexelSize, 4, kUnused);
    Fill(out.mLayerResTexelSize, 4, kUnused);
    Fill(out.mJitter, 4, kUnused);
    Fill(out.mScreenParams, 4, kUnused);
    Fill(out.mProjectionParams, 4, kUnused);
    Fill(out.mDeinterleavingOffset00, 2, kUnused);
    Fill(out.mDeinterleavingOffset10, 2, kUnused);
    Fill(out.mDeinterleavingOffset01, 2, kUnused);
    Fill(out.mDeinterleavingOffset11, 2, kUnused);
    Fill(out.mLayerOffset, 2, kUnused);
    out.mColorBleedSaturation = kUnused;

    // Worked example for the lines below: w = 1920, h = 1080 and t = 0.5 give v = 1080 / 960 =
    // 1.125 and inverseV = 0.889, the tangent of half the horizontal field of view.
    const float w = view.mWidth;
    const float h = view.mHeight;
    const float t = std::tan(view.mVerticalFieldOfView * 0.5f);
    // v = H / (W t): the view's focal length in pixels over its height.
    const float v = h * Reciprocal(w * t);
    const float inverseV = Reciprocal(v);
    // Scale in [0] and [1], offset in [2] and [3], taking a pixel position to a view-space slope.
    // With the numbers above, x = 0 gives -0.889 and x = 1920 gives +0.889, while y = 0 gives +0.5
    // and y = 1080 gives -0.5, so y is flipped.
    out.mUVToView[0] = 2.0f * inverseV * Reciprocal(w);
    out.mUVToView[1] = -2.0f * t * Reciprocal(h);
    out.mUVToView[2] = -inverseV;
    out.mUVToView[3] = t;
    Fill(out.mTargetScale, 4, 1.0f);
    out.mFullResTexelSize[0] = Reciprocal(w);
    out.mFullResTexelSize[1] = Reciprocal(h);
    out.mFullResTexelSize[2] = w;
    out.mFullResTexelSize[3] = h;
    out.mProjectionParams[0] = 1.0f;
    out.mProjectionParams[1] = view.mNear;
    out.mProjectionParams[2] = view.mFar;
    out.mProjectionParams[3] = Reciprocal(view.mFar);
    out.mDistanceFalloff = scene.mHBAODistanceFalloff;
    out.mDepthRange = view.mFar - view.mNear;
    // One unit at distance 1 covers h / (2t) pixels, and the factor 0.25 takes half of that. With
    // h = 1080, t = 0.5 and a scene radius of 2 the result is 0.25 * 2 * 1080 * 2 = 1080.
    out.mRadius = 0.25f * Reciprocal(t) * h * scene.mHBAORadius;
    // The setting is used as a fraction of the width despite its name: 0.1 at 1920 texels allows
    // 192 pixels.
    out.mMaxRadiusPixels = scene.mHBAOMaxRadiusPercent * w;
    // A radius of 2 gives -0.25; a radius of 0 gives zero, not an infinity.
    out.mNegInvRadius2 = -Reciprocal(scene.mHBAORadius * scene.mHBAORadius);
    out.mAngleBias = scene.mHBAOHemisphereBias;
    // Makes up for the range the bias takes away: a bias of 0.2 gives 2 / 0.8 = 2.5. A bias of
    // exactly 1 gives 0.
    out.mAOMultiplier = 2.0f * Reciprocal(1.0f - scene.mHBAOHemisphereBias);
    out.mIntensity = view.mIntensityScale * scene.mHBAOIntensity;
    out.mNoiseTexSize = kNoiseTextureSize;
    out.mBlurSharpness = scene.mHBAOBlurSharpness;
    out.mAlbedoMultiplier = 1.0f;
    out.mLuminanceInfluence = scene.mHBAOLuminanceScale;
    out.mMaxDistance = scene.mHBAOMaxDistance;
}

// Quality counts only with ambient occlusion on. For example, High with multisampling gives the
// HBAOMid effect plus the multisampled offset.
int32_t ShadowTraceEffect(bool ambientOcclusion, int32_t hbaoQuality, bool multisampled) {
    int32_t effect = eEffectType_ShadowTrace;
    if (ambientOcclusion) {
        switch (hbaoQuality) {
        case eHBAOQualityLevelLowest:
        case eHBAOQualityLevelLow:
            effect = eEffectType_ShadowTrace_HBAOLow;
            break;
        case eHBAOQualityLevelMedium:
        case eHBAOQualityLevelHigh:
            effect = eEffectType_ShadowTrace_HBAOMid;
            break;
        case eHBAOQualityLevelHighest:
            effect = eEffectType_ShadowTrace_HBAOHigh;
            break;
        default:
            break;
        }
    }
    // One offset serves every variant, so the multisampled effects must be listed in the same
    // order as the plain ones.
    return multisampled ? effect + (eEffectType_ShadowTrace_MSAA - eEffectType_ShadowTrace) : effect;
}

// Returns false when the scope, the output, the pass or the parameter group cannot be had. In
// those cases the record's first-use flag is left as it was, so a later plain shadow pass still
// clears its target.
bool LightManager::TraceShadows(LightFrameContext& record, const LightFrameInputs& inputs,
                                RenderSceneView& receiver) {
    ShadowPassScope scope;
    // Must succeed before anything else is read from the scope, since the camera is dereferenced
    // straight after.
    if (!scope.Begin(record, inputs)) {
        return false;
    }
    Camera& camera = *scope.mpCamera;
    RenderTargetRegistry& registry = scope.Registry();
    // Stands in when the scene has no settings. It has to live as long as the settings reference
    // below, which may refer to it.
    const SceneRenderSettings defaults;
    const SceneRenderSettings* found = ShadowPassScope::Settings(*this);
    const SceneRenderSettings& settings = found != nullptr ? *found : defaults;
    // 1. Resolution and multisampling.
    const bool lowRes = scope.mbLowRes;
    // Low resolution rules multisampling out, whatever the anti-aliasing type.
    const bool multisampled =
        !lowRes && RenderConfig::IsMultisampledAntiAliasingType(RenderConfig::GetAntiAliasingType());
    // 2. The output, described like the deferred shadow target it is filtered into.
    RenderTargetDescription output;
    if (!registry.DescribeRenderTarget(output, lowRes ? eRenderTargetID_DeferredShadowsQuarter
                                                      : eRenderTargetID_DeferredShadows)) {
        return false;
    }
    // The description comes from the shadow target, but the trace output is held to a single mip,
    // a single slice and sample level 0.
    output.mMipCount = 1;
    output.mArraySize = 1;
    output.mSampleLevel = 0;
    const int32_t target = registry.AllocateRenderTarget(output);
    if (target < 0) {
        return false;
    }
    registry.NameRenderTarget(target, "ShadowTraceOutput");

    // 3. The pass, clearing the output.
    RenderPassDescription description;
    description.mTargets.SetColor(0, target, 0, 0);
    description.mTargets.SetDepth(lowRes ? eRenderTargetID_DepthBufferQuarter : eRenderTargetID_DepthBuffer,
                                  0, 0);
    // Pixels beyond the trace limit fail the depth test and are never drawn, so the clear is what
    // gives them a defined value.
    description.mbClearColor = true;
    description.mbClearOnTargetChange = false;
    // 5. The trace reaches the scene's trace distance, or further for the ambient occlusion.
    const bool ambientOcclusion = settings.mbHBAOEnabled;
    // The larger distance wins: a trace distance of 50 with an occlusion distance of 80 gives 80,
    // but stays 50 with occlusion off.
    float limit = settings.mLightShadowTraceMaxDistance;
    if (ambientOcclusion && settings.mHBAOMaxDistance > limit) {
        limit = settings.mHBAOMaxDistance;
    }
    SetQuadDepth(description, camera.GetDepthForDistance(limit));
    RenderPass* pass = receiver.AddPass(description, &registry);
    if (pass == nullptr) {
        return false;
    }
    pass->SetName("Ray Traced Shadows");
    pass->AddInput(registry, lowRes ? eRenderTargetID_GBuffer0 : eRenderTargetID_GBuffer0Quarter);

    // 4. The program.
    K4EffectCacheProgram* program = scope.Program(
        receiver, ShadowTraceEffect(ambientOcclusion, RenderPreferences::GetHBAOQuality(), multisampled), 0);

    // 6, 7. The draw's parameters: the view's light set (and the key light's tile-group block),
    // the depth, G-buffer and, as asked, the ambient occlusion's block and noise.
    EffectParameterSet parameters;
    LinearHeap& heap = scope.Context().GetHeap();
    if (!record.mParameters.IsEmpty()) {
        parameters.Append(heap, record.mParameters);
    }
    // The signs are tested before the cast and the indexing, so a negative tile or group, which
    // stands for none, never reaches the array. The trace then runs without the key light's block.
    if (record.mKeyShadowTile >= 0 && record.mKeyShadowGroup >= 0 && record.mpTiles != nullptr &&
        static_cast<uint32_t>(record.mKeyShadowTile) < record.mTileCount &&
        record.mKeyShadowGroup < LightFrame::kGroupSlotCount) {
        const EffectParameterSet& block =
            record.mpTiles[record.mKeyShadowTile].mGroups[record.mKeyShadowGroup].mAllLightsParameters;
        if (!block.IsEmpty()) {
            parameters.Append(heap, block);
        }
    }
    // The mask must be complete before the group is made from it. Each texture or block filled in
    // further down has its bit set here under the same condition.
    EffectParameterMask mask;
    mask.Set(eEffectParameter_Sampler_sLinearDepthMap);
    mask.Set(eEffectParameter_Sampler_sGBuffer0Map);
    if (ambientOcclusion) {
        mask.Set(eEffectParameter_BufferHBAO);
        mask.Set(eEffectParameter_Sampler_sNoiseLUT);
    }
    if (multisampled) {
        mask.Set(eEffectParameter_Sampler_sPostInput0);
    }
    // Receives the group's constant block pointers, indexed by parameter. Entries start null, and
    // the occlusion block is tested for null before it is written.
    void* blocks[kEffectParameterConstantBufferCount] = {};
    EffectParameterGroup* group = parameters.AddGroupForMask(scope.Context(), blocks, mask);
    if (group == nullptr) {
        return false;
    }
    const int32_t linearDepth = lowRes ? eRenderTargetID_LinearDepthQuarter : eRenderTargetID_LinearDepth;
    const int32_t gbuffer = lowRes ? eRenderTargetID_GBuffer0Quarter : eRenderTargetID_GBuffer0;
    group->SetRenderTexture(eEffectParameter_Sampler_sLinearDepthMap, 0, linearDepth, false);
    group->SetRenderTexture(eEffectParameter_Sampler_sGBuffer0Map, 0, gbuffer, false);
    pass->AddInput(registry, linearDepth);
    pass->AddInput(registry, gbuffer);
    if (ambientOcclusion) {
        if (auto* hbao = static_cast<uint32_t*>(blocks[eEffectParameter_BufferHBAO])) {
            ShadowTraceSettings view;
            // Sizes come from the output and not from the screen, so at low resolution the pixel
            // radii and texel sizes shrink with it.
            view.mWidth = static_cast<float>(output.mWidth);
            view.mHeight = static_cast<float>(output.mHeight);
            float horizontal = 0.0f;
            // The horizontal angle is fetched only because the call returns both; the constants
            // derive it from the vertical one and the output's proportions.
            camera.GetFieldOfViewRadians(horizontal, view.mVerticalFieldOfView);
            view.mNear = camera.GetNearClip();
            view.mFar = camera.GetFarClip();
            view.mIntensityScale = RenderPreferences::GetHBAOScale();
            ShadowTraceConstants constants;
            FillShadowTraceConstants(constants, settings, view);
            ShadowTraceConstants::Copy(hbao, constants);
        }
        group->SetTexture(eEffectParameter_Sampler_sNoiseLUT,
                          RenderUtility::GetHBAONoiseLookupTexture(&scope.Context()), 0);
    }
    // The multisampled effect also reads the LinearDepthMax target, through the sampler added to
    // the mask above.
    if (multisampled) {
        group->SetRenderTexture(eEffectParameter_Sampler_sPostInput0, 0, eRenderTargetID_LinearDepthMax,
                                false);
        pass->AddInput(registry, eRenderTargetID_LinearDepthMax);
    }
    uint32_t state[3];
    // Writes the starting state words, so the fields set below have to come after it.
    scope.StartState(state);
    // Only pixels nearer than the limit are traced.
    RenderStateFields::SetField(state, eRenderState_DepthTest, 1);
    // The quad lies at the limit's depth and passes where that is at or beyond the stored depth.
    // With a limit of 50, a pixel at 20 is traced and one at 80 is not.
    RenderStateFields::SetField(state, eRenderState_DepthFunc, kCompareGreaterEqual);
    // The quad covers the whole screen, so writing its depth would overwrite the scene's depth
    // that later passes test against.
    RenderStateFields::SetField(state, eRenderState_DepthWrite, 0);
    scope.AddQuad(*pass, program, parameters, state);

    // 8, 9. The filter writes the whole deferred shadow target, so the shadow passes after it
    // must not clear it; a filter that could not be added leaves the target to them.
    K4Texture*(&history)[2] = PostEffectState::Get().mShadowHistory;
    if (RenderShadowFilter(inputs.mShadowHistoryValidFrame, receiver, registry, target, lowRes, history)) {
        record.mShadowPassFlags[0] = 0;
    }
    // Still true if the filter could not be added, because the trace pass itself is already in the
    // view.
    return true;
}

/*
 * Renders the end of the deferred scene's picture as rows of the post-effect table: final colour
 * with depth of field and bokeh, glow, and the temporal resolve. Each stage builds the parameters
 * its rows share on the view's heap, then records rows in dependency order through Row, stopping
 * at the first failure. In the colour stage, feature bits gather in one request while the blur
 * rows are recorded, and the last row uses them to choose its effect. Only the temporal resolve
 * carries pictures from one frame to the next, in the histories of the PostEffectState it is
 * given.
 */
#include "GameEngine/Render/PostEffects/PostColorStage.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Symbol.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/FrameBuild/FramePostEffects.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/BokehStage.h"
#include "GameEngine/Render/PostEffects/PostEffectState.h"
#include "GameEngine/Render/PostEffects/RenderObject_PostMaterial.h"
#include "GameEngine/Render/PostEffects/ScenePostParams.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneRenderSettings.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/Post/PostColorSettings.h"
#include "Render/Frame/Post/PostEffectChain.h"
#include "Render/Frame/Post/PostEffectConstants.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

#include <algorithm>

namespace {

// Rows of the post-effect table the stages render.
enum : int32_t {
    kRowPostColor = 0,
    kRowMergeColorDepth = 1,
    kRowGlow = 2,
    kRowGlowBlur4x = 8,
    // RenderTAAResolve picks one of these four rows: 24 and 27 are used with a history, 25 and 26
    // without one, and 26 and 27 are the multisampled pair.
    kRowSceneResolveTAA = 24,
    kRowCopyToTAAOutput = 25,
    kRowMSAASceneResolve = 26,
    kRowMSAASceneResolveTAA = 27,
    kRowDofPrepareHalf = 56,
    kRowDofBlurH = 59,
    kRowDofBlurV = 60,
    kRowDofBlurHNear = 61,
    kRowDofBlurHFar = 62,
    kRowDofBlurVNear = 63,
    kRowDofBlurVFar = 64,
};

// The device blurs near and far in one pass with multiple render targets.
constexpr int32_t kCapabilityCombinedDofBlur = 17;

// The BufferPost group of the view's passes, on the frame's heap; empty without a frame context
// (nothing would draw) or memory.
EffectParameterSet* PostParameters(RenderSceneView& view, RenderTargetRegistry& registry, Scene* scene) {
    // A failed allocation returns null, and the stages pass that on to their rows as it is. The
    // set comes from the view's heap, so nobody frees it.
    auto* set = view.GetHeap().NewObject<EffectParameterSet>();
    RenderScene* renderScene = view.GetRenderScene();
    GFXFrameContext* context = renderScene != nullptr ? renderScene->GetFrame().GetFrameContext() : nullptr;
    if (set == nullptr || context == nullptr) {
        return set;
    }
    // The view's picture is the size of its HDR colour.
    RenderTargetDescription hdr;
    // If the HDR colour is not described, the constants are still filled, with a size of 0 by 0.
    if (!registry.DescribeRenderTarget(hdr, eRenderTargetID_BackBufferHDR)) {
        hdr.mWidth = hdr.mHeight = 0;
    }
    PostEffectParams params;
    FillScenePostEffectParams(params, scene, view.GetCamera(), hdr.mWidth, hdr.mHeight);
    AddPostConstantsGroup(*set, *context, params, hdr.mHeight);
    return set;
}

// Turns the recorded pass into a yes or no, so that rows can be chained with && and a failure
// keeps the later ones from being recorded.
bool Row(RenderSceneView& view, RenderTargetRegistry& registry, int32_t row, const PostEffectRequest& request,
         const EffectParameterSet* params) {
    return RenderFramePostEffectRow(view, registry, row, request, params) != nullptr;
}

// Qualities 1 to 3 map to one bit each, and any other value adds none. The prepare row, the blur
// rows and the final colour all take their bit from here, which keeps their variants in step.
uint64_t QualityFeature(int32_t quality) {
    switch (quality) {
    case 1:
        return PostColorSettings::kFeatureDepthOfFieldLow;
    case 2:
        return PostColorSettings::kFeatureDepthOfFieldMedium;
    case 3:
        return PostColorSettings::kFeatureDepthOfFieldHigh;
    default:
        return 0;
    }
}

// The near and far radius fractions of a depth-of-field quality.
void RadiusFractions(int32_t quality, float& nearFraction, float& farFraction) {
    switch (quality) {
    case 1:
        nearFraction = RenderPreferences::GetDOFNearRadiusLow();
        farFraction = RenderPreferences::GetDOFFarRadiusLow();
        break;
    case 2:
        nearFraction = RenderPreferences::GetDOFNearRadiusMedium();
        farFraction = RenderPreferences::GetDOFFarRadiusMedium();
        break;
    case 3:
        nearFraction = RenderPreferences::GetDOFNearRadiusHigh();
        farFraction = RenderPreferences::GetDOFFarRadiusHigh();
        break;
    // Qualities outside 1 to 3 have no preference to read and get fixed fractions, with far twice
    // near.
    default:
        nearFraction = 0.025f;
        farFraction = 0.05f;
        break;
    }
}

// The depth-of-field blur rows into sub, with the blur bits set on features; false when one of
// the rows failed.
bool DepthOfFieldBlur(RenderSceneView& sub, RenderTargetRegistry& registry, int32_t quality, float u, float v,
                      const EffectParameterSet* params, uint64_t& features) {
    RenderTargetDescription nearH;
    // A missing near target counts as success: no blur row is recorded and features stays as the
    // caller passed it.
    if (!registry.DescribeRenderTarget(nearH, eRenderTargetID_NewDofNearH)) {
        return true;
    }
    float nearFraction = 0.0f;
    float farFraction = 0.0f;
    RadiusFractions(quality, nearFraction, farFraction);
    // The radius is computed from the longer side, whichever way the target is turned.
    const int32_t side = std::max(nearH.mWidth, nearH.mHeight);
    const int32_t reach = PostColorSettings::DepthOfFieldBlurRadius(side, nearFraction, farFraction, u, v);
    PostEffectRequest request;
    request.mFeatures = QualityFeature(quality);
    // With the capability, one horizontal and one vertical row handle near and far together.
    // Without it each needs its own rows, and the extra NoMRT bit tells the final colour effect
    // which path was taken.
    if (GFXPlatformHasCap(kCapabilityCombinedDofBlur)) {
        features |= PostColorSettings::kFeatureDepthOfField;
        return Row(sub, registry, kRowDofBlurH, request, params) &&
               Row(sub, registry, kRowDofBlurV, request, params);
    }
    features |= PostColorSettings::kFeatureDepthOfField | PostColorSettings::kFeatureDepthOfFieldNoMRT;
    // A reach of exactly 1 records no separate rows. The feature bits are already set by then and
    // the call still succeeds.
    if (reach - 1 == 0) {
        return true;
    }
    // Both horizontal rows are recorded before the vertical ones.
    return Row(sub, registry, kRowDofBlurHNear, request, params) &&
           Row(sub, registry, kRowDofBlurHFar, request, params) &&
           Row(sub, registry, kRowDofBlurVNear, request, params) &&
           Row(sub, registry, kRowDofBlurVFar, request, params);
}

} // namespace

// The steps depend on their order: colour and depth are merged, features are collected from the
// settings, the depth-of-field rows add their bits, and the final colour row is recorded last with
// the finished request. A depth-of-field failure does not stop that last row; only a failed merge
// does.
PostColorStageResult RenderPostColor(RenderSceneView& view, RenderTargetRegistry& registry, Scene* scene,
                                     bool toBackBuffer) {
    PostColorStageResult result;
    const EffectParameterSet* params = PostParameters(view, registry, scene);
    // When the merge fails the stage returns the default result and records nothing more.
    if (!Row(view, registry, kRowMergeColorDepth, PostEffectRequest(), params)) {
        return result;
    }
    const SceneRenderSettings& settings = ScenePostSettings(scene);
    Camera* camera = view.GetCamera();
    PostColorInputs inputs;
    inputs.mbTonemap = settings.mbTonemapEnabled;
    inputs.mTonemapType = settings.mTonemapType.mVal;
    inputs.mbTonemapDOF = settings.mbTonemapDOFEnabled;
    inputs.mTonemapIntensity = settings.mTonemapIntensity;
    inputs.mbTonemapRGB = settings.mbTonemapRGBEnabled;
    inputs.mbTonemapRGBDOF = settings.mbTonemapRGBDOFEnabled;
    inputs.mbLevels = settings.mbLevelsEnabled;
    inputs.mLevelsBlack = settings.mLevelsBlackPoint;
    inputs.mLevelsWhite = settings.mLevelsWhitePoint;
    inputs.mLevelsIntensity = settings.mLevelsIntensity;
    // The radial blur is the one colour input read from the camera, so a view without a camera has
    // it off.
    inputs.mbRadialBlur = camera != nullptr && camera->mFXRadialBlurActive;
    inputs.mbVignetteTint = settings.mbVignetteTintEnabled;
    inputs.mLightingVersion = RenderConfig::GetLightingVersion();

    PostEffectRequest request;
    request.mbToBackBuffer = toBackBuffer;
    request.mFeatures = PostColorSettings::ColorFeatures(inputs);

    if (RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_DepthOfField)) {
        float u = 0.0f;
        float v = 0.0f;
        // A camera with its own depth of field overrides the scene's settings completely; the two
        // are not mixed. If neither enables it, both values stay 0.
        if (camera != nullptr && camera->mbDOFEnabled) {
            u = camera->mDOFNearMax;
            v = camera->mDOFFarMax;
        } else if (settings.mbDOFEnabled) {
            u = settings.mDOFNearMax;
            v = settings.mDOFFarMax;
        }
        const int32_t quality = RenderPreferences::GetDOFQuality();
        // The sub-view is pushed only once depth of field is known to be on, so a frame without it
        // gets no empty sub-view.
        RenderSceneView* sub = PostColorSettings::DepthOfFieldOn(u, v, quality)
                                   ? view.PushCopySubView(true, true, true)
                                   : nullptr;
        if (sub != nullptr) {
            sub->SetName("Depth-of-Field");
            // This is set as soon as the sub-view exists, before any row is recorded, so it does
            // not tell whether the rows succeeded.
            result.mbDepthOfField = true;
            request.mFeatures |= QualityFeature(quality);
            PostEffectRequest prepare;
            prepare.mFeatures = QualityFeature(quality);
            // A failed prepare or blur row leaves the final colour effect without the blur: the
            // passes made so far stay, and the effect renders as it would without them.
            // Bokeh sprites join the blur the camera asks for once the blur rows rendered.
            if (Row(*sub, registry, kRowDofPrepareHalf, prepare, params) &&
                DepthOfFieldBlur(*sub, registry, quality, u, v, params, request.mFeatures) &&
                camera != nullptr && camera->mUseBokeh && RenderBokeh(*sub, registry, *camera)) {
                request.mFeatures |= PostColorSettings::kFeatureBokeh;
            }
        }
    }
    // The legacy blend bit follows the preference alone and is set even when no depth of field was
    // rendered.
    if (RenderPreferences::IsDOFLegacyBlend()) {
        request.mFeatures |= PostColorSettings::kFeatureDepthOfFieldLegacy;
    }
    // The bits are complete here; the material below changes the request's key and the parameters,
    // not the features.
    result.mFeatures = request.mFeatures;
    // The scene's post material joins the final colour effect: its parameters, and its key
    // choosing the effect's variant. Without one (or while it is not ready) the effect renders
    // on its own.
    const EffectParameterSet* colorParams = params;
    RenderScene* renderScene = view.GetRenderScene();
    GFXFrameContext* context = renderScene != nullptr ? renderScene->GetFrame().GetFrameContext() : nullptr;
    if (RenderObject_PostMaterial* material = RenderObject_PostMaterial::FindForScene(scene);
        material != nullptr && context != nullptr && params != nullptr) {
        // The material's parameters go into a copy, because the original set is shared with the
        // rows already recorded. The condition above guarantees that the set being copied exists,
        // and a context implies a render scene, so both can be dereferenced. If the copy cannot be
        // made, or the material does not join, colorParams keeps the plain set.
        if (auto* withMaterial = view.GetHeap().NewObject<EffectParameterSet>(*params)) {
            const auto frameNumber = static_cast<uint32_t>(renderScene->GetFrame().GetFrameNumber());
            if (material->AddToPostRequest(*context, frameNumber, view.GetHeap(), *withMaterial,
                                           request.mMaterialKey)) {
                colorParams = withMaterial;
            }
        }
    }
    // This is the one row whose request carries the back buffer choice; the rows before it use
    // requests that leave that choice at its default.
    result.mbRendered = Row(view, registry, kRowPostColor, request, colorParams);
    return result;
}

// The blurs go into a sub-view of their own, while the row that adds the glow to the picture goes
// into the main view. Both use one parameter set, and the glow row is skipped if the blur fails.
bool RenderGlow(RenderSceneView& view, RenderTargetRegistry& registry, Scene* scene) {
    RenderSceneView* sub = view.PushCopySubView(true, true, true);
    if (sub == nullptr) {
        return false;
    }
    sub->SetName("Glow");
    const EffectParameterSet* params = PostParameters(view, registry, scene);
    // The fourth blur renders the glow prepare and the blurs before it as its producers.
    return Row(*sub, registry, kRowGlowBlur4x, PostEffectRequest(), params) &&
           Row(view, registry, kRowGlow, PostEffectRequest(), params);
}

bool RenderTAAResolve(RenderSceneView& view, RenderTargetRegistry& registry, bool multisampled,
                      bool cameraCut, PostEffectState& state) {
    RenderScene* renderScene = view.GetRenderScene();
    GFXFrameContext* context = renderScene != nullptr ? renderScene->GetFrame().GetFrameContext() : nullptr;
    // Both histories take their turn before the camera cut is looked at, so they move on in a cut
    // frame too and its output can serve the next frame.
    K4Texture* previousOutput = PostEffectState::TakeTurn(state.mTAAHistory, registry, context,
                                                          eRenderTargetID_BackBufferHDR_TAAOutput)
                                    .mpPrevious;
    K4Texture* previousDepth =
        PostEffectState::TakeTurn(state.mLinearDepthHistory, registry, context, eRenderTargetID_LinearDepth)
            .mpPrevious;
    // A camera cut makes the history show another picture: the cut frame resolves as the first
    // one does, and the frame after it blends with the cut frame's.
    const bool history = previousOutput != nullptr && previousDepth != nullptr && !cameraCut;
    const EffectParameterSet* params = nullptr;
    // Without a history the parameters stay null, since there are no previous pictures to bind.
    if (history) {
        auto* set = view.GetHeap().NewObject<EffectParameterSet>();
        EffectParameterMask mask;
        mask.Set(eEffectParameter_Sampler_sRenderTargetHDRPrevMap);
        mask.Set(eEffectParameter_Sampler_sLinearDepthPrevMap);
        EffectParameterGroup* group =
            set != nullptr ? set->AddGroupForMaskNoConstants(view.GetHeap(), mask) : nullptr;
        // When the group cannot be made the stage fails outright and does not fall back to a row
        // without history.
        if (group == nullptr) {
            return false;
        }
        // The previous pictures are bound directly as textures, not as registry targets like this
        // frame's pictures. That is why the group's resources are marked used in the frame's
        // context below.
        group->SetTexture(eEffectParameter_Sampler_sRenderTargetHDRPrevMap, previousOutput, 0);
        group->SetTexture(eEffectParameter_Sampler_sLinearDepthPrevMap, previousDepth, 0);
        if (context != nullptr) {
            group->MarkResourcesUsed(*context);
        }
        params = set;
    }
    // For example, a multisampled frame with a camera cut takes row 26 and the next one, with both
    // histories present, row 27; without multisampling the same two frames take rows 25 and 24.
    const int32_t row = history ? (multisampled ? kRowMSAASceneResolveTAA : kRowSceneResolveTAA)
                                : (multisampled ? kRowMSAASceneResolve : kRowCopyToTAAOutput);
    return Row(view, registry, row, PostEffectRequest(), params);
}

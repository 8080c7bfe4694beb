/*
 * Builds the passes of a scene sequence and routes requests for post effects. A scene pass turns
 * one description into a shared pass template and a clear template derived from it, then walks the
 * view list and adds both to the first view or to fresh sub-views of it. Post-effect requests go
 * to an installed hook, or end as a named pass when there is none. The hook table is the one piece
 * of state shared between calls, so it has to be in place before passes are recorded.
 */
#include "GameEngine/Render/Graph/ScenePasses.h"

#include "Render/Device/RenderDevice.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

namespace {

// Starts with both entries null, so until hooks are installed a post-effect request takes the
// recording fallback.
RenderScenePassHooks gScenePassHooks;

// The effect behind each post-effect id (variants by sample count share their name).
constexpr const char* kPostEffectNames[ePostEffect_Count] = {
    "FX_PostColor",
    "FX_MergeColorDepth",
    "FX_Glow",
    "FX_GlowPrepare",
    "FX_MSAAResolve",
    "FX_GaussianBlur",
    "FX_GaussianBlur",
    "FX_GaussianBlur",
    "FX_GaussianBlur",
    "FX_NewGlowPresent",
    "FX_GlowPrepare",
    "FX_DepthOfFieldPrepare",
    "FX_DepthOfFieldPrepare",
    "FX_GaussianBlur",
    "FX_GaussianBlur",
    "FX_GaussianBlur",
    "FX_GaussianBlur",
    "FX_RadialBlur",
    "FX_MotionBlur",
    "FX_SMAA_EdgeDetect",
    "FX_SMAA_BlendWeight",
    "FX_SMAA_Final",
    "FX_FXAA",
    "FX_Copy",
    "FX_SceneResolve_TAA",
    "FX_Copy",
    "FX_MSAASceneResolve",
    "FX_MSAASceneResolve_TAA",
    "FX_MSAAGBufferResolve",
    "FX_MSAAResolve",
    "FX_Copy",
    "FX_GBufferResolve",
    "FX_GBufferDownSample",
    "FX_OcclusionFilter",
    "FX_CreateOutlineSrc",
    "FX_CreateOutlineSrcQuarter",
    "FX_CreateOutlineSrcQuarter",
    "FX_CreateOutline",
    "FX_GaussianBlur_Outline",
    "FX_GaussianBlur_Outline",
    "FX_BlurUp",
    "FX_BlurUp",
    "FX_BrushOutline",
    "FX_BrushOutline_Simple",
    "FX_BrushOffsetApply",
    "FX_BrushOutlineBlurPrepare",
    "FX_BrushOutlineBlur",
    "FX_DownSampleDepth",
    "FX_StencilMaskRestore",
    "FX_LinearDownSampleDepth",
    "FX_CompositeQuarter",
    "FX_ApplyModulatedShadow",
    "FX_FinalResolve",
    "FX_FinalDebugOverlay",
    "SSLines",
    "PostEffect",
    "FX_NewDepthOfFieldPrepareHalf",
    "FX_DepthOfFieldBlurH1x",
    "FX_DepthOfFieldBlurV1x",
    "FX_DepthOfFieldBlurH1x",
    "FX_DepthOfFieldBlurV1x",
    "FX_DepthOfFieldBlurHNear1x",
    "FX_DepthOfFieldBlurHFar1x",
    "FX_DepthOfFieldBlurVNear1x",
    "FX_DepthOfFieldBlurVFar1x",
    "CS_ComputeTest",
};
static_assert(sizeof(kPostEffectNames) / sizeof(kPostEffectNames[0]) == ePostEffect_Count);

// Sorts a pass id into class 0 (the two G-buffer passes and the main lines), 2 (no pass id) or 1
// (the rest). A new pass id lands in class 1 unless it is added to the first test.
int32_t PassClassOf(int32_t passId) {
    if (passId == eRenderPass_GBuffer || passId == eRenderPass_GBuffer_Simple ||
        passId == eRenderPass_Main_Lines) {
        return 0;
    }
    return passId == eRenderPass_None ? 2 : 1;
}

} // namespace

// Replaces the whole table, so a caller that wants to change one entry has to start from the
// current table; an entry left null here removes the earlier hook.
void RenderSetScenePassHooks(const RenderScenePassHooks& hooks) {
    gScenePassHooks = hooks;
}

const RenderScenePassHooks& RenderGetScenePassHooks() {
    return gScenePassHooks;
}

// The range test guards the table lookup: 23 gives "FX_Copy", while -1 and 66 (the count) both
// give "PostEffect".
const char* RenderGetPostEffectName(int32_t effect) {
    return effect >= 0 && effect < ePostEffect_Count ? kPostEffectNames[effect] : "PostEffect";
}

// The hook receives the complete request; the fallback uses the effect id alone, so targets,
// inputs and features have no influence on the pass it records.
RenderPass* RenderAddPostEffect(RenderSceneView& view, RenderTargetRegistry& registry,
                                const RenderPostEffectRequest& request) {
    if (gScenePassHooks.mpAddPostEffect != nullptr) {
        return gScenePassHooks.mpAddPostEffect(view, registry, request);
    }
    return RenderRecordPostEffectPass(view, request.mEffect);
}

RenderPass* RenderRecordPostEffectPass(RenderSceneView& view, int32_t effect) {
    RenderPass* pass = view.AddPass(RenderPassDescription(), nullptr);
    if (pass != nullptr) {
        // The name is passed as an argument to a fixed format, so a percent sign in a name would
        // not be read as a conversion.
        pass->SetName("%s", RenderGetPostEffectName(effect));
    }
    return pass;
}

// Everything but the id keeps its default: no explicit targets, no inputs, no feature bits and no
// drawing to the back buffer.
RenderPass* RenderAddPostEffect(RenderSceneView& view, RenderTargetRegistry& registry, int32_t effect) {
    RenderPostEffectRequest request;
    request.mEffect = effect;
    return RenderAddPostEffect(view, registry, request);
}

void RenderSetMainTargets(RenderPassTargets& targets, int32_t antiAliasingType) {
    // One test chooses all three targets, because depth and colour targets bound together must
    // agree in sample count.
    const bool msaa = RenderConfig::IsMultisampledAntiAliasingType(antiAliasingType);
    targets.SetDepth(msaa ? eRenderTargetID_DepthBuffer_MSAA : eRenderTargetID_DepthBuffer, 0, 0);
    targets.SetColor(0, msaa ? eRenderTargetID_BackBufferHDR_MSAA : eRenderTargetID_BackBufferHDR, 0, 0);
    targets.SetColor(1, msaa ? eRenderTargetID_GBuffer1_MSAA : eRenderTargetID_GBuffer1, 0, 0);
}

void RenderAddLightingInputs(RenderPass& pass, RenderTargetRegistry& registry) {
    for (int32_t id :
         {eRenderTargetID_DeferredDecalBuffer0, eRenderTargetID_DeferredDecalBuffer1,
          eRenderTargetID_DeferredLight0, eRenderTargetID_DeferredLight1, eRenderTargetID_DeferredShadows}) {
        pass.AddInput(registry, id);
    }
}

RenderPass* RenderAddScenePass(const ScenePassDescription& description, RenderSceneView* const* views,
                               int32_t n, RenderTargetRegistry& registry, const char* name,
                               const ScenePassReads* reads) {
    // The first view must exist because it receives the passes of all the others; later entries
    // may be null.
    if (views == nullptr || n < 1 || views[0] == nullptr) {
        return nullptr;
    }
    const bool clears = description.mbClearColor || description.mbClearDepth || description.mbClearStencil;
    // Self-clearing needs both a clear flag and the first-view flag. It concerns view 0 alone;
    // later views get a clear pass of their own in either case.
    const bool selfClear = clears && description.mbFirstViewClears;

    RenderPassDescription pass;
    pass.mPassId = description.mPassId;
    pass.mPassClass = PassClassOf(description.mPassId);
    pass.mMode = description.mMode;
    // A scene pass clears only through its own flags: clearing whenever the binding changed would
    // wipe what a post effect between two scene passes wrote into the same target (the scene
    // colour resolved before the alpha passes, for one).
    pass.mbClearOnTargetChange = false;
    if (description.mbAntialiased) {
        pass.mAntiAliasingType = description.mAntiAliasingType;
    }
    if (description.mbDeviceViewport) {
        // The device's viewport rectangle, as fractions of the back buffer.
        RenderDevice::ViewportFractions fractions;
        RenderDevice::GetViewportFractions(fractions);
        pass.mbToBackBuffer = true;
        pass.mbOwnViewport = true;
        pass.mViewportOffset = Vector2(fractions.mX, fractions.mY);
        pass.mViewportScale = Vector2(fractions.mWidth, fractions.mHeight);
    } else {
        pass.mTargets = description.mTargets;
    }

    // Copied after the targets, viewport and anti-aliasing type are filled in, so the clear covers
    // exactly what the scene pass draws into. Pass id, class and mode are then reset, as the clear
    // draws no scene content.
    RenderPassDescription clear = pass;
    clear.mPassId = eRenderPass_None;
    clear.mPassClass = -1;
    clear.mMode = -1;
    clear.mbClearColor = description.mbClearColor;
    clear.mbClearDepth = description.mbClearDepth;
    clear.mbClearStencil = description.mbClearStencil;
    if (!selfClear && description.mPassId >= 0 && description.mPassId < eRenderPass_None) {
        // Ties the clear to its scene pass by one bit per pass id: id 3 gives the mask 8.
        clear.mPassMaskAny = 1u << description.mPassId;
    }

    RenderPass* last = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        RenderSceneView* source = views[i];
        if (source == nullptr) {
            continue;
        }
        RenderSceneView* target = views[0];
        if (description.mbSubView) {
            // A new sub-view is made on each round, so the clear and scene pass of one view share
            // a sub-view. A failure here returns null but leaves the passes of earlier views in
            // place.
            target = views[0]->PushCopySubView(true, true, false);
            if (target == nullptr) {
                return nullptr;
            }
            target->SetName("SubView \"%s\"", name);
        }
        // Added before the scene pass so that it runs first; with three views, views 1 and 2 get
        // one.
        if (clears && i > 0) {
            RenderPass* clearPass = target->AddPassFor(*source, clear, &registry);
            if (clearPass == nullptr) {
                return nullptr;
            }
            clearPass->SetName("Scene Clear \"%s\"", name);
        }
        // The template is reused for all views, so the three flags are rewritten on every round;
        // otherwise view 1 would inherit the clear of view 0 and wipe its drawing.
        const bool clearsHere = selfClear && i == 0;
        pass.mbClearColor = clearsHere && description.mbClearColor;
        pass.mbClearDepth = clearsHere && description.mbClearDepth;
        pass.mbClearStencil = clearsHere && description.mbClearStencil;
        RenderPass* scenePass = target->AddPassFor(*source, pass, &registry);
        if (scenePass == nullptr) {
            return nullptr;
        }
        scenePass->SetName("Scene \"%s\"", name);
        if (reads != nullptr) {
            if (reads->mbLightingInputs) {
                RenderAddLightingInputs(*scenePass, registry);
            }
            for (int32_t id : reads->mIds) {
                // Entries of -1 are unused places, and a gap between used ones is allowed.
                if (id >= 0) {
                    scenePass->AddInput(registry, id);
                }
            }
        }
        last = scenePass;
    }
    return last;
}

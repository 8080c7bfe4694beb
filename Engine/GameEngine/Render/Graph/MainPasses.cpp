/*
 * Builds a view's main pass set: the passes share one template of targets, size and light-buffer
 * bindings and are added in id order. Right after the first pass, RenderSceneView::AddMainPasses
 * inserts the optional G-buffer pass with its resolve sub-view, then the optional light-assignment
 * view, so both are in place before the opaque pass is added. EnsureLightAssignmentView makes its
 * view once and keeps it in the parent view. A main or G-buffer pass that cannot be made ends the
 * building with false and leaves the earlier passes added, while a missing light-assignment view
 * is tolerated.
 */
#include "GameEngine/Render/Graph/MainPasses.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/ScenePasses.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"

namespace {

// Names of the main passes by id; ids 7, 8 and 13 keep the default pass name.
const char* MainPassName(int32_t id) {
    switch (id) {
    case eRenderPass_Main_Compute:
        return "Main_Compute";
    case eRenderPass_Main_Opaque:
        return "Main_Opaque";
    case eRenderPass_Main_Alpha_PreResolve:
        return "Main_Alpha_PreResolve";
    case eRenderPass_Main_Alpha:
        return "Main_Alpha";
    case eRenderPass_Main_AfterPostEffects:
        return "Main_AfterPostEffects";
    case eRenderPass_Main_AfterAntialiasing:
        return "Main_AfterAntialiasing";
    default:
        return nullptr;
    }
}

// Passes that read the light buffers when the set has a G-buffer.
bool ReadsLightBuffers(int32_t id) {
    // The compute pass and ids 7, 8 and 13 fall outside this test: they still carry the template's
    // sampler bindings but declare no input on the light buffers.
    return id == eRenderPass_Main_Opaque || id == eRenderPass_Main_Alpha_PreResolve ||
           id == eRenderPass_Main_Alpha || id == eRenderPass_Main_AfterPostEffects ||
           id == eRenderPass_Main_AfterAntialiasing;
}

// Binds render target id to the sampler parameter of set; false when the heap ran out.
bool BindLightBuffer(LinearHeap& heap, EffectParameterSet& set, int32_t parameter, int32_t id) {
    EffectParameterGroup* group = set.AddGroup(heap, parameter);
    if (group == nullptr) {
        return false;
    }
    group->SetRenderTexture(parameter, 0, id, false);
    return true;
}

// Adds the G-buffer pass to the view itself and the resolve work to a sub-view pushed after it,
// since the resolve reads what that pass has drawn. False means that the pass or the sub-view
// could not be made.
bool AddGBufferPasses(RenderSceneView& view, RenderTargetRegistry& registry,
                      const MainPassesDescription& description) {
    const int32_t* ids = description.mTargetIds;
    RenderPassDescription gbuffer;
    gbuffer.mPassId = eRenderPass_GBuffer;
    gbuffer.mPassClass = 0;
    gbuffer.mTargets.mDepth = description.mTargets.mDepth;
    gbuffer.mTargets.SetColor(0, ids[MainPassesDescription::eGBuffer0], 0, 0);
    gbuffer.mTargets.SetColor(1, ids[MainPassesDescription::eVelocity], 0, 0);
    // These three clears are unconditional; the description's own clear flags go to the first main
    // pass instead.
    gbuffer.mbClearColor = true;
    gbuffer.mbClearDepth = true;
    gbuffer.mbClearStencil = true;
    gbuffer.mbClearOnTargetChange = description.mbClearOnTargetChange;
    RenderPass* pass = view.AddPass(gbuffer, &registry);
    if (pass == nullptr) {
        return false;
    }
    pass->SetName("GBuffer");

    RenderSceneView* resolve = view.PushCopySubView(true, true, true);
    if (resolve == nullptr) {
        return false;
    }
    resolve->SetName("GBuffer Resolve");
    RenderPostEffectRequest request;
    request.mEffect = ePostEffect_GBufferResolve;
    request.mbUseExplicitTargets = true;
    request.mTargets.SetColor(0, ids[MainPassesDescription::eLinearDepth], 0, 0);
    // The resolve turns the depth target just drawn into the linear depth target, which the
    // down-sampling below takes as an input.
    request.mInputs[0] = description.mTargets.mDepth.mId;
    request.mpBufferInput0 = description.mpGBufferFlagsCache;
    RenderAddPostEffect(*resolve, registry, request);
    // The quarter-size targets are touched only with this feature on, so their ids may stay -1
    // otherwise. This effect has to follow the resolve because its first input is the linear depth
    // written there.
    if (RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_LowResLight)) {
        RenderPostEffectRequest down;
        down.mEffect = ePostEffect_GBufferDownSample;
        down.mbUseExplicitTargets = true;
        down.mInputs[0] = ids[MainPassesDescription::eLinearDepth];
        down.mInputs[1] = ids[MainPassesDescription::eGBuffer0];
        down.mInputs[2] = ids[MainPassesDescription::eVelocity];
        down.mTargets.SetColor(0, ids[MainPassesDescription::eLinearDepthQuarter], 0, 0);
        down.mTargets.SetColor(1, ids[MainPassesDescription::eGBuffer0Quarter], 0, 0);
        down.mTargets.SetColor(2, ids[MainPassesDescription::eVelocityQuarter], 0, 0);
        down.mTargets.SetDepth(ids[MainPassesDescription::eDepthQuarter], 0, 0);
        RenderAddPostEffect(*resolve, registry, down);
    }
    return true;
}

} // namespace

// Three outcomes are possible. Quality 3 with lighting mode 3 leaves all flags false; any other
// case sets either unbind alone or push and pop together. For example, quality 2 without compute
// passes gives unbind, while quality 2 with them, or quality 3 with lighting mode 1, gives push
// and pop.
LightAssignmentLinkFlags RenderGetLightAssignmentLinkFlags(int32_t qualityLevel, int32_t lightingMode,
                                                           bool computePasses) {
    LightAssignmentLinkFlags flags;
    if (qualityLevel == 3 && lightingMode == 3) {
        return flags;
    }
    flags.mbUnbind = qualityLevel != 3 && !computePasses;
    flags.mbPush = !flags.mbUnbind;
    flags.mbPop = !flags.mbUnbind;
    return flags;
}

RenderSceneView* RenderSceneView::EnsureLightAssignmentView(RenderTargetRegistry& registry, int32_t width,
                                                            int32_t height) {
    // Other view kinds get no light-assignment view, and the caller has to accept null.
    const int32_t kind = mDescription.mViewKind;
    if (kind != 0 && kind != 5 && kind != 6 && kind != 7) {
        return nullptr;
    }
    // A view made earlier is returned as it is, so the width and height of later calls have no
    // effect.
    if (mpLightAssignmentView != nullptr) {
        return mpLightAssignmentView;
    }
    const int32_t level = RenderConfig::GetQualityLevel();
    const bool compute = RenderConfig::UseComputePasses();
    const LightAssignmentLinkFlags flags =
        RenderGetLightAssignmentLinkFlags(level, RenderConfig::GetLightingModeForQuality(level), compute);
    // The sub-view inherits everything in this view's description except the kind.
    RenderSceneViewDescription description = mDescription;
    description.mViewKind = eRenderViewKind_Compute;
    RenderSceneView* view = PushNewSubView(flags.mbPush, flags.mbPop, flags.mbUnbind, description);
    if (view == nullptr) {
        return nullptr;
    }
    view->SetName("%s Light Assignment", mpName);
    if (compute) {
        RenderPassDescription pass;
        pass.mPassId = eRenderPass_Main_Compute;
        pass.mPassClass = 1;
        pass.mWidth = width;
        pass.mHeight = height;
        RenderPass* computePass = view->AddPass(pass, &registry);
        // A compute pass that could not be made does not fail the call: the view is still kept and
        // returned, just without that pass.
        if (computePass != nullptr) {
            computePass->SetName("%s Light Assignment Compute", mpName);
        }
    }
    // Stored only on success, so a call that failed to make the view can be repeated.
    mpLightAssignmentView = view;
    return view;
}

bool RenderSceneView::AddMainPasses(RenderTargetRegistry& registry, const MainPassesDescription& description,
                                    int32_t width, int32_t height) {
    const int32_t* ids = description.mTargetIds;
    const int32_t light0 = ids[MainPassesDescription::eLightBuffer0];
    const int32_t light1 = ids[MainPassesDescription::eLightBuffer1];
    // Both ids are needed; with only one of them set, neither buffer is bound or declared as an
    // input.
    const bool lightBuffers = light0 >= 0 && light1 >= 0;

    RenderPassDescription pass;
    pass.mPassClass = 1;
    pass.mTargets = description.mTargets;
    pass.mbClearOnTargetChange = description.mbClearOnTargetChange;
    pass.mbToBackBuffer = description.mbToDeviceBackBuffer;
    // For the device back buffer the size fields keep their defaults, and the width and height
    // passed in serve only the light-assignment view.
    if (!description.mbToDeviceBackBuffer) {
        pass.mWidth = width;
        pass.mHeight = height;
    }
    // Binding happens on the template before the loop, so that each copy made there already
    // carries both samplers.
    if (lightBuffers &&
        (!BindLightBuffer(*mpHeap, pass.mParameters, eEffectParameter_Sampler_sDeferredLight0, light0) ||
         !BindLightBuffer(*mpHeap, pass.mParameters, eEffectParameter_Sampler_sDeferredLight1, light1))) {
        return false;
    }

    for (int32_t id = eRenderPass_Main_Compute; id <= eRenderPass_Main_AfterSSLines; ++id) {
        // A fresh copy for each id keeps the clear settings of the first pass from reaching the
        // later ones, which would otherwise wipe what was drawn before them.
        RenderPassDescription current = pass;
        current.mPassId = id;
        if (id == eRenderPass_Main_Compute) {
            current.mClearColor = description.mClearColor;
            current.mClearDepth = description.mClearDepth;
            current.mClearStencil = description.mClearStencil;
            current.mbClearColor = description.mbClearColor;
            current.mbClearDepth = description.mbClearDepth;
            current.mbClearStencil = description.mbClearStencil;
            // The clears take the targets' own values (the back buffers' is the background
            // colour): the description's values are kept, not used over them.
        }
        RenderPass* made = AddPass(current, &registry);
        if (made == nullptr) {
            return false;
        }
        if (const char* name = MainPassName(id)) {
            made->SetName("%s", name);
        }
        if (lightBuffers && description.mbWithGBuffer && ReadsLightBuffers(id)) {
            made->AddInput(registry, light0);
            made->AddInput(registry, light1);
        }
        // What follows runs once, between the compute pass and the opaque pass.
        if (id != eRenderPass_Main_Compute) {
            continue;
        }
        if (description.mbWithGBuffer && !AddGBufferPasses(*this, registry, description)) {
            return false;
        }
        if (description.mbWithLightAssignment) {
            if (RenderSceneView* lightView = EnsureLightAssignmentView(registry, width, height)) {
                // The light-assignment view is made even when no hook is installed; the hook only
                // fills it.
                if (RenderGetScenePassHooks().mpAddLightAssignment != nullptr) {
                    RenderLightAssignmentTargets targets;
                    targets.mIds[0] = description.mTargets.mDepth.mId;
                    // Slot 0 holds the depth target, so ids 0 to 9 move up by one: eLightBuffer0,
                    // index 6, lands in slot 7. The loop stops before eDepthQuarter, index 10,
                    // which is not handed over.
                    for (int32_t i = 0; i < MainPassesDescription::eDepthQuarter; ++i) {
                        targets.mIds[1 + i] = ids[i];
                    }
                    RenderGetScenePassHooks().mpAddLightAssignment(*this, *lightView, registry, targets);
                }
            }
        }
    }
    return true;
}

bool RenderSceneView::AddMainPassesFullViewport(RenderTargetRegistry& registry,
                                                const MainPassesDescription& description) {
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetViewportSize(width, height);
    return AddMainPasses(registry, description, width, height);
}

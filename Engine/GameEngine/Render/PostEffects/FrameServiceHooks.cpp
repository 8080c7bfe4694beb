/*
 * Connects the scene pipeline, the mesh code, the light manager and the render configuration to
 * the stages that do the work. Small adapters take what a stage needs out of the pipeline's
 * inputs, such as the registry, the scene or the anti-aliasing type, and call it, dropping its
 * result. What must outlive a frame, the depth reduction buffers and the histories of the temporal
 * resolve, sits in the one state PostEffectState::Get() returns. The install function at the end
 * puts the adapters into the hook tables, and nothing here runs for a frame until the pipeline
 * calls through them.
 */
#include "GameEngine/Render/PostEffects/FrameServiceHooks.h"

#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/Shadows/DeferredShadowFrame.h"
#include "GameEngine/Lighting/Shadows/DeferredShadowPasses.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/Graph/SceneFullPipeline.h"
#include "GameEngine/Render/MeshLODSkinning.h"
#include "GameEngine/Render/PostEffects/DepthReductionStage.h"
#include "GameEngine/Render/PostEffects/LineResolveStage.h"
#include "GameEngine/Render/PostEffects/PostColorStage.h"
#include "GameEngine/Render/PostEffects/PostEffectState.h"
#include "GameEngine/Render/PostEffects/SunShaftsStage.h"
#include "Render/Device/RenderFrameBase.h"
#include "Render/Device/RenderThread.h"
#include "Render/Frame/Post/PostEffectTable.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/Scene/BoneMatrixPool.h"
#include "Render/Frame/Scene/GBufferFlagsCache.h"

namespace {

// The scene's flags cache lives on the frame's own heap: the G-buffer passes name it until the
// frame has executed, after the frame-building heap was reset.
GBufferFlagsCache* CreateGBufferFlagsCache(Scene*) {
    // The cache needs both the frame's heap and its context, so without either one the answer is
    // null.
    RenderFrameBase* frame = RenderThread::GetCurrentRenderFrame();
    GFXFrameContext* context = RenderThread::GetCurrentFrameContext();
    if (frame == nullptr || context == nullptr) {
        return nullptr;
    }
    return GBufferFlagsCache::Create(frame->GetHeap(), context, nullptr);
}

void AddPostColor(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView, bool intoDeviceViewport) {
    RenderPostColor(mainView, *inputs.mpRegistry, inputs.mpScene, intoDeviceViewport);
}

void AddGlow(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView) {
    RenderGlow(mainView, *inputs.mpRegistry, inputs.mpScene);
}

// The multisampled flag is derived here from the anti-aliasing type, and together with the camera
// cut it decides which resolve row the stage picks.
void AddTemporalResolve(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView) {
    RenderTAAResolve(mainView, *inputs.mpRegistry,
                     RenderConfig::IsMultisampledAntiAliasingType(inputs.mAntiAliasingType),
                     inputs.mbCameraCut, PostEffectState::Get());
}

void AddSunShafts(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView) {
    RenderSunShafts(mainView, *inputs.mpRegistry, inputs.mpScene);
}

void AddLineResolve(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView) {
    RenderLineResolve(mainView, *inputs.mpRegistry, inputs.mAntiAliasingType);
}

} // namespace

void RenderAddSceneDepthReduction(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView) {
    DepthReductionResult result;
    // The registry is tested first because the call after it dereferences it.
    if (inputs.mpRegistry == nullptr ||
        !RenderDepthReduction(result, mainView, *inputs.mpRegistry, PostEffectState::Get().mDepthReduction)) {
        return;
    }
    if (LightFrameContext* record = inputs.mpLightEnvironment) {
        // The range was computed from this frame's depth, so it is stored on a camera cut too;
        // only the older readback copy is withheld.
        record->mpDepthRange = result.mpRange;
        record->mpDepthRangeReadback = inputs.mbCameraCut ? nullptr : result.mpStaging;
    }
}

void RenderInstallFrameServiceHooks() {
    RenderInstallCullingHooks();
    SetMeshBoneMatrixUploadHook(&BoneMatrixPoolUpload);
    // The current table is read, changed and written back whole, so entries not named here keep
    // their values.
    RenderSceneFullPipelineHooks hooks = RenderGetSceneFullPipelineHooks();
    hooks.mpCreateGBufferFlagsCache = &CreateGBufferFlagsCache;
    hooks.mpAddDepthReduction = &RenderAddSceneDepthReduction;
    hooks.mpAddTemporalResolve = &AddTemporalResolve;
    hooks.mpAddGlowChain = &AddGlow;
    hooks.mpAddSunShafts = &AddSunShafts;
    // Depth of field has no adapter of its own: the colour stage renders its blur rows and then
    // the final colour in one call.
    hooks.mpAddDepthOfField = &AddPostColor;
    hooks.mpAddScreenSpaceLineResolve = &AddLineResolve;
    hooks.mpScheduleDeferredShadows = &DeferredShadowFrame::ScheduleForPipeline;
    hooks.mpAddDeferredShadowPasses = &DeferredShadowFrame::AddPassesForPipeline;
    RenderSetSceneFullPipelineHooks(hooks);
    // The deferred shadow passes of quality 2 render their maps through the light manager.
    InstallDeferredShadowMapHooks();
    // The post-effect table is rebuilt with the configuration's frame tables; the histories
    // made for the old tables go.
    RenderConfig::Hooks config = RenderConfig::GetHooks();
    config.mpReleasePostEffectTextures = [] { PostEffectState::Get().ReleaseTextures(); };
    // The hook passes the level first, while Build takes the anti-aliasing type first, so the
    // arguments change places here.
    config.mpRebuildPostEffectTable = [](int32_t level, int32_t antiAliasingType) {
        PostEffectTable::Build(antiAliasingType, level);
    };
    RenderConfig::SetHooks(config);
}

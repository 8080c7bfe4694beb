// Scene passes: the building blocks of a scene's pass sequence. A scene pass is one pass per
// view of the scene's view list (RenderAddScenePass), all put into the first view (or into
// sub-views of it), with a conditional clear pass in front of every view's pass but the
// first. Also here: the main targets most scene passes draw into, the lighting inputs they
// read, and the hooks through which the sequence asks for work of subsystems that live
// elsewhere (post effects, light assignment).
//
// Invariant: a scene pass of n views adds exactly n passes named "Scene \"<name>\"" and, when
// it clears, n - 1 passes named "Scene Clear \"<name>\"", each before the scene pass of its
// view; a clear pass that is not the first view's own runs only when its scene pass has work.
//
// Lifetime: passes and names live on the first view's frame heap. Threads: the thread
// building the frame (the main thread); the hooks are installed at start-up before the first
// frame and read without a lock.
#pragma once

#include "GameEngine/Render/Graph/RenderSceneView.h"

#include <cstdint>

class GBufferFlagsCache;
class RenderTargetRegistry;

// What a scene pass is made from.
struct ScenePassDescription {
    int32_t mPassId = eRenderPass_None;
    // Depth and colour targets by render-target id (-1 none).
    RenderPassTargets mTargets;
    // Each view's pass goes into a new sub-view of the first view.
    bool mbSubView = false;
    // The pass draws into the device back buffer at the device's viewport rectangle; such a
    // pass names no targets.
    bool mbDeviceViewport = false;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
    // The first view's pass clears itself; otherwise every view's clear is a pass of its own
    // that runs only when the scene pass has work.
    bool mbFirstViewClears = false;
    // The pass is told mAntiAliasingType, the frame's anti-aliasing type (the one its targets
    // were chosen by).
    bool mbAntialiased = false;
    int32_t mAntiAliasingType = 0;
    // Handed to the pass unchanged.
    int32_t mMode = -1;
};

// The ids of the post effects the scene sequence requests.
enum RenderPostEffectId : int32_t {
    ePostEffect_MotionBlur = 18,
    ePostEffect_SMAA = 21,
    ePostEffect_FXAA = 22,
    ePostEffect_FinalCopy = 23,
    ePostEffect_MSAASceneResolve = 26,
    ePostEffect_MSAAGBufferResolve = 28,
    ePostEffect_CopyResolved = 30,
    ePostEffect_GBufferResolve = 31,
    ePostEffect_GBufferDownSample = 32,
    ePostEffect_OcclusionFilter = 33,
    ePostEffect_CreateOutlineSrcQuarter = 35,
    ePostEffect_CreateOutlineSrcQuarterFromScene = 36,
    ePostEffect_CreateOutline = 37,
    ePostEffect_BlurUp = 40,
    ePostEffect_BrushOutline = 42,
    ePostEffect_BrushOutlineSimple = 43,
    ePostEffect_BrushOffsetApply = 44,
    ePostEffect_BrushOutlineBlurPrepare = 45,
    ePostEffect_BrushOutlineBlur = 46,
    ePostEffect_StencilMaskRestore = 48,
    ePostEffect_LinearDownSampleDepth = 49,
    ePostEffect_CompositeQuarter = 50,
    ePostEffect_ApplyModulatedShadow = 51,
    ePostEffect_FinalResolve = 52,
    ePostEffect_ScreenSpaceLines = 54,
    ePostEffect_Count = 66,
};

// One post effect asked for by the sequence.
struct RenderPostEffectRequest {
    int32_t mEffect = -1;
    // Draw into the device back buffer.
    bool mbToBackBuffer = false;
    // Write mTargets and read mInputs rather than the effect's own targets.
    bool mbUseExplicitTargets = false;
    // The effect's pass is the first to draw into its target this frame (it clears it).
    bool mbMarkFirstPass = false;
    RenderPassTargets mTargets;
    int32_t mInputs[4] = {-1, -1, -1, -1};
    // Effect feature bits.
    uint64_t mFeatures = 0;
    // Bound to the effect's first buffer input (the G-buffer flags); null: none.
    GBufferFlagsCache* mpBufferInput0 = nullptr;
};

// The ids a light-assignment view receives, in order: the depth target, then G-buffer 0,
// linear depth, velocity, their quarters, light buffers 0 and 1 and their quarters.
struct RenderLightAssignmentTargets {
    int32_t mIds[11] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Work the scene sequence hands to subsystems that are not part of the graph. Each entry left
// empty answers as the engine does without that subsystem (see each).
struct RenderScenePassHooks {
    // Records the post effect into view. Empty: a pass named after the effect is recorded in
    // view, drawing nothing.
    RenderPass* (*mpAddPostEffect)(RenderSceneView& view, RenderTargetRegistry& registry,
                                   const RenderPostEffectRequest& request) = nullptr;
    // Fills the light-assignment view of view (light lists, clusters). Empty: nothing.
    void (*mpAddLightAssignment)(RenderSceneView& view, RenderSceneView& lightView,
                                 RenderTargetRegistry& registry,
                                 const RenderLightAssignmentTargets& targets) = nullptr;
};
void RenderSetScenePassHooks(const RenderScenePassHooks& hooks);
const RenderScenePassHooks& RenderGetScenePassHooks();

// The effect's name ("FX_Copy" ...); "PostEffect" for an id without one.
const char* RenderGetPostEffectName(int32_t effect);
// Requests the post effect in view through the hook (see RenderScenePassHooks).
RenderPass* RenderAddPostEffect(RenderSceneView& view, RenderTargetRegistry& registry,
                                const RenderPostEffectRequest& request);
RenderPass* RenderAddPostEffect(RenderSceneView& view, RenderTargetRegistry& registry, int32_t effect);
// What a post effect records without its table: a pass in view named after the effect that
// draws nothing, so the graph still shows where the effect runs. Null when the heap ran out.
RenderPass* RenderRecordPostEffectPass(RenderSceneView& view, int32_t effect);

// Sets the main targets for the anti-aliasing type: depth DepthBuffer_MSAA when the type
// multisamples, else DepthBuffer; colour 0 the HDR scene target (BackBufferHDR_MSAA when
// multisampled, else BackBufferHDR); colour 1 GBuffer1_MSAA or GBuffer1.
void RenderSetMainTargets(RenderPassTargets& targets, int32_t antiAliasingType);
// The pass reads the decal buffers, the deferred light buffers and the deferred shadows.
void RenderAddLightingInputs(RenderPass& pass, RenderTargetRegistry& registry);

// What every scene pass of one call reads besides its targets (the clear passes read nothing).
struct ScenePassReads {
    // Render-target ids, -1 for none.
    int32_t mIds[4] = {-1, -1, -1, -1};
    // Also the lighting inputs (RenderAddLightingInputs).
    bool mbLightingInputs = false;
};

// One pass per view of views[0..n-1] (see the invariant above), all in views[0] or in new
// sub-views of it; each is made for its own view (camera, parameters) and reads what reads
// names. Returns the last scene pass made, null when n < 1 or the heap ran out.
RenderPass* RenderAddScenePass(const ScenePassDescription& description, RenderSceneView* const* views,
                               int32_t n, RenderTargetRegistry& registry, const char* name,
                               const ScenePassReads* reads = nullptr);

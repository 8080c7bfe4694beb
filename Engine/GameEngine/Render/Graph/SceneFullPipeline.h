// The deferred scene's full pass sequence: the one scene of a frame that goes through the
// deferred pipeline gets, in its main view and sub-views, the G-buffer (or the simple G-buffer
// at the low quality levels), decals, the opaque, lines and alpha passes with their lighting
// inputs, the scene-colour resolves, and the post effects from glow to anti-aliasing and the
// final copy, in one fixed order (RenderAddSceneFullPipeline). Also the rule deciding which
// scene of the frame applies the anti-aliasing post effect.
//
// Work of subsystems that live elsewhere (depth reduction, deferred shadows, temporal resolve,
// glow chain, sun shafts, depth of field, screen-space line resolve, the G-buffer flags cache)
// is asked for through RenderSceneFullPipelineHooks; an empty hook answers as the engine does
// without that subsystem. Post effects and light assignment go through RenderScenePassHooks.
//
// Invariant: with the same inputs, configuration and hooks the sequence adds the same passes
// in the same order; nothing is added outside the inputs' views and their sub-views.
//
// Lifetime: everything made lives on the main view's frame heap. Threads: the thread building
// the frame (the main thread); hooks are installed at start-up and read without a lock.
#pragma once

#include "GameEngine/Render/Graph/ScenePasses.h"

#include <cstdint>

class DeferredShadowFrame;
class GBufferFlagsCache;
struct LightFrameContext;
class RenderObject_PostMaterial;
class RenderTargetRegistry;
class Scene;
struct SceneRenderRecord;

// What the full sequence reads, gathered by the frame builder for the deferred scene.
struct SceneFullPipelineInputs {
    // The scene (its property set and render counts); may be null: every scene property then
    // reads as unset.
    Scene* mpScene = nullptr;
    // The scene's view list, main view first; mViewCount >= 1.
    RenderSceneView* const* mpViews = nullptr;
    int32_t mViewCount = 0;
    RenderTargetRegistry* mpRegistry = nullptr;
    // The record's light environment (null without one), G-buffer flags cache slot (filled on
    // first use) and post material (null: none).
    LightFrameContext* mpLightEnvironment = nullptr;
    GBufferFlagsCache** mppGBufferFlagsCache = nullptr;
    RenderObject_PostMaterial* mpPostMaterial = nullptr;
    // The device viewport's size.
    int32_t mViewportWidth = 0;
    int32_t mViewportHeight = 0;
    // Configuration values of the frame.
    int32_t mQualityLevel = 0;
    int32_t mLightingMode = 1;
    int32_t mShadowQuality = 0;
    int32_t mAntiAliasingType = 0;
    // The frame's anti-aliasing post effect (ePostEffect_SMAA, ePostEffect_FXAA), -1 none.
    int32_t mAntiAliasingPostEffect = -1;
    bool mbComputePasses = false;
    bool mbGlow = false;
    // The scaled frame is copied to the back buffer at the end (post effect 23).
    bool mbFinalCopy = false;
    // This is the first scene of the frame's sorted list.
    bool mbFirstSortedScene = false;
    // This scene applies the anti-aliasing post effect (RenderSceneAppliesAntialiasing).
    bool mbAppliesAntialiasing = false;
    // Deferred shadows were requested for the frame; the frame's record of them and the scene's
    // gathered record, which the deferred shadow hooks build from (null without them).
    bool mbDeferredShadowsRequested = false;
    DeferredShadowFrame* mpDeferredShadows = nullptr;
    SceneRenderRecord* mpRecord = nullptr;
    // RenderShouldApplyMotionBlur held for the scene.
    bool mbMotionBlur = false;
    // The camera cut in this frame.
    bool mbCameraCut = false;
};

// Entries left empty answer as without the subsystem.
struct RenderSceneFullPipelineHooks {
    // The scene's G-buffer flags cache, made on first use. Empty: none (null).
    GBufferFlagsCache* (*mpCreateGBufferFlagsCache)(Scene* scene) = nullptr;
    // Reduces the depth buffer and stores the result in the light environment (its second half
    // cleared when the camera cut). Empty: no result, nothing stored.
    void (*mpAddDepthReduction)(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView) = nullptr;
    // Schedules the deferred light and shadow work of the scene when it has shadow lights;
    // true when scheduled. Empty: not scheduled.
    bool (*mpScheduleDeferredShadows)(const SceneFullPipelineInputs& inputs) = nullptr;
    // Adds part 0 or 1 of the scheduled deferred shadow passes. Empty: nothing.
    void (*mpAddDeferredShadowPasses)(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView,
                                      int32_t part) = nullptr;
    // The temporal anti-aliasing resolve. Empty: nothing.
    void (*mpAddTemporalResolve)(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView) = nullptr;
    // The glow blur chain. Empty: nothing.
    void (*mpAddGlowChain)(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView) = nullptr;
    // The sun shafts. Empty: nothing.
    void (*mpAddSunShafts)(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView) = nullptr;
    // Depth of field with the scene's post material; intoDeviceViewport: the pass after the
    // post effects draws into the device viewport. Empty: nothing.
    void (*mpAddDepthOfField)(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView,
                              bool intoDeviceViewport) = nullptr;
    // The screen-space line resolve. Empty: nothing.
    void (*mpAddScreenSpaceLineResolve)(const SceneFullPipelineInputs& inputs,
                                        RenderSceneView& mainView) = nullptr;
};
void RenderSetSceneFullPipelineHooks(const RenderSceneFullPipelineHooks& hooks);
const RenderSceneFullPipelineHooks& RenderGetSceneFullPipelineHooks();

// The scene draws NPR lines: its "Generate NPR Lines" is set, feature "nprlines" is on and the
// quality level is the top one (0). Both the pass sequence and the meshes' line generation
// follow this one answer (the meshes get it once per frame through their frame parameters).
bool RenderSceneDrawsNPRLines(Scene* scene);

// Whether a scene applies the frame's anti-aliasing post effect (applied once per frame): the
// configuration has one, the scene has post effects on, and either the final copy runs and the
// scene is the deferred one, or it does not run and the next sorted scene has post effects off
// or there is no next sorted scene.
bool RenderSceneAppliesAntialiasing(bool configurationHasEffect, bool postEffectsOn, bool finalCopy,
                                    bool deferredScene, bool hasNextScene, bool nextPostEffectsOn);

// Adds the full sequence to inputs' views. False when the inputs name no view or registry, or
// the heap ran out (what was made stays).
bool RenderAddSceneFullPipeline(const SceneFullPipelineInputs& inputs);

// RenderBuildFrame: turns the open scenes into one frame of the render graph and hands it to
// the render thread. Once per game-loop frame on the main thread it gathers every scene's
// render objects into SceneRenderRecords (visible scenes sorted by "Scene Render Layer", then
// the hidden ones), drives every object's per-frame operations (BeginFrame, job phase 0,
// PrepareJobs, job phase 1, PrepareFrame), gives each visible scene with a camera its main
// view (the first scene with a camera and "After Effects Enabled" takes the full pipeline),
// adds the frame's debug view and final composition (the final resolve copies the frame's
// back buffer to the device's as one full-screen FX_Copy), finishes the frame and submits it.
// While the game loop skips frames, RenderUpdateSkippedFrame keeps meshes up to date instead.
//
// What subsystems beside frame building add to a frame (particles, render-texture views, the
// window's composition passes) they add through RenderFrameBuildHooks; without a hook the
// frame goes on as it would without that subsystem. Lighting, shadows, view culling, bone
// uploads and G-buffer flags are not part of the frame yet: no scene has a light environment,
// a culling view or a bone-matrix pool, and the deferred-shadow request is never made.
//
// Threads: main thread only. Everything gathered lives on the frame-building heap
// (RenderFrameHeap.h) and is rewound at the end of the call; what the render thread reads is
// on the render frame's heap.
#pragma once

#include <cstdint>

class Camera;
class LinearHeap;
class RenderFrame;
class RenderSceneView;
class RenderTargetRegistry;
class Scene;
struct SceneRenderParams;
struct SceneRenderRecord;

// One frame being built, as hooks see it.
struct RenderFrameBuildState {
    RenderFrame* mpFrame = nullptr;
    RenderTargetRegistry* mpRegistry = nullptr;
    // The frame-building heap.
    LinearHeap* mpHeap = nullptr;
    // Every record: the visible ones (sorted) first, then the hidden ones.
    SceneRenderRecord* mpRecords = nullptr;
    int32_t mRecordCount = 0;
    int32_t mVisibleRecordCount = 0;
    // What the visible scenes were gathered with, and the hidden ones (the same but quality
    // level, shadow-map size and shadow mode 0); a render scene made later for a record takes
    // its record's.
    const SceneRenderParams* mpParams = nullptr;
    const SceneRenderParams* mpHiddenParams = nullptr;
    int32_t mFrameNumber = 0;
    int32_t mViewportWidth = 0;
    int32_t mViewportHeight = 0;
};

// What frame building calls in subsystems that install themselves; a null entry is skipped.
struct RenderFrameBuildHooks {
    // The frame step of a scene's particles: begun before the scene is gathered, ended once
    // every job ran; time is the frame time times the scene's time scale (0 for an inactive
    // scene).
    void (*mpBeginParticleFrame)(Scene& scene, float time) = nullptr;
    void (*mpEndParticleFrame)(Scene& scene, float time) = nullptr;
    // The render-texture views of a visible record's scene add their views (to the record
    // they draw, found among all records; its render scene made on demand).
    void (*mpAddRenderTextureViews)(RenderFrameBuildState& state, SceneRenderRecord& record) = nullptr;
    // The window adds its own passes to the first view of the final composition, and
    // composes the third and second ones.
    void (*mpAddFinalViewPasses)(RenderSceneView& view) = nullptr;
    void (*mpComposeFinalViews)(RenderSceneView& third, RenderSceneView& second, Camera* camera,
                                int32_t frameNumber) = nullptr;
};

void RenderSetFrameBuildHooks(const RenderFrameBuildHooks& hooks);
const RenderFrameBuildHooks& RenderGetFrameBuildHooks();

// Builds and submits one frame. True when at least one visible (not hidden) scene was drawn;
// false (nothing built) when the render thread could not begin a frame or there is no
// frame-building heap.
bool RenderBuildFrame();

// For a frame the game loop skips: every mesh of the visible scenes brings its instances up to
// date and runs both job phases; nothing is drawn.
void RenderUpdateSkippedFrame();

// Whether the scene's post effects apply motion blur this frame with camera. A camera other
// than last frame's (or none), or one delaying motion blur ("FX Delay Motion Blur", which this
// consumes), gives false and is only remembered; otherwise the movement and rotation
// thresholds, when enabled, can refuse it. Remembers the camera's position and forward
// direction. frameTime is the game loop's frame delta in seconds.
bool RenderShouldApplyMotionBlur(Scene* scene, Camera* camera);
bool RenderShouldApplyMotionBlur(Scene* scene, Camera* camera, float frameTime);
// Forgets the remembered camera (shut-down and tests).
void RenderResetMotionBlurState();

// Installs what the render layer reaches through hooks: presenting, pumping window messages
// during its waits, the render thread's frame type (the render graph's RenderFrame), the
// window's fullscreen form and client size, the scenes' render-texture views and the window's
// final-composition passes (the frame building hooks' AddRenderTextureViews, AddFinalViewPasses
// and ComposeFinalViews, other entries kept), the loaded
// preferences, the scene switch's parking
// and the cache policy's video-memory figures, and the handlers of the render preferences that
// react to a change (before the preferences are attached). Called by every graphics start-up
// (a restart's too: the engine's shut-down resets the cache policy's hooks).
void RenderInstallEngineHooks();

// PostColorStage: the last colour stages of a post-processed view. The colour stage merges the
// HDR colour with its linear depth, runs the depth-of-field blur chain the camera or the scene
// asks for (in a "Depth-of-Field" sub-view), and renders the final colour effect (FX_PostColor,
// with the scene's levels, tone mapping and vignette and the camera's radial blur as feature
// bits and BufferPost values) into the back buffer target or straight into the device back
// buffer. The glow stage blurs the glow intensity in a "Glow" sub-view and adds the blurs onto
// the HDR colour. The temporal resolve makes the frame's HDR colour and its anti-aliasing output
// from the scene's (multisampled) colour, blending in the frame before's where it has one. All go through the
// post-effect table (RenderFramePostEffectRow).
//
// A row that fails leaves the passes before it in place: a failed merge ends the colour stage
// without the final colour effect; a failed blur row still renders it (with the legacy-blend bit
// when that preference is on).
//
// Threads: the thread building the frame; the passes run on the render thread.
#pragma once

#include <cstdint>

struct PostEffectState;
class RenderSceneView;
class RenderTargetRegistry;
class Scene;

// What the colour stage did, for its callers' records.
struct PostColorStageResult {
    // The feature bits the final colour effect was requested with.
    uint64_t mFeatures = 0;
    bool mbDepthOfField = false;
    // The final colour effect was rendered.
    bool mbRendered = false;
};

// The colour stage of view (its camera may be null) for scene (may be null: every setting
// reads as unset); toBackBuffer: the final colour effect draws into the device back buffer.
PostColorStageResult RenderPostColor(RenderSceneView& view, RenderTargetRegistry& registry, Scene* scene,
                                     bool toBackBuffer);

// The glow stage of view; false when the blur chain or the composite failed.
bool RenderGlow(RenderSceneView& view, RenderTargetRegistry& registry, Scene* scene);

// The temporal resolve of view's scene colour with the history in state. This frame's
// resolved colour and linear depth are written into state's first textures (registered as the
// anti-aliasing output and the linear depth); with last frame's textures (and no camera cut in
// this frame) the resolve blends the history in (row 27 multisampled, row 24 otherwise),
// without them the multisampled scene resolve (row 26) or the copy of the HDR colour into the
// anti-aliasing output (row 25) runs. Both pairs are then swapped. False when the row failed.
bool RenderTAAResolve(RenderSceneView& view, RenderTargetRegistry& registry, bool multisampled,
                      bool cameraCut, PostEffectState& state);

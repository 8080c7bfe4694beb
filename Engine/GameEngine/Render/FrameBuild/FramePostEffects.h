// The post effects a frame carries out before the post-effect table exists: every request is
// recorded as a pass named after its effect that draws nothing, except the final resolve and
// the final copy, which copy their source (the request's first input, else the frame's back
// buffer) with one full-screen FX_Copy draw into the device back buffer or the request's
// explicit targets. This is how frames reach the window.
//
// Threads: the thread building the frame (main thread); the pass runs on the render thread.
#pragma once

class RenderPass;
class RenderSceneView;
class RenderTargetRegistry;
struct RenderPostEffectRequest;

// The scene passes' post-effect hook (RenderScenePassHooks::mpAddPostEffect). Null when the
// frame heap ran out.
RenderPass* RenderFrameAddPostEffect(RenderSceneView& view, RenderTargetRegistry& registry,
                                     const RenderPostEffectRequest& request);

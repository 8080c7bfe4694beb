// The frame's post effects: every request is planned through the post-effect table's chain
// (Render/Frame/Post/PostEffectChain.h), whose passes become passes of the requesting view.
// A pass whose row has a program in the effect cache draws it once over the full-screen
// triangle, with the row's render state and the render targets the chain binds; a row whose
// program the cache does not have records its passes, targets and reads and draws nothing.
// The final resolve and the final copy draw into the device back buffer unless the request
// names its targets.
// Where the chain hands an output a temporary's texture, the pass moves it on the render
// thread once it has drawn.
//
// Threads: the thread building the frame (main thread); the passes run on the render thread.
#pragma once

#include <cstdint>

class RenderPass;
class RenderSceneView;
class RenderTargetRegistry;
struct EffectParameterSet;
struct PostEffectRequest;
struct RenderPostEffectRequest;

// The quality level the post effects' programs are looked up at: programs exist for levels 0,
// 1, 2 and 4; any other level takes level 3's.
int32_t PostEffectQuality();

// The scene passes' post-effect hook (RenderScenePassHooks::mpAddPostEffect): the last pass
// the request recorded, or null when the frame heap ran out or the chain failed (passes
// recorded before stay).
RenderPass* RenderFrameAddPostEffect(RenderSceneView& view, RenderTargetRegistry& registry,
                                     const RenderPostEffectRequest& request);

// Renders row of the post-effect table into view with request, as the post effects of the frame
// do (the colour stage, glow, the temporal resolve): params (null: none; frame-lived) are added
// to every pass the request draws, the producers rendered on its behalf included. The row's
// last pass, or null when the chain failed or the heap ran out (passes recorded before stay).
RenderPass* RenderFramePostEffectRow(RenderSceneView& view, RenderTargetRegistry& registry, int32_t row,
                                     const PostEffectRequest& request, const EffectParameterSet* params);

// The frame services the frame builder and the render configuration reach through hooks: view
// culling of the render objects, the scenes' bone-matrix uploads and G-buffer flags caches, the
// depth reduction kept in the deferred scene's light record, the temporal resolve, glow, sun shafts,
// screen-space line resolve and final colour stages of the deferred scene, the shadow maps the
// deferred shadow passes render for themselves, and the post-effect table's rebuild with the configuration's
// frame tables. Installed once by graphics start-up (RenderInstallEngineHooks); main thread, never while a
// frame is built.
#pragma once

class RenderSceneView;
struct SceneFullPipelineInputs;

void RenderInstallFrameServiceHooks();

// The depth reduction hook: the deferred scene's main view reduced to its depth range (the
// post effects' state keeps the buffers), the range and the staging copy to read back stored in
// the scene's light record; a camera cut in this frame leaves the copy unread (null), since it
// was made of an earlier shot. Nothing stored when the reduction is refused.
void RenderAddSceneDepthReduction(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView);

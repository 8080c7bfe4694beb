// The frame services the frame builder and the render configuration reach through hooks: view
// culling of the render objects, the scenes' bone-matrix uploads and G-buffer flags caches, the
// depth reduction kept in the deferred scene's light record, the temporal resolve, glow, sun shafts,
// screen-space line resolve and final colour stages of the deferred scene, and the post-effect table's
// rebuild with the configuration's frame tables. Installed once by graphics start-up
// (RenderInstallEngineHooks); main thread, never while a frame is built.
#pragma once

void RenderInstallFrameServiceHooks();

// The frame services the frame builder reaches through hooks: view culling, the scenes' bone-matrix uploads,
// their G-buffer flags caches and, as they join, the post-effect passes of the deferred
// pipeline. Installed once by graphics start-up (RenderInstallEngineHooks); main thread,
// never while a frame is built.
#pragma once

void RenderInstallFrameServiceHooks();

// View culling of the frame builder's views: occlusion views made from cameras on the render
// frame's culling context, and the culling hooks through which render objects query them.
// A render view without an occlusion view culls nothing (its objects get the always-visible
// answer).
//
// Threads: the main thread while a frame is built; the hooks are installed at start-up.
#pragma once

#include <cstdint>

class Camera;
class RenderFrame;
class K4OcclusionView;
struct K4OcclusionViewDesc;

// desc from camera: its view matrix, its projection for its own near and far planes (no depth
// inversion), their product and six world frustum planes, its near clip and orthographic flag;
// a non-zero mapHeight sets the occlusion map's height and its width (height times the
// camera's aspect ratio, truncated).
void K4OcclusionViewDescSetFromCamera(K4OcclusionViewDesc& desc, Camera* camera, uint32_t mapHeight);

// A view of camera with the size threshold on frame's culling context; null without a camera
// or a context, or when the heap ran out.
K4OcclusionView* RenderAddCameraCullingView(RenderFrame& frame, Camera* camera, float threshold,
                                            uint32_t mapHeight);

// Installs the render objects' culling hooks over the views' occlusion views.
void RenderInstallCullingHooks();

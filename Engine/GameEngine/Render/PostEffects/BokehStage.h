// BokehStage: the bokeh sprites of depth of field. A compute pass turns bright out-of-focus
// pixels of the half-resolution depth-of-field colour into sprites (written by the GPU into a
// vertex buffer, counted in an indirect-arguments buffer a first one-group pass clears), and a
// raster pass draws them, textured with the camera's bokeh pattern, into the bokeh target with
// an indirect draw, depth-tested against the linear depth.
//
// The sprite buffer holds floor(fraction x width x height) sprites of the bokeh target, the
// fraction being the camera's sprite budget taken within 0 .. 1 (camera data: a larger value
// would size the buffer without bound). A sprite is one point the device expands in a geometry
// shader when it can, else six vertices (two triangles).
//
// Threads: the thread building the frame; the passes run on the render thread.
#pragma once

#include <cstdint>

class Camera;
class RenderSceneView;
class RenderTargetRegistry;

namespace BokehStage {

constexpr uint64_t kFeatureGeometryShader = uint64_t{1} << 32;
constexpr uint64_t kFeatureAberration = uint64_t{1} << 33;
constexpr uint64_t kFeatureDepthTest = uint64_t{1} << 34;

} // namespace BokehStage

// Adds a "ComputeBokehSprites" sub-view of view with the sprite passes for camera. False when
// bokeh is off (configuration feature, quality level 0 and the bokeh quality preference), the
// bokeh target is not described or is a line, or one of the three programs is missing (all
// before the sub-view opens), or a buffer cannot be had; true without a pass when the sprite
// budget is 0 sprites.
bool RenderBokeh(RenderSceneView& view, RenderTargetRegistry& registry, Camera& camera);

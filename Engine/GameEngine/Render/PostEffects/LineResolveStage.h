// LineResolveStage: the screen-space line resolve of a scene that draws its lines in screen
// space. Two full-screen passes turn the line buffer (eRenderTargetID_SSLines) into outlines on
// the scene colour: the first filters it into a temporary of the same size, the second composites
// that onto the HDR colour (the multisampled one under MSAA). The filter width follows the line
// buffer's height, one step per 540 lines, up to four.
//
// A pass whose program the effects package lacks is still recorded (with its targets and reads)
// and draws nothing.
//
// Threads: the thread building the frame; the passes run on the render thread.
#pragma once

#include <cstdint>

class RenderSceneView;
class RenderTargetRegistry;

// The filter level of a line buffer height: ceil(height / 540) clamped to 1..4 (1 for heights up
// to 540, 2 for 541 to 1080, and so on).
int32_t RenderLineResolveFilterLevel(int32_t height);

// Adds the two passes to view; false when the line buffer is not described or the frame ran out
// of memory or targets (what was added stays).
bool RenderLineResolve(RenderSceneView& view, RenderTargetRegistry& registry, int32_t antiAliasingType);

// ShadowFilterStage: the shadow filter of a view's deferred shadow term. A first pass cleans the
// input shadow target into a temporary, against last frame's filtered result (reprojected with
// the velocity) when there is a usable one; two blur passes then smooth it, the second into the
// deferred shadow target, which this frame binds to the history texture the next frame reads.
// Full or quarter resolution picks the depth, velocity, linear depth and shadow targets.
//
// The history pair is the caller's (PostEffectState's shadow pair): entry 0 is written by the
// call, entry 1 was written by the call before.
//
// Threads: the thread building the frame; the passes run on the render thread.
#pragma once

#include <cstdint>

class K4Texture;
class RenderSceneView;
class RenderTargetRegistry;

// Adds the three passes to view for the shadow target input; historyValidFrame: the history of
// frames after it may be blended (the caller's last reset). False when the input is not
// described, a program is missing (the blurs' before anything, the first pass's after the history
// took its turn, which it picks) or the frame ran out of memory or targets (what was added
// stays).
bool RenderShadowFilter(int32_t historyValidFrame, RenderSceneView& view, RenderTargetRegistry& registry,
                        int32_t input, bool quarter, K4Texture* (&history)[2]);

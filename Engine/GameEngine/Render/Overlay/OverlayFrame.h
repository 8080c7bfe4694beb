// OverlayFrame: the render graph the overlays draw into on each pass of the render thread. The
// frame holds the view "Progress Overlay" with one pass, "Overlay Pass", into the device back
// buffer (it loads what the back buffer holds: the overlays draw over the frame shown, or
// cover the screen themselves), and an empty "Device Overlay" view after it.
//
// Threads: the render thread calls the builder once a pass, or the main thread while it
// executes its own frames; it runs the overlay manager's render-thread side.
#pragma once

#include <cstdint>

struct RenderThreadFrame;

namespace OverlayFrame {

// The render thread's overlay-frame hook: builds the overlays' render graph into slot's heap
// with slot's frame context and answers what the overlay manager answers (1 over the frame
// shown, 2 alone). Builds nothing (answering 1) while the manager is idle or missing, or when
// the slot's heap runs out.
int32_t Build(RenderThreadFrame& slot, float elapsed, float sinceLastFrame);

} // namespace OverlayFrame

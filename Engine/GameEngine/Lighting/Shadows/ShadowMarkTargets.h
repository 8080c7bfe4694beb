// ShadowMarkTargets: the targets of the passes that mark and apply deferred shadows. Plain and
// modulated shadows each have a target at full and at quarter resolution; the first pass of a
// frame that writes one of them clears it (the frame record's first-use flag of that target says
// whether a pass has yet), so that a target no light touched this frame reads 1, no shadow.
// Modulated shadows at lighting mode 3 go straight into the scene's own targets instead.
//
// Threads: the main thread while the frame is built.
#pragma once

#include <cstdint>

struct LightFrameContext;
struct RenderPassDescription;
struct RenderPassTargets;

// The scene's standard targets: depth DepthBuffer (its multisampled twin under the
// configuration's multisampled anti-aliasing types), colour 0 the scene colour, colour 1
// G-buffer 1 (or its twin). The quality level does not change them.
void SetStandardSceneTargets(RenderPassTargets& targets, int32_t qualityLevel);

// Starts description as a pass without a kind (21, class 2) into the deferred shadow target
// 30 + 2 x quarter + modulated, cleared when that target's first-use flag in record is still set
// (the flag is then reset), with depth DepthBufferQuarter or DepthBuffer; a modulated pass at a
// quality whose lighting mode is 3 takes the standard scene targets instead (clearing nothing).
// A change of binding clears nothing either: the stencil marks and the other lights' terms stay.
void SetShadowMarkTargets(RenderPassDescription& description, LightFrameContext& record, bool quarter,
                          bool modulated);

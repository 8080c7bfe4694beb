// SetShadowWriteMask: the blending of the passes that mark deferred shadows. Plain shadows keep
// up to four lights' shadow terms in the four channels of the shadow target, one channel a slot,
// each written with the minimum of what is there and the new term; modulated (coloured) shadows
// take the minimum in red, green and blue; at lighting mode 3 modulated shadows replace the
// target's colour outright.
//
// Threads: a pure function of its arguments and the render configuration; the main thread.
#pragma once

#include <cstdint>

// Sets the blend fields of the three render-state words (K4RenderStateBlock words): for
// modulated shadows at lighting mode 3 (of qualityLevel) blending off and write mask 15; for
// other modulated shadows blending on, no separate alpha, operation Min, factors One and One,
// write mask 7; otherwise the same blending with write mask 1, 2, 4 or 8 for slot modulo 4.
void SetShadowWriteMask(uint32_t* renderState, int32_t slot, bool modulated, int32_t qualityLevel);

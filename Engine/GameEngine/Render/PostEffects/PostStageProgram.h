// PostStageProgram: the program a post stage that builds its own passes draws with: the
// default program (no features, no material key) of an effect for the frame being built, at
// the configuration's program quality.
//
// Threads: the thread building the frame.
#pragma once

#include <cstdint>

class RenderSceneView;
class K4EffectCacheProgram;

// The program of effectType named name for view's frame; null without a frame context or an
// effect cache, or when the package has no program with passes for it.
K4EffectCacheProgram* PostStageProgram(RenderSceneView& view, int32_t effectType, const char* name);

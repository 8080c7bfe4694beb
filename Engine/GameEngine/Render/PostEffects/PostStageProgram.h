// PostStageProgram: the program a post stage that builds its own passes draws with: the
// program of an effect for the given feature bits (none by default) and no material key, for
// the frame being built, at the configuration's program quality.
//
// Threads: the thread building the frame.
#pragma once

#include <cstdint>

class RenderSceneView;
class K4EffectCacheProgram;

// The program of effectType with features (bit i of the effect's feature words) named name for
// view's frame; null without a frame context or an effect cache, or when the package has no
// program with passes for it.
K4EffectCacheProgram* PostStageProgram(RenderSceneView& view, int32_t effectType, const char* name,
                                       uint64_t features = 0);

// PostStageProgram: what the post stages that build their own passes share: the program they
// draw with (the program of an effect for the given feature bits, none by default, and no
// material key, for the frame being built, at the configuration's program quality), their
// colour passes and their full-screen draws.
//
// Threads: the thread building the frame.
#pragma once

#include <cstdint>

class K4EffectCacheProgram;
class RenderPass;
class RenderSceneView;
class RenderTargetRegistry;
struct EffectParameterSet;
struct RenderDraw;

// The program of effectType with features (bit i of the effect's feature words) named name for
// view's frame; null without a frame context or an effect cache, or when the package has no
// program with passes for it.
K4EffectCacheProgram* PostStageProgram(RenderSceneView& view, int32_t effectType, const char* name,
                                       uint64_t features = 0);

// A pass of view into colour target (and depth target depth unless it is negative; no clear on
// a target change), named name, or name with index formatted in when index is not negative;
// null when the heap ran out.
RenderPass* AddPostStagePass(RenderSceneView& view, RenderTargetRegistry& registry, int32_t target,
                             int32_t depth, const char* name, int32_t index);

// A pass of view of width x height (pass id none, class 2: the stages' compute and sprite
// passes) into colour target target, cleared first, or into no target when target is negative;
// named as AddPostStagePass names; null when the heap ran out.
RenderPass* AddPostSizedPass(RenderSceneView& view, RenderTargetRegistry& registry, int32_t width,
                             int32_t height, int32_t target, const char* name, int32_t index);

// The default render state into state, adding the source onto the target when additive.
void PostStageRenderState(uint32_t state[3], bool additive);

// A full-screen draw of program with parameters and the default render state into pass, adding
// its colour onto the target when additive; null when the heap ran out.
RenderDraw* AddPostStageDraw(RenderPass& pass, K4EffectCacheProgram* program,
                             const EffectParameterSet& parameters, bool additive = false);

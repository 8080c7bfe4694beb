// SunShaftsStage: the sun shafts of a post-processed view. Bright pixels around the sun are
// extracted from the HDR colour into a chain of ever smaller targets, smeared radially by blur
// passes that take turns between the smallest target and a partner of the same size, and the
// result is added onto the HDR colour, all in a "Sun Shafts" sub-view. Every pass reads its
// tuning from one BufferPost group made from the scene's "Sun Shafts - ..." settings, and the
// view camera's block (the sun's place on screen comes from its world position).
//
// The stage draws only with both of its programs (FX_SunShafts with its threshold, blur and
// composite passes, and FX_Copy): without either it adds nothing. The target sizes and the
// number of blur passes are bounded (SunShaftTargets): both come from scene data.
//
// Threads: the thread building the frame; the passes run on the render thread.
#pragma once

class RenderSceneView;
class RenderTargetRegistry;
class Scene;

// Adds the sun shafts of scene (null: none) to view; false when the scene does not have them on
// or something they need is missing (nothing is added then), or the frame ran out of memory.
bool RenderSunShafts(RenderSceneView& view, RenderTargetRegistry& registry, Scene* scene);

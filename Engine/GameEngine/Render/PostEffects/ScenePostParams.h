// ScenePostParams: a post-processed view's tuning values (PostEffectParams) gathered from its
// scene's colour settings and its camera, and the BufferPost constant group every post pass of
// the view reads them through.
//
// Scene settings are read from the scene's render settings, which its key setters keep (and
// clamp) as the keys change; a view without a scene reads every setting at its initial value.
//
// Threads: the thread building the frame.
#pragma once

#include <cstdint>

class Camera;
class EffectParameterGroup;
class GFXFrameContext;
class Scene;
struct EffectParameterSet;
struct PostEffectParams;
struct SceneRenderSettings;

// scene's render settings; without a scene, settings that all hold their initial values.
const SceneRenderSettings& ScenePostSettings(const Scene* scene);

// Fills params (first set to its defaults) from scene and camera (either may be null) for a view
// of width x height pixels. With depth of field on (the camera's, else the scene's) at a quality
// other than 0, and a camera, also its clamped amounts, blur radii in pixels of the
// depth-of-field targets and focus planes in units of the camera's far clip.
void FillScenePostEffectParams(PostEffectParams& params, Scene* scene, Camera* camera, int32_t width,
                               int32_t height);

// Adds to set a group holding BufferPost written from params on context's frame heap. False
// (set unchanged) when the frame ran out of memory.
bool AddPostConstantsGroup(EffectParameterSet& set, GFXFrameContext& context, const PostEffectParams& params,
                           int32_t renderHeight);

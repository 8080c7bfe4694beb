// ScenePostParams: a post-processed view's tuning values (PostEffectParams) gathered from its
// scene's colour settings and its camera, and the BufferPost constant group every post pass of
// the view reads them through.
//
// Scene settings are read from the scene agent's property set as the scene stores them: a
// missing key keeps its initial value, and values the scene clamps are clamped here the same
// way (white points above 0, black points, pivots and intensities at least 0, a negative sign
// turning a curve's mode on).
//
// Threads: the thread building the frame.
#pragma once

#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cstdint>

class Camera;
class EffectParameterGroup;
class GFXFrameContext;
class Scene;
struct EffectParameterSet;
struct PostEffectParams;

// The scene agent's property set, where the scene keeps its settings; null without one.
PropertySet* ScenePostSettings(Scene* scene);
// A setting of props (may be null), or fallback when it is missing.
template <typename T>
T ScenePostSetting(PropertySet* props, const char* key, T fallback) {
    const T* value = props != nullptr ? props->GetKeyValue<T>(Symbol(key), true) : nullptr;
    return value != nullptr ? *value : fallback;
}

// Fills params (first set to its defaults) from scene and camera (either may be null) for a view
// of width x height pixels.
void FillScenePostEffectParams(PostEffectParams& params, Scene* scene, Camera* camera, int32_t width,
                               int32_t height);

// Adds to set a group holding BufferPost written from params on context's frame heap. False
// (set unchanged) when the frame ran out of memory.
bool AddPostConstantsGroup(EffectParameterSet& set, GFXFrameContext& context, const PostEffectParams& params,
                           int32_t renderHeight);

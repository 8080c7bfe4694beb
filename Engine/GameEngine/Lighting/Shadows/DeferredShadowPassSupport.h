// DeferredShadowPassSupport: what the deferred shadow passes and the shadow trace share: the
// frame they record into (camera, registry, device frame, the configuration's switches), their
// programs, render states, constants and parameter bindings, their full-screen quads and the
// child views that render shadow maps.
//
// A full-screen quad "at a depth" is the full-screen triangle drawn by a pass whose viewport
// maps every depth to that one value (its own viewport with equal minimum and maximum depth),
// so that the depth test compares the scene with that depth at every pixel.
//
// Threads: the main thread while the frame is built; a scope lives for one builder call.
#pragma once

#include "Core/Math/Matrix4.h"

#include <cstdint>

class Camera;
class CascadeShadowCache;
class EffectParameterGroup;
class EnvironmentLight;
class GFXFrameContext;
class K4EffectCacheProgram;
class K4OcclusionView;
class K4Texture;
class LightManager;
class RenderPass;
class RenderScene;
class RenderSceneView;
class RenderTargetRegistry;
struct EffectParameterSet;
struct K4OcclusionNode;
struct LightFrameContext;
struct LightFrameInputs;
struct LightViewConstantsDesc;
struct RenderDraw;
struct RenderPassDescription;
struct SceneRenderSettings;
struct Sphere;

namespace DeferredShadowPass {

// Comparison functions, stencil operations, cull modes and blending of the render-state fields.
constexpr uint32_t kCompareLessEqual = 3;
constexpr uint32_t kCompareEqual = 2;
constexpr uint32_t kCompareGreaterEqual = 6;
constexpr uint32_t kCompareAlways = 7;
constexpr uint32_t kStencilKeep = 0;
constexpr uint32_t kStencilZero = 1;
constexpr uint32_t kStencilReplace = 2;
constexpr uint32_t kCullBack = 1;
constexpr uint32_t kCullFront = 2;
constexpr uint32_t kBlendMin = 3;
constexpr uint32_t kBlendOne = 1;
// The label of every program the passes ask for.
constexpr const char* kProgramLabel = "LightManager";

// The static feature key bit of an effect feature below 54.
constexpr uint64_t FeatureBit(int32_t feature) {
    return uint64_t{1} << feature;
}
// The name of the light's agent, "" without one.
const char* LightAgentName(const EnvironmentLight* light);
// Quads keep off the depth range's two ends.
float ClampQuadDepth(float depth);
// The pass draws its quads at depth (its own viewport over the whole target, depth range
// [depth, depth]).
void SetQuadDepth(RenderPassDescription& description, float depth);

struct ShadowPassScope {
    Camera* mpCamera = nullptr;
    RenderTargetRegistry* mpRegistry = nullptr;
    GFXFrameContext* mpContext = nullptr;
    RenderScene* mpScene = nullptr;
    int32_t mShaderQuality = 0;
    // The view camera's depth runs from far to near.
    bool mbInverted = false;
    // "lowreslight" is on.
    bool mbLowResFeature = false;
    // The key lights' passes run at quarter resolution: "lowreslight", or an anti-aliasing type
    // that is not temporal.
    bool mbLowRes = false;
    // "histencilshadow" is on.
    bool mbHiStencil = false;

    // Takes the frame from the inputs; false (nothing to record into) without a camera,
    // registry, device frame or render scene.
    bool Begin(const LightFrameContext& record, const LightFrameInputs& inputs);
    RenderTargetRegistry& Registry() const { return *mpRegistry; }
    GFXFrameContext& Context() const { return *mpContext; }
    uint32_t FrameNumber() const;
    // The scene's render settings, or null without a scene.
    static const SceneRenderSettings* Settings(const LightManager& manager);

    // The program of effect with the static features for view's variant key and the frame's
    // shader quality, labelled kProgramLabel; null when the package has none with passes.
    K4EffectCacheProgram* Program(RenderSceneView& view, int32_t effect, uint64_t features) const;
    // The default render state with depth inverted as the view camera's.
    void StartState(uint32_t state[3]) const;
    // With "histencilshadow" the pass record's hi-stencil option, in mode.
    void SetHiStencil(RenderPassDescription& description, int32_t mode) const;

    // A group holding "BufferShadow" filled from constants (and "BufferObject" from world when
    // given) pushed onto set; false when the frame ran out of memory.
    bool AddLightConstants(EffectParameterSet& set, const LightViewConstantsDesc& constants,
                           const Matrix4* world) const;
    // A group for the texture parameter id alone, pushed onto set; null when memory ran out.
    EffectParameterGroup* AddTextureGroup(EffectParameterSet& set, int32_t id) const;
    // Binds the shadow maps of an apply pass (render targets map0 and map1, or textures
    // texture0 and texture1, to the first and second shadow map; -1 or null for none) and,
    // with "lowreslight", the quarter-size linear depth and G-buffer 0, and declares the render
    // targets it binds as the pass's inputs.
    void BindMaps(RenderPass& pass, EffectParameterSet& set, int32_t map0, int32_t map1, K4Texture* texture0,
                  K4Texture* texture1) const;
    // The full-screen triangle with program, parameters and state into pass; null when the
    // triangle is not built or memory ran out.
    const RenderDraw* AddQuad(RenderPass& pass, K4EffectCacheProgram* program,
                              const EffectParameterSet& parameters, const uint32_t state[3]) const;

    // The cull view of a light camera with threshold as its size threshold; null when the frame
    // has no culling context.
    K4OcclusionView* CullView(Camera* camera, float threshold) const;
    // The node of a sphere tested against view.
    static const K4OcclusionNode* CullSphere(K4OcclusionView& view, const Sphere& sphere);
    // A child view of parent (pushed, with its own binding level) drawing depth from camera into
    // target through one shadow depth pass named passName, cleared first; the view is named by
    // viewName with the light's name. Null when the heap ran out.
    RenderSceneView* AddShadowMapView(RenderSceneView& parent, Camera* camera, K4OcclusionView* cullView,
                                      int32_t target, const char* viewName, const char* passName,
                                      const char* lightName) const;
    // The static map of cache at size x size (its texture "StaticShadowMap" made when missing and
    // registered as this frame's "Static ShadowMap <name>") and the view under parent that renders
    // it from camera; null when the texture cannot be made or the heap ran out.
    RenderSceneView* AddStaticMapView(CascadeShadowCache& cache, RenderSceneView& parent, Camera& camera,
                                      int32_t size, const char* lightName) const;
};

} // namespace DeferredShadowPass

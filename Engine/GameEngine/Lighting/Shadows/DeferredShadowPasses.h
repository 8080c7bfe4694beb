// DeferredShadowPasses: the passes that turn a frame's shadow maps into screen-space shadow
// terms in the deferred shadow targets (LightManager::ApplyLocalLightShadows,
// ApplyCascadeKeyShadow and ApplyStaticDynamicKeyShadow, defined in DeferredShadowPasses.cpp),
// and the two services of the shadow-map builder they call at quality 2, reached through hooks.
//
// Every light is applied by a stencil-masked pair of passes: a mark pass sets stencil bit 0 on
// the pixels the light's shadow may touch, and each apply pass shades only marked pixels,
// clearing the bit where it shaded, so that every pixel takes one shadow sample per light. The
// terms of several lights meet in the target by minimum blending, one channel per shadow layer
// (the key light's in alpha), or in red, green and blue for modulated shadows.
//
// Quarter resolution: the key lights' passes use the quarter-size targets when "lowreslight" is
// on or the anti-aliasing is not temporal (types 6 to 9); the local lights' always full size.
//
// Threads: the main thread while the frame is built; the hooks are installed at start-up.
#pragma once

#include <cstdint>

class Camera;
class K4OcclusionView;
class LightManager;
class RenderSceneView;
class StaticShadowCache;
struct EnvLightDesc;
struct LightFrameContext;
struct LightFrameInputs;
struct ShadowCasterLists;

// The shadow-map builder's services (collecting a light's casters and rendering a map of them
// for this frame only). Empty entries answer as a frame without casters does: no caster, no map,
// so that a cascade gets no passes and a local light its mark pass alone.
struct DeferredShadowMapHooks {
    // Fills out with the casters of the frame that the light (mobility 0 static, 1 stationary, 2
    // moveable; its tile index; its static cache, may be null) casts into the count cull views;
    // static-flagged casters only when includeStatic. The answer: bit v set for each view v that
    // received a caster, 0 for none.
    uint32_t (*mpCollectShadowCasters)(LightManager& manager, LightFrameContext& record,
                                       ShadowCasterLists& out, int32_t mobility, const EnvLightDesc& light,
                                       int32_t tileIndex, StaticShadowCache* cache,
                                       K4OcclusionView* const* cullViews, uint32_t count,
                                       bool includeStatic) = nullptr;
    // A square map of size texels named "ShadowMap <name>" holding the dynamic casters of lists
    // that the faceCount cameras (1, or the 4 faces of a point light) see, rendered in a view under
    // parent for the light groups; its render-target id, or -1 when nothing was rendered.
    int32_t (*mpAddTransientShadowMap)(LightManager& manager, LightFrameContext& record,
                                       const LightFrameInputs& inputs, RenderSceneView& parent,
                                       uint32_t groups, const ShadowCasterLists& lists,
                                       K4OcclusionView* cullView, Camera* cameras, uint32_t faceCount,
                                       int32_t size, const char* name) = nullptr;
};
void SetDeferredShadowMapHooks(const DeferredShadowMapHooks& hooks);
const DeferredShadowMapHooks& GetDeferredShadowMapHooks();
// Installs the light manager's own services (LightManager::CollectShadowCasters on the frame's
// object heap, LightManager::AddTransientShadowMap) as the hooks; graphics start-up does.
void InstallDeferredShadowMapHooks();

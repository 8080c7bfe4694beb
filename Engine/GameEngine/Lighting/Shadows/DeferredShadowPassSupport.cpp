/*
 * Supplies the steps from which a shadow pass is put together. Begin copies the frame's pointers
 * and switches into a ShadowPassScope, and the other scope methods that record something use those
 * pointers without checking them, so Begin must have returned true first. A pass then takes a
 * program, a start state and a parameter set, which AddQuad combines into one full-screen draw.
 * AddShadowMapView adds the child views that render depth, and AddStaticMapView builds on it for a
 * texture held in a light's cache. Failures come back as null or false and leave the caller to
 * skip the light or pass.
 */
#include "GameEngine/Lighting/Shadows/DeferredShadowPassSupport.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Shadows/LightViewConstants.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"

#include <algorithm>
#include <cstring>

namespace DeferredShadowPass {

namespace {

// Together these two bounds hold a quad depth strictly between 0 and 1: ClampQuadDepth(0.0f) gives
// 0.000001 and ClampQuadDepth(1.0f) gives 0.999999.
constexpr float kMinQuadDepth = 1e-6f;
constexpr float kMaxQuadDepth = 0.999999f;
// The depth format of the static map and the texture's name.
constexpr int32_t kStaticMapFormat = 30;
constexpr const char* kStaticMapName = "StaticShadowMap";

} // namespace

// The result points into the agent's own name, so it is for use while the agent lives and is not
// to be freed.
const char* LightAgentName(const EnvironmentLight* light) {
    return light != nullptr && light->mpAgent != nullptr ? light->mpAgent->mName.c_str() : "";
}

float ClampQuadDepth(float depth) {
    return std::clamp(depth, kMinQuadDepth, kMaxQuadDepth);
}

void SetQuadDepth(RenderPassDescription& description, float depth) {
    description.mbOwnViewport = true;
    description.mViewportScale = Vector2(1.0f, 1.0f);
    description.mViewportOffset = Vector2(0.0f, 0.0f);
    // A viewport computes minimum + z * (maximum - minimum). With both at 0.25 that is 0.25 + z *
    // 0, so the triangle's own z has no effect.
    description.mMinDepth = depth;
    description.mMaxDepth = depth;
}

// On false some members may already be set, so the scope must not be used further.
bool ShadowPassScope::Begin(const LightFrameContext& record, const LightFrameInputs& inputs) {
    mpCamera = inputs.mpCamera;
    mpRegistry = inputs.mpRegistry;
    mpContext = inputs.mpContext;
    // The record's own view wins; the scene of the inputs is the fallback.
    mpScene = record.mpView != nullptr ? record.mpView : inputs.mpRenderScene;
    if (mpCamera == nullptr || mpRegistry == nullptr || mpContext == nullptr || mpScene == nullptr) {
        return false;
    }
    mShaderQuality = record.mShaderQuality;
    mbInverted = mpCamera->IsReverseDepth();
    mbLowResFeature = RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_LowResLight);
    // This can be true while mbLowResFeature is false, with a non-temporal anti-aliasing type. Key
    // light passes choose their targets by mbLowRes, while BindMaps chooses its depth and G-buffer
    // inputs by mbLowResFeature.
    mbLowRes = mbLowResFeature ||
               !RenderPassDescription::IsTemporalAntiAliasing(RenderConfig::GetAntiAliasingType());
    mbHiStencil = RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_HiStencilShadow);
    return true;
}

uint32_t ShadowPassScope::FrameNumber() const {
    return static_cast<uint32_t>(mpScene->GetFrame().GetFrameNumber());
}

// The pointer leads into the scene itself, not to a copy. Callers replace null with 0 for each
// distance they read.
const SceneRenderSettings* ShadowPassScope::Settings(const LightManager& manager) {
    const Scene* scene = manager.GetScene();
    return scene != nullptr ? &scene->GetRenderSettings() : nullptr;
}

K4EffectCacheProgram* ShadowPassScope::Program(RenderSceneView& view, int32_t effect,
                                               uint64_t features) const {
    K4EffectCache* cache = K4EffectCache::Get();
    if (cache == nullptr) {
        return nullptr;
    }
    // The 64 feature bits travel as two words, low word first: FeatureBit(40) ends up as bit 8 of
    // key[1].
    const uint32_t key[2] = {static_cast<uint32_t>(features), static_cast<uint32_t>(features >> 32)};
    K4EffectCacheProgram* program =
        cache->GetProgramForFeatures(mpContext, FrameNumber(), static_cast<uint32_t>(effect), key,
                                     view.GetProgramFlags(), mShaderQuality, kProgramLabel);
    // A program without passes counts as missing, so callers have only null to test for.
    return program != nullptr && program->mPassCount > 0 ? program : nullptr;
}

// Overwrites all three words, so it has to come before any other field is set; a later call would
// wipe the stencil, depth and colour settings.
void ShadowPassScope::StartState(uint32_t state[3]) const {
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        state[w] = defaults.mData[w];
    }
    RenderStateFields::SetField(state, eRenderState_InvertDepth, mbInverted ? 1u : 0u);
}

// With the switch off the mode is forced to 0, so callers can pass their mode without testing the
// switch themselves.
void ShadowPassScope::SetHiStencil(RenderPassDescription& description, int32_t mode) const {
    description.mbHiStencil = mbHiStencil;
    description.mHiStencilMode = mbHiStencil ? mode : 0;
}

bool ShadowPassScope::AddLightConstants(EffectParameterSet& set, const LightViewConstantsDesc& constants,
                                        const Matrix4* world) const {
    EffectParameterMask mask;
    mask.Set(eEffectParameter_BufferShadow);
    if (world != nullptr) {
        mask.Set(eEffectParameter_BufferObject);
    }
    // AddGroupForMask hands back the memory of each constant buffer in this array, indexed by the
    // buffer's parameter id. Entries not asked for stay null.
    void* blocks[kEffectParameterConstantBufferCount] = {};
    if (set.AddGroupForMask(*mpContext, blocks, mask) == nullptr ||
        blocks[eEffectParameter_BufferShadow] == nullptr) {
        return false;
    }
    auto* shadow = static_cast<uint32_t*>(blocks[eEffectParameter_BufferShadow]);
    // The block is zeroed before Fill, so a word that Fill leaves alone reads as 0 and not as
    // whatever the heap held. kWords counts 32-bit words, hence the 4.
    std::memset(shadow, 0, LightViewConstants::kWords * 4);
    LightViewConstants::Fill(shadow, constants);
    if (world != nullptr) {
        // At this point the group is already on the set, so a caller that gets false should drop
        // the set, as the shadow passes do by skipping the light or cascade.
        if (blocks[eEffectParameter_BufferObject] == nullptr) {
            return false;
        }
        ObjectConstantsFill(*static_cast<BufferObject*>(blocks[eEffectParameter_BufferObject]), *world,
                            ObjectParameters());
    }
    return true;
}

// The group comes back empty: the caller still has to put a texture or render target into it under
// the same id.
EffectParameterGroup* ShadowPassScope::AddTextureGroup(EffectParameterSet& set, int32_t id) const {
    EffectParameterMask mask;
    mask.Set(id);
    return set.AddGroupForMaskNoConstants(mpContext->GetHeap(), mask);
}

void ShadowPassScope::BindMaps(RenderPass& pass, EffectParameterSet& set, int32_t map0, int32_t map1,
                               K4Texture* texture0, K4Texture* texture1) const {
    EffectParameterMask mask;
    // A map counts as present when either its target id or its texture is given. The mask must
    // name each slot before the group is made, because the group is laid out from it.
    const bool first = map0 >= 0 || texture0 != nullptr;
    const bool second = map1 >= 0 || texture1 != nullptr;
    if (first) {
        mask.Set(eEffectParameter_Sampler_sEVSMShadow0);
    }
    if (second) {
        mask.Set(eEffectParameter_Sampler_sEVSMShadow1);
    }
    // The linear depth and G-buffer the apply reads, at a quarter of the size with "lowreslight":
    // bound here either way, since the pass's draws carry no other set that binds them.
    mask.Set(eEffectParameter_Sampler_sLinearDepthMap);
    mask.Set(eEffectParameter_Sampler_sGBuffer0Map);
    EffectParameterGroup* group = set.AddGroupForMaskNoConstants(mpContext->GetHeap(), mask);
    // Without a group nothing is bound and no input is declared on the pass.
    if (group == nullptr) {
        return;
    }
    // A target id takes precedence over a texture. Only render targets are declared as inputs of
    // the pass; a plain texture such as the cached static map has no target id to declare.
    const auto bind = [&](int32_t id, int32_t target, K4Texture* texture) {
        if (target >= 0) {
            group->SetRenderTexture(id, 0, target, false);
            pass.AddInput(*mpRegistry, target);
        } else if (texture != nullptr) {
            group->SetTexture(id, texture, 0);
        }
    };
    if (first) {
        bind(eEffectParameter_Sampler_sEVSMShadow0, map0, texture0);
    }
    if (second) {
        bind(eEffectParameter_Sampler_sEVSMShadow1, map1, texture1);
    }
    bind(eEffectParameter_Sampler_sLinearDepthMap,
         mbLowResFeature ? eRenderTargetID_LinearDepthQuarter : eRenderTargetID_LinearDepth, nullptr);
    bind(eEffectParameter_Sampler_sGBuffer0Map,
         mbLowResFeature ? eRenderTargetID_GBuffer0Quarter : eRenderTargetID_GBuffer0, nullptr);
}

// The returned draw is the one stored in the pass, which lets the cascade code copy it for its
// stencil clear.
const RenderDraw* ShadowPassScope::AddQuad(RenderPass& pass, K4EffectCacheProgram* program,
                                           const EffectParameterSet& parameters,
                                           const uint32_t state[3]) const {
    RenderDraw draw;
    if (!RenderUtility::SetFullScreenTriangle(draw, FrameNumber())) {
        return nullptr;
    }
    draw.mpProgram = program;
    // The set is copied here, so groups pushed onto it afterwards do not reach this draw. BindMaps
    // therefore has to run before AddQuad.
    draw.mParameters = parameters;
    for (int32_t w = 0; w < 3; ++w) {
        draw.mRenderState[w] = state[w];
    }
    // The triangle covers the screen from either side.
    RenderStateFields::SetField(draw.mRenderState, eRenderState_CullMode, 0);
    return pass.AddDraw(draw);
}

// A threshold of 0 is what the static map uses, to keep small casters; the cascade and dynamic
// maps pass the configured visibility threshold.
K4OcclusionView* ShadowPassScope::CullView(Camera* camera, float threshold) const {
    return RenderAddCameraCullingView(mpScene->GetFrame(), camera, threshold, 0);
}

const K4OcclusionNode* ShadowPassScope::CullSphere(K4OcclusionView& view, const Sphere& sphere) {
    K4OcclusionQuery query;
    query.mSphere = sphere;
    return K4OcclusionFrame::AddSphereQuery(view, query);
}

RenderSceneView* ShadowPassScope::AddShadowMapView(RenderSceneView& parent, Camera* camera,
                                                   K4OcclusionView* cullView, int32_t target,
                                                   const char* viewName, const char* passName,
                                                   const char* lightName) const {
    RenderSceneViewDescription description;
    description.mpCamera = camera;
    description.mpCullingData = cullView;
    // A shadow view: meshes draw their depth into its shadow depth pass.
    description.mViewKind = eRenderViewKind_LightShadow;
    RenderSceneView* view = parent.PushNewSubView(true, true, false, description);
    if (view == nullptr) {
        return nullptr;
    }
    view->SetName(viewName, lightName);
    RenderPassDescription pass;
    pass.mPassId = eRenderPass_ShadowMap;
    pass.mPassClass = 1;
    pass.mTargets.SetDepth(target, 0, 0);
    pass.mbClearDepth = true;
    pass.mbClearOnTargetChange = false;
    // If the pass cannot be added the view is still returned, only without a shadow depth pass.
    if (RenderPass* shadowPass = view->AddPass(pass, mpRegistry)) {
        shadowPass->SetName("%s", passName);
    }
    return view;
}

// The texture outlives the frame in the cache, while its render target id is allocated again on
// each call. An existing texture is reused without comparing its size, so the caller must drop it
// first when size changes, as RebuildStaticMap does.
RenderSceneView* ShadowPassScope::AddStaticMapView(CascadeShadowCache& cache, RenderSceneView& parent,
                                                   Camera& camera, int32_t size,
                                                   const char* lightName) const {
    if (cache.mpStaticShadowTexture == nullptr) {
        auto* texture = new K4Texture();
        texture->mName = kStaticMapName;
        RenderTargetDesc desc;
        desc.mWidth = size;
        desc.mHeight = size;
        desc.mMipCount = 1;
        desc.mUsage = kStaticMapFormat;
        if (!CreateRenderTargetFromDesc(*texture, desc, RenderDevice::GetDeviceFlags())) {
            // The cache pointer is still null here, so the next call tries to create the texture
            // again.
            K4RenderResource::QueueDelete(texture);
            return nullptr;
        }
        cache.mpStaticShadowTexture = texture;
    }
    RenderTargetDescription target;
    target.mWidth = size;
    target.mHeight = size;
    target.mMipCount = 1;
    target.mFormat = kStaticMapFormat;
    const int32_t id =
        mpRegistry->AllocateTextureRenderTarget(mpContext, cache.mpStaticShadowTexture, target);
    if (id < 0) {
        return nullptr;
    }
    mpRegistry->NameRenderTarget(id, "Static ShadowMap %s", lightName);
    // Every static caster is drawn into the map whatever its size on screen.
    K4OcclusionView* cullView = CullView(&camera, 0.0f);
    return AddShadowMapView(parent, &camera, cullView, id, "Static ShadowMap %s", "Static ShadowMap Pass",
                            lightName);
}

} // namespace DeferredShadowPass

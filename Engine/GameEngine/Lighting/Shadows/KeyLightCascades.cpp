// The cascaded shadow maps of directional key lights: the processor path of qualities 3 and 4
// (one light camera and one view per cascade, straight into the cascade's shadow-atlas layer), the
// GPU path of quality 0 (splits and cascade boxes computed by compute programs, every cascade drawn
// by one instanced view into one cascade atlas, then turned into moment maps in the shadow atlas,
// with the cascade view's depth-feedback culling record when "depthcullshadows" is on), and the
// dispatch of the frame's GPU shadow-caster culling.
//
// Both paths split the same range the same way (CascadeShadowMath), so the cascades of the GPU
// path are the ones the processor works out for it: its light cameras are fitted on the processor
// too, for the culling of the casters and for the cascade matrices the lit draws read from the
// light-environment blocks.
#include "GameEngine/Lighting/LightManager.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Shadows/CascadeDepthFeedback.h"
#include "GameEngine/Lighting/Shadows/LightViewConstants.h"
#include "GameEngine/Lighting/Shadows/ShadowBatchAllocator.h"
#include "GameEngine/Lighting/Shadows/ShadowCameras.h"
#include "GameEngine/Lighting/Shadows/ShadowCasters.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/PostStageProgram.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Lighting/Shadows/CascadeShadowMath.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"
#include "Render/Lighting/Shadows/ShadowGeometry.h"

#include <algorithm>
#include <cstring>

namespace {

using CascadeShadows::kMaxCascades;

// The scene's shadow settings the cascades read: the values the scene keeps from its keys
// ("LightEnv Shadow Min Distance", "... Max Distance", "... Cascade Split Bias" and "... Moment
// Bias"), the ones every other shadow pass reads; all 0 without a scene.
struct CascadeSettings {
    float mMinDistance = 0.0f;
    float mMaxDistance = 0.0f;
    float mSplitBias = 0.0f;
    float mMomentBias = 0.0f;
};

CascadeSettings ReadCascadeSettings(const Scene* scene) {
    CascadeSettings settings;
    if (scene != nullptr) {
        const SceneRenderSettings& kept = scene->GetRenderSettings();
        settings.mMinDistance = kept.mLightEnvShadowMinDistance;
        settings.mMaxDistance = kept.mLightEnvShadowMaxDistance;
        settings.mSplitBias = kept.mLightEnvShadowCascadeSplitBias;
        settings.mMomentBias = kept.mLightEnvShadowMomentBias;
    }
    return settings;
}

const char* LightName(const EnvironmentLight* light) {
    return light != nullptr && light->mpAgent != nullptr ? light->mpAgent->mName.c_str() : "";
}

// The casters' box, or the empty box when the frame has none.
void CasterBox(const LightFrameContext& record, Vector3& min, Vector3& max) {
    min = record.mCasterBounds.mMin;
    max = record.mCasterBounds.mMax;
}

RenderFrame* FrameOf(const LightFrameInputs& inputs) {
    return inputs.mpRenderScene != nullptr ? &inputs.mpRenderScene->GetFrame() : nullptr;
}

K4OcclusionView* ShadowCullView(const LightFrameInputs& inputs, Camera& camera, int32_t quality) {
    RenderFrame* frame = FrameOf(inputs);
    return frame != nullptr ? RenderAddCameraCullingView(
                                  *frame, &camera, RenderConfig::GetShadowVisibilityThreshold(quality), 0)
                            : nullptr;
}

// A per-frame buffer of the cascades: made or marked used for this frame, written by the GPU.
K4GFXBuffer* AcquireCascadeBuffer(GFXFrameContext& context, uint32_t format, uint32_t usage, uint32_t count) {
    GFXBufferCache* cache = GFXBufferCache::Get();
    if (cache == nullptr) {
        return nullptr;
    }
    GFXBufferCache::BufferKey key;
    key.mFormat = format;
    key.mRequestFlags = 2;
    key.mUsage = usage;
    key.mCount = count;
    GFXBufferCache::BufferResult result;
    return cache->AcquireBuffer(context.GetCacheList(), &context, result, key) ? result.mpBuffer : nullptr;
}

// A compute pass of view (no pass id) with one dispatch of program over work threads; the
// dispatch binds parameters and buffer at id.
RenderDispatch* AddCascadeComputePass(RenderSceneView& view, RenderTargetRegistry* registry, const char* name,
                                      K4EffectCacheProgram* program, const EffectParameterSet& parameters,
                                      int32_t id, K4GFXBuffer* buffer, uint32_t work) {
    RenderPassDescription description;
    description.mPassId = eRenderPass_None;
    description.mPassClass = 2;
    description.mWidth = 1;
    description.mHeight = 1;
    RenderPass* pass = view.AddPass(description, registry);
    if (pass == nullptr) {
        return nullptr;
    }
    pass->SetName("%s", name);
    LinearHeap& heap = view.GetHeap();
    EffectParameterSet set = parameters;
    EffectParameterGroup* group = set.AddGroup(heap, id);
    if (group == nullptr) {
        return nullptr;
    }
    group->SetBuffer(id, buffer, 0);
    RenderDispatch* dispatch = pass->AddNewDispatch(set);
    if (dispatch == nullptr) {
        return nullptr;
    }
    dispatch->mpProgram = program;
    dispatch->mWorkSize[0] = work;
    return dispatch;
}

// The casters of the record the key light takes into view: those of its groups and tile, with some
// importance, that the view's cull view finds visible. With depth-feedback culling every caster of
// the light's groups and tile also joins the feedback record, whatever the cull view answers.
void AssignKeyLightCasters(const LightFrameContext& record, const KeyLightEntry& key, RenderSceneView& view,
                           K4OcclusionView* cull, CascadeDepthFeedbackRecord* feedback) {
    const bool ownTile = static_cast<uint32_t>(key.mTileIndex) < record.mTileCount;
    for (uint32_t i = 0; i < record.mShadowCasterCount && record.mpShadowCasters != nullptr; ++i) {
        const ShadowCasterEntry& caster = record.mpShadowCasters[i];
        if (caster.mShadowImportance < 1e-6f || (caster.mLightGroupMask & key.mDesc.mGroups) == 0 ||
            (ownTile && caster.mTileIndex != key.mTileIndex)) {
            continue;
        }
        if (feedback != nullptr) {
            feedback->Append(caster);
        }
        const K4OcclusionNode* node = nullptr;
        if (cull != nullptr) {
            K4OcclusionQuery query;
            query.mWeight = caster.mShadowDistanceScale;
            query.mSphere = caster.mSphere;
            node = K4OcclusionFrame::AddSphereQuery(*cull, query);
            if (!K4OcclusionFrame::IsVisible(node)) {
                continue;
            }
        }
        LightManager::AssignShadowCaster(record, view.GetHeap(), caster.mObjectIndex, view, node);
    }
}

// The "Make EVSM" pass of cascade index in view: the cascade's row of the cascade atlas turned
// into moment maps in the cascade's shadow-atlas layer, blurred as its filter radius asks
// (programs CS_EnvLightMakeEVSM_Linear_Blur0, _Blur3x3 and _Blur9x9 with the atlas-layer feature).
// The cascade's index and its first row in the cascade atlas are in the simple block (sIndex,
// sCopyOffset) beside the cascade's shadow constants.
void AddCascadeEVSMPass(RenderSceneView& view, RenderTargetRegistry* registry, GFXFrameContext& context,
                        const LightViewConstantsDesc& constants, int32_t index, int32_t cascadeAtlas,
                        int32_t atlasTarget, const ShadowAtlasSlot& slot, uint32_t resolution) {
    // Blur kinds from the filter radius: none, 3 x 3, 9 x 9.
    static constexpr int32_t kPrograms[3] = {eEffectType_CS_EnvLightMakeEVSM_Linear_Blur0,
                                             eEffectType_CS_EnvLightMakeEVSM_Linear_Blur3x3,
                                             eEffectType_CS_EnvLightMakeEVSM_Linear_Blur9x9};
    const float r = constants.mFilterRadius;
    const int32_t blur = r > 1.5f ? 2 : r > 0.01f ? 1 : 0;
    // Feature 44: the result goes into a layer of the shadow atlas.
    constexpr uint64_t kAtlasLayerFeature = uint64_t{1} << eEffectFeature_POST_TEXTURE_ARRAY;
    K4EffectCacheProgram* program = PostStageProgram(view, kPrograms[blur], "EVSM", kAtlasLayerFeature);

    RenderPassDescription description;
    description.mPassId = eRenderPass_None;
    description.mPassClass = 2;
    description.mWidth = static_cast<int32_t>(resolution);
    description.mHeight = static_cast<int32_t>(resolution);
    description.mViewportScale = Vector2(slot.GetUVScale(), slot.GetUVScale());
    description.mViewportOffset = slot.GetUVOffset();
    RenderPass* pass = view.AddPass(description, registry);
    if (pass == nullptr) {
        return;
    }
    pass->SetName("Make EVSM");
    if (registry != nullptr) {
        pass->AddInput(*registry, cascadeAtlas);
    }
    EffectParameterMask mask;
    mask.Set(eEffectParameter_BufferShadow);
    mask.Set(eEffectParameter_BufferSimple);
    mask.Set(eEffectParameter_Sampler_sPostInput0);
    mask.Set(eEffectParameter_Sampler_sPostOutput0);
    EffectParameterSet parameters;
    void* pointers[kEffectParameterConstantBufferCount] = {};
    EffectParameterGroup* group = parameters.AddGroupForMask(context, pointers, mask);
    if (group == nullptr) {
        return;
    }
    if (pointers[eEffectParameter_BufferShadow] != nullptr) {
        LightViewConstants::Fill(static_cast<uint32_t*>(pointers[eEffectParameter_BufferShadow]), constants);
    }
    if (auto* simple = static_cast<uint32_t*>(pointers[eEffectParameter_BufferSimple])) {
        // sCopyOffset (words 28, 29), sCopySize (30, 31), sIndex (32).
        const uint32_t words[5] = {0, static_cast<uint32_t>(index) * resolution, resolution, resolution,
                                   static_cast<uint32_t>(index)};
        std::memcpy(simple + 28, words, sizeof(words));
    }
    group->SetRenderTexture(eEffectParameter_Sampler_sPostInput0, 0, cascadeAtlas, false);
    // The atlas layer of the cascade's slot: first slice, one slice.
    const uint64_t layer = uint64_t{slot.GetLayer()} | uint64_t{1} << 16;
    group->SetRenderTexture(eEffectParameter_Sampler_sPostOutput0, layer, atlasTarget, true);
    RenderDispatch* dispatch = pass->AddNewDispatch(parameters);
    if (dispatch == nullptr) {
        return;
    }
    dispatch->mpProgram = program;
    dispatch->mWorkSize[0] = resolution;
    dispatch->mWorkSize[1] = resolution;
    group->MarkResourcesUsed(context);
}

} // namespace

K4GFXBuffer* LightManager::AddLightBoundsPasses(RenderSceneView& view, bool requested) {
    if (requested && RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_OptimizeSDSM)) {
        // Asked for so that they are made, though no pass reads them yet.
        PostStageProgram(view, eEffectType_CS_ShadowCascadeBounds_Pass0, "LightManager");
        PostStageProgram(view, eEffectType_CS_ShadowCascadeBounds_PassN, "LightManager");
    }
    return nullptr;
}

uint32_t LightManager::BuildKeyLightCascadesCpu(LightFrameContext& record, const LightFrameInputs& inputs,
                                                int32_t keyIndex) const {
    // 1. The render view and the cascades' atlas layers.
    if (keyIndex < 0 || static_cast<uint32_t>(keyIndex) >= record.mKeyLightCount ||
        inputs.mpMainView == nullptr || inputs.mpCamera == nullptr || inputs.mpHeap == nullptr ||
        record.mpShadowView == nullptr) {
        return 0;
    }
    KeyLightEntry& key = record.mpKeyLightEntries[keyIndex];
    CascadeShadowCache* cache = key.mpCascadeCache;
    const int32_t quality = record.mQuality;
    const int32_t count =
        quality == eRenderQuality_LowPlus || quality == eRenderQuality_Low || quality == eRenderQuality_Lowest
            ? 3
            : 4;
    if (cache == nullptr || !cache->AllocateCascades(static_cast<uint32_t>(count))) {
        return 0;
    }
    // 2. Range, eye and splits.
    Camera& camera = *inputs.mpCamera;
    const CascadeSettings settings = ReadCascadeSettings(mpScene);
    const CascadeShadows::DepthRange range = CascadeShadows::ShadowDepthRange(
        camera.GetNearClip(), std::min(camera.GetFarClip(), CascadeShadows::kCpuFarLimit),
        settings.mMinDistance, settings.mMaxDistance);
    Vector3 boxMin;
    Vector3 boxMax;
    CasterBox(record, boxMin, boxMax);
    const Vector3 eye = CascadeShadows::LightEyePosition(boxMin, boxMax, key.mDirection);
    CascadeShadows::Splits splits;
    CascadeShadows::ComputeSplits(splits, count, CascadeShadows::SplitLambda(count, settings.mSplitBias),
                                  range);
    cache->mShadowFar = range.mFar;
    cache->mCascadeCount = static_cast<uint32_t>(count);
    cache->mLargestRenderedFar = 0.0f;

    // 3. A camera and a cull view for every cascade the casters reach.
    LinearHeap& heap = record.mpShadowView->GetHeap();
    const Quaternion& rotation = key.mDesc.mWorldTransform.mRot;
    Camera* cameras[kMaxCascades] = {};
    K4OcclusionView* cullViews[kMaxCascades] = {};
    int32_t cascadeOf[kMaxCascades] = {};
    int32_t made = 0;
    for (int32_t j = 0; j < splits.mCount; ++j) {
        Camera* light = NewCascadeLightCamera(heap, camera, eye, rotation, boxMin, boxMax, splits.mNear[j],
                                              splits.mFar[j]);
        if (light == nullptr) {
            continue;
        }
        cameras[made] = light;
        cullViews[made] = ShadowCullView(inputs, *light, quality);
        cascadeOf[made] = j;
        ++made;
    }

    // 4. The casters of every cascade.
    const bool moveable = key.mDesc.mMobility == eLightEnvMobility_Moveable;
    ShadowCasterLists casters;
    const uint32_t views = CollectShadowCasters(
        record, *inputs.mpHeap, casters, moveable ? eLightEnvMobility_Moveable : eLightEnvMobility_Stationary,
        key.mDesc, key.mTileIndex, nullptr, cullViews, static_cast<uint32_t>(made),
        !inputs.mbBakedShadows || moveable);

    // 5. A view for every cascade with casters.
    const char* name = LightName(key.mpLight);
    uint32_t rendered = 0;
    for (int32_t l = 0; l < made; ++l) {
        if ((views & (1u << l)) == 0) {
            continue;
        }
        const int32_t q = cascadeOf[l];
        const ShadowAtlasSlot& slot = cache->mSlots[q];
        if (AddCascadeShadowView(record, inputs, *record.mpShadowView, cameras[l], cullViews[l], casters,
                                 static_cast<uint32_t>(l), slot, name) == nullptr) {
            continue;
        }
        key.mRenderedCascades |= 1u << q;
        ShadowTextureMatrix(cache->mShadowTextureMatrices[q], *cameras[l],
                            key.mDesc.mShadowDepthBias * 0.01f);
        cache->mLargestRenderedFar = std::max(cache->mLargestRenderedFar, splits.mFar[q]);
        ++record.mShadowViewCount;
        record.mShadowCost += slot.GetCost();
        rendered |= 1u << q;
    }
    if (rendered != 0) {
        key.mShadowTarget = record.mShadowAtlasTarget;
    }
    return rendered;
}

namespace {

// The cascade view's passes: the compute pass over the whole cascade atlas, then the depth pass
// that clears and draws it.
void AddCascadeViewPasses(RenderSceneView& view, RenderTargetRegistry* registry, uint32_t resolution,
                          int32_t count, int32_t atlas) {
    RenderPassDescription compute;
    compute.mPassId = eRenderPass_Main_Compute;
    compute.mPassClass = 1;
    compute.mWidth = static_cast<int32_t>(resolution);
    compute.mHeight = count * static_cast<int32_t>(resolution);
    if (RenderPass* pass = view.AddPass(compute, registry)) {
        pass->SetName("Cascade ShadowMap Compute");
    }
    RenderPassDescription depth;
    depth.mPassId = eRenderPass_ShadowMap;
    depth.mPassClass = 1;
    depth.mTargets.SetDepth(atlas, 0, 0);
    depth.mbClearDepth = true;
    depth.mClearDepth = 1.0f;
    depth.mbUseOwnClearValues = true;
    if (RenderPass* pass = view.AddPass(depth, registry)) {
        pass->SetName("Cascade ShadowMap Pass");
    }
}

// What a depth-feedback record culls the casters against: the camera's view, the light camera's
// range and placement, and the casters' box.
void DescribeFeedbackView(CascadeDepthFeedbackRecord& feedback, Camera& camera, int32_t quality,
                          const CascadeShadows::DepthRange& range, const Vector3& eye,
                          const Quaternion& rotation, const Vector3& boxMin, const Vector3& boxMax) {
    feedback.mViewMatrix = camera.GetViewMatrix();
    // The casters' distance scales (their eleventh bound) scale the quality's shadow
    // threshold, as in their importance and in the cull views.
    feedback.mThresholdScale = RenderConfig::GetShadowVisibilityThreshold(quality);
    feedback.mCameraNear = camera.GetNearClip();
    feedback.mCameraFar = camera.GetFarClip();
    camera.GetFieldOfViewRadians(feedback.mHorizontalFieldOfView, feedback.mVerticalFieldOfView);
    feedback.mAspect = camera.GetAspectRatio();
    feedback.mShadowNear = range.mNear;
    feedback.mShadowFar = range.mFar;
    feedback.mLightEye = eye;
    feedback.mLightRotation = rotation;
    feedback.mCasterBoundsMin = boxMin;
    feedback.mCasterBoundsMax = boxMax;
}

// The moment maps of a key light's cascades: one conversion pass per cascade, from its rows of
// the cascade atlas into its layer of the shadow atlas, each counted as a shadow view.
void AddCascadeMomentMaps(LightFrameContext& record, const KeyLightEntry& key, RenderSceneView& shadowView,
                          RenderTargetRegistry* registry, GFXFrameContext& context, Camera& camera,
                          const LightViewConstantsDesc& constants, int32_t count, int32_t atlas,
                          uint32_t resolution, const char* name) {
    const CascadeShadowCache* cache = key.mpCascadeCache;
    RenderSceneViewDescription convert;
    convert.mpCamera = &camera;
    convert.mViewKind = 1;
    RenderSceneView* evsm = shadowView.PushNewSubView(true, true, false, convert);
    if (evsm == nullptr) {
        return;
    }
    evsm->SetName("Convert Key EVSM %s", name);
    for (int32_t i = 0; i < count; ++i) {
        const ShadowAtlasSlot& slot = cache->mSlots[i];
        ++record.mShadowViewCount;
        record.mShadowCost += slot.GetCost();
        LightViewConstantsDesc filtered = constants;
        filtered.mFilterRadius = key.mDesc.mShadowSoftness > 0.001f && i < kMaxCascades
                                     ? key.mDesc.mShadowCascadeFilterRadius[i]
                                     : 0.0f;
        // The conversion reads cascade i's rows of the cascade atlas.
        filtered.mArrayIndex = i;
        AddCascadeEVSMPass(*evsm, registry, context, filtered, i, atlas, record.mShadowAtlasTarget, slot,
                           resolution);
    }
}

} // namespace

void LightManager::BuildKeyLightCascades(LightFrameContext& record, const LightFrameInputs& inputs,
                                         int32_t keyIndex) const {
    // 1. The render view and the cascades' atlas layers.
    if (keyIndex < 0 || static_cast<uint32_t>(keyIndex) >= record.mKeyLightCount ||
        inputs.mpMainView == nullptr || inputs.mpCamera == nullptr || inputs.mpHeap == nullptr ||
        record.mpShadowView == nullptr) {
        return;
    }
    KeyLightEntry& key = record.mpKeyLightEntries[keyIndex];
    CascadeShadowCache* cache = key.mpCascadeCache;
    const int32_t quality = record.mQuality;
    const int32_t count = GetCascadeCount(quality, RenderConfig::GetShadowQuality());
    if (cache == nullptr || !cache->AllocateCascades(static_cast<uint32_t>(count))) {
        return;
    }
    // 2. The update budget (never below 0; a negative budget is unlimited).
    if (record.mShadowUpdateBudget >= 0) {
        record.mShadowUpdateBudget -= std::min(record.mShadowUpdateBudget, count);
    }
    cache->mCascadeCount = static_cast<uint32_t>(count);

    // 3. Range and eye; one light camera over the whole range.
    Camera& camera = *inputs.mpCamera;
    const Matrix4 inverseView = camera.GetViewMatrix().Inverse();
    const CascadeSettings settings = ReadCascadeSettings(mpScene);
    const CascadeShadows::DepthRange range = CascadeShadows::ShadowDepthRange(
        camera.GetNearClip(), camera.GetFarClip(), settings.mMinDistance, settings.mMaxDistance);
    Vector3 boxMin;
    Vector3 boxMax;
    CasterBox(record, boxMin, boxMax);
    const Vector3 eye = CascadeShadows::LightEyePosition(boxMin, boxMax, key.mDirection);
    LinearHeap& heap = record.mpShadowView->GetHeap();
    Camera* light = heap.NewObject<Camera>();
    Vector3 corners[8];
    camera.GetFrustumCorners(corners, range.mNear, range.mFar);
    const Quaternion& rotation = key.mDesc.mWorldTransform.mRot;
    if (light == nullptr || !FitCascadeLightCamera(*light, corners, eye, rotation, boxMin, boxMax)) {
        // No caster lies over the view: nothing casts a key-light shadow this frame.
        cache->AllocateCascades(0);
        return;
    }
    cache->mLargestRenderedFar = range.mFar;
    const Matrix4& lightView = light->GetViewMatrix();
    const float lambda = CascadeShadows::SplitLambda(count, settings.mSplitBias);
    // The cascades the GPU fits, worked out here as well: the matrices the lit draws read.
    CascadeShadows::Splits splits;
    CascadeShadows::ComputeSplits(splits, count, lambda, range);
    for (int32_t i = 0; i < splits.mCount; ++i) {
        Vector3 slice[8];
        camera.GetFrustumCorners(slice, splits.mNear[i], splits.mFar[i]);
        CascadeShadows::CascadeOrthoBox box;
        if (!CascadeShadows::FitCascadeOrthoBox(box, lightView, slice, boxMin, boxMax)) {
            continue;
        }
        cache->mShadowTextureMatrices[i] =
            Matrix4::Multiply(Matrix4::Multiply(lightView, CascadeShadows::CascadeProjection(box)),
                              ShadowClipToTexture(key.mDesc.mShadowDepthBias * 0.01f));
        key.mRenderedCascades |= 1u << i;
    }
    GFXFrameContext* context = inputs.mpContext;
    if (context == nullptr) {
        return;
    }

    // 4. The cascade buffers.
    key.mpCascadeDistances = AcquireCascadeBuffer(
        *context, 8, eGFXBufferUsage_ShaderResource | eGFXBufferUsage_UnorderedAccess | eGFXBufferUsage_Raw,
        kMaxCascades + 1);
    key.mpCascades =
        AcquireCascadeBuffer(*context, 4, eGFXBufferUsage_ShaderResource | eGFXBufferUsage_UnorderedAccess,
                             CascadeShadows::kCascadeRecordRows * static_cast<uint32_t>(count) + 1);
    if (key.mpCascadeDistances == nullptr || key.mpCascades == nullptr) {
        return;
    }

    // 5. The cascades' parameters: the shadow constants and the cascade buffer.
    const uint32_t resolution = ShadowAtlas::GetLayerResolution(0);
    LightViewConstantsDesc constants;
    constants.mpCamera = &camera;
    constants.mMatrices[0] = Matrix4::Multiply(inverseView, lightView);
    constants.mViewMatrix = lightView;
    constants.mSceneMin = boxMin;
    constants.mSceneMax = boxMax;
    constants.mResolution = static_cast<int32_t>(resolution);
    constants.mFilterRadius = 0.0f;
    constants.mSoftness = key.mDesc.mShadowSoftness;
    constants.mCascadeSplitLambda = lambda;
    constants.mMinDepth = range.mNear;
    constants.mMaxDepth = range.mFar;
    constants.mMomentBias = settings.mMomentBias;
    constants.mCascadeCount = static_cast<uint32_t>(count);
    EffectParameterMask mask;
    mask.Set(eEffectParameter_BufferShadow);
    mask.Set(eEffectParameter_sBufferShadowCascades);
    EffectParameterSet cascadeSet;
    void* pointers[kEffectParameterConstantBufferCount] = {};
    EffectParameterGroup* group = cascadeSet.AddGroupForMask(*context, pointers, mask);
    if (group == nullptr || pointers[eEffectParameter_BufferShadow] == nullptr) {
        return;
    }
    LightViewConstants::Fill(static_cast<uint32_t*>(pointers[eEffectParameter_BufferShadow]), constants);
    group->SetBuffer(eEffectParameter_sBufferShadowCascades, key.mpCascades, 0);

    // 6 to 8. The split distances and the cascade boxes, on the GPU.
    RenderSceneView& shadowView = *record.mpShadowView;
    RenderTargetRegistry* registry = inputs.mpRegistry;
    AddCascadeComputePass(
        shadowView, registry, "Compute shadow cascade distances",
        PostStageProgram(shadowView, eEffectType_CS_ShadowCascades_Manual, "LightManager_ForwardShadow"),
        cascadeSet, eEffectParameter_sBufferOutput0, key.mpCascadeDistances, 1);
    AddLightBoundsPasses(shadowView, false);
    AddCascadeComputePass(shadowView, registry, "Compute shadow cascade frustum",
                          PostStageProgram(shadowView, eEffectType_CS_ShadowCascades, "LightManager"),
                          cascadeSet, eEffectParameter_sBufferInput0, key.mpCascadeDistances,
                          static_cast<uint32_t>(count));

    // 9. The cascade atlas: the cascades one above the other.
    const char* name = LightName(key.mpLight);
    if (registry == nullptr) {
        return;
    }
    const int32_t atlas = registry->AllocateRenderTarget2D(static_cast<int32_t>(resolution),
                                                           count * static_cast<int32_t>(resolution),
                                                           ShadowAtlas::kDepthFormat, -1);
    if (atlas < 0) {
        return;
    }
    registry->NameRenderTarget(atlas, "Cascade Shadow Atlas %s", name);
    key.mShadowTarget = atlas;

    // 11 (made first, for the view's bits). The depth-feedback record, with room for every
    // caster of the frame.
    CascadeDepthFeedbackRecord* feedback =
        RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_DepthCullShadows)
            ? CascadeDepthFeedbackRecord::Create(heap, record.mShadowCasterCount)
            : nullptr;

    // 10. The cascade view: every caster drawn once per cascade into its row. With a feedback
    // record it keeps a visibility bit per object of the frame, which gates the object's shadow
    // draws: only the casters the record's callback marks are drawn.
    RenderSceneViewDescription description;
    description.mpCamera = light;
    description.mViewKind = 4;
    description.mOpaque[0] = static_cast<int32_t>(key.mDesc.mGroups);
    description.mOpaque[1] = count;
    if (feedback != nullptr) {
        description.mVisibilityBitCount = static_cast<int32_t>(record.mObjectCount);
    }
    // The one light camera spans every cascade, out to the shadow range's far end, so a caster's
    // size in it says nothing of its size in the near cascades that draw it largest: the view
    // culls by the light's volume alone, and each cascade's own test is the GPU culling's.
    RenderFrame* frame = FrameOf(inputs);
    description.mpCullingData =
        frame != nullptr ? RenderAddCameraCullingView(*frame, light, 0.0f, 0) : nullptr;
    EffectParameterMask cascadesOnly;
    cascadesOnly.Set(eEffectParameter_sBufferShadowCascades);
    if (EffectParameterGroup* bound =
            description.mParameters.AddGroupForMaskNoConstants(heap, cascadesOnly)) {
        bound->SetBuffer(eEffectParameter_sBufferShadowCascades, key.mpCascades, 0);
    }
    RenderSceneView* view = shadowView.PushNewSubView(true, true, false, description);
    if (view == nullptr) {
        return;
    }
    view->SetName("Cascade ShadowMap %s", name);
    AddCascadeViewPasses(*view, registry, resolution, count, atlas);

    // 11. The record's callback runs before the cascade view draws. Without it (no room to
    // register it) nothing would mark the casters, so every object's bit is set now: a caster
    // is never lost for want of its feedback.
    if (feedback != nullptr) {
        if (view->AddPreCallback(&CascadeDepthFeedbackCull, feedback, false)) {
            DescribeFeedbackView(*feedback, camera, quality, range, eye, rotation, boxMin, boxMax);
        } else {
            CascadeDepthFeedbackRecord::MarkEveryObject(*view);
            feedback = nullptr;
        }
    }
    // 12. The casters of the light's groups and tile that the light camera sees.
    AssignKeyLightCasters(record, key, *view, description.mpCullingData, feedback);

    // 13. The moment maps, one pass per cascade into its atlas layer.
    AddCascadeMomentMaps(record, key, shadowView, registry, *context, camera, constants, count, atlas,
                         resolution, name);
}

void LightManager::DispatchShadowCasterCulling(LightFrameContext& record, GFXFrameContext* context) {
    for (ShadowCullRequest* request = record.mpShadowCullRequests; request != nullptr;
         request = request->mpNext) {
        if (request->mpView == nullptr || request->mGroupCount == 0) {
            continue;
        }
        LinearHeap& heap = request->mpView->GetHeap();
        EffectParameterMask mask;
        mask.Set(eEffectParameter_sBufferMeshBounds);
        mask.Set(eEffectParameter_sBufferIndirectArgs);
        mask.Set(eEffectParameter_sBufferStartInstance);
        EffectParameterSet parameters;
        EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(heap, mask);
        if (group == nullptr) {
            continue;
        }
        group->SetBuffer(eEffectParameter_sBufferMeshBounds, request->mpBatchData, 0);
        group->SetBuffer(eEffectParameter_sBufferIndirectArgs, request->mpIndirectDraw, 0);
        group->SetBuffer(eEffectParameter_sBufferStartInstance, request->mpInstanceStart, 0);
        RenderDispatch* dispatch = request->mpView->AddNewDispatch(parameters);
        if (dispatch == nullptr) {
            continue;
        }
        dispatch->mpProgram = request->mpProgram;
        dispatch->mpMarker = "LightManager_ShadowCulling";
        // The program's groups of ShadowBatchAllocator::kGroupSize threads.
        dispatch->mWorkSize[0] = request->mGroupCount * ShadowBatchAllocator::kGroupSize;
        if (context != nullptr) {
            group->MarkResourcesUsed(*context);
        }
    }
}

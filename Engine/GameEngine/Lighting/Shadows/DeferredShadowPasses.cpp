/*
 * Records the passes that turn shadow maps into screen-space shadow, for local lights, cascaded
 * key lights and key lights with a static and a dynamic map. Each path works out its ranges or
 * volume, gets a map, fills the light constants, marks pixels in stencil bit 0 and then shades the
 * marked pixels in an apply pass. Key lights work from far to near and clear the bit as they go,
 * so a pixel is left to one cascade or range. Maps for the lowest atlas-free quality come through
 * a global set of hooks, which must be installed before these paths run.
 */
#include "GameEngine/Lighting/Shadows/DeferredShadowPasses.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Shadows/DeferredShadowPassSupport.h"
#include "GameEngine/Lighting/Shadows/LightViewConstants.h"
#include "GameEngine/Lighting/Shadows/ShadowCameras.h"
#include "GameEngine/Lighting/Shadows/ShadowCasters.h"
#include "GameEngine/Lighting/Shadows/ShadowMarkTargets.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Lighting/LightVolume.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"
#include "Render/Lighting/Shadows/ShadowSplits.h"
#include "Render/Lighting/Shadows/ShadowWriteMask.h"

#include <algorithm>
#include <cmath>

namespace {

// Shared by all lights and replaced as a whole by SetDeferredShadowMapHooks. The passes test each
// pointer before calling it, so a null hook means no map and not a crash.
DeferredShadowMapHooks gMapHooks;

using namespace DeferredShadowPass;

// The cascades reach 40 units at most; the static and dynamic maps of quality 1 as far as the
// scene's dynamic shadow distance.
constexpr float kCascadeFarCap = 40.0f;
// The share of the dynamic range over which the static map takes over, and where the last
// cascade starts fading out, as a fraction of its far end.
constexpr float kBlendRange = 0.05f;
constexpr float kFadeStart = 0.9f;
// The static map has four times the texels of the dynamic one on a side.
constexpr int32_t kStaticMapScale = 4;
// Casters flagged static (either of the two static bits) go into the static map.
constexpr uint32_t kStaticCasterFlags = 0x880000u;
constexpr float kMinCasterImportance = 1e-6f;
// A static box that moved by this much (squared) makes the static map again.
constexpr float kStaticBoxMoveSquared = 1e-8f;
// A light's range sphere is grown by this much for its volume.
constexpr float kVolumeScale = 1.05f;
// The value sent as mArrayIndex when a map has no atlas layer, as with a map rendered for this
// frame only.
constexpr uint8_t kNoLayer = 255;

// Works on each component alone. Growing a box takes MinCorner of the minimums and MaxCorner of
// the maximums; clipping a box to another swaps the two.
Vector3 MinCorner(const Vector3& a, const Vector3& b) {
    return Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}

Vector3 MaxCorner(const Vector3& a, const Vector3& b) {
    return Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

// The shadow strength constant of a light at a quality level.
float ShadowStrength(const EnvLightDesc& desc, int32_t quality) {
    // An intensity of 0.5 gives 5 at the middle quality and 1 at the others.
    return desc.mShadowModulatedIntensity * (quality == eRenderQuality_Mid ? 10.0f : 2.0f);
}

// The light's tile index is below the frame's tile count (compared unsigned): its shadow keeps
// to that tile's pixels.
bool UsesTile(const LightFrameContext& record, int32_t tileIndex) {
    // The cast turns a negative index into a huge one: -1 becomes 4294967295 and fails the test. A
    // tile count of 0 makes this false for every light.
    return static_cast<uint32_t>(tileIndex) < record.mTileCount;
}

// The stencil states of the passes, over the three render-state words.
void SetStencil(uint32_t* state, uint32_t function, uint32_t pass, uint32_t fail, uint32_t depthFail,
                uint32_t reference, uint32_t readMask, uint32_t writeMask) {
    // Note the argument order: the operation for a full pass comes first, then the one for a
    // failed stencil test, then the one for a failed depth test. Swapping the last two compiles
    // without complaint.
    RenderStateFields::SetField(state, eRenderState_StencilEnable, 1);
    RenderStateFields::SetField(state, eRenderState_StencilFunc, function);
    RenderStateFields::SetField(state, eRenderState_StencilPassOp, pass);
    RenderStateFields::SetField(state, eRenderState_StencilFailOp, fail);
    RenderStateFields::SetField(state, eRenderState_StencilDepthFailOp, depthFail);
    RenderStateFields::SetField(state, eRenderState_StencilRef, reference);
    RenderStateFields::SetField(state, eRenderState_StencilReadMask, readMask);
    RenderStateFields::SetField(state, eRenderState_StencilWriteMask, writeMask);
}

// Depth writes are off in every state made here, because the passes compare against the scene's
// depth and later passes need it unchanged.
void SetDepth(uint32_t* state, bool test, uint32_t function) {
    RenderStateFields::SetField(state, eRenderState_DepthTest, test ? 1u : 0u);
    RenderStateFields::SetField(state, eRenderState_DepthFunc, function);
    RenderStateFields::SetField(state, eRenderState_DepthWrite, 0);
}

// The mark of a key light (or of the static/dynamic ranges): a quad that sets stencil bit 0 on
// every pixel nearer than it (where the depth test fails), colour untouched.
void SetKeyMarkState(uint32_t* state, bool hiStencil) {
    // For a quad at distance 40, a pixel at 60 passes the depth test and gets 0, and a pixel at 25
    // fails it and gets 1.
    SetDepth(state, true, kCompareLessEqual);
    RenderStateFields::SetField(state, eRenderState_ColorWriteMask, 0);
    // With the function at always, each covered pixel is written, either 0 or 1. The mark thus
    // also wipes bits left over from an earlier light. Hi-stencil writes the whole byte, otherwise
    // only bit 0 changes.
    SetStencil(state, kCompareAlways, kStencilZero, kStencilReplace, kStencilReplace, 1, 0xFF,
               hiStencil ? 0xFFu : 1u);
}

// The light view constants common to every pass of a light.
LightViewConstantsDesc BaseConstants(Camera& camera, const EnvLightDesc& desc, int32_t quality,
                                     const LightFrameContext& record, int32_t tileIndex) {
    // Matrices, distances and direction are left to the caller, since they differ by cascade,
    // range or light type. The layer starts as none and is replaced where the map lies in the
    // atlas.
    LightViewConstantsDesc constants;
    constants.mpCamera = &camera;
    constants.mIntensity = ShadowStrength(desc, quality);
    constants.mResolution = record.mShadowAtlasDesc.mSize;
    constants.mLightGroupMask = static_cast<int32_t>(desc.mGroups);
    constants.mLightTileIndex = tileIndex;
    constants.mArrayIndex = kNoLayer;
    return constants;
}

// The view-space to shadow-map matrix of a light camera: the view camera's inverse view times
// the camera's shadow texture matrix with the light's depth bias (in hundredths).
Matrix4 ViewToShadow(Camera& view, Camera& light, float depthBias) {
    Matrix4 texture;
    // A light's depth bias of 5 reaches the matrix as 0.05.
    ShadowTextureMatrix(texture, light, depthBias * 0.01f);
    return Matrix4::Multiply(view.GetViewMatrix().Inverse(), texture);
}

} // namespace

// Both hooks are replaced together, so to change one, start from the current set returned by
// GetDeferredShadowMapHooks.
void SetDeferredShadowMapHooks(const DeferredShadowMapHooks& hooks) {
    gMapHooks = hooks;
}

const DeferredShadowMapHooks& GetDeferredShadowMapHooks() {
    return gMapHooks;
}

namespace {

// The casters land on the heap the frame's caster table and view lists live on.
uint32_t CollectCastersForPasses(LightManager&, LightFrameContext& record, ShadowCasterLists& out,
                                 int32_t mobility, const EnvLightDesc& light, int32_t tileIndex,
                                 StaticShadowCache* cache, K4OcclusionView* const* cullViews, uint32_t count,
                                 bool includeStatic) {
    // Without a heap the lists are emptied and the count is 0, which the cascade path takes as "no
    // casters" and skips the cascade.
    if (record.mpObjectHeap == nullptr) {
        out = ShadowCasterLists();
        return 0;
    }
    return LightManager::CollectShadowCasters(record, *record.mpObjectHeap, out, mobility, light, tileIndex,
                                              cache, cullViews, count, includeStatic);
}

// Fits the hook's signature to AddTransientShadowMap: the light group argument is dropped and the
// remaining ones change places.
int32_t AddTransientMapForPasses(LightManager&, LightFrameContext& record, const LightFrameInputs& inputs,
                                 RenderSceneView& parent, uint32_t, const ShadowCasterLists& lists,
                                 K4OcclusionView* cullView, Camera* cameras, uint32_t faceCount, int32_t size,
                                 const char* name) {
    return LightManager::AddTransientShadowMap(record, inputs, parent, cameras, cullView, lists, size, name,
                                               faceCount);
}

} // namespace

// While the hooks are null, quality LowPlus gets no maps: cascades are skipped and local lights
// get their mark pass but no apply pass.
void InstallDeferredShadowMapHooks() {
    DeferredShadowMapHooks hooks;
    hooks.mpCollectShadowCasters = &CollectCastersForPasses;
    hooks.mpAddTransientShadowMap = &AddTransientMapForPasses;
    SetDeferredShadowMapHooks(hooks);
}

// Each light is handled on its own: a missing view, mesh, pass or constant block skips to the next
// light and does not end the walk. The result is true once at least one mark pass was recorded,
// even if no apply followed.
bool LightManager::ApplyLocalLightShadows(LightFrameContext& record, const LightFrameInputs& inputs) {
    ShadowPassScope scope;
    if (!scope.Begin(record, inputs) || record.mpVisibleLights == nullptr) {
        return false;
    }
    Camera& camera = *scope.mpCamera;
    const int32_t quality = record.mQuality;
    const Matrix4& viewMatrix = camera.GetViewMatrix();
    const Matrix4 inverseView = viewMatrix.Inverse();
    bool added = false;
    // The casting lights form a chain of indices through mpVisibleLights. A negative or
    // out-of-range index ends it. The step reads the link from the current light, so a continue in
    // the body still moves on.
    for (int32_t index = record.mShadowCasterLightList;
         index >= 0 && static_cast<uint32_t>(index) < record.mVisibleCount;
         index = record.mpVisibleLights[index].mNextShadowCaster) {
        VisibleLight& light = record.mpVisibleLights[index];
        const EnvLightDesc& desc = light.mDesc;
        const bool spot = desc.mType == eLightEnvType_Spot;
        // 1. Modulated lights go to the modulated view.
        const bool modulated = quality == eRenderQuality_Low ||
                               EnvLightDesc::UsesModulatedShadow(desc, (light.mInternalFlags & 0x2u) != 0);
        RenderSceneView* view =
            modulated ? record.mpDeferredModulatedShadowPass : record.mpDeferredShadowPass;
        if (view == nullptr) {
            continue;
        }
        const char* name = LightAgentName(light.mpLight);
        // 2. The light's range sphere, grown, reaches the near plane: the camera is inside.
        const float scaledRadius = kVolumeScale * desc.mRadius;
        // View space looks down negative z, so the sign is turned to give a positive depth in
        // front of the camera.
        const float depth = -viewMatrix.TransformPoint(desc.mWorldTransform.mTrans).z;
        // With a near plane of 0.1 and a light at depth 5, a radius of 4 grows to 4.2 and reaches
        // back to 0.8, so the camera is outside. A radius of 5 grows to 5.25, reaches -0.25 and
        // counts as inside.
        const bool inside = camera.GetNearClip() > depth - scaledRadius;

        // 3. The shadow map: rendered now at quality 2, the atlas at quality 3.
        int32_t map = LightFrame::kNone;
        uint8_t layer = kNoLayer;
        if (quality == eRenderQuality_LowPlus) {
            if (gMapHooks.mpAddTransientShadowMap != nullptr) {
                // A spot light renders one face, other local lights four, matching the number of
                // matrices filled in below. The result may still be none, in which case the apply
                // pass is left out.
                map = gMapHooks.mpAddTransientShadowMap(*this, record, inputs, *view, desc.mGroups,
                                                        light.mCasters, nullptr, light.mpShadowCameras,
                                                        spot ? 1u : 4u, record.mShadowAtlasDesc.mSize, name);
            }
        } else {
            map = record.mShadowAtlasTarget;
            // Without a static cache the layer stays at kNoLayer although the map is the atlas.
            if (light.mpStaticCache != nullptr) {
                layer = light.mpStaticCache->mSlot.GetLayer();
            }
        }

        // 4. The volume and its constants.
        Matrix4 world;
        if (spot) {
            world.SetRotationTranslation(desc.mWorldTransform.mRot, desc.mWorldTransform.mTrans);
            Vector3 forward(world(2, 0), world(2, 1), world(2, 2));
            const float lengthSquared = forward.LengthSquared();
            // Guards the division against a forward axis of no length, which would put infinities
            // or NaNs into the matrix. Such an axis is left as it is.
            if (lengthSquared >= 1e-20f) {
                forward = forward / std::sqrt(lengthSquared);
            }
            // Scales the three axis rows and leaves the translation row alone. For a radius of 10
            // the forward row ends up 10.5 long.
            for (int32_t row = 0; row < 3; ++row) {
                const Vector3 axis =
                    row == 2 ? forward : Vector3(world(row, 0), world(row, 1), world(row, 2));
                world(row, 0) = axis.x * scaledRadius;
                world(row, 1) = axis.y * scaledRadius;
                world(row, 2) = axis.z * scaledRadius;
            }
        } else {
            world.SetScaleTranslation(Vector3(scaledRadius, scaledRadius, scaledRadius),
                                      desc.mWorldTransform.mTrans);
        }
        LightViewConstantsDesc constants = BaseConstants(camera, desc, quality, record, light.mTileIndex);
        const int32_t faces = spot ? 1 : 4;
        for (int32_t face = 0; face < faces; ++face) {
            // The passes rebuild positions in view space, so each world-to-map matrix is preceded
            // by the inverse view.
            constants.mMatrices[face] = Matrix4::Multiply(inverseView, light.mShadowMatrices[face]);
        }
        constants.mArrayIndex = layer;
        constants.mGoboIndex = light.mGoboIndex;
        constants.mPosition = desc.mWorldTransform.mTrans;
        constants.mDirection = Vector3::RotateByQuaternion({0.0f, 0.0f, 1.0f}, desc.mWorldTransform.mRot);
        // The shading uses the true radius; only the drawn volume is grown. The extra 5 percent
        // keeps the mesh's flat faces from cutting into the range sphere.
        constants.mRadius = desc.mRadius;
        constants.mDistanceFalloff = desc.mDistanceFalloff;
        if (spot) {
            // Filled by GetSpotFalloff with the cosine of the outer angle first and the inverse
            // cosine difference second.
            float falloff[2];
            LightVolume::GetSpotFalloff(falloff, desc);
            constants.mCosOuterAngle = falloff[0];
            constants.mInvDeltaCosConeAngle = falloff[1];
        }
        EffectParameterSet parameters;
        // One set of constants serves both the mark and the apply, so failing here leaves neither
        // pass behind.
        if (!scope.AddLightConstants(parameters, constants, &world)) {
            continue;
        }
        RenderDraw volume;
        if (!(spot ? RenderUtility::SetConeTube(volume, scope.FrameNumber())
                   : RenderUtility::SetSolidSphere(volume, scope.FrameNumber()))) {
            continue;
        }
        // The start state goes in before the depth settings because it overwrites all the words.
        // The mark and the apply both begin as copies of this draw and then change their own
        // fields.
        scope.StartState(volume.mRenderState);
        SetDepth(volume.mRenderState, true, kCompareLessEqual);

        // 5. The mark pass.
        const int32_t gbuffer =
            quality == eRenderQuality_Low ? eRenderTargetID_GBuffer1 : eRenderTargetID_GBuffer0;
        const uint32_t writeMask = scope.mbHiStencil ? 0xFFu : 1u;
        RenderPassDescription description;
        // The false asks for full-size targets: local lights do not follow the scope's
        // low-resolution switch as key lights do.
        SetShadowMarkTargets(description, record, false, modulated);
        scope.SetHiStencil(description, 1);
        RenderPass* mark = view->AddPass(description, &scope.Registry());
        if (mark == nullptr) {
            continue;
        }
        mark->SetName("Apply Stencil Mark %s", name);
        mark->AddInput(scope.Registry(), eRenderTargetID_LinearDepth);
        mark->AddInput(scope.Registry(), gbuffer);
        RenderDraw markDraw = volume;
        markDraw.mpProgram = scope.Program(
            *view, spot ? eEffectType_EnvLightShadowMark_Spot : eEffectType_EnvLightShadowMark_Point, 0);
        markDraw.mParameters = parameters;
        RenderStateFields::SetField(markDraw.mRenderState, eRenderState_ColorWriteMask, 0);
        // The opposite comparison to the key lights' quads: this passes where the volume's surface
        // lies at or behind the scene, so the stencil ends up as 1 for scene pixels in front of
        // that surface.
        SetDepth(markDraw.mRenderState, true, kCompareGreaterEqual);
        RenderStateFields::SetField(markDraw.mRenderState, eRenderState_CullMode, kCullBack);
        // Covered pixels get 1 where the depth test passes and 0 where it fails. Pixels outside
        // the volume keep their old value, but this light's apply draws the same volume and does
        // not touch them.
        SetStencil(markDraw.mRenderState, kCompareAlways, kStencilReplace, kStencilZero, kStencilZero, 1,
                   0xFF, writeMask);
        mark->AddDraw(markDraw);
        added = true;

        // 6. The apply pass, when the light has a map.
        if (map == LightFrame::kNone) {
            continue;
        }
        // The description is filled again for the apply, whose hi-stencil mode is 2 where the mark
        // used 1.
        SetShadowMarkTargets(description, record, false, modulated);
        scope.SetHiStencil(description, 2);
        RenderPass* apply = view->AddPass(description, &scope.Registry());
        if (apply == nullptr) {
            continue;
        }
        apply->SetName("Apply Deferred Shadow %s", name);
        apply->AddInput(scope.Registry(), eRenderTargetID_LinearDepth);
        apply->AddInput(scope.Registry(), map);
        apply->AddInput(scope.Registry(), gbuffer);
        uint64_t features = 0;
        // The features pick the program variant. Tile, modulated and gobo are independent bits, so
        // a modulated light with a gobo asks for both.
        if (UsesTile(record, light.mTileIndex)) {
            features |= FeatureBit(eEffectFeature_SHADOW_APPLY_TILE);
        }
        if (modulated) {
            features |= FeatureBit(eEffectFeature_SHADOW_APPLY_MODULATED);
        }
        if (light.mGoboIndex != LightFrame::kNone) {
            features |= FeatureBit(eEffectFeature_SHADOW_APPLY_GOBO);
        }
        RenderDraw applyDraw = volume;
        applyDraw.mpProgram = scope.Program(
            *view, spot ? eEffectType_EnvLightShadowApply_Spot : eEffectType_EnvLightShadowApply_Point,
            features);
        applyDraw.mParameters = parameters;
        // The map is added to the apply draw's own copy of the parameters, so the mark draw's set
        // stays without it.
        if (EffectParameterGroup* group =
                scope.AddTextureGroup(applyDraw.mParameters, eEffectParameter_Sampler_sEVSMShadow0)) {
            group->SetRenderTexture(eEffectParameter_Sampler_sEVSMShadow0, 0, map, false);
        }
        SetShadowWriteMask(applyDraw.mRenderState, light.mShadowLayer, modulated, quality);
        // From outside, the apply draws the opposite side of the volume from the mark, with the
        // depth test on. From inside, the near plane can cut the closer side away, so it draws the
        // same side as the mark without a depth test and relies on the stencil to limit the
        // pixels.
        if (inside) {
            RenderStateFields::SetField(applyDraw.mRenderState, eRenderState_DepthTest, 0);
            RenderStateFields::SetField(applyDraw.mRenderState, eRenderState_CullMode, kCullBack);
        } else {
            RenderStateFields::SetField(applyDraw.mRenderState, eRenderState_CullMode, kCullFront);
        }
        // Shades only where bit 0 is set, and writes 0 on all three outcomes. The whole covered
        // area is therefore cleared for the next light, whether or not a pixel was shaded.
        SetStencil(applyDraw.mRenderState, kCompareEqual, kStencilZero, kStencilZero, kStencilZero, 1, 1,
                   writeMask);
        apply->AddDraw(applyDraw);
    }
    return added;
}

// A cascade without a camera, casters or map is skipped and the others go on, while a pass that
// cannot be added ends the light. The result tells whether the mark pass was recorded.
bool LightManager::ApplyCascadeKeyShadow(LightFrameContext& record, const LightFrameInputs& inputs,
                                         int32_t keyLight) {
    ShadowPassScope scope;
    if (!scope.Begin(record, inputs) || record.mpKeyLightEntries == nullptr || keyLight < 0 ||
        static_cast<uint32_t>(keyLight) >= record.mKeyLightCount) {
        return false;
    }
    Camera& camera = *scope.mpCamera;
    KeyLightEntry& entry = record.mpKeyLightEntries[keyLight];
    const EnvLightDesc& desc = entry.mDesc;
    const int32_t quality = record.mQuality;
    // 1. Modulated lights go to the modulated view.
    const bool modulated = quality == eRenderQuality_Low ||
                           EnvLightDesc::UsesModulatedShadow(desc, (entry.mInternalFlags & 0x2u) != 0);
    // The view must match the modulated flag, since the targets and the apply program are chosen
    // by the same flag further down.
    RenderSceneView* view = modulated ? record.mpDeferredModulatedShadowPass : record.mpDeferredShadowPass;
    if (view == nullptr) {
        return false;
    }
    // 2. The cascade count, the split weight and the range.
    const SceneRenderSettings* settings = scope.Settings(*this);
    const uint32_t count = static_cast<uint32_t>(GetCascadeCount(quality, RenderConfig::GetShadowQuality()));
    const float splitBias = settings != nullptr ? settings->mLightEnvShadowCascadeSplitBias : 0.0f;
    // The split weight shrinks with fewer cascades: a bias of 0.8 stays 0.8 with four cascades and
    // becomes 0.4 with two.
    const float lambda = static_cast<float>(count) * 0.25f * splitBias;
    const ShadowDepthRange range =
        ComputeShadowDepthRange(camera.GetNearClip(), std::min(camera.GetFarClip(), kCascadeFarCap),
                                settings != nullptr ? settings->mLightEnvShadowMinDistance : 0.0f,
                                settings != nullptr ? settings->mLightEnvShadowMaxDistance : 0.0f);
    // 3. The mark program.
    K4EffectCacheProgram* null = scope.Program(*view, eEffectType_FX_Null, 0);
    // The variable named null holds the FX_Null program and is not a null pointer. Without it
    // neither the mark nor the hi-stencil clear can be drawn, so the light is given up before any
    // pass is added.
    if (null == nullptr) {
        return false;
    }
    // 4. The cascades.
    const ShadowCascadeSplits splits = ComputeCascadeSplits(count, lambda, range.mNear, range.mFar);
    // One eye position serves all the cascades; it depends on the bounds of the casters and the
    // light's direction, not on the slice.
    const Vector3 eye = ShadowLightEye(record.mCasterBounds, entry.mDirection);
    const Matrix4 inverseView = camera.GetViewMatrix().Inverse();
    const char* name = LightAgentName(entry.mpLight);
    const int32_t gbuffer =
        quality == eRenderQuality_Low ? eRenderTargetID_GBuffer1 : eRenderTargetID_GBuffer0;
    const bool quarter = scope.mbLowRes;
    bool marked = false;
    bool added = false;
    // Far to near matters, because each quad covers everything beyond its near end. With slices
    // 0.1 to 10 and 10 to 40, the mark sets all pixels nearer than 40. Cascade 1 shades those
    // beyond 10 and their bits are cleared, so cascade 0's quad finds only the pixels nearer than
    // 10 still marked.
    for (int32_t i = static_cast<int32_t>(splits.mCount) - 1; i >= 0; --i) {
        const float nearDistance = splits.mNear[i];
        const float farDistance = splits.mFar[i];
        const float nearDepth = camera.GetDepthForDistance(nearDistance);
        const float farDepth = camera.GetDepthForDistance(farDistance);
        // 5.2 The cascade's shadow map.
        int32_t map = LightFrame::kNone;
        uint8_t layer = kNoLayer;
        Matrix4 shadowMatrix;
        if (quality == eRenderQuality_LowPlus) {
            // The light camera is made on the view's heap and covers only this slice, from
            // nearDistance to farDistance.
            Camera* lightCamera = NewCascadeLightCamera(view->GetHeap(), camera, eye,
                                                        desc.mWorldTransform.mRot, record.mCasterBounds.mMin,
                                                        record.mCasterBounds.mMax, nearDistance, farDistance);
            if (lightCamera == nullptr || gMapHooks.mpCollectShadowCasters == nullptr) {
                continue;
            }
            K4OcclusionView* cullView =
                scope.CullView(lightCamera, RenderConfig::GetShadowVisibilityThreshold(-2));
            ShadowCasterLists casters;
            // Moveable lights ask for casters with mobility 2, all others with 1. With no casters
            // the cascade gets neither a map nor a pass.
            const int32_t mobility = desc.mMobility == eLightEnvMobility_Moveable ? 2 : 1;
            if (gMapHooks.mpCollectShadowCasters(*this, record, casters, mobility, desc, entry.mTileIndex,
                                                 nullptr, &cullView, 1, true) == 0) {
                continue;
            }
            shadowMatrix = ViewToShadow(camera, *lightCamera, desc.mShadowDepthBias);
            // The layer stays at kNoLayer on this path, since the map is a target of its own and
            // not a slice of the atlas.
            if (gMapHooks.mpAddTransientShadowMap != nullptr) {
                map = gMapHooks.mpAddTransientShadowMap(*this, record, inputs, *view, desc.mGroups, casters,
                                                        cullView, lightCamera, 1,
                                                        record.mShadowAtlasDesc.mSize, name);
            }
        } else if ((entry.mRenderedCascades & (1u << i)) != 0 && entry.mpCascadeCache != nullptr) {
            map = record.mShadowAtlasTarget;
            // The cached matrix starts from world space, so the inverse view goes in front of it
            // each frame as the camera moves.
            shadowMatrix = Matrix4::Multiply(inverseView, entry.mpCascadeCache->mShadowTextureMatrices[i]);
            layer = entry.mpCascadeCache->mSlots[i].GetLayer();
        }
        if (map == LightFrame::kNone) {
            continue;
        }
        // 5.3 The cascade's constants.
        LightViewConstantsDesc constants = BaseConstants(camera, desc, quality, record, entry.mTileIndex);
        constants.mMatrices[0] = shadowMatrix;
        constants.mDistanceEnd = farDistance;
        // For a far end of 40 the fade runs from 36 to 40.
        constants.mDistanceStart = kFadeStart * farDistance;
        constants.mDirection = entry.mDirection;
        constants.mCascadeCount = splits.mCount;
        constants.mArrayIndex = layer;
        EffectParameterSet parameters;
        // The mark has not been drawn yet if this is the first cascade, so on failure the next
        // nearer one can still place it at its own far end.
        if (!scope.AddLightConstants(parameters, constants, nullptr)) {
            continue;
        }
        // 5.4 The light's mark, with the first cascade that has a map: everything nearer than
        // that cascade's far end.
        if (!marked) {
            RenderPassDescription description;
            SetShadowMarkTargets(description, record, quarter, modulated);
            scope.SetHiStencil(description, 1);
            SetQuadDepth(description, farDepth);
            RenderPass* mark = view->AddPass(description, &scope.Registry());
            // Returns rather than going on to the next cascade, because no apply can work without
            // the stencil mark.
            if (mark == nullptr) {
                return added;
            }
            mark->SetName("Mark Deferred Shadow %s", name);
            mark->AddInput(scope.Registry(), eRenderTargetID_LinearDepth);
            mark->AddInput(scope.Registry(), gbuffer);
            uint32_t state[3];
            scope.StartState(state);
            SetKeyMarkState(state, scope.mbHiStencil);
            scope.AddQuad(*mark, null, parameters, state);
            marked = true;
            added = true;
        }
        // 5.5 The apply over what lies beyond the cascade's near end.
        RenderPassDescription description;
        SetShadowMarkTargets(description, record, quarter, modulated);
        scope.SetHiStencil(description, 2);
        SetQuadDepth(description, ClampQuadDepth(nearDepth));
        RenderPass* apply = view->AddPass(description, &scope.Registry());
        if (apply == nullptr) {
            return added;
        }
        apply->SetName("Apply Deferred Shadow Cascade %s %d", name, i);
        apply->AddInput(scope.Registry(), eRenderTargetID_LinearDepth);
        apply->AddInput(scope.Registry(), gbuffer);
        uint64_t features = 0;
        if (UsesTile(record, entry.mTileIndex)) {
            features |= FeatureBit(eEffectFeature_SHADOW_APPLY_TILE);
        }
        if (modulated) {
            features |= FeatureBit(eEffectFeature_SHADOW_APPLY_MODULATED);
        }
        // Only the cascade with the highest index uses the fading program, since nothing lies
        // behind it to take over. The test goes by index, so if that cascade is skipped no other
        // one fades.
        const bool last = i == static_cast<int32_t>(splits.mCount) - 1;
        K4EffectCacheProgram* program = scope.Program(*view,
                                                      last ? eEffectType_EnvLightShadowApply_DirectionalFade
                                                           : eEffectType_EnvLightShadowApply_Directional,
                                                      features);
        // Comes after the mark quad, which took its own copy of the set without these bindings,
        // and before the apply quad, which needs them.
        scope.BindMaps(*apply, parameters, map, LightFrame::kNone, nullptr, nullptr);
        uint32_t state[3];
        scope.StartState(state);
        SetDepth(state, true, kCompareLessEqual);
        // With hi-stencil the apply only tests bit 0: the write mask is 0, and the clearing waits
        // for the pass of its own below.
        SetStencil(state, kCompareEqual, kStencilKeep, kStencilKeep, kStencilKeep, 1, 1, 0);
        SetShadowWriteMask(state, 3, modulated, quality);
        // In both cases a pixel nearer than the quad fails the depth test and keeps its bit for
        // the cascades still to come.
        if (!scope.mbHiStencil) {
            // 5.6 The apply clears bit 0 where it shaded, so that nearer cascades skip it.
            SetStencil(state, kCompareEqual, kStencilZero, kStencilKeep, kStencilKeep, 1, 1, 1);
        }
        const RenderDraw* applyDraw = scope.AddQuad(*apply, program, parameters, state);
        // Not needed after cascade 0, because no cascade of this light follows and the next key
        // light's mark rewrites the bit on each pixel it covers. A missing apply draw leaves
        // nothing to copy.
        if (scope.mbHiStencil && i > 0 && applyDraw != nullptr) {
            RenderPassDescription clear;
            SetShadowMarkTargets(clear, record, quarter, modulated);
            scope.SetHiStencil(clear, 1);
            SetQuadDepth(clear, ClampQuadDepth(nearDepth));
            if (RenderPass* pass = view->AddPass(clear, &scope.Registry())) {
                pass->SetName("Clear Cascade Deferred Shadow %d %s", i, name);
                // Copying the apply draw keeps its depth test and stencil comparison, and the pass
                // uses the same quad depth, so the clear hits the pixels just shaded. Program,
                // colour mask and stencil write are then replaced.
                RenderDraw copy = *applyDraw;
                // The copied draw still carries its link from the apply pass's list, which must
                // not be carried into this pass.
                copy.mpNext = nullptr;
                copy.mpProgram = null;
                RenderStateFields::SetField(copy.mRenderState, eRenderState_ColorWriteMask, 0);
                RenderStateFields::SetField(copy.mRenderState, eRenderState_StencilWriteMask, 0xFF);
                RenderStateFields::SetField(copy.mRenderState, eRenderState_StencilPassOp, kStencilZero);
                pass->AddDraw(copy);
            }
        }
    }
    return added;
}

namespace {

// The static casters of a static and dynamic key light (kept apart by whether the light's cache
// already holds them, on heap) and their box; the dynamic view, when there is one, takes every
// caster its cull view sees.
struct StaticCasterLists {
    // Both arrays hold indices into the record's caster table. Each has room for all the casters,
    // so adding to them needs no bounds check.
    uint32_t* mpNew = nullptr;
    uint32_t* mpCached = nullptr;
    uint32_t mNewCount = 0;
    uint32_t mCachedCount = 0;
    BoundingBox mBox;
};

// Makes one walk over the casters for both maps. A static caster can go into a static list and
// into the dynamic view as well, since the dynamic view takes no notice of the static flags.
StaticCasterLists CollectStaticCasters(LightFrameContext& record, LinearHeap& heap,
                                       const KeyLightEntry& entry, RenderSceneView* dynamicView,
                                       K4OcclusionView* dynamicCull) {
    const EnvLightDesc& desc = entry.mDesc;
    const CascadeShadowCache* cache = entry.mpCascadeCache;
    StaticCasterLists lists;
    const uint32_t casterCount = record.mpShadowCasters != nullptr ? record.mShadowCasterCount : 0;
    lists.mpNew = casterCount != 0 ? heap.NewArray<uint32_t>(casterCount) : nullptr;
    lists.mpCached = casterCount != 0 ? heap.NewArray<uint32_t>(casterCount) : nullptr;
    // The box starts inside out, so the first corner replaces both ends. With no static caster it
    // stays that way and must not be used, which is why the caller checks the counts.
    lists.mBox.mMin = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    lists.mBox.mMax = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    // A light without a valid tile accepts casters of all tiles; otherwise the tile indices must
    // be equal.
    const bool everyTile = !UsesTile(record, entry.mTileIndex);
    for (uint32_t c = 0; c < casterCount && lists.mpNew != nullptr && lists.mpCached != nullptr; ++c) {
        const ShadowCasterEntry& caster = record.mpShadowCasters[c];
        // Written as a negated comparison so that a NaN importance is rejected too.
        if (!(caster.mShadowImportance >= kMinCasterImportance) ||
            (caster.mLightGroupMask & desc.mGroups) == 0 ||
            (!everyTile && caster.mTileIndex != entry.mTileIndex)) {
            continue;
        }
        if ((caster.mShadowFlags & kStaticCasterFlags) != 0) {
            // The added bit has to match what RebuildStaticMap stores. Without it no caster would
            // be found in the cache and the map would be drawn again each frame.
            const uint64_t key = caster.mStaticKey | CascadeShadowCache::kStaticCasterKeyBit;
            if (cache != nullptr && cache->ContainsCaster(key)) {
                lists.mpCached[lists.mCachedCount++] = c;
            } else {
                lists.mpNew[lists.mNewCount++] = c;
            }
            for (const Vector3& corner : caster.mShadowCorners) {
                lists.mBox.mMin = MinCorner(lists.mBox.mMin, corner);
                lists.mBox.mMax = MaxCorner(lists.mBox.mMax, corner);
            }
        }
        if (dynamicView != nullptr && dynamicCull != nullptr) {
            const K4OcclusionNode* node = ShadowPassScope::CullSphere(*dynamicCull, caster.mSphere);
            // The node from the sphere test goes along with the caster, tying its draws to the
            // dynamic camera's visibility.
            if (K4OcclusionFrame::IsVisible(node)) {
                LightManager::AssignShadowCaster(record, heap, caster.mObjectIndex, *dynamicView, node);
            }
        }
    }
    return lists;
}

// The static map of a static and dynamic key light, drawn again (its casters listed in the
// cache) when its size, its box or its casters changed; dropped when there is no static camera
// for it or its size changed.
void RebuildStaticMap(ShadowPassScope& scope, LightFrameContext& record, RenderSceneView& view,
                      LinearHeap& heap, CascadeShadowCache& cache, Camera* staticCamera,
                      const StaticCasterLists& lists, int32_t staticSize, const char* name) {
    // A new size matters even with unchanged casters, because the old texture has the old
    // dimensions.
    const bool resized = cache.mStaticMapResolution != staticSize;
    // The threshold is a squared length: 0.00000001 means a corner moved by 0.0001 units. Smaller
    // differences are treated as rounding and keep the map.
    const bool moved = (lists.mBox.mMin - cache.mStaticBoundsMin).LengthSquared() >= kStaticBoxMoveSquared ||
                       (lists.mBox.mMax - cache.mStaticBoundsMax).LengthSquared() >= kStaticBoxMoveSquared;
    // New casters are caught by mNewCount and vanished ones by the count: with 5 stored keys and
    // only 4 cached casters found, the map still shows one that is gone.
    const bool rebuild = resized || lists.mNewCount != 0 ||
                         cache.mStaticCasterKeys.GetSize() != static_cast<int32_t>(lists.mCachedCount) ||
                         moved;
    if (rebuild) {
        // The keys can be emptied now because the sorting into new and cached has already been
        // done against them.
        cache.mStaticCasterKeys.Truncate(0);
        // The old texture has to go before AddStaticMapView runs, which would otherwise reuse it
        // at its old size. It is queued for deletion and not freed on the spot.
        if (staticCamera == nullptr || resized) {
            K4RenderResource::QueueDelete(cache.mpStaticShadowTexture);
            cache.mpStaticShadowTexture = nullptr;
        }
        if (staticCamera != nullptr) {
            // Size and box are stored only when there is a camera to draw with, so they describe
            // the last map set up and not the last one asked for.
            cache.mStaticMapResolution = staticSize;
            cache.mStaticBoundsMin = lists.mBox.mMin;
            cache.mStaticBoundsMax = lists.mBox.mMax;
            RenderSceneView* staticView =
                scope.AddStaticMapView(cache, view, *staticCamera, staticSize, name);
            // One shared result from the view's culling data stands in for a sphere test per
            // caster, so size and visibility do not thin out the static map.
            const K4OcclusionNode* always =
                staticView != nullptr && staticView->GetDescription().mpCullingData != nullptr
                    ? staticView->GetDescription().mpCullingData->GetFixedResult(1)
                    : nullptr;
            // The cached casters are drawn again along with the new ones, because the view's pass
            // clears the whole map first.
            for (const uint32_t* list : {lists.mpNew, lists.mpCached}) {
                const uint32_t listCount = list == lists.mpNew ? lists.mNewCount : lists.mCachedCount;
                for (uint32_t k = 0; k < listCount; ++k) {
                    const ShadowCasterEntry& caster = record.mpShadowCasters[list[k]];
                    DCArray<uint64_t>& keys = cache.mStaticCasterKeys;
                    // Room is made before the push, with at least 10 asked for, so an empty array
                    // does not start by growing one entry at a time.
                    if (keys.GetSize() == keys.GetCapacity()) {
                        keys.AdjustCapacity(std::max(10, keys.GetCapacity()));
                    }
                    keys.Push(caster.mStaticKey | CascadeShadowCache::kStaticCasterKeyBit);
                    if (staticView != nullptr) {
                        LightManager::AssignShadowCaster(record, heap, caster.mObjectIndex, *staticView,
                                                         always);
                    }
                }
            }
            // New and cached casters were added one list after the other, so sorting puts the keys
            // into one ascending order.
            std::sort(cache.mStaticCasterKeys.begin(), cache.mStaticCasterKeys.end());
        }
    }
}

} // namespace

// Either map may be missing: without a dynamic target the static map still shades beyond the
// dynamic range, and without a static texture the dynamic map works alone. The result is true once
// the mark pass was recorded.
bool LightManager::ApplyStaticDynamicKeyShadow(LightFrameContext& record, const LightFrameInputs& inputs,
                                               int32_t keyLight) {
    ShadowPassScope scope;
    if (!scope.Begin(record, inputs) || inputs.mpMainView == nullptr || record.mpKeyLightEntries == nullptr ||
        keyLight < 0 || static_cast<uint32_t>(keyLight) >= record.mKeyLightCount ||
        record.mpDeferredShadowPass == nullptr) {
        return false;
    }
    Camera& camera = *scope.mpCamera;
    // This path has no modulated variant, so it uses the plain deferred view, and the targets are
    // asked for with modulated false.
    RenderSceneView& view = *record.mpDeferredShadowPass;
    LinearHeap& heap = view.GetHeap();
    KeyLightEntry& entry = record.mpKeyLightEntries[keyLight];
    const EnvLightDesc& desc = entry.mDesc;
    const int32_t quality = record.mQuality;
    const char* name = LightAgentName(entry.mpLight);
    // 1. The mark program.
    K4EffectCacheProgram* null = scope.Program(view, eEffectType_FX_Null, 0);
    if (null == nullptr) {
        return false;
    }
    // 2. The dynamic map of this frame.
    const int32_t size = record.mShadowAtlasDesc.mSize;
    RenderTargetDescription dynamicDesc;
    dynamicDesc.mWidth = size;
    dynamicDesc.mHeight = size;
    dynamicDesc.mMipCount = 1;
    dynamicDesc.mFormat = record.mShadowAtlasDesc.mFormat;
    const int32_t dynamicMap = scope.Registry().AllocateRenderTarget(dynamicDesc);
    if (dynamicMap >= 0) {
        scope.Registry().NameRenderTarget(dynamicMap, "Shadow Atlas %s", name);
    }
    // Stored even when the allocation failed, so the entry can hold a negative id; the code below
    // tests dynamicMap before making a camera.
    entry.mShadowTarget = dynamicMap;
    // 3. The range, far at the scene's dynamic shadow distance; a distance of 0 (the key's
    // default) or less sets none, as the other shadow distances, rather than a range that ends
    // before it starts.
    const SceneRenderSettings* settings = scope.Settings(*this);
    const float dynamicFar = settings != nullptr ? settings->mLightEnvDynamicShadowMaxDistance : 0.0f;
    const ShadowDepthRange range = ComputeShadowDepthRange(
        camera.GetNearClip(),
        dynamicFar > 0.0f ? std::min(camera.GetFarClip(), dynamicFar) : camera.GetFarClip(),
        settings != nullptr ? settings->mLightEnvShadowMinDistance : 0.0f,
        settings != nullptr ? settings->mLightEnvShadowMaxDistance : 0.0f);
    const Vector3 eye = ShadowLightEye(record.mCasterBounds, entry.mDirection);
    const Quaternion& rotation = desc.mWorldTransform.mRot;

    // 4. The dynamic camera, its cull view and its view.
    Camera* dynamicCamera =
        dynamicMap >= 0 ? NewCascadeLightCamera(heap, camera, eye, rotation, record.mCasterBounds.mMin,
                                                record.mCasterBounds.mMax, range.mNear, range.mFar)
                        : nullptr;
    K4OcclusionView* dynamicCull = nullptr;
    RenderSceneView* dynamicView = nullptr;
    // Without a camera both the cull view and the view stay null, and CollectStaticCasters then
    // only fills the static lists.
    if (dynamicCamera != nullptr) {
        dynamicCull = scope.CullView(dynamicCamera, RenderConfig::GetShadowVisibilityThreshold(-2));
        dynamicView = scope.AddShadowMapView(view, dynamicCamera, dynamicCull, dynamicMap,
                                             "Dynamic ShadowMap %s", "Dynamic ShadowMap Pass", name);
    }

    // 5. The casters: static ones into the static map's lists and box, every one the dynamic
    // view sees into that view.
    CascadeShadowCache* cache = entry.mpCascadeCache;
    // Has to follow the dynamic view, because the same walk assigns casters to it.
    StaticCasterLists lists = CollectStaticCasters(record, heap, entry, dynamicView, dynamicCull);
    BoundingBox& staticBox = lists.mBox;
    // 6. The scene's static shadow bounds, when they form a box, clip the static box.
    if (settings != nullptr) {
        const Vector3& boundsMin = settings->mLightStaticShadowBoundsMin;
        const Vector3& boundsMax = settings->mLightStaticShadowBoundsMax;
        if (boundsMin.x < boundsMax.x && boundsMin.y < boundsMax.y && boundsMin.z < boundsMax.z) {
            // The two corner helpers are swapped here to intersect the boxes. Casters spanning x
            // from -50 to 80 with scene bounds from -20 to 100 leave -20 to 80. This happens
            // before the camera is fitted and before the box is compared with the cached one.
            staticBox.mMin = MaxCorner(staticBox.mMin, boundsMin);
            staticBox.mMax = MinCorner(staticBox.mMax, boundsMax);
        }
    }
    // 7. The static camera.
    Camera* staticCamera = nullptr;
    if (lists.mNewCount + lists.mCachedCount != 0) {
        staticCamera = heap.NewObject<Camera>();
        // A box that cannot be fitted leaves no static camera, which makes the rebuild drop the
        // cached texture instead of drawing into it.
        if (staticCamera != nullptr &&
            !FitOrthoToBounds(*staticCamera, eye, rotation, staticBox.mMin, staticBox.mMax)) {
            staticCamera = nullptr;
        }
    }
    // 8. The static map, made again when what it shows changed.
    const int32_t staticSize = kStaticMapScale * size;
    // A dynamic map of 512 gives a static one of 2048. Without a cache there is nowhere to keep a
    // static map, so only the dynamic ranges can run.
    if (cache != nullptr) {
        RebuildStaticMap(scope, record, view, heap, *cache, staticCamera, lists, staticSize, name);
    }
    // Read after the rebuild, which may have replaced or dropped the texture.
    K4Texture* staticTexture =
        cache != nullptr && staticCamera != nullptr ? cache->mpStaticShadowTexture : nullptr;

    // 9. The three ranges, far to near: the static map alone beyond far, both blended over the
    // last 5 percent of the dynamic range, the dynamic map alone before it.
    const float blendStart = range.mFar - kBlendRange * (range.mFar - range.mNear);
    // With a dynamic range from 0 to 20 the blend starts at 19: the static map shades beyond 20,
    // both maps from 19 to 20, and the dynamic map alone up to 19. A range runs only when the maps
    // it reads exist.
    struct Range {
        float mNear;
        float mFar;
        bool mbRuns;
    } ranges[3] = {
        {range.mFar, camera.GetFarClip(), staticTexture != nullptr},
        {blendStart, range.mFar, staticTexture != nullptr && dynamicCamera != nullptr},
        {range.mNear, blendStart, dynamicCamera != nullptr},
    };
    Matrix4 dynamicMatrix;
    Matrix4 staticMatrix;
    if (dynamicCamera != nullptr) {
        dynamicMatrix = ViewToShadow(camera, *dynamicCamera, desc.mShadowDepthBias);
    }
    if (staticCamera != nullptr) {
        staticMatrix = ViewToShadow(camera, *staticCamera, desc.mShadowDepthBias);
    }
    if (staticTexture != nullptr) {
        // The texture belongs to the cache and is bound directly, also in frames that do not
        // redraw it, so its use in this frame is noted here.
        staticTexture->TouchForFrame(&scope.Context());
    }
    const bool quarter = scope.mbLowRes;
    bool marked = false;
    bool added = false;
    // Runs in the order of the table, far to near, for the same reason as the cascades: a nearer
    // quad also covers the farther pixels, and only the cleared bits keep it off them.
    for (int32_t r = 0; r < 3; ++r) {
        if (!ranges[r].mbRuns) {
            continue;
        }
        // 10. The range's constants.
        LightViewConstantsDesc constants = BaseConstants(camera, desc, quality, record, entry.mTileIndex);
        // The matrix slots follow the bindings made by BindMaps below. The first map is the static
        // one in range 0 and the dynamic one otherwise; the second is used only by the blend, for
        // the static map. The two resolutions follow the same order.
        constants.mMatrices[0] = r == 0 ? staticMatrix : dynamicMatrix;
        if (r == 1) {
            constants.mMatrices[1] = staticMatrix;
        }
        constants.mResolution = r == 0 ? staticSize : size;
        constants.mResolution1 = r == 1 ? staticSize : 0;
        constants.mDistanceStart = ranges[r].mNear;
        constants.mDistanceEnd = ranges[r].mFar;
        constants.mDirection = entry.mDirection;
        EffectParameterSet parameters;
        if (!scope.AddLightConstants(parameters, constants, nullptr)) {
            continue;
        }
        if (!marked) {
            RenderPassDescription description;
            SetShadowMarkTargets(description, record, quarter, false);
            scope.SetHiStencil(description, 1);
            // The mark lies at the far end of the first range that gets this far, which is the
            // camera's far clip when the static map is present.
            SetQuadDepth(description, ClampQuadDepth(camera.GetDepthForDistance(ranges[r].mFar)));
            RenderPass* mark = view.AddPass(description, &scope.Registry());
            // As with the cascades, no mark means no usable stencil, so the light ends here.
            if (mark == nullptr) {
                return added;
            }
            mark->SetName("Mark Deferred Shadow %s", name);
            mark->AddInput(scope.Registry(), eRenderTargetID_LinearDepth);
            mark->AddInput(scope.Registry(), eRenderTargetID_GBuffer0);
            uint32_t state[3];
            scope.StartState(state);
            // The false keeps the mark to bit 0 even with the hi-stencil switch on, in step with
            // the apply below, which also writes only that bit.
            SetKeyMarkState(state, false);
            scope.AddQuad(*mark, null, parameters, state);
            marked = true;
            added = true;
        }
        RenderPassDescription description;
        SetShadowMarkTargets(description, record, quarter, false);
        scope.SetHiStencil(description, 2);
        SetQuadDepth(description, ClampQuadDepth(camera.GetDepthForDistance(ranges[r].mNear)));
        RenderPass* apply = view.AddPass(description, &scope.Registry());
        if (apply == nullptr) {
            return added;
        }
        apply->SetName("Apply Deferred Shadow Cascade %s %d", name, r);
        apply->AddInput(scope.Registry(), eRenderTargetID_LinearDepth);
        apply->AddInput(scope.Registry(), eRenderTargetID_GBuffer0);
        const uint64_t features =
            UsesTile(record, entry.mTileIndex) ? FeatureBit(eEffectFeature_SHADOW_APPLY_TILE) : 0;
        // Only the middle range uses the program that reads two maps; the outer ranges share the
        // plain directional one.
        K4EffectCacheProgram* program =
            scope.Program(view,
                          r == 1 ? eEffectType_EnvLightShadowApply_DirectionalBlend
                                 : eEffectType_EnvLightShadowApply_Directional,
                          features);
        // The static map goes in as a texture and the dynamic one as a render target, which also
        // makes the dynamic map an input of the pass.
        if (r == 0) {
            scope.BindMaps(*apply, parameters, LightFrame::kNone, LightFrame::kNone, staticTexture, nullptr);
        } else if (r == 1) {
            scope.BindMaps(*apply, parameters, dynamicMap, LightFrame::kNone, nullptr, staticTexture);
        } else {
            scope.BindMaps(*apply, parameters, dynamicMap, LightFrame::kNone, nullptr, nullptr);
        }
        uint32_t state[3];
        scope.StartState(state);
        SetDepth(state, true, kCompareLessEqual);
        // Shaded pixels lose their bit in the apply itself, so no separate clear pass is needed
        // here. Pixels nearer than the quad fail the depth test and stay marked for the next
        // range.
        SetStencil(state, kCompareEqual, kStencilZero, kStencilKeep, kStencilKeep, 1, 1, 1);
        RenderStateFields::SetField(state, eRenderState_BlendEnable, 1);
        // The minimum keeps the smaller of the target's value and the new one, so a light can
        // lower what an earlier light wrote but not raise it. Separate alpha blending is off, so
        // the same rule holds for all channels.
        RenderStateFields::SetField(state, eRenderState_BlendOp, kBlendMin);
        RenderStateFields::SetField(state, eRenderState_SrcBlend, kBlendOne);
        RenderStateFields::SetField(state, eRenderState_DestBlend, kBlendOne);
        RenderStateFields::SetField(state, eRenderState_SeparateAlphaBlend, 0);
        RenderStateFields::SetField(state, eRenderState_ColorWriteMask, 8);
        scope.AddQuad(*apply, program, parameters, state);
    }
    return added;
}

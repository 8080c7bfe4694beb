// The shadow maps of point and spot environment lights: their cameras, the views that draw
// their faces, the static copy, the transient and cascade maps the other shadow steps share,
// the "Make EVSM" pass, the rendering of one light's map and the frame's choice of which maps
// are rendered.
#include "GameEngine/Lighting/Shadows/EnvLightShadowMaps.h"

#include "Core/Math/MathConstants.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Shadows/LightViewConstants.h"
#include "GameEngine/Lighting/Shadows/ShadowCameras.h"
#include "GameEngine/Lighting/Shadows/ShadowCasters.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/PostStageProgram.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Lighting/EnvLightDesc.h"
#include "Render/Lighting/Shadows/EnvLightShadowRules.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Floor for the near clip distance of the shadow cameras: a light whose mShadowNearClip is 0 still
// gets 0.02, because a perspective projection breaks down when its near plane reaches the eye.
constexpr float kMinNearClip = 0.02f;
// The view kinds of the maps' views: point and spot faces and cascades are light shadow views,
// the view that converts a map a compute view. A face is drawn through its own camera, as a
// processor cascade is: shadow-map and cascade shadow-map views take the cascade programs (one
// instance per cascade, matrices from the cascade buffer) and draw from the arguments the GPU
// caster culling writes into a compute pass of their own, which a face view has neither of.
constexpr int32_t kFaceViewKind = eRenderViewKind_LightShadow;
constexpr int32_t kCascadeViewKind = eRenderViewKind_LightShadow;
constexpr int32_t kConvertViewKind = eRenderViewKind_Compute;
// View flags: a point light's faces at qualities 2 and 3; depth drawn through a colour target.
constexpr uint32_t kFlagPointLowQuality = 0x10000u;
constexpr uint32_t kFlagThroughColour = 0x20000u;
// "Make EVSM" features: the result goes into an atlas layer; two depth maps are read.
constexpr uint64_t kFeatureAtlasLayer = uint64_t{1} << eEffectFeature_POST_TEXTURE_ARRAY;
constexpr uint64_t kFeatureTwoInputs = uint64_t{1} << eEffectFeature_SHADOW_INPUT_2x;
// The copy draw's depth function: always.
constexpr uint32_t kDepthFuncAlways = 7;

// The cameras' and casters' heap belongs to the render scene and is a different pointer from
// inputs.mpHeap, which the passes use for effect parameters. A frame without a render scene gives
// null, and the callers then draw no map.
LinearHeap* FrameHeapOf(const LightFrameInputs& inputs) {
    return inputs.mpRenderScene != nullptr ? &inputs.mpRenderScene->GetHeap() : nullptr;
}

// Depth is drawn through a colour target where the platform cannot draw into the depth
// format; quality 0 draws its maps of the frame in depth whatever the platform.
bool DrawsThroughColour(int32_t quality) {
    // Quality 0 is eRenderQuality_High. It answers false even on a platform without the depth
    // format capability, because its faces are drawn into maps that "Make EVSM" reads afterwards
    // and not into the atlas.
    return quality != eRenderQuality_High && !GFXPlatformHasCap(ShadowAtlas::kDepthFormatCap);
}

// The name serves only the labels of views, passes and targets. A light without an agent gives an
// empty string rather than null, since the result goes straight into "%s" formats. The pointer
// belongs to the agent's own string, so it must not be kept beyond the agent or a change of its
// name.
const char* LightNameOf(const VisibleLight& light) {
    if (light.mpLight != nullptr && light.mpLight->mpAgent != nullptr) {
        return light.mpLight->mpAgent->mName.c_str();
    }
    return "";
}

// A light's kept static map: a texture of its own, resolution texels square, in the depth
// format (or its colour stand-in); null when the device cannot make it.
K4Texture* MakeStaticShadowTexture(int32_t resolution, bool throughColour, bool qualityZero) {
    // The caller owns the returned texture. RenderEnvLightShadowMap stores it in the light's cache
    // and gives it to the deletion queue when the set of static casters changes.
    auto* texture = new K4Texture();
    texture->mName = "StaticShadowMap";
    RenderTargetDesc desc;
    desc.mWidth = resolution;
    desc.mHeight = resolution;
    desc.mMipCount = 1;
    desc.mUsage = throughColour ? ShadowAtlas::kDepthFormatFallback : ShadowAtlas::kDepthFormat;
    // At quality 0 the map is read as a texture by "Make EVSM".
    desc.mExtra = qualityZero ? 1 : 0;
    // The object exists before its device resource does, so a failed creation must still hand it
    // to the deletion queue before null is returned.
    if (!CreateRenderTargetFromDesc(*texture, desc, RenderDevice::GetDeviceFlags())) {
        K4RenderResource::QueueDelete(texture);
        return nullptr;
    }
    return texture;
}

// The render-target description a square map of the frame has.
RenderTargetDescription SquareTarget(int32_t size, int32_t format) {
    RenderTargetDescription description;
    description.mWidth = size;
    description.mHeight = size;
    description.mFormat = format;
    return description;
}

// Every group of set (its whole chain) marks its buffers and textures used in context's frame.
void MarkSetUsed(const EffectParameterSet& set, GFXFrameContext* context) {
    if (context == nullptr) {
        return;
    }
    for (const EffectParameterSet* node = &set; node != nullptr; node = node->mpOlder) {
        if (node->mpGroup != nullptr) {
            node->mpGroup->MarkResourcesUsed(*context);
        }
    }
}

} // namespace

// Returns one camera for a spot light, an array of four for a point light, and null for other
// light types or when the heap gives no memory. Only the matrices of the cameras made are written:
// a spot light fills out[0] and leaves out[1] to out[3] as they were. The cameras live in the
// given heap, so their lifetime is that heap's.
Camera* NewEnvLightShadowCameras(LinearHeap& heap, Matrix4 out[4], const EnvLightDesc& light,
                                 float depthBias) {
    const float nearClip = std::max(light.mShadowNearClip, kMinNearClip);
    const float farClip = light.mRadius;
    if (light.mType == eLightEnvType_Spot) {
        Camera* camera = heap.NewObject<Camera>();
        if (camera == nullptr) {
            return nullptr;
        }
        // Depth must grow with distance here: the face passes clear depth to 1.0 as the farthest
        // value. With reversed depth, 1 would be the nearest value and nothing could be drawn in
        // front of the clear.
        camera->SetAllowReverseDepth(false);
        camera->SetNearClip(nearClip);
        camera->SetFarClip(farClip);
        // The camera's field of view is its vertical angle in degrees times 4/3.
        camera->SetFieldOfView(light.mSpotAngleOuter * 240.0f / kPi);
        // The map is square, so both angles are equal. As an example of the field of view set
        // above, an outer angle of pi / 2 gives pi / 2 * 240 / pi = 120, which is 90 degrees times
        // 4/3.
        camera->SetAspectRatio(1.0f);
        camera->SetWorldTransform(light.mWorldTransform);
        ShadowTextureMatrixFromTransform(out[0], *camera, depthBias);
        return camera;
    }
    if (light.mType == eLightEnvType_Point) {
        // The four cameras must be contiguous, because CreateShadowFaceViews takes a pointer to
        // the first one and indexes the others from it.
        Camera* cameras = heap.NewArray<Camera>(4);
        if (cameras == nullptr) {
            return nullptr;
        }
        for (int32_t face = 0; face < 4; ++face) {
            // Only the light's position is passed on, so turning a point light does not turn its
            // faces. Each matrix is built after its camera has been set up, since it is derived
            // from that camera.
            SetupTetraFaceCamera(cameras[face], face, light.mWorldTransform.mTrans, farClip, nearClip);
            ShadowTextureMatrixFromTransform(out[face], cameras[face], depthBias);
        }
        return cameras;
    }
    return nullptr;
}

// Adds one full-screen pass that writes a kept static map into a rectangle of the target. A false
// result means that no pass was added; CreateShadowFaceViews then lets its first face clear the
// rectangle, as it does when there is no static map at all.
bool LightManager::AddStaticShadowCopy(RenderSceneView& view, const LightFrameInputs& inputs,
                                       K4Texture* texture, int32_t target, int32_t layer, bool throughColour,
                                       const Vector2& uvOffset, const Vector2& uvScale, const char* label,
                                       const char* lightName) {
    if (texture == nullptr || inputs.mpRegistry == nullptr || inputs.mpHeap == nullptr) {
        return false;
    }
    texture->TouchForFrame(inputs.mpContext);
    RenderPassDescription description;
    description.mPassId = eRenderPass_None;
    description.mPassClass = 2;
    // The target can be an atlas layer that also holds the maps of other lights, so this pass must
    // not clear it when it becomes the current target.
    description.mbClearOnTargetChange = false;
    description.mbOwnViewport = true;
    // The viewport confines the full-screen draw to the light's rectangle. A scale of 0.25 with an
    // offset of 0.5 covers the part from 0.5 to 0.75 of the layer along that axis.
    description.mViewportScale = uvScale;
    description.mViewportOffset = uvOffset;
    if (throughColour) {
        description.mTargets.SetColor(0, target, 0, layer);
    } else {
        description.mTargets.SetDepth(target, 0, layer);
    }
    RenderPass* pass = view.AddPass(description, inputs.mpRegistry);
    if (pass == nullptr) {
        return false;
    }
    pass->SetName("Static Shadow Copy %s %s", label, lightName);
    const int32_t effect = throughColour ? eEffectType_FX_Copy : eEffectType_FX_CopyDepth;
    K4EffectCacheProgram* program = PostStageProgram(view, effect, "Shadow");
    EffectParameterSet parameters;
    if (EffectParameterGroup* group =
            parameters.AddGroup(*inputs.mpHeap, eEffectParameter_Sampler_sPostInput0)) {
        group->SetTexture(eEffectParameter_Sampler_sPostInput0, texture, 0);
    }
    uint32_t state[3];
    // This fills the whole state array, which is uninitialised until here, so the depth fields
    // below have to be set after it.
    PostStageRenderState(state, false);
    if (!throughColour) {
        // The copy writes the map's depth as it is, over whatever the rectangle held.
        RenderStateFields::SetField(state, eRenderState_ColorWriteMask, 0);
        // Depth is written only while the depth test is enabled, so the test is switched on and
        // the "always" function lets each texel through. With a "less" function, texels farther
        // than the old contents would be lost, as the pass clears nothing.
        RenderStateFields::SetField(state, eRenderState_DepthTest, 1);
        RenderStateFields::SetField(state, eRenderState_DepthWrite, 1);
        RenderStateFields::SetField(state, eRenderState_DepthFunc, kDepthFuncAlways);
    }
    if (program != nullptr) {
        RenderUtility::AddFullScreenDraw(*pass, program, parameters, state, 2);
    }
    return true;
}

// Adds one view with one "ShadowMap" pass per face, all drawing into the same target. The result
// counts the faces whose pass was added; 0 tells the callers that nothing will be drawn, so they
// assign no casters and keep no keys. An entry of out is null where its view could not be made,
// and out is left untouched when the function returns before the face loop.
uint32_t LightManager::CreateShadowFaceViews(RenderSceneView* out[4], const LightFrameInputs& inputs,
                                             const ShadowFaceViewsDesc& desc) {
    RenderTargetRegistry* registry = inputs.mpRegistry;
    // The output array has four entries, so a larger count is cut to 4 before it is used as a loop
    // bound.
    const uint32_t faceCount = std::min(desc.mFaceCount, 4u);
    if (desc.mpParent == nullptr || desc.mpCameras == nullptr || registry == nullptr || faceCount == 0 ||
        desc.mTarget < 0) {
        return 0;
    }
    // The faces all stand at the light: the first camera's place is the light's.
    const Matrix4& world = desc.mpCameras[0].GetWorldMatrix();
    // Row 3 of the world matrix holds the translation. The position is needed only for the
    // viewports of the four faces of a point light.
    const Vector3 lightPosition(world(3, 0), world(3, 1), world(3, 2));
    uint32_t flags = desc.mProgramFlags;
    int32_t depthTarget = desc.mTarget;
    int32_t depthLayer = desc.mLayer;
    // Faces drawn through colour still need a depth buffer to find the nearest surface. One
    // temporary buffer of the map's resolution serves all the faces. It has a single layer, so its
    // layer is 0 whatever atlas layer the colour goes to.
    if (desc.mbThroughColour) {
        depthTarget =
            registry->AllocateRenderTarget(SquareTarget(desc.mResolution, ShadowAtlas::kDepthFormat));
        registry->NameRenderTarget(depthTarget, "DepthToColorTemp");
        depthLayer = 0;
        flags |= kFlagThroughColour;
    }
    bool copied = false;
    // The copy is added before the face views, and its result decides about clearing: once the
    // static depth is in the rectangle, a clear by the first face would erase it and leave only
    // the dynamic casters.
    if (desc.mpStaticCopy != nullptr) {
        copied = AddStaticShadowCopy(*desc.mpParent, inputs, desc.mpStaticCopy, desc.mTarget, desc.mLayer,
                                     desc.mbThroughColour, desc.mUVOffset, desc.mUVScale, desc.mpLabel,
                                     desc.mpLightName);
    }
    RenderSceneView* parent = desc.mpParent;
    // Several faces are grouped under a master view with the same rectangle, while a single face
    // hangs directly under the given parent. If the master cannot be made, no face is drawn and
    // the result is 0.
    if (faceCount > 1) {
        RenderSceneViewDescription master;
        master.mpCamera = desc.mpParent->GetCamera();
        master.mViewKind = desc.mViewKind;
        master.mViewportScale = desc.mUVScale;
        master.mViewportOffset = desc.mUVOffset;
        parent = desc.mpParent->PushNewSubView(true, true, false, master);
        if (parent == nullptr) {
            return 0;
        }
        parent->SetName("Master %s %s", desc.mpLabel, desc.mpLightName);
    }
    uint32_t made = 0;
    for (uint32_t i = 0; i < faceCount; ++i) {
        RenderSceneViewDescription face;
        face.mpCamera = &desc.mpCameras[i];
        // Culling data is optional as a whole: without an array the face gets null. With one, the
        // array must hold an entry for each face, as it is indexed by the face number.
        face.mpCullingData = desc.mppCullViews != nullptr ? desc.mppCullViews[i] : nullptr;
        face.mViewKind = desc.mViewKind;
        face.mProgramFlags = flags;
        face.mViewportScale = desc.mUVScale;
        face.mViewportOffset = desc.mUVOffset;
        // The four faces of a point light share one square map, so each gets a viewport of its
        // own. This must come after the map's rectangle has been stored in the description, which
        // the call receives together with the face number and the light's position.
        if (faceCount == 4) {
            TetraFaceViewport(face, static_cast<int32_t>(i), lightPosition);
        }
        RenderSceneView* view = parent->PushNewSubView(true, true, false, face);
        out[i] = view;
        if (view == nullptr) {
            continue;
        }
        view->SetName("%s %s %u", desc.mpLabel, desc.mpLightName, i);
        // The faces share the target: only the first clears it, and not over a static copy.
        const bool clears = i == 0 && !copied;
        RenderPassDescription pass;
        pass.mPassId = eRenderPass_ShadowMap;
        pass.mPassClass = 1;
        pass.mbClearOnTargetChange = false;
        pass.mbUseOwnClearValues = true;
        // 1.0 is the far plane for these cameras, so texels that no caster covers count as lying
        // at the light's full range.
        pass.mClearDepth = 1.0f;
        if (desc.mbThroughColour) {
            pass.mTargets.SetColor(0, desc.mTarget, 0, desc.mLayer);
            pass.mTargets.SetDepth(depthTarget, 0, depthLayer);
            // White is the colour counterpart of a cleared depth of 1.0: texels without a caster
            // then hold the same farthest value as in a real depth map.
            pass.mClearColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
            pass.mbClearColor = clears;
            // The depth the colour is drawn against is the faces' own, copy or not.
            pass.mbClearDepth = i == 0;
        } else {
            pass.mTargets.SetDepth(desc.mTarget, 0, desc.mLayer);
            pass.mbClearDepth = clears;
            // A slot of an atlas layer clears its own rectangle, every face of it, and leaves
            // the other slots of the layer.
            if (desc.mUVScale.x != 1.0f || desc.mUVScale.y != 1.0f || desc.mUVOffset.x != 0.0f ||
                desc.mUVOffset.y != 0.0f) {
                pass.mClearRegionScale = desc.mUVScale;
                pass.mClearRegionOffset = desc.mUVOffset;
            }
        }
        // A face is counted only when its pass exists. A view without a pass has no target and so
        // draws nothing into the map.
        if (RenderPass* added = view->AddPass(pass, registry)) {
            added->SetName("ShadowMap");
            ++made;
        }
    }
    return made;
}

// Draws the new dynamic casters of one cascade into that cascade's atlas slot and returns the
// view, or null when nothing could be set up. No cache is handed to the caster assignment, so no
// caster keys are kept for a cascade and the caller has to ask for the view again each time it
// wants the map drawn.
RenderSceneView* LightManager::AddCascadeShadowView(LightFrameContext& record, const LightFrameInputs& inputs,
                                                    RenderSceneView& parent, Camera* camera,
                                                    K4OcclusionView* cullView, const ShadowCasterLists& lists,
                                                    uint32_t cascade, const ShadowAtlasSlot& slot,
                                                    const char* lightName) {
    LinearHeap* heap = FrameHeapOf(inputs);
    if (heap == nullptr || camera == nullptr || !slot.HasLayer() || cascade >= kCasterKeyViewCount) {
        return nullptr;
    }
    ShadowFaceViewsDesc desc;
    desc.mpParent = &parent;
    desc.mViewKind = kCascadeViewKind;
    // This points at the function's own parameter, which is enough for a single face:
    // CreateShadowFaceViews reads the entry before it returns and does not keep the array.
    desc.mppCullViews = &cullView;
    desc.mpCameras = camera;
    desc.mFaceCount = 1;
    desc.mUVOffset = slot.GetUVOffset();
    desc.mUVScale = Vector2(slot.GetUVScale(), slot.GetUVScale());
    // The resolution is used only to size the temporary depth buffer when drawing through colour;
    // the rectangle itself comes from the slot's offset and scale.
    desc.mResolution = static_cast<int32_t>(slot.GetTexelSize());
    desc.mTarget = record.mShadowAtlasTarget;
    desc.mLayer = slot.GetLayer();
    // Unlike DrawsThroughColour, this test ignores the quality: a cascade goes into the atlas at
    // each quality, so only the platform decides.
    desc.mbThroughColour = !GFXPlatformHasCap(ShadowAtlas::kDepthFormatCap);
    desc.mpLabel = "EnvLight Shadow View";
    desc.mpLightName = lightName;
    RenderSceneView* views[4] = {};
    if (CreateShadowFaceViews(views, inputs, desc) == 0) {
        return nullptr;
    }
    AssignCastersToShadowViews(record, *heap, lists.mpEntries[ShadowCasterLists::eDynamicNew],
                               lists.mCounts[ShadowCasterLists::eDynamicNew], nullptr, false, views, 1,
                               cascade);
    return views[0];
}

// Draws the new dynamic casters into a square map taken from the registry and returns the target's
// index, or -1 when there is no map. Having no such casters is an ordinary case of -1, so callers
// must check the result before binding it.
int32_t LightManager::AddTransientShadowMap(LightFrameContext& record, const LightFrameInputs& inputs,
                                            RenderSceneView& parent, Camera* camera,
                                            K4OcclusionView* cullView, const ShadowCasterLists& lists,
                                            int32_t size, const char* lightName, uint32_t faceCount) {
    LinearHeap* heap = FrameHeapOf(inputs);
    if (lists.mCounts[ShadowCasterLists::eDynamicNew] == 0 || heap == nullptr ||
        inputs.mpRegistry == nullptr || camera == nullptr || size <= 0 || faceCount == 0 || faceCount > 4) {
        return -1;
    }
    // Every face culls through the one view given (or none).
    K4OcclusionView* const cullViews[4] = {cullView, cullView, cullView, cullView};
    // Allocation waits until the checks above have passed, so a light with nothing to draw takes
    // no target from the registry.
    const int32_t target =
        inputs.mpRegistry->AllocateRenderTarget(SquareTarget(size, ShadowAtlas::kDepthFormat));
    if (target < 0) {
        return -1;
    }
    inputs.mpRegistry->NameRenderTarget(target, "ShadowMap %s", lightName);
    ShadowFaceViewsDesc desc;
    desc.mpParent = &parent;
    desc.mppCullViews = cullViews;
    desc.mpCameras = camera;
    desc.mFaceCount = faceCount;
    desc.mResolution = size;
    desc.mTarget = target;
    desc.mpLabel = "EnvLight Shadow View";
    desc.mpLightName = lightName;
    RenderSceneView* views[4] = {};
    if (CreateShadowFaceViews(views, inputs, desc) == 0) {
        return -1;
    }
    AssignCastersToShadowViews(record, *heap, lists.mpEntries[ShadowCasterLists::eDynamicNew],
                               lists.mCounts[ShadowCasterLists::eDynamicNew], nullptr, false, views,
                               faceCount, 0);
    return target;
}

// Adds a compute pass that turns one or two depth maps into moments and writes them into a
// rectangle of the target. The mode and blur kind choose the effect, a negative effect meaning
// that there is none for that pair. The program is fetched before the pass is added, so a missing
// program leaves no empty pass in the view.
bool LightManager::AddMakeEVSMPass(RenderSceneView& view, const LightFrameInputs& inputs, int32_t mode,
                                   int32_t blurKind, uint64_t features, const EVSMInput& dynamicInput,
                                   const EVSMInput& staticInput, const EVSMPassDesc& desc,
                                   uint32_t resolution) {
    const int32_t effect = EnvLightShadowRules::MakeEVSMEffect(mode, blurKind);
    if (effect < 0 || inputs.mpRegistry == nullptr || inputs.mpHeap == nullptr || desc.mTarget < 0) {
        return false;
    }
    // The depth maps, dynamic first: the first present one is input 0, a second input 1.
    const EVSMInput* present[2] = {};
    int32_t count = 0;
    for (const EVSMInput* input : {&dynamicInput, &staticInput}) {
        if (input->IsPresent()) {
            present[count++] = input;
        }
    }
    if (count == 0) {
        return false;
    }
    // The program variant must match the number of textures bound. With only a static map, count
    // is 1 and that map becomes input 0 without the two-input feature; with both, the dynamic map
    // is input 0, the static one input 1, and the feature bit is set.
    const uint64_t key = features | (count == 2 ? kFeatureTwoInputs : 0);
    K4EffectCacheProgram* program = PostStageProgram(view, effect, "EVSM", key);
    if (program == nullptr) {
        return false;
    }
    RenderTargetRegistry& registry = *inputs.mpRegistry;
    RenderPassDescription description;
    description.mPassId = eRenderPass_None;
    description.mPassClass = 2;
    description.mWidth = desc.mWidth;
    description.mHeight = desc.mHeight;
    description.mbOwnViewport = true;
    description.mViewportScale = desc.mUVScale;
    description.mViewportOffset = desc.mUVOffset;
    RenderPass* pass = view.AddPass(description, &registry);
    if (pass == nullptr) {
        return false;
    }
    pass->SetName("Make EVSM");
    EffectParameterSet parameters;
    // The caller's groups come along here, such as the light view constants that
    // RenderEnvLightShadowMap fills in. The textures then get a group of their own.
    if (!desc.mParameters.IsEmpty()) {
        parameters.Append(*inputs.mpHeap, desc.mParameters);
    }
    static constexpr int32_t kInputIds[2] = {eEffectParameter_Sampler_sPostInput0,
                                             eEffectParameter_Sampler_sPostInput1};
    EffectParameterMask mask;
    // The mask names exactly the textures set below: the output and as many inputs as are present.
    // A missing second map therefore leaves no unset entry in the group.
    mask.Set(eEffectParameter_Sampler_sPostOutput0);
    for (int32_t i = 0; i < count; ++i) {
        mask.Set(kInputIds[i]);
    }
    EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(*inputs.mpHeap, mask);
    if (group == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        // A map comes either from the registry or as a texture the light keeps. A target index
        // wins if both are set, and it is also declared as an input of the pass. A kept texture is
        // bound directly and touched for this frame instead.
        if (present[i]->mTarget >= 0) {
            group->SetRenderTexture(kInputIds[i], 0, present[i]->mTarget, false);
            pass->AddInput(registry, present[i]->mTarget);
        } else {
            group->SetTexture(kInputIds[i], present[i]->mpTexture, 0);
            present[i]->mpTexture->TouchForFrame(inputs.mpContext);
        }
    }
    // The atlas layer alone: first slice the layer, one slice.
    const uint64_t layerView =
        static_cast<uint64_t>(static_cast<uint32_t>(desc.mLayer) & 0xFFFFu) | (1ull << 16);
    // The view value packs the first slice into the low 16 bits and the slice count above them:
    // layer 3 gives 3 + 65536 = 0x10003, one slice starting at slice 3. The other layers stay
    // outside this output binding.
    group->SetRenderTexture(eEffectParameter_Sampler_sPostOutput0, layerView, desc.mTarget, true);
    pass->AddInput(registry, desc.mTarget);
    RenderDispatch* dispatch = pass->AddNewDispatch(parameters);
    if (dispatch == nullptr) {
        return false;
    }
    dispatch->mpProgram = program;
    // The work follows the resolution of the light's map, not the size of the atlas; the rectangle
    // it lands in comes from the constants and the viewport.
    dispatch->mWorkSize[0] = resolution;
    dispatch->mWorkSize[1] = resolution;
    dispatch->mWorkSize[2] = 1;
    MarkSetUsed(parameters, inputs.mpContext);
    return true;
}

// Redraws one light's map if its casters changed and returns true when it did. The static step
// runs first, since the dynamic step depends on it twice: a static change forces a redraw, and the
// kept static texture is what gets copied under the dynamic casters. The light needs its cache, a
// resolution other than 0 and its shadow cameras beforehand, with as many cameras as faceCount.
bool LightManager::RenderEnvLightShadowMap(LightFrameContext& record, const LightFrameInputs& inputs,
                                           int32_t mode, VisibleLight& light, const EVSMPassDesc& evsm,
                                           uint32_t faceCount, bool atlasLayer, const char* lightName) {
    StaticShadowCache* cache = light.mpStaticCache;
    LinearHeap* heap = FrameHeapOf(inputs);
    RenderTargetRegistry* registry = inputs.mpRegistry;
    RenderSceneView* shadowView = record.mpShadowView;
    if (cache == nullptr || heap == nullptr || registry == nullptr || shadowView == nullptr ||
        light.mpShadowCameras == nullptr || cache->mResolution == 0) {
        return false;
    }
    using Lists = ShadowCasterLists;
    const ShadowCasterLists& lists = light.mCasters;
    const int32_t quality = record.mQuality;
    const int32_t resolution = cache->mResolution;
    const bool throughColour = DrawsThroughColour(quality);
    const bool point = light.mDesc.mType == eLightEnvType_Point;
    const ShadowAtlasSlot& slot = cache->mSlot;
    const Vector2 slotOffset = slot.GetUVOffset();
    const Vector2 slotScale(slot.GetUVScale(), slot.GetUVScale());

    // One description serves both the static and the dynamic step. What is set here holds for
    // both; target, layer, rectangle, label and static copy are set again by each step, because
    // values left by the first would send the second to the wrong place.
    ShadowFaceViewsDesc faces;
    faces.mpParent = shadowView;
    faces.mViewKind = kFaceViewKind;
    faces.mProgramFlags = point && (quality == eRenderQuality_LowPlus || quality == eRenderQuality_Low)
                              ? kFlagPointLowQuality
                              : 0;
    faces.mppCullViews = light.mpShadowFaceViews;
    faces.mpCameras = light.mpShadowCameras;
    faces.mFaceCount = faceCount;
    faces.mResolution = resolution;
    faces.mbThroughColour = throughColour;
    faces.mpLightName = lightName;
    RenderSceneView* views[4] = {};

    // 1. The static casters, when their set is not the one the map was made from.
    bool staticChanged = false;
    int32_t staticTransient = -1;
    const uint32_t staticCount = lists.mCounts[Lists::eStaticNew] + lists.mCounts[Lists::eStaticCached];
    // Comparing counts is enough to notice a caster that left: with 5 keys kept, no new casters
    // and 4 cached ones, one is gone and the map is redrawn. With 5 cached ones it stands.
    if (lists.mCounts[Lists::eStaticNew] != 0 ||
        lists.mCounts[Lists::eStaticCached] != static_cast<uint32_t>(cache->mStaticCasterKeys.GetSize())) {
        staticChanged = true;
        // Keys, flags and texture describe the same map, so they are dropped together before it is
        // redrawn. If no static caster remains, the cache stays in this empty state, and the next
        // comparison of 0 with 0 finds nothing to do.
        cache->mStaticCasterKeys.Truncate(0);
        cache->mStaticCasterFlags = 0;
        K4RenderResource::QueueDelete(cache->mpStaticShadowTexture);
        // The pointer must be cleared with the deletion, because the steps below take a non-null
        // texture as a static map that can be copied or converted.
        cache->mpStaticShadowTexture = nullptr;
        if (staticCount != 0) {
            // A map of its own is filled completely. The atlas case below replaces these values
            // with the slot's rectangle.
            faces.mUVOffset = Vector2(0.0f, 0.0f);
            faces.mUVScale = Vector2(1.0f, 1.0f);
            faces.mLayer = 0;
            faces.mTarget = -1;
            if (light.mDesc.mMobility != eLightEnvMobility_Static) {
                // A light that may move or change keeps its static casters' map of its own.
                cache->mpStaticShadowTexture =
                    MakeStaticShadowTexture(resolution, throughColour, quality == eRenderQuality_High);
                RenderTargetDescription target =
                    SquareTarget(resolution, throughColour ? ShadowAtlas::kDepthFormatFallback
                                                           : ShadowAtlas::kDepthFormat);
                faces.mTarget = registry->AllocateTextureRenderTarget(inputs.mpContext,
                                                                      cache->mpStaticShadowTexture, target);
                registry->NameRenderTarget(faces.mTarget, "Static ShadowMap %s", lightName);
            } else if (quality != eRenderQuality_High) {
                // A light of static mobility draws its static casters straight into its atlas
                // rectangle. No texture is kept for it, so the copy in step 4 is skipped: the map
                // is already in place.
                faces.mTarget = record.mShadowAtlasTarget;
                faces.mLayer = slot.GetLayer();
                faces.mUVOffset = slotOffset;
                faces.mUVScale = slotScale;
            } else {
                // At quality 0 a static light's depth is needed only until step 5 has turned it
                // into moments, so a target of the frame will do and nothing is kept in the cache.
                staticTransient =
                    registry->AllocateRenderTarget(SquareTarget(resolution, ShadowAtlas::kDepthFormat));
                faces.mTarget = staticTransient;
                registry->NameRenderTarget(faces.mTarget, "Static ShadowMap %s", lightName);
            }
            faces.mpLabel = "EnvLight Static Shadow View";
            // There is no earlier map to start from here, so the first face clears the target.
            faces.mpStaticCopy = nullptr;
            // Keys are kept only for a map that is drawn: without views (no target or memory)
            // the cache stays empty, so that the next frame tries again.
            const uint32_t made = CreateShadowFaceViews(views, inputs, faces);
            if (made != 0) {
                AssignCastersToShadowViews(record, *heap, lists.mpEntries[Lists::eStaticNew],
                                           lists.mCounts[Lists::eStaticNew], cache, true, views, made, 0);
                AssignCastersToShadowViews(record, *heap, lists.mpEntries[Lists::eStaticCached],
                                           lists.mCounts[Lists::eStaticCached], cache, true, views, made, 0);
                // Sorting waits until both lists have added their keys, so that the kept array is
                // in order as a whole and not just within each list.
                std::sort(cache->mStaticCasterKeys.begin(), cache->mStaticCasterKeys.end());
            } else {
                // With no face drawn the target has no contents. The index is reset so that step 5
                // does not take it as an input.
                staticTransient = -1;
            }
        }
    }

    // 2. The dynamic casters, when anything changed.
    const bool everyFrame = (cache->mDynamicCasterFlags & ShadowCasterFlags::kEveryFrame) != 0;
    // The every-frame flag was read just above because the flags are reset below. A changed static
    // map forces the dynamic casters to be drawn again as well, since the finished map combines
    // both. On this early return mLastUpdateFrame keeps its old value, so the light counts as not
    // updated.
    if (!staticChanged && !everyFrame && lists.mCounts[Lists::eDynamicNew] == 0 &&
        lists.mCounts[Lists::eDynamicCached] == static_cast<uint32_t>(cache->mDynamicCasterKeys.GetSize())) {
        return false;
    }
    // The keys are emptied even when no dynamic casters remain. Otherwise the old key count would
    // differ from a cached count of 0 in each later frame, and the light would be redrawn without
    // end.
    cache->mDynamicCasterKeys.Truncate(0);
    cache->mDynamicCasterFlags = 0;
    int32_t dynamicTransient = -1;
    if (lists.mCounts[Lists::eDynamicNew] + lists.mCounts[Lists::eDynamicCached] != 0) {
        // 3. Into the atlas over the kept static map, or at quality 0 into a map of the frame.
        faces.mpStaticCopy = nullptr;
        // In the atlas, dynamic casters are drawn on top of the copied static depth, and the depth
        // test keeps the nearer of the two. Without a kept texture there is no copy and the first
        // face clears the rectangle.
        if (quality != eRenderQuality_High) {
            faces.mTarget = record.mShadowAtlasTarget;
            faces.mLayer = slot.GetLayer();
            faces.mUVOffset = slotOffset;
            faces.mUVScale = slotScale;
            faces.mpStaticCopy = cache->mpStaticShadowTexture;
        } else {
            // At quality 0 the dynamic map stays apart from the static one and no copy is made,
            // because "Make EVSM" can read both as separate inputs.
            dynamicTransient =
                registry->AllocateRenderTarget(SquareTarget(resolution, ShadowAtlas::kDepthFormat));
            registry->NameRenderTarget(dynamicTransient, "Dynamic ShadowMap %s", lightName);
            faces.mTarget = dynamicTransient;
            faces.mLayer = 0;
            faces.mUVOffset = Vector2(0.0f, 0.0f);
            faces.mUVScale = Vector2(1.0f, 1.0f);
        }
        faces.mpLabel = "EnvLight Dynamic Shadow View";
        const uint32_t made = CreateShadowFaceViews(views, inputs, faces);
        if (made != 0) {
            AssignCastersToShadowViews(record, *heap, lists.mpEntries[Lists::eDynamicNew],
                                       lists.mCounts[Lists::eDynamicNew], cache, false, views, made, 0);
            AssignCastersToShadowViews(record, *heap, lists.mpEntries[Lists::eDynamicCached],
                                       lists.mCounts[Lists::eDynamicCached], cache, false, views, made, 0);
            std::sort(cache->mDynamicCasterKeys.begin(), cache->mDynamicCasterKeys.end());
        } else {
            dynamicTransient = -1;
        }
    } else if (cache->mpStaticShadowTexture != nullptr && staticChanged && quality != eRenderQuality_High) {
        // 4. Only the static map: copied into the atlas as it is.
        AddStaticShadowCopy(*shadowView, inputs, cache->mpStaticShadowTexture, record.mShadowAtlasTarget,
                            slot.GetLayer(), throughColour, slotOffset, slotScale,
                            "EnvLight Copy Shadow View", lightName);
    }

    // 5. Quality 0: the moments of the maps into the light's atlas rectangle.
    if (quality == eRenderQuality_High) {
        EVSMInput dynamicInput;
        dynamicInput.mTarget = dynamicTransient;
        EVSMInput staticInput;
        // A static map drawn in this frame's target comes first, otherwise the kept texture is
        // used. For a movable light whose dynamic casters alone changed, staticTransient is -1 and
        // the texture from an earlier frame is combined with the new dynamic map.
        if (staticTransient >= 0) {
            staticInput.mTarget = staticTransient;
        } else if (cache->mpStaticShadowTexture != nullptr) {
            staticInput.mpTexture = cache->mpStaticShadowTexture;
        }
        RenderSceneViewDescription convert;
        convert.mpCamera = inputs.mpCamera;
        convert.mViewKind = kConvertViewKind;
        if (RenderSceneView* view = shadowView->PushNewSubView(true, true, false, convert)) {
            view->SetName("Convert Cached EVSM %s", lightName);
            LightViewConstantsDesc constants;
            constants.mpCamera = inputs.mpCamera;
            constants.mResolution = resolution;
            constants.mFilterRadius = cache->mFilterRadius;
            constants.mMomentBias = ShadowMomentBias();
            // Where in the atlas the moments go: the shader's output rectangle.
            constants.mViewport[0] = evsm.mUVScale.x;
            // The rectangle is stored as scale first, then offset: a quarter-size slot at (0.5, 0)
            // gives 0.25, 0.25, 0.5, 0. The order differs from the usual one of position before
            // size.
            constants.mViewport[1] = evsm.mUVScale.y;
            constants.mViewport[2] = evsm.mUVOffset.x;
            constants.mViewport[3] = evsm.mUVOffset.y;
            // The caller's description is const, and the constants below are added to its
            // parameter set, so a copy is extended instead.
            EVSMPassDesc pass = evsm;
            EffectParameterMask mask;
            mask.Set(eEffectParameter_BufferShadow);
            void* blocks[kEffectParameterConstantBufferCount] = {};
            // The order of these tests matters: AddGroupForMask fills the blocks array, so the
            // shadow block can be checked only after that call. Without a context or a camera no
            // constants are written.
            if (inputs.mpContext != nullptr && constants.mpCamera != nullptr &&
                pass.mParameters.AddGroupForMask(*inputs.mpContext, blocks, mask) != nullptr &&
                blocks[eEffectParameter_BufferShadow] != nullptr) {
                LightViewConstants::Fill(static_cast<uint32_t*>(blocks[eEffectParameter_BufferShadow]),
                                         constants);
            }
            AddMakeEVSMPass(*view, inputs, mode, EnvLightShadowRules::BlurKind(cache->mFilterRadius),
                            atlasLayer ? kFeatureAtlasLayer : 0, dynamicInput, staticInput, pass,
                            static_cast<uint32_t>(resolution));
        }
    }

    // 6.
    cache->mLastUpdateFrame = ShadowAtlas::GetFrameCounter();
    // This counts redrawn maps and not faces: a point light with its four views adds 1, and a
    // light that returned early adds nothing.
    ++record.mShadowViewCount;
    return true;
}

// Without a scene the bias is 0, so the moments are made without an added offset.
float LightManager::ShadowMomentBias() const {
    return mpScene != nullptr ? mpScene->GetRenderSettings().mLightEnvShadowMomentBias : 0.0f;
}

// Walks the frame's list of shadow lights, picks those that fit the update budget and renders them
// grouped by atlas layer. The list, the lights' caches with their slots, the cameras and the
// caster lists have to be filled in before this call.
void LightManager::UpdateEnvLightShadowMaps(LightFrameContext& record, const LightFrameInputs& inputs) {
    if (record.mpVisibleLights == nullptr) {
        return;
    }
    using EnvLightShadowRules::UpdateCandidate;
    UpdateCandidate candidates[LightFrame::kMaskLightCapacity];
    uint32_t count = 0;
    const uint32_t frame = ShadowAtlas::GetFrameCounter();
    // 1. The listed lights' priorities (each light is listed once, so the chain ends within the
    // visible count).
    for (int32_t m = record.mShadowMapList;
         m >= 0 && static_cast<uint32_t>(m) < record.mVisibleCount && count < LightFrame::kMaskLightCapacity;
         m = record.mpVisibleLights[m].mNextShadowMap) {
        const VisibleLight& light = record.mpVisibleLights[m];
        // Later steps read the cache's slot without testing the pointer again, so a light without
        // a cache must be dropped here, before it becomes a candidate.
        if (light.mpStaticCache == nullptr) {
            continue;
        }
        UpdateCandidate& candidate = candidates[count++];
        candidate.mLight = m;
        candidate.mbForced = light.mShadowRenderReason == EnvLightShadowRules::eReason_Resized;
        candidate.mPriority = EnvLightShadowRules::UpdatePriority(
            light.mShadowRenderReason, light.mpStaticCache->mLastUpdateFrame, frame, light.mCoverage);
    }
    // 2 and 3. Stalest first, within the budget.
    const uint32_t processed =
        EnvLightShadowRules::SelectUpdates(candidates, count, record.mShadowUpdateBudget);
    // 4. By atlas layer; within a layer the last processed first.
    int32_t buckets[ShadowAtlas::kMaxLayers];
    // Each bucket is the head of a chain through mNextInUpdateBucket, and kNone ends it. All heads
    // have to be reset first, as the rendering loop also visits layers that received no light.
    std::fill(std::begin(buckets), std::end(buckets), LightFrame::kNone);
    // SelectUpdates leaves its choice in the first entries of candidates. Adding at the head
    // reverses their order: lights 7, 2 and 5 chosen in turn for one layer are rendered as 5, 2,
    // 7.
    for (uint32_t k = 0; k < processed; ++k) {
        VisibleLight& light = record.mpVisibleLights[candidates[k].mLight];
        const uint32_t layer = light.mpStaticCache->mSlot.GetLayer();
        // The layer indexes a fixed array, so a slot whose layer number is out of range is left
        // out and its light is not rendered in this frame.
        if (layer < ShadowAtlas::kMaxLayers) {
            light.mNextInUpdateBucket = buckets[layer];
            buckets[layer] = candidates[k].mLight;
        }
    }
    // 5. Layer by layer.
    const uint32_t layers = std::min(static_cast<uint32_t>(std::max(record.mShadowAtlasDesc.mLayerCount, 0)),
                                     ShadowAtlas::kMaxLayers);
    // The layer count was raised to at least 0 before its conversion to unsigned, as a negative
    // count would turn into a huge one. Lights bucketed in a layer at or above the resulting limit
    // are not visited.
    for (uint32_t layer = 0; layer < layers; ++layer) {
        for (int32_t m = buckets[layer]; m >= 0; m = record.mpVisibleLights[m].mNextInUpdateBucket) {
            VisibleLight& light = record.mpVisibleLights[m];
            const ShadowAtlasSlot& slot = light.mpStaticCache->mSlot;
            EVSMPassDesc evsm;
            evsm.mUVOffset = slot.GetUVOffset();
            evsm.mUVScale = Vector2(slot.GetUVScale(), slot.GetUVScale());
            evsm.mTarget = record.mShadowAtlasTarget;
            evsm.mLayer = static_cast<int32_t>(layer);
            // The count must agree with NewEnvLightShadowCameras, which makes four cameras for a
            // point light and one for a spot light; a larger count would read past the cameras.
            const uint32_t faceCount = light.mDesc.mType == eLightEnvType_Point ? 4 : 1;
            // The result is not needed here: false covers a light whose map is still current. The
            // moment settings in evsm are used only at quality 0, while at the other qualities the
            // rectangle comes from the light's slot directly.
            RenderEnvLightShadowMap(record, inputs, EnvLightShadowRules::kModeLinear, light, evsm, faceCount,
                                    true, LightNameOf(light));
        }
    }
}

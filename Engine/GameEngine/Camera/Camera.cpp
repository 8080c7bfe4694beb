/*
 * Ties a camera's life to an agent and keeps its stored settings in step with that agent's
 * property keys. SetAgent links the camera to node, property set, scene and global list, and the
 * destructor undoes those links; the intrusive hooks tell both what is really linked. Key changes
 * arrive through the On... callbacks, which limit some values and forward colour changes to the
 * scene only while this camera is the active one. ApplyLensKit applies a kit to the agent's
 * properties and then replays every callback, so callbacks must tolerate being run again with
 * unchanged values. Placement and projection changes only set dirty flags here.
 */
#include "GameEngine/Camera/Camera.h"

#include "Containers/Templates/ContainerElementPolicy.h"
#include "Core/Diagnostics/Check.h"
#include "Core/Memory/NeverDestroyed.h"
#include "GameEngine/Camera/CameraBlend.h"
#include "GameEngine/Camera/CameraLensKit.h"
#include "GameEngine/Camera/CameraValues.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Render/Device/K4Texture.h"

#include <algorithm>
#include <cmath>

namespace {

// The global list of attached cameras, in order of attachment. Never destroyed, so that a
// camera destroyed during static destruction still leaves it.
Camera::GlobalList& GlobalCameras() {
    // Built on the first call, so a camera attached during static initialisation of another source
    // file still finds a constructed list.
    static NeverDestroyed<Camera::GlobalList> sList;
    return sList.Get();
}

} // namespace

// ============================== Construction and lifetime ==============================

void Camera::OnBokehPatternTexture(Handle<K4Texture> texture) {
    // Defined here because the header only forward-declares K4Texture, while this source includes
    // its full definition.
    mhBokehPatternTexture = texture;
}

// The starting state comes from the initialisers in the header. The view, projection and frustum
// start dirty, but the world matrix counts as valid from the start, since a bare camera has no
// node to read it from.
Camera::Camera() = default;

// The bases are default-constructed on purpose: copying them would not give the copy its own
// identity and unlinked hooks. Matrices travel together with their dirty flags, so a stale cache
// stays marked stale in the copy. A new member must be added to this list by hand, otherwise the
// copy silently gets the header's default, as mbApplyingLensKit does.
Camera::Camera(const Camera& other)
    : WeakPointerID(), NodeListener(), CameraGlobalHook(), CameraSceneHook(), mpAgent(other.mpAgent),
      mpScene(other.mpScene), mExcludeAgents(other.mExcludeAgents), mbCullObjects(other.mbCullObjects),
      mbPushed(other.mbPushed), mbSceneActive(other.mbSceneActive),
      mbAllowReverseDepth(other.mbAllowReverseDepth), mFrustum(other.mFrustum),
      mWorldMatrix(other.mWorldMatrix), mViewMatrix(other.mViewMatrix),
      mProjectionMatrix(other.mProjectionMatrix), mbWorldDirty(other.mbWorldDirty),
      mbFrustumDirty(other.mbFrustumDirty), mbViewDirty(other.mbViewDirty),
      mbProjectionDirty(other.mbProjectionDirty), mAspectRatio(other.mAspectRatio), mHFOV(other.mHFOV),
      mHFOVScale(other.mHFOVScale), mFocalScale(other.mFocalScale), mNearClip(other.mNearClip),
      mFarClip(other.mFarClip), mbOrthographic(other.mbOrthographic), mOrthoLeft(other.mOrthoLeft),
      mOrthoRight(other.mOrthoRight), mOrthoBottom(other.mOrthoBottom), mOrthoTop(other.mOrthoTop),
      mOrthoNear(other.mOrthoNear), mOrthoFar(other.mOrthoFar), mFXColor(other.mFXColor),
      mFXColorActive(other.mFXColorActive), mFXColorOpacity(other.mFXColorOpacity),
      mExposure(other.mExposure), mFXLevelsActive(other.mFXLevelsActive),
      mFXLevelsBlack(other.mFXLevelsBlack), mFXLevelsWhite(other.mFXLevelsWhite),
      mFXLevelsIntensity(other.mFXLevelsIntensity), mFXRadialBlurActive(other.mFXRadialBlurActive),
      mFXRadialBlurInnerRadius(other.mFXRadialBlurInnerRadius),
      mFXRadialBlurOuterRadius(other.mFXRadialBlurOuterRadius),
      mFXRadialBlurIntensity(other.mFXRadialBlurIntensity), mFXRadialBlurTint(other.mFXRadialBlurTint),
      mFXRadialBlurTintIntensity(other.mFXRadialBlurTintIntensity),
      mFXRadialBlurScale(other.mFXRadialBlurScale), mFXMotionBlurActive(other.mFXMotionBlurActive),
      mFXMotionBlurIntensity(other.mFXMotionBlurIntensity),
      mFXMotionBlurMovementThresholdActive(other.mFXMotionBlurMovementThresholdActive),
      mFXMotionBlurMovementThreshold(other.mFXMotionBlurMovementThreshold),
      mFXMotionBlurRotationThresholdActive(other.mFXMotionBlurRotationThresholdActive),
      mFXMotionBlurRotationThreshold(other.mFXMotionBlurRotationThreshold),
      mFXDelayMotionBlur(other.mFXDelayMotionBlur), mDOFNear(other.mDOFNear), mDOFFar(other.mDOFFar),
      mDOFNearRamp(other.mDOFNearRamp), mDOFFarRamp(other.mDOFFarRamp), mDOFNearMax(other.mDOFNearMax),
      mDOFFarMax(other.mDOFFarMax), mDOFDebug(other.mDOFDebug), mDOFCoverageBoost(other.mDOFCoverageBoost),
      mbDOFEnabled(other.mbDOFEnabled), mUseHQDOF(other.mUseHQDOF), mUseBokeh(other.mUseBokeh),
      mhBokehPatternTexture(other.mhBokehPatternTexture),
      mBokehBrightnessDeltaThreshold(other.mBokehBrightnessDeltaThreshold),
      mBokehBrightnessThreshold(other.mBokehBrightnessThreshold),
      mBokehBlurThreshold(other.mBokehBlurThreshold), mBokehMinSize(other.mBokehMinSize),
      mBokehMaxSize(other.mBokehMaxSize), mBokehFalloff(other.mBokehFalloff),
      mMaxBokehBufferVertexAmount(other.mMaxBokehBufferVertexAmount),
      mBokehAberrationOffsetsX(other.mBokehAberrationOffsetsX),
      mBokehAberrationOffsetsY(other.mBokehAberrationOffsetsY),
      mAudioListenerOverride(other.mAudioListenerOverride),
      mAudioPlayerOriginOverride(other.mAudioPlayerOriginOverride),
      mpAudioListenerOverrideAgent(other.mpAudioListenerOverrideAgent),
      mpAudioPlayerOriginOverrideAgent(other.mpAudioPlayerOriginOverrideAgent),
      mAudioReverbEventSnapshotOverride(other.mAudioReverbEventSnapshotOverride),
      mhAudioReverbOverride(other.mhAudioReverbOverride) {
    // A copy is bare: it never pushed itself, and only an attached camera is a scene's active
    // camera, so neither flag may make its destructor pop anything.
    mbPushed = false;
    mbSceneActive = false;
}

// The order matters: the scene steps and the callback removal need mpScene and mpAgent, so both
// pointers are cleared last. The hooks must be unlinked before the base destructors run, because a
// safe-mode hook asserts if it is destroyed while still in a list.
Camera::~Camera() {
    // Only what this camera is really linked into is undone: a copy carries mpAgent but was
    // never listed, never pushed and owns no callbacks.
    const bool attached = CameraGlobalHook::is_linked();
    Scene* scene = mpScene.Get();
    if (attached) {
        if (mbPushed && scene != nullptr) {
            scene->PopCamera(this);
        }
        mbPushed = false;
        if (Agent* agent = mpAgent.Get()) {
            if (PropertySet* props = agent->GetAgentProps()) {
                props->RemoveAllCallbacks(this);
            }
        }
    }
    // Tested separately from the global hook, because an attached camera whose agent has no scene
    // is in the global list but in no scene's list.
    if (CameraSceneHook::is_linked() && scene != nullptr) {
        scene->RemoveCamera(this);
    }
    if (attached) {
        // iterator_to finds the list position from the hook inside the object, without a search,
        // and is valid only for an element that is in the list.
        GlobalCameras().erase(GlobalCameras().iterator_to(*this));
    }
    mpScene = nullptr;
    mpAgent = nullptr;
    // The node listener and the weak identity go with the base classes.
}

// Meant for attached and bare cameras. A copy keeps mpAgent while unlinked, so it does not satisfy
// the first check; ValidateAll never meets one, since it walks only the global list.
void Camera::Validate() const {
    // The negations turn both sides into bool, so the check demands that they agree in both
    // directions.
    ENGINE_VALIDATE_CHECK(!mpAgent == !CameraGlobalHook::is_linked(),
                          "a camera is in the global list exactly while it has an agent");
    ENGINE_VALIDATE_CHECK(mpAgent || !CameraSceneHook::is_linked(), "a bare camera is in no scene's list");
    ENGINE_VALIDATE_CHECK(!mpAgent || !mpScene || CameraSceneHook::is_linked(),
                          "an attached camera with a scene is in the scene's list");
    ENGINE_VALIDATE_CHECK(mFXRadialBlurInnerRadius < mFXRadialBlurOuterRadius,
                          "a camera's radial blur starts inside where it ends");
    // The frustum is built on demand, so its plane count means something only while the dirty flag
    // is clear.
    ENGINE_VALIDATE_CHECK(mbFrustumDirty || mFrustum.mPlaneCount == Frustum::ePlane_Count,
                          "a camera frustum has six planes");
}

void Camera::ValidateAll() {
    for (const Camera& camera : GlobalCameras()) {
        camera.Validate();
    }
}

const Camera::GlobalList& Camera::GetGlobalList() {
    return GlobalCameras();
}

// Does nothing when the root node already holds a camera under the empty name, so repeating the
// call neither adds a second camera nor changes the agent's view camera.
void Camera::CreateCameraObjData(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (agent == nullptr || !agent->mpNode || agent->mpNode->GetObjData<Camera>(Symbol(), false) != nullptr) {
        return;
    }
    Camera* camera = AgentModuleRegistry::AttachModuleObject<Camera>(agent, moduleFile);
    if (camera == nullptr) {
        return;
    }
    agent->SetViewCamera(camera);
    // The kit is applied directly rather than through ApplyLensKit, so this step does not itself
    // replay all the key callbacks.
    CameraLensKit lensKit(camera);
    lensKit.Apply(agent->GetAgentPropsHandle());
}

// Agent and scene are stored before the callbacks are registered and run, because OnCameraPush
// reads mpScene and OnLensKit reads mpAgent. Listing comes last, so a walk over the global list
// made during the callbacks does not yet meet this camera.
void Camera::SetAgent(Agent* agent) {
    Detach();
    mpAgent = agent;
    mbWorldDirty = true;
    mbFrustumDirty = true;
    mbViewDirty = true;
    mbProjectionDirty = true;
    if (agent == nullptr) {
        return;
    }
    if (agent->mpNode) {
        agent->mpNode->AddListener(this);
    }
    mpScene = agent->mpScene.Get();
    if (PropertySet* props = agent->GetAgentProps()) {
        RegisterKeyCallbacks(*props);
        // Brings the members up to the current key values at once; registration alone would leave
        // the header defaults in place until a key next changed.
        props->CallAllCallbacks(this);
    }
    // If the camera has become active by now, its colours are handed over again with the key
    // values loaded; otherwise this changes nothing.
    SetSceneActive(mpScene.Get(), mbSceneActive);
    // An intrusive hook can be in only one list position at a time, so a camera that is already
    // linked must not be added again.
    if (Scene* scene = mpScene.Get(); scene != nullptr && !CameraSceneHook::is_linked()) {
        scene->AddCamera(this);
    }
    if (!CameraGlobalHook::is_linked()) {
        GlobalCameras().push_back(*this);
    }
}

// The lens kit goes first because its callback replay can change the three colour values sent
// below. On a first activation mbSceneActive is still false during that replay, so the colour
// callbacks only store their values and the scene gets them from here. Deactivation clears the
// flag and sends the scene nothing.
void Camera::SetSceneActive(Scene* scene, bool active) {
    if (active) {
        ApplyLensKit();
        if (scene != nullptr) {
            scene->SetCameraColorOverride(mFXColorActive);
            scene->SetCameraColorOpacity(mFXColorOpacity);
            scene->SetCameraColorTint(mFXColor);
        }
    }
    mbSceneActive = active;
}

void Camera::SetSceneCamera() {
    if (mpAgent && mpScene) {
        mpScene->SetDefaultLayerCamera(this);
    }
}

// World and view matrices are left alone, as they depend on the camera's placement and not on its
// projection.
void Camera::InvalidateAll() {
    for (Camera& camera : GlobalCameras()) {
        camera.mbFrustumDirty = true;
        camera.mbProjectionDirty = true;
    }
}

void Camera::CaptureFrom(Agent* source) {
    Agent* own = mpAgent.Get();
    if (own == nullptr || source == nullptr || !source->mpNode) {
        return;
    }
    SetWorldTransform(source->GetWorldTransform());
    CameraBlend::CopyBlendedKeys(own->GetTransientProps(), source->GetTransientProps());
    own->GetAgentProps();
    // Run at once, so that callbacks pending from the copied keys have updated the members before
    // the caller goes on to use the camera.
    PropertySet::ProcessPendingCallbacks();
}

// The empty name is never excluded, even if the set contains it.
bool Camera::IsAgentExcluded(const Symbol& name) const {
    return name != Symbol() && mExcludeAgents.find(name) != mExcludeAgents.end();
}

// Moving the node changes everything derived from placement, but not the projection matrix, whose
// flag stays as it is. Nothing is recomputed here, so several moves in a row cost only these
// writes.
void Camera::NodeInvalidate(Node*) {
    mbWorldDirty = true;
    mbFrustumDirty = true;
    mbViewDirty = true;
}

// ==================================== Key callbacks ====================================

void Camera::RegisterKeyCallbacks(PropertySet& props) {
    using C = Camera;
    // Expands the same key table that BuildModuleDefaults uses, so the bound keys and the module
    // defaults come from one list.
    CAMERA_KEYS(PROPERTY_KEY_BIND)
}

void Camera::OnCameraPush(bool push) {
    // ApplyLensKit replays this callback with an unchanged value; without the test each replay
    // would push or pop the camera again.
    if (push == mbPushed) {
        return;
    }
    // Stored before the scene is called, so a callback replay started from inside that call
    // returns early. It is also stored when there is no scene.
    mbPushed = push;
    Scene* scene = mpScene.Get();
    if (scene == nullptr) {
        return;
    }
    if (push) {
        scene->PushCamera(this);
    } else {
        scene->PopCamera(this);
    }
}

void Camera::OnExcludeAgents(const Set<Symbol>& agents) {
    // Skips the copy when the caller passes this camera's own set back to it.
    if (&agents != &mExcludeAgents) {
        mExcludeAgents = agents;
    }
}

// Limits the amount to 0 through 1: 1.5 becomes 1 and -0.5 becomes 0. The comparison is written so
// that NaN, which is not greater than zero, also ends up as 0.
void Camera::OnMaxBokehBufferAmount(float value) {
    const float amount = std::min(value, 1.0f);
    mMaxBokehBufferVertexAmount = amount > 0.0f ? amount : 0.0f;
}

// An inactive camera only stores the value, and SetSceneActive hands it over later. The early
// return keeps callback replays from sending the scene a value it was already given; the colour
// and opacity callbacks follow the same pattern.
void Camera::OnFXColorActive(bool on) {
    if (on == mFXColorActive) {
        return;
    }
    mFXColorActive = on;
    if (mbSceneActive && mpScene) {
        mpScene->SetCameraColorOverride(on);
    }
}

void Camera::OnFXColor(const Color& color) {
    if (CameraValues::Same(color, mFXColor)) {
        return;
    }
    mFXColor = color;
    if (mbSceneActive && mpScene) {
        mpScene->SetCameraColorTint(color);
    }
}

void Camera::OnFXColorOpacity(float opacity) {
    if (CameraValues::Same(opacity, mFXColorOpacity)) {
        return;
    }
    mFXColorOpacity = opacity;
    if (mbSceneActive && mpScene) {
        mpScene->SetCameraColorOpacity(opacity);
    }
}

// Values outside 0 through 2 are pulled to the nearer end, so 2.5 is stored as 2.
void Camera::OnFXRadialBlurIntensity(float value) {
    mFXRadialBlurIntensity = std::clamp(value, 0.0f, 2.0f);
}

void Camera::OnFXRadialBlurInnerRadius(float value) {
    const float radius = std::min(std::max(value, 0.0f), 1.0f);
    if (radius < mFXRadialBlurOuterRadius) {
        mFXRadialBlurInnerRadius = radius;
    }
}

// Mirror of the inner radius: with the inner radius at 0, an input of -0.2 becomes 0 and is
// refused, because equal radii are not allowed.
void Camera::OnFXRadialBlurOuterRadius(float value) {
    const float radius = std::min(std::max(value, 0.0f), 1.0f);
    if (radius > mFXRadialBlurInnerRadius) {
        mFXRadialBlurOuterRadius = radius;
    }
}

void Camera::OnFXRadialBlurTintIntensity(float value) {
    mFXRadialBlurTintIntensity = std::clamp(value, 0.0f, 2.0f);
}

// Only negative values are limited; there is no upper bound.
void Camera::OnFXRadialBlurScale(float value) {
    mFXRadialBlurScale = std::max(value, 0.0f);
}

void Camera::OnAudioListenerOverride(const String& name) {
    mAudioListenerOverride = Symbol(name);
    // Drops the agent found under the previous name. FindOverrideAgent looks a name up only while
    // this cache is empty, so it would otherwise go on returning the old agent for as long as that
    // agent lived.
    mpAudioListenerOverrideAgent = nullptr;
}

void Camera::OnAudioPlayerOriginOverride(const String& name) {
    mAudioPlayerOriginOverride = Symbol(name);
    mpAudioPlayerOriginOverrideAgent = nullptr;
}

void Camera::OnAudioReverbEventSnapshotOverride(const SoundEventName<1>& name) {
    mAudioReverbEventSnapshotOverride = name;
}

// The handle is ignored because ApplyLensKit works from the agent's whole property set.
void Camera::OnLensKit(const Handle<PropertySet>&) {
    ApplyLensKit();
}

// ===================================== Read side =====================================

void Camera::GetDepthOfFieldParameters(float& far, float& near, float& farRamp, float& nearRamp,
                                       float& farMax, float& nearMax, float& debug,
                                       float& coverageBoost) const {
    // All eight outputs are plain floats with far before near, so swapped arguments would compile
    // without complaint.
    far = mDOFFar;
    near = mDOFNear;
    farRamp = mDOFFarRamp;
    nearRamp = mDOFNearRamp;
    farMax = mDOFFarMax;
    nearMax = mDOFNearMax;
    debug = mDOFDebug;
    coverageBoost = mDOFCoverageBoost;
}

void Camera::ConsumeDelayMotionBlur() {
    if (!mFXDelayMotionBlur || !mpAgent) {
        return;
    }
    if (PropertySet* props = mpAgent->GetAgentProps()) {
        // The key is written rather than the member, which follows through OnFXDelayMotionBlur.
        // Clearing only the member would not last, since the next replay of the callbacks would
        // set it again from the key.
        props->SetKeyValue(kKeyFXDelayMotionBlur, false);
    }
}

// The name is looked up only while the weak cache is empty, so once the cached agent is destroyed
// the next call searches again and can find a new agent of the same name. A failed search is not
// remembered and is repeated on the next call. An empty name skips the search and yields null,
// because the callbacks clear the cache whenever they store a name.
Agent* Camera::FindOverrideAgent(const Symbol& name, WeakPtr<Agent>& cache) {
    if (name != Symbol() && cache.Get() == nullptr) {
        Scene* scene = mpAgent ? mpAgent->mpScene.Get() : nullptr;
        if (scene == nullptr) {
            return nullptr;
        }
        Scene::AgentInfo* entry = scene->FindAgentInfo(name);
        if (entry == nullptr || entry->mpAgent == nullptr) {
            return nullptr;
        }
        cache = entry->mpAgent;
    }
    return cache.Get();
}

Agent* Camera::GetAudioListenerOverrideAgent() {
    return FindOverrideAgent(mAudioListenerOverride, mpAudioListenerOverrideAgent);
}

Agent* Camera::GetAudioPlayerOriginOverrideAgent() {
    return FindOverrideAgent(mAudioPlayerOriginOverride, mpAudioPlayerOriginOverrideAgent);
}

// Returns true when there is nothing to do, either without an agent or when called from its own
// replay, so false can only come from the kit itself.
bool Camera::ApplyLensKit() {
    if (mbApplyingLensKit) {
        return true;
    }
    Agent* agent = mpAgent.Get();
    if (agent == nullptr) {
        return true;
    }
    CameraLensKit lensKit(this);
    const bool result = lensKit.Apply(agent->GetAgentPropsHandle());
    // The replay below also runs OnLensKit, which calls this method again. With the flag set, that
    // inner call returns at the top; without it the two would call each other endlessly.
    mbApplyingLensKit = true;
    if (PropertySet* props = agent->GetAgentProps()) {
        props->CallAllCallbacks(this);
    }
    mbApplyingLensKit = false;
    return result;
}

// ================================== Module defaults ==================================

void Camera::BuildModuleDefaults(PropertySet& set) {
    CAMERA_KEYS(PROPERTY_KEY_DEFAULT)
}

bool Camera::RegisterCameraModule(const Ptr<ResourceConcreteLocation>& location) {
    GetMetaClassDescription<EnumDepthOfFieldType>();
    PropertySet set;
    BuildModuleDefaults(set);
    // The result is that of the save, so a caller learns here whether the defaults were stored.
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleCamera), set);
}

// The reflected members are a hand-written selection: the motion blur, exposure, orthographic and
// audio settings, for example, are not among them. Adding a key to the key table does not add its
// member here.
void Camera::DescribeMeta(MetaClassBuilder<Camera>& meta) {
    meta.DefaultObjectFunctions()
        .MemberAs<Ptr<PtrBase>, &Camera::mpAgent>("mpAgent")
        .Member<&Camera::mHFOV>("mHFOV")
        .Member<&Camera::mHFOVScale>("mHFOVScale")
        .Member<&Camera::mNearClip>("mNearClip")
        .Member<&Camera::mFarClip>("mFarClip")
        .Member<&Camera::mDOFNear>("mDOFNear")
        .Member<&Camera::mDOFFar>("mDOFFar")
        .Member<&Camera::mDOFNearRamp>("mDOFNearRamp")
        .Member<&Camera::mDOFFarRamp>("mDOFFarRamp")
        .Member<&Camera::mDOFNearMax>("mDOFNearMax")
        .Member<&Camera::mDOFFarMax>("mDOFFarMax")
        .Member<&Camera::mDOFDebug>("mDOFDebug")
        .Member<&Camera::mDOFCoverageBoost>("mDOFCoverageBoost")
        .Member<&Camera::mbDOFEnabled>("mbDOFEnabled")
        .Member<&Camera::mUseHQDOF>("mUseHQDOF")
        .Member<&Camera::mUseBokeh>("mUseBokeh")
        .Member<&Camera::mBokehBrightnessDeltaThreshold>("mBokehBrightnessDeltaThreshold")
        .Member<&Camera::mBokehBrightnessThreshold>("mBokehBrightnessThreshold")
        .Member<&Camera::mBokehBlurThreshold>("mBokehBlurThreshold")
        .Member<&Camera::mBokehMinSize>("mBokehMinSize")
        .Member<&Camera::mBokehMaxSize>("mBokehMaxSize")
        .Member<&Camera::mBokehFalloff>("mBokehFalloff")
        .Member<&Camera::mBokehAberrationOffsetsX>("mBokehAberrationOffsetsX")
        .Member<&Camera::mBokehAberrationOffsetsY>("mBokehAberrationOffsetsY")
        .Member<&Camera::mMaxBokehBufferVertexAmount>("mMaxBokehBufferVertexAmount")
        .Member<&Camera::mFXColorActive>("mFXColorActive")
        .Member<&Camera::mFXColor>("mFXColor")
        .Member<&Camera::mFXColorOpacity>("mFXColorOpacity")
        .Member<&Camera::mFXLevelsActive>("mFXLevelsActive")
        .Member<&Camera::mFXLevelsBlack>("mFXLevelsBlack")
        .Member<&Camera::mFXLevelsWhite>("mFXLevelsWhite")
        .Member<&Camera::mFXLevelsIntensity>("mFXLevelsIntensity")
        .Member<&Camera::mFXRadialBlurActive>("mFXRadialBlurActive")
        .Member<&Camera::mFXRadialBlurInnerRadius>("mFXRadialBlurInnerRadius")
        .Member<&Camera::mFXRadialBlurOuterRadius>("mFXRadialBlurOuterRadius")
        .Member<&Camera::mFXRadialBlurIntensity>("mFXRadialBlurIntensity")
        .Member<&Camera::mFXRadialBlurTint>("mFXRadialBlurTint")
        .Member<&Camera::mFXRadialBlurTintIntensity>("mFXRadialBlurTintIntensity")
        .Member<&Camera::mFXRadialBlurScale>("mFXRadialBlurScale");
}

#include "GameEngine/Camera/Camera.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Camera/CameraLensKit.h"
#include "GameEngine/Camera/CameraValues.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Render/Device/K4Texture.h"

#include <algorithm>
#include <cmath>

const Symbol Camera::kKeyNearClip(0xa78605bf8a5bb6d9ull);
const Symbol Camera::kKeyFarClip(0x68af6db96e0722fbull);
const Symbol Camera::kKeyDOFNear(0x07a3cf79cb7694b3ull);
const Symbol Camera::kKeyDOFFar(0x6f816a37d1b2736eull);
const Symbol Camera::kKeyDOFNearRamp(0x0a4fdb1eac5c5993ull);
const Symbol Camera::kKeyDOFFarRamp(0xb616d291fd67899cull);
const Symbol Camera::kKeyDOFNearMax(0xf13008a477ae9814ull);
const Symbol Camera::kKeyDOFFarMax(0xe80f2151b587e5a1ull);
const Symbol Camera::kKeyLensKit(0x432a016a6c49ce78ull);

namespace {

// The global list of attached cameras, in order of attachment.
Camera::GlobalList& GlobalCameras() {
    static Camera::GlobalList sList;
    return sList;
}

const Symbol kKeyAudioReverbOverride("Audio Reverb Override");

template <typename Arg>
void BindKey(PropertySet& props, Camera* camera, const Symbol& key, void (Camera::*method)(Arg)) {
    props.AddKeyCallback(key, MakeMethodDelegate(camera, method), false);
}

} // namespace

// ============================== Construction and lifetime ==============================

void Camera::OnBokehPatternTexture(Handle<K4Texture> texture) {
    mhBokehPattern = texture;
}

Camera::Camera() = default;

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
      mhBokehPattern(other.mhBokehPattern),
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
    if (CameraSceneHook::is_linked() && scene != nullptr) {
        scene->RemoveCamera(this);
    }
    if (attached) {
        GlobalCameras().erase(GlobalCameras().iterator_to(*this));
    }
    mpScene = nullptr;
    mpAgent = nullptr;
    // The node listener and the weak identity go with the base classes.
}

const Camera::GlobalList& Camera::GetGlobalList() {
    return GlobalCameras();
}

void Camera::CreateCameraObjData(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (agent == nullptr || !agent->mpNode || agent->mpNode->GetObjData<Camera>(Symbol(), false) != nullptr) {
        return;
    }
    Camera* camera = AgentModuleRegistry::AttachModuleObject<Camera>(agent, moduleFile);
    if (camera == nullptr) {
        return;
    }
    agent->SetViewCamera(camera);
    CameraLensKit lensKit(camera);
    lensKit.Apply(agent->GetAgentPropsHandle());
}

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
        props->CallAllCallbacks(this);
    }
    SetSceneActive(mpScene.Get(), mbSceneActive);
    if (Scene* scene = mpScene.Get(); scene != nullptr && !CameraSceneHook::is_linked()) {
        scene->AddCamera(this);
    }
    if (!CameraGlobalHook::is_linked()) {
        GlobalCameras().push_back(*this);
    }
}

void Camera::SetSceneActive(Scene* scene, bool active) {
    if (active) {
        ApplyLensKit();
        if (scene != nullptr) {
            scene->SetFXColorActive(mFXColorActive);
            scene->SetFXColorOpacity(mFXColorOpacity);
            scene->SetFXColor(mFXColor);
        }
    }
    mbSceneActive = active;
}

void Camera::SetSceneCamera() {
    if (mpAgent && mpScene) {
        mpScene->SetDefaultLayerCamera(this);
    }
}

void Camera::InvalidateAll() {
    for (Camera& camera : GlobalCameras()) {
        camera.mbFrustumDirty = true;
        camera.mbProjectionDirty = true;
    }
}

bool Camera::IsAgentExcluded(const Symbol& name) const {
    return name != Symbol() && mExcludeAgents.find(name) != mExcludeAgents.end();
}

void Camera::NodeInvalidate(Node*) {
    mbWorldDirty = true;
    mbFrustumDirty = true;
    mbViewDirty = true;
}

// ==================================== Key callbacks ====================================

void Camera::RegisterKeyCallbacks(PropertySet& props) {
    BindKey(props, this, Symbol("Field of View"), &Camera::SetFieldOfView);
    BindKey(props, this, Symbol("Field of View Scale"), &Camera::SetFieldOfViewScale);
    BindKey(props, this, Symbol("Aspect Ratio"), &Camera::SetAspectRatio);
    BindKey(props, this, kKeyNearClip, &Camera::SetNearClip);
    BindKey(props, this, kKeyFarClip, &Camera::SetFarClip);
    BindKey(props, this, Symbol("Camera Push"), &Camera::OnCameraPush);
    BindKey(props, this, Symbol("Cull Objects"), &Camera::OnCullObjects);
    BindKey(props, this, Symbol("Exclude Agents"), &Camera::OnExcludeAgents);
    BindKey(props, this, Symbol("Depth Of Field Enabled"), &Camera::OnDOFEnabled);
    BindKey(props, this, Symbol("Use High Quality DOF"), &Camera::OnUseHQDOF);
    BindKey(props, this, kKeyDOFNear, &Camera::OnDOFNear);
    BindKey(props, this, kKeyDOFFar, &Camera::OnDOFFar);
    BindKey(props, this, kKeyDOFNearRamp, &Camera::OnDOFNearRamp);
    BindKey(props, this, kKeyDOFFarRamp, &Camera::OnDOFFarRamp);
    BindKey(props, this, kKeyDOFNearMax, &Camera::OnDOFNearMax);
    BindKey(props, this, kKeyDOFFarMax, &Camera::OnDOFFarMax);
    BindKey(props, this, Symbol("Depth Of Field Debug"), &Camera::OnDOFDebug);
    BindKey(props, this, Symbol("Depth Of Field Coverage Boost"), &Camera::OnDOFCoverageBoost);
    BindKey(props, this, Symbol("Bokeh Pattern Texture"), &Camera::OnBokehPatternTexture);
    BindKey(props, this, Symbol("Use Bokeh"), &Camera::OnUseBokeh);
    BindKey(props, this, Symbol("Bokeh Brightness Delta Threshold"),
            &Camera::OnBokehBrightnessDeltaThreshold);
    BindKey(props, this, Symbol("Bokeh Brightness Threshold"), &Camera::OnBokehBrightnessThreshold);
    BindKey(props, this, Symbol("Bokeh Blur Threshold"), &Camera::OnBokehBlurThreshold);
    BindKey(props, this, Symbol("Bokeh Min Size"), &Camera::OnBokehMinSize);
    BindKey(props, this, Symbol("Bokeh Max Size"), &Camera::OnBokehMaxSize);
    BindKey(props, this, Symbol("Bokeh Falloff"), &Camera::OnBokehFalloff);
    BindKey(props, this, Symbol("Bokeh Aberration Offsets X"), &Camera::OnBokehAberrationOffsetsX);
    BindKey(props, this, Symbol("Bokeh Aberration Offsets Y"), &Camera::OnBokehAberrationOffsetsY);
    BindKey(props, this, Symbol("Max Bokeh Buffer Amount"), &Camera::OnMaxBokehBufferAmount);
    BindKey(props, this, Symbol("Exposure"), &Camera::OnExposure);
    BindKey(props, this, Symbol("FX Color Enabled"), &Camera::OnFXColorActive);
    BindKey(props, this, Symbol("FX Color Tint"), &Camera::OnFXColor);
    BindKey(props, this, Symbol("FX Color Opacity"), &Camera::OnFXColorOpacity);
    BindKey(props, this, Symbol("FX Levels Enabled"), &Camera::OnFXLevelsActive);
    BindKey(props, this, Symbol("FX Levels Black Point"), &Camera::OnFXLevelsBlack);
    BindKey(props, this, Symbol("FX Levels White Point"), &Camera::OnFXLevelsWhite);
    BindKey(props, this, Symbol("FX Levels Intensity"), &Camera::OnFXLevelsIntensity);
    BindKey(props, this, Symbol("FX Radial Blur Enabled"), &Camera::OnFXRadialBlurActive);
    BindKey(props, this, Symbol("FX Radial Blur Intensity"), &Camera::OnFXRadialBlurIntensity);
    BindKey(props, this, Symbol("FX Radial Blur In Radius"), &Camera::OnFXRadialBlurInnerRadius);
    BindKey(props, this, Symbol("FX Radial Blur Out Radius"), &Camera::OnFXRadialBlurOuterRadius);
    BindKey(props, this, Symbol("FX Radial Blur Tint"), &Camera::OnFXRadialBlurTint);
    BindKey(props, this, Symbol("FX Radial Blur Tint Intensity"), &Camera::OnFXRadialBlurTintIntensity);
    BindKey(props, this, Symbol("FX Radial Blur Scale"), &Camera::OnFXRadialBlurScale);
    BindKey(props, this, Symbol("FX Motion Blur Enabled"), &Camera::OnFXMotionBlurActive);
    BindKey(props, this, Symbol("FX Motion Blur Intensity"), &Camera::OnFXMotionBlurIntensity);
    BindKey(props, this, Symbol("FX Motion Blur Movement Threshold Enabled"),
            &Camera::OnFXMotionBlurMovementThresholdActive);
    BindKey(props, this, Symbol("FX Motion Blur Movement Threshold"),
            &Camera::OnFXMotionBlurMovementThreshold);
    BindKey(props, this, Symbol("FX Motion Blur Rotation Threshold Enabled"),
            &Camera::OnFXMotionBlurRotationThresholdActive);
    BindKey(props, this, Symbol("FX Motion Blur Rotation Threshold"),
            &Camera::OnFXMotionBlurRotationThreshold);
    BindKey(props, this, Symbol("FX Delay Motion Blur"), &Camera::OnFXDelayMotionBlur);
    BindKey(props, this, Symbol("Audio Listener Override"), &Camera::OnAudioListenerOverride);
    BindKey(props, this, Symbol("Audio Player Origin Override"), &Camera::OnAudioPlayerOriginOverride);
    // "Audio Reverb Override" is not among the camera module's keys: only cameras whose set or a
    // parent holds it when they attach follow it.
    if (props.GetKeyValuePtr(kKeyAudioReverbOverride, true) != nullptr) {
        BindKey(props, this, kKeyAudioReverbOverride, &Camera::OnAudioReverbOverride);
    }
    BindKey(props, this, Symbol("Audio Reverb Event Snapshot Override"),
            &Camera::OnAudioReverbEventSnapshotOverride);
    if (props.ExistKey(kKeyLensKit, true)) {
        BindKey(props, this, kKeyLensKit, &Camera::OnLensKit);
    }
}

void Camera::OnCameraPush(bool push) {
    if (push == mbPushed) {
        return;
    }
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
    if (&agents != &mExcludeAgents) {
        mExcludeAgents = agents;
    }
}

void Camera::OnMaxBokehBufferAmount(float value) {
    const float amount = std::min(value, 1.0f);
    mMaxBokehBufferVertexAmount = amount > 0.0f ? amount : 0.0f;
}

void Camera::OnFXColorActive(bool on) {
    if (on == mFXColorActive) {
        return;
    }
    mFXColorActive = on;
    if (mbSceneActive && mpScene) {
        mpScene->SetFXColorActive(on);
    }
}

void Camera::OnFXColor(const Color& color) {
    if (CameraValues::Same(color, mFXColor)) {
        return;
    }
    mFXColor = color;
    if (mbSceneActive && mpScene) {
        mpScene->SetFXColor(color);
    }
}

void Camera::OnFXColorOpacity(float opacity) {
    if (CameraValues::Same(opacity, mFXColorOpacity)) {
        return;
    }
    mFXColorOpacity = opacity;
    if (mbSceneActive && mpScene) {
        mpScene->SetFXColorOpacity(opacity);
    }
}

void Camera::OnFXRadialBlurIntensity(float value) {
    mFXRadialBlurIntensity = std::clamp(value, 0.0f, 2.0f);
}

void Camera::OnFXRadialBlurInnerRadius(float value) {
    const float radius = std::min(std::max(value, 0.0f), 1.0f);
    if (radius < mFXRadialBlurOuterRadius) {
        mFXRadialBlurInnerRadius = radius;
    }
}

void Camera::OnFXRadialBlurOuterRadius(float value) {
    const float radius = std::min(std::max(value, 0.0f), 1.0f);
    if (radius > mFXRadialBlurInnerRadius) {
        mFXRadialBlurOuterRadius = radius;
    }
}

void Camera::OnFXRadialBlurTintIntensity(float value) {
    mFXRadialBlurTintIntensity = std::clamp(value, 0.0f, 2.0f);
}

void Camera::OnFXRadialBlurScale(float value) {
    mFXRadialBlurScale = std::max(value, 0.0f);
}

void Camera::OnAudioListenerOverride(const String& name) {
    mAudioListenerOverride = Symbol(name);
    mpAudioListenerOverrideAgent = nullptr;
}

void Camera::OnAudioPlayerOriginOverride(const String& name) {
    mAudioPlayerOriginOverride = Symbol(name);
    mpAudioPlayerOriginOverrideAgent = nullptr;
}

void Camera::OnAudioReverbEventSnapshotOverride(const SoundEventName<1>& name) {
    mAudioReverbEventSnapshotOverride = name;
}

void Camera::OnLensKit(const Handle<PropertySet>&) {
    ApplyLensKit();
}

// ===================================== Read side =====================================

void Camera::GetDepthOfFieldParameters(float& far, float& near, float& farRamp, float& nearRamp,
                                       float& farMax, float& nearMax, float& debug,
                                       float& coverageBoost) const {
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
        props->SetKeyValue(Symbol("FX Delay Motion Blur"), false);
    }
}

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
    mbApplyingLensKit = true;
    if (PropertySet* props = agent->GetAgentProps()) {
        props->CallAllCallbacks(this);
    }
    mbApplyingLensKit = false;
    return result;
}

// ================================== Module defaults ==================================

void Camera::BuildModuleDefaults(PropertySet& set) {
    set.SetKeyValue(Symbol("Field of View"), 60.0f);
    set.SetKeyValue(Symbol("Field of View Scale"), 1.0f);
    set.SetKeyValue(Symbol("Aspect Ratio"), 0.0f);
    set.SetKeyValue(kKeyNearClip, 0.01f);
    set.SetKeyValue(kKeyFarClip, 200.0f);
    set.SetKeyValue(Symbol("Camera Push"), false);
    set.SetKeyValue(Symbol("Camera Blend Enable"), true);
    set.SetKeyValue(Symbol("Cull Objects"), true);
    set.SetKeyValue(Symbol("Exposure"), 0.0f);
    set.SetKeyValue(Symbol("Exclude Agents"), Set<Symbol>());
    set.SetKeyValue(Symbol("Depth Of Field Enabled"), false);
    set.SetKeyValue(Symbol("Use High Quality DOF"), true);
    set.SetKeyValue(kKeyDOFNear, 2.0f);
    set.SetKeyValue(kKeyDOFFar, 4.0f);
    set.SetKeyValue(kKeyDOFNearRamp, 1.0f);
    set.SetKeyValue(kKeyDOFFarRamp, 4.0f);
    set.SetKeyValue(kKeyDOFNearMax, 1.0f);
    set.SetKeyValue(kKeyDOFFarMax, 1.0f);
    EnumDepthOfFieldType dofType;
    dofType.mVal = 1; // eDepthOfFieldType_Default
    set.SetKeyValue(Symbol("Depth Of Field Type"), dofType);
    set.SetKeyValue(Symbol("Depth Of Field Blur Strength"), 1.0f);
    set.SetKeyValue(Symbol("Depth Of Field Debug"), 0.0f);
    set.SetKeyValue(Symbol("Depth Of Field Coverage Boost"), 1.5f);
    set.SetKeyValue(Symbol("Bokeh Pattern Texture"), Handle<K4Texture>());
    set.SetKeyValue(Symbol("Bokeh Brightness Delta Threshold"), 0.075f);
    set.SetKeyValue(Symbol("Bokeh Brightness Threshold"), 0.25f);
    set.SetKeyValue(Symbol("Bokeh Blur Threshold"), 0.25f);
    set.SetKeyValue(Symbol("Bokeh Min Size"), 0.005f);
    set.SetKeyValue(Symbol("Bokeh Max Size"), 0.025f);
    set.SetKeyValue(Symbol("Use Bokeh"), false);
    set.SetKeyValue(Symbol("Bokeh Falloff"), 0.75f);
    set.SetKeyValue(Symbol("Bokeh Aberration Offsets X"), Vector3());
    set.SetKeyValue(Symbol("Bokeh Aberration Offsets Y"), Vector3());
    set.SetKeyValue(Symbol("Max Bokeh Buffer Amount"), 0.125f);
    set.SetKeyValue(Symbol("Exclude from Auto Director"), false);
    set.SetKeyValue(Symbol("FX Color Enabled"), false);
    set.SetKeyValue(Symbol("FX Color Tint"), Color(1.0f, 0.0f, 0.0f, 1.0f));
    set.SetKeyValue(Symbol("FX Color Opacity"), 0.5f);
    set.SetKeyValue(Symbol("FX Levels Enabled"), false);
    set.SetKeyValue(Symbol("FX Levels Black Point"), 0.0f);
    set.SetKeyValue(Symbol("FX Levels White Point"), 1.0f);
    set.SetKeyValue(Symbol("FX Levels Intensity"), 1.0f);
    set.SetKeyValue(Symbol("FX Radial Blur Enabled"), false);
    set.SetKeyValue(Symbol("FX Radial Blur Intensity"), 1.0f);
    set.SetKeyValue(Symbol("FX Radial Blur In Radius"), 0.0f);
    set.SetKeyValue(Symbol("FX Radial Blur Out Radius"), 1.0f);
    set.SetKeyValue(Symbol("FX Radial Blur Tint"), Color(1.0f, 0.0f, 0.0f, 1.0f));
    set.SetKeyValue(Symbol("FX Radial Blur Tint Intensity"), 0.0f);
    set.SetKeyValue(Symbol("FX Radial Blur Scale"), 1.0f);
    set.SetKeyValue(Symbol("FX Motion Blur Enabled"), false);
    set.SetKeyValue(Symbol("FX Motion Blur Intensity"), 1.0f);
    set.SetKeyValue(Symbol("FX Motion Blur Movement Threshold Enabled"), true);
    set.SetKeyValue(Symbol("FX Motion Blur Movement Threshold"), 8.0f);
    set.SetKeyValue(Symbol("FX Motion Blur Rotation Threshold Enabled"), true);
    set.SetKeyValue(Symbol("FX Motion Blur Rotation Threshold"), 12.0f);
    set.SetKeyValue(Symbol("FX Delay Motion Blur"), false);
    set.SetKeyValue(Symbol("Audio Listener Override"), String());
    set.SetKeyValue(Symbol("Audio Player Origin Override"), String());
    set.SetKeyValue(Symbol("Audio Reverb Event Snapshot Override"), SoundEventName<1>());
}

bool Camera::RegisterCameraModule(const Ptr<ResourceConcreteLocation>& location) {
    GetMetaClassDescription<EnumDepthOfFieldType>();
    PropertySet set;
    BuildModuleDefaults(set);
    return PropertySetCache::SaveToResourceLocation(location, String("module_camera.prop"), set);
}

void Camera::DescribeMeta(MetaClassBuilder<Camera>& meta) {
    meta.DefaultObjectFunctions()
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

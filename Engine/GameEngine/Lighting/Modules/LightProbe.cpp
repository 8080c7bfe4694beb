#include "GameEngine/Lighting/Modules/LightProbe.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySetCache.h"

const Symbol LightProbe::kKeyInternalData(0x80A6047DADC2CD48ull);
const Symbol LightProbe::kKeyScale(0x5A16BB61F8FE2D3Aull);
const Symbol LightProbe::kKeyExtentsMin(0xC1073A089D64DCB0ull);
const Symbol LightProbe::kKeyExtentsMax(0x180233916BCDFAA2ull);
const Symbol LightProbe::kKeyLightmapResolutionScale(0x89DD1D974E356C18ull);
const Symbol LightProbe::kKeyReflectionNearClip(0x0E3B0C4CA2BA856Cull);
const Symbol LightProbe::kKeyReflectionFarClip(0x09BCE834385733D9ull);
const Symbol LightProbe::kKeyFloatB(0xC07D9C3DB3BB8A25ull);
const Symbol LightProbe::kKeyShadowVolumeResolution(0xFC3097AB58C6305Bull);
const Symbol LightProbe::kKeyEnableProbes(0x22AA444B1685B050ull);
const Symbol LightProbe::kKeyExtentsReflection(0xBAE4B0C44BBA5E29ull);
const Symbol LightProbe::kKeyEnableShadowVolume(0xF11592938D5CB8F1ull);
const Symbol LightProbe::kKeyFlagC(0xD7962D311B4A45E1ull);
const Symbol LightProbe::kKeyReflectionTextureResolution(0x9A644AF902795D84ull);

namespace {

// Below 0.1 or not comparable gives 0.1; 8 or more gives 8.
float ClampResolution(float value) {
    if (!(value >= 0.1f)) {
        return 0.1f;
    }
    return value >= 8.0f ? 8.0f : value;
}

} // namespace

LightProbe::LightProbe(const LightProbe& other)
    : NodeListener(), LightListLink<LightProbe>(), mpScene(other.mpScene), mpAgent(other.mpAgent),
      mpLightManager(other.mpLightManager), mpTile(other.mpTile), mInternalData(other.mInternalData),
      mExtentsMin(other.mExtentsMin), mExtentsMax(other.mExtentsMax), mScale(other.mScale),
      mShadowVolumeResolution(other.mShadowVolumeResolution),
      mLightmapResolutionScale(other.mLightmapResolutionScale),
      mReflectionNearClip(other.mReflectionNearClip), mReflectionFarClip(other.mReflectionFarClip),
      mFloatB(other.mFloatB), mReflectionTextureResolution(other.mReflectionTextureResolution),
      mbEnableProbes(other.mbEnableProbes), mbExtentsReflection(other.mbExtentsReflection),
      mbEnableShadowVolume(other.mbEnableShadowVolume), mbFlagC(other.mbFlagC) {}

LightProbe::~LightProbe() {
    Detach();
}

bool LightProbe::BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue(kKeyInternalData, K4LightProbeInternalData());
    defaults.SetKeyValue(kKeyScale, Vector3(1.0f, 1.0f, 1.0f));
    defaults.SetKeyValue(kKeyExtentsMin, Vector3(-0.5f, -0.5f, -0.5f));
    defaults.SetKeyValue(kKeyExtentsMax, Vector3(0.5f, 0.5f, 0.5f));
    defaults.SetKeyValue(kKeyLightmapResolutionScale, 1.0f);
    defaults.SetKeyValue(kKeyReflectionNearClip, 0.01f);
    defaults.SetKeyValue(kKeyReflectionFarClip, 1000.0f);
    defaults.SetKeyValue(kKeyFloatB, 10.0f);
    defaults.SetKeyValue(kKeyShadowVolumeResolution, Vector3(4.0f, 4.0f, 4.0f));
    defaults.SetKeyValue(kKeyEnableProbes, false);
    defaults.SetKeyValue(kKeyExtentsReflection, false);
    defaults.SetKeyValue(kKeyEnableShadowVolume, false);
    defaults.SetKeyValue(kKeyFlagC, false);
    defaults.SetKeyValue(kKeyReflectionTextureResolution, int32_t{128});
    return PropertySetCache::SaveToResourceLocation(location, String("module_lightprobe.prop"), defaults);
}

void LightProbe::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<LightProbe>(agent, moduleFile);
}

void LightProbe::SetAgent(Agent* agent) {
    Detach();
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    mpScene = agent->mpScene.Get();
    mpAgent = agent;
    if (mpScene != nullptr) {
        mpLightManager = mpScene->GetLightManager();
        mpLightManager->AddLightProbe(this);
    }
    agent->mpNode->AddListener(this);
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    props->AddKeyCallback(kKeyInternalData, MakeMethodDelegate(this, &LightProbe::OnInternalData));
    props->AddKeyCallback(kKeyScale, MakeMethodDelegate(this, &LightProbe::OnScale));
    props->AddKeyCallback(kKeyExtentsMin, MakeMethodDelegate(this, &LightProbe::OnExtentsMin));
    props->AddKeyCallback(kKeyExtentsMax, MakeMethodDelegate(this, &LightProbe::OnExtentsMax));
    props->AddKeyCallback(kKeyLightmapResolutionScale,
                          MakeMethodDelegate(this, &LightProbe::OnLightmapResolutionScale));
    props->AddKeyCallback(kKeyReflectionNearClip,
                          MakeMethodDelegate(this, &LightProbe::OnReflectionNearClip));
    props->AddKeyCallback(kKeyReflectionFarClip, MakeMethodDelegate(this, &LightProbe::OnReflectionFarClip));
    props->AddKeyCallback(kKeyFloatB, MakeMethodDelegate(this, &LightProbe::OnFloatB));
    props->AddKeyCallback(kKeyShadowVolumeResolution,
                          MakeMethodDelegate(this, &LightProbe::OnShadowVolumeResolution));
    props->AddKeyCallback(kKeyEnableProbes, MakeMethodDelegate(this, &LightProbe::OnEnableProbes));
    props->AddKeyCallback(kKeyExtentsReflection, MakeMethodDelegate(this, &LightProbe::OnExtentsReflection));
    props->AddKeyCallback(kKeyEnableShadowVolume,
                          MakeMethodDelegate(this, &LightProbe::OnEnableShadowVolume));
    props->AddKeyCallback(kKeyFlagC, MakeMethodDelegate(this, &LightProbe::OnFlagC));
    props->AddKeyCallback(kKeyReflectionTextureResolution,
                          MakeMethodDelegate(this, &LightProbe::OnReflectionTextureResolution));
    props->CallAllCallbacks(this);
}

void LightProbe::Detach() {
    mpTile = nullptr;
    if (mpAgent != nullptr) {
        AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
        NodeListener::Detach();
        mpAgent = nullptr;
    }
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveLightProbe(this);
        mpLightManager = nullptr;
    }
}

Vector3 LightProbe::GetVolumeMin() const {
    return Vector3(mScale.x * mExtentsMin.x, mScale.y * mExtentsMin.y, mScale.z * mExtentsMin.z);
}

Vector3 LightProbe::GetVolumeMax() const {
    return Vector3(mScale.x * mExtentsMax.x, mScale.y * mExtentsMax.y, mScale.z * mExtentsMax.z);
}

const Transform& LightProbe::GetWorldTransform() const {
    static const Transform kIdentity;
    return mpAgent != nullptr && mpAgent->mpNode ? mpAgent->GetWorldTransform() : kIdentity;
}

void LightProbe::NodeParentChanged() {
    Node* node = GetNode();
    mpTile = node != nullptr ? FindEnvironmentTile(node->GetParent()) : nullptr;
}

void LightProbe::OnShadowVolumeResolution(const Vector3& value) {
    mShadowVolumeResolution =
        Vector3(ClampResolution(value.x), ClampResolution(value.y), ClampResolution(value.z));
}

void LightProbe::DescribeMeta(MetaClassBuilder<LightProbe>& meta) {
    meta.DefaultObjectFunctions();
}

#include "GameEngine/Lighting/Modules/EnvironmentLight.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightValueChange.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"

namespace {

const Symbol kTileVisible("Runtime: Visible");
const Symbol kBakeEnabled("LightEnv Bake Enabled");
constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint32_t kLODBits = 0x70000;

// Below lo or NaN gives lo; above hi gives hi.
float Clamp(float value, float lo, float hi) {
    if (!(value >= lo)) {
        return lo;
    }
    return value > hi ? hi : value;
}

float SquaredDistance(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

template <typename E>
E EnumValue(int32_t value) {
    E e;
    e.mVal = value;
    return e;
}

} // namespace

EnvironmentLight::EnvironmentLight() {
    // No baked stationary slot until a bake gives one.
    mInternalData.mStationaryLightIndex = -1;
}

EnvironmentLight::EnvironmentLight(const EnvironmentLight& other)
    : NodeListener(), LightListLink<EnvironmentLight>(), mpScene(other.mpScene), mpAgent(other.mpAgent),
      mpTile(other.mpTile), mpLightManager(other.mpLightManager), mDesc(other.mDesc),
      mLocalPosition(other.mLocalPosition), mLocalRotation(other.mLocalRotation),
      mInternalData(other.mInternalData) {}

EnvironmentLight::~EnvironmentLight() {
    Detach();
}

bool EnvironmentLight::BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    using namespace LightingKeys::EnvLightKeys;
    K4LightEnvInternalData internalData;
    internalData.mStationaryLightIndex = -1;
    FlagsK4LightEnvGroupSet groups;
    groups.mFlags.mFlags = 0x1;

    PropertySet defaults;
    defaults.SetKeyValue(kInternalData, internalData);
    defaults.SetKeyValue(kType, EnumValue<EnumK4LightEnvType>(eLightEnvType_Point));
    defaults.SetKeyValue(kMobility, EnumValue<EnumK4LightEnvMobility>(eLightEnvMobility_Stationary));
    defaults.SetKeyValue(kColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
    defaults.SetKeyValue(kIntensity, 1.0f);
    defaults.SetKeyValue(kIntensityDimmer, 1.0f);
    defaults.SetKeyValue(kIntensityDiffuse, 1.0f);
    defaults.SetKeyValue(kIntensitySpecular, 1.0f);
    defaults.SetKeyValue(kNPRBanding, 1.0f);
    defaults.SetKeyValue(kNPRBandThresholds, Vector3(0.1f, 0.3f, 0.6f));
    defaults.SetKeyValue(kLocalPosition, Vector3(0.0f, 0.0f, 0.0f));
    defaults.SetKeyValue(kLocalRotation, Quaternion());
    defaults.SetKeyValue(kRadius, 5.0f);
    defaults.SetKeyValue(kWrap, 0.0f);
    defaults.SetKeyValue(kOpacity, 1.0f);
    defaults.SetKeyValue(kPriority, int32_t{0});
    defaults.SetKeyValue(kDistanceFalloff, 2.0f);
    defaults.SetKeyValue(kSpotAngleInner, 5.0f);
    defaults.SetKeyValue(kSpotAngleOuter, 45.0f);
    defaults.SetKeyValue(kShadowType, EnumValue<EnumK4LightEnvShadowType>(eLightEnvShadowType_None));
    defaults.SetKeyValue(kShadowQuality, EnumValue<EnumK4LightEnvShadowQuality>(0));
    defaults.SetKeyValue(kShadowSoftness, 0.3f);
    defaults.SetKeyValue(kShadowCascadeFilterRadius1, 3.0f);
    defaults.SetKeyValue(kShadowCascadeFilterRadius2, 1.5f);
    defaults.SetKeyValue(kShadowCascadeFilterRadius3, 0.0f);
    defaults.SetKeyValue(kShadowCascadeFilterRadius4, 0.0f);
    defaults.SetKeyValue(kShadowModulatedIntensity, 1.0f);
    defaults.SetKeyValue(kShadowNearClip, 0.2f);
    defaults.SetKeyValue(kShadowDepthBias, 0.2f);
    defaults.SetKeyValue(kShadowTraceLength, 0.1f);
    defaults.SetKeyValue(kShadowTraceSlabThickness, 0.05f);
    defaults.SetKeyValue(kShadowGobo, Symbol());
    defaults.SetKeyValue(kShadowGoboScaleU, 1.0f);
    defaults.SetKeyValue(kShadowGoboScaleV, 1.0f);
    defaults.SetKeyValue(kShadowGoboTranslateU, 0.0f);
    defaults.SetKeyValue(kShadowGoboTranslateV, 0.0f);
    defaults.SetKeyValue(kGroups, groups);
    defaults.SetKeyValue(kEnabled, true);
    defaults.SetKeyValue(kEnabledGroup, true);
    defaults.SetKeyValue(kLODActive, K4LightEnvLOD());
    defaults.SetKeyValue(kLODBehavior, EnumValue<EnumK4LightEnvLODBehavior>(eLightEnvLOD_Disable));
    defaults.SetKeyValue(kHBAOParticipationType, EnumValue<EnumHBAOParticipationType>(0));
    defaults.SetKeyValue(kBakeAllowedOnStatic, EnumValue<EnumK4LightEnvBakeOnStatic>(0));
    defaults.SetKeyValue(kVisibleThresholdScale, 1.0f);
    defaults.SetKeyValue(kShadowMapQualityDistanceScale, 10.0f);
    defaults.SetKeyValue(kColorCorrectOverride, 0.0f);
    return PropertySetCache::SaveToResourceLocation(location, String("module_env_light.prop"), defaults);
}

void EnvironmentLight::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (agent == nullptr || !AgentModuleRegistry::AgentHasModule(agent, moduleFile)) {
        return;
    }
    if (IsLightBakeActive(agent->mpScene.Get()) && IsBakedAway(agent)) {
        return;
    }
    AgentModuleRegistry::AttachModuleObject<EnvironmentLight>(agent, moduleFile);
}

bool EnvironmentLight::IsLightBakeActive(Scene* scene) {
    const int32_t level = RenderConfig::GetQualityLevel();
    if (level >= 2 && level <= 4) {
        return true;
    }
    if (scene == nullptr || !RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_BakeLit)) {
        return false;
    }
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(scene->GetSceneAgent());
    const bool* enabled = props != nullptr ? props->GetKeyValue<bool>(kBakeEnabled) : nullptr;
    return enabled != nullptr && *enabled;
}

bool EnvironmentLight::IsBakedAway(Agent* agent) {
    using namespace LightingKeys::EnvLightKeys;
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return true;
    }
    const EnumK4LightEnvType* type = props->GetKeyValue<EnumK4LightEnvType>(kType);
    if (type != nullptr && type->mVal > eLightEnvType_Spot) {
        return false;
    }
    const EnumK4LightEnvMobility* mobility = props->GetKeyValue<EnumK4LightEnvMobility>(kMobility);
    if (mobility == nullptr || mobility->mVal == eLightEnvMobility_Static) {
        return true;
    }
    const K4LightEnvLOD* lod = props->GetKeyValue<K4LightEnvLOD>(kLODActive);
    const uint32_t flags = lod != nullptr ? lod->mFlags.mFlags : 0;
    const int32_t level = RenderConfig::GetQualityLevel();
    const uint32_t bit = level == 0 ? 0x10000u : level == 1 ? 0x20000u : 0x40000u;
    return (flags & bit) != 0;
}

void EnvironmentLight::SetAgent(Agent* agent) {
    Detach();
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    mpScene = agent->mpScene.Get();
    mpAgent = agent;
    // The tile is only taken here; its visibility is watched once the node is re-parented.
    mpTile = FindEnvironmentTile(agent->mpNode->GetParent());
    UpdateWorldTransform();
    agent->mpNode->AddListener(this);
    if (mpScene != nullptr) {
        mpLightManager = mpScene->GetLightManager();
        mpLightManager->AddEnvironmentLight(this);
    }
    SetBlocking(mDesc.mMobility != eLightEnvMobility_Moveable);
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    using namespace LightingKeys::EnvLightKeys;
    using L = EnvironmentLight;
    props->AddKeyCallback(kInternalData, MakeMethodDelegate(this, &L::OnInternalData));
    props->AddKeyCallback(kType, MakeMethodDelegate(this, &L::OnType));
    props->AddKeyCallback(kMobility, MakeMethodDelegate(this, &L::OnMobility));
    props->AddKeyCallback(kColor, MakeMethodDelegate(this, &L::OnColor));
    props->AddKeyCallback(kIntensity, MakeMethodDelegate(this, &L::OnIntensity));
    props->AddKeyCallback(kIntensityDimmer, MakeMethodDelegate(this, &L::OnIntensityDimmer));
    props->AddKeyCallback(kIntensityDiffuse, MakeMethodDelegate(this, &L::OnIntensityDiffuse));
    props->AddKeyCallback(kIntensitySpecular, MakeMethodDelegate(this, &L::OnIntensitySpecular));
    props->AddKeyCallback(kNPRBanding, MakeMethodDelegate(this, &L::OnNPRBanding));
    props->AddKeyCallback(kNPRBandThresholds, MakeMethodDelegate(this, &L::OnNPRBandThresholds));
    props->AddKeyCallback(kLocalPosition, MakeMethodDelegate(this, &L::OnLocalPosition));
    props->AddKeyCallback(kLocalRotation, MakeMethodDelegate(this, &L::OnLocalRotation));
    props->AddKeyCallback(kRadius, MakeMethodDelegate(this, &L::OnRadius));
    props->AddKeyCallback(kWrap, MakeMethodDelegate(this, &L::OnWrap));
    props->AddKeyCallback(kOpacity, MakeMethodDelegate(this, &L::OnOpacity));
    props->AddKeyCallback(kPriority, MakeMethodDelegate(this, &L::OnPriority));
    props->AddKeyCallback(kDistanceFalloff, MakeMethodDelegate(this, &L::OnDistanceFalloff));
    props->AddKeyCallback(kSpotAngleInner, MakeMethodDelegate(this, &L::OnSpotAngleInner));
    props->AddKeyCallback(kSpotAngleOuter, MakeMethodDelegate(this, &L::OnSpotAngleOuter));
    props->AddKeyCallback(kShadowType, MakeMethodDelegate(this, &L::OnShadowType));
    props->AddKeyCallback(kShadowQuality, MakeMethodDelegate(this, &L::OnShadowQuality));
    props->AddKeyCallback(kShadowSoftness, MakeMethodDelegate(this, &L::OnShadowSoftness));
    props->AddKeyCallback(kShadowCascadeFilterRadius1,
                          MakeMethodDelegate(this, &L::OnShadowCascadeFilterRadius1));
    props->AddKeyCallback(kShadowCascadeFilterRadius2,
                          MakeMethodDelegate(this, &L::OnShadowCascadeFilterRadius2));
    props->AddKeyCallback(kShadowCascadeFilterRadius3,
                          MakeMethodDelegate(this, &L::OnShadowCascadeFilterRadius3));
    props->AddKeyCallback(kShadowCascadeFilterRadius4,
                          MakeMethodDelegate(this, &L::OnShadowCascadeFilterRadius4));
    props->AddKeyCallback(kShadowModulatedIntensity,
                          MakeMethodDelegate(this, &L::OnShadowModulatedIntensity));
    props->AddKeyCallback(kShadowNearClip, MakeMethodDelegate(this, &L::OnShadowNearClip));
    props->AddKeyCallback(kShadowDepthBias, MakeMethodDelegate(this, &L::OnShadowDepthBias));
    props->AddKeyCallback(kShadowTraceLength, MakeMethodDelegate(this, &L::OnShadowTraceLength));
    props->AddKeyCallback(kShadowTraceSlabThickness,
                          MakeMethodDelegate(this, &L::OnShadowTraceSlabThickness));
    props->AddKeyCallback(kShadowGobo, MakeMethodDelegate(this, &L::OnShadowGobo));
    props->AddKeyCallback(kShadowGoboScaleU, MakeMethodDelegate(this, &L::OnShadowGoboScaleU));
    props->AddKeyCallback(kShadowGoboScaleV, MakeMethodDelegate(this, &L::OnShadowGoboScaleV));
    props->AddKeyCallback(kShadowGoboTranslateU, MakeMethodDelegate(this, &L::OnShadowGoboTranslateU));
    props->AddKeyCallback(kShadowGoboTranslateV, MakeMethodDelegate(this, &L::OnShadowGoboTranslateV));
    props->AddKeyCallback(kGroups, MakeMethodDelegate(this, &L::OnGroups));
    props->AddKeyCallback(kEnabled, MakeMethodDelegate(this, &L::OnEnabled));
    props->AddKeyCallback(kEnabledGroup, MakeMethodDelegate(this, &L::OnEnabledGroup));
    props->AddKeyCallback(kLODActive, MakeMethodDelegate(this, &L::OnLODActive));
    props->AddKeyCallback(kLODBehavior, MakeMethodDelegate(this, &L::OnLODBehavior));
    props->AddKeyCallback(kHBAOParticipationType, MakeMethodDelegate(this, &L::OnHBAOParticipationType));
    props->AddKeyCallback(kBakeAllowedOnStatic, MakeMethodDelegate(this, &L::OnBakeOnStatic));
    props->AddKeyCallback(kVisibleThresholdScale, MakeMethodDelegate(this, &L::OnVisibleThresholdScale));
    props->AddKeyCallback(kShadowMapQualityDistanceScale,
                          MakeMethodDelegate(this, &L::OnShadowMapQualityDistanceScale));
    props->AddKeyCallback(kColorCorrectOverride, MakeMethodDelegate(this, &L::OnColorCorrectOverride));
    props->CallAllCallbacks(this);
}

void EnvironmentLight::Detach() {
    FreeShadowCache();
    LeaveTile();
    if (mDesc.mMobility != eLightEnvMobility_Moveable) {
        SetBlocking(false);
    }
    if (mpAgent != nullptr) {
        AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
        NodeListener::Detach();
        mpAgent = nullptr;
    }
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveEnvironmentLight(this);
        mpLightManager = nullptr;
    }
}

void EnvironmentLight::NodeInvalidate(Node* source) {
    UpdateWorldTransform();
    NotifyChanged();
    ResetShadowCache(source == nullptr);
}

void EnvironmentLight::NodeParentChanged() {
    FindTile();
}

void EnvironmentLight::NotifyChanged() {
    if (mpLightManager != nullptr) {
        mpLightManager->InvalidateSelections(this);
    }
}

bool EnvironmentLight::OwnsStaticShadowCache() const {
    return (mDesc.mType == eLightEnvType_Point || mDesc.mType == eLightEnvType_Spot) &&
           mDesc.mShadowType != eLightEnvShadowType_None;
}

bool EnvironmentLight::OwnsCascadeShadowCache() const {
    return mDesc.mType == eLightEnvType_DirectionalKey && mDesc.mShadowType != eLightEnvShadowType_None;
}

StaticShadowCache* EnvironmentLight::GetStaticShadowCache() {
    if (!OwnsStaticShadowCache() || !LightManager::AreShadowsEnabled()) {
        return nullptr;
    }
    if (mpStaticShadowCache == nullptr) {
        mpStaticShadowCache = std::make_unique<StaticShadowCache>();
    }
    return mpStaticShadowCache.get();
}

CascadeShadowCache* EnvironmentLight::GetCascadeShadowCache() {
    if (!OwnsCascadeShadowCache() || !LightManager::AreShadowsEnabled()) {
        return nullptr;
    }
    if (mpCascadeShadowCache == nullptr) {
        mpCascadeShadowCache = std::make_unique<CascadeShadowCache>();
    }
    return mpCascadeShadowCache.get();
}

void EnvironmentLight::ResetShadowCache(bool full) {
    if (OwnsStaticShadowCache() && mpStaticShadowCache != nullptr) {
        mpStaticShadowCache->Reset(full);
    } else if (OwnsCascadeShadowCache() && mpCascadeShadowCache != nullptr) {
        mpCascadeShadowCache->ClearCasters(full);
    }
}

void EnvironmentLight::FreeShadowCache() {
    mpStaticShadowCache.reset();
    mpCascadeShadowCache.reset();
}

Symbol EnvironmentLight::GetAgentNameSymbol() const {
    return mpAgent != nullptr ? mpAgent->mNameSymbol : Symbol();
}

void EnvironmentLight::UpdateWorldTransform() {
    if (mpAgent == nullptr || !mpAgent->mpNode) {
        return;
    }
    const Transform& agent = mpAgent->GetWorldTransform();
    mDesc.mWorldTransform.mTrans = agent.mTrans + Vector3::RotateByQuaternion(mLocalPosition, agent.mRot);
    mDesc.mWorldTransform.mRot = Quaternion::Multiply(agent.mRot, mLocalRotation);
}

void EnvironmentLight::FindTile() {
    Node* node = GetNode();
    EnvironmentTile* tile = node != nullptr ? FindEnvironmentTile(node->GetParent()) : nullptr;
    if (tile == mpTile) {
        return;
    }
    LeaveTile();
    mpTile = tile;
    PropertySet* tileProps = tile != nullptr ? tile->GetAgentProperties() : nullptr;
    if (tileProps != nullptr) {
        tileProps->AddKeyCallback(kTileVisible, MakeMethodDelegate(this, &EnvironmentLight::OnTileVisible));
        tileProps->CallAllCallbacks(this);
    } else {
        mDesc.mFlags |= EnvLightDesc::kFlagVisibleTile;
    }
    ResetShadowCache(true);
}

void EnvironmentLight::LeaveTile() {
    if (mpTile == nullptr) {
        return;
    }
    if (PropertySet* tileProps = mpTile->GetAgentProperties()) {
        tileProps->RemoveAllCallbacks(this);
    }
    mpTile = nullptr;
}

void EnvironmentLight::ReRegister(int32_t EnvLightDesc::*field, int32_t value) {
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveEnvironmentLight(this);
    }
    mDesc.*field = value;
    if (mpLightManager != nullptr) {
        mpLightManager->AddEnvironmentLight(this);
    }
}

bool EnvironmentLight::StoreAndNotify(float EnvLightDesc::*field, float value) {
    if (!LightValueDiffers(mDesc.*field, value)) {
        return false;
    }
    mDesc.*field = value;
    NotifyChanged();
    return true;
}

void EnvironmentLight::StoreAndResetShadows(float EnvLightDesc::*field, float value) {
    if (LightValueDiffers(mDesc.*field, value)) {
        ResetShadowCache(true);
        mDesc.*field = value;
    }
}

void EnvironmentLight::SetFlagAndNotify(uint32_t bit, bool on) {
    const uint32_t flags = on ? (mDesc.mFlags | bit) : (mDesc.mFlags & ~bit);
    if (flags != mDesc.mFlags) {
        mDesc.mFlags = flags;
        NotifyChanged();
        ResetShadowCache(true);
    }
}

bool EnvironmentLight::SetSpotAngle(float EnvLightDesc::*field, float degrees) {
    return StoreAndNotify(field, Clamp(degrees, 0.1f, 179.0f) * kDegreesToRadians);
}

void EnvironmentLight::OnRadius(const float& value) {
    if (StoreAndNotify(&EnvLightDesc::mRadius, value)) {
        ResetShadowCache(true);
    }
}

void EnvironmentLight::OnSpotAngleOuter(const float& value) {
    if (SetSpotAngle(&EnvLightDesc::mSpotAngleOuter, value)) {
        ResetShadowCache(true);
    }
}

void EnvironmentLight::OnGroups(const FlagsK4LightEnvGroupSet& value) {
    if (value.mFlags.mFlags != mDesc.mGroups) {
        mDesc.mGroups = value.mFlags.mFlags;
        ResetShadowCache(true);
    }
}

void EnvironmentLight::OnType(const EnumK4LightEnvType& value) {
    if (value.mVal != mDesc.mType) {
        // The cache goes while the type it was made for is still the light's.
        FreeShadowCache();
        ReRegister(&EnvLightDesc::mType, value.mVal);
    }
}

void EnvironmentLight::OnMobility(const EnumK4LightEnvMobility& value) {
    if (value.mVal == mDesc.mMobility) {
        return;
    }
    ResetShadowCache(true);
    ReRegister(&EnvLightDesc::mMobility, value.mVal);
    SetBlocking(value.mVal != eLightEnvMobility_Moveable);
}

void EnvironmentLight::OnColor(const Color& value) {
    const Color& c = mDesc.mColor;
    if (LightColorDiffers(c, value)) {
        mDesc.mColor = value;
        NotifyChanged();
    }
}

void EnvironmentLight::OnNPRBandThresholds(const Vector3& value) {
    if (SquaredDistance(value, mDesc.mNPRBandThresholds) >= 1e-8f) {
        mDesc.mNPRBandThresholds = value;
        NotifyChanged();
    }
}

void EnvironmentLight::OnLocalPosition(const Vector3& value) {
    if (SquaredDistance(value, mLocalPosition) >= 1e-8f) {
        mLocalPosition = value;
        UpdateWorldTransform();
        NotifyChanged();
    }
}

void EnvironmentLight::OnLocalRotation(const Quaternion& value) {
    const Quaternion& q = mLocalRotation;
    if (LightValueDiffers(q.x, value.x) || LightValueDiffers(q.y, value.y) ||
        LightValueDiffers(q.z, value.z) || LightValueDiffers(q.w, value.w)) {
        mLocalRotation = value;
        UpdateWorldTransform();
        NotifyChanged();
    }
}

void EnvironmentLight::OnDistanceFalloff(const float& value) {
    StoreAndNotify(&EnvLightDesc::mDistanceFalloff, Clamp(value, 1e-5f, 10.0f));
}

void EnvironmentLight::OnShadowType(const EnumK4LightEnvShadowType& value) {
    if (value.mVal != mDesc.mShadowType) {
        FreeShadowCache();
        mDesc.mShadowType = value.mVal;
        NotifyChanged();
    }
}

void EnvironmentLight::OnShadowSoftness(const float& value) {
    mDesc.mShadowSoftness = Clamp(value, 0.0f, 100.0f);
}

void EnvironmentLight::OnShadowModulatedIntensity(const float& value) {
    mDesc.mShadowModulatedIntensity = value >= 1e-6f ? value : 1e-6f;
}

void EnvironmentLight::OnLODActive(const K4LightEnvLOD& value) {
    const uint32_t flags = (mDesc.mFlags & ~kLODBits) | (value.mFlags.mFlags & kLODBits);
    if (flags != mDesc.mFlags) {
        mDesc.mFlags = flags;
        NotifyChanged();
        ResetShadowCache(true);
    }
}

void EnvironmentLight::OnVisibleThresholdScale(const float& value) {
    mDesc.mVisibleThresholdScale = value >= 0.0f ? value : 0.0f;
}

void EnvironmentLight::OnTileVisible(const bool& value) {
    if (value) {
        mDesc.mFlags |= EnvLightDesc::kFlagVisibleTile;
    } else {
        mDesc.mFlags &= ~EnvLightDesc::kFlagVisibleTile;
    }
}

void EnvironmentLight::DescribeMeta(MetaClassBuilder<EnvironmentLight>& meta) {
    meta.DefaultObjectFunctions();
}

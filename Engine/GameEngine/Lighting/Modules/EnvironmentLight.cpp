/*
 * Binds a light to its agent, mirrors the agent's keys into mDesc and keeps the light manager and
 * the shadow cache in step with each change. Control enters through SetAgent, then through key
 * callbacks, node events and the visibility key of the surrounding tile. A callback stores its
 * value and, where the value calls for it, invalidates the manager's selections, resets or frees
 * the shadow cache, or registers the light anew. Type and shadow type decide which kind of cache
 * the light may own, and caches are made on first request. Detach undoes all of this and can be
 * called repeatedly.
 */
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/MathConstants.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightValueChange.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"

namespace {

// The three bits of mFlags that OnLODActive replaces; the flag's other bits belong to other
// callbacks and must survive.
constexpr uint32_t kLODBits = 0x70000;

// Below lo or NaN gives lo; above hi gives hi.
float Clamp(float value, float lo, float hi) {
    // Written as a negation because value < lo is false for NaN, which would then fail both tests
    // and be returned.
    if (!(value >= lo)) {
        return lo;
    }
    return value > hi ? hi : value;
}

// Skips the square root, so callers must compare with a squared limit: 1e-8 here stands for a
// distance of 1e-4.
float SquaredDistance(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

} // namespace

EnvironmentLight::EnvironmentLight() {
    // No baked stationary slot until a bake gives one.
    mInternalData.mStationaryLightIndex = -1;
}

// The copy starts with a fresh listener and list link and with no shadow cache; it takes the
// pointers, values and offsets but registers nowhere.
EnvironmentLight::EnvironmentLight(const EnvironmentLight& other)
    : NodeListener(), LightListLink<EnvironmentLight>(), mpScene(other.mpScene), mpAgent(other.mpAgent),
      mpTile(other.mpTile), mpLightManager(other.mpLightManager), mDesc(other.mDesc),
      mLocalPosition(other.mLocalPosition), mLocalRotation(other.mLocalRotation),
      mInternalData(other.mInternalData) {}

// The node, the property sets and the manager refer to this light while it is bound, so it must
// leave them before its members go.
EnvironmentLight::~EnvironmentLight() {
    Detach();
}

bool EnvironmentLight::BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    using namespace LightingKeys::EnvLightKeys;
    PropertySet set;
    LIGHTING_ENV_LIGHT_KEYS(PROPERTY_KEY_DEFAULT)
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleEnvLight), set);
}

void EnvironmentLight::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (agent == nullptr || !AgentModuleRegistry::AgentHasModule(agent, moduleFile)) {
        return;
    }
    // A light that the bake replaces gets no object at all, so it binds no keys and never reaches
    // the light manager.
    if (IsLightBakeActive(agent->mpScene.Get()) && IsBakedAway(agent)) {
        return;
    }
    AgentModuleRegistry::AttachModuleObject<EnvironmentLight>(agent, moduleFile);
}

// The scene decides when there is one. Without it the quality level does, and both ends of the
// range count as active.
bool EnvironmentLight::IsLightBakeActive(Scene* scene) {
    if (scene != nullptr) {
        return scene->IsBakedLightingEnabled();
    }
    const int32_t level = RenderConfig::GetQualityLevel();
    return level >= eRenderQuality_LowPlus && level <= eRenderQuality_Lowest;
}

bool EnvironmentLight::IsBakedAway(Agent* agent) {
    using namespace LightingKeys::EnvLightKeys;
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return true;
    }
    const EnumK4LightEnvType* type = props->GetKeyValue<EnumK4LightEnvType>(kType);
    // Relies on the order of the enumeration: types valued above Spot stay live whatever their
    // mobility. An absent type key falls through to the mobility test.
    if (type != nullptr && type->mVal > eLightEnvType_Spot) {
        return false;
    }
    const EnumK4LightEnvMobility* mobility = props->GetKeyValue<EnumK4LightEnvMobility>(kMobility);
    // An absent mobility key is treated like Static.
    if (mobility == nullptr || mobility->mVal == eLightEnvMobility_Static) {
        return true;
    }
    const K4LightEnvLOD* lod = props->GetKeyValue<K4LightEnvLOD>(kLODActive);
    const uint32_t flags = lod != nullptr ? lod->mFlags.mFlags : 0;
    const int32_t level = RenderConfig::GetQualityLevel();
    // High tests the first LOD bit, Mid the next one up, and every other level the one above that.
    // Without the LOD key no bit is set and the result is false.
    const uint32_t bit = level == eRenderQuality_High  ? EnvLightDesc::kFlagLODActiveHigh
                         : level == eRenderQuality_Mid ? EnvLightDesc::kFlagLODActiveHigh << 1
                                                       : EnvLightDesc::kFlagLODActiveHigh << 2;
    return (flags & bit) != 0;
}

// Detaches first, so binding again leaves no registration behind on the earlier agent. The light
// joins the manager before its keys run, because the type and mobility callbacks move it between
// the manager's lists.
void EnvironmentLight::SetAgent(Agent* agent) {
    Detach();
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    mpScene = agent->mpScene.Get();
    mpAgent = agent;
    // The tile is only taken here; its visibility is watched once the node is re-parented.
    mpTile = FindEnvironmentTile(agent->mpNode->GetParent());
    // Needs mpAgent, which is set just above; without it the call would return and leave the
    // transform unchanged.
    UpdateWorldTransform();
    agent->mpNode->AddListener(this);
    // Without a scene the light stays unregistered, and the callbacks store values without telling
    // a manager.
    if (mpScene != nullptr) {
        mpLightManager = mpScene->GetLightManager();
        mpLightManager->AddEnvironmentLight(this);
    }
    // Must be done here for the current mobility, because OnMobility returns early when the key
    // holds the same value and would then never set blocking.
    SetBlocking(mDesc.mMobility != eLightEnvMobility_Moveable);
    PropertySet* agentProps = AgentModuleRegistry::AgentPropsOf(agent);
    if (agentProps == nullptr) {
        return;
    }
    PropertySet& props = *agentProps;
    using namespace LightingKeys::EnvLightKeys;
    using L = EnvironmentLight;
    LIGHTING_ENV_LIGHT_KEYS(PROPERTY_KEY_BIND)
    props.CallAllCallbacks(this);
}

// Each step checks or tolerates what is already gone, so a second call does no harm to the
// bindings. The values in mDesc stay, and a later SetAgent starts from them until the keys
// overwrite them.
void EnvironmentLight::Detach() {
    FreeShadowCache();
    LeaveTile();
    // Blocking is on exactly for mobilities other than Moveable, as SetAgent and OnMobility set
    // it.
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
    // The transform is brought up to date before the selections are invalidated, so whatever is
    // chosen afterwards sees the new position. A null source asks for a full shadow reset, any
    // other source for a partial one.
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

// Point and spot lights use the static cache and the directional key light the cascade cache. The
// two conditions exclude each other, so a light never calls for both, and ambient lights call for
// neither.
bool EnvironmentLight::OwnsStaticShadowCache() const {
    return (mDesc.mType == eLightEnvType_Point || mDesc.mType == eLightEnvType_Spot) &&
           mDesc.mShadowType != eLightEnvShadowType_None;
}

bool EnvironmentLight::OwnsCascadeShadowCache() const {
    return mDesc.mType == eLightEnvType_DirectionalKey && mDesc.mShadowType != eLightEnvShadowType_None;
}

// Makes the cache on first request and returns null when the light calls for none or shadows are
// off. The light keeps ownership: the pointer dies with the next FreeShadowCache, that is on a
// change of type or shadow type or on Detach, so callers should not hold on to it.
StaticShadowCache* EnvironmentLight::GetStaticShadowCache() {
    if (!OwnsStaticShadowCache() || !LightManager::AreShadowsEnabled()) {
        return nullptr;
    }
    if (mpStaticShadowCache == nullptr) {
        mpStaticShadowCache = std::make_unique<StaticShadowCache>();
    }
    return mpStaticShadowCache.get();
}

// Follows the same rules as the static cache, for the directional key light.
CascadeShadowCache* EnvironmentLight::GetCascadeShadowCache() {
    if (!OwnsCascadeShadowCache() || !LightManager::AreShadowsEnabled()) {
        return nullptr;
    }
    if (mpCascadeShadowCache == nullptr) {
        mpCascadeShadowCache = std::make_unique<CascadeShadowCache>();
    }
    return mpCascadeShadowCache.get();
}

// Acts on a cache that exists and never makes one. The cache is found through the current type and
// shadow type, so it must be freed, not reset, when either of those changes.
void EnvironmentLight::ResetShadowCache(bool full) {
    if (OwnsStaticShadowCache() && mpStaticShadowCache != nullptr) {
        mpStaticShadowCache->Reset(full);
    } else if (OwnsCascadeShadowCache() && mpCascadeShadowCache != nullptr) {
        mpCascadeShadowCache->ClearCasters(full);
    }
}

// Drops both pointers without asking the type, so it works even when the type no longer matches
// the cache.
void EnvironmentLight::FreeShadowCache() {
    mpStaticShadowCache.reset();
    mpCascadeShadowCache.reset();
}

void EnvironmentLight::Validate() const {
    if constexpr (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(mpStaticShadowCache == nullptr || mpCascadeShadowCache == nullptr,
                          "a light holds two shadow caches");
    ENGINE_VALIDATE_CHECK(mpStaticShadowCache == nullptr || OwnsStaticShadowCache(),
                          "a light holds a static shadow cache its type or shadow type does not call for");
    ENGINE_VALIDATE_CHECK(mpCascadeShadowCache == nullptr || OwnsCascadeShadowCache(),
                          "a light holds a cascade shadow cache its type or shadow type does not call for");
    // An unregistered light is in no list of a manager it knows, so the list checks apply to a
    // registered one alone.
    if (mpLightManager == nullptr) {
        return;
    }
    const LightManager& manager = *mpLightManager;
    const bool local = mDesc.mType == eLightEnvType_Point || mDesc.mType == eLightEnvType_Spot;
    // A point or spot light must be in the list of its own mobility and in no other: with mobility
    // 1 it is in list 1 only. Other types must be in none of these lists.
    for (int32_t mobility = 0; mobility < LightManager::kMobilityCount; ++mobility) {
        ENGINE_VALIDATE_CHECK(manager.GetLocalLights(mobility).Contains(this) ==
                                  (local && mDesc.mMobility == mobility),
                              "a light's local list disagrees with its type and mobility");
    }
    ENGINE_VALIDATE_CHECK(manager.GetKeyLights().Contains(this) ==
                              (mDesc.mType == eLightEnvType_DirectionalKey),
                          "a light's key list disagrees with its type");
    ENGINE_VALIDATE_CHECK(
        manager.GetAmbientLights().Contains(this) ==
            (mDesc.mType == eLightEnvType_Ambient || mDesc.mType == eLightEnvType_DirectionalAmbient),
        "a light's ambient list disagrees with its type");
}

Symbol EnvironmentLight::GetAgentNameSymbol() const {
    return mpAgent != nullptr ? mpAgent->mNameSymbol : Symbol();
}

void EnvironmentLight::UpdateWorldTransform() {
    if (mpAgent == nullptr || !mpAgent->mpNode) {
        return;
    }
    const Transform& agent = mpAgent->GetWorldTransform();
    // Turns the local offset by the agent's rotation and adds the agent's position; scale plays no
    // part. An agent at (10, 0, 0) turned 180 degrees about z with a local offset of (1, 0, 0)
    // puts the light at (9, 0, 0).
    mDesc.mWorldTransform.mTrans = agent.mTrans + Vector3::RotateByQuaternion(mLocalPosition, agent.mRot);
    mDesc.mWorldTransform.mRot = Quaternion::Multiply(agent.mRot, mLocalRotation);
}

// Searches upwards from the node's parent and does nothing when the tile is unchanged, which
// avoids a needless shadow reset.
void EnvironmentLight::FindTile() {
    Node* node = GetNode();
    EnvironmentTile* tile = node != nullptr ? FindEnvironmentTile(node->GetParent()) : nullptr;
    if (tile == mpTile) {
        return;
    }
    // Has to run while mpTile still names the old tile, since it removes the callbacks from that
    // tile's properties.
    LeaveTile();
    mpTile = tile;
    PropertySet* tileProps = tile != nullptr ? tile->GetAgentProperties() : nullptr;
    if (tileProps != nullptr) {
        tileProps->AddKeyCallback(EngineNames::kRuntimeVisibleSymbol,
                                  MakeMethodDelegate(this, &EnvironmentLight::OnTileVisible));
        // Delivers the tile's current visibility at once instead of waiting for the next change of
        // the key.
        tileProps->CallAllCallbacks(this);
    } else {
        // With no tile properties to watch, nothing would ever set this bit, so the light counts
        // as visible.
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

// The manager files lights by type and mobility, so the light leaves its list under the old value
// and joins under the new one. Storing the field first would make the removal look at the wrong
// list.
void EnvironmentLight::ReRegister(int32_t EnvLightDesc::*field, int32_t value) {
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveEnvironmentLight(this);
    }
    mDesc.*field = value;
    if (mpLightManager != nullptr) {
        mpLightManager->AddEnvironmentLight(this);
    }
}

// The result tells the caller whether the value changed, so that it can reset the shadows only
// then.
bool EnvironmentLight::StoreAndNotify(float EnvLightDesc::*field, float value) {
    if (!LightValueDiffers(mDesc.*field, value)) {
        return false;
    }
    mDesc.*field = value;
    NotifyChanged();
    return true;
}

// Serves values that matter to the shadow cache alone: it does not invalidate the manager's
// selections.
void EnvironmentLight::StoreAndResetShadows(float EnvLightDesc::*field, float value) {
    if (LightValueDiffers(mDesc.*field, value)) {
        ResetShadowCache(true);
        mDesc.*field = value;
    }
}

void EnvironmentLight::SetFlagAndNotify(uint32_t bit, bool on) {
    const uint32_t flags = on ? (mDesc.mFlags | bit) : (mDesc.mFlags & ~bit);
    // Compares the whole word, so setting a bit that is already set causes no invalidation and no
    // shadow reset.
    if (flags != mDesc.mFlags) {
        mDesc.mFlags = flags;
        NotifyChanged();
        ResetShadowCache(true);
    }
}

// The key is in degrees, the field in radians: 90 is stored as about 1.571, while 200 is first cut
// to 179 and 0 raised to 0.1. The comparison with the old value is made in radians, after
// clamping.
bool EnvironmentLight::SetSpotAngle(float EnvLightDesc::*field, float degrees) {
    return StoreAndNotify(field, Clamp(degrees, 0.1f, 179.0f) * kRadiansPerDegree);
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
        // Moves the light between the manager's local, key and ambient lists.
        ReRegister(&EnvLightDesc::mType, value.mVal);
    }
}

void EnvironmentLight::OnMobility(const EnumK4LightEnvMobility& value) {
    if (value.mVal == mDesc.mMobility) {
        return;
    }
    // A reset is enough here, because the kind of cache depends on type and shadow type and not on
    // mobility.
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
    // Compares with the last stored value, so a step of 0.00005 on one axis (squared 2.5e-9) is
    // ignored, but several such steps add up until the limit is reached.
    if (SquaredDistance(value, mDesc.mNPRBandThresholds) >= 1e-8f) {
        mDesc.mNPRBandThresholds = value;
        NotifyChanged();
    }
}

void EnvironmentLight::OnLocalPosition(const Vector3& value) {
    if (SquaredDistance(value, mLocalPosition) >= 1e-8f) {
        mLocalPosition = value;
        // The world transform must follow the new offset before the manager is told of the change.
        UpdateWorldTransform();
        NotifyChanged();
    }
}

void EnvironmentLight::OnLocalRotation(const Quaternion& value) {
    const Quaternion& q = mLocalRotation;
    // Compares component by component, so a quaternion and its negation count as different
    // although they describe the same rotation.
    if (LightValueDiffers(q.x, value.x) || LightValueDiffers(q.y, value.y) ||
        LightValueDiffers(q.z, value.z) || LightValueDiffers(q.w, value.w)) {
        mLocalRotation = value;
        UpdateWorldTransform();
        NotifyChanged();
    }
}

void EnvironmentLight::OnDistanceFalloff(const float& value) {
    // Clamped before the comparison: 20 and then 30 both become 10, and the second causes no
    // notification.
    StoreAndNotify(&EnvLightDesc::mDistanceFalloff, Clamp(value, 1e-5f, 10.0f));
}

void EnvironmentLight::OnShadowType(const EnumK4LightEnvShadowType& value) {
    if (value.mVal != mDesc.mShadowType) {
        // Freed instead of reset, because the new shadow type may call for no cache; otherwise the
        // next request makes a fresh one.
        FreeShadowCache();
        mDesc.mShadowType = value.mVal;
        NotifyChanged();
    }
}

void EnvironmentLight::OnShadowSoftness(const float& value) {
    // Stored without a notification or shadow reset; NaN becomes 0.
    mDesc.mShadowSoftness = Clamp(value, 0.0f, 100.0f);
}

void EnvironmentLight::OnShadowModulatedIntensity(const float& value) {
    // The lower limit keeps the intensity above zero, also for negative and NaN input.
    mDesc.mShadowModulatedIntensity = value >= 1e-6f ? value : 1e-6f;
}

void EnvironmentLight::OnLODActive(const K4LightEnvLOD& value) {
    // Takes the LOD bits from the key and all others from the light: flags 0x10001 with a key
    // value of 0x20000 give 0x20001.
    const uint32_t flags = (mDesc.mFlags & ~kLODBits) | (value.mFlags.mFlags & kLODBits);
    if (flags != mDesc.mFlags) {
        mDesc.mFlags = flags;
        NotifyChanged();
        ResetShadowCache(true);
    }
}

void EnvironmentLight::OnVisibleThresholdScale(const float& value) {
    // Negative and NaN values become 0; there is no upper limit.
    mDesc.mVisibleThresholdScale = value >= 0.0f ? value : 0.0f;
}

// Runs for the tile's visibility key, not for a key of the light's own agent, and changes just the
// one bit without invalidating selections or shadows.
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

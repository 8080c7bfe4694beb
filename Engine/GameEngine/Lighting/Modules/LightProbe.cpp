/*
 * Binds a light probe to an agent, keeps its fields in step with the agent's property set, and
 * unbinds it again. SetAgent starts with Detach, then joins the scene's light manager, listens on
 * the agent's node, binds one callback per row of the key table and finally has those callbacks
 * deliver the current values. Later key changes arrive through the same callbacks, and
 * re-parenting the node refreshes mpTile. mpAgent and mpLightManager record which bindings are in
 * force, and Detach, which the destructor also calls, undoes just those. The same key table also
 * supplies the defaults written to the module file.
 */
#include "GameEngine/Lighting/Modules/LightProbe.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySetCache.h"

namespace {

// Below 0.1 or not comparable gives 0.1; 8 or more gives 8.
float ClampResolution(float value) {
    // The test is negated so that a NaN, which fails every ordered comparison, lands here too.
    // With value < 0.1f instead, a NaN would fail both tests and be returned unchanged. For
    // example 0.05 gives 0.1, 4 stays 4 and 12 gives 8.
    if (!(value >= 0.1f)) {
        return 0.1f;
    }
    return value >= 8.0f ? 8.0f : value;
}

} // namespace

// The two bases are default-constructed instead of copied, because their links describe the
// source's place on a node and in the manager's list. The members are listed by hand, so a field
// added to the class must be added here as well, or copies will carry its initial value instead of
// the source's.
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

// Runs before the bases and members are destroyed, while the agent's callbacks and the manager's
// list can still be told to drop their pointers to this object.
LightProbe::~LightProbe() {
    Detach();
}

bool LightProbe::BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    // Each row of the table writes its default into the local by the name set, so that name is
    // part of the contract with the row expander. The scale row gives (1, 1, 1) and the extents
    // rows -0.5 and 0.5, so a default volume is a box of side 1 centred on its origin.
    LIGHTING_LIGHT_PROBE_KEYS(PROPERTY_KEY_DEFAULT)
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleLightProbe), set);
}

void LightProbe::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<LightProbe>(agent, moduleFile);
}

// May be called again at any time, with the same agent or another: leaving the old binding first
// keeps the probe from being listed or called back twice. A null agent, or one without a node,
// leaves the probe unbound.
void LightProbe::SetAgent(Agent* agent) {
    Detach();
    if (agent == nullptr || !agent->mpNode) {
        return;
    }
    mpScene = agent->mpScene.Get();
    mpAgent = agent;
    // An agent outside a scene has no manager to join, so mpLightManager stays null, but the probe
    // still listens to the node and follows the keys below.
    if (mpScene != nullptr) {
        mpLightManager = mpScene->GetLightManager();
        mpLightManager->AddLightProbe(this);
    }
    agent->mpNode->AddListener(this);
    PropertySet* agentProps = AgentModuleRegistry::AgentPropsOf(agent);
    // Without a property set there are no keys to follow; the registration and the node listening
    // made above stay in force.
    if (agentProps == nullptr) {
        return;
    }
    PropertySet& props = *agentProps;
    using P = LightProbe;
    // The rows expand to code that uses the names props and P, which is why both are declared just
    // above. Binding has to come before CallAllCallbacks, which can only deliver current values to
    // callbacks already bound; a key bound after it would leave its field untouched until the next
    // change.
    LIGHTING_LIGHT_PROBE_KEYS(PROPERTY_KEY_BIND)
    props.CallAllCallbacks(this);
}

// Each half is guarded by its pointer, which is then cleared, so a repeated call, or one on a
// probe that was never bound, only clears the tile. The key callbacks go first, so no key change
// can reach the probe while it leaves the manager.
void LightProbe::Detach() {
    mpTile = nullptr;
    if (mpAgent != nullptr) {
        AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
        // The qualification matters: this class's own Detach hides the base's, and since mpAgent
        // is still set here, an unqualified call would re-enter this function without end.
        NodeListener::Detach();
        mpAgent = nullptr;
    }
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveLightProbe(this);
        mpLightManager = nullptr;
    }
}

// Multiplies component by component, so a scale of (4, 2, 4) with extents of -0.5 gives (-2, -1,
// -2). The agent's transform is not applied; a caller needing world space combines this with
// GetWorldTransform. The corners are not sorted: with a scale of -2 and extents of -0.5 and 0.5,
// this returns 1 on that axis and GetVolumeMax returns -1.
Vector3 LightProbe::GetVolumeMin() const {
    return Vector3(mScale.x * mExtentsMin.x, mScale.y * mExtentsMin.y, mScale.z * mExtentsMin.z);
}

Vector3 LightProbe::GetVolumeMax() const {
    return Vector3(mScale.x * mExtentsMax.x, mScale.y * mExtentsMax.y, mScale.z * mExtentsMax.z);
}

const Transform& LightProbe::GetWorldTransform() const {
    // The function returns a reference, so the fallback must outlive the call; a static gives an
    // unbound probe, or one whose agent has no node, an identity that stays valid.
    static const Transform kIdentity;
    return mpAgent != nullptr && mpAgent->mpNode ? mpAgent->GetWorldTransform() : kIdentity;
}

void LightProbe::Validate() const {
    if constexpr (!kEngineValidate) {
        return;
    }
    if (mpLightManager != nullptr) {
        ENGINE_VALIDATE_CHECK(mpLightManager->GetLightProbes().Contains(this),
                              "a probe names a light manager that does not list it");
    } else {
        ENGINE_VALIDATE_CHECK(mpListPrev == nullptr && mpListNext == nullptr,
                              "an unregistered probe has list links");
    }
    // The range is checked only on a bound probe, because the resolution starts at zero and is
    // brought into range by its key callback. A NaN component fails both comparisons and so is
    // reported as well.
    if (mpAgent != nullptr) {
        for (const float component :
             {mShadowVolumeResolution.x, mShadowVolumeResolution.y, mShadowVolumeResolution.z}) {
            ENGINE_VALIDATE_CHECK(component >= 0.1f && component <= 8.0f,
                                  "a probe's shadow volume resolution is outside [0.1, 8]");
        }
    }
}

void LightProbe::NodeParentChanged() {
    // The search starts at the node's parent, not at the node itself. Its result replaces the old
    // tile whatever it is, so mpTile does not keep pointing at a tile the probe has been moved
    // away from; with no node the tile is cleared.
    Node* node = GetNode();
    mpTile = node != nullptr ? FindEnvironmentTile(node->GetParent()) : nullptr;
}

// The only key callback that alters its value; the others store what they are given. Each
// component is clamped on its own, so (0, 4, 20) is stored as (0.1, 4, 8). This keeps the range
// that Validate checks, so any other code that writes the field must clamp as well.
void LightProbe::OnShadowVolumeResolution(const Vector3& value) {
    mShadowVolumeResolution =
        Vector3(ClampResolution(value.x), ClampResolution(value.y), ClampResolution(value.z));
}

void LightProbe::DescribeMeta(MetaClassBuilder<LightProbe>& meta) {
    meta.DefaultObjectFunctions();
}

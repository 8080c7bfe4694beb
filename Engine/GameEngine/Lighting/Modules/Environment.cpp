#include "GameEngine/Lighting/Modules/Environment.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/LightModuleAttach.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/LightingDescriptions.h"

namespace {

FlagsK4LightEnvGroupSet GroupSet(uint32_t bits) {
    FlagsK4LightEnvGroupSet set;
    set.mFlags.mFlags = bits;
    return set;
}

} // namespace

// --- Environment ---

Environment::Environment(const Environment& other)
    : LightListLink<Environment>(), mpScene(other.mpScene), mpAgent(other.mpAgent),
      mpLightManager(other.mpLightManager), mBlock(other.mBlock) {}

Environment::~Environment() {
    Detach();
}

bool Environment::BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    using namespace LightingKeys::EnvKeys;
    PropertySet defaults;
    defaults.SetKeyValue(kEnabled, true);
    defaults.SetKeyValue(kEnabledOnHigh, true);
    defaults.SetKeyValue(kEnabledOnMedium, true);
    defaults.SetKeyValue(kEnabledOnLow, true);
    defaults.SetKeyValue(kPriority, int32_t{0});
    defaults.SetKeyValue(kFogEnabled, false);
    defaults.SetKeyValue(kFogColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
    defaults.SetKeyValue(kFogMaxOpacity, 1.0f);
    defaults.SetKeyValue(kFogStartDistance, 0.0f);
    defaults.SetKeyValue(kFogHeight, 0.0f);
    defaults.SetKeyValue(kFogHeightFalloff, 1.0f);
    defaults.SetKeyValue(kFogDensity, 1.0f);
    defaults.SetKeyValue(kGroups, GroupSet(0x1));
    return PropertySetCache::SaveToResourceLocation(location, String("module_environment.prop"), defaults);
}

void Environment::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<Environment>(agent, moduleFile);
}

void Environment::SetAgent(Agent* agent) {
    AttachLightModule(*this, agent, &LightManager::AddEnvironment, [this](PropertySet& props) {
        using namespace LightingKeys::EnvKeys;
        props.AddKeyCallback(kEnabled, MakeMethodDelegate(this, &Environment::OnEnabled));
        props.AddKeyCallback(kEnabledOnHigh, MakeMethodDelegate(this, &Environment::OnEnabledOnHigh));
        props.AddKeyCallback(kEnabledOnMedium, MakeMethodDelegate(this, &Environment::OnEnabledOnMedium));
        props.AddKeyCallback(kEnabledOnLow, MakeMethodDelegate(this, &Environment::OnEnabledOnLow));
        props.AddKeyCallback(kPriority, MakeMethodDelegate(this, &Environment::OnPriority));
        props.AddKeyCallback(kFogEnabled, MakeMethodDelegate(this, &Environment::OnFogEnabled));
        props.AddKeyCallback(kFogColor, MakeMethodDelegate(this, &Environment::OnFogColor));
        props.AddKeyCallback(kFogMaxOpacity, MakeMethodDelegate(this, &Environment::OnFogMaxOpacity));
        props.AddKeyCallback(kFogStartDistance, MakeMethodDelegate(this, &Environment::OnFogStartDistance));
        props.AddKeyCallback(kFogHeight, MakeMethodDelegate(this, &Environment::OnFogHeight));
        props.AddKeyCallback(kFogHeightFalloff, MakeMethodDelegate(this, &Environment::OnFogHeightFalloff));
        props.AddKeyCallback(kFogDensity, MakeMethodDelegate(this, &Environment::OnFogDensity));
        props.AddKeyCallback(kGroups, MakeMethodDelegate(this, &Environment::OnGroups));
    });
}

void Environment::Detach() {
    DetachLightModule(*this, &LightManager::RemoveEnvironment);
}

Symbol Environment::GetAgentNameSymbol() const {
    return mpAgent != nullptr ? mpAgent->mNameSymbol : Symbol();
}

void Environment::OnGroups(const FlagsK4LightEnvGroupSet& value) {
    mBlock.mGroups = value.mFlags.mFlags;
}

void Environment::DescribeMeta(MetaClassBuilder<Environment>& meta) {
    meta.DefaultObjectFunctions();
}

// --- EnvironmentLightGroup ---

EnvironmentLightGroup::EnvironmentLightGroup(const EnvironmentLightGroup& other)
    : LightListLink<EnvironmentLightGroup>(), mpScene(other.mpScene), mpAgent(other.mpAgent),
      mpLightManager(other.mpLightManager), mBlock(other.mBlock) {}

EnvironmentLightGroup::~EnvironmentLightGroup() {
    Detach();
}

bool EnvironmentLightGroup::BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    using namespace LightingKeys::EnvLightGroupKeys;
    PropertySet defaults;
    defaults.SetKeyValue(kEnabled, true);
    defaults.SetKeyValue(kPriority, int32_t{0});
    defaults.SetKeyValue(kEnlightenIntensity, 1.0f);
    defaults.SetKeyValue(kGroups, GroupSet(0x1));
    return PropertySetCache::SaveToResourceLocation(location, String("module_env_lightgroup.prop"), defaults);
}

void EnvironmentLightGroup::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<EnvironmentLightGroup>(agent, moduleFile);
}

void EnvironmentLightGroup::SetAgent(Agent* agent) {
    AttachLightModule(*this, agent, &LightManager::AddEnvironmentLightGroup, [this](PropertySet& props) {
        using namespace LightingKeys::EnvLightGroupKeys;
        props.AddKeyCallback(kEnabled, MakeMethodDelegate(this, &EnvironmentLightGroup::OnEnabled));
        props.AddKeyCallback(kPriority, MakeMethodDelegate(this, &EnvironmentLightGroup::OnPriority));
        props.AddKeyCallback(kEnlightenIntensity,
                             MakeMethodDelegate(this, &EnvironmentLightGroup::OnEnlightenIntensity));
        props.AddKeyCallback(kGroups, MakeMethodDelegate(this, &EnvironmentLightGroup::OnGroups));
    });
}

void EnvironmentLightGroup::Detach() {
    DetachLightModule(*this, &LightManager::RemoveEnvironmentLightGroup);
}

Symbol EnvironmentLightGroup::GetAgentNameSymbol() const {
    return mpAgent != nullptr ? mpAgent->mNameSymbol : Symbol();
}

void EnvironmentLightGroup::OnEnabled(const bool& value) {
    mBlock.mFlags = value ? (mBlock.mFlags | EnvironmentLightGroupBlock::kFlagEnabled)
                          : (mBlock.mFlags & ~EnvironmentLightGroupBlock::kFlagEnabled);
}

void EnvironmentLightGroup::OnEnlightenIntensity(const float& value) {
    // Equal and unordered (NaN) values leave the intensity.
    if (value < mBlock.mEnlightenIntensity || value > mBlock.mEnlightenIntensity) {
        mBlock.mEnlightenIntensity = value;
    }
}

void EnvironmentLightGroup::OnGroups(const FlagsK4LightEnvGroupSet& value) {
    mBlock.mGroups = value.mFlags.mFlags;
}

void EnvironmentLightGroup::DescribeMeta(MetaClassBuilder<EnvironmentLightGroup>& meta) {
    meta.DefaultObjectFunctions();
}

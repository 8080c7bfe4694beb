/*
 * Turns the property keys of two agent modules into plain value blocks for the light manager to
 * read. Both classes follow one path: the set-up attaches the object, SetAgent registers it and
 * binds its keys, the key callbacks write into mBlock, and Detach undoes the binding. One key list
 * per class drives both the defaults written to disk and the callbacks, which keeps the two in
 * step.
 */
#include "GameEngine/Lighting/Modules/Environment.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/LightModuleAttach.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/LightingDescriptions.h"

// --- Environment ---

Environment::Environment(const Environment& other)
    : LightListLink<Environment>(), mpScene(other.mpScene), mpAgent(other.mpAgent),
      mpLightManager(other.mpLightManager), mBlock(other.mBlock) {}

// The manager and the agent's property set refer to this object while it is bound, so it must
// leave both before its memory goes.
Environment::~Environment() {
    Detach();
}

bool Environment::BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    using namespace LightingKeys::EnvKeys;
    PropertySet set;
    LIGHTING_ENVIRONMENT_KEYS(PROPERTY_KEY_DEFAULT)
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleEnvironment), set);
}

void Environment::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<Environment>(agent, moduleFile);
}

void Environment::SetAgent(Agent* agent) {
    // The helper gets the manager's add function and a lambda that binds the keys. The key list
    // expands inside the lambda, where this, props and the alias are in scope. Detach has to name
    // the remove function that matches this add function.
    AttachLightModule(*this, agent, &LightManager::AddEnvironment, [this](PropertySet& props) {
        using namespace LightingKeys::EnvKeys;
        using E = Environment;
        LIGHTING_ENVIRONMENT_KEYS(PROPERTY_KEY_BIND)
    });
}

void Environment::Detach() {
    DetachLightModule(*this, &LightManager::RemoveEnvironment);
}

Symbol Environment::GetAgentNameSymbol() const {
    return mpAgent != nullptr ? mpAgent->mNameSymbol : Symbol();
}

void Environment::OnGroups(const FlagsK4LightEnvGroupSet& value) {
    // Replaces the whole mask, so a group absent from the new value is dropped: 0x3 followed by
    // 0x4 leaves 0x4, not 0x7.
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
    PropertySet set;
    LIGHTING_ENV_LIGHT_GROUP_KEYS(PROPERTY_KEY_DEFAULT)
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleEnvLightGroup), set);
}

void EnvironmentLightGroup::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<EnvironmentLightGroup>(agent, moduleFile);
}

void EnvironmentLightGroup::SetAgent(Agent* agent) {
    AttachLightModule(*this, agent, &LightManager::AddEnvironmentLightGroup, [this](PropertySet& props) {
        using namespace LightingKeys::EnvLightGroupKeys;
        using G = EnvironmentLightGroup;
        LIGHTING_ENV_LIGHT_GROUP_KEYS(PROPERTY_KEY_BIND)
    });
}

void EnvironmentLightGroup::Detach() {
    DetachLightModule(*this, &LightManager::RemoveEnvironmentLightGroup);
}

Symbol EnvironmentLightGroup::GetAgentNameSymbol() const {
    return mpAgent != nullptr ? mpAgent->mNameSymbol : Symbol();
}

void EnvironmentLightGroup::OnEnabled(const bool& value) {
    // Changes the enabled bit alone; the other bits of mFlags keep their state.
    mBlock.mFlags = value ? (mBlock.mFlags | EnvironmentLightGroupBlock::kFlagEnabled)
                          : (mBlock.mFlags & ~EnvironmentLightGroupBlock::kFlagEnabled);
}

// Uses the two orderings because a plain != is true for NaN and would let it into the block. A NaN
// key value leaves the last stored intensity, or the initial 1.0.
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

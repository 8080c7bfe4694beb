/*
 * Ties two kinds of agent module to their scene by storing the agent's name in the scene, and
 * writes the property files that hold their defaults. Binding goes through SetAgent, which records
 * the agent and then publishes its name. The preload object also hooks its two list callbacks into
 * the agent's property set, so its lists follow that set. The destructors undo this through the
 * stored agent pointer, which therefore has to stay set until they finish.
 */
#include "GameEngine/Sound/Modules/SoundSceneInterfaces.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundAgentModules.h"
#include "Meta/PropertySets/PropertySetCache.h"

const Symbol SoundEventPreloadInterface::kFirstListKey(0x667EE5F2A0ED2918ull);
const Symbol SoundEventPreloadInterface::kSecondListKey(0x651EA2D222899C0Aull);

SoundSfxInterface::~SoundSfxInterface() {
    // The scene is reached through mpAgent, so the name is cleared before the pointer is.
    if (Scene* scene = SoundModuleSceneOf(mpAgent)) {
        scene->SetSfxInterfaceAgent(Symbol());
    }
    mpAgent = nullptr;
}

void SoundSfxInterface::SetAgent(Agent* agent) {
    mpAgent = agent;
    // The agent's name is read only after a scene was found for it; otherwise the object is bound
    // without being named anywhere.
    if (Scene* scene = SoundModuleSceneOf(agent)) {
        scene->SetSfxInterfaceAgent(agent->mNameSymbol);
    }
}

void SoundSfxInterface::DescribeMeta(MetaClassBuilder<SoundSfxInterface>& meta) {
    meta.DefaultObjectFunctions();
}

SoundEventPreloadInterface::~SoundEventPreloadInterface() {
    if (Scene* scene = SoundModuleSceneOf(mpAgent)) {
        scene->SetEventPreloadInterfaceAgent(Symbol());
    }
    // The registered delegates point at this object, so they must leave the property set before
    // the object is gone.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = nullptr;
}

void SoundEventPreloadInterface::SetAgent(Agent* agent) {
    // Must run while mpAgent is still the previous agent, or that agent's property set would keep
    // calling this object. On a first bind the pointer is null here.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = agent;
    if (Scene* scene = SoundModuleSceneOf(agent)) {
        scene->SetEventPreloadInterfaceAgent(agent->mNameSymbol);
    }
    if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent)) {
        props->AddKeyCallback(kFirstListKey,
                              MakeMethodDelegate(this, &SoundEventPreloadInterface::OnFirstList));
        props->AddKeyCallback(kSecondListKey,
                              MakeMethodDelegate(this, &SoundEventPreloadInterface::OnSecondList));
        // Comes after both registrations, so values already in the set reach both lists without
        // waiting for a change.
        props->CallAllCallbacks(this);
    }
}

bool SoundEventPreloadInterface::IsModuleKey(const Symbol& key) {
    return key == kFirstListKey || key == kSecondListKey;
}

void SoundEventPreloadInterface::DescribeMeta(MetaClassBuilder<SoundEventPreloadInterface>& meta) {
    meta.DefaultObjectFunctions();
}

bool SoundSfxInterfaceModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet empty;
    return PropertySetCache::SaveToResourceLocation(location, String(SoundSfxInterface::kModuleFileName),
                                                    empty);
}

void SoundSfxInterfaceModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<SoundSfxInterface>(agent, moduleFile);
}

void SoundEventPreloadInterfaceModule::BuildDefaults(PropertySet& set) {
    // The value types must match the parameters of OnFirstList and OnSecondList.
    set.SetKeyValue(SoundEventPreloadInterface::kFirstListKey, DCArray<String>());
    set.SetKeyValue(SoundEventPreloadInterface::kSecondListKey, DCArray<String>());
}

bool SoundEventPreloadInterfaceModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    BuildDefaults(defaults);
    bool written = PropertySetCache::SaveToResourceLocation(
        location, String(SoundEventPreloadInterface::kModuleFileName), defaults);
    Handle<PropertySet> common(SoundEventPreloadInterface::kCommonFileName);
    if (common.EnsureLoaded() && common.GetObject() != nullptr) {
        // The game's own common set stays as it is.
        return written;
    }
    PropertySet fresh;
    AddSoundModuleFileParent(fresh, SoundEventPreloadInterface::kModuleFileName);
    // The save stands before "&& written" so that it runs even when the module file failed. With
    // written false and this save true, the result is still false.
    written = PropertySetCache::SaveToResourceLocation(
                  location, String(SoundEventPreloadInterface::kCommonFileName), fresh) &&
              written;
    return written;
}

void SoundEventPreloadInterfaceModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<SoundEventPreloadInterface>(agent, moduleFile);
}

/*
 * Ties an agent's two reverb properties to its scene, so that snapshot and level can be read from
 * one object. SetAgent names the agent to the scene, then lets property callbacks copy the values
 * in; the destructor undoes both. The module functions write the two keys with their defaults,
 * into a property set or a resource location, and attach the object to an agent.
 */
#include "GameEngine/Sound/SoundReverbInterface.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundAgentModules.h"
#include "Meta/PropertySets/PropertySetCache.h"

const Symbol SoundReverbInterface::kSnapshotKey(0x86BF20710611148Bull);
const Symbol SoundReverbInterface::kLevelKey(0x30D9EAC9DE332413ull);

SoundReverbInterface::~SoundReverbInterface() {
    if (Scene* scene = SoundModuleSceneOf(mpAgent)) {
        scene->SetReverbInterfaceAgent(Symbol());
    }
    // Must run while mpAgent still names the agent, because the property set that holds the
    // callbacks is reached through it.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = nullptr;
}

void SoundReverbInterface::SetAgent(Agent* agent) {
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = agent;
    if (Scene* scene = SoundModuleSceneOf(agent)) {
        scene->SetReverbInterfaceAgent(agent->mNameSymbol);
    }
    if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent)) {
        props->AddKeyCallback(kSnapshotKey, MakeMethodDelegate(this, &SoundReverbInterface::OnSnapshot));
        props->AddKeyCallback(kLevelKey, MakeMethodDelegate(this, &SoundReverbInterface::OnLevel));
        // Registering alone would leave mSnapshot and mLevel at their old values until a key next
        // changed, so the callbacks run now.
        props->CallAllCallbacks(this);
    }
}

void SoundReverbInterface::DescribeMeta(MetaClassBuilder<SoundReverbInterface>& meta) {
    meta.DefaultObjectFunctions();
}

void SoundReverbInterfaceModule::BuildDefaults(PropertySet& set) {
    set.SetKeyValue(SoundReverbInterface::kSnapshotKey, SoundEventName<1>());
    set.SetKeyValue(SoundReverbInterface::kLevelKey, 1.0f);
}

bool SoundReverbInterfaceModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    BuildDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(SoundReverbInterface::kModuleFileName),
                                                    defaults);
}

void SoundReverbInterfaceModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<SoundReverbInterface>(agent, moduleFile);
}

bool SoundReverbInterfaceModule::IsModuleKey(const Symbol& key) {
    return key == SoundReverbInterface::kSnapshotKey || key == SoundReverbInterface::kLevelKey;
}

/*
 * Binds a listener-interface object to its agent, mirrors three of the agent's properties into it
 * and publishes the agent's name to the scene. SetAgent registers the key callbacks and then runs
 * them, so the members follow the property set from the start. The module functions supply the
 * default property file and attach the object to agents.
 */
#include "GameEngine/Sound/SoundListenerInterface.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundAgentModules.h"
#include "Meta/PropertySets/PropertySetCache.h"

const Symbol SoundListenerInterface::kListenerAgentKey(0xF9F63D1837F89571ull);
const Symbol SoundListenerInterface::kPlayerOriginAgentKey(0xEFB56C4C46135577ull);
const Symbol SoundListenerInterface::kTeleportDistanceKey(0xD2CE4D7BC971E3F2ull);

// Both the scene lookup and the callback removal go through mpAgent, so it is cleared last.
SoundListenerInterface::~SoundListenerInterface() {
    if (Scene* scene = SoundModuleSceneOf(mpAgent)) {
        scene->SetListenerInterfaceAgent(Symbol());
    }
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = nullptr;
}

// Unbinding from the former agent first keeps its properties from still writing into this object
// after a rebind. A null agent is never dereferenced for its name unless a scene was found for it.
void SoundListenerInterface::SetAgent(Agent* agent) {
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = agent;
    if (Scene* scene = SoundModuleSceneOf(agent)) {
        scene->SetListenerInterfaceAgent(agent->mNameSymbol);
    }
    if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent)) {
        props->AddKeyCallback(kListenerAgentKey,
                              MakeMethodDelegate(this, &SoundListenerInterface::OnListenerAgent));
        props->AddKeyCallback(kPlayerOriginAgentKey,
                              MakeMethodDelegate(this, &SoundListenerInterface::OnPlayerOriginAgent));
        props->AddKeyCallback(kTeleportDistanceKey,
                              MakeMethodDelegate(this, &SoundListenerInterface::OnTeleportDistance));
        // Registration alone reacts to later changes; this call brings in the values the agent
        // already has.
        props->CallAllCallbacks(this);
    }
}

void SoundListenerInterface::DescribeMeta(MetaClassBuilder<SoundListenerInterface>& meta) {
    meta.DefaultObjectFunctions();
}

// The value types must match the callbacks' parameters: String for the two agent names, float for
// the distance. A key added here also belongs in IsModuleKey and SetAgent.
void SoundListenerInterfaceModule::BuildDefaults(PropertySet& set) {
    set.SetKeyValue(SoundListenerInterface::kListenerAgentKey, String());
    set.SetKeyValue(SoundListenerInterface::kPlayerOriginAgentKey, String());
    set.SetKeyValue(SoundListenerInterface::kTeleportDistanceKey, 0.0f);
}

// Builds the set on the stack and returns the save's own result, so a failed write reaches the
// caller.
bool SoundListenerInterfaceModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    BuildDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(SoundListenerInterface::kModuleFileName),
                                                    defaults);
}

void SoundListenerInterfaceModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<SoundListenerInterface>(agent, moduleFile);
}

bool SoundListenerInterfaceModule::IsModuleKey(const Symbol& key) {
    return key == SoundListenerInterface::kListenerAgentKey ||
           key == SoundListenerInterface::kPlayerOriginAgentKey ||
           key == SoundListenerInterface::kTeleportDistanceKey;
}

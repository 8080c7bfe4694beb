// SoundListenerInterface: the listener-interface agent module. One agent of a scene carries it
// to say where the scene hears from: the agent whose position and orientation are the listener's
// ears, the agent that serves as the player origin, and the distance under which listener moves
// are smoothed rather than snapped. The scene reads the two names when it is asked for its
// listener and player-origin agents; the teleport distance is read from the agent's property set.
//
// The module's keys have no text and are known by their Symbol values only. An agent whose
// property set inherits "module_sound_listener_interface.prop" gets one object, hung on its
// root node as object data; attaching names the agent as its scene's listener-interface agent
// (the last attached wins), and destroying any such object of the scene clears that name.
//
// Lifetime: the agent's node owns the object; the agent outlives it.
// Threads: main thread.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

class Agent;
class ResourceConcreteLocation;

class SoundListenerInterface {
public:
    static const Symbol kListenerAgentKey;     // String, empty
    static const Symbol kPlayerOriginAgentKey; // String, empty
    static const Symbol kTeleportDistanceKey;  // float, 0
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleSoundListenerInterface);

    SoundListenerInterface() = default;
    SoundListenerInterface(const SoundListenerInterface&) = delete;
    SoundListenerInterface& operator=(const SoundListenerInterface&) = delete;
    // Clears the scene's listener-interface agent and unbinds from the agent's property set.
    ~SoundListenerInterface();

    // Binds to agent: names it as its scene's listener-interface agent, registers one callback
    // per key and runs them once (AgentModuleRegistry::AttachModuleObject calls it).
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent; }
    const String& GetListenerAgentName() const { return mListenerAgentName; }
    const String& GetPlayerOriginAgentName() const { return mPlayerOriginAgentName; }
    float GetTeleportDistance() const { return mTeleportDistance; }

    void OnListenerAgent(const String& name) { mListenerAgentName = name; }
    void OnPlayerOriginAgent(const String& name) { mPlayerOriginAgentName = name; }
    void OnTeleportDistance(float distance) { mTeleportDistance = distance; }

    static void DescribeMeta(MetaClassBuilder<SoundListenerInterface>& meta);

private:
    Agent* mpAgent = nullptr;
    String mListenerAgentName;
    String mPlayerOriginAgentName;
    float mTeleportDistance = 0.0f;
};
ENGINE_TYPE_NAME(SoundListenerInterface);

// The module's two entry points and its key test.
struct SoundListenerInterfaceModule {
    // Fills set with the module's keys and defaults, in order.
    static void BuildDefaults(PropertySet& set);
    // Stores the module file with its three keys, in order.
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The agent set-up (module slot of the registry).
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    static bool IsModuleKey(const Symbol& key);
};

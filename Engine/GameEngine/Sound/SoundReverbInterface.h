// SoundReverbInterface: the reverb-interface agent module. In event-system mode a scene's room
// sound is a snapshot of the banks; one agent of the scene carries this module to name that
// snapshot and the level it plays at. The scene hands the snapshot name to the sound frame when
// asked for its reverb values.
//
// The module's keys have no text and are known by their Symbol values only. An agent whose
// property set inherits "module_sound_reverb_interface.prop" gets one object, hung on its root
// node as object data; attaching names the agent as its scene's reverb-interface agent (the
// last attached wins), and destroying any such object of the scene clears that name.
//
// Lifetime: the agent's node owns the object; the agent outlives it.
// Threads: main thread.
#pragma once

#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/SoundEventName.h"

class Agent;
class ResourceConcreteLocation;

class SoundReverbInterface {
public:
    static const Symbol kSnapshotKey; // SoundEventName<1>, empty
    static const Symbol kLevelKey;    // float, 1
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleSoundReverbInterface);

    SoundReverbInterface() = default;
    SoundReverbInterface(const SoundReverbInterface&) = delete;
    SoundReverbInterface& operator=(const SoundReverbInterface&) = delete;
    // Clears the scene's reverb-interface agent and unbinds from the agent's property set.
    ~SoundReverbInterface();

    // Binds to agent: names it as its scene's reverb-interface agent, registers one callback per
    // key and runs them once (AgentModuleRegistry::AttachModuleObject calls it).
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent; }
    const SoundEventName<1>& GetSnapshot() const { return mSnapshot; }
    float GetLevel() const { return mLevel; }

    // Copies the name's GUID and display name; the kind stays 1.
    void OnSnapshot(const SoundEventName<1>& snapshot) { mSnapshot = snapshot; }
    void OnLevel(float level) { mLevel = level; }

    static void DescribeMeta(MetaClassBuilder<SoundReverbInterface>& meta);

private:
    Agent* mpAgent = nullptr;
    SoundEventName<1> mSnapshot;
    float mLevel = 1.0f;
};
ENGINE_TYPE_NAME(SoundReverbInterface);

// The module's two entry points and its key test.
struct SoundReverbInterfaceModule {
    // Fills set with the module's keys and defaults, in order.
    static void BuildDefaults(PropertySet& set);
    // Stores the module file with its two keys, in order.
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The agent set-up (module slot of the registry).
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
    static bool IsModuleKey(const Symbol& key);
};

// SoundAmbienceInterface: what the ambience-interface agent of a scene says about the scene's
// ambience: an ambience definition or a plain sound, the volume it plays at and whether it is
// on. The scene names the agent that carries it; the ambience system finds the object on that
// agent's node (object data under the empty name) and reads it every frame.
//
// Invariant: GetRequest answers kind 5 only for a definition that loads, kind 1 for the sound
// otherwise, and kind 0 while the interface is off.
//
// The module's keys are known by their Symbol values only. Attaching names the agent as its
// scene's ambience-interface agent (the last attached wins); destroying any such object clears
// that name. A key change while the interface is on (and a change of active) tells the sound
// system the scene's new ambience at once.
// Lifetime: the agent's node owns the object; the agent outlives it. Threads: main thread.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Sound/SoundAmbienceDefinition.h"
#include "GameEngine/Sound/SoundSource.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

class Agent;
class ResourceConcreteLocation;

class SoundAmbienceInterface {
public:
    static const Symbol kAmbienceKey; // Handle<SoundAmbience::AmbienceDefinition>, empty
    static const Symbol kSoundKey;    // Handle<SoundData>, empty
    static const Symbol kVolumeKey;   // float, 1
    static const Symbol kActiveKey;   // bool, false
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleSoundAmbienceInterface);

    SoundAmbienceInterface() = default;
    SoundAmbienceInterface(const SoundAmbienceInterface&) = delete;
    SoundAmbienceInterface& operator=(const SoundAmbienceInterface&) = delete;
    // Clears the scene's ambience-interface agent and unbinds from the agent's property set.
    ~SoundAmbienceInterface();

    // Binds to agent: names it as its scene's ambience-interface agent, registers one callback
    // per key and runs them once (AgentModuleRegistry::AttachModuleObject calls it).
    void SetAgent(Agent* agent);

    // The key setters (see the header).
    void OnAmbience(const Handle<SoundAmbienceDefinition>& ambience);
    void OnSound(const Handle<SoundData>& sound);
    void OnVolume(float volume) { mVolume = volume; }
    void OnActive(bool active);

    // The source the scene's ambience plays now (see the invariant).
    SoundSource GetRequest() const;
    // The module's own keys, which are never event parameters: definition, volume and active.
    static bool IsModuleKey(const Symbol& key);

    static void DescribeMeta(MetaClassBuilder<SoundAmbienceInterface>& meta);

    Agent* mpAgent = nullptr;
    Handle<SoundAmbienceDefinition> mhAmbience;
    Handle<SoundData> mhSound;
    float mVolume = 1.0f;
    bool mbActive = false;
};
ENGINE_TYPE_NAME(SoundAmbienceInterface);

// The module's two entry points.
struct SoundAmbienceInterfaceModule {
    static void BuildDefaults(PropertySet& set);
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
};

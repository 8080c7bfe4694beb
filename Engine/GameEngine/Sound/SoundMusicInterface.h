// SoundMusicInterface: what the music-interface agent of a scene says about the scene's music:
// an event by GUID or a plain sound, its volume, fade time and looping, whether it is on and
// whether it stops (fades out) when its scene closes instead of playing on. The scene names the
// agent that carries it; the music system finds the object on that agent's node (object data
// under the empty name) and reads it every frame.
//
// Invariant: GetRequest answers kind 1 only while no event is named and the sound loads, kind 4
// for the event otherwise, and kind 0 while the interface is off.
//
// The module's keys are known by their Symbol values only. Attaching names the agent as its
// scene's music-interface agent (the last attached wins); destroying any such object clears
// that name. A change of the source while the interface is on (and a change of active) tells
// the sound system the scene's new music at once.
// Lifetime: the agent's node owns the object; the agent outlives it. Threads: main thread.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Sound/SoundSource.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/SoundEventName.h"

class Agent;
class ResourceConcreteLocation;

class SoundMusicInterface {
public:
    static const Symbol kEventKey;         // SoundEventName<0>, empty
    static const Symbol kSoundKey;         // Handle<SoundData>, empty
    static const Symbol kVolumeKey;        // float, 1
    static const Symbol kFadeTimeKey;      // float, 0
    static const Symbol kActiveKey;        // bool, false
    static const Symbol kLoopKey;          // bool, false
    static const Symbol kStopWithSceneKey; // bool, false
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleSoundMusicInterface);

    SoundMusicInterface() = default;
    SoundMusicInterface(const SoundMusicInterface&) = delete;
    SoundMusicInterface& operator=(const SoundMusicInterface&) = delete;
    // Clears the scene's music-interface agent and unbinds from the agent's property set.
    ~SoundMusicInterface();

    // Binds to agent: names it as its scene's music-interface agent, registers one callback per
    // key and runs them once (AgentModuleRegistry::AttachModuleObject calls it).
    void SetAgent(Agent* agent);

    // The key setters (see the header).
    void OnEvent(const SoundEventName<0>& event);
    void OnSound(const Handle<SoundData>& sound);
    void OnVolume(float volume) { mVolume = volume; }
    void OnFadeTime(float seconds) { mFadeTime = seconds; }
    void OnActive(bool active);
    void OnLoop(bool loop) { mbLoop = loop; }
    void OnStopWithScene(bool stop) { mbStopWithScene = stop; }

    // The source the scene's music plays now (see the invariant).
    SoundSource GetRequest() const;
    // Every key of the module; none of them is an event parameter of the music.
    static bool IsModuleKey(const Symbol& key);

    static void DescribeMeta(MetaClassBuilder<SoundMusicInterface>& meta);

    Agent* mpAgent = nullptr;
    SoundEventName<0> mEvent;
    Handle<SoundData> mhSound;
    float mVolume = 1.0f;
    float mFadeTime = 0.0f;
    bool mbActive = false;
    bool mbLoop = false;
    bool mbStopWithScene = false;
};
ENGINE_TYPE_NAME(SoundMusicInterface);

// The module's two entry points.
struct SoundMusicInterfaceModule {
    static void BuildDefaults(PropertySet& set);
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
};

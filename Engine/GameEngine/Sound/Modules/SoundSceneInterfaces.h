// The two scene sound interfaces that only name their agent in the scene and keep values for
// others: SoundSfxInterface ("module_sound_sfx_interface.prop", no keys) marks the scene's
// sound-effects agent; SoundEventPreloadInterface ("module_sound_event_preload_interface.prop")
// keeps the scene's two event-preload lists, which the game-wide
// "common_sound_event_preload.prop" inherits.
//
// Attaching names the agent as its scene's interface agent of that kind (the last attached
// wins); destroying any such object clears that name. The keys have no text: they are known by
// their Symbol values only.
//
// Lifetime: the agent's node owns the object; the agent outlives it. Threads: main thread.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

class Agent;
class ResourceConcreteLocation;

class SoundSfxInterface {
public:
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleSoundSfxInterface);

    SoundSfxInterface() = default;
    SoundSfxInterface(const SoundSfxInterface&) = delete;
    SoundSfxInterface& operator=(const SoundSfxInterface&) = delete;
    // Clears the scene's sound-effects agent.
    ~SoundSfxInterface();

    // Names agent as its scene's sound-effects agent.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent; }

    static void DescribeMeta(MetaClassBuilder<SoundSfxInterface>& meta);

private:
    Agent* mpAgent = nullptr;
};
ENGINE_TYPE_NAME(SoundSfxInterface);

class SoundEventPreloadInterface {
public:
    static const Symbol kFirstListKey;  // DCArray<String>, empty
    static const Symbol kSecondListKey; // DCArray<String>, empty
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleSoundEventPreloadInterface);
    // The game-wide preload set; it inherits the module's file.
    static constexpr const char* kCommonFileName =
        ModulePropertyNames::GetText(ModulePropertyName::CommonSoundEventPreload);

    SoundEventPreloadInterface() = default;
    SoundEventPreloadInterface(const SoundEventPreloadInterface&) = delete;
    SoundEventPreloadInterface& operator=(const SoundEventPreloadInterface&) = delete;
    // Clears the scene's event-preload agent and unbinds from the agent's property set.
    ~SoundEventPreloadInterface();

    // Names agent as its scene's event-preload agent, registers the two list callbacks and runs
    // them once.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent; }
    const DCArray<String>& GetFirstList() const { return mFirstList; }
    const DCArray<String>& GetSecondList() const { return mSecondList; }

    void OnFirstList(const DCArray<String>& list) { mFirstList = list; }
    void OnSecondList(const DCArray<String>& list) { mSecondList = list; }
    // The two lists are module keys, never event parameters.
    static bool IsModuleKey(const Symbol& key);

    static void DescribeMeta(MetaClassBuilder<SoundEventPreloadInterface>& meta);

private:
    Agent* mpAgent = nullptr;
    DCArray<String> mFirstList;
    DCArray<String> mSecondList;
};
ENGINE_TYPE_NAME(SoundEventPreloadInterface);

struct SoundSfxInterfaceModule {
    // Stores the empty module file.
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
};

struct SoundEventPreloadInterfaceModule {
    static void BuildDefaults(PropertySet& set);
    // Stores the module file; then, unless a loadable "common_sound_event_preload.prop" exists,
    // writes that set without keys, with the module file as its parent. False when a file failed.
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
};

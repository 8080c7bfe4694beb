/*
 * Turns an agent's ambience properties into the source its scene should play. SetAgent hooks one
 * handler to each key and runs them all once; the handlers store the values, and GetRequest picks
 * the source from them. Changes to the definition, the sound or the active flag are pushed to the
 * sound system under the scene's name. The volume is only stored, because SoundAmbienceSystem
 * reads it from this object every frame.
 */
#include "GameEngine/Sound/SoundAmbienceInterface.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundAgentModules.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/PropertySets/PropertySetCache.h"

const Symbol SoundAmbienceInterface::kAmbienceKey(0x5549C66DE73E18DAull);
const Symbol SoundAmbienceInterface::kSoundKey(0x78FC88DAC147BB93ull);
const Symbol SoundAmbienceInterface::kVolumeKey(0x9E9322EB043ADB2Eull);
const Symbol SoundAmbienceInterface::kActiveKey(0xF22A16A63DE7E32Aull);

SoundSource SoundAmbienceInterface::GetRequest() const {
    SoundSource source;
    if (!mbActive) {
        return source;
    }
    // The definition wins over the sound, but only if it loads. With a definition that cannot be
    // loaded and a sound set, the source carries the sound; with neither, it carries an empty
    // sound handle, which plays nothing.
    if (!mhAmbience.IsEmpty() && mhAmbience.GetObject() != nullptr) {
        source.SetHandle(mhAmbience);
    } else {
        source.SetHandle(mhSound);
    }
    return source;
}

bool SoundAmbienceInterface::IsModuleKey(const Symbol& key) {
    return key == kAmbienceKey || key == kVolumeKey || key == kActiveKey;
}

void SoundAmbienceInterface::DescribeMeta(MetaClassBuilder<SoundAmbienceInterface>& meta) {
    meta.DefaultObjectFunctions();
}

namespace {

// Tells the sound system the scene's ambience (nothing without a scene or a sound system).
void SendSceneAmbience(Agent* agent, const SoundSource& source) {
    Scene* scene = SoundModuleSceneOf(agent);
    SoundSystem* sound = SoundSystem::Get();
    if (scene != nullptr && sound != nullptr) {
        sound->SetAmbienceForScene(Symbol(scene->GetName()), source);
    }
}

} // namespace

// The scene is reached through mpAgent, so its name is cleared before the pointer is. The
// callbacks must go as well: their delegates hold this object's address and would otherwise call
// into freed memory at the next key change.
SoundAmbienceInterface::~SoundAmbienceInterface() {
    if (Scene* scene = SoundModuleSceneOf(mpAgent)) {
        scene->SetAmbienceInterfaceAgent(Symbol());
    }
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = nullptr;
}

void SoundAmbienceInterface::SetAgent(Agent* agent) {
    // Unbinding uses the old mpAgent, so it has to happen before the new agent is stored.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = agent;
    if (Scene* scene = SoundModuleSceneOf(agent)) {
        scene->SetAmbienceInterfaceAgent(agent->mNameSymbol);
    }
    if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent)) {
        props->AddKeyCallback(kAmbienceKey, MakeMethodDelegate(this, &SoundAmbienceInterface::OnAmbience));
        props->AddKeyCallback(kSoundKey, MakeMethodDelegate(this, &SoundAmbienceInterface::OnSound));
        props->AddKeyCallback(kVolumeKey, MakeMethodDelegate(this, &SoundAmbienceInterface::OnVolume));
        props->AddKeyCallback(kActiveKey, MakeMethodDelegate(this, &SoundAmbienceInterface::OnActive));
        // Runs the handlers with the values already in the set, so the members are filled without
        // waiting for a change. It must follow the registrations.
        props->CallAllCallbacks(this);
    }
}

void SoundAmbienceInterface::OnAmbience(const Handle<SoundAmbienceDefinition>& ambience) {
    mhAmbience = ambience;
    if (mbActive) {
        // A definition that does not load (or none) gives way to the sound, as GetRequest says:
        // the scene keeps playing what its interface names.
        SendSceneAmbience(mpAgent, GetRequest());
    }
}

void SoundAmbienceInterface::OnSound(const Handle<SoundData>& sound) {
    mhSound = sound;
    // While a definition loads, the sound is only remembered, since GetRequest would not choose
    // it.
    if (mbActive && mhAmbience.GetObject() == nullptr && mhSound.GetObject() != nullptr) {
        SoundSource source;
        source.SetHandle(mhSound);
        SendSceneAmbience(mpAgent, source);
    }
}

// Sends in both directions. Switching off makes GetRequest return an empty source, and that
// request is what stops the scene's channel in SoundAmbienceSystem::Apply.
void SoundAmbienceInterface::OnActive(bool active) {
    mbActive = active;
    SendSceneAmbience(mpAgent, GetRequest());
}

// The same values as the member initialisers: full volume and switched off, so an agent with
// untouched defaults asks for no ambience.
void SoundAmbienceInterfaceModule::BuildDefaults(PropertySet& set) {
    set.SetKeyValue(SoundAmbienceInterface::kAmbienceKey, Handle<SoundAmbienceDefinition>());
    set.SetKeyValue(SoundAmbienceInterface::kSoundKey, Handle<SoundData>());
    set.SetKeyValue(SoundAmbienceInterface::kVolumeKey, 1.0f);
    set.SetKeyValue(SoundAmbienceInterface::kActiveKey, false);
}

bool SoundAmbienceInterfaceModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    // The definition's handle type is described before its first key is written.
    GetMetaClassDescription<Handle<SoundAmbienceDefinition>>();
    PropertySet defaults;
    BuildDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(SoundAmbienceInterface::kModuleFileName),
                                                    defaults);
}

void SoundAmbienceInterfaceModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<SoundAmbienceInterface>(agent, moduleFile);
}

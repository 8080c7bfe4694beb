/*
 * Keeps one agent's music settings in step with its properties and turns them into the source its
 * scene should play. SetAgent binds a callback to each key; from then on a change of event, sound
 * or active goes through SendSceneMusic to the sound system, while volume, fade time, looping and
 * stop-with-scene are only stored for the music system to read. The destructor undoes the binding.
 * The module struct supplies the default property set that such an agent starts from.
 */
#include "GameEngine/Sound/SoundMusicInterface.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundAgentModules.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/PropertySets/PropertySetCache.h"

const Symbol SoundMusicInterface::kEventKey(0xA1A62F05359E6C38ull);
const Symbol SoundMusicInterface::kSoundKey(0x819EC0CCFF65855Bull);
const Symbol SoundMusicInterface::kVolumeKey(0xB535DD11EF6F0668ull);
const Symbol SoundMusicInterface::kFadeTimeKey(0xEA609D5E21DE4614ull);
const Symbol SoundMusicInterface::kActiveKey(0x935469EF3DDD23F1ull);
const Symbol SoundMusicInterface::kLoopKey(0x5FEFA77E999AADB5ull);
const Symbol SoundMusicInterface::kStopWithSceneKey(0x81BD117E56843D42ull);

// The sound is chosen only if its object can be got now. With the interface on, no GUID and a
// handle that yields no object, the result is a source holding the empty event name, not the
// handle.
SoundSource SoundMusicInterface::GetRequest() const {
    SoundSource source;
    if (!mbActive) {
        return source;
    }
    if (mEvent.mEventGuid.IsEmpty() && !mhSound.IsEmpty() && mhSound.GetObject() != nullptr) {
        source.SetHandle(mhSound);
    } else {
        source.SetEventName(mEvent);
    }
    return source;
}

// The music system skips these keys when it turns an agent's float properties into event
// parameters. A float key missing here, such as the volume, would be sent to the event as a
// parameter too.
bool SoundMusicInterface::IsModuleKey(const Symbol& key) {
    return key == kEventKey || key == kSoundKey || key == kVolumeKey || key == kFadeTimeKey ||
           key == kActiveKey || key == kLoopKey || key == kStopWithSceneKey;
}

void SoundMusicInterface::DescribeMeta(MetaClassBuilder<SoundMusicInterface>& meta) {
    meta.DefaultObjectFunctions();
}

namespace {

// Tells the sound system the scene's music (nothing without a scene or a sound system).
void SendSceneMusic(Agent* agent, const SoundSource& source) {
    Scene* scene = SoundModuleSceneOf(agent);
    SoundSystem* sound = SoundSystem::Get();
    if (scene != nullptr && sound != nullptr) {
        sound->SetMusicForScene(Symbol(scene->GetName()), source);
    }
}

} // namespace

SoundMusicInterface::~SoundMusicInterface() {
    if (Scene* scene = SoundModuleSceneOf(mpAgent)) {
        scene->SetMusicInterfaceAgent(Symbol());
    }
    // The callbacks hold a pointer to this object, so they have to go before it does; a later
    // property change would otherwise call into freed memory.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    mpAgent = nullptr;
}

void SoundMusicInterface::SetAgent(Agent* agent) {
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    // Set before the callbacks run below, because OnEvent, OnSound and OnActive find the scene
    // through mpAgent.
    mpAgent = agent;
    if (Scene* scene = SoundModuleSceneOf(agent)) {
        scene->SetMusicInterfaceAgent(agent->mNameSymbol);
    }
    if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent)) {
        props->AddKeyCallback(kEventKey, MakeMethodDelegate(this, &SoundMusicInterface::OnEvent));
        props->AddKeyCallback(kSoundKey, MakeMethodDelegate(this, &SoundMusicInterface::OnSound));
        props->AddKeyCallback(kVolumeKey, MakeMethodDelegate(this, &SoundMusicInterface::OnVolume));
        props->AddKeyCallback(kFadeTimeKey, MakeMethodDelegate(this, &SoundMusicInterface::OnFadeTime));
        props->AddKeyCallback(kActiveKey, MakeMethodDelegate(this, &SoundMusicInterface::OnActive));
        props->AddKeyCallback(kLoopKey, MakeMethodDelegate(this, &SoundMusicInterface::OnLoop));
        props->AddKeyCallback(kStopWithSceneKey,
                              MakeMethodDelegate(this, &SoundMusicInterface::OnStopWithScene));
        // On a first attach mbActive is still false, so event and sound callbacks that run before
        // OnActive only store their values, and OnActive then sends the source they add up to.
        props->CallAllCallbacks(this);
    }
}

void SoundMusicInterface::OnEvent(const SoundEventName<0>& event) {
    mEvent.mEventGuid = event.mEventGuid;
    mEvent.mEventDisplayName = event.mEventDisplayName;
    if (mbActive) {
        // An event named is sent as it is; once it is cleared a loadable sound plays instead, as
        // GetRequest says.
        SendSceneMusic(mpAgent, GetRequest());
    }
}

void SoundMusicInterface::OnSound(const Handle<SoundData>& sound) {
    mhSound = sound;
    // Sends only when GetRequest would choose this sound. While an event is named the new sound is
    // just stored, and it comes into play once OnEvent receives an empty GUID.
    if (mbActive && mEvent.mEventGuid.IsEmpty() && !mhSound.IsEmpty() && mhSound.GetObject() != nullptr) {
        SoundSource source;
        source.SetHandle(mhSound);
        SendSceneMusic(mpAgent, source);
    }
}

void SoundMusicInterface::OnActive(bool active) {
    mbActive = active;
    // Sent in both directions: switching off sends the default source, which is how the playing
    // music learns that it has to end.
    SendSceneMusic(mpAgent, GetRequest());
}

// The values repeat the member initialisers of SoundMusicInterface, and each type matches the
// parameter of the key's setter; keep all three in step when a key is added or changed.
void SoundMusicInterfaceModule::BuildDefaults(PropertySet& set) {
    set.SetKeyValue(SoundMusicInterface::kEventKey, SoundEventName<0>());
    set.SetKeyValue(SoundMusicInterface::kSoundKey, Handle<SoundData>());
    set.SetKeyValue(SoundMusicInterface::kVolumeKey, 1.0f);
    set.SetKeyValue(SoundMusicInterface::kFadeTimeKey, 0.0f);
    set.SetKeyValue(SoundMusicInterface::kActiveKey, false);
    set.SetKeyValue(SoundMusicInterface::kLoopKey, false);
    set.SetKeyValue(SoundMusicInterface::kStopWithSceneKey, false);
}

bool SoundMusicInterfaceModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    BuildDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(location, String(SoundMusicInterface::kModuleFileName),
                                                    defaults);
}

void SoundMusicInterfaceModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<SoundMusicInterface>(agent, moduleFile);
}

/*
 * Lets an agent play a sound file, a snapshot or an event under the control of its own properties.
 * For each of the three instance classes, SetAgent ties property keys to setters, which store
 * values and raise an update level in the shared base class. The overrides here supply what the
 * base needs when it acts on that level: GetPlaySource names what to play, AdjustPlayParameters
 * alters the play target, and RefreshChannel writes current values into a playback that is already
 * scheduled. The module structs at the end build and save the default property sets and attach
 * instances to agents.
 */
#include "GameEngine/Sound/Modules/SoundPlayingModules.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Sound/ChannelPlayback.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundAgentModules.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "Meta/PropertySets/PropertySetCache.h"

// The three classes use different values even for keys of the same name: each has its own
// kVolumeKey and kPlayKey. An agent with several of these modules can therefore set their volumes
// and switches separately.
const Symbol Sound3dInstance::kMinDistanceKey(0xA32E5C2979B23BB8ull);
const Symbol Sound3dInstance::kMaxDistanceKey(0xD03E269D5DDC687Bull);
const Symbol Sound3dInstance::k3dFlagKey(0x6E40013E204A623Cull);
const Symbol Sound3dInstance::kSoundKey(0x676985C0BEF3AB66ull);
const Symbol Sound3dInstance::kPlayKey(0xEC80C69483349522ull);
const Symbol Sound3dInstance::kLoopKey(0xFA106C068456CC1Dull);
const Symbol Sound3dInstance::kVolumeKey(0xD29625013EE8EF2Aull);
const Symbol Sound3dInstance::kPitchKey(0x146D11C1EF135F60ull);
const Symbol Sound3dInstance::kStreamedKey(0x37196909A3601B83ull);

const Symbol SoundSnapshotInstance::kSnapshotKey(0x786E1A2C47C91C2Bull);
const Symbol SoundSnapshotInstance::kVolumeKey(0xF4203F9416A53538ull);
const Symbol SoundSnapshotInstance::kPlayKey(0x338CA03F46262E9Cull);

const Symbol SoundEventEmitterInstance::kEventKey(0x1F371FD7AF0A33E4ull);
const Symbol SoundEventEmitterInstance::kSoundKey(0x600713050B25C951ull);
const Symbol SoundEventEmitterInstance::k3dSoundDataKey(0xE3B754EA7C483CF4ull);
const Symbol SoundEventEmitterInstance::kStreamedKey(0xC6F108E0EE2E4411ull);
const Symbol SoundEventEmitterInstance::kMinDistanceKey(0x932817A6462DD40Full);
const Symbol SoundEventEmitterInstance::kMaxDistanceKey(0xD167B4A76D2E3D9Eull);
const Symbol SoundEventEmitterInstance::kVolumeKey(0x50BA87B892893148ull);
const Symbol SoundEventEmitterInstance::kLoopKey(0x483FAA069C58BA62ull);
const Symbol SoundEventEmitterInstance::kPlayKey(0xF557BB62ADA9D56Cull);
const Symbol SoundEventEmitterInstance::kIdleFlagKey(0x477B8AECC4013237ull);

namespace {

// The sound file's data once it loads; null for no sound or one that cannot load.
SoundData* LoadedSoundOf(const Handle<SoundData>& sound) {
    // The result may be null even for a handle that is set, so callers test it before use.
    return sound.IsEmpty() ? nullptr : sound.GetObject();
}

// Takes the HandleBase type, so that sound files, events and snapshots can all be wrapped in the
// same way.
SoundSource PlayingSoundSource(const HandleBase& handle) {
    SoundSource source;
    source.SetHandle(handle);
    return source;
}

void SetChannelDistances(SoundSystemInternal::MainThread& main, int32_t id, float minimum, float maximum) {
    // An id with no scheduled playback is ignored; the distances stay in the instance's members
    // for a later refresh.
    if (ChannelPlayback* playback = main.FindScheduledPlayback(id)) {
        playback->mRequest.mMinDistance = minimum;
        playback->mRequest.mMaxDistance = maximum;
    }
}

bool SaveModuleSet(const Ptr<ResourceConcreteLocation>& location, const char* name, PropertySet& set) {
    return PropertySetCache::SaveToResourceLocation(location, String(name), set);
}

} // namespace

// --- Sound3dInstance ---

void Sound3dInstance::SetAgent(Agent* agent) {
    // Runs while GetAgent still gives the previous agent. After BindAgent the old property set
    // would be out of reach and would keep callbacks to this instance.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(GetAgent(), this);
    BindAgent(agent);
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    props->AddKeyCallback(kSoundKey, MakeMethodDelegate(this, &Sound3dInstance::OnSound));
    props->AddKeyCallback(kPlayKey, MakeMethodDelegate(this, &Sound3dInstance::OnPlay));
    props->AddKeyCallback(kMinDistanceKey, MakeMethodDelegate(this, &Sound3dInstance::OnMinDistance));
    props->AddKeyCallback(kMaxDistanceKey, MakeMethodDelegate(this, &Sound3dInstance::OnMaxDistance));
    props->AddKeyCallback(kLoopKey, MakeMethodDelegate(this, &Sound3dInstance::OnLoop));
    props->AddKeyCallback(kVolumeKey, MakeMethodDelegate(this, &Sound3dInstance::OnVolume));
    props->AddKeyCallback(kPitchKey, MakeMethodDelegate(this, &Sound3dInstance::OnPitch));
    props->AddKeyCallback(kStreamedKey, MakeMethodDelegate(this, &Sound3dInstance::OnStreamed));
    props->AddKeyCallback(k3dFlagKey, MakeMethodDelegate(this, &Sound3dInstance::On3dFlag));
    // Comes after all the bindings, so each setter sees the value the set holds now and the
    // members match the agent from the start.
    props->CallAllCallbacks(this);
}

SoundSource Sound3dInstance::GetPlaySource() {
    // The streamed setting is written to the loaded sound data, not to the source, so it has to be
    // applied before the source is played. If the data is not there, the setting is skipped but
    // the source still carries the handle.
    if (SoundData* data = LoadedSoundOf(mhSound)) {
        data->SetLong(mbStreamed);
    }
    return PlayingSoundSource(mhSound);
}

void Sound3dInstance::AdjustPlayParameters(PlaybackControllerPlayTarget& target) {
    // Set whatever mb3d says: a sound of this module is placed in space in every case.
    target.mbPositional = true;
}

void Sound3dInstance::RefreshChannel(SoundSystemInternal::MainThread& main, const Playback& playback) {
    SetChannelDistances(main, playback.mChannelId, mMinDistance, mMaxDistance);
    // Looked up separately, as SetChannelDistances does not report whether it found the playback.
    // The pitch is written on each refresh, so a change to mPitch reaches a sound that is already
    // scheduled.
    if (ChannelPlayback* scheduled = main.FindScheduledPlayback(playback.mChannelId)) {
        scheduled->mRequest.mPitch = mPitch;
    }
}

void Sound3dInstance::DescribeMeta(MetaClassBuilder<Sound3dInstance>& meta) {
    meta.DefaultObjectFunctions();
}

// --- SoundSnapshotInstance ---

void SoundSnapshotInstance::SetAgent(Agent* agent) {
    AgentModuleRegistry::RemoveAgentPropsCallbacks(GetAgent(), this);
    BindAgent(agent);
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    props->AddKeyCallback(kSnapshotKey, MakeMethodDelegate(this, &SoundSnapshotInstance::OnSnapshot));
    props->AddKeyCallback(kVolumeKey, MakeMethodDelegate(this, &SoundSnapshotInstance::OnVolume));
    // There is no loop key among these bindings; the class declares kDefaultLoop as true instead.
    props->AddKeyCallback(kPlayKey, MakeMethodDelegate(this, &SoundSnapshotInstance::OnPlay));
    props->CallAllCallbacks(this);
}

SoundSource SoundSnapshotInstance::GetPlaySource() {
    // Without a snapshot name the source stays empty and no handle is requested for an empty guid.
    if (mSnapshot.mEventGuid.IsEmpty()) {
        return SoundSource();
    }
    return PlayingSoundSource(SoundEventSnapshotData::GetHandle(mSnapshot.mEventGuid));
}

void SoundSnapshotInstance::DescribeMeta(MetaClassBuilder<SoundSnapshotInstance>& meta) {
    meta.DefaultObjectFunctions();
}

// --- SoundEventEmitterInstance ---

void SoundEventEmitterInstance::SetAgent(Agent* agent) {
    AgentModuleRegistry::RemoveAgentPropsCallbacks(GetAgent(), this);
    BindAgent(agent);
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    if (props == nullptr) {
        return;
    }
    using Self = SoundEventEmitterInstance;
    props->AddKeyCallback(kEventKey, MakeMethodDelegate(this, &Self::OnEvent));
    props->AddKeyCallback(kSoundKey, MakeMethodDelegate(this, &Self::OnSound));
    props->AddKeyCallback(k3dSoundDataKey, MakeMethodDelegate(this, &Self::On3dSoundData));
    props->AddKeyCallback(kStreamedKey, MakeMethodDelegate(this, &Self::OnStreamed));
    props->AddKeyCallback(kMinDistanceKey, MakeMethodDelegate(this, &Self::OnMinDistance));
    props->AddKeyCallback(kMaxDistanceKey, MakeMethodDelegate(this, &Self::OnMaxDistance));
    props->AddKeyCallback(kVolumeKey, MakeMethodDelegate(this, &Self::OnVolume));
    props->AddKeyCallback(kLoopKey, MakeMethodDelegate(this, &Self::OnLoop));
    props->AddKeyCallback(kPlayKey, MakeMethodDelegate(this, &Self::OnPlay));
    props->AddKeyCallback(kIdleFlagKey, MakeMethodDelegate(this, &Self::OnIdleFlag));
    // Placed before CallAllCallbacks, so that the parameter keys are bound when the current values
    // are sent out.
    BindParameterKeys(kAudioMixSetName);
    props->CallAllCallbacks(this);
}

SoundSource SoundEventEmitterInstance::GetPlaySource() {
    // An event takes precedence over a sound file. With both set, mhSound is ignored and
    // mbStreamed has no effect; clearing the event name brings the file back.
    if (!mEvent.mEventGuid.IsEmpty()) {
        return PlayingSoundSource(SoundEventData::GetHandle(mEvent.mEventGuid));
    }
    if (SoundData* data = LoadedSoundOf(mhSound)) {
        data->SetLong(mbStreamed);
    }
    return PlayingSoundSource(mhSound);
}

void SoundEventEmitterInstance::AdjustPlayParameters(PlaybackControllerPlayTarget& target) {
    // Follows the choice made in GetPlaySource: only a loaded sound file takes its positional
    // setting from mb3dSoundData. With an event named, target.mbPositional keeps the value it came
    // in with. For example, no event, a loaded file and the flag off gives false.
    if (mEvent.mEventGuid.IsEmpty() && LoadedSoundOf(mhSound) != nullptr) {
        target.mbPositional = mb3dSoundData;
    }
}

void SoundEventEmitterInstance::RefreshChannel(SoundSystemInternal::MainThread& main,
                                               const Playback& playback) {
    PushParameters(main, playback);
    // The distances are written for events as well as for sound files, since no test of mEvent is
    // made here.
    SetChannelDistances(main, playback.mChannelId, mMinDistance, mMaxDistance);
}

void SoundEventEmitterInstance::DescribeMeta(MetaClassBuilder<SoundEventEmitterInstance>& meta) {
    meta.DefaultObjectFunctions();
}

// --- Entry points ---

void Sound3dModule::BuildParamsDefaults(PropertySet& set) {
    // The distances equal the initialisers of Sound3dInstance. A setter that receives an equal
    // value changes nothing, so an agent on plain defaults raises no update level through them.
    set.SetKeyValue(Sound3dInstance::kMinDistanceKey, 5.0f);
    set.SetKeyValue(Sound3dInstance::kMaxDistanceKey, 30.0f);
    set.SetKeyValue(Sound3dInstance::k3dFlagKey, false);
}

void Sound3dModule::BuildDefaults(PropertySet& set) {
    set.SetKeyValue(Sound3dInstance::kSoundKey, Handle<SoundData>());
    set.SetKeyValue(Sound3dInstance::kPlayKey, false);
    set.SetKeyValue(Sound3dInstance::kLoopKey, false);
    set.SetKeyValue(Sound3dInstance::kVolumeKey, 1.0f);
    set.SetKeyValue(Sound3dInstance::kPitchKey, 1.0f);
    set.SetKeyValue(Sound3dInstance::kStreamedKey, false);
}

bool Sound3dModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet params;
    BuildParamsDefaults(params);
    bool written = SaveModuleSet(location, Sound3dInstance::kParamsFileName, params);
    PropertySet defaults;
    BuildDefaults(defaults);
    // The parent has to be added before the save; otherwise the stored module set would lack the
    // distance keys, which BuildDefaults leaves out.
    AddSoundModuleFileParent(defaults, Sound3dInstance::kParamsFileName);
    // The save stands to the left of && so that it runs even when the parameter set could not be
    // written. If the first save fails and the second succeeds, the module file exists but the
    // result is false.
    written = SaveModuleSet(location, Sound3dInstance::kModuleFileName, defaults) && written;
    return written;
}

void Sound3dModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<Sound3dInstance>(agent, moduleFile);
}

void SoundSnapshotModule::BuildDefaults(PropertySet& set) {
    // Stored as SoundEventName<1>, the type OnSnapshot takes; the emitter's event key uses
    // SoundEventName<0>.
    set.SetKeyValue(SoundSnapshotInstance::kSnapshotKey, SoundEventName<1>());
    set.SetKeyValue(SoundSnapshotInstance::kVolumeKey, 1.0f);
    set.SetKeyValue(SoundSnapshotInstance::kPlayKey, false);
}

bool SoundSnapshotModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    BuildDefaults(defaults);
    return SaveModuleSet(location, SoundSnapshotInstance::kModuleFileName, defaults);
}

void SoundSnapshotModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<SoundSnapshotInstance>(agent, moduleFile);
}

void SoundEventEmitterModule::BuildDefaults(PropertySet& set) {
    using E = SoundEventEmitterInstance;
    set.SetKeyValue(E::kEventKey, SoundEventName<0>());
    set.SetKeyValue(E::kSoundKey, Handle<SoundData>());
    set.SetKeyValue(E::k3dSoundDataKey, false);
    set.SetKeyValue(E::kStreamedKey, false);
    set.SetKeyValue(E::kMinDistanceKey, 5.0f);
    // The far distance here is 10, against 30 for Sound3dInstance, and matches this class's own
    // initialiser.
    set.SetKeyValue(E::kMaxDistanceKey, 10.0f);
    set.SetKeyValue(E::kVolumeKey, 1.0f);
    set.SetKeyValue(E::kLoopKey, false);
    set.SetKeyValue(E::kPlayKey, false);
    set.SetKeyValue(E::kIdleFlagKey, false);
}

bool SoundEventEmitterModule::CreateDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    BuildDefaults(defaults);
    // One save is enough, because the distance keys are in this set itself and not in a parent
    // file.
    return SaveModuleSet(location, SoundEventEmitterInstance::kModuleFileName, defaults);
}

void SoundEventEmitterModule::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<SoundEventEmitterInstance>(agent, moduleFile);
}

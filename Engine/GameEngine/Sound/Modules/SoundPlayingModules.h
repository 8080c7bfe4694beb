// The agent modules that make an agent itself play a sound for as long as its properties say:
// Sound3dInstance (a sound file placed at the agent, "module_sound_3d.prop" over
// "module_sound_3d_params.prop"), SoundSnapshotInstance (a snapshot, "module_soundsnapshot.prop")
// and SoundEventEmitterInstance (an event or a sound file with event parameters from the
// agent's properties, "module_soundevent_emitter.prop").
//
// Each is a SoundGenericPlaybackModuleInstance: a key setter only stores the new value and
// raises the instance's update level (a source 3, a switch 2, a float or an event parameter 1);
// the sound frame then stops, starts and refreshes the playbacks. An equal value, or a float
// that is not a number, changes nothing. The keys have no text: they are known by their Symbol
// values only.
//
// Lifetime: the agent's node owns the instance (object data under the empty name); the agent
// outlives it. Threads: main thread only.
#pragma once

#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Sound/SoundGenericPlaybackModule.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/SoundEventName.h"

class ResourceConcreteLocation;

class Sound3dInstance : public SoundGenericPlaybackModuleInstance<Sound3dInstance> {
public:
    static constexpr SoundPlaybackModuleKind kPlaybackModuleKind = SoundPlaybackModuleKind::k3dSound;
    static constexpr bool kDefaultLoop = false;
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleSound3D);
    static constexpr const char* kParamsFileName = "module_sound_3d_params.prop";

    // "module_sound_3d_params.prop", which the channel refresh also reads from a sound's agent.
    static const Symbol kMinDistanceKey; // float, 5
    static const Symbol kMaxDistanceKey; // float, 30
    static const Symbol k3dFlagKey;      // bool, false; no behaviour depends on it
    // "module_sound_3d.prop".
    static const Symbol kSoundKey;    // Handle<SoundData>, empty
    static const Symbol kPlayKey;     // bool, false
    static const Symbol kLoopKey;     // bool, false
    static const Symbol kVolumeKey;   // float, 1
    static const Symbol kPitchKey;    // float, 1
    static const Symbol kStreamedKey; // bool, false

    Sound3dInstance() : SoundGenericPlaybackModuleInstance<Sound3dInstance>(nullptr) {}
    // Binds every key setter on the agent's property set and runs them once.
    void SetAgent(Agent* agent);

    void OnSound(const Handle<SoundData>& sound) { SetHandleKey(mhSound, sound, eLevel_SourceChanged); }
    void OnPlay(bool play) { SetBoolKey(mbPlay, play, eLevel_Restart); }
    void OnLoop(bool loop) { SetBoolKey(mbLoop, loop, eLevel_Restart); }
    void OnStreamed(bool streamed) { SetBoolKey(mbStreamed, streamed, eLevel_Restart); }
    void OnVolume(float volume) { SetFloatKey(mVolume, volume, eLevel_Refresh); }
    void OnPitch(float pitch) { SetFloatKey(mPitch, pitch, eLevel_Refresh); }
    void OnMinDistance(float distance) { SetFloatKey(mMinDistance, distance, eLevel_Refresh); }
    void OnMaxDistance(float distance) { SetFloatKey(mMaxDistance, distance, eLevel_Refresh); }
    void On3dFlag(bool flag) { mb3d = flag; }

    static void DescribeMeta(MetaClassBuilder<Sound3dInstance>& meta);

    Handle<SoundData> mhSound;
    bool mbStreamed = false;
    float mMinDistance = 5.0f;
    float mMaxDistance = 30.0f;
    float mPitch = 1.0f;

protected:
    SoundSource GetPlaySource() override;
    void AdjustPlayParameters(PlaybackControllerPlayTarget& target) override;
    void RefreshChannel(SoundSystemInternal::MainThread& main, const Playback& playback) override;
};
ENGINE_TYPE_NAME(Sound3dInstance);

class SoundSnapshotInstance : public SoundGenericPlaybackModuleInstance<SoundSnapshotInstance> {
public:
    static constexpr SoundPlaybackModuleKind kPlaybackModuleKind = SoundPlaybackModuleKind::kSnapshot;
    static constexpr bool kDefaultLoop = true;
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleSoundSnapshot);

    static const Symbol kSnapshotKey; // SoundEventName<1>, empty
    static const Symbol kVolumeKey;   // float, 1
    static const Symbol kPlayKey;     // bool, false

    SoundSnapshotInstance() : SoundGenericPlaybackModuleInstance<SoundSnapshotInstance>(nullptr) {}
    void SetAgent(Agent* agent);

    void OnSnapshot(const SoundEventName<1>& snapshot) {
        SetEventNameKey(mSnapshot, snapshot, eLevel_SourceChanged);
    }
    void OnVolume(float volume) { SetFloatKey(mVolume, volume, eLevel_Refresh); }
    void OnPlay(bool play) { SetBoolKey(mbPlay, play, eLevel_Restart); }

    static void DescribeMeta(MetaClassBuilder<SoundSnapshotInstance>& meta);

    SoundEventName<1> mSnapshot;

protected:
    SoundSource GetPlaySource() override;
};
ENGINE_TYPE_NAME(SoundSnapshotInstance);

class SoundEventEmitterInstance : public SoundGenericPlaybackModuleInstance<SoundEventEmitterInstance> {
public:
    static constexpr SoundPlaybackModuleKind kPlaybackModuleKind = SoundPlaybackModuleKind::kEventEmitter;
    static constexpr bool kDefaultLoop = false;
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleSoundEventEmitter);

    static const Symbol kEventKey;       // SoundEventName<0>, empty
    static const Symbol kSoundKey;       // Handle<SoundData>, empty
    static const Symbol k3dSoundDataKey; // bool, false
    static const Symbol kStreamedKey;    // bool, false
    static const Symbol kMinDistanceKey; // float, 5
    static const Symbol kMaxDistanceKey; // float, 10
    static const Symbol kVolumeKey;      // float, 1
    static const Symbol kLoopKey;        // bool, false
    static const Symbol kPlayKey;        // bool, false
    static const Symbol kIdleFlagKey;    // bool, false; its setter does nothing

    SoundEventEmitterInstance() : SoundGenericPlaybackModuleInstance<SoundEventEmitterInstance>(nullptr) {}
    // Binds the module keys, then the float keys of "audioMix.prop" as event parameters.
    void SetAgent(Agent* agent);

    void OnEvent(const SoundEventName<0>& event) { SetEventNameKey(mEvent, event, eLevel_SourceChanged); }
    void OnSound(const Handle<SoundData>& sound) { SetHandleKey(mhSound, sound, eLevel_SourceChanged); }
    void On3dSoundData(bool on) { SetBoolKey(mb3dSoundData, on, eLevel_Restart); }
    void OnStreamed(bool streamed) { SetBoolKey(mbStreamed, streamed, eLevel_Restart); }
    void OnMinDistance(float distance) { SetFloatKey(mMinDistance, distance, eLevel_Refresh); }
    void OnMaxDistance(float distance) { SetFloatKey(mMaxDistance, distance, eLevel_Refresh); }
    void OnVolume(float volume) { SetFloatKey(mVolume, volume, eLevel_Refresh); }
    void OnLoop(bool loop) { SetBoolKey(mbLoop, loop, eLevel_Restart); }
    void OnPlay(bool play) { SetBoolKey(mbPlay, play, eLevel_Restart); }
    void OnIdleFlag(bool) {}

    static void DescribeMeta(MetaClassBuilder<SoundEventEmitterInstance>& meta);

    SoundEventName<0> mEvent;
    Handle<SoundData> mhSound;
    bool mb3dSoundData = false;
    bool mbStreamed = false;
    float mMinDistance = 5.0f;
    float mMaxDistance = 10.0f;

protected:
    SoundSource GetPlaySource() override;
    void AdjustPlayParameters(PlaybackControllerPlayTarget& target) override;
    void RefreshChannel(SoundSystemInternal::MainThread& main, const Playback& playback) override;
};
ENGINE_TYPE_NAME(SoundEventEmitterInstance);

// The modules' entry points: defaults builders (the registry's export of module files) and
// agent set-ups (the registry's slots).
struct Sound3dModule {
    static void BuildParamsDefaults(PropertySet& set);
    // The module's own keys; its parent "module_sound_3d_params.prop" is added by CreateDefaults.
    static void BuildDefaults(PropertySet& set);
    // Stores the parameter set, then the module set with the parameter set as its parent.
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
};
struct SoundSnapshotModule {
    static void BuildDefaults(PropertySet& set);
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
};
struct SoundEventEmitterModule {
    static void BuildDefaults(PropertySet& set);
    static bool CreateDefaults(const Ptr<ResourceConcreteLocation>& location);
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleFile);
};

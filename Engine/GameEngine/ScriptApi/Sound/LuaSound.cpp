// The script functions over sound: playing sound files, voice lines and sound events under a new
// playback controller (the waiting forms suspend the calling script thread until it ends),
// steering the channel a controller plays (pitch, a stop that lets an event play its ending, the
// raw time), and the sound system's services (event banks, the bus keys of an agent, the master
// banks, fire-and-forget events, music drift, the version text and the audio thread's pause
// threshold).
//
// Every play goes through SoundSystem::Play with the controller to be made by the sound system,
// started at once; the controller it answers is what scripts get back and steer with the
// Controller* functions. A sound file is a SoundData resource argument (a name, a Symbol value or
// a resource's table); an event is named by its GUID (a key) or by its path, which the audio
// thread resolves. Without a sound system (before start-up, after shut-down) every function
// answers as for a sound that cannot be played.
//
// Threads: main thread, inside script calls. The raw-time readers and the by-name plays wait for
// the audio thread's answer.
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundSource.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/SoundEventName.h"

#include "lua.h"

namespace {

// The owner the scripts' event banks are held for.
const Symbol kScriptSoundBankOwner("Script");
// The volume that leaves a fire-and-forget event's own.
constexpr float kKeepFireAndForgetVolume = -1.0f;

// How a play call was asked to play: the volume, the fade-in and the scene.
struct SoundPlayArguments {
    float mVolume = 1.0f;
    float mFadeInSeconds = 0.0f;
    // Held from the argument's reading to the play.
    Ptr<Scene> mpScene;
};

// Arguments 2 to 4 of the SoundPlay and event families: the volume and the fade-in when they are
// numbers, the scene when one is given (the bottom visible scene otherwise).
SoundPlayArguments ReadSoundPlayArguments(const ScriptArguments& args) {
    SoundPlayArguments play;
    play.mVolume = args.Float(2, 1.0f);
    play.mFadeInSeconds = args.Float(3, 0.0f);
    play.mpScene = Ptr<Scene>(args.Has(4) ? ScriptManager::ToScene(args.State(), 4) : nullptr);
    return play;
}

// Starts source under a new controller, at once, as play asks; flags go into the controller's
// flags and bus is the bus a sound file routes into. Null when nothing plays.
Ptr<PlaybackController> StartSound(const HandleBase& resource, const SoundPlayArguments& play, uint32_t flags,
                                   const Symbol& bus) {
    SoundSystem* system = SoundSystem::Get();
    if (system == nullptr) {
        return Ptr<PlaybackController>();
    }
    SoundSource source;
    source.SetHandle(resource);
    PlaybackControllerPlayTarget target;
    target.mpScene = play.mpScene;
    target.mBus = bus;
    target.mContribution = play.mVolume;
    target.mFadeInSeconds = play.mFadeInSeconds;
    target.mControllerFlags = flags;
    target.mbStartNow = true;
    return system->Play(source, target).mpController;
}

// The SoundPlay family: the file (argument 1), the volume, fade-in and scene (2 to 4), the stream
// flag (5) and the bus (6). The stream flag is written whenever the file loads, so a call without
// it clears a flag an earlier call set.
Ptr<PlaybackController> PlaySoundFile(const ScriptArguments& args) {
    const Handle<SoundData> file(args.Resource(1, GetMetaClassDescription<SoundData>()));
    SoundPlayArguments play = ReadSoundPlayArguments(args);
    const bool stream = args.Bool(5);
    const Symbol bus = args.Has(6) ? Symbol(args.Text(6)) : Symbol();
    args.Clear();
    SoundData* data = file.GetObject();
    if (data == nullptr) {
        return Ptr<PlaybackController>();
    }
    if (!play.mpScene) {
        play.mpScene = Ptr<Scene>(Scene::GetBottomVisibleScene());
    }
    data->SetLong(stream);
    return StartSound(file, play, 0, bus);
}

// AudioPlay and VoicePlay: the file (argument 1) and the volume (2), no scene; flags for the
// controller. Unlike SoundPlay's, their volume is read whenever it is given, so a given nil or
// text that is no number plays at volume 0.
Ptr<PlaybackController> PlaySoundWithoutScene(const ScriptArguments& args, float fadeInSeconds,
                                              uint32_t flags) {
    const Handle<SoundData> file(args.Resource(1, GetMetaClassDescription<SoundData>()));
    SoundPlayArguments play;
    play.mVolume = args.FloatIfGiven(2, 1.0f);
    play.mFadeInSeconds = fadeInSeconds;
    args.Clear();
    if (file.GetObject() == nullptr) {
        return Ptr<PlaybackController>();
    }
    return StartSound(file, play, flags, Symbol());
}

Ptr<PlaybackController> PlayAudioFile(const ScriptArguments& args) {
    return PlaySoundWithoutScene(args, args.Float(3, 0.0f), 0);
}

Ptr<PlaybackController> PlayVoiceFile(const ScriptArguments& args) {
    return PlaySoundWithoutScene(args, 0.0f, args.Bool(3) ? PlaybackController::eFlag_Voice : 0u);
}

// The event of GUID with the play arguments (the stack already cleared); null when it cannot
// play. A missing GUID names no event (and makes no event resource).
Ptr<PlaybackController> PlaySoundEvent(const Symbol& guid, SoundPlayArguments play) {
    if (guid.IsEmpty()) {
        return Ptr<PlaybackController>();
    }
    const Handle<SoundEventData> event = SoundEventData::GetHandle(guid);
    if (event.GetObject() == nullptr) {
        return Ptr<PlaybackController>();
    }
    if (!play.mpScene) {
        play.mpScene = Ptr<Scene>(Scene::GetBottomVisibleScene());
    }
    return StartSound(event, play, 0, Symbol());
}

Ptr<PlaybackController> PlaySoundEventByGuid(const ScriptArguments& args) {
    const Symbol guid = args.Key(1);
    const SoundPlayArguments play = ReadSoundPlayArguments(args);
    args.Clear();
    return PlaySoundEvent(guid, play);
}

// By path: the audio thread names the event's GUID; an unknown path plays nothing.
Ptr<PlaybackController> PlaySoundEventByName(const ScriptArguments& args) {
    const String name = args.Text(1);
    const SoundPlayArguments play = ReadSoundPlayArguments(args);
    args.Clear();
    SoundSystem* system = SoundSystem::Get();
    const Symbol guid = system != nullptr ? system->FindEventByName(name) : Symbol();
    if (guid.IsEmpty()) {
        return Ptr<PlaybackController>();
    }
    return PlaySoundEvent(guid, play);
}

int PushSoundController(const ScriptArguments& args, const Ptr<PlaybackController>& controller) {
    if (!controller) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(args.State(), controller.Get(),
                                      GetMetaClassDescription<PlaybackController>());
    return 1;
}

// Suspends the calling script thread until controller ends; returns at once (no results) when
// nothing plays or no script thread runs.
int WaitForSound(const ScriptArguments& args, const Ptr<PlaybackController>& controller) {
    lua_State* const state = args.State();
    if (!controller || ScriptManager::GetCurrentScriptThread(state) == nullptr) {
        return 0;
    }
    ScriptManager::WaitOnController(state, controller.Get());
    return lua_yield(state, 0);
}

// The channel of the controller argument (argument 1); -1 for no controller, no channel or no
// sound system.
int32_t SoundChannelOf(const ScriptArguments& args) {
    PlaybackController* controller =
        args.Has(1) ? ScriptManager::ToPlaybackController(args.State(), 1) : nullptr;
    if (controller == nullptr || SoundSystem::Get() == nullptr) {
        return -1;
    }
    return SoundSystem::GetChannelForController(controller);
}

// --- Sound files ------------------------------------------------------------------------------

ENGINE_SCRIPT_API(Sounds, SoundPlay, "OnnObs") {
    return PushSoundController(args, PlaySoundFile(args));
}

ENGINE_SCRIPT_API(Sounds, SoundPlayNoReturn, "OnnObs") {
    PlaySoundFile(args);
    return 0;
}

ENGINE_SCRIPT_API(Sounds, SoundPlayAndWait, "OnnObs") {
    return WaitForSound(args, PlaySoundFile(args));
}

ENGINE_SCRIPT_API(AudioAndVoicePlayback, AudioPlay, "Onn") {
    return PushSoundController(args, PlayAudioFile(args));
}

ENGINE_SCRIPT_API(AudioAndVoicePlayback, AudioPlayAndWait, "Onn") {
    return WaitForSound(args, PlayAudioFile(args));
}

// A true third argument marks the controller as a voice line's.
ENGINE_SCRIPT_API(AudioAndVoicePlayback, VoicePlay, "Onb") {
    return PushSoundController(args, PlayVoiceFile(args));
}

ENGINE_SCRIPT_API(AudioAndVoicePlayback, VoicePlayAndWait, "Onb") {
    return WaitForSound(args, PlayVoiceFile(args));
}

// Kept for scripts that ask: always 0.
ENGINE_SCRIPT_API(AudioAndVoicePlayback, GetVoiceLength, "") {
    args.Clear();
    return args.PushNumber(0.0);
}

// --- Sound events -----------------------------------------------------------------------------

ENGINE_SCRIPT_API(SoundEventsAndBanks, SoundPlayEventByGuid, "knnO") {
    return PushSoundController(args, PlaySoundEventByGuid(args));
}

ENGINE_SCRIPT_API(SoundEventsAndBanks, SoundPlayEventByGuidAndWait, "knnO") {
    return WaitForSound(args, PlaySoundEventByGuid(args));
}

ENGINE_SCRIPT_API(SoundEventsAndBanks, SoundPlayEventByName, "snnO") {
    return PushSoundController(args, PlaySoundEventByName(args));
}

ENGINE_SCRIPT_API(SoundEventsAndBanks, SoundPlayEventByNameAndWait, "snnO") {
    return WaitForSound(args, PlaySoundEventByName(args));
}

ENGINE_SCRIPT_API(SoundEventsAndBanks, SoundLoadEventBank, "s") {
    const String bank = args.Text(1);
    args.Clear();
    if (SoundSystem* system = SoundSystem::Get()) {
        system->LoadEventBank(kScriptSoundBankOwner, Symbol(bank));
    }
    return 0;
}

ENGINE_SCRIPT_API(SoundEventsAndBanks, SoundUnloadEventBank, "s") {
    const String bank = args.Text(1);
    args.Clear();
    if (SoundSystem* system = SoundSystem::Get()) {
        system->UnloadEventBank(kScriptSoundBankOwner, Symbol(bank));
    }
    return 0;
}

// The scene's music plays on through the next scene change.
ENGINE_SCRIPT_API(SoundEventsAndBanks, SoundStartMusicDriftForSceneChange, "O") {
    Scene* scene = args.Has(1) ? ScriptManager::ToScene(args.State(), 1) : nullptr;
    args.Clear();
    SoundSystem* system = SoundSystem::Get();
    if (scene != nullptr && system != nullptr) {
        system->StartMusicDriftForSceneChange(Symbol(scene->GetName()));
    }
    return 0;
}

// The GUID of the sound event a property set's key names (the key found in the set or its
// parents); nil when the key is missing or holds no sound-event name.
ENGINE_SCRIPT_API(SoundEventsAndBanks, SoundGetGuidFromProperty, "Os") {
    PropertySet* set = args.Set(1);
    const Symbol key(args.Text(2));
    args.Clear();
    Symbol guid;
    if (set != nullptr && set->ExistKey(key, true)) {
        MetaClassDescription* type = set->GetKeyMetaClassDescription(key);
        MetaClassDescription* nameType = GetMetaClassDescription<SoundEventNameBase>();
        if (MetaClassDescription::IsDerivedFrom(type, nameType)) {
            const auto* name = static_cast<const SoundEventNameBase*>(
                MetaClassDescription::CastToBaseClass(type, set->GetKeyValuePtr(key, true), nameType));
            if (name != nullptr) {
                guid = name->mEventGuid;
            }
        }
    }
    return guid.IsEmpty() ? args.PushNil() : args.PushKey(guid);
}

// Nothing to report in this engine.
ENGINE_SCRIPT_API(SoundEventsAndBanks, SoundDebugDumpMessageQueueStatistics, "") {
    args.Clear();
    return 0;
}

// --- Channels ---------------------------------------------------------------------------------

ENGINE_SCRIPT_API(Sounds, SoundSetPitch, "on") {
    const int32_t channel = SoundChannelOf(args);
    const float pitch = args.Float(2);
    args.Clear();
    if (channel >= 0) {
        SoundSystem::Get()->SetChannelPitch(channel, pitch);
    }
    return 0;
}

// Stops the sound and lets an event play its ending.
ENGINE_SCRIPT_API(Sounds, SoundStopWithCoda, "o") {
    const int32_t channel = SoundChannelOf(args);
    args.Clear();
    if (channel >= 0) {
        SoundSystem::Get()->StopChannelWithCoda(channel);
    }
    return 0;
}

// Where the channel plays, in seconds, as the audio thread answers; 0 without a channel.
ENGINE_SCRIPT_API(Sounds, SoundGetRawTime, "o") {
    const int32_t channel = SoundChannelOf(args);
    args.Clear();
    return args.PushNumber(channel >= 0 ? SoundSystem::Get()->GetChannelRawTime(channel) : 0.0f);
}

// The time is applied once, by the channel's next refresh.
ENGINE_SCRIPT_API(Sounds, SoundRawSetTime, "on") {
    const int32_t channel = SoundChannelOf(args);
    const float seconds = args.Float(2);
    args.Clear();
    if (channel >= 0) {
        SoundSystem::Get()->SetChannelRawTime(channel, seconds);
    }
    return 0;
}

ENGINE_SCRIPT_API(Sounds, SoundRawAdjustTime, "on") {
    const int32_t channel = SoundChannelOf(args);
    const float delta = args.Float(2);
    args.Clear();
    if (channel >= 0) {
        SoundSystem& system = *SoundSystem::Get();
        system.SetChannelRawTime(channel, system.GetChannelRawTime(channel) + delta);
    }
    return 0;
}

// --- The sound system -------------------------------------------------------------------------

// Releases the named sound at once, stopping what plays it.
ENGINE_SCRIPT_API(Sounds, SoundUnload, "k") {
    const Symbol name = args.Key(1);
    args.Clear();
    if (SoundSystem* system = SoundSystem::Get()) {
        system->UnloadSound(name);
    }
    return 0;
}

ENGINE_SCRIPT_API(Sounds, ReloadMasterAudioBus, "") {
    args.Clear();
    if (SoundSystem::IsCreated()) {
        SoundSystem::Get()->ReloadMasterBus();
    }
    return 0;
}

ENGINE_SCRIPT_API(Sounds, GetFMODVersion, "") {
    args.Clear();
    return args.PushText(SoundSystem::GetFMODVersionString(true));
}

// Answers its own arguments: the stack is left as the script passed it, so no position is
// checked (a checked one would come back as nil); a threshold that is no number reads as 0.
ENGINE_SCRIPT_API(SoundSystem, SoundSystemSetAudioThreadPauseThreshold, "a") {
    const float seconds = args.Float(1);
    if (SoundSystem* system = SoundSystem::Get()) {
        system->SetAudioThreadPauseThreshold(seconds);
    }
    return lua_gettop(args.State());
}

// The per-bus keys on an agent (a name or an agent's table); nothing when no agent is found.
ENGINE_SCRIPT_API(SoundSystem, SoundSystemCreateBuses, "O") {
    Agent* agent = args.AgentArg(1);
    args.Clear();
    SoundSystem* system = SoundSystem::Get();
    if (agent != nullptr && system != nullptr) {
        system->CreateBusKeys(agent);
    }
    return 0;
}

// Nothing to switch on in this engine.
ENGINE_SCRIPT_API(SoundSystem, SoundSystemActivateAdvancedFeatures, "") {
    args.Clear();
    return 0;
}

// The event at path (argument 1) played once on its own. When the script passed exactly
// firstParameter + 1 arguments, the last two name a parameter and its value, set first. Whether
// the event started.
int PlaySoundFireAndForget(const ScriptArguments& args, float volume, int firstParameter) {
    const String path = args.Text(1);
    String parameter;
    float value = 0.0f;
    if (args.Count() == firstParameter + 1) {
        parameter = args.Text(firstParameter);
        value = args.Float(firstParameter + 1);
    }
    args.Clear();
    SoundSystem* system = SoundSystem::Get();
    const bool named = !parameter.empty();
    const bool started =
        system != nullptr && system->PlayFireAndForgetEvent(path, named ? parameter.c_str() : nullptr,
                                                            named ? value : 0.0f, volume);
    return args.PushBool(started);
}

ENGINE_SCRIPT_API(SoundSystem, SoundSystemPlayFireAndForgetEvent, "ssn") {
    return PlaySoundFireAndForget(args, kKeepFireAndForgetVolume, 2);
}

ENGINE_SCRIPT_API(SoundSystem, SoundSystemPlayFireAndForgetEventWithVolume, "snsn") {
    const float volume = args.Float(2);
    return PlaySoundFireAndForget(args, volume, 3);
}

} // namespace

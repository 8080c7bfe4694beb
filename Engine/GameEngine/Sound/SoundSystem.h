// SoundSystem: the one object through which the rest of the engine reaches sound. Engine
// start-up makes it (Initialize), the game loop ticks it (Update) and shut-down destroys it.
// It joins the main thread's half, the audio thread's half and the queues between them, and
// waits at start-up until the audio thread has said how it came up.
//
// Invariant: Get() is null before Initialize and after Shutdown; while it exists the start-up
// report has been handled. When the audio thread could not come up, the object still exists
// and every operation does nothing and answers empty (0, false, the empty Symbol).
//
// Threads: the main thread only, except GetUserLanguageIndex (any thread). Synchronous
// questions spin on the audio thread's answer.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/AsyncLoadManager.h"

#include <cstdint>
#include <memory>

class Agent;
class ChoreResource;
class PlaybackController;
class SoundSource;
class SoundWaveMaps;
struct PlaybackControllerPlayTarget;
struct SoundPlayRequest;
struct SoundPlayResult;

namespace SoundBusSystem {
class BusHolder;
} // namespace SoundBusSystem

namespace SoundMessages {
struct StartStreamChannel;
} // namespace SoundMessages

namespace SoundSystemInternal {
class AudioThread;
class MainThread;
} // namespace SoundSystemInternal

class SoundSystem {
public:
    // The sound API version the engine's event names and banks follow.
    static constexpr uint32_t kApiVersion = 0x00011002;

    // Makes the system and waits for the audio thread's start-up report. Nothing when the
    // system exists.
    static void Initialize();
    // Stops the audio thread and destroys the system. Nothing when there is none.
    static void Shutdown();
    static bool IsCreated();
    static SoundSystem* Get();
    // The main thread's frame (the game loop calls it while the frame delta is positive).
    static void Update();

    // "1.10.02" with the patch, "1.10" without.
    static String GetFMODVersionString(bool withPatch);
    // The language index dialog events play in (1 until "UserLanguageInt" names a language).
    static uint32_t GetUserLanguageIndex();
    // Records a bank-map rescan for the next frame, or for the next system when none exists.
    static void RequestBankMapRescan();
    // The application's suspend and resume: the mixer and the master bus. Nothing without a
    // system.
    static void SetMixerSuspendedIfCreated(bool suspended);
    static void SetMasterMuteIfCreated(bool mute);
    // The asynchronous loader's wait: every queued command goes out and is taken, twice (so
    // that what other threads posted goes too).
    static void WaitForAudioThreadIfCreated();

    // The implementation's types other parts see (SoundPlay.h).
    struct Implementation {
        class ChannelHolder;
    };

    ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    bool IsAudioAvailable() const;
    // The master banks are loaded: events, snapshots and buses come from the event system.
    bool IsEventSystemMode() const;
    bool IsBusesFromResource() const;

    // Waits until the audio thread has taken the message.
    void SetMasterMute(bool mute);
    void SetMixerSuspended(bool suspended);
    // Release the audio device (the event system and everything made with it; channels wait,
    // suspended) and take it again. Wait for the audio thread; true when it did it.
    bool ReleaseAudioDevice();
    bool ReacquireAudioDevice();
    // The event's length in seconds; 0 when unknown.
    float GetEventLength(const Symbol& eventKey);
    // The key of the event whose path is name (with or without "event:"); empty when unknown.
    Symbol FindEventByName(const String& name);
    // Plays an event once, directly on the event system; parameterName (may be null) is set to
    // parameterValue, and a volume of -0.000001 or more replaces the event's own.
    bool PlayFireAndForgetEvent(const String& path, const char* parameterName, float parameterValue,
                                float volume);
    // The buses the loaded banks name (event-system mode; 0 otherwise). Holds the audio thread.
    size_t GetEventBusCount();
    // Holds the audio thread while it loads the master banks again and renames events, snapshots
    // and buses from every loaded bank.
    void ReloadMasterBus();
    // Holds the audio thread while storing the value.
    void SetAudioThreadPauseThreshold(float seconds);
    double GetAudioThreadPauseThreshold();
    void RequestLocationRecheck();
    // Flushes the command queue, signals the audio thread and waits until it took the buffer.
    void WaitForAudioThread();
    // Preloads (see the loader): an event's sample data, or a sound file in a location, wanted
    // from start to end (seconds on the handle cache's clock, end -1 for none) up to preload batch
    // frame. Any thread; with wait (main thread only) the call returns once the audio thread took
    // the notice.
    void NotifyPreload(const Symbol& eventName, float start, float end, int32_t frame, bool wait);
    void NotifyPreloadAt(const Symbol& name, const Symbol& location, float start, float end, int32_t frame,
                         bool wait);
    // Waits until no preload waits for its length or sample data.
    void WaitForPreloads();
    void CancelPreload(const Symbol& name, const Symbol& location);
    // Releases a sound at once, stopping what plays it; nothing when no location holds it.
    void UnloadSound(const Symbol& name);
    // The sound's length in seconds once the audio thread opened it; 0 when it cannot.
    float GetSoundLength(const Symbol& name, const Symbol& location, bool streamed);

    // The hooks of the asynchronous loader and of localization.
    static void PreloadSoundIfCreated(const AsyncLoadManager::SoundPreload& preload);
    static float GetSoundLengthIfCreated(const Symbol& resourceName);

    // Event banks by owner (the scripts, a scene, an agent): what to load and to drop at the
    // next comparison of the bank sets.
    void LoadEventBank(const Symbol& owner, const Symbol& bank);
    void UnloadEventBank(const Symbol& owner, const Symbol& bank);
    // True without the event system, or once the bank requests have settled.
    bool AreEventBanksReady() const;
    // Marks every bank the owner holds for unloading and drops the loads it asked for since the
    // last settling (a scene or module going away, or setting its banks again).
    void ReleaseOwnerBanks(const Symbol& owner);
    // A bank with its wave map, for an owner; owners share one wave map per bank.
    void LoadBankWaveMap(const Symbol& owner, const Symbol& bank);
    void UnloadBankWaveMap(const Symbol& owner, const Symbol& bank);
    // The length in seconds of a wave file of the loaded wave maps; 0 when unknown. A number n
    // stands for the file "n.wav".
    float GetWaveLength(const Symbol& fileName) const;
    float GetWaveLength(int32_t number) const;
    const SoundWaveMaps& GetWaveMaps() const { return *mpWaveMaps; }

    // The mixer's output format.
    int32_t GetOutputSampleRate() const;
    int32_t GetOutputSpeakerCount() const;

    // --- Playing (SoundPlay.h, SoundPlay.cpp) ---
    // Starts a sound file, an event or a snapshot (source kinds 1 to 3) under a playback
    // controller; {null, -1} for another kind or while audio is unavailable.
    SoundPlayResult Play(const SoundSource& source, const PlaybackControllerPlayTarget& target);
    // Schedules a request another part prepared, keeping its ranges; -1 while audio is
    // unavailable.
    int32_t SchedulePlayRequest(const SoundPlayRequest& request);
    // The id of the controller's latest channel holder; -1 when it has none.
    static int32_t GetChannelForController(const PlaybackController* controller);
    // Hangs a holder of id on the controller (its object data).
    static void AttachChannel(PlaybackController* controller, int32_t id);
    // Stops a scheduled playback (or else the channel record) of that id, letting an event play
    // its ending.
    void StopChannelWithCoda(int32_t id);
    bool ChannelExists(int32_t id) const;
    // Stored in the scheduled playback of that id for its channels' refresh; nothing for an
    // unknown id.
    void SetChannelPitch(int32_t id, float pitch);
    // A time (seconds) applied once.
    void SetChannelRawTime(int32_t id, float seconds);
    // Where the first open channel of the scheduled playback id plays, in seconds, as the audio
    // thread answers (waits for it); 0 when there is no such channel or audio is unavailable.
    float GetChannelRawTime(int32_t id);
    void SetChannelParameter(int32_t id, const Symbol& name, float value);
    void SetChannelMinMaxDistance(int32_t id, float minimum, float maximum);
    // The silence a chore line's voice line has before and after its voice, from the line's
    // voice-timing curve: 0 unless the line plays a language resource and has blocks.
    static float GetVoiceLeadIn(ChoreResource* line);
    static float GetVoiceLeadOut(ChoreResource* line);

    // --- User streams ---
    // Sound a caller generates (a movie's), played on a stream channel from the next frame:
    // start.mpFill writes the samples on the sound layer's stream thread, and start.mpRelease
    // runs exactly once with start.mpReleaseData, when the stream is done with it. The stream's
    // id, or -1 (the release already run) while audio is unavailable.
    int32_t OpenUserStream(const SoundMessages::StartStreamChannel& start);
    // Stops the stream; nothing for -1 or an unknown id.
    void CloseUserStream(int32_t id);

    // --- Ambience and music ---
    // The scene's ambience (music) from the next frame on; a source that plays nothing stops
    // it. Scenes are named by the Symbol of their name.
    void SetAmbienceForScene(const Symbol& scene, const SoundSource& source);
    void SetMusicForScene(const Symbol& scene, const SoundSource& source);
    // The scene's music plays on, detached, once the scene stops being audible, until the next
    // scene asking for the same music takes it over.
    void StartMusicDriftForSceneChange(const Symbol& scene);

    // --- Buses ---
    // The volume categories of a scene: its agent's "Scene Audio: ..." keys.
    enum class SceneAudioCategory : int32_t { kVoice, kSfx, kMusic, kAmbient };
    // Creates the per-bus keys on an agent (low-level mode only; scripts' "audio_buses").
    void CreateBusKeys(Agent* agent);
    // After a scene switch or a loaded save: the bus keys of "audio_buses" back to 1.0.
    void ResetBusKeys();
    static void ResetBusKeysIfCreated();
    // The bottom visible scene's level of a category; each keeps its last value (1.0 at first)
    // while there is no scene, key or number to read.
    static float GetSceneAudioVolume(SceneAudioCategory category);
    // Every category level back to 1.0, as at start-up (run when a sound system is made).
    static void ResetSceneAudioVolumes();
    // The buses the audio thread reported.
    size_t GetBusCount() const;
    // Channels whose start reached the audio thread, and channels it reported finished, since
    // start-up (the run report's counts).
    uint64_t GetChannelsStarted() const;
    uint64_t GetChannelsEnded() const;
    // The bus configuration read from "master.audiobus" at start-up; null when there was none.
    const SoundBusSystem::BusHolder* GetBusResource() const { return mpBusResource.get(); }

    SoundSystemInternal::MainThread& GetMainThread() { return *mpMainThread; }
    SoundSystemInternal::AudioThread& GetAudioThread() { return *mpAudioThread; }

private:
    SoundSystem();
    void WaitForStartup();
    // A preload notice: a waited request from the main thread, a command otherwise.
    void PostNotice(uint64_t type, const void* payload, uint64_t size, bool wait);

    std::unique_ptr<SoundSystemInternal::MainThread> mpMainThread;
    std::unique_ptr<SoundSystemInternal::AudioThread> mpAudioThread;
    std::unique_ptr<SoundWaveMaps> mpWaveMaps;
    // The current bus resource copy, shared with the audio thread, which builds its buses from it.
    std::shared_ptr<const SoundBusSystem::BusHolder> mpBusResource;
};

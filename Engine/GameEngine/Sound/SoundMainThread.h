// SoundSystemInternal::MainThread: the main thread's half of the sound system. It owns the
// report queue the audio thread answers through, dispatches it once per frame (and while
// start-up waits for the audio thread), and sends the frame's commands.
//
// Invariant: the start-up reply flag is set exactly when the audio thread's start-up report
// has been handled; until then the other state flags keep their initial values.
//
// Threads: main thread only, except the report queue's producer side (the audio thread).
#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Sound/ChannelRecord.h"
#include "GameEngine/Sound/SoundAmbienceSystem.h"
#include "GameEngine/Sound/SoundMusicSystem.h"
#include "GameEngine/Sound/SoundReverbSelector.h"
#include "Meta/Handles/Handle.h"
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundMessages.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class Agent;
class PlatformEvent;
struct PlaybackControllerPlayTarget;
struct SoundPlayResult;
class PropertySet;
class Scene;

namespace SoundSystemInternal {

class AudioThread;

class MainThread {
public:
    static constexpr uint64_t kReportQueueBytes = 81920;

    MainThread();
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    // The audio thread whose queues this half feeds; set once, before the first frame.
    void Connect(AudioThread* audioThread) { mpAudioThread = audioThread; }
    SoundMessageQueue& GetReportQueue() { return mReportQueue; }

    // Runs the handler of every report published so far. False when nothing was published.
    bool DispatchReports();
    // The frame (SoundMainThreadFrame.cpp): reports first; then RunFrame with the audio
    // thread's queues and the bottom visible scene. Nothing while audio is unavailable.
    void Frame();

    // What one frame works with. The queues and the wake event belong to the audio thread (or
    // to a test standing in for it); the scene may be null.
    struct FrameContext {
        SoundMessageQueue* mpCommands = nullptr;
        SoundMessageQueue* mpRequests = nullptr;
        PlatformEvent* mpWakeEvent = nullptr;
        const SoundWaveMaps* mpWaveMaps = nullptr;
        Scene* mpScene = nullptr;
    };
    // Everything after the reports: FrameStart, the bank requests, and, when the audio thread
    // has taken the previous command buffer, the frame's changes, the flush and the wake-up.
    // While it has not, the changes stay in the records for a later frame.
    void RunFrame(const FrameContext& context);
    // Keeps the audio listener at the scene's ears; a jump longer than the scene's teleport
    // distance glides over kListenerBlendSeconds. Posts SetListener only while something moves.
    void UpdateListener(SoundMessageQueue& commands, Scene* scene);
    // One SetBusVolume per well-known bus whose volume moved, and SetBusMute for the voice bus
    // when the voice mute switch changed.
    void SendBusVolumes(SoundMessageQueue& commands);
    static constexpr float kListenerBlendSeconds = 0.25f;
    // A blend step covers at most this much real time, so a long frame does not skip the glide.
    static constexpr float kListenerMaxBlendStep = 0.05f;

    // The listener values the audio thread was last sent (and the blend's ends).
    struct ListenerValues {
        Vector3 mPosition;
        Quaternion mOrientation;
        bool mbHasOrigin = false;
        Vector3 mOrigin;
    };
    const ListenerValues& GetListener() const { return mListenerCurrent; }
    const ListenerValues& GetListenerTarget() const { return mListenerTarget; }
    float GetListenerBlendTime() const { return mListenerBlendTime; }

    // --- Event-bank sets (EventBankSets.cpp) ---
    // The owner of the banks the game data's bank maps bring.
    static const Symbol kGlobalBankOwner;
    // Merges the frame's bank requests: opposite requests of one owner cancel, the rest go to
    // the request queue as LoadBank/UnloadBank (flushed, and the audio thread woken when the
    // buffer was handed over), and the loaded sets follow. Nothing when no request waits.
    void SettleBankRequests(SoundMessageQueue& requests, PlatformEvent* wakeEvent);
    // When asked (mbRescanBankMaps), reads every "*.soundeventbankmap" of the resource locations
    // and asks for the banks the maps load globally for kGlobalBankOwner, releasing the banks no
    // map names any more (a map that does not load names none).
    void RescanBankMapsIfAsked();
    // The bank-map resources the last rescan found.
    std::set<Symbol> mBankMapNames;

    bool IsStartupReplyReceived() const { return mbStartupReplyReceived; }
    bool IsAudioUnavailable() const { return mbAudioUnavailable; }
    bool IsBusesFromResource() const { return mbBusesFromResource; }
    bool IsEventSystemAvailable() const { return mbEventSystemAvailable; }
    // Frames whose commands went out.
    uint64_t GetFramesSent() const { return mFramesSent; }

    // Marks start-up as answered with failure (the thread could not start, or ended without
    // its report).
    void SetStartupFailed();

    // The event banks of each owner: held now, to drop and to load at the next comparison.
    using BankSets = std::map<Symbol, std::set<Symbol>>;
    BankSets mCurrentBanks;
    BankSets mPendingUnloadBanks;
    BankSets mPendingLoadBanks;

    bool mbBankRequestsSettled = true;
    // Bumped each time requests that loaded banks have settled: what failed for want of a bank
    // (a music event) may be tried again.
    uint32_t mBankLoadsSettled = 0;
    // Without the event system, or once the bank requests have settled: what waits on banks
    // (the generic playback modules) may play.
    bool AreEventBanksReady() const { return !mbEventSystemAvailable || mbBankRequestsSettled; }
    // Bank messages wait in the request queue's write buffer for a flush that succeeds.
    bool mbBankMessagesUnpublished = false;
    bool mbRescanBankMaps = false;
    bool mbRecheckLocations = false;
    uint64_t mChannelReportCount = 0;

    // The report handlers (context: this object). Every report kind the audio thread posts has
    // a handler, since a report without one ends its buffer's dispatch and the reports after it
    // would be lost.
    static void OnStartupReport(void* context, const uint8_t* payload, uint64_t size);
    // A channel started (or failed to prepare); counted.
    static void OnChannelStarted(void* context, const uint8_t* payload, uint64_t size);
    // A channel finished: its record goes (a controller that runs on the real delta is told
    // that its end is reached); counted.
    static void OnChannelFinished(void* context, const uint8_t* payload, uint64_t size);
    uint64_t GetChannelReportCount() const { return mChannelReportCount; }
    // Channels whose start went to the audio thread, and channel records a finished report
    // erased, since this half was made.
    uint64_t GetChannelsStarted() const { return mChannelsStarted; }
    uint64_t GetChannelsEnded() const { return mChannelsEnded; }

    // --- Channel records (ChannelRecord.h) ---
    // Records by channel id; a record's address stays valid until it is erased.
    using ChannelMap = std::map<int32_t, std::unique_ptr<ChannelRecord>>;
    const ChannelMap& GetChannels() const { return mChannels; }
    ChannelRecord* FindChannel(int32_t id) const;
    // A new record under the next id, sharing playback, refreshed once and marked new.
    ChannelRecord* OpenChannel(const Ptr<ChannelPlayback>& playback);
    // Posts every record's changes to the command queue, erases the records that never reached
    // the audio thread and clears the others' changes. Nothing while audio is unavailable.
    void SendChannels(SoundMessageQueue& commands, const SoundWaveMaps* waveMaps);
    // A sound's length the audio thread found for a kRequestSoundLength: a loaded SoundData of
    // that name keeps it, and the frame learns that deferred lengths arrived.
    static void OnSoundLength(void* context, const uint8_t* payload, uint64_t size);
    bool mbDeferredLengthsPending = false;
    // Records whose SoundData waits for its length take it once a report brought it.
    void ApplyDeferredLengths();

    // --- User streams: sound a caller generates (a movie's), played as stream channels ---
    // A stream of start's format whose samples start.mpFill writes; its start goes out with the
    // frame's channels. The stream owns start.mpReleaseData from here: start.mpRelease runs once,
    // when its channel is destroyed or, when it never reaches the audio thread, when it is
    // closed or this half goes. The stream's id, or -1 (release run at once) while audio is
    // unavailable or without a fill callback.
    int32_t OpenUserStream(const SoundMessages::StartStreamChannel& start);
    // Stops the stream with the next frame's channels; nothing for an unknown id.
    void CloseUserStream(int32_t id);
    size_t GetUserStreamCount() const { return mUserStreams.size(); }
    // Posts the starts of new streams and the stops of closed ones (SendChannels calls it).
    void SendUserStreams(SoundMessageQueue& commands);

    // --- Playing (SoundPlay.cpp) and the playback scheduler (PlaybackScheduler.h) ---
    class PlaybackScheduler;
    PlaybackScheduler& GetScheduler() { return *mpScheduler; }
    // The id the next channel record or scheduled playback takes (one counter, from 0).
    int32_t TakeNextId() { return mNextChannelId++; }
    // The performance counter read once when the frame's playbacks and records are refreshed
    // (their time predictions measure real time from it); 0 before the first frame.
    uint64_t GetFrameCounter() const { return mFrameCounter; }
    // Starts request.mSource (kinds 1 to 3) under a controller as the play target asks; {null,
    // -1} for another kind or while audio is unavailable.
    SoundPlayResult Play(const SoundSource& source, const PlaybackControllerPlayTarget& target);
    // Schedules a request another part prepared, as given; -1 while audio is unavailable. The id
    // is attached to the request's controller unless the request is direct.
    int32_t SchedulePlayRequest(const SoundPlayRequest& request);
    // A scheduled playback of that id stops (its controller held until its channels are gone);
    // otherwise a channel record of that id is told to stop. Nothing for an unknown id.
    void StopChannelWithCoda(int32_t id);
    // The id names a scheduled playback or a channel record.
    bool ChannelExists(int32_t id) const;
    // The scheduled playback's ChannelPlayback, or null (for the setters below).
    ChannelPlayback* FindScheduledPlayback(int32_t id) const;

    // --- Buses (BusKeys.h, BusKeys.cpp) ---
    class Bus;
    // The agent whose bus keys a scene switch or a loaded save resets.
    static constexpr const char* kBusAgentName = "audio_buses";
    // The records by bus name (by key for the event system's unnamed buses).
    using BusMap = std::map<Symbol, std::unique_ptr<Bus>>;
    const BusMap& GetBuses() const { return mBuses; }
    // A well-known bus (0 master, 1 music, 2 voice, 3 ambient, 4 sfx), or null.
    Bus* GetBusSlot(int32_t index) const;
    Bus* FindBus(const Symbol& name) const;
    // Creates every bus's keys on the agent: values in its run-time properties (a value there
    // is taken at once), callbacks on its agent properties.
    void CreateBusKeys(Agent& agent);
    // The voice bus's volume and every bus's other settings back to 1.0, on the records and on
    // the keys of the agent "audio_buses".
    void ResetBusKeys();
    // Posts one SetBusProperty per changed setting and clears the bits (low-level mode).
    void SendBusChanges(SoundMessageQueue& commands);
    static void OnBusInfo(void* context, const uint8_t* payload, uint64_t size);

    // --- Ambience and music (SoundAmbienceSystem.h, SoundMusicSystem.h) ---
    SoundAmbienceSystem& GetAmbienceSystem() { return mAmbience; }
    SoundMusicSystem& GetMusicSystem() { return mMusic; }

    // --- The scene snapshot (SoundMainThreadFrame.cpp) ---
    // With the event system, the snapshot the current scene names (its active camera's, else its
    // reverb interface's) plays as a direct scheduled playback, without a controller, with the
    // reverb interface's level as its volume; one at a time. It is kept while the scene names
    // the same snapshot, replaced when it names another and stopped when it names none or there
    // is no scene.
    void UpdateSceneSnapshot(Scene* scene);
    // The scene snapshot's playback id, -1 when none plays.
    int32_t GetSceneSnapshotId() const { return mSceneSnapshotId; }

private:
    // The frame's steps that later subsystems fill; each is empty until its subsystem lands.
    // The generic playback modules that asked for an update: 3D sounds, snapshots, emitters
    // (SoundGenericPlaybackModule.h).
    void UpdatePlaybackModules();
    // The ambience system, then the music system; current is the bottom visible scene.
    void UpdateAmbienceAndMusic(Scene* current);
    // The playback scheduler: refreshes every scheduled playback and drops finished ones
    // (PlaybackScheduler.cpp).
    void UpdateScheduler();
    // With the event system, the scene's reverb snapshot; without it, the scene's reverb
    // definition (SoundReverbSelector: values go out only when they change).
    void UpdateSceneReverb(SoundMessageQueue& commands, Scene* scene);
    // Refreshes every record from its playback and collects those with changes.
    void RefreshChannels();

    void CreateBusKey(PropertySet& runtime, PropertySet& agentProps, Bus& bus, const char* setting,
                      void (Bus::*setter)(float), float defaultValue);

    BusMap mBuses;
    Bus* mpBusSlots[5] = {};
    ChannelMap mChannels;
    // Declared after the channel map: they go first, while the records they name still exist.
    std::unique_ptr<PlaybackScheduler> mpScheduler;
    SoundAmbienceSystem mAmbience;
    SoundMusicSystem mMusic;
    int32_t mNextChannelId = 0;
    uint64_t mFrameCounter = 0;
    struct UserStream {
        SoundMessages::StartStreamChannel mStart;
        bool mbSent = false;
        bool mbClosed = false;
    };
    std::map<int32_t, UserStream> mUserStreams;
    // The frame's changed records; kept to reuse its storage.
    std::vector<ChannelRecord*> mChangedChannels;
    // The agent property sets that hold callbacks of the records.
    std::vector<Handle<PropertySet>> mBusCallbackSets;

    AudioThread* mpAudioThread = nullptr;
    SoundMessageQueue mReportQueue;
    SoundMessageHandlerMap mReportHandlers;
    bool mbStartupReplyReceived = false;
    bool mbAudioUnavailable = false;
    bool mbBusesFromResource = false;
    bool mbEventSystemAvailable = false;
    uint64_t mFramesSent = 0;
    uint64_t mChannelsStarted = 0;
    uint64_t mChannelsEnded = 0;

    // Listener state: the blend's start, its targets and what was last sent; the blend time
    // left (0 when none runs) and the performance counter of the last blend step.
    ListenerValues mListenerStart;
    ListenerValues mListenerTarget;
    ListenerValues mListenerCurrent;
    float mListenerBlendTime = 0.0f;
    uint64_t mListenerBlendCounter = 0;
    WeakPtr<Agent> mpPlayerOrigin;

    int32_t mSceneSnapshotId = -1;
    SoundReverbSelector mReverbSelector;
};

} // namespace SoundSystemInternal

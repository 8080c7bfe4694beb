// SoundSystemInternal::AudioThread: the state of the "Audio Thread", which does all of the
// engine's work with the sound layer. The main thread reaches it only through the command queue
// (once per frame), the request queue (synchronous questions and holds) and the stop counter;
// it answers through the main thread's report queue.
//
// The thread's life: StartThread finds the master banks' locations and starts the thread, whose
// body is Begin (the layer's memory and event system, the master banks, the name maps and the
// start-up report), then RunOnce until a stop is requested, then End (everything released in
// reverse). A failed Begin posts the report {failed 1, 0, 0}, releases what it made and ends
// the thread. Begin, RunOnce and End are public so that tests run the thread's work in their
// own thread over the offline render.
//
// Threads: after StartThread, only the audio thread touches this object's state, except the
// stop counter (atomic), the queues' producer sides, and direct reads and writes of the main
// thread while it holds the audio thread still (SoundAudioThreadHold).
#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/RandomXorShift.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "PlatformEvent.h"
#include "SoundEvents.h"
#include "SoundGuidMaps.h"
#include "SoundLoader.h"
#include "SoundMessageQueue.h"
#include "SoundReverbBlender.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class SoundWaveMaps;

namespace SoundBusSystem {
class BusHolder;
struct BusDescription;
} // namespace SoundBusSystem

class Thread;
struct SoundBusModifierDefinition;
struct ThreadCreateParams;
namespace SoundMessages {
struct StartAmbienceChannel;
struct StartEventChannel;
struct StartLowLevelChannel;
struct StartStreamChannel;
} // namespace SoundMessages

namespace SoundSystemInternal {

class AudioThread {
public:
    static constexpr uint64_t kCommandQueueBytes = 81920;
    static constexpr uint64_t kRequestQueueBytes = 1024;
    static constexpr int32_t kMaxChannels = 256;
    static constexpr int32_t kStackBytes = 0x20000;
    static constexpr int32_t kScratchBytes = 0x2000;
    // Kept with the thread as every engine thread's hints are; the system places it.
    static constexpr int32_t kLevelHint = 1;
    static constexpr int32_t kProcessorHint = 2;
    // How long one tick waits for the wake event.
    static constexpr int32_t kWakeWaitMs = 20;
    // The bank names the event system needs.
    static constexpr const char* kMasterBankName = "Master Bank.bank";
    static constexpr const char* kMasterStringsBankName = "Master Bank.strings.bank";

    // Makes the wake event, the queues and the handler maps. reportQueue is the main thread's
    // and outlives this object.
    explicit AudioThread(SoundMessageQueue* reportQueue);
    // Stops the thread when it still runs.
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // Main thread: finds the locations of both master banks (both or neither are used) and
    // starts the thread. False when no thread could be made; nothing runs then and no report
    // will come.
    bool StartThread();
    // Main thread: asks the thread to end after its current tick and waits for it. Nothing
    // when it was not started.
    void StopThread();
    // Any thread: true once the thread's body has returned (after its start-up report).
    bool HasThreadEnded() const { return mbThreadEnded.load(std::memory_order_acquire); }
    bool IsThreadStarted() const { return mpThread != nullptr; }

    // The thread body, in its three parts (see above). Begin gives false after a failed start,
    // when End must not run.
    bool Begin(const Symbol& masterBankLocation, const Symbol& masterStringsBankLocation);
    // The loader's update, one tick and the event system's update.
    void RunOnce();
    void End();
    // One tick: waits up to kWakeWaitMs for the wake event; when it came, dispatches the
    // request queue, refreshes the banks and dispatches the command queue; then answers the
    // length questions whose sounds opened, and flushes the report queue.
    void Tick();

    // Main thread (producer sides).
    SoundMessageQueue& GetCommandQueue() { return mCommandQueue; }
    SoundMessageQueue& GetRequestQueue() { return mRequestQueue; }
    PlatformEvent* GetWakeEvent() { return &mWakeEvent; }

    // The event system and its low-level system; null unless started. The event system is used
    // from the main thread only for fire-and-forget events (the layer serialises calls).
    SoundEvents::System* GetStudioSystem() const { return mpStudioSystem; }
    SoundCore::System* GetCoreSystem() const { return mpCoreSystem; }

    // Audio thread, or main thread while holding.
    bool IsEventSystemMode() const { return mbEventSystemMode; }
    bool IsBusesFromResource() const { return mbBusesFromResource; }
    bool IsMixerSuspended() const { return mbMixerSuspended; }
    // The master mute as the last SetMasterMute set it on the master bus.
    bool IsMasterMuted() const { return mbMasterMuted; }
    const SoundGuidMaps& GetGuidMaps() const { return mGuidMaps; }
    SoundLoader& GetLoader() { return mLoader; }
    size_t GetPendingLengthRequestCount() const { return mLengthRequests.size(); }
    SoundGuidMaps& GetGuidMaps() { return mGuidMaps; }
    double GetPauseThreshold() const { return mPauseThreshold; }
    void SetPauseThreshold(double seconds) { mPauseThreshold = seconds; }
    uint64_t GetMainThreadHeartbeat() const { return mMainThreadHeartbeat; }

    // Where a sound at position is heard: unchanged unless the player origin is enabled and
    // ignore is false; then in the same direction from the listener, at its distance from the
    // player origin.
    Vector3 ReprojectToPlayerOrigin(const Vector3& position, bool ignore) const;
    // A sound's length in seconds, asked again while the layer still opens it; 0 when it
    // failed.
    static float SoundLengthSeconds(SoundCore::Sound* sound);
    const Vector3& GetListenerPosition() const { return mListenerPosition; }

    // The room reverb now in effect (low-level mode): the values the fade has reached, and the
    // layer's reverb properties for them. Audio thread, or main thread while holding.
    const SoundReverbDefinition& GetReverbInEffect() const { return mReverb.GetCurrent(); }
    SoundCore::ReverbProperties GetReverbPropertiesInEffect() const { return mReverb.GetCurrentProperties(); }
    const SoundReverbBlender& GetReverbBlender() const { return mReverb; }
    // The tick's reverb step: in low-level mode, moves the fade on and hands the values to the
    // layer's reverb.
    void StepReverb();

    // Loads "Master Bank.bank" and then "Master Bank.strings.bank" from their locations; on any
    // failure nothing stays loaded and the result is false.
    bool LoadMasterBanks(const Symbol& location, const Symbol& stringsLocation);
    // Unloads both master banks, loads them again from the locations found at start-up and
    // rebuilds the name maps. Main thread, while holding the audio thread.
    void ReloadMasterBanks();

    // The audio device's release: every channel is suspended, every sound and bank released,
    // the buses let go of the layer (low-level buses are destroyed, event-system buses
    // unlocked), the master banks unloaded and the event system, the file hooks and the pool
    // released. False when already released or never started.
    bool ReleaseAudioDevice();
    // And its reacquire: the event system made again, the master banks and the owners' banks
    // loaded, the name maps rebuilt, the buses given their layer objects again (the room
    // reverb, the modifiers' cuts, the master mute and the mixer's suspension applied again)
    // and every channel resumed. False when not released, or when the event system cannot be
    // made (the device then stays released).
    bool ReacquireAudioDevice();

    // Tests: how StartThread makes its thread (null restores Thread::Create).
    using ThreadCreator = Thread* (*)(const ThreadCreateParams& params);
    static void SetThreadCreatorForTests(ThreadCreator creator);

    // The handlers (context: this object), by queue.
    static void OnFrameStart(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetListener(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetMasterMute(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetMixerSuspended(void* context, const uint8_t* payload, uint64_t size);
    static void OnGetEventLength(void* context, const uint8_t* payload, uint64_t size);
    static void OnFindEventGuid(void* context, const uint8_t* payload, uint64_t size);
    static void OnNotifyPreload(void* context, const uint8_t* payload, uint64_t size);
    static void OnNotifyPreloadAt(void* context, const uint8_t* payload, uint64_t size);
    static void OnCancelPreload(void* context, const uint8_t* payload, uint64_t size);
    static void OnUnloadSound(void* context, const uint8_t* payload, uint64_t size);
    static void OnLoadBank(void* context, const uint8_t* payload, uint64_t size);
    static void OnUnloadBank(void* context, const uint8_t* payload, uint64_t size);
    static void OnLoadDialogBank(void* context, const uint8_t* payload, uint64_t size);
    static void OnUnloadDialogBank(void* context, const uint8_t* payload, uint64_t size);
    static void OnWaitForPreloads(void* context, const uint8_t* payload, uint64_t size);
    static void OnGetSoundLength(void* context, const uint8_t* payload, uint64_t size);
    // The command form of the length question: the answer comes back as a kSoundLength report.
    static void OnRequestSoundLength(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetReverb(void* context, const uint8_t* payload, uint64_t size);
    static void OnReleaseAudioDevice(void* context, const uint8_t* payload, uint64_t size);
    static void OnReacquireAudioDevice(void* context, const uint8_t* payload, uint64_t size);

    // --- Channels: the family is declared here and defined in Channels/ ---
    class Channel;
    class EventChannel;
    class EventSnapshotChannel;
    class EventDialogChannel;
    class LowLevelChannel;
    class AmbienceChannel;
    class StreamChannel;

    int32_t AllocateChannelId() { return mNextChannelId++; }
    // Make the channel of a start message, register it under its owner id and give its id;
    // -1 when nothing was made (an unknown event type still uses up an id). The ambience takes
    // over the message's contexts.
    int32_t CreateEventChannel(const SoundMessages::StartEventChannel& message);
    int32_t CreateAmbienceChannel(const SoundMessages::StartAmbienceChannel& message);
    int32_t CreateLowLevelChannel(const SoundMessages::StartLowLevelChannel& message);
    int32_t CreateStreamChannel(const SoundMessages::StartStreamChannel& message);
    // Into the pending map while the channels are walked, else the channel map; an owner id of
    // 0 or more points the owner map at it (replacing the owner's earlier channel).
    void RegisterChannel(Channel* channel, int32_t id, int32_t ownerId);
    // The owner's live channel, or null.
    Channel* FindChannel(int32_t ownerId) const;
    // A channel by internal id, in the channel map and then the pending map; null when none.
    Channel* FindChannelById(int32_t id) const;
    // Channels in the channel map and the pending map.
    size_t GetChannelCount() const { return mChannels.size() + mPendingChannels.size(); }
    bool IsWalkingChannels() const { return mbWalkingChannels; }
    // The event system and its banks were released (channels wait, suspended).
    bool IsDeviceReleased() const { return mbDeviceReleased; }
    void SetDeviceReleasedForTests(bool released) { mbDeviceReleased = released; }
    // A bus's reverb wet scale changed this tick: low-level channels apply their level again.
    bool IsReverbScaleChanged() const { return mbReverbScaleChanged; }
    void SetReverbScaleChanged() { mbReverbScaleChanged = true; }
    // True while the channels are released at the thread's end (ambiences then leave their
    // children alone).
    bool IsShuttingDown() const {
        return mbReleasingChannels || mStopRequested.load(std::memory_order_acquire) != 0;
    }
    // The ambiences' random numbers; re-seeded when the thread starts.
    RandomXorShift& GetRandom() { return mRandom; }
    // The wave maps voice lines look their files up in; set by the owner before the thread
    // starts (null: no wave map).
    void SetWaveMaps(const SoundWaveMaps* waveMaps) { mpWaveMaps = waveMaps; }
    const SoundWaveMaps* GetWaveMaps() const { return mpWaveMaps; }
    // The user's language number events play their "UserLanguageInt" in: the source installed
    // by the owner (any thread), 1 without one.
    static void SetUserLanguageSource(uint32_t (*source)());
    static uint32_t GetUserLanguage();
    // Tick steps: the channel walk, the pending channels, the end reports (exposed for tests
    // that drive channels without the queues).
    void UpdateChannels();
    // After the loaded banks changed: every event, snapshot or voice-line channel whose event
    // the name maps no longer know is marked failed, so that one still waiting to start ends
    // (with its failed-start report) instead of trying a freed event for ever. Channels already
    // playing end when their instance stops.
    void MarkChannelsOfUnknownEvents();
    // Posts the start report of a channel asked to notify: started, or failed to prepare.
    void ReportChannelStarted(int32_t ownerId, bool started);

    // Bus-volume modifiers: entries by id over shared definitions. Add gives -1 for no
    // definition; Remove marks the entry removed; each marks the entries changed. After a
    // change, ApplyBusModifiers (low-level mode, once per tick after the buses' fades moved)
    // gives every named bus the strongest cut (dB x weight; the lower id on a tie): a bus that
    // changes hands fades to it, over the new entry's fade time, or the removed entry's it
    // leaves, or at once; a bus left without an entry fades back to 0 dB over the removed
    // entry's time. Then removed entries go and the new marks are cleared.
    int32_t AddBusModifier(const Ptr<SoundBusModifierDefinition>& definition, float weight);
    void RemoveBusModifier(int32_t id);
    void SetBusModifierWeight(int32_t id, float weight);
    void ApplyBusModifiers();
    size_t GetBusModifierCount() const { return mModifiers.size(); }
    // The weight of entry id; -1 when there is none or it was removed.
    float GetBusModifierWeight(int32_t id) const;

    // Releases what a message of type hands over (ambience contexts, modifier definitions);
    // nothing for other types.
    static void ReleaseHandedOver(uint64_t type, const uint8_t* payload, uint64_t size);

    // Channel message handlers (Channels/ChannelMessages.cpp).
    static void OnStartLowLevelChannel(void* context, const uint8_t* payload, uint64_t size);
    static void OnStartEventChannel(void* context, const uint8_t* payload, uint64_t size);
    static void OnStartAmbienceChannel(void* context, const uint8_t* payload, uint64_t size);
    static void OnStartStreamChannel(void* context, const uint8_t* payload, uint64_t size);
    static void OnStopChannel(void* context, const uint8_t* payload, uint64_t size);
    static void OnPauseChannel(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetChannelLooping(void* context, const uint8_t* payload, uint64_t size);
    static void OnEnableChannelFilter(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetChannelProperty(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetChannelParameter(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetChannelPosition(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetChannelBus(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetChannelModifier(void* context, const uint8_t* payload, uint64_t size);
    static void OnGetChannelTime(void* context, const uint8_t* payload, uint64_t size);

private:
    // --- Channels ---
    struct BusModifier {
        Ptr<SoundBusModifierDefinition> mpDefinition;
        float mWeight = 0.0f;
        bool mbRemoved = false;
        bool mbNew = true;
    };
    // Stops and releases every channel (the thread's end), before the loader lets go.
    void ReleaseChannels();
    // Releases what the command queue's undelivered buffers hand over (destruction).
    void DropUndeliveredMessages();

    // Internal id to channel; the pending map takes channels made during the walk.
    std::map<int32_t, Ptr<Channel>> mChannels;
    std::map<int32_t, Ptr<Channel>> mPendingChannels;
    // Owner id to the channel's WeakPointerID part (read back as Channel).
    std::map<int32_t, WeakPtr<WeakPointerID>> mChannelsByOwner;
    // The walk's finished channels; keeps its capacity, so idle ticks allocate nothing.
    std::vector<Ptr<Channel>> mFinishedChannels;
    int32_t mNextChannelId = 0;
    bool mbWalkingChannels = false;
    bool mbReverbScaleChanged = false;
    bool mbDeviceReleased = false;
    bool mbReleasingChannels = false;
    RandomXorShift mRandom;
    const SoundWaveMaps* mpWaveMaps = nullptr;
    std::map<int32_t, BusModifier> mModifiers;
    int32_t mNextModifierId = 0;
    bool mbModifiersDirty = false;

    // --- Buses (Buses.h, Buses.cpp) ---
public:
    class Bus;
    class EventSystemBus;
    class LowLevelBus;
    using BusMap = std::map<Symbol, Ptr<Bus>>;

    // Main thread, before the thread starts: the bus configuration the low-level tree is built
    // from (null: the five built-in buses from the default description).
    void SetBusConfiguration(std::shared_ptr<const SoundBusSystem::BusHolder> configuration);
    // Builds the buses of the mode (once, at start-up) and reports each to the main thread.
    void BuildBuses();
    // Event-system mode: follows the buses of the loaded banks after the bank set changed.
    void ReloadEventSystemBuses();
    void UnlockEventSystemBuses();
    void BuildLowLevelBuses();
    // The bus under the Symbol of name, or a new child of the master bus built from a default
    // description with index.
    BusMap::iterator FindOrCreateLowLevelBus(const char* name, int32_t index);
    // Builds a bus and its subtree and gives its map entry. A name already in the map keeps
    // its bus (that entry is given) and the new one is refused with its subtree before it is
    // attached anywhere; so is a name an ancestor being built carries (the map's end).
    BusMap::iterator BuildLowLevelBus(LowLevelBus* parent, const String& name,
                                      const SoundBusSystem::BusDescription* description, int32_t index);
    void ClearBuses();
    void DestroyLowLevelBuses();
    void RebuildLowLevelBuses();
    const BusMap& GetBuses() const { return mBuses; }
    // A well-known bus (SoundMessages::BusIndex), or null while unset.
    Bus* GetWellKnownBus(int32_t index) const;
    Bus* FindBus(const Symbol& key) const;
    // The key of the bus a channel plays into: the named bus (in event-system mode a bus path,
    // turned into its key), else, in low-level mode, the bus the configuration assigns to the
    // resource, else the sfx bus. Empty when there is none.
    Symbol ResolveBusKey(const Symbol& bus, const Symbol& resource) const;
    // The channel group of that bus; null when there is none.
    SoundCore::ChannelGroup* FindBusChannelGroup(const Symbol& bus, const Symbol& resource) const;
    static void OnSetBusVolume(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetBusMute(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetBusProperty(void* context, const uint8_t* payload, uint64_t size);

private:
    void PostBusInfo(const Symbol& key, const Bus& bus);
    // The bus of a well-known path ("/", "/Music", ...), or -1.
    static int32_t ClassifyEventBusPath(const Symbol& path);
    void ResetWellKnownBuses();
    // Per tick, low-level mode: fades, then the bus-volume modifiers.
    void UpdateBuses();

    BusMap mBuses;
    Bus* mpWellKnownBuses[5] = {};
    std::shared_ptr<const SoundBusSystem::BusHolder> mpBusConfiguration;
    // The GUID maps' build the event-system buses follow.
    uint64_t mBusMapsBuild = 0;

private:
    // A sound-length question waiting for its sound to open: the loader key and where the
    // asker waits (the first bytes of its question's payload), or, for a command, a report to
    // post instead.
    struct LengthRequest {
        SoundLoaderKey mKey;
        uint8_t mReplySlot[8] = {};
        bool mbReport = false;
    };
    struct StartBlock;
    // Answers when the sound opened or failed; false while it still opens.
    bool AnswerLengthRequest(const LengthRequest& request);
    // Answers at once when it can; otherwise opens the sound and queues the question.
    void AskSoundLength(const LengthRequest& request, bool stream);
    static void ThreadMain(void* startBlock);
    static SoundCore::Result OnSystemCallback(SoundCore::System* system, SoundCore::SystemCallbackType type,
                                              void* user);
    // Posts and flushes the start-up report.
    void Report(bool failed);
    // Releases the event system, the file hooks and the memory pool, as far as they exist.
    void ReleaseLayer();
    // The memory pool, the event system and its low-level system, the file hooks and the
    // system callback; false on failure (what was made stays for ReleaseStudioSystem).
    bool CreateStudioSystem();
    // Releases the event system (and its banks), the file hooks and the memory pool.
    void ReleaseStudioSystem();
    // The first half of the release: channels, sounds, banks, buses, master banks.
    void UnloadMasterBanks();
    // Unloads the two master banks (the strings bank first) where still valid and forgets them.
    void UnloadMasterBankFiles();
    // Answers every waiting length question with 0 (reports are not sent: nobody waits).
    void AnswerLengthRequestsWithNone();

    Thread* mpThread = nullptr;
    SoundEvents::System* mpStudioSystem = nullptr;
    SoundCore::System* mpCoreSystem = nullptr;
    Symbol mMasterBankLocation;
    Symbol mMasterStringsBankLocation;
    SoundEvents::Bank* mpMasterBank = nullptr;
    SoundEvents::Bank* mpMasterStringsBank = nullptr;
    bool mbBusesFromResource = false;
    bool mbEventSystemMode = false;
    bool mbMixerSuspended = false;
    bool mbMasterMuted = false;
    // This object installed the layer's memory pool (and so removes it).
    bool mbOwnsMemoryPool = false;
    // The file hooks are installed.
    bool mbFileSystemInstalled = false;
    // Incremented by the main thread to end the loop.
    std::atomic<uint32_t> mStopRequested{0};
    std::atomic<bool> mbThreadEnded{false};
    SoundGuidMaps mGuidMaps;
    SoundLoader mLoader;
    std::vector<LengthRequest> mLengthRequests;
    // The listener as the last listener message set it.
    Vector3 mListenerPosition;
    Quaternion mListenerRotation;
    bool mbPlayerOriginEnabled = false;
    Vector3 mPlayerOrigin;
    // Written under a hold by the main thread; kept for the scripts that set it.
    double mPauseThreshold = 1.0;
    // The performance counter when the main thread's last frame started.
    uint64_t mMainThreadHeartbeat = 0;
    // The room reverb's fade (low-level mode only).
    SoundReverbBlender mReverb;

    PlatformEvent mWakeEvent;
    SoundMessageHandlerMap mCommandHandlers;
    SoundMessageHandlerMap mRequestHandlers;
    SoundMessageQueue mCommandQueue;
    SoundMessageQueue mRequestQueue;
    SoundMessageQueue* mpReportQueue;
};

} // namespace SoundSystemInternal

// Defined with the types (Channels/SoundChannel.h, Channels/ChannelHandOvers.h).
template <>
struct PtrTraits<SoundSystemInternal::AudioThread::Channel>;
template <>
struct PtrTraits<SoundBusModifierDefinition>;

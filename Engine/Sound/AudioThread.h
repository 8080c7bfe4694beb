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
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "PlatformEvent.h"
#include "SoundEvents.h"
#include "SoundGuidMaps.h"
#include "SoundLoader.h"
#include "SoundMessageQueue.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace SoundBusSystem {
class BusHolder;
struct BusDescription;
} // namespace SoundBusSystem

class Thread;
struct ThreadCreateParams;

namespace SoundSystemInternal {

class AudioThread {
public:
    static constexpr uint64_t kCommandQueueBytes = 81920;
    static constexpr uint64_t kRequestQueueBytes = 1024;
    static constexpr int32_t kMaxChannels = 256;
    static constexpr int32_t kStackBytes = 0x20000;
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
    const Vector3& GetListenerPosition() const { return mListenerPosition; }

    // Loads "Master Bank.bank" and then "Master Bank.strings.bank" from their locations; on any
    // failure nothing stays loaded and the result is false.
    bool LoadMasterBanks(const Symbol& location, const Symbol& stringsLocation);
    // Unloads both master banks, loads them again from the locations found at start-up and
    // rebuilds the name maps. Main thread, while holding the audio thread.
    void ReloadMasterBanks();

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

    // --- Buses (Buses.h, Buses.cpp) ---
    class Bus;
    class EventSystemBus;
    class LowLevelBus;
    using BusMap = std::map<Symbol, Ptr<Bus>>;

    // Main thread, before the thread starts: the bus configuration the low-level tree is built
    // from (null: the five built-in buses from the default description).
    void SetBusConfiguration(std::shared_ptr<const SoundBusSystem::BusHolder> configuration);
    // Builds the buses of the mode (once, at start-up) and reports each to the main thread.
    void BuildBuses();
    void CreateEventSystemBuses();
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
    // A SetBusProperty message changed a reverb scale during this tick.
    bool IsReverbScaleChanged() const { return mbReverbScaleChanged; }

    static void OnSetBusVolume(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetBusMute(void* context, const uint8_t* payload, uint64_t size);
    static void OnSetBusProperty(void* context, const uint8_t* payload, uint64_t size);

private:
    void PostBusInfo(const Symbol& key, const Bus& bus);
    // The bus of a well-known path ("/", "/Music", ...), or -1.
    static int32_t ClassifyEventBusPath(const Symbol& path);
    void ResetWellKnownBuses();
    // Per tick, low-level mode: fades.
    void UpdateBuses();

    BusMap mBuses;
    Bus* mpWellKnownBuses[5] = {};
    std::shared_ptr<const SoundBusSystem::BusHolder> mpBusConfiguration;
    bool mbReverbScaleChanged = false;
    // The GUID maps' build the event-system buses follow.
    uint64_t mBusMapsBuild = 0;

private:
    // A sound-length question waiting for its sound to open: the loader key and where the
    // asker waits (the first bytes of its question's payload).
    struct LengthRequest {
        SoundLoaderKey mKey;
        uint8_t mReplySlot[8] = {};
    };
    struct StartBlock;
    // Answers when the sound opened or failed; false while it still opens.
    bool AnswerLengthRequest(const LengthRequest& request);
    static void ThreadMain(void* startBlock);
    static SoundCore::Result OnSystemCallback(SoundCore::System* system, SoundCore::SystemCallbackType type,
                                              void* user);
    // Posts and flushes the start-up report.
    void Report(bool failed);
    // Releases the event system, the file hooks and the memory pool, as far as they exist.
    void ReleaseLayer();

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

    PlatformEvent mWakeEvent;
    SoundMessageHandlerMap mCommandHandlers;
    SoundMessageHandlerMap mRequestHandlers;
    SoundMessageQueue mCommandQueue;
    SoundMessageQueue mRequestQueue;
    SoundMessageQueue* mpReportQueue;
};

} // namespace SoundSystemInternal

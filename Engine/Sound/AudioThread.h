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
#include "Core/Symbol.h"
#include "PlatformEvent.h"
#include "SoundEvents.h"
#include "SoundGuidMaps.h"
#include "SoundLoader.h"
#include "SoundMessageQueue.h"
#include "SoundReverbBlender.h"

#include <atomic>
#include <cstdint>
#include <vector>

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
    static void OnSetReverb(void* context, const uint8_t* payload, uint64_t size);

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

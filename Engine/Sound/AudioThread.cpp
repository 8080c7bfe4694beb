/*
 * Runs the sound layer on a thread of its own and drives it through messages. StartThread looks up
 * the master banks and creates the thread; ThreadMain builds the layer in Begin, repeats RunOnce
 * until StopThread asks it to stop, then tears it down in End. Other threads talk to it through a
 * command queue and a request queue, whose tables map message ids to static handlers that get the
 * AudioThread as context; results go back through reply slots or the report queue. One flag,
 * mbEventSystemMode, decides whether buses and reverb come from the master banks or from the
 * engine itself. The device can be released and reacquired while the thread keeps ticking, so
 * handlers must cope with null system pointers.
 */
#include "AudioThread.h"

#include "Buses.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Thread/SleepMilliseconds.h"
#include "Core/Thread/Thread.h"
#include "PlatformClock.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLoadRefusal.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/Channels/SoundChannel.h"
#include "SoundHooks.h"
#include "SoundMessages.h"
#include "SoundRequest.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace SoundSystemInternal {

namespace {

// Process-wide, so it affects each AudioThread started after it is set; null selects
// Thread::Create.
std::atomic<AudioThread::ThreadCreator> gThreadCreator{nullptr};

// The low-level system's flags: right-handed 3D coordinates.
constexpr uint32_t kCoreInitFlags = SoundCore::System::kInitRightHanded3D;
// These are the types OnSystemCallback handles. A further case there needs its bit here too, or
// the callback is not asked for it.
constexpr uint32_t kSystemCallbackMask = SoundCore::kSystemDeviceListChanged | SoundCore::kSystemDeviceLost |
                                         SoundCore::kSystemMemoryAllocationFailed;

// Messages whose senders do not wait for an answer. They run after the requests of the same tick,
// in Tick.
const SoundMessageHandlerEntry kCommandTable[] = {
    {SoundMessages::kNotifyPreload, &AudioThread::OnNotifyPreload},
    {SoundMessages::kNotifyPreloadAt, &AudioThread::OnNotifyPreloadAt},
    {SoundMessages::kCancelPreload, &AudioThread::OnCancelPreload},
    {SoundMessages::kLoadBank, &AudioThread::OnLoadBank},
    {SoundMessages::kUnloadBank, &AudioThread::OnUnloadBank},
    {SoundMessages::kLoadDialogBank, &AudioThread::OnLoadDialogBank},
    {SoundMessages::kUnloadDialogBank, &AudioThread::OnUnloadDialogBank},
    {SoundMessages::kUnloadSound, &AudioThread::OnUnloadSound},
    {SoundMessages::kSetListener, &AudioThread::OnSetListener},
    {SoundMessages::kFrameStart, &AudioThread::OnFrameStart},
    {SoundMessages::kRequestSoundLength, &AudioThread::OnRequestSoundLength},
    // Channels.
    {SoundMessages::kStartLowLevelChannel, &AudioThread::OnStartLowLevelChannel},
    {SoundMessages::kStartEventChannel, &AudioThread::OnStartEventChannel},
    {SoundMessages::kStartAmbienceChannel, &AudioThread::OnStartAmbienceChannel},
    {SoundMessages::kStartStreamChannel, &AudioThread::OnStartStreamChannel},
    {SoundMessages::kStopChannel, &AudioThread::OnStopChannel},
    {SoundMessages::kPauseChannel, &AudioThread::OnPauseChannel},
    {SoundMessages::kSetChannelLooping, &AudioThread::OnSetChannelLooping},
    {SoundMessages::kEnableChannelFilter, &AudioThread::OnEnableChannelFilter},
    {SoundMessages::kSetChannelProperty, &AudioThread::OnSetChannelProperty},
    {SoundMessages::kSetChannelParameter, &AudioThread::OnSetChannelParameter},
    {SoundMessages::kSetChannelPosition, &AudioThread::OnSetChannelPosition},
    {SoundMessages::kSetChannelBus, &AudioThread::OnSetChannelBus},
    {SoundMessages::kSetChannelModifier, &AudioThread::OnSetChannelModifier},
    // Reverb.
    {SoundMessages::kSetReverb, &AudioThread::OnSetReverb},
    // Buses.
    {SoundMessages::kSetBusVolume, &AudioThread::OnSetBusVolume},
    {SoundMessages::kSetBusMute, &AudioThread::OnSetBusMute},
    {SoundMessages::kSetBusProperty, &AudioThread::OnSetBusProperty},
};

// The preload and bank messages stand in both tables with the same handlers. Sent as requests they
// run ahead of the tick's commands, for instance before a channel start that is already queued.
const SoundMessageHandlerEntry kRequestTable[] = {
    {SoundMessages::kSetMasterMute, &AudioThread::OnSetMasterMute},
    {SoundMessages::kSetMixerSuspended, &AudioThread::OnSetMixerSuspended},
    {SoundMessages::kGetEventLength, &AudioThread::OnGetEventLength},
    {SoundMessages::kFindEventGuid, &AudioThread::OnFindEventGuid},
    {SoundMessages::kHoldAudioThread, &SoundAudioThreadHold::Handle},
    {SoundMessages::kNotifyPreload, &AudioThread::OnNotifyPreload},
    {SoundMessages::kNotifyPreloadAt, &AudioThread::OnNotifyPreloadAt},
    {SoundMessages::kWaitForPreloads, &AudioThread::OnWaitForPreloads},
    {SoundMessages::kLoadBank, &AudioThread::OnLoadBank},
    {SoundMessages::kUnloadBank, &AudioThread::OnUnloadBank},
    {SoundMessages::kLoadDialogBank, &AudioThread::OnLoadDialogBank},
    {SoundMessages::kUnloadDialogBank, &AudioThread::OnUnloadDialogBank},
    {SoundMessages::kGetSoundLength, &AudioThread::OnGetSoundLength},
    {SoundMessages::kReleaseAudioDevice, &AudioThread::OnReleaseAudioDevice},
    {SoundMessages::kReacquireAudioDevice, &AudioThread::OnReacquireAudioDevice},
    // Channels.
    {SoundMessages::kGetChannelTime, &AudioThread::OnGetChannelTime},
};

// Copies a fixed payload out (payloads may sit at any address); false when it is too short.
template <class T>
bool ReadPayload(const uint8_t* payload, uint64_t size, T* out) {
    // A longer payload is accepted and its extra bytes are ignored. On a short one *out keeps its
    // earlier contents, so callers must not use it after false.
    if (size < sizeof(T)) {
        return false;
    }
    std::memcpy(out, payload, sizeof(T));
    return true;
}

// The location that holds name, as a Symbol; empty when none does.
Symbol FindLocationName(const char* name) {
    Ptr<ResourceConcreteLocation> location = ResourceFindLocation(Symbol(name));
    return location ? location->GetName() : Symbol();
}

// The layer's file name of a resource: "<location>/<resource>", each Symbol in hexadecimal.
void FormatSoundFileName(char (&text)[40], const Symbol& location, const Symbol& resource) {
    // Two 64-bit values take at most 16 digits each, so with the slash and the terminator the
    // longest name needs 34 of the 40 bytes. Digits are not zero-padded: CRCs 0x1A and 0x2B give
    // "1a/2b".
    std::snprintf(text, sizeof(text), "%" PRIx64 "/%" PRIx64, location.GetCRC(), resource.GetCRC());
}

// Loads the bank file of resource in location. A bank that is not there is only missing; one
// that was read and refused is named with the reason, once.
bool LoadBankFile(SoundEvents::System* system, const Symbol& location, const Symbol& resource,
                  SoundEvents::Bank** bank) {
    char name[40];
    FormatSoundFileName(name, location, resource);
    // Opened before the load, so that a reason recorded while the bank is being read can be looked
    // up afterwards.
    LoadRefusalScope refusal;
    const SoundCore::Result result = system->loadBankFile(name, 0, bank);
    // Ok with a null bank still counts as a failure, so callers may use *bank without a check
    // after true.
    if (result == SoundCore::Result::Ok && *bank != nullptr) {
        return true;
    }
    // A result other than BadFile with no recorded reason is treated as a bank that is simply not
    // there, and the function returns false without a report.
    if (result == SoundCore::Result::BadFile || refusal.HasReason()) {
        ReportRefusedResource(ResourceConcreteLocation::FindByName(location).Get(), resource, refusal);
    }
    return false;
}

bool ReadSwitch(const uint8_t* payload, uint64_t size) {
    SoundMessages::Switch value;
    if (size >= sizeof(value)) {
        std::memcpy(&value, payload, sizeof(value));
    }
    return value.mbOn != 0;
}

// The event question after the reply pointer; an empty key when the payload is short.
Symbol ReadEventQuestion(const uint8_t* payload, uint64_t size) {
    uint64_t argumentSize = 0;
    const uint8_t* arguments = SoundRequest::GetArguments(payload, size, &argumentSize);
    SoundMessages::EventQuestion question;
    if (argumentSize >= sizeof(question)) {
        std::memcpy(&question, arguments, sizeof(question));
    }
    return question.mKey;
}

} // namespace

// Start-up arguments for ThreadMain. StartThread allocates the block and the new thread deletes
// it; StartThread deletes it itself only when no thread could be created. Empty locations make
// Begin choose low-level mode.
struct AudioThread::StartBlock {
    AudioThread* mpAudioThread;
    Symbol mMasterBankLocation;
    Symbol mMasterStringsBankLocation;
};

// The two queues differ in what happens when they are full: the command queue grows, while the
// request queue flushes and waits. The report queue belongs to the caller and may be null, in
// which case reports are dropped.
AudioThread::AudioThread(SoundMessageQueue* reportQueue)
    : mCommandQueue(kCommandQueueBytes, true, SoundMessageQueue::Overflow::kGrow),
      mRequestQueue(kRequestQueueBytes, false, SoundMessageQueue::Overflow::kFlushAndWait),
      mpReportQueue(reportQueue) {
    // Starts the heartbeat at the present time, so its age is meaningful before the first
    // OnFrameStart arrives.
    mMainThreadHeartbeat = PlatformQueryPerformanceCounter();
    mWakeEvent.Create(false);
    mRequestQueue.SetWakeEvent(&mWakeEvent);
    mCommandHandlers.Add(kCommandTable, sizeof(kCommandTable) / sizeof(kCommandTable[0]));
    mRequestHandlers.Add(kRequestTable, sizeof(kRequestTable) / sizeof(kRequestTable[0]));
    // The loader calls back through a plain function pointer, so the object travels as an untyped
    // argument. The lambda must therefore stay free of captures.
    mLoader.SetMapsRebuiltHook(
        [](void* self) { static_cast<AudioThread*>(self)->MarkChannelsOfUnknownEvents(); }, this);
}

// The thread is joined first, so nothing is dispatching from the queues while the leftover
// messages are dropped.
AudioThread::~AudioThread() {
    StopThread();
    DropUndeliveredMessages();
}

void AudioThread::SetThreadCreatorForTests(ThreadCreator creator) {
    // The release store pairs with the acquire load in StartThread. A thread that is already
    // running is not affected.
    gThreadCreator.store(creator, std::memory_order_release);
}

// Calling it again while a thread object exists does nothing and returns true. True means that the
// thread was created, not that sound works: whether the layer came up is told later by the
// start-up report.
bool AudioThread::StartThread() {
    if (mpThread != nullptr) {
        return true;
    }
    StartBlock* block = new StartBlock{this, Symbol(), Symbol()};
    // The ambiences' generator: seeded from the counter and the process-wide generator.
    {
        const uint64_t t = PlatformQueryPerformanceCounter();
        const uint32_t a = static_cast<uint32_t>(t);
        const uint32_t high = static_cast<uint32_t>(t >> 32);
        // Keeps the second seed word useful while the counter still fits in 32 bits. A counter of
        // 0x0000000512345678 gives a = 0x12345678 and b = 5; a counter of 1 has no high half, so b
        // = 1 ^ 0x600D600F = 0x600D600E.
        const uint32_t b = high != 0 ? high : a ^ 0x600D600Fu;
        const uint32_t d = GetGlobalRandom().Next();
        const uint32_t c = GetGlobalRandom().Next();
        mRandom.Seed(a, b, c, d);
    }
    // Both master banks are used only when both are found; the strings bank is looked for only
    // when the master bank was.
    const Symbol master = FindLocationName(kMasterBankName);
    // Begin needs both locations, so finding just one has the same effect as finding neither.
    const Symbol strings = master.IsEmpty() ? Symbol() : FindLocationName(kMasterStringsBankName);
    if (!master.IsEmpty() && !strings.IsEmpty()) {
        block->mMasterBankLocation = master;
        block->mMasterStringsBankLocation = strings;
    }
    // Both are reset before the thread exists. StopThread leaves the stop count above zero, and a
    // restarted thread that saw the old count would leave its loop before the first tick.
    mbThreadEnded.store(false, std::memory_order_release);
    mStopRequested.store(0, std::memory_order_release);
    ThreadCreateParams params;
    params.mName = String("Audio Thread");
    params.mpEntry = &AudioThread::ThreadMain;
    params.mpUserData = block;
    params.mRole = eThreadRole_Audio;
    params.mLevelHint = kLevelHint;
    params.mStackSize = kStackBytes;
    params.mScratchSize = kScratchBytes;
    params.mProcessorHint = kProcessorHint;
    const ThreadCreator creator = gThreadCreator.load(std::memory_order_acquire);
    mpThread = creator != nullptr ? creator(params) : Thread::Create(params);
    // No thread took over the block, so it is freed here. mpThread stays null, and StartThread can
    // be called again.
    if (mpThread == nullptr) {
        delete block;
        return false;
    }
    return true;
}

// Must be called from another thread, since Join would otherwise wait for itself. A second call
// finds mpThread null and returns.
void AudioThread::StopThread() {
    if (mpThread == nullptr) {
        return;
    }
    // The loop sees the stop after the tick in progress, whose wait lasts kWakeWaitMs at most.
    mStopRequested.fetch_add(1, std::memory_order_acq_rel);
    mpThread->Join();
    delete mpThread;
    mpThread = nullptr;
}

void AudioThread::ThreadMain(void* startBlock) {
    StartBlock* block = static_cast<StartBlock*>(startBlock);
    AudioThread* self = block->mpAudioThread;
    // When Begin fails, its Report(true) has already released the layer, so End is skipped along
    // with the loop.
    if (self->Begin(block->mMasterBankLocation, block->mMasterStringsBankLocation)) {
        while (self->mStopRequested.load(std::memory_order_acquire) == 0) {
            self->RunOnce();
        }
        self->End();
    }
    delete block;
    // Stored last, with release order, so a reader that sees it with acquire order also sees the
    // layer torn down and the start block gone.
    self->mbThreadEnded.store(true, std::memory_order_release);
}

// Builds the layer on the audio thread. Failing to load the master banks is not an error: the
// system is kept and the engine's own buses are used. Only a failure to create or initialize the
// system makes this return false.
bool AudioThread::Begin(const Symbol& masterBankLocation, const Symbol& masterStringsBankLocation) {
    mbEventSystemMode = false;
    mbBusesFromResource = false;
    mbDeviceReleased = false;
    if (!CreateStudioSystem()) {
        Report(true);
        return false;
    }
    if (!masterBankLocation.IsEmpty() && !masterStringsBankLocation.IsEmpty() &&
        LoadMasterBanks(masterBankLocation, masterStringsBankLocation)) {
        mbEventSystemMode = true;
        mMasterBankLocation = masterBankLocation;
        mMasterStringsBankLocation = masterStringsBankLocation;
    }
    // Depends on the mode chosen just above: low-level mode passes null, as there are no master
    // banks to take events from.
    mGuidMaps.Build(mbEventSystemMode ? mpStudioSystem : nullptr);
    mLoader.Attach(mpCoreSystem, mpStudioSystem, &mGuidMaps);
    // One bus-info report per bus goes ahead of the start-up report.
    BuildBuses();
    Report(false);
    return true;
}

// Tells the main thread how the start went. On failure the mode flags are cleared before the
// report is filled in, so a failed report never claims event-system mode or buses from the banks.
void AudioThread::Report(bool failed) {
    if (failed) {
        // Nothing of the layer outlives a failed start.
        ReleaseLayer();
        mbEventSystemMode = false;
        mbBusesFromResource = false;
    }
    SoundMessages::StartupReport report;
    report.mbFailed = failed ? 1 : 0;
    report.mbBusesFromResource = mbBusesFromResource ? 1 : 0;
    report.mbEventSystemMode = mbEventSystemMode ? 1 : 0;
    if (mpReportQueue != nullptr) {
        mpReportQueue->Post(SoundMessages::kStartupReport, &report, sizeof(report));
        // Flushed at once because after a failed start no tick follows that would do it.
        mpReportQueue->Flush();
    }
}

void AudioThread::AnswerLengthRequestsWithNone() {
    // Questions still waiting are answered (with 0) so that no asker waits for ever.
    for (const LengthRequest& request : mLengthRequests) {
        // Nobody is blocked on a report-style request, so it is dropped without a message. Only
        // requests with a reply slot need an answer here.
        if (request.mbReport) {
            continue;
        }
        const float none = 0.0f;
        SoundRequest::Answer(request.mReplySlot, sizeof(request.mReplySlot), &none, sizeof(none));
    }
    mLengthRequests.clear();
}

// Shared by a failed start and by End, so it must cope with a half-built layer. The loader lets go
// of its sounds and banks while the system that holds them still exists.
void AudioThread::ReleaseLayer() {
    AnswerLengthRequestsWithNone();
    mLoader.Clear();
    // The buses' groups and filters go before the system that owns them.
    ClearBuses();
    ReleaseStudioSystem();
    mGuidMaps.Clear();
}

// On false the layer may be partly built, and the caller has to release it: Begin does so through
// Report(true), ReacquireAudioDevice through ReleaseStudioSystem. The flags set along the way
// record which steps need undoing.
bool AudioThread::CreateStudioSystem() {
    // Comes before the system is created, so that its allocations go to the pool from the start.
    // When the pool was not installed by this call, the flag is false and ReleaseStudioSystem
    // leaves it alone.
    mbOwnsMemoryPool = InstallMemoryPool();
    if (SoundEvents::System::create(&mpStudioSystem) != SoundCore::Result::Ok || mpStudioSystem == nullptr ||
        mpStudioSystem->getCoreSystem(&mpCoreSystem) != SoundCore::Result::Ok || mpCoreSystem == nullptr) {
        return false;
    }
    // The file system and the callback are in place before initialize, so they already cover
    // whatever the system does while it starts.
    InstallFileSystem(mpCoreSystem);
    mbFileSystemInstalled = true;
    mpCoreSystem->setCallback(&AudioThread::OnSystemCallback, kSystemCallbackMask, this);
    return mpStudioSystem->initialize(kMaxChannels, 0, kCoreInitFlags) == SoundCore::Result::Ok;
}

// Undoes CreateStudioSystem in reverse and tolerates any part of it being absent, so calling it
// twice is harmless. The loader is detached first so that it keeps no pointers to the released
// system.
void AudioThread::ReleaseStudioSystem() {
    mLoader.Attach(nullptr, nullptr, nullptr);
    if (mpStudioSystem != nullptr) {
        // Releasing the event system unloads its banks and releases its low-level system.
        mpStudioSystem->release();
        mpStudioSystem = nullptr;
        mpCoreSystem = nullptr;
    }
    // Just cleared, not unloaded: the banks went with the system, and calling unload on them now
    // would touch freed objects.
    mpMasterBank = nullptr;
    mpMasterStringsBank = nullptr;
    if (mbFileSystemInstalled) {
        RemoveFileSystem();
        mbFileSystemInstalled = false;
    }
    // Removed last, because releasing the system still gives memory back to the pool.
    if (mbOwnsMemoryPool) {
        RemoveMemoryPool();
        mbOwnsMemoryPool = false;
    }
}

// Empties the system ahead of its release, from the users down to what they use: channels, waiting
// questions, the loader's sounds and banks, buses, then the master banks. Channels are suspended
// rather than destroyed, so that ReacquireAudioDevice can resume them.
void AudioThread::UnloadMasterBanks() {
    for (const auto& [id, channel] : mChannels) {
        channel->Suspend();
    }
    for (const auto& [id, channel] : mPendingChannels) {
        channel->Suspend();
    }
    AnswerLengthRequestsWithNone();
    mLoader.ReleaseAll();
    mLoader.UnloadUnusedBanks();
    // mbEventSystemMode is left as it is, since ReacquireAudioDevice reads it to choose the
    // matching way to bring the buses back.
    if (mbEventSystemMode) {
        UnlockEventSystemBuses();
    } else {
        DestroyLowLevelBuses();
    }
    UnloadMasterBankFiles();
    mbDeviceReleased = true;
}

void AudioThread::UnloadMasterBankFiles() {
    // The strings bank goes first, the reverse of the loading order. Both pointers end up null
    // even when a bank was no longer valid, so a second call does nothing.
    for (SoundEvents::Bank** bank : {&mpMasterStringsBank, &mpMasterBank}) {
        if (*bank != nullptr && (*bank)->isValid()) {
            (*bank)->unload();
        }
        *bank = nullptr;
    }
}

// Returns false when the device is already released or there is no system. The thread goes on
// ticking afterwards with null system pointers, which is what lets it receive the request to
// reacquire.
bool AudioThread::ReleaseAudioDevice() {
    if (mbDeviceReleased || mpStudioSystem == nullptr) {
        return false;
    }
    UnloadMasterBanks();
    ReleaseStudioSystem();
    return true;
}

// Rebuilds what ReleaseAudioDevice took down and restores the state kept in members. If the system
// cannot be created, mbDeviceReleased stays true, so the request can be sent again later.
bool AudioThread::ReacquireAudioDevice() {
    if (!mbDeviceReleased) {
        return false;
    }
    if (!CreateStudioSystem()) {
        ReleaseStudioSystem();
        return false;
    }
    mbDeviceReleased = false;
    const bool wasEventSystemMode = mbEventSystemMode;
    // The mode can fall from event system to low level here but never rise: when it was low level
    // before, the && skips the bank load.
    mbEventSystemMode =
        wasEventSystemMode && LoadMasterBanks(mMasterBankLocation, mMasterStringsBankLocation);
    mLoader.Attach(mpCoreSystem, mpStudioSystem, &mGuidMaps);
    mLoader.LoadMissingBanks();
    mGuidMaps.Build(mbEventSystemMode ? mpStudioSystem : nullptr);
    if (mbEventSystemMode) {
        ReloadEventSystemBuses();
    } else if (wasEventSystemMode) {
        // The master banks did not come back: the engine's own buses take over, reported anew.
        ClearBuses();
        BuildBuses();
    } else {
        RebuildLowLevelBuses();
    }
    // The new layer and buses start from their defaults: the room reverb, the bus-volume
    // modifiers' cuts, the master mute and the mixer's suspension are handed to them again.
    if (!mbEventSystemMode) {
        // Sent directly because StepReverb pushes values only when the blend reports a step, and a
        // blend that has already settled might never send them to the new system.
        const SoundCore::ReverbProperties properties = mReverb.GetCurrentProperties();
        mpCoreSystem->setReverbProperties(0, &properties);
        mbModifiersDirty = !mModifiers.empty();
    }
    if (Bus* master = GetWellKnownBus(SoundMessages::kBusMaster)) {
        master->mbMasterMute = mbMasterMuted;
        master->ApplyMute();
        master->SetPaused(mbMixerSuspended);
    }
    // Only the suspended state needs handing over, as the system has just been created and nothing
    // has suspended its mixer yet.
    if (mbMixerSuspended) {
        mpCoreSystem->mixerSuspend();
    }
    // Channels resume last, when the buses and the master mute are in place again; resumed
    // earlier, they could be heard despite the mute.
    for (const auto& [id, channel] : mChannels) {
        channel->Resume();
    }
    for (const auto& [id, channel] : mPendingChannels) {
        channel->Resume();
    }
    return true;
}

void AudioThread::OnReleaseAudioDevice(void* context, const uint8_t* payload, uint64_t size) {
    // The answer is sent after the work is done, so an asker that reads 1 knows the device has
    // already been let go.
    const uint8_t done = static_cast<AudioThread*>(context)->ReleaseAudioDevice() ? 1 : 0;
    SoundRequest::Answer(payload, size, &done, sizeof(done));
}

void AudioThread::OnReacquireAudioDevice(void* context, const uint8_t* payload, uint64_t size) {
    const uint8_t done = static_cast<AudioThread*>(context)->ReacquireAudioDevice() ? 1 : 0;
    SoundRequest::Answer(payload, size, &done, sizeof(done));
}

// All or nothing: the members are set only when both banks are loaded. If the strings bank fails,
// the master bank is unloaded again so that none stays behind in low-level mode.
bool AudioThread::LoadMasterBanks(const Symbol& location, const Symbol& stringsLocation) {
    if (location.IsEmpty() || stringsLocation.IsEmpty() || mpStudioSystem == nullptr) {
        return false;
    }
    SoundEvents::Bank* master = nullptr;
    if (!LoadBankFile(mpStudioSystem, location, Symbol(kMasterBankName), &master)) {
        return false;
    }
    SoundEvents::Bank* strings = nullptr;
    if (!LoadBankFile(mpStudioSystem, stringsLocation, Symbol(kMasterStringsBankName), &strings)) {
        master->unload();
        return false;
    }
    mpMasterBank = master;
    mpMasterStringsBank = strings;
    return true;
}

// Loads the master banks afresh from the locations Begin remembered; they are not searched for
// again. Without a system it does nothing.
void AudioThread::ReloadMasterBanks() {
    if (mpStudioSystem == nullptr) {
        return;
    }
    UnloadMasterBankFiles();
    const bool wasEventSystemMode = mbEventSystemMode;
    mbEventSystemMode = LoadMasterBanks(mMasterBankLocation, mMasterStringsBankLocation);
    mGuidMaps.Build(mpStudioSystem);
    if (wasEventSystemMode && !mbEventSystemMode) {
        // The master banks did not come back: the engine's own buses take over, reported anew
        // (the banks' buses must not stay behind in low-level mode).
        ClearBuses();
        BuildBuses();
    } else {
        ReloadEventSystemBuses();
    }
}

// One pass of the thread. The loader updates first, so sounds that have just opened can be
// answered and played in this tick; the event system updates last, so it takes up what the tick's
// handlers changed.
void AudioThread::RunOnce() {
    mLoader.Update();
    Tick();
    if (mpStudioSystem != nullptr) {
        mpStudioSystem->update();
    }
}

void AudioThread::Tick() {
    // A wait that times out skips both queues, but reverb, length questions, channels and buses
    // still advance, so they move on at least about every kWakeWaitMs.
    if (mWakeEvent.WaitTimeout(kWakeWaitMs)) {
        // Reset before the queues are read. A request posted during the dispatch sets the event
        // again and the next tick runs at once; resetting afterwards would lose that signal.
        mWakeEvent.Reset();
        // Requests are always handled before the commands of the same tick.
        mRequestQueue.Dispatch(mRequestHandlers, this);
        // Placed between the queues so that the loader goes over its banks after this tick's bank
        // requests and before commands that may start channels.
        mLoader.RefreshBanks();
        mCommandQueue.Dispatch(mCommandHandlers, this);
    }
    StepReverb();
    // Length questions whose sounds opened (or failed) are answered, in order.
    size_t kept = 0;
    // Compacts the list in place and keeps its order. With questions A, B, C and only B answered,
    // A stays at 0, C moves to 1 and the list shrinks to 2. An answered question gives back the
    // loader request that AskSoundLength made for it.
    for (size_t i = 0; i < mLengthRequests.size(); ++i) {
        if (AnswerLengthRequest(mLengthRequests[i])) {
            mLoader.Release(mLengthRequests[i].mKey, false);
        } else {
            mLengthRequests[kept++] = mLengthRequests[i];
        }
    }
    mLengthRequests.resize(kept);
    UpdateChannels();
    // The channels have seen this tick's reverb-scale change.
    mbReverbScaleChanged = false;
    UpdateBuses();
    if (mpReportQueue != nullptr) {
        mpReportQueue->Flush();
    }
}

// Channels go before the layer, since they play through its sounds and buses. The rest returns to
// its starting values so that a later StartThread does not inherit a mute, a suspension or a room
// reverb.
void AudioThread::End() {
    ReleaseChannels();
    ReleaseLayer();
    mReverb = SoundReverbBlender();
    mbEventSystemMode = false;
    mbMixerSuspended = false;
    mbMasterMuted = false;
    mbDeviceReleased = false;
}

SoundCore::Result AudioThread::OnSystemCallback(SoundCore::System* system, SoundCore::SystemCallbackType type,
                                                void*) {
    if (type == SoundCore::kSystemDeviceListChanged || type == SoundCore::kSystemDeviceLost) {
        int32_t drivers = 0;
        // Falls back to the first driver when the device list changes or the device is lost. With
        // no driver present the setting is left alone until a later callback finds one.
        if (system != nullptr && system->getNumDrivers(&drivers) == SoundCore::Result::Ok && drivers >= 1) {
            system->setDriver(0);
        }
    } else if (type == SoundCore::kSystemMemoryAllocationFailed) {
        SetMemoryPressure();
    }
    return SoundCore::Result::Ok;
}

void AudioThread::OnFrameStart(void* context, const uint8_t*, uint64_t) {
    static_cast<AudioThread*>(context)->mMainThreadHeartbeat = PlatformQueryPerformanceCounter();
}

// Keeps the direction in which the listener hears the sound but takes the distance from the
// player. With the listener at (0,0,0), the player origin at (0,0,8) and a sound at (0,0,10), the
// distance is 2 and the length 10, so the result is (0,0,2).
Vector3 AudioThread::ReprojectToPlayerOrigin(const Vector3& position, bool ignore) const {
    if (!mbPlayerOriginEnabled || ignore) {
        return position;
    }
    const float distance = (position - mPlayerOrigin).Length();
    const Vector3 fromListener = position - mListenerPosition;
    float length = fromListener.Length();
    // A sound closer than about 1e-10 to the listener has no usable direction. Dividing by 1
    // instead avoids a division by zero and leaves the result practically at the listener.
    if (length * length < 1e-20f) {
        length = 1.0f;
    }
    return mListenerPosition + fromListener * (distance / length);
}

void AudioThread::OnSetListener(void* context, const uint8_t* payload, uint64_t size) {
    AudioThread* self = static_cast<AudioThread*>(context);
    SoundMessages::SetListener message;
    if (!ReadPayload(payload, size, &message)) {
        return;
    }
    // Stored before the system check, so ReprojectToPlayerOrigin works with the current listener
    // even while the device is released.
    self->mListenerPosition = Vector3(message.mPosition[0], message.mPosition[1], message.mPosition[2]);
    self->mListenerRotation =
        Quaternion(message.mRotation[0], message.mRotation[1], message.mRotation[2], message.mRotation[3]);
    self->mbPlayerOriginEnabled = message.mbPlayerOriginEnabled != 0;
    self->mPlayerOrigin =
        Vector3(message.mPlayerOrigin[0], message.mPlayerOrigin[1], message.mPlayerOrigin[2]);
    if (self->mpStudioSystem == nullptr) {
        return;
    }
    // The listener looks along +Z with +Y up before rotation, so an identity rotation gives ahead
    // (0,0,1) and above (0,1,0).
    const Vector3 forward = Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), self->mListenerRotation);
    const Vector3 up = Vector3::RotateByQuaternion(Vector3(0.0f, 1.0f, 0.0f), self->mListenerRotation);
    const SoundCore::Vector3 position{self->mListenerPosition.x, self->mListenerPosition.y,
                                      self->mListenerPosition.z};
    // The listener's velocity is always given as zero, so its movement adds no Doppler shift.
    const SoundCore::Vector3 still{};
    const SoundCore::Vector3 ahead{forward.x, forward.y, forward.z};
    const SoundCore::Vector3 above{up.x, up.y, up.z};
    self->mpStudioSystem->setListenerAttributes(0, &position, &still, &ahead, &above);
    // Channels are heard around the new listener.
    for (const auto& [id, channel] : self->mChannels) {
        channel->Reapply3DPosition();
    }
}

void AudioThread::OnSetMasterMute(void* context, const uint8_t* payload, uint64_t size) {
    AudioThread* self = static_cast<AudioThread*>(context);
    // Remembered even when there is no master bus at the moment; ReacquireAudioDevice applies it
    // to the new one.
    self->mbMasterMuted = ReadSwitch(payload, size);
    if (Bus* master = self->GetWellKnownBus(SoundMessages::kBusMaster)) {
        master->mbMasterMute = self->mbMasterMuted;
        master->ApplyMute();
    }
}

void AudioThread::OnSetMixerSuspended(void* context, const uint8_t* payload, uint64_t size) {
    AudioThread* self = static_cast<AudioThread*>(context);
    const bool suspended = ReadSwitch(payload, size);
    if (Bus* master = self->GetWellKnownBus(SoundMessages::kBusMaster)) {
        master->SetPaused(suspended);
    }
    if (self->mpCoreSystem != nullptr) {
        if (suspended) {
            self->mpCoreSystem->mixerSuspend();
        } else {
            self->mpCoreSystem->mixerResume();
        }
    }
    // Kept for ReacquireAudioDevice, which must suspend the mixer of a newly created system again.
    self->mbMixerSuspended = suspended;
}

// An unknown event, a released device or an invalid description all answer 0 seconds, so the asker
// gets a reply on each path. A length of 1500 ms is answered as 1.5.
void AudioThread::OnGetEventLength(void* context, const uint8_t* payload, uint64_t size) {
    AudioThread* self = static_cast<AudioThread*>(context);
    float seconds = 0.0f;
    const SoundEvents::Guid* guid = self->mGuidMaps.FindEventGuid(ReadEventQuestion(payload, size));
    SoundEvents::EventDescription* description = nullptr;
    if (guid != nullptr && self->mpStudioSystem != nullptr &&
        self->mpStudioSystem->getEventByID(guid, &description) == SoundCore::Result::Ok &&
        description != nullptr && description->isValid()) {
        int32_t ms = 0;
        if (description->getLength(&ms) == SoundCore::Result::Ok) {
            seconds = static_cast<float>(ms) * 0.001f;
        }
    }
    SoundRequest::Answer(payload, size, &seconds, sizeof(seconds));
}

void AudioThread::OnFindEventGuid(void* context, const uint8_t* payload, uint64_t size) {
    AudioThread* self = static_cast<AudioThread*>(context);
    // The answer is a Symbol, the key FindKeyByPath gives for the path, and not a Guid.
    const Symbol key = self->mGuidMaps.FindKeyByPath(ReadEventQuestion(payload, size));
    SoundRequest::Answer(payload, size, &key, sizeof(key));
}

// Returns 0 for a null sound, one that failed to open or one whose length cannot be read; 2500 ms
// gives 2.5.
float AudioThread::SoundLengthSeconds(SoundCore::Sound* sound) {
    SoundCore::OpenState state = SoundCore::OpenState::Error;
    if (sound == nullptr || sound->getOpenState(&state) != SoundCore::Result::Ok ||
        state == SoundCore::OpenState::Error) {
        return 0.0f;
    }
    uint32_t ms = 0;
    SoundCore::Result result = sound->getLength(&ms, SoundCore::TimeUnit::Ms);
    // Blocks the audio thread in steps of one millisecond until the length is known. The error
    // state was ruled out above, as a sound that failed to open has no length to wait for.
    while (result == SoundCore::Result::NotReady) {
        SleepMilliseconds(1);
        result = sound->getLength(&ms, SoundCore::TimeUnit::Ms);
    }
    return result == SoundCore::Result::Ok ? static_cast<float>(ms) * 0.001f : 0.0f;
}

// Returns false only while the sound is still opening, and the caller must then keep the request.
// On true it has been answered or reported, with 0 seconds if the sound failed or is not loaded,
// and must not be answered again.
bool AudioThread::AnswerLengthRequest(const LengthRequest& request) {
    float seconds = 0.0f;
    if (SoundCore::Sound* sound = mLoader.GetPlayable(request.mKey, false)) {
        seconds = SoundLengthSeconds(sound);
    } else if (!mLoader.IsFailed(request.mKey) && !mLoader.IsNotLoaded(request.mKey) &&
               mLoader.GetState(request.mKey) != -1) {
        // Still opening.
        return false;
    }
    if (request.mbReport) {
        SoundMessages::SoundLengthReport report;
        report.mName = request.mKey.mName;
        report.mSeconds = seconds;
        if (mpReportQueue != nullptr) {
            mpReportQueue->Post(SoundMessages::kSoundLength, &report, sizeof(report));
        }
        return true;
    }
    SoundRequest::Answer(request.mReplySlot, sizeof(request.mReplySlot), &seconds, sizeof(seconds));
    return true;
}

void AudioThread::AskSoundLength(const LengthRequest& request, bool stream) {
    // A sound that is already playable or has failed is answered without a loader request, so this
    // path has nothing to release.
    if (mLoader.GetPlayable(request.mKey, false) != nullptr || mLoader.IsFailed(request.mKey)) {
        AnswerLengthRequest(request);
        return;
    }
    // Each Request made here is matched by one Release: below when the answer is ready at once,
    // otherwise in Tick when the question leaves the list.
    mLoader.Request(request.mKey, stream ? SoundLoader::kModeStream : SoundLoader::kModeMemory, 0, 0.0f,
                    -1.0f, -1);
    if (!AnswerLengthRequest(request)) {
        mLengthRequests.push_back(request);
    } else {
        mLoader.Release(request.mKey, false);
    }
}

void AudioThread::OnNotifyPreload(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::NotifyPreload message;
    if (ReadPayload(payload, size, &message)) {
        static_cast<AudioThread*>(context)->mLoader.AddEventSamples(message.mFrame, message.mName,
                                                                    message.mStart, message.mEnd);
    }
}

void AudioThread::OnNotifyPreloadAt(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::NotifyPreloadAt message;
    if (ReadPayload(payload, size, &message)) {
        static_cast<AudioThread*>(context)->mLoader.AddProbe(message.mFrame, message.mName, message.mLocation,
                                                             message.mStart, message.mEnd);
    }
}

void AudioThread::OnCancelPreload(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SoundAt message;
    if (ReadPayload(payload, size, &message)) {
        // Gives back one hold on the sound, whereas OnUnloadSound uses ForceRelease for the same
        // kind of key.
        static_cast<AudioThread*>(context)->mLoader.Release(
            SoundLoaderKey{message.mName, message.mLocation, false}, false);
    }
}

void AudioThread::OnUnloadSound(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SoundAt message;
    if (ReadPayload(payload, size, &message)) {
        static_cast<AudioThread*>(context)->mLoader.ForceRelease(
            SoundLoaderKey{message.mName, message.mLocation, false});
    }
}

void AudioThread::OnLoadBank(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::BankForOwner message;
    if (ReadPayload(payload, size, &message)) {
        // Bank references are kept per owner, so OnUnloadBank has to name the same bank, location
        // and owner to take this one back.
        static_cast<AudioThread*>(context)->mLoader.AddBankReference(
            SoundLoaderKey{message.mBank, message.mLocation, false}, message.mOwner);
    }
}

void AudioThread::OnUnloadBank(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::BankForOwner message;
    if (ReadPayload(payload, size, &message)) {
        static_cast<AudioThread*>(context)->mLoader.RemoveBankReference(
            SoundLoaderKey{message.mBank, message.mLocation, false}, message.mOwner);
    }
}

void AudioThread::OnLoadDialogBank(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SoundAt message;
    if (ReadPayload(payload, size, &message)) {
        // Dialog banks share one fixed owner, so the message carries none, and OnUnloadDialogBank
        // must use the same owner name.
        static_cast<AudioThread*>(context)->mLoader.AddBankReference(
            SoundLoaderKey{message.mName, message.mLocation, false}, Symbol(SoundLoader::kDialogOwner));
    }
}

void AudioThread::OnUnloadDialogBank(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SoundAt message;
    if (ReadPayload(payload, size, &message)) {
        static_cast<AudioThread*>(context)->mLoader.RemoveBankReference(
            SoundLoaderKey{message.mName, message.mLocation, false}, Symbol(SoundLoader::kDialogOwner));
    }
}

void AudioThread::OnWaitForPreloads(void* context, const uint8_t* payload, uint64_t size) {
    // Answers at once whether the loader is idle instead of waiting here: the loader is updated by
    // this same thread, so a wait would never end. An asker that gets 0 has to ask again.
    const uint8_t idle = static_cast<AudioThread*>(context)->mLoader.IsIdle() ? 1 : 0;
    SoundRequest::Answer(payload, size, &idle, sizeof(idle));
}

void AudioThread::OnGetSoundLength(void* context, const uint8_t* payload, uint64_t size) {
    AudioThread* self = static_cast<AudioThread*>(context);
    uint64_t argumentSize = 0;
    const uint8_t* arguments = SoundRequest::GetArguments(payload, size, &argumentSize);
    SoundMessages::SoundLengthQuestion question;
    LengthRequest request;
    // Without a whole reply slot there is nowhere to send an answer, so the message is dropped.
    if (size < sizeof(request.mReplySlot)) {
        return;
    }
    // The slot is copied because the answer may come several ticks later, when the payload in the
    // queue is no longer there to read.
    std::memcpy(request.mReplySlot, payload, sizeof(request.mReplySlot));
    if (!ReadPayload(arguments, argumentSize, &question)) {
        const float none = 0.0f;
        // The asker is waiting, so unreadable arguments are still answered, with 0 seconds.
        SoundRequest::Answer(payload, size, &none, sizeof(none));
        return;
    }
    request.mKey = SoundLoaderKey{question.mName, question.mLocation, false};
    self->AskSoundLength(request, question.mbStream != 0);
}

void AudioThread::OnRequestSoundLength(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SoundLengthQuestion question;
    if (!ReadPayload(payload, size, &question)) {
        return;
    }
    LengthRequest request;
    request.mKey = SoundLoaderKey{question.mName, question.mLocation, false};
    // Marks a question nobody waits on: its reply slot is not used, and AnswerLengthRequest posts
    // the length to the report queue instead.
    request.mbReport = true;
    static_cast<AudioThread*>(context)->AskSoundLength(request, question.mbStream != 0);
}

void AudioThread::OnSetReverb(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SetReverb message;
    if (ReadPayload(payload, size, &message)) {
        // Sets only the target; StepReverb moves towards it tick by tick. In event-system mode the
        // target is stored but not sent to the system.
        static_cast<AudioThread*>(context)->mReverb.SetTarget(message.mValues);
    }
}

void AudioThread::StepReverb() {
    // In event-system mode the room sound is a snapshot of the banks: the layer's reverb is left
    // alone.
    if (mbEventSystemMode || mpCoreSystem == nullptr) {
        return;
    }
    // The blend is given the clock and not a tick count, because ticks vary in length with the
    // wake event. Properties are sent to the system only when Step reports a change.
    if (mReverb.Step(PlatformQueryPerformanceCounter(), PlatformQueryPerformanceFrequency())) {
        const SoundCore::ReverbProperties properties = mReverb.GetCurrentProperties();
        mpCoreSystem->setReverbProperties(0, &properties);
    }
}

} // namespace SoundSystemInternal

#include "AudioThread.h"

#include "Core/Thread/Thread.h"
#include "PlatformClock.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "SoundHooks.h"
#include "SoundMessages.h"
#include "SoundRequest.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace SoundSystemInternal {

namespace {

std::atomic<AudioThread::ThreadCreator> gThreadCreator{nullptr};

// The low-level system's flags: right-handed 3D coordinates.
constexpr uint32_t kCoreInitFlags = SoundCore::System::kInitRightHanded3D;
constexpr uint32_t kSystemCallbackMask = SoundCore::kSystemDeviceListChanged | SoundCore::kSystemDeviceLost |
                                         SoundCore::kSystemMemoryAllocationFailed;

const SoundMessageHandlerEntry kCommandTable[] = {
    {SoundMessages::kFrameStart, &AudioThread::OnFrameStart},
};

const SoundMessageHandlerEntry kRequestTable[] = {
    {SoundMessages::kSetMasterMute, &AudioThread::OnSetMasterMute},
    {SoundMessages::kSetMixerSuspended, &AudioThread::OnSetMixerSuspended},
    {SoundMessages::kGetEventLength, &AudioThread::OnGetEventLength},
    {SoundMessages::kFindEventGuid, &AudioThread::OnFindEventGuid},
    {SoundMessages::kHoldAudioThread, &SoundAudioThreadHold::Handle},
};

// The location that holds name, as a Symbol; empty when none does.
Symbol FindLocationName(const char* name) {
    Ptr<ResourceConcreteLocation> location = ResourceFindLocation(Symbol(name));
    return location ? location->GetName() : Symbol();
}

// The layer's file name of a resource: "<location>/<resource>", each Symbol in hexadecimal.
void FormatSoundFileName(char (&text)[40], const Symbol& location, const Symbol& resource) {
    std::snprintf(text, sizeof(text), "%" PRIx64 "/%" PRIx64, location.GetCRC(), resource.GetCRC());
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

struct AudioThread::StartBlock {
    AudioThread* mpAudioThread;
    Symbol mMasterBankLocation;
    Symbol mMasterStringsBankLocation;
};

AudioThread::AudioThread(SoundMessageQueue* reportQueue)
    : mCommandQueue(kCommandQueueBytes, true, SoundMessageQueue::Overflow::kGrow),
      mRequestQueue(kRequestQueueBytes, false, SoundMessageQueue::Overflow::kFlushAndWait),
      mpReportQueue(reportQueue) {
    mMainThreadHeartbeat = PlatformQueryPerformanceCounter();
    mWakeEvent.Create(false);
    mRequestQueue.SetWakeEvent(&mWakeEvent);
    mCommandHandlers.Add(kCommandTable, sizeof(kCommandTable) / sizeof(kCommandTable[0]));
    mRequestHandlers.Add(kRequestTable, sizeof(kRequestTable) / sizeof(kRequestTable[0]));
}

AudioThread::~AudioThread() {
    StopThread();
}

void AudioThread::SetThreadCreatorForTests(ThreadCreator creator) {
    gThreadCreator.store(creator, std::memory_order_release);
}

bool AudioThread::StartThread() {
    if (mpThread != nullptr) {
        return true;
    }
    StartBlock* block = new StartBlock{this, Symbol(), Symbol()};
    // Both master banks are used only when both are found; the strings bank is looked for only
    // when the master bank was.
    const Symbol master = FindLocationName(kMasterBankName);
    const Symbol strings = master.IsEmpty() ? Symbol() : FindLocationName(kMasterStringsBankName);
    if (!master.IsEmpty() && !strings.IsEmpty()) {
        block->mMasterBankLocation = master;
        block->mMasterStringsBankLocation = strings;
    }
    mbThreadEnded.store(false, std::memory_order_release);
    mStopRequested.store(0, std::memory_order_release);
    ThreadCreateParams params;
    params.mName = String("Audio Thread");
    params.mpEntry = &AudioThread::ThreadMain;
    params.mpUserData = block;
    params.mStackSize = kStackBytes;
    const ThreadCreator creator = gThreadCreator.load(std::memory_order_acquire);
    mpThread = creator != nullptr ? creator(params) : Thread::Create(params);
    if (mpThread == nullptr) {
        delete block;
        return false;
    }
    return true;
}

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
    if (self->Begin(block->mMasterBankLocation, block->mMasterStringsBankLocation)) {
        while (self->mStopRequested.load(std::memory_order_acquire) == 0) {
            self->RunOnce();
        }
        self->End();
    }
    delete block;
    self->mbThreadEnded.store(true, std::memory_order_release);
}

bool AudioThread::Begin(const Symbol& masterBankLocation, const Symbol& masterStringsBankLocation) {
    mbEventSystemMode = false;
    mbBusesFromResource = false;
    mbOwnsMemoryPool = InstallMemoryPool();
    if (SoundEvents::System::create(&mpStudioSystem) != SoundCore::Result::Ok || mpStudioSystem == nullptr ||
        mpStudioSystem->getCoreSystem(&mpCoreSystem) != SoundCore::Result::Ok || mpCoreSystem == nullptr) {
        Report(true);
        return false;
    }
    InstallFileSystem(mpCoreSystem);
    mbFileSystemInstalled = true;
    mpCoreSystem->setCallback(&AudioThread::OnSystemCallback, kSystemCallbackMask, this);
    if (mpStudioSystem->initialize(kMaxChannels, 0, kCoreInitFlags) != SoundCore::Result::Ok) {
        Report(true);
        return false;
    }
    if (!masterBankLocation.IsEmpty() && !masterStringsBankLocation.IsEmpty() &&
        LoadMasterBanks(masterBankLocation, masterStringsBankLocation)) {
        mbEventSystemMode = true;
        mMasterBankLocation = masterBankLocation;
        mMasterStringsBankLocation = masterStringsBankLocation;
    }
    mGuidMaps.Build(mbEventSystemMode ? mpStudioSystem : nullptr);
    Report(false);
    return true;
}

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
        mpReportQueue->Flush();
    }
}

void AudioThread::ReleaseLayer() {
    if (mpStudioSystem != nullptr) {
        // Releasing the event system unloads its banks and releases its low-level system.
        mpStudioSystem->release();
        mpStudioSystem = nullptr;
        mpCoreSystem = nullptr;
    }
    mpMasterBank = nullptr;
    mpMasterStringsBank = nullptr;
    mGuidMaps.Clear();
    if (mbFileSystemInstalled) {
        RemoveFileSystem();
        mbFileSystemInstalled = false;
    }
    if (mbOwnsMemoryPool) {
        RemoveMemoryPool();
        mbOwnsMemoryPool = false;
    }
}

bool AudioThread::LoadMasterBanks(const Symbol& location, const Symbol& stringsLocation) {
    if (location.IsEmpty() || stringsLocation.IsEmpty() || mpStudioSystem == nullptr) {
        return false;
    }
    char name[40];
    FormatSoundFileName(name, location, Symbol(kMasterBankName));
    SoundEvents::Bank* master = nullptr;
    if (mpStudioSystem->loadBankFile(name, 0, &master) != SoundCore::Result::Ok || master == nullptr) {
        return false;
    }
    FormatSoundFileName(name, stringsLocation, Symbol(kMasterStringsBankName));
    SoundEvents::Bank* strings = nullptr;
    if (mpStudioSystem->loadBankFile(name, 0, &strings) != SoundCore::Result::Ok || strings == nullptr) {
        master->unload();
        return false;
    }
    mpMasterBank = master;
    mpMasterStringsBank = strings;
    return true;
}

void AudioThread::RunOnce() {
    Tick();
    if (mpStudioSystem != nullptr) {
        mpStudioSystem->update();
    }
}

void AudioThread::Tick() {
    if (mWakeEvent.WaitTimeout(kWakeWaitMs)) {
        mWakeEvent.Reset();
        // Requests are always handled before the commands of the same tick.
        mRequestQueue.Dispatch(mRequestHandlers, this);
        mCommandQueue.Dispatch(mCommandHandlers, this);
    }
    if (mpReportQueue != nullptr) {
        mpReportQueue->Flush();
    }
}

void AudioThread::End() {
    ReleaseLayer();
    mbEventSystemMode = false;
    mbMixerSuspended = false;
    mbMasterMuted = false;
}

SoundCore::Result AudioThread::OnSystemCallback(SoundCore::System* system, SoundCore::SystemCallbackType type,
                                                void*) {
    if (type == SoundCore::kSystemDeviceListChanged || type == SoundCore::kSystemDeviceLost) {
        int32_t drivers = 0;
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

void AudioThread::OnSetMasterMute(void* context, const uint8_t* payload, uint64_t size) {
    AudioThread* self = static_cast<AudioThread*>(context);
    self->mbMasterMuted = ReadSwitch(payload, size);
    SoundCore::ChannelGroup* master = nullptr;
    if (self->mpCoreSystem != nullptr &&
        self->mpCoreSystem->getMasterChannelGroup(&master) == SoundCore::Result::Ok) {
        master->setMute(self->mbMasterMuted);
    }
}

void AudioThread::OnSetMixerSuspended(void* context, const uint8_t* payload, uint64_t size) {
    AudioThread* self = static_cast<AudioThread*>(context);
    const bool suspended = ReadSwitch(payload, size);
    if (self->mpCoreSystem != nullptr) {
        SoundCore::ChannelGroup* master = nullptr;
        if (self->mpCoreSystem->getMasterChannelGroup(&master) == SoundCore::Result::Ok) {
            master->setPaused(suspended);
        }
        if (suspended) {
            self->mpCoreSystem->mixerSuspend();
        } else {
            self->mpCoreSystem->mixerResume();
        }
    }
    self->mbMixerSuspended = suspended;
}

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
    const Symbol key = self->mGuidMaps.FindKeyByPath(ReadEventQuestion(payload, size));
    SoundRequest::Answer(payload, size, &key, sizeof(key));
}

} // namespace SoundSystemInternal

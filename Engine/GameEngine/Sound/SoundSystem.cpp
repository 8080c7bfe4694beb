/*
 * Owns the two halves of the sound system, the main thread's half and the audio thread, and passes
 * the game's calls on to them. Initialize creates the single instance and blocks until the audio
 * thread has reported or failed; Shutdown stops the thread before it deletes the instance. Calls
 * that can wait post messages on the command queue, calls whose effect or answer is needed at once
 * use the request queue and block, and a few hold the audio thread while they touch its data
 * directly. Without audio, the calls that post or ask return early with a neutral result.
 */
#include "SoundSystem.h"

#include "Core/Thread/SleepMilliseconds.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceKeyCallback.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/AudioThread.h"
#include "Sound/BusDescription.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundRequest.h"
#include "Sound/SoundWaveMaps.h"
#include "SoundMainThread.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

SoundSystem* gSoundSystem = nullptr;
// A rescan asked for before the system existed; the next system starts with it.
bool gPendingBankMapRescan = false;
bool gUserLanguageCallbackInstalled = false;
// Written on the main thread, read by the audio thread when it starts dialog events.
std::atomic<uint32_t> gUserLanguageIndex{1};
// The context of the preference callback, which names it for removal.
int gUserLanguageCallbackContext = 0;

const Symbol kUserLanguageKey("UserLanguageInt");
// The same text names the preference key and the event parameter that PlayFireAndForgetEvent fills
// from it.
constexpr const char* kUserLanguageName = "UserLanguageInt";
// How often start-up looks for the audio thread's report.
constexpr int32_t kStartupPollMs = 16;

// The language index of a language's name; 0 when the name is unknown.
uint32_t LanguageIndexOf(const String& name) {
    uint32_t index = 0;
    if (!Localization::GetLanguageIndex(Symbol(name.c_str()), index)) {
        return 0;
    }
    return index;
}

void OnUserLanguageChanged(void*, const String& value) {
    // An unknown language name gives 0 and leaves the stored index as it was, so dialog events
    // keep the last language that was recognised.
    const uint32_t index = LanguageIndexOf(value);
    if (index != 0) {
        gUserLanguageIndex.exchange(index, std::memory_order_acq_rel);
    }
}

PropertySet* Preferences() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    // GetObject is reached only when the preferences are already loaded, so this gives null
    // instead of starting a load.
    return preferences.IsLoaded() ? static_cast<PropertySet*>(preferences.GetObject()) : nullptr;
}

void InstallUserLanguageCallback() {
    if (gUserLanguageCallbackInstalled) {
        return;
    }
    PropertySet* preferences = Preferences();
    // Without the preferences or the key nothing is installed, and gUserLanguageIndex keeps its
    // value, which is 1 at program start.
    if (preferences == nullptr || !preferences->ExistKey(kUserLanguageKey, true)) {
        return;
    }
    std::unique_ptr<FunctionBase> callback =
        PreferenceKeyCallback<String>::Create(&OnUserLanguageChanged, &gUserLanguageCallbackContext);
    // The flag is set only when the property set accepted the callback, so
    // RemoveUserLanguageCallback never asks for the removal of one that was not added.
    if (callback != nullptr && preferences->AddKeyCallback(kUserLanguageKey, std::move(callback))) {
        gUserLanguageCallbackInstalled = true;
    }
}

void RemoveUserLanguageCallback() {
    if (!gUserLanguageCallbackInstalled) {
        return;
    }
    // Cleared before the preferences are looked up: when they are no longer loaded or the key is
    // gone, there is nothing left to remove and the callback counts as removed.
    gUserLanguageCallbackInstalled = false;
    PropertySet* preferences = Preferences();
    if (preferences != nullptr && preferences->ExistKey(kUserLanguageKey, true)) {
        preferences->RemoveKeyCallback(
            kUserLanguageKey,
            PreferenceKeyCallback<String>(&OnUserLanguageChanged, &gUserLanguageCallbackContext));
    }
}

// Reads "master.audiobus" when it exists: a counted copy the audio thread builds its buses
// from. Null when there is none (the five built-in buses are used).
std::shared_ptr<const SoundBusSystem::BusHolder> LoadBusResource() {
    const Symbol name(SoundBusSystem::BusHolder::kMasterResourceName);
    Handle<SoundBusSystem::BusHolder> handle(name);
    if (!handle.EnsureLoaded()) {
        return nullptr;
    }
    const auto* loaded = static_cast<const SoundBusSystem::BusHolder*>(handle.GetObject());
    if (loaded == nullptr) {
        return nullptr;
    }
    // The caller gets a holder object of its own instead of a pointer into the resource, so the
    // holder's lifetime follows the shared_ptr count and not the loading state of the resource.
    auto copy = std::make_shared<SoundBusSystem::BusHolder>();
    copy->masterBus = loaded->masterBus;
    copy->assetMap = loaded->assetMap;
    return copy;
}

} // namespace

// mpMainThread has to exist before mpAudioThread, whose constructor takes the address of its
// report queue. Members are initialised in the order the class declares them, whatever the order
// written here, so the declarations must keep the main half first. Everything the body sets is in
// place before Initialize starts the thread.
SoundSystem::SoundSystem()
    : mpMainThread(std::make_unique<SoundSystemInternal::MainThread>()),
      mpAudioThread(std::make_unique<SoundSystemInternal::AudioThread>(&mpMainThread->GetReportQueue())),
      mpWaveMaps(std::make_unique<SoundWaveMaps>()) {
    mpMainThread->Connect(mpAudioThread.get());
    // Voice lines find their files in the wave maps, and events play in the user's language.
    mpAudioThread->SetWaveMaps(mpWaveMaps.get());
    SoundSystemInternal::AudioThread::SetUserLanguageSource(&SoundSystem::GetUserLanguageIndex);
    mpBusResource = LoadBusResource();
    mpAudioThread->SetBusConfiguration(mpBusResource);
}

SoundSystem::~SoundSystem() {
    // The audio thread ends before either half goes.
    mpAudioThread->StopThread();
}

// Blocks the caller until start-up is decided. When the thread cannot start, the instance is kept
// and only marked as failed, so Get still gives an object afterwards. A call while an instance
// exists leaves that instance as it is.
void SoundSystem::Initialize() {
    SoundBusSystem::CreateDefaultBusDescription();
    if (gSoundSystem != nullptr) {
        return;
    }
    ResetSceneAudioVolumes();
    gSoundSystem = new SoundSystem();
    // Takes over a rescan asked for before creation. The pending flag is then cleared, so that a
    // system created after a later Shutdown does not rescan for the same request.
    gSoundSystem->mpMainThread->mbRescanBankMaps = gPendingBankMapRescan;
    gPendingBankMapRescan = false;
    if (!gSoundSystem->mpAudioThread->StartThread()) {
        gSoundSystem->mpMainThread->SetStartupFailed();
    }
    gSoundSystem->WaitForStartup();
    InstallUserLanguageCallback();
}

void SoundSystem::WaitForStartup() {
    SoundSystemInternal::MainThread& main = *mpMainThread;
    while (!main.IsStartupReplyReceived()) {
        SleepMilliseconds(kStartupPollMs);
        // The thread's end is read before the reports, so a report posted before it ended is
        // seen by this dispatch or the last one.
        const bool ended = mpAudioThread->HasThreadEnded();
        // Stops at the start-up reply even when more reports are queued; those are left for a
        // later dispatch.
        while (main.DispatchReports() && !main.IsStartupReplyReceived()) {
        }
        // A thread that ended without a reply will never send one, and this loop would wait for
        // ever, so its end counts as a failed start.
        if (ended && !main.IsStartupReplyReceived()) {
            main.SetStartupFailed();
        }
    }
}

void SoundSystem::Shutdown() {
    if (gSoundSystem == nullptr) {
        return;
    }
    // Removed first, while the rest of the system still stands; Initialize installs it again for
    // the next instance.
    RemoveUserLanguageCallback();
    // The thread stops while the instance is still whole and gSoundSystem still points to it. The
    // destructor calls StopThread once more, so StopThread has to accept a thread that is already
    // stopped.
    gSoundSystem->mpAudioThread->StopThread();
    delete gSoundSystem;
    gSoundSystem = nullptr;
    // Undoes the CreateDefaultBusDescription of Initialize, and comes last, when neither half
    // exists any more.
    SoundBusSystem::DeleteDefaultBusDescription();
}

bool SoundSystem::IsCreated() {
    return gSoundSystem != nullptr;
}

SoundSystem* SoundSystem::Get() {
    return gSoundSystem;
}

void SoundSystem::Update() {
    // The game loop can call this without checks: before Initialize, after Shutdown and without
    // audio it does nothing.
    if (gSoundSystem != nullptr && gSoundSystem->IsAudioAvailable()) {
        gSoundSystem->mpMainThread->Frame();
    }
}

String SoundSystem::GetFMODVersionString(bool withPatch) {
    // The version's hexadecimal digit groups read as decimal numbers: 0001 10 02.
    const int major = static_cast<int>(kApiVersion >> 16 & 0xFFFF);
    const int minor = static_cast<int>(kApiVersion >> 8 & 0xFF);
    const int patch = static_cast<int>(kApiVersion & 0xFF);
    // Reads each hexadecimal digit as a decimal one: 0x10 gives 1 * 10 + 0 = 10, where printing
    // the number directly would give 16. So 0x00011002 splits into 1, 0x10 and 0x02 and becomes
    // "1.10.02", or "1.10" without the patch.
    auto digits = [](int value) {
        return (value >> 12 & 0xF) * 1000 + (value >> 8 & 0xF) * 100 + (value >> 4 & 0xF) * 10 +
               (value & 0xF);
    };
    char text[32];
    if (withPatch) {
        std::snprintf(text, sizeof(text), "%d.%02d.%02d", digits(major), digits(minor), digits(patch));
    } else {
        std::snprintf(text, sizeof(text), "%d.%02d", digits(major), digits(minor));
    }
    return String(text);
}

uint32_t SoundSystem::GetUserLanguageIndex() {
    // The constructor hands this function to the audio thread, so it can run there as well as on
    // the main thread. It may therefore touch nothing but the atomic; the acquire load pairs with
    // the exchange in OnUserLanguageChanged.
    return gUserLanguageIndex.load(std::memory_order_acquire);
}

void SoundSystem::RequestBankMapRescan() {
    if (gSoundSystem != nullptr) {
        // Only a flag is set, so several requests made before it is read lead to one rescan.
        gSoundSystem->mpMainThread->mbRescanBankMaps = true;
    } else {
        gPendingBankMapRescan = true;
    }
}

void SoundSystem::SetMixerSuspendedIfCreated(bool suspended) {
    if (gSoundSystem != nullptr) {
        gSoundSystem->SetMixerSuspended(suspended);
    }
}

void SoundSystem::SetMasterMuteIfCreated(bool mute) {
    if (gSoundSystem != nullptr) {
        gSoundSystem->SetMasterMute(mute);
    }
}

void SoundSystem::WaitForAudioThreadIfCreated() {
    if (gSoundSystem != nullptr) {
        gSoundSystem->WaitForAudioThread();
        gSoundSystem->WaitForAudioThread();
    }
}

bool SoundSystem::IsAudioAvailable() const {
    return !mpMainThread->IsAudioUnavailable();
}

int32_t SoundSystem::OpenUserStream(const SoundMessages::StartStreamChannel& start) {
    return mpMainThread->OpenUserStream(start);
}

void SoundSystem::CloseUserStream(int32_t id) {
    mpMainThread->CloseUserStream(id);
}

uint64_t SoundSystem::GetChannelsStarted() const {
    return mpMainThread->GetChannelsStarted();
}

uint64_t SoundSystem::GetChannelsEnded() const {
    return mpMainThread->GetChannelsEnded();
}

bool SoundSystem::IsEventSystemMode() const {
    return mpMainThread->IsEventSystemAvailable();
}

bool SoundSystem::IsBusesFromResource() const {
    return mpMainThread->IsBusesFromResource();
}

// Posts on the request queue and waits for the flush, so the caller does not go on while the
// switch is still queued. Without audio the request is dropped and not remembered for later.
void SoundSystem::SetMasterMute(bool mute) {
    if (!IsAudioAvailable()) {
        return;
    }
    SoundMessages::Switch value;
    value.mbOn = mute ? 1 : 0;
    SoundMessageQueue& requests = mpAudioThread->GetRequestQueue();
    requests.Post(SoundMessages::kSetMasterMute, &value, sizeof(value));
    requests.FlushAndWait(mpAudioThread->GetWakeEvent());
}

// Takes the same blocking path as SetMasterMute, so code that depends on the mixer's state can
// follow the call directly.
void SoundSystem::SetMixerSuspended(bool suspended) {
    if (!IsAudioAvailable()) {
        return;
    }
    SoundMessages::Switch value;
    value.mbOn = suspended ? 1 : 0;
    SoundMessageQueue& requests = mpAudioThread->GetRequestQueue();
    requests.Post(SoundMessages::kSetMixerSuspended, &value, sizeof(value));
    requests.FlushAndWait(mpAudioThread->GetWakeEvent());
}

bool SoundSystem::ReleaseAudioDevice() {
    // Starts at 0, so that a result of true needs all three: audio is available, the question was
    // answered, and the audio thread wrote a nonzero answer.
    uint8_t done = 0;
    return IsAudioAvailable() &&
           SoundRequest::Ask(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                             SoundMessages::kReleaseAudioDevice, nullptr, 0, &done) &&
           done != 0;
}

bool SoundSystem::ReacquireAudioDevice() {
    // As in ReleaseAudioDevice, an unanswered question leaves this at 0 and reads as failure.
    uint8_t done = 0;
    return IsAudioAvailable() &&
           SoundRequest::Ask(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                             SoundMessages::kReacquireAudioDevice, nullptr, 0, &done) &&
           done != 0;
}

// Blocks until the audio thread has answered. A result of 0 also stands for no audio and for a
// question that failed, so a caller that needs a real duration has to treat 0 as unknown.
float SoundSystem::GetEventLength(const Symbol& eventKey) {
    float seconds = 0.0f;
    if (!IsAudioAvailable()) {
        return seconds;
    }
    SoundMessages::EventQuestion question;
    question.mKey = eventKey;
    if (!SoundRequest::Ask(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                           SoundMessages::kGetEventLength, &question, sizeof(question), &seconds)) {
        return 0.0f;
    }
    return seconds;
}

Symbol SoundSystem::FindEventByName(const String& name) {
    Symbol key;
    if (!IsAudioAvailable()) {
        return key;
    }
    const char* text = name.c_str();
    constexpr const char kPrefix[] = "event:";
    // The prefix is optional: "event:/Music/Theme" is looked up as "/Music/Theme", and a name
    // without it is used unchanged. The array's size is 7 with its terminator, so the subtraction
    // compares and skips exactly 6 characters.
    if (std::strncmp(text, kPrefix, sizeof(kPrefix) - 1) == 0) {
        text += sizeof(kPrefix) - 1;
    }
    SoundMessages::EventQuestion question;
    question.mKey = Symbol(text);
    if (!SoundRequest::Ask(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                           SoundMessages::kFindEventGuid, &question, sizeof(question), &key)) {
        return Symbol();
    }
    return key;
}

// Starts an event straight on the studio system from the calling thread, with no message and no
// channel id, so the caller cannot stop or change it afterwards. Gives false when there is no
// studio system, the event is not found, no instance can be made, the named parameter is refused
// or the start fails.
bool SoundSystem::PlayFireAndForgetEvent(const String& path, const char* parameterName, float parameterValue,
                                         float volume) {
    SoundEvents::System* studio = IsAudioAvailable() ? mpAudioThread->GetStudioSystem() : nullptr;
    if (studio == nullptr) {
        return false;
    }
    SoundEvents::EventDescription* description = nullptr;
    SoundEvents::EventInstance* instance = nullptr;
    if (studio->getEvent(path.c_str(), &description) != SoundCore::Result::Ok || description == nullptr ||
        description->createInstance(&instance) != SoundCore::Result::Ok || instance == nullptr) {
        return false;
    }
    // A null or empty name means that the caller sets no parameter; parameterValue is then
    // ignored.
    const bool named = parameterName != nullptr && parameterName[0] != '\0';
    if (named && instance->setParameterValue(parameterName, parameterValue) != SoundCore::Result::Ok) {
        // The instance already exists here, so this early exit has to release it too.
        instance->release();
        return false;
    }
    SoundEvents::ParameterDescription language;
    // A language the caller passed as its own parameter wins over the preference, and an event
    // that lacks the parameter is left alone.
    if (!(named && Symbol(parameterName) == kUserLanguageKey) &&
        description->getParameter(kUserLanguageName, &language) == SoundCore::Result::Ok) {
        PropertySet* preferences = Preferences();
        const String* value =
            preferences != nullptr ? preferences->GetKeyValue<String>(kUserLanguageKey) : nullptr;
        const uint32_t index = value != nullptr ? LanguageIndexOf(*value) : 0;
        // With no preference or an unknown language the parameter keeps the event's own default.
        if (index != 0) {
            instance->setParameterValue(kUserLanguageName, static_cast<float>(index));
        }
    }
    // A clearly negative volume, such as -1, means that the event keeps its own volume. The small
    // tolerance treats rounding noise around zero as a real volume: -0.0000005 still reaches
    // setVolume.
    if (volume >= -0.000001f) {
        instance->setVolume(volume);
    }
    // The result is kept and not returned at once, because the instance has to be released whether
    // or not it started.
    const bool started = instance->start() == SoundCore::Result::Ok;
    // The layer frees a released instance when it ends.
    instance->release();
    return started;
}

size_t SoundSystem::GetEventBusCount() {
    if (!IsAudioAvailable() || !IsEventSystemMode()) {
        return 0;
    }
    // The GUID maps belong to the audio thread, so it is held while their size is read; the hold
    // ends with the scope. When the thread could not be held the maps are not touched and the
    // count is 0.
    SoundAudioThreadHold hold(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                              SoundMessages::kHoldAudioThread);
    return hold.IsHeld() ? mpAudioThread->GetGuidMaps().GetBuses().size() : 0;
}

void SoundSystem::ReloadMasterBus() {
    if (!IsAudioAvailable()) {
        return;
    }
    SoundAudioThreadHold hold(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                              SoundMessages::kHoldAudioThread);
    // Banks are reloaded directly on the audio thread's object, which is allowed only while that
    // thread stands still; without the hold the reload is skipped.
    if (hold.IsHeld()) {
        mpAudioThread->ReloadMasterBanks();
    }
}

void SoundSystem::SetAudioThreadPauseThreshold(float seconds) {
    if (!IsAudioAvailable()) {
        return;
    }
    SoundAudioThreadHold hold(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                              SoundMessages::kHoldAudioThread);
    // The threshold is written only under the hold, so the audio thread does not read it halfway
    // through the change. A failed hold leaves the old value in force.
    if (hold.IsHeld()) {
        mpAudioThread->SetPauseThreshold(static_cast<double>(seconds));
    }
}

double SoundSystem::GetAudioThreadPauseThreshold() {
    if (!IsAudioAvailable()) {
        return 0.0;
    }
    SoundAudioThreadHold hold(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                              SoundMessages::kHoldAudioThread);
    // A result of 0 can also mean that there is no audio or that the hold failed, not just a
    // threshold of zero.
    return hold.IsHeld() ? mpAudioThread->GetPauseThreshold() : 0.0;
}

void SoundSystem::RequestLocationRecheck() {
    // Only leaves a flag for the main thread's half; no location has been checked when this
    // returns.
    mpMainThread->mbRecheckLocations = true;
}

void SoundSystem::WaitForAudioThread() {
    if (!IsAudioAvailable()) {
        return;
    }
    // Flushes the command queue, not the request queue, because that is where the calls that do
    // not wait, such as CancelPreload and UnloadSound, leave their messages.
    mpAudioThread->GetCommandQueue().FlushAndWait(mpAudioThread->GetWakeEvent());
}

int32_t SoundSystem::GetOutputSampleRate() const {
    SoundCore::System* core = IsAudioAvailable() ? mpAudioThread->GetCoreSystem() : nullptr;
    int32_t rate = 0;
    int32_t channels = 0;
    // Read directly from the core system, with no message to the audio thread. A missing system or
    // a failed query gives 0, which callers must not use as a divisor.
    if (core == nullptr || core->getSoftwareFormat(&rate, &channels) != SoundCore::Result::Ok) {
        return 0;
    }
    return rate;
}

int32_t SoundSystem::GetOutputSpeakerCount() const {
    SoundCore::System* core = IsAudioAvailable() ? mpAudioThread->GetCoreSystem() : nullptr;
    int32_t rate = 0;
    int32_t channels = 0;
    // The query fills both values at once; only the channel count is wanted here, and 0 again
    // means unknown.
    if (core == nullptr || core->getSoftwareFormat(&rate, &channels) != SoundCore::Result::Ok) {
        return 0;
    }
    return channels;
}

// The form for events, which are found by name alone; a sound that needs its resource location
// goes through NotifyPreloadAt. The wait flag has an effect on the main thread only, as PostNotice
// shows.
void SoundSystem::NotifyPreload(const Symbol& eventName, float start, float end, int32_t frame, bool wait) {
    if (!IsAudioAvailable()) {
        return;
    }
    SoundMessages::NotifyPreload message;
    message.mName = eventName;
    message.mStart = start;
    message.mEnd = end;
    message.mFrame = frame;
    PostNotice(SoundMessages::kNotifyPreload, &message, sizeof(message), wait);
}

void SoundSystem::NotifyPreloadAt(const Symbol& name, const Symbol& location, float start, float end,
                                  int32_t frame, bool wait) {
    if (!IsAudioAvailable()) {
        return;
    }
    SoundMessages::NotifyPreloadAt message;
    message.mName = name;
    message.mLocation = location;
    message.mStart = start;
    message.mEnd = end;
    message.mFrame = frame;
    PostNotice(SoundMessages::kNotifyPreloadAt, &message, sizeof(message), wait);
}

// Chooses the queue by the calling thread. On the main thread a waited notice takes the request
// queue and blocks for the flush, and one without waiting joins the command queue. On another
// thread wait is ignored and the call returns at once, so that caller cannot count on the notice
// having arrived.
void SoundSystem::PostNotice(uint64_t type, const void* payload, uint64_t size, bool wait) {
    if (wait && IsMainThread()) {
        SoundMessageQueue& requests = mpAudioThread->GetRequestQueue();
        requests.Post(type, payload, size);
        requests.FlushAndWait(mpAudioThread->GetWakeEvent());
    } else if (IsMainThread()) {
        mpAudioThread->GetCommandQueue().Post(type, payload, size);
    } else {
        // Other threads go through the command queue's locked buffer, sent with the next frame.
        mpAudioThread->GetCommandQueue().PostFromOtherThread(type, payload, size);
    }
}

void SoundSystem::WaitForPreloads() {
    if (!IsAudioAvailable()) {
        return;
    }
    // Asks again and again whether the preloads are idle, and sleeps a millisecond between
    // questions so that the audio thread can get on with its work. A question that fails also ends
    // the loop; otherwise a thread that no longer answers would keep the caller here for ever.
    for (;;) {
        uint8_t idle = 0;
        if (!SoundRequest::Ask(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                               SoundMessages::kWaitForPreloads, nullptr, 0, &idle) ||
            idle != 0) {
            return;
        }
        SleepMilliseconds(1);
    }
}

void SoundSystem::CancelPreload(const Symbol& name, const Symbol& location) {
    if (!IsAudioAvailable()) {
        return;
    }
    SoundMessages::SoundAt message;
    message.mName = name;
    message.mLocation = location;
    // Posts straight to the command queue, which PostNotice does on the main thread only; a call
    // from another thread would have to take the locked buffer instead.
    mpAudioThread->GetCommandQueue().Post(SoundMessages::kCancelPreload, &message, sizeof(message));
}

void SoundSystem::UnloadSound(const Symbol& name) {
    if (!IsAudioAvailable()) {
        return;
    }
    // The message needs the name of the location as well, so it is looked up now; a sound that no
    // location holds is ignored.
    Ptr<ResourceConcreteLocation> location = ResourceFindLocation(name);
    if (!location) {
        return;
    }
    SoundMessages::SoundAt message;
    message.mName = name;
    message.mLocation = location->GetName();
    mpAudioThread->GetCommandQueue().Post(SoundMessages::kUnloadSound, &message, sizeof(message));
}

float SoundSystem::GetSoundLength(const Symbol& name, const Symbol& location, bool streamed) {
    float seconds = 0.0f;
    if (!IsAudioAvailable()) {
        return seconds;
    }
    SoundMessages::SoundLengthQuestion question;
    question.mName = name;
    question.mLocation = location;
    question.mbStream = streamed ? 1 : 0;
    // Blocks for the answer, as GetEventLength does, and again gives 0 for a question that failed.
    if (!SoundRequest::Ask(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                           SoundMessages::kGetSoundLength, &question, sizeof(question), &seconds)) {
        return 0.0f;
    }
    return seconds;
}

void SoundSystem::PreloadSoundIfCreated(const AsyncLoadManager::SoundPreload& preload) {
    if (gSoundSystem == nullptr) {
        return;
    }
    // Events go by name alone and return here, so that the lookup of a resource location below
    // concerns plain sounds only.
    if (preload.mbEvent) {
        gSoundSystem->NotifyPreload(preload.mName, preload.mfStartTime, preload.mfEndTime,
                                    preload.mKeepUntilBatch, preload.mbWait);
        return;
    }
    // The preload carries its location as an address, which is turned back into a counted location
    // here. When no location is found for it the preload is dropped silently.
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByAddress(preload.mLocation);
    if (location) {
        gSoundSystem->NotifyPreloadAt(preload.mName, location->GetName(), preload.mfStartTime,
                                      preload.mfEndTime, preload.mKeepUntilBatch, preload.mbWait);
    }
}

float SoundSystem::GetSoundLengthIfCreated(const Symbol& resourceName) {
    // Off the main thread the question is not asked at all, so 0 can mean "not asked" as well as
    // an unknown length.
    if (gSoundSystem == nullptr || !IsMainThread()) {
        return 0.0f;
    }
    Ptr<ResourceConcreteLocation> location = ResourceFindLocation(resourceName);
    return location ? gSoundSystem->GetSoundLength(resourceName, location->GetName(), false) : 0.0f;
}

void SoundSystem::SetAmbienceForScene(const Symbol& scene, const SoundSource& source) {
    // Without audio Update runs no frame that could apply the request, so it is dropped here and
    // does not pile up.
    if (IsAudioAvailable()) {
        mpMainThread->GetAmbienceSystem().SetAmbienceForScene(scene, source);
    }
}

void SoundSystem::SetMusicForScene(const Symbol& scene, const SoundSource& source) {
    if (IsAudioAvailable()) {
        mpMainThread->GetMusicSystem().SetMusicForScene(scene, source);
    }
}

void SoundSystem::StartMusicDriftForSceneChange(const Symbol& scene) {
    if (IsAudioAvailable()) {
        mpMainThread->GetMusicSystem().StartMusicDriftForSceneChange(scene);
    }
}

void SoundSystem::LoadEventBank(const Symbol& owner, const Symbol& bank) {
    // Only notes the wish, under its owner; asking for the same bank twice adds nothing. Clearing
    // the settled flag records that a load is still outstanding.
    mpMainThread->mPendingLoadBanks[owner].insert(bank);
    mpMainThread->mbBankRequestsSettled = false;
}

void SoundSystem::UnloadEventBank(const Symbol& owner, const Symbol& bank) {
    // Unlike LoadEventBank this leaves mbBankRequestsSettled alone, so an unload by itself does
    // not mark the banks as unsettled.
    mpMainThread->mPendingUnloadBanks[owner].insert(bank);
}

bool SoundSystem::AreEventBanksReady() const {
    return mpMainThread->AreEventBanksReady();
}

void SoundSystem::ReleaseOwnerBanks(const Symbol& owner) {
    // The loads asked for since the last settling go too: a scene that sets its banks twice in
    // a frame, or closes in the frame it asked, keeps none of what it no longer wants.
    mpMainThread->mPendingLoadBanks.erase(owner);
    const auto it = mpMainThread->mCurrentBanks.find(owner);
    if (it != mpMainThread->mCurrentBanks.end()) {
        // The banks are queued for unloading and stay in mCurrentBanks for now. For an owner that
        // holds A and B and has just asked for C, the request for C is dropped above, and A and B
        // are added to any unloads already waiting.
        mpMainThread->mPendingUnloadBanks[owner].insert(it->second.begin(), it->second.end());
    }
}

void SoundSystem::LoadBankWaveMap(const Symbol& owner, const Symbol& bank) {
    if (!IsAudioAvailable()) {
        return;
    }
    Ptr<ResourceConcreteLocation> location = ResourceFindLocation(bank);
    if (!location) {
        return;
    }
    mpMainThread->mCurrentBanks[owner].insert(bank);
    // A map that another owner has already brought in is shared, which saves reading the resource
    // again.
    SoundWaveMaps::Shared shared = mpWaveMaps->FindBank(bank);
    // The owner already has this bank's map, so there is nothing to insert and no second message
    // to send.
    if (mpWaveMaps->Has(owner, bank)) {
        return;
    }
    if (shared == nullptr) {
        // Loaded on the main thread before the hold, which stays short.
        Handle<SoundBankWaveMap> handle(SoundBankWaveMap::NameForBank(bank));
        const SoundBankWaveMap* loaded =
            handle.EnsureLoaded() ? static_cast<const SoundBankWaveMap*>(handle.GetObject()) : nullptr;
        if (loaded == nullptr) {
            return;
        }
        shared = std::make_shared<const SoundBankWaveMap>(*loaded);
    }
    {
        // The audio thread looks voice lines up in these maps, so they may change only while it is
        // held. The inner block ends the hold before the message is posted.
        SoundAudioThreadHold hold(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                                  SoundMessages::kHoldAudioThread);
        mpWaveMaps->Insert(owner, bank, std::move(shared));
    }
    mpMainThread->mbBankRequestsSettled = false;
    SoundMessages::SoundAt message;
    message.mName = bank;
    message.mLocation = location->GetName();
    // Posted after the insertion, so that the map is already there when the audio thread handles
    // the load.
    mpAudioThread->GetCommandQueue().Post(SoundMessages::kLoadDialogBank, &message, sizeof(message));
}

void SoundSystem::UnloadBankWaveMap(const Symbol& owner, const Symbol& bank) {
    if (!IsAudioAvailable() || !mpWaveMaps->Has(owner, bank)) {
        return;
    }
    const auto current = mpMainThread->mCurrentBanks.find(owner);
    if (current != mpMainThread->mCurrentBanks.end()) {
        current->second.erase(bank);
        // An owner whose last bank goes loses its record too, so that no empty set stays behind
        // under its name.
        if (current->second.empty()) {
            mpMainThread->mCurrentBanks.erase(current);
        }
    }
    {
        // Removing needs the same hold as inserting, since the audio thread may be searching the
        // maps.
        SoundAudioThreadHold hold(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                                  SoundMessages::kHoldAudioThread);
        mpWaveMaps->Remove(owner, bank);
    }
    // The audio thread holds the bank once for all wave-map owners: it goes only with the last.
    Ptr<ResourceConcreteLocation> location = ResourceFindLocation(bank);
    // Asked after the removal, so null means that no owner is left. When two owners share a bank,
    // the first unload still finds the other's map and sends nothing; the second finds none and
    // sends the message.
    if (location && mpWaveMaps->FindBank(bank) == nullptr) {
        SoundMessages::SoundAt message;
        message.mName = bank;
        message.mLocation = location->GetName();
        mpAudioThread->GetCommandQueue().Post(SoundMessages::kUnloadDialogBank, &message, sizeof(message));
    }
}

float SoundSystem::GetWaveLength(const Symbol& fileName) const {
    // Answered from the wave maps directly, without a question to the audio thread or a hold, so
    // it is cheap enough to call often.
    return IsAudioAvailable() ? mpWaveMaps->GetWaveLength(fileName) : 0.0f;
}

float SoundSystem::GetWaveLength(int32_t number) const {
    // Number 1234 is looked up as "1234.wav", without leading zeros. The longest case, -2147483648
    // with its extension, takes 15 characters and a terminator and so fits.
    char name[24];
    std::snprintf(name, sizeof(name), "%d.wav", number);
    return GetWaveLength(Symbol(name));
}

/*
 * Turns channel commands into calls on an event description and one instance made from it. The
 * constructor looks the description up, Start makes the instance, loads it with the stored state
 * and sets it going, and Release hands it back. Volume, pause and position calls do nothing while
 * no valid instance exists, whereas parameters are kept in mParameters and replayed by Start. A
 * failed lookup raises mbFailed instead of stopping construction. Programmer sounds are handed
 * over in OnEvent, which may run on another thread and reaches the channel through a guard record
 * protected by two locks.
 */
#include "Sound/Channels/EventChannel.h"

#include "CriticalSection.h"
#include "Sound/SoundGuidMaps.h"

#include <cmath>
#include <cstring>

namespace SoundSystemInternal {

namespace {

using SoundCore::Result;

// This name and the two below are matched by the event system as spelled here; ApplyParameter, by
// contrast, compares names as Symbols.
constexpr const char* kStopTrigger = "Stop Trigger";
constexpr const char* kUserLanguage = "UserLanguageInt";
constexpr const char* kIntensity = "Intensity";
constexpr float kBuiltInIntensityMaximum = 100.0f;
constexpr const char* kIgnorePlayerOrigin = "IgnorePlayerOrigin";
constexpr uint32_t kAllCallbacks = SoundEvents::kCallbackStarted | SoundEvents::kCallbackStopped |
                                   SoundEvents::kCallbackCreateProgrammerSound |
                                   SoundEvents::kCallbackDestroyProgrammerSound;

// Serialises the event callback against the release of callback guards, for the whole process.
CriticalSection& CallbackLock() {
    // A function-local static is built on first use, so the lock exists before the first callback
    // or guard release needs it.
    static CriticalSection lock(4000);
    return lock;
}

} // namespace

AudioThread::EventChannel::EventChannel(AudioThread* audio, int32_t id, const ChannelParams& params,
                                        const Symbol& event)
    : Channel(audio, id, kKindEvent, params, event) {
    // An unknown event leaves mpDescription null and mbFailed set; the object itself is still
    // usable, and its Start returns false.
    ResolveDescription();
}

// The call is qualified because virtual dispatch no longer reaches derived classes here. A derived
// destructor may have released the instance already; the second Release then finds null pointers
// and does nothing.
AudioThread::EventChannel::~EventChannel() {
    EventChannel::Release();
}

// Goes from mResource to a guid through the name maps, then from the guid to a description through
// the event system. It raises mbFailed but never clears it, so Resume has to reset the flag before
// calling.
void AudioThread::EventChannel::ResolveDescription() {
    mpDescription = nullptr;
    const SoundEvents::Guid* guid = mpAudio->GetGuidMaps().FindEventGuid(mResource);
    SoundEvents::System* studio = mpAudio->GetStudioSystem();
    SoundEvents::EventDescription* description = nullptr;
    if (guid != nullptr && studio != nullptr && studio->getEventByID(guid, &description) == Result::Ok &&
        description != nullptr && description->isValid()) {
        mpDescription = description;
    } else {
        mbFailed = true;
    }
}

// Sets the flag only; the description and a running instance are left as they are.
void AudioThread::EventChannel::MarkFailedWhenEventUnknown() {
    if (mpAudio->GetGuidMaps().FindEventGuid(mResource) == nullptr) {
        mbFailed = true;
    }
}

void AudioThread::EventChannel::Stop(bool immediate) {
    if (!HasValidInstance()) {
        return;
    }
    // A paused instance would not advance through its tail, so it is cut off just as an immediate
    // stop is.
    if (IsPaused() || immediate) {
        mpInstance->stop(SoundEvents::StopMode::Immediate);
        return;
    }
    // The event plays its tail: through its stop parameter, else its cue.
    SoundEvents::ParameterDescription parameter;
    // The description is asked first, so the parameter is set only on events that declare it.
    // Whether the event then ends is up to its own design, and IsPlaying goes on reporting it
    // until it has stopped.
    if (mpDescription != nullptr && mpDescription->getParameter(kStopTrigger, &parameter) == Result::Ok) {
        mpInstance->setParameterValue(kStopTrigger, 1.0f);
        return;
    }
    bool cue = false;
    if (mpDescription != nullptr && mpDescription->hasCue(&cue) == Result::Ok && cue) {
        mpInstance->triggerCue();
        return;
    }
    // With neither a stop parameter nor a cue there is no tail to trigger.
    mpInstance->stop(SoundEvents::StopMode::Immediate);
}

float AudioThread::EventChannel::GetPosition() {
    int32_t ms = 0;
    if (HasValidInstance() && mpInstance->getTimelinePosition(&ms) == Result::Ok) {
        // The event system counts in milliseconds and channels in seconds: 1500 becomes 1.5.
        return static_cast<float>(ms) * 0.001f;
    }
    return 0.0f;
}

// Asks the description, not the instance, so the length is known before Start.
float AudioThread::EventChannel::GetLength() {
    int32_t ms = 0;
    if (mpDescription != nullptr && mpDescription->getLength(&ms) == Result::Ok) {
        return static_cast<float>(ms) * 0.001f;
    }
    return 0.0f;
}

float AudioThread::EventChannel::GetAudibility() {
    // The layer measures no audibility: the instance's volume stands in for it.
    float volume = 0.0f;
    if (HasValidInstance() && mpInstance->getVolume(&volume) == Result::Ok) {
        return volume;
    }
    return 0.0f;
}

// An event that is not a oneshot counts as looping. Without a description, or when the query
// fails, the answer is false.
bool AudioThread::EventChannel::IsLooping() {
    bool oneshot = true;
    if (mpDescription != nullptr && mpDescription->isOneshot(&oneshot) == Result::Ok) {
        return !oneshot;
    }
    return false;
}

// The copy has an id of its own and looks up its own description; it has no instance until its
// Start.
Ptr<AudioThread::Channel> AudioThread::EventChannel::Clone() {
    return Ptr<Channel>(new EventChannel(mpAudio, mpAudio->AllocateChannelId(), mParams, mResource));
}

void AudioThread::EventChannel::ApplyLanguage() {
    SoundEvents::ParameterDescription parameter;
    // Events that do not declare the language parameter are left alone. Start calls this before
    // the instance plays, so the first line is already chosen by the right language.
    if (HasValidInstance() && mpDescription != nullptr &&
        mpDescription->getParameter(kUserLanguage, &parameter) == Result::Ok) {
        mpInstance->setParameterValue(kUserLanguage, static_cast<float>(AudioThread::GetUserLanguage()));
    }
}

void AudioThread::EventChannel::Suspend() {
    // The instance goes before the description pointer is cleared. Resume looks the description up
    // again, since the old pointer is not kept across a suspension.
    Release();
    mpDescription = nullptr;
    Channel::Suspend();
}

void AudioThread::EventChannel::Resume() {
    // Cleared first because ResolveDescription can only set it: an event that is found again makes
    // the channel usable, and one still missing fails it anew.
    mbFailed = false;
    ResolveDescription();
    mbSuspended = false;
}

// Reuses a valid instance or creates one, then applies position, parameters, volume, callback,
// pause and language before start(), so that nothing is heard with default settings. Returns false
// when no instance can be made.
bool AudioThread::EventChannel::Start(float t) {
    if (!HasValidInstance()) {
        mpInstance = nullptr;
        if (mpDescription == nullptr || mpDescription->createInstance(&mpInstance) != Result::Ok ||
            mpInstance == nullptr) {
            // A failed creation leaves no half-set pointer behind for HasValidInstance to test.
            mpInstance = nullptr;
            return false;
        }
    }
    if (t > 0.0f) {
        // The timeline takes whole milliseconds and the cast drops the rest: t = 1.2345 gives
        // 1234. A t of zero or less leaves the timeline where it is.
        mpInstance->setTimelinePosition(static_cast<int32_t>(t * 1000.0f));
    }
    const Vector3 heard = HeardPosition();
    bool is3D = false;
    if (mpDescription->is3D(&is3D) == Result::Ok && is3D) {
        const SoundCore::Vector3 position{heard.x, heard.y, heard.z};
        // Value-initialised to zero: the event is placed without velocity.
        const SoundCore::Vector3 still{};
        mpInstance->set3DAttributes(&position, &still);
    }
    // Replays what SetParameter stored, including values set before any instance existed.
    for (const auto& [name, value] : mParameters) {
        ApplyParameter(name, value);
    }
    ApplyVolume(FadeGain() * mParams.mVolume);
    // A reused instance may still carry the guard of an earlier Start. It has to go before the new
    // one is attached, because dropping it also clears the instance's user data.
    DropCallbackGuard();
    mpCallbackGuard = new CallbackGuard{this, new CriticalSection(4000)};
    // The user data is set before the callback is registered, so a callback finds its guard from
    // the first call on.
    mpInstance->setUserData(mpCallbackGuard);
    mpInstance->setCallback(&EventChannel::OnEvent, kAllCallbacks);
    mpInstance->setPaused(IsPaused());
    ApplyLanguage();
    // Comes last, since starting can lead to the request for the programmer sound, and the guard
    // must answer it.
    mpInstance->start();
    return true;
}

void AudioThread::EventChannel::DropCallbackGuard() {
    if (mpCallbackGuard == nullptr) {
        return;
    }
    // Waits for a callback that is using the channel right now. One that takes this lock later
    // finds mpChannel null and touches the channel no more.
    mpCallbackGuard->mpLock->Enter();
    mpCallbackGuard->mpChannel = nullptr;
    if (HasValidInstance()) {
        mpInstance->setUserData(nullptr);
    }
    mpCallbackGuard->mpLock->Leave();
    // OnEvent holds this lock from reading the user data until its last use of the guard, so the
    // deletion cannot fall in between. The guard's own lock is left beforehand: OnEvent takes the
    // process-wide lock first and the guard's second, and nesting them the other way round here
    // could deadlock.
    CallbackLock().Enter();
    delete mpCallbackGuard->mpLock;
    delete mpCallbackGuard;
    CallbackLock().Leave();
    mpCallbackGuard = nullptr;
}

// The guard is dropped while the instance is still there, so that its user data can be cleared.
// Calling this again without an instance has no effect.
void AudioThread::EventChannel::Release() {
    DropCallbackGuard();
    if (HasValidInstance()) {
        mpInstance->release();
    }
    mpInstance = nullptr;
}

// Reads a user property that may have been authored as a number, a flag or text. A missing
// property means false, as does text other than "true".
bool AudioThread::EventChannel::IgnoresPlayerOrigin() {
    SoundEvents::UserProperty property;
    if (mpDescription == nullptr ||
        mpDescription->getUserProperty(kIgnorePlayerOrigin, &property) != Result::Ok) {
        return false;
    }
    switch (property.mType) {
    case SoundEvents::UserPropertyType::Integer:
        return property.mIntValue != 0;
    case SoundEvents::UserPropertyType::Boolean:
        return property.mBoolValue;
    case SoundEvents::UserPropertyType::Float:
        return property.mFloatValue != 0.0f;
    case SoundEvents::UserPropertyType::String:
        // Symbols fold case: "TRUE" counts as true.
        return property.mStringValue != nullptr && Symbol(property.mStringValue) == Symbol("true");
    }
    return false;
}

void AudioThread::EventChannel::Set3DAttributes(const Vector3& position) {
    bool is3D = false;
    // Events that are not 3D take no position, so the description is asked on each call.
    if (HasValidInstance() && mpDescription != nullptr && mpDescription->is3D(&is3D) == Result::Ok && is3D) {
        const SoundCore::Vector3 at{position.x, position.y, position.z};
        const SoundCore::Vector3 still{};
        mpInstance->set3DAttributes(&at, &still);
    }
}

void AudioThread::EventChannel::ApplyVolume(float volume) {
    if (HasValidInstance()) {
        mpInstance->setVolume(volume);
    }
}

void AudioThread::EventChannel::ApplyPaused(bool paused) {
    if (HasValidInstance()) {
        mpInstance->setPaused(paused);
    }
}

// Looks for the parameter by walking the description's list, because name is a Symbol and the
// instance wants text. The match is set under the bank's own spelling. Names that are not found,
// and parameters the game does not control, are ignored without error.
void AudioThread::EventChannel::ApplyParameter(const Symbol& name, float value) {
    int32_t count = 0;
    if (!HasValidInstance() || mpDescription == nullptr ||
        mpDescription->getParameterCount(&count) != Result::Ok) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        SoundEvents::ParameterDescription parameter;
        if (mpDescription->getParameterByIndex(i, &parameter) == Result::Ok && parameter.mName != nullptr &&
            parameter.mType == SoundEvents::ParameterType::GameControlled &&
            Symbol(parameter.mName) == name) {
            mpInstance->setParameterValue(parameter.mName, value);
            return;
        }
    }
}

void AudioThread::EventChannel::SetParameter(const Symbol& name, float value) {
    // Stored even when no instance exists or the event lacks the parameter; Start applies it
    // later.
    mParameters[name] = value;
    ApplyParameter(name, value);
}

void AudioThread::EventChannel::SetPosition(float seconds) {
    const int32_t ms = static_cast<int32_t>(seconds * 1000.0f);
    int32_t current = 0;
    // Seeks only when the timeline is elsewhere, so repeating the current position does not
    // disturb playback. With 2.5 seconds and a timeline at 2500 nothing happens; a position that
    // cannot be read leads to a seek.
    if (HasValidInstance() && (mpInstance->getTimelinePosition(&current) != Result::Ok || current != ms)) {
        mpInstance->setTimelinePosition(ms);
    }
}

// Any state other than Stopped counts as playing, which includes an event still fading out after
// Stop.
bool AudioThread::EventChannel::IsPlaying() {
    SoundEvents::PlaybackState state = SoundEvents::PlaybackState::Stopped;
    return HasValidInstance() && mpInstance->getPlaybackState(&state) == Result::Ok &&
           state != SoundEvents::PlaybackState::Stopped;
}

SoundCore::Result AudioThread::EventChannel::OnEvent(SoundEvents::CallbackType type,
                                                     SoundEvents::EventInstance* instance, void* properties) {
    // Started and stopped notifications are registered too, but they are answered here without
    // taking a lock.
    if (type != SoundEvents::kCallbackCreateProgrammerSound &&
        type != SoundEvents::kCallbackDestroyProgrammerSound) {
        return Result::Ok;
    }
    CallbackLock().Enter();
    // Stays null when the user data was cleared by DropCallbackGuard; the request then passes
    // unanswered.
    void* data = nullptr;
    CallbackGuard* guard = nullptr;
    if (instance != nullptr && instance->getUserData(&data) == Result::Ok) {
        guard = static_cast<CallbackGuard*>(data);
    }
    if (guard != nullptr) {
        guard->mpLock->Enter();
        EventChannel* channel = guard->mpChannel;
        // The channel owns its sound: only the creation hands it over.
        if (channel != nullptr && channel->GetKind() == kKindDialog &&
            type == SoundEvents::kCallbackCreateProgrammerSound && properties != nullptr) {
            SoundCore::Sound* sound = channel->GetProgrammerSound();
            if (sound != nullptr) {
                // The mark lets the dialog channel recognise this sound among the instance's
                // channel groups.
                sound->setUserData(ProgrammerSoundMarker());
            }
            // May hand over null when the line has no sound at this moment.
            static_cast<SoundEvents::ProgrammerSoundProperties*>(properties)->mpSound = sound;
        }
        guard->mpLock->Leave();
    }
    CallbackLock().Leave();
    return Result::Ok;
}

void* AudioThread::EventChannel::ProgrammerSoundMarker() {
    // Only the address matters: it is unique in the process, and the character itself is not read.
    static char marker;
    return &marker;
}

// --- Snapshots ---

AudioThread::EventSnapshotChannel::EventSnapshotChannel(AudioThread* audio, int32_t id,
                                                        const ChannelParams& params, const Symbol& snapshot)
    : EventChannel(audio, id, params, snapshot) {
    // The base constructor has already set the event kind, so it is replaced here.
    mKind = kKindSnapshot;
}

Ptr<AudioThread::Channel> AudioThread::EventSnapshotChannel::Clone() {
    return Ptr<Channel>(new EventSnapshotChannel(mpAudio, mpAudio->AllocateChannelId(), mParams, mResource));
}

// The start time is ignored. Strength and language are set before start(), so the snapshot does
// not begin at its default intensity.
bool AudioThread::EventSnapshotChannel::Start(float) {
    if (!HasValidInstance()) {
        mpInstance = nullptr;
        if (mpDescription == nullptr || mpDescription->createInstance(&mpInstance) != Result::Ok ||
            mpInstance == nullptr) {
            mpInstance = nullptr;
            return false;
        }
    }
    SetIntensity(mParams.mVolume);
    ApplyLanguage();
    mpInstance->start();
    return true;
}

// Maps strength onto the declared range: with a minimum of 20 and a maximum of 60, a strength of
// 0.25 gives 20 + 40 x 0.25 = 30. Strength is not clamped here.
void AudioThread::EventSnapshotChannel::SetIntensity(float strength) {
    if (!HasValidInstance() || mpDescription == nullptr) {
        return;
    }
    SoundEvents::ParameterDescription parameter;
    if (mpDescription->getParameter(kIntensity, &parameter) == Result::Ok) {
        mpInstance->setParameterValue(kIntensity, parameter.mMinimum +
                                                      (parameter.mMaximum - parameter.mMinimum) * strength);
        return;
    }
    // A snapshot the bank declares no parameters for has the layer's own "Intensity", 0 to 100.
    float current = 0.0f;
    // Reading the value first tests whether the parameter exists at all. If it does, a strength of
    // 0.25 becomes 25.
    if (mpInstance->getParameterValue(kIntensity, &current) == Result::Ok) {
        mpInstance->setParameterValue(kIntensity, kBuiltInIntensityMaximum * strength);
    }
}

} // namespace SoundSystemInternal

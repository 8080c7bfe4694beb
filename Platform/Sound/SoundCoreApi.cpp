// The public calls of the low-level sound interface, each turned into work on the local
// system under its lock; and the output factory.
#include "SoundCore.h"

#include "SoundSystemLocal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

using SoundCore::Result;
using Slot = SoundSystemLocal::ChannelSlot;

namespace {

// Atomic, so the factory can be set on one thread while another creates an output. Null until
// SetFactory is called.
std::atomic<AudioOutput::Factory> gAudioOutputFactory{nullptr};

// The casts in this group are unchecked: the pointer must really be a SoundLocal, GroupLocal or
// DspLocal. Null stays null, which callers with an optional object, such as playSound's group,
// rely on.
SoundLocal* LocalSound(SoundCore::Sound* sound) {
    return static_cast<SoundLocal*>(sound);
}
const SoundLocal* LocalSound(const SoundCore::Sound* sound) {
    return static_cast<const SoundLocal*>(sound);
}
GroupLocal* LocalGroup(SoundCore::ChannelGroup* group) {
    return static_cast<GroupLocal*>(group);
}
const GroupLocal* LocalGroup(const SoundCore::ChannelGroup* group) {
    return static_cast<const GroupLocal*>(group);
}
DspLocal* LocalDsp(SoundCore::Dsp* dsp) {
    return static_cast<DspLocal*>(dsp);
}
const DspLocal* LocalDsp(const SoundCore::Dsp* dsp) {
    return static_cast<const DspLocal*>(dsp);
}

// Widened to 64 bits before the multiplication, so long times do not wrap. 1500 ms at 44100 Hz is
// 66150 frames. The division rounds down, and any unit but Ms is taken as frames.
uint64_t ToFrames(uint32_t value, SoundCore::TimeUnit unit, uint32_t rate) {
    return unit == SoundCore::TimeUnit::Ms ? uint64_t(value) * rate / 1000 : value;
}
// A rate of 0 gives 0 ms instead of dividing by zero, and results too large for 32 bits stop at
// UINT32_MAX. Both directions round down, so a round trip can lose time: 1 ms at 44100 Hz is 44
// frames, which come back as 0 ms.
uint32_t FromFrames(uint64_t frames, SoundCore::TimeUnit unit, uint32_t rate) {
    const uint64_t v = unit == SoundCore::TimeUnit::Ms ? (rate > 0 ? frames * 1000 / rate : 0) : frames;
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

} // namespace

void AudioOutput::SetFactory(Factory factory) {
    gAudioOutputFactory.store(factory);
}

// Loads the pointer once, so the factory tested is the one called even if SetFactory runs in
// between. Null means that no factory is set or that the factory itself gave none.
std::unique_ptr<AudioOutput> AudioOutput::Create() {
    const Factory factory = gAudioOutputFactory.load();
    return factory != nullptr ? factory() : nullptr;
}

namespace SoundCore {

// --- System ---

Result System::create(System** system) {
    // Only builds the object; init is a separate call. A failed allocation shows as a null pointer
    // in *system along with OutOfMemory.
    if (system == nullptr) {
        return Result::InvalidParam;
    }
    *system = SoundMemory::New<SoundSystemLocal>();
    return *system != nullptr ? Result::Ok : Result::OutOfMemory;
}

// Release runs while the object is still whole, and only then is its memory given back. The System
// pointer is dead once this returns.
Result System::release() {
    SoundSystemLocal* self = SoundSystemLocal::From(this);
    self->Release();
    SoundMemory::Delete(self);
    return Result::Ok;
}

Result System::init(int32_t maxChannels, uint32_t flags, uint32_t blockFrames) {
    return SoundSystemLocal::From(this)->Init(maxChannels, flags, blockFrames);
}
Result System::update() {
    return SoundSystemLocal::From(this)->Update();
}
// A null buffer is turned away here and does not reach the mixer.
Result System::render(float* out, uint32_t frames) {
    return out == nullptr ? Result::InvalidParam : SoundSystemLocal::From(this)->Render(out, frames);
}
Result System::setFileSystem(const FileHooks* hooks) {
    return SoundSystemLocal::From(this)->SetFileSystem(hooks);
}
Result System::setCallback(Callback callback, uint32_t typeMask, void* user) {
    return SoundSystemLocal::From(this)->SetCallback(callback, typeMask, user);
}
// The format is a pair of constants, so this needs neither the lock nor a call to init first.
// Either pointer may be null when the caller wants just one value.
Result System::getSoftwareFormat(int32_t* sampleRate, int32_t* channels) const {
    if (sampleRate != nullptr) {
        *sampleRate = kSampleRate;
    }
    if (channels != nullptr) {
        *channels = kOutputChannels;
    }
    return Result::Ok;
}
Result System::getNumDrivers(int32_t* count) const {
    return SoundSystemLocal::From(this)->GetNumDrivers(count);
}
Result System::setDriver(int32_t driver) {
    return SoundSystemLocal::From(this)->SetDriver(driver);
}
// Suspend and resume set one flag to true or false through the same call, so they do not nest
// here.
Result System::mixerSuspend() {
    return SoundSystemLocal::From(this)->SetSuspended(true);
}
Result System::mixerResume() {
    return SoundSystemLocal::From(this)->SetSuspended(false);
}
Result System::createSound(const char* name, uint32_t mode, Sound** sound, Sound::OpenCallback callback,
                           void* user) {
    return SoundSystemLocal::From(this)->CreateSound(name, mode, sound, callback, user);
}
// Same path as createSound with kModeStream added; passing that flag to createSound does the same.
Result System::createStream(const char* name, uint32_t mode, Sound** sound, Sound::OpenCallback callback,
                            void* user) {
    return SoundSystemLocal::From(this)->CreateSound(name, mode | kModeStream, sound, callback, user);
}
// Checked here because CreateUserStream takes the description by reference.
Result System::createUserStream(const UserStreamInfo* info, uint32_t mode, Sound** sound) {
    return info == nullptr ? Result::InvalidParam
                           : SoundSystemLocal::From(this)->CreateUserStream(*info, mode, sound);
}
// Plays with a start delay of 0. A null sound or group is passed on as null for PlaySoundDelayed
// to deal with.
Result System::playSound(Sound* sound, ChannelGroup* group, bool paused, Channel* channel) {
    return SoundSystemLocal::From(this)->PlaySoundDelayed(LocalSound(sound), LocalGroup(group), paused, 0,
                                                          channel);
}
// The name is ignored. *group is written on failure too, and local starts as null so that it does
// not then hold a stray pointer.
Result System::createChannelGroup(const char*, ChannelGroup** group) {
    if (group == nullptr) {
        return Result::InvalidParam;
    }
    GroupLocal* local = nullptr;
    const Result result = SoundSystemLocal::From(this)->CreateGroup(&local);
    *group = local;
    return result;
}
// A system without a master group yet writes null and answers Uninitialized, so callers can test
// either one.
Result System::getMasterChannelGroup(ChannelGroup** group) {
    if (group == nullptr) {
        return Result::InvalidParam;
    }
    *group = SoundSystemLocal::From(this)->Master();
    return *group != nullptr ? Result::Ok : Result::Uninitialized;
}
Result System::createDsp(DspType type, Dsp** dsp) {
    return SoundSystemLocal::From(this)->CreateDsp(type, dsp);
}
Result System::getChannelsPlaying(int32_t* count) const {
    return SoundSystemLocal::From(this)->GetChannelsPlaying(count);
}
Result System::getChannel(int32_t index, Channel* channel) const {
    return SoundSystemLocal::From(this)->GetChannel(index, channel);
}
// There is one reverb, so instance must be 0; the getter and Channel::setReverbProperties keep the
// same rule.
Result System::setReverbProperties(int32_t instance, const ReverbProperties* properties) {
    if (instance != 0 || properties == nullptr) {
        return Result::InvalidParam;
    }
    return SoundSystemLocal::From(this)->SetReverb(*properties);
}
Result System::getReverbProperties(int32_t instance, ReverbProperties* properties) const {
    if (instance != 0 || properties == nullptr) {
        return Result::InvalidParam;
    }
    return SoundSystemLocal::From(this)->GetReverb(properties);
}
// There is one listener, index 0. The vectors are passed on as they are, null included.
Result System::set3DListenerAttributes(int32_t listener, const Vector3* position, const Vector3* velocity,
                                       const Vector3* forward, const Vector3* up) {
    if (listener != 0) {
        return Result::InvalidParam;
    }
    return SoundSystemLocal::From(this)->SetListener(position, velocity, forward, up);
}

// --- Channel ---

#define SOUND_CHANNEL_CALL(body)                                                                             \
    if (mpSystem == nullptr) {                                                                               \
        return Result::InvalidHandle;                                                                        \
    }                                                                                                        \
    return SoundSystemLocal::From(mpSystem)->WithChannel(mHandle, [&](Slot& slot) -> Result { body })

// Presets false, so a handle whose slot the lambda is never run for reads as not playing. A paused
// channel still counts as playing, since mbPaused is not looked at. As in the methods below,
// SOUND_CHANNEL_CALL ends the method: it returns InvalidHandle without a system, else what
// WithChannel returns for the lambda.
Result Channel::isPlaying(bool* playing) const {
    if (playing == nullptr) {
        return Result::InvalidParam;
    }
    *playing = false;
    SOUND_CHANNEL_CALL({
        (void)slot;
        *playing = true;
        return Result::Ok;
    });
}
// Goes to StopChannel with the handle instead of editing the slot through WithChannel, since
// stopping ends the slot's use and does not just change a field.
Result Channel::stop() {
    if (mpSystem == nullptr) {
        return Result::InvalidHandle;
    }
    return SoundSystemLocal::From(mpSystem)->StopChannel(mHandle);
}
Result Channel::setPaused(bool paused) {
    SOUND_CHANNEL_CALL({
        slot.mbPaused = paused;
        return Result::Ok;
    });
}
// The channel getters write their result inside the lambda, so on an error the caller's variable
// keeps its old value. The pointer must not be null.
Result Channel::getPaused(bool* paused) const {
    SOUND_CHANNEL_CALL({
        *paused = slot.mbPaused;
        return Result::Ok;
    });
}
Result Channel::setMute(bool mute) {
    SOUND_CHANNEL_CALL({
        slot.mbMute = mute;
        return Result::Ok;
    });
}
// Any finite gain is taken, including negative ones and ones above 1. NaN and infinity are refused
// before they can reach the mix.
Result Channel::setVolume(float volume) {
    if (!std::isfinite(volume)) {
        return Result::InvalidParam;
    }
    SOUND_CHANNEL_CALL({
        slot.mVolume = volume;
        return Result::Ok;
    });
}
Result Channel::getVolume(float* volume) const {
    SOUND_CHANNEL_CALL({
        *volume = slot.mVolume;
        return Result::Ok;
    });
}
// Accepts 0 to 16, both ends included. The isfinite test is needed for NaN, which would pass both
// range comparisons.
Result Channel::setPitch(float pitch) {
    if (!std::isfinite(pitch) || pitch < 0.0f || pitch > 16.0f) {
        return Result::InvalidParam;
    }
    SOUND_CHANNEL_CALL({
        slot.mPitch = pitch;
        return Result::Ok;
    });
}
// Out-of-range values are clamped, not refused as setPitch does: 1.5 is stored as 1. NaN has to be
// refused first, as it would slip through the clamp.
Result Channel::setPan(float pan) {
    if (!std::isfinite(pan)) {
        return Result::InvalidParam;
    }
    SOUND_CHANNEL_CALL({
        slot.mPan = pan < -1.0f ? -1.0f : pan > 1.0f ? 1.0f : pan;
        return Result::Ok;
    });
}
// Moves a playing channel to a new frame. With a feed, the request is posted for the feed to carry
// out; without one, the decoder seeks at once. Either way the decoded block is thrown away and
// mbStarted cleared so that playback primes again. The start delay is zeroed only for a channel
// that had already started; one still waiting keeps its delay.
Result Channel::setPosition(uint32_t position, TimeUnit unit) {
    SOUND_CHANNEL_CALL({
        const SoundFormatInfo& info = slot.mpSound->mInfo;
        const uint64_t frame = ToFrames(position, unit, info.mRate);
        if (frame >= info.mFrames) {
            // The last valid frame is mFrames - 1. A sound whose length is 0 refuses every
            // position.
            return Result::InvalidPosition;
        }
        if (slot.mpFeed != nullptr) {
            // The feed starts over from the new place; what it read ahead is dropped.
            slot.mpFeed->mSeekFrame.store(frame, std::memory_order_relaxed);
            // The release increment comes after the relaxed store of the frame, so a reader that
            // acquires the new count also sees the new frame. Swapping them could pair a new
            // request with an old place. fetch_add returns the old count, so + 1 gives this
            // request's number: a count of 4 makes this request 5.
            slot.mFeedSeek = slot.mpFeed->mSeekAsked.fetch_add(1, std::memory_order_release) + 1;
            slot.mbFeedSeekApplied = false;
        } else if (!slot.mpDecoder->Seek(frame)) {
            // Returns before the slot's fields are changed, so a failed seek leaves the buffered
            // block, mNextFrame and mFrameA as they were.
            return Result::InvalidPosition;
        }
        slot.mNextFrame = frame;
        slot.mDecodeCount = slot.mDecodeIndex = 0;
        // The next block primes A and B from the new place.
        const bool started = slot.mbStarted;
        slot.mbStarted = false;
        if (started) {
            // Keep the gains' ramp: only the source restarts.
            slot.mStartDelay = 0;
        }
        slot.mFrameA = frame;
        return Result::Ok;
    });
}
// With a feed, mFrameA may run on past the sound's end as it loops, so it is folded back: frame
// 250 of a 100-frame sound reports 50. The mFrames > 0 test avoids a modulo by zero when the
// length is 0; mFrameA is then reported as it stands.
Result Channel::getPosition(uint32_t* position, TimeUnit unit) const {
    SOUND_CHANNEL_CALL({
        const SoundFormatInfo& info = slot.mpSound->mInfo;
        const uint64_t frame =
            slot.mpFeed != nullptr && info.mFrames > 0 ? slot.mFrameA % info.mFrames : slot.mFrameA;
        *position = FromFrames(frame, unit, info.mRate);
        return Result::Ok;
    });
}
// Every value below -1 is stored as -1, so getLoopCount may return something other than what was
// set.
Result Channel::setLoopCount(int32_t count) {
    SOUND_CHANNEL_CALL({
        slot.mLoopCount = count < -1 ? -1 : count;
        return Result::Ok;
    });
}
Result Channel::getLoopCount(int32_t* count) const {
    SOUND_CHANNEL_CALL({
        *count = slot.mLoopCount;
        return Result::Ok;
    });
}
// The end must lie inside the sound: with 48000 frames at 48000 Hz, 1000 ms is frame 48000 and is
// refused, while 999 ms is frame 47952 and passes. Start may equal end. This changes the channel
// alone; the sound's own points stay.
Result Channel::setLoopPoints(uint32_t start, uint32_t end, TimeUnit unit) {
    SOUND_CHANNEL_CALL({
        const SoundFormatInfo& info = slot.mpSound->mInfo;
        const uint64_t s = ToFrames(start, unit, info.mRate);
        const uint64_t e = ToFrames(end, unit, info.mRate);
        if (s > e || e >= info.mFrames) {
            return Result::InvalidParam;
        }
        slot.mLoopStart = s;
        slot.mLoopEnd = e;
        return Result::Ok;
    });
}
// Merges instead of replacing. The loop bits change only if mode names one of them, and likewise
// the 2D/3D bits, so passing kMode3D alone keeps the looping. The rolloff bit is added when given
// and otherwise kept; other bits are ignored.
Result Channel::setMode(uint32_t mode) {
    SOUND_CHANNEL_CALL({
        uint32_t m = slot.mMode;
        if (mode & (kModeLoopOff | kModeLoopNormal)) {
            m = (m & ~(kModeLoopOff | kModeLoopNormal)) | (mode & (kModeLoopOff | kModeLoopNormal));
        }
        if (mode & (kMode2D | kMode3D)) {
            m = (m & ~(kMode2D | kMode3D)) | (mode & (kMode2D | kMode3D));
        }
        m |= mode & kModeLinearSquareRolloff;
        slot.mMode = m;
        return Result::Ok;
    });
}
Result Channel::getMode(uint32_t* mode) const {
    SOUND_CHANNEL_CALL({
        *mode = slot.mMode;
        return Result::Ok;
    });
}
// A null pointer keeps the stored value, so position and velocity can be updated separately.
Result Channel::set3DAttributes(const Vector3* position, const Vector3* velocity) {
    SOUND_CHANNEL_CALL({
        if (position != nullptr) {
            slot.mPosition = *position;
        }
        if (velocity != nullptr) {
            slot.mVelocity = *velocity;
        }
        return Result::Ok;
    });
}
// Equal distances and a minimum of 0 are allowed. The pair is checked as a whole before the slot
// is touched, so it cannot end up half updated.
Result Channel::set3DMinMaxDistance(float minDistance, float maxDistance) {
    if (!std::isfinite(minDistance) || !std::isfinite(maxDistance) || minDistance < 0.0f ||
        maxDistance < minDistance) {
        return Result::InvalidParam;
    }
    SOUND_CHANNEL_CALL({
        slot.mMinDistance = minDistance;
        slot.mMaxDistance = maxDistance;
        return Result::Ok;
    });
}
Result Channel::get3DMinMaxDistance(float* minDistance, float* maxDistance) const {
    SOUND_CHANNEL_CALL({
        *minDistance = slot.mMinDistance;
        *maxDistance = slot.mMaxDistance;
        return Result::Ok;
    });
}
// The send has no upper limit here, just finite and not negative.
Result Channel::setReverbProperties(int32_t instance, float wet) {
    if (instance != 0 || !std::isfinite(wet) || wet < 0.0f) {
        return Result::InvalidParam;
    }
    SOUND_CHANNEL_CALL({
        slot.mReverbSend = wet;
        return Result::Ok;
    });
}
Result Channel::setCallback(Callback callback, void* user) {
    SOUND_CHANNEL_CALL({
        slot.mCallback = callback;
        slot.mpCallbackUser = user;
        return Result::Ok;
    });
}
Result Channel::setUserData(void* data) {
    SOUND_CHANNEL_CALL({
        slot.mpUserData = data;
        return Result::Ok;
    });
}
Result Channel::getUserData(void** data) const {
    SOUND_CHANNEL_CALL({
        *data = slot.mpUserData;
        return Result::Ok;
    });
}
Result Channel::getCurrentSound(Sound** sound) const {
    SOUND_CHANNEL_CALL({
        *sound = slot.mpSound;
        return Result::Ok;
    });
}
// Null means back to the master group, not no group.
Result Channel::setChannelGroup(ChannelGroup* group) {
    SOUND_CHANNEL_CALL({
        slot.mpGroup = group != nullptr ? LocalGroup(group) : SoundSystemLocal::From(mpSystem)->Master();
        return Result::Ok;
    });
}
// Puts an effect into the channel's chain at index; a negative index or one past the end appends.
// An effect may sit in one place at a time, so it must be on no channel (handle 0) and in no
// group, and the chain holds at most 8. The filter is reset so that nothing from its earlier use
// sounds on this channel.
Result Channel::addDsp(int32_t index, Dsp* dsp) {
    if (dsp == nullptr) {
        return Result::InvalidParam;
    }
    SOUND_CHANNEL_CALL({
        DspLocal* local = LocalDsp(dsp);
        if (local->mChannelHandle != 0 || local->mpGroup != nullptr || slot.mEffectCount == 8) {
            return Result::InvalidParam;
        }
        const int32_t at = index < 0 || index > slot.mEffectCount ? slot.mEffectCount : index;
        for (int32_t i = slot.mEffectCount; i > at; --i) {
            // Shifts from the end down so that no entry is overwritten before it is copied. With 3
            // effects and index 1, entry 2 goes to 3 and 1 to 2, which leaves 1 free.
            slot.mEffects[i] = slot.mEffects[i - 1];
        }
        slot.mEffects[at] = local;
        ++slot.mEffectCount;
        local->mChannelHandle = mHandle;
        local->mEffect.mFilter.Reset();
        return Result::Ok;
    });
}
// Closes the gap so the other effects keep their order. The effect is touched only once it is
// found in this chain, so null or an effect that sits elsewhere gives InvalidParam and changes
// nothing.
Result Channel::removeDsp(Dsp* dsp) {
    SOUND_CHANNEL_CALL({
        DspLocal* local = LocalDsp(dsp);
        for (int32_t i = 0; i < slot.mEffectCount; ++i) {
            if (slot.mEffects[i] == local) {
                for (int32_t j = i; j + 1 < slot.mEffectCount; ++j) {
                    slot.mEffects[j] = slot.mEffects[j + 1];
                }
                --slot.mEffectCount;
                // Handle 0 marks the effect as free, which is what lets addDsp accept it again.
                local->mChannelHandle = 0;
                return Result::Ok;
            }
        }
        return Result::InvalidParam;
    });
}

#undef SOUND_CHANNEL_CALL

// --- Sound ---

Result Sound::release() {
    return LocalSound(this)->mpSystem->ReleaseSound(LocalSound(this));
}
// Answers in every state, so it is the call to poll while a sound is loading; the getters below
// return NotReady until then.
Result Sound::getOpenState(OpenState* state) const {
    std::lock_guard<std::recursive_mutex> lock(LocalSound(this)->mpSystem->Lock());
    *state = LocalSound(this)->mState;
    return Result::Ok;
}
// A sound that failed to open answers with the error it failed with, not a general one. *length is
// written on success only.
Result Sound::getLength(uint32_t* length, TimeUnit unit) const {
    const SoundLocal* s = LocalSound(this);
    std::lock_guard<std::recursive_mutex> lock(s->mpSystem->Lock());
    if (s->mState == OpenState::Loading) {
        return Result::NotReady;
    }
    if (s->mState == OpenState::Error) {
        return s->mOpenResult;
    }
    *length = FromFrames(s->mInfo.mFrames, unit, s->mInfo.mRate);
    return Result::Ok;
}
Result Sound::getFormat(float* rate, int32_t* channels) const {
    const SoundLocal* s = LocalSound(this);
    std::lock_guard<std::recursive_mutex> lock(s->mpSystem->Lock());
    if (s->mState != OpenState::Ready) {
        return s->mState == OpenState::Loading ? Result::NotReady : s->mOpenResult;
    }
    if (rate != nullptr) {
        *rate = static_cast<float>(s->mInfo.mRate);
    }
    if (channels != nullptr) {
        *channels = static_cast<int32_t>(s->mInfo.mChannels);
    }
    return Result::Ok;
}
// Once loading is over the answer is 0, even for a sound that failed to open.
Result Sound::getNumSubSounds(int32_t* count) const {
    std::lock_guard<std::recursive_mutex> lock(LocalSound(this)->mpSystem->Lock());
    if (LocalSound(this)->mState == OpenState::Loading) {
        return Result::NotReady;
    }
    *count = 0;
    return Result::Ok;
}
Result Sound::getLoopPoints(uint32_t* start, uint32_t* end, TimeUnit unit) const {
    const SoundLocal* s = LocalSound(this);
    std::lock_guard<std::recursive_mutex> lock(s->mpSystem->Lock());
    if (s->mState != OpenState::Ready) {
        return s->mState == OpenState::Loading ? Result::NotReady : s->mOpenResult;
    }
    *start = FromFrames(s->mInfo.mLoopStart, unit, s->mInfo.mRate);
    *end = FromFrames(s->mInfo.mLoopEnd, unit, s->mInfo.mRate);
    return Result::Ok;
}
// Changes the sound's own loop points, under the same bounds as Channel::setLoopPoints. Channels
// carry their own mLoopStart and mLoopEnd, which this does not touch.
Result Sound::setLoopPoints(uint32_t start, uint32_t end, TimeUnit unit) {
    SoundLocal* s = LocalSound(this);
    std::lock_guard<std::recursive_mutex> lock(s->mpSystem->Lock());
    if (s->mState != OpenState::Ready) {
        return s->mState == OpenState::Loading ? Result::NotReady : s->mOpenResult;
    }
    const uint64_t a = ToFrames(start, unit, s->mInfo.mRate);
    const uint64_t b = ToFrames(end, unit, s->mInfo.mRate);
    if (a > b || b >= s->mInfo.mFrames) {
        return Result::InvalidParam;
    }
    // Both are stored under the lock after the check, so a reader holding it never sees a new
    // start with an old end.
    s->mInfo.mLoopStart = a;
    s->mInfo.mLoopEnd = b;
    return Result::Ok;
}
Result Sound::getNumSyncPoints(int32_t* count) const {
    const SoundLocal* s = LocalSound(this);
    std::lock_guard<std::recursive_mutex> lock(s->mpSystem->Lock());
    if (s->mState != OpenState::Ready) {
        return s->mState == OpenState::Loading ? Result::NotReady : s->mOpenResult;
    }
    *count = static_cast<int32_t>(s->mInfo.mSyncPoints.size());
    return Result::Ok;
}
// Has no test of the open state; the bounds check alone decides, and an empty list refuses every
// index. The offset is given as stored, without a unit conversion. The name is handed out as a
// pointer and not copied, so the caller must not free it.
Result Sound::getSyncPoint(int32_t index, uint32_t* offset, const char** name) const {
    const SoundLocal* s = LocalSound(this);
    std::lock_guard<std::recursive_mutex> lock(s->mpSystem->Lock());
    if (index < 0 || static_cast<size_t>(index) >= s->mInfo.mSyncPoints.size()) {
        return Result::InvalidParam;
    }
    if (offset != nullptr) {
        *offset = s->mInfo.mSyncPoints[static_cast<size_t>(index)].mOffset;
    }
    if (name != nullptr) {
        *name = s->mInfo.mSyncPoints[static_cast<size_t>(index)].mName;
    }
    return Result::Ok;
}
// Replaces the whole mode word, unlike Channel::setMode, which merges.
Result Sound::setMode(uint32_t mode) {
    std::lock_guard<std::recursive_mutex> lock(LocalSound(this)->mpSystem->Lock());
    LocalSound(this)->mMode = mode;
    return Result::Ok;
}
Result Sound::getMode(uint32_t* mode) const {
    std::lock_guard<std::recursive_mutex> lock(LocalSound(this)->mpSystem->Lock());
    *mode = LocalSound(this)->mMode;
    return Result::Ok;
}
Result Sound::setUserData(void* data) {
    std::lock_guard<std::recursive_mutex> lock(LocalSound(this)->mpSystem->Lock());
    LocalSound(this)->mpUserData = data;
    return Result::Ok;
}
Result Sound::getUserData(void** data) const {
    std::lock_guard<std::recursive_mutex> lock(LocalSound(this)->mpSystem->Lock());
    *data = LocalSound(this)->mpUserData;
    return Result::Ok;
}
// Takes no lock: the lock is itself reached through mpSystem.
Result Sound::getSystem(System** system) const {
    *system = LocalSound(this)->mpSystem;
    return Result::Ok;
}

// --- ChannelGroup ---

Result ChannelGroup::release() {
    return LocalGroup(this)->mpSystem->ReleaseGroup(LocalGroup(this));
}
// Moves child, with everything below it, under this group. The master group can have no parent,
// and a group cannot be its own child.
Result ChannelGroup::addGroup(ChannelGroup* child) {
    GroupLocal* self = LocalGroup(this);
    GroupLocal* c = LocalGroup(child);
    if (c == nullptr || c == self || c == self->mpSystem->Master()) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(self->mpSystem->Lock());
    // No cycles: the child must not be an ancestor of this group. A group without children is
    // no one's ancestor, so a new group joins a deep tree without the walk up.
    for (GroupLocal* g = self; g != nullptr && !c->mChildren.empty(); g = g->mpParent) {
        // Example: if A holds B and B holds C, then C.addGroup(A) walks C, B, A, meets A and is
        // refused, as the tree would otherwise close on itself.
        if (g == c) {
            return Result::InvalidParam;
        }
    }
    try {
        // The one step that can fail comes first: if the list cannot grow, the child is still with
        // its old parent and the tree is unchanged. Detaching first could leave it in no list at
        // all.
        self->mChildren.push_back(c);
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    if (c->mpParent != nullptr) {
        // Runs before mpParent is overwritten, which is the only way left to find the old list. A
        // child already in this group is listed twice until this point.
        SoundEraseOne(c->mpParent->mChildren, c);
    }
    c->mpParent = self;
    return Result::Ok;
}
// A group that has no parent gives null with Ok.
Result ChannelGroup::getParent(ChannelGroup** parent) const {
    std::lock_guard<std::recursive_mutex> lock(LocalGroup(this)->mpSystem->Lock());
    *parent = LocalGroup(this)->mpParent;
    return Result::Ok;
}
// Counts direct children, not groups further down.
Result ChannelGroup::getNumGroups(int32_t* count) const {
    std::lock_guard<std::recursive_mutex> lock(LocalGroup(this)->mpSystem->Lock());
    *count = static_cast<int32_t>(LocalGroup(this)->mChildren.size());
    return Result::Ok;
}
Result ChannelGroup::getGroup(int32_t index, ChannelGroup** group) const {
    const GroupLocal* self = LocalGroup(this);
    std::lock_guard<std::recursive_mutex> lock(self->mpSystem->Lock());
    if (index < 0 || static_cast<size_t>(index) >= self->mChildren.size()) {
        return Result::InvalidParam;
    }
    *group = self->mChildren[static_cast<size_t>(index)];
    return Result::Ok;
}
// Groups keep no list of their channels here, so this walks the slots and asks each one for its
// group; the lambda's Ok or NotFound serves as yes or no. Channels in child groups are not
// counted. WithChannel is called slot by slot, so the total can be out of date if channels start
// or end during the walk.
Result ChannelGroup::getNumChannels(int32_t* count) const {
    const GroupLocal* self = LocalGroup(this);
    int32_t n = 0;
    for (int32_t i = 0; i < SoundCore::System::kMaxChannels; ++i) {
        Channel channel;
        if (self->mpSystem->GetChannel(i, &channel) != Result::Ok) {
            break;
        }
        n += channel.isValid() &&
             self->mpSystem->WithChannel(SoundSystemLocal::ChannelHandle(channel), [&](Slot& slot) {
                 return slot.mpGroup == self ? Result::Ok : Result::NotFound;
             }) == Result::Ok;
    }
    *count = n;
    return Result::Ok;
}
// Numbers the group's channels by slot order: with channels in slots 2, 5 and 9, index 1 is the
// one in slot 5. The numbers shift as channels come and go, so an index should not be kept.
// *channel is emptied first and stays empty on failure.
Result ChannelGroup::getChannel(int32_t index, Channel* channel) const {
    const GroupLocal* self = LocalGroup(this);
    *channel = Channel();
    int32_t n = 0;
    for (int32_t i = 0; i < SoundCore::System::kMaxChannels; ++i) {
        Channel candidate;
        if (self->mpSystem->GetChannel(i, &candidate) != Result::Ok) {
            break;
        }
        if (candidate.isValid() &&
            self->mpSystem->WithChannel(SoundSystemLocal::ChannelHandle(candidate), [&](Slot& slot) {
                return slot.mpGroup == self ? Result::Ok : Result::NotFound;
            }) == Result::Ok) {
            // n counts matches and not slots, and rises on every match. A negative index never
            // equals it and ends in InvalidParam.
            if (n++ == index) {
                *channel = candidate;
                return Result::Ok;
            }
        }
    }
    return Result::InvalidParam;
}
Result ChannelGroup::setVolume(float volume) {
    if (!std::isfinite(volume)) {
        return Result::InvalidParam;
    }
    std::lock_guard<std::recursive_mutex> lock(LocalGroup(this)->mpSystem->Lock());
    LocalGroup(this)->mVolume = volume;
    return Result::Ok;
}
// Gives the group's own volume, without that of its parents; getPaused and getMute likewise report
// just this group's flag.
Result ChannelGroup::getVolume(float* volume) const {
    std::lock_guard<std::recursive_mutex> lock(LocalGroup(this)->mpSystem->Lock());
    *volume = LocalGroup(this)->mVolume;
    return Result::Ok;
}
Result ChannelGroup::setPaused(bool paused) {
    std::lock_guard<std::recursive_mutex> lock(LocalGroup(this)->mpSystem->Lock());
    LocalGroup(this)->mbPaused = paused;
    return Result::Ok;
}
Result ChannelGroup::getPaused(bool* paused) const {
    std::lock_guard<std::recursive_mutex> lock(LocalGroup(this)->mpSystem->Lock());
    *paused = LocalGroup(this)->mbPaused;
    return Result::Ok;
}
Result ChannelGroup::setMute(bool mute) {
    std::lock_guard<std::recursive_mutex> lock(LocalGroup(this)->mpSystem->Lock());
    LocalGroup(this)->mbMute = mute;
    return Result::Ok;
}
Result ChannelGroup::getMute(bool* mute) const {
    std::lock_guard<std::recursive_mutex> lock(LocalGroup(this)->mpSystem->Lock());
    *mute = LocalGroup(this)->mbMute;
    return Result::Ok;
}
// Goes through the system, unlike Channel::addDsp, which edits its slot directly. Only null is
// checked here.
Result ChannelGroup::addDsp(int32_t index, Dsp* dsp) {
    if (dsp == nullptr) {
        return Result::InvalidParam;
    }
    return LocalGroup(this)->mpSystem->AddGroupDsp(LocalGroup(this), index, LocalDsp(dsp));
}
Result ChannelGroup::removeDsp(Dsp* dsp) {
    if (dsp == nullptr) {
        return Result::InvalidParam;
    }
    return LocalGroup(this)->mpSystem->RemoveGroupDsp(LocalGroup(this), LocalDsp(dsp));
}
Result ChannelGroup::getNumDsps(int32_t* count) const {
    std::lock_guard<std::recursive_mutex> lock(LocalGroup(this)->mpSystem->Lock());
    *count = LocalGroup(this)->mEffectCount;
    return Result::Ok;
}
// Stops the channels that sit directly in this group; those of child groups play on.
Result ChannelGroup::stop() {
    int32_t count = 0;
    getNumChannels(&count);
    // Goes from the last to the first because stopping a channel renumbers those after it.
    // Forwards with A, B and C, stopping 0 would make B the new 0, index 1 would then be C, and B
    // would be missed.
    for (int32_t i = count - 1; i >= 0; --i) {
        Channel channel;
        if (getChannel(i, &channel) == Result::Ok) {
            channel.stop();
        }
    }
    return Result::Ok;
}

// --- Dsp ---

Result Dsp::release() {
    return LocalDsp(this)->mpSystem->ReleaseDsp(LocalDsp(this));
}
// Which indices are valid depends on the effect's type: a pan takes direction, extent and LFE, any
// other type just the cutoff. The pan mode is an integer and is refused here. Values are checked
// for being finite, not for a range.
Result Dsp::setParameterFloat(int32_t index, float value) {
    if (!std::isfinite(value)) {
        return Result::InvalidParam;
    }
    DspLocal* self = LocalDsp(this);
    std::lock_guard<std::recursive_mutex> lock(self->mpSystem->Lock());
    SoundEffect& effect = self->mEffect;
    if (effect.mType == DspType::Pan) {
        switch (index) {
        case kPanDirection:
            effect.mPanDirection = value;
            return Result::Ok;
        case kPanExtent:
            effect.mPanExtent = value;
            return Result::Ok;
        case kPanLfe:
            effect.mPanLfe = value;
            return Result::Ok;
        default:
            return Result::InvalidParam;
        }
    }
    if (index != kFilterCutoff) {
        return Result::InvalidParam;
    }
    effect.mCutoff = value;
    // The cutoff has to be stored before this call, and the lock is held across both.
    effect.Configure();
    return Result::Ok;
}
// The pan mode is the one integer parameter; any other type or index is refused and changes
// nothing.
Result Dsp::setParameterInt(int32_t index, int32_t value) {
    DspLocal* self = LocalDsp(this);
    std::lock_guard<std::recursive_mutex> lock(self->mpSystem->Lock());
    if (self->mEffect.mType != DspType::Pan || index != kPanMode) {
        return Result::InvalidParam;
    }
    self->mEffect.mPanMode = value;
    return Result::Ok;
}
// Writes *value even when the index is wrong: an unknown index on a pan yields the LFE value, and
// on other types the cutoff. The value counts only when the result is Ok.
Result Dsp::getParameterFloat(int32_t index, float* value) const {
    const DspLocal* self = LocalDsp(this);
    std::lock_guard<std::recursive_mutex> lock(self->mpSystem->Lock());
    const SoundEffect& effect = self->mEffect;
    if (effect.mType == DspType::Pan) {
        *value = index == kPanDirection ? effect.mPanDirection
                 : index == kPanExtent  ? effect.mPanExtent
                                        : effect.mPanLfe;
        return index == kPanDirection || index == kPanExtent || index == kPanLfe ? Result::Ok
                                                                                 : Result::InvalidParam;
    }
    *value = effect.mCutoff;
    return index == kFilterCutoff ? Result::Ok : Result::InvalidParam;
}

} // namespace SoundCore

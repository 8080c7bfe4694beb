/*
 * Plays a single sound on a channel of the sound layer, without the event system. The constructor
 * asks the loader for the sound, Prepare fetches it once it is open, and Start plays it paused,
 * sets it up and then releases the pause. Setters write to mParams first and then to whatever
 * exists at that moment, the channel or a DSP, so a later Start or AttachDsp picks up values set
 * early. The loader request made at construction or on Resume is given back by Suspend or the
 * destructor.
 */
#include "Sound/Channels/LowLevelChannel.h"

#include "Sound/Buses.h"
#include "Sound/Channels/ChannelHandOvers.h"
#include "Sound/SoundMessages.h"

#include <cmath>
#include <cstdint>

namespace SoundSystemInternal {

namespace {

using SoundCore::Result;

// A pan nearer to the centre than this counts as centred and is not sent to the channel.
constexpr float kPanEpsilon = 1e-6f;

} // namespace

Symbol AudioThread::LowLevelChannel::DefaultBusKey() {
    return Symbol("sfx");
}

AudioThread::LowLevelChannel::OutputBus
AudioThread::LowLevelChannel::ResolveOutputGroup(AudioThread& audio, const Symbol& bus,
                                                 const Symbol& resource) {
    // A bus counts as found only when it also has a channel group; an empty key is not looked up
    // at all. The key is returned with the group, because the reverb level later needs the bus
    // itself.
    OutputBus out;
    const Symbol key = audio.ResolveBusKey(bus, resource);
    const Bus* found = key.IsEmpty() ? nullptr : audio.FindBus(key);
    if (found != nullptr && found->GetChannelGroup() != nullptr) {
        out.mKey = key;
        out.mpGroup = found->GetChannelGroup();
        return out;
    }
    // No bus to play on (none were built): the master group, under the name asked for.
    out.mKey = bus.IsEmpty() ? DefaultBusKey() : bus;
    if (SoundCore::System* core = audio.GetCoreSystem()) {
        core->getMasterChannelGroup(&out.mpGroup);
    }
    return out;
}

AudioThread::LowLevelChannel::LowLevelChannel(AudioThread* audio, int32_t id,
                                              const SoundMessages::StartLowLevelChannel& message)
    : Channel(audio, id, kKindLowLevel, message.mParams, message.mResource), mLocation(message.mLocation),
      mbUnloadImmediately(message.mbUnloadImmediately != 0), mbStream(message.mbStream != 0) {
    // The members that identify the sound and choose its mode are initialised by now, and the
    // request reads them.
    RequestSound();
}

AudioThread::LowLevelChannel::~LowLevelChannel() {
    // DSPs are unhooked while the channel handle still exists. The bus modifier is removed as
    // well, since its effect on the buses would otherwise outlive the channel that asked for it.
    Release();
    mpAudio->GetLoader().Release(GetKey(), mbUnloadImmediately);
    if (mModifierId >= 0) {
        mpAudio->RemoveBusModifier(mModifierId);
    }
}

// Streams or loads whole as the start message chose. Used by the constructor, by Resume and by
// Prepare when the loader no longer has the sound.
void AudioThread::LowLevelChannel::RequestSound() {
    mpAudio->GetLoader().Request(GetKey(), mbStream ? SoundLoader::kModeStream : SoundLoader::kModeMemory, 0,
                                 0.0f, -1.0f, -1);
}

// Goes through a start message so that the copy makes its own loader request, matching the release
// in its own destructor. Playback position, DSPs and the bus modifier stay with this channel.
Ptr<AudioThread::Channel> AudioThread::LowLevelChannel::Clone() {
    SoundMessages::StartLowLevelChannel message;
    message.mOwnerId = mParams.mOwnerId;
    message.mResource = mResource;
    message.mLocation = mLocation;
    message.mbUnloadImmediately = mbUnloadImmediately ? 1 : 0;
    message.mbStream = mbStream ? 1 : 0;
    message.mParams = mParams;
    return Ptr<Channel>(new LowLevelChannel(mpAudio, mpAudio->AllocateChannelId(), message));
}

void AudioThread::LowLevelChannel::Stop(bool immediate) {
    if (!mChannel.isValid()) {
        return;
    }
    // Only a sound with a coda can end gracefully, and Start finds out whether it has one.
    if (immediate || !mbHasCoda) {
        mChannel.stop();
        return;
    }
    // The coda: the loop is left at the next sync point, from the sample after the loop end.
    mChannel.setMode(SoundCore::kModeLoopOff);
    // The target travels in the channel's user data because the callback is static and gets no
    // LowLevelChannel. With a loop that ends at sample 44099 the value is 44100, the first sample
    // behind it.
    mChannel.setUserData(reinterpret_cast<void*>(static_cast<uintptr_t>(mLoopEnd + 1)));
    mChannel.setCallback(&LowLevelChannel::OnCodaSync, nullptr);
}

SoundCore::Result AudioThread::LowLevelChannel::OnCodaSync(SoundCore::Channel channel,
                                                           SoundCore::Channel::CallbackType type, int32_t,
                                                           void*) {
    // Other notifications, such as the end of the sound, leave the callback armed.
    if (type != SoundCore::Channel::kCallbackSyncPoint) {
        return Result::Ok;
    }
    void* data = nullptr;
    channel.getUserData(&data);
    const uintptr_t after = reinterpret_cast<uintptr_t>(data);
    // A value of zero means there is no place to go on from, so the channel stops.
    if (after != 0) {
        channel.setPosition(static_cast<uint32_t>(after), SoundCore::TimeUnit::Pcm);
    } else {
        channel.stop();
    }
    // Disarmed after the first jump; a sync point inside the coda would otherwise send playback
    // back to its beginning.
    channel.setCallback(nullptr, nullptr);
    return Result::Ok;
}

float AudioThread::LowLevelChannel::GetPosition() {
    uint32_t ms = 0;
    if (mChannel.isValid() && mChannel.getPosition(&ms, SoundCore::TimeUnit::Ms) == Result::Ok) {
        return static_cast<float>(ms) * 0.001f;
    }
    return 0.0f;
}

float AudioThread::LowLevelChannel::GetLength() {
    // Falls back to the sound on the channel when Prepare has not fetched one.
    SoundCore::Sound* sound = mpSound;
    if (sound == nullptr && mChannel.isValid()) {
        mChannel.getCurrentSound(&sound);
    }
    return SoundLengthSeconds(sound);
}

float AudioThread::LowLevelChannel::GetAudibility() {
    // The layer measures no audibility: the channel's volume stands in for it.
    float volume = 0.0f;
    if (mChannel.isValid() && mChannel.getVolume(&volume) == Result::Ok) {
        return volume;
    }
    return 0.0f;
}

void AudioThread::LowLevelChannel::Suspend() {
    // Comes first, because ReleaseDsp can take a DSP off the channel only while the handle is
    // valid.
    Release();
    mpAudio->GetLoader().Release(GetKey(), mbUnloadImmediately);
    if (mChannel.isValid()) {
        mChannel.stop();
    }
    mChannel = SoundCore::Channel();
    // The pointer belongs to the loader's entry, which was just given back, so it must not be used
    // again. Prepare fetches a new one after Resume.
    mpSound = nullptr;
    Channel::Suspend();
}

void AudioThread::LowLevelChannel::Resume() {
    // Requests the sound anew, as Suspend gave up the earlier request.
    RequestSound();
    Channel::Resume();
}

// No flag is kept here: the loader's state for the key is the answer.
bool AudioThread::LowLevelChannel::HasFailed() {
    return mpAudio->GetLoader().IsFailed(GetKey());
}

void AudioThread::LowLevelChannel::Prepare() {
    SoundLoader& loader = mpAudio->GetLoader();
    // Asks again when the loader holds nothing for the key; the pointer fetched below may then
    // stay null until a later call.
    if (loader.IsNotLoaded(GetKey())) {
        RequestSound();
    }
    mpSound = loader.GetPlayable(GetKey(), false);
}

bool AudioThread::LowLevelChannel::IsLoading() {
    // The first test spares a suspended channel the question to the loader, from which it has
    // withdrawn its request.
    return mbSuspended || mpAudio->GetLoader().GetPlayable(GetKey(), false) == nullptr;
}

// Plays the sound paused, configures the layer's channel and lifts the pause at the very end, so
// no sample is heard with the wrong bus, volume or position. False means that it did not start:
// the engine or the sound is missing, the sound is not ready, or t lies past its end.
bool AudioThread::LowLevelChannel::Start(float t) {
    SoundCore::System* core = mpAudio->GetCoreSystem();
    if (core == nullptr || mpSound == nullptr) {
        return false;
    }
    mChannel = SoundCore::Channel();
    // The third argument starts the channel paused; setPaused below decides whether it is heard.
    if (core->playSound(mpSound, nullptr, true, &mChannel) == Result::NotReady) {
        return false;
    }
    const bool looping = mParams.mbLooping != 0;
    const bool is3D = mParams.mb3D != 0;
    // A count of -1 repeats without end and 0 plays once. The loop mode set below has to agree
    // with it.
    mChannel.setLoopCount(looping ? -1 : 0);
    uint32_t mode = looping ? SoundCore::kModeLoopNormal : SoundCore::kModeLoopOff;
    mode |= is3D ? (SoundCore::kMode3D | SoundCore::kModeLinearSquareRolloff) : SoundCore::kMode2D;
    mChannel.setMode(mode);
    // Plain panning is for 2D sounds without the pan DSP, which otherwise does the panning itself.
    if (!is3D && mParams.mbPanDSP == 0 && std::fabs(mParams.mPan) > kPanEpsilon) {
        mChannel.setPan(mParams.mPan);
    }
    if (is3D) {
        mChannel.set3DMinMaxDistance(mParams.mMinDistance, mParams.mMaxDistance);
        // The listener may be placed relative to the player, so the stored world position is
        // converted before the channel gets it.
        const Vector3 heard = mpAudio->ReprojectToPlayerOrigin(
            Vector3(mParams.mPosition[0], mParams.mPosition[1], mParams.mPosition[2]), false);
        const SoundCore::Vector3 position{heard.x, heard.y, heard.z};
        mChannel.set3DAttributes(&position, nullptr);
    }
    // Has to come before SetReverbLevel, which takes the wet gain from the bus recorded here.
    RouteToBus(mParams.mBus);
    mChannel.setVolume(FadeGain() * mParams.mVolume);
    mChannel.setPitch(mParams.mPitch);
    SetReverbLevel(mParams.mReverbLevel);
    // Whole milliseconds: a t of 2.5 seeks to 2500. Only an invalid position counts as past the
    // end; other results let the start go on.
    if (t > 0.0f && mChannel.setPosition(static_cast<uint32_t>(t * 1000.0f), SoundCore::TimeUnit::Ms) ==
                        Result::InvalidPosition) {
        // Past the end: the channel ends without playing (its paused layer channel goes too,
        // or the stopping state would wait for it for ever).
        mChannel.stop();
        mChannel = SoundCore::Channel();
        RequestState(kStopping);
        return false;
    }
    // DSPs are attached after the seek, so the early return above leaves none behind. They need
    // the valid channel handle.
    if (mParams.mbLowPass != 0) {
        AttachDsp(SoundMessages::EnableChannelFilter::kLowPass);
    }
    if (mParams.mbHighPass != 0) {
        AttachDsp(SoundMessages::EnableChannelFilter::kHighPass);
    }
    if (mParams.mbPanDSP != 0) {
        AttachDsp(SoundMessages::EnableChannelFilter::kPan);
    }
    uint32_t length = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    int32_t syncPoints = 0;
    if (mpSound->getLength(&length, SoundCore::TimeUnit::Pcm) == Result::Ok &&
        mpSound->getLoopPoints(&loopStart, &loopEnd, SoundCore::TimeUnit::Pcm) == Result::Ok) {
        // The loop end is the last sample inside the loop, hence the + 1 here and in Stop.
        mLoopEnd = loopEnd;
        // A loop over the whole sound has nothing left to play after it: start 0, end 99999 and
        // length 100000 give no coda. Start 20000 and end 79999 do, provided there is at least one
        // sync point, since without one the jump in OnCodaSync would never be triggered.
        mbHasCoda = (loopStart != 0 || length != loopEnd + 1) &&
                    mpSound->getNumSyncPoints(&syncPoints) == Result::Ok && syncPoints >= 1;
    }
    // Undoes the paused start, unless the channel itself is paused.
    mChannel.setPaused(IsPaused());
    return true;
}

// Frees only the DSPs, and skips empty slots, so it can be called repeatedly. The channel and the
// loader request are handled by Suspend and the destructor.
void AudioThread::LowLevelChannel::Release() {
    for (int32_t filter :
         {SoundMessages::EnableChannelFilter::kPan, SoundMessages::EnableChannelFilter::kLowPass,
          SoundMessages::EnableChannelFilter::kHighPass}) {
        ReleaseDsp(filter);
    }
}

void AudioThread::LowLevelChannel::Tick(float) {
    // The stored level has not changed, but the gain it is multiplied by has, so it is sent again.
    if (mpAudio->IsReverbScaleChanged()) {
        SetReverbLevel(mParams.mReverbLevel);
    }
}

void AudioThread::LowLevelChannel::Set3DAttributes(const Vector3& position) {
    // A 2D sound has no place in the world, so updates for it are dropped.
    if (mParams.mb3D != 0 && mChannel.isValid()) {
        const SoundCore::Vector3 at{position.x, position.y, position.z};
        mChannel.set3DAttributes(&at, nullptr);
    }
}

void AudioThread::LowLevelChannel::ApplyVolume(float volume) {
    if (mChannel.isValid()) {
        mChannel.setVolume(volume);
    }
}

void AudioThread::LowLevelChannel::ApplyPaused(bool paused) {
    if (mChannel.isValid()) {
        mChannel.setPaused(paused);
    }
}

void AudioThread::LowLevelChannel::SetPosition(float seconds) {
    if (mChannel.isValid()) {
        mChannel.setPosition(static_cast<uint32_t>(seconds * 1000.0f), SoundCore::TimeUnit::Ms);
    }
}

// The handle can outlive the playback, so a valid one is not enough and the channel is asked.
bool AudioThread::LowLevelChannel::IsPlaying() {
    bool playing = false;
    return mChannel.isValid() && mChannel.isPlaying(&playing) == Result::Ok && playing;
}

// --- The low-level messages ---

void AudioThread::LowLevelChannel::SetLooping(bool looping) {
    // Kept for the next Start even when nothing plays now.
    mParams.mbLooping = looping ? 1 : 0;
    if (mChannel.isValid()) {
        mChannel.setLoopCount(looping ? -1 : 0);
        uint32_t mode = 0;
        mChannel.getMode(&mode);
        // Both loop bits are cleared before one is set, so they cannot contradict each other; the
        // 2D or 3D bits and the rest of the mode are kept.
        mode &= ~(SoundCore::kModeLoopNormal | SoundCore::kModeLoopOff);
        mChannel.setMode(mode | (looping ? SoundCore::kModeLoopNormal : SoundCore::kModeLoopOff));
    }
}

// Routes a property message to its setter. Codes that are not listed are ignored, and values go
// through without a range check.
void AudioThread::LowLevelChannel::SetLowLevelProperty(int32_t code, float value) {
    using Property = SoundMessages::SetChannelProperty;
    switch (code) {
    case Property::kPitch:
        SetPitch(value);
        break;
    case Property::kPan:
        SetPan(value);
        break;
    case Property::kPanDirection:
        SetPanDirection(value);
        break;
    case Property::kPanExtent:
        SetPanExtent(value);
        break;
    case Property::kPanLFE:
        SetPanLFE(value);
        break;
    case Property::kReverbLevel:
        SetReverbLevel(value);
        break;
    case Property::kMinDistance:
        SetMinDistance(value);
        break;
    case Property::kMaxDistance:
        SetMaxDistance(value);
        break;
    case Property::kLowPassCutoff:
        SetLowPassCutoff(value);
        break;
    case Property::kHighPassCutoff:
        SetHighPassCutoff(value);
        break;
    case Property::kModifierValue:
        SetModifierValue(value);
        break;
    default:
        break;
    }
}

void AudioThread::LowLevelChannel::SetPitch(float pitch) {
    mParams.mPitch = pitch;
    if (mChannel.isValid()) {
        mChannel.setPitch(pitch);
    }
}

void AudioThread::LowLevelChannel::SetPan(float pan) {
    mParams.mPan = pan;
    // In 3D the position decides where the sound is heard, so the pan is only remembered.
    if (mChannel.isValid() && mParams.mb3D == 0) {
        mChannel.setPan(pan);
    }
}

// Like the two setters below, stores the value even without the DSP; AttachDsp passes it on when
// the DSP is made.
void AudioThread::LowLevelChannel::SetPanDirection(float degrees) {
    mParams.mPanDirection = degrees;
    if (mpPanDSP != nullptr) {
        mpPanDSP->setParameterFloat(SoundCore::kPanDirection, degrees);
    }
}

void AudioThread::LowLevelChannel::SetPanExtent(float degrees) {
    mParams.mPanExtent = degrees;
    if (mpPanDSP != nullptr) {
        mpPanDSP->setParameterFloat(SoundCore::kPanExtent, degrees);
    }
}

void AudioThread::LowLevelChannel::SetPanLFE(float decibels) {
    mParams.mPanLFE = decibels;
    if (mpPanDSP != nullptr) {
        mpPanDSP->setParameterFloat(SoundCore::kPanLfe, decibels);
    }
}

void AudioThread::LowLevelChannel::SetReverbLevel(float level) {
    // Stores the level without the bus gain. Tick can therefore apply it repeatedly without the
    // gain piling up.
    mParams.mReverbLevel = level;
    if (mChannel.isValid()) {
        // mRoutedBus is already a key of the bus map (or a name no bus carries): it is not
        // resolved again, which in event-system mode would read it as a path and land on sfx.
        const Bus* routed = mpAudio->FindBus(mRoutedBus);
        // A level of 0.8 on a bus with a wet gain of 0.5 is sent as 0.4; without a bus the level
        // goes out unscaled.
        mChannel.setReverbProperties(0, routed != nullptr ? level * routed->GetReverbWetGain() : level);
    }
}

void AudioThread::LowLevelChannel::SetMinDistance(float distance) {
    mParams.mMinDistance = distance;
    float low = 0.0f;
    float high = 0.0f;
    // The layer sets both distances together, so the current pair is read back to leave the
    // maximum as it is. If that read fails, only mParams changes.
    if (mChannel.isValid() && mParams.mb3D != 0 && mChannel.get3DMinMaxDistance(&low, &high) == Result::Ok) {
        mChannel.set3DMinMaxDistance(distance, high);
    }
}

void AudioThread::LowLevelChannel::SetMaxDistance(float distance) {
    mParams.mMaxDistance = distance;
    float low = 0.0f;
    float high = 0.0f;
    // The counterpart of SetMinDistance: here the minimum is read back and kept.
    if (mChannel.isValid() && mParams.mb3D != 0 && mChannel.get3DMinMaxDistance(&low, &high) == Result::Ok) {
        mChannel.set3DMinMaxDistance(low, distance);
    }
}

void AudioThread::LowLevelChannel::SetLowPassCutoff(float hertz) {
    mParams.mLowPassCutoff = hertz;
    // Without the filter the cutoff waits in mParams until AttachDsp creates it.
    if (mpLowPass != nullptr) {
        mpLowPass->setParameterFloat(SoundCore::kFilterCutoff, hertz);
    }
}

void AudioThread::LowLevelChannel::SetHighPassCutoff(float hertz) {
    mParams.mHighPassCutoff = hertz;
    if (mpHighPass != nullptr) {
        mpHighPass->setParameterFloat(SoundCore::kFilterCutoff, hertz);
    }
}

// Returns a reference to the member pointer, so AttachDsp and ReleaseDsp fill and clear the slot
// through it. Any code other than the two filters means the pan DSP, so callers must rule out
// unknown codes first.
SoundCore::Dsp*& AudioThread::LowLevelChannel::DspSlot(int32_t filter) {
    switch (filter) {
    case SoundMessages::EnableChannelFilter::kLowPass:
        return mpLowPass;
    case SoundMessages::EnableChannelFilter::kHighPass:
        return mpHighPass;
    default:
        return mpPanDSP;
    }
}

bool AudioThread::LowLevelChannel::HasDsp(int32_t filter) const {
    // The cast serves to reuse DspSlot; the slot is only read here.
    return const_cast<LowLevelChannel*>(this)->DspSlot(filter) != nullptr;
}

void AudioThread::LowLevelChannel::AttachDsp(int32_t filter) {
    SoundCore::Dsp*& slot = DspSlot(filter);
    SoundCore::System* core = mpAudio->GetCoreSystem();
    // A filled slot is left alone, which keeps each filter to one DSP and makes a repeated enable
    // harmless to the running one.
    if (slot != nullptr || core == nullptr || !mChannel.isValid()) {
        return;
    }
    SoundCore::Dsp* dsp = nullptr;
    switch (filter) {
    case SoundMessages::EnableChannelFilter::kLowPass:
        if (core->createDsp(SoundCore::DspType::LowPass, &dsp) == Result::Ok && dsp != nullptr) {
            // A new DSP gets the stored settings before it joins the channel, so its default
            // values are not heard.
            dsp->setParameterFloat(SoundCore::kFilterCutoff, mParams.mLowPassCutoff);
        }
        break;
    case SoundMessages::EnableChannelFilter::kHighPass:
        if (core->createDsp(SoundCore::DspType::HighPass, &dsp) == Result::Ok && dsp != nullptr) {
            dsp->setParameterFloat(SoundCore::kFilterCutoff, mParams.mHighPassCutoff);
        }
        break;
    default:
        if (core->createDsp(SoundCore::DspType::Pan, &dsp) == Result::Ok && dsp != nullptr) {
            dsp->setParameterInt(SoundCore::kPanMode, 0);
            dsp->setParameterFloat(SoundCore::kPanDirection, mParams.mPanDirection);
            dsp->setParameterFloat(SoundCore::kPanExtent, mParams.mPanExtent);
            dsp->setParameterFloat(SoundCore::kPanLfe, mParams.mPanLFE);
        }
        break;
    }
    if (dsp == nullptr) {
        return;
    }
    mChannel.addDsp(0, dsp);
    // The slot is filled only after the DSP has been created and added, and from then on
    // ReleaseDsp is responsible for it.
    slot = dsp;
}

void AudioThread::LowLevelChannel::ReleaseDsp(int32_t filter) {
    SoundCore::Dsp*& slot = DspSlot(filter);
    if (slot == nullptr) {
        return;
    }
    // Taken off the channel before it is released, so the channel does not keep a DSP that is
    // gone. Without a valid channel only the release is needed.
    if (mChannel.isValid()) {
        mChannel.removeDsp(slot);
    }
    slot->release();
    slot = nullptr;
}

// Records the wish in mParams before acting on it. If no channel plays yet, AttachDsp does nothing
// and Start attaches the DSP from the flag.
void AudioThread::LowLevelChannel::EnableFilter(int32_t filter, bool enable) {
    switch (filter) {
    case SoundMessages::EnableChannelFilter::kPan:
        mParams.mbPanDSP = enable ? 1 : 0;
        break;
    case SoundMessages::EnableChannelFilter::kLowPass:
        mParams.mbLowPass = enable ? 1 : 0;
        break;
    case SoundMessages::EnableChannelFilter::kHighPass:
        mParams.mbHighPass = enable ? 1 : 0;
        break;
    default:
        // Leaves before DspSlot is reached, which would take an unknown code for the pan DSP.
        return;
    }
    if (enable) {
        AttachDsp(filter);
    } else {
        ReleaseDsp(filter);
    }
}

void AudioThread::LowLevelChannel::RouteToBus(const Symbol& bus) {
    // mBus keeps the name that was asked for, while mRoutedBus holds the key it resolved to; the
    // two differ when resolving changes the name.
    mParams.mBus = bus;
    const OutputBus out = ResolveOutputGroup(*mpAudio, bus, GetResource());
    if (out.mKey == mRoutedBus) {
        return;
    }
    mRoutedBus = out.mKey;
    if (mChannel.isValid() && out.mpGroup != nullptr) {
        mChannel.setChannelGroup(out.mpGroup);
    }
}

void AudioThread::LowLevelChannel::SetModifier(const Ptr<SoundBusModifierDefinition>& definition,
                                               float weight) {
    // A channel holds at most one modifier, so the old one is removed before another is added. An
    // id of -1 stands for none, and an empty definition just removes.
    if (mModifierId >= 0) {
        mpAudio->RemoveBusModifier(mModifierId);
    }
    mModifierId = -1;
    if (definition) {
        mModifierId = mpAudio->AddBusModifier(definition, weight);
    }
}

void AudioThread::LowLevelChannel::SetModifierValue(float weight) {
    // Without a modifier the weight is dropped, not stored; a later SetModifier brings its own.
    if (mModifierId >= 0) {
        mpAudio->SetBusModifierWeight(mModifierId, weight);
    }
}

} // namespace SoundSystemInternal

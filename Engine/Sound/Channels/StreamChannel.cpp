/*
 * Turns a start message into a looping user stream and keeps it sounding. The constructor only
 * copies the message and settles the sizes; Start creates the sound, plays it paused, then raises
 * the flag that lets OnFill pass requests on to the caller's callback. Tick and GetPosition share
 * the pass count and the last sample position, so a wrap between two ticks is counted once.
 */
#include "Sound/Channels/StreamChannel.h"

namespace SoundSystemInternal {

using SoundCore::Result;

// A size of 0 in the message picks a default from the format. With 2 channels at 48000, the decode
// buffer becomes 48000 and the length 2 * 48000 * 4 = 384000.
AudioThread::StreamChannel::StreamChannel(AudioThread* audio, int32_t id,
                                          const SoundMessages::StartStreamChannel& message)
    : Channel(audio, id, kKindLowLevel, message.mParams, Symbol("test")), mpFill(message.mpFill),
      mpRelease(message.mpRelease), mpFillData(message.mpFillData), mpReleaseData(message.mpReleaseData),
      mChannelCount(message.mChannelCount), mFrequency(message.mFrequency),
      mDecodeBufferSize(message.mDecodeBufferSize != 0 ? message.mDecodeBufferSize : message.mFrequency),
      mBufferLength(message.mLength != 0 ? message.mLength : message.mChannelCount * message.mFrequency * 4),
      mFormat(message.mFormat) {}

AudioThread::StreamChannel::~StreamChannel() {
    // The sound goes before the release callback runs, so the stream that calls OnFill is let go
    // before the caller gives up its data.
    if (mpSound != nullptr) {
        mpSound->release();
        mpSound = nullptr;
    }
    if (mpRelease != nullptr) {
        mpRelease(mpReleaseData);
    }
}

Result AudioThread::StreamChannel::OnFill(void* user, void* data, uint32_t count) {
    const StreamChannel* self = static_cast<const StreamChannel*>(user);
    // The acquire load pairs with the release store in Start. Until the flag is up the buffer is
    // left untouched, and the layer is still told Ok.
    if (self != nullptr && self->mbStarted.load(std::memory_order_acquire) && self->mpFill != nullptr) {
        self->mpFill(self->mpFillData, data, count);
    }
    return Result::Ok;
}

// Accepts a seek without moving anything, since the caller's callback takes no position and is
// only asked for the next count of data.
Result AudioThread::StreamChannel::OnSetPosition(void*, uint32_t, SoundCore::TimeUnit) {
    return Result::Ok;
}

bool AudioThread::StreamChannel::Start(float) {
    SoundCore::System* core = mpAudio->GetCoreSystem();
    SoundCore::ChannelGroup* master = nullptr;
    if (core == nullptr || core->getMasterChannelGroup(&master) != Result::Ok) {
        return false;
    }
    SoundCore::UserStreamInfo info;
    info.mLength = static_cast<uint32_t>(mBufferLength);
    info.mChannels = mChannelCount;
    info.mFrequency = mFrequency;
    info.mFormat = static_cast<SoundCore::SampleFormat>(mFormat);
    info.mDecodeBufferSize = static_cast<uint32_t>(mDecodeBufferSize);
    info.mRead = &StreamChannel::OnFill;
    info.mSetPosition = &StreamChannel::OnSetPosition;
    info.mpUser = this;
    // A second Start reuses the sound already made. After a failure the pointer is null again, so
    // the destructor releases nothing.
    if (mpSound == nullptr &&
        core->createUserStream(&info, SoundCore::kModeLoopNormal, &mpSound) != Result::Ok) {
        mpSound = nullptr;
        return false;
    }
    mChannel = SoundCore::Channel();
    // Started paused, so that loop count, mode and position are set before anything is heard.
    core->playSound(mpSound, master, true, &mChannel);
    mChannel.setLoopCount(kLoopPasses);
    mChannel.setMode(SoundCore::kModeLoopNormal);
    // The flag goes up before the seek, so any fill the seek sets off already reaches the caller's
    // callback.
    mbStarted.store(true, std::memory_order_release);
    mChannel.setPosition(0, SoundCore::TimeUnit::Ms);
    // A channel paused before it started stays silent until ApplyPaused(false).
    if (!IsPaused()) {
        mChannel.setPaused(false);
    }
    return true;
}

void AudioThread::StreamChannel::Stop(bool) {
    if (mChannel.isValid()) {
        mChannel.stop();
    }
}

float AudioThread::StreamChannel::GetPosition() {
    uint32_t samples = 0;
    if (!mChannel.isValid() || mFrequency <= 0 ||
        mChannel.getPosition(&samples, SoundCore::TimeUnit::Pcm) != Result::Ok) {
        return 0.0f;
    }
    // A wrap since the last tick is a pass not yet counted.
    const float pending = samples < mLastSamples ? 1.0f : 0.0f;
    // At 48000 Hz, sample 12000 after 3 counted passes gives 0.25 + 3 = 3.25. If the last tick saw
    // sample 40000, the wrap is pending and the result is 4.25.
    return static_cast<float>(samples) / static_cast<float>(mFrequency) + mLoopsDone + pending;
}

float AudioThread::StreamChannel::GetAudibility() {
    float volume = 0.0f;
    if (mChannel.isValid() && mChannel.getVolume(&volume) == Result::Ok) {
        return volume;
    }
    return 0.0f;
}

void AudioThread::StreamChannel::Tick(float) {
    if (!mChannel.isValid()) {
        return;
    }
    // Passes are counted where the heard position wraps: the layer reads the stream ahead, so
    // its loop count runs ahead of what is heard. The count is topped up so that the stream
    // never runs out.
    uint32_t samples = 0;
    if (mChannel.getPosition(&samples, SoundCore::TimeUnit::Pcm) == Result::Ok) {
        if (samples < mLastSamples) {
            mLoopsDone += 1.0f;
        }
        // Updated together with the count: once Tick has added the pass, GetPosition finds nothing
        // pending and its result does not jump.
        mLastSamples = samples;
    }
    int32_t loops = kLoopPasses;
    if (mChannel.getLoopCount(&loops) == Result::Ok && loops < kLoopPasses) {
        mChannel.setLoopCount(kLoopPasses);
    }
}

void AudioThread::StreamChannel::ApplyVolume(float volume) {
    if (mChannel.isValid()) {
        mChannel.setVolume(volume);
    }
}

void AudioThread::StreamChannel::ApplyPaused(bool paused) {
    if (mChannel.isValid()) {
        mChannel.setPaused(paused);
    }
}

bool AudioThread::StreamChannel::IsPlaying() {
    bool playing = false;
    return mChannel.isValid() && mChannel.isPlaying(&playing) == Result::Ok && playing;
}

} // namespace SoundSystemInternal

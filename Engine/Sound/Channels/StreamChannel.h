// SoundSystemInternal::AudioThread::StreamChannel: audio a caller generates, played as a user
// stream of the low-level system whose PCM data a callback supplied with the start message
// writes. The stream loops over its buffer; its loop count is topped up every tick so it
// never runs out, and its position counts seconds across the passes (each pass of the buffer
// adds exactly 1, whatever the buffer's length). It carries kind 1 like a
// low-level channel but takes none of the low-level messages.
//
// Lifetime: owns its stream sound; the release callback runs once, when the channel is
// destroyed.
// Threads: audio thread; the fill callback runs where the layer reads streams ahead (its file
// thread while an output device pulls the mix, else the thread that renders) and reads only
// the callback fields (fixed after construction) and the started flag (atomic).
#pragma once

#include "Sound/Channels/SoundChannel.h"
#include "Sound/SoundMessages.h"

#include <atomic>

namespace SoundSystemInternal {

class AudioThread::StreamChannel final : public AudioThread::Channel {
public:
    // Passes the stream's loop count is topped up to.
    static constexpr int32_t kLoopPasses = 100;

    StreamChannel(AudioThread* audio, int32_t id, const SoundMessages::StartStreamChannel& message);
    ~StreamChannel() override;

    void Stop(bool immediate) override;
    float GetPosition() override;
    float GetAudibility() override;
    bool IsLooping() override { return true; }
    bool CanSeek() override { return false; }
    // Streams are not cloned.
    Ptr<Channel> Clone() override { return nullptr; }
    bool HasFailed() override { return false; }
    bool Start(float t) override;
    void Tick(float dt) override;
    void ApplyVolume(float volume) override;
    void ApplyPaused(bool paused) override;
    bool IsPlaying() override;

    int32_t GetBufferLength() const { return mBufferLength; }
    int32_t GetDecodeBufferSize() const { return mDecodeBufferSize; }

private:
    static SoundCore::Result OnFill(void* user, void* data, uint32_t count);
    static SoundCore::Result OnSetPosition(void* user, uint32_t position, SoundCore::TimeUnit unit);

    SoundMessages::StartStreamChannel::Fill mpFill;
    SoundMessages::StartStreamChannel::Release mpRelease;
    void* mpFillData;
    void* mpReleaseData;
    int32_t mChannelCount;
    int32_t mFrequency;
    int32_t mDecodeBufferSize;
    int32_t mBufferLength;
    int32_t mFormat;
    std::atomic<bool> mbStarted{false};
    // Passes of the buffer heard so far, and the position (samples) at the last tick.
    float mLoopsDone = 0.0f;
    uint32_t mLastSamples = 0;
    SoundCore::Sound* mpSound = nullptr;
    SoundCore::Channel mChannel;
};

} // namespace SoundSystemInternal

// SoundSystemInternal::AudioThread::AmbienceChannel: an ambience. For each event context of
// its definition it decides at random intervals whether to play the context's event: a play
// starts (or re-fades) a child event channel at a random volume and gives the event's game
// parameters random values; a silence stops the child. The ambience itself never ends by
// itself: it loops until stopped, then plays until its last child has ended.
//
// Children are ordinary event channels of the audio thread without owner id, found by their
// internal id. Random numbers come from the audio thread's generator.
//
// Lifetime: holds one reference on its context list.
// Threads: audio thread.
#pragma once

#include "Sound/Channels/ChannelHandOvers.h"
#include "Sound/Channels/SoundChannel.h"

#include <vector>

namespace SoundSystemInternal {

class AudioThread::AmbienceChannel final : public AudioThread::Channel {
public:
    // The state of one context in play.
    struct Element {
        const SoundAmbienceEventContext* mpContext = nullptr;
        int32_t mChildId = -1;
        float mCountdown = 0.0f;
        float mVolumedB = 0.0f;
        int32_t mFadeId = -1;
    };

    AmbienceChannel(AudioThread* audio, int32_t id, const ChannelParams& params,
                    const Ptr<SoundAmbienceContextList>& contexts, const Symbol& definition);
    ~AmbienceChannel() override;

    void Stop(bool immediate) override;
    float GetAudibility() override { return mParams.mVolume; }
    bool IsLooping() override { return true; }
    bool CanSeek() override { return false; }
    Ptr<Channel> Clone() override;
    bool HasFailed() override { return false; }
    bool Start(float t) override;
    void Release() override;
    void Tick(float dt) override;
    void ApplyVolume(float volume) override;
    void ApplyPaused(bool paused) override;
    bool IsPlaying() override;

    const std::vector<Element>& GetElements() const { return mElements; }
    // The element's child while it plays (state 0 to 3 or 6); null otherwise.
    Channel* FindChild(const Element& element) const;

private:
    // A child told to stop is marked stopped too, so that one not yet started never starts.
    static void StopChild(Channel* child, bool immediate);
    void StopChildren(bool immediate);
    // min + (r / 2^32) x (max - min) with a fresh r.
    float RandomIn(float minimum, float maximum);

    Ptr<SoundAmbienceContextList> mpContexts;
    std::vector<Element> mElements;
};

} // namespace SoundSystemInternal

// The audio thread's mixing buses. Every bus is a SoundSystemInternal::AudioThread::Bus held
// through Ptr by the audio thread's bus map (and by channels routed into it). In event-system
// mode each bus wraps a bus of the loaded banks (EventSystemBus); otherwise the engine builds
// its own tree of channel groups from the bus descriptions (LowLevelBus), with a "_User" group
// under every well-known bus for the user volume and optional low-pass and high-pass filters.
//
// A bus's effective mute is its own mute or the master mute (set on the master bus only).
// A LowLevelBus's group volume is always 10^(fade dB / 20) x the volume it was given x the
// description's base gain; GetVolume gives back the volume it was given.
//
// Threads: audio thread only (the main thread reads while it holds the audio thread). The
// reference count is atomic because the map and channels share buses.
#pragma once

#include "AudioThread.h"
#include "BusDescription.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "SoundCore.h"
#include "SoundEvents.h"

#include <cstdint>
#include <vector>

namespace SoundSystemInternal {

class AudioThread::Bus {
public:
    Bus() = default;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    virtual ~Bus() = default;

    // Advances a running fade (low-level buses).
    virtual void Update() {}
    virtual float GetVolume() const { return 1.0f; }
    virtual void SetVolume(float) {}
    virtual void SetUserVolume(float) {}
    virtual void SetPaused(bool) {}
    virtual bool HasLowPass() const { return false; }
    virtual bool HasHighPass() const { return false; }
    // Where channels and child buses attach; null when the bus has no group.
    virtual SoundCore::ChannelGroup* GetChannelGroup() const { return nullptr; }
    // The linear factor of a channel's reverb send through this bus.
    virtual float GetReverbWetGain() const { return 1.0f; }
    virtual LowLevelBus* GetParent() const { return nullptr; }
    // Hands the effective mute (mbMute or mbMasterMute) to the layer.
    virtual void ApplyMute() {}
    // Forgets parent and children (the map lets go of the tree; channels may still hold a bus).
    virtual void DetachFromTree() {}

    bool IsMuted() const { return mbMute || mbMasterMute; }

    String mName;
    int32_t mIndex = -1;
    bool mbMute = false;
    bool mbMasterMute = false;
    AtomicRefCount mRefCount;
};

class AudioThread::EventSystemBus final : public AudioThread::Bus {
public:
    // Looks the key up among the bus GUIDs and fetches the bus of the loaded banks; the handle
    // stays null when the GUID is not known.
    EventSystemBus(const Symbol& key, const SoundGuidMaps& maps, SoundEvents::System* studio);

    void SetUserVolume(float volume) override;
    void SetPaused(bool paused) override;
    SoundCore::ChannelGroup* GetChannelGroup() const override;
    void ApplyMute() override;

    SoundEvents::Bus* mpStudioBus = nullptr;
    Symbol mKey;
    // Kept so that a reload applies it again.
    float mUserVolume = 1.0f;
};

class AudioThread::LowLevelBus final : public AudioThread::Bus {
public:
    // The layer's low-pass and high-pass cutoffs span [0, kMaxCutoff] Hz.
    static constexpr float kMaxCutoff = 22000.0f;

    explicit LowLevelBus(SoundCore::System* core);
    // Releases the filters and both groups.
    ~LowLevelBus() override;

    void Update() override;
    float GetVolume() const override;
    void SetVolume(float volume) override;
    void SetUserVolume(float volume) override;
    void SetPaused(bool paused) override;
    bool HasLowPass() const override;
    bool HasHighPass() const override;
    SoundCore::ChannelGroup* GetChannelGroup() const override { return mpAttachGroup; }
    float GetReverbWetGain() const override;
    LowLevelBus* GetParent() const override { return mpParent; }
    void ApplyMute() override;
    void DetachFromTree() override {
        mpParent = nullptr;
        mChildren.clear();
    }

    // Scales the reverb send of this bus and its subtree; x <= 1e-6 silences it.
    void SetReverbWetScale(float x);
    // Factors of the configured cutoffs: amount 1 gives them, 0 closes the filter fully.
    void SetLowPassAmount(float x);
    void SetHighPassAmount(float x);
    // Starts a fade from the current fade value to toDb over seconds (at least 0.001 s).
    void StartFade(float toDb, float seconds);
    // The fade's current value in dB.
    float GetFadeDb() const;
    // The cutoff handed to the high-pass filter for an amount.
    float HighPassFrequency(float amount) const;

    SoundCore::System* mpCore = nullptr;
    LowLevelBus* mpParent = nullptr;
    // Children in creation order; the map owns them.
    std::vector<LowLevelBus*> mChildren;
    uint64_t mLastTick = 0;
    SoundCore::ChannelGroup* mpGroup = nullptr;
    SoundCore::ChannelGroup* mpUserGroup = nullptr;
    SoundCore::ChannelGroup* mpAttachGroup = nullptr;
    SoundCore::Dsp* mpLowPass = nullptr;
    SoundCore::Dsp* mpHighPass = nullptr;
    // Lives as long as the configuration or the default description that built the bus.
    const SoundBusSystem::BusDescription* mpDescription = nullptr;
    float mFadeFrom = 0.0f;
    float mFadeTo = 0.0f;
    float mFadeDuration = 0.0f;
    float mFadeElapsed = 0.0f;
    float mBaseGain = 1.0f;
    float mReverbWetLeveldB = 0.0f;
    float mReverbWetPathdB = 0.0f;
    float mReverbWetScale = 1.0f;
    float mEffectiveReverbWetScale = 1.0f;
    float mLowPassCutoff = kMaxCutoff;
    float mHighPassCutoff = 0.0f;
    float mLowPassAmount = 1.0f;
    float mHighPassAmount = 1.0f;
    // The bus-volume modifier fading this bus, -1 when none.
    int32_t mModifierId = -1;
};

} // namespace SoundSystemInternal

template <>
struct PtrTraits<SoundSystemInternal::AudioThread::Bus>
    : PtrHookCountedDeleting<SoundSystemInternal::AudioThread::Bus,
                             &SoundSystemInternal::AudioThread::Bus::mRefCount> {};

// SoundReverb: the layer's one algorithmic reverb. A send bus feeds early reflections (taps
// after the early delay) and a late tail (parallel damped comb filters after the late delay,
// then all-pass diffusers), whose decay reaches -60 dB after the decay time. A wet level of
// -80 dB or less is silent and costs nothing.
//
// Lifetime: owned by the system; its delay lines come from the sound pool at Init.
// Threads: the mixer's, under the system's lock.
#pragma once

#include "SoundCore.h"

#include <cstdint>

class SoundReverb {
public:
    SoundReverb() = default;
    ~SoundReverb();
    SoundReverb(const SoundReverb&) = delete;
    SoundReverb& operator=(const SoundReverb&) = delete;

    // False when the pool has no room for the delay lines.
    bool Init();
    void SetProperties(const SoundCore::ReverbProperties& properties);
    const SoundCore::ReverbProperties& GetProperties() const { return mProperties; }
    bool IsSilent() const { return mWetGain <= 0.0f; }
    // Adds the reverb of send (stereo, frames) into out.
    void Process(const float* send, float* out, uint32_t frames);

private:
    static constexpr int kCombs = 6;
    static constexpr int kAllPasses = 2;
    static constexpr int kTaps = 4;
    static constexpr uint32_t kPreDelayFrames = 65536; // room for early + late delay; a power of two
    static_assert((kPreDelayFrames & (kPreDelayFrames - 1)) == 0, "the delay line wraps by mask");
    static constexpr uint32_t kCombFrames = 4096;
    static constexpr uint32_t kAllPassFrames = 1024;

    struct Comb {
        float* mpLine = nullptr;
        uint32_t mLength = 0;
        uint32_t mPos = 0;
        float mFeedback = 0.0f;
        float mDamp = 0.0f;
        float mStore = 0.0f;
    };
    struct AllPass {
        float* mpLine = nullptr;
        uint32_t mLength = 0;
        uint32_t mPos = 0;
    };

    SoundCore::ReverbProperties mProperties;
    float* mpPreDelay = nullptr; // mono input history
    uint32_t mPreDelayPos = 0;
    uint32_t mEarlyFrames = 0;
    uint32_t mLateFrames = 0;
    Comb mCombs[2][kCombs];
    AllPass mAllPasses[2][kAllPasses];
    float mAllPassGain = 0.5f;
    float mWetGain = 0.0f;
    float mEarlyGain = 0.5f;
    float mLateGain = 0.5f;
    float mHighCutCoeff = 0.0f;
    float mHighCutState[2] = {};
    float mShelfCoeff = 0.0f;
    float mShelfGain = 1.0f;
    float mShelfState[2] = {};
};

// The per-channel effects: a second-order low-pass or high-pass filter (cutoff in Hz, Q of a
// Butterworth pair) and a 2D panner (direction and extent in degrees). Each processes one
// block of interleaved stereo in place at 48 kHz.
//
// Threads: an effect belongs to the mixer while attached; its parameters change under the
// system's lock, between blocks.
#pragma once

#include "SoundCore.h"

#include <cstdint>

class SoundBiquad {
public:
    void SetLowPass(float cutoff, float rate);
    void SetHighPass(float cutoff, float rate);
    void Process(float* stereo, uint32_t frames);
    void Reset();

private:
    void SetCoefficients(double b0, double b1, double b2, double a0, double a1, double a2);
    float mB0 = 1.0f, mB1 = 0.0f, mB2 = 0.0f, mA1 = 0.0f, mA2 = 0.0f;
    float mZ1[2] = {}, mZ2[2] = {};
};

// One effect of a channel's chain.
struct SoundEffect {
    SoundCore::DspType mType = SoundCore::DspType::LowPass;
    float mCutoff = 5000.0f;
    float mPanDirection = 0.0f;
    float mPanExtent = 360.0f;
    float mPanLfe = 0.0f;
    int32_t mPanMode = 0;
    SoundBiquad mFilter;

    // Re-derives the filter after a parameter change.
    void Configure();
    void Process(float* stereo, uint32_t frames);
};

/*
 * Filters or pans one block of interleaved stereo in place. Configure turns the cutoff into biquad
 * coefficients, and Process then runs either that filter or, for the pan type, a pair of side
 * gains worked out afresh for the block. The filter carries two state values per side from one
 * block to the next, so a stream may be cut into blocks of any size. New coefficients leave that
 * state alone; Reset clears it.
 */
#include "SoundFilters.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kFilterPi = 3.14159265358979323846;
constexpr double kFilterQ = 0.70710678118654752;
} // namespace

void SoundBiquad::SetCoefficients(double b0, double b1, double b2, double a0, double a1, double a2) {
    // Dividing by a0 here scales the whole difference equation, so Process needs no a0.
    mB0 = static_cast<float>(b0 / a0);
    mB1 = static_cast<float>(b1 / a0);
    mB2 = static_cast<float>(b2 / a0);
    mA1 = static_cast<float>(a1 / a0);
    mA2 = static_cast<float>(a2 / a0);
}

void SoundBiquad::SetLowPass(float cutoff, float rate) {
    // The design needs a frequency under half the rate: at 48000 the cutoff is held between 10 and
    // 23520 Hz.
    const double f = std::clamp(static_cast<double>(cutoff), 10.0, rate * 0.49);
    const double w = 2.0 * kFilterPi * f / rate;
    const double alpha = std::sin(w) / (2.0 * kFilterQ);
    const double c = std::cos(w);
    SetCoefficients((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void SoundBiquad::SetHighPass(float cutoff, float rate) {
    const double f = std::clamp(static_cast<double>(cutoff), 10.0, rate * 0.49);
    const double w = 2.0 * kFilterPi * f / rate;
    const double alpha = std::sin(w) / (2.0 * kFilterQ);
    const double c = std::cos(w);
    SetCoefficients((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void SoundBiquad::Reset() {
    mZ1[0] = mZ1[1] = mZ2[0] = mZ2[1] = 0.0f;
}

void SoundBiquad::Process(float* stereo, uint32_t frames) {
    // Transposed direct form II, one state pair per side.
    for (int side = 0; side < 2; ++side) {
        float z1 = mZ1[side];
        float z2 = mZ2[side];
        for (uint32_t i = 0; i < frames; ++i) {
            const float x = stereo[i * 2 + side];
            const float y = mB0 * x + z1;
            z1 = mB1 * x - mA1 * y + z2;
            z2 = mB2 * x - mA2 * y;
            stereo[i * 2 + side] = y;
        }
        // Denormals would slow the mix down on a silent tail.
        mZ1[side] = std::fabs(z1) < 1e-20f ? 0.0f : z1;
        mZ2[side] = std::fabs(z2) < 1e-20f ? 0.0f : z2;
    }
}

void SoundEffect::Configure() {
    const float rate = static_cast<float>(SoundCore::System::kSampleRate);
    if (mType == SoundCore::DspType::LowPass) {
        mFilter.SetLowPass(mCutoff, rate);
    } else if (mType == SoundCore::DspType::HighPass) {
        mFilter.SetHighPass(mCutoff, rate);
    }
}

void SoundEffect::Process(float* stereo, uint32_t frames) {
    if (mType != SoundCore::DspType::Pan) {
        mFilter.Process(stereo, frames);
        return;
    }
    // Direction moves the image between the speakers; a wide extent pulls it back to the
    // middle (360 degrees: all around, heard equally on both sides).
    const float extent = std::clamp(mPanExtent, 0.0f, 360.0f);
    // Direction 90 with extent 180 gives side 0.5: left drops to 0.5 and right stays at 1, so
    // panning only lowers the far side.
    const float side =
        std::sin(mPanDirection * static_cast<float>(kFilterPi / 180.0)) * (1.0f - extent / 360.0f);
    const float left = side > 0.0f ? 1.0f - side : 1.0f;
    const float right = side < 0.0f ? 1.0f + side : 1.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        stereo[i * 2] *= left;
        stereo[i * 2 + 1] *= right;
    }
}

#include "SoundReverb.h"

#include "SoundMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kReverbRate = 48000.0f;
constexpr float kReverbPi = 3.14159265f;
// Comb lengths in frames at full density, left and right slightly apart for width; mutually
// prime so the echoes do not pile up.
constexpr uint32_t kCombLengths[2][6] = {{1557, 1617, 1491, 1422, 1277, 1356},
                                         {1580, 1640, 1514, 1445, 1300, 1379}};
constexpr uint32_t kAllPassLengths[2][2] = {{556, 441}, {579, 464}};
// Early reflection taps: offsets after the early delay (frames) and gains.
constexpr uint32_t kTapOffsets[4] = {0, 181, 397, 701};
constexpr float kTapGains[4] = {0.6f, 0.45f, 0.3f, 0.2f};

float OnePoleCoefficient(float frequency) {
    const float f = std::clamp(frequency, 10.0f, kReverbRate * 0.45f);
    return std::exp(-2.0f * kReverbPi * f / kReverbRate);
}

} // namespace

SoundReverb::~SoundReverb() {
    SoundMemory::Free(mpPreDelay);
    for (auto& side : mCombs) {
        for (Comb& comb : side) {
            SoundMemory::Free(comb.mpLine);
        }
    }
    for (auto& side : mAllPasses) {
        for (AllPass& pass : side) {
            SoundMemory::Free(pass.mpLine);
        }
    }
}

bool SoundReverb::Init() {
    auto line = [](uint32_t frames) {
        float* p = static_cast<float*>(SoundMemory::Alloc(uint64_t(frames) * sizeof(float)));
        if (p != nullptr) {
            std::memset(p, 0, frames * sizeof(float));
        }
        return p;
    };
    mpPreDelay = line(kPreDelayFrames);
    bool ok = mpPreDelay != nullptr;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < kCombs; ++i) {
            mCombs[s][i].mpLine = line(kCombFrames);
            ok = ok && mCombs[s][i].mpLine != nullptr;
        }
        for (int i = 0; i < kAllPasses; ++i) {
            mAllPasses[s][i].mpLine = line(kAllPassFrames);
            ok = ok && mAllPasses[s][i].mpLine != nullptr;
        }
    }
    SetProperties(SoundCore::ReverbProperties());
    return ok;
}

void SoundReverb::SetProperties(const SoundCore::ReverbProperties& p) {
    mProperties = p;
    const auto finite = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
    const float decay = std::clamp(finite(p.mDecayTime, 1500.0f), 100.0f, 20000.0f) * 0.001f;
    const float hfRatio = std::clamp(finite(p.mHfDecayRatio, 50.0f), 10.0f, 100.0f) * 0.01f;
    const float density = std::clamp(finite(p.mDensity, 100.0f), 0.0f, 100.0f) * 0.01f;
    const float diffusion = std::clamp(finite(p.mDiffusion, 100.0f), 0.0f, 100.0f) * 0.01f;
    const float wetDb = finite(p.mWetLevel, -80.0f);
    mWetGain = wetDb <= -80.0f ? 0.0f : std::pow(10.0f, std::min(wetDb, 20.0f) / 20.0f);
    const float maxDelay = static_cast<float>(kPreDelayFrames - 1);
    mEarlyFrames = static_cast<uint32_t>(std::clamp(finite(p.mEarlyDelay, 7.0f), 0.0f, 300.0f) * 48.0f);
    mLateFrames = static_cast<uint32_t>(std::min(
        maxDelay - mEarlyFrames - 1024.0f, std::clamp(finite(p.mLateDelay, 11.0f), 0.0f, 100.0f) * 48.0f));
    const float mix = std::clamp(finite(p.mEarlyLateMix, 50.0f), 0.0f, 100.0f) * 0.01f;
    mLateGain = mix;
    mEarlyGain = 1.0f - mix;
    mAllPassGain = 0.3f + 0.4f * diffusion;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < kCombs; ++i) {
            Comb& comb = mCombs[s][i];
            // Lower density spreads the echoes further apart.
            comb.mLength =
                std::max<uint32_t>(64, static_cast<uint32_t>(kCombLengths[s][i] * (0.6f + 0.4f * density)));
            comb.mPos %= comb.mLength;
            // Gain per trip so that the loop falls 60 dB in the decay time.
            comb.mFeedback = std::pow(10.0f, -3.0f * comb.mLength / (kReverbRate * decay));
            // Highs die faster: damping in the loop, more for a lower ratio.
            comb.mDamp = std::clamp((1.0f - hfRatio) * 0.6f, 0.0f, 0.6f);
        }
        for (int i = 0; i < kAllPasses; ++i) {
            mAllPasses[s][i].mLength = kAllPassLengths[s][i];
            mAllPasses[s][i].mPos %= kAllPassLengths[s][i];
        }
    }
    mHighCutCoeff = OnePoleCoefficient(finite(p.mHighCut, 20000.0f));
    if (finite(p.mHighCut, 20000.0f) >= 20000.0f) {
        mHighCutCoeff = 0.0f;
    }
    mShelfCoeff = OnePoleCoefficient(finite(p.mLowShelfFrequency, 250.0f));
    mShelfGain = std::pow(10.0f, std::clamp(finite(p.mLowShelfGain, 0.0f), -48.0f, 12.0f) / 20.0f);
}

void SoundReverb::Process(const float* send, float* out, uint32_t frames) {
    if (mWetGain <= 0.0f || mpPreDelay == nullptr) {
        return;
    }
    const float combScale = 1.0f / kCombs;
    for (uint32_t i = 0; i < frames; ++i) {
        mpPreDelay[mPreDelayPos] = 0.5f * (send[i * 2] + send[i * 2 + 1]);
        constexpr uint32_t mask = kPreDelayFrames - 1;
        auto delayed = [&](uint32_t back) { return mpPreDelay[(mPreDelayPos - back) & mask]; };
        float early = 0.0f;
        for (int t = 0; t < kTaps; ++t) {
            early += kTapGains[t] * delayed(mEarlyFrames + kTapOffsets[t]);
        }
        const float lateIn = delayed(mEarlyFrames + mLateFrames);
        mPreDelayPos = (mPreDelayPos + 1) & mask;
        for (int s = 0; s < 2; ++s) {
            float late = 0.0f;
            for (Comb& comb : mCombs[s]) {
                const float y = comb.mpLine[comb.mPos];
                comb.mStore = y * (1.0f - comb.mDamp) + comb.mStore * comb.mDamp;
                if (std::fabs(comb.mStore) < 1e-25f) {
                    comb.mStore = 0.0f;
                }
                comb.mpLine[comb.mPos] = lateIn + comb.mStore * comb.mFeedback;
                comb.mPos = comb.mPos + 1 == comb.mLength ? 0 : comb.mPos + 1;
                late += y;
            }
            late *= combScale;
            for (AllPass& pass : mAllPasses[s]) {
                const float buffered = pass.mpLine[pass.mPos];
                const float y = buffered - mAllPassGain * late;
                pass.mpLine[pass.mPos] = late + mAllPassGain * y;
                pass.mPos = pass.mPos + 1 == pass.mLength ? 0 : pass.mPos + 1;
                late = y;
            }
            float wet = mEarlyGain * early + mLateGain * late;
            // Low shelf: the lows below the shelf frequency get the shelf's gain.
            mShelfState[s] = wet * (1.0f - mShelfCoeff) + mShelfState[s] * mShelfCoeff;
            wet += (mShelfGain - 1.0f) * mShelfState[s];
            // High cut.
            mHighCutState[s] = wet * (1.0f - mHighCutCoeff) + mHighCutState[s] * mHighCutCoeff;
            out[i * 2 + s] += mWetGain * mHighCutState[s];
        }
    }
}

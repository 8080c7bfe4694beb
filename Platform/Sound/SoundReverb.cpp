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
    // The filters' state in locals for the block: the delay lines are plain float arrays the
    // compiler would otherwise have to assume overlap the members, reloading and storing
    // each state value on every frame. Written back after the block.
    float* lines[2][kCombs];
    uint32_t positions[2][kCombs];
    uint32_t lengths[2][kCombs];
    float stores[2][kCombs];
    float feedbacks[2][kCombs];
    float damps[2][kCombs];
    float* passLines[2][kAllPasses];
    uint32_t passPositions[2][kAllPasses];
    uint32_t passLengths[2][kAllPasses];
    for (int s = 0; s < 2; ++s) {
        for (int c = 0; c < kCombs; ++c) {
            const Comb& comb = mCombs[s][c];
            lines[s][c] = comb.mpLine;
            positions[s][c] = comb.mPos;
            lengths[s][c] = comb.mLength;
            stores[s][c] = comb.mStore;
            feedbacks[s][c] = comb.mFeedback;
            damps[s][c] = comb.mDamp;
        }
        for (int a = 0; a < kAllPasses; ++a) {
            passLines[s][a] = mAllPasses[s][a].mpLine;
            passPositions[s][a] = mAllPasses[s][a].mPos;
            passLengths[s][a] = mAllPasses[s][a].mLength;
        }
    }
    float shelfState[2] = {mShelfState[0], mShelfState[1]};
    float highCutState[2] = {mHighCutState[0], mHighCutState[1]};
    float* const preDelay = mpPreDelay;
    uint32_t preDelayPos = mPreDelayPos;
    const uint32_t earlyFrames = mEarlyFrames;
    const uint32_t lateFrames = mLateFrames;
    const float allPassGain = mAllPassGain;
    const float earlyGain = mEarlyGain;
    const float lateGain = mLateGain;
    const float shelfCoeff = mShelfCoeff;
    const float shelfGain = mShelfGain;
    const float highCutCoeff = mHighCutCoeff;
    const float wetGain = mWetGain;
    for (uint32_t i = 0; i < frames; ++i) {
        preDelay[preDelayPos] = 0.5f * (send[i * 2] + send[i * 2 + 1]);
        constexpr uint32_t mask = kPreDelayFrames - 1;
        auto delayed = [&](uint32_t back) { return preDelay[(preDelayPos - back) & mask]; };
        float early = 0.0f;
        for (int t = 0; t < kTaps; ++t) {
            early += kTapGains[t] * delayed(earlyFrames + kTapOffsets[t]);
        }
        const float lateIn = delayed(earlyFrames + lateFrames);
        preDelayPos = (preDelayPos + 1) & mask;
        for (int s = 0; s < 2; ++s) {
            float late = 0.0f;
            for (int c = 0; c < kCombs; ++c) {
                float* line = lines[s][c];
                const uint32_t pos = positions[s][c];
                const float y = line[pos];
                float store = y * (1.0f - damps[s][c]) + stores[s][c] * damps[s][c];
                store = std::fabs(store) < 1e-25f ? 0.0f : store;
                stores[s][c] = store;
                line[pos] = lateIn + store * feedbacks[s][c];
                positions[s][c] = pos + 1 == lengths[s][c] ? 0 : pos + 1;
                late += y;
            }
            late *= combScale;
            for (int a = 0; a < kAllPasses; ++a) {
                float* line = passLines[s][a];
                const uint32_t pos = passPositions[s][a];
                const float buffered = line[pos];
                const float y = buffered - allPassGain * late;
                line[pos] = late + allPassGain * y;
                passPositions[s][a] = pos + 1 == passLengths[s][a] ? 0 : pos + 1;
                late = y;
            }
            float wet = earlyGain * early + lateGain * late;
            // Low shelf: the lows below the shelf frequency get the shelf's gain.
            shelfState[s] = wet * (1.0f - shelfCoeff) + shelfState[s] * shelfCoeff;
            wet += (shelfGain - 1.0f) * shelfState[s];
            // High cut.
            highCutState[s] = wet * (1.0f - highCutCoeff) + highCutState[s] * highCutCoeff;
            out[i * 2 + s] += wetGain * highCutState[s];
        }
    }
    mPreDelayPos = preDelayPos;
    for (int s = 0; s < 2; ++s) {
        for (int c = 0; c < kCombs; ++c) {
            mCombs[s][c].mPos = positions[s][c];
            mCombs[s][c].mStore = stores[s][c];
        }
        for (int a = 0; a < kAllPasses; ++a) {
            mAllPasses[s][a].mPos = passPositions[s][a];
        }
        mShelfState[s] = shelfState[s];
        mHighCutState[s] = highCutState[s];
    }
}

/*
 * Adds a stereo reverb of a send signal to an output block. The send is mixed to mono into a ring,
 * from which four early taps and one late tap are read; the late tap feeds six parallel combs a
 * side, whose average passes through all-passes in series. Early and late parts are then mixed,
 * shelved, high-cut and scaled by the wet gain. Init must succeed before Process runs, since it
 * allocates the delay lines, and SetProperties turns the user's values into the lengths, gains and
 * coefficients that Process reads.
 */
#include "SoundReverb.h"

#include "SoundMemory.h"

#include <algorithm>
#include <bit>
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

// Gives the share of the old state that a one-pole low-pass keeps per frame: 250 Hz gives about
// 0.968, and a higher frequency gives less.
float OnePoleCoefficient(float frequency) {
    const float f = std::clamp(frequency, 10.0f, kReverbRate * 0.45f);
    return std::exp(-2.0f * kReverbPi * f / kReverbRate);
}

} // namespace

// Free returns at once on null, so a line that Init failed to get needs no test here.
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

// Goes on after a failed allocation and reports it at the end. Process tests only the pre-delay
// line for null, so a reverb whose Init returned false must not be processed.
bool SoundReverb::Init() {
    auto line = [](uint32_t frames) {
        float* p = static_cast<float*>(SoundMemory::Alloc(uint64_t(frames) * sizeof(float)));
        if (p != nullptr) {
            // Process reads each line before it has been filled once, so it must start as silence.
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
    // Clamping would let a NaN through, and it would then stay in the feedback loops for good.
    // Infinities take the fallback too, not the nearest limit.
    const auto finite = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
    const float decay = std::clamp(finite(p.mDecayTime, 1500.0f), 100.0f, 20000.0f) * 0.001f;
    const float hfRatio = std::clamp(finite(p.mHfDecayRatio, 50.0f), 10.0f, 100.0f) * 0.01f;
    const float density = std::clamp(finite(p.mDensity, 100.0f), 0.0f, 100.0f) * 0.01f;
    const float diffusion = std::clamp(finite(p.mDiffusion, 100.0f), 0.0f, 100.0f) * 0.01f;
    const float wetDb = finite(p.mWetLevel, -80.0f);
    // At -80 dB or below the gain is exactly zero, which lets Process skip the block.
    mWetGain = wetDb <= -80.0f ? 0.0f : std::pow(10.0f, std::min(wetDb, 20.0f) / 20.0f);
    const float maxDelay = static_cast<float>(kPreDelayFrames - 1);
    // Milliseconds times 48 are frames at 48 kHz: the fallback of 7 ms gives 336.
    mEarlyFrames = static_cast<uint32_t>(std::clamp(finite(p.mEarlyDelay, 7.0f), 0.0f, 300.0f) * 48.0f);
    // The early and late delays are added for the late read, so the late one is cut to keep their
    // sum at least 1024 frames short of the ring's last offset.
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
            // A shorter length may leave the position past the new end; Process subtracts position
            // from length unsigned and would get a huge run.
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
    // A coefficient of zero makes the filter's state equal its input, so the high cut is off from
    // 20 kHz up.
    if (finite(p.mHighCut, 20000.0f) >= 20000.0f) {
        mHighCutCoeff = 0.0f;
    }
    mShelfCoeff = OnePoleCoefficient(finite(p.mLowShelfFrequency, 250.0f));
    mShelfGain = std::pow(10.0f, std::clamp(finite(p.mLowShelfGain, 0.0f), -48.0f, 12.0f) / 20.0f);
}

void SoundReverb::Process(const float* send, float* out, uint32_t frames) {
    // Returning here leaves the output untouched and the delay lines frozen: an old tail resumes
    // where it stopped once the wet gain rises again.
    if (mWetGain <= 0.0f || mpPreDelay == nullptr) {
        return;
    }
    // The twelve combs (six a side, left first) run as three groups of four on vector
    // registers: each lane does what one comb did, in the same order, so the result is the
    // same bit for bit. The block goes in runs in which no delay line wraps, so that every
    // line is read and written at one offset from its run's start.
    using Float4 = float __attribute__((vector_size(16)));
    using Int4 = int32_t __attribute__((vector_size(16)));
    constexpr int kLanes = 2 * kCombs;
    constexpr int kGroups = kLanes / 4;
    static_assert(kLanes % 4 == 0, "the combs fill whole vector groups");
    Comb* combs[kLanes];
    for (int s = 0; s < 2; ++s) {
        for (int c = 0; c < kCombs; ++c) {
            combs[s * kCombs + c] = &mCombs[s][c];
        }
    }
    Float4 store[kGroups], damp[kGroups], keep[kGroups], feedback[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        for (int l = 0; l < 4; ++l) {
            const Comb& comb = *combs[g * 4 + l];
            store[g][l] = comb.mStore;
            damp[g][l] = comb.mDamp;
            keep[g][l] = 1.0f - comb.mDamp;
            feedback[g][l] = comb.mFeedback;
        }
    }
    const Int4 absMask = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    const Float4 tiny = {1e-25f, 1e-25f, 1e-25f, 1e-25f};
    const float combScale = 1.0f / kCombs;
    const float allPassGain = mAllPassGain;
    // The scalar state in locals too: the line writes could otherwise alias the members.
    float* const preDelay = mpPreDelay;
    uint32_t preDelayPos = mPreDelayPos;
    const uint32_t earlyFrames = mEarlyFrames;
    const uint32_t lateFrames = mLateFrames;
    const float earlyGain = mEarlyGain;
    const float lateGain = mLateGain;
    const float shelfCoeff = mShelfCoeff;
    const float shelfGain = mShelfGain;
    const float highCutCoeff = mHighCutCoeff;
    const float wetGain = mWetGain;
    float shelfState[2] = {mShelfState[0], mShelfState[1]};
    float highCutState[2] = {mHighCutState[0], mHighCutState[1]};
    // Wrapping by mask holds only while kPreDelayFrames is a power of two.
    constexpr uint32_t mask = kPreDelayFrames - 1;
    uint32_t i = 0;
    while (i < frames) {
        uint32_t run = frames - i;
        // A comb of 1557 frames at position 1500 limits the run to 57. Positions stay below their
        // lengths, so a run has at least one frame and the loop advances.
        for (const Comb* comb : combs) {
            run = std::min(run, comb->mLength - comb->mPos);
        }
        for (const auto& side : mAllPasses) {
            for (const AllPass& pass : side) {
                run = std::min(run, pass.mLength - pass.mPos);
            }
        }
        float* lines[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            lines[l] = combs[l]->mpLine + combs[l]->mPos;
        }
        float* passLines[2][kAllPasses];
        for (int s = 0; s < 2; ++s) {
            for (int a = 0; a < kAllPasses; ++a) {
                passLines[s][a] = mAllPasses[s][a].mpLine + mAllPasses[s][a].mPos;
            }
        }
        for (uint32_t k = 0; k < run; ++k, ++i) {
            preDelay[preDelayPos] = 0.5f * (send[i * 2] + send[i * 2 + 1]);
            // Written first, read second, so a delay of 0 gives the current frame. An offset
            // larger than the position wraps below zero, and the mask brings it back into the
            // ring.
            auto delayed = [&](uint32_t back) { return preDelay[(preDelayPos - back) & mask]; };
            float early = 0.0f;
            for (int t = 0; t < kTaps; ++t) {
                early += kTapGains[t] * delayed(earlyFrames + kTapOffsets[t]);
            }
            const float lateIn = delayed(earlyFrames + lateFrames);
            preDelayPos = (preDelayPos + 1) & mask;
            Float4 y[kGroups];
            for (int g = 0; g < kGroups; ++g) {
                float* const* line = lines + g * 4;
                // The old samples must be read before the writes below replace them; that makes
                // each comb's delay its full length.
                y[g] = Float4{line[0][k], line[1][k], line[2][k], line[3][k]};
                Float4 next = y[g] * keep[g] + store[g] * damp[g];
                // Flush what has decayed below hearing to zero (no denormals in the loop).
                const Int4 small = (std::bit_cast<Int4>(next) & absMask) < std::bit_cast<Int4>(tiny);
                // With the sign bit cleared, float bits sort as integers in order of magnitude.
                // The comparison sets all bits of a lane that is too small, and the inverted mask
                // zeroes just that lane.
                const Int4 kept = std::bit_cast<Int4>(next) & ~small;
                next = std::bit_cast<Float4>(kept);
                store[g] = next;
                const Float4 written = lateIn + next * feedback[g];
                line[0][k] = written[0];
                line[1][k] = written[1];
                line[2][k] = written[2];
                line[3][k] = written[3];
            }
            float lateSides[2];
            for (int s = 0; s < 2; ++s) {
                float late = 0.0f;
                for (int c = 0; c < kCombs; ++c) {
                    // Lanes follow the order of combs[]: the right side's second comb is lane 7,
                    // found in group 1, element 3.
                    const int lane = s * kCombs + c;
                    late += y[lane / 4][lane % 4];
                }
                lateSides[s] = late * combScale;
            }
            for (int s = 0; s < 2; ++s) {
                float late = lateSides[s];
                for (int a = 0; a < kAllPasses; ++a) {
                    float* line = passLines[s][a];
                    const float buffered = line[k];
                    // Feeding the input forward with minus the gain and the output back with plus
                    // the same gain keeps all frequencies equally loud and smears only their
                    // timing.
                    const float yp = buffered - allPassGain * late;
                    line[k] = late + allPassGain * yp;
                    late = yp;
                }
                float wet = earlyGain * early + lateGain * late;
                // Low shelf: the lows below the shelf frequency get the shelf's gain.
                shelfState[s] = wet * (1.0f - shelfCoeff) + shelfState[s] * shelfCoeff;
                // The state holds the lows already present in wet, so only the difference is
                // added: a gain of 0.5 takes half of them away, and 1 changes nothing.
                wet += (shelfGain - 1.0f) * shelfState[s];
                // High cut.
                highCutState[s] = wet * (1.0f - highCutCoeff) + highCutState[s] * highCutCoeff;
                // Adds to what the output already holds, so the caller must have filled or cleared
                // it.
                out[i * 2 + s] += wetGain * highCutState[s];
            }
        }
        for (Comb* comb : combs) {
            // The run never passes a line's end, so a test for equality is enough to wrap.
            comb->mPos = comb->mPos + run == comb->mLength ? 0 : comb->mPos + run;
        }
        for (auto& side : mAllPasses) {
            for (AllPass& pass : side) {
                pass.mPos = pass.mPos + run == pass.mLength ? 0 : pass.mPos + run;
            }
        }
    }
    // The local copies go back to the members here; without this the next block would start from
    // stale state.
    mPreDelayPos = preDelayPos;
    for (int s = 0; s < 2; ++s) {
        mShelfState[s] = shelfState[s];
        mHighCutState[s] = highCutState[s];
    }
    for (int g = 0; g < kGroups; ++g) {
        for (int l = 0; l < 4; ++l) {
            combs[g * 4 + l]->mStore = store[g][l];
        }
    }
}

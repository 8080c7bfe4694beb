/*
 * SetTarget rewinds the fade, and each Step that counts elapsed time recomputes mCurrent from the
 * two fixed ends, so rounding errors do not build up in the values.
 */
#include "SoundReverbBlender.h"

#include "SoundReverb.h"

#include <algorithm>

SoundReverbBlender::SoundReverbBlender()
    : mFrom(SoundReverbPresetValues(kSoundReverbPresetOff)), mCurrent(mFrom), mTarget() {}

void SoundReverbBlender::SetTarget(const SoundReverbDefinition& target) {
    mTarget = target;
    mBlend = 0.0f;
}

bool SoundReverbBlender::Step(uint64_t counter, uint64_t frequency) {
    if (mBlend >= 1.0f || frequency == 0) {
        return false;
    }
    // A counter behind the last tick (a clock set back) counts as no time.
    const double seconds =
        counter > mLastTick ? static_cast<double>(counter - mLastTick) / static_cast<double>(frequency) : 0.0;
    // Returns without storing the tick, so very short intervals add up until they count.
    if (seconds <= 0.000001) {
        return false;
    }
    mLastTick = counter;
    // Ticks are not recorded while the fade is finished, so the first step after a new target may
    // span a long idle time; the cap limits it to 0.1.
    mBlend += kBlendPerSecond * static_cast<float>(std::min(seconds, kLongestStepSeconds));
    mCurrent = SoundReverbBlend(mFrom, mTarget, mBlend);
    return true;
}

SoundCore::ReverbProperties SoundReverbBlender::GetCurrentProperties() const {
    return SoundReverbToFMOD(mCurrent);
}

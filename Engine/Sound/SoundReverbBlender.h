// SoundReverbBlender: the audio thread's fade of the room reverb towards the last values the
// main thread sent. Every new target fades in from "Off" (the from values never change) over
// half a second of real time; one step advances the fade by at most 0.1, so a stalled thread
// does not jump.
//
// At construction from and current are "Off", the target is the built-in default and the fade
// is finished: the layer keeps its own reverb until the first target arrives.
//
// Threads: the audio thread's own; no locking.
#pragma once

#include "SoundCore.h"
#include "SoundReverbDefinition.h"

#include <cstdint>

class SoundReverbBlender {
public:
    // How far one second of real time moves the fade, and the longest step one tick counts.
    static constexpr float kBlendPerSecond = 2.0f;
    static constexpr double kLongestStepSeconds = 0.05;

    SoundReverbBlender();

    // A new target: the fade starts again from "Off".
    void SetTarget(const SoundReverbDefinition& target);
    // One step at counter (performance-counter ticks, frequency ticks per second): true when the
    // values moved, which the caller then hands to the layer.
    bool Step(uint64_t counter, uint64_t frequency);

    // The reverb values now in effect, and the layer's properties for them.
    const SoundReverbDefinition& GetCurrent() const { return mCurrent; }
    SoundCore::ReverbProperties GetCurrentProperties() const;
    const SoundReverbDefinition& GetTarget() const { return mTarget; }
    float GetBlend() const { return mBlend; }

private:
    SoundReverbDefinition mFrom;
    SoundReverbDefinition mCurrent;
    SoundReverbDefinition mTarget;
    float mBlend = 1.0f;
    uint64_t mLastTick = 0;
};

// SoundSpinWait: the back-off of every wait between the main thread and the audio thread (a
// queue draining, a request's reply, the start of a hold). The audio thread normally answers
// within microseconds, so a wait first spins with the processor's pause hint, then yields its
// time slice a few times, and only then sleeps a millisecond per round.
// One object per wait, used by the waiting thread alone.
#pragma once

#include "PlatformThreading.h"

#include <cstdint>

class SoundSpinWait {
public:
    static constexpr uint32_t kPauseRounds = 1000;
    static constexpr uint32_t kSwitchRounds = 1010;
    static constexpr uint32_t kYieldRounds = 1020;

    // Waits one round of the back-off.
    void Pause() {
        if (mRound < kPauseRounds) {
            PlatformYieldProcessor();
        } else if (mRound < kSwitchRounds) {
            PlatformSwitchToThread();
        } else if (mRound < kYieldRounds) {
            PlatformSleep(0);
        } else {
            PlatformSleep(1);
        }
        if (mRound < kYieldRounds) {
            ++mRound;
        }
    }

private:
    uint32_t mRound = 0;
};

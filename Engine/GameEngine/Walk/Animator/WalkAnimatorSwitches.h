// WalkAnimatorSwitches: the engine-wide switches of the walk animator that scripts set.
//
// Forward drive: while on (as at every start-up), the walk animator drives its walk blend
// controller from the agent's forward motion; while off, it fades that controller out instead.
// The walk animator reads it every frame.
//
// Threads: set and read on the main thread; kept atomic so that a read from another thread is
// never torn.
//
// Priorities: the priority-flags word and the forward and eye priorities, which the two
// priority script functions (WalkAnimator::UseCurrentPriorities, UsePrioritiesVer2) set; the
// walk animator and the path mover read them each time a controller starts, so a change
// reaches only controllers made afterwards.
//
// Lifetime: process-wide; start-up (each start, a restart's included) puts every switch back
// to its start value, so what a script set does not outlive the engine's run.
#pragma once

#include <cstdint>

namespace WalkAnimatorSwitches {

struct Priorities {
    // Bit 0x1: the face-idle chore plays at -1001; bit 0x2: the eye controller takes mEye.
    uint32_t mFlags = 0;
    int32_t mForward = -599;
    int32_t mEye = -598;
};
void SetPriorities(const Priorities& priorities);
Priorities GetPriorities();

void SetForwardDrive(bool on);
bool IsForwardDrive();

// Every switch back to its start-up value; start-up calls it.
void Reset();

} // namespace WalkAnimatorSwitches

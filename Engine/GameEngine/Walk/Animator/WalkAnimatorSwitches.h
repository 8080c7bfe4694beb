// WalkAnimatorSwitches: the engine-wide switches of the walk animator that scripts set.
//
// Forward drive: while on (as at every start-up), the walk animator drives its walk blend
// controller from the agent's forward motion; while off, it fades that controller out instead.
// The walk animator reads it every frame.
//
// Threads: set and read on the main thread; kept atomic so that a read from another thread is
// never torn.
//
// Priorities: the script settings own the priority-flags word and the forward and eye
// priorities; the walk animator asks the reader installed here each time a role starts and
// keeps no copy. Without a reader it sees the start-up values. Programs that run scripts install
// the reader of the script settings as they load.
#pragma once

#include <cstdint>

namespace WalkAnimatorSwitches {

struct Priorities {
    // Bit 0x1: the face-idle chore plays at -1001; bit 0x2: the eye controller takes mEye.
    uint32_t mFlags = 0;
    int32_t mForward = -599;
    int32_t mEye = -598;
};
using PriorityReader = Priorities (*)();
// Null goes back to the start-up values. Reset leaves the reader alone.
void SetPriorityReader(PriorityReader reader);
PriorityReader GetPriorityReader();
Priorities GetPriorities();

void SetForwardDrive(bool on);
bool IsForwardDrive();

// Every switch back to its start-up value; start-up calls it.
void Reset();

} // namespace WalkAnimatorSwitches

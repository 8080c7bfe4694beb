// WalkAnimatorSwitches: the engine-wide switches of the walk animator that scripts set.
//
// Forward drive: while on (as at every start-up), the walk animator drives its walk blend
// controller from the agent's forward motion; while off, it fades that controller out instead.
// The walk animator reads it every frame.
//
// Threads: set and read on the main thread; kept atomic so that a read from another thread is
// never torn.
#pragma once

namespace WalkAnimatorSwitches {

void SetForwardDrive(bool on);
bool IsForwardDrive();

// Every switch back to its start-up value; start-up calls it.
void Reset();

} // namespace WalkAnimatorSwitches

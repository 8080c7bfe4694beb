// AnimationValueNames: the names of animated values that several subsystems address (the
// mixers, movers, chores, walk animation and the cameras), each fixed here once. They are known
// only by their hashes: data and tools name the values by these values.
//
// Threads: constants; any thread.
#pragma once

#include "Core/Symbol.h"

namespace AnimationValueNames {

// The channel whose Transform values place an agent's root node: what a mover applies, a chore
// or blend graph animates, and a navigation or blend camera drives.
inline constexpr Symbol kAgentTransform{0xE469742866DA9111ull};

} // namespace AnimationValueNames

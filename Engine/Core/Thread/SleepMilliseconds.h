// SleepMilliseconds: the sleep that the engine's spin locks fall back to after many failed
// attempts (a flag exchanged atomically, then SleepMilliseconds(1) after 1000 tries).
// Thread-safe; blocks only the calling thread.
#pragma once

#include "PlatformThreading.h"

#include <cstdint>

// Sleeps at least ms milliseconds; 0 gives the rest of the time slice to another ready
// thread. A negative ms counts as 0: no caller means to sleep forever.
inline void SleepMilliseconds(int32_t ms) {
    PlatformSleep(ms > 0 ? static_cast<uint32_t>(ms) : 0u);
}

// The malloc call counter of the event-log benchmark program (MallocCount.cpp).
// Threads: Start and Stop on one thread; calls on every thread are counted while on.
#pragma once

#include <cstdint>

namespace malloc_count {

// Zeroes the count and starts counting.
void Start();
// Stops counting; the calls counted since Start.
uint64_t Stop();

} // namespace malloc_count

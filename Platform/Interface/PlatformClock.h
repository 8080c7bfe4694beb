// The clocks the engine measures time with: a 32-bit millisecond count that wraps (the
// frame timer's source) and a high-resolution counter with its frequency (profiling).
// Both come from one clock object, the system's monotonic clock by default; tests install
// a stepped virtual clock so that timing code is tested without sleeping.
#pragma once

#include <cstdint>

class PlatformClock {
public:
    virtual ~PlatformClock() = default;
    // Milliseconds since an arbitrary start; wraps around at 2^32.
    virtual uint32_t GetTimeMs() = 0;
    // Ticks of the high-resolution counter; never goes backwards.
    virtual uint64_t GetCounter() = 0;
    // Ticks per second of GetCounter; constant.
    virtual uint64_t GetCounterFrequency() = 0;
};

// The clock in use. Thread-safe.
PlatformClock& PlatformGetClock();
// Installs a clock (the caller keeps ownership and keeps it alive while installed); null puts
// the system clock back. Meant for tests, while no other thread reads the clock.
void PlatformSetClock(PlatformClock* clock);

inline uint32_t PlatformTimeGetTime() {
    return PlatformGetClock().GetTimeMs();
}
inline uint64_t PlatformQueryPerformanceCounter() {
    return PlatformGetClock().GetCounter();
}
inline uint64_t PlatformQueryPerformanceFrequency() {
    return PlatformGetClock().GetCounterFrequency();
}

#include "Core/Time/FrameClock.h"

#include "PlatformClock.h"

namespace {

constinit uint32_t gLastFrameMark = 0;       // millisecond clock reading
constinit int64_t gLastPerformanceMark = 0;  // performance counter reading
constinit uint64_t gElapsedMilliseconds = 0; // the laps' milliseconds since Start

} // namespace

uint32_t FrameClock::Start() {
    gLastFrameMark = PlatformTimeGetTime();
    gElapsedMilliseconds = 0;
    return gLastFrameMark;
}

double FrameClock::Lap() {
    const uint32_t now = PlatformTimeGetTime();
    // Unsigned 32-bit subtraction: correct across a wrap of the millisecond clock.
    const uint32_t elapsedMs = now - gLastFrameMark;
    gLastFrameMark = now;
    gElapsedMilliseconds += elapsedMs;
    gLastPerformanceMark = static_cast<int64_t>(PlatformQueryPerformanceCounter());
    return static_cast<double>(elapsedMs) * 0.001;
}

uint32_t FrameClock::GetLastFrameMark() {
    return gLastFrameMark;
}

int64_t FrameClock::GetLastPerformanceMark() {
    return gLastPerformanceMark;
}

uint64_t FrameClock::GetElapsedMilliseconds() {
    return gElapsedMilliseconds;
}

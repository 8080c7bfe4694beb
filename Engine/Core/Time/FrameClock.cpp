#include "Core/Time/FrameClock.h"

#include "PlatformClock.h"

namespace {

constinit uint32_t gLastFrameMark = 0;       // millisecond clock reading
constinit uint64_t gLastPerformanceMark = 0; // performance counter reading
constinit uint64_t gElapsedTicks = 0;        // the laps' counter ticks since Start

} // namespace

uint32_t FrameClock::Start() {
    gLastFrameMark = PlatformTimeGetTime();
    gLastPerformanceMark = PlatformQueryPerformanceCounter();
    gElapsedTicks = 0;
    return gLastFrameMark;
}

double FrameClock::Lap() {
    gLastFrameMark = PlatformTimeGetTime();
    const uint64_t now = PlatformQueryPerformanceCounter();
    // A clock installed since the last mark may read below it: the difference is then huge,
    // which the frame-time rules treat as a stall.
    const uint64_t ticks = now - gLastPerformanceMark;
    gLastPerformanceMark = now;
    gElapsedTicks += ticks;
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    return frequency == 0 ? 0.0 : static_cast<double>(ticks) / static_cast<double>(frequency);
}

uint32_t FrameClock::GetLastFrameMark() {
    return gLastFrameMark;
}

int64_t FrameClock::GetLastPerformanceMark() {
    return static_cast<int64_t>(gLastPerformanceMark);
}

uint64_t FrameClock::GetElapsedMilliseconds() {
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    if (frequency == 0) {
        return 0;
    }
    // Split so that the product cannot overflow for any realistic run.
    return gElapsedTicks / frequency * 1000 + gElapsedTicks % frequency * 1000 / frequency;
}

/*
 * Subtracts a stored counter reading from a fresh one and scales the difference to seconds.
 */
#include "Core/Time/PerfTimer.h"

#include "Core/Time/Clock.h"
#include "PlatformClock.h"

#include <cstdint>

namespace {

constinit int64_t gStoredReading = 0;

int64_t ReadCounter() {
    return static_cast<int64_t>(PlatformQueryPerformanceCounter());
}

float SecondsSince(int64_t reading, int64_t now) {
    return static_cast<float>(static_cast<double>(now - reading) * PerfCounterGetSecondsPerTick());
}

} // namespace

void PerfReset() {
    gStoredReading = ReadCounter();
}

float PerfElapsed() {
    return SecondsSince(gStoredReading, ReadCounter());
}

float PerfElapsedAndReset() {
    // One reading ends this interval and starts the next, so no time is lost between successive
    // calls.
    const int64_t now = ReadCounter();
    const float elapsed = SecondsSince(gStoredReading, now);
    gStoredReading = now;
    return elapsed;
}

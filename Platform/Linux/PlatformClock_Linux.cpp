// The system clock over CLOCK_MONOTONIC, and the process-wide choice of clock.
//
// The system clock object is constant-initialised and never destroyed, so the clock works
// during static initialisation and during static destruction alike.
#include "PlatformClock.h"

#include <atomic>
#include <time.h>

namespace {

uint64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

class SystemClock final : public PlatformClock {
public:
    constexpr SystemClock() = default;
    // Milliseconds since boot, cut to 32 bits: wraps every 49.7 days.
    uint32_t GetTimeMs() override { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000u); }
    uint64_t GetCounter() override { return MonotonicNanoseconds(); }
    uint64_t GetCounterFrequency() override { return 1000000000u; }
};

// Holds the system clock without ever running its destructor.
union SystemClockHolder {
    constexpr SystemClockHolder() : mClock() {}
    ~SystemClockHolder() {}
    SystemClock mClock;
};

constinit SystemClockHolder gSystemClock;
// The installed clock, or null for the system clock.
constinit std::atomic<PlatformClock*> gInstalledClock{nullptr};

} // namespace

PlatformClock& PlatformGetClock() {
    PlatformClock* installed = gInstalledClock.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : gSystemClock.mClock;
}

void PlatformSetClock(PlatformClock* clock) {
    gInstalledClock.store(clock, std::memory_order_release);
}

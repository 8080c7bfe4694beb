// VirtualClock_Headless: a PlatformClock whose time moves only when a test moves it, so
// that timing code is tested without sleeping and without flakiness. Time is kept as a
// count of microsecond ticks: GetCounter returns it (frequency 1,000,000) and GetTimeMs
// the whole milliseconds in it, cut to 32 bits so that it wraps as the system's does.
// Reads are thread-safe and may race with Set/Advance from the test thread; the counter
// never goes backwards unless the test sets the time back itself.
#pragma once

#include "PlatformClock.h"

#include <atomic>
#include <cstdint>

class VirtualClock_Headless final : public PlatformClock {
public:
    static constexpr uint64_t kTicksPerSecond = 1000000;
    static constexpr uint64_t kTicksPerMs = kTicksPerSecond / 1000;

    explicit VirtualClock_Headless(uint64_t startTicks = 0) : mTicks(startTicks) {}

    // Moves the clock to an absolute time.
    void SetTicks(uint64_t ticks) { mTicks.store(ticks, std::memory_order_release); }
    void SetTimeMs(uint64_t ms) { SetTicks(ms * kTicksPerMs); }
    // Moves the clock forward.
    void AdvanceTicks(uint64_t ticks) { mTicks.fetch_add(ticks, std::memory_order_acq_rel); }
    void AdvanceMs(uint64_t ms) { AdvanceTicks(ms * kTicksPerMs); }

    uint32_t GetTimeMs() override;
    uint64_t GetCounter() override;
    uint64_t GetCounterFrequency() override { return kTicksPerSecond; }

private:
    std::atomic<uint64_t> mTicks; // any thread reads; the test sets and advances
};

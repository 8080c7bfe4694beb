// VirtualClock_Headless: a PlatformClock whose time moves only when its owner moves it: tests,
// so that timing code is tested without sleeping and without flakiness, and the headless
// engine, whose frames it times. Time is kept as a count of ticks at a rate fixed when the clock
// is made: microseconds by default, or kFrameExactTicksPerSecond, at which a frame of 1/60 s,
// a millisecond and a microsecond are all whole numbers of ticks (the headless engine's rate:
// its frames are exactly 1/60 s, and 600 of them exactly 10 s). GetCounter returns the ticks
// (GetCounterFrequency the rate) and GetTimeMs the whole milliseconds in them, cut to 32 bits
// so that it wraps as the system's does.
//
// Threads: reads are thread-safe and may race with Set/Advance from the owner's thread; the
// counter never goes backwards unless the owner sets the time back itself. AdvanceFrame is
// called from one thread at a time.
#pragma once

#include "PlatformClock.h"

#include <atomic>
#include <cstdint>

class VirtualClock_Headless final : public PlatformClock {
public:
    // The default rate: microsecond ticks.
    static constexpr uint64_t kTicksPerSecond = 1000000;
    static constexpr uint64_t kTicksPerMs = kTicksPerSecond / 1000;
    // 60 ticks a microsecond: 1/60 s is 1,000,000 ticks.
    static constexpr uint64_t kFrameExactTicksPerSecond = 60000000;
    static constexpr uint64_t kFramesPerSecond = 60;

    // A rate must be a whole number of ticks per millisecond (1000 or more a second).
    explicit VirtualClock_Headless(uint64_t startTicks = 0, uint64_t ticksPerSecond = kTicksPerSecond);

    // Moves the clock to an absolute time.
    void SetTicks(uint64_t ticks) { mTicks.store(ticks, std::memory_order_release); }
    void SetTimeMs(uint64_t ms) { SetTicks(ms * mTicksPerMs); }
    // Moves the clock forward.
    void AdvanceTicks(uint64_t ticks) { mTicks.fetch_add(ticks, std::memory_order_acq_rel); }
    void AdvanceMs(uint64_t ms) { AdvanceTicks(ms * mTicksPerMs); }
    // Moves the clock forward by one frame of 1/60 s: exactly at a rate that 60 divides;
    // otherwise by the whole ticks of it, carrying the rest to the next frames, so that every
    // 60 frames are exactly one second.
    void AdvanceFrame();

    uint32_t GetTimeMs() override;
    uint64_t GetCounter() override;
    uint64_t GetCounterFrequency() override { return mTicksPerSecond; }

private:
    std::atomic<uint64_t> mTicks; // any thread reads; the owner sets and advances
    uint64_t mTicksPerSecond;
    uint64_t mTicksPerMs;
    uint64_t mFrameRemainder = 0; // sixtieths of a tick that the frames so far did not advance
};

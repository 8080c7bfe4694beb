/*
 * Checks a hand-stepped clock and the process-wide clock that the platform time functions read.
 * The first tests step a local VirtualClock_Headless and compare its millisecond time with its
 * finer tick counter, across the 32-bit wrap, fractional frames and a concurrent reader. The later
 * ones go through PlatformGetClock, whose installed clock is shared state, so a test that replaces
 * it must put the system clock back before the next one runs.
 */
#include "PlatformClock.h"
#include "PlatformThreading.h"
#include "VirtualClock_Headless.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// Installs a clock for the length of a test and puts the system clock back after.
class InstalledClock {
public:
    // The address of the caller's clock is installed, so that clock must outlive this guard.
    explicit InstalledClock(PlatformClock& clock) { PlatformSetClock(&clock); }
    ~InstalledClock() { PlatformSetClock(nullptr); }
    // A copy would remove the installed clock when the first of the two was destroyed.
    InstalledClock(const InstalledClock&) = delete;
    InstalledClock& operator=(const InstalledClock&) = delete;
};

TEST(VirtualClockTest, MovesOnlyWhenStepped) {
    VirtualClock_Headless clock;
    EXPECT_EQ(clock.GetTimeMs(), 0u);
    EXPECT_EQ(clock.GetCounter(), 0u);
    EXPECT_EQ(clock.GetCounterFrequency(), 1000000u);

    clock.SetTimeMs(1234);
    EXPECT_EQ(clock.GetTimeMs(), 1234u);
    // At 1000000 ticks per second a millisecond is 1000 ticks, so 1234 ms reads as 1234000.
    EXPECT_EQ(clock.GetCounter(), 1234000u);
    clock.AdvanceTicks(999);
    EXPECT_EQ(clock.GetTimeMs(), 1234u); // whole milliseconds only
    clock.AdvanceTicks(1);
    EXPECT_EQ(clock.GetTimeMs(), 1235u);
    clock.AdvanceMs(16);
    EXPECT_EQ(clock.GetTimeMs(), 1251u);
    EXPECT_EQ(clock.GetCounter(), 1251000u);
}

TEST(VirtualClockTest, MillisecondsWrapAt32Bits) {
    VirtualClock_Headless clock;
    clock.SetTimeMs(0xFFFFFFFFull - 1);
    const uint32_t before = clock.GetTimeMs();
    const uint64_t counterBefore = clock.GetCounter();
    EXPECT_EQ(before, 0xFFFFFFFEu);
    // 0xFFFFFFFE + 3 is 0x100000001, which leaves 1 in the low 32 bits.
    clock.AdvanceMs(3);
    const uint32_t after = clock.GetTimeMs();
    EXPECT_EQ(after, 1u);
    EXPECT_EQ(static_cast<uint32_t>(after - before), 3u); // differences survive the wrap
    EXPECT_EQ(clock.GetCounter() - counterBefore, 3000u); // the counter does not wrap
}

// At the frame-exact rate a frame of 1/60 s is a whole number of ticks: 600 frames are 10 s to
// the tick. At the microsecond rate 1/60 s is not whole; the frames carry the rest, so 60 of
// them are still one second.
TEST(VirtualClockTest, FramesAreASixtiethOfASecondWithoutDrift) {
    VirtualClock_Headless exact(0, VirtualClock_Headless::kFrameExactTicksPerSecond);
    for (int i = 0; i < 600; ++i) {
        exact.AdvanceFrame();
    }
    EXPECT_EQ(exact.GetCounter(), 10 * VirtualClock_Headless::kFrameExactTicksPerSecond);
    EXPECT_EQ(exact.GetTimeMs(), 10000u);
    exact.AdvanceFrame();
    EXPECT_EQ(exact.GetCounter() - 10 * VirtualClock_Headless::kFrameExactTicksPerSecond, 1000000u);
    exact.AdvanceMs(3);
    // 601 frames are 10016.67 ms; 3 more give 10019.67, and the fraction is cut.
    EXPECT_EQ(exact.GetTimeMs(), 10019u);

    VirtualClock_Headless micro;
    std::vector<uint64_t> steps;
    for (int i = 0; i < 60; ++i) {
        const uint64_t before = micro.GetCounter();
        micro.AdvanceFrame();
        steps.push_back(micro.GetCounter() - before);
    }
    EXPECT_EQ(micro.GetCounter(), 1000000u);
    // 60 steps of 16666 make only 999960, so 40 of the frames must be one tick longer to reach
    // 1000000.
    EXPECT_EQ(*std::min_element(steps.begin(), steps.end()), 16666u);
    EXPECT_EQ(*std::max_element(steps.begin(), steps.end()), 16667u);
}

TEST(VirtualClockTest, ReadersOnOtherThreadsNeverSeeItGoBack) {
    VirtualClock_Headless clock;
    std::atomic<bool> stop{false};
    // A plain bool is enough: only the reader touches it while running, and the join orders its
    // last write before the check.
    bool monotonic = true;
    std::thread reader([&] {
        uint64_t last = 0;
        while (!stop.load()) {
            const uint64_t now = clock.GetCounter();
            monotonic = monotonic && now >= last;
            last = now;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        clock.AdvanceTicks(7);
    }
    stop = true;
    reader.join();
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(clock.GetCounter(), 140000u);
}

TEST(PlatformClockTest, InstalledClockReplacesTheSystemClockUntilRemoved) {
    // Taken before the install, so the end of the test can tell that the same object is back.
    PlatformClock& system = PlatformGetClock();
    VirtualClock_Headless clock;
    clock.SetTimeMs(500);
    {
        InstalledClock installed(clock);
        EXPECT_EQ(&PlatformGetClock(), &clock);
        EXPECT_EQ(PlatformTimeGetTime(), 500u);
        EXPECT_EQ(PlatformQueryPerformanceCounter(), 500000u);
        EXPECT_EQ(PlatformQueryPerformanceFrequency(), 1000000u);
        clock.AdvanceMs(20);
        EXPECT_EQ(PlatformTimeGetTime(), 520u);
    }
    EXPECT_EQ(&PlatformGetClock(), &system);
    EXPECT_EQ(PlatformQueryPerformanceFrequency(), 1000000000u);
}

uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

TEST(PlatformClockTest, SystemClockFollowsTheMonotonicClock) {
    PlatformClock& clock = PlatformGetClock();
    uint64_t last = clock.GetCounter();
    for (int i = 0; i < 10000; ++i) {
        const uint64_t now = clock.GetCounter();
        ASSERT_GE(now, last);
        last = now;
    }

    // The millisecond count is the monotonic time cut to 32 bits: compare modulo 2^32.
    const uint32_t before = static_cast<uint32_t>(MonotonicMs());
    const uint32_t ms = clock.GetTimeMs();
    const uint32_t after = static_cast<uint32_t>(MonotonicMs());
    // The reading lies between two others, so its distance from the first cannot exceed the whole
    // span. Unsigned subtraction keeps this true over a wrap: 0xFFFFFFFF, 0, 1 gives 1 <= 2. A
    // reading earlier than the first would become a huge difference and fail.
    EXPECT_LE(static_cast<uint32_t>(ms - before), static_cast<uint32_t>(after - before));

    const uint64_t counterBefore = clock.GetCounter();
    const uint32_t msBefore = clock.GetTimeMs();
    PlatformSleep(20);
    // The system counter runs at 1000000000 ticks per second, so 20 ms are 20 * 1000000 ticks.
    EXPECT_GE(clock.GetCounter() - counterBefore, 20u * 1000000u);
    EXPECT_GE(static_cast<uint32_t>(clock.GetTimeMs() - msBefore), 20u);
}

} // namespace

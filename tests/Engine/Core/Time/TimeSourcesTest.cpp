// The time sources: the performance-counter frequency record, the millisecond and calendar
// clocks, the frame clock's marks and the scripts' stopwatch, all driven by a stepped
// virtual clock (except the calendar, checked against the C library).
#include "Core/Time/Clock.h"
#include "Core/Time/FrameClock.h"
#include "Core/Time/PerfTimer.h"

#include "PlatformClock.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <ctime>
#include <time.h>

namespace {

constexpr uint64_t kWrapMs = uint64_t{1} << 32;

// Installs a virtual clock for the test and refills the frequency record from it; puts the
// system clock and its frequency back afterwards.
class TimeSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformSetClock(&mClock);
        PerfCounterInitFrequency();
    }
    void TearDown() override {
        PlatformSetClock(nullptr);
        PerfCounterInitFrequency();
    }
    VirtualClock_Headless mClock{123456789};
};

TEST(PerfCounterFrequency, FilledBeforeMainFromTheSystemClock) {
    const int64_t frequency = PerfCounterGetFrequency();
    EXPECT_EQ(frequency, static_cast<int64_t>(PlatformQueryPerformanceFrequency()));
    EXPECT_DOUBLE_EQ(PerfCounterGetSecondsPerTick(), 1.0 / static_cast<double>(frequency));
}

TEST_F(TimeSourcesTest, FrequencyRecordIsRefilledFromTheInstalledClock) {
    EXPECT_EQ(PerfCounterGetFrequency(), 1000000);
    EXPECT_DOUBLE_EQ(PerfCounterGetSecondsPerTick(), 1e-6);
}

TEST_F(TimeSourcesTest, MillisecondClockReadsThePlatformClockAndWraps) {
    mClock.SetTimeMs(kWrapMs - 1);
    EXPECT_EQ(Clock::GetMilliseconds(), 0xFFFFFFFFu);
    mClock.AdvanceMs(2);
    EXPECT_EQ(Clock::GetMilliseconds(), 1u);
}

TEST(CalendarClock, SecondsAndUtcTimeAgreeWithTheCLibrary) {
    // Retried in the rare case that the second changes between the readings.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const int64_t seconds = Clock::GetCalendarSeconds();
        const std::optional<std::tm> utc = Clock::GetCalendarTimeUTC();
        const std::time_t after = std::time(nullptr);
        if (before != after) {
            continue;
        }
        EXPECT_EQ(seconds, static_cast<int64_t>(before));
        ASSERT_TRUE(utc.has_value());
        std::tm expected{};
        ASSERT_NE(gmtime_r(&before, &expected), nullptr);
        EXPECT_EQ(utc->tm_year, expected.tm_year);
        EXPECT_EQ(utc->tm_mon, expected.tm_mon);
        EXPECT_EQ(utc->tm_mday, expected.tm_mday);
        EXPECT_EQ(utc->tm_hour, expected.tm_hour);
        EXPECT_EQ(utc->tm_min, expected.tm_min);
        EXPECT_EQ(utc->tm_sec, expected.tm_sec);
        EXPECT_EQ(utc->tm_wday, expected.tm_wday);
        EXPECT_EQ(utc->tm_yday, expected.tm_yday);
        EXPECT_EQ(utc->tm_isdst, 0);
        return;
    }
    FAIL() << "the calendar second kept changing";
}

TEST_F(TimeSourcesTest, FrameClockLapsMeasureFromTheLastMark) {
    mClock.SetTimeMs(5000);
    EXPECT_EQ(FrameClock::Start(), 5000u);
    EXPECT_EQ(FrameClock::GetLastFrameMark(), 5000u);

    mClock.AdvanceMs(16);
    EXPECT_DOUBLE_EQ(FrameClock::Lap(), 0.016);
    EXPECT_EQ(FrameClock::GetLastFrameMark(), 5016u);
    EXPECT_EQ(FrameClock::GetLastPerformanceMark(), 5016000);

    // The frame clock measures on the counter: steps under a millisecond count too.
    mClock.AdvanceTicks(400);
    EXPECT_DOUBLE_EQ(FrameClock::Lap(), 0.0004);
    EXPECT_EQ(FrameClock::GetLastPerformanceMark(), 5016400);
    EXPECT_EQ(FrameClock::GetLastFrameMark(), 5016u);
    EXPECT_DOUBLE_EQ(FrameClock::Lap(), 0.0) << "no time passed";
}

TEST_F(TimeSourcesTest, FrameClockMeasuresAcrossTheMillisecondWrap) {
    mClock.SetTimeMs(kWrapMs - 10);
    FrameClock::Start();
    mClock.AdvanceMs(25);
    EXPECT_EQ(Clock::GetMilliseconds(), 15u);
    EXPECT_DOUBLE_EQ(FrameClock::Lap(), 0.025);
}

// On the headless engine's clock each frame measures 1/60 s to float precision (not 16 or
// 17 ms), and 600 of them are 10 s.
TEST_F(TimeSourcesTest, FrameClockMeasuresSixtiethsOfASecondExactly) {
    VirtualClock_Headless frames(VirtualClock_Headless::kFrameExactTicksPerSecond,
                                 VirtualClock_Headless::kFrameExactTicksPerSecond);
    PlatformSetClock(&frames);
    FrameClock::Start();
    for (int i = 0; i < 600; ++i) {
        frames.AdvanceFrame();
        const double lap = FrameClock::Lap();
        ASSERT_EQ(static_cast<float>(lap), 1.0f / 60.0f) << "frame " << i;
    }
    EXPECT_EQ(FrameClock::GetElapsedMilliseconds(), 10000u);
    PlatformSetClock(&mClock);
}

// The elapsed milliseconds are the laps summed in 64 bits: they keep counting past the 32-bit
// clock's wrap, change only at a lap, and start again from 0 at Start.
TEST_F(TimeSourcesTest, FrameClockElapsedMillisecondsKeepCountingAcrossTheWrap) {
    mClock.SetTimeMs(kWrapMs - 100);
    FrameClock::Start();
    EXPECT_EQ(FrameClock::GetElapsedMilliseconds(), 0u);
    mClock.AdvanceMs(60);
    EXPECT_EQ(FrameClock::GetElapsedMilliseconds(), 0u) << "no lap yet";
    FrameClock::Lap();
    mClock.AdvanceMs(70); // across the wrap
    FrameClock::Lap();
    EXPECT_EQ(FrameClock::GetElapsedMilliseconds(), 130u);
    FrameClock::Start();
    EXPECT_EQ(FrameClock::GetElapsedMilliseconds(), 0u);
}

TEST_F(TimeSourcesTest, ScriptStopwatchMeasuresFromTheLastReset) {
    PerfReset();
    mClock.AdvanceMs(250);
    EXPECT_FLOAT_EQ(PerfElapsed(), 0.25f);
    mClock.AdvanceMs(250);
    EXPECT_FLOAT_EQ(PerfElapsed(), 0.5f); // grows: PerfElapsed does not reset

    EXPECT_FLOAT_EQ(PerfElapsedAndReset(), 0.5f);
    mClock.AdvanceTicks(1500);
    EXPECT_FLOAT_EQ(PerfElapsedAndReset(), 0.0015f); // restarted by the previous call
    EXPECT_FLOAT_EQ(PerfElapsed(), 0.0f);

    PerfReset();
    mClock.AdvanceMs(2);
    EXPECT_FLOAT_EQ(PerfElapsed(), 0.002f);
}

} // namespace

// The frame clock of the game engine, driven frame by frame on a stepped virtual clock:
// the stall rule and the cap, the time scale, the pause query, the history with its
// averages and reset, the slow-window count, the millisecond wrap and the end-of-frame
// counters. The frame clock is process-wide, so each test starts from a known state (time
// scale 1, threshold 1/30 s, a fresh frame mark, a cleared history) and checks frame
// numbers and totals relative to where it started.
#include "GameEngine/Application/GameEngine.h"

#include "CVPlatform.h"

#include "Core/Time/FrameClock.h"
#include "Core/Time/FrameStats.h"
#include "Core/Time/LowMemory.h"
#include "PlatformClock.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

bool gPaused = false;
bool IsPausedForTest() {
    return gPaused;
}

class FrameTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformSetClock(&mClock);
        gPaused = false;
        GameEngine::SetPauseQuery(nullptr);
        GameEngine::SetTimeScale(1.0f);
        GameEngine::ResetThresholdFrameTimeFail(30.0f);
        FrameClock::Start();
        // One recorded frame clears the history left by earlier tests.
        Frame(10);
    }
    void TearDown() override {
        GameEngine::SetPauseQuery(nullptr);
        GameEngine::SetTimeScale(1.0f);
        PlatformSetClock(nullptr);
    }

    // A frame that took ms milliseconds since the previous one.
    void Frame(uint64_t ms) {
        mClock.AdvanceMs(ms);
        GameEngine::AdvanceFrameTime();
    }
    // While the pause query answers true a 30 ms frame has no delta and adds nothing to the total;
    // once it answers false the next one counts.
    void ExpectPausedFrameThenRunningOne() {
        const float total = GameEngine::GetTotalGameTime();
        gPaused = true;
        Frame(30);
        EXPECT_EQ(GameEngine::GetFrameDelta(), 0.0f);
        EXPECT_EQ(GameEngine::GetTotalGameTime(), total);
        gPaused = false;
        Frame(30);
        EXPECT_FLOAT_EQ(GameEngine::GetFrameDelta(), 0.03f);
        EXPECT_FLOAT_EQ(GameEngine::GetTotalGameTime(), total + 0.03f);
    }

    VirtualClock_Headless mClock{uint64_t{3600} * VirtualClock_Headless::kTicksPerSecond};
};

TEST_F(FrameTimeTest, FirstFrameAfterALongLoadHasNoDelta) {
    FrameClock::Start(); // engine start-up
    const int32_t frame = GameEngine::GetFrameNumber();
    const float total = GameEngine::GetTotalGameTime();
    const float average = GameEngine::GetAverageRawFrameTime();

    Frame(6000);
    EXPECT_EQ(GameEngine::GetFrameNumber(), frame + 1);
    EXPECT_FLOAT_EQ(GameEngine::GetRawFrameTime(), 6.0f);
    EXPECT_EQ(GameEngine::GetFrameDelta(), 0.0f);
    EXPECT_EQ(GameEngine::GetTotalGameTime(), total);
    EXPECT_EQ(GameEngine::GetAverageRawFrameTime(), average); // nothing recorded
}

TEST_F(FrameTimeTest, DeltaIsTheRawTimeCappedAtATenthAndZeroAfterAStall) {
    const struct {
        uint64_t ms;
        float delta;
    } cases[] = {
        {0, 0.0f},   {1, 0.001f},  {16, 0.016f}, {99, 0.099f},  {100, 0.1f},
        {250, 0.1f}, {5000, 0.1f}, {5001, 0.0f}, {60000, 0.0f},
    };
    for (const auto& c : cases) {
        const float total = GameEngine::GetTotalGameTime();
        Frame(c.ms);
        EXPECT_FLOAT_EQ(GameEngine::GetRawFrameTime(), static_cast<float>(c.ms) * 0.001f) << c.ms;
        EXPECT_FLOAT_EQ(GameEngine::GetFrameDelta(), c.delta) << c.ms;
        EXPECT_FLOAT_EQ(GameEngine::GetTotalGameTime(), total + c.delta) << c.ms;
    }
}

TEST_F(FrameTimeTest, TimeScaleMultipliesTheCappedDeltaAndIsKeptWithinZeroToTen) {
    GameEngine::SetTimeScale(2.0f);
    Frame(40);
    EXPECT_FLOAT_EQ(GameEngine::GetFrameDelta(), 0.08f);
    EXPECT_FLOAT_EQ(GameEngine::GetRawFrameTime(), 0.04f);
    Frame(250);
    EXPECT_FLOAT_EQ(GameEngine::GetFrameDelta(), 0.2f); // capped first, then scaled

    const struct {
        float set;
        float stored;
    } scales[] = {
        {20.0f, 10.0f},
        {10.0f, 10.0f},
        {-1.0f, 0.0f},
        {0.5f, 0.5f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {std::numeric_limits<float>::infinity(), 10.0f},
        {-std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const auto& s : scales) {
        GameEngine::SetTimeScale(s.set);
        EXPECT_EQ(GameEngine::GetTimeScale(), s.stored) << s.set;
    }
}

TEST_F(FrameTimeTest, ZeroScaleOrAPlatformPauseRecordsNothing) {
    Frame(20);
    const float total = GameEngine::GetTotalGameTime();
    const float average = GameEngine::GetAverageFrameTime();

    GameEngine::SetTimeScale(0.0f); // paused by the engine
    const int32_t frame = GameEngine::GetFrameNumber();
    Frame(30);
    Frame(30);
    EXPECT_EQ(GameEngine::GetFrameNumber(), frame + 2); // frames still count
    EXPECT_EQ(GameEngine::GetFrameDelta(), 0.0f);
    EXPECT_FLOAT_EQ(GameEngine::GetRawFrameTime(), 0.03f);
    EXPECT_EQ(GameEngine::GetTotalGameTime(), total);
    EXPECT_EQ(GameEngine::GetAverageFrameTime(), average);

    GameEngine::SetTimeScale(1.0f);
    GameEngine::SetPauseQuery(&IsPausedForTest);
    ExpectPausedFrameThenRunningOne();
}

class PausingPlatform : public CVPlatform {
public:
    bool IsPaused() override { return gPaused; }
};

// The platform object made at start-up is what the frame clock asks whether the game is paused.
TEST_F(FrameTimeTest, ThePlatformObjectAnswersThePauseQuery) {
    CVPlatform::Destroy();
    CVPlatform::SetFactory([]() -> CVPlatform* { return new PausingPlatform(); });
    CVPlatform::Create();
    ExpectPausedFrameThenRunningOne();
    // Without a platform object nothing pauses.
    gPaused = true;
    CVPlatform::Destroy();
    CVPlatform::SetFactory(nullptr);
    Frame(30);
    EXPECT_FLOAT_EQ(GameEngine::GetFrameDelta(), 0.03f);
}

TEST_F(FrameTimeTest, AveragesAreMeansOverTheValidSamples) {
    Frame(10);
    Frame(20);
    Frame(30);
    EXPECT_FLOAT_EQ(GameEngine::GetAverageRawFrameTime(), 0.02f);
    EXPECT_FLOAT_EQ(GameEngine::GetAverageFrameTime(), 0.02f);

    // Only the last 16 recorded frames count: four 10 ms frames are pushed out by 16 of 40.
    for (int i = 0; i < 16; ++i) {
        Frame(40);
    }
    EXPECT_FLOAT_EQ(GameEngine::GetAverageRawFrameTime(), 0.04f);

    // The delta mean is of scaled and capped deltas; the raw mean of measured times.
    GameEngine::SetTimeScale(3.0f);
    Frame(10); // clears the history only
    EXPECT_FLOAT_EQ(GameEngine::GetAverageRawFrameTime(), 0.04f);
    Frame(200);
    Frame(20);
    EXPECT_FLOAT_EQ(GameEngine::GetAverageRawFrameTime(), 0.11f);
    EXPECT_FLOAT_EQ(GameEngine::GetAverageFrameTime(), (0.3f + 0.06f) / 2.0f);
}

TEST_F(FrameTimeTest, ChangingTheScaleDiscardsTheHistoryAtTheNextRecordedFrame) {
    Frame(50);
    Frame(50);
    ASSERT_FLOAT_EQ(GameEngine::GetAverageRawFrameTime(), 0.05f);

    GameEngine::SetTimeScale(1.0f); // any change, even to the same value
    Frame(0);                       // no delta: the reset is still pending
    EXPECT_FLOAT_EQ(GameEngine::GetAverageRawFrameTime(), 0.05f);
    const float total = GameEngine::GetTotalGameTime();
    Frame(10); // clears the history; averages unchanged, total still grows
    EXPECT_FLOAT_EQ(GameEngine::GetAverageRawFrameTime(), 0.05f);
    EXPECT_FLOAT_EQ(GameEngine::GetTotalGameTime(), total + 0.01f);
    Frame(20); // the first sample of the new history
    EXPECT_FLOAT_EQ(GameEngine::GetAverageRawFrameTime(), 0.02f);
}

TEST_F(FrameTimeTest, SlowWindowsAreCountedEverySixteenFramesOnAFullHistory) {
    EXPECT_EQ(GameEngine::GetThresholdFrameTime(), 1.0f / 30.0f);
    EXPECT_EQ(GameEngine::GetThresholdFrameTime(), 0.033333335f);
    const int32_t cleared = GameEngine::GetFrameNumber(); // the fixture's frame cleared the history

    std::vector<int32_t> counted;
    for (int i = 0; i < 64; ++i) {
        const int32_t before = GameEngine::GetThresholdFrameTimeFailCount();
        Frame(50);
        if (GameEngine::GetThresholdFrameTimeFailCount() != before) {
            EXPECT_EQ(GameEngine::GetThresholdFrameTimeFailCount(), before + 1);
            counted.push_back(GameEngine::GetFrameNumber());
        }
    }
    ASSERT_GE(counted.size(), 3u);
    // The first window is judged at the first multiple of 16 with 16 frames recorded.
    EXPECT_EQ(counted[0] % 16, 0);
    EXPECT_GE(counted[0], cleared + 16);
    EXPECT_LT(counted[0], cleared + 32);
    for (size_t i = 1; i < counted.size(); ++i) {
        EXPECT_EQ(counted[i], counted[i - 1] + 16);
    }

    // Fast frames are never slow; a reset clears the count and sets the threshold. The history
    // still holds slow frames, and where the next judged window falls depends on the process's
    // frame number: sixteen fast frames replace them first.
    for (int i = 0; i < 16; ++i) {
        Frame(20);
    }
    GameEngine::ResetThresholdFrameTimeFail(30.0f);
    for (int i = 0; i < 32; ++i) {
        Frame(20);
    }
    EXPECT_EQ(GameEngine::GetThresholdFrameTimeFailCount(), 0);
    GameEngine::ResetThresholdFrameTimeFail(10.0f);
    EXPECT_FLOAT_EQ(GameEngine::GetThresholdFrameTime(), 0.1f);
    for (int i = 0; i < 32; ++i) {
        Frame(50);
    }
    EXPECT_EQ(GameEngine::GetThresholdFrameTimeFailCount(), 0);
}

TEST_F(FrameTimeTest, AWindowWithAGapIsNotJudged) {
    // A change of the scale empties the history, so no window is judged until 16 frames
    // have been recorded again.
    std::vector<int32_t> counted;
    for (int i = 0; i < 40; ++i) {
        if (i == 20) {
            GameEngine::SetTimeScale(1.0f);
        }
        const int32_t before = GameEngine::GetThresholdFrameTimeFailCount();
        Frame(50);
        if (GameEngine::GetThresholdFrameTimeFailCount() != before) {
            counted.push_back(i);
        }
    }
    for (int32_t i : counted) {
        EXPECT_TRUE(i < 20 || i >= 20 + 16) << i;
    }
}

TEST_F(FrameTimeTest, ZeroFramesPerSecondMakesTheThresholdInfinite) {
    GameEngine::ResetThresholdFrameTimeFail(0.0f);
    EXPECT_TRUE(std::isinf(GameEngine::GetThresholdFrameTime()));
    for (int i = 0; i < 32; ++i) {
        Frame(100);
    }
    EXPECT_EQ(GameEngine::GetThresholdFrameTimeFailCount(), 0);
    GameEngine::ResetThresholdFrameTimeFail(30.0f);
}

// Frames are measured on the high-resolution counter: a frame at the same reading has no delta
// and records nothing; one under a millisecond is measured as it is.
TEST_F(FrameTimeTest, AFrameWithoutTimeHasNoDeltaAndOneUnderAMillisecondIsMeasured) {
    const float total = GameEngine::GetTotalGameTime();
    const float average = GameEngine::GetAverageRawFrameTime();
    GameEngine::AdvanceFrameTime();
    EXPECT_EQ(GameEngine::GetRawFrameTime(), 0.0f);
    EXPECT_EQ(GameEngine::GetFrameDelta(), 0.0f);
    EXPECT_EQ(GameEngine::GetTotalGameTime(), total);
    EXPECT_EQ(GameEngine::GetAverageRawFrameTime(), average);

    mClock.AdvanceTicks(900); // under a millisecond
    GameEngine::AdvanceFrameTime();
    EXPECT_FLOAT_EQ(GameEngine::GetRawFrameTime(), 0.0009f);
    EXPECT_FLOAT_EQ(GameEngine::GetFrameDelta(), 0.0009f);
}

TEST_F(FrameTimeTest, AWrapOfTheMillisecondClockIsAnOrdinaryFrame) {
    mClock.SetTimeMs((uint64_t{1} << 32) - 5);
    FrameClock::Start();
    Frame(16);
    EXPECT_LT(PlatformTimeGetTime(), 16u);
    EXPECT_FLOAT_EQ(GameEngine::GetRawFrameTime(), 0.016f);
    EXPECT_FLOAT_EQ(GameEngine::GetFrameDelta(), 0.016f);
}

TEST_F(FrameTimeTest, EachFrameAdvancesTheRenderStatisticsRing) {
    FrameStats::SetRenderTime(0.02f, 0);
    FrameStats::SetRenderTime(0.01f, 1);
    Frame(16);
    EXPECT_FLOAT_EQ(FrameStats::GetPreviousRenderTime(0), 0.02f);
    EXPECT_FLOAT_EQ(FrameStats::GetPreviousRenderTime(1), 0.01f);
    EXPECT_EQ(FrameStats::GetRenderTime(1), 0.0f);
}

TEST_F(FrameTimeTest, EndOfFrameMovesLowMemoryWarningsIntoTheWindow) {
    for (int i = 0; i < 8; ++i) { // empty window
        Frame(16);
        GameEngine::EndFrameCounters();
    }
    ASSERT_EQ(LowMemory::GetRecentWarnings(), 0);

    Frame(16);
    LowMemory::AddWarning();
    LowMemory::AddWarning();
    GameEngine::EndFrameCounters();
    EXPECT_EQ(LowMemory::GetFrameWarnings(), 0);
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 2);
    for (int i = 0; i < 7; ++i) {
        Frame(16);
        GameEngine::EndFrameCounters();
    }
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 2);
    Frame(16);
    GameEngine::EndFrameCounters(); // eight frames later the slot is reused
    EXPECT_EQ(LowMemory::GetRecentWarnings(), 0);
}

} // namespace

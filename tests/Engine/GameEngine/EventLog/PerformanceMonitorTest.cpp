// The performance monitor on a stepped virtual clock with a recording event log: the switch,
// the flush interval (nothing below it, 14 events in their order at it, then a fresh start),
// the averages and maxima of each figure and their sources, and the items every analytics
// event carries.
#include "PerformanceMonitorTestSupport.h"

#include "Core/Time/FrameClock.h"
#include "Core/Time/FrameStats.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"
#include "GameEngine/EventLog/PerformanceMonitorAnalytics.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "PlatformClock.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace performance_monitor_test {

// The provider lambdas installed in SetUp capture nothing, so the figures they report sit at
// namespace scope, where a test can change them between frames. SetUp zeroes all four, which keeps
// one test's numbers out of the next.
uint64_t gHeapBudget = 0;
uint64_t gHeapAllocated = 0;
uint64_t gVideoSize = 0;
uint64_t gVideoAllocated = 0;

// Drives the monitor frame by frame on a virtual clock, with the memory figures supplied by the
// globals above. SetUp installs clock and hooks before it makes the session, and TearDown drops
// the session before it takes them away, so the monitor never outlives its sources.
class PerformanceMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed ahead of FrameClock::Start, so that frame times follow what Frame advances and
        // not real time.
        PlatformSetClock(&mClock);
        GameEngine::SetTimeScale(1.0f);
        FrameClock::Start();
        gHeapBudget = gHeapAllocated = gVideoSize = gVideoAllocated = 0;
        HandleObjectCachePolicy::Hooks hooks;
        hooks.mpGetHeapBudget = [] { return gHeapBudget; };
        hooks.mpGetHeapAllocated = [] { return gHeapAllocated; };
        hooks.mpGetVideoSize = [] { return gVideoSize; };
        hooks.mpGetVideoAllocated = [] { return gVideoAllocated; };
        HandleObjectCachePolicy::SetHooks(hooks);
        mpSession = std::make_unique<MonitorSession>();
        mpMonitor = mpSession->mpMonitor;
        mpLog = mpSession->mpLog.get();
    }
    void TearDown() override {
        mpSession.reset();
        HandleObjectCachePolicy::ResetHooks();
        FrameStats::SetRenderCount(0);
        // The clock is a member of the fixture and dies with it, so the platform must stop
        // pointing at it here.
        PlatformSetClock(nullptr);
    }

    // One frame that took microseconds, sampled as GameEngine::Loop does.
    void Frame(uint64_t microseconds) {
        // The division comes first and is an integer one: the step is exact only for a tick rate
        // that is a whole multiple of a million, and a rate below a million would not move the
        // clock at all.
        mClock.AdvanceTicks(microseconds * (VirtualClock_Headless::kTicksPerSecond / 1000000));
        GameEngine::AdvanceFrameTime();
        PerformanceMonitor* monitor = nullptr;
        // Get fails while the monitor is switched off; the frame then still advances time but is
        // not sampled.
        if (PerformanceMonitor::Get(&monitor)) {
            monitor->Update();
        }
    }

    VirtualClock_Headless mClock{uint64_t{3600} * VirtualClock_Headless::kTicksPerSecond};
    std::unique_ptr<MonitorSession> mpSession;
    PerformanceMonitor* mpMonitor = nullptr;
    // Borrowed from the session, which owns the log; not valid after mpSession is reset.
    RecordingLog* mpLog = nullptr;
};

TEST_F(PerformanceMonitorTest, TheThirtiethFrameLetsAFlushWriteFourteenEventsInOrder) {
    for (int i = 0; i < 29; ++i) {
        Frame(16000);
    }
    PerformanceMonitor::Flush();
    EXPECT_TRUE(mpLog->mEvents.empty()) << "29 frames are below the interval";
    EXPECT_EQ(mpMonitor->GetFrames(), 29) << "and keep accumulating";
    Frame(20000);
    PerformanceMonitor::Flush();
    EXPECT_EQ(mpLog->Names(), std::vector<uint64_t>(std::begin(kFigureNames), std::end(kFigureNames)));
    EXPECT_EQ(mpLog->Int(kFigureNames[0]), 17) << "ceil((29 * 16 + 20) / 30)";
    EXPECT_EQ(mpLog->Int(kFigureNames[1]), 20);
    for (const auto& items : mpLog->mEvents) {
        EXPECT_EQ(items.at(kCategoryItem).mBits, AnalyticsEventValue::kPerformanceCategory);
        EXPECT_EQ(items.at(kSubNameItem).mBits, 0u);
        EXPECT_EQ(items.at(kValueItem).mLevel, 10);
    }

    // Everything starts again: the next send covers only the frames after it.
    EXPECT_EQ(mpMonitor->GetFrames(), 0);
    // Emptied so that the next check sees only what the second Flush writes; with no frame since
    // the last send, that is nothing.
    mpLog->mEvents.clear();
    PerformanceMonitor::Flush();
    EXPECT_TRUE(mpLog->mEvents.empty());
    // Two short frames now suffice: (5 + 7) / 2 gives 6, and a maximum of 7 can only appear if the
    // earlier 20 was dropped.
    Interval().Adopt(2);
    Frame(5000);
    Frame(7000);
    PerformanceMonitor::Flush();
    ASSERT_EQ(mpLog->mEvents.size(), kFigureCount);
    EXPECT_EQ(mpLog->Int(kFigureNames[0]), 6);
    EXPECT_EQ(mpLog->Int(kFigureNames[1]), 7) << "the maximum was reset";
}

TEST_F(PerformanceMonitorTest, FramesOf16Point6And17Point4MillisecondsAverage17) {
    // The frame clock counts whole milliseconds, so these times are given to the event.
    PerformanceMonitorEvent_CPU cpu;
    cpu.SampleFrameTime(0.0166f);
    cpu.SampleFrameTime(0.0174f);
    // The total is what shows the truncation: 16.6 and 17.4 are cut to 16 and 17 before they are
    // added. The average alone would not tell, since rounded samples (17 + 17) or uncut ones
    // (34.0) also give 17.
    EXPECT_EQ(cpu.mTotalMs, 33) << "samples 16 and 17";
    EXPECT_EQ(cpu.mMaxMs, 17);
    // Sent directly with the frame count passed in, so neither Flush nor the interval takes part,
    // and only this event's three figures are written.
    cpu.Send(2);
    ASSERT_EQ(mpLog->mEvents.size(), 3u);
    EXPECT_EQ(mpLog->Int(kFigureNames[0]), 17) << "ceil(16.5)";
    EXPECT_EQ(mpLog->Int(kFigureNames[1]), 17);
    EXPECT_EQ(mpLog->Int(kFigureNames[2]), 0) << "no slow reports";
    cpu.Reset();
    EXPECT_EQ(cpu.mTotalMs, 0);
    EXPECT_EQ(cpu.mMaxMs, 0);
}

TEST_F(PerformanceMonitorTest, AverageTable) {
    struct Case {
        int32_t mTotal;
        int32_t mFrames;
        int32_t mAverage;
    };
    // Averages round up, so 1 over 30 frames is 1 and not 0. Up means toward positive infinity: -3
    // / 2 = -1.5 becomes -1. A frame count of zero or below gives 0 instead of dividing.
    const Case cases[] = {{33, 2, 17}, {32, 2, 16}, {0, 5, 0},  {10, 0, 0},
                          {10, -3, 0}, {1, 30, 1},  {-3, 2, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(PerformanceMonitorEvent::Average(c.mTotal, c.mFrames), c.mAverage)
            << c.mTotal << "/" << c.mFrames;
    }
}

TEST_F(PerformanceMonitorTest, WhileDisabledNothingIsSampledOrWritten) {
    // With an interval of 1 the single frame sampled below is already enough to send, so an empty
    // log while disabled is due to the switch alone.
    Interval().Adopt(1);
    Frame(10000);
    Enabled().Adopt(false);
    PerformanceMonitor* monitor = nullptr;
    EXPECT_FALSE(PerformanceMonitor::Get(&monitor));
    EXPECT_EQ(monitor, nullptr);
    Frame(10000);
    EXPECT_EQ(mpMonitor->GetFrames(), 1) << "no sampling while off";
    PerformanceMonitor::Flush();
    EXPECT_TRUE(mpLog->mEvents.empty());
    // Switching off discards nothing: the frame gathered before it is still held and goes out with
    // the first Flush after switching on.
    Enabled().Adopt(true);
    PerformanceMonitor::Flush();
    EXPECT_EQ(mpLog->mEvents.size(), kFigureCount);
}

TEST_F(PerformanceMonitorTest, RenderMemoryAndSlowReportFiguresComeFromTheirSources) {
    Interval().Adopt(2);
    int32_t slowReports = 5;
    // A lambda without captures can still read a static, and through this pointer it sees later
    // changes to the local count.
    static int32_t* sSlow = nullptr;
    sSlow = &slowReports;
    PerformanceMonitor::SetSlowReportCountSource([] { return *sSlow; });
    // Heap: 25 of 100 MiB, then 60 of 100. Graphics: no dedicated memory at first (0 whatever
    // is in use), then 30 of 120 MiB.
    gHeapBudget = 100u << 20;
    gHeapAllocated = 25u << 20;
    gVideoAllocated = 50u << 20;
    FrameStats::SetRenderCount(3);
    Frame(10000);
    FrameStats::SetRenderTime(0.0125f, 0); // this frame's render, read at the next frame
    gHeapAllocated = 60u << 20;
    FrameStats::SetRenderCount(2);
    Frame(10000);
    PerformanceMonitor::Flush();
    EXPECT_EQ(mpLog->Int(kFigureNames[2]), 5) << "slow reports since the last send";
    // The samples are 0 and 12 (12.5 cut to whole milliseconds), so the average is 12 / 2 = 6.
    EXPECT_EQ(mpLog->Int(kFigureNames[3]), 6) << "the second frame read the first one's 12 ms";
    EXPECT_EQ(mpLog->Int(kFigureNames[4]), 12);
    EXPECT_EQ(mpLog->Int(kFigureNames[5]), 3);
    for (size_t i = 6; i < 12; ++i) {
        EXPECT_EQ(mpLog->Int(kFigureNames[i]), 0) << "no light manager, no scene";
    }
    // The figure is the highest ratio, not the mean: the first frame gives (25 + 50) / 100 = 0.75,
    // the second 1.1. It is not capped at 1.
    EXPECT_FLOAT_EQ(static_cast<float>(mpLog->Real(kFigureNames[12])), 1.1f)
        << "without dedicated graphics memory its 50 MiB count toward the heap: (60 + 50) / 100";
    EXPECT_EQ(mpLog->Real(kFigureNames[13]), 0.0) << "no dedicated graphics memory";

    mpLog->mEvents.clear();
    // The source reports a running count and each send writes the growth since the one before: 7 -
    // 5 = 2.
    slowReports = 7;
    // With dedicated memory present the graphics figure has its own ratio, 30 / 120 = 0.25.
    gVideoSize = 120u << 20;
    gVideoAllocated = 30u << 20;
    // A budget of zero must yield 0, not a division by zero.
    gHeapBudget = 0;
    Frame(10000);
    Frame(10000);
    PerformanceMonitor::Flush();
    EXPECT_EQ(mpLog->Int(kFigureNames[2]), 2);
    EXPECT_EQ(mpLog->Real(kFigureNames[12]), 0.0) << "no budget";
    EXPECT_FLOAT_EQ(static_cast<float>(mpLog->Real(kFigureNames[13])), 0.25f);
}

TEST_F(PerformanceMonitorTest, EveryEventCarriesTheContextItems) {
    AnalyticsEventValue::SetDialogContextA(Symbol("context a"));
    AnalyticsEventValue::SetDialogContextB(Symbol("context b"));
    // One value per constructor form. Given only a category, the name is empty and the value is an
    // integer.
    const AnalyticsEventValue values[] = {
        AnalyticsEventValue(Symbol("category")),
        AnalyticsEventValue(Symbol("category"), Symbol("name"), AnalyticsEventValue::Value(1.5f)),
        AnalyticsEventValue(Symbol("category"), Symbol("name"), Symbol("sub"),
                            AnalyticsEventValue::Value(Symbol("value"))),
    };
    for (const AnalyticsEventValue& value : values) {
        value.Send();
    }
    AnalyticsEventValue odd(Symbol("category"));
    // A kind outside the known ones: the event is still written with its context items, only the
    // value item is left out.
    odd.mValue.mKind = 7;
    odd.Send();
    ASSERT_EQ(mpLog->mEvents.size(), 4u);
    for (const auto& items : mpLog->mEvents) {
        EXPECT_EQ(items.at(kCategoryItem).mBits, Symbol("category").GetCRC());
        EXPECT_EQ(items.at(kGameTimeItem).mType, eEventValue_Real);
        EXPECT_EQ(items.at(kAnalyticsTextItem).mBits, 0u) << "no preferences";
        EXPECT_EQ(items.at(kSceneItem).mBits, 0u) << "no open scene";
        EXPECT_EQ(items.at(kDialogContextAItem).mBits, Symbol("context a").GetCRC());
        EXPECT_EQ(items.at(kDialogContextBItem).mBits, Symbol("context b").GetCRC());
        // The second context is written under two keys, and both must carry it.
        EXPECT_EQ(items.at(kDialogContextBAgainItem).mBits, Symbol("context b").GetCRC());
    }
    EXPECT_EQ(mpLog->mEvents[0].at(kNameItem).mBits, 0u);
    EXPECT_EQ(mpLog->mEvents[0].at(kValueItem).mType, eEventValue_Int);
    EXPECT_EQ(mpLog->mEvents[1].at(kValueItem).mType, eEventValue_Real);
    // Real values are stored as the bit pattern of a double; 1.5 widens from float without loss,
    // so an exact comparison holds.
    EXPECT_EQ(std::bit_cast<double>(mpLog->mEvents[1].at(kValueItem).mBits), 1.5);
    EXPECT_EQ(mpLog->mEvents[2].at(kSubNameItem).mBits, Symbol("sub").GetCRC());
    EXPECT_EQ(mpLog->mEvents[2].at(kValueItem).mBits, Symbol("value").GetCRC());
    EXPECT_EQ(mpLog->mEvents[3].count(kValueItem), 0u) << "an unknown kind adds no value";
}

} // namespace performance_monitor_test

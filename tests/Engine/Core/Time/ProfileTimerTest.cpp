// Named profile timers and their registry, on a stepped virtual clock. The registry lives
// for the whole process, so every test run uses group names of its own (Unique).
#include "Core/Time/ProfileTimer.h"

#include "PlatformClock.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// base followed by a number never used before in this process.
String Unique(const char* base) {
    static int sequence = 0;
    return String((std::string(base) + "#" + std::to_string(++sequence)).c_str());
}

class ProfileTimerTest : public ::testing::Test {
protected:
    void SetUp() override { PlatformSetClock(&mClock); }
    void TearDown() override { PlatformSetClock(nullptr); }
    VirtualClock_Headless mClock{1000000};
};

TEST_F(ProfileTimerTest, MeasuresARunOnTheMillisecondClock) {
    ProfileTimer timer("walk", "", false);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(timer.GetElapsed(), 0.0);

    timer.Start();
    mClock.AdvanceMs(120);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_DOUBLE_EQ(timer.GetElapsed(), 0.12);
    mClock.AdvanceMs(130);
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_DOUBLE_EQ(timer.GetElapsed(), 0.25);

    // Stopped: the run's time stays, the time since the start keeps growing, and a second
    // stop changes nothing.
    mClock.AdvanceMs(750);
    EXPECT_DOUBLE_EQ(timer.GetElapsed(), 0.25);
    EXPECT_DOUBLE_EQ(timer.GetElapsedSinceStart(), 1.0);
    timer.Stop();
    EXPECT_DOUBLE_EQ(timer.GetElapsed(), 0.25);

    // A restart begins a fresh run.
    timer.Start();
    EXPECT_EQ(timer.GetElapsed(), 0.0);
    mClock.AdvanceMs(5);
    timer.Stop();
    EXPECT_DOUBLE_EQ(timer.GetElapsed(), 0.005);
}

TEST_F(ProfileTimerTest, MeasuresAcrossTheMillisecondWrap) {
    mClock.SetTimeMs((uint64_t{1} << 32) - 100);
    ProfileTimer timer("wrap", "", false);
    timer.Start();
    mClock.AdvanceMs(300);
    timer.Stop();
    EXPECT_DOUBLE_EQ(timer.GetElapsed(), 0.3);
}

TEST_F(ProfileTimerTest, PrintWritesLabelAndSeconds) {
    ProfileTimer timer("load mesh", "", false);
    timer.Start();
    mClock.AdvanceMs(250);
    timer.Stop();
    std::ostringstream out;
    timer.Print(out);
    EXPECT_EQ(out.str(), "load mesh -  Elapsed: 0.25\n");
}

TEST_F(ProfileTimerTest, OnlyAccumulatingTimersRecord) {
    ProfileRegistry& registry = ProfileRegistry::Get();
    const String notAccumulated = Unique("NotAccumulated");
    const String accumulated = Unique("Accumulated");
    {
        ProfileTimer timer("a", notAccumulated, false);
        timer.Start();
        mClock.AdvanceMs(10);
    } // the destructor stops it
    EXPECT_EQ(registry.GetEntry("a", notAccumulated), -1.0);
    EXPECT_EQ(registry.GetTotal(notAccumulated), -1.0);

    {
        ProfileTimer timer("a", accumulated, true);
        timer.Start();
        mClock.AdvanceMs(10);
    }
    EXPECT_DOUBLE_EQ(registry.GetEntry("a", accumulated), 0.01);
    EXPECT_DOUBLE_EQ(registry.GetTotal(accumulated), 0.01);

    // A timer that never ran records nothing when it dies.
    { ProfileTimer timer("idle", accumulated, true); }
    EXPECT_EQ(registry.GetEntry("idle", accumulated), -1.0);
    EXPECT_DOUBLE_EQ(registry.GetTotal(accumulated), 0.01);
}

TEST_F(ProfileTimerTest, DuplicateEntryKeepsTheFirstTimeAndWarnsWhileTheTotalTakesBoth) {
    const String group = Unique("Duplicates");
    ProfileTimer first("parse", group, true);
    ProfileTimer second("parse", group, true);
    first.Start();
    mClock.AdvanceMs(100);
    first.Stop();
    second.Start();
    mClock.AdvanceMs(300);

    testing::internal::CaptureStderr();
    second.Stop();
    const std::string warning = testing::internal::GetCapturedStderr();

    EXPECT_EQ(warning, std::string("Warning: Duplicate profile found! parse:") + group.c_str() + " \n");
    ProfileRegistry& registry = ProfileRegistry::Get();
    EXPECT_DOUBLE_EQ(registry.GetEntry("parse", group), 0.1);
    EXPECT_DOUBLE_EQ(registry.GetTotal(group), 0.4);
}

TEST_F(ProfileTimerTest, EmptyLabelOrGroupSkipsTheEntryOrTheTotal) {
    const String group = Unique("EmptyLabel");
    const String label = Unique("nogroup");
    {
        ProfileTimer timer("", group, true);
        timer.Start();
        mClock.AdvanceMs(20);
    }
    {
        ProfileTimer timer(label, "", true);
        timer.Start();
        mClock.AdvanceMs(30);
    }
    ProfileRegistry& registry = ProfileRegistry::Get();
    EXPECT_EQ(registry.GetEntry("", group), -1.0);
    EXPECT_DOUBLE_EQ(registry.GetTotal(group), 0.02);
    EXPECT_DOUBLE_EQ(registry.GetEntry(label, ""), 0.03);
    EXPECT_EQ(registry.GetTotal(""), -1.0);
}

TEST_F(ProfileTimerTest, ReportListsGroupsInOrderEachWithItsOwnEntries) {
    // One group's name is a prefix of the other's and occurs inside labels: only the
    // entries whose group is exactly the group are listed under it.
    const std::string rep = Unique("Rep").c_str();
    const std::string repaint = rep + "aint";
    const struct {
        std::string label;
        std::string group;
        uint64_t ms;
    } runs[] = {
        {"shadows", repaint, 500},
        {rep + ":x", rep, 250},
        {repaint, rep, 125},
        {"lights", repaint, 250},
    };
    for (const auto& run : runs) {
        ProfileTimer timer(run.label.c_str(), run.group.c_str(), true);
        timer.Start();
        mClock.AdvanceMs(run.ms);
    }

    std::ostringstream out;
    ProfileRegistry::Get().Report(out);
    const std::string expected = rep + " : 0.375\n" +            //
                                 "\t" + rep + ":x : 0.25\n" +    //
                                 "\t" + repaint + " : 0.125\n" + //
                                 repaint + " : 0.75\n" +         //
                                 "\tlights : 0.25\n" +           //
                                 "\tshadows : 0.5\n";
    // Other tests' groups are in the report too; this part of it must appear in one piece.
    EXPECT_NE(out.str().find(expected), std::string::npos) << out.str();
}

} // namespace

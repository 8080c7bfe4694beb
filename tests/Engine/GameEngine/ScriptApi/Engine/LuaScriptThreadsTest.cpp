// The script-thread functions from scripts, on the virtual clock: starting, sleeping by frame
// deltas, waiting for a later frame, counted pauses and wakes (resuming inside the wake),
// killing, the queries, and the calls made outside any script thread.
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Script/ScriptThread.h"
#include "Meta/PropertySets/PropertySet.h"

#include <string>

namespace lua_script_threads_test {

class LuaScriptThreadsTest : public script_api_test::ScriptApiFixture {
protected:
    std::string Step() { return Call("return step"); }
};

TEST_F(LuaScriptThreadsTest, SleepOfOneSecondLastsTenFramesAtFiveFramesPerSecond) {
    // Each frame is 0.2 s of wall time, its delta capped at 0.1 s.
    Run("ThreadStart(function() Sleep(1) done = true end)");
    int frames = 0;
    while (Call("return done") != "boolean:true" && frames < 100) {
        Frame(5.0f);
        ++frames;
    }
    EXPECT_EQ(frames, 10);
    // Twice the time scale halves the frames (a time off the frame boundaries, so that the
    // float steps cannot round either way).
    GameEngine::SetTimeScale(2.0f);
    Run("done = false ThreadStart(function() Sleep(0.95) done = true end)");
    frames = 0;
    while (Call("return done") != "boolean:true" && frames < 100) {
        Frame(5.0f);
        ++frames;
    }
    EXPECT_EQ(frames, 5);
}

TEST_F(LuaScriptThreadsTest, ShortSleepsEndAtTheNextVisit) {
    for (const char* time : {"0", "-3", "'x'", "nil"}) {
        Run(std::string("step = 0 ThreadStart(function() step = 1 Sleep(") + time + ") step = 2 end)");
        EXPECT_EQ(Step(), "number:1") << time;
        Frame();
        EXPECT_EQ(Step(), "number:2") << time;
    }
}

TEST_F(LuaScriptThreadsTest, StartingThreads) {
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        // A function that is no function gives no result at all.
        {"return select('#', ThreadStart(42))", "number:0"},
        {"return select('#', ThreadStart('print'))", "number:0"},
        // Arguments pass through; the code up to the first wait has run on return.
        {"ThreadStart(function(a, b) got = tostring(a) .. b Yield() got = 'later' end, 1, 'a') return got",
         "string:1a"},
        // One table per thread.
        {"local t = ThreadStart(function() Yield() end) return rawequal(t, t), type(t)",
         "boolean:true | string:table"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

TEST_F(LuaScriptThreadsTest, AThreadThatReturnsAtOnceIsNoLongerRunning) {
    const std::string before = Call("return GetNumExecutingThreads()");
    Call("quick = ThreadStart(function() end)");
    EXPECT_EQ(Call("return type(quick), ThreadIsRunning(quick)"), "string:table | boolean:false");
    EXPECT_EQ(Call("return GetNumExecutingThreads()"), before);
    Frame();
    // Destroyed: the handle is no thread.
    EXPECT_EQ(
        Call("ThreadKill(quick) ThreadWake(quick) return ThreadIsRunning(quick), ThreadIsSleeping(quick)"),
        "boolean:false | boolean:false");
}

TEST_F(LuaScriptThreadsTest, WaitForNextFrameResumesInALaterFrameInListOrder) {
    Call("order = '' "
         "ThreadStart(function() WaitForNextFrame() order = order .. 'a' end) "
         "ThreadStart(function() WaitForNextFrame() order = order .. 'b' end)");
    ScriptManager::UpdateThreads(mpState); // the same frame: nothing
    EXPECT_EQ(Call("return order"), "string:");
    Frame();
    EXPECT_EQ(Call("return order"), "string:ab");
}

TEST_F(LuaScriptThreadsTest, WaitForCallbacksEndsAfterTheNextCallbackPass) {
    Call("ThreadStart(function() step = 1 WaitForCallbacks() step = 2 end)");
    ScriptManager::UpdateThreads(mpState);
    EXPECT_EQ(Step(), "number:1");
    PropertySet::ProcessPendingCallbacks();
    ScriptManager::UpdateThreads(mpState);
    EXPECT_EQ(Step(), "number:2");
}

TEST_F(LuaScriptThreadsTest, CountedPausesAndWakes) {
    // Two sleeps and one wake leave the thread paused; the second wake resumes it at once.
    Call("t = ThreadStart(function() step = 1 Yield() step = 2 end)");
    Call("ThreadSleep(t) ThreadSleep(t) ThreadWake(t)");
    Frame();
    EXPECT_EQ(Step(), "number:1");
    EXPECT_EQ(Call("return ThreadIsSleeping(t)"), "boolean:true");
    EXPECT_EQ(Call("ThreadWake(t) return step"), "number:2");

    // A wake without a sleep takes the count below 0: the next sleep does not pause.
    Call("u = ThreadStart(function() step = 3 Yield() step = 4 end)");
    Call("ThreadWake(u) ThreadSleep(u)");
    EXPECT_EQ(Call("return ThreadIsSleeping(u)"), "boolean:false");
    Frame();
    EXPECT_EQ(Step(), "number:4");
}

TEST_F(LuaScriptThreadsTest, APausedSleeperWhoseTimeRanOutResumesInsideTheWake) {
    Call("t = ThreadStart(function() step = 1 Sleep(0.1) step = 2 end) ThreadSleep(t)");
    Frame();
    Frame();
    EXPECT_EQ(Step(), "number:1");
    EXPECT_EQ(Call("ThreadWake(t) return step"), "number:2");
}

TEST_F(LuaScriptThreadsTest, WakingTheRunningThreadLowersTheCountAndResumesNothing) {
    Run("ThreadStart(function() local me = GetCurrentThread() ThreadSleep(me) ThreadWake(me) step = 1 "
        "Yield() step = 2 end)");
    EXPECT_EQ(Step(), "number:1");
    Frame();
    EXPECT_EQ(Step(), "number:2");
    // A thread that wakes itself while paused twice stays paused once.
    Run("t = ThreadStart(function() local me = GetCurrentThread() ThreadSleep(me) ThreadSleep(me) "
        "ThreadWake(me) step = 3 Yield() step = 4 end)");
    Frame();
    EXPECT_EQ(Step(), "number:3");
    EXPECT_EQ(Call("ThreadWake(t) return step"), "number:4");
}

TEST_F(LuaScriptThreadsTest, KillingAndQueries) {
    Call("t = ThreadStart(function() Sleep(5) step = 'never' end)");
    EXPECT_EQ(Call("return ThreadIsSleeping(t), ThreadIsRunning(t)"), "boolean:true | boolean:true");
    EXPECT_EQ(Call("ThreadKill(t, true) return ThreadIsSleeping(t), ThreadIsRunning(t)"),
              "boolean:false | boolean:false");
    for (int frame = 0; frame < 60; ++frame) {
        Frame();
    }
    EXPECT_EQ(Step(), "nil:");

    Call("live = ThreadStart(function() Yield() end)");
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        {"return ThreadIsRunning(nil, live)", "boolean:false"},
        {"return ThreadIsRunning(5, live)", "boolean:true"},
        {"return ThreadIsRunning(live)", "boolean:true"},
        {"return ThreadIsRunning()", "boolean:false"},
        {"return ThreadIsSleeping({})", "boolean:false"},
        {"return ThreadSleepAll(1, 'a')", "number:1 | string:a"},
        {"return ThreadWakeAll()", ""},
        {"return OutlinerAddAgentScriptCommand(1, 2)", ""},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

TEST_F(LuaScriptThreadsTest, AllowSleepMarksWithoutChangingScheduling) {
    Call("t = ThreadStart(function() step = 1 Yield() step = 2 end)");
    ScriptThread* thread = ScriptThread::GetFirst();
    while (thread != nullptr && thread->GetNext() != nullptr) {
        thread = thread->GetNext();
    }
    ASSERT_NE(thread, nullptr);
    Call("ThreadAllowSleep(t)");
    EXPECT_NE(thread->GetFlags() & ScriptThread::eFlag_NoSleep, 0);
    Call("ThreadAllowSleep(t, true)");
    EXPECT_EQ(thread->GetFlags() & ScriptThread::eFlag_NoSleep, 0);
    Call("ThreadAllowSleep(t, false)");
    Frame();
    EXPECT_EQ(Step(), "number:2");
}

TEST_F(LuaScriptThreadsTest, OutsideAScriptThreadNothingWaits) {
    EXPECT_EQ(Call("return GetCurrentThread()"), "nil:");
    EXPECT_EQ(Call("Sleep(1) WaitForNextFrame() WaitForCallbacks() return 'on'"), "string:on");
    EXPECT_EQ(Call("return Yield(1, 'a')"), "number:1 | string:a");
    // Inside one, the handle is the thread's own.
    Run("ThreadStart(function() mine = GetCurrentThread() end)");
    EXPECT_EQ(Call("return type(mine)"), "string:table");
}

} // namespace lua_script_threads_test

// Script threads that wait: sleep under the virtual clock, the next frame, the next callback
// pass, wake-ups with values, pauses, sleep handlers (orphaned when their thread dies), dialog
// waits through a completion source of the test's own, status texts, and forged handles.
#include "GameEngine/Script/ScriptThread.h"

#include "Core/Thread/Thread.h"
#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptSleepHandler.h"
#include "GameEngine/Script/ScriptThreadWakeAction.h"
#include "Meta/PropertySets/PropertySet.h"

#include <set>
#include <string>
#include <thread>

namespace script_thread_wait_test {

using script_test::RunText;
using script_test::Value;

// The waits as small script functions: each sets its wait on the running thread and yields.
int SleepFor(lua_State* state) {
    ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
    if (thread == nullptr) {
        return 0;
    }
    thread->Sleep(static_cast<float>(lua_tonumberx(state, 1, nullptr)));
    return lua_yield(state, 0);
}
int NextFrame(lua_State* state) {
    ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
    if (thread == nullptr) {
        return 0;
    }
    thread->WaitForNextFrame();
    return lua_yield(state, 0);
}
int NextCallbacks(lua_State* state) {
    ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
    if (thread == nullptr) {
        return 0;
    }
    thread->WaitForCallbacks();
    return lua_yield(state, 0);
}
int WaitForWake(lua_State* state) {
    ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
    if (thread == nullptr) {
        return 0;
    }
    thread->SetWaiting();
    return lua_yield(state, 0);
}
int WaitForDlg(lua_State* state) {
    ScriptManager::WaitOnDlgInstance(state, static_cast<int32_t>(lua_tointegerx(state, 1, nullptr)));
    return lua_yield(state, 0);
}

// The tests' dialog runtime: instances by id, each with the threads waiting on it.
std::set<std::pair<int32_t, ScriptThread*>> gDialogWaiters;
bool AttachDialog(int32_t id, bool, ScriptThread* thread) {
    if (id != 7) {
        return false; // no such instance
    }
    gDialogWaiters.insert({id, thread});
    return true;
}
void DetachDialog(int32_t id, bool, ScriptThread* thread) {
    gDialogWaiters.erase({id, thread});
}
// The instance ends: every waiting thread's completion runs.
void FinishDialog(int32_t id) {
    const auto waiters = gDialogWaiters;
    for (const auto& [waitedId, thread] : waiters) {
        if (waitedId == id) {
            thread->OnDlgFinished(id);
        }
    }
}

// A handler that finishes when told, and counts what was asked of it.
struct CountingHandler : ScriptSleepHandler {
    bool* mpFinish = nullptr;
    int* mpCancels = nullptr;
    int* mpDeletes = nullptr;
    void Poll(lua_State*, int32_t) override {
        if (*mpFinish) {
            mbDone = true;
        }
    }
    void Cancel() override { ++*mpCancels; }
    int PushResults(lua_State* state) override {
        lua_pushliteral(state, "loaded");
        return 1;
    }
    ~CountingHandler() override { ++*mpDeletes; }
};

class ScriptThreadWaitTest : public script_test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        GameEngine::SetTimeScale(1.0f);
        FrameClock::Start();
        Frame();
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
        lua_register(mpState, "SleepFor", &SleepFor);
        lua_register(mpState, "NextFrame", &NextFrame);
        lua_register(mpState, "NextCallbacks", &NextCallbacks);
        lua_register(mpState, "WaitForWake", &WaitForWake);
        lua_register(mpState, "WaitForDlg", &WaitForDlg);
        ScriptThread::SetDialogHooks({&AttachDialog, &DetachDialog});
        gDialogWaiters.clear();
    }
    void TearDown() override {
        ScriptThread::SetDialogHooks({});
        ScriptFixture::TearDown();
    }

    // A frame of 100 ms (the largest delta the clock gives).
    void Frame() {
        mClock.AdvanceTicks(VirtualClock_Headless::kTicksPerSecond / 10);
        GameEngine::AdvanceFrameTime();
    }
    void Update() { ScriptManager::UpdateThreads(mpState); }
    // Starts Lua text as a thread.
    ScriptThread* Start(const std::string& text) {
        EXPECT_EQ(luaL_loadstring(mpState, text.c_str()), LUA_OK);
        return ScriptManager::StartThread(mpState, -1, 0);
    }
    std::string Step() { return Value("return step"); }

    lua_State* mpState = nullptr;
};

TEST_F(ScriptThreadWaitTest, SleepCountsTheFrameDelta) {
    Start("step = 1 SleepFor(0.25) step = 2 SleepFor(0) step = 3");
    Frame();
    Update();
    Frame();
    Update();
    EXPECT_EQ(Step(), "1"); // 0.2 s of 0.25 s
    Frame();
    Update();
    EXPECT_EQ(Step(), "2");
    // Sleep(0) resumes at the next update.
    Frame();
    Update();
    EXPECT_EQ(Step(), "3");
}

TEST_F(ScriptThreadWaitTest, APausedSleeperCountsDownAndResumesInsideUnpause) {
    ScriptThread* thread = Start("step = 1 SleepFor(0.1) step = 2");
    thread->Pause();
    Frame();
    Update();
    Frame();
    Update();
    EXPECT_EQ(Step(), "1");
    EXPECT_EQ(thread->GetFlags() & ScriptThread::eFlag_Sleeping, 0);
    thread->Unpause();
    EXPECT_EQ(Step(), "2");
}

TEST_F(ScriptThreadWaitTest, UnpauseBeforePauseLeavesTheThreadRunning) {
    ScriptThread* thread = Start("step = 1 coroutine.yield() step = 2");
    thread->Unpause();
    thread->Pause();
    EXPECT_EQ(thread->GetPauseCount(), 0);
    Update();
    EXPECT_EQ(Step(), "2");
}

TEST_F(ScriptThreadWaitTest, NextFrameAndNextCallbackPass) {
    Start("step = 1 NextFrame() step = 2 NextCallbacks() step = 3");
    Update();
    EXPECT_EQ(Step(), "1"); // the frame number has not moved
    Frame();
    Update();
    EXPECT_EQ(Step(), "2");
    Update();
    EXPECT_EQ(Step(), "2");
    PropertySet::ProcessPendingCallbacks();
    Update();
    EXPECT_EQ(Step(), "3");
}

TEST_F(ScriptThreadWaitTest, WakeGivesItsValues) {
    ScriptThread* thread = Start("got = table.concat({WaitForWake()}, ',')");
    lua_pushliteral(mpState, "a");
    lua_pushnumber(mpState, 2);
    thread->Wake(mpState, 2);
    EXPECT_EQ(Value("return got"), "a,2");

    // A paused thread keeps the values until it is unpaused and updated.
    thread = Start("got = nil got = table.concat({WaitForWake()}, ',')");
    thread->Pause();
    lua_pushliteral(mpState, "exit");
    lua_pushnumber(mpState, 3);
    const int top = lua_gettop(mpState);
    thread->Wake(mpState, 2);
    EXPECT_EQ(lua_gettop(mpState), top - 2);
    EXPECT_EQ(Value("return got"), "nil");
    thread->Unpause();
    EXPECT_EQ(Value("return got"), "nil");
    Update();
    EXPECT_EQ(Value("return got"), "exit,3");
}

TEST_F(ScriptThreadWaitTest, AKilledThreadOrphansItsBusyHandler) {
    bool finish = false;
    int cancels = 0;
    int deletes = 0;
    ScriptThread* thread = Start("step = 1 step = coroutine.yield()");
    auto* handler = new CountingHandler();
    handler->mpFinish = &finish;
    handler->mpCancels = &cancels;
    handler->mpDeletes = &deletes;
    thread->SetHandler(handler);
    Update();
    EXPECT_EQ(Step(), "1");
    thread->Kill(mpState);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(ScriptSleepHandler::GetOrphanCount(), 1);
    Update();
    Update();
    EXPECT_EQ(deletes, 0);
    finish = true;
    Update();
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(ScriptSleepHandler::GetOrphanCount(), 0);
    EXPECT_EQ(Step(), "1");

    // A handler that finishes resumes its thread with its results.
    finish = false;
    thread = Start("step = coroutine.yield()");
    handler = new CountingHandler();
    handler->mpFinish = &finish;
    handler->mpCancels = &cancels;
    handler->mpDeletes = &deletes;
    thread->SetHandler(handler);
    finish = true;
    Update();
    EXPECT_EQ(Step(), "loaded");
    EXPECT_EQ(deletes, 2);
}

TEST_F(ScriptThreadWaitTest, DialogCompletionResumesAndKillDetaches) {
    ScriptThread* thread = Start("step = 1 WaitForDlg(7) step = 2");
    EXPECT_EQ(gDialogWaiters.size(), 1u);
    EXPECT_EQ(thread->GetStatusText(), String("waiting on dialog"));
    Update();
    EXPECT_EQ(Step(), "1");
    FinishDialog(7);
    EXPECT_EQ(Step(), "2");
    EXPECT_TRUE(gDialogWaiters.empty());

    // A paused thread's completion clears the wait; Unpause resumes it.
    thread = Start("step = 3 WaitForDlg(7) step = 4");
    thread->Pause();
    FinishDialog(7);
    EXPECT_EQ(Step(), "3");
    thread->Unpause();
    EXPECT_EQ(Step(), "4");

    // A killed thread leaves no completion behind; an unknown instance sets no wait.
    thread = Start("step = 5 WaitForDlg(7) step = 6");
    thread->Kill(mpState);
    EXPECT_TRUE(gDialogWaiters.empty());
    FinishDialog(7);
    EXPECT_EQ(Step(), "5");
    thread = Start("WaitForDlg(8)");
    EXPECT_EQ(thread->GetFlags() & ScriptThread::eFlag_WaitingForDialog, 0);
}

TEST_F(ScriptThreadWaitTest, StatusTexts) {
    ScriptThread* thread = Start("SleepFor(1.5)");
    thread->Pause();
    EXPECT_EQ(thread->GetStatusText(), String("sleeping for 1.500000 seconds, paused (1)"));
    thread->Unpause();
    ScriptThread* yielded = Start("coroutine.yield()");
    EXPECT_EQ(yielded->GetStatusText(), String("yielded"));
    yielded->Kill(mpState);
    EXPECT_EQ(yielded->GetStatusText(), String("stopped"));
}

// The controller wait names the controller by its name hash; the end callbacks resume the thread.
PlaybackController* gWaitedController = nullptr;
int WaitForController(lua_State* state) {
    ScriptManager::WaitOnController(state, gWaitedController);
    return lua_yield(state, 0);
}

TEST_F(ScriptThreadWaitTest, AControllerWaitIsNamedByTheControllersHash) {
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mName = Symbol("walk_cycle");
    gWaitedController = controller.Get();
    lua_register(mpState, "WaitForController", &WaitForController);
    ScriptThread* thread = Start("step = 1 WaitForController() step = 2");
    const std::string expected =
        "waiting on controller \"" + std::to_string(Symbol("walk_cycle").GetCRC()) + "\"";
    EXPECT_EQ(std::string(thread->GetStatusText().c_str()), expected);
    controller->CallEndCallbacks();
    EXPECT_EQ(Step(), "2");
    gWaitedController = nullptr;
}

TEST_F(ScriptThreadWaitTest, PauseAndWakeOfEveryThread) {
    ScriptThread* first = Start("step = 1 coroutine.yield() step = 2");
    ScriptThread* second = Start("other = 1 coroutine.yield() other = 2");
    ScriptThread* stopped = Start("coroutine.yield()");
    stopped->Kill(mpState);
    ScriptManager::PauseAllThreads();
    EXPECT_EQ(std::string(first->GetStatusText().c_str()), "paused (1)");
    EXPECT_EQ(std::string(second->GetStatusText().c_str()), "paused (1)");
    EXPECT_EQ(std::string(stopped->GetStatusText().c_str()), "stopped");
    Update();
    EXPECT_EQ(Step(), "1");
    // Waking resumes each at once, inside the call.
    ScriptManager::WakeAllThreads();
    EXPECT_EQ(Step(), "2");
    EXPECT_EQ(Value("return other"), "2");
}

TEST_F(ScriptThreadWaitTest, OnlyTheRegisteredHandleNamesAThread) {
    lua_register(mpState, "IsThread", [](lua_State* state) {
        lua_pushboolean(state, ScriptManager::ToScriptThread(state, 1) != nullptr);
        return 1;
    });
    lua_register(mpState, "Handle", [](lua_State* state) {
        ScriptManager::PushThreadHandle(ScriptManager::GetCurrentScriptThread(state), state);
        return 1;
    });
    Start("h = Handle() coroutine.yield()");
    EXPECT_EQ(Value("return IsThread(h)"), "true");
    // A copy of the handle's fields with its metatable is no handle.
    EXPECT_EQ(Value("local f = setmetatable({h[1], h[2]}, getmetatable(h)) return IsThread(f)"), "false");
    RunText("saved = {h[1], h[2]}");
    ScriptManager::KillAllThreads(mpState);
    EXPECT_EQ(Value("return IsThread(h)"), "false");
    EXPECT_EQ(Value("return IsThread(setmetatable(saved, getmetatable(h)))"), "false");
}

TEST_F(ScriptThreadWaitTest, AWeakPointerToAThreadReadsNullOnceItIsGone) {
    ScriptThread* thread = Start("coroutine.yield()");
    WeakPtr<ScriptThread> weak(thread);
    EXPECT_EQ(weak.Get(), thread);
    thread->Kill(mpState);
    Update();
    EXPECT_EQ(weak.Get(), nullptr);
}

} // namespace script_thread_wait_test

namespace script_thread_wait_test {

// Work on another thread wakes a waiting thread through a main-thread action holding a weak
// pointer; once the thread is gone the action does nothing.
TEST_F(ScriptThreadWaitTest, AnotherThreadWakesThroughAMainThreadAction) {
    // The first thread to ask becomes the main thread: this one, not the worker.
    ASSERT_TRUE(IsMainThread());
    MTQueuedActionQueues::Initialize();
    ScriptThread* thread = Start("got = nil got = table.concat({WaitForWake()}, ',')");
    WeakPtr<ScriptThread> weak(thread);
    std::thread worker([weak] {
        auto* action = new ScriptThreadWakeAction(weak);
        action->AddValue(int32_t{0});
        action->AddValue(String("done"));
        MTQueuedAction::PostDeferred(action);
    });
    worker.join();
    EXPECT_EQ(Value("return got"), "nil");
    MTQueuedActionQueues::ProcessSecond(6);
    EXPECT_EQ(Value("return got"), "0,done");

    thread = Start("got = nil got = WaitForWake()");
    WeakPtr<ScriptThread> gone(thread);
    thread->Kill(mpState);
    Update();
    std::thread late([gone] {
        auto* action = new ScriptThreadWakeAction(gone);
        action->AddValue(int32_t{1});
        MTQueuedAction::PostDeferred(action);
    });
    late.join();
    MTQueuedActionQueues::ProcessSecond(6);
    EXPECT_EQ(Value("return got"), "nil");
    MTQueuedActionQueues::Shutdown();
}

} // namespace script_thread_wait_test

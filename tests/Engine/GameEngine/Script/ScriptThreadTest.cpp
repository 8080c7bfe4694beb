// Script threads: what StartThread gives back, stopping and removal at the next update, the
// per-frame walk, handles, and the reuse of coroutines whose function returned.
#include "GameEngine/Script/ScriptThread.h"

#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Script/ScriptManager.h"

namespace script_thread_test {

using script_test::RunText;
using script_test::Value;

// Entries of the registry: a call that leaves a trace there would make it grow.
int CountRegistryEntries(lua_State* state) {
    int count = 0;
    lua_pushnil(state);
    while (lua_next(state, LUA_REGISTRYINDEX) != 0) {
        ++count;
        lua_pop(state, 1);
    }
    return count;
}

class ScriptThreadTest : public script_test::ScriptStateFixture {
protected:
    void SetUp() override {
        ScriptStateFixture::SetUp();
        if (mpState == nullptr) {
            return;
        }
        lua_register(mpState, "Handle", &PushCurrentHandle);
        lua_register(mpState, "StartFn", &StartFunction);
        lua_register(mpState, "ThreadId", &PushThreadId);
    }

    // Handle(): the running script thread's handle.
    static int PushCurrentHandle(lua_State* state) {
        ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
        if (thread == nullptr) {
            lua_pushnil(state);
        } else {
            ScriptManager::PushThreadHandle(thread, state);
        }
        return 1;
    }
    // ThreadId(): the running script thread's record and coroutine, as a text a script cannot
    // use, so that asking does not make the thread known to scripts.
    static int PushThreadId(lua_State* state) {
        const ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
        lua_pushfstring(state, "%p/%p", static_cast<const void*>(thread), static_cast<const void*>(state));
        return 1;
    }
    // StartFn(f, ...): starts f as a script thread, as the script function ThreadStart does.
    static int StartFunction(lua_State* state) {
        ScriptManager::StartThread(state, 1, 0);
        return 0;
    }

    // Pushes the global name and starts it with the arguments as a thread.
    ScriptThread* Start(const char* name, int resultCount, std::initializer_list<float> arguments = {}) {
        lua_getglobal(mpState, name);
        const int function = lua_gettop(mpState);
        for (float argument : arguments) {
            lua_pushnumber(mpState, argument);
        }
        return ScriptManager::StartThread(mpState, function, resultCount);
    }
};

TEST_F(ScriptThreadTest, StartThreadBringsBackTheResultsAskedFor) {
    RunText("function Three(a) return a, a + 1, a + 2 end function One() return 'one' end");
    struct Case {
        const char* name;
        int resultCount;
        std::vector<std::string> results;
    };
    const Case cases[] = {
        {"Three", -1, {"10", "11", "12"}},
        {"Three", 1, {"10"}},
        {"Three", 0, {}},
        {"One", 2, {"one", "nil"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::to_string(c.resultCount));
        ScriptThread* thread = Start(c.name, c.resultCount, {10.0f});
        ASSERT_NE(thread, nullptr);
        EXPECT_TRUE(thread->IsStopped());
        std::vector<std::string> results;
        for (int index = 1; index <= lua_gettop(mpState); ++index) {
            results.emplace_back(ScriptManager::ToString(mpState, index).c_str());
        }
        EXPECT_EQ(results, c.results);
        lua_settop(mpState, 0);
    }
}

TEST_F(ScriptThreadTest, StoppedThreadsLeaveAtTheNextUpdateAndYieldedOnesResume) {
    RunText("function Steps() steps = 1; coroutine.yield(); steps = 2; coroutine.yield(); steps = 3 end "
            "function Fails() local t = nil; return t.x end");
    ScriptThread* stepping = Start("Steps", 0);
    ScriptThread* failing = Start("Fails", 0);
    ASSERT_NE(stepping, nullptr);
    ASSERT_NE(failing, nullptr);
    EXPECT_FALSE(stepping->IsStopped());
    EXPECT_TRUE(failing->IsStopped());
    EXPECT_TRUE(failing->IsInError());
    EXPECT_EQ(ScriptThread::GetCount(), 2);
    EXPECT_EQ(ScriptManager::CountRunningThreads(), 1);

    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return steps"), "2");
    EXPECT_EQ(ScriptThread::GetCount(), 1);
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return steps"), "3");
    EXPECT_EQ(ScriptManager::CountRunningThreads(), 0);
    ScriptManager::Update(0.0f);
    EXPECT_EQ(ScriptThread::GetCount(), 0);
}

TEST_F(ScriptThreadTest, AKilledThreadIsNotResumedAndItsHandleLetsGo) {
    RunText("function Loop() handle = Handle() while true do coroutine.yield(); loops = (loops or 0) + 1 end "
            "end");
    ScriptThread* thread = Start("Loop", 0);
    ASSERT_NE(thread, nullptr);
    lua_getglobal(mpState, "handle");
    EXPECT_EQ(ScriptManager::ToScriptThread(mpState, -1), thread);
    lua_settop(mpState, 0);
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return loops"), "1");

    thread->Kill(mpState);
    EXPECT_EQ(ScriptManager::CountRunningThreads(), 0);
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return loops"), "1");
    EXPECT_EQ(ScriptThread::GetCount(), 0);
    // The script still holds the handle; it no longer reaches a thread.
    lua_getglobal(mpState, "handle");
    EXPECT_EQ(ScriptManager::ToScriptThread(mpState, -1), nullptr);
    EXPECT_TRUE(lua_istable(mpState, -1));
    lua_settop(mpState, 0);
    lua_newtable(mpState);
    EXPECT_EQ(ScriptManager::ToScriptThread(mpState, -1), nullptr);
    lua_settop(mpState, 0);
    EXPECT_EQ(ScriptManager::GetCurrentScriptThread(mpState), nullptr);
}

TEST_F(ScriptThreadTest, ThreadsStartedDuringTheWalkRunInTheSamePassUnlessStartedByTheLast) {
    RunText("function Child(tag) order = order .. tag; coroutine.yield(); order = order .. tag end "
            "function Parent(tag, child) coroutine.yield(); order = order .. tag; StartFn(Child, child) end");
    auto startParent = [this](const char* tag, const char* child) {
        lua_getglobal(mpState, "Parent");
        lua_pushstring(mpState, tag);
        lua_pushstring(mpState, child);
        ScriptManager::StartThread(mpState, 1, 0);
    };

    // The only (so the last) thread starts a: a runs its first part inside the start and its
    // second part in the next frame.
    RunText("order = ''");
    startParent("A", "a");
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return order"), "Aa");
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return order"), "Aaa");

    // A starts a while B follows it, B then starts b while a follows it: both children run their
    // second part in the same pass.
    RunText("order = ''");
    startParent("A", "a");
    startParent("B", "b");
    ASSERT_EQ(lua_gettop(mpState), 0);
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return order"), "AaBbab");
}

TEST_F(ScriptThreadTest, CallsThatEndWithoutWaitingReuseTheirCoroutine) {
    RunText("function Note() local id = ThreadId(); first = first or id; same = (id == first); "
            "calls = (calls or 0) + 1 end");
    ScriptManager::CallGlobalFunction(String("Note"));
    const int registryEntries = CountRegistryEntries(mpState);
    for (int call = 0; call < 1000; ++call) {
        ScriptManager::CallGlobalFunction(String("Note"));
    }
    EXPECT_EQ(RunText("return calls, same"), (std::vector<std::string>{"1001", "true"}));
    EXPECT_EQ(ScriptThread::GetCount(), 0);
    EXPECT_EQ(CountRegistryEntries(mpState), registryEntries);

    // A thread whose handle was taken, or that failed, is not reused; the next update removes it.
    RunText("function Keep() kept = Handle() end function Fail() error2() end");
    const int idleBefore = ScriptThread::GetIdleCount();
    ScriptManager::CallGlobalFunction(String("Keep"));
    ScriptManager::CallGlobalFunction(String("Fail"));
    EXPECT_EQ(ScriptThread::GetCount(), 2);
    EXPECT_EQ(ScriptThread::GetIdleCount(), idleBefore - 1);
    ScriptManager::Update(0.0f);
    EXPECT_EQ(ScriptThread::GetCount(), 0);
    EXPECT_EQ(Value("return same"), "true");
}

TEST_F(ScriptThreadTest, ACoroutineAScriptKeptStaysFinished) {
    // A callback keeps its coroutine; later calls run on other coroutines, and the kept one is
    // dead, as a thread of its own would be.
    RunText("function KeepCoroutine() kept = coroutine.running() end "
            "function Other() other = coroutine.running(); otherStatus = coroutine.status(kept) end");
    ScriptManager::CallGlobalFunction(String("KeepCoroutine"));
    ScriptManager::CallGlobalFunction(String("Other"));
    EXPECT_EQ(RunText("return kept ~= other, otherStatus, coroutine.status(kept), (coroutine.resume(kept))"),
              (std::vector<std::string>{"true", "dead", "dead", "false"}));
    // The replaced coroutine.running answers as the stock one.
    EXPECT_EQ(RunText("local co, main = coroutine.running() return type(co), main"),
              (std::vector<std::string>{"thread", "false"}));
    lua_getglobal(mpState, "coroutine");
    lua_getfield(mpState, -1, "running");
    ASSERT_EQ(lua_pcall(mpState, 0, 2, 0), LUA_OK);
    EXPECT_TRUE(lua_isthread(mpState, -2));
    EXPECT_TRUE(lua_toboolean(mpState, -1));
    lua_settop(mpState, 0);
}

TEST_F(ScriptThreadTest, ShutdownKillsEveryThread) {
    RunText("function Forever() while true do coroutine.yield() end end");
    Start("Forever", 0);
    Start("Forever", 0);
    ScriptManager::CallGlobalFunction(String("Forever"));
    EXPECT_EQ(ScriptThread::GetCount(), 3);
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptThread::GetCount(), 0);
    EXPECT_EQ(ScriptThread::GetIdleCount(), 0);
}

} // namespace script_thread_test

// Deferred script calls (queue order, calls queued from other threads and from inside a run,
// names that are no functions) and the dialog-tree node callbacks by name.
#include "GameEngine/Script/DeferredScriptCall.h"

#include "Core/Delegate/Callbacks.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/ScriptManager.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace script_deferred_test {

using script_test::RunText;
using script_test::Value;

// QueueFromScript(name, value): queues a deferred call from inside a running call.
int QueueFromScript(lua_State* state) {
    // The call is allocated with new and not deleted after queueing, because the queue takes it
    // over. The first argument must be a string, as lua_tolstring gives null for other types
    // except numbers.
    auto* call = new DeferredScriptCall(String(lua_tolstring(state, 1, nullptr)));
    // A second argument that cannot be converted to an integer counts as 0, since no success flag
    // is requested.
    call->Add(static_cast<int32_t>(lua_tointegerx(state, 2, nullptr)));
    ScriptManager::QueueDeferredCall(call);
    return 0;
}

class ScriptDeferredCallTest : public script_test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // The queue is static and outlives a single test, so leftovers are dropped before the new
        // state exists.
        ScriptManager::ClearDeferredCalls();
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
        lua_register(mpState, "QueueFromScript", &QueueFromScript);
        // Log joins its arguments with '|' and Joined joins the entries with ';'. Counting with
        // select('#') keeps nil arguments, and the extra parentheses cut select's results to the
        // first one. The table log and the function Log differ by case alone.
        RunText("log = {} function Log(...) local t = {} for i = 1, select('#', ...) do "
                "t[#t + 1] = tostring((select(i, ...))) end log[#log + 1] = table.concat(t, '|') end "
                "function Joined() return table.concat(log, ';') end");
    }
    void TearDown() override {
        ScriptManager::ClearDeferredCalls();
        // Callback names are static as well and would otherwise fire in the next test.
        ScriptManager::ClearDlgCallbacks();
        ScriptFixture::TearDown();
    }
    lua_State* mpState = nullptr;
};

TEST_F(ScriptDeferredCallTest, CallsRunInQueueOrderInTheNextUpdate) {
    auto* failure = new DeferredScriptCall(String("Log"));
    failure->Add(false);
    failure->Add(String("host unreachable"));
    auto* success = new DeferredScriptCall(String("Log"));
    success->Add(true);
    success->Add(int32_t{0});
    ScriptManager::QueueDeferredCall(failure);
    ScriptManager::QueueDeferredCall(new DeferredScriptCall(String("NotAFunction")));
    // This name exists but is a table, while the one before it is undefined; both must be skipped
    // without stopping the calls behind them.
    ScriptManager::QueueDeferredCall(new DeferredScriptCall(String("log")));
    ScriptManager::QueueDeferredCall(success);
    // Queueing alone runs nothing.
    EXPECT_EQ(Value("return Joined()"), "");
    const int top = lua_gettop(mpState);
    ScriptManager::RunDeferredCalls(mpState);
    EXPECT_EQ(lua_gettop(mpState), top); // names that are no functions leave nothing behind
    EXPECT_EQ(Value("return Joined()"), "false|host unreachable;true|0");
    EXPECT_EQ(ScriptManager::GetDeferredCallCount(), 0);
}

TEST_F(ScriptDeferredCallTest, ACallQueuedDuringARunRunsInTheSamePass) {
    // Chain(1) logs 1 and queues Chain(2), which queues Chain(3), where the chain stops. A pass
    // that took just the calls present at its start would log "1" alone.
    RunText("function Chain(n) Log(n) if n < 3 then QueueFromScript('Chain', n + 1) end end");
    auto* call = new DeferredScriptCall(String("Chain"));
    call->Add(int32_t{1});
    ScriptManager::QueueDeferredCall(call);
    ScriptManager::RunDeferredCalls(mpState);
    EXPECT_EQ(Value("return Joined()"), "1;2;3");
    EXPECT_EQ(ScriptManager::GetDeferredCallCount(), 0);
}

TEST_F(ScriptDeferredCallTest, CallsQueuedFromOtherThreadsKeepEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kCalls; ++i) {
                auto* call = new DeferredScriptCall(String("Record"));
                call->Add(int32_t{t});
                call->Add(int32_t{i});
                ScriptManager::QueueDeferredCall(call);
            }
        });
    }
    // Runs while the threads queue: a call either runs in this pass or waits for the next.
    RunText("seen = {} bad = 0 function Record(t, i) local last = seen[t] or -1 "
            "if i ~= last + 1 then bad = bad + 1 end seen[t] = i end");
    // Record is defined after the threads start, which is early enough: they merely queue, and
    // calls run on this thread.
    ScriptManager::RunDeferredCalls(mpState);
    for (std::thread& thread : threads) {
        thread.join();
    }
    // With the threads joined, nothing can be queued any more, so this pass takes whatever the
    // first one missed.
    ScriptManager::RunDeferredCalls(mpState);
    // Record expects 0 first and then steps of one for each thread, so a lost, doubled or swapped
    // call raises bad. How the threads interleave is left open.
    EXPECT_EQ(Value("return bad"), "0");
    // Each thread's last index is 49, so the sum is 4 * 49 = 196, which shows that no thread's
    // final calls were lost.
    EXPECT_EQ(Value("return seen[0] + seen[1] + seen[2] + seen[3]"), std::to_string(4 * (kCalls - 1)));
}

TEST_F(ScriptDeferredCallTest, NodeCallbacksRunClassFirstThenEveryClass) {
    constexpr int32_t kText = 12;
    ScriptManager::SetDlgNodeBeginCallback(ScriptManager::kDlgNodeClassAll, String("Log"));
    ScriptManager::SetDlgNodeBeginCallback(kText, String("Log"));
    ScriptManager::SetDlgNodeBeginCallback(ScriptManager::kDlgChildChoices, String("Log"));
    // A name holding quotes and Lua code reaches the callback as plain text.
    const String hostile("x\"); os = nil; Log(\"injected");
    // Two entries follow, one for the class and one for all classes. The dialog id arrives as the
    // text "dlg_id: 42", the last two numbers as arguments of their own.
    ScriptManager::OnDlgNodeBegin(kText, hostile, 42, 1, 2);
    EXPECT_EQ(Value("return Joined()"),
              std::string(hostile.c_str()) + "|dlg_id: 42|1|2;" + hostile.c_str() + "|dlg_id: 42|1|2");
    // Had the name been pasted into source, its middle part would have set os to nil.
    EXPECT_EQ(Value("return type(os)"), "table");
    RunText("log = {}");
    ScriptManager::OnDlgNodeBegin(ScriptManager::kDlgChildChoices, String("d"), 1, 0, 0);
    // The all-classes callback does not run on top of the one for child choices; together they
    // would give 2.
    EXPECT_EQ(Value("return #log"), "1");
    // Replacing a name; ends have their own table.
    RunText("log = {} function Other(name) log[#log + 1] = 'other ' .. name end");
    ScriptManager::SetDlgNodeBeginCallback(kText, String("Other"));
    ScriptManager::OnDlgNodeBegin(kText, String("d"), 1, 0, 0);
    ScriptManager::OnDlgNodeEnd(kText, String("d"), 1, 0, 0);
    // The begin call gives "other d" from the class and then the plain entry from all classes. A
    // second name added beside the old one would give three entries. The end call logs nothing, as
    // no end callback was set.
    EXPECT_EQ(Value("return Joined()"), "other d;d|dlg_id: 1|0|0");
}

TEST_F(ScriptDeferredCallTest, ScriptShutdownRemovesScriptDelegatesFromTheEventRings) {
    Callbacks begin;
    Callbacks end;
    ScriptManager::SetDlgEventCallbackLists(nullptr, nullptr, &begin, &end);
    begin.AddCallback(std::make_unique<LUAFunction>(String("Log")));
    end.AddCallback(std::make_unique<LUAFunction>(String("Log")));
    EXPECT_EQ(begin.GetNumCallbacks(), 1u);
    ScriptManager::Shutdown();
    EXPECT_EQ(begin.GetNumCallbacks(), 0u);
    EXPECT_EQ(end.GetNumCallbacks(), 0u);
    // The manager holds the addresses of the two local lists, so they are taken back before the
    // locals go out of scope.
    ScriptManager::SetDlgEventCallbackLists(nullptr, nullptr, nullptr, nullptr);
}

} // namespace script_deferred_test

// Calling scripts: ExecuteString's results (with and without values handed in), and texts run
// inside a script thread. Calls of global functions, their references, the weak-value store and
// errors that never reach the engine are in ScriptGlobalCallsTest.cpp.
#include "GameEngine/Script/ScriptManager.h"

#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Script/ScriptThread.h"
#include "ScriptCallsTestSupport.h"

namespace script_calls_test {

using script_test::RunText;
using script_test::Value;

// Probe(): what ExecuteString sees when a script thread's function calls the engine.
struct Probe {
    static int Call(lua_State* state) {
        sSawOwnState = ScriptManager::GetCurrentThreadState() == state;
        sSawThread = ScriptManager::GetCurrentScriptThread(state) != nullptr;
        const DCArray<String> inner =
            ScriptManager::ExecuteString(String("return select(2, coroutine.running())"));
        sInner = inner.GetSize() == 1 ? inner[0].c_str() : "?";
        return 0;
    }
    static inline bool sSawOwnState = false;
    static inline bool sSawThread = false;
    static inline std::string sInner;
};

TEST_F(ScriptCallsTest, ExecuteStringGivesTheResultsAsTexts) {
    const std::string binary = std::string("\x1bLua") + "R";
    struct Case {
        std::string text;
        std::vector<std::string> results;
    };
    const Case cases[] = {
        {"return 'text', true, nil", {"text", "true", "nil"}},
        {"return 1.5, 7, -0.25", {"1.5", "7", "-0.25"}},
        {"x = 1", {}},
        {"", {}},
        {"return = 1", {"FAILED"}},
        // Text that starts like a compiled chunk is not compiled as one.
        {binary, {"FAILED"}},
        // A failing __tostring gives the empty text, not an error.
        {"return setmetatable({}, {__tostring = function() error2() end})", {""}},
        {"return setmetatable({}, {__tostring = function() return {} end})", {""}},
        {"return setmetatable({}, {__tostring = function() return 5 end})", {"5"}},
        // Errors end the text's thread; nothing comes back and nothing reaches the engine.
        {"local t = nil; return t.x", {}},
        {"error('quiet'); return 'went on'", {"went on"}},
        // Values yielded first come back, and the text stops there.
        {"coroutine.yield('first', 2); stopped = false; return 'never'", {"first", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RunText(c.text), c.results);
        EXPECT_EQ(lua_gettop(mpState), 0);
    }
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return stopped"), "nil");
    EXPECT_EQ(Value("return tostring({}):sub(1, 7)"), "table: ");
}

TEST_F(ScriptCallsTest, ATextThatYieldsNothingRunsOnAsAScriptThread) {
    EXPECT_TRUE(RunText("coroutine.yield(); resumed = true").empty());
    EXPECT_EQ(Value("return resumed"), "nil");
    EXPECT_EQ(ScriptManager::CountRunningThreads(), 1);
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return resumed"), "true");
    ScriptManager::Update(0.0f);
    EXPECT_EQ(ScriptManager::CountRunningThreads(), 0);
    EXPECT_EQ(ScriptThread::GetCount(), 0);
}

TEST_F(ScriptCallsTest, ValuesReachTheTextAsItsArgumentsNeverAsSource) {
    const String name("'); injected = true; --");
    const float number = 2.5f;
    const int32_t negative = -3;
    const uint32_t large = 4000000u;
    const bool flag = true;
    const Symbol key("SomeKey");
    const ScriptArgument arguments[] = {
        ScriptArgument::Of(name),  ScriptArgument::Of(number), ScriptArgument::Of(negative),
        ScriptArgument::Of(large), ScriptArgument::Of(flag),   ScriptArgument::Of(key),
        ScriptArgument{}};
    const DCArray<String> results = ScriptManager::ExecuteString(
        String("local n, f, i, u, b, s, none = ... return n, f, i, u, b, s, none, select('#', ...)"),
        arguments);
    const std::string symbolText = "symbol: \"" + std::to_string(key.GetCRC()) + "\"";
    EXPECT_EQ(script_test::ToStrings(results),
              (std::vector<std::string>{"'); injected = true; --", "2.5", "-3", "4000000", "true", symbolText,
                                        "nil", "7"}));
    EXPECT_EQ(Value("return injected"), "nil");
}

TEST_F(ScriptCallsTest, ExecuteStringInsideAScriptThreadRunsOnThatThread) {
    lua_register(mpState, "Probe", &Probe::Call);
    EXPECT_TRUE(RunText("Probe()").empty());
    EXPECT_TRUE(Probe::sSawOwnState);
    EXPECT_TRUE(Probe::sSawThread);
    // The nested text ran in a coroutine, not on the main state.
    EXPECT_EQ(Probe::sInner, "false");
    EXPECT_EQ(ScriptManager::GetCurrentThreadState(), nullptr);
}

} // namespace script_calls_test

// The rich error table, the short form of chunk names, and the stack-trace text.
#include "GameEngine/Script/ScriptManager.h"

#include "Engine/GameEngine/Script/ScriptTestSupport.h"

namespace script_errors_test {

using script_test::RunText;

// Capture(): keeps the stack trace of the state that calls it.
struct Capture {
    // A Lua C function receives nothing but the state, so the trace goes into a static. Each run
    // overwrites it, and a check must come before the next capture.
    static int Call(lua_State* state) {
        sTrace = ScriptManager::FormatStackTrace(state).c_str();
        return 0;
    }
    static inline std::string sTrace;
};

class ScriptErrorsTest : public script_test::ScriptStateFixture {};

TEST_F(ScriptErrorsTest, RichErrorsCarryMessageFileAndLine) {
    ScriptManager::PushRichError(mpState, String("went wrong"), String("@scripts/a.lua"), 12);
    String message("untouched");
    String file;
    int32_t line = 0;
    ASSERT_TRUE(ScriptManager::GetRichError(mpState, -1, message, file, line));
    EXPECT_EQ(message, "went wrong");
    EXPECT_EQ(file, "@scripts/a.lua");
    EXPECT_EQ(line, 12);
    // The text form keeps the '@' of the chunk name, unlike the short sources tested below.
    EXPECT_EQ(ScriptManager::ToString(mpState, -1), "@scripts/a.lua:12: went wrong");
    // Pops the error and keeps it as a global, so that its metatable can be reached at the end of
    // the test.
    lua_setglobal(mpState, "rich");
    EXPECT_EQ(lua_gettop(mpState), 0);

    // Another value is no rich error and leaves the outputs alone; the metatable's __tostring
    // formats it as empty texts with line 0.
    for (const char* text : {"return {}", "return 'text'", "return setmetatable({}, {})"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(luaL_dostring(mpState, text), LUA_OK);
        // Set again in each round, because the successful call above left "went wrong" in it and a
        // stray write must show.
        message = "untouched";
        EXPECT_FALSE(ScriptManager::GetRichError(mpState, -1, message, file, line));
        EXPECT_EQ(message, "untouched");
        lua_settop(mpState, 0);
    }
    // The metatable's function is called on a plain table: empty file, ":", 0, ": " and empty
    // message give ":0: ".
    EXPECT_EQ(script_test::Value("return getmetatable(rich).__tostring({})"), ":0: ");
}

TEST_F(ScriptErrorsTest, ShortSourcesFollowTheInterpretersRule) {
    // After the '@' come 119 characters, the longest path that is still shown whole.
    const std::string exact = "@" + std::string(119, 'p');
    // These 130 characters are too long. The result is "..." and the last 116, that is 86 times
    // 'a' and 30 times 'z', again 119 in total.
    const std::string longer = "@" + std::string(100, 'a') + std::string(30, 'z');
    struct Case {
        std::string chunkName;
        std::string expected;
    };
    const Case cases[] = {
        {"@_boot.lua", "_boot.lua"},
        {exact, exact.substr(1)},
        {longer, "..." + longer.substr(longer.size() - 116)},
        {"=literal", "=literal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunkName);
        EXPECT_EQ(ScriptManager::GetShortSource(c.chunkName.c_str()), c.expected.c_str());
    }
    // The interpreter agrees.
    ASSERT_EQ(luaL_loadbufferx(mpState, "x = = 1", 7, longer.c_str(), "t"), LUA_ERRSYNTAX);
    const std::string message = lua_tostring(mpState, -1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the wording of the syntax error is left open.
    EXPECT_EQ(message.rfind("..." + longer.substr(longer.size() - 116) + ":1:", 0), 0u) << message;
    lua_settop(mpState, 0);
}

TEST_F(ScriptErrorsTest, StackTracesListEveryActiveFunction) {
    // Outside any call no function is active, so the heading stands alone.
    EXPECT_EQ(ScriptManager::FormatStackTrace(mpState), "stack trace:\n");

    lua_register(mpState, "Capture", &Capture::Call);
    // The line breaks fix the line numbers expected below. The calls are plain statements on
    // purpose: with "return inner()" a tail call would replace the frame of outer and its line
    // would be missing from the trace.
    const char* script = "local function inner()\n"
                         "  Capture()\n"
                         "end\n"
                         "function outer() inner() end\n"
                         "outer()\n";
    ASSERT_EQ(luaL_loadbufferx(mpState, script, std::strlen(script), "@trace.lua", "t"), LUA_OK);
    // The protected call is made from C++ and adds no frame, so the main chunk is the last entry.
    ASSERT_EQ(lua_pcall(mpState, 0, 0, 0), LUA_OK);
    EXPECT_EQ(Capture::sTrace, "stack trace:\n"
                               "   0 [C]: in function \"Capture\"\n"
                               "   1 trace.lua:2: in function \"inner\"\n"
                               "   2 trace.lua:4: in function \"outer\"\n"
                               "   3 trace.lua:5: in main chunk\n");

    // A function without a name is shown by where it was defined.
    const char* anonymous = "local x = (function() Capture() end)()";
    ASSERT_EQ(luaL_loadbufferx(mpState, anonymous, std::strlen(anonymous), "@anon.lua", "t"), LUA_OK);
    ASSERT_EQ(lua_pcall(mpState, 0, 0, 0), LUA_OK);
    // One line is searched for instead of the whole trace, as the frames around it are not the
    // point here.
    EXPECT_NE(Capture::sTrace.find("   1 anon.lua:1: in function <anon.lua:1>\n"), std::string::npos)
        << Capture::sTrace;
    // A C function called by another C function has no name.
    ASSERT_EQ(luaL_dostring(mpState, "pcall(Capture)"), LUA_OK);
    // Lua derives a function's name from the calling Lua instruction, and a call made from inside
    // pcall has none. The prefix test leaves out the main chunk's line, which depends on how the
    // string chunk is named.
    EXPECT_EQ(
        Capture::sTrace.rfind("stack trace:\n   0 [C]: in c function\n   1 [C]: in function \"pcall\"\n", 0),
        0u)
        << Capture::sTrace;
    EXPECT_EQ(lua_gettop(mpState), 0);
}

} // namespace script_errors_test

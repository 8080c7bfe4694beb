// The engine's Lua: 32-bit float numbers with a 7-digit text form, long chunk ids, a
// working math.modf, and errors that unwind through engine functions as exceptions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

struct LuaStateDeleter {
    void operator()(lua_State* state) const { lua_close(state); }
};
using LuaStatePtr = std::unique_ptr<lua_State, LuaStateDeleter>;

LuaStatePtr NewState() {
    LuaStatePtr state(luaL_newstate());
    luaL_openlibs(state.get());
    return state;
}

std::string RunToString(lua_State* state, const char* chunk) {
    if (luaL_dostring(state, chunk) != LUA_OK) {
        std::string message = lua_tostring(state, -1);
        lua_pop(state, 1);
        return "error: " + message;
    }
    size_t length = 0;
    const char* text = luaL_tolstring(state, -1, &length);
    std::string result(text, length);
    lua_settop(state, 0);
    return result;
}

TEST(LuaBuild, NumbersAreFourByteFloats) {
    static_assert(sizeof(lua_Number) == 4);
    LuaStatePtr state = NewState();
    ASSERT_EQ(luaL_dostring(state.get(), "return 16777217"), LUA_OK);
    // 2^24 + 1 is not representable in a float: it rounds to 2^24.
    EXPECT_EQ(lua_tonumber(state.get(), -1), 16777216.0f);
}

TEST(LuaBuild, NumberTextForms) {
    LuaStatePtr state = NewState();
    struct Case {
        const char* chunk;
        const char* text;
    };
    const Case cases[] = {
        {"return tostring(1/3)", "0.3333333"},
        {"return tostring(100)", "100"},
        {"return tostring(0.1)", "0.1"},
        {"return tostring(1e10)", "1e+10"},
        {"return tostring(tonumber('2.5'))", "2.5"},
        {"return tostring(tonumber('0x10'))", "16"},
        {"return tostring(7 % 3)", "1"},
        {"return tostring(2^10)", "1024"},
        // Conversions to unsigned work modulo 2^32 without losing the low bits.
        {"return tostring(bit32.band(-0x1234, 0xFFFF))", "60876"},
        {"return tostring(bit32.rshift(-1, 28))", "15"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunToString(state.get(), c.chunk), c.text) << c.chunk;
    }
}

TEST(LuaBuild, MathModfSplitsFloats) {
    LuaStatePtr state = NewState();
    EXPECT_EQ(RunToString(state.get(), "local i, f = math.modf(3.75) return i .. ' ' .. f"), "3 0.75");
    EXPECT_EQ(RunToString(state.get(), "local i, f = math.modf(-2.5) return i .. ' ' .. f"), "-2 -0.5");
}

TEST(LuaBuild, ChunkIdsKeepUpTo119Characters) {
    LuaStatePtr state = NewState();
    const std::string name(200, 'n');
    const std::string source = "error('boom')";
    ASSERT_EQ(luaL_loadbuffer(state.get(), source.data(), source.size(), ("=" + name).c_str()), LUA_OK);
    ASSERT_NE(lua_pcall(state.get(), 0, 0, 0), LUA_OK);
    const std::string message = lua_tostring(state.get(), -1);
    // "=name" keeps the name itself, cut to LUA_IDSIZE - 1 characters.
    EXPECT_EQ(message.substr(0, 119), std::string(119, 'n'));
    EXPECT_EQ(message.substr(119, 1), ":");
}

// An engine function called from a script that raises an error must still run the
// destructors of its locals: they release counted pointers, handles and strings.
int gDestroyed = 0;

struct Guard {
    ~Guard() { ++gDestroyed; }
};

int EngineFunctionThatFails(lua_State* state) {
    Guard guard;
    auto held = std::make_unique<Guard>();
    return luaL_error(state, "engine function failed");
}

TEST(LuaBuild, ErrorsUnwindThroughEngineFunctions) {
    LuaStatePtr state = NewState();
    lua_register(state.get(), "EngineFunctionThatFails", EngineFunctionThatFails);
    gDestroyed = 0;
    const std::string result =
        RunToString(state.get(), "local ok, message = pcall(EngineFunctionThatFails) return message");
    EXPECT_NE(result.find("engine function failed"), std::string::npos) << result;
    EXPECT_EQ(gDestroyed, 2);
}

// A coroutine yielding across an engine function (a script thread waiting) works too.
int EngineFunctionThatYields(lua_State* state) {
    return lua_yield(state, 0);
}

TEST(LuaBuild, ScriptThreadsYieldFromEngineFunctions) {
    LuaStatePtr state = NewState();
    lua_register(state.get(), "Wait", EngineFunctionThatYields);
    EXPECT_EQ(RunToString(state.get(), "local co = coroutine.create(function() Wait() return 5 end)\n"
                                       "local a = coroutine.resume(co)\n"
                                       "local b, v = coroutine.resume(co)\n"
                                       "return tostring(a) .. ' ' .. tostring(b) .. ' ' .. v"),
              "true true 5");
}

} // namespace

// The standard functions the engine replaces when it builds its state, the Lua 5.1 names it
// keeps alive, and the built-in support chunk.
#include "GameEngine/Script/ScriptManager.h"

#include "Core/Math/RandomXorShift.h"
#include "GameEngine/Script/ScriptManagerLocal.h"
#include "GameEngine/Script/ScriptThread.h"

#include "lauxlib.h"
#include "lua.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The three globals every game script may rely on, defined in Lua.
constexpr const char kSupportChunk[] = R"lua(
function cvSetErrorOnGlobalCreation()
    Print("cvSetErrorOnGlobalCreation is deprecated")
end
function cvAgttemptToWriteReadOnlyTable(t, k, v)
    Print("Attempt to write read-only value")
end
function math.log10(x)
    return math.log(x, 10)
end
)lua";

// print: scripts print nothing.
int LuaPrint(lua_State*) {
    return 0;
}

// error: reads its string arguments and returns; scripts cannot abort themselves with it.
int LuaError(lua_State* state) {
    const int count = lua_gettop(state);
    for (int index = 1; index <= count; ++index) {
        if (lua_type(state, index) == LUA_TSTRING) {
            lua_tolstring(state, index, nullptr);
        }
    }
    return 0;
}

// debug.traceback: always the empty text.
int LuaTraceback(lua_State* state) {
    lua_pushliteral(state, "");
    return 1;
}

// coroutine.running, as the stock one: the running coroutine and whether it is the main one.
// A script thread whose coroutine a script has seen is never reused for another call, so a
// script that keeps it finds it finished, as a thread of its own.
int CoroutineRunning(lua_State* state) {
    if (ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state)) {
        thread->SetKnownToScripts();
    }
    const int isMain = lua_pushthread(state);
    lua_pushboolean(state, isMain);
    return 2;
}

// load (and loadstring): the stock function, with binary chunks left out of the mode. Text
// handed to a script (a save's contents, a file it read) may start like a compiled chunk, and
// the interpreter does not check compiled code; compiled chunks reach a script only through the
// engine's loader, which accepts only enciphered ones. The stock load is the upvalue.
int LoadTextOnly(lua_State* state) {
    const int given = lua_gettop(state);
    size_t length = 0;
    const char* mode = luaL_optlstring(state, 3, "bt", &length);
    // An environment (argument 4) is passed on only when the caller gave one.
    const int count = std::max(given, 3);
    lua_settop(state, count);
    luaL_Buffer textModes;
    luaL_buffinit(state, &textModes);
    for (size_t index = 0; index < length; ++index) {
        if (mode[index] != 'b') {
            luaL_addchar(&textModes, mode[index]);
        }
    }
    luaL_pushresult(&textModes);
    lua_replace(state, 3);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, count, LUA_MULTRET);
    return lua_gettop(state);
}

// An integer argument computed in 64 bits. The number is a float: out-of-range values are
// clamped and not-a-number is 0, so the conversion is always defined.
int64_t CheckInteger(lua_State* state, int argument) {
    const double number = static_cast<double>(luaL_checknumber(state, argument));
    if (std::isnan(number)) {
        return 0;
    }
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (number >= kLimit) {
        return INT64_MAX;
    }
    if (number <= -kLimit) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(number);
}

// An unsigned 32-bit argument: the number modulo 2^32, as the interpreter converts it; a
// number without a value (infinite, not-a-number) is 0.
uint32_t CheckUnsigned(lua_State* state, int argument) {
    const double number = static_cast<double>(luaL_checknumber(state, argument));
    if (!std::isfinite(number)) {
        return 0;
    }
    constexpr double kModulus = 4294967296.0;
    return static_cast<uint32_t>(number - std::floor(number / kModulus) * kModulus);
}

int MathRandom(lua_State* state) {
    RandomXorShift& generator = GetGlobalRandom();
    switch (lua_gettop(state)) {
    case 0: {
        // Single precision, as the engine computes it: the top outputs round to exactly 1.
        const float scaled = static_cast<float>(generator.Next()) * (1.0f / 4294967296.0f);
        lua_pushnumber(state, scaled);
        return 1;
    }
    case 1: {
        const int64_t upper = CheckInteger(state, 1);
        luaL_argcheck(state, upper > 0, 1, "interval is empty");
        const uint64_t draw = generator.Next();
        lua_pushnumber(
            state, static_cast<lua_Number>(static_cast<int64_t>(draw % static_cast<uint64_t>(upper)) + 1));
        return 1;
    }
    case 2: {
        const int64_t lower = CheckInteger(state, 1);
        const int64_t upper = CheckInteger(state, 2);
        luaL_argcheck(state, upper >= lower, 2, "interval is empty");
        // The range in unsigned 64-bit arithmetic: 0 stands for all 2^64 values.
        const uint64_t range = static_cast<uint64_t>(upper) - static_cast<uint64_t>(lower) + 1u;
        const uint64_t draw = generator.Next();
        const uint64_t offset = range == 0 ? draw : draw % range;
        lua_pushnumber(state,
                       static_cast<lua_Number>(static_cast<int64_t>(static_cast<uint64_t>(lower) + offset)));
        return 1;
    }
    default:
        return luaL_error(state, "wrong number of arguments");
    }
}

int MathRandomSeed(lua_State* state) {
    const uint32_t seed = CheckUnsigned(state, 1);
    RandomXorShift& generator = GetGlobalRandom();
    if (seed != 0) {
        generator.Seed(seed, 0, 0, 0);
    } else {
        generator = RandomXorShift();
    }
    return 0;
}

// t[name] = t[source] for the table global tableName (or the globals when null).
void Alias(lua_State* state, const char* tableName, const char* name, const char* source) {
    if (tableName != nullptr) {
        lua_getglobal(state, tableName);
    } else {
        lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    }
    lua_getfield(state, -1, source);
    lua_setfield(state, -2, name);
    lua_pop(state, 1);
}

void SetFunction(lua_State* state, const char* tableName, const char* name, lua_CFunction function) {
    lua_getglobal(state, tableName);
    lua_pushcfunction(state, function);
    lua_setfield(state, -2, name);
    lua_pop(state, 1);
}

} // namespace

void ScriptManagerLocal::ReplaceStandardFunctions(lua_State* state) {
    // The Lua 5.1 names.
    Alias(state, "string", "gfind", "gmatch");
    Alias(state, "math", "mod", "fmod");
    lua_getglobal(state, "table");
    lua_getfield(state, -1, "unpack");
    lua_setglobal(state, "unpack");
    lua_pop(state, 1);
    lua_getglobal(state, "load");
    lua_pushcclosure(state, &LoadTextOnly, 1);
    lua_setglobal(state, "load");
    Alias(state, nullptr, "loadstring", "load");

    // Modules are resources found through the resource locations, and nothing else: the
    // engine searcher is the only one left.
    lua_getglobal(state, "package");
    lua_getfield(state, -1, "searchers");
    for (lua_Integer index = 1;; ++index) {
        lua_rawgeti(state, -1, index);
        const bool present = !lua_isnil(state, -1);
        lua_pop(state, 1);
        if (!present) {
            break;
        }
        lua_pushnil(state);
        lua_rawseti(state, -2, index);
    }
    lua_pushcfunction(state, &ScriptManager::SearchModule);
    lua_rawseti(state, -2, 1);
    lua_pop(state, 2);

    SetFunction(state, "debug", "traceback", &LuaTraceback);
    lua_register(state, "dofile", &ScriptManager::DoFile);
    lua_register(state, "loadfile", &ScriptManager::LoadFile);
    lua_register(state, "print", &LuaPrint);
    lua_register(state, "error", &LuaError);
    SetFunction(state, "coroutine", "running", &CoroutineRunning);
    SetFunction(state, "math", "random", &MathRandom);
    SetFunction(state, "math", "randomseed", &MathRandomSeed);
}

void ScriptManagerLocal::RunSupportChunk(lua_State* state) {
    // A failure is not reported; whatever it leaves on the stack goes with the set-up's stack.
    if (luaL_loadbufferx(state, kSupportChunk, sizeof(kSupportChunk) - 1, "=support", "t") == LUA_OK) {
        lua_pcall(state, 0, LUA_MULTRET, 0);
    }
}

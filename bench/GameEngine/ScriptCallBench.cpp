// Calls from the engine into scripts, each beside the plain Lua API doing the same work in the
// same state (Reference: lua_getglobal and lua_pcall with the same arguments):
// - ScriptCallGlobal: a global function with no arguments as a nested protected call
//   (ScriptManager::CallGlobalFunctionDirect, the game loop's per-frame callback);
// - ScriptCallback: a LUAFunction delegate called with one number, which runs the function as
//   a script thread (the form of every engine-to-script callback).
// The script functions only store their argument, so the figures are the call overhead.
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/ScriptManager.h"

#include "lua.h"

#include <benchmark/benchmark.h>

namespace {

lua_State* ScriptState() {
    static lua_State* sState = [] {
        ScriptManager::Initialize(false, false);
        ScriptManager::ExecuteString(String("ticks = 0 function Tick() ticks = ticks + 1 end "
                                            "function OnValue(x) value = x end"));
        return ScriptManager::GetState();
    }();
    return sState;
}

void CallGlobalReference(benchmark::State& state) {
    lua_State* lua = ScriptState();
    for (auto _ : state) {
        lua_getglobal(lua, "Tick");
        lua_pcall(lua, 0, 0, 0);
    }
}

void CallGlobalDirect(benchmark::State& state) {
    ScriptState();
    const String name("Tick");
    for (auto _ : state) {
        ScriptManager::CallGlobalFunctionDirect(name);
    }
}

void CallbackReference(benchmark::State& state) {
    lua_State* lua = ScriptState();
    float value = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        lua_getglobal(lua, "OnValue");
        lua_pushnumber(lua, value);
        lua_pcall(lua, 1, 0, 0);
    }
}

void CallbackLUAFunction(benchmark::State& state) {
    ScriptState();
    LUAFunction callback(String("OnValue"));
    MetaClassDescription* floatClass = GetMetaClassDescription<float>();
    float value = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        callback.CallTyped(&value, floatClass);
    }
}

} // namespace

BENCHMARK(CallGlobalReference)->Name("ScriptCallGlobal/Reference");
BENCHMARK(CallGlobalDirect)->Name("ScriptCallGlobal/CallGlobalFunctionDirect");
BENCHMARK(CallbackReference)->Name("ScriptCallback/Reference");
BENCHMARK(CallbackLUAFunction)->Name("ScriptCallback/LUAFunction");

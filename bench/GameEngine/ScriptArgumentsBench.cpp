// The cost of the argument kit: a script calls a random-float function (two numbers in, one
// draw, one number out) 1,000,000 times; once written on the kit (signature check, readers,
// Clear, push), once as a raw lua_CFunction doing the same reads, draw and push (Reference).
// Both run in the same state in the same run, so the figures read as a ratio.
//
// The same for the engine's registered RandomFloat, beside a raw lua_CFunction that reads the
// two numbers, draws from the same shared generator with the same arithmetic and pushes.
#include "Core/Math/RandomXorShift.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include "lauxlib.h"
#include "lua.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

uint32_t gRandomState = 0x9E3779B9u;

float Draw(float low, float high) {
    gRandomState ^= gRandomState << 13;
    gRandomState ^= gRandomState >> 17;
    gRandomState ^= gRandomState << 5;
    return static_cast<float>(gRandomState) * (1.0f / 4294967296.0f) * (high - low) + low;
}

int RandomFloatRaw(lua_State* state) {
    const float low = static_cast<float>(lua_tonumberx(state, 1, nullptr));
    const float high = static_cast<float>(lua_tonumberx(state, 2, nullptr));
    lua_settop(state, 0);
    lua_pushnumber(state, Draw(low, high));
    return 1;
}

int RandomFloatKit(lua_State* state) {
    const ScriptArguments args(state, "nn");
    const float low = args.Float(1);
    const float high = args.Float(2);
    args.Clear();
    return args.PushNumber(Draw(low, high));
}

int EngineRandomFloatRaw(lua_State* state) {
    const float low = static_cast<float>(lua_tonumberx(state, 1, nullptr));
    const float high = static_cast<float>(lua_tonumberx(state, 2, nullptr));
    lua_settop(state, 0);
    const float draw = static_cast<float>(GetGlobalRandom().Next());
    lua_pushnumber(state, draw * (high - low) * (1.0f / 4294967296.0f) + low);
    return 1;
}

lua_State* BenchState() {
    static lua_State* sState = [] {
        ScriptManager::Initialize(false, false);
        lua_State* state = ScriptManager::GetState();
        lua_register(state, "RandomFloatRaw", &RandomFloatRaw);
        lua_register(state, "RandomFloatKit", &RandomFloatKit);
        lua_register(state, "EngineRandomFloatRaw", &EngineRandomFloatRaw);
        return state;
    }();
    return sState;
}

void RunArgumentsLoop(benchmark::State& state, const char* code) {
    lua_State* lua = BenchState();
    for (auto _ : state) {
        if (luaL_loadstring(lua, code) != LUA_OK || lua_pcall(lua, 0, 0, 0) != LUA_OK) {
            state.SkipWithError("the loop failed");
            lua_settop(lua, 0);
            return;
        }
    }
}

void RandomFloatReference(benchmark::State& state) {
    RunArgumentsLoop(state, "local f = RandomFloatRaw for i = 1, 1000000 do f(0, 1) end");
}

void RandomFloatOnTheKit(benchmark::State& state) {
    RunArgumentsLoop(state, "local f = RandomFloatKit for i = 1, 1000000 do f(0, 1) end");
}

void EngineRandomFloatReference(benchmark::State& state) {
    RunArgumentsLoop(state, "local f = EngineRandomFloatRaw for i = 1, 1000000 do f(0, 1) end");
}

void EngineRandomFloat(benchmark::State& state) {
    RunArgumentsLoop(state, "local f = RandomFloat for i = 1, 1000000 do f(0, 1) end");
}

} // namespace

BENCHMARK(RandomFloatReference)->Name("ScriptArguments/RandomFloat/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(RandomFloatOnTheKit)->Name("ScriptArguments/RandomFloat/Kit")->Unit(benchmark::kMillisecond);
BENCHMARK(EngineRandomFloatReference)
    ->Name("ScriptArguments/EngineRandomFloat/Reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(EngineRandomFloat)
    ->Name("ScriptArguments/EngineRandomFloat/Registered")
    ->Unit(benchmark::kMillisecond);

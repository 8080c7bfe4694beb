// Engine values crossing into scripts, each beside the plain Lua API doing the same work in the
// same state:
// - ScriptFunctionConverted: an engine function taking two numbers and returning one through
//   ToReflectedValue / PushReflectedValue, beside a raw lua_CFunction using lua_tonumber;
// - ScriptPropertyRead: a Lua loop reading a property-set key through the set's script object
//   (props.speed), beside the same loop reading a plain Lua table field (t.speed).
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"

#include "lua.h"

#include <benchmark/benchmark.h>

namespace {

int AddRaw(lua_State* state) {
    lua_pushnumber(state, lua_tonumberx(state, 1, nullptr) + lua_tonumberx(state, 2, nullptr));
    return 1;
}

int AddConverted(lua_State* state) {
    MetaClassDescription* floatClass = GetMetaClassDescription<float>();
    float a = 0.0f;
    float b = 0.0f;
    ScriptManager::ToReflectedValue(state, 1, &a, floatClass);
    ScriptManager::ToReflectedValue(state, 2, &b, floatClass);
    const float sum = a + b;
    ScriptManager::PushReflectedValue(state, &sum, floatClass);
    return 1;
}

lua_State* ValueState() {
    static PropertySet* sProps = nullptr;
    static lua_State* sState = [] {
        ScriptManager::Initialize(false, false);
        lua_State* state = ScriptManager::GetState();
        lua_register(state, "AddRaw", &AddRaw);
        lua_register(state, "AddConverted", &AddConverted);
        sProps = new PropertySet(); // lives for the run
        sProps->SetKeyValue<float>(Symbol("speed"), 2.5f);
        ScriptManager::PushReflectedValue(state, sProps, GetMetaClassDescription<PropertySet>());
        lua_setglobal(state, "props");
        ScriptManager::ExecuteString(
            String("t = {speed = 2.5} "
                   "function ReadProps(n) local s = 0 for i = 1, n do s = s + props.speed end "
                   "return s end "
                   "function ReadTable(n) local s = 0 for i = 1, n do s = s + t.speed end "
                   "return s end"));
        return state;
    }();
    return sState;
}

void CallFunction(benchmark::State& state, const char* name) {
    lua_State* lua = ValueState();
    lua_getglobal(lua, name);
    const int function = lua_gettop(lua);
    for (auto _ : state) {
        lua_pushvalue(lua, function);
        lua_pushnumber(lua, 1.0f);
        lua_pushnumber(lua, 2.0f);
        lua_call(lua, 2, 1);
        benchmark::DoNotOptimize(lua_tonumberx(lua, -1, nullptr));
        lua_pop(lua, 1);
    }
    lua_settop(lua, function - 1);
}

void ScriptFunctionReference(benchmark::State& state) {
    CallFunction(state, "AddRaw");
}

void ScriptFunctionConverted(benchmark::State& state) {
    CallFunction(state, "AddConverted");
}

// Each iteration reads the field 1000 times inside one Lua call.
void ReadLoop(benchmark::State& state, const char* function) {
    lua_State* lua = ValueState();
    for (auto _ : state) {
        lua_getglobal(lua, function);
        lua_pushnumber(lua, 1000);
        lua_call(lua, 1, 1);
        benchmark::DoNotOptimize(lua_tonumberx(lua, -1, nullptr));
        lua_pop(lua, 1);
    }
}

void ScriptPropertyReadReference(benchmark::State& state) {
    ReadLoop(state, "ReadTable");
}

void ScriptPropertyRead(benchmark::State& state) {
    ReadLoop(state, "ReadProps");
}

} // namespace

BENCHMARK(ScriptFunctionReference);
BENCHMARK(ScriptFunctionConverted);
BENCHMARK(ScriptPropertyReadReference);
BENCHMARK(ScriptPropertyRead);

// The cost of an agent script function: a script calls AgentGetWorldPos 1,000,000 times, once
// with the agent's table and once with its name; each beside a raw lua_CFunction doing the
// same lookup (the table's binding, or the name's Symbol and Agent::FindGlobal) and the same
// push of the position (Reference). Both run in the same state in the same run, so the figures
// read as ratios. The counter heap_bytes_peak is the most engine-heap memory the loop held
// above what was in use before it: 0 means the calls allocate nothing from the engine heap.
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "SharedHandleCache.h"

#include "lauxlib.h"
#include "lua.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct BenchAgent {
    std::unique_ptr<Scene> mpScene;
    Agent* mpAgent = nullptr;

    BenchAgent() {
        bench::EnsureHandleCache();
        mpScene = std::make_unique<Scene>();
        mpScene->SetNameRaw(String("agent_bench.scene"));
        mpScene->AddAgent(String("bench_hero"), Handle<PropertySet>());
        mpAgent = Agent::Create(String("bench_hero"), mpScene.get(), false);
        mpAgent->mpNode->SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f), true);
        Agent::RebuildGlobalSet();
    }
};

BenchAgent& TheAgent() {
    return bench::Shared<BenchAgent>();
}

int PushWorldPosition(lua_State* state, Agent* agent) {
    lua_settop(state, 0);
    if (agent == nullptr || !agent->mpNode) {
        lua_pushnil(state);
        return 1;
    }
    ScriptManager::PushVector3(state, agent->mpNode->GetWorldPosition());
    return 1;
}

int WorldPosByTableRaw(lua_State* state) {
    ScriptObject* object = ScriptManager::ToScriptObject(state, 1, true);
    return PushWorldPosition(state, object != nullptr ? object->GetAgent() : nullptr);
}

int WorldPosByNameRaw(lua_State* state) {
    return PushWorldPosition(state, Agent::FindGlobal(ScriptManager::ToSymbol(state, 1)));
}

// The state of this run, with the reference functions and the agent's table as "hero". Set up
// each run: another benchmark may have rebuilt the state.
lua_State* PrepareState() {
    if (!ScriptManager::IsInitialized()) {
        ScriptManager::Initialize(false, false);
    }
    lua_State* state = ScriptManager::GetState();
    lua_register(state, "WorldPosByTableRaw", &WorldPosByTableRaw);
    lua_register(state, "WorldPosByNameRaw", &WorldPosByNameRaw);
    ScriptObject::Get(TheAgent().mpAgent, GetMetaClassDescription<Agent>())->Push(state, false);
    lua_setglobal(state, "hero");
    return state;
}

void RunLoop(benchmark::State& state, const char* code) {
    lua_State* lua = PrepareState();
    // Compiled once: only the calls are measured.
    if (luaL_loadstring(lua, code) != LUA_OK) {
        state.SkipWithError("the loop does not compile");
        lua_settop(lua, 0);
        return;
    }
    const int loop = luaL_ref(lua, LUA_REGISTRYINDEX);
    EngineHeap::BeginPeakMeasure();
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, loop);
        if (lua_pcall(lua, 0, 0, 0) != LUA_OK) {
            state.SkipWithError("the loop failed");
            lua_settop(lua, 0);
            break;
        }
    }
    state.counters["heap_bytes_peak"] = static_cast<double>(EngineHeap::EndPeakMeasure());
    luaL_unref(lua, LUA_REGISTRYINDEX, loop);
}

void ByTableReference(benchmark::State& state) {
    RunLoop(state, "local f, a = WorldPosByTableRaw, hero for i = 1, 1000000 do f(a) end");
}

void ByTableKit(benchmark::State& state) {
    RunLoop(state, "local f, a = AgentGetWorldPos, hero for i = 1, 1000000 do f(a) end");
}

void ByNameReference(benchmark::State& state) {
    RunLoop(state, "local f = WorldPosByNameRaw for i = 1, 1000000 do f('bench_hero') end");
}

void ByNameKit(benchmark::State& state) {
    RunLoop(state, "local f = AgentGetWorldPos for i = 1, 1000000 do f('bench_hero') end");
}

} // namespace

BENCHMARK(ByTableReference)->Name("AgentGetWorldPosByTable/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(ByTableKit)->Name("AgentGetWorldPosByTable/Kit")->Unit(benchmark::kMillisecond);
BENCHMARK(ByNameReference)->Name("AgentGetWorldPosByName/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(ByNameKit)->Name("AgentGetWorldPosByName/Kit")->Unit(benchmark::kMillisecond);

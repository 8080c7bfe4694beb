// The input layer's script hooks over this script manager: looking up and releasing the
// functions that mappings name, and calling them (or handler-table methods, or cursor rollover
// callbacks) with the event tables that scripts receive.

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptManagerLocal.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Input/InputAgent.h"
#include "Input/InputHooks.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// The scene agent behind an input agent, or null for any other kind.
Agent* SceneAgent(InputAgent* agent) {
    return dynamic_cast<Agent*>(agent);
}

// table[key] through the table's metamethods, run inside a protected call by its callers.
int ReadField(lua_State* state) {
    lua_gettable(state, 1);
    return 1;
}

// Pushes the table of a scene agent (its script object's, made on first use). False, with
// nothing pushed, for any other input agent.
bool PushAgentTable(lua_State* state, InputAgent* inputAgent) {
    Agent* agent = SceneAgent(inputAgent);
    if (agent == nullptr) {
        return false;
    }
    ScriptObject::Get(agent, GetMetaClassDescription<Agent>())->Push(state, false);
    return true;
}

// Pushes a new event table: "code", "type", "x", "y", "controller", "agent" (the scene agent's
// table, or nil) and "agentName". False when the stack cannot grow.
bool PushInputEventTable(lua_State* state, const InputEventArgs& event) {
    if (!lua_checkstack(state, 12)) {
        return false;
    }
    lua_createtable(state, 0, 7);
    lua_pushinteger(state, event.code);
    lua_setfield(state, -2, "code");
    lua_pushinteger(state, event.type);
    lua_setfield(state, -2, "type");
    lua_pushnumber(state, event.x);
    lua_setfield(state, -2, "x");
    lua_pushnumber(state, event.y);
    lua_setfield(state, -2, "y");
    lua_pushinteger(state, event.controller);
    lua_setfield(state, -2, "controller");
    if (PushAgentTable(state, event.agent)) {
        lua_setfield(state, -2, "agent");
    }
    const String name = event.agent != nullptr ? event.agent->GetInputAgentName() : String();
    lua_pushlstring(state, name.c_str(), name.size());
    lua_setfield(state, -2, "agentName");
    return true;
}

void CallInputFunction(int32_t reference, const InputEventArgs& event) {
    ScriptManager::CallInputEventFunction(ScriptManager::GetState(), reference, event.code, event.type,
                                          event.x, event.y, event.agent, event.controller);
}

void CallInputHandler(int32_t handler, const String& function, const InputEventArgs& event) {
    ScriptManager::CallInputEventMethod(ScriptManager::GetState(), handler, function, event.code, event.type,
                                        event.x, event.y, event.agent, event.controller);
}

void CallGlobalWithAgent(const String& name, InputAgent* agent) {
    lua_State* state = ScriptManager::GetState();
    if (state == nullptr) {
        return;
    }
    const int top = lua_gettop(state);
    int index = 0;
    if (!ScriptManager::PushGlobalFunction(name, index) || !lua_checkstack(state, 12)) {
        lua_settop(state, top);
        return;
    }
    // A scene agent is passed as its table; an input agent of another kind (or none) as its
    // name.
    if (!PushAgentTable(state, agent)) {
        const String agentName = agent != nullptr ? agent->GetInputAgentName() : String();
        lua_pushlstring(state, agentName.c_str(), agentName.size());
    }
    ScriptManager::CallFunctionAt(state, index);
    lua_settop(state, top);
}

} // namespace

namespace ScriptManagerLocal {

void InstallInputHooks() {
    InputScriptHooks hooks;
    hooks.refGlobal = &ScriptManager::GetGlobalFunctionRef;
    hooks.releaseRef = &ScriptManager::ReleaseRegistryRef;
    hooks.callGlobalWithAgent = &CallGlobalWithAgent;
    hooks.callFunction = &CallInputFunction;
    hooks.callHandler = &CallInputHandler;
    SetInputScriptHooks(hooks);
}

} // namespace ScriptManagerLocal

void ScriptManager::CallInputEventFunction(lua_State* state, int32_t functionRef, int32_t code, int32_t type,
                                           float x, float y, InputAgent* agent, int32_t controller) {
    if (state == nullptr || functionRef == 0 || !lua_checkstack(state, 2)) {
        return;
    }
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, functionRef);
    if (PushInputEventTable(state, InputEventArgs{code, type, x, y, controller, agent})) {
        CallFunctionAt(state, top + 1);
    }
    lua_settop(state, top);
}

void ScriptManager::CallInputEventMethod(lua_State* state, int32_t objectRef, const String& methodName,
                                         int32_t code, int32_t type, float x, float y, InputAgent* agent,
                                         int32_t controller) {
    if (state == nullptr || !lua_checkstack(state, 4)) {
        return;
    }
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, objectRef);
    if (lua_istable(state, -1)) {
        // A method may come through the table's "__index" (a class table, or a function that
        // fails on unknown names). Input arrives outside every protected call, so the read is
        // protected: a failing look-up calls nothing instead of ending the process.
        lua_pushcfunction(state, &ReadField);
        lua_pushvalue(state, top + 1);
        lua_pushlstring(state, methodName.c_str(), methodName.size());
        if (CallProtected(state, 2, 1)) {
            lua_pushvalue(state, top + 1);
            if (PushInputEventTable(state, InputEventArgs{code, type, x, y, controller, agent})) {
                CallFunctionAt(state, top + 2);
            }
        }
    }
    lua_settop(state, top);
}

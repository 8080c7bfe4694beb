// The input layer's script hooks over this script manager: looking up and releasing the
// functions that mappings name, and calling them (or handler-table methods, or cursor rollover
// callbacks) with the event tables that scripts receive.

#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptManagerLocal.h"
#include "Input/InputAgent.h"
#include "Input/InputHooks.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// Pushes a new event table: "code", "type", "x", "y", "controller", "agentName" and, once
// agents have script objects, "agent". False when the stack cannot grow.
bool PushInputEventTable(lua_State* state, const InputEventArgs& event) {
    if (!lua_checkstack(state, 3)) {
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
    const String name = event.agent != nullptr ? event.agent->GetInputAgentName() : String();
    lua_pushlstring(state, name.c_str(), name.size());
    lua_setfield(state, -2, "agentName");
    return true;
}

void CallInputFunction(int32_t reference, const InputEventArgs& event) {
    lua_State* state = ScriptManager::GetState();
    if (state == nullptr || reference == 0 || !lua_checkstack(state, 2)) {
        return;
    }
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    if (PushInputEventTable(state, event)) {
        ScriptManager::CallFunctionAt(state, top + 1);
    }
    lua_settop(state, top);
}

void CallInputHandler(int32_t handler, const String& function, const InputEventArgs& event) {
    lua_State* state = ScriptManager::GetState();
    if (state == nullptr || !lua_checkstack(state, 4)) {
        return;
    }
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, handler);
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, function.c_str());
        lua_pushvalue(state, -2);
        if (PushInputEventTable(state, event)) {
            ScriptManager::CallFunctionAt(state, top + 2);
        }
    }
    lua_settop(state, top);
}

void CallGlobalWithAgent(const String& name, InputAgent* agent) {
    lua_State* state = ScriptManager::GetState();
    if (state == nullptr) {
        return;
    }
    const int top = lua_gettop(state);
    int index = 0;
    if (!ScriptManager::PushGlobalFunction(name, index) || !lua_checkstack(state, 1)) {
        lua_settop(state, top);
        return;
    }
    // Agents have no script objects yet: the callback gets the agent's name in their place.
    const String agentName = agent != nullptr ? agent->GetInputAgentName() : String();
    lua_pushlstring(state, agentName.c_str(), agentName.size());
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

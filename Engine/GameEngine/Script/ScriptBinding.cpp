// The registry of Lua-callable engine functions: the groups and their registration.
#include "GameEngine/Script/ScriptBinding.h"

#include "lauxlib.h"
#include "lua.h"

namespace {

// Constant-initialised before any dynamic initialisation, so entries of any unit find their
// group ready. Only the additions to the standard table library name a table.
constinit ScriptBindingGroup gGroups[eScriptGroup_Count] = {{"table", nullptr}};

} // namespace

ScriptBindingEntry::ScriptBindingEntry(ScriptBindingGroup& group, ScriptBindingFunction function,
                                       const char* name)
    : mName(name), mFunction(function), mpNext(group.mpFirst) {
    group.mpFirst = this;
}

void ScriptBindingGroup::Register(lua_State* state, const ScriptBindingGroup& group) {
    for (const ScriptBindingEntry* entry = group.mpFirst; entry != nullptr; entry = entry->mpNext) {
        if (group.mTableName != nullptr) {
            lua_getglobal(state, group.mTableName);
            const luaL_Reg function[] = {{entry->mName, entry->mFunction}, {nullptr, nullptr}};
            luaL_setfuncs(state, function, 0);
            lua_pop(state, 1);
        } else {
            lua_pushcclosure(state, entry->mFunction, 0);
            lua_setglobal(state, entry->mName);
        }
    }
}

ScriptBindingGroup& ScriptBindings::GetGroup(ScriptBindingGroupId id) {
    return gGroups[id];
}

void ScriptBindings::RegisterAll(lua_State* state) {
    for (const ScriptBindingGroup& group : gGroups) {
        ScriptBindingGroup::Register(state, group);
    }
}

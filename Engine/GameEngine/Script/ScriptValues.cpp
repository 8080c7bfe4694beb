// ScriptManager: engine values on their way into scripts. Numbers, booleans, strings and Symbol
// values are converted here; the classes that become script objects, tables and class-bound
// userdata push nil until their conversions exist.
#include "GameEngine/Script/ScriptManager.h"

#include "GameEngine/Script/ScriptManagerLocal.h"
#include "Meta/PropertySet.h"

#include "lauxlib.h"
#include "lua.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char kSymbolMetatableName[] = "SymbolMetaTable";

// "__eq" of Symbol values: the two operands compared by hash.
int SymbolEquals(lua_State* state) {
    const int top = lua_gettop(state);
    lua_pushboolean(state, ScriptManager::ToSymbol(state, top - 1) == ScriptManager::ToSymbol(state, top));
    return 1;
}

// "__concat": a Symbol value followed by a string gives the Symbol of the joined texts.
int SymbolConcat(lua_State* state) {
    luaL_checktype(state, 2, LUA_TSTRING);
    Symbol symbol = ScriptManager::ToSymbol(state, 1);
    symbol.Concat(lua_tolstring(state, 2, nullptr));
    ScriptManager::PushSymbol(state, symbol);
    return 1;
}

// "__tostring": symbol: "<hash in unsigned decimal>".
int SymbolToString(lua_State* state) {
    char text[40];
    std::snprintf(text, sizeof(text), "symbol: \"%" PRIu64 "\"", ScriptManager::ToSymbol(state, 1).GetCRC());
    lua_pushstring(state, text);
    return 1;
}

} // namespace

void ScriptManagerLocal::CreateSymbolMetatable(lua_State* state) {
    luaL_newmetatable(state, kSymbolMetatableName);
    lua_pushcfunction(state, &SymbolEquals);
    lua_setfield(state, -2, "__eq");
    lua_pushcfunction(state, &SymbolConcat);
    lua_setfield(state, -2, "__concat");
    lua_pushcfunction(state, &SymbolToString);
    lua_setfield(state, -2, "__tostring");
    gScriptState.mpSymbolMetatable = lua_topointer(state, -1);
    gScriptState.mSymbolMetatableRef = luaL_ref(state, LUA_REGISTRYINDEX);
}

void ScriptManager::PushReflectedValue(lua_State* state, const void* value,
                                       const MetaClassDescription* valueClass) {
    if (value == nullptr || valueClass == nullptr) {
        lua_pushnil(state);
        return;
    }
    // The exact classes first; no class is two of them, so their order is free: the commonest
    // argument of callbacks comes first.
    if (valueClass == GetMetaClassDescription<float>()) {
        lua_pushnumber(state, *static_cast<const float*>(value));
    } else if (valueClass == GetMetaClassDescription<int32_t>()) {
        lua_pushinteger(state, *static_cast<const int32_t*>(value));
    } else if (valueClass == GetMetaClassDescription<uint32_t>()) {
        lua_pushunsigned(state, *static_cast<const uint32_t*>(value));
    } else if (valueClass == GetMetaClassDescription<bool>()) {
        lua_pushboolean(state, *static_cast<const bool*>(value) ? 1 : 0);
    } else if (valueClass == GetMetaClassDescription<String>()) {
        const String& text = *static_cast<const String*>(value);
        lua_pushlstring(state, text.c_str(), text.length());
    } else if (valueClass == GetMetaClassDescription<Symbol>()) {
        PushSymbol(state, *static_cast<const Symbol*>(value));
    } else {
        const uint32_t flags = valueClass->GetFlags();
        if ((flags & MetaFlag_ContainerType) != 0) {
            // Containers become script objects once those exist.
            lua_pushnil(state);
        } else if ((flags & MetaFlag_ScriptEnum) != 0) {
            // These classes have the layout of a String.
            const String& text = *static_cast<const String*>(value);
            lua_pushlstring(state, text.c_str(), text.length());
        } else if ((flags & MetaFlag_Enumeration) != 0) {
            lua_pushinteger(state, *static_cast<const int32_t*>(value));
        } else {
            // Localized texts, vectors, records, controllers, handles and script objects are
            // converted by the script-object layer; until then they arrive as nil.
            lua_pushnil(state);
        }
    }
}

void ScriptManager::PushSymbol(lua_State* state, const Symbol& symbol) {
    void* storage = lua_newuserdata(state, sizeof(uint64_t));
    const uint64_t hash = symbol.GetCRC();
    std::memcpy(storage, &hash, sizeof(hash));
    if (gScriptState.mSymbolMetatableRef != LUA_REFNIL) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, gScriptState.mSymbolMetatableRef);
        lua_setmetatable(state, -2);
    }
}

bool ScriptManager::IsSymbolUserdata(lua_State* state, int index) {
    if (lua_type(state, index) != LUA_TUSERDATA || gScriptState.mpSymbolMetatable == nullptr ||
        !lua_getmetatable(state, index)) {
        return false;
    }
    const bool isSymbol = lua_topointer(state, -1) == gScriptState.mpSymbolMetatable;
    lua_pop(state, 1);
    return isSymbol;
}

Symbol ScriptManager::ToSymbol(lua_State* state, int index) {
    const int type = lua_type(state, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        // A copy is converted, so a number argument keeps its type in the caller's slot.
        lua_pushvalue(state, index);
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        const Symbol symbol(std::string_view(text, length));
        lua_pop(state, 1);
        return symbol;
    }
    if (IsSymbolUserdata(state, index)) {
        uint64_t hash = 0;
        std::memcpy(&hash, lua_touserdata(state, index), sizeof(hash));
        return Symbol(hash);
    }
    return Symbol();
}

void ScriptManager::PushPropertyValue(lua_State* state, PropertySet* propertySet, const Symbol& key) {
    PropertySet::KeyInfo* info = nullptr;
    if (propertySet != nullptr) {
        propertySet->GetKeyInfo(key, &info, nullptr, PropertySet::eKeyMode_Inherit);
    }
    if (info == nullptr || info->mValue.GetType() == nullptr) {
        lua_pushnil(state);
        return;
    }
    PushReflectedValue(state, info->mValue.GetValuePtr(), info->mValue.GetType());
}

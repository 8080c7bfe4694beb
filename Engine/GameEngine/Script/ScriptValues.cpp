// ScriptManager: Symbol values, dialog ids and enumeration indexes in scripts. The generic value
// conversions are in ScriptConversions.cpp, vectors and records in ScriptVectors.cpp.
#include "GameEngine/Script/ScriptManager.h"

#include "GameEngine/Script/ScriptManagerLocal.h"

#include "lauxlib.h"
#include "lua.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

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
    // The metatable by identity and the size before a byte is read: a script can give the
    // metatable to any userdata.
    if (lua_type(state, index) != LUA_TUSERDATA || gScriptState.mpSymbolMetatable == nullptr ||
        lua_rawlen(state, index) != sizeof(uint64_t) || !lua_getmetatable(state, index)) {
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

int ScriptManager::PushDlgID(lua_State* state, uint64_t id) {
    char text[40];
    std::snprintf(text, sizeof(text), "dlg_id: %" PRIu64, id);
    lua_pushstring(state, text);
    return 1;
}

void ScriptManager::ToDlgIDOrSymbol(lua_State* state, int index, uint64_t& outId, Symbol& outSymbol) {
    const int type = lua_type(state, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        lua_pushvalue(state, index);
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        const std::string_view view(text, length);
        constexpr std::string_view kPrefix = "dlg_id: ";
        if (view.substr(0, kPrefix.size()) == kPrefix) {
            // Every "dlg_id: " goes, wherever it stands, and what is left is read in unsigned
            // base 10: digits past the first non-digit are ignored, overflow wraps as the
            // unsigned conversion does.
            std::string rest;
            rest.reserve(view.size());
            for (size_t at = 0; at < view.size();) {
                if (view.substr(at, kPrefix.size()) == kPrefix) {
                    at += kPrefix.size();
                } else {
                    rest.push_back(view[at++]);
                }
            }
            uint64_t id = 0;
            for (size_t i = 0; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
                id = id * 10 + static_cast<uint64_t>(rest[i] - '0');
            }
            outId = id;
        } else if (!view.empty()) {
            outSymbol = Symbol(view);
        }
        lua_pop(state, 1);
    } else if (IsSymbolUserdata(state, index)) {
        outSymbol = ToSymbol(state, index);
    }
}

int32_t ScriptManager::ToEnumFromIndex(lua_State* state, int index) {
    if (lua_type(state, index) != LUA_TNUMBER) {
        return 0;
    }
    const lua_Number number = lua_tonumberx(state, index, nullptr);
    if (!(number > -1.0f && number < 4.0f)) {
        return 0;
    }
    const int32_t value = static_cast<int32_t>(number);
    return value >= 0 && value <= 3 ? value + 1 : 0;
}

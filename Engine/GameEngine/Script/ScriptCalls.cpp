// ScriptManager: the calls through which engine code runs script code, registry references
// of global functions, and the weak-value store.
#include "GameEngine/Script/ScriptManager.h"

#include "GameEngine/Script/ScriptManagerLocal.h"
#include "GameEngine/Script/ScriptThread.h"

#include "lauxlib.h"
#include "lua.h"

namespace {

// luaL_tolstring of argument 1, run protected so that a failing __tostring is caught.
int ToStringProtected(lua_State* state) {
    luaL_tolstring(state, 1, nullptr);
    // The converted string is on top of the stack, so returning 1 makes it the single result that
    // ToString asks of lua_pcall.
    return 1;
}

// Pushes the raw value of name in the globals table.
void PushRawGlobal(lua_State* state, const String& name) {
    // Raw access runs no __index metamethod of the globals table, so the lookup cannot start
    // script code; an absent name gives nil. Two free stack slots are needed, which the callers
    // check beforehand.
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushlstring(state, name.c_str(), name.length());
    lua_rawget(state, -2);
    lua_remove(state, -2);
}

} // namespace

// The values above the function are its arguments. The index is made absolute first, because
// callers may pass -1 and a relative index changes its meaning as the stack moves.
void ScriptManager::CallFunctionAt(lua_State* state, int index) {
    const int function = lua_absindex(state, index);
    ScriptThread* thread = StartThread(state, function, 0);
    if (thread == nullptr) {
        // Without a thread, the function and everything above it are dropped: with the function at
        // 5 and arguments at 6 and 7, the top becomes 4.
        lua_settop(state, function - 1);
        return;
    }
    // Nobody else knows a thread that ended inside this call: it can be reused at once.
    ScriptThread::Recycle(thread);
}

// Follows lua_pcall's stack contract: the function and its arguments are consumed. On success the
// results take their place; on failure the error value is popped too, so nothing remains and only
// the false result tells of it.
bool ScriptManager::CallProtected(lua_State* state, int argCount, int resultCount) {
    if (lua_pcall(state, argCount, resultCount, 0) != LUA_OK) {
        lua_pop(state, 1);
        return false;
    }
    return true;
}

bool ScriptManager::CallProtectedAt(lua_State* state, int index) {
    const int function = lua_absindex(state, index);
    // The argument count follows from the stack: a function at 3 with the top at 5 has 5 - 3 = 2
    // arguments. All results are kept, the first one at the function's old index.
    return CallProtected(state, lua_gettop(state) - function, LUA_MULTRET);
}

// A false result has two forms. With index 0 nothing was pushed; with any other index a value that
// is not a function lies on the stack and the caller must pop it, as CallGlobalFunction does.
bool ScriptManager::PushGlobalFunction(const String& name, int& index) {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr || !lua_checkstack(state, 2)) {
        index = 0;
        return false;
    }
    PushRawGlobal(state, name);
    index = lua_gettop(state);
    return lua_isfunction(state, -1);
}

void ScriptManager::CallGlobalFunction(const String& name) {
    int index = 0;
    if (PushGlobalFunction(name, index)) {
        CallFunctionAt(gScriptState.mpState, index);
    } else if (index != 0) {
        lua_pop(gScriptState.mpState, 1);
    }
}

// Runs the function with lua_pcall on the state itself instead of through StartThread. The caller
// learns nothing about a missing function or an error.
void ScriptManager::CallGlobalFunctionDirect(const String& name) {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr || !lua_checkstack(state, 2)) {
        return;
    }
    const int top = lua_gettop(state);
    // The globals table stays below the function until the final settop removes both.
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushlstring(state, name.c_str(), name.length());
    lua_rawget(state, -2);
    if (lua_isfunction(state, -1)) {
        lua_pcall(state, 0, 0, 0);
    }
    // Results, an error value or a value that was not a function: the height stays the same.
    lua_settop(state, top);
}

DCArray<String> ScriptManager::ExecuteString(const String& text) {
    return ExecuteString(text, std::span<const ScriptArgument>());
}

// The text is compiled into a function at top + 1, the arguments go above it, and each result
// comes back as text. A single "FAILED" means that the stack could not grow or the text did not
// compile; an empty array also covers a missing state or thread.
DCArray<String> ScriptManager::ExecuteString(const String& text, std::span<const ScriptArgument> arguments) {
    DCArray<String> results;
    lua_State* state = gScriptState.mpCurrentThreadState != nullptr ? gScriptState.mpCurrentThreadState
                                                                    : gScriptState.mpState;
    if (state == nullptr) {
        return results;
    }
    const int top = lua_gettop(state);
    // The size is limited before the cast so that adding 1 for the function still fits an int.
    if (arguments.size() >= static_cast<size_t>(INT32_MAX) ||
        !lua_checkstack(state, static_cast<int>(arguments.size()) + 1)) {
        results.Push(String("FAILED"));
        return results;
    }
    // Source text only: a text that starts like a compiled chunk must not run as one.
    if (luaL_loadbufferx(state, text.c_str(), text.length(), text.c_str(), "t") != LUA_OK ||
        !lua_isfunction(state, -1)) {
        results.Push(String("FAILED"));
        lua_settop(state, top);
        return results;
    }
    for (const ScriptArgument& argument : arguments) {
        // A null value or class is pushed as nil, so the arguments after it keep their positions.
        PushReflectedValue(state, argument.mpValue, argument.mpClass);
    }
    ScriptThread* thread = StartThread(state, top + 1, -1);
    if (thread != nullptr) {
        const int resultTop = lua_gettop(state);
        // The results start where the function was: with top 4 and resultTop 6, slots 5 and 6 are
        // converted in that order. ToString leaves the stack height as it found it, so the indices
        // stay valid.
        for (int index = top + 1; index <= resultTop; ++index) {
            results.Push(ToString(state, index));
        }
        // Values that came back from a yield stop the text; a text that yielded nothing runs on.
        if (resultTop > top) {
            thread->Kill(state);
        }
        ScriptThread::Recycle(thread);
    }
    lua_settop(state, top);
    return results;
}

// Real strings are copied directly; other values go through luaL_tolstring, so nil becomes "nil".
// The result is empty when the conversion raises an error or the stack cannot grow.
String ScriptManager::ToString(lua_State* state, int index) {
    if (lua_type(state, index) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return String(text, length);
    }
    if (!lua_checkstack(state, 3)) {
        return String();
    }
    // This must come before the push below: afterwards -1 would name the C function instead of the
    // value.
    index = lua_absindex(state, index);
    lua_pushcfunction(state, &ToStringProtected);
    lua_pushvalue(state, index);
    String result;
    if (lua_pcall(state, 1, 1, 0) == LUA_OK && lua_type(state, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        result = String(text, length);
    }
    // One value is left in both cases, the text or the error. It is popped only after the copy,
    // since Lua may free a string that nothing refers to.
    lua_pop(state, 1);
    return result;
}

bool ScriptManager::IsString(lua_State* state, int index) {
    // True for numbers as well, because lua_isstring accepts whatever Lua converts to a string.
    return lua_isstring(state, index) != 0;
}

const char* ScriptManager::GetString(lua_State* state, int index) {
    // A number is turned into a string in its stack slot, and other types give null. Lua owns the
    // characters, so the pointer must not outlive the value on the stack.
    return lua_tolstring(state, index, nullptr);
}

bool ScriptManager::IsNil(lua_State* state, int index) {
    // An index with no value has type LUA_TNONE and is not nil here.
    return lua_type(state, index) == LUA_TNIL;
}

// ---------------------------------------------------------------------------------------------
// Registry references of global functions

bool ScriptManager::IsFunctionDefined(const String& name) {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr || name.empty() || !lua_checkstack(state, 2)) {
        return false;
    }
    PushRawGlobal(state, name);
    const bool defined = lua_isfunction(state, -1);
    lua_pop(state, 1);
    return defined;
}

// Any value but nil gets a reference; nil is reported as 0, the same answer as for a missing state
// or an empty name. The reference keeps the value alive until ReleaseRegistryRef.
int32_t ScriptManager::GetGlobalFunctionRef(const String& name) {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr || name.empty() || !lua_checkstack(state, 2)) {
        return 0;
    }
    PushRawGlobal(state, name);
    const int32_t ref = luaL_ref(state, LUA_REGISTRYINDEX);
    return ref == LUA_REFNIL ? 0 : ref;
}

// A string or number is taken as the name of a global, so 12 looks up "12"; any other value is
// referenced itself.
int32_t ScriptManager::GetFunctionRefFromStack(lua_State* state, int index) {
    const int type = lua_type(state, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return GetGlobalFunctionRef(String(text, length));
    }
    if (!lua_checkstack(state, 1)) {
        return 0;
    }
    // luaL_ref pops what it references, so a copy is pushed and the caller's value stays in place.
    lua_pushvalue(state, index);
    const int32_t ref = luaL_ref(state, LUA_REGISTRYINDEX);
    return ref == LUA_REFNIL ? 0 : ref;
}

void ScriptManager::ReleaseRegistryRef(int32_t ref) {
    if (gScriptState.mpState != nullptr) {
        // The slot is free for a later luaL_ref, so the same number may soon stand for another
        // value and must not be used again.
        luaL_unref(gScriptState.mpState, LUA_REGISTRYINDEX, ref);
    }
}

void ScriptManager::CallRegistryFunction(int32_t ref) {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr || !lua_checkstack(state, 1)) {
        return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
    CallFunctionAt(state, -1);
}

void ScriptManager::CallRegistryFunction(int32_t ref, const String& text) {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr || !lua_checkstack(state, 2)) {
        return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
    // The position is taken before the argument is pushed; afterwards the function is no longer on
    // top.
    const int function = lua_gettop(state);
    lua_pushlstring(state, text.c_str(), text.length());
    CallFunctionAt(state, function);
}

void ScriptManager::CallRegistryFunction(int32_t ref, const String& text1, const String& text2) {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr || !lua_checkstack(state, 3)) {
        return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
    const int function = lua_gettop(state);
    lua_pushlstring(state, text1.c_str(), text1.length());
    lua_pushlstring(state, text2.c_str(), text2.length());
    CallFunctionAt(state, function);
}

// ---------------------------------------------------------------------------------------------
// The weak-value store W: W[0] is the first free id (0 when none), a freed W[id] the next.

int32_t ScriptManager::StoreWeak(lua_State* state) {
    // The value on top is consumed on every path, also when -1 reports that nothing was stored.
    if (lua_isnil(state, -1) || gScriptState.mWeakStoreRef == LUA_REFNIL || !lua_checkstack(state, 3)) {
        lua_pop(state, 1);
        return -1;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, gScriptState.mWeakStoreRef);
    lua_rawgeti(state, -1, 0);
    int32_t id = static_cast<int32_t>(lua_tointegerx(state, -1, nullptr));
    lua_pop(state, 1);
    if (id > 0) {
        // Takes the head off the free list: with W[0] = 3 and W[3] = 7, id 3 is used and W[0]
        // becomes 7.
        lua_rawgeti(state, -1, id);
        lua_rawseti(state, -2, 0);
    } else {
        id = ++gScriptState.mWeakStoreCounter;
    }
    lua_pushvalue(state, -2);
    lua_rawseti(state, -2, id);
    lua_pop(state, 2);
    return id;
}

void ScriptManager::PushWeak(lua_State* state, int32_t id) {
    // A released id yields its free-list link, a number, so an id must not be used after
    // ReleaseWeak.
    if (gScriptState.mWeakStoreRef == LUA_REFNIL || !lua_checkstack(state, 2)) {
        lua_pushnil(state);
        return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, gScriptState.mWeakStoreRef);
    lua_rawgeti(state, -1, id);
    lua_remove(state, -2);
}

void ScriptManager::ReleaseWeak(lua_State* state, int32_t id) {
    // The negative test lets callers pass on the -1 of a failed StoreWeak.
    if (id < 0 || gScriptState.mWeakStoreRef == LUA_REFNIL || !lua_checkstack(state, 2)) {
        return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, gScriptState.mWeakStoreRef);
    lua_rawgeti(state, -1, 0);
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        lua_pushinteger(state, 0);
    }
    // Puts the id at the head of the free list: with W[0] = 7, releasing 3 sets W[3] = 7 and then
    // W[0] = 3. Releasing 3 again would link it to itself, so release each stored id once.
    lua_rawseti(state, -2, id);
    lua_pushinteger(state, id);
    lua_rawseti(state, -2, 0);
    lua_pop(state, 1);
}

// The script manager's working data, shared by the files that implement ScriptManager and the
// script reference classes. Only the Script folder includes this header.
//
// Invariant: every registry reference here is -1 (LUA_REFNIL, "none") while mpState is null,
// and belongs to mpState otherwise.
//
// Threads: main thread only.
#pragma once

#include "Core/String.h"

#include <cstdint>
#include <vector>

struct lua_State;

struct ScriptManagerState {
    // The global state; null while none exists.
    lua_State* mpState = nullptr;
    // The coroutine of the script thread being resumed; null outside a resume.
    lua_State* mpCurrentThreadState = nullptr;
    // The boot script the next update runs; empty for none.
    String mBootScript;
    // The value the next set-up publishes as the global `loaded`.
    bool mbBootFromSave = false;
    String mCurrentScriptName;
    std::vector<int32_t> mAgentSetupCallbacks;

    // The string "__ScriptObject".
    int32_t mScriptObjectKeyRef = -1;
    // The weak-value store and the ids it has issued.
    int32_t mWeakStoreRef = -1;
    int32_t mWeakStoreCounter = 0;
    // "SymbolMetaTable": its reference and its address, which identifies Symbol values.
    int32_t mSymbolMetatableRef = -1;
    const void* mpSymbolMetatable = nullptr;
    // The metatable of thread handles: its reference and its address.
    int32_t mThreadMetatableRef = -1;
    const void* mpThreadMetatable = nullptr;
};

extern ScriptManagerState gScriptState;

namespace ScriptManagerLocal {

// Set-up of the standard library: the 5.1 names, the module searcher, the replaced traceback,
// dofile, loadfile, print, error, coroutine.running and math.random / math.randomseed, and the
// support chunk (ScriptStandardLibrary.cpp).
void ReplaceStandardFunctions(lua_State* state);
void RunSupportChunk(lua_State* state);

// Set-up of Symbol values: "SymbolMetaTable" with its metamethods (ScriptValues.cpp).
void CreateSymbolMetatable(lua_State* state);

} // namespace ScriptManagerLocal

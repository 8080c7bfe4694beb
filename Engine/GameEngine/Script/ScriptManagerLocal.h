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
#include <unordered_map>
#include <vector>

struct lua_State;
class MetaClassDescription;

struct ScriptManagerState {
    // The global state; null while none exists.
    lua_State* mpState = nullptr;
    // The coroutine of the script thread being resumed; null outside a resume.
    lua_State* mpCurrentThreadState = nullptr;
    // The boot script the next update runs; empty for none.
    String mBootScript;
    // The value the next set-up publishes as the global `loaded`.
    bool mbBootFromSave = false;
    // A shut-down asked for while scripts ran; the next Update performs it.
    bool mbShutdownPending = false;
    // Set while Shutdown runs: a shut-down asked by the scripts it runs adds nothing.
    bool mbShuttingDown = false;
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
    // The interned component keys, in ScriptManagerLocal::ComponentKey order.
    int32_t mComponentKeyRefs[17] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // "Vector3": its reference and its address, which identifies vector values.
    int32_t mVectorMetatableRef = -1;
    const void* mpVectorMetatable = nullptr;
    // The named script-object metatables (ScriptManagerLocal::NamedMetatable order) and their
    // addresses.
    int32_t mNamedMetatableRefs[6] = {-1, -1, -1, -1, -1, -1};
    const void* mpNamedMetatables[6] = {};
    // Class tables of class-bound values made in this state: table address -> class. The
    // address, not the table's "__Class" field (which a script can rewrite), names the class.
    std::unordered_map<const void*, MetaClassDescription*> mClassTables;
};

extern ScriptManagerState gScriptState;

namespace ScriptManagerLocal {

// Set-up of the standard library: the 5.1 names, the module searcher, the replaced traceback,
// load (text only), dofile, loadfile, print, error, coroutine.running and math.random /
// math.randomseed, and the support chunk (ScriptStandardLibrary.cpp).
void ReplaceStandardFunctions(lua_State* state);
void RunSupportChunk(lua_State* state);

// Set-up of Symbol values: "SymbolMetaTable" with its metamethods (ScriptValues.cpp).
void CreateSymbolMetatable(lua_State* state);

// The interned component keys (ScriptValues.cpp).
enum ComponentKey : int32_t {
    eKey_X,
    eKey_Y,
    eKey_Z,
    eKey_W,
    eKey_R,
    eKey_G,
    eKey_B,
    eKey_A,
    eKey_Code,
    eKey_Type,
    eKey_Controller,
    eKey_Agent,
    eKey_AgentName,
    eKey_Yaw,
    eKey_Pitch,
    eKey_Min,
    eKey_Max,
    eKey_Count
};
void CreateComponentKeys(lua_State* state);
void ReleaseComponentKeys(lua_State* state);
void PushComponentKey(lua_State* state, ComponentKey key);
// "Vector3" with its operators (ScriptValues.cpp).
void CreateVectorMetatable(lua_State* state);
void ReleaseVectorMetatable(lua_State* state);

// The named script-object metatables other than "SymbolMetaTable" (ScriptMetatables.cpp).
enum NamedMetatable : int32_t {
    eMetatable_ScriptObject,
    eMetatable_PropertySet,
    eMetatable_Agent,
    eMetatable_Container,
    eMetatable_ContainerIterator,
    eMetatable_GarbageCollected,
    eMetatable_Count
};
// The four before "SymbolMetaTable", and the one after it (set-up order).
void CreateScriptObjectMetatables(lua_State* state);
void CreateGarbageCollectedMetatable(lua_State* state);
void ReleaseNamedMetatables(lua_State* state);
void PushNamedMetatable(lua_State* state, NamedMetatable which);
// The metatable a script object's table gets for its object and class (nil for none).
void PushObjectMetatable(lua_State* state, void* object, MetaClassDescription* description);
// Forgets the class tables of the state (shutdown).
void ReleaseClassTables();
// Puts the script calls of input mappers and cursors into the input layer's hooks.
void InstallInputHooks();
// The dialog-tree runtime's shut-down hook (SetDlgShutdownHook), when one is set.
void RunDlgShutdownHook();

} // namespace ScriptManagerLocal

// ScriptManager: building and closing the state, the boot, project and preference scripts, and
// the per-frame update.
#include "GameEngine/Script/ScriptManager.h"

#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/EventLog/SessionEventLogManager.h"
#include "GameEngine/LegacyDialog/DialogUI.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/LuaReference.h"
#include "GameEngine/Script/ScriptBinding.h"
#include "GameEngine/Script/ScriptHeap.h"
#include "GameEngine/Script/ScriptManagerLocal.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/Script/ScriptThread.h"
#include "Input/Cursor.h"
#include "Input/InputMapper.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/System/SaveLoadManager.h"

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

ScriptManagerState gScriptState;

namespace {

constexpr const char kProjectScript[] = "_project.lua";
constexpr size_t kFirstAgentSetupCapacity = 8;

// Reads the error value at the top as text and returns: what follows is the interpreter's own
// handling of an error raised outside every protected call.
int Panic(lua_State* state) {
    lua_tolstring(state, -1, nullptr);
    return 0;
}

// Everything of the set-up that allocates in the state (libraries, replaced functions, registry
// references, metatables, the first globals), run inside a protected call so that running out
// of memory while building the state fails the set-up instead of ending the process.
int SetUpState(lua_State* state) {
    luaL_openlibs(state);
    ScriptManagerLocal::ReplaceStandardFunctions(state);
    ScriptBindings::RegisterAll(state);

    lua_pushliteral(state, "__ScriptObject");
    gScriptState.mScriptObjectKeyRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_newtable(state);
    lua_newtable(state);
    lua_pushliteral(state, "v");
    lua_setfield(state, -2, "__mode");
    lua_setmetatable(state, -2);
    gScriptState.mWeakStoreRef = luaL_ref(state, LUA_REGISTRYINDEX);
    gScriptState.mWeakStoreCounter = 0;
    ScriptManagerLocal::CreateComponentKeys(state);

    LuaReference::CreateTable(state);
    ScriptManagerLocal::RunSupportChunk(state);
    ScriptManagerLocal::CreateVectorMetatable(state);
    ScriptManagerLocal::CreateScriptObjectMetatables(state);
    ScriptManagerLocal::CreateSymbolMetatable(state);
    ScriptManagerLocal::CreateGarbageCollectedMetatable(state);
    ScriptManager::SetupLocationInfoMetatable(state);
    ScriptManager::CreateThreadMetatable(state);

    lua_pushboolean(state, gScriptState.mbBootFromSave ? 1 : 0);
    lua_setglobal(state, "loaded");
    lua_pushboolean(state, 0);
    lua_setglobal(state, "sceneOpenedFromTool");
    return 0;
}

void Unref(lua_State* state, int32_t& ref) {
    luaL_unref(state, LUA_REGISTRYINDEX, ref);
    ref = LUA_REFNIL;
}

// The text value of a key of the engine preferences, searching the parents; empty when the
// key is missing or holds no String.
String ReadPreferenceText(uint64_t key) {
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    if (preferences == nullptr) {
        return String();
    }
    const String* value = preferences->GetKeyValue<String>(Symbol(key), true);
    return value != nullptr ? *value : String();
}

bool IsResourceHeld(const String& name) {
    return !name.empty() && ResourceFindLocation(Symbol(name));
}

// Runs the chunk LoadScriptFile pushed for path, with no arguments and no results; true when
// it ran to its end. An error value is popped: the engine drops it, after the load observer
// (when there is one) has heard it as text.
bool RunLoadedChunk(lua_State* state, const char* path) {
    if (lua_pcall(state, 0, 0, 0) == LUA_OK) {
        return true;
    }
    if (const ScriptManager::LoadObserver observer = ScriptManager::GetLoadObserver()) {
        const char* message = lua_isstring(state, -1) != 0 ? lua_tostring(state, -1) : nullptr;
        observer(path, ScriptManager::LoadResult::eRunFailed,
                 message != nullptr ? message : "(the error value is not text)");
    }
    lua_pop(state, 1);
    return false;
}

// Loads and runs a script with no arguments and no results; failures are dropped.
void LoadAndRun(lua_State* state, const char* path) {
    const int top = lua_gettop(state);
    if (ScriptManager::LoadScriptFile(state, path) == LUA_OK) {
        RunLoadedChunk(state, path);
    }
    lua_settop(state, top);
}

} // namespace

void ScriptManager::Initialize(bool runPreferenceScriptB, bool runPreferenceScriptA) {
    if (IsScriptRunning()) {
        // The running script's state stays; the next frame replaces it.
        gScriptState.mbShutdownPending = true;
        return;
    }
    Shutdown();
    ScriptHeap::Initialize();
    lua_State* state = lua_newstate(&ScriptLuaAlloc, nullptr);
    if (state == nullptr) {
        return;
    }
    gScriptState.mpState = state;
    lua_gc(state, LUA_GCSETPAUSE, 100);
    lua_gc(state, LUA_GCSETSTEPMUL, 400);
    lua_atpanic(state, &Panic);

    lua_pushcfunction(state, &SetUpState);
    if (lua_pcall(state, 0, 0, 0) != LUA_OK) {
        // Out of memory while building: no half-built state is left.
        Shutdown();
        return;
    }
    lua_settop(state, 0);
    gScriptState.mpCurrentThreadState = nullptr;
    gScriptState.mbBootFromSave = false;

    if (runPreferenceScriptA) {
        RunPreferenceScriptA();
    }
    if (runPreferenceScriptB) {
        RunPreferenceScriptB();
    }
}

void ScriptManager::Shutdown() {
    if (gScriptState.mbShuttingDown) {
        return;
    }
    if (IsScriptRunning()) {
        // Closing the state now would free the stack the script runs on.
        gScriptState.mbShutdownPending = true;
        return;
    }
    gScriptState.mbShuttingDown = true;
    lua_State* const state = gScriptState.mpState;
    ClearDeferredCalls();
    // Subtitles shown now end (their Destroy and EndSequence callbacks still reach the
    // state); the dialog-UI callbacks are released here.
    Subtitle::EndAll();
    Subtitle::ClearCallbacks();
    if (DialogUI* dialogUI = DialogUI::GetIfMade()) {
        dialogUI->ClearCallbacks();
    }
    if (state != nullptr) {
        ExecuteString(String("InputMapperDeactivateAll()"));
    }
    // Mappers that stayed active would keep registry references into the state that is going
    // (deactivation releases them); handler tables are such references too.
    InputMapper::DeactivateAll();
    InputMapper::ClearAllHandlers();
    LUAFunction::ReleaseAll();
    RemoveDlgEventCallbacks();
    Cursor::ResetAllCallbacks();
    // The dialog-tree callback rings go here, and the running dialogs with their deferred
    // scripts. The engine-owned script objects go while the state exists.
    ScriptManagerLocal::RunDlgShutdownHook();
    if (state != nullptr) {
        ScriptObject::DestroyAllEngineOwned();
    }
    // Controllers nobody holds any more (their script objects went above) are deleted.
    PlaybackController::DeleteUnreferenced();
    KillAllThreads(state);
    // Controllers only the killed threads waited on go while the state still exists.
    PlaybackController::DeleteUnreferenced();
    if (state != nullptr) {
        ReleaseThreadMetatable(state);
        ScriptManagerLocal::ReleaseNamedMetatables(state);
        ScriptManagerLocal::ReleaseVectorMetatable(state);
        ScriptManagerLocal::ReleaseComponentKeys(state);
        Unref(state, gScriptState.mSymbolMetatableRef);
        gScriptState.mpSymbolMetatable = nullptr;
        for (int32_t& ref : gScriptState.mAgentSetupCallbacks) {
            luaL_unref(state, LUA_REGISTRYINDEX, ref);
        }
        gScriptState.mAgentSetupCallbacks.clear();
        Unref(state, gScriptState.mScriptObjectKeyRef);
        Unref(state, gScriptState.mWeakStoreRef);
        LuaReference::DestroyTable(state);
        // Closing finalises the userdata of garbage-collected tables, which destroys their
        // script objects.
        lua_close(state);
        gScriptState.mpState = nullptr;
        ScriptManagerLocal::ReleaseClassTables();
    }
    gScriptState.mpCurrentThreadState = nullptr;
    KillAllThreads(nullptr);
    ScriptObject::DestroyAllEngineOwned();
    ScriptObject::DestroyAllCollected();
    // Controllers nobody holds any more (their script objects went above) are deleted.
    PlaybackController::DeleteUnreferenced();
    gScriptState.mbShutdownPending = false;
    gScriptState.mbShuttingDown = false;
}

bool ScriptManager::IsScriptRunning() {
    if (gScriptState.mpCurrentThreadState != nullptr) {
        return true;
    }
    // Level 0 exists while a function (Lua or engine) runs on the main stack.
    lua_Debug record;
    return gScriptState.mpState != nullptr && lua_getstack(gScriptState.mpState, 0, &record) != 0;
}

bool ScriptManager::IsShutdownPending() {
    return gScriptState.mbShutdownPending;
}

bool ScriptManager::IsInitialized() {
    return gScriptState.mpState != nullptr;
}

lua_State* ScriptManager::GetState() {
    return gScriptState.mpState;
}

lua_State* ScriptManager::GetCurrentThreadState() {
    return gScriptState.mpCurrentThreadState;
}

void ScriptManager::SetBootScript(const String& name, bool loadedFromSave) {
    gScriptState.mbBootFromSave = loadedFromSave;
    gScriptState.mBootScript = name;
}

const String& ScriptManager::GetBootScript() {
    return gScriptState.mBootScript;
}

void ScriptManager::Update(float) {
    // Reached from inside a script (a loop run by one), the state that script runs on stays:
    // the pending shut-down and the rebuild wait for an outer frame.
    const bool outsideScripts = !IsScriptRunning();
    if (gScriptState.mbShutdownPending && outsideScripts) {
        Shutdown();
    }
    StepGarbageCollector();
    RunDeferredCalls(gScriptState.mpState);
    if (outsideScripts && !gScriptState.mBootScript.empty()) {
        // The session logs' upload step comes before a new boot script runs.
        if (SessionEventLogManager* logs = SessionEventLogManager::Get()) {
            logs->ProcessLogs();
        }
        const String boot = gScriptState.mBootScript;
        gScriptState.mBootScript = String();
        Initialize(true, true);
        RunScriptFile(boot, true);
    } else if (outsideScripts && gScriptState.mpState == nullptr) {
        Initialize(true, true);
    }
    if (gScriptState.mpState != nullptr) {
        UpdateThreads(gScriptState.mpState);
    }
}

bool ScriptManager::RunScriptFile(const String& path, bool asBootScript) {
    lua_State* state = gScriptState.mpState;
    if (state == nullptr || !lua_checkstack(state, 2)) {
        return false;
    }
    const int top = lua_gettop(state);
    bool ran = false;
    if (LoadScriptFile(state, path.c_str()) == LUA_OK) {
        ran = RunLoadedChunk(state, path.c_str());
    }
    if (ran && asBootScript) {
        // A raw look-up: nothing of the script's can run outside a protected call here. A
        // missing OnSetupAgent still takes an entry (-1).
        lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushliteral(state, "OnSetupAgent");
        lua_rawget(state, -2);
        lua_remove(state, -2);
        const int32_t ref = luaL_ref(state, LUA_REGISTRYINDEX);
        std::vector<int32_t>& callbacks = gScriptState.mAgentSetupCallbacks;
        if (callbacks.capacity() == 0) {
            callbacks.reserve(kFirstAgentSetupCapacity);
        }
        callbacks.push_back(ref);
        gScriptState.mCurrentScriptName = path;
    }
    lua_settop(state, top);
    return ran;
}

void ScriptManager::RunProjectScript() {
    if (gScriptState.mpState != nullptr) {
        LoadAndRun(gScriptState.mpState, kProjectScript);
    }
}

void ScriptManager::RunPreferenceScriptA() {
    const String script = ReadPreferenceText(kPreferenceScriptAKey);
    if (gScriptState.mpState != nullptr && IsResourceHeld(script)) {
        LoadAndRun(gScriptState.mpState, script.c_str());
    }
}

void ScriptManager::RunPreferenceScriptB() {
    const String script = ReadPreferenceText(kPreferenceScriptBKey);
    // The language preference may have changed since start-up (a script, a loaded game): a
    // rebuilt state starts in the language it names, whatever script B is.
    Localization::ApplyPreferredLanguage();
    if (IsResourceHeld(script)) {
        RunScriptFile(script, false);
    }
}

const String& ScriptManager::GetCurrentScriptName() {
    return gScriptState.mCurrentScriptName;
}

void ScriptManager::SetCurrentScriptName(const String& name) {
    gScriptState.mCurrentScriptName = name;
}

const std::vector<int32_t>& ScriptManager::GetAgentSetupCallbacks() {
    return gScriptState.mAgentSetupCallbacks;
}

void ScriptManager::AddAgentSetupCallback(int32_t ref) {
    std::vector<int32_t>& callbacks = gScriptState.mAgentSetupCallbacks;
    if (callbacks.capacity() == 0) {
        callbacks.reserve(kFirstAgentSetupCapacity);
    }
    callbacks.push_back(ref);
}

int32_t ScriptManager::TakeAgentSetupCallback(size_t position) {
    std::vector<int32_t>& callbacks = gScriptState.mAgentSetupCallbacks;
    if (position >= callbacks.size()) {
        return -1;
    }
    const int32_t ref = callbacks[position];
    callbacks.erase(callbacks.begin() + static_cast<std::ptrdiff_t>(position));
    return ref;
}

void ScriptManager::InstallEngineHooks() {
    HandleObjectCachePolicy::Hooks cache = HandleObjectCachePolicy::GetHooks();
    cache.mpCollectGarbage = [] { CollectGarbage(1); };
    cache.mpUnbindScriptObject = [](HandleObjectInfo* record) {
        if (ScriptObject* scriptObject = FindScriptObject(record)) {
            scriptObject->SetObject(nullptr, nullptr);
        }
    };
    HandleObjectCachePolicy::SetHooks(cache);

    // A batch callback is a LuaReference made with new; the batch releases it by deleting it.
    AsyncLoadManager::Hooks loader = AsyncLoadManager::GetHooks();
    loader.mpCallScriptFunction = [](void* reference) {
        static_cast<LuaReference*>(reference)->Call(gScriptState.mpState);
    };
    loader.mpReleaseScriptReference = [](void* reference) { delete static_cast<LuaReference*>(reference); };
    AsyncLoadManager::SetHooks(loader);

    ScriptManagerLocal::InstallInputHooks();

    SaveLoadManager::Hooks saves = SaveLoadManager::GetHooks();
    saves.mpCollectScriptGarbage = [] { CollectGarbage(1); };
    saves.mpSetBootScript = [](const String& script, int32_t flags) { SetBootScript(script, flags == 1); };
    saves.mpGetCurrentScriptName = [] { return gScriptState.mCurrentScriptName; };
    // The save-finished callback text: the name of a global function, which is called, or else
    // a chunk of Lua, which is run (its results dropped either way).
    saves.mpCallScriptFunction = [](const String& callback) {
        int index = 0;
        if (PushGlobalFunction(callback, index)) {
            CallFunctionAt(gScriptState.mpState, index);
            return;
        }
        if (index != 0) {
            lua_pop(gScriptState.mpState, 1);
        }
        ExecuteString(callback);
    };
    SaveLoadManager::SetHooks(saves);
}

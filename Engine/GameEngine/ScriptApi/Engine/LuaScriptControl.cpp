// The script functions that run further script code (a boot script at the next update, a file
// now, a text), keep the current script name, register the engine's shutdown and suspend
// callbacks, define script enumerations, and ask what a value is.
//
// The two engine callbacks are script values held in engine references. The engine calls its
// shutdown hook once per shut-down; the hook calls the script's shutdown function and then lets
// both values go, so no reference outlives the script state it belongs to.
#include "Animation/ScriptEnum.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Script/LuaReference.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaMemberDescription.h"

#include "lua.h"

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kScriptEnumEntryValue = 1024;

// The script values of the two callbacks; made once, never destroyed (the references of the
// engine's slot table outlive every static that might release them late).
LuaReference& ShutdownFunction() {
    static LuaReference* sReference = new LuaReference();
    return *sReference;
}

LuaReference& SuspendFunction() {
    static LuaReference* sReference = new LuaReference();
    return *sReference;
}

// Called with true when the system suspends and with false when it resumes; a function that
// takes no argument simply ignores it.
void OnEngineSuspend(bool suspended) {
    if (SuspendFunction().IsSet()) {
        SuspendFunction().Call(ScriptManager::GetState(), &suspended, GetMetaClassDescription<bool>());
    }
}

void OnEngineShutdown() {
    if (ShutdownFunction().IsSet()) {
        ShutdownFunction().Call(ScriptManager::GetState());
    }
    ShutdownFunction().Reset();
    SuspendFunction().Reset();
}

// Installs the engine hooks whenever a callback is set, so that the shut-down clears both.
void InstallCallbackHooks() {
    PlatformSetShutdownCallback(&OnEngineShutdown);
    PlatformSetSuspendCallback(SuspendFunction().IsSet() ? &OnEngineSuspend : nullptr);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, LoadScript, "s") {
    const String name = args.Text(1);
    args.Clear();
    if (!name.empty()) {
        ScriptManager::SetBootScript(name, false);
    }
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, DoLoad, "s") {
    const String name = args.Text(1);
    args.Clear();
    if (!name.empty()) {
        ScriptManager::RunScriptFile(name, true);
    }
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, DoString, "s") {
    const String text = args.Text(1);
    args.Clear();
    const DCArray<String> results = ScriptManager::ExecuteString(text);
    const int count = results.GetSize();
    if (!args.Room(count)) {
        return 0;
    }
    for (int index = 0; index < count; ++index) {
        args.PushText(results[index]);
    }
    return count;
}

// The caller's arguments come back ahead of the name.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ScriptManagerGetCurrentScriptName, "") {
    if (!args.Room(1)) {
        return args.Count();
    }
    args.PushText(ScriptManager::GetCurrentScriptName());
    return args.Count() + 1;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ScriptManagerSetCurrentScriptName, "s") {
    const String name = args.Text(1);
    args.Clear();
    ScriptManager::SetCurrentScriptName(name);
    return 0;
}

// The value the named global holds now; an empty name (or one naming nil) clears the callback.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, RegisterShutdownCallback, "s") {
    lua_State* const state = args.State();
    const String name = args.Text(1);
    args.Clear();
    ShutdownFunction().Reset();
    if (!name.empty()) {
        lua_getglobal(state, name.c_str());
        ShutdownFunction() = LuaReference::Create(state, -1);
        lua_pop(state, 1);
    }
    InstallCallbackHooks();
    return 0;
}

// A function value, or the name of a global holding one; anything else clears the callback.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, RegisterSuspendCallback, "f") {
    lua_State* const state = args.State();
    LuaReference callback;
    if (args.Has(1) && lua_type(state, 1) != LUA_TTABLE) {
        callback = LuaReference::FromFunctionOrGlobalName(state, 1);
    }
    args.Clear();
    SuspendFunction() = callback;
    InstallCallbackHooks();
    return 0;
}

// Defines the enumeration "ScriptEnum:<name>" with the texts that follow, once: a type of that
// name that exists already keeps its values.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ScriptEnumSetValues, "s") {
    lua_State* const state = args.State();
    const String name = args.Text(1);
    std::vector<String> values;
    for (int index = 2; index <= args.Count(); ++index) {
        const int type = lua_type(state, index);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            values.push_back(ScriptArguments::TextAt(state, index));
        }
    }
    args.Clear();
    if (name.empty() || std::strlen(name.c_str()) != name.length()) {
        return 0;
    }
    // Types are known by their normalised names: "My Enum" and "MyEnum" are one type.
    String typeName("ScriptEnum:");
    typeName += name;
    if (MetaClassDescription::FindByTypeSymbol(
            Symbol(MetaClassDescription::NormalizeTypeName(typeName.c_str()))) != nullptr) {
        return 0;
    }
    MetaClassDescription* description = MetaEnum::FindOrCreateScriptEnum(name.c_str());
    // Its values mix, compare and convert as ScriptEnum's do.
    ScriptEnum::InstallOperations(description);
    // Each value goes to the front of the list: added last to first, they read in argument order.
    // Each entry holds its text and the number 1024.
    for (auto value = values.rbegin(); value != values.rend(); ++value) {
        if (MetaEnum::AddScriptEnumValue(description, value->c_str()) &&
            description->mpFirstMember->mpEnumDescriptions != nullptr) {
            description->mpFirstMember->mpEnumDescriptions->mValue = kScriptEnumEntryValue;
        }
    }
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, TypeName, "a") {
    lua_State* const state = args.State();
    if (args.Count() < 1) {
        return args.PushText(String());
    }
    const int type = lua_type(state, 1);
    String name(lua_typename(state, type));
    if (type == LUA_TTABLE && ScriptManager::IsScriptObjectTable(state, 1)) {
        if (ScriptObject* object = ScriptManager::ToScriptObject(state, 1, true)) {
            name = object->GetTypeName();
        }
    }
    args.Clear();
    return args.PushText(name);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsScriptObject, "a") {
    const bool bound = args.Count() >= 1 && lua_type(args.State(), 1) == LUA_TTABLE &&
                       ScriptManager::IsScriptObjectTable(args.State(), 1);
    args.Clear();
    return args.PushBool(bound);
}

// True only for the table of an engine object that still exists.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ValidateK4Object, "a") {
    const bool live = args.Object(1) != nullptr;
    args.Clear();
    return args.PushBool(live);
}

} // namespace

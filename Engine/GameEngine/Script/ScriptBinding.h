// The registry of Lua-callable engine functions: one static ScriptBindingGroup per script-API
// unit, filled before the program's entry by the static ScriptBindingEntry objects that each
// unit defines beside its entry points (ENGINE_SCRIPT_FUNCTION). Every set-up of a Lua state
// hands all groups, in their fixed order, to the interpreter, which makes each entry a global
// (or a field of the one standard table a group names).
//
// Invariants: entries and groups are never freed or changed after load; an entry belongs to one
// group; a group's list runs in the reverse of its unit's definition order (new entries go to
// the front). Groups are zero-initialised (constant initialisation), so a unit's entries may be
// constructed before or after any other global.
//
// A function that is not built yet has no entry: its name stays nil in scripts.
//
// Threads: entries are made during the single-threaded static initialisation; registration
// runs on the main thread inside the state set-up. No locks.
#pragma once

#include <cstdint>

struct lua_State;
using ScriptBindingFunction = int (*)(lua_State* state);

struct ScriptBindingEntry;

struct ScriptBindingGroup {
    // Null: the entries become globals; otherwise the name of a global table (which must exist).
    const char* mTableName;
    ScriptBindingEntry* mpFirst;

    // Makes every entry of group a global (or a field of its table) of state; the stack is left
    // as it was found.
    static void Register(lua_State* state, const ScriptBindingGroup& group);
};

struct ScriptBindingEntry {
    const char* mName;
    ScriptBindingFunction mFunction;
    ScriptBindingEntry* mpNext;

    // Puts the entry at the front of group's list. Static entries only.
    ScriptBindingEntry(ScriptBindingGroup& group, ScriptBindingFunction function, const char* name);
};

// The groups, in registration order.
enum ScriptBindingGroupId : int32_t {
    eScriptGroup_AdditionsToTheStandardTableLibrary,
    eScriptGroup_ActorAndModelMappingStyleIdles,
    eScriptGroup_AgentsMovies,
    eScriptGroup_Animations,
    eScriptGroup_AudioAndVoicePlayback,
    eScriptGroup_EventLogsAndSessionLogs,
    eScriptGroup_Sounds,
    eScriptGroup_SoundSystem,
    eScriptGroup_SoundEventsAndBanks,
    eScriptGroup_Cameras,
    eScriptGroup_Chores,
    eScriptGroup_Cursor,
    eScriptGroup_LegacyDialogsAndTheirUICallbacks,
    eScriptGroup_InputInputMappersGameControllers,
    eScriptGroup_Mail,
    eScriptGroup_EngineDebuggingAndMiscellaneousServices,
    eScriptGroup_PlaybackControllers,
    eScriptGroup_PropertySets,
    eScriptGroup_ResourcesLoadingSavingPreloading,
    eScriptGroup_ResourceSets,
    eScriptGroup_ResourceLocationsAndArchives,
    eScriptGroup_Rollovers,
    eScriptGroup_Scenes,
    eScriptGroup_ShadersAndLightGroups,
    eScriptGroup_Languages,
    eScriptGroup_Text,
    eScriptGroup_ScriptThreads,
    eScriptGroup_Outliner,
    eScriptGroup_WalkBoxes,
    eScriptGroup_Rendering,
    eScriptGroup_Subtitles,
    eScriptGroup_Containers,
    eScriptGroup_Meshes,
    eScriptGroup_GameLogic,
    eScriptGroup_Rules,
    eScriptGroup_PathAgents,
    eScriptGroup_PhotosAndTextures,
    eScriptGroup_Debugging,
    eScriptGroup_ToolDatabase,
    eScriptGroup_MathVectorsQuaternions,
    eScriptGroup_InstallationInformation,
    eScriptGroup_EngineCallbacksAndVersion,
    eScriptGroup_PhysicsMovement,
    eScriptGroup_PlatformServices,
    eScriptGroup_Localization,
    eScriptGroup_SaveAndLoad,
    eScriptGroup_Bundles,
    eScriptGroup_DialogTrees,
    eScriptGroup_IdleSlotDefaults,
    eScriptGroup_StringsAndSymbols,
    eScriptGroup_Files,
    eScriptGroup_ParticleEmitters,
    eScriptGroup_NetworkServicesAndCloudStorage,
    eScriptGroup_ReflectedMembers,
    eScriptGroup_Overlays,
    eScriptGroup_Profiler,
    eScriptGroup_Effects,
    eScriptGroup_Materials,
    eScriptGroup_SocialNetworkLogin,
    eScriptGroup_ConsoleStyleUserAchievementAndStorageServices,
    eScriptGroup_Count
};

namespace ScriptBindings {

// The group of an id (id < eScriptGroup_Count).
ScriptBindingGroup& GetGroup(ScriptBindingGroupId id);
// Registers every group into state in order; the standard libraries must be open.
void RegisterAll(lua_State* state);

} // namespace ScriptBindings

// Declares a static entry for Lua name Name with entry point Function in group Group (an
// ScriptBindingGroupId without its prefix), e.g. ENGINE_SCRIPT_FUNCTION(StringsAndSymbols,
// SymbolCompare, &LuaSymbolCompare).
#define ENGINE_SCRIPT_FUNCTION(Group, Name, Function)                                                        \
    static ScriptBindingEntry sScriptBinding_##Name(ScriptBindings::GetGroup(eScriptGroup_##Group),          \
                                                    (Function), #Name)

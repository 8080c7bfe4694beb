// The script functions that answer questions about the running engine and its machine: which
// platform and build this is, the store clients, the project name, the preferences, the
// executable, memory figures, the user's language and region, the script checksum `gic`, the
// build-version list, and the debug, console and system switches that scripts written for
// other configurations call and that have no effect here. None keeps state of its own.
//
// This build is a desktop shipping build: IsEnginePC and IsShipping answer true, every other
// platform and tool question false. The store questions ask the store platforms, none of which
// runs on Linux.
#include "CVPlatform.h"
#include "Core/Hash/Crc32.h"
#include "Core/Memory/EngineHeap.h"
#include "DataStreamFile.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Gog.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Rail.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Steam.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/EngineScriptSettings.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Resources/Streams/DataStream.h"

#include "lua.h"

#include <string>

namespace {

int AnswerFixed(const ScriptArguments& args, bool answer) {
    args.Clear();
    return args.PushBool(answer);
}

int NoEffect(const ScriptArguments& args) {
    args.Clear();
    return 0;
}

// --- Fixed answers ---

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEnginePC, "") {
    return AnswerFixed(args, true);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsShipping, "") {
    return AnswerFixed(args, true);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineWin10, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineWii, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineXbox360, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineXBOne, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEnginePS3, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineMac, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineLinux, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineIPhone, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineAndroid, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineAndroidTV, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineVita, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEnginePS4, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineWiiU, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEngineNX, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsToolBuild, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsToolBuildRaw, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsRunningFromMaya, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsEditorMode, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ToolComm_Connect, "") {
    return AnswerFixed(args, false);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GameComm_Send, "") {
    return AnswerFixed(args, false);
}
// Store clients: each answers whether its client library loaded and its start succeeded (a
// GOG Galaxy library whose start failed is not running).
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsRunningSteam, "") {
    return AnswerFixed(args, ExternalPlatform_Steam::IsInitialised());
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsRunningGog, "") {
    return AnswerFixed(args, ExternalPlatform_Gog::IsStarted());
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsRunningRail, "") {
    return AnswerFixed(args, ExternalPlatform_Rail::IsInitialised());
}
// Nothing sets safe mode.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsSafeMode, "") {
    return AnswerFixed(args, false);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsRunningFromCommandLine, "") {
    return AnswerFixed(args, GameEngine::IsRunningFromCommandLine());
}

// --- The project, the executable, the user ---

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetProjectName, "") {
    args.Clear();
    return args.PushText(String(EnginePreferences::GetProjectNameCached()));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetPreferences, "") {
    args.Clear();
    // One value: the preferences' resource object, or the nil PushHandleObjectInfo leaves when
    // there are none.
    ScriptManager::PushHandleObjectInfo(args.State(), GameEngine::GetPreferences());
    return 1;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetExecutable, "") {
    args.Clear();
    return args.PushText(String(GameEngine::GetExecutablePath()));
}

// The user folder followed by "SyncFs/"; "" when there is no user folder (a path made from
// nothing would name a folder relative to wherever the engine runs).
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetSynchFSLocation, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    String folder = platform != nullptr
                        ? platform->GetUserFolderPath(String(EnginePreferences::GetProjectNameCached()))
                        : String();
    if (!folder.empty()) {
        folder += "SyncFs/";
    }
    return args.PushText(folder);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetUserSystemLanguage, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    const String name = platform != nullptr ? platform->GetLanguageName() : String();
    return name.empty() ? args.PushNil() : args.PushText(name);
}

// The system keeps no numeric geographic ids on this platform: both answer "unknown".
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, RegionGetGeo, "") {
    args.Clear();
    return args.PushNumber(-1);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, RegionGetLocale, "") {
    args.Clear();
    return args.PushNumber(-1);
}

// --- Memory figures ---

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetHeapSizeMB, "") {
    args.Clear();
    return args.PushNumber(static_cast<float>(EngineHeap::GetBudget()) * (1.0f / 1048576.0f));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetHeapAllocated, "") {
    args.Clear();
    return args.PushNumber(static_cast<float>(HandleObjectCachePolicy::GetHeapAllocated()));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetVramAllocated, "") {
    args.Clear();
    return args.PushNumber(static_cast<float>(HandleObjectCachePolicy::GetVideoAllocated()));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetVramSize, "") {
    args.Clear();
    return args.PushNumber(static_cast<float>(HandleObjectCachePolicy::GetVideoSize()));
}

// The size of the executable file; 0 when it cannot be opened.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ToolModeGet, "") {
    args.Clear();
    const String path(GameEngine::GetExecutablePath());
    uint64_t size = 0;
    if (!path.empty()) {
        Ptr<DataStream> stream =
            DataStreamFile::Open(path, DataStreamFile::kAccessRead, DataStreamFile::kOpenExisting);
        if (stream) {
            size = stream->GetSize();
        }
    }
    return args.PushNumber(static_cast<double>(size));
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ToolModeSet, "") {
    return NoEffect(args);
}

// The partner tracking library does not exist on this platform: the call finds no library and
// does nothing.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, DKMSendTracking, "ssb") {
    return NoEffect(args);
}

// The CRC-32 of the four texts one after the other; the 32-bit result read as signed.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, gic, "ssss") {
    uint32_t crc = 0;
    for (int index = 1; index <= 4; ++index) {
        const String text = args.Text(index);
        crc = CRC32Update(crc, text.data(), text.length());
    }
    args.Clear();
    return args.PushNumber(static_cast<double>(static_cast<int32_t>(crc)));
}

// --- The build-version list ---

// A number is taken as its text, like every text argument.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GameEngine_AddBuildVersionInfo, "s") {
    const String text = args.Text(1);
    std::string line(text.data(), text.length());
    args.Clear();
    static const std::string kUnspecified = "episode_number not specified";
    for (size_t at = line.find(kUnspecified); at != std::string::npos; at = line.find(kUnspecified, at + 4)) {
        line.replace(at, kUnspecified.size(), "101*");
    }
    // A text with an embedded zero ends there, as the list keeps zero-terminated copies.
    GameEngine::AddBuildVersionInfo(line.c_str());
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GameEngine_GetBuildVersionInfo, "") {
    lua_State* const state = args.State();
    args.Clear();
    const auto entries = GameEngine::GetBuildVersionInfo();
    lua_createtable(state, static_cast<int>(entries.size()), 0);
    int key = 1;
    for (const char* entry : entries) {
        lua_pushstring(state, entry);
        lua_rawseti(state, -2, key++);
    }
    return 1;
}

// --- Switches without effect here ---

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, LuaSetTrace, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, LuaNotTrace, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, DbgSetAssertLevel, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, DbgSetFakeSlowIOFactors, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, DbgTracePropChanges, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, Print, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ActivateSystemHUD, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, CanActivateSystemHUD, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SystemHUDSetBGTexture, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SetSubProject, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SendQueuedTaskNotifications, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, Analytics_RecordEvent, "") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ConsoleSetVerbosity, "n") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ConsoleSetChannel, "sb") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, LuaSTFU, "b") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SuspendSystemExits, "b") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ScreenBurnInProtectionEnable, "b") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SetBlockedAssetLogging, "bb") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, DbgStat, "sb") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, CriticalError, "s") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SetOverlayVerbosity, "sb") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, DbgSetFixedTimeStep, "n") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, DbgSetMinFrameTime, "n") {
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SetSystemInterruptionDelayTime, "n") {
    return NoEffect(args);
}
// The controller time cheats are not part of this engine's input mapper.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, EnableControllerTimeCheats, "b") {
    return NoEffect(args);
}
// The switch is kept for the scripts; nothing reads it.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SystemInterruptionEnable, "b") {
    EngineScriptSettings::Get().mbSystemInterruptionEnabled = args.Bool(1);
    return NoEffect(args);
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, PointerEnable, "bn") {
    return NoEffect(args);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetDateTimeWii, "") {
    args.Clear();
    return args.PushText(String());
}

// These leave the stack as they found it: the caller's arguments come back.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GameMode, "") {
    return args.Count();
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, EditorMode, "") {
    return args.Count();
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SetSystemInterruptionDelayTimeToDefault, "") {
    return args.Count();
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ResetSourceSafe, "") {
    return args.Count();
}
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SetSourceSafeNoToAll, "") {
    return args.Count();
}

} // namespace

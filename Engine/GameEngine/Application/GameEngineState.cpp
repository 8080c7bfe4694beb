// The process-wide state of the application core that an engine restart keeps, and the script
// functions over it: ResetEngine, ResetSystemHardware, GetNeedResetEngine, GetResetCode,
// SetResetUserBit, GetResetUserBit, IsRunningFromCommandLine, GameEngine_AddBuildVersionInfo,
// GameEngine_GetBuildVersionInfo and GameSetName. They live in this file so that every program
// that links the state also links their registrations. Each reads its arguments, clears the
// stack and then does its work.
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Script/ScriptBinding.h"

#include "CVPlatform.h"

#include "lua.h"

#include <cstring>
#include <ctime>
#include <string>

namespace {

struct KeptState {
    uint32_t mResetCode = GameEngine::kResetColdStart;
    // Zero-terminated copies packed one after the other into mPool; mEntries points at them,
    // with a null entry after the last one.
    char mPool[GameEngine::kBuildVersionPoolBytes] = {};
    uint32_t mPoolUsed = 0;
    const char* mEntries[GameEngine::kMaxBuildVersionEntries + 1] = {};
    uint32_t mEntryCount = 0;
    char mGameName[GameEngine::kGameNameBytes] = {};
    int64_t mProcessStartTime = 0;
};

KeptState gKept;

} // namespace

void GameEngine::SetResetReason(uint32_t reason, bool replace) {
    if (replace) {
        gKept.mResetCode &= ~kResetReasonMask;
    }
    gKept.mResetCode |= reason;
}

uint32_t GameEngine::GetResetCode() {
    return gKept.mResetCode;
}

void GameEngine::SetResetUserBit(uint32_t index, bool on) {
    if (index > 7) {
        return;
    }
    const uint32_t bit = 1u << (8 + index);
    gKept.mResetCode = on ? (gKept.mResetCode | bit) : (gKept.mResetCode & ~bit);
}

bool GameEngine::GetResetUserBit(uint32_t index) {
    return index <= 7 && (gKept.mResetCode & (1u << (8 + index))) != 0;
}

bool GameEngine::AddBuildVersionInfo(const char* text) {
    if (text == nullptr || text[0] == '\0' || gKept.mEntryCount >= kMaxBuildVersionEntries) {
        return false;
    }
    const size_t length = std::strlen(text);
    if (length + 1 > kBuildVersionPoolBytes - gKept.mPoolUsed) {
        return false;
    }
    for (uint32_t i = 0; i < gKept.mEntryCount; ++i) {
        if (std::strcmp(gKept.mEntries[i], text) == 0) {
            return false;
        }
    }
    char* copy = gKept.mPool + gKept.mPoolUsed;
    std::memcpy(copy, text, length + 1);
    gKept.mPoolUsed += static_cast<uint32_t>(length + 1);
    gKept.mEntries[gKept.mEntryCount++] = copy;
    gKept.mEntries[gKept.mEntryCount] = nullptr;
    return true;
}

std::span<const char* const> GameEngine::GetBuildVersionInfo() {
    return {gKept.mEntries, gKept.mEntryCount};
}

void GameEngine::SetGameName(const char* name) {
    const size_t length = name == nullptr ? 0 : strnlen(name, kGameNameBytes - 1);
    if (length != 0) {
        std::memcpy(gKept.mGameName, name, length);
    }
    gKept.mGameName[length] = '\0';
}

const char* GameEngine::GetGameName() {
    return gKept.mGameName;
}

int64_t GameEngine::GetProcessStartTime() {
    return gKept.mProcessStartTime;
}

void GameEngine::ResetProcessStateForTests() {
    gKept = KeptState();
    EnginePreferences::ClearProjectNameCache();
}

void GameEngine::NoteProcessStart() {
    if (gKept.mProcessStartTime == 0) {
        gKept.mProcessStartTime = static_cast<int64_t>(std::time(nullptr));
    }
}

// ============================== Script functions ==============================

namespace script_functions {

// A bit index from a script number; negative and non-numbers become an index above 7.
uint32_t BitIndex(lua_State* state, int index) {
    if (!lua_isnumber(state, index)) {
        return UINT32_MAX;
    }
    const lua_Number number = lua_tonumber(state, index);
    return number >= 0 && number < 256 ? static_cast<uint32_t>(number) : UINT32_MAX;
}

int LuaResetEngine(lua_State* state) {
    lua_settop(state, 0);
    GameEngine::SetResetReason(GameEngine::kResetByScript, true);
    GameEngine::RequestRestart();
    return 0;
}

int LuaResetSystemHardware(lua_State* state) {
    lua_settop(state, 0);
    GameEngine::SetResetReason(GameEngine::kResetByScript, true);
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->RequestHardwareReset();
    } else {
        GameEngine::RequestRestart();
    }
    return 0;
}

int LuaGetNeedResetEngine(lua_State* state) {
    lua_settop(state, 0);
    lua_pushboolean(state, 0);
    return 1;
}

int LuaGetResetCode(lua_State* state) {
    lua_settop(state, 0);
    const uint32_t code = GameEngine::GetResetCode();
    lua_pushnumber(state, (code & 0x20) != 0 ? 2 : (code & 0x40) != 0 ? 3 : 1);
    return 1;
}

int LuaSetResetUserBit(lua_State* state) {
    const uint32_t index = BitIndex(state, 1);
    const bool on = lua_toboolean(state, 2) != 0;
    lua_settop(state, 0);
    GameEngine::SetResetUserBit(index, on);
    return 0;
}

int LuaGetResetUserBit(lua_State* state) {
    const uint32_t index = BitIndex(state, 1);
    lua_settop(state, 0);
    lua_pushboolean(state, GameEngine::GetResetUserBit(index) ? 1 : 0);
    return 1;
}

int LuaIsRunningFromCommandLine(lua_State* state) {
    lua_settop(state, 0);
    lua_pushboolean(state, GameEngine::IsRunningFromCommandLine() ? 1 : 0);
    return 1;
}

int LuaAddBuildVersionInfo(lua_State* state) {
    size_t length = 0;
    const char* text = lua_type(state, 1) == LUA_TSTRING ? lua_tolstring(state, 1, &length) : nullptr;
    std::string line = text != nullptr ? std::string(text, length) : std::string();
    lua_settop(state, 0);
    static const std::string kUnspecified = "episode_number not specified";
    for (size_t at = line.find(kUnspecified); at != std::string::npos; at = line.find(kUnspecified, at + 4)) {
        line.replace(at, kUnspecified.size(), "101*");
    }
    // A text with an embedded zero ends there, as the list keeps zero-terminated copies.
    GameEngine::AddBuildVersionInfo(line.c_str());
    return 0;
}

int LuaGetBuildVersionInfo(lua_State* state) {
    lua_settop(state, 0);
    const auto entries = GameEngine::GetBuildVersionInfo();
    lua_createtable(state, static_cast<int>(entries.size()), 0);
    int key = 1;
    for (const char* entry : entries) {
        lua_pushstring(state, entry);
        lua_rawseti(state, -2, key++);
    }
    return 1;
}

int LuaGameSetName(lua_State* state) {
    const char* name = lua_type(state, 1) == LUA_TSTRING ? lua_tostring(state, 1) : "";
    // Copied before the stack is cleared: the text lives in the Lua state.
    GameEngine::SetGameName(name);
    lua_settop(state, 0);
    return 0;
}

} // namespace script_functions

using namespace script_functions;

ENGINE_SCRIPT_FUNCTION(EngineDebuggingAndMiscellaneousServices, ResetEngine, &LuaResetEngine);
ENGINE_SCRIPT_FUNCTION(EngineDebuggingAndMiscellaneousServices, ResetSystemHardware, &LuaResetSystemHardware);
ENGINE_SCRIPT_FUNCTION(EngineDebuggingAndMiscellaneousServices, GetNeedResetEngine, &LuaGetNeedResetEngine);
ENGINE_SCRIPT_FUNCTION(EngineDebuggingAndMiscellaneousServices, GetResetCode, &LuaGetResetCode);
ENGINE_SCRIPT_FUNCTION(EngineDebuggingAndMiscellaneousServices, SetResetUserBit, &LuaSetResetUserBit);
ENGINE_SCRIPT_FUNCTION(EngineDebuggingAndMiscellaneousServices, GetResetUserBit, &LuaGetResetUserBit);
ENGINE_SCRIPT_FUNCTION(EngineDebuggingAndMiscellaneousServices, IsRunningFromCommandLine,
                       &LuaIsRunningFromCommandLine);
ENGINE_SCRIPT_FUNCTION(EngineDebuggingAndMiscellaneousServices, GameEngine_AddBuildVersionInfo,
                       &LuaAddBuildVersionInfo);
ENGINE_SCRIPT_FUNCTION(EngineDebuggingAndMiscellaneousServices, GameEngine_GetBuildVersionInfo,
                       &LuaGetBuildVersionInfo);
ENGINE_SCRIPT_FUNCTION(EngineDebuggingAndMiscellaneousServices, GameSetName, &LuaGameSetName);

// The process-wide state of the application core that an engine restart keeps: the restart
// reason and the scripts' user bits, the build-version list, the game's name and the process's
// start time. The script functions over it are in ScriptApi/.
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "Render/Device/RenderDevice.h"

#include <cstring>
#include <ctime>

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
    // The display settings outlive engine restarts like the device itself.
    RenderDevice::ResetSettings();
    ResetFrameStateForTests();
}

void GameEngine::NoteProcessStart() {
    if (gKept.mProcessStartTime == 0) {
        gKept.mProcessStartTime = static_cast<int64_t>(std::time(nullptr));
    }
}

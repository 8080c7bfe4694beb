#include "ExternalPlatform_Steam.h"

#include "GameEngine/PlatformServices/SteamAchievementManager.h"
#include "GameEngine/PlatformServices/StorePlatforms.h"

#include "CrashHandler.h"
#include "GameEngine/Application/GameEngine.h"
#include "PlatformServices.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

constexpr size_t kMiniDumpCommentBytes = 1023;

// The library the crash handler's dump thread hands crashes to while Steam runs; that thread
// reads it, so it is atomic, and it is cleared before the library is freed.
std::atomic<SteamClientLibrary*> gpSteamDumpWriter{nullptr};

struct SteamState {
    // At process end a running library goes with this state: the crash handler must not reach
    // it afterwards.
    ~SteamState() {
        if (mbInitialised) {
            CrashHandler::SetStoreDumpHook(nullptr);
            gpSteamDumpWriter.store(nullptr, std::memory_order_release);
        }
    }

    // The marker: its existence lets Steam start.
    bool mbObject = false;
    // Set by the first start attempt; never cleared in the process.
    bool mbLoadAttempted = false;
    bool mbInitialised = false;
    std::unique_ptr<SteamClientLibrary> mpLibrary;
    std::unique_ptr<Steam::AchievementManager> mpManager;
};

void WriteSteamMiniDump(uint32_t crashCode, const CrashHandler::CrashInfo& crash, uint32_t buildNumber) {
    if (SteamClientLibrary* library = gpSteamDumpWriter.load(std::memory_order_acquire)) {
        library->WriteMiniDump(crashCode, &crash, buildNumber);
    }
}

SteamState& SteamStateOf() {
    static SteamState state;
    return state;
}

void StartSteam(SteamState& state) {
    state.mbLoadAttempted = true;
    PlatformStoreLibraries* libraries = StorePlatforms::GetLibraries();
    state.mpLibrary = libraries != nullptr ? libraries->LoadSteam() : nullptr;
    if (state.mpLibrary == nullptr) {
        return;
    }
    if (!state.mpLibrary->Init()) {
        state.mpLibrary.reset();
        return;
    }
    state.mbInitialised = true;
    state.mpManager = std::make_unique<Steam::AchievementManager>(*state.mpLibrary);
    const String comment =
        ExternalPlatform_Steam::FormatMiniDumpComment(GameEngine::GetBuildBranch(), CrashHandler::BuildId());
    state.mpLibrary->SetMiniDumpComment(comment.c_str());
    gpSteamDumpWriter.store(state.mpLibrary.get(), std::memory_order_release);
    CrashHandler::SetStoreDumpHook(&WriteSteamMiniDump);
}

} // namespace

void ExternalPlatform_Steam::Create() {
    SteamState& state = SteamStateOf();
    if (!state.mbObject) {
        state.mbObject = true;
        state.mbInitialised = false;
        state.mpLibrary.reset();
    }
}

void ExternalPlatform_Steam::Update() {
    SteamState& state = SteamStateOf();
    if (!state.mbObject) {
        return;
    }
    if (!state.mbLoadAttempted) {
        StartSteam(state);
    }
    if (state.mbInitialised) {
        state.mpLibrary->RunCallbacks();
        if (state.mpManager != nullptr) {
            state.mpManager->Update();
        }
    }
}

bool ExternalPlatform_Steam::OpenURLInOverlay(const String& url) {
    SteamState& state = SteamStateOf();
    if (!state.mbInitialised) {
        return false;
    }
    Steam::ISteamUtils* utils = state.mpLibrary->SteamUtils();
    if (utils == nullptr || !utils->IsOverlayEnabled()) {
        return false;
    }
    if (Steam::ISteamFriends* friends = state.mpLibrary->SteamFriends()) {
        friends->ActivateGameOverlayToWebPage(url.c_str());
    }
    return true;
}

String ExternalPlatform_Steam::GetCurrentGameLanguage() {
    SteamState& state = SteamStateOf();
    if (!state.mbInitialised) {
        return String();
    }
    Steam::ISteamApps* apps = state.mpLibrary->SteamApps();
    const char* language = apps != nullptr ? apps->GetCurrentGameLanguage() : nullptr;
    return language != nullptr ? String(language) : String();
}

void ExternalPlatform_Steam::Shutdown() {
    SteamState& state = SteamStateOf();
    if (!state.mbObject) {
        return;
    }
    // The stored pointer is null before the manager goes, so nothing reaches a half-destroyed one.
    std::unique_ptr<Steam::AchievementManager> manager = std::move(state.mpManager);
    manager.reset();
    if (state.mbInitialised) {
        state.mbInitialised = false;
        CrashHandler::SetStoreDumpHook(nullptr);
        gpSteamDumpWriter.store(nullptr, std::memory_order_release);
        state.mpLibrary.reset();
    }
    state.mbObject = false;
}

bool ExternalPlatform_Steam::IsInitialised() {
    return SteamStateOf().mbInitialised;
}

bool ExternalPlatform_Steam::IsLoadAttempted() {
    return SteamStateOf().mbLoadAttempted;
}

Steam::AchievementManager* ExternalPlatform_Steam::GetManager() {
    return SteamStateOf().mpManager.get();
}

String ExternalPlatform_Steam::FormatMiniDumpComment(const String& branch, const char* buildId) {
    char text[kMiniDumpCommentBytes + 1] = {};
    std::snprintf(text, sizeof(text), "%s - %s - %s", branch.c_str(), "Autobuild",
                  buildId != nullptr ? buildId : "");
    return String(text);
}

void ExternalPlatform_Steam::ForgetStartAttempt() {
    SteamStateOf().mbLoadAttempted = false;
}

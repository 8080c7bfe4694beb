#include "ExternalPlatform_Gog.h"

#include "GameEngine/PlatformServices/GogAchievementManager.h"
#include "GameEngine/PlatformServices/StorePlatforms.h"

#include "PlatformServices.h"

#include <memory>

namespace {

struct GogState {
    bool mbObject = false;
    // Process-wide; never cleared.
    bool mbLoadAttempted = false;
    bool mbLibraryFound = false;
    bool mbStarted = false;
    std::unique_ptr<GogClientLibrary> mpLibrary;
    std::unique_ptr<GogAchievementManager> mpManager;
};

GogState& GogStateOf() {
    static GogState state;
    return state;
}

// Steps from the configuration on; false when the start fails there.
bool StartGogWithLibrary(GogState& state) {
    StorePlatforms::StoreSettings settings;
    if (!StorePlatforms::ReadSettings(settings)) {
        return false;
    }
    if (settings.mGogClientId.empty() && settings.mGogClientSecret.empty()) {
        return false;
    }
    try {
        galaxy::api::InitOptions options;
        options.mClientId = settings.mGogClientId.c_str();
        options.mClientSecret = settings.mGogClientSecret.c_str();
        options.mConfigFilePath = ExternalPlatform_Gog::kConfigFilePath;
        state.mpLibrary->Init(options);
        if (state.mpLibrary->Stats() == nullptr) {
            return false;
        }
        state.mbStarted = true;
        state.mpManager = std::make_unique<GogAchievementManager>(*state.mpLibrary);
        state.mpManager->Install();
        return true;
    } catch (...) {
        state.mpManager.reset();
        state.mbStarted = false;
        return false;
    }
}

void StartGog(GogState& state) {
    state.mbLoadAttempted = true;
    PlatformStoreLibraries* libraries = StorePlatforms::GetLibraries();
    state.mpLibrary = libraries != nullptr ? libraries->LoadGog() : nullptr;
    if (state.mpLibrary == nullptr) {
        return;
    }
    state.mbLibraryFound = true;
    if (!StartGogWithLibrary(state)) {
        state.mpLibrary.reset();
    }
}

} // namespace

void ExternalPlatform_Gog::Create() {
    GogState& state = GogStateOf();
    if (!state.mbObject) {
        state.mbObject = true;
        state.mbStarted = false;
        state.mpLibrary.reset();
    }
}

void ExternalPlatform_Gog::Update() {
    GogState& state = GogStateOf();
    if (!state.mbObject) {
        return;
    }
    if (!state.mbLoadAttempted) {
        StartGog(state);
    }
    if (state.mbStarted && state.mpManager != nullptr) {
        // The manager catches what its own calls throw.
        state.mpManager->Update();
    }
}

bool ExternalPlatform_Gog::OpenURLInOverlay(const String& url) {
    GogState& state = GogStateOf();
    if (!state.mbStarted) {
        return false;
    }
    try {
        galaxy::api::IUtils* utils = state.mpLibrary->Utils();
        if (utils == nullptr || utils->GetOverlayState() != galaxy::api::kOverlayStateInitialized) {
            return false;
        }
        utils->ShowOverlayWithWebPage(url.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

String ExternalPlatform_Gog::GetCurrentGameLanguage() {
    GogState& state = GogStateOf();
    if (!state.mbStarted) {
        return String();
    }
    try {
        galaxy::api::IApps* apps = state.mpLibrary->Apps();
        if (apps == nullptr) {
            return String();
        }
        const char* language = apps->GetCurrentGameLanguage(galaxy::api::kRunningProduct);
        if (language == nullptr || state.mpLibrary->HasError()) {
            return String();
        }
        return String(language);
    } catch (...) {
        return String();
    }
}

void ExternalPlatform_Gog::Shutdown() {
    GogState& state = GogStateOf();
    if (!state.mbObject) {
        return;
    }
    if (state.mbStarted && state.mpManager != nullptr) {
        state.mpManager->ShutdownListeners();
    }
    state.mpManager.reset();
    if (state.mbStarted) {
        state.mbStarted = false;
        state.mpLibrary.reset();
    }
    state.mbObject = false;
}

bool ExternalPlatform_Gog::IsLibraryFound() {
    return GogStateOf().mbLibraryFound;
}

bool ExternalPlatform_Gog::IsStarted() {
    return GogStateOf().mbStarted;
}

bool ExternalPlatform_Gog::IsLoadAttempted() {
    return GogStateOf().mbLoadAttempted;
}

GogAchievementManager* ExternalPlatform_Gog::GetManager() {
    return GogStateOf().mpManager.get();
}

void ExternalPlatform_Gog::ForgetStartAttempt() {
    GogStateOf().mbLoadAttempted = false;
    GogStateOf().mbLibraryFound = false;
}

#include "ExternalPlatform_Rail.h"

#include "GameEngine/PlatformServices/RailAchievementManager.h"
#include "GameEngine/PlatformServices/StorePlatforms.h"

#include "PlatformServices.h"

#include <memory>

namespace {

// Resolves Rail's entry points by name, at each use, in the library it was made with.
class RailEntryPoints {
public:
    explicit RailEntryPoints(RailClientLibrary& library) : mLibrary(library) {}

    void Initialize() {
        if (mLibrary.HasEntryPoint(RailClientLibrary::kInitialize)) {
            mLibrary.RailInitialize();
        }
    }
    void Finalize() {
        if (mLibrary.HasEntryPoint(RailClientLibrary::kFinalize)) {
            mLibrary.RailFinalize();
        }
    }
    void FireEvents() {
        if (mLibrary.HasEntryPoint(RailClientLibrary::kFireEvents)) {
            mLibrary.RailFireEvents();
        }
    }
    rail::IRailFactory* Factory() {
        return mLibrary.HasEntryPoint(RailClientLibrary::kFactory) ? mLibrary.RailFactory() : nullptr;
    }

private:
    RailClientLibrary& mLibrary;
};

struct RailState {
    bool mbInitialised = false;
    std::unique_ptr<RailClientLibrary> mpLibrary;
    std::unique_ptr<RailEntryPoints> mpEntryPoints;
};

// The state object, and beside it the two process-wide values.
std::unique_ptr<RailState> gpRailState;
bool gbRailLoadAttempted = false;
std::unique_ptr<RailAchievementManager> gpRailManager;

void StartRail(RailState& state) {
    gbRailLoadAttempted = true;
    PlatformStoreLibraries* libraries = StorePlatforms::GetLibraries();
    state.mpLibrary = libraries != nullptr ? libraries->LoadRail() : nullptr;
    if (state.mpLibrary == nullptr) {
        return;
    }
    StorePlatforms::StoreSettings settings;
    if (!StorePlatforms::ReadSettings(settings) || settings.mRailGameId == 0) {
        return;
    }
    state.mpEntryPoints = std::make_unique<RailEntryPoints>(*state.mpLibrary);
    state.mpEntryPoints->Initialize();
    gpRailManager = std::make_unique<RailAchievementManager>(*state.mpLibrary);
    state.mbInitialised = true;
}

} // namespace

void ExternalPlatform_Rail::Create() {
    if (gpRailState == nullptr) {
        gpRailState = std::make_unique<RailState>();
    }
}

void ExternalPlatform_Rail::Update() {
    if (gpRailState == nullptr) {
        return;
    }
    if (!gbRailLoadAttempted) {
        StartRail(*gpRailState);
    }
    if (gpRailState->mbInitialised) {
        gpRailState->mpEntryPoints->FireEvents();
        if (gpRailManager != nullptr) {
            gpRailManager->Update();
        }
    }
}

bool ExternalPlatform_Rail::OpenURLInOverlay(const String& url, bool newTab) {
    if (gpRailState == nullptr || gpRailState->mpEntryPoints == nullptr) {
        return false;
    }
    rail::IRailFactory* factory = gpRailState->mpEntryPoints->Factory();
    rail::IRailBrowserHelper* browser = factory != nullptr ? factory->RailBrowserHelper() : nullptr;
    return browser != nullptr &&
           browser->NavigateWebPage(rail::RailString(url.c_str(), url.length()), newTab) == rail::kSuccess;
}

void ExternalPlatform_Rail::Shutdown() {
    if (gpRailState == nullptr) {
        return;
    }
    gpRailManager.reset();
    if (gpRailState->mpEntryPoints != nullptr) {
        gpRailState->mpEntryPoints->Finalize();
        gpRailState->mpEntryPoints.reset();
    }
    gpRailState->mpLibrary.reset();
    gpRailState.reset();
}

bool ExternalPlatform_Rail::IsInitialised() {
    return gpRailState != nullptr && gpRailState->mbInitialised;
}

bool ExternalPlatform_Rail::IsLoadAttempted() {
    return gbRailLoadAttempted;
}

bool ExternalPlatform_Rail::IsLibraryLoaded() {
    return gpRailState != nullptr && gpRailState->mpLibrary != nullptr;
}

RailAchievementManager* ExternalPlatform_Rail::GetManager() {
    return gpRailManager.get();
}

void ExternalPlatform_Rail::ForgetStartAttempt() {
    gbRailLoadAttempted = false;
}

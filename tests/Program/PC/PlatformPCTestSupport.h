// The fixture of the desktop platform object's tests: a Platform_PC over the Linux services
// with every outside source pointed into a scratch folder of the test's own, so no test reads
// or writes the real home, configuration or documents folders and nothing resolves a name
// outside the machine:
// - the environment is a table: HOME = <root>/home, XDG_CONFIG_HOME = <root>/config, and the
//   locale variables a test sets;
// - the game folder (the working directory) is <root>/games/<game>, "adventure" unless a test
//   names another before MakePlatform;
// - the stored settings live in <root>/config/Pellomar Games;
// - the machine's files are read below <root>/machine;
// - names resolve from the offline table, messages go to the standard error stream and web
//   pages are only recorded.
// The executable is "/opt/engine/bin/engine", so the subkey of the folder name is "engine".
#pragma once

#include "CVPlatform.h"
#include "GameEngine/Application/GameEngine.h"
#include "PlatformEnvironment_Headless.h"
#include "PlatformFolders_Linux.h"
#include "PlatformLocale_Linux.h"
#include "PlatformMachine_Linux.h"
#include "PlatformMessageBox_Headless.h"
#include "PlatformNameResolver_Headless.h"
#include "PlatformRegistryStore_Linux.h"
#include "PlatformUrlOpener_Headless.h"
#include "Platform_PC.h"
#include "ResourceDirectory.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform_test {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class PlatformPCFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = fs::temp_directory_path() / ("engine_platform_pc_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot / "home" / "Documents");
        mEnvironment.Set("HOME", Path("home"));
        mEnvironment.Set("XDG_CONFIG_HOME", Path("config"));
        GameEngine::SetExecutablePath("/opt/engine/bin/engine");
        GameEngine::SetRestartRequested(false);
    }

    void TearDown() override {
        mpPlatform.reset();
        for (ResourceConcreteLocation* location : mLocations) {
            delete location;
        }
        ResourceDirectory::ReleaseAll();
        CVPlatform::Destroy();
        GameEngine::SetExecutablePath(nullptr);
        GameEngine::SetRestartRequested(false);
        fs::remove_all(mRoot);
    }

    std::string Path(const fs::path& below) const { return (mRoot / below).string(); }
    std::string StoreFolder() const { return Path(fs::path("config") / "Pellomar Games"); }

    // Makes the platform object over the fixture's services (a second call replaces it).
    void MakePlatform(const Platform_PC::Options& options = Platform_PC::Options()) {
        mpPlatform.reset();
        fs::create_directories(mRoot / "games" / mGame);
        mpFolders = std::make_unique<PlatformFolders_Linux>(mEnvironment, Path(fs::path("games") / mGame));
        mpLocale = std::make_unique<PlatformLocale_Linux>(mEnvironment);
        mpMachine = std::make_unique<PlatformMachine_Linux>(Path("machine"));
        mpRegistry = std::make_unique<PlatformRegistryStore_Linux>(StoreFolder());
        PlatformServices services;
        services.mpFolders = mpFolders.get();
        services.mpLocale = mpLocale.get();
        services.mpMachine = mpMachine.get();
        services.mpRegistry = mpRegistry.get();
        services.mpResolver = &mResolver;
        services.mpMessageBox = &mMessageBox;
        services.mpUrlOpener = &mOpener;
        mpPlatform = std::make_unique<Platform_PC>(services, options);
    }

    // Keeps a location the platform made, for the fixture to destroy as its owner.
    ResourceConcreteLocation* Keep(const Ptr<ResourceConcreteLocation>& location) {
        ResourceConcreteLocation* raw = location.Get();
        if (raw != nullptr && std::find(mLocations.begin(), mLocations.end(), raw) == mLocations.end()) {
            mLocations.push_back(raw);
        }
        return raw;
    }

    fs::path mRoot;
    std::string mGame = "adventure";
    PlatformEnvironment_Headless mEnvironment;
    PlatformNameResolver_Headless mResolver;
    PlatformMessageBox_Headless mMessageBox;
    PlatformUrlOpener_Headless mOpener;
    std::unique_ptr<PlatformFolders_Linux> mpFolders;
    std::unique_ptr<PlatformLocale_Linux> mpLocale;
    std::unique_ptr<PlatformMachine_Linux> mpMachine;
    std::unique_ptr<PlatformRegistryStore_Linux> mpRegistry;
    std::unique_ptr<Platform_PC> mpPlatform;
    std::vector<ResourceConcreteLocation*> mLocations;
};

} // namespace platform_test

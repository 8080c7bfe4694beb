// The fixture of the framer and resource script function tests: a per-test game folder on
// disk, the master location, the tests' cipher key, the engine's Lua state (kept across a
// run, so that tests can read what the description scripts left in it) and a framer.
// Tear-down takes down what start-up would: the framer, the script state, every resource
// set, every location and the directory registry.
#pragma once

#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/System/ResourcePatchSet.h"
#include "Resources/System/ResourceSystem.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace framer_test {

namespace fs = std::filesystem;

class FramerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptManager::Shutdown();
        script_test::UseTestKey();
        PlatformSetClock(&mClock);
        mFolder =
            fs::temp_directory_path() / ("engine_framer_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        ResourceCreateMasterLocation();
        ResourceFramer::Create();
    }

    void TearDown() override {
        ResourceFramer::Destroy();
        ScriptManager::Shutdown();
        ResourcePatchSet::DestroyAll();
        ResourceLogicalLocation::DestroyAll();
        ResourceDirectory::ReleaseAll();
        fs::remove_all(mFolder);
        PlatformSetClock(nullptr);
        script_test::UseNoKey();
    }

    // The absolute path of a folder below the game folder, with a trailing '/'.
    std::string Path(const std::string& relative) const {
        std::string path = (mFolder / relative).string();
        if (path.empty() || path.back() != '/') {
            path += '/';
        }
        return path;
    }

    // Writes an enciphered script (or plain bytes) below the game folder.
    void WriteScript(const std::string& relative, const std::string& text) const {
        WriteBytes(relative, script_test::EncipherSource(text));
    }
    void WriteBytes(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        fs::create_directories((mFolder / relative).parent_path());
        std::ofstream out(mFolder / relative, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Hands a folder below the game folder to the framer (made on disk first).
    void AddFolder(const std::string& relative) const {
        fs::create_directories(mFolder / relative);
        Ptr<ResourceDirectory> directory =
            ResourceDirectory::FindOrCreate(String(Path(relative).c_str()), false);
        ASSERT_TRUE(directory);
        // A folder object made earlier lists what was there then.
        directory->Refresh();
        ResourceFramer::Get()->AddDirectory(directory);
    }

    // Makes the engine's state, so that a run uses it and leaves it for inspection.
    static void UseEngineState() { ScriptManager::Initialize(false, false); }

    // The first result of Lua text run in the engine's state ("<none>" when none).
    static std::string Lua(const std::string& text) { return script_test::Value(text); }

    static bool SetEnabled(const char* name) {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol(name));
        return set && set->IsEnabled();
    }

    VirtualClock_Headless mClock{1000000};
    fs::path mFolder;
};

} // namespace framer_test

// Helpers of the engine life-cycle tests:
// - a platform object whose user and temporary folders are folders of the test under the
//   system's temporary directory, so a whole start finds scripts and files the test wrote
//   there (the user folder is mapped into "<>" above everything else); it keeps the messages
//   shown through it, can refuse the player and can deliver a game folder of the test's;
// - the bytes of a file made by the engine's own writers, with the core services running only
//   for the write;
// - scripts enciphered with the tests' key, which the engine reads from ENGINE_CIPHER_KEY at
//   every start;
// - a virtual clock the application loop advances by 1/60 s at every wait, so every frame
//   has a delta and runs repeat exactly;
// - the expected start-up, shut-down and frame orders, as tables.
#pragma once

#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Application/EngineTrace.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "VirtualClock_Headless.h"

#include "CVPlatform.h"
#include "ResourceDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace lifecycle_test {

namespace fs = std::filesystem;

// The folder the test platform gives as the user folder; its "Temp/" is the temporary one.
inline fs::path& UserFolder() {
    static fs::path sFolder;
    return sFolder;
}

class TestPlatform final : public CVPlatform {
public:
    // Whether the platform refuses the player (as parental controls may); off unless a test
    // turns it on.
    static bool& RefuseAccess() {
        static bool sRefuse = false;
        return sRefuse;
    }
    // The messages shown, as "caption: text".
    static std::vector<std::string>& Messages() {
        static std::vector<std::string> sMessages;
        return sMessages;
    }
    // The folder delivered as the game's own, as the desktop platform delivers the folder the
    // game runs in; empty (no game folder) unless a test sets it.
    static fs::path& GameFolder() {
        static fs::path sFolder;
        return sFolder;
    }
    bool CheckGameAccess() override { return !RefuseAccess(); }
    // Names the kind on the error stream, where a test of a process that ended reads it; it
    // returns, as the interface's default does, and leaves ending the process to the caller.
    void PlatformFatalError(int32_t kind) override {
        std::fprintf(stderr, "platform fatal error %d\n", kind);
        std::fflush(stderr);
    }
    void ShowMessageBox(const String& caption, const String& text, bool) override {
        Messages().push_back(std::string(caption.c_str()) + ": " + text.c_str());
    }
    Ptr<ResourceConcreteLocation> CreateUserLocation(const Symbol& name, const String&) override {
        return ResourceConcreteLocation_Directory::CreateForPath(name, String(UserFolder().string().c_str()),
                                                                 true);
    }
    Ptr<ResourceConcreteLocation> CreateTempLocation(const Symbol& name, const String&) override {
        const fs::path temp = UserFolder() / "Temp";
        return ResourceConcreteLocation_Directory::CreateForPath(name, String(temp.string().c_str()), true);
    }
    String GetUserFolderPath(const String&) override { return String((UserFolder().string() + "/").c_str()); }
    void RequestHardwareReset() override { GameEngine::RequestRestart(); }
    void RegisterGameDirectories() override {
        if (GameFolder().empty()) {
            return;
        }
        const String root((GameFolder().string() + "/").c_str());
        Ptr<ResourceDirectory> directory = ResourceDirectory::FindOrCreate(root, false);
        if (GameDirectorySink sink = GetGameDirectorySink(); directory && sink) {
            sink(directory);
        }
    }
};

inline CVPlatform* MakeTestPlatform() {
    return new TestPlatform();
}

// The bytes write returns, made while the core services run in this process (started without
// locations, stopped once write returns): files a test writes with the engine's own writers
// before the engine under test starts. write registers the types it writes and lets every
// object it made go before it returns.
template <typename Write>
std::vector<uint8_t> WrittenWithServices(Write write) {
    EngineServices::Options options;
    options.mbConfigureLocations = false;
    EngineServices::Start(options);
    std::vector<uint8_t> bytes = write();
    EngineServices::Stop();
    return bytes;
}

inline VirtualClock_Headless& Clock() {
    // The headless program's clock: frames of exactly 1/60 s.
    static VirtualClock_Headless sClock{VirtualClock_Headless::kFrameExactTicksPerSecond,
                                        VirtualClock_Headless::kFrameExactTicksPerSecond};
    return sClock;
}

inline void AdvanceFrame(int32_t milliseconds) {
    if (milliseconds > 0) {
        Clock().AdvanceMs(static_cast<uint64_t>(milliseconds));
    } else {
        Clock().AdvanceFrame();
    }
}

// Enciphers source text with a key (the tests' unless given, as hex) into the user folder.
inline void WriteScript(const std::string& name, const std::string& text,
                        const char* keyHex = ENGINE_TEST_SCRIPT_KEY) {
    ASSERT_TRUE(CryptoKeys::SetCipherKeyFromHex(keyHex));
    Blowfish::ReleaseGlobal();
    ASSERT_TRUE(Blowfish::InitGlobal());
    std::vector<uint8_t> bytes(4 + text.size(), 0);
    std::memcpy(bytes.data() + 4, text.data(), text.size());
    BlowfishPtr key = GetDefaultCipherKeyContext();
    ASSERT_TRUE(key && ScriptManager::EncipherChunk(*key, bytes.data(), bytes.size()));
    std::ofstream file(UserFolder() / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the sample game's files (not its build notes, and not its boot script unless asked) into
// the user folder and puts the sample's key in the environment, so a test runs the engine on the
// sample with a boot script of its own.
inline void CopySampleGame(bool withBootScript) {
    for (const fs::directory_entry& entry : fs::directory_iterator(ENGINE_SAMPLE_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() != ".cmake" &&
            (withBootScript || entry.path().filename() != "_boot.lua")) {
            fs::copy_file(entry.path(), UserFolder() / entry.path().filename());
        }
    }
    setenv("ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY, 1);
}

// Each test gets a fresh user folder, the test platform, the virtual clock, the tests' key in
// the environment and a process state as new; the engine is shut down afterwards.
class LifecycleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        UserFolder() =
            fs::temp_directory_path() / ("engine_lifecycle_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(UserFolder());
        fs::create_directories(UserFolder() / "Temp");
        setenv("ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY, 1);
        CVPlatform::SetFactory(&MakeTestPlatform);
        TestPlatform::RefuseAccess() = false;
        TestPlatform::Messages().clear();
        TestPlatform::GameFolder().clear();
        PlatformSetClock(&Clock());
        PlatformApplication::SetWaitHook(&AdvanceFrame);
        PlatformApplication::ClearMessages();
        GameEngine::ResetProcessStateForTests();
        GameEngine::SetRestartRequested(false);
        GameEngine::SetTimeScale(1.0f);
    }

    void TearDown() override {
        GameEngine::SetRestartRequested(false);
        GameEngine::Shutdown();
        EngineTrace::SetEnabled(false);
        GameEngine::SetPassObserver(nullptr);
        ScriptManager::SetBootScript(String(), false);
        PlatformApplication::SetWaitHook(nullptr);
        PlatformApplication::ClearMessages();
        PlatformSetClock(nullptr);
        CVPlatform::SetFactory(nullptr);
        TestPlatform::GameFolder().clear();
        unsetenv("ENGINE_CIPHER_KEY");
        fs::remove_all(UserFolder());
    }
};

struct ExpectedStep {
    int32_t mStep;
    const char* mpLabel;
    bool mbEmpty;
};

// The start-up order: 35 steps, each named by its first operation; the empty ones belong to
// subsystems not built yet.
inline const std::vector<ExpectedStep>& ExpectedStartup() {
    static const std::vector<ExpectedStep> sSteps = {
        {1, "GameEngine::mCommandLine", false},
        {2, "GameEngine::mProcessStartTime", false},
        {3, "Thread::ShutdownRegistry", false},
        {4, "CVAllocator::Initialize", false},
        {5, "SyncEventPool::Initialize", false},
        {6, "Thread::InitializeRegistry", false},
        {7, "ResourceLocation::InitializeListLock", false},
        {8, "EventLog::InitializeRegistry", false},
        {9, "RegisterEngineTypes", false},
        {10, "Timer::ResetFrameClock", false},
        {11, "HandleObjectCache::Create", false},
        {12, "CVPlatform::Create", false},
        {13, "JobScheduler::Create", false},
        {14, "LargeBlockHeap::Create", false},
        {15, "MTQueuedActionQueue::CreateQueues", false},
        {16, "LightShadowCache::Create", true},
        {17, "DataStreamContainerCache::Create", false},
        {18, "GameEngine::mhPreferences", false},
        {19, "CCorvNetCore::Create", false},
        {20, "GameEngine::InitializeGraphics", false},
        {20, "RenderFrameHeapCreate", false},
        {20, "EffectFeatures::InitializeBitLayout", false},
        {20, "EffectShaderStages::Initialize", false},
        {20, "RenderUtility::Initialize", false},
        {20, "RenderConfig::Create", false},
        {20, "EffectNameTables::Initialize", false},
        {21, "ResourceSystem::CreateMasterLocation", false},
        {22, "CVPlatform::CreateUserLocation", false},
        {23, "CVPlatform::CreateTempLocation", false},
        {24, "GameEngine::LoadUserPreferences", false},
        {25, "CVPlatform::AttachPreferenceCallback", false},
        {26, "AsyncLoadManager::Create", false},
        {27, "RenderUtility::LoadDefaultFont", false},
        {27, "EffectTables::Initialize", false},
        {28, "SoundSystem::Create", false},
        {28, "TransitionMap::RegisterModuleDefaults", false},
        {29, "CommandBuilder::RegisterAll", false},
        {30, "GameLogic::LoadRuntimeProperties", false},
        {31, "GameEngine::InitializeWindowPreferences", false},
        {32, "GFXResourceManager::Create", false},
        {33, "ScriptManager::Initialize", false},
        {34, "DlgManager::Create", false},
        {35, "Thread::GetCurrentRecord", false},
    };
    return sSteps;
}

// The shut-down order: 23 steps (step 16 has a part for sound and one for mail).
inline const std::vector<ExpectedStep>& ExpectedShutdown() {
    static const std::vector<ExpectedStep> sSteps = {
        {1, "MTQueuedActionQueue::Process", false},
        {2, "LightShadowCache::Destroy", false},
        {3, "GameEngine::AddPlayStatistics", false},
        {4, "GlobalPrefsObject::ShutdownAll", false},
        {5, "ScriptShutdownCallback", false},
        {6, "Scene::CloseAll", false},
        {6, "LanguageDatabase::ReleaseActive", false},
        {7, "InputMapper::DestroyAll", false},
        {7, "PlaybackController::KillAll", false},
        {8, "PropertySet::ProcessPendingCallbacks", false},
        {8, "DialogManager::Clear", false},
        {9, "ScriptManager::Shutdown", false},
        {10, "CCorvNetCore::Destroy", false},
        {11, "ActingPalette::ReleaseAll", false},
        {11, "DialogUI::Clear", false},
        {11, "DialogManager::Shutdown", false},
        {11, "DlgManager::Shutdown", false},
        {12, "SaveLoadManager::Destroy", false},
        {12, "PlaybackController::DeleteUnreferenced", false},
        {13, "RenderThread::Suspend", false},
        {13, "RenderUtility::ReleaseResources", false},
        {13, "RenderConfig::Destroy", false},
        {13, "RenderFrameHeapDestroy", false},
        {14, "RenderDevice::Shutdown", false},
        {14, "RenderUtility::Shutdown", false},
        {14, "EffectTables::Shutdown", false},
        {14, "EffectShaderStages::Shutdown", false},
        {15, "JobCallbacks::Wait", false},
        {15, "PlaybackController::DeleteUnreferenced", false},
        {16, "SoundSystem::Destroy", false},
        {16, "PlaybackController::DeleteUnreferenced", false},
        {16, "CVGMail::Shutdown", false},
        {17, "PlatformShutdownApplication", false},
        {18, "Blowfish::ReleaseGlobal", false},
        {19, "HandleObjectCache::Destroy", false},
        {20, "ResourceFramer::Destroy", false},
        {21, "JobScheduler::Destroy", false},
        {22, "CVAllocator::Shutdown", false},
        {23, "GameEngine::mbStarted", false},
    };
    return sSteps;
}

// The entries of one kind, as "step label [empty]" texts for readable comparisons.
inline std::vector<std::string> Describe(const std::vector<EngineTraceEntry>& entries,
                                         EngineTraceEntry::Kind kind) {
    std::vector<std::string> texts;
    for (const EngineTraceEntry& entry : entries) {
        if (entry.mKind == kind) {
            texts.push_back(std::to_string(entry.mStep) + " " + entry.mpLabel +
                            (entry.mbEmpty ? " [empty]" : ""));
        }
    }
    return texts;
}

inline std::vector<std::string> Describe(const std::vector<ExpectedStep>& steps) {
    std::vector<std::string> texts;
    for (const ExpectedStep& step : steps) {
        texts.push_back(std::to_string(step.mStep) + " " + step.mpLabel + (step.mbEmpty ? " [empty]" : ""));
    }
    return texts;
}

} // namespace lifecycle_test

// Whole engine runs over the built sample game, each beside a floor in the same run:
// - EngineStartup: start-up, frames until the one that runs the boot script, shut-down.
//   Reference: what such a start cannot avoid: as many threads started and joined as the
//   engine's start leaves running, the sample's files read, and its scripts run from their
//   plain text in a bare Lua state (the engine functions they call stubbed).
// - EngineLoop: one frame of the booted sample (GameEngine::Loop, every frame with a delta of
//   1/60 s from a virtual clock). Reference: a loop calling only the frame-time update on the
//   monotonic clock. The counter HeapGrowth is the engine heap's peak growth over the steady
//   frames measured (0: no engine-heap allocation in a steady frame).
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Script/ScriptManager.h"
#include "VirtualClock_Headless.h"

#include "PlatformClock.h"
#include "PlatformMessageBox_Headless.h"
#include "PlatformServices_Linux.h"
#include "Platform_PC.h"

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

VirtualClock_Headless gClock{VirtualClock_Headless::kFrameExactTicksPerSecond,
                             VirtualClock_Headless::kFrameExactTicksPerSecond};

void AdvanceFrame(int32_t milliseconds) {
    if (milliseconds > 0) {
        gClock.AdvanceMs(static_cast<uint64_t>(milliseconds));
    } else {
        gClock.AdvanceFrame();
    }
}

// The process's thread count now.
int32_t ThreadCount() {
    int32_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(tasks);
    }
    return count;
}

// The engine program's platform object (the machine's services, no network monitor).
CVPlatform* MakePlatform() {
    static PlatformServices_Linux services;
    static PlatformMessageBox_Headless messageBox;
    return new Platform_PC(services.GetServices(&messageBox), Platform_PC::Options());
}

// Enters the built sample as the game folder, with its key, on the virtual clock; the user's
// folders are the benchmark's own.
void EnterSample() {
    static const bool sEntered = [] {
        const fs::path home =
            fs::temp_directory_path() / ("engine_lifecycle_bench_" + std::to_string(getpid()));
        fs::create_directories(home / "documents");
        fs::create_directories(home / "config");
        setenv("XDG_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        CVPlatform::SetFactory(&MakePlatform);
        setenv("ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY, 1);
        if (chdir(ENGINE_SAMPLE_DIR) != 0) {
            std::abort();
        }
        PlatformSetClock(&gClock);
        PlatformApplication::SetWaitHook(&AdvanceFrame);
        return true;
    }();
    (void)sEntered;
}

// Starts the engine and runs frames until the boot script has run; false when it never does.
bool StartAndBoot(int32_t& threads) {
    GameEngine::ResetProcessStateForTests();
    // A warm process: the sample's boot script restarts only after a cold start.
    GameEngine::SetResetReason(GameEngine::kResetByScript, true);
    if (!GameEngine::Startup(nullptr)) {
        return false;
    }
    threads = ThreadCount();
    ScriptManager::SetCurrentScriptName(String());
    ScriptManager::SetBootScript(String("_boot.lua"), false);
    PlatformInitializeApplication();
    GameWindow::GetGlobal()->Show(true);
    for (int frame = 0; frame < 10; ++frame) {
        AdvanceFrame(0);
        GameEngine::Loop();
        if (!ScriptManager::GetCurrentScriptName().empty()) {
            return true;
        }
    }
    return false;
}

void EngineStartup(benchmark::State& state) {
    EnterSample();
    int32_t threads = 0;
    for (auto _ : state) {
        if (!StartAndBoot(threads)) {
            state.SkipWithError("the sample's boot script did not run");
            GameEngine::Shutdown();
            break;
        }
        GameEngine::SetRestartRequested(false);
        GameEngine::Shutdown();
    }
    state.counters["Threads"] = threads;
}

int LuaStub(lua_State*) {
    return 0;
}

void StartupReference(benchmark::State& state) {
    EnterSample();
    // As many threads as a start leaves running beyond the main thread.
    int32_t threads = 0;
    StartAndBoot(threads);
    GameEngine::SetRestartRequested(false);
    GameEngine::Shutdown();
    const int32_t extra = threads > 1 ? threads - 1 : 0;
    std::vector<std::string> scripts;
    for (const char* name : {"_resdesc_sample.lua", "_project.lua", "_boot.lua"}) {
        std::ifstream file(fs::path(ENGINE_SAMPLE_SOURCE_DIR) / name, std::ios::binary);
        scripts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (int32_t i = 0; i < extra; ++i) {
            workers.emplace_back([] {});
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        size_t bytes = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(ENGINE_SAMPLE_DIR)) {
            if (entry.is_regular_file()) {
                std::ifstream file(entry.path(), std::ios::binary);
                std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                bytes += content.size();
            }
        }
        benchmark::DoNotOptimize(bytes);
        lua_State* lua = luaL_newstate();
        luaL_openlibs(lua);
        for (const char* name : {"CreateResourceLocationConfiguration",
                                 "RegisterResourceLocationConfiguration", "GameEngine_AddBuildVersionInfo",
                                 "GameSetName", "GetResetCode", "SetResetUserBit", "ResetEngine"}) {
            lua_register(lua, name, &LuaStub);
        }
        for (const std::string& script : scripts) {
            if (luaL_loadbuffer(lua, script.data(), script.size(), "script") == LUA_OK) {
                lua_pcall(lua, 0, 0, 0);
            } else {
                lua_pop(lua, 1);
            }
        }
        lua_close(lua);
    }
    state.counters["Threads"] = extra + 1;
}

void EngineLoop(benchmark::State& state) {
    EnterSample();
    int32_t threads = 0;
    if (!StartAndBoot(threads)) {
        state.SkipWithError("the sample's boot script did not run");
        GameEngine::Shutdown();
        return;
    }
    // Steady state: the frames after the boot.
    for (int frame = 0; frame < 200; ++frame) {
        AdvanceFrame(0);
        GameEngine::Loop();
    }
    // The job workers the start made take their scratch areas from the engine heap when they
    // first run, which on a busy machine can be late: let them, so the count below is the
    // frames' own.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Counts from 0: any block handed out during the measured frames raises the peak.
    EngineHeap::BeginPeakMeasure();
    for (auto _ : state) {
        gClock.AdvanceFrame();
        benchmark::DoNotOptimize(GameEngine::Loop());
    }
    const int64_t peak = EngineHeap::EndPeakMeasure();
    state.counters["HeapGrowth"] = static_cast<double>(peak);
    GameEngine::SetRestartRequested(false);
    GameEngine::Shutdown();
}

void LoopReference(benchmark::State& state) {
    PlatformSetClock(nullptr);
    for (auto _ : state) {
        GameEngine::AdvanceFrameTime();
        benchmark::DoNotOptimize(GameEngine::GetFrameDelta());
    }
    PlatformSetClock(&gClock);
}

} // namespace

BENCHMARK(StartupReference)->Name("EngineStartup/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(EngineStartup)->Name("EngineStartup/Engine")->Unit(benchmark::kMillisecond);
BENCHMARK(LoopReference)->Name("EngineLoop/Reference");
BENCHMARK(EngineLoop)->Name("EngineLoop/Engine");

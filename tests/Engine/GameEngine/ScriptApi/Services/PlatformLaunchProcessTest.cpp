// Launching a real program from a script thread: the desktop platform object over the Linux
// launcher, with launching switched on in the test's own environment table and a game folder
// holding the tests' probe program. The exit code reaches the waiting thread through the main
// thread's action queue; a paused thread gets it when woken; a killed one never does; refused
// launches answer false without waiting.
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "Meta/Handles/MainThreadActions.h"
#include "PlatformEnvironment_Headless.h"
#include "PlatformFolders_Linux.h"
#include "PlatformProcessLauncher_Linux.h"
#include "Platform_PC.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace platform_launch_process_test {

namespace fs = std::filesystem;

class PlatformLaunchProcessTest : public script_api_test::ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        // The exit code comes back through the main thread's action queues, which another
        // test of the program may have shut, as the engine's shut-down does.
        MTQueuedActionQueues::Initialize();
        mGame = mFolder / "game";
        fs::create_directories(mGame);
        fs::copy_file(ENGINE_EXIT_CODE_PROBE, mGame / "probe");
        mEnvironment.Set(PlatformProcessLauncher_Linux::kSwitchVariable, "1");
        mpFolders = std::make_unique<PlatformFolders_Linux>(mEnvironment, mGame.string());
        mpLauncher = std::make_unique<PlatformProcessLauncher_Linux>(mEnvironment);
        sServices = PlatformServices();
        sServices.mpFolders = mpFolders.get();
        sServices.mpProcessLauncher = mpLauncher.get();
        CVPlatform::Destroy();
        CVPlatform::SetFactory(
            []() -> CVPlatform* { return new Platform_PC(sServices, Platform_PC::Options()); });
        CVPlatform::Create();
        CVPlatform::SetFactory(nullptr);
    }
    void TearDown() override {
        CVPlatform::Destroy();
        MTQueuedActionQueues::Shutdown();
        ScriptApiFixture::TearDown();
    }

    // Runs frames (the queued actions first, as the game loop does) until the Lua condition
    // holds; false after ten seconds.
    bool RunUntil(const std::string& condition) {
        for (int attempt = 0; attempt < 10000; ++attempt) {
            MTQueuedActionQueues::ProcessSecond(64);
            Frame();
            if (Call("return " + condition) == "boolean:true") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static inline PlatformServices sServices;
    fs::path mGame;
    PlatformEnvironment_Headless mEnvironment;
    std::unique_ptr<PlatformFolders_Linux> mpFolders;
    std::unique_ptr<PlatformProcessLauncher_Linux> mpLauncher;
};

TEST_F(PlatformLaunchProcessTest, TheExitCodeReachesTheWaitingThread) {
    Run("step = 0 ThreadStart(function() step = 1 code = PlatformLaunchProcess('probe 3') step = 2 end)");
    EXPECT_EQ(Call("return step"), "number:1");
    ASSERT_TRUE(RunUntil("step == 2"));
    EXPECT_EQ(Call("return code"), "number:3");

    // Quoted arguments stay whole: the probe counts its arguments.
    Run("ThreadStart(function() count = PlatformLaunchProcess('\"probe\" argc \"a b\" c') end)");
    ASSERT_TRUE(RunUntil("count ~= nil"));
    EXPECT_EQ(Call("return count"), "number:4");
}

TEST_F(PlatformLaunchProcessTest, APausedThreadGetsTheCodeWhenWokenAndAKilledOneNever) {
    Run("paused = ThreadStart(function() pausedCode = PlatformLaunchProcess('probe 5') end) "
        "ThreadSleep(paused)");
    Run("killed = ThreadStart(function() killedCode = PlatformLaunchProcess('probe 6') end) "
        "ThreadKill(killed)");
    Run("ThreadStart(function() lastCode = PlatformLaunchProcess('probe 7') end)");
    ASSERT_TRUE(RunUntil("lastCode ~= nil"));
    // The other two programs, started first, have ended by now or end shortly; their actions
    // run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    MTQueuedActionQueues::ProcessSecond(64);
    Frame();
    EXPECT_EQ(Call("return pausedCode, killedCode"), "nil: | nil:");
    Call("ThreadWake(paused)");
    ASSERT_TRUE(RunUntil("pausedCode ~= nil"));
    EXPECT_EQ(Call("return pausedCode, killedCode"), "number:5 | nil:");
}

TEST_F(PlatformLaunchProcessTest, RefusedLaunchesAnswerFalseAtOnce) {
    fs::create_directories(mFolder / "outside");
    fs::copy_file(ENGINE_EXIT_CODE_PROBE, mFolder / "outside" / "probe");
    const std::string outside = (mFolder / "outside" / "probe").string();
    const std::string lines[] = {
        "", "   ", "missing 1", "../outside/probe 1", outside + " 1", "/bin/sh -c exit"};
    for (const std::string& line : lines) {
        Run("step = 0 ThreadStart(function() result = PlatformLaunchProcess([[" + line + "]]) step = 1 end)");
        EXPECT_EQ(Call("return step, result"), "number:1 | boolean:false") << line;
    }
    // Switched off: even the game's own program does not start.
    mEnvironment.Unset(PlatformProcessLauncher_Linux::kSwitchVariable);
    Run("step = 0 ThreadStart(function() result = PlatformLaunchProcess('probe 3') step = 1 end)");
    EXPECT_EQ(Call("return step, result"), "number:1 | boolean:false");
}

} // namespace platform_launch_process_test

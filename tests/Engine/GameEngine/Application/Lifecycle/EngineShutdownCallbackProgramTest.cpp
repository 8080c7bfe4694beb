// The engine program calls the script shutdown callback when a start ends, while the scripts'
// state still exists: at the frame limit, and before a restart the boot script asked for. The
// boot script of the test's game registers (or registers and clears) a callback that appends a
// line to a file of the game folder.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace engine_shutdown_callback_program_test {

using namespace engine_program_test;

constexpr const char* kCallback = R"lua(
function OnShutdown()
    local out = io.open("shutdown.txt", "a")
    out:write("shutdown at reset code ", GetResetCode(), "\n")
    out:close()
end
RegisterShutdownCallback("OnShutdown")
)lua";

TEST(EngineShutdownCallbackProgramTest, TheCallbackRunsWhenEachStartEnds) {
    struct Case {
        const char* mName;
        std::string mBoot;
        const char* mExpected;
    };
    const Case cases[] = {
        {"FrameLimit", kCallback, "shutdown at reset code 1\n"},
        {"Cleared", std::string(kCallback) + "RegisterShutdownCallback('')\n", ""},
        // The first start asks for the restart (so its shutdown hears reset code 2 already);
        // the second, restarted, runs to the frame limit.
        {"Restart", std::string(kCallback) + "if GetResetCode() == 1 then ResetEngine() end\n",
         "shutdown at reset code 2\nshutdown at reset code 2\n"},
    };
    for (const Case& test : cases) {
        EngineProgram program(std::string("ShutdownCallback") + test.mName);
        GameFolder game(program.Root() / "Game");
        game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_boot.lua", test.mBoot, ENGINE_TEST_SCRIPT_KEY);
        const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 3),
                                           {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}}, game.Path());
        ASSERT_EQ(run.mExitCode, 0) << test.mName << run.mOut << run.mErr;
        EXPECT_EQ(ReadText(game.Path() / "shutdown.txt"), test.mExpected) << test.mName;
    }
}

} // namespace engine_shutdown_callback_program_test

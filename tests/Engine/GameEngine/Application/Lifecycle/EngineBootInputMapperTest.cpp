// The engine program on a game whose boot script creates an input map before any input function
// has run: the resource name finds its class by the extension "imap", which start-up alone must
// have registered.
#include "EngineProgramTestSupport.h"

#include <string>

namespace engine_boot_input_mapper_test {

using namespace engine_program_test;

TEST(EngineBootInputMapperTest, ABootScriptCreatesAnInputMapBeforeAnyInputFunctionRuns) {
    EngineProgram program("BootInputMapper");
    GameFolder game(program.Root() / "InputMapGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua",
                     "local created = Create('boot.imap')\n"
                     "GameSetName('created ' .. tostring(created))\n",
                     ENGINE_TEST_SCRIPT_KEY);

    const ProgramRun run =
        program.Run(EngineProgram::Headless(game.Path(), 3), {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_NE(run.mOut.find("game name \"created true\""), std::string::npos) << run.mOut << run.mErr;
}

} // namespace engine_boot_input_mapper_test

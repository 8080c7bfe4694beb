// The engine program on game folders of the test's own: the sound system comes up at start-up
// in event-system mode when the folder holds both master banks, in low-level mode when the
// strings bank is missing, and the program says which after each start.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace engine_sound_run_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

TEST(EngineSoundRunTest, TheProgramReportsTheSoundModeItsGameFolderAllows) {
    struct Case {
        const char* mpName;
        bool mbStringsBank;
        const char* mpExpected;
    };
    const Case cases[] = {
        {"Banks", true, "engine: start 1: sound: event-system mode, 5 buses from the banks\n"},
        {"NoStrings", false, "engine: start 1: sound: low-level mode, 5 buses built in\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        EngineProgram program(std::string("Sound") + c.mpName);
        GameFolder game(program.Root() / "game");
        game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_boot.lua", "GameSetName(\"Sound Game\")\n", ENGINE_TEST_SCRIPT_KEY);
        game.WriteFile("tone.wav", sound_test::MakeWav(4800));
        const std::string master = sound_test::Bank(
            sound_test::FiveBuses(), sound_test::EventJson("{3f1c0a52-0000-4000-8000-0000000000a1}",
                                                           "event:/Tone", "{\"file\": \"tone.wav\"}"));
        game.WriteFile("Master Bank.bank", std::vector<uint8_t>(master.begin(), master.end()));
        if (c.mbStringsBank) {
            const std::string strings = sound_test::Bank("", "");
            game.WriteFile("Master Bank.strings.bank", std::vector<uint8_t>(strings.begin(), strings.end()));
        }
        const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 5),
                                           {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        EXPECT_EQ(run.mExitCode, 0) << run.mErr;
        EXPECT_NE(run.mOut.find(c.mpExpected), std::string::npos) << run.mOut;
        EXPECT_NE(run.mOut.find("ran 5 frames"), std::string::npos) << run.mOut;
    }
}

} // namespace engine_sound_run_test

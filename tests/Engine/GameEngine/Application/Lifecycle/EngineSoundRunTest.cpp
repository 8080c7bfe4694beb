// The engine program on game folders of the test's own: the sound system comes up at start-up
// in event-system mode when the folder holds both master banks, in low-level mode when the
// strings bank is missing, and the program says which after each start, with the channels the
// start played: the boot script plays an event by name (known only in event-system mode) and a
// sound file, each followed to its end on the audio thread.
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
        const char* mpChannels;
    };
    const Case cases[] = {
        {"Banks", true, "engine: start 1: sound: event-system mode, 5 buses from the banks\n",
         "engine: start 1: sound: 2 channels started, 2 ended\n"},
        {"NoStrings", false, "engine: start 1: sound: low-level mode, 5 buses built in\n",
         "engine: start 1: sound: 1 channels started, 1 ended\n"},
    };
    // Follows a controller until it ends: it ends with its channel, and each frame waits until the
    // audio thread has played on (headless frames pass faster than real time). The wait is long
    // enough for an audio thread kept off the processor by a busy machine to catch up, and the
    // run has frames to spare: the tone takes six.
    const char* boot = "GameSetName(\"Sound Game\")\n"
                       "function Follow(c)\n"
                       "    if c == nil then return end\n"
                       "    ControllerDisableTimeSync(c, true)\n"
                       "    local position = -1\n"
                       "    while ControllerIsPlaying(c) do\n"
                       "        for _ = 1, 20000 do\n"
                       "            local now = SoundGetRawTime(c)\n"
                       "            if now ~= position then position = now break end\n"
                       "        end\n"
                       "        WaitForNextFrame()\n"
                       "    end\n"
                       "end\n"
                       "ThreadStart(function() Follow(SoundPlayEventByName('event:/Tone')) "
                       "Follow(SoundPlay('tone.wav')) end)\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        EngineProgram program(std::string("Sound") + c.mpName);
        GameFolder game(program.Root() / "game");
        game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_boot.lua", boot, ENGINE_TEST_SCRIPT_KEY);
        game.WriteFile("tone.wav", sound_test::MakeWav(4800));
        const std::string master = sound_test::Bank(
            sound_test::FiveBuses(), sound_test::EventJson("{3f1c0a52-0000-4000-8000-0000000000a1}",
                                                           "event:/Tone", "{\"file\": \"tone.wav\"}"));
        game.WriteFile("Master Bank.bank", std::vector<uint8_t>(master.begin(), master.end()));
        if (c.mbStringsBank) {
            const std::string strings = sound_test::Bank("", "");
            game.WriteFile("Master Bank.strings.bank", std::vector<uint8_t>(strings.begin(), strings.end()));
        }
        const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 120),
                                           {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        EXPECT_EQ(run.mExitCode, 0) << run.mErr;
        EXPECT_NE(run.mOut.find(c.mpExpected), std::string::npos) << run.mOut;
        EXPECT_NE(run.mOut.find(c.mpChannels), std::string::npos) << run.mOut;
        EXPECT_NE(run.mOut.find("ran 120 frames"), std::string::npos) << run.mOut;
        EXPECT_EQ(run.mErr, "") << "every script ran";
    }
}

} // namespace engine_sound_run_test

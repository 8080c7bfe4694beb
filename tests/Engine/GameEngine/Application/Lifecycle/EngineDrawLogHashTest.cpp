// The engine program on the sample with the null device hashing its context calls
// (--draw-log-hash): two runs, each in a documents folder of its own, print the same hash after
// the same frame, so a frame's draws do not depend on timing, thread order or addresses; a game
// whose boot restarts the same way but opens no scene prints another hash, so the sample's
// hash covers its meshes' draws.
#include "EngineProgramTestSupport.h"

namespace engine_draw_log_hash_test {

using namespace engine_program_test;

// The hash the run printed after its last frame of start 2 (the sample restarts once), or "".
std::string DrawLogHash(const ProgramRun& run) {
    const std::string prefix = "engine: start 2: draw log hash after frame 30: ";
    const size_t at = run.mOut.find(prefix);
    return at == std::string::npos ? std::string() : run.mOut.substr(at + prefix.size(), 16);
}

TEST(EngineDrawLogHashTest, TwoRunsOfTheSampleGiveTheSameDrawLogHash) {
    std::string hashes[2];
    for (int i = 0; i < 2; ++i) {
        EngineProgram program("draw_log_hash_" + std::to_string(i));
        std::vector<std::string> arguments = EngineProgram::Headless(ENGINE_SAMPLE_DIR, 30);
        arguments.push_back("--draw-log-hash");
        const ProgramRun run = program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY}});
        ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
        EXPECT_NE(run.mOut.find("scenes open at its last frame: sample.scene"), std::string::npos)
            << run.mOut;
        hashes[i] = DrawLogHash(run);
        ASSERT_EQ(hashes[i].size(), 16u) << run.mOut;
    }
    EXPECT_EQ(hashes[0], hashes[1]);

    EngineProgram program("draw_log_hash_no_scene");
    GameFolder game(program.Root() / "NoSceneGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", "if GetResetCode() == 1 then ResetEngine() end\n", ENGINE_TEST_SCRIPT_KEY);
    std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 30);
    arguments.push_back("--draw-log-hash");
    const ProgramRun run = program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mOut.find("scenes open at its last frame: sample.scene"), std::string::npos) << run.mOut;
    const std::string empty = DrawLogHash(run);
    ASSERT_EQ(empty.size(), 16u) << run.mOut;
    EXPECT_NE(empty, hashes[0]) << "a run drawing no meshes gives the sample's hash";
}

TEST(EngineDrawLogHashTest, TheHashNeedsAFrameLimitAndTheNullDevice) {
    EngineProgram program("draw_log_hash_usage");
    const ProgramRun noFrames = program.Run({"--headless", "--draw-log-hash"});
    EXPECT_EQ(noFrames.mExitCode, 2);
    EXPECT_NE(noFrames.mErr.find("--draw-log-hash needs --frames N"), std::string::npos) << noFrames.mErr;
    const ProgramRun withGL = program.Run({"--headless", "--gl", "--frames", "1", "--draw-log-hash"});
    EXPECT_EQ(withGL.mExitCode, 2);
}

} // namespace engine_draw_log_hash_test

// The engine program on the sample with the null device hashing its context calls
// (--draw-log-hash): two runs, each in a documents folder of its own, print the same hash after
// the same frame, so a frame's draws do not depend on timing, thread order or addresses; a game
// whose boot restarts the same way but opens no scene prints another hash, so the sample's
// hash covers its meshes' draws. --draw-log writes the calls the hash covers into a file.
#include "EngineProgramTestSupport.h"

#include <cstdio>
#include <sstream>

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
    // The call log's file likewise, and neither run wrote it.
    const fs::path log = program.Root() / "calls.log";
    const ProgramRun logNoFrames = program.Run({"--headless", "--draw-log", log.string()});
    EXPECT_EQ(logNoFrames.mExitCode, 2);
    EXPECT_NE(logNoFrames.mErr.find("--draw-log needs --frames N (1 or more) and the null device"),
              std::string::npos)
        << logNoFrames.mErr;
    const ProgramRun logWithGL =
        program.Run({"--headless", "--gl", "--frames", "1", "--draw-log", log.string()});
    EXPECT_EQ(logWithGL.mExitCode, 2);
    EXPECT_NE(logWithGL.mErr.find("--draw-log needs --frames N (1 or more) and the null device"),
              std::string::npos)
        << logWithGL.mErr;
    EXPECT_FALSE(fs::exists(log));
}

// The 64-bit FNV-1a hash of text, as the null device hashes its lines (each with its line feed).
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : text) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    }
    return hash;
}

// --draw-log FILE (a relative FILE from the folder the program started in) holds the null
// device's calls after the last frame of each start, whose hash is the one --draw-log-hash
// prints, then its live textures; the sample's meshes are drawn inside the passes that name
// them. A write that fails (here: the file beside FILE that is renamed over it cannot be made)
// says so, ends the run with 1 and leaves the old FILE as it was.
TEST(EngineDrawLogHashTest, TheDrawLogFileHoldsTheHashedCallsAndAFailedWriteKeepsTheOldFile) {
    EngineProgram program("draw_log_file");
    std::vector<std::string> arguments = EngineProgram::Headless(ENGINE_SAMPLE_DIR, 30);
    arguments.insert(arguments.end(), {"--draw-log-hash", "--draw-log", "calls.log"});
    const ProgramRun run = program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    const fs::path log = program.Root() / "calls.log";
    EXPECT_NE(run.mOut.find("engine: start 2: draw log of frame 30 written to " + log.string() + " ("),
              std::string::npos)
        << run.mOut;
    const std::string text = ReadText(log);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    EXPECT_FALSE(fs::exists(program.Root() / "calls.log.partial"));
    // The calls, then the textures.
    const size_t textures = text.find("Live texture ");
    ASSERT_NE(textures, std::string::npos);
    ASSERT_EQ(text[textures - 1], '\n');
    const std::string calls = text.substr(0, textures);
    EXPECT_EQ(text.find("\nPass ", textures), std::string::npos) << "no call after the textures";
    char hash[17];
    std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(Fnv1a(calls)));
    EXPECT_EQ(DrawLogHash(run), hash);
    // Every pass ends before the next begins, and the meshes' draws are inside passes.
    std::istringstream lines(calls);
    std::string line;
    int open = 0;
    int passes = 0;
    int drawsInPasses = 0;
    int drawsOutside = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("Pass ", 0) == 0) {
            EXPECT_EQ(open, 0) << line;
            open = 1;
            ++passes;
        } else if (line == "End Pass") {
            EXPECT_EQ(open, 1);
            open = 0;
        } else if (line.rfind("DrawIndexed ", 0) == 0) {
            (open != 0 ? drawsInPasses : drawsOutside) += 1;
        }
    }
    EXPECT_EQ(open, 0);
    EXPECT_GT(passes, 30);
    EXPECT_GT(drawsInPasses, 0);
    EXPECT_EQ(drawsOutside, 0);

    // The file beside it cannot be made: the old file stays.
    fs::create_directories(program.Root() / "calls.log.partial");
    const ProgramRun failed = program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY}});
    EXPECT_EQ(failed.mExitCode, 1) << failed.mOut << failed.mErr;
    EXPECT_NE(failed.mErr.find("engine: start 2: the draw log " + log.string() + " was not written: "),
              std::string::npos)
        << failed.mErr;
    EXPECT_EQ(ReadText(log), text);
}

} // namespace engine_draw_log_hash_test

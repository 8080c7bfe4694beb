// The engine program on a copy of the built sample game whose boot script, thirty times, makes
// a movie agent on the sample scene, plays the movie writer's file to its end and destroys the
// agent a frame later: the agent's render object and player go while the frames that uploaded
// the movie's pictures into its textures, bound them and marked them used may still be queued
// or executing on the render thread. Those frames must find the textures alive: the run ends
// cleanly (no device fault, which ends the program, and no sanitizer report in the sanitizer
// builds), and every movie played to its end. Once on the null device and once through OpenGL.
//
// The OpenGL run skips only when the program says no EGL display opens; with ENGINE_REQUIRE_GL
// set (CI) that fails instead.
#include "EngineProgramTestSupport.h"

#include "MovieWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace engine_movie_agent_cycle_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

constexpr int kCycles = 30;

// Each cycle writes "<cycle> <status>" once the movie finished (or 600 frames passed), then the
// agent goes and one frame passes; the program quits after the last.
std::string CycleBootScript() {
    return R"lua(GameSetName("Sample")
SceneOpen("sample.scene")
ThreadStart(function()
    for _ = 1, 60 do
        if AgentExists("SampleCamera") then
            break
        end
        WaitForNextFrame()
    end
    local out = io.open("cycles.txt", "w")
    for cycle = 1, )lua" +
           std::to_string(kCycles) + R"lua( do
        local name = "movie" .. cycle
        AgentCreate(name, "module_hls.prop")
        AgentSetProperty(name, "Movie - Source", "movie.mkv")
        local frames = 0
        while MovieGetStatus(name) ~= "finished" and frames < 600 do
            WaitForNextFrame()
            frames = frames + 1
        end
        out:write(cycle, " ", MovieGetStatus(name), "\n")
        out:flush()
        AgentDestroy(name)
        WaitForNextFrame()
    end
    out:close()
    EngineQuit()
end)
)lua";
}

// The built sample without its boot script, the cycling one in its place, the movie module's
// file and the movie.
void WriteCycleGame(const fs::path& folder) {
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(ENGINE_SAMPLE_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() != ".cmake" &&
            entry.path().filename() != "_boot.lua") {
            fs::copy_file(entry.path(), folder / entry.path().filename());
        }
    }
    GameFolder game(folder);
    game.WriteScript("_boot.lua", CycleBootScript(), ENGINE_SAMPLE_KEY);
    const fs::path modules = folder / "modules";
    fs::create_directories(modules);
    ASSERT_TRUE(EngineWrittenModuleFiles(modules));
    fs::copy_file(modules / "module_hls.prop", folder / "module_hls.prop");
    fs::remove_all(modules);
    ASSERT_EQ(MovieWriter::WriteFfv1Movie((folder / "movie.mkv").string()), "");
}

// The first line of text that a sanitizer or the null device's fault check writes; empty when
// there is none.
std::string FirstFaultLine(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer",
                                 "runtime error:", "still bound", "GFXDevice_Null"}) {
            if (line.find(mark) != std::string::npos) {
                return line;
            }
        }
    }
    return "";
}

void ExpectCleanCycles(const ProgramRun& run, const fs::path& game) {
    EXPECT_EQ(run.mExitCode, 0) << run.mErr;
    EXPECT_EQ(FirstFaultLine(run.mErr), "") << run.mErr;
    std::istringstream results(ReadText(game / "cycles.txt"));
    int cycles = 0;
    for (std::string cycle, status; results >> cycle >> status;) {
        ++cycles;
        EXPECT_EQ(cycle, std::to_string(cycles));
        EXPECT_EQ(status, "finished") << "cycle " << cycle;
    }
    EXPECT_EQ(cycles, kCycles) << run.mOut << run.mErr;
}

// Frames enough for every cycle (a movie of one second is 60 frames, plus its opening and the
// frame after) and a margin; the script quits the program before.
constexpr int kFrameLimit = kCycles * 90 + 200;

TEST(EngineMovieAgentCycleTest, MovieAgentsDestroyedJustAfterTheirMovieEndsRunCleanOnTheNullDevice) {
    EngineProgram program("MovieCycle");
    const fs::path game = program.Root() / "game";
    WriteCycleGame(game);
    const ProgramRun run =
        program.Run(EngineProgram::Headless(game, kFrameLimit), {{"ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY}});
    ExpectCleanCycles(run, game);
}

TEST(EngineMovieAgentCycleTest, MovieAgentsDestroyedJustAfterTheirMovieEndsRunCleanThroughOpenGL) {
    EngineProgram program("MovieCycleGL");
    const fs::path game = program.Root() / "game";
    WriteCycleGame(game);
    std::vector<std::string> arguments = EngineProgram::Headless(game, kFrameLimit);
    arguments.push_back("--gl");
    const ProgramRun run =
        program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY}, {"GALLIUM_DRIVER", "llvmpipe"}});
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ExpectCleanCycles(run, game);
}

} // namespace engine_movie_agent_cycle_test

// The engine program playing a movie: a game folder of the test's holds an empty scene, the
// agent modules' files, the engine's effects and the movie writer's one-second movie; the boot
// script makes a camera and an agent of the movie module, points its source at the movie and
// writes down each status the movie passes through, as the player's notifications set it, until
// it has finished. The run is headless on the OpenGL device, and its last frame, long after the
// movie ended, shows the movie's last frame full screen (a finished movie keeps its last
// picture).
//
// Skips only when the program says no EGL display opens; with ENGINE_REQUIRE_GL set (CI) that
// fails instead.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"

#include "MovieWriter.h"

#include <stb/stb_image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace engine_movie_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

// Records the status each frame it changes, then the movie's length, until the movie finished
// (or 200 frames passed).
constexpr const char* kBootScript = R"lua(
SceneOpen("cinema.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("cinema.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("eye", "module_camera.prop")
    AgentSetProperty("eye", "Camera Push", true)
    AgentCreate("screen", "module_hls.prop")
    local out = io.open("results.txt", "w")
    out:write("before ", MovieGetStatus("screen"), "\n")
    AgentSetProperty("screen", "Movie - Source", "movie.mkv")
    local last = nil
    for frame = 1, 200 do
        local status = MovieGetStatus("screen")
        if status ~= last then
            out:write(status, "\n")
            last = status
        end
        if status == "finished" or status == "error" then
            break
        end
        WaitForNextFrame()
    end
    out:write("length ", string.format("%.2f", MovieGetDuration("screen")), "\n")
    out:close()
end)
)lua";

TEST(EngineMovieProgramTest, AMovieAgentPlaysToItsEndAndItsLastFrameFillsTheScreen) {
    EngineProgram program("Movie");
    GameFolder game(program.Root() / "MovieGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("cinema.scene", EngineWrittenEmptyScene("cinema.scene"));
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    ASSERT_EQ(MovieWriter::WriteFfv1Movie((game.Path() / "movie.mkv").string()), "");
    // The engine's effects, as the sample carries them.
    fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / "effects.k4fxpack", game.Path() / "effects.k4fxpack");

    const fs::path shot = program.Root() / "movie.png";
    std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 150);
    arguments.insert(arguments.end(), {"--gl", "--screenshot", shot.string()});
    const ProgramRun run = program.Run(
        arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}, {"GALLIUM_DRIVER", "llvmpipe"}});
    if (run.mErr.find("no EGL display") != std::string::npos && std::getenv("ENGINE_REQUIRE_GL") == nullptr) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    // The statuses in the order seen: none until the source key's change is handled with the
    // frame's key changes, then preparing, playing (with buffering between where decoding fell
    // behind the clock) and finished; no error on the way.
    std::vector<std::string> lines;
    std::istringstream results(ReadText(game.Path() / "results.txt"));
    for (std::string line; std::getline(results, line);) {
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 4u) << run.mOut << run.mErr;
    EXPECT_EQ(lines.front(), "before none");
    EXPECT_EQ(lines.back(), "length 1.00");
    EXPECT_EQ(lines[lines.size() - 2], "finished");
    const std::vector<std::string> seen(lines.begin() + 1, lines.end() - 2);
    const std::vector<std::string> order = {"none", "preparing", "buffering", "playing"};
    size_t rank = 0;
    bool played = false;
    for (const std::string& status : seen) {
        const auto at = std::find(order.begin(), order.end(), status);
        ASSERT_NE(at, order.end()) << "status " << status;
        const size_t now = static_cast<size_t>(at - order.begin());
        // Buffering and playing may take turns; nothing goes back to none or preparing.
        EXPECT_TRUE(now >= rank || (rank >= 2 && now >= 2)) << status << " after " << order[rank];
        rank = now;
        played = played || status == "playing";
    }
    EXPECT_TRUE(played) << "the movie never played";

    const std::string png = ReadText(shot);
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                            static_cast<int>(png.size()), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << "the screenshot does not decode";
    const std::vector<uint8_t> image(pixels, pixels + static_cast<size_t>(width) * height * 3);
    stbi_image_free(pixels);
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 450);
    uint8_t last[3];
    MovieWriter::FrameColour(MovieWriter::kFrames - 1, last);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < height; y += 5) {
        for (int x = 0; x < width; x += 5) {
            const uint8_t* pixel = &image[(static_cast<size_t>(y) * width + x) * 3];
            bool bad = false;
            for (int c = 0; c < 3; ++c) {
                bad = bad || std::abs(pixel[c] - last[c]) > 2;
            }
            if (bad && wrong++ == 0) {
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                        std::to_string(pixel[0]) + " " + std::to_string(pixel[1]) + " " +
                        std::to_string(pixel[2]);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels that are not the movie's last frame; the first: " << first;
}

} // namespace engine_movie_program_test

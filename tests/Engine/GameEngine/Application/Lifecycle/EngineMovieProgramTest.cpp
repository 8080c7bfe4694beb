// The engine program playing a movie: a game folder of the test's holds an empty scene, the
// agent modules' files, the engine's effects and the movie writer's one-second movie; the boot
// script makes a camera and an agent of the movie module, points its source at the movie and
// writes down each status the movie passes through, as the player's notifications set it, until
// it has finished. The run is headless on the OpenGL device, and its last frame, long after the
// movie ended, shows the movie's last frame full screen (a finished movie keeps its last
// picture); the movie's sound plays as a channel of the sound system. A second run shows the movie at half
// size half way through: its clock follows the engine's, and the screen shows the frame due at that time
// inside the quad and nothing of the movie outside.
//
// Skips only when the program says no EGL display opens; with ENGINE_REQUIRE_GL set (CI) that
// fails instead.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"

#include "MovieWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace engine_movie_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

// The screenshot's pixels, three bytes each, rows from the top; empty when it does not decode.
std::vector<uint8_t> LoadScreenshot(const fs::path& path) {
    ScreenshotRgb image;
    return image.Load(path) ? std::move(image.mPixels) : std::vector<uint8_t>();
}

// The first pixel of the rectangle [x0, x1) × [y0, y1) of image (width pixels a row) further than
// tolerance from colour in a channel, as text; empty when there is none.
std::string FirstPixelNotIn(const std::vector<uint8_t>& image, int width, int x0, int y0, int x1, int y1,
                            const uint8_t colour[3], int tolerance) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint8_t* pixel = &image[(static_cast<size_t>(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                if (std::abs(pixel[c] - colour[c]) > tolerance) {
                    return "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                           std::to_string(pixel[0]) + " " + std::to_string(pixel[1]) + " " +
                           std::to_string(pixel[2]);
                }
            }
        }
    }
    return "";
}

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
    const ProgramRun run = RunGLScreenshot(program, game.Path(), 150, shot);
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    // The movie's sound went to the audio thread as the one channel of the run.
    EXPECT_NE(run.mOut.find("sound: 1 channels started"), std::string::npos) << run.mOut;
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

    ScreenshotRgb screenshot;
    ASSERT_TRUE(screenshot.Load(shot)) << "the screenshot does not decode";
    const int width = screenshot.mWidth;
    const int height = screenshot.mHeight;
    const std::vector<uint8_t>& image = screenshot.mPixels;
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

// Records the movie's status and time each frame, from the frame that sets the source on, with
// the movie at half its size in x and y.
constexpr const char* kHalfSizeBootScript = R"lua(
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
    AgentSetProperty("screen", "Movie - Scale X", 0.5)
    AgentSetProperty("screen", "Movie - Scale Y", 0.5)
    AgentSetProperty("screen", "Movie - Source", "movie.mkv")
    while true do
        local out = io.open("times.txt", "a")
        out:write(MovieGetStatus("screen"), " ", string.format("%.9f", MovieGetTime("screen")), "\n")
        out:close()
        WaitForNextFrame()
    end
end)
)lua";

TEST(EngineMovieProgramTest, TheMovieQuadShowsTheFrameDueAtTheEngineTimeAtItsScale) {
    EngineProgram program("MovieTime");
    GameFolder game(program.Root() / "MovieTimeGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kHalfSizeBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("cinema.scene", EngineWrittenEmptyScene("cinema.scene"));
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    ASSERT_EQ(MovieWriter::WriteFfv1Movie((game.Path() / "movie.mkv").string()), "");
    fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / "effects.k4fxpack", game.Path() / "effects.k4fxpack");

    // 40 frames of 1/60 s: the one-second movie is about half way through at the last one.
    const fs::path shot = program.Root() / "movie.png";
    const ProgramRun run = RunGLScreenshot(program, game.Path(), 40, shot);
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;

    // Once playing, the movie's clock moves by the engine's 1/60 s each frame.
    std::vector<double> times;
    std::istringstream records(ReadText(game.Path() / "times.txt"));
    for (std::string status, time; records >> status >> time;) {
        ASSERT_NE(status, "error");
        times.push_back(std::stod(time));
    }
    ASSERT_GE(times.size(), 2u) << run.mOut << run.mErr;
    int played = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        if (times[i - 1] > 0.0) {
            EXPECT_NEAR(times[i] - times[i - 1], 1.0 / 60.0, 1e-6) << "frame " << i;
            ++played;
        }
    }
    ASSERT_GE(played, 10) << "the movie played too few frames to be half way through";
    // The last frame's script ran before that frame was built, whose movie update moved the
    // clock once more: the picture shown is the newest frame due 1/60 s after the last time
    // recorded. Matroska keeps times in milliseconds, so frame k is due from round(k / 24 s).
    const double shown = times.back() + 1.0 / 60.0;
    ASSERT_LT(shown, 23.0 / MovieWriter::kFramesPerSecond);
    const std::vector<int32_t> candidates = MovieWriter::FramesShownAt(shown);
    ASSERT_FALSE(candidates.empty());

    const std::vector<uint8_t> image = LoadScreenshot(shot);
    ASSERT_EQ(image.size(), size_t{800} * 450 * 3);
    // Inside the quad (the middle half of the screen each way): the movie's frame, within 3/255.
    // Outside it: not the movie.
    std::string failure;
    bool matched = false;
    for (int32_t k : candidates) {
        uint8_t colour[3];
        MovieWriter::FrameColour(k, colour);
        const std::string wrong = FirstPixelNotIn(image, 800, 210, 122, 590, 327, colour, 3);
        if (wrong.empty()) {
            matched = true;
            break;
        }
        failure += "frame " + std::to_string(k) + ": " + wrong + "; ";
    }
    EXPECT_TRUE(matched) << failure << "movie time " << times.back();
    uint8_t shownColour[3];
    MovieWriter::FrameColour(candidates.front(), shownColour);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {20, 20}, {780, 20}, {400, 60}, {400, 400}, {150, 225}, {650, 225}, {20, 430}}) {
        EXPECT_FALSE(FirstPixelNotIn(image, 800, x, y, x + 1, y + 1, shownColour, 3).empty())
            << "(" << x << ", " << y << ") shows the movie outside its quad";
    }
}

} // namespace engine_movie_program_test

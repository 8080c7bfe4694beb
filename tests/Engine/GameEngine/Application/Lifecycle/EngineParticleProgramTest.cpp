// The engine program runs particle emitters: over a game folder of the test's (its files written
// by the engine's own writers) the boot script makes an agent of the material emitter module
// (30 particles a second, lives of 2 s, seed 7, no random start phase), an effect group of two
// such emitters restarted every half second and an affector, and records, frame by frame, the
// particles the first agent spawned since the frame before and its live count. The counts follow
// the emission rate over the frames the scene is open, whatever the group and the affector do
// beside it; hiding the scene stops the emitter; a second run records the same. A sprite emitter
// beside them draws its particles: the same draws in every run on the null device, and through
// OpenGL the sprite's rectangle as the camera projects it.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/ParticleGameFiles.h"

#include "SampleSceneData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace engine_particle_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

constexpr int kOpenFrames = 100;
constexpr int kHiddenFrames = 20;

// Waits for the scene, makes the emitter agent, then writes a line a frame: "open" or "hidden",
// the spawn counter (reset by the read) and the live count.
constexpr const char* kBootScript = R"lua(
SceneOpen("fx.scene")
ThreadStart(function()
    MakeParticleAgents()
    local out = io.open("results.txt", "w")
    local function record(state)
        WaitForNextFrame()
        out:write(string.format("%s %d %d\n", state, ParticleEmitterGetAndResetSpawnCounter("fx"),
                                ParticleEmitterGetCount("fx")))
    end
    for i = 1, OPEN_FRAMES do
        record("open")
    end
    SceneHide("fx.scene", true)
    for i = 1, HIDDEN_FRAMES do
        record("hidden")
    end
    out:close()
end)
)lua";

std::string BootScript(int openFrames = kOpenFrames, int hiddenFrames = kHiddenFrames) {
    std::string text = std::string(particle_game_files::kMakeParticleAgents) + kBootScript;
    for (const auto& [name, value] : {std::pair{std::string("OPEN_FRAMES"), openFrames},
                                      std::pair{std::string("HIDDEN_FRAMES"), hiddenFrames}}) {
        text.replace(text.find(name), name.size(), std::to_string(value));
    }
    return text;
}

// The lines the emission rules give: one update of a frame's time step a frame while the scene
// is open, owing rate × step each (the rate's random factor is 1), spawning the whole particles
// owed; nothing while it is hidden. The agent is made after its frame's particle update, so the
// first line follows no update. Each particle starts at the age of the part of the step it was
// spawned after (the step divided by what was owed, taken off the step once per particle), and
// the same frame's simulation step, after the update, ages every particle by the step; one whose
// age reaches its life of 2 s dies there, and the line counts it gone. (The frames the scene is
// hidden are only recorded before any particle could reach its life.)
std::string ExpectedLines(int openFrames = kOpenFrames, int hiddenFrames = kHiddenFrames) {
    const float dt = static_cast<float>(1.0 / 60.0);
    float owed = 0.0f;
    std::vector<float> ages;
    std::ostringstream lines;
    lines << "open 0 0\n";
    for (int frame = 1; frame < openFrames; ++frame) {
        owed += 30.0f * 1.0f * dt;
        const int32_t n = static_cast<int32_t>(owed);
        const float step = dt / owed;
        float t = dt;
        for (int32_t i = 0; i < n; ++i) {
            owed -= 1.0f;
            t -= step;
            ages.push_back(t > 0.0f ? t : 0.0f);
        }
        for (float& age : ages) {
            age += dt;
        }
        ages.erase(std::remove_if(ages.begin(), ages.end(), [](float age) { return age >= 2.0f; }),
                   ages.end());
        lines << "open " << n << " " << ages.size() << "\n";
    }
    for (int frame = 0; frame < hiddenFrames; ++frame) {
        lines << "hidden 0 " << ages.size() << "\n";
    }
    return lines.str();
}

TEST(EngineParticleProgramTest, AnEmitterAgentSpawnsAtItsRateWhileItsSceneIsOpenAndRepeatsExactly) {
    EngineProgram program("Particles");
    GameFolder game(program.Root() / "ParticleGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", BootScript(), ENGINE_TEST_SCRIPT_KEY);
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    const std::vector<uint8_t> scene = EngineWrittenEmptyScene("fx.scene");
    game.WriteFile("fx.scene", scene);
    ASSERT_TRUE(particle_game_files::WriteParticleFiles(game.Path()));

    const int frames = kOpenFrames + kHiddenFrames + 40;
    std::string results[2];
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        fs::remove(game.Path() / "results.txt");
        const ProgramRun result = program.Run(EngineProgram::Headless(game.Path(), frames),
                                              {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        ASSERT_EQ(result.mExitCode, 0) << result.mOut << result.mErr;
        results[run] = ReadText(game.Path() / "results.txt");
    }
    EXPECT_EQ(results[0], ExpectedLines());
    EXPECT_EQ(results[1], results[0]);
}

// Past their life of 2 s the first agent's particles die as they spawned, so its live count falls
// by those that reach it each frame while new ones come: with 30 a second it settles at 60.
TEST(EngineParticleProgramTest, AnEmittersCountFallsAsItsParticlesReachTheirLife) {
    constexpr int kLongOpenFrames = 180;
    EngineProgram program("ParticleLives");
    GameFolder game(program.Root() / "ParticleGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", BootScript(kLongOpenFrames, 0), ENGINE_TEST_SCRIPT_KEY);
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    game.WriteFile("fx.scene", EngineWrittenEmptyScene("fx.scene"));
    ASSERT_TRUE(particle_game_files::WriteParticleFiles(game.Path()));
    const ProgramRun result = program.Run(EngineProgram::Headless(game.Path(), kLongOpenFrames + 40),
                                          {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(result.mExitCode, 0) << result.mOut << result.mErr;
    const std::string expected = ExpectedLines(kLongOpenFrames, 0);
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), expected);
    // The worked lines do fall: a frame that spawns nothing counts 59, one below the 60 the agent
    // holds at most.
    EXPECT_NE(expected.find("open 0 59\n"), std::string::npos);
}

// The sprite emitter's particles are drawn on the null device: with the draw log hashed, two runs
// print the same hash, and a run whose sprite sheet is missing (the emitter then has nothing to
// draw with) prints another.
constexpr const char* kSpriteBootScript = R"lua(
SceneOpen("fx.scene")
ThreadStart(function()
    MakeParticleAgents()
    MakeSpriteAgent()
end)
)lua";

// The particle game with the sprite emitter's agent, the sample's sheet and the effects package.
void WriteSpriteGame(GameFolder& game) {
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua",
                     std::string(particle_game_files::kMakeParticleAgents) +
                         particle_game_files::kMakeSpriteAgent + kSpriteBootScript,
                     ENGINE_TEST_SCRIPT_KEY);
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    game.WriteFile("fx.scene", EngineWrittenEmptyScene("fx.scene"));
    ASSERT_TRUE(particle_game_files::WriteParticleFiles(game.Path()));
    for (const char* name : particle_game_files::kSpriteSheetFiles) {
        fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / name, game.Path() / name);
    }
    fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / "effects.k4fxpack", game.Path() / "effects.k4fxpack");
}

std::string SpriteDrawLogHash(const ProgramRun& run) {
    const std::string prefix = "engine: start 1: draw log hash after frame 60: ";
    const size_t at = run.mOut.find(prefix);
    return at == std::string::npos ? std::string() : run.mOut.substr(at + prefix.size(), 16);
}

TEST(EngineParticleProgramTest, SpriteParticlesDrawTheSameWayInEveryRun) {
    EngineProgram program("ParticleDraws");
    GameFolder game(program.Root() / "ParticleGame");
    ASSERT_NO_FATAL_FAILURE(WriteSpriteGame(game));

    const auto run = [&]() {
        std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 60);
        arguments.push_back("--draw-log-hash");
        const ProgramRun result = program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        EXPECT_EQ(result.mExitCode, 0) << result.mOut << result.mErr;
        const std::string hash = SpriteDrawLogHash(result);
        EXPECT_EQ(hash.size(), 16u) << result.mOut;
        return hash;
    };
    const std::string first = run();
    EXPECT_EQ(run(), first);
    fs::remove(game.Path() / particle_game_files::kSpriteSheetFiles[0]);
    EXPECT_NE(run(), first) << "a run without the sprite's particles draws the same";
}

// Drawn through OpenGL, the sprite emitter's particles (all where they were spawned, at the
// agent's origin 5 units in front of the camera: no speed) cover the sheet's sprite size around
// that point as the camera projects it: the camera module's field of view of 60 degrees spans
// 45 degrees vertically, so a unit at distance 5 is (height / 2) / (5 tan 22.5 degrees) pixels,
// and a sprite reaches its size (sheet size times the particle's size of 1) either way of its
// centre. Inside, the sheet's cell of the emitter's one animation (cell 1, green) shows: at the
// centre the cell's own texels alone, so no red or blue; everywhere else, the clear colour.
// Pixels within 1.5 of the rectangle's edges are left out.
TEST(EngineParticleProgramTest, SpriteParticlesCoverTheirSizeThroughTheCamera) {
    EngineProgram program("ParticleGL");
    GameFolder game(program.Root() / "ParticleGame");
    ASSERT_NO_FATAL_FAILURE(WriteSpriteGame(game));
    const fs::path shot = program.Root() / "particles.png";
    const ProgramRun ran = RunGLScreenshot(program, game.Path(), 60, shot);
    if (LacksGL(ran)) {
        GTEST_SKIP() << "no EGL display";
    }
    ASSERT_EQ(ran.mExitCode, 0) << ran.mOut << ran.mErr;
    ScreenshotRgb image;
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    const auto pixel = [&](int x, int y) {
        return &image.mPixels[(static_cast<size_t>(y) * image.mWidth + x) * 3];
    };
    const double unit = image.mHeight / 2.0 / (5.0 * std::tan(22.5 * 3.14159265358979 / 180.0));
    const double halfWidth = SampleSceneData::kSheetSpriteSize[0] * unit;
    const double halfHeight = SampleSceneData::kSheetSpriteSize[1] * unit;
    const double cx = image.mWidth / 2.0;
    const double cy = image.mHeight / 2.0;
    const uint8_t* clear = pixel(0, 0);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.mHeight; ++y) {
        for (int x = 0; x < image.mWidth; ++x) {
            // How far the pixel's centre lies inside the rectangle (negative: outside).
            const double depth =
                std::min(halfWidth - std::fabs(x + 0.5 - cx), halfHeight - std::fabs(y + 0.5 - cy));
            const uint8_t* p = pixel(x, y);
            const int difference =
                std::max({std::abs(p[0] - clear[0]), std::abs(p[1] - clear[1]), std::abs(p[2] - clear[2])});
            if (depth >= 1.5) {
                ++inside;
                EXPECT_GT(difference, 2) << "no particle at " << x << ", " << y;
            } else if (depth <= -1.5) {
                ++outside;
                EXPECT_LE(difference, 2) << "not the clear colour at " << x << ", " << y;
            }
        }
    }
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 300000);
    const uint8_t* centre = pixel(image.mWidth / 2, image.mHeight / 2);
    EXPECT_LE(centre[0], 2);
    EXPECT_GT(centre[1], 2);
    EXPECT_LE(centre[2], 2);
}

} // namespace engine_particle_program_test

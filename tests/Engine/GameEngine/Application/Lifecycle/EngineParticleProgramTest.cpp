// The engine program runs particle emitters: over a game folder of the test's (its files written
// by the engine's own writers) the boot script makes an agent of the material emitter module
// (30 particles a second, lives of 2 s, seed 7, no random start phase), an effect group of two
// such emitters restarted every half second and an affector, and records, frame by frame, the
// particles the first agent spawned since the frame before and its live count. The counts follow
// the emission rate over the frames the scene is open, whatever the group and the affector do
// beside it; hiding the scene stops the emitter; a second run records the same. A sprite emitter
// beside them draws its particles, and so do three emitters of flat-colour particle materials:
// an alpha-blended square, an added one over part of it and an opaque three-particle strip.
// They draw the same in every run on the null device, and through OpenGL each covers its
// rectangle as the camera projects it, in the colours the blends work out, over the clear
// colour elsewhere.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/ParticleGameFiles.h"

#include "SampleSceneData.h"
#include "Support/SrgbTransfer.h"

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
    MakeColorAgents()
end)
)lua";

// The particle game with the sprite emitter's and the colour emitters' agents, the sample's
// sheet and the effects package; prelude runs first in the boot script.
void WriteSpriteGame(GameFolder& game, const std::string& prelude = std::string()) {
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua",
                     prelude + particle_game_files::kMakeParticleAgents +
                         particle_game_files::kMakeSpriteAgent +
                         particle_game_files::MakeColorAgentsScript() + kSpriteBootScript,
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

// Where a point of the scene at distance 5 in front of the camera lands: the camera module's
// field of view of 60 degrees spans 45 degrees vertically, so a unit at distance 5 is
// (height / 2) / (5 tan 22.5 degrees) pixels; the camera looks along +z with +y up, and +x runs
// to the left on screen.
struct ScreenRect {
    double mX0, mY0, mX1, mY1;

    // How far the pixel's centre lies inside the rectangle (negative: outside).
    double Depth(int x, int y) const {
        const double px = x + 0.5;
        const double py = y + 0.5;
        return std::min({px - mX0, mX1 - px, py - mY0, mY1 - py});
    }
};
ScreenRect Project(const ScreenshotRgb& image, double x0, double y0, double x1, double y1) {
    const double unit = image.mHeight / 2.0 / (5.0 * std::tan(22.5 * 3.14159265358979 / 180.0));
    const double cx = image.mWidth / 2.0;
    const double cy = image.mHeight / 2.0;
    return {cx - std::max(x0, x1) * unit, cy - std::max(y0, y1) * unit, cx - std::min(x0, x1) * unit,
            cy - std::min(y0, y1) * unit};
}

// Drawn through OpenGL:
// - the sprite emitter's particles (all where they were spawned, at the agent's origin 5 units
//   in front of the camera: no speed) cover the sheet's sprite size around that point as the
//   camera projects it: a sprite reaches its size (sheet size times the particle's size of 1)
//   either way of its centre. Inside, the sheet's cell of the emitter's one animation (cell 1,
//   green) shows: at the centre the cell's own texels alone, so no red or blue.
// - each colour emitter's particles were all spawned at its first update and stand still. A
//   square reaches its size either way of its agent (a material's sprite size is 1). Every
//   particle is white at spawn, stored at half and packed with the emitter's colour (white) as
//   v = 127 / 255 in each of its four bytes; the flat-colour program draws the material's
//   colour times v, in linear colour. The alpha square's source alpha is its material's alpha
//   times v: its colour times v, times that alpha, over the clear colour times one minus it.
//   The "Add" square (drawn as alpha add, in a later render layer) adds its colour times v
//   times its alpha times v to what is below it. The strip (opaque, the oriented strip format)
//   writes its colour times v. Its three particles stand at -1.5, -0.5 and 0.5 along x from its
//   agent (the box spawn shape over a volume of 3); drawn youngest first (by age, the emitter's
//   chain is none), the first point, the particle at 0.5, is attached to the agent's position,
//   so the strip runs from the agent 1.5 along -x, its sides at its particles' size either way
//   of them in y (their orientation is none).
// - everywhere else, the clear colour (the game's background colour, set by its boot script).
// Render targets store sRGB codes of the linear colours; pixels within 1.5 of an edge are left
// out, and the colours hold within 2 of the worked-out codes.
TEST(EngineParticleProgramTest, ParticlesCoverTheirPlacesThroughTheCamera) {
    namespace P = particle_game_files;
    EngineProgram program("ParticleGL");
    GameFolder game(program.Root() / "ParticleGame");
    // A clear colour of its own, which a cold start sets and the restart applies.
    ASSERT_NO_FATAL_FAILURE(WriteSpriteGame(game, "PropertyCreate(GetPreferences(), 'Background Color', "
                                                  "'Color', {r = 0.5, g = 0.25, b = 0.375, a = 1})\n"
                                                  "if GetResetCode() == 1 then ResetEngine() end\n"));
    const fs::path shot = program.Root() / "particles.png";
    const ProgramRun ran = RunGLScreenshot(program, game.Path(), 60, shot);
    if (LacksGL(ran)) {
        GTEST_SKIP() << "no EGL display";
    }
    ASSERT_EQ(ran.mExitCode, 0) << ran.mOut << ran.mErr;
    ASSERT_NE(ran.mOut.find("engine: start 2: screenshot of frame 60"), std::string::npos) << ran.mOut;
    ScreenshotRgb image;
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    const auto pixel = [&](int x, int y) {
        return &image.mPixels[(static_cast<size_t>(y) * image.mWidth + x) * 3];
    };

    // The clear colour, read in a corner, as the linear colour the blends start from.
    const uint8_t* clearCode = pixel(0, 0);
    float clear[3];
    for (int c = 0; c < 3; ++c) {
        clear[c] = test::SrgbDecode(clearCode[c] / 255.0f);
    }
    const float v = 127.0f / 255.0f;
    const P::ColorEmitter& card = P::kColorEmitters[0];
    const P::ColorEmitter& glow = P::kColorEmitters[1];
    const P::ColorEmitter& strip = P::kColorEmitters[2];
    struct Expected {
        const char* mpWhat;
        ScreenRect mRect;
        float mLinear[3];
    };
    std::vector<Expected> regions;
    const auto square = [&](const P::ColorEmitter& e) {
        return Project(image, e.mPosition[0] - e.mSize, e.mPosition[1] - e.mSize, e.mPosition[0] + e.mSize,
                       e.mPosition[1] + e.mSize);
    };
    const ScreenRect cardRect = square(card);
    const ScreenRect glowRect = square(glow);
    // The card's right part on screen (its -x side) lies under the glow.
    ASSERT_LT(cardRect.mX0 + 20.0, glowRect.mX0);
    ASSERT_LT(glowRect.mX0 + 20.0, cardRect.mX1);
    ASSERT_LT(cardRect.mX1 + 20.0, glowRect.mX1);
    float cardOver[3];
    float glowAdded[3];
    for (int c = 0; c < 3; ++c) {
        const float a = card.mColor[3] * v;
        cardOver[c] = card.mColor[c] * v * a + clear[c] * (1.0f - a);
        glowAdded[c] = glow.mColor[c] * v * (glow.mColor[3] * v);
    }
    regions.push_back({"alpha square over the clear colour",
                       {cardRect.mX0, cardRect.mY0, glowRect.mX0, cardRect.mY1},
                       {cardOver[0], cardOver[1], cardOver[2]}});
    regions.push_back({"added square over the alpha square",
                       {glowRect.mX0, cardRect.mY0, cardRect.mX1, cardRect.mY1},
                       {cardOver[0] + glowAdded[0], cardOver[1] + glowAdded[1], cardOver[2] + glowAdded[2]}});
    regions.push_back({"added square over the clear colour",
                       {cardRect.mX1, glowRect.mY0, glowRect.mX1, glowRect.mY1},
                       {clear[0] + glowAdded[0], clear[1] + glowAdded[1], clear[2] + glowAdded[2]}});
    const float stripEnd = strip.mPosition[0] - strip.mVolumeX / 2.0f;
    regions.push_back({"strip",
                       Project(image, stripEnd, strip.mPosition[1] - strip.mSize, strip.mPosition[0],
                               strip.mPosition[1] + strip.mSize),
                       {strip.mColor[0] * v, strip.mColor[1] * v, strip.mColor[2] * v}});
    const ScreenRect sprite =
        Project(image, -SampleSceneData::kSheetSpriteSize[0], -SampleSceneData::kSheetSpriteSize[1],
                SampleSceneData::kSheetSpriteSize[0], SampleSceneData::kSheetSpriteSize[1]);

    std::vector<int> inside(regions.size(), 0);
    std::vector<int> wrong(regions.size(), 0);
    int inSprite = 0;
    int outside = 0;
    int notClear = 0;
    for (int y = 0; y < image.mHeight; ++y) {
        for (int x = 0; x < image.mWidth; ++x) {
            const uint8_t* p = pixel(x, y);
            double nearest = sprite.Depth(x, y);
            if (nearest >= 1.5) {
                ++inSprite;
                const int difference = std::max({std::abs(p[0] - clearCode[0]), std::abs(p[1] - clearCode[1]),
                                                 std::abs(p[2] - clearCode[2])});
                EXPECT_GT(difference, 2) << "no sprite particle at " << x << ", " << y;
            }
            for (size_t r = 0; r < regions.size(); ++r) {
                const double depth = regions[r].mRect.Depth(x, y);
                nearest = std::max(nearest, depth);
                if (depth < 1.5) {
                    continue;
                }
                ++inside[r];
                bool bad = false;
                for (int c = 0; c < 3; ++c) {
                    bad = bad || std::abs(p[c] - test::SrgbCode(regions[r].mLinear[c])) > 2;
                }
                if (bad && wrong[r]++ == 0) {
                    ADD_FAILURE() << regions[r].mpWhat << ": (" << x << ", " << y << ") is " << int(p[0])
                                  << " " << int(p[1]) << " " << int(p[2]) << ", not "
                                  << test::SrgbCode(regions[r].mLinear[0]) << " "
                                  << test::SrgbCode(regions[r].mLinear[1]) << " "
                                  << test::SrgbCode(regions[r].mLinear[2]);
                }
            }
            if (nearest <= -1.5) {
                ++outside;
                const int difference = std::max({std::abs(p[0] - clearCode[0]), std::abs(p[1] - clearCode[1]),
                                                 std::abs(p[2] - clearCode[2])});
                if (difference > 2 && notClear++ == 0) {
                    ADD_FAILURE() << "not the clear colour at " << x << ", " << y;
                }
            }
        }
    }
    for (size_t r = 0; r < regions.size(); ++r) {
        EXPECT_GT(inside[r], 1000) << regions[r].mpWhat;
        EXPECT_EQ(wrong[r], 0) << regions[r].mpWhat;
    }
    EXPECT_GT(inSprite, 1000);
    EXPECT_GT(outside, 250000);
    EXPECT_EQ(notClear, 0);
    const uint8_t* centre = pixel(image.mWidth / 2, image.mHeight / 2);
    EXPECT_LE(centre[0], 2);
    EXPECT_GT(centre[1], 2);
    EXPECT_LE(centre[2], 2);
}

} // namespace engine_particle_program_test

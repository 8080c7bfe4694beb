// The engine program drawing with the OpenGL back end headless (--gl, on Mesa's software
// rasteriser) and writing the last frame as a PNG (--screenshot): the frame is the back buffer
// cleared to the "Background Color" preference, which the game's boot script sets before the
// restart that applies it.
//
// Skips only when the program says no EGL display opens; with ENGINE_REQUIRE_GL set (CI) that
// fails instead.
#include "EngineProgramTestSupport.h"

#include <stb/stb_image.h>

namespace {

using namespace engine_program_test;

TEST(EngineGLScreenshotTest, HeadlessGLRunWritesTheClearedBackgroundAsAPNG) {
    EngineProgram program("gl_screenshot");
    GameFolder game(program.Root() / "ColourGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    // A cold start sets the preference and restarts; the restart reads it.
    game.WriteScript(
        "_boot.lua",
        "PropertyCreate(GetPreferences(), 'Background Color', 'Color', {r = 0.2, g = 0.4, b = 0.8, a = 1})\n"
        "if GetResetCode() == 1 then ResetEngine() end\n",
        ENGINE_TEST_SCRIPT_KEY);
    const fs::path shot = program.Root() / "shot.png";
    std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 3);
    arguments.insert(arguments.end(), {"--gl", "--screenshot", shot.string()});
    const ProgramRun run = program.Run(
        arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}, {"GALLIUM_DRIVER", "llvmpipe"}});
    if (run.mErr.find("no EGL display") != std::string::npos && std::getenv("ENGINE_REQUIRE_GL") == nullptr) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_NE(run.mOut.find("engine: start 2: screenshot of frame 3 written to"), std::string::npos)
        << run.mOut;
    EXPECT_FALSE(fs::exists(shot.string() + ".partial"));

    const std::string png = ReadText(shot);
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                            static_cast<int>(png.size()), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << "the screenshot does not decode";
    // The headless window size the engine starts with.
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 450);
    int wrong = 0;
    for (int i = 0; i < width * height; ++i) {
        const stbi_uc* pixel = pixels + i * 3;
        if (std::abs(pixel[0] - 51) > 1 || std::abs(pixel[1] - 102) > 1 || std::abs(pixel[2] - 204) > 1) {
            ++wrong;
        }
    }
    stbi_image_free(pixels);
    EXPECT_EQ(wrong, 0) << "pixels that are not the background colour (51, 102, 204)";
}

TEST(EngineGLScreenshotTest, ScreenshotWithoutAFrameLimitIsRefused) {
    EngineProgram program("gl_screenshot_usage");
    const ProgramRun run = program.Run({"--headless", "--screenshot", (program.Root() / "x.png").string()});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_NE(run.mErr.find("--screenshot needs --frames N"), std::string::npos) << run.mErr;
    EXPECT_FALSE(fs::exists(program.Root() / "x.png"));
}

} // namespace

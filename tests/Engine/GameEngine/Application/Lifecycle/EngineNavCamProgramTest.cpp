// The engine program gives a camera agent of the navigation camera module its NavCam, and the
// frame stage places it: over the sample's scene (a copy of the sample game with the module
// files the engine writes), the boot script makes a navigation camera high above the opaque
// square, turned away from it, targets the square and activates the camera. Its pending snap
// must place it looking at the square before the first frame it is drawn through, so the
// centre of that frame is the square's unlit colour. Every later frame is held back from
// drawing, so the screenshot (the last frame drawn) is that first one.
//
// Skips only when the program says no EGL display opens; with ENGINE_REQUIRE_GL set (CI) that
// fails instead.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"

#include "SampleSceneData.h"
#include "Support/SrgbTransfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace engine_navcam_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;
namespace S = SampleSceneData;

// The camera starts 6 units above the square and 2 in front of it, looking along -z (away from
// the scene); from there the ray to the square's centre passes above the alpha square, which
// lies half a unit nearer and reaches one unit up, and the square is near enough to be drawn
// with its finer level of detail (far more than 64 pixels on screen).
constexpr const char* kBootScript = R"lua(
SceneOpen("sample.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("sample.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    PropertyAddGlobal("module_nav_cam.prop", "module_camera.prop")
    AgentCreate("navcam", "module_nav_cam.prop", Vector(-1.5, 6, -2), Vector(0, 180, 0), "sample.scene")
    CameraSetNavTarget("navcam", "SampleOpaque")
    CameraSetNavTargetOffset("navcam", 0, 0, 0)
    CameraActivate("navcam")
    -- This frame is not drawn (the activation holds it back); the next one is the first drawn
    -- through the navigation camera, and every frame after it is held back.
    WaitForNextFrame()
    WaitForNextFrame()
    RenderDelay(100000, true)
    local out = io.open("results.txt", "w")
    out:write("settled ", tostring(CameraGetSettled("navcam")), "\n")
    local p = AgentGetWorldPos("navcam")
    out:write("position ", string.format("%.3f %.3f %.3f", p.x, p.y, p.z), "\n")
    out:close()
end)
)lua";

TEST(EngineNavCamProgramTest, APendingSnapFramesTheTargetInTheFirstDrawnFrame) {
    EngineProgram program("NavCamGL");
    GameFolder game(program.Root() / "NavCamGame");
    for (const fs::directory_entry& entry : fs::directory_iterator(ENGINE_SAMPLE_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() != ".lua") {
            fs::copy_file(entry.path(), game.Path() / entry.path().filename());
        }
    }
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    ASSERT_TRUE(fs::exists(game.Path() / "module_nav_cam.prop"));

    const fs::path shot = program.Root() / "navcam.png";
    const ProgramRun run = RunGLScreenshot(program, game.Path(), 40, shot);
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    // The camera stays where it was made (eLookAt turns it only) and has settled.
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "settled true\nposition -1.500 6.000 -2.000\n");

    ScreenshotRgb image;
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    const int width = image.mWidth;
    const int height = image.mHeight;
    const std::vector<uint8_t>& rgb = image.mPixels;
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 450);

    // The square's unlit colour: material colour times the object colour (white), in linear
    // colour, written through sRGB.
    const int want[3] = {test::SrgbCode(S::kOpaqueColor.r * S::kOpaqueObjectColor.r),
                         test::SrgbCode(S::kOpaqueColor.g * S::kOpaqueObjectColor.g),
                         test::SrgbCode(S::kOpaqueColor.b * S::kOpaqueObjectColor.b)};
    for (const auto& [x, y] : {std::pair{400, 225}, std::pair{396, 222}, std::pair{404, 228}}) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(std::abs(p[c] - want[c]), 2)
                << "(" << x << ", " << y << ") channel " << c << " is " << int(p[c]) << ", not " << want[c];
        }
    }
}

} // namespace engine_navcam_program_test

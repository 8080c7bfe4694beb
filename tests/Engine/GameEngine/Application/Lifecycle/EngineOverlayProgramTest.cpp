// The engine program shows overlays a script asks for: the render thread applies the posted
// commands in its passes and hands finished overlays back, so an overlay a script hides, or
// one whose bumped time runs out, stops showing a few frames later (headless, null device);
// and an overlay with a background, shown through the OpenGL back end, fades in alone and then
// covers the screen with its texture, the scene left out (--gl --screenshot).
//
// The overlays are written with the engine's own writer; the background is the sample's 4 x 4
// checker texture (white and black texels), copied from the sample game.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/LifecycleTestSupport.h"

#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/RenderTypeRegistration.h"
#include "SampleSceneData.h"

#include <stb/stb_image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace engine_overlay_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

int32_t SerializeOverlay(void* object, MetaClassDescription* description, MetaMemberDescription*,
                         void* stream) {
    return Meta::SerializeThroughClass(object, description, *static_cast<MetaStream*>(stream));
}

// An overlay without objects; with a background texture it is shown alone.
std::vector<uint8_t> EngineWrittenOverlay(const char* name, const char* background, float fadeTime) {
    return lifecycle_test::WrittenWithServices([&] {
        RegisterRenderTypes();
        RegisterOverlayTypes();
        K4OverlayData overlay;
        overlay.mName = String(name);
        if (background != nullptr) {
            overlay.mParams.mhBackgroundTexture = Handle<K4Texture>(background);
        }
        overlay.mParams.mFadeTime = fadeTime;
        return serialized_object_fuzz::WriteObject(&overlay, GetMetaClassDescription<K4OverlayData>(),
                                                   &SerializeOverlay);
    });
}

constexpr const char* kHideScript = R"lua(
local out = io.open("results.txt", "w")
local function framesUntilHidden(name)
    local frames = 0
    while OverlayIsShowing(name) and frames < 300 do
        WaitForNextFrame()
        frames = frames + 1
    end
    return frames
end
ThreadStart(function()
    OverlayShow("spinner", true)
    out:write("shown ", tostring(OverlayIsShowing("spinner")), "\n")
    for frame = 1, 10 do WaitForNextFrame() end
    out:write("held ", tostring(OverlayIsShowing("spinner")), "\n")
    OverlayShow("spinner", false)
    local frames = framesUntilHidden("spinner")
    out:write("hidden in time ", tostring(frames > 0 and frames < 10), "\n")
    OverlayBump("spinner", 0.5)
    out:write("bumped ", tostring(OverlayIsShowing("spinner")), "\n")
    frames = framesUntilHidden("spinner")
    out:write("over in time ", tostring(frames >= 20 and frames < 300), "\n")
    out:close()
end)
)lua";

TEST(EngineOverlayProgramTest, OverlaysAScriptHidesOrWhoseTimeRunsOutStopShowing) {
    EngineProgram program("Overlay");
    GameFolder game(program.Root() / "OverlayGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kHideScript, ENGINE_TEST_SCRIPT_KEY);
    const std::vector<uint8_t> overlay = EngineWrittenOverlay("spinner.overlay", nullptr, 0.1f);
    ASSERT_FALSE(overlay.empty());
    game.WriteFile("spinner.overlay", overlay);

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 200),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "shown true\n"
                                                     "held true\n"
                                                     "hidden in time true\n"
                                                     "bumped true\n"
                                                     "over in time true\n");
}

constexpr const char* kCheckerScript = R"lua(
local out = io.open("results.txt", "w")
ThreadStart(function()
    OverlayShow("checker", true)
    for frame = 1, 40 do WaitForNextFrame() end
    out:write("showing ", tostring(OverlayIsShowing("checker")), "\n")
    out:close()
end)
)lua";

TEST(EngineOverlayProgramTest, AnOverlayWithABackgroundCoversTheScreenWithItsTexture) {
    EngineProgram program("OverlayGL");
    GameFolder game(program.Root() / "CheckerGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    // The scene is a background of blue, which must not show; a cold start sets the
    // preference and restarts, and the restart reads it.
    game.WriteScript("_boot.lua",
                     std::string("PropertyCreate(GetPreferences(), 'Background Color', 'Color', "
                                 "{r = 0, g = 0, b = 1, a = 1})\n"
                                 "if GetResetCode() == 1 then ResetEngine() end\n") +
                         kCheckerScript,
                     ENGINE_TEST_SCRIPT_KEY);
    for (const char* file : {SampleSceneData::kTexture, "effects.k4fxpack"}) {
        fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / file, game.Path() / file);
    }
    const std::vector<uint8_t> overlay =
        EngineWrittenOverlay("checker.overlay", SampleSceneData::kTexture, 0.1f);
    ASSERT_FALSE(overlay.empty());
    game.WriteFile("checker.overlay", overlay);

    const fs::path shot = program.Root() / "checker.png";
    std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 45);
    arguments.insert(arguments.end(), {"--gl", "--screenshot", shot.string()});
    const ProgramRun run = program.Run(
        arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}, {"GALLIUM_DRIVER", "llvmpipe"}});
    if (run.mErr.find("no EGL display") != std::string::npos && std::getenv("ENGINE_REQUIRE_GL") == nullptr) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "showing true\n");

    const std::string png = ReadText(shot);
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                            static_cast<int>(png.size()), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << "the screenshot does not decode";
    std::vector<uint8_t> rgb(pixels, pixels + static_cast<size_t>(width) * height * 3);
    stbi_image_free(pixels);
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 450);

    // The checker's white and black texels, filtered over the screen, leave only greys; the
    // scene's blue shows nowhere, and the texture's pattern (not a flat fade colour) fills it.
    int darkest = 255;
    int lightest = 0;
    int coloured = 0;
    std::string first;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            if (std::abs(p[0] - p[1]) > 3 || std::abs(p[1] - p[2]) > 3) {
                if (coloured++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                            std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
                }
            }
            darkest = std::min<int>(darkest, p[1]);
            lightest = std::max<int>(lightest, p[1]);
        }
    }
    EXPECT_EQ(coloured, 0) << "pixels that are not grey: " << first;
    EXPECT_GT(lightest - darkest, 64) << darkest << " to " << lightest;
}

} // namespace engine_overlay_program_test

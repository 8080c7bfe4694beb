// The engine program shows overlays a script asks for: the render thread applies the posted
// commands in its passes and hands finished overlays back, so an overlay a script hides, or
// one whose bumped time runs out, stops showing a few frames later (headless, null device);
// and an overlay with a background, shown through the OpenGL back end, fades in alone and then
// covers the screen with its texture and draws its text over it, the scene left out
// (--gl --screenshot). With the preferences naming a save overlay, a save shows it in its
// frame and it is gone a few frames on.
//
// The overlays are written with the engine's own writer; the background is the sample's 4 x 4
// checker texture (white and black texels), copied from the sample game.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/GlyphCoverageReference.h"
#include "Engine/GameEngine/Application/Lifecycle/LifecycleTestSupport.h"

#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/RenderTypeRegistration.h"
#include "Resources/System/SaveLoadManager.h"
#include "SampleSceneData.h"
#include "Support/SrgbTransfer.h"

#include <stb/stb_truetype.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace engine_overlay_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

int32_t SerializeOverlay(void* object, MetaClassDescription* description, MetaMemberDescription*,
                         void* stream) {
    return Meta::SerializeThroughClass(object, description, *static_cast<MetaStream*>(stream));
}

// An overlay with at most one text object (text, when not null, in the default font file at
// position: a text entry without a font is left out); with a background texture it is shown alone.
std::vector<uint8_t> EngineWrittenOverlay(const char* name, const char* background, float fadeTime,
                                          const char* text = nullptr,
                                          Vector2 position = Vector2(0.0f, 0.0f)) {
    return lifecycle_test::WrittenWithServices([&] {
        RegisterRenderTypes();
        RegisterOverlayTypes();
        K4OverlayData overlay;
        overlay.mName = String(name);
        if (background != nullptr) {
            overlay.mParams.mhBackgroundTexture = Handle<K4Texture>(background);
        }
        overlay.mParams.mFadeTime = fadeTime;
        if (text != nullptr) {
            K4OverlayObjectData_Text object;
            object.mName = Symbol("label");
            object.mParams.mhFont = Handle<Font>(SampleSceneData::kDefaultFont);
            object.mParams.mText = String(text);
            object.mParams.mInitialPosition = position;
            overlay.mTextObjects.Push(object);
        }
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

// The preference key of the loading-screen overlay (known by its hash only).
constexpr uint64_t kLoadingScreenPreferenceKey = 0x7527A2463575F5C1ull;

// Writes stored preferences naming overlay under key for the game folder gameName into the
// program's documents folder, where the engine reads them at start-up.
void WritePreferredOverlay(EngineProgram& program, const char* gameName, uint64_t key, const char* overlay) {
    const std::vector<uint8_t> preferences = lifecycle_test::WrittenWithServices([&] {
        PropertySetDescriptions::RegisterPropertySetTypes();
        RegisterRenderTypes();
        RegisterOverlayTypes();
        PropertySet stored;
        stored.SetKeyValue(Symbol(key), Handle<K4OverlayData>(overlay));
        return serialized_object_fuzz::WriteObject(&stored, GetMetaClassDescription<PropertySet>(),
                                                   &SerializeOverlay);
    });
    ASSERT_FALSE(preferences.empty());
    const fs::path folder = program.Root() / "documents" / "Pellomar Games" / gameName;
    fs::create_directories(folder);
    WriteBytes(folder / "prefs.prop", preferences.data(), preferences.size());
}

// The frame of a save shows the save overlay; the overlay is gone within 4 frames after.
constexpr const char* kSaveScript = R"lua(
local out = io.open("results.txt", "w")
ThreadStart(function()
    WaitForNextFrame()
    out:write("before ", tostring(OverlayIsShowing("saving")), "\n")
    out:write("saved ", tostring(SaveGame("slot") ~= nil), "\n")
    out:write("in the frame ", tostring(OverlayIsShowing("saving")), "\n")
    local frames = 0
    while OverlayIsShowing("saving") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    out:write("gone within 4 ", tostring(frames <= 4), "\n")
    out:close()
end)
)lua";

TEST(EngineOverlayProgramTest, ASaveShowsTheSaveOverlayOfThePreferences) {
    EngineProgram program("SaveOverlay");
    GameFolder game(program.Root() / "SaveGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kSaveScript, ENGINE_TEST_SCRIPT_KEY);
    const std::vector<uint8_t> overlay = EngineWrittenOverlay("saving.overlay", nullptr, 0.1f);
    ASSERT_FALSE(overlay.empty());
    game.WriteFile("saving.overlay", overlay);
    // The stored preferences name the save overlay (a key known by its hash only).
    ASSERT_NO_FATAL_FAILURE(WritePreferredOverlay(
        program, "SaveGame", SaveLoadManager::kSaveOverlayPreferenceKey, "saving.overlay"));

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 40),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "before false\n"
                                                     "saved true\n"
                                                     "in the frame true\n"
                                                     "gone within 4 true\n");
}

// A new game's load shows the loading-screen overlay of the preferences while the old game is
// taken down and hides it once the new one is set up: the new game's first frame still shows
// it, fading out, and it is gone a little later. Before the load nothing shows it.
constexpr const char* kLoadingBootScript = R"lua(
local out = io.open("results.txt", "w")
out:write("before ", tostring(OverlayIsShowing("loading")), "\n")
out:close()
ThreadStart(function()
    WaitForNextFrame()
    NewGame("next.lua")
end)
)lua";

constexpr const char* kLoadingNextScript = R"lua(
local out = io.open("results.txt", "a")
out:write("after the load ", tostring(OverlayIsShowing("loading")), "\n")
ThreadStart(function()
    local frames = 0
    while OverlayIsShowing("loading") and frames < 300 do
        WaitForNextFrame()
        frames = frames + 1
    end
    out:write("hidden ", tostring(frames > 0 and frames < 300), "\n")
    out:close()
end)
)lua";

TEST(EngineOverlayProgramTest, ANewGameShowsTheLoadingOverlayOfThePreferencesUntilItIsLoaded) {
    EngineProgram program("LoadingOverlay");
    GameFolder game(program.Root() / "LoadGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kLoadingBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("next.lua", kLoadingNextScript, ENGINE_TEST_SCRIPT_KEY);
    const std::vector<uint8_t> overlay = EngineWrittenOverlay("loading.overlay", nullptr, 0.5f);
    ASSERT_FALSE(overlay.empty());
    game.WriteFile("loading.overlay", overlay);
    ASSERT_NO_FATAL_FAILURE(
        WritePreferredOverlay(program, "LoadGame", kLoadingScreenPreferenceKey, "loading.overlay"));

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 200),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "before false\n"
                                                     "after the load true\n"
                                                     "hidden true\n");
}

// A script that shows the overlay named overlay, waits 40 frames (its fade long over) and logs
// whether it shows.
std::string ShowOverlayScript(const std::string& overlay) {
    return "local out = io.open(\"results.txt\", \"w\")\n"
           "ThreadStart(function()\n"
           "    OverlayShow(\"" +
           overlay +
           "\", true)\n"
           "    for frame = 1, 40 do WaitForNextFrame() end\n"
           "    out:write(\"showing \", tostring(OverlayIsShowing(\"" +
           overlay +
           "\")), \"\\n\")\n"
           "    out:close()\n"
           "end)\n";
}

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
                         ShowOverlayScript("checker"),
                     ENGINE_TEST_SCRIPT_KEY);
    for (const char* file : {SampleSceneData::kTexture, SampleSceneData::kDefaultFont, "effects.k4fxpack"}) {
        fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / file, game.Path() / file);
    }
    // Its text starts between the checker's texel centres, where the filtered background is a
    // middle grey.
    const std::vector<uint8_t> overlay = EngineWrittenOverlay("checker.overlay", SampleSceneData::kTexture,
                                                              0.1f, "HHHH", Vector2(0.25f, 0.25f));
    ASSERT_FALSE(overlay.empty());
    game.WriteFile("checker.overlay", overlay);

    const fs::path shot = program.Root() / "checker.png";
    const ProgramRun run = RunGLScreenshot(program, game.Path(), 45, shot);
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "showing true\n");

    ScreenshotRgb image;
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    const int width = image.mWidth;
    const int height = image.mHeight;
    const std::vector<uint8_t>& rgb = image.mPixels;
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

    // The checker magnified 200 times changes by about a level a pixel; the text's glyph edges
    // are steps far sharper than that, found only around the text.
    const auto steps = [&](int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0 + 1; x < x1; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                count += std::abs(p[1] - p[1 - 3]) > 40 ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(steps(150, 60, 350, 180), 10) << "the overlay's text is not drawn";
    EXPECT_EQ(steps(450, 250, 800, 450), 0);
}

// The sample's overlay: its sprite shows cell 1 of the sheet (the green cell, top right: cells
// run row by row, at half alpha) at the sprite's corner, kSheetSpriteSize of the screen in size,
// blended over the flat backdrop in linear light. At 800 x 450 the sprite covers x 200 to 400
// and y 90 to 270; its cell's texel centres lie a quarter of the way in from each edge, so
// between them the magnified cell is one colour.
TEST(EngineOverlayProgramTest, TheOverlaysSpriteDrawsItsCellAtItsPlaceAndSizeBlended) {
    namespace S = SampleSceneData;
    EngineProgram program("SpriteGL");
    GameFolder game(program.Root() / "SpriteGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", ShowOverlayScript("sample"), ENGINE_TEST_SCRIPT_KEY);
    for (const char* file : {S::kOverlay, S::kBackdropTexture, S::kSheetTexture, S::kSpriteSheet,
                             S::kDefaultFont, "effects.k4fxpack"}) {
        fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / file, game.Path() / file);
    }
    const fs::path shot = program.Root() / "sprite.png";
    const ProgramRun run = RunGLScreenshot(program, game.Path(), 45, shot);
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "showing true\n");

    ScreenshotRgb image;
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    constexpr int kWidth = 800;
    constexpr int kHeight = 450;
    ASSERT_EQ(image.mWidth, kWidth);
    ASSERT_EQ(image.mHeight, kHeight);
    const auto pixel = [&](int x, int y) {
        return &image.mPixels[(static_cast<size_t>(y) * kWidth + x) * 3];
    };

    // The sprite's rectangle in pixels, worked out from the overlay and the sheet.
    const int left = static_cast<int>(S::kOverlaySpritePosition[0] * kWidth);
    const int top = static_cast<int>(S::kOverlaySpritePosition[1] * kHeight);
    const int right = left + static_cast<int>(S::kSheetSpriteSize[0] * kWidth);
    const int bottom = top + static_cast<int>(S::kSheetSpriteSize[1] * kHeight);
    ASSERT_EQ(left, 200);
    ASSERT_EQ(top, 90);
    ASSERT_EQ(right, 400);
    ASSERT_EQ(bottom, 270);

    // The backdrop, read where nothing else is drawn; the expected sprite colour: the cell's
    // colour over it at the cell's alpha.
    const uint8_t* corner = pixel(5, 5);
    EXPECT_NEAR(corner[0], corner[2], 1) << "the backdrop is not grey";
    const uint8_t* cell = S::kSheetCellColors[S::kSheetAnimationCell];
    const float alpha = static_cast<float>(cell[3]) / 255.0f;
    int expected[3];
    for (int c = 0; c < 3; ++c) {
        const float backdrop = test::SrgbDecode(static_cast<float>(corner[c]) / 255.0f);
        const float linear = alpha * (static_cast<float>(cell[c]) / 255.0f) + (1.0f - alpha) * backdrop;
        expected[c] = static_cast<int>(std::lround(test::SrgbEncode(linear) * 255.0f));
    }
    int wrong = 0;
    std::string first;
    for (int y = top + 50; y < bottom - 50; ++y) {
        for (int x = left + 55; x < right - 55; ++x) {
            const uint8_t* p = pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(p[c] - expected[c]) > 3 && wrong++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                            std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "expected " << expected[0] << " " << expected[1] << " " << expected[2]
                        << "; first: " << first;

    // Its extent: along the middle row and column the pixels that are not the backdrop run from
    // the rectangle's first pixel to its last.
    const auto isBackdrop = [&](int x, int y) {
        const uint8_t* p = pixel(x, y);
        return std::abs(p[0] - corner[0]) <= 3 && std::abs(p[1] - corner[1]) <= 3 &&
               std::abs(p[2] - corner[2]) <= 3;
    };
    const auto span = [&](bool alongX, int fixed, int size) {
        int lo = -1;
        int hi = -1;
        for (int i = 0; i < size; ++i) {
            if (!(alongX ? isBackdrop(i, fixed) : isBackdrop(fixed, i))) {
                lo = lo < 0 ? i : lo;
                hi = i;
            }
        }
        return std::pair(lo, hi);
    };
    EXPECT_EQ(span(true, (top + bottom) / 2, kWidth), std::pair(left, right - 1));
    EXPECT_EQ(span(false, (left + right) / 2, kHeight), std::pair(top, bottom - 1));
}

// The string's draws: an overlay of the text "Hg" in the default font (DejaVu Sans at 16
// pixels) over a background of one colour, no scene open. The string's position is worked out
// from the font's own metrics so that its first glyph's quad lands on whole pixels; every pixel
// of the screen must then be the glyphs' coverage, as stb_truetype rasterises it, of the white
// text blended over the background in linear light and encoded to sRGB. The second glyph lies
// a fractional advance further on, so its pixels are the coverage filtered bilinearly from the
// glyph's cache place (its one-pixel margin zero).
constexpr const char* kStringScript = R"lua(
PropertyCreate(GetPreferences(), 'Background Color', 'Color', {r = 0.2, g = 0.1, b = 0.4, a = 1})
if GetResetCode() == 1 then ResetEngine() end
local out = io.open("results.txt", "w")
ThreadStart(function()
    OverlayShow("label", true)
    for frame = 1, 30 do WaitForNextFrame() end
    out:write("showing ", tostring(OverlayIsShowing("label")), "\n")
    out:close()
end)
)lua";

TEST(EngineOverlayProgramTest, AStringDrawsTheGlyphsCoverageOverTheFrame) {
    // The reference: stb_truetype over the same font file the default font holds.
    glyph_reference::DefaultFontReference font;
    ASSERT_TRUE(font.Load()) << SampleSceneData::kDefaultFontSource;
    const glyph_reference::DefaultFontReference::Metrics metrics =
        font.AtSize(SampleSceneData::kDefaultFontBaseSize);
    const float scale = metrics.mScale;
    const float baseline = metrics.mAscent;

    constexpr int kWidth = 800;
    constexpr int kHeight = 450;
    // The pen starts at (300, y): y puts the top of the H's box on row 200.
    const float penX = 300.0f;
    const float penY = 200.0f - (static_cast<float>(font.GlyphBox('H', scale).mY0) + baseline);
    const Vector2 position(penX / kWidth, penY / kHeight);

    std::vector<glyph_reference::GlyphCoverage> glyphs;
    float x = penX;
    for (const char c : {'H', 'g'}) {
        glyphs.push_back(glyph_reference::PlaceGlyph(font.mInfo, scale, c, x, penY + baseline));
    }
    ASSERT_NEAR(glyphs[0].mTop, 200.0f, 0.001f);
    ASSERT_EQ(glyphs[0].mLeft, std::floor(glyphs[0].mLeft));

    EngineProgram program("StringGL");
    GameFolder game(program.Root() / "StringGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kStringScript, ENGINE_TEST_SCRIPT_KEY);
    for (const char* file : {SampleSceneData::kDefaultFont, "effects.k4fxpack"}) {
        fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / file, game.Path() / file);
    }
    const std::vector<uint8_t> overlay = EngineWrittenOverlay("label.overlay", nullptr, 0.1f, "Hg", position);
    ASSERT_FALSE(overlay.empty());
    game.WriteFile("label.overlay", overlay);

    const fs::path shot = program.Root() / "string.png";
    const ProgramRun run = RunGLScreenshot(program, game.Path(), 35, shot);
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "showing true\n");

    ScreenshotRgb image;
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    const int width = image.mWidth;
    const int height = image.mHeight;
    const std::vector<uint8_t>& rgb = image.mPixels;
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);

    // The background as the frame clears it (the corner is far from the text).
    float background[3];
    for (int c = 0; c < 3; ++c) {
        background[c] = test::SrgbDecode(static_cast<float>(rgb[c]) / 255.0f);
    }
    EXPECT_GT(rgb[2], rgb[0]) << "the background colour does not show";
    const glyph_reference::ScreenComparison compared =
        glyph_reference::CompareWithGlyphs(image, glyphs, background);
    EXPECT_GT(compared.mInked, 40) << "the glyphs cover too few pixels for the test to mean anything";
    EXPECT_EQ(compared.mWrong, 0) << "first: " << compared.mFirst;
}

// The string overlay's game on the null device: two runs print one draw-log hash after the same
// frame (the overlay's glyphs rasterised, placed and drawn the same way each time); the same game
// that never shows the overlay prints another, so the hash covers the overlay's draws, and so
// does the game showing the overlay with one glyph fewer, so the string's own draws are in it.
TEST(EngineOverlayProgramTest, TwoRunsShowingAnOverlayGiveOneDrawLogHash) {
    const auto hash = [](const std::string& name, const char* script, const char* text = "Hg") {
        EngineProgram program(name);
        GameFolder game(program.Root() / "HashGame");
        game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_boot.lua", script, ENGINE_TEST_SCRIPT_KEY);
        // Without the effects package the text program is never made and no glyph is drawn.
        for (const char* file : {SampleSceneData::kDefaultFont, "effects.k4fxpack"}) {
            fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / file, game.Path() / file);
        }
        game.WriteFile("label.overlay",
                       EngineWrittenOverlay("label.overlay", nullptr, 0.1f, text, Vector2(0.25f, 0.5f)));
        std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 35);
        arguments.push_back("--draw-log-hash");
        const ProgramRun run = program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        EXPECT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
        const std::string prefix = "engine: start 2: draw log hash after frame 35: ";
        const size_t at = run.mOut.find(prefix);
        return std::pair(at == std::string::npos ? std::string() : run.mOut.substr(at + prefix.size(), 16),
                         ReadText(game.Path() / "results.txt"));
    };
    const auto [first, shown] = hash("overlay_hash_0", kStringScript);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(shown, "showing true\n");
    EXPECT_EQ(hash("overlay_hash_1", kStringScript).first, first);
    std::string hidden = kStringScript;
    const std::string show = "OverlayShow(\"label\", true)";
    hidden.replace(hidden.find(show), show.size(), "OverlayShow(\"label\", false)");
    const auto [without, notShown] = hash("overlay_hash_hidden", hidden.c_str());
    ASSERT_EQ(without.size(), 16u);
    EXPECT_EQ(notShown, "showing false\n");
    EXPECT_NE(without, first) << "a run without the overlay gives the overlay's hash";
    const auto [oneGlyph, oneShown] = hash("overlay_hash_one_glyph", kStringScript, "H");
    ASSERT_EQ(oneGlyph.size(), 16u);
    EXPECT_EQ(oneShown, "showing true\n");
    EXPECT_NE(oneGlyph, first) << "the string's glyph draws are not in the draw log";
}

// About 1,000 frames of switching between two scenes, each time making markup text agents in a
// font of their own, showing the text overlay (in the default font) every other round and hiding
// it in the others, and dropping unreferenced resources so the agents' font is read again while
// the glyph cache still holds pages of its last load. The run must end cleanly; under the sanitizer build
// this is the check for leaks and for fonts, glyph pages and overlays used after they went.
constexpr const char* kSoakScript = R"lua(
local out = io.open("results.txt", "w")
local scenes = {"one.scene", "two.scene"}
local frames = 0
local function wait(count)
    for i = 1, count do
        WaitForNextFrame()
        frames = frames + 1
    end
end
ThreadStart(function()
    local current = 1
    local rounds = 0
    local reloads = 0
    local drawn = 0
    SceneAdd(scenes[current])
    while frames < 930 do
        local waited = 0
        while not SceneIsActive(scenes[current]) and waited < 30 do
            wait(1)
            waited = waited + 1
        end
        if not ResourceIsLoaded("other.font") then reloads = reloads + 1 end
        for i = 1, 4 do
            local name = "label" .. i
            AgentCreate(name, "module_text2.prop")
            local props = AgentGetProperties(name)
            PropertySet(props, "Text Font", "other.font")
            PropertySet(props, "Text String", "round ^color:red^" .. rounds .. " of " .. name)
            PropertySet(props, "Text Reference Screen Size", {x = 800, y = 450})
        end
        OverlayShow("label", rounds % 2 == 0)
        wait(8)
        if TextGetNumPages("label1") == 1 then drawn = drawn + 1 end
        SceneRemove(scenes[current])
        current = 3 - current
        SceneAdd(scenes[current])
        wait(4)
        MemoryReclaimHeap(1024)
        rounds = rounds + 1
    end
    out:write("rounds ", tostring(rounds >= 40), " laid out ", tostring(drawn == rounds),
              " font read again ", tostring(reloads >= 10), "\n")
    out:close()
end)
)lua";

TEST(EngineOverlayProgramTest, ScenesOverlaysAndFontsComeAndGoForAThousandFrames) {
    EngineProgram program("Soak");
    GameFolder game(program.Root() / "SoakGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kSoakScript, ENGINE_TEST_SCRIPT_KEY);
    // The package's text programs draw the overlay's string and the agents' text during the run.
    for (const char* file : {SampleSceneData::kDefaultFont, "effects.k4fxpack"}) {
        fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / file, game.Path() / file);
    }
    // The text agents' font: the engine keeps its default font loaded, so they use a copy.
    fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / SampleSceneData::kDefaultFont, game.Path() / "other.font");
    game.WriteFile("label.overlay",
                   EngineWrittenOverlay("label.overlay", nullptr, 0.1f, "Hg", Vector2(0.25f, 0.5f)));
    game.WriteFile("one.scene", EngineWrittenEmptyScene("one.scene"));
    game.WriteFile("two.scene", EngineWrittenEmptyScene("two.scene"));
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 1000),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "rounds true laid out true font read again true\n");
}

} // namespace engine_overlay_program_test

// The engine program gives an agent of the Text module its text object: a game folder of the
// test's holds an empty scene and the agent modules' files (written by the engine's own
// writers); the boot script makes an agent of "module_text.prop" and asks the text functions
// about it, which only an agent holding a text object answers. Through the OpenGL back end
// (--gl --screenshot) a text agent over the sample's scene shows its glyphs over its box, its
// shadow moved by its height, and stays inside the screen's margin when confined; a markup text
// agent shows each run in its colour at stb_truetype's own coverage. On the null device
// (--draw-log-hash) two runs of a markup text agent draw the same calls.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "Engine/GameEngine/Application/Lifecycle/GlyphCoverageReference.h"
#include "Support/SrgbTransfer.h"

#include "SampleSceneData.h"

#include <gtest/gtest.h>

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace engine_text_program_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

constexpr const char* kBootScript = R"lua(
SceneOpen("stage.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("stage.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("label", "module_text.prop")
    AgentCreate("plain", "module_selectable.prop")
    WaitForNextFrame()
    local out = io.open("results.txt", "w")
    TextSet("label", "one\ntwo\nthree")
    WaitForNextFrame()
    local lines = TextGetLines("label")
    out:write("pages ", tostring(TextGetNumPages("label")), " lines ", tostring(TextGetNumLines("label")),
              " ", tostring(lines[1]), ",", tostring(lines[2]), ",", tostring(lines[3]), "\n")
    out:write("page end ", tostring(TextGetPageEnd("label", 0)), "\n")
    out:write("plain ", tostring(TextGetNumPages("plain")), "\n")
    local c = TextCreatePlaybackController("label")
    out:write("controller ", tostring(ControllerGetLength(c)), "\n")
    out:close()
end)
)lua";

TEST(EngineTextProgramTest, AnAgentOfTheTextModuleHasATextObject) {
    EngineProgram program("Text");
    GameFolder game(program.Root() / "TextGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", kBootScript, ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("stage.scene", EngineWrittenEmptyScene("stage.scene"));
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    ASSERT_TRUE(fs::exists(game.Path() / "module_text.prop"));

    const ProgramRun run = program.Run(EngineProgram::Headless(game.Path(), 60),
                                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    // Without a font every character is 0 wide: the line feeds end the lines, and the text is
    // one page of 13 characters.
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), "pages 1 lines 3 one,two,three\n"
                                                     "page end 12\n"
                                                     "plain nil\n"
                                                     "controller 0\n");
}

// A boot script over the sample's scene (its meshes and texts hidden, the background black) that
// makes the agent "label" of module, runs settings on its property set (props), waits a frame and
// then runs results (out is the open "results.txt").
std::string SampleLabelScript(const char* module, const char* settings, const char* results) {
    return std::string(R"lua(
PropertyCreate(GetPreferences(), 'Background Color', 'Color', {r = 0, g = 0, b = 0, a = 1})
if GetResetCode() == 1 then ResetEngine() end
SceneOpen("sample.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("sample.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    for _, name in ipairs({"SampleOpaque", "SampleAlpha", "SampleTextured", "SampleOpaqueFar", "SampleCaption",
                           "SampleMarkup"}) do
        AgentHide(name, true)
    end
    AgentCreate("label", ")lua") +
           module + "\")\n    local props = AgentGetProperties(\"label\")\n" + settings +
           "    WaitForNextFrame()\n    local out = io.open(\"results.txt\", \"w\")\n" + results +
           "    out:close()\nend)\n";
}

// The sample's scene and data (not its scripts, which are ciphered with the sample's key), the
// agent modules' files and the boot script.
void FillSampleGame(GameFolder& game, const std::string& script) {
    for (const fs::directory_entry& entry : fs::directory_iterator(ENGINE_SAMPLE_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() != ".lua") {
            fs::copy_file(entry.path(), game.Path() / entry.path().filename());
        }
    }
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", script.c_str(), ENGINE_TEST_SCRIPT_KEY);
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
}

// Runs a game of the sample's scene and script (named name) through the OpenGL back end for 20
// frames and loads its 800 x 450 screenshot into image; the script's "results.txt" must read
// results. Without OpenGL the test is skipped: callers return when IsSkipped().
void ShootSampleGame(const std::string& name, const std::string& script, const char* results,
                     ScreenshotRgb& image) {
    EngineProgram program(name);
    GameFolder game(program.Root() / "ShotGame");
    ASSERT_NO_FATAL_FAILURE(FillSampleGame(game, script));
    const fs::path shot = program.Root() / "shot.png";
    const ProgramRun run = RunGLScreenshot(program, game.Path(), 20, shot);
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(ReadText(game.Path() / "results.txt"), results);
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    ASSERT_EQ(image.mWidth, 800);
    ASSERT_EQ(image.mHeight, 450);
}

// A text agent at the camera's point of view: "HH" in white in the default font at three times
// its size, over its green background box grown 20 pixels on every side (the virtual screen is
// the real one).
const std::string kDrawScript =
    SampleLabelScript("module_text.prop", R"lua(
    PropertySet(props, "Text Font", "default.font")
    PropertySet(props, "Text String", "HH")
    PropertySet(props, "Text Background", true)
    PropertySet(props, "Text Background Color", {r = 0, g = 1, b = 0, a = 1})
    PropertySet(props, "Text Scale", 3)
    PropertySet(props, "Text Extrude X", 20)
    PropertySet(props, "Text Extrude Y", 20)
    PropertySet(props, "Text Reference Screen Size", {x = 800, y = 450})
)lua",
                      "    out:write(\"pages \", tostring(TextGetNumPages(\"label\")), \"\\n\")\n");

TEST(EngineTextProgramTest, ATextAgentDrawsItsGlyphsOverItsBevelledBackground) {
    ScreenshotRgb image;
    ASSERT_NO_FATAL_FAILURE(ShootSampleGame("TextGL", kDrawScript, "pages 1\n", image));
    if (IsSkipped()) {
        return;
    }
    const int width = image.mWidth;
    const int height = image.mHeight;
    const std::vector<uint8_t>& rgb = image.mPixels;
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 450);
    const auto at = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; };

    // The box: every pixel that is not the black background, its bounding rectangle, and how
    // many are the box's green and how many the glyphs' white (coverage blends the two at the
    // glyphs' edges).
    int x0 = width;
    int y0 = height;
    int x1 = -1;
    int y1 = -1;
    int green = 0;
    int white = 0;
    int other = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = at(x, y);
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
                continue;
            }
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
            if (p[0] <= 2 && p[1] >= 253 && p[2] <= 2) {
                ++green;
            } else if (p[0] >= 253 && p[1] >= 253 && p[2] >= 253) {
                ++white;
            } else if (p[0] != p[2] || p[0] > p[1]) {
                // Between green and white every pixel has equal red and blue, below its green.
                ++other;
            }
        }
    }
    ASSERT_GE(x1, 0) << "nothing was drawn";
    // The anchor is the agent, at the middle of the screen; the box grows 20 pixels past the
    // text on every side, so it is more than 40 pixels wide and high.
    EXPECT_LT(x0, 400);
    EXPECT_GT(x1, 400);
    EXPECT_GT(x1 - x0, 40);
    EXPECT_GT(y1 - y0, 40);
    EXPECT_GT(green, 40 * 40);
    EXPECT_GT(white, 20) << "the glyphs do not show";
    EXPECT_EQ(other, 0) << "pixels neither green, white nor between them";
    // The box's corners are cut diagonally: its bounding rectangle's corners stay clear, while
    // the middle of each edge is the box's.
    for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
        const uint8_t* p = at(x, y);
        EXPECT_EQ(p[0] + p[1] + p[2], 0) << "corner (" << x << ", " << y << ")";
    }
    EXPECT_EQ(at(x0, (y0 + y1) / 2)[1], 255);
    EXPECT_EQ(at((x0 + x1) / 2, y0)[1], 255);

    // The box's centre, worked out from the font's own metrics: the text is centred across the
    // anchor (400, 225) and its one line starts half a line height above it, so the box runs
    // from the anchor's height (its bottom) to half a line plus the H's height above it, grown by
    // the same extrusion both ways, all three times over. The centre lies below the glyphs.
    glyph_reference::DefaultFontReference font;
    ASSERT_TRUE(font.Load()) << SampleSceneData::kDefaultFontSource;
    const glyph_reference::DefaultFontReference::Metrics metrics =
        font.AtSize(SampleSceneData::kDefaultFontBaseSize);
    const glyph_reference::DefaultFontReference::Box h = font.GlyphBox('H', metrics.mScale);
    const float boxTop = metrics.mLineHeight / 2.0f + static_cast<float>(h.mY1 - h.mY0);
    const int centreX = 400;
    const auto centreY = static_cast<int>(std::floor(225.0f - 3.0f * boxTop / 2.0f));
    const uint8_t* centre = at(centreX, centreY);
    EXPECT_EQ(centre[0], 0) << "centre (" << centreX << ", " << centreY << ")";
    EXPECT_EQ(centre[1], 255) << "centre (" << centreX << ", " << centreY << ")";
    EXPECT_EQ(centre[2], 0) << "centre (" << centreX << ", " << centreY << ")";
}

// A text agent's shadow: "HH" in white at three times the default font's size with a red
// shadow 4 pixels high, no background. The shadow pass draws the same quads moved right by the
// height and down by it on the screen (the virtual screen is the real one), in the shadow's
// colour, and the text is drawn over it: in linear light every pixel's green and blue are the
// text's coverage m(x, y), and its red m(x, y) + (1 - m(x, y)) * m(x - 4, y - 4).
const std::string kShadowScript = SampleLabelScript("module_text.prop", R"lua(
    PropertySet(props, "Text Font", "default.font")
    PropertySet(props, "Text String", "HH")
    PropertySet(props, "Text Scale", 3)
    PropertySet(props, "Text Shadow Height", 4)
    PropertySet(props, "Text Shadow Color", {r = 1, g = 0, b = 0, a = 1})
    PropertySet(props, "Text Reference Screen Size", {x = 800, y = 450})
)lua",
                                                    "    out:write(\"done\\n\")\n");

TEST(EngineTextProgramTest, ATextAgentsShadowIsItsGlyphsMovedByTheShadowHeight) {
    ScreenshotRgb image;
    ASSERT_NO_FATAL_FAILURE(ShootSampleGame("TextShadowGL", kShadowScript, "done\n", image));
    if (IsSkipped()) {
        return;
    }
    constexpr int kShadow = 4;
    const auto linear = [&](int x, int y, int c) {
        if (x < 0 || y < 0 || x >= image.mWidth || y >= image.mHeight) {
            return 0.0f;
        }
        return test::SrgbDecode(
            static_cast<float>(image.mPixels[(static_cast<size_t>(y) * image.mWidth + x) * 3 + c]) / 255.0f);
    };
    int wrong = 0;
    int shadowOnly = 0;
    int text = 0;
    std::string first;
    for (int y = 0; y < image.mHeight; ++y) {
        for (int x = 0; x < image.mWidth; ++x) {
            const float m = linear(x, y, 1);
            const float shadow = linear(x - kShadow, y - kShadow, 1);
            const float red = m + (1.0f - m) * shadow;
            const uint8_t* p = &image.mPixels[(static_cast<size_t>(y) * image.mWidth + x) * 3];
            // The glyphs are magnified three times: few pixels are wholly covered.
            text += p[1] >= 192 ? 1 : 0;
            shadowOnly += p[0] >= 192 && p[1] <= 8 ? 1 : 0;
            if (p[2] != p[1] || std::fabs(test::SrgbEncode(red) * 255.0f - static_cast<float>(p[0])) > 3.0f) {
                if (wrong++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                            std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
                            ", red expected " + std::to_string(test::SrgbEncode(red) * 255.0f);
                }
            }
        }
    }
    EXPECT_GT(text, 100) << "the text does not show";
    EXPECT_GT(shadowOnly, 50) << "the shadow does not show past the text";
    EXPECT_EQ(wrong, 0) << "first: " << first;
}

// Confined text stays inside 2.5% of the screen's width of its edges: "HH" at the default
// font's size (its line 2 H advances wide, in thousandths of the screen), anchored far to the
// side of the screen, is centred at 0.025 + w / 2 or 0.975 - w / 2 of the width, whichever side
// it was pushed past; without the confine it is off the screen.
std::string ConfineScript(bool confine) {
    return SampleLabelScript("module_text.prop",
                             (std::string(R"lua(
    PropertySet(props, "Text Font", "default.font")
    PropertySet(props, "Text String", "HH")
    PropertySet(props, "Text Offset", {x = 1000, y = 0, z = 0})
    PropertySet(props, "Text Reference Screen Size", {x = 800, y = 450})
)lua") + (confine ? "    PropertySet(props, \"Text Confine\", true)\n" : ""))
                                 .c_str(),
                             "    out:write(\"done\\n\")\n");
}

TEST(EngineTextProgramTest, ConfinedTextIsPulledInsideTheScreensMargin) {
    glyph_reference::DefaultFontReference font;
    ASSERT_TRUE(font.Load()) << SampleSceneData::kDefaultFontSource;
    const glyph_reference::DefaultFontReference::Box h =
        font.GlyphBox('H', font.AtSize(SampleSceneData::kDefaultFontBaseSize).mScale);
    const float width = 2.0f * h.mAdvance;

    // The columns holding ink: the leftmost and rightmost, or (-1, -1) for none.
    const auto inkColumns = [](const std::string& name, bool confine) {
        ScreenshotRgb image;
        ShootSampleGame(name, ConfineScript(confine), "done\n", image);
        std::pair<int, int> columns(-1, -1);
        for (int y = 0; y < image.mHeight; ++y) {
            for (int x = 0; x < image.mWidth; ++x) {
                if (image.mPixels[(static_cast<size_t>(y) * image.mWidth + x) * 3 + 1] != 0) {
                    columns.first = columns.first < 0 ? x : std::min(columns.first, x);
                    columns.second = std::max(columns.second, x);
                }
            }
        }
        return columns;
    };
    const std::pair<int, int> confined = inkColumns("TextConfineGL", true);
    if (IsSkipped()) {
        return;
    }
    ASSERT_GE(confined.first, 0) << "the confined text is not drawn";
    const bool right = confined.first > 400;
    const float centre = 800.0f * (right ? 0.975f - width * 0.0005f : 0.025f + width * 0.0005f);
    // The first H's ink starts at its box (its edge pixels may be blank); the second's ends there.
    const float inkLeft = centre - width / 2.0f + static_cast<float>(h.mX0);
    const float inkRight = centre + width / 2.0f - h.mAdvance + static_cast<float>(h.mX1);
    EXPECT_NEAR(static_cast<float>(confined.first), inkLeft, 1.5f);
    EXPECT_NEAR(static_cast<float>(confined.second) + 1.0f, inkRight, 1.5f);
    EXPECT_EQ(inkColumns("TextUnconfinedGL", false), std::make_pair(-1, -1))
        << "the unconfined text shows: the test does not push it off the screen";
}

// A markup text agent over the sample's scene: "x^color:red^y" in the default font at glyph
// scale 2 (its 32-pixel size, drawn unscaled since the reference screen is the real one),
// anchored at the agent in the middle of the screen, left-justified and centred vertically on
// its one line.
const std::string kMarkupScript = SampleLabelScript("module_text2.prop", R"lua(
    PropertySet(props, "Text Font", "default.font")
    PropertySet(props, "Text String", "x^color:red^y")
    PropertySet(props, "Text Glyph Scale", 2)
    PropertySet(props, "Text Reference Screen Size", {x = 800, y = 450})
)lua",
                                                    "    out:write(\"done\\n\")\n");

// Every pixel of the screen is the glyphs' coverage, as stb_truetype rasterises them at 32
// pixels, of the x in white and the y in red over the black background: the pen starts at the
// anchor (400, 225), the line's top half a line height above it, the baseline the font's ascent
// below the top; the y follows at the x's advance.
TEST(EngineTextProgramTest, AMarkupTextAgentDrawsEachRunInItsColourAtItsCoverage) {
    glyph_reference::DefaultFontReference font;
    ASSERT_TRUE(font.Load()) << SampleSceneData::kDefaultFontSource;
    const glyph_reference::DefaultFontReference::Metrics metrics =
        font.AtSize(2.0f * SampleSceneData::kDefaultFontBaseSize);
    const float baseline = 225.0f - metrics.mLineHeight / 2.0f + metrics.mAscent;
    float pen = 400.0f;
    std::vector<glyph_reference::GlyphCoverage> glyphs;
    glyphs.push_back(glyph_reference::PlaceGlyph(font.mInfo, metrics.mScale, 'x', pen, baseline));
    glyphs.push_back(glyph_reference::PlaceGlyph(font.mInfo, metrics.mScale, 'y', pen, baseline));
    glyphs[1].mColor[1] = 0.0f;
    glyphs[1].mColor[2] = 0.0f;

    ScreenshotRgb image;
    ASSERT_NO_FATAL_FAILURE(ShootSampleGame("Text2GL", kMarkupScript, "done\n", image));
    if (IsSkipped()) {
        return;
    }
    const float black[3] = {0.0f, 0.0f, 0.0f};
    const glyph_reference::ScreenComparison compared =
        glyph_reference::CompareWithGlyphs(image, glyphs, black);
    EXPECT_GT(compared.mInked, 100) << "the glyphs cover too few pixels for the test to mean anything";
    EXPECT_EQ(compared.mWrong, 0) << "first: " << compared.mFirst;
}

// The markup agent's game on the null device: two runs print one draw-log hash after the same
// frame (the glyphs rasterised, placed and drawn the same way each time); the same game with
// the agent's string empty prints another, so the hash covers the text's draws.
TEST(EngineTextProgramTest, TwoRunsOfAMarkupTextAgentGiveOneDrawLogHash) {
    const auto hash = [](const std::string& name, const std::string& script) {
        EngineProgram program(name);
        GameFolder game(program.Root() / "HashGame");
        FillSampleGame(game, script);
        std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 20);
        arguments.push_back("--draw-log-hash");
        const ProgramRun run = program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        EXPECT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
        EXPECT_EQ(ReadText(game.Path() / "results.txt"), "done\n");
        const std::string prefix = "engine: start 2: draw log hash after frame 20: ";
        const size_t at = run.mOut.find(prefix);
        return at == std::string::npos ? std::string() : run.mOut.substr(at + prefix.size(), 16);
    };
    const std::string first = hash("text_hash_0", kMarkupScript);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(hash("text_hash_1", kMarkupScript), first);
    std::string empty = kMarkupScript;
    const std::string text = "\"x^color:red^y\"";
    empty.replace(empty.find(text), text.size(), "\"\"");
    const std::string without = hash("text_hash_empty", empty);
    ASSERT_EQ(without.size(), 16u);
    EXPECT_NE(without, first) << "a run without text gives the text's hash";
}

} // namespace engine_text_program_test

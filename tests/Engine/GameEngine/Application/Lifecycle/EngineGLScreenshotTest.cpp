// The engine program drawing with the OpenGL back end headless (--gl, on Mesa's software
// rasteriser) and writing the last frame as a PNG (--screenshot): a game without a scene shows
// the back buffer cleared to the "Background Color" preference, which the game's boot script
// sets before the restart that applies it; the sample shows its meshes over its background, and
// with its post effects on, through the levels of its scene, with a glowing square's glow, with a
// movie playing in it and meshes out of view that draw nothing (the last checked on the null
// device's draw log hash).
//
// Expected colours are worked out from the sample's data and the renderer's rules, not taken
// from a run: with a lighting version the shaders work in linear colour, the background colour
// is raised to the power 2.2 before it is cleared, render targets are written through sRGB
// views (sRGB-encoded, blended in linear colour), and the final copy carries the scene to the
// back buffer unchanged.
//
// Skips only when the program says no EGL display opens; with ENGINE_REQUIRE_GL set (CI) that
// fails instead.
#include "EngineProgramTestSupport.h"

#include "MovieWriter.h"
#include "SampleSceneData.h"
#include "Support/SrgbTransfer.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace engine_gl_screenshot_test {

using namespace engine_program_test;
namespace S = SampleSceneData;

struct LinearRgb {
    float r, g, b;
};

// A gamma colour as the renderer clears it: raised to 2.2.
LinearRgb GammaToLinear(const LinearRgb& c) {
    return {std::pow(c.r, 2.2f), std::pow(c.g, 2.2f), std::pow(c.b, 2.2f)};
}

// A decoded RGB screenshot.
struct ScreenshotImage : ScreenshotRgb {
    // The pixels of the rectangle [x0, x1) x [y0, y1) further than tolerance from the sRGB codes
    // of linear in some channel, and the first of them.
    int CountWrong(int x0, int y0, int x1, int y1, const LinearRgb& linear, int tolerance,
                   std::string& first) const {
        const int want[3] = {test::SrgbCode(linear.r), test::SrgbCode(linear.g), test::SrgbCode(linear.b)};
        int wrong = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint8_t* pixel = &mPixels[(static_cast<size_t>(y) * mWidth + x) * 3];
                bool bad = false;
                for (int c = 0; c < 3; ++c) {
                    bad = bad || std::abs(pixel[c] - want[c]) > tolerance;
                }
                if (bad && wrong++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                            std::to_string(pixel[0]) + " " + std::to_string(pixel[1]) + " " +
                            std::to_string(pixel[2]) + ", not " + std::to_string(want[0]) + " " +
                            std::to_string(want[1]) + " " + std::to_string(want[2]);
                }
            }
        }
        return wrong;
    }
};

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
    const ProgramRun run = RunGLScreenshot(program, game.Path(), 3, shot);
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_NE(run.mOut.find("engine: start 2: screenshot of frame 3 written to"), std::string::npos)
        << run.mOut;
    EXPECT_FALSE(fs::exists(shot.string() + ".partial"));

    ScreenshotImage image;
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    // The headless window size the engine starts with.
    ASSERT_EQ(image.mWidth, 800);
    ASSERT_EQ(image.mHeight, 450);
    std::string first;
    EXPECT_EQ(image.CountWrong(0, 0, 800, 450, GammaToLinear({0.2f, 0.4f, 0.8f}), 2, first), 0)
        << "pixels that are not the background colour: " << first;
}

// Where a point of the sample's world lands on the 800 x 450 screen: the camera at
// kCameraPosition looks along +z with +y up and +x to the left on screen; its lens is the camera
// module's default "Field of View" of 60, a vertical field of view of 60 x pi / 240 (45 degrees).
struct ScreenPoint {
    float x, y;
};
ScreenPoint Project(float x, float y, float z) {
    constexpr float kPi = 3.14159265358979f;
    const float scaleY = 1.0f / std::tan(60.0f * kPi / 240.0f / 2.0f);
    const float scaleX = scaleY / (800.0f / 450.0f);
    const float depth = z - S::kCameraPosition[2];
    const float ndcX = -scaleX * (x - S::kCameraPosition[0]) / depth;
    const float ndcY = scaleY * (y - S::kCameraPosition[1]) / depth;
    return {(ndcX + 1.0f) * 0.5f * 800.0f, (1.0f - ndcY) * 0.5f * 450.0f};
}

// The screen rectangle of a square of the sample at position, its edges pulled in by margin
// pixels (the edges are left out of the comparison).
struct ScreenRect {
    int x0, y0, x1, y1;
};
ScreenRect SquareOnScreen(const float position[3], float margin) {
    const float h = S::kQuadHalfSize;
    const ScreenPoint a = Project(position[0] - h, position[1] - h, position[2]);
    const ScreenPoint b = Project(position[0] + h, position[1] + h, position[2]);
    return {static_cast<int>(std::ceil(std::min(a.x, b.x) + margin)),
            static_cast<int>(std::ceil(std::min(a.y, b.y) + margin)),
            static_cast<int>(std::floor(std::max(a.x, b.x) - margin)),
            static_cast<int>(std::floor(std::max(a.y, b.y) - margin))};
}

// A named rectangle of the screen and the linear colour its pixels show.
struct ScreenRegion {
    const char* mpName;
    ScreenRect mRect;
    LinearRgb mLinear;
};

// Every region of image against its colour, within tolerance in each channel's 8-bit code.
void ExpectRegions(const ScreenshotImage& image, std::initializer_list<ScreenRegion> regions, int tolerance) {
    for (const ScreenRegion& region : regions) {
        SCOPED_TRACE(region.mpName);
        const ScreenRect& r = region.mRect;
        ASSERT_LT(r.x0, r.x1);
        ASSERT_LT(r.y0, r.y1);
        std::string first;
        EXPECT_EQ(image.CountWrong(r.x0, r.y0, r.x1, r.y1, region.mLinear, tolerance, first), 0) << first;
    }
}

// The sample through the OpenGL back end: the background, the opaque square (material colour
// times object colour), the alpha square blended over it and over the background (blend mode 1:
// source times source alpha plus destination times one minus source alpha, the source alpha being
// the material's alpha times the object's), and the far agent of the opaque mesh in the colour of
// its coarser level; within 2/255, edges excluded. Its caption and markup line show their glyphs,
// the markup's second word in red.
TEST(EngineGLScreenshotTest, TheSampleShowsItsMeshesAndTextsOverItsBackground) {
    EngineProgram program("gl_sample_screenshot");
    const fs::path shot = program.Root() / "sample.png";
    std::vector<std::string> arguments = EngineProgram::Headless(ENGINE_SAMPLE_DIR, 3);
    arguments.insert(arguments.end(), {"--gl", "--screenshot", shot.string()});
    const ProgramRun run =
        program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY}, {"GALLIUM_DRIVER", "llvmpipe"}});
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    ASSERT_NE(run.mOut.find("scenes open at its last frame: sample.scene"), std::string::npos) << run.mOut;
    ScreenshotImage image;
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    ASSERT_EQ(image.mWidth, 800);
    ASSERT_EQ(image.mHeight, 450);

    // The boot script's "Background Color".
    const LinearRgb background = GammaToLinear({0.25f, 0.5f, 0.375f});
    // Object colours are gamma colours too (white stays white); constant alpha is off.
    const auto times = [](const S::Rgba& material, const S::Rgba& object) {
        const LinearRgb o = GammaToLinear({object.r, object.g, object.b});
        return LinearRgb{material.r * o.r, material.g * o.g, material.b * o.b};
    };
    const LinearRgb opaque = times(S::kOpaqueColor, S::kOpaqueObjectColor);
    const LinearRgb alpha = times(S::kAlphaColor, S::kAlphaObjectColor);
    const float a = S::kAlphaColor.a * S::kAlphaObjectColor.a;
    const auto over = [a, alpha](const LinearRgb& below) {
        return LinearRgb{alpha.r * a + below.r * (1.0f - a), alpha.g * a + below.g * (1.0f - a),
                         alpha.b * a + below.b * (1.0f - a)};
    };
    const LinearRgb coarse = times(S::kOpaqueCoarseColor, S::kOpaqueObjectColor);

    const ScreenRect opaqueRect = SquareOnScreen(S::kOpaquePosition, 0.0f);
    const ScreenRect alphaRect = SquareOnScreen(S::kAlphaPosition, 0.0f);
    const ScreenRect farRect = SquareOnScreen(S::kFarPosition, 4.0f);
    // The squares overlap where the test needs them to: the alpha square covers the opaque one's
    // left part on screen and reaches past its left edge; the opaque one shows on its right.
    ASSERT_LT(alphaRect.x0 + 12, opaqueRect.x0);
    ASSERT_LT(opaqueRect.x0 + 12, alphaRect.x1);
    ASSERT_LT(alphaRect.x1 + 12, opaqueRect.x1);
    const int top = std::max(opaqueRect.y0, alphaRect.y0) + 6;
    const int bottom = std::min(opaqueRect.y1, alphaRect.y1) - 6;
    ExpectRegions(image,
                  {
                      {"background (bottom left)", {8, 392, 120, 442}, background},
                      {"background (top right)", {700, 8, 792, 60}, background},
                      {"opaque square alone", {alphaRect.x1 + 4, top, opaqueRect.x1 - 4, bottom}, opaque},
                      {"alpha square over the opaque one",
                       {opaqueRect.x0 + 4, top, alphaRect.x1 - 4, bottom},
                       over(opaque)},
                      {"alpha square over the background",
                       {alphaRect.x0 + 4, top, opaqueRect.x0 - 4, bottom},
                       over(background)},
                      {"far agent, coarser level", farRect, coarse},
                  },
                  2);

    // The scene's texts: the caption's white glyphs around its anchor, and the markup line's
    // white first word and red second word to the right of its anchor (the line starts there).
    const auto count = [&image](const ScreenPoint& at, int x0, int x1, int halfHeight, bool red) {
        int found = 0;
        for (int y = static_cast<int>(at.y) - halfHeight; y <= static_cast<int>(at.y) + halfHeight; ++y) {
            for (int x = static_cast<int>(at.x) + x0; x <= static_cast<int>(at.x) + x1; ++x) {
                const uint8_t* p = &image.mPixels[(static_cast<size_t>(y) * image.mWidth + x) * 3];
                found +=
                    (red ? p[0] > 200 && p[1] < 100 && p[2] < 100 : p[0] > 200 && p[1] > 200 && p[2] > 200)
                        ? 1
                        : 0;
            }
        }
        return found;
    };
    const ScreenPoint caption =
        Project(S::kCaptionPosition[0], S::kCaptionPosition[1], S::kCaptionPosition[2]);
    const ScreenPoint markup = Project(S::kMarkupPosition[0], S::kMarkupPosition[1], S::kMarkupPosition[2]);
    EXPECT_GT(count(caption, -80, 80, 15, false), 20) << "the caption is not drawn";
    EXPECT_GT(count(markup, 0, 160, 15, false), 20) << "the markup line's first word is not drawn";
    EXPECT_GT(count(markup, 0, 160, 15, true), 20) << "the markup line's coloured word is not drawn";
    EXPECT_EQ(count(caption, -80, 80, 15, true), 0) << "the caption has red in it";
}

// Writes into game the sample's effects scene and what it needs, with a boot script that turns
// its post effects on ("After Effects Enabled", and "FX Levels" with black point 0.1 and white
// point 0.9) and runs the further scene settings of extraScript once the scene is open.
void WriteEffectsGame(GameFolder& game, const std::string& extraScript) {
    for (const char* file :
         {S::kEffectsSceneName, S::kOpaqueMesh, S::kAlphaMesh, S::kTexturedMesh, S::kOpaqueMaterial,
          S::kOpaqueCoarseMaterial, S::kAlphaMaterial, S::kTexturedMaterial, S::kTexture, S::kDecalMaterial,
          S::kPostMaterial, S::kGlowMesh, S::kGlowMaterial, "module_scene.prop", "module_camera.prop",
          "module_renderable.prop", "module_decal.prop", "module_post_effect.prop", "effects.k4fxpack"}) {
        const std::string bytes = ReadText(fs::path(ENGINE_SAMPLE_DIR) / file);
        ASSERT_FALSE(bytes.empty()) << file;
        game.WriteFile(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua",
                     "GameSetName('Levels')\n"
                     "function LevelsStart()\n"
                     "    local props = AgentGetProperties('sample_effects.scene')\n"
                     "    PropertySet(props, 'After Effects Enabled', true)\n"
                     "    PropertyCreate(props, 'FX Levels Enabled', 'bool', true)\n"
                     "    PropertyCreate(props, 'FX Levels Black Point', 'float', 0.1)\n"
                     "    PropertyCreate(props, 'FX Levels White Point', 'float', 0.9)\n" +
                         extraScript +
                         "end\n"
                         "SceneOpen('sample_effects.scene', 'LevelsStart')\n",
                     ENGINE_TEST_SCRIPT_KEY);
}

// Runs the effects game in game for frames frames, into image. A failed run or screenshot fails
// the calling test; without an EGL display it is skipped.
void RunEffectsGame(EngineProgram& program, const GameFolder& game, int frames, ScreenshotImage& image) {
    const fs::path shot = program.Root() / "effects.png";
    const ProgramRun run = RunGLScreenshot(program, game.Path(), frames, shot);
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    ASSERT_NE(run.mOut.find("scenes open at its last frame: sample_effects.scene"), std::string::npos)
        << run.mOut;
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    ASSERT_EQ(image.mWidth, 800);
    ASSERT_EQ(image.mHeight, 450);
}

// Runs the sample's effects scene (WriteEffectsGame) for three frames, into image, as
// RunEffectsGame does.
void RunEffectsScene(const char* name, const std::string& extraScript, ScreenshotImage& image) {
    EngineProgram program(name);
    GameFolder game(program.Root() / "LevelsGame");
    WriteEffectsGame(game, extraScript);
    if (!::testing::Test::HasFatalFailure()) {
        RunEffectsGame(program, game, 3, image);
    }
}

// A linear colour of the effects scene through its levels, (c - 0.1) / 0.8 clamped to 0 .. 1
// (intensity 1), then times the post material's tint.
LinearRgb ThroughLevels(const LinearRgb& c) {
    const auto levels = [](float v) { return std::clamp((v - 0.1f) / 0.8f, 0.0f, 1.0f); };
    const S::Rgba& tint = S::kPostTint;
    return LinearRgb{levels(c.r) * tint.r, levels(c.g) * tint.g, levels(c.b) * tint.b};
}

// The opaque square's colour (its object colour is white), and with the decal's emissive colour
// added (alpha 1).
const LinearRgb kOpaqueLinear{S::kOpaqueColor.r, S::kOpaqueColor.g, S::kOpaqueColor.b};
const LinearRgb kOpaqueUnderDecal{kOpaqueLinear.r + S::kDecalEmissiveColor.r * S::kDecalEmissiveColor.a,
                                  kOpaqueLinear.g + S::kDecalEmissiveColor.g* S::kDecalEmissiveColor.a,
                                  kOpaqueLinear.b + S::kDecalEmissiveColor.b* S::kDecalEmissiveColor.a};

// Where the decal's box meets the opaque square's plane (its footprint, half extents size / 2)
// on screen, the edges pulled in by 2 pixels.
ScreenRect DecalOnScreen() {
    const float hx = S::kDecalSize[0] * 0.5f;
    const float hy = S::kDecalSize[1] * 0.5f;
    const ScreenPoint d0 =
        Project(S::kDecalPosition[0] - hx, S::kDecalPosition[1] - hy, S::kDecalPosition[2]);
    const ScreenPoint d1 =
        Project(S::kDecalPosition[0] + hx, S::kDecalPosition[1] + hy, S::kDecalPosition[2]);
    return {static_cast<int>(std::ceil(std::min(d0.x, d1.x))) + 2,
            static_cast<int>(std::ceil(std::min(d0.y, d1.y))) + 2,
            static_cast<int>(std::floor(std::max(d0.x, d1.x))) - 2,
            static_cast<int>(std::floor(std::max(d0.y, d1.y))) - 2};
}

// The sample's effects scene (the sample's scene with an emissive decal over the opaque square
// and a post material tinting the final colour)
// with its post effects turned on by the game's own script ("After Effects Enabled", and "FX
// Levels" with black point 0.1 and white point 0.9): the frame takes the deferred path, whose
// scene colour is resolved, merged and run through the final colour effect with the levels, then
// resolved into the back buffer. Every colour shows through the levels, (c - 0.1) / 0.8 clamped
// to 0 .. 1 (intensity 1), then times the post material's tint (its variant of the final colour
// effect):
// - where the alpha square lies over nothing but the scene colour's clear (black), the square's
//   blended colour;
// - on the opaque square outside the decal's box, the square's colour;
// - on the opaque square inside the box, the square's colour plus the decal's emissive colour
//   (added by the decal's emissive pass, alpha 1, before the post effects).
// The preferences' default anti-aliasing is temporal: from the second frame on the scene colour
// is resolved against the frame before's, and the picture, standing still, resolves to itself.
TEST(EngineGLScreenshotTest, TheEffectsSceneShowsItsDecalThroughTheLevelsAndThePostMaterial) {
    ScreenshotImage image;
    RunEffectsScene("gl_levels_screenshot", "", image);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }

    const LinearRgb o =
        GammaToLinear({S::kAlphaObjectColor.r, S::kAlphaObjectColor.g, S::kAlphaObjectColor.b});
    const float a = S::kAlphaColor.a * S::kAlphaObjectColor.a;
    const LinearRgb blended =
        ThroughLevels({S::kAlphaColor.r * o.r * a, S::kAlphaColor.g * o.g * a, S::kAlphaColor.b * o.b * a});
    // Red (0.0625) falls below the black point and shows as 0, green (0.125) becomes 0.03125; blue
    // (0.5) is the level's midpoint and stays.
    ASSERT_EQ(blended.r, 0.0f);

    const ScreenRect opaqueRect = SquareOnScreen(S::kOpaquePosition, 0.0f);
    const ScreenRect alphaRect = SquareOnScreen(S::kAlphaPosition, 0.0f);
    const ScreenRect decal = DecalOnScreen();
    // The decal lies on the part of the opaque square right of the alpha square on screen, with
    // square left above and below it.
    ASSERT_LT(alphaRect.x1 + 2, decal.x0);
    ASSERT_LT(decal.x1 + 2, opaqueRect.x1);
    ASSERT_LT(opaqueRect.y0 + 12, decal.y0);
    ASSERT_LT(decal.y1 + 12, opaqueRect.y1);
    ExpectRegions(image,
                  {
                      {"alpha square over the clear",
                       {alphaRect.x0 + 4, alphaRect.y0 + 6, opaqueRect.x0 - 4, alphaRect.y1 - 6},
                       blended},
                      {"opaque square inside the decal's box", decal, ThroughLevels(kOpaqueUnderDecal)},
                      {"opaque square above the decal's box",
                       {decal.x0, opaqueRect.y0 + 4, decal.x1, decal.y0 - 6},
                       ThroughLevels(kOpaqueLinear)},
                      {"opaque square below the decal's box",
                       {decal.x0, decal.y1 + 6, decal.x1, opaqueRect.y1 - 4},
                       ThroughLevels(kOpaqueLinear)},
                  },
                  3);
}

// The scene's depth of field with its far distance dist (world units from the camera), a far ramp
// of 0.01 (the floor), the far blur at its most and no near blur.
std::string DepthOfFieldScript(float dist) {
    return "    PropertyCreate(props, 'FX DOF Enabled', 'bool', true)\n"
           "    PropertyCreate(props, 'FX DOF Near', 'float', 0)\n"
           "    PropertyCreate(props, 'FX DOF Far', 'float', " +
           std::to_string(dist) +
           ")\n"
           "    PropertyCreate(props, 'FX DOF Near Falloff', 'float', 1)\n"
           "    PropertyCreate(props, 'FX DOF Far Falloff', 'float', 0.01)\n"
           "    PropertyCreate(props, 'FX DOF Near Max', 'float', 0)\n"
           "    PropertyCreate(props, 'FX DOF Far Max', 'float', 1)\n";
}

// The same scene with depth of field: across the opaque square's top edge (over the clear, black,
// in a column of the decal's box, where nothing else lies), 3 pixels either side. With the far
// distance at 10 the squares (5.5 and 6 from the camera) lie in focus: the edge stays sharp, black
// above and the square's colour through the levels and tint below, though everything behind
// them is blurred. With the far distance at 2 they lie wholly in the far blur, which at the
// default medium quality reaches 400 x 0.05 x 2 min(1, 0.5) x 32 / 48, 13 pixels of the
// half-size targets each way: the square's colour spreads about 26 pixels past its edge, so 3
// pixels above it show much of it and 3 pixels below it less than the whole.
TEST(EngineGLScreenshotTest, DepthOfFieldKeepsTheFocusSharpAndBlursWhatLiesFar) {
    ScreenshotImage sharp;
    RunEffectsScene("gl_dof_focus_screenshot", DepthOfFieldScript(10.0f), sharp);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ScreenshotImage blurred;
    RunEffectsScene("gl_dof_far_screenshot", DepthOfFieldScript(2.0f), blurred);
    if (HasFatalFailure()) {
        return;
    }
    const ScreenRect opaqueRect = SquareOnScreen(S::kOpaquePosition, 0.0f);
    const ScreenRect decal = DecalOnScreen();
    const int column = (decal.x0 + decal.x1) / 2;
    const int above = opaqueRect.y0 - 3;
    const int below = opaqueRect.y0 + 3;
    ASSERT_LT(below + 6, decal.y0);
    const LinearRgb inside = ThroughLevels(kOpaqueLinear);
    std::string first;
    EXPECT_EQ(sharp.CountWrong(column, above, column + 1, above + 1, LinearRgb{0, 0, 0}, 2, first), 0)
        << first;
    EXPECT_EQ(sharp.CountWrong(column, below, column + 1, below + 1, inside, 3, first), 0) << first;
    // Red carries the square: 0.75 through the levels, code 232.
    const auto red = [](const ScreenshotImage& image, int x, int y) {
        return static_cast<int>(image.mPixels[(static_cast<size_t>(y) * image.mWidth + x) * 3]);
    };
    const int full = test::SrgbCode(inside.r);
    ASSERT_GT(full, 200);
    EXPECT_GT(red(blurred, column, above), full / 5) << "the far blur above the edge";
    EXPECT_LT(red(blurred, column, below), full * 9 / 10) << "the far blur below the edge";
    // Further out than the blur reaches, the clear stays black.
    EXPECT_EQ(blurred.CountWrong(column, opaqueRect.y0 - 40, column + 1, opaqueRect.y0 - 39,
                                 LinearRgb{0, 0, 0}, 2, first),
              0)
        << first;
}

// The far-blurred scene of the test above with the camera's bokeh on: a brightness threshold of
// 0.2 (the squares lie above it, the black clear below), an excess over the neighbours two
// pixels out of 0.05 (met along the squares' edges, where a neighbour lies on the clear) and a
// blur threshold of 0.5 (the squares are wholly far-blurred), with room for sprites of a
// twentieth of the pixels, more than the edges hold: the bokeh stage's compute passes count and
// write the sprites and its draw adds them onto the bokeh target, which the final colour adds on
// top. Nothing gets darker (the temporal resolve's rounding stays within 2 codes) and sprites
// show: channels brighter by more than that. Where exactly one sprite lands is pinned by the
// OpenGL back end's test of the bokeh programs.
TEST(EngineGLScreenshotTest, BokehSpritesAddTheBrightPixelsOfWhatLiesFar) {
    ScreenshotImage blurred;
    RunEffectsScene("gl_dof_only_screenshot", DepthOfFieldScript(2.0f), blurred);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ScreenshotImage bokeh;
    RunEffectsScene("gl_bokeh_screenshot",
                    DepthOfFieldScript(2.0f) +
                        "    AgentSetProperty('SampleCamera', 'Use Bokeh', true)\n"
                        "    AgentSetProperty('SampleCamera', 'Bokeh Brightness Threshold', 0.2)\n"
                        "    AgentSetProperty('SampleCamera', 'Bokeh Brightness Delta Threshold', 0.05)\n"
                        "    AgentSetProperty('SampleCamera', 'Bokeh Blur Threshold', 0.5)\n"
                        "    AgentSetProperty('SampleCamera', 'Max Bokeh Buffer Amount', 0.05)\n",
                    bokeh);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(bokeh.mPixels.size(), blurred.mPixels.size());
    int darker = 0;
    int brighter = 0;
    for (size_t i = 0; i < blurred.mPixels.size(); ++i) {
        const int difference = static_cast<int>(bokeh.mPixels[i]) - static_cast<int>(blurred.mPixels[i]);
        darker += difference < -2 ? 1 : 0;
        brighter += difference > 2 ? 1 : 0;
    }
    EXPECT_EQ(darker, 0);
    EXPECT_GT(brighter, 0);
}

// The same scene with sun shafts on that copy the scene colour once more onto itself: threshold
// 0, one iteration (no blur pass), resolution 1 (one target of the picture's size), a reach far
// beyond the picture around the sun (the scene's origin, in front of the camera) and white at
// intensity 1. Where the alpha square lies over the clear, its blended colour shows doubled
// through the levels and the post material's tint; the clear (black) stays black.
TEST(EngineGLScreenshotTest, SunShaftsAddTheBrightPartsAroundTheSunOntoTheScene) {
    ScreenshotImage image;
    RunEffectsScene(
        "gl_sun_shafts_screenshot",
        "    PropertyCreate(props, 'Sun Shafts - Enabled', 'bool', true)\n"
        "    PropertyCreate(props, 'Sun Shafts - Threshold', 'float', 0)\n"
        "    PropertyCreate(props, 'Sun Shafts - Intensity', 'float', 1)\n"
        "    PropertyCreate(props, 'Sun Shafts - Iteration Count', 'int', 1)\n"
        "    PropertyCreate(props, 'Sun Shafts - Resolution', 'float', 1)\n"
        "    PropertyCreate(props, 'Sun Shafts - Radius', 'float', 1000000)\n"
        "    PropertyCreate(props, 'Sun Shafts - Color', 'Color', {r = 1, g = 1, b = 1, a = 1})\n",
        image);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const LinearRgb o =
        GammaToLinear({S::kAlphaObjectColor.r, S::kAlphaObjectColor.g, S::kAlphaObjectColor.b});
    const float a = 2.0f * S::kAlphaColor.a * S::kAlphaObjectColor.a;
    const LinearRgb doubled =
        ThroughLevels({S::kAlphaColor.r * o.r * a, S::kAlphaColor.g * o.g * a, S::kAlphaColor.b * o.b * a});
    // Doubled, red (0.125) rises above the black point and blue (1.0) reaches white.
    ASSERT_GT(doubled.r, 0.0f);
    const ScreenRect opaqueRect = SquareOnScreen(S::kOpaquePosition, 0.0f);
    const ScreenRect alphaRect = SquareOnScreen(S::kAlphaPosition, 0.0f);
    const ScreenRect over{alphaRect.x0 + 4, alphaRect.y0 + 6, opaqueRect.x0 - 4, alphaRect.y1 - 6};
    ASSERT_LT(over.x0, over.x1);
    std::string first;
    EXPECT_EQ(image.CountWrong(over.x0, over.y0, over.x1, over.y1, doubled, 3, first), 0) << first;
    const ScreenRect corner{4, 4, 40, 40};
    EXPECT_EQ(image.CountWrong(corner.x0, corner.y0, corner.x1, corner.y1, LinearRgb{0, 0, 0}, 1, first), 0)
        << first;
}

// The same scene with the levels' black point at 0 (the faint glow beside the glowing square
// would otherwise fall under it; the white point stays at 0.9): the glowing square writes its
// glow intensity g in the glow pass; the glow prepare weighs the scene colour by it (its colour c
// times g), the four blurs of ever smaller targets spread that, and the glow adds a quarter of
// each onto the scene colour. A blur keeps a flat picture as it is (its weights add up to one),
// so far enough inside the square, where every blur reads only the square, it shows
// c + 4 x c g / 4 = c (1 + g), through the levels (divided by 0.9) and times the post material's
// tint. Beside it over the clear (black) the glow shows, dimmer than on the square; its reach
// ends within 60 pixels (the blurs of targets 2, 4, 8 and 16 pixels a texel gather one texel
// either side and are read filtered), so 80 pixels out the clear stays black. What exactly the
// blurs give near the edge is pinned by the OpenGL back end's test of the glow programs.
TEST(EngineGLScreenshotTest, TheGlowingSquareShowsItsGlowOnItAndBesideItAndNotFarAway) {
    ScreenshotImage image;
    RunEffectsScene("gl_glow_screenshot", "    PropertySet(props, 'FX Levels Black Point', 0)\n", image);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const S::Rgba& c = S::kGlowColor;
    const float g = S::kGlowIntensity;
    const S::Rgba& tint = S::kPostTint;
    const auto levels = [](float v) { return std::clamp(v / 0.9f, 0.0f, 1.0f); };
    const LinearRgb glowing{levels(c.r * (1.0f + g)) * tint.r, levels(c.g * (1.0f + g)) * tint.g,
                            levels(c.b * (1.0f + g)) * tint.b};
    ASSERT_LT(glowing.r, 1.0f);
    const ScreenRect square = SquareOnScreen(S::kGlowPosition, 0.0f);
    const ScreenRect textured = SquareOnScreen(S::kTexturedPosition, 0.0f);
    // The square reaches past the screen's left edge and stops short of the textured square.
    ASSERT_LT(square.x0, 0);
    ASSERT_LT(square.x1, textured.x0);
    const ScreenRect inside{60, square.y0 + 60, square.x1 - 60, square.y1 - 60};
    ExpectRegions(image, {{"glowing square, far from its edges", inside, glowing}}, 3);

    // The red channel (the glow's strongest) in rows of the columns of the inside region.
    const auto redRange = [&](int y0, int y1, int& least, int& most) {
        least = 255;
        most = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = inside.x0; x < inside.x1; ++x) {
                const int red = image.mPixels[(static_cast<size_t>(y) * image.mWidth + x) * 3];
                least = std::min(least, red);
                most = std::max(most, red);
            }
        }
    };
    const int full = test::SrgbCode(glowing.r);
    for (const int sign : {-1, 1}) {
        SCOPED_TRACE(sign < 0 ? "above" : "below");
        const int edge = sign < 0 ? square.y0 : square.y1;
        // 4 to 8 pixels out: glow, dimmer than the square.
        int least = 0;
        int most = 0;
        const int nearFrom = sign < 0 ? edge - 8 : edge + 4;
        redRange(nearFrom, nearFrom + 4, least, most);
        EXPECT_GT(least, 20) << "no glow beside the square";
        EXPECT_LT(most, full - 10) << "the glow beside the square is as bright as the square";
        // 80 to 90 pixels out: the clear.
        const int farFrom = sign < 0 ? edge - 90 : edge + 80;
        std::string first;
        EXPECT_EQ(image.CountWrong(inside.x0, farFrom, inside.x1, farFrom + 10, LinearRgb{0, 0, 0}, 1, first),
                  0)
            << "glow far from the square: " << first;
    }
}

// A movie agent on the movie writer's FFV1 movie, its quad a fifth of the screen each way about
// the centre, recording its status and time each frame from the scene's start on.
constexpr const char* kEffectsMovieScript =
    "    AgentCreate('Screen', 'module_hls.prop', Vector(0, 0, 0), Vector(0, 0, 0), 'sample_effects.scene')\n"
    "    AgentSetProperty('Screen', 'Movie - Scale X', 0.2)\n"
    "    AgentSetProperty('Screen', 'Movie - Scale Y', 0.2)\n"
    "    AgentSetProperty('Screen', 'Movie - Source', 'movie.mkv')\n"
    "    ThreadStart(function()\n"
    "        while true do\n"
    "            local out = io.open('times.txt', 'a')\n"
    "            out:write(MovieGetStatus('Screen'), ' ', string.format('%.9f', MovieGetTime('Screen')), "
    "'\\n')\n"
    "            out:close()\n"
    "            WaitForNextFrame()\n"
    "        end\n"
    "    end)\n";

// Twenty agents of the opaque square's mesh in a row at depth z: behind the camera (z -12) no
// view sees them; in front of the scene (z 6) the camera does.
std::string MeshRowScript(int z) {
    return "    for i = 1, 20 do\n"
           "        local name = 'Row' .. i\n"
           "        AgentCreate(name, 'module_renderable.prop', Vector(i - 10, 0, " +
           std::to_string(z) +
           "), Vector(0, 0, 0),\n"
           "                    'sample_effects.scene')\n"
           "        AgentSetProperty(name, 'D3D Mesh', 'sample_opaque.d3dmesh')\n"
           "    end\n";
}
const std::string kHiddenMeshesScript = MeshRowScript(-12);

// Writes the effects game with the movie, its agent's module file and the given further script.
void WriteEffectsMovieGame(GameFolder& game, const std::string& extraScript) {
    ASSERT_TRUE(EngineWrittenModuleFiles(game.Path()));
    ASSERT_EQ(MovieWriter::WriteFfv1Movie((game.Path() / "movie.mkv").string()), "");
    WriteEffectsGame(game, std::string(kEffectsMovieScript) + extraScript);
}

// The effects scene run for 30 frames with a movie playing and twenty meshes out of view: the
// post effects still show the opaque square through the levels, the decal's emissive colour
// added inside its box and not outside it, and the movie's quad, drawn into the scene before the
// post effects, shows the frame due at the engine's time through the same levels and tint
// (within 3/255).
TEST(EngineGLScreenshotTest, TheEffectsSceneShowsItsMovieFrameAndDecalThroughTheLevels) {
    EngineProgram program("gl_effects_movie_screenshot");
    GameFolder game(program.Root() / "EffectsMovieGame");
    WriteEffectsMovieGame(game, kHiddenMeshesScript);
    if (HasFatalFailure()) {
        return;
    }
    ScreenshotImage image;
    RunEffectsGame(program, game, 30, image);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }

    std::vector<double> times;
    std::istringstream records(ReadText(game.Path() / "times.txt"));
    for (std::string status, time; records >> status >> time;) {
        ASSERT_NE(status, "error");
        times.push_back(std::stod(time));
    }
    ASSERT_FALSE(times.empty()) << "the movie recorded no time";
    ASSERT_GT(times.back(), 0.0) << "the movie never played";
    // The last frame's movie update moved the clock once more after the script recorded it.
    const std::vector<int32_t> candidates = MovieWriter::FramesShownAt(times.back() + 1.0 / 60.0);
    ASSERT_FALSE(candidates.empty());

    const auto decode = [](uint8_t code) { return test::SrgbDecode(code / 255.0f); };
    // The quad: the middle fifth of the screen each way, its edges left out, where it shows
    // between the textured square (drawn over it, nearer) and the alpha square (blended over it).
    const ScreenRect textured = SquareOnScreen(S::kTexturedPosition, 0.0f);
    const ScreenRect alpha = SquareOnScreen(S::kAlphaPosition, 0.0f);
    const ScreenRect quad{std::max(400 - 80, textured.x1) + 3, 225 - 45 + 3, std::min(400 + 80, alpha.x0) - 3,
                          225 + 45 - 3};
    ASSERT_LT(quad.x0 + 20, quad.x1);
    std::string failure;
    bool matched = false;
    for (int32_t k : candidates) {
        uint8_t colour[3];
        MovieWriter::FrameColour(k, colour);
        const LinearRgb movie = ThroughLevels({decode(colour[0]), decode(colour[1]), decode(colour[2])});
        std::string first;
        if (image.CountWrong(quad.x0, quad.y0, quad.x1, quad.y1, movie, 3, first) == 0) {
            matched = true;
            break;
        }
        failure += "frame " + std::to_string(k) + ": " + first + "; ";
    }
    EXPECT_TRUE(matched) << failure << "movie time " << times.back();
    // Above the quad the clear (black) shows: the movie draws nothing outside it.
    std::string first;
    EXPECT_EQ(image.CountWrong(quad.x0, 225 - 45 - 20, quad.x1, 225 - 45 - 4, LinearRgb{0, 0, 0}, 1, first),
              0)
        << first;

    const ScreenRect opaqueRect = SquareOnScreen(S::kOpaquePosition, 0.0f);
    const ScreenRect decal = DecalOnScreen();
    ExpectRegions(image,
                  {
                      {"opaque square inside the decal's box", decal, ThroughLevels(kOpaqueUnderDecal)},
                      {"opaque square above the decal's box",
                       {decal.x0, opaqueRect.y0 + 4, decal.x1, decal.y0 - 6},
                       ThroughLevels(kOpaqueLinear)},
                  },
                  3);
}

// The hash the null-device run printed after its thirtieth frame, or "".
std::string DrawLogHashAfter30(const ProgramRun& run) {
    const std::string marker = "draw log hash after frame 30: ";
    const size_t at = run.mOut.find(marker);
    return at == std::string::npos ? std::string() : run.mOut.substr(at + marker.size(), 16);
}

// The same game on the null device hashing its draws (--draw-log-hash): two runs give one hash,
// and a run without the twenty meshes behind the camera gives it too, so the culled meshes
// record no draw; the same meshes in view change the hash.
TEST(EngineGLScreenshotTest, MeshesOutOfViewRecordNoDrawAndRunsRepeat) {
    const std::string scripts[4] = {kHiddenMeshesScript, kHiddenMeshesScript, "", MeshRowScript(6)};
    std::string hashes[4];
    for (int i = 0; i < 4; ++i) {
        EngineProgram program("effects_draw_log_hash_" + std::to_string(i));
        GameFolder game(program.Root() / "EffectsMovieGame");
        WriteEffectsMovieGame(game, scripts[i]);
        if (HasFatalFailure()) {
            return;
        }
        std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 30);
        arguments.push_back("--draw-log-hash");
        const ProgramRun run = program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
        ASSERT_NE(run.mOut.find("scenes open at its last frame: sample_effects.scene"), std::string::npos)
            << run.mOut;
        hashes[i] = DrawLogHashAfter30(run);
        ASSERT_EQ(hashes[i].size(), 16u) << run.mOut;
    }
    EXPECT_EQ(hashes[0], hashes[1]) << "two runs of one game";
    EXPECT_EQ(hashes[0], hashes[2]) << "the meshes behind the camera changed the draws";
    EXPECT_NE(hashes[0], hashes[3]) << "the meshes in view drew nothing";
}

TEST(EngineGLScreenshotTest, ScreenshotWithoutAFrameLimitOrOpenGLIsRefused) {
    EngineProgram program("gl_screenshot_usage");
    const std::string shot = (program.Root() / "x.png").string();
    const ProgramRun run = program.Run({"--headless", "--screenshot", shot});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_NE(run.mErr.find("--screenshot needs --frames N"), std::string::npos) << run.mErr;
    // Without a window the null device draws, whose back buffer holds nothing: without --gl the
    // screenshot would be black, so the run is refused before it starts.
    GameFolder game(program.Root() / "Game");
    const ProgramRun null =
        program.Run({"--headless", "--game", game.Path().string(), "--frames", "1", "--screenshot", shot});
    EXPECT_EQ(null.mExitCode, 2);
    EXPECT_EQ(null.mErr.rfind("engine: --screenshot needs the OpenGL device: give --gl", 0), 0u) << null.mErr;
    EXPECT_EQ(null.mOut, "");
    EXPECT_FALSE(fs::exists(shot));
}

// A relative screenshot path names a file of the folder the program was started in, not of the
// game folder it runs in; a screenshot that cannot be written ends the run with exit code 1 and
// the reason.
TEST(EngineGLScreenshotTest, ARelativePathIsTheStartFoldersAndAnUnwrittenShotFailsTheRun) {
    EngineProgram program("gl_screenshot_paths");
    GameFolder game(program.Root() / "Game");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", "GameSetName('Shots')", ENGINE_TEST_SCRIPT_KEY);
    const fs::path started = program.Root() / "StartedHere";
    fs::create_directories(started);
    const std::vector<EngineProgram::Change> environment = {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY},
                                                            {"GALLIUM_DRIVER", "llvmpipe"}};
    std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 2);
    arguments.insert(arguments.end(), {"--gl", "--screenshot", "relative.png"});
    const ProgramRun run = program.Run(arguments, environment, started);
    if (LacksGL(run)) {
        GTEST_SKIP() << run.mErr;
    }
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_TRUE(fs::exists(started / "relative.png"));
    EXPECT_FALSE(fs::exists(game.Path() / "relative.png"));

    arguments = EngineProgram::Headless(game.Path(), 2);
    const std::string unwritable = (program.Root() / "NoSuchFolder" / "shot.png").string();
    arguments.insert(arguments.end(), {"--gl", "--screenshot", unwritable});
    const ProgramRun failed = program.Run(arguments, environment, started);
    EXPECT_EQ(failed.mExitCode, 1) << failed.mOut << failed.mErr;
    EXPECT_NE(failed.mErr.find("engine: start 1: the screenshot " + unwritable +
                               " was not written: the file could not be written\n"),
              std::string::npos)
        << failed.mErr;
    EXPECT_NE(failed.mOut.find("engine: exit code 1\n"), std::string::npos) << failed.mOut;
}

} // namespace engine_gl_screenshot_test

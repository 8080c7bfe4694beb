// The engine program on the shadowed lit game (ShadowedLitGame.h) with the null device writing
// its calls (--draw-log): each frame's passes, named by the device's pass lines, with the draws
// and dispatches each issued. The frames show which shadow passes the light manager schedules
// at each render quality, in the order it schedules them (the frame's shadow maps, the traced
// shadows and the views' deferred shadows, then the light grids and the deferred lighting, then
// the scene passes that read them), which maps are made again in later frames and which are
// kept, and that with shadow quality 0 there is no shadow pass and no shadow atlas.
#include "EngineProgramTestSupport.h"
#include "ShadowedLitGame.h"

#include "GameEngine/Render/MeshRenderKeys.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

namespace engine_shadow_draw_log_test {

using namespace engine_program_test;
using engine_lit_mesh_program_test::ShadowScript;
using engine_lit_mesh_program_test::WriteLitGame;

// One pass a frame ran: its name and the draws and dispatches it issued.
struct PassRun {
    std::string mName;
    int mDraws = 0;
    int mDispatches = 0;
};

// What the log shows: the passes of each frame (a frame ends with its Present), and the live
// texture lines after the calls.
struct DrawLog {
    std::vector<std::vector<PassRun>> mFrames;
    std::vector<std::string> mTextures;
};

DrawLog ParseDrawLog(const std::string& text) {
    DrawLog log;
    log.mFrames.emplace_back();
    std::istringstream lines(text);
    std::string line;
    bool open = false;
    const auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
    while (std::getline(lines, line)) {
        if (starts("Live texture ")) {
            log.mTextures.push_back(line);
        } else if (starts("Pass ")) {
            EXPECT_FALSE(open) << "a pass begins inside another: " << line;
            log.mFrames.back().push_back({line.substr(5)});
            open = true;
        } else if (line == "End Pass") {
            EXPECT_TRUE(open);
            open = false;
        } else if (starts("Present ")) {
            EXPECT_FALSE(open) << "a frame ends inside a pass";
            log.mFrames.emplace_back();
        } else if (open && (starts("Draw ") || starts("DrawIndexed ") || starts("DrawIndirect "))) {
            ++log.mFrames.back().back().mDraws;
        } else if (open && (starts("Dispatch ") || starts("DispatchIndirect "))) {
            ++log.mFrames.back().back().mDispatches;
        }
    }
    log.mFrames.pop_back(); // after the last Present
    return log;
}

// Runs the shadowed game (its script followed by more) for frames frames with the render
// settings given and reads the draw log it wrote.
DrawLog RunShadowedGame(const std::string& tag, const std::string& settings, const std::string& more,
                        int frames) {
    EngineProgram program(tag);
    GameFolder game(program.Root() / "LitGame");
    WriteLitGame(game, ShadowScript() + more, settings);
    const fs::path file = program.Root() / "calls.log";
    std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), frames);
    arguments.insert(arguments.end(), {"--draw-log", file.string()});
    const ProgramRun run = program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    EXPECT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr.find(".prop:"), std::string::npos) << run.mErr;
    DrawLog log = ParseDrawLog(ReadText(file));
    EXPECT_EQ(log.mFrames.size(), static_cast<size_t>(frames)) << "a Present a frame";
    return log;
}

// The index of the first pass of frame at or after from whose name starts with prefix; -1 when
// there is none.
int Find(const std::vector<PassRun>& frame, const std::string& prefix, int from = 0) {
    for (int i = std::max(from, 0); i < static_cast<int>(frame.size()); ++i) {
        if (frame[i].mName.rfind(prefix, 0) == 0) {
            return i;
        }
    }
    return -1;
}

int CountNamed(const std::vector<PassRun>& frame, const std::string& prefix) {
    int count = 0;
    for (const PassRun& pass : frame) {
        count += pass.mName.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// The passes of a frame, one a line, for failure messages.
std::string Listing(const std::vector<PassRun>& frame) {
    std::string text;
    for (const PassRun& pass : frame) {
        text += "\n  " + pass.mName + " (" + std::to_string(pass.mDraws) + " draws, " +
                std::to_string(pass.mDispatches) + " dispatches)";
    }
    return text;
}

// Expects the passes named by the prefixes in frame, each once at least, in this order (the
// first of each after the one before), each drawing or dispatching.
void ExpectInOrder(const std::vector<PassRun>& frame, const std::vector<std::string>& prefixes) {
    int at = -1;
    for (const std::string& prefix : prefixes) {
        const int found = Find(frame, prefix, at + 1);
        ASSERT_GE(found, 0) << "no \"" << prefix << "\" after the pass before it:" << Listing(frame);
        EXPECT_GT(frame[found].mDraws + frame[found].mDispatches, 0) << prefix << Listing(frame);
        at = found;
    }
}

// The first frame that draws the scene (the one before it draws only the background, while the
// scene opens).
int FirstSceneFrame(const DrawLog& log) {
    for (size_t f = 0; f < log.mFrames.size(); ++f) {
        if (Find(log.mFrames[f], "Main_Opaque") >= 0 || Find(log.mFrames[f], "Scene \"Main_Opaque\"") >= 0) {
            return static_cast<int>(f);
        }
    }
    return -1;
}

constexpr int kFrames = 5;
const std::string kQualityZero = "RenderSetCurQualityLevel(7)\n";

// Quality 0: the key light's cascades are split and fitted by compute passes, drawn into the
// atlas and converted to moments ("Make EVSM"), and the spot light's map is drawn and converted
// too, before the light grid is filled and before the scene pass whose lit draws read the atlas
// and the grid. Nothing deferred: quality 0 keeps no deferred key shadows and computes no
// deferred light, so even with "lowreslight" there is nothing for the light filter to bring up
// unless the shadow trace, which the scene asks for with a trace distance, runs first. The
// spot light's casters stay as they are, so its map is drawn and converted in the first frame
// of the scene only and kept in the atlas after it; the key light's cascades, which follow the
// camera, are drawn every frame.
TEST(EngineShadowDrawLogTest, QualityZeroDrawsCascadesAndMomentMapsBeforeTheLightingThatReadsThem) {
    struct Case {
        const char* mpName;
        const char* mpMore;
        bool mbTrace;
    };
    const Case cases[] = {
        {"shadow_log_q0", "", false},
        {"shadow_log_q0_trace",
         "    PropertyCreate(AgentGetProperties(scene), 'Light Shadow Trace Max Distance', 'float', 2.0)\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        const DrawLog log = RunShadowedGame(
            c.mpName, kQualityZero + "RenderSetFeatureEnabled('lowreslight', true)\n", c.mpMore, kFrames);
        const int first = FirstSceneFrame(log);
        ASSERT_GE(first, 0);
        ASSERT_LT(first, kFrames - 1) << "the scene is drawn in two frames at least";
        for (int f = first; f < kFrames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f + 1));
            const std::vector<PassRun>& frame = log.mFrames[f];
            std::vector<std::string> order = {"Compute shadow cascade distances",
                                              "Compute shadow cascade frustum", "Cascade ShadowMap Compute",
                                              "Cascade ShadowMap Pass", "Make EVSM"};
            if (c.mbTrace) {
                order.push_back("Ray Traced Shadows");
            }
            order.push_back("Light Clustering 3D");
            if (c.mbTrace) {
                order.push_back("Filter Deferred Lighting");
            }
            order.push_back("Main_Opaque");
            ExpectInOrder(frame, order);
            // Every shadow map of the frame is made before the light grid.
            const int grid = Find(frame, "Light Clustering 3D");
            for (const char* map : {"Cascade ShadowMap", "ShadowMap", "Make EVSM"}) {
                for (int at = Find(frame, map); at >= 0; at = Find(frame, map, at + 1)) {
                    EXPECT_LT(at, grid) << map << Listing(frame);
                }
            }
            EXPECT_EQ(Find(frame, "Compute Deferred Lighting"), -1) << Listing(frame);
            EXPECT_EQ(Find(frame, "Filter Deferred Lighting") >= 0, c.mbTrace) << Listing(frame);
            EXPECT_EQ(Find(frame, "Ray Traced Shadows") >= 0, c.mbTrace) << Listing(frame);
            for (const char* deferred : {"Mark Deferred Shadow", "Apply Deferred Shadow", "Dynamic ShadowMap",
                                         "Static ShadowMap", "Apply Stencil Mark"}) {
                EXPECT_EQ(Find(frame, deferred), -1) << deferred << Listing(frame);
            }
            // The spot light's one face: in the scene's first frame only, then its moments.
            const int spot = Find(frame, "ShadowMap");
            if (f == first) {
                ASSERT_GE(spot, 0) << Listing(frame);
                EXPECT_GT(frame[spot].mDraws, 0);
                EXPECT_EQ(Find(frame, "Make EVSM", spot + 1), spot + 1) << Listing(frame);
            } else {
                EXPECT_EQ(spot, -1) << "the spot light's map is drawn again" << Listing(frame);
            }
            // The key light's cascades each converted once a frame, the spot light's map once more
            // in its frame.
            const int cascades = CountNamed(frame, "Make EVSM") - (f == first ? 1 : 0);
            EXPECT_GE(cascades, 1) << Listing(frame);
            if (f > first) {
                EXPECT_EQ(cascades, CountNamed(log.mFrames[first], "Make EVSM") - 1) << Listing(frame);
            }
        }
    }
}

// The lit box mesh's "static mesh" key, set on both boxes by the start function: only static
// casters go to a key light's static map.
std::string StaticBoxesScript() {
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llX",
                  static_cast<unsigned long long>(MeshRenderKeys::kStaticMesh.GetCRC()));
    return std::string("    local staticMesh = CRCToSymbol(Hex64ToDec('") + hex +
           "'))\n"
           "    AgentSetProperty('ShadowBox0', staticMesh, true)\n"
           "    AgentSetProperty('ShadowBox1', staticMesh, true)\n";
}

// Quality 1 through the render-settings functions (the deferred pipeline, with the scene's post
// effects on, and "lowreslight"): the key light's shadow is a dynamic map ("Shadow Atlas", drawn
// by "Dynamic ShadowMap Pass") drawn every frame with every caster in the light's view, and a
// static map ("Static ShadowMap") of the static casters drawn once, in the scene's first frame,
// and read unchanged after it; the apply passes of the three depth ranges (static map far out,
// the blend of both, the dynamic map near) follow their mark pass, and the light grid, the
// deferred lighting and its filter follow them, before the scene pass that reads their targets.
// With no static caster (the boxes as the shadowed game makes them) there is no static map: only
// the near range, from the dynamic map.
TEST(EngineShadowDrawLogTest, QualityOneDrawsTheStaticKeyMapOnTheFirstFrameOnly) {
    const std::string settings =
        "RenderSetCurQualityLevel(5)\nRenderSetFeatureEnabled('lowreslight', true)\n";
    const std::string postEffects =
        "    PropertySet(AgentGetProperties(scene), 'After Effects Enabled', true)\n";
    struct Case {
        const char* mpName;
        bool mbStaticBoxes;
    };
    for (const Case& c : {Case{"shadow_log_q1_static", true}, Case{"shadow_log_q1_dynamic", false}}) {
        SCOPED_TRACE(c.mpName);
        const DrawLog log = RunShadowedGame(
            c.mpName, settings, postEffects + (c.mbStaticBoxes ? StaticBoxesScript() : ""), kFrames);
        const int first = FirstSceneFrame(log);
        ASSERT_GE(first, 0);
        ASSERT_LT(first, kFrames - 2);
        int staticDraws = 0;
        for (int f = first; f < kFrames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f + 1));
            const std::vector<PassRun>& frame = log.mFrames[f];
            const bool drawsStatic = c.mbStaticBoxes && f == first;
            std::vector<std::string> order = {"Dynamic ShadowMap Pass"};
            if (drawsStatic) {
                order.push_back("Static ShadowMap Pass");
            }
            order.push_back("Mark Deferred Shadow LitKey");
            if (c.mbStaticBoxes) {
                order.insert(order.end(), {"Apply Deferred Shadow Cascade LitKey 0",
                                           "Apply Deferred Shadow Cascade LitKey 1"});
            }
            order.insert(order.end(),
                         {"Apply Deferred Shadow Cascade LitKey 2", "Light Clustering 3D",
                          "Compute Deferred Lighting", "Filter Deferred Lighting", "Scene \"Main_Opaque\""});
            ExpectInOrder(frame, order);
            // Every caster (the plane and both boxes) in the dynamic map, every frame.
            const int dynamicMap = Find(frame, "Dynamic ShadowMap Pass");
            EXPECT_EQ(frame[dynamicMap].mDraws, 3) << Listing(frame);
            EXPECT_EQ(CountNamed(frame, "Dynamic ShadowMap Pass"), 1);
            // The static map: both boxes in the first frame; later frames draw nothing into it.
            for (const PassRun& pass : frame) {
                if (pass.mName.rfind("Static ShadowMap", 0) == 0) {
                    staticDraws += pass.mDraws;
                    EXPECT_TRUE(drawsStatic) << "drawn again in a later frame:" << Listing(frame);
                    EXPECT_EQ(pass.mDraws, 2) << Listing(frame);
                }
            }
            EXPECT_EQ(Find(frame, "Apply Deferred Shadow Cascade LitKey 0") >= 0, c.mbStaticBoxes);
            EXPECT_EQ(Find(frame, "Apply Deferred Shadow Cascade LitKey 1") >= 0, c.mbStaticBoxes);
            // No cascades and no moments of the key light at this quality.
            EXPECT_EQ(Find(frame, "Cascade ShadowMap"), -1) << Listing(frame);
        }
        EXPECT_EQ(staticDraws, c.mbStaticBoxes ? 2 : 0);
    }
}

// Shadow quality 0 through the render-settings function: the lit frames draw as before (the
// light grid, the scene pass) but no shadow pass of any kind, and the device holds no texture
// that only shadows make: its live textures are the shadowed run's without them, and what the
// shadowed run holds beyond them includes its atlas (its one texture array of 32 layers). The
// small default arrays both runs hold stay, so an atlas of any size made without shadows fails.
TEST(EngineShadowDrawLogTest, ShadowQualityZeroDrawsNoShadowPassAndMakesNoAtlas) {
    const auto arrays = [](const std::vector<std::string>& lines, uint32_t wantedSlices) {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            std::istringstream words(line.substr(std::string("Live texture ").size()));
            std::string kind;
            int format = 0;
            uint32_t width = 0;
            uint32_t height = 0;
            uint32_t slices = 0;
            words >> kind >> format >> width >> height >> slices;
            if (kind == "array" && (wantedSlices == 0 || slices == wantedSlices)) {
                found.push_back(line);
            }
        }
        return found;
    };
    const DrawLog shadowed = RunShadowedGame("shadow_log_on", kQualityZero, "", kFrames);
    const std::vector<std::string> atlas = arrays(shadowed.mTextures, 32);
    ASSERT_EQ(atlas.size(), 1u) << "the shadowed run's atlas";

    const DrawLog off =
        RunShadowedGame("shadow_log_off", kQualityZero + "RenderSetShadowQuality('off')\n", "", kFrames);
    EXPECT_GT(off.mTextures.size(), 0u);
    // The lines are sorted: every texture of the run without shadows is one the shadowed run
    // holds too, and of the shadowed run's textures that it lacks, the one array is the atlas.
    std::string listing;
    for (const std::string& line : off.mTextures) {
        listing += "\n  " + line;
    }
    EXPECT_TRUE(std::includes(shadowed.mTextures.begin(), shadowed.mTextures.end(), off.mTextures.begin(),
                              off.mTextures.end()))
        << "a texture the shadowed run does not hold:" << listing;
    std::vector<std::string> shadowOnly;
    std::set_difference(shadowed.mTextures.begin(), shadowed.mTextures.end(), off.mTextures.begin(),
                        off.mTextures.end(), std::back_inserter(shadowOnly));
    EXPECT_EQ(arrays(shadowOnly, 0), atlas) << listing;
    const int first = FirstSceneFrame(off);
    ASSERT_GE(first, 0);
    for (int f = first; f < kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        const std::vector<PassRun>& frame = off.mFrames[f];
        ExpectInOrder(frame, {"Light Clustering 3D", "Main_Opaque"});
        for (const PassRun& pass : frame) {
            for (const char* word : {"Shadow", "EVSM", "Cascade"}) {
                EXPECT_EQ(pass.mName.find(word), std::string::npos) << pass.mName << Listing(frame);
            }
        }
    }
}

} // namespace engine_shadow_draw_log_test

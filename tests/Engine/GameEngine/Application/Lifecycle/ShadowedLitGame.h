// The lit game of the engine program tests, shared by the tests that run it: the sample's lit
// scene (a plane of a lit material filling the view) and its module files, with a point light
// and a spot light the boot script makes from the environment-light module file, and the script
// that shadows it (a shadowed directional key light shining at the plane from above the camera's
// left, boxes of the lit material held above the plane, and a shadowed spot light behind one of
// them). Every box is an axis-aligned cube of the lit box's half-size.
#pragma once

#include "EngineProgramTestSupport.h"

#include "SampleSceneData.h"
#include "Support/SrgbTransfer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace engine_lit_mesh_program_test {

using namespace engine_program_test;
namespace S = SampleSceneData;

struct Vec3 {
    float x, y, z;
};

// The lights the script makes: gamma colour, position, radius, falloff, specular strength
// (none by default); the spot light points along +z (no rotation), at the plane.
struct LightSetup {
    const char* mpName;
    int mType;
    Vec3 mPosition;
    Vec3 mColor;
    float mRadius;
    float mFalloff;
    float mInnerDegrees;
    float mOuterDegrees;
    float mSpecular = 0.0f;
};
inline constexpr LightSetup kPoint{"LitPoint", 0,   {2.0f, 0.5f, -0.25f}, {1.0f, 0.5f, 0.25f}, 2.0f, 1.0f,
                                   0.0f,       0.0f};
inline constexpr LightSetup kSpot{"LitSpot", 1,    {-2.5f, 0.0f, -1.0f}, {0.25f, 1.0f, 0.5f}, 3.0f, 1.0f,
                                  20.0f,     60.0f};

inline std::string LightScript(const LightSetup& light) {
    std::ostringstream out;
    out << "    local " << light.mpName << " = AgentCreate('" << light.mpName << "', '" << S::kEnvLightModule
        << "', Vector(" << light.mPosition.x << ", " << light.mPosition.y << ", " << light.mPosition.z
        << "), Vector(0, 0, 0), scene)\n"
        << "    local " << light.mpName << "Props = AgentGetProperties(" << light.mpName << ")\n";
    auto set = [&](const char* key, const std::string& value) {
        out << "    PropertySet(" << light.mpName << "Props, '" << key << "', " << value << ")\n";
    };
    set("EnvLight - Type", std::to_string(light.mType));
    std::ostringstream colour;
    colour << "{r = " << light.mColor.x << ", g = " << light.mColor.y << ", b = " << light.mColor.z
           << ", a = 1}";
    set("EnvLight - Color", colour.str());
    set("EnvLight - Radius", std::to_string(light.mRadius));
    set("EnvLight - Distance Falloff", std::to_string(light.mFalloff));
    set("EnvLight - Intensity Specular", std::to_string(light.mSpecular));
    if (light.mType == 1) {
        set("EnvLight - Spot Angle Inner", std::to_string(light.mInnerDegrees));
        set("EnvLight - Spot Angle Outer", std::to_string(light.mOuterDegrees));
    }
    return out.str();
}

// Writes the lit game into game: the sample's lit scene and module files, and a boot script that
// applies settings and opens the scene with both lights made at its start, then script (more of
// the start function).
inline void WriteLitGame(GameFolder& game, const std::string& script, const std::string& settings) {
    for (const char* file :
         {S::kLitSceneName, S::kLitPlaneMesh, S::kLitMaterial, S::kEnvLightModule, S::kEnvironmentModule,
          S::kSceneModule, S::kLightModule, S::kEnvLightGroupModule, S::kEnvTileModule, S::kLightProbeModule,
          S::kLitProbeData, S::kLitProbePlaneProps, S::kLitBoxMesh, "module_camera.prop",
          "module_renderable.prop", "effects.k4fxpack"}) {
        const std::string bytes = ReadText(fs::path(ENGINE_SAMPLE_DIR) / file);
        ASSERT_FALSE(bytes.empty()) << file;
        game.WriteFile(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    const std::string boot = "GameSetName('Lit')\n" + settings +
                             "function LitStart()\n"
                             "    local scene = '" +
                             S::kLitSceneName + "'\n" + LightScript(kPoint) + LightScript(kSpot) + script +
                             "end\n"
                             "SceneOpen('" +
                             S::kLitSceneName + "', 'LitStart')\n";
    game.WriteScript("_boot.lua", boot, ENGINE_TEST_SCRIPT_KEY);
}

// The shadowed game: the key light's rotation (pitch about x, then yaw about y) and colour.
inline constexpr float kKeyYawDegrees = 25.0f;
inline constexpr float kKeyPitchDegrees = 15.0f;
inline constexpr Vec3 kKeyColour{0.6f, 0.6f, 0.6f};
// The scene's shadow distance: the cascades split 0 to 28 evenly (no split bias), so the plane, 6
// units away, lies in the first one, 0 to 7, whose map is about 9.4 units wide over 1024 texels,
// about 0.8 pixels a texel here: its 9 x 9 blur (the key light's default first filter radius 3)
// stays within 8 pixels of an edge. With the camera's far distance of 200 the first cascade
// would span 50 units and its blur some 24 pixels.
inline constexpr const char* kShadowMaxDistance = "28.0";
// The key light's box above the plane and the spot light's (in front of the spot light, which
// here stands further from the plane and wider than the lit game's).
inline constexpr Vec3 kKeyBox{-0.5f, 0.5f, -2.0f};
inline constexpr Vec3 kSpotBox{-3.0f, 0.75f, -1.5f};
inline constexpr LightSetup kShadowSpot{
    "ShadowSpot", 1, {-3.0f, 1.5f, -3.0f}, {0.25f, 1.0f, 0.5f}, 6.0f, 1.0f, 60.0f, 100.0f};
inline constexpr Vec3 kBoxes[2] = {kKeyBox, kSpotBox};

// More of the start function: the shadowed spot light, the key light, the scene's shadow distance
// and the boxes.
inline std::string ShadowScript() {
    std::ostringstream out;
    out << LightScript(kShadowSpot) << "    PropertySet(ShadowSpotProps, 'EnvLight - Shadow Type', 2)\n";
    out << "    local LitKey = AgentCreate('LitKey', '" << S::kEnvLightModule
        << "', Vector(0, 0, -5), Vector(" << kKeyPitchDegrees << ", " << kKeyYawDegrees << ", 0), scene)\n"
        << "    local LitKeyProps = AgentGetProperties(LitKey)\n"
        << "    PropertySet(LitKeyProps, 'EnvLight - Type', 2)\n"
        << "    PropertySet(LitKeyProps, 'EnvLight - Color', {r = " << kKeyColour.x
        << ", g = " << kKeyColour.y << ", b = " << kKeyColour.z << ", a = 1})\n"
        << "    PropertySet(LitKeyProps, 'EnvLight - Intensity Specular', 0)\n"
        << "    PropertySet(LitKeyProps, 'EnvLight - Shadow Type', 2)\n"
        << "    PropertyCreate(AgentGetProperties(scene), 'LightEnv Shadow Max Distance', 'float', "
        << kShadowMaxDistance << ")\n";
    int index = 0;
    for (const Vec3& box : kBoxes) {
        const std::string name = "ShadowBox" + std::to_string(index++);
        out << "    AgentCreate('" << name << "', 'module_renderable.prop', Vector(" << box.x << ", " << box.y
            << ", " << box.z << "), Vector(0, 0, 0), scene)\n"
            << "    AgentSetProperty('" << name << "', 'D3D Mesh', '" << S::kLitBoxMesh << "')\n";
    }
    return out.str();
}

// The HDR colour target's format at render quality 1: 16-bit floats ("rgb16f", which the runs
// ask for where a test needs the finer steps) or the default, R11G11B10F.
enum class HdrFormat { Half, R11G11B10 };

// A light as the diffuse deferred light target of render quality 1 holds it: that target has 8
// unsigned normalised bits a channel, so each channel is cut to [0, 1] and stored as the nearest
// 255th. Where the lights overlap beyond 1 the plane takes 1.
inline Vec3 StoredLight(const Vec3& light) {
    auto store = [](float c) { return std::nearbyint(std::clamp(c, 0.0f, 1.0f) * 255.0f) / 255.0f; };
    return {store(light.x), store(light.y), store(light.z)};
}

// The range of colours pixel (x, y) may show at render quality 1, low and high per channel, with
// expectedAt(x, y) the colour the scene's draw works out at a pixel. The scene is drawn into the
// HDR colour target, a float of m bits of significand after its leading one: m = 10 for "rgb16f",
// and for R11G11B10F 6 for red and green and 5 for blue. A value v between 2^e and 2^(e + 1) is
// stored to a step of 2^(e - m); the device rounds to the nearest (up by at most half a step, v
// 2^-(m + 1)) or towards zero (down by less than a step, v 2^-m). The temporal resolve then mixes
// the pixel's colour with last frame's resolved colour, clamped to the range of the 3 x 3 pixels
// around it, and stores the result in the HDR colour target again: over the frames of the run (the
// first frames may show the scene before its shadows and lights are in place) the pixel lies
// within that range, stored twice, from v (1 - 2^-m)^2 to v (1 + 2^-(m + 1))^2, whatever the
// history held: with R11G11B10F some 3 % down and 1.6 % up for red and green, 6 % and 3 % for
// blue.
template <typename ExpectedAt>
void ResolvedRange(int x, int y, HdrFormat format, const ExpectedAt& expectedAt, Vec3& low, Vec3& high) {
    low = {1e9f, 1e9f, 1e9f};
    high = {-1e9f, -1e9f, -1e9f};
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const Vec3 v = expectedAt(x + dx, y + dy);
            low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
        }
    }
    const int redGreen = format == HdrFormat::Half ? 10 : 6;
    const int blue = format == HdrFormat::Half ? 10 : 5;
    auto down = [](int bits) { return std::pow(1.0f - std::ldexp(1.0f, -bits), 2.0f); };
    auto up = [](int bits) { return std::pow(1.0f + std::ldexp(1.0f, -bits - 1), 2.0f); };
    low = {low.x * down(redGreen), low.y * down(redGreen), low.z * down(blue)};
    high = {high.x * up(redGreen), high.y * up(redGreen), high.z * up(blue)};
}

// Whether the segment from p along d (length up to limit) meets a cube of half-size h at c; where
// it does, entry (when given) is the distance along d at which it enters.
inline bool SegmentMeetsBox(const Vec3& p, const Vec3& d, float limit, const Vec3& c, float h,
                            float* entry = nullptr) {
    float low = 0.0f;
    float high = limit;
    const float origin[3] = {p.x, p.y, p.z};
    const float direction[3] = {d.x, d.y, d.z};
    const float centre[3] = {c.x, c.y, c.z};
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = centre[axis] - h;
        const float hi = centre[axis] + h;
        if (std::abs(direction[axis]) < 1e-9f) {
            if (origin[axis] < lo || origin[axis] > hi) {
                return false;
            }
            continue;
        }
        float t0 = (lo - origin[axis]) / direction[axis];
        float t1 = (hi - origin[axis]) / direction[axis];
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        low = std::max(low, t0);
        high = std::min(high, t1);
        if (low > high) {
            return false;
        }
    }
    if (entry != nullptr) {
        *entry = low;
    }
    return true;
}

// Checks that a pixel (at x, y, of the test's class kind) shows, in each channel, a colour within
// tolerance codes of the range low to high; a pixel that does not counts in wrong, and the first
// eight are described in report.
inline void CheckPixelWithin(const uint8_t* rgb, int x, int y, int kind, const Vec3& low, const Vec3& high,
                             int tolerance, int& wrong, std::string& report) {
    const int lowCode[3] = {test::SrgbCode(low.x), test::SrgbCode(low.y), test::SrgbCode(low.z)};
    const int highCode[3] = {test::SrgbCode(high.x), test::SrgbCode(high.y), test::SrgbCode(high.z)};
    bool bad = false;
    for (int c = 0; c < 3; ++c) {
        bad = bad || rgb[c] < lowCode[c] - tolerance || rgb[c] > highCode[c] + tolerance;
    }
    if (bad && wrong++ < 8) {
        report += " (" + std::to_string(x) + ", " + std::to_string(y) + ") class " + std::to_string(kind) +
                  " is " + std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " +
                  std::to_string(rgb[2]) + ", not " + std::to_string(lowCode[0]) + "-" +
                  std::to_string(highCode[0]) + " " + std::to_string(lowCode[1]) + "-" +
                  std::to_string(highCode[1]) + " " + std::to_string(lowCode[2]) + "-" +
                  std::to_string(highCode[2]) + ";";
    }
}

} // namespace engine_lit_mesh_program_test

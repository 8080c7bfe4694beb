// The engine program lighting a mesh through the OpenGL back end at render quality 0 (the
// clustered lighting mode): the sample's lit scene (a plane of a lit material filling the view,
// the scene's "Ambient Color") with a stationary point light and a spot light that the game's
// script makes from the environment-light module file. The frame's light table, light grid,
// depth bins and group masks reach the plane's draw, and its pixels show the ambient plus each
// light.
//
// Expected colours are worked out here from the light records' packing and the shading rules,
// not taken from a run: a light's colour is stored as bytes of c^1.1 of its gamma colour
// (truncated) and read back squared; attenuation saturate(1 - d / radius)^falloff; the cone
// saturate((cos t - a) b) with a = cos(outer / 2), b = 1 / (cos(inner / 2) - a); diffuse
// saturate(N.L) without wrap; the ambient is the scene's colour raised to 2.2; the surface
// colour is the material's base colour (the object colour is white); render targets are written
// through sRGB views. The lights have no specular part unless a test gives them one: then they add
// Blinn-Phong specular light, (N.H)^32 times their colour and strength and their specular
// strength (a half), on top of the lit surface colour.
// With a fog environment the lit colour keeps T = max(exp(-D x travelled x mean), 1 - max
// opacity) of itself and takes the fog's colour (raised to 2.2) for the rest, where D =
// 2^((fog height - camera height) x k) x 0.01 x density at the camera, k = 0.01 x height
// falloff, travelled = distance past the start distance and mean = (1 - 2^-(k h)) / (k h ln 2)
// over the ray's rise h.
//
// At the quality levels without a per-light table the plane's own light block carries the
// lights: the colour as c^2.2 of the gamma colour, the inverse radius, falloff and cone terms as
// floats.
//
// Skips only when the program says no EGL display opens; with ENGINE_REQUIRE_GL set (CI) that
// fails instead.
#include "EngineProgramTestSupport.h"
#include "ShadowedLitGame.h"

#include "SampleSceneData.h"
#include "Support/SrgbTransfer.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace engine_lit_mesh_program_test {

using namespace engine_program_test;
namespace S = SampleSceneData;

constexpr int kWidth = 800;
constexpr int kHeight = 450;
constexpr float kPi = 3.14159265358979f;

Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator*(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(const Vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
// The normal of the lit plane (and of every plane facing the camera).
constexpr Vec3 kFacingCamera{0.0f, 0.0f, -1.0f};

// A light's colour channel as its record carries it: the byte of c^1.1, squared.
float RecordChannel(float c) {
    const float byte = std::floor(std::min(std::pow(c, 1.1f) * 255.0f, 255.0f));
    return (byte / 255.0f) * (byte / 255.0f);
}

// A value through a 16-bit float: its significand rounded to 11 bits, to nearest even (the
// values here are all in the half's normal range). Worked out here rather than with a compiler's
// 16-bit type, which not every compiler of the project has.
float Half(float v) {
    int exponent = 0;
    const float significand = std::frexp(v, &exponent);
    return std::ldexp(std::nearbyint(significand * 2048.0f) / 2048.0f, exponent);
}

// How the lights reach the shader: packed in the frame's light table, or as floats in the
// object's own light block.
enum class Packing { Table, ObjectBlock };

// A light's attenuation and cone at point p.
float StrengthAt(const LightSetup& light, const Vec3& p, Packing packing) {
    auto packed = [packing](float v) { return packing == Packing::Table ? Half(v) : v; };
    const Vec3 toLight = light.mPosition - p;
    const float d = Length(toLight);
    const float base = std::clamp(1.0f - d * packed(1.0f / light.mRadius), 0.0f, 1.0f);
    float strength = base > 0.0f ? std::pow(base, packed(light.mFalloff)) : 0.0f;
    if (light.mType == 1) {
        // The axis is +z; cos t is the share of the way from the light to p along it.
        const float cosT = -toLight.z / d;
        const float a = std::cos(light.mOuterDegrees * kPi / 360.0f);
        const float b = 1.0f / (std::cos(light.mInnerDegrees * kPi / 360.0f) - a);
        strength *= std::clamp((cosT - packed(a)) * packed(b), 0.0f, 1.0f);
    }
    return strength;
}

// A light's colour as the shader reads it, times s.
Vec3 LightColour(const LightSetup& light, float s, Packing packing) {
    auto channel = [packing](float c) {
        return packing == Packing::Table ? RecordChannel(c) : std::pow(c, 2.2f);
    };
    return {channel(light.mColor.x) * s, channel(light.mColor.y) * s, channel(light.mColor.z) * s};
}

// The diffuse light one light adds at point p of a surface of normal n (the plane's by default).
Vec3 LightAt(const LightSetup& light, const Vec3& p, Packing packing = Packing::Table,
             const Vec3& n = kFacingCamera) {
    const Vec3 toLight = light.mPosition - p;
    const float nDotL = std::clamp(Dot(n, toLight) / Length(toLight), 0.0f, 1.0f);
    return LightColour(light, StrengthAt(light, p, packing) * nDotL, packing);
}

// The Blinn-Phong specular light one light adds at point p of a surface of normal n, seen from
// the camera: the light's colour and strength times its specular strength (a half in the table)
// times (N.H)^32, where the light is in front of the surface.
Vec3 SpecularAt(const LightSetup& light, const Vec3& p, Packing packing = Packing::Table,
                const Vec3& n = kFacingCamera) {
    const Vec3 toLight = light.mPosition - p;
    const Vec3 l = toLight * (1.0f / Length(toLight));
    const float specular = packing == Packing::Table ? Half(light.mSpecular) : light.mSpecular;
    if (!(Dot(n, l) > 0.0f) || !(specular > 0.0f)) {
        return {0.0f, 0.0f, 0.0f};
    }
    const Vec3 camera{S::kCameraPosition[0], S::kCameraPosition[1], S::kCameraPosition[2]};
    const Vec3 v = (camera - p) * (1.0f / Length(camera - p));
    const Vec3 h = (l + v) * (1.0f / Length(l + v));
    const float shine = std::pow(std::max(Dot(n, h), 0.0f), 32.0f);
    return LightColour(light, StrengthAt(light, p, packing) * specular * shine, packing);
}

// The camera at kCameraPosition looks along +z with +y up and +x to the left on screen, with a
// vertical field of view of 45 degrees (the camera module's default "Field of View" of 60).
float ScaleY() {
    return 1.0f / std::tan(60.0f * kPi / 240.0f / 2.0f);
}
// The depth of a plane facing the camera at z (the lit plane's by default).
float Depth(float z = S::kLitPlanePosition[2]) {
    return z - S::kCameraPosition[2];
}
// The pixel showing point (x, y, z) of a plane facing the camera.
void PixelOf(float x, float y, int& px, int& py, float z = S::kLitPlanePosition[2]) {
    const float scaleX = ScaleY() / (static_cast<float>(kWidth) / kHeight);
    const float ndcX = -scaleX * (x - S::kCameraPosition[0]) / Depth(z);
    const float ndcY = ScaleY() * (y - S::kCameraPosition[1]) / Depth(z);
    px = static_cast<int>(std::floor((ndcX + 1.0f) * 0.5f * kWidth));
    py = static_cast<int>(std::floor((1.0f - ndcY) * 0.5f * kHeight));
}
// The point of the plane at z a pixel's centre shows.
Vec3 PlanePointOf(int px, int py, float z = S::kLitPlanePosition[2]) {
    const float scaleX = ScaleY() / (static_cast<float>(kWidth) / kHeight);
    const float ndcX = (px + 0.5f) / (kWidth * 0.5f) - 1.0f;
    const float ndcY = 1.0f - (py + 0.5f) / (kHeight * 0.5f);
    return {S::kCameraPosition[0] - ndcX * Depth(z) / scaleX,
            S::kCameraPosition[1] + ndcY * Depth(z) / ScaleY(), z};
}
// The point a pixel's centre shows of the plane through point with normal n.
Vec3 SurfacePointOf(int px, int py, const Vec3& point, const Vec3& n) {
    if (n.x == 0.0f && n.y == 0.0f) {
        return PlanePointOf(px, py, point.z);
    }
    const float scaleX = ScaleY() / (static_cast<float>(kWidth) / kHeight);
    const float ndcX = (px + 0.5f) / (kWidth * 0.5f) - 1.0f;
    const float ndcY = 1.0f - (py + 0.5f) / (kHeight * 0.5f);
    const Vec3 camera{S::kCameraPosition[0], S::kCameraPosition[1], S::kCameraPosition[2]};
    // The view ray a unit of depth at a time.
    const Vec3 ray{-ndcX / scaleX, ndcY / ScaleY(), 1.0f};
    return camera + ray * (Dot(n, point - camera) / Dot(n, ray));
}

// A point light of the older light model: gamma colour, position, minimum and maximum
// distance. It lights through its group's slots in linear colour (the gamma colour raised to
// 2.2) with the attenuation saturate(offset + slope d), offset = 1 + min / (max - min) and slope
// = -1 / (max - min): 1 up to the minimum distance, 0 at the maximum.
struct OlderLightSetup {
    Vec3 mPosition;
    Vec3 mColor;
    float mMinDistance;
    float mMaxDistance;
};

std::string OlderLightScript(const OlderLightSetup& light) {
    std::ostringstream out;
    out << "    local OlderPoint = AgentCreate('OlderPoint', '" << S::kLightModule << "', Vector("
        << light.mPosition.x << ", " << light.mPosition.y << ", " << light.mPosition.z
        << "), Vector(0, 0, 0), scene)\n"
        << "    local OlderPointProps = AgentGetProperties(OlderPoint)\n"
        << "    PropertySet(OlderPointProps, 'Light Color', {r = " << light.mColor.x
        << ", g = " << light.mColor.y << ", b = " << light.mColor.z << ", a = 1})\n"
        << "    PropertySet(OlderPointProps, 'Light Min Distance', " << light.mMinDistance << ")\n"
        << "    PropertySet(OlderPointProps, 'Light Max Distance', " << light.mMaxDistance << ")\n"
        << "    PropertySet(OlderPointProps, 'Light Intensity Specular', 0)\n";
    return out.str();
}

// What the older-model light adds at point p of a plane facing the camera (normal -z).
Vec3 OlderLightAt(const OlderLightSetup& light, const Vec3& p) {
    const Vec3 toLight = light.mPosition - p;
    const float d = Length(toLight);
    const float span = light.mMaxDistance - light.mMinDistance;
    const float attenuation = std::clamp(1.0f + light.mMinDistance / span - d / span, 0.0f, 1.0f);
    const float s = attenuation * std::clamp(-toLight.z / d, 0.0f, 1.0f);
    return {std::pow(light.mColor.x, 2.2f) * s, std::pow(light.mColor.y, 2.2f) * s,
            std::pow(light.mColor.z, 2.2f) * s};
}

// A fog environment of the light group the plane belongs to (group 0, the module's default).
struct FogSetup {
    Vec3 mColor;
    float mDensity;
    float mHeight;
    float mHeightFalloff;
    float mStartDistance;
    float mMaxOpacity;
};

std::string FogScript(const FogSetup& fog) {
    std::ostringstream out;
    out << "    local LitFog = AgentCreate('LitFog', '" << S::kEnvironmentModule
        << "', Vector(0, 0, 0), Vector(0, 0, 0), scene)\n"
        << "    local LitFogProps = AgentGetProperties(LitFog)\n";
    auto set = [&](const char* key, const std::string& value) {
        out << "    PropertySet(LitFogProps, '" << key << "', " << value << ")\n";
    };
    set("Env - Fog Enabled", "true");
    std::ostringstream colour;
    colour << "{r = " << fog.mColor.x << ", g = " << fog.mColor.y << ", b = " << fog.mColor.z << ", a = 1}";
    set("Env - Fog Color", colour.str());
    set("Env - Fog Density", std::to_string(fog.mDensity));
    set("Env - Fog Height", std::to_string(fog.mHeight));
    set("Env - Fog Height Falloff", std::to_string(fog.mHeightFalloff));
    set("Env - Fog Start Distance", std::to_string(fog.mStartDistance));
    set("Env - Fog Max Opacity", std::to_string(fog.mMaxOpacity));
    return out.str();
}

// The share of the lit colour the fog leaves at point p of the plane.
float FogTransmittance(const FogSetup& fog, const Vec3& p) {
    const Vec3 camera{S::kCameraPosition[0], S::kCameraPosition[1], S::kCameraPosition[2]};
    const float k = 0.01f * fog.mHeightFalloff;
    const float density =
        std::exp2(std::clamp((fog.mHeight - camera.y) * k, -110.0f, 110.0f)) * 0.01f * fog.mDensity;
    const Vec3 toPixel = p - camera;
    const float travelled = std::max(Length(toPixel) - fog.mStartDistance, 0.0f);
    const float rise = k * toPixel.y;
    const float mean = std::abs(rise) > 1e-4f ? (1.0f - std::exp2(-rise)) / (rise * std::log(2.0f)) : 1.0f;
    return std::max(std::exp(-density * travelled * mean), std::clamp(1.0f - fog.mMaxOpacity, 0.0f, 1.0f));
}

// The pixel's expected colour at point p of a surface of normal n: the surface colour times the
// ambient (with the light probes' at the plane's normal when its plane takes them), both lights
// and the older-model light when there is one, plus both lights' specular light, through the fog
// when there is one.
Vec3 ExpectedAt(const Vec3& p, const LightSetup& point, const LightSetup& spot, const FogSetup* fog,
                Packing packing, const OlderLightSetup* older = nullptr, const Vec3& probeLight = {0, 0, 0},
                const Vec3& n = kFacingCamera) {
    const float ambient[3] = {std::pow(S::kLitAmbientColor.r, 2.2f), std::pow(S::kLitAmbientColor.g, 2.2f),
                              std::pow(S::kLitAmbientColor.b, 2.2f)};
    const Vec3 a = LightAt(point, p, packing, n);
    const Vec3 b = LightAt(spot, p, packing, n);
    const Vec3 c = older != nullptr ? OlderLightAt(*older, p) : Vec3{0.0f, 0.0f, 0.0f};
    const Vec3 shine = SpecularAt(point, p, packing, n) + SpecularAt(spot, p, packing, n);
    const Vec3 lit{S::kLitColor.r * (ambient[0] + probeLight.x + a.x + b.x + c.x) + shine.x,
                   S::kLitColor.g * (ambient[1] + probeLight.y + a.y + b.y + c.y) + shine.y,
                   S::kLitColor.b * (ambient[2] + probeLight.z + a.z + b.z + c.z) + shine.z};
    if (fog == nullptr) {
        return lit;
    }
    const float t = FogTransmittance(*fog, p);
    const Vec3 colour{std::pow(fog->mColor.x, 2.2f), std::pow(fog->mColor.y, 2.2f),
                      std::pow(fog->mColor.z, 2.2f)};
    return {colour.x + (lit.x - colour.x) * t, colour.y + (lit.y - colour.y) * t,
            colour.z + (lit.z - colour.z) * t};
}

// A point of a plane facing the camera (the lit plane, or a second one nearer at the point's z),
// or of a face of normal mNormal, checked over the 5 x 5 pixels around it, every pixel against
// its own point of the plane; with the light the light probes add to that plane's ambient, when
// it takes them.
struct Probe {
    const char* mpName;
    Vec3 mPoint;
    Vec3 mProbeLight{0.0f, 0.0f, 0.0f};
    Vec3 mNormal = kFacingCamera;
};

// How the engine runs: the boot script's render settings, which come first (by default quality
// number 7, render quality 0, the clustered lighting mode), more of the program's options, how
// the lights reach the shader at that quality, the older-model light when there is one and the
// number of frames run.
struct RunSettings {
    std::string mSettings = "RenderSetCurQualityLevel(7)\n";
    std::vector<std::string> mArguments;
    Packing mPacking = Packing::Table;
    const OlderLightSetup* mpOlder = nullptr;
    int mFrames = 5;
};

// Runs the lit game for frames frames (five by default) and checks the probes against the lights (and the fog
// and the older-model light) as given. The boot script's render settings come first: by default quality
// number 7, render quality 0 (the clustered lighting mode).
void CheckLitScene(const char* name, const std::string& script, const LightSetup& point,
                   const LightSetup& spot, const std::vector<Probe>& probes, const FogSetup* fog = nullptr,
                   const RunSettings& run = {}) {
    EngineProgram program(name);
    GameFolder game(program.Root() / "LitGame");
    WriteLitGame(game, script, run.mSettings);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    const fs::path shot = program.Root() / "lit.png";
    const ProgramRun ran = RunGLScreenshot(program, game.Path(), run.mFrames, shot, run.mArguments);
    if (LacksGL(ran)) {
        GTEST_SKIP() << ran.mErr;
    }
    ASSERT_EQ(ran.mExitCode, 0) << ran.mOut << ran.mErr;
    ScreenshotRgb image;
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    ASSERT_EQ(image.mWidth, kWidth);
    ASSERT_EQ(image.mHeight, kHeight);
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.mpName);
        int cx = 0;
        int cy = 0;
        PixelOf(probe.mPoint.x, probe.mPoint.y, cx, cy, probe.mPoint.z);
        ASSERT_TRUE(cx >= 2 && cy >= 2 && cx < kWidth - 2 && cy < kHeight - 2) << cx << ", " << cy;
        int wrong = 0;
        std::string first;
        for (int y = cy - 2; y <= cy + 2; ++y) {
            for (int x = cx - 2; x <= cx + 2; ++x) {
                const Vec3 expected =
                    ExpectedAt(SurfacePointOf(x, y, probe.mPoint, probe.mNormal), point, spot, fog,
                               run.mPacking, run.mpOlder, probe.mProbeLight, probe.mNormal);
                const int want[3] = {test::SrgbCode(expected.x), test::SrgbCode(expected.y),
                                     test::SrgbCode(expected.z)};
                const uint8_t* pixel = &image.mPixels[(static_cast<size_t>(y) * kWidth + x) * 3];
                bool bad = false;
                for (int c = 0; c < 3; ++c) {
                    bad = bad || std::abs(pixel[c] - want[c]) > 3;
                }
                if (bad && wrong++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                            std::to_string(pixel[0]) + " " + std::to_string(pixel[1]) + " " +
                            std::to_string(pixel[2]) + ", not " + std::to_string(want[0]) + " " +
                            std::to_string(want[1]) + " " + std::to_string(want[2]);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << first;
    }
}

// The point on the plane at fraction of the light's radius from it, beside it along -x.
Vec3 AlongRadius(const LightSetup& light, float fraction) {
    const float h = -light.mPosition.z;
    const float d = fraction * light.mRadius;
    const float r = std::sqrt(d * d - h * h);
    return Vec3{light.mPosition.x - r, light.mPosition.y, 0.0f};
}

// The plane under the point light at a quarter, half and 0.9 of its radius and beyond it, and
// inside and outside the spot cone.
std::vector<Probe> PlaneProbes() {
    return {
        {"point light at a quarter of its radius", AlongRadius(kPoint, 0.25f)},
        {"point light at half its radius", AlongRadius(kPoint, 0.5f)},
        {"point light at 0.9 of its radius", AlongRadius(kPoint, 0.9f)},
        {"beyond the point light's radius: the ambient alone", {kPoint.mPosition.x, -2.0f, 0.0f}},
        {"inside the spot cone", {kSpot.mPosition.x + 0.05f, 0.05f, 0.0f}},
        {"outside the spot cone, within its radius", {kSpot.mPosition.x, 1.0f, 0.0f}},
    };
}

TEST(EngineLitMeshProgramTest, APlaneShowsTheAmbientAPointLightAndASpotConeAtQualityZero) {
    const std::vector<Probe> probes = PlaneProbes();
    // The probes are worked out to show what they name.
    ASSERT_GT(LightAt(kPoint, probes[2].mPoint).x, 0.0f);
    ASSERT_EQ(LightAt(kPoint, probes[3].mPoint).x, 0.0f);
    ASSERT_GT(LightAt(kSpot, probes[4].mPoint).y, 0.3f);
    ASSERT_EQ(LightAt(kSpot, probes[5].mPoint).y, 0.0f);
    ASSERT_LT(Length(kSpot.mPosition - probes[5].mPoint), kSpot.mRadius);
    CheckLitScene("gl_lit_mesh", "", kPoint, kSpot, probes);
}

// More of the start function: the point light is made moveable (a stationary light holds its
// node still) and a script thread moves it to moved.mPosition once wait (Lua lines) has run.
std::string MovePointLightScript(const LightSetup& moved, const std::string& wait) {
    std::ostringstream script;
    script << "    PropertySet(" << kPoint.mpName << "Props, 'EnvLight - Mobility', 2)\n"
           << "    ThreadStart(function()\n"
           << wait << "        AgentSetWorldPos(" << kPoint.mpName << ", Vector(" << moved.mPosition.x << ", "
           << moved.mPosition.y << ", " << moved.mPosition.z << "))\n"
           << "    end)\n";
    return script.str();
}

// A script thread moves the point light (made moveable) a frame after the start: the plane is
// lit where the light now is and no longer where it was.
TEST(EngineLitMeshProgramTest, AMovedPointLightLightsThePlaneWhereItNowIs) {
    LightSetup moved = kPoint;
    moved.mPosition = {0.5f, -1.5f, -0.25f};
    const std::string script = MovePointLightScript(moved, "        WaitForNextFrame()\n");
    const std::vector<Probe> probes = {
        {"where the light was", AlongRadius(kPoint, 0.25f)},
        {"beside where it is now", AlongRadius(moved, 0.25f)},
        {"halfway out from where it is now", AlongRadius(moved, 0.5f)},
    };
    ASSERT_EQ(LightAt(moved, probes[0].mPoint).x, 0.0f);
    CheckLitScene("gl_lit_mesh_moved", script, moved, kSpot, probes);
}

// A fog environment of the plane's light group: the fog thickens down the plane (its density
// halves every two units up), starts two units out and covers at most half of the colour, so
// the plane's lower part shows the fog at its maximum opacity and its upper part less of it.
TEST(EngineLitMeshProgramTest, HeightFogOverThePlaneFollowsItsDensityFalloffStartAndOpacity) {
    const FogSetup fog{{0.5f, 0.75f, 1.0f}, 10.0f, 1.0f, 50.0f, 2.0f, 0.5f};
    const std::vector<Probe> probes = {
        {"the point light at half its radius, in fog", AlongRadius(kPoint, 0.5f)},
        {"inside the spot cone, in fog", {kSpot.mPosition.x + 0.05f, 0.05f, 0.0f}},
        {"low on the plane: the fog at its maximum opacity", {kPoint.mPosition.x, -2.0f, 0.0f}},
        {"high on the plane: thinner fog", {0.0f, 2.0f, 0.0f}},
    };
    // The probes are worked out to show what they name.
    ASSERT_EQ(FogTransmittance(fog, probes[2].mPoint), 0.5f);
    ASSERT_GT(FogTransmittance(fog, probes[3].mPoint), 0.6f);
    ASSERT_LT(FogTransmittance(fog, probes[0].mPoint), 0.9f);
    CheckLitScene("gl_lit_mesh_fog", FogScript(fog), kPoint, kSpot, probes, &fog);
}

// A second plane of the lit material nearer the camera, over the right of the view, with a
// point light of the older light model half a unit in front of it: both planes are in the
// "default" light group the light joins, and the lit programs shade the group's slot light on
// top of the light environment. The second plane shows the ambient plus the older light, at
// full strength at its minimum distance and at half halfway to its maximum; the first plane,
// past the light's maximum distance, shows what it shows without it.
constexpr float kOlderPlaneZ = -2.0f;
constexpr OlderLightSetup kOlder{{-2.2f, 0.0f, kOlderPlaneZ - 0.5f}, {1.0f, 0.75f, 0.5f}, 0.75f, 2.0f};

std::string OlderPlaneScript(const OlderLightSetup& light = kOlder) {
    std::ostringstream out;
    out << "    AgentCreate('OlderPlane', 'module_renderable.prop', Vector(-8, 0, " << kOlderPlaneZ
        << "), Vector(0, 0, 0), scene)\n"
        << "    AgentSetProperty('OlderPlane', 'D3D Mesh', '" << S::kLitPlaneMesh << "')\n"
        << OlderLightScript(light);
    return out.str();
}

// The point of the second plane at distance d from the older light, straight up (sign 1) or
// down (-1) from the light's foot.
Vec3 OlderPlanePoint(float d, float sign) {
    const float h = kOlderPlaneZ - kOlder.mPosition.z;
    return {kOlder.mPosition.x, sign * std::sqrt(d * d - h * h), kOlderPlaneZ};
}

// Halfway from the older light's minimum to its maximum distance.
float OlderHalfway() {
    return 0.5f * (kOlder.mMinDistance + kOlder.mMaxDistance);
}

// The second plane under the older light at its minimum distance and halfway to its maximum,
// and the first plane past the older light's reach.
std::vector<Probe> OlderPlaneProbes() {
    return {
        {"the older light at its minimum distance", OlderPlanePoint(kOlder.mMinDistance, 1.0f)},
        {"the older light halfway to its maximum distance", OlderPlanePoint(OlderHalfway(), -1.0f)},
        {"the first plane, past the older light's reach", AlongRadius(kPoint, 0.5f)},
    };
}

TEST(EngineLitMeshProgramTest, AnOlderModelPointLightLightsASecondPlaneThroughItsGroupsSlot) {
    const float halfway = OlderHalfway();
    const std::vector<Probe> probes = OlderPlaneProbes();
    // The probes are worked out to show what they name: full strength, then half of it.
    const Vec3 atMinimum = OlderLightAt(kOlder, probes[0].mPoint);
    const Vec3 atHalfway = OlderLightAt(kOlder, probes[1].mPoint);
    const float cosMinimum = 0.5f / kOlder.mMinDistance;
    const float cosHalfway = 0.5f / halfway;
    ASSERT_NEAR(atMinimum.x, cosMinimum, 1e-5f);
    ASSERT_NEAR(atHalfway.x, 0.5f * cosHalfway, 1e-5f);
    ASSERT_EQ(OlderLightAt(kOlder, probes[2].mPoint).x, 0.0f);
    ASSERT_EQ(LightAt(kPoint, probes[0].mPoint).x, 0.0f);
    ASSERT_EQ(LightAt(kSpot, probes[1].mPoint).y, 0.0f);
    RunSettings run;
    run.mpOlder = &kOlder;
    CheckLitScene("gl_lit_mesh_older", OlderPlaneScript(), kPoint, kSpot, probes, nullptr, run);
}

// The older-model light starts three units up, out of reach of the probes, and a script thread
// moves it to where the other tests have it a frame after the start: the second plane, which
// stays where it is, shows the light where it now is (its lights are selected again when one of
// them changed, not only when the plane moved).
TEST(EngineLitMeshProgramTest, AMovedOlderModelLightLightsTheSecondPlaneWhereItNowIs) {
    OlderLightSetup start = kOlder;
    start.mPosition.y += 3.0f;
    const std::vector<Probe> probes = OlderPlaneProbes();
    ASSERT_EQ(OlderLightAt(start, probes[0].mPoint).x, 0.0f);
    ASSERT_EQ(OlderLightAt(start, probes[1].mPoint).x, 0.0f);
    std::ostringstream script;
    script << OlderPlaneScript(start) << "    ThreadStart(function()\n"
           << "        WaitForNextFrame()\n"
           << "        AgentSetWorldPos(OlderPoint, Vector(" << kOlder.mPosition.x << ", "
           << kOlder.mPosition.y << ", " << kOlder.mPosition.z << "))\n"
           << "    end)\n";
    RunSettings run;
    run.mpOlder = &kOlder;
    CheckLitScene("gl_lit_mesh_older_moved", script.str(), kPoint, kSpot, probes, nullptr, run);
}

// The whole lit game: beside the ambient, the two lights, the fog environment and the second
// plane with its older-model light, a tile carrying probe data and a probe volume (away from the
// planes, which do not take probe lighting: the run shows that the game with them draws as
// without; the probe-lit planes have a test of their own below), and an enabled light-group
// setting (its one value, the global-illumination intensity, has nothing to scale). Each plane
// shows what the parts it is lit by make of it.
const FogSetup kWholeGameFog{{0.5f, 0.75f, 1.0f}, 10.0f, 1.0f, 50.0f, 2.0f, 0.5f};

std::string WholeGameScript() {
    std::ostringstream out;
    out << FogScript(kWholeGameFog) << OlderPlaneScript() << "    AgentCreate('LitTile', '"
        << S::kEnvTileModule << "', Vector(0, 0, 20), Vector(0, 0, 0), scene)\n"
        << "    AgentSetProperty('LitTile', 'EnvTile - Light Probe Data', '" << S::kLitProbeData << "')\n"
        << "    AgentCreate('LitProbeVolume', '" << S::kLightProbeModule
        << "', Vector(0, 0, 20), Vector(0, 0, 0), scene)\n"
        << "    AgentCreate('LitGroupSetting', '" << S::kEnvLightGroupModule
        << "', Vector(0, 0, 0), Vector(0, 0, 0), scene)\n"
        << "    AgentSetProperty('LitGroupSetting', 'EnvLightGroup - Enabled', true)\n";
    return out.str();
}

TEST(EngineLitMeshProgramTest, TheWholeLitGameShowsEachOfItsLightsThroughTheFog) {
    const float halfway = OlderHalfway();
    const std::vector<Probe> probes = {
        {"point light at a quarter of its radius", AlongRadius(kPoint, 0.25f)},
        {"point light at 0.9 of its radius", AlongRadius(kPoint, 0.9f)},
        {"beyond the point light's radius: the ambient alone", {kPoint.mPosition.x, -2.0f, 0.0f}},
        {"inside the spot cone", {kSpot.mPosition.x + 0.05f, 0.05f, 0.0f}},
        {"outside the spot cone, within its radius", {kSpot.mPosition.x, 1.0f, 0.0f}},
        {"the older light at its minimum distance", OlderPlanePoint(kOlder.mMinDistance, 1.0f)},
        {"the older light halfway to its maximum distance", OlderPlanePoint(halfway, -1.0f)},
    };
    ASSERT_GT(LightAt(kSpot, probes[3].mPoint).y, 0.3f);
    ASSERT_EQ(LightAt(kSpot, probes[4].mPoint).y, 0.0f);
    ASSERT_LT(Length(kSpot.mPosition - probes[4].mPoint), kSpot.mRadius);
    RunSettings run;
    run.mpOlder = &kOlder;
    CheckLitScene("gl_lit_whole_game", WholeGameScript(), kPoint, kSpot, probes, &kWholeGameFog, run);
}

// The hash the null device printed after the last of frames, or "".
std::string DrawLogHashAfter(const ProgramRun& run, int frames) {
    const std::string prefix = "engine: start 1: draw log hash after frame " + std::to_string(frames) + ": ";
    const size_t at = run.mOut.find(prefix);
    return at == std::string::npos ? std::string() : run.mOut.substr(at + prefix.size(), 16);
}

// Two runs of the whole lit game on the null device draw the same: one draw-log hash.
TEST(EngineLitMeshProgramTest, TwoNullDeviceRunsOfTheWholeLitGameGiveOneDrawLogHash) {
    std::string hashes[2];
    for (int i = 0; i < 2; ++i) {
        EngineProgram program("lit_draw_log_" + std::to_string(i));
        GameFolder game(program.Root() / "LitGame");
        WriteLitGame(game, WholeGameScript(), "RenderSetCurQualityLevel(7)\n");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 5);
        arguments.push_back("--draw-log-hash");
        const ProgramRun run = program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
        // No file of the game is named as refused.
        EXPECT_EQ(run.mErr.find(S::kLitProbeData), std::string::npos) << run.mErr;
        EXPECT_EQ(run.mErr.find(".prop:"), std::string::npos) << run.mErr;
        hashes[i] = DrawLogHashAfter(run, 5);
        ASSERT_EQ(hashes[i].size(), 16u) << run.mOut;
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

// A script thread moves the (moveable) point light in the frame whose number it waits for, the
// last frame of the run: the screenshot of that frame shows the light where it now is. A run
// one frame shorter still shows it where it was, so the move was not made earlier.
TEST(EngineLitMeshProgramTest, APointLightAScriptMovesLightsTheFrameDrawnNext) {
    LightSetup moved = kPoint;
    moved.mPosition = {0.5f, -1.5f, -0.25f};
    constexpr int kFrames = 5;
    const std::string script =
        MovePointLightScript(moved, "        while GetFrameNumber() < " + std::to_string(kFrames) +
                                        " do\n            WaitForNextFrame()\n        end\n");
    const std::vector<Probe> probes = {
        {"where the light was", AlongRadius(kPoint, 0.25f)},
        {"beside where it is now", AlongRadius(moved, 0.25f)},
    };
    ASSERT_EQ(LightAt(moved, probes[0].mPoint).x, 0.0f);
    ASSERT_EQ(LightAt(kPoint, probes[1].mPoint).x, 0.0f);
    {
        SCOPED_TRACE("the frame the script moved the light in");
        RunSettings run;
        run.mFrames = kFrames;
        CheckLitScene("gl_lit_mesh_moved_now", script, moved, kSpot, probes, nullptr, run);
    }
    {
        SCOPED_TRACE("the frame before");
        RunSettings run;
        run.mFrames = kFrames - 1;
        CheckLitScene("gl_lit_mesh_moved_before", script, kPoint, kSpot, probes, nullptr, run);
    }
}

// Render quality 1 (quality number 5), the deferred lighting mode: the scene takes the deferred
// pipeline (its post effects on), whose G-buffer pass lays down the plane's depth and normal;
// the compute pass writes the point and spot light into the deferred light targets, at full
// resolution or, with "lowreslight", at a quarter of it and brought back up by the filter pass.
// The plane shows what it shows at quality 0, away from the light's edge.
TEST(EngineLitMeshProgramTest, QualityOneLightsThePlaneAsQualityZeroDoes) {
    const std::vector<Probe> probes = PlaneProbes();
    const std::string postEffects =
        "    PropertySet(AgentGetProperties(scene), 'After Effects Enabled', true)\n";
    struct Case {
        const char* mpName;
        bool mbLowResLight;
    };
    for (const Case& c : {Case{"gl_lit_mesh_deferred", false}, Case{"gl_lit_mesh_deferred_lowres", true}}) {
        SCOPED_TRACE(c.mpName);
        RunSettings settings;
        settings.mSettings =
            std::string("RenderSetCurQualityLevel(5)\nRenderSetFeatureEnabled('lowreslight', ") +
            (c.mbLowResLight ? "true" : "false") + ")\n";
        CheckLitScene(c.mpName, postEffects, kPoint, kSpot, probes, nullptr, settings);
    }
}

// "computelightcluster": a compute pass of each view fills its light grid in place of the job,
// at the clustered quality and at the deferred one; the plane shows what it shows when the job
// fills the grid.
TEST(EngineLitMeshProgramTest, TheGridTheGpuFillsLightsThePlaneAsTheJobsGridDoes) {
    const std::vector<Probe> probes = PlaneProbes();
    struct Case {
        const char* mpName;
        int mQualityNumber;
        const char* mpScript;
    };
    for (const Case& c :
         {Case{"gl_lit_mesh_gpu_clusters", 7, ""},
          Case{"gl_lit_mesh_gpu_clusters_deferred", 5,
               "    PropertySet(AgentGetProperties(scene), 'After Effects Enabled', true)\n"}}) {
        SCOPED_TRACE(c.mpName);
        RunSettings settings;
        settings.mSettings = "RenderSetCurQualityLevel(" + std::to_string(c.mQualityNumber) +
                             ")\nRenderSetFeatureEnabled('computelightcluster', true)\n";
        CheckLitScene(c.mpName, c.mpScript, kPoint, kSpot, probes, nullptr, settings);
    }
}

// A box of the lit material beside the point light, which now has a specular part of a half: the
// box's face towards the light takes its diffuse and specular light at the face's normal (-x),
// its face towards the camera (the light behind it) the ambient alone, and the plane shows the
// light's highlight where the light's reflection meets the camera.
constexpr Vec3 kBoxPosition{2.9f, 0.5f, -0.5f};

TEST(EngineLitMeshProgramTest, ALitBoxAndThePointLightsHighlightShowTheirShading) {
    LightSetup shiny = kPoint;
    shiny.mSpecular = 0.5f;
    const float h = S::kLitBoxHalfSize;
    const Vec3 towardsLight{-1.0f, 0.0f, 0.0f};
    // The highlight: the plane point whose view ray the plane mirrors into the light.
    const float lightHeight = -kPoint.mPosition.z;
    const float cameraHeight = -S::kCameraPosition[2];
    const float share = lightHeight / (lightHeight + cameraHeight);
    const Vec3 highlight{kPoint.mPosition.x + (S::kCameraPosition[0] - kPoint.mPosition.x) * share,
                         kPoint.mPosition.y + (S::kCameraPosition[1] - kPoint.mPosition.y) * share, 0.0f};
    const std::vector<Probe> probes = {
        {"the box's face towards the light",
         {kBoxPosition.x - h, kBoxPosition.y, kBoxPosition.z},
         {0.0f, 0.0f, 0.0f},
         towardsLight},
        {"lower on that face",
         {kBoxPosition.x - h, kBoxPosition.y - 0.3f, kBoxPosition.z + 0.2f},
         {},
         towardsLight},
        {"the box's face towards the camera: the ambient alone",
         {kBoxPosition.x, kBoxPosition.y, kBoxPosition.z - h}},
        {"the point light's highlight on the plane", highlight},
        {"the plane at a quarter of the light's radius", AlongRadius(kPoint, 0.25f)},
        {"beyond the point light's radius: the ambient alone", {kPoint.mPosition.x, -2.0f, 0.0f}},
    };
    // The probes are worked out to show what they name: specular light on the box's face and
    // at the highlight, in every channel below the top.
    ASSERT_GT(SpecularAt(shiny, probes[0].mPoint, Packing::Table, towardsLight).x, 0.05f);
    ASSERT_GT(SpecularAt(shiny, highlight).y, 0.05f);
    ASSERT_EQ(LightAt(shiny, probes[2].mPoint).x, 0.0f);
    ASSERT_LT(
        ExpectedAt(probes[0].mPoint, shiny, kSpot, nullptr, Packing::Table, nullptr, {}, towardsLight).x,
        0.9f);
    std::ostringstream script;
    script << "    PropertySet(" << kPoint.mpName << "Props, 'EnvLight - Intensity Specular', "
           << shiny.mSpecular << ")\n"
           << "    AgentCreate('LitBox', 'module_renderable.prop', Vector(" << kBoxPosition.x << ", "
           << kBoxPosition.y << ", " << kBoxPosition.z << "), Vector(0, 0, 0), scene)\n"
           << "    AgentSetProperty('LitBox', 'D3D Mesh', '" << S::kLitBoxMesh << "')\n";
    CheckLitScene("gl_lit_mesh_box_specular", script.str(), shiny, kSpot, probes);
}

// Runs at the quality of script number qualityNumber, which the program is told to allow, with
// the lights packed into the plane's own light block.
RunSettings LowQualitySettings(int qualityNumber) {
    RunSettings settings;
    // A level the program did not allow would leave quality 0 drawing the scene; the scene is
    // then not opened at all.
    settings.mSettings = "RenderSetCurQualityLevel(" + std::to_string(qualityNumber) +
                         ")\nif RenderGetCurQualityLevel() ~= " + std::to_string(qualityNumber) +
                         " then return end\n";
    settings.mArguments = {"--quality-levels", "0,1,2,3,4"};
    settings.mPacking = Packing::ObjectBlock;
    return settings;
}

// The qualities Low+, Low and Lowest (quality numbers 3, 2 and 0: render qualities 2 to 4),
// which this platform allows only when the program is told to: no per-light table, so the plane
// chooses its lights itself and draws them from its own light block. It shows what it shows at
// quality 0, from the block's packing, on the simple path and (Low+) on the deferred one. At
// Lowest the material binds its own compiled variant (material quality class 2); without one
// the plane would draw black.
TEST(EngineLitMeshProgramTest, TheLowQualitiesLightThePlaneFromItsOwnLightBlock) {
    const std::vector<Probe> probes = PlaneProbes();
    struct Case {
        const char* mpName;
        int mQualityNumber;
        bool mbPostEffects;
    };
    for (const Case& c : {Case{"gl_lit_mesh_low_plus", 3, false}, Case{"gl_lit_mesh_low_plus_post", 3, true},
                          Case{"gl_lit_mesh_low", 2, false}, Case{"gl_lit_mesh_lowest", 0, false}}) {
        SCOPED_TRACE(c.mpName);
        const RunSettings settings = LowQualitySettings(c.mQualityNumber);
        const std::string script =
            c.mbPostEffects ? "    PropertySet(AgentGetProperties(scene), 'After Effects Enabled', true)\n"
                            : "";
        CheckLitScene(c.mpName, script, kPoint, kSpot, probes, nullptr, settings);
    }
}

// The older light model's block and the plane's own light block are bound side by side: at
// Low+, Low and Lowest the second plane still shows its older-model light, and the first plane
// the lights it chose itself.
TEST(EngineLitMeshProgramTest, TheLowQualitiesKeepTheOlderModelLightOnTheSecondPlane) {
    const std::vector<Probe> probes = OlderPlaneProbes();
    struct Case {
        const char* mpName;
        int mQualityNumber;
    };
    for (const Case& c : {Case{"gl_lit_mesh_older_low_plus", 3}, Case{"gl_lit_mesh_older_low", 2},
                          Case{"gl_lit_mesh_older_lowest", 0}}) {
        SCOPED_TRACE(c.mpName);
        RunSettings settings = LowQualitySettings(c.mQualityNumber);
        settings.mpOlder = &kOlder;
        CheckLitScene(c.mpName, OlderPlaneScript(), kPoint, kSpot, probes, nullptr, settings);
    }
}

// Two planes that take probe lighting (the light-probes key on), a unit nearer the camera than
// the lit plane: one over the left of the view hangs below a tile carrying the lit scene's probe
// data, with a probe volume at its sample point; the other, over the right, is on no tile, and
// the scene has no probe data of its own. A plane samples the probes at its node plus the upper
// middle of its box (the centre in x and z, 80% of the way up): for the first plane that is
// (0.5, 0.25, 0.125) in the tile's frame, where the probes' one tetrahedron (corner 3 at the
// origin, corner k one unit along axis k) gives the weights (0.5, 0.25, 0.125, 0.125). The
// blended coefficients join the ambient of the plane's group; at the plane's normal (0, 0, -1)
// the ambient reads coefficient 0 minus coefficient 2 of each colour. Both lights lie in the
// planes' depth or behind them, so they add nothing.
constexpr float kProbePlaneZ = -1.0f;
constexpr Vec3 kProbePlanePosition{7.0f, 0.0f, kProbePlaneZ};
constexpr Vec3 kOffTilePlanePosition{-7.0f, 0.0f, kProbePlaneZ};
constexpr float kProbeWeights[4] = {0.5f, 0.25f, 0.125f, 0.125f};

// A stored probe coefficient's value: sign(s) x 16 x (s / 32767)^2.
float DecodeProbeCoefficient(int16_t s) {
    const float r = static_cast<float>(s) / 32767.0f;
    return (s < 0 ? -16.0f : 16.0f) * r * r;
}

// The light the blended probes add to the ambient at the normal (0, 0, -1).
Vec3 ProbeLightFacingTheCamera() {
    float channel[3] = {};
    for (int p = 0; p < 4; ++p) {
        for (int c = 0; c < 3; ++c) {
            const int16_t* values = &S::kLitProbeValues[p][c * 4];
            channel[c] +=
                kProbeWeights[p] * (DecodeProbeCoefficient(values[0]) - DecodeProbeCoefficient(values[2]));
        }
    }
    return {channel[0], channel[1], channel[2]};
}

std::string ProbePlanesScript() {
    // The plane's sample point in the world; the tile lies at it less the point in its frame.
    const Vec3 sample{kProbePlanePosition.x, -S::kLitPlaneHalfSize + 0.8f * 2.0f * S::kLitPlaneHalfSize,
                      kProbePlanePosition.z};
    const Vec3 tile{sample.x - kProbeWeights[0], sample.y - kProbeWeights[1], sample.z - kProbeWeights[2]};
    auto vector = [](const Vec3& v) {
        std::ostringstream out;
        out << "Vector(" << v.x << ", " << v.y << ", " << v.z << ")";
        return out.str();
    };
    std::ostringstream out;
    out << "    AgentCreate('ProbeTile', '" << S::kEnvTileModule << "', " << vector(tile)
        << ", Vector(0, 0, 0), scene)\n"
        << "    AgentSetProperty('ProbeTile', 'EnvTile - Light Probe Data', '" << S::kLitProbeData << "')\n"
        << "    AgentCreate('ProbeVolume', '" << S::kLightProbeModule << "', " << vector(sample)
        << ", Vector(0, 0, 0), scene)\n"
        << "    local ProbePlane = AgentCreate('ProbePlane', '" << S::kLitProbePlaneProps << "', "
        << vector(kProbePlanePosition) << ", Vector(0, 0, 0), scene)\n"
        << "    AgentAttach(ProbePlane, AgentFind('ProbeTile'))\n"
        << "    AgentCreate('OffTilePlane', '" << S::kLitProbePlaneProps << "', "
        << vector(kOffTilePlanePosition) << ", Vector(0, 0, 0), scene)\n";
    return out.str();
}

TEST(EngineLitMeshProgramTest, APlaneOnAProbeTileShowsTheProbesLightAndAPlaneOffItDoesNot) {
    const Vec3 probeLight = ProbeLightFacingTheCamera();
    const std::vector<Probe> probes = {
        {"the probe-lit plane", {2.0f, 0.0f, kProbePlaneZ}, probeLight},
        {"the probe-lit plane, lower", {2.5f, -1.5f, kProbePlaneZ}, probeLight},
        {"the probe-lit plane, higher", {3.0f, 1.5f, kProbePlaneZ}, probeLight},
        {"the plane on no tile: the ambient alone", {-2.0f, 0.5f, kProbePlaneZ}},
        {"the plane on no tile, lower", {-3.0f, -1.5f, kProbePlaneZ}},
    };
    // The probes are worked out to show what they name: the probes' light is not small beside
    // the ambient in any channel, and neither light reaches the planes.
    for (float channel : {probeLight.x, probeLight.y, probeLight.z}) {
        ASSERT_GT(channel, 0.1f);
    }
    for (const Probe& probe : probes) {
        ASSERT_EQ(LightAt(kPoint, probe.mPoint).x, 0.0f) << probe.mpName;
        ASSERT_EQ(LightAt(kSpot, probe.mPoint).y, 0.0f) << probe.mpName;
    }
    CheckLitScene("gl_lit_mesh_probes", ProbePlanesScript(), kPoint, kSpot, probes);
}

// The other lighting modes take the probes' light the same way: the deferred quality (its
// compute pass lights nothing on these planes) and a quality without a per-light table.
TEST(EngineLitMeshProgramTest, TheProbesLightThePlaneOnTheTileAtTheDeferredAndLowQualities) {
    const Vec3 probeLight = ProbeLightFacingTheCamera();
    const std::vector<Probe> probes = {
        {"the probe-lit plane", {2.0f, 0.0f, kProbePlaneZ}, probeLight},
        {"the plane on no tile: the ambient alone", {-2.0f, 0.5f, kProbePlaneZ}},
    };
    RunSettings deferred;
    deferred.mSettings = "RenderSetCurQualityLevel(5)\n";
    const std::string postEffects =
        "    PropertySet(AgentGetProperties(scene), 'After Effects Enabled', true)\n";
    {
        SCOPED_TRACE("the deferred quality");
        CheckLitScene("gl_lit_mesh_probes_deferred", postEffects + ProbePlanesScript(), kPoint, kSpot, probes,
                      nullptr, deferred);
    }
    {
        SCOPED_TRACE("quality Low");
        CheckLitScene("gl_lit_mesh_probes_low", ProbePlanesScript(), kPoint, kSpot, probes, nullptr,
                      LowQualitySettings(2));
    }
}

} // namespace engine_lit_mesh_program_test

namespace engine_lit_mesh_program_test {

// Shadowed frames at quality 0: the lit game with a shadowed directional key light shining at
// the plane from above the camera's left, boxes of the lit material held above the plane, and
// the spot light casting shadows too. Where a plane point sees the key light (its ray towards
// the light meets no box) the plane takes the key light's diffuse light, Half(c^2.2) x N.L of
// its colour (strength 1), on top of what the other lights give it; in the key light's umbra it
// has the value without it. The spot light likewise, with its ray towards the light's position.
// Every box is an axis-aligned cube of the lit box's half-size. The game's script and its
// values are ShadowScript's (ShadowedLitGame.h).

// The direction towards the key light: the light shines along +z of its rotation (SetEuler of
// pitch about x, then yaw about y), so the light lies along -z of it.
Vec3 TowardsKeyLight() {
    const float yaw = kKeyYawDegrees * kPi / 180.0f;
    const float pitch = kKeyPitchDegrees * kPi / 180.0f;
    // +z pitched about x (y = -sin, z = cos), then turned about y; negated.
    const Vec3 pitched{0.0f, -std::sin(pitch), std::cos(pitch)};
    return {-pitched.z * std::sin(yaw), -pitched.y, -pitched.z * std::cos(yaw)};
}

bool SeesKeyLight(const Vec3& p) {
    for (const Vec3& box : kBoxes) {
        if (SegmentMeetsBox(p, TowardsKeyLight(), 100.0f, box, S::kLitBoxHalfSize)) {
            return false;
        }
    }
    return true;
}

bool SeesSpotLight(const Vec3& p) {
    const Vec3 toLight = kShadowSpot.mPosition - p;
    const float d = Length(toLight);
    for (const Vec3& box : kBoxes) {
        if (SegmentMeetsBox(p, toLight * (1.0f / d), d, box, S::kLitBoxHalfSize)) {
            return false;
        }
    }
    return true;
}

// Whether the camera's view of the plane at pixel (x, y) is hidden by a box.
bool BoxHides(int x, int y) {
    const Vec3 camera{S::kCameraPosition[0], S::kCameraPosition[1], S::kCameraPosition[2]};
    const Vec3 ray = PlanePointOf(x, y) - camera;
    for (const Vec3& box : kBoxes) {
        if (SegmentMeetsBox(camera, ray * (1.0f / Length(ray)), Length(ray), box, S::kLitBoxHalfSize)) {
            return true;
        }
    }
    return false;
}

// The key light's diffuse light at the plane (normal -z) as its block carries it.
Vec3 KeyLightAtPlane() {
    const float nDotL = std::clamp(Dot(kFacingCamera, TowardsKeyLight()), 0.0f, 1.0f);
    const float c = Half(std::pow(kKeyColour.x, 2.2f));
    return {c * nDotL, c * nDotL, c * nDotL};
}

// The plane's expected colour at p: the lit game's lights, and the key light and the shadowed
// spot light where they are seen.
Vec3 ShadowedExpectedAt(const Vec3& p, bool key, bool spot) {
    Vec3 colour = ExpectedAt(p, kPoint, kSpot, nullptr, Packing::Table);
    Vec3 light{0.0f, 0.0f, 0.0f};
    if (key) {
        light = light + KeyLightAtPlane();
    }
    if (spot) {
        light = light + LightAt(kShadowSpot, p);
    }
    return colour + Vec3{S::kLitColor.r * light.x, S::kLitColor.g * light.y, S::kLitColor.b * light.z};
}

// Classes of a plane pixel: hidden by a box (-1), else bit 0 the key light seen, bit 1 the spot
// light seen.
int PixelClass(int x, int y) {
    if (BoxHides(x, y)) {
        return -1;
    }
    const Vec3 p = PlanePointOf(x, y);
    return (SeesKeyLight(p) ? 1 : 0) | (SeesSpotLight(p) ? 2 : 0);
}

// How far the spot light's shadow edges spread on the screen, in pixels. The light's map is 256
// texels square (its cone's area pi (6 tan 50 deg)^2 wants 16 texels a unit at the default low
// shadow quality, about 203, and a slot a quarter of a 1024 layer's side holds that), its filter radius is
// the default softness 0.3 x 0.5 x 256 / sqrt(area), about 3, so its moments are blurred 9 x 9: an edge
// reaches 4 texels each way, and one more through the bilinear read. The plane faces the light 3 units away,
// so a texel spans 2 x 3 tan 50 deg / 256 of it wherever it falls.
int SpotEdgeReach() {
    const float texel = 2.0f * 3.0f * std::tan(50.0f * kPi / 180.0f) / 256.0f;
    const float pixelsPerUnit = ScaleY() * (kHeight * 0.5f) / Depth();
    return static_cast<int>(std::ceil(5.0f * texel * pixelsPerUnit));
}

// The spot light's visibility at plane point p at render quality 0, from how its moments are
// made and read. Its 256-texel map (SpotEdgeReach) holds at each texel's centre the depth of the
// nearest caster along that texel's ray, a box's or the plane's, the plane's being the
// receiver's own. Where a 9 x 9 window holds occluders of a single depth (along the edges of a
// single face of a box), a share a of them occluded, each warp's mean is m1 = a e_o + (1 - a)
// e_r and its variance a (1 - a) (e_r - e_o)^2, e_o and e_r the occluder's and the receiver's
// warped depths; the bilinear read mixes four such windows, still of the two depths, so a is the
// bilinear blend of their four shares. The Chebyshev bound for the receiver at e_r is then v /
// (v + (a (e_r - e_o))^2) = 1 - a exactly, in both warps, whatever the depths, and the light-bleed
// cut makes the visibility clamp((1 - a - 0.2) / 0.8, 0, 1) = clamp(1 - 1.25 a, 0, 1). So the
// light keeps half its strength where a is 0.4, not at the edge (0.5): a tenth of the window,
// 0.9 texels (some 2.3 pixels), out on the lit side of it, and it is gone where a reaches 0.8,
// 2.7 texels inside. (The rows take the middle of the lit and shadowed sRGB codes, a little under
// half the light, so the crossing they look for lies a little nearer the edge; the checks find it
// through the same colours.) Returns -1 where the windows hold occluders of more than one depth (near a
// box's corner or where its top face meets its front), where the bound is not exact.
float SpotEVSMVisibility(const Vec3& p) {
    constexpr int kSize = 256;
    const float distance = S::kLitPlanePosition[2] - kShadowSpot.mPosition.z;
    const float texel = 2.0f * distance * std::tan(kShadowSpot.mOuterDegrees * kPi / 360.0f) / kSize;
    // The depth (z) of the nearest occluder along each texel centre's ray; the plane's where none.
    static const std::vector<float> occluders = [&] {
        std::vector<float> z(kSize * kSize);
        for (int j = 0; j < kSize; ++j) {
            for (int i = 0; i < kSize; ++i) {
                const Vec3 centre{kShadowSpot.mPosition.x + (i + 0.5f - kSize / 2) * texel,
                                  kShadowSpot.mPosition.y + (j + 0.5f - kSize / 2) * texel,
                                  S::kLitPlanePosition[2]};
                const Vec3 toCentre = centre - kShadowSpot.mPosition;
                const float length = Length(toCentre);
                float nearest = length;
                for (const Vec3& box : kBoxes) {
                    float entry = 0.0f;
                    if (SegmentMeetsBox(kShadowSpot.mPosition, toCentre * (1.0f / length), length, box,
                                        S::kLitBoxHalfSize, &entry)) {
                        nearest = std::min(nearest, entry);
                    }
                }
                z[j * kSize + i] = kShadowSpot.mPosition.z + toCentre.z * nearest / length;
            }
        }
        return z;
    }();
    const float u = (p.x - kShadowSpot.mPosition.x) / texel + kSize / 2 - 0.5f;
    const float v = (p.y - kShadowSpot.mPosition.y) / texel + kSize / 2 - 0.5f;
    const int i0 = static_cast<int>(std::floor(u));
    const int j0 = static_cast<int>(std::floor(v));
    float lowest = 1e9f;
    float highest = -1e9f;
    auto share = [&](int ci, int cj) {
        int occluded = 0;
        for (int j = cj - 4; j <= cj + 4; ++j) {
            for (int i = ci - 4; i <= ci + 4; ++i) {
                const float z = occluders[std::clamp(j, 0, kSize - 1) * kSize + std::clamp(i, 0, kSize - 1)];
                if (z < S::kLitPlanePosition[2] - 1e-3f) {
                    ++occluded;
                    lowest = std::min(lowest, z);
                    highest = std::max(highest, z);
                }
            }
        }
        return occluded / 81.0f;
    };
    const float tu = u - i0;
    const float tv = v - j0;
    const float a = (share(i0, j0) * (1.0f - tu) + share(i0 + 1, j0) * tu) * (1.0f - tv) +
                    (share(i0, j0 + 1) * (1.0f - tu) + share(i0 + 1, j0 + 1) * tu) * tv;
    if (highest - lowest > 1e-3f) {
        return -1.0f;
    }
    return std::clamp((1.0f - a - 0.2f) / 0.8f, 0.0f, 1.0f);
}

// The plane's expected colour at p with the key light seen or not and the shadowed spot light's
// part scaled by visibility.
Vec3 PartlyShadowedExpectedAt(const Vec3& p, bool key, float visibility) {
    const Vec3 spot = LightAt(kShadowSpot, p) * visibility;
    return ShadowedExpectedAt(p, key, false) +
           Vec3{S::kLitColor.r * spot.x, S::kLitColor.g * spot.y, S::kLitColor.b * spot.z};
}

// How a shadowed run is checked: with shadows drawn, the plane's pixels take the lights they
// see (the key light's edge within mKeyEdge pixels of the worked-out one, the spot light's edges
// spreading mSpotReach pixels); without, every plane pixel takes both lights.
struct ShadowCheck {
    bool mbShadows = true;
    int mSpotReach = SpotEdgeReach();
    int mKeyEdge = 3;
    // Render quality 1 with its post effects: the point and spot lights come from the deferred
    // light targets, the scene is drawn into the HDR colour target and resolved with last
    // frame's colour (DeferredExpectedAt, ResolvedRange).
    bool mbDeferred = false;
    // "lowreslight": the deferred light of the point and spot lights is made at a quarter of the
    // screen's pixels and blended up.
    bool mbLowResLight = false;
    // The HDR colour target's format the run asks for (ResolvedRange).
    HdrFormat mHdrFormat = HdrFormat::Half;
};

// The plane's point at a place on the screen, in pixels from its top left corner.
Vec3 PlanePointAt(float sx, float sy) {
    const float scaleX = ScaleY() / (static_cast<float>(kWidth) / kHeight);
    const float ndcX = sx / (kWidth * 0.5f) - 1.0f;
    const float ndcY = 1.0f - sy / (kHeight * 0.5f);
    return {S::kCameraPosition[0] - ndcX * Depth() / scaleX,
            S::kCameraPosition[1] + ndcY * Depth() / ScaleY(), S::kLitPlanePosition[2]};
}

// The diffuse light of the point and spot lights at p (the shadowed spot light where it is
// seen): what the deferred lighting pass works out for the deferred light targets.
Vec3 DeferredLightAt(const Vec3& p, bool spot) {
    Vec3 light = LightAt(kPoint, p) + LightAt(kSpot, p);
    if (spot) {
        light = light + LightAt(kShadowSpot, p);
    }
    return light;
}

// The plane's expected colour at screen place (sx, sy) at render quality 1: its value with the
// lights it sees, the point and spot lights' diffuse light replaced by the one the deferred
// light target holds there. With "lowreslight" that light is made at each quarter pixel's centre
// (screen place 2i + 1, 2j + 1) into the quarter target, blended up bilinearly at the place as
// the filter pass samples it, and stored again in the full-size target.
Vec3 DeferredExpectedAt(float sx, float sy, bool key, bool spot, bool lowRes) {
    const Vec3 p = PlanePointAt(sx, sy);
    Vec3 stored = StoredLight(DeferredLightAt(p, spot));
    if (lowRes) {
        const float qx = sx * 0.5f - 0.5f;
        const float qy = sy * 0.5f - 0.5f;
        const float i = std::floor(qx);
        const float j = std::floor(qy);
        const float tx = qx - i;
        const float ty = qy - j;
        auto at = [&](float di, float dj) {
            return StoredLight(
                DeferredLightAt(PlanePointAt(2.0f * (i + di) + 1.0f, 2.0f * (j + dj) + 1.0f), spot));
        };
        stored = StoredLight((at(0, 0) * (1.0f - tx) + at(1, 0) * tx) * (1.0f - ty) +
                             (at(0, 1) * (1.0f - tx) + at(1, 1) * tx) * ty);
    }
    const Vec3 difference = stored - DeferredLightAt(p, spot);
    return ShadowedExpectedAt(p, key, spot) +
           Vec3{S::kLitColor.r * difference.x, S::kLitColor.g * difference.y, S::kLitColor.b * difference.z};
}

// A pixel's class under check: without shadows every plane pixel sees both lights.
int CheckedClass(int x, int y, const ShadowCheck& check) {
    if (!check.mbShadows) {
        return BoxHides(x, y) ? -1 : 3;
    }
    return PixelClass(x, y);
}

// True when every pixel within radius of (x, y) has its class, and none within the spot light's
// edge reach differs from it in the spot light.
bool AwayFromEdges(int x, int y, int radius, const ShadowCheck& check) {
    const int own = CheckedClass(x, y, check);
    const int reach = std::max(radius, check.mSpotReach);
    for (int dy = -reach; dy <= reach; dy += 2) {
        for (int dx = -reach; dx <= reach; dx += 2) {
            const int squared = dx * dx + dy * dy;
            if (squared > reach * reach) {
                continue;
            }
            const int px = std::clamp(x + dx, 0, kWidth - 1);
            const int py = std::clamp(y + dy, 0, kHeight - 1);
            const int other = CheckedClass(px, py, check);
            if (squared <= radius * radius && other != own) {
                return false;
            }
            if (own >= 0 && other >= 0 && ((own ^ other) & 2) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Runs the shadowed game with the boot script's render settings and checks its screenshot: the
// plane's pixels away from every shadow and box edge by 8 pixels (and from the spot light's
// shadow edges by their reach), on a grid: each is its value with the lights it sees, within 4 /
// 255 in a shadow and 3 / 255 outside; with shadows both the key light's and the spot light's
// umbra are among them. Then along rows across the key light's and the spot light's shadow edges
// the pixels cross halfway between the lit and shadowed values within 3 pixels of the worked-out
// place: the first pixel of the umbra, or at quality 0 for the spot light the place its moments
// put it (SpotEVSMVisibility).
void CheckShadowedPlane(const char* name, const std::string& settings, const std::string& script,
                        const ShadowCheck& check) {
    ASSERT_GT(Dot(kFacingCamera, TowardsKeyLight()), 0.5f);
    EngineProgram program(name);
    GameFolder game(program.Root() / "LitGame");
    WriteLitGame(game, ShadowScript() + script, settings);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const fs::path shot = program.Root() / "lit.png";
    const ProgramRun ran = RunGLScreenshot(program, game.Path(), 5, shot);
    if (LacksGL(ran)) {
        GTEST_SKIP() << ran.mErr;
    }
    ASSERT_EQ(ran.mExitCode, 0) << ran.mOut << ran.mErr;
    ScreenshotRgb image;
    ASSERT_TRUE(image.Load(shot)) << "the screenshot does not decode";
    ASSERT_EQ(image.mWidth, kWidth);
    ASSERT_EQ(image.mHeight, kHeight);
    auto pixel = [&](int x, int y) { return &image.mPixels[(static_cast<size_t>(y) * kWidth + x) * 3]; };

    int checked[4] = {};
    int wrong = 0;
    std::string first;
    for (int y = 10; y < kHeight - 10; y += 6) {
        for (int x = 10; x < kWidth - 10; x += 6) {
            const int kind = CheckedClass(x, y, check);
            if (kind < 0 || !AwayFromEdges(x, y, 8, check)) {
                continue;
            }
            ++checked[kind];
            const bool key = (kind & 1) != 0;
            const bool spot = (kind & 2) != 0;
            const int tolerance = kind == 3 ? 3 : 4;
            Vec3 low = ShadowedExpectedAt(PlanePointOf(x, y), key, spot);
            Vec3 high = low;
            if (check.mbDeferred) {
                ResolvedRange(
                    x, y, check.mHdrFormat,
                    [&](int px, int py) {
                        return DeferredExpectedAt(px + 0.5f, py + 0.5f, key, spot, check.mbLowResLight);
                    },
                    low, high);
            }
            CheckPixelWithin(pixel(x, y), x, y, kind, low, high, tolerance, wrong, first);
        }
    }
    EXPECT_EQ(wrong, 0) << first;
    if (!check.mbShadows) {
        // The umbras of the shadowed runs, now lit by both lights.
        EXPECT_GT(checked[3], 400) << "plane pixels";
        return;
    }
    EXPECT_GT(checked[2], 20) << "pixels in the key light's umbra only";
    EXPECT_GT(checked[1], 20) << "pixels in the spot light's umbra only";
    EXPECT_GT(checked[3], 100) << "pixels seeing both lights";

    // The shadow edges along rows: where the worked-out class of two neighbouring pixels differs
    // in one light alone (and holds for `steady` pixels on each side), the first pixel from the lit
    // side darker, in the channel the light shows most, than halfway between the lit and shadowed
    // values, against the worked-out one: the first pixel of the umbra, or at quality 0 for the
    // spot light the first one SpotEVSMVisibility darkens that far.
    auto scanEdges = [&](int bit, int channel, int steady, bool soft) {
        int rows = 0;
        for (int y = 12; y < kHeight - 12; y += soft ? 4 : 10) {
            for (int x = steady + 10; x < kWidth - steady - 10; ++x) {
                const int left = PixelClass(x, y);
                const int right = PixelClass(x + 1, y);
                if (left < 0 || right < 0 || (left ^ right) != bit) {
                    continue;
                }
                bool held = true;
                // The spot light's soft edge at quality 0 is checked the whole way across: then no
                // other edge's 8-pixel spread may reach into it either.
                for (int d = 1; d <= steady + (soft ? 8 : 0) && held; ++d) {
                    held = PixelClass(x - d, y) == left && PixelClass(x + 1 + d, y) == right;
                }
                if (!held) {
                    continue;
                }
                const bool litOnLeft = (left & bit) != 0;
                const int others = left & ~bit;
                auto code = [&](const Vec3& colour) {
                    return test::SrgbCode(channel == 0 ? colour.x : channel == 1 ? colour.y : colour.z);
                };
                const Vec3 p = PlanePointOf(x, y);
                const int lit =
                    code(ShadowedExpectedAt(p, ((others | bit) & 1) != 0, ((others | bit) & 2) != 0));
                const int dark = code(ShadowedExpectedAt(p, (others & 1) != 0, (others & 2) != 0));
                if (lit - dark < 16) {
                    continue;
                }
                const int middle = (lit + dark) / 2;
                auto at = [&](int d) { return litOnLeft ? x + 1 + d : x - d; };
                int edge = litOnLeft ? x + 1 : x;
                // At quality 0 the spot light's worked-out values across the edge.
                std::vector<int> modelled;
                if (soft) {
                    edge = -100;
                    for (int d = -steady; d <= steady; ++d) {
                        const float visibility = SpotEVSMVisibility(PlanePointOf(at(d), y));
                        if (visibility < 0.0f) {
                            break;
                        }
                        modelled.push_back(code(
                            PartlyShadowedExpectedAt(PlanePointOf(at(d), y), (others & 1) != 0, visibility)));
                        edge = edge < 0 && modelled.back() <= middle ? at(d) : edge;
                    }
                    // Nor the key light's edges from above or below.
                    bool alone = modelled.size() == static_cast<size_t>(2 * steady + 1);
                    for (int d = -steady; d <= steady && alone; ++d) {
                        for (int dy = -8; dy <= 8 && alone; dy += 2) {
                            const int other = PixelClass(at(d), std::clamp(y + dy, 0, kHeight - 1));
                            alone = other >= 0 && (other & 1) == (others & 1);
                        }
                    }
                    if (!alone) {
                        continue;
                    }
                }
                int seen = -100;
                for (int d = -steady; d <= steady; ++d) {
                    if (pixel(at(d), y)[channel] <= middle) {
                        seen = at(d);
                        break;
                    }
                }
                ++rows;
                EXPECT_LE(std::abs(seen - edge), bit == 1 ? check.mKeyEdge : 3)
                    << (bit == 1 ? "key" : "spot") << " light, row " << y << ": the edge is seen at " << seen
                    << ", not " << edge << " (lit " << lit << ", dark " << dark << ")";
                // And the whole way across, within 3 / 255 of the worked-out values (without the
                // light-bleed cut the shadow would fade in up to 4 / 255 lighter and 4 pixels
                // further on).
                for (size_t i = 0; i < modelled.size(); ++i) {
                    const int place = at(static_cast<int>(i) - steady);
                    EXPECT_LE(std::abs(pixel(place, y)[channel] - modelled[i]), 3)
                        << "spot light, row " << y << ", pixel " << place << ": "
                        << static_cast<int>(pixel(place, y)[channel]) << ", not " << modelled[i];
                }
            }
        }
        return rows;
    };
    EXPECT_GT(scanEdges(1, 0, 8, false), 3) << "rows across the key light's shadow edges";
    EXPECT_GT(scanEdges(2, 1, check.mbDeferred ? 8 : check.mSpotReach + 3, !check.mbDeferred), 3)
        << "rows across the spot light's shadow edges";
}

TEST(EngineLitMeshProgramTest, AKeyLightAndASpotLightShadowThePlaneAtQualityZero) {
    CheckShadowedPlane("gl_lit_mesh_shadows", "RenderSetCurQualityLevel(7)\n", "", ShadowCheck{});
}

// How far the shadowed spot light's edges spread at render quality 1, in pixels. Its map is the
// whole of a 1024-texel atlas layer (the size every light asks for at this quality), holding
// depth: the deferred lighting blends the depth tests of the four texels around a point, which
// reaches a texel each way, and the halves of the light's matrix place a point within about
// half a texel, so an edge spreads up to 2 texels, of 2 x 3 tan 50 deg / 1024 of the plane
// (which faces the light 3 units away). With "lowreslight" the light is made at the centres of
// quarter pixels and blended up: an edge reaches one quarter pixel, 2 screen pixels, further.
int QualityOneSpotEdgeReach(bool lowResLight) {
    const float texel = 2.0f * 3.0f * std::tan(50.0f * kPi / 180.0f) / 1024.0f;
    const float pixelsPerUnit = ScaleY() * (kHeight * 0.5f) / Depth();
    return static_cast<int>(std::ceil(2.0f * texel * pixelsPerUnit + (lowResLight ? 2.0f : 0.0f)));
}

// Render quality 1 (quality number 5, its post effects on), with and without "lowreslight" (on by
// default): the key light's shadow comes from the deferred shadow passes, its dynamic map applied
// into the deferred shadow target (a quarter of the screen's size with "lowreslight", brought up
// by the deferred filter) that the lit draws read, and the spot light's from its map in the shadow
// atlas, read by the deferred lighting. The scene's dynamic shadow distance of 7 (the plane lies
// at 6) makes the dynamic map cover the view from its near plane to 7 units: some 13 units over
// 1024 texels, about 1.2 pixels a texel at the plane, so that a texel's step, and with
// "lowreslight" the quarter pixels' blend (up to a pixel), keep the key light's edge within 3
// pixels. (At the default, the camera's far plane cut to the shadow distance of 28, a texel
// would span some 3 pixels.) The pixels' values are those the deferred light target, the HDR
// colour target and the temporal resolve leave (DeferredExpectedAt, ResolvedRange). The runs with
// and without "lowreslight" ask for 16-bit floats, whose rounding is finer than the diffuse
// deferred light target's steps and so keeps its cut at 1 where the spot lights overlap in view;
// one more run takes the default R11G11B10F (and the default "lowreslight"), whose rounding, up to
// 6 % of a value over the two stores, is worked into its range.
TEST(EngineLitMeshProgramTest, AKeyLightAndASpotLightShadowThePlaneAtQualityOne) {
    const std::string script = "    PropertySet(AgentGetProperties(scene), 'After Effects Enabled', true)\n"
                               "    PropertyCreate(AgentGetProperties(scene), 'LightEnv Dynamic Shadow Max "
                               "Distance', 'float', 7.0)\n";
    struct Case {
        const char* mpName;
        const char* mpSettings;
        bool mbLowResLight;
        HdrFormat mFormat;
    };
    for (const Case& c :
         {Case{"gl_lit_mesh_shadows_deferred_lowres",
               "RenderSetHDRSurfaceFormat('rgb16f')\nRenderSetFeatureEnabled('lowreslight', true)\n", true,
               HdrFormat::Half},
          Case{"gl_lit_mesh_shadows_deferred",
               "RenderSetHDRSurfaceFormat('rgb16f')\nRenderSetFeatureEnabled('lowreslight', false)\n", false,
               HdrFormat::Half},
          Case{"gl_lit_mesh_shadows_deferred_default_format", "", true, HdrFormat::R11G11B10}}) {
        SCOPED_TRACE(c.mpName);
        ShadowCheck check;
        check.mbDeferred = true;
        check.mbLowResLight = c.mbLowResLight;
        check.mHdrFormat = c.mFormat;
        check.mSpotReach = QualityOneSpotEdgeReach(c.mbLowResLight);
        CheckShadowedPlane(c.mpName, std::string("RenderSetCurQualityLevel(5)\n") + c.mpSettings, script,
                           check);
    }
}

// Shadow quality "off" (0) at render quality 0 and 1 (with and without "lowreslight"): no light
// casts a shadow, and the plane takes both lights everywhere a box does not hide it; at quality 1
// the two spot lights' cones overlap beyond what the diffuse deferred light target holds.
TEST(EngineLitMeshProgramTest, WithShadowQualityOffThePlaneTakesBothLightsEverywhere) {
    struct Case {
        const char* mpName;
        const char* mpSettings;
        bool mbDeferred;
        bool mbLowResLight;
    };
    const std::string off = "RenderSetShadowQuality('off')\n";
    for (const Case& c : {Case{"gl_lit_mesh_shadows_off", "RenderSetCurQualityLevel(7)\n", false, false},
                          Case{"gl_lit_mesh_shadows_off_deferred",
                               "RenderSetCurQualityLevel(5)\nRenderSetHDRSurfaceFormat('rgb16f')"
                               "\nRenderSetFeatureEnabled('lowreslight', false)\n",
                               true, false},
                          Case{"gl_lit_mesh_shadows_off_deferred_lowres",
                               "RenderSetCurQualityLevel(5)\nRenderSetHDRSurfaceFormat('rgb16f')"
                               "\nRenderSetFeatureEnabled('lowreslight', true)\n",
                               true, true}}) {
        SCOPED_TRACE(c.mpName);
        ShadowCheck check;
        check.mbShadows = false;
        check.mSpotReach = 0;
        check.mbDeferred = c.mbDeferred;
        check.mbLowResLight = c.mbLowResLight;
        CheckShadowedPlane(
            c.mpName, c.mpSettings + off,
            c.mbDeferred ? "    PropertySet(AgentGetProperties(scene), 'After Effects Enabled', true)\n" : "",
            check);
    }
}

} // namespace engine_lit_mesh_program_test

namespace engine_lit_mesh_program_test {

// The shadowed game on the null device: two runs, each in a folder of its own, hash their
// frames' device calls alike, so the shadow passes do not depend on timing, thread order or
// addresses; the same game with shadow quality 0 draws no shadow pass and hashes otherwise.
TEST(EngineLitMeshProgramTest, TwoRunsOfTheShadowedGameGiveOneDrawLogHash) {
    auto hashOf = [](const std::string& tag, const std::string& settings) {
        EngineProgram program(tag);
        GameFolder game(program.Root() / "LitGame");
        WriteLitGame(game, ShadowScript(), settings);
        std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 5);
        arguments.push_back("--draw-log-hash");
        const ProgramRun run = program.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
        EXPECT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
        const std::string prefix = "engine: start 1: draw log hash after frame 5: ";
        const size_t at = run.mOut.find(prefix);
        return at == std::string::npos ? std::string() : run.mOut.substr(at + prefix.size(), 16);
    };
    const std::string shadowed = "RenderSetCurQualityLevel(7)\n";
    const std::string first = hashOf("shadow_hash_0", shadowed);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(hashOf("shadow_hash_1", shadowed), first);
    EXPECT_NE(hashOf("shadow_hash_off", shadowed + "RenderSetShadowQuality('off')\n"), first);
}

} // namespace engine_lit_mesh_program_test

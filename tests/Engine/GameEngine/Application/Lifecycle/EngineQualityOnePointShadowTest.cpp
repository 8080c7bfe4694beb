// The engine program shadowing a point light at render quality 1 (the deferred lighting mode)
// through the OpenGL back end: the lit game (ShadowedLitGame.h) with a shadowed white point light
// in front of the plane and a box of the lit material between them, a little above the light.
// The light's four tetrahedral faces are drawn into its slot of the shadow atlas, and the
// deferred lighting pass reads each plane point's depth test from the face that owns its
// direction from the light. The box's shadow falls across three faces (0 straight ahead and
// below, 2 and 3 above on either side of the light), so a point read through another face's
// matrix or half of the slot lands in the wrong place.
//
// Expected colours are worked out here from the light record's packing and the shading rules,
// as the lit mesh tests do: the light's colour bytes of c^1.1 read back squared, attenuation
// saturate(1 - d x Half(1 / radius))^falloff, diffuse saturate(N.L); where the plane point's ray
// to the light meets the box the plane lacks the light's part, elsewhere it has it.
//
// Skips only when the program says no EGL display opens; with ENGINE_REQUIRE_GL set (CI) that
// fails instead.
#include "EngineProgramTestSupport.h"
#include "ShadowedLitGame.h"

#include "Render/Lighting/Shadows/TetraFaces.h"
#include "SampleSceneData.h"
#include "Support/SrgbTransfer.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace engine_quality_one_point_shadow_test {

using namespace engine_program_test;
using engine_lit_mesh_program_test::HdrFormat;
using engine_lit_mesh_program_test::kPoint;
using engine_lit_mesh_program_test::kSpot;
using engine_lit_mesh_program_test::LightScript;
using engine_lit_mesh_program_test::LightSetup;
using engine_lit_mesh_program_test::ResolvedRange;
using engine_lit_mesh_program_test::StoredLight;
using engine_lit_mesh_program_test::Vec3;
using engine_lit_mesh_program_test::WriteLitGame;
namespace S = SampleSceneData;

constexpr int kWidth = 800;
constexpr int kHeight = 450;
constexpr float kPi = 3.14159265358979f;

// The shadowed point light, 2.4 units in front of the plane and off the middle (so that a face's
// map read mirrored shows), and the box a little above it, between it and the plane. The box's
// side facing the light lies at least 0.3 units from it along the axis of every face owning a
// direction to it, beyond the light's shadow near clip (0.2 by default), which cuts nearer parts
// of a caster out of the faces' maps.
constexpr LightSetup kShadowPoint{"ShadowPoint", 0,   {0.3f, -1.0f, -2.4f}, {1.0f, 1.0f, 1.0f}, 4.5f, 1.0f,
                                  0.0f,          0.0f};
constexpr Vec3 kBox{0.0f, -0.6f, -1.0f};

Vec3 Minus(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Scaled(const Vec3& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
float DotOf(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float LengthOf(const Vec3& v) {
    return std::sqrt(DotOf(v, v));
}

// A value through a 16-bit float (the values here are all in the half's normal range).
float ToHalf(float v) {
    int exponent = 0;
    const float significand = std::frexp(v, &exponent);
    return std::ldexp(std::nearbyint(significand * 2048.0f) / 2048.0f, exponent);
}

// A light's colour channel as its record carries it: the byte of c^1.1, squared.
float ChannelOf(float c) {
    const float byte = std::floor(std::min(std::pow(c, 1.1f) * 255.0f, 255.0f));
    return (byte / 255.0f) * (byte / 255.0f);
}

// The diffuse light a point light of the table adds at point p of the plane (normal -z); the spot
// light of the lit game (axis +z) with its cone.
Vec3 TableLightAt(const LightSetup& light, const Vec3& p) {
    const Vec3 toLight = Minus(light.mPosition, p);
    const float d = LengthOf(toLight);
    const float base = std::clamp(1.0f - d * ToHalf(1.0f / light.mRadius), 0.0f, 1.0f);
    float strength = base > 0.0f ? std::pow(base, ToHalf(light.mFalloff)) : 0.0f;
    if (light.mType == 1) {
        const float a = std::cos(light.mOuterDegrees * kPi / 360.0f);
        const float b = 1.0f / (std::cos(light.mInnerDegrees * kPi / 360.0f) - a);
        strength *= std::clamp((-toLight.z / d - ToHalf(a)) * ToHalf(b), 0.0f, 1.0f);
    }
    const float nDotL = std::clamp(-toLight.z / d, 0.0f, 1.0f);
    const float s = strength * nDotL;
    return {ChannelOf(light.mColor.x) * s, ChannelOf(light.mColor.y) * s, ChannelOf(light.mColor.z) * s};
}

// The plane's colour at p: the surface colour times the ambient and the lights, the shadowed
// point light's part only where the point sees it. The deferred lighting pass writes the point
// and spot lights' diffuse light into the diffuse deferred light target (StoredLight).
Vec3 ExpectedAt(const Vec3& p, bool seesShadowPoint) {
    Vec3 light{0.0f, 0.0f, 0.0f};
    for (const LightSetup* each : {&kPoint, &kSpot, &kShadowPoint}) {
        if (each == &kShadowPoint && !seesShadowPoint) {
            continue;
        }
        const Vec3 part = TableLightAt(*each, p);
        light = {light.x + part.x, light.y + part.y, light.z + part.z};
    }
    const Vec3 stored = StoredLight(light);
    const Vec3 sum{std::pow(S::kLitAmbientColor.r, 2.2f) + stored.x,
                   std::pow(S::kLitAmbientColor.g, 2.2f) + stored.y,
                   std::pow(S::kLitAmbientColor.b, 2.2f) + stored.z};
    return {S::kLitColor.r * sum.x, S::kLitColor.g * sum.y, S::kLitColor.b * sum.z};
}

// The camera at kCameraPosition looks along +z with +y up and +x to the left on screen, with a
// vertical field of view of 45 degrees.
Vec3 PlanePointOf(int px, int py) {
    const float scaleY = 1.0f / std::tan(45.0f * kPi / 360.0f);
    const float scaleX = scaleY / (static_cast<float>(kWidth) / kHeight);
    const float depth = S::kLitPlanePosition[2] - S::kCameraPosition[2];
    const float ndcX = (px + 0.5f) / (kWidth * 0.5f) - 1.0f;
    const float ndcY = 1.0f - (py + 0.5f) / (kHeight * 0.5f);
    return {S::kCameraPosition[0] - ndcX * depth / scaleX, S::kCameraPosition[1] + ndcY * depth / scaleY,
            S::kLitPlanePosition[2]};
}

// Whether the segment from p along unit d, up to limit, meets the box.
bool MeetsBox(const Vec3& p, const Vec3& d, float limit) {
    return SegmentMeetsBox(p, d, limit, kBox, S::kLitBoxHalfSize);
}

// A plane pixel's class: hidden from the camera by the box (-1), in the box's shadow from the
// point light (0), or seeing the light (1).
int PixelClass(int x, int y) {
    const Vec3 camera{S::kCameraPosition[0], S::kCameraPosition[1], S::kCameraPosition[2]};
    const Vec3 p = PlanePointOf(x, y);
    const Vec3 ray = Minus(p, camera);
    if (MeetsBox(camera, Scaled(ray, 1.0f / LengthOf(ray)), LengthOf(ray))) {
        return -1;
    }
    const Vec3 toLight = Minus(kShadowPoint.mPosition, p);
    return MeetsBox(p, Scaled(toLight, 1.0f / LengthOf(toLight)), LengthOf(toLight)) ? 0 : 1;
}

// The tetrahedral face that owns the direction d from the light: the one whose three clip planes
// it lies most inside of (the inward normals of the faces' clip planes).
int OwningFace(const Vec3& d) {
    int face = 0;
    float deepest = -2.0f;
    for (int i = 0; i < 4; ++i) {
        float least = 2.0f;
        for (const auto& n : TetraFaces::kFaceClipNormals[i]) {
            least = std::min(least, n[0] * d.x + n[1] * d.y + n[2] * d.z);
        }
        if (least > deepest) {
            deepest = least;
            face = i;
        }
    }
    return face;
}

// How far the shadow's edges may lie from the worked-out ones, in pixels. The light's slot is a
// whole 1024-texel layer (the size every light asks for at this quality), each face in a half of
// it: faces 0 and 1 span A = 149.96 degrees over 1024 texels across and B = 133.62 over 512 up,
// faces 2 and 3 the reverse. Through the faces' tangents, a texel spans at most 2.4 of the
// plane's pixels anywhere along this shadow's edges (its worst where they run far off a face's
// axis); the blend of the four texels around a point reaches a texel each way and the depth
// column's halves place a point within about half a texel, so an edge spreads up to some 5
// pixels: pixels are checked 8 from every edge, as the other shadow checks take them.
constexpr int kEdgeReach = 8;

// True when every pixel within kEdgeReach of (x, y) has its class.
bool AwayFromEdges(int x, int y) {
    const int own = PixelClass(x, y);
    for (int dy = -kEdgeReach; dy <= kEdgeReach; dy += 2) {
        for (int dx = -kEdgeReach; dx <= kEdgeReach; dx += 2) {
            if (dx * dx + dy * dy > kEdgeReach * kEdgeReach) {
                continue;
            }
            const int px = std::clamp(x + dx, 0, kWidth - 1);
            const int py = std::clamp(y + dy, 0, kHeight - 1);
            if (PixelClass(px, py) != own) {
                return false;
            }
        }
    }
    return true;
}

// Render quality 1 (quality number 5, its post effects on, "lowreslight" off, the HDR colour
// target in 16-bit floats): the plane's pixels away from the box's and the shadow's edges, on a
// grid, each within 4 / 255 (in the shadow) or 3 / 255 (lit) of the range the HDR colour target
// and the temporal resolve leave of its value (ResolvedRange). The shadow is darker than the
// light around it by the light's own part, and both lie in each of the three faces the box's
// shadow crosses.
TEST(EngineQualityOnePointShadowTest, APointLightsBoxCastsItsShadowOnThePlaneThroughItsFaces) {
    std::ostringstream script;
    script << "    PropertySet(AgentGetProperties(scene), 'After Effects Enabled', true)\n"
           << LightScript(kShadowPoint) << "    PropertySet(ShadowPointProps, 'EnvLight - Shadow Type', 2)\n"
           << "    AgentCreate('ShadowBox', 'module_renderable.prop', Vector(" << kBox.x << ", " << kBox.y
           << ", " << kBox.z << "), Vector(0, 0, 0), scene)\n"
           << "    AgentSetProperty('ShadowBox', 'D3D Mesh', '" << S::kLitBoxMesh << "')\n";
    EngineProgram program("gl_quality_one_point_shadow");
    GameFolder game(program.Root() / "LitGame");
    WriteLitGame(game, script.str(),
                 "RenderSetCurQualityLevel(5)\nRenderSetHDRSurfaceFormat('rgb16f')\n"
                 "RenderSetFeatureEnabled('lowreslight', false)\n");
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

    // Checked pixels by face and class, where the light's part is plain to see (its red at least
    // 16 / 255 above the shadow's).
    int checked[4][2] = {};
    int wrong = 0;
    std::string first;
    for (int y = 10; y < kHeight - 10; y += 6) {
        for (int x = 10; x < kWidth - 10; x += 6) {
            const int kind = PixelClass(x, y);
            if (kind < 0 || !AwayFromEdges(x, y)) {
                continue;
            }
            const Vec3 p = PlanePointOf(x, y);
            const int lit = test::SrgbCode(ExpectedAt(p, true).x);
            const int dark = test::SrgbCode(ExpectedAt(p, false).x);
            if (lit - dark >= 16) {
                ++checked[OwningFace(Minus(p, kShadowPoint.mPosition))][kind];
            }
            const int tolerance = kind == 0 ? 4 : 3;
            Vec3 low;
            Vec3 high;
            ResolvedRange(
                x, y, HdrFormat::Half,
                [&](int px, int py) { return ExpectedAt(PlanePointOf(px, py), kind == 1); }, low, high);
            CheckPixelWithin(pixel(x, y), x, y, kind, low, high, tolerance, wrong, first);
        }
    }
    EXPECT_EQ(wrong, 0) << first;
    for (const int face : {0, 2, 3}) {
        SCOPED_TRACE("face " + std::to_string(face));
        EXPECT_GT(checked[face][0], 20) << "pixels in the box's shadow";
        EXPECT_GT(checked[face][1], 20) << "pixels seeing the light";
    }
}

} // namespace engine_quality_one_point_shadow_test

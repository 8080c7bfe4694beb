// Light volume tests and light math: sphere, cone, segment and triangle overlaps worked out by
// hand, light-against-light by type, hull corners and their projection, spot falloff, sort
// keys, sphere screen area, threshold fades, live and dynamic lights, and the directional
// spherical-harmonic projection.
#include "Render/Lighting/LightVolume.h"

#include "Core/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace light_volume_test {

constexpr float kPi = 3.14159265f;

EnvLightDesc Light(int32_t type, Vector3 position, float radius) {
    EnvLightDesc light;
    light.mType = type;
    light.mWorldTransform.mTrans = position;
    light.mRadius = radius;
    return light;
}

// A spot at position whose forward axis is the rotation of +z by q; angles in degrees.
EnvLightDesc Spot(Vector3 position, float radius, float outerDegrees, Quaternion q = Quaternion::Identity,
                  float innerDegrees = 0.0f) {
    EnvLightDesc light = Light(eLightEnvType_Spot, position, radius);
    light.mWorldTransform.mRot = q;
    light.mSpotAngleOuter = outerDegrees * kPi / 180.0f;
    light.mSpotAngleInner = innerDegrees * kPi / 180.0f;
    return light;
}

Quaternion AxisAngle(Vector3 axis, float degrees) {
    Quaternion q;
    q.SetAxisAngle(axis, degrees * kPi / 180.0f);
    return q;
}

TEST(LightVolumeTest, SphereAgainstRangeAndCone) {
    const EnvLightDesc point = Light(eLightEnvType_Point, {0, 0, 0}, 3.0f);
    EXPECT_TRUE(LightVolume::SphereTouchesLightRange({5, 0, 0}, 2.0f, point)); // just touching
    EXPECT_FALSE(LightVolume::SphereTouchesLightRange({5.01f, 0, 0}, 2.0f, point));

    // A 90-degree spot along +z with range 10.
    const EnvLightDesc spot = Spot({0, 0, 0}, 10.0f, 90.0f);
    struct Case {
        Vector3 mCentre;
        float mRadius;
        bool mTouches;
    } cases[] = {
        {{0, 0, 5}, 0.0f, true},        // on the axis, radius 0
        {{0, 0, 10}, 0.0f, true},       // at the range along the axis
        {{0, 0, 10.5f}, 0.0f, false},   // past the range
        {{0, 0, -1}, 0.5f, false},      // behind the apex
        {{0, 0, -0.4f}, 0.5f, true},    // behind, but reaching the apex
        {{5, 0, 1}, 0.5f, false},       // beside the 45-degree edge, too far from it
        {{5, 0, 1}, 3.0f, true},        // reaching across the edge (distance 4/sqrt2)
        {{7.5f, 0, 7.5f}, 0.1f, false}, // on the edge's line but past the range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LightVolume::SphereTouchesSpotCone(c.mCentre, c.mRadius, spot), c.mTouches)
            << c.mCentre.x << " " << c.mCentre.y << " " << c.mCentre.z << " r " << c.mRadius;
    }
}

TEST(LightVolumeTest, LightsOverlapByType) {
    const EnvLightDesc key = Light(eLightEnvType_DirectionalKey, {100, 0, 0}, 0.0f);
    const EnvLightDesc ambient = Light(eLightEnvType_Ambient, {0, 0, 0}, 50.0f);
    const EnvLightDesc dirAmbient = Light(eLightEnvType_DirectionalAmbient, {0, 0, 0}, 50.0f);
    const EnvLightDesc a = Light(eLightEnvType_Point, {0, 0, 0}, 2.0f);
    const EnvLightDesc b = Light(eLightEnvType_Point, {5, 0, 0}, 3.0f);
    const EnvLightDesc far = Light(eLightEnvType_Point, {5.5f, 0, 0}, 3.0f);
    EXPECT_TRUE(LightVolume::LightsOverlap(key, ambient));
    EXPECT_TRUE(LightVolume::LightsOverlap(dirAmbient, key));
    EXPECT_TRUE(LightVolume::LightsOverlap(key, far));
    EXPECT_FALSE(LightVolume::LightsOverlap(ambient, a));
    EXPECT_FALSE(LightVolume::LightsOverlap(a, dirAmbient));
    EXPECT_FALSE(LightVolume::LightsOverlap(ambient, ambient));
    EXPECT_TRUE(LightVolume::LightsOverlap(a, b)); // sum of radii equals the distance
    EXPECT_FALSE(LightVolume::LightsOverlap(a, far));

    // Point against spot, either order: inside the cone, and in range but behind the apex.
    const EnvLightDesc spot = Spot({0, 0, 0}, 10.0f, 60.0f);
    const EnvLightDesc ahead = Light(eLightEnvType_Point, {0, 0, 6}, 1.0f);
    const EnvLightDesc behind = Light(eLightEnvType_Point, {0, 0, -3}, 1.0f);
    EXPECT_TRUE(LightVolume::LightsOverlap(spot, ahead));
    EXPECT_TRUE(LightVolume::LightsOverlap(ahead, spot));
    EXPECT_FALSE(LightVolume::LightsOverlap(spot, behind));
    EXPECT_FALSE(LightVolume::LightsOverlap(behind, spot));
}

TEST(LightVolumeTest, SpotConesOverlap) {
    const Quaternion down = AxisAngle({1, 0, 0}, 90.0f); // forward (0, 0, 1) -> (0, -1, 0)
    const Quaternion back = AxisAngle({0, 1, 0}, 180.0f);
    struct Case {
        const char* mName;
        EnvLightDesc mA;
        EnvLightDesc mB;
        bool mOverlap;
    } cases[] = {
        // A's apex lies in B's cone.
        {"apex inside", Spot({0, 0, 5}, 10.0f, 30.0f, back), Spot({0, 0, 0}, 10.0f, 30.0f), true},
        // Two parallel narrow spots side by side whose cones never meet.
        {"parallel apart", Spot({0, 0, 0}, 10.0f, 10.0f), Spot({4, 0, 0}, 10.0f, 10.0f), false},
        // Facing each other along z, apexes 15 apart, ranges 10: the cones' tips cross.
        {"facing", Spot({0, 0, 0}, 10.0f, 40.0f), Spot({0, 0, 15}, 10.0f, 40.0f, back), true},
        // Back to back.
        {"back to back", Spot({0, 0, -0.5f}, 10.0f, 40.0f, back), Spot({0, 0, 0.5f}, 10.0f, 40.0f), false},
        // A points down onto B's base: B's base triangles reach into A's cone.
        {"crossing", Spot({0, 6, 8}, 10.0f, 40.0f, down), Spot({0, 0, 0}, 10.0f, 60.0f), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LightVolume::SpotConesOverlap(c.mA, c.mB), c.mOverlap) << c.mName;
        EXPECT_EQ(LightVolume::LightsOverlap(c.mB, c.mA), c.mOverlap) << c.mName << " swapped";
    }
}

TEST(LightVolumeTest, SegmentsAndTrianglesAgainstACone) {
    // A 90-degree cone along +z from the origin: cos^2 of 45 degrees is 0.5.
    const Vector3 apex{0, 0, 0};
    const Vector3 axis{0, 0, 1};
    const float cos2 = 0.5f;
    EXPECT_TRUE(LightVolume::PointInCone({1, 0, 1}, apex, axis, cos2)); // on the surface
    EXPECT_FALSE(LightVolume::PointInCone({1.01f, 0, 1}, apex, axis, cos2));
    EXPECT_FALSE(LightVolume::PointInCone({0, 0, -1}, apex, axis, cos2)); // the mirrored cone

    struct Segment {
        Vector3 mP0;
        Vector3 mP1;
        bool mTouches;
    } segments[] = {
        {{-5, 0, 2}, {5, 0, 2}, true},    // across the cone, both ends outside
        {{-5, 0, -2}, {5, 0, -2}, false}, // both behind
        {{-5, 0, 2}, {-3, 0, 2}, false},  // stops before the cone
        {{3, 0, 2}, {5, 0, 2}, false},    // starts past it
        {{3, 0, 1}, {3, 0, 2}, false},    // parallel to the axis, outside
        {{-5, 0, -1}, {9, 0, 3}, true},   // from behind, through the cone and out
        {{1, 0, 1}, {1, 0, 1}, true},     // degenerate: the point test
    };
    for (const Segment& s : segments) {
        EXPECT_EQ(LightVolume::SegmentTouchesCone(s.mP0, s.mP1, apex, axis, cos2), s.mTouches)
            << s.mP0.x << "," << s.mP0.z << " -> " << s.mP1.x << "," << s.mP1.z;
    }

    // A large triangle across the axis with every corner and edge outside: the axis test.
    EXPECT_TRUE(LightVolume::TriangleTouchesCone({-20, -10, 3}, {20, -10, 3}, {0, 20, 3}, apex, axis, cos2));
    // The same behind the apex.
    EXPECT_FALSE(
        LightVolume::TriangleTouchesCone({-20, -10, -3}, {20, -10, -3}, {0, 20, -3}, apex, axis, cos2));
    // Off to the side.
    EXPECT_FALSE(LightVolume::TriangleTouchesCone({10, 0, 1}, {12, 0, 1}, {11, 1, 1}, apex, axis, cos2));
    // Two coincident corners: the segment between the distinct ones decides (it crosses).
    EXPECT_TRUE(LightVolume::TriangleTouchesCone({-5, 0, 2}, {-5, 0, 2}, {5, 0, 2}, apex, axis, cos2));
    EXPECT_TRUE(LightVolume::TriangleTouchesCone({-5, 0, 2}, {5, 0, 2}, {5, 0, 2}, apex, axis, cos2));
    EXPECT_FALSE(LightVolume::TriangleTouchesCone({-5, 0, 2}, {-3, 0, 2}, {-5, 0, 2}, apex, axis, cos2));
}

TEST(LightVolumeTest, HullCornersAndScreenBounds) {
    // The identity view: view space is world space.
    const Matrix4 view;
    EnvLightDesc point = Light(eLightEnvType_Point, {1, 2, -10}, 1.0f);
    Vector3 corners[8];
    ASSERT_EQ(LightVolume::GetPointLightCorners(corners, point, view), 8);
    EXPECT_EQ(corners[0], Vector3(0, 1, -11));
    EXPECT_EQ(corners[1], Vector3(0, 1, -9));
    EXPECT_EQ(corners[2], Vector3(0, 3, -11));
    EXPECT_EQ(corners[7], Vector3(2, 3, -9));

    // Spot along +z: 169 degrees is a pyramid, 171 a half-box.
    EnvLightDesc spot = Spot({0, 0, 0}, 2.0f, 90.0f);
    ASSERT_EQ(LightVolume::GetSpotLightCorners(corners, spot, view), 5);
    EXPECT_EQ(corners[0], Vector3(0, 0, 0));
    const float t = 2.0f * std::sqrt(2.0f); // tan(45) x 2 x sqrt 2
    EXPECT_NEAR(corners[1].x, -t, 1e-5f);   // side is -x
    EXPECT_NEAR(corners[1].z, 2.0f, 1e-5f);
    EXPECT_NEAR(corners[3].y, t, 1e-5f);
    EXPECT_EQ(LightVolume::GetSpotLightCorners(corners, Spot({0, 0, 0}, 2.0f, 169.0f), view), 5);
    ASSERT_EQ(LightVolume::GetSpotLightCorners(corners, Spot({0, 0, 0}, 2.0f, 171.0f), view), 8);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i].z, 0.0f);
        EXPECT_EQ(corners[4 + i].z, 2.0f);
    }

    // A projection that divides x and y by the distance in front (-z): w = -z.
    Matrix4 projection;
    projection(2, 3) = -1.0f;
    projection(3, 3) = 0.0f;
    Vector3 min;
    Vector3 max;
    LightVolume::GetLightScreenBounds(min, max, point, view, projection, 0.5f);
    EXPECT_NEAR(min.x, 0.0f / 9.0f, 1e-6f); // x 0 at z -9 and -11: 0
    EXPECT_NEAR(max.x, 2.0f / 9.0f, 1e-6f);
    EXPECT_NEAR(min.y, 1.0f / 11.0f, 1e-6f);
    EXPECT_NEAR(max.y, 3.0f / 9.0f, 1e-6f);
    EXPECT_EQ(min.z, 9.0f);
    EXPECT_EQ(max.z, 11.0f);

    // A light behind the camera: corners clamp to the near plane, depths stay unclamped and the
    // rectangle reaches past -1..1.
    EnvLightDesc behind = Light(eLightEnvType_Point, {0, 0, 2}, 1.0f);
    LightVolume::GetLightScreenBounds(min, max, behind, view, projection, 0.5f);
    EXPECT_EQ(min.x, -2.0f);
    EXPECT_EQ(max.x, 2.0f);
    EXPECT_EQ(min.z, -3.0f);
    EXPECT_EQ(max.z, -1.0f);

    // Other types give the empty rectangle.
    LightVolume::GetLightScreenBounds(min, max, Light(eLightEnvType_Ambient, {}, 1.0f), view, projection,
                                      0.5f);
    EXPECT_EQ(min, Vector3(1, 1, FLT_MAX));
    EXPECT_EQ(max, Vector3(-1, -1, -FLT_MAX));
}

// Two planes, z >= 0 and x <= 10. A spot's sphere may reach inside while its cone does not.
TEST(LightVolumeTest, LightVolumesAgainstViewPlanes) {
    const float planes[2][4] = {{0, 0, 1, 0}, {-1, 0, 0, 10}};
    const Quaternion back = AxisAngle({0, 1, 0}, 180.0f);
    const Quaternion sideways = AxisAngle({0, 1, 0}, 90.0f);
    struct Case {
        const char* mWhat;
        EnvLightDesc mLight;
        bool mReaches;
    } cases[] = {
        {"point behind", Light(eLightEnvType_Point, {0, 0, -5}, 4.0f), false},
        {"point touching", Light(eLightEnvType_Point, {0, 0, -4}, 4.0f), true},
        {"point straddling", Light(eLightEnvType_Point, {0, 0, -3}, 4.0f), true},
        {"point past the second plane", Light(eLightEnvType_Point, {15, 0, 5}, 4.0f), false},
        {"spot facing away", Spot({0, 0, -1}, 5.0f, 45.0f, back), false},
        {"spot facing in", Spot({0, 0, -1}, 5.0f, 45.0f), true},
        // Across the plane: the base rim (radius 5 tan 22.5 = 2.07) rises to z 1.07.
        {"wide spot across", Spot({0, 0, -1}, 5.0f, 45.0f, sideways), true},
        // Radius 5 tan 10 = 0.88: the rim stays at z -0.12.
        {"narrow spot across", Spot({0, 0, -1}, 5.0f, 20.0f, sideways), false},
        {"past 170 degrees only the sphere", Spot({0, 0, -1}, 5.0f, 175.0f, back), true},
        {"key light", Light(eLightEnvType_DirectionalKey, {0, 0, -100}, 1.0f), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LightVolume::LightReachesPlanes(planes, 2, c.mLight), c.mReaches) << c.mWhat;
    }
    EXPECT_TRUE(LightVolume::LightReachesPlanes(planes, 0, Light(eLightEnvType_Point, {0, 0, -100}, 1.0f)));
}

TEST(LightVolumeTest, SphereScreenRectAndFade) {
    const Matrix4 view;
    Matrix4 projection;
    projection(2, 3) = -1.0f;
    projection(3, 3) = 0.0f;
    // Centre (0, 0, -5), radius 1: depth -4, projected +-0.25, mapped to 0.375..0.625.
    const float sphere[4] = {0, 0, -5, 1};
    LightVolume::SphereScreenRect rect;
    LightVolume::GetSphereScreenRect(rect, sphere, 0.1f, view, projection);
    EXPECT_FLOAT_EQ(rect.mMinX, 0.375f);
    EXPECT_FLOAT_EQ(rect.mMaxY, 0.625f);
    EXPECT_FLOAT_EQ(rect.mArea, 0.0625f);
    EXPECT_FLOAT_EQ(rect.mNearDepth, -4.0f);
    // Around the camera the near distance is the depth.
    const float around[4] = {0, 0, -0.5f, 2};
    EXPECT_FLOAT_EQ(LightVolume::GetSphereScreenArea(around, 1.0f, view, projection), 4.0f);

    struct Fade {
        float mValue;
        float mThreshold;
        float mFade;
    } fades[] = {{0.05f, 0.05f, 0.0f}, {0.055f, 0.05f, 1.0f}, {0.0525f, 0.05f, 0.5f},
                 {0.01f, 0.05f, 0.0f}, {0.0f, 0.0f, 1.0f},    {123.0f, 1e-7f, 1.0f}};
    for (const Fade& f : fades) {
        EXPECT_NEAR(LightVolume::GetThresholdFade(f.mValue, f.mThreshold), f.mFade, 1e-4f) << f.mValue;
    }
}

TEST(LightVolumeTest, SpotFalloffAndSortKeys) {
    float falloff[2];
    LightVolume::GetSpotFalloff(falloff, Spot({}, 1.0f, 90.0f, Quaternion::Identity, 60.0f));
    EXPECT_NEAR(falloff[0], std::cos(kPi / 4), 1e-6f);
    EXPECT_NEAR(falloff[1], 1.0f / (std::cos(kPi / 6) - std::cos(kPi / 4)), 1e-3f);
    // Inner wider than outer: the scale is 1 / 1e-6, not a division by zero.
    LightVolume::GetSpotFalloff(falloff, Spot({}, 1.0f, 40.0f, Quaternion::Identity, 80.0f));
    EXPECT_NEAR(falloff[1], 1e6f, 1e6f * 0.1f);
    EXPECT_TRUE(std::isfinite(falloff[1]));

    struct Key {
        int32_t mMobility;
        int32_t mPriority;
        Color mColor;
        float mIntensity;
        uint32_t mKey;
    } keys[] = {
        {eLightEnvMobility_Static, 0, {1, 1, 1, 1}, 1.0f, (2047u << 16) | 255u},
        {eLightEnvMobility_Stationary, 0, {1, 0, 0, 1}, 2.0f, 0x80000000u | (2047u << 16) | 153u},
        {eLightEnvMobility_Moveable, -3000, {0, 0, 1, 1}, 1.0f, 0x80000000u | 28u},
        {eLightEnvMobility_Static, 3000, {1, 1, 1, 1}, 1000.0f, (4095u << 16) | 65535u},
        {eLightEnvMobility_Static, 1, {1, 1, 1, 1}, -1.0f, 2048u << 16},
    };
    for (const Key& k : keys) {
        EnvLightDesc light;
        light.mMobility = k.mMobility;
        light.mPriority = k.mPriority;
        light.mColor = k.mColor;
        light.mIntensity = k.mIntensity;
        light.mIntensityDimmer = 1.0f;
        EXPECT_EQ(LightVolume::GetLightSortKey(light), k.mKey) << k.mPriority << " " << k.mIntensity;
    }
}

TEST(LightVolumeTest, LiveAndDynamicLights) {
    EnvLightDesc base = Light(eLightEnvType_Point, {}, 1.0f);
    base.mFlags = EnvLightDesc::kFlagsLive;
    base.mColor = {1, 1, 1, 1};
    base.mIntensity = -2.0f; // the magnitude counts
    base.mIntensityDimmer = 1.0f;
    base.mMobility = eLightEnvMobility_Moveable;
    EXPECT_TRUE(EnvLightDesc::IsLive(base, false));

    struct Case {
        const char* mName;
        void (*mChange)(EnvLightDesc&);
        bool mLive;
        bool mLiveIgnoringIntensity;
    } cases[] = {
        {"not enabled", [](EnvLightDesc& l) { l.mFlags = 6; }, false, false},
        {"hidden tile", [](EnvLightDesc& l) { l.mFlags = 5; }, false, false},
        {"disabled group", [](EnvLightDesc& l) { l.mFlags = 3; }, false, false},
        {"no range", [](EnvLightDesc& l) { l.mRadius = 1e-7f; }, false, false},
        {"ambient without range", [](EnvLightDesc& l) { l.mType = eLightEnvType_Ambient, l.mRadius = 0; },
         true, true},
        {"dimmed out", [](EnvLightDesc& l) { l.mIntensityDimmer = 0; }, false, true},
        {"black",
         [](EnvLightDesc& l) {
             l.mColor = {0, 0, 0, 1};
         },
         false, true},
        {"no intensity", [](EnvLightDesc& l) { l.mIntensity = 0; }, false, true},
    };
    for (const Case& c : cases) {
        EnvLightDesc light = base;
        c.mChange(light);
        EXPECT_EQ(EnvLightDesc::IsLive(light, false), c.mLive) << c.mName;
        EXPECT_EQ(EnvLightDesc::IsLive(light, true), c.mLiveIgnoringIntensity) << c.mName;
    }

    // Dynamic at a quality: the LOD bit of each level with each behaviour, forced or not.
    struct Dynamic {
        int32_t mMobility;
        uint32_t mLODBits;
        int32_t mBehavior;
        int32_t mQuality;
        bool mForce;
        bool mDynamic;
    } dynamics[] = {
        {eLightEnvMobility_Moveable, 0, eLightEnvLOD_Disable, 0, false, true},
        {eLightEnvMobility_Static, 0, eLightEnvLOD_Disable, 0, false, false},
        {eLightEnvMobility_Static, 0, eLightEnvLOD_Disable, 0, true, true},
        {eLightEnvMobility_Moveable, 0x10000, eLightEnvLOD_Disable, 0, true, false},
        {eLightEnvMobility_Moveable, 0x10000, eLightEnvLOD_Disable, 1, false, true},
        {eLightEnvMobility_Moveable, 0x20000, eLightEnvLOD_Disable, 1, false, false},
        {eLightEnvMobility_Moveable, 0x40000, eLightEnvLOD_Disable, 2, false, false},
        {eLightEnvMobility_Moveable, 0x40000, eLightEnvLOD_Disable, 3, false, false},
        {eLightEnvMobility_Moveable, 0x70000, eLightEnvLOD_Disable, 4, false, true},
        {eLightEnvMobility_Moveable, 0x40000, eLightEnvLOD_BakeOnly, 3, false, false},
        {eLightEnvMobility_Moveable, 0x40000, eLightEnvLOD_BakeOnly, 3, true, true},
        {eLightEnvMobility_Stationary, 0x10000, eLightEnvLOD_BakeOnly, 1, false, true},
    };
    for (const Dynamic& d : dynamics) {
        EnvLightDesc light = base;
        light.mMobility = d.mMobility;
        light.mFlags |= d.mLODBits;
        light.mLODBehavior = d.mBehavior;
        EXPECT_EQ(EnvLightDesc::IsDynamicAtQuality(light, d.mQuality, false, d.mForce), d.mDynamic)
            << d.mMobility << " " << std::hex << d.mLODBits << " q" << d.mQuality << " force " << d.mForce;
    }

    EnvLightDesc shadow = base;
    shadow.mShadowType = eLightEnvShadowType_Modulated;
    EXPECT_TRUE(EnvLightDesc::UsesModulatedShadow(shadow, false));
    shadow.mMobility = eLightEnvMobility_Static;
    EXPECT_FALSE(EnvLightDesc::UsesModulatedShadow(shadow, false));
    EXPECT_TRUE(EnvLightDesc::UsesModulatedShadow(shadow, true));
    shadow.mShadowType = eLightEnvShadowType_PerLight;
    shadow.mMobility = eLightEnvMobility_Moveable;
    EXPECT_FALSE(EnvLightDesc::UsesModulatedShadow(shadow, false));
}

TEST(LightVolumeTest, DirectionalLightIntoSphericalHarmonics) {
    // Straight up (y), colour (1, 2, 0, 4), no wrap, added onto a coefficient of 1.
    float sh[9][4] = {};
    sh[0][0] = 1.0f;
    const float color[4] = {1.0f, 2.0f, 0.0f, 4.0f};
    SH9::AddDirectionalLightColor(sh, {0, 1, 0}, color, 0.0f);
    EXPECT_FLOAT_EQ(sh[0][0], 1.0f + 4.0f / 17.0f);
    EXPECT_FLOAT_EQ(sh[0][1], 8.0f / 17.0f);
    EXPECT_FLOAT_EQ(sh[1][3], 4.0f * 8.0f / 17.0f); // 12/17 x 2/3
    EXPECT_FLOAT_EQ(sh[2][0], 0.0f);
    EXPECT_FLOAT_EQ(sh[3][0], 0.0f);
    EXPECT_FLOAT_EQ(sh[6][0], -5.0f / 68.0f);
    EXPECT_FLOAT_EQ(sh[8][1], 2.0f * -15.0f / 68.0f);
    EXPECT_FLOAT_EQ(sh[2][2], 0.0f);

    // Full wrap: only bands 0 and 1 remain, at 1.5 x 4/17 and 12/17 x 1/2.
    float wrapped[9][4] = {};
    const float white[4] = {1, 1, 1, 1};
    const float s = std::sqrt(1.0f / 3.0f);
    SH9::AddDirectionalLightColor(wrapped, {s, s, s}, white, 1.0f);
    EXPECT_FLOAT_EQ(wrapped[0][2], 6.0f / 17.0f);
    EXPECT_FLOAT_EQ(wrapped[3][2], 6.0f / 17.0f * s);
    for (int c = 4; c < 9; ++c) {
        EXPECT_FLOAT_EQ(wrapped[c][0], 0.0f) << c;
    }
}

} // namespace light_volume_test

// The shadow volumes of the screen grid: a box swept along the light (straight and oblique, a
// face parallel to the light within the tolerance), a projected light's pyramid (moved into
// another space), and planes moved by a translation and a quarter turn. Inside and outside are
// decided by points worked out by hand.
#include "Render/Lighting/Shadows/ConvexVolume.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace convex_volume_sweep_test {

void SweepCorners(const Vector3& lo, const Vector3& hi, Vector3 out[8]) {
    out[0] = Vector3(lo.x, lo.y, lo.z);
    out[1] = Vector3(lo.x, lo.y, hi.z);
    out[2] = Vector3(lo.x, hi.y, hi.z);
    out[3] = Vector3(lo.x, hi.y, lo.z);
    out[4] = Vector3(hi.x, lo.y, lo.z);
    out[5] = Vector3(hi.x, lo.y, hi.z);
    out[6] = Vector3(hi.x, hi.y, hi.z);
    out[7] = Vector3(hi.x, hi.y, lo.z);
}

bool Inside(const ConvexVolume& volume, const Vector3& p) {
    for (int32_t i = 0; i < volume.mPlaneCount; ++i) {
        const Vector4& plane = volume.mPlanes[i];
        if (plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w < -1e-5f) {
            return false;
        }
    }
    return true;
}

struct PointCase {
    Vector3 mPoint;
    bool mbInside;
};

// The unit box [0, 1]^3 swept along -z: the prism x, y in [0, 1] over every z. Swept along
// (1, 0, -1) / sqrt 2 the prism keeps y in [0, 1] and x + z in [0, 2] (x + z does not change
// along the sweep). Every plane faces in: points of the prism, however far along the light,
// are inside.
TEST(ConvexVolumeSweepTest, ABoxSweptAlongTheLightIsAPrismWithoutCaps) {
    Vector3 corners[8];
    SweepCorners(Vector3(0, 0, 0), Vector3(1, 1, 1), corners);
    const struct {
        Vector3 mDirection;
        int32_t mPlanes;
        PointCase mPoints[6];
    } sweeps[] = {
        {Vector3(0, 0, -1),
         4,
         {{{0.5f, 0.5f, 0.5f}, true},
          {{0.5f, 0.5f, -40.0f}, true},
          {{0.5f, 0.5f, 9.0f}, true}, // no caps: up the light as well
          {{1.5f, 0.5f, 0.5f}, false},
          {{0.5f, -0.5f, -3.0f}, false},
          {{-0.1f, 0.5f, 0.5f}, false}}},
        {Vector3(1, 0, -1) * std::sqrt(0.5f),
         6,
         {{{0.5f, 0.5f, 0.5f}, true},
          {{2.5f, 0.5f, -2.0f}, true},    // (0.5, 0.5, 0) two units along
          {{-1.0f, 0.5f, 2.5f}, true},    // x + z = 1.5
          {{-1.0f, 0.5f, 0.5f}, false},   // x + z = -0.5
          {{3.0f, 0.5f, 0.0f}, false},    // x + z = 3
          {{2.5f, 1.5f, -2.0f}, false}}}, // y out
    };
    for (const auto& sweep : sweeps) {
        ConvexVolume volume;
        volume.SetExtrudedBox(corners, sweep.mDirection, 10.0f);
        EXPECT_EQ(volume.mPlaneCount, sweep.mPlanes);
        for (const PointCase& c : sweep.mPoints) {
            EXPECT_EQ(Inside(volume, c.mPoint), c.mbInside)
                << c.mPoint.x << ", " << c.mPoint.y << ", " << c.mPoint.z;
        }
    }
}

// A light that leans 1e-7 toward +x still counts both x faces as turned away (their normal .
// light is -1e-7 and +1e-7, above -1e-6): the silhouette stays the four edges of the top face,
// giving the planes x = 0, x = 1, y = 0, y = 1. Counted strictly, the x = 0 face would join the
// lit side and the silhouette would take six edges.
TEST(ConvexVolumeSweepTest, AFaceParallelToTheLightCountsAsTurnedAway) {
    Vector3 corners[8];
    SweepCorners(Vector3(0, 0, 0), Vector3(1, 1, 1), corners);
    Vector3 direction(1e-7f, 0.0f, -1.0f);
    direction.SetLength(1.0f);
    ConvexVolume volume;
    volume.SetExtrudedBox(corners, direction, 5.0f);
    ASSERT_EQ(volume.mPlaneCount, 4);
    int32_t xPlanes = 0;
    int32_t yPlanes = 0;
    for (int32_t i = 0; i < volume.mPlaneCount; ++i) {
        const Vector4& p = volume.mPlanes[i];
        EXPECT_NEAR(std::fabs(p.x) + std::fabs(p.y), 1.0f, 1e-5f);
        xPlanes += std::fabs(p.x) > 0.99f ? 1 : 0;
        yPlanes += std::fabs(p.y) > 0.99f ? 1 : 0;
    }
    EXPECT_EQ(xPlanes, 2);
    EXPECT_EQ(yPlanes, 2);
}

// The pyramid of a 90-degree cone about +z: |x| <= z and |y| <= z; moved by a translation of
// (10, 0, 0) its apex is there.
TEST(ConvexVolumeSweepTest, ThePyramidOfAConeAboutPlusZ) {
    const float cone = kPi * 0.5f;
    const struct {
        Vector3 mTranslation;
        PointCase mPoints[7];
    } pyramids[] = {
        {Vector3(0, 0, 0),
         {{{0, 0, 5}, true},
          {{4.9f, 0, 5}, true},
          {{-4.9f, 4.9f, 5}, true},
          {{5.1f, 0, 5}, false},
          {{0, -5.1f, 5}, false},
          {{0, 5.1f, 5}, false},
          {{0, 0, -1}, false}}},
        {Vector3(10, 0, 0),
         {{{10, 0, 5}, true},
          {{14.9f, 0, 5}, true},
          {{5.1f, 0, 5}, true},
          {{0, 0, 5}, false},
          {{15.1f, 0, 5}, false},
          {{10, 5.1f, 5}, false},
          {{10, 0, -1}, false}}},
    };
    for (const auto& pyramid : pyramids) {
        Matrix4 m;
        m.SetTranslation(pyramid.mTranslation);
        ConvexVolume volume;
        volume.SetPyramid(m, cone);
        ASSERT_EQ(volume.mPlaneCount, 4);
        for (const PointCase& c : pyramid.mPoints) {
            EXPECT_EQ(Inside(volume, c.mPoint), c.mbInside)
                << c.mPoint.x << ", " << c.mPoint.y << ", " << c.mPoint.z;
        }
    }
}

// x >= 1 moved by (2, 0, 0) is x >= 3; turned a quarter about z (x to y) it is y >= 1.
TEST(ConvexVolumeSweepTest, PlanesMoveWithTheMatrix) {
    const Vector4 plane(1, 0, 0, -1);
    Matrix4 move;
    move.SetTranslation(Vector3(2, 0, 0));
    Quaternion quarter;
    quarter.SetAxisAngle(Vector3(0, 0, 1), kPi * 0.5f);
    Matrix4 turn;
    turn.SetRotation(quarter);
    const struct {
        Matrix4 mMatrix;
        Vector4 mExpected;
    } cases[] = {{move, Vector4(1, 0, 0, -3)}, {turn, Vector4(0, 1, 0, -1)}};
    for (const auto& c : cases) {
        const Vector4 moved = Plane::Transform(plane, c.mMatrix);
        EXPECT_NEAR(moved.x, c.mExpected.x, 1e-6f);
        EXPECT_NEAR(moved.y, c.mExpected.y, 1e-6f);
        EXPECT_NEAR(moved.z, c.mExpected.z, 1e-6f);
        EXPECT_NEAR(moved.w, c.mExpected.w, 1e-6f);
    }
}

} // namespace convex_volume_sweep_test

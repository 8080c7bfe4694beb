// The box-against-frustum test shared by the camera, the particle and the shadow passes.
#include "GameEngine/Camera/Frustum.h"

#include <gtest/gtest.h>

namespace frustum_test {

// The cube [-1, 1]^3 as a frustum of six inward planes.
Frustum UnitCubeFrustum() {
    // mPlaneCount is not set here, so the far-plane case below relies on a new Frustum already
    // counting all six planes.
    Frustum f;
    // A point p is inside a plane when dot(xyz, p) + w is positive: this one keeps z > -1.
    f.mPlanes[0] = Vector4(0, 0, 1, 1);
    f.mPlanes[1] = Vector4(1, 0, 0, 1);
    f.mPlanes[2] = Vector4(-1, 0, 0, 1);
    f.mPlanes[3] = Vector4(0, -1, 0, 1);
    f.mPlanes[4] = Vector4(0, 1, 0, 1);
    // Keeps z < 1. Its index matters: the check with four planes must leave it out.
    f.mPlanes[5] = Vector4(0, 0, -1, 1);
    return f;
}

TEST(FrustumTest, BoxesAgainstTheFrustum) {
    struct Case {
        const char* mName;
        Vector3 mMin;
        Vector3 mMax;
        bool mIntersects;
    };
    // Touching counts as outside: at x = 1, plane 2 gives -1 + 1 = 0.
    const Case cases[] = {
        {"inside", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {"around it", {-5, -5, -5}, {5, 5, 5}, true},
        {"straddling one plane", {0.5f, -0.5f, -0.5f}, {3, 0.5f, 0.5f}, true},
        {"wholly behind one plane", {1.5f, -0.5f, -0.5f}, {3, 0.5f, 0.5f}, false},
        {"wholly behind the far plane", {-0.5f, -0.5f, 2}, {0.5f, 0.5f, 3}, false},
        {"touching a plane from outside", {1, -0.5f, -0.5f}, {3, 0.5f, 0.5f}, false},
        {"overlapping along an edge", {0.5f, 0.5f, -0.5f}, {3, 3, 0.5f}, true},
    };
    const Frustum frustum = UnitCubeFrustum();
    for (const Case& c : cases) {
        EXPECT_EQ(Frustum::IntersectsBox(frustum, c.mMin, c.mMax), c.mIntersects) << c.mName;
        Vector3 corners[8];
        // Bits 0, 1 and 2 of k pick the maximum of x, y and z, so k = 5 is (max, min, max).
        for (int k = 0; k < 8; ++k) {
            corners[k] = Vector3((k & 1) ? c.mMax.x : c.mMin.x, (k & 2) ? c.mMax.y : c.mMin.y,
                                 (k & 4) ? c.mMax.z : c.mMin.z);
        }
        EXPECT_EQ(Frustum::IntersectsCorners(frustum, corners), c.mIntersects) << c.mName;
    }
    // Only the first mPlaneCount planes count.
    Frustum four = frustum;
    // Drops planes 4 and 5; with plane 5 the nearest corner would give -2 + 1 = -1 and the box
    // would be rejected.
    four.mPlaneCount = 4;
    EXPECT_TRUE(Frustum::IntersectsBox(four, Vector3(-0.5f, -0.5f, 2), Vector3(0.5f, 0.5f, 3)));
}

} // namespace frustum_test

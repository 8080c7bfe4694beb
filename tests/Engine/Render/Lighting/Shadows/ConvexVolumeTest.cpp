/*
 * Checks ConvexVolume::ClipBox, which bounds the part of a box lying inside a set of planes,
 * against answers worked out by hand and against a slow independent solver. A plane (x, y, z, w)
 * keeps the points where x px + y py + z pz + w >= 0, so normals point into the volume.
 * ExpectMatchesReference joins the two sides: it hands the same box to ClipBox as eight ordered
 * corners and to ReferenceBounds as two extremes, then compares the bounds within a tolerance. The
 * random volumes and the many-edged case go through it, while the small cuts compare with literal
 * bounds.
 */
#include "Render/Lighting/Shadows/ConvexVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace convex_volume_test {

// The object-bounds corner order ClipBox takes.
void ObjectCorners(const Vector3& lo, const Vector3& hi, Vector3 out[8]) {
    // The order walks round the low-x face and then the high-x face, so corners i and i + 4 differ
    // in x alone and neighbours within a face differ in one coordinate. It is not a binary count:
    // index 2 is (lo, hi, hi) and index 3 is (lo, hi, lo).
    out[0] = Vector3(lo.x, lo.y, lo.z);
    out[1] = Vector3(lo.x, lo.y, hi.z);
    out[2] = Vector3(lo.x, hi.y, hi.z);
    out[3] = Vector3(lo.x, hi.y, lo.z);
    out[4] = Vector3(hi.x, lo.y, lo.z);
    out[5] = Vector3(hi.x, lo.y, hi.z);
    out[6] = Vector3(hi.x, hi.y, hi.z);
    out[7] = Vector3(hi.x, hi.y, lo.z);
}

// The exact answer another way: every vertex of the clipped box is where three of its bounding
// planes (the box's six and the volume's) meet and lies inside all of them.
bool ReferenceBounds(const ConvexVolume& volume, const Vector3& lo, const Vector3& hi, double outMin[3],
                     double outMax[3]) {
    // The box's faces as inward planes: lo.x = -1 gives x + 1 >= 0, and hi.x = 4 gives 4 - x >= 0.
    // Box and volume planes then need no separate treatment below.
    std::vector<std::array<double, 4>> planes = {
        {1, 0, 0, -lo.x}, {-1, 0, 0, hi.x}, {0, 1, 0, -lo.y},
        {0, -1, 0, hi.y}, {0, 0, 1, -lo.z}, {0, 0, -1, hi.z},
    };
    for (int32_t i = 0; i < volume.mPlaneCount; ++i) {
        const Vector4& p = volume.mPlanes[i];
        planes.push_back({p.x, p.y, p.z, p.w});
    }
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        outMin[k] = std::numeric_limits<double>::max();
        outMax[k] = -std::numeric_limits<double>::max();
    }
    const size_t n = planes.size();
    // With a < b < c each set of three planes is solved once. Six box planes and eight volume
    // planes make 364 sets, few enough for brute force.
    for (size_t a = 0; a < n; ++a) {
        for (size_t b = a + 1; b < n; ++b) {
            for (size_t c = b + 1; c < n; ++c) {
                const auto& A = planes[a];
                const auto& B = planes[b];
                const auto& C = planes[c];
                // Solve [A; B; C] x = -d by Cramer's rule.
                const double det = A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                                   A[2] * (B[0] * C[1] - B[1] * C[0]);
                // The determinant is the triple product of the normals. It is zero when they do
                // not meet in a single point, as with two opposite box faces or a repeated plane,
                // and dividing by it would give no usable vertex.
                if (std::fabs(det) < 1e-9) {
                    continue;
                }
                const double r[3] = {-A[3], -B[3], -C[3]};
                const double x = (r[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (r[1] * C[2] - B[2] * r[2]) +
                                  A[2] * (r[1] * C[1] - B[1] * r[2])) /
                                 det;
                const double y = (A[0] * (r[1] * C[2] - B[2] * r[2]) - r[0] * (B[0] * C[2] - B[2] * C[0]) +
                                  A[2] * (B[0] * r[2] - r[1] * C[0])) /
                                 det;
                const double z = (A[0] * (B[1] * r[2] - r[1] * C[1]) - A[1] * (B[0] * r[2] - r[1] * C[0]) +
                                  r[0] * (B[0] * C[1] - B[1] * C[0])) /
                                 det;
                bool inside = true;
                for (const auto& p : planes) {
                    // The three planes that made the point evaluate to roughly zero, not exactly
                    // zero, so without the slack rounding could throw out a true vertex.
                    inside = inside && p[0] * x + p[1] * y + p[2] * z + p[3] >= -1e-6;
                }
                if (!inside) {
                    continue;
                }
                any = true;
                const double v[3] = {x, y, z};
                for (int k = 0; k < 3; ++k) {
                    outMin[k] = std::min(outMin[k], v[k]);
                    outMax[k] = std::max(outMax[k], v[k]);
                }
            }
        }
    }
    // With no vertex found, outMin and outMax still hold their inverted starting values, so they
    // mean something only when this is true.
    return any;
}

// Builds the plane through the point that keeps the side the normal points to. Point (1, 0, 0)
// with normal (-1, -1, -1) gives w = 1 / sqrt 3, which is x + y + z <= 1 scaled to unit length.
// The normal must not be zero, since it is divided by its length.
Vector4 PlaneThrough(const Vector3& point, Vector3 normal) {
    normal = normal / std::sqrt(normal.LengthSquared());
    return Vector4(normal.x, normal.y, normal.z, -Vector3::Dot(normal, point));
}

void ExpectMatchesReference(const ConvexVolume& volume, const Vector3& lo, const Vector3& hi) {
    Vector3 corners[8];
    ObjectCorners(lo, hi, corners);
    BoundingBox bounds;
    double refMin[3];
    double refMax[3];
    const bool expected = ReferenceBounds(volume, lo, hi, refMin, refMax);
    const bool result = volume.ClipBox(bounds, corners);
    // A volume that only grazes the box may leave a sliver either way at the rounding limit.
    if (result != expected) {
        // Only a reference that found vertices has extents to measure. Their sum over the three
        // axes must be tiny for a missed volume to count as a graze.
        if (expected) {
            EXPECT_LT(refMax[0] - refMin[0] + refMax[1] - refMin[1] + refMax[2] - refMin[2], 1e-3);
        }
        return;
    }
    if (!result) {
        // An empty result must leave the bounds inverted, minimum at the largest float and maximum
        // at its negative, and not holding some partly clipped box.
        EXPECT_EQ(bounds.mMin.x, std::numeric_limits<float>::max());
        EXPECT_EQ(bounds.mMax.x, -std::numeric_limits<float>::max());
        return;
    }
    const float got[2][3] = {{bounds.mMin.x, bounds.mMin.y, bounds.mMin.z},
                             {bounds.mMax.x, bounds.mMax.y, bounds.mMax.z}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[0][k], refMin[k], 1e-3) << "min " << k;
        EXPECT_NEAR(got[1][k], refMax[k], 1e-3) << "max " << k;
    }
}

TEST(ConvexVolumeTest, NoPlanesGiveTheCorners) {
    // With nothing to cut, no vertex is interpolated, so the bounds are compared exactly.
    ConvexVolume volume;
    Vector3 corners[8];
    ObjectCorners(Vector3(-1, 2, -3), Vector3(4, 5, 6), corners);
    BoundingBox bounds;
    ASSERT_TRUE(volume.ClipBox(bounds, corners));
    EXPECT_EQ(bounds.mMin, Vector3(-1, 2, -3));
    EXPECT_EQ(bounds.mMax, Vector3(4, 5, 6));
}

TEST(ConvexVolumeTest, HandWorkedCuts) {
    const Vector3 lo(0, 0, 0);
    const Vector3 hi(2, 2, 2);
    Vector3 corners[8];
    ObjectCorners(lo, hi, corners);
    struct Case {
        const char* mName;
        std::vector<Vector4> mPlanes;
        bool mResult;
        Vector3 mMin;
        Vector3 mMax;
    };
    // The touching case keeps a flat box of zero thickness at x = 2 and still counts as a hit. In
    // the last case each plane alone cuts through the box, but x <= 1 and x >= 1.5 together leave
    // nothing.
    const Case cases[] = {
        {"x <= 1", {Vector4(-1, 0, 0, 1)}, true, {0, 0, 0}, {1, 2, 2}},
        {"x <= 1 and y >= 0.5",
         {Vector4(-1, 0, 0, 1), Vector4(0, 1, 0, -0.5f)},
         true,
         {0, 0.5f, 0},
         {1, 2, 2}},
        // x + y + z <= 1 leaves the corner tetrahedron at the origin.
        {"corner tetrahedron",
         {PlaneThrough(Vector3(1, 0, 0), Vector3(-1, -1, -1))},
         true,
         {0, 0, 0},
         {1, 1, 1}},
        // The same corner, then a cut through it: x >= 0.5 leaves x 0.5 to 1, y and z up to 0.5.
        {"corner then a cut across it",
         {PlaneThrough(Vector3(1, 0, 0), Vector3(-1, -1, -1)), Vector4(1, 0, 0, -0.5f)},
         true,
         {0.5f, 0, 0},
         {1, 0.5f, 0.5f}},
        {"a face on the plane stays", {Vector4(-1, 0, 0, 2)}, true, {0, 0, 0}, {2, 2, 2}},
        {"touching at the face x = 2 from outside", {Vector4(1, 0, 0, -2)}, true, {2, 0, 0}, {2, 2, 2}},
        {"wholly outside", {Vector4(1, 0, 0, -3)}, false, {}, {}},
        {"outside the second plane", {Vector4(-1, 0, 0, 1), Vector4(1, 0, 0, -1.5f)}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ConvexVolume volume;
        for (const Vector4& p : c.mPlanes) {
            ASSERT_TRUE(volume.AddPlane(p));
        }
        BoundingBox bounds;
        ASSERT_EQ(volume.ClipBox(bounds, corners), c.mResult);
        // The cases with a false result carry empty placeholder bounds, which are not compared.
        if (c.mResult) {
            EXPECT_NEAR(bounds.mMin.x, c.mMin.x, 1e-6f);
            EXPECT_NEAR(bounds.mMin.y, c.mMin.y, 1e-6f);
            EXPECT_NEAR(bounds.mMin.z, c.mMin.z, 1e-6f);
            EXPECT_NEAR(bounds.mMax.x, c.mMax.x, 1e-6f);
            EXPECT_NEAR(bounds.mMax.y, c.mMax.y, 1e-6f);
            EXPECT_NEAR(bounds.mMax.z, c.mMax.z, 1e-6f);
        }
    }
}

TEST(ConvexVolumeTest, EightPlanesAtMost) {
    ConvexVolume volume;
    // These planes read x >= -i, so the first implies all the rest, yet each must take a slot of
    // its own.
    for (int32_t i = 0; i < ConvexVolume::kMaxPlanes; ++i) {
        EXPECT_TRUE(volume.AddPlane(Vector4(1, 0, 0, static_cast<float>(i))));
    }
    EXPECT_FALSE(volume.AddPlane(Vector4(0, 1, 0, 0)));
    EXPECT_EQ(volume.mPlaneCount, ConvexVolume::kMaxPlanes);
    volume.Clear();
    EXPECT_EQ(volume.mPlaneCount, 0);
}

TEST(ConvexVolumeTest, SevenCornersCutThenAHalfMakeMoreThan32Edges) {
    // Each corner cut adds three edges: after seven the box has 12 + 21 = 33 edges and 22
    // vertices; the eighth plane then cuts through the rest, and its answer must be exact.
    const Vector3 lo(-1, -1, -1);
    const Vector3 hi(1, 1, 1);
    ConvexVolume volume;
    // The bits of k choose the corner's signs, and stopping before 7 leaves (1, 1, 1) uncut. At
    // (-1, -1, -1) the plane is x + y + z >= -2.25, which meets the box's edges 0.75 from the
    // corner. Those edges are 2 long, so neighbouring cuts do not meet and each one adds its full
    // three edges.
    for (int32_t k = 0; k < 7; ++k) {
        const Vector3 corner((k & 4) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 1) ? 1.0f : -1.0f);
        // Through the point a quarter of the way from the corner to the centre, facing inwards.
        ASSERT_TRUE(volume.AddPlane(PlaneThrough(corner * 0.75f, -corner)));
    }
    // x = 0.25 also passes through the vertices where the cuts at the high-x corners meet the
    // box's x edges (1 - 0.75), so this plane meets existing vertices as well as edges.
    ASSERT_TRUE(volume.AddPlane(Vector4(-1, 0, 0, 0.25f))) << "x <= 0.25";
    ExpectMatchesReference(volume, lo, hi);
    Vector3 corners[8];
    ObjectCorners(lo, hi, corners);
    BoundingBox bounds;
    ASSERT_TRUE(volume.ClipBox(bounds, corners));
    // A check by hand beside the reference: the last plane sets the maximum, and the middle of the
    // x = -1 face survives the corner cuts.
    EXPECT_NEAR(bounds.mMax.x, 0.25f, 1e-5f);
    EXPECT_NEAR(bounds.mMin.x, -1.0f, 1e-5f);
}

TEST(ConvexVolumeTest, RandomVolumesMatchTheVertexEnumeration) {
    // The fixed seed repeats the same engine sequence on each run, so the trial number in the
    // trace is enough to find a failing volume again with the same build.
    std::mt19937 random(142);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int32_t trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const Vector3 lo(unit(random), unit(random), unit(random));
        // Each side is at least 0.2 long, so the box is never flat.
        const Vector3 hi = lo + Vector3(0.2f + std::fabs(unit(random)), 0.2f + std::fabs(unit(random)),
                                        0.2f + std::fabs(unit(random)));
        const Vector3 centre = (lo + hi) * 0.5f;
        ConvexVolume volume;
        // Cycles through each plane count from 1 to the limit, so AddPlane below has room for all
        // of them.
        const int32_t planes = 1 + trial % ConvexVolume::kMaxPlanes;
        for (int32_t i = 0; i < planes; ++i) {
            // Planes through points around the box, facing roughly towards its centre.
            const Vector3 point = centre + Vector3(unit(random), unit(random), unit(random)) * 0.8f;
            Vector3 normal = centre - point + Vector3(unit(random), unit(random), unit(random)) * 0.5f;
            // The jitter can nearly cancel the direction to the centre, and PlaneThrough cannot
            // normalize a vector of zero length.
            if (normal.LengthSquared() < 1e-4f) {
                normal = Vector3(1, 0, 0);
            }
            volume.AddPlane(PlaneThrough(point, normal));
        }
        ExpectMatchesReference(volume, lo, hi);
    }
}

} // namespace convex_volume_test

#include "Render/Lighting/Shadows/TetraFaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tetra_faces_test {

// Where a point (relative to the light) lands through a face's texture matrix: texture u, v
// and depth; false behind the face camera.
bool FaceProject(int32_t face, const Vector3& p, Vector3& out) {
    const Matrix4& m = GetTetraFaceMatrix(face);
    float c[4];
    for (int k = 0; k < 4; ++k) {
        c[k] = p.x * m(0, k) + p.y * m(1, k) + p.z * m(2, k) + m(3, k);
    }
    if (c[3] <= 0.0f) {
        return false;
    }
    out = Vector3(c[0] / c[3], c[1] / c[3], c[2] / c[3]);
    return true;
}

bool InsideFrustum(int32_t face, const Vector3& p) {
    Vector3 t;
    return FaceProject(face, p, t) && t.x >= 0.0f && t.x <= 1.0f && t.y >= 0.0f && t.y <= 1.0f &&
           t.z >= 0.0f && t.z <= 1.0f;
}

bool OwnedByFace(int32_t face, const Vector3& p, const Vector3& light) {
    Vector4 planes[3];
    EXPECT_EQ(TetraFaceClipPlanes(planes, face, light), 3);
    for (const Vector4& n : planes) {
        if (n.x * p.x + n.y * p.y + n.z * p.z + n.w < 0.0f) {
            return false;
        }
    }
    return true;
}

std::vector<Vector3> RandomDirections(int32_t count) {
    std::mt19937 random(95);
    std::normal_distribution<float> normal;
    std::vector<Vector3> directions;
    while (static_cast<int32_t>(directions.size()) < count) {
        Vector3 d(normal(random), normal(random), normal(random));
        const float length = std::sqrt(d.LengthSquared());
        if (length > 1e-3f) {
            directions.push_back(d / length);
        }
    }
    return directions;
}

TEST(TetraFacesTest, FacesLookAlongTheTetrahedronWithTheirRolls) {
    // p = 27.367805 degrees; the forward axis (row 2) and up axis (row 1) of each face.
    const float s = std::sin(27.367805f * 3.14159265f / 180.0f);
    const float c = std::cos(27.367805f * 3.14159265f / 180.0f);
    const Vector3 forward[4] = {{0, -s, c}, {0, -s, -c}, {-c, s, 0}, {c, s, 0}};
    // Face 1's roll of 180 keeps its up tilted towards +z like face 0's; the quarter rolls of
    // faces 2 and 3 turn their up to +z.
    const Vector3 up[4] = {{0, c, s}, {0, -c, s}, {0, 0, 1}, {0, 0, 1}};
    for (int32_t face = 0; face < 4; ++face) {
        SCOPED_TRACE(face);
        const Matrix4 m = TetraFaces::FaceRotation(face);
        EXPECT_NEAR(m(2, 0), forward[face].x, 1e-6f);
        EXPECT_NEAR(m(2, 1), forward[face].y, 1e-6f);
        EXPECT_NEAR(m(2, 2), forward[face].z, 1e-6f);
        EXPECT_NEAR(m(1, 0), up[face].x, 1e-6f);
        EXPECT_NEAR(m(1, 1), up[face].y, 1e-6f);
        EXPECT_NEAR(m(1, 2), up[face].z, 1e-6f);
        // The face's own direction lands in the middle of its map.
        Vector3 t;
        ASSERT_TRUE(FaceProject(face, forward[face] * 10.0f, t));
        EXPECT_NEAR(t.x, 0.5f, 1e-5f);
        EXPECT_NEAR(t.y, 0.5f, 1e-5f);
    }
}

TEST(TetraFacesTest, FieldsOfView) {
    // A = 143.9857 + 3 x 1.9927368 = 149.96391, B = 125.26439 + 3 x 2.785965 = 133.62229.
    const float tA = std::tan(149.96391f * 3.14159265f / 360.0f);
    const float tB = std::tan(133.62229f * 3.14159265f / 360.0f);
    for (int32_t face = 0; face < 4; ++face) {
        float fieldOfView = 0.0f;
        float aspect = 0.0f;
        TetraFaces::FaceFieldOfView(face, fieldOfView, aspect);
        if (face < 2) {
            EXPECT_NEAR(fieldOfView, 133.62229f * 1.3333334f, 1e-3f);
            EXPECT_NEAR(aspect, tA / tB, 1e-5f);
        } else {
            EXPECT_NEAR(fieldOfView, 149.96391f * 1.3333334f, 1e-3f);
            EXPECT_NEAR(aspect, tB / tA, 1e-5f);
        }
    }
}

TEST(TetraFacesTest, TheFourFrustumsCoverEveryDirection) {
    int32_t uncovered = 0;
    for (const Vector3& d : RandomDirections(10000)) {
        // 10 units out: between the table cameras' near clip 1 and far clip 100.
        const Vector3 p = d * 10.0f;
        bool covered = false;
        for (int32_t face = 0; face < 4 && !covered; ++face) {
            covered = InsideFrustum(face, p);
        }
        if (!covered) {
            ++uncovered;
            ADD_FAILURE() << "no face sees (" << d.x << ", " << d.y << ", " << d.z << ")";
            if (uncovered > 5) {
                return;
            }
        }
    }
}

TEST(TetraFacesTest, WhatAFaceOwnsLandsInItsTriangleOfTheMap) {
    const Vector3 lights[] = {{0, 0, 0}, {3, -2, 7}};
    for (const Vector3& light : lights) {
        int32_t owned[4] = {};
        for (const Vector3& d : RandomDirections(10000)) {
            const Vector3 p = light + d * 10.0f;
            int32_t owners = 0;
            for (int32_t face = 0; face < 4; ++face) {
                if (!OwnedByFace(face, p, light)) {
                    continue;
                }
                ++owners;
                ++owned[face];
                // Inside the face's frustum, then through its viewport into the map.
                Vector3 t;
                ASSERT_TRUE(FaceProject(face, p - light, t)) << face;
                ASSERT_TRUE(t.x >= 0.0f && t.x <= 1.0f && t.y >= 0.0f && t.y <= 1.0f && t.z >= 0.0f &&
                            t.z <= 1.0f)
                    << "face " << face << " owns a point outside its frustum";
                Vector2 scale(1.0f, 1.0f);
                Vector2 offset(0.0f, 0.0f);
                TetraFaces::FaceViewport(face, scale, offset);
                const float u = offset.x + scale.x * t.x - 0.5f;
                const float v = offset.y + scale.y * t.y - 0.5f;
                // Its half of the map, and in it the triangle between the diagonals: face 0 the
                // bottom (v down), 1 the top, 2 the right, 3 the left.
                const float along[4] = {v, -v, u, -u};
                const float across[4] = {u, u, v, v};
                EXPECT_GE(along[face], 0.0f) << "face " << face << " outside its half";
                EXPECT_GE(along[face] + 1e-5f, std::fabs(across[face]))
                    << "face " << face << " outside its triangle";
            }
            EXPECT_GE(owners, 1) << "a direction no face owns";
        }
        for (int32_t face = 0; face < 4; ++face) {
            EXPECT_GT(owned[face], 1500) << face;
        }
    }
}

TEST(TetraFacesTest, ViewportsAreTheFacesHalves) {
    struct Case {
        int32_t mFace;
        Vector2 mScale;
        Vector2 mOffset;
    };
    // Of a light's rectangle of scale (0.5, 0.5) at (0.25, 0.25).
    const Case cases[] = {
        {0, {0.5f, 0.25f}, {0.25f, 0.5f}},
        {1, {0.5f, 0.25f}, {0.25f, 0.25f}},
        {2, {0.25f, 0.5f}, {0.5f, 0.25f}},
        {3, {0.25f, 0.5f}, {0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        Vector2 scale(0.5f, 0.5f);
        Vector2 offset(0.25f, 0.25f);
        TetraFaces::FaceViewport(c.mFace, scale, offset);
        EXPECT_EQ(scale.x, c.mScale.x) << c.mFace;
        EXPECT_EQ(scale.y, c.mScale.y) << c.mFace;
        EXPECT_EQ(offset.x, c.mOffset.x) << c.mFace;
        EXPECT_EQ(offset.y, c.mOffset.y) << c.mFace;
    }
}

TEST(TetraFacesTest, ClipPlanesPassThroughTheLight) {
    Vector4 planes[3];
    ASSERT_EQ(TetraFaceClipPlanes(planes, 2, Vector3(1, 2, 3)), 3);
    // Face 2's first normal (-0.5242857, 0.70667917, -0.47510946): d = -n . (1, 2, 3).
    EXPECT_FLOAT_EQ(planes[0].x, -0.5242857f);
    EXPECT_FLOAT_EQ(planes[0].y, 0.70667917f);
    EXPECT_FLOAT_EQ(planes[0].z, -0.47510946f);
    EXPECT_NEAR(planes[0].w, -(-0.5242857f + 2 * 0.70667917f - 3 * 0.47510946f), 1e-6f);
    for (const Vector4& n : planes) {
        EXPECT_NEAR(n.x * 1 + n.y * 2 + n.z * 3 + n.w, 0.0f, 1e-6f);
    }
}

} // namespace tetra_faces_test

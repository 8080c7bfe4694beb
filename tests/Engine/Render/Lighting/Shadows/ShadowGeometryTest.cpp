#include "Render/Lighting/Shadows/ShadowGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace shadow_geometry_test {

// The corners of [min, max] in light space, each then moved by z' = z + shearZ x.
void ShearedBox(const Vector3& min, const Vector3& max, float shearZ, Vector3 out[8]) {
    ShadowGeometry::BoxCorners(min, max, out);
    for (int32_t k = 0; k < 8; ++k) {
        out[k].z += shearZ * out[k].x;
    }
}

TEST(ShadowGeometryTest, BoxCornersAreNumberedByBits) {
    Vector3 corners[8];
    ShadowGeometry::BoxCorners(Vector3(1, 2, 3), Vector3(4, 5, 6), corners);
    EXPECT_EQ(corners[0], Vector3(1, 2, 3));
    EXPECT_EQ(corners[1], Vector3(1, 2, 6)) << "bit 0: z";
    EXPECT_EQ(corners[2], Vector3(1, 5, 3)) << "bit 1: y";
    EXPECT_EQ(corners[4], Vector3(4, 2, 3)) << "bit 2: x";
    EXPECT_EQ(corners[7], Vector3(4, 5, 6));
}

TEST(ShadowGeometryTest, DepthRangeOfABoxOverARectangle) {
    struct Case {
        const char* mName;
        Vector3 mMin;
        Vector3 mMax;
        float mShearZ;
        Vector2 mRectMin;
        Vector2 mRectMax;
        bool mResult;
        float mNear;
        float mFar;
    };
    const Case cases[] = {
        {"box over the whole rectangle",
         {-1, -1, -10},
         {1, 1, -2},
         0,
         {-0.5f, -0.5f},
         {0.5f, 0.5f},
         true,
         2,
         10},
        {"rectangle over part of the box", {-1, -1, -10}, {1, 1, -2}, 0, {0, -5}, {5, 5}, true, 2, 10},
        // z' = z - x over x in [1, 2]: the deepest point is (2, z = -1) at -3, the nearest (1, z = 0)
        // at -1; the rest of the box (x up to 4, z' down to -5) lies beside the rectangle.
        {"sloping box cut by the rectangle", {0, -1, -1}, {4, 1, 0}, -1, {1, -2}, {2, 2}, true, 1, 3},
        {"box beside the rectangle", {2, -1, -10}, {3, 1, -2}, 0, {-0.5f, -0.5f}, {0.5f, 0.5f}, false, 0, 0},
        {"box touching along an edge",
         {0.5f, -1, -10},
         {2, 1, -2},
         0,
         {-0.5f, -0.5f},
         {0.5f, 0.5f},
         false,
         0,
         0},
        {"box touching along the bottom",
         {-1, -3, -10},
         {1, -0.5f, -2},
         0,
         {-0.5f, -0.5f},
         {0.5f, 0.5f},
         false,
         0,
         0},
        {"flat box", {-1, -1, -5}, {1, 1, -5}, 0, {-0.5f, -0.5f}, {0.5f, 0.5f}, false, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Vector3 corners[8];
        ShearedBox(c.mMin, c.mMax, c.mShearZ, corners);
        float nearDepth = -1.0f;
        float farDepth = -1.0f;
        EXPECT_EQ(ClipBoundsDepthRange(nearDepth, farDepth, c.mRectMin, c.mRectMax, corners), c.mResult);
        if (c.mResult || c.mNear != 0.0f) {
            EXPECT_NEAR(nearDepth, c.mNear, 1e-5f);
            EXPECT_NEAR(farDepth, c.mFar, 1e-5f);
        }
    }
}

TEST(ShadowGeometryTest, SnappingToTexels) {
    struct Case {
        const char* mName;
        float mMin;
        float mMax;
        int32_t mResolution;
        float mSnappedMin;
        float mSnappedMax;
    };
    const Case cases[] = {
        // Grown by 2 x 0.5 / 4 = 0.25 to [-1.25, 1.25]; texel 2.5 / 4 = 0.625: already on the grid.
        {"grown corners on the grid stay", -1, 1, 4, -1.25f, 1.25f},
        // Grown by 0.25 to [-0.15, 1.35]; texel 0.75: -0.2 texels rounds to -1, 1.8 down to 1.
        {"both ends round down", 0.1f, 1.1f, 2, -0.75f, 0.75f},
        {"flat axis stays", 3, 3, 512, 3, 3},
        // Texel 1 at 1e10: the quotients are past the 32-bit range.
        {"quotient past the integer range stays", 1e10f, 1e10f + 1024.0f, 1024, 1e10f, 1e10f + 1024.0f},
        {"no resolution changes nothing", 0.1f, 1.1f, 0, 0.1f, 1.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // The same values on every axis: each axis is snapped alike.
        Vector3 min(c.mMin, c.mMin, c.mMin);
        Vector3 max(c.mMax, c.mMax, c.mMax);
        SnapShadowBoundsToTexels(min, max, c.mResolution);
        for (float v : {min.x, min.y, min.z}) {
            EXPECT_NEAR(v, c.mSnappedMin, 1e-5f * std::max(1.0f, std::fabs(c.mSnappedMin)));
        }
        for (float v : {max.x, max.y, max.z}) {
            EXPECT_NEAR(v, c.mSnappedMax, 1e-5f * std::max(1.0f, std::fabs(c.mSnappedMax)));
        }
    }
    // The axes are independent.
    Vector3 min(-1, 0.1f, 3);
    Vector3 max(1, 1.1f, 3);
    SnapShadowBoundsToTexels(min, max, 4);
    EXPECT_NEAR(min.x, -1.25f, 1e-6f);
    EXPECT_NEAR(max.x, 1.25f, 1e-6f);
    EXPECT_EQ(min.z, 3.0f);
    EXPECT_EQ(max.z, 3.0f);
}

// (p, 1) through m with the divide by w.
Vector3 Project(const Matrix4& m, const Vector3& p) {
    float out[4];
    for (int c = 0; c < 4; ++c) {
        out[c] = p.x * m(0, c) + p.y * m(1, c) + p.z * m(2, c) + m(3, c);
    }
    return Vector3(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

TEST(ShadowGeometryTest, TileMatrixInsetsTheTile) {
    // An orthographic light: x, y in [-4, 4] and depths 1 to 9 map to clip space.
    Matrix4 projection;
    projection.SetOrthoOffCenterRH(-4, 4, -4, 4, 1, 9);
    Matrix4 plain;
    ShadowTileMatrix(plain, projection, 0.01f, 512, 0);
    EXPECT_EQ(plain, Matrix4::Multiply(projection, ShadowClipToTexture(0.01f)));
    // Corner (-4, 4) is texture (0, 0), (4, -4) is (1, 1); depth 5 is clip 0.5, less the bias.
    Vector3 p = Project(plain, Vector3(-4, 4, -5));
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    EXPECT_NEAR(p.z, 0.49f, 1e-6f);
    p = Project(plain, Vector3(4, -4, -5));
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    // A 4-texel border of a 512-texel tile: the corners land on texels 4 and 508.
    Matrix4 inset;
    ShadowTileMatrix(inset, projection, 0.01f, 512, 4);
    p = Project(inset, Vector3(-4, 4, -5));
    EXPECT_NEAR(p.x * 512.0f, 4.0f, 1e-4f);
    EXPECT_NEAR(p.y * 512.0f, 4.0f, 1e-4f);
    EXPECT_NEAR(p.z, 0.49f, 1e-6f);
    p = Project(inset, Vector3(4, -4, -5));
    EXPECT_NEAR(p.x * 512.0f, 508.0f, 1e-4f);
    EXPECT_NEAR(p.y * 512.0f, 508.0f, 1e-4f);
}

TEST(ShadowGeometryTest, FilterRadius) {
    EXPECT_FLOAT_EQ(ShadowFilterRadius(2.0f, 4.0f, 1024.0f), 512.0f);
    EXPECT_FLOAT_EQ(ShadowFilterRadius(0.5f, 1.0f, 256.0f), 64.0f);
}

TEST(ShadowGeometryTest, ProjectedTextureTransforms) {
    struct Case {
        const char* mName;
        ProjectedTextureDesc mDesc;
        float mExpected[6];
    };
    auto desc = [](auto&& fill) {
        ProjectedTextureDesc d;
        fill(d);
        return d;
    };
    const Case cases[] = {
        {"identity", ProjectedTextureDesc(), {1, 0, 0, 1, 0, 0}},
        {"offset",
         desc([](ProjectedTextureDesc& d) { d.mOffset = Vector2(0.25f, 0.5f); }),
         {1, 0, 0, 1, 0.25f, 0.5f}},
        // u' = (u - 0.5) x 2 + 0.5.
        {"scale about the centre",
         desc([](ProjectedTextureDesc& d) {
             d.mScale = Vector2(2, 2);
             d.mScalePivot = Vector2(0.5f, 0.5f);
         }),
         {2, 0, 0, 2, -0.5f, -0.5f}},
        // A quarter turn about the centre: (1, 0) goes to (1, 1), (0, 0) to (1, 0).
        {"quarter turn about the centre",
         desc([](ProjectedTextureDesc& d) {
             d.mRotation = 90;
             d.mRotationPivot = Vector2(0.5f, 0.5f);
         }),
         {0, 1, -1, 0, 1, 0}},
        // u' = u + 0.5 (v - 0.5).
        {"shear",
         desc([](ProjectedTextureDesc& d) {
             d.mShear = Vector2(0.5f, 0);
             d.mShearPivot = Vector2(0, 0.5f);
         }),
         {1, 0, 0.5f, 1, -0.25f, 0}},
        {"final scale and bias",
         desc([](ProjectedTextureDesc& d) {
             d.mFinalScale = Vector2(2, 3);
             d.mFinalBias = Vector2(0.1f, 0.2f);
         }),
         {2, 0, 0, 3, 0.1f, 0.2f}},
        // The offset is added before the final scale: (0.25 x 2 + 0.1, 0.5 x 3 + 0.2).
        {"offset then final scale",
         desc([](ProjectedTextureDesc& d) {
             d.mOffset = Vector2(0.25f, 0.5f);
             d.mFinalScale = Vector2(2, 3);
             d.mFinalBias = Vector2(0.1f, 0.2f);
         }),
         {2, 0, 0, 3, 0.6f, 1.7f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        float out[6] = {9, 9, 9, 9, 9, 9};
        ProjectedTextureTransform(out, c.mDesc);
        for (int32_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(out[i], c.mExpected[i], 1e-6f) << i;
        }
    }
}

} // namespace shadow_geometry_test

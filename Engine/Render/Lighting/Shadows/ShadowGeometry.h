// ShadowGeometry: the scene-free mathematics of shadow maps: the corners and triangles of a box,
// the depth range of a box seen through a light-space rectangle, the snapping of light-space
// bounds to whole texels, the matrices that take clip space to a shadow map or to one tile of
// it, the filter radius of a soft shadow and the 2D texture transform of a projected (gobo)
// light. The light cameras built from these live with the camera (GameEngine/Lighting/Shadows).
//
// Conventions: matrices are row-vector Matrix4 values (a point is a row multiplied on the left,
// the translation is row 3, Multiply(a, b) applies a first). Light view space looks down -z, so a
// depth is -z. Box corner k takes x from the maximum when bit 2 of k is set, y when bit 1 is
// set and z when bit 0 is set.
//
// Threads: pure functions of their arguments (no state, no allocation); any thread.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

namespace ShadowGeometry {

// The twelve triangles of a box as corner triples, two per face.
inline constexpr uint8_t kBoxTriangles[12][3] = {
    {0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7}, {0, 2, 4}, {2, 4, 6},
    {1, 3, 5}, {3, 5, 7}, {0, 1, 4}, {1, 4, 5}, {2, 3, 6}, {3, 6, 7},
};

// The eight corners of the box [min, max], numbered by bits as above.
void BoxCorners(const Vector3& min, const Vector3& max, Vector3 out[8]) noexcept;

} // namespace ShadowGeometry

// The view-depth range of the part of a light-space box that lies over the rectangle
// [rectMin, rectMax] in x and y: each of the box's triangles is clipped against the four sides of
// the rectangle (a point exactly on a side counts as outside), and the z of every vertex left
// gives the range. near = -(largest z), far = -(smallest z). False, with near and far as they
// come out of the empty or flat set, when nothing is left or all of it lies at one depth (a box
// outside the rectangle or touching it only along an edge, a box seen edge-on).
bool ClipBoundsDepthRange(float& nearDepth, float& farDepth, const Vector2& rectMin, const Vector2& rectMax,
                          const Vector3 corners[8]) noexcept;

// Moves the light-space bounds [min, max] onto the texel grid of a resolution-texel map, so that
// a light camera fitted to them does not crawl as its view moves: each axis first grows by half
// a texel of the original extent at each end, then both ends are rounded down (the maximum as
// well: never up) to a multiple of the grown extent's texel size. An end whose quotient by the
// texel size lies outside the 32-bit integer range (a flat axis among them) is left as it is. A
// resolution of 0 or less changes nothing.
void SnapShadowBoundsToTexels(Vector3& min, Vector3& max, int32_t resolution) noexcept;

// The matrix from clip space to shadow-map space: x and y to texture coordinates (v down) and
// the depth lowered by bias: scale (0.5, -0.5, 1), translation (0.5, 0.5, -bias).
Matrix4 ShadowClipToTexture(float depthBias) noexcept;

// viewProjection x ShadowClipToTexture(bias), further inset when border is not 0 so that border
// texels of the tileResolution-texel tile stay free on each side: scale (e, e, 1) with
// e = (a - 2b) / a and translation (b / a, b / a, 0). A tile resolution of 0 or less takes no
// inset.
void ShadowTileMatrix(Matrix4& out, const Matrix4& viewProjection, float depthBias, int32_t tileResolution,
                      int32_t border) noexcept;

// A soft shadow's filter radius in texels: softness x 0.5 x mapSize / sqrt(surfaceArea).
float ShadowFilterRadius(float softness, float surfaceArea, float mapSize) noexcept;

// The texture transform of a projected light, in the order its fields are given.
struct ProjectedTextureDesc {
    Vector2 mOffset{0.0f, 0.0f};
    Vector2 mScale{1.0f, 1.0f};
    Vector2 mScalePivot{0.0f, 0.0f};
    Vector2 mShear{0.0f, 0.0f};
    Vector2 mShearPivot{0.0f, 0.0f};
    // Degrees, about z.
    float mRotation = 0.0f;
    Vector2 mRotationPivot{0.0f, 0.0f};
    Vector2 mFinalBias{0.0f, 0.0f};
    Vector2 mFinalScale{1.0f, 1.0f};
};

// The 2D affine transform of desc as six floats: the first two columns of rows 0, 1 and 3 of
// T(-scale pivot) S T(scale pivot) H T(-rotation pivot) R T(rotation pivot) with the offset added
// to its translation, then followed by the final scale and bias. H is the shear
// x' = x + shear u (y - shear pivot v), y' = y + shear v (x - shear pivot u); R turns about z
// through a unit quaternion of half the angle (the identity when that quaternion's squared
// length is below 1e-20).
void ProjectedTextureTransform(float out[6], const ProjectedTextureDesc& desc) noexcept;

// TetraFaces: the tetrahedral layout of point-light shadows. A point light's surroundings are
// split among four face cameras at the light, each looking along one direction of a tetrahedron
// and rendering into one half of the light's square shadow map: face 0 the lower half (second
// half in v), face 1 the upper half, face 2 the right half (second half in u), face 3 the left
// half. The halves overlap, so each face draws only the part of the sphere it owns, cut out by
// three clip planes through the light; what a face owns projects into the triangle of its half
// between the map's two diagonals (face 0 the bottom triangle, 2 the right one, ...), which is
// why faces 1 to 3 are rolled (180, -90 and 90 degrees) against face 0.
//
// Field of view: with an angular margin p = 3 degrees, A = 143.9857 + 1.9927368 p and
// B = 125.26439 + 2.785965 p. Faces 0 and 1 span B vertically and A horizontally, faces 2 and 3
// (rolled a quarter turn) A vertically and B horizontally, so that the four frustums cover
// every direction and each face's owned part lies inside its own frustum.
//
// Invariant: the face texture matrices are computed once, on first use, from the tables below,
// and never change. Threads: any thread (the table is built under the language's static
// initialisation guard).
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <cstdint>

namespace TetraFaces {

inline constexpr int32_t kFaceCount = 4;

// Yaw, pitch and roll of each face in degrees (Matrix4::SetRotationYawPitchRoll).
inline constexpr float kFaceAngles[kFaceCount][3] = {
    {0.0f, 27.367805f, 0.0f},
    {180.0f, 27.367805f, 180.0f},
    {-90.0f, -27.367805f, -90.0f},
    {90.0f, -27.367805f, 90.0f},
};

// The inward normals of the three planes through the light that bound what each face owns.
inline constexpr float kFaceClipNormals[kFaceCount][3][3] = {
    {{0.0f, -0.0347728f, 0.9993952f},
     {-0.47510946f, -0.70667917f, 0.5242857f},
     {0.47510946f, -0.70667917f, 0.5242857f}},
    {{0.0f, -0.0347728f, -0.9993952f},
     {0.47510946f, -0.70667917f, -0.5242857f},
     {-0.47510946f, -0.70667917f, -0.5242857f}},
    {{-0.5242857f, 0.70667917f, -0.47510946f},
     {-0.5242857f, 0.70667917f, 0.47510946f},
     {-0.9993952f, 0.0347728f, 0.0f}},
    {{0.5242857f, 0.70667917f, -0.47510946f},
     {0.9993952f, 0.0347728f, 0.0f},
     {0.5242857f, 0.70667917f, 0.47510946f}},
};

// The angular margin in degrees and the two field-of-view angles it gives (degrees).
inline constexpr float kMarginDegrees = 3.0f;
inline constexpr float kFieldOfViewA = 143.9857f + 1.9927368f * kMarginDegrees;
inline constexpr float kFieldOfViewB = 125.26439f + 2.785965f * kMarginDegrees;

// The camera's own unit of field of view: the vertical angle in degrees times 4/3.
inline constexpr float kCameraFieldOfViewUnit = 1.3333334f;

// The face's rotation (row 2 is the direction it looks along), without translation.
Matrix4 FaceRotation(int32_t face) noexcept;

// The field-of-view value a face camera takes (vertical degrees times kCameraFieldOfViewUnit)
// and its aspect ratio (horizontal over vertical half-angle tangent).
void FaceFieldOfView(int32_t face, float& fieldOfView, float& aspect) noexcept;

// The viewport of a face inside the light's rectangle (scale, offset) of its map: the face's half
// of it.
void FaceViewport(int32_t face, Vector2& scale, Vector2& offset) noexcept;

} // namespace TetraFaces

// The texture matrix of a face (view x projection x ShadowClipToTexture(0)) of a face camera at
// the origin with near clip 1 and far clip 100. face is taken modulo 4.
const Matrix4& GetTetraFaceMatrix(int32_t face) noexcept;

// Writes the face's three clip planes (n, -n . light position) to planes; returns 3. A point p
// is on the owned side of a plane when n . p + d >= 0. face is taken modulo 4.
int32_t TetraFaceClipPlanes(Vector4 planes[3], int32_t face, const Vector3& lightPosition) noexcept;

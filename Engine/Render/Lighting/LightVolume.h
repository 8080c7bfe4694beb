// LightVolume, EnvLightDesc queries and SH9: the geometric questions the lighting code asks
// about light volumes (overlap of spheres, cones, segments, triangles and other lights; screen
// bounds of a light or a sphere; spot falloff; sort keys; threshold fades), and the order-3
// spherical-harmonic projection of a directional light.
//
// Conventions: a spot cone has its apex at the light's position, the light's forward axis
// (rotation applied to +z) and the half angle max(inner, outer) / 2; cone tests take the apex,
// a unit axis and the squared cosine of the half angle, and treat the cone as infinite (range
// is the sphere tests' business, and they run first). Matrices are row-vector Matrix4 values;
// view space looks down -z. Touching counts as overlapping.
//
// Threads: pure functions of their arguments (no state, no allocation); the main thread and the
// light-clustering job call them at the same time.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"
#include "Render/Lighting/EnvLightDesc.h"

#include <cstdint>

namespace LightVolume {

// Screen rectangle of a sphere: projected coordinates mapped to [0, 1], their area, and the
// view-space depth used for the projection (negative: in front of the camera).
struct SphereScreenRect {
    float mMinX = 0.0f;
    float mMinY = 0.0f;
    float mMaxX = 0.0f;
    float mMaxY = 0.0f;
    float mArea = 0.0f;
    float mNearDepth = 0.0f;
};

// The light's axes: forward (spot axis) = rotation of (0, 0, 1), side = rotation of (-1, 0, 0),
// up = rotation of (0, 1, 0).
Vector3 Forward(const EnvLightDesc& light) noexcept;
Vector3 Side(const EnvLightDesc& light) noexcept;
Vector3 Up(const EnvLightDesc& light) noexcept;

bool SphereTouchesLightRange(const Vector3& centre, float radius, const EnvLightDesc& light) noexcept;
bool SphereTouchesSpotCone(const Vector3& centre, float radius, const EnvLightDesc& spot) noexcept;
// Directional key lights overlap everything; ambient kinds overlap nothing else.
bool LightsOverlap(const EnvLightDesc& a, const EnvLightDesc& b) noexcept;
bool SpotConesOverlap(const EnvLightDesc& a, const EnvLightDesc& b) noexcept;
bool PointInCone(const Vector3& point, const Vector3& apex, const Vector3& axis, float cosSquared) noexcept;
// Meant for segments whose end points are outside the cone: whether the segment's deepest
// point in the cone's direction lies inside it.
bool SegmentTouchesCone(const Vector3& p0, const Vector3& p1, const Vector3& apex, const Vector3& axis,
                        float cosSquared) noexcept;
bool TriangleTouchesCone(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& apex,
                         const Vector3& axis, float cosSquared) noexcept;

// View-space hull corners. Point light: the 8 corners of its box (x-, x+; within each y-, y+;
// within each z-, z+). Spot light: a 5-corner pyramid (apex first), or the 8-corner half-box
// in front of the light when the outer angle passes 170 degrees. Return the corner count.
int32_t GetPointLightCorners(Vector3 corners[8], const EnvLightDesc& light, const Matrix4& view) noexcept;
int32_t GetSpotLightCorners(Vector3 corners[8], const EnvLightDesc& light, const Matrix4& view) noexcept;
// Projected x, y and view depth (negated view z) of the corners; corners are clamped to the
// near plane before the divide. With no corners, min (1, 1, FLT_MAX) and max (-1, -1, -FLT_MAX).
void ProjectCornersToScreen(Vector3& min, Vector3& max, const Vector3* corners, int32_t count,
                            const Matrix4& projection, float nearDistance) noexcept;
// The corners of a point or spot light projected; other types give the empty rectangle.
void GetLightScreenBounds(Vector3& min, Vector3& max, const EnvLightDesc& light, const Matrix4& view,
                          const Matrix4& projection, float nearDistance) noexcept;

// Whether a point or spot light's lit volume reaches the inside of every plane: planes are
// (a, b, c, d) with a unit normal facing in, a point p inside where a p.x + b p.y + c p.z + d
// is at least 0 (a camera's frustum planes). A point light is its range sphere; a spot light
// also its cone of height its radius and half angle outer / 2, which holds its lit volume, up to
// the 170-degree outer angle past which the sphere alone is tested. Other types always reach.
bool LightReachesPlanes(const float (*planes)[4], uint32_t count, const EnvLightDesc& light) noexcept;

// out[0] = cos(outer / 2), out[1] = 1 / (max(cos(inner / 2), out[0] + 1e-6) - out[0]).
void GetSpotFalloff(float out[2], const EnvLightDesc& light) noexcept;
// Bit 31 moveable or stationary; bits 16-27 the priority + 2047 clamped to 0..4095; bits 0-15
// the weighted brightness (76.5 r + 150.45 g + 28.05 b) x intensity x dimmer, 0..65535.
uint32_t GetLightSortKey(const EnvLightDesc& light) noexcept;

// sphere: centre x, y, z and radius.
void GetSphereScreenRect(SphereScreenRect& out, const float sphere[4], float nearDistance,
                         const Matrix4& view, const Matrix4& projection) noexcept;
float GetSphereScreenArea(const float sphere[4], float nearDistance, const Matrix4& view,
                          const Matrix4& projection) noexcept;
// 0 at the threshold, 1 at 110 percent of it and beyond; 1 for a threshold at or below 1e-6.
float GetThresholdFade(float value, float threshold) noexcept;

} // namespace LightVolume

namespace SH9 {

// Adds a directional light of colour (four channels), wrap and unit direction to nine
// coefficient colours, ordered Y00; y, z, x; xy, yz, 3z^2 - 1, xz, x^2 - y^2.
void AddDirectionalLightColor(float coefficients[9][4], const Vector3& direction, const float color[4],
                              float wrap) noexcept;

} // namespace SH9

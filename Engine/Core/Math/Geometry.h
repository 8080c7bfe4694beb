// Geometry: closed-form tests on axis-aligned boxes, spheres, points, segments and triangles,
// and closest-point queries. Walk boxes, path segments, picking, triggers, lighting and
// particles build on them.
//
// Every function is a pure function of its arguments in 32-bit floats: no state, no
// allocation, no locks; any thread may call them. Boundaries count as inside or touching
// unless a function says otherwise. A squared length below kZeroLengthSquared divides as 1.
//
// Region outcode of a point p against a box (0: inside or on the boundary). Per axis at most
// one bit is set; each bit names the face the point lies beyond:
//
//   bit  value  face            condition
//    0     1    y = mMax.y      p.y > mMax.y
//    1     2    y = mMin.y      p.y < mMin.y
//    2     4    x = mMin.x      p.x < mMin.x
//    3     8    x = mMax.x      p.x > mMax.x
//    4    16    z = mMin.z      p.z < mMin.z
//    5    32    z = mMax.z      p.z > mMax.z
//
// The exclusive-or of two endpoints' outcodes names the faces the segment between them crosses;
// the segment tests take those bits.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Sphere.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

namespace Geometry {

// Outcode bits, named after the face they stand for.
enum OutcodeBit : uint32_t {
    kOutsideMaxY = 1,
    kOutsideMinY = 2,
    kOutsideMinX = 4,
    kOutsideMaxX = 8,
    kOutsideMinZ = 16,
    kOutsideMaxZ = 32,
};

// --- Box building. ---

// The empty box: mMin at +FLT_MAX and mMax at -FLT_MAX on every axis, so that the first
// Expand sets both corners to the point.
void SetEmpty(BoundingBox& box) noexcept;
// mMin = mMax = p.
void SetPoint(BoundingBox& box, const Vector3& p) noexcept;
// Grows the box per axis to include p.
void Expand(BoundingBox& box, const Vector3& p) noexcept;
// Per axis where mMax is not at least mMin (a never-expanded empty box included), sets both
// to 0, so that an empty box becomes the point box at the origin.
void CollapseInverted(BoundingBox& box) noexcept;
// The sphere about the box centre through its corners.
Sphere GetBoundingSphere(const BoundingBox& box) noexcept;

// --- Tests. ---

// The region outcode of p (table above).
uint32_t Outcode(const BoundingBox& box, const Vector3& p) noexcept;

// Whether the sphere touches or overlaps the box (distance equal to the radius counts).
bool IntersectsSphere(const BoundingBox& box, const Sphere& sphere) noexcept;

// Whether the segment p-q meets one of the faces flagged in faceBits inside the face's
// rectangle (boundaries included). The parameter of the crossing is not compared with [0, 1]:
// the bits are expected to come from the endpoints' outcodes, which place it between them. A
// segment parallel to a flagged face never hits it.
bool SegmentCrossesFaces(const BoundingBox& box, const Vector3& p, const Vector3& q,
                         uint32_t faceBits) noexcept;

// As SegmentCrossesFaces, keeping the crossing with the smallest parameter u below 2 (the
// first face hit going from p towards q). On a hit writes the point p + u (q - p) and u and
// returns true; otherwise returns false and leaves both outputs unchanged.
bool SegmentFirstHit(const BoundingBox& box, const Vector3& p, const Vector3& q, uint32_t faceBits,
                     Vector3& hitPoint, float& hitU) noexcept;

// Whether the triangle a, b, c touches the box: shared outside face, inside vertex, edges
// against faces, then the triangle's plane against the box's four space diagonals.
bool IntersectsTriangle(const BoundingBox& box, const Vector3& a, const Vector3& b,
                        const Vector3& c) noexcept;

// Whether two boxes, each given in local space and placed by its transform, overlap (the
// separating-axis test over 15 axes; touching counts as overlapping). Boxes whose bounding
// spheres about their own origins are apart or exactly tangent are reported apart at once.
bool OrientedBoxesOverlap(const BoundingBox& boxA, const Transform& placeA, const BoundingBox& boxB,
                          const Transform& placeB) noexcept;

// Whether box B, placed by placeB, lies inside box A, placed by placeA (boundaries inside):
// each corner of B is carried into A's local space and compared with A's corners.
bool ContainsOrientedBox(const BoundingBox& boxA, const Transform& placeA, const BoundingBox& boxB,
                         const Transform& placeB) noexcept;

// --- Points, lines and segments. ---

// The point of segment a-b closest to p. a must differ from b.
Vector3 ClosestPointOnSegment(const Vector3& a, const Vector3& b, const Vector3& p) noexcept;

// The point of the ray from origin along direction closest to p (origin when p lies behind
// it; the ray has no far end). direction must not be zero.
Vector3 ClosestPointOnRay(const Vector3& origin, const Vector3& direction, const Vector3& p) noexcept;

// The closest points a on segment p1-p2 and b on segment q1-q2. b may be null when only a is
// wanted. For parallel segments a is the point of segment 1 closest to q1 and b the point of
// segment 2 closest to that a.
void ClosestPointsOfSegments(const Vector3& p1, const Vector3& p2, const Vector3& q1, const Vector3& q2,
                             Vector3& a, Vector3* b) noexcept;

// The distance from p to the infinite line through a and b (a must differ from b).
float DistanceToLine(const Vector3& a, const Vector3& b, const Vector3& p) noexcept;

// Whether p lies within the infinite prism over triangle a, b, c: p need not be in the
// triangle's plane; edges count as inside; either winding works. A triangle of zero area has
// no normal, and every point then counts as inside.
bool IsInsideTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) noexcept;

} // namespace Geometry

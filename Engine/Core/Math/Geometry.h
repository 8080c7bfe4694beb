// Geometry: the closed-form tests on axis-aligned boxes, spheres, points, segments and
// triangles, and the closest-point queries. Walk boxes, path segments, picking, triggers,
// lighting and particles build on them.
//
// The operations are members of the types they work on (BoundingBox::Expand,
// BoundingBox::IntersectsTriangle, Vector3::ClosestPointOnSegment, ...), declared in
// BoundingBox.h and Vector3.h and defined in Geometry.cpp; this header keeps the region
// outcode they share.
//
// Every operation is a pure function of its arguments in 32-bit floats: no state, no
// allocation, no locks; any thread may call them. Boundaries count as inside or touching
// unless an operation says otherwise. A squared length below kZeroLengthSquared divides as 1.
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

// The region outcode of p (table above).
uint32_t Outcode(const BoundingBox& box, const Vector3& p) noexcept;

} // namespace Geometry

// ConvexVolume: a convex region given by up to eight planes, against which the shadow grid clips
// the boxes of its cells (a shadow volume swept from a caster along the light, or a spot light's
// pyramid). ClipBox answers the bounds of the part of a box inside the volume. SetExtrudedBox and
// SetPyramid build the two volumes the shadow grid uses; Plane::Transform moves a plane into
// another space.
//
// Box corners: ClipBox takes the eight corners in the order whose twelve edges are kBoxEdges
// (corners 0 to 3 one face in order round it, 4 to 7 the opposite face, with 4 opposite 0 and 7
// opposite 3, 6 opposite 2 and 5 opposite 1): object bounds list (min,min,min), (min,min,max),
// (min,max,max), (min,max,min), (max,min,min), (max,min,max), (max,max,max), (max,max,min).
//
// Invariant: mPlaneCount is 0 to kMaxPlanes; a point p is inside when n . p + d >= 0 for every
// plane (n, d). Threads: a value type; ClipBox is a pure function of the volume and the box, uses
// only its own stack and may run on job workers at the same time.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"

#include <cstdint>

struct ConvexVolume {
    static constexpr int32_t kMaxPlanes = 8;

    // The twelve edges of the box as corner pairs (see above).
    static constexpr uint8_t kBoxEdges[12][2] = {
        {0, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 4}, {4, 7}, {7, 6}, {6, 5}, {0, 4}, {5, 1}, {2, 6}, {7, 3},
    };
    // The six faces of the object-bounds box as corner quadruples (faces y max, y min, x min,
    // x max, z min, z max): (c1 - c0) x (c2 - c0) is each face's outward normal.
    static constexpr uint8_t kBoxFaces[6][4] = {
        {7, 3, 2, 6}, {4, 5, 1, 0}, {0, 1, 2, 3}, {4, 7, 6, 5}, {0, 3, 7, 4}, {1, 5, 6, 2},
    };
    // Per edge of kBoxEdges: the mask of its two faces (face f is bit 1 << f) and the bit of the
    // face that orients it (see SetExtrudedBox).
    static constexpr uint8_t kBoxEdgeFaces[12][2] = {
        {6, 4}, {36, 4}, {5, 4},  {20, 4}, {10, 8}, {24, 8},
        {9, 8}, {40, 8}, {18, 2}, {34, 2}, {33, 1}, {17, 1},
    };

    // Clipping keeps a convex polyhedron of vertices and edges. Each plane adds at most one face,
    // so a box cut by eight planes has at most 14 faces, 24 vertices and 36 edges; the buffers
    // leave room above that for the points that rounding may make twice.
    static constexpr int32_t kMaxClipVertices = 64;
    static constexpr int32_t kMaxClipEdges = 96;

    Vector4 mPlanes[kMaxPlanes];
    int32_t mPlaneCount = 0;

    void Clear() noexcept { mPlaneCount = 0; }
    // Appends plane; false, changing nothing, when the volume has kMaxPlanes already.
    bool AddPlane(const Vector4& plane) noexcept;

    // The prism a box (object-bounds corners) sweeps along direction, without caps: one plane
    // through each silhouette edge, parallel to direction. A face counts as turned away from the
    // light when its outward normal . direction > -1e-6 (a face parallel to the light is turned
    // away); a silhouette edge joins a face turned away and one that is not. The edge's
    // orientation face decides which way it runs, so that every plane faces into the prism:
    // second corner to first when the face turned away is that face, first to second otherwise.
    // length scales the sweep (the planes do not depend on it once it is above 0). At most six
    // planes; a box that has no silhouette (direction 0) gives none.
    void SetExtrudedBox(const Vector3 corners[8], const Vector3& direction, float length) noexcept;
    // The pyramid of half-angle coneAngle / 2 about the +z axis of light space, apex at its
    // origin, moved into the target space by lightToTarget (rotation and translation): four
    // planes, right, left, top and bottom.
    void SetPyramid(const Matrix4& lightToTarget, float coneAngle) noexcept;

    // The bounds of the part of the box (corners as above) inside the volume. False, with bounds
    // empty (minimum +FLT_MAX, maximum -FLT_MAX), when nothing of the box is inside. With no
    // planes the bounds are the corners'. Each plane cuts the polyhedron left by the planes
    // before it; its cut face is closed by joining the new points in order of angle around their
    // mean. Should rounding ever make more points or edges than the buffers hold, clipping stops
    // at that plane and the bounds are those of the polyhedron before it: larger than the exact
    // answer, never smaller.
    bool ClipBox(BoundingBox& bounds, const Vector3 corners[8]) const noexcept;
};

namespace Plane {

// The plane (n, d) moved by m: n' = n through m's rotation part, the point -d n through all of
// m (divided by w), and d' = -n' . that point. For a rigid m, n' keeps its length.
Vector4 Transform(const Vector4& plane, const Matrix4& m) noexcept;

} // namespace Plane

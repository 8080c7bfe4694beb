// Frustum: the six bounding planes of a camera's view, in the order near, left, right, top,
// bottom, far. Each plane is (normal x, y, z, distance) with a unit normal pointing into the
// frustum: a point p is inside the plane when n . p + d >= 0.
//
// Invariant: plain data; mPlaneCount is 6 for every camera frustum.
// Threads: a value type; any thread.
#pragma once

#include "Core/Math/Vector4.h"

#include <cstdint>

struct Frustum {
    enum Plane : int32_t {
        ePlane_Near = 0,
        ePlane_Left = 1,
        ePlane_Right = 2,
        ePlane_Top = 3,
        ePlane_Bottom = 4,
        ePlane_Far = 5,
        ePlane_Count = 6,
    };

    Vector4 mPlanes[ePlane_Count];
    int32_t mPlaneCount = ePlane_Count;
};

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
    // The same six planes component by component, for testing a point against all of them
    // four at a time without reordering the planes first: mLanes[c][i] is component c (x, y, z,
    // then w) of plane i, and lanes 6 and 7 are 0. Written by SetPlaneLanes after the planes.
    alignas(16) float mLanes[4][8] = {};

    void SetPlaneLanes() {
        for (int32_t i = 0; i < ePlane_Count; ++i) {
            mLanes[0][i] = mPlanes[i].x;
            mLanes[1][i] = mPlanes[i].y;
            mLanes[2][i] = mPlanes[i].z;
            mLanes[3][i] = mPlanes[i].w;
        }
    }
};

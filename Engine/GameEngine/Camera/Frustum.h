// Frustum: the six bounding planes of a camera's view, in the order near, left, right, top,
// bottom, far. Each plane is (normal x, y, z, distance) with a unit normal pointing into the
// frustum: a point p is inside the plane when n . p + d >= 0.
//
// Invariant: plain data; mPlaneCount is 6 for every camera frustum.
// Threads: a value type; any thread.
#pragma once

#include "Core/Math/Vector3.h"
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

    // Whether eight points may reach into the frustum: false when for some plane (of the
    // first mPlaneCount, at most six) all eight points satisfy n . p + d <= 0, true otherwise. A
    // conservative test: a box outside near a frustum corner can answer true; a box touching a
    // plane from outside answers false.
    static bool IntersectsCorners(const Frustum& frustum, const Vector3 corners[8]) {
        const int32_t planes = frustum.mPlaneCount < 0              ? 0
                               : frustum.mPlaneCount > ePlane_Count ? int32_t{ePlane_Count}
                                                                    : frustum.mPlaneCount;
        for (int32_t i = 0; i < planes; ++i) {
            const Vector4& p = frustum.mPlanes[i];
            bool anyInside = false;
            for (int32_t k = 0; k < 8 && !anyInside; ++k) {
                anyInside = p.x * corners[k].x + p.y * corners[k].y + p.z * corners[k].z + p.w > 0.0f;
            }
            if (!anyInside) {
                return false;
            }
        }
        return true;
    }
    // IntersectsCorners of the eight corners of the box [min, max].
    static bool IntersectsBox(const Frustum& frustum, const Vector3& min, const Vector3& max) {
        Vector3 corners[8];
        for (int32_t k = 0; k < 8; ++k) {
            corners[k] = Vector3((k & 4) != 0 ? max.x : min.x, (k & 2) != 0 ? max.y : min.y,
                                 (k & 1) != 0 ? max.z : min.z);
        }
        return IntersectsCorners(frustum, corners);
    }

    void SetPlaneLanes() {
        for (int32_t i = 0; i < ePlane_Count; ++i) {
            mLanes[0][i] = mPlanes[i].x;
            mLanes[1][i] = mPlanes[i].y;
            mLanes[2][i] = mPlanes[i].z;
            mLanes[3][i] = mPlanes[i].w;
        }
    }
};

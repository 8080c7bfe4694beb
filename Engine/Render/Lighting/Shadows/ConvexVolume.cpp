#include "Render/Lighting/Shadows/ConvexVolume.h"

#include "Core/Math/Quaternion.h"

#include <algorithm>
#include <cmath>

namespace {

struct ClipEdge {
    uint8_t mA;
    uint8_t mB;
};

// One state of the clipped polyhedron.
struct ClipPolyhedron {
    Vector3 mVertices[ConvexVolume::kMaxClipVertices];
    ClipEdge mEdges[ConvexVolume::kMaxClipEdges];
    int32_t mVertexCount = 0;
    int32_t mEdgeCount = 0;

    bool AddVertex(const Vector3& v, uint8_t& index) {
        if (mVertexCount >= ConvexVolume::kMaxClipVertices) {
            return false;
        }
        index = static_cast<uint8_t>(mVertexCount);
        mVertices[mVertexCount++] = v;
        return true;
    }
    bool AddEdge(uint8_t a, uint8_t b) {
        if (a == b) {
            return true;
        }
        if (mEdgeCount >= ConvexVolume::kMaxClipEdges) {
            return false;
        }
        mEdges[mEdgeCount++] = ClipEdge{a, b};
        return true;
    }
};

float ClipPlaneDistance(const Vector4& plane, const Vector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// Joins the cap points (vertex indices of out, all on the plane) into the closed polygon of the
// cut face: for a convex cut their order of angle around their mean in the plane is the order
// round the face.
bool JoinCap(ClipPolyhedron& out, const Vector4& plane, uint8_t* cap, int32_t capCount) {
    if (capCount < 2) {
        return true;
    }
    if (capCount == 2) {
        return out.AddEdge(cap[0], cap[1]);
    }
    const Vector3 n(plane.x, plane.y, plane.z);
    // Two axes in the plane: u across the normal's smallest component, v = n x u.
    const Vector3 helper =
        std::fabs(n.x) <= std::fabs(n.y) && std::fabs(n.x) <= std::fabs(n.z)
            ? Vector3(1.0f, 0.0f, 0.0f)
            : (std::fabs(n.y) <= std::fabs(n.z) ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(0.0f, 0.0f, 1.0f));
    const Vector3 u = Vector3::Cross(n, helper);
    const Vector3 v = Vector3::Cross(n, u);
    Vector3 mean;
    for (int32_t i = 0; i < capCount; ++i) {
        mean = mean + out.mVertices[cap[i]];
    }
    mean = mean / static_cast<float>(capCount);
    float angles[ConvexVolume::kMaxClipVertices];
    for (int32_t i = 0; i < capCount; ++i) {
        const Vector3 d = out.mVertices[cap[i]] - mean;
        angles[cap[i]] = std::atan2(Vector3::Dot(d, v), Vector3::Dot(d, u));
    }
    std::sort(cap, cap + capCount, [&angles](uint8_t a, uint8_t b) { return angles[a] < angles[b]; });
    for (int32_t i = 0; i < capCount; ++i) {
        if (!out.AddEdge(cap[i], cap[(i + 1) % capCount])) {
            return false;
        }
    }
    return true;
}

// Cuts in by plane into out. False when out's buffers could not hold the result.
bool ClipByPlane(const ClipPolyhedron& in, const Vector4& plane, ClipPolyhedron& out) {
    out.mVertexCount = 0;
    out.mEdgeCount = 0;
    float distance[ConvexVolume::kMaxClipVertices];
    uint8_t remap[ConvexVolume::kMaxClipVertices];
    for (int32_t i = 0; i < in.mVertexCount; ++i) {
        distance[i] = ClipPlaneDistance(plane, in.mVertices[i]);
        if (distance[i] >= 0.0f && !out.AddVertex(in.mVertices[i], remap[i])) {
            return false;
        }
    }
    uint8_t cap[ConvexVolume::kMaxClipVertices];
    int32_t capCount = 0;
    // A cap point once, however many edges reach it (a vertex on the plane reached from outside
    // by several edges).
    auto addCap = [&](uint8_t index) {
        for (int32_t i = 0; i < capCount; ++i) {
            if (cap[i] == index || out.mVertices[cap[i]] == out.mVertices[index]) {
                return cap[i];
            }
        }
        cap[capCount++] = index;
        return index;
    };
    for (int32_t e = 0; e < in.mEdgeCount; ++e) {
        const int32_t a = in.mEdges[e].mA;
        const int32_t b = in.mEdges[e].mB;
        const bool inA = distance[a] >= 0.0f;
        const bool inB = distance[b] >= 0.0f;
        if (inA && inB) {
            // An end on the plane is a corner of the cut face only if an edge from outside
            // reaches it, which adds it then.
            if (!out.AddEdge(remap[a], remap[b])) {
                return false;
            }
            continue;
        }
        if (!inA && !inB) {
            continue;
        }
        const int32_t inside = inA ? a : b;
        const int32_t outside = inA ? b : a;
        uint8_t point = 0;
        if (distance[inside] == 0.0f) {
            point = addCap(remap[inside]);
        } else {
            const float t = distance[inside] / (distance[inside] - distance[outside]);
            const Vector3 p = in.mVertices[inside] + (in.mVertices[outside] - in.mVertices[inside]) * t;
            uint8_t added = 0;
            if (!out.AddVertex(p, added)) {
                return false;
            }
            point = addCap(added);
            if (point != added) {
                --out.mVertexCount;
            }
        }
        if (!out.AddEdge(remap[inside], point)) {
            return false;
        }
    }
    return JoinCap(out, plane, cap, capCount);
}

} // namespace

bool ConvexVolume::AddPlane(const Vector4& plane) noexcept {
    if (mPlaneCount >= kMaxPlanes) {
        return false;
    }
    mPlanes[mPlaneCount++] = plane;
    return true;
}

namespace {

// v scaled to length 1; a vector whose squared length is below the zero test is left as it is.
Vector3 ConvexVolumeUnitOrSame(Vector3 v) {
    v.SetLength(1.0f);
    return v;
}

} // namespace

void ConvexVolume::SetExtrudedBox(const Vector3 corners[8], const Vector3& direction, float length) noexcept {
    Clear();
    // Bit f: face f is turned away from the light.
    uint32_t away = 0;
    for (int32_t f = 0; f < 6; ++f) {
        const Vector3& c0 = corners[kBoxFaces[f][0]];
        const Vector3 normal = ConvexVolumeUnitOrSame(
            Vector3::Cross(corners[kBoxFaces[f][1]] - c0, corners[kBoxFaces[f][2]] - c0));
        if (Vector3::Dot(normal, direction) > -1e-6f) {
            away |= 1u << f;
        }
    }
    const Vector3 sweep = direction * length;
    for (int32_t e = 0; e < 12; ++e) {
        const uint32_t faces = kBoxEdgeFaces[e][0];
        const uint32_t awayFaces = faces & away;
        // A silhouette edge has exactly one of its two faces turned away.
        if (awayFaces == 0 || awayFaces == faces) {
            continue;
        }
        const bool reversed = awayFaces == kBoxEdgeFaces[e][1];
        const Vector3& start = corners[reversed ? kBoxEdges[e][1] : kBoxEdges[e][0]];
        const Vector3& end = corners[reversed ? kBoxEdges[e][0] : kBoxEdges[e][1]];
        const Vector3 normal = ConvexVolumeUnitOrSame(Vector3::Cross(end - start, sweep));
        AddPlane(Vector4(normal.x, normal.y, normal.z, -Vector3::Dot(normal, start)));
    }
}

void ConvexVolume::SetPyramid(const Matrix4& lightToTarget, float coneAngle) noexcept {
    Clear();
    const float half = coneAngle * 0.5f;
    // Each side's inward normal, turned out of the axis plane by the half-angle.
    const struct {
        Vector3 mNormal;
        Vector3 mAxis;
        float mAngle;
    } sides[4] = {
        {Vector3(-1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), half},
        {Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), -half},
        {Vector3(0.0f, -1.0f, 0.0f), Vector3(-1.0f, 0.0f, 0.0f), half},
        {Vector3(0.0f, 1.0f, 0.0f), Vector3(-1.0f, 0.0f, 0.0f), -half},
    };
    for (const auto& side : sides) {
        Quaternion turn;
        turn.SetAxisAngle(side.mAxis, side.mAngle);
        const Vector3 n = Vector3::RotateByQuaternion(side.mNormal, turn);
        AddPlane(Plane::Transform(Vector4(n.x, n.y, n.z, 0.0f), lightToTarget));
    }
}

bool ConvexVolume::ClipBox(BoundingBox& bounds, const Vector3 corners[8]) const noexcept {
    bounds.SetEmpty();
    ClipPolyhedron buffers[2];
    ClipPolyhedron* current = &buffers[0];
    for (int32_t i = 0; i < 8; ++i) {
        current->mVertices[i] = corners[i];
    }
    current->mVertexCount = 8;
    for (const auto& edge : kBoxEdges) {
        current->mEdges[current->mEdgeCount++] = ClipEdge{edge[0], edge[1]};
    }
    const int32_t planes = std::clamp(mPlaneCount, 0, kMaxPlanes);
    for (int32_t p = 0; p < planes; ++p) {
        ClipPolyhedron* next = current == &buffers[0] ? &buffers[1] : &buffers[0];
        if (!ClipByPlane(*current, mPlanes[p], *next)) {
            // Too many points for the buffers: the polyhedron before this plane holds the
            // answer, so its bounds are a safe (larger) one.
            break;
        }
        current = next;
        if (current->mVertexCount == 0) {
            return false;
        }
    }
    for (int32_t i = 0; i < current->mVertexCount; ++i) {
        bounds.Expand(current->mVertices[i]);
    }
    return true;
}

namespace Plane {

Vector4 Transform(const Vector4& plane, const Matrix4& m) noexcept {
    const Vector3 n(plane.x, plane.y, plane.z);
    const Vector3 normal = m.TransformDirection(n);
    const Vector3 p = n * -plane.w;
    const Vector3 moved = m.TransformPoint(p);
    const float w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
    const Vector3 point = w != 0.0f ? moved / w : moved;
    return Vector4(normal.x, normal.y, normal.z, -Vector3::Dot(normal, point));
}

} // namespace Plane

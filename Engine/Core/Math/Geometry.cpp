#include "Core/Math/Geometry.h"

#include "Core/Math/BoundingBox.h"
#include "Core/Math/MathConstants.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Sphere.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

float Component(const Vector3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// v divided by its length, or by 1 when it has none.
Vector3 NormalizedOrUnchanged(const Vector3& v) {
    const float lengthSquared = v.LengthSquared();
    return lengthSquared < kZeroLengthSquared ? v : v / std::sqrt(lengthSquared);
}

// The box faces in the order the segment tests visit them, with the axis each is
// perpendicular to and whether it lies at mMax (else at mMin).
struct Face {
    uint32_t mBit;
    int mAxis;
    bool mAtMax;
};
constexpr Face kFaces[] = {
    {Geometry::kOutsideMinX, 0, false}, {Geometry::kOutsideMaxX, 0, true},
    {Geometry::kOutsideMinY, 1, false}, {Geometry::kOutsideMaxY, 1, true},
    {Geometry::kOutsideMinZ, 2, false}, {Geometry::kOutsideMaxZ, 2, true},
};

// Where the line through p and q meets the plane of face: the parameter u and the point
// p + u (q - p). True when the point lies within the face's rectangle, boundaries included. A
// line parallel to the face gives an infinite or undefined u; the rectangle test then fails.
bool CrossFace(const BoundingBox& box, const Vector3& p, const Vector3& q, const Face& face, Vector3& point,
               float& u) {
    const float plane = Component(face.mAtMax ? box.mMax : box.mMin, face.mAxis);
    const float from = Component(p, face.mAxis);
    u = (plane - from) / (Component(q, face.mAxis) - from);
    point = Vector3(p.x + u * (q.x - p.x), p.y + u * (q.y - p.y), p.z + u * (q.z - p.z));
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == face.mAxis) {
            continue;
        }
        const float value = Component(point, axis);
        if (!(value >= Component(box.mMin, axis) && value <= Component(box.mMax, axis))) {
            return false;
        }
    }
    return true;
}

// The point of segment from-to closest to p (from + r / L2 (to - from), clamped to the ends).
Vector3 ClosestOnSegment(const Vector3& from, const Vector3& to, const Vector3& p) {
    const Vector3 d = to - from;
    const float r = Vector3::Dot(p - from, d);
    const float lengthSquared = d.LengthSquared();
    if (r >= lengthSquared) {
        return to;
    }
    return r > 0.0f ? from + d * (r / lengthSquared) : from;
}

// A box placed in the world: its centre, its half extents and its three axes (the columns of
// its rotation).
struct OrientedBox {
    Vector3 mCenter;
    float mHalf[3];
    Vector3 mAxis[3];
};

OrientedBox PlaceBox(const BoundingBox& box, const Transform& place) {
    OrientedBox out;
    out.mCenter = place.mTrans + Vector3::RotateByQuaternion((box.mMin + box.mMax) * 0.5f, place.mRot);
    const Vector3 half = (box.mMax - box.mMin) * 0.5f;
    out.mHalf[0] = half.x;
    out.mHalf[1] = half.y;
    out.mHalf[2] = half.z;
    out.mAxis[0] = Vector3::RotateByQuaternion(Vector3::Right, place.mRot);
    out.mAxis[1] = Vector3::RotateByQuaternion(Vector3::Up, place.mRot);
    out.mAxis[2] = Vector3::RotateByQuaternion(Vector3::Forward, place.mRot);
    return out;
}

// The half length of the box's shadow on axis.
float ProjectedRadius(const OrientedBox& box, const Vector3& axis) {
    return box.mHalf[0] * std::fabs(Vector3::Dot(box.mAxis[0], axis)) +
           box.mHalf[1] * std::fabs(Vector3::Dot(box.mAxis[1], axis)) +
           box.mHalf[2] * std::fabs(Vector3::Dot(box.mAxis[2], axis));
}

// Strict comparison with no tolerance: boxes whose shadows touch are not separated. An axis
// of zero length (the cross product of parallel edges) separates nothing.
bool SeparatedOn(const OrientedBox& a, const OrientedBox& b, const Vector3& between, const Vector3& axis) {
    return std::fabs(Vector3::Dot(between, axis)) > ProjectedRadius(a, axis) + ProjectedRadius(b, axis);
}

// The distance from a box's local origin to its farthest corner. Per axis the farther of mMin
// and mMax counts, since the farthest corner may mix coordinates of both.
float OriginRadius(const BoundingBox& box) {
    const float x = std::max(box.mMin.x * box.mMin.x, box.mMax.x * box.mMax.x);
    const float y = std::max(box.mMin.y * box.mMin.y, box.mMax.y * box.mMax.y);
    const float z = std::max(box.mMin.z * box.mMin.z, box.mMax.z * box.mMax.z);
    return std::sqrt(x + y + z);
}

bool Contains(const BoundingBox& box, const Vector3& p) {
    return p.x >= box.mMin.x && p.x <= box.mMax.x && p.y >= box.mMin.y && p.y <= box.mMax.y &&
           p.z >= box.mMin.z && p.z <= box.mMax.z;
}

} // namespace

namespace Geometry {

uint32_t Outcode(const BoundingBox& box, const Vector3& p) noexcept {
    uint32_t code = 0;
    if (p.y < box.mMin.y) {
        code |= kOutsideMinY;
    } else if (p.y > box.mMax.y) {
        code |= kOutsideMaxY;
    }
    if (p.x < box.mMin.x) {
        code |= kOutsideMinX;
    } else if (p.x > box.mMax.x) {
        code |= kOutsideMaxX;
    }
    if (p.z < box.mMin.z) {
        code |= kOutsideMinZ;
    } else if (p.z > box.mMax.z) {
        code |= kOutsideMaxZ;
    }
    return code;
}

} // namespace Geometry

void BoundingBox::SetEmpty() noexcept {
    mMin = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    mMax = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

void BoundingBox::SetPoint(const Vector3& p) noexcept {
    mMin = p;
    mMax = p;
}

void BoundingBox::Expand(const Vector3& p) noexcept {
    mMin = Vector3(std::min(mMin.x, p.x), std::min(mMin.y, p.y), std::min(mMin.z, p.z));
    mMax = Vector3(std::max(mMax.x, p.x), std::max(mMax.y, p.y), std::max(mMax.z, p.z));
}

void BoundingBox::CollapseInverted() noexcept {
    if (!(mMax.x >= mMin.x)) {
        mMin.x = mMax.x = 0.0f;
    }
    if (!(mMax.y >= mMin.y)) {
        mMin.y = mMax.y = 0.0f;
    }
    if (!(mMax.z >= mMin.z)) {
        mMin.z = mMax.z = 0.0f;
    }
}

Sphere BoundingBox::GetBoundingSphere() const noexcept {
    return Sphere((mMin + mMax) * 0.5f, (mMax - mMin).Length() * 0.5f);
}

bool BoundingBox::IntersectsSphere(const Sphere& sphere) const noexcept {
    float distanceSquared = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float c = Component(sphere.mCenter, axis);
        const float low = Component(mMin, axis);
        const float high = Component(mMax, axis);
        if (c < low) {
            distanceSquared += (c - low) * (c - low);
        } else if (c > high) {
            distanceSquared += (c - high) * (c - high);
        }
    }
    return distanceSquared <= sphere.mRadius * sphere.mRadius;
}

bool BoundingBox::SegmentCrossesFaces(const Vector3& p, const Vector3& q, uint32_t faceBits) const noexcept {
    for (const Face& face : kFaces) {
        Vector3 point;
        float u;
        if ((faceBits & face.mBit) != 0 && CrossFace(*this, p, q, face, point, u)) {
            return true;
        }
    }
    return false;
}

bool BoundingBox::SegmentFirstHit(const Vector3& p, const Vector3& q, uint32_t faceBits, Vector3& hitPoint,
                                  float& hitU) const noexcept {
    // Crossings at u = 2 or beyond are ignored; a later face wins only with a strictly
    // smaller u.
    float best = 2.0f;
    bool hit = false;
    for (const Face& face : kFaces) {
        Vector3 point;
        float u;
        if ((faceBits & face.mBit) != 0 && CrossFace(*this, p, q, face, point, u) && u < best) {
            best = u;
            hitPoint = point;
            hit = true;
        }
    }
    if (hit) {
        hitU = best;
    }
    return hit;
}

bool BoundingBox::IntersectsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const noexcept {
    // Cheap rejects and accepts first: all three beyond one face, or a vertex inside.
    const uint32_t codeA = Geometry::Outcode(*this, a);
    const uint32_t codeB = Geometry::Outcode(*this, b);
    const uint32_t codeC = Geometry::Outcode(*this, c);
    if ((codeA & codeB & codeC) != 0) {
        return false;
    }
    if (codeA == 0 || codeB == 0 || codeC == 0) {
        return true;
    }
    // An edge passing through a face.
    if (SegmentCrossesFaces(a, b, codeA ^ codeB) || SegmentCrossesFaces(b, c, codeB ^ codeC) ||
        SegmentCrossesFaces(c, a, codeA ^ codeC)) {
        return true;
    }
    // Otherwise the box can only pierce the triangle's interior; then its corners lie on both
    // sides of the plane, some space diagonal crosses the plane, and it does so inside the
    // triangle.
    const Vector3 normal = NormalizedOrUnchanged(Vector3::Cross(b - a, c - a));
    const float offset = Vector3::Dot(normal, a);
    const Vector3& lo = mMin;
    const Vector3& hi = mMax;
    const Vector3 diagonals[4][2] = {
        {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}},
        {{lo.x, lo.y, hi.z}, {hi.x, hi.y, lo.z}},
        {{lo.x, hi.y, lo.z}, {hi.x, lo.y, hi.z}},
        {{lo.x, hi.y, hi.z}, {hi.x, lo.y, lo.z}},
    };
    for (const auto& diagonal : diagonals) {
        const Vector3& start = diagonal[0];
        const Vector3& end = diagonal[1];
        const float s = Vector3::Dot(normal, start) - offset;
        const float e = Vector3::Dot(normal, end) - offset;
        if ((s >= 0.0f) != (e >= 0.0f)) {
            const Vector3 crossing = start + (end - start) * (s / (s - e));
            if (Vector3::IsInsideTriangle(crossing, a, b, c)) {
                return true;
            }
        }
    }
    return false;
}

bool BoundingBox::OrientedBoxesOverlap(const BoundingBox& boxA, const Transform& placeA,
                                       const BoundingBox& boxB, const Transform& placeB) noexcept {
    // Each box lies within the sphere about its own origin through its farthest corner;
    // spheres that are apart or just touch mean boxes that are apart.
    if ((placeA.mTrans - placeB.mTrans).Length() >= OriginRadius(boxA) + OriginRadius(boxB)) {
        return false;
    }
    const OrientedBox a = PlaceBox(boxA, placeA);
    const OrientedBox b = PlaceBox(boxB, placeB);
    const Vector3 between = b.mCenter - a.mCenter;
    for (int i = 0; i < 3; ++i) {
        if (SeparatedOn(a, b, between, a.mAxis[i]) || SeparatedOn(a, b, between, b.mAxis[i])) {
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (SeparatedOn(a, b, between, Vector3::Cross(a.mAxis[i], b.mAxis[j]))) {
                return false;
            }
        }
    }
    return true;
}

bool BoundingBox::ContainsOrientedBox(const BoundingBox& boxA, const Transform& placeA,
                                      const BoundingBox& boxB, const Transform& placeB) noexcept {
    // B's placement seen from A's local space.
    const Quaternion toA = placeA.mRot.Conjugate();
    const Quaternion relative = toA * placeB.mRot;
    const Vector3 offset = Vector3::RotateByQuaternion(placeB.mTrans - placeA.mTrans, toA);
    // All eight corners of B: under a rotation that does not map the axes onto themselves the
    // two transformed extreme corners alone do not bound B.
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 local((corner & 4) != 0 ? boxB.mMax.x : boxB.mMin.x,
                            (corner & 2) != 0 ? boxB.mMax.y : boxB.mMin.y,
                            (corner & 1) != 0 ? boxB.mMax.z : boxB.mMin.z);
        if (!Contains(boxA, Vector3::RotateByQuaternion(local, relative) + offset)) {
            return false;
        }
    }
    return true;
}

Vector3 Vector3::ClosestPointOnSegment(const Vector3& a, const Vector3& b, const Vector3& p) noexcept {
    const Vector3 d = b - a;
    const float along = Vector3::Dot(d, p - a);
    if (along < 0.0f) {
        return a;
    }
    const float lengthSquared = d.LengthSquared();
    return along > lengthSquared ? b : a + d * (along / lengthSquared);
}

Vector3 Vector3::ClosestPointOnRay(const Vector3& origin, const Vector3& direction,
                                   const Vector3& p) noexcept {
    const float along = Vector3::Dot(direction, p - origin);
    return along >= 0.0f ? origin + direction * (along / direction.LengthSquared()) : origin;
}

void Vector3::ClosestPointsOfSegments(const Vector3& p1, const Vector3& p2, const Vector3& q1,
                                      const Vector3& q2, Vector3& a, Vector3* b) noexcept {
    const Vector3 d1 = p2 - p1;
    const Vector3 d2 = q2 - q1;
    const Vector3 w = q1 - p1;
    const Vector3 n = Vector3::Cross(d1, d2);
    // Infinite for parallel segments; s and u are then not numbers, every comparison below
    // fails and both count as clamped.
    const float k = 1.0f / n.LengthSquared();

    // The parameters of the closest points of the two infinite lines, each clamped on its own.
    // Results go to locals first, so that the outputs may alias the inputs.
    const float s = Vector3::Dot(Vector3::Cross(w, d2), n) * k;
    bool sClamped = true;
    Vector3 onFirst = p1;
    if (s >= 1.0f) {
        onFirst = p2;
    } else if (s > 0.0f) {
        onFirst = p1 + d1 * s;
        sClamped = false;
    }

    // When u is clamped, the point on the first segment follows the clamped end instead.
    const float u = Vector3::Dot(Vector3::Cross(w, d1), n) * k;
    Vector3 onSecond = q1;
    if (u >= 1.0f) {
        onSecond = q2;
        onFirst = ClosestOnSegment(p1, p2, onSecond);
    } else if (u > 0.0f) {
        onSecond = q1 + d2 * u;
    } else {
        onFirst = ClosestOnSegment(p1, p2, onSecond);
    }

    // When s was clamped, the point on the second segment follows the point on the first.
    if (b != nullptr) {
        *b = sClamped ? ClosestOnSegment(q1, q2, onFirst) : onSecond;
    }
    a = onFirst;
}

float Vector3::DistanceToLine(const Vector3& a, const Vector3& b, const Vector3& p) noexcept {
    const Vector3 d = b - a;
    return std::sqrt(Vector3::Cross(a - p, d).LengthSquared() / d.LengthSquared());
}

bool Vector3::IsInsideTriangle(const Vector3& p, const Vector3& a, const Vector3& b,
                               const Vector3& c) noexcept {
    // The normal follows the winding, so each edge test asks "p on the inner side of the
    // edge" for either winding.
    const Vector3 normal = NormalizedOrUnchanged(Vector3::Cross(b - a, c - b));
    return Vector3::Dot(Vector3::Cross(b - a, p - a), normal) >= 0.0f &&
           Vector3::Dot(Vector3::Cross(c - b, p - b), normal) >= 0.0f &&
           Vector3::Dot(Vector3::Cross(a - c, p - c), normal) >= 0.0f;
}

void BoundingBox::Merge(const BoundingBox& other) noexcept {
    auto lower = [](float mine, float theirs) { return mine - theirs >= 0.0f ? theirs : mine; };
    auto upper = [](float mine, float theirs) { return mine - theirs >= 0.0f ? mine : theirs; };
    mMin = Vector3(lower(mMin.x, other.mMin.x), lower(mMin.y, other.mMin.y), lower(mMin.z, other.mMin.z));
    mMax = Vector3(upper(mMax.x, other.mMax.x), upper(mMax.y, other.mMax.y), upper(mMax.z, other.mMax.z));
}

void BoundingBox::GetTransformedCorners(const Matrix4& m, Vector3 out[8]) const noexcept {
    const Vector3& lo = mMin;
    const Vector3& hi = mMax;
    const Vector3 corners[8] = {
        Vector3(lo.x, lo.y, lo.z), Vector3(lo.x, lo.y, hi.z), Vector3(lo.x, hi.y, hi.z),
        Vector3(lo.x, hi.y, lo.z), Vector3(hi.x, lo.y, lo.z), Vector3(hi.x, lo.y, hi.z),
        Vector3(hi.x, hi.y, hi.z), Vector3(hi.x, hi.y, lo.z),
    };
    for (int i = 0; i < 8; ++i) {
        const Vector3& p = corners[i];
        out[i] = Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                         p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                         p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
    }
}

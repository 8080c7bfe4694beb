// BoundingBox: an axis-aligned box given by its corners mMin and mMax.
//
// Invariant: plain data, mMin then mMax (24 bytes), trivially copyable. The default value is the
// degenerate box at the origin; a box is only meaningful when mMin <= mMax on every axis.
// Threads: a value type; every operation is a pure function and may run on any thread.
//
// The geometry members (box building, sphere, segment, triangle and oriented-box tests) are
// defined in Geometry.cpp; Geometry.h holds the region outcode the segment tests take.
#pragma once

#include "Core/Math/Sphere.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"

#include <cstdint>
#include <type_traits>

struct Matrix4;
struct Transform;

struct BoundingBox {
    Vector3 mMin;
    Vector3 mMax;

    constexpr BoundingBox() noexcept = default;
    constexpr BoundingBox(const Vector3& min, const Vector3& max) noexcept : mMin(min), mMax(max) {}

    friend constexpr bool operator==(const BoundingBox& a, const BoundingBox& b) noexcept = default;

    // --- Building. ---

    // The empty box: mMin at +FLT_MAX and mMax at -FLT_MAX on every axis, so that the first
    // Expand sets both corners to the point.
    void SetEmpty() noexcept;
    // mMin = mMax = p.
    void SetPoint(const Vector3& p) noexcept;
    // Grows the box per axis to include p.
    void Expand(const Vector3& p) noexcept;
    // Per axis where mMax is not at least mMin (a never-expanded empty box included), sets both
    // to 0, so that an empty box becomes the point box at the origin.
    void CollapseInverted() noexcept;
    // Grows this box to hold other, axis by axis (a NaN comparison keeps this minimum and takes
    // the other's maximum).
    void Merge(const BoundingBox& other) noexcept;
    // The eight corners as row vectors times m (fourth row the translation), in the order
    // (lo,lo,lo), (lo,lo,hi), (lo,hi,hi), (lo,hi,lo), (hi,lo,lo), (hi,lo,hi), (hi,hi,hi),
    // (hi,hi,lo) of (x, y, z).
    void GetTransformedCorners(const Matrix4& m, Vector3 out[8]) const noexcept;
    // The sphere about the box centre through its corners.
    Sphere GetBoundingSphere() const noexcept;
    // Grows the box by node's world position as seen from reference (in reference's frame:
    // moved by reference's world position, turned by the inverse of its world rotation), both
    // transforms brought up to date first (GetWorldTransform). With withNeighbours, node's next
    // sibling and first child are added the same way, but nothing below them. A template over
    // the scene graph's node type, which this layer does not know; main thread, as the nodes
    // are. Both nodes are held through Ptr for the call.
    template <typename NodeType>
    void AddNodePositionsInFrame(NodeType* reference, NodeType* node, bool withNeighbours) {
        const Ptr<NodeType> heldReference(reference);
        const Ptr<NodeType> heldNode(node);
        const auto frame = reference->GetWorldTransform();
        const Vector3 offset = node->GetWorldTransform().mTrans - frame.mTrans;
        Expand(Vector3::RotateByQuaternion(offset, frame.mRot.Conjugate()));
        if (withNeighbours) {
            if (NodeType* sibling = node->GetNextSibling()) {
                AddNodePositionsInFrame(reference, sibling, false);
            }
            if (NodeType* child = node->GetFirstChild()) {
                AddNodePositionsInFrame(reference, child, false);
            }
        }
    }

    // --- Tests. ---

    // Whether the sphere touches or overlaps the box (distance equal to the radius counts).
    bool IntersectsSphere(const Sphere& sphere) const noexcept;

    // Whether the segment p-q meets one of the faces flagged in faceBits (outcode bits, see
    // Geometry.h) inside the face's rectangle (boundaries included). The parameter of the
    // crossing is not compared with [0, 1]: the bits are expected to come from the endpoints'
    // outcodes, which place it between them. A segment parallel to a flagged face never hits it.
    bool SegmentCrossesFaces(const Vector3& p, const Vector3& q, uint32_t faceBits) const noexcept;

    // As SegmentCrossesFaces, keeping the crossing with the smallest parameter u below 2 (the
    // first face hit going from p towards q). On a hit writes the point p + u (q - p) and u and
    // returns true; otherwise returns false and leaves both outputs unchanged.
    bool SegmentFirstHit(const Vector3& p, const Vector3& q, uint32_t faceBits, Vector3& hitPoint,
                         float& hitU) const noexcept;

    // Whether the triangle a, b, c touches the box: shared outside face, inside vertex, edges
    // against faces, then the triangle's plane against the box's four space diagonals.
    bool IntersectsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const noexcept;

    // Whether two boxes, each given in local space and placed by its transform, overlap (the
    // separating-axis test over 15 axes; touching counts as overlapping). Boxes whose bounding
    // spheres about their own origins are apart or exactly tangent are reported apart at once.
    static bool OrientedBoxesOverlap(const BoundingBox& boxA, const Transform& placeA,
                                     const BoundingBox& boxB, const Transform& placeB) noexcept;

    // Whether box B, placed by placeB, lies inside box A, placed by placeA (boundaries inside):
    // each corner of B is carried into A's local space and compared with A's corners.
    static bool ContainsOrientedBox(const BoundingBox& boxA, const Transform& placeA, const BoundingBox& boxB,
                                    const Transform& placeB) noexcept;
};

static_assert(sizeof(BoundingBox) == 24);
static_assert(std::is_trivially_copyable_v<BoundingBox>);

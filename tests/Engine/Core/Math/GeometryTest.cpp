/*
 * Checks box, sphere, triangle, segment and transform routines, first with small hand-worked
 * tables and then with random input. The tables fix the boundary rules, such as whether touching
 * counts, and often repeat a call with its arguments swapped to show that their order does not
 * matter. The random tests compare a routine with a dense sample of points. Where a sample looks
 * for contact it can prove one but never rule one out, so those tests assert in one direction and
 * then check that both answers occurred often enough. Helpers at the top build rotations and
 * placements short enough for table rows.
 */
#include "Core/Math/Geometry.h"

#include "Core/Math/BoundingBox.h"
#include "Core/Math/MathConstants.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Sphere.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace geometry_test {

using Geometry::Outcode;

// The tolerance is absolute and applies to each component separately, so it suits the small
// coordinates used here and would be too strict for very large ones.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Wraps the in-place SetAxisAngle so that a rotation can initialise a constant or stand inside a
// table row. The angle is in radians.
Quaternion AxisAngle(const Vector3& axis, float angle) {
    Quaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

// Taking both parts as parameters lets a row write {} for the one it does not need: Place({}, {2,
// 0, 0}) is a pure shift, Place(rot, {}) a pure turn.
Transform Place(const Quaternion& rot, const Vector3& trans) {
    return Transform(rot, trans);
}

// The half extent is 1, so the face planes lie at -1 and 1 and the side is 2. The distances in the
// tables below are worked out from that.
const BoundingBox kUnitCube(Vector3(-1, -1, -1), Vector3(1, 1, 1));

// --- Box building. ---

TEST(GeometryBox, EmptyBoxIsSetByTheFirstPoint) {
    // The box starts with real extents, so the checks after SetEmpty prove that all six values are
    // overwritten.
    BoundingBox box(Vector3(1, 2, 3), Vector3(4, 5, 6));
    box.SetEmpty();
    for (float v : {box.mMin.x, box.mMin.y, box.mMin.z}) {
        // The bits are those of the largest finite float. With the minimum there and the maximum
        // at its negative, any ordinary first point is below the one and above the other and so
        // sets both.
        EXPECT_EQ(std::bit_cast<uint32_t>(v), 0x7F7FFFFFu);
    }
    for (float v : {box.mMax.x, box.mMax.y, box.mMax.z}) {
        EXPECT_EQ(std::bit_cast<uint32_t>(v), 0xFF7FFFFFu);
    }

    // One point gives a box of zero size with both corners on it, with no trace of the empty
    // state.
    box.Expand(Vector3(1, -2, 3));
    EXPECT_EQ(box, BoundingBox(Vector3(1, -2, 3), Vector3(1, -2, 3)));
    box.Expand(Vector3(-4, 5, 3));
    box.Expand(Vector3(0, 0, 7));
    // The second point widens x to -4..1 and y to -2..5; the third lies within those and only
    // raises the maximum z from 3 to 7.
    EXPECT_EQ(box, BoundingBox(Vector3(-4, -2, 3), Vector3(1, 5, 7)));
    // A point inside changes nothing.
    box.Expand(Vector3(0, 0, 5));
    EXPECT_EQ(box, BoundingBox(Vector3(-4, -2, 3), Vector3(1, 5, 7)));

    // Unlike Expand, SetPoint drops the previous extents, so nothing of the larger box may remain.
    box.SetPoint(Vector3(9, 8, 7));
    EXPECT_EQ(box, BoundingBox(Vector3(9, 8, 7), Vector3(9, 8, 7)));
}

TEST(GeometryBox, CollapseInvertedZeroesOnlyInvertedAxes) {
    struct Case {
        BoundingBox box;
        BoundingBox expected;
    };
    // An empty box is inverted on all three axes, so it must collapse to the single point at the
    // origin.
    BoundingBox empty;
    empty.SetEmpty();
    // Axes are judged one by one: y running from 5 to 2 becomes 0..0 while x and z keep their
    // values. In the last row just the minimum of z is not-a-number, yet both ends are zeroed.
    // Comparisons with it are false, so an axis has to be kept on a successful "max >= min" rather
    // than zeroed on a successful "max < min".
    const Case cases[] = {
        {empty, BoundingBox(Vector3(0, 0, 0), Vector3(0, 0, 0))},
        {BoundingBox(Vector3(1, 2, 3), Vector3(4, 5, 6)), BoundingBox(Vector3(1, 2, 3), Vector3(4, 5, 6))},
        // A flat axis (max equal to min) is not inverted.
        {BoundingBox(Vector3(1, 2, 3), Vector3(1, 5, 6)), BoundingBox(Vector3(1, 2, 3), Vector3(1, 5, 6))},
        {BoundingBox(Vector3(1, 5, 3), Vector3(4, 2, 6)), BoundingBox(Vector3(1, 0, 3), Vector3(4, 0, 6))},
        {BoundingBox(Vector3(1, 2, NAN), Vector3(4, 5, 6)), BoundingBox(Vector3(1, 2, 0), Vector3(4, 5, 0))},
    };
    for (const Case& c : cases) {
        BoundingBox box = c.box;
        box.CollapseInverted();
        EXPECT_EQ(box, c.expected);
    }
}

TEST(GeometryBox, BoundingSphereRunsThroughTheCorners) {
    // The half extents are 1, 2 and 2, so the distance from centre to corner is sqrt(1 + 4 + 4) =
    // 3.
    const Sphere sphere = BoundingBox(Vector3(0, -2, 1), Vector3(2, 2, 5)).GetBoundingSphere();
    EXPECT_EQ(sphere.mCenter, Vector3(1, 0, 3));
    EXPECT_FLOAT_EQ(sphere.mRadius, 3.0f);
    // A box of zero size gives a sphere of radius 0 at that point, not an invalid one.
    const Sphere point = BoundingBox(Vector3(1, 2, 3), Vector3(1, 2, 3)).GetBoundingSphere();
    EXPECT_EQ(point, Sphere(Vector3(1, 2, 3), 0.0f));
}

// --- Tests. ---

TEST(GeometryBox, OutcodeBits) {
    // The three sides differ in length, so a mix-up between axes would change a code.
    const BoundingBox box(Vector3(0, 0, 0), Vector3(1, 2, 3));
    struct Case {
        Vector3 p;
        uint32_t code;
    };
    // The bits are 1 above y, 2 below y, 4 below x, 8 above x, 16 below z and 32 above z, and they
    // add up. For (2, -1, 4) that is 8 + 2 + 32 = 42. The face masks of the segment tests below
    // use the same bits.
    const Case cases[] = {
        {{0.5f, 1, 1}, 0},
        // On a face, an edge or a corner: inside.
        {{0, 1, 1}, 0},
        {{1, 2, 3}, 0},
        {{0, 0, 0}, 0},
        {{0.5f, 2.5f, 1}, 1},
        {{0.5f, -1, 1}, 2},
        {{-1, 1, 1}, 4},
        {{2, 1, 1}, 8},
        {{0.5f, 1, -1}, 16},
        {{0.5f, 1, 4}, 32},
        {{-1, 3, 1}, 5},
        {{2, -1, 4}, 42},
        {{-1, -1, -1}, 22},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Outcode(box, c.p), c.code) << c.p.x << "," << c.p.y << "," << c.p.z;
    }
    // An inverted box: per axis the minimum is tested first, so one bit at most.
    const BoundingBox inverted(Vector3(1, 1, 1), Vector3(0, 0, 0));
    // On each axis 0.5 is both below the minimum 1 and above the maximum 0; the three "below" bits
    // are the ones reported.
    EXPECT_EQ(Outcode(inverted, Vector3(0.5f, 0.5f, 0.5f)), 2u | 4u | 16u);
}

TEST(GeometryBox, IntersectsSphere) {
    const BoundingBox box(Vector3(0, 0, 0), Vector3(1, 1, 1));
    struct Case {
        Sphere sphere;
        bool hit;
    };
    // A hit means that the distance from the centre to the nearest point of the box is at most the
    // radius. From (-3, -4, -12) the nearest point is the corner at the origin, sqrt(9 + 16 + 144)
    // = 13 away, so radius 13 hits and 12.999 misses. A centre inside has distance 0, which is why
    // radius 0 still hits there.
    const Case cases[] = {
        {{{0.5f, 0.5f, 0.5f}, 0.1f}, true},
        {{{0.5f, 0.5f, 0.5f}, 0.0f}, true},
        {{{5, 5, 5}, 100.0f}, true},
        // Touching a face from outside counts.
        {{{3, 0.5f, 0.5f}, 2.0f}, true},
        {{{3, 0.5f, 0.5f}, 1.999f}, false},
        {{{0.5f, -2, 0.5f}, 2.0f}, true},
        // Near a corner the distance is to the corner: 3-4-5.
        {{{4, 5, 0.5f}, 5.0f}, true},
        {{{4, 5, 0.5f}, 4.999f}, false},
        {{{-3, -4, -12}, 13.0f}, true},
        {{{-3, -4, -12}, 12.999f}, false},
        // A point sphere on a face.
        {{{1, 0.5f, 0.5f}, 0.0f}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(box.IntersectsSphere(c.sphere), c.hit)
            << c.sphere.mCenter.x << "," << c.sphere.mCenter.y << "," << c.sphere.mCenter.z << " r "
            << c.sphere.mRadius;
    }
}

TEST(GeometryBox, SegmentAgainstFaces) {
    struct Case {
        const char* name;
        Vector3 p;
        Vector3 q;
        uint32_t faces;
        bool crosses;
        bool firstHit;
        Vector3 point;
        float u;
    };
    // The value u is the fraction of the way from p to q: from x = -3 to 3 the plane x = -1 is met
    // after 2 of 6 units, at 1/3. With several faces flagged the smallest u wins. A plane counts
    // only where it is met within the face rectangle, edges included. The last row is the one
    // where the two methods differ: at u = 2 SegmentCrossesFaces says yes and SegmentFirstHit says
    // no.
    const Case cases[] = {
        {"through x faces, entry first", {-3, 0, 0}, {3, 0, 0}, 4 | 8, true, true, {-1, 0, 0}, 1.0f / 3.0f},
        {"the other way round", {3, 0, 0}, {-3, 0, 0}, 4 | 8, true, true, {1, 0, 0}, 1.0f / 3.0f},
        {"exit face only", {-3, 0, 0}, {3, 0, 0}, 8, true, true, {1, 0, 0}, 2.0f / 3.0f},
        {"down through y",
         {0.5f, 4, 0.5f},
         {0.5f, -4, 0.5f},
         1 | 2,
         true,
         true,
         {0.5f, 1, 0.5f},
         3.0f / 8.0f},
        {"up through z", {0, 0.5f, -2}, {0, 0.5f, 2}, 16 | 32, true, true, {0, 0.5f, -1}, 0.25f},
        {"along an edge of the face rectangle",
         {-3, 1, 1},
         {3, 1, 1},
         4 | 8,
         true,
         true,
         {-1, 1, 1},
         1.0f / 3.0f},
        {"planes met outside the rectangles", {-3, 2, 0}, {3, 2, 0}, 4 | 8, false, false, {}, 0},
        {"diagonal past a corner", {-3, 0, 0}, {0, 3, 0}, 4 | 1, false, false, {}, 0},
        {"no faces flagged", {-3, 0, 0}, {3, 0, 0}, 0, false, false, {}, 0},
        // The segment runs parallel to the flagged face: u is infinite, never a hit.
        {"parallel to the face", {-3, 0, 0}, {3, 0, 0}, 2, false, false, {}, 0},
        {"zero length", {0, 0, 0}, {0, 0, 0}, 63, false, false, {}, 0},
        // u is not confined to [0, 1]: a crossing beyond q still counts below u = 2.
        {"crossing beyond q", {-4, 0, 0}, {-2, 0, 0}, 4, true, true, {-1, 0, 0}, 1.5f},
        {"crossing at u = 2", {-3, 0, 0}, {-2, 0, 0}, 4, true, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kUnitCube.SegmentCrossesFaces(c.p, c.q, c.faces), c.crosses);
        // Marker values that no row expects as a result. They show that point and u keep their old
        // contents when there is no hit, which callers may then rely on.
        const Vector3 untouched(7, 7, 7);
        Vector3 point = untouched;
        float u = -7.0f;
        EXPECT_EQ(kUnitCube.SegmentFirstHit(c.p, c.q, c.faces, point, u), c.firstHit);
        if (c.firstHit) {
            // On a hit, both the position and the fraction are checked, so they must describe the
            // same crossing.
            ExpectNear(point, c.point, 1e-6f);
            EXPECT_FLOAT_EQ(u, c.u);
        } else {
            EXPECT_EQ(point, untouched);
            EXPECT_EQ(u, -7.0f);
        }
    }
}

TEST(GeometryBox, IntersectsTriangle) {
    struct Case {
        const char* name;
        Vector3 a, b, c;
        bool hit;
    };
    // The rows cover the different ways to decide: a vertex in the box, all vertices beyond one
    // face, an edge through the box, and the box piercing the triangle's interior. In "corner near
    // miss" the long edge lies on x + y = 3 while the cube reaches only x + y = 2, so the
    // triangle's plane cuts the cube but the triangle itself does not.
    const Case cases[] = {
        {"vertex inside", {0, 0, 0}, {5, 5, 5}, {5, -5, 5}, true},
        {"vertex on a face", {1, 0, 0}, {5, 5, 5}, {5, -5, 5}, true},
        {"all beyond the same face", {2, -5, -5}, {3, 5, 0}, {2, 0, 5}, false},
        {"edge passes through", {-3, 0, 0}, {3, 0, 0}, {0, 5, 5}, true},
        // All vertices outside and all edges missing; only the diagonals find the box.
        {"large triangle slicing the box", {-10, -10, 0.2f}, {10, -10, 0.2f}, {0, 10, 0.2f}, true},
        {"large tilted triangle", {-10, -10, -3}, {10, -10, -3}, {0, 10, 4}, true},
        // Vertices outside different faces, plane through the box, but the box lies beyond
        // the triangle's long edge.
        {"corner near miss", {0, 3, 0}, {3, 0, 0}, {3, 3, 0}, false},
        {"far away", {10, 10, 10}, {11, 10, 10}, {10, 11, 10}, false},
        // Collinear vertices have no plane normal: only an edge crossing can hit.
        {"degenerate, missing", {0, 5, 0}, {5, 0, 0}, {2.5f, 2.5f, 0}, false},
        {"degenerate, crossing", {-3, 0, 0}, {3, 0, 0}, {-5, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kUnitCube.IntersectsTriangle(c.a, c.b, c.c), c.hit);
        // The vertex order and winding do not matter.
        EXPECT_EQ(kUnitCube.IntersectsTriangle(c.c, c.b, c.a), c.hit);
        // This rotates the starting vertex and keeps the winding; the call before it reversed the
        // winding.
        EXPECT_EQ(kUnitCube.IntersectsTriangle(c.b, c.c, c.a), c.hit);
    }
}

TEST(GeometryBox, OrientedBoxesOverlap) {
    // Half of kHalfPi is 45 degrees, which turns a unit cube so that an edge points along an axis
    // instead of a face.
    const float kQuarter = kHalfPi * 0.5f;
    // A cube standing on its edge reaches sqrt(2) from its centre. Two such cubes meeting edge to
    // edge have centres 2 * sqrt(2) = sqrt(8) apart, about 2.828.
    const float kRoot8 = std::sqrt(8.0f);
    // The turn about Right leaves A's topmost edge along the x axis, and the turn about Forward
    // leaves B's lowest edge across it. No face normal separates the two when they are just apart.
    const Quaternion edgeUpA = AxisAngle(Vector3::Right, kQuarter);
    const Quaternion edgeDownB = AxisAngle(Vector3::Forward, kQuarter);
    struct Case {
        const char* name;
        BoundingBox a;
        Transform ta;
        BoundingBox b;
        Transform tb;
        bool overlap;
    };
    // Face contact at distance 2 counts as overlap. The diamond's corner reaches sqrt(2), about
    // 1.414, towards the cube: placed at 2.3 it comes to 0.886, inside the face at 1; placed at
    // 2.5 it stops at 1.086, outside. The crossed edges are tried 0.01 to either side of contact,
    // away from rounding at the exact distance.
    const Case cases[] = {
        {"identical", kUnitCube, Transform(), kUnitCube, Transform(), true},
        {"identical, rotated and moved", kUnitCube, Place(AxisAngle(Vector3(1, 2, 3), 0.7f), {5, -2, 1}),
         kUnitCube, Place(AxisAngle(Vector3(1, 2, 3), 0.7f), {5, -2, 1}), true},
        {"touching along a face", kUnitCube, Transform(), kUnitCube, Place({}, {2, 0, 0}), true},
        {"a gap along x", kUnitCube, Transform(), kUnitCube, Place({}, {2.001f, 0, 0}), false},
        {"diamond corner reaching in", kUnitCube, Transform(), kUnitCube,
         Place(AxisAngle(Vector3::Forward, kQuarter), {2.3f, 0, 0}), true},
        {"diamond corner short of the face", kUnitCube, Transform(), kUnitCube,
         Place(AxisAngle(Vector3::Forward, kQuarter), {2.5f, 0, 0}), false},
        // Crossed edges: only the cross product of the two edge directions separates.
        {"crossed edges apart", kUnitCube, Place(edgeUpA, {}), kUnitCube,
         Place(edgeDownB, {0, kRoot8 + 0.01f, 0}), false},
        {"crossed edges interpenetrating", kUnitCube, Place(edgeUpA, {}), kUnitCube,
         Place(edgeDownB, {0, kRoot8 - 0.01f, 0}), true},
        // Origins 6 apart, each farthest corner 3 from its origin: the boxes touch at one corner,
        // but tangent origin spheres count as apart.
        {"tangent origin spheres", BoundingBox({0, 0, 0}, {1, 2, 2}), Transform(),
         BoundingBox({-1, -2, -2}, {0, 0, 0}), Place({}, {2, 4, 4}), false},
        {"the same corner contact, moved in", BoundingBox({0, 0, 0}, {1, 2, 2}), Transform(),
         BoundingBox({-1, -2, -2}, {0, 0, 0}), Place({}, {1.99f, 3.99f, 3.99f}), true},
        // The farthest corner of a box off its origin mixes mMin and mMax coordinates (here
        // (-1, 1, -1), farther than either); a small box near it lies inside A.
        {"box near a mixed corner", BoundingBox({-1, 0, -1}, {0, 1, 0}), Transform(),
         BoundingBox({-0.05f, -0.05f, -0.05f}, {0.05f, 0.05f, 0.05f}), Place({}, {-0.95f, 0.95f, -0.95f}),
         true},
        {"flat boxes crossing", BoundingBox({-2, 0, -2}, {2, 0, 2}), Transform(),
         BoundingBox({-2, 0, -2}, {2, 0, 2}), Place(AxisAngle(Vector3::Right, kHalfPi), {}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoundingBox::OrientedBoxesOverlap(c.a, c.ta, c.b, c.tb), c.overlap);
        // Swapping the boxes together with their transforms must not change the answer, although
        // each box takes another role in the axis tests.
        EXPECT_EQ(BoundingBox::OrientedBoxesOverlap(c.b, c.tb, c.a, c.ta), c.overlap);
    }
}

TEST(GeometryBox, ContainsOrientedBox) {
    const Quaternion quarterY = AxisAngle(Vector3::Up, kHalfPi);
    const Quaternion eighthY = AxisAngle(Vector3::Up, kHalfPi * 0.5f);
    // The plank is 1.5 long each way along x, which fits the 2 of the wide box, but after a
    // quarter turn onto z it exceeds that box's 1.
    const BoundingBox plank({-1.5f, -0.5f, -0.2f}, {1.5f, 0.5f, 0.2f});
    const BoundingBox wide({-2, -1, -1}, {2, 1, 1});
    const BoundingBox tile({-1, -1, -0.1f}, {1, 1, 0.1f});
    // The slot is chosen so that just one axis fails: the turned tile reaches 0.778 on both x and
    // z, within 0.8 on x but beyond 0.7 on z.
    const BoundingBox slot({-0.8f, -1, -0.7f}, {0.8f, 1, 0.7f});
    const BoundingBox half({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    struct Case {
        const char* name;
        BoundingBox a;
        Transform ta;
        BoundingBox b;
        Transform tb;
        bool inside;
    };
    // Shared faces count as inside, so a box contains itself. For the box moved to x = 10, which
    // spans 9 to 11, the half-size cube at 10.4 ends at 10.9 and fits, while at 10.6 it ends at
    // 11.1 and pokes out.
    const Case cases[] = {
        {"itself", kUnitCube, Transform(), kUnitCube, Transform(), true},
        {"itself, moved", kUnitCube, Place({}, {0.01f, 0, 0}), kUnitCube, Transform(), false},
        {"plank along x", wide, Transform(), plank, Transform(), true},
        {"plank turned onto z", wide, Transform(), plank, Place(quarterY, {}), false},
        {"plank turned with the box", wide, Place(quarterY, {3, 0, 0}), plank, Place(quarterY, {3, 0, 0}),
         true},
        {"inside a turned, moved box", kUnitCube, Place(quarterY, {10, 0, 0}), half, Place({}, {10.4f, 0, 0}),
         true},
        {"poking out of a turned, moved box", kUnitCube, Place(quarterY, {10, 0, 0}), half,
         Place({}, {10.6f, 0, 0}), false},
        // Turned by 45 degrees the tile's corners reach z = +-0.778: outside the slot, although
        // the box spanned by its two transformed extreme corners (z up to 0.636) fits.
        {"tile turned by 45 degrees", slot, Transform(), tile, Place(eighthY, {}), false},
        {"tile turned by 45 degrees, with room", wide, Transform(), tile, Place(eighthY, {}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There is no swapped call here, because containment is not symmetric.
        EXPECT_EQ(BoundingBox::ContainsOrientedBox(c.a, c.ta, c.b, c.tb), c.inside);
    }
}

// --- Points, lines and segments. ---

TEST(GeometryPoint, ClosestPointOnSegmentAndRay) {
    // The segment runs from x = 1 to 5 at y = 1, so the nearest point is the x of p, clamped at
    // the ends.
    const Vector3 a(1, 1, 0);
    const Vector3 b(5, 1, 0);
    struct Case {
        Vector3 p;
        Vector3 onSegment;
        Vector3 onRay;
    };
    // Segment and ray share the stop at a but differ past b: for (9, -3, 0) the segment ends at
    // (5, 1, 0) while the ray goes on to (9, 1, 0).
    const Case cases[] = {
        {{3, 4, 0}, {3, 1, 0}, {3, 1, 0}}, {{-2, 0, 7}, a, a}, {{9, -3, 0}, b, {9, 1, 0}}, {{1, 5, 0}, a, a},
        {{5, 5, 5}, b, {5, 1, 0}},
    };
    for (const Case& c : cases) {
        ExpectNear(Vector3::ClosestPointOnSegment(a, b, c.p), c.onSegment);
        // The ray's direction need not be of unit length.
        ExpectNear(Vector3::ClosestPointOnRay(a, b - a, c.p), c.onRay);
        // The direction is now 0.25 long instead of 4. The result stays the same only if the
        // projection is divided by the squared length of the direction.
        ExpectNear(Vector3::ClosestPointOnRay(a, Vector3(0.25f, 0, 0), c.p), c.onRay);
    }
}

TEST(GeometryPoint, DistanceToLine) {
    struct Case {
        Vector3 a, b, p;
        float distance;
    };
    // In the first row the line is the x axis, so the 7 drops out and sqrt(3 * 3 + 4 * 4) = 5
    // remains.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {7, 3, 4}, 5.0f},
        // The line runs beyond its two points.
        {{0, 0, 0}, {1, 0, 0}, {-20, 0, 2}, 2.0f},
        {{1, 1, 1}, {3, 3, 3}, {2, 2, 2}, 0.0f},
        {{0, 0, 0}, {0, 0, 9}, {0, 0, 100}, 0.0f},
        {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, std::sqrt(0.5f)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Vector3::DistanceToLine(c.a, c.b, c.p), c.distance, 1e-6f);
        // The two points only define the line, so exchanging them must leave the distance
        // unchanged.
        EXPECT_NEAR(Vector3::DistanceToLine(c.b, c.a, c.p), c.distance, 1e-6f);
    }
}

TEST(GeometryPoint, IsInsideTriangle) {
    const Vector3 a(0, 0, 0);
    const Vector3 b(4, 0, 0);
    const Vector3 c(0, 4, 0);
    struct Case {
        Vector3 p;
        bool inside;
    };
    // Corners and edges count as inside. The long edge is x + y = 4, so (2, 2, 0) lies on it and
    // passes, while (3, 3, 0) lies beyond it and fails.
    const Case cases[] = {
        {{1, 1, 0}, true},
        {a, true},
        {b, true},
        {c, true},
        {{2, 2, 0}, true},
        {{2, 0, 0}, true},
        {{0, 2, 0}, true},
        {{3, 3, 0}, false},
        {{-1, 1, 0}, false},
        {{1, -0.01f, 0}, false},
        {{5, 0, 0}, false},
        // A prism test: height above the plane does not matter.
        {{1, 1, 50}, true},
        {{1, 1, -50}, true},
        {{3, 3, 9}, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Vector3::IsInsideTriangle(k.p, a, b, c), k.inside) << k.p.x << "," << k.p.y << "," << k.p.z;
        // The other winding gives the same answer.
        EXPECT_EQ(Vector3::IsInsideTriangle(k.p, a, c, b), k.inside) << k.p.x << "," << k.p.y << "," << k.p.z;
    }
    // A tiny triangle (squared normal below the zero test) keeps an unnormalised normal that
    // still points the right way.
    const float s = 1e-6f;
    // The edges have length 1e-6, so their cross product has length 1e-12 and a square of about
    // 1e-24. The point (s/4, s/4) is within x + y = s; (s, s) in the next check is beyond it. Both
    // answers are needed, since a normal taken as zero would let every point pass.
    EXPECT_TRUE(Vector3::IsInsideTriangle(Vector3(s / 4, s / 4, 0), a, Vector3(s, 0, 0), Vector3(0, s, 0)));
    EXPECT_FALSE(Vector3::IsInsideTriangle(Vector3(s, s, 0), a, Vector3(s, 0, 0), Vector3(0, s, 0)));
    // A triangle of zero area has no normal: every point passes.
    EXPECT_TRUE(Vector3::IsInsideTriangle(Vector3(9, 9, 9), a, b, Vector3(2, 0, 0)));
}

TEST(GeometryPoint, ClosestPointsOfSegments) {
    struct Case {
        const char* name;
        Vector3 p1, p2, q1, q2;
        Vector3 a, b;
    };
    // Clamping one point has to move the other: in "first clamped, second inside" a stops at x =
    // 1, and b is the point nearest to that end, (3, 0, 1). Parallel segments that overlap have
    // many equally close pairs, so these rows fix which one is returned. Segments of zero length
    // are valid input and act as points.
    const Case cases[] = {
        {"skew, crossing", {-1, 0, 0}, {3, 0, 0}, {1, -2, 1}, {1, 2, 1}, {1, 0, 0}, {1, 0, 1}},
        {"skew, both clamped to ends", {0, 0, 0}, {1, 0, 0}, {3, -1, 1}, {3, -5, 1}, {1, 0, 0}, {3, -1, 1}},
        {"first clamped, second inside", {0, 0, 0}, {1, 0, 0}, {3, -1, 1}, {3, 1, 1}, {1, 0, 0}, {3, 0, 1}},
        {"second clamped, first inside",
         {0, -1, 0},
         {0, 1, 0},
         {-5, 0, 2},
         {-1, 0, 2},
         {0, 0, 0},
         {-1, 0, 2}},
        {"crossing at a point", {-1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {0, 0, 0}, {0, 0, 0}},
        // Parallel: a is the point of segment 1 closest to q1, b the point of segment 2 closest
        // to that a.
        {"parallel, overlapping", {0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {3, 1, 0}, {1, 0, 0}, {1, 1, 0}},
        {"parallel, reversed", {0, 0, 0}, {4, 0, 0}, {3, 1, 0}, {1, 1, 0}, {3, 0, 0}, {3, 1, 0}},
        {"parallel, beyond the end", {0, 0, 0}, {4, 0, 0}, {6, 1, 0}, {8, 1, 0}, {4, 0, 0}, {6, 1, 0}},
        {"parallel, before the start", {0, 0, 0}, {4, 0, 0}, {-1, 1, 0}, {-3, 1, 0}, {0, 0, 0}, {-1, 1, 0}},
        {"collinear", {0, 0, 0}, {4, 0, 0}, {2, 0, 0}, {6, 0, 0}, {2, 0, 0}, {2, 0, 0}},
        {"first is a point", {2, 3, 0}, {2, 3, 0}, {0, 0, 0}, {4, 0, 0}, {2, 3, 0}, {2, 0, 0}},
        {"both are points", {2, 3, 0}, {2, 3, 0}, {0, 0, 1}, {0, 0, 1}, {2, 3, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects 9, 9, 9, so an output that was never written fails the comparison.
        Vector3 a(9, 9, 9);
        Vector3 b(9, 9, 9);
        Vector3::ClosestPointsOfSegments(c.p1, c.p2, c.q1, c.q2, a, &b);
        ExpectNear(a, c.a);
        ExpectNear(b, c.b);
        Vector3 aOnly(9, 9, 9);
        // The second output is optional. Leaving it out must not change the first.
        Vector3::ClosestPointsOfSegments(c.p1, c.p2, c.q1, c.q2, aOnly, nullptr);
        EXPECT_EQ(aOnly, a);
    }
}

// --- Properties over random input (fixed seed). ---

class GeometryRandom : public ::testing::Test {
protected:
    // The distribution is rebuilt for each call, so the random sequence depends on mRandom alone.
    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(mRandom); }
    Vector3 Point(float extent) {
        return Vector3(Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent));
    }
    // Normalising matters because the tests use Conjugate as the inverse rotation, which holds for
    // unit quaternions only.
    Quaternion Rotation() {
        Quaternion q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        q.Normalize();
        return q;
    }
    // Expanding an empty box by two points sorts their coordinates axis by axis, so the result is
    // never inverted whichever point is larger.
    BoundingBox Box(float extent) {
        BoundingBox box;
        box.SetEmpty();
        box.Expand(Point(extent));
        box.Expand(Point(extent));
        return box;
    }

    // GoogleTest builds a new fixture object for each test, so each one starts from this seed
    // whatever ran before. Adding or removing a draw inside a test shifts all its later cases.
    std::mt19937 mRandom{1151};
};

// The pair found is as close as any pair found by sampling one segment densely and projecting
// onto the other, for general and for nearly parallel segments.
TEST_F(GeometryRandom, ClosestPointsOfSegmentsAreClosest) {
    for (int i = 0; i < 2000; ++i) {
        const Vector3 p1 = Point(1), p2 = Point(1), q1 = Point(1);
        // Even cases are independent. Odd ones follow the first segment's direction, shortened,
        // stretched or reversed by the factor, with a shift of up to 0.05 per component. That
        // lands near the parallel case, where the general solution divides by a value close to
        // zero.
        const Vector3 q2 = i % 2 == 0 ? Point(1) : q1 + (p2 - p1) * Uniform(-1.5f, 1.5f) + Point(0.05f);
        Vector3 a, b;
        Vector3::ClosestPointsOfSegments(p1, p2, q1, q2, a, &b);
        // Both points lie on their segments.
        EXPECT_NEAR(Vector3::DistanceToLine(p1, p2, a), 0.0f, 1e-4f);
        EXPECT_NEAR(Vector3::DistanceToLine(q1, q2, b), 0.0f, 1e-4f);
        const float found = (a - b).Length();
        // Starting from the found distance means that best can only fall, and the final check
        // fails only if a sample beats the result by more than the tolerance.
        float best = found;
        // The 201 samples include both ends. Each segment is sampled in turn and projected onto
        // the other, so neither is favoured.
        for (int k = 0; k <= 200; ++k) {
            const float s = k / 200.0f;
            const Vector3 x = p1 + (p2 - p1) * s;
            best = std::min(best, (x - Vector3::ClosestPointOnSegment(q1, q2, x)).Length());
            const Vector3 y = q1 + (q2 - q1) * s;
            best = std::min(best, (y - Vector3::ClosestPointOnSegment(p1, p2, y)).Length());
        }
        ASSERT_LE(found, best + 1e-4f) << "case " << i;
    }
}

// Any point of the triangle found inside the box means the triangle intersects it.
TEST_F(GeometryRandom, IntersectsTriangleFindsEverySampledContact) {
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        // The box stays within 1 of the origin while the vertices range up to 3, which gives a mix
        // of hits and misses.
        const BoundingBox box = Box(1);
        const Vector3 a = Point(3), b = Point(3), c = Point(3);
        bool sampledInside = false;
        // With 24 steps and u + v <= 24 the grid has 25 * 26 / 2 = 325 points, including the
        // vertices and points along all three edges.
        constexpr int kSteps = 24;
        for (int u = 0; u <= kSteps && !sampledInside; ++u) {
            for (int v = 0; u + v <= kSteps; ++v) {
                // The weights of b and c are u/24 and v/24; that of a is the rest, which the loop
                // bound keeps from going negative. So p never leaves the triangle.
                const Vector3 p = a + (b - a) * (float(u) / kSteps) + (c - a) * (float(v) / kSteps);
                if (Outcode(box, p) == 0) {
                    sampledInside = true;
                    break;
                }
            }
        }
        const bool hit = box.IntersectsTriangle(a, b, c);
        // The reverse is not asserted: a hit without a sampled point is legitimate, because the
        // contact may fall between grid points.
        if (sampledInside) {
            ASSERT_TRUE(hit) << "case " << i;
        }
        hits += hit;
    }
    // The sample is balanced enough to exercise both answers.
    EXPECT_GT(hits, 300);
    // Together the bounds demand at least about a tenth of the 3000 cases on each side, so a
    // routine stuck on one answer fails.
    EXPECT_LT(hits, 2700);
}

// Two placed boxes overlap when a point of one lies in the other; the answer is symmetric.
TEST_F(GeometryRandom, OrientedBoxesOverlapFindsSampledContact) {
    int overlaps = 0;
    for (int i = 0; i < 2000; ++i) {
        // These boxes are generally not centred on their own origin, so the rotation also swings
        // them around it.
        const BoundingBox boxA = Box(1), boxB = Box(1);
        const Transform ta(Rotation(), Point(0.75f)), tb(Rotation(), Point(0.75f));
        const bool overlap = BoundingBox::OrientedBoxesOverlap(boxA, ta, boxB, tb);
        ASSERT_EQ(BoundingBox::OrientedBoxesOverlap(boxB, tb, boxA, ta), overlap) << "case " << i;
        overlaps += overlap;
        // Sample B's volume; carry each point into A's local space and look for one well
        // inside A.
        bool sampledInside = false;
        // The index is read as three base-5 digits, one per axis, giving 5 * 5 * 5 = 125 points
        // from face to face. For k = 67 the digits are 2, 3 and 2, so the point lies at 2/4, 3/4
        // and 2/4 of the extents.
        for (int k = 0; k < 125 && !sampledInside; ++k) {
            const Vector3 local(boxB.mMin.x + (boxB.mMax.x - boxB.mMin.x) * float(k % 5) / 4,
                                boxB.mMin.y + (boxB.mMax.y - boxB.mMin.y) * float(k / 5 % 5) / 4,
                                boxB.mMin.z + (boxB.mMax.z - boxB.mMin.z) * float(k / 25) / 4);
            // Local to world is rotate, then translate.
            const Vector3 world = Vector3::RotateByQuaternion(local, tb.mRot) + tb.mTrans;
            // The way back undoes the steps in reverse: subtract the translation first, then turn
            // by the conjugate. The other order would rotate the translation as well.
            const Vector3 p = Vector3::RotateByQuaternion(world - ta.mTrans, ta.mRot.Conjugate());
            // Points this close to a face of A are ignored, so rounding in the two rotations
            // cannot turn a near miss into a claimed contact.
            constexpr float kMargin = 1e-4f;
            sampledInside = p.x > boxA.mMin.x + kMargin && p.x < boxA.mMax.x - kMargin &&
                            p.y > boxA.mMin.y + kMargin && p.y < boxA.mMax.y - kMargin &&
                            p.z > boxA.mMin.z + kMargin && p.z < boxA.mMax.z - kMargin;
        }
        if (sampledInside) {
            ASSERT_TRUE(overlap) << "case " << i;
        }
        // Containment implies overlap.
        if (BoundingBox::ContainsOrientedBox(boxA, ta, boxB, tb)) {
            // This ties the two routines together: they may not disagree about a box that lies
            // wholly inside another.
            ASSERT_TRUE(overlap) << "case " << i;
        }
    }
    // As with the triangles, at least about a tenth of the 2000 cases must fall on each side.
    EXPECT_GT(overlaps, 200);
    EXPECT_LT(overlaps, 1800);
}

TEST(BoundingBoxTest, MergeTakesTheOuterCornersAxisByAxis) {
    const BoundingBox box(Vector3(-1.0f, 0.0f, 2.0f), Vector3(1.0f, 3.0f, 4.0f));
    struct Case {
        BoundingBox mOther;
        BoundingBox mExpected;
    };
    // In the second row only the minimum and maximum of y lie outside the first box, so y alone
    // changes, to -2..5. In the third the other box encloses everything and replaces both corners.
    const Case cases[] = {
        {box, box},
        {BoundingBox(Vector3(0.0f, -2.0f, 3.0f), Vector3(0.5f, 5.0f, 3.5f)),
         BoundingBox(Vector3(-1.0f, -2.0f, 2.0f), Vector3(1.0f, 5.0f, 4.0f))},
        {BoundingBox(Vector3(-5.0f, -5.0f, -5.0f), Vector3(5.0f, 5.0f, 5.0f)),
         BoundingBox(Vector3(-5.0f, -5.0f, -5.0f), Vector3(5.0f, 5.0f, 5.0f))},
    };
    for (const Case& c : cases) {
        // Merge changes the box it is called on, so each row works on a fresh copy.
        BoundingBox merged = box;
        merged.Merge(c.mOther);
        EXPECT_EQ(merged, c.mExpected);
    }
}

TEST(BoundingBoxTest, TransformedCornersComeInTheirFixedOrder) {
    const BoundingBox box(Vector3(1.0f, 2.0f, 3.0f), Vector3(4.0f, 5.0f, 6.0f));
    Matrix4 move; // identity plus a translation in the fourth row
    move(3, 0) = 10.0f;
    move(3, 1) = 20.0f;
    move(3, 2) = 30.0f;
    Vector3 corners[8];
    box.GetTransformedCorners(move, corners);
    // The first four corners have the minimum x and the last four the maximum. Within each group
    // (y, z) runs min-min, min-max, max-max, max-min, which goes around the face, so consecutive
    // corners share an edge.
    const Vector3 expected[8] = {{11, 22, 33}, {11, 22, 36}, {11, 25, 36}, {11, 25, 33},
                                 {14, 22, 33}, {14, 22, 36}, {14, 25, 36}, {14, 25, 33}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(corners[i], expected[i]) << i;
    }
    // A scale in the first three rows scales each axis.
    Matrix4 scale;
    scale(0, 0) = 2.0f;
    scale(1, 1) = -1.0f;
    box.GetTransformedCorners(scale, corners);
    // Corner 6 is the maximum corner (4, 5, 6), scaled to (8, -5, 6). Its y is now the lowest, yet
    // it keeps its index: the order follows the corners before the transform and is not sorted
    // again.
    EXPECT_EQ(corners[6], Vector3(8.0f, -5.0f, 6.0f));
}

TEST(VectorClampTest, ClampAwayFromZeroPushesTinyComponentsOut) {
    struct Case {
        Vector3 mIn;
        Vector3 mOut;
    };
    // A zero vector passes unchanged, but a zero component beside a non-zero one is raised to
    // 0.000001. Tiny negative values are pushed to -0.000001 and keep their sign, while negative
    // zero goes to the positive side. A magnitude of exactly 0.000001 is left alone.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{0.0f, 2.0f, 0.0f}, {0.000001f, 2.0f, 0.000001f}},
        {{-0.0000001f, 1.0f, 1.0f}, {-0.000001f, 1.0f, 1.0f}},
        {{-0.0f, 3.0f, -4.0f}, {0.000001f, 3.0f, -4.0f}},
        {{0.000001f, -0.000001f, 5.0f}, {0.000001f, -0.000001f, 5.0f}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vector3::ClampAwayFromZero(c.mIn), c.mOut);
    }
}

TEST(TransformInverseTest, InverseUndoesAUnitTransform) {
    // For the identity the result has to compare equal, without a tolerance.
    EXPECT_EQ(Transform().Inverse(), Transform());
    const Quaternion rot = Quaternion::FromRotationVector(Vector3(0.0f, 0.7f, 0.0f));
    // With both a rotation and a translation, the inverse translation is not simply the negated
    // one; it must be turned back too.
    const Transform t(rot, Vector3(1.0f, -2.0f, 3.0f));
    const Transform inverse = t.Inverse();
    EXPECT_EQ(inverse.mRot, rot.Conjugate());
    // Composing a transform with its inverse gives the identity in either order, so this check
    // does not depend on which of the two is applied first.
    const Transform both = t.Compose(inverse);
    EXPECT_NEAR(both.mTrans.x, 0.0f, 1e-5f);
    EXPECT_NEAR(both.mTrans.y, 0.0f, 1e-5f);
    EXPECT_NEAR(both.mTrans.z, 0.0f, 1e-5f);
    // A quaternion and its negative describe the same rotation, so w may come out as 1 or -1.
    EXPECT_NEAR(std::fabs(both.mRot.w), 1.0f, 1e-5f);
    const Vector3 p(4.0f, 5.0f, 6.0f);
    const Vector3 there = Vector3::RotateByQuaternion(p, t.mRot) + t.mTrans;
    // The round trip applies the parts by hand, rotation before translation, and so checks Inverse
    // without relying on Compose.
    const Vector3 back = Vector3::RotateByQuaternion(there, inverse.mRot) + inverse.mTrans;
    EXPECT_NEAR(back.x, p.x, 1e-4f);
    EXPECT_NEAR(back.y, p.y, 1e-4f);
    EXPECT_NEAR(back.z, p.z, 1e-4f);
}

} // namespace geometry_test

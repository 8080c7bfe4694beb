// Walk boxes: the rebuild of derived data worked out by hand for a unit square of two
// triangles and an L of three (normals, adjacency, edge directions, corner insets and scales
// with the outline correction), the queries' edge cases as a table, enabling and editing, a
// "wbox" file made by hand from the stored layout (with wrong stored derived data and one
// legacy quad) and damaged files.
//
// Version CRCs are worked out here from the stored member lists written by hand (LayoutCrc).
#include "GameEngine/Walk/WalkBoxes.h"
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "GameEngine/Walk/WalkBoxesFuzzCheck.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Support/FuzzCorpus.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace walk_boxes_test {
namespace {

using namespace MetaSerializeTestSupport;

template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

constexpr float kSqrt2 = 1.41421356f;
constexpr float kInvSqrt2 = 0.70710678f;
// 1 / sin(22.5 degrees): a 45-degree corner; 1 / sin(67.5 degrees): a 135-degree corner.
constexpr float kScale45 = 2.61312593f;
constexpr float kScale135 = 1.08239220f;
constexpr float kCos22 = 0.92387953f;
constexpr float kSin22 = 0.38268343f;

void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Corner k of triangle t: its inset direction and scale.
void ExpectCorner(const WalkBoxes& boxes, int32_t t, int32_t k, const Vector3& direction, float scale) {
    const WalkBoxes::Tri& tri = boxes.mTris[t];
    ASSERT_GE(tri.mVertOffsets[k], 0);
    ASSERT_LT(tri.mVertOffsets[k], boxes.mNormals.GetSize());
    const std::string what = "triangle " + std::to_string(t) + " corner " + std::to_string(k);
    ExpectNear(boxes.mNormals[tri.mVertOffsets[k]], direction, what.c_str());
    EXPECT_NEAR(tri.mVertScales[k], scale, 2e-3f) << what;
}

void ExpectEdge(const WalkBoxes& boxes, int32_t t, int32_t k, int32_t dest, int32_t destEdge,
                const Vector3& dir) {
    const WalkBoxes::Edge& edge = boxes.mTris[t].mEdgeInfo[k];
    const std::string what = "triangle " + std::to_string(t) + " edge " + std::to_string(k);
    EXPECT_EQ(edge.mEdgeDest, dest) << what;
    EXPECT_EQ((edge.mFlags & WalkBoxes::eEdgeFlag_Shared) != 0, dest >= 0) << what;
    if (dest >= 0) {
        EXPECT_EQ(edge.mEdgeDestEdge, destEdge) << what;
    }
    EXPECT_EQ(edge.mV1, boxes.mTris[t].mVerts[k]) << what;
    EXPECT_EQ(edge.mV2, boxes.mTris[t].mVerts[(k + 1) % 3]) << what;
    ExpectNear(boxes.mNormals[edge.mEdgeDir], dir, what.c_str());
}

// The unit square (0,0)-(1,1) in x and z, split along (0,0,1)-(1,0,0), both triangles facing up:
// vertices 0 (0,0,0), 1 (0,0,1), 2 (1,0,0), 3 (1,0,1).
WalkBoxes Square() {
    WalkBoxes boxes;
    boxes.AddTri({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, false);
    boxes.AddTri({1, 0, 1}, {1, 0, 0}, {0, 0, 1}, false);
    return boxes;
}

// The square with a triangle (1,0,0), (1,0,1), (2,0,0) beside it: an outline straight through
// (1,0,0) and a 135-degree corner at (1,0,1). Vertex 4 is (2,0,0).
WalkBoxes SquareAndTriangle() {
    WalkBoxes boxes = Square();
    boxes.AddTri({1, 0, 0}, {1, 0, 1}, {2, 0, 0}, false);
    return boxes;
}

std::vector<int32_t> Items(const Set<int32_t>& set) {
    return std::vector<int32_t>(set.begin(), set.end());
}

class WalkBoxesTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterWalkTypes(); }
};

TEST_F(WalkBoxesTest, SquareRebuildWorkedByHand) {
    const WalkBoxes boxes = Square();
    boxes.Validate();
    ASSERT_EQ(boxes.mVerts.GetSize(), 4);
    ASSERT_EQ(boxes.mTris.GetSize(), 2);
    for (int32_t t = 0; t < 2; ++t) {
        ExpectNear(boxes.mNormals[boxes.mTris[t].mNormal], {0, 1, 0}, "normal");
        EXPECT_EQ(boxes.mTris[t].mNormal, 0) << "one normal shared by both";
        EXPECT_FLOAT_EQ(boxes.mTris[t].mMaxRadius, 100000.0f);
        EXPECT_EQ(boxes.mTris[t].mFlags.mFlags, 0u);
    }
    // Triangle 0 (v0, v1, v2) and triangle 1 (v3, v2, v1) meet across v1-v2.
    ExpectEdge(boxes, 0, 0, -1, 0, {0, 0, 1});
    ExpectEdge(boxes, 0, 1, 1, 1, {kInvSqrt2, 0, -kInvSqrt2});
    ExpectEdge(boxes, 0, 2, -1, 0, {-1, 0, 0});
    ExpectEdge(boxes, 1, 0, -1, 0, {0, 0, -1});
    ExpectEdge(boxes, 1, 1, 0, 1, {-kInvSqrt2, 0, kInvSqrt2});
    ExpectEdge(boxes, 1, 2, -1, 0, {1, 0, 0});
    // Right-angled corners keep their plain insets; the 45-degree corners at the ends of the
    // diagonal are fitted to the outline: (0.01, 0.99) and (0.99, 0.01) at radius 0.01, the
    // diagonal directions with scale sqrt 2 instead of 2.613.
    ExpectCorner(boxes, 0, 0, {kInvSqrt2, 0, kInvSqrt2}, kSqrt2);
    ExpectCorner(boxes, 0, 1, {kInvSqrt2, 0, -kInvSqrt2}, kSqrt2);
    ExpectCorner(boxes, 0, 2, {-kInvSqrt2, 0, kInvSqrt2}, kSqrt2);
    ExpectCorner(boxes, 1, 0, {-kInvSqrt2, 0, -kInvSqrt2}, kSqrt2);
    ExpectCorner(boxes, 1, 1, {-kInvSqrt2, 0, kInvSqrt2}, kSqrt2);
    ExpectCorner(boxes, 1, 2, {kInvSqrt2, 0, -kInvSqrt2}, kSqrt2);
    // Normals table: the up normal, six edge directions, six plain corner insets; the fitted
    // corners reuse the diagonal edge directions.
    EXPECT_EQ(boxes.mNormals.GetSize(), 13);
    EXPECT_EQ(boxes.mTris[0].mVertOffsets[1], boxes.mTris[0].mEdgeInfo[1].mEdgeDir);
}

TEST_F(WalkBoxesTest, LRebuildWorkedByHand) {
    const WalkBoxes boxes = SquareAndTriangle();
    boxes.Validate();
    ASSERT_EQ(boxes.mVerts.GetSize(), 5);
    ASSERT_EQ(boxes.mTris.GetSize(), 3);
    ExpectEdge(boxes, 0, 1, 1, 1, {kInvSqrt2, 0, -kInvSqrt2});
    ExpectEdge(boxes, 1, 0, 2, 0, {0, 0, -1});
    ExpectEdge(boxes, 1, 1, 0, 1, {-kInvSqrt2, 0, kInvSqrt2});
    ExpectEdge(boxes, 2, 0, 1, 0, {0, 0, 1});
    ExpectEdge(boxes, 2, 1, -1, 0, {kInvSqrt2, 0, -kInvSqrt2});
    ExpectEdge(boxes, 2, 2, -1, 0, {-1, 0, 0});
    // (0,0,0): on no shared edge, plain.
    ExpectCorner(boxes, 0, 0, {kInvSqrt2, 0, kInvSqrt2}, kSqrt2);
    // (0,0,1): fitted to the outline's right angle.
    ExpectCorner(boxes, 0, 1, {kInvSqrt2, 0, -kInvSqrt2}, kSqrt2);
    ExpectCorner(boxes, 1, 2, {kInvSqrt2, 0, -kInvSqrt2}, kSqrt2);
    // (1,0,0): the outline runs straight through it (parallel outline edges): plain insets.
    ExpectCorner(boxes, 0, 2, {-kCos22, 0, kSin22}, kScale45);
    ExpectCorner(boxes, 1, 1, {-kSin22, 0, kCos22}, kScale45);
    ExpectCorner(boxes, 2, 0, {kInvSqrt2, 0, kInvSqrt2}, kSqrt2);
    // (1,0,1): the outline's 135-degree corner, from both triangles that meet there.
    ExpectCorner(boxes, 1, 0, {-kSin22, 0, -kCos22}, kScale135);
    ExpectCorner(boxes, 2, 1, {-kSin22, 0, -kCos22}, kScale135);
    // (2,0,0): on no shared edge, plain 45 degrees.
    ExpectCorner(boxes, 2, 2, {-kCos22, 0, kSin22}, kScale45);
}

TEST_F(WalkBoxesTest, InsetCornersKeepTheRadiusFromTheOutline) {
    // With the fitted corners, a point clamped at radius r lies r inside the square's outline.
    const WalkBoxes boxes = Square();
    Vector3 out;
    ASSERT_TRUE(boxes.GetPosOnTri(0, {-1, 0, 2}, 0.25f, &out, false));
    ExpectNear(out, {0.25f, 0, 0.75f}, "clamped into the corner at (0,0,1)");
    ASSERT_TRUE(boxes.GetPosOnTri(1, {3, 0, 3}, 0.25f, &out, false));
    ExpectNear(out, {0.75f, 0, 0.75f}, "clamped into the corner at (1,0,1)");
}

TEST_F(WalkBoxesTest, AFanCornerOwningNoOutlineEdgeTakesTheOutlineEdgesOfItsNeighbours) {
    // Three triangles fanned around (0,0,0): the middle one's edges there are both shared, so
    // its corner is fitted to the outline edges the first and last triangles own in scan
    // order, (0,0,0)-(1,0,0) and (0,0,0)-(-1,0,1): the same 135-degree corner as theirs.
    WalkBoxes boxes;
    boxes.AddTri({0, 0, 0}, {1, 0, 1}, {1, 0, 0}, false);
    boxes.AddTri({0, 0, 0}, {0, 0, 1}, {1, 0, 1}, false);
    boxes.AddTri({0, 0, 0}, {-1, 0, 1}, {0, 0, 1}, false);
    ExpectEdge(boxes, 1, 0, 2, 2, {0, 0, 1});
    ExpectEdge(boxes, 1, 2, 0, 0, {-kInvSqrt2, 0, -kInvSqrt2});
    for (int32_t t = 0; t < 3; ++t) {
        ExpectCorner(boxes, t, 0, {kSin22, 0, kCos22}, kScale135);
    }
}

struct QueryCase {
    const char* mWhat;
    Vector3 mPoint;
    int32_t mTri;
};

TEST_F(WalkBoxesTest, FindTriEdgeCases) {
    WalkBoxes boxes = Square();
    // A floor above the square at height 2 (triangles 2 and 3).
    boxes.AddTri({0, 2, 0}, {0, 2, 1}, {1, 2, 0}, false);
    boxes.AddTri({1, 2, 1}, {1, 2, 0}, {0, 2, 1}, false);
    const QueryCase cases[] = {
        {"inside the first triangle", {0.2f, 0, 0.2f}, 0},
        {"inside the second triangle", {0.8f, 0, 0.8f}, 1},
        {"on the shared edge: both contain it, the lower index wins", {0.5f, 0, 0.5f}, 0},
        {"on a corner", {0, 0, 0}, 0},
        {"just outside within the tolerance", {-0.000001f, 0, 0.5f}, 0},
        {"outside every triangle", {1.5f, 0, 0.5f}, -1},
        {"below the lower floor: projects into it", {0.2f, -3, 0.2f}, 0},
        {"nearer the lower floor", {0.2f, 0.9f, 0.2f}, 0},
        {"nearer the upper floor", {0.2f, 1.1f, 0.2f}, 2},
        {"above the upper floor", {0.8f, 7, 0.8f}, 3},
    };
    for (const QueryCase& test : cases) {
        EXPECT_EQ(boxes.FindTri(test.mPoint), test.mTri) << test.mWhat;
    }
    boxes.SetTriDisabled(0, true);
    EXPECT_EQ(boxes.FindTri({0.2f, 0, 0.2f}), 2) << "a disabled triangle is skipped";
    EXPECT_EQ(boxes.FindTri({0.5f, 0, 0.5f}), 1) << "the shared edge now finds the other";
    EXPECT_EQ(WalkBoxes().FindTri({0, 0, 0}), -1) << "no triangles";
}

TEST_F(WalkBoxesTest, FindNearestTriangleTakesTheClosestEnabledTriangle) {
    WalkBoxes boxes = SquareAndTriangle();
    // A floor above the square at height 2 (triangles 3 and 4).
    boxes.AddTri({0, 2, 0}, {0, 2, 1}, {1, 2, 0}, false);
    boxes.AddTri({1, 2, 1}, {1, 2, 0}, {0, 2, 1}, false);
    const QueryCase cases[] = {
        {"inside the first triangle", {0.2f, 0, 0.2f}, 0},
        {"on the shared edge: a tie keeps the first", {0.5f, 0, 0.5f}, 0},
        {"outside, nearest the second triangle's edge", {0.8f, 0, 1.5f}, 1},
        {"outside, nearest the third triangle", {2.5f, 0, 0.1f}, 2},
        {"outside by more than any tolerance", {0.5f, 0, -0.01f}, 0},
        {"nearer the upper floor", {0.8f, 1.5f, 0.8f}, 4},
    };
    for (const QueryCase& test : cases) {
        EXPECT_EQ(boxes.FindNearestTriangle(test.mPoint), test.mTri) << test.mWhat;
    }
    EXPECT_EQ(boxes.FindTri({0.8f, 0, 1.5f}), -1) << "the containing look-up finds nothing there";
    boxes.SetTriDisabled(2, true);
    EXPECT_EQ(boxes.FindNearestTriangle({2.5f, 0, 0.1f}), 1) << "a disabled triangle is skipped";
    for (int32_t t = 0; t < boxes.mTris.GetSize(); ++t) {
        boxes.SetTriDisabled(t, true);
    }
    EXPECT_EQ(boxes.FindNearestTriangle({0.2f, 0, 0.2f}), -1) << "all disabled";
    EXPECT_EQ(WalkBoxes().FindNearestTriangle({0, 0, 0}), -1) << "no triangles";
}

TEST_F(WalkBoxesTest, DegenerateAndCoincidentVertices) {
    WalkBoxes boxes;
    // Edges from vertex 0 pointing the same way.
    boxes.AddTri({0, 0, 0}, {1, 0, 0}, {2, 0, 0.000001f}, false);
    EXPECT_NE(boxes.mTris[0].mFlags.mFlags & WalkBoxes::eTriFlag_Degenerate, 0u);
    // Collinear with vertex 0 in the middle: no area either (it would contain every point).
    boxes.AddTri({5, 0, 0}, {4, 0, 0}, {6, 0, 0}, false);
    EXPECT_NE(boxes.mTris[1].mFlags.mFlags & WalkBoxes::eTriFlag_Degenerate, 0u);
    boxes.Validate();
    EXPECT_EQ(boxes.FindTri({1, 0, 0}), -1);
    EXPECT_EQ(boxes.FindTri({50, 0, 50}), -1);
    Vector3 out(9, 9, 9);
    EXPECT_FALSE(boxes.GetPosOnTri(0, {1, 0, 0}, 0, &out, false));
    EXPECT_EQ(out, (Vector3{9, 9, 9})) << "a degenerate triangle leaves out alone";
    EXPECT_FALSE(boxes.GetPosOnWalkBoxes({1, 0, 0}, 0, &out, true, WalkBoxes::kNoHeightLimit))
        << "included, a degenerate triangle offers no point";

    // Coincident vertices stay separate unless welded; AddVert reuses below 1e-12 squared.
    WalkBoxes two;
    EXPECT_EQ(two.AddVert({1, 0, 0}, false), 0);
    EXPECT_EQ(two.AddVert({1, 0, 0}, true), 1);
    EXPECT_EQ(two.AddVert({1.0000001f, 0, 0}, false), 0);
    EXPECT_EQ(two.AddVert({1.001f, 0, 0}, false), 2);
    two.AddTriByIndex(0, 2, 1, false);
    two.WeldVerts();
    EXPECT_EQ(two.mVerts.GetSize(), 2);
    EXPECT_EQ(two.mTris[0].mVerts[2], 0) << "the later vertex points to the earlier one";
    EXPECT_EQ(two.mTris[0].mVerts[1], 1) << "higher indices move down";
}

// Positions from scripts and editors that are not finite never reach the vertex array: adding
// a vertex or a triangle is refused with nothing added, a move of the selection that is not
// finite (or overflows) moves nothing, and setting a position keeps the old one.
TEST_F(WalkBoxesTest, EditingRefusesVerticesThatAreNotFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Vector3 bad[] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}};
    for (const Vector3& pos : bad) {
        WalkBoxes boxes;
        boxes.AddTri({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, false);
        EXPECT_EQ(boxes.AddVert(pos, false), -1);
        EXPECT_EQ(boxes.AddVert(pos, true), -1);
        EXPECT_EQ(boxes.AddTri({2, 0, 0}, {2, 0, 1}, pos, true), -1);
        EXPECT_EQ(boxes.AddTri(pos, {2, 0, 1}, {3, 0, 0}, true), -1);
        EXPECT_EQ(boxes.mVerts.GetSize(), 3) << "nothing added";
        EXPECT_EQ(boxes.mTris.GetSize(), 1);
        boxes.SelectVert(2, true);
        boxes.MoveSelectedVerts(pos);
        ExpectNear(boxes.mVerts[2].mPos, {1, 0, 0}, "a move that is not finite");
        boxes.SetVertPos(1, pos);
        ExpectNear(boxes.mVerts[1].mPos, {0, 0, 1}, "a position that is not finite");
        for (const WalkBoxes::Vert& vert : boxes.mVerts) {
            EXPECT_TRUE(std::isfinite(vert.mPos.x) && std::isfinite(vert.mPos.y) &&
                        std::isfinite(vert.mPos.z));
        }
    }
    // A finite delta that overflows a selected coordinate moves no vertex, the others neither.
    WalkBoxes boxes;
    boxes.AddTri({0, 0, 0}, {0, 0, 1}, {3e38f, 0, 0}, false);
    boxes.SelectVert(1, true);
    boxes.SelectVert(2, false);
    boxes.MoveSelectedVerts({3e38f, 0, 0});
    ExpectNear(boxes.mVerts[1].mPos, {0, 0, 1}, "the other selected vertex stays");
    EXPECT_EQ(boxes.mVerts[2].mPos.x, 3e38f);
    boxes.MoveSelectedVerts({1, 0, 0});
    ExpectNear(boxes.mVerts[1].mPos, {1, 0, 1}, "a finite move still moves");
}

TEST_F(WalkBoxesTest, SliverWithoutFiniteCornerScalesIsNotWalkable) {
    // Vertex 0 holds almost the whole angle, so the degenerate test at vertex 0 passes, but the
    // corners at (0,0,0) and (1000,0,0) are so sharp (1e-4 rad) that their cosine rounds to 1
    // and their scale is infinite. Inset corners there would be no points at all and every
    // inside test would pass: the sliver would cover the whole plane.
    WalkBoxes sliver;
    sliver.AddTri({500, 0, 0.05f}, {0, 0, 0}, {1000, 0, 0}, false);
    sliver.Validate();
    EXPECT_NE(sliver.mTris[0].mFlags.mFlags & WalkBoxes::eTriFlag_Degenerate, 0u);
    const Vector3 far(500, 0, 300);
    Vector3 out(7, 7, 7);
    EXPECT_EQ(sliver.FindTri(far), -1);
    EXPECT_FALSE(sliver.GetPosOnTri(0, far, 0, &out, true));
    EXPECT_FALSE(sliver.GetPosOnWalkBoxes(far, 0.25f, &out, false, WalkBoxes::kNoHeightLimit));
    ExpectNear(out, far, "no triangle qualified: the point itself");

    // A sliver beside a walkable triangle: its unshared edges meet the neighbour's corners at
    // the shared edge, whose outline correction must not use the sliver's missing insets.
    WalkBoxes boxes;
    boxes.AddTri({0, 0, 0}, {500, 0, -500}, {1000, 0, 0}, false);
    boxes.AddTri({500, 0, 0.05f}, {0, 0, 0}, {1000, 0, 0}, false);
    ASSERT_EQ(boxes.mTris[0].mEdgeInfo[2].mEdgeDest, 1) << "the two share (1000,0,0)-(0,0,0)";
    // Both outline corners of the shared edge keep their plain 45-degree insets.
    ExpectCorner(boxes, 0, 0, {kCos22, 0, -kSin22}, kScale45);
    ExpectCorner(boxes, 0, 2, {-kCos22, 0, -kSin22}, kScale45);
    EXPECT_EQ(boxes.FindTri({500, 0, 300}), -1);
    EXPECT_FALSE(boxes.GetPosOnWalkBoxes({500, 0, 300}, 0.25f, &out, false, WalkBoxes::kNoHeightLimit));
    ASSERT_TRUE(boxes.GetPosOnWalkBoxes({500, 0, -100}, 0.25f, &out, false, WalkBoxes::kNoHeightLimit));
    ExpectNear(out, {500, 0, -100}, "inside the walkable triangle");
}

TEST_F(WalkBoxesTest, GetPosOnTriClampsAndInverts) {
    const WalkBoxes boxes = Square();
    Vector3 out;
    EXPECT_TRUE(boxes.GetPosOnTri(0, {0.2f, 5, 0.2f}, 0, &out, true));
    ExpectNear(out, {0.2f, 0, 0.2f}, "projected");
    EXPECT_FALSE(boxes.GetPosOnTri(0, {2, 0, 2}, 0, &out, true)) << "projectOnly answers inside-ness";
    ExpectNear(out, {2, 0, 2}, "still the projection");
    EXPECT_FALSE(boxes.GetPosOnTri(0, {2, 0, 2}, 0, nullptr, false));
    EXPECT_TRUE(boxes.GetPosOnTri(0, {-1, 0, 0.5f}, 0, &out, false));
    ExpectNear(out, {0, 0, 0.5f}, "the nearest edge point");
    // The inradius of the half square is 1 / (2 + sqrt 2) = 0.293: at radius 0.5 the inset
    // triangle is turned inside out and the nearest collected edge point answers.
    EXPECT_TRUE(boxes.GetPosOnTri(0, {0.2f, 0, 0.2f}, 0.5f, &out, false));
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.z));
    EXPECT_FLOAT_EQ(out.y, 0.0f);
    EXPECT_FALSE(boxes.GetPosOnTri(5, {0, 0, 0}, 0, &out, false)) << "no such triangle";
}

TEST_F(WalkBoxesTest, GetPosOnWalkBoxesAndRayPos) {
    WalkBoxes boxes = Square();
    Vector3 out;
    EXPECT_TRUE(boxes.GetPosOnWalkBoxes({0.5f, 3, 0.5f}, 0.1f, &out, false, WalkBoxes::kNoHeightLimit));
    ExpectNear(out, {0.5f, 0, 0.5f}, "straight below");
    EXPECT_FALSE(boxes.GetPosOnWalkBoxes({2, 0, 0.5f}, 0.1f, &out, false, WalkBoxes::kNoHeightLimit));
    ExpectNear(out, {0.9f, 0, 0.5f}, "the nearest point within the radius");
    // With a height limit the radius is not used: the point found is on the outline.
    EXPECT_FALSE(boxes.GetPosOnWalkBoxes({2, 0, 0.5f}, 0.1f, &out, false, 1.0f));
    ExpectNear(out, {1, 0, 0.5f}, "height-limited: radius ignored");
    EXPECT_TRUE(boxes.GetPosOnWalkBoxes({0.5f, 0.5f, 0.5f}, 0.3f, &out, false, 1.0f));
    ExpectNear(out, {0.5f, 0, 0.5f}, "cast down from 1.5");
    // A floor more than the limit below the query height is rejected: nothing is written.
    out = Vector3(7, 7, 7);
    EXPECT_FALSE(boxes.GetPosOnWalkBoxes({0.5f, 5, 0.5f}, 0, &out, false, 1.0f));
    EXPECT_EQ(out, (Vector3{7, 7, 7}));
    // Disabled triangles are skipped unless included.
    boxes.SetTriDisabled(0, true);
    boxes.SetTriDisabled(1, true);
    out = Vector3(7, 7, 7);
    EXPECT_FALSE(boxes.GetPosOnWalkBoxes({0.5f, 0, 0.5f}, 0, &out, false, WalkBoxes::kNoHeightLimit));
    EXPECT_EQ(out, (Vector3{0.5f, 0, 0.5f})) << "no triangle: the point itself";
    EXPECT_TRUE(boxes.GetPosOnWalkBoxes({0.5f, 0, 0.5f}, 0, &out, true, WalkBoxes::kNoHeightLimit));
    // A ray parallel to every plane gives no candidate and leaves out alone.
    boxes.EnableAll();
    out = Vector3(7, 7, 7);
    EXPECT_FALSE(boxes.GetRayPos({0, 1, 0}, {1, 0, 0}, 0, &out, false, WalkBoxes::kNoHeightLimit));
    EXPECT_EQ(out, (Vector3{7, 7, 7}));
    EXPECT_FALSE(WalkBoxes().GetPosOnWalkBoxes({0, 0, 0}, 0, &out, false, WalkBoxes::kNoHeightLimit));
    EXPECT_EQ(out, (Vector3{7, 7, 7})) << "no triangles: out untouched";
}

TEST_F(WalkBoxesTest, ClickPositionsHitOrFallBackToTheNearestEdge) {
    // A camera at the origin looking along +Z (60 degrees: tan 22.5 = 0.41421, so the focal
    // length is 360 / 0.41421 = 869.1 pixels on a 1280 x 720 viewport) over a square one unit
    // below it between z 2 and 3.
    CameraDisplay::SetViewportSize(1280, 720);
    CameraDisplay::SetGameWindowPresent(true);
    Camera camera;
    camera.SetFieldOfView(60.0f);
    camera.SetNearClip(0.01f);
    camera.SetFarClip(200.0f);
    camera.SetAspectRatio(1280.0f / 720.0f);
    WalkBoxes boxes;
    boxes.AddTri({-0.5f, -1, 2}, {-0.5f, -1, 3}, {0.5f, -1, 2}, false);
    boxes.AddTri({0.5f, -1, 3}, {0.5f, -1, 2}, {-0.5f, -1, 3}, false);
    Vector3 out;
    // Pixel (640, 707): 347 pixels below the centre, so the ray drops 1 in 869.1 / 347 = 2.505.
    ASSERT_TRUE(boxes.GetClickPos({0.5f, 0.9833f}, camera, &out));
    ExpectNear(out, {0, -1, 2.5046f}, "a direct hit", 1e-3f);
    // Near the top the ray rises: the nearest edge on the screen is the far edge, z 3.
    ASSERT_TRUE(boxes.GetClickPos({0.5f, 0.02f}, camera, &out));
    ExpectNear(out, {0, -1, 3}, "the far edge below the cursor", 1e-3f);
    // Disabled triangles are neither hit nor offered.
    boxes.SetTriDisabled(0, true);
    boxes.SetTriDisabled(1, true);
    out = Vector3(7, 7, 7);
    EXPECT_FALSE(boxes.GetClickPos({0.5f, 0.9833f}, camera, &out));
    EXPECT_EQ(out, (Vector3{7, 7, 7}));
    CameraDisplay::Reset();
}

TEST_F(WalkBoxesTest, EnablingAreasAndSingleTriangles) {
    WalkBoxes boxes = SquareAndTriangle();
    boxes.mTris[2].mFlags.mFlags |= WalkBoxes::eTriFlag_Degenerate; // stands for a rebuilt flag
    // A box about (1.8, 0, 0.1) in a frame moved by (1, 0, 0): touches only the triangle at x 1..2.
    const BoundingBox box({0.7f, -0.1f, 0.0f}, {0.9f, 0.1f, 0.2f});
    const Transform frame(Quaternion::Identity, {1, 0, 0});
    boxes.SetAreaEnabled(BoundingBox({10, 10, 10}, {11, 11, 11}), frame, false);
    for (const WalkBoxes::Tri& tri : boxes.mTris) {
        EXPECT_EQ(tri.mFlags.mFlags & WalkBoxes::eTriFlag_Disabled, 0u) << "a box touching nothing";
    }
    boxes.SetAreaEnabled(box, frame, false);
    EXPECT_EQ(boxes.mTris[0].mFlags.mFlags & WalkBoxes::eTriFlag_Disabled, 0u);
    EXPECT_NE(boxes.mTris[2].mFlags.mFlags & WalkBoxes::eTriFlag_Disabled, 0u);
    boxes.SetAreaEnabled(box, frame, true);
    EXPECT_EQ(boxes.mTris[2].mFlags.mFlags & WalkBoxes::eTriFlag_Disabled, 0u);
    boxes.SetTriDisabled(0, true);
    boxes.SetTriDisabled(3, true);  // out of range: nothing
    boxes.SetTriDisabled(-1, true); // nothing
    boxes.EnableAll();
    for (const WalkBoxes::Tri& tri : boxes.mTris) {
        EXPECT_EQ(tri.mFlags.mFlags & WalkBoxes::eTriFlag_Disabled, 0u);
    }
    EXPECT_NE(boxes.mTris[2].mFlags.mFlags & WalkBoxes::eTriFlag_Degenerate, 0u) << "EnableAll leaves 0x40";
}

// Rebuilt data broken in each way the rebuild rules out fails its check; an edit that does
// not rebuild leaves data that fails until the caller's Update.
TEST_F(WalkBoxesTest, BrokenRebuiltDataFailsItsChecks) {
    struct Case {
        const char* mName;
        void (*mBreak)(WalkBoxes&);
        const char* mFragment;
    };
    const Case cases[] = {
        {"vertex index", [](WalkBoxes& b) { b.mTris[1].mVerts[2] = 4; }, "vertex index of a triangle"},
        {"normal index", [](WalkBoxes& b) { b.mTris[0].mNormal = b.mNormals.GetSize(); }, "indexes mNormals"},
        {"corner inset", [](WalkBoxes& b) { b.mTris[0].mVertOffsets[2] = -1; }, "index mNormals"},
        {"wrong normal", [](WalkBoxes& b) { b.mTris[0].mNormal = b.mTris[0].mEdgeInfo[0].mEdgeDir; },
         "normal is that of its corners"},
        {"unrebuilt move",
         [](WalkBoxes& b) {
             b.SetVertPos(0, {0, 1, 0});
         },
         "normal is that of its corners"},
        {"lost neighbour", [](WalkBoxes& b) { b.mTris[0].mEdgeInfo[1].mFlags = 0; }, "shared exactly"},
        {"outline shared", [](WalkBoxes& b) { b.mTris[0].mEdgeInfo[0].mFlags = WalkBoxes::eEdgeFlag_Shared; },
         "shared exactly"},
        {"self neighbour", [](WalkBoxes& b) { b.mTris[0].mEdgeInfo[1].mEdgeDest = 0; }, "another triangle"},
        {"wrong edge", [](WalkBoxes& b) { b.mTris[0].mEdgeInfo[1].mEdgeDestEdge = 0; }, "same two vertices"},
        {"edge ends",
         [](WalkBoxes& b) { std::swap(b.mTris[0].mEdgeInfo[2].mV1, b.mTris[0].mEdgeInfo[2].mV2); },
         "runs from corner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        WalkBoxes boxes = Square();
        boxes.Validate();
        EXPECT_CHECK_FAILS((c.mBreak(boxes), boxes.Validate()), c.mFragment);
    }
}

TEST_F(WalkBoxesTest, EditingOperations) {
    WalkBoxes boxes = SquareAndTriangle();
    boxes.mTris[0].mQuadBuddy = 1;
    boxes.SelectTri(0, true);
    EXPECT_EQ(Items(boxes.GetSelectedTris()), (std::vector<int32_t>{0, 1})) << "with its quad buddy";
    EXPECT_EQ(Items(boxes.GetSelectedVerts()), (std::vector<int32_t>{1, 2, 3})) << "the buddy's vertices";
    EXPECT_EQ(Items(boxes.GetSelectedTriVerts()), (std::vector<int32_t>{0, 1, 2, 3}));
    boxes.SelectTri(2, true);
    EXPECT_EQ(Items(boxes.GetSelectedTris()), (std::vector<int32_t>{2}));
    EXPECT_EQ(Items(boxes.GetTrisUsingVert(2)), (std::vector<int32_t>{0, 1, 2}));

    float distance = 0;
    EXPECT_EQ(boxes.PickVert({2, 1, 0}, {0, -1, 0}, &distance), 4);
    EXPECT_NEAR(distance, 0.0f, 1e-6f);
    EXPECT_EQ(boxes.PickVert({5, 1, 5}, {0, -1, 0}, &distance), -1);
    EXPECT_EQ(boxes.PickTri({0.9f, 1, 0.9f}, {0, -1, 0}, &distance), 1);
    EXPECT_EQ(boxes.PickTri({3, 1, 3}, {0, -1, 0}, &distance), -1);
    // The edge (2,0,0)-(1,0,0), edge 2 of triangle 2, under a ray at (1.5, 1, 0.1).
    EXPECT_EQ(boxes.PickEdge({1.5f, 1, 0.1f}, {0, -1, 0}, &distance), 2 + 256 * 2);
    EXPECT_NEAR(distance, 0.1f, 1e-4f);
    EXPECT_EQ(Items(boxes.PickEdgeVerts({1.5f, 1, 0.1f}, {0, -1, 0}, &distance)),
              (std::vector<int32_t>{2, 4}));
    EXPECT_TRUE(boxes.IsInsideTriByEdgeDirs(2, {1.2f, 3, 0.2f}));
    EXPECT_FALSE(boxes.IsInsideTriByEdgeDirs(2, {0.5f, 0, 0.2f}));

    // Moving vertex 4 by a delta that lands near vertex 3 snaps onto it.
    boxes.SelectVert(4, true);
    // (2,0,0) moved near (0,0,1) snaps onto it, which would turn triangle 2 over: refused.
    Vector3 delta(-1.98f, 0, 0.98f);
    boxes.SnapSelectedMove(&delta, true);
    ExpectNear(delta, {0, 0, 0}, "a snap that would turn the triangle over is refused");
    delta = Vector3(-0.98f, 0, 0.98f);
    boxes.SnapSelectedMove(&delta, true);
    ExpectNear(delta, {-1, 0, 1}, "snapped onto (1,0,1)");
    delta = Vector3(0.03f, 0, 0);
    boxes.SnapSelectedMove(&delta, false);
    ExpectNear(delta, {0.03f, 0, 0}, "no snap");
    boxes.MoveSelectedVerts(delta);
    ExpectNear(boxes.mVerts[4].mPos, {2.03f, 0, 0}, "moved and rebuilt");
    const float angle = std::atan2(1.0f, 1.03f); // the corner at (2.03, 0, 0)
    ExpectCorner(boxes, 2, 2, {-std::cos(angle * 0.5f), 0, std::sin(angle * 0.5f)},
                 1.0f / std::sin(angle * 0.5f));

    // Splitting vertex 2 (used by all three triangles): the first keeps it, the others copy.
    boxes.SelectVert(2, true);
    boxes.SplitSelectedVerts();
    EXPECT_EQ(boxes.mVerts.GetSize(), 7);
    EXPECT_EQ(boxes.mTris[0].mVerts[2], 2);
    EXPECT_EQ(boxes.mTris[1].mVerts[1], 5);
    EXPECT_EQ(boxes.mTris[2].mVerts[0], 6);
    EXPECT_EQ(boxes.mVerts[5].mFlags.mFlags, uint32_t{WalkBoxes::eVertFlag_Split});
    EXPECT_NE(boxes.mVerts[2].mFlags.mFlags & WalkBoxes::eVertFlag_Split, 0u);
    boxes.WeldVerts();
    EXPECT_EQ(boxes.mVerts.GetSize(), 5);
    EXPECT_EQ(boxes.mTris[2].mVerts[0], 2);

    boxes.RemoveTri(2);
    EXPECT_EQ(boxes.mTris.GetSize(), 2);
    EXPECT_EQ(boxes.mVerts.GetSize(), 4) << "the vertex only triangle 2 used is gone";
    boxes.Update();
    boxes.Validate();
    ExpectEdge(boxes, 1, 0, -1, 0, {0, 0, -1});

    Vector3 a, b;
    boxes.GetEdgePortal(0, 0, 0.25f, &a, &b);
    ExpectNear(a, {0, 0, 0.25f}, "portal start");
    ExpectNear(b, {0, 0, 0.75f}, "portal end");
    EXPECT_EQ(boxes.GetTriText(0), String("(0.000000,0.000000,0.000000), (0.000000,0.000000,1.000000), "
                                          "(1.000000,0.000000,0.000000)"));
}

// --- Stored form ---

std::vector<ClassEntry> BoxClasses() {
    using Edge = WalkBoxes::Edge;
    return {
        {Type<WalkBoxes>()->mHash, LayoutCrc(true, {{"mName", Type<String>(), true},
                                                    {"mTris", Type<DCArray<WalkBoxes::Tri>>(), true},
                                                    {"mVerts", Type<DCArray<WalkBoxes::Vert>>(), true},
                                                    {"mNormals", Type<DCArray<Vector3>>(), true},
                                                    {"mQuads", Type<DCArray<WalkBoxes::Quad>>(), true}})},
        {Type<WalkBoxes::Tri>()->mHash,
         LayoutCrc(true, {{"mFootstepMaterial", Type<SoundFootstepsEnumMaterial>(), true},
                          {"mFlags", Type<Flags>(), false},
                          {"mNormal", Type<int32_t>(), false},
                          {"mQuadBuddy", Type<int32_t>(), false},
                          {"mMaxRadius", Type<float>(), false},
                          {"mVerts", Type<SArray<int32_t, 3>>(), true},
                          {"mEdgeInfo", Type<SArray<Edge, 3>>(), true},
                          {"mVertOffsets", Type<SArray<int32_t, 3>>(), true},
                          {"mVertScales", Type<SArray<float, 3>>(), true}})},
        Current(Type<SoundFootstepsEnumMaterial>()),
        {hand_made_scene::kFlagsKey, hand_made_scene::kFlagsVersion},
        {Type<Edge>()->mHash, LayoutCrc(true, {{"mV1", Type<int32_t>(), false},
                                               {"mV2", Type<int32_t>(), false},
                                               {"mEdgeDest", Type<int32_t>(), false},
                                               {"mEdgeDestEdge", Type<int32_t>(), false},
                                               {"mEdgeDir", Type<int32_t>(), false},
                                               {"mMaxRadius", Type<float>(), false}})},
        {Type<WalkBoxes::Vert>()->mHash,
         LayoutCrc(true, {{"mFlags", Type<Flags>(), false}, {"mPos", Type<Vector3>(), false}})},
        {Type<WalkBoxes::Quad>()->mHash, LayoutCrc(true, {{"mVerts", Type<SArray<int32_t, 4>>(), true}})},
    };
}

void PutI32(ByteVector& bytes, int32_t value) {
    PutU32(bytes, static_cast<uint32_t>(value));
}

void PutVector(ByteVector& bytes, const Vector3& v) {
    PutFloat(bytes, v.x);
    PutFloat(bytes, v.y);
    PutFloat(bytes, v.z);
}

// One stored triangle on vertices v with wrong derived data throughout.
void PutTri(ByteVector& bytes, int32_t material, int32_t buddy, const int32_t v[3]) {
    ByteVector enumBlock;
    PutI32(enumBlock, material);
    PutBlock(bytes, enumBlock);
    PutU32(bytes, 0x20); // mFlags: disabled, kept
    PutI32(bytes, 55);   // mNormal: wrong
    PutI32(bytes, buddy);
    PutFloat(bytes, 7.0f); // mMaxRadius: wrong
    ByteVector verts;
    for (int k = 0; k < 3; ++k) {
        PutI32(verts, v[k]);
    }
    PutBlock(bytes, verts);
    ByteVector edges;
    for (int k = 0; k < 3; ++k) {
        PutI32(edges, 9); // mV1, mV2, mEdgeDest, mEdgeDestEdge, mEdgeDir: wrong
        PutI32(edges, 9);
        PutI32(edges, 9);
        PutI32(edges, 9);
        PutI32(edges, 77);
        PutFloat(edges, 3.5f); // mMaxRadius: kept
    }
    PutBlock(bytes, edges);
    ByteVector offsets;
    ByteVector scales;
    for (int k = 0; k < 3; ++k) {
        PutI32(offsets, 40);
        PutFloat(scales, 9.0f);
    }
    PutBlock(bytes, offsets);
    PutBlock(bytes, scales);
}

struct FixtureOptions {
    int32_t mTriCount = 2;
    int32_t mBadVertex = 1;   // vertex index of triangle 1's corner 0
    int32_t mBadQuadVert = 0; // first vertex of the quad
    int32_t mBuddy = 1;       // quad buddy of triangle 0
    Vector3 mLastVertex = {1, 0, 1};
};

// Section 1 of "floor": the unit square's four vertices, its two triangles (wrong derived
// data, the first made of "Wood", 18), a one-entry wrong normals table and one quad over the
// four vertices.
ByteVector BoxSection(const FixtureOptions& options = {}) {
    ByteVector section;
    ByteVector name;
    PutString(name, "floor");
    PutBlock(section, name);
    ByteVector tris;
    PutI32(tris, options.mTriCount);
    const int32_t first[3] = {0, 1, 2};
    const int32_t second[3] = {3, 2, options.mBadVertex};
    PutTri(tris, 18, options.mBuddy, first);
    PutTri(tris, 1, 0, second);
    PutBlock(section, tris);
    ByteVector verts;
    PutI32(verts, 4);
    const Vector3 positions[4] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, options.mLastVertex};
    for (const Vector3& position : positions) {
        PutU32(verts, 0);
        PutVector(verts, position);
    }
    PutBlock(section, verts);
    ByteVector normals;
    PutI32(normals, 1);
    PutVector(normals, {5, 5, 5});
    PutBlock(section, normals);
    ByteVector quads;
    PutI32(quads, 1);
    ByteVector quad;
    PutI32(quad, options.mBadQuadVert);
    PutI32(quad, 1);
    PutI32(quad, 2);
    PutI32(quad, 3);
    PutBlock(quads, quad);
    PutBlock(section, quads);
    return section;
}

ByteVector BoxFile(const FixtureOptions& options = {}) {
    return MakeFile(BoxClasses(), BoxSection(options));
}

TEST_F(WalkBoxesTest, StoredLayoutMatchesTheDescriptions) {
    // The hand-written member lists are the ones the descriptions store.
    for (const ClassEntry& entry : BoxClasses()) {
        MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(entry.mKey);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(entry.mVersionCrc, Current(type).mVersionCrc) << type->mpTypeName;
    }
    EXPECT_STREQ(Type<WalkBoxes>()->mpExtension, "wbox");
}

TEST_F(WalkBoxesTest, HandMadeFileReadsRebuiltWithoutQuads) {
    WalkBoxes boxes;
    const ReadResult read = Read(BoxFile(), &boxes, Type<WalkBoxes>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    boxes.Validate();
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(boxes.mName, String("floor"));
    EXPECT_TRUE(boxes.mQuads.IsEmpty());
    EXPECT_EQ(boxes.mVerts.GetSize(), 4) << "the quad's corners are found again by position";
    ASSERT_EQ(boxes.mTris.GetSize(), 4) << "two stored triangles and two from the quad";
    EXPECT_EQ(boxes.mTris[0].mFootstepMaterial.mVal, 18);
    EXPECT_EQ(boxes.mTris[0].mQuadBuddy, 1);
    EXPECT_NE(boxes.mTris[0].mFlags.mFlags & WalkBoxes::eTriFlag_Disabled, 0u) << "stored flags are kept";
    EXPECT_FLOAT_EQ(boxes.mTris[0].mEdgeInfo[0].mMaxRadius, 3.5f) << "an edge's radius is kept as loaded";
    // The quad's triangles: new, over (q0, q1, q2) and (q3, q2, q1).
    for (int32_t t = 2; t < 4; ++t) {
        EXPECT_EQ(boxes.mTris[t].mFootstepMaterial.mVal, 1);
        EXPECT_EQ(boxes.mTris[t].mQuadBuddy, -1);
        EXPECT_EQ(boxes.mTris[t].mFlags.mFlags, 0u);
    }
    EXPECT_EQ(boxes.mTris[2].mVerts[0], 0);
    EXPECT_EQ(boxes.mTris[2].mVerts[2], 2);
    EXPECT_EQ(boxes.mTris[3].mVerts[0], 3);
    EXPECT_EQ(boxes.mTris[3].mVerts[2], 1);
    // Derived data rebuilt. The quad's triangles repeat the stored ones, so every edge is
    // shared and no corner meets an outline: all corners keep their plain insets.
    const Vector3 insets[2][3] = {{{kInvSqrt2, 0, kInvSqrt2}, {kSin22, 0, -kCos22}, {-kCos22, 0, kSin22}},
                                  {{-kInvSqrt2, 0, -kInvSqrt2}, {-kSin22, 0, kCos22}, {kCos22, 0, -kSin22}}};
    const float scales[3] = {kSqrt2, kScale45, kScale45};
    const Vector3 edgeDirs[2][3] = {{{0, 0, 1}, {kInvSqrt2, 0, -kInvSqrt2}, {-1, 0, 0}},
                                    {{0, 0, -1}, {-kInvSqrt2, 0, kInvSqrt2}, {1, 0, 0}}};
    for (int32_t t = 0; t < 4; ++t) {
        const WalkBoxes::Tri& tri = boxes.mTris[t];
        EXPECT_FLOAT_EQ(tri.mMaxRadius, 100000.0f);
        ASSERT_GE(tri.mNormal, 0);
        ExpectNear(boxes.mNormals[tri.mNormal], {0, 1, 0}, "normal");
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(tri.mEdgeInfo[k].mV1, tri.mVerts[k]);
            EXPECT_EQ(tri.mEdgeInfo[k].mV2, tri.mVerts[(k + 1) % 3]);
            EXPECT_NE(tri.mEdgeInfo[k].mFlags & WalkBoxes::eEdgeFlag_Shared, 0u);
            ExpectNear(boxes.mNormals[tri.mEdgeInfo[k].mEdgeDir], edgeDirs[t % 2][k], "edge direction");
            ExpectCorner(boxes, t, k, insets[t % 2][k], scales[k]);
        }
    }
    // Each edge leads to the last other triangle in order that shares it.
    EXPECT_EQ(boxes.mTris[0].mEdgeInfo[1].mEdgeDest, 3);
    EXPECT_EQ(boxes.mTris[1].mEdgeInfo[1].mEdgeDest, 3);
    EXPECT_EQ(boxes.mTris[3].mEdgeInfo[1].mEdgeDest, 2);
    EXPECT_EQ(boxes.mTris[0].mEdgeInfo[0].mEdgeDest, 2);
    EXPECT_EQ(boxes.mTris[0].mEdgeInfo[0].mEdgeDestEdge, 0);

    // Written, it holds no quads, and it reads back and writes again byte for byte.
    const WriteResult written = Write(&boxes, Type<WalkBoxes>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    const ByteVector section = Section1(written.mFile);
    const ByteVector noQuads = {8, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_GE(section.size(), noQuads.size());
    EXPECT_TRUE(std::equal(noQuads.begin(), noQuads.end(), section.end() - 8)) << Hex(section);
    WalkBoxes again;
    ASSERT_EQ(Read(written.mFile, &again, Type<WalkBoxes>()).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Write(&again, Type<WalkBoxes>()).mFile, written.mFile);
}

// A "wbox" section without stored triangles: the given vertices and quads.
ByteVector QuadSection(const std::vector<Vector3>& positions,
                       const std::vector<std::array<int32_t, 4>>& quads) {
    ByteVector section;
    ByteVector name;
    PutString(name, "quads");
    PutBlock(section, name);
    ByteVector tris;
    PutI32(tris, 0);
    PutBlock(section, tris);
    ByteVector verts;
    PutI32(verts, static_cast<int32_t>(positions.size()));
    for (const Vector3& position : positions) {
        PutU32(verts, 0);
        PutVector(verts, position);
    }
    PutBlock(section, verts);
    ByteVector normals;
    PutI32(normals, 0);
    PutBlock(section, normals);
    ByteVector quadBlock;
    PutI32(quadBlock, static_cast<int32_t>(quads.size()));
    for (const std::array<int32_t, 4>& q : quads) {
        ByteVector quad;
        for (const int32_t v : q) {
            PutI32(quad, v);
        }
        PutBlock(quadBlock, quad);
    }
    PutBlock(section, quadBlock);
    return section;
}

// A quad's corners are the first vertices within 1e-6 of them: exact repeats, near ones on both
// sides of a cell boundary, and coordinates large enough that only equal ones match.
TEST_F(WalkBoxesTest, QuadCornersFindTheFirstVertexNearThem) {
    const float below16 = std::nextafter(16.0f, 0.0f);  // 9.5e-7 below 16
    const float above16 = std::nextafter(16.0f, 32.0f); // 1.9e-6 above 16
    struct Case {
        const char* mpWhat;
        std::vector<Vector3> mVerts;
        std::array<int32_t, 4> mQuad;
        // The vertices of the quad's two triangles, (q0, q1, q2) and (q3, q2, q1).
        std::array<int32_t, 6> mExpected;
        int32_t mVertCount;
    };
    const Case cases[] = {
        {"distinct corners find themselves",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}},
         {0, 1, 2, 3},
         {0, 1, 2, 3, 2, 1},
         4},
        {"exact repeats find the first copy",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {0, 0, 0}, {1, 0, 1}},
         {4, 1, 2, 5},
         {0, 1, 2, 3, 2, 1},
         6},
        {"within 1e-6 across a cell boundary",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {3.9e-6f, 0, 0}, {4.5e-6f, 0, 0}},
         {5, 1, 2, 3},
         {4, 1, 2, 3, 2, 1},
         6},
        {"1.5e-6 apart is no match",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {1.5e-6f, 0, 1}},
         {0, 4, 2, 3},
         {0, 4, 2, 3, 2, 4},
         5},
        {"the lowest of several near ones",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {2, 0, 2}, {2, 0, 2.0000005f}, {2, 0, 1.9999995f}},
         {0, 1, 2, 6},
         {0, 1, 2, 4, 2, 1},
         7},
        {"just below 16 matches 16",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {16, 0, 0}, {below16, 0, 0}},
         {0, 1, 2, 4},
         {0, 1, 2, 3, 2, 1},
         5},
        {"just above 16 does not",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {16, 0, 0}, {above16, 0, 0}},
         {0, 1, 2, 4},
         {0, 1, 2, 4, 2, 1},
         5},
        {"large equal coordinates match, negative too",
         {{0, 0, 0}, {-5000, 0, 1e6f}, {1, 0, 0}, {1, 0, 1}, {-5000, 0, 1e6f}},
         {0, 4, 2, 3},
         {0, 1, 2, 3, 2, 1},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        WalkBoxes boxes;
        const ReadResult read =
            Read(MakeFile(BoxClasses(), QuadSection(c.mVerts, {c.mQuad})), &boxes, Type<WalkBoxes>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(boxes.mQuads.IsEmpty());
        ASSERT_EQ(boxes.mTris.GetSize(), 2);
        const std::array<int32_t, 6> got = {boxes.mTris[0].mVerts[0], boxes.mTris[0].mVerts[1],
                                            boxes.mTris[0].mVerts[2], boxes.mTris[1].mVerts[0],
                                            boxes.mTris[1].mVerts[1], boxes.mTris[1].mVerts[2]};
        EXPECT_EQ(got, c.mExpected);
        EXPECT_EQ(boxes.mVerts.GetSize(), c.mVertCount);
    }
}

// A grid of side x side distinct vertices and a quad over each cell of its last quarter of rows:
// the corners sit at the end of the array, where a scan from the first vertex takes longest. The
// position comparisons grow with the file, not with its square.
uint64_t QuadLoadComparisons(int32_t side) {
    std::vector<Vector3> positions;
    positions.reserve(static_cast<size_t>(side) * side);
    for (int32_t row = 0; row < side; ++row) {
        for (int32_t column = 0; column < side; ++column) {
            positions.emplace_back(0.01f * static_cast<float>(column), 0.0f, 0.01f * static_cast<float>(row));
        }
    }
    std::vector<std::array<int32_t, 4>> quads;
    for (int32_t row = side - side / 4 - 1; row < side - 1; ++row) {
        for (int32_t column = 0; column + 1 < side; ++column) {
            const int32_t v = row * side + column;
            quads.push_back({v, v + side, v + 1, v + side + 1});
        }
    }
    WalkBoxes boxes;
    const uint64_t rebuildsBefore = WalkBoxes::GetRebuildCount();
    const ReadResult read =
        Read(MakeFile(BoxClasses(), QuadSection(positions, quads)), &boxes, Type<WalkBoxes>());
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(WalkBoxes::GetRebuildCount() - rebuildsBefore, 1u) << "one rebuild after all quads";
    EXPECT_EQ(boxes.mTris.GetSize(), static_cast<int32_t>(2 * quads.size()));
    EXPECT_EQ(boxes.mVerts.GetSize(), side * side) << "every corner found again";
    const uint64_t tests = WalkBoxes::GetLoadVertexTests();
    // At most a few comparisons per vertex listed and per corner looked up.
    EXPECT_LE(tests, 4 * (positions.size() + 6 * quads.size())) << side;
    return tests;
}

TEST_F(WalkBoxesTest, FindingQuadCornersAgainStaysNearLinear) {
    // 10,000 vertices and about 2,500 quads, then 40,000 and about 10,000: four times the file,
    // about four times the comparisons (a scan per corner would make it sixteen).
    const uint64_t small = QuadLoadComparisons(100);
    const uint64_t large = QuadLoadComparisons(200);
    ASSERT_GT(small, 0u);
    EXPECT_LT(static_cast<double>(large) / static_cast<double>(small), 5.0);
}

TEST_F(WalkBoxesTest, DamagedFilesFailCleanly) {
    struct Case {
        const char* mWhat;
        ByteVector mFile;
    };
    FixtureOptions pastVertex;
    pastVertex.mBadVertex = 4;
    FixtureOptions negativeVertex;
    negativeVertex.mBadVertex = -1;
    FixtureOptions badQuad;
    badQuad.mBadQuadVert = 4;
    FixtureOptions hugeCount;
    hugeCount.mTriCount = 0x7fffffff;
    FixtureOptions pastBytes;
    pastBytes.mTriCount = 3;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    FixtureOptions nanVertex;
    nanVertex.mLastVertex = {nan, 0, 1};
    FixtureOptions infVertex;
    infVertex.mLastVertex = {1, -inf, 1};
    const std::vector<Case> cases = {
        {"a triangle vertex past the vertex array", BoxFile(pastVertex)},
        {"a negative triangle vertex", BoxFile(negativeVertex)},
        {"a quad vertex past the vertex array", BoxFile(badQuad)},
        {"a huge triangle count", BoxFile(hugeCount)},
        {"a triangle count past the bytes", BoxFile(pastBytes)},
        {"a vertex that is not a number", BoxFile(nanVertex)},
        {"a vertex at minus infinity", BoxFile(infVertex)},
        {"a quad corner that is not a number",
         MakeFile(BoxClasses(), QuadSection({{0, 0, 0}, {0, 0, 1}, {nan, 0, 0}, {1, 0, 1}}, {{0, 1, 2, 3}}))},
        {"a truncated file", MakeFile(BoxClasses(),
                                      [] {
                                          ByteVector section = BoxSection();
                                          section.resize(section.size() - 30);
                                          return section;
                                      }())},
    };
    for (const Case& test : cases) {
        WalkBoxes boxes;
        boxes.AddTri({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, false);
        const ReadResult read = Read(test.mFile, &boxes, Type<WalkBoxes>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << test.mWhat;
        EXPECT_TRUE(boxes.mTris.IsEmpty() && boxes.mVerts.IsEmpty() && boxes.mNormals.IsEmpty())
            << test.mWhat;
    }
    // A quad buddy outside the triangle array reads as none.
    FixtureOptions badBuddy;
    badBuddy.mBuddy = 2;
    WalkBoxes boxes;
    ASSERT_EQ(Read(BoxFile(badBuddy), &boxes, Type<WalkBoxes>()).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(boxes.mTris[0].mQuadBuddy, -1);
    EXPECT_EQ(boxes.mTris[1].mQuadBuddy, 0);
}

TEST_F(WalkBoxesTest, ObjectNameOperationRenames) {
    WalkBoxes boxes;
    String name("hall.wbox");
    EXPECT_EQ(Meta::PerformOperation(&boxes, Type<WalkBoxes>(), nullptr, MetaOperation_SetObjectName, &name),
              MetaOpResult_Succeed);
    EXPECT_EQ(boxes.mName, name);
}

TEST_F(WalkBoxesTest, FuzzCorpus) {
    test::ReplayFuzzCorpus("WalkBoxes", WalkBoxesFuzzCheck);
    test::ReplayMutatedFuzzCorpus("WalkBoxes", 65u, 400, WalkBoxesFuzzCheck);
}

} // namespace
} // namespace walk_boxes_test

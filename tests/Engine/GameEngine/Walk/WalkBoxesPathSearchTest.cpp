// The walk-box path search on small hand-made surfaces of unit cells (two triangles each, cut
// along one diagonal): the same-triangle paths, clamping of the ends, the fallback to the
// nearest reachable triangle, string pulling around a corner and over a change of slope, the
// curved and animation-driven builders, avoidance, the single-segment requests, and that a
// search after the first takes nothing from the general heap. The walking branches run with a
// stand-in walk animator installed through WalkAnimatorLink::SetFinder.
//
// Expected points are worked out by hand from the cell layout (see each test).
#include "Core/Memory/EngineHeap.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Walk/PathRequest.h"
#include "GameEngine/Walk/PathSegment.h"
#include "GameEngine/Walk/WalkAnimatorLink.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "GameEngine/Walk/WalkPath.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace path_search_test {
namespace {

constexpr float kEps = 1e-5f;

// One unit cell with its corner at (x, z); slash cuts it from (x, z) to (x + 1, z + 1), else
// from (x + 1, z) to (x, z + 1). height gives the y of a corner.
struct Cell {
    float x;
    float z;
    bool slash = true;
};

float Flat(float, float) {
    return 0.0f;
}

// Triangles wound so that their normals point up; shared corners become shared vertices.
void AddCell(WalkBoxes& boxes, const Cell& cell, float (*height)(float, float)) {
    auto at = [&](float x, float z) { return Vector3(x, height(x, z), z); };
    const Vector3 p00 = at(cell.x, cell.z);
    const Vector3 p10 = at(cell.x + 1.0f, cell.z);
    const Vector3 p01 = at(cell.x, cell.z + 1.0f);
    const Vector3 p11 = at(cell.x + 1.0f, cell.z + 1.0f);
    if (cell.slash) {
        boxes.AddTri(p00, p01, p11, false); // upper left (z - z0 > x - x0)
        boxes.AddTri(p00, p11, p10, false); // lower right
    } else {
        boxes.AddTri(p00, p01, p10, false); // lower left
        boxes.AddTri(p10, p01, p11, false); // upper right
    }
}

void MakeBoxes(WalkBoxes& boxes, const std::vector<Cell>& cells, float (*height)(float, float) = &Flat) {
    for (const Cell& cell : cells) {
        AddCell(boxes, cell, height);
    }
}

// A strip of count cells along +x, from x = 0, z in [0, 1].
std::vector<Cell> Strip(int count) {
    std::vector<Cell> cells;
    for (int i = 0; i < count; ++i) {
        cells.push_back({static_cast<float>(i), 0.0f});
    }
    return cells;
}

// An L: the cell at the origin, the one east of it, and the one north of that (cut the other
// way), so a path from the first to the last turns round the corner (1, 1).
std::vector<Cell> LShape() {
    return {{0.0f, 0.0f, true}, {1.0f, 0.0f, true}, {1.0f, 1.0f, false}};
}

void ExpectVec(const Vector3& actual, const Vector3& expected, float tolerance = kEps) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Each segment's start meets the end of the one before.
void ExpectChained(const WalkPath& path) {
    for (int32_t i = 1; i < path.GetNumSegments(); ++i) {
        ExpectVec(path.GetSegment(i)->GetStart(), path.GetSegment(i - 1)->GetEnd());
    }
}

// The stand-in walk animator: answers from its fields and records the windows asked for.
class StandInWalkAnimator : public WalkAnimatorLink {
public:
    BlendGraphManagerInst* GetModeGraph(int32_t mode) override { return mode == 4 ? mpModeGraph : nullptr; }
    float GetArriveDistance() override { return mArriveDistance; }
    bool HasPhase(BlendGraphManagerInst* inst, int32_t phase) override {
        return inst != nullptr && (mPhases & (1u << phase)) != 0;
    }
    int32_t GetState(BlendGraphManagerInst*) override { return mState; }
    void GetStartWindows(BlendGraphManagerInst*, int32_t phase, float turnDegrees,
                         Map<int32_t, WindowTrackingData>& out) override {
        mAskedPhase = phase;
        mAskedDegrees = turnDegrees;
        for (const auto& [key, window] : mWindows) {
            out[key] = window;
        }
    }

    BlendGraphManagerInst* mpModeGraph = nullptr;
    float mArriveDistance = 1.5f;
    uint32_t mPhases = 0;
    int32_t mState = 0;
    std::map<int32_t, WindowTrackingData> mWindows;
    int32_t mAskedPhase = -1;
    float mAskedDegrees = -1.0f;
};

StandInWalkAnimator* gStandIn = nullptr;
WalkAnimatorLink* FindStandIn(Agent&) {
    return gStandIn;
}

// Opaque instances: the stand-in never dereferences them.
BlendGraphManagerInst* FakeInst(uintptr_t n) {
    return reinterpret_cast<BlendGraphManagerInst*>(n * 64);
}

WindowTrackingData Window(float travel, float second, const Vector3& offset) {
    WindowTrackingData window;
    window.mFloats[1] = travel;
    window.mFloats[3] = second;
    window.mVectors[1] = offset;
    return window;
}

class PathSearchTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterWalkTypes();
        mSavedCurves = WalkPath::sUseCurves;
        WalkPath::sUseCurves = 0;
        WalkAnimatorLink::SetFinder(nullptr);
        gStandIn = nullptr;
    }
    void TearDown() override {
        WalkAnimatorLink::SetFinder(nullptr);
        gStandIn = nullptr;
        WalkPath::sUseCurves = mSavedCurves;
        SceneFixture::TearDown();
    }

    // A request for the path from start to goal with the radius, filling mPath.
    PathRequest Request(const Vector3& start, const Vector3& goal, float radius, int32_t flags = 0) {
        PathRequest request;
        request.mStart = request.mRequestedStart = start;
        request.mEnd = request.mRequestedEnd = goal;
        request.mRadius = radius;
        request.mFlags = flags;
        request.mpPath = &mPath;
        return request;
    }

    // One agent, "walker", in an open scene, turned by yaw about +Y; the stand-in answers for it.
    Agent* Walker(float yaw) {
        if (mpWalker == nullptr) {
            Scene* scene = MakeScene("walk.scene");
            AddEntry(scene, "walker");
            Scene::RequestAdd(AddressOf("walk.scene"), String(), 1000, false, false, false);
            if (ScriptManager::GetState() == nullptr) {
                ScriptManager::Initialize(false, false);
            }
            Scene::ProcessPendingRequests(0.0f);
            Scene::AgentInfo* entry = scene->FindAgentInfo(Symbol("walker"));
            mpWalker = entry != nullptr ? entry->mpAgent : nullptr;
        }
        if (mpWalker != nullptr) {
            Quaternion rotation;
            rotation.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), yaw);
            mpWalker->mpNode->SetWorldTransform(Transform(rotation, mpWalker->GetWorldPosition()), true);
        }
        gStandIn = &mStandIn;
        WalkAnimatorLink::SetFinder(&FindStandIn);
        return mpWalker;
    }

    WalkBoxes mBoxes;
    WalkPath mPath;
    StandInWalkAnimator mStandIn;
    Agent* mpWalker = nullptr;
    int32_t mSavedCurves = 0;
};

// ---------------------------------------------------------------------------------------------
// Same triangle, clamping, unreachable goals

TEST_F(PathSearchTest, SameTriangleIsOneSegmentWithoutSearch) {
    MakeBoxes(mBoxes, Strip(2));
    // Both points in the lower-right triangle of the first cell (z < x).
    const Vector3 start(0.6f, 0.0f, 0.2f);
    const Vector3 goal(0.9f, 0.0f, 0.5f);
    const int32_t tri = mBoxes.FindTri(start);

    PathRequest straight = Request(start, goal, 0.1f);
    ASSERT_TRUE(mBoxes.FindPath(straight));
    ASSERT_EQ(mPath.GetNumSegments(), 1);
    EXPECT_EQ(mPath.GetSegmentKind(0), WalkPath::eSegmentStraight);
    auto* segment = static_cast<PathSegment*>(mPath.GetSegment(0));
    ExpectVec(segment->GetStart(), start);
    ExpectVec(segment->GetEnd(), goal);
    EXPECT_EQ(segment->GetTriIndex(), tri);
    EXPECT_EQ(mPath.GetTriangles().count(tri), 1u);
    for (int32_t i = 0; i < mBoxes.mTris.GetSize(); ++i) {
        EXPECT_EQ(mBoxes.mTris[i].mFlags.mFlags & WalkBoxes::eTriFlag_Visited, 0u) << i;
    }
    // The path's end direction is that of its last segment, normalised.
    ExpectVec(mPath.mEndDir, Vector3(0.70710677f, 0.0f, 0.70710677f));

    // Curved: one Hermite segment from the agent's facing (none: forward) to the end facing.
    WalkPath::sUseCurves = 1;
    PathRequest curved = Request(start, goal, 0.1f);
    Quaternion endFacing;
    endFacing.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.5707964f);
    curved.mEndRotation = endFacing;
    ASSERT_TRUE(mBoxes.FindPath(curved));
    ASSERT_EQ(mPath.GetNumSegments(), 1);
    ASSERT_EQ(mPath.GetSegmentKind(0), WalkPath::eSegmentHermite);
    ExpectVec(mPath.GetSegment(0)->GetStartDir(), Vector3(0.0f, 0.0f, 1.0f));
    ExpectVec(mPath.GetSegment(0)->GetEndDir(), Vector3(1.0f, 0.0f, 0.0f));
    ExpectVec(mPath.mEndDir, Vector3(1.0f, 0.0f, 0.0f));
}

TEST_F(PathSearchTest, SameTriangleWithPathingFlagButNoAgentLosesTheFlag) {
    MakeBoxes(mBoxes, Strip(1));
    PathRequest request = Request(Vector3(0.6f, 0.0f, 0.2f), Vector3(0.9f, 0.0f, 0.5f), 0.0f,
                                  PathRequest::eFlag_UsePathingGraph);
    request.mpPathingInst = FakeInst(1);
    ASSERT_TRUE(mBoxes.FindPath(request));
    EXPECT_EQ(request.mFlags & PathRequest::eFlag_UsePathingGraph, 0);
    ASSERT_EQ(mPath.GetNumSegments(), 1);
    EXPECT_EQ(mPath.GetSegmentKind(0), WalkPath::eSegmentStraight);
}

TEST_F(PathSearchTest, StartOffTheSurfaceIsClampedOnto) {
    MakeBoxes(mBoxes, Strip(3));
    const Vector3 goal(2.5f, 0.0f, 0.5f);

    // Without the pathing flag: the nearest point of the surface, and the path begins there.
    PathRequest request = Request(Vector3(-0.5f, 0.0f, 0.5f), goal, 0.0f);
    ASSERT_TRUE(mBoxes.FindPath(request));
    ExpectVec(request.mStart, Vector3(0.0f, 0.0f, 0.5f));
    ExpectVec(request.mRequestedStart, Vector3(-0.5f, 0.0f, 0.5f));
    ASSERT_EQ(mPath.GetNumSegments(), 1);
    ExpectVec(mPath.GetSegment(0)->GetStart(), Vector3(0.0f, 0.0f, 0.5f));
    ExpectVec(mPath.GetSegment(0)->GetEnd(), goal);

    // Above the floor it is found as well without a height limit.
    PathRequest above = Request(Vector3(-0.5f, 0.5f, 0.5f), goal, 0.0f);
    ASSERT_TRUE(mBoxes.FindPath(above));
    ExpectVec(above.mStart, Vector3(0.0f, 0.0f, 0.5f));

    // With the pathing flag the height limit is 0: at the floor's height it clamps, above it
    // there is no triangle to take the start.
    PathRequest level = Request(Vector3(-0.5f, 0.0f, 0.5f), goal, 0.0f, PathRequest::eFlag_UsePathingGraph);
    EXPECT_TRUE(mBoxes.FindPath(level));
    ExpectVec(level.mStart, Vector3(0.0f, 0.0f, 0.5f));
    PathRequest high = Request(Vector3(-0.5f, 0.5f, 0.5f), goal, 0.0f, PathRequest::eFlag_UsePathingGraph);
    EXPECT_FALSE(mBoxes.FindPath(high));
    EXPECT_EQ(mPath.GetNumSegments(), 0);
}

TEST_F(PathSearchTest, FailuresLeaveTheirPathEmpty) {
    struct Case {
        const char* name;
        int cells;
        Vector3 start;
        Vector3 goal;
        int32_t flags;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"no triangles", 0, Vector3(0.5f, 0.0f, 0.5f), Vector3(1.5f, 0.0f, 0.5f), 0},
        {"start not a number", 2, Vector3(nan, 0.0f, 0.5f), Vector3(1.5f, 0.0f, 0.5f), 0},
        {"goal not finite", 2, Vector3(0.5f, 0.0f, 0.5f), Vector3(1.5f, INFINITY, 0.5f), 0},
        {"single segment to a goal not a number", 2, Vector3(0.5f, 0.0f, 0.5f), Vector3(1.5f, 0.0f, nan),
         PathRequest::eFlag_SingleAnimated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes boxes;
        MakeBoxes(boxes, Strip(c.cells));
        mPath.PushFront(new PathSegment());
        PathRequest request = Request(c.start, c.goal, 0.1f, c.flags);
        EXPECT_FALSE(boxes.FindPath(request));
        EXPECT_EQ(mPath.GetNumSegments(), 0);
    }
    // A request without a path to fill.
    PathRequest request = Request(Vector3(0.5f, 0.0f, 0.5f), Vector3(1.5f, 0.0f, 0.5f), 0.1f);
    request.mpPath = nullptr;
    EXPECT_FALSE(mBoxes.FindPath(request));
}

// Five cells in a row; the middle one is disabled, and so is the last, where the goal lies.
// Start (0.3, 0.6) lies in the upper-left triangle of cell 0; the goal (4.5, 0.5) is clamped
// (radius 0) onto (4, 0.5), the end of cell 3, which cell 2 cuts off. The last triangle the
// search enters is the lower-right triangle of cell 1, whose closest point to the goal is
// (2, 0.5).
TEST_F(PathSearchTest, UnreachableGoalFallsBackToTheNearestTriangleWhenAsked) {
    MakeBoxes(mBoxes, Strip(5));
    for (int32_t tri : {4, 5, 8, 9}) {
        mBoxes.SetTriDisabled(tri, true);
    }
    const Vector3 start(0.3f, 0.0f, 0.6f);
    const Vector3 goal(4.5f, 0.0f, 0.5f);

    PathRequest plain = Request(start, goal, 0.0f);
    EXPECT_FALSE(mBoxes.FindPath(plain));
    EXPECT_EQ(mPath.GetNumSegments(), 0);
    ExpectVec(plain.mEnd, Vector3(4.0f, 0.0f, 0.5f));

    PathRequest nearest = Request(start, goal, 0.0f, PathRequest::eFlag_NearestIfUnreachable);
    ASSERT_TRUE(mBoxes.FindPath(nearest));
    ASSERT_GT(mPath.GetNumSegments(), 0);
    ExpectVec(mPath.GetSegment(0)->GetStart(), start);
    ExpectVec(mPath.GetSegment(mPath.GetNumSegments() - 1)->GetEnd(), Vector3(2.0f, 0.0f, 0.5f));
    ExpectChained(mPath);
    // The fallback ran on a copy: the request keeps its own (clamped) goal and flag.
    ExpectVec(nearest.mEnd, Vector3(4.0f, 0.0f, 0.5f));
    EXPECT_NE(nearest.mFlags & PathRequest::eFlag_NearestIfUnreachable, 0);
}

// ---------------------------------------------------------------------------------------------
// Straight paths

TEST_F(PathSearchTest, StraightCorridorIsOneSegment) {
    MakeBoxes(mBoxes, Strip(4));
    const Vector3 start(0.2f, 0.0f, 0.4f);
    const Vector3 goal(3.7f, 0.0f, 0.6f);
    PathRequest request = Request(start, goal, 0.1f);
    ASSERT_TRUE(mBoxes.FindPath(request));
    ASSERT_EQ(mPath.GetNumSegments(), 1);
    ExpectVec(mPath.GetSegment(0)->GetStart(), start);
    ExpectVec(mPath.GetSegment(0)->GetEnd(), goal);
}

// Round the corner of the L with radius 0.1. The edge x = 1 of the first cell shrinks to
// z in [0.1, 0.9], and the line to the goal passes above it, so its crossing is (1, 0.9); the
// goal cannot see the start past the corner (1, 1), but it sees that crossing.
TEST_F(PathSearchTest, PathBendsAtTheShrunkCorner) {
    MakeBoxes(mBoxes, LShape());
    const Vector3 start(0.9f, 0.0f, 0.7f);
    const Vector3 goal(1.05f, 0.0f, 1.85f);
    PathRequest request = Request(start, goal, 0.1f);
    ASSERT_TRUE(mBoxes.FindPath(request));
    ASSERT_EQ(mPath.GetNumSegments(), 2);
    ExpectVec(mPath.GetSegment(0)->GetStart(), start);
    ExpectVec(mPath.GetSegment(0)->GetEnd(), Vector3(1.0f, 0.0f, 0.9f));
    ExpectVec(mPath.GetSegment(1)->GetEnd(), goal);
    EXPECT_EQ(static_cast<PathSegment*>(mPath.GetSegment(0))->GetTriIndex(), mBoxes.FindTri(start));
    // The crossing was entered from the second cell's upper-left triangle.
    EXPECT_EQ(static_cast<PathSegment*>(mPath.GetSegment(1))->GetTriIndex(), 2);
}

// Three cells: flat, rising by 1 over the middle cell, flat again. The straight line from the
// goal down to the start misses the height of the crossings, so the path keeps corners on the
// crossings at the foot (x = 1) and the top (x = 2) of the slope. (The crossing of the slope's
// diagonal, (1.464, 0.464, 0.464), lies off the vertical plane of the line, so the height test
// keeps a corner there as well.)
float Ramp(float x, float) {
    return x <= 1.0f ? 0.0f : (x >= 2.0f ? 1.0f : x - 1.0f);
}

TEST_F(PathSearchTest, ChangeOfSlopeKeepsCornersAtTheCrossings) {
    MakeBoxes(mBoxes, Strip(3), &Ramp);
    const Vector3 start(0.5f, 0.0f, 0.5f);
    const Vector3 goal(2.5f, 1.0f, 0.5f);
    PathRequest request = Request(start, goal, 0.0f);
    ASSERT_TRUE(mBoxes.FindPath(request));
    ASSERT_GE(mPath.GetNumSegments(), 3);
    ExpectChained(mPath);
    ExpectVec(mPath.GetSegment(0)->GetStart(), start);
    ExpectVec(mPath.GetSegment(mPath.GetNumSegments() - 1)->GetEnd(), goal);
    bool foot = false;
    bool top = false;
    for (int32_t i = 0; i < mPath.GetNumSegments(); ++i) {
        const Vector3 end = mPath.GetSegment(i)->GetEnd();
        foot = foot || (std::fabs(end.x - 1.0f) < 1e-6f && std::fabs(end.y) < 1e-6f);
        top = top || (std::fabs(end.x - 2.0f) < 1e-6f && std::fabs(end.y - 1.0f) < 1e-6f);
        EXPECT_NEAR(end.y, Ramp(end.x, end.z), 1e-5f) << i;
    }
    EXPECT_TRUE(foot);
    EXPECT_TRUE(top);

    // The same strip kept flat is one straight segment.
    WalkBoxes flat;
    MakeBoxes(flat, Strip(3));
    PathRequest level = Request(start, Vector3(2.5f, 0.0f, 0.5f), 0.0f);
    ASSERT_TRUE(flat.FindPath(level));
    EXPECT_EQ(mPath.GetNumSegments(), 1);
}

TEST_F(PathSearchTest, RadiusBeyondHalfAnEdgeStillGivesCrossingPoints) {
    MakeBoxes(mBoxes, LShape());
    // 0.8 turns every shrunk unit edge over (its a lies past its b).
    PathRequest request = Request(Vector3(0.9f, 0.0f, 0.7f), Vector3(1.05f, 0.0f, 1.85f), 0.8f);
    ASSERT_TRUE(mBoxes.FindPath(request));
    ASSERT_GT(mPath.GetNumSegments(), 0);
    for (int32_t i = 0; i < mPath.GetNumSegments(); ++i) {
        const Vector3 a = mPath.GetSegment(i)->GetStart();
        const Vector3 b = mPath.GetSegment(i)->GetEnd();
        EXPECT_TRUE(std::isfinite(a.x + a.y + a.z + b.x + b.y + b.z)) << i;
        // Every point stays within the L's bounding box.
        EXPECT_TRUE(a.x >= 0.0f && a.x <= 2.0f && a.z >= 0.0f && a.z <= 2.0f) << i;
    }
    ExpectVec(mPath.GetSegment(mPath.GetNumSegments() - 1)->GetEnd(), Vector3(1.05f, 0.0f, 1.85f));
}

TEST_F(PathSearchTest, OpenSetOrder) {
    struct Case {
        float costA, distA, costB, distB;
        bool aFirst, bFirst;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 2.0f, true, false},  // smaller total first
        {2.0f, 1.0f, 1.0f, 2.0f, true, false},  // equal totals: smaller remaining first
        {1.5f, 1.5f, 1.5f, 1.5f, false, false}, // identical: one key
        {0.0f, 3.0f, 1.0f, 2.0f, false, true},  // equal totals again, the other way
        {4.0f, 0.0f, 1.0f, 4.0f, true, false},  // total 4 before total 5 whatever the estimates
        // A total that is not a number decides nothing: the estimates do.
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, 2.0f, true, false},
        {1.0f, 3.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f, false, true},
    };
    for (const Case& c : cases) {
        SearchElement a;
        SearchElement b;
        a.mCostSoFar = c.costA;
        a.mDistToGoal = c.distA;
        b.mCostSoFar = c.costB;
        b.mDistToGoal = c.distB;
        EXPECT_EQ(SearchElement::Compare()(&a, &b), c.aFirst);
        EXPECT_EQ(SearchElement::Compare()(&b, &a), c.bFirst);
    }
}

TEST_F(PathSearchTest, LineClearThroughPortals) {
    MakeBoxes(mBoxes, LShape());
    // The corner crossings of the L by hand: edge 1 of triangle 1 (x = 1, from (1, 1) to
    // (1, 0)) and edge 1 of triangle 2 (z = 1, from (1, 1) to (2, 1)).
    SearchElement first;
    first.mFromTri = 1;
    first.mEdge = 1;
    first.mPos = Vector3(1.0f, 0.0f, 0.9f);
    SearchElement second;
    second.mFromTri = 2;
    second.mEdge = 1;
    second.mPos = Vector3(1.1f, 0.0f, 1.0f);
    second.mpParent = &first;
    const Vector3 goal(1.05f, 0.0f, 1.85f);

    EXPECT_EQ(mBoxes.IsLineClearThroughPortals(goal, first.mPos, &second, 0.0f, &second), 0);
    EXPECT_EQ(mBoxes.IsLineClearThroughPortals(goal, first.mPos, &second, 0.0f, &first), 1);
    // Past the corner: the line crosses z = 1 left of (1, 1).
    EXPECT_EQ(mBoxes.IsLineClearThroughPortals(goal, Vector3(0.9f, 0.0f, 0.7f), &second, 0.0f, nullptr), 2);
    // With the edge shrunk by 0.1 the line to (1, 0.9) misses it too.
    EXPECT_EQ(mBoxes.IsLineClearThroughPortals(goal, first.mPos, &second, 0.1f, &first), 2);
    // A crossing off the line's height fails.
    second.mPos.y = 0.01f;
    EXPECT_EQ(mBoxes.IsLineClearThroughPortals(goal, first.mPos, &second, 0.0f, &first), 2);

    ExpectVec(mBoxes.GetPortalClosestPoint(1, 1, 0.1f, Vector3(0.9f, 0.0f, 0.7f), goal),
              Vector3(1.0f, 0.0f, 0.9f));
}

// ---------------------------------------------------------------------------------------------
// Curved paths

TEST_F(PathSearchTest, CurvedCorridorIsOneHermiteTowardsTheGoal) {
    WalkPath::sUseCurves = 1;
    MakeBoxes(mBoxes, Strip(4));
    const Vector3 start(0.2f, 0.0f, 0.5f);
    const Vector3 goal(3.7f, 0.0f, 0.5f);
    PathRequest request = Request(start, goal, 0.1f);
    ASSERT_TRUE(mBoxes.FindPath(request));
    ASSERT_EQ(mPath.GetNumSegments(), 1);
    ASSERT_EQ(mPath.GetSegmentKind(0), WalkPath::eSegmentHermite);
    ExpectVec(mPath.GetSegment(0)->GetStart(), start);
    ExpectVec(mPath.GetSegment(0)->GetEnd(), goal);
    ExpectVec(mPath.GetSegment(0)->GetStartDir(), Vector3(1.0f, 0.0f, 0.0f));
    ExpectVec(mPath.GetSegment(0)->GetEndDir(), Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(mPath.GetSegment(0)->GetLength(), 3.5f, 1e-3f);
}

// The L with curves: the goal sees the corner crossing (1, 0.9) but not the start.
TEST_F(PathSearchTest, CurvedPathAroundTheCorner) {
    WalkPath::sUseCurves = 1;
    MakeBoxes(mBoxes, LShape());
    const Vector3 goal(1.05f, 0.0f, 1.85f);
    const Vector3 crossing(1.0f, 0.0f, 0.9f);

    // A start within 0.05 (x and z) of the crossing makes no leg of its own.
    PathRequest near = Request(Vector3(0.96f, 0.0f, 0.93f), goal, 0.1f);
    ASSERT_TRUE(mBoxes.FindPath(near));
    ASSERT_EQ(mPath.GetNumSegments(), 1);
    ExpectVec(mPath.GetSegment(0)->GetStart(), crossing);
    ExpectVec(mPath.GetSegment(0)->GetEnd(), goal);

    // Further away the start is joined to the crossing: a straight quarter, then a curve
    // (B = start + (crossing - start) / 4 = (0.925, 0.75)).
    const Vector3 start(0.9f, 0.0f, 0.7f);
    PathRequest far = Request(start, goal, 0.1f);
    ASSERT_TRUE(mBoxes.FindPath(far));
    ASSERT_EQ(mPath.GetNumSegments(), 3);
    EXPECT_EQ(mPath.GetSegmentKind(0), WalkPath::eSegmentStraight);
    EXPECT_EQ(mPath.GetSegmentKind(1), WalkPath::eSegmentHermite);
    EXPECT_EQ(mPath.GetSegmentKind(2), WalkPath::eSegmentHermite);
    ExpectVec(mPath.GetSegment(0)->GetStart(), start);
    ExpectVec(mPath.GetSegment(0)->GetEnd(), Vector3(0.925f, 0.0f, 0.75f));
    ExpectChained(mPath);
    ExpectVec(mPath.GetSegment(2)->GetEnd(), goal);
    // The curve into the crossing ends along the direction of the leg after it.
    const Vector3 lastDir = mPath.GetSegment(2)->GetStartDir();
    ExpectVec(mPath.GetSegment(1)->GetEndDir(), lastDir);
    const float length = std::sqrt(0.05f * 0.05f + 0.95f * 0.95f);
    ExpectVec(lastDir, Vector3(0.05f / length, 0.0f, 0.95f / length));
}

// The animated builder (pathing flag, an instance, curves on), radius 0.1 for visibility too:
// the goal cannot see (1, 0.9) past the shrunk edge z = 1 (x in [1.1, 1.9]), so the last leg
// starts at that edge's crossing (1.1, 1); the pull from there reaches the start, and that leg
// (squared length 0.05) is a straight piece.
TEST_F(PathSearchTest, AnimatedBuilderMakesShortLegsStraight) {
    WalkPath::sUseCurves = 1;
    MakeBoxes(mBoxes, LShape());
    const Vector3 start(0.9f, 0.0f, 0.7f);
    const Vector3 goal(1.05f, 0.0f, 1.85f);
    PathRequest request = Request(start, goal, 0.1f, PathRequest::eFlag_UsePathingGraph);
    request.mpPathingInst = FakeInst(1);
    ASSERT_TRUE(mBoxes.FindPath(request));
    ASSERT_EQ(mPath.GetNumSegments(), 2);
    EXPECT_EQ(mPath.GetSegmentKind(0), WalkPath::eSegmentStraight);
    EXPECT_EQ(mPath.GetSegmentKind(1), WalkPath::eSegmentHermite);
    ExpectVec(mPath.GetSegment(0)->GetStart(), start);
    ExpectVec(mPath.GetSegment(0)->GetEnd(), Vector3(1.0f, 0.0f, 0.9f));
    EXPECT_EQ(static_cast<PathSegment*>(mPath.GetSegment(0))->GetTriIndex(), mBoxes.FindTri(start));
    ExpectVec(mPath.GetSegment(1)->GetStart(), Vector3(1.1f, 0.0f, 1.0f));
    ExpectVec(mPath.GetSegment(1)->GetEnd(), goal);
    // The end facing comes from the end rotation (identity: forward).
    ExpectVec(mPath.GetSegment(1)->GetEndDir(), Vector3(0.0f, 0.0f, 1.0f));
    ExpectVec(mPath.mEndDir, Vector3(0.0f, 0.0f, 1.0f));
    ExpectVec(mPath.mRequestedEnd, goal);
}

// ---------------------------------------------------------------------------------------------
// The walking branches, with the stand-in walk animator

TEST_F(PathSearchTest, ShortMoveInOneTriangleIsAnAnimatedTurn) {
    MakeBoxes(mBoxes, Strip(1));
    Agent* walker = Walker(0.0f);
    ASSERT_NE(walker, nullptr);
    mStandIn.mpModeGraph = FakeInst(2);
    const Vector3 start(0.6f, 0.0f, 0.2f);
    const Vector3 goal(0.9f, 0.0f, 0.2f);

    struct Case {
        const char* name;
        uint32_t phases;
        bool modeGraph;
        float arrive;
        bool animated;
    };
    const Case cases[] = {
        {"turn phase, within arrival", 1u << 1, true, 1.5f, true},
        {"no turn phase", 1u << 2, true, 1.5f, false},
        {"no pathing-mode instance", 1u << 1, false, 1.5f, false},
        {"beyond the arrival distance", 1u << 1, true, 0.2f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mStandIn.mPhases = c.phases;
        mStandIn.mpModeGraph = c.modeGraph ? FakeInst(2) : nullptr;
        mStandIn.mArriveDistance = c.arrive;
        PathRequest request = Request(start, goal, 0.0f, PathRequest::eFlag_UsePathingGraph);
        request.mpAgent = walker;
        request.mpPathingInst = FakeInst(1);
        ASSERT_TRUE(mBoxes.FindPath(request));
        ASSERT_EQ(mPath.GetNumSegments(), 1);
        if (c.animated) {
            EXPECT_EQ(request.mFlags & 0x600, 0x600);
            ASSERT_EQ(mPath.GetSegmentKind(0), WalkPath::eSegmentAnimationDriven);
            auto* segment = static_cast<AnimationDrivenPathSegment*>(mPath.GetSegment(0));
            EXPECT_EQ(segment->mAnimType.mVal, AnimationDrivenPathSegment::eStartType);
            ExpectVec(segment->GetStartDir(), Vector3(0.0f, 0.0f, 1.0f));
            ExpectVec(segment->GetEndDir(), Vector3(1.0f, 0.0f, 0.0f));
            EXPECT_NEAR(segment->mTurnAngle, 1.5707964f, 1e-5f);
        } else {
            EXPECT_EQ(request.mFlags & 0x600, 0);
            EXPECT_EQ(mPath.GetSegmentKind(0), WalkPath::eSegmentStraight);
        }
    }
}

// A corridor walked with the pathing graph and an animated start: the goal sees the start,
// so the animated start builds the whole path. The agent faces forward (+z) and the goal lies
// along +x: a turn of 90 degrees, for which the stand-in offers its windows.
TEST_F(PathSearchTest, AnimatedStartTakesTheShortestWindow) {
    WalkPath::sUseCurves = 1;
    MakeBoxes(mBoxes, Strip(4));
    Agent* walker = Walker(0.0f);
    ASSERT_NE(walker, nullptr);
    const Vector3 start(0.5f, 0.0f, 0.5f);
    const Vector3 goal(3.5f, 0.0f, 0.5f);

    struct Case {
        const char* name;
        std::map<int32_t, WindowTrackingData> windows;
        Vector3 animationEnd;
        bool curveAfter;
    };
    const Case cases[] = {
        {"shortest of three, huge ignored",
         {{0, Window(2.0f, 0.0f, Vector3(0.0f, 0.0f, 2.0f))},
          {1, Window(0.4f, 0.0f, Vector3(0.4f, 0.0f, 0.0f))},
          {2, Window(100000.0f, 0.0f, Vector3(9.0f, 0.0f, 0.0f))}},
         Vector3(0.9f, 0.0f, 0.5f),
         true},
        {"first of equals",
         {{0, Window(0.4f, 0.0f, Vector3(0.0f, 0.0f, 0.4f))},
          {1, Window(0.4f, 0.0f, Vector3(0.4f, 0.0f, 0.0f))}},
         Vector3(0.5f, 0.0f, 0.9f),
         true},
        {"no window: the default record", {}, Vector3(1.5f, 1.0f, 1.5f), true},
        {"a window that reaches the goal",
         {{0, Window(3.5f, 0.0f, Vector3(3.0f, 0.0f, 0.0f))}},
         Vector3(3.5f, 0.0f, 0.5f),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mStandIn.mPhases = 1u << 2;
        mStandIn.mState = 0;
        mStandIn.mWindows = c.windows;
        PathRequest request =
            Request(start, goal, 0.1f, PathRequest::eFlag_UsePathingGraph | PathRequest::eFlag_AnimatedStart);
        request.mpAgent = walker;
        request.mpPathingInst = FakeInst(1);
        ASSERT_TRUE(mBoxes.FindPath(request));
        EXPECT_EQ(mStandIn.mAskedPhase, 2);
        EXPECT_NEAR(mStandIn.mAskedDegrees, 90.0f, 1e-3f);
        ASSERT_EQ(mPath.GetNumSegments(), c.curveAfter ? 2 : 1);
        ASSERT_EQ(mPath.GetSegmentKind(0), WalkPath::eSegmentAnimationDriven);
        auto* animated = static_cast<AnimationDrivenPathSegment*>(mPath.GetSegment(0));
        EXPECT_EQ(animated->mAnimType.mVal, AnimationDrivenPathSegment::eStartType);
        ExpectVec(animated->GetStart(), start);
        ExpectVec(animated->GetEnd(), c.animationEnd);
        if (c.curveAfter) {
            EXPECT_EQ(mPath.GetSegmentKind(1), WalkPath::eSegmentHermite);
            ExpectVec(mPath.GetSegment(1)->GetStart(), c.animationEnd);
            ExpectVec(mPath.GetSegment(1)->GetEnd(), goal);
        }
    }

    // An instance already walking (state not 0) gets plain curved legs.
    mStandIn.mState = 4;
    PathRequest walking =
        Request(start, goal, 0.1f, PathRequest::eFlag_UsePathingGraph | PathRequest::eFlag_AnimatedStart);
    walking.mpAgent = walker;
    walking.mpPathingInst = FakeInst(1);
    ASSERT_TRUE(mBoxes.FindPath(walking));
    ASSERT_EQ(mPath.GetNumSegments(), 1);
    EXPECT_EQ(mPath.GetSegmentKind(0), WalkPath::eSegmentHermite);
}

// The first segment leads more than 45 degrees away from the goal: the animation aims at that
// segment's end instead, and the segment's start moves there.
TEST_F(PathSearchTest, AnimatedStartAimsAtAFirstSegmentThatTurnsAway) {
    MakeBoxes(mBoxes, Strip(4));
    Agent* walker = Walker(0.0f);
    ASSERT_NE(walker, nullptr);
    mStandIn.mWindows = {{0, Window(0.2f, 0.0f, Vector3(0.0f, 0.0f, 0.2f))}};

    struct Case {
        Vector3 firstEnd;
        Vector3 aim;
        bool moved;
    };
    const Case cases[] = {
        {Vector3(3.0f, 0.0f, 2.0f), Vector3(3.0f, 0.0f, 2.0f), true},  // 56 degrees away
        {Vector3(1.0f, 0.0f, 3.0f), Vector3(0.0f, 0.0f, 2.0f), false}, // 18 degrees away
    };
    for (const Case& c : cases) {
        mPath.Clear();
        auto* first = new PathSegment();
        first->SetStart(Vector3(0.0f, 0.0f, 2.0f));
        first->SetEnd(c.firstEnd);
        mPath.PushFront(first);
        PathRequest request = Request(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 2.0f), 0.0f);
        request.mpAgent = walker;
        request.mpPathingInst = FakeInst(1);
        mBoxes.AddAnimatedStart(request);
        ASSERT_EQ(mPath.GetSegmentKind(0), WalkPath::eSegmentAnimationDriven);
        Vector3 aimDir = c.aim;
        aimDir.y = 0.0f;
        aimDir.SetLength(1.0f);
        ExpectVec(mPath.GetSegment(0)->GetEndDir(), aimDir);
        ExpectVec(first->GetStart(), c.moved ? c.firstEnd : Vector3(0.0f, 0.0f, 2.0f));
    }
}

// ---------------------------------------------------------------------------------------------
// Single-segment requests

TEST_F(PathSearchTest, SingleSegmentRequests) {
    MakeBoxes(mBoxes, Strip(2));
    Agent* walker = Walker(3.1415927f); // facing -z
    ASSERT_NE(walker, nullptr);
    Quaternion west;
    west.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), -1.5707964f);

    struct Case {
        const char* name;
        int32_t flags;
        Vector3 goal;
        int32_t kind;
        Vector3 endDir;
    };
    const Vector3 start(0.5f, 0.0f, 0.5f);
    const Case cases[] = {
        {"animated towards the goal", 0x200, Vector3(1.5f, 0.0f, 0.5f), WalkPath::eSegmentAnimationDriven,
         Vector3(1.0f, 0.0f, 0.0f)},
        {"animated wins over curved", 0x600, Vector3(1.5f, 0.0f, 0.5f), WalkPath::eSegmentAnimationDriven,
         Vector3(1.0f, 0.0f, 0.0f)},
        {"animated with the end facing", 0x300, Vector3(1.5f, 0.0f, 0.5f), WalkPath::eSegmentAnimationDriven,
         Vector3(-1.0f, 0.0f, 0.0f)},
        {"animated in place keeps the start facing", 0x200, start, WalkPath::eSegmentAnimationDriven,
         Vector3(0.0f, 0.0f, -1.0f)},
        {"curved towards the goal", 0x400, Vector3(0.5f, 0.0f, 1.5f), WalkPath::eSegmentHermite,
         Vector3(0.0f, 0.0f, 1.0f)},
        {"curved with the end facing", 0x500, Vector3(0.5f, 0.0f, 1.5f), WalkPath::eSegmentHermite,
         Vector3(-1.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathRequest request = Request(start, c.goal, 0.1f, c.flags);
        request.mpAgent = walker;
        request.mEndRotation = west;
        ASSERT_TRUE(mBoxes.FindPath(request));
        ASSERT_EQ(mPath.GetNumSegments(), 1);
        EXPECT_EQ(mPath.GetSegmentKind(0), c.kind);
        ExpectVec(mPath.GetSegment(0)->GetStart(), start);
        ExpectVec(mPath.GetSegment(0)->GetEnd(), c.goal);
        ExpectVec(mPath.GetSegment(0)->GetStartDir(), Vector3(0.0f, 0.0f, -1.0f));
        ExpectVec(mPath.GetSegment(0)->GetEndDir(), c.endDir);
        ExpectVec(mPath.mEndDir, c.endDir);
        if (c.kind == WalkPath::eSegmentAnimationDriven) {
            EXPECT_EQ(static_cast<AnimationDrivenPathSegment*>(mPath.GetSegment(0))->mAnimType.mVal,
                      AnimationDrivenPathSegment::eStartType);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Avoidance

class AvoidanceTest : public PathSearchTest {
protected:
    // A floor of width cells along x and depth cells along z from (0, z0).
    void Floor(int width, int depth, float z0) {
        std::vector<Cell> cells;
        for (int z = 0; z < depth; ++z) {
            for (int x = 0; x < width; ++x) {
                cells.push_back({static_cast<float>(x), z0 + static_cast<float>(z)});
            }
        }
        MakeBoxes(mBoxes, cells);
    }

    // A request whose own path is one straight segment from (1, 0, 5) to (9, 0, 5).
    PathRequest Straight(const std::vector<PathObstacle>& obstacles) {
        mSource.Clear();
        auto* segment = new PathSegment();
        segment->SetStart(Vector3(1.0f, 0.0f, 5.0f));
        segment->SetEnd(Vector3(9.0f, 0.0f, 5.0f));
        mSource.PushFront(segment);
        mSource.SetEnds(segment->GetStart(), segment->GetEnd());
        mSource.SetRequestedEnds(segment->GetStart(), segment->GetEnd());
        mSource.mStartDir = Vector3(2.0f, 0.0f, 0.0f);
        mSource.SetEndDir(Vector3(1.0f, 0.0f, 0.0f));
        PathRequest request = Request(segment->GetStart(), segment->GetEnd(), 0.1f);
        request.mpPath = &mSource;
        for (const PathObstacle& obstacle : obstacles) {
            request.mObstacles.Push(obstacle);
        }
        return request;
    }

    WalkPath mSource;
};

PathObstacle Obstacle(float radius, float x, float z) {
    PathObstacle obstacle;
    obstacle.mRadius = radius;
    obstacle.mPos = Vector3(x, 0.0f, z);
    return obstacle;
}

TEST_F(AvoidanceTest, ObstacleOutOfReachLeavesThePath) {
    Floor(10, 10, 0.0f);
    PathRequest request = Straight({Obstacle(0.5f, 5.0f, 8.0f)});
    WalkPath out;
    ASSERT_TRUE(mBoxes.AvoidObstacles(request, 0.5f, &out));
    ASSERT_EQ(out.GetNumSegments(), 1);
    ExpectVec(out.GetSegment(0)->GetStart(), Vector3(1.0f, 0.0f, 5.0f));
    ExpectVec(out.GetSegment(0)->GetEnd(), Vector3(9.0f, 0.0f, 5.0f));
    ExpectVec(out.mStartDir, Vector3(1.0f, 0.0f, 0.0f));
    ExpectVec(out.mEnd, Vector3(9.0f, 0.0f, 5.0f));
}

// The obstacle at (5, 5.2) lies 0.2 from the segment, within its clearance 0.5. The side
// points are the obstacle plus (start - obstacle) scaled to 0.5 and turned a quarter either
// way: (4.975, 5.699) and (5.025, 4.701); both on the floor, the second nearer the goal.
TEST_F(AvoidanceTest, DetourPassesOnTheSideNearerTheGoal) {
    Floor(10, 10, 0.0f);
    PathRequest request = Straight({Obstacle(0.3f, 5.0f, 5.2f)});
    WalkPath out;
    ASSERT_TRUE(mBoxes.AvoidObstacles(request, 0.5f, &out));
    ASSERT_EQ(out.GetNumSegments(), 2);
    EXPECT_EQ(out.GetSegmentKind(0), WalkPath::eSegmentHermite);
    EXPECT_EQ(out.GetSegmentKind(1), WalkPath::eSegmentHermite);
    Vector3 side(-4.0f, 0.0f, -0.2f);
    side.SetLength(0.5f);
    const Vector3 pass(5.0f - side.z, 0.0f, 5.2f + side.x);
    ExpectVec(out.GetSegment(0)->GetStart(), Vector3(1.0f, 0.0f, 5.0f));
    ExpectVec(out.GetSegment(0)->GetEnd(), pass, 1e-4f);
    ExpectVec(out.GetSegment(1)->GetStart(), pass, 1e-4f);
    ExpectVec(out.GetSegment(1)->GetEnd(), Vector3(9.0f, 0.0f, 5.0f));
    // The first piece leaves along the segment and arrives along its own chord.
    ExpectVec(out.GetSegment(0)->GetStartDir(), Vector3(8.0f, 0.0f, 0.0f));
    ExpectVec(out.GetSegment(0)->GetEndDir(), Vector3(pass.x - 1.0f, 0.0f, pass.z - 5.0f), 1e-4f);
    ExpectVec(out.GetSegment(1)->GetStartDir(), out.GetSegment(0)->GetEndDir());
}

// On a strip z in [4.5, 5.5] the side points of a clearance of 1 lie off the walk boxes: the
// segment stops 1 short of the obstacle, at (5, 4.2) below it.
TEST_F(AvoidanceTest, DetourWithoutRoomStopsShort) {
    Floor(10, 1, 4.5f);
    PathRequest request = Straight({Obstacle(1.0f, 5.0f, 5.2f)});
    WalkPath out;
    ASSERT_TRUE(mBoxes.AvoidObstacles(request, 0.5f, &out));
    ASSERT_EQ(out.GetNumSegments(), 1);
    EXPECT_EQ(out.GetSegmentKind(0), WalkPath::eSegmentStraight);
    ExpectVec(out.GetSegment(0)->GetStart(), Vector3(1.0f, 0.0f, 5.0f));
    ExpectVec(out.GetSegment(0)->GetEnd(), Vector3(5.0f, 0.0f, 4.2f), 1e-4f);
}

// Two obstacles: the second is met on the second piece of the first detour.
TEST_F(AvoidanceTest, ObstaclesAreTakenInTurn) {
    Floor(10, 10, 0.0f);
    PathRequest one = Straight({Obstacle(0.5f, 3.0f, 5.1f)});
    WalkPath first;
    ASSERT_TRUE(mBoxes.AvoidObstacles(one, 0.5f, &first));
    ASSERT_EQ(first.GetNumSegments(), 2);

    PathRequest two = Straight({Obstacle(0.5f, 3.0f, 5.1f), Obstacle(0.5f, 7.0f, 5.1f)});
    WalkPath out;
    ASSERT_TRUE(mBoxes.AvoidObstacles(two, 0.5f, &out));
    ASSERT_EQ(out.GetNumSegments(), 3);
    ExpectVec(out.GetSegment(0)->GetEnd(), first.GetSegment(0)->GetEnd());
    ExpectChained(out);
    ExpectVec(out.GetSegment(2)->GetEnd(), Vector3(9.0f, 0.0f, 5.0f));
    // The last pieces pass the second obstacle at its clearance.
    EXPECT_NEAR((out.GetSegment(1)->GetEnd() - Vector3(7.0f, 0.0f, 5.1f)).Length(), 0.5f, 1e-4f);
}

// A path of four straight pieces from (1, 0, 5) to (9, 0, 5) with the obstacle beside the second:
// the detour runs on to the third piece's end, the third is not repeated, and the fourth, which
// leads away from the obstacle, still carries the path to its goal.
TEST_F(AvoidanceTest, DetourKeepsThePathBeyondIt) {
    Floor(10, 10, 0.0f);
    PathRequest request = Straight({Obstacle(0.5f, 4.0f, 5.2f)});
    mSource.Clear();
    for (int piece = 3; piece >= 0; --piece) {
        auto* segment = new PathSegment();
        segment->SetStart(Vector3(1.0f + 2.0f * static_cast<float>(piece), 0.0f, 5.0f));
        segment->SetEnd(Vector3(3.0f + 2.0f * static_cast<float>(piece), 0.0f, 5.0f));
        mSource.PushFront(segment);
    }
    mSource.UpdateSegments();
    WalkPath out;
    ASSERT_TRUE(mBoxes.AvoidObstacles(request, 0.5f, &out));
    ASSERT_EQ(out.GetNumSegments(), 4);
    EXPECT_EQ(out.GetSegmentKind(0), WalkPath::eSegmentStraight);
    EXPECT_EQ(out.GetSegmentKind(1), WalkPath::eSegmentHermite);
    EXPECT_EQ(out.GetSegmentKind(2), WalkPath::eSegmentHermite);
    EXPECT_EQ(out.GetSegmentKind(3), WalkPath::eSegmentStraight);
    ExpectVec(out.GetSegment(0)->GetStart(), Vector3(1.0f, 0.0f, 5.0f));
    ExpectVec(out.GetSegment(2)->GetEnd(), Vector3(7.0f, 0.0f, 5.0f));
    ExpectChained(out);
    ExpectVec(out.GetSegment(3)->GetEnd(), Vector3(9.0f, 0.0f, 5.0f));
}

// Animation-driven segments are not carried into a detoured path.
TEST_F(AvoidanceTest, DetourDropsAnimatedSegments) {
    Floor(10, 10, 0.0f);
    PathRequest request = Straight({Obstacle(0.5f, 5.0f, 5.2f)});
    auto* animated = new AnimationDrivenPathSegment();
    animated->SetStart(Vector3(1.0f, 0.0f, 4.0f));
    animated->SetEnd(Vector3(1.0f, 0.0f, 5.0f));
    mSource.PushFront(animated);
    WalkPath out;
    ASSERT_TRUE(mBoxes.AvoidObstacles(request, 0.5f, &out));
    ASSERT_EQ(out.GetNumSegments(), 2);
    EXPECT_EQ(out.GetSegmentKind(0), WalkPath::eSegmentHermite);

    // Without a detour the path stays as it was, animation included.
    PathRequest clear = Straight({});
    auto* again = new AnimationDrivenPathSegment();
    again->SetStart(Vector3(1.0f, 0.0f, 4.0f));
    again->SetEnd(Vector3(1.0f, 0.0f, 5.0f));
    mSource.PushFront(again);
    ASSERT_TRUE(mBoxes.AvoidObstacles(clear, 0.5f, &out));
    ASSERT_EQ(out.GetNumSegments(), 2);
    EXPECT_EQ(out.GetSegmentKind(0), WalkPath::eSegmentAnimationDriven);
}

// ---------------------------------------------------------------------------------------------
// Memory

// After a first search has grown the pools, a search takes no block from the general heap
// beyond the segments it hands out: the heap's high-water mark during the search equals what
// the filled path holds afterwards, and a search that finds nothing leaves it at 0.
TEST_F(PathSearchTest, SearchAfterTheFirstTakesNothingFromTheHeap) {
    std::vector<Cell> cells;
    for (int z = 0; z < 8; ++z) {
        for (int x = 0; x < 8; ++x) {
            cells.push_back({static_cast<float>(x), static_cast<float>(z), ((x + z) & 1) == 0});
        }
    }
    MakeBoxes(mBoxes, cells);
    const Vector3 start(0.2f, 0.0f, 0.3f);
    const Vector3 goal(7.7f, 0.0f, 7.6f);
    PathRequest warm = Request(start, goal, 0.25f);
    ASSERT_TRUE(mBoxes.FindPath(warm));

    for (int round = 0; round < 3; ++round) {
        mPath.Clear();
        PathRequest request = Request(start, goal, 0.25f);
        const int64_t before = EngineHeap::GetBytesInUse();
        EngineHeap::BeginPeakMeasure();
        const bool found = mBoxes.FindPath(request);
        const int64_t peak = EngineHeap::EndPeakMeasure();
        const int64_t held = EngineHeap::GetBytesInUse() - before;
        ASSERT_TRUE(found);
        EXPECT_EQ(peak, held) << "round " << round;
    }

    // Unreachable: the whole surface is searched and nothing is handed out.
    mBoxes.SetTriDisabled(mBoxes.FindTri(goal), true);
    const int32_t goalTri = mBoxes.FindTri(Vector3(7.3f, 0.0f, 7.8f));
    for (int32_t e = 0; e < 3; ++e) {
        mBoxes.SetTriDisabled(mBoxes.mTris[goalTri].mEdgeInfo[e].mEdgeDest, true);
    }
    mBoxes.SetTriDisabled(goalTri, false);
    mPath.Clear();
    PathRequest warmFail = Request(start, Vector3(7.3f, 0.0f, 7.8f), 0.25f);
    EXPECT_FALSE(mBoxes.FindPath(warmFail));
    PathRequest fail = Request(start, Vector3(7.3f, 0.0f, 7.8f), 0.25f);
    EngineHeap::BeginPeakMeasure();
    EXPECT_FALSE(mBoxes.FindPath(fail));
    EXPECT_EQ(EngineHeap::EndPeakMeasure(), 0);
}

} // namespace
} // namespace path_search_test

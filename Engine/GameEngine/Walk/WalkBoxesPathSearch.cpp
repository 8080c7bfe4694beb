// The walk-box path search: a best-first search whose nodes are edge crossings, string pulling
// through the crossed edges, the fallback to the nearest reachable triangle, and the builders of
// straight, curved and animation-driven paths with detours around other agents.
//
// Memory: search elements come one by one from their size-class pool and the open set's nodes
// from theirs, so once the pools have grown to a search's size, further searches take nothing
// from the general heap (the open set is a standard ordered set over the engine's pooled node
// allocator). Every element is linked into the list of elements the search made and
// all are given back when the search ends.
#include "GameEngine/Walk/WalkBoxes.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"
#include "Core/Memory/StdAllocator.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Walk/PathRequest.h"
#include "GameEngine/Walk/PathSegment.h"
#include "GameEngine/Walk/WalkAnimatorLink.h"
#include "GameEngine/Walk/WalkPath.h"

#include <cmath>
#include <new>
#include <set>
#include <vector>

namespace {

// The avoidance radius of an agent without a path-to module.
constexpr float kSearchDefaultAvoidanceRadius = 0.5f;
// The smallest distance to the goal the nearest-triangle tracking starts from.
constexpr float kSearchNearestStart = 9999999.0f;

// The horizontal unit direction of v (y dropped); a squared length below 1e-20 counts as 1.
Vector3 SearchHorizontalDir(const Vector3& v) {
    Vector3 h(v.x, 0.0f, v.z);
    const float lengthSquared = h.x * h.x + h.z * h.z;
    const float length = lengthSquared < 1e-20f ? 1.0f : std::sqrt(lengthSquared);
    return Vector3(h.x / length, 0.0f, h.z / length);
}

float SearchHorizontalDistance(const Vector3& a, const Vector3& b) {
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

bool SearchIsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The agent's world rotation, identity without an agent.
Quaternion SearchAgentRotation(const PathRequest& request) {
    Agent* agent = request.mpAgent.Get();
    return agent != nullptr ? agent->GetWorldRotation() : Quaternion::Identity;
}

WalkAnimatorLink* SearchFindLink(const PathRequest& request) {
    Agent* agent = request.mpAgent.Get();
    return agent != nullptr ? WalkAnimatorLink::Find(*agent) : nullptr;
}

// Whether the request's pathing instance has the phase (false without agent link or instance).
bool SearchPathingHasPhase(const PathRequest& request, int32_t phase) {
    WalkAnimatorLink* link = SearchFindLink(request);
    return link != nullptr && request.mpPathingInst != nullptr &&
           link->HasPhase(request.mpPathingInst, phase);
}

// Whether the path may begin with an animated start: flag 0x800, a start phase and an inactive
// instance.
bool SearchCanStartAnimated(const PathRequest& request) {
    if ((request.mFlags & PathRequest::eFlag_AnimatedStart) == 0 || !SearchPathingHasPhase(request, 2)) {
        return false;
    }
    WalkAnimatorLink* link = SearchFindLink(request);
    return link->GetState(request.mpPathingInst) == 0;
}

// The first segment of the chain (the one pushed last), or null.
PathBase* SearchFirstSegment(const WalkPath& path) {
    return path.GetNumSegments() > 0 ? path.GetSegment(0) : nullptr;
}

PathBase* SearchLastSegment(const WalkPath& path) {
    return path.GetNumSegments() > 0 ? path.GetSegment(path.GetNumSegments() - 1) : nullptr;
}

// The end direction of the whole path from its last segment; true when the path has segments.
bool SearchFinishPath(WalkPath& path) {
    PathBase* last = SearchLastSegment(path);
    if (last == nullptr) {
        return false;
    }
    path.SetEndDir(last->GetEndDir());
    return true;
}

// The elements one search made, given back to their pool when it ends (also on an exception).
class SearchElementStore {
public:
    SearchElementStore() = default;
    SearchElementStore(const SearchElementStore&) = delete;
    SearchElementStore& operator=(const SearchElementStore&) = delete;
    ~SearchElementStore() { FreeAll(); }

    // A new element (default values) linked into the list, or null when no block can be had.
    SearchElement* Make() {
        SearchElement* element = StdAllocator<SearchElement>::TryAllocate(1);
        if (element == nullptr) {
            return nullptr;
        }
        new (element) SearchElement();
        element->mpNextCreated = mpCreated;
        mpCreated = element;
        return element;
    }

    void FreeAll() {
        while (mpCreated != nullptr) {
            SearchElement* next = mpCreated->mpNextCreated;
            mpCreated->~SearchElement();
            StdAllocator<SearchElement>().deallocate(mpCreated, 1);
            mpCreated = next;
        }
    }

private:
    SearchElement* mpCreated = nullptr;
};

} // namespace

// -------------------------------------------------------------------------------------------------
// Portals and string pulling

Vector3 WalkBoxes::GetPortalClosestPoint(int32_t tri, int32_t edge, float radius, const Vector3& a,
                                         const Vector3& b) const {
    Vector3 portalA;
    Vector3 portalB;
    GetEdgePortal(tri, edge, radius, &portalA, &portalB);
    Vector3 closest;
    Vector3::ClosestPointsOfSegments(portalA, portalB, a, b, closest, nullptr);
    return closest;
}

// The views of the crossings from one element back, seen from one point, in chain order, and
// the two steps of the visibility test that work on one view.
struct WalkBoxes::PortalViews {
    // What the visibility test needs of one crossing seen from the point a line starts at: the
    // horizontal distance to the crossing, its height, and the horizontal directions to the two
    // ends of its crossable part (unit length when longer than 1e-6). None of it depends on where
    // the line goes, so string pulling works it out once per crossing and start point.
    struct CrossingView {
        // The next crossing back along the chain (the crossing's parent), kept beside the view
        // so that walking cached views reads one array.
        const SearchElement* mpNext;
        float mDistance;
        float mHeight;
        float mToAX;
        float mToAZ;
        float mToBX;
        float mToBZ;
    };

    // The view of crossing from point.
    static CrossingView ViewCrossing(const WalkBoxes& boxes, const Vector3& from,
                                     const SearchElement& crossing, float radius) {
        CrossingView view;
        view.mpNext = crossing.mpParent;
        view.mDistance = SearchHorizontalDistance(from, crossing.mPos);
        view.mHeight = crossing.mPos.y;
        Vector3 a;
        Vector3 b;
        boxes.GetEdgePortal(crossing.mFromTri, crossing.mEdge, radius, &a, &b);
        float toAX = a.x - from.x;
        float toAZ = a.z - from.z;
        float toBX = b.x - from.x;
        float toBZ = b.z - from.z;
        const float lengthA = std::sqrt(toAX * toAX + toAZ * toAZ);
        const float lengthB = std::sqrt(toBX * toBX + toBZ * toBZ);
        if (lengthA > 1e-6f) {
            toAX *= 1.0f / lengthA;
            toAZ *= 1.0f / lengthA;
        }
        if (lengthB > 1e-6f) {
            toBX *= 1.0f / lengthB;
            toBZ *= 1.0f / lengthB;
        }
        view.mToAX = toAX;
        view.mToAZ = toAZ;
        view.mToBX = toBX;
        view.mToBZ = toBZ;
        return view;
    }

    // Whether the line from from to to passes the crossing: on the line's height at its
    // horizontal distance (within 1e-6), and between the two ends of its crossable part (the 2D
    // cross product with the line's direction is positive for exactly one of them).
    // Always inlined: string pulling runs it over every pair of crossing and candidate.
    static inline __attribute__((always_inline)) bool LinePasses(const Vector3& from, const Vector3& to,
                                                                 float horizontal, const CrossingView& view) {
        const float expected = from.y + (to.y - from.y) * view.mDistance / horizontal;
        if (!(std::fabs(view.mHeight - expected) <= 1e-6f)) {
            return false;
        }
        const float dirX = to.x - from.x;
        const float dirZ = to.z - from.z;
        const bool aLeft = dirX * view.mToAZ - dirZ * view.mToAX > 0.0f;
        const bool bLeft = dirX * view.mToBZ - dirZ * view.mToBX > 0.0f;
        return aLeft != bLeft;
    }

    std::vector<CrossingView> mViews;
};

int32_t WalkBoxes::IsLineClearThroughPortals(const Vector3& from, const Vector3& to,
                                             const SearchElement* first, float radius,
                                             const SearchElement* stop) const {
    return IsLineClearThroughPortals(from, to, first, radius, stop, nullptr);
}

int32_t WalkBoxes::IsLineClearThroughPortals(const Vector3& from, const Vector3& to,
                                             const SearchElement* first, float radius,
                                             const SearchElement* stop, PortalViews* views) const {
    const float horizontal = SearchHorizontalDistance(from, to);
    int32_t result = 0;
    const SearchElement* crossing = first;
    if (views != nullptr) {
        // The crossings whose views are kept first, each view naming the crossing after it.
        for (const PortalViews::CrossingView& view : views->mViews) {
            if (crossing == nullptr || crossing == stop) {
                return result;
            }
            if (!PortalViews::LinePasses(from, to, horizontal, view)) {
                return 2;
            }
            result = 1;
            crossing = view.mpNext;
        }
    }
    // The rest, their views worked out here (and kept, with views).
    for (; crossing != nullptr && crossing != stop; crossing = crossing->mpParent) {
        const PortalViews::CrossingView view = PortalViews::ViewCrossing(*this, from, *crossing, radius);
        if (views != nullptr) {
            views->mViews.push_back(view);
        }
        if (!PortalViews::LinePasses(from, to, horizontal, view)) {
            return 2;
        }
        result = 1;
    }
    return result;
}

const SearchElement* WalkBoxes::PullString(const Vector3& point, const SearchElement* element, float radius,
                                           const PathRequest& request, Vector3* start) const {
    // The lines of one pull all start at point and meet the same crossings again and again:
    // their views are kept between the tests (main thread only, like the search). The buffer
    // only grows, so once it has reached a search's longest chain, pulling takes nothing from
    // the heap.
    static PortalViews sViews;
    sViews.mViews.clear();
    // Each candidate further back is kept while the line from point to it passes every crossing
    // from element back to the last candidate kept.
    *start = element->mPos;
    for (const SearchElement* accepted = element;;) {
        const SearchElement* candidate = accepted->mpParent;
        const Vector3 target = candidate != nullptr ? candidate->mPos : request.mStart;
        if (IsLineClearThroughPortals(point, target, element, radius, candidate, &sViews) == 2) {
            return candidate;
        }
        *start = target;
        if (candidate == nullptr) {
            return nullptr;
        }
        accepted = candidate;
    }
}

// -------------------------------------------------------------------------------------------------
// The search

bool WalkBoxes::FindPath(PathRequest& request) {
    if (request.mpPath == nullptr) {
        return false;
    }
    request.mpPath->Clear();
    // Points and radii come from scripts: a value that is not a number has no place on the
    // surface (and would break the open set's order).
    if (!SearchIsFinite(request.mStart) || !SearchIsFinite(request.mEnd) || !std::isfinite(request.mRadius)) {
        return false;
    }
    if ((request.mFlags & PathRequest::eFlag_SingleAnimated) != 0) {
        return BuildSingleAnimatedSegment(request);
    }
    if ((request.mFlags & PathRequest::eFlag_SingleCurved) != 0) {
        return BuildSingleCurvedSegment(request);
    }
    for (int32_t i = 0; i < mTris.GetSize(); ++i) {
        mTris[i].mFlags.mFlags &= ~static_cast<uint32_t>(eTriFlag_Visited);
    }

    const bool usePathing = (request.mFlags & PathRequest::eFlag_UsePathingGraph) != 0;
    const float maxHeight = usePathing ? 0.0f : kNoHeightLimit;
    int32_t startTri = FindTri(request.mStart);
    if (startTri == -1) {
        GetPosOnWalkBoxes(request.mStart, request.mRadius, &request.mStart, false, maxHeight);
        startTri = FindTri(request.mStart);
    }
    int32_t goalTri = FindTri(request.mEnd);
    if (goalTri == -1) {
        GetPosOnWalkBoxes(request.mEnd, request.mRadius, &request.mEnd, false, maxHeight);
        goalTri = FindTri(request.mEnd);
    }
    if (startTri == -1 || goalTri == -1) {
        return false;
    }

    WalkPath& path = *request.mpPath;
    if (startTri == goalTri) {
        if (usePathing) {
            WalkAnimatorLink* link = SearchFindLink(request);
            if (request.mpAgent.Get() == nullptr || request.mpPathingInst == nullptr) {
                request.mFlags &= ~PathRequest::eFlag_UsePathingGraph;
            } else if (link != nullptr && link->HasPhase(request.mpPathingInst, 1) &&
                       (request.mFlags & PathRequest::eFlag_SingleAnimated) == 0 &&
                       SearchHorizontalDistance(request.mStart, request.mEnd) < link->GetArriveDistance()) {
                BlendGraphManagerInst* modeInst = link->GetModeGraph(4);
                if (modeInst != nullptr && link->HasPhase(modeInst, 1)) {
                    request.mFlags |= PathRequest::eFlag_SingleAnimated | PathRequest::eFlag_SingleCurved;
                    return BuildSingleAnimatedSegment(request);
                }
            }
        }
        if (WalkPath::sUseCurves != 0) {
            auto* segment = new (std::nothrow) HermiteCurvePathSegment();
            if (segment == nullptr) {
                return false;
            }
            segment->SetEnd(request.mEnd);
            segment->SetEndDirFromRotation(request.mEndRotation);
            segment->SetStart(request.mStart);
            segment->SetStartDirFromRotation(SearchAgentRotation(request));
            segment->Update();
            path.PushFront(segment);
        } else {
            auto* segment = new (std::nothrow) PathSegment();
            if (segment == nullptr) {
                return false;
            }
            segment->SetStart(request.mStart);
            segment->SetEnd(request.mEnd);
            segment->SetTriIndex(startTri);
            path.PushFrontWithTri(segment);
        }
        return SearchFinishPath(path);
    }

    int32_t nearestTri = -1;
    bool found = false;
    try {
        found = SearchBetween(request, startTri, goalTri, &nearestTri);
    } catch (const std::bad_alloc&) {
        path.Clear();
        return false;
    }
    if (found) {
        return SearchFinishPath(path);
    }
    path.Clear();
    if ((request.mFlags & PathRequest::eFlag_NearestIfUnreachable) == 0 || nearestTri == -1) {
        return false;
    }
    Vector3 nearestGoal;
    if (!GetPosOnTri(nearestTri, request.mEnd, request.mRadius, &nearestGoal, false)) {
        return false;
    }
    PathRequest nearer(request);
    nearer.mEnd = nearestGoal;
    nearer.mFlags &= ~PathRequest::eFlag_NearestIfUnreachable;
    return FindPath(nearer);
}

bool WalkBoxes::SearchBetween(PathRequest& request, int32_t startTri, int32_t goalTri, int32_t* nearestTri) {
    const int32_t triCount = mTris.GetSize();
    auto isOpen = [&](int32_t tri, uint32_t closedFlags) {
        return tri >= 0 && tri < triCount && (mTris[tri].mFlags.mFlags & closedFlags) == 0;
    };
    const uint32_t unwalkable = eTriFlag_Disabled | eTriFlag_Degenerate;

    SearchElementStore store;
    // Ordered by SearchElement::Compare; an element equal to one present is not inserted.
    std::set<SearchElement*, SearchElement::Compare, StdAllocator<SearchElement*>> open;
    // A crafted surface must not keep the search going without end: every crossing can be made
    // only a few times before the triangles around it close, so this bound is never reached by
    // a surface whose adjacency is consistent.
    const int64_t elementLimit = int64_t{triCount} * 3 * 64 + 1024;
    int64_t elementCount = 0;

    const Tri& start = mTris[startTri];
    for (int32_t e = 0; e < 3; ++e) {
        const Edge& edge = start.mEdgeInfo[e];
        if ((edge.mFlags & eEdgeFlag_Shared) == 0 || !isOpen(edge.mEdgeDest, unwalkable)) {
            continue;
        }
        SearchElement* element = store.Make();
        if (element == nullptr) {
            return false;
        }
        ++elementCount;
        element->mFromTri = startTri;
        element->mToTri = startTri;
        element->mEdge = e;
        element->mPos = GetPortalClosestPoint(startTri, e, request.mRadius, request.mStart, request.mEnd);
        element->mCostSoFar = (request.mStart - element->mPos).Length();
        element->mDistToGoal = (element->mPos - request.mEnd).Length();
        open.insert(element);
    }

    float nearestDist = kSearchNearestStart;
    while (!open.empty()) {
        SearchElement* current = *open.begin();
        open.erase(open.begin());
        mTris[current->mFromTri].mFlags.mFlags |= eTriFlag_Visited;

        if (current->mDistToGoal < nearestDist) {
            nearestDist = current->mDistToGoal;
        }
        if (current->mDistToGoal == nearestDist) {
            *nearestTri = current->mToTri;
        }

        const int32_t next = mTris[current->mFromTri].mEdgeInfo[current->mEdge].mEdgeDest;
        if (next == goalTri) {
            if (WalkPath::sUseCurves != 0) {
                return BuildCurvedPath(current, request);
            }
            return BuildStraightPath(current, request);
        }
        if (!isOpen(next, unwalkable)) {
            continue;
        }
        const Tri& across = mTris[next];
        for (int32_t i = 0; i < 3; ++i) {
            const Edge& edge = across.mEdgeInfo[i];
            if ((edge.mFlags & eEdgeFlag_Shared) == 0 ||
                !isOpen(edge.mEdgeDest, unwalkable | eTriFlag_Visited)) {
                continue;
            }
            if (++elementCount > elementLimit) {
                return false;
            }
            SearchElement* element = store.Make();
            if (element == nullptr) {
                return false;
            }
            element->mFromTri = next;
            element->mToTri = edge.mEdgeDest;
            element->mEdge = i;
            element->mPos = GetPortalClosestPoint(next, i, request.mRadius, current->mPos, request.mEnd);
            element->mCostSoFar = current->mCostSoFar + (current->mPos - element->mPos).Length();
            element->mDistToGoal = (element->mPos - request.mEnd).Length();
            element->mpParent = current;
            open.insert(element);
        }
    }
    return false;
}

bool WalkBoxes::BuildStraightPath(const SearchElement* goal, PathRequest& request) {
    WalkPath& path = *request.mpPath;
    Vector3 point = request.mEnd;
    const SearchElement* current = goal;
    while (current != nullptr) {
        auto* segment = new (std::nothrow) PathSegment();
        if (segment == nullptr) {
            return false;
        }
        segment->SetEnd(point);
        segment->SetTriIndex(current->mFromTri);
        Vector3 start;
        current = PullString(point, current, 0.0f, request, &start);
        segment->SetStart(start);
        path.PushFrontWithTri(segment);
        point = start;
    }
    if ((point - request.mStart).LengthSquared() >= 1e-8f) {
        auto* segment = new (std::nothrow) PathSegment();
        if (segment == nullptr) {
            return false;
        }
        segment->SetStart(request.mStart);
        segment->SetEnd(point);
        segment->SetTriIndex(FindTri(request.mStart));
        path.PushFrontWithTri(segment);
    }
    return path.GetNumSegments() > 0;
}

// -------------------------------------------------------------------------------------------------
// Curved and animated paths

bool WalkBoxes::BuildCurvedPath(const SearchElement* goal, PathRequest& request) {
    if ((request.mFlags & PathRequest::eFlag_UsePathingGraph) == 0) {
        return BuildHermitePath(goal, request, request.mEnd, 0.0f, request.mpPath);
    }
    auto* own = new (std::nothrow) WalkPath();
    if (own == nullptr) {
        return false;
    }
    PathRequest animated(request);
    animated.mpPath = own;
    animated.mbOwnsPath = true;
    own->SetRequestedEnds(request.mRequestedStart, request.mRequestedEnd);
    own->SetEnds(request.mStart, request.mEnd);
    if (!BuildAnimatedPath(goal, animated)) {
        return false;
    }
    const float avoidance =
        PathRequest::GetAvoidanceRadius(request.mpAgent.Get(), kSearchDefaultAvoidanceRadius);
    return AvoidObstacles(animated, avoidance, request.mpPath);
}

bool WalkBoxes::BuildHermitePath(const SearchElement* goal, PathRequest& request, const Vector3& end,
                                 float radius, WalkPath* path) {
    Vector3 point;
    const SearchElement* next = PullString(end, goal, radius, request, &point);
    auto* last = new (std::nothrow) HermiteCurvePathSegment();
    if (last == nullptr) {
        return false;
    }
    const Vector3 lastDir = SearchHorizontalDir(end - point);
    last->SetStart(point);
    last->SetEnd(end);
    last->SetStartDir(lastDir);
    last->SetEndDir(lastDir);
    path->PushFront(last);

    // When the line from the end cannot see the start, the first pull stops at the first
    // crossing without a next element: one more leg joins the start to it.
    bool startLegPending = next == nullptr && (point - request.mStart).LengthSquared() >= 1e-8f;
    while (next != nullptr || startLegPending) {
        startLegPending = false;
        const Vector3 crossing = next != nullptr ? next->mPos : point;
        Vector3 pulled = request.mStart;
        const SearchElement* after =
            next != nullptr ? PullString(point, next, radius, request, &pulled) : nullptr;
        if (after == nullptr) {
            pulled = request.mStart;
        }
        if (std::fabs(pulled.x - crossing.x) < 0.05f && std::fabs(pulled.z - crossing.z) < 0.05f) {
            // Too close to the crossing for a leg of its own.
        } else if (after != nullptr) {
            auto* leg = new (std::nothrow) HermiteCurvePathSegment();
            if (leg == nullptr) {
                return false;
            }
            PathBase* behind = SearchFirstSegment(*path);
            leg->SetStart(pulled);
            leg->SetEnd(crossing);
            leg->SetStartDir(SearchHorizontalDir(crossing - pulled));
            leg->SetEndDir(behind != nullptr ? behind->GetStartDir() : lastDir);
            path->PushFront(leg);
        } else {
            // The start is reached: a short straight piece, then a curve into the crossing.
            const Vector3 bend = pulled + (crossing - pulled) * 0.25f;
            auto* leg = new (std::nothrow) HermiteCurvePathSegment();
            auto* straight = new (std::nothrow) PathSegment();
            if (leg == nullptr || straight == nullptr) {
                delete leg;
                delete straight;
                return false;
            }
            PathBase* behind = SearchFirstSegment(*path);
            leg->SetStart(bend);
            leg->SetEnd(crossing);
            leg->SetStartDir(SearchHorizontalDir(crossing - bend));
            leg->SetEndDir(behind != nullptr ? behind->GetStartDir() : lastDir);
            path->PushFront(leg);
            straight->SetStart(pulled);
            straight->SetEnd(bend);
            straight->SetTriIndex(next != nullptr ? next->mFromTri : FindTri(request.mStart));
            path->PushFrontWithTri(straight);
            break;
        }
        point = pulled;
        next = after;
    }
    path->UpdateSegments();
    return path->GetNumSegments() > 0;
}

bool WalkBoxes::BuildAnimatedPath(const SearchElement* goal, PathRequest& request) {
    WalkPath& path = *request.mpPath;
    if (request.mpPathingInst == nullptr) {
        BuildHermitePath(goal, request, request.mEnd, request.mRadius, &path);
        path.UpdateSegments();
        return SearchFinishPath(path);
    }
    const float radius = request.mRadius;
    Vector3 point;
    const SearchElement* next = PullString(request.mEnd, goal, radius, request, &point);
    const bool animatedStart = SearchCanStartAnimated(request);
    if (next == nullptr && animatedStart) {
        AddAnimatedStart(request);
    } else {
        auto* last = new (std::nothrow) HermiteCurvePathSegment();
        if (last == nullptr) {
            return false;
        }
        last->SetStart(point);
        last->SetEnd(request.mEnd);
        last->SetEndDirFromRotation(request.mEndRotation);
        last->SetStartDir(SearchHorizontalDir(request.mEnd - point));
        last->Update();
        path.PushFront(last);
    }

    // As in BuildHermitePath: a first pull that cannot see the start gets a leg from the start.
    bool startLegPending =
        next == nullptr && !(animatedStart) && (point - request.mStart).LengthSquared() >= 1e-8f;
    while (next != nullptr || startLegPending) {
        startLegPending = false;
        const Vector3 crossing = next != nullptr ? next->mPos : point;
        Vector3 pulled = request.mStart;
        const SearchElement* after =
            next != nullptr ? PullString(point, next, radius, request, &pulled) : nullptr;
        if (after == nullptr) {
            pulled = request.mStart;
            if (animatedStart) {
                PathRequest toCrossing(request);
                toCrossing.mEnd = crossing;
                AddAnimatedStart(toCrossing);
                break;
            }
        }
        PathBase* behind = SearchFirstSegment(path);
        PathBase* leg = nullptr;
        if ((pulled - crossing).LengthSquared() >= 0.499999f) {
            auto* curve = new (std::nothrow) HermiteCurvePathSegment();
            if (curve == nullptr) {
                return false;
            }
            curve->SetStart(pulled);
            curve->SetEnd(crossing);
            curve->SetStartDir(SearchHorizontalDir(crossing - pulled));
            if (behind != nullptr) {
                curve->SetEndDir(behind->GetStartDir());
            }
            curve->Update();
            path.PushFront(curve);
            leg = curve;
        } else {
            auto* straight = new (std::nothrow) PathSegment();
            if (straight == nullptr) {
                return false;
            }
            straight->SetStart(pulled);
            straight->SetEnd(crossing);
            straight->SetTriIndex(after != nullptr ? after->mFromTri : FindTri(pulled));
            path.PushFrontWithTri(straight);
            leg = straight;
        }
        leg->Update();
        point = pulled;
        next = after;
    }
    path.UpdateSegments();
    return SearchFinishPath(path);
}

void WalkBoxes::AddAnimatedStart(PathRequest& request) {
    WalkPath& path = *request.mpPath;
    const Quaternion rotation = SearchAgentRotation(request);
    PathBase* first = SearchFirstSegment(path);

    // Aim at the first segment's end when it leads more than 45 degrees away from the goal.
    const Vector3 firstEnd = first != nullptr ? first->GetEnd() : path.mEnd;
    Vector3 aim = request.mEnd;
    if (Vector3::Dot(SearchHorizontalDir(firstEnd - request.mStart),
                     SearchHorizontalDir(request.mEnd - request.mStart)) < 0.70710677f) {
        aim = firstEnd;
        if (first != nullptr) {
            first->SetStart(firstEnd);
            first->Update();
        }
    }

    auto* start = new (std::nothrow) AnimationDrivenPathSegment();
    if (start == nullptr) {
        return;
    }
    start->SetStartDirFromRotation(rotation);
    const Vector3 aimDir = SearchHorizontalDir(aim - request.mStart);
    start->SetEndDir(aimDir.LengthSquared() >= 1e-12f ? aimDir : start->GetStartDir());
    start->Update();

    // The start window that travels the least.
    WindowTrackingData window;
    {
        Map<int32_t, WindowTrackingData> windows;
        WalkAnimatorLink* link = SearchFindLink(request);
        if (link != nullptr && request.mpPathingInst != nullptr) {
            link->GetStartWindows(request.mpPathingInst, 2, start->mTurnAngle * kDegreesPerRadian, windows);
        }
        const WindowTrackingData* best = nullptr;
        for (const auto& entry : windows) {
            const float travel = entry.second.mFloats[1];
            if (travel < 100000.0f && (best == nullptr || travel < best->mFloats[1])) {
                best = &entry.second;
            }
        }
        if (best != nullptr) {
            window = *best;
        }
    }

    start->SetStart(request.mStart);
    start->mAnimType.mVal = AnimationDrivenPathSegment::eStartType;
    start->SetEnd(request.mStart + Vector3::RotateByQuaternion(window.mVectors[1], rotation));
    start->Update();

    const float distance = (request.mStart - request.mEnd).Length();
    if (window.mFloats[1] >= distance) {
        if (window.mFloats[3] - distance - 1e-6f > 0.0f && first != nullptr) {
            first->SetStart(start->GetEnd());
            first->SetStartDir(start->GetEndDir());
            first->Update();
        }
    } else {
        auto* curve = new (std::nothrow) HermiteCurvePathSegment();
        if (curve == nullptr) {
            delete start;
            return;
        }
        const Vector3 curveDir = SearchHorizontalDir(request.mEnd - start->GetEnd());
        curve->SetStart(start->GetEnd());
        curve->SetEnd(request.mEnd);
        curve->SetStartDir(curveDir);
        curve->SetEndDir(curveDir);
        curve->Update();
        path.PushFront(curve);
    }
    path.PushFront(start);
}

namespace {

// The end direction of a single segment: the requested facing with 0x100, else towards the
// goal, else the segment's start direction.
template <class Segment>
void SearchSetSingleEndDir(Segment* segment, const PathRequest& request) {
    if ((request.mFlags & PathRequest::eFlag_UseEndRotation) != 0) {
        segment->SetEndDirFromRotation(request.mEndRotation);
        return;
    }
    const Vector3 toGoal = SearchHorizontalDir(request.mEnd - request.mStart);
    segment->SetEndDir(toGoal.LengthSquared() >= 1e-8f ? toGoal : segment->GetStartDir());
}

} // namespace

bool WalkBoxes::BuildSingleAnimatedSegment(PathRequest& request) {
    WalkPath& path = *request.mpPath;
    auto* segment = new (std::nothrow) AnimationDrivenPathSegment();
    if (segment != nullptr) {
        segment->SetStart(request.mStart);
        segment->SetEnd(request.mEnd);
        segment->mAnimType.mVal = AnimationDrivenPathSegment::eStartType;
        segment->SetStartDirFromRotation(SearchAgentRotation(request));
        SearchSetSingleEndDir(segment, request);
        segment->Update();
        path.PushFront(segment);
    }
    return SearchFinishPath(path);
}

bool WalkBoxes::BuildSingleCurvedSegment(PathRequest& request) {
    WalkPath& path = *request.mpPath;
    auto* segment = new (std::nothrow) HermiteCurvePathSegment();
    if (segment != nullptr) {
        segment->SetStart(request.mStart);
        segment->SetEnd(request.mEnd);
        segment->SetStartDirFromRotation(SearchAgentRotation(request));
        SearchSetSingleEndDir(segment, request);
        segment->Update();
        path.PushFront(segment);
    }
    return SearchFinishPath(path);
}

// -------------------------------------------------------------------------------------------------
// Avoidance

bool WalkBoxes::AvoidObstacles(PathRequest& request, float avoidanceRadius, WalkPath* out) {
    const WalkPath& source = *request.mpPath;
    WalkPath current(source);
    for (int32_t o = 0; o < request.mObstacles.GetSize(); ++o) {
        const PathObstacle& obstacle = request.mObstacles[o];
        WalkPath detoured;
        bool madeDetour = false;
        // The segment a detour's second piece already runs to the end of, -1 for none.
        int32_t covered = -1;
        const int32_t count = current.GetNumSegments();
        for (int32_t i = 0; i < count; ++i) {
            PathBase* segment = current.GetSegment(i);
            if (current.GetSegmentKind(i) == WalkPath::eSegmentAnimationDriven || i == covered) {
                continue;
            }
            const Vector3 start = segment->GetStart();
            const Vector3 end = segment->GetEnd();
            Vector3 closest = start;
            float distance = 0.0f;
            if ((end - start).LengthSquared() >= 1e-12f) {
                PathSegment probe;
                probe.SetStart(start);
                probe.SetEnd(end);
                float along = 0.0f;
                closest = probe.GetClosestPoint(obstacle.mPos, distance, along, Vector3(0.0f, 0.0f, 0.0f));
            }
            // A segment of no length adds nothing. One that leads away from the obstacle (its
            // closest point is its start) needs no detour, but is kept: dropping it would cut
            // the path short of its goal once another segment has been detoured.
            const bool leadsAway = (closest - start).LengthSquared() < 1e-12f;
            if (leadsAway && (end - start).LengthSquared() < 1e-12f) {
                continue;
            }
            const float clearance = obstacle.mRadius > avoidanceRadius ? obstacle.mRadius : avoidanceRadius;
            if (madeDetour || leadsAway || distance >= clearance - 1e-6f) {
                detoured.PushBack(segment->Clone());
            } else {
                PathBase* next = i + 1 < count ? current.GetSegment(i + 1) : nullptr;
                MakeDetour(request, segment, closest, obstacle.mPos, clearance, next, &detoured);
                madeDetour = true;
                // Passing beside the obstacle, the detour runs on to the next segment's end.
                PathBase* last = SearchLastSegment(detoured);
                if (next != nullptr && last != nullptr && last->GetEnd() == next->GetEnd()) {
                    covered = i + 1;
                }
            }
        }
        if (madeDetour) {
            current.Assign(detoured);
        }
    }

    out->Assign(current);
    out->SetEnds(source.mStart, source.mEnd);
    const Vector3 startDir = source.mStartDir;
    if (startDir.LengthSquared() >= 1e-8f) {
        Vector3 unit = startDir;
        unit.SetLength(1.0f);
        out->mStartDir = unit;
    } else {
        out->mStartDir = Vector3(0.0f, 0.0f, 1.0f);
    }
    out->SetEndDir(source.mEndDir);
    out->SetRequestedEnds(source.mRequestedStart, source.mRequestedEnd);
    return out->GetNumSegments() > 0;
}

void WalkBoxes::MakeDetour(PathRequest& request, PathBase* segment, const Vector3& closest,
                           const Vector3& obstaclePos, float radius, PathBase* next, WalkPath* path) {
    MakeDetour(request.mpAgent.Get(), request.mEnd, segment, closest, obstaclePos, radius, next, path);
}

void WalkBoxes::MakeDetour(Agent* /*agent*/, const Vector3& goal, PathBase* segment, const Vector3& closest,
                           const Vector3& obstaclePos, float radius, PathBase* next, WalkPath* path) {
    const Vector3 segmentStart = segment->GetStart();

    // The point at the clearance from the obstacle, towards the segment.
    Vector3 away = closest - obstaclePos;
    if (away.LengthSquared() < 1e-12f) {
        away = segmentStart - obstaclePos;
    }
    away.SetLength(radius);
    const Vector3 keepOff = obstaclePos + away;

    // The two points beside the obstacle, a quarter turn either way from the segment's start.
    Vector3 side = segmentStart - obstaclePos;
    side.SetLength(radius);
    Quaternion quarterPlus(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    Quaternion quarterMinus(0.0f, -0.70710677f, 0.0f, 0.70710677f);
    quarterPlus.Normalize();
    quarterMinus.Normalize();
    const Vector3 plusPoint = obstaclePos + Vector3::RotateByQuaternion(side, quarterPlus);
    const Vector3 minusPoint = obstaclePos + Vector3::RotateByQuaternion(side, quarterMinus);
    Vector3 onSurface;
    const bool plusUsable = GetPosOnWalkBoxes(plusPoint, 0.0f, &onSurface, false, kNoHeightLimit);
    const bool minusUsable = GetPosOnWalkBoxes(minusPoint, 0.0f, &onSurface, false, kNoHeightLimit);

    if (!plusUsable && !minusUsable) {
        // Nowhere to pass: the segment stops short of the obstacle.
        PathBase* shortened = nullptr;
        if (WalkPath::KindOfClass(segment->GetObjectMetaClassDescription()) == WalkPath::eSegmentHermite) {
            shortened = new (std::nothrow) HermiteCurvePathSegment();
        } else {
            shortened = new (std::nothrow) PathSegment();
        }
        if (shortened == nullptr) {
            return;
        }
        shortened->SetStart(segmentStart);
        shortened->SetEnd(keepOff);
        PathBase* previous =
            path->GetNumSegments() > 0 ? path->GetSegment(path->GetNumSegments() - 1) : nullptr;
        shortened->SetStartDir(previous != nullptr ? SearchHorizontalDir(segmentStart - previous->GetStart())
                                                   : SearchHorizontalDir(keepOff - segmentStart));
        shortened->Update();
        path->PushBack(shortened);
        return;
    }

    Vector3 pass = minusPoint;
    if (plusUsable && minusUsable) {
        pass =
            (plusPoint - goal).LengthSquared() < (minusPoint - goal).LengthSquared() ? plusPoint : minusPoint;
    } else if (plusUsable) {
        pass = plusPoint;
    }
    auto* toSide = new (std::nothrow) HermiteCurvePathSegment();
    auto* pastSide = new (std::nothrow) HermiteCurvePathSegment();
    if (toSide == nullptr || pastSide == nullptr) {
        delete toSide;
        delete pastSide;
        return;
    }
    toSide->SetStart(segmentStart);
    toSide->SetEnd(pass);
    toSide->SetStartDir(segment->GetStartDir());
    toSide->SetEndDir(Vector3(pass.x - segmentStart.x, 0.0f, pass.z - segmentStart.z));
    toSide->Update();
    path->PushBack(toSide);
    pastSide->SetStart(pass);
    pastSide->SetEnd(next != nullptr ? next->GetEnd() : segment->GetEnd());
    pastSide->SetStartDir(toSide->GetEndDir());
    pastSide->SetEndDir(segment->GetEndDir());
    pastSide->Update();
    path->PushBack(pastSide);
}

// PathRequest: one request to the walk-box path search (WalkBoxes::FindPath): move an agent from
// a start to a goal with a clearance radius, into a WalkPath. The search clamps the two ends onto
// the walkable surface and writes them back into mStart and mEnd; mRequestedStart/mRequestedEnd
// keep the points as asked. PathObstacle is another agent to keep away from; SearchElement is
// one node of the search (the crossing of one triangle edge), chained to the crossing before it.
//
// Ownership: mpPath is the path to fill. It belongs to the caller unless mbOwnsPath is set, in
// which case the request deletes it when destroyed. A copy shares mpPath and never owns it, so a
// variant of a request made during a search fills the same path. mpPathingInst is the agent's
// walk-animator instance of its pathing blend graph: an opaque pointer that only the agent's walk
// animator (WalkAnimatorLink) reads; the request never dereferences it.
//
// Threads: main thread only, like the walk boxes and the agents it names.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class Agent;
class Chore;
class WalkPath;
// The walk animator's instance of one blend graph; opaque here (WalkAnimatorLink reaches it).
class BlendGraphManagerInst;

// Another agent the path keeps away from.
struct PathObstacle {
    // The other agent's avoidance radius (0 when it has no path-to module).
    float mRadius = 0.0f;
    // Its world position when the request was made.
    Vector3 mPos;

    // Both members; never stored (a request lives within a frame).
    static void DescribeMeta(MetaClassBuilder<PathObstacle>& meta);
};
ENGINE_TYPE_NAME(PathObstacle);

class PathRequest {
public:
    // Request flags. Other bits belong to the path mover; the search neither reads nor changes
    // them.
    enum Flags : int32_t {
        // The agent walks with its pathing blend graph: ends clamped with a height limit of 0,
        // the short animated move considered, animation-aware curved legs.
        eFlag_UsePathingGraph = 0x1,
        // An unreachable goal paths to the reachable point nearest to it.
        eFlag_NearestIfUnreachable = 0x80,
        // mEndRotation gives the final facing.
        eFlag_UseEndRotation = 0x100,
        // A single animation-driven segment instead of a search (wins over 0x400).
        eFlag_SingleAnimated = 0x200,
        // A single curved segment instead of a search.
        eFlag_SingleCurved = 0x400,
        // The path may begin with an animation-driven start.
        eFlag_AnimatedStart = 0x800,
    };

    PathRequest() = default;
    // Copies every field; the copy shares mpPath and does not own it.
    PathRequest(const PathRequest& other);
    PathRequest& operator=(const PathRequest& other) = delete;
    // Deletes mpPath when mbOwnsPath.
    ~PathRequest();

    // The avoidance radius of the agent's path-to module, or fallback when the agent is null or
    // has none.
    static float GetAvoidanceRadius(Agent* agent, float fallback);

    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mRequestedStart;
    Vector3 mRequestedEnd;
    Handle<Chore> mhChore;
    DCArray<PathObstacle> mObstacles;
    int32_t mFlags = 0;
    WalkPath* mpPath = nullptr;
    float mRadius = 0.0f;
    BlendGraphManagerInst* mpPathingInst = nullptr;
    Ptr<Agent> mpAgent;
    Quaternion mEndRotation = Quaternion::Identity;
    bool mbOwnsPath = false;
};

// One node of the path search: the crossing of edge mEdge of triangle mFromTri into mToTri (for
// the first crossings mToTri is the start triangle itself). Elements live only during one
// search; mpParent chains them back towards the start.
struct SearchElement {
    int32_t mFromTri = -1;
    int32_t mToTri = -1;
    int32_t mEdge = -1;
    float mCostSoFar = 0.0f;
    float mDistToGoal = 0.0f;
    SearchElement* mpParent = nullptr;
    Vector3 mPos;
    // Every element the search made, newest first, so that all are freed when it ends.
    SearchElement* mpNextCreated = nullptr;

    // Open-set order: smaller total cost first; on an exactly equal total, smaller remaining
    // cost first. Two elements equal under it are one key (the later one is not explored).
    struct Compare {
        bool operator()(const SearchElement* a, const SearchElement* b) const {
            const float fa = a->mCostSoFar + a->mDistToGoal;
            const float fb = b->mCostSoFar + b->mDistToGoal;
            // Only an ordered difference decides: a total that is not a number falls to the
            // estimates, as equal totals do.
            if (fa < fb || fb < fa) {
                return fa < fb;
            }
            return a->mDistToGoal < b->mDistToGoal;
        }
    };
};
ENGINE_TYPE_NAME(SearchElement);
ENGINE_TYPE_NAME(SearchElement::Compare);

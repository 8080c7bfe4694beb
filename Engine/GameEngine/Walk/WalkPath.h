// WalkPath: one route over walk boxes, an ordered chain of path segments (PathSegment.h) from a
// start to an end, with the ends and directions of the whole route and the walk-box triangles
// its straight segments were attached to, and the walk boxes it was computed on. The path search
// builds one for an agent, the path mover owns and samples it, scripts measure it; chores keep
// named paths in a Map<Symbol,WalkPath>, so the path is a reflected, copyable value type.
//
// Stored form: the reflected members (mName, in a block), an int32 segment count, then per
// segment the Symbol of its class name and the segment through that class's description. Only
// the three segment classes may stand there; another class, a segment that fails to read, a
// negative count or one the bytes left cannot hold fails the read, and a failed read leaves the
// path empty.
//
// Invariants: the path owns its segments; mSegmentIndex holds the same segments as the chain in
// reverse order (segment i of the chain is mSegmentIndex[mNumSegments - 1 - i]).
//
// Threads: main thread only (sUseCurves too: the preference callback writes it on the main
// thread).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "Core/Diagnostics/Check.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "GameEngine/Walk/PathSegment.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class WalkBoxes;

// What sampling for walking needs of the walk state carrying the agent (the pathing graph
// instance of its walk animator): whether it is stopping, and whether it has left its start
// phase. The path mover fills it from the walk animator.
struct PathWalkState {
    bool mbStopping = false;
    bool mbPastStartPhase = false;
};

class WalkPath {
public:
    // Nonzero when the path search is to build curved (Hermite) segments; follows a key of the
    // engine preferences from start-up to shut-down (PreferenceSwitches).
    static int32_t sUseCurves;

    // Kinds answered by GetSegmentKind.
    enum SegmentKind : int32_t {
        eSegmentNone = 0,
        eSegmentStraight = 1,
        eSegmentHermite = 2,
        eSegmentAnimationDriven = 3,
    };

    WalkPath();
    // Clones every segment of other, in order.
    WalkPath(const WalkPath& other);
    WalkPath& operator=(const WalkPath& other);
    ~WalkPath();

    // Deletes every segment; empties the index and the triangles. Name and vectors stay.
    void Clear();
    // Copies other into this path (segments cloned); nothing when other is this path.
    void Assign(const WalkPath& other);

    // Link segment before the first / after the last; null is ignored. The path takes it.
    void PushFront(PathBase* segment);
    // PushFront, then the segment's triangle (when it has one) joins the path's triangles.
    void PushFrontWithTri(PathSegment* segment);
    void PushBack(PathBase* segment);
    void RebuildSegmentIndex();
    void UpdateSegments();
    // Checks the chain's links and count and the index against the chain (invariants above).
    void Validate() const;
    void SetRequestedEnds(const Vector3& start, const Vector3& goal) {
        mRequestedStart = start;
        mRequestedEnd = goal;
    }
    void SetEnds(const Vector3& start, const Vector3& end) {
        mStart = start;
        mEnd = end;
    }
    void SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes) { mhWalkBoxes = walkBoxes; }
    // v scaled to length 1, or (0, 0, 1) when v is zero (squared length below 1e-8).
    void SetEndDir(const Vector3& v);

    int32_t GetNumSegments() const { return mNumSegments; }
    // Segment index of the chain (0 the first). The caller keeps index within GetNumSegments.
    PathBase* GetSegment(int32_t index) const { return mSegmentIndex[mNumSegments - 1 - index]; }
    // Segment min(index, count - 1) (a negative index reads the first); null for an empty path.
    PathBase* GetSegmentClamped(int32_t index) const {
        if (mNumSegments <= 0) {
            return nullptr;
        }
        const int32_t last = mNumSegments - 1;
        return GetSegment(index < 0 ? 0 : index < last ? index : last);
    }
    // 0 out of range or for another class, else the SegmentKind of the segment.
    int32_t GetSegmentKind(int32_t index) const;
    // The kind of a segment class, eSegmentNone for any other class.
    static int32_t KindOfClass(const MetaClassDescription* description);
    // The sum of the cached segment lengths.
    float GetLength() const;
    // The point at distance d along the chain: inside a segment when d lies more than 1e-6
    // before its end, else on along the next; the start for a negative d, the last end past the
    // end, (0, 0, 0) for an empty path.
    Vector3 GetPosAtDistance(float d) const;
    // With a walk state, SampleForWalk; without one, GetPosAtDistance that writes into index the
    // number of segments passed.
    Vector3 GetPosAtDistanceWithIndex(float d, int32_t& index, const PathWalkState* walkState) const;
    // Sampling while a walk animation carries the agent. index (in-out) is the segment it is on.
    // On the first segment during the start phase, the straight line of that segment (not
    // clamped, index unchanged); once the agent has left the first segment (or is stopping),
    // the first segment is skipped: a distance inside it gives the start of the second.
    Vector3 SampleForWalk(float d, int32_t& index, const PathWalkState& walkState) const;
    // Whether the route ends within 0.01 of the goal asked for.
    bool ReachesDestination() const;
    const Set<int32_t>& GetTriangles() const { return mTriangles; }
    const Handle<WalkBoxes>& GetWalkBoxes() const { return mhWalkBoxes; }

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<WalkPath>& meta);

    int32_t mNumSegments = 0;
    PathBase* mpHead = nullptr;
    PathBase* mpTail = nullptr;
    DCArray<PathBase*> mSegmentIndex;
    Set<int32_t> mTriangles;
    Handle<WalkBoxes> mhWalkBoxes;
    Vector3 mRequestedStart;
    Vector3 mRequestedEnd;
    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mStartDir;
    Vector3 mEndDir;
    String mName;

private:
    int32_t Read(MetaStream& stream);
    // Links segment after the last one and counts it; the caller rebuilds the index.
    void LinkAtTail(PathBase* segment);
    // Takes the ends and directions of the whole route from the first and last segments.
    void TakeEndsFromSegments();
    // Plain sampling from segment first on, at distance d from that segment's start; index is
    // set to the segment the point lies on (the segment count past the end).
    Vector3 SampleFrom(PathBase* first, int32_t firstIndex, float d, int32_t& index) const;
};
ENGINE_TYPE_NAME(WalkPath);

// WalkPath: one route over walk boxes, an ordered chain of path segments (PathSegment.h) from a
// start to an end, with the ends and directions of the whole route and the walk-box triangles
// its straight segments were attached to. Chores keep named paths in a Map<Symbol,WalkPath>, so
// the path is a reflected, copyable value type; the search and the movement that build and
// follow paths come with the walking code.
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
// Threads: main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "GameEngine/Walk/PathSegment.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class WalkPath {
public:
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
    void PushFrontWithTri(PathSegment* segment);
    void PushBack(PathBase* segment);
    void RebuildSegmentIndex();
    void UpdateSegments();

    int32_t GetNumSegments() const { return mNumSegments; }
    // The caller keeps index within GetNumSegments.
    PathBase* GetSegment(int32_t index) const { return mSegmentIndex[mNumSegments - 1 - index]; }
    // 0 out of range or for another class, else the SegmentKind of the segment.
    int32_t GetSegmentKind(int32_t index) const;
    // The kind of a segment class, eSegmentNone for any other class.
    static int32_t KindOfClass(const MetaClassDescription* description);
    // The sum of the cached segment lengths.
    float GetLength() const;
    const Set<int32_t>& GetTriangles() const { return mTriangles; }

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<WalkPath>& meta);

    int32_t mNumSegments = 0;
    PathBase* mpHead = nullptr;
    PathBase* mpTail = nullptr;
    DCArray<PathBase*> mSegmentIndex;
    Set<int32_t> mTriangles;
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
};
ENGINE_TYPE_NAME(WalkPath);

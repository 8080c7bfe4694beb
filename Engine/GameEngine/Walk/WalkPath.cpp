/*
 * Keeps a route as a doubly linked chain of owned segments, plus an index array that lists the
 * same segments from last to first. Edits change the links and the count first and the index
 * second, and a path whose index cannot get its room is emptied. Sampling walks the chain from the
 * head, taking off segment lengths until the distance falls inside one. Copying clones the chain,
 * and reading from a stream rebuilds it segment by segment, then derives the route's ends from its
 * first and last segments.
 */
#include "GameEngine/Walk/WalkPath.h"

#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <new>

namespace {

// The smallest stored segment entry: its class Symbol and a straight segment's two points and
// two node ids.
constexpr uint64_t kMinSegmentEntryBytes = 8 + 2 * 12 + 2 * 4;
// Room kept for the index of a new path.
constexpr int32_t kReservedSegments = 64;

// A new segment of the class named by hash, or null when it names none of the three.
PathBase* NewSegment(uint64_t hash) {
    // The stream carries a class hash, so the match is on the description's hash, not its address.
    // A failed allocation gives null just as an unknown hash does, and Read answers both with an
    // error.
    if (hash == GetMetaClassDescription<PathSegment>()->mHash) {
        return new (std::nothrow) PathSegment();
    }
    if (hash == GetMetaClassDescription<HermiteCurvePathSegment>()->mHash) {
        return new (std::nothrow) HermiteCurvePathSegment();
    }
    if (hash == GetMetaClassDescription<AnimationDrivenPathSegment>()->mHash) {
        return new (std::nothrow) AnimationDrivenPathSegment();
    }
    return nullptr;
}

// Uses the segment class's own serialize operation when it has one, else the default. The same
// call serves reading and writing, since the stream's mode decides the direction.
int32_t SerializeSegment(PathBase* segment, MetaStream& stream) {
    MetaClassDescription* type = segment->GetObjectMetaClassDescription();
    MetaOperation serialize = MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Serialize);
    if (serialize == nullptr) {
        serialize = &Meta::DefaultSerialize;
    }
    return serialize(segment->GetMetaObjectPointer(), type, nullptr, &stream);
}

} // namespace

int32_t WalkPath::sUseCurves = 0;

// The result of Reserve is ignored here: PushFront and RebuildSegmentIndex each handle an index
// that cannot grow.
WalkPath::WalkPath() {
    mSegmentIndex.Reserve(kReservedSegments);
}

// Delegates to the default constructor first, because Assign begins with Clear, which needs a
// valid, empty chain to work on.
WalkPath::WalkPath(const WalkPath& other) : WalkPath() {
    Assign(other);
}

WalkPath& WalkPath::operator=(const WalkPath& other) {
    Assign(other);
    return *this;
}

WalkPath::~WalkPath() {
    Clear();
}

void WalkPath::Clear() {
    while (mpHead != nullptr) {
        // The link is read before the delete, as it lives inside the segment being deleted.
        PathBase* next = mpHead->mpNext;
        delete mpHead;
        mpHead = next;
    }
    mpTail = nullptr;
    mNumSegments = 0;
    mSegmentIndex.ClearElements();
    mTriangles.clear();
}

void WalkPath::Assign(const WalkPath& other) {
    // Without this test, assigning a path to itself would delete the segments in Clear before they
    // could be cloned.
    if (&other == this) {
        return;
    }
    Clear();
    mName = other.mName;
    // The count is not copied from other: LinkAtTail counts the clones, so it stays right when
    // cloning stops early. The index is built once, after the loop.
    for (PathBase* segment = other.mpHead; segment != nullptr; segment = segment->mpNext) {
        PathBase* copy = segment->Clone();
        if (copy == nullptr) {
            break; // out of memory: the copy ends here, still a consistent chain
        }
        LinkAtTail(copy);
    }
    RebuildSegmentIndex();
    mTriangles = other.mTriangles;
    mhWalkBoxes = other.mhWalkBoxes;
    mRequestedStart = other.mRequestedStart;
    mRequestedEnd = other.mRequestedEnd;
    mStart = other.mStart;
    mEnd = other.mEnd;
    mStartDir = other.mStartDir;
    mEndDir = other.mEndDir;
}

void WalkPath::PushFront(PathBase* segment) {
    if (segment == nullptr) {
        return;
    }
    segment->mpPrev = nullptr;
    segment->mpNext = mpHead;
    if (mpHead != nullptr) {
        mpHead->mpPrev = segment;
    } else {
        mpTail = segment;
    }
    mpHead = segment;
    ++mNumSegments;
    // The new first segment goes at the end of the reversed index, so no entry has to move: with
    // s0, s1 the index is [s1, s0], and pushing s2 in front gives [s1, s0, s2], where
    // GetSegment(0) reads entry 3 - 1 - 0 = 2, which is s2. When Push gives null, the index is
    // built afresh from the chain.
    if (mSegmentIndex.Push(segment) == nullptr) {
        RebuildSegmentIndex();
    }
}

void WalkPath::PushFrontWithTri(PathSegment* segment) {
    PushFront(segment);
    if (segment != nullptr && segment->HasTriIndex()) {
        mTriangles.insert(segment->GetTriIndex());
    }
}

void WalkPath::PushBack(PathBase* segment) {
    if (segment == nullptr) {
        return;
    }
    // A new last segment belongs at entry 0 of the reversed index, which would shift the others,
    // so the whole index is rebuilt. Code that appends many segments uses LinkAtTail and rebuilds
    // once, as Assign and Read do.
    LinkAtTail(segment);
    RebuildSegmentIndex();
}

void WalkPath::LinkAtTail(PathBase* segment) {
    segment->mpNext = nullptr;
    segment->mpPrev = mpTail;
    if (mpTail != nullptr) {
        mpTail->mpNext = segment;
    } else {
        mpHead = segment;
    }
    mpTail = segment;
    ++mNumSegments;
}

// Refills the index from the tail backwards, so a chain s0, s1, s2 gives [s2, s1, s0]. It relies
// on mNumSegments and the mpPrev links being right already. A caller must be ready to find the
// path empty afterwards, with its segments deleted.
void WalkPath::RebuildSegmentIndex() {
    mSegmentIndex.ClearElements();
    if (!mSegmentIndex.Reserve(mNumSegments)) {
        // Without room for the index the path cannot be addressed: it gives up its segments
        // rather than answer GetSegment from a short index.
        Clear();
        return;
    }
    for (PathBase* segment = mpTail; segment != nullptr; segment = segment->mpPrev) {
        mSegmentIndex.Push(segment);
    }
}

void WalkPath::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(mNumSegments >= 0 && mSegmentIndex.GetSize() == mNumSegments,
                          "the index holds one entry per segment");
    ENGINE_VALIDATE_CHECK((mpHead == nullptr) == (mNumSegments == 0) &&
                              (mpTail == nullptr) == (mNumSegments == 0),
                          "the chain has ends exactly when it has segments");
    int32_t i = 0;
    const PathBase* previous = nullptr;
    // Bounded by the count, so that a loop in the links ends the walk.
    for (const PathBase* segment = mpHead; segment != nullptr && i < mNumSegments;
         segment = segment->mpNext) {
        ENGINE_VALIDATE_CHECK(segment->mpPrev == previous, "each segment links back to the one before");
        // With three segments, i = 0 checks entry 2 and i = 2 checks entry 0.
        ENGINE_VALIDATE_CHECK(mSegmentIndex[mNumSegments - 1 - i] == segment,
                              "the index holds the chain in reverse order");
        previous = segment;
        ++i;
    }
    // A chain shorter than the count leaves i too small; a longer one, or a loop, stops at the
    // count with a previous that is not the tail or a tail that still has a next.
    ENGINE_VALIDATE_CHECK(i == mNumSegments && previous == mpTail &&
                              (mpTail == nullptr || mpTail->mpNext == nullptr),
                          "the count is the chain's length, ending at the tail");
}

void WalkPath::UpdateSegments() {
    for (PathBase* segment = mpHead; segment != nullptr; segment = segment->mpNext) {
        segment->Update();
    }
}

int32_t WalkPath::KindOfClass(const MetaClassDescription* description) {
    // Descriptions are compared by address, so the match is exact: a class derived from one of the
    // three would give eSegmentNone.
    if (description == GetMetaClassDescription<PathSegment>()) {
        return eSegmentStraight;
    }
    if (description == GetMetaClassDescription<HermiteCurvePathSegment>()) {
        return eSegmentHermite;
    }
    if (description == GetMetaClassDescription<AnimationDrivenPathSegment>()) {
        return eSegmentAnimationDriven;
    }
    return eSegmentNone;
}

int32_t WalkPath::GetSegmentKind(int32_t index) const {
    // GetSegment does no range check of its own, so the index must be tested before the call.
    if (index < 0 || index >= mNumSegments) {
        return eSegmentNone;
    }
    return KindOfClass(GetSegment(index)->GetObjectMetaClassDescription());
}

void WalkPath::SetEndDir(const Vector3& v) {
    mEndDir = PathBase::NonZeroUnitDirection(v);
}

bool WalkPath::ReachesDestination() const {
    // Measured from mEnd, which pushing segments does not update; the answer is about the ends
    // last set, assigned or taken from the segments.
    return (mRequestedEnd - mEnd).Length() < 0.01f;
}

Vector3 WalkPath::SampleFrom(PathBase* first, int32_t firstIndex, float d, int32_t& index) const {
    // A point less than this before a segment's end belongs to the next segment.
    constexpr float kBoundary = -1e-6f;
    float remaining = d;
    int32_t passed = firstIndex;
    for (PathBase* segment = first; segment != nullptr; segment = segment->mpNext, ++passed) {
        const float length = segment->GetLength();
        // With lengths 2 and 3, d = 2 leaves 2 - 2 = 0, above the boundary, so the walk goes on
        // and gives the start of the second segment with index 1. A segment of length 0 is passed
        // over the same way when d is not negative. A negative remainder is clamped to the
        // segment's start.
        if (remaining - length <= kBoundary) {
            index = passed;
            return segment->GetPosAtDistance(remaining > 0.0f ? remaining : 0.0f);
        }
        remaining -= length;
    }
    // Past the end, index becomes the segment count, one more than the last valid index; for d = 6
    // in the example above it is 2.
    index = mNumSegments;
    return mpTail != nullptr ? mpTail->GetEnd() : Vector3();
}

Vector3 WalkPath::GetPosAtDistance(float d) const {
    int32_t index = 0;
    return SampleFrom(mpHead, 0, d, index);
}

Vector3 WalkPath::GetPosAtDistanceWithIndex(float d, int32_t& index, const PathWalkState* walkState) const {
    if (walkState != nullptr) {
        return SampleForWalk(d, index, *walkState);
    }
    return SampleFrom(mpHead, 0, d, index);
}

Vector3 WalkPath::SampleForWalk(float d, int32_t& index, const PathWalkState& walkState) const {
    if (mpHead == nullptr) {
        return Vector3();
    }
    // A stopping agent counts as being on the last segment whatever index says. In a path of one
    // segment that is still segment 0, so the start-phase rule below can apply to it.
    const int32_t segmentIndex = walkState.mbStopping ? mNumSegments - 1 : index;
    // The first length is taken off because SampleFrom measures from the start of the segment it
    // is given. With a first length of 2, d = 1 gives -1, which is clamped to the second segment's
    // start, with index 1.
    if (segmentIndex != 0) {
        // The agent has left the first segment: it is never sampled again.
        return SampleFrom(mpHead->mpNext, 1, d - mpHead->GetLength(), index);
    }
    if (!walkState.mbPastStartPhase) {
        // The start animation carries the agent along the first segment's line, beyond its end
        // if it overshoots.
        const float length = mpHead->GetLength();
        const Vector3 start = mpHead->GetStart();
        const Vector3 end = mpHead->GetEnd();
        // A segment without length has no direction to extend and would divide by zero below.
        if (length == 0.0f) {
            return end;
        }
        // The factor may exceed 1: with length 2 and d = 3 the point lies at 1.5 times the
        // segment, half its length beyond the end.
        return start + (end - start) * (d / length);
    }
    return SampleFrom(mpHead, 0, d, index);
}

float WalkPath::GetLength() const {
    float length = 0.0f;
    for (PathBase* segment = mpHead; segment != nullptr; segment = segment->mpNext) {
        length += segment->GetLength();
    }
    return length;
}

void WalkPath::TakeEndsFromSegments() {
    if (mpHead == nullptr) {
        return;
    }
    mStart = mpHead->GetStart();
    mEnd = mpTail->GetEnd();
    mStartDir = mpHead->GetStartDir();
    mEndDir = mpTail->GetEndDir();
}

int32_t WalkPath::Read(MetaStream& stream) {
    int32_t count = 0;
    // The count is checked before anything is allocated for it. An entry takes at least 8 + 24 + 8
    // = 40 bytes, so a count of 10 needs 400 bytes left in the stream.
    if (stream.SerializeInt32(&count) != 4 || stream.HasReadError() ||
        !stream.CountFits(count, kMinSegmentEntryBytes)) {
        return MetaOpResult_Error;
    }
    for (int32_t index = 0; index < count; ++index) {
        Symbol className;
        stream.SerializeSymbol(&className);
        if (stream.HasReadError()) {
            return MetaOpResult_Error;
        }
        PathBase* segment = NewSegment(className.GetCRC());
        if (segment == nullptr) {
            return MetaOpResult_Error;
        }
        const int32_t result = SerializeSegment(segment, stream);
        if (result != MetaOpResult_Succeed || stream.HasReadError()) {
            // This segment is not linked yet, so it must be deleted here; those linked earlier are
            // released by the Clear that MetaSerialize makes when Read fails.
            delete segment;
            return result != MetaOpResult_Succeed ? result : MetaOpResult_Error;
        }
        LinkAtTail(segment);
    }
    RebuildSegmentIndex();
    // RebuildSegmentIndex empties the path when it finds no room, which shows here as a count of 0
    // instead of the one read.
    if (mNumSegments != count) {
        return MetaOpResult_Failed;
    }
    // The ends and directions are not in the stream, so they are derived from the chain. For a
    // count of 0 they keep their old values.
    TakeEndsFromSegments();
    return MetaOpResult_Succeed;
}

int32_t WalkPath::MetaSerialize(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData) {
    auto* path = static_cast<WalkPath*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (path == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t mode = stream->GetMode();
    if (mode == MetaStream::eMetaStream_Read) {
        // Read appends to the chain and compares its length with the stored count, so old segments
        // have to go first.
        path->Clear();
    } else if (mode != MetaStream::eMetaStream_Write) {
        return MetaOpResult_Error;
    }
    // Handles the reflected member, the name; the chain is written and read by hand after it, in
    // the same order in both modes.
    int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    if (mode == MetaStream::eMetaStream_Read) {
        result = path->Read(*stream);
        if (result != MetaOpResult_Succeed) {
            path->Clear();
        }
        return result;
    }
    int32_t count = path->mNumSegments;
    stream->SerializeInt32(&count);
    for (PathBase* segment = path->mpHead; segment != nullptr; segment = segment->mpNext) {
        // The hash goes before the segment's data because Read must know which class to create
        // before it can read into it.
        Symbol className(segment->GetObjectMetaClassDescription()->mHash);
        stream->SerializeSymbol(&className);
        result = SerializeSegment(segment, *stream);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    return MetaOpResult_Succeed;
}

void WalkPath::DescribeMeta(MetaClassBuilder<WalkPath>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &WalkPath::MetaSerialize>()
        .Member<&WalkPath::mName>("mName");
}

// Walk paths: a path file made by hand from the stored form (the path's name, the segment count,
// per segment its class Symbol and members) with one segment of each kind, read and written back
// byte for byte; a path built in memory written and read back; damaged files; copying and the
// chain index; plain sampling at segment boundaries, sampling while a walk animation carries the
// agent, and whether the route reaches its goal.
//
// Version CRCs are worked out here from the stored member lists written by hand (LayoutCrc).
#include "GameEngine/Walk/WalkPath.h"
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Walk/PathSegment.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace walk_test {
namespace {

using namespace MetaSerializeTestSupport;

// Short form for the lookup used throughout. The stored form names a class by the mHash of the
// description returned here.
template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

using AnimType = AnimationDrivenPathSegment::EnumAnimatedPathSegmentType;

void PutVector(ByteVector& bytes, float x, float y, float z) {
    PutFloat(bytes, x);
    PutFloat(bytes, y);
    PutFloat(bytes, z);
}

// The class table of a path holding a straight, a curved and an animation-driven segment, in
// the order a write first meets the classes.
std::vector<ClassEntry> PathClasses() {
    // Row order is part of the bytes: the round-trip test compares a whole written file with one
    // built from this table, so a swapped row breaks it. The flag after each member type matches
    // how PathSection stores the member. The two marked true, mName and mAnimType, go through
    // PutBlock, while those marked false are put down directly.
    return {
        {Type<WalkPath>()->mHash, LayoutCrc(true, {{"mName", Type<String>(), true}})},
        {Type<Symbol>()->mHash, hand_made_scene::kSymbolVersion},
        {Type<PathSegment>()->mHash, LayoutCrc(true, {{"mStart", Type<Vector3>(), false},
                                                      {"mEnd", Type<Vector3>(), false},
                                                      {"mStartNodeId", Type<uint32_t>(), false},
                                                      {"mEndNodeId", Type<uint32_t>(), false}})},
        {Type<HermiteCurvePathSegment>()->mHash, LayoutCrc(true, {{"mStart", Type<Vector3>(), false},
                                                                  {"mEnd", Type<Vector3>(), false},
                                                                  {"mStartDir", Type<Vector3>(), false},
                                                                  {"mEndDir", Type<Vector3>(), false},
                                                                  {"mStartNodeId", Type<uint32_t>(), false},
                                                                  {"mEndNodeId", Type<uint32_t>(), false}})},
        {Type<AnimationDrivenPathSegment>()->mHash,
         LayoutCrc(true, {{"mStart", Type<Vector3>(), false},
                          {"mEnd", Type<Vector3>(), false},
                          {"mStartDirection", Type<Vector3>(), false},
                          {"mEndDirection", Type<Vector3>(), false},
                          {"mAnimType", Type<AnimType>(), true}})},
        {Type<AnimType>()->mHash, LayoutCrc(true, {{"mVal", Type<int32_t>(), false}})},
    };
}

// Section 1 of the path "route":
//   straight (0,0,0) -> (3,0,4), node ids 7 and 8;
//   curve (3,0,4) -> (5,0,4), tangents (0,0,2) and (2,0,0), node ids 9 and 10;
//   animation-driven (5,0,4) -> (5,0,6) facing (1,0,0) then (0,0,1), a stop piece.
// countOverride replaces the segment count; a non-zero secondClass replaces the second class
// Symbol.
ByteVector PathSection(int32_t count = 3, uint64_t secondClass = 0) {
    // The order of the calls below is the stored order and has to follow the member lists in
    // PathClasses. A member moved or added in one place needs the same change in the other.
    ByteVector section;
    ByteVector name;
    PutString(name, "route");
    PutBlock(section, name);
    // The cast lets the damaged cases store any count. For example, -1 goes in as 0xffffffff,
    // while the three segments that follow stay unchanged.
    PutU32(section, static_cast<uint32_t>(count));
    // Each segment is preceded by its class hash as 64 bits, which is how a reader learns which
    // kind of segment to create before its members arrive.
    PutU64(section, Type<PathSegment>()->mHash);
    PutVector(section, 0, 0, 0);
    PutVector(section, 3, 0, 4);
    PutU32(section, 7);
    PutU32(section, 8);
    // Zero means no replacement, so a zero class hash cannot be asked for through this parameter.
    PutU64(section, secondClass != 0 ? secondClass : Type<HermiteCurvePathSegment>()->mHash);
    PutVector(section, 3, 0, 4);
    PutVector(section, 5, 0, 4);
    PutVector(section, 0, 0, 2);
    PutVector(section, 2, 0, 0);
    PutU32(section, 9);
    PutU32(section, 10);
    PutU64(section, Type<AnimationDrivenPathSegment>()->mHash);
    PutVector(section, 5, 0, 4);
    PutVector(section, 5, 0, 6);
    PutVector(section, 1, 0, 0);
    PutVector(section, 0, 0, 1);
    // The animation kind is a class of its own with one int32 member. It is therefore built apart
    // and added as a block, unlike the plain node ids above.
    ByteVector anim;
    PutU32(anim, AnimationDrivenPathSegment::eStopType);
    PutBlock(section, anim);
    return section;
}

// Section 2: one empty text entry per Symbol written.
ByteVector SymbolTexts(int count) {
    ByteVector texts;
    for (int i = 0; i < count; ++i) {
        PutU32(texts, 0);
    }
    return texts;
}

// The undamaged file: three segments, hence three class Symbols and three text entries. The
// damaged cases use the same class table and texts and change the section alone.
ByteVector PathFile() {
    return MakeFile(PathClasses(), PathSection(), SymbolTexts(3));
}

class WalkPathTest : public ::testing::Test {
protected:
    // GoogleTest runs this before every test of the fixture, so registration has to tolerate being
    // repeated within one process.
    void SetUp() override { RegisterWalkTypes(); }
};

TEST_F(WalkPathTest, HandMadePathReadsAndWritesBackByteForByte) {
    WalkPath path;
    const ReadResult read = Read(PathFile(), &path, Type<WalkPath>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    path.Validate();
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(path.mName, String("route"));
    ASSERT_EQ(path.GetNumSegments(), 3);
    EXPECT_EQ(path.GetSegmentKind(0), WalkPath::eSegmentStraight);
    EXPECT_EQ(path.GetSegmentKind(1), WalkPath::eSegmentHermite);
    EXPECT_EQ(path.GetSegmentKind(2), WalkPath::eSegmentAnimationDriven);
    // Index 3 is one past the last segment. Asking for its kind is allowed and gives eSegmentNone.
    EXPECT_EQ(path.GetSegmentKind(3), WalkPath::eSegmentNone);

    auto* straight = static_cast<PathSegment*>(path.GetSegment(0));
    // The length is not in the file. It is worked out from the ends (0,0,0) and (3,0,4) as sqrt(9
    // + 16) = 5.
    EXPECT_FLOAT_EQ(straight->GetLength(), 5.0f) << "a straight segment read is updated";
    EXPECT_EQ(straight->mStartNodeId, 7u);
    EXPECT_EQ(straight->mEndNodeId, 8u);
    // The triangle index is not among the stored members, so a segment that was read has -1,
    // meaning no triangle.
    EXPECT_EQ(straight->GetTriIndex(), -1);
    auto* curve = static_cast<HermiteCurvePathSegment*>(path.GetSegment(1));
    EXPECT_TRUE(curve->mbDirty) << "a curve read builds its table on first use";
    EXPECT_EQ(curve->mStartDir, (Vector3{0, 0, 2}));
    EXPECT_EQ(curve->mEndNodeId, 10u);
    auto* driven = static_cast<AnimationDrivenPathSegment*>(path.GetSegment(2));
    EXPECT_EQ(driven->mAnimType.mVal, AnimationDrivenPathSegment::eStopType);
    EXPECT_FLOAT_EQ(driven->GetLength(), 2.0f);
    // With headings measured from +z towards +x, (1,0,0) is at pi/2 and (0,0,1) at 0, so the turn
    // is -pi/2. Like the length, it is derived after reading and not stored.
    EXPECT_FLOAT_EQ(driven->mTurnAngle, -1.5707964f) << "from (1,0,0) to (0,0,1)";

    // The whole route's ends come from the first and last segments.
    EXPECT_EQ(path.mStart, (Vector3{0, 0, 0}));
    EXPECT_EQ(path.mEnd, (Vector3{5, 0, 6}));
    // The start direction is the first segment's end minus its start, (3,0,4), and is not scaled
    // to unit length. The end direction is the one stored in the last segment.
    EXPECT_EQ(path.mStartDir, (Vector3{3, 0, 4}));
    EXPECT_EQ(path.mEndDir, (Vector3{0, 0, 1}));
    EXPECT_TRUE(path.GetTriangles().empty());

    const WriteResult written = Write(&path, Type<WalkPath>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    // The comparison covers the class table, the section and the symbol texts together. Both files
    // are printed as hex on a mismatch, so the differing bytes can be found.
    EXPECT_EQ(written.mFile, PathFile()) << Hex(written.mFile) << "\n" << Hex(PathFile());
}

TEST_F(WalkPathTest, DamagedPathsFailAndLeaveThePathEmpty) {
    struct Case {
        const char* mWhat;
        ByteVector mFile;
    };
    // The cases fall into two groups. A bad class for the second segment covers a known class that
    // is no segment, one that cannot be created, and an unregistered hash. A bad size covers a
    // count of 4, where the bytes run out after three segments, a count far beyond the data, a
    // negative count, and a last segment cut short.
    const std::vector<Case> cases = {
        {"a class that is not a segment (String)",
         MakeFile(PathClasses(), PathSection(3, Type<String>()->mHash), SymbolTexts(3))},
        {"the abstract segment base",
         MakeFile(PathClasses(), PathSection(3, Type<PathBase>()->mHash), SymbolTexts(3))},
        {"an unknown class", MakeFile(PathClasses(), PathSection(3, 0x1234567887654321ull), SymbolTexts(3))},
        {"a count past the bytes", MakeFile(PathClasses(), PathSection(4), SymbolTexts(3))},
        {"a huge count", MakeFile(PathClasses(), PathSection(0x7fffffff), SymbolTexts(3))},
        {"a negative count", MakeFile(PathClasses(), PathSection(-1), SymbolTexts(3))},
        {"a truncated last segment", MakeFile(
                                         PathClasses(),
                                         [] {
                                             // The last ten bytes belong to the animation-driven
                                             // segment, so the count still promises three segments
                                             // while the third is incomplete.
                                             ByteVector section = PathSection();
                                             section.resize(section.size() - 10);
                                             return section;
                                         }(),
                                         SymbolTexts(3))},
    };
    for (const Case& test : cases) {
        // A new path for each case, so an empty result cannot be left over from the case before.
        WalkPath path;
        const ReadResult read = Read(test.mFile, &path, Type<WalkPath>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << test.mWhat;
        // In the truncated case two whole segments come before the damage, so a failed read has to
        // drop what it already added. The head pointer is checked as well because the chain and
        // the index are kept separately.
        EXPECT_EQ(path.GetNumSegments(), 0) << test.mWhat;
        EXPECT_EQ(path.mpHead, nullptr) << test.mWhat;
    }
}

TEST_F(WalkPathTest, CopiesHoldTheirOwnSegmentsInChainOrder) {
    WalkPath source;
    ASSERT_EQ(Read(PathFile(), &source, Type<WalkPath>()).mResult, MetaOpResult_Succeed);
    // A pushed segment belongs to the path from then on, so the test never deletes it. This one
    // keeps its default points, which gives it zero length in the sum checked further down.
    auto* extra = new PathSegment();
    extra->SetTriIndex(12);
    source.PushFrontWithTri(extra);
    {
        // The copies live in an inner scope so that they are destroyed before the source is
        // checked again. A segment shared between them would be gone by then.
        WalkPath copy(source);
        copy.Validate();
        ASSERT_EQ(copy.GetNumSegments(), 4);
        for (int32_t i = 0; i < 4; ++i) {
            // Different pointers with the same class and the same end: each segment is duplicated
            // as its own kind, not as a plain base segment.
            EXPECT_NE(copy.GetSegment(i), source.GetSegment(i));
            EXPECT_EQ(copy.GetSegment(i)->GetObjectMetaClassDescription(),
                      source.GetSegment(i)->GetObjectMetaClassDescription());
            EXPECT_EQ(copy.GetSegment(i)->GetEnd(), source.GetSegment(i)->GetEnd());
        }
        EXPECT_EQ(copy.GetSegment(0)->mpPrev, nullptr);
        EXPECT_EQ(copy.GetSegment(3)->mpNext, nullptr);
        // Copying keeps the attached triangle, whereas a path read from a file has none.
        EXPECT_EQ(copy.GetTriangles().size(), 1u);
        EXPECT_EQ(copy.mEnd, source.mEnd);
        WalkPath assigned;
        assigned = copy;
        assigned.Validate();
        EXPECT_EQ(assigned.GetNumSegments(), 4);
    }
    // The source is intact after its copies are gone.
    EXPECT_EQ(source.GetSegment(0), extra);
    EXPECT_EQ(source.GetNumSegments(), 4);
    // GetLength adds up what the segments currently hold and does not build a curve's table. The
    // sum is therefore 0 for the extra segment, 5 straight, 0 for the unsampled curve and 2
    // driven, which makes 7.
    EXPECT_FLOAT_EQ(source.GetLength(), 0.0f + 5.0f + 0.0f + 2.0f) << "the curve's table was never built";

    // PushFront puts a segment first; PushBack last, with the index rebuilt.
    auto* last = new AnimationDrivenPathSegment();
    source.PushBack(last);
    EXPECT_EQ(source.GetSegment(4), last);
    EXPECT_EQ(source.GetSegment(0), extra);
    EXPECT_EQ(source.GetSegment(1)->mpPrev, extra);
    // Pushing null is ignored: the count stays at five and the chain remains valid.
    source.PushFront(nullptr);
    EXPECT_EQ(source.GetNumSegments(), 5);
    // The path has to be valid here, otherwise the failures provoked below would prove nothing
    // about the damage they introduce.
    source.Validate();

    // An index out of step with the chain, or a count that is not its length, fails.
    EXPECT_CHECK_FAILS((std::swap(source.mSegmentIndex[0], source.mSegmentIndex[1]), source.Validate()),
                       "reverse order");
    // Segment 2 has a neighbour before it, so a null mpPrev contradicts that neighbour's forward
    // link.
    EXPECT_CHECK_FAILS((source.GetSegment(2)->mpPrev = nullptr, source.Validate()), "links back");
    // The extra segment is the first of five, so naming it as the tail disagrees with where the
    // chain really ends.
    EXPECT_CHECK_FAILS((source.mpTail = extra, source.Validate()), "ending at the tail");
    // An empty path must pass the same checks, with no segments left in the chain or the index.
    source.Clear();
    source.Validate();
}

TEST_F(WalkPathTest, TurnAnglesWrapIntoHalfTurns) {
    struct Case {
        Vector3 mFrom;
        Vector3 mTo;
        float mTurn;
    };
    // Turns are target heading minus start heading, with +z at 0 and +x at pi/2. In the third case
    // the start is at pi and the target at -pi/2. The raw -3pi/2 plus a full turn of 2pi gives
    // pi/2, the short way round.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, 1.5707964f},
        {{1, 0, 0}, {0, 0, 1}, -1.5707964f},
        {{0, 0, -1}, {-1, 0, 0}, 1.5707964f}, // the raw difference -3pi/2 wrapped
    };
    for (const Case& test : cases) {
        AnimationDrivenPathSegment segment;
        segment.mStartDirection = test.mFrom;
        segment.mEndDirection = test.mTo;
        // The directions were assigned straight to the members, so the turn angle is not worked
        // out until Update runs.
        segment.Update();
        EXPECT_NEAR(segment.mTurnAngle, test.mTurn, 1e-6f);
    }
}

// A straight segment from a to b, updated.
PathSegment* Straight(const Vector3& a, const Vector3& b) {
    // The caller has to pass the result on to a path, which then owns it. Nothing else here
    // deletes it.
    auto* segment = new PathSegment();
    segment->SetStart(a);
    segment->SetEnd(b);
    return segment;
}

// (0,0,0) -> (2,0,0) -> (2,0,3) -> (2,0,4): lengths 2, 3 and 1.
void BuildThreeLegs(WalkPath& path) {
    // Pushed in walking order, each leg starting where the previous one ends. The boundaries lie
    // at distances 2, 5 and 6, which the sampling cases rely on.
    path.PushBack(Straight({0, 0, 0}, {2, 0, 0}));
    path.PushBack(Straight({2, 0, 0}, {2, 0, 3}));
    path.PushBack(Straight({2, 0, 3}, {2, 0, 4}));
}

TEST_F(WalkPathTest, PlainSamplingMovesOnJustBeforeEachBoundary) {
    WalkPath path;
    BuildThreeLegs(path);
    EXPECT_FLOAT_EQ(path.GetLength(), 6.0f);
    struct Case {
        float mDistance;
        Vector3 mExpected;
        int32_t mIndex;
    };
    // A distance is reduced by the lengths of the legs already passed: 4.0 - 2 = 2 into the second
    // leg gives (2,0,2), and 5.5 - 5 = 0.5 into the third gives (2,0,3.5). Floats just below 2 are
    // about 1.2e-7 apart, so the offsets 2e-6 and 4.8e-7 remain distinct. Distances below zero
    // give the start, and from the total length on the index is 3, one past the last leg.
    const Case cases[] = {
        {-1.0f, {0, 0, 0}, 0},
        {0.0f, {0, 0, 0}, 0},
        {1.0f, {1, 0, 0}, 0},
        {2.0f - 2e-6f, {2.0f - 2e-6f, 0, 0}, 0}, // more than 1e-6 before the end: still inside
        {2.0f - 4.8e-7f, {2, 0, 0}, 1},          // within 1e-6: the start of the next
        {2.0f, {2, 0, 0}, 1},
        {4.0f, {2, 0, 2}, 1},
        {5.5f, {2, 0, 3.5f}, 2},
        {6.0f, {2, 0, 4}, 3}, // the total length: the last end
        {60.0f, {2, 0, 4}, 3},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(path.GetPosAtDistance(test.mDistance), test.mExpected) << test.mDistance;
        // No case expects -5, so an index that the call failed to set would show up. Without a
        // walk state the incoming value must not affect the result.
        int32_t index = -5;
        EXPECT_EQ(path.GetPosAtDistanceWithIndex(test.mDistance, index, nullptr), test.mExpected)
            << test.mDistance;
        EXPECT_EQ(index, test.mIndex) << test.mDistance;
    }
    WalkPath empty;
    int32_t index = 0;
    // With nothing to sample, the result is the zero vector, not a failure.
    EXPECT_EQ(empty.GetPosAtDistance(1.0f), (Vector3{}));
    EXPECT_EQ(empty.GetPosAtDistanceWithIndex(1.0f, index, nullptr), (Vector3{}));
    EXPECT_EQ(empty.GetSegmentKind(0), WalkPath::eSegmentNone);
    // Three segments make 0 to 2 the valid range, so 7 becomes 2 and -3 becomes 0.
    EXPECT_EQ(path.GetSegmentClamped(7), path.GetSegment(2));
    EXPECT_EQ(path.GetSegmentClamped(1), path.GetSegment(1));
    EXPECT_EQ(path.GetSegmentClamped(-3), path.GetSegment(0));
    // An empty path has no segment to clamp to.
    EXPECT_EQ(empty.GetSegmentClamped(0), nullptr);
    EXPECT_EQ(empty.GetSegmentClamped(5), nullptr);
}

TEST_F(WalkPathTest, SamplingWhileAWalkAnimationCarriesTheAgent) {
    WalkPath path;
    BuildThreeLegs(path);
    // As the cases use them, the first flag says the agent is stopping and the second that the
    // start phase is over.
    const PathWalkState starting{false, false};
    const PathWalkState walking{false, true};
    const PathWalkState stopping{true, false};
    struct Case {
        const char* mWhat;
        PathWalkState mState;
        int32_t mIndexIn;
        float mDistance;
        Vector3 mExpected;
        int32_t mIndexOut;
    };
    // In the start phase at index 0 the first line is extended without limit, so distance 3 gives
    // (3,0,0) where plain sampling gives (2,0,1). Once the first leg is left, by an index above 0
    // or by stopping, a distance inside it gives the second leg's start, so the agent is not
    // pulled back. The index can also go down: 2 comes back as 1 for distance 1.
    const Case cases[] = {
        {"start phase follows the first line", starting, 0, 1.0f, {1, 0, 0}, 0},
        {"start phase beyond the first end", starting, 0, 3.0f, {3, 0, 0}, 0},
        {"start phase before the start", starting, 0, -1.0f, {-1, 0, 0}, 0},
        {"past the start phase: plain", walking, 0, 3.0f, {2, 0, 1}, 1},
        {"left the first: inside it gives the second's start", walking, 1, 1.0f, {2, 0, 0}, 1},
        {"left the first, start phase or not", starting, 2, 1.0f, {2, 0, 0}, 1},
        {"left the first: on along the chain", walking, 1, 5.5f, {2, 0, 3.5f}, 2},
        {"stopping counts as having left the first", stopping, 0, 1.0f, {2, 0, 0}, 1},
        {"past the end", walking, 2, 9.0f, {2, 0, 4}, 3},
    };
    for (const Case& test : cases) {
        int32_t index = test.mIndexIn;
        EXPECT_EQ(path.SampleForWalk(test.mDistance, index, test.mState), test.mExpected) << test.mWhat;
        EXPECT_EQ(index, test.mIndexOut) << test.mWhat;
        // The index is both input and output, so it has to be reset before the second call.
        // Passing the state to GetPosAtDistanceWithIndex must give the same point as
        // SampleForWalk.
        index = test.mIndexIn;
        EXPECT_EQ(path.GetPosAtDistanceWithIndex(test.mDistance, index, &test.mState), test.mExpected)
            << test.mWhat;
    }

    // A first segment of zero length gives its end during the start phase.
    WalkPath standing;
    standing.PushBack(Straight({1, 0, 1}, {1, 0, 1}));
    standing.PushBack(Straight({1, 0, 1}, {1, 0, 5}));
    int32_t index = 0;
    // A zero-length line has no direction to extend along. The point stays at (1,0,1) and does not
    // advance into the second leg, where 0.5 would be (1,0,1.5).
    EXPECT_EQ(standing.SampleForWalk(0.5f, index, starting), (Vector3{1, 0, 1}));
    WalkPath empty;
    EXPECT_EQ(empty.SampleForWalk(0.5f, index, walking), (Vector3{}));
}

TEST_F(WalkPathTest, EndsDirectionsAndReachingTheGoal) {
    WalkPath path;
    struct Case {
        Vector3 mEnd;
        bool mReaches;
    };
    // The limit is a gap of about 0.01: 0.0099 still counts as reaching the goal and 0.01 no
    // longer does. Height counts too, so an end 0.02 above the goal fails although x and z match
    // exactly.
    const Case cases[] = {
        {{5, 0, 5}, true},
        {{5, 0, 5.0099f}, true},
        {{5, 0, 5.01f}, false},
        {{5, 0.02f, 5}, false},
    };
    // The requested ends are set once, before the loop. SetEnds changes the actual ends and must
    // leave the requested goal alone, or every case would be reaching.
    path.SetRequestedEnds({0, 0, 0}, {5, 0, 5});
    for (const Case& test : cases) {
        path.SetEnds({0, 0, 0}, test.mEnd);
        EXPECT_EQ(path.ReachesDestination(), test.mReaches) << test.mEnd.z;
    }
    path.SetEndDir({0, 0, -4});
    // SetEndDir scales to unit length: (0,0,-4) becomes (0,0,-1).
    EXPECT_EQ(path.mEndDir, (Vector3{0, 0, -1}));
    path.SetEndDir({0.00001f, 0, 0});
    // A length of 0.00001 is treated as zero, since scaling it up would turn rounding noise into a
    // direction.
    EXPECT_EQ(path.mEndDir, (Vector3{0, 0, 1})) << "zero becomes forward";
}

// Built in memory with one segment of each kind and attached triangles, written, read back: the
// same classes and points in order, the route's ends from its segments, no triangles; the curve
// read is dirty and builds its table when first sampled.
TEST_F(WalkPathTest, PathBuiltInMemoryRoundTrips) {
    WalkPath source;
    source.mName = String("built");
    // The route is built from its goal backwards: each PushFront puts a segment before the ones
    // already there, so the order ends up as straight, curve, driven.
    auto* driven = new AnimationDrivenPathSegment();
    driven->SetStart({4, 0, 4});
    driven->SetEnd({4, 0, 6});
    driven->SetStartDir({1, 0, 0});
    driven->SetEndDir({0, 0, 1});
    driven->mAnimType.mVal = AnimationDrivenPathSegment::eStartType;
    driven->Update();
    source.PushFront(driven);
    auto* curve = new HermiteCurvePathSegment();
    curve->SetStart({1, 0, 1});
    curve->SetEnd({4, 0, 4});
    curve->SetStartDir({0, 0, 3});
    curve->SetEndDir({3, 0, 0});
    // Builds the curve's table now, so the source curve can serve as the reference for the one
    // read back.
    curve->Update();
    source.PushFront(curve);
    PathSegment* straight = Straight({0, 0, 0}, {1, 0, 1});
    straight->SetTriIndex(4);
    source.PushFrontWithTri(straight);
    // Makes sure the source has a triangle to lose. Without it the empty list after reading would
    // prove nothing.
    ASSERT_EQ(source.GetTriangles().size(), 1u);

    const WriteResult written = Write(&source, Type<WalkPath>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    WalkPath read;
    const ReadResult result = Read(written.mFile, &read, Type<WalkPath>());
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(read.mName, String("built"));
    ASSERT_EQ(read.GetNumSegments(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.GetSegmentKind(i), source.GetSegmentKind(i)) << i;
        EXPECT_EQ(read.GetSegment(i)->GetStart(), source.GetSegment(i)->GetStart()) << i;
        EXPECT_EQ(read.GetSegment(i)->GetEnd(), source.GetSegment(i)->GetEnd()) << i;
        EXPECT_EQ(read.GetSegment(i)->GetStartDir(), source.GetSegment(i)->GetStartDir()) << i;
        EXPECT_EQ(read.GetSegment(i)->GetEndDir(), source.GetSegment(i)->GetEndDir()) << i;
    }
    EXPECT_EQ(read.GetSegmentKind(0), WalkPath::eSegmentStraight);
    EXPECT_EQ(read.GetSegmentKind(1), WalkPath::eSegmentHermite);
    EXPECT_EQ(read.GetSegmentKind(2), WalkPath::eSegmentAnimationDriven);
    EXPECT_TRUE(read.GetTriangles().empty());
    EXPECT_EQ(static_cast<PathSegment*>(read.GetSegment(0))->GetTriIndex(), -1);
    EXPECT_EQ(read.mStart, (Vector3{0, 0, 0}));
    EXPECT_EQ(read.mEnd, (Vector3{4, 0, 6}));
    // The straight segment's end (1,0,1) minus its start (0,0,0), again not scaled.
    EXPECT_EQ(read.mStartDir, (Vector3{1, 0, 1}));
    EXPECT_EQ(read.mEndDir, (Vector3{0, 0, 1}));
    EXPECT_EQ(static_cast<AnimationDrivenPathSegment*>(read.GetSegment(2))->mAnimType.mVal,
              AnimationDrivenPathSegment::eStartType);

    auto* readCurve = static_cast<HermiteCurvePathSegment*>(read.GetSegment(1));
    EXPECT_TRUE(readCurve->IsDirty());
    // Asking for the length leaves the curve dirty. This check has to come before the sampling
    // below, which builds the table and changes the answer.
    EXPECT_EQ(readCurve->GetLength(), 0.0f) << "no table yet";
    EXPECT_EQ(readCurve->GetPosAtDistance(1.0f), curve->GetPosAtDistance(1.0f));
    EXPECT_FALSE(readCurve->IsDirty());
    // The same stored points and tangents produce the same table, so the lengths are compared
    // exactly and not within a tolerance.
    EXPECT_EQ(readCurve->GetLength(), curve->GetLength());
}

TEST_F(WalkPathTest, CopiesShareTheWalkBoxesAndKeepTheEnds) {
    // The table has to exist before the cache and the handles that use it, and it is destroyed
    // last, after both have let go.
    ASSERT_TRUE(HandleObjectCache::CreateTable());
    {
        // Held by pointer so that the cache can be destroyed at a chosen moment, ahead of the
        // table.
        auto cache = std::make_unique<HandleObjectCache>();
        ResourceAddress address;
        address.InitFromText("room.wbox");
        Handle<WalkBoxes> walkBoxes;
        walkBoxes.SetObjectFromAddress(address, GetMetaClassDescription<String>());
        // If this were null, the comparisons of handle info below could pass with nothing shared.
        ASSERT_NE(walkBoxes.GetHandleObjectInfo(), nullptr);
        {
            // Both paths hold the walk boxes handle, so they live in a scope that ends before the
            // handle is cleared and the cache destroyed.
            WalkPath source;
            BuildThreeLegs(source);
            source.SetWalkBoxes(walkBoxes);
            // The goal is at z = 5 while the route ends at z = 4. A copy that mixed up the two
            // ends, or lost the requested one, would give a different answer from
            // ReachesDestination.
            source.SetRequestedEnds({0, 0, 0}, {2, 0, 5});
            source.SetEnds({0, 0, 0}, {2, 0, 4});
            WalkPath copy(source);
            EXPECT_EQ(copy.GetWalkBoxes().GetHandleObjectInfo(), walkBoxes.GetHandleObjectInfo());
            EXPECT_EQ(copy.mRequestedEnd, (Vector3{2, 0, 5}));
            EXPECT_EQ(copy.mEnd, (Vector3{2, 0, 4}));
            EXPECT_FALSE(copy.ReachesDestination());
            EXPECT_EQ(copy.GetPosAtDistance(4.0f), (Vector3{2, 0, 2}));
            // Clearing keeps the handle and the ends.
            copy.Clear();
            EXPECT_EQ(copy.GetNumSegments(), 0);
            EXPECT_EQ(copy.GetWalkBoxes().GetHandleObjectInfo(), walkBoxes.GetHandleObjectInfo());
            EXPECT_EQ(copy.mEnd, (Vector3{2, 0, 4}));
        }
        // The test's own handle goes first, then the cache, so no handle outlives the objects it
        // refers to.
        walkBoxes.Clear();
        cache.reset();
    }
    HandleObjectCache::DestroyTable();
}

} // namespace
} // namespace walk_test

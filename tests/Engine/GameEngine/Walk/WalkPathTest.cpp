// Walk paths as stored records: a path file made by hand from the stored form (the path's name,
// the segment count, per segment its class Symbol and members) with one segment of each kind,
// read and written back byte for byte; damaged files; copying and the chain index.
//
// Version CRCs are worked out here from the stored member lists written by hand (LayoutCrc).
#include "GameEngine/Walk/WalkPath.h"
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Walk/PathSegment.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace walk_test {
namespace {

using namespace MetaSerializeTestSupport;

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
    ByteVector section;
    ByteVector name;
    PutString(name, "route");
    PutBlock(section, name);
    PutU32(section, static_cast<uint32_t>(count));
    PutU64(section, Type<PathSegment>()->mHash);
    PutVector(section, 0, 0, 0);
    PutVector(section, 3, 0, 4);
    PutU32(section, 7);
    PutU32(section, 8);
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

ByteVector PathFile() {
    return MakeFile(PathClasses(), PathSection(), SymbolTexts(3));
}

class WalkPathTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterWalkTypes(); }
};

TEST_F(WalkPathTest, HandMadePathReadsAndWritesBackByteForByte) {
    WalkPath path;
    const ReadResult read = Read(PathFile(), &path, Type<WalkPath>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(path.mName, String("route"));
    ASSERT_EQ(path.GetNumSegments(), 3);
    EXPECT_EQ(path.GetSegmentKind(0), WalkPath::eSegmentStraight);
    EXPECT_EQ(path.GetSegmentKind(1), WalkPath::eSegmentHermite);
    EXPECT_EQ(path.GetSegmentKind(2), WalkPath::eSegmentAnimationDriven);
    EXPECT_EQ(path.GetSegmentKind(3), WalkPath::eSegmentNone);

    auto* straight = static_cast<PathSegment*>(path.GetSegment(0));
    EXPECT_FLOAT_EQ(straight->GetLength(), 5.0f) << "a straight segment read is updated";
    EXPECT_EQ(straight->mStartNodeId, 7u);
    EXPECT_EQ(straight->mEndNodeId, 8u);
    EXPECT_EQ(straight->GetTriIndex(), -1);
    auto* curve = static_cast<HermiteCurvePathSegment*>(path.GetSegment(1));
    EXPECT_TRUE(curve->mbDirty) << "a curve read builds its table on first use";
    EXPECT_EQ(curve->mStartDir, (Vector3{0, 0, 2}));
    EXPECT_EQ(curve->mEndNodeId, 10u);
    auto* driven = static_cast<AnimationDrivenPathSegment*>(path.GetSegment(2));
    EXPECT_EQ(driven->mAnimType.mVal, AnimationDrivenPathSegment::eStopType);
    EXPECT_FLOAT_EQ(driven->GetLength(), 2.0f);
    EXPECT_FLOAT_EQ(driven->mTurnAngle, -1.5707964f) << "from (1,0,0) to (0,0,1)";

    // The whole route's ends come from the first and last segments.
    EXPECT_EQ(path.mStart, (Vector3{0, 0, 0}));
    EXPECT_EQ(path.mEnd, (Vector3{5, 0, 6}));
    EXPECT_EQ(path.mStartDir, (Vector3{3, 0, 4}));
    EXPECT_EQ(path.mEndDir, (Vector3{0, 0, 1}));
    EXPECT_TRUE(path.GetTriangles().empty());

    const WriteResult written = Write(&path, Type<WalkPath>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, PathFile()) << Hex(written.mFile) << "\n" << Hex(PathFile());
}

TEST_F(WalkPathTest, DamagedPathsFailAndLeaveThePathEmpty) {
    ByteVector truncated = PathFile();
    truncated.resize(truncated.size() - 20);
    struct Case {
        const char* mWhat;
        ByteVector mFile;
    };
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
                                             ByteVector section = PathSection();
                                             section.resize(section.size() - 10);
                                             return section;
                                         }(),
                                         SymbolTexts(3))},
    };
    for (const Case& test : cases) {
        WalkPath path;
        const ReadResult read = Read(test.mFile, &path, Type<WalkPath>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << test.mWhat;
        EXPECT_EQ(path.GetNumSegments(), 0) << test.mWhat;
        EXPECT_EQ(path.mpHead, nullptr) << test.mWhat;
    }
}

TEST_F(WalkPathTest, CopiesHoldTheirOwnSegmentsInChainOrder) {
    WalkPath source;
    ASSERT_EQ(Read(PathFile(), &source, Type<WalkPath>()).mResult, MetaOpResult_Succeed);
    auto* extra = new PathSegment();
    extra->SetTriIndex(12);
    source.PushFrontWithTri(extra);
    {
        WalkPath copy(source);
        ASSERT_EQ(copy.GetNumSegments(), 4);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_NE(copy.GetSegment(i), source.GetSegment(i));
            EXPECT_EQ(copy.GetSegment(i)->GetObjectMetaClassDescription(),
                      source.GetSegment(i)->GetObjectMetaClassDescription());
            EXPECT_EQ(copy.GetSegment(i)->GetEnd(), source.GetSegment(i)->GetEnd());
        }
        EXPECT_EQ(copy.GetSegment(0)->mpPrev, nullptr);
        EXPECT_EQ(copy.GetSegment(3)->mpNext, nullptr);
        EXPECT_EQ(copy.GetTriangles().size(), 1u);
        EXPECT_EQ(copy.mEnd, source.mEnd);
        WalkPath assigned;
        assigned = copy;
        EXPECT_EQ(assigned.GetNumSegments(), 4);
    }
    // The source is intact after its copies are gone.
    EXPECT_EQ(source.GetSegment(0), extra);
    EXPECT_EQ(source.GetNumSegments(), 4);
    EXPECT_FLOAT_EQ(source.GetLength(), 0.0f + 5.0f + 0.0f + 2.0f) << "the curve's table was never built";

    // PushFront puts a segment first; PushBack last, with the index rebuilt.
    auto* last = new AnimationDrivenPathSegment();
    source.PushBack(last);
    EXPECT_EQ(source.GetSegment(4), last);
    EXPECT_EQ(source.GetSegment(0), extra);
    EXPECT_EQ(source.GetSegment(1)->mpPrev, extra);
    source.PushFront(nullptr);
    EXPECT_EQ(source.GetNumSegments(), 5);
}

TEST_F(WalkPathTest, TurnAnglesWrapIntoHalfTurns) {
    struct Case {
        Vector3 mFrom;
        Vector3 mTo;
        float mTurn;
    };
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, 1.5707964f},
        {{1, 0, 0}, {0, 0, 1}, -1.5707964f},
        {{0, 0, -1}, {-1, 0, 0}, 1.5707964f}, // the raw difference -3pi/2 wrapped
    };
    for (const Case& test : cases) {
        AnimationDrivenPathSegment segment;
        segment.mStartDirection = test.mFrom;
        segment.mEndDirection = test.mTo;
        segment.Update();
        EXPECT_NEAR(segment.mTurnAngle, test.mTurn, 1e-6f);
    }
}

} // namespace
} // namespace walk_test

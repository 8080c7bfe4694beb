// Blend graphs and blend-graph managers from hand-made files: a version-9 "bgh" of two
// parameters (speed outer, turn inner; four entries at speed {0, 2} x turn {-90, 90}, three
// points each) and a "bgm" read and written back byte for byte; the upgrades older layouts get
// (versions 3, 4 and 5: dimension counts, frozen parameters, packed point flags); the padding
// of the dampening constants; damaged files failing with their reason; the descriptions' names
// and bits; the run-time containers of graph instances; and the fuzz corpus replayed.
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphWeights.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Engine/GameEngine/Animation/BlendGraph/BlendGraphFileBytes.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"
#include "GameEngine/Animation/BlendGraphFuzzCheck.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Chore.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Support/DescriptionInspection.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace blend_graph_file_test {

using namespace MetaSerializeTestSupport;
using namespace blend_graph_bytes;

using chore_test::Type;

// Three points per entry: 0, the middle and the length; the first carries "Left Foot Down"
// and opens ease-out window A, the middle steers and closes A.
std::vector<PointBytes> Points(float middle, float end) {
    PointBytes first;
    first.mFlags = 0x2;
    first.mEaseOutOpen = 0x1;
    PointBytes second;
    second.mTime = middle;
    second.mEaseOutClose = 0x1;
    second.mSteering = 0x1;
    PointBytes last;
    last.mTime = end;
    last.mFlags = 0x4;
    return {first, second, last};
}

std::vector<EntryBytes> FourEntries() {
    return {{0.0f, -90.0f, "idle_left.anm", 1.0f, Points(0.5f, 1.0f)},
            {0.0f, 90.0f, "idle_right.anm", 1.2f, Points(0.6f, 1.2f)},
            {2.0f, -90.0f, "walk_left.anm", 0.8f, Points(0.4f, 0.8f)},
            {2.0f, 90.0f, "walk_right.anm", 1.0f, Points(0.5f, 1.0f)}};
}

// Four entries with their speed-outer lookup.
GraphBytes NineGraph() {
    GraphBytes graph;
    graph.mEntries = FourEntries();
    graph.mLookup2 = {{0.0f, {{-90.0f, 0}, {90.0f, 1}}}, {2.0f, {{-90.0f, 2}, {90.0f, 3}}}};
    return graph;
}

// The class list the writer makes: every class it streams through the member walk, and the
// symbol type, in the order first met: the graph, a parameter's symbol, the first entry, its
// anim-or-chore, its first point and that point's flag words, the graph-type enum, then the
// lookup's classes.
std::vector<ClassEntry> WrittenGraphClasses(bool lookup) {
    return WithLookup({GraphLayout(), Current(Type<Symbol>()), EntryLayout(), Current(Type<AnimOrChore>()),
                       PointLayout(), Current(Type<Flags>()),
                       Current(Type<BlendGraph::EnumBlendGraphType>())},
                      lookup);
}

ReadResult ReadGraph(const ByteVector& file, BlendGraph& graph) {
    return Read(file, &graph, Type<BlendGraph>());
}

// The class list of a written file: the count at byte 16, then twelve bytes an entry.
std::vector<ClassEntry> WrittenClasses(const ByteVector& file) {
    std::vector<ClassEntry> classes;
    uint32_t count = 0;
    if (file.size() < 20) {
        return classes;
    }
    std::memcpy(&count, file.data() + 16, 4);
    for (uint32_t i = 0; i < count && 20 + 12 * (i + 1) <= file.size(); ++i) {
        ClassEntry entry{};
        std::memcpy(&entry.mKey, file.data() + 20 + 12 * i, 8);
        std::memcpy(&entry.mVersionCrc, file.data() + 28 + 12 * i, 4);
        classes.push_back(entry);
    }
    return classes;
}

// A written file against the hand-made one, whole: the writer lists every class it streams in
// the order it first meets them (the symbol type among them), where a reader's list holds only
// the layouts it needs, so each of the reader's entries must be in the written list with its
// layout; with the writer's hand-made list, header, section 1 and section 2 (an empty text
// entry, four zero bytes, per symbol written) must match byte for byte.
void ExpectWrittenFile(const ByteVector& written, const std::vector<ClassEntry>& readerClasses,
                       const std::vector<ClassEntry>& writerClasses, const ByteVector& section,
                       std::size_t symbols) {
    const std::vector<ClassEntry> classes = WrittenClasses(written);
    ASSERT_EQ(classes.size(), writerClasses.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
        EXPECT_EQ(classes[i].mKey, writerClasses[i].mKey) << "class " << i;
        EXPECT_EQ(classes[i].mVersionCrc, writerClasses[i].mVersionCrc) << "class " << i;
    }
    for (const ClassEntry& entry : readerClasses) {
        const bool listed = std::any_of(classes.begin(), classes.end(), [&](const ClassEntry& c) {
            return c.mKey == entry.mKey && c.mVersionCrc == entry.mVersionCrc;
        });
        EXPECT_TRUE(listed) << std::hex << entry.mKey;
    }
    EXPECT_EQ(written, MakeFile(writerClasses, section, ByteVector(4 * symbols, 0))) << Hex(written);
}

// A file in the writer's own form (its class list and symbol section) read and written back
// gives the same bytes.
template <typename T>
void ExpectRewrittenAsRead(const ByteVector& file) {
    T object;
    ASSERT_EQ(Read(file, &object, Type<T>()).mResult, MetaOpResult_Succeed);
    const WriteResult written = Write(&object, Type<T>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile);
}

// Handles read from the files need the resource cache of the scene fixture.
class BlendGraphFileTest : public chore_test::ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
    }
};

TEST_F(BlendGraphFileTest, AHandMadeGraphReadsAndWritesBackByteForByte) {
    const ByteVector section = GraphSection(NineGraph());
    BlendGraph graph;
    const ReadResult read = ReadGraph(MakeFile(GraphClasses(), section), graph);
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember, 0u);
    EXPECT_TRUE(graph.IsLooping());
    EXPECT_EQ(graph.mNumDimensions, 2);
    EXPECT_EQ(graph.mNumGeometryDimensions, 2);
    EXPECT_EQ(graph.mComment, String("walk"));
    ASSERT_EQ(graph.mParameters.GetSize(), 2);
    EXPECT_EQ(graph.mParameters[1], Symbol("turn"));
    ASSERT_EQ(graph.mEntries.GetSize(), 4);
    const BlendEntry& right = graph.mEntries[1];
    EXPECT_EQ(right.mParameterValues.y, 90.0f);
    EXPECT_EQ(right.mAnimOrChore.GetName(), Symbol("idle_right.anm"));
    EXPECT_EQ(right.mfAnimOrChoreLength, 1.2f);
    ASSERT_EQ(right.mCorrespondencePoints.GetSize(), 3);
    EXPECT_EQ(right.mCorrespondencePoints[1].mfTime, 0.6f);
    EXPECT_EQ(right.mCorrespondencePoints[1].mSteeringFlags.mFlags, CorrespondencePoint::eSteering_On);
    EXPECT_EQ(right.mCorrespondencePoints[0].mEaseOutStartFlags.mFlags, BlendGraphFlagBit(1));
    const BlendGridLookup2* lookup = graph.GetLookup2();
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->size(), 2u);

    const WriteResult written = Write(&graph, Type<BlendGraph>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    // Symbols: two parameters, each entry's animation and chore, the auxiliary chore and the
    // names of the lookup's two keyed lists.
    ExpectWrittenFile(written.mFile, GraphClasses(), WrittenGraphClasses(true), section, 2 + 4 * 2 + 1 + 2);
    ExpectRewrittenAsRead<BlendGraph>(MakeFile(WrittenGraphClasses(true), section, ByteVector(4 * 13, 0)));

    // Reading again replaces what the graph held.
    ASSERT_EQ(ReadGraph(MakeFile(GraphClasses(), section), graph).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(graph.mEntries.GetSize(), 4);
    EXPECT_EQ(graph.mParameters.GetSize(), 2);
    EXPECT_EQ(graph.mDampeningConstants.GetSize(), 2);

    // A copy owns its lookup.
    BlendGraph copy(graph);
    graph.mLookup = std::monostate();
    ASSERT_NE(copy.GetLookup2(), nullptr);
    EXPECT_EQ(copy.GetLookup2()->size(), 2u);
}

// Weights of the fixture at points worked by hand; NaN finds nothing and keeps the last ones.
TEST_F(BlendGraphFileTest, TheFixtureWeighsItsEntriesAtHandWorkedPoints) {
    BlendGraph graph;
    ASSERT_EQ(ReadGraph(GraphFile(NineGraph()), graph).mResult, MetaOpResult_Succeed);
    using Slot = std::pair<int32_t, float>;
    struct Case {
        float mSpeed;
        float mTurn;
        std::vector<Slot> mSlots; // slots 0 up, (entry, weight); -1 an empty slot
    };
    const Case cases[] = {
        {1.0f, 0.0f, {{0, 0.25f}, {1, 0.25f}, {2, 0.25f}, {3, 0.25f}}},
        {0.5f, 45.0f, {{0, 0.1875f}, {1, 0.5625f}, {2, 0.0625f}, {3, 0.1875f}}},
        {2.0f + 5e-7f, 0.0f, {{2, 0.5f}, {3, 0.5f}}},
        {-1.0f, -200.0f, {{0, 1.0f}}},
        {0.0f, 0.0f, {{0, 0.5f}, {1, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mSpeed << ", " << c.mTurn);
        BlendGraphWeights weights;
        weights.Compute(graph, 0.0f, Vector3(c.mSpeed, c.mTurn, 0.0f), false);
        for (int32_t slot = 0; slot < BlendGridSlots::kSlotCount; ++slot) {
            const bool filled = slot < static_cast<int32_t>(c.mSlots.size()) && c.mSlots[slot].first >= 0;
            ASSERT_EQ(weights.mSlots.IsFilled(slot), filled) << slot;
            if (filled) {
                EXPECT_EQ(weights.mSlots.mIndex[slot], c.mSlots[slot].first) << slot;
                EXPECT_FLOAT_EQ(weights.mSlots.mWeight[slot], c.mSlots[slot].second) << slot;
            }
        }
    }

    BlendGraphWeights weights;
    weights.Compute(graph, 0.0f, Vector3(1.0f, 0.0f, 0.0f), false);
    weights.Backup();
    weights.Compute(graph, 0.0f, Vector3(std::nanf(""), 0.0f, 0.0f), false);
    for (int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(weights.mSlots.mIndex[slot], slot);
        EXPECT_EQ(weights.mSlots.mWeight[slot], 0.25f);
    }
}

// With dampening constant 6 and dt 0.1 from rest at 0 towards 1: velocity 6^2 * 0.1 / 1.6^2 =
// 1.40625, parameter 0.140625; without dampening the point jumps to the target.
TEST_F(BlendGraphFileTest, DampeningSpringsSmoothTheParameters) {
    BlendGraph graph;
    ASSERT_EQ(ReadGraph(GraphFile(NineGraph()), graph).mResult, MetaOpResult_Succeed);
    BlendGraphWeights weights;
    weights.Compute(graph, 0.1f, Vector3(1.0f, 0.0f, 5.0f), true);
    EXPECT_FLOAT_EQ(weights.mVelocity.x, 1.40625f);
    EXPECT_FLOAT_EQ(weights.mParameters.x, 0.140625f);
    EXPECT_EQ(weights.mParameters.z, 0.0f); // past the graph's dimensions nothing moves
    weights.Compute(graph, 0.1f, Vector3(1.0f, 0.0f, 5.0f), false);
    EXPECT_EQ(weights.mParameters.x, 1.0f);
    EXPECT_FLOAT_EQ(weights.mVelocity.x, 1.0f - 0.140625f);
}

TEST_F(BlendGraphFileTest, OlderLayoutsAreUpgradedOnReading) {
    struct Case {
        const char* mWhat;
        int32_t mVersion;
        int32_t mType;
        int32_t mGeometry; // stored
        int32_t mExpectedGeometry;
        bool mFrozen;
        bool mConverted;
    };
    const Case cases[] = {
        {"version 3", 3, 0, 0, 2, false, true},          {"version 4, non-looping", 4, 1, 2, 2, true, true},
        {"version 4, looping", 4, 0, 2, 2, false, true}, {"version 5", 5, 1, 2, 2, false, true},
        {"version 8", 8, 1, 2, 2, false, true},          {"version 9", 9, 1, 2, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        GraphBytes bytes = NineGraph();
        bytes.mVersion = c.mVersion;
        bytes.mType = c.mType;
        bytes.mGeometryDimensions = c.mGeometry;
        bytes.mParameters = {"a", "b"};
        bytes.mEntries[0].mPoints[0].mFlags = 0x00010012; // an old packed word
        BlendGraph graph;
        const ReadResult read = ReadGraph(GraphFile(bytes), graph);
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        EXPECT_EQ(graph.mNumGeometryDimensions, c.mExpectedGeometry);
        EXPECT_EQ(graph.mFrozenParameterNames.GetSize(), c.mFrozen ? 2 : 0);
        if (c.mFrozen) {
            EXPECT_EQ(graph.mFrozenParameterNames[1], Symbol("b"));
        }
        EXPECT_EQ((read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember) != 0, c.mConverted);
        // The lookup of a two-level graph is read whatever the version.
        EXPECT_NE(graph.GetLookup2(), nullptr);
        const CorrespondencePoint& point = graph.mEntries[0].mCorrespondencePoints[0];
        if (c.mVersion < 6) {
            EXPECT_EQ(point.mFlags.mFlags, 0x2u);
            // Window A from 0x10000, G from 0x10, on top of the A the word already held.
            EXPECT_EQ(point.mEaseOutStartFlags.mFlags, 0x41u);
            EXPECT_EQ(point.mEaseOutEndFlags.mFlags, 0u);
            EXPECT_EQ(point.mEaseInStartFlags.mFlags, 0u);
        } else {
            EXPECT_EQ(point.mFlags.mFlags, 0x00010012u);
            EXPECT_EQ(point.mEaseOutStartFlags.mFlags, 0x1u);
        }
        // Every other point keeps its flags (bits 0xE stay, no old window bits are set).
        EXPECT_EQ(graph.mEntries[0].mCorrespondencePoints[2].mFlags.mFlags, 0x4u);
        // Whatever was read, a written graph carries version 9.
        BlendGraph written;
        ASSERT_EQ(ReadGraph(Write(&graph, Type<BlendGraph>()).mFile, written).mResult, MetaOpResult_Succeed);
        EXPECT_EQ(written.mVersion, 9);
    }
}

// Each window's old bits in turn: the old word's window bit lands in the one ease word it
// names, and nothing else but bits 0xE survives.
TEST_F(BlendGraphFileTest, EveryOldWindowBitUnpacksToItsWindow) {
    struct Window {
        uint32_t mOutOpen, mOutClose, mInOpen, mInClose;
    };
    const Window windows[] = {{0x10000, 0x20000, 0x100000, 0x200000},
                              {0x40000, 0x80000, 0x400000, 0x800000},
                              {0x1000000, 0x2000000, 0x10000000, 0x20000000},
                              {0x4000000, 0x8000000, 0x40000000, 0x80000000},
                              {0x100, 0x200, 0x1000, 0x2000},
                              {0x400, 0x800, 0x4000, 0x8000},
                              {0x10, 0x20, 0x40, 0x80}};
    for (int32_t index = 0; index < 7; ++index) {
        SCOPED_TRACE(index);
        const Window& window = windows[index];
        const uint32_t bit = 1u << index;
        const uint32_t words[4] = {window.mOutOpen, window.mOutClose, window.mInOpen, window.mInClose};
        for (int32_t which = 0; which < 4; ++which) {
            CorrespondencePoint point;
            point.mFlags.mFlags = words[which] | 0x1 | 0x8;
            point.UnpackOldFlags();
            EXPECT_EQ(point.mFlags.mFlags, 0x8u);
            EXPECT_EQ(point.mEaseOutStartFlags.mFlags, which == 0 ? bit : 0u);
            EXPECT_EQ(point.mEaseOutEndFlags.mFlags, which == 1 ? bit : 0u);
            EXPECT_EQ(point.mEaseInStartFlags.mFlags, which == 2 ? bit : 0u);
            EXPECT_EQ(point.mEaseInEndFlags.mFlags, which == 3 ? bit : 0u);
        }
    }
}

TEST_F(BlendGraphFileTest, DampeningConstantsArePaddedToTheDimensions) {
    struct Case {
        int32_t mDimensions;
        std::vector<float> mStored;
        std::vector<float> mLoaded;
    };
    const Case cases[] = {
        {3, {4.0f}, {4.0f, 2.0f, 2.0f}},
        {2, {}, {6.0f, 2.0f}},
        {5, {}, {6.0f, 2.0f, 2.0f}},
        {1, {1.0f, 1.5f}, {1.0f, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mDimensions);
        GraphBytes bytes = NineGraph();
        bytes.mDimensions = c.mDimensions;
        bytes.mDampening = c.mStored;
        BlendGraph graph;
        ASSERT_EQ(ReadGraph(GraphFile(bytes), graph).mResult, MetaOpResult_Succeed);
        std::vector<float> loaded;
        for (int32_t i = 0; i < graph.mDampeningConstants.GetSize(); ++i) {
            loaded.push_back(graph.mDampeningConstants[i]);
        }
        EXPECT_EQ(loaded, c.mLoaded);
    }
}

// A graph whose dimension counts disagree loads but weighs nothing; version 0 reads no lookup
// (and so weighs nothing either); no lookup writes the bool false and nothing after it.
TEST_F(BlendGraphFileTest, GraphsWithoutAUsableLookupLoadAndWeighNothing) {
    GraphBytes disagreeing = NineGraph();
    disagreeing.mDimensions = 1;
    GraphBytes versionZero = NineGraph();
    versionZero.mVersion = 0;
    for (const GraphBytes& bytes : {disagreeing, versionZero}) {
        BlendGraph graph;
        ASSERT_EQ(ReadGraph(GraphFile(bytes), graph).mResult, MetaOpResult_Succeed);
        BlendGraphWeights weights;
        weights.Compute(graph, 0.0f, Vector3(1.0f, 0.0f, 0.0f), false);
        for (int32_t slot = 0; slot < BlendGridSlots::kSlotCount; ++slot) {
            EXPECT_FALSE(weights.mSlots.IsFilled(slot));
        }
    }
    BlendGraph versionZeroGraph;
    ASSERT_EQ(ReadGraph(GraphFile(versionZero), versionZeroGraph).mResult, MetaOpResult_Succeed);
    EXPECT_FALSE(versionZeroGraph.HasLookup());

    GraphBytes none = NineGraph();
    none.mLookup = false;
    const ByteVector section = GraphSection(none);
    BlendGraph graph;
    ASSERT_EQ(ReadGraph(MakeFile(GraphClasses(), section), graph).mResult, MetaOpResult_Succeed);
    EXPECT_FALSE(graph.HasLookup());
    const ByteVector written = Write(&graph, Type<BlendGraph>()).mFile;
    // Without a lookup no keyed list is written, nor its classes.
    ExpectWrittenFile(written, GraphClasses(false), WrittenGraphClasses(false), section, 2 + 4 * 2 + 1);
    EXPECT_EQ(Section1(written).back(), '0');
}

// A missing parameter-order item keys its level by the level's own parameter; a turn-outer order
// swaps the coordinates.
TEST_F(BlendGraphFileTest, TheParameterOrderPicksTheOuterParameter) {
    GraphBytes bytes = NineGraph();
    bytes.mOrder = {};
    BlendGraph graph;
    ASSERT_EQ(ReadGraph(GraphFile(bytes), graph).mResult, MetaOpResult_Succeed);
    BlendGraphWeights weights;
    weights.Compute(graph, 0.0f, Vector3(2.0f, 90.0f, 0.0f), false);
    EXPECT_EQ(weights.mSlots.mIndex[0], 3);
    graph.mParameterOrder.Push(1);
    // Speed 90 and turn 2 as the fixture's (outer, inner): the speed-2 list at 90.
    weights.Compute(graph, 0.0f, Vector3(90.0f, 2.0f, 0.0f), false);
    EXPECT_EQ(weights.mSlots.mIndex[0], 3);
    EXPECT_EQ(weights.mSlots.mWeight[0], 1.0f);
}

TEST_F(BlendGraphFileTest, DamagedFilesFailWithTheirReason) {
    const ByteVector good = GraphSection(NineGraph());
    auto cut = [&](std::size_t size) {
        return ByteVector(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    };
    GraphBytes manyEntries = NineGraph();
    manyEntries.mClaimedEntries = 0x10000000;
    GraphBytes manyPoints = NineGraph();
    manyPoints.mEntries[1].mClaimedPoints = 0x10000000;
    GraphBytes threeLevels = NineGraph();
    threeLevels.mGeometryDimensions = 3; // the stored two-level map read as three levels
    struct Case {
        const char* mWhat;
        ByteVector mSection;
        const char* mReason;
    };
    const Case cases[] = {
        {"cut inside the entries", cut(200), "the blend graph's members could not be read"},
        {"cut before the lookup byte", cut(good.size() - 1 - 2 * 4 - 2 * 49 - 4 - 4 * 2),
         "the blend graph's lookup is damaged or cut short"},
        {"cut inside the lookup", cut(good.size() - 10), "the blend graph's lookup is damaged or cut short"},
        // The shared list reader names the count and the bytes the section still holds.
        {"an entry count past the bytes", GraphSection(manyEntries),
         "a list claims 268435456 elements with 926 bytes left"},
        {"a point count past the bytes", GraphSection(manyPoints),
         "a list claims 268435456 elements with 698 bytes left"},
        {"a wrong lookup form", GraphSection(threeLevels),
         "the blend graph's lookup is damaged or cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        BlendGraph graph;
        LoadRefusalScope refusal;
        EXPECT_NE(ReadGraph(MakeFile(GraphClasses(), c.mSection), graph).mResult, MetaOpResult_Succeed);
        EXPECT_FALSE(graph.HasLookup());
        EXPECT_STREQ(refusal.GetReason(), c.mReason);
    }
}

// A "bgm": its members in description order, read and written back byte for byte; the handles
// of its graphs name "bgh" files.
TEST_F(BlendGraphFileTest, AHandMadeManagerReadsAndWritesBackByteForByte) {
    ManagerBytes bytes;
    bytes.mTransitionTime = 0.25f;
    bytes.mIdleAnimation = "idle.anm";
    bytes.mStartGraph = "start.bgh";
    bytes.mLoopGraph = "loop.bgh";
    bytes.mStopGraph = "stop.bgh";
    bytes.mVersion = 3;
    const float tail[] = {720.0f, 90.0f, 100.0f, 50.0f, 1.2f, 1.5f};
    std::copy(std::begin(tail), std::end(tail), bytes.mTail);
    const ByteVector section = ManagerSection(bytes);
    const std::vector<ClassEntry> classes = ManagerClasses();
    const ByteVector file = MakeFile(classes, section);
    BlendGraphManager manager;
    const ReadResult read = Read(file, &manager, Type<BlendGraphManager>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(manager.mfTransitionTime, 0.25f);
    EXPECT_EQ(manager.mVersion, 3);
    ASSERT_NE(manager.mhFreewalkLoopGraph.GetObjectName(), nullptr);
    EXPECT_EQ(*manager.mhFreewalkLoopGraph.GetObjectName(), Symbol("loop.bgh"));
    EXPECT_TRUE(manager.mhTurnToFaceGraph.IsEmpty());
    EXPECT_EQ(manager.mfMinManualSteeringVelocityInDegrees, 90.0f);
    EXPECT_EQ(manager.mfRunSpeedScale, 1.5f);
    const WriteResult written = Write(&manager, Type<BlendGraphManager>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    // Symbols: the idle's animation and chore and the four graph handles.
    // The writer meets the idle's anim-or-chore before its handles' symbols.
    ExpectWrittenFile(written.mFile, classes, {classes[0], classes[1], Current(Type<Symbol>())}, section,
                      2 + 4);
    ExpectRewrittenAsRead<BlendGraphManager>(
        MakeFile({classes[0], classes[1], Current(Type<Symbol>())}, section, ByteVector(4 * 6, 0)));

    const BlendGraphManager fresh;
    EXPECT_EQ(fresh.mVersion, 0);
    EXPECT_EQ(fresh.mfTransitionTime, 0.3f);
    EXPECT_TRUE(fresh.mbUseAnimationMoverData);
    EXPECT_EQ(fresh.mfMaxManualSteeringVelocityInDegrees, 700.0f);
    EXPECT_EQ(fresh.mfWalkSpeedScale, 1.1f);
    EXPECT_EQ(fresh.mfRunSpeedScale, 1.37f);
}

// The descriptions: extensions, the enumeration's names, the points' bit names ("Left Foot Down"
// and "Right Foot Down" for 0x6, none for 0x1; window letters from A), the four counts last.
TEST_F(BlendGraphFileTest, TheDescriptionsNameTheirMembersAndBits) {
    EXPECT_STREQ(Type<BlendGraph>()->mpExtension, "bgh");
    EXPECT_STREQ(Type<BlendGraphManager>()->mpExtension, "bgm");

    auto bitNames = [](const char* member, uint32_t word) {
        std::vector<std::string> names;
        const MetaMemberDescription* description =
            MetaClassDescription::FindMember(Type<CorrespondencePoint>(), member);
        EXPECT_NE(description, nullptr) << member;
        if (description == nullptr) {
            return names;
        }
        for (const MetaFlagDescription* bit = description->mpFlagDescriptions; bit != nullptr;
             bit = bit->mpNext) {
            if ((word & bit->mMask) != 0) {
                names.insert(names.begin(), bit->mpName);
            }
        }
        return names;
    };
    EXPECT_EQ(bitNames("mFlags", 0x6), (std::vector<std::string>{"Left Foot Down", "Right Foot Down"}));
    EXPECT_EQ(bitNames("mFlags", 0x1), std::vector<std::string>{});
    EXPECT_EQ(bitNames("mEaseInEndFlags", 0x4), std::vector<std::string>{"Ease In C Close"});
    EXPECT_EQ(bitNames("mEaseOutStartFlags", 0x8000), std::vector<std::string>{"Ease Out P Open"});
    EXPECT_EQ(bitNames("mTransitionFlags", 0x3),
              (std::vector<std::string>{"Transition Window Open", "Transition Window Closed"}));

    BlendGraph::EnumBlendGraphType type;
    type.mVal = BlendGraph::eBlendgraph_NonLooping;
    String text;
    EXPECT_EQ(Meta::PerformOperation(&type, Type<BlendGraph::EnumBlendGraphType>(), nullptr,
                                     MetaOperation_ToString, &text),
              1);
    EXPECT_EQ(text, String("eBlendgraph_NonLooping"));

    // The run-time containers of graph instances are registered under their own names.
    EXPECT_NE(
        MetaClassDescription::FindByTypeSymbol(Symbol(
            MetaClassDescription::NormalizeTypeName("DCArray<CorrespondencePointconst*__ptr64>").c_str())),
        nullptr);
    using TimeIndexes = Map<float, int32_t>;
    EXPECT_STREQ(Type<TimeIndexes>()->mpTypeName, "Map<float,int,less<float>>");

    std::vector<std::string> members;
    for (const MetaMemberDescription* member = Type<BlendGraph>()->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        members.emplace_back(member->mpName);
    }
    ASSERT_EQ(members.size(), 14u);
    EXPECT_EQ(members[10], "mVersion");
    EXPECT_EQ(members[12], "mNumDimensions");
    EXPECT_EQ(members[13], "mParameterOrder");
}

// The run-time containers of graph instances: arrays of entry-instance pointers hold them
// without counting (copies share the pointers, and neither array's end frees an entry), the
// time map names its elements by their float keys, and window numbers 1 to 16 give their flag
// bits, any other number none.
TEST_F(BlendGraphFileTest, TheRunTimeContainersAndWindowBits) {
    using EntryArray = DCArray<Ptr<BlendEntryInst>>;
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<Ptr<BlendEntryInst>>")),
              Type<EntryArray>());
    BlendEntryInst entries[2];
    BlendEntry entry;
    entries[1].mpEntry = &entry;
    {
        EntryArray array;
        array.Push(Ptr<BlendEntryInst>(&entries[0]));
        array.Push(Ptr<BlendEntryInst>(&entries[1]));
        EXPECT_EQ(array.GetContainerDataClassDescription(), Type<Ptr<PtrBase>>());
        void* copy = MetaClassDescription::New(Type<EntryArray>());
        ASSERT_NE(copy, nullptr);
        MetaClassDescription::Destroy(Type<EntryArray>(), copy);
        MetaClassDescription::CopyConstruct(Type<EntryArray>(), copy, &array);
        auto& copied = *static_cast<EntryArray*>(copy);
        ASSERT_EQ(copied.GetSize(), 2);
        EXPECT_EQ(copied[0].Get(), &entries[0]);
        EXPECT_EQ(copied[1].Get(), &entries[1]);
        MetaClassDescription::Delete(Type<EntryArray>(), copy);
    }
    // Both arrays are gone; the entries (owned here, on the stack) were never freed by them.
    EXPECT_EQ(entries[1].mpEntry, &entry);

    Map<float, int32_t> times;
    times.insert({0.5f, 3});
    float key = 0.5f;
    String keyText;
    ASSERT_EQ(Meta::PerformOperation(&key, Type<float>(), nullptr, MetaOperation_ToString, &keyText), 1);
    EXPECT_EQ(times.GetElementName(0), keyText);

    const struct {
        int32_t mWindow;
        uint32_t mBit;
    } windows[] = {{1, 0x1u}, {2, 0x2u}, {7, 0x40u}, {16, 0x8000u}, {0, 0u}, {17, 0u}, {-1, 0u}};
    for (const auto& w : windows) {
        EXPECT_EQ(BlendGraphFlagBit(w.mWindow), w.mBit) << w.mWindow;
    }
}

// Each description's members, in the order written, with their types and member flags (0x20 on
// the counts read by hand), its operations and its object functions; New gives the starting
// values.
TEST_F(BlendGraphFileTest, TheDescriptionsListTheirMembersOperationsAndObjectFunctions) {
    struct Member {
        const char* mName;
        const MetaClassDescription* mType;
        uint32_t mFlags;
    };
    struct Row {
        const char* mClass;
        const MetaClassDescription* mDescription;
        std::vector<Member> mMembers;
        std::vector<int32_t> mOperations;
    };
    const MetaClassDescription* flags = Type<Flags>();
    const Row rows[] = {
        {"BlendGraph",
         Type<BlendGraph>(),
         {{"mParameters", Type<DCArray<Symbol>>(), 0},
          {"mFrozenParameterNames", Type<DCArray<Symbol>>(), 0},
          {"mDampeningConstants", Type<DCArray<float>>(), 0},
          {"mEntries", Type<DCArray<BlendEntry>>(), 0},
          {"mBlendGraphType", Type<BlendGraph::EnumBlendGraphType>(), 0},
          {"mDampen", Type<bool>(), 0},
          {"mfTimeScale", Type<float>(), 0},
          {"mComment", Type<String>(), 0},
          {"mhBlendGraphAuxiliaryChore", Type<Handle<Chore>>(), 0},
          {"mbInvertParameters", Type<int32_t>(), 0x20},
          {"mVersion", Type<int32_t>(), 0x20},
          {"mNumGeometryDimensions", Type<int32_t>(), 0x20},
          {"mNumDimensions", Type<int32_t>(), 0x20},
          {"mParameterOrder", Type<DCArray<int32_t>>(), 0x20}},
         {MetaOperation_Serialize}},
        {"BlendGraphManager",
         Type<BlendGraphManager>(),
         {{"mfTransitionTime", Type<float>(), 0},
          {"mIdleAnimOrChore", Type<AnimOrChore>(), 0},
          {"mbUseAnimationMoverData", Type<bool>(), 0},
          {"mhFreewalkStartGraph", Type<Handle<BlendGraph>>(), 0},
          {"mhFreewalkLoopGraph", Type<Handle<BlendGraph>>(), 0},
          {"mhFreewalkStopGraph", Type<Handle<BlendGraph>>(), 0},
          {"mhTurnToFaceGraph", Type<Handle<BlendGraph>>(), 0},
          {"mVersion", Type<int32_t>(), 0x20},
          {"mbUseAlgorithmicHeadTurn", Type<bool>(), 0},
          {"mfMaxManualSteeringVelocityInDegrees", Type<float>(), 0},
          {"mfMinManualSteeringVelocityInDegrees", Type<float>(), 0},
          {"mfMaxLeanInPercentVelocity", Type<float>(), 0},
          {"mfMinLeanInPercentVelocity", Type<float>(), 0},
          {"mfWalkSpeedScale", Type<float>(), 0},
          {"mfRunSpeedScale", Type<float>(), 0}},
         {}},
        {"CorrespondencePoint",
         Type<CorrespondencePoint>(),
         {{"mFlags", flags, MetaMemberFlag_FlagValues},
          {"mEaseOutStartFlags", flags, MetaMemberFlag_FlagValues},
          {"mEaseOutEndFlags", flags, MetaMemberFlag_FlagValues},
          {"mEaseInStartFlags", flags, MetaMemberFlag_FlagValues},
          {"mEaseInEndFlags", flags, MetaMemberFlag_FlagValues},
          {"mSteeringFlags", flags, MetaMemberFlag_FlagValues},
          {"mTransitionFlags", flags, MetaMemberFlag_FlagValues},
          {"mfTime", Type<float>(), 0},
          {"mComment", Type<String>(), 0}},
         {}},
        {"BlendEntry",
         Type<BlendEntry>(),
         {{"mParameterValues", Type<Vector3>(), 0},
          {"mAnimOrChore", Type<AnimOrChore>(), 0},
          {"mCorrespondencePoints", Type<DCArray<CorrespondencePoint>>(), 0},
          {"mfAnimOrChoreLength", Type<float>(), 0x20},
          {"mComment", Type<String>(), 0}},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mClass);
        ASSERT_NE(row.mDescription, nullptr);
        ASSERT_EQ(test::MemberNames(row.mDescription).size(), row.mMembers.size());
        const MetaMemberDescription* member = row.mDescription->mpFirstMember;
        for (const Member& expected : row.mMembers) {
            EXPECT_STREQ(member->mpName, expected.mName);
            EXPECT_EQ(member->mpMemberType, expected.mType) << expected.mName;
            EXPECT_EQ(member->mFlags, expected.mFlags) << expected.mName;
            member = member->mpNext;
        }
        EXPECT_EQ(test::InstallationOrder(row.mDescription), row.mOperations);
        const MetaObjectFunctions* functions = row.mDescription->mpObjectFunctions;
        ASSERT_NE(functions, nullptr);
        EXPECT_TRUE(functions->mpNew != nullptr && functions->mpDelete != nullptr &&
                    functions->mpConstruct != nullptr && functions->mpCopyConstruct != nullptr &&
                    functions->mpDestroy != nullptr);
        EXPECT_EQ(functions->mpCastToConcreteObject, nullptr);
    }

    auto* graph = static_cast<BlendGraph*>(Type<BlendGraph>()->mpObjectFunctions->mpNew());
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->mfTimeScale, 1.0f);
    EXPECT_FALSE(graph->mDampen);
    EXPECT_EQ(graph->mBlendGraphType.mVal, BlendGraph::eBlendgraph_Looping);
    EXPECT_EQ(graph->mbInvertParameters, 0);
    EXPECT_EQ(graph->mNumDimensions, 0);
    EXPECT_EQ(graph->mEntries.GetSize(), 0);
    Type<BlendGraph>()->mpObjectFunctions->mpDelete(graph);
    auto* point = static_cast<CorrespondencePoint*>(Type<CorrespondencePoint>()->mpObjectFunctions->mpNew());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->mFlags.mFlags | point->mEaseOutStartFlags.mFlags | point->mEaseOutEndFlags.mFlags |
                  point->mEaseInStartFlags.mFlags | point->mEaseInEndFlags.mFlags |
                  point->mSteeringFlags.mFlags | point->mTransitionFlags.mFlags,
              0u);
    EXPECT_EQ(point->mfTime, 0.0f);
    Type<CorrespondencePoint>()->mpObjectFunctions->mpDelete(point);

    // The graph handle: a handle over its base, its stream and text forms first and last of the
    // handle operations, then the handle mixer its animation manager asks for.
    const MetaClassDescription* handle = Type<Handle<BlendGraph>>();
    EXPECT_EQ(test::MemberNames(handle), std::vector<std::string>{"Baseclass_HandleBase"});
    EXPECT_EQ(test::InstallationOrder(handle), (std::vector<int32_t>{74, 15, 9, 6, 13, 24, 48, 10, 54, 7}));
}

// Removing the first of two entries through the array's container interface: the second moves
// down with its own copy of its points, the removed entry's handles let go of their records and
// the remaining entry's handles hold theirs as before.
TEST_F(BlendGraphFileTest, RemovingAnEntryMovesTheNextDownAndReleasesOnlyTheRemovedHandles) {
    const auto entry = [](const char* name, std::initializer_list<float> times) {
        BlendEntry made;
        made.mAnimOrChore.mhAnim = Handle<Animation>((std::string(name) + ".anm").c_str());
        made.mAnimOrChore.mhChore = Handle<Chore>((std::string(name) + ".chore").c_str());
        made.mfAnimOrChoreLength = 1.0f;
        for (const float time : times) {
            CorrespondencePoint point;
            point.mfTime = time;
            made.mCorrespondencePoints.Push(point);
        }
        return made;
    };
    DCArray<BlendEntry> entries;
    entries.Push(entry("first", {0.0f, 0.5f}));
    entries.Push(entry("second", {0.0f, 0.25f, 0.75f}));
    // Copies of the handles keep the records alive while the counts are read.
    const Handle<Animation> firstAnim = entries[0].mAnimOrChore.mhAnim;
    const Handle<Chore> firstChore = entries[0].mAnimOrChore.mhChore;
    const Handle<Animation> secondAnim = entries[1].mAnimOrChore.mhAnim;
    const Handle<Chore> secondChore = entries[1].mAnimOrChore.mhChore;
    ASSERT_NE(firstAnim.GetHandleObjectInfo(), nullptr);
    ASSERT_NE(secondChore.GetHandleObjectInfo(), nullptr);
    const auto count = [](const HandleBase& handle) { return handle.GetHandleObjectInfo()->GetRefCount(); };
    const int32_t before[4] = {count(firstAnim), count(firstChore), count(secondAnim), count(secondChore)};

    ContainerInterface& container = entries;
    ASSERT_TRUE(container.RemoveElement(0));
    ASSERT_EQ(entries.GetSize(), 1);
    EXPECT_EQ(entries[0].mAnimOrChore.mhAnim.GetHandleObjectInfo(), secondAnim.GetHandleObjectInfo());
    ASSERT_EQ(entries[0].mCorrespondencePoints.GetSize(), 3);
    EXPECT_EQ(entries[0].mCorrespondencePoints[1].mfTime, 0.25f);
    EXPECT_EQ(entries[0].mCorrespondencePoints[2].mfTime, 0.75f);
    EXPECT_EQ(count(firstAnim), before[0] - 1);
    EXPECT_EQ(count(firstChore), before[1] - 1);
    EXPECT_EQ(count(secondAnim), before[2]);
    EXPECT_EQ(count(secondChore), before[3]);
}

// A graph handle from text: a bare name gets the "bgh" extension in the caller's text, " (empty)"
// and names with an extension are used as they are, and a name of another class leaves the
// handle null with 0. A null handle is stored as the empty Symbol alone.
TEST_F(BlendGraphFileTest, GraphHandlesFromTextAndInStreams) {
    struct Case {
        const char* mText;
        const char* mAfter;
        int32_t mResult;
        bool mNull;
    };
    const Case cases[] = {
        {"walk", "walk.bgh", 1, false},
        {"walk.bgh", "walk.bgh", 1, false},
        {" (empty)", " (empty)", 1, true},
        {"walk.anm", "walk.anm", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mText);
        Handle<BlendGraph> handle;
        String text(c.mText);
        EXPECT_EQ(Meta::PerformOperation(&handle, Type<Handle<BlendGraph>>(), nullptr,
                                         MetaOperation_FromString, &text),
                  c.mResult);
        EXPECT_EQ(text, String(c.mAfter));
        EXPECT_EQ(handle.IsEmpty(), c.mNull);
        if (!c.mNull) {
            ASSERT_NE(handle.GetObjectName(), nullptr);
            EXPECT_EQ(*handle.GetObjectName(), Symbol(c.mAfter));
        }
    }
    Handle<BlendGraph> null;
    const WriteResult written = Write(&null, Type<Handle<BlendGraph>>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), ByteVector(8, 0));
}

TEST_F(BlendGraphFileTest, TheFuzzCorpusReplaysCleanly) {
    test::ReplayFuzzCorpus("BlendGraph", BlendGraphFuzzCheck);
    test::ReplayMutatedFuzzCorpus("BlendGraph", 91u, 400, BlendGraphFuzzCheck);
}

} // namespace blend_graph_file_test

// Chore files made by hand, byte by byte, from the stored form of a chore: the file header (the
// version table listing every class the member walk meets, in the order a write first meets
// them), section 1 (the chore's members, its resource records, each followed by its embedded
// object when it has one, and its agent records) and section 2 (one empty text entry per Symbol
// written).
//
// The chore "talk.chore" (length 4, background loop, made in "hall.scene"):
//   walk paths: "route", a straight, a curved and an animation-driven segment;
//   resource 0 "wave.anm": blocks [0, 2] and [2.5, 4] (looping), group weight "faces" 0.5, and
//     control curves "time" and "contribution" (two keys each, a version 3 animation);
//   resource 1 "talk_cut.chore": the master cut, embedded: a chore flagged as having a base
//     chore, whose one resource refers to the base chore itself and whose one agent is "Bob";
//   resource 2 "sub.chore": from the base chore, disabled, with a clip filter (Alice passes with
//     only "wave.anm"; Carl is excluded) and an agent remap Alice -> Bob;
//   agent "Alice": resources 0 and 1, attached to "chair" at its node "seat", 0.5 up, enabled by
//     a rule whose condition is the game-logic key "Met" equal to 1;
//   agent "Bob": resources 1 and 2, not attached, no rule.
// Writing stores no animated values, so the chore written back differs from the file read only
// in its control animations: version 5 and no values (the file "as written" below), and that
// file reads and writes back byte for byte.
//
// Version CRCs of the chore's own classes are worked out here from their stored member lists
// written by hand; those of classes of other subsystems (property sets, rules, animations,
// walk-path records excepted) are taken from their descriptions, whose layouts their own tests
// pin.
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "GameEngine/Chore/ChoreFuzzCheck.h"
#include "GameEngine/Scene/Rules/LogicGroup.h"
#include "GameEngine/Walk/WalkPath.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chore_test {
namespace {

using namespace MetaSerializeTestSupport;

using AnimType = AnimationDrivenPathSegment::EnumAnimatedPathSegmentType;
using RemapMap = Map<String, String>;

// How the file is made.
struct Form {
    bool mbCurves = true;        // resource 0's control curves are stored (a version 3 animation)
    int32_t mResourceCount = 3;  // the stored mNumResources
    int32_t mAgentCount = 2;     // the stored mNumAgents
    uint64_t mEmbeddedClass = 0; // replaces the embedded object's class Symbol when set
    uint64_t mSegmentClass = 0;  // replaces the curved segment's class Symbol when set
    int32_t mBlockCount = 2;     // the stored count of resource 0's blocks
    // The version table lists the classes inside a control curve, as the writer's member-wise
    // form of a keyframed value records them (the reader of its current form needs only the
    // curve's own class).
    bool mbCurveParts = false;
};

std::vector<ClassEntry> Classes(const Form& form) {
    const uint32_t chore = LayoutCrc(true, {{"mName", Type<String>(), true},
                                            {"mFlags", Type<Flags>(), false},
                                            {"mLength", Type<float>(), false},
                                            {"mNumResources", Type<int32_t>(), false},
                                            {"mNumAgents", Type<int32_t>(), false},
                                            {"mEditorProps", Type<PropertySet>(), true},
                                            {"mChoreSceneFile", Type<String>(), true},
                                            {"mRenderDelay", Type<int32_t>(), false},
                                            {"mSynchronizedToLocalization", Type<LocalizeInfo>(), true},
                                            {"mDependencies", Type<DependencyLoader<1>>(), true},
                                            {"mToolProps", Type<ToolProps>(), false},
                                            {"mWalkPaths", Type<Map<Symbol, WalkPath>>(), true}});
    const uint32_t resource = LayoutCrc(true, {{"mVersion", Type<int32_t>(), false},
                                               {"mResName", Type<Symbol>(), false},
                                               {"mResLength", Type<float>(), false},
                                               {"mPriority", Type<int32_t>(), false},
                                               {"mFlags", Type<Flags>(), false},
                                               {"mResourceGroup", Type<String>(), true},
                                               {"mhObject", Type<HandleBase>(), true},
                                               {"mControlAnimation", Type<Animation>(), true},
                                               {"mBlocks", Type<DCArray<ChoreResource::Block>>(), true},
                                               {"mbNoPose", Type<bool>(), false},
                                               {"mbEmbedded", Type<bool>(), false},
                                               {"mbEnabled", Type<bool>(), false},
                                               {"mbIsAgentResource", Type<bool>(), false},
                                               {"mbViewGraphs", Type<bool>(), false},
                                               {"mbViewEmptyGraphs", Type<bool>(), false},
                                               {"mbViewProperties", Type<bool>(), false},
                                               {"mbViewResourceGroups", Type<bool>(), false},
                                               {"mResourceProperties", Type<PropertySet>(), true},
                                               {"mResourceGroupInclude", Type<Map<Symbol, float>>(), true},
                                               {"mAAStatus", Type<AutoActStatus>(), true}});
    const uint32_t block = LayoutCrc(true, {{"mStartTime", Type<float>(), false},
                                            {"mEndTime", Type<float>(), false},
                                            {"mbLoopingBlock", Type<bool>(), false},
                                            {"mScale", Type<float>(), false}});
    const uint32_t agent = LayoutCrc(true, {{"mAgentName", Type<String>(), true},
                                            {"mFlags", Type<Flags>(), false},
                                            {"mResources", Type<DCArray<int32_t>>(), true},
                                            {"mAttachment", Type<ChoreAgent::Attachment>(), true},
                                            {"mAABinding", Type<ActorAgentBinding>(), true},
                                            {"mAgentEnabledRule", Type<Rule>(), true}});
    const uint32_t attachment = LayoutCrc(true, {{"mbDoAttach", Type<bool>(), false},
                                                 {"mAttachTo", Type<String>(), true},
                                                 {"mAttachToNode", Type<String>(), true},
                                                 {"mAttachPos", Type<Vector3>(), false},
                                                 {"mAttachQuat", Type<Quaternion>(), false},
                                                 {"mbAttachPreserveWorldPos", Type<bool>(), false},
                                                 {"mbLeaveAttachedWhenComplete", Type<bool>(), false}});
    const uint32_t binding = LayoutCrc(true, {{"mActorName", Type<String>(), true}});
    std::vector<ClassEntry> classes = {
        {Type<Chore>()->mHash, chore},
        Current(Type<Flags>()),
        Current(Type<PropertySet>()),
        Current(Type<LocalizeInfo>()),
        {Type<Symbol>()->mHash, hand_made_scene::kSymbolVersion},
        {Type<WalkPath>()->mHash, LayoutCrc(true, {{"mName", Type<String>(), true}})},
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
        {Type<ChoreResource>()->mHash, resource},
        Current(Type<Animation>()),
    };
    if (form.mbCurves) {
        classes.push_back(Current(Type<KeyframedValue<float>>()));
        if (form.mbCurveParts) {
            classes.push_back(Current(Type<AnimatedValueInterface<float>>()));
            classes.push_back(Current(Type<AnimationValueInterfaceBase>()));
            classes.push_back(Current(Type<KeyframedValue<float>::Sample>()));
        }
    }
    const std::vector<ClassEntry> more = {
        {Type<ChoreResource::Block>()->mHash, block},
        Current(Type<AutoActStatus>()),
        // The embedded chore's agent comes before the last resource's clip filter.
        {Type<ChoreAgent>()->mHash, agent},
        {Type<ChoreAgent::Attachment>()->mHash, attachment},
        {Type<ActorAgentBinding>()->mHash, binding},
        Current(Type<Rule>()),
        Current(Type<LogicGroup>()),
        Current(Type<PerAgentClipResourceFilter>()),
        Current(Type<ClipResourceFilter>()),
        Current(Type<LogicGroup::LogicItem>()),
    };
    classes.insert(classes.end(), more.begin(), more.end());
    return classes;
}

// A property-set member without keys or parents.
void EmptyPropertySet(ChoreBytes& out) {
    const size_t member = out.Begin();
    out.U32(2); // mPropVersion
    out.U32(0); // mPropertyFlags
    const size_t keys = out.Begin();
    out.U32(0); // parents
    out.U32(0); // classes
    out.End(keys);
    out.End(member);
}

// An empty logic group of type (a LogicGroup member).
void EmptyGroup(ChoreBytes& out, uint32_t type) {
    const size_t group = out.Begin();
    out.U32(1);                 // mOperator
    size_t block = out.Begin(); // mItems: none
    out.U32(0);
    out.End(block);
    block = out.Begin(); // mLogicGroups: none
    out.U32(0);
    out.End(block);
    out.U32(1);    // mGroupOperator
    out.U32(type); // mType
    out.TextBlock("");
    out.End(group);
}

// A rule member: no name, no runtime set, flags 0x43 and, with met, conditions holding one
// "Game Logic" item whose int32 key "Met" must equal (comparison 1) the value 1.
void RuleMember(ChoreBytes& out, bool met) {
    const size_t rule = out.Begin();
    out.TextBlock(""); // mName
    out.TextBlock(""); // mRuntimePropName
    out.U32(0x43);     // mFlags
    if (!met) {
        EmptyGroup(out, 1);
    } else {
        const size_t group = out.Begin(); // mConditions
        out.U32(1);                       //   mOperator
        size_t block = out.Begin();       //   mItems: one
        out.U32(1);
        out.Text("Game Logic");          //     its key
        size_t item = out.Begin();       //     Baseclass_PropertySet
        out.U32(2);                      //       mPropVersion
        out.U32(0);                      //       mPropertyFlags
        size_t keys = out.Begin();       //       parents and keys
        out.U32(0);                      //         no parents
        out.U32(1);                      //         one class
        out.U64(Type<int32_t>()->mHash); //         int32
        out.U32(1);                      //         one key
        out.Sym("Met");                  //         "Met"
        out.U32(1);                      //         1
        out.End(keys);
        out.End(item);
        out.TextBlock("Game Logic"); //     mName
        item = out.Begin();          //     mKeyNegateList: none
        out.U32(0);
        out.End(item);
        item = out.Begin(); //     mKeyComparisonList: "Met" 1
        out.U32(1);
        out.Sym("Met");
        out.U32(1);
        out.End(item);
        item = out.Begin(); //     mKeyActionList: none
        out.U32(0);
        out.End(item);
        item = out.Begin(); //     mReferenceKeyList: none
        out.U32(0);
        out.End(item);
        out.End(block);
        block = out.Begin(); //   mLogicGroups: none
        out.U32(0);
        out.End(block);
        out.U32(1);        //   mGroupOperator
        out.U32(1);        //   mType
        out.TextBlock(""); //   mName
        out.End(group);
    }
    EmptyGroup(out, 2); // mActions
    EmptyGroup(out, 3); // mElse
    out.TextBlock("");  // mAgentCategory
    out.End(rule);
}

// A KeyframedValue<float> control curve in its current form: name and flags, bounds 0 and 1,
// keys (time, value) interpolating with knot tangents.
void Curve(ChoreBytes& out, const char* name, uint32_t flags,
           const std::vector<std::pair<float, float>>& keys) {
    const size_t typed = out.Begin(); // Baseclass_AnimatedValueInterface<T>
    const size_t base = out.Begin();  //   Baseclass_AnimationValueInterfaceBase
    out.Sym(name);
    out.U32(flags);
    out.End(base);
    out.End(typed);
    out.Float(0.0f); // mMinVal
    out.Float(1.0f); // mMaxVal
    const size_t samples = out.Begin();
    out.U32(static_cast<uint32_t>(keys.size()));
    for (const auto& [time, value] : keys) {
        out.Float(time);
        out.Bool(true);
        out.U32(2); // eTangentKnot
        out.Float(value);
    }
    out.End(samples);
}

constexpr uint32_t kTimeFlags = 0x01000000u | 0x100000u;
constexpr uint32_t kContributionFlags = 0x02000000u | 0x100000u;

// A control-animation member: with curves a version 3 animation holding "time" (0.5 at 0 and
// 4) and "contribution" (0 at 0, 1 at 1); without, what a write stores (version 5, no values).
void ControlAnimation(ChoreBytes& out, bool curves) {
    const size_t member = out.Begin();
    out.U32(curves ? 3 : 5); // mVersion
    out.U32(0);              // mFlags
    out.Sym(uint64_t{0});    // mName
    out.Float(0.0f);         // mLength
    out.Float(0.0f);         // mAdditiveMask
    out.Bool(false);         // mToolProps
    const size_t values = out.Begin();
    if (!curves) {
        out.U32(0);
    } else {
        out.U32(2); // N
        out.U32(1); // one class
        out.Sym(Type<KeyframedValue<float>>()->mHash);
        out.U32(2);
        Curve(out, "time", kTimeFlags, {{0.0f, 0.5f}, {4.0f, 0.5f}});
        Curve(out, "contribution", kContributionFlags, {{0.0f, 0.0f}, {1.0f, 1.0f}});
        out.U32(kTimeFlags);
        out.U32(kContributionFlags);
        out.U16(1); // the names are the values' own
    }
    out.End(values);
    out.End(member);
}

// The members of a resource record from mVersion to mAAStatus.
struct ResourceRecord {
    const char* mName;
    float mLength = 2.0f;
    uint32_t mFlags = 0;
    bool mbEmbedded = false;
    bool mbEnabled = true;
    bool mbCurves = false;
    int32_t mBlockCount = 0;
    void (*mpProperties)(ChoreBytes&) = &EmptyPropertySet;
    bool mbGroup = false;
    MetaClassDescription* mpHandleType = Type<Chore>();
};

void Resource(ChoreBytes& out, const ResourceRecord& record) {
    out.U32(2); // mVersion
    out.Sym(record.mName);
    out.Float(record.mLength);
    out.U32(1); // mPriority
    out.U32(record.mFlags);
    out.TextBlock(""); // mResourceGroup
    out.HandleBlock(record.mName, record.mpHandleType);
    ControlAnimation(out, record.mbCurves);
    const size_t blocks = out.Begin();
    out.U32(static_cast<uint32_t>(record.mBlockCount));
    if (record.mBlockCount > 0) {
        out.Float(0.0f);
        out.Float(2.0f);
        out.Bool(false);
        out.Float(1.0f);
        out.Float(2.5f);
        out.Float(4.0f);
        out.Bool(true);
        out.Float(1.0f);
    }
    out.End(blocks);
    out.Bool(false);             // mbNoPose
    out.Bool(record.mbEmbedded); // mbEmbedded
    out.Bool(record.mbEnabled);  // mbEnabled
    out.Bool(false);             // mbIsAgentResource
    out.Bool(false);             // mbViewGraphs
    out.Bool(true);              // mbViewEmptyGraphs
    out.Bool(false);             // mbViewProperties
    out.Bool(false);             // mbViewResourceGroups
    record.mpProperties(out);    // mResourceProperties
    const size_t groups = out.Begin();
    if (record.mbGroup) {
        out.U32(1);
        out.Sym("faces");
        out.Float(0.5f);
    } else {
        out.U32(0);
    }
    out.End(groups);
    const size_t status = out.Begin(); // mAAStatus
    out.U32(0);
    out.End(status);
}

// The clip filter and the agent remap of resource 2, grouped by class in the order of the class
// hashes.
void FilterAndRemap(ChoreBytes& out) {
    const size_t member = out.Begin();
    out.U32(2);
    out.U32(0);
    const size_t keys = out.Begin();
    out.U32(0); // parents
    out.U32(2); // classes
    auto filter = [&out] {
        out.U64(Type<PerAgentClipResourceFilter>()->mHash);
        out.U32(1);
        out.Sym(ChoreResource::kClipFilterKey);
        size_t block = out.Begin(); // mIncludedAgents
        out.U32(1);
        out.Text("Alice");
        size_t inner = out.Begin(); //   mResources
        out.U32(1);
        out.Sym("wave.anm");
        out.End(inner);
        out.Bool(false); //   mbExclusiveMode
        out.End(block);
        block = out.Begin(); // mExcludedAgents
        out.U32(1);
        out.Text("Carl");
        out.End(block);
        out.Bool(true); // mbExclusiveMode
    };
    auto remap = [&out] {
        out.U64(Type<RemapMap>()->mHash);
        out.U32(1);
        out.Sym(ChoreResource::kAgentRemapKey);
        out.U32(1);
        out.Text("Alice");
        out.Text("Bob");
    };
    if (Type<PerAgentClipResourceFilter>()->mHash < Type<RemapMap>()->mHash) {
        filter();
        remap();
    } else {
        remap();
        filter();
    }
    out.End(keys);
    out.End(member);
}

// The members of a chore, up to and including its walk paths.
void ChoreMembers(ChoreBytes& out, const char* name, uint32_t flags, int32_t resources, int32_t agents,
                  const char* sceneFile, bool withPath, uint64_t segmentClass) {
    out.TextBlock(name);
    out.U32(flags);
    out.Float(4.0f);
    out.U32(static_cast<uint32_t>(resources));
    out.U32(static_cast<uint32_t>(agents));
    EmptyPropertySet(out); // mEditorProps
    out.TextBlock(sceneFile);
    out.U32(0);                 // mRenderDelay
    size_t block = out.Begin(); // mSynchronizedToLocalization
    out.U32(0);
    out.End(block);
    block = out.Begin(); // mDependencies: none
    out.Bool(false);
    out.End(block);
    out.Bool(false);     // mToolProps
    block = out.Begin(); // mWalkPaths
    if (!withPath) {
        out.U32(0);
    } else {
        out.U32(1);
        out.Sym("route");
        out.TextBlock("route");
        out.U32(3);
        out.Sym(Type<PathSegment>()->mHash);
        out.Vec(0, 0, 0);
        out.Vec(3, 0, 4);
        out.U32(7);
        out.U32(8);
        out.Sym(segmentClass != 0 ? segmentClass : Type<HermiteCurvePathSegment>()->mHash);
        out.Vec(3, 0, 4);
        out.Vec(5, 0, 4);
        out.Vec(0, 0, 2);
        out.Vec(2, 0, 0);
        out.U32(9);
        out.U32(10);
        out.Sym(Type<AnimationDrivenPathSegment>()->mHash);
        out.Vec(5, 0, 4);
        out.Vec(5, 0, 6);
        out.Vec(1, 0, 0);
        out.Vec(0, 0, 1);
        const size_t anim = out.Begin();
        out.U32(3); // eStopType
        out.End(anim);
    }
    out.End(block);
}

// An agent record.
void ChoreAgentBytes(ChoreBytes& out, const char* name, std::vector<uint32_t> resources, bool attached,
                     bool rule) {
    out.TextBlock(name);
    out.U32(0); // mFlags
    size_t block = out.Begin();
    out.U32(static_cast<uint32_t>(resources.size()));
    for (uint32_t index : resources) {
        out.U32(index);
    }
    out.End(block);
    block = out.Begin(); // mAttachment
    out.Bool(attached);
    out.TextBlock(attached ? "chair" : "");
    out.TextBlock(attached ? "seat" : "");
    out.Vec(0, attached ? 0.5f : 0.0f, 0);
    out.Float(0);
    out.Float(0);
    out.Float(0);
    out.Float(1);
    out.Bool(true);
    out.Bool(false);
    out.End(block);
    block = out.Begin(); // mAABinding
    out.TextBlock(attached ? "alice_actor" : "");
    out.End(block);
    RuleMember(out, rule);
}

ByteVector TalkChore(const Form& form) {
    ChoreBytes out;
    ChoreMembers(out, "talk.chore", Chore::kFlag_BackgroundLoop, form.mResourceCount, form.mAgentCount,
                 "hall.scene", true, form.mSegmentClass);
    ResourceRecord wave{"wave.anm"};
    wave.mLength = 4.0f;
    wave.mbCurves = form.mbCurves;
    wave.mBlockCount = form.mBlockCount;
    wave.mbGroup = true;
    wave.mpHandleType = Type<Animation>();
    Resource(out, wave);

    ResourceRecord cut{"talk_cut.chore"};
    cut.mLength = 4.0f;
    cut.mFlags = ChoreResource::kFlag_Cut | ChoreResource::kFlag_MasterCut;
    cut.mbEmbedded = true;
    Resource(out, cut);
    out.Sym(form.mEmbeddedClass != 0 ? form.mEmbeddedClass : Type<Chore>()->mHash); // concrete class
    out.Sym(Type<Chore>()->mHash);                                                  // handle class
    ChoreMembers(out, "talk_cut.chore", Chore::kFlag_BackgroundLoop | Chore::kFlag_HasBaseChore, 1, 1, "",
                 false, 0);
    ResourceRecord base{"talk.chore"};
    base.mLength = 4.0f;
    base.mFlags = ChoreResource::kFlag_FromBaseChore;
    Resource(out, base);
    ChoreAgentBytes(out, "Bob", {0}, false, false);

    ResourceRecord sub{"sub.chore"};
    sub.mFlags = ChoreResource::kFlag_FromBaseChore;
    sub.mbEnabled = false;
    sub.mpProperties = &FilterAndRemap;
    Resource(out, sub);

    ChoreAgentBytes(out, "Alice", {0, 1}, true, true);
    ChoreAgentBytes(out, "Bob", {1, 2}, false, false);
    return MakeFile(Classes(form), out.mData, out.SymbolTexts());
}

ByteVector AsRead() {
    return TalkChore(Form{});
}

// What a write of AsRead stores: the same records, curves and keys.
ByteVector AsReadWritten() {
    Form form;
    form.mbCurveParts = true;
    return TalkChore(form);
}

ByteVector AsWritten() {
    Form form;
    form.mbCurves = false;
    return TalkChore(form);
}

class ChoreFileTest : public ChoreFixture {};

// The version CRCs worked out by hand are those of the chore classes' descriptions: a changed
// member list shows here before any file misreads.
TEST_F(ChoreFileTest, HandWorkedLayoutsMatchTheDescriptions) {
    for (const ClassEntry& entry : Classes(Form{})) {
        MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(entry.mKey);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(entry.mVersionCrc, Current(type).mVersionCrc)
            << MetaClassDescription::GetTypeNameString(type).c_str();
    }
}

TEST_F(ChoreFileTest, HandMadeChoreReadsResolvesAndWritesBack) {
    Chore chore;
    const ReadResult read = Read(AsRead(), &chore, Type<Chore>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(chore.mName, String("talk.chore"));
    EXPECT_EQ(chore.mChoreSceneFile, String("hall.scene"));
    EXPECT_FLOAT_EQ(chore.mLength, 4.0f);
    ASSERT_EQ(chore.GetNumResources(), 3);
    ASSERT_EQ(chore.GetNumAgents(), 2);
    EXPECT_EQ(chore.mNumResources, 3);
    EXPECT_EQ(chore.mNumAgents, 2);

    // The walk path, one segment of each kind.
    ASSERT_EQ(chore.mWalkPaths.size(), 1u);
    const WalkPath& path = chore.mWalkPaths.begin()->second;
    ASSERT_EQ(path.GetNumSegments(), 3);
    EXPECT_EQ(path.GetSegmentKind(0), WalkPath::eSegmentStraight);
    EXPECT_EQ(path.GetSegmentKind(1), WalkPath::eSegmentHermite);
    EXPECT_EQ(path.GetSegmentKind(2), WalkPath::eSegmentAnimationDriven);

    // The animation resource: blocks, group weight and its two control curves.
    ChoreResource* wave = chore.GetResource(0);
    EXPECT_EQ(wave->mResName, Symbol("wave.anm"));
    ASSERT_EQ(wave->mBlocks.GetSize(), 2);
    EXPECT_FLOAT_EQ(wave->mBlocks[1].mStartTime, 2.5f);
    EXPECT_TRUE(wave->mBlocks[1].mbLoopingBlock);
    EXPECT_FLOAT_EQ(wave->mResourceGroupInclude[Symbol("faces")], 0.5f);
    auto* time = dynamic_cast<KeyframedValue<float>*>(wave->FindControlValue(Symbol("time"), 1));
    auto* contribution =
        dynamic_cast<KeyframedValue<float>*>(wave->FindControlValue(Symbol("contribution"), 2));
    ASSERT_NE(time, nullptr);
    ASSERT_NE(contribution, nullptr);
    EXPECT_EQ(contribution->mSamples.GetSize(), 2);
    EXPECT_FLOAT_EQ(time->mSamples[1].mValue, 0.5f);

    // The embedded master cut: an uncached record, locked and never unloaded, whose chore has
    // this chore as its base; its resource from the base chore now names the base chore.
    ChoreResource* cutResource = chore.GetResource(1);
    EXPECT_TRUE(cutResource->mbEmbedded);
    HandleObjectInfo* record = cutResource->mhObject.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->IsUncached());
    EXPECT_EQ(record->GetLockCount(), 1);
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNonPurgable));
    auto* cut = static_cast<Chore*>(cutResource->mhObject.GetObject());
    ASSERT_NE(cut, nullptr);
    ASSERT_EQ(chore.GetCutList().GetSize(), 1);
    EXPECT_EQ(chore.GetMasterCut(), cut);
    EXPECT_EQ(cut->GetBaseChore(), &chore);
    EXPECT_EQ(cut->GetMasterCut(), cut) << "a cut plays its base chore's master cut";
    EXPECT_EQ(cut->GetOwnCacheRecord(), record);
    ASSERT_EQ(cut->GetNumResources(), 1);
    EXPECT_EQ(*cut->GetResource(0)->mhObject.GetObjectName(), Symbol("talk.chore"));
    EXPECT_EQ(cut->GetAgent(0)->mpChore, cut);

    // The disabled resource from the base chore with its clip filter and remap.
    ChoreResource* sub = chore.GetResource(2);
    EXPECT_FALSE(sub->mbEnabled);
    PerAgentClipResourceFilter* filter = sub->GetClipFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->mIncludedAgents.size(), 1u);
    Map<String, String>* remap = sub->GetAgentRemap();
    ASSERT_NE(remap, nullptr);
    EXPECT_EQ((*remap)[String("Alice")], String("Bob"));

    // The agents.
    ChoreAgent* alice = chore.GetAgent(0);
    EXPECT_EQ(alice->mAgentName, String("Alice"));
    EXPECT_TRUE(alice->mAttachment.mbDoAttach);
    EXPECT_EQ(alice->mAttachment.mAttachToNode, String("seat"));
    EXPECT_FLOAT_EQ(alice->mAttachment.mAttachPos.y, 0.5f);
    EXPECT_FALSE(alice->mAgentEnabledRule.IsEmpty());
    EXPECT_EQ(alice->mAABinding.mActorName, String("alice_actor"));
    EXPECT_EQ(alice->mpChore, &chore);
    EXPECT_EQ(chore.FindAgentIndex(Symbol("BOB")), 1);
    EXPECT_TRUE(chore.GetAgent(1)->mAgentEnabledRule.IsEmpty());

    // The control curves go back in their own version, keys and all: every record comes back
    // as it was read, and the version table names the curve's inner classes as well.
    const WriteResult written = Write(&chore, Type<Chore>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, AsReadWritten()) << "written\n"
                                              << Hex(written.mFile) << "\nexpected\n"
                                              << Hex(AsReadWritten());
    Chore curves;
    ASSERT_EQ(Read(written.mFile, &curves, Type<Chore>()).mResult, MetaOpResult_Succeed);
    auto* timeAgain =
        dynamic_cast<KeyframedValue<float>*>(curves.GetResource(0)->FindControlValue(Symbol("time"), 1));
    ASSERT_NE(timeAgain, nullptr);
    EXPECT_EQ(timeAgain->mSamples.GetSize(), 2);
    EXPECT_EQ(curves.GetResource(0)->mControlAnimation.mVersion, 3);
    EXPECT_EQ(Write(&curves, Type<Chore>()).mFile, AsReadWritten());

    // A chore whose control animation holds no values writes it in the current version.
    Chore again;
    const ReadResult reread = Read(AsWritten(), &again, Type<Chore>());
    ASSERT_EQ(reread.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(reread.mbConsumedSection);
    EXPECT_EQ(Write(&again, Type<Chore>()).mFile, AsWritten());
}

TEST_F(ChoreFileTest, VersionZeroRecordsNameTheirClassesByText) {
    // A chore whose one resource, of version 0, embeds a chore named by class texts.
    ChoreBytes out;
    ChoreMembers(out, "old.chore", Chore::kFlag_BackgroundLoop, 1, 0, "", false, 0);
    out.U32(0); // mVersion 0
    out.Sym("inner.chore");
    out.Float(1.0f);
    out.U32(1);
    out.U32(0);
    out.TextBlock("");
    out.HandleBlock("inner.chore", Type<Chore>());
    ControlAnimation(out, false);
    size_t block = out.Begin();
    out.U32(0);
    out.End(block);
    for (bool value : {false, true, true, false, false, true, false, false}) {
        out.Bool(value);
    }
    EmptyPropertySet(out);
    block = out.Begin();
    out.U32(0);
    out.End(block);
    block = out.Begin();
    out.U32(0);
    out.End(block);
    out.Text("Chore"); // the concrete class, as text
    out.Text("Chore"); // the handle's class, as text
    ChoreMembers(out, "inner.chore", Chore::kFlag_BackgroundLoop, 0, 0, "", false, 0);
    Chore chore;
    const ReadResult read =
        Read(MakeFile(Classes(Form{}), out.mData, out.SymbolTexts()), &chore, Type<Chore>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    ASSERT_EQ(chore.GetNumResources(), 1);
    auto* inner = static_cast<Chore*>(chore.GetResource(0)->mhObject.GetObject());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->mName, String("inner.chore"));
    EXPECT_EQ(chore.GetResource(0)->mVersion, 0);
    // Written again the record is version 2, its classes named by Symbols.
    Write(&chore, Type<Chore>());
    EXPECT_EQ(chore.GetResource(0)->mVersion, 2);
}

TEST_F(ChoreFileTest, DamagedChoresFailCleanly) {
    struct Case {
        const char* mWhat;
        ByteVector mFile;
    };
    auto with = [](auto change) {
        Form form;
        change(form);
        return TalkChore(form);
    };
    // The file with its first section cut short: a header that says so, the section ending 300
    // bytes early (inside the second resource record).
    ByteVector truncated = AsRead();
    const ByteVector section = Section1(truncated);
    truncated = WithSection1(truncated, ByteVector(section.begin(), section.end() - 300));
    std::vector<Case> cases = {
        {"truncated", truncated},
        {"a resource count past the bytes", with([](Form& f) { f.mResourceCount = 100000; })},
        {"an agent count past the bytes", with([](Form& f) { f.mAgentCount = 0x7fffffff; })},
        {"a block count past the bytes", with([](Form& f) { f.mBlockCount = 0x10000000; })},
        {"a negative resource count", with([](Form& f) { f.mResourceCount = -1; })},
        {"a negative agent count", with([](Form& f) { f.mAgentCount = -5; })},
        {"an unknown embedded class", with([](Form& f) { f.mEmbeddedClass = Hash("NoSuchClass"); })},
        {"an embedded class unlike its handle's",
         with([](Form& f) { f.mEmbeddedClass = Type<Animation>()->mHash; })},
        {"a walk path holding a non-segment class",
         with([](Form& f) { f.mSegmentClass = Type<Chore>()->mHash; })},
    };
    for (const Case& test : cases) {
        Chore chore;
        const ReadResult read = Read(test.mFile, &chore, Type<Chore>());
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << test.mWhat;
        EXPECT_LE(chore.GetNumResources(), 3) << test.mWhat;
        EXPECT_EQ(chore.mNumResources, chore.GetNumResources()) << test.mWhat;
        // Destroyed at the end of the scope: whatever was made must go cleanly.
    }
}

TEST_F(ChoreFileTest, FuzzCorpusReplays) {
    test::ReplayFuzzCorpus("Chore", ChoreFuzzCheck);
    test::ReplayMutatedFuzzCorpus("Chore", 61u, 300, ChoreFuzzCheck);
}

// Writes the fuzz seeds into a folder named by CHORE_SEED_DIR: the file as read and as written
// (a hand-run helper: run with --gtest_also_run_disabled_tests).
TEST_F(ChoreFileTest, DISABLED_SeedFiles) {
    const char* folder = std::getenv("CHORE_SEED_DIR");
    if (folder == nullptr) {
        GTEST_SKIP() << "CHORE_SEED_DIR names no folder to write the seeds to";
    }
    for (const auto& [name, bytes] :
         {std::pair{"talk_curves", AsRead()}, std::pair{"talk_written", AsWritten()}}) {
        const std::string path = std::string(folder) + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

} // namespace
} // namespace chore_test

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
//
// Shared by the chore file tests and the tests of resources that embed this chore.
#pragma once

#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "GameEngine/Scene/Rules/LogicGroup.h"
#include "GameEngine/Walk/WalkPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chore_test {
namespace hand_made_chore {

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

inline std::vector<ClassEntry> Classes(const Form& form) {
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
inline void EmptyPropertySet(ChoreBytes& out) {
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
inline void EmptyGroup(ChoreBytes& out, uint32_t type) {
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
inline void RuleMember(ChoreBytes& out, bool met) {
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
inline void Curve(ChoreBytes& out, const char* name, uint32_t flags,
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
inline void ControlAnimation(ChoreBytes& out, bool curves) {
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

inline void Resource(ChoreBytes& out, const ResourceRecord& record) {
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
inline void FilterAndRemap(ChoreBytes& out) {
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
inline void ChoreMembers(ChoreBytes& out, const char* name, uint32_t flags, int32_t resources, int32_t agents,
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
inline void ChoreAgentBytes(ChoreBytes& out, const char* name, std::vector<uint32_t> resources, bool attached,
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

// The talk chore's own bytes (section 1 and its Symbols), without a file around them.
inline ChoreBytes TalkChoreBytes(const Form& form) {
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
    return out;
}

inline ByteVector TalkChore(const Form& form) {
    const ChoreBytes out = TalkChoreBytes(form);
    return MakeFile(Classes(form), out.mData, out.SymbolTexts());
}

inline ByteVector AsRead() {
    return TalkChore(Form{});
}

// What a write of AsRead stores: the same records, curves and keys.
inline ByteVector AsReadWritten() {
    Form form;
    form.mbCurveParts = true;
    return TalkChore(form);
}

inline ByteVector AsWritten() {
    Form form;
    form.mbCurves = false;
    return TalkChore(form);
}

} // namespace hand_made_chore
} // namespace chore_test

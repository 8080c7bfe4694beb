// The look-at resource: its description (extension, class flag, members that are never stored,
// the values of a new look-at and of a new constraint, the compute-stage names); a "look" file
// made by hand (the header and a class table of one class whose layout has no stored member,
// an empty section 1) read and written back byte for byte, and damaged files refused without
// touching the object; the angle computation against hand-worked angles and weights, the staged
// rate limit and the forced constraint. The corpus of the "look" fuzz target is replayed here.
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"

#include "Core/Hash/Crc32.h"
#include "Core/Math/MathConstants.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/LookAtFuzzCheck.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Support/DescriptionInspection.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace procedural_look_at_test {

using namespace MetaSerializeTestSupport;

// --- Description -------------------------------------------------------------------------------

TEST(ProceduralLookAtTest, TheDescriptionListsItsMembersUnstoredWithTheLookExtension) {
    MetaClassDescription* description = GetMetaClassDescription<Procedural_LookAt>();
    ASSERT_NE(description->mpExtension, nullptr);
    EXPECT_STREQ(description->mpExtension, "look");
    EXPECT_NE(description->mFlags.load() & 0x100000u, 0u);
    const std::vector<std::string> expected = {
        "mHostNode",     "mTargetAgent",  "mTargetNode",        "mTargetOffset", "mbUsePrivateNode",
        "mhXAxisChore",  "mhYAxisChore",  "mbRotateHostNode",   "mLastLRAngle",  "mLastUDAngle",
        "mLastLRWeight", "mLastUDWeight", "mLookAtComputeStage"};
    EXPECT_EQ(test::MemberNames(description), expected);
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        EXPECT_EQ(member->mFlags, static_cast<uint32_t>(MetaMemberFlag_NotSerialized)) << member->mpName;
    }
    EXPECT_EQ(test::InstallationOrder(description),
              (std::vector<int32_t>{MetaOperation_GetLength, MetaOperation_SetupChoreResource,
                                    MetaOperation_AddToChoreInst}));

    float length = 0.0f;
    MetaOperation getLength =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_GetLength);
    ASSERT_NE(getLength, nullptr);
    EXPECT_EQ(getLength(nullptr, description, nullptr, &length), MetaOpResult_Succeed);
    EXPECT_EQ(length, 1.0f);
}

TEST(ProceduralLookAtTest, NewObjectsStartFromTheStatedValues) {
    MetaClassDescription* description = GetMetaClassDescription<Procedural_LookAt>();
    ASSERT_NE(description->mpObjectFunctions, nullptr);
    auto* lookAt = static_cast<Procedural_LookAt*>(description->mpObjectFunctions->mpNew());
    ASSERT_NE(lookAt, nullptr);
    EXPECT_TRUE(lookAt->mHostNode.empty());
    EXPECT_TRUE(lookAt->mTargetAgent.empty());
    EXPECT_TRUE(lookAt->mTargetNode.empty());
    EXPECT_EQ(lookAt->mTargetOffset.x, 0.0f);
    EXPECT_EQ(lookAt->mTargetOffset.y, 0.0f);
    EXPECT_EQ(lookAt->mTargetOffset.z, 0.0f);
    EXPECT_TRUE(lookAt->mbUsePrivateNode);
    EXPECT_TRUE(lookAt->mbRotateHostNode);
    EXPECT_EQ(lookAt->mLastLRAngle, 0.0f);
    EXPECT_EQ(lookAt->mLastUDWeight, 0.0f);
    EXPECT_EQ(lookAt->mConstraints.GetSize(), 0);
    EXPECT_EQ(lookAt->GetForcedConstraint(), -1);
    EXPECT_EQ(lookAt->mPrivateNodeRotation.w, 1.0f);
    ASSERT_EQ(lookAt->mLookAtComputeStage.mVal, 1);
    const auto& names = Procedural_LookAt::EnumLookAtComputeStage::kMetaEnumValues;
    ASSERT_EQ(std::size(names), 3u);
    EXPECT_STREQ(names[lookAt->mLookAtComputeStage.mVal].mpName, "Dialog Chore Look At");
    EXPECT_STREQ(names[0].mpName, "Idle Look At");
    EXPECT_STREQ(names[2].mpName, "Final Look At");
    description->mpObjectFunctions->mpDelete(lookAt);

    MetaClassDescription* constraintDescription = GetMetaClassDescription<Procedural_LookAt::Constraint>();
    EXPECT_EQ(test::MemberNames(constraintDescription),
              (std::vector<std::string>{"mMaxLeftRight", "mMinLeftRight", "mMaxUp", "mMinUp",
                                        "mLeftRightFixedOffsset", "mUpDownFixedOffsset"}));
    auto* constraint =
        static_cast<Procedural_LookAt::Constraint*>(constraintDescription->mpObjectFunctions->mpNew());
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(constraint->mMaxLeftRight, 30.0f);
    EXPECT_EQ(constraint->mMinLeftRight, -30.0f);
    EXPECT_EQ(constraint->mMaxUp, 35.0f);
    EXPECT_EQ(constraint->mMinUp, -20.0f);
    EXPECT_EQ(constraint->mLeftRightFixedOffsset, 0.0f);
    EXPECT_EQ(constraint->mUpDownFixedOffsset, 0.0f);
    constraintDescription->mpObjectFunctions->mpDelete(constraint);
}

TEST(ProceduralLookAtTest, TheHostNodeNamesThePrivateNode) {
    Procedural_LookAt lookAt;
    lookAt.SetHostNode(String("Head"));
    EXPECT_EQ(lookAt.mHostNode, String("Head"));
    EXPECT_EQ(lookAt.mHostNodeSymbol, Symbol("Head"));
    EXPECT_EQ(lookAt.mPrivateNodeName, Symbol("Head:procedural look"));
}

TEST(ProceduralLookAtTest, DefaultInTheTargetNameBecomesThePlayingAgent) {
    struct NameCase {
        const char* mTarget;
        const char* mResolved;
    };
    const NameCase cases[] = {
        {"Default_Eyes", "Ann_Eyes"},
        {"default", "Ann"},
        {"defaultDefault", "AnnAnn"},
        // Contains "default" ignoring case, but neither spelling that is replaced.
        {"DEFAULT", "DEFAULT"},
        {"Bob", "Bob"},
        {"", ""},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(Procedural_LookAt::ResolveTargetName(String(c.mTarget), String("Ann")), String(c.mResolved))
            << c.mTarget;
    }
}

// --- The "look" file ----------------------------------------------------------------------------

// The file of a look-at: one class in the table, Procedural_LookAt, whose stored layout is empty
// (four FF bytes for a blocked class and no member after them); nothing in the sections.
ByteVector LookFile() {
    return MakeFile({{Symbol("Procedural_LookAt").GetCRC(), LayoutCrc(true, {})}}, {}, {});
}

TEST(ProceduralLookAtTest, AHandMadeLookFileReadsAndWritesBackByteForByte) {
    const ByteVector file = LookFile();
    Procedural_LookAt lookAt;
    LookAtFuzz::Mark(lookAt);
    const ReadResult read = Read(file, &lookAt, GetMetaClassDescription<Procedural_LookAt>());
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(LookAtFuzz::CheckMarked(lookAt), nullptr);

    // Whatever the members hold, nothing of them is written.
    const WriteResult written = Write(&lookAt, GetMetaClassDescription<Procedural_LookAt>());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
    Procedural_LookAt fresh;
    EXPECT_EQ(Write(&fresh, GetMetaClassDescription<Procedural_LookAt>()).mFile, file);
    EXPECT_EQ(LookAtFuzzCheck(file.data(), file.size()), nullptr);
}

TEST(ProceduralLookAtTest, DamagedLookFilesFailWithoutTouchingTheLookAt) {
    const ByteVector good = LookFile();
    ByteVector wrongMagic = good;
    wrongMagic[0] = 'X';
    ByteVector truncatedTable(good.begin(), good.end() - 5);
    ByteVector hugeTable = good;
    hugeTable[16] = 0xFF; // class count far above the bytes left
    hugeTable[17] = 0xFF;
    hugeTable[18] = 0xFF;
    hugeTable[19] = 0x7F;
    ByteVector longSection = good;
    longSection[4] = 0x40; // section 1 claims 64 bytes that are not there
    ByteVector trailing = good;
    trailing.push_back(0xAB); // a byte after the sections: nothing reads it
    struct Damaged {
        const char* mName;
        ByteVector mBytes;
        bool mbRefused;
    };
    const std::vector<Damaged> inputs = {
        {"empty", {}, true},
        {"two bytes", {'6', 'V'}, true},
        {"wrong magic", wrongMagic, true},
        {"truncated class table", truncatedTable, true},
        {"huge class count", hugeTable, true},
        {"section past the end", longSection, true},
        {"trailing byte", trailing, false},
    };
    for (const Damaged& bad : inputs) {
        SCOPED_TRACE(bad.mName);
        Procedural_LookAt lookAt;
        LookAtFuzz::Mark(lookAt);
        const char* failure = nullptr;
        const int32_t result = LookAtFuzz::Read(
            metastream_fuzz::StreamOf(bad.mBytes.data(), bad.mBytes.size()), lookAt, failure);
        EXPECT_EQ(failure, nullptr);
        EXPECT_EQ(LookAtFuzz::CheckMarked(lookAt), nullptr);
        EXPECT_EQ(result != MetaOpResult_Succeed, bad.mbRefused);
        EXPECT_EQ(LookAtFuzzCheck(bad.mBytes.data(), bad.mBytes.size()), nullptr);
    }
}

TEST(ProceduralLookAtTest, TheFuzzCorpusReadsCleanly) {
    test::ReplayFuzzCorpus("LookAt", LookAtFuzzCheck);
    test::ReplayMutatedFuzzCorpus("LookAt", 61u, 300, LookAtFuzzCheck);
}

// --- Angles ---------------------------------------------------------------------------------------

Procedural_LookAt::Constraint MakeConstraint(float maxLR, float minLR, float maxUp, float minUp,
                                             float offsetLR = 0.0f, float offsetUD = 0.0f) {
    Procedural_LookAt::Constraint constraint;
    constraint.mMaxLeftRight = maxLR;
    constraint.mMinLeftRight = minLR;
    constraint.mMaxUp = maxUp;
    constraint.mMinUp = minUp;
    constraint.mLeftRightFixedOffsset = offsetLR;
    constraint.mUpDownFixedOffsset = offsetUD;
    return constraint;
}

// A unit direction yaw degrees toward +X and pitch degrees up, in the host frame (+Z ahead).
Vector3 Direction(float yaw, float pitch) {
    return {std::sin(yaw * kRadiansPerDegree) * std::cos(pitch * kRadiansPerDegree),
            std::sin(pitch * kRadiansPerDegree),
            std::cos(yaw * kRadiansPerDegree) * std::cos(pitch * kRadiansPerDegree)};
}

struct AngleCase {
    const char* mName;
    std::vector<Procedural_LookAt::Constraint> mConstraints;
    Vector3 mDirection;
    bool mbStaged;
    float mLR, mUD, mLRWeight, mUDWeight;
};

TEST(ProceduralLookAtTest, AnglesAndWeightsMatchHandWorkedValues) {
    const Procedural_LookAt::Constraint standard; // 30, -30, 35, -20
    const std::vector<AngleCase> cases = {
        {"straight ahead", {standard}, {0, 0, 1}, false, 0, 0, 0, 0},
        // 45 to the side: clamped to 30, the upper limit, weight 1.
        {"45 to +X", {standard}, Direction(45, 0), false, 30, 0, 1, 0},
        {"45 to -X", {standard}, Direction(-45, 0), false, -30, 0, -1, 0},
        {"20 to +X", {standard}, Direction(20, 0), false, 20, 0, 20.0f / 30.0f, 0},
        {"45 up", {standard}, Direction(0, 45), false, 0, 35, 0, 1},
        // 10 down: -1 - (-10 + 20) / -20 = -0.5.
        {"10 down", {standard}, Direction(0, -10), false, 0, -10, 0, -0.5f},
        // Straight behind with x exactly 0: acos(-1) times a zero sign.
        {"behind", {standard}, {0, 0, -1}, false, 0, 0, 0, 0},
        {"behind, staged", {standard}, {0, 0, -1}, true, 0, 0, 0, 0},
        // No constraint: both results 0 whatever the direction.
        {"no constraint", {}, Direction(60, 30), false, 0, 0, 0, 0},
        // No direction at all: both lengths guarded, both angles 0.
        {"zero direction", {standard}, {0, 0, 0}, false, 0, 0, 0, 0},
        // The first constraint holds 20 left-right, the second 45 up-down: the second is chosen
        // last, so its limits (5 and 60) and offsets (1 and 2) serve both axes; the direct
        // computation does not clamp the left-right weight (21 / 5).
        {"two constraints",
         {MakeConstraint(30, -30, 10, -10, 7, 7), MakeConstraint(5, -5, 60, -60, 1, 2)},
         Direction(20, 45),
         false,
         21,
         47,
         21.0f / 5.0f,
         47.0f / 60.0f},
        {"two constraints, staged",
         {MakeConstraint(30, -30, 10, -10, 7, 7), MakeConstraint(5, -5, 60, -60, 1, 2)},
         Direction(20, 45),
         true,
         21,
         47,
         1,
         47.0f / 60.0f},
        // Equal bounds skip an axis: the left-right result stays 0 and no constraint improves
        // it; up-down comes from the constraint, which is then chosen.
        {"equal bounds", {MakeConstraint(10, 10, 35, -20)}, Direction(20, 0), false, 0, 0, 0, 0},
        // Nearer of two misses wins; a tie keeps the earlier one.
        {"nearest range",
         {MakeConstraint(-40, -50, 0, -1), MakeConstraint(80, 50, 1, 0)},
         Direction(30, 0),
         false,
         50,
         0,
         50.0f / 80.0f,
         0},
        {"tie keeps the first",
         {MakeConstraint(20, 10, 1, -1), MakeConstraint(50, 40, 1, -1)},
         Direction(30, 0),
         false,
         20,
         0,
         1,
         0},
    };
    for (const AngleCase& c : cases) {
        SCOPED_TRACE(c.mName);
        Procedural_LookAt lookAt;
        for (const Procedural_LookAt::Constraint& constraint : c.mConstraints) {
            lookAt.mConstraints.Push(constraint);
        }
        const Procedural_LookAt::Angles angles =
            lookAt.ComputeAnglesFromDirection(c.mDirection, c.mbStaged, false, {}, 0.1f);
        EXPECT_NEAR(angles.mLeftRight, c.mLR, 1e-3);
        EXPECT_NEAR(angles.mUpDown, c.mUD, 1e-3);
        EXPECT_NEAR(angles.mLeftRightWeight, c.mLRWeight, 1e-4);
        EXPECT_NEAR(angles.mUpDownWeight, c.mUDWeight, 1e-4);
        EXPECT_EQ(lookAt.mLastLRAngle, angles.mLeftRight);
        EXPECT_EQ(lookAt.mLastUDAngle, angles.mUpDown);
        EXPECT_EQ(lookAt.mLastLRWeight, angles.mLeftRightWeight);
        EXPECT_EQ(lookAt.mLastUDWeight, angles.mUpDownWeight);
    }
}

TEST(ProceduralLookAtTest, TheStagedRateLimitMovesBothAxesByTheAllowedStep) {
    struct RateCase {
        const char* mName;
        Procedural_LookAt::Constraint mConstraint;
        Vector3 mDirection;
        bool mbModuleRate;
        Procedural_LookAt::RateSettings mRate;
        float mLR, mUD;
    };
    const Procedural_LookAt::Constraint wide = MakeConstraint(180, -180, 180, -180);
    const Procedural_LookAt::Constraint standard;
    const std::vector<RateCase> cases = {
        // 90 degrees away at 300 per second over 0.1 s: a third of the way.
        {"module rate, 90 to the side", wide, Direction(90, 0), true, {}, 30, 0},
        {"agent rate, 90 to the side", wide, Direction(90, 0), false, {300, 0}, 30, 0},
        // The clamped 30 degrees is within one step: reached at once.
        {"default constraint", standard, Direction(90, 0), true, {}, 30, 0},
        // Rate 0 (the agent's, not set): no limit.
        {"no rate", wide, Direction(90, 0), false, {}, 90, 0},
        // A diagonal move: the rotation angle between the looks decides, both axes scale alike.
        {"both axes", wide, Direction(0, 60), true, {}, 0, 30},
        // With a minimum: rate = |0 - 90| / 90 * (500 - 100) + 100 = 500, step 50 of 90.
        {"minimum rate", wide, Direction(90, 0), false, {500, 100}, 50, 0},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.mName);
        Procedural_LookAt lookAt;
        lookAt.mConstraints.Push(c.mConstraint);
        lookAt.mMaxAngleIncrementPerSecond = 300.0f;
        const Procedural_LookAt::Angles angles =
            lookAt.ComputeAnglesFromDirection(c.mDirection, true, c.mbModuleRate, c.mRate, 0.1f);
        EXPECT_NEAR(angles.mLeftRight, c.mLR, 2e-3);
        EXPECT_NEAR(angles.mUpDown, c.mUD, 2e-3);
        EXPECT_NEAR(lookAt.mLastLRAngle, c.mLR, 2e-3);
    }

    // Frame after frame the look closes in by the same step until it arrives.
    Procedural_LookAt lookAt;
    lookAt.mConstraints.Push(wide);
    const float expected[] = {30, 60, 90, 90};
    for (float lr : expected) {
        EXPECT_NEAR(lookAt.ComputeAnglesFromDirection(Direction(90, 0), true, true, {}, 0.1f).mLeftRight, lr,
                    5e-3);
    }
    // The direct computation never limits the rate.
    Procedural_LookAt direct;
    direct.mConstraints.Push(wide);
    EXPECT_NEAR(direct.ComputeAnglesFromDirection(Direction(90, 0), false, true, {}, 0.1f).mLeftRight, 90,
                1e-3);
}

TEST(ProceduralLookAtTest, AStagedAngleWrapsAndNeverBecomesNaN) {
    Procedural_LookAt lookAt;
    lookAt.mConstraints.Push(MakeConstraint(180, -180, 90, -90));
    const float nan = std::nanf("");
    const Procedural_LookAt::Angles angles =
        lookAt.ComputeAnglesFromDirection({nan, nan, nan}, true, false, {}, 0.1f);
    EXPECT_FALSE(std::isnan(angles.mLeftRight));
    EXPECT_FALSE(std::isnan(angles.mUpDown));
    EXPECT_FALSE(std::isnan(angles.mLeftRightWeight));
    EXPECT_FALSE(std::isnan(angles.mUpDownWeight));
}

TEST(ProceduralLookAtTest, AForcedConstraintIsTheOnlyChoiceUntilMinusOneUndoesIt) {
    Procedural_LookAt lookAt;
    lookAt.mConstraints.Push(MakeConstraint(30, -30, 35, -20));
    lookAt.mConstraints.Push(MakeConstraint(10, -10, 5, -5, 2, 0));
    const Vector3 direction = Direction(20, 0);
    EXPECT_NEAR(lookAt.ComputeAnglesFromDirection(direction, false, false, {}, 0.1f).mLeftRight, 20, 1e-3);
    lookAt.SetForcedConstraint(1);
    const Procedural_LookAt::Angles forced =
        lookAt.ComputeAnglesFromDirection(direction, false, false, {}, 0.1f);
    EXPECT_NEAR(forced.mLeftRight, 12, 1e-3); // clamped to 10, then the offset 2
    EXPECT_NEAR(forced.mLeftRightWeight, 1.2f, 1e-4);
    // An index past the end chooses among all again, as -1 does.
    lookAt.SetForcedConstraint(5);
    EXPECT_NEAR(lookAt.ComputeAnglesFromDirection(direction, false, false, {}, 0.1f).mLeftRight, 20, 1e-3);
    lookAt.SetForcedConstraint(1);
    lookAt.SetForcedConstraint(-1);
    EXPECT_NEAR(lookAt.ComputeAnglesFromDirection(direction, false, false, {}, 0.1f).mLeftRight, 20, 1e-3);
}

} // namespace procedural_look_at_test

namespace procedural_look_at_test {

// --- Module defaults ------------------------------------------------------------------------------

// The cache of named property sets comes with the scene fixture's engine services.
class LookAtDefaultsTest : public scene_test::SceneFixture {};

TEST_F(LookAtDefaultsTest, TheModuleDefaultsHoldElevenKeysAndTheHostNodePreference) {
    PropertySet defaults;
    Procedural_LookAt::BuildModuleDefaults(defaults, nullptr);
    const String* target = defaults.GetKeyValue<String>(Symbol("Target Agent"), false);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->empty());
    const String* node = defaults.GetKeyValue<String>(Symbol("Target Agent Node"), false);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(*node, String("LookHere"));
    const Vector3* offset = defaults.GetKeyValue<Vector3>(Symbol("Target Agent Node Offset"), false);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->x + offset->y + offset->z, 0.0f);
    for (const char* key : {"Use Private Node", "Rotate Host Node"}) {
        const bool* value = defaults.GetKeyValue<bool>(Symbol(key), false);
        ASSERT_NE(value, nullptr) << key;
        EXPECT_TRUE(*value) << key;
    }
    const float* rate = defaults.GetKeyValue<float>(Symbol("Maximum Per Second Angle Increment"), false);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(*rate, 300.0f);
    for (const char* key : {"X Axis Chore", "Y Axis Chore"}) {
        EXPECT_NE(defaults.GetKeyValue<AnimOrChore>(Symbol(key), false), nullptr) << key;
    }
    const auto* stage =
        defaults.GetKeyValue<Procedural_LookAt::EnumLookAtComputeStage>(Symbol("Compute Stage"), false);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->mVal, 1);
    const auto* constraints =
        defaults.GetKeyValue<DCArray<Procedural_LookAt::Constraint>>(Symbol("Constraints"), false);
    ASSERT_NE(constraints, nullptr);
    ASSERT_EQ(constraints->GetSize(), 1);
    EXPECT_EQ((*constraints)[0].mMaxLeftRight, 30.0f);
    EXPECT_EQ((*constraints)[0].mMinUp, -20.0f);
    const String* host = defaults.GetKeyValue<String>(Symbol("Host Agent Node"), false);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->empty());

    // The preference, found through a parent of the preferences.
    Handle<PropertySet> parent = PropertySetCache::GetOrCreateCached(Symbol("look_at_test_parent.prop"));
    ASSERT_NE(parent.GetObject(), nullptr);
    parent.GetObject()->SetKeyValue(Symbol(Procedural_LookAt::kHostNodePreference), String("Head"));
    PropertySet preferences;
    ASSERT_TRUE(preferences.AddParent(parent, false, false, false, false));
    PropertySet withHost;
    Procedural_LookAt::BuildModuleDefaults(withHost, &preferences);
    const String* preferred = withHost.GetKeyValue<String>(Symbol("Host Agent Node"), false);
    ASSERT_NE(preferred, nullptr);
    EXPECT_EQ(*preferred, String("Head"));
}

} // namespace procedural_look_at_test

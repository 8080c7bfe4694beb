// The animation-constraint module: its description (members in order, the agent never stored)
// and a hand-made file of it read and written back byte for byte; the module set-up in slot 5,
// after the skeleton's, reaching an agent through two levels of parents and handing the IK
// skeleton's set-up an instance that holds the agent's parameters already; the key callbacks
// with their clamps; the default set (wrists anchored, not locked; the node keys of the biped);
// re-hooking that leaves one callback per key; agents without the module or without a skeleton.
#include "GameEngine/Animation/IK/AnimationConstraintParameters.h"

#include "Core/Delegate/MethodImpl.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/IK/InverseKinematics.h"
#include "GameEngine/Animation/IK/NodeKey.h"
#include "GameEngine/Animation/IK/ParticleIKNode.h"
#include "GameEngine/Scene/Agent.h"
#include "IKModuleTestSupport.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace animation_constraint_parameters_test {

using namespace MetaSerializeTestSupport;
using ik_module_test::IKModuleFixture;
using P = AnimationConstraintParameters;

// --- Description and stored form ----------------------------------------------------------------

TEST(AnimationConstraintParametersTest, TheDescriptionListsTheWeightsAndOffsetsAndNeverStoresTheAgent) {
    MetaClassDescription* description = GetMetaClassDescription<P>();
    // The names are in the order of the member list, and the vectors are compared element by
    // element, so a reordered member fails as surely as a renamed one. Without the last name, this
    // is also the order in which ParametersFile lays out its values.
    const std::vector<std::string> expected = {"mUseAnimationConstraints",
                                               "mUseSpineEcho",
                                               "mLockToAnimLeftWrist",
                                               "mLockToAnimRightWrist",
                                               "mLockToNodeLeftWrist",
                                               "mLockToNodeRightWrist",
                                               "mLockToAnimLeftWristOffset",
                                               "mLockToAnimRightWristOffset",
                                               "mLockToNodeLeftWristOffset",
                                               "mLockToNodeRightWristOffset",
                                               "mUseLimitConstraints",
                                               "mUseBoneLengthConstraints",
                                               "mpAgent"};
    EXPECT_EQ(test::MemberNames(description), expected);
    EXPECT_TRUE(test::InstallationOrder(description).empty());
    // The list is singly linked and keeps no tail here, so the walk follows mpNext until the last
    // member, which the expected names put at mpAgent. It needs at least one member to start from.
    const MetaMemberDescription* agent = description->mpFirstMember;
    while (agent->mpNext != nullptr) {
        agent = agent->mpNext;
    }
    // The flag that keeps the agent out of the stored form sits on the member's type, not on the
    // member. That is why the description has thirteen members and the layout in ParametersFile
    // only twelve.
    EXPECT_EQ(agent->mpMemberType, GetMetaClassDescription<Ptr<PtrBase>>());
    EXPECT_NE(agent->mpMemberType->GetFlags() & MetaFlag_NotSerialized, 0u);

    // New returns an untyped pointer to a constructed object, so the cast holds only because the
    // description is that of P. The same description ends the object at the foot of the test.
    auto* made = static_cast<P*>(MetaClassDescription::New(description));
    ASSERT_NE(made, nullptr);
    // The eight weights, gathered so that one loop can compare them. The last two stand after the
    // offsets in the member list, so an index printed by a failure is a position in this array and
    // not a member number.
    const float weights[] = {made->mUseAnimationConstraints, made->mUseSpineEcho,
                             made->mLockToAnimLeftWrist,     made->mLockToAnimRightWrist,
                             made->mLockToNodeLeftWrist,     made->mLockToNodeRightWrist,
                             made->mUseLimitConstraints,     made->mUseBoneLengthConstraints};
    // What the constructor leaves: master weight 0, echo 0.5, wrists fully held to the animation
    // and not at all to a node, both general constraints at 1. A SkeletonInstance's own
    // IKParameters start from other values, such as 0 for the echo and the limits, as the set-up
    // test below checks.
    const float expectedWeights[] = {0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < std::size(weights); ++i) {
        EXPECT_EQ(weights[i], expectedWeights[i]) << i;
    }
    EXPECT_EQ(made->mLockToNodeRightWristOffset, Transform());
    // This switch is missing from the names above, so the stored form has no place for it. It is
    // compared with 1 because it is held as a number, although its key is a bool.
    EXPECT_EQ(made->mEchoSkipsSpine4AndNeck2, 1);
    EXPECT_EQ(made->GetAgent(), nullptr);
    MetaClassDescription::Delete(description, made);
}

// Appends one transform as a block of seven floats: the rotation as x, y, z, w, then the
// translation as x, y, z. The floats are collected in a buffer of their own first, so that
// PutBlock can wrap the finished content.
void PutTransform(ByteVector& section, const Quaternion& rotation, const Vector3& translation) {
    ByteVector content;
    for (float value :
         {rotation.x, rotation.y, rotation.z, rotation.w, translation.x, translation.y, translation.z}) {
        PutFloat(content, value);
    }
    PutBlock(section, content);
}

// The file: the class table lists the parameters (the twelve stored members: floats unblocked,
// transforms blocked) and Transform (its rotation and translation, unblocked), then six floats,
// four transform blocks and two floats.
ByteVector ParametersFile() {
    MetaClassDescription* f = GetMetaClassDescription<float>();
    MetaClassDescription* t = GetMetaClassDescription<Transform>();
    // The layout is written out by hand instead of being taken from the description, so a change
    // to the described members shows up as a mismatch with this file. The bool in each row says
    // whether the member is blocked, and it has to agree with the writer used below: PutFloat for
    // false, PutTransform for true.
    const std::vector<StoredMember> layout = {
        {"mUseAnimationConstraints", f, false},  {"mUseSpineEcho", f, false},
        {"mLockToAnimLeftWrist", f, false},      {"mLockToAnimRightWrist", f, false},
        {"mLockToNodeLeftWrist", f, false},      {"mLockToNodeRightWrist", f, false},
        {"mLockToAnimLeftWristOffset", t, true}, {"mLockToAnimRightWristOffset", t, true},
        {"mLockToNodeLeftWristOffset", t, true}, {"mLockToNodeRightWristOffset", t, true},
        {"mUseLimitConstraints", f, false},      {"mUseBoneLengthConstraints", f, false}};
    const std::vector<StoredMember> transformLayout = {{"mRot", GetMetaClassDescription<Quaternion>(), false},
                                                       {"mTrans", GetMetaClassDescription<Vector3>(), false}};
    ByteVector section;
    // The six floats go to the members in layout order, so 2.0 is the master weight and 0.375 the
    // right wrist's node lock. All of them are exact binary fractions and survive the trip without
    // rounding, which lets the test compare with plain equality.
    for (float weight : {2.0f, 0.25f, 0.5f, 0.75f, 0.125f, 0.375f}) {
        PutFloat(section, weight);
    }
    // Four different unit rotations with four different translations, in the order anim left, anim
    // right, node left, node right. Two offsets read in the wrong order would therefore be
    // noticed.
    PutTransform(section, Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(1.0f, 2.0f, 3.0f));
    PutTransform(section, Quaternion(0.0f, 1.0f, 0.0f, 0.0f), Vector3(-1.0f, 0.0f, 0.0f));
    PutTransform(section, Quaternion(1.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.5f, 0.0f));
    PutTransform(section, Quaternion(0.0f, 0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, -4.0f));
    PutFloat(section, 0.625f);
    PutFloat(section, 0.875f);
    // The class table pairs the CRC of a class's name with the CRC of its layout. The parameters
    // come first and Transform second, and the byte comparison on writing back depends on that
    // order as well.
    return MakeFile({{Symbol("AnimationConstraintParameters").GetCRC(), LayoutCrc(true, layout)},
                     {Symbol("Transform").GetCRC(), LayoutCrc(true, transformLayout)}},
                    section);
}

TEST(AnimationConstraintParametersTest, AHandMadeFileReadsAndWritesBackByteForByte) {
    const ByteVector file = ParametersFile();
    MetaClassDescription* description = GetMetaClassDescription<P>();
    P parameters;
    const ReadResult read = Read(file, &parameters, description);
    // Nothing after a failed read would mean much, so this one stops the test. The check after it
    // makes sure the read used up the section, which a skipped trailing member would not do.
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    // Samples from both ends and the middle of the section: the first float, the last one before
    // the blocks, the second and fourth transforms, and the final float. A shift by one value
    // anywhere before the end would upset at least one of them. The 2.0 also shows that reading
    // does not clamp the master weight.
    EXPECT_EQ(parameters.mUseAnimationConstraints, 2.0f);
    EXPECT_EQ(parameters.mLockToNodeRightWrist, 0.375f);
    EXPECT_EQ(parameters.mLockToAnimRightWristOffset.mRot, Quaternion(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(parameters.mLockToNodeRightWristOffset.mTrans, Vector3(0.0f, 0.0f, -4.0f));
    EXPECT_EQ(parameters.mUseBoneLengthConstraints, 0.875f);
    // Writing starts from the object just read, so comparing whole files also covers the members
    // not sampled above. On a mismatch both files are printed in hex, the written one first.
    const WriteResult written = Write(&parameters, description);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile) << "\n" << Hex(file);
}

// --- The module on agents ---------------------------------------------------------------------------

class AnimationConstraintModuleTest : public IKModuleFixture {
protected:
    // What the IK skeleton's set-up saw when it ran.
    struct SetUpCall {
        SkeletonInstance* mpInstance = nullptr;
        // A copy taken during the call, not a reference. Later key changes alter the instance but
        // not this record, so a test can tell what was already in place when the set-up ran.
        IKParameters mParameters;
    };
    // The hook is a plain function pointer with no room for a context, so the record has to be
    // reachable from a static function. It outlives a single test, which is why SetUp empties it.
    static std::vector<SetUpCall>& Calls() {
        static std::vector<SetUpCall> sCalls;
        return sCalls;
    }
    static void RecordSetUp(SkeletonInstance* instance) {
        Calls().push_back({instance, instance->mIKParameters});
    }

    void SetUp() override {
        // The base fixture comes first, since the sets made below rely on its helpers. The hook
        // has to be installed before a test opens its scene, because that is when the agents'
        // modules are set up.
        IKModuleFixture::SetUp();
        Calls().clear();
        IKSkeletonHooks::Get().mpSetUpSkeleton = &RecordSetUp;
        // The agents' class: skeletal, and the module two levels up.
        mRigBase = MakeSet("rig_base.prop");
        // The chain runs from rig.prop to rig_base.prop to the module file. The rig itself never
        // names the module file, so an agent gets the module only if the look-up goes past the
        // direct parent.
        PropertySet::LoadSet(mRigBase)->AddParent(ModuleFile(), false, true, false, false);
        mRig = MakeSkeletalSet("rig.prop");
        PropertySet::LoadSet(mRig)->AddParent(mRigBase, false, true, false, false);
    }

    // Finds the module's object on the agent's node by its class. A null agent, an agent without a
    // node and a node without the object all give null, so tests can use the result both to assert
    // presence and to check absence.
    static P* ParametersOf(Agent* agent) {
        return agent != nullptr && agent->mpNode
                   ? static_cast<P*>(agent->mpNode->FindObjData(GetMetaClassDescription<P>(), Symbol()))
                   : nullptr;
    }
    static void SetKey(Agent* agent, const Symbol& key, float value) {
        // Setting the key and running the pending callbacks belong together: once both are done,
        // the hooked method has run and the instance can be checked. The helper takes floats only,
        // so tests that change a transform or a bool key repeat the two calls themselves.
        agent->GetAgentProps()->SetKeyValue(key, value);
        PropertySet::ProcessPendingCallbacks();
    }

    Handle<PropertySet> mRigBase;
    Handle<PropertySet> mRig;
};

TEST_F(AnimationConstraintModuleTest, TheSetUpRunsAfterTheSkeletonsAndHandsTheIKSkeletonTheAgentsParameters) {
    EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_AnimationConstraints),
              &P::Attach);
    PropertySet* rig = PropertySet::LoadSet(mRig);
    // The keys are written into the class set before the scene opens, so the agent starts out with
    // them. The values differ from what the parameters object is constructed with, for example
    // 0.25 against 1.0 for the left wrist, so a result cannot come from the defaults by chance.
    rig->SetKeyValue(P::kEchoSkipsSpine4AndNeck2, false);
    rig->SetKeyValue(P::kLockToAnimLeftWrist, 0.25f);
    rig->SetKeyValue(P::kUseAnimationConstraints, 1.0f);
    const Transform offset(Quaternion(0.0f, 0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.1f, 0.0f));
    rig->SetKeyValue(P::kLockToAnimRightWristOffset, offset);
    // Two agents side by side: "man" has a skeleton and the module, "bag" a skeleton alone. A
    // set-up that ran for skeletons in general would be recorded twice and fail the count below.
    OpenWith("room.scene", {{"man", mRig}, {"bag", mSkeletal}});

    Agent* man = AgentNamed("man");
    SkeletonInstance* instance = SkeletonInstance::Of(man);
    ASSERT_NE(instance, nullptr);
    P* parameters = ParametersOf(man);
    ASSERT_NE(parameters, nullptr) << "two levels of parents still give the module";
    EXPECT_EQ(parameters->GetAgent(), man);
    // One set-up, on the instance made by slot 4, which held the keys' values when it ran.
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].mpInstance, instance);
    EXPECT_EQ(Calls()[0].mParameters.mbEchoSkipsSpine4AndNeck2, 0);
    EXPECT_EQ(Calls()[0].mParameters.mLockToAnimLeftWrist, 0.25f);
    EXPECT_EQ(Calls()[0].mParameters.mUseAnimationConstraints, 1.0f);
    EXPECT_EQ(Calls()[0].mParameters.mLockToAnimRightWristOffset, offset);
    // Keys the set lacks leave the instance's constructed values; the object's own members keep
    // theirs.
    EXPECT_EQ(instance->mIKParameters.mUseSpineEcho, 0.0f);
    // The object is constructed with 1 for the limits and 0.5 for the echo, yet the instance shows
    // 0 for both. The object's own members are thus not pushed into the instance; only keys that
    // exist are.
    EXPECT_EQ(instance->mIKParameters.mUseLimitConstraints, 0.0f);
    // The key's 0.25 went to the instance, while the object still holds its constructed 1.0. Code
    // that wants the value in force has to read the instance's IKParameters.
    EXPECT_EQ(parameters->mLockToAnimLeftWrist, 1.0f);

    // Without the module: no object, no set-up, master weight 0.
    Agent* bag = AgentNamed("bag");
    EXPECT_EQ(ParametersOf(bag), nullptr);
    ASSERT_NE(SkeletonInstance::Of(bag), nullptr);
    EXPECT_EQ(SkeletonInstance::Of(bag)->mIKParameters.mUseAnimationConstraints, 0.0f);
}

// A copy made through the description holds the source's values and the same agent, and takes
// none of its key callbacks: ending the copy leaves the source's hooks working.
TEST_F(AnimationConstraintModuleTest, ACopyHoldsTheAgentAndEndingItLeavesTheSourceHooked) {
    OpenWith("room.scene", {{"man", mRig}});
    Agent* man = AgentNamed("man");
    P* parameters = ParametersOf(man);
    ASSERT_NE(parameters, nullptr);
    // Written straight into the member without going through the key. As it differs from the
    // constructed 0.5, finding 0.25 in the copy proves that the value came from the source.
    parameters->mUseSpineEcho = 0.25f;
    MetaClassDescription* description = GetMetaClassDescription<P>();
    ASSERT_NE(description->mpObjectFunctions->mpCopyConstruct, nullptr);
    // CopyConstruct needs memory without a live object in it. New supplies memory that Delete can
    // later release, Destroy ends the object in it but keeps the memory, and the copy is then
    // built in its place. Leaving out Destroy would construct over a live object.
    void* storage = MetaClassDescription::New(description);
    ASSERT_NE(storage, nullptr);
    MetaClassDescription::Destroy(description, storage);
    MetaClassDescription::CopyConstruct(description, storage, parameters);
    const P& copy = *static_cast<const P*>(storage);
    EXPECT_EQ(copy.mUseSpineEcho, 0.25f);
    EXPECT_EQ(copy.GetAgent(), man);
    // The copy must be gone before the source's hook is tried. If ending it removed callbacks for
    // the agent it holds, the key change below would no longer reach the instance.
    MetaClassDescription::Delete(description, storage);
    EXPECT_EQ(parameters->GetAgent(), man);
    SetKey(man, P::kLockToAnimLeftWrist, 0.5f);
    ASSERT_NE(SkeletonInstance::Of(man), nullptr);
    EXPECT_EQ(SkeletonInstance::Of(man)->mIKParameters.mLockToAnimLeftWrist, 0.5f);
}

TEST_F(AnimationConstraintModuleTest, KeyCallbacksClampEveryWeightButTheMasterWeight) {
    OpenWith("room.scene", {{"man", mRig}});
    Agent* man = AgentNamed("man");
    SkeletonInstance* instance = SkeletonInstance::Of(man);
    ASSERT_NE(instance, nullptr);
    // A reference into the instance, since the table below stores addresses of its members. Those
    // addresses are good only while the same instance lives, so no scene may be opened again
    // within this test.
    IKParameters& ik = instance->mIKParameters;
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        Symbol mKey;
        float mValue;
        const float* mpStored;
        float mExpected;
    };
    // The rows run in order on one agent, so a row can depend on what the previous one left. The
    // 2.0 between the two bad master weights is there for that reason: without it, the 0 expected
    // after infinity could be left over from the NaN row. Elsewhere 1.7 stays 1.7 for the master
    // weight but becomes 1.0 for the echo, and -2.0 becomes 0.
    const Case cases[] = {
        {P::kUseAnimationConstraints, 1.7f, &ik.mUseAnimationConstraints, 1.7f},
        {P::kUseAnimationConstraints, -0.5f, &ik.mUseAnimationConstraints, -0.5f},
        // A weight that is not a number (or an infinite master weight) switches its part off
        // rather than spreading into every corrected pose.
        {P::kUseAnimationConstraints, kNaN, &ik.mUseAnimationConstraints, 0.0f},
        {P::kUseAnimationConstraints, 2.0f, &ik.mUseAnimationConstraints, 2.0f},
        {P::kUseAnimationConstraints, kInf, &ik.mUseAnimationConstraints, 0.0f},
        {P::kUseSpineEcho, 1.7f, &ik.mUseSpineEcho, 1.0f},
        {P::kUseSpineEcho, 0.3f, &ik.mUseSpineEcho, 0.3f},
        {P::kUseSpineEcho, kNaN, &ik.mUseSpineEcho, 0.0f},
        {P::kUseLimitConstraints, kNaN, &ik.mUseLimitConstraints, 0.0f},
        {P::kLockToAnimLeftWrist, kNaN, &ik.mLockToAnimLeftWrist, 0.0f},
        {P::kLockToAnimLeftWrist, -2.0f, &ik.mLockToAnimLeftWrist, 0.0f},
        {P::kLockToAnimRightWrist, 0.6f, &ik.mLockToAnimRightWrist, 0.6f},
        {P::kLockToNodeLeftWrist, 3.0f, &ik.mLockToNodeLeftWrist, 1.0f},
        {P::kLockToNodeRightWrist, 0.4f, &ik.mLockToNodeRightWrist, 0.4f},
        {P::kUseLimitConstraints, 1.5f, &ik.mUseLimitConstraints, 1.0f},
        {P::kUseBoneLengthConstraints, -0.1f, &ik.mUseBoneLengthConstraints, 0.0f},
    };
    for (const Case& c : cases) {
        SetKey(man, c.mKey, c.mValue);
        // Plain equality also catches a NaN that slipped through, because NaN equals nothing, not
        // even itself. The key is printed as its CRC.
        EXPECT_EQ(*c.mpStored, c.mExpected) << c.mKey.GetCRC() << " set to " << c.mValue;
    }
    struct OffsetCase {
        Symbol mKey;
        const Transform* mpStored;
    };
    const OffsetCase offsets[] = {{P::kLockToAnimLeftWristOffset, &ik.mLockToAnimLeftWristOffset},
                                  {P::kLockToAnimRightWristOffset, &ik.mLockToAnimRightWristOffset},
                                  {P::kLockToNodeLeftWristOffset, &ik.mLockToNodeLeftWristOffset},
                                  {P::kLockToNodeRightWristOffset, &ik.mLockToNodeRightWristOffset}};
    // Gives each offset its own translation: (1, -1, 2) for the first, (2, -2, 4) for the second
    // and so on. The rotation is shared, so it is the translation that reveals a callback writing
    // to the wrong wrist.
    float step = 1.0f;
    for (const OffsetCase& c : offsets) {
        const Transform value(Quaternion(0.0f, 1.0f, 0.0f, 0.0f), Vector3(step, -step, 2.0f * step));
        man->GetAgentProps()->SetKeyValue(c.mKey, value);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(*c.mpStored, value) << c.mKey.GetCRC();
        step += 1.0f;
    }
    // Set to true and then to false, so that whatever the switch held before, at least one of the
    // two checks needs a real change.
    man->GetAgentProps()->SetKeyValue(P::kEchoSkipsSpine4AndNeck2, true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(ik.mbEchoSkipsSpine4AndNeck2, 1);
    man->GetAgentProps()->SetKeyValue(P::kEchoSkipsSpine4AndNeck2, false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(ik.mbEchoSkipsSpine4AndNeck2, 0);
}

TEST_F(AnimationConstraintModuleTest, TheDefaultSetAnchorsTheWristsToTheAnimationAndLocksThemToNothing) {
    // The defaults go into the module's own set before the scene opens, so they reach the agent
    // down the parent chain like those of an ordinary module file.
    P::BuildDefaultPropertySet(*PropertySet::LoadSet(ModuleFile()));
    OpenWith("room.scene", {{"man", mRig}});
    SkeletonInstance* instance = SkeletonInstance::Of(AgentNamed("man"));
    ASSERT_NE(instance, nullptr);
    const IKParameters& ik = instance->mIKParameters;
    // These values come from the keys and not from the instance's constructor, which leaves the
    // master weight, the echo and the limits at 0.
    EXPECT_EQ(ik.mUseAnimationConstraints, 1.0f);
    EXPECT_EQ(ik.mUseSpineEcho, 0.5f);
    EXPECT_EQ(ik.mLockToAnimLeftWrist, 1.0f);
    EXPECT_EQ(ik.mLockToAnimRightWrist, 1.0f);
    EXPECT_EQ(ik.mLockToNodeLeftWrist, 0.0f);
    EXPECT_EQ(ik.mLockToNodeRightWrist, 0.0f);
    EXPECT_EQ(ik.mLockToNodeRightWristOffset, Transform());
    EXPECT_EQ(ik.mUseLimitConstraints, 1.0f);
    EXPECT_EQ(ik.mUseBoneLengthConstraints, 1.0f);
    EXPECT_EQ(ik.mbEchoSkipsSpine4AndNeck2, 1);
    // ... although both switches of the wrist keys are on.
    PropertySet* agentProps = AgentNamed("man")->GetAgentProps();
    for (const char* wrist : {"wrist_L", "wrist_R"}) {
        // The last argument is true because the key lives in the module's set, further up the
        // chain, and not in the agent's own properties. DefaultKey passes false, as it asks the
        // very set that was filled.
        const auto* key = agentProps->GetKeyValue<PlaceableBallTwistJointKey>(
            ParticleIKNode::NodeKeyPropertyOf(Symbol(wrist)), true);
        ASSERT_NE(key, nullptr) << wrist;
        // Both locks are enabled in the key, while the instance's node weights checked above are
        // 0. The weights therefore decide whether a wrist is held to a node, and the switches
        // alone do not.
        EXPECT_TRUE(key->mPlacementLockToAnimConstraint__Enabled);
        EXPECT_TRUE(key->mPlacementLockToNodeConstraint__Enabled);
        EXPECT_EQ(key->mPlacementLockToNodeConstraint_Node, 0);
        EXPECT_EQ(key->mPlacementLockToNodeConstraint_LockMode, eIKLock_PositionAndRotation);
    }
}

// The stored key of a joint in the default set, of class Key.
template <typename Key>
const Key* DefaultKey(PropertySet& set, const char* joint) {
    // Null when the set itself has no such key, so callers assert before reading from the result.
    // The joint's name is turned into its property name by the same function the IK nodes use,
    // which keeps this look-up in step with them.
    return set.GetKeyValue<Key>(ParticleIKNode::NodeKeyPropertyOf(Symbol(joint)), false);
}

TEST_F(AnimationConstraintModuleTest, TheDefaultSetHoldsTheThirteenKeysAndTheBipedsNodeKeys) {
    PropertySet set;
    P::BuildDefaultPropertySet(set);
    // Thirteen is eight weights, four offsets and the echo switch; the other 55 are node keys.
    // Adding a default key means changing this sum and the same one in the file test at the end.
    EXPECT_EQ(set.GetNumKeys(false), 13 + 55);
    ASSERT_NE(set.GetKeyValue<bool>(P::kEchoSkipsSpine4AndNeck2, false), nullptr);
    EXPECT_TRUE(*set.GetKeyValue<bool>(P::kEchoSkipsSpine4AndNeck2, false));
    EXPECT_EQ(*set.GetKeyValue<float>(P::kUseSpineEcho, false), 0.5f);
    EXPECT_EQ(*set.GetKeyValue<Transform>(P::kLockToNodeLeftWristOffset, false), Transform());

    // Hinges: (joint, angle on, lower, upper).
    struct HingeRow {
        const char* mJoint;
        bool mbOn;
        float mMin, mMax;
    };
    // A selection with the exceptions included. thumb1_L has its angle limit switched off but
    // still stores its range, and the two sides are not mirror images: ringF1_L starts at -10 and
    // ringF1_R at -20. Rows for left and right should not be merged on the assumption that they
    // match.
    const HingeRow hinges[] = {
        {"elbow_R", true, -10, 170},    {"knee_L", true, -5, 160},      {"thumb1_L", false, -90, 90},
        {"thumb2_R", true, -45, 60},    {"thumb3_L", true, -45, 90},    {"indexF1_L", true, -20, 90},
        {"ringF1_L", true, -10, 90},    {"ringF1_R", true, -20, 90},    {"pinkyF1_R", true, -20, 90},
        {"middleF2_L", true, -5, 120},  {"ringF2_R", true, -5, 120},    {"indexF3_R", true, -45, 90},
        {"middleF3_L", true, -45, 100}, {"middleF3_R", true, -45, 100}, {"pinkyF3_L", true, -45, 90},
    };
    for (const HingeRow& row : hinges) {
        const HingeJointKey* key = DefaultKey<HingeJointKey>(set, row.mJoint);
        ASSERT_NE(key, nullptr) << row.mJoint;
        EXPECT_EQ(key->mAngleConstraint__Enabled, row.mbOn) << row.mJoint;
        EXPECT_EQ(key->mAngleConstraint_MinBendAngle, row.mMin) << row.mJoint;
        EXPECT_EQ(key->mAngleConstraint_MaxBendAngle, row.mMax) << row.mJoint;
        // These three settings are the same in all the sampled rows, so they are checked here and
        // have no column in the table.
        EXPECT_EQ(key->mBoneLengthConstraint_NodeMobility, 1.0f) << row.mJoint;
        EXPECT_TRUE(key->mBoneLengthConstraint_RestRelative) << row.mJoint;
        EXPECT_FALSE(key->mRotationConstraint__Enabled) << row.mJoint;
    }
    // The neck and spine: (joint, parent mobility, angle on, twist, bend strength, twist strength,
    // delay).
    struct LinkedRow {
        const char* mJoint;
        float mParentMobility;
        bool mbOn;
        float mTwist, mBend, mTwistStrength, mDelay;
    };
    // The echo delay grows by one with each joint from neck2 (1) down to spine1 (6). Only the two
    // neck joints have the angle limit on, though the spine joints store their twist range too,
    // and spine1 alone has parent mobility 0. The strengths are exact binary fractions, such as
    // 0.09375 = 3/32, so equality is enough.
    const LinkedRow linked[] = {
        {"neck2", 1, true, 30, 0.5f, 0.5f, 1},        {"Neck", 1, true, 25, 0.5f, 0.5f, 2},
        {"spine4", 1, false, 25, 0.09375f, 0.25f, 3}, {"spine3", 1, false, 20, 0.09375f, 0.25f, 4},
        {"spine2", 1, false, 15, 0.0625f, 0.125f, 5}, {"spine1", 0, false, 15, 0.0625f, 0.0625f, 6},
    };
    for (const LinkedRow& row : linked) {
        const LinkedBallTwistJointKey* key = DefaultKey<LinkedBallTwistJointKey>(set, row.mJoint);
        ASSERT_NE(key, nullptr) << row.mJoint;
        EXPECT_EQ(key->mBoneLengthConstraint_ParentMobility, row.mParentMobility) << row.mJoint;
        EXPECT_EQ(key->mAngleConstraint__Enabled, row.mbOn) << row.mJoint;
        EXPECT_EQ(key->mAngleConstraint_MaxBendAngle, 22.5f) << row.mJoint;
        // One column serves both ends because the twist range is symmetric: 30 for neck2 means -30
        // to 30. The bend limit of 22.5 is common to all six joints.
        EXPECT_EQ(key->mAngleConstraint_MinTwistAngle, -row.mTwist) << row.mJoint;
        EXPECT_EQ(key->mAngleConstraint_MaxTwistAngle, row.mTwist) << row.mJoint;
        EXPECT_EQ(key->mRotationConstraint_ReferenceFrame, eIKFrame_Parent) << row.mJoint;
        EXPECT_TRUE(key->mLinkBendConstraint__Enabled && key->mLinkTwistConstraint__Enabled) << row.mJoint;
        EXPECT_EQ(key->mLinkBendConstraint_Strength, row.mBend) << row.mJoint;
        EXPECT_EQ(key->mLinkTwistConstraint_Strength, row.mTwistStrength) << row.mJoint;
        // Bend and twist have separate delay fields but share one value per joint, so both are
        // compared with the same column.
        EXPECT_EQ(key->mLinkBendConstraint_EchoDelay, row.mDelay) << row.mJoint;
        EXPECT_EQ(key->mLinkTwistConstraint_EchoDelay, row.mDelay) << row.mJoint;
    }
    const BallTwistJointKey* head = DefaultKey<BallTwistJointKey>(set, "Head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->mBoneLengthConstraint_NodeMobility, 0.0f);
    EXPECT_EQ(head->mAngleConstraint_MinTwistAngle, -35.0f);
    // Unlike the neck and spine, the arm has a lopsided twist range, -180 to 90, so its two ends
    // are checked separately.
    const BallTwistJointKey* armR = DefaultKey<BallTwistJointKey>(set, "arm_R");
    ASSERT_NE(armR, nullptr);
    EXPECT_EQ(armR->mAngleConstraint_MinTwistAngle, -180.0f);
    EXPECT_EQ(armR->mAngleConstraint_MaxTwistAngle, 90.0f);
    const BallTwistJointKey* pelvis = DefaultKey<BallTwistJointKey>(set, "pelvis");
    ASSERT_NE(pelvis, nullptr);
    EXPECT_FALSE(pelvis->mAngleConstraint__Enabled);
    EXPECT_EQ(pelvis->mBoneLengthConstraint_ParentMobility, 0.0f);
    const BallJointKey* leg = DefaultKey<BallJointKey>(set, "leg_R");
    ASSERT_NE(leg, nullptr);
    EXPECT_EQ(leg->mAngleConstraint_MaxBendAngle, 90.0f);
    // Of the same class as the wrist keys. Its angle limit is off, but the twist range is stored
    // all the same, so switching the limit on later would bring the 30 into play.
    const PlaceableBallTwistJointKey* ankle = DefaultKey<PlaceableBallTwistJointKey>(set, "ankle_L");
    ASSERT_NE(ankle, nullptr);
    EXPECT_FALSE(ankle->mAngleConstraint__Enabled);
    EXPECT_EQ(ankle->mAngleConstraint_MaxTwistAngle, 30.0f);
    EXPECT_EQ(ankle->mBoneLengthConstraint_NodeMobility, 0.0f);
    const PivotJointKey* eye = DefaultKey<PivotJointKey>(set, "eye_R");
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->mAngleConstraint_MinVerticalBendAngle, -28.0f);
    EXPECT_EQ(eye->mAngleConstraint_MaxVerticalBendAngle, 10.0f);
    const RootKey* root = DefaultKey<RootKey>(set, "Root");
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->mRotationConstraint__Enabled);
    EXPECT_EQ(root->mTranslationConstraint_MaxVelocity, -1.0f);
    EXPECT_EQ(root->mRotationConstraint_MaxTwistAngularAcceleration, -1.0f);
    // The forearms have no entry of their own: they share the wrists' keys.
    EXPECT_EQ(ParticleIKNode::NodeKeyPropertyOf(kJoint_Forearm_L),
              ParticleIKNode::NodeKeyPropertyOf(Symbol("wrist_L")));
    EXPECT_EQ(ParticleIKNode::NodeKeyPropertyOf(kJoint_Forearm_R),
              ParticleIKNode::NodeKeyPropertyOf(Symbol("wrist_R")));
}

TEST_F(AnimationConstraintModuleTest, RehookingLeavesOneCallbackPerKeyAndUnhookingNone) {
    OpenWith("room.scene", {{"man", mRig}});
    Agent* man = AgentNamed("man");
    P* parameters = ParametersOf(man);
    ASSERT_NE(parameters, nullptr);
    // Opening the scene has already hooked the keys, so this is the second hooking on the same
    // agent. It must not add a second callback beside the first, which the removal loop below
    // would uncover.
    parameters->HookKeys(man);
    PropertySet* props = man->GetAgentProps();
    struct Row {
        Symbol mKey;
        // Each row owns a delegate made here, separate from the ones HookKeys registered. The set
        // must therefore match callbacks by object and method, not by address, or none of them
        // would be found.
        std::unique_ptr<FunctionBase> mpDelegate;
    };
    std::vector<Row> rows;
    rows.push_back(
        {P::kUseAnimationConstraints, MakeMethodDelegate(parameters, &P::OnUseAnimationConstraints)});
    rows.push_back({P::kUseSpineEcho, MakeMethodDelegate(parameters, &P::OnUseSpineEcho)});
    rows.push_back({P::kLockToAnimLeftWrist, MakeMethodDelegate(parameters, &P::OnLockToAnimLeftWrist)});
    rows.push_back({P::kLockToAnimRightWrist, MakeMethodDelegate(parameters, &P::OnLockToAnimRightWrist)});
    rows.push_back({P::kLockToNodeLeftWrist, MakeMethodDelegate(parameters, &P::OnLockToNodeLeftWrist)});
    rows.push_back({P::kLockToNodeRightWrist, MakeMethodDelegate(parameters, &P::OnLockToNodeRightWrist)});
    rows.push_back(
        {P::kLockToAnimLeftWristOffset, MakeMethodDelegate(parameters, &P::OnLockToAnimLeftWristOffset)});
    rows.push_back(
        {P::kLockToAnimRightWristOffset, MakeMethodDelegate(parameters, &P::OnLockToAnimRightWristOffset)});
    rows.push_back(
        {P::kLockToNodeLeftWristOffset, MakeMethodDelegate(parameters, &P::OnLockToNodeLeftWristOffset)});
    rows.push_back(
        {P::kLockToNodeRightWristOffset, MakeMethodDelegate(parameters, &P::OnLockToNodeRightWristOffset)});
    rows.push_back({P::kUseLimitConstraints, MakeMethodDelegate(parameters, &P::OnUseLimitConstraints)});
    rows.push_back(
        {P::kUseBoneLengthConstraints, MakeMethodDelegate(parameters, &P::OnUseBoneLengthConstraints)});
    rows.push_back(
        {P::kEchoSkipsSpine4AndNeck2, MakeMethodDelegate(parameters, &P::OnEchoSkipsSpine4AndNeck2)});
    for (const Row& row : rows) {
        // Removing the one callback leaves none behind.
        EXPECT_TRUE(props->HasKeyCallback(row.mKey, row.mpDelegate.get())) << row.mKey.GetCRC();
        EXPECT_TRUE(props->RemoveKeyCallback(row.mKey, *row.mpDelegate)) << row.mKey.GetCRC();
        EXPECT_FALSE(props->HasKeyCallback(row.mKey)) << row.mKey.GetCRC();
    }
    // The loop has just stripped all thirteen callbacks, so they are hooked afresh to give
    // UnhookKeys something to remove. It also lets go of the agent.
    parameters->HookKeys(man);
    parameters->UnhookKeys();
    EXPECT_EQ(parameters->GetAgent(), nullptr);
    for (const Row& row : rows) {
        EXPECT_FALSE(props->HasKeyCallback(row.mKey)) << row.mKey.GetCRC();
    }
    // Unhooked, a key change reaches the instance no more.
    SetKey(man, P::kUseSpineEcho, 0.75f);
    // The instance is still alive and readable; only the path from the key to it is cut. The check
    // needs a value the instance did not already hold, and 0.75 is used nowhere else in this test.
    EXPECT_NE(SkeletonInstance::Of(man)->mIKParameters.mUseSpineEcho, 0.75f);
}

TEST_F(AnimationConstraintModuleTest, AnAgentWithoutASkeletonGetsTheObjectButNoIKSkeleton) {
    // Made with MakeSet and not MakeSkeletalSet, so the class brings no skeleton. The module is a
    // direct parent this time.
    Handle<PropertySet> bare = MakeSet("bare.prop");
    PropertySet::LoadSet(bare)->AddParent(ModuleFile(), false, true, false, false);
    OpenWith("room.scene", {{"ghost", bare}});
    Agent* ghost = AgentNamed("ghost");
    ASSERT_NE(ParametersOf(ghost), nullptr);
    EXPECT_EQ(SkeletonInstance::Of(ghost), nullptr);
    // The recording hook is installed for this test too, so an empty record means that the
    // module's set-up ran without calling it.
    EXPECT_TRUE(Calls().empty());
    // Its callbacks find no instance and do nothing.
    SetKey(ghost, P::kUseAnimationConstraints, 1.0f);
    // The callback has no instance to write to and does not fall back on the object either, whose
    // master weight stays at its constructed 0.
    EXPECT_EQ(ParametersOf(ghost)->mUseAnimationConstraints, 0.0f);
}

TEST_F(AnimationConstraintModuleTest, TheDefaultFilesAreWrittenOnlyWhenAskedAndReadBack) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder. Clearing it first gets rid of files from an earlier process with the same id, which
    // could otherwise be read back as if just written.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_ik_defaults_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        // The inner scope drops this reference to the location before the files are opened for
        // reading.
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<IKDefaults>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        EXPECT_TRUE(P::WriteDefaultPropertySet(location));
        EXPECT_TRUE(WriteInverseKinematicsModuleDefaults(location));
    }
    // An ASSERT inside a lambda leaves only the lambda, so after a missing file the test goes on
    // with an empty set and fails again on the key count. The bytes are declared before both
    // streams and so outlive them.
    auto readSet = [&](const char* name, PropertySet& set) {
        std::ifstream file(folder / name, std::ios::binary);
        ASSERT_TRUE(file.good()) << name;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        Ptr<DataStream> stream = CreateBufferStream(Symbol(name), bytes.data(), bytes.size());
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr));
        EXPECT_EQ(PropertySet::MetaOp_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr, &meta),
                  MetaOpResult_Succeed);
        meta.Close();
    };
    PropertySet module;
    readSet(P::kModuleFileName, module);
    // The same total as for the set built in memory, so no key was lost or added by storing it.
    // The samples below take a float, a number and an enum inside a linked key, and a bool inside
    // a wrist key, to show that the contents came back too.
    EXPECT_EQ(module.GetNumKeys(false), 13 + 55);
    ASSERT_NE(module.GetKeyValue<float>(P::kUseAnimationConstraints, false), nullptr);
    EXPECT_EQ(*module.GetKeyValue<float>(P::kUseAnimationConstraints, false), 1.0f);
    const auto* neck = DefaultKey<LinkedBallTwistJointKey>(module, "Neck");
    ASSERT_NE(neck, nullptr);
    EXPECT_EQ(neck->mLinkBendConstraint_EchoDelay, 2.0f);
    EXPECT_EQ(neck->mRotationConstraint_ReferenceFrame, eIKFrame_Parent);
    const auto* wrist = DefaultKey<PlaceableBallTwistJointKey>(module, "wrist_R");
    ASSERT_NE(wrist, nullptr);
    EXPECT_TRUE(wrist->mPlacementLockToNodeConstraint__Enabled);
    struct Row {
        const char* mFile;
        int32_t mKeys;
    };
    // The two write calls above produced four files in all; these are the other three, each with
    // the number of keys it must hold itself.
    for (const Row& row :
         {Row{InverseKinematics::kModuleFileName, 3}, Row{InverseKinematicsAttach::kModuleFileName, 4},
          Row{ParticleInverseKinematics::kModuleFileName, 1}}) {
        PropertySet set;
        readSet(row.mFile, set);
        EXPECT_EQ(set.GetNumKeys(false), row.mKeys) << row.mFile;
    }
    std::filesystem::remove_all(folder);
}

} // namespace animation_constraint_parameters_test

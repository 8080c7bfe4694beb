// Skeleton instances on agents: creation of the joint nodes from a hand-made chain, the
// translation modes of joints, extra nodes, the once-a-frame update, following another agent's
// instance, skin matrices of a chain bent by hand against hand-worked values (the rest pose
// gives identities wherever the agent stands), the corrective elbow and knee rows, the module
// set-up through the agent's property set, joint lookups by scripts, a second-form compressed
// pose track posing the joints, the skeleton listed as the agent's dependent resource, locations
// anchored to joints, a pose animation played through the animation manager, the homogenous
// reset, and a scene of a hundred skeletal agents opened and closed leaving the
// pools, the scratch area and the heaps as they were.
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"

#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "CompressedSkeletonPose2TestSupport.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Thread/ThreadScratch.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Mixing/LocationAttachment.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys2.h"
#include "GameEngine/Animation/Skeleton/SkeletonMatrixHeap.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseValue.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/AgentResourceContext.h"
#include "Support/InvariantChecks.h"
#include "Support/ScratchAreaForTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace skeleton_instance_test {

using scene_script_test::SceneScriptFixture;

constexpr float kTolerance = 1e-5f;
const float kHalf = std::sqrt(0.5f);

struct JointSpec {
    const char* mName;
    int32_t mParent;
    Vector3 mLocalPos;
    uint64_t mRawName = 0; // a name given only as its hash
};

Skeleton* MakeSkeleton(const std::vector<JointSpec>& joints) {
    auto* skeleton = new Skeleton();
    for (const JointSpec& spec : joints) {
        Skeleton::Entry entry;
        entry.mJointName = spec.mRawName != 0 ? Symbol(spec.mRawName) : Symbol(spec.mName);
        entry.mParentIndex = spec.mParent;
        entry.mLocalPos = spec.mLocalPos;
        skeleton->mEntries.Push(entry);
    }
    return skeleton;
}

// Three joints along x: origin, (1, 0, 0), (2, 0, 0) at rest.
std::vector<JointSpec> Chain() {
    return {{"j0", -1, {0.0f, 0.0f, 0.0f}}, {"j1", 0, {1.0f, 0.0f, 0.0f}}, {"j2", 1, {1.0f, 0.0f, 0.0f}}};
}

void ExpectTransform(const Transform& actual, const Quaternion& rot, const Vector3& trans, const char* what) {
    EXPECT_NEAR(std::fabs(Quaternion::Dot(actual.mRot, rot)), 1.0f, kTolerance) << what;
    EXPECT_NEAR(actual.mTrans.x, trans.x, kTolerance) << what;
    EXPECT_NEAR(actual.mTrans.y, trans.y, kTolerance) << what;
    EXPECT_NEAR(actual.mTrans.z, trans.z, kTolerance) << what;
}

void ExpectMatrix(const Matrix4& actual, const Quaternion& rot, const Vector3& trans, const char* what) {
    Matrix4 expected;
    expected.SetRotationTranslation(rot, trans);
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.mData[i], expected.mData[i], kTolerance) << what << " element " << i;
    }
}

// A pose value named name of one bone with knot keys {time, transform}.
SkeletonPoseValue* PoseTrack(const char* name, const char* bone,
                             std::initializer_list<std::pair<float, Transform>> keys) {
    auto* pose = new SkeletonPoseValue();
    pose->mName = Symbol(name);
    pose->SetValueKind(8);
    DCArray<SkeletonPoseValue::BoneEntry> bones;
    SkeletonPoseValue::BoneEntry entry;
    entry.mName = Symbol(bone);
    bones.Push(entry);
    DCArray<SkeletonPoseValue::Sample> samples;
    for (const auto& [time, transform] : keys) {
        SkeletonPoseValue::Sample sample;
        sample.mTime = time;
        sample.mValues.Push(transform);
        sample.mTangents.Push(eTangentKnot);
        samples.Push(sample);
    }
    EXPECT_TRUE(pose->SetTrack(std::move(bones), std::move(samples)));
    return pose;
}

void Turn(SklNodeData* joint, const Quaternion& rotation) {
    ASSERT_NE(joint, nullptr);
    Transform local = joint->mpNode->GetLocalTransform();
    local.mRot = rotation;
    joint->mpNode->SetLocalTransformRaw(local);
    joint->mpNode->Invalidate(nullptr, false);
}

class SkeletonInstanceTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        AgentModuleRegistry::Initialize();
        const Handle<PropertySet>& module = AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Skeleton);
        HandleObjectCache::SetCachedObject(Symbol("module_skeleton.prop"), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        ASSERT_TRUE(module.IsLoaded());
        mhChain = AddSkeleton("chain.skl", Chain());
        mSkeletal = MakeSet("skeletal.prop");
        PropertySet* skeletal = PropertySet::LoadSet(mSkeletal);
        skeletal->AddParent(module, false, true, false, false);
        skeletal->SetKeyValue(SkeletonInstance::kSkeletonKey, mhChain);
        mFrameAtStart = GameEngine::GetFrameNumber();
    }
    void TearDown() override {
        PlaybackController::KillAll();
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        SceneScriptFixture::TearDown();
    }

    Handle<Skeleton> AddSkeleton(const char* name, const std::vector<JointSpec>& joints) {
        Skeleton* skeleton = MakeSkeleton(joints);
        HandleBase handle =
            HandleObjectCache::SetCachedObject(Symbol(name), skeleton, GetMetaClassDescription<Skeleton>());
        EXPECT_EQ(handle.GetObject(), skeleton);
        return Handle<Skeleton>(handle);
    }

    // A scene whose agents each inherit the skeletal set (skeletal) or the plain class set,
    // placed in the cache but not opened.
    Scene* MakeWith(const std::string& name, const std::vector<std::pair<const char*, bool>>& agents) {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), mClass);
        for (const auto& [agent, skeletal] : agents) {
            scene->AddAgent(String(agent), skeletal ? mSkeletal : mClass);
        }
        return scene;
    }
    static void Open(const std::string& name) {
        Scene::RequestAdd(AddressOf(name), String(), 1000, true, false, false);
        Frame();
    }
    Scene* OpenWith(const std::string& name, const std::vector<std::pair<const char*, bool>>& agents) {
        Scene* scene = MakeWith(name, agents);
        Open(name);
        return scene;
    }
    static Agent* AgentNamed(const char* name) { return Agent::FindGlobal(Symbol(name)); }
    static SkeletonInstance* InstanceOf(const char* name) { return SkeletonInstance::Of(AgentNamed(name)); }
    // Sets the agent's follow key, running its callbacks.
    static void SetKeyOf(const char* agent, const char* followed) {
        AgentNamed(agent)->GetAgentProps()->SetKeyValue(SkeletonInstance::kFollowAgentKey, String(followed));
        PropertySet::ProcessPendingCallbacks();
    }

    Handle<Skeleton> mhChain;
    Handle<PropertySet> mSkeletal;
    int32_t mFrameAtStart = 0;
};

TEST_F(SkeletonInstanceTest, TheModuleSetUpHangsJointNodesUnderTheAgent) {
    OpenWith("room.scene", {{"man", true}, {"bag", false}});
    EXPECT_EQ(InstanceOf("bag"), nullptr) << "an agent without the module gets nothing";
    SkeletonInstance* instance = InstanceOf("man");
    ASSERT_NE(instance, nullptr);
    Agent* man = AgentNamed("man");
    ASSERT_EQ(instance->GetJointCount(), 3);
    EXPECT_EQ(instance->GetAgent(), man);
    Node* root = instance->GetRootNode();
    EXPECT_EQ(root->mName, SkeletonInstance::kRootNodeName);
    EXPECT_EQ(root->GetParent(), man->mpNode.Get());
    const char* names[] = {"j0", "j1", "j2"};
    for (int32_t i = 0; i < 3; ++i) {
        SklNodeData* record = instance->GetNodeEntry(i);
        EXPECT_EQ(record->mpNode->mName, Symbol(names[i]));
        EXPECT_EQ(record->mpNode->GetAgent(), man);
        EXPECT_EQ(record->mFlags, SklNodeData::eFlag_BlendFromCurrent);
        EXPECT_EQ(instance->FindNodeEntry(Symbol(names[i])), record);
        EXPECT_EQ(man->FindNode(Symbol(names[i])).Get(), record->mpNode.Get());
    }
    EXPECT_EQ(instance->GetNodeEntry(0)->mpParent, nullptr);
    EXPECT_EQ(instance->GetNodeEntry(0)->mpNode->GetParent(), root);
    EXPECT_EQ(instance->GetNodeEntry(2)->mpParent, instance->GetNodeEntry(1));
    EXPECT_EQ(instance->GetNodeEntry(2)->mpNode->GetParent(), instance->GetNodeEntry(1)->mpNode.Get());
    // The joint of length 0 reads translations unscaled; the others by their length 1.
    EXPECT_EQ(instance->GetNodeEntry(0)->mTranslationScale, Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(instance->GetNodeEntry(0)->mTranslationRotation, Quaternion::Identity);
    ExpectTransform(instance->GetNodeEntry(2)->mpNode->GetWorldTransform(), Quaternion::Identity,
                    Vector3(2.0f, 0.0f, 0.0f), "rest j2");
    ExpectTransform(instance->GetNodeEntry(2)->mRestXform, Quaternion::Identity, Vector3(2.0f, 0.0f, 0.0f),
                    "rest transform j2");
}

TEST_F(SkeletonInstanceTest, AChainTurnedAQuarterGivesTheHandWorkedWorldTransformsAndSkinMatrices) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    ASSERT_NE(instance, nullptr);
    const Quaternion quarterZ(0.0f, 0.0f, kHalf, kHalf);
    Turn(instance->GetNodeEntry(1), quarterZ);
    instance->Update(false, true);
    instance->Validate();
    ExpectTransform(instance->GetNodeEntry(1)->mpNode->GetWorldTransform(), quarterZ, {1.0f, 0.0f, 0.0f},
                    "j1");
    ExpectTransform(instance->GetNodeEntry(2)->mpNode->GetWorldTransform(), quarterZ, {1.0f, 1.0f, 0.0f},
                    "j2");
    const Matrix4* matrices = instance->GetBoneMatrices();
    ASSERT_NE(matrices, nullptr);
    EXPECT_TRUE(instance->OwnsBoneMatrices());
    ExpectMatrix(matrices[0], Quaternion::Identity, {0.0f, 0.0f, 0.0f}, "skin j0");
    // j1: (q, (1,0,0)) after the inverse rest (1, (-1,0,0)) is (q, (1,-1,0)); j2 the same.
    ExpectMatrix(matrices[1], quarterZ, {1.0f, -1.0f, 0.0f}, "skin j1");
    ExpectMatrix(matrices[2], quarterZ, {1.0f, -1.0f, 0.0f}, "skin j2");
    // Laid out as rows: the images of x and y, then the translation.
    EXPECT_NEAR(matrices[1].mData[1], 1.0f, kTolerance);
    EXPECT_NEAR(matrices[1].mData[4], -1.0f, kTolerance);
    EXPECT_NEAR(matrices[1].mData[12], 1.0f, kTolerance);
    EXPECT_NEAR(matrices[1].mData[13], -1.0f, kTolerance);
}

// A joint's matrix is its place in the matrix array; asking for one marks the skeleton used in
// this game frame, asking for the array's start (-1) marks nothing.
TEST_F(SkeletonInstanceTest, AJointMatrixMarksTheSkeletonUsedButTheArrayStartDoesNot) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    ASSERT_NE(instance, nullptr);
    instance->Update(false, true);
    HandleObjectInfo* record = mhChain.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // Records stamp the engine's frame, as after the engine's start-up.
    struct FrameQueryScope {
        FrameQueryScope() { HandleObjectInfo::SetGameFrameQuery(&GameEngine::GetFrameNumber); }
        ~FrameQueryScope() { HandleObjectInfo::SetGameFrameQuery(nullptr); }
    } frameQuery;
    GameEngine::AdvanceFrameTime();
    const int32_t frame = HandleObjectInfo::GetGameFrameNumber();
    const int32_t before = record->GetLastUsedFrame();
    ASSERT_NE(before, frame);
    EXPECT_EQ(instance->GetJointMatrix(-1), instance->GetBoneMatrices());
    EXPECT_EQ(record->GetLastUsedFrame(), before);
    EXPECT_EQ(instance->GetJointMatrix(2), instance->GetBoneMatrices() + 2);
    EXPECT_EQ(record->GetLastUsedFrame(), frame);
}

TEST_F(SkeletonInstanceTest, TheRestPoseGivesIdentityMatricesWhereverTheAgentStands) {
    OpenWith("room.scene", {{"man", true}});
    Agent* man = AgentNamed("man");
    Quaternion turned;
    turned.SetAxisAngle(Vector3(0.3f, 0.9f, 0.1f), 1.1f);
    man->mpNode->SetWorldTransform(Transform(turned, Vector3(5.0f, -2.0f, 3.0f)), true);
    SkeletonInstance* instance = InstanceOf("man");
    instance->Update(false, true);
    instance->Validate();
    for (int32_t i = 0; i < instance->GetJointCount(); ++i) {
        ExpectMatrix(instance->GetBoneMatrices()[i], Quaternion::Identity, {0.0f, 0.0f, 0.0f}, "rest");
    }
}

TEST_F(SkeletonInstanceTest, AnInstanceUpdatesAtMostOnceAFrameButAFullUpdateMayFollowARootOnlyOne) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    EXPECT_FALSE(instance->IsFullUpdateDone()) << "decided: no full update before the first";
    EXPECT_EQ(instance->GetLastUpdateFrame(), -1);
    GameEngine::AdvanceFrameTime();
    const int32_t frame = GameEngine::GetFrameNumber();
    const Quaternion quarterZ(0.0f, 0.0f, kHalf, kHalf);

    instance->UpdateAsBefore(); // root-only: every matrix written once, the buffer being new
    EXPECT_EQ(instance->GetLastUpdateFrame(), frame);
    EXPECT_FALSE(instance->IsFullUpdateDone());
    Turn(instance->GetNodeEntry(1), quarterZ);
    instance->Update(true, false); // same frame, root-only again: nothing
    instance->Validate();
    ExpectMatrix(instance->GetBoneMatrices()[1], Quaternion::Identity, {}, "root-only twice");
    instance->Update(false, false); // a full update after a root-only one runs
    instance->Validate();
    EXPECT_TRUE(instance->IsFullUpdateDone());
    ExpectMatrix(instance->GetBoneMatrices()[1], quarterZ, {1.0f, -1.0f, 0.0f}, "full after root-only");
    Turn(instance->GetNodeEntry(1), Quaternion::Identity);
    instance->Update(false, false); // nothing more this frame
    instance->Validate();
    instance->Update(true, false);
    instance->Validate();
    ExpectMatrix(instance->GetBoneMatrices()[1], quarterZ, {1.0f, -1.0f, 0.0f}, "second full");
    instance->Update(false, true); // unless forced
    instance->Validate();
    ExpectMatrix(instance->GetBoneMatrices()[1], Quaternion::Identity, {}, "forced");
    GameEngine::AdvanceFrameTime();
    Turn(instance->GetNodeEntry(1), quarterZ);
    instance->UpdateAsBefore(); // the kind of the last one: full
    ExpectMatrix(instance->GetBoneMatrices()[1], quarterZ, {1.0f, -1.0f, 0.0f}, "next frame");
}

TEST_F(SkeletonInstanceTest, JointsKeepTheTranslationModeTheirFirstValueChose) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    SklNodeData* j1 = instance->GetNodeEntry(1);
    // Non-homogenous: the scale given, no rotation, the node translation divided by it.
    ASSERT_TRUE(j1->PrepareTranslationMode(false, Vector3(2.0f, 4.0f, 1.0f)));
    EXPECT_EQ(j1->mFlags & 0xC, SklNodeData::eFlag_NonHomogenous);
    EXPECT_EQ(j1->mCurrentTranslation, Vector3(0.5f, 0.0f, 0.0f));
    EXPECT_TRUE(j1->PrepareTranslationMode(false, Vector3(9.0f, 9.0f, 9.0f)));
    EXPECT_EQ(j1->mTranslationScale, Vector3(2.0f, 4.0f, 1.0f)) << "a prepared joint keeps its scale";
    EXPECT_FALSE(j1->PrepareTranslationMode(true, Vector3(1.0f, 1.0f, 1.0f)));
    // A joint value through the instance: a homogenous transform for that joint is refused.
    auto* value = new KeyframedValue<Transform>();
    value->mName = Symbol("j1");
    value->SetValueKind(3);
    value->mFlags |= AnimationValueInterfaceBase::eValueFlag_Homogeneous;
    Ptr<PlaybackController> controller(new PlaybackController());
    EXPECT_FALSE(instance->AddValue(controller.Get(), value, HandleBase(), nullptr));
    // Kinds other than 3, 8 and 9 are refused.
    value->SetValueKind(5);
    EXPECT_FALSE(instance->AddValue(controller.Get(), value, HandleBase(), nullptr));
    // ApplyTransform blends from the current translation, scaled back into node space.
    j1->ApplyTransform(Transform(Quaternion(0.0f, 0.0f, kHalf, kHalf), Vector3(1.0f, 1.0f, 0.0f)), 0.5f,
                       1.0f);
    ExpectTransform(j1->mpNode->GetLocalTransform(), Quaternion(0.0f, 0.0f, kHalf, kHalf), {1.5f, 2.0f, 0.0f},
                    "blend");
    delete value;
}

TEST_F(SkeletonInstanceTest, APoseValueMixedAndAppliedBendsTheChain) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    const Quaternion quarterZ(0.0f, 0.0f, kHalf, kHalf);
    auto* pose = PoseTrack("pose", "j1", {{0.0f, Transform(quarterZ, Vector3(1.0f, 0.0f, 0.0f))}});
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = 1.0f;
    ASSERT_TRUE(instance->AddValue(controller.Get(), pose, HandleBase(), nullptr));
    // The value's bone (not flagged homogenous) is prepared non-homogenous, the joints it does
    // not name homogenous; a homogenous joint value for its bone is then refused.
    for (int32_t i = 0; i < instance->GetJointCount(); ++i) {
        EXPECT_EQ(instance->GetNodeEntry(i)->mFlags & 0xC,
                  i == 1 ? SklNodeData::eFlag_NonHomogenous : SklNodeData::eFlag_Homogenous)
            << i;
    }
    KeyframedValue<Transform> homogenous;
    homogenous.mName = Symbol("j1");
    homogenous.SetValueKind(3);
    homogenous.mFlags |= AnimationValueInterfaceBase::eValueFlag_Homogeneous;
    EXPECT_FALSE(instance->AddValue(controller.Get(), &homogenous, HandleBase(), nullptr));

    controller->Play();
    PlaybackController::UpdateAll(0.0f, 0.0f);
    instance->Update(false, true);
    instance->Validate();
    ExpectTransform(instance->GetNodeEntry(1)->mpNode->GetLocalTransform(), quarterZ, {1.0f, 0.0f, 0.0f},
                    "j1");
    ExpectTransform(instance->GetNodeEntry(2)->mpNode->GetWorldTransform(), quarterZ, {1.0f, 1.0f, 0.0f},
                    "j2");
    ExpectMatrix(instance->GetBoneMatrices()[2], quarterZ, {1.0f, -1.0f, 0.0f}, "skin j2");
    instance->RemoveController(controller.Get());
    delete pose;
}

TEST_F(SkeletonInstanceTest, RootValuesDriveTheFirstJointThroughTheRootMixer) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    auto* value = new KeyframedValue<Transform>();
    value->mName = Symbol("j0");
    value->SetValueKind(9);
    KeyframedValue<Transform>::Sample sample;
    sample.mTime = 0.0f;
    sample.mValue = Transform(Quaternion(0.0f, kHalf, 0.0f, kHalf), Vector3(0.0f, 0.0f, 3.0f));
    sample.mTangentMode = eTangentKnot;
    value->mSamples.Push(sample);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = 1.0f;
    ASSERT_TRUE(instance->AddValue(controller.Get(), value, HandleBase(), nullptr));
    ASSERT_NE(instance->GetRootMixer(), nullptr);
    EXPECT_EQ(instance->GetNodeEntry(0)->mFlags & 0xC, SklNodeData::eFlag_NonHomogenous);
    controller->Play();
    GameEngine::AdvanceFrameTime();
    instance->Update(true, false);
    instance->Validate();
    ExpectTransform(instance->GetNodeEntry(0)->mpNode->GetLocalTransform(),
                    Quaternion(0.0f, kHalf, 0.0f, kHalf), {0.0f, 0.0f, 3.0f}, "root joint");
    // j2 at rest follows: j0 turned a quarter about y and moved to z = 3.
    ExpectTransform(instance->GetNodeEntry(2)->mpNode->GetWorldTransform(),
                    Quaternion(0.0f, kHalf, 0.0f, kHalf), {0.0f, 0.0f, 1.0f}, "j2 world");
    instance->RemoveController(controller.Get());
    EXPECT_EQ(instance->GetRootMixer()->GetActiveCount() + instance->GetRootMixer()->GetPendingCount(), 0);
    delete value;
}

TEST_F(SkeletonInstanceTest, ExtraNodesAreFoundMadeOnceAndSortedParentsFirst) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    EXPECT_EQ(instance->FindOrAddExtraNode(Symbol("LookHere"), false), nullptr);
    EXPECT_EQ(instance->GetExtraNodeCount(), 0);
    SklExtraNodeData* child = instance->FindOrAddExtraNode(Symbol("LookHere"), true);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(instance->FindOrAddExtraNode(Symbol("LookHere"), true), child);
    EXPECT_EQ(instance->GetExtraNodeCount(), 1);
    SklExtraNodeData* parent = instance->FindOrAddExtraNode(Symbol("Holder"), true);
    parent->mpNode->SetParentKeepLocal(instance->GetRootNode());
    child->mpNode->SetParentKeepLocal(parent->mpNode.Get());
    EXPECT_EQ(instance->GetFirstExtraNode(), child);
    instance->SortExtraNodes();
    instance->Validate();
    EXPECT_EQ(instance->GetFirstExtraNode(), parent);
    EXPECT_EQ(parent->mpNextExtra, child);
    EXPECT_EQ(instance->FindAnyNodeEntry(Symbol("Holder")), parent);
    EXPECT_EQ(instance->FindAnyNodeEntry(Symbol("j1")), instance->GetNodeEntry(1));
    // An extra node without a mixer keeps what was set on it.
    parent->mpNode->SetLocalTransformRaw(Transform(Quaternion::Identity, Vector3(0.0f, 7.0f, 0.0f)));
    instance->Update(false, true);
    instance->Validate();
    EXPECT_EQ(parent->mpNode->GetLocalTransform().mTrans, Vector3(0.0f, 7.0f, 0.0f));
}

TEST_F(SkeletonInstanceTest, AFollowerCopiesTheFollowedPoseAndReadsItsMatrices) {
    OpenWith("room.scene", {{"leader", true}, {"twin", true}, {"loop", true}});
    SkeletonInstance* leader = InstanceOf("leader");
    SkeletonInstance* twin = InstanceOf("twin");
    SkeletonInstance* loop = InstanceOf("loop");
    SetKeyOf("twin", "leader");
    SetKeyOf("loop", "loop"); // following itself: a loop, so no followed instance
    const Quaternion quarterZ(0.0f, 0.0f, kHalf, kHalf);
    Turn(leader->GetNodeEntry(1), quarterZ);
    GameEngine::AdvanceFrameTime();
    leader->Update(false, false);
    leader->Validate();
    twin->Update(false, false);
    twin->Validate();
    loop->Update(false, false);
    loop->Validate();
    EXPECT_EQ(twin->GetFollowedInstance(), leader);
    EXPECT_EQ(loop->GetFollowedInstance(), nullptr);
    EXPECT_TRUE(loop->OwnsBoneMatrices());
    EXPECT_FALSE(twin->OwnsBoneMatrices());
    EXPECT_EQ(twin->GetBoneMatrices(), leader->GetBoneMatrices());
    EXPECT_EQ(twin->GetNodeEntry(1)->mpNode->GetLocalTransform(),
              leader->GetNodeEntry(1)->mpNode->GetLocalTransform());
    // The followed agent goes: the follower reads nothing until its next update makes its own.
    Agent* gone = AgentNamed("leader");
    gone->mpScene->DeleteAgentEntry(gone->mNameSymbol);
    EXPECT_EQ(twin->GetBoneMatrices(), nullptr);
    GameEngine::AdvanceFrameTime();
    twin->Update(false, false);
    twin->Validate();
    EXPECT_TRUE(twin->OwnsBoneMatrices());
    ExpectMatrix(twin->GetBoneMatrices()[1], quarterZ, {1.0f, -1.0f, 0.0f}, "follower after the leader went");
}

TEST_F(SkeletonInstanceTest, CorrectiveJointsFollowTheLimbTable) {
    // A shoulder with an elbow and a wrist, and the corrective joints of both tables' rows under
    // the shoulder at (0.5, 0, 0) (rest: skin matrix identity when corrections are off).
    struct Row {
        uint64_t mJoint;
        const char* mLimb;
        bool mbBent;
        Quaternion mRotation;
        Vector3 mTranslation;
        bool mbAboutY = false;
    };
    const Quaternion halfTurnY(0.0f, 1.0f, 0.0f, 0.0f);
    const Row rows[] = {
        // Straight: the joint sits at the limb joint with the parent's rotation.
        {0x395D4FF622AC84E6ull, "elbow_L", false, Quaternion::Identity, {0.5f, 0.0f, 0.0f}},
        {0x6F8D347856864E06ull, "elbow_L", false, Quaternion::Identity, {0.5f, 0.0f, 0.0f}},
        {0x255695DDF374DB46ull, "knee_L", false, halfTurnY, {1.5f, 0.0f, 0.0f}},
        {0x074266FA67C502D6ull, "knee_L", false, Quaternion::Identity, {0.5f, 0.0f, 0.0f}},
        // Bent a quarter about z: t = tan(pi/4) = 1, offset 0.25 / 2; s = 0 meets both bend
        // tests, so only the second row of each elbow is negated; the listed knee row is turned
        // and negated.
        {0x395D4FF622AC84E6ull, "elbow_L", true, Quaternion::Identity, {0.625f, 0.0f, 0.0f}},
        {0x6F8D347856864E06ull, "elbow_L", true, Quaternion::Identity, {0.375f, 0.0f, 0.0f}},
        {0x01D45E11F35E594Eull, "elbow_R", true, Quaternion::Identity, {0.625f, 0.0f, 0.0f}},
        {0x5704259F877493AEull, "elbow_R", true, Quaternion::Identity, {0.375f, 0.0f, 0.0f}},
        {0x255695DDF374DB46ull, "knee_L", true, halfTurnY, {1.375f, 0.0f, 0.0f}},
        {0x3FCB771DB637DF7Eull, "knee_R", true, Quaternion::Identity, {0.625f, 0.0f, 0.0f}},
        // Bent a quarter about y: s = +1 fails the elbow_L test, so the first elbow_L row is
        // negated and the second not; it meets the elbow_R test as before.
        {0x395D4FF622AC84E6ull, "elbow_L", true, Quaternion::Identity, {0.375f, 0.0f, 0.0f}, true},
        {0x6F8D347856864E06ull, "elbow_L", true, Quaternion::Identity, {0.625f, 0.0f, 0.0f}, true},
        {0x5704259F877493AEull, "elbow_R", true, Quaternion::Identity, {0.375f, 0.0f, 0.0f}, true},
    };
    int32_t count = 0;
    for (const Row& row : rows) {
        const std::string name = "limb" + std::to_string(count++);
        Handle<Skeleton> limb =
            AddSkeleton((name + ".skl").c_str(), {{"shoulder", -1, {0.0f, 0.0f, 0.0f}},
                                                  {row.mLimb, 0, {1.0f, 0.0f, 0.0f}},
                                                  {"wrist", 1, {1.0f, 0.0f, 0.0f}},
                                                  {"", 0, {0.5f, 0.0f, 0.0f}, row.mJoint}});
        PropertySet* set = PropertySet::LoadSet(mSkeletal);
        set->SetKeyValue(SkeletonInstance::kSkeletonKey, limb);
        set->SetKeyValue(SkeletonInstance::kCorrectiveJointsKey, true);
        OpenWith(name + ".scene", {{name.c_str(), true}});
        SkeletonInstance* instance = InstanceOf(name.c_str());
        ASSERT_NE(instance, nullptr);
        EXPECT_TRUE(instance->mbCorrectiveJoints);
        if (row.mbBent) {
            Turn(instance->GetNodeEntry(1),
                 row.mbAboutY ? Quaternion(0.0f, kHalf, 0.0f, kHalf) : Quaternion(0.0f, 0.0f, kHalf, kHalf));
        }
        instance->Update(false, true);
        ExpectMatrix(instance->GetBoneMatrices()[3], row.mRotation, row.mTranslation, name.c_str());
        // Off: skinned from its own node, which is at rest.
        instance->SetCorrectiveJoints(false);
        instance->Update(false, true);
        ExpectMatrix(instance->GetBoneMatrices()[3], Quaternion::Identity, {}, "corrections off");
    }
    // A corrective joint without its limb joint is skinned from its own node.
    Handle<Skeleton> lone =
        AddSkeleton("lone.skl", {{"shoulder", -1, {}}, {"", 0, {0.5f, 0.0f, 0.0f}, 0x395D4FF622AC84E6ull}});
    PropertySet::LoadSet(mSkeletal)->SetKeyValue(SkeletonInstance::kSkeletonKey, lone);
    OpenWith("lone.scene", {{"lone", true}});
    InstanceOf("lone")->Update(false, true);
    ExpectMatrix(InstanceOf("lone")->GetBoneMatrices()[1], Quaternion::Identity, {}, "no limb");
}

TEST_F(SkeletonInstanceTest, ScriptsFindJointsByName) {
    OpenWith("room.scene", {{"man", true}, {"bag", false}});
    Agent* man = AgentNamed("man");
    man->mpNode->SetWorldPosition(Vector3(10.0f, 0.0f, 0.0f), true);
    Turn(InstanceOf("man")->GetNodeEntry(1), Quaternion(0.0f, 0.0f, kHalf, kHalf));
    const struct {
        const char* mCode;
        const char* mExpected;
    } cases[] = {
        {"return F(AgentGetWorldPos('man', 'j2')), F(AgentGetPos('man', 'j2'))",
         "string:11 1 0 | string:1 0 0"},
        {"return AgentHasNode('man', 'j1'), AgentHasNode('man', 'hand'), AgentHasNode('bag', 'j1')",
         "boolean:true | boolean:false | boolean:false"},
        {"return F(AgentGetRot('man', 'j1')), AgentGetWorldPos('man', 'hand')", "string:0 0 90 | nil:"},
        {"AgentSetRot('man', Vec(0, 0, 0), 'j1') return F(AgentGetWorldPos('man', 'j2'))", "string:12 0 0"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

// A script hands the agent's joints a skeleton's rest data; a skeleton that does not load, or a
// missing agent, changes nothing.
TEST_F(SkeletonInstanceTest, ScriptsResetTheJointsRestDataFromASkeleton) {
    OpenWith("room.scene", {{"man", true}});
    SklNodeData* j1 = InstanceOf("man")->GetNodeEntry(1);
    const Quaternion turned(0.0f, 0.0f, kHalf, kHalf);
    j1->mRestXform = Transform(turned, Vector3(7.0f, 7.0f, 7.0f));
    ASSERT_NE(AddSkeleton("other.skl", {{"j1", -1, {3.0f, 4.0f, 0.0f}}}).GetObject(), nullptr);
    Call("AgentResetSkeletonHomogenousInfo('man', 'missing.skl') "
         "AgentResetSkeletonHomogenousInfo('nobody', 'other.skl') AgentResetSkeletonHomogenousInfo('man')");
    ExpectTransform(j1->mRestXform, turned, {7.0f, 7.0f, 7.0f}, "untouched");
    // The skeleton's extension is added to a bare name.
    Call("AgentResetSkeletonHomogenousInfo('man', 'other')");
    ExpectTransform(j1->mRestXform, Quaternion::Identity, {3.0f, 4.0f, 0.0f}, "from the other skeleton");
}

TEST_F(SkeletonInstanceTest, TheRootBoneWorldTransformLeavesOutTheRootJointsTranslation) {
    OpenWith("room.scene", {{"plain", false}});
    Agent* plain = AgentNamed("plain");
    plain->mpNode->SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f), true);
    ExpectTransform(plain->GetRootBoneWorldTransform(), Quaternion::Identity, {1.0f, 2.0f, 3.0f},
                    "no skeleton");
    Handle<Skeleton> rooted =
        AddSkeleton("rooted.skl", {{"root", -1, {0.0f, 1.0f, 0.0f}}, {"spine", 0, {0.0f, 1.0f, 0.0f}}});
    PropertySet::LoadSet(mSkeletal)->SetKeyValue(SkeletonInstance::kSkeletonKey, rooted);
    OpenWith("yard.scene", {{"dog", true}});
    Agent* dog = AgentNamed("dog");
    dog->mpNode->SetWorldPosition(Vector3(5.0f, 0.0f, 0.0f), true);
    const Quaternion quarterY(0.0f, kHalf, 0.0f, kHalf);
    Turn(InstanceOf("dog")->GetNodeEntry(0), quarterY);
    ExpectTransform(dog->GetRootBoneWorldTransform(), quarterY, {5.0f, 0.0f, 0.0f}, "root joint");
}

// A record whose parent lies outside the instance's records fails the check.
TEST_F(SkeletonInstanceTest, ValidateFindsAParentOutsideTheRecords) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    ASSERT_GE(instance->GetJointCount(), 2);
    instance->Validate();
    SklNodeData stray;
    SklNodeData* parent = instance->mNodes[1].mpParent;
    instance->mNodes[1].mpParent = &stray;
    EXPECT_CHECK_FAILS(instance->Validate(), "a record's parent points into the instance's records");
    instance->mNodes[1].mpParent = parent;
    instance->Validate();
}

TEST_F(SkeletonInstanceTest, AGrowingArrayOfJointRecordsMakesFreshRecords) {
    DCArray<SklNodeData> records;
    SklNodeData first;
    first.mFlags = SklNodeData::eFlag_Homogenous;
    first.mCurrentTranslation = Vector3(1.0f, 2.0f, 3.0f);
    records.Push(first);
    Node* kept = records[0].mpNode.Get();
    for (int32_t i = 0; i < 8; ++i) { // past the first capacity of four
        records.Push(SklNodeData());
    }
    EXPECT_EQ(records[0].mFlags, SklNodeData::eFlag_BlendFromCurrent) << "the kept slot is a default record";
    EXPECT_EQ(records[0].mCurrentTranslation, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_NE(records[0].mpNode.Get(), kept);
    EXPECT_NE(records[0].mpNode.Get(), nullptr);
}

TEST_F(SkeletonInstanceTest, AReflectedCopyOfAJointRecordIsAFreshRecord) {
    SklNodeData source;
    source.mFlags = SklNodeData::eFlag_Homogenous;
    source.mCurrentRotation = Quaternion(0.0f, kHalf, 0.0f, kHalf);
    source.mCurrentTranslation = Vector3(1.0f, 2.0f, 3.0f);
    MetaClassDescription* description = GetMetaClassDescription<SklNodeData>();
    alignas(SklNodeData) unsigned char storage[sizeof(SklNodeData)];
    MetaClassDescription::CopyConstruct(description, storage, &source);
    auto* copy = std::launder(reinterpret_cast<SklNodeData*>(storage));
    EXPECT_EQ(copy->mFlags, SklNodeData::eFlag_BlendFromCurrent);
    EXPECT_EQ(copy->mCurrentTranslation, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(copy->mCurrentRotation, Quaternion());
    EXPECT_NE(copy->mpNode.Get(), nullptr);
    EXPECT_NE(copy->mpNode.Get(), source.mpNode.Get()) << "the copy has a node of its own";
    MetaClassDescription::Destroy(description, storage);
}

TEST_F(SkeletonInstanceTest, ASecondFormPoseTrackPosesTheJoints) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    // j1 alone: translation (0.5, 0, 0) at 0; a quarter about z at 0, the identity at 1 s.
    const Quaternion quarterZ(0.0f, 0.0f, kHalf, kHalf);
    const cspk2_test::Bytes block = cspk2_test::Encode(
        {"j1"}, {cspk2_test::Translation(0, 0, {0.5f, 0.0f, 0.0f}), cspk2_test::Rotation(0, 0, quarterZ),
                 cspk2_test::Rotation(1000, 0, Quaternion())});
    auto* value = new CompressedSkeletonPoseKeys2();
    ASSERT_TRUE(value->SetData(block.data(), static_cast<uint32_t>(block.size())));
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = 2.0f;
    ASSERT_TRUE(instance->AddValue(controller.Get(), value, HandleBase(), nullptr));
    controller->Play();
    PlaybackController::UpdateAll(0.0f, 0.0f);
    for (const auto& [time, rotation] : {std::pair{0.5f, Quaternion(0.0f, 0.0f, 0.38268343f, 0.92387953f)},
                                         std::pair{0.0f, quarterZ}, std::pair{1.0f, Quaternion()}}) {
        controller->SetTime(time);
        instance->Update(false, true);
        const SklNodeData* j1 = instance->GetNodeEntry(1);
        const std::string what = "j1 at " + std::to_string(time);
        ExpectTransform(j1->mpNode->GetLocalTransform(), rotation,
                        j1->ToNodeTranslation(Vector3(0.5f, 0.0f, 0.0f)), what.c_str());
        // The joints the track does not carry keep their rest transforms.
        ExpectTransform(instance->GetNodeEntry(2)->mpNode->GetLocalTransform(), Quaternion(),
                        {1.0f, 0.0f, 0.0f}, "j2");
    }
    instance->RemoveController(controller.Get());
    delete value;
}

TEST_F(SkeletonInstanceTest, ItsSkeletonIsADependentResourceOfItsAgent) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    MetaClassDescription* type = GetMetaClassDescription<SkeletonInstance>();
    Meta::AgentResourceContext context;
    context.mbVisible = false;
    for (int32_t pass = 0; pass < 2; ++pass) { // a resource met twice is listed once
        EXPECT_EQ(Meta::PerformOperation(instance, type, nullptr, MetaOperation_CollectDependentResources,
                                         &context),
                  MetaOpResult_Succeed);
    }
    ASSERT_EQ(context.mResources.size(), 1u);
    const Meta::DependentResource& resource = *context.mResources.begin();
    EXPECT_EQ(resource.mResourceName, Symbol("chain.skl"));
    EXPECT_EQ(resource.mMetaClassDescriptionCrc, GetMetaClassDescription<Skeleton>()->mHash);
    for (uint32_t quality = 0; quality < Meta::DependentResource::kRenderQualityCount; ++quality) {
        EXPECT_TRUE(resource.mRenderQualities.IsSet(quality)) << quality;
    }
    EXPECT_FALSE(resource.mVisible) << "the walk's visibility";
    // An instance without a skeleton adds nothing and still succeeds.
    SkeletonInstance empty;
    Meta::AgentResourceContext none;
    EXPECT_EQ(Meta::PerformOperation(&empty, type, nullptr, MetaOperation_CollectDependentResources, &none),
              MetaOpResult_Succeed);
    EXPECT_EQ(none.mResources.size(), 0u);
}

TEST_F(SkeletonInstanceTest, LocationsAnchoredToAJointFollowTheJoint) {
    OpenWith("room.scene", {{"man", true}, {"bag", false}});
    Agent* man = AgentNamed("man");
    man->mpNode->SetWorldPosition(Vector3(10.0f, 0.0f, 0.0f), true);
    Turn(InstanceOf("man")->GetNodeEntry(1), Quaternion(0.0f, 0.0f, kHalf, kHalf));
    LocationInfo location;
    location.mAttachmentAgent = "man";
    location.mAttachmentNode = Symbol("j2");
    location.mInitialLocalTransform = Transform(Quaternion::Identity, Vector3(1.0f, 0.0f, 0.0f));
    // j2 stands at (11, 1, 0) turned a quarter about z: one unit along its x is (11, 2, 0).
    Transform world;
    ASSERT_TRUE(LocationInfoBlend::GetWorldTransform(location, world));
    ExpectTransform(world, Quaternion(0.0f, 0.0f, kHalf, kHalf), {11.0f, 2.0f, 0.0f}, "anchored to j2");
    // The joint moves; the location follows.
    Turn(InstanceOf("man")->GetNodeEntry(1), Quaternion::Identity);
    ASSERT_TRUE(LocationInfoBlend::GetWorldTransform(location, world));
    ExpectTransform(world, Quaternion::Identity, {13.0f, 0.0f, 0.0f}, "after the turn");
    // A joint the skeleton lacks, or an agent without a skeleton: the agent's own node.
    EXPECT_EQ(LocationAttachment::GetAttachmentNode(String("man"), Symbol("hand")).Get(), man->mpNode.Get());
    EXPECT_EQ(LocationAttachment::GetAttachmentNode(String("bag"), Symbol("j2")).Get(),
              AgentNamed("bag")->mpNode.Get());
    EXPECT_EQ(LocationAttachment::GetAttachmentNode(String("man"), Symbol("j2")).Get(),
              InstanceOf("man")->GetNodeEntry(2)->mpNode.Get());
}

// Agents anchored to an agent's joints are attached to it as much as those on its root node:
// a rename rewrites their locations too. A location naming a joint the skeleton lacks anchors
// to the agent's own node, as the location's own resolution does.
TEST_F(SkeletonInstanceTest, AgentsOnJointsFollowARenameAndAnUnknownJointAnchorsToTheAgent) {
    OpenWith("room.scene", {{"man", true}, {"hat", false}, {"ring", false}});
    Agent* man = AgentNamed("man");
    Agent* hat = AgentNamed("hat");
    Agent* ring = AgentNamed("ring");
    ASSERT_TRUE(man && hat && ring);
    Node* j2 = InstanceOf("man")->GetNodeEntry(2)->mpNode.Get();
    hat->SetLocation(j2, false);
    ASSERT_EQ(hat->mpNode->GetParent(), j2);

    LocationInfo unknown;
    unknown.mAttachmentAgent = "man";
    unknown.mAttachmentNode = Symbol("hand");
    ring->GetRuntimeProps()->SetKeyValue(Scene::kKeyStartLocation, unknown);
    ring->GetRuntimeProps()->RunPendingCallbacks(true);
    EXPECT_EQ(ring->mpNode->GetParent(), man->mpNode.Get());

    man->SetName(String("guy"));
    for (Agent* attached : {hat, ring}) {
        SCOPED_TRACE(attached->mName.c_str());
        PropertySet* sceneProps = PropertySet::LoadSet(attached->GetSceneProperties());
        ASSERT_NE(sceneProps, nullptr);
        const LocationInfo* renamed = sceneProps->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true);
        ASSERT_NE(renamed, nullptr);
        EXPECT_EQ(renamed->mAttachmentAgent, String("guy"));
    }
    EXPECT_EQ(hat->mpNode->GetParent(), j2);
}

// A pose value of one knot sample turning j1 about z by the given rotation.
SkeletonPoseValue* TurnJ1(const Quaternion& rotation) {
    return PoseTrack("pose", "j1", {{0.0f, Transform(rotation, Vector3(1.0f, 0.0f, 0.0f))}});
}

TEST_F(SkeletonInstanceTest, APoseAnimationPlayedThroughTheAnimationManagerTurnsTheJointsFrameByFrame) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    ASSERT_NE(instance, nullptr);
    // j1 turns from rest to a quarter turn about z over the second (knot keys: slerp), looping.
    Animation turn;
    turn.mLength = 1.0f;
    auto* pose =
        PoseTrack("turn", "j1",
                  {{0.0f, Transform(Quaternion::Identity, Vector3(1.0f, 0.0f, 0.0f))},
                   {1.0f, Transform(Quaternion(0.0f, 0.0f, kHalf, kHalf), Vector3(1.0f, 0.0f, 0.0f))}});
    ASSERT_TRUE(turn.AddValue(pose));
    AnimationManager* manager = AnimationManager::Get(AgentNamed("man"), true);
    ASSERT_NE(manager, nullptr);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = turn.mLength;
    controller->mFlags |= PlaybackController::eFlag_Looping;
    EXPECT_EQ(manager->AddAnimation(controller, &turn, 0xF, HandleBase()), 1)
        << "the skeleton took the value";
    controller->Play();

    constexpr float kStep = 1.0f / 32.0f; // exact in binary: the controller's times are exact sums
    const auto expectFrame = [&](int32_t frame, float seconds) {
        // Angle about z: a quarter turn times the time into the loop. j2 hangs one unit along
        // j1; its skin matrix takes off the rest translation (2, 0, 0) turned by the angle.
        const float angle = 0.5f * 3.14159265358979f * seconds;
        const Quaternion rot(0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f));
        const std::string what = "frame " + std::to_string(frame);
        ExpectTransform(instance->GetNodeEntry(1)->mpNode->GetLocalTransform(), rot, {1.0f, 0.0f, 0.0f},
                        (what + " j1").c_str());
        ExpectTransform(instance->GetNodeEntry(2)->mpNode->GetWorldTransform(), rot,
                        {1.0f + std::cos(angle), std::sin(angle), 0.0f}, (what + " j2").c_str());
        ExpectMatrix(instance->GetBoneMatrices()[2], rot, {1.0f - std::cos(angle), -std::sin(angle), 0.0f},
                     (what + " skin j2").c_str());
    };
    for (int32_t frame = 0; frame <= 40; ++frame) {
        GameEngine::AdvanceFrameTime();
        PlaybackController::UpdateAll(kStep, kStep);
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
        if (frame == 0) {
            // The mesh's first request is a full update; from then on the manager's skeleton
            // pass repeats the kind of the last one.
            instance->Update(false, false);
        } else {
            AnimationManager::UpdateAll(AnimationManager::eConsumer_Skeleton);
        }
        EXPECT_EQ(instance->GetLastUpdateFrame(), GameEngine::GetFrameNumber());
        switch (frame) {
        case 0: // the start frame: no advance
        case 8:
        case 16:
        case 24:
            expectFrame(frame, static_cast<float>(frame) / 32.0f);
            break;
        case 40: // wrapped once
            expectFrame(frame, 0.25f);
            break;
        default:
            break;
        }
    }
    // A hidden agent's skeleton is not updated by the manager.
    AgentNamed("man")->mbHidden = true;
    GameEngine::AdvanceFrameTime();
    PlaybackController::UpdateAll(kStep, kStep);
    AnimationManager::UpdateAll(AnimationManager::eConsumer_Skeleton);
    EXPECT_NE(instance->GetLastUpdateFrame(), GameEngine::GetFrameNumber());
    AgentNamed("man")->mbHidden = false;
    // A killed controller leaves the pose mixer through the manager.
    controller->Kill();
    AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
    EXPECT_EQ(manager->GetControllerCount(), 0);
    EXPECT_EQ(instance->GetPoseMixer()->GetActiveCount() + instance->GetPoseMixer()->GetPendingCount(), 0);
}

TEST_F(SkeletonInstanceTest, AHomogenousResetReturnsTheJointsToTheirSkeletonsEntries) {
    OpenWith("room.scene", {{"man", true}});
    SkeletonInstance* instance = InstanceOf("man");
    ASSERT_NE(instance, nullptr);
    Skeleton* chain = mhChain.GetObject();
    // j2's entry holds the homogenous flag itself: the reset gives it back.
    chain->mEntries[2].mFlags.mFlags = SklNodeData::eFlag_Homogenous;
    SklNodeData* j0 = instance->GetNodeEntry(0);
    SklNodeData* j1 = instance->GetNodeEntry(1);
    SklNodeData* j2 = instance->GetNodeEntry(2);
    ASSERT_TRUE(j0->PrepareTranslationMode(true, Vector3(1.0f, 1.0f, 1.0f)));
    ASSERT_TRUE(j1->PrepareTranslationMode(false, Vector3(2.0f, 3.0f, 4.0f)));
    ASSERT_TRUE(j2->PrepareTranslationMode(false, Vector3(5.0f, 5.0f, 5.0f)));
    j1->mRestXform = Transform(Quaternion(0.0f, 0.0f, kHalf, kHalf), Vector3(7.0f, 7.0f, 7.0f));

    // No skeleton: nothing changes.
    instance->ResetHomogenousInfo(Handle<Skeleton>());
    EXPECT_EQ(j1->mFlags, SklNodeData::eFlag_BlendFromCurrent | SklNodeData::eFlag_NonHomogenous);
    EXPECT_EQ(j1->mTranslationScale, Vector3(2.0f, 3.0f, 4.0f));

    // Another skeleton resets only the joints of its names, from its own entries: its "j1" is
    // five units long, and its translations are scaled unevenly, which gives it a rotation
    // from animation to bone space.
    const Handle<Skeleton> other = AddSkeleton("other.skl", {{"j1", -1, {3.0f, 4.0f, 0.0f}}});
    ASSERT_NE(other.GetObject(), nullptr);
    other.GetObject()->mEntries[0].mAnimTranslationScale = Vector3(2.0f, 1.0f, 1.0f);
    instance->ResetHomogenousInfo(other);
    const Skeleton::Entry& otherJ1 = other.GetObject()->mEntries[0];
    EXPECT_NEAR(otherJ1.mBoneLength, 5.0f, kTolerance);
    EXPECT_LT(std::fabs(otherJ1.mAnimToBoneRotation.w), 1.0f - kTolerance);
    EXPECT_EQ(j1->mFlags, 0) << "the entry's flags: neither mode";
    EXPECT_EQ(j1->mTranslationScale, Vector3(5.0f, 5.0f, 5.0f));
    EXPECT_EQ(j1->mTranslationRotation, otherJ1.mAnimToBoneRotation);
    ExpectTransform(j1->mRestXform, Quaternion::Identity, {3.0f, 4.0f, 0.0f}, "j1 rest from the other");
    EXPECT_EQ(j0->mFlags & 0xC, SklNodeData::eFlag_Homogenous) << "no j0 there: untouched";
    EXPECT_EQ(j2->mFlags & 0xC, SklNodeData::eFlag_NonHomogenous);

    // Its own skeleton: every joint back to its entry's rest transform, flags and scale.
    ASSERT_TRUE(j1->PrepareTranslationMode(false, Vector3(2.0f, 3.0f, 4.0f)));
    instance->ResetHomogenousInfo(mhChain);
    for (int32_t i = 0; i < 3; ++i) {
        const Skeleton::Entry& entry = chain->mEntries[i];
        SklNodeData* record = instance->GetNodeEntry(i);
        EXPECT_EQ(record->mFlags, static_cast<int32_t>(entry.mFlags.mFlags)) << i;
        ExpectTransform(record->mRestXform, entry.mRestXform.mRot, entry.mRestXform.mTrans, "rest");
        const float scale = entry.mBoneLength > 1e-6f ? entry.mBoneLength : 1.0f;
        EXPECT_EQ(record->mTranslationScale, Vector3(scale, scale, scale)) << i;
    }
    ExpectTransform(j1->mRestXform, Quaternion::Identity, {1.0f, 0.0f, 0.0f}, "j1 rest");
    EXPECT_EQ(j0->mTranslationScale, Vector3(1.0f, 1.0f, 1.0f)) << "length 0: unscaled";
    // The modes are free to be chosen again, but for j2, whose entry holds homogenous.
    EXPECT_TRUE(j0->PrepareTranslationMode(false, Vector3(1.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(j1->PrepareTranslationMode(true, Vector3(1.0f, 1.0f, 1.0f)));
    EXPECT_FALSE(j2->PrepareTranslationMode(false, Vector3(1.0f, 1.0f, 1.0f)));
}

// What the engine holds in its heaps, pools and the thread's scratch area.
struct MemoryInUse {
    int64_t mEngineHeap = 0;
    uint64_t mSkeletonHeap = 0;
    int64_t mSkeletonFallback = 0;
    uint64_t mNodes = 0;
    uint64_t mValueInfos = 0;
    uint64_t mControllers = 0;
    int32_t mScratchTop = 0;

    static MemoryInUse Now() {
        SkeletonMatrixHeap::Validate();
        MemoryInUse now;
        now.mEngineHeap = EngineHeap::GetBytesInUse();
        now.mSkeletonHeap = SkeletonMatrixHeap::GetUsedBytes();
        now.mSkeletonFallback = SkeletonMatrixHeap::GetFallbackBytes();
        now.mNodes = Node::GetObjectPool().GetUsedBytes();
        now.mValueInfos = AnimationMixerValueInfo::GetObjectPool().GetUsedBytes();
        now.mControllers = PlaybackController::GetObjectPool().GetUsedBytes();
        now.mScratchTop = ThreadScratchGetMark();
        return now;
    }
    static void ExpectSame(const MemoryInUse& after, const MemoryInUse& before, const char* when) {
        EXPECT_EQ(after.mEngineHeap, before.mEngineHeap) << "engine heap " << when;
        EXPECT_EQ(after.mSkeletonHeap, before.mSkeletonHeap) << "skeleton heap " << when;
        EXPECT_EQ(after.mSkeletonFallback, before.mSkeletonFallback) << "skeleton fallback " << when;
        EXPECT_EQ(after.mNodes, before.mNodes) << "node pool " << when;
        EXPECT_EQ(after.mValueInfos, before.mValueInfos) << "value info pool " << when;
        EXPECT_EQ(after.mControllers, before.mControllers) << "controller pool " << when;
        EXPECT_EQ(after.mScratchTop, before.mScratchTop) << "scratch top " << when;
    }
};

TEST_F(SkeletonInstanceTest, AHundredSkeletalAgentsOpenedAndClosedLeaveThePoolsScratchAndHeapsAsTheyWere) {
    test::ScratchAreaForTest area;
    OpenWith("warmup.scene", {{"warm", true}});
    InstanceOf("warm")->Update(false, true);
    Scene::CloseAll();
    Frame();
    // Two pose values at two priorities for every agent, mixed by its pose mixer.
    std::unique_ptr<SkeletonPoseValue> low(TurnJ1(Quaternion::Identity));
    std::unique_ptr<SkeletonPoseValue> high(TurnJ1(Quaternion(0.0f, 0.0f, kHalf, kHalf)));
    std::vector<std::pair<const char*, bool>> agents;
    std::vector<std::string> names;
    names.reserve(100);
    for (int32_t i = 0; i < 100; ++i) {
        names.push_back("a" + std::to_string(i));
    }
    for (const std::string& name : names) {
        agents.emplace_back(name.c_str(), true);
    }
    // The scene resource is made once and opened and closed each round, as a game goes back
    // to a room. (Making a new scene object under the same cache name each round would leave
    // the previous one behind: the cache attaches the new object to its record and does not
    // destroy the old.)
    MakeWith("crowd.scene", agents);
    const auto crowd = [&](bool checkSteadyFrames) {
        const MemoryInUse before = MemoryInUse::Now();
        Open("crowd.scene");
        std::vector<Ptr<PlaybackController>> controllers;
        for (const std::string& name : names) {
            SkeletonInstance* instance = InstanceOf(name.c_str());
            ASSERT_NE(instance, nullptr);
            for (SkeletonPoseValue* value : {low.get(), high.get()}) {
                Ptr<PlaybackController> controller(new PlaybackController());
                controller->mLength = 1.0f;
                controller->SetPriority(value == high.get() ? 1 : 0);
                controller->mContribution = 0.5f;
                ASSERT_TRUE(instance->AddValue(controller.Get(), value, HandleBase(), nullptr));
                controller->Play();
                controllers.push_back(controller);
            }
        }
        const auto steadyFrame = [&] {
            PlaybackController::UpdateAll(1.0f / 30.0f, 1.0f / 30.0f);
            for (const std::string& name : names) {
                InstanceOf(name.c_str())->Update(false, true);
            }
        };
        for (int32_t frame = 0; frame < 5; ++frame) {
            steadyFrame();
        }
        EXPECT_GT(SkeletonMatrixHeap::GetUsedBytes(), before.mSkeletonHeap);
        EXPECT_GT(AnimationMixerValueInfo::GetObjectPool().GetUsedBytes(), before.mValueInfos);
        if (checkSteadyFrames) {
            // A steady frame (controllers, pose mixing, joints, skin matrices) takes nothing
            // from the engine heap and gives back all the scratch it cuts.
            const MemoryInUse steady = MemoryInUse::Now();
            for (int32_t frame = 0; frame < 10; ++frame) {
                steadyFrame();
            }
            MemoryInUse::ExpectSame(MemoryInUse::Now(), steady, "after steady frames");
        }
        for (size_t i = 0; i < controllers.size(); ++i) {
            InstanceOf(names[i / 2].c_str())->RemoveController(controllers[i].Get());
        }
        controllers.clear();
        Scene::CloseAll();
        Frame();
        PlaybackController::UpdateAll(0.0f, 0.0f);
        PlaybackController::DeleteUnreferenced();
    };
    // The first round grows the engine's tables and pools to their working size; every later
    // round gives back exactly what it takes, so the tenth leaves what the second found.
    crowd(false);
    const MemoryInUse afterFirst = MemoryInUse::Now();
    crowd(true);
    MemoryInUse::ExpectSame(MemoryInUse::Now(), afterFirst, "after the second round");
    for (int32_t round = 3; round <= 10; ++round) {
        crowd(false);
    }
    MemoryInUse::ExpectSame(MemoryInUse::Now(), afterFirst, "after the tenth round");
}

} // namespace skeleton_instance_test

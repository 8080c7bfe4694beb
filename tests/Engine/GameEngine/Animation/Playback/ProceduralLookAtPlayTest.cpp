// The playing look-at: the chore operation (the key callbacks' values, the target name with
// "default" replaced, the private node between the host joint and its parent, the direct value
// in private-node and pose modes, the axis value and its controllers, nothing offered without
// rotation or axes, the joint chain made afresh when the look-at is added again, values offered
// once per controller); the angles measured on a scene of two agents against the hand-worked
// table; the fade over the fade time under a stepped clock, held while the scene's time stands and
// inactive while it is hidden; the axis controllers scrubbed to (weight + 1) / 2 and resting at
// half their length when inactive, for animation and chore axes; the agent keys, ignored without
// a walk animator; the staged rate limit and the host frame of each compute stage (with a
// stand-in walk animator's stored pose), the idle stage's pose hand-off; the forced constraint
// through the chore functions' hook; the dependency entry.
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"

#include "Core/Math/MathConstants.h"
#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtInstance.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtValues.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "PlatformClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace procedural_look_at_play_test {

// Time moves here only through AdvanceMs, so a test decides how long a frame lasts. Milliseconds
// and counter both come from one tick count at a million ticks per second and therefore cannot
// drift apart: AdvanceMs(100) adds 100000 ticks, which is 0.1 s by either reading.
class SteppedClock final : public PlatformClock {
public:
    uint32_t GetTimeMs() override { return static_cast<uint32_t>(mTicks.load() / 1000); }
    uint64_t GetCounter() override { return mTicks.load(); }
    uint64_t GetCounterFrequency() override { return 1000000; }
    void AdvanceMs(uint64_t ms) { mTicks += ms * 1000; }

private:
    // The count starts at one second, so the first readings are 1000 ms and 1000000 ticks rather
    // than zero.
    std::atomic<uint64_t> mTicks{1000000};
};

// The stand-in walk animator: every agent named in gWalkers has one, holding one stored pose.
std::vector<Agent*> gWalkers;
int gStoredPoses = 0;
int gClearedPoses = 0;
// Compares pointers, so an agent counts as walking from the moment a test pushes it. A test that
// wants the walk animator seen while the look-at is being added must push before calling Add.
bool HasWalker(Agent* agent) {
    for (Agent* walker : gWalkers) {
        if (walker == agent) {
            return true;
        }
    }
    return false;
}
void StorePose(Agent*, const SkeletonPose&) {
    ++gStoredPoses;
}
void ClearPose(Agent*) {
    ++gClearedPoses;
}
// One pose answers for whichever agent is asked about; null stands for a walk animator that has
// stored nothing yet.
const SkeletonPose* gpStoredPose = nullptr;
const SkeletonPose* GetPose(Agent*) {
    return gpStoredPose;
}

// A unit direction yaw degrees toward +X and pitch degrees up.
Vector3 Direction(float yaw, float pitch) {
    // Yaw 0 and pitch 0 give (0, 0, 1), the way an unturned joint faces in these tests. Yaw 90
    // gives (1, 0, 0), and pitch 45 gives about (0, 0.707, 0.707). The length stays 1, so
    // multiplying by 5 puts a target five units away.
    return {std::sin(yaw * kRadiansPerDegree) * std::cos(pitch * kRadiansPerDegree),
            std::sin(pitch * kRadiansPerDegree),
            std::cos(yaw * kRadiansPerDegree) * std::cos(pitch * kRadiansPerDegree)};
}

// Limits are in degrees, with the maximum before the minimum in both pairs and left-right before
// up-down. The constraint is default-constructed first, so a field not assigned here keeps its
// default.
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

// Plays look-ats from Ann towards Bob without running a whole chore: it builds by hand the agent
// instance, resource and controller that the add operation expects in its context. Tests adjust
// the resource's keys, call Add, move Bob and then evaluate the values directly.
class LookAtPlayTest : public chore_test::ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        // The stepped clock goes in before FrameClock starts, so that the frame clock's first
        // reading and the later ones come from the same source.
        PlatformSetClock(&mClock);
        FrameClock::Start();
        GameEngine::SetTimeScale(1.0f);
        gWalkers.clear();
        gStoredPoses = 0;
        gClearedPoses = 0;
        // The hook table is shared by the whole process, hence the full reset in TearDown. With
        // gWalkers empty, the look-at sees no walk animator although the hooks are set.
        LookAtWalkAnimatorHooks& hooks = LookAtWalkAnimatorHooks::Get();
        hooks.mpHasWalkAnimator = &HasWalker;
        hooks.mpStoreLookAtPose = &StorePose;
        hooks.mpClearLookAtPose = &ClearPose;
        hooks.mpGetLookAtPose = &GetPose;
        gpStoredPose = nullptr;
        PreferenceSwitches::ResetToInitialValues();
        OpenScene("look.scene", {"Ann", "Bob"});
        mpAnn = Find("Ann");
        mpBob = Find("Bob");
        // A fatal failure inside OpenScene returns from that helper alone, so these checks are
        // what stops SetUp before a missing agent is dereferenced.
        ASSERT_NE(mpAnn, nullptr);
        ASSERT_NE(mpBob, nullptr);
        // Ann's skeleton: root, neck, Head, all at her origin.
        auto* skeleton = new Skeleton();
        const char* names[] = {"root", "neck", "Head"};
        for (int32_t i = 0; i < 3; ++i) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(names[i]);
            // Entries are stored parent first: root gets parent -1, neck gets 0 and Head gets 1.
            // Bone index 2 in the tests below therefore means Head.
            entry.mParentIndex = i - 1;
            skeleton->mEntries.Push(entry);
        }
        mhSkeleton = Handle<Skeleton>(CacheLoaded("ann.skl", skeleton));
        // The instance is built under Ann's own node, so her place and facing carry over to the
        // joints. It has to exist before any Add, which looks up the host joint in it.
        mpSkeleton = skeleton->CreateInstance(mpAnn, mpAnn->mpNode.Get(), mhSkeleton);
        ASSERT_NE(mpSkeleton, nullptr);
        mRole.mAgentName = String("Ann");
        mAgentInst.SetAgent(&mRole, mpAnn);
        mController = Ptr<PlaybackController>(new PlaybackController());
        // The context holds plain pointers to fixture members. Tests that need another controller,
        // resource or agent instance either copy the context or point the field back before the
        // replacement goes away.
        mContext.mpAgentInst = &mAgentInst;
        mContext.mpResource = &mResource;
        mContext.mpController = mController.Get();
        Keys().SetKeyValue(Symbol("Target Agent"), String("Bob"));
        Keys().SetKeyValue(Symbol("Target Agent Node"), String());
        Keys().SetKeyValue(Symbol("Host Agent Node"), String("Head"));
        DCArray<Procedural_LookAt::Constraint> constraints;
        // One default constraint is the starting point for all tests of this fixture. The expected
        // values below show its limits: 30 degrees to the side, 35 up and 20 down.
        constraints.Push(Procedural_LookAt::Constraint());
        Keys().SetKeyValue(Symbol("Constraints"), constraints);
    }
    void TearDown() override {
        // The fixture's own reference goes first, then the remaining controllers are killed while
        // the scene and its agents still exist; ChoreFixture::TearDown comes last.
        mController = nullptr;
        PlaybackController::KillAll();
        LookAtWalkAnimatorHooks::Get() = LookAtWalkAnimatorHooks();
        PreferenceSwitches::ResetToInitialValues();
        // The clock is a member of this fixture, so the platform must stop pointing at it before
        // the fixture is destroyed.
        PlatformSetClock(nullptr);
        ChoreFixture::TearDown();
    }
    // Builds a scene with an agent of the scene's own name plus the given ones, and drives the
    // load to its end in place. The request is only queued by RequestAdd; ProcessPendingRequests
    // and UpdatePending then have to run before Find can be relied on. It returns void because
    // ASSERT_TRUE needs that.
    void OpenScene(const std::string& name, const std::vector<std::string>& agents) {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), Handle<PropertySet>());
        for (const std::string& agent : agents) {
            AddEntry(scene, agent);
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        ::Agent::UpdatePending();
        mpScene = scene;
        ASSERT_TRUE(scene->IsActive());
    }
    static ::Agent* Find(const char* name) { return ::Agent::Find(Symbol(name), nullptr, true); }
    PropertySet& Keys() { return mResource.mResourceProperties; }

    // Runs the same meta operation that a chore uses to put a resource into its instance, with
    // mContext as the operation's data. Calling it twice on one look-at plays it again through the
    // same controller.
    int32_t Add(Procedural_LookAt& lookAt) {
        return Meta::PerformOperation(&lookAt, GetMetaClassDescription<Procedural_LookAt>(), nullptr,
                                      MetaOperation_AddToChoreInst, &mContext);
    }
    // Looks in the fixture's mController under the empty name. Tests that play through a
    // controller of their own have to query that one instead.
    Procedural_LookAt_InstanceData* Instance() {
        return mController->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    }
    // The mixer of the agent instance holding values of that name, or null.
    AnimationMixerBase* MixerOf(const char* name) {
        // FindValue searches the agent instance's animation by value name, so null means that
        // nothing was offered under that name. EntryCount turns this null into 0.
        AnimationValueInterfaceBase* value = mAgentInst.GetAnimation().FindValue(Symbol(name), nullptr, 0, 0);
        return value != nullptr ? value->GetAnimationMixer() : nullptr;
    }
    static int32_t EntryCount(AnimationMixerBase* mixer) {
        // A freshly offered value may still be waiting to be activated, so both lists count.
        // Looking at the active ones alone could miss an entry that was just added.
        return mixer != nullptr ? mixer->GetActiveCount() + mixer->GetPendingCount() : 0;
    }
    // Ann's joints sit at her origin, so a world point for Bob is also the vector from Head to the
    // target, and Direction(45, 0) * 5 means 45 degrees to the side.
    void PlaceBob(const Vector3& point) { mpBob->mpNode->SetWorldPosition(point, true); }
    // One frame of the stepped clock (100 ms, the largest frame delta).
    void Step() {
        // The clock moves first and the frame time is taken afterwards; the other way round the
        // frame would not see these 100 ms.
        mClock.AdvanceMs(100);
        GameEngine::AdvanceFrameTime();
    }
    // The private-node value's record for contribution 1.
    ComputedValue<Transform> EvaluateDirect(Procedural_LookAt& lookAt) {
        return EvaluateDirect(*lookAt.GetLookAtValue());
    }
    // Both contributions start at 0.5, a figure that is neither inactive nor full. A test that
    // reads 0 or 1 afterwards therefore knows that ComputeValue wrote it and did not just leave
    // the record alone.
    ComputedValue<Transform> EvaluateDirect(Procedural_LookAt_Value& value) {
        ComputedValue<Transform> record;
        record.mTranslationContribution = 0.5f;
        record.mRotationContribution = 0.5f;
        const float one = 1.0f;
        value.ComputeValue(&record, mController.Get(), 0.0f, &one);
        return record;
    }

    // Declared first and so destroyed last among these members, after everything that might still
    // read the time.
    SteppedClock mClock;
    // Holds the look-ats' key callbacks, so it outlives them.
    ChoreResource mResource;
    // The look-ats outlive the agent instance whose mixers hold their values (a chore instance
    // keeps its chore, and so its look-ats, while its agent instances live).
    Procedural_LookAt mLookAt;
    // Used by the test that plays one look-at after another through separate controllers. It is a
    // member, not a local, so that it too outlives mAgentInst.
    Procedural_LookAt mSecondLookAt;
    Scene* mpScene = nullptr;
    ::Agent* mpAnn = nullptr;
    ::Agent* mpBob = nullptr;
    Handle<Skeleton> mhSkeleton;
    SkeletonInstance* mpSkeleton = nullptr;
    // mAgentInst is given the address of this role, so the role is declared before it and
    // destroyed after it.
    ChoreAgent mRole;
    ChoreAgentInst mAgentInst;
    Ptr<PlaybackController> mController;
    ChoreResourceSetupContext mContext;
};

TEST_F(LookAtPlayTest, PrivateNodeModeHangsANodeAboveTheHostJointAndOffersAJointValue) {
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    EXPECT_EQ(lookAt.mHostNode, String("Head"));
    EXPECT_EQ(lookAt.mTargetAgent, String("Bob"));
    EXPECT_EQ(lookAt.mConstraints.GetSize(), 1);
    Procedural_LookAt_InstanceData* instance = Instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->mpHostAgent.Get(), mpAnn);
    EXPECT_EQ(instance->mpSkeletonInstance.Get(), mpSkeleton);
    EXPECT_EQ(instance->mTargetAgentName, String("Bob"));
    // The chain runs from the host joint up to the root: Head is 2, neck 1 and root 0.
    EXPECT_EQ(instance->mJointChain, (std::vector<int32_t>{2, 1, 0}));

    // The private node sits between neck and Head.
    SklExtraNodeData* extra = mpSkeleton->FindOrAddExtraNode(Symbol("Head:procedural look"), false);
    ASSERT_NE(extra, nullptr);
    SklNodeData* head = mpSkeleton->FindNodeEntry(Symbol("Head"));
    SklNodeData* neck = mpSkeleton->FindNodeEntry(Symbol("neck"));
    // The order neck, private node, Head is what lets the look-at turn Head: a rotation written to
    // the private node carries its child along, while the animated local rotation of Head stays
    // untouched.
    EXPECT_EQ(head->mpNode->GetParent(), extra->mpNode.Get());
    EXPECT_EQ(extra->mpNode->GetParent(), neck->mpNode.Get());
    EXPECT_EQ(extra->mFlags & SklNodeData::eFlag_BlendFromCurrent, 0);

    Procedural_LookAt_Value* value = lookAt.GetLookAtValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->mName, Symbol("Head:procedural look"));
    // Kind 3 goes with a Transform for a single joint and kind 8 with a SkeletonPose. Kind and
    // class description must agree, since the mixer that holds the value evaluates it into a
    // record of that type.
    EXPECT_EQ(value->GetValueKindByte(), 3u);
    EXPECT_EQ(value->GetValueClassDescription(), GetMetaClassDescription<Transform>());
    // Without the Owned flag the value stays the look-at's property and the mixer merely borrows
    // it. That is why the look-ats must outlive the agent instance.
    EXPECT_EQ(value->mFlags & AnimationValueInterfaceBase::eValueFlag_Owned, 0u);
    EXPECT_NE(value->mFlags & AnimationValueInterfaceBase::eValueFlag_MixMode1, 0u);
    EXPECT_EQ(EntryCount(MixerOf("Head:procedural look")), 1);

    // A new host node renames the look-at's value and switches it to a pose value at once. The
    // value the joint mixer holds is still evaluated as a Transform there: it keeps its kind,
    // contributes nothing, and a new value takes its place.
    Keys().SetKeyValue(Symbol("Use Private Node"), false); // a new key: read at the next play
    // The mode is switched before the host is renamed, so the replacement comes out as a pose
    // value for joint neck and not as the Transform value of another private node.
    lookAt.SetUsePrivateNode(false);
    Keys().SetKeyValue(Symbol("Host Agent Node"), String("neck"));
    lookAt.SetHostNodeKey(String("neck"));
    Procedural_LookAt_Value* switched = lookAt.GetLookAtValue();
    ASSERT_NE(switched, nullptr);
    EXPECT_EQ(switched->mName, Symbol("SkeletonPose"));
    EXPECT_EQ(switched->mJointName, Symbol("neck"));
    EXPECT_EQ(switched->GetValueKindByte(), 8u);
    EXPECT_NE(switched->mFlags & AnimationValueInterfaceBase::eValueFlag_Homogeneous, 0u);
    EXPECT_EQ(switched->GetValueClassDescription(), GetMetaClassDescription<SkeletonPose>());
    EXPECT_EQ(switched->mFlags & AnimationValueInterfaceBase::eValueFlag_Owned, 0u);

    // The old pointer may still be used because the joint mixer holds that value. The switch must
    // therefore produce a second object; changing the first one in place would make the mixer read
    // a pose value as a Transform.
    ASSERT_NE(switched, value);
    EXPECT_EQ(value->GetValueKindByte(), 3u);
    EXPECT_EQ(value->GetValueClassDescription(), GetMetaClassDescription<Transform>());
    // Twenty degrees lies within the 30 degree limit, so a value still in use would turn the joint
    // here. The zero contributions below show that the old value has been retired, not that it had
    // nothing to look at.
    PlaceBob(Direction(20.0f, 0.0f) * 5.0f);
    const ComputedValue<Transform> held = EvaluateDirect(*value);
    EXPECT_EQ(held.mRotationContribution, 0.0f);
    EXPECT_EQ(held.mTranslationContribution, 0.0f);
    EXPECT_EQ(EntryCount(MixerOf("Head:procedural look")), 1);

    // Played again, the new value joins the pose mixer; the joint mixer keeps the old one.
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    EXPECT_EQ(EntryCount(MixerOf("SkeletonPose")), 1);
    EXPECT_EQ(EntryCount(MixerOf("Head:procedural look")), 1);
}

TEST_F(LookAtPlayTest, ThePrivateNodePlaysInTheHostJointsResourceGroups) {
    // Entry 2 is Head. The group is set before Add because the private node is made during that
    // call and takes over the memberships of its host joint then.
    mhSkeleton.GetObject()->mEntries[2].mResourceGroupMembership[Symbol("face")] = 1.0f;
    mResource.mResourceGroupInclude[Symbol("face")] = 1.0f;
    ASSERT_EQ(Add(mLookAt), MetaOpResult_Succeed);
    SklExtraNodeData* extra = mpSkeleton->FindOrAddExtraNode(Symbol("Head:procedural look"), false);
    ASSERT_NE(extra, nullptr);
    // Exactly the host's one group arrives at the private node. Without it, a resource limited to
    // the face group would have no claim on the node and the look-at would be left out.
    EXPECT_EQ(extra->mResourceGroupMembership.size(), 1u);
    EXPECT_EQ(EntryCount(MixerOf("Head:procedural look")), 1) << "offered within the host joint's group";
}

TEST_F(LookAtPlayTest, PoseModeWritesTheHostBoneAtTheFadeWeightedContribution) {
    Keys().SetKeyValue(Symbol("Use Private Node"), false);
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    Procedural_LookAt_Value* value = lookAt.GetLookAtValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->mName, Symbol("SkeletonPose"));
    EXPECT_EQ(value->mJointName, Symbol("Head"));
    EXPECT_EQ(value->GetValueKindByte(), 8u);
    EXPECT_EQ(mpSkeleton->FindOrAddExtraNode(Symbol("Head:procedural look"), false), nullptr);
    EXPECT_EQ(EntryCount(MixerOf("SkeletonPose")), 1);

    PlaceBob(Direction(45.0f, 0.0f) * 5.0f);
    // The scratch is handed to each pose's Allocate and is declared before the poses, so it is
    // destroyed after them.
    SkeletonPoseScratch scratch;
    SkeletonPose pose;
    pose.Init(mhSkeleton.GetObject());
    pose.Allocate(scratch, false);
    // Contributions are indexed by bone, so 0.6 belongs to Head. The neighbours are given 1 on
    // purpose: neck must still end with weight 0, because a look-at writes its host bone alone.
    const float contributions[4] = {1.0f, 1.0f, 0.6f, 1.0f};
    value->ComputeValue(&pose, mController.Get(), 0.0f, contributions);
    // The fade is complete here, so its factor is 1 and the written weight is 1 * 0.6. One written
    // bone out of three makes the coverage partial.
    EXPECT_NEAR(pose.mpBoneWeights[2], 0.6f, 1e-6f);
    EXPECT_EQ(pose.mpBoneWeights[1], 0.0f);
    EXPECT_EQ(pose.mCoverage, SkeletonPose::ePoseCoverage_Partial);
    const Transform head = SkeletonPose::GetBoneTransform(pose.mpTransforms, 2);
    // Rotating the unturned forward axis by the bone's rotation gives the direction Head now
    // faces: Bob stands at 45 degrees, yet the result is about (0.5, 0, 0.866).
    const Vector3 forward = Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), head.mRot);
    EXPECT_NEAR(forward.x, std::sin(30.0f * kRadiansPerDegree), 1e-4f)
        << "clamped to the constraint's 30 degrees";
    EXPECT_NEAR(forward.z, std::cos(30.0f * kRadiansPerDegree), 1e-4f);

    // A bone below the contribution threshold is not written.
    const float none[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    SkeletonPose empty;
    empty.Init(mhSkeleton.GetObject());
    empty.Allocate(scratch, false);
    value->ComputeValue(&empty, mController.Get(), 0.0f, none);
    EXPECT_EQ(empty.mpBoneWeights[2], 0.0f);
    EXPECT_EQ(empty.mCoverage, SkeletonPose::ePoseCoverage_None);
}

TEST_F(LookAtPlayTest, WithoutRotationOrAxesNothingIsOffered) {
    Keys().SetKeyValue(Symbol("Rotate Host Node"), false);
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    // With rotation switched off there is no direct value, and with neither axis set there is no
    // axis value either. The instance data is created all the same, so callers must expect an
    // instance whose mpAnimatedValue is null.
    EXPECT_EQ(lookAt.GetLookAtValue(), nullptr);
    EXPECT_EQ(mAgentInst.GetAnimation().mValues.GetSize(), 0);
    ASSERT_NE(Instance(), nullptr);
    EXPECT_EQ(Instance()->mpAnimatedValue.Get(), nullptr);
}

TEST_F(LookAtPlayTest, DefaultInTheTargetNameBecomesThePlayingAgent) {
    struct NameCase {
        const char* mTarget;
        bool mbWithAgent;
        const char* mResolved;
    };
    // The first row replaces the word and keeps the rest of the name. The second shows that the
    // match respects case, since the capitals stay as they are. In the third there is no agent
    // whose name could be put in, so the text passes unchanged.
    const NameCase cases[] = {
        {"Default_Eyes", true, "Ann_Eyes"},
        {"DEFAULT", true, "DEFAULT"},
        {"Default_Eyes", false, "Default_Eyes"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.mTarget);
        Keys().SetKeyValue(Symbol("Target Agent"), String(c.mTarget));
        Procedural_LookAt lookAt; // outlives inst, whose mixers hold its value
        ChoreAgentInst inst;
        inst.SetAgent(&mRole, c.mbWithAgent ? mpAnn : nullptr);
        Ptr<PlaybackController> controller(new PlaybackController());
        // A copy of the context keeps the fixture's own pointing at mAgentInst and mController,
        // while this round's instance and controller live only for one pass of the loop.
        ChoreResourceSetupContext context = mContext;
        context.mpAgentInst = &inst;
        context.mpController = controller.Get();
        EXPECT_EQ(Meta::PerformOperation(&lookAt, GetMetaClassDescription<Procedural_LookAt>(), nullptr,
                                         MetaOperation_AddToChoreInst, &context),
                  MetaOpResult_Succeed);
        auto* instance = controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->mTargetAgentName, String(c.mResolved));
        EXPECT_EQ(instance->mpHostAgent.Get() != nullptr, c.mbWithAgent);
        // The values are offered with or without an agent.
        EXPECT_NE(lookAt.GetLookAtValue(), nullptr);
        // Ends the controller while the look-at and the agent instance of this round still exist;
        // locals are destroyed in reverse order right after.
        controller->Kill();
    }
}

TEST_F(LookAtPlayTest, AReplayedLookAtRebuildsItsChainAndOffersItsValuesOnce) {
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    Procedural_LookAt_Value* value = lookAt.GetLookAtValue();
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    // Were the chain extended instead of rebuilt, the second play would leave {2, 1, 0, 2, 1, 0}
    // and the joints would be applied twice.
    EXPECT_EQ(Instance()->mJointChain, (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(lookAt.GetLookAtValue(), value) << "the live value is reused";
    EXPECT_EQ(EntryCount(MixerOf("Head:procedural look")), 1);
    // The skeleton's dependency list must not grow on a replay either: one instance, one entry.
    EXPECT_EQ(mpSkeleton->mDependencies.GetCount(), 1);
}

TEST_F(LookAtPlayTest, AChoreResourceGoingUnbindsTheSharedLookAtItPlayed) {
    // A look-at file stays loaded while the chores that name it come and go.
    auto* shared = new Procedural_LookAt();
    const Handle<Procedural_LookAt> handle(CacheLoaded("shared.look", shared));
    // The second round matters as much as the first: after a resource has gone, the same look-at
    // must be able to bind to the next one.
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Held by pointer so that the test can destroy the resource while the look-at lives on.
        // The look-at keeps a bare pointer to the resource's properties, which would dangle if the
        // resource did not clear it as it goes.
        auto resource = std::make_unique<ChoreResource>();
        resource->SetResourceHandle(handle);
        resource->mResourceProperties.SetKeyValue(Symbol("Host Agent Node"), String("Head"));
        ChoreResourceSetupContext context = mContext;
        context.mpResource = resource.get();
        ASSERT_EQ(Meta::PerformOperation(shared, GetMetaClassDescription<Procedural_LookAt>(), nullptr,
                                         MetaOperation_AddToChoreInst, &context),
                  MetaOpResult_Succeed);
        EXPECT_EQ(shared->GetResourceProperties(), &resource->mResourceProperties);
        resource.reset();
        EXPECT_EQ(shared->GetResourceProperties(), nullptr);
    }
}

TEST_F(LookAtPlayTest, ALookAtFromItsOwnFileStaysLoadedWhileItsControllerPlays) {
    // The mixers borrow the look-at's direct value: its record may not be purged under them.
    auto* shared = new Procedural_LookAt();
    const Handle<Procedural_LookAt> handle(CacheLoaded("held.look", shared));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // The record has to be purgeable for the test to mean anything: otherwise UnloadObject could
    // refuse for that reason and not because of the controller's lock.
    record->SetNonPurgable(false);
    ChoreResource resource;
    resource.SetResourceHandle(handle);
    resource.mResourceProperties.SetKeyValue(Symbol("Host Agent Node"), String("Head"));
    ChoreResourceSetupContext context = mContext;
    context.mpResource = &resource;
    for (int32_t round = 0; round < 2; ++round) {
        ASSERT_EQ(Meta::PerformOperation(shared, GetMetaClassDescription<Procedural_LookAt>(), nullptr,
                                         MetaOperation_AddToChoreInst, &context),
                  MetaOpResult_Succeed);
    }
    // Two rounds of adding through the same controller leave a count of 1, not 2. A second lock
    // would need a second release, and ReleaseResourceLocks below is called once.
    EXPECT_EQ(record->GetLockCount(), 1) << "one lock per controller, also when added again";
    EXPECT_FALSE(record->UnloadObject());
    EXPECT_EQ(record->GetObjectPointer(), shared);
    // The lock belongs to the controller and ends with this call; from here on nothing but the
    // purge setting decides whether the record can be unloaded, so the setting is put back right
    // after.
    mController->ReleaseResourceLocks();
    EXPECT_EQ(record->GetLockCount(), 0);
    record->SetNonPurgable(true);
    // The cached look-at outlives this test's agent instance only until the fixture empties the
    // cache: take its value out of the mixers first, as the controller's end would.
    mAgentInst.GetAnimation().Clear();
}

TEST_F(LookAtPlayTest, AnglesOnTheSceneMatchTheHandWorkedTable) {
    struct Case {
        const char* mName;
        std::vector<Procedural_LookAt::Constraint> mConstraints;
        Vector3 mTarget;
        float mLR, mUD, mLRWeight, mUDWeight;
    };
    const Procedural_LookAt::Constraint standard;
    // Weights are the final angle divided by a limit: 45 to the side is clamped to 30 and gives 30
    // / 30 = 1, while 10 down gives -10 / 20 = -0.5. A target straight behind yields zero rather
    // than a clamped 30, and an empty constraint list yields zero as well.
    const std::vector<Case> cases = {
        {"straight ahead", {standard}, {0, 0, 5}, 0, 0, 0, 0},
        {"45 to the side", {standard}, Direction(45, 0) * 5.0f, 30, 0, 1, 0},
        {"45 up", {standard}, Direction(0, 45) * 5.0f, 0, 35, 0, 1},
        {"10 down", {standard}, Direction(0, -10) * 5.0f, 0, -10, 0, -0.5f},
        {"behind", {standard}, {0, 0, -5}, 0, 0, 0, 0},
        {"two constraints",
         {MakeConstraint(30, -30, 10, -10, 7, 7), MakeConstraint(5, -5, 60, -60, 1, 2)},
         Direction(20, 45) * 5.0f,
         21,
         47,
         21.0f / 5.0f,
         47.0f / 60.0f},
        {"none", {}, Direction(60, 30) * 5.0f, 0, 0, 0, 0},
    };
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    Procedural_LookAt_InstanceData* instance = Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Add has already filled mConstraints from the resource key, so the list is emptied for
        // each case. The constraints go straight into the look-at, without playing it again.
        lookAt.mConstraints.ClearElements();
        for (const Procedural_LookAt::Constraint& constraint : c.mConstraints) {
            lookAt.mConstraints.Push(constraint);
        }
        PlaceBob(c.mTarget);
        Procedural_LookAt::Angles angles;
        ASSERT_TRUE(lookAt.ComputeLookAtAngles(*instance, angles));
        EXPECT_NEAR(angles.mLeftRight, c.mLR, 2e-3);
        EXPECT_NEAR(angles.mUpDown, c.mUD, 2e-3);
        // For two constraints the expected 21 is 20 + 1 and 47 is 45 + 2: neither angle is cut to
        // the tighter limit, and the second constraint's offsets are added. The weights divide by
        // the second constraint's limits, 21 / 5 = 4.2 and 47 / 60, so a weight can exceed 1.
        EXPECT_NEAR(angles.mLeftRightWeight, c.mLRWeight, 1e-4);
        EXPECT_NEAR(angles.mUpDownWeight, c.mUDWeight, 1e-4);
    }

    // The look is measured without the private node's own rotation: a turned private node
    // changes nothing.
    lookAt.mConstraints.ClearElements();
    lookAt.mConstraints.Push(standard);
    PlaceBob(Direction(20, 0) * 5.0f);
    SklExtraNodeData* extra = mpSkeleton->FindOrAddExtraNode(Symbol("Head:procedural look"), false);
    ASSERT_NE(extra, nullptr);
    Transform turned = extra->mpNode->GetLocalTransform();
    // Half a radian about the vertical axis is some 28.6 degrees. If the look were measured with
    // this turn included, the result would miss 20 by that much, and the look-at would chase its
    // own output from frame to frame.
    turned.mRot.SetEuler(0.0f, 0.5f, 0.0f);
    extra->mpNode->SetLocalTransformRaw(turned);
    extra->mpNode->Invalidate(nullptr, false);
    Procedural_LookAt::Angles angles;
    ASSERT_TRUE(lookAt.ComputeLookAtAngles(*instance, angles));
    EXPECT_NEAR(angles.mLeftRight, 20.0f, 2e-3);
    EXPECT_NEAR(extra->mpNode->GetLocalTransform().mRot.y, turned.mRot.y, 1e-6f) << "put back";

    // No target: false and nothing changes.
    lookAt.mLastLRAngle = 12.0f;
    instance->mTargetAgentName = String("Nobody");
    EXPECT_FALSE(lookAt.ComputeLookAtAngles(*instance, angles));
    EXPECT_EQ(lookAt.mLastLRAngle, 12.0f);
    // Without a target the value writes the identity at its weight.
    const ComputedValue<Transform> record = EvaluateDirect(lookAt);
    // A quaternion and its negation are the same rotation, so the identity may show w as 1 or -1.
    // The contributions also show that a look-at weighs in on rotation and leaves translation to
    // others.
    EXPECT_NEAR(std::fabs(record.mValue.mRot.w), 1.0f, 1e-6f);
    EXPECT_EQ(record.mTranslationContribution, 0.0f);
    EXPECT_EQ(record.mRotationContribution, 1.0f);
}

TEST_F(LookAtPlayTest, TheStagedRateLimitTakesThirtyDegreesInAFrameAtThreeHundred) {
    PreferenceSwitches::Get().mbLookAtStagedCompute = true;
    PreferenceSwitches::Get().mbLookAtUseModuleRate = true;
    DCArray<Procedural_LookAt::Constraint> wide;
    // Limits of 180 degrees keep the constraint out of the way, so that the rate limit alone can
    // hold the angle back from 90.
    wide.Push(MakeConstraint(180, -180, 180, -180));
    Keys().SetKeyValue(Symbol("Constraints"), wide);
    Keys().SetKeyValue(Symbol("Maximum Per Second Angle Increment"), 300.0f);
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    PlaceBob(Direction(90, 0) * 5.0f);
    // The limit is a rate multiplied by the frame delta, so a frame must have passed before the
    // angles are computed. The check that follows pins that delta to 0.1 s.
    Step();
    ASSERT_NEAR(GameEngine::GetFrameDelta(), 0.1f, 1e-6f);
    Procedural_LookAt::Angles angles;
    ASSERT_TRUE(lookAt.ComputeLookAtAngles(*Instance(), angles));
    // Starting from 0, the angle may move 300 * 0.1 = 30 degrees in this frame, although the
    // target stands at 90.
    EXPECT_NEAR(lookAt.mLastLRAngle, 30.0f, 5e-3);
    EXPECT_NEAR(lookAt.mLastUDAngle, 0.0f, 5e-3);
}

TEST_F(LookAtPlayTest, TheFadeRunsOverTheFadeTimeOnTheScenesClock) {
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    PlaceBob(Direction(10, 0) * 5.0f);
    Procedural_LookAt_InstanceData* instance = Instance();
    instance->SetEnabled(false);
    // Zero on the timer means the fade has arrived, so a disabled look-at with timer 0 is fully
    // out. Setting it by hand saves the test from stepping through a fade-out first.
    instance->mFadeTimer = 0.0f; // arrived: disabled
    EXPECT_EQ(EvaluateDirect(lookAt).mRotationContribution, 0.0f) << "disabled: inactive";
    instance->SetEnabled(true);
    // Enabling loads the timer with the whole fade time, 1 s by default, and the timer then counts
    // down.
    EXPECT_EQ(instance->mFadeTimer, 1.0f);
    // Frames of 0.1 s: 0 at once, then one tenth per frame, 0.5 after half a second.
    const float expected[] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    for (float weight : expected) {
        Step();
        // The weight is taken before the frame's time comes off the timer. That is why the first
        // evaluation gives 0 although 0.1 s has passed, and why the sixth gives 0.5.
        EXPECT_NEAR(EvaluateDirect(lookAt).mRotationContribution, weight, 1e-4f);
    }
    // The scene's time scale scales the fade (a stopped scene holds it); a hidden scene takes
    // the inactive branch without advancing it.
    mpScene->SetTimeScale(0.0f);
    Step();
    // The reading is 0.6 despite the stopped scene because the previous evaluation had already
    // taken its 0.1 s off. Evaluating again gives 0.6 once more, as a time scale of 0 takes
    // nothing further.
    EXPECT_NEAR(EvaluateDirect(lookAt).mRotationContribution, 0.6f, 1e-4f);
    EXPECT_NEAR(EvaluateDirect(lookAt).mRotationContribution, 0.6f, 1e-4f);
    mpScene->SetTimeScale(1.0f);
    mpScene->SetHidden(true);
    Step();
    EXPECT_EQ(EvaluateDirect(lookAt).mRotationContribution, 0.0f);
    mpScene->SetHidden(false);
    EXPECT_NEAR(EvaluateDirect(lookAt).mRotationContribution, 0.6f, 1e-4f);
    // Six more frames are more than the rest of the fade needs. The timer must stop at its end,
    // which the exact comparison with 1 below checks.
    for (int i = 0; i < 6; ++i) {
        Step();
        EvaluateDirect(lookAt);
    }
    EXPECT_EQ(EvaluateDirect(lookAt).mRotationContribution, 1.0f);

    // Fading out: the value stays active until the timer runs out.
    instance->SetEnabled(false);
    Step();
    // Fading out starts at full weight for the same reason that fading in starts at 0: the first
    // evaluation reads the timer before reducing it, and the next one gives 0.9.
    EXPECT_NEAR(EvaluateDirect(lookAt).mRotationContribution, 1.0f, 1e-4f);
    Step();
    EXPECT_NEAR(EvaluateDirect(lookAt).mRotationContribution, 0.9f, 1e-4f);
    // A fade of no length arrives at once.
    instance->mFadeTime = 0.0f;
    instance->SetEnabled(true);
    // Half a second is still on the timer while the fade time is 0, the case in which a plain
    // division by the fade time would fail. The weight must come out as exactly 1.
    instance->mFadeTimer = 0.5f;
    EXPECT_EQ(EvaluateDirect(lookAt).mRotationContribution, 1.0f);
}

TEST_F(LookAtPlayTest, AgentKeysReachTheInstanceOnlyThroughAWalkAnimator) {
    PropertySet* props = mpAnn->GetAgentProps();
    ASSERT_NE(props, nullptr);
    // The keys are set before either play, with values that differ from the instance's defaults,
    // so each expectation below tells whether the agent's properties were read.
    props->SetKeyValue(Symbol(Procedural_LookAt_InstanceData::kEnabledKey), false);
    props->SetKeyValue(Symbol(Procedural_LookAt_InstanceData::kMaxAngleIncrementKey), 200.0f);
    props->SetKeyValue(Symbol(Procedural_LookAt_InstanceData::kMinAngleIncrementKey), 20.0f);
    props->SetKeyValue(Symbol(Procedural_LookAt_InstanceData::kFadeTimeKey), 0.5f);
    {
        Procedural_LookAt& lookAt = mLookAt;
        ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
        Procedural_LookAt_InstanceData* instance = Instance();
        EXPECT_FALSE(instance->AreAgentKeysRegistered());
        EXPECT_TRUE(instance->mbEnabled);
        EXPECT_EQ(instance->mMaxAngleIncrement, 0.0f);
        EXPECT_EQ(instance->mMinAngleIncrement, 0.0f);
        EXPECT_EQ(instance->mFadeTime, 1.0f);
        mController->Kill();
    }
    // The walk animator appears only now, so the first half shows the defaults (enabled, no
    // increments, a fade of 1 s) and the second half the agent's own values, from the same keys.
    gWalkers.push_back(mpAnn);
    Ptr<PlaybackController> controller(new PlaybackController());
    mContext.mpController = controller.Get();
    // A different look-at is used, so nothing left in the first one can influence what the new
    // instance reads.
    Procedural_LookAt& lookAt = mSecondLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    auto* instance = controller->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->AreAgentKeysRegistered());
    EXPECT_FALSE(instance->mbEnabled);
    EXPECT_EQ(instance->mFadeTime, 0.5f);
    EXPECT_EQ(instance->mMaxAngleIncrement, 200.0f);
    EXPECT_EQ(instance->mMinAngleIncrement, 20.0f);
    // These keys are stored as 64-bit symbol values, hence the conversion. The callbacks checked
    // here let later changes to the agent's properties reach the running instance.
    for (uint64_t key :
         {Procedural_LookAt_InstanceData::kEnabledKey, Procedural_LookAt_InstanceData::kFadeTimeKey}) {
        EXPECT_TRUE(props->HasKeyCallback(Symbol(key)));
    }
    // Killing a controller does not delete it. The local reference and the mixer entries have to
    // go as well before DeleteUnreferenced can destroy it; only then is the instance destructor
    // run, which removes the callbacks. The context is pointed back at the fixture's controller
    // before that.
    controller->Kill();
    controller = nullptr;
    mContext.mpController = mController.Get();
    mAgentInst.GetAnimation().Clear(); // the mixer entries let go of the controllers
    PlaybackController::DeleteUnreferenced();
    // The instance went with its controller and took its callbacks with it.
    EXPECT_FALSE(props->HasKeyCallback(Symbol(Procedural_LookAt_InstanceData::kEnabledKey)));
}

TEST_F(LookAtPlayTest, AxisAnimationsAreScrubbedByTheWeightsAndRestAtHalfWhenInactive) {
    auto* xAxis = new Animation();
    xAxis->mLength = 2.0f;
    auto* yAxis = new Animation();
    yAxis->mLength = 4.0f;
    AnimOrChore x;
    // Each axis is given its own length, 2 s and 4 s, so that the resting times differ and a
    // mixed-up pair of controllers would show.
    x.SetAnimation(Handle<Animation>(CacheLoaded("look_x.anm", xAxis)));
    AnimOrChore y;
    y.SetAnimation(Handle<Animation>(CacheLoaded("look_y.anm", yAxis)));
    Keys().SetKeyValue(Symbol("X Axis Chore"), x);
    Keys().SetKeyValue(Symbol("Y Axis Chore"), y);
    // With the rotation off, the axis value is the sole value offered, so the single entry in the
    // pose mixer counted below must be that one.
    Keys().SetKeyValue(Symbol("Rotate Host Node"), false);
    mResource.mPriority = 7;
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    EXPECT_EQ(lookAt.GetLookAtValue(), nullptr);
    Procedural_LookAt_InstanceData* instance = Instance();
    Procedural_AnimatedLookAt_Value* animated = instance->mpAnimatedValue.Get();
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->mName, Symbol("SkeletonPose"));
    EXPECT_EQ(animated->GetValueKindByte(), 8u);
    EXPECT_EQ(EntryCount(MixerOf("SkeletonPose")), 1);
    ASSERT_TRUE(animated->mpXController);
    ASSERT_TRUE(animated->mpYController);
    EXPECT_EQ(animated->mpXController->mLength, 2.0f);
    // The look-at resource's priority is handed on to the axis controllers, and the look-at's
    // controller becomes their parent, so the axes rank and end with the look-at that drives them.
    EXPECT_EQ(animated->mpYController->mPriority, 7);
    EXPECT_EQ(animated->mpXController->mpParent.Get(), mController.Get());

    struct ScrubCase {
        const char* mName;
        Vector3 mTarget;
        float mXTime, mYTime;
    };
    const ScrubCase cases[] = {
        // Weight 1 left-right: the whole length; weight 0 up-down: half.
        {"45 to the side", Direction(45, 0) * 5.0f, 2.0f, 2.0f},
        // Up-down weight -0.5: a quarter.
        {"10 down", Direction(0, -10) * 5.0f, 1.0f, 1.0f},
    };
    SkeletonPoseScratch scratch;
    for (const ScrubCase& c : cases) {
        SCOPED_TRACE(c.mName);
        PlaceBob(c.mTarget);
        SkeletonPose pose;
        pose.Init(mhSkeleton.GetObject());
        pose.Allocate(scratch, false);
        animated->ComputeValue(&pose, mController.Get(), 0.0f, nullptr);
        // The time is length * (weight + 1) / 2. For 10 down the left-right weight is 0, so x
        // stands at 2 * 0.5 = 1 s; the up-down weight is -0.5, so y stands at 4 * 0.25 = 1 s.
        EXPECT_NEAR(animated->mpXController->mTime, c.mXTime, 1e-4f);
        EXPECT_NEAR(animated->mpYController->mTime, c.mYTime, 1e-4f);
    }
    // Inactive: both rest at half their length.
    instance->SetEnabled(false);
    instance->mFadeTimer = 0.0f;
    SkeletonPose pose;
    pose.Init(mhSkeleton.GetObject());
    pose.Allocate(scratch, false);
    // A weight planted before the call: an inactive axis value must clear the pose itself, not
    // merely skip it, or the mixer would blend in whatever was there.
    pose.mpBoneWeights[0] = 1.0f;
    animated->ComputeValue(&pose, mController.Get(), 0.0f, nullptr);
    EXPECT_NEAR(animated->mpXController->mTime, 1.0f, 1e-4f);
    EXPECT_NEAR(animated->mpYController->mTime, 2.0f, 1e-4f);
    EXPECT_EQ(pose.mpBoneWeights[0], 0.0f);
    EXPECT_EQ(pose.mCoverage, SkeletonPose::ePoseCoverage_None);

    // The axis controllers finish with the look-at's controller.
    Ptr<PlaybackController> xController = animated->mpXController;
    mController->Kill();
    EXPECT_NE(xController->mFlags & PlaybackController::eFlag_Done, 0u);
}

TEST_F(LookAtPlayTest, MinusOneUndoesAForcedConstraintThroughTheChoreHook) {
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    // FindValue returns the mixer that gathers the values of that name, not the look-at's own
    // value. The hook starts from this mixer and reaches the look-ats feeding it.
    AnimationValueInterfaceBase* mixer =
        mAgentInst.GetAnimation().FindValue(Symbol("Head:procedural look"), nullptr, 0, 0);
    ASSERT_NE(mixer, nullptr);
    ChoreInst::ForceLookAtConstraintOn(mixer, 1);
    EXPECT_EQ(lookAt.GetForcedConstraint(), 1);
    ChoreInst::ForceLookAtConstraintOn(mixer, -1);
    // Here -1 means that no constraint is forced, which is also the state of a look-at that was
    // never touched, as the untouched second one below shows.
    EXPECT_EQ(lookAt.GetForcedConstraint(), -1);
    // A mixer the look-at does not feed changes nothing.
    Procedural_LookAt other;
    ChoreInst::ForceLookAtConstraintOn(mixer, 3);
    EXPECT_EQ(other.GetForcedConstraint(), -1);
}

TEST_F(LookAtPlayTest, TheDependencyNamesTheTargetWhileTheAxisValuePlays) {
    auto* xAxis = new Animation();
    xAxis->mLength = 1.0f;
    AnimOrChore x;
    x.SetAnimation(Handle<Animation>(CacheLoaded("dep_x.anm", xAxis)));
    Keys().SetKeyValue(Symbol("X Axis Chore"), x);
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    ASSERT_EQ(mpSkeleton->mDependencies.GetCount(), 1);
    AnimationDependency* dependency = mpSkeleton->mDependencies.GetHead();
    EXPECT_EQ(dependency->GetDependentAgent(), nullptr) << "not in the mix";
    // The flag is set by hand in place of a mixer run. The dependency is registered from the
    // moment of Add but names Bob only while the controller takes part in the mix, so an idle
    // look-at makes Ann wait for nobody.
    mController->mFlags |= PlaybackController::eFlag_MixerActive;
    EXPECT_EQ(dependency->GetDependentAgent(), mpBob);
    mController->mFlags &= ~PlaybackController::eFlag_MixerActive;
    // Several holders have to let go before the instance is destroyed: the fixture's reference,
    // the mixer entries and finally the controller list. The dependency entry sits in the
    // skeleton's list and must be unlinked by its owner, or the list would point at freed memory.
    mController->Kill();
    mController = nullptr;
    mAgentInst.GetAnimation().Clear();
    PlaybackController::DeleteUnreferenced();
    EXPECT_EQ(mpSkeleton->mDependencies.GetCount(), 0) << "unlinked with its instance";
}

TEST_F(LookAtPlayTest, TheStagedComputationMeasuresFromTheFrameOfItsStage) {
    PreferenceSwitches::Get().mbLookAtStagedCompute = true;
    PreferenceSwitches::Get().mbLookAtUseModuleRate = true;
    DCArray<Procedural_LookAt::Constraint> wide;
    // The limits are wide enough to let an angle of 90 through unclamped, so the results show the
    // measuring frame and nothing else.
    wide.Push(MakeConstraint(180, -180, 90, -90));
    Keys().SetKeyValue(Symbol("Constraints"), wide);
    Keys().SetKeyValue(Symbol("Maximum Per Second Angle Increment"), 0.0f); // no rate limit
    Keys().SetKeyValue(Symbol("Rotate Host Node"), false);
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    Procedural_LookAt_InstanceData* instance = Instance();
    // This frame's local value of Head turns it 90 degrees toward +X; its node still faces +Z.
    SklNodeData* head = mpSkeleton->FindNodeEntry(Symbol("Head"));
    ASSERT_NE(head, nullptr);
    // Only the joint's value for this frame is turned, not its node. The two frames now disagree
    // by 90 degrees, which makes it visible which one a stage measures from: with Head facing +X,
    // a target at +Z lies at -90.
    head->mCurrentRotation.SetEuler(0.0f, 90.0f * kRadiansPerDegree, 0.0f);
    PlaceBob(Vector3(0.0f, 0.0f, 5.0f));
    // The stored pose of a walk animator turns Head back.
    SkeletonPoseScratch scratch;
    SkeletonPose stored;
    stored.Init(mhSkeleton.GetObject());
    stored.Allocate(scratch, false);
    // The bones are first set to the identity, so that the turn of bone 2 is the single rotation
    // in the stored pose.
    for (int32_t bone = 0; bone < 3; ++bone) {
        SkeletonPose::SetBoneTransform(stored.mpTransforms, bone, Transform());
    }
    Transform back;
    back.mRot.SetEuler(0.0f, -90.0f * kRadiansPerDegree, 0.0f);
    SkeletonPose::SetBoneTransform(stored.mpTransforms, 2, back);

    struct StageCase {
        const char* mName;
        int32_t mStage;
        bool mbWalker;
        bool mbStoredPose;
        float mLR;
    };
    // The last dialog row shows that the stored pose is applied on top of the joint values: 90 -
    // 90 = 0. Taken alone, the stored pose would face Head towards -X and give +90.
    const StageCase cases[] = {
        {"final: the node", 2, false, false, 0.0f},
        {"idle: this frame's joint values", 0, false, false, -90.0f},
        {"dialog without a walk animator: the node", 1, false, false, 0.0f},
        {"dialog without a stored pose: the joints", 1, true, false, -90.0f},
        {"dialog with the stored pose", 1, true, true, 0.0f},
        {"an unknown stage: the node", 7, false, false, 0.0f},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // The stage is written directly into the playing look-at, so that all rows share one
        // instance. The walker list and the stored pose are set anew for each row, since the
        // dialog stage depends on both.
        lookAt.mLookAtComputeStage.mVal = c.mStage;
        gWalkers.clear();
        if (c.mbWalker) {
            gWalkers.push_back(mpAnn);
        }
        gpStoredPose = c.mbStoredPose ? &stored : nullptr;
        Procedural_LookAt::Angles angles;
        ASSERT_TRUE(lookAt.ComputeLookAtAngles(*instance, angles));
        EXPECT_NEAR(angles.mLeftRight, c.mLR, 1e-2);
    }
}

TEST_F(LookAtPlayTest, AnIdleLookAtHandsItsPoseToTheWalkAnimator) {
    PreferenceSwitches::Get().mbLookAtStagedCompute = true;
    // In pose mode the look-at's direct value writes a SkeletonPose, the form the walk animator's
    // hook takes.
    Keys().SetKeyValue(Symbol("Use Private Node"), false);
    Keys().SetKeyValue(Symbol("Compute Stage"), Procedural_LookAt::EnumLookAtComputeStage{});
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    lookAt.mLookAtComputeStage.mVal = Procedural_LookAt::eStage_IdleLookAt;
    gWalkers.push_back(mpAnn);
    SkeletonPoseScratch scratch;
    // A fresh pose per call, so no weights or coverage carry over from an earlier evaluation. Null
    // contributions are passed, so no per-bone factor is involved.
    auto evaluate = [&]() {
        SkeletonPose pose;
        pose.Init(mhSkeleton.GetObject());
        pose.Allocate(scratch, false);
        lookAt.GetLookAtValue()->ComputeValue(&pose, mController.Get(), 0.0f, nullptr);
    };
    mController->mFlags |= PlaybackController::eControllerFlag_InPoseMix;
    evaluate();
    EXPECT_EQ(gStoredPoses, 1);
    // Once the controller has left the pose mix, the same evaluation clears the stored pose.
    // Otherwise the walk animator would keep turning the joint by a look that no longer plays.
    mController->mFlags &= ~PlaybackController::eControllerFlag_InPoseMix;
    evaluate();
    EXPECT_EQ(gClearedPoses, 1);
    // Other stages leave the walk animator alone while active.
    lookAt.mLookAtComputeStage.mVal = Procedural_LookAt::eStage_FinalLookAt;
    mController->mFlags |= PlaybackController::eControllerFlag_InPoseMix;
    evaluate();
    EXPECT_EQ(gStoredPoses, 1);
    EXPECT_EQ(gClearedPoses, 1);
}

TEST_F(LookAtPlayTest, AChoreAxisPlaysTheDefaultRoleOnTheHostAndIsScrubbed) {
    auto* chore = new Chore();
    chore->mName = String("look_x.chore");
    // An axis chore is written for a role called default, which is cast with the look-at's host.
    // The returned index is needed afterwards to attach the resource to that role.
    const int32_t role = chore->AddAgent(String("default"));
    const int32_t resource =
        chore->AddResource(Symbol("default"), nullptr, Chore::kAdd_AgentResource, HandleBase());
    chore->GetAgent(role)->AddResource(resource);
    chore->mLength = 4.0f;
    AnimOrChore x;
    x.SetChore(Handle<Chore>(CacheLoaded("look_x.chore", chore)));
    Keys().SetKeyValue(Symbol("X Axis Chore"), x);
    Keys().SetKeyValue(Symbol("Rotate Host Node"), false);
    Procedural_LookAt& lookAt = mLookAt;
    ASSERT_EQ(Add(lookAt), MetaOpResult_Succeed);
    Procedural_AnimatedLookAt_Value* animated = Instance()->mpAnimatedValue.Get();
    ASSERT_NE(animated, nullptr);
    ASSERT_TRUE(animated->mpXController);
    EXPECT_FALSE(animated->mpYController) << "an empty axis has no controller";
    ASSERT_NE(animated->mpXChoreAgentInst, nullptr);
    EXPECT_EQ(animated->mpXChoreAgentInst->GetAgent(), mpAnn);
    // The role is compared by address: the axis has its own agent instance, playing the chore's
    // role on Ann, separate from the one that plays the look-at itself.
    EXPECT_EQ(animated->mpXChoreAgentInst->GetChoreAgent(), chore->GetAgent(role));
    // The axis controller carries a chore instance of its own as object data, so moving that
    // controller's time moves the chore.
    EXPECT_NE(animated->mpXController->FindObjData(GetMetaClassDescription<ChoreInst>(), Symbol()), nullptr);

    SkeletonPoseScratch scratch;
    SkeletonPose pose;
    pose.Init(mhSkeleton.GetObject());
    pose.Allocate(scratch, false);
    PlaceBob(Direction(-45, 0) * 5.0f); // left-right weight -1: the start
    animated->ComputeValue(&pose, mController.Get(), 0.0f, nullptr);
    // Scrubbing follows the same formula as for an animation axis: -45 is clamped to -30, the
    // weight is -1, and 4 * 0 / 2 = 0.
    EXPECT_NEAR(animated->mpXController->mCurrentTime, 0.0f, 1e-4f);
    PlaceBob(Direction(15, 0) * 5.0f); // weight 0.5: three quarters
    animated->ComputeValue(&pose, mController.Get(), 0.0f, nullptr);
    // Fifteen of 30 degrees is a weight of 0.5, so the time is 4 * 1.5 / 2 = 3 s.
    EXPECT_NEAR(animated->mpXController->mCurrentTime, 3.0f, 1e-4f);
}

} // namespace procedural_look_at_play_test

namespace procedural_look_at_play_test {

TEST(LookAtInstanceTest, TheInstanceDescribesItsChoreInstanceAndHostAgent) {
    MetaClassDescription* description = GetMetaClassDescription<Procedural_LookAt_InstanceData>();
    std::vector<std::string> names;
    // Walks the linked member list, so both the set of described members and their order are fixed
    // by this test; describing another member means extending the expected list.
    for (MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        names.emplace_back(member->mpName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mpChoreInst", "mpHostAgent"}));
    MetaMemberDescription* chore = MetaClassDescription::FindMember(description, "mpChoreInst");
    MetaMemberDescription* host = MetaClassDescription::FindMember(description, "mpHostAgent");
    ASSERT_NE(chore, nullptr);
    ASSERT_NE(host, nullptr);
    Procedural_LookAt_InstanceData instance;
    // Offsets are measured on a real object, since offsetof is not guaranteed for a class that is
    // not standard-layout. A described offset that strays from the real one would make reflection
    // read the wrong memory.
    const auto offsetOf = [&instance](const void* member) {
        return static_cast<int64_t>(static_cast<const char*>(member) -
                                    reinterpret_cast<const char*>(&instance));
    };
    EXPECT_EQ(chore->mOffset, offsetOf(&instance.mpChoreInst));
    EXPECT_EQ(host->mOffset, offsetOf(&instance.mpHostAgent));
    EXPECT_EQ(chore->mpMemberType, GetMetaClassDescription<ChoreInst*>());
    EXPECT_EQ(host->mpMemberType, GetMetaClassDescription<WeakPtr<Agent>>());
}

TEST(LookAtInstanceTest, AxisValuesComeFromTheirOwnNamedPool) {
    ObjectPool& pool = Procedural_AnimatedLookAt_Value::GetObjectPool();
    EXPECT_STREQ(pool.GetName(), "Procedural_AnimatedLookAt_Value");
    // The pool may already hold other values, so the test compares with the count taken
    // beforehand. One allocation adds one element size, and delete must return it to the same
    // pool.
    const uint64_t before = pool.GetUsedBytes();
    auto* value = new Procedural_AnimatedLookAt_Value();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), before + static_cast<uint64_t>(pool.GetElementSize()));
    delete value;
    EXPECT_EQ(pool.GetUsedBytes(), before);
}

TEST(LookAtInstanceTest, ACopyWatchesTheAxisValueButNeverDisposesOfIt) {
    auto original = std::make_unique<Procedural_LookAt_InstanceData>();
    auto* value = new Procedural_AnimatedLookAt_Value();
    ASSERT_NE(value, nullptr);
    // Adopting makes the original responsible for disposing of the value. The flags are recorded
    // after this step, so a later change can only come from the copy.
    original->AdoptAnimatedValue(value);
    const uint32_t flags = value->mFlags;
    {
        // The copy sees the same value but is not its owner. If both disposed of it, the end of
        // this inner block would leave the original with a deleted value and a second delete to
        // come.
        Procedural_LookAt_InstanceData copy(*original);
        EXPECT_EQ(copy.mpAnimatedValue.Get(), value);
        EXPECT_FALSE(copy.OwnsAnimatedValue());
    }
    ASSERT_EQ(original->mpAnimatedValue.Get(), value) << "the copy's end left the value alive";
    EXPECT_EQ(value->mFlags, flags) << "nor handed it to a mixer";
    // The weak pointer is taken before the owner goes, because it turns null when the value is
    // destroyed, while the raw pointer could not be tested any more.
    const WeakPtr<Procedural_AnimatedLookAt_Value> watch(value);
    original.reset();
    EXPECT_EQ(watch.Get(), nullptr) << "the owner disposes of it";
}

} // namespace procedural_look_at_play_test

// The walk animator's services on its state: the talk loop ("talking" fades it in and out, a
// random rate in [0.85, 1.15) and start), hiding and showing (the shadow follows; the graph idle
// of the other control scheme stays stopped), the mover's motion question, the tear-down of
// every controller and the look-at pose cache (a sub-skeleton's pose lands on the full
// skeleton's joints, the rest zero in the first block and identity in the second).
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtInstance.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace walk_animator_services_test {

namespace K = WalkAnimatorModuleKeys;
using BGM = BlendGraphManagerInst;

// Exercises the animator as its surroundings use it: property changes start and stop talking,
// hiding reaches a second agent, and poses are stored and read back. MakeAgent builds an agent
// with or without the module as a parent, and MakeWalker adds an animator to one that has it. Two
// tests put bare controllers into the role members themselves, so that hiding, showing and
// tear-down run without loaded animations. LookAtPoseTest derives from this fixture and adds
// builders for skeletons and poses.
class WalkAnimatorServicesTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        PreferenceSwitches::ResetToInitialValues();
        auto* module = new PropertySet();
        K::BuildModuleDefaults(*module);
        mhModule = Handle<PropertySet>(CacheLoaded(K::kModuleFileName, module));
        mpScene = MakeScene("walk.scene");
    }

    // With walks false the agent gets no module parent, which is how the tests make plain agents
    // such as the shadow.
    Agent* MakeAgent(const std::string& name, bool walks) {
        Agent* agent = mpScene->CreateAgentForEntry(AddEntry(mpScene, name), false);
        Agent::UpdatePending();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void; the null check after it keeps a failed creation from being dereferenced.
        EXPECT_NE(agent, nullptr);
        if (agent != nullptr && walks) {
            agent->GetAgentProps()->AddParent(mhModule, false, false, false, false);
        }
        return agent;
    }

    WalkAnimator* MakeWalker(const std::string& name) {
        Agent* agent = MakeAgent(name, true);
        WalkAnimator::CreateObjData(agent, mhModule);
        return WalkAnimator::Find(agent);
    }

    // Uses one fixed name, and the cache keeps the first object a name was given, so call this
    // once per test and reuse the value, as the rate test does for its 200 passes.
    AnimOrChore LoadedTalk(float length) {
        auto* animation = new Animation();
        animation->mLength = length;
        AnimOrChore talk;
        talk.SetAnimation(Handle<Animation>(CacheLoaded("talk.anm", animation)));
        return talk;
    }

    Handle<PropertySet> mhModule;
    Scene* mpScene = nullptr;
};

TEST_F(WalkAnimatorServicesTest, TalkingFadesTheTalkLoopInAndOut) {
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    PropertySet* props = walker->GetAgent()->GetAgentProps();
    // Without a talk animation that loads, talking plays nothing.
    props->SetKeyValue(Symbol("talking"), true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(walker->mpTalkController);
    // Back to false first, so that the true written below is a change from silence and not a
    // repeat.
    props->SetKeyValue(Symbol("talking"), false);
    PropertySet::ProcessPendingCallbacks();

    // Both keys are written before the callbacks run, so one delivery brings the animation and the
    // talking state together.
    props->SetKeyValue(Symbol(K::kTalk), LoadedTalk(2.0f));
    props->SetKeyValue(Symbol("talking"), true);
    PropertySet::ProcessPendingCallbacks();
    // This copy keeps the controller within reach after talking ends and the animator's own member
    // is cleared.
    Ptr<PlaybackController> talk = walker->mpTalkController;
    ASSERT_TRUE(talk);
    EXPECT_EQ(talk->mPriority, 10000);
    EXPECT_NE(talk->mFlags & PlaybackController::eFlag_Looping, 0u);
    // The talk key's callback plays it and cross-fades it in: a fade runs toward 1.
    EXPECT_NE(talk->mFlags & PlaybackController::eFlag_FadeRunning, 0u);
    EXPECT_FLOAT_EQ(talk->mLength, 2.0f);
    EXPECT_EQ(talk->mName, Symbol("talk.anm"));
    EXPECT_TRUE(walker->mTalk.IsLocked());
    // Talking again keeps the loop that plays.
    walker->OnTalkingChanged(true);
    EXPECT_EQ(walker->mpTalkController, talk);

    props->SetKeyValue(Symbol("talking"), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(walker->mpTalkController);
    // Still silent at the start of its fade-in: it stops at once rather than fading.
    EXPECT_TRUE((talk->mFlags & PlaybackController::eFlag_FadingOut) != 0 || !talk->IsPlaying());
}

TEST_F(WalkAnimatorServicesTest, TheTalkLoopsRateLiesInItsRangeAndItStartsInsideTheLoop) {
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    const AnimOrChore talk = LoadedTalk(3.0f);
    // The rate and start are random, so many passes are made to give a value outside the bounds a
    // chance to show.
    for (int i = 0; i < 200; ++i) {
        // Called directly and not through the talk key, whose callback starts the fade; that is
        // why the contribution is still 0 in each pass.
        walker->PlayTalk(talk);
        ASSERT_TRUE(walker->mpTalkController);
        EXPECT_GE(walker->mpTalkController->mTimeScale, 0.85f);
        EXPECT_LT(walker->mpTalkController->mTimeScale, 1.15f);
        EXPECT_GE(walker->mpTalkController->mTime, 0.0f);
        // The start is strictly below the length of 3, so the loop never begins on its own end.
        EXPECT_LT(walker->mpTalkController->mTime, 3.0f);
        EXPECT_FLOAT_EQ(walker->mpTalkController->mContribution, 0.0f);
    }
    // A talk that does not load leaves no loop and nothing locked.
    AnimOrChore missing;
    missing.SetAnimation(Handle<Animation>("missing_talk.anm"));
    // The last pass left a loop in place, so the null controller below shows that a talk which
    // does not load also clears the one before it.
    walker->PlayTalk(missing);
    EXPECT_FALSE(walker->mpTalkController);
    EXPECT_FALSE(walker->mTalk.HasResource());
}

TEST_F(WalkAnimatorServicesTest, HidingStopsTheRoleControllersAndShowingPlaysTheSchemesGraphIdle) {
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    // Nothing here links the two agents except their names: hero's shadow is the agent called
    // hero_shadow in the same scene.
    Agent* shadow = MakeAgent("hero_shadow", false);
    ASSERT_NE(shadow, nullptr);
    // Pointers to the animator's members and not copies of them, so the loops below fill and check
    // the roles that SetHidden works on.
    Ptr<PlaybackController>* roles[] = {&walker->mpEyeController, &walker->mpIdleController,
                                        &walker->mpFaceIdleController, &walker->mpWalkIdleController,
                                        &walker->mpStrafeIdleController};
    for (Ptr<PlaybackController>* role : roles) {
        *role = new PlaybackController();
        (*role)->Play();
    }
    walker->SetHidden(true);
    EXPECT_TRUE(shadow->mbHidden);
    for (Ptr<PlaybackController>* role : roles) {
        // Play was called just before hiding, so this checks that hiding withdraws even a start
        // made in the same frame.
        EXPECT_EQ((*role)->mFlags & PlaybackController::eFlag_StartedThisFrame, 0u);
    }

    struct Case {
        bool overTheShoulder;
        bool walkIdlePlays;
        bool strafeIdlePlays;
    };
    for (const Case& c : {Case{false, true, false}, Case{true, false, true}}) {
        SCOPED_TRACE(c.overTheShoulder);
        // Hides again so that showing is a real change in each case. The scheme is set while
        // hidden because it decides, at the moment of showing, which graph idle plays.
        walker->SetHidden(true);
        walker->mbOverTheShoulder = c.overTheShoulder;
        walker->SetHidden(false);
        EXPECT_FALSE(shadow->mbHidden);
        EXPECT_TRUE(walker->mpEyeController->IsPlaying());
        EXPECT_TRUE(walker->mpIdleController->IsPlaying());
        EXPECT_TRUE(walker->mpFaceIdleController->IsPlaying());
        // With over-the-shoulder off the walk idle plays and the strafe idle stays stopped; with
        // it on the two swap. The eye, idle and face controllers play in both cases.
        EXPECT_EQ(walker->mpWalkIdleController->IsPlaying(), c.walkIdlePlays);
        EXPECT_EQ(walker->mpStrafeIdleController->IsPlaying(), c.strafeIdlePlays);
    }
}

TEST_F(WalkAnimatorServicesTest, OnlyThePathingModesMotionIsSuppressed) {
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    struct Case {
        int32_t mode;
        bool steerWhileWalking;
        uint32_t motionFlags;
        bool suppressed;
    };
    // Only the first row is suppressed, and each later row changes one thing from it: steering
    // off, a pending rotation in place of the displacement, or another mode. A condition dropped
    // from the animator's check would therefore turn at least one of these rows true.
    const Case cases[] = {
        {BGM::eMode_Pathing, true, WalkAnimator::eMotion_PendingDisplacement, true},
        {BGM::eMode_Pathing, false, WalkAnimator::eMotion_PendingDisplacement, false},
        {BGM::eMode_Pathing, true, WalkAnimator::eMotion_PendingRotation, false},
        {BGM::eMode_Freewalk, true, WalkAnimator::eMotion_PendingDisplacement, false},
        {BGM::eMode_Strafe, true, WalkAnimator::eMotion_PendingDisplacement, false},
        {7, true, WalkAnimator::eMotion_PendingDisplacement, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        walker->mbSteerWhileWalking = c.steerWhileWalking;
        // Assigned and not combined with the old flags, so one walker can serve all the rows
        // without a flag carrying over.
        walker->mMotionFlags = c.motionFlags;
        EXPECT_EQ(walker->IsMoverMotionSuppressed(c.mode), c.suppressed);
    }
}

TEST_F(WalkAnimatorServicesTest, GoingKillsEveryControllerAndLetsGoOfTheGraphs) {
    Agent* hero = MakeAgent("hero", true);
    WalkAnimator::CreateObjData(hero, mhModule);
    WalkAnimator* walker = WalkAnimator::Find(hero);
    ASSERT_NE(walker, nullptr);
    // Holds a reference to each controller, so that they outlive the kill and their flags can be
    // read afterwards.
    std::vector<Ptr<PlaybackController>> held;
    for (Ptr<PlaybackController>* role :
         {&walker->mpEyeController, &walker->mpIdleController, &walker->mpTalkController,
          &walker->mpForwardController, &walker->mpTransitionController, &walker->mpHeadTurnController}) {
        *role = new PlaybackController();
        (*role)->Play();
        held.push_back(*role);
    }
    // Set up apart from the loop because it also carries a graph instance. It is pushed last,
    // which the held.back() check below relies on.
    walker->mpPathingController = new PlaybackController();
    held.push_back(walker->mpPathingController);
    walker->mpPathingController->AddObjData(GetMetaClassDescription<BlendGraphManagerInst>(), Symbol(),
                                            new BlendGraphManagerInst());
    auto* manager = new BlendGraphManager();
    walker->mhPathingGraph = Handle<BlendGraphManager>(CacheLoaded("walk.bgm", manager));
    // Taken before the kill, since the handle is emptied by it and could no longer lead to this
    // record.
    HandleObjectInfo* record = walker->mhPathingGraph.GetHandleObjectInfo();
    // Read after the walker's handle is assigned, so the count includes the walker's own lock; the
    // kill must lower it by exactly one.
    const int32_t locks = record->GetLockCount();

    walker->KillControllers();
    for (const Ptr<PlaybackController>& controller : held) {
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
    }
    EXPECT_FALSE(walker->mpEyeController);
    EXPECT_FALSE(walker->mpPathingController);
    // The graph instance must be taken off the controller as well, not merely left attached to a
    // finished one.
    EXPECT_EQ(held.back()->GetObjData<BlendGraphManagerInst>(Symbol(), false), nullptr);
    EXPECT_TRUE(walker->mhPathingGraph.IsEmpty());
    EXPECT_EQ(record->GetLockCount(), locks - 1);
}

// Reuses the walker set-up for the pose cache. Tests own the skeletons through unique_ptr, while
// the poses refer to them by plain pointer, so a skeleton must outlive the use of its pose.
class LookAtPoseTest : public WalkAnimatorServicesTest {
protected:
    // The joints form a single chain: j0 has parent -1, j1 has parent 0, j2 has parent 1. The
    // caller owns the result.
    static Skeleton* MakeSkeleton(int32_t joints) {
        auto* skeleton = new Skeleton();
        for (int32_t i = 0; i < joints; ++i) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol("j" + std::to_string(i));
            entry.mParentIndex = i - 1;
            skeleton->mEntries.Push(entry);
        }
        return skeleton;
    }

    // A pose over skeleton whose joint i has translation (i + 1, 0, 0) in the first block and
    // (0, i + 1, 0) in the second.
    struct OwnedPose {
        // mPose points into these two vectors, so they must not be resized once FillPose has run.
        std::vector<float> mLanes;
        std::vector<float> mAdditive;
        SkeletonPose mPose;
    };
    static void FillPose(OwnedPose& owned, Skeleton* skeleton, int32_t joints) {
        // Rounds the joint count up to a multiple of four by integer division: 2 and 3 joints give
        // 4, and 6 give 8.
        const int32_t padded = (joints + 3) / 4 * 4;
        // Seven floats per bone, enough for a quaternion and a vector, so 2 joints take 7 * 4 = 28
        // floats per block and 6 take 56.
        owned.mLanes.assign(static_cast<size_t>(7 * padded), 0.0f);
        owned.mAdditive.assign(static_cast<size_t>(7 * padded), 0.0f);
        owned.mPose.mpSkeleton = skeleton;
        owned.mPose.miBoneCount = padded;
        owned.mPose.mpTransforms = owned.mLanes.data();
        owned.mPose.mpAdditiveTransforms = owned.mAdditive.data();
        for (int32_t i = 0; i < joints; ++i) {
            // Counting from 1 gives joint 0 a translation that differs from zero, so it cannot be
            // mistaken for an unfilled one.
            const float v = static_cast<float>(i + 1);
            SkeletonPose::SetBoneTransform(owned.mLanes.data(), i,
                                           Transform(Quaternion::Identity, Vector3(v, 0, 0)));
            SkeletonPose::SetBoneTransform(owned.mAdditive.data(), i,
                                           Transform(Quaternion::Identity, Vector3(0, v, 0)));
        }
    }
};

TEST_F(LookAtPoseTest, ASubSkeletonsPoseLandsOnTheFullSkeletonsJoints) {
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    std::unique_ptr<Skeleton> full(MakeSkeleton(6));
    std::unique_ptr<Skeleton> sub(MakeSkeleton(2));
    sub->mpSourceSkeleton = full.get();
    // Joint 0 of the small skeleton is joint 1 of the full one, and joint 1 is joint 4. The
    // translations 1 and 2 that FillPose gives them must therefore turn up at joints 1 and 4.
    sub->mJointRemap = {1, 4};
    OwnedPose pose;
    FillPose(pose, sub.get(), 2);

    EXPECT_EQ(walker->GetLookAtPose(), nullptr);
    walker->StoreLookAtPose(pose.mPose);
    const SkeletonPose* stored = walker->GetLookAtPose();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->mpSkeleton, full.get());
    // The count follows the full skeleton: its 6 joints are padded to 8, where the incoming pose
    // had 4.
    ASSERT_EQ(stored->miBoneCount, 8);
    // Its quaternion is all zeros, unlike the identity that Transform() gives, so the two fillers
    // expected below cannot be confused.
    const Transform zero(Quaternion(0, 0, 0, 0), Vector3());
    for (int32_t joint = 0; joint < 6; ++joint) {
        SCOPED_TRACE(joint);
        const Transform main = SkeletonPose::GetBoneTransform(stored->mpTransforms, joint);
        const Transform second = SkeletonPose::GetBoneTransform(stored->mpAdditiveTransforms, joint);
        if (joint == 1 || joint == 4) {
            const float v = joint == 1 ? 1.0f : 2.0f;
            EXPECT_EQ(main, Transform(Quaternion::Identity, Vector3(v, 0, 0)));
            EXPECT_EQ(second, Transform(Quaternion::Identity, Vector3(0, v, 0)));
        } else {
            EXPECT_EQ(main, zero);
            EXPECT_EQ(second, Transform());
        }
    }

    // The full skeleton's own pose is copied whole into the same record; a clear hides it.
    OwnedPose whole;
    FillPose(whole, full.get(), 6);
    walker->StoreLookAtPose(whole.mPose);
    EXPECT_EQ(walker->GetLookAtPose(), stored);
    // Joint 5 was zero after the first store, so the 6 read through the old pointer shows that the
    // second pose has replaced it.
    EXPECT_EQ(SkeletonPose::GetBoneTransform(stored->mpTransforms, 5),
              Transform(Quaternion::Identity, Vector3(6, 0, 0)));
    walker->ClearLookAtPose();
    EXPECT_EQ(walker->GetLookAtPose(), nullptr);
}

TEST_F(LookAtPoseTest, TheLookAtReachesThePoseCacheThroughTheModulesHooks) {
    // Comes before the hook calls below, which reach the animator through what this registers.
    WalkAnimator::RegisterModule();
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    Agent* stone = MakeAgent("stone", false);
    Agent* hero = walker->GetAgent();
    EXPECT_TRUE(LookAtWalkAnimatorHooks::HasWalkAnimator(hero));
    EXPECT_FALSE(LookAtWalkAnimatorHooks::HasWalkAnimator(stone));
    std::unique_ptr<Skeleton> skeleton(MakeSkeleton(3));
    OwnedPose pose;
    FillPose(pose, skeleton.get(), 3);
    LookAtWalkAnimatorHooks::StoreLookAtPose(hero, pose.mPose);
    ASSERT_NE(LookAtWalkAnimatorHooks::GetLookAtPose(hero), nullptr);
    // Equal pointers show that the hook gives out the animator's own record and not a copy of the
    // pose.
    EXPECT_EQ(LookAtWalkAnimatorHooks::GetLookAtPose(hero), walker->GetLookAtPose());
    LookAtWalkAnimatorHooks::ClearLookAtPose(hero);
    EXPECT_EQ(LookAtWalkAnimatorHooks::GetLookAtPose(hero), nullptr);
}

TEST_F(WalkAnimatorServicesTest, ThePreferenceSwitchPicksTheAnimationOptions) {
    EXPECT_EQ(WalkAnimator::GetAnimationApplyFlags(), static_cast<uint32_t>(-1));
    PreferenceSwitches::Get().mbWalkAnimationApplyMode = true;
    // As unsigned 32-bit values, -1 has all bits set (0xFFFFFFFF) and -3 is 0xFFFFFFFD, so the
    // switch clears bit 1 and leaves the others alone.
    EXPECT_EQ(WalkAnimator::GetAnimationApplyFlags(), static_cast<uint32_t>(-3));
    // The switches are shared by the whole process and this fixture has no TearDown of its own, so
    // the test puts them back itself.
    PreferenceSwitches::ResetToInitialValues();
}

} // namespace walk_animator_services_test

// The walk animator's locomotion modes and per-frame passes: a graph key builds its mode
// controller once (and only once for the same handle), tears it down with its instance, and a
// removed pathing graph takes its walk idle along; the head turn is made once, under the first
// mode that asks for it; with no mode live the scheme's idle fades in and the other out; while
// cross-fading into pathing the scheme's other mode controller fades out twice as fast; the
// forward cycle is driven by the agent's displacement (standing still, too fast, a chore's move,
// the mover's speed and the rate floor).
#include "Animation/KeyframedValue.h"
#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Walk/Animator/BGMHeadTurnValue.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"
#include "GameEngine/Walk/PathMover.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

namespace walk_animator_modes_test {

namespace K = WalkAnimatorModuleKeys;
using BGM = BlendGraphManagerInst;
using W = WalkAnimator;

class WalkAnimatorModesTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        PreferenceSwitches::ResetToInitialValues();
        WalkAnimatorSwitches::Reset();
        auto* module = new PropertySet();
        K::BuildModuleDefaults(*module);
        mhModule = Handle<PropertySet>(CacheLoaded(K::kModuleFileName, module));
        // An open scene, so that its time runs.
        mpScene = MakeScene("walk.scene");
        mpHero = OpenWithAgent(mpScene, "walk.scene", "hero");
        ASSERT_TRUE(mpScene->IsActive());
        ASSERT_NE(mpHero, nullptr);
        mpHero->GetAgentProps()->AddParent(mhModule, false, false, false, false);
        W::CreateObjData(mpHero, mhModule);
        mpWalker = W::Find(mpHero);
        ASSERT_NE(mpWalker, nullptr);
        PlatformSetClock(&mClock);
        GameEngine::SetTimeScale(1.0f);
        FrameClock::Start();
    }
    void TearDown() override {
        PlaybackController::KillAll();
        PlatformSetClock(nullptr);
        SceneFixture::TearDown();
    }

    // The next frame, dt seconds after the last.
    void NextFrame(float dt) {
        mClock.AdvanceTicks(static_cast<int64_t>(dt * VirtualClock_Headless::kTicksPerSecond));
        GameEngine::AdvanceFrameTime();
    }

    Handle<BlendGraphManager> Manager(const std::string& name, bool headTurn, const AnimOrChore& idle) {
        auto* manager = new BlendGraphManager();
        manager->mbUseAlgorithmicHeadTurn = headTurn;
        manager->mIdleAnimOrChore = idle;
        return Handle<BlendGraphManager>(CacheLoaded(name, manager));
    }

    AnimOrChore Clip(const std::string& name, float length, AnimationValueInterfaceBase* value = nullptr) {
        auto* animation = new Animation();
        animation->mLength = length;
        animation->mName = Symbol(name);
        if (value != nullptr) {
            EXPECT_TRUE(animation->AddValue(value));
        }
        AnimOrChore clip;
        clip.SetAnimation(Handle<Animation>(CacheLoaded(name, animation)));
        return clip;
    }

    void SetKey(uint64_t key, const Handle<BlendGraphManager>& value) {
        mpHero->GetAgentProps()->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }

    // The hero placed at position with no turn; the walk animator's previous position follows
    // when asked.
    void Place(const Vector3& position) {
        mpHero->mpNode->SetWorldTransform(Transform(Quaternion::Identity, position), true);
    }

    VirtualClock_Headless mClock{1000000};
    Handle<PropertySet> mhModule;
    Scene* mpScene = nullptr;
    Agent* mpHero = nullptr;
    W* mpWalker = nullptr;
};

TEST_F(WalkAnimatorModesTest, AGraphKeyBuildsItsModeControllerOnceAndTearsItDown) {
    const AnimOrChore walkIdle = Clip("walk_idle.anm", 2.0f);
    const Handle<BlendGraphManager> walk = Manager("walk.bgm", false, walkIdle);
    SetKey(K::kFreewalkGraph, walk);
    Ptr<PlaybackController> controller = mpWalker->mpFreewalkController;
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->mName, Symbol("hero: Traditional Freewalk"));
    EXPECT_EQ(controller->mPriority, -549);
    EXPECT_FLOAT_EQ(controller->mContribution, 0.0f);
    EXPECT_FLOAT_EQ(controller->mLength, 1.0f);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Looping, 0u);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_MixerActive, 0u);
    BGM* graph = mpWalker->GetModeGraph(BGM::eMode_Freewalk);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetMode(), BGM::eMode_Freewalk);
    EXPECT_EQ(walk.GetObject()->GetSelfHandle(), static_cast<const HandleBase&>(walk));
    // The manager's idle is the walk idle.
    ASSERT_TRUE(mpWalker->mpWalkIdleController);
    EXPECT_EQ(mpWalker->mpWalkIdleController->mName, Symbol("walk_idle.anm"));
    Ptr<PlaybackController> idle = mpWalker->mpWalkIdleController;

    // The same handle again changes nothing.
    mpWalker->SetFreewalkGraph(walk);
    EXPECT_EQ(mpWalker->mpFreewalkController, controller);

    // The pathing and strafe keys name their own controllers; a pathing graph leaves the walk
    // idle to the free-walk graph.
    SetKey(K::kPathingGraph, Manager("path.bgm", false, Clip("path_idle.anm", 1.0f)));
    SetKey(K::kStrafeGraph, Manager("strafe.bgm", false, Clip("strafe_idle.anm", 1.0f)));
    ASSERT_TRUE(mpWalker->mpPathingController);
    EXPECT_EQ(mpWalker->mpPathingController->mName, Symbol("hero: Pathing"));
    ASSERT_TRUE(mpWalker->mpStrafeController);
    EXPECT_EQ(mpWalker->mpStrafeController->mName, Symbol("hero: Strafe Freewalk"));
    EXPECT_EQ(mpWalker->mpWalkIdleController, idle);
    ASSERT_TRUE(mpWalker->mpStrafeIdleController);
    EXPECT_EQ(mpWalker->mpStrafeIdleController->mName, Symbol("strafe_idle.anm"));

    // Nothing: the controller and its instance go; the walk idle stays.
    SetKey(K::kFreewalkGraph, Handle<BlendGraphManager>());
    EXPECT_FALSE(mpWalker->mpFreewalkController);
    EXPECT_EQ(controller->GetObjData<BGM>(Symbol(), false), nullptr);
    EXPECT_EQ(mpWalker->mpWalkIdleController, idle);
    // A removed pathing graph whose idle loads stops the walk idle.
    SetKey(K::kPathingGraph, Handle<BlendGraphManager>());
    EXPECT_FALSE(mpWalker->mpPathingController);
    EXPECT_FALSE(mpWalker->mpWalkIdleController);
    // A manager that does not load leaves the mode without controller.
    SetKey(K::kFreewalkGraph, Handle<BlendGraphManager>(Symbol("missing.bgm")));
    EXPECT_FALSE(mpWalker->mpFreewalkController);
    EXPECT_EQ(mpWalker->GetModeManager(BGM::eMode_Freewalk), nullptr);
}

TEST_F(WalkAnimatorModesTest, TheHeadTurnIsMadeOnceUnderTheFirstModeThatAsks) {
    SetKey(K::kPathingGraph, Manager("path.bgm", true, AnimOrChore()));
    Ptr<PlaybackController> headTurn = mpWalker->mpHeadTurnController;
    ASSERT_TRUE(headTurn);
    EXPECT_EQ(headTurn->mName, Symbol("Head Turn"));
    EXPECT_EQ(headTurn->mPriority, -546);
    EXPECT_FLOAT_EQ(headTurn->mContribution, 1.0f);
    EXPECT_EQ(headTurn->GetRoot(), mpWalker->mpPathingController.Get());
    ASSERT_NE(mpWalker->mpHeadTurnValue, nullptr);
    EXPECT_EQ(mpWalker->mpHeadTurnValue->mName, Symbol("SkeletonPose"));
    EXPECT_EQ(mpWalker->mpHeadTurnValue->GetValueKindByte(), 8u);
    EXPECT_EQ(mpWalker->mpHeadTurnValue->mFlags & 0x4000u, 0u);
    EXPECT_EQ(mpWalker->mpHeadTurnValue->mFlags & 0x80200u, 0x80200u);
    EXPECT_EQ(mpWalker->mpHeadTurnValue->mpWalkAnimator, mpWalker);
    // A second graph with the head turn makes no second one.
    SetKey(K::kFreewalkGraph, Manager("walk.bgm", true, AnimOrChore()));
    EXPECT_EQ(mpWalker->mpHeadTurnController, headTurn);
    EXPECT_EQ(headTurn->GetRoot(), mpWalker->mpPathingController.Get());
}

TEST_F(WalkAnimatorModesTest, WithNoModeLiveTheSchemeIdleFadesInOverTheBlendTime) {
    SetKey(K::kFreewalkGraph, Manager("walk.bgm", false, Clip("walk_idle.anm", 2.0f)));
    SetKey(K::kStrafeGraph, Manager("strafe.bgm", false, Clip("strafe_idle.anm", 2.0f)));
    mpWalker->mModeBlendTime = 0.5f;
    Ptr<PlaybackController> walkIdle = mpWalker->mpWalkIdleController;
    Ptr<PlaybackController> strafeIdle = mpWalker->mpStrafeIdleController;
    ASSERT_TRUE(walkIdle && strafeIdle);
    walkIdle->SetContribution(1.0f);
    strafeIdle->SetContribution(0.0f);
    mpWalker->mbOverTheShoulder = true;
    NextFrame(0.1f);
    mpWalker->UpdateLate(0.1f);
    EXPECT_NEAR(walkIdle->mContribution, 0.8f, 1e-6f);
    EXPECT_NEAR(strafeIdle->mContribution, 0.2f, 1e-6f);
    EXPECT_TRUE(strafeIdle->IsPlaying());
    // Back: the mirror image.
    mpWalker->mbOverTheShoulder = false;
    mpWalker->UpdateLate(0.1f);
    EXPECT_NEAR(walkIdle->mContribution, 1.0f, 1e-6f);
    EXPECT_NEAR(strafeIdle->mContribution, 0.0f, 1e-6f);
}

TEST_F(WalkAnimatorModesTest, IntoPathingTheSchemesOtherModeFadesOutTwiceAsFast) {
    SetKey(K::kFreewalkGraph, Manager("walk.bgm", false, AnimOrChore()));
    SetKey(K::kStrafeGraph, Manager("strafe.bgm", false, AnimOrChore()));
    SetKey(K::kPathingGraph, Manager("path.bgm", false, AnimOrChore()));
    mpWalker->mModeBlendTime = 1.0f;
    struct Case {
        const char* name;
        bool overTheShoulder;
        float freewalk;
        float strafe;
    };
    const Case cases[] = {{"not over the shoulder", false, 0.9f, 0.8f},
                          {"over the shoulder", true, 0.8f, 0.9f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mpWalker->mpFreewalkController->SetContribution(1.0f);
        mpWalker->mpStrafeController->SetContribution(1.0f);
        mpWalker->mpPathingController->SetContribution(0.0f);
        mpWalker->mbOverTheShoulder = c.overTheShoulder;
        mpWalker->mStateFlags = W::eWalkFlag_ToPathing | W::eWalkFlag_FromFreewalk;
        mpWalker->UpdateLate(0.1f);
        EXPECT_NEAR(mpWalker->mpFreewalkController->mContribution, c.freewalk, 1e-6f);
        EXPECT_NEAR(mpWalker->mpStrafeController->mContribution, c.strafe, 1e-6f);
        EXPECT_NEAR(mpWalker->mpPathingController->mContribution, 0.1f, 1e-6f);
        EXPECT_TRUE(mpWalker->IsToPathing());
    }
    // Done once both are out and pathing is in: the cross-fade and its from bit clear.
    mpWalker->mpFreewalkController->SetContribution(0.0f);
    mpWalker->mpStrafeController->SetContribution(0.0f);
    mpWalker->mpPathingController->SetContribution(0.95f);
    mpWalker->UpdateLate(0.1f);
    EXPECT_EQ(mpWalker->mStateFlags & (W::eWalkFlag_ToPathing | W::eWalkFlags_From), 0u);
}

TEST_F(WalkAnimatorModesTest, TheForwardCycleFollowsTheAgentsDisplacement) {
    // A forward cycle whose mover says 2 units a second.
    auto* mover = new KeyframedValue<Transform>();
    mover->mName = Symbol(PathMover::kAgentMotionChannel);
    KeyframedValue<Transform>::Sample sample;
    sample.mValue = Transform(Quaternion::Identity, Vector3(0.0f, 0.0f, 2.0f));
    sample.mTangentMode = eTangentKnot;
    mover->mSamples.Push(sample);
    mpWalker->SetForward(Clip("walk.anm", 10.0f, mover));
    Ptr<PlaybackController> forward = mpWalker->mpForwardController;
    ASSERT_TRUE(forward);
    ASSERT_EQ(mpWalker->mpForwardMover, mover);
    mpWalker->mModeBlendTime = 0.5f;
    mpWalker->mForwardFadeInTime = 0.5f;
    mpWalker->mMaxForwardSpeed = 5.0f;
    mpWalker->mbClampForwardRate = false;

    struct Case {
        const char* name;
        float speed;        // units per second along +z this frame
        bool clamp;         // mbClampForwardRate with a floor of 0.8
        bool ignore;        // a chore moved the agent
        float timeAdvance;  // of the forward controller
        float contribution; // after the frame, from 0.5 before it
        float step = 0.1f;  // the frame's step
    };
    const Case cases[] = {
        {"walking at half the cycle's speed", 1.0f, false, false, 0.05f, 0.7f},
        {"the rate floor", 1.0f, true, false, 0.08f, 0.7f},
        {"walking at its speed", 2.0f, false, false, 0.1f, 0.7f},
        {"standing still", 0.005f, false, false, 0.0f, 0.3f},
        {"faster than the limit", 6.0f, false, false, 0.0f, 0.3f},
        // A step of 0 has no velocity: not walking, and a fade-out of 0 seconds moves nothing.
        {"a step of 0 with the agent moved", 1.0f, false, false, 0.0f, 0.5f, 0.0f},
    };
    Vector3 position;
    Place(position);
    mpWalker->mPrevPos = position;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mpWalker->mbClampForwardRate = c.clamp;
        mpWalker->mMinForwardRate = 0.8f;
        forward->SetTime(1.0f);
        forward->SetContribution(0.5f);
        NextFrame(c.step);
        position = position + Vector3(0.0f, 0.0f, c.speed * 0.1f);
        Place(position);
        mpWalker->UpdateLate(c.step);
        EXPECT_NEAR(forward->mTime - 1.0f, c.timeAdvance, 1e-4f);
        EXPECT_NEAR(forward->mContribution, c.contribution, 1e-5f);
        EXPECT_EQ(mpWalker->mPrevPos, position) << "the previous position follows";
    }

    // Only a walking frame uses up the flag a finished transition leaves: a step of 0 keeps it
    // even though the agent moved, a step of 0.1 over the same move clears it.
    for (const float step : {0.0f, 0.1f}) {
        SCOPED_TRACE(step);
        mpWalker->mStateFlags = W::eWalkFlag_TransitionEnded;
        NextFrame(step);
        position = position + Vector3(0.0f, 0.0f, 0.1f);
        Place(position);
        mpWalker->UpdateLate(step);
        EXPECT_EQ((mpWalker->mStateFlags & W::eWalkFlag_TransitionEnded) != 0, step == 0.0f);
    }
    mpWalker->mStateFlags = 0;

    // A chore's move stops the cycle at once; the next frame walks again.
    mpWalker->IgnoreNextMove();
    forward->SetTime(1.0f);
    forward->SetContribution(0.5f);
    NextFrame(0.1f);
    position = position + Vector3(0.0f, 0.0f, 0.2f);
    Place(position);
    mpWalker->UpdateLate(0.1f);
    EXPECT_FLOAT_EQ(forward->mTime, 0.0f);
    EXPECT_FALSE(mpWalker->mbIgnoreNextMove);
    NextFrame(0.1f);
    position = position + Vector3(0.0f, 0.0f, 0.2f);
    Place(position);
    mpWalker->UpdateLate(0.1f);
    EXPECT_NEAR(forward->mTime, 0.1f, 1e-4f);
    EXPECT_GT(forward->mContribution, 0.0f);

    // The script switch turns the drive off: the cycle fades out.
    WalkAnimatorSwitches::SetForwardDrive(false);
    forward->SetContribution(1.0f);
    NextFrame(0.1f);
    position = position + Vector3(0.0f, 0.0f, 0.2f);
    Place(position);
    mpWalker->UpdateLate(0.1f);
    EXPECT_NEAR(forward->mContribution, 0.8f, 1e-5f);
    WalkAnimatorSwitches::Reset();
}

} // namespace walk_animator_modes_test

namespace walk_animator_modes_test {

// The forward velocity samples the forward cycle's mover at the forward controller's time,
// scaled by the speed scale, whatever the controller's weight or mix state, and leaves both as
// they were; without a mover it is the walk or run speed.
TEST_F(WalkAnimatorModesTest, TheForwardVelocitySamplesTheForwardCycleAtItsControllersTime) {
    EXPECT_EQ(mpWalker->GetForwardAnimVelocity(), Vector3(0.0f, 0.0f, mpWalker->mWalkSpeed));
    mpWalker->mbRunning = true;
    EXPECT_EQ(mpWalker->GetForwardAnimVelocity(), Vector3(0.0f, 0.0f, mpWalker->mRunSpeed));
    mpWalker->mbRunning = false;

    // A cycle that speeds up from 1 to 3 units a second over two seconds.
    auto* mover = new KeyframedValue<Transform>();
    mover->mName = Symbol(PathMover::kAgentMotionChannel);
    for (const float time : {0.0f, 2.0f}) {
        KeyframedValue<Transform>::Sample sample;
        sample.mTime = time;
        sample.mValue = Transform(Quaternion::Identity, Vector3(0.0f, 0.0f, 1.0f + time));
        sample.mTangentMode = eTangentKnot;
        mover->mSamples.Push(sample);
    }
    mpWalker->SetForward(Clip("speedup.anm", 2.0f, mover));
    Ptr<PlaybackController> forward = mpWalker->mpForwardController;
    ASSERT_TRUE(forward);
    ASSERT_EQ(mpWalker->mpForwardMover, mover);
    mpWalker->mSpeedScale = 1.5f;

    struct Case {
        const char* name;
        float time;
        float contribution;
        bool active;
        bool running;
        float speed;
    };
    const Case cases[] = {
        {"at the start, weightless, out of the mix", 0.0f, 0.0f, false, false, 1.5f},
        {"at the end, in the mix", 2.0f, 0.25f, true, false, 4.5f},
        {"running does not choose the speed", 2.0f, 1.0f, false, true, 4.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forward->SetTime(c.time);
        forward->SetContribution(c.contribution);
        forward->SetMixerActive(c.active, false);
        mpWalker->mbRunning = c.running;
        const Vector3 velocity = mpWalker->GetForwardAnimVelocity();
        EXPECT_NEAR(velocity.x, 0.0f, 1e-6f);
        EXPECT_NEAR(velocity.y, 0.0f, 1e-6f);
        EXPECT_NEAR(velocity.z, c.speed, 1e-5f);
        EXPECT_FLOAT_EQ(forward->mContribution, c.contribution);
        EXPECT_EQ((forward->mFlags & PlaybackController::eFlag_MixerActive) != 0, c.active);
        EXPECT_FLOAT_EQ(forward->mTime, c.time);
    }
    mpWalker->mbRunning = false;
}

} // namespace walk_animator_modes_test

// The walk animator's mode-drive pieces: the algorithmic motion speeds up by at most the
// acceleration, never past the requested speed, coasts one step when asked to stop and then
// rests facing +z; the head turn fades out and lets go without a walking graph, never past its
// limit; the mode controllers' cross-fades step by the blend time (at once without blending or
// with no blend time); the steering and restart questions.
#include "Core/Math/MathConstants.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"

#include <gtest/gtest.h>

namespace walk_animator_mode_drive_test {

namespace K = WalkAnimatorModuleKeys;
using W = WalkAnimator;

class WalkAnimatorModeDriveTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        auto* module = new PropertySet();
        K::BuildModuleDefaults(*module);
        Handle<PropertySet> hModule(CacheLoaded(K::kModuleFileName, module));
        Scene* scene = MakeScene("walk.scene");
        mpHero = scene->CreateAgentForEntry(AddEntry(scene, "hero"), false);
        Agent::UpdatePending();
        ASSERT_NE(mpHero, nullptr);
        mpHero->GetAgentProps()->AddParent(hModule, false, false, false, false);
        WalkAnimator::CreateObjData(mpHero, hModule);
        mpWalker = WalkAnimator::Find(mpHero);
        ASSERT_NE(mpWalker, nullptr);
    }
    void TearDown() override {
        PlaybackController::KillAll();
        SceneFixture::TearDown();
    }

    Agent* mpHero = nullptr;
    WalkAnimator* mpWalker = nullptr;
};

void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST_F(WalkAnimatorModeDriveTest, AlgorithmicMotionKeepsWithinItsAccelerationAndTheRequestedSpeed) {
    struct Case {
        const char* name;
        float speedBefore;
        float direction;
        float speed;
        Vector3 step;
        float speedAfter;
    };
    // Acceleration and deceleration 1 (the module's), steps of 0.1 s.
    const Case cases[] = {
        {"speeding up from rest", 0.0f, 0.0f, 2.0f, Vector3(0, 0, 0.005f), 0.1f},
        {"at speed", 2.0f, 0.0f, 2.0f, Vector3(0, 0, 0.2f), 2.0f},
        {"reaching the speed this step", 1.95f, 0.0f, 2.0f, Vector3(0, 0, 0.2f), 2.0f},
        {"slowing down", 1.0f, 0.0f, 0.5f, Vector3(0, 0, 0.095f), 0.5f},
        {"sideways", 1.0f, 90.0f, 1.0f, Vector3(0.1f, 0, 0), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mpWalker->mAlgorithmicSpeed = c.speedBefore;
        mpWalker->UpdateAlgorithmicMotion(c.direction, c.speed, 0.1f);
        ExpectNear(mpWalker->mPendingDisplacement, c.step);
        EXPECT_NEAR(mpWalker->mAlgorithmicSpeed, c.speedAfter, 1e-6f);
        EXPECT_NE(mpWalker->mMotionFlags & W::eMotion_PendingDisplacement, 0u);
    }

    // Asked to stop: one coasting step along the last direction, then rest facing +z.
    mpWalker->mAlgorithmicSpeed = 1.0f;
    mpWalker->UpdateAlgorithmicMotion(0.0f, 0.0f, 0.1f);
    ExpectNear(mpWalker->mPendingDisplacement, Vector3(0.095f, 0, 0));
    EXPECT_FLOAT_EQ(mpWalker->mAlgorithmicSpeed, 0.0f);
    mpWalker->UpdateAlgorithmicMotion(0.0f, 0.0f, 0.1f);
    ExpectNear(mpWalker->mPendingDisplacement, Vector3());
    ExpectNear(mpWalker->mAlgorithmicDirection, Vector3(0, 0, 1));
    EXPECT_EQ(mpWalker->mMotionFlags & W::eMotion_PendingDisplacement, 0u);
    // No graph time: nothing at all.
    mpWalker->mMotionFlags = 0;
    mpWalker->UpdateAlgorithmicMotion(0.0f, 2.0f, 0.0f);
    EXPECT_EQ(mpWalker->mMotionFlags, 0u);

    // The step is in the agent's frame: turned a quarter about +y, forward is +x.
    Quaternion quarter;
    quarter.SetEuler(0.0f, 1.5707963f, 0.0f);
    mpHero->mpNode->SetWorldTransform(Transform(quarter, Vector3()), true);
    mpWalker->mAlgorithmicSpeed = 1.0f;
    mpWalker->UpdateAlgorithmicMotion(0.0f, 1.0f, 0.1f);
    ExpectNear(mpWalker->mPendingDisplacement, Vector3(0.1f, 0, 0));
}

TEST_F(WalkAnimatorModeDriveTest, WithoutAWalkingGraphTheHeadTurnFadesOutAndLetsGo) {
    // Rate 200 degrees a second (the module's), blend time 0.5 s: steps of 0.1 s move 20 degrees
    // and a fifth of the weight.
    mpWalker->mbHeadTurnLatched = 1;
    mpWalker->mHeadTurnWeight = 0.5f;
    mpWalker->UpdateHeadTurn(30.0f, 0.1f);
    EXPECT_NEAR(mpWalker->mHeadTurnWeight, 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(mpWalker->mHeadTurnAngle, 20.0f);
    EXPECT_FLOAT_EQ(mpWalker->mHeadTurnTarget, 30.0f);
    mpWalker->UpdateHeadTurn(30.0f, 0.1f);
    EXPECT_FLOAT_EQ(mpWalker->mHeadTurnAngle, 30.0f);
    // Never past the limit (45 degrees); the weight runs out (not below 0).
    mpWalker->UpdateHeadTurn(90.0f, 0.1f);
    EXPECT_FLOAT_EQ(mpWalker->mHeadTurnAngle, 45.0f);
    EXPECT_FLOAT_EQ(mpWalker->mHeadTurnWeight, 0.0f);
    // Faded out: the latch goes and the turn is dropped.
    mpWalker->UpdateHeadTurn(0.0f, 0.1f);
    EXPECT_EQ(mpWalker->mbHeadTurnLatched, 0);
    EXPECT_FLOAT_EQ(mpWalker->mHeadTurnAngle, 0.0f);
    mpWalker->UpdateHeadTurn(30.0f, 0.1f);
    EXPECT_FLOAT_EQ(mpWalker->mHeadTurnAngle, 0.0f);
}

TEST_F(WalkAnimatorModeDriveTest, ModeControllersCrossFadeByTheBlendTime) {
    struct Case {
        const char* name;
        bool blend;
        float blendTime;
        float from;
        bool in;
        float to;
    };
    const Case cases[] = {
        {"in by half", true, 0.1f, 0.0f, true, 0.5f},
        {"in, capped at 1", true, 0.1f, 0.8f, true, 1.0f},
        {"in without blending", false, 0.1f, 0.0f, true, 1.0f},
        {"in with no blend time", true, 0.0f, 0.0f, true, 1.0f},
        {"out by half", true, 0.1f, 1.0f, false, 0.5f},
        {"out, floored at 0", true, 0.1f, 0.2f, false, 0.0f},
        {"out without blending", false, 0.1f, 1.0f, false, 0.0f},
        {"out with no blend time", true, 0.0f, 1.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mpWalker->mbBlendModes = c.blend;
        mpWalker->mModeBlendTime = c.blendTime;
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetContribution(c.from);
        c.in ? mpWalker->FadeInModeController(controller, 0.05f)
             : mpWalker->FadeOutModeController(controller, 0.05f);
        EXPECT_NEAR(controller->mContribution, c.to, 1e-6f);
        controller->Kill();
    }
    // Already out: its time goes back to 0 and its graph to rest.
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(2.0f);
    controller->SetTime(1.0f);
    controller->SetContribution(0.0f);
    mpWalker->FadeOutModeController(controller, 0.05f);
    EXPECT_FLOAT_EQ(controller->mCurrentTime, 0.0f);
    controller->Kill();
}

TEST_F(WalkAnimatorModeDriveTest, SteeringAndRestartQuestions) {
    BlendGraphManagerInst atRest;
    EXPECT_FALSE(mpWalker->CanSteer(nullptr));
    EXPECT_FALSE(WalkAnimator::CanRestartGraph(nullptr));
    EXPECT_TRUE(WalkAnimator::CanRestartGraph(&atRest));
    struct Case {
        bool steerWhileWalking;
        bool steerAlways;
        int32_t startPassed;
        bool steers;
    };
    const Case cases[] = {
        {true, false, 0, false}, {true, true, 0, true}, {true, false, 2, true}, {false, true, 2, false}};
    for (const Case& c : cases) {
        mpWalker->mbSteerWhileWalking = c.steerWhileWalking;
        mpWalker->mbSteerAlways = c.steerAlways;
        mpWalker->mGraphStartPassed = c.startPassed;
        EXPECT_EQ(mpWalker->CanSteer(&atRest), c.steers);
    }
    mpWalker->mGraphStartPassed = 2;
    mpWalker->UpdateStartPassed(&atRest);
    EXPECT_EQ(mpWalker->mGraphStartPassed, 0);
}

TEST_F(WalkAnimatorModeDriveTest, TheWalkAdvancesUnlessAStartWaitsABorderHoldsItOrItStoodStillTooLong) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool offBoxes;
        float border;
        float offset;
        float speed;
        int32_t stillFrames;
        bool advances;
    };
    const Case cases[] = {
        {"walking", 0, false, 0.0f, 0.0f, 1.0f, 0, true},
        {"a start waits", W::eWalkFlag_StartPending, false, 0.0f, 0.0f, 1.0f, 0, false},
        {"the pathing cross-fade runs", W::eWalkFlag_ToPathing, false, 0.0f, 0.0f, 1.0f, 0, false},
        {"along the border", 0, true, 10.0f, 0.0f, 1.0f, 0, true},
        {"across the border", 0, true, 90.0f, 0.0f, 1.0f, 0, false},
        // 179 and -179 degrees are 2 degrees apart on the circle.
        {"along a border at 179 walking at -179", 0, true, 179.0f, -179.0f, 1.0f, 0, true},
        {"still, within the still frames", 0, false, 0.0f, 0.0f, 0.0f, 2, true},
        {"still too long", 0, false, 0.0f, 0.0f, 0.0f, 3, false},
    };
    mpWalker->mbStopAtWalkBoxEdges = true;
    // Only the freewalk mode has a graph: the strafe walk never advances.
    mpHero->GetAgentProps()->SetKeyValue(
        Symbol(K::kFreewalkGraph),
        Handle<BlendGraphManager>(CacheLoaded("walk.bgm", new BlendGraphManager())));
    PropertySet::ProcessPendingCallbacks();
    ASSERT_NE(mpWalker->GetModeGraph(BlendGraphManagerInst::eMode_Freewalk), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mpWalker->mStateFlags = c.flags;
        mpWalker->mbOffWalkBoxes = c.offBoxes;
        mpWalker->mBlockingEdgeHeading = c.border * kRadiansPerDegree;
        mpWalker->mStillFrames = c.stillFrames;
        EXPECT_EQ(mpWalker->CanAdvanceWalk(BlendGraphManagerInst::eMode_Freewalk, c.speed,
                                           c.offset * kRadiansPerDegree),
                  c.advances);
        EXPECT_FALSE(mpWalker->CanAdvanceWalk(BlendGraphManagerInst::eMode_Strafe, c.speed,
                                              c.offset * kRadiansPerDegree));
    }
}

} // namespace walk_animator_mode_drive_test

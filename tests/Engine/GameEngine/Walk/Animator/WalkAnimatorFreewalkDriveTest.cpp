// The freewalk drive over a looping graph with a stop: walking fades the mode in by
// dt / mModeFadeInTime and writes the speed parameters; standing still for mMaxStillFrames
// frames queues the stop, one frame of speed resets the count; without steering a 45 degree
// turn leans toward -25 % (0 below 9 degrees) and the lean stays within [-100, 100]; steering
// turns 180 degrees at the maximum steering velocity and 90 at the mean, never past the request;
// the strafe drive's forward blend runs toward 0 behind the agent over mStrafeBlendTime; fade
// times of 0 end their fades at once; the turn rate is the turn over the graph step (0 for a
// step of 0); a transition asked for during the stop waits for it; scripts see through
// AgentBGMActive that the freewalk graph is active until it is idle again.
#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraph.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace walk_animator_freewalk_drive_test {

namespace K = WalkAnimatorModuleKeys;
using BGM = BlendGraphManagerInst;

constexpr uint64_t kSpeedKey = 0xAFB3358073EDD6CFull;
constexpr uint64_t kStepDistanceKey = 0xE0EAF7F44A0F745Dull;
constexpr uint64_t kForwardBlendKey = 0x4FE01C52EE7FE39Full;
constexpr uint64_t kTurnRateKey = 0x2F353905A725A8CEull;

class WalkAnimatorFreewalkDriveTest : public scene_test::SceneFixture {
protected:
    struct Point {
        float time;
        uint32_t easeOutOpen = 0;
        uint32_t easeOutClose = 0;
        uint32_t easeInOpen = 0;
        uint32_t easeInClose = 0;
        uint32_t flags = 0;
        uint32_t transition = 0;
    };

    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        RegisterBlendGraphTypes();
        auto* module = new PropertySet();
        K::BuildModuleDefaults(*module);
        Handle<PropertySet> hModule(CacheLoaded(K::kModuleFileName, module));
        Scene* scene = MakeScene("walk.scene");
        if (mbOpenScene) {
            // An open scene, so that its time runs and the walk animator's frame steps it.
            mpHero = OpenWithAgent(scene, "walk.scene", "hero");
            ASSERT_TRUE(scene->IsActive());
            PlatformSetClock(&mClock);
            GameEngine::SetTimeScale(1.0f);
            FrameClock::Start();
        } else {
            mpHero = scene->CreateAgentForEntry(AddEntry(scene, "hero"), false);
            Agent::UpdatePending();
        }
        ASSERT_NE(mpHero, nullptr);
        mpHero->GetAgentProps()->AddParent(hModule, false, false, false, false);
        WalkAnimator::CreateObjData(mpHero, hModule);
        mpWalker = WalkAnimator::Find(mpHero);
        ASSERT_NE(mpWalker, nullptr);

        constexpr uint32_t kWindowA = BlendGraphFlagBit(1);
        auto* manager = new BlendGraphManager();
        mpManager = manager;
        manager->mhFreewalkLoopGraph = AddGraph(
            "loop", true, {{0.0f, 0, 0, kWindowA}, {0.5f, kWindowA}, {1.0f, 0, kWindowA, 0, kWindowA}});
        manager->mhFreewalkStopGraph =
            AddGraph("stop", false,
                     {{0.0f, kWindowA, 0, kWindowA},
                      {0.25f, 0, 0, 0, 0, 0, CorrespondencePoint::eTransition_WindowOpen},
                      {0.5f, 0, kWindowA, 0, kWindowA, CorrespondencePoint::eFlag_ForceEnd},
                      {1.0f}});
        Handle<BlendGraphManager> handle(CacheLoaded("walk.bgm", manager));
        manager->SetSelfHandle(handle);
        mpWalker->mhFreewalkGraph = handle;
        mpWalker->mpFreewalkController = new PlaybackController();
        mpGraph = manager->CreateInstance(mpHero, mpWalker->mpFreewalkController, BGM::eMode_Freewalk);
        mpWalker->mpFreewalkController->Play();
        mpWalker->mpFreewalkController->SetContribution(0.0f);
        mpWalker->mhStrafeGraph = handle;
        mpWalker->mpStrafeController = new PlaybackController();
        manager->CreateInstance(mpHero, mpWalker->mpStrafeController, BGM::eMode_Strafe);
        mpWalker->mpStrafeController->Play();
        mpWalker->mpStrafeController->SetContribution(0.0f);
    }
    void TearDown() override {
        mpWalker = nullptr;
        PlaybackController::KillAll();
        if (mbOpenScene) {
            PlatformSetClock(nullptr);
        }
        SceneFixture::TearDown();
    }

    // The next frame, dt seconds after the last (open scene only).
    void NextFrame(float dt) {
        mClock.AdvanceTicks(static_cast<int64_t>(dt * VirtualClock_Headless::kTicksPerSecond));
        GameEngine::AdvanceFrameTime();
    }

    Handle<BlendGraph> AddGraph(const std::string& name, bool looping, const std::vector<Point>& points) {
        const float length = points.back().time;
        auto* animation = new Animation();
        animation->mLength = length;
        CacheLoaded(name + ".anm", animation);
        BlendEntry entry;
        entry.mAnimOrChore.mhAnim = Handle<Animation>((name + ".anm").c_str());
        entry.mfAnimOrChoreLength = length;
        for (const Point& p : points) {
            CorrespondencePoint point;
            point.mfTime = p.time;
            point.mEaseOutStartFlags.mFlags = p.easeOutOpen;
            point.mEaseOutEndFlags.mFlags = p.easeOutClose;
            point.mEaseInStartFlags.mFlags = p.easeInOpen;
            point.mEaseInEndFlags.mFlags = p.easeInClose;
            point.mFlags.mFlags = p.flags;
            point.mTransitionFlags.mFlags = p.transition;
            entry.mCorrespondencePoints.Push(point);
        }
        auto* graph = new BlendGraph();
        graph->mNumDimensions = 1;
        graph->mNumGeometryDimensions = 1;
        graph->mParameters.Push(Symbol("speed"));
        graph->mBlendGraphType.mVal =
            looping ? BlendGraph::eBlendgraph_Looping : BlendGraph::eBlendgraph_NonLooping;
        graph->mEntries.Push(entry);
        BlendGridLookup1 lookup;
        lookup.AddKey(0.0f, 0, eTangentStepped);
        graph->mLookup = lookup;
        return Handle<BlendGraph>(CacheLoaded(name + ".bgh", graph));
    }

    void Input(float speed, float direction) {
        mpHero->GetRuntimeProps()->SetKeyValue(Symbol(WalkAnimator::kCurrentSpeedKey), speed);
        mpHero->GetRuntimeProps()->SetKeyValue(Symbol("Player - Current Direction"), direction);
    }
    float Runtime(const Symbol& key) {
        const float* value = mpHero->GetRuntimeProps()->GetKeyValue<float>(key, true);
        return value != nullptr ? *value : -999.0f;
    }
    bool StopQueued() const {
        for (int32_t i = 0; i < mpGraph->GetQueue().GetSize(); ++i) {
            if (mpGraph->GetQueue()[i] == mpGraph->GetPlaybackData(BGM::ePhase_Stop)) {
                return true;
            }
        }
        return mpGraph->GetCurrent() == mpGraph->GetPlaybackData(BGM::ePhase_Stop);
    }

    // Whether the hero stands in an opened scene run by a virtual clock (for the walk
    // animator's own frame), or in a scene that is only made (modes stepped by hand).
    bool mbOpenScene = false;
    VirtualClock_Headless mClock{1000000};
    Agent* mpHero = nullptr;
    WalkAnimator* mpWalker = nullptr;
    BGM* mpGraph = nullptr;
    BlendGraphManager* mpManager = nullptr;
};

TEST_F(WalkAnimatorFreewalkDriveTest, WalkingFadesTheModeInAndWritesTheSpeed) {
    EXPECT_FALSE(mpWalker->UpdateMode(0.0f, BGM::eMode_Freewalk));
    EXPECT_FALSE(mpWalker->UpdateMode(0.05f, 7));
    Input(1.0f, 0.0f);
    ASSERT_TRUE(mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk));
    EXPECT_NEAR(mpWalker->mpFreewalkController->mContribution, 0.5f, 1e-6f);
    EXPECT_NE(mpGraph->GetState(), BGM::eState_Inactive);
    EXPECT_FLOAT_EQ(Runtime(Symbol(kSpeedKey)), 1.0805025f);
    const float* step = mpHero->GetAgentProps()->GetKeyValue<float>(Symbol(kStepDistanceKey), true);
    ASSERT_NE(step, nullptr);
    EXPECT_NEAR(*step, 0.05f * 1.1f * 1.0805025f, 1e-6f);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    EXPECT_FLOAT_EQ(mpWalker->mpFreewalkController->mContribution, 1.0f);
    EXPECT_EQ(mpWalker->mStillFrames, 0);
}

TEST_F(WalkAnimatorFreewalkDriveTest, StandingStillForTheStillFramesQueuesTheStop) {
    Input(1.0f, 0.0f);
    for (int i = 0; i < 20; ++i) {
        mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    }
    ASSERT_EQ(mpGraph->GetState(), BGM::eState_Looping);
    // Three still frames with the module's default: the third stops.
    Input(0.0f, 0.0f);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    EXPECT_FALSE(StopQueued());
    // One frame of speed starts the count again.
    Input(1.0f, 0.0f);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    EXPECT_EQ(mpWalker->mStillFrames, 0);
    Input(0.0f, 0.0f);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    EXPECT_FALSE(StopQueued());
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    EXPECT_TRUE(StopQueued());
    EXPECT_EQ(mpWalker->mStillFrames, 3);
}

TEST_F(WalkAnimatorFreewalkDriveTest, WithoutSteeringATurnLeansTowardAQuarterOfItsShare) {
    mpWalker->mbSteerWhileWalking = false;
    struct Case {
        float direction; // the player's; the drive turns the other way
        float lean;
    };
    const Case cases[] = {{-45.0f, -25.0f}, {45.0f, 25.0f}, {-5.0f, 0.0f}, {-720.0f, -50.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        Input(1.0f, c.direction);
        for (int i = 0; i < 60; ++i) {
            mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
            const float lean = Runtime(Symbol("Walk Animator - Lean In"));
            EXPECT_GE(lean, -100.0f);
            EXPECT_LE(lean, 100.0f);
        }
        EXPECT_NEAR(Runtime(Symbol("Walk Animator - Lean In")), c.lean, 1e-4f);
    }
}

// Steering velocities 100 to 400 degrees a second; graph steps of 0.05 s x 1.1 (the walk speed
// scale): 180 degrees turn 0.055 x 400, 90 degrees 0.055 x 250 (the mean), and a turn smaller than
// the step ends where asked. The lean recovers toward 0 at the same time: from 50 % by
// 0.055 x (100 x 50 / 90 + 200).
TEST_F(WalkAnimatorFreewalkDriveTest, SteeringTurnsByTheShareOfAHalfTurnAndNeverPastTheRequest) {
    mpWalker->mbSteerAlways = true;
    mpWalker->mLeanInDecayMax = 300.0f;
    mpWalker->mLeanInDecayMin = 200.0f;
    mpManager->mfMaxManualSteeringVelocityInDegrees = 400.0f;
    mpManager->mfMinManualSteeringVelocityInDegrees = 100.0f;
    struct Case {
        float direction; // the player's; the drive turns the other way
        float turn;      // degrees this frame
    };
    const Case cases[] = {
        {-180.0f, 22.0f}, {180.0f, -22.0f}, {-90.0f, 13.75f}, {90.0f, -13.75f}, {-5.0f, 5.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        mpHero->GetRuntimeProps()->SetKeyValue(Symbol("Walk Animator - Lean In"), 50.0f);
        Input(1.0f, c.direction);
        ASSERT_TRUE(mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk));
        ASSERT_NE(mpWalker->mMotionFlags & WalkAnimator::eMotion_PendingRotation, 0u);
        float x = 0.0f;
        float yaw = 0.0f;
        float z = 0.0f;
        mpWalker->mPendingRotation.GetEuler(x, yaw, z);
        EXPECT_NEAR(yaw / 0.017453292f, c.turn, 1e-3f);
        EXPECT_NEAR(Runtime(Symbol("Walk Animator - Lean In")),
                    50.0f - 0.055f * (100.0f * 50.0f / 90.0f + 200.0f), 1e-4f);
    }
}

// The player's velocity direction is read negated; within [-90, 90] counts as forward. Steps of
// 0.05 s x 1.1 over mStrafeBlendTime 0.2 s move the blend by 0.275 a frame; a blend time of 0
// goes straight to the target.
TEST_F(WalkAnimatorFreewalkDriveTest, TheStrafeForwardBlendFollowsTheVelocityDirectionOverTheBlendTime) {
    struct Case {
        float velocityDirection;
        float blendTime;
        float from;
        std::vector<float> frames;
    };
    const Case cases[] = {
        {120.0f, 0.2f, 1.0f, {0.725f, 0.45f, 0.175f, 0.0f, 0.0f}},
        {-120.0f, 0.2f, 1.0f, {0.725f, 0.45f, 0.175f, 0.0f}},
        {90.0f, 0.2f, 1.0f, {1.0f, 1.0f}},
        {-90.0f, 0.2f, 0.5f, {0.775f, 1.0f, 1.0f}},
        {180.0f, 0.0f, 1.0f, {0.0f}},
        {0.0f, 0.0f, 0.0f, {1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.velocityDirection << " over " << c.blendTime);
        mpWalker->mStrafeBlendTime = c.blendTime;
        mpHero->GetAgentProps()->SetKeyValue(Symbol("Player - Velocity Direction"), c.velocityDirection);
        mpHero->GetAgentProps()->SetKeyValue(Symbol(kForwardBlendKey), c.from);
        Input(1.0f, 0.0f);
        for (float expected : c.frames) {
            ASSERT_TRUE(mpWalker->UpdateMode(0.05f, BGM::eMode_Strafe));
            const float* blend = mpHero->GetAgentProps()->GetKeyValue<float>(Symbol(kForwardBlendKey), true);
            ASSERT_NE(blend, nullptr);
            EXPECT_NEAR(*blend, expected, 1e-5f);
        }
    }
}

// Fade times of 0 or less end their fades in the frame they start, leaving no NaN behind: the
// mode's fade-out at the stop, the idle's fade-in after it, the head turn's weight both ways.
TEST_F(WalkAnimatorFreewalkDriveTest, FadeTimesOfZeroEndTheirFadesAtOnce) {
    for (const float fadeTime : {0.0f, -1.0f}) {
        SCOPED_TRACE(fadeTime);
        mpWalker->mStopFadeTime = fadeTime;
        mpWalker->mIdleFadeInTime = fadeTime;
        mpWalker->mHeadTurnBlendTime = fadeTime;
        mpWalker->mpIdleController = new PlaybackController();
        mpWalker->mpIdleController->SetContribution(0.0f);
        Input(1.0f, 0.0f);
        for (int i = 0; i < 20; ++i) {
            mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
        }
        ASSERT_EQ(mpGraph->GetState(), BGM::eState_Looping);
        mpWalker->mHeadTurnWeight = 0.25f;
        mpWalker->UpdateHeadTurn(30.0f, 0.05f);
        EXPECT_EQ(mpWalker->mHeadTurnWeight, 1.0f);

        Input(0.0f, 0.0f);
        int frame = 0;
        while (!mpWalker->mbStopping && frame++ < 200) {
            mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
        }
        ASSERT_TRUE(mpWalker->mbStopping);
        // The stop fade: out in one frame, and the idle starts fading in.
        mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
        EXPECT_EQ(mpWalker->mpFreewalkController->mContribution, 0.0f);
        EXPECT_FALSE(mpWalker->mbStopping);
        ASSERT_TRUE(mpWalker->mbIdleFadingIn);
        // The idle fade: in at once.
        mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
        EXPECT_EQ(mpWalker->mpIdleController->mContribution, 1.0f);
        EXPECT_FALSE(mpWalker->mbIdleFadingIn);
        // No walking graph: the head turn's weight drops to 0 at once.
        mpWalker->mHeadTurnWeight = 0.75f;
        mpWalker->UpdateHeadTurn(0.0f, 0.05f);
        EXPECT_EQ(mpWalker->mHeadTurnWeight, 0.0f);
        mpWalker->mpIdleController->Kill();
        mpWalker->mpIdleController = nullptr;
    }
}

// Without steering the turn is written as a rate: the player's turn over the graph step (0.05 s
// x the walk speed scale 1.1), within the maximum turn rate of 700 degrees a second; a graph step
// of 0 (a speed scale of 0) gives rate 0, not a division by 0.
TEST_F(WalkAnimatorFreewalkDriveTest, TheTurnRateIsTheTurnOverTheGraphStep) {
    mpWalker->mbSteerWhileWalking = false;
    mpManager->mbUseAnimationMoverData = true;
    struct Case {
        float speedScale;
        float direction; // the player's; the drive turns the other way
        float rate;
    };
    const Case cases[] = {
        {1.1f, -10.0f, 10.0f / 0.055f},
        {1.1f, 10.0f, -10.0f / 0.055f},
        {1.1f, -90.0f, 700.0f},
        {0.0f, -90.0f, 0.0f},
        {0.0f, 10.0f, 0.0f},
    };
    Input(1.0f, 0.0f);
    mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " at speed scale " << c.speedScale);
        mpManager->mfWalkSpeedScale = c.speedScale;
        Input(1.0f, c.direction);
        mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
        EXPECT_NEAR(Runtime(Symbol(kTurnRateKey)), c.rate, 1e-2f);
    }
}

class WalkAnimatorFreewalkFrameTest : public WalkAnimatorFreewalkDriveTest {
protected:
    WalkAnimatorFreewalkFrameTest() { mbOpenScene = true; }
};

// A transition asked for while the freewalk graph stops is deferred; the walk animator's frame
// starts it in the first frame whose stop has finished, from where the agent then stands.
TEST_F(WalkAnimatorFreewalkFrameTest, ATransitionDuringTheStopStartsTheFrameTheStopHasFinished) {
    mpWalker->mbUseNewWalkAnimator = true;
    Input(1.0f, 0.0f);
    for (int i = 0; i < 20; ++i) {
        mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    }
    ASSERT_EQ(mpGraph->GetState(), BGM::eState_Looping);
    Input(0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) {
        mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    }
    ASSERT_TRUE(StopQueued());
    ASSERT_FALSE(mpWalker->IsModeStopFinished(BGM::eMode_Freewalk));

    auto* chore = new Chore();
    chore->mName = "outro.chore";
    chore->mLength = 1.0f;
    Handle<Chore> outro(CacheLoaded("outro.chore", chore));
    Ptr<PlaybackController> top = mpWalker->TransitionBGM({{2, outro}}, Handle<BlendGraphManager>(), 1.0f);
    const uint32_t waiting =
        WalkAnimator::eWalkFlag_Transitioning | WalkAnimator::eWalkFlag_TransitionDeferred;
    EXPECT_EQ(mpWalker->mStateFlags & waiting, waiting);
    EXPECT_EQ(top->mFlags & PlaybackController::eFlag_FadingIn, 0u);

    mpHero->mpNode->SetWorldTransform(Transform(Quaternion::Identity, Vector3(1, 0, 2)), true);
    int frame = 0;
    for (; frame < 200; ++frame) {
        // The walk animator's own frame steps the mode and then starts what waits.
        NextFrame(0.05f);
        mpWalker->Update();
        const bool finished =
            mpWalker->IsModeStopFinished(BGM::eMode_Freewalk) || mpGraph->GetState() == BGM::eState_Inactive;
        SCOPED_TRACE(frame);
        if ((mpWalker->mStateFlags & WalkAnimator::eWalkFlag_TransitionDeferred) != 0) {
            ASSERT_FALSE(finished) << "the stop finished and the transition still waits";
            continue;
        }
        EXPECT_EQ(mpWalker->mStateFlags & waiting, WalkAnimator::eWalkFlag_Transitioning);
        EXPECT_NE(top->mFlags & PlaybackController::eFlag_FadingIn, 0u);
        EXPECT_EQ(top->mName, Symbol("outro.chore"));
        const Vector3* from =
            mpHero->GetAgentProps()->GetKeyValue<Vector3>(Symbol(0x3996E3E0703235DFull), true);
        ASSERT_NE(from, nullptr);
        EXPECT_EQ(*from, Vector3(1, 0, 2));
        break;
    }
    EXPECT_GT(frame, 0);
    EXPECT_LT(frame, 200);
}

// AgentBGMActive answers whether the freewalk graph is active: true while walking and through the
// whole stop, its end window included, false once the graph is idle again, and false whenever the
// new walk animator is off.
TEST_F(WalkAnimatorFreewalkFrameTest, ScriptsSeeTheFreewalkGraphActiveUntilItIsIdle) {
    struct Scripts {
        Scripts() { ScriptManager::Initialize(false, false); }
        ~Scripts() { ScriptManager::Shutdown(); }
    } scripts;
    lua_State* state = ScriptManager::GetState();
    ASSERT_NE(state, nullptr);
    const auto active = [state] { return script_api_test::CallText(state, "return AgentBGMActive('hero')"); };
    mpWalker->mbUseNewWalkAnimator = true;
    EXPECT_EQ(active(), "boolean:false") << "the graph has not started";
    Input(1.0f, 0.0f);
    for (int i = 0; i < 20; ++i) {
        mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
    }
    ASSERT_EQ(mpGraph->GetState(), BGM::eState_Looping);
    EXPECT_EQ(active(), "boolean:true");
    mpWalker->mbUseNewWalkAnimator = false;
    EXPECT_EQ(active(), "boolean:false") << "the old walk animator has no graph";
    mpWalker->mbUseNewWalkAnimator = true;
    Input(0.0f, 0.0f);
    int openFrames = 0;
    for (int frame = 0; frame < 200 && mpGraph->GetState() != BGM::eState_Inactive; ++frame) {
        SCOPED_TRACE(frame);
        mpWalker->UpdateMode(0.05f, BGM::eMode_Freewalk);
        if (mpGraph->GetState() == BGM::eState_Inactive) {
            break;
        }
        EXPECT_EQ(active(), "boolean:true");
        openFrames += mpGraph->IsStopTransitionWindowOpen() ? 1 : 0;
    }
    EXPECT_GT(openFrames, 0) << "the stop never reached its end window";
    EXPECT_EQ(mpGraph->GetState(), BGM::eState_Inactive);
    EXPECT_EQ(active(), "boolean:false");
}

} // namespace walk_animator_freewalk_drive_test

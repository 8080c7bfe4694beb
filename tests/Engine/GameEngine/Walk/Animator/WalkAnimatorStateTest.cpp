// The walk animator's state word: start requests that do not repeat themselves, cross-fades
// begun directly or promoted from a pending start (into the pathing graph whenever one exists
// and neither freewalk graph is busy), and the mode-graph questions, with missing controllers
// and graphs counting as idle.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/PathMover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace walk_animator_state_test {

using BGM = BlendGraphManagerInst;
using W = WalkAnimator;

class WalkAnimatorStateTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        Scene* scene = MakeScene("walk.scene");
        mpAgent = scene->CreateAgentForEntry(AddEntry(scene, "Hero"), false);
        Agent::UpdatePending();
        ASSERT_NE(mpAgent, nullptr);
        mpAnimator = std::make_unique<WalkAnimator>();
    }
    void TearDown() override {
        mpAnimator.reset();
        for (Ptr<PlaybackController>& controller : mControllers) {
            controller->Kill();
        }
        mControllers.clear();
        PlaybackController::KillAll();
        SceneFixture::TearDown();
    }

    // A one-shot graph of one 1 s entry that can be entered through window A at its start and
    // opens A at 0.5 s up to its end, so the turn and the start graphs cross-fade into each other.
    Handle<BlendGraph> AddGraph(const std::string& name) {
        constexpr uint32_t kWindowA = BlendGraphFlagBit(1);
        auto* animation = new Animation();
        animation->mLength = 1.0f;
        const std::string animationName = name + ".anm";
        CacheLoaded(animationName, animation);
        BlendEntry entry;
        entry.mAnimOrChore.mhAnim = Handle<Animation>(animationName.c_str());
        entry.mfAnimOrChoreLength = 1.0f;
        const float times[] = {0.0f, 0.5f, 1.0f};
        for (float time : times) {
            CorrespondencePoint point;
            point.mfTime = time;
            if (time == 0.0f) {
                point.mEaseInStartFlags.mFlags = kWindowA;
            } else if (time == 0.5f) {
                point.mEaseOutStartFlags.mFlags = kWindowA;
            } else {
                point.mEaseOutEndFlags.mFlags = kWindowA;
                point.mEaseInEndFlags.mFlags = kWindowA;
            }
            entry.mCorrespondencePoints.Push(point);
        }
        auto* graph = new BlendGraph();
        graph->mNumDimensions = 1;
        graph->mNumGeometryDimensions = 1;
        graph->mParameters.Push(Symbol("speed"));
        graph->mBlendGraphType.mVal = BlendGraph::eBlendgraph_NonLooping;
        graph->mEntries.Push(entry);
        BlendGridLookup1 lookup;
        lookup.AddKey(0.0f, 0, eTangentStepped);
        graph->mLookup = lookup;
        return Handle<BlendGraph>(CacheLoaded(name + ".bgh", graph));
    }

    // The mode's manager (turn to face and start graphs), its controller and its instance,
    // stored on the walk animator as the mode set-up stores them.
    BGM* AddModeGraph(int32_t mode) {
        const std::string prefix = "mode" + std::to_string(mode);
        auto* manager = new BlendGraphManager();
        manager->mhTurnToFaceGraph = AddGraph(prefix + "turn");
        manager->mhFreewalkStartGraph = AddGraph(prefix + "start");
        HandleBase handle = CacheLoaded(prefix + ".bgm", manager);
        manager->SetSelfHandle(Handle<BlendGraphManager>(handle));
        Ptr<PlaybackController> controller(new PlaybackController());
        mControllers.push_back(controller);
        BGM* instance = manager->CreateInstance(mpAgent, controller, mode);
        controller->Play();
        switch (mode) {
        case BGM::eMode_Freewalk:
            mpAnimator->mpFreewalkController = controller;
            mpAnimator->mhFreewalkGraph = handle;
            break;
        case BGM::eMode_Strafe:
            mpAnimator->mpStrafeController = controller;
            mpAnimator->mhStrafeGraph = handle;
            break;
        default:
            mpAnimator->mpPathingController = controller;
            mpAnimator->mhPathingGraph = handle;
            break;
        }
        return instance;
    }

    // Moves a graph to state 1 (a turn waiting for the playing start to give way), 2 (turning),
    // 3 (a start waiting for the turn) or 4 (starting).
    static void DriveTo(BGM* graph, int32_t state) {
        graph->StopAll();
        const bool turnFirst = state == BGM::eState_TurningToFace || state == BGM::eState_StartScheduled;
        if (state != BGM::eState_Inactive) {
            turnFirst ? graph->RequestTurnToFace() : graph->RequestStart();
            graph->Update(0.1f, 0.1f);
        }
        if (state == BGM::eState_TurnToFaceScheduled || state == BGM::eState_StartScheduled) {
            graph->Update(0.5f, 0.0f); // inside window A
            turnFirst ? graph->RequestStart() : graph->RequestTurnToFace();
            graph->Update(0.0f, 0.0f);
        }
        ASSERT_EQ(graph->GetState(), state);
    }

    Agent* mpAgent = nullptr;
    std::unique_ptr<WalkAnimator> mpAnimator;
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(WalkAnimatorStateTest, RequestsReplaceTheModeBitsOnceAndBeginsKeepOtherCrossFades) {
    W& w = *mpAnimator;
    w.mStateFlags = W::eWalkFlag_Transitioning | W::eWalkFlag_ToStrafe | W::eWalkFlag_FromPathing;
    w.RequestStart(BGM::eMode_Pathing);
    EXPECT_EQ(w.mStateFlags,
              W::eWalkFlag_Transitioning | W::eWalkFlag_StartPending | W::eWalkFlag_FromPathing);
    // Pending already: a second request, even of another mode, changes nothing.
    w.RequestStart(BGM::eMode_Freewalk);
    w.RequestPathStart(BGM::eMode_Freewalk);
    EXPECT_EQ(w.mStateFlags,
              W::eWalkFlag_Transitioning | W::eWalkFlag_StartPending | W::eWalkFlag_FromPathing);

    // Not a mode: the bit without a from bit.
    w.mStateFlags = 0;
    w.RequestStrafeStart(9);
    EXPECT_EQ(w.mStateFlags, static_cast<uint32_t>(W::eWalkFlag_StrafeStartPending));
    w.mStateFlags = W::eWalkFlag_ToStrafe;
    w.RequestStrafeStart(BGM::eMode_Freewalk);
    EXPECT_EQ(w.mStateFlags, static_cast<uint32_t>(W::eWalkFlag_ToStrafe));

    // The path start gives the agent a path mover.
    w.SetAgent(mpAgent);
    w.mStateFlags = 0;
    EXPECT_EQ(PathMover::Get(mpAgent, false), nullptr);
    w.RequestPathStart(BGM::eMode_Strafe);
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_StartPending | W::eWalkFlag_FromStrafe);
    EXPECT_NE(PathMover::Get(mpAgent, false), nullptr);

    // Begins clear the pending bits; mode 1 keeps the mode that was left, others replace it;
    // the other cross-fade bits stay.
    w.mStateFlags = W::eWalkFlag_StartPending | W::eWalkFlag_StrafeStartPending | W::eWalkFlag_ToStrafe |
                    W::eWalkFlag_FromStrafe;
    w.BeginToPathing(1);
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_ToStrafe | W::eWalkFlag_ToPathing | W::eWalkFlag_FromStrafe);
    w.BeginPathingToIdle(BGM::eMode_Freewalk);
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_ToStrafe | W::eWalkFlag_ToPathing | W::eWalkFlag_PathingToIdle |
                                 W::eWalkFlag_FromFreewalk);
    // The control scheme gates the freewalk and strafe cross-fades.
    w.mStateFlags = 0;
    w.BeginToStrafe(BGM::eMode_Freewalk);
    EXPECT_EQ(w.mStateFlags, 0u);
    w.BeginToFreewalk(BGM::eMode_Pathing);
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_ToFreewalk | W::eWalkFlag_FromPathing);
    w.mbOverTheShoulder = true;
    w.BeginToFreewalk(BGM::eMode_Strafe);
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_ToFreewalk | W::eWalkFlag_FromPathing);
    w.BeginToStrafe(BGM::eMode_Freewalk);
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_ToFreewalk | W::eWalkFlag_ToStrafe | W::eWalkFlag_FromFreewalk);

    // Ends clear their bits and the from bits, nothing else.
    struct EndCase {
        void (W::*end)();
        uint32_t before;
        uint32_t after;
    };
    const uint32_t keep = W::eWalkFlag_HasTarget | W::eWalkFlag_ToPathing;
    const EndCase ends[] = {
        {&W::EndToFreewalk,
         keep | W::eWalkFlag_StartPending | W::eWalkFlag_ToFreewalk | W::eWalkFlag_FromStrafe, keep},
        {&W::EndToStrafe,
         keep | W::eWalkFlag_StrafeStartPending | W::eWalkFlag_ToStrafe | W::eWalkFlag_FromPathing, keep},
        {&W::EndPathingToIdle, keep | W::eWalkFlag_PathingToIdle | W::eWalkFlag_FromFreewalk, keep},
        {&W::EndToPathing, keep | W::eWalkFlag_StartPending | W::eWalkFlag_FromPathing,
         W::eWalkFlag_HasTarget | W::eWalkFlag_StartPending},
        {&W::ClearModeFlags, 0x3FFFFu, 0xFFu},
    };
    for (const EndCase& c : ends) {
        w.mStateFlags = c.before;
        (w.*c.end)();
        EXPECT_EQ(w.mStateFlags, c.after) << std::hex << c.before;
    }
}

TEST_F(WalkAnimatorStateTest, APendingStartBecomesPathingWhenAPathingGraphExistsElseTheControlScheme) {
    W& w = *mpAnimator;
    // No graphs at all: the start stays pending.
    w.RequestStart(BGM::eMode_Freewalk);
    w.PromotePendingStarts();
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_StartPending | W::eWalkFlag_FromFreewalk);

    // A freewalk graph at rest takes it.
    AddModeGraph(BGM::eMode_Freewalk);
    w.PromotePendingStarts();
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_ToFreewalk | W::eWalkFlag_FromFreewalk);

    // With a pathing graph, a start requested to leave pathing still goes into pathing.
    AddModeGraph(BGM::eMode_Pathing);
    w.mStateFlags = 0;
    w.RequestStart(BGM::eMode_Pathing);
    w.PromotePendingStarts();
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_ToPathing | W::eWalkFlag_FromPathing);

    // Over the shoulder, the strafe start waits for a strafe graph, then takes it.
    w.mStateFlags = 0;
    w.mbOverTheShoulder = true;
    w.RequestStrafeStart(BGM::eMode_Freewalk);
    w.PromotePendingStarts();
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_StrafeStartPending | W::eWalkFlag_FromFreewalk);
    AddModeGraph(BGM::eMode_Strafe);
    EXPECT_TRUE(w.IsStrafeStartPending());
    w.PromotePendingStarts();
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_ToStrafe | W::eWalkFlag_FromFreewalk);
}

TEST_F(WalkAnimatorStateTest, BusyGraphsHoldBackCrossFadesButAPathingTurnDoesNotHoldBackFreewalk) {
    W& w = *mpAnimator;
    BGM* freewalk = AddModeGraph(BGM::eMode_Freewalk);
    BGM* pathing = AddModeGraph(BGM::eMode_Pathing);
    struct Case {
        int32_t pathingState;
        bool canFreewalk;
    };
    const Case cases[] = {
        {BGM::eState_Inactive, true},      {BGM::eState_TurnToFaceScheduled, false},
        {BGM::eState_TurningToFace, true}, {BGM::eState_StartScheduled, false},
        {BGM::eState_Starting, false},
    };
    for (const Case& c : cases) {
        DriveTo(pathing, c.pathingState);
        EXPECT_EQ(w.CanBeginToFreewalk(), c.canFreewalk) << c.pathingState;
    }
    DriveTo(pathing, BGM::eState_Inactive);

    // A busy freewalk graph holds back pathing; at rest it does not.
    for (int32_t state : {int32_t(BGM::eState_TurnToFaceScheduled), int32_t(BGM::eState_TurningToFace),
                          int32_t(BGM::eState_Starting)}) {
        DriveTo(freewalk, state);
        EXPECT_FALSE(w.CanBeginToPathing()) << state;
        EXPECT_FALSE(w.IsFreewalkGraphIdle());
    }
    DriveTo(freewalk, BGM::eState_Inactive);
    EXPECT_TRUE(w.CanBeginToPathing());
    EXPECT_TRUE(w.IsFreewalkGraphIdle());
    // A cross-fade into another mode holds it back too.
    w.mStateFlags = W::eWalkFlag_ToFreewalk;
    EXPECT_FALSE(w.CanBeginToPathing());
    w.mStateFlags = W::eWalkFlag_ToPathing;
    EXPECT_FALSE(w.CanBeginToFreewalk());
    w.mStateFlags = 0;
    w.mbOverTheShoulder = true;
    EXPECT_FALSE(w.CanBeginToFreewalk());
    EXPECT_FALSE(w.CanBeginToStrafe()); // no strafe graph
}

TEST_F(WalkAnimatorStateTest, ModeGraphQuestionsFollowTheGraphAndMissingOnesAreIdle) {
    W& w = *mpAnimator;
    // Nothing there, or not a mode: idle, empty answers, commands do nothing.
    for (int32_t mode : {0, 1, int32_t(BGM::eMode_Freewalk), int32_t(BGM::eMode_Pathing), 5}) {
        EXPECT_EQ(w.GetModeGraph(mode), nullptr) << mode;
        EXPECT_FALSE(w.IsModeGraphRunning(mode));
        EXPECT_FALSE(w.IsModeStopFinished(mode));
        EXPECT_EQ(w.GetModePhase(mode), 0);
        EXPECT_FALSE(w.IsModeCrossFading(mode));
        EXPECT_EQ(w.GetMaxSteeringVelocity(mode), 0.0f);
        w.ResetModeGraph(mode);
    }
    w.StartPathingGraph();
    EXPECT_TRUE(w.IsFreewalkGraphIdle());
    EXPECT_FALSE(w.HasPathingGraph());

    BGM* pathing = AddModeGraph(BGM::eMode_Pathing);
    EXPECT_TRUE(w.HasPathingGraph());
    EXPECT_EQ(w.GetModeGraph(BGM::eMode_Pathing), pathing);
    EXPECT_EQ(w.GetPathingController().Get(), pathing->GetController());
    EXPECT_FLOAT_EQ(w.GetMaxSteeringVelocity(BGM::eMode_Pathing), 700.0f);
    EXPECT_FLOAT_EQ(w.GetMinSteeringVelocity(BGM::eMode_Pathing), 100.0f);

    // The start is queued and plays from the next update.
    w.StartPathingGraph();
    ASSERT_EQ(pathing->GetQueue().GetSize(), 1);
    EXPECT_EQ(pathing->GetQueue()[0], pathing->GetPlaybackData(BGM::ePhase_Start));
    pathing->Update(0.1f, 0.1f);
    EXPECT_EQ(pathing->GetState(), BGM::eState_Starting);
    // Running needs the mode's enable flag.
    EXPECT_FALSE(w.IsModeGraphRunning(BGM::eMode_Pathing));
    w.mbPathingEnabled = true;
    EXPECT_TRUE(w.IsModeGraphRunning(BGM::eMode_Pathing));
    EXPECT_TRUE(w.IsModeTurningOrStarting(BGM::eMode_Pathing));
    EXPECT_EQ(w.GetModePhase(BGM::eMode_Pathing), BGM::ePhase_Start);
    EXPECT_FALSE(w.IsModeLooping(BGM::eMode_Pathing));
    EXPECT_FALSE(w.IsModeLoopingOrStopScheduled(BGM::eMode_Pathing));
    EXPECT_FALSE(w.IsModeCrossFading(BGM::eMode_Pathing));
    // A turn waiting for the start to give way: the start is held by the cross-fade.
    DriveTo(pathing, BGM::eState_TurnToFaceScheduled);
    EXPECT_TRUE(w.IsModeCrossFading(BGM::eMode_Pathing));
    EXPECT_FALSE(w.IsModeTurningOrStarting(BGM::eMode_Pathing));
    EXPECT_EQ(w.GetModePhase(BGM::eMode_Pathing), BGM::ePhase_Start);

    w.ResetModeGraph(BGM::eMode_Pathing);
    EXPECT_EQ(pathing->GetState(), BGM::eState_Inactive);
    EXPECT_FALSE(w.IsModeGraphRunning(BGM::eMode_Pathing));
    EXPECT_EQ(w.GetModePhase(BGM::eMode_Pathing), 0);
}

TEST_F(WalkAnimatorStateTest, FreewalkRunsWhileThePlayerDrivesAndPathingWhileAPathIsWalked) {
    W& w = *mpAnimator;
    w.SetAgent(mpAgent);
    BGM* freewalk = AddModeGraph(BGM::eMode_Freewalk);
    AddModeGraph(BGM::eMode_Pathing);
    w.mbUseNewWalkAnimator = true;
    PropertySet* runtime = mpAgent->GetRuntimeProps();
    ASSERT_NE(runtime, nullptr);

    // No speed key: the player does not drive, unless a transition runs the graph.
    EXPECT_FALSE(w.ShouldUpdateMode(BGM::eMode_Freewalk));
    w.mStateFlags = W::eWalkFlag_Transitioning;
    EXPECT_FALSE(w.ShouldUpdateMode(BGM::eMode_Freewalk)); // graph at rest
    DriveTo(freewalk, BGM::eState_Starting);
    EXPECT_TRUE(w.ShouldUpdateMode(BGM::eMode_Freewalk));
    DriveTo(freewalk, BGM::eState_Inactive);

    struct Case {
        float speed;
        uint32_t flags;
        bool freewalk;
    };
    const Case cases[] = {
        {-1.0f, 0, false},
        {-1.0000005f, W::eWalkFlag_ToFreewalk, false},
        {0.0f, 0, true},
        {2.0f, W::eWalkFlag_StartPending, false},
        {2.0f, W::eWalkFlag_ToPathing, true},
        {2.0f, W::eWalkFlag_ToStrafe | W::eWalkFlag_ToFreewalk, false},
        {2.0f, W::eWalkFlag_ToFreewalk, true},
        {2.0f, W::eWalkFlag_StrafeStartPending, true},
    };
    for (const Case& c : cases) {
        runtime->SetKeyValue<float>(Symbol(W::kCurrentSpeedKey), c.speed);
        w.mStateFlags = c.flags;
        EXPECT_EQ(w.ShouldUpdateMode(BGM::eMode_Freewalk), c.freewalk)
            << c.speed << " " << std::hex << c.flags;
        // Strafe belongs to the other control scheme, and there is no strafe controller.
        EXPECT_FALSE(w.ShouldUpdateMode(BGM::eMode_Strafe));
        EXPECT_FALSE(w.ShouldUpdateMode(7));
    }

    // Pathing: enabled, then its cross-fades run it; otherwise only a path being walked does.
    w.mStateFlags = W::eWalkFlag_ToPathing;
    EXPECT_FALSE(w.ShouldUpdateMode(BGM::eMode_Pathing));
    w.mbPathingEnabled = true;
    EXPECT_TRUE(w.ShouldUpdateMode(BGM::eMode_Pathing));
    w.mStateFlags = W::eWalkFlag_PathingToIdle;
    EXPECT_TRUE(w.ShouldUpdateMode(BGM::eMode_Pathing));
    w.mStateFlags = W::eWalkFlag_PathingToIdle | W::eWalkFlag_StartPending;
    EXPECT_FALSE(w.ShouldUpdateMode(BGM::eMode_Pathing));
    w.mStateFlags = 0;
    EXPECT_FALSE(w.ShouldUpdateMode(BGM::eMode_Pathing));
    EXPECT_NE(PathMover::Get(mpAgent, false), nullptr);

    // Without an agent nothing runs.
    w.SetAgent(nullptr);
    w.mStateFlags = W::eWalkFlag_ToPathing;
    EXPECT_FALSE(w.ShouldUpdateMode(BGM::eMode_Pathing));
}

TEST_F(WalkAnimatorStateTest, TheControlSchemeKeySilencesBothGraphsAndStartsTheOtherOnceEachChange) {
    W& w = *mpAnimator;
    // The agent's properties hold the key, off, when the walk animator binds them.
    mpAgent->GetAgentProps()->SetKeyValue(Symbol(W::kOverTheShoulderKey), false);
    w.SetAgent(mpAgent);
    EXPECT_EQ(w.mStateFlags, 0u);
    AddModeGraph(BGM::eMode_Freewalk);
    w.mpFreewalkController->SetContribution(1.0f);
    w.mbStopping = true;
    w.mIdleFadeTime = 0.3f;

    // On, with no strafe graph to cross-fade into: a pending strafe start.
    mpAgent->GetAgentProps()->SetKeyValue(Symbol(W::kOverTheShoulderKey), true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(w.mbOverTheShoulder);
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_StrafeStartPending | W::eWalkFlag_FromFreewalk);
    EXPECT_FLOAT_EQ(w.mpFreewalkController->mContribution, 0.0f);
    EXPECT_FALSE(w.mbStopping);
    EXPECT_EQ(w.mIdleFadeTime, 0.0f);

    // The same value again acts on nothing.
    w.mStateFlags = 0;
    w.mpFreewalkController->SetContribution(1.0f);
    w.OnOverTheShoulderChanged(true);
    EXPECT_EQ(w.mStateFlags, 0u);
    EXPECT_FLOAT_EQ(w.mpFreewalkController->mContribution, 1.0f);

    // Off, with the freewalk graph at rest: the cross-fade begins at once.
    mpAgent->GetAgentProps()->SetKeyValue(Symbol(W::kOverTheShoulderKey), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(w.mbOverTheShoulder);
    EXPECT_EQ(w.mStateFlags, W::eWalkFlag_ToFreewalk | W::eWalkFlag_FromStrafe);
}

} // namespace walk_animator_state_test

// A walk mode playing a blend-graph manager: the phase graphs it makes and names, the queue
// of requested phases, the cross-fade inside matching ease windows, the fade-out of the
// replaced phase, the walk state, rest, the mode controller's end, and the mover travel path
// planning reads.
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "Animation/KeyframedValue.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Walk/Mover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace blend_graph_manager_inst_test {

using BGM = BlendGraphManagerInst;
using PlaybackData = BGM::PlaybackData;
using chore_test::Base;
using chore_test::MakeKeys;

constexpr uint32_t kWindowA = CorrespondencePoint::WindowBit(1);

// One correspondence point; the ease words name windows by bit.
struct Point {
    float time;
    uint32_t easeOutOpen = 0;
    uint32_t easeOutClose = 0;
    uint32_t easeInOpen = 0;
    uint32_t easeInClose = 0;
    uint32_t flags = 0;
    uint32_t steering = 0;
};

class BlendGraphManagerInstTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        RegisterBlendGraphTypes();
        Scene* scene = MakeScene("walk.scene");
        mpAgent = scene->CreateAgentForEntry(AddEntry(scene, "Hero"), false);
        Agent::UpdatePending();
        ASSERT_NE(mpAgent, nullptr);
        mpController = new PlaybackController();
    }
    void TearDown() override {
        if (mpController) {
            mpController->Kill();
        }
        mpController = nullptr;
        PlaybackController::KillAll();
        SceneFixture::TearDown();
    }

    // A one-entry graph: an animation whose mover moves distance along x over the last point's
    // time, weighted 1.0 whatever the parameter.
    Handle<BlendGraph> AddGraph(const std::string& name, bool looping, float distance,
                                const std::vector<Point>& points) {
        const float length = points.back().time;
        auto* animation = new Animation();
        animation->mLength = length;
        KeyframedValue<Transform>* mover = MakeKeys<Transform>(
            "", 4,
            {{0.0f, Transform()}, {length, Transform(Quaternion::Identity, Vector3(distance, 0.0f, 0.0f))}});
        mover->mName = Symbol(BlendGraphInst::kMoverTransformName);
        animation->AddValue(Base(mover));
        const std::string animationName = name + ".anm";
        CacheLoaded(animationName, animation);

        BlendEntry entry;
        entry.mAnimOrChore.mhAnim = Handle<Animation>(animationName.c_str());
        entry.mfAnimOrChoreLength = length;
        for (const Point& p : points) {
            CorrespondencePoint point;
            point.mfTime = p.time;
            point.mEaseOutStartFlags.mFlags = p.easeOutOpen;
            point.mEaseOutEndFlags.mFlags = p.easeOutClose;
            point.mEaseInStartFlags.mFlags = p.easeInOpen;
            point.mEaseInEndFlags.mFlags = p.easeInClose;
            point.mFlags.mFlags = p.flags;
            point.mSteeringFlags.mFlags = p.steering;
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

    // A manager whose Start (one-shot, 1 s) opens ease-out window A at 0.5 s, whose Loop (1 s)
    // can be entered through A and opens A again at 0.5 s, and whose Stop (one-shot) is entered
    // through A and traverses A up to the "Force End" point that closes it at 0.5 s. Turn To Face is left
    // out unless asked for.
    BlendGraphManager* MakeManager(float transition, bool turnToFace = false) {
        auto* manager = new BlendGraphManager();
        manager->mfTransitionTime = transition;
        manager->mhFreewalkStartGraph = AddGraph(
            "start", false, 1.0f,
            {{0.0f}, {0.5f, kWindowA, 0, 0, 0, 0, CorrespondencePoint::eSteering_On}, {1.0f, 0, kWindowA}});
        manager->mhFreewalkLoopGraph = AddGraph(
            "loop", true, 2.0f, {{0.0f, 0, 0, kWindowA}, {0.5f, kWindowA}, {1.0f, 0, kWindowA, 0, kWindowA}});
        manager->mhFreewalkStopGraph =
            AddGraph("stop", false, 0.5f,
                     {{0.0f, kWindowA, 0, kWindowA},
                      {0.5f, 0, kWindowA, 0, kWindowA, CorrespondencePoint::eFlag_ForceEnd},
                      {0.75f},
                      {1.0f}});
        if (turnToFace) {
            manager->mhTurnToFaceGraph =
                AddGraph("turn", false, 0.0f, {{0.0f}, {0.4f, kWindowA}, {0.8f, 0, kWindowA}});
        }
        HandleBase handle = CacheLoaded("walk.bgm", manager);
        manager->SetSelfHandle(Handle<BlendGraphManager>(handle));
        return manager;
    }

    BGM* Create(int32_t mode, float transition = 0.5f, bool turnToFace = false) {
        BlendGraphManager* manager = MakeManager(transition, turnToFace);
        BGM* instance = manager->CreateInstance(mpAgent, mpController, mode);
        mpController->Play();
        return instance;
    }

    static PlaybackController& Controller(BGM& instance, int32_t phase) {
        return *instance.GetPlaybackData(phase)->mpController;
    }

    Agent* mpAgent = nullptr;
    Ptr<PlaybackController> mpController;
};

TEST(BlendGraphManagerInstNames, StatesPhasesAndWindows) {
    const std::pair<int32_t, const char*> states[] = {{0, "Inactive"}, {1, "Turn To Face Scheduled"},
                                                      {4, "Starting"}, {7, "Stop Scheduled"},
                                                      {8, "Stopping"}, {9, "Invalid"},
                                                      {-1, "Invalid"}};
    for (const auto& [state, name] : states) {
        EXPECT_EQ(BGM::GetStateName(state), String(name)) << state;
    }
    const std::pair<int32_t, const char*> phases[] = {{1, "Turn To Face"}, {2, "Start"},   {3, "Loop"},
                                                      {4, "Stop"},         {0, "Invalid"}, {5, "Invalid"}};
    for (const auto& [phase, name] : phases) {
        EXPECT_EQ(BGM::GetPhaseName(phase), String(name)) << phase;
    }
    const std::pair<int32_t, const char*> windows[] = {
        {0, "Window None"}, {1, "Window A"}, {16, "Window P"}, {17, "Invalid"}, {-1, "Invalid"}};
    for (const auto& [window, name] : windows) {
        EXPECT_EQ(BGM::GetWindowName(window), String(name)) << window;
    }
    EXPECT_EQ(BGM::GetPhaseKey(3), Symbol("BGM Playback Loop"));
}

TEST_F(BlendGraphManagerInstTest, EachPhaseGraphPlaysUnderItsOwnNamedControllerBeneathTheMode) {
    BGM* instance = Create(BGM::eMode_Strafe);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(mpController->GetObjData<BGM>(Symbol(), false), instance);
    EXPECT_FALSE(instance->HasState(BGM::ePhase_TurnToFace));
    EXPECT_FALSE(instance->HasState(5));
    const std::pair<int32_t, const char*> phases[] = {{BGM::ePhase_Start, "Hero: Strafe Start"},
                                                      {BGM::ePhase_Loop, "Hero: Strafe Loop"},
                                                      {BGM::ePhase_Stop, "Hero: Strafe Stop"}};
    for (const auto& [phase, name] : phases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(instance->HasState(phase));
        PlaybackController& controller = Controller(*instance, phase);
        EXPECT_EQ(controller.mName, Symbol(name));
        EXPECT_EQ(controller.mPriority, -599);
        EXPECT_EQ(controller.mContribution, 0.0f);
        EXPECT_EQ(controller.mpParent.Get(), mpController.Get());
        EXPECT_EQ((controller.mFlags & PlaybackController::eFlag_Looping) != 0, phase == BGM::ePhase_Loop);
        EXPECT_EQ(instance->GetPlaybackData(phase)->mpGraphInst->mStateKind, phase);
    }
    EXPECT_FLOAT_EQ(mpController->mContribution, 1.0f);
    EXPECT_NEAR(instance->GetMaxSteeringVelocity(), 700.0f * 0.017453292f, 1e-4f);
    EXPECT_NEAR(instance->GetMinSteeringVelocity(), 100.0f * 0.017453292f, 1e-4f);
    EXPECT_FLOAT_EQ(instance->GetTransitionTime(), 0.5f);
    // The mixed output plays on the agent: one mover mixer fed by the three graphs.
    ASSERT_NE(AnimationManager::Get(mpAgent, false), nullptr);
    AnimationValueInterfaceBase* mover = instance->GetOutputAnimation().FindValue(
        Symbol(BlendGraphInst::kAltMoverTransformName), nullptr, 0, 0);
    ASSERT_NE(mover, nullptr);
    ASSERT_NE(mover->GetAnimationMixer(), nullptr);
    EXPECT_EQ(mover->GetAnimationMixer()->GetActiveCount() + mover->GetAnimationMixer()->GetPendingCount(),
              3);
}

TEST_F(BlendGraphManagerInstTest, APathingStopMixesNoMoverAndAMissingManagerMakesNothing) {
    BGM* instance = Create(BGM::eMode_Pathing);
    EXPECT_EQ(Controller(*instance, BGM::ePhase_Loop).mName, Symbol("Hero: Pathing Loop"));
    AnimationValueInterfaceBase* mover = instance->GetOutputAnimation().FindValue(
        Symbol(BlendGraphInst::kAltMoverTransformName), nullptr, 0, 0);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->GetAnimationMixer()->GetActiveCount() + mover->GetAnimationMixer()->GetPendingCount(),
              2);
    EXPECT_TRUE(
        instance->GetPlaybackData(BGM::ePhase_Stop)->mpGraphInst->GetOutputAnimation().mValues.GetSize() ==
        0);

    Ptr<PlaybackController> other(new PlaybackController());
    BlendGraphManager unloaded;
    BGM* empty = unloaded.CreateInstance(mpAgent, other, BGM::eMode_Freewalk);
    ASSERT_NE(empty, nullptr);
    for (int32_t phase = 1; phase <= 4; ++phase) {
        EXPECT_FALSE(empty->HasState(phase));
    }
    empty->RequestStart();
    EXPECT_FALSE(empty->Update(0.1f, 0.1f));
    EXPECT_EQ(empty->GetState(), BGM::eState_Inactive);
    other->Kill();
}

TEST_F(BlendGraphManagerInstTest, RequestsQueuePhasesOnceAndInOrder) {
    BGM* instance = Create(BGM::eMode_Freewalk);
    PlaybackData* start = instance->GetPlaybackData(BGM::ePhase_Start);
    PlaybackData* loop = instance->GetPlaybackData(BGM::ePhase_Loop);
    PlaybackData* stop = instance->GetPlaybackData(BGM::ePhase_Stop);
    instance->RequestStart();
    ASSERT_EQ(instance->GetQueue().GetSize(), 2);
    EXPECT_EQ(instance->GetQueue()[0], start);
    EXPECT_EQ(instance->GetQueue()[1], loop);
    // Stop twice queues one Stop.
    instance->RequestStop();
    instance->RequestStop();
    EXPECT_EQ(instance->GetQueue().GetSize(), 3);
    instance->RemoveQueuedStops();
    EXPECT_EQ(instance->GetQueue().GetSize(), 2);
    // A Loop with neither a Start playing nor one queued is dropped.
    instance->RequestTurnToFace(); // no graph: only the state is derived again
    EXPECT_EQ(instance->GetQueue().GetSize(), 2);

    // Start becomes current at once and plays at full contribution.
    instance->Update(0.1f, 0.1f);
    EXPECT_EQ(instance->GetCurrent(), start);
    EXPECT_EQ(instance->GetState(), BGM::eState_Starting);
    EXPECT_FLOAT_EQ(start->mpController->mContribution, 1.0f);
    ASSERT_EQ(instance->GetQueue().GetSize(), 1);
    EXPECT_EQ(instance->GetQueue()[0], loop);

    // StopAll rests; a second one changes nothing; a request leaves rest.
    instance->StopAll();
    EXPECT_TRUE(instance->IsStopped());
    EXPECT_EQ(instance->GetCurrent(), nullptr);
    EXPECT_EQ(instance->GetState(), BGM::eState_Inactive);
    EXPECT_EQ(instance->GetQueue().GetSize(), 0);
    EXPECT_FLOAT_EQ(start->mpController->mContribution, 0.0f);
    instance->RequestLoop();
    EXPECT_FALSE(instance->IsStopped());
    instance->Update(0.1f, 0.1f);
    EXPECT_EQ(instance->GetCurrent(), loop);
    EXPECT_EQ(instance->GetState(), BGM::eState_Looping);
    // Start while Loop plays and nothing waits: Start is queued, Loop (current) is not again.
    instance->RequestStart();
    ASSERT_EQ(instance->GetQueue().GetSize(), 1);
    EXPECT_EQ(instance->GetQueue()[0], start);
    (void)stop;
}

TEST_F(BlendGraphManagerInstTest, AStopFromRestLeavesTheStateInactive) {
    BGM* instance = Create(BGM::eMode_Freewalk);
    instance->RequestStop();
    instance->Update(0.1f, 0.1f);
    EXPECT_EQ(instance->GetCurrent(), instance->GetPlaybackData(BGM::ePhase_Stop));
    EXPECT_EQ(instance->GetState(), BGM::eState_Inactive);
}

// Start, cross-fade into Loop in window A over 0.5 s at 0.25 s frames, Start fading out at 5 per
// second, then a Stop entered through Loop's window A that ends at its "Force End". The Stop's
// own ease-out window is A as well: the window it was entered at must not pass for the one it
// traverses, or its close at "Force End" is never seen and the stop never reports finished.
TEST_F(BlendGraphManagerInstTest, PhasesCrossFadeInsideMatchingWindowsAndTheReplacedOneFadesOut) {
    BGM* instance = Create(BGM::eMode_Freewalk);
    PlaybackData* start = instance->GetPlaybackData(BGM::ePhase_Start);
    PlaybackData* loop = instance->GetPlaybackData(BGM::ePhase_Loop);
    PlaybackData* stop = instance->GetPlaybackData(BGM::ePhase_Stop);
    Mover* mover = Mover::Get(mpAgent, true);
    ASSERT_NE(mover, nullptr);
    mover->ClearFlags(0x10);

    instance->RequestStart();
    instance->Update(0.25f, 0.25f); // Start at 0.25: no window yet
    EXPECT_EQ(instance->GetIncoming(), nullptr);
    EXPECT_FALSE(instance->IsSteering());
    instance->Update(0.35f, 0.25f); // 0.6: inside window A, Loop comes in
    EXPECT_TRUE(instance->IsSteering());
    EXPECT_EQ(instance->GetIncoming(), loop);
    EXPECT_TRUE(instance->IsTransitioning());
    EXPECT_EQ(instance->GetState(), BGM::eState_LoopScheduled);
    EXPECT_EQ(instance->GetDisplayState(), BGM::eState_Looping);
    EXPECT_EQ(loop->mpController->mPriority, -598);
    EXPECT_NE(start->mpGraphInst->GetFlags() & BlendGraphTimeline::eFlag_HeldByTransition, 0u);
    EXPECT_EQ(instance->GetQueue().GetSize(), 0);

    instance->Update(0.0f, 0.25f);
    EXPECT_FLOAT_EQ(loop->mpController->mContribution, 0.5f);
    EXPECT_FLOAT_EQ(instance->GetIncomingBlend(), 0.5f);
    instance->Update(0.0f, 0.25f);
    EXPECT_FLOAT_EQ(loop->mpController->mContribution, 1.0f);
    EXPECT_FALSE(instance->IsTransitioning());
    EXPECT_EQ(instance->GetCurrent(), loop);
    EXPECT_EQ(instance->GetState(), BGM::eState_Looping);
    EXPECT_FLOAT_EQ(instance->GetIncomingBlend(), 1.0f);
    // The replaced phase waits in the reflected list of fading records.
    List<PlaybackData*> fading(instance->GetFadingOut());
    ASSERT_EQ(fading.GetSize(), 1u);
    EXPECT_EQ(fading.Front(), start);
    EXPECT_STREQ(fading.GetObjectMetaClassDescription()->mpTypeName,
                 "List<BlendGraphManagerInst::PlaybackData*__ptr64>");
    const MetaClassDescription* element = fading.GetContainerDataClassDescription();
    EXPECT_STREQ(element->mpTypeName, "BlendGraphManagerInst::PlaybackData*__ptr64");
    EXPECT_EQ(element->mClassSize, sizeof(void*));
    EXPECT_EQ(element->mpFirstMember, nullptr);

    // Start fades out from 1.0 over 0.2 s, then is reset and Loop is back at the walk priority.
    instance->Update(0.0f, 0.1f);
    EXPECT_NEAR(start->mpController->mContribution, 0.5f, 1e-6f);
    instance->Update(0.0f, 0.1f);
    EXPECT_EQ(start->mpController->mContribution, 0.0f);
    EXPECT_TRUE(instance->GetFadingOut().IsEmpty());
    EXPECT_EQ(start->mpGraphInst->GetGraphTime(), 0.0f);
    EXPECT_EQ(loop->mpController->mPriority, -599);

    // Stop waits for Loop's window A (opened at 0.5 s), comes in, and ends at "Force End".
    instance->RequestStop();
    EXPECT_EQ(instance->GetDisplayState(), BGM::eState_Looping);
    for (int frame = 0; frame < 8 && instance->GetIncoming() == nullptr; ++frame) {
        instance->Update(0.25f, 0.25f);
    }
    ASSERT_EQ(instance->GetIncoming(), stop);
    EXPECT_EQ(instance->GetState(), BGM::eState_StopScheduled);
    instance->Update(0.0f, 0.25f);
    instance->Update(0.0f, 0.25f);
    EXPECT_EQ(instance->GetCurrent(), stop);
    EXPECT_EQ(instance->GetState(), BGM::eState_Stopping);
    EXPECT_NE(mover->GetFlags() & 0x10u, 0u);
    bool ended = false;
    for (int frame = 0; frame < 8 && !ended; ++frame) {
        ended = instance->Update(0.1f, 0.1f);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(instance->IsStopFinished());
}

TEST_F(BlendGraphManagerInstTest, AHeldCurrentShowsTheQueuedPhase) {
    BGM* instance = Create(BGM::eMode_Freewalk, 0.5f, true);
    instance->RequestTurnToFace();
    instance->Update(0.1f, 0.1f);
    EXPECT_EQ(instance->GetState(), BGM::eState_TurningToFace);
    EXPECT_FALSE(instance->IsTurnDone());
    instance->SetHold(true);
    instance->RequestStop();
    EXPECT_EQ(instance->GetState(), BGM::eState_TurningToFace);
    EXPECT_EQ(instance->GetDisplayState(), BGM::eState_Looping);
    instance->SetHold(false);
    EXPECT_EQ(instance->GetDisplayState(), BGM::eState_TurningToFace);
    // Turn To Face ends (0.8 s): the completion flag is up for that update only.
    bool done = false;
    for (int frame = 0; frame < 10 && !done; ++frame) {
        done = instance->Update(0.1f, 0.1f);
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(instance->IsTurnDone());
    instance->CancelCurrent();
    EXPECT_EQ(instance->GetCurrent(), nullptr);
    EXPECT_EQ(instance->GetState(), BGM::eState_Inactive);
}

TEST_F(BlendGraphManagerInstTest, TheModeControllersEndTearsThePhasesDown) {
    BGM* instance = Create(BGM::eMode_Freewalk);
    Ptr<PlaybackController> loop(&Controller(*instance, BGM::ePhase_Loop));
    HandleObjectInfo* graph = Handle<BlendGraph>("loop.bgh").GetHandleObjectInfo();
    ASSERT_NE(graph, nullptr);
    const int32_t locked = graph->GetLockCount();
    instance->RequestStart();
    instance->Update(0.1f, 0.1f);
    mpController->Kill();
    EXPECT_NE(loop->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_FALSE(instance->HasState(BGM::ePhase_Loop));
    EXPECT_EQ(instance->GetCurrent(), nullptr);
    EXPECT_EQ(instance->GetController(), nullptr);
    EXPECT_EQ(instance->GetOutputAnimation().mValues.GetSize(), 0);
    EXPECT_EQ(graph->GetLockCount(), locked - 1);
    mpController = nullptr;
}

TEST_F(BlendGraphManagerInstTest, PathPlanningReadsEachPhasesTravelAndItsWindowTimes) {
    BGM* instance = Create(BGM::eMode_Freewalk);
    instance->ComputeTravel();
    Map<int32_t, Map<Symbol, float>> travel = instance->GetTravel();
    ASSERT_EQ(travel.size(), 3u);
    // Start travels from its steering point at 0.5 s: half its 1.0; Loop its whole 2.0.
    EXPECT_NEAR(travel[BGM::ePhase_Start][Symbol("start.anm")], 0.5f, 1e-4f);
    EXPECT_NEAR(travel[BGM::ePhase_Loop][Symbol("loop.anm")], 2.0f, 1e-4f);

    // Start: A = 0, B = the steering time 0.5, D = window J's opening (none: 0), C = D + 0.5.
    BlendGraphMovePredictions start;
    instance->PredictMovement(BGM::ePhase_Start, 1.5f, start);
    EXPECT_EQ(start.mPhase, BGM::ePhase_Start);
    ASSERT_EQ(start.mByWindow.size(), 2u);
    ASSERT_EQ(start.mByWindow.count(10), 1u);
    const BlendGraphMovePrediction& j = start.mByWindow[10];
    EXPECT_FLOAT_EQ(j.mTimeB, 0.5f);
    EXPECT_FLOAT_EQ(j.mTimeD, 0.0f);
    EXPECT_FLOAT_EQ(j.mTimeC, 0.5f);
    EXPECT_NEAR(j.mDistanceB, 0.5f, 1e-4f);
    EXPECT_NEAR(j.mTranslationB.x, 0.5f, 1e-4f);
    EXPECT_EQ(j.mDistanceA, 0.0f);
    // The prediction value is the agent's only for the prediction.
    EXPECT_FALSE(mpAgent->GetAgentProps()->ExistKey(Symbol(BGM::kPredictionValueKey), false));

    // Stop: entered through A at 0, "Force End" at 0.5.
    BlendGraphMovePredictions stop;
    instance->PredictMovement(BGM::ePhase_Stop, 0.0f, stop);
    ASSERT_EQ(stop.mByWindow.count(1), 1u);
    const BlendGraphMovePrediction& a = stop.mByWindow[1];
    EXPECT_FLOAT_EQ(a.mTimeA, 0.0f);
    EXPECT_FLOAT_EQ(a.mTimeB, 0.5f);
    EXPECT_FLOAT_EQ(a.mTimeC, 0.5f);
    EXPECT_NEAR(a.mDistanceB, 0.25f, 1e-4f);
    // Loop has no predictions.
    BlendGraphMovePredictions loop;
    instance->PredictMovement(BGM::ePhase_Loop, 0.0f, loop);
    EXPECT_EQ(loop.mPhase, BGM::ePhase_Loop);
    EXPECT_TRUE(loop.mByWindow.empty());
}

} // namespace blend_graph_manager_inst_test

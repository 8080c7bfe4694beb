// A blend graph played for an agent: the entry controllers and output mixers an instance
// builds, the weights the agent's properties give the entry controllers each frame, the entry
// times kept in phase, the end of a cycle, entries that do not load, graphs whose dimension
// counts disagree, the graph controller's end, and the mover's blended travel.
#include "GameEngine/Animation/BlendGraph/BlendGraphInst.h"
#include "Animation/KeyframedValue.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Walk/Mover.h"

#include <gtest/gtest.h>

#include <string>

namespace blend_graph_inst_test {

using chore_test::Base;
using chore_test::MakeKeys;

constexpr uint32_t kMoverKind = 4;

class BlendGraphInstTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        RegisterBlendGraphTypes();
        RegisterRuleTypes();
        RegisterChoreTypes();
        Scene* scene = MakeScene("walk.scene");
        mpAgent = scene->CreateAgentForEntry(AddEntry(scene, "hero"), false);
        Agent::UpdatePending();
        ASSERT_NE(mpAgent, nullptr);
        ASSERT_NE(mpAgent->GetAgentProps(), nullptr);
        mpController = new PlaybackController();
    }
    void TearDown() override {
        mpInstance.reset();
        mpController = nullptr;
        PlaybackController::KillAll();
        SceneFixture::TearDown();
    }

    // An animation whose mover moves distance along x over length seconds.
    Handle<Animation> AddAnimation(const std::string& name, float length, float distance) {
        auto* animation = new Animation();
        animation->mName = Symbol(name.c_str());
        animation->mLength = length;
        KeyframedValue<Transform>* mover = MakeKeys<Transform>(
            "", kMoverKind,
            {{0.0f, Transform()}, {length, Transform(Quaternion::Identity, Vector3(distance, 0.0f, 0.0f))}});
        mover->mName = Symbol(BlendGraphInst::kMoverTransformName);
        animation->AddValue(Base(mover));
        // One joint of a skeleton, which joins the entry's pose.
        KeyframedValue<Transform>* joint = MakeKeys<Transform>(
            "hip", 3, {{0.0f, Transform()}}, AnimationValueInterfaceBase::eValueFlag_Homogeneous);
        animation->AddValue(Base(joint));
        return Handle<Animation>(CacheLoaded(name, animation));
    }

    static BlendEntry Entry(const Handle<Animation>& animation, float speed,
                            std::initializer_list<float> points, float length) {
        BlendEntry entry;
        entry.mParameterValues = Vector3(speed, 0.0f, 0.0f);
        entry.mAnimOrChore.mhAnim = animation;
        entry.mfAnimOrChoreLength = length;
        for (const float time : points) {
            CorrespondencePoint point;
            point.mfTime = time;
            entry.mCorrespondencePoints.Push(point);
        }
        return entry;
    }

    // A looping "speed" graph: "slow.anm" at speed 0 (points 0, 0.5, 1) and "fast.anm" at
    // speed 1 (points 0, 0.6, 1.2), looked up along one axis.
    BlendGraph* MakeGraph() {
        const Handle<Animation> slow = AddAnimation("slow.anm", 1.0f, 1.0f);
        const Handle<Animation> fast = AddAnimation("fast.anm", 1.2f, 3.0f);
        auto* graph = new BlendGraph();
        graph->mNumDimensions = 1;
        graph->mNumGeometryDimensions = 1;
        graph->mParameters.Push(Symbol("speed"));
        graph->mEntries.Push(Entry(slow, 0.0f, {0.0f, 0.5f, 1.0f}, 1.0f));
        graph->mEntries.Push(Entry(fast, 1.0f, {0.0f, 0.6f, 1.2f}, 1.2f));
        BlendGridLookup1 lookup;
        lookup.AddKey(0.0f, 0, eTangentStepped);
        lookup.AddKey(1.0f, 1, eTangentStepped);
        graph->mLookup = lookup;
        HandleBase handle = CacheLoaded("walk.bgh", graph);
        graph->SetSelfHandle(Handle<BlendGraph>(handle));
        return graph;
    }

    // A chore whose role plays an animation with the mover moving distance along x.
    Handle<Chore> AddChore(const std::string& name, const char* role, float length, float distance) {
        const std::string animation = name + ".anm";
        AddAnimation(animation, length, distance);
        auto* chore = new Chore();
        chore->mName = String(name.c_str());
        chore->mLength = length;
        const int32_t agent = chore->AddAgent(String(role));
        const int32_t resource =
            chore->AddResource(Symbol(animation.c_str()), chore_test::Type<Animation>(), 0, HandleBase());
        chore->GetResource(resource)->mResLength = length;
        chore->GetAgent(agent)->AddResource(resource);
        // The resource runs through the chore at full weight.
        Animation& control = chore->GetResource(resource)->GetControlAnimation();
        auto* time = dynamic_cast<KeyframedValue<float>*>(control.FindValue(Symbol("time"), nullptr, 0, 0));
        auto* weight =
            dynamic_cast<KeyframedValue<float>*>(control.FindValue(Symbol("contribution"), nullptr, 0, 0));
        EXPECT_NE(time, nullptr);
        EXPECT_NE(weight, nullptr);
        if (time != nullptr && weight != nullptr) {
            time->AddKey(0.0f, 0.0f, eTangentKnot);
            time->AddKey(length, 1.0f, eTangentKnot);
            weight->AddKey(0.0f, 1.0f, eTangentStepped);
        }
        return Handle<Chore>(CacheLoaded(name, chore));
    }

    void SetSpeed(float speed) { mpAgent->GetAgentProps()->SetKeyValue(Symbol("speed"), speed); }
    PlaybackController& EntryController(int32_t i) { return *mpInstance->GetEntry(i).mpController; }

    Agent* mpAgent = nullptr;
    Ptr<PlaybackController> mpController;
    std::unique_ptr<BlendGraphInst> mpInstance;
};

TEST_F(BlendGraphInstTest, EntriesGetChildControllersAndTheirMoverValuesOneOutputMixer) {
    BlendGraph* graph = MakeGraph();
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    ASSERT_EQ(mpInstance->GetEntryCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        PlaybackController& controller = EntryController(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(controller.mPriority, 100000 - i);
        EXPECT_EQ(controller.mpParent.Get(), mpController.Get());
        constexpr uint32_t kExpected = PlaybackController::eFlag_Looping |
                                       PlaybackController::eFlag_ExternallyDriven |
                                       PlaybackController::eControllerFlag_MoverVelocity;
        EXPECT_EQ(controller.mFlags & kExpected, kExpected);
        EXPECT_EQ(controller.mContribution, 0.0f);
        EXPECT_NE(mpInstance->GetEntry(i).mpMoverValue, nullptr);
    }
    EXPECT_FLOAT_EQ(EntryController(1).mLength, 1.2f);
    EXPECT_EQ(mpController->mContribution, 0.0f);
    // Both movers share one mixer, under the alternate name, summing contributions; the joints
    // of each entry form one pose, and both poses one pose mixer.
    Animation& output = mpInstance->GetOutputAnimation();
    ASSERT_EQ(output.mValues.GetSize(), 2);
    AnimationValueInterfaceBase* poses = output.FindValue(Symbol("SkeletonPose"), nullptr, 8, 0);
    ASSERT_NE(poses, nullptr);
    ASSERT_NE(poses->GetAnimationMixer(), nullptr);
    EXPECT_EQ(poses->GetAnimationMixer()->GetActiveCount() + poses->GetAnimationMixer()->GetPendingCount(),
              2);
    AnimationValueInterfaceBase* mixer =
        output.FindValue(Symbol(BlendGraphInst::kAltMoverTransformName), nullptr, 0, 0);
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->mName, Symbol(BlendGraphInst::kAltMoverTransformName));
    EXPECT_EQ(mixer->GetValueKindByte(), kMoverKind);
    EXPECT_NE(mixer->mFlags & AnimationValueInterfaceBase::eValueFlag_SumContributions, 0u);
    EXPECT_EQ(mixer->GetAnimationMixer()->GetActiveCount() + mixer->GetAnimationMixer()->GetPendingCount(),
              2);

    // Without mover values the movers stay out.
    Ptr<PlaybackController> other(new PlaybackController());
    std::unique_ptr<BlendGraphInst> bare = graph->CreateInstance(mpAgent, other, false);
    EXPECT_EQ(bare->GetEntryCount(), 2);
    EXPECT_EQ(bare->GetOutputAnimation().mValues.GetSize(), 1);
    EXPECT_EQ(bare->GetEntry(0).mpMoverValue, nullptr);
}

TEST_F(BlendGraphInstTest, TheAgentsParameterWeighsTheEntriesAndTheirTimesStayInPhase) {
    BlendGraph* graph = MakeGraph();
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    mpController->Play();
    SetSpeed(0.25f);
    mpInstance->Update(0.0f);
    EXPECT_FLOAT_EQ(EntryController(0).mContribution, 0.75f);
    EXPECT_FLOAT_EQ(EntryController(1).mContribution, 0.25f);

    // Graph points 0, 0.525, 1.05: graph time 0.2625 is halfway to the middle point, so entry
    // times 0.25 and 0.3.
    EXPECT_FALSE(mpInstance->Update(0.2625f));
    EXPECT_NEAR(mpInstance->GetGraphTime(), 0.2625f, 1e-5f);
    EXPECT_NEAR(EntryController(0).mTime, 0.25f, 1e-5f);
    EXPECT_NEAR(EntryController(1).mTime, 0.3f, 1e-5f);

    // The parameter moves: the weights follow (no dampening), the phase is kept.
    SetSpeed(1.0f);
    mpInstance->Update(0.0f);
    EXPECT_FLOAT_EQ(EntryController(0).mContribution, 0.0f);
    EXPECT_FLOAT_EQ(EntryController(1).mContribution, 1.0f);

    // Past the last point (1.2 for entry 1 alone) the looping graph wraps and says so.
    EXPECT_TRUE(mpInstance->Update(1.0f));
    EXPECT_LT(mpInstance->GetGraphTime(), 0.3f);

    // A parameter that is not a float leaves the target at 0.
    mpAgent->GetAgentProps()->SetKeyValue(Symbol("speed"), String("fast"));
    mpInstance->Update(0.0f);
    EXPECT_FLOAT_EQ(EntryController(0).mContribution, 1.0f);
}

TEST_F(BlendGraphInstTest, EnteringAtAWindowPlacesTheTimeWeighsTheEntriesAndResetUndoesIt) {
    BlendGraph* graph = MakeGraph();
    // Window A may be entered from the first point to the last.
    for (BlendEntry& entry : graph->mEntries) {
        entry.mCorrespondencePoints[0].mEaseInStartFlags.mFlags = BlendGraphFlagBit(1);
        entry.mCorrespondencePoints[2].mEaseInEndFlags.mFlags = BlendGraphFlagBit(1);
    }
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    mpController->Play();
    SetSpeed(0.5f);
    EXPECT_FALSE(mpInstance->EnterAtWindow(0, 0.5f));
    // No point opens window B: nothing changes, not even the weights.
    EXPECT_TRUE(mpInstance->EnterAtWindow(2, 0.5f));
    EXPECT_EQ(mpInstance->GetFlags() & BlendGraphInst::kFlag_WeightsComputed, 0u);
    EXPECT_EQ(EntryController(0).mContribution, 0.0f);

    // Halfway through A on the points as they stand (entry 0's, the graph never advanced): graph
    // time 0.5. The hold then mixes the points (0, 0.55, 1.1) and maps 0.5 onto the entries
    // through them, with the weights computed from the agent's parameter.
    EXPECT_TRUE(mpInstance->EnterAtWindow(1, 0.5f));
    EXPECT_NE(mpInstance->GetFlags() & BlendGraphInst::kFlag_WeightsComputed, 0u);
    EXPECT_FLOAT_EQ(EntryController(0).mContribution, 0.5f);
    EXPECT_FLOAT_EQ(EntryController(1).mContribution, 0.5f);
    EXPECT_NEAR(mpInstance->GetGraphTime(), 0.5f, 1e-5f);
    EXPECT_NEAR(mpInstance->GetTimeline().GetPoint(1).mfTime, 0.55f, 1e-5f);
    EXPECT_NEAR(mpInstance->GetTimeline().GetTrack(0).mTime, 0.5f / 0.55f * 0.5f, 1e-5f);
    EXPECT_NEAR(mpInstance->GetTimeline().GetTrack(1).mTime, 0.5f / 0.55f * 0.6f, 1e-5f);
    EXPECT_EQ(mpInstance->GetTimeline().mActiveWindow, 1);

    mpInstance->Reset();
    EXPECT_EQ(mpInstance->GetFlags(), 0u);
    EXPECT_EQ(mpInstance->GetGraphTime(), 0.0f);
    EXPECT_EQ(EntryController(0).mContribution, 0.0f);
    EXPECT_EQ(EntryController(1).mContribution, 0.0f);
    EXPECT_EQ(mpInstance->GetWeights().mSlots.mIndex[0], BlendGridSlots::kEmptySlot);
}

TEST_F(BlendGraphInstTest, AOneShotGraphStopsAtForceEndAndReadsFrozenParametersOnce) {
    BlendGraph* graph = MakeGraph();
    graph->mBlendGraphType.mVal = BlendGraph::eBlendgraph_NonLooping;
    graph->mFrozenParameterNames.Push(Symbol("speed"));
    // Four points each (mixed at half weights: 0, 0.275, 0.55, 1.1), "Force End" on the second.
    for (BlendEntry& entry : graph->mEntries) {
        CorrespondencePoint quarter;
        quarter.mfTime = entry.mCorrespondencePoints[1].mfTime / 2.0f;
        quarter.mFlags.mFlags = CorrespondencePoint::eFlag_ForceEnd;
        entry.mCorrespondencePoints.Push(quarter);
    }
    Mover* mover = Mover::Get(mpAgent, true);
    ASSERT_NE(mover, nullptr);
    mover->ClearFlags(0x10);
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    EXPECT_EQ(EntryController(0).mFlags & PlaybackController::eFlag_Looping, 0u);
    mpController->Play();
    SetSpeed(0.5f);
    EXPECT_FALSE(mpInstance->Update(0.2f));
    EXPECT_NEAR(mpInstance->GetGraphTime(), 0.2f, 1e-5f);
    EXPECT_EQ(mover->GetFlags() & 0x10u, 0u);
    // The speed is frozen: a later change does not move the weights.
    SetSpeed(1.0f);
    // Into the segment a "Force End" point opens: the graph stops at that point and ends.
    EXPECT_TRUE(mpInstance->Update(0.2f));
    EXPECT_NEAR(mpInstance->GetGraphTime(), 0.275f, 1e-5f);
    EXPECT_NE(mpInstance->GetFlags() & BlendGraphTimeline::eFlag_ForceEnded, 0u);
    EXPECT_NE(mover->GetFlags() & 0x10u, 0u);
    EXPECT_FLOAT_EQ(EntryController(0).mContribution, 0.5f);
    const float stopped = mpInstance->GetGraphTime();
    EXPECT_TRUE(mpInstance->Update(0.5f));
    EXPECT_EQ(mpInstance->GetGraphTime(), stopped);
}

TEST_F(BlendGraphInstTest, AnEntryThatDoesNotLoadEndsTheEntriesAndItsLookupSlotsCountAsEmpty) {
    BlendGraph* graph = MakeGraph();
    graph->mEntries[1].mAnimOrChore.mhAnim = Handle<Animation>("missing.anm");
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    ASSERT_EQ(mpInstance->GetEntryCount(), 1);
    mpController->Play();
    SetSpeed(0.5f);
    mpInstance->Update(0.1f);
    EXPECT_FLOAT_EQ(EntryController(0).mContribution, 0.5f);
}

TEST_F(BlendGraphInstTest, AGraphWhoseDimensionCountsDisagreeNeverUpdates) {
    BlendGraph* graph = MakeGraph();
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    SetSpeed(0.5f);
    for (const auto& [parameters, geometry] : {std::pair{1, 2}, std::pair{2, 1}}) {
        graph->mNumGeometryDimensions = geometry;
        graph->mParameters.ClearElements();
        for (int32_t i = 0; i < parameters; ++i) {
            graph->mParameters.Push(Symbol("speed"));
        }
        EXPECT_FALSE(mpInstance->Update(0.5f));
        EXPECT_EQ(mpInstance->GetGraphTime(), 0.0f);
        EXPECT_EQ(EntryController(0).mContribution, 0.0f);
    }
}

TEST_F(BlendGraphInstTest, TheGraphControllersEndKillsTheEntryControllers) {
    BlendGraph* graph = MakeGraph();
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    Ptr<PlaybackController> first(mpInstance->GetEntry(0).mpController);
    mpController->Finish();
    EXPECT_EQ(mpInstance->GetController(), nullptr);
    EXPECT_EQ(mpInstance->GetEntry(0).mpController.Get(), nullptr);
    EXPECT_EQ(mpInstance->GetEntry(1).mpController.Get(), nullptr);
    EXPECT_NE(first->mFlags & PlaybackController::eFlag_Done, 0u);
    // Nothing left to drive: an update changes no controller and does not crash.
    SetSpeed(0.5f);
    mpInstance->Update(0.1f);
}

TEST_F(BlendGraphInstTest, AnEntryWhoseControllerEndsLendsTheGraphNoMorePointTimes) {
    BlendGraph* graph = MakeGraph();
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    mpController->Play();
    SetSpeed(1.0f);
    mpInstance->Update(0.0f);
    // "fast.anm" alone, without a steering point: its last point, 1.2 s.
    EXPECT_FLOAT_EQ(mpInstance->GetManualSteeringOnTime(), 1.2f);

    Ptr<PlaybackController> fast(mpInstance->GetEntry(1).mpController);
    fast->Finish();
    EXPECT_EQ(mpInstance->GetEntry(1).mpController.Get(), nullptr);
    EXPECT_EQ(mpInstance->GetTimeline().GetTrack(1).mSortedPoints.GetSize(), 0);
    // Its slot still names it, but it adds no point time any more.
    EXPECT_FLOAT_EQ(mpInstance->GetManualSteeringOnTime(), 0.0f);
    // The other entry keeps its points, and the graph goes on.
    EXPECT_EQ(mpInstance->GetTimeline().GetTrack(0).mSortedPoints.GetSize(), 3);
    SetSpeed(0.0f);
    mpInstance->Update(0.25f);
    EXPECT_NEAR(EntryController(0).mTime, 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(mpInstance->GetManualSteeringOnTime(), 1.0f);
}

TEST_F(BlendGraphInstTest, TheMoverDeltaIsTheWeightedTravelToAGraphTime) {
    BlendGraph* graph = MakeGraph();
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    mpController->Play();
    mpController->SetContribution(1.0f); // the owner fades the graph in
    SetSpeed(0.5f);
    mpInstance->Update(0.0f);
    EXPECT_EQ(mpInstance->ComputeMoverDelta(0.0f).mTrans, Vector3(0.0f, 0.0f, 0.0f));
    // Graph time 0.55 is the middle point: slow at 0.5 (0.5 along), fast at 0.6 (1.5 along).
    const Transform delta = mpInstance->ComputeMoverDelta(0.55f);
    EXPECT_NEAR(delta.mTrans.x, 0.5f * 0.5f + 0.5f * 1.5f, 1e-4f);
    // The rate-of-change flag is back on the entry controllers.
    EXPECT_NE(EntryController(0).mFlags & PlaybackController::eControllerFlag_MoverVelocity, 0u);
}

TEST_F(BlendGraphInstTest, AChoreEntryPlaysItsRoleForTheAgentAndLetsGoWhenItsControllerEnds) {
    BlendGraph* graph = MakeGraph();
    // Entry 1 becomes a chore whose "default" role stands for the hero; a third entry's chore
    // has no role the hero can take, and plays nothing.
    graph->mEntries[1].mAnimOrChore.SetChore(AddChore("stride.chore", "default", 1.2f, 3.0f));
    BlendEntry stranger = graph->mEntries[1];
    stranger.mAnimOrChore.SetChore(AddChore("other.chore", "villain", 1.2f, 3.0f));
    graph->mEntries.Push(stranger);
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    ASSERT_EQ(mpInstance->GetEntryCount(), 3);

    const BlendEntryInst& chore = mpInstance->GetEntry(1);
    EXPECT_EQ(chore.mpController->mName, Symbol("stride.chore"));
    EXPECT_EQ(chore.mpController->mPriority, 99999);
    ASSERT_NE(chore.mpChoreAgentInst, nullptr);
    EXPECT_EQ(chore.mpChoreAgentInst->GetAgent(), mpAgent);
    EXPECT_NE(chore.mpController->FindObjData(chore_test::Type<ChoreInst>(), Symbol()), nullptr);
    // Its mover mixer joins the graph's mover mixer beside the animation entry's mover.
    ASSERT_NE(chore.mpMoverValue, nullptr);
    EXPECT_NE(chore.mpMoverValue->GetAnimationMixer(), nullptr);
    AnimationValueInterfaceBase* mover = mpInstance->GetOutputAnimation().FindValue(
        Symbol(BlendGraphInst::kAltMoverTransformName), nullptr, 0, 0);
    ASSERT_NE(mover, nullptr);
    AnimationMixerBase* mixer = mover->GetAnimationMixer();
    EXPECT_EQ(mixer->GetActiveCount() + mixer->GetPendingCount(), 2);

    const BlendEntryInst& none = mpInstance->GetEntry(2);
    EXPECT_EQ(none.mpChoreAgentInst, nullptr);
    EXPECT_EQ(none.mpMoverValue, nullptr);
    EXPECT_EQ(none.mpController->mPriority, 99998);
    // The chore's mover mixer is measured through the chore's time, with the graph in the mix
    // (as the owner puts it for the measurement).
    mpController->SetContribution(1.0f);
    mpController->SetActive(true);
    Map<Symbol, float> travel;
    mpInstance->MeasureEntryTravel(travel);
    EXPECT_NEAR(travel[Symbol("stride.chore")], 3.0f, 1e-4f);
    EXPECT_EQ(travel.count(Symbol("other.chore")), 0u);

    // The chore entry's controller ends: its values leave the graph's mixers before its chore
    // instance (which owns them) goes.
    Ptr<PlaybackController> ended(chore.mpController);
    ended->Kill();
    EXPECT_EQ(mpInstance->GetEntry(1).mpController.Get(), nullptr);
    EXPECT_EQ(mpInstance->GetEntry(1).mpChoreAgentInst, nullptr);
    EXPECT_EQ(ended->FindObjData(chore_test::Type<ChoreInst>(), Symbol()), nullptr);
    EXPECT_EQ(mixer->GetActiveCount() + mixer->GetPendingCount(), 1);
    SetSpeed(0.5f);
    mpController->Play();
    mpInstance->Update(0.1f);
    EXPECT_FLOAT_EQ(EntryController(0).mContribution, 0.5f);
}

TEST_F(BlendGraphInstTest, EntryTravelIsMeasuredOnEachMoverFromTheFirstSteeringPointOfStartAndStop) {
    BlendGraph* graph = MakeGraph();
    // Steering starts at the middle points (0.5 of slow's 1.0 s, 0.6 of fast's 1.2 s).
    for (BlendEntry& entry : graph->mEntries) {
        entry.mCorrespondencePoints[1].mSteeringFlags.mFlags = CorrespondencePoint::eSteering_On;
    }
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    struct Case {
        int32_t kind;
        float slow;
        float fast;
    };
    for (const Case& c :
         {Case{BlendGraphInst::eState_Loop, 1.0f, 3.0f}, Case{BlendGraphInst::eState_TurnToFace, 1.0f, 3.0f},
          Case{BlendGraphInst::eState_Start, 0.5f, 1.5f}, Case{BlendGraphInst::eState_Stop, 0.5f, 1.5f}}) {
        SCOPED_TRACE(c.kind);
        mpInstance->mStateKind = c.kind;
        Map<Symbol, float> travel;
        mpInstance->MeasureEntryTravel(travel);
        ASSERT_EQ(travel.size(), 2u);
        EXPECT_NEAR(travel[Symbol("slow.anm")], c.slow, 1e-4f);
        EXPECT_NEAR(travel[Symbol("fast.anm")], c.fast, 1e-4f);
    }
    EXPECT_NE(EntryController(0).mFlags & PlaybackController::eControllerFlag_MoverVelocity, 0u);

    // Without mover values nothing is measured.
    Ptr<PlaybackController> other(new PlaybackController());
    std::unique_ptr<BlendGraphInst> bare = graph->CreateInstance(mpAgent, other, false);
    Map<Symbol, float> travel;
    bare->MeasureEntryTravel(travel);
    EXPECT_TRUE(travel.empty());
}

TEST_F(BlendGraphInstTest, TheAuxiliaryChoreWaitsStoppedAtTheGraphsPriorityAndIsRemadeOnRestart) {
    BlendGraph* graph = MakeGraph();
    graph->mhBlendGraphAuxiliaryChore = AddChore("breath.chore", "default", 2.0f, 0.0f);
    mpController->SetPriority(-599);
    mpInstance = graph->CreateInstance(mpAgent, mpController, true);
    Ptr<PlaybackController> aux(mpInstance->GetAuxiliaryController());
    ASSERT_TRUE(aux);
    EXPECT_EQ(aux->mName, Symbol("breath.chore"));
    EXPECT_EQ(aux->mPriority, -599);
    EXPECT_FLOAT_EQ(aux->mContribution, 1.0f);
    EXPECT_EQ(aux->mFlags & PlaybackController::eFlag_Started, 0u);
    EXPECT_NE(aux->FindObjData(chore_test::Type<ChoreInst>(), Symbol()), nullptr);

    mpInstance->RestartAuxiliaryChore();
    ASSERT_NE(mpInstance->GetAuxiliaryController(), nullptr);
    EXPECT_NE(mpInstance->GetAuxiliaryController(), aux.Get());
    EXPECT_NE(aux->mFlags & PlaybackController::eFlag_Done, 0u);

    // A graph without one, or whose chore does not load, has none.
    graph->mhBlendGraphAuxiliaryChore = Handle<Chore>("missing.chore");
    mpInstance->RestartAuxiliaryChore();
    EXPECT_EQ(mpInstance->GetAuxiliaryController(), nullptr);
}

} // namespace blend_graph_inst_test

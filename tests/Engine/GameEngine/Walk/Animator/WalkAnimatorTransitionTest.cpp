// The transition target: pulled toward at 10 dt a frame (all of it past 0.1 s) without a
// transition controller; inside the chores' window the rest of the way over the window's
// remainder; outside it only the height is kept from passing the target; never past the
// target on x or z; snapped to within 0.01, which restarts the scheme's idle. The looping forms
// of a transition without a time: the intro plays under the top-level controller with the loop
// waiting until the intro is done; a loop coming first plays at once; a lone loop loops the
// top-level controller, and without a time the chore made for it lasts 0 s and ends on the first
// frame.
#include "Animation/KeyframedValue.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"

#include <gtest/gtest.h>

#include <cmath>

namespace walk_animator_transition_test {

namespace K = WalkAnimatorModuleKeys;
using W = WalkAnimator;

class WalkAnimatorTransitionTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        auto* module = new PropertySet();
        K::BuildModuleDefaults(*module);
        Handle<PropertySet> hModule(CacheLoaded(K::kModuleFileName, module));
        Scene* scene = MakeScene("walk.scene");
        Agent* hero = scene->CreateAgentForEntry(AddEntry(scene, "hero"), false);
        Agent::UpdatePending();
        ASSERT_NE(hero, nullptr);
        hero->GetAgentProps()->AddParent(hModule, false, false, false, false);
        WalkAnimator::CreateObjData(hero, hModule);
        mpWalker = WalkAnimator::Find(hero);
        ASSERT_NE(mpWalker, nullptr);
    }

    // A chore of length seconds with the agent "hero"; with a window, hero's track marks it.
    Handle<Chore> MakeChore(const std::string& name, float length, float open = -1.0f, float close = -1.0f) {
        auto* chore = new Chore();
        chore->mName = name.c_str();
        chore->mLength = length;
        const int32_t agent = chore->AddAgent("hero");
        const int32_t own =
            chore->AddResource(Symbol("hero"), nullptr, Chore::kAdd_AgentResource, HandleBase());
        if (agent >= 0 && own >= 0 && open >= 0.0f) {
            auto* track = chore_test::MakeKeys<bool>("", 0, {{open, true}, {close, false}});
            track->mName = Symbol(0x15E9ACA571067FF4ull);
            chore->GetResource(own)->GetControlAnimation().AddValue(chore_test::Base(track));
        }
        return Handle<Chore>(CacheLoaded(name, chore));
    }
    void TearDown() override {
        PlaybackController::KillAll();
        SceneFixture::TearDown();
    }

    // A transition controller at time t with the window [start, end].
    void Window(float start, float end, float t) {
        mpWalker->mpTransitionController = new PlaybackController();
        mpWalker->mpTransitionController->SetCurrentTime(t);
        mpWalker->mTargetWindowStart = start;
        mpWalker->mTargetWindowEnd = end;
    }

    WalkAnimator* mpWalker = nullptr;
};

void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST_F(WalkAnimatorTransitionTest, WithoutATransitionControllerTheTargetPullsAtTheFrameRate) {
    struct Case {
        float dt;
        Vector3 desired;
        Vector3 expected;
    };
    // Target (1, 0.4, 2) above the agent at the origin.
    const Case cases[] = {
        {0.05f, Vector3(0, 0, 0), Vector3(0.5f, 0.2f, 1.0f)},
        {0.2f, Vector3(0, 0, 0), Vector3(1.0f, 0.4f, 2.0f)},
        {0.0f, Vector3(3, 1, 5), Vector3(3, 1, 5)},
    };
    for (const Case& c : cases) {
        mpWalker->mStateFlags = 0;
        mpWalker->SetTransitionTarget(Vector3(1.0f, 0.4f, 2.0f));
        EXPECT_NE(mpWalker->mStateFlags & W::eWalkFlag_TargetAbove, 0u);
        ExpectNear(mpWalker->ApplyTransitionTarget(c.desired, c.dt), c.expected);
        EXPECT_TRUE(mpWalker->IsInTargetWindow());
        EXPECT_FLOAT_EQ(mpWalker->GetTargetWindowRemaining(), 0.0f);
    }
    // Reached on x: x no longer moves, z still does.
    mpWalker->mStateFlags |= W::eWalkFlag_TargetXReached;
    ExpectNear(mpWalker->ApplyTransitionTarget(Vector3(0, 0.4f, 0), 0.05f), Vector3(0, 0.4f, 1.0f));
    // Waiting for the freewalk stop: untouched, and outside the window.
    mpWalker->mStateFlags |= W::eWalkFlag_TransitionDeferred;
    ExpectNear(mpWalker->ApplyTransitionTarget(Vector3(0, 0, 0), 0.05f), Vector3(0, 0, 0));
    EXPECT_FALSE(mpWalker->IsInTargetWindow());
}

TEST_F(WalkAnimatorTransitionTest, WithinAMillimetreItSnapsAndRestartsTheSchemesIdle) {
    Ptr<PlaybackController> idle(new PlaybackController());
    idle->SetLength(2.0f);
    idle->SetTime(1.0f);
    idle->SetContribution(0.0f);
    mpWalker->mpWalkIdleController = idle;
    mpWalker->SetTransitionTarget(Vector3(1, 0, 1));
    ExpectNear(mpWalker->ApplyTransitionTarget(Vector3(1.005f, 0.009f, 0.995f), 0.05f), Vector3(1, 0, 1));
    EXPECT_EQ(mpWalker->mStateFlags & W::eWalkFlag_HasTarget, 0u);
    EXPECT_FLOAT_EQ(idle->mContribution, 1.0f);
    EXPECT_FLOAT_EQ(idle->mCurrentTime, 0.0f);
    EXPECT_TRUE(idle->IsPlaying());
}

TEST_F(WalkAnimatorTransitionTest, InsideTheWindowTheRestIsSpreadOverWhatRemains) {
    struct Case {
        const char* name;
        float t;
        float dt;
        Vector3 desired;
        Vector3 expected;
        float remaining;
    };
    // Target (4, 1, 8) above the agent; window [1, 3].
    const Case cases[] = {
        {"a quarter of what remains", 2.0f, 0.25f, Vector3(0, 0, 0), Vector3(1, 0, 2), 1.0f},
        {"a frame longer than what remains", 2.5f, 1.0f, Vector3(0, 0, 0), Vector3(4, 0, 8), 0.5f},
        {"above the target's height: brought down", 2.0f, 0.25f, Vector3(0, 1.5f, 0), Vector3(1, 1, 2), 1.0f},
        {"before the window: height only", 0.5f, 0.25f, Vector3(0, 1.5f, 0), Vector3(0, 1, 0), -1.0f},
        {"after the window: nothing", 3.5f, 0.25f, Vector3(0, 0.5f, 0), Vector3(0, 0.5f, 0), -1.0f},
        {"at the window's end: the frame rate", 3.0f, 0.05f, Vector3(0, 0, 0), Vector3(2, 0.5f, 4), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mpWalker->mStateFlags = 0;
        mpWalker->SetTransitionTarget(Vector3(4, 1, 8));
        Window(1.0f, 3.0f, c.t);
        EXPECT_FLOAT_EQ(mpWalker->GetTargetWindowRemaining(), c.remaining);
        ExpectNear(mpWalker->ApplyTransitionTarget(c.desired, c.dt), c.expected);
    }
    // An empty window never pulls on the ground plane.
    mpWalker->mStateFlags = 0;
    mpWalker->SetTransitionTarget(Vector3(4, 1, 8));
    Window(2.0f, 2.0f, 2.0f);
    EXPECT_FALSE(mpWalker->IsInTargetWindow());
    ExpectNear(mpWalker->ApplyTransitionTarget(Vector3(0, 1, 0), 0.25f), Vector3(0, 1, 0));
}

TEST_F(WalkAnimatorTransitionTest, TheMoverAsksTheTargetOnlyWhileATransitionRunsAndDoesNotWait) {
    const Vector3 proposal(9, 0, 9);
    // Nothing runs: the proposal passes.
    ExpectNear(mpWalker->ConstrainPosition(proposal, 0.05f), proposal);
    mpWalker->mTransitionTarget = Vector3(10, 0, 10);
    mpWalker->mStateFlags = W::eWalkFlag_Transitioning | W::eWalkFlag_HasTarget;
    ExpectNear(mpWalker->ConstrainPosition(proposal, 0.05f), Vector3(9.5f, 0, 9.5f));
    mpWalker->mStateFlags |= W::eWalkFlag_TransitionDeferred;
    ExpectNear(mpWalker->ConstrainPosition(proposal, 0.05f), proposal);
}

// The span [first key, last key] of the resource's contribution curve.
std::pair<float, float> Span(ChoreResource* resource) {
    auto* curve = dynamic_cast<KeyframedValue<float>*>(
        resource->GetControlAnimation().FindValue(Symbol("contribution"), nullptr, 0, 0));
    if (curve == nullptr || curve->mSamples.IsEmpty()) {
        return {-1.0f, -1.0f};
    }
    return {curve->mSamples[0].mTime, curve->mSamples[curve->mSamples.GetSize() - 1].mTime};
}

TEST_F(WalkAnimatorTransitionTest, ASequenceFitsTheLoopBetweenIntroAndOutroAndTakesTheOutrosWindow) {
    struct Case {
        float time;
        float length;
        std::vector<std::pair<float, float>> spans;
        float windowStart;
        float windowEnd;
    };
    // Intro 1 s, loop, outro 2 s with hero's window marked at [0.5, 1.5] of the outro.
    const Case cases[] = {
        {5.0f, 5.0f, {{0.0f, 1.0f}, {1.0f, 3.0f}, {3.0f, 5.0f}}, 3.5f, 4.5f},
        // No time is left for the loop: the outro starts at 1.
        {2.0f, 3.0f, {{0.0f, 1.0f}, {1.0f, 3.0f}}, 1.5f, 2.5f},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // Each case's chores have names of their own: a cache record that holds a chore already
        // would be given the new one without the old one being destroyed.
        const std::string suffix = std::to_string(index++) + ".chore";
        const std::vector<W::TransitionPiece> pieces = {{0, MakeChore("intro" + suffix, 1.0f)},
                                                        {1, MakeChore("loop" + suffix, 0.7f)},
                                                        {2, MakeChore("outro" + suffix, 2.0f, 0.5f, 1.5f)}};
        Ptr<PlaybackController> top = mpWalker->TransitionBGM(pieces, Handle<BlendGraphManager>(), c.time);
        ASSERT_TRUE(top);
        EXPECT_EQ(mpWalker->mpTransitionController, top);
        EXPECT_EQ(top->mName, Symbol("TestBGMTransition.chore"));
        EXPECT_EQ(top->mPriority, -548);
        EXPECT_NE(top->mFlags & PlaybackController::eFlag_FadingIn, 0u);
        EXPECT_NE(mpWalker->mStateFlags & W::eWalkFlag_Transitioning, 0u);
        ChoreInst* inst = top->GetObjData<ChoreInst>(Symbol(), false);
        ASSERT_NE(inst, nullptr);
        Chore* sequence = inst->GetChore();
        ASSERT_NE(sequence, nullptr);
        EXPECT_FLOAT_EQ(sequence->mLength, c.length);
        ASSERT_EQ(sequence->GetNumResources(), static_cast<int32_t>(c.spans.size()));
        for (int32_t i = 0; i < sequence->GetNumResources(); ++i) {
            SCOPED_TRACE(i);
            const auto span = Span(sequence->GetResource(i));
            EXPECT_NEAR(span.first, c.spans[static_cast<size_t>(i)].first, 1e-4f);
            EXPECT_NEAR(span.second, c.spans[static_cast<size_t>(i)].second, 2e-3f);
        }
        EXPECT_FLOAT_EQ(mpWalker->mTargetWindowStart, c.windowStart);
        EXPECT_FLOAT_EQ(mpWalker->mTargetWindowEnd, c.windowEnd);
    }
}

TEST_F(WalkAnimatorTransitionTest,
       AnEmptyTransitionHandsTheGraphOverAtOnceAndANewOneReplacesTheOldOnceFadedIn) {
    auto* manager = new BlendGraphManager();
    Handle<BlendGraphManager> graph(CacheLoaded("next.bgm", manager));
    manager->SetSelfHandle(graph);
    ASSERT_TRUE(graph.EnsureLoaded());
    HandleObjectInfo* record = graph.GetHandleObjectInfo();
    const int32_t locks = record->GetLockCount();
    Ptr<PlaybackController> first = mpWalker->TransitionBGM({}, graph, 1.0f);
    EXPECT_EQ(mpWalker->mStateFlags & W::eWalkFlag_Transitioning, 0u);
    EXPECT_NE(first->mFlags & PlaybackController::eFlag_FadingIn, 0u);
    EXPECT_FLOAT_EQ(first->mFade.mDuration, 0.1f);
    EXPECT_TRUE(mpWalker->mhTransitionGraph.IsEmpty());
    EXPECT_EQ(record->GetLockCount(), locks);
    const auto* key = mpWalker->GetAgent()->GetAgentProps()->GetKeyValue<Handle<BlendGraphManager>>(
        Symbol(K::kFreewalkGraph), true);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(*key, graph);

    // The next transition parks the first until its own fade-in is done, then kills it.
    first->SetPriority(-300);
    Ptr<PlaybackController> second =
        mpWalker->TransitionBGM({{2, MakeChore("outro.chore", 2.0f)}}, Handle<BlendGraphManager>(), 1.0f);
    EXPECT_EQ(second->mPriority, -300);
    EXPECT_EQ(second->mName, Symbol("outro.chore"));
    EXPECT_EQ(first->mFlags & PlaybackController::eFlag_Done, 0u);
    PlaybackController* fadedIn = second.Get();
    second->mFadeDoneCallbacks.Call(&fadedIn, nullptr);
    EXPECT_NE(first->mFlags & PlaybackController::eFlag_Done, 0u);

    // The top-level controller ends: no transition, ended, and the walk idle starts again.
    Ptr<PlaybackController> idle(new PlaybackController());
    mpWalker->mpWalkIdleController = idle;
    second->Kill();
    EXPECT_FALSE(mpWalker->mpTransitionController);
    EXPECT_NE(mpWalker->mStateFlags & W::eWalkFlag_TransitionEnded, 0u);
    EXPECT_TRUE(idle->IsPlaying());
}

std::vector<PlaybackController*> Children(PlaybackController* parent) {
    Set<Ptr<PlaybackController>> children;
    PlaybackController::CollectChildren(parent, children);
    std::vector<PlaybackController*> out;
    for (const Ptr<PlaybackController>& child : children) {
        out.push_back(child.Get());
    }
    return out;
}

TEST_F(WalkAnimatorTransitionTest, WithoutATimeALoopPieceGivesTheLoopingForms) {
    struct Case {
        const char* name;
        std::vector<int32_t> kinds; // 0 intro, 1 loop, 2 outro
        Symbol topName;
        float topLength; // below 0: not set by the transition
        const char* firstChild;
        bool transitioning;
    };
    const Case cases[] = {
        {"intro, loop and outro", {0, 1, 2}, Symbol("Looping BMG Transition"), 1.0f, "intro.chore", true},
        {"the loop first", {1, 2}, Symbol("Looping BMG Transition"), 1.0f, "loop.chore", false},
        {"a lone loop", {1}, Symbol("loop.chore"), -1.0f, nullptr, true},
    };
    // One chore of each kind, cached once and shared by the cases.
    const Handle<Chore> chores[] = {MakeChore("intro.chore", 0.5f), MakeChore("loop.chore", 1.5f),
                                    MakeChore("outro.chore", 2.5f)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<W::TransitionPiece> pieces;
        for (int32_t kind : c.kinds) {
            pieces.push_back({kind, chores[kind]});
        }
        mpWalker->mpTransitionController = nullptr;
        Ptr<PlaybackController> top = mpWalker->TransitionBGM(pieces, Handle<BlendGraphManager>(), -1.0f);
        ASSERT_TRUE(top);
        EXPECT_EQ(top->mName, c.topName);
        EXPECT_NE(top->mFlags & PlaybackController::eFlag_Looping, 0u);
        EXPECT_NE(top->mFlags & PlaybackController::eFlag_FadingIn, 0u);
        EXPECT_FLOAT_EQ(top->mFade.mDuration, 0.1f);
        EXPECT_EQ(top->mPriority, -548);
        EXPECT_EQ((mpWalker->mStateFlags & W::eWalkFlag_Transitioning) != 0, c.transitioning);
        if (c.firstChild == nullptr) {
            // The loop plays through a chore made for it, which plays the loop's chore.
            ChoreInst* inst = top->GetObjData<ChoreInst>(Symbol(), false);
            ASSERT_NE(inst, nullptr);
            ASSERT_NE(inst->GetChore(), nullptr);
            EXPECT_EQ(inst->GetChore()->GetNumResources(), 1);
            // Without a time the made chore's keys run from 0 to the time given (-1 s): a
            // chore of 0 s, which its first frame plays to the end, leaving no NaN behind.
            EXPECT_EQ(inst->GetChore()->mLength, 0.0f);
            EXPECT_EQ(top->mLength, 0.0f);
            // The frame loop passes it by in the frame it started; its first frame of play ends it.
            ASSERT_NE(top->mFlags & PlaybackController::eFlag_StartedThisFrame, 0u);
            PlaybackController::UpdateAll(0.05f, 0.05f);
            EXPECT_EQ(top->mFlags & PlaybackController::eFlag_Done, 0u);
            PlaybackController::UpdateAll(0.05f, 0.05f);
            EXPECT_NE(top->mFlags & PlaybackController::eFlag_Done, 0u) << "the 0 s chore still plays";
            EXPECT_FALSE(top->IsPlaying());
            EXPECT_FALSE(std::isnan(top->mCurrentTime));
            EXPECT_FALSE(std::isnan(top->mContribution));
            EXPECT_FALSE(std::isnan(top->mEffectiveContribution));
            continue;
        }
        EXPECT_FLOAT_EQ(top->mLength, c.topLength);
        const std::vector<PlaybackController*> children = Children(top.Get());
        ASSERT_EQ(children.size(), 1u);
        PlaybackController* child = children[0];
        EXPECT_EQ(child->mName, Symbol(c.firstChild));
        EXPECT_TRUE(child->IsPlaying());
        if (c.kinds.front() == 1) {
            EXPECT_EQ(child->mPriority, -547);
            EXPECT_NE(child->mFlags & PlaybackController::eFlag_Looping, 0u);
            continue;
        }
        // The intro's end plays the loop in its place, at its priority, and the transition is
        // no longer transitioning while the loop goes on.
        EXPECT_EQ(child->mPriority, -548);
        EXPECT_EQ(child->mFlags & PlaybackController::eFlag_Looping, 0u);
        child->Kill();
        PlaybackController* looped = nullptr;
        for (PlaybackController* after : Children(top.Get())) {
            if (after->mName == Symbol("loop.chore")) {
                looped = after;
            }
        }
        ASSERT_NE(looped, nullptr);
        EXPECT_TRUE(looped->IsPlaying());
        EXPECT_EQ(looped->mPriority, -548);
        EXPECT_NE(looped->mFlags & PlaybackController::eFlag_Looping, 0u);
        EXPECT_EQ(mpWalker->mStateFlags & W::eWalkFlag_Transitioning, 0u);
        EXPECT_EQ(mpWalker->mpTransitionController, top);
    }
}

} // namespace walk_animator_transition_test

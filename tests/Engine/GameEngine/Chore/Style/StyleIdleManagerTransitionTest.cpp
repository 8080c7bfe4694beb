// The style idle manager steered by style idle transitions, on a stepped clock (headless). Bob's
// style idle sets (slot "Style Guide" and the body slot "Style Guide2") hold Neutral, Happy and
// Broken (an idle whose animation is nowhere). The manager cases use a transition instance made by
// hand, whose two contribution curves the test samples through a bare chore agent instance: the
// same idle again (the from-idle plays under it), a cross-fade from the from-idle, a slot playing
// neither (its idle killed, the from-idle played in its place), the parked " " body idle reused,
// a fade of -1 taken from the preference, an idle that fails to load, and the promotion of a
// stronger pending transition. The chore case plays a transition chore with Neutral and Happy keys
// on Bob's real manager, found through the finder the chore types install, and rewinds it.
// Every stepped case runs twice and must give the same trace.
#include "Core/Delegate/MethodImpl.h"
#include "Core/Memory/EngineHeap.h"
#include "Engine/GameEngine/Chore/Style/StyleTestSupport.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Chore/Acting/ActingNames.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Chore/Style/StyleIdleManager.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace style_transition_test {
namespace {

using chore_test::Base;
using chore_test::MakeKeys;

constexpr Symbol kSettingsAnimKey(0xBE5E3A8138ECF470ull);
constexpr Symbol kSettingsFadeKey(0xFBF49D080300DD41ull);

// A transition instance made by hand: the resource of its slot, a bare agent instance whose
// contribution list the curves join, the two curves (incoming 0 to 1 and outgoing 1 to 0 over
// the first second) and a resource controller of its own.
struct HandTransition {
    HandTransition(const char* guide, PropertySet* props)
        : mpIncoming(
              MakeKeys<float>("Incoming", ChoreAgentInst::kKind_Control, {{0.0f, 0.0f}, {1.0f, 1.0f}})),
          mpOutgoing(
              MakeKeys<float>("Outgoing", ChoreAgentInst::kKind_Control, {{0.0f, 1.0f}, {1.0f, 0.0f}})),
          mpController(new PlaybackController()) {
        mResource.mGuideName = String(guide);
        mInst.mpIdleTransRes = &mResource;
        mInst.mpAgentInst = &mAgentInst;
        mInst.mpIncomingValue = Base(mpIncoming.get());
        mInst.mpOutgoingValue = Base(mpOutgoing.get());
        mInst.mpIdleTransProperties = props;
        mInst.mpResourceController = mpController;
    }
    ~HandTransition() { mInst.Detach(); }

    StyleIdleTransitionsRes mResource;
    ChoreAgentInst mAgentInst;
    std::unique_ptr<KeyframedValue<float>> mpIncoming;
    std::unique_ptr<KeyframedValue<float>> mpOutgoing;
    Ptr<PlaybackController> mpController;
    StyleIdleTransitionsResInst mInst;
};

class StyleIdleManagerTransitionTest : public style_test::StyleFixture {
protected:
    void SetUp() override {
        StyleFixture::SetUp();
        OpenScene("adv_yard.scene", {"Bob"});
        mpBob = Find("Bob");
        mpStyle = Style::Attach(mpBob);
        ASSERT_NE(mpStyle, nullptr);
        mhCalm = MakeAnimation("calm.anm", 2.0f);
        mhNeutral = MakeAnimation("neutral.anm", 2.0f);
        mhHappy = MakeAnimation("happy.anm", 4.0f);

        auto* map = new AgentMap;
        map->AddStyleIdle(String("bob_idles.prop"), String("Bob"));
        map->AddStyleIdle(String("bob_idles-BODY.prop"), String("Bob"));
        CacheLoaded("project.amap", map);
        mpPreferences->SetKeyValue<String>(Symbol("Agent Map"), String("project.amap"));
        for (const char* name : {"bob_idles.prop", "bob_idles-BODY.prop"}) {
            auto* idles = new PropertySet;
            AddIdle(*idles, "Neutral", Anim(mhNeutral));
            AddIdle(*idles, "Happy", Anim(mhHappy));
            AnimOrChore missing;
            missing.SetFromText(String("missing.anm"));
            AddIdle(*idles, "Broken", missing);
            CacheLoaded(name, idles);
        }
    }
    void TearDown() override {
        mpHand.reset();
        StyleFixture::TearDown();
    }

    // An idle whose fade setting is -1: the preference's when there is one.
    static void AddIdle(PropertySet& idles, const char* name, const AnimOrChore& anim) {
        PropertySet settings;
        settings.SetKeyValue<AnimOrChore>(kSettingsAnimKey, anim);
        settings.SetKeyValue<float>(kSettingsFadeKey, -1.0f);
        idles.SetKeyValue<PropertySet>(Symbol(name), settings);
    }

    StyleIdleManager& Manager() { return mpStyle->GetStyleIdleManager(); }
    static Symbol Key(int32_t kind) { return StyleIdleManager::GetSlotKey(kind); }
    PlaybackController* Current(int32_t kind) { return Manager().GetCurrentController(Key(kind)); }
    const std::vector<Ptr<PlaybackController>>& Outgoing(int32_t kind) {
        return Manager().GetOutgoingControllers(Key(kind));
    }
    bool Start(int32_t kind, const char* idle) {
        return Manager().StartIdle(kind, String(), String(idle), mpBob, String("Bob"), -1.0f);
    }
    // A hand-made transition of the slot, made active; with props its curves steer the idles.
    StyleIdleTransitionsResInst& Activate(int32_t kind, bool withProps) {
        mpHand = std::make_unique<HandTransition>(kind == 1 ? "Style Guide" : "Style Guide2",
                                                  withProps ? mpBob->GetAgentProps() : nullptr);
        Manager().ActivateTransition(Key(kind), &mpHand->mInst);
        return mpHand->mInst;
    }
    // The chore's curves at time, then one frame.
    void Drive(float time) {
        mpHand->mAgentInst.ApplySyncValuesAt(time);
        Step();
    }
    // The slot's idles as "name priority contribution flags", current first.
    std::string Describe(int32_t kind) {
        std::string text;
        auto one = [&text](const char* role, const PlaybackController* controller) {
            char line[160];
            std::snprintf(line, sizeof(line), "%s %016llx p%d c%.4f e%.4f%s%s%s\n", role,
                          static_cast<unsigned long long>(controller->mName.GetCRC()), controller->mPriority,
                          controller->mContribution, controller->mEffectiveContribution,
                          controller->IsPlaying() ? " playing" : "",
                          (controller->mFlags & PlaybackController::eFlag_Looping) != 0 ? " looping" : "",
                          (controller->mFlags & PlaybackController::eFlag_Done) != 0 ? " done" : "");
            text += line;
        };
        if (const PlaybackController* current = Current(kind)) {
            one("current", current);
        }
        for (const Ptr<PlaybackController>& controller : Outgoing(kind)) {
            one("outgoing", controller.Get());
        }
        return text;
    }

    ::Agent* mpBob = nullptr;
    Style* mpStyle = nullptr;
    Handle<Animation> mhCalm;
    Handle<Animation> mhNeutral;
    Handle<Animation> mhHappy;
    std::unique_ptr<HandTransition> mpHand;
};

// The idle that plays already, asked for again under a transition: the from-idle is started
// looping under it and goes out by the outgoing curve, while the same controller is installed
// again one priority above it at incoming contribution 1. The end kills the from-idle.
TEST_F(StyleIdleManagerTransitionTest, TheSameIdleAgainPlaysTheFromIdleUnderIt) {
    std::string traces[2];
    for (std::string& trace : traces) {
        ASSERT_TRUE(Start(1, "Happy"));
        Ptr<PlaybackController> happy = Current(1);
        ASSERT_TRUE(happy);
        Step(5);
        StyleIdleTransitionsResInst& inst = Activate(1, true);
        Manager().StartFromTransition(Key(1), String("Bob"), String("Neutral"), String("Happy"));
        EXPECT_TRUE(inst.mTransitioning);
        EXPECT_TRUE(Manager().IsTransitioning(String("Style Guide")));
        EXPECT_EQ(Current(1), happy.Get()) << "the very controller";
        ASSERT_EQ(Outgoing(1).size(), 1u);
        Ptr<PlaybackController> neutral = Outgoing(1)[0];
        EXPECT_EQ(neutral->mName, Symbol("neutral.anm"));
        EXPECT_NE(neutral->mFlags & PlaybackController::eFlag_Looping, 0u);
        EXPECT_EQ(neutral->mPriority, -600);
        EXPECT_EQ(happy->mPriority, -599);
        EXPECT_EQ(happy->mContribution, 1.0f);
        EXPECT_EQ(inst.GetIncomingController(), happy.Get());
        EXPECT_EQ(inst.GetOutgoingController(), neutral.Get());
        trace += Describe(1);
        Drive(0.5f);
        EXPECT_FLOAT_EQ(neutral->mContribution, 0.5f);
        EXPECT_TRUE(neutral->IsPlaying());
        trace += Describe(1);

        Manager().EndTransition(Key(1));
        EXPECT_FALSE(inst.mTransitioning);
        EXPECT_NE(neutral->mFlags & PlaybackController::eFlag_Done, 0u);
        EXPECT_TRUE(Outgoing(1).empty());
        EXPECT_EQ(Current(1), happy.Get());
        EXPECT_EQ(happy->mPriority, -600);
        EXPECT_EQ(happy->mContribution, 1.0f);
        EXPECT_EQ(inst.GetIncomingController(), nullptr);
        EXPECT_EQ(inst.GetOutgoingController(), nullptr);
        EXPECT_EQ(mpHand->mAgentInst.GetSyncCount(ChoreAgentInst::eSync_Contribution), 0);
        trace += Describe(1);
        mpHand.reset();
        Start(1, " ");
        Step(2);
    }
    EXPECT_EQ(traces[0], traces[1]);
}

// A change from the from-idle: the new idle comes in by the incoming curve (no fade of its own)
// one priority above, the from-idle goes out by the outgoing curve and, once at nothing, Update
// kills it and the new idle is back at -600. A slot that plays neither idle has its idle killed
// and the from-idle started in its place (the new idle then one priority above that).
TEST_F(StyleIdleManagerTransitionTest, ACrossFadeFollowsTheCurves) {
    struct Case {
        const char* mpPlaying; // the slot's idle before the transition
        int32_t mHappyPriority;
    };
    const Case cases[] = {{"Neutral", -599}, {"calm.anm", -599}};
    for (const Case& test : cases) {
        std::string traces[2];
        for (std::string& trace : traces) {
            ASSERT_TRUE(Start(1, test.mpPlaying));
            Ptr<PlaybackController> before = Current(1);
            Step(5);
            StyleIdleTransitionsResInst& inst = Activate(1, true);
            ASSERT_TRUE(Manager().StartIdle(1, String("Neutral"), String("Happy"), mpBob, String("Bob"),
                                            -1.0f, &inst));
            Ptr<PlaybackController> happy = Current(1);
            ASSERT_TRUE(happy);
            EXPECT_EQ(happy->mName, Symbol("happy.anm"));
            EXPECT_EQ(happy->mPriority, test.mHappyPriority);
            EXPECT_EQ(happy->mContribution, 0.0f) << "the incoming curve's start";
            EXPECT_EQ(happy->mFlags & PlaybackController::eFlag_FadeRunning, 0u);
            ASSERT_EQ(Outgoing(1).size(), 1u);
            Ptr<PlaybackController> neutral = Outgoing(1)[0];
            EXPECT_EQ(neutral->mName, Symbol("neutral.anm"));
            if (before->mName != Symbol("neutral.anm")) {
                // Killed, with the from-idle started in its place.
                EXPECT_NE(before->mFlags & PlaybackController::eFlag_Done, 0u);
                EXPECT_NE(neutral.Get(), before.Get());
            } else {
                EXPECT_EQ(neutral.Get(), before.Get());
            }
            EXPECT_NE(neutral->mFlags & PlaybackController::eFlag_Started, 0u) << "the from-idle plays";
            EXPECT_EQ(inst.GetOutgoingController(), neutral.Get());
            EXPECT_EQ(inst.GetIncomingController(), happy.Get());
            inst.mTransitioning = true;
            trace += Describe(1);
            for (const float time : {0.25f, 0.5f, 0.75f, 1.0f}) {
                Drive(time);
                trace += Describe(1);
            }
            EXPECT_FLOAT_EQ(happy->mContribution, 1.0f);
            EXPECT_NE(neutral->mFlags & PlaybackController::eFlag_Done, 0u) << "killed at nothing";
            EXPECT_TRUE(Outgoing(1).empty());
            EXPECT_EQ(happy->mPriority, -600);
            EXPECT_EQ(inst.GetOutgoingController(), nullptr);
            mpHand.reset();
            Start(1, " ");
            Step(2);
        }
        EXPECT_EQ(traces[0], traces[1]) << test.mpPlaying;
    }
}

// An idle that loads as nothing leaves the slot as it was, with or without a transition: the
// current idle is neither killed nor replaced by the from-idle, and the start reports failure.
TEST_F(StyleIdleManagerTransitionTest, AnIdleThatFailsToLoadLeavesTheSlotItsIdle) {
    for (const bool withTransition : {true, false}) {
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(Start(1, "calm.anm"));
            Ptr<PlaybackController> calm = Current(1);
            Step(5);
            StyleIdleTransitionsResInst* inst = withTransition ? &Activate(1, true) : nullptr;
            const int32_t count = PlaybackController::GetCount();
            if (withTransition) {
                Manager().StartFromTransition(Key(1), String("Bob"), String("Neutral"), String("Broken"));
                EXPECT_FALSE(inst->mTransitioning);
                EXPECT_EQ(inst->GetOutgoingController(), nullptr);
            } else {
                EXPECT_FALSE(Start(1, "Broken"));
                EXPECT_FALSE(Start(1, "missing.anm"));
            }
            EXPECT_EQ(Current(1), calm.Get());
            EXPECT_TRUE(Outgoing(1).empty());
            EXPECT_EQ(PlaybackController::GetCount(), count);
            Step(5);
            EXPECT_EQ(calm->mFlags & PlaybackController::eFlag_Done, 0u);
            EXPECT_EQ(calm->mEffectiveContribution, 1.0f);
            EXPECT_EQ(calm->mPriority, -600);
            mpHand.reset();
            Start(1, " ");
            Step(2);
        }
    }
}

// The body slot parks its idle on " "; a transition to that idle next reuses the very controller
// (the slot had no idle: no from-idle is played), which the incoming curve then drives.
TEST_F(StyleIdleManagerTransitionTest, TheParkedBodyIdleIsReusedUnderATransition) {
    std::string traces[2];
    for (std::string& trace : traces) {
        ASSERT_TRUE(Start(2, "Neutral"));
        Ptr<PlaybackController> neutral = Current(2);
        Step(5);
        Start(2, " ");
        ASSERT_EQ(Manager().GetParkedController(Key(2)), neutral.Get());
        StyleIdleTransitionsResInst& inst = Activate(2, true);
        Manager().StartFromTransition(Key(2), String("Bob"), String("Happy"), String("Neutral"));
        EXPECT_TRUE(inst.mTransitioning);
        EXPECT_EQ(Current(2), neutral.Get());
        EXPECT_EQ(Manager().GetParkedController(Key(2)), nullptr);
        EXPECT_TRUE(Outgoing(2).empty());
        EXPECT_EQ(neutral->mPriority, -600);
        EXPECT_EQ(inst.GetIncomingController(), neutral.Get());
        trace += Describe(2);
        Drive(0.5f);
        EXPECT_FLOAT_EQ(neutral->mContribution, 0.5f);
        trace += Describe(2);
        Manager().EndTransition(Key(2));
        EXPECT_EQ(neutral->mContribution, 1.0f);
        trace += Describe(2);
        mpHand.reset();
        Start(2, " ");
        Step(2);
    }
    EXPECT_EQ(traces[0], traces[1]);
}

// A transition without a property set steers nothing: the new idle fades in by its settings'
// fade, -1 there taking "Style Idle Transition Time" (or, without it, passed on: in at once); the
// replaced idle waits for the end of the transition, which kills it.
TEST_F(StyleIdleManagerTransitionTest, WithoutPropertiesTheFadeOfMinusOneComesFromThePreference) {
    struct Case {
        bool mbPreference;
        float mFade;
        float mContributionAfterStart;
    };
    const Case cases[] = {{true, 0.3f, 0.0f}, {false, -1.0f, 1.0f}};
    for (const Case& test : cases) {
        if (test.mbPreference) {
            mpPreferences->SetKeyValue<float>(Symbol("Style Idle Transition Time"), 0.3f);
        } else {
            mpPreferences->RemoveKey(Symbol("Style Idle Transition Time"));
        }
        std::string traces[2];
        for (std::string& trace : traces) {
            ASSERT_TRUE(Start(1, "Neutral"));
            Ptr<PlaybackController> neutral = Current(1);
            Step(5);
            StyleIdleTransitionsResInst& inst = Activate(1, false);
            Manager().StartFromTransition(Key(1), String("Bob"), String("Neutral"), String("Happy"));
            Ptr<PlaybackController> happy = Current(1);
            ASSERT_TRUE(happy);
            EXPECT_EQ(happy->mName, Symbol("happy.anm"));
            EXPECT_EQ(happy->mEffectiveContribution, test.mContributionAfterStart);
            if (test.mbPreference) {
                EXPECT_NEAR(happy->mFade.mDuration, 0.3f, 1.0e-6f);
            }
            EXPECT_EQ(inst.GetOutgoingController(), nullptr);
            Step(40);
            trace += Describe(1);
            EXPECT_EQ(happy->mEffectiveContribution, 1.0f);
            EXPECT_EQ(neutral->mFlags & PlaybackController::eFlag_Done, 0u)
                << "not faded out by happy's fade";
            ASSERT_EQ(Outgoing(1).size(), 1u);
            Manager().EndTransition(Key(1));
            EXPECT_NE(neutral->mFlags & PlaybackController::eFlag_Done, 0u);
            EXPECT_EQ(happy->mPriority, -600);
            trace += Describe(1);
            mpHand.reset();
            Start(1, " ");
            Step(2);
        }
        EXPECT_EQ(traces[0], traces[1]) << test.mbPreference;
    }
}

// The active transition and the pending ones: a second activation sends the first to the pending
// list (its end marker written when it was transitioning); Update promotes the lowest-index
// pending transition that sounds strictly louder at no lower priority; a detached instance leaves
// both; the manager's end detaches what it still holds.
TEST_F(StyleIdleManagerTransitionTest, PendingTransitionsArePromotedAndDetached) {
    PropertySet* props = mpBob->GetAgentProps();
    props->SetKeyValue<String>(Symbol("Style Guide:Transition"), String());
    HandTransition first("Style Guide", props);
    HandTransition second("Style Guide", props);
    HandTransition third("Style Guide", props);
    StyleIdleManager& manager = Manager();
    manager.ActivateTransition(Key(1), &first.mInst);
    EXPECT_EQ(first.mInst.GetManager(), &manager);
    first.mInst.mTransitioning = true;
    first.mInst.mTransitionValue = "Neutral:Happy:Start Transition";
    manager.ActivateTransition(Key(1), &second.mInst);
    manager.ActivateTransition(Key(1), &third.mInst);
    EXPECT_EQ(manager.GetActiveTransition(Key(1)), &third.mInst);
    EXPECT_EQ(manager.GetPendingTransitions(Key(1)),
              (std::vector<StyleIdleTransitionsResInst*>{&first.mInst, &second.mInst}));
    EXPECT_FALSE(first.mInst.mTransitioning);
    EXPECT_EQ(*props->GetKeyValue<String>(Symbol("Style Guide:Transition")),
              String("Neutral:End Transition"));

    struct Case {
        float mFirst, mSecond, mThird; // effective contributions
        int32_t mFirstPriority;
        StyleIdleTransitionsResInst* mpActive;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 0, &third.mInst},  // no louder one
        {0.9f, 0.5f, 0.5f, -1, &third.mInst}, // louder, at a lower priority
        {0.9f, 0.8f, 0.5f, 0, &first.mInst},  // both louder: the lowest index
    };
    for (const Case& test : cases) {
        first.mpController->SetEffectiveContribution(test.mFirst, false);
        second.mpController->SetEffectiveContribution(test.mSecond, false);
        third.mpController->SetEffectiveContribution(test.mThird, false);
        first.mpController->mPriority = test.mFirstPriority;
        manager.Update();
        EXPECT_EQ(manager.GetActiveTransition(Key(1)), test.mpActive)
            << test.mFirst << " " << test.mFirstPriority;
    }
    // The promoted one listens to the agent's keys again; the one it replaced is pending at the
    // end and the promoted one's old place is a null entry.
    EXPECT_TRUE(props->HasKeyCallback(Symbol("Style Guide:Transition")));
    EXPECT_EQ(manager.GetPendingTransitions(Key(1)),
              (std::vector<StyleIdleTransitionsResInst*>{nullptr, &second.mInst, &third.mInst}));

    second.mInst.Detach();
    EXPECT_EQ(manager.GetPendingTransitions(Key(1)),
              (std::vector<StyleIdleTransitionsResInst*>{nullptr, &third.mInst}));
    first.mInst.Detach();
    EXPECT_EQ(manager.GetActiveTransition(Key(1)), nullptr);
    EXPECT_EQ(first.mInst.GetManager(), nullptr);

    // A Style going away detaches the transitions its manager holds; a copy holds none.
    {
        Style style;
        style.SetAgent(mpBob);
        style.GetStyleIdleManager().ActivateTransition(Key(1), &first.mInst);
        Style copy(style);
        EXPECT_EQ(copy.GetStyleIdleManager().GetActiveTransition(Key(1)), nullptr);
    }
    EXPECT_EQ(first.mInst.GetManager(), nullptr);
}

// A transition that ends while Update hands its slot on: the end marker of the transition Update
// takes the slot from reaches a listener at once (the agent's set calls back immediately), and
// the listener ends the stronger transition Update was about to promote (its chore went). The
// slot is then left empty: the ended transition is neither active nor pending, and no manager
// holds it.
class EndOnMarker {
public:
    explicit EndOnMarker(StyleIdleTransitionsResInst* victim) : mpVictim(victim) {}
    void OnTransition(const String& value) {
        if (mpVictim != nullptr && value.Contains(String(ActingNames::kEndTransition))) {
            StyleIdleTransitionsResInst* victim = mpVictim;
            mpVictim = nullptr; // once
            victim->Detach();
        }
    }

private:
    StyleIdleTransitionsResInst* mpVictim;
};

TEST_F(StyleIdleManagerTransitionTest, ATransitionThatEndsDuringUpdateIsNotPromoted) {
    PropertySet* props = mpBob->GetAgentProps();
    props->SetPropertyFlags(PropertySet::ePropFlag_Immediate);
    const Symbol markerKey("Style Guide:Transition");
    props->SetKeyValue<String>(markerKey, String());
    HandTransition active("Style Guide", props);
    HandTransition stronger("Style Guide", props);
    StyleIdleManager& manager = Manager();
    manager.ActivateTransition(Key(1), &stronger.mInst);
    manager.ActivateTransition(Key(1), &active.mInst);
    ASSERT_EQ(manager.GetPendingTransitions(Key(1)),
              (std::vector<StyleIdleTransitionsResInst*>{&stronger.mInst}));
    active.mInst.mTransitioning = true;
    active.mInst.mTransitionValue = "Neutral:Happy:Start Transition";
    active.mpController->SetEffectiveContribution(0.5f, false);
    stronger.mpController->SetEffectiveContribution(0.9f, false);

    EndOnMarker listener(&stronger.mInst);
    props->AddKeyCallback(markerKey, MakeMethodDelegate(&listener, &EndOnMarker::OnTransition));
    manager.Update();
    EXPECT_EQ(*props->GetKeyValue<String>(markerKey), String("Neutral:End Transition"));
    EXPECT_EQ(stronger.mInst.GetManager(), nullptr);
    EXPECT_EQ(manager.GetActiveTransition(Key(1)), nullptr) << "the ended transition does not take the slot";
    EXPECT_EQ(manager.GetPendingTransitions(Key(1)),
              (std::vector<StyleIdleTransitionsResInst*>{&active.mInst}));
    EXPECT_FALSE(active.mInst.mTransitioning);
    props->RemoveKeyCallback(markerKey, *MakeMethodDelegate(&listener, &EndOnMarker::OnTransition));

    // Without the listener the stronger one is promoted as before.
    HandTransition third("Style Guide", props);
    manager.ActivateTransition(Key(1), &third.mInst);
    third.mpController->SetEffectiveContribution(0.5f, false);
    active.mpController->SetEffectiveContribution(0.9f, false);
    manager.Update();
    EXPECT_EQ(manager.GetActiveTransition(Key(1)), &active.mInst);
}

// A transition handed on from inside its own end marker: a listener on the marker (a script that
// starts another transition chore) makes a third transition the slot's while the manager is still
// taking the slot from the first, by deactivation and by removal. The third keeps the slot, and
// the first is pending once (deactivated) or gone (removed).
class ActivateOnMarker {
public:
    ActivateOnMarker(StyleIdleManager& manager, const Symbol& key, StyleIdleTransitionsResInst* next)
        : mManager(manager), mKey(key), mpNext(next) {}
    void OnTransition(const String& value) {
        if (mpNext != nullptr && value.Contains(String(ActingNames::kEndTransition))) {
            StyleIdleTransitionsResInst* next = mpNext;
            mpNext = nullptr; // once
            mManager.ActivateTransition(mKey, next);
        }
    }

private:
    StyleIdleManager& mManager;
    Symbol mKey;
    StyleIdleTransitionsResInst* mpNext;
};

TEST_F(StyleIdleManagerTransitionTest, ATransitionActivatedByTheEndMarkerKeepsTheSlot) {
    PropertySet* props = mpBob->GetAgentProps();
    props->SetPropertyFlags(PropertySet::ePropFlag_Immediate);
    const Symbol markerKey("Style Guide:Transition");
    StyleIdleManager& manager = Manager();
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "deactivated");
        props->SetKeyValue<String>(markerKey, String());
        HandTransition first("Style Guide", props);
        HandTransition next("Style Guide", props);
        manager.ActivateTransition(Key(1), &first.mInst);
        first.mInst.mTransitioning = true;
        first.mInst.mTransitionValue = "Neutral:Happy:Start Transition";

        ActivateOnMarker listener(manager, Key(1), &next.mInst);
        props->AddKeyCallback(markerKey, MakeMethodDelegate(&listener, &ActivateOnMarker::OnTransition));
        if (removed) {
            first.mInst.Detach();
        } else {
            manager.DeactivateTransition(Key(1));
        }
        props->RemoveKeyCallback(markerKey, *MakeMethodDelegate(&listener, &ActivateOnMarker::OnTransition));

        EXPECT_EQ(*props->GetKeyValue<String>(markerKey), String("Neutral:End Transition"));
        EXPECT_EQ(manager.GetActiveTransition(Key(1)), &next.mInst);
        EXPECT_EQ(next.mInst.GetManager(), &manager);
        EXPECT_FALSE(first.mInst.mTransitioning);
        const std::vector<StyleIdleTransitionsResInst*>& pending = manager.GetPendingTransitions(Key(1));
        EXPECT_EQ(std::count(pending.begin(), pending.end(), &first.mInst), removed ? 0 : 1);
        next.mInst.Detach();
        first.mInst.Detach();
        EXPECT_EQ(manager.GetActiveTransition(Key(1)), nullptr);
    }
}

// A listener of the end marker (a script that takes the marker, clearing the key, and ends the
// transition again on every notice): by deactivating it, by detaching it (its chore went) or
// through the manager's EndTransition. It records the first marker and whether the transition
// still ran when a marker reached it. Bounded, so that a manager that writes the marker again on
// each nested end shows as a count instead of a stack overflow.
class EndAgainOnMarker {
public:
    enum Action { eDeactivate, eDetach, eEnd };
    EndAgainOnMarker(StyleIdleManager& manager, PropertySet& props, StyleIdleTransitionsResInst& inst,
                     Action action)
        : mManager(manager), mProps(props), mInst(inst), mAction(action) {}
    void OnTransition(const String& value) {
        if (!value.Contains(String(ActingNames::kEndTransition))) {
            return;
        }
        if (++mNotices == 1) {
            mFirstMarker = value;
        }
        mbSawRunning =
            mbSawRunning || mInst.mTransitioning || mManager.IsTransitioning(String("Style Guide"));
        if (mNotices > 3) {
            return;
        }
        const Symbol key("Style Guide");
        mProps.SetKeyValue<String>(Symbol("Style Guide:Transition"), String());
        switch (mAction) {
        case eDeactivate:
            mManager.DeactivateTransition(key);
            break;
        case eDetach:
            mInst.Detach();
            break;
        case eEnd:
            mManager.EndTransition(key);
            break;
        }
    }

    int mNotices = 0;
    String mFirstMarker;
    bool mbSawRunning = false;

private:
    StyleIdleManager& mManager;
    PropertySet& mProps;
    StyleIdleTransitionsResInst& mInst;
    Action mAction;
};

// The transition is over before its end marker goes out, when the manager deactivates it (a
// stronger one takes the slot) and when it removes it (its chore went half-way): a listener that
// ends it again on the notice finds it ended, the marker is written once, and the slot is left
// settled: the incoming idle at full contribution, the outgoing one killed on removal.
TEST_F(StyleIdleManagerTransitionTest, AListenerEndingTheTransitionOnItsMarkerFindsItEnded) {
    PropertySet* props = mpBob->GetAgentProps();
    props->SetPropertyFlags(PropertySet::ePropFlag_Immediate);
    const Symbol markerKey("Style Guide:Transition");
    struct Case {
        const char* mpName;
        bool mbRemove; // the manager removes the transition (else deactivates it)
        EndAgainOnMarker::Action mAction;
        int32_t mPending; // times the transition is pending afterwards
    };
    const Case cases[] = {
        {"deactivated, deactivated again", false, EndAgainOnMarker::eDeactivate, 1},
        {"deactivated, detached", false, EndAgainOnMarker::eDetach, 0},
        {"deactivated, ended", false, EndAgainOnMarker::eEnd, 1},
        {"removed, deactivated", true, EndAgainOnMarker::eDeactivate, 0},
        {"removed, detached again", true, EndAgainOnMarker::eDetach, 0},
        {"removed, ended", true, EndAgainOnMarker::eEnd, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mpName);
        props->SetKeyValue<String>(markerKey, String());
        ASSERT_TRUE(Start(1, "Neutral"));
        Ptr<PlaybackController> neutral = Current(1);
        Step(5);
        StyleIdleTransitionsResInst& inst = Activate(1, true);
        Manager().StartFromTransition(Key(1), String("Bob"), String("Neutral"), String("Happy"));
        ASSERT_TRUE(inst.mTransitioning);
        inst.mTransitionValue = "Neutral:Happy:Start Transition";
        Ptr<PlaybackController> happy = Current(1);
        ASSERT_TRUE(happy);
        Drive(0.5f);

        EndAgainOnMarker listener(Manager(), *props, inst, test.mAction);
        props->AddKeyCallback(markerKey, MakeMethodDelegate(&listener, &EndAgainOnMarker::OnTransition));
        if (test.mbRemove) {
            inst.Detach();
        } else {
            Manager().DeactivateTransition(Key(1));
        }
        props->RemoveKeyCallback(markerKey, *MakeMethodDelegate(&listener, &EndAgainOnMarker::OnTransition));

        EXPECT_EQ(listener.mNotices, 1) << "one end marker";
        EXPECT_FALSE(listener.mbSawRunning) << "the marker's listener finds the transition ended";
        EXPECT_EQ(listener.mFirstMarker, String("Neutral:End Transition"));
        EXPECT_FALSE(inst.mTransitioning);
        EXPECT_EQ(Manager().GetActiveTransition(Key(1)), nullptr);
        const std::vector<StyleIdleTransitionsResInst*>& pending = Manager().GetPendingTransitions(Key(1));
        EXPECT_EQ(std::count(pending.begin(), pending.end(), &inst), test.mPending);
        EXPECT_EQ(Current(1), happy.Get());
        // Removed: ended as its End key would have ended it. Deactivated: the idles stay as the
        // curves left them for the transition that takes the slot.
        EXPECT_EQ(Outgoing(1).empty(), test.mbRemove);
        EXPECT_EQ((neutral->mFlags & PlaybackController::eFlag_Done) != 0, test.mbRemove);
        EXPECT_FLOAT_EQ(happy->mContribution, test.mbRemove ? 1.0f : 0.5f);
        mpHand.reset();
        Start(1, " ");
        Step(2);
    }
}

// Once a transition has run, every frame walks the slots' transitions: steady frames (one
// transition steering the slot, a weaker one pending, no idle at nothing) take nothing from the
// heap. The first walk may size the manager's working lists.
TEST_F(StyleIdleManagerTransitionTest, SteadyFramesUnderATransitionAllocateNothing) {
    ASSERT_TRUE(Start(1, "Neutral"));
    Step(5);
    HandTransition weaker("Style Guide", mpBob->GetAgentProps());
    Manager().ActivateTransition(Key(1), &weaker.mInst);
    StyleIdleTransitionsResInst& inst = Activate(1, true);
    Manager().StartFromTransition(Key(1), String("Bob"), String("Neutral"), String("Happy"));
    ASSERT_TRUE(inst.mTransitioning);
    ASSERT_EQ(Outgoing(1).size(), 1u);
    Drive(0.5f);
    mpHand->mpController->SetEffectiveContribution(0.8f, false);
    weaker.mpController->SetEffectiveContribution(0.2f, false);
    Manager().Update();

    EngineHeap::BeginPeakMeasure();
    for (int frame = 0; frame < 10; ++frame) {
        Manager().Update();
    }
    EXPECT_EQ(EngineHeap::EndPeakMeasure(), 0);
    EXPECT_EQ(Manager().GetActiveTransition(Key(1)), &inst);
    EXPECT_TRUE(inst.mTransitioning);
    EXPECT_EQ(Outgoing(1).size(), 1u);

    // A stronger pending one is still promoted after the quiet frames.
    weaker.mpController->SetEffectiveContribution(0.9f, false);
    Manager().Update();
    EXPECT_EQ(Manager().GetActiveTransition(Key(1)), &weaker.mInst);
    weaker.mInst.Detach();
    mpHand.reset();
    Start(1, " ");
    Step(2);
}

// A style idle transition chore with Neutral and Happy keys on Bob's own manager: the chore's
// set-up finds it, the Start key at 1 s brings Happy in under the incoming curve while Neutral
// goes out under the outgoing one; wound back to its start, the chore kills Happy and gives the
// slot Neutral back; played on, the End key at 3 s leaves Happy alone at -600; the chore's end
// detaches the transition.
class StyleIdleTransitionChoreTest : public StyleIdleManagerTransitionTest {
protected:
    Chore* MakeTransitionChore(const std::string& name) {
        auto* chore = new Chore();
        chore->mName = String(name.c_str());
        chore->mLength = 4.0f;
        const int32_t role = chore->AddAgent(String("Bob"));
        const int32_t own =
            chore->AddResource(Symbol("Bob"), nullptr, Chore::kAdd_AgentResource, HandleBase());
        chore->GetAgent(role)->AddResource(own);
        auto* idles = new KeyframedValue<String>();
        idles->mName = Symbol("Style Idle");
        idles->SetValueKind(ChoreAgentInst::kKind_Property);
        idles->AddKey(0.0f, String("Neutral"), eTangentStepped);
        idles->AddKey(2.0f, String("Happy"), eTangentStepped);
        chore->GetResource(own)->mControlAnimation.AddValue(Base(idles));

        auto* resource = new StyleIdleTransitionsRes();
        resource->mGuideName = "Style Guide";
        CacheLoaded(name + ".trans", resource);
        const int32_t trans = chore->AddResource(
            Symbol((name + ".trans").c_str()), chore_test::Type<StyleIdleTransitionsRes>(), 0, HandleBase());
        Animation& control = chore->GetResource(trans)->mControlAnimation;
        control.AddValue(
            Base(MakeKeys<float>("Style Guide:Incoming Contribution", ChoreAgentInst::kKind_Control,
                                 {{0.0f, 0.0f}, {1.0f, 0.0f}, {3.0f, 1.0f}})));
        control.AddValue(
            Base(MakeKeys<float>("Style Guide:Outgoing Contribution", ChoreAgentInst::kKind_Control,
                                 {{0.0f, 1.0f}, {1.0f, 1.0f}, {3.0f, 0.0f}})));
        auto* transition = new KeyframedValue<String>();
        transition->mName = Symbol("Style Guide:Transition");
        transition->SetValueKind(ChoreAgentInst::kKind_Property);
        transition->AddKey(1.0f, String("Happy:Start Transition"), eTangentStepped);
        transition->AddKey(3.0f, String("Happy:End Transition"), eTangentStepped);
        control.AddValue(Base(transition));
        chore->GetAgent(role)->AddResource(trans);
        CacheLoaded(name, chore);
        return chore;
    }

    // One frame in the game loop's order.
    static void Frame(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            PlaybackController::UpdateAll(style_test::kFrame, style_test::kFrame);
            PropertySet::ProcessPendingCallbacks();
            ChoreInst::UpdateAll();
            AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
            PropertySet::ProcessPendingCallbacks();
            Periodic::UpdateAll();
        }
    }
};

TEST_F(StyleIdleTransitionChoreTest, ATransitionChoreDrivesARealIdleChangeAndRewinds) {
    EXPECT_EQ(StyleIdleTransitionsRes::FindHost(mpBob), &Manager());
    std::string traces[2];
    int run = 0;
    for (std::string& trace : traces) {
        ASSERT_TRUE(Start(1, "Neutral"));
        Ptr<PlaybackController> neutral = Current(1);
        Frame(5);
        Chore* chore = MakeTransitionChore("neutral_happy" + std::to_string(run++) + ".chore");
        Ptr<PlaybackController> controller(new PlaybackController());
        ASSERT_NE(ChoreInst::Create(chore, mpBob->mpScene.Get(), 0, nullptr, controller, false, false,
                                    HandleBase(), -1),
                  nullptr);
        StyleIdleTransitionsResInst* inst = Manager().GetActiveTransition(Key(1));
        ASSERT_NE(inst, nullptr) << "the chore's set-up found Bob's manager";
        EXPECT_EQ(inst->GetManager(), &Manager());
        controller->Play();

        Frame(30); // 0.5 s: the rewound first key leaves the slot's idle alone
        EXPECT_EQ(Current(1), neutral.Get());
        EXPECT_EQ(neutral->mEffectiveContribution, 1.0f);
        Frame(90); // 2 s: Happy comes in, Neutral goes out
        ASSERT_TRUE(inst->mTransitioning);
        Ptr<PlaybackController> happy = Current(1);
        ASSERT_TRUE(happy);
        EXPECT_EQ(happy->mName, Symbol("happy.anm"));
        EXPECT_EQ(happy->mPriority, -599);
        ASSERT_EQ(Outgoing(1).size(), 1u);
        EXPECT_EQ(Outgoing(1)[0].Get(), neutral.Get());
        EXPECT_NEAR(happy->mContribution, 0.5f, 0.02f);
        EXPECT_NEAR(neutral->mContribution, 0.5f, 0.02f);
        trace += Describe(1);

        // Wound back to the start: Happy is killed and Neutral is the slot's idle again.
        controller->SetTime(0.0f);
        Frame(2);
        EXPECT_NE(happy->mFlags & PlaybackController::eFlag_Done, 0u);
        EXPECT_EQ(Current(1), neutral.Get());
        EXPECT_TRUE(Outgoing(1).empty());
        EXPECT_FALSE(inst->mTransitioning);
        EXPECT_EQ(neutral->mContribution, 1.0f);
        EXPECT_EQ(neutral->mFlags & PlaybackController::eFlag_Done, 0u);
        trace += Describe(1);

        // Played on: the start again, the end at 3 s, the chore's end at 4 s.
        Frame(250);
        Ptr<PlaybackController> again = Current(1);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->mName, Symbol("happy.anm"));
        EXPECT_NE(again.Get(), happy.Get());
        EXPECT_EQ(again->mPriority, -600);
        EXPECT_EQ(again->mContribution, 1.0f);
        EXPECT_TRUE(Outgoing(1).empty());
        EXPECT_NE(neutral->mFlags & PlaybackController::eFlag_Done, 0u);
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u) << "the chore is over";
        EXPECT_EQ(Manager().GetActiveTransition(Key(1)), nullptr) << "detached at the chore's end";
        Frame(10);
        EXPECT_EQ(again->mFlags & PlaybackController::eFlag_Done, 0u);
        EXPECT_EQ(again->mEffectiveContribution, 1.0f);
        trace += Describe(1);
        Start(1, " ");
        Frame(2);
    }
    EXPECT_EQ(traces[0], traces[1]);
}

// A transition chore stopped half-way (the idles at about half each) ends its transition as its
// End key would have: the incoming idle at full contribution and -600, the outgoing one killed,
// and the end marker written. Left alone, both idles would stay half-blended for good.
TEST_F(StyleIdleTransitionChoreTest, AChoreStoppedHalfWayEndsItsTransition) {
    PropertySet* props = mpBob->GetAgentProps();
    std::string traces[2];
    int run = 0;
    for (std::string& trace : traces) {
        ASSERT_TRUE(Start(1, "Neutral"));
        Ptr<PlaybackController> neutral = Current(1);
        Frame(5);
        Chore* chore = MakeTransitionChore("stopped" + std::to_string(run++) + ".chore");
        Ptr<PlaybackController> controller(new PlaybackController());
        ASSERT_NE(ChoreInst::Create(chore, mpBob->mpScene.Get(), 0, nullptr, controller, false, false,
                                    HandleBase(), -1),
                  nullptr);
        controller->Play();
        Frame(120); // 2 s: half-way
        Ptr<PlaybackController> happy = Current(1);
        ASSERT_TRUE(happy);
        ASSERT_EQ(Outgoing(1).size(), 1u);
        EXPECT_NEAR(happy->mContribution, 0.5f, 0.02f);

        controller->Kill();
        EXPECT_EQ(Manager().GetActiveTransition(Key(1)), nullptr);
        EXPECT_EQ(*props->GetKeyValue<String>(Symbol("Style Guide:Transition")),
                  String("Neutral:End Transition"));
        Frame(60);
        EXPECT_EQ(Current(1), happy.Get());
        EXPECT_EQ(happy->mContribution, 1.0f);
        EXPECT_EQ(happy->mEffectiveContribution, 1.0f);
        EXPECT_EQ(happy->mPriority, -600);
        EXPECT_EQ(happy->mFlags & PlaybackController::eFlag_Done, 0u);
        EXPECT_TRUE(Outgoing(1).empty());
        EXPECT_NE(neutral->mFlags & PlaybackController::eFlag_Done, 0u);
        trace += Describe(1);
        Start(1, " ");
        Frame(2);
    }
    EXPECT_EQ(traces[0], traces[1]);
}

// Removing a transition stopped half-way ends it and writes its marker; a listener on the marker
// that kills every controller (and has the unreferenced ones deleted) finds the controller of
// the transition's resource, which owns the instance, still there: the removal holds it until it
// is done with the instance. The controller goes at the next clean-up.
TEST_F(StyleIdleTransitionChoreTest, AMarkerListenerKillingTheChoreControllerDuringRemoval) {
    PropertySet* props = mpBob->GetAgentProps();
    props->SetPropertyFlags(PropertySet::ePropFlag_Immediate);
    const Symbol markerKey("Style Guide:Transition");
    const Symbol choreName("doomed transition resource");
    ASSERT_TRUE(Start(1, "Neutral"));
    Frame(5);
    Chore* chore = MakeTransitionChore("doomed.chore");
    StyleIdleTransitionsResInst* inst = nullptr;
    {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mName = choreName;
        ASSERT_NE(ChoreInst::Create(chore, mpBob->mpScene.Get(), 0, nullptr, controller, false, false,
                                    HandleBase(), -1),
                  nullptr);
        controller->Play();
        Frame(120); // 2 s: half-way
        inst = Manager().GetActiveTransition(Key(1));
        ASSERT_NE(inst, nullptr);
        ASSERT_TRUE(inst->mpResourceController);
        inst->mpResourceController->mName = choreName;
    }
    ASSERT_TRUE(inst->mTransitioning);
    ASSERT_EQ(Manager().GetActiveTransition(Key(1)), inst);

    struct KillOnMarker {
        Symbol mChoreName;
        int mNotices = 0;
        bool mbChoreSurvived = false;
        void OnTransition(const String& value) {
            if (!value.Contains(String(ActingNames::kEndTransition)) || ++mNotices > 1) {
                return;
            }
            PlaybackController::KillAll();
            mbChoreSurvived = PlaybackController::Find(mChoreName) != nullptr;
        }
    } listener{choreName};
    props->AddKeyCallback(markerKey, MakeMethodDelegate(&listener, &KillOnMarker::OnTransition));
    inst->Detach();
    props->RemoveKeyCallback(markerKey, *MakeMethodDelegate(&listener, &KillOnMarker::OnTransition));

    EXPECT_EQ(listener.mNotices, 1);
    EXPECT_TRUE(listener.mbChoreSurvived) << "the removal holds the instance's controller";
    EXPECT_EQ(Manager().GetActiveTransition(Key(1)), nullptr);
    EXPECT_EQ(*props->GetKeyValue<String>(markerKey), String("Neutral:End Transition"));
    PlaybackController::DeleteUnreferenced();
    EXPECT_EQ(PlaybackController::Find(choreName), nullptr) << "released once the removal is done";
    Start(1, " ");
    Frame(2);
}

} // namespace
} // namespace style_transition_test

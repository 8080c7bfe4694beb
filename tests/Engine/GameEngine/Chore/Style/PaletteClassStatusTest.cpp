// Palette class statuses on a stepped clock (headless): class A then class B on an agent (B at A's
// phase, A stopped over 0.01 s once B is in, B back at -600), instant change, layered priorities,
// stopping for a requester, the same class twice, idle statuses, and the statuses that go while
// their idle still plays (cleared, or their class deleted): their controllers stop with them.
// Every stepped case runs twice and must give the same trace.
#include "Engine/GameEngine/Chore/Style/StyleTestSupport.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Chore/Style/StyleTypeRegistration.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace style_test {
namespace {

using Status = ActingPaletteClass::PaletteClassStatus;

constexpr Symbol kLayeredPriority(0xB72FDFD28B8C051Full);
constexpr Symbol kFirstTransitionTime(0xA88B3F9F7218A160ull);
constexpr Symbol kTalkingIdle(0x93E1A45962F19E8Eull);

class PaletteClassStatusTest : public StyleFixture {
protected:
    void SetUp() override {
        StyleFixture::SetUp();
        OpenScene("adv_yard.scene", {"Bob", "Ann"});
        mhIdleA = MakeAnimation("a_idle.anm", 2.0f);
        mhIdleB = MakeAnimation("b_idle.anm", 4.0f);
        mhTalk = MakeAnimation("talk.anm", 1.0f);
    }
    void TearDown() override {
        ActingPaletteClass::ClearAllStatuses();
        mClasses.clear();
        StyleFixture::TearDown();
    }

    // A class whose default group plays idle, with that group blend override (-1: none).
    ActingPaletteClass* MakeClass(const char* name, const Handle<Animation>& idle, float blend,
                                  bool instant = false) {
        mClasses.push_back(std::make_unique<ActingPaletteClass>());
        ActingPaletteClass* paletteClass = mClasses.back().get();
        paletteClass->mName = String(name);
        paletteClass->mInstantChange = instant;
        ActingPaletteGroup* group = paletteClass->GetDefaultPaletteGroup();
        EXPECT_NE(group, nullptr);
        group->mIdle.SetAnimation(idle);
        group->mTalkingIdle.SetAnimation(mhTalk);
        group->mIdleTransitionTimeOverride = blend;
        group->mIdleTransitionKind.mVal = 1;
        return paletteClass;
    }

    static bool Play(int32_t layer, const char* agent, ActingPaletteClass* paletteClass,
                     int32_t requester = -1) {
        return ActingPaletteClass::PlayPaletteClass(layer, Find(agent), HandleBase(), paletteClass, false, -1,
                                                    requester);
    }

    static std::string Describe(const Status* status) {
        if (status == nullptr) {
            return "none";
        }
        char text[128];
        const PlaybackController* controller = status->mpController.Get();
        std::snprintf(text, sizeof(text), "s%d p%d c%.4f t%.4f", status->mState, status->mPriority,
                      controller != nullptr ? controller->mEffectiveContribution : -1.0f,
                      controller != nullptr ? controller->mCurrentTime : -1.0f);
        return text;
    }

    Handle<Animation> mhIdleA;
    Handle<Animation> mhIdleB;
    Handle<Animation> mhTalk;
    std::vector<std::unique_ptr<ActingPaletteClass>> mClasses;
};

// Class A, then class B: B takes A's phase and blends in over the chosen time; once B is in, A
// fades out over 0.01 s, and when A has finished B is back at -600. Run twice per case.
TEST_F(PaletteClassStatusTest, ClassAThenBBlendsAtAsPhaseAndHandsOver) {
    struct Case {
        const char* mWhat;
        float mBlendA;
        float mBlendB;
        float mExpected;
    };
    const Case cases[] = {
        {"no overrides: the default 0.5", -1.0f, -1.0f, 0.5f},
        {"A's override", 0.3f, -1.0f, 0.3f},
        {"B's override wins", 0.3f, 0.25f, 0.25f},
    };
    for (const Case& test : cases) {
        std::string traces[2];
        for (std::string& trace : traces) {
            ActingPaletteClass* a = MakeClass("A", mhIdleA, test.mBlendA);
            ActingPaletteClass* b = MakeClass("bClass", mhIdleB, test.mBlendB);
            ASSERT_TRUE(Play(1, "Bob", a)) << test.mWhat;
            // Held: the monitor deletes A in the frame it finishes.
            Ptr<Status> first(ActingPaletteClass::FindCurrentStatus(1, Find("Bob")));
            ASSERT_TRUE(first);
            EXPECT_EQ(first->mPriority, -600);
            EXPECT_EQ(first->mpController->mPriority, -600);
            // A's talking idle is published.
            const AnimOrChore* talking =
                Find("Bob")->GetRuntimeProps()->GetKeyValue<AnimOrChore>(kTalkingIdle);
            ASSERT_NE(talking, nullptr);
            EXPECT_EQ(talking->GetName(), Symbol("talk.anm"));
            Step(50);
            EXPECT_EQ(first->mState, Status::eState_Playing) << test.mWhat;
            const float phase = first->mpController->mCurrentTime / 2.0f;

            ASSERT_TRUE(Play(1, "Bob", b));
            Status* second = ActingPaletteClass::FindCurrentStatus(1, Find("Bob"));
            ASSERT_NE(second, first.Get());
            EXPECT_EQ(second->mpPrevious, first.Get());
            EXPECT_EQ(second->mPriority, -599);
            EXPECT_EQ(second->mpController->mPriority, -599);
            EXPECT_NEAR(second->mpController->mCurrentTime / 4.0f, phase, 1.0e-5f) << test.mWhat;
            EXPECT_EQ(second->mState, Status::eState_FadingIn);

            int frames = 0;
            while (second->mState == Status::eState_FadingIn && frames < 600) {
                Step();
                ++frames;
                trace += Describe(first.Get()) + " | " + Describe(second) + "\n";
            }
            // In after the blend time (to the frame), and A stopped over 0.01 s in that update.
            EXPECT_GE(frames * kFrame, test.mExpected - 1.0e-4f) << test.mWhat;
            EXPECT_LE(frames * kFrame, test.mExpected + 2.0f * kFrame) << test.mWhat;
            EXPECT_EQ(first->mState, Status::eState_FadingOut);
            EXPECT_NEAR(first->mpController->mFade.mDuration, 0.01f, 1.0e-6f);
            EXPECT_EQ(second->mPriority, -599);
            Ptr<PlaybackController> firstController = first->mpController;
            Step(); // 0.01 s < one frame: A is out and finished, B back at -600
            EXPECT_EQ(first->mState, Status::eState_Finished) << test.mWhat;
            EXPECT_EQ(second->mpPrevious, nullptr);
            EXPECT_EQ(second->mPriority, -600);
            EXPECT_EQ(second->mpController->mPriority, -600);
            EXPECT_EQ(firstController->mEffectiveContribution, 0.0f);
            trace += Describe(second) + "\n";
            EXPECT_EQ(ActingPaletteClass::CountStatuses(), 1); // the monitor deleted A
            ActingPaletteClass::ClearAllStatuses();
            PlaybackController::KillAll();
            mClasses.clear();
        }
        EXPECT_EQ(traces[0], traces[1]) << test.mWhat;
    }
}

// Playing the class and group the agent plays already does nothing; the first status of a layer
// takes PaletteFirstTransitionTime; an idle status publishes an empty talking idle.
TEST_F(PaletteClassStatusTest, SameClassTwiceFirstTimeAndIdleStatuses) {
    std::string traces[2];
    for (std::string& trace : traces) {
        mpPreferences->SetKeyValue<float>(kFirstTransitionTime, 0.1f);
        ActingPaletteClass* a = MakeClass("A", mhIdleA, 0.4f);
        ASSERT_TRUE(Play(1, "Bob", a));
        Status* first = ActingPaletteClass::FindCurrentStatus(1, Find("Bob"));
        EXPECT_NEAR(first->mpController->mFade.mDuration, 0.1f, 1.0e-6f);
        EXPECT_FALSE(Play(1, "Bob", a));
        EXPECT_EQ(ActingPaletteClass::CountStatuses(), 1);
        // Layers outside 1 to 4 and a missing group are refused.
        EXPECT_FALSE(Play(0, "Bob", a));
        EXPECT_FALSE(Play(5, "Bob", a));
        ActingPaletteClass* missing = a;
        EXPECT_FALSE(
            ActingPaletteClass::PlayPaletteClass(1, Find("Bob"), HandleBase(), missing, false, 99, -1));
        EXPECT_EQ(missing, nullptr);
        EXPECT_EQ(ActingPaletteClass::FindCurrentStatus(5, Find("Bob")), nullptr);

        // An idle status over it: empty talking idle, kind 2; another idle is refused while it plays.
        ASSERT_TRUE(ActingPaletteClass::PlayIdle(1, Find("Bob"), Anim(mhIdleB), false, -1));
        Status* idle = ActingPaletteClass::FindCurrentStatus(1, Find("Bob"));
        EXPECT_EQ(idle->mKind, Status::eKind_Idle);
        EXPECT_EQ(idle->mpPrevious, first);
        const AnimOrChore* talking = Find("Bob")->GetRuntimeProps()->GetKeyValue<AnimOrChore>(kTalkingIdle);
        ASSERT_NE(talking, nullptr);
        EXPECT_EQ(talking->GetName(), Symbol());
        EXPECT_FALSE(ActingPaletteClass::PlayIdle(1, Find("Bob"), Anim(mhIdleA), false, -1));
        // No idle is another idle too: refused while an idle status plays; a null class stops the
        // layer (the idle status over its group-less time, the default 0.5).
        EXPECT_FALSE(ActingPaletteClass::PlayIdle(1, Find("Bob"), AnimOrChore(), false, -1));
        EXPECT_EQ(idle->mState, Status::eState_FadingIn);
        Step(5); // something to fade out: a controller at contribution 0 ends at once
        trace += Describe(first) + " | " + Describe(idle) + "\n";
        ActingPaletteClass* none = nullptr;
        ASSERT_TRUE(ActingPaletteClass::PlayPaletteClass(1, Find("Bob"), HandleBase(), none, false, -1, -1));
        EXPECT_EQ(idle->mState, Status::eState_FadingOut);
        EXPECT_NEAR(idle->mpController->mFade.mDuration, 0.5f, 1.0e-6f);
        trace += Describe(first) + " | " + Describe(idle) + "\n";
        // Over a class status, no idle stops it.
        ActingPaletteClass::ClearAllStatuses();
        ActingPaletteClass* b = MakeClass("B", mhIdleB, 0.3f);
        ASSERT_TRUE(Play(3, "Ann", b));
        Status* classStatus = ActingPaletteClass::FindCurrentStatus(3, Find("Ann"));
        Step(5);
        ASSERT_TRUE(ActingPaletteClass::PlayIdle(3, Find("Ann"), AnimOrChore(), false, -1));
        EXPECT_EQ(classStatus->mState, Status::eState_FadingOut);
        EXPECT_NEAR(classStatus->mpController->mFade.mDuration, 0.3f, 1.0e-6f);
        trace += Describe(classStatus) + "\n";
        ActingPaletteClass::ClearAllStatuses();
        PlaybackController::KillAll();
        mClasses.clear();
    }
    EXPECT_EQ(traces[0], traces[1]);
}

// mInstantChange: the new class is in at its controller's first advance, and the old one is stopped
// by that frame's update; without it the same change takes the blend time.
TEST_F(PaletteClassStatusTest, InstantChangeIsInAtTheFirstAdvance) {
    for (const bool instant : {true, false}) {
        std::string traces[2];
        for (std::string& trace : traces) {
            ActingPaletteClass* a = MakeClass("A", mhIdleA, -1.0f);
            ActingPaletteClass* b = MakeClass("B", mhIdleB, 0.5f, instant);
            ASSERT_TRUE(Play(1, "Bob", a));
            Step(40);
            Ptr<Status> first(ActingPaletteClass::FindCurrentStatus(1, Find("Bob")));
            ASSERT_TRUE(Play(1, "Bob", b));
            Status* second = ActingPaletteClass::FindCurrentStatus(1, Find("Bob"));
            EXPECT_NEAR(second->mpController->mFade.mDuration, instant ? 0.00001f : 0.5f, 1.0e-7f);
            int frames = 0;
            while (second->mState != Status::eState_Playing && frames < 600) {
                Step();
                ++frames;
                trace += Describe(first.Get()) + " | " + Describe(second) + "\n";
            }
            // The first frame after starting only clears the controller's start mark.
            EXPECT_EQ(frames, instant ? 2 : 31) << instant;
            EXPECT_EQ(first->mState, Status::eState_FadingOut);
            Step();
            EXPECT_EQ(first->mState, Status::eState_Finished);
            EXPECT_EQ(second->mPriority, -600);
            ActingPaletteClass::ClearAllStatuses();
            PlaybackController::KillAll();
            mClasses.clear();
        }
        EXPECT_EQ(traces[0], traces[1]);
    }
}

// PaletteLayeredPriority: in layers 2 to 4 every status starts at -600, and in layer 2 the replaced
// one drops to -601; layer 1 and the setting off stack one above.
TEST_F(PaletteClassStatusTest, LayeredPriorities) {
    struct Case {
        int32_t mLayer;
        bool mbLayered;
        int32_t mNew;
        int32_t mOld;
    };
    const Case cases[] = {
        {1, true, -599, -600}, {2, true, -600, -601},  {3, true, -600, -600},
        {4, true, -600, -600}, {2, false, -599, -600}, {4, false, -599, -600},
    };
    for (const Case& test : cases) {
        std::string traces[2];
        for (std::string& trace : traces) {
            mpPreferences->SetKeyValue<bool>(kLayeredPriority, test.mbLayered);
            ActingPaletteClass* a = MakeClass("A", mhIdleA, -1.0f);
            ActingPaletteClass* b = MakeClass("B", mhIdleB, -1.0f);
            ASSERT_TRUE(Play(test.mLayer, "Bob", a));
            Ptr<Status> first(ActingPaletteClass::FindCurrentStatus(test.mLayer, Find("Bob")));
            Step(40);
            ASSERT_TRUE(Play(test.mLayer, "Bob", b));
            Status* second = ActingPaletteClass::FindCurrentStatus(test.mLayer, Find("Bob"));
            EXPECT_EQ(second->mPriority, test.mNew) << test.mLayer << test.mbLayered;
            EXPECT_EQ(second->mpController->mPriority, test.mNew);
            EXPECT_EQ(first->mPriority, test.mOld) << test.mLayer << test.mbLayered;
            EXPECT_EQ(first->mpController->mPriority, test.mOld);
            // The other layers are untouched.
            for (int32_t layer = 1; layer <= 4; ++layer) {
                if (layer != test.mLayer) {
                    EXPECT_EQ(ActingPaletteClass::FindCurrentStatus(layer, Find("Bob")), nullptr);
                }
            }
            // The hand-over to the end: A fades out and finishes, B is back at the layer's base.
            for (int frame = 0; frame < 40; ++frame) {
                Step();
                trace += Describe(first.Get()) + " | " + Describe(second) + "\n";
            }
            EXPECT_EQ(first->mState, Status::eState_Finished) << test.mLayer << test.mbLayered;
            EXPECT_EQ(second->mPriority, -600);
            ActingPaletteClass::ClearAllStatuses();
            PlaybackController::KillAll();
            mClasses.clear();
        }
        EXPECT_EQ(traces[0], traces[1]) << test.mLayer << test.mbLayered;
    }
}

// A dialog's end stops exactly its statuses, in every layer, and resets the style keys of the agents
// concerned; a null class stops the whole chain of a layer.
TEST_F(PaletteClassStatusTest, StopForARequesterAndStopALayer) {
    std::string traces[2];
    for (std::string& trace : traces) {
        ActingPaletteClass* a = MakeClass("A", mhIdleA, 0.2f);
        ActingPaletteClass* b = MakeClass("B", mhIdleB, 0.2f);
        for (const char* agent : {"Bob", "Ann"}) {
            PropertySet* props = Find(agent)->GetRuntimeProps();
            props->SetKeyValue<String>(Symbol("Style Idle"), String("happy"));
            props->SetKeyValue<String>(Symbol(0x6812A57D32CC6D6Bull), String("calm")); // "Style Idle5"
            props->SetKeyValue<bool>(Style::GetStyleIdlesOnKey(), true);
        }
        ASSERT_TRUE(Play(1, "Bob", a, 7));
        ASSERT_TRUE(Play(3, "Bob", b, 7));
        ASSERT_TRUE(Play(2, "Bob", a, 8));
        ASSERT_TRUE(Play(1, "Ann", b, 8));
        Step(20);
        Ptr<PlaybackController> stopped = ActingPaletteClass::FindCurrentStatus(1, Find("Bob"))->mpController;
        ActingPaletteClass::StopStatusesForRequester(7);
        EXPECT_EQ(ActingPaletteClass::CountStatuses(), 2);
        EXPECT_EQ(ActingPaletteClass::FindCurrentStatus(1, Find("Bob")), nullptr);
        EXPECT_EQ(ActingPaletteClass::FindCurrentStatus(3, Find("Bob")), nullptr);
        EXPECT_NE(ActingPaletteClass::FindCurrentStatus(2, Find("Bob")), nullptr);
        EXPECT_NE(ActingPaletteClass::FindCurrentStatus(1, Find("Ann")), nullptr);
        PropertySet* bob = Find("Bob")->GetRuntimeProps();
        PropertySet* ann = Find("Ann")->GetRuntimeProps();
        EXPECT_EQ(*bob->GetKeyValue<String>(Symbol("Style Idle")), String());
        EXPECT_EQ(*bob->GetKeyValue<String>(Symbol(0x6812A57D32CC6D6Bull)), String());
        EXPECT_FALSE(*bob->GetKeyValue<bool>(Style::GetStyleIdlesOnKey()));
        EXPECT_EQ(*ann->GetKeyValue<String>(Symbol("Style Idle")), String("happy"));
        EXPECT_TRUE(*ann->GetKeyValue<bool>(Style::GetStyleIdlesOnKey()));
        // The stopped idle fades out over its group's time on its own, then ends.
        for (int i = 0; i < 14; ++i) {
            Step();
            trace += std::to_string(stopped->mEffectiveContribution) + "\n";
        }
        EXPECT_NE(stopped->mFlags & PlaybackController::eFlag_Done, 0u);

        // A null class stops Bob's chain of layer 2 (one status, 0.2 s), then Ann's.
        ActingPaletteClass* none = nullptr;
        Status* layer2 = ActingPaletteClass::FindCurrentStatus(2, Find("Bob"));
        EXPECT_TRUE(ActingPaletteClass::PlayPaletteClass(2, Find("Bob"), HandleBase(), none, false, -1, -1));
        EXPECT_EQ(layer2->mState, Status::eState_FadingOut);
        Step(20);
        EXPECT_EQ(ActingPaletteClass::CountStatuses(), 1);
        ActingPaletteClass::ClearAllStatuses();
        PlaybackController::KillAll();
        mClasses.clear();
    }
    EXPECT_EQ(traces[0], traces[1]);
}

// The registries are reflected rows: one map per style layer from the agent's key to its array of
// statuses, described by name with their container members and value descriptions.
TEST_F(PaletteClassStatusTest, RegistryRowsAreRegistered) {
    RegisterStyleTypes();
    MetaClassDescription* array = MetaClassDescription::FindByTypeSymbol(
        Symbol("DCArray<Ptr<ActingPaletteClass::PaletteClassStatus>>"));
    MetaClassDescription* registry = MetaClassDescription::FindByTypeSymbol(
        Symbol("Map<String,DCArray<Ptr<ActingPaletteClass::PaletteClassStatus>>,less<String>>"));
    ASSERT_NE(array, nullptr);
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(array, GetMetaClassDescription<PaletteClassStatusArray>());
    EXPECT_EQ(registry, GetMetaClassDescription<PaletteClassStatusRegistry>());
    for (MetaClassDescription* row : {array, registry}) {
        EXPECT_NE(row->GetFlags() & MetaFlag_ContainerType, 0u) << row->mpTypeName;
    }
    EXPECT_EQ(test::MemberNames(array),
              (std::vector<std::string>{"Baseclass_ContainerInterface", "mSize", "mCapacity"}));
    EXPECT_EQ(test::MemberNames(registry), std::vector<std::string>{"Baseclass_ContainerInterface"});
    PaletteClassStatusArray statuses;
    PaletteClassStatusRegistry layer;
    EXPECT_EQ(statuses.GetContainerDataClassDescription(), GetMetaClassDescription<Ptr<PtrBase>>());
    EXPECT_EQ(layer.GetContainerDataClassDescription(), array);
    EXPECT_EQ(layer.GetContainerKeyClassDescription(), GetMetaClassDescription<String>());

    // The registry holds what plays: Bob's statuses of layer 1 under "Bob:<scene>", the last current.
    ActingPaletteClass* a = MakeClass("A", mhIdleA, -1.0f);
    ActingPaletteClass* b = MakeClass("B", mhIdleB, -1.0f);
    ASSERT_TRUE(Play(1, "Bob", a));
    ASSERT_TRUE(Play(1, "Bob", b));
    EXPECT_EQ(ActingPaletteClass::MakeStatusKey(Find("Bob")), String("Bob:adv_yard.scene"));
    EXPECT_EQ(ActingPaletteClass::FindCurrentStatus(1, Find("Bob"))->mpPaletteClass, b);
    EXPECT_EQ(ActingPaletteClass::CountStatuses(), 2);
}

// A status that goes while its idle plays stops and finishes that idle with it, whether every
// status is cleared (shut-down, scene close or switch) or the class it plays is deleted.
TEST_F(PaletteClassStatusTest, StatusesThatGoStopTheirPlayingIdles) {
    ActingPaletteClass* a = MakeClass("A", mhIdleA, 0.2f);
    ASSERT_TRUE(Play(1, "Bob", a));
    ASSERT_TRUE(Play(2, "Ann", a));
    ActingPaletteClass* b = MakeClass("B", mhIdleB, 0.2f);
    ASSERT_TRUE(Play(1, "Ann", b));
    Step(30);
    Ptr<PlaybackController> bobIdle = ActingPaletteClass::FindCurrentStatus(1, Find("Bob"))->mpController;
    Ptr<PlaybackController> annIdle = ActingPaletteClass::FindCurrentStatus(2, Find("Ann"))->mpController;
    Ptr<PlaybackController> annB = ActingPaletteClass::FindCurrentStatus(1, Find("Ann"))->mpController;

    // Deleting class A takes the two statuses playing it and their idles; B's goes on.
    mClasses.erase(mClasses.begin());
    EXPECT_EQ(ActingPaletteClass::CountStatuses(), 1);
    for (const Ptr<PlaybackController>& idle : {bobIdle, annIdle}) {
        EXPECT_NE(idle->mFlags & PlaybackController::eFlag_Done, 0u);
        EXPECT_EQ(idle->mFlags & PlaybackController::eFlag_MixerActive, 0u);
    }
    EXPECT_EQ(annB->mFlags & PlaybackController::eFlag_Done, 0u);
    Step(30);
    EXPECT_EQ(annB->mFlags & PlaybackController::eFlag_Done, 0u);

    // The scenes' switch clears every status through the acting-records hook.
    ASSERT_EQ(SceneHooks::Get().mpClearActingRecords, &ActingPaletteClass::ClearAllStatuses);
    SceneHooks::Get().mpClearActingRecords();
    EXPECT_EQ(ActingPaletteClass::CountStatuses(), 0);
    EXPECT_NE(annB->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(annB->mFlags & PlaybackController::eFlag_MixerActive, 0u);
}

// A chore idle of an agent with a walk animator binds its roles through a copy of the walk
// animator's remap; the "DEFAULT" and "Default" roles name the agent when that remap has no entry
// for them (a walk animator no remap was ever given to has none at all).
TEST_F(PaletteClassStatusTest, AChoreIdleBindsThroughTheWalkAnimatorsRemap) {
    ::Agent* bob = Find("Bob");
    WalkAnimator* walker = WalkAnimator::FindOrCreate(bob);
    ASSERT_NE(walker, nullptr);
    walker->mAgentRemap.clear();
    walker->mAgentRemap[String("Friend")] = String("Ann");
    auto* chore = new Chore();
    chore->mName = String("pair_idle.chore");
    for (const char* role : {"Default", "Friend"}) {
        chore->AddAgent(String(role));
    }
    AnimOrChore idle;
    idle.SetChore(Handle<Chore>(CacheLoaded("pair_idle.chore", chore)));
    ASSERT_TRUE(ActingPaletteClass::PlayIdle(1, bob, idle, false, -1));
    Status* status = ActingPaletteClass::FindCurrentStatus(1, bob);
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(status->mpController);
    auto* inst = static_cast<ChoreInst*>(
        status->mpController->FindObjData(GetMetaClassDescription<ChoreInst>(), Symbol()));
    ASSERT_NE(inst, nullptr);
    std::vector<std::string> bound;
    for (const ChoreAgentInst* agentInst : inst->GetAgentInsts()) {
        bound.emplace_back(agentInst->GetAgent() != nullptr ? agentInst->GetAgent()->mName.c_str() : "-");
    }
    EXPECT_EQ(bound, (std::vector<std::string>{"Bob", "Ann"}));
    EXPECT_EQ(walker->mAgentRemap.size(), 1u) << "the walk animator's own remap is left as it was";
}

} // namespace
} // namespace style_test

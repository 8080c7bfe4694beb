// The style idle manager on a stepped clock (headless): the first idle at full contribution, the
// same idle again, a cross-fade (one priority above, the old idle out over 0.01 s once the new one
// is in, back to -600), the parked controller of slot "Style Guide2" reused, idle settings with a
// fade of -1 taken from the preference, FadeOutAll from a flagged chore's end, the fade records on
// the controllers, and a long run of idle changes holding no old controllers. Stepped cases run
// twice and must give the same trace.
#include "GameEngine/Chore/Style/StyleIdleManager.h"
#include "Engine/GameEngine/Chore/Style/StyleTestSupport.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "Meta/Handles/HandleObjectCache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace style_test {
namespace {

constexpr Symbol kIdleAnimKey(0xBE5E3A8138ECF470ull);
constexpr Symbol kIdleFadeTimeKey(0xFBF49D080300DD41ull);
constexpr Symbol kIdleTalkingIdleKey(0x5C177E064C323E30ull);
constexpr Symbol kAgentTalkingIdle(0x93E1A45962F19E8Eull);
constexpr Symbol kAgentFadeOutAllTime(0x91D4A69332144484ull);

class StyleIdleManagerTest : public StyleFixture {
protected:
    void SetUp() override {
        StyleFixture::SetUp();
        OpenScene("adv_porch.scene", {"Bob"});
        mpStyle = Style::Attach(Find("Bob"));
        ASSERT_NE(mpStyle, nullptr);
        mhCalm = MakeAnimation("calm.anm", 2.0f);
        mhHappy = MakeAnimation("happy.anm", 4.0f);
        mhTalk = MakeAnimation("talk.anm", 1.0f);
    }

    StyleIdleManager& Manager() { return mpStyle->GetStyleIdleManager(); }
    bool Start(int32_t kind, const char* idle, float fade = -1.0f) {
        return Manager().StartIdle(kind, String(), String(idle), Find("Bob"), String("Bob"), fade);
    }
    PlaybackController* Current(int32_t kind) {
        return Manager().GetCurrentController(StyleIdleManager::GetSlotKey(kind));
    }
    size_t OutgoingCount(int32_t kind) {
        return Manager().GetOutgoingControllers(StyleIdleManager::GetSlotKey(kind)).size();
    }
    static std::string Describe(const PlaybackController* controller) {
        char text[96];
        std::snprintf(text, sizeof(text), "p%d c%.4f t%.4f d%d", controller->mPriority,
                      controller->mEffectiveContribution, controller->mCurrentTime,
                      (controller->mFlags & PlaybackController::eFlag_Done) != 0 ? 1 : 0);
        return text;
    }

    // The project's agent map gives Bob the style idle set "bob_idles.prop": "happy" loops
    // happy.anm with the fade setting given and talk.anm as talking idle.
    void MakeIdleSettings(float fade) {
        auto* map = new AgentMap;
        map->AddStyleIdle(String("bob_idles.prop"), String("Bob"));
        CacheLoaded("project.amap", map);
        mpPreferences->SetKeyValue<String>(Symbol("Agent Map"), String("project.amap"));
        auto* idles = new PropertySet;
        PropertySet happy;
        happy.SetKeyValue<AnimOrChore>(kIdleAnimKey, Anim(mhHappy));
        happy.SetKeyValue<float>(kIdleFadeTimeKey, fade);
        happy.SetKeyValue<AnimOrChore>(kIdleTalkingIdleKey, Anim(mhTalk));
        idles->SetKeyValue<PropertySet>(Symbol("happy"), happy);
        CacheLoaded("bob_idles.prop", idles);
    }

    // A chore idle in the cache: its role (Bob by default) plays a looping glow of "Brightness".
    void MakeChoreIdle(const std::string& name, const char* role = "Bob") {
        Find("Bob")->GetRuntimeProps()->SetKeyValue<float>(Symbol("Brightness"), 0.0f);
        auto* glow = new Animation();
        glow->mLength = 1.0f;
        glow->AddValue(
            chore_test::Base(chore_test::MakeKeys<float>("Brightness", 5, {{0.0f, 0.0f}, {1.0f, 1.0f}})));
        CacheLoaded(name + "_glow.anm", glow);
        auto* chore = new Chore();
        chore->mName = String(name.c_str());
        chore->mLength = 1.0f;
        const int32_t agent = chore->AddAgent(String(role));
        const int32_t resource = chore->AddResource(Symbol((name + "_glow.anm").c_str()),
                                                    chore_test::Type<Animation>(), 0, HandleBase());
        chore->GetResource(resource)->mResLength = 1.0f;
        chore->GetAgent(agent)->AddResource(resource);
        CacheLoaded(name, chore);
    }

    Style* mpStyle = nullptr;
    Handle<Animation> mhCalm;
    Handle<Animation> mhHappy;
    Handle<Animation> mhTalk;
};

// The first idle is in at once at -600; asking for it again changes nothing; another idle
// cross-fades from one priority above, the old one goes out over 0.01 s once the new one is in, and
// the new one returns to -600.
TEST_F(StyleIdleManagerTest, FirstIdleSameIdleAndCrossFade) {
    std::string traces[2];
    for (std::string& trace : traces) {
        ASSERT_TRUE(Start(1, "calm.anm"));
        Ptr<PlaybackController> calm = Current(1);
        ASSERT_TRUE(calm);
        EXPECT_EQ(calm->mName, Symbol("calm.anm"));
        EXPECT_EQ(calm->mPriority, -600);
        EXPECT_EQ(calm->mEffectiveContribution, 1.0f);
        EXPECT_NE(calm->mFlags & PlaybackController::eFlag_Looping, 0u);
        // Played directly by its file name: the agent's talking idle is left alone.
        EXPECT_EQ(Find("Bob")->GetRuntimeProps()->GetKeyValue<AnimOrChore>(kAgentTalkingIdle), nullptr);
        const StyleIdleManager::FadeData* data = StyleIdleManager::GetFadeData(calm.Get(), Symbol(), false);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->mKey, Symbol("Style Guide"));
        EXPECT_FALSE(data->mpPrevious);
        Step(10);

        ASSERT_TRUE(Start(1, "calm.anm"));
        EXPECT_EQ(Current(1), calm.Get());
        EXPECT_EQ(OutgoingCount(1), 0u);

        ASSERT_TRUE(Start(1, "happy.anm"));
        Ptr<PlaybackController> happy = Current(1);
        ASSERT_NE(happy.Get(), calm.Get());
        EXPECT_EQ(happy->mPriority, -599);
        EXPECT_EQ(StyleIdleManager::GetFadeData(happy.Get(), Symbol(), false)->mpPrevious.Get(), calm.Get());
        EXPECT_EQ(OutgoingCount(1), 1u);
        EXPECT_NEAR(happy->mFade.mDuration, 0.5f, 1.0e-6f); // no settings: the default fade
        int frames = 0;
        while ((calm->mFlags & PlaybackController::eFlag_FadingOut) == 0 && frames < 600) {
            Step();
            ++frames;
            trace += Describe(calm.Get()) + " | " + Describe(happy.Get()) + "\n";
        }
        EXPECT_EQ(happy->mEffectiveContribution, 1.0f);
        EXPECT_NEAR(calm->mFade.mDuration, 0.01f, 1.0e-6f);
        EXPECT_EQ(happy->mPriority, -599);
        Step(2); // out in one frame, finished by the next
        EXPECT_NE(calm->mFlags & PlaybackController::eFlag_Done, 0u);
        EXPECT_EQ(OutgoingCount(1), 0u);
        EXPECT_EQ(happy->mPriority, -600);
        trace += Describe(happy.Get()) + "\n";
        // The slot's other kind is untouched.
        EXPECT_EQ(Current(2), nullptr);
        Start(1, " ");
        EXPECT_EQ(Current(1), nullptr);
        EXPECT_NE(happy->mFlags & PlaybackController::eFlag_Done, 0u);
        // Slot "Style Guide" parks nothing.
        EXPECT_EQ(Manager().GetParkedController(StyleIdleManager::GetSlotKey(1)), nullptr);
    }
    EXPECT_EQ(traces[0], traces[1]);
}

// An empty name or " " parks slot "Style Guide2"'s stopped controller; the same idle next reuses
// that very controller, in at once; another idle does not. A chore idle's controller comes back
// rid of the finished chore instance it carried, with the chore set up on it afresh.
TEST_F(StyleIdleManagerTest, TheParkedBodyIdleIsReused) {
    MakeChoreIdle("sway.chore");
    MetaClassDescription* instType = GetMetaClassDescription<ChoreInst>();
    const auto choreInsts = [instType](const PlaybackController* controller) {
        int32_t count = 0;
        for (const ObjOwner::ObjData* data = controller->GetFirstObjData(); data != nullptr;
             data = data->mpNext) {
            count += data->mpType == instType ? 1 : 0;
        }
        return count;
    };
    for (const char* idle : {"calm.anm", "sway.chore"}) {
        const bool chore = std::string(idle) == "sway.chore";
        for (const char* stop : {" ", ""}) {
            SCOPED_TRACE(std::string(idle) + " stopped by '" + stop + "'");
            ASSERT_TRUE(Start(2, idle));
            Ptr<PlaybackController> parked = Current(2);
            ASSERT_TRUE(parked);
            Step(5);
            Start(2, stop);
            EXPECT_EQ(Current(2), nullptr);
            EXPECT_EQ(Manager().GetParkedController(StyleIdleManager::GetSlotKey(2)), parked.Get());
            EXPECT_TRUE(Manager().CanReuseParked(Symbol(idle), StyleIdleManager::GetSlotKey(2)));
            EXPECT_FALSE(Manager().CanReuseParked(Symbol("happy.anm"), StyleIdleManager::GetSlotKey(2)));
            if (chore) {
                EXPECT_EQ(choreInsts(parked.Get()), 1) << "parked with its finished chore instance";
                EXPECT_FALSE(ChoreInst::IsChorePlaying(Symbol(idle)));
            }
            ASSERT_TRUE(Start(2, idle));
            EXPECT_EQ(Current(2), parked.Get());
            EXPECT_EQ(Manager().GetParkedController(StyleIdleManager::GetSlotKey(2)), nullptr);
            EXPECT_EQ(parked->mEffectiveContribution, 1.0f);
            EXPECT_EQ(parked->mPriority, -600);
            if (chore) {
                // One instance, the new one: it drives the controller and binds Bob again.
                EXPECT_EQ(choreInsts(parked.Get()), 1);
                auto* inst = static_cast<ChoreInst*>(parked->FindObjData(instType, Symbol()));
                ASSERT_NE(inst, nullptr);
                EXPECT_EQ(inst->GetController(), parked.Get());
                ASSERT_EQ(inst->GetAgentInsts().size(), 1u);
                EXPECT_EQ(inst->GetAgentInsts()[0]->GetAgent(), Find("Bob"));
                EXPECT_TRUE(ChoreInst::IsChorePlaying(Symbol(idle)));
            }
            Step(5);
            EXPECT_NE(parked->mFlags & PlaybackController::eFlag_MixerActive, 0u);
            // Parked, then another idle: a new controller.
            Start(2, " ");
            ASSERT_TRUE(Start(2, "happy.anm"));
            EXPECT_NE(Current(2), parked.Get());
            Start(2, " ");
            Step();
        }
    }
}

// An idle's settings with a fade of -1 take "Style Idle Transition Time"; without the preference
// the -1 is passed on (no fade: in at once). The talking idle is published from the settings.
TEST_F(StyleIdleManagerTest, SettingsFadeOfMinusOneTakesThePreference) {
    MakeIdleSettings(-1.0f);
    struct Case {
        bool mbPreference;
        float mFade;
        float mContributionAfterStart;
    };
    const Case cases[] = {{true, 0.2f, 0.0f}, {false, -1.0f, 1.0f}};
    for (const Case& test : cases) {
        if (test.mbPreference) {
            mpPreferences->SetKeyValue<float>(Symbol("Style Idle Transition Time"), 0.2f);
        } else {
            mpPreferences->RemoveKey(Symbol("Style Idle Transition Time"));
        }
        float resolved = 0.5f;
        PropertySet settings;
        settings.SetKeyValue<float>(kIdleFadeTimeKey, -1.0f);
        StyleIdleManager::ResolveFadeTime(resolved, &settings);
        EXPECT_EQ(resolved, test.mFade);

        ASSERT_TRUE(Start(1, "calm.anm"));
        Step(3);
        ASSERT_TRUE(Start(1, "happy"));
        PlaybackController* happy = Current(1);
        ASSERT_NE(happy, nullptr);
        EXPECT_EQ(happy->mName, Symbol("happy.anm"));
        EXPECT_EQ(happy->mEffectiveContribution, test.mContributionAfterStart) << test.mbPreference;
        if (test.mbPreference) {
            EXPECT_NEAR(happy->mFade.mDuration, 0.2f, 1.0e-6f);
        }
        const AnimOrChore* talking =
            Find("Bob")->GetRuntimeProps()->GetKeyValue<AnimOrChore>(kAgentTalkingIdle);
        ASSERT_NE(talking, nullptr);
        EXPECT_EQ(talking->GetName(), Symbol("talk.anm"));
        // An idle the set lacks starts nothing and leaves the current one.
        EXPECT_FALSE(Start(1, "grumpy"));
        EXPECT_EQ(Current(1), happy);
        Start(1, " ");
        Step(2);
    }
}

// A chore whose role for the agent carries flag 0x8 lets every style idle of the agent fade out
// over the agent's fade-out time when it ends; the manager forgets them.
TEST_F(StyleIdleManagerTest, AFlaggedChoreEndFadesOutAllIdles) {
    for (const bool flagged : {true, false}) {
        Find("Bob")->GetRuntimeProps()->SetKeyValue<float>(kAgentFadeOutAllTime, 0.25f);
        ASSERT_TRUE(Start(1, "calm.anm"));
        ASSERT_TRUE(Start(2, "happy.anm"));
        Ptr<PlaybackController> calm = Current(1);
        Ptr<PlaybackController> happy = Current(2);
        Step(3);

        auto* chore = new Chore();
        chore->mName = String(flagged ? "wave.chore" : "nod.chore");
        chore->mLength = 0.5f;
        const int32_t role = chore->AddAgent(String("Bob"));
        if (flagged) {
            chore->GetAgent(role)->mFlags.mFlags |= ChoreAgentInst::kAgentFlag_TellStyleIdles;
        }
        // The chore animates Bob's "Brightness", so his animation manager follows its controller.
        Find("Bob")->GetRuntimeProps()->SetKeyValue<float>(Symbol("Brightness"), 0.0f);
        auto* glow = new Animation();
        glow->mLength = 0.5f;
        glow->AddValue(
            chore_test::Base(chore_test::MakeKeys<float>("Brightness", 5, {{0.0f, 0.0f}, {0.5f, 1.0f}})));
        const std::string glowName = flagged ? "wave_glow.anm" : "nod_glow.anm";
        CacheLoaded(glowName, glow);
        const int32_t resource =
            chore->AddResource(Symbol(glowName.c_str()), chore_test::Type<Animation>(), 0, HandleBase());
        chore->GetAgent(role)->AddResource(resource);
        CacheLoaded(flagged ? "wave.chore" : "nod.chore", chore);
        Ptr<PlaybackController> controller(new PlaybackController());
        ASSERT_NE(ChoreInst::Create(chore, Find("Bob")->mpScene.Get(), 0, nullptr, controller, false, false,
                                    HandleBase(), -1),
                  nullptr);
        controller->Play();
        Step(40); // the chore ends
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
        if (flagged) {
            EXPECT_EQ(Current(1), nullptr);
            EXPECT_EQ(Current(2), nullptr);
            Step(20); // 0.25 s: both are out
            EXPECT_NE(calm->mFlags & PlaybackController::eFlag_Done, 0u);
            EXPECT_NE(happy->mFlags & PlaybackController::eFlag_Done, 0u);
        } else {
            EXPECT_EQ(Current(1), calm.Get());
            EXPECT_EQ(Current(2), happy.Get());
            EXPECT_EQ(calm->mEffectiveContribution, 1.0f);
        }
        Start(1, " ");
        Start(2, " ");
        Step();
    }
}

// A chore idle binds its roles through the agent's walk animator's remap when the agent has one
// (its default roles name the agent), else every default role is the agent.
TEST_F(StyleIdleManagerTest, AChoreIdleBindsItsRolesThroughTheWalkAnimatorsRemap) {
    MakeChoreIdle("sidekick.chore", "Sidekick");
    MakeChoreIdle("default.chore", "default");
    MetaClassDescription* instType = GetMetaClassDescription<ChoreInst>();
    const auto boundAgent = [instType](PlaybackController* controller) -> ::Agent* {
        auto* inst = static_cast<ChoreInst*>(controller->FindObjData(instType, Symbol()));
        return inst != nullptr && inst->GetAgentInsts().size() == 1 ? inst->GetAgentInsts()[0]->GetAgent()
                                                                    : nullptr;
    };
    ::Agent* bob = Find("Bob");
    struct Case {
        const char* idle;
        bool walker;
        bool bindsBob;
    };
    for (const Case& c : {Case{"default.chore", false, true}, Case{"sidekick.chore", false, false},
                          Case{"sidekick.chore", true, true}, Case{"default.chore", true, true}}) {
        SCOPED_TRACE(std::string(c.idle) + (c.walker ? " with" : " without") + " a walk animator");
        if (c.walker) {
            WalkAnimator* walker = WalkAnimator::FindOrCreate(bob);
            ASSERT_NE(walker, nullptr);
            Map<String, String> remap;
            remap[String("Sidekick")] = String("Bob");
            walker->SetAgentRemap(remap);
        }
        ASSERT_TRUE(Start(1, c.idle));
        ASSERT_NE(Current(1), nullptr);
        EXPECT_EQ(boundAgent(Current(1)), c.bindsBob ? bob : nullptr);
        Start(1, " ");
        Step();
    }
}

// FadeData: none without create, made once with it; a copy shares the controller.
TEST_F(StyleIdleManagerTest, FadeDataRidesOnTheController) {
    Ptr<PlaybackController> controller(new PlaybackController());
    Ptr<PlaybackController> previous(new PlaybackController());
    EXPECT_EQ(StyleIdleManager::GetFadeData(controller.Get(), Symbol(), false), nullptr);
    EXPECT_EQ(controller->FindObjData(GetMetaClassDescription<StyleIdleManager::FadeData>(), Symbol()),
              nullptr);
    StyleIdleManager::FadeData* data = StyleIdleManager::GetFadeData(controller.Get(), Symbol(), true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(StyleIdleManager::GetFadeData(controller.Get(), Symbol(), true), data);
    EXPECT_FALSE(data->mpPrevious);
    EXPECT_EQ(data->mKey, Symbol());
    const int32_t before = previous->mRefCount.Get();
    data->mpPrevious = previous;
    StyleIdleManager::FadeData copy(*data);
    EXPECT_EQ(copy.mpPrevious.Get(), previous.Get());
    EXPECT_EQ(previous->mRefCount.Get(), before + 2);
    EXPECT_EQ(StyleIdleManager::GetFadeData(nullptr, Symbol(), true), nullptr);
}

// Many idle changes keep no finished controllers alive through the chain of fade records.
TEST_F(StyleIdleManagerTest, ALongRunOfIdleChangesHoldsNoOldControllers) {
    const int32_t before = PlaybackController::GetCount();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(Start(1, i % 2 == 0 ? "calm.anm" : "happy.anm"));
        Step(40);
    }
    EXPECT_LE(PlaybackController::GetCount(), before + 3);
    // A copied Style shares the idles and reads itself; destroying it leaves the original's idle
    // playing and tracked, and the original still stops it when it goes.
    Ptr<PlaybackController> current = Current(1);
    {
        Style copy(*mpStyle);
        EXPECT_EQ(copy.GetStyleIdleManager().GetCurrentController(StyleIdleManager::GetSlotKey(1)),
                  current.Get());
        EXPECT_EQ(copy.GetStyleIdleManager().GetOwner(), &copy);
    }
    EXPECT_EQ(current->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(Current(1), current.Get());
    Step(40);
    EXPECT_EQ(Current(1), current.Get());
    mpStyle = nullptr;
    Scene::CloseAll();
    EXPECT_NE(current->mFlags & PlaybackController::eFlag_Done, 0u);
}

} // namespace
} // namespace style_test

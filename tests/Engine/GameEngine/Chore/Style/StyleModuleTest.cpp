// The style module on a stepped clock (headless): the module defaults and the idle set name, the
// module set-up chosen by "module_style.prop", palette classes named by the style keys
// (Tap(Fidgets), a key naming another key, a slot without a guide), manual control and persistent
// slots, the base idle (0.5 s in and 1.5 s out without the preference), the switch between the
// palette-class path and the style idle manager and its change at run time, slot 5 refused on the
// palette-class path, and the slot keys animated by style values (one driver per key, let go
// when its controller finishes). Stepped cases run twice and must give the same trace.
#include "Engine/GameEngine/Chore/Style/StyleTestSupport.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace style_test {
namespace {

const Symbol kUseNewStyleIdles("Use New Style Idles");
const Symbol kBaseIdleTime("Style Base Idle Transition Time");

class StyleModuleTest : public StyleFixture {
protected:
    void SetUp() override {
        StyleFixture::SetUp();
        Style::ResetSwitches();
        AgentModuleRegistry::Initialize();
        auto* module = new PropertySet;
        Style::BuildModuleProperties(*module);
        HandleObjectCache::SetCachedObject(Symbol(Style::kModuleFileName), module,
                                           GetMetaClassDescription<PropertySet>());
        mhIdleA = MakeAnimation("a_idle.anm", 2.0f);
        mhIdleB = MakeAnimation("b_idle.anm", 4.0f);
        mhBase = MakeAnimation("base.anm", 3.0f);
        MakeGuide();
    }
    void TearDown() override {
        Scene::CloseAll();
        Style::ResetSwitches();
        AgentModuleRegistry::Shutdown();
        StyleFixture::TearDown();
    }

    // Opens a scene whose agents all inherit "module_style.prop", but for those named in plain.
    void OpenStyleScene(const std::string& name, const std::vector<std::string>& agents,
                        const std::vector<std::string>& plain = {}) {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String(name.c_str()), Handle<PropertySet>());
        for (const std::string& agent : agents) {
            scene->AddAgent(String(agent.c_str()),
                            AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Style));
        }
        for (const std::string& agent : plain) {
            AddEntry(scene, agent);
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        ::Agent::UpdatePending();
        EXPECT_TRUE(scene->IsActive());
    }

    // "Calm.style": class Tap (default group, which plays a_idle.anm, and group Fidgets, which
    // plays b_idle.anm).
    void MakeGuide() {
        auto* guide = new StyleGuide;
        ActingPaletteClass* tap = guide->AddPaletteClass(true);
        tap->mName = String("Tap");
        ActingPaletteGroup* idle = tap->GetDefaultPaletteGroup();
        ASSERT_NE(idle, nullptr);
        idle->mIdle.SetAnimation(mhIdleA);
        ActingPaletteGroup* fidgets = tap->AddPaletteGroupNamed(String("Fidgets"));
        ASSERT_NE(fidgets, nullptr);
        fidgets->mIdle.SetAnimation(mhIdleB);
        mFidgetsId = fidgets->miUniqueID;
        CacheLoaded("Calm.style", guide);
    }

    static PropertySet* Props(const char* agent) { return Find(agent)->GetAgentProps(); }
    static void Set(const char* agent, const Symbol& key, const String& value) {
        Props(agent)->SetKeyValue<String>(key, value);
        PropertySet::ProcessPendingCallbacks();
    }
    static void SetOn(const char* agent, bool on) {
        Props(agent)->SetKeyValue<bool>(Style::GetStyleIdlesOnKey(), on);
        PropertySet::ProcessPendingCallbacks();
    }
    static const bool* IdlesOn(const char* agent) {
        return Props(agent)->GetKeyValue<bool>(Style::GetStyleIdlesOnKey());
    }
    static Style* StyleOf(const char* agent) { return Style::Of(Find(agent)); }
    static ActingPaletteClass::PaletteClassStatus* Status(int32_t layer, const char* agent) {
        return ActingPaletteClass::FindCurrentStatus(layer, Find(agent));
    }
    static std::string Describe(const PlaybackController* controller) {
        if (controller == nullptr) {
            return "none";
        }
        char text[96];
        std::snprintf(text, sizeof(text), "p%d c%.4f t%.4f d%d", controller->mPriority,
                      controller->mEffectiveContribution, controller->mCurrentTime,
                      (controller->mFlags & PlaybackController::eFlag_Done) != 0 ? 1 : 0);
        return text;
    }
    static void StepAll(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            Step();
            PropertySet::ProcessPendingCallbacks();
        }
    }

    Handle<Animation> mhIdleA;
    Handle<Animation> mhIdleB;
    Handle<Animation> mhBase;
    int32_t mFidgetsId = -1;
};

// "module_style.prop" as the agent-module defaults are exported and read back.
TEST_F(StyleModuleTest, ModuleDefaultsIdleSetNamesAndWhoGetsAStyle) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("engine_style_defaults_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<StyleDefaults>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        EXPECT_TRUE(AgentModuleRegistry::ExportDefaults(location));
    }
    std::vector<uint8_t> bytes;
    {
        std::ifstream file(folder / "module_style.prop", std::ios::binary);
        ASSERT_TRUE(file.good());
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);
    PropertySet defaults;
    {
        Ptr<DataStream> stream = CreateBufferStream(Symbol("module_style.prop"), bytes.data(), bytes.size());
        MetaStream meta;
        ASSERT_TRUE(meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr));
        ASSERT_EQ(
            PropertySet::MetaOp_Serialize(&defaults, GetMetaClassDescription<PropertySet>(), nullptr, &meta),
            MetaOpResult_Succeed);
        meta.Close();
    }
    EXPECT_EQ(defaults.GetNumKeys(false), 22);
    ASSERT_NE(defaults.GetKeyValue<bool>(Symbol(0x225F4A10E80B37ADull)), nullptr);
    EXPECT_FALSE(*defaults.GetKeyValue<bool>(Symbol(0x225F4A10E80B37ADull)));
    for (const Symbol key : {Symbol("Style Idle"), Symbol("Style Guide2"), Symbol(0x058644770E580DD4ull),
                             Symbol(0xF5D0946E59780C50ull)}) {
        ASSERT_NE(defaults.GetKeyValue<String>(key), nullptr) << key.GetCRC();
        EXPECT_TRUE(defaults.GetKeyValue<String>(key)->empty());
    }
    EXPECT_NE(defaults.GetKeyValue<AnimOrChore>(Symbol(0x1DB0F9232E38E12Full)), nullptr);
    EXPECT_NE(defaults.GetKeyValue<PropertySet>(Symbol(0x805B3102F88F85DEull)), nullptr);

    const struct {
        const char* mGuide;
        const char* mExpected;
    } names[] = {
        {"Sad.style", "Sad-IDLES.prop"},
        {"Sad", "Sad-IDLES.prop"},
        {"guides/Sad.style", "Sad-IDLES.prop"},
        {"", "-IDLES.prop"},
        // Only the last extension goes; '!' ends an archive's name as the separators do.
        {"main.v2.style", "main.v2-IDLES.prop"},
        {"main.", "main-IDLES.prop"},
        {"pack.ttarch!guides\\Sad.style", "Sad-IDLES.prop"},
    };
    for (const auto& name : names) {
        EXPECT_EQ(Style::MakeIdlesPropName(String(name.mGuide)), String(name.mExpected)) << name.mGuide;
    }

    OpenStyleScene("adv_hall.scene", {"Bob"}, {"Ann"});
    ASSERT_NE(StyleOf("Bob"), nullptr);
    EXPECT_EQ(StyleOf("Bob")->GetAgent(), Find("Bob"));
    EXPECT_EQ(StyleOf("Ann"), nullptr);
    // The module's set-up listens to the switch from the start.
    EXPECT_TRUE(Props("Bob")->HasKeyCallback(Style::GetStyleIdlesOnKey()));
    EXPECT_FALSE(Props("Bob")->HasKeyCallback(Symbol("Style Idle")));
    // A switch of another type in the agent's set is not read as a bool: nothing starts.
    Props("Bob")->SetKeyValue<AnimOrChore>(Style::GetBaseIdleKey(), Anim(mhBase));
    Props("Bob")->SetKeyValue<int32_t>(Style::GetStyleIdlesOnKey(), 1);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(StyleOf("Bob")->GetBaseIdleController(), nullptr);
    SetOn("Bob", true);
    EXPECT_NE(StyleOf("Bob")->GetBaseIdleController(), nullptr);
}

// Slot 1 persistent: "Tap(Fidgets)" names class Tap and group Fidgets, "Tap" the class with its
// default group; an idle key naming another String key plays that key's value; without a guide
// nothing plays; "Style Idles On" false stops the slot.
TEST_F(StyleModuleTest, PaletteClassesNamedByTheStyleKeys) {
    Style::SetPersistentBehavior(true, 0);
    OpenStyleScene("adv_park.scene", {"Bob"});
    std::string traces[2];
    for (std::string& trace : traces) {
        SetOn("Bob", true);
        Set("Bob", Symbol("Style Idle"), String("Tap(Fidgets)"));
        EXPECT_EQ(Status(1, "Bob"), nullptr) << "no guide: nothing plays";
        Set("Bob", Symbol("Style Guide"), String("Calm"));
        ActingPaletteClass::PaletteClassStatus* fidgets = Status(1, "Bob");
        ASSERT_NE(fidgets, nullptr);
        ASSERT_NE(fidgets->mpPaletteClass, nullptr);
        EXPECT_EQ(fidgets->mpPaletteClass->mName, String("Tap"));
        EXPECT_EQ(fidgets->mPaletteGroupID, mFidgetsId);
        EXPECT_EQ(fidgets->mRequesterID, -1);
        ASSERT_TRUE(fidgets->mpController);
        EXPECT_EQ(fidgets->mpController->mName, Symbol("b_idle.anm"));
        StepAll(40);
        trace += Describe(fidgets->mpController.Get()) + "\n";

        // A key naming another key: "Mood" holds "Tap", the default group.
        Props("Bob")->SetKeyValue<String>(Symbol("Mood"), String("Tap"));
        Set("Bob", Symbol("Style Idle"), String("Mood"));
        ActingPaletteClass::PaletteClassStatus* tap = Status(1, "Bob");
        ASSERT_NE(tap, nullptr);
        ASSERT_NE(tap, fidgets);
        EXPECT_EQ(tap->mpController->mName, Symbol("a_idle.anm"));
        for (int frame = 0; frame < 40; ++frame) {
            StepAll();
            trace += Describe(tap->mpController.Get()) + "\n";
        }
        // Switched off: the persistent slot stops.
        SetOn("Bob", false);
        StepAll(40);
        EXPECT_EQ(Status(1, "Bob"), nullptr);
        EXPECT_EQ(ActingPaletteClass::CountStatuses(), 0);
        Set("Bob", Symbol("Style Idle"), String());
        Set("Bob", Symbol("Style Guide"), String());
        PlaybackController::KillAll();
    }
    EXPECT_EQ(traces[0], traces[1]);
}

TEST_F(StyleModuleTest, ManualControlAndPersistentSlots) {
    OpenStyleScene("adv_shed.scene", {"Bob"});
    // What a round leaves observable: the five slots' persistence, the manual switch and Bob's
    // "Style Idles On".
    auto state = [] {
        std::string text;
        for (int32_t slot = 1; slot <= 5; ++slot) {
            text += Style::IsPersistent(slot) ? 'P' : '-';
        }
        text += Style::GetManualControl() ? " manual" : " auto";
        const bool* on = IdlesOn("Bob");
        text += on == nullptr ? " none" : (*on ? " on" : " off");
        return text + "\n";
    };
    std::string traces[2];
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string& trace = traces[round];
        // Both rounds start from the same inputs: the switches reset, Bob's switch off.
        Style::ResetSwitches();
        SetOn("Bob", false);
        PropertySet::ProcessPendingCallbacks();
        Style::SetPersistentBehavior(true, 5); // slot 6: nothing
        for (int32_t slot = 1; slot <= 5; ++slot) {
            EXPECT_FALSE(Style::IsPersistent(slot)) << slot;
        }
        trace += state();
        Style::SetPersistentBehavior(true, 2);
        EXPECT_TRUE(Style::IsPersistent(3));
        EXPECT_FALSE(Style::IsPersistent(2));
        trace += state();
        Style::SetPersistentBehavior(false, -1);
        trace += state();

        Style::SetManualControl(true);
        for (int32_t slot = 1; slot <= 5; ++slot) {
            EXPECT_TRUE(Style::IsPersistent(slot)) << slot;
        }
        SetOn("Bob", false);
        Style::SetStyleIdlesOn(Props("Bob"), true);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_FALSE(*IdlesOn("Bob")) << "scripts own the switch";
        trace += state();
        Style::SetManualControl(false);
        EXPECT_FALSE(Style::GetManualControl());
        EXPECT_TRUE(Style::IsPersistent(5)) << "switching manual control off leaves the slots persistent";
        trace += state();
        Style::SetStyleIdlesOn(Props("Bob"), true);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_TRUE(*IdlesOn("Bob"));
        trace += state();
    }
    EXPECT_EQ(traces[0], traces[1]);
}

// The base idle loops at -999 from the switch going on, in over 0.5 s, out over 1.5 s without the
// preference; with it both fades take its time.
TEST_F(StyleModuleTest, BaseIdleFadesInAndOut) {
    OpenStyleScene("adv_dock.scene", {"Bob"});
    for (const float preference : {-1.0f, 0.25f}) {
        if (preference > 0.0f) {
            mpPreferences->SetKeyValue<float>(kBaseIdleTime, preference);
        }
        const float fadeIn = preference > 0.0f ? preference : 0.5f;
        const float fadeOut = preference > 0.0f ? preference : 1.5f;
        std::string traces[2];
        for (std::string& trace : traces) {
            Props("Bob")->SetKeyValue<AnimOrChore>(Style::GetBaseIdleKey(), Anim(mhBase));
            SetOn("Bob", true);
            Ptr<PlaybackController> base = StyleOf("Bob")->GetBaseIdleController();
            ASSERT_TRUE(base);
            EXPECT_EQ(base->mName, Symbol("base.anm"));
            EXPECT_EQ(base->mPriority, -999);
            EXPECT_NE(base->mFlags & PlaybackController::eFlag_Looping, 0u);
            EXPECT_NEAR(base->mFade.mDuration, fadeIn, 1.0e-6f);
            int frames = 0;
            while (base->mEffectiveContribution < 1.0f && frames < 600) {
                StepAll();
                ++frames;
                trace += Describe(base.Get()) + "\n";
            }
            EXPECT_NEAR(frames * kFrame, fadeIn, 1.5f * kFrame);
            // On again: no second base idle.
            SetOn("Bob", true);
            EXPECT_EQ(StyleOf("Bob")->GetBaseIdleController(), base.Get());

            SetOn("Bob", false);
            EXPECT_EQ(StyleOf("Bob")->GetBaseIdleController(), nullptr);
            EXPECT_NEAR(base->mFade.mDuration, fadeOut, 1.0e-6f);
            frames = 0;
            while ((base->mFlags & PlaybackController::eFlag_Done) == 0 && frames < 600) {
                StepAll();
                ++frames;
                trace += Describe(base.Get()) + "\n";
            }
            EXPECT_NEAR(frames * kFrame, fadeOut, 2.5f * kFrame);
            EXPECT_EQ(base->mEffectiveContribution, 0.0f);
        }
        EXPECT_EQ(traces[0], traces[1]);
    }
}

// A copy shares the controllers and leaves them alone when it goes; the agent's own Style stops its
// base idle when the agent goes, so the idle does not loop on with nobody to stop it.
TEST_F(StyleModuleTest, TheBaseIdleEndsWithItsStyleNotWithACopy) {
    OpenStyleScene("adv_loft.scene", {"Bob"});
    Props("Bob")->SetKeyValue<AnimOrChore>(Style::GetBaseIdleKey(), Anim(mhBase));
    SetOn("Bob", true);
    Ptr<PlaybackController> base = StyleOf("Bob")->GetBaseIdleController();
    ASSERT_TRUE(base);
    StepAll(3);
    { Style copy(*StyleOf("Bob")); }
    EXPECT_EQ(base->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(StyleOf("Bob")->GetBaseIdleController(), base.Get());
    Scene::CloseAll();
    EXPECT_NE(base->mFlags & PlaybackController::eFlag_Done, 0u);
}

// Without the preference the idles take the palette classes; once it turns on (its callback
// updates the cached switch) later requests go to the style idle manager, and what plays stays.
TEST_F(StyleModuleTest, TheSwitchChoosesThePathAndFollowsThePreference) {
    Style::SetPersistentBehavior(true, -1);
    // Preferences not loaded: the switch keeps its value and nothing is registered.
    GameEngine::SetPreferences(Handle<PropertySet>());
    Style::RegisterUseNewStyleIdles();
    EXPECT_FALSE(Style::UseNewStyleIdles());
    GameEngine::SetPreferences(mhPreferences);
    // A value of another class is ignored; the callback is registered all the same.
    mpPreferences->SetKeyValue<int32_t>(kUseNewStyleIdles, 1);
    Style::RegisterUseNewStyleIdles();
    EXPECT_FALSE(Style::UseNewStyleIdles());
    EXPECT_TRUE(mpPreferences->HasKeyCallback(kUseNewStyleIdles));
    mpPreferences->RemoveKey(kUseNewStyleIdles);

    OpenStyleScene("adv_gate.scene", {"Bob"});
    StyleIdleManager& manager = StyleOf("Bob")->GetStyleIdleManager();
    const Symbol slot1 = StyleIdleManager::GetSlotKey(1);
    Set("Bob", Symbol("Style Guide"), String("Calm"));
    SetOn("Bob", true);
    Set("Bob", Symbol("Style Idle"), String("a_idle.anm"));
    ActingPaletteClass::PaletteClassStatus* old = Status(1, "Bob");
    ASSERT_NE(old, nullptr) << "the palette-class path plays the animation directly";
    EXPECT_EQ(old->mpController->mName, Symbol("a_idle.anm"));
    EXPECT_EQ(manager.GetCurrentController(slot1), nullptr);
    StepAll(5);

    mpPreferences->SetKeyValue<bool>(kUseNewStyleIdles, true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(Style::UseNewStyleIdles());
    Set("Bob", Symbol("Style Idle"), String("b_idle.anm"));
    ASSERT_NE(manager.GetCurrentController(slot1), nullptr);
    EXPECT_EQ(manager.GetCurrentController(slot1)->mName, Symbol("b_idle.anm"));
    EXPECT_EQ(Status(1, "Bob"), old) << "what plays is not moved";
    // A running style idle transition owns the slot: requests are refused until it ends.
    {
        StyleIdleTransitionsResInst transition;
        transition.mTransitioning = true;
        manager.ActivateTransition(slot1, &transition);
        EXPECT_FALSE(StyleOf("Bob")->SetStyleIdle(1, String("Calm"), String("a_idle.anm"), false));
        EXPECT_EQ(manager.GetCurrentController(slot1)->mName, Symbol("b_idle.anm"));
        transition.mTransitioning = false;
        manager.RemoveTransition(slot1, &transition);
    }

    // On the manager's path only " " gets through while style idles are off.
    SetOn("Bob", false); // the persistent slots stop: " " to the manager
    EXPECT_EQ(manager.GetCurrentController(slot1), nullptr);
    EXPECT_FALSE(StyleOf("Bob")->SetStyleIdle(1, String("Calm"), String("b_idle.anm"), false));
    EXPECT_EQ(manager.GetCurrentController(slot1), nullptr);

    // Back to the palette classes at run time: the old status is stopped there, and switching
    // on again re-applies the slot's idle through the palette classes.
    mpPreferences->SetKeyValue<bool>(kUseNewStyleIdles, false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(Style::UseNewStyleIdles());
    StyleOf("Bob")->StopSlot(1);
    StepAll(40);
    EXPECT_EQ(Status(1, "Bob"), nullptr);
    SetOn("Bob", true);
    EXPECT_FALSE(StyleOf("Bob")->SetStyleIdle(1, String(), String("b_idle.anm"), false)) << "no guide";
    ASSERT_NE(Status(1, "Bob"), nullptr);
    EXPECT_EQ(Status(1, "Bob")->mpController->mName, Symbol("b_idle.anm"));
    EXPECT_EQ(manager.GetCurrentController(slot1), nullptr);
}

// The cached switch decides every read, whatever the preference holds. Here the two differ (no
// callback links them in this fixture): a driven key is let go on the switch's path (" " on the
// manager's, empty on the palette classes'), StopSlot stops the idle the switch's path plays, and
// with style idles off only the switch's gate decides whether " " gets through (the manager's
// lets it through and stops the slot; the palette classes' refuses it and the idle plays on).
TEST_F(StyleModuleTest, EveryReadFollowsTheCachedSwitchNotThePreference) {
    // Slot 1 takes its guide through the key the Style listens to while the slot is persistent;
    // then the slot is plain again, so that releasing its idle key writes the key.
    Style::SetPersistentBehavior(true, 0);
    OpenStyleScene("adv_mill.scene", {"Bob"});
    Set("Bob", Symbol("Style Guide"), String("Calm"));
    Style::SetPersistentBehavior(false, 0);
    ASSERT_EQ(StyleOf("Bob")->GetGuideName(1), String("Calm"));
    auto* drive = new Animation();
    drive->mName = Symbol("drive_mill.anm");
    drive->mLength = 1.0f;
    drive->AddValue(chore_test::Base(chore_test::MakeKeys<String>(
        "Style Idle", 0, {{0.0f, String("Tap")}}, AnimationValueInterfaceBase::eValueFlag_StyleValue)));
    CacheLoaded("drive_mill.anm", drive);
    AnimationManager* animations = AnimationManager::Get(Find("Bob"), true);
    ASSERT_NE(animations, nullptr);
    Style* style = StyleOf("Bob");
    StyleIdleManager& idles = style->GetStyleIdleManager();
    const Symbol slot1 = StyleIdleManager::GetSlotKey(1);
    for (const bool useNew : {false, true}) {
        SCOPED_TRACE(useNew ? "switch on, preference off" : "switch off, preference on");
        Style::SetUseNewStyleIdles(useNew);
        mpPreferences->SetKeyValue<bool>(kUseNewStyleIdles, !useNew);
        const auto playing = [&]() -> const PlaybackController* {
            if (useNew) {
                return idles.GetCurrentController(slot1);
            }
            const ActingPaletteClass::PaletteClassStatus* status = Status(1, "Bob");
            return status != nullptr ? status->mpController.Get() : nullptr;
        };

        Ptr<PlaybackController> driver(new PlaybackController());
        EXPECT_NE(animations->AddAnimation(driver, drive, 0, HandleBase()), 0);
        PropertySet::ProcessPendingCallbacks();
        ASSERT_EQ(style->GetIdleKeyController(1), driver.Get());
        driver->Stop();
        driver->Kill();
        PropertySet::ProcessPendingCallbacks();
        ASSERT_NE(Props("Bob")->GetKeyValue<String>(Symbol("Style Idle")), nullptr);
        EXPECT_EQ(*Props("Bob")->GetKeyValue<String>(Symbol("Style Idle")), String(useNew ? " " : ""));

        SetOn("Bob", true);
        EXPECT_TRUE(style->SetStyleIdle(1, String("Calm"), String("a_idle.anm"), false));
        ASSERT_NE(playing(), nullptr);
        EXPECT_EQ(playing()->mName, Symbol("a_idle.anm"));
        StepAll(5);
        style->StopSlot(1);
        StepAll(40);
        EXPECT_EQ(playing(), nullptr) << "stopped on the switch's path";

        EXPECT_TRUE(style->SetStyleIdle(1, String("Calm"), String("b_idle.anm"), false));
        StepAll(5);
        SetOn("Bob", false);
        style->SetStyleIdle(1, String("Calm"), String(" "), false);
        if (!useNew) {
            ASSERT_NE(Status(1, "Bob"), nullptr);
            EXPECT_NE(Status(1, "Bob")->mState, ActingPaletteClass::PaletteClassStatus::eState_FadingOut);
        }
        StepAll(40);
        EXPECT_EQ(playing() != nullptr, !useNew);

        ActingPaletteClass::ClearAllStatuses();
        PlaybackController::KillAll();
        StepAll(2);
    }
}

// The palette classes keep layers 1 to 4: slot 5 is refused there (a class or a resource), and
// stopping it does nothing; the manager's path takes slot 5.
TEST_F(StyleModuleTest, SlotFiveIsRefusedOnThePaletteClassPath) {
    Style::SetPersistentBehavior(true, 4);
    OpenStyleScene("adv_pier.scene", {"Bob"});
    SetOn("Bob", true);
    Set("Bob", Style::GetGuideKey(5), String("Calm"));
    EXPECT_EQ(StyleOf("Bob")->GetGuideName(5), String("Calm"));
    Style* style = StyleOf("Bob");
    EXPECT_FALSE(style->SetStyleIdle(5, String("Calm"), String("Tap"), false));
    EXPECT_FALSE(style->SetStyleIdle(5, String("Calm"), String("a_idle.anm"), false));
    EXPECT_EQ(ActingPaletteClass::CountStatuses(), 0);
    style->StopSlot(5);
    EXPECT_EQ(ActingPaletteClass::CountStatuses(), 0);
    EXPECT_FALSE(style->SetStyleIdle(6, String("Calm"), String("Tap"), false));

    EXPECT_TRUE(style->SetStyleIdle(4, String("Calm"), String("Tap"), false));
    ASSERT_NE(Status(4, "Bob"), nullptr);
    EXPECT_EQ(Status(4, "Bob")->mpPaletteClass->mName, String("Tap"));
    StepAll(5);
    style->StopSlot(4);
    StepAll(40);
    EXPECT_EQ(Status(4, "Bob"), nullptr);

    Style::SetUseNewStyleIdles(true);
    mpPreferences->SetKeyValue<bool>(kUseNewStyleIdles, true);
    EXPECT_TRUE(style->SetStyleIdle(5, String("Calm"), String("a_idle.anm"), false));
    ASSERT_NE(style->GetStyleIdleManager().GetCurrentController(Symbol()), nullptr);
    style->StopSlot(5);
    EXPECT_EQ(style->GetStyleIdleManager().GetCurrentController(Symbol()), nullptr);
}

// A style value animating "Style Idle" drives the key: the switch goes on and the key is listened
// to; a second animation of the key is refused until the first's controller finishes, which lets
// the key go (" " on the manager's path, empty on the palette-class path) and the switch off.
TEST_F(StyleModuleTest, AnimatedStyleKeysHaveOneDriver) {
    OpenStyleScene("adv_barn.scene", {"Bob"});
    auto makeAnimation = [&](const char* name) {
        auto* animation = new Animation();
        animation->mName = Symbol(name);
        animation->mLength = 1.0f;
        animation->AddValue(chore_test::Base(chore_test::MakeKeys<String>(
            "Style Idle", 0, {{0.0f, String("Tap")}}, AnimationValueInterfaceBase::eValueFlag_StyleValue)));
        CacheLoaded(name, animation);
        return animation;
    };
    Animation* first = makeAnimation("drive_a.anm");
    Animation* second = makeAnimation("drive_b.anm");
    AnimationManager* manager = AnimationManager::Get(Find("Bob"), true);
    ASSERT_NE(manager, nullptr);
    Style* style = StyleOf("Bob");
    for (const bool useNew : {false, true}) {
        Style::SetUseNewStyleIdles(useNew);
        mpPreferences->SetKeyValue<bool>(kUseNewStyleIdles, useNew);
        SetOn("Bob", false);
        Ptr<PlaybackController> a(new PlaybackController());
        Ptr<PlaybackController> b(new PlaybackController());
        EXPECT_NE(manager->AddAnimation(a, first, 0, HandleBase()), 0);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(style->GetIdleKeyController(1), a.Get());
        EXPECT_TRUE(*IdlesOn("Bob"));
        EXPECT_TRUE(Props("Bob")->HasKeyCallback(Symbol("Style Idle")));
        EXPECT_EQ(manager->AddAnimation(b, second, 0, HandleBase()), 0) << "refused";
        EXPECT_EQ(style->GetIdleKeyController(1), a.Get());

        a->Stop();
        a->Kill(); // the manager's notice releases the key
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(style->GetIdleKeyController(1), nullptr);
        EXPECT_FALSE(*IdlesOn("Bob"));
        ASSERT_NE(Props("Bob")->GetKeyValue<String>(Symbol("Style Idle")), nullptr);
        EXPECT_EQ(*Props("Bob")->GetKeyValue<String>(Symbol("Style Idle")), String(useNew ? " " : ""));
        EXPECT_FALSE(Props("Bob")->HasKeyCallback(Symbol("Style Idle")));

        // Now the key is free for the next driver.
        Ptr<PlaybackController> c(new PlaybackController());
        EXPECT_NE(manager->AddAnimation(c, second, 0, HandleBase()), 0);
        EXPECT_EQ(style->GetIdleKeyController(1), c.Get());
        c->Stop();
        c->Kill();
        b->Stop();
        b->Kill();
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(style->GetIdleKeyController(1), nullptr);
    }
    // Slot 1 made persistent after set-up: driving its key makes the Style listen, and the
    // release leaves the key and the callback as they are.
    Style::SetUseNewStyleIdles(false);
    mpPreferences->SetKeyValue<bool>(kUseNewStyleIdles, false);
    Style::SetPersistentBehavior(true, 0);
    Props("Bob")->SetKeyValue<String>(Symbol("Style Idle"), String("Tap"));
    Ptr<PlaybackController> d(new PlaybackController());
    EXPECT_NE(manager->AddAnimation(d, first, 0, HandleBase()), 0);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(Props("Bob")->HasKeyCallback(Symbol("Style Idle")));
    d->Stop();
    d->Kill();
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(style->GetIdleKeyController(1), nullptr);
    EXPECT_EQ(*Props("Bob")->GetKeyValue<String>(Symbol("Style Idle")), String("Tap"));
    EXPECT_TRUE(Props("Bob")->HasKeyCallback(Symbol("Style Idle")));
    EXPECT_FALSE(*IdlesOn("Bob"));
}

} // namespace
} // namespace style_test

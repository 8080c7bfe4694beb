// The second lip-sync driver on a headless agent with a stepped clock (50 ms frames through the
// game engine's frame time and the walk over the per-frame objects): the module set-up beside
// the first driver, the generated phoneme chore of a line (levels, curves, the "Default" curve,
// names and reuse, phonemes a table lacks), table switches and their cross-fades, the on/off
// switch, a killed line, the style-transition markers and the project settings read at a switch.
#include "GameEngine/Chore/LipSync/LipSync2.h"
#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Chore/LipSync/LipSyncProjectSettings.h"
#include "GameEngine/Chore/LipSync/PhonemeChoreFuzzCheck.h"
#include "GameEngine/Chore/Style/Style.h"
#include "PlatformClock.h"
#include "Support/FuzzCorpus.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using chore_test::Base;
using chore_test::MakeKeys;

struct TimedKey {
    float mTime;
    PhonemeKey mKey;
};

// One voice line: the resource's controller and the lip-sync controller under it.
struct Line {
    Ptr<PlaybackController> mpResource;
    Ptr<PlaybackController> mpLipSync;
};

class LipSync2Test : public module_object_test::ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterRuleTypes();
        RegisterChoreTypes();
        LipSyncProjectSettings::ResetToInitialValues();
        PlatformSetClock(&mClock);
        GameEngine::SetPauseQuery(nullptr);
        GameEngine::SetTimeScale(1.0f);
        FrameClock::Start();
        Frame();
        LipSync::BuildModuleProperties(*ModuleSet(AgentModuleRegistry::eSlot_LipSync));
        for (const char* phoneme : {"AA", "EE", "MM"}) {
            auto* animation = new Animation();
            animation->mLength = 1.0f;
            animation->AddValue(Base(MakeKeys<float>("Mouth Open", 5, {{0.0f, 0.0f}, {1.0f, 1.0f}})));
            CacheLoaded(std::string("mouth_") + phoneme + ".anm", animation);
        }
        mTable = MakeTable("first.ptable", {"AA", "EE"});
        mSecondTable = MakeTable("second.ptable", {"AA", "MM"});
        Scene* scene = MakeSceneWith("lips2.scene", {{"talker", AgentModuleRegistry::eSlot_LipSync}});
        mpAgent = Find("talker", scene);
        ASSERT_NE(mpAgent, nullptr);
        mpDriver = LipSync2::Of(mpAgent);
        ASSERT_NE(mpDriver, nullptr);
    }
    void TearDown() override {
        for (Line& line : mLines) {
            for (PlaybackController* controller : {line.mpLipSync.Get(), line.mpResource.Get()}) {
                if (controller != nullptr && (controller->mFlags & PlaybackController::eFlag_Done) == 0) {
                    controller->Kill();
                }
            }
        }
        mLines.clear();
        mpDriver = nullptr;
        mTable.Clear();
        mSecondTable.Clear();
        ModuleObjectFixture::TearDown();
        GameEngine::SetPreferences(Handle<PropertySet>());
        Style::SetUseNewStyleIdles(false);
        LipSyncProjectSettings::ResetToInitialValues();
        PlatformSetClock(nullptr);
    }

    Handle<PhonemeTable> MakeTable(const std::string& name, std::initializer_list<const char*> phonemes) {
        auto* table = new PhonemeTable();
        for (const char* phoneme : phonemes) {
            Handle<Animation> animation;
            animation.SetObjectFromAddress(AddressOf(std::string("mouth_") + phoneme + ".anm"),
                                           GetMetaClassDescription<Animation>());
            table->SetPhonemeAnimation(Symbol(phoneme), animation);
        }
        CacheLoaded(name, table);
        Handle<PhonemeTable> typed;
        typed.SetObjectFromAddress(AddressOf(name), GetMetaClassDescription<PhonemeTable>());
        return typed;
    }

    // A lip-sync animation whose "Phoneme" value holds keys in the given (stored) order.
    Handle<Animation> MakeLineAnimation(const std::string& name, const std::vector<TimedKey>& keys) {
        auto* value = new KeyframedValue<PhonemeKey>();
        value->mName = Symbol("Phoneme");
        for (const TimedKey& key : keys) {
            KeyframedValue<PhonemeKey>::Sample sample;
            sample.mTime = key.mTime;
            sample.mbInterpolateToNextKey = true;
            sample.mTangentMode = eTangentStepped;
            sample.mValue = key.mKey;
            value->mSamples.Push(sample);
        }
        value->PrepareKeys();
        auto* animation = new Animation();
        animation->mLength = 1.0f;
        animation->AddValue(static_cast<AnimatedValueInterface<PhonemeKey>*>(value));
        CacheLoaded(name, animation);
        Handle<Animation> typed;
        typed.SetObjectFromAddress(AddressOf(name), GetMetaClassDescription<Animation>());
        return typed;
    }

    // A new line of the given resource length, started on the driver.
    Line& Speak(const Handle<Animation>& animation, float length = 0.5f) {
        Line line;
        line.mpResource = new PlaybackController();
        line.mpResource->SetLength(length);
        line.mpLipSync = new PlaybackController();
        line.mpLipSync->SetParent(line.mpResource);
        line.mpResource->Play();
        mpDriver->StartLipSync(animation, line.mpResource, line.mpLipSync, nullptr);
        mLines.push_back(line);
        return mLines.back();
    }

    void Frame() {
        mClock.AdvanceMs(50);
        GameEngine::AdvanceFrameTime();
        Periodic::UpdateAll();
    }

    void SetTable(const Handle<PhonemeTable>& table) {
        SetKey(mpAgent, Symbol(LipSync::kPhonemeTableKey), table);
    }

    void UseNewStyleIdles(bool on) {
        if (GameEngine::GetPreferences().IsEmpty()) {
            GameEngine::SetPreferences(Handle<PropertySet>(
                HandleObjectCache::AddCachedObject(AddressOf("lipsync2_prefs.prop"), new PropertySet(),
                                                   GetMetaClassDescription<PropertySet>())));
        }
        GameEngine::GetPreferences().GetObject()->SetKeyValue(EngineNames::kUseNewStyleIdles, on);
        // The preference's callback keeps the switch the driver reads; no callback is registered here.
        Style::SetUseNewStyleIdles(on);
    }

    const PhonemeAnimationData* Record(const Line& line) const {
        return mpDriver->FindRecord(line.mpLipSync.Get());
    }
    PlaybackController* TableController(const Line& line, const Handle<PhonemeTable>& table) const {
        const PhonemeAnimationData* record = Record(line);
        return record != nullptr ? record->FindTableController(table) : nullptr;
    }
    static Chore* ChoreOf(PlaybackController* controller) {
        auto* inst = controller != nullptr ? static_cast<ChoreInst*>(controller->FindObjData(
                                                 GetMetaClassDescription<ChoreInst>(), Symbol()))
                                           : nullptr;
        return inst != nullptr ? inst->GetChore() : nullptr;
    }
    static KeyframedValue<float>* Curve(ChoreResource* resource) {
        AnimationValueInterfaceBase* value = resource->FindControlValue(Symbol("contribution"), 0);
        return value != nullptr ? static_cast<KeyframedValue<float>*>(value->GetMetaObjectPointer())
                                : nullptr;
    }
    static void ExpectSamples(KeyframedValue<float>* curve,
                              const std::vector<std::pair<float, float>>& expected, const std::string& what) {
        ASSERT_NE(curve, nullptr) << what;
        ASSERT_EQ(curve->mSamples.GetSize(), static_cast<int32_t>(expected.size())) << what;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(curve->mSamples[static_cast<int32_t>(i)].mTime, expected[i].first, 1e-6f)
                << what << " " << i;
            EXPECT_NEAR(curve->mSamples[static_cast<int32_t>(i)].mValue, expected[i].second, 1e-6f)
                << what << " " << i;
        }
    }

    VirtualClock_Headless mClock{uint64_t{3600} * VirtualClock_Headless::kTicksPerSecond};
    Handle<PhonemeTable> mTable;
    Handle<PhonemeTable> mSecondTable;
    Agent* mpAgent = nullptr;
    LipSync2* mpDriver = nullptr;
    std::deque<Line> mLines; // references to lines stay valid as lines are added
};

PhonemeKey Key(const char* phoneme, float fadeIn = 0.1f, float hold = 0.1f, float fadeOut = 0.1f,
               float target = 1.0f) {
    return PhonemeKey(Symbol(phoneme), fadeIn, hold, fadeOut, target);
}

TEST_F(LipSync2Test, ModuleSetupHangsTheSecondDriverBesideTheFirst) {
    EXPECT_NE(LipSync::Of(mpAgent), nullptr);
    EXPECT_EQ(mpDriver->GetAgent(), mpAgent);
    EXPECT_TRUE(mpDriver->IsEnabled());
    EXPECT_TRUE(mpDriver->GetPhonemeTable().IsEmpty());
    EXPECT_FALSE(mpDriver->IsInStyleTransition());
    EXPECT_EQ(mpDriver->GetIncomingContribution(), 0.0f);
    EXPECT_EQ(mpDriver->GetOutgoingContribution(), 0.0f); // the created key's 0.0, applied at once
    // The three transition keys exist on the agent with their start values.
    PropertySet* props = mpAgent->GetAgentProps();
    ASSERT_NE(props->GetKeyValue<String>(LipSync2::TransitionKey()), nullptr);
    EXPECT_TRUE(props->GetKeyValue<String>(LipSync2::TransitionKey())->empty());
    EXPECT_EQ(LipSync2::IncomingContributionKey(), Symbol("Style Guide:Incoming Contribution"));
    SetKey(mpAgent, LipSync2::OutgoingContributionKey(), 0.75f);
    EXPECT_EQ(mpDriver->GetOutgoingContribution(), 0.75f);
    SetTable(mTable);
    EXPECT_TRUE(mpDriver->GetPhonemeTable().Equals(mTable));
    // A plain agent gets none.
    Scene* other = MakeSceneWith("plain2.scene", {{"mute", kNoModule}});
    EXPECT_EQ(LipSync2::Of(Find("mute", other)), nullptr);
}

TEST_F(LipSync2Test, GeneratedChoreLevelsCurvesAndDefaultCurve) {
    SetTable(mTable);
    Handle<Animation> animation = MakeLineAnimation(
        "line.anm", {{0.0f, Key("AA")}, {0.0f, Key("EE", 0.1f, 0.0f, 0.2f, 0.5f)}, {0.5f, Key("AA")}});
    Line& line = Speak(animation);
    PlaybackController* controller = TableController(line, mTable);
    ASSERT_NE(controller, nullptr);
    // The first table of a line shows at once.
    EXPECT_EQ(controller->mContribution, 1.0f);
    EXPECT_EQ(controller->mPriority, PhonemeAnimationData::kTablePriority);
    Chore* chore = ChoreOf(controller);
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(chore->mName, PhonemeAnimationData::MakeChoreName(Symbol("line.anm"), Symbol("first.ptable")));
    // Three phoneme resources and "Default"; the keys at 0.0, 0.0 and 0.5 get levels 0, 0, 1.
    ASSERT_EQ(chore->GetNumResources(), 4);
    const std::vector<int32_t> levels{0, 0, 1, 0};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(chore->GetResource(i)->mPriority, levels[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(chore->GetResource(0)->mResName, Symbol("mouth_AA.anm"));
    EXPECT_EQ(chore->GetResource(1)->mResName, Symbol("mouth_EE.anm"));
    ExpectSamples(Curve(chore->GetResource(0)), {{0.0f, 0.0f}, {0.1f, 1.0f}, {0.2f, 1.0f}, {0.3f, 0.0f}},
                  "AA");
    // No hold sample for a hold of 0.
    ExpectSamples(Curve(chore->GetResource(1)), {{0.0f, 0.0f}, {0.1f, 0.5f}, {0.3f, 0.0f}}, "EE");
    ExpectSamples(Curve(chore->GetResource(2)), {{0.5f, 0.0f}, {0.6f, 1.0f}, {0.7f, 1.0f}, {0.8f, 0.0f}},
                  "AA 2");
    // "Default": from the first key's full-in time (0.1) to the last one's (0.6), project values.
    ExpectSamples(Curve(chore->GetResource(3)), {{0.1f, 0.0f}, {0.35f, 1.0f}, {0.6f, 1.0f}, {0.85f, 0.0f}},
                  "Default");
    // The chore runs to the last sample (past the resource's 0.5), the line's controller too.
    EXPECT_NEAR(chore->mLength, 0.8f, 1e-6f);
    EXPECT_NEAR(line.mpLipSync->mLength, 0.8f, 1e-6f);
    // One role "default", played as the speaking agent.
    ASSERT_EQ(chore->GetNumAgents(), 1);
    EXPECT_EQ(chore->GetAgent(0)->GetAgentName(), String("default"));
    EXPECT_EQ(chore->GetAgent(0)->mResources.GetSize(), 4);
}

// "Default" keys are not spoken: a line that starts on one fades its default mouth in from the
// line's start, and one that ends on one fades it out from the last spoken phoneme's full-in time,
// not from 0 (which would end the default mouth a quarter second into the line).
TEST_F(LipSync2Test, DefaultKeysAtEitherEndLeaveTheDefaultCurveAroundThePhonemes) {
    SetTable(mTable);
    Handle<Animation> animation = MakeLineAnimation(
        "rest_ends.anm",
        {{0.0f, Key("Default")}, {0.2f, Key("AA")}, {1.0f, Key("EE")}, {1.5f, Key("Default")}});
    Line& line = Speak(animation, 2.0f);
    Chore* chore = ChoreOf(TableController(line, mTable));
    ASSERT_NE(chore, nullptr);
    ASSERT_EQ(chore->GetNumResources(), 3); // AA, EE and "Default"
    ExpectSamples(Curve(chore->GetResource(2)), {{0.0f, 0.0f}, {0.25f, 1.0f}, {1.1f, 1.0f}, {1.35f, 0.0f}},
                  "Default");
}

TEST_F(LipSync2Test, ScalesClampNegativeTimesAndTheOverriddenDefaultStart) {
    PhonemeTable* table = mTable.GetObject();
    table->mContributionScaler = 2.0f;
    SetTable(mTable);
    GameEngine::SetPreferences(Handle<PropertySet>(HandleObjectCache::AddCachedObject(
        AddressOf("lipsync2_scale_prefs.prop"), new PropertySet(), GetMetaClassDescription<PropertySet>())));
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    preferences->SetKeyValue(Symbol(LipSyncProjectSettings::kOverrideDefaultFadeInKey), true);
    preferences->SetKeyValue(Symbol(LipSyncProjectSettings::kDefaultFadeInStartKey), 0.4f);
    LipSyncProjectSettings::RegisterProjectKeyCallbacks();
    Handle<Animation> animation =
        MakeLineAnimation("scaled.anm", {{-0.2f, Key("AA", 0.1f, 0.0f, 0.1f, 0.75f)},
                                         {0.1f, Key("EE", 0.1f, 0.0f, 0.1f, -0.5f)}});
    Line& line = Speak(animation);
    Chore* chore = ChoreOf(TableController(line, mTable));
    ASSERT_NE(chore, nullptr);
    ASSERT_EQ(chore->GetNumResources(), 3);
    // 0.75 x 2 is clamped to 1; the curve of a key before 0 starts at 0; a negative product passes.
    ExpectSamples(Curve(chore->GetResource(0)), {{-0.1f, 1.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}, "AA");
    EXPECT_EQ(chore->GetResource(0)->mPriority, 0);
    EXPECT_EQ(chore->GetResource(1)->mPriority, 1);
    ExpectSamples(Curve(chore->GetResource(1)), {{0.1f, 0.0f}, {0.2f, -1.0f}, {0.3f, 0.0f}}, "EE");
    // The overridden start lies after the first phoneme.
    EXPECT_NEAR(Curve(chore->GetResource(2))->mSamples[0].mTime, 0.2f, 1e-6f); // F = 0.2 sorts first
    EXPECT_NEAR(Curve(chore->GetResource(2))->mSamples[1].mTime, 0.4f, 1e-6f);
    LipSyncProjectSettings::RemoveProjectKeyCallbacks();
}

TEST_F(LipSync2Test, GeneratedChoreNamesKeepTheTwoNumbersApartAndAreReused) {
    EXPECT_EQ(PhonemeAnimationData::MakeChoreName(Symbol(uint64_t{12}), Symbol(uint64_t{345})),
              String("12_345.chore"));
    EXPECT_NE(PhonemeAnimationData::MakeChoreName(Symbol(uint64_t{12}), Symbol(uint64_t{345})),
              PhonemeAnimationData::MakeChoreName(Symbol(uint64_t{123}), Symbol(uint64_t{45})));
    EXPECT_EQ(PhonemeAnimationData::MakeChoreName(Symbol(uint64_t{~0ull}), Symbol(uint64_t{0})),
              String("18446744073709551615_0.chore"));

    SetTable(mTable);
    Handle<Animation> animation = MakeLineAnimation("again.anm", {{0.0f, Key("AA")}, {0.2f, Key("EE")}});
    Line& first = Speak(animation);
    Chore* chore = ChoreOf(TableController(first, mTable));
    ASSERT_NE(chore, nullptr);
    // Kept in memory under its name.
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(chore->mName), eResourceScheme_CVCache);
    EXPECT_EQ(HandleObjectCache::FindHandle(address).GetObject(), chore);
    const int32_t resources = chore->GetNumResources();
    // Another line of the same animation and table plays the same chore, unchanged.
    Line& second = Speak(animation);
    EXPECT_EQ(ChoreOf(TableController(second, mTable)), chore);
    EXPECT_EQ(chore->GetNumResources(), resources);
    // Another table makes another chore.
    SetTable(mSecondTable);
    Chore* other = ChoreOf(TableController(second, mSecondTable));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, chore);
}

// A long line over a table whose "AA" is a chore of two roles: each key's resource goes to the
// chore's roles once (the chore add already hands it to the matching roles, the build hands it
// again), the animation keys' resources to "default", "Default" to every role; every role lists
// its resources in key order.
TEST_F(LipSync2Test, ALongLineGivesEachRoleEachOfItsResourcesOnce) {
    auto* mouth = new Chore();
    mouth->mName = "mouth_AA.chore";
    mouth->mLength = 1.0f;
    mouth->AddAgent(String("face"));
    mouth->AddAgent(String("jaw"));
    CacheLoaded("mouth_AA.chore", mouth);
    auto* table = new PhonemeTable();
    Handle<Chore> mouthChore;
    mouthChore.SetObjectFromAddress(AddressOf("mouth_AA.chore"), GetMetaClassDescription<Chore>());
    table->SetPhonemeChore(Symbol("AA"), mouthChore);
    Handle<Animation> ee;
    ee.SetObjectFromAddress(AddressOf("mouth_EE.anm"), GetMetaClassDescription<Animation>());
    table->SetPhonemeAnimation(Symbol("EE"), ee);
    CacheLoaded("roles.ptable", table);
    Handle<PhonemeTable> roles;
    roles.SetObjectFromAddress(AddressOf("roles.ptable"), GetMetaClassDescription<PhonemeTable>());

    constexpr int32_t kKeys = 200;
    std::vector<TimedKey> keys;
    for (int32_t k = 0; k < kKeys; ++k) {
        keys.push_back({0.05f * static_cast<float>(k), Key(k % 3 == 0 ? "EE" : "AA", 0.02f, 0.02f, 0.02f)});
    }
    // Built straight from a line's record (nothing plays, so no chore instance is made).
    Ptr<PlaybackController> resource(new PlaybackController());
    resource->SetLength(1.0f);
    Ptr<PlaybackController> lipSync(new PlaybackController());
    lipSync->SetParent(resource);
    PhonemeAnimationData record;
    record.Start(nullptr, resource, lipSync, MakeLineAnimation("long_roles.anm", keys), nullptr);
    Map<String, String> remap;
    Handle<Chore> built = record.BuildLipSyncChore(roles, remap);
    Chore* chore = built.IsEmpty() ? nullptr : built.GetObject();
    ASSERT_NE(chore, nullptr);
    ASSERT_EQ(chore->GetNumResources(), kKeys + 1); // and "Default", which every role gets last
    std::map<std::string, std::vector<int32_t>> expected;
    for (int32_t k = 0; k < kKeys; ++k) {
        if (k % 3 == 0) {
            expected["default"].push_back(k);
        } else {
            expected["face"].push_back(k);
            expected["jaw"].push_back(k);
        }
    }
    for (auto& [role, indices] : expected) {
        indices.push_back(kKeys);
    }
    ASSERT_EQ(chore->GetNumAgents(), 3);
    for (int32_t a = 0; a < chore->GetNumAgents(); ++a) {
        const ChoreAgent* agent = chore->GetAgent(a);
        const std::string name(agent->GetAgentName().c_str());
        SCOPED_TRACE(name);
        ASSERT_EQ(expected.count(name), 1u);
        std::vector<int32_t> listed(agent->mResources.begin(), agent->mResources.end());
        EXPECT_EQ(listed, expected[name]);
    }
    record.Reset();
    HandleObjectCache::RemoveHandle(built);
    lipSync = nullptr;
    resource = nullptr;
    PlaybackController::DeleteUnreferenced();
}

TEST_F(LipSync2Test, APhonemeTheTableLacksPlaysNothingAndLeavesTheTableUnchanged) {
    SetTable(mTable);
    PhonemeTable* table = mTable.GetObject();
    const size_t entries = table->mAnimations.size();
    Handle<Animation> animation =
        MakeLineAnimation("unknown.anm", {{0.0f, Key("AA")}, {0.25f, Key("ZZ")}, {0.5f, Key("EE")}});
    Line& line = Speak(animation);
    Chore* chore = ChoreOf(TableController(line, mTable));
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(table->mAnimations.size(), entries);
    EXPECT_EQ(table->FindEntry(Symbol("ZZ")), nullptr);
    ASSERT_EQ(chore->GetNumResources(), 3); // AA, EE and "Default"
    for (int32_t i = 0; i < chore->GetNumResources(); ++i) {
        EXPECT_NE(chore->GetResource(i)->mResName, Symbol("ZZ"));
    }
    // A line with no phoneme keys at all gets no chore and no controller.
    Line& silent = Speak(MakeLineAnimation("silent.anm", {}));
    EXPECT_EQ(TableController(silent, mTable), nullptr);
}

TEST_F(LipSync2Test, TableSwitchesCrossFadeOrSwitchAtOnce) {
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        SetTable(mTable);
        Line& line =
            Speak(MakeLineAnimation("switch" + std::to_string(pass) + ".anm", {{0.0f, Key("AA")}}), 5.0f);
        PlaybackController* first = TableController(line, mTable);
        ASSERT_NE(first, nullptr);
        const int32_t instances = ChoreInst::GetInstanceCount();
        // Old style idles: the project's 0.25 s, on the frame time.
        SetTable(mSecondTable);
        PlaybackController* second = TableController(line, mSecondTable);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->mContribution, 0.0f);
        Frame();
        Frame();
        // g = 0.4 of the eased curve: 0.376.
        EXPECT_NEAR(second->mContribution, 0.376f, 1e-4f);
        EXPECT_NEAR(first->mContribution, 0.624f, 1e-4f);
        for (int i = 0; i < 3; ++i) {
            Frame();
        }
        EXPECT_EQ(second->mContribution, 1.0f);
        EXPECT_EQ(first->mContribution, 0.0f);
        EXPECT_EQ(second->mPriority, PhonemeAnimationData::kTablePriority);
        EXPECT_EQ(second->mFadeDoneCallbacks.GetNumCallbacks(), 0u);
        // The faded-out controller stays; switching back reuses it without a new chore instance.
        EXPECT_EQ(Record(line)->GetTableControllers().size(), 2u);
        SetTable(mTable);
        EXPECT_EQ(TableController(line, mTable), first);
        EXPECT_EQ(ChoreInst::GetInstanceCount(), instances + 1);
        for (int i = 0; i < 5; ++i) {
            Frame();
        }
        EXPECT_EQ(first->mContribution, 1.0f);
        // New style idles: an immediate switch drops the old controller at once.
        UseNewStyleIdles(true);
        SetTable(mSecondTable);
        EXPECT_EQ(second->mContribution, 1.0f);
        EXPECT_EQ(Record(line)->GetTableControllers().size(), 1u);
        EXPECT_EQ(TableController(line, mTable), nullptr);
        // A table that does not load leaves the current one.
        SetTable(Handle<PhonemeTable>("missing.ptable"));
        EXPECT_TRUE(mpDriver->GetPhonemeTable().Equals(mSecondTable));
        UseNewStyleIdles(false);
        line.mpLipSync->Kill();
        EXPECT_EQ(mpDriver->GetRecords().size(), 0u);
    }
}

// The records follow the style module's cached switch, which the preference's callback keeps
// current, not a read of the preference of their own: with the two made to differ, the switch
// decides whether a table switch is immediate.
TEST_F(LipSync2Test, TableSwitchesFollowTheStyleModulesSwitch) {
    SetTable(mTable);
    Line& line = Speak(MakeLineAnimation("cached.anm", {{0.0f, Key("AA")}}), 5.0f);
    UseNewStyleIdles(true);
    Style::SetUseNewStyleIdles(false); // the preference says on, the switch off
    SetTable(mSecondTable);
    EXPECT_EQ(TableController(line, mSecondTable)->mContribution, 0.0f) << "a cross-fade";
    EXPECT_EQ(Record(line)->GetTableControllers().size(), 2u);
    UseNewStyleIdles(false);
    Style::SetUseNewStyleIdles(true); // the preference says off, the switch on
    SetTable(mTable);
    EXPECT_EQ(TableController(line, mTable)->mContribution, 1.0f) << "at once";
    EXPECT_EQ(TableController(line, mSecondTable), nullptr);
    Style::SetUseNewStyleIdles(false);
}

TEST_F(LipSync2Test, PhonemeEnableMutesEveryLineAndAKilledLineErasesItsRecord) {
    SetTable(mTable);
    const int32_t before = ChoreInst::GetInstanceCount();
    Handle<Animation> animation = MakeLineAnimation("enable.anm", {{0.0f, Key("AA")}});
    Line& a = Speak(animation);
    Line& b = Speak(animation);
    EXPECT_EQ(mpDriver->GetRecords().size(), 2u);
    EXPECT_EQ(ChoreInst::GetInstanceCount(), before + 2);
    SetKey(mpAgent, Symbol(LipSync::kPhonemeEnableKey), false);
    EXPECT_EQ(a.mpLipSync->mContribution, 0.0f);
    EXPECT_EQ(b.mpLipSync->mContribution, 0.0f);
    EXPECT_EQ(mpDriver->GetRecords().size(), 2u);
    // A line started while off starts muted.
    Line& c = Speak(animation);
    EXPECT_EQ(c.mpLipSync->mContribution, 0.0f);
    SetKey(mpAgent, Symbol(LipSync::kPhonemeEnableKey), true);
    EXPECT_EQ(a.mpLipSync->mContribution, 1.0f);
    EXPECT_EQ(c.mpLipSync->mContribution, 1.0f);
    // A copy of the driver takes the settings but no lines: dropping it stops nothing.
    {
        LipSync2 copy(*mpDriver);
        EXPECT_TRUE(copy.GetRecords().empty());
        EXPECT_TRUE(copy.GetPhonemeTable().Equals(mTable));
        EXPECT_TRUE(copy.IsEnabled());
    }
    EXPECT_EQ(mpDriver->GetRecords().size(), 3u);
    EXPECT_EQ(ChoreInst::GetInstanceCount(), before + 3);
    // Killing a line resets and erases its record in the same pass; its chore instance goes.
    a.mpLipSync->Kill();
    EXPECT_EQ(mpDriver->GetRecords().size(), 2u);
    EXPECT_EQ(mpDriver->FindRecord(a.mpLipSync.Get()), nullptr);
    EXPECT_EQ(ChoreInst::GetInstanceCount(), before + 2);
    EXPECT_EQ(a.mpLipSync->mDoneCallbacks.GetNumCallbacks(), 0u);
    // An empty or unloadable animation starts nothing.
    Speak(Handle<Animation>());
    Speak(Handle<Animation>("nowhere.anm"));
    EXPECT_EQ(mpDriver->GetRecords().size(), 2u);
}

TEST_F(LipSync2Test, ALineInAChoreSyncsTheLipSyncControllerToItsVoiceWindow) {
    SetTable(mTable);
    // The voice-line resource: its first block starts at 1.0, its voice keys lie at 1.5 and 2.5.
    auto resource = std::make_unique<ChoreResource>(); // a Ptr of a resource does not own it
    resource->mBlocks.Push(ChoreResource::Block{1.0f, 3.0f, false, 1.0f, false});
    KeyframedValue<float>* timing = MakeKeys<float>("voice timing", 0, {{1.5f, 0.0f}, {2.5f, 1.0f}});
    timing->mName = Symbol(PhonemeAnimationData::kVoiceTimingValue);
    resource->GetControlAnimation().AddValue(Base(timing));
    auto agentInst = std::make_unique<ChoreAgentInst>();
    ChoreResourceSetupContext context;
    context.mpAgentInst = agentInst.get();
    context.mpResource = resource.get();

    Line line;
    line.mpResource = new PlaybackController();
    line.mpResource->SetLength(2.0f);
    line.mpLipSync = new PlaybackController();
    line.mpLipSync->SetParent(line.mpResource);
    mLines.push_back(line);
    Handle<Animation> animation = MakeLineAnimation("voiced.anm", {{0.0f, Key("AA")}, {0.4f, Key("EE")}});
    mpDriver->StartLipSync(animation, line.mpResource, line.mpLipSync, &context);
    const PhonemeAnimationData* record = Record(line);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetChoreAgentInst(), agentInst.get());
    EXPECT_EQ(record->GetResourceStartTime(), 1.0f);
    EXPECT_EQ(record->GetVoiceStartTime(), 0.5f);
    EXPECT_EQ(record->GetVoiceEndTime(), 1.5f);
    // The chore is as long as the voice window (1.5, past the last sample at 0.7).
    Chore* chore = ChoreOf(TableController(line, mTable));
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(chore->mLength, 1.5f);
    // The line's time runs 0 to 1 over [1.0, 2.5] of the chore, its window opens inside it.
    ExpectSamples(const_cast<KeyframedValue<float>*>(&record->GetTimeSync()), {{1.0f, 0.0f}, {2.5f, 1.0f}},
                  "time");
    ExpectSamples(const_cast<KeyframedValue<float>*>(&record->GetContributionSync()),
                  {{1.0f, 0.0f}, {1.000001f, 1.0f}, {2.499999f, 1.0f}, {2.5f, 0.0f}}, "window");
    EXPECT_EQ(agentInst->GetSyncCount(ChoreAgentInst::eSync_Time), 1);
    EXPECT_EQ(agentInst->GetSyncCount(ChoreAgentInst::eSync_Contribution), 1);
    agentInst->ApplySyncValuesAt(1.75f);
    EXPECT_NEAR(line.mpLipSync->mCurrentTime, 0.75f, 1e-5f);
    EXPECT_EQ(line.mpLipSync->mContribution, 1.0f);
    // The same animation again reuses the chore and gives the new line its own syncs.
    Line again;
    again.mpResource = new PlaybackController();
    again.mpResource->SetLength(2.0f);
    again.mpLipSync = new PlaybackController();
    again.mpLipSync->SetParent(again.mpResource);
    mLines.push_back(again);
    mpDriver->StartLipSync(animation, again.mpResource, again.mpLipSync, &context);
    EXPECT_EQ(ChoreOf(TableController(again, mTable)), chore);
    EXPECT_EQ(again.mpLipSync->mLength, 1.5f);
    EXPECT_EQ(agentInst->GetSyncCount(ChoreAgentInst::eSync_Time), 2);
    // The end of a line takes its syncs off the agent instance.
    line.mpLipSync->Kill();
    again.mpLipSync->Kill();
    EXPECT_EQ(agentInst->GetSyncCount(ChoreAgentInst::eSync_Time), 0);
    EXPECT_EQ(agentInst->GetSyncCount(ChoreAgentInst::eSync_Contribution), 0);
    EXPECT_TRUE(mpDriver->GetRecords().empty());
}

TEST_F(LipSync2Test, StyleTransitionMarkers) {
    struct Case {
        const char* mValue;
        bool mInTransition;
    };
    const Symbol key = LipSync2::TransitionKey();
    for (const Case& c : std::vector<Case>{
             {"Happy:Sad:Start Transition", true},
             {"Happy:End Transition", false},               // the prefix of the started one ends it
             {"A:B:Start Transition:End Transition", true}, // both markers: a start
             {"Other:End Transition", true},                // its prefix is not in the stored value
             {"A:C:Start Transition", true},
             {"", false}, // emptied while started ends it
             {"", false},
         }) {
        SetKey(mpAgent, key, String(c.mValue));
        EXPECT_EQ(mpDriver->IsInStyleTransition(), c.mInTransition) << c.mValue;
        EXPECT_EQ(mpDriver->GetStyleTransition(), String(c.mValue));
    }
}

TEST_F(LipSync2Test, TableChangesDuringAStyleTransitionCrossFadeByTheContributions) {
    SetTable(mTable);
    Line& line = Speak(MakeLineAnimation("transition.anm", {{0.0f, Key("AA")}}), 5.0f);
    PlaybackController* first = TableController(line, mTable);
    ASSERT_NE(first, nullptr);
    SetKey(mpAgent, LipSync2::TransitionKey(), String("Happy:Sad:Start Transition"));
    SetKey(mpAgent, LipSync2::OutgoingContributionKey(), 0.8f);
    SetKey(mpAgent, LipSync2::IncomingContributionKey(), 0.2f);
    SetTable(mSecondTable);
    EXPECT_TRUE(mpDriver->IsTableChangedInTransition());
    EXPECT_TRUE(mpDriver->GetFadingPhonemeTable().Equals(mTable));
    PlaybackController* second = TableController(line, mSecondTable);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->mContribution, 0.8f);
    EXPECT_EQ(second->mContribution, 0.2f);
    EXPECT_EQ(second->mPriority, PhonemeAnimationData::kTablePriority + 1);
    // Each frame follows the contributions, but never by more than the largest step (0.5).
    SetKey(mpAgent, LipSync2::IncomingContributionKey(), 0.6f);
    SetKey(mpAgent, LipSync2::OutgoingContributionKey(), 0.1f);
    Frame();
    EXPECT_EQ(second->mContribution, 0.6f);
    EXPECT_EQ(first->mContribution, 0.8f); // 0.7 away: held
    SetKey(mpAgent, LipSync2::OutgoingContributionKey(), 0.4f);
    Frame();
    EXPECT_EQ(first->mContribution, 0.4f);
    // The end marker of the same transition settles both tables.
    SetKey(mpAgent, LipSync2::TransitionKey(), String("Happy:End Transition"));
    EXPECT_FALSE(mpDriver->IsInStyleTransition());
    EXPECT_TRUE(mpDriver->GetFadingPhonemeTable().IsEmpty());
    EXPECT_EQ(first->mContribution, 0.0f);
    EXPECT_EQ(second->mContribution, 1.0f);
    EXPECT_EQ(second->mPriority, PhonemeAnimationData::kTablePriority);
}

TEST_F(LipSync2Test, ProjectFadeTimeReadFromTheFirstSwitch) {
    // The project file's values reach the preferences before start-up; registering applies them.
    GameEngine::SetPreferences(Handle<PropertySet>(
        HandleObjectCache::AddCachedObject(AddressOf("lipsync2_project_prefs.prop"), new PropertySet(),
                                           GetMetaClassDescription<PropertySet>())));
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    PropertySet project;
    LipSyncProjectSettings::BuildProjectDefaults(project);
    project.SetKeyValue(Symbol(LipSyncProjectSettings::kPhonemeTableFadeTimeKey), 0.5f);
    preferences->ImportKeyValues(project, false, false, Handle<PropertySet>(), true, false);
    LipSyncProjectSettings::RegisterProjectKeyCallbacks();
    EXPECT_TRUE(LipSyncProjectSettings::LipSync2Enabled());
    SetTable(mTable);
    Line& line = Speak(MakeLineAnimation("project.anm", {{0.0f, Key("AA")}}), 5.0f);
    SetTable(mSecondTable);
    PlaybackController* second = TableController(line, mSecondTable);
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    // Half-way through 0.5 s: g = 0.5 gives 0.5.
    EXPECT_NEAR(second->mContribution, 0.5f, 1e-4f);
    LipSyncProjectSettings::RemoveProjectKeyCallbacks();
}

// With the new style idles, a table faded out during a style transition takes its time from the
// agent's current style idle (the set the project's agent map names, the idle its "Style Idle"
// key names); a negative time there, or the project's own kept for want of one, stands for the
// preferences' default transition time.
TEST_F(LipSync2Test, AStyleTransitionFadesAnOlderTableOverTheStyleIdlesTime) {
    UseNewStyleIdles(true);
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    auto* map = new AgentMap;
    map->AddStyleIdle(String("talker_idles.prop"), String("talker"));
    CacheLoaded("lips2.amap", map);
    preferences->SetKeyValue<String>(Symbol("Agent Map"), String("lips2.amap"));
    auto* idles = new PropertySet;
    CacheLoaded("talker_idles.prop", idles);
    SetKey(mpAgent, Style::GetStyleSlotKeys()[0], String("calm"));
    mpDriver->SetAgent(mpAgent); // takes the agent's style idle set from the map
    ASSERT_FALSE(mpDriver->GetStyleIdleProps().IsEmpty());
    const Symbol projectFade(LipSyncProjectSettings::kPhonemeTableFadeTimeKey);
    const Symbol preferredFade(PhonemeAnimationData::kPreferenceFadeTimeKey);
    preferences->SetKeyValue<float>(projectFade, 0.25f);
    LipSyncProjectSettings::RegisterProjectKeyCallbacks();
    Handle<PhonemeTable> third = MakeTable("third.ptable", {"AA", "EE"});
    struct Case {
        bool mOwn;
        float mOwnTime;
        float mProjectTime;
        bool mPreferred; // the preferences hold 0.5 s
        float mAfterQuarterSecond;
    };
    const Case cases[] = {
        {true, 0.5f, 0.25f, false, 0.5f},  // half-way through the idle's 0.5 s
        {true, -1.0f, 0.25f, true, 0.5f},  // the preferences' 0.5 s
        {false, 0.0f, 0.25f, true, 0.0f},  // the project's 0.25 s, done
        {false, 0.0f, -1.0f, true, 0.5f},  // the project's negative time: the preferences'
        {true, -1.0f, 0.25f, false, 0.0f}, // negative, no default: at once
    };
    int pass = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(pass);
        PropertySet calm;
        if (c.mOwn) {
            calm.SetKeyValue<float>(Symbol(PhonemeAnimationData::kStyleIdleFadeTimeKey), c.mOwnTime);
        }
        idles->SetKeyValue<PropertySet>(Symbol("calm"), calm);
        preferences->SetKeyValue<float>(projectFade, c.mProjectTime);
        if (c.mPreferred) {
            preferences->SetKeyValue<float>(preferredFade, 0.5f);
        } else {
            preferences->RemoveKey(preferredFade);
        }
        SetTable(mTable);
        Line& line =
            Speak(MakeLineAnimation("styled" + std::to_string(pass) + ".anm", {{0.0f, Key("AA")}}), 5.0f);
        Ptr<PlaybackController> first(TableController(line, mTable));
        ASSERT_TRUE(first);
        SetKey(mpAgent, LipSync2::TransitionKey(),
               String(("A" + std::to_string(pass) + ":B:Start Transition").c_str()));
        SetKey(mpAgent, LipSync2::OutgoingContributionKey(), 1.0f);
        SetKey(mpAgent, LipSync2::IncomingContributionKey(), 0.0f);
        SetTable(mSecondTable); // the first table goes out by the contributions
        EXPECT_EQ(first->mContribution, 1.0f);
        SetTable(third); // the first, faded before, fades to 0 over the idle's time
        for (int i = 0; i < 5; ++i) {
            Frame();
        }
        EXPECT_NEAR(first->mContribution, c.mAfterQuarterSecond, 1e-4f);
        SetKey(mpAgent, LipSync2::TransitionKey(), String());
        line.mpLipSync->Kill();
        ++pass;
    }
    LipSyncProjectSettings::RemoveProjectKeyCallbacks();
}

TEST_F(LipSync2Test, PhonemeChoreFuzzCorpusReplays) {
    test::ReplayFuzzCorpus("PhonemeChore", PhonemeChoreFuzzCheck);
    test::ReplayMutatedFuzzCorpus("PhonemeChore", 63u, 300, PhonemeChoreFuzzCheck);
}

} // namespace

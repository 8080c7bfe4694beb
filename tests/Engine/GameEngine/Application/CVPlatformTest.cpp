// The platform object's shared part: making it once through the installed factory, the
// interface's defaults, the language names, the show-disconnect-message switch across
// restarts, and the preference hook that decides whether assigning a property its current
// value counts as a change. The game engine's restart request, executable path and
// preferences handle are the process state the platform reads.
#include "CVPlatform.h"

#include "Core/Delegate/FunctionImpl.h"
#include "GameEngine/Application/GameEngine.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Both counters are process-wide and outlive every platform object, so a test that reads them
// depends on SetUp having zeroed them.
int32_t gMade = 0;
int32_t gDestroyed = 0;

// Counts its own making and ending and overrides nothing but the language index. Everything else a
// test asks of it is answered by CVPlatform itself.
class CountedPlatform : public CVPlatform {
public:
    CountedPlatform() { ++gMade; }
    ~CountedPlatform() override { ++gDestroyed; }
    int32_t GetLanguageIndex() override { return miLanguage; }
    // Public so that a test can move the index between two calls on the same object.
    int32_t miLanguage = 0;
};

// A plain function, so its address can be handed to SetFactory. The object comes from new and is
// ended by CVPlatform::Destroy, which the gDestroyed count confirms.
CVPlatform* MakeCounted() {
    return new CountedPlatform();
}

class CVPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ends any platform an earlier test left behind before the counters are zeroed. In the
        // other order, the end of a leftover CountedPlatform would be counted against the new
        // test.
        CVPlatform::Destroy();
        gMade = 0;
        gDestroyed = 0;
    }
    void TearDown() override {
        CVPlatform::Destroy();
        // The factory is static and survives Destroy. Left installed, it would make a
        // CountedPlatform in the next test that calls Create, and the test of the interface
        // defaults needs none to be set.
        CVPlatform::SetFactory(nullptr);
    }
};

TEST_F(CVPlatformTest, CreateMakesOneObjectThroughTheFactoryAndDestroyEndsIt) {
    EXPECT_EQ(CVPlatform::Get(), nullptr);
    CVPlatform::SetFactory(&MakeCounted);
    CVPlatform::Create();
    CVPlatform* first = CVPlatform::Get();
    ASSERT_NE(first, nullptr);
    CVPlatform::Create(); // a second Create keeps the first object
    EXPECT_EQ(CVPlatform::Get(), first);
    // Comparing pointers alone would miss a second object that was made and then thrown away; the
    // count shows that the factory ran once.
    EXPECT_EQ(gMade, 1);

    CVPlatform::Destroy();
    EXPECT_EQ(CVPlatform::Get(), nullptr);
    EXPECT_EQ(gDestroyed, 1);
    CVPlatform::Destroy(); // nothing left to destroy
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(CVPlatformTest, WithoutAFactoryTheInterfaceDefaultsAnswer) {
    // No factory is installed here, because TearDown clears it after each test of this fixture.
    // Create must still yield an object, which is then the shared class with its own defaults.
    CVPlatform::Create();
    CVPlatform* platform = CVPlatform::Get();
    ASSERT_NE(platform, nullptr);
    EXPECT_FALSE(platform->IsConnectedToInternet());
    EXPECT_TRUE(platform->IsUserSignedIn());
    EXPECT_TRUE(platform->IsUserSpaceAvailable());
    EXPECT_TRUE(platform->IsRunningFromPack());
    EXPECT_TRUE(platform->HasController());
    EXPECT_TRUE(platform->SupportsInputEvent(520));
    EXPECT_TRUE(platform->CheckGameAccess());
    EXPECT_FALSE(platform->IsKeyDown(1));
    EXPECT_EQ(platform->GetLanguageIndex(), 0);
    EXPECT_EQ(platform->GetLanguageName(), "english");
    EXPECT_TRUE(platform->GetMachineID().empty());
    EXPECT_TRUE(platform->GetRegion().empty());

    PlatformSystemInfo info;
    // An arbitrary marker that the record would lose if the default implementation filled it in.
    info.miProcessorCount = 7;
    platform->GetSystemInfo(info);
    EXPECT_EQ(info.miProcessorCount, 7) << "the default leaves the record unchanged";

    // Starts with a known text so that the failing registry read can be shown to leave its output
    // argument alone. The free-space query below is checked the same way with the number 5.
    String out("kept");
    EXPECT_FALSE(platform->RegistrySetInt(String("Game"), String("Value"), 1));
    EXPECT_FALSE(platform->RegistryGetString(String("Game"), String("Value"), out));
    EXPECT_EQ(out, "kept");
    uint64_t space = 5;
    EXPECT_FALSE(platform->GetDiskCacheFreeSpace(space));
    EXPECT_EQ(space, 5u);
    EXPECT_FALSE(platform->CreateUserLocation(Symbol("<User>/"), String("default")));
    EXPECT_FALSE(platform->CreateDiskCacheLocation(Symbol("<DiskCache>/"), String("default")));
    // There is nothing to compare: getting past this call is the check, since a default that ended
    // the process would take the test run with it.
    platform->PlatformFatalError(3); // the default returns
}

TEST(CVPlatformLanguages, NamesOfTheIndexesAndTheirKeys) {
    const char* const expected[] = {"english",
                                    "french",
                                    "italian",
                                    "german",
                                    "spanish",
                                    "japanese",
                                    "dutch",
                                    "chinese",
                                    "korean",
                                    "portuguese",
                                    "russian",
                                    "polish",
                                    "traditional_chinese",
                                    "arabic"};
    // The bound comes from the class, while the table above has 14 entries. A language added to
    // the class needs its name added here too, or the loop reads past the table.
    for (int32_t index = 0; index < CVPlatform::kLanguageCount; ++index) {
        EXPECT_STREQ(CVPlatform::GetLanguageNameOfIndex(index), expected[index]) << index;
    }
    // 14 is the first index after "arabic" at 13, and -1 lies below the table. Both must fall back
    // to the name of index 0.
    EXPECT_STREQ(CVPlatform::GetLanguageNameOfIndex(14), "english");
    EXPECT_STREQ(CVPlatform::GetLanguageNameOfIndex(-1), "english");

    // Index 0 is the key itself; others continue it with " " and the name.
    const uint64_t key = CVPlatform::kLocalizedText1Key;
    EXPECT_EQ(CVPlatform::GetLocalizedKey(key, 0), Symbol(key));
    // Concat continues the hash of an existing Symbol, so the expected key can be built from the
    // number alone, without knowing its text. Index 3 is "german" in the table above.
    Symbol german(key);
    german.Concat(" german");
    EXPECT_EQ(CVPlatform::GetLocalizedKey(key, 3), german);
}

TEST_F(CVPlatformTest, LanguageNameFollowsTheIndexAndOutOfRangeIsEnglish) {
    CVPlatform::SetFactory(&MakeCounted);
    CVPlatform::Create();
    // The downcast holds because MakeCounted was installed before Create, so the current platform
    // is a CountedPlatform.
    auto* platform = static_cast<CountedPlatform*>(CVPlatform::Get());
    // GetLanguageName is not overridden; it asks the virtual GetLanguageIndex on each call.
    // Setting 9 here therefore gives "portuguese", and setting 14 afterwards gives the fallback on
    // the same object.
    platform->miLanguage = 9;
    EXPECT_EQ(platform->GetLanguageName(), "portuguese");
    platform->miLanguage = 14;
    EXPECT_EQ(platform->GetLanguageName(), "english");
}

TEST_F(CVPlatformTest, DisconnectMessageSwitchSurvivesARestart) {
    // Read before any platform exists, which shows that the switch does not live in the object. It
    // also relies on other tests leaving the switch off.
    EXPECT_FALSE(CVPlatform::GetShowNetworkDisconnectMessage());
    CVPlatform::Create();
    CVPlatform::SetShowNetworkDisconnectMessage(true);
    CVPlatform::Destroy();
    CVPlatform::Create();
    EXPECT_TRUE(CVPlatform::GetShowNetworkDisconnectMessage());
    // Since Destroy does not reset the switch, it has to be turned off by hand or the first
    // expectation would fail when the test is repeated in one process.
    CVPlatform::SetShowNetworkDisconnectMessage(false);
}

TEST(GameEngineProcessState, RestartRequestAndExecutablePath) {
    // The request is static state of the process, so the test sets its starting value instead of
    // assuming it, and clears it again at the end.
    GameEngine::SetRestartRequested(false);
    EXPECT_FALSE(GameEngine::IsRestartRequested());
    GameEngine::RequestRestart();
    EXPECT_TRUE(GameEngine::IsRestartRequested());
    GameEngine::SetRestartRequested(false);
    EXPECT_FALSE(GameEngine::IsRestartRequested());

    GameEngine::SetExecutablePath("/opt/games/bin/engine");
    EXPECT_STREQ(GameEngine::GetExecutablePath(), "/opt/games/bin/engine");
    // A null path is stored as the empty text, so readers of the path get a string and not a null
    // pointer. It also drops the path set above for the tests that follow.
    GameEngine::SetExecutablePath(nullptr);
    EXPECT_STREQ(GameEngine::GetExecutablePath(), "");
}

// --- The preference hook ---

int32_t gProbeCalls = 0;
// Ignores the value it is given: the tests ask whether the callback ran, not what it was told.
void OnProbe(int32_t) {
    ++gProbeCalls;
}

// Builds the handle cache and an engine preferences set inside it, without reading any file. Each
// test gets a new set, and the probe key serves to observe whether an assignment counts as a
// change.
class PreferenceHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertySetDescriptions::RegisterPropertySetTypes();
        // The table has to exist before the cache object is made over it; TearDown takes them down
        // in the reverse order.
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        // The engine preferences as start-up makes them: a set in the cache's memory.
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol("prefs.prop"), eResourceScheme_CVCache);
        GameEngine::SetPreferences(Handle<PropertySet>(HandleObjectCache::AddCachedObject(
            address, new PropertySet(), GetMetaClassDescription<PropertySet>())));
        // Keeps a plain pointer to the object behind the handle. It is valid until TearDown
        // empties the engine's handle and drops the cache.
        mpPreferences = GameEngine::GetPreferences().GetObject();
        ASSERT_NE(mpPreferences, nullptr);
        gProbeCalls = 0;
    }
    void TearDown() override {
        // Runs what is still queued while the preferences set and its callbacks exist; after the
        // cache is gone there would be no set to run them on.
        PropertySet::ProcessPendingCallbacks();
        // This switch is static and not part of the set, so a test that left it on would change
        // how later tests see equal assignments.
        PropertySet::SetAlwaysStoreValues(false);
        // The engine's handle is emptied before the cache goes, so that it does not refer to an
        // entry that no longer exists.
        GameEngine::SetPreferences(Handle<PropertySet>());
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }

    // Assigns the probe key its current value and reports whether its callback ran.
    bool SameValueCountsAsChange() {
        // Measured as a difference, so calls counted by earlier steps do not matter. The probe
        // must already hold 5 and have OnProbe attached, otherwise the answer says nothing about
        // equal values.
        const int32_t before = gProbeCalls;
        mpPreferences->SetKeyValue<int32_t>(mProbe, 5);
        // Assigning a key only queues its callbacks. Without this step the count would be compared
        // before OnProbe had a chance to run.
        PropertySet::ProcessPendingCallbacks();
        return gProbeCalls != before;
    }

    void SetSwitch(bool on) {
        mpPreferences->SetKeyValue<bool>(Symbol(CVPlatform::kAlwaysStorePreferenceKey), on);
        // The preference hook is itself a key callback, so the new setting takes effect here and
        // not at the assignment above.
        PropertySet::ProcessPendingCallbacks();
    }

    std::unique_ptr<HandleObjectCache> mpCache;
    // Not owned: the object belongs to the handle cache.
    PropertySet* mpPreferences = nullptr;
    const Symbol mProbe{"probe"};
};

TEST_F(PreferenceHookTest, TheKeyDecidesWhetherSameValuesCountAsChanges) {
    // The value is stored before the callback is attached, so the later assignments of 5 are
    // repeats and the first value is not counted as a change.
    mpPreferences->SetKeyValue<int32_t>(mProbe, 5);
    mpPreferences->AddKeyCallback(mProbe, std::make_unique<FunctionImpl<void(int32_t)>>(&OnProbe));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(SameValueCountsAsChange());

    // Up to here the key had no listener. Attaching adds the callback that carries the key's value
    // over to the static switch of PropertySet.
    CVPlatform::AttachPreferenceCallback();
    const Symbol key(CVPlatform::kAlwaysStorePreferenceKey);
    EXPECT_TRUE(mpPreferences->HasKeyCallback(key));
    SetSwitch(true);
    EXPECT_TRUE(SameValueCountsAsChange());
    SetSwitch(false);
    EXPECT_FALSE(SameValueCountsAsChange());

    // Detached, the key no longer reaches the switch, and its callback record is gone.
    CVPlatform::DetachPreferenceCallback();
    EXPECT_FALSE(mpPreferences->HasKeyCallback(key));
    // The key was false, so this is a real change of value, yet the static switch stays off
    // because nothing listens any more. The repeated 5 is ignored once again.
    SetSwitch(true);
    EXPECT_FALSE(SameValueCountsAsChange());
}

TEST(PreferenceHookWithoutPreferences, AttachAndDetachDoNothing) {
    // An empty handle stands for a process whose preferences were never made. The test has no
    // expectations; both calls simply have to return.
    GameEngine::SetPreferences(Handle<PropertySet>());
    CVPlatform::AttachPreferenceCallback();
    CVPlatform::DetachPreferenceCallback();
}

} // namespace

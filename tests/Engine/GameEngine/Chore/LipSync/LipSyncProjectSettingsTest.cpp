// The lip-sync project settings: the nineteen written defaults in order, the initial values, the
// values a project file gave the preferences applied as soon as the callbacks are registered,
// later changes, the reserved keys that store nothing, and the localization hooks reading them.
#include "GameEngine/Chore/LipSync/LipSyncProjectSettings.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/LocalizationHooks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace S = LipSyncProjectSettings;

// Fixture for settings held outside the fixture object: the values read through S and the
// localization hooks would otherwise carry over from one test to the next, so both are reset
// before and after each test.
class LipSyncProjectSettingsTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        S::ResetToInitialValues();
        LocalizationHooks::Reset();
    }
    // Callbacks are removed while the preferences set by the test are still in place. Only then
    // are the values and hooks reset, the preferences handle emptied and the scene torn down, so
    // no callback stays attached to a property set that is being let go.
    void TearDown() override {
        S::RemoveProjectKeyCallbacks();
        S::ResetToInitialValues();
        LocalizationHooks::Reset();
        GameEngine::SetPreferences(Handle<PropertySet>());
        SceneFixture::TearDown();
    }

    // Cached preferences holding the keys of project (a project file read before start-up).
    PropertySet* MakePreferences() {
        // The set is put in the object cache under an address and reached again through the
        // preferences handle, so the returned pointer is the very object that registration will
        // see.
        GameEngine::SetPreferences(Handle<PropertySet>(HandleObjectCache::AddCachedObject(
            AddressOf("lipsync_prefs.prop"), new PropertySet(), GetMetaClassDescription<PropertySet>())));
        return GameEngine::GetPreferences().GetObject();
    }
    // Stores one value and runs the pending callbacks at once, so an expectation placed after the
    // call sees the setting as the callbacks left it. The type of the value is the type stored,
    // which lets a test store a wrong one on purpose.
    template <typename T>
    static void Change(PropertySet* preferences, uint64_t key, const T& value) {
        preferences->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }
};

TEST_F(LipSyncProjectSettingsTest, DefaultsFileHoldsTheNineteenKeysWithTheirWrittenValues) {
    // One expected key. A bool key keeps its value as a number too, where anything but 0 means
    // true: 1 for the LipSync2 switch, 0 for separate controllers.
    struct Row {
        uint64_t mKey;
        bool mbBool;
        float mValue;
    };
    const std::vector<Row> rows = {
        {S::kLipSync2EnabledKey, true, 1},
        {S::kSeparateLipSyncControllersKey, true, 0},
        {S::kReservedVoiceTimeKey, false, 0},
        {S::kExtraVoiceTimeKey, false, 0},
        {S::kReservedFloatAKey, false, -1},
        {S::kPhonemeTableFadeTimeKey, false, 0.25f},
        {S::kReservedFloatBKey, false, 0},
        {S::kDefaultStartContributionKey, false, 0},
        {S::kDefaultTalkContributionKey, false, 1},
        {S::kDefaultFadeInTimeKey, false, 0.25f},
        {S::kDefaultLastPhonemeContributionKey, false, 1},
        {S::kDefaultEndContributionKey, false, 0},
        {S::kDefaultFadeOutTimeKey, false, 0.25f},
        {S::kStyleTransitionMaxStepKey, false, 0.5f},
        {S::kReservedBoolAKey, true, 0},
        {S::kOverrideDefaultFadeInKey, true, 0},
        {S::kDefaultFadeInStartKey, false, 0},
        {S::kReservedBoolBKey, true, 0},
        {S::kReservedFloatCKey, false, 0},
    };
    // Ties the table to the key count. With the count check on the built set and a lookup per row,
    // a key added to the defaults without a row here makes the test fail.
    ASSERT_EQ(rows.size(), static_cast<size_t>(S::kKeyCount));
    PropertySet set;
    S::BuildProjectDefaults(set);
    EXPECT_EQ(set.GetNumKeys(false), S::kKeyCount);
    for (const Row& row : rows) {
        if (row.mbBool) {
            const bool* value = set.GetKeyValue<bool>(Symbol(row.mKey), false);
            ASSERT_NE(value, nullptr) << std::hex << row.mKey;
            EXPECT_EQ(*value, row.mValue != 0.0f) << std::hex << row.mKey;
        } else {
            const float* value = set.GetKeyValue<float>(Symbol(row.mKey), false);
            ASSERT_NE(value, nullptr) << std::hex << row.mKey;
            // Exact comparison works because the written floats (-1, 0, 0.25, 0.5, 1) have exact
            // binary forms.
            EXPECT_EQ(*value, row.mValue) << std::hex << row.mKey;
        }
    }
}

TEST_F(LipSyncProjectSettingsTest, InitialValuesHoldUntilACallbackRuns) {
    EXPECT_FALSE(S::LipSync2Enabled()); // the written default is true; the start value is not
    EXPECT_FALSE(S::SeparateLipSyncControllers());
    EXPECT_EQ(S::PhonemeTableFadeTime(), 0.25f);
    EXPECT_EQ(S::StyleTransitionMaxStep(), 0.5f);
    EXPECT_EQ(S::DefaultTalkContribution(), 1.0f);
    EXPECT_FALSE(LocalizationHooks::LipSyncEnabled());
    // Without preferences registering installs the hooks and attaches nothing.
    S::RegisterProjectKeyCallbacks();
    EXPECT_FALSE(LocalizationHooks::LipSyncEnabled());
    EXPECT_EQ(LocalizationHooks::LipSyncVoiceTail(), 0.0f);
}

TEST_F(LipSyncProjectSettingsTest, ProjectValuesApplyFromRegistrationAndFollowChanges) {
    PropertySet* preferences = MakePreferences();
    PropertySet project;
    S::BuildProjectDefaults(project);
    // The defaults go in first and the project's own values over them, so the fade time goes from
    // 0.25 to 0.75 while LipSync2 keeps its default of true.
    preferences->ImportKeyValues(project, false, false, Handle<PropertySet>(), true, false);
    preferences->SetKeyValue(Symbol(S::kSeparateLipSyncControllersKey), true);
    preferences->SetKeyValue(Symbol(S::kExtraVoiceTimeKey), 0.5f);
    preferences->SetKeyValue(Symbol(S::kReservedVoiceTimeKey), 9.0f);
    preferences->SetKeyValue(Symbol(S::kPhonemeTableFadeTimeKey), 0.75f);
    preferences->SetKeyValue(Symbol(S::kOverrideDefaultFadeInKey), true);
    preferences->SetKeyValue(Symbol(S::kDefaultFadeInStartKey), 1.5f);
    // Pending changes are flushed before anything is registered, so the values seen after
    // registration come from registering itself and not from a late delivery.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(S::LipSync2Enabled()); // nothing attached yet

    S::RegisterProjectKeyCallbacks();
    S::RegisterProjectKeyCallbacks(); // a second registration adds nothing
    EXPECT_TRUE(S::LipSync2Enabled());
    EXPECT_TRUE(S::SeparateLipSyncControllers());
    EXPECT_EQ(S::ExtraVoiceTime(), 0.5f);
    // The 9.0 stored under the reserved key has no effect: its getter stays at 0, and the voice
    // tail below is 0.5, the extra time alone.
    EXPECT_EQ(S::ReservedVoiceTime(), 0.0f);
    EXPECT_EQ(S::PhonemeTableFadeTime(), 0.75f);
    EXPECT_TRUE(S::OverrideDefaultFadeIn());
    EXPECT_EQ(S::DefaultFadeInStart(), 1.5f);
    EXPECT_TRUE(LocalizationHooks::LipSyncEnabled());
    EXPECT_TRUE(LocalizationHooks::LipSyncVoiceSyncEnabled());
    EXPECT_EQ(LocalizationHooks::LipSyncVoiceTail(), 0.5f);

    Change(preferences, S::kLipSync2EnabledKey, false);
    Change(preferences, S::kExtraVoiceTimeKey, 0.25f);
    Change(preferences, S::kReservedVoiceTimeKey, 3.0f);
    Change(preferences, S::kStyleTransitionMaxStepKey, 0.1f);
    EXPECT_FALSE(S::LipSync2Enabled());
    EXPECT_EQ(S::ExtraVoiceTime(), 0.25f);
    EXPECT_EQ(S::StyleTransitionMaxStep(), 0.1f);
    // The tail follows the new extra time without a second registration, and the 3.0 just given to
    // the reserved key adds nothing.
    EXPECT_EQ(LocalizationHooks::LipSyncVoiceTail(), 0.25f);
    // A value of another class leaves the setting as it was.
    Change(preferences, S::kExtraVoiceTimeKey, String("long"));
    EXPECT_EQ(S::ExtraVoiceTime(), 0.25f);

    S::RemoveProjectKeyCallbacks();
    // The setting was last switched to false, so storing true would show up if a callback were
    // still attached.
    Change(preferences, S::kLipSync2EnabledKey, true);
    EXPECT_FALSE(S::LipSync2Enabled());
}

} // namespace

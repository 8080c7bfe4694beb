// The preference-bound values and their registry: registration order and keys, defaults
// without keys, adopting stored values of the right class only, change callbacks only on a
// real change, the render hook of reacting values, and what a restart keeps (registration and
// values) against what a final shut-down ends (every list emptied, defaults on the next
// registration).
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/GlobalPrefsObject.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Render/Frame/RenderPreferenceValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace bound_values_test {
namespace {

// The keys in registration order.
constexpr uint64_t kExpectedKeys[] = {
    0x1390E228077804AB, 0x0F93824E0D2FFE45, 0x894D9A672017D604, 0x851C5F55C477E70B, 0x230F6DB7DD6C6CA7,
    0x4A7DDDF0EE1F1455, 0x0557B457D035E6CC, 0xA4848D019321037A, 0xF0DD4BAABC82AB7D, 0xB438A8E4A65E3F59,
    0xA660B3E932A5944D, 0x533D153D0424537E, 0xB7CE66FEAA96008D, 0xB53FBF2279A16F04, 0xE6A8C1AA06A4C4A4,
    0x31A6D47E9F6304AB, 0xF83C9895FA6C7542, 0x820B68A8DF7678F1, 0x6871ABD566EB84D2, 0xAD4349F7466B71D8,
    0x89E7838242B73A75, 0xC85AE6F23CEF6EEF, 0x64ACEF819AFAB5A5, 0x5C79BF08A121F0F3, 0x8CAB6E37225F8420,
    0x8DC9ECA7FE90F264, 0x166BE523B8265D1D, 0x9B32851CBA0EA8EF, 0xEAD1338FF5DCE428, 0x6A9F07EB82EDCC95,
    0xB452EA64050F5DAD, 0xA1E43599697F651D, 0x1EECEB2E8B2266E4, 0xF8B9E4FD49FEF090, 0x4B47D1E9DB10E5A9,
    0x7794B96E5E0C87EB, 0x791D86A169E60F10, 0xD89193050D8258E2, 0xD618ACCA3A68D019, 0x4E61D31443E396E9,
    0x160FFD35A0124C15, 0xD43600F77BAC7B70, 0x8D535E9ED1F21854, 0xBCFEA9B4BC911A2F, 0xBA4BF9CA74D261B6,
    0xF6A847D8D3A24968, 0xC276CCEFB65C7B80, 0x1DD69F4DE6386C35, 0x75DCB27DFAF9A725, 0xACD9BBE40C508137,
    0xD85B7EBF3C9A4E39, 0xC569D4BF19DBB849, 0xE2A5040C89A86516, 0x7527A2463575F5C1, 0xB9B5F1DD7074D7B9,
    0xDF94D51D6CE9DDEB, 0x6C43F595F5214CD9, 0x302275360CCA0314, 0x343E705F9B56EC16};
// Ties the table to the registry's size, so adding or removing a value without updating the keys
// stops the build. The table holds 59 keys.
static_assert(std::size(kExpectedKeys) == PreferenceBoundValues::kValueCount);

// The lambda installed as the render hook captures nothing, so it reaches its record through this
// function's static vector. The vector outlives each test and keeps growing until cleared, so
// tests clear it between phases to count only the calls of the next one.
std::vector<uint64_t>& HookCalls() {
    static std::vector<uint64_t> calls;
    return calls;
}

// Fixture that gives each test registered values at their defaults and an empty preference set
// that the engine points to. It leaves GlobalPrefsObjectBase::InitializeAll to the test, because
// the moment matters: keys stored before that call are adopted at start-up, while keys stored
// after it arrive through key callbacks.
class PreferenceBoundValuesTest : public ::testing::Test {
protected:
    // The handle table is created before the cache object, and the preferences come last, once the
    // values are registered and the hook is in place. A failed ASSERT_TRUE here leaves the rest of
    // the set-up undone and keeps the test body from running.
    void SetUp() override {
        PropertySetDescriptions::RegisterPropertySetTypes();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        // A previous test may have ended with a final shut-down: start from the defaults.
        PreferenceBoundValues::RegisterAll();
        // The final shut-down between two registrations is what resets the values. RegisterAll on
        // values that are still registered keeps what they hold, so without this step a value
        // changed by an earlier test would carry over.
        GlobalPrefsObjectBase::ShutdownAll(false);
        PreferenceBoundValues::RegisterAll();
        // Cleared after the last RegisterAll, so the record starts empty whatever the registration
        // did.
        HookCalls().clear();
        PreferenceBoundValues::SetRenderSettingsHook([](uint64_t key) { HookCalls().push_back(key); });
        MakePreferences();
    }
    // Undoes SetUp roughly in reverse. The hook goes first so that the shut-down is not recorded,
    // then the values are detached while the preference set they follow still exists. The engine's
    // handle is emptied before the set is deleted, and the table goes last because the cache
    // object was made after it.
    void TearDown() override {
        PreferenceBoundValues::SetRenderSettingsHook(nullptr);
        GlobalPrefsObjectBase::ShutdownAll(false);
        GameEngine::SetPreferences(Handle<PropertySet>());
        mpPreferences.reset();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }
    // Replaces the preferences with a new, empty set. The engine's handle is emptied first because
    // the assignment to mpPreferences deletes the old set. Tests that call this again shut the
    // values down beforehand, so that none is still attached to the set being deleted.
    void MakePreferences() {
        GameEngine::SetPreferences(Handle<PropertySet>());
        mpPreferences = std::make_unique<PropertySet>();
        Handle<PropertySet> handle;
        mpPreferences->GetHandle(handle);
        GameEngine::SetPreferences(handle);
    }
    PropertySet& Prefs() { return *mpPreferences; }
    // Every test works on this one shared instance, which is why SetUp has to bring it back to the
    // defaults.
    static PreferenceBoundValues& Values() { return PreferenceBoundValues::Get(); }

    // Declared before mpPreferences, so that even implicit destruction deletes the preference set
    // before the cache, the same order TearDown uses.
    std::unique_ptr<HandleObjectCache> mpCache;
    std::unique_ptr<PropertySet> mpPreferences;
};

TEST_F(PreferenceBoundValuesTest, RegistrationOrderAndKeysFollowTheTable) {
    std::vector<uint64_t> keys;
    // Walks the whole registration list through GetNext. Comparing the collected keys as one
    // vector checks order, completeness and the absence of extras at once.
    for (GlobalPrefsObjectBase* object = GlobalPrefsObjectBase::GetFirst(); object != nullptr;
         object = object->GetNext()) {
        keys.push_back(object->GetKey().GetCRC());
    }
    EXPECT_EQ(keys, std::vector<uint64_t>(std::begin(kExpectedKeys), std::end(kExpectedKeys)));
    EXPECT_EQ(GlobalPrefsObjectBase::GetCount(), PreferenceBoundValues::kValueCount);
    // The 53 values here, the 4 below and the 2 of the performance monitor add up to the 59 keys
    // of the table, so no value is left for another category.
    EXPECT_EQ(GlobalPrefsObjectBase::GetCategoryCount(PreferenceBoundValues::kRenderCategory), 53);
    EXPECT_EQ(GlobalPrefsObjectBase::GetCategoryCount(PreferenceBoundValues::kOtherCategory), 4);
    // The performance monitor's two settings form a group of their own.
    GlobalPrefsObjectBase* monitor =
        GlobalPrefsObjectBase::GetFirstOfCategory(PreferenceBoundValues::kPerformanceMonitorCategory);
    // A fatal check, because the lines below call through the pointer.
    ASSERT_NE(monitor, nullptr);
    // Comparing addresses shows that the list links the members of the shared instance themselves.
    // The null after the second entry shows that the group ends there.
    EXPECT_EQ(monitor, &Values().mPerformanceMonitorEnabled);
    EXPECT_EQ(monitor->GetNextOfCategory(), &Values().mPerformanceMonitorFlushInterval);
    EXPECT_EQ(monitor->GetNextOfCategory()->GetNextOfCategory(), nullptr);
}

TEST_F(PreferenceBoundValuesTest, WithoutKeysEveryValueKeepsItsDefaultAndWritesIt) {
    // The preference set is still empty here, so attaching finds no key and each value stays as
    // registered.
    GlobalPrefsObjectBase::InitializeAll();
    EXPECT_TRUE(Values().mVerticalSync.Get());
    EXPECT_EQ(Values().mRenderInt50.Get(), 235);
    EXPECT_EQ(Values().mRenderFloat14.Get(), 0.8f);
    EXPECT_EQ(Values().mAntialiasType.Get().mVal, 7);
    EXPECT_EQ(Values().mTAAJitter.Get().mVal, 1);
    EXPECT_EQ(Values().mPerformanceMonitorFlushInterval.Get(), 30);
    // Keeping a default is not a change, so even values that react, such as mAntialiasType, stay
    // silent at start-up.
    EXPECT_TRUE(HookCalls().empty());

    // Every value writes itself under its key with its own class.
    PropertySet written;
    // Writes into a fresh set instead of the engine's preferences, so each key counted below was
    // put there by WriteTo.
    for (GlobalPrefsObjectBase* object = GlobalPrefsObjectBase::GetFirst(); object != nullptr;
         object = object->GetNext()) {
        object->WriteTo(written);
    }
    // Two values writing under one key would make this count fall below 59.
    EXPECT_EQ(written.GetNumKeys(false), PreferenceBoundValues::kValueCount);
    // Reads two samples back with the class each value should have written: an enum holding 2 and
    // a float holding 48.
    EXPECT_EQ(written.GetKeyValue<EnumDOFQualityLevel>(Symbol(0x6A9F07EB82EDCC95ull))->mVal, 2);
    EXPECT_EQ(*written.GetKeyValue<float>(Symbol(0x5C79BF08A121F0F3ull)), 48.0f);
}

// The loading-screen overlay follows its key: adopted at start-up, changed through the key
// callback, a value of another class ignored, released at shut-down.
TEST_F(PreferenceBoundValuesTest, OverlayHandlesFollowTheirKeys) {
    // Called before the first K4OverlayData handle is made. The fixture does not make this call
    // itself, and the other tests use no such handles.
    RegisterOverlayTypes();
    const Symbol key(0x7527A2463575F5C1ull);
    Prefs().SetKeyValue<Handle<K4OverlayData>>(key, Handle<K4OverlayData>(Symbol("loading.overlay")));
    Prefs().SetKeyValue<int32_t>(Symbol(0xB9B5F1DD7074D7B9ull), 4); // another class: ignored
    GlobalPrefsObjectBase::InitializeAll();
    // Must hold before the name is read, since the next line dereferences the result of
    // GetObjectName.
    ASSERT_FALSE(Values().mLoadingScreenOverlay.Get().IsEmpty());
    EXPECT_EQ(Symbol("loading.overlay"), *Values().mLoadingScreenOverlay.Get().GetObjectName());
    // The int stored under this handle's key was passed over, so the handle is still empty after
    // start-up.
    EXPECT_TRUE(Values().mSecondaryOverlay.Get().IsEmpty());
    Prefs().SetKeyValue<Handle<K4OverlayData>>(key, Handle<K4OverlayData>(Symbol("saving.overlay")));
    // Key callbacks are delivered here and not relied on at the moment of SetKeyValue, so each
    // check of a later change comes after this call.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Symbol("saving.overlay"), *Values().mLoadingScreenOverlay.Get().GetObjectName());
    // A restart keeps the objects registered but lets go of the handles.
    GlobalPrefsObjectBase::ShutdownAll(true);
    // Handles differ from plain values here: a restart empties them, while a float or int keeps
    // its last value.
    EXPECT_TRUE(Values().mLoadingScreenOverlay.Get().IsEmpty());
    EXPECT_EQ(GlobalPrefsObjectBase::GetCount(), PreferenceBoundValues::kValueCount);
    // No RegisterAll is needed, since the objects stayed registered. The same preference set still
    // holds "saving.overlay", so attaching again fills the handle from it.
    GlobalPrefsObjectBase::InitializeAll();
    EXPECT_EQ(Symbol("saving.overlay"), *Values().mLoadingScreenOverlay.Get().GetObjectName());
}

TEST_F(PreferenceBoundValuesTest, StoredValuesOfTheRightClassAreAdoptedAndFollowed) {
    Prefs().SetKeyValue<int32_t>(Symbol(0x166BE523B8265D1Dull), 5);  // int value
    Prefs().SetKeyValue<float>(Symbol(0x1390E228077804ABull), 1.0f); // bool value: ignored
    Prefs().SetKeyValue<EnumRenderAntialiasType>(Symbol(0xC276CCEFB65C7B80ull),
                                                 PreferenceEnum<EnumRenderAntialiasType>(9));
    GlobalPrefsObjectBase::InitializeAll();
    EXPECT_EQ(Values().mRenderInt27.Get(), 5);
    EXPECT_TRUE(Values().mVerticalSync.Get());
    EXPECT_EQ(Values().mAntialiasType.Get().mVal, 9);
    // The int was adopted as well, but only the antialias type's key arrives: the hook is called
    // for reacting values, not for every adopted one.
    EXPECT_EQ(HookCalls(), (std::vector<uint64_t>{0xC276CCEFB65C7B80ull}));

    // Later changes, through the key callbacks; the same value again calls nothing.
    HookCalls().clear();
    Prefs().SetKeyValue<bool>(Symbol(0x894D9A672017D604ull), false);
    Prefs().SetKeyValue<EnumRenderAntialiasType>(Symbol(0xC276CCEFB65C7B80ull),
                                                 PreferenceEnum<EnumRenderAntialiasType>(9));
    Prefs().SetKeyValue<int32_t>(Symbol(0x343E705F9B56EC16ull), 1); // bool value: ignored
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(Values().mLightGroupSelectionRule.Get());
    // Had the stored int 1 been converted to bool, this would read true. The value keeps its false
    // because the class of the stored value must match exactly.
    EXPECT_FALSE(Values().mPathMoverSwitch.Get());
    // Storing 9 over 9 adds no entry. The one call comes from the bool under 0x894D9A672017D604,
    // which the stored false really changed.
    EXPECT_EQ(HookCalls(), (std::vector<uint64_t>{0x894D9A672017D604ull}));
}

TEST_F(PreferenceBoundValuesTest, TheMeshBatchFeatureReachesTheRenderLibrary) {
    // A stored "off" is pushed down at start-up, a later change follows, and the values'
    // registration after a final shut-down puts the render library's copy back to the default.
    EXPECT_TRUE(RenderPreferenceValues::UseMeshBatchFeature());
    Prefs().SetKeyValue<bool>(Symbol(0xBA4BF9CA74D261B6ull), false);
    GlobalPrefsObjectBase::InitializeAll();
    EXPECT_FALSE(RenderPreferenceValues::UseMeshBatchFeature());
    Prefs().SetKeyValue<bool>(Symbol(0xBA4BF9CA74D261B6ull), true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(RenderPreferenceValues::UseMeshBatchFeature());
    Prefs().SetKeyValue<bool>(Symbol(0xBA4BF9CA74D261B6ull), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(RenderPreferenceValues::UseMeshBatchFeature());
    // The last change left the render library's copy at false, so the true read after RegisterAll
    // can only come from the reset to the default.
    GlobalPrefsObjectBase::ShutdownAll(false);
    PreferenceBoundValues::RegisterAll();
    EXPECT_TRUE(RenderPreferenceValues::UseMeshBatchFeature());
    // Not one of the values the render configuration reacts to.
    EXPECT_TRUE(HookCalls().empty());
}

TEST_F(PreferenceBoundValuesTest, TheShadowAlphaTestAndAntialiasTypeReachTheRenderLibrary) {
    // Stored values are pushed down at start-up, later changes follow (the anti-aliasing type
    // still reaches the render configuration's hook), and a final shut-down's re-registration
    // puts the defaults back.
    EXPECT_FALSE(RenderPreferenceValues::UseShadowAlphaTest());
    EXPECT_EQ(RenderPreferenceValues::GetAntiAliasingType(), 7);
    Prefs().SetKeyValue<bool>(Symbol(0x9B32851CBA0EA8EFull), true);
    Prefs().SetKeyValue<EnumRenderAntialiasType>(Symbol(0xC276CCEFB65C7B80ull),
                                                 PreferenceEnum<EnumRenderAntialiasType>(1));
    GlobalPrefsObjectBase::InitializeAll();
    EXPECT_TRUE(RenderPreferenceValues::UseShadowAlphaTest());
    EXPECT_EQ(RenderPreferenceValues::GetAntiAliasingType(), 1);
    // The shadow alpha test changed from false to true in the same start-up, yet its key is
    // missing here: it is copied to the render library without calling the hook.
    EXPECT_EQ(HookCalls(), (std::vector<uint64_t>{0xC276CCEFB65C7B80ull}));

    // Start-up already recorded one call with the same key. Without this the second phase would
    // find two.
    HookCalls().clear();
    Prefs().SetKeyValue<bool>(Symbol(0x9B32851CBA0EA8EFull), false);
    Prefs().SetKeyValue<EnumRenderAntialiasType>(Symbol(0xC276CCEFB65C7B80ull),
                                                 PreferenceEnum<EnumRenderAntialiasType>(4));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(RenderPreferenceValues::UseShadowAlphaTest());
    EXPECT_EQ(RenderPreferenceValues::GetAntiAliasingType(), 4);
    EXPECT_EQ(HookCalls(), (std::vector<uint64_t>{0xC276CCEFB65C7B80ull}));

    // The antialias type stands at 4 before the shut-down and must read 7 again after the
    // registration.
    GlobalPrefsObjectBase::ShutdownAll(false);
    PreferenceBoundValues::RegisterAll();
    EXPECT_FALSE(RenderPreferenceValues::UseShadowAlphaTest());
    EXPECT_EQ(RenderPreferenceValues::GetAntiAliasingType(), 7);
}

TEST_F(PreferenceBoundValuesTest, VerticalSyncAndTheDepthOfFieldQualitiesReachTheRenderLibrary) {
    // Each: its key, a value stored before start-up, a later change, and the render library's
    // copy as an int. The qualities also reach the render-settings hook; vertical sync does not.
    struct Case {
        uint64_t mKey;
        // Plain function pointers let one loop handle a bool and two enum classes. The lambdas
        // capture nothing, so they convert to this type, and each stores the int as the class its
        // key expects, because another class would be ignored.
        void (*mpStore)(PropertySet& set, uint64_t key, int32_t value);
        int32_t (*mpRead)();
        // Neighbouring values must differ, default from stored and stored from changed, so that
        // both steps are real changes. The depth of field quality, for example, goes 2, 3, 0.
        int32_t mDefault;
        int32_t mStored;
        int32_t mChanged;
        bool mbReacts;
    };
    const Case cases[] = {
        {0x1390E228077804ABull,
         [](PropertySet& set, uint64_t key, int32_t value) {
             // The table carries ints, so 0 becomes false and anything else true.
             set.SetKeyValue<bool>(Symbol(key), value != 0);
         },
         [] { return int32_t{RenderPreferenceValues::IsVerticalSyncEnabled()}; }, 1, 0, 1, false},
        {0x6A9F07EB82EDCC95ull,
         [](PropertySet& set, uint64_t key, int32_t value) {
             set.SetKeyValue<EnumDOFQualityLevel>(Symbol(key), PreferenceEnum<EnumDOFQualityLevel>(value));
         },
         &RenderPreferenceValues::GetDOFQuality, 2, 3, 0, true},
        {0xB452EA64050F5DADull,
         [](PropertySet& set, uint64_t key, int32_t value) {
             set.SetKeyValue<EnumBokehQualityLevel>(Symbol(key),
                                                    PreferenceEnum<EnumBokehQualityLevel>(value));
         },
         &RenderPreferenceValues::GetBokehQuality, 3, 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mKey);
        // Each case starts over: the values are detached before MakePreferences deletes the old
        // set, and the new set holds no key from the case before. The record is cleared after the
        // registration, since the hook stays installed throughout the loop.
        GlobalPrefsObjectBase::ShutdownAll(false);
        PreferenceBoundValues::RegisterAll();
        MakePreferences();
        HookCalls().clear();
        EXPECT_EQ(c.mpRead(), c.mDefault);
        c.mpStore(Prefs(), c.mKey, c.mStored);
        GlobalPrefsObjectBase::InitializeAll();
        EXPECT_EQ(c.mpRead(), c.mStored);
        c.mpStore(Prefs(), c.mKey, c.mChanged);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(c.mpRead(), c.mChanged);
        // A reacting value is expected twice, once when the stored value is adopted and once for
        // the later change. For 0x6A9F07EB82EDCC95 these are the steps 2 to 3 and 3 to 0.
        const std::vector<uint64_t> reactions =
            c.mbReacts ? std::vector<uint64_t>{c.mKey, c.mKey} : std::vector<uint64_t>();
        EXPECT_EQ(HookCalls(), reactions);
    }
    GlobalPrefsObjectBase::ShutdownAll(false);
    PreferenceBoundValues::RegisterAll();
    EXPECT_TRUE(RenderPreferenceValues::IsVerticalSyncEnabled());
    EXPECT_EQ(RenderPreferenceValues::GetDOFQuality(), 2);
    EXPECT_EQ(RenderPreferenceValues::GetBokehQuality(), 3);
}

TEST_F(PreferenceBoundValuesTest, TheAmbientOcclusionResolutionInEffectReachesTheRenderLibrary) {
    // Full whenever deinterleaving is on (the default), else the resolution setting; a change of
    // either pushes it again and still reaches the render-settings hook.
    constexpr uint64_t kResolution = 0x1EECEB2E8B2266E4ull;
    constexpr uint64_t kDeinterleaving = 0x4B47D1E9DB10E5A9ull;
    // Stores both settings each time, even when only one differs. The unchanged one causes no
    // call, so a test row can alter a single setting.
    const auto store = [this](int32_t resolution, int32_t deinterleaving) {
        Prefs().SetKeyValue<EnumHBAOResolution>(Symbol(kResolution),
                                                PreferenceEnum<EnumHBAOResolution>(resolution));
        Prefs().SetKeyValue<EnumHBAODeinterleaving>(Symbol(kDeinterleaving),
                                                    PreferenceEnum<EnumHBAODeinterleaving>(deinterleaving));
    };
    // With nothing stored, deinterleaving is on and the resolution in effect is 0, full.
    EXPECT_EQ(RenderPreferenceValues::GetHBAOResolution(), 0);
    store(2, 0);
    GlobalPrefsObjectBase::InitializeAll();
    EXPECT_EQ(RenderPreferenceValues::GetHBAOResolution(), 2);
    // Both stored values differ from their defaults, so both keys arrive. They come in
    // registration order, in which the resolution's key stands before the deinterleaving key.
    EXPECT_EQ(HookCalls(), (std::vector<uint64_t>{kResolution, kDeinterleaving}));

    // Rows build on each other, starting from resolution 2 with deinterleaving 0, and each changes
    // exactly one setting. Row one turns deinterleaving on and 2 becomes 0; row two changes the
    // resolution to 1 but 0 stays in effect; row three turns deinterleaving off and the 1 shows. A
    // push missing from either setting's callback would therefore be noticed.
    const struct {
        int32_t mResolution;
        int32_t mDeinterleaving;
        int32_t mInEffect;
    } changes[] = {{2, 1, 0}, {1, 1, 0}, {1, 0, 1}, {0, 0, 0}, {2, 0, 2}};
    for (const auto& c : changes) {
        store(c.mResolution, c.mDeinterleaving);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(RenderPreferenceValues::GetHBAOResolution(), c.mInEffect)
            << c.mResolution << " " << c.mDeinterleaving;
    }

    // The last row leaves 2 in effect, so the 0 below shows that registration also resets this
    // derived copy.
    GlobalPrefsObjectBase::ShutdownAll(false);
    PreferenceBoundValues::RegisterAll();
    EXPECT_EQ(RenderPreferenceValues::GetHBAOResolution(), 0);
}

// The setting drives a static flag of NodeListener, which outlasts the values' registration. The
// test follows it on at start-up, off by a callback, and on again before the final shut-down, so
// that the closing false proves the reset.
TEST_F(PreferenceBoundValuesTest, IgnoringStaticMeshChangesSwitchesBlockingOff) {
    Prefs().SetKeyValue<bool>(Symbol(0xB438A8E4A65E3F59ull), true);
    GlobalPrefsObjectBase::InitializeAll();
    EXPECT_TRUE(NodeListener::IsBlockingDisabled());
    Prefs().SetKeyValue<bool>(Symbol(0xB438A8E4A65E3F59ull), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(NodeListener::IsBlockingDisabled());
    Prefs().SetKeyValue<bool>(Symbol(0xB438A8E4A65E3F59ull), true);
    PropertySet::ProcessPendingCallbacks();
    GlobalPrefsObjectBase::ShutdownAll(false);
    PreferenceBoundValues::RegisterAll();
    EXPECT_FALSE(NodeListener::IsBlockingDisabled());
}

TEST_F(PreferenceBoundValuesTest, ARestartKeepsRegistrationAndValuesAFinalShutdownEndsThem) {
    Prefs().SetKeyValue<float>(Symbol(0xB7CE66FEAA96008Dull), 0.5f);
    GlobalPrefsObjectBase::InitializeAll();
    EXPECT_EQ(Values().mLevelIntensity.Get(), 0.5f);

    // The argument true marks a restart: the lists stay filled and the values keep what they hold,
    // but they stop following the preferences.
    GlobalPrefsObjectBase::ShutdownAll(true);
    EXPECT_EQ(GlobalPrefsObjectBase::GetCount(), PreferenceBoundValues::kValueCount);
    EXPECT_EQ(GlobalPrefsObjectBase::GetCategoryCount(PreferenceBoundValues::kRenderCategory), 53);
    // Detached: a change of the old preferences no longer arrives.
    Prefs().SetKeyValue<float>(Symbol(0xB7CE66FEAA96008Dull), 0.25f);
    PropertySet::ProcessPendingCallbacks();
    // The old set still exists and its callbacks have been processed, so 0.25 stays out only
    // because the value was detached.
    EXPECT_EQ(Values().mLevelIntensity.Get(), 0.5f);

    // The next run's preferences lack the key: the previous run's value stays.
    MakePreferences();
    // The value is still registered, so this call must leave its 0.5 alone. A reset here would
    // give 1.0, and the empty new set could not bring 0.5 back.
    PreferenceBoundValues::RegisterAll();
    GlobalPrefsObjectBase::InitializeAll();
    EXPECT_EQ(Values().mLevelIntensity.Get(), 0.5f);

    GlobalPrefsObjectBase::ShutdownAll(false);
    EXPECT_EQ(GlobalPrefsObjectBase::GetCount(), 0);
    EXPECT_EQ(GlobalPrefsObjectBase::GetFirst(), nullptr);
    // Goes through every category, including those the bound values do not use, because each has a
    // count and a first pointer of its own to be cleared.
    for (int32_t category = 0; category < GlobalPrefsObjectBase::kCategoryCount; ++category) {
        EXPECT_EQ(GlobalPrefsObjectBase::GetCategoryCount(category), 0);
        EXPECT_EQ(GlobalPrefsObjectBase::GetFirstOfCategory(category), nullptr);
    }
    PreferenceBoundValues::RegisterAll();
    EXPECT_EQ(GlobalPrefsObjectBase::GetCount(), PreferenceBoundValues::kValueCount);
    // Only now, after a final shut-down and a new registration, does the default 1.0 replace the
    // kept 0.5.
    EXPECT_EQ(Values().mLevelIntensity.Get(), 1.0f);
}

// Guards the case where value and copy could drift apart. If a restart put the vertical sync copy
// back to true while the value stayed false, the stored false would equal the value, nothing would
// be pushed, and the copy would remain wrong.
TEST_F(PreferenceBoundValuesTest, ARestartKeepsTheCopiesOfTheKeptValues) {
    // The saved preferences hold values other than the defaults; the restart reads the same
    // file again, so attaching finds nothing that differs and pushes nothing.
    auto store = [](PropertySet& set) {
        // Each value stored here differs from its default, for example antialias type 2 instead of
        // 7 and bokeh quality 0 instead of 3, so a copy that fell back to its default would show.
        set.SetKeyValue<bool>(Symbol(0x1390E228077804ABull), false);
        set.SetKeyValue<bool>(Symbol(0xBA4BF9CA74D261B6ull), false);
        set.SetKeyValue<bool>(Symbol(0x9B32851CBA0EA8EFull), true);
        set.SetKeyValue<EnumRenderAntialiasType>(Symbol(0xC276CCEFB65C7B80ull),
                                                 PreferenceEnum<EnumRenderAntialiasType>(2));
        set.SetKeyValue<EnumDOFQualityLevel>(Symbol(0x6A9F07EB82EDCC95ull),
                                             PreferenceEnum<EnumDOFQualityLevel>(1));
        set.SetKeyValue<EnumBokehQualityLevel>(Symbol(0xB452EA64050F5DADull),
                                               PreferenceEnum<EnumBokehQualityLevel>(0));
        set.SetKeyValue<bool>(Symbol(0xB438A8E4A65E3F59ull), true);
    };
    // Runs after both start-ups with the same expectations. The trace text tells which of the two
    // a failure belongs to.
    auto expectStored = [](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(RenderPreferenceValues::IsVerticalSyncEnabled());
        EXPECT_FALSE(RenderPreferenceValues::UseMeshBatchFeature());
        EXPECT_TRUE(RenderPreferenceValues::UseShadowAlphaTest());
        EXPECT_EQ(RenderPreferenceValues::GetAntiAliasingType(), 2);
        EXPECT_EQ(RenderPreferenceValues::GetDOFQuality(), 1);
        EXPECT_EQ(RenderPreferenceValues::GetBokehQuality(), 0);
        EXPECT_TRUE(NodeListener::IsBlockingDisabled());
    };
    store(Prefs());
    GlobalPrefsObjectBase::InitializeAll();
    expectStored("first run");

    // The new set is filled before InitializeAll, as if the same preferences had been loaded
    // again. RegisterAll runs in between on values that are still registered and must not touch
    // the copies.
    GlobalPrefsObjectBase::ShutdownAll(true);
    MakePreferences();
    store(Prefs());
    PreferenceBoundValues::RegisterAll();
    GlobalPrefsObjectBase::InitializeAll();
    expectStored("after the restart");

    // A final shut-down: the next registration starts from the defaults, copies included.
    GlobalPrefsObjectBase::ShutdownAll(false);
    PreferenceBoundValues::RegisterAll();
    EXPECT_TRUE(RenderPreferenceValues::IsVerticalSyncEnabled());
    EXPECT_EQ(RenderPreferenceValues::GetAntiAliasingType(), 7);
    EXPECT_FALSE(NodeListener::IsBlockingDisabled());
}

TEST_F(PreferenceBoundValuesTest, AnObjectOfItsOwnRegistersAtTheEndAndLeavesWhenDestroyed) {
    int32_t changes = 0;
    // The change callback captures nothing, so it counts through this static pointer, which must
    // point to the local counter before the object below can report a change.
    static int32_t* sChanges;
    sChanges = &changes;
    {
        // Registers itself on construction, in category 6 under key 0x1234 with the default 10.
        // The inner scope ends its life before the final checks.
        GlobalPrefsObject<int32_t> own(6, 0x1234, 10, [](const int32_t*) { ++*sChanges; });
        EXPECT_EQ(GlobalPrefsObjectBase::GetCount(), PreferenceBoundValues::kValueCount + 1);
        // No bound value uses category 6, so the new object is the first of its list.
        EXPECT_EQ(GlobalPrefsObjectBase::GetFirstOfCategory(6), &own);
        Prefs().SetKeyValue<int32_t>(Symbol(0x1234ull), 10);
        GlobalPrefsObjectBase::InitializeAll();
        EXPECT_EQ(changes, 0); // the same value: no change
        Prefs().SetKeyValue<int32_t>(Symbol(0x1234ull), 11);
        // Moving from 10 to 11 is the first real difference, so the callback runs exactly once.
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(own.Get(), 11);
        EXPECT_EQ(changes, 1);
        // Detaches the object from its key but, being a restart, leaves it registered. Removing it
        // from the lists is thus left to its destructor, which the checks after the scope confirm.
        GlobalPrefsObjectBase::ShutdownAll(true);
    }
    EXPECT_EQ(GlobalPrefsObjectBase::GetCount(), PreferenceBoundValues::kValueCount);
    EXPECT_EQ(GlobalPrefsObjectBase::GetCategoryCount(6), 0);
}

} // namespace
} // namespace bound_values_test

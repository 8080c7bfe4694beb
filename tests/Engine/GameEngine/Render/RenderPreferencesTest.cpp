// The render preferences: the reads and their defaults, the depth-of-field blur limit and the
// effective ambient-occlusion resolution as tables, and the handlers reached through the
// preference keys: adoption of a stored anti-aliasing type with a configuration (objects dirty
// first, then the frame tables rebuilt with the new type), nothing without one, no handler for
// an unchanged value, the dirty mask of the light-group rule, the lighting settings refreshing
// the open scenes' lights, the legacy-leading rule laying markup text out again, values of
// another class or NaN ignored, and the intensity written back even when unchanged.
#include "GameEngine/Render/RenderPreferences.h"

#include "Engine/GameEngine/Render/RenderObjectTestSupport.h"
#include "Engine/GameEngine/Render/Text/TextTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/GlobalPrefsObject.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "GameEngine/Render/Text/RenderObject_Text2.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace render_preferences_test {
namespace {

// What the configuration calls saw: each rebuild with the anti-aliasing type the configuration
// answered then and the dirty mask the watched object had then.
struct Rebuild {
    int32_t mAntiAliasingType;
    uint32_t mObjectDirty;
    // EXPECT_EQ compares whole vectors of records, so the order and number of rebuilds are checked
    // along with their contents.
    bool operator==(const Rebuild&) const = default;
};
// The configuration calls are lambdas that capture nothing, so what they record and answer is kept
// at namespace scope. SetUp resets it, or one test's rebuilds would count in the next.
std::vector<Rebuild> gRebuilds;
bool gConfigurationExists = false;
// Not owned: it points at the fixture's mpObject. The rebuild call dereferences it without a
// check, so it must be set whenever a rebuild can run.
RenderObjectInterface* gpWatched = nullptr;

class RenderPreferencesTest : public render_object_test::RenderSceneFixture {
protected:
    // Builds a scene with one watched object and an empty preference set. InitializeAll is left to
    // the tests, so one can read the defaults without it and another can store a value before it.
    void SetUp() override {
        RenderSceneFixture::SetUp();
        // Start from the defaults, as a fresh process would.
        PreferenceBoundValues::RegisterAll();
        // The shutdown drops what an earlier test left behind, and registration is then repeated
        // so that the handlers are installed on objects registered after it.
        GlobalPrefsObjectBase::ShutdownAll(false);
        PreferenceBoundValues::RegisterAll();
        RenderPreferences::InstallHandlers();
        gRebuilds.clear();
        gConfigurationExists = false;
        // The first call answers whether a configuration exists, the second stands in for
        // rebuilding the frame tables. gConfigurationExists is read at each call, so a test can
        // switch it on after SetUp.
        RenderPreferences::SetConfigurationCalls(
            {[] { return gConfigurationExists; },
             [] {
                 // Both values are sampled during the rebuild, which is how the order becomes
                 // visible: a rebuild that ran before the type was stored or the objects were
                 // marked would record the old type or a mask of 0.
                 gRebuilds.push_back({RenderConfig::GetAntiAliasingType(), gpWatched->mRenderDirty});
             }});
        Scene::GetOpenScenes().push_back(*mpScene);
        Ptr<Scene> scene(mpScene.get());
        mpObject = std::make_unique<RenderObjectInterface>(scene, 0u, 0);
        // The tests compare exact masks such as 0, 72 and 511, so nothing set during construction
        // may remain.
        mpObject->ClearAllDirtyFlags();
        gpWatched = mpObject.get();
        mpPreferences = std::make_unique<PropertySet>();
        Handle<PropertySet> handle;
        mpPreferences->GetHandle(handle);
        // GameEngine is given only a handle; the fixture keeps the set itself, which is why a test
        // can still inspect it after taking the preferences away.
        GameEngine::SetPreferences(handle);
    }
    // Undoes SetUp from the users down to what they use: the preference objects are shut down
    // while their property set still exists, the recording call is removed before gpWatched is
    // cleared, and the object goes before its scene.
    void TearDown() override {
        GlobalPrefsObjectBase::ShutdownAll(false);
        PreferenceBoundValues::SetRenderSettingsHook(nullptr);
        RenderPreferences::SetConfigurationCalls({});
        RenderConfig::ClearTestAnswers();
        GameEngine::SetPreferences(Handle<PropertySet>());
        mpPreferences.reset();
        gpWatched = nullptr;
        mpObject.reset();
        // The render library's copies are shared by the whole process. Without the reset, a
        // depth-of-field quality of 1 set here would be the starting value of the next test.
        RenderPreferenceValues::Reset();
        RenderSceneFixture::TearDown();
    }
    PropertySet& Prefs() { return *mpPreferences; }
    static PreferenceBoundValues& Values() { return PreferenceBoundValues::Get(); }
    // Changes a key as a running game would and runs the pending callbacks before returning, so
    // the caller can check the effects on the next line. T must be the class the key expects, as a
    // value of another class is ignored.
    template <class T>
    void Change(uint64_t key, const T& value) {
        Prefs().SetKeyValue<T>(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }

    std::unique_ptr<RenderObjectInterface> mpObject;
    std::unique_ptr<PropertySet> mpPreferences;
};

// InitializeAll is not called here, so the answers come from the registered values alone and no
// property set has been read.
TEST_F(RenderPreferencesTest, ReadsAnswerTheDefaults) {
    EXPECT_EQ(RenderPreferences::GetDOFQuality(), 2);
    EXPECT_EQ(RenderPreferences::GetBokehQuality(), 3);
    EXPECT_EQ(RenderPreferences::GetHBAOQuality(), 3);
    EXPECT_EQ(RenderPreferences::GetGlowQuality(), 0);
    EXPECT_EQ(RenderPreferences::GetHBAOScale(), 1.0f);
    EXPECT_EQ(RenderPreferences::GetTAAMaxFrameTime(), 0.1f);
    EXPECT_EQ(RenderPreferences::GetLevelWhite(), 1.0f);
    EXPECT_EQ(RenderPreferences::GetLevelBlack(), 0.0f);
    EXPECT_EQ(RenderPreferences::GetIntensity(), 1.0f);
    EXPECT_EQ(RenderPreferences::GetMidLevelIntensity(), 1.0f);
    // Near and far alternate for low, medium and high quality, and the radius halves at each step:
    // 0.1, 0.05, 0.025.
    const float radii[] = {
        RenderPreferences::GetDOFNearRadiusLow(),    RenderPreferences::GetDOFFarRadiusLow(),
        RenderPreferences::GetDOFNearRadiusMedium(), RenderPreferences::GetDOFFarRadiusMedium(),
        RenderPreferences::GetDOFNearRadiusHigh(),   RenderPreferences::GetDOFFarRadiusHigh()};
    EXPECT_EQ(std::vector<float>(std::begin(radii), std::end(radii)),
              (std::vector<float>{0.1f, 0.1f, 0.05f, 0.05f, 0.025f, 0.025f}));
    EXPECT_EQ(RenderPreferences::GetTemporalPassSetting(), 2);
    // Gathered in a fixed order, so a mismatch is found by position: the ninth, the light-group
    // selection rule, is true, and the tenth, legacy leading, is false. Later tests set the
    // opposite values to cause a real change.
    const bool switches[] = {
        RenderPreferences::IsVerticalSyncEnabled(),      RenderPreferences::IsDOFLegacyBlend(),
        RenderPreferences::IgnoreStaticMeshChanges(),    RenderPreferences::KeepDefaultLightGroup(),
        RenderPreferences::UseMeshBatchFeature(),        RenderPreferences::UseShadowAlphaTest(),
        RenderPreferences::UseLightKind2Value(),         RenderPreferences::UseEnvironmentLightSecondTerm(),
        RenderPreferences::GetLightGroupSelectionRule(), RenderPreferences::GetTextLegacyLeading(),
        RenderPreferences::GetCameraInputGate()};
    EXPECT_EQ(std::vector<bool>(std::begin(switches), std::end(switches)),
              (std::vector<bool>{true, false, false, true, true, false, true, true, true, false, false}));
}

TEST_F(RenderPreferencesTest, LimitDOFBlurRadiusScalesOrClampsByQuality) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        bool mbScale;
        int32_t mQuality;
        float mRadius;
        float mExpected;
    };
    // The scaled results fit the radius held to 0 to 48, then multiplied by the quality's limit
    // over 48: at quality 2, 12 becomes 12 * 32 / 48 = 8, and 60 becomes 48 * 32 / 48 = 32.
    // Clamping only cuts at the limit, so 20 stays 20. Quality 0 differs between the modes:
    // scaling gives 0, clamping keeps 60. An unknown quality changes nothing, not even the sign of
    // -5.
    const Case cases[] = {
        // Scaling by quality (the default), limits 24, 32 and 48.
        {true, 1, 60.0f, 24.0f},
        {true, 2, 60.0f, 32.0f},
        {true, 3, 60.0f, 48.0f},
        {true, 0, 60.0f, 0.0f},
        {true, 1, 24.0f, 12.0f}, // half the high limit: half the low one
        {true, 2, 12.0f, 8.0f},
        {true, 3, 30.0f, 30.0f},
        {true, 1, -5.0f, 0.0f},
        {true, 3, -5.0f, 0.0f},
        {true, 4, 60.0f, 60.0f}, // an unknown quality keeps the radius
        {true, 1, nan, 0.0f},
        // Clamping.
        {false, 0, 60.0f, 60.0f},
        {false, 1, 60.0f, 24.0f},
        {false, 2, 60.0f, 32.0f},
        {false, 3, 60.0f, 48.0f},
        {false, 2, 20.0f, 20.0f},
        {false, 1, -5.0f, 0.0f},
        {false, 7, -5.0f, -5.0f},
    };
    GlobalPrefsObjectBase::InitializeAll();
    for (const Case& c : cases) {
        // Both settings carry over from one case to the next, so each case writes both before it
        // measures.
        Change<bool>(0x64ACEF819AFAB5A5ull, c.mbScale);
        Change<EnumDOFQualityLevel>(RenderPreferences::kKeyDOFQuality,
                                    PreferenceEnum<EnumDOFQualityLevel>(c.mQuality));
        EXPECT_EQ(RenderPreferences::LimitDOFBlurRadius(c.mRadius), c.mExpected)
            << "scale " << c.mbScale << ", quality " << c.mQuality << ", radius " << c.mRadius;
    }
}

TEST_F(RenderPreferencesTest, DeinterleavingForcesFullAmbientOcclusionResolution) {
    struct Case {
        int32_t mDeinterleaving;
        int32_t mResolution;
        int32_t mExpected;
    };
    // The defaults (4x, half) answer full.
    EXPECT_EQ(RenderPreferences::GetEffectiveHBAOResolution(), 0);
    // With deinterleaving at 1 or 2 the stored resolution is overridden by 0; at 0 it passes
    // through, so resolution 2 gives 0 in the second case and 2 in the fourth.
    const Case cases[] = {{2, 1, 0}, {1, 2, 0}, {0, 1, 1}, {0, 2, 2}, {0, 0, 0}};
    GlobalPrefsObjectBase::InitializeAll();
    for (const Case& c : cases) {
        Change<EnumHBAODeinterleaving>(RenderPreferences::kKeyHBAODeinterleaving,
                                       PreferenceEnum<EnumHBAODeinterleaving>(c.mDeinterleaving));
        Change<EnumHBAOResolution>(RenderPreferences::kKeyHBAOResolution,
                                   PreferenceEnum<EnumHBAOResolution>(c.mResolution));
        EXPECT_EQ(RenderPreferences::GetEffectiveHBAOResolution(), c.mExpected)
            << "deinterleaving " << c.mDeinterleaving << ", resolution " << c.mResolution;
    }
}

TEST_F(RenderPreferencesTest, NegativeTemporalPassSettingsReadAsZero) {
    GlobalPrefsObjectBase::InitializeAll();
    // The pairs cover both sides of the boundary: -3 is raised to 0, while 0 and 5 come back as
    // stored.
    for (const auto& [stored, expected] : {std::pair{-3, 0}, std::pair{0, 0}, std::pair{5, 5}}) {
        Change<int32_t>(0x1DD69F4DE6386C35ull, stored);
        EXPECT_EQ(RenderPreferences::GetTemporalPassSetting(), expected) << stored;
    }
}

TEST_F(RenderPreferencesTest, AStoredAntialiasTypeIsAdoptedMarksObjectsDirtyThenRebuildsWithIt) {
    // RenderConfig is given fixed answers before anything loads, so the type recorded by the
    // rebuild does not depend on the machine running the test.
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    gConfigurationExists = true;
    // Written directly and not through Change, because the value has to be in the set before
    // InitializeAll: this is the path of a preference loaded at start, not one changed later.
    Prefs().SetKeyValue<EnumRenderAntialiasType>(Symbol(RenderPreferences::kKeyAntialiasType),
                                                 PreferenceEnum<EnumRenderAntialiasType>(2));
    // Exactly one record must result, {2, 511}: type 2 is already answered and the nine lowest
    // dirty bits are already set when the rebuild runs.
    GlobalPrefsObjectBase::InitializeAll();
    EXPECT_EQ(Values().mAntialiasType.Get().mVal, 2);
    // The objects were dirty before the tables were rebuilt, and the rebuild saw SMAA.
    EXPECT_EQ(gRebuilds, (std::vector<Rebuild>{{2, 511u}}));
    // The object was marked once for the adoption, not a second time by the rebuild.
    EXPECT_EQ(mpObject->mStructureChangeCount, 1u);
}

TEST_F(RenderPreferencesTest, WithoutAConfigurationTheAntialiasTypeMarksAndRebuildsNothing) {
    GlobalPrefsObjectBase::InitializeAll();
    Change<EnumRenderAntialiasType>(RenderPreferences::kKeyAntialiasType,
                                    PreferenceEnum<EnumRenderAntialiasType>(2));
    Change<EnumDOFQualityLevel>(RenderPreferences::kKeyDOFQuality, PreferenceEnum<EnumDOFQualityLevel>(1));
    // The missing configuration holds back only the marking and rebuilding; the new values still
    // reach the render library's copies.
    EXPECT_EQ(RenderPreferenceValues::GetAntiAliasingType(), 2);
    EXPECT_EQ(RenderPreferenceValues::GetDOFQuality(), 1);
    EXPECT_TRUE(gRebuilds.empty());
    EXPECT_EQ(mpObject->mRenderDirty, 0u);

    // The default calls: no quality level, no configuration.
    RenderPreferences::SetConfigurationCalls({});
    // Going from 2 to 1 is a real change, so the handler does run and has to cope with calls that
    // were left empty.
    Change<EnumRenderAntialiasType>(RenderPreferences::kKeyAntialiasType,
                                    PreferenceEnum<EnumRenderAntialiasType>(1));
    EXPECT_EQ(mpObject->mRenderDirty, 0u);
}

TEST_F(RenderPreferencesTest, FrameTableSettingsRebuildOnlyOnARealChange) {
    // Needed for the empty result below to mean anything: without a configuration no rebuild would
    // be recorded, changed value or not.
    gConfigurationExists = true;
    GlobalPrefsObjectBase::InitializeAll();
    // The value it already has: no handler.
    Change<EnumDOFQualityLevel>(RenderPreferences::kKeyDOFQuality, PreferenceEnum<EnumDOFQualityLevel>(2));
    // The key is new to the property set, but its value 2 equals the default already held, so the
    // comparison is with the held value and not with the key's presence.
    EXPECT_TRUE(gRebuilds.empty());

    struct Case {
        uint64_t mKey;
        int32_t mValue;
    };
    // Each value must differ from the one held or its handler would stay silent. The quality
    // defaults are 2 for depth of field, 3 for bokeh, 0 for glow and 3 for ambient occlusion;
    // depth of field is still 2 after the write above.
    const Case cases[] = {
        {RenderPreferences::kKeyDOFQuality, 3},     {RenderPreferences::kKeyBokehQuality, 1},
        {RenderPreferences::kKeyGlowQuality, 2},    {RenderPreferences::kKeyHBAOQuality, 0},
        {RenderPreferences::kKeyHBAOResolution, 2}, {RenderPreferences::kKeyHBAODeinterleaving, 0},
        {RenderPreferences::kKeyRenderSetting2, 4}};
    for (const Case& c : cases) {
        gRebuilds.clear();
        // The value's class is a template argument and must match the key, so the key picks the
        // enumeration at run time. A plain int for an enumeration key would be ignored as a value
        // of another class.
        switch (c.mKey) {
        case RenderPreferences::kKeyDOFQuality:
            Change(c.mKey, PreferenceEnum<EnumDOFQualityLevel>(c.mValue));
            break;
        case RenderPreferences::kKeyBokehQuality:
            Change(c.mKey, PreferenceEnum<EnumBokehQualityLevel>(c.mValue));
            break;
        case RenderPreferences::kKeyGlowQuality:
            Change(c.mKey, PreferenceEnum<EnumGlowQualityLevel>(c.mValue));
            break;
        case RenderPreferences::kKeyHBAOQuality:
            Change(c.mKey, PreferenceEnum<EnumHBAOQualityLevel>(c.mValue));
            break;
        case RenderPreferences::kKeyHBAOResolution:
            Change(c.mKey, PreferenceEnum<EnumHBAOResolution>(c.mValue));
            break;
        case RenderPreferences::kKeyHBAODeinterleaving:
            Change(c.mKey, PreferenceEnum<EnumHBAODeinterleaving>(c.mValue));
            break;
        default:
            Change<int32_t>(c.mKey, c.mValue);
            break;
        }
        // One change gives one rebuild, neither none nor several; the list is cleared before each
        // case so the counts do not add up.
        EXPECT_EQ(gRebuilds.size(), 1u) << std::hex << c.mKey;
    }
    // Only the anti-aliasing type marks objects dirty.
    EXPECT_EQ(mpObject->mRenderDirty, 0u);
    // The render library's copies follow.
    EXPECT_EQ(RenderPreferenceValues::GetDOFQuality(), 3);
    EXPECT_EQ(RenderPreferenceValues::GetBokehQuality(), 1);
}

TEST_F(RenderPreferencesTest, TheLightGroupRuleMarksObjectsAndLightAndTextSettingsReachNoObject) {
    GlobalPrefsObjectBase::InitializeAll();
    Change<bool>(RenderPreferences::kKeyLightGroupSelectionRule, false);
    // 72 is 64 + 8, so just two bits are set, unlike the 511 of an anti-aliasing change. The scene
    // carries the same mask.
    EXPECT_EQ(mpObject->mRenderDirty, 72u);
    EXPECT_EQ(mpObject->mStructureChangeCount, 1u);
    EXPECT_EQ(mpScene->GetRenderDirty(), 72u);

    // Cleared so that the 0 expected at the end shows that the three following changes add
    // nothing, and not that they repeat bits already set.
    mpObject->ClearAllDirtyFlags();
    Change<bool>(RenderPreferences::kKeyKeepDefaultLightGroup, false);
    Change<bool>(RenderPreferences::kKeyLightKind2Value, false);
    Change<bool>(RenderPreferences::kKeyTextLegacyLeading, true);
    EXPECT_FALSE(RenderPreferences::KeepDefaultLightGroup());
    EXPECT_FALSE(RenderPreferences::UseLightKind2Value());
    EXPECT_TRUE(RenderPreferences::GetTextLegacyLeading());
    EXPECT_EQ(mpObject->mRenderDirty, 0u);
    EXPECT_TRUE(gRebuilds.empty());
}

// The legacy-leading setting lays every markup text object out again: with it on, a line's
// height leaves the leading out.
TEST_F(RenderPreferencesTest, TheLegacyLeadingSettingLaysMarkupTextOutAgain) {
    GlobalPrefsObjectBase::InitializeAll();
    RegisterRenderTypes();
    text_test::CacheTenUnitFont();
    Ptr<Scene> scene(mpScene.get());
    RenderObject_Text2 text(scene);
    TextLayout& layout = text.GetLayout();
    layout.SetFont(Handle<Font>("ten.font"));
    layout.SetLeading(2.0f);
    layout.SetText(String("a"));
    // EnsureValid lays the text out again only if something invalidated it, so a changed height
    // shows that the setting reached this existing layout. A missing page or line gives -1, which
    // matches no expected height.
    const auto lineHeight = [&] {
        layout.EnsureValid();
        const TextLayout::Page* page = layout.GetPage(0);
        return page != nullptr && !page->mLines.empty() ? page->mLines[0].mHeight : -1.0f;
    };
    // The leading of 2 doubles the line: 20 * 2 = 40. With legacy leading on, the factor drops out
    // and 20 remains.
    EXPECT_FLOAT_EQ(lineHeight(), 40.0f);
    Change<bool>(RenderPreferences::kKeyTextLegacyLeading, true);
    EXPECT_TRUE(layout.GetLegacyLeading());
    EXPECT_FLOAT_EQ(lineHeight(), 20.0f);
    // Switching back must restore 40, so the setting is followed in both directions.
    Change<bool>(RenderPreferences::kKeyTextLegacyLeading, false);
    EXPECT_FLOAT_EQ(lineHeight(), 40.0f);
}

// The two lighting settings make every light selection of the open scenes choose again.
TEST_F(RenderPreferencesTest, TheLightingSettingsRefreshTheOpenScenesLights) {
    GlobalPrefsObjectBase::InitializeAll();
    ObjectLightSelection selection;
    // The selection has to be attached to the open scene's light manager, since the refresh
    // reaches it from there.
    selection.Attach(mpScene->GetLightManager(), mpObject.get(), 2);
    for (uint64_t key :
         {RenderPreferences::kKeyKeepDefaultLightGroup, RenderPreferences::kKeyLightKind2Value}) {
        SCOPED_TRACE(key);
        // Sets by hand the state of a settled selection with one light chosen. It is repeated for
        // each key, or the second would find the selection already emptied and dirty and pass
        // without doing anything.
        selection.mDirty = 0;
        selection.mSlotCount = 1;
        Change<bool>(key, false); // both are on by default
        // A refresh drops the chosen lights and marks the selection, which leaves the new choice
        // to a later update.
        EXPECT_EQ(selection.mSlotCount, 0u);
        EXPECT_EQ(selection.mDirty, ObjectLightSelection::kDirtyBlock);
    }
}

TEST_F(RenderPreferencesTest, ValuesOfAnotherClassOrNaNAreIgnoredAndTheKeyStillFollowed) {
    // Stored before loading, so the mismatch is met by InitializeAll itself; the setting then
    // keeps its default of 2.
    Prefs().SetKeyValue<float>(Symbol(0x1DD69F4DE6386C35ull), 5.0f); // an int key
    GlobalPrefsObjectBase::InitializeAll();
    EXPECT_EQ(RenderPreferences::GetTemporalPassSetting(), 2);
    // The rejected value must not end the link between key and setting: an int written later to
    // the same key is taken.
    Change<int32_t>(0x1DD69F4DE6386C35ull, 5);
    EXPECT_EQ(RenderPreferences::GetTemporalPassSetting(), 5);

    Change<float>(0xF6A847D8D3A24968ull, 0.5f);
    EXPECT_EQ(RenderPreferences::GetHBAOScale(), 0.5f);
    // NaN has the right class but is refused as a value, so the 0.5 set just before stays.
    Change<float>(0xF6A847D8D3A24968ull, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(RenderPreferences::GetHBAOScale(), 0.5f);
}

TEST_F(RenderPreferencesTest, SetIntensityWritesTheKeyEvenWhenUnchanged) {
    GlobalPrefsObjectBase::InitializeAll();
    const Symbol key(RenderPreferences::kKeyLevelIntensity);
    // Loading does not write defaults into the property set, so the key is absent at first and its
    // later presence can only come from SetIntensity.
    ASSERT_EQ(Prefs().GetKeyValue<float>(key), nullptr);
    RenderPreferences::SetIntensity(1.0f);
    // Checked without running callbacks: SetIntensity writes the key at once, although 1.0 is the
    // value already held.
    ASSERT_NE(Prefs().GetKeyValue<float>(key), nullptr);
    EXPECT_EQ(*Prefs().GetKeyValue<float>(key), 1.0f);

    RenderPreferences::SetIntensity(0.75f);
    // The write also queues a callback for this same key. Running it must leave the intensity at
    // 0.75.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(RenderPreferences::GetIntensity(), 0.75f);
    EXPECT_EQ(*Prefs().GetKeyValue<float>(key), 0.75f);

    // Without loaded preferences only the value changes.
    GameEngine::SetPreferences(Handle<PropertySet>());
    RenderPreferences::SetIntensity(0.5f);
    EXPECT_EQ(RenderPreferences::GetIntensity(), 0.5f);
    // The fixture's set is still alive but no longer the engine's, so it keeps the 0.75 written
    // before while the setting moves on to 0.5.
    EXPECT_EQ(*Prefs().GetKeyValue<float>(key), 0.75f);
}

} // namespace
} // namespace render_preferences_test

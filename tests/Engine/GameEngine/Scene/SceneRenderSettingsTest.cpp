// Scene render settings: the binding order of the scene agent's keys, what each kind of render
// key setter stores (clamps, sign flags, handles, agent names, initial values), which setters
// mark render objects dirty and make the light manager, and the queries that combine the
// settings with the render configuration and the active camera's colour override.
#include "SceneTestSupport.h"

#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneInstData.h"
#include "GameEngine/Scene/SceneRenderSettings.h"
#include "Render/Device/K4Texture.h"
#include "Render/Frame/RenderConfig.h"

#include <set>
#include <string>
#include <vector>

namespace scene_render_settings_test {

using scene_test::SceneFixture;

// Fixture for the settings tests. A test opens a scene with OpenBoundScene, changes keys of the
// returned set with Set, and reads the outcome through Settings or the scene's queries, while
// sDirtyBits collects the dirty marks the changes cause.
class SceneRenderSettingsTest : public SceneFixture {
protected:
    // The base fixture comes first, then the module registry and the script manager, since
    // OpenBoundScene needs the registry's slots. The recorder is static and outlives a test, so it
    // is emptied here as well.
    void SetUp() override {
        SceneFixture::SetUp();
        AgentModuleRegistry::Initialize();
        ScriptManager::Initialize(false, false);
        sDirtyBits.clear();
        // The lambda captures nothing and so can write only to static storage. It also checks the
        // level of each mark, so a mark with a level other than 2 fails whichever test is running.
        SceneHooks::Get().mpMarkRenderObjectsDirty = [](Scene*, uint32_t bits, int32_t level) {
            sDirtyBits.push_back(bits);
            EXPECT_EQ(level, 2);
        };
    }
    // Undoes SetUp in reverse: scenes are closed while the module registry they draw on still
    // exists, and the base fixture goes last. Clearing the configuration answers here keeps them
    // from reaching the next test even if one ends early.
    void TearDown() override {
        RenderConfig::ClearTestAnswers();
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        SceneFixture::TearDown();
    }

    // An open scene whose scene agent inherits the scene module's file; its agent's set.
    PropertySet* OpenBoundScene(const std::string& name) {
        const Handle<PropertySet>& module = AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_Scene);
        // The module's set is put in the cache only when nothing is loaded under its file name, so
        // a test that opens two scenes uses the same set for both. The set is newly constructed
        // and given no keys, which lets the settings keep their initial values until a test sets a
        // key.
        if (!module.IsLoaded()) {
            HandleObjectCache::SetCachedObject(
                Symbol(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_Scene)),
                new PropertySet, GetMetaClassDescription<PropertySet>());
        }
        mpScene = MakeScene(name);
        // The agent takes the scene's own name, and that is the agent GetSceneAgent is expected to
        // give once the scene is open.
        mpScene->AddAgent(String(name.c_str()), module);
        // The request is only queued; the processing call on the next line opens the scene. It is
        // a synchronous add without callbacks, so a single pass is enough, even with a delta of 0.
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        Scene::ProcessPendingRequests(0.0f);
        EXPECT_NE(mpScene->GetSceneAgent(), nullptr);
        return mpScene->GetSceneAgent()->GetAgentProps();
    }
    template <typename T>
    void Set(PropertySet* props, const char* key, const T& value) {
        // T is deduced from the argument, so the literal decides the type stored under the key:
        // 3.0f stores a float, 500 an int and true a bool. Text and handles have to be passed as
        // String or Handle objects.
        props->SetKeyValue(Symbol(key), value);
        // A changed key reaches the scene's setter through a pending callback. Without this call a
        // check right after Set would still read the old field.
        PropertySet::ProcessPendingCallbacks();
    }
    // Gives a reference into the scene, so a test can fetch it once and see later changes through
    // it. OpenBoundScene must have run first, since mpScene is null until then.
    const SceneRenderSettings& Settings() const { return mpScene->GetRenderSettings(); }

    // One entry for each mark, in the order they come, so its size tells how many times the render
    // objects were marked.
    static inline std::vector<uint32_t> sDirtyBits;
    // The scene opened last by OpenBoundScene; a second call in the same test replaces it.
    Scene* mpScene = nullptr;
};

// The scene keys, the audio keys, the two preload keys, the render groups, then the frame
// buffer, specular, HDR lightmap, camera cut and scissor keys, the colour lookup last.
TEST_F(SceneRenderSettingsTest, KeysBindInTheSceneOrder) {
    std::vector<std::string> keys;
    for (int32_t i = 0; i < SceneInstData::GetBoundKeyCount(); ++i) {
        keys.emplace_back(SceneInstData::GetBoundKey(i));
    }
    // The three groups add up to 219 keys. Binding one more key, or dropping one, has to be
    // matched here.
    EXPECT_EQ(keys.size(), 20u + 11u + 188u);
    // A set drops duplicates, so its size equals the list's only when no key occurs twice. The
    // index lookups below depend on this, because they stop at the first match.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << "a key is bound twice";
    auto at = [&](const char* key) {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                return static_cast<int32_t>(i);
            }
        }
        // A missing key is reported by name and the search goes on with -1, so one run of the test
        // can list several missing keys.
        ADD_FAILURE() << key << " is not bound";
        return -1;
    };
    // Each key follows the one before it directly.
    const std::vector<std::vector<const char*>> runs = {
        {"Scene Input Enabled", "Scene Audio: Listener"},
        {"Scene Audio Event Banks", "Scene Preloadable", "Scene Preload Shaders", "After Effects Enabled"},
        {"FX Levels Intensity HDR", "FX Tonemap Type"},
        {"FX Tonemap RGB Far Signs", "FX Bloom Threshold", "FX Bloom Intensity",
         "FX Ambient Occlusion Enabled"},
        {"FX Ambient Occlusion Lightmap", "FX DOF Enabled"},
        {"FX Vignette Corners", "HBAO Enabled"},
        {"HBAO Blur Sharpness", "Screen Space Lines - Enabled"},
        {"Sun Shafts - Position Agent Name", "Fog Enabled"},
        {"Wind Gust Separation Exponent", "LightEnv Reflection Enabled"},
        {"EnvLight Shadow Gobo Texture", "FX Brush DOF Enable"},
        {"FX Brush Far Plane Max Scale", "Frame Buffer Scale Override", "Frame Buffer Scale Factor",
         "Specular Multiplier Enabled"},
        {"HDR lightmaps Intensity", "Camera Cut Position Threshold"},
        {"Viewport Scissor Bottom", "Scene Color - Lookup Texture"},
    };
    // The runs mostly cover the seams between groups: the first one demands that "Scene Audio:
    // Listener" has the index of "Scene Input Enabled" plus 1. A key inserted at a seam breaks its
    // run, while one inserted deep inside a group shows up only in the count.
    for (const auto& run : runs) {
        // Starts at 1 because the first key of a run has no predecessor to compare with.
        for (size_t i = 1; i < run.size(); ++i) {
            EXPECT_EQ(at(run[i]), at(run[i - 1]) + 1) << run[i] << " after " << run[i - 1];
        }
    }
    EXPECT_EQ(at("Ambient Color"), 0);
    EXPECT_EQ(keys.back(), "Scene Color - Lookup Intensity");
}

// An optional audio key the scene agent's set does not hold at binding is not followed when it
// appears later; one it holds is.
TEST_F(SceneRenderSettingsTest, AudioKeysAbsentAtBindingAreNotFollowed) {
    Scene::AudioEngineSettings& audio = Scene::GetAudioEngineSettings();
    // The audio settings are reached through a static accessor and shared between scenes, so the
    // whole struct is copied here and put back at the end. Otherwise 0.25 would stay behind for
    // later tests.
    const Scene::AudioEngineSettings saved = audio;
    audio.mMasterVolume = 0.25f;
    PropertySet* props = OpenBoundScene("audio.scene");
    // The scene is already open and bound when the key first appears, so 0.75 must not reach the
    // master volume, which keeps the 0.25 written before.
    Set(props, "Scene Audio: Master", 0.75f);
    EXPECT_EQ(audio.mMasterVolume, 0.25f);
    audio = saved;
}

// Reflection makes no binding record: New gives null, and a record made in place or copied is
// unbound, so destroying it touches no set.
TEST_F(SceneRenderSettingsTest, SceneInstDataRecordsMadeByReflectionAreUnbound) {
    MetaClassDescription* description = GetMetaClassDescription<SceneInstData>();
    EXPECT_EQ(MetaClassDescription::New(description), nullptr);
    // Raw storage with the record's size and alignment, so that construction and destruction go
    // through the reflection functions alone and no destructor runs a second time at the end of
    // the scope.
    alignas(SceneInstData) unsigned char first[sizeof(SceneInstData)];
    alignas(SceneInstData) unsigned char second[sizeof(SceneInstData)];
    MetaClassDescription::Construct(description, first);
    MetaClassDescription::CopyConstruct(description, second, first);
    // The test has no check after the copy: it passes when both destroy calls return. Destroying a
    // record that believed itself bound would reach for a set that does not exist.
    MetaClassDescription::Destroy(description, second);
    MetaClassDescription::Destroy(description, first);
}

// No key is set after the scene opens, so the fields show what the settings start with. Most of
// the expected values are not zero, so a field that was merely zeroed would be noticed.
TEST_F(SceneRenderSettingsTest, KeysTheSetDoesNotHoldKeepTheirInitialValues) {
    OpenBoundScene("initial.scene");
    const SceneRenderSettings& s = Settings();
    EXPECT_EQ(s.mNPRLinesBias, 12.5f);
    EXPECT_EQ(s.mTonemapType.mVal, 1);
    EXPECT_EQ(s.mTonemapRGBPivots, Vector3(0.1f, 0.1f, 0.1f));
    EXPECT_EQ(s.mDOFCoverageBoost, 1.5f);
    EXPECT_EQ(s.mFogAlpha, 1.0f);
    EXPECT_EQ(s.mPaperWhiteNits, 500.0f);
    EXPECT_EQ(s.mLightEnvShadowMaxUpdates, -1);
    EXPECT_EQ(s.mHDRLightmapsIntensity, 1.0f);
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its commas and pass too many arguments to the macro.
    EXPECT_EQ(s.mGlowClearColor, (Color{0, 0, 0, 1}));
    // Opening a scene makes no light manager by itself; the tests further down rely on this when
    // they check which keys make one.
    EXPECT_FALSE(mpScene->HasLightManager());
}

// What each kind of setter stores: clamps come before the store, signs become flags, every
// other value is kept as given.
TEST_F(SceneRenderSettingsTest, SettersClampFlagOrStoreAsGiven) {
    PropertySet* props = OpenBoundScene("store.scene");
    const SceneRenderSettings& s = Settings();
    // Names a key, the value to give it and the field that must change. The pointer to member lets
    // one loop read a different field in each case.
    struct FloatCase {
        const char* mpKey;
        float mValue;
        const float SceneRenderSettings::*mpField;
        float mExpected;
    };
    const float tiny = SceneRenderSettings::kMinWhitePoint;
    // White points are raised to kMinWhitePoint, the other clamped tonemap keys to 0, and the rest
    // keep even negative values, so a weight of -2 stays -2. The NaN case fixes the form of the
    // clamp: NaN > tiny is false, so "value > tiny ? value : tiny" gives tiny, whereas "value <
    // tiny ? tiny : value" would store the NaN.
    const FloatCase floats[] = {
        {"FX Tonemap White Point", 0.0f, &SceneRenderSettings::mTonemapWhitePoint, tiny},
        {"FX Tonemap White Point", -4.0f, &SceneRenderSettings::mTonemapWhitePoint, tiny},
        {"FX Tonemap White Point", 2.5f, &SceneRenderSettings::mTonemapWhitePoint, 2.5f},
        {"FX Tonemap Far White Point", 0.0f, &SceneRenderSettings::mTonemapFarWhitePoint, tiny},
        {"FX Tonemap Far White Point", -1.0f, &SceneRenderSettings::mTonemapFarWhitePoint, tiny},
        {"FX Tonemap Intensity", -0.5f, &SceneRenderSettings::mTonemapIntensity, 0.0f},
        {"FX Tonemap Black Point", -0.5f, &SceneRenderSettings::mTonemapBlackPoint, 0.0f},
        {"FX Tonemap Far Filmic Toe Intensity", -3.0f, &SceneRenderSettings::mTonemapFarFilmicToeIntensity,
         0.0f},
        {"FX Tonemap White Point", std::numeric_limits<float>::quiet_NaN(),
         &SceneRenderSettings::mTonemapWhitePoint, tiny},
        {"FX TAA Weight", -2.0f, &SceneRenderSettings::mTAAWeight, -2.0f},
        {"FX Levels Black Point", -0.25f, &SceneRenderSettings::mLevelsBlackPoint, -0.25f},
        {"Glow Sigma Scale", 3.0f, &SceneRenderSettings::mGlowSigmaScale, 3.0f},
        {"Wind Gust Speed", -7.0f, &SceneRenderSettings::mWindGustSpeed, -7.0f},
        {"Scene Color - Lookup Intensity", 0.75f, &SceneRenderSettings::mColorLookupIntensity, 0.75f},
    };
    // The cases share one set and run in order. The white point holds 2.5 from the third case when
    // the NaN arrives, so reading tiny afterwards shows that the setter really stored it.
    for (const FloatCase& c : floats) {
        Set(props, c.mpKey, c.mValue);
        EXPECT_EQ(s.*c.mpField, c.mExpected) << c.mpKey << " = " << c.mValue;
    }

    // A flag is true only for a component below zero: -1 gives true, while 0 and 2 give false.
    // Each component is judged on its own.
    Set(props, "FX Tonemap RGB Signs", Vector3(-1.0f, 0.0f, 2.0f));
    EXPECT_TRUE(s.mTonemapRGBSigns.mX);
    EXPECT_FALSE(s.mTonemapRGBSigns.mY);
    EXPECT_FALSE(s.mTonemapRGBSigns.mZ);
    Set(props, "FX Tonemap RGB Far Signs", Vector3(1.0f, -0.5f, -2.0f));
    EXPECT_FALSE(s.mTonemapRGBFarSigns.mX);
    EXPECT_TRUE(s.mTonemapRGBFarSigns.mY);
    EXPECT_TRUE(s.mTonemapRGBFarSigns.mZ);
    Set(props, "FX Tonemap Filmic Sign", -0.1f);
    EXPECT_TRUE(s.mbTonemapFilmicSign);
    // Setting zero after -0.1 shows that the flag is cleared again and does not stay set.
    Set(props, "FX Tonemap Filmic Sign", 0.0f);
    EXPECT_FALSE(s.mbTonemapFilmicSign);
    // The clamp works on each component, so -1 becomes 0 while 0.5 stays. Since -0.0 equals 0.0 in
    // a comparison, the last component passes with either sign of zero.
    Set(props, "FX Tonemap RGB Pivots", Vector3(-1.0f, 0.5f, -0.0f));
    EXPECT_EQ(s.mTonemapRGBPivots, Vector3(0.0f, 0.5f, 0.0f));
    // A zero direction must be stored as it is; normalising it would divide by a length of 0.
    Set(props, "Wind Direction", Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(s.mWindDirection, Vector3(0.0f, 0.0f, 0.0f));
    // This vector has length 5, so a setter that normalised would store (0.6, 0, 0.8).
    Set(props, "Wind Direction", Vector3(3.0f, 0.0f, 4.0f));
    EXPECT_EQ(s.mWindDirection, Vector3(3.0f, 0.0f, 4.0f)) << "no normalisation";
    // The key holds text but the field holds a Symbol, so the setter converts the name and the
    // field can be compared without the string.
    Set(props, "Sun Shafts - Position Agent Name", String("sun_anchor"));
    EXPECT_EQ(s.mSunShaftsPositionAgent, Symbol("sun_anchor"));
    Set(props, "Sun Shafts - Iteration Count", 500);
    EXPECT_EQ(s.mSunShaftsIterationCount, 500);
    EnumTonemapType filmic;
    // The field starts at 1, so 2 shows that the setter took the key's value.
    filmic.mVal = 2;
    Set(props, "FX Tonemap Type", filmic);
    EXPECT_EQ(s.mTonemapType.mVal, 2);
    Set(props, "Fog Color", Color{0.5f, 0.25f, 0.125f, 1.0f});
    EXPECT_EQ(s.mFogColor, (Color{0.5f, 0.25f, 0.125f, 1.0f}));
}

// A texture key takes the new record's reference and gives the old one back; an empty handle
// leaves the field empty.
TEST_F(SceneRenderSettingsTest, TextureKeysHoldOneReferenceOfTheirRecord) {
    PropertySet* props = OpenBoundScene("lookup.scene");
    Handle<K4Texture> lut("grade.d3dtx");
    HandleObjectInfo* record = lut.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // The count is taken while the local handle already refers to the record. Later checks are
    // relative to it: if it is 1 here, it goes to 3 and back to 1.
    const int32_t alone = record->GetRefCount();
    Set(props, "Scene Color - Lookup Texture", lut);
    EXPECT_EQ(Settings().mhColorLookupTexture.GetHandleObjectInfo(), record);
    EXPECT_EQ(record->GetRefCount(), alone + 2) << "the key's value and the scene's field";
    // The empty handle replaces the value in the set as well as the scene's field, so both
    // references are given back. A setter that overwrote the field without releasing the old
    // record would leave the count one too high.
    Set(props, "Scene Color - Lookup Texture", Handle<K4Texture>());
    EXPECT_TRUE(Settings().mhColorLookupTexture.IsEmpty());
    EXPECT_EQ(record->GetRefCount(), alone);
}

// Setters marked with dirty bits mark the render objects only for a changed value; the three
// lighting-environment switches make the light manager first.
TEST_F(SceneRenderSettingsTest, ChangedValuesMarkDirtyAndLightKeysMakeTheManager) {
    PropertySet* props = OpenBoundScene("dirty.scene");
    // Opening the scene may already have left marks. The scene's dirty state and the recorder are
    // both reset, here and before each later step, so that the recorder shows just the key under
    // test.
    mpScene->ClearRenderDirty();
    sDirtyBits.clear();
    // The key is new to the set, but its value equals the field's, and the setter compares with
    // the field before it marks anything.
    Set(props, "FX DOF Enabled", false);
    EXPECT_TRUE(sDirtyBits.empty()) << "the current value changes nothing";
    Set(props, "FX DOF Enabled", true);
    ASSERT_EQ(sDirtyBits.size(), 1u);
    EXPECT_EQ(sDirtyBits[0], 0x20u);
    EXPECT_TRUE(Settings().mbDOFEnabled);
    Set(props, "FX DOF Near", 2.0f);
    EXPECT_EQ(sDirtyBits.size(), 1u) << "a plain setter marks nothing";

    struct DirtyCase {
        const char* mpKey;
        uint32_t mBits;
    };
    // The bits are masks that can be combined: 0x28 is 0x20 together with 0x8, and it must arrive
    // as one mark, not two.
    for (const DirtyCase& c :
         {DirtyCase{"LightEnv Bake Enabled", 0x28u}, DirtyCase{"HDR lightmaps Enabled", 0x8u},
          DirtyCase{"FX Ambient Occlusion Enabled", 0x8u}, DirtyCase{"Specular Multiplier Enabled", 0x8u}}) {
        mpScene->ClearRenderDirty();
        sDirtyBits.clear();
        Set(props, c.mpKey, true);
        ASSERT_EQ(sDirtyBits.size(), 1u) << c.mpKey;
        EXPECT_EQ(sDirtyBits[0], c.mBits) << c.mpKey;
    }

    // The cases above include "LightEnv Bake Enabled", so this also shows that the bake key makes
    // no light manager, although it belongs to the lighting environment.
    EXPECT_FALSE(mpScene->HasLightManager());
    mpScene->ClearRenderDirty();
    sDirtyBits.clear();
    Set(props, "LightEnv Enabled", true);
    EXPECT_TRUE(mpScene->HasLightManager());
    // Making the manager and changing the switch together give one mark, 0x88, which is 0x80 with
    // 0x8.
    ASSERT_EQ(sDirtyBits.size(), 1u);
    EXPECT_EQ(sDirtyBits[0], 0x88u);
    EXPECT_TRUE(Settings().mbLightEnvEnabled);
}

TEST_F(SceneRenderSettingsTest, TheProbeDataAndReflectionSwitchMakeTheLightManagerToo) {
    // Each key gets a fresh scene, because a manager made by the first key would hide a second key
    // that failed to make one.
    for (int32_t which = 0; which < 2; ++which) {
        PropertySet* props = OpenBoundScene(which == 0 ? "probe.scene" : "reflection.scene");
        EXPECT_FALSE(mpScene->HasLightManager());
        if (which == 0) {
            // The handle only names a file that the test never provides, so the manager must be
            // made when the key is set, without waiting for probe data to load.
            Set(props, "LightEnv Probe Data", Handle<LightProbeData>("room.probe"));
        } else {
            Set(props, "LightEnv Reflection Enabled", true);
        }
        EXPECT_TRUE(mpScene->HasLightManager()) << which;
        Scene::CloseAll();
    }
}

TEST_F(SceneRenderSettingsTest, QueriesCombineKeysConfigurationAndCameraOverride) {
    PropertySet* props = OpenBoundScene("queries.scene");
    // The feature constants are bit positions, so they are shifted into masks before they go into
    // the feature row or the disabled set.
    constexpr uint32_t kBakeLit = 1u << RenderConfig::eFeature_BakeLit;
    constexpr uint32_t kNPR = 1u << RenderConfig::eFeature_NPRLines;
    constexpr uint32_t kBrush = 1u << RenderConfig::eFeature_Brush;
    // The configuration as a level, its feature row and the disabled features.
    auto configure = [](int32_t level, uint32_t features, uint32_t disabled) {
        RenderConfig::TestAnswers answers;
        answers.mQualityLevel = level;
        // 0x1f sets bits 0 to 4, one for each quality level used in the cases below.
        answers.mAllowedQualityLevels = 0x1f;
        answers.mFeatureRow = features;
        answers.mDisabledFeatures = disabled;
        RenderConfig::SetTestAnswers(answers);
    };
    // In the row for level 1 with kBakeLit and kNPR, baking is on through key and feature, NPR
    // lines are off because of the level, and the brush is off because its feature bit is missing.
    // The row with the same masks as features and as disabled shows that disabling wins.
    const struct {
        int32_t mLevel;
        bool mbKey;
        uint32_t mFeatures;
        uint32_t mDisabled;
        bool mbBaked;
        bool mbNPR;
        bool mbBrush;
    } cases[] = {
        // Levels 2 to 4 always bake, whatever the key and the feature say.
        {2, false, 0, 0, true, false, false},
        {3, false, 0, 0, true, false, false},
        {4, false, 0, 0, true, false, false},
        // Elsewhere the key with the feature "bakelit" (not disabled); NPR lines only at level 0.
        {0, false, kBakeLit | kNPR | kBrush, 0, false, false, false},
        {0, true, kBakeLit | kNPR | kBrush, 0, true, true, true},
        {0, true, kBakeLit | kNPR | kBrush, kBakeLit | kNPR | kBrush, false, false, false},
        {1, true, kBakeLit | kNPR, 0, true, false, false},
        {1, true, 0, 0, false, false, false},
    };
    for (const auto& c : cases) {
        // The configuration is set before the keys, and each pass sets all three keys again, so no
        // case depends on the one before it.
        configure(c.mLevel, c.mFeatures, c.mDisabled);
        Set(props, "LightEnv Bake Enabled", c.mbKey);
        Set(props, "Generate NPR Lines", c.mbKey);
        Set(props, "FX Brush Outline Enable", c.mbKey);
        EXPECT_EQ(mpScene->IsBakedLightingEnabled(), c.mbBaked) << "level " << c.mLevel << " key " << c.mbKey;
        EXPECT_EQ(mpScene->IsNPRLinesEnabled(), c.mbNPR) << "level " << c.mLevel << " key " << c.mbKey;
        EXPECT_EQ(mpScene->IsBrushEnabled(), c.mbBrush) << "level " << c.mLevel << " key " << c.mbKey;
    }
    RenderConfig::ClearTestAnswers();

    // The colour overlay: the camera's tint and opacity while it overrides.
    const Color sceneTint{0.2f, 0.4f, 0.6f, 1.0f};
    const Color cameraTint{1.0f, 0.0f, 0.0f, 1.0f};
    Set(props, "FX Color Tint", sceneTint);
    Set(props, "FX Color Opacity", 0.3f);
    // Setting a tint and an opacity does not switch the overlay on; here the camera's override
    // does that.
    EXPECT_FALSE(mpScene->IsColorEnabled());
    EXPECT_EQ(mpScene->GetColorTint(), sceneTint);
    mpScene->SetCameraColorTint(cameraTint);
    mpScene->SetCameraColorOpacity(0.9f);
    mpScene->SetCameraColorOverride(true);
    EXPECT_TRUE(mpScene->IsColorEnabled());
    EXPECT_EQ(mpScene->GetColorTint(), cameraTint);
    EXPECT_EQ(mpScene->GetColorOpacity(), 0.9f);
    // Once the override ends, the scene's own tint and opacity are back without being set again,
    // so the camera's values must be kept apart from the scene's fields.
    mpScene->SetCameraColorOverride(false);
    EXPECT_EQ(mpScene->GetColorTint(), sceneTint);
    EXPECT_EQ(mpScene->GetColorOpacity(), 0.3f);

    Set(props, "Viewport Scissor Left", 0.1f);
    Set(props, "Viewport Scissor Bottom", 0.9f);
    // The outputs start at -1, a value no check expects, so each of the four must be written. The
    // top and right keys are never set and have to give 0.
    float left = -1.0f;
    float top = -1.0f;
    float right = -1.0f;
    float bottom = -1.0f;
    mpScene->GetViewportScissor(&left, &top, &right, &bottom);
    EXPECT_EQ(left, 0.1f);
    EXPECT_EQ(top, 0.0f);
    EXPECT_EQ(right, 0.0f);
    EXPECT_EQ(bottom, 0.9f);
}

} // namespace scene_render_settings_test

// The render configuration: the "no configuration" answers, the names, the feature rows of the
// five levels, creation and the level PC chooses, the setters with what they rebuild and mark
// dirty, thresholds, scales and their clamps, and levels outside the five rows.
#include "Render/Frame/RenderConfig.h"

#include "Render/Device/RenderDevice.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Frame/RenderTargetTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace render_config_test {

// What the configuration asked of the layer above, in order.
struct HookLog {
    // Each entry is the hook's name followed by its arguments, such as "dirty 511" or "post
    // effects 0 7". Tests compare whole vectors, so the wording, the number of calls and their
    // order all count.
    std::vector<std::string> mCalls;
    // The recording hooks capture nothing, so they reach the log through this one static instance.
    // It lives across tests, which is why SetUp has to empty it.
    static HookLog& Get() {
        static HookLog sLog;
        return sLog;
    }
    static void Add(std::string call) { Get().mCalls.push_back(std::move(call)); }
    // Hands over the calls and leaves the log empty in one step, so each check sees only what
    // happened since the previous Take. Calling it and ignoring the result discards calls that a
    // test does not care about.
    static std::vector<std::string> Take() { return std::exchange(Get().mCalls, {}); }
};

// Replaces the hooks with ones that write to HookLog, and puts back the hooks, the preferences and
// the device resolution after each test. All of these are reached through static functions, so a
// change left behind would carry over into the next test.
class RenderConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The current hooks must be read before SetHooks replaces them below, or TearDown would
        // restore the recording ones.
        mSavedHooks = RenderConfig::GetHooks();
        RenderConfig::Hooks hooks;
        hooks.mpMarkAllRenderObjectsDirty = [](uint32_t mask) {
            HookLog::Add("dirty " + std::to_string(mask));
        };
        hooks.mpInvalidateAllProjections = [] { HookLog::Add("projections"); };
        hooks.mpReleasePostEffectTextures = [] { HookLog::Add("release"); };
        hooks.mpRebuildPostEffectTable = [](int32_t level, int32_t type) {
            HookLog::Add("post effects " + std::to_string(level) + " " + std::to_string(type));
        };
        RenderConfig::SetHooks(hooks);
        // Drops entries left by an earlier test. The creation test, for one, ends with a Create
        // whose rebuild calls nobody takes.
        HookLog::Take();
        RenderDevice::GetDeviceResolution(mSavedWidth, mSavedHeight);
    }
    void TearDown() override {
        // Tests that call Create mostly leave their configuration standing at the end, so the
        // clean-up between tests rests here. The recording hooks are still installed at this
        // point, so any call made by the clean-up goes to the log and not to the saved hooks.
        RenderConfig::ClearTestAnswers();
        // The anti-aliasing test leaves its last preference, 0, behind. Tests that expect "post
        // effects 0 7" need the default preference of 7 back.
        RenderPreferenceValues::Reset();
        RenderConfig::SetHooks(mSavedHooks);
        RenderDevice::SetDeviceResolution(mSavedWidth, mSavedHeight, 0.0f);
    }
    // The calls of one rebuild of the frame tables.
    static std::vector<std::string> Rebuild(int32_t level, int32_t type) {
        // A rebuild releases the old textures first and then builds the table. The type is the
        // anti-aliasing type in effect at that level, not the raw preference: with the default
        // preference, level 0 gives "post effects 0 7" and level 1 gives "post effects 1 9".
        return {"release", "post effects " + std::to_string(level) + " " + std::to_string(type)};
    }

    RenderConfig::Hooks mSavedHooks;
    // The render scale test sets several resolutions, among them 0 x 0, so the one found at the
    // start is kept here for TearDown.
    int32_t mSavedWidth = 0;
    int32_t mSavedHeight = 0;
};

// Runs in three steps: read the defaults, call the setters, then read again. The second reading
// shows that nothing was stored for later, and the empty log shows that no hook ran.
TEST_F(RenderConfigTest, WithoutAConfigurationEveryQueryGivesItsDefault) {
    EXPECT_EQ(RenderConfig::GetQualityLevel(), -1);
    EXPECT_EQ(RenderConfig::GetAllowedQualityLevels(), 0u);
    EXPECT_EQ(RenderConfig::GetPlatformQualityMask(), 0u);
    // The range covers the named bits 0 to 21, the unnamed ones above them, and both sides of a
    // 32-bit mask. Bits -1 and 32 matter because shifting a 32-bit value by either is undefined in
    // C++, so they have to be rejected before any shift.
    for (int32_t bit = -1; bit <= 32; ++bit) {
        EXPECT_FALSE(RenderConfig::IsFeatureEnabled(bit)) << bit;
        EXPECT_FALSE(RenderConfig::IsFeatureInQualityLevel(bit)) << bit;
    }
    EXPECT_EQ(RenderConfig::GetLightingVersion(), 1);
    EXPECT_TRUE(RenderConfig::HasLightingVersion());
    EXPECT_FALSE(RenderConfig::Exists());
    EXPECT_EQ(RenderConfig::GetPlatformQualityLevels(RenderConfig::kRunningPlatform), 0u);
    // Looking a feature up by name needs a configuration: the same name in another case gives bit
    // 1 once Create has run. GetFeatureName, the opposite direction, works without one.
    EXPECT_EQ(RenderConfig::FindFeature(Symbol("glow")), -1);
    EXPECT_EQ(RenderConfig::GetShadowQuality(), 0);
    EXPECT_FALSE(RenderConfig::AreShadowsEnabled());
    for (int32_t level : {0, 4, RenderConfig::kCurrentQualityLevel}) {
        EXPECT_EQ(RenderConfig::GetVisibilityThreshold(level), 0.0f);
        EXPECT_EQ(RenderConfig::GetShadowVisibilityThreshold(level), 0.0f);
        EXPECT_EQ(RenderConfig::GetLightVisibilityThreshold(level), 0.0f);
        EXPECT_EQ(RenderConfig::GetDecalVisibleDistance(level), 0.0f);
    }
    // The three scales default to 1 and not 0, so code that multiplies by them keeps its sizes
    // when there is no configuration.
    EXPECT_EQ(RenderConfig::GetRenderScale(), 1.0f);
    EXPECT_FALSE(RenderConfig::IsRenderScaled());
    EXPECT_EQ(RenderConfig::GetHDRColorBufferScale(), 1.0f);
    EXPECT_EQ(RenderConfig::GetMeshLODScale(), 1.0f);
    EXPECT_EQ(RenderConfig::GetHDRSurfaceFormat(), 0);
    EXPECT_FALSE(RenderConfig::UseComputePasses());
    EXPECT_FALSE(RenderConfig::HasBokehCapability());
    EXPECT_FALSE(RenderConfig::IsEnlightenActiveForMode(0));

    // Setters do nothing, and nothing above is asked.
    RenderConfig::SetQualityLevel(0);
    // The values passed here and below differ from the defaults, so a setter that stored anything
    // would show up in the second reading. The LOD scale of 250, for example, would read as 100
    // after clamping, not as 1.
    RenderConfig::SetFeatureEnabled(RenderConfig::eFeature_Glow, false);
    RenderConfig::SetShadowQuality(1);
    RenderConfig::SetVisibilityThreshold(0.5f, 0);
    RenderConfig::SetRenderScale(0.5f);
    RenderConfig::SetRenderScaleForResolution(720);
    RenderConfig::SetHDRColorBufferScale(5.0f);
    RenderConfig::SetMeshLODScale(250.0f);
    RenderConfig::SetHDRSurfaceFormat(2);
    RenderConfig::RebuildFrameTables();
    EXPECT_EQ(RenderConfig::GetQualityLevel(), -1);
    EXPECT_EQ(RenderConfig::GetVisibilityThreshold(0), 0.0f);
    EXPECT_EQ(RenderConfig::GetRenderScale(), 1.0f);
    EXPECT_EQ(RenderConfig::GetHDRColorBufferScale(), 1.0f);
    EXPECT_EQ(RenderConfig::GetMeshLODScale(), 1.0f);
    EXPECT_EQ(RenderConfig::GetHDRSurfaceFormat(), 0);
    // This also covers the direct RebuildFrameTables call above: without a configuration even an
    // explicit rebuild reaches no hook.
    EXPECT_TRUE(HookLog::Take().empty());
}

TEST_F(RenderConfigTest, NamesOfLevelsAndFeatures) {
    // The index is the level number and runs from best to worst, so a larger number means lower
    // quality. The array needs one name for each of the kQualityLevelCount levels.
    const char* levels[] = {"High", "Mid", "Low+", "Low", "Lowest"};
    for (int32_t level = 0; level < RenderConfig::kQualityLevelCount; ++level) {
        EXPECT_STREQ(RenderConfig::GetQualityLevelName(level), levels[level]);
    }
    for (int32_t level : {-1, 5, 100}) {
        EXPECT_STREQ(RenderConfig::GetQualityLevelName(level), "None");
    }
    EXPECT_STREQ(RenderConfig::GetFeatureName(RenderConfig::eFeature_DepthOfField), "dof");
    EXPECT_STREQ(RenderConfig::GetFeatureName(RenderConfig::eFeature_InvertZ), "invertz");
    EXPECT_STREQ(RenderConfig::GetFeatureName(RenderConfig::eFeature_ForceDepth), "forcedepth");
    // Bit 22 is the first one past the last feature, forcedepth at 21. An unknown feature gives an
    // empty string, whereas an unknown level gives "None".
    EXPECT_STREQ(RenderConfig::GetFeatureName(22), "");
    EXPECT_STREQ(RenderConfig::GetFeatureName(-1), "");
}

// Each level's row, by the levels each feature is in.
TEST_F(RenderConfigTest, FeatureRowsOfTheFiveLevels) {
    // Worked out from the feature table: level 0 has every feature but forwardkeyshadow (14)
    // and histencilshadow (18); level 4 has finalresolve, bakelit, invertz, lod,
    // computeskinning and forcedepth.
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(0), 0x3FFFFFu & ~(1u << 14) & ~(1u << 18));
    // Bits 5, 6, 13, 19, 20 and 21 together make 0x382060.
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(4),
              (1u << 5) | (1u << 6) | (1u << 13) | (1u << 19) | (1u << 20) | (1u << 21));
    // Starts from all 22 feature bits, 0x3FFFFF, and takes away seven, which leaves 0x3BB17B with
    // 15 features. A feature added to the table or moved between levels changes these masks, so
    // they have to be worked out again with it.
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(1),
              0x3FFFFFu &
                  ~((1u << 2) | (1u << 7) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 14) | (1u << 18)));
    // Only one bit of row 3 is compared here. The full comparisons above already exclude it from
    // rows 0, 1 and 4, and AFeatureIsEnabledOnlyInALevelWhoseRowHasIt checks it at each of the
    // five levels.
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(3) & (1u << 14), 1u << 14)
        << "forwardkeyshadow is in level 3 only";
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(2) & (1u << 18), 1u << 18)
        << "histencilshadow is in level 2 only";
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(-1), 0u);
    EXPECT_EQ(RenderConfig::GetDefaultFeatureRow(5), 0u);
}

TEST_F(RenderConfigTest, PCAnswersAtItsTwoLevels) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0);
    // Bit n stands for level n, so 0x3 allows levels 0 and 1.
    EXPECT_EQ(RenderConfig::GetAllowedQualityLevels(), 0x3u);
    EXPECT_EQ(RenderConfig::GetPlatformQualityMask(), 0x3u);
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_MotionBlur));
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_InvertZ));
    // In the level but disabled from the start.
    EXPECT_TRUE(RenderConfig::IsFeatureInQualityLevel(RenderConfig::eFeature_BakeLit));
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_BakeLit));
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_OptimizeSDSM));
    // A feature missing from the level's row is a different case from one that is in the row but
    // disabled, like BakeLit above. Switching it on would help BakeLit but not this one.
    EXPECT_FALSE(RenderConfig::IsFeatureInQualityLevel(RenderConfig::eFeature_ForwardKeyShadow));
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(-1));

    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 1);
    EXPECT_FALSE(RenderConfig::IsFeatureInQualityLevel(RenderConfig::eFeature_MotionBlur));
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_DepthOfField));
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_Glow));

    RenderConfig::ClearTestAnswers();
    EXPECT_EQ(RenderConfig::GetQualityLevel(), -1);
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_InvertZ));
}

// Multisampling is kept to level 0: elsewhere (and without a configuration, level -1) the
// temporal multisampled types become temporal and the others post-process anti-aliasing.
TEST_F(RenderConfigTest, AntiAliasingKeepsMultisamplingToTheBestLevel) {
    struct Case {
        int32_t mPreference;
        int32_t mLevel;
        int32_t mType;
    };
    // For example, preference 7 stays 7 at level 0 and becomes 9 at level 1, while 4 becomes 1 at
    // level 1. Types 0, 2 and 9 come through unchanged at the levels tried here.
    const Case cases[] = {{7, 0, 7}, {7, 1, 9},  {7, -1, 9}, {7, 4, 9}, {4, 0, 4}, {4, 1, 1},  {4, 3, 1},
                          {3, 1, 1}, {5, 1, 1},  {6, 1, 9},  {8, 1, 9}, {6, 0, 6}, {2, 0, 2},  {2, 1, 2},
                          {2, 4, 2}, {2, -1, 2}, {9, 0, 9},  {9, 1, 9}, {9, 2, 9}, {9, -1, 9}, {0, 1, 0}};
    // Checked before the loop overwrites the preference. The 7 in the expected rebuild calls of
    // other tests depends on this default.
    EXPECT_EQ(RenderPreferenceValues::GetAntiAliasingType(), 7);
    for (const Case& c : cases) {
        RenderPreferenceValues::SetAntiAliasingType(c.mPreference);
        if (c.mLevel >= 0) {
            // Test answers can hold any of the five levels, including 3 and 4, which
            // SetQualityLevel would refuse on PC.
            RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(c.mLevel));
        } else {
            // Level -1 in the table means that there is no configuration at all. That is not the
            // same as MakePCAnswers(-1), which gives a configuration without a current level.
            RenderConfig::ClearTestAnswers();
        }
        EXPECT_EQ(RenderConfig::GetAntiAliasingType(), c.mType) << c.mPreference << " at " << c.mLevel;
    }
}

// PC allows levels 0 and 1: creation picks 0 and rebuilds the frame tables for it; a second
// Create keeps what exists; only an allowed, different level is switched to, without marking
// render objects dirty.
TEST_F(RenderConfigTest, CreationChoosesTheBestAllowedLevelAndOnlyAllowedLevelsAreTaken) {
    RenderConfig::Create();
    ASSERT_TRUE(RenderConfig::Exists());
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0);
    EXPECT_STREQ(RenderConfig::GetQualityLevelName(RenderConfig::GetQualityLevel()), "High");
    EXPECT_EQ(HookLog::Take(), Rebuild(0, 7));
    // The hooks do not report the render target table, so this looks into it directly to see that
    // creation filled it as well.
    EXPECT_STREQ(RenderTargetTable::Get(eRenderTargetID_BackBuffer).mpName, "eRenderTargetID_BackBuffer");

    struct Case {
        int32_t mLevel;
        int32_t mAfter;
        bool mbRebuilt;
    };
    const Case cases[] = {
        {1, 1, true},   // "Mid"
        {1, 1, false},  // already current
        {2, 1, false},  // not allowed on PC
        {4, 1, false},  // not allowed on PC
        {0, 0, true},   // back to "High"
        {-1, 0, false}, // no level
        {-2, 0, false}, // "current" is no level to switch to
        {5, 0, false},  // outside the five rows
        {31, 0, false}, {32, 0, false}, {-100, 0, false}, {std::numeric_limits<int32_t>::max(), 0, false},
    };
    // The cases share one configuration and run in order, each starting at the level the previous
    // one left. The second {1, 1} case expects no rebuild only because the first has already
    // switched to level 1, so reordering the rows changes their meaning.
    for (const Case& c : cases) {
        RenderConfig::SetQualityLevel(c.mLevel);
        EXPECT_EQ(RenderConfig::GetQualityLevel(), c.mAfter) << c.mLevel;
        // The type follows the new level: 7 at level 0, where multisampling is kept, and 9 at
        // level 1. The whole log is compared, so a "dirty" entry would fail the check.
        const std::vector<std::string> expected =
            c.mbRebuilt ? Rebuild(c.mAfter, c.mAfter == 0 ? 7 : 9) : std::vector<std::string>{};
        EXPECT_EQ(HookLog::Take(), expected) << c.mLevel;
    }

    // Moves away from level 0 first. A Create that started afresh would choose 0 again, so the
    // level 1 read afterwards shows that the old configuration was kept.
    RenderConfig::SetQualityLevel(1);
    RenderConfig::Create();
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 1) << "a second Create keeps the configuration";
    RenderConfig::Destroy();
    EXPECT_FALSE(RenderConfig::Exists());
    EXPECT_EQ(RenderConfig::GetQualityLevel(), -1);
    // A new configuration starts from the defaults again.
    RenderConfig::Create();
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0);
}

TEST_F(RenderConfigTest, QualityLevelsOfEveryPlatform) {
    RenderConfig::Create();
    // One mask per platform number, with bit n for level n. Platform 6 has 0xC, levels 2 and 3;
    // platform 8 has 0x18, levels 3 and 4; platform 15 has 0x2, level 1 alone. A mask of 0 means
    // that the platform has no level.
    const uint32_t masks[RenderConfig::kPlatformCount] = {0x0,  0x0, 0x3, 0x0, 0x4, 0x4, 0xC, 0x8,
                                                          0x18, 0x8, 0x3, 0x1, 0x1, 0x1, 0x3, 0x2};
    for (int32_t platform = 0; platform < RenderConfig::kPlatformCount; ++platform) {
        EXPECT_EQ(RenderConfig::GetPlatformQualityLevels(platform), masks[platform]) << platform;
    }
    for (int32_t platform : {-1, 16, 1000}) {
        EXPECT_EQ(RenderConfig::GetPlatformQualityLevels(platform), 0u) << platform;
    }
    EXPECT_EQ(RenderConfig::GetAllowedQualityLevels(), 0x3u);
}

TEST_F(RenderConfigTest, LevelsAndFeaturesAreFoundByNameWhateverTheCase) {
    RenderConfig::Create();
    // An unknown level name gives -2, not -1. SetQualityLevel ignores -2, but the threshold
    // functions take it as the current level, so a caller has to check the result before passing
    // it on. "Low", "Low+" and "Lowest" share a beginning, so the whole name has to match. "None"
    // is printed for a missing level but finds none.
    const std::pair<const char*, int32_t> levels[] = {
        {"High", 0}, {"mid", 1},    {"Low+", 2},   {"LOW+", 2},  {"low+", 2}, {"lOw+", 2},
        {"Low", 3},  {"LOWEST", 4}, {"Ultra", -2}, {"None", -2}, {"", -2},
    };
    for (const auto& [name, level] : levels) {
        EXPECT_EQ(RenderConfig::FindQualityLevelByName(Symbol(name)), level) << name;
    }
    // Unlike the level lookup, an unknown feature name gives -1, which SetFeatureEnabled and
    // IsFeatureEnabled treat as no feature.
    const std::pair<const char*, int32_t> features[] = {
        {"dof", 0},         {"GLOW", 1},     {"InvertZ", 13}, {"forwardkeyshadow", 14},
        {"forcedepth", 21}, {"nothing", -1}, {"", -1},
    };
    for (const auto& [name, bit] : features) {
        EXPECT_EQ(RenderConfig::FindFeature(Symbol(name)), bit) << name;
    }
}

// "forwardkeyshadow" is only in level 3's row and starts disabled: off at every level until it
// is switched on, then on at level 3 and still off elsewhere.
TEST_F(RenderConfigTest, AFeatureIsEnabledOnlyInALevelWhoseRowHasIt) {
    const int32_t bit = RenderConfig::eFeature_ForwardKeyShadow;
    for (int32_t level = 0; level < RenderConfig::kQualityLevelCount; ++level) {
        // Setting new answers also resets the disabled features. The bit was switched on in the
        // rounds for levels 0 to 2, yet it must read as off again when level 3 begins.
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(level));
        EXPECT_FALSE(RenderConfig::IsFeatureEnabled(bit)) << level;
        // This only lifts the disabling and does not add the feature to the level's row. A feature
        // is on when its row has it and it is not disabled, so at level 0 the bit still reads as
        // off after this call.
        RenderConfig::SetFeatureEnabled(bit, true);
        EXPECT_EQ(RenderConfig::IsFeatureEnabled(bit), level == 3) << level;
        EXPECT_EQ(RenderConfig::IsFeatureInQualityLevel(bit), level == 3) << level;
        // Level 3 lights the key light forward once it is on.
        EXPECT_EQ(RenderConfig::IsDeferredLightingMode(3), level != 3) << level;
        EXPECT_EQ(RenderConfig::IsKeyShadowCut(3), level != 3) << level;
    }
}

// A switch that changes the disabled mask rebuilds the frame tables and marks every render object
// dirty; "invertz" also invalidates the projections; a switch to what is already so, or of a bit
// that names no feature, does nothing.
TEST_F(RenderConfigTest, SwitchingFeaturesRebuildsAndMarksDirtyOnlyOnAChange) {
    RenderConfig::Create();
    // Drops the rebuild made by Create, so that the first case, which expects no calls, does not
    // see it.
    HookLog::Take();
    // The textures are released and the table rebuilt before the objects are marked dirty. The
    // mask 511 is 0x1FF, with all nine low bits set.
    const std::vector<std::string> changed = {"release", "post effects 0 7", "dirty 511"};
    struct Case {
        int32_t mBit;
        bool mbEnable;
        bool mbEnabledAfter;
        std::vector<std::string> mCalls;
    };
    const Case cases[] = {
        {RenderConfig::eFeature_Glow, true, true, {}}, // already enabled
        {RenderConfig::eFeature_Glow, false, false, changed},
        {RenderConfig::eFeature_Glow, false, false, {}},
        {RenderConfig::eFeature_Glow, true, true, changed},
        {RenderConfig::eFeature_BakeLit, false, false, {}}, // starts disabled
        {RenderConfig::eFeature_BakeLit, true, true, changed},
        {RenderConfig::eFeature_InvertZ,
         false,
         false,
         {"release", "post effects 0 7", "dirty 511", "projections"}},
        {RenderConfig::eFeature_InvertZ,
         true,
         true,
         {"release", "post effects 0 7", "dirty 511", "projections"}},
        {-1, true, false, {}},
        {22, false, false, {}},
        {31, false, false, {}},
        {32, false, false, {}},
        {-40, true, false, {}},
    };
    // The cases build on each other: the second switch-off of Glow makes no calls because the
    // first already did the work. For the bits that name no feature, IsFeatureEnabled stays false
    // even after a request to enable.
    for (const Case& c : cases) {
        RenderConfig::SetFeatureEnabled(c.mBit, c.mbEnable);
        EXPECT_EQ(RenderConfig::IsFeatureEnabled(c.mBit), c.mbEnabledAfter) << c.mBit << " " << c.mbEnable;
        EXPECT_EQ(HookLog::Take(), c.mCalls) << c.mBit << " " << c.mbEnable;
    }
    // The loop ends with Glow, BakeLit and InvertZ all switched on, and the answers below are read
    // in that state.
    EXPECT_TRUE(RenderConfig::IsGlowEnabled());
    EXPECT_TRUE(RenderConfig::IsEnlightenActiveForMode(0));
    EXPECT_TRUE(RenderConfig::IsEnlightenActiveForMode(1));
    EXPECT_FALSE(RenderConfig::IsEnlightenActiveForMode(2));
}

TEST_F(RenderConfigTest, LightingModesAndShadows) {
    RenderConfig::Create();
    // Indexed by lighting mode, not by quality level. The answer for mode 3 holds while
    // forwardkeyshadow is not in effect, as here at level 0; at level 3 with that feature on, mode
    // 3 is no longer deferred.
    const bool deferred[] = {false, true, true, true, false};
    for (int32_t mode = 0; mode < 5; ++mode) {
        EXPECT_EQ(RenderConfig::IsDeferredLightingMode(mode), deferred[mode]) << mode;
    }
    // Only level 4 gets mode 0, which is not deferred. The out-of-range levels -1 and 5 get mode 1
    // like the rest, so this function has no "none" answer.
    for (int32_t level = -1; level <= 5; ++level) {
        EXPECT_EQ(RenderConfig::GetLightingModeForQuality(level), level == 4 ? 0 : 1) << level;
    }
    // Shadow quality 3 from the start; a new value marks every object dirty, the same value
    // does nothing.
    EXPECT_EQ(RenderConfig::GetShadowQuality(), 3);
    EXPECT_TRUE(RenderConfig::AreShadowsEnabled());
    HookLog::Take();
    RenderConfig::SetShadowQuality(3);
    EXPECT_TRUE(HookLog::Take().empty());
    RenderConfig::SetShadowQuality(0);
    // Unlike a feature switch, a shadow change only marks objects dirty: there is no "release" or
    // "post effects" entry, so the frame tables stay as they are.
    EXPECT_EQ(HookLog::Take(), std::vector<std::string>{"dirty 511"});
    EXPECT_FALSE(RenderConfig::AreShadowsEnabled());
    RenderConfig::SetShadowQuality(2);
    EXPECT_EQ(RenderConfig::GetShadowQuality(), 2);
    // Level 4 has no shadows whatever the setting.
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(4);
    // Set explicitly to a nonzero value, so that the 0 read below can only come from the level.
    answers.mShadowQuality = 2;
    RenderConfig::SetTestAnswers(answers);
    EXPECT_EQ(RenderConfig::GetShadowQuality(), 0);
    EXPECT_FALSE(RenderConfig::AreShadowsEnabled());
}

// The defaults of the five rows; -2 addresses the current level; any other level reads as
// without a configuration and is not written.
TEST_F(RenderConfigTest, ThresholdsPerLevel) {
    RenderConfig::Create();
    struct Row {
        float mVisibility, mShadow, mLight, mDecal;
    };
    const Row rows[] = {{0.0f, 0.0003f, 0.0f, 100.0f},
                        {0.0f, 0.001f, 0.0f, 20.0f},
                        {0.0f, 0.002f, 0.0f, 20.0f},
                        {0.0f, 0.002f, 0.0f, 20.0f},
                        {0.0f, 0.002f, 0.0f, 20.0f}};
    for (int32_t level = 0; level < RenderConfig::kQualityLevelCount; ++level) {
        EXPECT_EQ(RenderConfig::GetVisibilityThreshold(level), rows[level].mVisibility) << level;
        EXPECT_EQ(RenderConfig::GetShadowVisibilityThreshold(level), rows[level].mShadow) << level;
        EXPECT_EQ(RenderConfig::GetLightVisibilityThreshold(level), rows[level].mLight) << level;
        EXPECT_EQ(RenderConfig::GetDecalVisibleDistance(level), rows[level].mDecal) << level;
    }
    // The current level is 0 here, so -2 reads row 0. After the switch to level 1 the same
    // argument reads row 1 and gives 20.
    EXPECT_EQ(RenderConfig::GetDecalVisibleDistance(RenderConfig::kCurrentQualityLevel), 100.0f);
    RenderConfig::SetQualityLevel(1);
    EXPECT_EQ(RenderConfig::GetDecalVisibleDistance(RenderConfig::kCurrentQualityLevel), 20.0f);
    // Writing through -2 changes the current level's row only: row 1 becomes 0.25 and row 0 keeps
    // 0.0003.
    RenderConfig::SetShadowVisibilityThreshold(0.25f, RenderConfig::kCurrentQualityLevel);
    EXPECT_EQ(RenderConfig::GetShadowVisibilityThreshold(1), 0.25f);
    EXPECT_EQ(RenderConfig::GetShadowVisibilityThreshold(0), 0.0003f);

    // -1 and -3 lie on either side of -2, the one negative level that means something, and 5 is
    // the first past the last row.
    for (int32_t level : {-1, -3, 5, 32, std::numeric_limits<int32_t>::min()}) {
        RenderConfig::SetVisibilityThreshold(0.5f, level);
        RenderConfig::SetShadowVisibilityThreshold(0.5f, level);
        RenderConfig::SetLightVisibilityThreshold(0.5f, level);
        RenderConfig::SetDecalVisibleDistance(5.0f, level);
        EXPECT_EQ(RenderConfig::GetVisibilityThreshold(level), 0.0f) << level;
        EXPECT_EQ(RenderConfig::GetShadowVisibilityThreshold(level), 0.0f) << level;
        EXPECT_EQ(RenderConfig::GetLightVisibilityThreshold(level), 0.0f) << level;
        EXPECT_EQ(RenderConfig::GetDecalVisibleDistance(level), 0.0f) << level;
    }
    // Reads the valid rows again to show that none of the rejected writes landed in one of them.
    // The shadow values are no longer those of the table, since row 1 now holds 0.25.
    for (int32_t level = 0; level < RenderConfig::kQualityLevelCount; ++level) {
        EXPECT_EQ(RenderConfig::GetVisibilityThreshold(level), 0.0f) << "untouched: " << level;
        EXPECT_EQ(RenderConfig::GetDecalVisibleDistance(level), rows[level].mDecal) << "untouched: " << level;
    }
    // Without a current level, -2 addresses nothing either.
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(-1));
    RenderConfig::SetDecalVisibleDistance(7.0f, RenderConfig::kCurrentQualityLevel);
    EXPECT_EQ(RenderConfig::GetDecalVisibleDistance(RenderConfig::kCurrentQualityLevel), 0.0f);
    // The 100 of row 0 shows that the write of 7 through -2 was dropped and did not fall back to
    // the first row.
    EXPECT_EQ(RenderConfig::GetDecalVisibleDistance(0), 100.0f);
}

// The setters store raw values; the getters clamp (a NaN reads as the lower bound).
TEST_F(RenderConfigTest, ScalesAndThresholdsAreClampedWhenRead) {
    RenderConfig::Create();
    // Every ordered comparison with a NaN is false, so the way a clamp is written decides what it
    // returns for one. Turning the comparisons round in a getter could let the NaN through or give
    // the upper bound.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        // Plain function pointers, so the lambdas below must not capture anything. The level each
        // one works on is therefore written inside it: 0, 2 or 4.
        void (*mpSet)(float);
        float (*mpGet)();
        float mValue;
        float mRead;
    };
    const auto setVisibility = [](float value) { RenderConfig::SetVisibilityThreshold(value, 0); };
    const auto getVisibility = [] { return RenderConfig::GetVisibilityThreshold(0); };
    const auto setLight = [](float value) { RenderConfig::SetLightVisibilityThreshold(value, 2); };
    const auto getLight = [] { return RenderConfig::GetLightVisibilityThreshold(2); };
    const auto setDecal = [](float value) { RenderConfig::SetDecalVisibleDistance(value, 4); };
    const auto getDecal = [] { return RenderConfig::GetDecalVisibleDistance(4); };
    const Case cases[] = {
        {&RenderConfig::SetHDRColorBufferScale, &RenderConfig::GetHDRColorBufferScale, 50.0f, 10.0f},
        {&RenderConfig::SetHDRColorBufferScale, &RenderConfig::GetHDRColorBufferScale, 0.01f, 0.1f},
        {&RenderConfig::SetHDRColorBufferScale, &RenderConfig::GetHDRColorBufferScale, 2.0f, 2.0f},
        {&RenderConfig::SetHDRColorBufferScale, &RenderConfig::GetHDRColorBufferScale, nan, 0.1f},
        {&RenderConfig::SetMeshLODScale, &RenderConfig::GetMeshLODScale, 250.0f, 100.0f},
        {&RenderConfig::SetMeshLODScale, &RenderConfig::GetMeshLODScale, -3.0f, 0.0f},
        {&RenderConfig::SetMeshLODScale, &RenderConfig::GetMeshLODScale, 0.5f, 0.5f},
        {&RenderConfig::SetMeshLODScale, &RenderConfig::GetMeshLODScale, nan, 0.0f},
        {setVisibility, getVisibility, 1.5f, 1.0f},
        {setVisibility, getVisibility, -0.5f, 0.0f},
        {setVisibility, getVisibility, 0.25f, 0.25f},
        {setLight, getLight, inf, 1.0f},
        {setLight, getLight, nan, 0.0f},
        {setDecal, getDecal, -3.0f, 0.0f},
        {setDecal, getDecal, 500.0f, 500.0f},
        {setDecal, getDecal, inf, inf},
    };
    // The bounds are 0.1 to 10 for the HDR scale, 0 to 100 for the LOD scale and 0 to 1 for the
    // thresholds. The decal distance has only a lower bound of 0, so infinity comes back as
    // infinity.
    for (const Case& c : cases) {
        c.mpSet(c.mValue);
        EXPECT_EQ(c.mpGet(), c.mRead) << c.mValue;
    }
}

// The render scale: a stored scale is answered as it is; a target vertical resolution answers
// min(1, lines / viewport height).
TEST_F(RenderConfigTest, RenderScaleForATargetResolution) {
    RenderConfig::Create();
    struct Case {
        float mScale;   // SetRenderScale, unless a target is given
        int32_t mLines; // SetRenderScaleForResolution when not 0
        int32_t mViewportWidth, mViewportHeight;
        float mRead;
        bool mbScaled;
    };
    // In the first row 720 / 1080 gives about 0.667. In the second 720 / 600 would be 1.2 and is
    // cut to 1. A viewport of height 0 also answers 1, so the division must not be reached then.
    const Case cases[] = {
        {0.0f, 720, 1920, 1080, 720.0f / 1080.0f, true},
        {0.0f, 720, 1066, 600, 1.0f, true},
        {0.0f, 720, 1280, 720, 1.0f, true},
        {0.0f, 720, 0, 0, 1.0f, true},       // no viewport yet
        {0.0f, -5, 1920, 1080, 1.0f, false}, // no resolution: the scale 1 set with it
        {0.5f, 0, 1920, 1080, 0.5f, true},
        {2.0f, 0, 1920, 1080, 2.0f, false}, // not clamped
        {1.0f, 0, 1920, 1080, 1.0f, false},
    };
    for (const Case& c : cases) {
        RenderDevice::SetDeviceResolution(c.mViewportWidth, c.mViewportHeight, 0.0f);
        if (c.mLines != 0) {
            // The 0.25 must not survive the next call. With -5 lines, which is no resolution, the
            // scale read is 1 and not 0.25.
            RenderConfig::SetRenderScale(0.25f);
            RenderConfig::SetRenderScaleForResolution(c.mLines);
        } else {
            // Sets a target first, to show that a later SetRenderScale replaces it: the 0.5 case
            // reads 0.5 at 1080 lines, not 720 / 1080.
            RenderConfig::SetRenderScaleForResolution(720);
            RenderConfig::SetRenderScale(c.mScale);
        }
        EXPECT_FLOAT_EQ(RenderConfig::GetRenderScale(), c.mRead)
            << c.mLines << " lines, " << c.mViewportHeight;
        // A target resolution counts as scaled even when its ratio comes out as 1, as with 720
        // lines on a 720-line viewport. A stored scale counts only when it is below 1, so 2 reads
        // as not scaled.
        EXPECT_EQ(RenderConfig::IsRenderScaled(), c.mbScaled) << c.mLines << " lines, " << c.mScale;
    }
    RenderConfig::SetRenderScaleForResolution(720);
    RenderDevice::SetDeviceResolution(1920, 1080, 0.0f);
    EXPECT_NEAR(RenderConfig::GetRenderScale(), 0.6667f, 0.0001f);
}

// A new HDR surface format rebuilds the frame tables; the same one does nothing.
TEST_F(RenderConfigTest, HDRSurfaceFormatRebuildsOnAChange) {
    RenderConfig::Create();
    HookLog::Take();
    // A new configuration starts with format 0, so this is the "same value" case.
    RenderConfig::SetHDRSurfaceFormat(0);
    EXPECT_TRUE(HookLog::Take().empty());
    RenderConfig::SetHDRSurfaceFormat(2);
    EXPECT_EQ(RenderConfig::GetHDRSurfaceFormat(), 2);
    EXPECT_EQ(HookLog::Take(), Rebuild(0, 7));
    // The hooks show only that a rebuild ran. The entry in the target table shows that it used the
    // new setting: with setting 2, the HDR back buffer's format becomes 6.
    EXPECT_EQ(RenderTargetTable::Get(eRenderTargetID_BackBufferHDR).mFormat, 6);
    // An explicit rebuild does not look for a change: it makes the same two calls although the
    // format is the same as before.
    RenderConfig::RebuildFrameTables();
    EXPECT_EQ(HookLog::Take(), Rebuild(0, 7));
}

// The fixed answers.
TEST_F(RenderConfigTest, FixedSettings) {
    EXPECT_EQ(RenderConfig::GetActiveDebugView(), 0);
    EXPECT_TRUE(RenderConfig::WritesSceneGBuffer1(0));
    EXPECT_TRUE(RenderConfig::WritesSceneGBuffer1(4));
    EXPECT_FALSE(RenderConfig::GetDepthOfFieldAlternateMode());
    EXPECT_TRUE(RenderConfig::GetDepthOfFieldOption());
    // No configuration is created in this test, so this 3 is given even then, while
    // HasBokehCapability answers false in that state.
    EXPECT_EQ(RenderConfig::GetBokehSetting(), 3);
    EXPECT_EQ(RenderConfig::GetShadowMapSampleCount(), 2);
    EXPECT_FALSE(RenderConfig::UsesAlternateShadowMapFormat(0));
}

} // namespace render_config_test

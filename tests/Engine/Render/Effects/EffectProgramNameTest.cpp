// Program names: the parts in their order, the quality part's three forms, cutting at the
// buffer's capacity; and reading names back (effect type, features, quality, material key).
#include "Core/String.h"
#include "Render/EffectNameFuzzCheck.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Frame/RenderConfig.h"

#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace effect_program_name_test {

// Tests how a program name is put together from effect type, features, material key, qualities,
// debug flag, lighting version and extra text, and how the parts are read back out of such a name.
// The builder is checked against full expected strings and then with small buffers. The readers
// get hand-written names, and names from the builder close the circle. The effect tables are set
// up once for the suite. The lighting version comes from the render configuration, so tests that
// change it rely on the teardown to clear it.
class EffectProgramNameTest : public ::testing::Test {
protected:
    // Building and reading names both work from the suffixes and type names in these tables, so
    // they are filled before the first test.
    static void SetUpTestSuite() { EffectTables::Initialize(); }
    // The test answers are static and would otherwise carry a lighting version over into the next
    // test.
    void TearDown() override { RenderConfig::ClearTestAnswers(); }

    // Builds a set from feature indices. The set keeps bits and not a sequence, so the order of
    // the list has no effect on the names.
    static EffectFeatureSet Features(std::initializer_list<int32_t> features) {
        EffectFeatureSet set;
        for (int32_t feature : features) {
            set.Set(static_cast<uint32_t>(feature));
        }
        return set;
    }
    // Changes just the lighting version in a set of ordinary PC answers. With version 1 names end
    // their generated part with "_V1"; with version 0 that part is left out.
    static void UseLightingVersion(int32_t version) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
        answers.mLightingVersion = version;
        RenderConfig::SetTestAnswers(answers);
    }
};

TEST_F(EffectProgramNameTest, NamesJoinTheirPartsInOrder) {
    // Listed with the lighting first on purpose: the names below still have "_SKN" before
    // "_ENVLIT".
    const EffectFeatureSet skinnedLit = Features({eEffectFeature_ENV_LIGHTING, eEffectFeature_SKINNING_ON});
    // The arguments of one builder call, the lighting version to set up before it, and the text it
    // must give.
    struct Case {
        int32_t mVersion;
        int32_t mEffect;
        EffectFeatureSet mFeatures;
        uint32_t mQualities;
        uint64_t mMaterialKey;
        bool mbDebug;
        const char* mpExtra;
        const char* mpExpected;
    };
    // One quality bit gives a bare suffix, several give a bracketed list and none gives nothing.
    // In the mask 1u << 2 | 1u << 5 bit 5 stands for no level, so "_QLP" stays bare. The key is
    // written as lower-case hex without leading zeros, so 0xF becomes "_Mf", and a key of 0 writes
    // no part. Type -1 leaves the name empty but keeps the suffixes. The extra text comes last,
    // after the version, and may be null or empty.
    const Case cases[] = {
        {1, eEffectType_Mesh, skinnedLit, 1u << 1, 0, false, nullptr, "Mesh_SKN_ENVLIT_QMD_V1"},
        {1, eEffectType_Mesh, skinnedLit, 1u << 0 | 1u << 3, 0, false, nullptr,
         "Mesh_SKN_ENVLIT[_QHI_QLO]_V1"},
        {1, eEffectType_Mesh, skinnedLit, 0, 0, false, "", "Mesh_SKN_ENVLIT_V1"},
        {1, eEffectType_Mesh, skinnedLit, 31, 0x1234abcdull, true, ".k4fx",
         "Mesh_SKN_ENVLIT_M1234abcd[_QHI_QMD_QLP_QLO_QLS]_DEBUG_V1.k4fx"},
        {0, eEffectType_FX_PostColor, Features({eEffectFeature_POST_TONEMAP, eEffectFeature_VAR_DEBUG}),
         1u << 4, 0, false, nullptr, "FX_PostColor_TONE_DBG_QLS"},
        {0, eEffectType_Particle, EffectFeatureSet(), 1u << 2 | 1u << 5, 0xFull, false, nullptr,
         "Particle_Mf_QLP"},
        {1, eEffectType_SSLines_MSAA_8x, EffectFeatureSet(), 0, 0, false, nullptr, "SSLines_V1"},
        {1, -1, Features({eEffectFeature_CORVANE_TOOL}), 0, 0, false, nullptr, "_TOOL_V1"},
    };
    char buffer[256];
    for (const Case& c : cases) {
        // Set for each row because the builder takes no version argument and reads it from the
        // configuration.
        UseLightingVersion(c.mVersion);
        const int32_t length =
            EffectTables::BuildProgramName(buffer, sizeof(buffer), c.mEffect, c.mFeatures, c.mQualities,
                                           c.mMaterialKey, c.mbDebug, c.mpExtra);
        EXPECT_STREQ(buffer, c.mpExpected);
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.mpExpected)));
    }
    // Despite its name the call writes from the start of the buffer, which still holds the last
    // program name. "_SKN" and "_ENVLIT" are 4 + 7 = 11 characters.
    EXPECT_EQ(EffectTables::AppendFeatureSuffixes(buffer, sizeof(buffer), skinnedLit), 11);
    EXPECT_STREQ(buffer, "_SKN_ENVLIT");
    EXPECT_EQ(EffectTables::AppendQualitySuffixes(buffer, sizeof(buffer), 1u << 0 | 1u << 4), 10);
    EXPECT_STREQ(buffer, "[_QHI_QLS]");
    // With no quality the result is an empty string and not an untouched buffer, so the terminator
    // is still written.
    EXPECT_EQ(EffectTables::AppendQualitySuffixes(buffer, sizeof(buffer), 0), 0);
    EXPECT_STREQ(buffer, "");
}

// Nothing is written at or past capacity - 1; the text is always terminated, and the length
// counts only what was written.
TEST_F(EffectProgramNameTest, NamesAreCutAtTheCapacity) {
    const EffectFeatureSet features = Features({eEffectFeature_SKINNING_ON, eEffectFeature_ENV_LIGHTING});
    // 28 characters: 4 for the type, 11 for the features, 10 for the qualities and 3 for the
    // version. No test answers are set here, and the name still gets "_V1".
    const std::string full = "Mesh_SKN_ENVLIT[_QHI_QLO]_V1";
    // Capacity 1 leaves room for the terminator alone, 28 loses the last character, 29 is the
    // first that holds the whole name and 30 has a byte to spare.
    for (int32_t capacity : {1, 2, 5, 8, 16, 28, 29, 30}) {
        char buffer[40];
        // The fill makes a stray write visible. The buffer is larger than the largest capacity, so
        // buffer[capacity] can be read in each round.
        std::memset(buffer, '#', sizeof(buffer));
        const int32_t length = EffectTables::BuildProgramName(buffer, capacity, eEffectType_Mesh, features,
                                                              1u << 0 | 1u << 3, 0, false, nullptr);
        const int32_t expected = std::min<int32_t>(capacity - 1, static_cast<int32_t>(full.size()));
        EXPECT_EQ(length, expected) << capacity;
        EXPECT_EQ(std::string(buffer), full.substr(0, static_cast<size_t>(expected))) << capacity;
        EXPECT_EQ(buffer[capacity], '#') << "nothing past the capacity: " << capacity;
    }
    char untouched = '#';
    // With capacity 0 there is no room even for the terminator, so the byte has to stay as it was.
    EXPECT_EQ(EffectTables::BuildProgramName(&untouched, 0, eEffectType_Mesh, features, 1, 0, false, nullptr),
              0);
    EXPECT_EQ(untouched, '#');
    // A null buffer gives 0 even when the capacity claims 64 bytes.
    EXPECT_EQ(EffectTables::BuildProgramName(nullptr, 64, eEffectType_Mesh, features, 1, 0, false, nullptr),
              0);
    // Three characters and the terminator fit, so the cut may fall in the middle of a suffix.
    char small[4];
    EXPECT_EQ(EffectTables::AppendFeatureSuffixes(small, sizeof(small), features), 3);
    EXPECT_STREQ(small, "_SK");
}

TEST_F(EffectProgramNameTest, EffectTypesAreFoundInNames) {
    // Case is ignored, and the name may stand after other text, as in "prefix_particle_FACE".
    // "Particle.Mesh_" gives Particle although Mesh is the one followed by "_". Text without a
    // known name gives -1.
    const std::pair<const char*, int32_t> cases[] = {
        {"Mesh_SKN_ENVLIT_QMD_V1", eEffectType_Mesh},
        {"MESH_SKN.k4fx", eEffectType_Mesh},
        {"Mesh", eEffectType_Mesh},
        {"FX_PostColor_TONE.k4fx", eEffectType_FX_PostColor},
        // A name that ends the text wins at once, before longer names followed by "_".
        {"SceneSimple_Texture_AlphaOnly", eEffectType_SceneSimple_Texture_AlphaOnly},
        // Otherwise the longest name followed by "_"; the first of equal names.
        {"SceneSimple_Texture_QHI", eEffectType_SceneSimple_Texture},
        {"FX_GlowPrepare_MSAA_QHI", eEffectType_FX_GlowPrepare_MSAA_2x},
        {"FX_DepthOfFieldBlurH1x_QHI", eEffectType_FX_DepthOfFieldBlurH1x},
        {"CS_ApplySkinning_0Normal_QHI_V1", eEffectType_CS_ApplySkinning_0Normal},
        {"SSLines", eEffectType_SSLines},
        {"prefix_particle_FACE", eEffectType_Particle},
        {"Particle.Mesh_", eEffectType_Particle},
        {"Unknown_QHI", -1},
        {"", -1},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(EffectTables::FindEffectTypeByName(String(text)), expected) << text;
    }
}

TEST_F(EffectProgramNameTest, FeaturesAndQualitiesAreReadBackFromNames) {
    // A token may be the suffix or the define name, in either case, with or without one leading
    // "_" and with a file extension after it. "__SKN" fails because one underscore is dropped, not
    // two. A quality such as "QHI" is not a feature.
    const std::pair<const char*, int32_t> tokens[] = {
        {"_SKN", eEffectFeature_SKINNING_ON},
        {"skn", eEffectFeature_SKINNING_ON},
        {"SKINNING_ON", eEffectFeature_SKINNING_ON},
        {"_ENVLIT.k4fx", eEffectFeature_ENV_LIGHTING},
        {"Glow", eEffectFeature_GLOW_OUTPUT},
        {"s2x", eEffectFeature_SHADOW_INPUT_2x},
        {"__SKN", -1},
        {"QHI", -1},
        {"", -1},
        {"_", -1},
    };
    for (auto [text, expected] : tokens) {
        EXPECT_EQ(EffectTables::FindFeatureByToken(String(text)), expected) << text;
    }
    // Display names must match exactly, case included. The empty text has to be refused expressly,
    // since static features have an empty display name that it would equal.
    const std::pair<const char*, int32_t> displayNames[] = {
        {"env lighting", eEffectFeature_ENV_LIGHTING},
        {"smooth lines", eEffectFeature_VAR_SMOOTH_LINES},
        {"spec env", eEffectFeature_MESH_SPECULAR_ENVIRONMENT},
        {"rim light", -1},
        {"debug", -1},
        {"Env Lighting", -1},
        {"", -1},
    };
    for (auto [text, expected] : displayNames) {
        EXPECT_EQ(EffectTables::FindDynamicFeatureByDisplayName(String(text)), expected) << text;
    }
    // The suffix is matched in upper case and must end where the name part ends, so "_qlo" and
    // "_QLOX" are not found. For a bracketed list with high and low the result is 0, the high
    // level.
    const std::pair<const char*, int32_t> qualities[] = {
        {"Mesh_SKN_QLO", 3},      {"Mesh_SKN", -1}, {"Mesh_SKN_QMD_V1.k4fx", 1}, {"Mesh[_QHI_QLO]_V1", 0},
        {"Mesh_SKN_QLS.k4fx", 4}, {"Mesh_qlo", -1}, {"Mesh_QLOX", -1},
    };
    for (auto [text, expected] : qualities) {
        EXPECT_EQ(EffectTables::FindQualityInName(String(text)), expected) << text;
    }

    EffectFeatureSet features;
    // A leftover bit that the name does not contain. The parser has to clear the set before it
    // adds what it finds, or the comparison below would fail.
    features.Set(70);
    EXPECT_TRUE(EffectTables::ParseFeaturesFromName(String("Mesh_SKN_ENVLIT_QMD_V1.k4fx"), features));
    EXPECT_EQ(features, Features({eEffectFeature_SKINNING_ON, eEffectFeature_ENV_LIGHTING}));
    EXPECT_TRUE(EffectTables::ParseFeaturesFromName(String("FX_Glow"), features));
    EXPECT_EQ(features, Features({eEffectFeature_GLOW_OUTPUT})) << "pieces of the effect name take part";
    // Without a feature in the name the result is false and the set is emptied, so GLOW_OUTPUT
    // from the call before must not survive.
    EXPECT_FALSE(EffectTables::ParseFeaturesFromName(String("Mesh_QHI_V1"), features));
    EXPECT_EQ(features, EffectFeatureSet());
    // A name made by the builder reads back its features.
    const EffectFeatureSet written = Features({eEffectFeature_SKINNING_ON, eEffectFeature_LGT_TEXTURE,
                                               eEffectFeature_VAR_SHADOW, eEffectFeature_VAR_DISSOLVE});
    char name[128];
    EffectTables::BuildProgramName(name, sizeof(name), eEffectType_Mesh, written, 1u << 2, 0, false, nullptr);
    EXPECT_TRUE(EffectTables::ParseFeaturesFromName(String(name), features));
    EXPECT_EQ(features, written) << name;
    EXPECT_EQ(EffectTables::FindQualityInName(String(name)), 2);
    EXPECT_EQ(EffectTables::FindEffectTypeByName(String(name)), eEffectType_Mesh);
}

TEST_F(EffectProgramNameTest, MaterialKeysAreReadBackFromNames) {
    // A key needs "_M" and at least eight hex digits, whose letters may be of either case. When
    // two parts qualify, the later one counts. 0 is the answer for no key.
    const std::pair<const char*, uint64_t> cases[] = {
        {"Mesh_SKN_M1234abcd_QHI_V1", 0x1234abcdull},
        {"Mesh_M00000000DEADBEEF.k4fx", 0xdeadbeefull},
        {"Mesh_MfedcbA9876543210", 0xfedcba9876543210ull},
        {"Mesh_M1234abc_QHI", 0},  // seven digits are not enough
        {"Mesh_M1234567g_QHI", 0}, // not all hexadecimal
        {"M12345678", 0},          // no "_": nothing qualifies
        {"Mesh_m12345678", 0},     // the "M" is upper case
        {"Mesh_M12345678_M87654321", 0x87654321ull},
        {"", 0},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(EffectTables::ParseMaterialKeyFromName(String(text)), expected) << text;
    }
    char name[128];
    // This key has exactly eight digits once its leading zeros are gone, the fewest that the
    // reader accepts.
    EffectTables::BuildProgramName(name, sizeof(name), eEffectType_Mesh, EffectFeatureSet(), 1,
                                   0x00000000ab12cd34ull, false, nullptr);
    EXPECT_STREQ(name, "Mesh_Mab12cd34_QHI_V1");
    EXPECT_EQ(EffectTables::ParseMaterialKeyFromName(String(name)), 0xab12cd34ull);
}

TEST_F(EffectProgramNameTest, FuzzCorpusReplays) {
    // Stored inputs go through the check first, then mutated ones through the same check, so both
    // runs hold names to the same rules.
    test::ReplayFuzzCorpus("EffectName", EffectNameFuzzCheck);
    test::ReplayMutatedFuzzCorpus("EffectName", 52, 3000, EffectNameFuzzCheck);
}

} // namespace effect_program_name_test

// The effect parameter table: 152 ids in three contiguous kind groups, their names, sizes,
// sampler filter classes and defaults, the parameter mask, and the value-type table.
#include "Render/Effects/EffectParameters.h"

#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace effect_parameters_test {

// Checks the effect parameter table against values written out by hand, so that a shifted id, a
// resized block or a changed default shows up as a failed expectation. The suite builds the table
// once, and the tests then read the same static descriptors. Two tests also write to that shared
// state, one to a descriptor and one to a default block, and put the old values back before they
// end. The parameter mask and the value-type table are tested on their own, with ids and word
// counts as the link to the table.
class EffectParametersTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The table has to be filled before it is
    // validated, and a bad table is reported here before single values are compared.
    static void SetUpTestSuite() {
        EffectParameterTableInitialize();
        EffectParameterTableValidate();
    }
};

// A descriptor moved off its id, or given another group's kind, fails the check.
TEST_F(EffectParametersTest, ValidateFindsADescriptorOffItsIdOrKind) {
    // The accessor returns a const reference into the shared table, so the cast changes what later
    // tests would read. That is why the test undoes its changes.
    auto& desc = const_cast<EffectParameterDesc&>(EffectParameterGetDesc(eEffectParameter_BufferScene));
    desc.mId = eEffectParameter_BufferCamera;
    EXPECT_CHECK_FAILS(EffectParameterTableValidate(), "descriptor i has id i");
    // The id is put back before the kind is broken, so the second failure can come from the kind
    // alone.
    desc.mId = eEffectParameter_BufferScene;
    desc.mKind = eEffectParameterKind_Texture;
    EXPECT_CHECK_FAILS(EffectParameterTableValidate(), "contiguous group of its kind");
    desc.mKind = eEffectParameterKind_ConstantBuffer;
    // A last run without a failure shows that the descriptor is whole again for the tests that
    // follow.
    EffectParameterTableValidate();
}

TEST_F(EffectParametersTest, IdsAreGroupedByKindAndEachDescriptorIsItsOwnId) {
    // Indexed by mKind, so the three kind values have to lie in 0 to 2.
    int32_t kinds[3] = {};
    std::set<std::string> names;
    for (int32_t id = 0; id < kEffectParameterCount; ++id) {
        const EffectParameterDesc& desc = EffectParameterGetDesc(id);
        EXPECT_EQ(desc.mId, id);
        // Has to stop the test, because strlen and the set of names below would read through the
        // null pointer.
        ASSERT_NE(desc.mpName, nullptr);
        EXPECT_EQ(desc.mNameLength, static_cast<int32_t>(std::strlen(desc.mpName))) << id;
        EXPECT_TRUE(names.insert(desc.mpName).second) << "names are unique: " << desc.mpName;
        ++kinds[desc.mKind];
        // The group limits are written as numbers here, not taken from the header's constants:
        // 0-29 are constant buffers, 30-60 buffers and 61-151 textures. Id 30 is the first buffer
        // and id 61 the first texture.
        const int32_t expectedKind = id < 30   ? eEffectParameterKind_ConstantBuffer
                                     : id < 61 ? eEffectParameterKind_Buffer
                                               : eEffectParameterKind_Texture;
        EXPECT_EQ(desc.mKind, expectedKind) << id;
        EXPECT_EQ(EffectParameterIsConstantBuffer(id), expectedKind == eEffectParameterKind_ConstantBuffer);
        EXPECT_EQ(EffectParameterIsBuffer(id), expectedKind == eEffectParameterKind_Buffer);
        EXPECT_EQ(EffectParameterIsTexture(id), expectedKind == eEffectParameterKind_Texture);
    }
    // The three counts add up to the whole table: 30 + 31 + 91 = 152.
    EXPECT_EQ(kinds[eEffectParameterKind_ConstantBuffer], 30);
    EXPECT_EQ(kinds[eEffectParameterKind_Buffer], 31);
    EXPECT_EQ(kinds[eEffectParameterKind_Texture], 91);
    // The kind queries accept ids outside the table and answer false. 152 is one past the last
    // texture, so a test for "at least 61" alone would wrongly accept it.
    EXPECT_FALSE(EffectParameterIsTexture(152));
    EXPECT_FALSE(EffectParameterIsConstantBuffer(-1));
}

TEST_F(EffectParametersTest, NamesSizesAndDefaultsOfSelectedIds) {
    // One expected row. mSize counts 32-bit words, and mFilterClass is 0 or 1 for textures and -1
    // for the other kinds. In texture rows mDefaultIndex holds one of the default texture values.
    struct Case {
        int32_t mId;
        const char* mpName;
        int32_t mSize;
        int32_t mDefaultIndex;
        int32_t mFilterClass;
    };
    // The rows take in the first and last id of each kind group, where an inserted or dropped
    // entry would show first, and samples of the different default indices.
    const Case cases[] = {
        {0, "BufferCamera", 180, 0, -1},
        {14, "BufferPost", 204, 0, -1},
        {16, "BufferLightEnvData_High", 6144, 0, -1},
        {27, "BufferMaterial_Tool", 4, 0, -1},
        {28, "BufferMaterialBase", 0, 0, -1},
        {29, "BufferMaterialMain", 0, 0, -1},
        {30, "sSkinningBuffer", 0, 4, -1},
        {40, "sBufferLightGrid", 0, 1, -1},
        {41, "sBufferLightZBin", 0, 3, -1},
        {43, "sBufferShadowCascades", 0, 2, -1},
        {55, "sBufferInput7", 0, 0, -1},
        {60, "sBufferOutput4", 0, 0, -1},
        {61, "Sampler_sDiffuseMap", 0, eEffectDefaultTexture_Black, 1},
        {63, "Sampler_sShadowMap", 0, eEffectDefaultTexture_None, 0},
        {67, "Sampler_sEnvironmentMap", 0, eEffectDefaultTexture_BlackCubeMap, 0},
        {69, "Sampler_sColorLUT", 0, eEffectDefaultTexture_BlackVolume, 0},
        {88, "Sampler_sDeferredShadows", 0, eEffectDefaultTexture_White, 0},
        {103, "Sampler_sLightEnvShadowGoboMap", 0, eEffectDefaultTexture_White, 1},
        {105, "Sampler_sEVSMShadow0", 0, eEffectDefaultTexture_None, 1},
        {112, "Sampler_sLightMap", 0, eEffectDefaultTexture_Lightmap, 0},
        {114, "Sampler_sBoneMatrices", 0, eEffectDefaultTexture_BoneMatrices, 0},
        {117, "Sampler_sMaterialInput0", 0, eEffectDefaultTexture_Black, 1},
        {132, "Sampler_sMaterialInput15", 0, eEffectDefaultTexture_Black, 1},
        {135, "Sampler_sPostOutput0", 0, eEffectDefaultTexture_None, 0},
        {146, "Sampler_sPostInput7", 0, eEffectDefaultTexture_Black, 0},
        {151, "Sampler_sEnlightenMap", 0, eEffectDefaultTexture_Black, 0},
    };
    for (const Case& c : cases) {
        const EffectParameterDesc& desc = EffectParameterGetDesc(c.mId);
        EXPECT_STREQ(desc.mpName, c.mpName) << c.mId;
        EXPECT_EQ(desc.mSize, c.mSize) << c.mpName;
        EXPECT_EQ(desc.mDefaultIndex, c.mDefaultIndex) << c.mpName;
        EXPECT_EQ(desc.mSamplerFilterClass, c.mFilterClass) << c.mpName;
    }
    // The enum constants are pinned to the group edges as well. The rows above use plain numbers,
    // so they would not notice if the enum and the table moved apart.
    EXPECT_EQ(eEffectParameter_BufferMaterialMain, 29);
    EXPECT_EQ(eEffectParameter_sSkinningBuffer, 30);
    EXPECT_EQ(eEffectParameter_Sampler_sDiffuseMap, 61);
    EXPECT_EQ(eEffectParameter_Sampler_sEnlightenMap, 151);
}

TEST_F(EffectParametersTest, ExactlyTwentyTexturesFilterAnisotropically) {
    // Collects the ids found with filter class 1. Comparing whole sets reports a missing id as
    // well as an extra one, which a count of twenty would not do if one replaced the other.
    std::set<int32_t> anisotropic;
    for (int32_t id = kEffectParameterFirstTexture; id < kEffectParameterCount; ++id) {
        if (EffectParameterGetDesc(id).mSamplerFilterClass == 1) {
            anisotropic.insert(id);
        } else {
            // Textures have no third class: what is not 1 must be 0, and the -1 of the other kinds
            // must not appear here.
            EXPECT_EQ(EffectParameterGetDesc(id).mSamplerFilterClass, 0) << id;
        }
    }
    // Four single ids and the sixteen material inputs 117 to 132 make the twenty.
    std::set<int32_t> expected = {61, 103, 105, 106};
    for (int32_t id = 117; id <= 132; ++id) {
        expected.insert(id);
    }
    EXPECT_EQ(anisotropic, expected);
}

// Every constant buffer with a size has a zeroed default block of its own; the two material
// buffers have none.
TEST_F(EffectParametersTest, ConstantBuffersHaveDistinctDefaultBlocksButTheMaterialOnes) {
    // End of the last block seen. Comparing with this one pointer is enough because the blocks are
    // expected in id order, so a block that starts at or after it cannot overlap an earlier one.
    const uint32_t* previousEnd = nullptr;
    int32_t totalWords = 0;
    for (int32_t id = 0; id < kEffectParameterConstantBufferCount; ++id) {
        const EffectParameterDesc& desc = EffectParameterGetDesc(id);
        // Added before the material buffers are skipped. Their size is 0, so they leave the total
        // unchanged.
        totalWords += desc.mSize;
        if (id == eEffectParameter_BufferMaterialBase || id == eEffectParameter_BufferMaterialMain) {
            EXPECT_EQ(desc.mSize, 0);
            EXPECT_EQ(desc.mpDefaultBlock, nullptr);
            EXPECT_EQ(EffectParameterGetDefaultBlock(id), nullptr);
            continue;
        }
        // Stops the test on null, since the end of the block is computed from this pointer below.
        ASSERT_NE(desc.mpDefaultBlock, nullptr) << desc.mpName;
        EXPECT_EQ(EffectParameterGetDefaultBlock(id), desc.mpDefaultBlock);
        if (previousEnd != nullptr) {
            EXPECT_GE(desc.mpDefaultBlock, previousEnd) << "blocks do not overlap";
        }
        // The pointer is to uint32_t, so mSize is added in words: the 180 words of BufferCamera
        // take 720 bytes.
        previousEnd = desc.mpDefaultBlock + desc.mSize;
    }
    EXPECT_EQ(totalWords, 13856);
    // Buffers and textures have no default block. The descriptor and the getter must agree on null
    // for them.
    for (int32_t id = kEffectParameterFirstBuffer; id < kEffectParameterCount; ++id) {
        EXPECT_EQ(EffectParameterGetDesc(id).mpDefaultBlock, nullptr);
        EXPECT_EQ(EffectParameterGetDefaultBlock(id), nullptr);
    }
    // An id below the table gives null from the getter, not a read in front of the array.
    EXPECT_EQ(EffectParameterGetDefaultBlock(-1), nullptr);
    // Owners fill their block; the descriptor shows what they wrote.
    uint32_t* camera = EffectParameterGetDefaultBlock(eEffectParameter_BufferCamera);
    // 179 is the last word of the 180-word block. Reading the written value back through the
    // descriptor proves that both give the same memory and not a copy.
    camera[179] = 0x3F800000u;
    EXPECT_EQ(EffectParameterGetDesc(eEffectParameter_BufferCamera).mpDefaultBlock[179], 0x3F800000u);
    // The block outlives this test, so the word goes back to its zero default.
    camera[179] = 0;
}

TEST_F(EffectParametersTest, MaskHoldsExactlyTheIdsAndNoBitPast151) {
    EffectParameterMask all = EffectParameterMask::All();
    EXPECT_EQ(all.Count(), 152);
    // 152 ids fill four words of 32 bits and 24 bits of the fifth, hence the low 24 bits here.
    EXPECT_EQ(all.mWords[4], 0x00FFFFFFu) << "bits 152-159 stay clear";
    EffectParameterMask mask;
    EXPECT_TRUE(mask.IsEmpty());
    // Ids outside the table must be ignored. 152 and 159 would still fit into the fifth word, so a
    // check on the word index alone would let them through; 160 would fall into a sixth word.
    for (int32_t id : {-1, 152, 159, 160}) {
        mask.Set(id);
        EXPECT_FALSE(mask.IsSet(id)) << id;
    }
    EXPECT_TRUE(mask.IsEmpty());
    for (int32_t id : {0, 31, 32, 61, 127, 128, 151}) {
        mask.Set(id);
    }
    // Id n is bit n % 32 of word n / 32. Ids 0 and 31 give 0x80000001, 32 and 61 give bits 0 and
    // 29 of word 1, and 128 and 151 give bits 0 and 23 of word 4.
    EXPECT_EQ(mask.mWords[0], 0x80000001u);
    EXPECT_EQ(mask.mWords[1], 0x20000001u);
    EXPECT_EQ(mask.mWords[4], 0x00800001u);
    std::vector<int32_t> visited;
    // FindNext includes its start, so the walk goes on from id + 1; from id it would return the
    // same bit forever. After 151 it starts at 152 and gets -1, which ends the loop.
    for (int32_t id = mask.FindNext(0); id >= 0; id = mask.FindNext(id + 1)) {
        visited.push_back(id);
    }
    EXPECT_EQ(visited, (std::vector<int32_t>{0, 31, 32, 61, 127, 128, 151}));
    EXPECT_EQ(mask.FindNext(152), -1);
    // A negative start is treated as 0, and id 0 is set in this mask.
    EXPECT_EQ(mask.FindNext(-5), 0);
    mask.Clear(31);
    EXPECT_FALSE(mask.IsSet(31));
    EXPECT_EQ((mask & all), mask);
    EXPECT_EQ((mask | all), all);
    // The first 30 ids visited in order are exactly the constant buffers.
    int32_t visitedBuffers = 0;
    // The walk follows id order, so it can stop at the first buffer id. The count afterwards shows
    // that no constant buffer was passed over.
    for (int32_t id = all.FindNext(0); id >= 0 && id < kEffectParameterFirstBuffer;
         id = all.FindNext(id + 1)) {
        EXPECT_EQ(EffectParameterGetDesc(id).mKind, eEffectParameterKind_ConstantBuffer);
        ++visitedBuffers;
    }
    EXPECT_EQ(visitedBuffers, 30);
}

TEST_F(EffectParametersTest, ValueTypesAndReservedSpace) {
    // One row for each value type in enum order, as the loop indexes the rows by type: base type,
    // size in words, alignment. Types that share a base type differ in their word count.
    const EffectValueTypeDesc expected[] = {
        {0, 4, 2}, {1, 4, 2}, {2, 4, 2}, {3, 1, 1}, {3, 2, 1},  {3, 3, 1},  {3, 4, 1},  {3, 16, 1},
        {8, 1, 1}, {8, 2, 1}, {8, 3, 1}, {8, 4, 1}, {12, 1, 1}, {12, 2, 1}, {12, 3, 1}, {12, 4, 1},
    };
    for (int32_t type = 0; type < eEffectValueType_Count; ++type) {
        const EffectValueTypeDesc& desc = EffectValueTypeGetDesc(type);
        EXPECT_EQ(desc.mBaseType, expected[type].mBaseType) << type;
        EXPECT_EQ(desc.mWords, expected[type].mWords) << type;
        EXPECT_EQ(desc.mAlignment, expected[type].mAlignment) << type;
    }
    // The value types 0-2 are the parameter kinds.
    EXPECT_EQ(eEffectValueType_TextureBinding, static_cast<int32_t>(eEffectParameterKind_Texture));
    EXPECT_EQ(eEffectValueType_BufferBinding, static_cast<int32_t>(eEffectParameterKind_Buffer));
    // The size is rounded up to a multiple of 64 words: 4 becomes 64 and 180 becomes 192, while 0,
    // 64 and 6144 (96 times 64) are multiples already and stay as they are.
    EXPECT_EQ(EffectConstantBufferReservedWords(0), 0);
    EXPECT_EQ(EffectConstantBufferReservedWords(4), 64);
    EXPECT_EQ(EffectConstantBufferReservedWords(64), 64);
    EXPECT_EQ(EffectConstantBufferReservedWords(180), 192);
    EXPECT_EQ(EffectConstantBufferReservedWords(6144), 6144);
}

} // namespace effect_parameters_test

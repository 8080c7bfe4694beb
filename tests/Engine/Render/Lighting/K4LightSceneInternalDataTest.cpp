// A scene's baked light data: its layout with the bracketed entry names, and a property set
// holding it beside the baked data of a light and of a probe, made by hand from the stored
// layouts, read to its values and written back byte for byte.
#include "Render/Lighting/K4LightSceneInternalData.h"

#include "Engine/Meta/PropertySets/PropertySetSerializeTestSupport.h"
#include "Engine/Meta/Types/MemberLayoutCheck.h"

#include "Meta/Types/LightingDescriptions.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

namespace property_set_serialize_test {

// Checks the reflected layout of the scene's baked light data and its stored form inside a
// property set. The fixture registers the lighting and render types after the base setup, since
// both tests look up type descriptions. The round trip builds one block of bytes each for a scene,
// a light and a probe, puts them in one section as three groups, and wraps that in a file. Reading
// fills a property set whose values are checked by type and key; writing that same set must give
// back the section it came from.
class LightSceneDataTest : public PropertySetSerializeTest {
protected:
    void SetUp() override {
        PropertySetSerializeTest::SetUp();
        RegisterLightingTypes();
        RegisterRenderTypes();
    }
};

// A handle in a block: the name's hash (0 for none).
ByteVector HandleBytes(const char* name) {
    // The hash goes into a buffer of its own first, because the block wraps finished content. A
    // null name still yields a whole block holding eight zero bytes, so an empty handle takes as
    // much room as a named one.
    ByteVector content;
    PutU64(content, name != nullptr ? Symbol(name).GetCRC() : 0);
    ByteVector bytes;
    PutBlock(bytes, content);
    return bytes;
}

// The four array elements are described as separate members whose names carry the index. The
// member order listed for the three types is the order in which the next test lays down its bytes,
// so a change to a layout needs a change there too.
TEST_F(LightSceneDataTest, LayoutHasTheFourBracketedEntries) {
    using MemberLayoutCheck::CheckLayout;
    CheckLayout(GetMetaClassDescription<K4LightSceneInternalData>(), "K4LightSceneInternalData", 0x20,
                {{"mEntryForQuality[0]", "K4LightSceneInternalData::QualityEntry"},
                 {"mEntryForQuality[1]", "K4LightSceneInternalData::QualityEntry"},
                 {"mEntryForQuality[2]", "K4LightSceneInternalData::QualityEntry"},
                 {"mEntryForQuality[3]", "K4LightSceneInternalData::QualityEntry"},
                 {"mStationaryLightCount", "uint32"},
                 {"mBakeVersion", "uint32"}});
    CheckLayout(GetMetaClassDescription<K4LightSceneInternalData::QualityEntry>(),
                "K4LightSceneInternalData::QualityEntry", 0,
                {{"mLightmapPages", "DCArray<K4LightSceneInternalData::LightmapPage>"},
                 {"mhStaticShadowVolumeTexture", "Handle<K4Texture>"}});
    CheckLayout(GetMetaClassDescription<K4LightSceneInternalData::LightmapPage>(),
                "K4LightSceneInternalData::LightmapPage", 0,
                {{"mhTextureAtlas", "Handle<K4Texture>"}, {"mFlags", "Flags"}});
}

TEST_F(LightSceneDataTest, APropertySetOfBakedLightDataRoundTripsByteForByte) {
    // The scene's data: entry 1 has two lightmap pages (the second bound to the second
    // sampler) and a shadow volume; the other entries are empty.
    ByteVector scene;
    for (int entry = 0; entry < 4; ++entry) {
        ByteVector content;
        ByteVector pages;
        // The filled entry is neither first nor last, so empty entries are read both before and
        // after it. Its pages are a count of 2, then a handle block and a bare flags word for each
        // page: 0 for the first, 1 for the second.
        if (entry == 1) {
            PutU32(pages, 2);
            const ByteVector first = HandleBytes("lm_page0.d3dtx");
            pages.insert(pages.end(), first.begin(), first.end());
            PutU32(pages, 0);
            const ByteVector second = HandleBytes("lm_page1.d3dtx");
            pages.insert(pages.end(), second.begin(), second.end());
            PutU32(pages, 1);
        } else {
            // An empty array is still stored as its count, 0, inside its own block.
            PutU32(pages, 0);
        }
        PutBlock(content, pages);
        const ByteVector volume = HandleBytes(entry == 1 ? "shadow_volume.d3dtx" : nullptr);
        content.insert(content.end(), volume.begin(), volume.end());
        PutBlock(scene, content);
    }
    // The two plain counters follow the four entry blocks directly, with no block around them.
    PutU32(scene, 3);
    PutU32(scene, 0x20261217);
    // A light's: per entry a shadow layer and flags; then its stationary index.
    ByteVector light;
    for (int entry = 0; entry < 4; ++entry) {
        ByteVector content;
        PutU32(content, entry == 0 ? 2 : 0xFFFFFFFFu);
        PutU32(content, entry == 0 ? 0x3 : 0);
        PutBlock(light, content);
    }
    PutU32(light, 1);
    // A probe's: per entry the shadow texture scale and bias.
    ByteVector probe;
    for (int entry = 0; entry < 4; ++entry) {
        ByteVector content;
        for (int i = 0; i < 6; ++i) {
            // Each float is a distinct multiple of one half, so a swapped entry or component shows
            // up, and exact comparison is possible. Entry 2 holds 10, 10.5, 11, 11.5, 12 and 12.5;
            // its last three are the bias checked below.
            PutFloat(content, static_cast<float>(entry * 10 + i) * 0.5f);
        }
        PutBlock(probe, content);
    }
    std::vector<GroupBytes> groups = {
        {TypeHash(GetMetaClassDescription<K4LightSceneInternalData>()),
         "",
         {{"LightEnv - Internal Data", scene}}},
        {TypeHash(GetMetaClassDescription<K4LightEnvInternalData>()),
         "",
         {{"EnvLight - Internal Data", light}}},
        {TypeHash(GetMetaClassDescription<K4LightProbeInternalData>()),
         "",
         {{"LightProbe - Internal Data", probe}}},
    };
    // The written section is compared byte for byte, so the groups must already stand in the order
    // the writer gives them. The hashes come from the type descriptions, so the order is worked
    // out here and does not depend on the list above.
    std::sort(groups.begin(), groups.end(),
              [](const GroupBytes& a, const GroupBytes& b) { return a.mTypeHash < b.mTypeHash; });
    // Kept apart from the file because it serves twice: as the body to read and as the expected
    // result of the write.
    const ByteVector section = SetBytes(2, 0, {}, groups);
    const ByteVector file =
        MakeFile({Current(mpSetType), Current(GetMetaClassDescription<Flags>()),
                  Current(GetMetaClassDescription<K4LightSceneInternalData>()),
                  Current(GetMetaClassDescription<K4LightSceneInternalData::QualityEntry>()),
                  Current(GetMetaClassDescription<K4LightSceneInternalData::LightmapPage>()),
                  Current(GetMetaClassDescription<DCArray<K4LightSceneInternalData::LightmapPage>>()),
                  Current(GetMetaClassDescription<Handle<K4Texture>>()),
                  Current(GetMetaClassDescription<K4LightEnvInternalData>()),
                  Current(GetMetaClassDescription<K4LightEnvInternalData::QualityEntry>()),
                  Current(GetMetaClassDescription<K4LightProbeInternalData>()),
                  Current(GetMetaClassDescription<K4LightProbeInternalData::QualityEntry>())},
                 section);

    PropertySet set;
    const ReadResult read = Read(file, &set, mpSetType);
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    // Success alone would not show that the reader reached the end of the section.
    EXPECT_TRUE(read.mbConsumedSection);
    const auto* sceneData = set.GetKeyValue<K4LightSceneInternalData>(Symbol("LightEnv - Internal Data"));
    ASSERT_NE(sceneData, nullptr);
    EXPECT_EQ(sceneData->mStationaryLightCount, 3u);
    EXPECT_EQ(sceneData->mBakeVersion, 0x20261217u);
    // The size check stops the test on a mismatch, since the next line indexes the second page.
    ASSERT_EQ(sceneData->mEntryForQuality[1].mLightmapPages.GetSize(), 2);
    EXPECT_EQ(sceneData->mEntryForQuality[1].mLightmapPages[1].mFlags.mFlags,
              K4LightSceneInternalData::kPageFlagSecondSampler);
    ASSERT_NE(sceneData->mEntryForQuality[1].mhStaticShadowVolumeTexture.GetObjectName(), nullptr);
    // The file stores just the hash of the name, so the hash is what can be compared, not the
    // text.
    EXPECT_EQ(sceneData->mEntryForQuality[1].mhStaticShadowVolumeTexture.GetObjectName()->GetCRC(),
              Symbol("shadow_volume.d3dtx").GetCRC());
    // The last entry comes after the larger entry 1, so its empty array also shows that the reader
    // stayed in step.
    EXPECT_EQ(sceneData->mEntryForQuality[3].mLightmapPages.GetSize(), 0);
    const auto* lightData = set.GetKeyValue<K4LightEnvInternalData>(Symbol("EnvLight - Internal Data"));
    ASSERT_NE(lightData, nullptr);
    EXPECT_EQ(lightData->mEntryForQuality[0].mShadowLayer, 2u);
    EXPECT_EQ(lightData->mStationaryLightIndex, 1);
    const auto* probeData = set.GetKeyValue<K4LightProbeInternalData>(Symbol("LightProbe - Internal Data"));
    ASSERT_NE(probeData, nullptr);
    EXPECT_EQ(probeData->mEntryForQuality[2].mShadowTextureBias, Vector3(11.5f, 12.0f, 12.5f));

    const WriteResult written = Write(&set, mpSetType);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    // Only the section is compared; the rest of the written file, such as its class list, is left
    // out of the check.
    EXPECT_EQ(Section1(written.mFile), section);
}

} // namespace property_set_serialize_test

// The baked lighting records: names, bracketed member names, and hand-made byte fixtures read and
// written back.
#include "LightingDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace lighting_descriptions_test {

// Each of the four quality entries is a member found by its bracketed name at the element's
// offset; the entries are written in blocks (the entry type is not block-free).
TEST_F(LightingDescriptionsTest, ProbeDataBytes) {
    MetaClassDescription* description = GetMetaClassDescription<K4LightProbeInternalData>();
    EXPECT_EQ(description->GetFlags(), 0x20u | MetaFlag_Registered);
    // The entry type needs a registration of its own, because it is a class nested in the record
    // and is looked up by its full name.
    EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol("K4LightProbeInternalData::QualityEntry")),
              nullptr);
    const char* names[] = {"mEntryForQuality[0]", "mEntryForQuality[1]", "mEntryForQuality[2]",
                           "mEntryForQuality[3]"};
    for (int i = 0; i < 4; ++i) {
        const MetaMemberDescription* member = MetaClassDescription::FindMember(description, names[i]);
        ASSERT_NE(member, nullptr) << names[i];
        // The expected offsets start at 0 and grow by the size of one entry, so the array must be
        // the first thing in the record.
        EXPECT_EQ(member->mOffset, static_cast<int64_t>(i * sizeof(K4LightProbeInternalData::QualityEntry)));
    }
    // The array exists only as its elements: neither the bare name nor the index just past the
    // last one may be found.
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mEntryForQuality"), nullptr);
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mEntryForQuality[4]"), nullptr);

    K4LightProbeInternalData probe;
    ByteVector bytes;
    for (int i = 0; i < 4; ++i) {
        // Entry i holds the six values from i * 10 + 1 to i * 10 + 6, so entry 3 holds 31 to 36.
        // No number occurs twice, which makes swapped entries, vectors or components visible.
        const float base = static_cast<float>(i * 10);
        probe.mEntryForQuality[i].mShadowTextureScale = Vector3(base + 1, base + 2, base + 3);
        probe.mEntryForQuality[i].mShadowTextureBias = Vector3(base + 4, base + 5, base + 6);
        ByteVector entry;
        for (int k = 1; k <= 6; ++k) {
            PutFloat(entry, base + static_cast<float>(k));
        }
        // The six floats are gathered first and then wrapped, so each entry gets its own block
        // instead of one block around all four.
        PutBlock(bytes, entry);
    }
    EXPECT_EQ(WrittenBytes(&probe, description), bytes);
    K4LightProbeInternalData back;
    // The entry type is handed to the read in addition to the record's own description, because
    // the data contains objects of both.
    EXPECT_EQ(ReadBytes(bytes, &back, description,
                        {GetMetaClassDescription<K4LightProbeInternalData::QualityEntry>()}),
              MetaOpResult_Succeed);
    // 36 is the last float of the fixture and 1 is the first, so the two checks cover both ends of
    // the data.
    EXPECT_EQ(back.mEntryForQuality[3].mShadowTextureBias.z, 36.0f);
    EXPECT_EQ(back.mEntryForQuality[0].mShadowTextureScale.x, 1.0f);
}

// The layout is four blocks, each with a layer number and a flag word, followed by one plain
// 32-bit index outside the blocks.
TEST_F(LightingDescriptionsTest, LightEnvDataBytes) {
    MetaClassDescription* description = GetMetaClassDescription<K4LightEnvInternalData>();
    EXPECT_EQ(description->GetFlags(), 0x20u | MetaFlag_Registered);
    K4LightEnvInternalData data;
    ByteVector bytes;
    for (int i = 0; i < 4; ++i) {
        data.mEntryForQuality[i].mShadowLayer = static_cast<uint32_t>(i + 1);
        // The shift gives the entries 0x100, 0x200, 0x400 and 0x800, so a flag word read into the
        // wrong entry is noticed. Entry 2 is the one checked below.
        data.mEntryForQuality[i].mFlags.mFlags = 0x100u << i;
        ByteVector entry;
        PutU32(entry, static_cast<uint32_t>(i + 1));
        PutU32(entry, 0x100u << i);
        PutBlock(bytes, entry);
    }
    data.mStationaryLightIndex = -1;
    // -1 is stored as four FF bytes and must come back as a signed -1.
    PutU32(bytes, 0xFFFFFFFFu);
    EXPECT_EQ(WrittenBytes(&data, description), bytes);
    K4LightEnvInternalData back;
    EXPECT_EQ(ReadBytes(bytes, &back, description,
                        {GetMetaClassDescription<K4LightEnvInternalData::QualityEntry>()}),
              MetaOpResult_Succeed);
    EXPECT_EQ(back.mEntryForQuality[2].mFlags.mFlags, 0x400u);
    EXPECT_EQ(back.mStationaryLightIndex, -1);
}

TEST_F(LightingDescriptionsTest, LightmapEntryBytes) {
    MetaClassDescription* description = GetMetaClassDescription<MeshSceneLightmapData::Entry>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("MeshSceneLightmapData::Entry")), description);
    const MetaMemberDescription* quality = MetaClassDescription::FindMember(description, "mLightQuality");
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->mFlags, 0x40u);
    // The quality member carries the flag 0x40 but no list of value names.
    EXPECT_EQ(quality->mpEnumDescriptions, nullptr);

    MeshSceneLightmapData::Entry entry;
    entry.mMeshName = Symbol("mesh_a");
    entry.mLODIndex = 2;
    entry.mLightQuality = 1;
    // These fractions are exact in binary floating point, so they can be compared with plain
    // equality after the round trip.
    entry.mTextureScale = Vector2(0.5f, 0.25f);
    entry.mTextureOffset = Vector2(0.125f, 1.0f);
    entry.mTexturePage = 7;
    ByteVector bytes;
    // The mesh name is written as the 64-bit CRC of the symbol and not as text. The whole entry is
    // 36 bytes without any block: 8 for the name, 4 each for LOD and quality, 16 for the four
    // floats and 4 for the page.
    PutU64(bytes, Symbol("mesh_a").GetCRC());
    PutU32(bytes, 2);
    PutU32(bytes, 1);
    // Scale comes before offset, and x before y in both.
    for (float f : {0.5f, 0.25f, 0.125f, 1.0f}) {
        PutFloat(bytes, f);
    }
    PutU32(bytes, 7);
    EXPECT_EQ(WrittenBytes(&entry, description), bytes);
    MeshSceneLightmapData::Entry back;
    EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
    EXPECT_EQ(back.mMeshName, Symbol("mesh_a"));
    EXPECT_EQ(back.mTextureOffset.x, 0.125f);
    EXPECT_EQ(back.mTexturePage, 7u);

    // The owner: an array of entries, an array of 16-bit light indices and a flag word.
    MetaClassDescription* owner = GetMetaClassDescription<MeshSceneLightmapData>();
    const char* names[] = {"mEntries", "mStationaryLightIndices", "mFlags"};
    const MetaMemberDescription* member = owner->mpFirstMember;
    // The list is followed from its first member, so the order of the names is checked as well as
    // their presence. The assertion comes first because the following lines dereference the
    // member.
    for (const char* name : names) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, name);
        member = member->mpNext;
    }
    // The registered type name has no blank in "unsignedshort", so a lookup by text has to use
    // that spelling.
    EXPECT_STREQ(owner->mpFirstMember->mpNext->mpMemberType->mpTypeName, "DCArray<unsignedshort>");
}

} // namespace lighting_descriptions_test

// The lighting enumerations, the group set's bit names, and the baked-data records: names,
// bracketed member names, and hand-made byte fixtures read and written back.
#include "Meta/Types/LightingDescriptions.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"

#include <gtest/gtest.h>

namespace lighting_descriptions_test {

using namespace TypeDescriptionTestSupport;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutFloat;
using MetaSerializeTestSupport::PutU32;
using MetaSerializeTestSupport::PutU64;

class LightingDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterLightingTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(LightingDescriptionsTest, EveryWrapperMatchesItsTable) {
    CheckWrapper<EnumK4LightEnvType>("EnumK4LightEnvType");
    CheckWrapper<EnumK4LightEnvMobility>("EnumK4LightEnvMobility");
    CheckWrapper<EnumK4LightEnvShadowType>("EnumK4LightEnvShadowType");
    CheckWrapper<EnumK4LightEnvShadowQuality>("EnumK4LightEnvShadowQuality");
    CheckWrapper<EnumK4LightEnvBakeOnStatic>("EnumK4LightEnvBakeOnStatic");
    CheckWrapper<EnumK4LightEnvEnlightenBakeBehavior>("EnumK4LightEnvEnlightenBakeBehavior");
    CheckWrapper<EnumK4LightEnvLODBehavior>("EnumK4LightEnvLODBehavior");
    CheckWrapper<EnumRenderLightmapUVGenerationType>("EnumRenderLightmapUVGenerationType");
    CheckWrapper<EnlightenEnumeAutoUVSimplificationMode>("EnlightenModule::EnumeAutoUVSimplificationMode");
    CheckWrapper<EnlightenEnumeBackfaceType>("EnlightenModule::EnumeBackfaceType");
    CheckWrapper<EnlightenEnumeProbeSampleMethod>("EnlightenModule::EnumeProbeSampleMethod");
}

TEST_F(LightingDescriptionsTest, WrapperEdges) {
    EXPECT_EQ(FromText<EnumK4LightEnvShadowType>("eLightEnvShadowType_PerLight").mValue, 2);
    int32_t result = -1;
    EXPECT_EQ(ToText<EnumK4LightEnvShadowType>(1, &result), "<none>");
    EXPECT_EQ(result, MetaOpResult_Error);
    EXPECT_EQ(FromText<EnlightenEnumeBackfaceType>("Auto").mResult, MetaOpResult_Error);
    EXPECT_EQ(FromText<EnlightenEnumeAutoUVSimplificationMode>("EAUM  Override").mResult, MetaOpResult_Error);

    // The bake-on-static setting also takes a bool.
    MetaClassDescription* description = GetMetaClassDescription<EnumK4LightEnvBakeOnStatic>();
    for (bool flag : {true, false}) {
        EnumK4LightEnvBakeOnStatic bake;
        bake.mVal = 2;
        MetaConvertFromInfo fromBool{&flag, GetMetaClassDescription<bool>()};
        EXPECT_EQ(Perform(description, MetaOperation_ConvertFrom, &bake, &fromBool), MetaOpResult_Succeed);
        EXPECT_EQ(bake.mVal, flag ? 1 : 0);
    }
}

TEST_F(LightingDescriptionsTest, GroupSetNamesItsBits) {
    MetaClassDescription* description = GetMetaClassDescription<FlagsK4LightEnvGroupSet>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("FlagsK4LightEnvGroupSet")), description);
    EXPECT_EQ(description->GetFlags(), 0u | MetaFlag_Registered);
    const MetaMemberDescription* member = description->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "mFlags");
    EXPECT_EQ(member->mFlags, 0x40000u);
    EXPECT_EQ(member->mpMemberType, GetMetaClassDescription<Flags>());
    EXPECT_EQ(member->mpNext, nullptr);

    uint32_t named = 0;
    int count = 0;
    for (const MetaFlagDescription* bit = member->mpFlagDescriptions; bit != nullptr; bit = bit->mpNext) {
        EXPECT_EQ(named & bit->mMask, 0u) << bit->mpName;
        named |= bit->mMask;
        ++count;
    }
    EXPECT_EQ(count, 12);
    EXPECT_EQ(named, 0x000F00FFu);                                      // bits 8-15 and 20-31 unnamed
    EXPECT_STREQ(member->mpFlagDescriptions->mpName, "Ambient Group3"); // last declared first

    void* created = MetaClassDescription::New(description);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(static_cast<FlagsK4LightEnvGroupSet*>(created)->mFlags.mFlags, 0u);
    MetaClassDescription::Delete(description, created);

    FlagsK4LightEnvGroupSet set;
    set.mFlags.mFlags = 0x00020081u;
    EXPECT_EQ(WrittenBytes(&set, description), (ByteVector{0x81, 0x00, 0x02, 0x00}));
}

// Each of the four quality entries is a member found by its bracketed name at the element's
// offset; the entries are written in blocks (the entry type is not block-free).
TEST_F(LightingDescriptionsTest, ProbeDataBytes) {
    MetaClassDescription* description = GetMetaClassDescription<K4LightProbeInternalData>();
    EXPECT_EQ(description->GetFlags(), 0x20u | MetaFlag_Registered);
    EXPECT_NE(MetaClassDescription::FindByTypeSymbol(Symbol("K4LightProbeInternalData::QualityEntry")),
              nullptr);
    const char* names[] = {"mEntryForQuality[0]", "mEntryForQuality[1]", "mEntryForQuality[2]",
                           "mEntryForQuality[3]"};
    for (int i = 0; i < 4; ++i) {
        const MetaMemberDescription* member = MetaClassDescription::FindMember(description, names[i]);
        ASSERT_NE(member, nullptr) << names[i];
        EXPECT_EQ(member->mOffset, static_cast<int64_t>(i * sizeof(K4LightProbeInternalData::QualityEntry)));
    }
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mEntryForQuality"), nullptr);
    EXPECT_EQ(MetaClassDescription::FindMember(description, "mEntryForQuality[4]"), nullptr);

    K4LightProbeInternalData probe;
    ByteVector bytes;
    for (int i = 0; i < 4; ++i) {
        const float base = static_cast<float>(i * 10);
        probe.mEntryForQuality[i].mShadowTextureScale = Vector3(base + 1, base + 2, base + 3);
        probe.mEntryForQuality[i].mShadowTextureBias = Vector3(base + 4, base + 5, base + 6);
        ByteVector entry;
        for (int k = 1; k <= 6; ++k) {
            PutFloat(entry, base + static_cast<float>(k));
        }
        PutBlock(bytes, entry);
    }
    EXPECT_EQ(WrittenBytes(&probe, description), bytes);
    K4LightProbeInternalData back;
    EXPECT_EQ(ReadBytes(bytes, &back, description,
                        {GetMetaClassDescription<K4LightProbeInternalData::QualityEntry>()}),
              MetaOpResult_Succeed);
    EXPECT_EQ(back.mEntryForQuality[3].mShadowTextureBias.z, 36.0f);
    EXPECT_EQ(back.mEntryForQuality[0].mShadowTextureScale.x, 1.0f);
}

TEST_F(LightingDescriptionsTest, LightEnvDataBytes) {
    MetaClassDescription* description = GetMetaClassDescription<K4LightEnvInternalData>();
    EXPECT_EQ(description->GetFlags(), 0x20u | MetaFlag_Registered);
    K4LightEnvInternalData data;
    ByteVector bytes;
    for (int i = 0; i < 4; ++i) {
        data.mEntryForQuality[i].mShadowLayer = static_cast<uint32_t>(i + 1);
        data.mEntryForQuality[i].mFlags.mFlags = 0x100u << i;
        ByteVector entry;
        PutU32(entry, static_cast<uint32_t>(i + 1));
        PutU32(entry, 0x100u << i);
        PutBlock(bytes, entry);
    }
    data.mStationaryLightIndex = -1;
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
    EXPECT_EQ(quality->mpEnumDescriptions, nullptr);

    MeshSceneLightmapData::Entry entry;
    entry.mMeshName = Symbol("mesh_a");
    entry.mLODIndex = 2;
    entry.mLightQuality = 1;
    entry.mTextureScale = Vector2(0.5f, 0.25f);
    entry.mTextureOffset = Vector2(0.125f, 1.0f);
    entry.mTexturePage = 7;
    ByteVector bytes;
    PutU64(bytes, Symbol("mesh_a").GetCRC());
    PutU32(bytes, 2);
    PutU32(bytes, 1);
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
    for (const char* name : names) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, name);
        member = member->mpNext;
    }
    EXPECT_STREQ(owner->mpFirstMember->mpNext->mpMemberType->mpTypeName, "DCArray<unsignedshort>");
}

} // namespace lighting_descriptions_test

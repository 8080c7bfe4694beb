// The lighting enumerations and the group set's bit names. The baked-data records are in
// LightingRecordsTest.cpp.
#include "LightingDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace lighting_descriptions_test {

// The strings are the registered names, so the Enlighten types are listed with their
// "EnlightenModule::" prefix although the C++ names have no scope.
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
    // The value comes from the table and not from a name's position: this enumeration names 2 but
    // has no name for 1, as the next check shows.
    EXPECT_EQ(FromText<EnumK4LightEnvShadowType>("eLightEnvShadowType_PerLight").mValue, 2);
    int32_t result = -1;
    EXPECT_EQ(ToText<EnumK4LightEnvShadowType>(1, &result), "<none>");
    EXPECT_EQ(result, MetaOpResult_Error);
    EXPECT_EQ(FromText<EnlightenEnumeBackfaceType>("Auto").mResult, MetaOpResult_Error);
    // The text has two blanks between its words and is refused, so blanks are not folded together.
    EXPECT_EQ(FromText<EnlightenEnumeAutoUVSimplificationMode>("EAUM  Override").mResult, MetaOpResult_Error);

    // The bake-on-static setting also takes a bool.
    MetaClassDescription* description = GetMetaClassDescription<EnumK4LightEnvBakeOnStatic>();
    for (bool flag : {true, false}) {
        EnumK4LightEnvBakeOnStatic bake;
        // 2 is neither of the two expected outcomes, so both the true and the false pass must
        // overwrite it.
        bake.mVal = 2;
        // The description passed along marks the source as a bool. True must become 1 and false
        // must become 0.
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
    // The member's type is the general Flags class, so the group names hang on this member and not
    // on the type it shares with other flag words.
    EXPECT_EQ(member->mpMemberType, GetMetaClassDescription<Flags>());
    EXPECT_EQ(member->mpNext, nullptr);

    uint32_t named = 0;
    int count = 0;
    for (const MetaFlagDescription* bit = member->mpFlagDescriptions; bit != nullptr; bit = bit->mpNext) {
        // The mask is tested against the bits gathered so far before it is added, so two names
        // that share a bit fail at the second one.
        EXPECT_EQ(named & bit->mMask, 0u) << bit->mpName;
        named |= bit->mMask;
        ++count;
    }
    EXPECT_EQ(count, 12);
    // Bits 0 to 7 and bits 16 to 19 are eight plus four, which agrees with the count of twelve
    // names.
    EXPECT_EQ(named, 0x000F00FFu);                                      // bits 8-15 and 20-31 unnamed
    EXPECT_STREQ(member->mpFlagDescriptions->mpName, "Ambient Group3"); // last declared first

    void* created = MetaClassDescription::New(description);
    ASSERT_NE(created, nullptr);
    // A new set must start with no group chosen.
    EXPECT_EQ(static_cast<FlagsK4LightEnvGroupSet*>(created)->mFlags.mFlags, 0u);
    MetaClassDescription::Delete(description, created);

    FlagsK4LightEnvGroupSet set;
    set.mFlags.mFlags = 0x00020081u;
    // 0x00020081 has bits 0, 7 and 17 set. Written low byte first it is 81 00 02 00, four bytes
    // with no block around them.
    EXPECT_EQ(WrittenBytes(&set, description), (ByteVector{0x81, 0x00, 0x02, 0x00}));
}

} // namespace lighting_descriptions_test

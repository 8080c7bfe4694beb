// The enumeration wrappers' gaps, negative values and case rules, the light type's own
// vocabulary, and the four enumeration-like value classes' members, defaults and operations.
#include "EnumDescriptionsTestSupport.h"

#include <gtest/gtest.h>

namespace enum_descriptions_test {

TEST_F(EnumDescriptionsTest, GapsNegativesAndCase) {
    // Values without a name have no text and the text is left as it was.
    int32_t result = -1;
    // The result starts at -1 so that the check below sees a code stored by the conversion and not
    // a leftover.
    EXPECT_EQ(ToText<EnlightenEnumeInstanceType>(1, &result), "<none>");
    EXPECT_EQ(result, MetaOpResult_Error);
    // The list mixes gaps between values with numbers past an end. -3 lies one below -2, which
    // does have a name, so being negative is not what makes a value fail.
    for (int32_t unnamed : {8, 9, 12, 15, 20, -3}) {
        EXPECT_EQ(ToText<EnumK4LightEnvGroup>(unnamed, &result), "<none>") << unnamed;
        EXPECT_EQ(result, MetaOpResult_Error);
    }
    // Zero is not a name by default: these two enumerations have none for it, so a zeroed value of
    // either has no text.
    EXPECT_EQ(ToText<NavCamEnumMode>(0, &result), "<none>");
    EXPECT_EQ(ToText<EnumParticlePropDriver>(0, &result), "<none>");
    EXPECT_EQ(ToText<EnumK4LightEnvGroup>(-1), "eLightEnvGroup_Default");
    EXPECT_EQ(FromText<EnumK4LightEnvGroup>("eLightEnvGroup_None").mValue, -2);
    EXPECT_EQ(FromText<EnlightenEnumeInstanceType>("Fully Dynamic").mValue, 2);

    // A negative value is written as its two's complement and read back.
    EnumK4LightEnvGroup none;
    none.mVal = -2;
    // -2 as 32 bits is 0xFFFFFFFE, and the low byte goes first, which gives FE FF FF FF.
    EXPECT_EQ(WrittenBytes(&none, GetMetaClassDescription<EnumK4LightEnvGroup>()),
              (ByteVector{0xFE, 0xFF, 0xFF, 0xFF}));

    // Names are exact: case, blanks and neighbouring enumerations' spellings do not match.
    struct Miss {
        // Holds the outcome of a conversion that has already run, with its result code and the
        // value left behind.
        TextRead mRead;
        const char* mpText;
    };
    // The conversions run while this array is being filled, so the loop only compares. The second
    // field is just the label for a failure message, which is why the empty text is labelled
    // "(empty)".
    const Miss misses[] = {
        {FromText<EnumLightCellBlendMode>("normal"), "normal"},
        {FromText<EnlightenEnumeSimplifyMode>("None"), "None"},
        {FromText<EnlightenEnumeSceneOptimisationMode>("none"), "none"},
        {FromText<EnlightenEnumeInstanceType>("FullyDynamic"), "FullyDynamic"},
        {FromText<EnlightenEnumeProbeResolution>("1/16"), "1/16"},
        {FromText<EnumPlatformType>(""), "(empty)"},
    };
    for (const Miss& miss : misses) {
        EXPECT_EQ(miss.mRead.mResult, MetaOpResult_Error) << miss.mpText;
        // A refused name must leave 12345 in the value. A miss that turned into 0 or some other
        // plausible value would be caught here even if the result code were right.
        EXPECT_EQ(miss.mRead.mValue, 12345) << miss.mpText;
    }
}

// The names attached to the member and the names the text conversion accepts are separate lists,
// so they are checked separately. The conversion ignores case, as "POINT LIGHT" gives 1 and both
// spellings of "Gobo color" give 6, but a trailing blank makes it fail.
TEST_F(EnumDescriptionsTest, LightTypeReadsItsOwnVocabulary) {
    MetaClassDescription* description = GetMetaClassDescription<LightType>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("LightType")), description);
    EXPECT_EQ(description->GetFlags(), 0u | MetaFlag_Registered);
    const MetaMemberDescription* member = description->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "mLightType");
    // The same member flag is expected on AutoActStatus, which has no value names, so the flag
    // alone does not promise a list.
    EXPECT_EQ(member->mFlags, 0x40u);
    ASSERT_NE(member->mpEnumDescriptions, nullptr);
    EXPECT_STREQ(member->mpEnumDescriptions->mpName, "Lightmap Specular"); // last declared first
    EXPECT_EQ(member->mpNext, nullptr);
    // There is no ToString of the type's own, so the rows below test one direction only, from text
    // to value.
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, MetaOperation_ToString), nullptr);

    struct Row {
        const char* mpText;
        int32_t mResult;
        int32_t mValue; // 77 = unchanged
    };
    const Row rows[] = {
        {"Directional", 1, 0},         {"POINT LIGHT", 1, 1}, {"point casting shadows", 1, 4},
        {"Point shadows", 0, 77}, // a value name of the description, not of the conversion
        {"Gobo color", 1, 6},          {"Gobo Color", 1, 6},  {"Lightmap Specular", 1, 10},
        {"Lightmap Specular ", 0, 77}, {"", 0, 77},
    };
    for (const Row& row : rows) {
        LightType light;
        // 77 is none of the values in the table, so a row that expects 77 shows that the failed
        // conversion did not write to the light.
        light.mLightType = 77;
        String text(row.mpText);
        // The operation takes the text through a pointer, so each row makes its own String to
        // point at.
        EXPECT_EQ(Perform(description, MetaOperation_FromString, &light, &text), row.mResult) << row.mpText;
        EXPECT_EQ(light.mLightType, row.mValue) << row.mpText;
    }
}

TEST_F(EnumDescriptionsTest, ValueClassesDefaultsAndOperations) {
    struct Row {
        MetaClassDescription* mpDescription;
        const char* mpName;
        const char* mpMember;
        uint32_t mClassFlags;
        uint32_t mMemberFlags;
        int32_t mDefault;
    };
    // The columns are description, registered name, member name, class flags, member flags and
    // default value. ZTestFunction is the one row whose default is not zero.
    const Row rows[] = {
        {GetMetaClassDescription<AutoActStatus>(), "AutoActStatus", "m_Status", 0, 0x40, 0},
        {GetMetaClassDescription<CameraFacingTypes>(), "CameraFacingTypes", "mCameraFacingType", 0x8000, 0,
         0},
        {GetMetaClassDescription<ZTestFunction>(), "ZTestFunction", "mZTestType", 0x8000, 0, 4},
        {GetMetaClassDescription<LightType>(), "LightType", "mLightType", 0, 0x40, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpName);
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(row.mpName)), row.mpDescription);
        EXPECT_EQ(row.mpDescription->GetFlags(), row.mClassFlags | MetaFlag_Registered);
        // The size matters to the steps below, which read a new object through an int32_t pointer
        // and construct another one inside a plain int32_t.
        EXPECT_EQ(row.mpDescription->mClassSize, 4u);
        const MetaMemberDescription* member = row.mpDescription->mpFirstMember;
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, row.mpMember);
        EXPECT_EQ(member->mFlags, row.mMemberFlags);

        // New allocates and constructs, while Construct builds in storage that the caller
        // supplies. Both ways must end with the same default.
        void* created = MetaClassDescription::New(row.mpDescription);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(*static_cast<int32_t*>(created), row.mDefault);
        // 99 is neither of the defaults 0 and 4, so Construct must really write the member to
        // pass.
        int32_t storage = 99;
        MetaClassDescription::Construct(row.mpDescription, &storage);
        EXPECT_EQ(storage, row.mDefault);
        // The object came from New, so it is given back through Delete with the same description.
        MetaClassDescription::Delete(row.mpDescription, created);
    }
    EXPECT_EQ(GetMetaClassDescription<AutoActStatus>()->mpFirstMember->mpEnumDescriptions, nullptr);

    // AutoActStatus takes an int32; the two render classes have only the no-op id 4.
    AutoActStatus status;
    int32_t three = 3;
    // The source travels as a pointer together with the description of its type, which is how the
    // conversion can tell what it is given.
    MetaConvertFromInfo fromInt{&three, GetMetaClassDescription<int32_t>()};
    EXPECT_EQ(Perform(GetMetaClassDescription<AutoActStatus>(), MetaOperation_ConvertFrom, &status, &fromInt),
              MetaOpResult_Succeed);
    EXPECT_EQ(status.m_Status, 3);
    ZTestFunction test;
    EXPECT_EQ(Perform(GetMetaClassDescription<ZTestFunction>(), 4, &test, nullptr), MetaOpResult_Succeed);
    // The value 4 here is the default of the class and has nothing to do with the operation id 4
    // above. It must be unchanged after the call.
    EXPECT_EQ(test.mZTestType, 4);
    EXPECT_EQ(Perform(GetMetaClassDescription<CameraFacingTypes>(), 4, &test, nullptr), MetaOpResult_Succeed);
}

} // namespace enum_descriptions_test

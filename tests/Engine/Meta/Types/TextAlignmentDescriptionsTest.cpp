// Text alignment: the three wrappers, the combined alignment's codes and text, and the default
// conversion from the combined form to the separate enumerations.
#include "Meta/Types/TextAlignmentDescriptions.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"

#include <gtest/gtest.h>

namespace text_alignment_descriptions_test {

using namespace TypeDescriptionTestSupport;

// The tests cover two forms of alignment: one combined code made of bits, and separate horizontal
// and vertical enumerations. They check the text operations of each form and then the conversion
// from the first to the second. All of them use the global registry, which is emptied and filled
// with the text alignment types before each test and emptied again after it.
class TextAlignmentDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterTextAlignmentTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(TextAlignmentDescriptionsTest, EveryWrapperMatchesItsTable) {
    CheckWrapper<EnumHTextAlignmentType>("EnumHTextAlignmentType");
    CheckWrapper<EnumVTextAlignmentType>("EnumVTextAlignmentType");
    CheckWrapper<EnumTextOrientationType>("EnumTextOrientationType");
    // The same name, different numbers in the two forms.
    EXPECT_EQ(FromText<EnumHTextAlignmentType>("Right Justified").mValue, 3);
}

TEST_F(TextAlignmentDescriptionsTest, CombinedAlignmentText) {
    MetaClassDescription* description = GetMetaClassDescription<TextAlignmentType>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("TextAlignmentType")), description);
    EXPECT_EQ(description->GetFlags(), 0u | MetaFlag_Registered);
    const MetaMemberDescription* member = description->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "mAlignmentType");
    EXPECT_EQ(member->mFlags, 0x40u);
    // Text goes one way for the combined form: it can be read from a string, but there is no
    // specialized operation to write it, so ToTextOf could not be used on it.
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, MetaOperation_ToString), nullptr);
    TextAlignmentType dummy;
    // The operation is asked for by its bare number and has to succeed without any user data.
    EXPECT_EQ(Perform(description, 4, &dummy, nullptr), MetaOpResult_Succeed);

    struct Row {
        const char* mpText;
        int32_t mResult;
        int32_t mValue; // 99: unchanged
    };
    // Each name stands for a single bit: 1, 2 and 4 are horizontal, 8, 16 and 32 vertical. "None"
    // is a real name that stores 0, whereas an empty text is an error. Names cannot be joined:
    // "Centered|Middle" is refused although 2 + 16 would be a possible code.
    const Row rows[] = {
        {"Centered", 1, 2},
        {"Left Justified", 1, 1},
        {"Right Justified", 1, 4},
        {"Top", 1, 8},
        {"Middle", 1, 16},
        {"Bottom", 1, 32},
        {"None", 1, 0},
        {"centered", 0, 99},
        {"Centered ", 0, 99},
        {"Centered|Middle", 0, 99},
        {"", 0, 99},
    };
    for (const Row& row : rows) {
        TextAlignmentType alignment;
        // No name has the value 99, so a refused text that still changed the code would be
        // noticed.
        alignment.mAlignmentType = 99;
        String text(row.mpText);
        EXPECT_EQ(Perform(description, MetaOperation_FromString, &alignment, &text), row.mResult)
            << row.mpText;
        EXPECT_EQ(alignment.mAlignmentType, row.mValue) << row.mpText;
    }
}

TEST_F(TextAlignmentDescriptionsTest, CombinedToSeparate) {
    struct Row {
        int32_t mCode;
        int32_t mHorizontal;
        int32_t mVertical;
    };
    // A code converts only if it is exactly one known bit. So 4 gives horizontal 3 and vertical 0,
    // and 16 gives horizontal 0 and vertical 2. The sum 18 gives 0 for both, although each of its
    // bits is known, and so do 3, 64 and -1.
    const Row rows[] = {
        {0, 0, 0},  {1, 1, 0},      {2, 2, 0}, {4, 3, 0},  {8, 0, 1},  {16, 0, 2},
        {32, 0, 3}, {2 + 16, 0, 0}, {3, 0, 0}, {64, 0, 0}, {-1, 0, 0},
    };
    MetaClassDescription* source = GetMetaClassDescription<TextAlignmentType>();
    for (const Row& row : rows) {
        TextAlignmentType alignment;
        alignment.mAlignmentType = row.mCode;
        // The conversion receives the source object together with its description, and both
        // targets below are converted from the same pair.
        MetaConvertFromInfo info{&alignment, source};
        EnumHTextAlignmentType horizontal;
        // No row expects 7, so a result of 0 must have been stored by the conversion and cannot be
        // a leftover.
        horizontal.mVal = 7;
        // The operation reports success even for codes that have no counterpart; the target is
        // then set to 0.
        EXPECT_EQ(Perform(GetMetaClassDescription<EnumHTextAlignmentType>(), MetaOperation_ConvertFrom,
                          &horizontal, &info),
                  MetaOpResult_Succeed);
        EXPECT_EQ(horizontal.mVal, row.mHorizontal) << row.mCode;
        EnumVTextAlignmentType vertical;
        vertical.mVal = 7;
        EXPECT_EQ(Perform(GetMetaClassDescription<EnumVTextAlignmentType>(), MetaOperation_ConvertFrom,
                          &vertical, &info),
                  MetaOpResult_Succeed);
        EXPECT_EQ(vertical.mVal, row.mVertical) << row.mCode;
    }
}

} // namespace text_alignment_descriptions_test

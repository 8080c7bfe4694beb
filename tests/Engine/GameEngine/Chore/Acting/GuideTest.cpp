// Acting guide marks: the engine-wide numbering (made guides draw numbers, copies keep theirs,
// a new array element draws one), the conversion from a float and the stored layout.
#include "GameEngine/Chore/Acting/Guide.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

namespace guide_test {

using namespace MetaSerializeTestSupport;

// Numbers are compared with a peeked starting value, not with constants, because the counter is
// shared and guides made earlier in the process have already moved it.
TEST(GuideTest, MadeGuidesDrawNumbersAndCopiesKeepThem) {
    // Peeking must not draw: if it returns 7, the two guides get 7 and 8 and the next peek gives
    // 9, however many copies are made between.
    const uint32_t next = Guide::PeekNextNumber();
    Guide first;
    Guide second;
    EXPECT_EQ(first.mGuideNumber, next);
    EXPECT_EQ(second.mGuideNumber, next + 1);
    const Guide copy(first);
    EXPECT_EQ(copy.mGuideNumber, first.mGuideNumber);
    // Assignment replaces the number second drew; that number is not handed out again, so the
    // counter still stands two past the start.
    second = first;
    EXPECT_EQ(second.mGuideNumber, first.mGuideNumber);
    EXPECT_EQ(Guide::PeekNextNumber(), next + 2);

    DCArray<Guide> marks;
    marks.Push(first);
    EXPECT_EQ(marks[0].mGuideNumber, first.mGuideNumber);
    MetaClassDescription* array = GetMetaClassDescription<DCArray<Guide>>();
    ASSERT_NE(array, nullptr);
    const uint32_t before = Guide::PeekNextNumber();
    // Index 1 is the current size, so this appends; with no value to copy from, the element is
    // made new and draws a number.
    marks.AddElement(1, nullptr, nullptr, GetMetaClassDescription<Guide>());
    ASSERT_EQ(marks.GetSize(), 2);
    // Only a lower bound, which leaves room for other guides made during the add.
    EXPECT_GE(marks[1].mGuideNumber, before);
}

TEST(GuideTest, AFloatConvertsIntoTheTime) {
    Guide guide;
    // Set beforehand so that a conversion that reset the whole guide would show.
    guide.m_Bitfield = 5;
    guide.m_AutoActRole = 2;
    MetaClassDescription* type = GetMetaClassDescription<Guide>();
    const float time = 2.5f;
    MetaConvertFromInfo fromFloat{&time, GetMetaClassDescription<float>()};
    EXPECT_EQ(Meta::PerformOperation(&guide, type, nullptr, MetaOperation_ConvertFrom, &fromFloat),
              MetaOpResult_Succeed);
    EXPECT_EQ(guide.m_Time, 2.5f);
    EXPECT_EQ(guide.m_Bitfield, 5);
    EXPECT_EQ(guide.m_AutoActRole, 2);
    // A null source still reports success but must leave the 2.5 from the previous conversion.
    MetaConvertFromInfo fromNull{nullptr, GetMetaClassDescription<float>()};
    EXPECT_EQ(Meta::PerformOperation(&guide, type, nullptr, MetaOperation_ConvertFrom, &fromNull),
              MetaOpResult_Succeed);
    EXPECT_EQ(guide.m_Time, 2.5f);
    // The text reads as a number, so the refusal comes from the source type, not from its content.
    const String text("3");
    MetaConvertFromInfo fromText{&text, GetMetaClassDescription<String>()};
    EXPECT_NE(Meta::PerformOperation(&guide, type, nullptr, MetaOperation_ConvertFrom, &fromText),
              MetaOpResult_Succeed);
    EXPECT_EQ(guide.m_Time, 2.5f);
}

// Stored: m_Time, m_Bitfield, m_AutoActRole, each four bytes without a block; the number is not.
TEST(GuideTest, TheStoredFormIsTheThreeMembers) {
    Guide guide;
    guide.m_Time = 0.5f;
    guide.m_Bitfield = 0x11;
    guide.m_AutoActRole = 3;
    const WriteResult written = Write(&guide, GetMetaClassDescription<Guide>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    ByteVector expected;
    PutFloat(expected, 0.5f);
    PutU32(expected, 0x11);
    PutU32(expected, 3);
    // The whole section is compared, twelve bytes, so a stored guide number would make it too
    // long.
    EXPECT_EQ(Section1(written.mFile), expected);
    Guide read;
    ASSERT_EQ(Read(written.mFile, &read, GetMetaClassDescription<Guide>()).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(read.m_Bitfield, 0x11);
    EXPECT_EQ(read.m_AutoActRole, 3);
    // The guide read into drew its own number when constructed, and reading leaves it alone.
    EXPECT_NE(read.mGuideNumber, guide.mGuideNumber);
}

} // namespace guide_test

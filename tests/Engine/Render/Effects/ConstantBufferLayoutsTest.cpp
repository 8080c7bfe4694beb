// The constant-buffer layouts: 487 constants in 28 buffers, each inside its buffer, none
// sharing a word, arrays packed, four-word values aligned, nothing shorter crossing a
// four-word register; per-buffer counts and last words as the layouts list them.
#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace constant_buffer_layouts_test {

// SetUpTestSuite runs once, before the first test, so the tests share one filled table.
// EffectParameterTableInitialize stores the constant layouts along with the buffer descriptions; a
// test that empties the table has to fill it again.
class ConstantBufferLayoutsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EffectParameterTableInitialize(); }
};

TEST_F(ConstantBufferLayoutsTest, EveryConstantFitsItsBufferAlignedAndAlone) {
    // One entry for each word of each buffer, holding the index of the constant that covers it, or
    // -1 while none does. An overlap shows up as a second claim on the same word.
    std::vector<std::vector<int32_t>> owner(kEffectParameterConstantBufferCount);
    for (int32_t id = 0; id < kEffectParameterConstantBufferCount; ++id) {
        owner[id].assign(static_cast<size_t>(EffectParameterGetDesc(id).mSize), -1);
    }
    int32_t previousBuffer = 0;
    for (int32_t i = 0; i < kEffectConstantCount; ++i) {
        const EffectConstantDesc& desc = EffectConstantGetDesc(i);
        // Fatal checks, because the id indexes owner and picks the buffer size below.
        ASSERT_GE(desc.mBufferId, 0) << i;
        ASSERT_LE(desc.mBufferId, 27) << i << " (the material buffers have no fixed layout)";
        EXPECT_GE(desc.mBufferId, previousBuffer) << "records are grouped by buffer in id order";
        previousBuffer = desc.mBufferId;
        ASSERT_GE(desc.mValueType, eEffectValueType_Float) << desc.mpName;
        ASSERT_LT(desc.mValueType, eEffectValueType_Count) << desc.mpName;
        EXPECT_GE(desc.mPrecision, eEffectPrecision_Fixed);
        EXPECT_LE(desc.mPrecision, eEffectPrecision_Float);
        const int32_t elementWords = EffectValueTypeGetDesc(desc.mValueType).mWords;
        const int32_t words = EffectConstantGetWords(desc);
        // A length of 0 marks a single value, not an empty one, so it still counts one element.
        // sWorldMatrix is three Float4 elements, 3 * 4 = 12 words, and sPrevWorldMatrix starts at
        // word 12.
        EXPECT_EQ(words, elementWords * (desc.mArrayLength > 0 ? desc.mArrayLength : 1));
        const int32_t size = EffectParameterGetDesc(desc.mBufferId).mSize;
        // These bounds are fatal too: the loop over the words below indexes owner with every
        // offset up to this end.
        ASSERT_GE(desc.mOffset, 0) << desc.mpName;
        ASSERT_LE(desc.mOffset + words, size) << desc.mpName << " lies inside its buffer";
        if (desc.mArrayLength > 0 || elementWords >= 4) {
            EXPECT_EQ(desc.mOffset % 4, 0) << desc.mpName << " starts a register";
        } else {
            // The first and last word must fall in the same group of four. sCameraPosition is a
            // Float3 at 40: 40 / 4 and 42 / 4 are both 10. The single word of sSharpDetailFilter
            // at 43 then fills up that register.
            EXPECT_EQ(desc.mOffset / 4, (desc.mOffset + words - 1) / 4)
                << desc.mpName << " crosses a register";
        }
        for (int32_t word = desc.mOffset; word < desc.mOffset + words; ++word) {
            EXPECT_EQ(owner[desc.mBufferId][word], -1)
                << desc.mpName << " shares word " << word << " of buffer " << desc.mBufferId;
            owner[desc.mBufferId][word] = i;
        }
    }
}

TEST_F(ConstantBufferLayoutsTest, BuffersHoldTheListedCountsUpToTheirLastWord) {
    struct Case {
        int32_t mBuffer;
        int32_t mCount;
        // Inclusive index of the highest word in use, not a size: the one Float4 of buffer 27 at
        // offset 0 gives 3.
        int32_t mLastWord;
    };
    const Case cases[] = {
        {0, 34, 176},  {1, 46, 122}, {2, 3, 8},     {3, 28, 77},   {4, 11, 31}, {5, 45, 239}, {6, 22, 75},
        {7, 30, 50},   {8, 2, 7},    {9, 43, 157},  {10, 4, 6},    {11, 6, 14}, {12, 13, 32}, {13, 5, 19},
        {14, 85, 203}, {15, 16, 17}, {16, 5, 6143}, {17, 5, 6143}, {18, 5, 95}, {19, 10, 10}, {20, 8, 31},
        {21, 4, 60},   {22, 20, 19}, {23, 5, 4},    {24, 3, 2},    {25, 1, 3},  {26, 27, 55}, {27, 1, 3},
    };
    int32_t total = 0;
    // The ranges follow each other without gaps, so each starts where the previous one ended:
    // buffer 0 holds records 0 to 33, buffer 1 starts at 34 and buffer 2 at 34 + 46 = 80.
    int32_t expectedFirst = 0;
    for (const Case& c : cases) {
        int32_t first = -1;
        int32_t count = -1;
        EffectConstantGetBufferRange(c.mBuffer, first, count);
        EXPECT_EQ(first, expectedFirst) << c.mBuffer;
        EXPECT_EQ(count, c.mCount) << c.mBuffer;
        int32_t last = -1;
        for (int32_t i = first; i < first + count; ++i) {
            const EffectConstantDesc& desc = EffectConstantGetDesc(i);
            const int32_t end = desc.mOffset + EffectConstantGetWords(desc) - 1;
            // Takes the maximum rather than the end of the final record, so the check does not
            // depend on the order of offsets within a buffer.
            last = end > last ? end : last;
        }
        EXPECT_EQ(last, c.mLastWord) << c.mBuffer;
        total += count;
        expectedFirst += count;
    }
    EXPECT_EQ(total, kEffectConstantCount);
    // Ids on either side of 0 to 27 give an empty range. count starts at -1, so the call has to
    // write the 0 itself.
    for (int32_t id : {28, 29, 30, -1}) {
        int32_t first = -1;
        int32_t count = -1;
        EffectConstantGetBufferRange(id, first, count);
        EXPECT_EQ(count, 0) << id;
    }
}

TEST_F(ConstantBufferLayoutsTest, SelectedConstantsByBufferAndName) {
    struct Case {
        int32_t mBuffer;
        const char* mpName;
        int32_t mOffset;
        int32_t mValueType;
        int32_t mPrecision;
        int32_t mArrayLength;
    };
    // Two rows tie in with the last words listed in the test above: sLightEnvShadowMatrixData in
    // buffer 16 starts at 4096 and spans 512 * 4 = 2048 words, ending at 6143, and
    // sTargetSampleCount is word 176 of buffer 0.
    const Case cases[] = {
        {0, "sTargetSampleCount", 176, eEffectValueType_UInt, eEffectPrecision_Float, 0},
        {0, "sCameraNear", 22, eEffectValueType_Float, eEffectPrecision_Float, 0},
        {0, "sCameraPosition", 40, eEffectValueType_Float3, eEffectPrecision_Float, 0},
        {0, "sSharpDetailFilter", 43, eEffectValueType_Float, eEffectPrecision_Half, 0},
        {0, "sCameraClipPlanes", 148, eEffectValueType_Float4, eEffectPrecision_Float, 4},
        {1, "sShadowColor", 8, eEffectValueType_Float3, eEffectPrecision_Half, 0},
        {1, "sLineSamplingOffsets", 96, eEffectValueType_Float4x4, eEffectPrecision_Half, 0},
        {3, "sWorldMatrix", 0, eEffectValueType_Float4, eEffectPrecision_Float, 3},
        {3, "sPrevWorldMatrix", 12, eEffectValueType_Float4, eEffectPrecision_Float, 3},
        {5, "sLightWrapAroundA", 64, eEffectValueType_Float4, eEffectPrecision_Fixed, 0},
        {10, "sAlphaRef", 6, eEffectValueType_Float, eEffectPrecision_Fixed, 0},
        {14, "sMaxBokehVertices", 175, eEffectValueType_Int, eEffectPrecision_Half, 0},
        {16, "sLightEnvShadowMatrixData", 4096, eEffectValueType_UInt4, eEffectPrecision_Float, 512},
        {17, "sLightEnvColorData", 2048, eEffectValueType_UInt4, eEffectPrecision_Float, 256},
        {18, "sLightEnvColorData", 64, eEffectValueType_Float4, eEffectPrecision_Half, 8},
        {22, "sMeshColor0DstOffset ", 18, eEffectValueType_Int, eEffectPrecision_Float, 0},
        {22, "sMeshColor1DstOffset ", 19, eEffectValueType_Int, eEffectPrecision_Float, 0},
        {27, "sMaterialSelectedColor_Tool", 0, eEffectValueType_Float4, eEffectPrecision_Half, 0},
    };
    for (const Case& c : cases) {
        const int32_t index = EffectConstantFind(c.mBuffer, c.mpName);
        // A negative index means not found; stopping here keeps it from being used to fetch a
        // record.
        ASSERT_GE(index, 0) << c.mpName;
        const EffectConstantDesc& desc = EffectConstantGetDesc(index);
        EXPECT_EQ(desc.mBufferId, c.mBuffer) << c.mpName;
        EXPECT_EQ(desc.mOffset, c.mOffset) << c.mpName;
        EXPECT_EQ(desc.mValueType, c.mValueType) << c.mpName;
        EXPECT_EQ(desc.mPrecision, c.mPrecision) << c.mpName;
        EXPECT_EQ(desc.mArrayLength, c.mArrayLength) << c.mpName;
    }
    // Names alone do not identify a constant: the pair of buffer and name does.
    EXPECT_EQ(EffectConstantFind(9, "sShadowColor"), -1);
    EXPECT_EQ(EffectConstantFind(22, "sMeshColor0DstOffset"), -1) << "the name ends in a blank";
    EXPECT_NE(EffectConstantFind(16, "sLightEnvPositionData"),
              EffectConstantFind(17, "sLightEnvPositionData"));
    // A name the buffer does not hold, a buffer id without constants and a null name all give the
    // same -1.
    EXPECT_EQ(EffectConstantFind(18, "sLightEnvShadowViewportData"), -1);
    EXPECT_EQ(EffectConstantFind(28, "sLightEnvColorData"), -1);
    EXPECT_EQ(EffectConstantFind(0, nullptr), -1);
    // The two first light-environment data buffers share one layout.
    int32_t highFirst = 0;
    int32_t highCount = 0;
    int32_t mediumFirst = 0;
    int32_t mediumCount = 0;
    EffectConstantGetBufferRange(16, highFirst, highCount);
    EffectConstantGetBufferRange(17, mediumFirst, mediumCount);
    // Records are paired by position below, so with unequal counts the loop could run into another
    // buffer's records.
    ASSERT_EQ(highCount, mediumCount);
    for (int32_t i = 0; i < highCount; ++i) {
        const EffectConstantDesc& high = EffectConstantGetDesc(highFirst + i);
        const EffectConstantDesc& medium = EffectConstantGetDesc(mediumFirst + i);
        EXPECT_STREQ(high.mpName, medium.mpName);
        EXPECT_EQ(high.mOffset, medium.mOffset);
        EXPECT_EQ(high.mArrayLength, medium.mArrayLength);
    }
}

// Before the layouts are stored every record holds nothing, so no id matches it.
TEST_F(ConstantBufferLayoutsTest, AResetTableHoldsNothingUntilFilled) {
    // Empties the table the whole suite shares, which is why it is filled again before the test
    // ends: SetUpTestSuite does not run again for a later test.
    EffectConstantTableReset();
    for (int32_t i = 0; i < kEffectConstantCount; ++i) {
        EXPECT_EQ(EffectConstantGetDesc(i).mBufferId, -1);
        // The name of a reset record is an empty string, not null; EXPECT_STREQ tells the two
        // apart.
        EXPECT_STREQ(EffectConstantGetDesc(i).mpName, "");
    }
    int32_t first = 0;
    int32_t count = 0;
    EffectConstantGetBufferRange(0, first, count);
    EXPECT_EQ(count, 0);
    EffectParameterTableInitialize();
    EXPECT_GE(EffectConstantFind(0, "sViewProjectionMatrix"), 0);
}

} // namespace constant_buffer_layouts_test

// The post-effect table: rows and their multisampled variants by anti-aliasing type, the
// quality-dependent row, clears and render-state fields, the sources of inputs (fixed ones, the
// first producing row, targets no row produces), and the anti-aliasing row.
#include "Render/Frame/Post/PostEffectTable.h"

#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Frame/RenderTargetTable.h"

#include <gtest/gtest.h>

namespace post_effect_table_test {

class PostEffectTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        RenderPreferenceValues::Reset();
        RenderConfig::Create();
        RenderTargetTable::Build(0);
    }
    void TearDown() override {
        RenderConfig::Destroy();
        RenderPreferenceValues::Reset();
    }
    static const PostEffectDescription& Row(int32_t row) { return *PostEffectTable::Get(row); }
};

TEST_F(PostEffectTableTest, SourcesOfInputs) {
    PostEffectTable::Build(0, 0);
    struct Case {
        int32_t mRow;
        int32_t mInput;
        int32_t mTarget;
        int32_t mSource;
    };
    const Case cases[] = {
        {57, 0, eRenderTargetID_NewDepthOfFieldHalf, 56}, // given by the table
        {58, 1, eRenderTargetID_NewDofFarH1x, 57},
        {0, 0, eRenderTargetID_BackBufferHDR_LinearDepth, 1},
        {0, 1, eRenderTargetID_RadialBlur, 17},
        {0, 2, eRenderTargetID_GBuffer1, -1},     // drawn by the scene, not a row
        {2, 0, eRenderTargetID_BackBufferHDR, 9}, // rows 2 and 9 produce each other's input
        {9, 0, eRenderTargetID_BackBufferHDR, 2},
        {5, 0, eRenderTargetID_GlowBlur1x, 3}, // never the row itself
        {21, 1, eRenderTargetID_SMAA_Blend, 20},
        {32, 0, eRenderTargetID_LinearDepth, -1}, // marked as produced by no row
        {42, 0, eRenderTargetID_Outline, 37},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.mInput, Row(c.mRow).mInputCount) << c.mRow;
        EXPECT_EQ(c.mTarget, Row(c.mRow).mInputs[c.mInput].mRenderTargetId) << c.mRow;
        EXPECT_EQ(c.mSource, Row(c.mRow).mInputs[c.mInput].mSourceIndex) << c.mRow << " input " << c.mInput;
    }
    for (int32_t row = 0; row < PostEffectTable::kRowCount; ++row) {
        for (int32_t i = 0; i < Row(row).mInputCount; ++i) {
            EXPECT_NE(row, Row(row).mInputs[i].mSourceIndex) << row;
        }
        EXPECT_EQ(0u, RenderStateFields::GetField(Row(row).mRenderState, 4)) << row;
    }
    EXPECT_EQ(nullptr, PostEffectTable::Get(-1));
    EXPECT_EQ(nullptr, PostEffectTable::Get(66));
}

// The anti-aliasing type picks the multisampled variants (4x: offset 1, 8x: offset 2); the
// quality level the second depth input of the G-buffer resolve.
TEST_F(PostEffectTableTest, VariantsByAntiAliasingAndQuality) {
    struct Case {
        int32_t mType;
        int32_t mGlowPrepare;
        int32_t mResolve;
        int32_t mLines;
        int32_t mLinesInputs;
        int32_t mShadowTarget;
    };
    const Case cases[] = {
        {0, 23, 161, 149, 1, eRenderTargetID_BackBufferHDR},
        {9, 23, 161, 149, 1, eRenderTargetID_BackBufferHDR},
        {3, 24, 161, 158, 3, eRenderTargetID_BackBufferHDR_MSAA},
        {7, 25, 162, 159, 3, eRenderTargetID_BackBufferHDR_MSAA},
        {8, 26, 163, 160, 3, eRenderTargetID_BackBufferHDR_MSAA},
    };
    for (const Case& c : cases) {
        PostEffectTable::Build(c.mType, 0);
        EXPECT_EQ(c.mGlowPrepare, Row(3).mEffectId) << c.mType;
        EXPECT_EQ(c.mGlowPrepare, Row(10).mEffectId) << c.mType;
        EXPECT_EQ(c.mResolve, Row(4).mEffectId) << c.mType;
        EXPECT_EQ(c.mResolve, Row(29).mEffectId) << c.mType;
        EXPECT_EQ(c.mResolve + 3, Row(26).mEffectId) << c.mType;
        EXPECT_EQ(c.mLines, Row(54).mEffectId) << c.mType;
        EXPECT_EQ(c.mLinesInputs, Row(54).mInputCount) << c.mType;
        EXPECT_EQ(c.mShadowTarget, Row(51).mOutputs[0]) << c.mType;
        EXPECT_EQ(c.mType >= 3 && c.mType <= 8 ? eRenderTargetID_GlowIntensityResolved
                                               : eRenderTargetID_GlowIntensity,
                  Row(3).mInputs[1].mRenderTargetId)
            << c.mType;
    }
    PostEffectTable::Build(0, 2);
    EXPECT_EQ(2, Row(31).mInputCount);
    EXPECT_EQ(2, Row(31).mInputs[1].mFlags);
    PostEffectTable::Build(0, 3);
    EXPECT_EQ(1, Row(31).mInputCount);

    // Clears, pass values and render-state fields of the brush rows; mips of the resolves.
    EXPECT_TRUE(Row(45).mbClearDepth && Row(45).mbClearStencil && !Row(45).mbClearColor);
    EXPECT_EQ(128, Row(45).mClearStencil);
    EXPECT_TRUE(Row(45).mbUseOwnClearValues);
    EXPECT_EQ(128u, RenderStateFields::GetField(Row(45).mRenderState, 22));
    EXPECT_EQ(2, Row(46).mPassValue);
    EXPECT_EQ(5u, RenderStateFields::GetField(Row(46).mRenderState, 20));
    EXPECT_TRUE(Row(19).mbClearColor && Row(19).mbClearDepth && Row(19).mbClearStencil);
    EXPECT_TRUE(Row(30).mbGenerateMips && Row(30).mbBlurMips);
    EXPECT_EQ(0, Row(34).mInputCount);
    EXPECT_EQ(0, Row(48).mOutputCount);
    EXPECT_EQ(PostEffectDescription::kNoEffect, PostEffectDescription().mEffectId);
}

TEST_F(PostEffectTableTest, AntialiasRow) {
    struct Case {
        int32_t mType;
        int32_t mQuality;
        int32_t mRow;
    };
    const Case cases[] = {{2, 0, 21}, {2, 1, 22}, {2, -1, 22}, {1, 0, 22},
                          {1, 3, 22}, {0, 0, -1}, {9, 0, -1},  {7, 0, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.mRow, PostEffectTable::GetAntialiasRow(c.mType, c.mQuality))
            << c.mType << " " << c.mQuality;
    }
}

} // namespace post_effect_table_test

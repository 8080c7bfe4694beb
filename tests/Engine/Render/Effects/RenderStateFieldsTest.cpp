/*
 * Checks how render state and sampler state are packed into 32-bit words and how the accessors
 * change them. Render state fields are described by a word, a shift and a mask and live in a block
 * of three words, while sampler state fits in one. The tests start mostly from the default blocks,
 * change them through the field, blend mode and mip bias functions, and read single fields or
 * whole words back. Expected values are written out as numbers, so moving a field or changing a
 * default has to be matched here.
 */
#include "Render/Effects/RenderStateFields.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

TEST(RenderStateFieldsTest, LayoutFollowsTheWidths) {
    // Where a field is expected: its word, the position of its lowest bit, and its mask already
    // shifted into place. DepthFunc at shift 3 with mask 0x38 therefore occupies bits 3 to 5.
    struct Case {
        int32_t mField;
        int32_t mWord;
        int32_t mShift;
        uint32_t mMask;
    };
    // The cases include both sides of each word change. BlendOpAlpha ends word 0 at bit 29; the
    // four bits of SrcBlendAlpha would not fit in the two that remain, so it starts word 1.
    // StencilRef ends word 1 at bit 28, and StencilReadMask with its eight bits starts word 2.
    const Case cases[] = {
        {eRenderState_SlopeBias, 0, 0, 0x1},
        {eRenderState_DepthFunc, 0, 3, 0x38},
        {eRenderState_ColorWriteMask, 0, 22, 0x3C00000},
        {eRenderState_BlendOpAlpha, 0, 27, 0x38000000},
        {eRenderState_SrcBlendAlpha, 1, 0, 0xF},
        {eRenderState_StencilRef, 1, 21, 0x1FE00000},
        {eRenderState_StencilReadMask, 2, 0, 0xFF},
        {eRenderState_InvertDepth, 2, 21, 0x200000},
    };
    for (const Case& c : cases) {
        const RenderStateField& f = RenderStateFields::Field(c.mField);
        EXPECT_EQ(c.mWord, f.mWord) << c.mField;
        EXPECT_EQ(c.mShift, f.mShift) << c.mField;
        EXPECT_EQ(c.mMask, f.mMask) << c.mField;
    }
    // 81 bits: the masks of every field cover 30 + 29 + 22 bits and nothing above.
    uint32_t used[3] = {};
    for (int32_t i = 0; i < eRenderState_Count; ++i) {
        const RenderStateField& f = RenderStateFields::Field(i);
        // Must come before the mask is added. A field sharing a bit with an earlier one would
        // otherwise go unnoticed, since OR hides the overlap.
        EXPECT_EQ(0u, used[f.mWord] & f.mMask) << i;
        used[f.mWord] |= f.mMask;
    }
    EXPECT_EQ(0x3FFFFFFFu, used[0]);
    EXPECT_EQ(0x1FFFFFFFu, used[1]);
    EXPECT_EQ(0x3FFFFFu, used[2]);
}

TEST(RenderStateFieldsTest, DefaultsAndFieldAccess) {
    K4RenderStateBlock block = RenderStateFields::Default();
    const uint32_t* words = &block.mData[0];
    // Walks every field, so one that gains a nonzero default without being listed in the switch
    // fails here.
    for (int32_t i = 0; i < eRenderState_Count; ++i) {
        uint32_t expected = 0;
        switch (i) {
        case eRenderState_DepthFunc:
            expected = 3;
            break;
        case eRenderState_CullMode:
        case eRenderState_SrcBlend:
        case eRenderState_DepthClip:
            expected = 1;
            break;
        case eRenderState_ColorWriteMask:
            expected = 15;
            break;
        default:
            break;
        }
        EXPECT_EQ(expected, RenderStateFields::GetField(words, i)) << i;
    }
    uint32_t* w = &block.mData[0];
    // 0xAB uses the full eight bits of the field and is stored as 0xAB << 21 = 0x15600000. Reading
    // it back shows that both directions apply the same shift.
    RenderStateFields::SetField(w, eRenderState_StencilRef, 0xAB);
    EXPECT_EQ(0xABu, RenderStateFields::GetField(w, eRenderState_StencilRef));
    // Clearing means zero, not a return to the default, which is 3 for this field. CullMode is
    // read afterwards to show that a neighbour keeps its value.
    RenderStateFields::ClearField(w, eRenderState_DepthFunc);
    EXPECT_EQ(0u, RenderStateFields::GetField(w, eRenderState_DepthFunc));
    EXPECT_EQ(1u, RenderStateFields::GetField(w, eRenderState_CullMode));

    K4RenderStateBlock source;
    source.mData[0] = source.mData[1] = source.mData[2] = 0x12345678;
    // Serves as an empty mask, which relies on a default-constructed block being zero, unlike the
    // one Default() returns.
    K4RenderStateBlock none;
    K4RenderStateBlock all;
    all.mData[0] = all.mData[1] = all.mData[2] = ~0u;
    // The third argument selects bits: set bits come from source, clear bits from block. With the
    // full mask even the bits that belong to no field are copied, so the whole words match.
    EXPECT_EQ(block.mData, RenderStateFields::Merge(block, source, none).mData);
    EXPECT_EQ(source.mData, RenderStateFields::Merge(block, source, all).mData);
}

TEST(RenderStateFieldsTest, BlendModesFollowTheMaterialNumbering) {
    // A blend mode and the four field values it must leave behind, as raw numbers. The two
    // separate alpha fields are not checked.
    struct Case {
        int32_t mMode;
        uint32_t mEnable, mOp, mSrc, mDest;
    };
    // Mode m takes row m + 1: -1 and 0 opaque, 1 "Alpha" blends by alpha.
    const Case cases[] = {
        {1, 1, 0, 4, 5}, {2, 1, 0, 4, 5}, {5, 1, 0, 1, 1},  {6, 1, 0, 8, 0},  {7, 1, 0, 0, 3},
        {8, 1, 0, 4, 1}, {9, 1, 2, 4, 1}, {10, 1, 0, 4, 5}, {13, 1, 0, 8, 0}, {14, 1, 0, 8, 0},
    };
    for (const Case& c : cases) {
        K4RenderStateBlock block = RenderStateFields::Default();
        uint32_t* w = &block.mData[0];
        RenderStateFields::SetBlendMode(w, c.mMode);
        EXPECT_EQ(c.mEnable, RenderStateFields::GetField(w, eRenderState_BlendEnable)) << c.mMode;
        EXPECT_EQ(c.mOp, RenderStateFields::GetField(w, eRenderState_BlendOp)) << c.mMode;
        EXPECT_EQ(c.mSrc, RenderStateFields::GetField(w, eRenderState_SrcBlend)) << c.mMode;
        EXPECT_EQ(c.mDest, RenderStateFields::GetField(w, eRenderState_DestBlend)) << c.mMode;
    }
    // Covers modes in the table that do not blend as well as numbers outside it on both sides,
    // such as 99 and -7.
    for (int32_t opaque : {-1, 0, 3, 4, 15, 99, -7}) {
        K4RenderStateBlock block = RenderStateFields::Default();
        // Blending is off by default, so it is switched on first; otherwise the check would pass
        // even if SetBlendMode did nothing.
        RenderStateFields::SetField(&block.mData[0], eRenderState_BlendEnable, 1);
        RenderStateFields::SetBlendMode(&block.mData[0], opaque);
        EXPECT_EQ(0u, RenderStateFields::GetField(&block.mData[0], eRenderState_BlendEnable)) << opaque;
    }
    // 8 after 9 writes add; 0 after 9 clears only the enable field.
    K4RenderStateBlock block = RenderStateFields::Default();
    uint32_t* w = &block.mData[0];
    RenderStateFields::SetBlendMode(w, 9);
    // Mode 9 leaves 2 in the blend op. Mode 8 has to write its 0 explicitly, or the old op would
    // carry over.
    RenderStateFields::SetBlendMode(w, 8);
    EXPECT_EQ(0u, RenderStateFields::GetField(w, eRenderState_BlendOp));
    RenderStateFields::SetBlendMode(w, 9);
    RenderStateFields::SetBlendMode(w, 0);
    EXPECT_EQ(0u, RenderStateFields::GetField(w, eRenderState_BlendEnable));
    // These are still the values of mode 9, so code that reads a block must look at the enable
    // field before using them.
    EXPECT_EQ(2u, RenderStateFields::GetField(w, eRenderState_BlendOp));
    EXPECT_EQ(4u, RenderStateFields::GetField(w, eRenderState_SrcBlend));
    EXPECT_EQ(1u, RenderStateFields::GetField(w, eRenderState_DestBlend));

    // A blending mode is returned unchanged, while an opaque one is replaced by a blending one.
    // Mode 4 becomes 10, not 1 as modes 0 and -1 do.
    EXPECT_EQ(7, RenderBlendModeSubstitute(7));
    EXPECT_EQ(1, RenderBlendModeSubstitute(0));
    EXPECT_EQ(1, RenderBlendModeSubstitute(-1));
    EXPECT_EQ(10, RenderBlendModeSubstitute(4));
}

TEST(RenderStateFieldsTest, SamplerWord) {
    K4SamplerStateBlock block = SamplerStateFields::Default();
    EXPECT_EQ(1u, SamplerStateFields::GetField(block, eSamplerState_AddressU));
    EXPECT_EQ(1u, SamplerStateFields::GetField(block, eSamplerState_AddressV));
    EXPECT_EQ(1u, SamplerStateFields::GetField(block, eSamplerState_Filter));
    EXPECT_EQ(0u, SamplerStateFields::GetField(block, eSamplerState_MipBias));
    SamplerStateFields::AddMipBias(block, 5);
    SamplerStateFields::AddMipBias(block, 5);
    // 5 + 5 would be 10, but the bias stops at 8.
    EXPECT_EQ(8u, SamplerStateFields::GetField(block, eSamplerState_MipBias));
    SamplerStateFields::SetField(block, eSamplerState_BorderColor, 1);
    // Compares the whole word, 0x20311. Besides the mip bias it has four set bits, one for each
    // field holding 1: both addresses, the filter and the border color. A nonzero value in any
    // other field would show up.
    EXPECT_EQ(0x200u | 0x100u | 0x11u | (8u << 14), block.mData);
}

TEST(RenderStateFieldsTest, SamplerWordBitsMergeAndMipBiasCap) {
    // The mip bias stops at 8 from any start.
    for (const auto& [start, steps, expected] : {std::tuple{7u, 3u, 8u}, std::tuple{0u, 3u, 3u},
                                                 std::tuple{8u, 0u, 8u}, std::tuple{2u, 0xFFFFFFFFu, 8u}}) {
        // In the last case 2 + 0xFFFFFFFF wraps to 1 in 32 bits, so the limit has to be applied
        // without trusting the plain sum.
        K4SamplerStateBlock block = SamplerStateFields::Default();
        SamplerStateFields::SetField(block, eSamplerState_MipBias, start);
        SamplerStateFields::AddMipBias(block, steps);
        EXPECT_EQ(SamplerStateFields::GetField(block, eSamplerState_MipBias), expected)
            << start << " + " << steps;
    }

    K4SamplerStateBlock block;
    block.mData = 0;
    // Fills the field with ones and returns the mask in its place in the word, so shifting it down
    // by 14 gives the largest value the field can hold.
    const uint32_t mask = SamplerStateFields::SetFieldBits(block, eSamplerState_MipBias);
    EXPECT_EQ(block.mData, mask);
    EXPECT_EQ(SamplerStateFields::GetField(block, eSamplerState_MipBias), mask >> 14);
    // Count is one past the last field. It must yield an empty mask and leave the block as it was.
    EXPECT_EQ(SamplerStateFields::SetFieldBits(block, eSamplerState_Count), 0u);
    EXPECT_EQ(block.mData, mask);

    K4SamplerStateBlock base;
    // The two patterns are complements, so every bit of the result shows which block it came from.
    // Mask 0x0000FFFF takes the low half from source and keeps the high half of base.
    base.mData = 0xAAAAAAAAu;
    K4SamplerStateBlock source;
    source.mData = 0x55555555u;
    EXPECT_EQ(SamplerStateFields::Merge(base, source, 0x0000FFFFu).mData, 0xAAAA5555u);
    EXPECT_EQ(SamplerStateFields::Merge(base, source, 0).mData, 0xAAAAAAAAu);
}

} // namespace

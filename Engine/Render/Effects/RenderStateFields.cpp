/*
 * Reads, clears and merges the packed render-state and sampler words, and turns material blend
 * modes into blend fields. Access to a single field goes through a Field lookup that gives its
 * word, shift and mask; a field number out of range gets an empty mask. Render-state fields use
 * the table computed in the header, while the sampler word has its own table here.
 */
#include "Render/Effects/RenderStateFields.h"

#include <algorithm>

namespace {

// Rows follow the order of eSamplerStateField, and each mask is already shifted: the mip bias has
// eight bits from bit 14, so 0xFF << 14 = 0x3FC000.
constexpr RenderStateField kSamplerTable[eSamplerState_Count] = {
    {0, 0, 0xF}, {0, 4, 0xF0}, {0, 8, 0x100}, {0, 9, 0x1E00}, {0, 13, 0x2000}, {0, 14, 0x3FC000},
};

} // namespace

uint32_t RenderStateFields::GetField(const uint32_t* words, int32_t field) {
    const RenderStateField& f = Field(field);
    return (words[f.mWord] & f.mMask) >> f.mShift;
}

// An unknown field has mask 0, whose complement keeps every bit, so word 0 stays as it was.
void RenderStateFields::ClearField(uint32_t* words, int32_t field) {
    const RenderStateField& f = Field(field);
    words[f.mWord] &= ~f.mMask;
}

K4RenderStateBlock RenderStateFields::Merge(const K4RenderStateBlock& base, const K4RenderStateBlock& source,
                                            const K4RenderStateBlock& mask) {
    K4RenderStateBlock merged;
    for (int32_t i = 0; i < 3; ++i) {
        merged.mData[i] = (base.mData[i] & ~mask.mData[i]) | (source.mData[i] & mask.mData[i]);
    }
    return merged;
}

K4RenderStateBlock RenderStateFields::Default() {
    K4RenderStateBlock block;
    uint32_t* words = &block.mData[0];
    SetField(words, eRenderState_DepthFunc, 3);
    SetField(words, eRenderState_CullMode, 1);
    SetField(words, eRenderState_SrcBlend, 1);
    SetField(words, eRenderState_ColorWriteMask, 15);
    SetField(words, eRenderState_DepthClip, 1);
    return block;
}

void RenderStateFields::SetBlendMode(uint32_t* words, int32_t mode) {
    // Rows of the blend table by row number; a material's mode m takes row m + 1 (mode -1
    // "Default" and 0 "Normal" are opaque, 1 "Alpha" blends by alpha).
    enum Blend { kOpaque, kAlpha, kAdd, kMultiply, kDarken, kAddAlpha, kSubtract };
    static constexpr Blend kRows[16] = {kOpaque,   kOpaque,   kAlpha,    kAlpha,    kOpaque,   kOpaque,
                                        kAdd,      kMultiply, kDarken,   kAddAlpha, kSubtract, kAlpha,
                                        kAddAlpha, kAddAlpha, kMultiply, kMultiply};
    // Widened before the addition, so that mode 0x7FFFFFFF gives a large row instead of a signed
    // overflow; rows outside 0 to 15 count as opaque.
    const int64_t row = int64_t{mode} + 1;
    const Blend blend = row >= 0 && row < 16 ? kRows[row] : kOpaque;
    if (blend == kOpaque) {
        // Opaque only switches blending off; the operation and the factors keep their earlier
        // values.
        SetField(words, eRenderState_BlendEnable, 0);
        return;
    }
    // Operation 0 add, 2 reverse subtract; factors 0 zero, 1 one, 3 inverse source colour,
    // 4 source alpha, 5 inverse source alpha, 8 destination colour.
    static constexpr uint32_t kSettings[7][3] = {{0, 0, 0}, {0, 4, 5}, {0, 1, 1}, {0, 8, 0},
                                                 {0, 0, 3}, {0, 4, 1}, {2, 4, 1}};
    SetField(words, eRenderState_BlendEnable, 1);
    // Mode 5, for example, takes row 6 (kAdd) and stores operation 0 with the factors 1 and 1.
    SetField(words, eRenderState_BlendOp, kSettings[blend][0]);
    SetField(words, eRenderState_SrcBlend, kSettings[blend][1]);
    SetField(words, eRenderState_DestBlend, kSettings[blend][2]);
}

// Modes 0, -1, 3 and 4 have opaque rows in SetBlendMode and become 1, 2 or 10, whose rows are
// kAlpha; 5 goes from kAdd to 8, kAddAlpha. A second call changes nothing, as 1, 2, 8 and 10 map
// to themselves.
int32_t RenderBlendModeSubstitute(int32_t mode) {
    switch (mode) {
    case 0:
    case -1:
        return 1;
    case 3:
        return 2;
    case 4:
        return 10;
    case 5:
        return 8;
    default:
        return mode;
    }
}

const RenderStateField& SamplerStateFields::Field(int32_t field) {
    return field >= 0 && field < eSamplerState_Count ? kSamplerTable[field] : RenderStateFieldTable::kNoField;
}

// The value is not masked, so it must fit the field; a wider one would spill into the bits of the
// next field.
void SamplerStateFields::SetField(K4SamplerStateBlock& block, int32_t field, uint32_t value) {
    const RenderStateField& f = Field(field);
    block.mData = (block.mData & ~f.mMask) | value << f.mShift;
}

uint32_t SamplerStateFields::GetField(const K4SamplerStateBlock& block, int32_t field) {
    const RenderStateField& f = Field(field);
    return (block.mData & f.mMask) >> f.mShift;
}

uint32_t SamplerStateFields::SetFieldBits(K4SamplerStateBlock& block, int32_t field) {
    const uint32_t mask = Field(field).mMask;
    block.mData |= mask;
    return mask;
}

K4SamplerStateBlock SamplerStateFields::Merge(const K4SamplerStateBlock& base,
                                              const K4SamplerStateBlock& source, uint32_t mask) {
    K4SamplerStateBlock merged = base;
    merged.mData = (base.mData & ~mask) | (source.mData & mask);
    return merged;
}

void SamplerStateFields::AddMipBias(K4SamplerStateBlock& block, uint32_t steps) {
    // The 64-bit sum cannot wrap, however large steps is. A bias of 6 plus 5 steps gives 11 and is
    // stored as 8.
    const uint32_t bias = std::min<uint64_t>(uint64_t{GetField(block, eSamplerState_MipBias)} + steps, 8);
    SetField(block, eSamplerState_MipBias, bias);
}

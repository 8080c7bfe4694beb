// The packed formats of the two fixed-function state values every draw and texture binding
// carries: K4RenderStateBlock (three words of 30 fields: depth, stencil, culling, blending,
// colour writes, scissor, fill, depth bias) and K4SamplerStateBlock (one word of six fields).
// Both types are plain reflected values; this is what their bits mean and how they are set.
//
// Render-state fields are packed in field order from bit 0 of word 0; a field that would cross
// the end of a word starts the next one. The table of {word, shift, mask} is computed from the
// widths alone (at compile time), so changing one width moves every later field:
//
//   word 0: 0 slope bias | 1 depth test | 2 depth write | 3-5 depth func | 6-7 cull | 8 front CW
//           9 alpha to coverage | 10 blend | 11-13 blend op | 14-17 src | 18-21 dest
//           22-25 write mask | 26 separate alpha | 27-29 alpha op
//   word 1: 0-3 src alpha | 4-7 dest alpha | 8 stencil | 9-11 fail | 12-14 depth fail
//           15-17 pass | 18-20 stencil func | 21-28 stencil ref
//   word 2: 0-7 read mask | 8-15 write mask | 16 wireframe | 17 flag 25 | 18 depth bias
//           19 scissor | 20 depth clip | 21 invert depth
//
// The sampler word: 0-3 address U, 4-7 address V, 8 filtered, 9-12 border colour, 13 a flag,
// 14-21 mip bias in steps of -0.25. Bits 28-30 are never stored: binding adds them for one
// bind (28 comparison sampling, 29-30 filter quality).
//
// Threads: the tables are constant; blocks are values owned by whoever holds the copy.
#pragma once

#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/PlainDataDescriptions.h"

#include <array>
#include <cstdint>

enum eRenderStateField : int32_t {
    eRenderState_SlopeBias = 0,
    eRenderState_DepthTest,
    eRenderState_DepthWrite,
    eRenderState_DepthFunc,
    eRenderState_CullMode,
    eRenderState_FrontFaceCW,
    eRenderState_AlphaToCoverage,
    eRenderState_BlendEnable,
    eRenderState_BlendOp,
    eRenderState_SrcBlend,
    eRenderState_DestBlend,
    eRenderState_ColorWriteMask,
    eRenderState_SeparateAlphaBlend,
    eRenderState_BlendOpAlpha,
    eRenderState_SrcBlendAlpha,
    eRenderState_DestBlendAlpha,
    eRenderState_StencilEnable,
    eRenderState_StencilFailOp,
    eRenderState_StencilDepthFailOp,
    eRenderState_StencilPassOp,
    eRenderState_StencilFunc,
    eRenderState_StencilRef,
    eRenderState_StencilReadMask,
    eRenderState_StencilWriteMask,
    eRenderState_Wireframe,
    eRenderState_Flag25,
    eRenderState_DepthBias,
    eRenderState_ScissorEnable,
    eRenderState_DepthClip,
    eRenderState_InvertDepth,
    eRenderState_Count,
};

enum eSamplerStateField : int32_t {
    eSamplerState_AddressU = 0,
    eSamplerState_AddressV,
    eSamplerState_Filter,
    eSamplerState_BorderColor,
    eSamplerState_Flag13,
    eSamplerState_MipBias,
    eSamplerState_Count,
};

struct RenderStateField {
    int32_t mWord = 0;
    int32_t mShift = 0;
    uint32_t mMask = 0;
};

namespace RenderStateFieldTable {

constexpr int32_t kWidths[eRenderState_Count] = {1, 1, 1, 3, 2, 1, 1, 1, 3, 4, 4, 4, 1, 3, 4,
                                                 4, 1, 3, 3, 3, 3, 8, 8, 8, 1, 1, 1, 1, 1, 1};

constexpr std::array<RenderStateField, eRenderState_Count> Build() {
    std::array<RenderStateField, eRenderState_Count> table{};
    int32_t position = 0;
    int32_t word = 0;
    for (int32_t i = 0; i < eRenderState_Count; ++i) {
        const int32_t width = kWidths[i];
        if (position + width > 32) {
            ++word;
            position = 0;
        }
        const uint32_t bits = width == 32 ? ~0u : (1u << width) - 1;
        table[i] = {word, position, bits << position};
        position += width;
    }
    return table;
}

// Defined here so that setting a field named by a constant folds to a mask and a shift.
inline constexpr std::array<RenderStateField, eRenderState_Count> kTable = Build();
inline constexpr RenderStateField kNoField{};

static_assert(kTable[eRenderState_SrcBlendAlpha].mWord == 1 &&
              kTable[eRenderState_SrcBlendAlpha].mShift == 0);
static_assert(kTable[eRenderState_StencilReadMask].mWord == 2 &&
              kTable[eRenderState_StencilReadMask].mShift == 0);

} // namespace RenderStateFieldTable

// Operations on render-state words (three words, passed by address).
struct RenderStateFields {
    // An unknown field has an empty mask (word 0, shift 0).
    static const RenderStateField& Field(int32_t field) {
        return field >= 0 && field < eRenderState_Count ? RenderStateFieldTable::kTable[field]
                                                        : RenderStateFieldTable::kNoField;
    }
    // Clears the field, then ORs value at its shift; the value is not masked (callers pass
    // values that fit). Always inline: a field named by a constant folds to a mask and a shift,
    // which the draw set-up's long functions would otherwise pay a call for per field.
    [[gnu::always_inline]] static void SetField(uint32_t* words, int32_t field, uint32_t value) {
        const RenderStateField& f = Field(field);
        words[f.mWord] = (words[f.mWord] & ~f.mMask) | value << f.mShift;
    }
    static uint32_t GetField(const uint32_t* words, int32_t field);
    static void ClearField(uint32_t* words, int32_t field);
    // Per word: (base AND NOT mask) OR (source AND mask).
    static K4RenderStateBlock Merge(const K4RenderStateBlock& base, const K4RenderStateBlock& source,
                                    const K4RenderStateBlock& mask);
    // Sets the blending of a material blend mode (-1 "Default", 0 "Normal", 1 "Alpha", ...):
    // only the enable, operation and the two colour factors; separate alpha stays.
    static void SetBlendMode(uint32_t* words, int32_t mode);
    static K4RenderStateBlock Default();
};

// The mode used in place of another when a material asks for the substitute.
int32_t RenderBlendModeSubstitute(int32_t mode);

struct SamplerStateFields {
    static const RenderStateField& Field(int32_t field);
    static void SetField(K4SamplerStateBlock& block, int32_t field, uint32_t value);
    static uint32_t GetField(const K4SamplerStateBlock& block, int32_t field);
    // Adds to the mip bias, clamped at 8.
    static void AddMipBias(K4SamplerStateBlock& block, uint32_t steps);
    // Sets every bit of the field; returns the field's mask (0 for an unknown field).
    static uint32_t SetFieldBits(K4SamplerStateBlock& block, int32_t field);
    // The bits of mask from source, the others from base.
    static K4SamplerStateBlock Merge(const K4SamplerStateBlock& base, const K4SamplerStateBlock& source,
                                     uint32_t mask);
    static K4SamplerStateBlock Default() { return K4SamplerStateBlock(); }
};

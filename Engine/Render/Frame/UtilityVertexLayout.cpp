/*
 * Answers what a vertex of a given kind looks like and how many bytes it takes, both from one
 * constant table indexed by the kind. Reading the two answers from the same rows keeps the record
 * list and the vertex size in step when a row changes.
 */
#include "Render/Frame/UtilityVertexLayout.h"

#include "Render/Effects/VertexFormats.h"

namespace {

using Desc = K4GFXVertexState::AttributeDesc;

// Format codes: 2 two floats, 3 three floats, 38 four unsigned normalised bytes, 23 two and
// 25 four signed normalised 16-bit values.
constexpr Desc kPosition3{3, eGFXPlatformAttribute_Position, 0};
constexpr Desc kPosition2{2, eGFXPlatformAttribute_Position, 0};
constexpr Desc kColor0{38, eGFXPlatformAttribute_Color, 0};
constexpr Desc kColor1{38, eGFXPlatformAttribute_Color, 1};
constexpr Desc kTexCoord2{2, eGFXPlatformAttribute_TexCoord, 0};
constexpr Desc kTexCoord3{3, eGFXPlatformAttribute_TexCoord, 0};
constexpr Desc kBlendWeight{25, eGFXPlatformAttribute_BlendWeight, 0};
constexpr Desc kTexCoord4{23, eGFXPlatformAttribute_TexCoord, 4};
constexpr Desc kUnused{0, eGFXPlatformAttribute_None, 0};

// Only the first mCount records count; the rest are kUnused padding that the loops below never
// reach.
struct LayoutRow {
    int32_t mCount;
    Desc mRecords[UtilityVertexLayout::kMaxRecords];
};

// A row's position is its kind number, so reordering rows changes the meaning of every kind passed
// in. The assertion below catches a missing or extra row, not a swapped one.
constexpr LayoutRow kUtilityLayouts[] = {
    {1, {kPosition3, kUnused, kUnused}},    {1, {kPosition2, kUnused, kUnused}},
    {1, {kColor0, kUnused, kUnused}},       {1, {kTexCoord2, kUnused, kUnused}},
    {1, {kColor1, kUnused, kUnused}},       {1, {kBlendWeight, kUnused, kUnused}},
    {2, {kPosition3, kColor0, kUnused}},    {2, {kPosition2, kColor0, kUnused}},
    {2, {kPosition2, kTexCoord2, kUnused}}, {2, {kPosition3, kTexCoord2, kUnused}},
    {2, {kPosition3, kTexCoord3, kUnused}}, {3, {kPosition3, kTexCoord2, kColor0}},
    {3, {kPosition2, kTexCoord2, kColor0}}, {1, {kTexCoord4, kUnused, kUnused}},
};
static_assert(sizeof(kUtilityLayouts) / sizeof(kUtilityLayouts[0]) == UtilityVertexLayout::kKindCount);

} // namespace

namespace UtilityVertexLayout {

int32_t Get(int32_t kind, K4GFXVertexState::AttributeDesc out[kMaxRecords]) {
    if (kind < 0 || kind >= kKindCount) {
        return 0;
    }
    const LayoutRow& row = kUtilityLayouts[kind];
    for (int32_t i = 0; i < row.mCount; ++i) {
        // Entries of out past the returned count keep what they held, so callers must go by the
        // count.
        out[i] = row.mRecords[i];
    }
    return row.mCount;
}

uint32_t GetVertexSize(int32_t kind) {
    if (kind < 0 || kind >= kKindCount) {
        return 0;
    }
    uint32_t bytes = 0;
    const LayoutRow& row = kUtilityLayouts[kind];
    for (int32_t i = 0; i < row.mCount; ++i) {
        // Adding 3 before the integer division rounds up to a multiple of 4: a size of 6 would
        // become 8, while 4 stays 4. Kind 11 sums to 12 + 8 + 4 = 24.
        bytes += (static_cast<uint32_t>(GFXPlatformGetFormatDesc(row.mRecords[i].mFormat).mSize) + 3) / 4 * 4;
    }
    return bytes;
}

} // namespace UtilityVertexLayout

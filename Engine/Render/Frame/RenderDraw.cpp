#include "Render/Frame/RenderDraw.h"

#include "Render/Mesh/SortKeys.h"

uint32_t GFXPrimitiveElementCount(int32_t kind, uint32_t primitives) noexcept {
    switch (kind) {
    case 1:
        return primitives;
    case 2:
        return 2 * primitives;
    case 3:
        return primitives + 1;
    case 4:
        return 3 * primitives;
    case 5:
    case 6:
        return primitives + 2;
    case 7:
        return 4 * primitives;
    case 8:
        return 6 * primitives;
    default:
        return 0;
    }
}

void RenderDraw::SetSortKey(int32_t group, int32_t layer, int32_t order) noexcept {
    mSortKey = MakeSortKeyOrdered(group, layer, order);
}

int32_t RenderDraw::GetSortLayer() const noexcept {
    return static_cast<int32_t>((mSortKey >> 46) & 0xFFFF) - 32768;
}

void RenderDraw::SetPrimitives(int32_t kind, uint32_t first, uint32_t primitives,
                               uint32_t instances) noexcept {
    mPrimitiveType = static_cast<uint8_t>(kind);
    mFirst = first;
    mCount = GFXPrimitiveElementCount(kind, primitives);
    mInstanceCount = instances;
}

void RenderDraw::SetIndexed(int32_t kind, uint32_t first, uint32_t count, uint32_t instances) noexcept {
    mPrimitiveType = static_cast<uint8_t>(kind);
    mFirst = first;
    mCount = count;
    mInstanceCount = instances;
}

void RenderDraw::SetIndirect(int32_t kind, K4GFXBuffer* buffer, uint32_t offset) noexcept {
    mPrimitiveType = static_cast<uint8_t>(kind);
    mpIndirectArgs = buffer;
    mIndirectArgsOffset = offset;
    mFirst = 0;
    mCount = 0;
    mInstanceCount = 0;
}

void RenderDraw::SetVertexRange(uint32_t lowest, uint32_t highest) noexcept {
    mLowestIndex = lowest;
    mHighestIndex = highest;
}

bool RenderDrawList::PushDraw(RenderDraw* draw) noexcept {
    draw->mpNext = mpDraws;
    mpDraws = draw;
    ++mDrawCount;
    return true;
}

bool RenderDrawList::PushDispatch(RenderDispatch* dispatch) noexcept {
    dispatch->mpNext = mpDispatches;
    mpDispatches = dispatch;
    ++mDispatchCount;
    return true;
}

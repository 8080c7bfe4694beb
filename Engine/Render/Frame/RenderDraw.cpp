#include "Render/Frame/RenderDraw.h"

#include "Core/Memory/ScratchBuffer.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Mesh/SortKeys.h"

#include <algorithm>
#include <limits>

namespace {

// One kept record of a list being executed: its key, its place in recording order (so that
// equal keys keep that order under an unstable sort) and the record.
struct DrawListSortEntry {
    uint64_t mKey;
    uint32_t mSequence;
    const void* mpRecord;
};

bool DrawListEntryBefore(const DrawListSortEntry& a, const DrawListSortEntry& b) {
    return a.mKey != b.mKey ? a.mKey < b.mKey : a.mSequence < b.mSequence;
}

// Collects the kept records of a list (newest first, at most count of them), sorts them by key
// and recording order and hands each to visit. False when the array could not be had.
template <class Record, class Keep>
bool RunDrawListInOrder(const Record* head, int32_t count, Keep keep, void (*visit)(const Record&, void*),
                        void* user) {
    if (count <= 0 || head == nullptr) {
        return true;
    }
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(count)} * sizeof(DrawListSortEntry);
    if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    // The thread's scratch area first, the engine heap when the area cannot hold the array.
    ScratchBuffer scratch;
    auto* entries = static_cast<DrawListSortEntry*>(
        scratch.Alloc(static_cast<int32_t>(bytes), alignof(DrawListSortEntry)));
    if (entries == nullptr) {
        return false;
    }
    // The list runs newest first: the n-th record walked was recorded count - 1 - n.
    uint32_t kept = 0;
    uint32_t walked = 0;
    for (const Record* record = head; record != nullptr && walked < static_cast<uint32_t>(count);
         record = record->mpNext, ++walked) {
        if (keep(*record)) {
            entries[kept++] = {record->mSortKey, static_cast<uint32_t>(count) - 1 - walked, record};
        }
    }
    DrawListSortEntry* const end = entries + kept;
    if (!std::is_sorted(entries, end, &DrawListEntryBefore)) {
        std::sort(entries, end, &DrawListEntryBefore);
    }
    if (visit != nullptr) {
        for (const DrawListSortEntry* entry = entries; entry != end; ++entry) {
            visit(*static_cast<const Record*>(entry->mpRecord), user);
        }
    }
    return true;
}

void ExecuteListedDispatch(const RenderDispatch& dispatch, void* user) {
    EffectDraw::ExecuteDispatch(dispatch, *static_cast<EffectPassContext*>(user));
}

void ExecuteListedDraw(const RenderDraw& draw, void* user) {
    EffectDraw::ExecuteDraw(draw, *static_cast<EffectPassContext*>(user));
}

} // namespace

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

bool RenderDrawList::Visit(const RenderVisibilitySet& visibility, const Visitor& visitor) const {
    const bool dispatches = RunDrawListInOrder(
        mpDispatches, mDispatchCount,
        [&visibility](const RenderDispatch& dispatch) {
            return visibility.Passes(dispatch.mVisibilityIndex);
        },
        visitor.mpDispatch, visitor.mpUser);
    const bool draws = RunDrawListInOrder(
        mpDraws, mDrawCount,
        [&visibility](const RenderDraw& draw) {
            return draw.mPrimitiveType != 0 && visibility.Passes(draw.mVisibilityIndex);
        },
        visitor.mpDraw, visitor.mpUser);
    return dispatches && draws;
}

bool RenderDrawList::Execute(EffectPassContext& context, const RenderVisibilitySet& visibility) const {
    Visitor visitor;
    visitor.mpDispatch = &ExecuteListedDispatch;
    visitor.mpDraw = &ExecuteListedDraw;
    visitor.mpUser = &context;
    return Visit(visibility, visitor);
}

#include "Render/Frame/RenderDraw.h"

#include "Core/Memory/CVAllocator.h"
#include "Core/Memory/ScratchBuffer.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Mesh/SortKeys.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

namespace {

// One kept record of a list being executed: its key and the record.
struct DrawListSortEntry {
    uint64_t mKey;
    const void* mpRecord;
};

// Lists this short are sorted by insertion, where a radix pass's bucket table would cost more
// than the comparisons.
constexpr uint32_t kDrawListInsertionSortMax = 32;
// The widest digit of a radix pass: 2,048 buckets, an 8 KiB count table on the stack.
constexpr int32_t kDrawListRadixMaxBits = 11;
// Records fetched ahead of the one being run: the sorted order reads the records out of their
// heap order, and each draw runs long enough to hide a few cache misses.
constexpr uint32_t kDrawListPrefetchAhead = 8;

// Stable insertion sort by key: entries already in recording order keep it among equal keys.
void DrawListInsertionSort(DrawListSortEntry* entries, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        const DrawListSortEntry entry = entries[i];
        uint32_t j = i;
        for (; j > 0 && entries[j - 1].mKey > entry.mKey; --j) {
            entries[j] = entries[j - 1];
        }
        entries[j] = entry;
    }
}

// Sorts count entries (in recording order) by key, stable, and returns where the sorted
// entries are: entries or spare (count entries as well). differing has the bits in which some
// keys differ: a least-significant-digit radix sort runs over the span from its lowest to its
// highest set bit only, in passes of at most kDrawListRadixMaxBits bits (fewer for short lists),
// each a counting pass and a stable scatter, so the time grows linearly with the count. A pass
// whose digit is the same in every key is skipped.
DrawListSortEntry* DrawListRadixSort(DrawListSortEntry* entries, DrawListSortEntry* spare, uint32_t count,
                                     uint64_t differing) {
    if (differing == 0) {
        return entries;
    }
    const int32_t low = std::countr_zero(differing);
    const int32_t width = 64 - std::countl_zero(differing) - low;
    // A digit of about log2(count) bits keeps the bucket table no bigger than the list.
    const int32_t maxBits = std::clamp(static_cast<int32_t>(std::bit_width(count)), 4, kDrawListRadixMaxBits);
    const int32_t passes = (width + maxBits - 1) / maxBits;
    const int32_t digitBits = (width + passes - 1) / passes;
    uint32_t counts[uint32_t{1} << kDrawListRadixMaxBits];
    DrawListSortEntry* from = entries;
    DrawListSortEntry* to = spare;
    for (int32_t shift = low; shift < low + width; shift += digitBits) {
        const uint32_t buckets = uint32_t{1} << digitBits;
        const uint64_t digitMask = buckets - 1;
        std::fill(counts, counts + buckets, 0u);
        for (uint32_t i = 0; i < count; ++i) {
            ++counts[(from[i].mKey >> shift) & digitMask];
        }
        if (counts[(from[0].mKey >> shift) & digitMask] == count) {
            continue;
        }
        uint32_t place = 0;
        for (uint32_t b = 0; b < buckets; ++b) {
            const uint32_t inBucket = counts[b];
            counts[b] = place;
            place += inBucket;
        }
        for (uint32_t i = 0; i < count; ++i) {
            to[counts[(from[i].mKey >> shift) & digitMask]++] = from[i];
        }
        std::swap(from, to);
    }
    return from;
}

// Fetches the cache lines of a record about to be run.
template <class Record>
void PrefetchDrawListRecord(const void* record) {
    const auto* bytes = static_cast<const char*>(record);
    for (size_t offset = 0; offset < sizeof(Record); offset += 64) {
        __builtin_prefetch(bytes + offset);
    }
    __builtin_prefetch(bytes + sizeof(Record) - 1);
}

// Records ahead of the one being run whose own lines (fetched kDrawListPrefetchAhead records
// ahead) are read to fetch what they point at: the newest parameter group and the set it
// continues, the program and, for a draw, the vertex state. These lie on the frame heap in
// recording order, not in sorted order, and in objects shared by many draws.
constexpr uint32_t kDrawListDependentsAhead = 4;
static_assert(kDrawListDependentsAhead < kDrawListPrefetchAhead, "the record's lines come first");

void PrefetchDrawListDependents(const EffectParameterSet& parameters, const K4EffectCacheProgram* program) {
    __builtin_prefetch(parameters.mpGroup);
    __builtin_prefetch(parameters.mpOlder);
    __builtin_prefetch(program);
}

void PrefetchDrawListDependents(const RenderDraw& draw) {
    PrefetchDrawListDependents(draw.mParameters, draw.mpProgram);
    __builtin_prefetch(draw.mpVertexState);
}

void PrefetchDrawListDependents(const RenderDispatch& dispatch) {
    PrefetchDrawListDependents(dispatch.mParameters, dispatch.mpProgram);
}

// Records ahead of the one being tested whose first line (key, visibility, kind) is fetched
// while a list is collected from its index: the pointers are at hand, so the loads overlap
// instead of waiting on one another.
constexpr uint32_t kDrawListCollectAhead = 16;

// Fetches the fields the collection reads (the first 24 bytes of either record kind).
void PrefetchDrawListHead(const void* record) {
    const auto* bytes = static_cast<const char*>(record);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 23);
}

// Collects the kept records of a list in recording order from its index (at most count) to
// the front of entries; the kept count.
template <class Record, class Keep>
uint32_t CollectIndexedDrawList(const RenderDrawIndex& index, uint32_t count, Keep& keep,
                                DrawListSortEntry* entries, uint64_t& keysOr, uint64_t& keysAnd,
                                bool& inOrder) {
    uint32_t kept = 0;
    uint32_t listed = 0;
    uint64_t olderKey = 0;
    for (const RenderDrawIndex::Block* block = index.mpFirst; block != nullptr && listed < count;
         block = block->mpNext) {
        const void* const* records = block->Records();
        const uint32_t take = std::min(index.CountIn(*block), count - listed);
        listed += take;
        for (uint32_t i = 0; i < std::min(take, kDrawListCollectAhead); ++i) {
            PrefetchDrawListHead(records[i]);
        }
        for (uint32_t i = 0; i < take; ++i) {
            if (i + kDrawListCollectAhead < take) {
                PrefetchDrawListHead(records[i + kDrawListCollectAhead]);
            }
            const auto* record = static_cast<const Record*>(records[i]);
            if (keep(*record)) {
                const uint64_t key = record->mSortKey;
                entries[kept++] = {key, record};
                keysOr |= key;
                keysAnd &= key;
                inOrder = inOrder && key >= olderKey;
                olderKey = key;
            }
        }
    }
    return kept;
}

// Collects the kept records of a list (newest first, at most count of them; from its index
// when that lists every record), sorts them by key keeping recording order among equal keys,
// and hands each to visit. False when the arrays could not be had.
template <class Record, class Keep>
bool RunDrawListInOrder(const Record* head, int32_t count, const RenderDrawIndex& index, Keep keep,
                        void (*visit)(const Record&, void*), void* user) {
    if (count <= 0 || head == nullptr) {
        return true;
    }
    // The entries in recording order and a second array the radix passes scatter into.
    const uint64_t bytes = 2 * uint64_t{static_cast<uint32_t>(count)} * sizeof(DrawListSortEntry);
    if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    // The thread's scratch area first, the engine heap when the area cannot hold the arrays.
    ScratchBuffer scratch;
    auto* entries = static_cast<DrawListSortEntry*>(
        scratch.Alloc(static_cast<int32_t>(bytes), alignof(DrawListSortEntry)));
    if (entries == nullptr) {
        return false;
    }
    DrawListSortEntry* const spare = entries + count;
    // The links run newest first: entries fill from the back, so the kept ones end up in
    // recording order (the index gives them in that order). Keys that never decrease from
    // older to newer need no sort.
    uint32_t kept = 0;
    uint32_t walked = 0;
    uint64_t keysOr = 0;
    uint64_t keysAnd = ~uint64_t{0};
    uint64_t newerKey = ~uint64_t{0};
    bool inOrder = true;
    const bool indexed = index.Lists(count);
    if (indexed) {
        kept = CollectIndexedDrawList<Record>(index, static_cast<uint32_t>(count), keep, entries, keysOr,
                                              keysAnd, inOrder);
        head = nullptr;
    }
    for (const Record* record = head; record != nullptr && walked < static_cast<uint32_t>(count);
         record = record->mpNext, ++walked) {
        if (keep(*record)) {
            const uint64_t key = record->mSortKey;
            ++kept;
            entries[static_cast<uint32_t>(count) - kept] = {key, record};
            keysOr |= key;
            keysAnd &= key;
            inOrder = inOrder && key <= newerKey;
            newerKey = key;
        }
    }
    DrawListSortEntry* sorted = indexed ? entries : entries + (static_cast<uint32_t>(count) - kept);
    if (!inOrder) {
        if (kept <= kDrawListInsertionSortMax) {
            DrawListInsertionSort(sorted, kept);
        } else {
            sorted = DrawListRadixSort(sorted, spare, kept, keysOr ^ keysAnd);
        }
    }
    if (visit != nullptr) {
        for (uint32_t i = 0; i < kept; ++i) {
            if (i + kDrawListPrefetchAhead < kept) {
                PrefetchDrawListRecord<Record>(sorted[i + kDrawListPrefetchAhead].mpRecord);
            }
            if (i + kDrawListDependentsAhead < kept) {
                PrefetchDrawListDependents(
                    *static_cast<const Record*>(sorted[i + kDrawListDependentsAhead].mpRecord));
            }
            visit(*static_cast<const Record*>(sorted[i].mpRecord), user);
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

void RenderDrawIndex::AddToNewBlock(CVAllocator& heap, const void* record) noexcept {
    if (!mbComplete) {
        return;
    }
    const uint32_t capacity =
        mpLast == nullptr ? kFirstBlockRecords : std::min(2 * mpLast->mCapacity, kMaxBlockRecords);
    void* memory = heap.Alloc(sizeof(Block) + uint64_t{capacity} * sizeof(const void*), alignof(Block));
    if (memory == nullptr) {
        mbComplete = false;
        mpWrite = mpEnd = nullptr;
        return;
    }
    Block* block = new (memory) Block{nullptr, capacity};
    (mpLast != nullptr ? mpLast->mpNext : mpFirst) = block;
    mpLast = block;
    mpWrite = block->Records();
    mpEnd = mpWrite + capacity;
    *mpWrite++ = record;
    ++mCount;
}

bool RenderDrawList::Visit(const RenderVisibilitySet& visibility, const Visitor& visitor) const {
    const bool dispatches = RunDrawListInOrder(
        mpDispatches, mDispatchCount, mDispatchIndex,
        [&visibility](const RenderDispatch& dispatch) {
            return visibility.Passes(dispatch.mVisibilityIndex);
        },
        visitor.mpDispatch, visitor.mpUser);
    const bool draws = RunDrawListInOrder(
        mpDraws, mDrawCount, mDrawIndex,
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

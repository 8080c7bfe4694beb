// RenderDraw and RenderDispatch: the draw and dispatch records a render pass executes, and
// RenderDrawList, the pass's two lists of them. A draw names a program of the effect cache and
// a pass of it, its vertex state, its parameter sets, its render state and the ranges it
// draws; a dispatch names a compute program and its work size. Both carry a 64-bit sort key
// (a pass runs its records in ascending key order), a link to the next record of their list
// and a visibility index (the bit of the view's visibility set that gates the record;
// kAlwaysVisible runs whatever the set holds).
//
// Sort key layout written by SetSortKey, most significant first: bits 62-63 the group (its low
// two bits), 46-61 the layer clamped to -32768..32767 plus 32768, 36-45 all ones, 26-35 the
// order clamped to 0..1023, 0-25 zero.
//
// Execution order: a list runs its dispatches, then its draws, each kept only when the view's
// visibility set lets it through and (draws) when it has a primitive kind, in ascending sort
// key order; records with equal keys run in the order they were recorded (a stable sort), so
// frames are reproducible. The sort is a radix sort over the bits in which the keys differ, so
// its time grows linearly with the record count. Its two arrays (16 bytes per record each) come
// from the executing thread's scratch area, or from the engine heap when the area cannot hold
// them.
//
// Lifetime: frame heap records, gone with the frame (never freed one by one); a list only
// links them. Threads: built on the thread building the frame, executed by the render thread.
#pragma once

#include "Render/Frame/EffectParameterSet.h"

#include <cstdint>

class CVAllocator;
class K4EffectCacheProgram;
struct EffectPassContext;
class K4GFXBuffer;
class K4GFXVertexState;

// The element count a draw of primitives of kind (1 point list, 2 line list, 3 line strip,
// 4 triangle list, 5 triangle strip, 6-8 the graphics layer's kinds) uses; 0 for other kinds.
uint32_t GFXPrimitiveElementCount(int32_t kind, uint32_t primitives) noexcept;

struct RenderDraw {
    static constexpr uint32_t kAlwaysVisible = 0xFFFFFFFFu;

    // What walking a list reads of every record to collect and sort it comes first, so that
    // the walk touches the record's first line only.
    uint64_t mSortKey = 0;
    RenderDraw* mpNext = nullptr;
    uint32_t mVisibilityIndex = kAlwaysVisible;
    // 0: nothing to draw (the draw is listed but never submitted).
    uint8_t mPrimitiveType = 0;
    uint8_t mIndexBuffer = 0;
    uint8_t mPass = 0;
    // Scissor value (left, top, width, height in 16 bits each, as the state cache packs them),
    // or null to use the pass's.
    const uint64_t* mpScissor = nullptr;
    EffectParameterSet mParameters;
    // A second set the draw shares with others: the owning pass's own set once the pass took
    // the draw, or null.
    const EffectParameterSet* mpSharedParameters = nullptr;
    K4GFXVertexState* mpVertexState = nullptr;
    K4GFXBuffer* mpIndirectArgs = nullptr;
    K4EffectCacheProgram* mpProgram = nullptr;
    uint32_t mRenderState[3] = {};
    uint32_t mIndirectArgsOffset = 0;
    int32_t mBaseVertex = 0;
    uint32_t mFirst = 0;
    uint32_t mCount = 0;
    uint32_t mInstanceCount = 1;
    // The lowest and highest vertex an indexed draw touches. 32 bits wide: mesh batches name
    // vertex ranges past 65535.
    uint32_t mLowestIndex = 0;
    uint32_t mHighestIndex = 0xFFFF;

    void SetSortKey(int32_t group, int32_t layer, int32_t order) noexcept;
    // The layer stored in the sort key.
    int32_t GetSortLayer() const noexcept;
    // first, kind and instances as given; the count is the kind's element count for primitives.
    void SetPrimitives(int32_t kind, uint32_t first, uint32_t primitives, uint32_t instances) noexcept;
    // All four as given (count is the index or vertex count).
    void SetIndexed(int32_t kind, uint32_t first, uint32_t count, uint32_t instances) noexcept;
    // Arguments read from buffer at offset bytes; first, count and instances become 0.
    void SetIndirect(int32_t kind, K4GFXBuffer* buffer, uint32_t offset) noexcept;
    void SetVertexRange(uint32_t lowest, uint32_t highest) noexcept;
};

struct RenderDispatch {
    static constexpr uint32_t kAlwaysVisible = 0xFFFFFFFFu;

    // What walking a list reads of every record first, as in RenderDraw.
    uint64_t mSortKey = 0;
    RenderDispatch* mpNext = nullptr;
    uint32_t mVisibilityIndex = kAlwaysVisible;
    uint32_t mPass = 0;
    EffectParameterSet mParameters;
    const EffectParameterSet* mpSharedParameters = nullptr;
    K4GFXBuffer* mpIndirectArgs = nullptr;
    K4EffectCacheProgram* mpProgram = nullptr;
    // A name for the device layer's markers (frame heap text), or null.
    const char* mpMarker = nullptr;
    uint32_t mIndirectArgsOffset = 0;
    uint32_t mWorkSize[3] = {1, 1, 1};
};

// The visibility set of the view a list runs for: a record whose visibility index i is below
// the bit count runs only when bit i (bit i % 32 of word i / 32) is set; any other index
// (kAlwaysVisible among them) always runs. Without words every record runs.
struct RenderVisibilitySet {
    const uint32_t* mpWords = nullptr;
    uint32_t mBitCount = 0;

    bool Passes(uint32_t index) const noexcept {
        return mpWords == nullptr || index >= mBitCount || ((mpWords[index / 32] >> (index % 32)) & 1u) != 0;
    }
};

// Record pointers of a list in recording order, in blocks taken from the heap the records come
// from, so that running the list reads its records without following their links one by one
// (a chain of dependent loads through records the frame heap has long evicted). The walk uses
// it only when it lists as many records as the list counts.
struct RenderDrawIndex {
    struct Block {
        Block* mpNext;
        // Record pointers this block has room for (all used but in the last block).
        uint32_t mCapacity;
        const void** Records() noexcept { return reinterpret_cast<const void**>(this + 1); }
        const void* const* Records() const noexcept { return reinterpret_cast<const void* const*>(this + 1); }
    };
    // The first block holds this many pointers, each later one twice the one before, up to
    // kMaxBlockRecords.
    static constexpr uint32_t kFirstBlockRecords = 32;
    static constexpr uint32_t kMaxBlockRecords = 4096;

    Block* mpFirst = nullptr;
    Block* mpLast = nullptr;
    // Where the next pointer goes in the last block and that block's end (both null before
    // the first block and once a block could not be had: the index is then given up).
    const void** mpWrite = nullptr;
    const void** mpEnd = nullptr;
    int32_t mCount = 0;
    bool mbComplete = true;

    void Add(CVAllocator& heap, const void* record) noexcept {
        if (mpWrite != mpEnd) {
            *mpWrite++ = record;
            ++mCount;
        } else {
            AddToNewBlock(heap, record);
        }
    }
    // Records listed in block (the last one is filled up to the write position).
    uint32_t CountIn(const Block& block) const noexcept {
        return &block == mpLast ? static_cast<uint32_t>(mpWrite - block.Records()) : block.mCapacity;
    }
    // Whether the index lists every record of a list of count records.
    bool Lists(int32_t count) const noexcept { return mbComplete && mCount == count; }

private:
    // Starts a block for record; gives the index up when heap has no memory.
    void AddToNewBlock(CVAllocator& heap, const void* record) noexcept;
};

// A pass's draws and dispatches, each newest first. The counts only size what executes them;
// the walk takes at most count records of each list: from the index when every record was
// pushed through it, else following the links.
struct RenderDrawList {
    // What the list hands its records to, in execution order (either may be null).
    struct Visitor {
        void (*mpDispatch)(const RenderDispatch& dispatch, void* user) = nullptr;
        void (*mpDraw)(const RenderDraw& draw, void* user) = nullptr;
        void* mpUser = nullptr;
    };

    RenderDraw* mpDraws = nullptr;
    RenderDispatch* mpDispatches = nullptr;
    int32_t mDrawCount = 0;
    int32_t mDispatchCount = 0;
    RenderDrawIndex mDrawIndex;
    RenderDrawIndex mDispatchIndex;

    void Clear() noexcept { *this = RenderDrawList(); }
    // Links the record in front of its list; true.
    bool PushDraw(RenderDraw* draw) noexcept {
        draw->mpNext = mpDraws;
        mpDraws = draw;
        ++mDrawCount;
        return true;
    }
    bool PushDispatch(RenderDispatch* dispatch) noexcept {
        dispatch->mpNext = mpDispatches;
        mpDispatches = dispatch;
        ++mDispatchCount;
        return true;
    }
    // The same, listing the record in the list's index as well (blocks from heap, the records'
    // own heap: the index lives as long as they do). The record is linked even when the index
    // gets no memory; true.
    bool PushDraw(RenderDraw* draw, CVAllocator& heap) noexcept {
        mDrawIndex.Add(heap, draw);
        return PushDraw(draw);
    }
    bool PushDispatch(RenderDispatch* dispatch, CVAllocator& heap) noexcept {
        mDispatchIndex.Add(heap, dispatch);
        return PushDispatch(dispatch);
    }
    // Runs the list for a view (render thread): each kept dispatch through the effect layer's
    // dispatch, then each kept draw through its submission, in the execution order above. False
    // when the sort arrays could not be had (nothing of that list ran).
    bool Execute(EffectPassContext& context, const RenderVisibilitySet& visibility) const;
    // The same walk handing the records to visitor instead.
    bool Visit(const RenderVisibilitySet& visibility, const Visitor& visitor) const;
    // Nothing to do: the records live on the frame heap.
    void Release() noexcept {}
};

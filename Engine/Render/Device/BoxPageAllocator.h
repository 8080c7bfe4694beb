// BoxPageAllocator: hands out box-shaped regions of fixed-size pages (glyph cache pages,
// bone-matrix textures). Each page keeps a list of free boxes; a request goes where it grows a
// page's used extent least, or onto a new page when that is cheaper (by the new-page cost
// factor) or nothing fits; the chosen box is split guillotine-style down to the request.
//
// The search picks, over the pages in order and each page's free list in order, the first box
// of least cost, stopping at the first one that costs nothing. Each page indexes its free
// list with a binary tree over list positions whose nodes hold the largest sizes and the
// least origins below them: the search skips a subtree in which no box fits or whose least
// origins already cost at least the best so far (the cost never falls as an origin grows),
// so it visits far fewer boxes than the list holds while choosing exactly the box a walk of
// the list would choose.
//
// Invariants: free boxes of a page never overlap and lie inside the page; a page's used
// extent covers every allocation on it, rounded up to the alignment; pages are only appended
// and boxes never merge (space comes back only when the owner resets the allocator with its
// heap). A page's free list runs in ascending slot order, and each leaf slot of its tree names
// the box in that slot (null when none). Every record comes from the heap or the recycled list.
//
// Threads: one thread at a time (the owner's).
#pragma once

#include <cstdint>

class LinearHeap;
template <typename T>
struct InvariantTestAccess;

class BoxPageAllocator {
public:
    struct Result {
        int32_t mPage = -1;
        int32_t mX = 0;
        int32_t mY = 0;
        int32_t mZ = 0;
    };
    struct Page;
    struct Box {
        Box* mpPrev = nullptr;
        Box* mpNext = nullptr;
        Page* mpPage = nullptr;
        int32_t mX = 0, mY = 0, mZ = 0;
        int32_t mWidth = 0, mHeight = 0, mDepth = 0;
        // The box's leaf in its page's index.
        int32_t mSlot = -1;
    };
    // Heights 1, 2, 4, ... 128 at which a node keeps the widest box at least that tall.
    static constexpr int32_t kHeightSteps = 8;
    // Of the boxes below a node of a page's index: the largest height and depth, the least x,
    // y and z, and for each height step the largest width among the boxes at least that tall
    // (0 and the largest int32 with no box). The widths by height keep a node of wide short
    // boxes and tall narrow ones from looking as if it held a box both wide and tall.
    struct IndexNode {
        int32_t mMaxHeight, mMaxDepth;
        int32_t mMinX, mMinY, mMinZ;
        int32_t mMaxWidthFromHeight[kHeightSteps];
    };
    struct Page {
        Page* mpPrev = nullptr;
        Page* mpNext = nullptr;
        Box* mpFirstFree = nullptr;
        Box* mpLastFree = nullptr;
        int32_t mFreeCount = 0;
        uint32_t mUsedWidth = 0, mUsedHeight = 0, mUsedDepth = 0;
        int32_t mIndex = 0;
        // The index: node 1 is the root, node n has children 2n and 2n + 1, and the leaves
        // are nodes mSlotCapacity to 2 x mSlotCapacity - 1. Slots are handed out in list
        // order; when they run out the live boxes are renumbered from 0, into larger arrays
        // from the heap when more than half of the slots are live.
        IndexNode* mpIndex = nullptr;
        Box** mpSlots = nullptr;
        int32_t mSlotCapacity = 0;
        int32_t mSlotsUsed = 0;
    };

    // The heap outlives the allocator; alignments are powers of two.
    explicit BoxPageAllocator(LinearHeap& heap);

    int32_t mMinWidth = 1, mMinHeight = 1, mMinDepth = 1;
    int32_t mAlignWidth = 1, mAlignHeight = 1, mAlignDepth = 1;
    int32_t mPageLimit = 0;
    int32_t mBorder = 0;
    float mNewPageCost = 1.0f;
    bool mbPreferDepth = false;

    Result Allocate(int32_t width, int32_t height, int32_t depth);
    // Appends a free box to page's list; does nothing when the heap cannot supply its record.
    void AddFreeBox(Page* page, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                    int32_t depth);

    int32_t GetPageCount() const { return mPageCount; }
    const Page* GetFirstPage() const { return mpFirstPage; }

    // Checks the invariants above that the records can show: page and list links and counts,
    // slot order and the index's leaves and nodes, free boxes at non-negative origins that do
    // not overlap, used extents on the alignment. The extent of a page and the allocations
    // themselves are not kept, so those halves are not checked.
    void Validate() const;

private:
    friend struct InvariantTestAccess<BoxPageAllocator>;

    struct Search;

    Box* NewBox();
    void Unlink(Box* box);
    // Gives box the next slot of its page's index, renumbering or growing the index first
    // when the slots ran out; false when the heap cannot supply a larger index.
    bool TakeSlot(Page* page, Box* box);
    static void UpdateSlot(Page* page, int32_t slot);
    // Searches page for a box of less cost than search holds; true when it found one that
    // costs nothing (the search ends there).
    bool SearchPage(const Page* page, Search& search) const;

    LinearHeap& mHeap;
    Page* mpFirstPage = nullptr;
    Page* mpLastPage = nullptr;
    Box* mpFirstRecycled = nullptr;
    int32_t mRecycledCount = 0;
    int32_t mPageCount = 0;
};

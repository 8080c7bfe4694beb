/*
 * Places three-dimensional boxes in numbered pages, choosing the free box that enlarges a page's
 * used extent least and opening a new page when that is cheaper. Allocate pads the request, runs
 * SearchPage over the pages, unlinks the winner, cuts it to size and hands the leftovers to
 * AddFreeBox. A page holds its free boxes twice, in a linked list and in a slot array under a
 * binary tree whose nodes summarise their subtrees, and both must stay in the same order. Memory
 * comes from a LinearHeap, and box records no longer needed wait on a recycled list for NewBox.
 */
#include "Render/Device/BoxPageAllocator.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/LinearHeap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The mask works only for powers of two; an alignment of 0 or less counts as 1 and leaves the
// value as it is. For 13 and 8 the result is (13 + 7) & ~7 = 16.
uint64_t AlignUp(uint64_t value, int32_t alignment) {
    const uint64_t a = static_cast<uint64_t>(std::max(alignment, 1));
    return (value + a - 1) & ~(a - 1);
}

// The origin of an empty slot. As the largest int32_t it loses every minimum in Combine, so empty
// slots do not lower the cost bound of their parents.
constexpr int32_t kNoOrigin = std::numeric_limits<int32_t>::max();
// The first index of a page, in slots; it doubles from there.
constexpr int32_t kFirstSlotCapacity = 16;

// Summarises one slot. An empty slot keeps sizes of 0, which MayFit rejects for any request of
// positive size. A box 40 wide and 5 high stores 40 at steps 0, 1 and 2 (heights 1, 2 and 4) and 0
// at the steps above.
BoxPageAllocator::IndexNode LeafOf(const BoxPageAllocator::Box* box) {
    BoxPageAllocator::IndexNode leaf{};
    if (box == nullptr) {
        leaf.mMinX = leaf.mMinY = leaf.mMinZ = kNoOrigin;
        return leaf;
    }
    leaf.mMaxHeight = box->mHeight;
    leaf.mMaxDepth = box->mDepth;
    leaf.mMinX = box->mX;
    leaf.mMinY = box->mY;
    leaf.mMinZ = box->mZ;
    for (int32_t step = 0; step < BoxPageAllocator::kHeightSteps; ++step) {
        leaf.mMaxWidthFromHeight[step] = box->mHeight >= (1 << step) ? box->mWidth : 0;
    }
    return leaf;
}

// Sets node from its children; false when that left it as it was.
bool Combine(BoxPageAllocator::IndexNode& node, const BoxPageAllocator::IndexNode& left,
             const BoxPageAllocator::IndexNode& right) {
    BoxPageAllocator::IndexNode combined;
    combined.mMaxHeight = std::max(left.mMaxHeight, right.mMaxHeight);
    combined.mMaxDepth = std::max(left.mMaxDepth, right.mMaxDepth);
    combined.mMinX = std::min(left.mMinX, right.mMinX);
    combined.mMinY = std::min(left.mMinY, right.mMinY);
    combined.mMinZ = std::min(left.mMinZ, right.mMinZ);
    for (int32_t step = 0; step < BoxPageAllocator::kHeightSteps; ++step) {
        combined.mMaxWidthFromHeight[step] =
            std::max(left.mMaxWidthFromHeight[step], right.mMaxWidthFromHeight[step]);
    }
    // The comparison is bytewise, so a field that brought padding into IndexNode could make equal
    // nodes look changed. UpdateSlot relies on the false answer to stop early.
    if (std::memcmp(&combined, &node, sizeof(combined)) == 0) {
        return false;
    }
    node = combined;
    return true;
}

// The height step at or below height (1 or more).
int32_t HeightStep(int64_t height) {
    // Height 5 gives step 2, as 4 <= 5 < 8; great heights stop at the last step. Rounding down
    // means that a box tall enough for the request is always counted at this step, so the search
    // misses no fit.
    int32_t step = 0;
    while (step + 1 < BoxPageAllocator::kHeightSteps && (int64_t{1} << (step + 1)) <= height) {
        ++step;
    }
    return step;
}

// Whether a box of at least a x b x c may lie below node, step being b's height step: some
// box at least that step tall is wide enough, and the tallest box is tall enough. At a leaf
// the answer is exact.
bool MayFit(const BoxPageAllocator::IndexNode& node, int64_t a, int64_t b, int64_t c, int32_t step) {
    // Above the leaves the maxima may come from different boxes. With boxes 40 x 2 and 3 x 50 of
    // equal depth, a request of 30 x 3 passes here at step 1, yet neither box holds it; the leaves
    // below then reject it.
    return node.mMaxDepth >= c && node.mMaxHeight >= b && node.mMaxWidthFromHeight[step] >= a;
}

} // namespace

// One request's search: its padded size and the best box so far.
struct BoxPageAllocator::Search {
    int64_t mA, mB, mC;
    // Carried from page to page, so a box on a later page wins only if it is strictly cheaper.
    uint64_t mBestCost = std::numeric_limits<uint64_t>::max();
    Box* mpBest = nullptr;
};

BoxPageAllocator::BoxPageAllocator(LinearHeap& heap) : mHeap(heap) {}

// Reuses a recycled record before asking the heap for a new one. Returns null when the heap has no
// memory, which AddFreeBox has to handle.
BoxPageAllocator::Box* BoxPageAllocator::NewBox() {
    if (mpFirstRecycled != nullptr) {
        Box* box = mpFirstRecycled;
        // The link is read before the record is reset, because the reset overwrites it.
        mpFirstRecycled = box->mpNext;
        --mRecycledCount;
        *box = Box();
        return box;
    }
    void* memory = mHeap.Alloc(sizeof(Box), alignof(Box));
    return memory != nullptr ? new (memory) Box() : nullptr;
}

// Appends to the end of the list, matching the highest slot that TakeSlot hands out. If a record
// or a slot can't be had, the page's list and index stay as they were and the space is simply not
// offered to later requests.
void BoxPageAllocator::AddFreeBox(Page* page, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                                  int32_t depth) {
    Box* box = NewBox();
    if (box == nullptr) {
        return;
    }
    box->mpPage = page;
    box->mX = x;
    box->mY = y;
    box->mZ = z;
    box->mWidth = width;
    box->mHeight = height;
    box->mDepth = depth;
    // The slot is taken before the box is linked: TakeSlot may renumber everything on the list,
    // and a box already there would be given two slots.
    if (!TakeSlot(page, box)) {
        box->mpNext = mpFirstRecycled;
        mpFirstRecycled = box;
        ++mRecycledCount;
        return;
    }
    box->mpPrev = page->mpLastFree;
    (page->mpLastFree != nullptr ? page->mpLastFree->mpNext : page->mpFirstFree) = box;
    page->mpLastFree = box;
    ++page->mFreeCount;
}

// Takes a box off its page's list and empties its slot. The slot number is not handed out again
// until TakeSlot renumbers, which keeps slot order equal to list order. The record itself is left
// to the caller.
void BoxPageAllocator::Unlink(Box* box) {
    Page* page = box->mpPage;
    (box->mpPrev != nullptr ? box->mpPrev->mpNext : page->mpFirstFree) = box->mpNext;
    (box->mpNext != nullptr ? box->mpNext->mpPrev : page->mpLastFree) = box->mpPrev;
    box->mpPrev = box->mpNext = nullptr;
    --page->mFreeCount;
    if (box->mSlot >= 0 && box->mSlot < page->mSlotCapacity) {
        page->mpSlots[box->mSlot] = nullptr;
        UpdateSlot(page, box->mSlot);
    }
    box->mSlot = -1;
}

// Hands out slots in rising order and, once all are used, renumbers the live boxes, with a larger
// index if needed. With 16 slots used and 5 boxes live, needed is 12, so the boxes move to slots 0
// to 4 and the new one gets 5; with 10 live, needed is 22 and the capacity becomes 32.
bool BoxPageAllocator::TakeSlot(Page* page, Box* box) {
    if (page->mSlotsUsed == page->mSlotCapacity) {
        // Room for the live boxes twice over, so that renumbering happens at most once per
        // as many additions as there are live boxes.
        const int64_t needed = 2 * (int64_t{page->mFreeCount} + 1);
        // Doubling from 16 keeps the capacity a power of two, which puts all leaves on one level,
        // in slot order from left to right.
        int64_t capacity = std::max(page->mSlotCapacity, kFirstSlotCapacity);
        while (capacity < needed) {
            capacity *= 2;
        }
        // Keeps node numbers, which reach twice the capacity, within int32_t.
        if (capacity > std::numeric_limits<int32_t>::max() / 4) {
            return false;
        }
        if (capacity > page->mSlotCapacity) {
            // Two nodes per slot: the root is node 1, the leaves start at node capacity and node 0
            // is unused. Nothing is copied from the former arrays, since both are rebuilt from the
            // list below.
            void* nodes =
                mHeap.Alloc(sizeof(IndexNode) * 2 * static_cast<uint64_t>(capacity), alignof(IndexNode));
            void* slots = mHeap.Alloc(sizeof(Box*) * static_cast<uint64_t>(capacity), alignof(Box*));
            if (nodes == nullptr || slots == nullptr) {
                return false;
            }
            page->mpIndex = static_cast<IndexNode*>(nodes);
            page->mpSlots = static_cast<Box**>(slots);
            page->mSlotCapacity = static_cast<int32_t>(capacity);
        }
        // The list runs in slot order, so each live box moves to a slot no later than its
        // own: renumbering in place overwrites only slots already read.
        int32_t slot = 0;
        for (Box* live = page->mpFirstFree; live != nullptr; live = live->mpNext) {
            live->mSlot = slot;
            page->mpSlots[slot++] = live;
        }
        page->mSlotsUsed = slot;
        const int32_t leaves = page->mSlotCapacity;
        for (int32_t i = 0; i < leaves; ++i) {
            // Slots past the live boxes hold either raw heap memory or pointers from the earlier
            // numbering, so they are cleared before LeafOf reads them.
            if (i >= slot) {
                page->mpSlots[i] = nullptr;
            }
            page->mpIndex[leaves + i] = LeafOf(page->mpSlots[i]);
        }
        // Runs downwards so that both children are finished before their parent is combined.
        for (int32_t node = leaves - 1; node >= 1; --node) {
            page->mpIndex[node] = IndexNode{};
            Combine(page->mpIndex[node], page->mpIndex[2 * node], page->mpIndex[2 * node + 1]);
        }
    }
    box->mSlot = page->mSlotsUsed++;
    page->mpSlots[box->mSlot] = box;
    UpdateSlot(page, box->mSlot);
    return true;
}

// Rebuilds a slot's leaf and the nodes above it. With 16 slots, slot 5 is node 21 and the path
// goes on through 10, 5, 2 and 1. mpSlots must already hold the new content.
void BoxPageAllocator::UpdateSlot(Page* page, int32_t slot) {
    int32_t node = page->mSlotCapacity + slot;
    page->mpIndex[node] = LeafOf(page->mpSlots[slot]);
    // Nodes above one that did not change do not change either.
    for (node /= 2; node >= 1; node /= 2) {
        if (!Combine(page->mpIndex[node], page->mpIndex[2 * node], page->mpIndex[2 * node + 1])) {
            break;
        }
    }
}

// Improves search with the cheapest fitting box of this page. Returns true only when that box
// costs nothing, which also ends Allocate's walk over the pages; false says nothing about whether
// a box was found.
bool BoxPageAllocator::SearchPage(const Page* page, Search& search) const {
    if (page->mSlotCapacity == 0) {
        return false;
    }
    const uint64_t used = uint64_t{page->mUsedWidth} * page->mUsedHeight * page->mUsedDepth;
    // The cost of a box at (x, y, z); it never falls as any of them grows, so at a node's
    // least origins it bounds the cost of every box below the node.
    auto costAt = [&](int32_t x, int32_t y, int32_t z) {
        const uint64_t w =
            std::max<uint64_t>(page->mUsedWidth, AlignUp(uint64_t(x) + search.mA, mAlignWidth));
        const uint64_t h =
            std::max<uint64_t>(page->mUsedHeight, AlignUp(uint64_t(y) + search.mB, mAlignHeight));
        const uint64_t d =
            std::max<uint64_t>(page->mUsedDepth, AlignUp(uint64_t(z) + search.mC, mAlignDepth));
        // With 64 x 64 x 1 used, alignments 16, 16 and 1, and a request of 32 x 32 x 1, a box at
        // (64, 0, 0) costs 96 * 64 - 4096 = 2048, while one at (0, 32, 0) stays inside the used
        // extent and costs 0.
        return w * h * d - used;
    };
    // Depth first, left before right: leaves come in slot order, that is list order, and a
    // later box replaces the best only at a lower cost.
    const int32_t step = HeightStep(search.mB);
    // Expanding a node removes one entry and adds two, so the stack gains one entry per level at
    // most. The capacity limit in TakeSlot keeps the tree below 30 levels, well within 64.
    int32_t stack[64];
    int32_t top = 0;
    stack[top++] = 1;
    while (top > 0) {
        const int32_t index = stack[--top];
        const IndexNode& node = page->mpIndex[index];
        if (!MayFit(node, search.mA, search.mB, search.mC, step)) {
            continue;
        }
        const uint64_t bound = costAt(node.mMinX, node.mMinY, node.mMinZ);
        if (bound >= search.mBestCost) {
            continue;
        }
        if (index >= page->mSlotCapacity) {
            // A leaf: its box fits and costs exactly the bound.
            search.mBestCost = bound;
            search.mpBest = page->mpSlots[index - page->mSlotCapacity];
            if (bound == 0) {
                return true;
            }
            continue;
        }
        // The right child is pushed first so that the left one is popped first.
        stack[top++] = 2 * index + 1;
        stack[top++] = 2 * index;
    }
    return false;
}

// Finds room for one box and returns its page and position. A size of 0 or less, a padded size
// beyond int32_t, or no room gives the default Result.
BoxPageAllocator::Result BoxPageAllocator::Allocate(int32_t width, int32_t height, int32_t depth) {
    Result result;
    if (width <= 0 || height <= 0 || depth <= 0) {
        return result;
    }
    // The border is added on both sides: width 30 with a border of 1 asks for 32.
    const int64_t a = int64_t{width} + 2 * int64_t{mBorder};
    const int64_t b = int64_t{height} + 2 * int64_t{mBorder};
    const int64_t c = int64_t{depth} + 2 * int64_t{mBorder};
    if (a > std::numeric_limits<int32_t>::max() || b > std::numeric_limits<int32_t>::max() ||
        c > std::numeric_limits<int32_t>::max()) {
        return result;
    }
    Search search{a, b, c};
    bool done = false;
    for (Page* page = mpFirstPage; page != nullptr && !done; page = page->mpNext) {
        done = SearchPage(page, search);
    }
    // The price of opening a page is the padded volume times mNewPageCost. For 32 x 32 x 1 and a
    // factor of 2 it is 2048: an existing box costing 1000 is kept, one costing 4096 gives way to
    // a new page.
    const uint64_t newCost = static_cast<uint64_t>(static_cast<double>(a) * static_cast<double>(b) *
                                                   static_cast<double>(c) * mNewPageCost);
    // A page limit of 0 means no limit. At equal cost the existing box is kept.
    if (!done && (mPageLimit == 0 || mPageCount < mPageLimit) &&
        (search.mpBest == nullptr || newCost < search.mBestCost)) {
        void* memory = mHeap.Alloc(sizeof(Page), alignof(Page));
        if (memory != nullptr) {
            Page* page = new (memory) Page();
            page->mIndex = mPageCount++;
            page->mpPrev = mpLastPage;
            (mpLastPage != nullptr ? mpLastPage->mpNext : mpFirstPage) = page;
            mpLastPage = page;
            // The page starts as one free box, no smaller than the request even where that exceeds
            // the minimum page size.
            AddFreeBox(page, 0, 0, 0,
                       static_cast<int32_t>(
                           AlignUp(static_cast<uint64_t>(std::max<int64_t>(mMinWidth, a)), mAlignWidth)),
                       static_cast<int32_t>(
                           AlignUp(static_cast<uint64_t>(std::max<int64_t>(mMinHeight, b)), mAlignHeight)),
                       static_cast<int32_t>(
                           AlignUp(static_cast<uint64_t>(std::max<int64_t>(mMinDepth, c)), mAlignDepth)));
            // The search still compares real costs, so a box found earlier stays the choice unless
            // the new page is strictly cheaper; the new page then remains available to later
            // requests.
            SearchPage(page, search);
        }
    }
    Box* best = search.mpBest;
    if (best == nullptr) {
        return result;
    }
    Page* page = best->mpPage;
    // Must come before the cuts, because the leaf in the index describes the box at its full size.
    Unlink(best);
    // Split until the box has exactly the request's size.
    const int32_t ai = static_cast<int32_t>(a);
    const int32_t bi = static_cast<int32_t>(b);
    const int32_t ci = static_cast<int32_t>(c);
    // Each pass trims one axis that is still too long, so there are at most three.
    while (best->mWidth != ai || best->mHeight != bi || best->mDepth != ci) {
        const int32_t restW = best->mWidth - ai;
        const int32_t restH = best->mHeight - bi;
        const int32_t restD = best->mDepth - ci;
        // The axis with the largest remainder is cut first, ties going to depth, then height;
        // mbPreferDepth puts depth first whenever it has a remainder. A 64 x 64 x 1 box cut for 32
        // x 16 x 1 has remainders 32, 48 and 0: it first frees 64 x 48 at y + 16, then 32 x 16 at
        // x + 32.
        if ((restD >= restW && restD >= restH && restD > 0) || (mbPreferDepth && restD > 0)) {
            // The leftover takes the box's current size on the other two axes, so it is added
            // before the box is trimmed.
            AddFreeBox(page, best->mX, best->mY, best->mZ + ci, best->mWidth, best->mHeight, restD);
            best->mDepth = ci;
        } else if (restH >= restW && restH > 0) {
            AddFreeBox(page, best->mX, best->mY + bi, best->mZ, best->mWidth, restH, best->mDepth);
            best->mHeight = bi;
        } else {
            AddFreeBox(page, best->mX + ai, best->mY, best->mZ, restW, best->mHeight, best->mDepth);
            best->mWidth = ai;
        }
    }
    // The used extent only grows, with the same rounding as the cost in SearchPage, so later
    // searches measure against it correctly.
    page->mUsedWidth = static_cast<uint32_t>(
        std::max<uint64_t>(page->mUsedWidth, AlignUp(uint64_t(best->mX) + ai, mAlignWidth)));
    page->mUsedHeight = static_cast<uint32_t>(
        std::max<uint64_t>(page->mUsedHeight, AlignUp(uint64_t(best->mY) + bi, mAlignHeight)));
    page->mUsedDepth = static_cast<uint32_t>(
        std::max<uint64_t>(page->mUsedDepth, AlignUp(uint64_t(best->mZ) + ci, mAlignDepth)));
    result.mPage = page->mIndex;
    // The position skips the border, so the caller gets the corner of the unpadded box.
    result.mX = best->mX + mBorder;
    result.mY = best->mY + mBorder;
    result.mZ = best->mZ + mBorder;
    // Only the record is recycled. The space it described is on no free list now, so it is not
    // handed out again.
    best->mpNext = mpFirstRecycled;
    mpFirstRecycled = best;
    ++mRecycledCount;
    return result;
}

namespace {

// Boxes overlap only if they do so on all three axes. Touching faces count as apart: x from 0 to
// 32 and from 32 to 64 do not overlap. The int64_t sums can't overflow.
bool BoxesOverlap(const BoxPageAllocator::Box& a, const BoxPageAllocator::Box& b) {
    auto apart = [](int64_t from, int64_t size, int64_t otherFrom, int64_t otherSize) {
        return from + size <= otherFrom || otherFrom + otherSize <= from;
    };
    return !apart(a.mX, a.mWidth, b.mX, b.mWidth) && !apart(a.mY, a.mHeight, b.mY, b.mHeight) &&
           !apart(a.mZ, a.mDepth, b.mZ, b.mDepth);
}

bool SameIndexNode(const BoxPageAllocator::IndexNode& a, const BoxPageAllocator::IndexNode& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

} // namespace

// Checks the links, counts, slots and index of every page against each other, and does nothing
// unless kEngineValidate is set.
void BoxPageAllocator::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    int32_t pages = 0;
    const Page* previousPage = nullptr;
    for (const Page* page = mpFirstPage; page != nullptr; page = page->mpNext) {
        ENGINE_VALIDATE_CHECK(page->mpPrev == previousPage, "a page links back to the one before it");
        ENGINE_VALIDATE_CHECK(page->mIndex == pages, "pages are numbered in the order they were appended");
        ENGINE_VALIDATE_CHECK(page->mUsedWidth % static_cast<uint32_t>(std::max(mAlignWidth, 1)) == 0 &&
                                  page->mUsedHeight % static_cast<uint32_t>(std::max(mAlignHeight, 1)) == 0 &&
                                  page->mUsedDepth % static_cast<uint32_t>(std::max(mAlignDepth, 1)) == 0,
                              "a page's used extent is rounded up to the alignment");
        ENGINE_VALIDATE_CHECK(page->mSlotsUsed >= 0 && page->mSlotsUsed <= page->mSlotCapacity,
                              "a page uses no more slots than its index holds");
        int32_t boxes = 0;
        const Box* previous = nullptr;
        for (const Box* box = page->mpFirstFree; box != nullptr; box = box->mpNext) {
            ENGINE_VALIDATE_CHECK(box->mpPrev == previous && box->mpPage == page,
                                  "a free box links back to the one before it and to its page");
            ENGINE_VALIDATE_CHECK(box->mX >= 0 && box->mY >= 0 && box->mZ >= 0,
                                  "a free box lies inside its page");
            ENGINE_VALIDATE_CHECK(previous == nullptr || previous->mSlot < box->mSlot,
                                  "a page's free list runs in ascending slot order");
            ENGINE_VALIDATE_CHECK(box->mSlot >= 0 && box->mSlot < page->mSlotsUsed &&
                                      page->mpSlots[box->mSlot] == box,
                                  "the slot of a free box names that box");
            // Stops at the box itself, so each pair is compared once; the work grows with the
            // square of the number of free boxes.
            for (const Box* other = page->mpFirstFree; other != box; other = other->mpNext) {
                ENGINE_VALIDATE_CHECK(!BoxesOverlap(*box, *other), "free boxes of a page never overlap");
            }
            previous = box;
            ++boxes;
        }
        ENGINE_VALIDATE_CHECK(page->mpLastFree == previous && page->mFreeCount == boxes,
                              "a page's free count and last box match its list");
        // The walk above showed that each free box is named by its slot; equal counts then show
        // that no slot names anything else.
        int32_t named = 0;
        for (int32_t slot = 0; slot < page->mSlotCapacity; ++slot) {
            const Box* box = page->mpSlots[slot];
            ENGINE_VALIDATE_CHECK(box == nullptr || (slot < page->mSlotsUsed && box->mSlot == slot),
                                  "a slot names only a free box in that slot");
            named += box != nullptr ? 1 : 0;
            ENGINE_VALIDATE_CHECK(SameIndexNode(page->mpIndex[page->mSlotCapacity + slot], LeafOf(box)),
                                  "a leaf of the index describes the box in its slot");
        }
        ENGINE_VALIDATE_CHECK(named == boxes, "the slots name exactly the free boxes");
        for (int32_t node = page->mSlotCapacity - 1; node >= 1; --node) {
            IndexNode combined = page->mpIndex[node];
            // Combine works on a copy and answers false if the copy already matched its children,
            // so the stored index is not touched.
            ENGINE_VALIDATE_CHECK(!Combine(combined, page->mpIndex[2 * node], page->mpIndex[2 * node + 1]),
                                  "a node of the index combines its children");
        }
        ENGINE_VALIDATE_CHECK(pages < mPageCount, "the page count covers the page list");
        previousPage = page;
        ++pages;
    }
    ENGINE_VALIDATE_CHECK(mpLastPage == previousPage && mPageCount == pages,
                          "the page count and last page match the page list");
    int32_t recycled = 0;
    // The bound ends the walk even if the list runs in a circle; the count is then one too high
    // and the check below fails.
    for (const Box* box = mpFirstRecycled; box != nullptr && recycled <= mRecycledCount; box = box->mpNext) {
        ++recycled;
    }
    ENGINE_VALIDATE_CHECK(recycled == mRecycledCount, "the recycled count is the recycled list's length");
}

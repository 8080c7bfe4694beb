// BoxPageAllocator: hands out box-shaped regions of fixed-size pages (glyph cache pages,
// bone-matrix textures). Each page keeps a list of free boxes; a request goes where it grows a
// page's used extent least, or onto a new page when that is cheaper (by the new-page cost
// factor) or nothing fits; the chosen box is split guillotine-style down to the request.
//
// Invariants: free boxes of a page never overlap and lie inside the page; a page's used
// extent covers every allocation on it, rounded up to the alignment; pages are only appended
// and boxes never merge (space comes back only when the owner resets the allocator with its
// heap). Every record comes from the heap or the recycled list.
//
// Threads: one thread at a time (the owner's).
#pragma once

#include <cstdint>

class LinearHeap;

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
    };
    struct Page {
        Page* mpPrev = nullptr;
        Page* mpNext = nullptr;
        Box* mpFirstFree = nullptr;
        Box* mpLastFree = nullptr;
        int32_t mFreeCount = 0;
        uint32_t mUsedWidth = 0, mUsedHeight = 0, mUsedDepth = 0;
        int32_t mIndex = 0;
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
    void AddFreeBox(Page* page, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                    int32_t depth);

    int32_t GetPageCount() const { return mPageCount; }
    const Page* GetFirstPage() const { return mpFirstPage; }

private:
    Box* NewBox();
    void Unlink(Box* box);

    LinearHeap& mHeap;
    Page* mpFirstPage = nullptr;
    Page* mpLastPage = nullptr;
    Box* mpFirstRecycled = nullptr;
    int32_t mRecycledCount = 0;
    int32_t mPageCount = 0;
};

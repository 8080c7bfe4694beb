#include "Render/Device/BoxPageAllocator.h"

#include "Core/Memory/LinearHeap.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

uint64_t AlignUp(uint64_t value, int32_t alignment) {
    const uint64_t a = static_cast<uint64_t>(std::max(alignment, 1));
    return (value + a - 1) & ~(a - 1);
}

} // namespace

BoxPageAllocator::BoxPageAllocator(LinearHeap& heap) : mHeap(heap) {}

BoxPageAllocator::Box* BoxPageAllocator::NewBox() {
    if (mpFirstRecycled != nullptr) {
        Box* box = mpFirstRecycled;
        mpFirstRecycled = box->mpNext;
        --mRecycledCount;
        *box = Box();
        return box;
    }
    void* memory = mHeap.Alloc(sizeof(Box), alignof(Box));
    return memory != nullptr ? new (memory) Box() : nullptr;
}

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
    box->mpPrev = page->mpLastFree;
    (page->mpLastFree != nullptr ? page->mpLastFree->mpNext : page->mpFirstFree) = box;
    page->mpLastFree = box;
    ++page->mFreeCount;
}

void BoxPageAllocator::Unlink(Box* box) {
    Page* page = box->mpPage;
    (box->mpPrev != nullptr ? box->mpPrev->mpNext : page->mpFirstFree) = box->mpNext;
    (box->mpNext != nullptr ? box->mpNext->mpPrev : page->mpLastFree) = box->mpPrev;
    box->mpPrev = box->mpNext = nullptr;
    --page->mFreeCount;
}

BoxPageAllocator::Result BoxPageAllocator::Allocate(int32_t width, int32_t height, int32_t depth) {
    Result result;
    if (width <= 0 || height <= 0 || depth <= 0) {
        return result;
    }
    const int64_t a = int64_t{width} + 2 * int64_t{mBorder};
    const int64_t b = int64_t{height} + 2 * int64_t{mBorder};
    const int64_t c = int64_t{depth} + 2 * int64_t{mBorder};
    if (a > std::numeric_limits<int32_t>::max() || b > std::numeric_limits<int32_t>::max() ||
        c > std::numeric_limits<int32_t>::max()) {
        return result;
    }
    uint64_t bestCost = std::numeric_limits<uint64_t>::max();
    Box* best = nullptr;
    auto search = [&](Page* page) {
        const uint64_t used = uint64_t{page->mUsedWidth} * page->mUsedHeight * page->mUsedDepth;
        for (Box* box = page->mpFirstFree; box != nullptr; box = box->mpNext) {
            if (box->mWidth < a || box->mHeight < b || box->mDepth < c) {
                continue;
            }
            const uint64_t w =
                std::max<uint64_t>(page->mUsedWidth, AlignUp(uint64_t(box->mX) + a, mAlignWidth));
            const uint64_t h =
                std::max<uint64_t>(page->mUsedHeight, AlignUp(uint64_t(box->mY) + b, mAlignHeight));
            const uint64_t d =
                std::max<uint64_t>(page->mUsedDepth, AlignUp(uint64_t(box->mZ) + c, mAlignDepth));
            const uint64_t cost = w * h * d - used;
            if (cost < bestCost) {
                bestCost = cost;
                best = box;
                if (cost == 0) {
                    return true;
                }
            }
        }
        return false;
    };
    bool done = false;
    for (Page* page = mpFirstPage; page != nullptr && !done; page = page->mpNext) {
        done = search(page);
    }
    const uint64_t newCost = static_cast<uint64_t>(static_cast<double>(a) * static_cast<double>(b) *
                                                   static_cast<double>(c) * mNewPageCost);
    if (!done && (mPageLimit == 0 || mPageCount < mPageLimit) && (best == nullptr || newCost < bestCost)) {
        void* memory = mHeap.Alloc(sizeof(Page), alignof(Page));
        if (memory != nullptr) {
            Page* page = new (memory) Page();
            page->mIndex = mPageCount++;
            page->mpPrev = mpLastPage;
            (mpLastPage != nullptr ? mpLastPage->mpNext : mpFirstPage) = page;
            mpLastPage = page;
            AddFreeBox(page, 0, 0, 0,
                       static_cast<int32_t>(
                           AlignUp(static_cast<uint64_t>(std::max<int64_t>(mMinWidth, a)), mAlignWidth)),
                       static_cast<int32_t>(
                           AlignUp(static_cast<uint64_t>(std::max<int64_t>(mMinHeight, b)), mAlignHeight)),
                       static_cast<int32_t>(
                           AlignUp(static_cast<uint64_t>(std::max<int64_t>(mMinDepth, c)), mAlignDepth)));
            search(page);
        }
    }
    if (best == nullptr) {
        return result;
    }
    Page* page = best->mpPage;
    Unlink(best);
    // Split until the box has exactly the request's size.
    const int32_t ai = static_cast<int32_t>(a);
    const int32_t bi = static_cast<int32_t>(b);
    const int32_t ci = static_cast<int32_t>(c);
    while (best->mWidth != ai || best->mHeight != bi || best->mDepth != ci) {
        const int32_t restW = best->mWidth - ai;
        const int32_t restH = best->mHeight - bi;
        const int32_t restD = best->mDepth - ci;
        if ((restD >= restW && restD >= restH && restD > 0) || (mbPreferDepth && restD > 0)) {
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
    page->mUsedWidth = static_cast<uint32_t>(
        std::max<uint64_t>(page->mUsedWidth, AlignUp(uint64_t(best->mX) + ai, mAlignWidth)));
    page->mUsedHeight = static_cast<uint32_t>(
        std::max<uint64_t>(page->mUsedHeight, AlignUp(uint64_t(best->mY) + bi, mAlignHeight)));
    page->mUsedDepth = static_cast<uint32_t>(
        std::max<uint64_t>(page->mUsedDepth, AlignUp(uint64_t(best->mZ) + ci, mAlignDepth)));
    result.mPage = page->mIndex;
    result.mX = best->mX + mBorder;
    result.mY = best->mY + mBorder;
    result.mZ = best->mZ + mBorder;
    best->mpNext = mpFirstRecycled;
    mpFirstRecycled = best;
    ++mRecycledCount;
    return result;
}

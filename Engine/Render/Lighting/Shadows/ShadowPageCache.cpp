/*
 * Serves a request by searching the pages of its format for the first free rectangle that fits,
 * and opens a new page when none does. Allocate drives the rest: AllocateInPage cuts the
 * rectangle, AddPage registers a target and lists its whole area as free, and TakeSpareRect
 * supplies the rectangle records both need. Each record sits in one list at a time, a page's free
 * list or the spare list, so a path that fails after taking one puts it back. AllocateDedicated
 * stands apart and touches no page.
 */
#include "Render/Lighting/Shadows/ShadowPageCache.h"

#include "Core/Math/Color.h"
#include "Core/Memory/LinearHeap.h"
#include "Render/Frame/RenderTargetRegistry.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

// Everything lives on the frame heap, whose reset runs no destructor of these.
static_assert(std::is_trivially_destructible_v<ShadowPageCache>);
static_assert(std::is_trivially_destructible_v<ShadowPageCache::Page>);
static_assert(std::is_trivially_destructible_v<ShadowPageCache::Rect>);

namespace {

using PageRect = ShadowPageCache::Rect;
using RectList = ShadowPageCache::RectList;

// Overwrites both links, so rect must be in no list when it comes here.
void Append(RectList& list, PageRect* rect) {
    rect->mpPrev = list.mpLast;
    rect->mpNext = nullptr;
    (list.mpLast != nullptr ? list.mpLast->mpNext : list.mpFirst) = rect;
    list.mpLast = rect;
    ++list.mCount;
}

// rect must be in this very list: at either end its neighbour is missing and the list's own
// mpFirst or mpLast is moved instead.
void Unlink(RectList& list, PageRect* rect) {
    (rect->mpPrev != nullptr ? rect->mpPrev->mpNext : list.mpFirst) = rect->mpNext;
    (rect->mpNext != nullptr ? rect->mpNext->mpPrev : list.mpLast) = rect->mpPrev;
    rect->mpPrev = nullptr;
    rect->mpNext = nullptr;
    --list.mCount;
}

// The request grown by the border on both sides; false when it is not a positive size that fits
// an int32.
bool PaddedSize(int32_t size, int32_t border, int32_t& padded) {
    // Summed in 64 bits, so a size near the int32 limit is refused rather than wrapped. Size 508
    // with border 2 gives 512.
    const int64_t value = int64_t{size} + 2 * int64_t{border};
    if (size <= 0 || value < 1 || value > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    padded = static_cast<int32_t>(value);
    return true;
}

} // namespace

ShadowPageCache* ShadowPageCache::Create(LinearHeap& heap) {
    void* memory = heap.Alloc(sizeof(ShadowPageCache), alignof(ShadowPageCache));
    return memory != nullptr ? new (memory) ShadowPageCache(heap) : nullptr;
}

ShadowMapAllocation ShadowPageCache::Allocate(RenderTargetRegistry& registry, int32_t width, int32_t height,
                                              int32_t format) {
    ShadowMapAllocation result;
    int32_t paddedWidth = 0;
    int32_t paddedHeight = 0;
    if (!PaddedSize(width, mBorder, paddedWidth) || !PaddedSize(height, mBorder, paddedHeight)) {
        return ShadowMapAllocation();
    }
    for (Page* page = mpFirstPage; page != nullptr; page = page->mpNext) {
        if (page->mFormat == format && AllocateInPage(*page, width, height, result)) {
            return result;
        }
    }
    // The limit counts pages of every format together, so pages of one format can use up the room
    // for another.
    if (mMaxPages != 0 && mPageCount >= mMaxPages) {
        return ShadowMapAllocation();
    }
    // The new page is at least as large as the padded request. Should the cut still fail for want
    // of rectangle records, the page stays listed and later requests can use it.
    Page* page = AddPage(registry, format, width, height);
    if (page == nullptr || !AllocateInPage(*page, width, height, result)) {
        return ShadowMapAllocation();
    }
    return result;
}

ShadowMapAllocation ShadowPageCache::AllocateDedicated(RenderTargetRegistry& registry, int32_t width,
                                                       int32_t height, int32_t format, int32_t mipCount,
                                                       const char* name) {
    // Being static, this applies neither the cache's border nor its clear value, and the target
    // does not count towards mMaxPages.
    RenderTargetDescription description;
    description.mWidth = width;
    description.mHeight = height;
    description.mMipCount = mipCount;
    description.mFormat = format;
    ShadowMapAllocation result;
    result.mTargetId = registry.AllocateRenderTarget(description);
    if (result.mTargetId >= 0) {
        registry.NameRenderTarget(result.mTargetId, "ShadowMap %s", name != nullptr ? name : "");
    }
    return result;
}

ShadowPageCache::Page* ShadowPageCache::AddPage(RenderTargetRegistry& registry, int32_t format, int32_t width,
                                                int32_t height) {
    int32_t paddedWidth = 0;
    int32_t paddedHeight = 0;
    if (!PaddedSize(width, mBorder, paddedWidth) || !PaddedSize(height, mBorder, paddedHeight)) {
        return nullptr;
    }
    // A request larger than a page gets a page of exactly its own size.
    const uint32_t pageWidth = std::max(mPageSize, static_cast<uint32_t>(paddedWidth));
    const uint32_t pageHeight = std::max(mPageSize, static_cast<uint32_t>(paddedHeight));
    // mPageSize is unsigned and may exceed what the int32 sizes of the description can hold.
    if (pageWidth > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        pageHeight > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        return nullptr;
    }
    // Both records are secured before the target is registered, so a full heap never leaves a
    // registered target without a page.
    void* memory = mpHeap->Alloc(sizeof(Page), alignof(Page));
    PageRect* whole = memory != nullptr ? TakeSpareRect() : nullptr;
    if (whole == nullptr) {
        return nullptr;
    }
    // The page is the depth target of the shadow passes, cleared to the cache's value.
    RenderTargetDescription description;
    description.mWidth = static_cast<int32_t>(pageWidth);
    description.mHeight = static_cast<int32_t>(pageHeight);
    description.mMipCount = static_cast<int32_t>(mMipLevels);
    description.mFormat = format;
    description.mClearColor = Color(mClearValue[0], mClearValue[1], mClearValue[2], mClearValue[3]);
    const int32_t id = registry.AllocateRenderTarget(description);
    if (id < 0) {
        // Only the rectangle can be reused; the page's memory stays taken until the heap is reset.
        Append(mSpareRects, whole);
        return nullptr;
    }
    registry.NameRenderTarget(id, "ShadowMap Page %d", static_cast<int32_t>(mPageCount));
    Page* page = new (memory) Page();
    page->mTargetId = id;
    page->mFormat = format;
    page->mWidth = description.mWidth;
    page->mHeight = description.mHeight;
    whole->mX = 0;
    whole->mY = 0;
    whole->mWidth = page->mWidth;
    whole->mHeight = page->mHeight;
    Append(page->mFreeRects, whole);
    // Linked at the end, which keeps the creation order that Allocate searches in.
    page->mpPrev = mpLastPage;
    (mpLastPage != nullptr ? mpLastPage->mpNext : mpFirstPage) = page;
    mpLastPage = page;
    ++mPageCount;
    return page;
}

bool ShadowPageCache::AllocateInPage(Page& page, int32_t width, int32_t height, ShadowMapAllocation& out) {
    const int32_t border = mBorder;
    int32_t w = 0;
    int32_t h = 0;
    if (!PaddedSize(width, border, w) || !PaddedSize(height, border, h)) {
        return false;
    }
    PageRect* chosen = page.mFreeRects.mpFirst;
    while (chosen != nullptr && (chosen->mWidth < w || chosen->mHeight < h)) {
        chosen = chosen->mpNext;
    }
    if (chosen == nullptr) {
        return false;
    }
    // Both leftover records are taken before the page is changed, so running out of memory leaves
    // its free list as it was.
    PageRect* right = TakeSpareRect();
    PageRect* bottom = right != nullptr ? TakeSpareRect() : nullptr;
    if (bottom == nullptr) {
        if (right != nullptr) {
            Append(mSpareRects, right);
        }
        return false;
    }
    // With no border, a 512 x 256 request in a free 1024 x 1024 page leaves 512 to the right and
    // 768 beyond in y. As 512 is less, right becomes 512 x 256 at (512, 0) and bottom 1024 x 768
    // at (0, 256).
    const PageRect r = *chosen;
    right->mX = r.mX + w;
    right->mY = r.mY;
    right->mWidth = r.mWidth - w;
    bottom->mX = r.mX;
    bottom->mY = r.mY + h;
    bottom->mHeight = r.mHeight - h;
    // The longer leftover side keeps the full extent of the rectangle.
    if (r.mWidth - w < r.mHeight - h) {
        right->mHeight = h;
        bottom->mWidth = r.mWidth;
    } else {
        // A tie lands here too: 512 x 512 cut from 1024 x 1024 gives right 512 x 1024 and bottom
        // 512 x 512.
        right->mHeight = r.mHeight;
        bottom->mWidth = w;
    }
    // A request spanning the full width or height leaves a piece with no area, whose record goes
    // straight to the spare list.
    for (PageRect* piece : {right, bottom}) {
        Append(piece->mWidth < 1 || piece->mHeight < 1 ? mSpareRects : page.mFreeRects, piece);
    }
    out.mTargetId = page.mTargetId;
    // The offsets skip the border and the scales use the unpadded size, so the border stays
    // outside the returned area. For a 1024 page, border 2, width 508 and a rectangle at x 512,
    // the offset is 514 / 1024 and the scale 508 / 1024.
    out.mUOffset = static_cast<float>(r.mX + border) / static_cast<float>(page.mWidth);
    out.mVOffset = static_cast<float>(r.mY + border) / static_cast<float>(page.mHeight);
    out.mUScale = static_cast<float>(width) / static_cast<float>(page.mWidth);
    out.mVScale = static_cast<float>(height) / static_cast<float>(page.mHeight);
    // Must come before the Append below, which overwrites the links that Unlink reads.
    Unlink(page.mFreeRects, chosen);
    Append(mSpareRects, chosen);
    return true;
}

ShadowPageCache::Rect* ShadowPageCache::TakeSpareRect() {
    if (PageRect* rect = mSpareRects.mpFirst) {
        // The record still holds its former position and size, so it is reset before reuse.
        Unlink(mSpareRects, rect);
        *rect = PageRect();
        return rect;
    }
    void* memory = mpHeap->Alloc(sizeof(PageRect), alignof(PageRect));
    return memory != nullptr ? new (memory) PageRect() : nullptr;
}

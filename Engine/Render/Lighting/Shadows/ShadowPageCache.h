// ShadowPageCache: packs the shadow maps of one view's deferred shadows in one frame into shared
// square depth targets, the pages ("ShadowMap Page %d", 1024 texels a side unless a map needs
// more), instead of a target per map. Each page keeps a list of free rectangles; a request takes
// the first that fits (pages in creation order, then rectangles in list order) and cuts it in
// two (a guillotine cut: the longer leftover side keeps the full extent). A request no page
// holds opens a new page; pages of one format only serve requests of that format.
//
// Invariants: the free rectangles of a page never overlap one another nor any rectangle handed
// out; rectangles no longer in a free list wait in the spare list to be reused; pages are
// numbered 0, 1, ... in creation order.
//
// Lifetime: made empty on the frame heap for one view in one frame; pages, rectangles and the
// cache itself live until the heap is reset, so nothing is freed and nothing is carried to the
// next frame. The targets are per-frame targets of the frame's render-target registry.
// Threads: the thread building the frame (the main thread) only.
#pragma once

#include <cstdint>

class LinearHeap;
class RenderTargetRegistry;

// Where a shadow map lies: its target and its rectangle as offsets and scales of the target.
// A failed allocation is {-1, 0, 0, 1, 1}.
struct ShadowMapAllocation {
    int32_t mTargetId = -1;
    float mUOffset = 0.0f;
    float mVOffset = 0.0f;
    float mUScale = 1.0f;
    float mVScale = 1.0f;
};

class ShadowPageCache {
public:
    static constexpr uint32_t kDefaultPageSize = 1024;

    struct Rect {
        Rect* mpPrev = nullptr;
        Rect* mpNext = nullptr;
        int32_t mX = 0;
        int32_t mY = 0;
        int32_t mWidth = 0;
        int32_t mHeight = 0;
    };
    struct RectList {
        uint32_t mCount = 0;
        Rect* mpFirst = nullptr;
        Rect* mpLast = nullptr;
    };
    struct Page {
        Page* mpPrev = nullptr;
        Page* mpNext = nullptr;
        int32_t mTargetId = -1;
        // The format the page was made for; only requests of that format use it.
        int32_t mFormat = -1;
        RectList mFreeRects;
        int32_t mWidth = 0;
        int32_t mHeight = 0;
    };

    // Made on heap, which every page and rectangle comes from.
    static ShadowPageCache* Create(LinearHeap& heap);
    explicit ShadowPageCache(LinearHeap& heap) : mpHeap(&heap) {}
    ShadowPageCache(const ShadowPageCache&) = delete;
    ShadowPageCache& operator=(const ShadowPageCache&) = delete;

    // A width x height rectangle of a page of format, opening a page when none has room; the
    // failed allocation when the page limit is reached, for a size that is not positive, or
    // when the heap or the registry has no room.
    ShadowMapAllocation Allocate(RenderTargetRegistry& registry, int32_t width, int32_t height,
                                 int32_t format);
    // A target of its own, "ShadowMap <name>", for the highest quality: {its id, 0, 0, 1, 1}
    // (the failed allocation when it cannot be registered).
    static ShadowMapAllocation AllocateDedicated(RenderTargetRegistry& registry, int32_t width,
                                                 int32_t height, int32_t format, int32_t mipCount,
                                                 const char* name);

    uint32_t GetPageCount() const { return mPageCount; }
    const Page* GetFirstPage() const { return mpFirstPage; }
    const RectList& GetSpareRects() const { return mSpareRects; }

    uint32_t mPageSize = kDefaultPageSize;
    // Written into each page's target description.
    uint32_t mMipLevels = 1;
    // 0: no limit; otherwise no page is added once this many exist.
    uint32_t mMaxPages = 0;
    // Texels kept free on every side of each rectangle.
    int32_t mBorder = 0;
    float mClearValue[4] = {0.0f, 0.0f, 0.0f, 1.0f};

private:
    Page* AddPage(RenderTargetRegistry& registry, int32_t format, int32_t width, int32_t height);
    bool AllocateInPage(Page& page, int32_t width, int32_t height, ShadowMapAllocation& out);
    Rect* TakeSpareRect();

    LinearHeap* mpHeap;
    uint32_t mPageCount = 0;
    Page* mpFirstPage = nullptr;
    Page* mpLastPage = nullptr;
    RectList mSpareRects;
};

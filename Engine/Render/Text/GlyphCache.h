// GlyphCache: the rasterised glyphs of every runtime font, in 1024 x 1024 pages of one byte of
// coverage per pixel that all fonts share. A font asks for a place of a glyph's size,
// rasterises into the page's CPU copy there and queues the page's upload on the frame being
// built; text drawing binds the page texture a glyph record names.
//
// Places come from a BoxPageAllocator over a bump heap: a margin of one pixel around every
// place (so a place of w x h takes w + 2 by h + 2, and a 0 x 0 glyph still takes 2 x 2), the
// place that grows a page's used extent least, and a new page when nothing fits or when the
// least growth exceeds 500 times the padded request. Requests wider or taller than
// Font::kMaxCachedGlyphSide are refused: the texture and its copy are one page.
//
// Invariants: page i of the allocator, texture i and pixel copy i belong together; pages,
// places and copies are only appended, never released or reused while the cache lives, so a
// glyph record's page and rectangle stay valid; bytes outside the places handed out stay zero.
//
// A page counts as uploaded only once a frame carrying its copy has executed: each change
// raises the page's generation, and the frame's execution reports the generation it carried
// back. A frame that is dropped unexecuted (an overlay pass whose execution failed) reports
// nothing, so the page stays pending and the next UploadPending queues it again.
//
// Lifetime: one cache per process, made on first use (Get) and destroyed at shut-down after
// the render thread stopped (Destroy); a later Get makes a new, empty cache. Threads: text
// objects rasterise on the main thread while overlay strings rasterise on the render thread
// as it builds the overlays' frame, so every member takes the cache lock (GetLock), which
// fonts also hold around their glyph lookups; the lock is recursive for that reason. The
// render thread reads a frame's own copy of a page when it executes the frame, never the
// page's bytes, and reports the generation it carried under the same lock.
#pragma once

#include "Core/Memory/LinearHeap.h"
#include "Render/Device/BoxPageAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

class GFXFrameContext;
class K4Texture;

class GlyphCache {
public:
    static constexpr int32_t kPageSide = 1024;
    static constexpr uint64_t kPageBytes = uint64_t{kPageSide} * kPageSide;
    static constexpr float kNewPageCost = 500.0f;

    struct Allocation {
        // -1 when the request was refused.
        int32_t mPage = -1;
        int32_t mX0 = 0;
        int32_t mY0 = 0;
        int32_t mX1 = 0;
        int32_t mY1 = 0;
        uint8_t* mpPixels = nullptr;
        int32_t mPageWidth = kPageSide;
        int32_t mPageHeight = kPageSide;
        int32_t mPitch = kPageSide;
    };

    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;
    ~GlyphCache();

    // The cache, made on first use.
    static GlyphCache& Get();
    // The cache when it has been made, else null.
    static GlyphCache* GetIfMade();
    // Shut-down, after the render thread stopped: the page textures are handed to
    // K4RenderResource::QueueDelete and the copies freed.
    static void Destroy();
    // The lock every member below takes, and fonts hold while they look up or rasterise a
    // glyph: the cache's pages and the fonts' glyph maps change under it.
    static std::recursive_mutex& GetLock();

    // A place of w x h pixels (0 allowed); refused (page -1) for a negative size or one above
    // Font::kMaxCachedGlyphSide, or when memory ran out.
    Allocation Allocate(int32_t width, int32_t height);
    int32_t GetPageCount() const;
    // The page texture at index; null outside the pages.
    K4Texture* GetPageTexture(int32_t index) const;
    const uint8_t* GetPagePixels(int32_t index) const;
    // Queues the upload of the page of place, just written, on context; with no context the
    // page waits for the next UploadPending. A page is uploaded once per frame however often it
    // is asked for: the frame takes its own copy of the page at the first request, and later
    // places of the same frame are copied into it.
    void QueueUpload(const Allocation& place, GFXFrameContext* context);
    // Queues the upload of every page changed since its last executed upload (changed with no
    // frame context, or queued on a frame that never executed) that context does not carry yet.
    void UploadPending(GFXFrameContext* context);
    // Whether page has changes no executed frame has uploaded; false outside the pages.
    bool IsPagePending(int32_t page) const;
    // Checks the invariants above that can be seen cheaply (validating builds only, Check.h):
    // as many textures, pixel copies, page states and frame copies as pages opened, none null,
    // and no more pages than the allocator has.
    void Validate() const;

private:
    GlyphCache();
    bool OpenPage(int32_t index);
    void QueuePage(int32_t page, GFXFrameContext* context, const Allocation* place);

    struct Commit;
    // Where a page's bytes went in the frame being built, known by the context's serial (an
    // address and a frame number may come back for a new context).
    struct FrameCopy {
        uint64_t mSerial = 0;
        uint8_t* mpData = nullptr;
        uint32_t mRowPitch = 0;
        // The report the frame's execution makes, in the frame's heap.
        Commit* mpCommit = nullptr;
    };
    // Changes made to a page and the newest change an executed frame uploaded.
    struct PageState {
        uint32_t mGeneration = 0;
        std::atomic<uint32_t> mUploaded{0};
    };
    static int32_t CommitUpload(uint32_t gpuFrame, void* userData);
    // Page pixels come zeroed from calloc, which leaves memory the system hands over zeroed
    // untouched: only the rows glyphs are written to are ever faulted in.
    struct FreePixels {
        void operator()(uint8_t* pixels) const { std::free(pixels); }
    };

    LinearHeap mHeap;
    BoxPageAllocator mAllocator;
    std::vector<K4Texture*> mTextures;
    std::vector<std::unique_ptr<uint8_t[], FreePixels>> mPixels;
    std::vector<std::unique_ptr<PageState>> mPageStates;
    std::vector<FrameCopy> mFrameCopies;
    // Tells this cache's reports from those of an earlier one.
    uint64_t mInstance = 0;
};

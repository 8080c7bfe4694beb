/*
 * Hands out rectangles in shared glyph pages and gets the bytes written there to the GPU. Allocate
 * finds a place, opening pages as needed; the caller writes the pixels and calls QueueUpload,
 * which raises the page's generation and, given a context, has QueuePage put the page or just the
 * place into that frame's upload memory. CommitUpload records the generation an executed frame
 * carried, and IsPagePending and UploadPending compare against that. The four per-page vectors
 * share one index, and gLock guards them together with the pointer to the single cache.
 */
#include "Render/Text/GlyphCache.h"

#include "Core/Diagnostics/Check.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4RenderResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Text/Font.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

GlyphCache* gpCache = nullptr;
// Outlives every cache: a later Get makes a new cache under the same lock.
std::recursive_mutex gLock;
// Read and raised in the constructor, which only Get runs, so under gLock. A report meant for a
// destroyed cache then fails the instance test in CommitUpload, even when a newer cache has a page
// with the same index.
uint64_t gNextCacheInstance = 1;

K4TextureCreateParams PageCreateParams(const K4Texture& texture) {
    K4TextureCreateParams create;
    create.mMemoryCategory = Font::kMemoryCategory;
    create.mFormat = eSurface_R8;
    create.mWidth = GlyphCache::kPageSide;
    create.mHeight = GlyphCache::kPageSide;
    create.mMipCount = 1;
    create.mName = Symbol(texture.mName.c_str());
    return create;
}

} // namespace

// What an executed frame reports: the generation of the page it carried. Made in the frame's
// heap (trivially destructible); the frame executes before the cache can be destroyed.
struct GlyphCache::Commit {
    uint64_t mInstance;
    int32_t mPage;
    uint32_t mGeneration;
};

GlyphCache::GlyphCache()
    : mHeap(LinearHeap::kDefaultPageSize), mAllocator(mHeap), mInstance(gNextCacheInstance++) {
    mAllocator.mMinWidth = kPageSide;
    mAllocator.mMinHeight = kPageSide;
    mAllocator.mMinDepth = 1;
    // The margin is added here rather than by the allocator, so that a 0 x 0 glyph still
    // takes its padded 2 x 2 box.
    mAllocator.mBorder = 0;
    mAllocator.mPageLimit = 0;
    mAllocator.mNewPageCost = kNewPageCost;
    mAllocator.mbPreferDepth = true;
}

GlyphCache::~GlyphCache() {
    for (K4Texture*& texture : mTextures) {
        K4Texture* page = texture;
        texture = nullptr;
        K4RenderResource::QueueDelete(page);
    }
}

std::recursive_mutex& GlyphCache::GetLock() {
    return gLock;
}

GlyphCache& GlyphCache::Get() {
    // The lock covers both the test and the creation, so two threads cannot each make a cache. It
    // is released on return, and the reference holds only until Destroy.
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    if (gpCache == nullptr) {
        gpCache = new GlyphCache();
    }
    return *gpCache;
}

GlyphCache* GlyphCache::GetIfMade() {
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    return gpCache;
}

void GlyphCache::Destroy() {
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    // The global is cleared before the delete, so code reached from the destructor on this thread
    // finds no cache rather than one half torn down.
    GlyphCache* cache = gpCache;
    gpCache = nullptr;
    delete cache;
}

bool GlyphCache::OpenPage(int32_t index) {
    // Allocated before any vector grows: on failure the page count is unchanged, and the same
    // index can be tried again later.
    std::unique_ptr<uint8_t[], FreePixels> pixels(static_cast<uint8_t*>(std::calloc(kPageBytes, 1)));
    if (!pixels) {
        return false;
    }
    auto* texture = new K4Texture();
    char name[48];
    std::snprintf(name, sizeof(name), "Glyph Cache Page %d", index);
    texture->mName = name;
    texture->mWidth = kPageSide;
    texture->mHeight = kPageSide;
    texture->mNumMipLevels = 1;
    texture->mSurfaceFormat = eSurface_R8;
    texture->SetMemoryCategory(Font::kMemoryCategory);
    mTextures.push_back(texture);
    mPixels.push_back(std::move(pixels));
    // Held by pointer because the std::atomic inside cannot be moved when the vector grows.
    mPageStates.push_back(std::make_unique<PageState>());
    mFrameCopies.emplace_back();
    return true;
}

GlyphCache::Allocation GlyphCache::Allocate(int32_t width, int32_t height) {
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    Allocation result;
    if (width < 0 || height < 0 || width > Font::kMaxCachedGlyphSide || height > Font::kMaxCachedGlyphSide) {
        return result;
    }
    // The request widened by the margin on each side (depth 1 + 2).
    const BoxPageAllocator::Result place = mAllocator.Allocate(width + 2, height + 2, 3);
    if (place.mPage < 0) {
        return result;
    }
    // A loop, because the allocator can be ahead by more than one page: if OpenPage failed for
    // page 2, a later place on page 3 has to open 2 and then 3, or the cache's indices would no
    // longer match the allocator's.
    while (place.mPage >= GetPageCount()) {
        if (!OpenPage(GetPageCount())) {
            return result;
        }
    }
    result.mPage = place.mPage;
    // The allocator's corner is that of the padded box, so the glyph starts one pixel in. For a 10
    // x 12 glyph whose 12 x 14 box lies at (100, 40), the place runs from (101, 41) to (111, 53),
    // end excluded, and mpPixels is 41 * 1024 + 101 = 42085 bytes into the page.
    result.mX0 = place.mX + 1;
    result.mY0 = place.mY + 1;
    result.mX1 = result.mX0 + width;
    result.mY1 = result.mY0 + height;
    result.mpPixels = mPixels[static_cast<size_t>(place.mPage)].get() +
                      static_cast<size_t>(result.mY0) * kPageSide + static_cast<size_t>(result.mX0);
    return result;
}

int32_t GlyphCache::GetPageCount() const {
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    return static_cast<int32_t>(mTextures.size());
}

void GlyphCache::Validate() const {
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    const size_t pages = mTextures.size();
    ENGINE_VALIDATE_CHECK(mPixels.size() == pages && mPageStates.size() == pages &&
                              mFrameCopies.size() == pages,
                          "a glyph cache page has its texture, pixels, state and frame copy");
    // Fewer is allowed: a page whose OpenPage ran out of memory exists in the allocator but is not
    // opened here yet.
    ENGINE_VALIDATE_CHECK(pages <= static_cast<size_t>(mAllocator.GetPageCount()),
                          "a glyph cache page is one of the allocator's");
    for (size_t i = 0; i < pages; ++i) {
        ENGINE_VALIDATE_CHECK(mTextures[i] != nullptr && mPixels[i] != nullptr && mPageStates[i] != nullptr,
                              "a glyph cache page's records are all there");
    }
}

K4Texture* GlyphCache::GetPageTexture(int32_t index) const {
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    return index >= 0 && index < GetPageCount() ? mTextures[static_cast<size_t>(index)] : nullptr;
}

// The pointer stays good after the lock is released: growing mPixels moves the owning pointers,
// not the bytes they own.
const uint8_t* GlyphCache::GetPagePixels(int32_t index) const {
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    return index >= 0 && index < GetPageCount() ? mPixels[static_cast<size_t>(index)].get() : nullptr;
}

void GlyphCache::QueueUpload(const Allocation& place, GFXFrameContext* context) {
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    if (place.mPage < 0 || place.mPage >= GetPageCount()) {
        return;
    }
    // Raised before QueuePage, which takes it as the generation the frame will report. The other
    // way round the frame would report the older value, and the page would stay pending after its
    // upload.
    ++mPageStates[static_cast<size_t>(place.mPage)]->mGeneration;
    if (context != nullptr) {
        QueuePage(place.mPage, context, &place);
    }
}

bool GlyphCache::IsPagePending(int32_t page) const {
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    if (page < 0 || page >= GetPageCount()) {
        return false;
    }
    const PageState& state = *mPageStates[static_cast<size_t>(page)];
    // A page just opened has both values at 0 and is not pending; its first QueueUpload makes that
    // 1 against 0.
    return state.mUploaded.load(std::memory_order_acquire) != state.mGeneration;
}

int32_t GlyphCache::CommitUpload(uint32_t, void* userData) {
    const auto* commit = static_cast<const Commit*>(userData);
    // Executed on the render thread while the main thread may be opening pages.
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    GlyphCache* cache = gpCache;
    if (cache != nullptr && cache->mInstance == commit->mInstance && commit->mPage >= 0 &&
        commit->mPage < cache->GetPageCount()) {
        PageState& state = *cache->mPageStates[static_cast<size_t>(commit->mPage)];
        // Frames execute in order, but an older report never replaces a newer one.
        uint32_t uploaded = state.mUploaded.load(std::memory_order_relaxed);
        // The signed difference keeps the order when the counter wraps: from 0xFFFFFFFF to 1 it is
        // 2, so 1 counts as newer. A failed exchange reloads uploaded, and the test is made again.
        while (static_cast<int32_t>(commit->mGeneration - uploaded) > 0 &&
               !state.mUploaded.compare_exchange_weak(uploaded, commit->mGeneration,
                                                      std::memory_order_release, std::memory_order_relaxed)) {
        }
    }
    return 1;
}

void GlyphCache::QueuePage(int32_t page, GFXFrameContext* context, const Allocation* place) {
    if (page < 0 || page >= GetPageCount() || context == nullptr) {
        return;
    }
    const auto index = static_cast<size_t>(page);
    FrameCopy& copy = mFrameCopies[index];
    const uint8_t* pixels = mPixels[index].get();
    const uint32_t generation = mPageStates[index]->mGeneration;
    if (copy.mSerial == context->GetSerial() && copy.mpData != nullptr) {
        // The frame uploads its own copy of the page, taken at the first request: the place
        // just written goes into that copy. The render thread never reads the page's own
        // bytes, so writing places while earlier frames upload cannot tear what it reads.
        if (place != nullptr) {
            const int32_t rows = place->mY1 - place->mY0;
            const int32_t columns = place->mX1 - place->mX0;
            // Row by row, because the upload memory has its own pitch, which may exceed kPageSide.
            // A 0 x 0 place copies nothing, yet its generation is still passed on below.
            for (int32_t row = 0; row < rows; ++row) {
                const size_t offset = static_cast<size_t>(place->mY0 + row) * kPageSide;
                std::memcpy(copy.mpData + static_cast<size_t>(place->mY0 + row) * copy.mRowPitch + place->mX0,
                            pixels + offset + place->mX0, static_cast<size_t>(columns));
            }
        }
        copy.mpCommit->mGeneration = generation;
        return;
    }
    // Drops the earlier frame's pointers first, so that a failure below cannot leave a record that
    // refers to that frame's memory.
    copy = FrameCopy();
    K4Texture* texture = mTextures[index];
    const K4TextureCreateParams create = PageCreateParams(*texture);
    GFXTextureUploadDesc desc;
    // The report is allocated before the upload, so no upload is requested that would have nowhere
    // to keep its generation.
    auto* commit = static_cast<Commit*>(context->GetHeap().Alloc(sizeof(Commit), alignof(Commit)));
    if (commit == nullptr) {
        return;
    }
    void* data =
        context->AllocateTextureUpload(texture, &create, 0, 0, kPageSide, kPageSide, eSurface_R8, desc);
    if (data == nullptr || desc.mRowPitch < static_cast<uint32_t>(kPageSide)) {
        // The page stays pending for a later frame.
        return;
    }
    *commit = Commit{mInstance, page, generation};
    context->AddGpuFrameCallback(&GlyphCache::CommitUpload, commit);
    copy.mSerial = context->GetSerial();
    copy.mpData = static_cast<uint8_t*>(data);
    copy.mRowPitch = desc.mRowPitch;
    copy.mpCommit = commit;
    for (int32_t row = 0; row < kPageSide; ++row) {
        std::memcpy(copy.mpData + static_cast<size_t>(row) * copy.mRowPitch,
                    pixels + static_cast<size_t>(row) * kPageSide, kPageSide);
    }
}

void GlyphCache::UploadPending(GFXFrameContext* context) {
    const std::lock_guard<std::recursive_mutex> lock(gLock);
    if (context == nullptr) {
        return;
    }
    for (int32_t page = 0; page < GetPageCount(); ++page) {
        const FrameCopy& copy = mFrameCopies[static_cast<size_t>(page)];
        // No place is passed: the serial differs, so QueuePage copies the full page, which covers
        // however many changes it has gathered.
        if (IsPagePending(page) && copy.mSerial != context->GetSerial()) {
            QueuePage(page, context, nullptr);
        }
    }
}

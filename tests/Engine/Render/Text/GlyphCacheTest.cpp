#include "Render/Text/GlyphCache.h"

#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_Null.h"
#include "GlyphCacheFixture.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Text/Font.h"

#include <gtest/gtest.h>

#include <string>

namespace glyph_cache_test {

struct GlyphCacheTest : text_test::GlyphCacheFixture {};

TEST_F(GlyphCacheTest, FirstPlaceOpensPageZeroInsideTheMargin) {
    EXPECT_EQ(nullptr, GlyphCache::GetIfMade());
    GlyphCache& cache = GlyphCache::Get();
    EXPECT_EQ(0, cache.GetPageCount());
    const GlyphCache::Allocation place = cache.Allocate(10, 12);
    ASSERT_EQ(0, place.mPage);
    EXPECT_EQ(1, place.mX0);
    EXPECT_EQ(1, place.mY0);
    EXPECT_EQ(11, place.mX1);
    EXPECT_EQ(13, place.mY1);
    EXPECT_EQ(1024, place.mPitch);
    EXPECT_EQ(cache.GetPagePixels(0) + 1024 + 1, place.mpPixels);
    ASSERT_NE(nullptr, cache.GetPageTexture(0));
    EXPECT_EQ(std::string("Glyph Cache Page 0"), cache.GetPageTexture(0)->mName.c_str());
    EXPECT_EQ(eSurface_R8, cache.GetPageTexture(0)->mSurfaceFormat);
    EXPECT_EQ(nullptr, cache.GetPageTexture(1));
    // A new page is all zero.
    const uint8_t* pixels = cache.GetPagePixels(0);
    for (uint64_t i = 0; i < GlyphCache::kPageBytes; i += 4099) {
        ASSERT_EQ(0, pixels[i]) << i;
    }
}

TEST_F(GlyphCacheTest, EmptyGlyphTakesItsPaddedBox) {
    GlyphCache& cache = GlyphCache::Get();
    const GlyphCache::Allocation space = cache.Allocate(0, 0);
    ASSERT_EQ(0, space.mPage);
    EXPECT_EQ(space.mX0, space.mX1);
    EXPECT_EQ(space.mY0, space.mY1);
    EXPECT_EQ(1, space.mX0);
    // The space's 2 x 2 box is taken: the strip right of it is 2 tall, so the next 3 x 3 box
    // goes below it, its place inside its own margin.
    const GlyphCache::Allocation next = cache.Allocate(1, 1);
    EXPECT_EQ(0, next.mPage);
    EXPECT_EQ(1, next.mX0);
    EXPECT_EQ(3, next.mY0);
}

TEST_F(GlyphCacheTest, NewPageWhenNothingFitsOrTheOnlyFitIsTooWasteful) {
    struct Case {
        int32_t mFirst;  // side of a square first glyph
        int32_t mSecond; // side of a square second glyph
        int32_t mPage;   // where the second lands
    };
    // 1022 fills the page. After 1019 the free strips are 3 wide: a 0 x 0 glyph (a 2 x 2 x 3 box
    // costing 6,000 at 500 times) there grows the used 1021 x 1021 extent by 2 x 1021 x 3 =
    // 6,126; after 997 the growth is 2 x 999 x 3 = 5,994, cheaper than a page.
    const Case cases[] = {{1022, 1, 1}, {1019, 0, 1}, {997, 0, 0}};
    for (const Case& c : cases) {
        GlyphCache::Destroy();
        GlyphCache& cache = GlyphCache::Get();
        const GlyphCache::Allocation first = cache.Allocate(c.mFirst, c.mFirst);
        ASSERT_EQ(0, first.mPage) << c.mFirst;
        const GlyphCache::Allocation second = cache.Allocate(c.mSecond, c.mSecond);
        EXPECT_EQ(c.mPage, second.mPage) << c.mFirst;
        EXPECT_EQ(c.mPage + 1, cache.GetPageCount()) << c.mFirst;
        if (c.mPage == 1) {
            EXPECT_EQ(1, second.mX0);
            EXPECT_EQ(1, second.mY0);
            EXPECT_EQ(std::string("Glyph Cache Page 1"), cache.GetPageTexture(1)->mName.c_str());
        }
    }
}

TEST_F(GlyphCacheTest, OversizeIsRefusedAndNumberingRestartsAfterDestroy) {
    GlyphCache& cache = GlyphCache::Get();
    EXPECT_EQ(-1, cache.Allocate(Font::kMaxCachedGlyphSide + 1, 1).mPage);
    EXPECT_EQ(-1, cache.Allocate(1, Font::kMaxCachedGlyphSide + 1).mPage);
    EXPECT_EQ(-1, cache.Allocate(-1, 4).mPage);
    EXPECT_EQ(0, cache.GetPageCount());
    EXPECT_EQ(0, cache.Allocate(Font::kMaxCachedGlyphSide, Font::kMaxCachedGlyphSide).mPage);
    EXPECT_EQ(1, cache.Allocate(4, 4).mPage);
    GlyphCache::Destroy();
    EXPECT_EQ(nullptr, GlyphCache::GetIfMade());
    GlyphCache& again = GlyphCache::Get();
    EXPECT_EQ(0, again.Allocate(4, 4).mPage);
    EXPECT_EQ(1, again.GetPageCount());
}

// A page counts as uploaded only when a frame carrying it executed: a change with no frame, or
// one queued on a frame that is dropped unexecuted (as an overlay pass whose execution failed
// is), stays pending and goes with the next frame that asks. A context made later at the
// dropped one's address for the same frame number is another frame: it takes a copy of its
// own rather than writing into the dropped frame's memory.
TEST_F(GlyphCacheTest, APageStaysPendingUntilAFrameCarryingItExecutes) {
    GlyphCache& cache = GlyphCache::Get();
    LinearHeap heap(0x100000);
    int32_t shortfall[2] = {};
    const GlyphCache::Allocation first = cache.Allocate(4, 4);
    ASSERT_EQ(0, first.mPage);
    EXPECT_FALSE(cache.IsPagePending(0));
    first.mpPixels[0] = 200;
    cache.QueueUpload(first, nullptr);
    EXPECT_TRUE(cache.IsPagePending(0));

    GFXFrameContext* dropped = heap.NewObject<GFXFrameContext>(heap, 5u, 0u);
    ASSERT_NE(nullptr, dropped);
    cache.UploadPending(dropped);
    heap.Reset();
    EXPECT_TRUE(cache.IsPagePending(0));

    GFXFrameContext* next = heap.NewObject<GFXFrameContext>(heap, 5u, 0u);
    ASSERT_EQ(dropped, next) << "the heap should give the same place again";
    EXPECT_NE(0u, next->GetSerial());
    const GlyphCache::Allocation second = cache.Allocate(4, 4);
    ASSERT_EQ(0, second.mPage);
    second.mpPixels[0] = 100;
    cache.QueueUpload(second, next);
    EXPECT_TRUE(cache.IsPagePending(0));
    GFXRenderStatistics statistics;
    ASSERT_EQ(0, next->Execute(device, shortfall, statistics, true, 1, 0));
    EXPECT_EQ(1, statistics.mTextureUploads);
    EXPECT_FALSE(cache.IsPagePending(0));
    cache.Validate();
    // Nothing changed since: a later frame carries no upload.
    heap.Reset();
    GFXFrameContext* later = heap.NewObject<GFXFrameContext>(heap, 6u, 0u);
    cache.UploadPending(later);
    GFXRenderStatistics quiet;
    ASSERT_EQ(0, later->Execute(device, shortfall, quiet, true, 2, 0));
    EXPECT_EQ(0, quiet.mTextureUploads);
    heap.Reset();
}

} // namespace glyph_cache_test

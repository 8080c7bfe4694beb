// The shadow page cache: shadow maps packed into 1024-texel pages by first fit and guillotine
// cuts, a page of its own size for a map larger than a page, pages kept apart by format, the
// border, the page limit, and dedicated targets; the pages as per-frame targets of the registry.
#include "Render/Lighting/Shadows/ShadowPageCache.h"

#include "Core/Math/Color.h"
#include "Core/Memory/LinearHeap.h"
#include "Render/Frame/RenderTargetRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace shadow_page_cache_test {

constexpr int32_t kFormat = 29;

class ShadowPageCacheTest : public ::testing::Test {
protected:
    ShadowPageCacheTest() : mRegistry(mHeap), mpCache(ShadowPageCache::Create(mHeap)) {}

    std::string NameOf(int32_t id) const {
        const char* name = mRegistry.GetRenderTargetName(id);
        return name != nullptr ? name : "";
    }
    RenderTargetDescription Described(int32_t id) const {
        RenderTargetDescription description;
        EXPECT_TRUE(mRegistry.DescribeRenderTarget(description, id)) << id;
        return description;
    }
    static void ExpectFailed(const ShadowMapAllocation& a) {
        EXPECT_EQ(a.mTargetId, -1);
        EXPECT_EQ(a.mUOffset, 0.0f);
        EXPECT_EQ(a.mVOffset, 0.0f);
        EXPECT_EQ(a.mUScale, 1.0f);
        EXPECT_EQ(a.mVScale, 1.0f);
    }

    LinearHeap mHeap;
    RenderTargetRegistry mRegistry;
    ShadowPageCache* mpCache;
};

// Requests in order: size, format, and where each lands (page number, texel corner, page size).
struct Request {
    int32_t mWidth;
    int32_t mHeight;
    int32_t mFormat;
    uint32_t mPage;
    int32_t mX;
    int32_t mY;
    int32_t mPageSize;
};

TEST_F(ShadowPageCacheTest, MapsArePackedFirstFitWithGuillotineCuts) {
    struct Sequence {
        const char* mWhat;
        std::vector<Request> mRequests;
    };
    const Sequence sequences[] = {
        {"four 512s fill a page, a fifth opens page 1",
         {{512, 512, kFormat, 0, 0, 0, 1024},
          {512, 512, kFormat, 0, 512, 0, 1024},
          {512, 512, kFormat, 0, 0, 512, 1024},
          {512, 512, kFormat, 0, 512, 512, 1024},
          {512, 512, kFormat, 1, 0, 0, 1024}}},
        {"a 2048 map gets a page of its own size", {{2048, 2048, kFormat, 0, 0, 0, 2048}}},
        {"a wide leftover keeps the page's width below the cut",
         {{512, 256, kFormat, 0, 0, 0, 1024}, {1024, 768, kFormat, 0, 0, 256, 1024}}},
        {"an even cut keeps the full height right of it",
         {{600, 600, kFormat, 0, 0, 0, 1024},
          {424, 1024, kFormat, 0, 600, 0, 1024},
          {600, 424, kFormat, 0, 0, 600, 1024}}},
        {"another format never shares a page",
         {{256, 256, kFormat, 0, 0, 0, 1024},
          {256, 256, 28, 1, 0, 0, 1024},
          {256, 256, kFormat, 0, 256, 0, 1024}}},
        {"a first request in a fresh page", {{300, 200, kFormat, 0, 0, 0, 1024}}},
    };
    for (const Sequence& sequence : sequences) {
        LinearHeap heap;
        RenderTargetRegistry registry(heap);
        ShadowPageCache* cache = ShadowPageCache::Create(heap);
        ASSERT_NE(cache, nullptr);
        std::vector<int32_t> pageIds;
        for (const Request& r : sequence.mRequests) {
            const ShadowMapAllocation a = cache->Allocate(registry, r.mWidth, r.mHeight, r.mFormat);
            ASSERT_GE(a.mTargetId, RenderTargetRegistry::kFirstTemporaryId) << sequence.mWhat;
            if (r.mPage == pageIds.size()) {
                pageIds.push_back(a.mTargetId);
            }
            ASSERT_LT(r.mPage, pageIds.size()) << sequence.mWhat;
            EXPECT_EQ(a.mTargetId, pageIds[r.mPage]) << sequence.mWhat;
            const float size = static_cast<float>(r.mPageSize);
            EXPECT_EQ(a.mUOffset, r.mX / size) << sequence.mWhat << " at " << r.mX;
            EXPECT_EQ(a.mVOffset, r.mY / size) << sequence.mWhat << " at " << r.mY;
            EXPECT_EQ(a.mUScale, r.mWidth / size) << sequence.mWhat;
            EXPECT_EQ(a.mVScale, r.mHeight / size) << sequence.mWhat;
        }
        EXPECT_EQ(cache->GetPageCount(), pageIds.size()) << sequence.mWhat;
        for (size_t page = 0; page < pageIds.size(); ++page) {
            const char* name = registry.GetRenderTargetName(pageIds[page]);
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(std::string(name), "ShadowMap Page " + std::to_string(page)) << sequence.mWhat;
        }
    }
}

TEST_F(ShadowPageCacheTest, PagesAreDepthTargetsOfTheFrame) {
    mpCache->mMipLevels = 2;
    const ShadowMapAllocation small = mpCache->Allocate(mRegistry, 512, 512, kFormat);
    const ShadowMapAllocation large = mpCache->Allocate(mRegistry, 1500, 300, kFormat);
    const RenderTargetDescription page = Described(small.mTargetId);
    EXPECT_EQ(page.mWidth, 1024);
    EXPECT_EQ(page.mHeight, 1024);
    EXPECT_EQ(page.mArraySize, 1);
    EXPECT_EQ(page.mMipCount, 2);
    EXPECT_EQ(page.mFormat, kFormat);
    EXPECT_EQ(page.mClearColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(page.mClearDepth, 1.0f);
    // Wider than a page: the page is as wide as the map and as tall as a page.
    const RenderTargetDescription wide = Described(large.mTargetId);
    EXPECT_EQ(wide.mWidth, 1500);
    EXPECT_EQ(wide.mHeight, 1024);
    EXPECT_EQ(large.mUScale, 1.0f);
    EXPECT_EQ(large.mVScale, 300.0f / 1024.0f);
    EXPECT_EQ(NameOf(large.mTargetId), "ShadowMap Page 1");
}

TEST_F(ShadowPageCacheTest, TheBorderIsKeptFreeAroundEachMap) {
    mpCache->mBorder = 2;
    const ShadowMapAllocation first = mpCache->Allocate(mRegistry, 508, 508, kFormat);
    const ShadowMapAllocation second = mpCache->Allocate(mRegistry, 508, 508, kFormat);
    EXPECT_EQ(first.mUOffset, 2.0f / 1024.0f);
    EXPECT_EQ(first.mVOffset, 2.0f / 1024.0f);
    EXPECT_EQ(first.mUScale, 508.0f / 1024.0f);
    EXPECT_EQ(second.mUOffset, 514.0f / 1024.0f);
    EXPECT_EQ(second.mVOffset, 2.0f / 1024.0f);
    EXPECT_EQ(second.mTargetId, first.mTargetId);
    // A 1024 map and its border need a page of 1028.
    const ShadowMapAllocation full = mpCache->Allocate(mRegistry, 1024, 1024, kFormat);
    EXPECT_EQ(Described(full.mTargetId).mWidth, 1028);
    EXPECT_EQ(full.mUOffset, 2.0f / 1028.0f);
}

TEST_F(ShadowPageCacheTest, FailuresAndTheLimit) {
    mpCache->mMaxPages = 1;
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_GE(mpCache->Allocate(mRegistry, 512, 512, kFormat).mTargetId, 0) << i;
    }
    ExpectFailed(mpCache->Allocate(mRegistry, 512, 512, kFormat));
    EXPECT_EQ(mpCache->GetPageCount(), 1u);
    mpCache->mMaxPages = 0;
    for (const auto& [width, height] : {std::pair{0, 512}, std::pair{512, -1}, std::pair{-5, -5}}) {
        ExpectFailed(mpCache->Allocate(mRegistry, width, height, kFormat));
    }
    EXPECT_EQ(mpCache->GetPageCount(), 1u);
    EXPECT_EQ(mRegistry.GetTemporaryCount(), 1);
}

TEST_F(ShadowPageCacheTest, RectanglesAreReusedWithinTheFrame) {
    // Each request cuts a rectangle into two and gives the cut one back; the spare rectangles
    // are taken before the heap is asked again. Once sixteen 256s filled a page, a new page
    // takes nothing from the heap but the page record.
    LinearHeap cacheHeap;
    ShadowPageCache* cache = ShadowPageCache::Create(cacheHeap);
    for (int32_t i = 0; i < 16; ++i) {
        ASSERT_GE(cache->Allocate(mRegistry, 256, 256, kFormat).mTargetId, 0);
    }
    EXPECT_EQ(cache->GetPageCount(), 1u);
    EXPECT_EQ(cache->GetFirstPage()->mFreeRects.mCount, 0u);
    const uint32_t spare = cache->GetSpareRects().mCount;
    ASSERT_GE(spare, 3u);
    const uint64_t before = cacheHeap.GetBytesLeft();
    ASSERT_GE(cache->Allocate(mRegistry, 256, 256, kFormat).mTargetId, 0);
    EXPECT_EQ(cache->GetPageCount(), 2u);
    // The page's rectangle and the two pieces came from the spare list, the cut one went back.
    EXPECT_EQ(cache->GetSpareRects().mCount, spare - 2);
    EXPECT_LE(before - cacheHeap.GetBytesLeft(), sizeof(ShadowPageCache::Page) + 32);
}

TEST_F(ShadowPageCacheTest, DedicatedTargets) {
    const ShadowMapAllocation a =
        ShadowPageCache::AllocateDedicated(mRegistry, 2048, 1024, kFormat, 1, "Lamp");
    ASSERT_GE(a.mTargetId, RenderTargetRegistry::kFirstTemporaryId);
    EXPECT_EQ(a.mUOffset, 0.0f);
    EXPECT_EQ(a.mVOffset, 0.0f);
    EXPECT_EQ(a.mUScale, 1.0f);
    EXPECT_EQ(a.mVScale, 1.0f);
    EXPECT_EQ(NameOf(a.mTargetId), "ShadowMap Lamp");
    const RenderTargetDescription d = Described(a.mTargetId);
    EXPECT_EQ(d.mWidth, 2048);
    EXPECT_EQ(d.mHeight, 1024);
    EXPECT_EQ(d.mMipCount, 1);
    EXPECT_EQ(d.mFormat, kFormat);
}

} // namespace shadow_page_cache_test

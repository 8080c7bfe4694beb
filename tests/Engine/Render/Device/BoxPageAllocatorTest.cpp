/*
 * Tests a page allocator that places three-dimensional boxes, first with hand-picked requests and
 * deliberately broken records, then against a reference model. The model applies the same
 * placement rule by scanning its free boxes one by one. Both sides get identical settings and the
 * same request sequence, and must agree on page and position after each request. That agreement
 * depends on both keeping their free boxes in the same order, because equal costs go to the box
 * found first. Validate runs between steps so that a damaged page list or index shows up near the
 * request that caused it.
 */
#include "Render/Device/BoxPageAllocator.h"

#include "Core/Memory/LinearHeap.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

// Hands out a mutable first page and a reference to the recycled count, so a test can put a record
// out of step and set it right again.
template <>
struct InvariantTestAccess<BoxPageAllocator> {
    static BoxPageAllocator::Page* FirstPage(BoxPageAllocator& allocator) { return allocator.mpFirstPage; }
    static int32_t& RecycledCount(BoxPageAllocator& allocator) { return allocator.mRecycledCount; }
};

namespace {

TEST(BoxPageAllocatorTest, PagesBordersAndLimits) {
    LinearHeap heap(0x8000);
    BoxPageAllocator glyphs(heap);
    glyphs.mMinWidth = glyphs.mMinHeight = 64;
    glyphs.mPageLimit = 1;
    const BoxPageAllocator::Result first = glyphs.Allocate(64, 64, 1);
    EXPECT_EQ(0, first.mPage);
    EXPECT_EQ(0, first.mX);
    // The only page is full.
    EXPECT_EQ(-1, glyphs.Allocate(1, 1, 1).mPage);
    glyphs.Validate();

    BoxPageAllocator bordered(heap);
    bordered.mMinWidth = bordered.mMinHeight = 32;
    bordered.mBorder = 1;
    // The border goes on both sides of each axis, so 10 x 10 x 1 takes 12 x 12 x 3 from the page,
    // while the result names the inner corner at 1, 1, 1.
    const BoxPageAllocator::Result placed = bordered.Allocate(10, 10, 1);
    EXPECT_EQ(0, placed.mPage);
    EXPECT_EQ(1, placed.mX);
    EXPECT_EQ(1, placed.mY);
    EXPECT_EQ(1, placed.mZ);
    const BoxPageAllocator::Page* page = bordered.GetFirstPage();
    EXPECT_EQ(12u, page->mUsedWidth);
    EXPECT_EQ(12u, page->mUsedHeight);
    EXPECT_EQ(3u, page->mUsedDepth); // 1 + 2 x border
    bordered.Validate();

    // Larger than the minimum: a page of the request's size, aligned.
    BoxPageAllocator big(heap);
    big.mMinWidth = big.mMinHeight = 16;
    big.mAlignWidth = big.mAlignHeight = 8;
    // Width 21 exceeds the minimum of 16 and rounds up to 24; height 5 falls back to the minimum
    // of 16.
    EXPECT_EQ(0, big.Allocate(21, 5, 1).mPage);
    const BoxPageAllocator::Page* bigPage = big.GetFirstPage();
    int32_t freeWidth = 0;
    for (const BoxPageAllocator::Box* box = bigPage->mpFirstFree; box != nullptr; box = box->mpNext) {
        // The right edge of the farthest free box stands for the page width.
        freeWidth = std::max(freeWidth, box->mX + box->mWidth);
    }
    EXPECT_EQ(24, freeWidth);
    EXPECT_EQ(24u, bigPage->mUsedWidth);
    big.Validate();
}

TEST(BoxPageAllocatorTest, FitsWithoutGrowingNeverOpensAPage) {
    LinearHeap heap(0x8000);
    BoxPageAllocator allocator(heap);
    allocator.mMinWidth = allocator.mMinHeight = 64;
    allocator.mNewPageCost = 0.0f; // a new page would cost nothing
    allocator.mAlignWidth = allocator.mAlignHeight = 32;
    EXPECT_EQ(0, allocator.Allocate(8, 8, 1).mPage); // extent 32 x 32
    // The second box still ends inside the used extent of 32 x 32, so it grows nothing. A growth
    // of 0 must win even against a new page that also costs 0.
    const BoxPageAllocator::Result inside = allocator.Allocate(8, 8, 1);
    EXPECT_EQ(0, inside.mPage);
    EXPECT_EQ(1, allocator.GetPageCount());
    // Allocations never overlap.
    LinearHeap heap2(0x8000);
    BoxPageAllocator grid(heap2);
    grid.mMinWidth = grid.mMinHeight = 16;
    // A new page would cost 4 x 4 x 100 = 1600, while the whole 16 x 16 page is only 256, so all
    // sixteen boxes must go to page 0.
    grid.mNewPageCost = 100.0f; // growing the page is always cheaper than a new one
    bool used[16][16] = {};
    for (int32_t i = 0; i < 16; ++i) {
        const BoxPageAllocator::Result r = grid.Allocate(4, 4, 1);
        ASSERT_EQ(0, r.mPage) << i;
        for (int32_t y = r.mY; y < r.mY + 4; ++y) {
            for (int32_t x = r.mX; x < r.mX + 4; ++x) {
                // Sixteen boxes of 16 cells cover the 256 cells exactly, so one overlap would also
                // leave a cell unused.
                ASSERT_FALSE(used[y][x]);
                used[y][x] = true;
            }
        }
    }
    EXPECT_EQ(1, grid.GetPageCount());
    EXPECT_EQ(1, grid.Allocate(4, 4, 1).mPage); // the first page is full
    grid.Validate();
}

// Each kind of broken record fails its check: a free box laid over another, a free count out
// of step with the list, a box resized behind its index leaf, a recycled count out of step.
TEST(BoxPageAllocatorTest, ValidateFindsBrokenPages) {
    using Access = InvariantTestAccess<BoxPageAllocator>;
    LinearHeap heap(0x8000);
    BoxPageAllocator allocator(heap);
    allocator.mMinWidth = allocator.mMinHeight = 32;
    allocator.mNewPageCost = 100.0f; // one page, split into several free boxes
    ASSERT_EQ(0, allocator.Allocate(8, 8, 1).mPage);
    ASSERT_EQ(0, allocator.Allocate(4, 4, 1).mPage);
    allocator.Validate();
    BoxPageAllocator::Page* page = Access::FirstPage(allocator);
    ASSERT_NE(nullptr, page->mpFirstFree);

    // Each change is undone before the next one, so that every expected message comes from its own
    // broken record.
    ++page->mFreeCount;
    EXPECT_CHECK_FAILS(allocator.Validate(), "free count and last box match its list");
    --page->mFreeCount;

    BoxPageAllocator::Box* box = page->mpFirstFree;
    ++box->mWidth;
    EXPECT_CHECK_FAILS(allocator.Validate(), "a leaf of the index describes the box in its slot");
    --box->mWidth;

    ++Access::RecycledCount(allocator);
    EXPECT_CHECK_FAILS(allocator.Validate(), "the recycled count is the recycled list");
    --Access::RecycledCount(allocator);
    allocator.Validate();

    // A free box handed back over space the list already holds.
    allocator.AddFreeBox(page, box->mX, box->mY, box->mZ, 1, 1, 1);
    // This break is not undone, so it has to stay the last one in the test.
    EXPECT_CHECK_FAILS(allocator.Validate(), "free boxes of a page never overlap");
}

} // namespace

namespace box_page_model {

// The placement rule written as a plain walk over every free box of every page, in order:
// the allocator's indexed search must choose the same box every time.
class PlainAllocator {
public:
    // One alignment serves all three axes. A page limit of 0 means no limit, and the new page cost
    // is a factor on the request's volume, border included.
    struct Settings {
        int32_t mMinWidth, mMinHeight, mMinDepth;
        int32_t mAlign;
        int32_t mPageLimit;
        int32_t mBorder;
        float mNewPageCost;
        bool mbPreferDepth;
    };

    explicit PlainAllocator(const Settings& settings) : mSettings(settings) {}

    // Finds the cheapest free box over all pages, opens a page if that is cheaper or nothing fits,
    // then cuts the request out of the chosen box and grows the page's used extent. The result
    // keeps its defaults when there is no room.
    BoxPageAllocator::Result Allocate(int32_t width, int32_t height, int32_t depth) {
        BoxPageAllocator::Result result;
        const int64_t a = width + 2 * mSettings.mBorder;
        const int64_t b = height + 2 * mSettings.mBorder;
        const int64_t c = depth + 2 * mSettings.mBorder;
        uint64_t bestCost = UINT64_MAX;
        int32_t bestPage = -1;
        size_t bestBox = 0;
        // The best candidate is carried from page to page through the captured variables. Returns
        // true once a box costs nothing, as no later box could beat it.
        auto search = [&](int32_t index) {
            const PageModel& page = mPages[static_cast<size_t>(index)];
            const uint64_t used = uint64_t{page.mUsed[0]} * page.mUsed[1] * page.mUsed[2];
            for (size_t i = 0; i < page.mFree.size(); ++i) {
                const BoxModel& box = page.mFree[i];
                if (box.mSize[0] < a || box.mSize[1] < b || box.mSize[2] < c) {
                    continue;
                }
                // The cost is the volume by which the used extent would grow. With 8 x 8 x 1 used
                // and alignment 1, a 4 x 4 x 1 request at (0, 8) gives 8 x 12 - 64 = 32. Each
                // factor is at least the used size, so the subtraction cannot go below zero.
                const uint64_t cost = std::max<uint64_t>(page.mUsed[0], Align(box.mOrigin[0] + a)) *
                                          std::max<uint64_t>(page.mUsed[1], Align(box.mOrigin[1] + b)) *
                                          std::max<uint64_t>(page.mUsed[2], Align(box.mOrigin[2] + c)) -
                                      used;
                // Strictly less, so the earliest page and box win a tie.
                if (cost < bestCost) {
                    bestCost = cost;
                    bestPage = index;
                    bestBox = i;
                    if (cost == 0) {
                        return true;
                    }
                }
            }
            return false;
        };
        bool done = false;
        for (int32_t page = 0; page < static_cast<int32_t>(mPages.size()) && !done; ++page) {
            done = search(page);
        }
        const auto newCost =
            static_cast<uint64_t>(double(a) * double(b) * double(c) * mSettings.mNewPageCost);
        // A new page is considered only if no box was free of cost. On equal cost the existing
        // page is kept.
        if (!done &&
            (mSettings.mPageLimit == 0 || static_cast<int32_t>(mPages.size()) < mSettings.mPageLimit) &&
            (bestPage < 0 || newCost < bestCost)) {
            PageModel page;
            page.mFree.push_back(
                BoxModel{{0, 0, 0},
                         {static_cast<int32_t>(Align(std::max<int64_t>(mSettings.mMinWidth, a))),
                          static_cast<int32_t>(Align(std::max<int64_t>(mSettings.mMinHeight, b))),
                          static_cast<int32_t>(Align(std::max<int64_t>(mSettings.mMinDepth, c)))}});
            mPages.push_back(page);
            // The new page competes by its real growth, not by newCost, so it can stay empty. With
            // factor 0, alignment 1 and 40 x 40 used, a 40 x 1 request grows the old page by 40
            // and would cost 40 on the new one; the tie keeps the old page.
            search(static_cast<int32_t>(mPages.size()) - 1);
        }
        // Reached only when the page limit forbids another page, since a new page is always large
        // enough for its request.
        if (bestPage < 0) {
            return result;
        }
        PageModel& page = mPages[static_cast<size_t>(bestPage)];
        BoxModel box = page.mFree[bestBox];
        // The remaining boxes must keep their order, which decides later ties.
        page.mFree.erase(page.mFree.begin() + static_cast<std::ptrdiff_t>(bestBox));
        const int32_t want[3] = {static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c)};
        // Cuts one slab off per pass, along the axis with the most left over; ties go to depth,
        // then height, then width. Taking 8 x 8 x 1 from 32 x 32 x 1 leaves 24, 24, 0: first a 32
        // x 24 slab at (0, 8), then a 24 x 8 one at (8, 0). It ends after at most three cuts.
        for (;;) {
            const int32_t rest[3] = {box.mSize[0] - want[0], box.mSize[1] - want[1], box.mSize[2] - want[2]};
            int axis = -1;
            if ((rest[2] >= rest[0] && rest[2] >= rest[1] && rest[2] > 0) ||
                (mSettings.mbPreferDepth && rest[2] > 0)) {
                axis = 2;
            } else if (rest[1] >= rest[0] && rest[1] > 0) {
                axis = 1;
            } else if (rest[0] > 0) {
                axis = 0;
            } else {
                break;
            }
            // Copied from the box as trimmed so far, so a later slab cannot reach into an earlier
            // one.
            BoxModel beyond = box;
            beyond.mOrigin[axis] += want[axis];
            beyond.mSize[axis] = rest[axis];
            page.mFree.push_back(beyond);
            box.mSize[axis] = want[axis];
        }
        // The used extent only grows, and to aligned ends, which is what makes later boxes inside
        // it free of cost.
        for (int axis = 0; axis < 3; ++axis) {
            page.mUsed[axis] = static_cast<uint32_t>(
                std::max<uint64_t>(page.mUsed[axis], Align(int64_t{box.mOrigin[axis]} + want[axis])));
        }
        result.mPage = bestPage;
        result.mX = box.mOrigin[0] + mSettings.mBorder;
        result.mY = box.mOrigin[1] + mSettings.mBorder;
        result.mZ = box.mOrigin[2] + mSettings.mBorder;
        return result;
    }

    size_t CountFreeBoxes() const {
        size_t count = 0;
        for (const PageModel& page : mPages) {
            count += page.mFree.size();
        }
        return count;
    }

private:
    struct BoxModel {
        int32_t mOrigin[3];
        int32_t mSize[3];
    };
    struct PageModel {
        std::vector<BoxModel> mFree;
        uint32_t mUsed[3] = {0, 0, 0};
    };

    // Rounds up to a multiple of the alignment, which must be at least 1: 21 with alignment 8
    // gives 28 / 8 * 8 = 24, and 16 stays 16.
    uint64_t Align(int64_t value) const {
        const int64_t alignment = mSettings.mAlign;
        return static_cast<uint64_t>((value + alignment - 1) / alignment * alignment);
    }

    Settings mSettings;
    std::vector<PageModel> mPages;
};

struct ModelCase {
    const char* mName;
    PlainAllocator::Settings mSettings;
    // Upper bounds of the random sizes, both ends included; a large request may be four times as
    // wide.
    int32_t mMaxWidth, mMaxHeight, mMaxDepth;
    int32_t mRequests;
};

// Glyph-cache pages (padded glyphs, one deep with a margin, a new page at 500 times), bone
// matrix rows (a page limit, 1,000 times), aligned boxes in three dimensions, and a factor
// of 0 that opens a page whenever nothing fits for free.
const ModelCase kModelCases[] = {
    {"glyph pages", {1024, 1024, 1, 1, 0, 0, 500.0f, true}, 60, 70, 3, 6000},
    {"bone rows", {768, 32, 1, 1, 4, 0, 1000.0f, false}, 200, 1, 1, 3000},
    {"aligned boxes", {64, 64, 16, 4, 0, 1, 2.0f, false}, 20, 20, 6, 3000},
    {"free only", {128, 128, 1, 1, 0, 0, 0.0f, false}, 40, 40, 1, 2000},
};

TEST(BoxPageAllocatorTest, IndexedSearchChoosesTheBoxAPlainWalkChooses) {
    for (const ModelCase& c : kModelCases) {
        SCOPED_TRACE(c.mName);
        LinearHeap heap(0x8000);
        BoxPageAllocator allocator(heap);
        allocator.mMinWidth = c.mSettings.mMinWidth;
        allocator.mMinHeight = c.mSettings.mMinHeight;
        allocator.mMinDepth = c.mSettings.mMinDepth;
        allocator.mAlignWidth = allocator.mAlignHeight = allocator.mAlignDepth = c.mSettings.mAlign;
        allocator.mPageLimit = c.mSettings.mPageLimit;
        allocator.mBorder = c.mSettings.mBorder;
        allocator.mNewPageCost = c.mSettings.mNewPageCost;
        allocator.mbPreferDepth = c.mSettings.mbPreferDepth;
        PlainAllocator plain(c.mSettings);
        // A fixed seed repeats the same requests on every run, so a reported request number can be
        // reached again.
        std::mt19937 random(1234);
        for (int32_t i = 0; i < c.mRequests; ++i) {
            // Mostly small requests, now and then a large one, so that pages fill unevenly.
            const bool large = random() % 16 == 0;
            // For the bone rows a large request is up to 800 wide, past the minimum page width of
            // 768, so pages wider than the minimum occur too.
            const int32_t w =
                1 +
                static_cast<int32_t>(random() % static_cast<uint32_t>(large ? c.mMaxWidth * 4 : c.mMaxWidth));
            const int32_t h = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(c.mMaxHeight));
            const int32_t d = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(c.mMaxDepth));
            const BoxPageAllocator::Result expected = plain.Allocate(w, h, d);
            const BoxPageAllocator::Result got = allocator.Allocate(w, h, d);
            // Stops at the first difference, because after it the two sides hold different free
            // boxes and further comparisons would mean nothing.
            ASSERT_EQ(expected.mPage, got.mPage) << "request " << i << ": " << w << " x " << h << " x " << d;
            ASSERT_EQ(expected.mX, got.mX) << "request " << i;
            ASSERT_EQ(expected.mY, got.mY) << "request " << i;
            ASSERT_EQ(expected.mZ, got.mZ) << "request " << i;
            if (i % 256 == 0) {
                allocator.Validate();
            }
        }
        allocator.Validate();
        // The free lists agree too, box for box in count.
        size_t freeBoxes = 0;
        for (const BoxPageAllocator::Page* page = allocator.GetFirstPage(); page != nullptr;
             page = page->mpNext) {
            int32_t counted = 0;
            for (const BoxPageAllocator::Box* box = page->mpFirstFree; box != nullptr; box = box->mpNext) {
                ++counted;
            }
            EXPECT_EQ(page->mFreeCount, counted);
            freeBoxes += static_cast<size_t>(counted);
        }
        EXPECT_EQ(plain.CountFreeBoxes(), freeBoxes);
    }
}

} // namespace box_page_model

// CachePageAllocator: one 512 KB page whatever is asked up to a page, pages reused through the
// free list, trimmed back to the heap a page at a time, and straight to the heap once the
// allocator is uninstalled; the in-memory copies of CreateMemoryCopy are made of its pages.
#include "Resources/Streams/CachePageAllocator.h"

#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cache_page_allocator_test {

constexpr uint64_t kPage = CachePageAllocator::kPageSize;

class CachePageAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        CachePageAllocator::Create();
        mpPages = CachePageAllocator::Get();
        ASSERT_NE(mpPages, nullptr);
        mpPages->Trim(~uint64_t{0});
    }
    void TearDown() override { CachePageAllocator::Destroy(); }

    CachePageAllocator* mpPages = nullptr;
};

TEST_F(CachePageAllocatorTest, GivesOnePageForAnyRequestUpToAPageAndRefusesLarger) {
    struct Case {
        uint64_t mSize;
        uint64_t mAlignment;
        bool mbGiven;
    };
    const Case cases[] = {
        {kPage, 32, true}, {1, 8, true}, {0, 1, true}, {kPage + 1, 32, false}, {64, 64, false},
    };
    for (const Case& c : cases) {
        void* page = mpPages->Alloc(c.mSize, c.mAlignment);
        EXPECT_EQ(page != nullptr, c.mbGiven) << c.mSize << " aligned " << c.mAlignment;
        if (page != nullptr) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % CachePageAllocator::kPageAlignment, 0u);
            // The whole page is the caller's, whatever it asked for.
            std::memset(page, 0xA5, kPage);
            mpPages->Free(page);
        }
    }
}

TEST_F(CachePageAllocatorTest, FreedPagesAreReusedAndTrimmedAPageAtATime) {
    std::vector<void*> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(mpPages->Alloc(kPage, 32));
        ASSERT_NE(pages.back(), nullptr);
    }
    for (void* page : pages) {
        mpPages->Free(page);
    }
    EXPECT_EQ(mpPages->GetFreePageCount(), 3u);
    void* again = mpPages->Alloc(kPage, 32);
    EXPECT_NE(std::find(pages.begin(), pages.end(), again), pages.end()) << "a free page is handed out first";
    EXPECT_EQ(mpPages->GetFreePageCount(), 2u);
    mpPages->Free(again);

    EXPECT_EQ(mpPages->Trim(1), kPage) << "a whole page is freed for one byte";
    EXPECT_EQ(mpPages->GetFreePageCount(), 2u);
    EXPECT_EQ(mpPages->Trim(kPage + 1), 2 * kPage);
    EXPECT_EQ(mpPages->GetFreePageCount(), 0u);
    EXPECT_EQ(mpPages->Trim(kPage), 0u) << "nothing left to free";
}

TEST_F(CachePageAllocatorTest, AnUninstalledAllocatorKeepsNoPages) {
    void* page = mpPages->Alloc(kPage, 32);
    ASSERT_NE(page, nullptr);
    mpPages->Free(mpPages->Alloc(kPage, 32));
    ASSERT_EQ(mpPages->GetFreePageCount(), 1u);
    CachePageAllocator::Destroy();
    EXPECT_EQ(CachePageAllocator::Get(), nullptr);
    EXPECT_EQ(mpPages->GetFreePageCount(), 0u) << "Destroy frees the free pages";
    // A stream that outlives the allocator still gives its page back, to the heap.
    mpPages->Free(page);
    EXPECT_EQ(mpPages->GetFreePageCount(), 0u);
}

TEST_F(CachePageAllocatorTest, AMemoryCopyIsMadeOfItsPages) {
    std::vector<uint8_t> bytes(kPage * 2 + 10);
    Ptr<DataStream> source = CreateBufferStream(Symbol("pages-source"), bytes.data(), bytes.size());
    {
        Ptr<DataStream> copy = CreateMemoryCopy(source);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->GetSize(), bytes.size());
        EXPECT_EQ(mpPages->GetFreePageCount(), 0u);
    }
    EXPECT_EQ(mpPages->GetFreePageCount(), 3u) << "the copy's three pages came back to the free list";
    {
        Ptr<DataStream> second = CreateMemoryCopy(source);
        ASSERT_TRUE(second);
        EXPECT_EQ(mpPages->GetFreePageCount(), 0u) << "the next copy reuses them";
    }
}

} // namespace cache_page_allocator_test

// The linear heap: bump allocation and alignment, page chaining and reuse across resets,
// big requests, destruction of wrapped objects, page numbers, retiring the oldest page, and
// a randomized run that checks blocks never overlap (poisoning is checked under ASan).
#include "Core/Memory/LinearHeap.h"

#include "Core/Memory/AsanPoison.h"
#include "Core/Memory/EngineHeap.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint64_t kKiB = 1024;

uintptr_t Address(const void* block) {
    return reinterpret_cast<uintptr_t>(block);
}

// Records its own destruction in a shared log, so tests see which objects died and when.
struct TrackedBlock {
    TrackedBlock(std::vector<int>* log, int id) : mLog(log), mId(id) {}
    TrackedBlock() = default;
    ~TrackedBlock() {
        if (mLog != nullptr) {
            mLog->push_back(mId);
        }
    }
    std::vector<int>* mLog = nullptr;
    int mId = 0;
};

} // namespace

template class LinearHeap::ObjWrapper<TrackedBlock>;
template class LinearHeap::ObjArrayWrapper<TrackedBlock>;
template TrackedBlock* LinearHeap::NewObject<TrackedBlock>(std::vector<int>*&&, int&&);
template TrackedBlock* LinearHeap::NewArray<TrackedBlock>(uint64_t);

template <>
struct InvariantTestAccess<LinearHeap> {
    static int32_t& PageCount(LinearHeap& heap) { return heap.mPageCount; }
};

namespace {

TEST(LinearHeap, AlignsEachBlockFromTheOffsetInThePage) {
    LinearHeap heap(4 * kKiB);
    EXPECT_EQ(heap.GetPageCount(), 0);
    EXPECT_EQ(heap.GetBytesLeft(), 4 * kKiB);

    char* first = static_cast<char*>(heap.Alloc(10, 1));
    char* second = static_cast<char*>(heap.Alloc(4, 16));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Address(first) % LinearHeap::kPageHeaderSize, 0u); // the data start
    EXPECT_EQ(second, first + 16);
    EXPECT_EQ(heap.GetBytesLeft(), 4 * kKiB - 20);
    EXPECT_EQ(heap.GetPageCount(), 1);
    // A cache-line-aligned record goes in the current page at the next line, as smaller ones do.
    char* byte = static_cast<char*>(heap.Alloc(1, 1));
    EXPECT_EQ(heap.Alloc(8, 64), reinterpret_cast<void*>((Address(byte) + 64) & ~uintptr_t{63}));
    EXPECT_EQ(heap.GetPageCount(), 1);

    // Every power of two is honoured, in the page and (above 32) beyond the page alignment.
    for (uint64_t alignment = 1; alignment <= 4096; alignment *= 2) {
        void* block = heap.Alloc(3, alignment);
        ASSERT_NE(block, nullptr) << alignment;
        EXPECT_EQ(Address(block) % alignment, 0u) << alignment;
        std::memset(block, 0x5A, 3);
    }
    // A zero-byte request succeeds at the aligned position.
    char* cursor = static_cast<char*>(heap.Alloc(1, 1));
    EXPECT_EQ(heap.Alloc(0, 8), reinterpret_cast<void*>((Address(cursor) + 8) & ~uintptr_t{7}));
}

TEST(LinearHeap, RefusedRequestsReturnNullAndChangeNothing) {
    LinearHeap heap(4 * kKiB);
    ASSERT_NE(heap.Alloc(8, 8), nullptr);
    const uint64_t left = heap.GetBytesLeft();

    struct Case {
        uint64_t mSize;
        uint64_t mAlignment;
    };
    const Case cases[] = {
        {16, 0},                    // not a power of two
        {16, 3},                    //
        {16, 48},                   //
        {~uint64_t{0}, 1},          // a page of this size overflows
        {~uint64_t{0} - 100, 4096}, // size + alignment slack overflows
        {uint64_t{1} << 60, 8},     // the engine heap refuses the page
        {16, uint64_t{1} << 63},    // the alignment itself cannot be met
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heap.Alloc(c.mSize, c.mAlignment), nullptr) << c.mSize << " " << c.mAlignment;
        EXPECT_EQ(heap.GetPageCount(), 1);
        EXPECT_EQ(heap.GetBytesLeft(), left);
    }
    // A linear heap frees nothing one block at a time.
    CVAllocator& allocator = heap;
    void* block = allocator.Alloc(32, 8);
    allocator.Free(block);
    EXPECT_EQ(heap.GetBytesLeft(), left - 32);
}

TEST(LinearHeap, ChainsPagesAndGivesBigRequestsAPageOfTheirOwn) {
    const int64_t heapBytesBefore = EngineHeap::GetBytesInUse();
    {
        LinearHeap heap(512 * kKiB, eMemoryCategory_Temporary);
        EXPECT_EQ(heap.GetMemoryCategory(), eMemoryCategory_Temporary);
        EXPECT_EQ(heap.GetPageSize(), 512 * kKiB);
        EXPECT_EQ(heap.GetFirstPageNumber(), -1);

        void* big = heap.Alloc(600 * kKiB, 16);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(heap.GetPageCount(), 1);
        EXPECT_EQ(heap.GetTotalPageBytes(), 600 * kKiB);
        EXPECT_EQ(heap.GetBytesLeft(), 0u);
        std::memset(big, 1, 600 * kKiB);

        void* small = heap.Alloc(16, 16);
        EXPECT_EQ(heap.GetPageCount(), 2);
        EXPECT_EQ(heap.GetTotalPageBytes(), 1112 * kKiB);
        EXPECT_EQ(heap.GetBytesLeft(), 512 * kKiB - 16);
        EXPECT_EQ(heap.FindPageNumber(big), 0);
        EXPECT_EQ(heap.FindPageNumber(small), 1);
        EXPECT_EQ(heap.GetFirstPageNumber(), 0);

        // A request that does not fit leaves the rest of the page empty for this cycle.
        void* third = heap.Alloc(500 * kKiB, 16);
        void* fourth = heap.Alloc(20 * kKiB, 16);
        void* fifth = heap.Alloc(8, 16);
        EXPECT_EQ(heap.FindPageNumber(third), 1);
        EXPECT_EQ(heap.FindPageNumber(fourth), 2);
        EXPECT_EQ(heap.FindPageNumber(fifth), 2);
        EXPECT_EQ(heap.GetPageCount(), 3);
        EXPECT_EQ(heap.GetTotalPageBytes(), 1624 * kKiB);
        EXPECT_EQ(EngineHeap::GetBytesInUse(),
                  heapBytesBefore +
                      static_cast<int64_t>(heap.GetTotalPageBytes() + 3 * LinearHeap::kPageHeaderSize));
    }
    // The destructor returns every page.
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBytesBefore);
}

TEST(LinearHeap, ResetRewindsToTheFirstPageAndReusesPagesInOrder) {
    LinearHeap heap(1 * kKiB);
    void* first = heap.Alloc(100, 8);
    void* onSecondPage = heap.Alloc(1000, 8);
    void* onThirdPage = heap.Alloc(3000, 8); // a page of its own size
    ASSERT_EQ(heap.GetPageCount(), 3);
    const uint64_t total = heap.GetTotalPageBytes();

    heap.Reset();
    EXPECT_EQ(heap.GetBytesLeft(), 1 * kKiB);
    EXPECT_EQ(heap.Alloc(100, 8), first);
    EXPECT_EQ(heap.Alloc(1000, 8), onSecondPage);
    // The big page kept from the last cycle serves a request of its size again.
    EXPECT_EQ(heap.Alloc(3000, 8), onThirdPage);
    EXPECT_EQ(heap.GetPageCount(), 3);
    EXPECT_EQ(heap.GetTotalPageBytes(), total);

    heap.FreeAll();
    EXPECT_EQ(heap.GetPageCount(), 0);
    EXPECT_EQ(heap.GetTotalPageBytes(), 0u);
    EXPECT_EQ(heap.GetFirstPageNumber(), -1);
    EXPECT_EQ(heap.GetBytesLeft(), 1 * kKiB);
    // A freed heap starts over, numbering from 0.
    void* again = heap.Alloc(16, 8);
    EXPECT_EQ(heap.FindPageNumber(again), 0);
}

TEST(LinearHeap, SteadyStateFramesAddNoPages) {
    // The same frame each cycle: a mix of sizes and alignments, some larger than a page.
    LinearHeap heap(64 * kKiB);
    int32_t pagesAfterFirstFrame = 0;
    uint64_t bytesAfterFirstFrame = 0;
    for (int frame = 0; frame < 20; ++frame) {
        std::mt19937 random(1234);
        for (int i = 0; i < 2000; ++i) {
            const uint64_t size = random() % 8 == 0 ? random() % (100 * kKiB) : random() % 512;
            ASSERT_NE(heap.Alloc(size, uint64_t{1} << (random() % 6)), nullptr);
        }
        heap.Reset();
        if (frame == 0) {
            pagesAfterFirstFrame = heap.GetPageCount();
            bytesAfterFirstFrame = heap.GetTotalPageBytes();
        }
        EXPECT_EQ(heap.GetPageCount(), pagesAfterFirstFrame) << frame;
        EXPECT_EQ(heap.GetTotalPageBytes(), bytesAfterFirstFrame) << frame;
    }
}

TEST(LinearHeap, ResetDestroysWrappedObjectsInTheOrderAdded) {
    std::vector<int> log;
    LinearHeap heap(256);
    // The manual form: allocate, construct, list.
    void* memory = heap.Alloc(sizeof(LinearHeap::ObjWrapper<TrackedBlock>),
                              alignof(LinearHeap::ObjWrapper<TrackedBlock>));
    ASSERT_NE(memory, nullptr);
    heap.AddObjWrapper(new (memory) LinearHeap::ObjWrapper<TrackedBlock>(&log, 1));
    // Raw blocks and objects spread over several pages.
    ASSERT_NE(heap.Alloc(200, 1), nullptr);
    TrackedBlock* second = heap.NewObject<TrackedBlock>(&log, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mId, 2);
    TrackedBlock* array = heap.NewArray<TrackedBlock>(3);
    ASSERT_NE(array, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(array[i].mLog, nullptr); // value-constructed
        array[i].mLog = &log;
        array[i].mId = 10 + i;
    }
    ASSERT_NE(heap.NewObject<TrackedBlock>(&log, 3), nullptr);
    EXPECT_EQ(heap.GetObjectCount(), 4);
    EXPECT_GT(heap.GetPageCount(), 1);
    EXPECT_TRUE(log.empty());

    heap.Reset();
    // Wrappers first added first; an array's elements in reverse index order.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 12, 11, 10, 3}));
    EXPECT_EQ(heap.GetObjectCount(), 0);

    // The next reset has nothing left to destroy; FreeAll destroys what was added since.
    heap.Reset();
    EXPECT_EQ(log.size(), 6u);
    ASSERT_NE(heap.NewObject<TrackedBlock>(&log, 4), nullptr);
    heap.FreeAll();
    EXPECT_EQ(log.back(), 4);
    {
        LinearHeap scoped;
        ASSERT_NE(scoped.NewObject<TrackedBlock>(&log, 5), nullptr);
    }
    EXPECT_EQ(log.back(), 5);
    EXPECT_EQ(heap.NewArray<TrackedBlock>(~uint64_t{0} / 2), nullptr);
}

TEST(LinearHeap, WrapperOfASmallTypeIsAlignedForItsRecord) {
    LinearHeap heap;
    ASSERT_NE(heap.Alloc(1, 1), nullptr);
    char* object = heap.NewObject<char>('x');
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(*object, 'x');
    EXPECT_EQ(Address(object) % alignof(LinearHeap::ObjWrapper<char>), 0u);
}

TEST(LinearHeap, FindPageNumberCoversExactlyEachPagesData) {
    LinearHeap heap(1 * kKiB);
    char* start = static_cast<char*>(heap.Alloc(1 * kKiB, 32)); // fills page 0
    char* next = static_cast<char*>(heap.Alloc(8, 32));         // page 1
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(heap.FindPageNumber(start), 0);
    EXPECT_EQ(heap.FindPageNumber(start + 1 * kKiB - 1), 0);
    EXPECT_EQ(heap.FindPageNumber(next), 1);
    // Before the data start lies the page's own header; the data end is past the page's
    // memory. Neither is any page's data.
    EXPECT_EQ(heap.FindPageNumber(start - 1), -1);
    EXPECT_EQ(heap.FindPageNumber(start - LinearHeap::kPageHeaderSize), -1);
    EXPECT_EQ(heap.FindPageNumber(start + 1 * kKiB), -1);
    EXPECT_EQ(heap.FindPageNumber(nullptr), -1);
}

TEST(LinearHeap, FreeFirstPageRetiresTheOldestPage) {
    LinearHeap heap(1 * kKiB);
    void* blocks[3];
    for (void*& block : blocks) {
        block = heap.Alloc(1 * kKiB, 8); // one page each
    }
    ASSERT_EQ(heap.GetPageCount(), 3);

    heap.Validate();
    EXPECT_TRUE(heap.FreeFirstPage());
    heap.Validate();
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.GetFirstPageNumber(), 1);
    EXPECT_EQ(heap.GetTotalPageBytes(), 2 * kKiB);
    EXPECT_EQ(heap.FindPageNumber(blocks[2]), 2);
    // A new page never repeats the number of a page still held.
    void* fresh = heap.Alloc(16, 8);
    EXPECT_EQ(heap.FindPageNumber(fresh), 3);

    // After a reset the first page is current: freeing it moves allocation to the next.
    heap.Reset();
    EXPECT_TRUE(heap.FreeFirstPage());
    heap.Validate();
    EXPECT_EQ(heap.GetFirstPageNumber(), 2);
    void* block = heap.Alloc(16, 8);
    EXPECT_EQ(heap.FindPageNumber(block), 2);
    EXPECT_EQ(block, blocks[2]);

    // A page holding a listed object is refused.
    heap.Reset();
    ASSERT_NE(heap.NewObject<int>(7), nullptr);
    EXPECT_FALSE(heap.FreeFirstPage());
    EXPECT_EQ(heap.GetPageCount(), 2);
    heap.Validate();
    heap.Reset();

    EXPECT_TRUE(heap.FreeFirstPage());
    EXPECT_TRUE(heap.FreeFirstPage());
    EXPECT_FALSE(heap.FreeFirstPage());
    heap.Validate();
    EXPECT_EQ(heap.GetPageCount(), 0);
    EXPECT_EQ(heap.GetTotalPageBytes(), 0u);
    EXPECT_EQ(heap.GetFirstPageNumber(), -1);
    EXPECT_EQ(heap.GetBytesLeft(), 1 * kKiB);
    void* restart = heap.Alloc(16, 8);
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(heap.FindPageNumber(restart), 0);
}

#if defined(ENGINE_ASAN)
TEST(LinearHeap, MemoryNotHandedOutIsPoisoned) {
    LinearHeap heap(1 * kKiB);
    char* a = static_cast<char*>(heap.Alloc(8, 8));
    char* b = static_cast<char*>(heap.Alloc(8, 32));
    EXPECT_FALSE(__asan_region_is_poisoned(a, 8));
    EXPECT_TRUE(__asan_address_is_poisoned(a + 8)); // alignment padding
    EXPECT_FALSE(__asan_region_is_poisoned(b, 8));
    EXPECT_TRUE(__asan_address_is_poisoned(b + 8)); // the untouched rest
    heap.Reset();
    EXPECT_TRUE(__asan_address_is_poisoned(a));
    EXPECT_TRUE(__asan_address_is_poisoned(b));
    EXPECT_EQ(heap.Alloc(8, 8), a);
    EXPECT_FALSE(__asan_region_is_poisoned(a, 8));
}
#endif

TEST(LinearHeap, RandomizedCyclesNeverOverlapBlocks) {
    struct Block {
        unsigned char* mData;
        uint64_t mSize;
        unsigned char mFill;
    };
    std::mt19937_64 random(99);
    LinearHeap heap(16 * kKiB);
    std::vector<Block> blocks;
    for (int cycle = 0; cycle < 50; ++cycle) {
        const int count = static_cast<int>(random() % 400);
        for (int i = 0; i < count; ++i) {
            const uint64_t size = random() % 16 == 0 ? random() % (40 * kKiB) : random() % 300;
            const uint64_t alignment = uint64_t{1} << (random() % 8);
            auto* data = static_cast<unsigned char*>(heap.Alloc(size, alignment));
            ASSERT_NE(data, nullptr);
            ASSERT_EQ(Address(data) % alignment, 0u);
            if (size != 0) {
                ASSERT_NE(heap.FindPageNumber(data), -1);
                ASSERT_EQ(heap.FindPageNumber(data + size - 1), heap.FindPageNumber(data));
            }
            const auto fill = static_cast<unsigned char>(random());
            std::memset(data, fill, size);
            blocks.push_back({data, size, fill});
            if (i % 64 == 0) {
                ASSERT_NE(heap.NewObject<TrackedBlock>(), nullptr);
            }
        }
        heap.Validate();
        for (const Block& block : blocks) {
            for (uint64_t i = 0; i < block.mSize; ++i) {
                ASSERT_EQ(block.mData[i], block.mFill) << "cycle " << cycle;
            }
        }
        blocks.clear();
        if (cycle % 10 == 9) {
            heap.FreeAll();
        } else {
            heap.Reset();
        }
        heap.Validate();
    }
}

TEST(LinearHeap, ValidateFindsAPageCountOutOfStep) {
    LinearHeap heap(1 * kKiB);
    ASSERT_NE(heap.Alloc(16, 8), nullptr);
    heap.Validate();
    int32_t& pages = InvariantTestAccess<LinearHeap>::PageCount(heap);
    ++pages;
    EXPECT_CHECK_FAILS(heap.Validate(), "the page count is the length of the chain");
    --pages;
}

} // namespace

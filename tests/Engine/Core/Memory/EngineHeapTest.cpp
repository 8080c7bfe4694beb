// The engine heap: alignment, the block header, exact byte counts through every form of
// new and delete, refused requests, resizing and the budget rule.
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/MemoryCategory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <thread>
#include <vector>

namespace engine_heap_test {

// These tests drive the heap through EngineHeap's own calls and through the global new and delete
// operators, which end up in the same byte count. Many of them sample GetBytesInUse first,
// allocate, check the rise, free, and expect the sampled figure again, so a leak or a miscounted
// release shows as a difference. The count is shared by the whole process, so figures are compared
// with the sample and not with fixed totals. The budget test needs no blocks, and the last test
// follows a peak that has to be begun and ended explicitly.
constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kGiB = 1ull << 30;

// The alignment must not be zero, since it is the divisor. A null pointer passes for any
// alignment, so callers check for null separately.
bool IsAligned(const void* block, uint64_t alignment) {
    return reinterpret_cast<uintptr_t>(block) % alignment == 0;
}

TEST(EngineHeap, ZeroSizeNewGivesDistinctAlignedBlocks) {
    const int64_t before = EngineHeap::GetBytesInUse();
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // C++ requires distinct non-null pointers even for zero bytes, so the heap cannot answer such
    // requests with null or one shared block.
    EXPECT_NE(a, b);
    EXPECT_TRUE(IsAligned(a, 16));
    // Only requested bytes are counted, so two live blocks of size 0 add nothing even though each
    // takes real memory.
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
    ::operator delete(a);
    ::operator delete(b);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

TEST(EngineHeap, AlignedBlockRecordsItsSizeAndHeader) {
    const int64_t before = EngineHeap::GetBytesInUse();
    void* block = EngineHeap::Alloc(100, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsAligned(block, 64));
    EXPECT_EQ(EngineHeap::GetBlockSize(block), 100u);
    // The count rises by the 100 bytes asked for, without the header or the alignment padding.
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before + 100);

    HeapBlockHeader header;
    // The header ends exactly where the block begins. Copying it out avoids reading a header
    // object through a char pointer cast.
    std::memcpy(&header, static_cast<char*>(block) - sizeof(header), sizeof(header));
    EXPECT_EQ(header.mGuard, HeapBlockHeader::kGuard);
    EXPECT_LE(header.mRawOffset, 0);
    // The offset points backwards or nowhere, by at most alignment + 15, which is 79 bytes here.
    EXPECT_GE(header.mRawOffset, -(64 + 15));
    EXPECT_EQ(header.GetSize(), 100u);
    EXPECT_EQ(header.GetAlignment(), 64u);

    std::memset(block, 0xAB, 100); // the whole block is usable
    EngineHeap::Free(block);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
    // Null has no header in front of it, so the size query must answer 0 without reading one.
    EXPECT_EQ(EngineHeap::GetBlockSize(nullptr), 0u);
}

TEST(EngineHeap, EveryAlignmentUpToTheLimitIsHonoured) {
    // This covers 13 powers of two. The 24-byte size is smaller than the alignments from 32 up, so
    // a heap that derived alignment from size would fail there.
    for (uint64_t alignment = 1; alignment <= 4096; alignment *= 2) {
        void* block = EngineHeap::Alloc(24, alignment);
        ASSERT_NE(block, nullptr) << alignment;
        EXPECT_TRUE(IsAligned(block, alignment)) << alignment;
        EngineHeap::Free(block);
    }
}

TEST(EngineHeap, RefusedRequestsReturnNullAndCountNothing) {
    const int64_t before = EngineHeap::GetBytesInUse();
    struct Case {
        uint64_t size;
        uint64_t alignment;
    };
    // The sizes near the top of the range guard the arithmetic. With 2^64 - 21 bytes and alignment
    // 8, adding 8 + 15 = 23 wraps to 2, so an unchecked sum would pass as a tiny request and
    // return a block far too small.
    const Case cases[] = {
        {16, 0},  // not a power of two
        {16, 24}, // not a power of two
        {16, EngineHeap::kMaxAlignment * 2},
        {uint64_t{1} << 56, 16}, // beyond the header's size field
        {~uint64_t{0}, 16},      // size + alignment + 15 would wrap
        {~uint64_t{0} - 20, 8},
        {uint64_t{1} << 55, 16}, // representable, but no system can serve it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineHeap::Alloc(c.size, c.alignment), nullptr) << c.size << " / " << c.alignment;
        // Checking inside the loop ties a count that was raised and not taken back to the case
        // that caused it.
        EXPECT_EQ(EngineHeap::GetBytesInUse(), before) << c.size << " / " << c.alignment;
    }
    // The nothrow form has to report the refusal as null, where plain new would throw
    // std::bad_alloc.
    EXPECT_EQ(::operator new (std::size_t{1} << 55, std::nothrow), nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

// Each allocation form paired with its release forms; the count must come back exactly.
TEST(EngineHeap, CountsAreExactThroughEveryFormOfNewAndDelete) {
    // One way to obtain a block, one way to give it back, and the alignment the block must have.
    struct Form {
        const char* name;
        std::function<void*()> allocate;
        std::function<void(void*)> release;
        uint64_t alignment;
    };
    // Being constexpr, n can be used in the lambdas that capture nothing.
    constexpr std::size_t n = 40;
    const std::align_val_t al{64};
    const AllocRequest request{eMemoryCategory_Persistent, 32};
    // The wrong-size row passes 120 for a block of 40 and still expects the count to return
    // exactly, so a release must go by the recorded size and not by its argument. The last row
    // shows that a block from HeapAllocAligned may go to plain delete. The lambdas that capture by
    // reference rely on al and request outliving this table.
    const std::vector<Form> forms = {
        {"new/delete", [] { return ::operator new(n); }, [](void* p) { ::operator delete(p); }, 16},
        {"new/sized delete", [] { return ::operator new(n); }, [](void* p) { ::operator delete(p, n); }, 16},
        {"new/sized delete wrong size", [] { return ::operator new(n); },
         [](void* p) { ::operator delete(p, n * 3); }, 16},
        {"new[]/delete[]", [] { return ::operator new[](n); }, [](void* p) { ::operator delete[](p); }, 16},
        {"new[]/sized delete[]", [] { return ::operator new[](n); },
         [](void* p) { ::operator delete[](p, n); }, 16},
        {"nothrow new/nothrow delete", [] { return ::operator new(n, std::nothrow); },
         [](void* p) { ::operator delete(p, std::nothrow); }, 16},
        {"nothrow new[]/nothrow delete[]", [] { return ::operator new[](n, std::nothrow); },
         [](void* p) { ::operator delete[](p, std::nothrow); }, 16},
        {"aligned new/aligned delete", [&] { return ::operator new(n, al); },
         [&](void* p) { ::operator delete(p, al); }, 64},
        {"aligned new/sized aligned delete", [&] { return ::operator new(n, al); },
         [&](void* p) { ::operator delete(p, n, al); }, 64},
        {"aligned new[]/aligned delete[]", [&] { return ::operator new[](n, al); },
         [&](void* p) { ::operator delete[](p, al); }, 64},
        {"aligned new[]/sized aligned delete[]", [&] { return ::operator new[](n, al); },
         [&](void* p) { ::operator delete[](p, n, al); }, 64},
        {"aligned nothrow new/delete", [&] { return ::operator new(n, al, std::nothrow); },
         [&](void* p) { ::operator delete(p, al, std::nothrow); }, 64},
        {"aligned nothrow new[]/delete[]", [&] { return ::operator new[](n, al, std::nothrow); },
         [&](void* p) { ::operator delete[](p, al, std::nothrow); }, 64},
        {"category new/delete", [] { return ::operator new (n, int32_t{eMemoryCategory_Pools}); },
         [](void* p) { ::operator delete (p, int32_t{eMemoryCategory_Pools}); }, 16},
        {"category new[]/delete[]", [] { return ::operator new[](n, int32_t{eMemoryCategory_Pools}); },
         [](void* p) { ::operator delete[](p, int32_t{eMemoryCategory_Pools}); }, 16},
        {"request new/delete", [&] { return ::operator new(n, request); },
         [&](void* p) { ::operator delete(p, request); }, 32},
        {"request new[]/delete[]", [&] { return ::operator new[](n, request); },
         [&](void* p) { ::operator delete[](p, request); }, 32},
        {"HeapAllocAligned/plain delete", [&] { return HeapAllocAligned(n, request); },
         [](void* p) { ::operator delete(p); }, 32},
    };
    for (const Form& form : forms) {
        // Sampled for each form after the table is built, so the table's own allocations are
        // already in the figure and one failing form does not disturb the next.
        const int64_t before = EngineHeap::GetBytesInUse();
        void* block = form.allocate();
        ASSERT_NE(block, nullptr) << form.name;
        EXPECT_TRUE(IsAligned(block, form.alignment)) << form.name;
        EXPECT_EQ(EngineHeap::GetBytesInUse(), before + static_cast<int64_t>(n)) << form.name;
        form.release(block);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), before) << form.name;
    }
}

TEST(EngineHeap, ReleasingNullDoesNothingInEveryForm) {
    // Several calls below pass a size of 8 with the null pointer. A release that subtracted its
    // size argument would pull the count under this sample.
    const int64_t before = EngineHeap::GetBytesInUse();
    ::operator delete(nullptr);
    ::operator delete[](nullptr);
    ::operator delete (nullptr, std::size_t{8});
    ::operator delete[](nullptr, std::size_t{8});
    ::operator delete(nullptr, std::nothrow);
    ::operator delete (nullptr, std::align_val_t{64});
    ::operator delete (nullptr, std::size_t{8}, std::align_val_t{64});
    ::operator delete (nullptr, int32_t{-2});
    EngineHeap::Free(nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

TEST(EngineHeap, NewExpressionsUseTheHeap) {
    // The 200 bytes are padded to 256, the next multiple of 128, and the count must rise by that.
    // An alignment this large makes the new-expression choose the align_val_t form of operator
    // new.
    struct alignas(128) Wide {
        char bytes[200];
    };
    const int64_t before = EngineHeap::GetBytesInUse();
    // A compiler may leave out a new-expression whose object nothing observes (clang does):
    // the pointers go through volatile variables, so the allocations happen.
    Wide* volatile wide = new Wide();
    EXPECT_TRUE(IsAligned(wide, 128));
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before + static_cast<int64_t>(sizeof(Wide)));
    delete wide;
    std::vector<int>* volatile numbers = new std::vector<int>(1000, 7);
    // The 1000 ints take 4000 bytes, and the vector object itself is on the heap too. The total
    // depends on the standard library, hence a lower bound.
    EXPECT_GE(EngineHeap::GetBytesInUse(), before + 4000);
    delete numbers;
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

TEST(EngineHeap, ResizeKeepsContentsAndCountsTheChange) {
    // Resize is given no alignment, so the block's original one has to be remembered and kept.
    for (uint64_t alignment : {uint64_t{8}, uint64_t{16}, uint64_t{64}, uint64_t{4096}}) {
        const int64_t before = EngineHeap::GetBytesInUse();
        unsigned char* block = static_cast<unsigned char*>(EngineHeap::Alloc(64, alignment));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 64; ++i) {
            // Multiplying by 7 gives 64 different byte values (37 * 7 = 259 is stored as 3), so
            // contents shifted by even one byte are noticed.
            block[i] = static_cast<unsigned char>(i * 7);
        }
        // Grow enough that the system block moves, then shrink.
        for (uint64_t size : {uint64_t{100000}, uint64_t{3000000}, uint64_t{32}}) {
            block = static_cast<unsigned char*>(EngineHeap::Resize(block, size));
            ASSERT_NE(block, nullptr);
            // A moved system block may land at a different distance from an aligned address, so
            // the position inside it must be worked out again and the contents must follow.
            EXPECT_TRUE(IsAligned(block, alignment)) << alignment;
            EXPECT_EQ(EngineHeap::GetBlockSize(block), size);
            // The new size replaces the old one in the count: going from 100000 to 3000000 adds
            // 2900000.
            EXPECT_EQ(EngineHeap::GetBytesInUse(), before + static_cast<int64_t>(size));
            // Only the first 32 bytes survive every step, because the last resize cuts the block
            // to 32.
            for (int i = 0; i < 32; ++i) {
                ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7)) << alignment << " " << size;
            }
        }
        EngineHeap::Free(block);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
    }
}

TEST(EngineHeap, ResizeOfNullAllocatesAndFailedResizeKeepsTheBlock) {
    const int64_t before = EngineHeap::GetBytesInUse();
    // With null there is no earlier block to take an alignment from; the test relies on 8 only.
    void* block = EngineHeap::Resize(nullptr, 48);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsAligned(block, 8));
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before + 48);
    std::memset(block, 0x5A, 48);
    // A failed resize returns null but the caller still owns the old block, which must keep its
    // address, size, contents and place in the count.
    EXPECT_EQ(EngineHeap::Resize(block, uint64_t{1} << 55), nullptr);
    EXPECT_EQ(EngineHeap::Resize(block, ~uint64_t{0}), nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before + 48);
    EXPECT_EQ(EngineHeap::GetBlockSize(block), 48u);
    EXPECT_EQ(static_cast<unsigned char*>(block)[47], 0x5A);
    EngineHeap::Free(block);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

// The cases pin this rule: take the smaller of physical memory and address space, subtract 512
// MiB, and keep the result between 1 and 12 GiB. For example 8 GiB gives 7.5 GiB, and 64 GiB gives
// 63.5, cut to 12. With 256 MiB or 0 the unsigned subtraction would wrap to a huge value, so small
// inputs must yield the minimum. A failed query gives 1 GiB whatever the figures say.
TEST(EngineHeap, BudgetRule) {
    struct Case {
        bool queried;
        uint64_t physical;
        uint64_t virtualBytes;
        uint64_t budget;
    };
    const Case cases[] = {
        {false, 64 * kGiB, 64 * kGiB, kGiB},
        {true, 256 * kMiB, 128 * kGiB, kGiB},
        {true, 1 * kGiB, 128 * kGiB, kGiB}, // 512 MiB left, raised to 1 GiB
        {true, 8 * kGiB, 128 * kGiB, 7 * kGiB + 512 * kMiB},
        {true, 64 * kGiB, 128 * kGiB, 12 * kGiB},
        {true, 64 * kGiB, 4 * kGiB, 3 * kGiB + 512 * kMiB}, // the address space is the smaller
        {true, 0, 0, kGiB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineHeap::ComputeBudget(c.queried, c.physical, c.virtualBytes), c.budget)
            << c.physical << " / " << c.virtualBytes;
    }
    // The real figure depends on the machine, so only the limits can be checked.
    const uint64_t budget = EngineHeap::GetBudget();
    EXPECT_GE(budget, kGiB);
    EXPECT_LE(budget, 12 * kGiB);
}

// Threads allocate and free at once, also freeing blocks made by other threads; the count
// must come back to where it was.
TEST(EngineHeap, CountsStayExactAcrossThreads) {
    // Sampled before the inner scope because the vectors and thread objects in it allocate from
    // the same heap.
    const int64_t before = EngineHeap::GetBytesInUse();
    {
        constexpr int kThreads = 8;
        constexpr int kBlocks = 2000;
        // Sized before any thread starts, so references to its elements stay valid, and each
        // thread fills only its own list without a lock.
        std::vector<std::vector<void*>> made(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &made] {
                // Seeding with the thread's index repeats the same requests in every run; only the
                // interleaving varies.
                std::mt19937 random(t);
                std::vector<void*>& mine = made[t];
                for (int i = 0; i < kBlocks; ++i) {
                    // Sizes run from 0 to 299 and alignments from 1 to 128.
                    void* block = EngineHeap::Alloc(random() % 300, uint64_t{1} << (random() % 8));
                    if (random() % 3 == 0) {
                        EngineHeap::Free(block);
                    } else {
                        mine.push_back(block);
                    }
                }
            });
        }
        // Joining here makes every list complete and visible before another thread reads it.
        for (std::thread& thread : threads) {
            thread.join();
        }
        threads.clear();
        // Each thread frees the blocks of its neighbour.
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &made] {
                // Thread 7 wraps round to list 0, so each list is taken by exactly one thread and
                // no block is freed twice.
                for (void* block : made[(t + 1) % kThreads]) {
                    EngineHeap::Free(block);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    } // the test's own vectors and thread objects go too
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

// Concurrent test programs run on their own, so the measurement sees this test's blocks and
// whatever the runtime allocates meanwhile (nothing large).
TEST(EngineHeap, PeakMeasureFollowsTheHighestSumSinceItBegan) {
    // These 4 MiB are live before the measurement begins and must not enter it; otherwise the peak
    // would read 9 MiB instead of 5.
    void* before = EngineHeap::Alloc(4 * kMiB, 16);
    ASSERT_NE(before, nullptr);
    EngineHeap::BeginPeakMeasure();
    void* a = EngineHeap::Alloc(3 * kMiB, 16);
    void* b = EngineHeap::Alloc(2 * kMiB, 16);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EngineHeap::Free(a);
    EngineHeap::Free(before); // made before the measurement: the sum drops below its start
    // The sum since the start went 3, 5, 2, then -2 MiB. Growing b from 2 to 5 MiB brings it to 1,
    // so the peak stays at the 5 reached while a and b were both live.
    void* c = EngineHeap::Resize(b, 5 * kMiB);
    ASSERT_NE(c, nullptr);
    const int64_t peak = EngineHeap::GetMeasuredPeak();
    EXPECT_GE(peak, static_cast<int64_t>(5 * kMiB));
    // The quarter MiB of slack is for small allocations by the runtime.
    EXPECT_LT(peak, static_cast<int64_t>(5 * kMiB + kMiB / 4));
    // A refused request counts nothing.
    EXPECT_EQ(EngineHeap::Alloc(HeapBlockHeader::kSizeMask + 1, 16), nullptr);
    EXPECT_EQ(EngineHeap::EndPeakMeasure(), peak);
    // Stopped: later blocks leave the figure alone.
    void* d = EngineHeap::Alloc(16 * kMiB, 16);
    ASSERT_NE(d, nullptr);
    // Had the measurement still been running, d would have raised the sum to about 17 MiB.
    EXPECT_EQ(EngineHeap::GetMeasuredPeak(), peak);
    EngineHeap::Free(c);
    EngineHeap::Free(d);

    // A new measurement starts from 0 again.
    EngineHeap::BeginPeakMeasure();
    // A peak carried over from the first measurement would still read 5 MiB here.
    EXPECT_LT(EngineHeap::GetMeasuredPeak(), static_cast<int64_t>(kMiB));
    EngineHeap::EndPeakMeasure();
}

} // namespace engine_heap_test

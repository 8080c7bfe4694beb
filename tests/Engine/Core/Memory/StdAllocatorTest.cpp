/*
 * Checks where StdAllocator takes its memory from and that all of it goes back. Single elements
 * that fit a size class are expected from an ObjectPool; larger counts, large types and strongly
 * aligned types come from EngineHeap. The tests read the usage counters of the pools or the heap
 * before allocating and compare them again after releasing. The last test runs real standard
 * containers on the allocator, so its rebinding to node types is used as well.
 */
#include "Core/Memory/StdAllocator.h"

#include "Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

struct alignas(16) Aligned16 {
    unsigned char mBytes[16];
};
// Even a single element of this type is expected from the heap, unlike one of Aligned16.
struct alignas(64) Aligned64 {
    unsigned char mBytes[64];
};
struct Large {
    unsigned char mBytes[2000];
};

// Every member for each element family.
template class StdAllocator<int>;
template class StdAllocator<Aligned16>;
template class StdAllocator<Aligned64>;
template class StdAllocator<Large>;

namespace std_allocator_test {

uintptr_t Address(const void* block) {
    return reinterpret_cast<uintptr_t>(block);
}

// The bytes in use over all size-class pools.
uint64_t SizeClassUsedBytes() {
    // Many pairs of size and alignment lead to the same pool; the set keeps its bytes from being
    // added more than once.
    std::set<ObjectPool*> pools;
    for (uint64_t size = 1; size <= ObjectPool::kMaxSizeClass; ++size) {
        for (uint64_t alignment = 1; alignment <= ObjectPool::kPageAlignment; alignment *= 2) {
            // A pair that no pool serves gives null and is skipped.
            if (ObjectPool* pool = ObjectPool::FindForSize(size, alignment)) {
                pools.insert(pool);
            }
        }
    }
    uint64_t used = 0;
    for (ObjectPool* pool : pools) {
        used += pool->GetUsedBytes();
    }
    return used;
}

// Looks up the pool for T, then allocates two elements and expects the pool's usage to rise by two
// and fall back. A failed ASSERT leaves only this helper, not the calling test, so the later types
// are still checked; the trace shows which pool was meant.
template <class T>
void ExpectSingleFromPool(const char* poolName) {
    SCOPED_TRACE(poolName);
    ObjectPool* pool = ObjectPool::FindForSize(sizeof(T), alignof(T));
    ASSERT_NE(pool, nullptr);
    EXPECT_STREQ(pool->GetName(), poolName);
    StdAllocator<T> allocator;
    const uint64_t before = pool->GetUsedBytes();
    T* a = allocator.allocate(1);
    T* b = allocator.allocate(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Address(a) % alignof(T), 0u);
    EXPECT_EQ(Address(b) % alignof(T), 0u);
    // Usage is counted in whole pool elements, not in sizeof(T): a char takes up as much as an int
    // when both come from the same pool.
    EXPECT_EQ(pool->GetUsedBytes(), before + 2 * static_cast<uint64_t>(pool->GetElementSize()));
    allocator.deallocate(a, 1);
    allocator.deallocate(b, 1);
    EXPECT_EQ(pool->GetUsedBytes(), before);
}

TEST(StdAllocatorTest, SingleElementsComeFromTheSizeClassForTypeSizeAndAlignment) {
    ExpectSingleFromPool<char>("Block8");
    ExpectSingleFromPool<int>("Block8");
    // This type and the next two each hold 16 bytes where pointers have 8, but their alignments of
    // 4, 8 and 16 lead to three different pools.
    ExpectSingleFromPool<int[4]>("Block20");
    ExpectSingleFromPool<void* [2]>("Block24");
    ExpectSingleFromPool<Aligned16>("Block32");
    ExpectSingleFromPool<double[5]>("Block40");
}

TEST(StdAllocatorTest, OtherCountsAndUnpooledTypesComeFromTheEngineHeap) {
    {
        StdAllocator<int> allocator;
        const int64_t before = EngineHeap::GetBytesInUse();
        // Five ints are 20 bytes, small enough for a size class, yet a count other than one goes
        // to the heap.
        int* array = allocator.allocate(5);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(EngineHeap::GetBlockSize(array), 5 * sizeof(int));
        EXPECT_EQ(EngineHeap::GetBytesInUse(), before + static_cast<int64_t>(5 * sizeof(int)));
        // Standard allocator rules require the same count here as in allocate.
        allocator.deallocate(array, 5);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
    }
    {
        StdAllocator<Large> allocator;
        Large* one = allocator.allocate(1);
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(EngineHeap::GetBlockSize(one), sizeof(Large));
        allocator.deallocate(one, 1);
    }
    {
        StdAllocator<Aligned64> allocator;
        // One element and an array take the same route for this type, with blocks of 64 and 192
        // bytes.
        for (size_t count : {size_t{1}, size_t{3}}) {
            Aligned64* block = allocator.allocate(count);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(Address(block) % 64, 0u);
            EXPECT_EQ(EngineHeap::GetBlockSize(block), count * sizeof(Aligned64));
            allocator.deallocate(block, count);
        }
    }
    {
        StdAllocator<Aligned16> allocator;
        Aligned16* block = allocator.allocate(7);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Address(block) % 16, 0u);
        allocator.deallocate(block, 7);
    }
}

// The standard containers cannot take a null block: allocate throws where TryAllocate (the
// engine containers' entry) gives null, for a size that overflows and for one that no memory
// can serve, and nothing is held afterwards.
TEST(StdAllocatorTest, FailedAllocationsThrowForStandardContainersAndGiveNullToTheEngines) {
    const int64_t before = EngineHeap::GetBytesInUse();
    // The count itself fits in size_t, but multiplied by 16 bytes it comes to about twice
    // SIZE_MAX. The overflow has to be noticed before the product is used, or a wrapped size would
    // be requested.
    EXPECT_EQ(StdAllocator<Aligned16>::TryAllocate(SIZE_MAX / 8), nullptr);
    EXPECT_THROW(StdAllocator<Aligned16>().allocate(SIZE_MAX / 8), std::bad_array_new_length);
    // A petabyte: below every size limit, above what any machine gives.
    const size_t unservable = size_t{1} << 50;
    EXPECT_EQ(StdAllocator<char>::TryAllocate(unservable), nullptr);
    EXPECT_THROW(StdAllocator<char>().allocate(unservable), std::bad_alloc);

    std::vector<char, StdAllocator<char>> vector{'a', 'b'};
    // reserve gets its new block before touching the elements, so the exception leaves the
    // vector's contents in place.
    EXPECT_THROW(vector.reserve(unservable), std::bad_alloc);
    EXPECT_EQ(vector.size(), 2u); // left as it was
    EXPECT_EQ(vector[1], 'b');
    vector.clear();
    // clear keeps the capacity. The storage has to go now because the vector is still alive when
    // the heap usage is compared.
    vector.shrink_to_fit();
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

TEST(StdAllocatorTest, AllAllocatorsCompareEqual) {
    // Equal allocators promise that memory from one can be released through the other, even across
    // element types.
    EXPECT_TRUE(StdAllocator<int>() == StdAllocator<double>());
    EXPECT_FALSE(StdAllocator<int>() != StdAllocator<Large>());
    // Containers use this converting constructor to get an allocator for their internal nodes.
    StdAllocator<Aligned16> rebound{StdAllocator<int>()};
    EXPECT_TRUE(rebound == StdAllocator<int>());
}

TEST(StdAllocatorTest, StandardContainersWorkAndGiveEverythingBack) {
    // Read before the inner scope opens; the containers are destroyed at its end, before the final
    // comparison.
    const uint64_t usedBefore = SizeClassUsedBytes();
    {
        std::map<int, int, std::less<int>, StdAllocator<std::pair<const int, int>>> map;
        std::list<Aligned16, StdAllocator<Aligned16>> list;
        // Only the tree nodes use StdAllocator here; the strings keep their own default allocator
        // for long text.
        std::set<std::string, std::less<std::string>, StdAllocator<std::string>> set;
        std::vector<int, StdAllocator<int>> vector;
        std::deque<double, StdAllocator<double>> deque;
        for (int i = 0; i < 5000; ++i) {
            // 7 and 5000 share no factor, so the 5000 steps give 5000 different keys in scattered
            // order: i = 1 gives 7, i = 715 gives 5.
            map[i * 7 % 5000] = i;
            Aligned16 value{};
            // The byte wraps at 256, so the values repeat along the list.
            value.mBytes[0] = static_cast<unsigned char>(i);
            list.push_back(value);
            set.insert(std::to_string(i));
            vector.push_back(i);
            deque.push_front(i);
        }
        EXPECT_GT(SizeClassUsedBytes(), usedBefore);
        // Removes the even numbers, which leaves 2500 odd ones in the map and in the set.
        for (int i = 0; i < 5000; i += 2) {
            map.erase(i);
            set.erase(std::to_string(i));
        }
        list.remove_if([](const Aligned16& value) { return value.mBytes[0] % 3 == 0; });
        EXPECT_EQ(map.size(), 2500u);
        EXPECT_EQ(set.size(), 2500u);
        EXPECT_EQ(vector.size(), 5000u);
        // Each value went in at the front, so the last one pushed comes first.
        EXPECT_EQ(deque.front(), 4999.0);
        int expectedKey = 1;
        for (const auto& [key, value] : map) {
            EXPECT_EQ(key, expectedKey);
            // Repeats the formula that made the key: key 5 holds 715, and 715 * 7 = 5005 leaves 5.
            EXPECT_EQ(value * 7 % 5000, key);
            expectedKey += 2;
        }
        for (const Aligned16& value : list) {
            EXPECT_EQ(Address(&value) % 16, 0u);
            EXPECT_NE(value.mBytes[0] % 3, 0);
        }
    }
    EXPECT_EQ(SizeClassUsedBytes(), usedBefore);
}

} // namespace std_allocator_test

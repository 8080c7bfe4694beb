// GrowableArray: growth by doubling as values arrive, exact reservations, refused growth that
// leaves the array as it was, resizing with a fill value, moves and swaps.
#include "Core/Memory/GrowableArray.h"

#include "Core/Memory/EngineHeap.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

// The tests grow, shrink, move and swap arrays while watching size, capacity and the storage
// pointer, and call Validate to confirm that these still agree. Comparing the pointer before and
// after shows whether storage was kept, replaced or handed over. The accessor gives writable
// access to the private size, which the last test uses to break the rule Validate checks.
template <>
struct InvariantTestAccess<GrowableArrayBase> {
    static uint64_t& Size(GrowableArrayBase& array) { return array.mSize; }
};

namespace growable_array_test {

struct Entry {
    uint64_t mKey;
    uint32_t mValue;
};

TEST(GrowableArray, AppendingDoublesTheCapacityFromSixteen) {
    GrowableArray<Entry> array;
    EXPECT_TRUE(array.empty());
    // An array that has never grown owns no storage.
    EXPECT_EQ(array.data(), nullptr);
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_TRUE(array.Append(Entry{i * 3ull, i}));
        // Growth comes only when the array is full: the append at i = 16 finds 16 of 16 used and
        // doubles to 32, and the next steps come at 32 and 64.
        const uint64_t expected = i < 16 ? 16 : i < 32 ? 32 : i < 64 ? 64 : 128;
        ASSERT_EQ(array.capacity(), expected) << i;
        array.Validate();
    }
    ASSERT_EQ(array.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(array[i].mKey, i * 3ull);
        EXPECT_EQ(array[i].mValue, i);
    }
    EXPECT_EQ(array.back().mValue, 99u);
    EXPECT_EQ(array.end() - array.begin(), 100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.data()) % alignof(Entry), 0u);
}

TEST(GrowableArray, AppendingARunGrowsToWhatItNeeds) {
    GrowableArray<uint8_t> bytes;
    uint8_t run[100];
    for (int i = 0; i < 100; ++i) {
        run[i] = static_cast<uint8_t>(i);
    }
    ASSERT_TRUE(bytes.Append(run, 100));
    EXPECT_EQ(bytes.size(), 100u);
    EXPECT_EQ(bytes.capacity(), 100u); // more than doubling gives: exactly the need
    ASSERT_TRUE(bytes.Append(run, 10));
    // The need is 110, and doubling 100 gives 200, so the larger figure wins.
    EXPECT_EQ(bytes.capacity(), 200u);
    // The second run starts at index 100, so index 105 holds its element 5.
    EXPECT_EQ(bytes[105], 5);
    EXPECT_TRUE(bytes.Append(run, 0));
    EXPECT_EQ(bytes.size(), 110u);
    bytes.Validate();
}

TEST(GrowableArray, RefusedGrowthLeavesTheArrayAsItWas) {
    GrowableArray<uint64_t> array;
    ASSERT_TRUE(array.Append(7));
    // Storage, capacity and heap count are noted so that a partial change by a refused call shows
    // up.
    uint64_t* const storage = array.data();
    const uint64_t capacity = array.capacity();
    const int64_t inUse = EngineHeap::GetBytesInUse();
    // More than the heap can ever hand out, and a byte count that overflows.
    EXPECT_FALSE(array.Reserve(uint64_t{1} << 55));
    // Each value takes 8 bytes, so this byte count does not fit in 64 bits and must be caught
    // before the heap is asked.
    EXPECT_FALSE(array.Reserve(~uint64_t{0}));
    EXPECT_FALSE(array.Resize(uint64_t{1} << 60));
    EXPECT_EQ(EngineHeap::GetBytesInUse(), inUse);
    EXPECT_EQ(array.data(), storage);
    EXPECT_EQ(array.size(), 1u);
    EXPECT_EQ(array.capacity(), capacity);
    EXPECT_EQ(array[0], 7u);
    array.Validate();
}

TEST(GrowableArray, ResizeFillsNewValuesAndKeepsTheOld) {
    GrowableArray<int32_t> array;
    ASSERT_TRUE(array.Resize(5, -1));
    ASSERT_TRUE(array.Append(9));
    // Without a fill value the new elements are zero; the earlier -1 is not remembered.
    ASSERT_TRUE(array.Resize(8));
    const int32_t expected[] = {-1, -1, -1, -1, -1, 9, 0, 0};
    ASSERT_EQ(array.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(array[i], expected[i]) << i;
    }
    ASSERT_TRUE(array.Resize(2));
    EXPECT_EQ(array.size(), 2u);
    // Shrinking changes only the size and keeps the storage for later growth.
    EXPECT_GE(array.capacity(), 8u);
    array.Validate();
    array.Clear();
    EXPECT_TRUE(array.empty());
    EXPECT_NE(array.data(), nullptr); // Clear keeps the storage, Release frees it
    array.Validate();
    array.Release();
    array.Validate();
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(array.capacity(), 0u);
}

TEST(GrowableArray, MovesAndSwapsHandTheStorageOver) {
    GrowableArray<int32_t> first;
    ASSERT_TRUE(first.Append(1));
    int32_t* const storage = first.data();
    GrowableArray<int32_t> second(std::move(first));
    // The same address shows that the storage changed owner without copying, leaving the source
    // empty.
    EXPECT_EQ(second.data(), storage);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(first.data(), nullptr);

    GrowableArray<int32_t> third;
    ASSERT_TRUE(third.Append(2));
    ASSERT_TRUE(third.Append(3));
    // The original storage goes from second to third here, and the move below brings it back,
    // replacing the two-element array second held meanwhile.
    third.Swap(second);
    EXPECT_EQ(third.size(), 1u);
    EXPECT_EQ(second.size(), 2u);
    second = std::move(third);
    EXPECT_EQ(second.data(), storage);
    EXPECT_EQ(second[0], 1);
    first.Validate();
    second.Validate();
    third.Validate();
}

TEST(GrowableArray, ValidateFindsASizePastTheCapacity) {
    GrowableArray<int32_t> array;
    ASSERT_TRUE(array.Append(1));
    uint64_t& size = InvariantTestAccess<GrowableArrayBase>::Size(array);
    // This makes 17 values in room for 16.
    size = array.capacity() + 1;
    EXPECT_CHECK_FAILS(array.Validate(), "never passes the capacity");
    // Restores the true size so that the array is consistent when its destructor runs.
    size = 1;
}

} // namespace growable_array_test

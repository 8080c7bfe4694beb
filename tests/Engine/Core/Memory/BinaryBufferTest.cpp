/*
 * Exercises a byte buffer through its public calls and checks after them that size, contents,
 * alignment and block ownership agree. Most tests load a buffer with SetData, apply one operation,
 * then compare a copied-out byte vector or the block's address with what is expected. The rule
 * behind them is that the data pointer is null exactly when the size is 0. The last two tests call
 * Validate for that rule, first along a chain of operations on two shared buffers, then on a
 * buffer whose size was corrupted by hand.
 */
#include "Core/Memory/BinaryBuffer.h"

#include "Support/InvariantChecks.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

template <>
struct InvariantTestAccess<BinaryBuffer> {
    // Hands out a mutable reference to the size alone, so a test can make it disagree with the
    // data pointer, which the public calls do not allow.
    static int32_t& Size(BinaryBuffer& buffer) { return buffer.mDataSize; }
};

namespace {

std::vector<uint8_t> Bytes(const BinaryBuffer& buffer) {
    // An empty buffer has a null pointer, so it maps to an empty vector before any range is built
    // from it.
    const uint8_t* data = static_cast<const uint8_t*>(buffer.GetData());
    return data == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(data, data + buffer.GetDataSize());
}

void ExpectEmpty(const BinaryBuffer& buffer) {
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetDataSize(), 0);
}

TEST(BinaryBufferTest, SetDataCopiesOrZeroFills) {
    BinaryBuffer buffer;
    ExpectEmpty(buffer);
    ASSERT_TRUE(buffer.SetData(5, nullptr, 16));
    EXPECT_EQ(buffer.GetDataSize(), 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 16, 0u);
    EXPECT_EQ(Bytes(buffer), std::vector<uint8_t>(5, 0));

    const uint8_t source[] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(buffer.SetData(7, source, 64));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 64, 0u);
    EXPECT_EQ(Bytes(buffer), std::vector<uint8_t>(source, source + 7));

    // The source may be the buffer's own block.
    ASSERT_TRUE(buffer.SetData(3, static_cast<uint8_t*>(buffer.GetData()) + 4, 0));
    // The source began at offset 4 of {1..7}, giving 5, 6, 7. This holds only if the old block
    // stays readable until the copy is done.
    EXPECT_EQ(Bytes(buffer), (std::vector<uint8_t>{5, 6, 7}));
}

// Size 0 succeeds and a refused request fails; both leave the buffer empty.
TEST(BinaryBufferTest, EmptyAndRefusedSizesLeaveTheBufferEmpty) {
    const uint8_t source[] = {9, 9, 9};
    struct Case {
        int32_t mSize;
        int32_t mAlignment;
        bool mResult;
    };
    // Alignment 24 is refused because it is not a power of two.
    const Case cases[] = {{0, 16, true}, {-1, 16, false}, {INT32_MIN, 16, false}, {3, 24, false}};
    for (const Case& c : cases) {
        BinaryBuffer buffer;
        // Loaded first, so that ending up empty proves the old contents were dropped.
        ASSERT_TRUE(buffer.SetData(3, source, 16));
        EXPECT_EQ(buffer.SetData(c.mSize, source, c.mAlignment), c.mResult) << c.mSize << " " << c.mAlignment;
        ExpectEmpty(buffer);
    }
}

TEST(BinaryBufferTest, CopiesOwnTheirBytes) {
    BinaryBuffer original;
    const uint8_t source[] = {10, 20, 30};
    ASSERT_TRUE(original.SetData(3, source, 16));

    BinaryBuffer copy(original);
    EXPECT_NE(copy.GetData(), original.GetData());
    EXPECT_EQ(Bytes(copy), Bytes(original));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.GetData()) % 16, 0u);
    copy.Fill(0xAB);
    EXPECT_EQ(Bytes(copy), std::vector<uint8_t>(3, 0xAB));
    EXPECT_EQ(Bytes(original), std::vector<uint8_t>(source, source + 3));

    BinaryBuffer assigned;
    assigned = original;
    EXPECT_EQ(Bytes(assigned), Bytes(original));
    // Self-assignment must keep the bytes; releasing the target's block before reading the source
    // would lose them.
    assigned = assigned;
    EXPECT_EQ(Bytes(assigned), Bytes(original));

    const BinaryBuffer empty;
    BinaryBuffer emptyCopy(empty);
    ExpectEmpty(emptyCopy);
    assigned = empty;
    ExpectEmpty(assigned);
    emptyCopy.Fill(1); // nothing to fill
    ExpectEmpty(emptyCopy);
}

TEST(BinaryBufferTest, SwapAndMoveExchangeOwnership) {
    BinaryBuffer first;
    BinaryBuffer second;
    const uint8_t source[] = {1, 2};
    ASSERT_TRUE(first.SetData(2, source, 16));
    // Remembered so that each later check can tell a handed-over block from a copy with equal
    // bytes.
    const void* block = first.GetData();
    first.Swap(second);
    ExpectEmpty(first);
    EXPECT_EQ(second.GetData(), block);
    EXPECT_EQ(second.GetDataSize(), 2);

    BinaryBuffer moved(std::move(second));
    ExpectEmpty(second);
    EXPECT_EQ(moved.GetData(), block);
    first = std::move(moved);
    ExpectEmpty(moved);
    EXPECT_EQ(first.GetData(), block);
    first.Clear();
    ExpectEmpty(first);
}

// Every operation, including the refused ones, leaves the buffer valid.
TEST(BinaryBufferTest, EveryOperationKeepsTheInvariant) {
    const uint8_t source[] = {1, 2, 3, 4, 5, 6, 7, 8};
    BinaryBuffer buffer;
    BinaryBuffer other;
    // Order matters: the second step reads offset 2 of the first step's 8-byte block, and the
    // refused requests leave the buffer empty for the step that follows.
    const std::function<void()> steps[] = {
        [&] { buffer.SetData(8, source, 16); },
        [&] { buffer.SetData(3, static_cast<uint8_t*>(buffer.GetData()) + 2, 64); },
        [&] { buffer.SetData(-1, source, 16); },
        [&] { buffer.SetData(5, nullptr, 0); },
        [&] { buffer.SetData(4, source, 24); },
        [&] { buffer.SetData(6, source, 8); },
        [&] { other = buffer; },
        [&] { other.Swap(buffer); },
        [&] { buffer = std::move(other); },
        [&] { buffer.Fill(7); },
        [&] { buffer.SetData(0, source, 16); },
        [&] { buffer.Clear(); },
    };
    for (const auto& step : steps) {
        step();
        // Both are checked each time, since assignment, swap and move involve the two buffers.
        buffer.Validate();
        other.Validate();
    }
}

TEST(BinaryBufferTest, ValidateFindsASizeWithoutData) {
    BinaryBuffer buffer;
    InvariantTestAccess<BinaryBuffer>::Size(buffer) = 4;
    EXPECT_CHECK_FAILS(buffer.Validate(), "null exactly when the size is 0");
    // Restores the matching size before the destructor runs.
    InvariantTestAccess<BinaryBuffer>::Size(buffer) = 0;
}

} // namespace

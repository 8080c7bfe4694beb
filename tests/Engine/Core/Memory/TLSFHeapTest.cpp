/*
 * Tests a TLSFHeap laid over memory that the caller owns, checking above all that its used-byte
 * count follows the live blocks through allocation, resize, refusal and release. The fixture sets
 * up a fresh heap for each test and validates it again at the end, so a test has to leave both the
 * blocks and the count consistent. Expected counts start from the 8 bytes an empty heap reports
 * and add usable size plus 16 per live block. Heaps that were never set up, or whose setup was
 * refused, are built without the fixture.
 */
#include "Core/Memory/TLSFHeap.h"

#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Hands out a writable reference to the private count, so a test can falsify it and put it back.
template <>
struct InvariantTestAccess<TLSFHeap> {
    static uint64_t& UsedBytes(TLSFHeap& heap) { return heap.mUsedBytes; }
};

namespace {

// The control structure lies inside this range too, so blocks get less than 64 KiB.
constexpr uint64_t kHeapBytes = 64 * 1024;

class TLSFHeapTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mHeap.Init(7, Start(), End())); }
    // Every test leaves the heap valid.
    void TearDown() override { mHeap.Validate(); }
    char* Start() { return reinterpret_cast<char*>(mWords.get()); }
    char* End() { return Start() + kHeapBytes; }

    // Declared before the heap, so the heap is done with it before it goes.
    std::unique_ptr<uint64_t[]> mWords{new uint64_t[kHeapBytes / 8]};
    TLSFHeap mHeap;
};

TEST_F(TLSFHeapTest, CountsEveryLiveBlockAsUsableSizePlus16) {
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u);
    void* a = mHeap.Alloc(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mHeap.GetBlockSize(a), 24u);
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u + 24 + 16);
    void* b = mHeap.Alloc(1000);
    // 1000 is already a multiple of 8, so b adds 1000 + 16 = 1016; a's 40 is its 24 usable bytes
    // plus 16.
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u + 40 + 1016);
    void* c = mHeap.AllocAligned(256, 100);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 256, 0u);
    // Read back rather than fixed: 100 rounds up to 104, but an aligned block may come out larger.
    const uint64_t cSize = mHeap.GetBlockSize(c);
    EXPECT_GE(cSize, 104u);
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u + 40 + 1016 + cSize + 16);
    EXPECT_FLOAT_EQ(mHeap.GetFillRatio(), static_cast<float>(mHeap.GetUsedBytes()) / kHeapBytes);
    mHeap.Validate();

    mHeap.Free(b);
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u + 40 + cSize + 16);
    mHeap.Free(nullptr);
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u + 40 + cSize + 16);
    mHeap.Free(a);
    mHeap.Free(c);
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u);
}

TEST_F(TLSFHeapTest, ReallocChangesTheCountByTheSizeDifference) {
    void* block = mHeap.Realloc(nullptr, 100); // an allocation
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u + 104 + 16);
    std::memset(block, 0x3C, 100);

    block = mHeap.Realloc(block, 5000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u + 5000 + 16);
    // Byte 99 is the last one written, so the contents must survive whether the block grew in
    // place or moved.
    EXPECT_EQ(static_cast<unsigned char*>(block)[99], 0x3C);

    block = mHeap.Realloc(block, 200);
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u + 200 + 16);

    // A refused resize leaves the block live, so it stays counted.
    EXPECT_EQ(mHeap.Realloc(block, kHeapBytes * 2), nullptr);
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u + 200 + 16);
    EXPECT_EQ(mHeap.GetBlockSize(block), 200u);
    mHeap.Validate();

    // Null is also what a refused resize returns; the count falling back to 8 shows that the block
    // was really freed.
    EXPECT_EQ(mHeap.Realloc(block, 0), nullptr); // a release
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u);
}

TEST_F(TLSFHeapTest, FullHeapReturnsNull) {
    std::vector<void*> blocks;
    // Each block costs 1016 bytes, so 65536 bytes could hold 64 at most, less what the control
    // structure takes.
    while (void* block = mHeap.Alloc(1000)) {
        blocks.push_back(block);
    }
    EXPECT_GT(blocks.size(), 50u);
    EXPECT_EQ(mHeap.AllocAligned(64, 1000), nullptr);
    EXPECT_LT(mHeap.GetFillRatio(), 1.0f);
    // Stricter than the block count above: 51 blocks of exactly 1000 bytes give 51824 / 65536,
    // about 0.79, so a 52nd is needed.
    EXPECT_GT(mHeap.GetFillRatio(), 0.8f);
    mHeap.Validate();
    for (void* block : blocks) {
        mHeap.Free(block);
    }
    EXPECT_EQ(mHeap.GetUsedBytes(), 8u);
}

TEST_F(TLSFHeapTest, ContainsCoversExactlyTheBlock) {
    // The range is half-open and purely by address: the start counts although no block begins
    // there, the end does not.
    EXPECT_TRUE(mHeap.Contains(Start()));
    EXPECT_TRUE(mHeap.Contains(End() - 1));
    EXPECT_FALSE(mHeap.Contains(End()));
    EXPECT_FALSE(mHeap.Contains(Start() - 1));
    EXPECT_FALSE(mHeap.Contains(nullptr));
    void* block = mHeap.Alloc(10);
    EXPECT_TRUE(mHeap.Contains(block));
    mHeap.Free(block);
    int local = 0;
    EXPECT_FALSE(mHeap.Contains(&local));
}

// A block the heap did not count, taken from its pool behind its back.
TEST_F(TLSFHeapTest, ValidateFindsACountThatMissesABlock) {
    void* block = mHeap.Alloc(64);
    ASSERT_NE(block, nullptr);
    void* uncounted = mHeap.Alloc(64);
    ASSERT_NE(uncounted, nullptr);
    uint64_t& used = InvariantTestAccess<TLSFHeap>::UsedBytes(mHeap);
    const uint64_t saved = used;
    // Takes off exactly what the second allocation added, as if it had never been counted.
    used -= mHeap.GetBlockSize(uncounted) + 16;
    EXPECT_CHECK_FAILS(mHeap.Validate(), "the used-byte count is not that of the live blocks");
    // Must come before the frees, which lower the count again, and before the validation in
    // TearDown.
    used = saved;
    mHeap.Free(uncounted);
    mHeap.Free(block);
}

TEST(TLSFHeapSetupTest, EmptyOrRefusedHeapServesNothing) {
    std::unique_ptr<uint64_t[]> words(new uint64_t[1024]);
    char* start = reinterpret_cast<char*>(words.get());

    TLSFHeap empty;
    EXPECT_FALSE(empty.Contains(start));
    EXPECT_EQ(empty.Alloc(8), nullptr);
    EXPECT_EQ(empty.GetFillRatio(), 0.0f);

    // Misaligned memory and memory too small for a pool are refused with TLSF's texts.
    TLSFHeap misaligned;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(misaligned.Init(0, start + 1, start + 8192));
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(misaligned.Alloc(8), nullptr);
    EXPECT_FALSE(misaligned.Contains(start + 100));

    TLSFHeap tooSmall;
    testing::internal::CaptureStdout();
    // The control structure fits, but the 32 bytes after it are below the 0x28 (40) a pool needs.
    EXPECT_FALSE(tooSmall.Init(0, start, start + Tlsf::kControlSize + 32));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tlsf_add_pool: Memory size must be between 0x28 and 0x100000000 bytes.\n");
    EXPECT_EQ(tooSmall.Alloc(8), nullptr);
    EXPECT_EQ(tooSmall.Realloc(nullptr, 8), nullptr);
    // 0, not the 8 of an empty working heap: a refused setup counts nothing.
    EXPECT_EQ(tooSmall.GetUsedBytes(), 0u);

    TLSFHeap reversed;
    EXPECT_FALSE(reversed.Init(0, start + 8192, start));
}

} // namespace

/*
 * Exercises ScratchBuffer against a 1024-byte scratch area that the fixture creates for the
 * running thread. Each test takes blocks and then compares the thread's mark, an offset from the
 * start of the area, with the place where the block should begin or end. Blocks that the area
 * cannot serve are expected from the heap, with a mark of -1. Buffers that share the area have to
 * be freed in reverse order, because a free sets the thread's top back to the mark the buffer
 * stored.
 */
#include "Core/Memory/ScratchBuffer.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/Thread.h"
#include "Core/Thread/ThreadScratch.h"
#include "Engine/Core/Thread/ThreadTestSupport.h"
#include "Support/InvariantChecks.h"

#include <cstdint>
#include <cstring>

namespace scratch_buffer_test {

constexpr uint64_t kAreaSize = 1024;

class ScratchBufferTest : public ThreadRegistryTest {
protected:
    void SetUp() override {
        ThreadRegistryTest::SetUp();
        ThreadScratchCreate(kAreaSize);
        ASSERT_EQ(ThreadScratchGetFree(), kAreaSize);
        // The context is dereferenced here, so the base SetUp has to run first and leave this
        // thread with one.
        mBase = Thread::GetCurrentContext()->mScratch.mpBase;
    }

    // The range is half open: the address just past the last byte counts as outside, like a heap
    // block.
    bool InArea(const void* block) const {
        const unsigned char* p = static_cast<const unsigned char*>(block);
        return p >= mBase && p < mBase + kAreaSize;
    }

    unsigned char* mBase = nullptr;
};

// Freed in reverse order, buffers give back everything, alignment gaps included.
TEST_F(ScratchBufferTest, ReverseOrderFreesRestoreTheTop) {
    // Three bytes at alignment 1 leave the top at 3, so the aligned request that follows has to
    // skip some bytes first.
    ASSERT_NE(ThreadScratchAlloc(3, 1), nullptr);
    const int32_t initial = ThreadScratchGetMark();
    ScratchBuffer first;
    ScratchBuffer second;
    void* a = first.Alloc(10, 16);
    void* b = second.Alloc(100, 32);
    ASSERT_TRUE(InArea(a));
    ASSERT_TRUE(InArea(b));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
    // The buffer's mark is the top before the alignment gap, not the offset of its block. If the
    // area starts on a 32-byte boundary, a lies at 16 while the mark is 3; a ends at 26 and b
    // starts at 32.
    EXPECT_EQ(first.GetMark(), initial);
    EXPECT_EQ(first.GetSize(), 10);
    std::memset(a, 1, 10);
    std::memset(b, 2, 100);
    EXPECT_EQ(second.GetMark(), static_cast<unsigned char*>(a) + 10 - mBase);
    first.Validate();
    second.Validate();

    second.Free();
    second.Validate();
    // The top returns to the end of a, so the gap in front of b is released together with b.
    EXPECT_EQ(ThreadScratchGetMark(), static_cast<unsigned char*>(a) + 10 - mBase);
    first.Free();
    EXPECT_EQ(ThreadScratchGetMark(), initial);
    EXPECT_EQ(first.GetData(), nullptr);
    EXPECT_EQ(first.GetSize(), 0);
    EXPECT_EQ(first.GetMark(), -1);
    first.Free(); // nothing when empty
    EXPECT_EQ(ThreadScratchGetMark(), initial);
    first.Validate();
}

TEST_F(ScratchBufferTest, DestructorReleasesTheBlock) {
    {
        ScratchBuffer buffer;
        ASSERT_TRUE(InArea(buffer.Alloc(64, 8)));
        EXPECT_EQ(ThreadScratchGetMark(), 64);
    }
    EXPECT_EQ(ThreadScratchGetMark(), 0);
}

// A block larger than the free space comes from the heap and leaves the scratch top alone.
TEST_F(ScratchBufferTest, LargerThanTheFreeSpaceComesFromTheHeap) {
    // This leaves 1000 bytes free, so the request for 1024 cannot fit although it equals the size
    // of the whole area.
    ASSERT_NE(ThreadScratchAlloc(24, 1), nullptr);
    ScratchBuffer buffer;
    const int32_t size = static_cast<int32_t>(kAreaSize);
    void* block = buffer.Alloc(size, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(InArea(block));
    // A mark of -1 goes with a heap block as well as with an empty buffer; only GetData tells the
    // two apart.
    EXPECT_EQ(buffer.GetMark(), -1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    EXPECT_EQ(EngineHeap::GetBlockSize(block), kAreaSize);
    std::memset(block, 0xEE, kAreaSize);
    EXPECT_EQ(ThreadScratchGetMark(), 24);
    buffer.Validate();
    buffer.Free();
    EXPECT_EQ(ThreadScratchGetMark(), 24);
}

TEST_F(ScratchBufferTest, LockedAreaOrNoContextFallsBackToTheHeap) {
    ASSERT_NE(ThreadScratchLock(), nullptr);
    {
        ScratchBuffer buffer;
        void* block = buffer.Alloc(16, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(InArea(block));
        EXPECT_EQ(buffer.GetMark(), -1);
    }
    ThreadScratchUnlock();

    void* block = nullptr;
    // Starts at 0 so that the -1 expected below can only come from the lambda. The block is
    // already released by then, so its address is compared but never read.
    int32_t mark = 0;
    RunOnForeignThread([&] {
        ScratchBuffer buffer;
        block = buffer.Alloc(16, 16);
        mark = buffer.GetMark();
    });
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(mark, -1);
}

TEST_F(ScratchBufferTest, RefusedRequestsChangeNothing) {
    ScratchBuffer buffer;
    EXPECT_EQ(buffer.Alloc(0, 16), nullptr);
    EXPECT_EQ(buffer.Alloc(-5, 16), nullptr);
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(ThreadScratchGetMark(), 0);

    void* block = buffer.Alloc(8, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(buffer.Alloc(8, 8), nullptr); // already holding a block
    EXPECT_EQ(buffer.GetData(), block);
    EXPECT_EQ(buffer.GetSize(), 8);
    EXPECT_EQ(ThreadScratchGetMark(), 8);

    ScratchBuffer misaligned;
    // An alignment of 24 is not a power of two.
    EXPECT_EQ(misaligned.Alloc(8, 24), nullptr); // neither the area nor the heap takes it
    EXPECT_EQ(ThreadScratchGetMark(), 8);
    buffer.Validate();
    misaligned.Validate();
}

// A block of the area whose mark lies above the thread's top has outlived a mark set back.
TEST_F(ScratchBufferTest, ValidateFindsABlockAboveTheTop) {
    ScratchBuffer buffer;
    ASSERT_TRUE(InArea(buffer.Alloc(32, 8)));
    // Pulls the top to 0 under a live block that covers bytes 0 to 32.
    ThreadScratchSetMark(0);
    EXPECT_CHECK_FAILS(buffer.Validate(), "lies between its mark and the thread's top");
    // Raises the top to 32 again, so that the buffer's destructor finds its block below the top.
    ASSERT_NE(ThreadScratchAlloc(32, 8), nullptr);
}

} // namespace scratch_buffer_test

#include "Core/Memory/K4Allocators.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/Thread.h"
#include "Core/Thread/ThreadScratch.h"
#include "Engine/Core/Thread/ThreadTestSupport.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace k4_allocators_test {

constexpr uint64_t kAreaSize = 256;

// Blocks come from the engine heap and go back there: the heap's byte count sees both.
TEST(K4HeapAllocatorTest, AllocAndFreeGoThroughTheEngineHeap) {
    std::unique_ptr<K4HeapAllocator> allocator = std::make_unique<K4HeapAllocator>();
    const int64_t before = EngineHeap::GetBytesInUse();
    void* block = allocator->Alloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(EngineHeap::GetBlockSize(block), 100u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    std::memset(block, 0xAB, 100);
    allocator->Free(block);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);

    // A negative size is refused, never read as a huge unsigned one; null frees nothing.
    EXPECT_EQ(allocator->Alloc(-1), nullptr);
    allocator->Free(nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

class K4FastTempAllocatorTest : public ThreadRegistryTest {
protected:
    void SetUp() override {
        ThreadRegistryTest::SetUp();
        ThreadScratchCreate(kAreaSize);
        ASSERT_EQ(ThreadScratchGetFree(), kAreaSize);
        mBase = Thread::GetCurrentContext()->mScratch.mpBase;
    }

    unsigned char* mBase = nullptr;
};

TEST_F(K4FastTempAllocatorTest, CutsFourByteAlignedBlocksFromTheThreadsArea) {
    K4FastTempAllocator allocator;
    auto* first = static_cast<unsigned char*>(allocator.Alloc(3));
    auto* second = static_cast<unsigned char*>(allocator.Alloc(8));
    ASSERT_EQ(first, mBase);
    // The 3-byte block is followed by padding to the next multiple of 4.
    EXPECT_EQ(second, mBase + 4);
    EXPECT_EQ(ThreadScratchGetMark(), 12);

    // A block that does not fit, or a negative size, gives null and leaves the top alone.
    EXPECT_EQ(allocator.Alloc(static_cast<int>(kAreaSize)), nullptr);
    EXPECT_EQ(allocator.Alloc(-4), nullptr);
    EXPECT_EQ(ThreadScratchGetMark(), 12);
    ThreadScratchLock();
    EXPECT_EQ(allocator.Alloc(4), nullptr);
    ThreadScratchUnlock();
}

TEST_F(K4FastTempAllocatorTest, FreeChangesNothingWhateverThePointer) {
    K4FastTempAllocator allocator;
    void* block = allocator.Alloc(16);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 16);
    const int32_t mark = ThreadScratchGetMark();
    int onStack = 0;
    void* const pointers[] = {block, nullptr, &onStack, mBase + 200,
                              reinterpret_cast<void*>(uintptr_t{0x10})};
    for (void* pointer : pointers) {
        allocator.Free(pointer);
        EXPECT_EQ(ThreadScratchGetMark(), mark);
    }
    EXPECT_EQ(static_cast<unsigned char*>(block)[15], 0x5A);
    // The next block follows the freed one: nothing was given back.
    EXPECT_EQ(allocator.Alloc(4), static_cast<unsigned char*>(block) + 16);
}

TEST_F(K4FastTempAllocatorTest, NullWithoutAnArea) {
    ThreadScratchDestroy();
    K4FastTempAllocator allocator;
    EXPECT_EQ(allocator.Alloc(4), nullptr);
}

} // namespace k4_allocators_test

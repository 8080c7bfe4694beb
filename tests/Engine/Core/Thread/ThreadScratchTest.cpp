/*
 * Checks the scratch area of a thread: a block of memory handed out from the bottom up, where
 * setting the top back to an earlier mark releases what lies above it. The functions take no area
 * argument and work on the calling thread's own, so the fixture creates one on the test's thread
 * and the tests compare returned addresses and marks with its base. Requests that cannot be met
 * must return null and leave the top where it was. The last tests cover a thread without a context
 * and the checks of Validate.
 */
#include "Core/Thread/ThreadScratch.h"

#include "Core/Memory/AsanPoison.h"
#include "Core/Thread/Thread.h"
#include "Engine/Core/Thread/ThreadTestSupport.h"
#include "Support/InvariantChecks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace thread_scratch_test {

constexpr uint64_t kAreaSize = 4096;

class ThreadScratch : public ThreadRegistryTest {
protected:
    void SetUp() override {
        ThreadRegistryTest::SetUp();
        ThreadScratchCreate(kAreaSize);
        // Points at the area's record inside the context, not at its memory, so it can still be
        // read after ThreadScratchDestroy has set the base to null.
        mArea = &Thread::GetCurrentContext()->mScratch;
        ASSERT_NE(mArea->mpBase, nullptr);
    }
    // Every test leaves the area valid, whatever it asked of it.
    void TearDown() override {
        Validate(*mArea);
        ThreadRegistryTest::TearDown();
    }

    // Reads the base afresh on each call, as destroying the area changes it.
    unsigned char* Base() const { return mArea->mpBase; }

    ThreadScratchArea* mArea = nullptr;
};

TEST_F(ThreadScratch, AreaIsMadeOnceAndAligned) {
    EXPECT_EQ(mArea->mSize, kAreaSize);
    EXPECT_EQ(mArea->mTop, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Base()) % 32, 0u);
    EXPECT_EQ(ThreadScratchGetFree(), kAreaSize);

    unsigned char* base = Base();
    ThreadScratchCreate(kAreaSize * 2); // the thread has an area already
    EXPECT_EQ(mArea->mpBase, base);
    EXPECT_EQ(mArea->mSize, kAreaSize);

    ThreadScratchDestroy();
    EXPECT_EQ(mArea->mpBase, nullptr);
    EXPECT_EQ(mArea->mSize, 0u);
    // Without an area the calls must still answer: null for a block or a lock, 0 for the free
    // space.
    EXPECT_EQ(ThreadScratchAlloc(1, 1), nullptr);
    EXPECT_EQ(ThreadScratchGetFree(), 0u);
    EXPECT_EQ(ThreadScratchLock(), nullptr);
    EXPECT_FALSE(ThreadScratchIsLocked());

    // Sizes outside 1..2^31-1 make no area: offsets and marks are signed 32-bit values.
    ThreadScratchCreate(0);
    EXPECT_EQ(mArea->mpBase, nullptr);
    ThreadScratchCreate(kThreadScratchMaxSize + 1);
    EXPECT_EQ(mArea->mpBase, nullptr);
}

TEST_F(ThreadScratch, AllocAlignsTheAddress) {
    ASSERT_EQ(ThreadScratchAlloc(100, 1), Base());
    EXPECT_EQ(ThreadScratchGetMark(), 100);
    // Offset 100 is rounded up to 128, and the one byte moves the top to 129.
    EXPECT_EQ(ThreadScratchAlloc(1, 32), Base() + 128);
    EXPECT_EQ(ThreadScratchGetMark(), 129);

    // Alignments above the area's own 32 bytes align the address, not the offset.
    ThreadScratchSetMark(100);
    // The base is known to be a multiple of 32, not of 64. If it is a multiple of 64, the block
    // lands at offset 128; if not, at 160. Both lie in the range from 100 to 163 checked below.
    unsigned char* block = static_cast<unsigned char*>(ThreadScratchAlloc(1, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    EXPECT_GE(block, Base() + 100);
    EXPECT_LT(block, Base() + 164);
    EXPECT_EQ(ThreadScratchGetMark(), block - Base() + 1);

    // A request of 0 bytes returns the aligned position; alignment 0 counts as 1.
    ThreadScratchSetMark(3);
    // The request takes no bytes, but the padding stays: the top moves from 3 to 16.
    EXPECT_EQ(ThreadScratchAlloc(0, 16), Base() + 16);
    EXPECT_EQ(ThreadScratchGetMark(), 16);
    EXPECT_EQ(ThreadScratchAlloc(5, 0), Base() + 16);
    EXPECT_EQ(ThreadScratchGetMark(), 21);

    // An alignment that is not a power of two is refused.
    EXPECT_EQ(ThreadScratchAlloc(1, 24), nullptr);
    EXPECT_EQ(ThreadScratchGetMark(), 21);
}

TEST_F(ThreadScratch, RequestsFitExactlyOrAreRefused) {
    ASSERT_NE(ThreadScratchAlloc(10, 1), nullptr);
    const uint32_t free = ThreadScratchGetFree();
    ASSERT_EQ(free, kAreaSize - 10);

    // One byte more than is free: 4087 bytes with 4086 left.
    EXPECT_EQ(ThreadScratchAlloc(free + 1, 1), nullptr);
    EXPECT_EQ(ThreadScratchGetMark(), 10);
    // The padding counts: 4086 bytes fit at offset 10 but not at 16.
    EXPECT_EQ(ThreadScratchAlloc(free, 16), nullptr);
    // From offset 16 only 4080 bytes remain, and the refused request must not keep its 6 bytes of
    // padding.
    EXPECT_EQ(ThreadScratchGetMark(), 10);
    // Adding this size to the top of 10 in 64 bits would wrap round to 9 and look as if it fitted.
    EXPECT_EQ(ThreadScratchAlloc(UINT64_MAX, 1), nullptr);
    // This is a power of two, so it is the distance to the next aligned address that makes the
    // request fail.
    EXPECT_EQ(ThreadScratchAlloc(1, uint64_t{1} << 62), nullptr);
    EXPECT_EQ(ThreadScratchGetMark(), 10);

    void* block = ThreadScratchAlloc(free, 1);
    ASSERT_EQ(block, Base() + 10);
    // Writes every byte granted, so with address checking on, a part left poisoned would be
    // reported.
    std::memset(block, 0x5A, free);
    EXPECT_EQ(ThreadScratchGetFree(), 0u);
    EXPECT_EQ(ThreadScratchAlloc(1, 1), nullptr);
    // A request of 0 bytes still succeeds in a full area. The pointer is one past the end and must
    // not be read or written through.
    EXPECT_EQ(ThreadScratchAlloc(0, 1), Base() + kAreaSize);
}

TEST_F(ThreadScratch, LockedAreaRefusesRequests) {
    ASSERT_NE(ThreadScratchAlloc(40, 1), nullptr);
    char* text = static_cast<char*>(ThreadScratchLock());
    ASSERT_EQ(text, reinterpret_cast<char*>(Base() + 40));
    EXPECT_TRUE(ThreadScratchIsLocked());
    std::memset(text, 'x', kAreaSize - 40); // the owner may write the whole free space
    EXPECT_EQ(ThreadScratchAlloc(1, 1), nullptr);
    // 4056 bytes lie above the top, but a locked area reports none of them as free.
    EXPECT_EQ(ThreadScratchGetFree(), 0u);
    EXPECT_EQ(ThreadScratchGetMark(), 40);

    ThreadScratchUnlock();
    EXPECT_FALSE(ThreadScratchIsLocked());
    EXPECT_EQ(ThreadScratchGetFree(), kAreaSize - 40);
    // The lock took no space: the next block starts where the locked text did.
    EXPECT_EQ(ThreadScratchAlloc(1, 1), Base() + 40);
}

TEST_F(ThreadScratch, ScopesRestoreTheTop) {
    ASSERT_NE(ThreadScratchAlloc(7, 1), nullptr);
    {
        ThreadScratchScope outer;
        EXPECT_EQ(outer.GetMark(), 7);
        // The top goes from 7 to 16 for the alignment and then to 116, the value the inner scope
        // has to restore.
        ASSERT_NE(ThreadScratchScopeAlloc(outer, 100, 16), nullptr);
        {
            ThreadScratchScope inner;
            ASSERT_NE(ThreadScratchScopeAlloc(inner, 300, 64), nullptr);
            // A plain request made inside a scope is released with it, just like one made through
            // the scope.
            ASSERT_NE(ThreadScratchAlloc(3, 1), nullptr);
        }
        EXPECT_EQ(ThreadScratchGetMark(), 116);
    }
    EXPECT_EQ(ThreadScratchGetMark(), 7);
}

TEST_F(ThreadScratch, MarksOutsideTheAreaAreIgnored) {
    ASSERT_NE(ThreadScratchAlloc(50, 1), nullptr);
    ThreadScratchSetMark(-1);
    EXPECT_EQ(ThreadScratchGetMark(), 50);
    ThreadScratchSetMark(static_cast<int32_t>(kAreaSize) + 1);
    EXPECT_EQ(ThreadScratchGetMark(), 50);
    Validate(*mArea);
    // A mark equal to the size is valid and means a full area. It also shows that a mark may move
    // the top up, here from 50 to 4096.
    ThreadScratchSetMark(static_cast<int32_t>(kAreaSize));
    EXPECT_EQ(ThreadScratchGetFree(), 0u);
}

TEST_F(ThreadScratch, FailureSumsAreTakenAndZeroed) {
    ThreadRecordFailedHeapBytes(100);
    ThreadRecordFailedHeapBytes(28);
    // 5 * 2^30 does not fit in 32 bits, so the device sum has to be kept and returned in 64.
    ThreadRecordFailedDeviceBytes(int64_t{5} << 30);
    ThreadRecordFailedDeviceBytes(7);
    EXPECT_EQ(ThreadTakeFailedHeapBytes(), 128);
    EXPECT_EQ(ThreadTakeFailedHeapBytes(), 0);
    EXPECT_EQ(ThreadTakeFailedDeviceBytes(), (int64_t{5} << 30) + 7);
    EXPECT_EQ(ThreadTakeFailedDeviceBytes(), 0);

    // The heap sum is reported in 32 bits without wrapping; the sums never overflow.
    ThreadRecordFailedHeapBytes(int64_t{3} << 30);
    EXPECT_EQ(ThreadTakeFailedHeapBytes(), std::numeric_limits<int32_t>::max());
    ThreadRecordFailedDeviceBytes(std::numeric_limits<int64_t>::max());
    // The sum is at its limit already, and adding to it must leave it there instead of wrapping to
    // a negative number.
    ThreadRecordFailedDeviceBytes(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(ThreadTakeFailedDeviceBytes(), std::numeric_limits<int64_t>::max());
}

TEST_F(ThreadScratch, ThreadWithoutContextHasNoArea) {
    struct Answers {
        // Each start value differs from the expected answer, so a call that was skipped would
        // show.
        void* mAlloc = reinterpret_cast<void*>(1);
        void* mLock = reinterpret_cast<void*>(1);
        int32_t mMark = -1;
        uint32_t mFree = 1;
        int32_t mHeapTaken = -1;
        int64_t mDeviceTaken = -1;
        bool mContextAfterCreate = true;
    } answers;
    RunOnForeignThread([&] {
        // Creating an area does not give the thread a context, so the calls after it find nothing
        // to work on.
        ThreadScratchCreate(kAreaSize);
        answers.mContextAfterCreate = Thread::GetCurrentContext() != nullptr;
        answers.mAlloc = ThreadScratchAlloc(1, 1);
        answers.mLock = ThreadScratchLock();
        answers.mMark = ThreadScratchGetMark();
        answers.mFree = ThreadScratchGetFree();
        ThreadRecordFailedHeapBytes(10);
        // The 10 bytes recorded just before are dropped, as there is no context to keep the sum
        // in.
        answers.mHeapTaken = ThreadTakeFailedHeapBytes();
        answers.mDeviceTaken = ThreadTakeFailedDeviceBytes();
        // These three return nothing to check; the test is that they come back on a thread without
        // an area.
        ThreadScratchSetMark(0);
        ThreadScratchUnlock();
        ThreadScratchDestroy();
    });
    EXPECT_FALSE(answers.mContextAfterCreate);
    EXPECT_EQ(answers.mAlloc, nullptr);
    EXPECT_EQ(answers.mLock, nullptr);
    EXPECT_EQ(answers.mMark, 0);
    EXPECT_EQ(answers.mFree, 0u);
    EXPECT_EQ(answers.mHeapTaken, 0);
    EXPECT_EQ(answers.mDeviceTaken, 0);
}

#if defined(ENGINE_ASAN)
// A block used after its mark was set back is reported.
TEST_F(ThreadScratch, ReleasedBlocksArePoisoned) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            volatile unsigned char* block = static_cast<unsigned char*>(ThreadScratchAlloc(16, 16));
            block[0] = 1;
            ThreadScratchSetMark(0);
            block[0] = 2;
        },
        "use-after-poison");
}
#endif

TEST_F(ThreadScratch, ValidateFindsATopPastTheEnd) {
    // Breaks a copy, because TearDown validates the real area.
    ThreadScratchArea broken = *mArea;
    broken.mTop = broken.mSize + 1;
    EXPECT_CHECK_FAILS(Validate(broken), "the top lies in the area");
    // Puts the top back in range first, so the null base with a size of 4096 is the one rule
    // broken.
    broken.mTop = 0;
    broken.mpBase = nullptr;
    EXPECT_CHECK_FAILS(Validate(broken), "the base is null exactly when the size is 0");
}

} // namespace thread_scratch_test

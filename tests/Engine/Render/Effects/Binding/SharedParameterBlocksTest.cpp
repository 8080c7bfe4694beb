#include "Render/Effects/Binding/SharedParameterBlocks.h"

#include "EffectTestSupport.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using effect_test::DeviceFixture;
using Data = std::array<uint8_t, 128>;

Data DataOf(uint32_t value) {
    Data data{};
    std::memcpy(data.data(), &value, sizeof(value));
    return data;
}

class SharedParameterBlocksTest : public testing::Test {
protected:
    SharedParameterBlocksTest() : mFixture(true) {
        SharedParameterBlocks::Create();
        mpBlocks = SharedParameterBlocks::Get();
        EffectParameterMask mask;
        mask.Set(eEffectParameter_BufferInstance);
        mpGroup = EffectParameterGroup::AllocateForMask(mFixture.mHeap, mask);
    }
    ~SharedParameterBlocksTest() override { SharedParameterBlocks::Destroy(); }

    bool Acquire(SharedParameterSlot& handle, const Data& data) {
        return mpBlocks->Acquire(handle, *mpGroup, *mFixture.mpContext, data.data());
    }
    K4EffectParameterBuffer* BoundBuffer() const {
        const EffectParameterGroup::Entry* entry = mpGroup->FindEntry(eEffectParameter_BufferInstance);
        return reinterpret_cast<K4EffectParameterBuffer*>(
            static_cast<uintptr_t>(mpGroup->GetSlot(*entry).mFirst));
    }
    uint64_t BoundOffset() const {
        return mpGroup->GetSlot(*mpGroup->FindEntry(eEffectParameter_BufferInstance)).mSecond;
    }

    DeviceFixture mFixture;
    SharedParameterBlocks* mpBlocks = nullptr;
    EffectParameterGroup* mpGroup = nullptr;
};

TEST(SharedParameterBlocksHashTest, FnvOneFromZero) {
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(0u, SharedParameterBlocks::Hash(bytes, 0));
    EXPECT_EQ(1u, SharedParameterBlocks::Hash(bytes, 1));
    EXPECT_EQ(16777619u ^ 2u, SharedParameterBlocks::Hash(bytes, 2));
    EXPECT_EQ((16777617u * 16777619u) ^ 3u, SharedParameterBlocks::Hash(bytes, 3));
}

TEST_F(SharedParameterBlocksTest, EqualDataShareOneSlotUploadedOnce) {
    EXPECT_EQ(64u, SharedParameterBlocks::GetStrideWords()); // 32 words rounded up to 64
    SharedParameterSlot first;
    SharedParameterSlot second;
    const Data data = DataOf(0x1234);
    ASSERT_TRUE(Acquire(first, data));
    EXPECT_EQ(128, mFixture.mpContext->GetParameterUploadBytes());
    ASSERT_TRUE(Acquire(second, data));
    EXPECT_EQ(128, mFixture.mpContext->GetParameterUploadBytes()); // a hit uploads nothing
    EXPECT_EQ(0, second.mBlock);
    EXPECT_EQ(first.mSlot, second.mSlot);
    EXPECT_EQ(2, mpBlocks->GetUseCount(0, first));
    mpBlocks->Release(0, second);
    EXPECT_TRUE(second.IsEmpty());
    EXPECT_EQ(1, mpBlocks->GetUseCount(0, first));
    // The data stayed: acquiring it again is still a hit.
    ASSERT_TRUE(Acquire(second, data));
    EXPECT_EQ(128, mFixture.mpContext->GetParameterUploadBytes());
    EXPECT_EQ(first.mSlot, second.mSlot);

    // The frame writes the data into the block's buffer at the slot's range.
    K4EffectParameterBuffer* buffer = BoundBuffer();
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(256 * 64, buffer->GetSizeWords());
    EXPECT_EQ(uint64_t{64} * static_cast<uint16_t>(first.mSlot), BoundOffset());
    EXPECT_EQ(0, mFixture.Execute());
    const std::vector<uint8_t> device = mFixture.ReadBack(buffer->GetDeviceBuffer(), 256 * 64 * 4);
    ASSERT_EQ(size_t{256 * 64 * 4}, device.size());
    EXPECT_EQ(0, std::memcmp(device.data() + 64 * 4 * first.mSlot, data.data(), 128));
}

TEST_F(SharedParameterBlocksTest, The257thDistinctBlockMakesASecondBlock) {
    std::vector<SharedParameterSlot> handles(257);
    for (uint32_t i = 0; i < 257; ++i) {
        ASSERT_TRUE(Acquire(handles[i], DataOf(i + 1)));
    }
    EXPECT_EQ(2, mpBlocks->GetBlockCount(0));
    EXPECT_EQ(0, handles[255].mBlock);
    EXPECT_EQ(255, handles[255].mSlot);
    EXPECT_EQ(1, handles[256].mBlock);
    EXPECT_EQ(0, handles[256].mSlot);
    // A freed slot of the first block is the next one taken.
    mpBlocks->Release(0, handles[17]);
    SharedParameterSlot fresh;
    ASSERT_TRUE(Acquire(fresh, DataOf(9999)));
    EXPECT_EQ(0, fresh.mBlock);
    EXPECT_EQ(17, fresh.mSlot);
    EXPECT_EQ(0, mpBlocks->GetBlockCount(1));
}

TEST_F(SharedParameterBlocksTest, EmptyOrUnknownHandlesOnlyReset) {
    const SharedParameterSlot cases[] = {{-1, -1}, {5, 0}, {0, 300}, {0, -2}, {0, 3}};
    SharedParameterSlot held;
    ASSERT_TRUE(Acquire(held, DataOf(1)));
    for (const SharedParameterSlot& c : cases) {
        for (int32_t pool : {0, 1, 7}) {
            SharedParameterSlot handle = c;
            mpBlocks->Release(pool, handle);
            EXPECT_TRUE(handle.IsEmpty());
            EXPECT_EQ(-1, handle.mSlot);
        }
    }
    EXPECT_EQ(1, mpBlocks->GetUseCount(0, held));
}

// Two different blocks with the same hash: each gets its own slot, and each user binds its own
// constants.
TEST_F(SharedParameterBlocksTest, DataWithTheSameHashKeepTheirOwnSlots) {
    Data first{};
    Data second{};
    const uint8_t firstTail[] = {176, 211, 70, 136, 241, 46, 90, 80};
    const uint8_t secondTail[] = {36, 245, 9, 220, 52, 219, 193, 200};
    std::memcpy(first.data() + 120, firstTail, 8);
    std::memcpy(second.data() + 120, secondTail, 8);
    ASSERT_EQ(SharedParameterBlocks::Hash(first.data(), 128),
              SharedParameterBlocks::Hash(second.data(), 128));
    SharedParameterSlot a;
    SharedParameterSlot b;
    ASSERT_TRUE(Acquire(a, first));
    ASSERT_TRUE(Acquire(b, second));
    EXPECT_NE(a.mSlot, b.mSlot);
    EXPECT_EQ(256, mFixture.mpContext->GetParameterUploadBytes());
    EXPECT_EQ(1, mpBlocks->GetUseCount(0, a));
    EXPECT_EQ(1, mpBlocks->GetUseCount(0, b));
    // Releasing one leaves the other findable.
    mpBlocks->Release(0, a);
    SharedParameterSlot c;
    ASSERT_TRUE(Acquire(c, second));
    EXPECT_EQ(b.mSlot, c.mSlot);
    EXPECT_EQ(2, mpBlocks->GetUseCount(0, b));
}

TEST_F(SharedParameterBlocksTest, AcquireReleasesWhatTheHandleHeld) {
    SharedParameterSlot handle;
    ASSERT_TRUE(Acquire(handle, DataOf(1)));
    const SharedParameterSlot old = handle;
    ASSERT_TRUE(Acquire(handle, DataOf(2)));
    // The old slot was freed first, so the new data took it over with a count of its own.
    EXPECT_EQ(old.mSlot, handle.mSlot);
    EXPECT_EQ(1, mpBlocks->GetUseCount(0, handle));
    SharedParameterSlot again;
    ASSERT_TRUE(Acquire(again, DataOf(1)));
    EXPECT_NE(handle.mSlot, again.mSlot);
}

// A slot released while a queued frame may bind it waits in a queue; acquiring the same bytes
// again takes it up before it is freed. Re-acquiring unchanged data many times (a level marked
// dirty with the same constants) keeps the queue short: each acquire settles the stale entries.
TEST_F(SharedParameterBlocksTest, ReacquiringTheSameDataKeepsThePendingQueueShort) {
    K4GFXResource::CreateManager(); // no sweep yet: every frame may still be queued
    SharedParameterSlot handle;
    ASSERT_TRUE(Acquire(handle, DataOf(7)));
    const SharedParameterSlot first = handle;
    for (int32_t i = 0; i < 100; ++i) {
        ASSERT_TRUE(Acquire(handle, DataOf(7)));
        EXPECT_EQ(first.mSlot, handle.mSlot);
        EXPECT_EQ(1, mpBlocks->GetUseCount(0, handle));
    }
    EXPECT_EQ(0, mpBlocks->GetPendingCount(0));
    EXPECT_LE(mpBlocks->GetPendingQueueLength(0), 2);
    K4GFXResource::DestroyManager();
}

} // namespace

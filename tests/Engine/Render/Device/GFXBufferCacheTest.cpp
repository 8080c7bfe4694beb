#include "Render/Device/GFXBufferCache.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Support/InvariantChecks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

template <>
struct InvariantTestAccess<GFXBufferCache> {
    static int32_t& ClosedSlots(GFXBufferCache& cache) { return cache.mClosedSlots; }
};

namespace {

struct BufferCacheTest : ::testing::Test {
    GFXDevice_Null device;
    GFXBufferCache* cache = nullptr;
    void SetUp() override {
        GFXPlatformInitialize(&device);
        GFXBufferCache::Create();
        cache = GFXBufferCache::Get();
    }
    void TearDown() override {
        cache->Validate();
        GFXBufferCache::Destroy();
        GFXPlatformShutdown();
    }
    K4GFXBuffer* Acquire(GFXBufferCache::FrameList& frame, uint32_t flags, uint32_t format = 1,
                         uint32_t stride = 0) {
        GFXBufferCache::BufferKey key;
        key.mFormat = format;
        key.mRequestFlags = flags;
        key.mUsage = 0x1;
        key.mCount = 16;
        key.mStride = stride;
        GFXBufferCache::BufferResult out;
        EXPECT_TRUE(cache->AcquireBuffer(frame, nullptr, out, key));
        return out.mpBuffer;
    }
};

TEST_F(BufferCacheTest, SameKeyInOneFrameGetsTwoBuffersThenReuse) {
    GFXBufferCache::FrameList frame;
    frame.mFrameNumber = 2;
    K4GFXBuffer* a = Acquire(frame, 1);
    K4GFXBuffer* b = Acquire(frame, 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(4u, a->mStride); // from format 1
    EXPECT_EQ(2, a->mResourceUsage);
    EXPECT_EQ(0u, Acquire(frame, 1, 0, 0)->mStride); // stride 0 and format 0 stay 0
    // Returned with fence 0: reusable at once.
    cache->ReturnFrameList(frame, 0);
    EXPECT_EQ(3, cache->GetFreeCount());
    GFXBufferCache::FrameList next;
    K4GFXBuffer* again = Acquire(next, 1);
    EXPECT_TRUE(again == a || again == b);
    cache->ReturnFrameListNow(next);
}

TEST_F(BufferCacheTest, RingSlotsCloseOnRisingFences) {
    // Buffers asking for CPU data wait for the GPU; each frame brings one.
    auto frameWith = [&](uint32_t number) {
        GFXBufferCache::FrameList frame;
        frame.mFrameNumber = number;
        Acquire(frame, 3, 1, 0);
        return frame;
    };
    GFXBufferCache::FrameList f1 = frameWith(2);
    GFXBufferCache::FrameList f2 = frameWith(3);
    GFXBufferCache::FrameList f3 = frameWith(4);
    cache->ReturnFrameList(f1, 5);
    EXPECT_EQ(0, cache->GetClosedSlotCount());
    cache->ReleaseCompleted(100); // one open slot, none closed: nothing moves
    EXPECT_EQ(0, cache->GetFreeCount());
    cache->ReturnFrameList(f2, 5); // same fence: the slot collects it
    EXPECT_EQ(0, cache->GetClosedSlotCount());
    cache->ReturnFrameList(f3, 6); // higher: closes the slot
    EXPECT_EQ(1, cache->GetClosedSlotCount());
    cache->Validate();
    cache->ReleaseCompleted(4); // below the slot's fence
    EXPECT_EQ(0, cache->GetFreeCount());
    cache->ReleaseCompleted(5);
    EXPECT_EQ(2, cache->GetFreeCount());
    EXPECT_EQ(0, cache->GetClosedSlotCount());
    cache->Validate();
}

// A closed-slot count out of step with the ring's read and write slots fails the check.
TEST_F(BufferCacheTest, ValidateFindsAClosedCountOutOfStepWithTheRing) {
    GFXBufferCache::FrameList f1;
    f1.mFrameNumber = 2;
    Acquire(f1, 3, 1, 0);
    GFXBufferCache::FrameList f2;
    f2.mFrameNumber = 3;
    Acquire(f2, 3, 1, 0);
    cache->ReturnFrameList(f1, 5);
    cache->ReturnFrameList(f2, 6);
    cache->Validate();
    int32_t& closed = InvariantTestAccess<GFXBufferCache>::ClosedSlots(*cache);
    ++closed;
    EXPECT_CHECK_FAILS(cache->Validate(), "the closed slots run from the read slot up to the open one");
    --closed;
}

TEST_F(BufferCacheTest, DynamicBufferGetsCPUDataAndWaitsForTheGPU) {
    // Request flags 1: a CPU-written dynamic buffer; bit 0 gives the frame's upload memory for
    // it, and the GPU may read it until the frame's fence retires.
    LinearHeap heap{0x10000};
    GFXFrameContext* context = heap.NewObject<GFXFrameContext>(heap, 2u, 0u);
    GFXBufferCache::FrameList& list = context->GetCacheList();
    GFXBufferCache::BufferKey key;
    key.mFormat = 4;
    key.mRequestFlags = 1;
    key.mUsage = 0x1;
    key.mCount = 8;
    GFXBufferCache::BufferResult out;
    ASSERT_TRUE(cache->AcquireBuffer(list, context, out, key));
    ASSERT_NE(nullptr, out.mpBuffer);
    EXPECT_EQ(2, out.mpBuffer->mResourceUsage);
    ASSERT_NE(nullptr, out.mpWrite);
    std::memset(out.mpWrite, 0x5A, 8 * 16);
    int32_t shortfall[2] = {-1, -1};
    GFXRenderStatistics statistics;
    EXPECT_EQ(0, context->Execute(device, shortfall, statistics, false, 11, 0));
    cache->ReturnFrameList(list, 5);
    EXPECT_EQ(0, cache->GetFreeCount());
    GFXBufferCache::FrameList empty;
    cache->ReturnFrameList(empty, 6);
    cache->ReleaseCompleted(5);
    EXPECT_EQ(1, cache->GetFreeCount());
    heap.Reset();
}

TEST_F(BufferCacheTest, TexturesAndTheMemoryHook) {
    GFXBufferCache::FrameList frame;
    frame.mFrameNumber = 2;
    GFXBufferCache::TextureKey key;
    key.mFormat = 37;
    key.mWidth = 768;
    key.mHeight = 32;
    K4Texture* bones = nullptr;
    ASSERT_TRUE(cache->AcquireTexture(frame, bones, key, "BoneMatrices"));
    EXPECT_EQ("BoneMatrices", std::string(bones->mName.c_str()));
    EXPECT_TRUE(bones->HasGPUResource());
    key.mKind = 1;
    K4Texture* none = nullptr;
    EXPECT_FALSE(cache->AcquireTexture(frame, none, key, nullptr));
    Acquire(frame, 1);
    cache->ReturnFrameList(frame, 0);
    GFXBufferCache::FrameList later;
    later.mFrameNumber = 9;
    Acquire(later, 1, 2);
    cache->ReturnFrameList(later, 0);
    EXPECT_EQ(3, cache->GetFreeCount());
    // Oldest first: the frame-2 entries go before the frame-9 buffer.
    EXPECT_GT(cache->ReleaseMemory(1), 0u);
    EXPECT_EQ(2, cache->GetFreeCount());
    cache->ReleaseMemory(~0ull);
    EXPECT_EQ(0, cache->GetFreeCount());
}

TEST_F(BufferCacheTest, ParameterBuffersReturnWithTheirFrame) {
    LinearHeap heap{0x100000};
    GFXFrameContext* context = heap.NewObject<GFXFrameContext>(heap, 2u, 0u);
    GFXBufferCache::FrameList& list = context->GetCacheList();
    GFXBufferCache::ParameterBufferResult a;
    GFXBufferCache::ParameterBufferResult b;
    GFXBufferCache::ParameterBufferResult c;
    ASSERT_TRUE(cache->AcquireParameterBuffer(list, *context, a, 8192));
    ASSERT_TRUE(cache->AcquireParameterBuffer(list, *context, b, 8192));
    ASSERT_TRUE(cache->AcquireParameterBuffer(list, *context, c, 100));
    EXPECT_NE(a.mpBuffer, b.mpBuffer); // the first is no longer free
    EXPECT_EQ(8192, a.mpBuffer->GetSizeWords());
    EXPECT_EQ(8192, a.mWords);
    EXPECT_EQ(K4EffectParameterBuffer::eUsage_Rewritten, a.mpBuffer->GetUsage());
    EXPECT_EQ(K4EffectParameterBuffer::kCategoryStreaming, a.mpBuffer->GetMemoryCategory());
    ASSERT_NE(nullptr, a.mpWrite);
    // The write pointers are the frame's dynamic data for the whole of each buffer.
    EXPECT_EQ(int64_t{(8192 + 8192 + 100) * 4}, context->GetParameterUploadBytes());
    GFXBufferCache::ParameterBufferResult tooLarge;
    EXPECT_FALSE(cache->AcquireParameterBuffer(list, *context, tooLarge, 0x40000000u));
    EXPECT_EQ(nullptr, tooLarge.mpBuffer);
    // Each size holds what the deepest pipeline keeps out, the most one frame took for every
    // frame that can be in flight: two 8192-word buffers and one of 100 words a frame.
    constexpr int32_t kDepth = RenderThread::kRecycleDepth;
    EXPECT_EQ(3 * kDepth - 3, cache->GetFreeCount());

    // The GPU may still read the taken ones: they wait for the frame's fence, one retired frame
    // late.
    cache->ReturnFrameList(list, 5);
    EXPECT_EQ(nullptr, list.mpFirst);
    EXPECT_EQ(3 * kDepth - 3, cache->GetFreeCount());
    GFXBufferCache::FrameList empty;
    cache->ReturnFrameList(empty, 6);
    cache->ReleaseCompleted(5);
    EXPECT_EQ(3 * kDepth, cache->GetFreeCount());

    // An equal word count reuses a buffer, the one freed longest ago (a and b came back last);
    // another count makes a new size.
    GFXFrameContext* next = heap.NewObject<GFXFrameContext>(heap, 3u, 5u);
    GFXBufferCache::ParameterBufferResult reused;
    GFXBufferCache::ParameterBufferResult other;
    ASSERT_TRUE(cache->AcquireParameterBuffer(next->GetCacheList(), *next, reused, 8192));
    EXPECT_EQ(8192, reused.mpBuffer->GetSizeWords());
    EXPECT_TRUE(reused.mpBuffer != a.mpBuffer && reused.mpBuffer != b.mpBuffer);
    ASSERT_TRUE(cache->AcquireParameterBuffer(next->GetCacheList(), *next, other, 64));
    EXPECT_NE(c.mpBuffer, other.mpBuffer);
    EXPECT_EQ(64, other.mpBuffer->GetSizeWords());
    EXPECT_EQ(4 * kDepth - 2, cache->GetFreeCount());

    // Installed as the frames' source, the cache answers constant space.
    K4EffectParameterBuffer* buffer = nullptr;
    void* data = nullptr;
    uint32_t offset = 99;
    GFXFrameContext::SetParameterBufferSource(nullptr);
    EXPECT_FALSE(next->AllocateConstantSpace(buffer, data, offset, 10));
    GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
    ASSERT_TRUE(next->AllocateConstantSpace(buffer, data, offset, 10));
    GFXFrameContext::SetParameterBufferSource(nullptr);
    EXPECT_EQ(0u, offset);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(8192, buffer->GetSizeWords());
    EXPECT_NE(reused.mpBuffer, buffer);
    EXPECT_EQ(4 * kDepth - 3, cache->GetFreeCount());
    int32_t shortfall[2] = {-1, -1};
    GFXRenderStatistics statistics;
    EXPECT_EQ(0, next->Execute(device, shortfall, statistics, false, 11, 0));

    // Contexts destroyed with entries (abandoned frames) give them straight back.
    heap.Reset();
    EXPECT_EQ(4 * kDepth, cache->GetFreeCount());
}

// Frames that each take two 8192-word buffers and one of 100 words, executed on the device
// (which makes a buffer's device buffer at its first write). While the GPU keeps up, a frame's
// buffers come back a frame after it; then a load spike holds frames back as far as the
// pipeline allows. The sizes warmed up at the shallow depth already hold what the deep one keeps
// out, every buffer has its device buffer, and the spike takes nothing from the heap.
TEST_F(BufferCacheTest, ParameterBuffersWarmedUpAtAShallowDepthServeTheDeepestPipeline) {
    device.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
    constexpr int32_t kDepth = RenderThread::kRecycleDepth;
    LinearHeap heap{0x100000};
    // The entries of the frames in flight, by frame number modulo the depth.
    GFXBufferCache::FrameList inFlight[kDepth];
    std::vector<K4EffectParameterBuffer*> handedOut;
    handedOut.reserve(64);
    uint32_t frame = 2;
    uint32_t retiredUpTo = frame - 1;
    auto run = [&](uint32_t lag) {
        GFXFrameContext* context = heap.NewObject<GFXFrameContext>(heap, frame, 0u);
        for (const uint32_t words : {8192u, 8192u, 100u}) {
            GFXBufferCache::ParameterBufferResult result;
            ASSERT_TRUE(cache->AcquireParameterBuffer(context->GetCacheList(), *context, result, words));
            std::memset(result.mpWrite, 0x3C, uint64_t{words} * 4);
            if (std::find(handedOut.begin(), handedOut.end(), result.mpBuffer) == handedOut.end()) {
                handedOut.push_back(result.mpBuffer);
            }
        }
        int32_t shortfall[2] = {-1, -1};
        GFXRenderStatistics statistics;
        ASSERT_EQ(0, context->Execute(device, shortfall, statistics, false, frame, 0));
        inFlight[frame % kDepth] = context->GetCacheList();
        context->GetCacheList() = GFXBufferCache::FrameList();
        heap.Reset();
        // The frames up to lag frames back retire in order, each fenced by its own number, and
        // the GPU has completed them.
        for (; retiredUpTo < frame - lag; ++retiredUpTo) {
            cache->ReturnFrameList(inFlight[(retiredUpTo + 1) % kDepth], retiredUpTo + 1);
        }
        cache->ReleaseCompleted(retiredUpTo);
        cache->Validate();
        ++frame;
    };
    for (int32_t i = 0; i < 40; ++i) {
        ASSERT_NO_FATAL_FAILURE(run(0));
    }
    // Every buffer made circulates, spares too.
    EXPECT_EQ(static_cast<size_t>(3 * kDepth), handedOut.size());
    EngineHeap::BeginPeakMeasure();
    for (int32_t spike = 0; spike < 3; ++spike) {
        // The deepest pipeline: the retired frame falls back to kDepth - 2 frames behind, which
        // with the open ring slot's frame keeps kDepth frames out; then it catches up.
        for (uint32_t lag = 1; lag <= static_cast<uint32_t>(kDepth - 2); ++lag) {
            ASSERT_NO_FATAL_FAILURE(run(lag));
            ASSERT_NO_FATAL_FAILURE(run(lag));
        }
        for (int32_t i = 0; i < 4; ++i) {
            ASSERT_NO_FATAL_FAILURE(run(0));
        }
    }
    EXPECT_EQ(EngineHeap::GetMeasuredAllocations(), 0) << "taken from the heap in the spikes";
    EngineHeap::EndPeakMeasure();
    EXPECT_EQ(static_cast<size_t>(3 * kDepth), handedOut.size());
    for (GFXBufferCache::FrameList& list : inFlight) {
        cache->ReturnFrameListNow(list);
    }
}

TEST(BufferCacheHashTest, Fnv1OverKindAndKey) {
    // FNV-1 of the single byte 0: (2166136261 * 16777619) ^ 0.
    EXPECT_EQ(2166136261u * 16777619u, GFXBufferCache::HashKey(0, nullptr, 0));
    const uint8_t key[1] = {0x61};
    EXPECT_EQ(((2166136261u * 16777619u) ^ 2u) * 16777619u ^ 0x61u, GFXBufferCache::HashKey(2, key, 1));
}

} // namespace

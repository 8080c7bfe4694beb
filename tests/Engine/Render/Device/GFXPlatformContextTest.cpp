/*
 * Drives the platform context, the memory statistics and the records that feed them, using a null
 * device whose call log shows what would have reached a GPU. The context tests initialise the
 * platform with a device, act through the context pointer and compare the logged calls as strings;
 * the platform is shut down before the device is destroyed. Other tests give records a local
 * GFXMemoryStats and check that totals, category counts and owner entries rise with the records
 * and fall back to zero on release. The object size test goes through the context's own
 * statistics, so it compares growth instead of absolute totals.
 */
#include "Render/Device/GFXPlatformContext.h"

#include "Core/Job/JobScheduler.h"
#include "GFXDevice_Null.h"
#include "PlatformThreading.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXMemoryStats.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4TextureGPU.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kGiB = 1024ull * 1024ull * 1024ull;

// The rows pair an adapter's memory with a tier and a budget. 6 GiB is held to a budget of 4 GiB,
// 4 GiB gives 3.5 GiB (the conditional picks the larger of 3.5 and 3), and 2 GiB or 1 GiB still
// give 3 GiB, so the budget of a small card can exceed its own memory.
TEST(GFXPlatformContextTest, AdapterMemoryGivesTierAndBudget) {
    struct Case {
        uint64_t mMemory;
        bool mbKnown;
        int32_t mTier;
        uint64_t mBudget;
    };
    const Case cases[] = {
        {6 * kGiB, true, 4, 4 * kGiB},
        {2 * kGiB, true, 2, 3 * kGiB},
        {4 * kGiB, true, 3, 4 * kGiB - kGiB / 2 > 3 * kGiB ? 4 * kGiB - kGiB / 2 : 3 * kGiB},
        {kGiB, true, 1, 3 * kGiB},
        {0, false, 1, 0}, // a software rasteriser: no budget, lowest tier
    };
    EXPECT_EQ(0u, GFXPlatformGetMemoryInfo().mMemoryBudget.load()); // no context yet
    for (const Case& c : cases) {
        // Declared inside the loop so that a row starts with a new device, which still exists when
        // the platform is shut down at the end of the round. The adapter description goes in
        // before initialisation because the tier and the budget are checked straight after it.
        GFXDevice_Null device;
        GFXAdapterDesc adapter;
        adapter.mDedicatedVideoMemory = c.mMemory;
        adapter.mbDedicatedMemoryKnown = c.mbKnown;
        device.SetAdapterDesc(adapter);
        GFXPlatformInitialize(&device);
        GFXPlatformContext* context = GFXPlatformContext::Get();
        ASSERT_NE(nullptr, context);
        EXPECT_EQ(c.mTier, context->GetGPUTier()) << c.mMemory;
        EXPECT_EQ(c.mBudget, GFXPlatformGetMemoryInfo().mMemoryBudget.load()) << c.mMemory;
        EXPECT_TRUE(GFXPlatformHasCap(0));
        GFXPlatformShutdown();
    }
}

// The limit for limited jobs is the total worker count, capped at 8: 6 workers would give 6, and
// 12 would give 8. The scheduler has to exist before the context is initialised, and it is
// destroyed after the context has gone.
TEST(GFXPlatformContextTest, TheWorkerLimitFollowsTheContext) {
    ASSERT_TRUE(JobScheduler::Create(4));
    GFXDevice_Null device;
    GFXPlatformInitialize(&device);
    const uint32_t workers =
        JobScheduler::GetGroupCount() * static_cast<uint32_t>(JobScheduler::GetWorkersPerGroup());
    EXPECT_EQ(std::min(8u, workers), JobScheduler::GetLimitedJobLimit());
    GFXPlatformShutdown();
    JobScheduler::Destroy();
}

// The device is a member, so it outlives TearDown, where the platform shuts down. SetUp empties
// the log last, which keeps the calls made during initialisation out of a test's expectations.
// Calls() returns the log without clearing it, so a test that wants only its latest calls must
// clear the log itself.
struct ContextCallTest : ::testing::Test {
    GFXDevice_Null mDevice;
    GFXPlatformContext* mpContext = nullptr;
    void SetUp() override {
        GFXPlatformInitialize(&mDevice);
        mpContext = GFXPlatformContext::Get();
        mDevice.ClearCallLog();
    }
    void TearDown() override { GFXPlatformShutdown(); }
    std::vector<std::string> Calls() { return mDevice.GetCallLog(); }
};

// Type 7 has no topology: the draw still binds the layout and the vertex buffer, but logs neither
// SetTopology nor Draw. The second draw, with type 4, shows that this binding counted, because it
// logs only the topology and the draw itself.
TEST_F(ContextCallTest, PrimitiveTypesWithoutATopologyBindButDoNotDraw) {
    GFXBufferDesc desc;
    desc.mByteSize = 64;
    GFXVertexStateRecord state;
    state.mStreamCount = 1;
    state.mBuffers[0] = mDevice.CreateBuffer(desc, nullptr);
    state.mStrides[0] = 16;
    GFXShader shader = mDevice.CreateShader(GFXShaderStage::Vertex, "x", 1);
    state.mLayout = mDevice.CreateInputLayout(nullptr, 0, shader);
    GFXDrawRecord draw;
    draw.mpVertexState = &state;
    draw.mPrimitiveType = 7;
    draw.mCount = 4;
    // Drops whatever the creation calls above may have logged, so the exact comparison below
    // covers Draw alone.
    mDevice.ClearCallLog();
    mpContext->Draw(draw);
    EXPECT_EQ(
        (std::vector<std::string>{"SetInputLayout " + std::to_string(state.mLayout.mValue),
                                  "SetVertexBuffer 0 " + std::to_string(state.mBuffers[0].mValue) + " 16 0"}),
        Calls());
    mDevice.ClearCallLog();
    draw.mPrimitiveType = 4;
    mpContext->Draw(draw); // the same vertex state: no rebinding
    EXPECT_EQ((std::vector<std::string>{"SetTopology 4", "Draw 4 0 1"}), Calls());
    mpContext->EndFrame(); // unbinds, so the objects may go
    mDevice.Release(state.mLayout);
    mDevice.Release(shader);
    mDevice.Release(state.mBuffers[0]);
}

// Changing the render targets also makes the context forget which vertex state it bound. Without
// that, the second draw with the same record would skip the binding, as the repeated draw in the
// test above does, and would run with no buffer or layout.
TEST_F(ContextCallTest, NewRenderTargetsUnbindTheVertexState) {
    GFXBufferDesc desc;
    desc.mByteSize = 64;
    GFXVertexStateRecord state;
    state.mStreamCount = 1;
    state.mBuffers[0] = mDevice.CreateBuffer(desc, nullptr);
    state.mStrides[0] = 16;
    GFXShader shader = mDevice.CreateShader(GFXShaderStage::Vertex, "x", 1);
    state.mLayout = mDevice.CreateInputLayout(nullptr, 0, shader);
    GFXDrawRecord draw;
    draw.mpVertexState = &state;
    draw.mPrimitiveType = 4;
    draw.mCount = 3;
    // Binds the vertex state first, so that SetRenderTargets has something to unbind.
    mpContext->Draw(draw);
    mDevice.ClearCallLog();
    mpContext->SetRenderTargets(nullptr, 0, GFXView{});
    const std::vector<std::string> calls = Calls();
    // An assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ("SetVertexBuffer 0 0 0 0", calls[0]);
    EXPECT_EQ("SetInputLayout 0", calls[2]);
    // The buffer is no longer bound: it may go; the next draw binds the state afresh.
    mDevice.ClearCallLog();
    mpContext->Draw(draw);
    EXPECT_EQ("SetInputLayout " + std::to_string(state.mLayout.mValue), Calls().front());
    mpContext->EndFrame();
    mDevice.Release(state.mLayout);
    mDevice.Release(shader);
    mDevice.Release(state.mBuffers[0]);
}

// The second bind of the same view to the same stage and slot is dropped. The log is not cleared
// before UnbindAll, so the final list holds the one bind followed by the clear. That clear names
// 4, one past the highest slot bound here, slot 3.
TEST_F(ContextCallTest, ARepeatedViewIsBoundOnce) {
    GFXTextureDesc desc;
    const GFXTexture texture = mDevice.CreateTexture(desc, nullptr);
    const GFXView view = mDevice.CreateTextureView(texture, GFXViewDesc{});
    mDevice.ClearCallLog();
    mpContext->BindShaderResource(GFXShaderStage::Pixel, 3, view);
    mpContext->BindShaderResource(GFXShaderStage::Pixel, 3, view);
    EXPECT_EQ(1u, Calls().size());
    mpContext->UnbindAll();
    EXPECT_EQ((std::vector<std::string>{"SetShaderResource PS 3 " + std::to_string(view.mValue),
                                        "ClearShaderResources PS 4"}),
              Calls());
    // The view goes after UnbindAll, when the context no longer has it bound, and before the
    // texture it was made from.
    mDevice.Release(view);
    mDevice.Release(texture);
}

// EndFrame issues one query per frame, and at most four may be outstanding. With automatic
// completion off, the test decides when queries finish: three frames leave three outstanding and a
// completed frame of 0, and completing them moves it to 3.
TEST_F(ContextCallTest, EndFrameWaitsForTheOldestOfFourQueries) {
    mDevice.SetAutoCompleteQueries(false);
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        mpContext->EndFrame();
    }
    EXPECT_EQ(3, mpContext->GetOutstandingQueries());
    EXPECT_EQ(0u, GFXPlatformPollCompletedFrame(false));
    // Frame 1 has been issued and is pending, so it is not complete. Frame 4 has no query yet and
    // counts as complete, so a caller asking about a frame that has not ended is not held up.
    EXPECT_FALSE(GFXPlatformIsFrameComplete(1, false));
    EXPECT_TRUE(GFXPlatformIsFrameComplete(4, false)); // not issued yet
    mDevice.CompleteQueries();
    EXPECT_EQ(3u, GFXPlatformPollCompletedFrame(false));
    mDevice.SetAutoCompleteQueries(false);
    // Frames 4 to 7 fill the ring: 7 ended less 3 completed leaves 4 outstanding.
    for (uint32_t frame = 4; frame <= 7; ++frame) {
        mpContext->EndFrame();
    }
    EXPECT_EQ(4, mpContext->GetOutstandingQueries());
    // A fifth would pass the ring: EndFrame waits for the oldest, which a thread completes.
    std::thread completer([this] {
        PlatformSleep(50);
        mDevice.CompleteQueries();
    });
    // Ends frame 8, which needs frame 4's query to be finished first. This call blocks the test's
    // own thread, which is why another thread has to complete the queries.
    mpContext->EndFrame();
    // Joined before the checks, as destroying a thread that is still joinable ends the process.
    // The checks below are bounds because the completer finishes more than the oldest query: frame
    // 4 is the least that must be complete, and 8 less 4 leaves at most 4 outstanding.
    completer.join();
    EXPECT_GE(mpContext->GetLastCompletedFrame(), 4u);
    EXPECT_LE(mpContext->GetOutstandingQueries(), 4);
    // The context's end waits for every outstanding query.
    mDevice.CompleteQueries();
}

// The memory size of a device-layer object is what its record counts in the statistics: the
// three kinds together account for exactly what the context's totals grew by, and a null
// object (or one holding no device memory yet) answers 0.
TEST(GFXMemoryStatsTest, ObjectsAnswerTheSizeTheirRecordsCount) {
    GFXDevice_Null device;
    GFXPlatformInitialize(&device);
    GFXMemoryStats& stats = GFXPlatformGetMemoryInfo();
    // The context may already have counted memory of its own, so the sum below is compared with
    // the growth from this point.
    const int64_t before = stats.mTotalBytes.load();
    EXPECT_EQ(0, GFXPlatformObjectGetMemorySize(static_cast<const K4GFXBuffer*>(nullptr)));
    EXPECT_EQ(0, GFXPlatformObjectGetMemorySize(static_cast<const K4TextureBase*>(nullptr)));
    EXPECT_EQ(0, GFXPlatformObjectGetMemorySize(static_cast<const K4EffectParameterBuffer*>(nullptr)));

    {
        // 100 vertices of 12 bytes make the 1200 expected below. Creating the object allocates
        // nothing on the device; the size stays 0 until EnsureDeviceBuffer succeeds.
        K4GFXBuffer* vertices = K4GFXBuffer::CreateVertexBuffer(100, 12, 3, 0);
        EXPECT_EQ(0, GFXPlatformObjectGetMemorySize(vertices)) << "no device buffer yet";
        ASSERT_TRUE(vertices->EnsureDeviceBuffer(100, nullptr));
        EXPECT_EQ(1200, GFXPlatformObjectGetMemorySize(vertices));

        K4TextureGPU texture;
        K4TextureCreateParams params;
        params.mFormat = eSurface_RGBA8;
        params.mWidth = params.mHeight = 16;
        params.mMipCount = 1;
        ASSERT_TRUE(texture.CreateFromParams(params));
        EXPECT_EQ(static_cast<int32_t>(texture.mMemory.mSize), GFXPlatformObjectGetMemorySize(&texture));
        // 16 x 16 texels of 4 bytes are 1024 bytes. This is a lower bound, since a record's size
        // may be rounded up to an alignment.
        EXPECT_GE(GFXPlatformObjectGetMemorySize(&texture), 16 * 16 * 4);

        K4EffectParameterBuffer constants;
        ASSERT_TRUE(constants.SetSizeAndUsage(64, K4EffectParameterBuffer::eUsage_Rewritten));
        GFXRenderStatistics statistics;
        const uint8_t bytes[256] = {1};
        ASSERT_TRUE(constants.Update(nullptr, statistics, bytes, sizeof bytes, 0));
        EXPECT_GE(GFXPlatformObjectGetMemorySize(&constants), 256);

        // The first operand is widened to 64 bits, so the whole sum is computed in the type of the
        // total.
        EXPECT_EQ(stats.mTotalBytes.load() - before, int64_t{GFXPlatformObjectGetMemorySize(vertices)} +
                                                         GFXPlatformObjectGetMemorySize(&texture) +
                                                         GFXPlatformObjectGetMemorySize(&constants));
        delete vertices;
        texture.ReleaseGPU();
        EXPECT_EQ(0, GFXPlatformObjectGetMemorySize(&texture));
    }
    // The texture and the constants were destroyed at the end of the block above, while the
    // context and its statistics still existed. The block is there to force that order.
    GFXPlatformShutdown();
}

// Two records share one owner but differ in category. 1000 bytes aligned to 256 become 1024, and
// 100 bytes aligned to 1 stay 100, so the total and the owner's figure are both 1124, while
// category 11 holds just 100 of it.
TEST(GFXMemoryStatsTest, RecordsCountByCategoryAndOwner) {
    GFXMemoryStats stats;
    GFXMemoryRecord first;
    first.mOwner = Symbol("level.scene");
    first.Set(stats, 3, 1000, 256);
    EXPECT_EQ(1024, first.mSize);
    GFXMemoryRecord second;
    second.mOwner = Symbol("level.scene");
    second.Set(stats, 11, 100, 1);
    EXPECT_EQ(1124, stats.mTotalBytes.load());
    EXPECT_EQ(1, stats.mCategoryCounts[3].load());
    GFXMemoryStats::OwnerFigures figures;
    ASSERT_TRUE(stats.GetOwnerFigures(Symbol("level.scene"), figures));
    EXPECT_EQ(1124, figures.mTotalBytes);
    EXPECT_EQ(100, figures.mCategoryBytes[11]);
    first.Release(stats);
    second.Release(stats);
    // The owner's entry goes away with its last record; it does not linger with zero figures.
    EXPECT_EQ(0, stats.GetOwnerCount());
    EXPECT_EQ(0, stats.mTotalBytes.load());
    EXPECT_EQ(0, stats.mCategoryCounts[3].load());
    EXPECT_EQ(0, stats.mCategoryCounts[11].load());
    // SetSize rounds to the alignment and changes nothing when the rounded size is the same.
    GFXMemoryRecord record;
    record.SetSize(stats, 100, 256);
    EXPECT_EQ(256, record.mSize);
    record.SetSize(stats, 200, 256);
    EXPECT_EQ(256, stats.mTotalBytes.load());
    EXPECT_EQ(1, stats.mCategoryCounts[0].load());
    record.Release(stats);
}

// The owner hash is the shift-and-add 64-bit integer mix, written here in that form.
TEST(GFXMemoryStatsTest, TheOwnerHashIsTheSixtyFourBitIntegerMix) {
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 0x77CFA1EEF01BCA90ull},
                                                   {1, 0x5BCA7C69B794F8CEull},
                                                   {0x123456789ABCDEF0ull, 0xE8E8981FD9F20F7Full},
                                                   {~0ull, 0x1F89206E3F8EC794ull}};
    for (const auto& [key, hash] : cases) {
        EXPECT_EQ(GFXMemoryOwnerHash(key), hash) << key;
    }
}

// 16 buckets hold 16 owners; the 17th grows the map to 32 (above 1.5 x 17), the 33rd to 64;
// every owner keeps its figures through the growth, and the map does not shrink.
TEST(GFXMemoryStatsTest, TheOwnerMapGrowsAtALoadOfOne) {
    GFXMemoryStats stats;
    EXPECT_EQ(16, stats.GetOwnerBucketCount());
    std::vector<GFXMemoryRecord> records(40);
    const auto owner = [](size_t i) { return Symbol(("owner" + std::to_string(i)).c_str()); };
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].mOwner = owner(i);
        // Sizes run from 1 to 40, different for each owner, so figures that ended up under the
        // wrong owner during a growth would be noticed below.
        records[i].Set(stats, 3, static_cast<int32_t>(i + 1), 1);
        // The index is zero-based: i = 16 adds the 17th owner, the first that no longer fits in 16
        // buckets.
        const int32_t expected = i < 16 ? 16 : i < 32 ? 32 : 64;
        EXPECT_EQ(expected, stats.GetOwnerBucketCount()) << i + 1 << " owners";
    }
    EXPECT_EQ(40, stats.GetOwnerCount());
    for (size_t i = 0; i < records.size(); ++i) {
        GFXMemoryStats::OwnerFigures figures;
        ASSERT_TRUE(stats.GetOwnerFigures(owner(i), figures)) << i;
        EXPECT_EQ(static_cast<int64_t>(i + 1), figures.mTotalBytes);
        EXPECT_EQ(1, figures.mCategoryCounts[3]);
    }
    for (GFXMemoryRecord& record : records) {
        record.Release(stats);
    }
    EXPECT_EQ(0, stats.GetOwnerCount());
    EXPECT_EQ(64, stats.GetOwnerBucketCount());
    EXPECT_EQ(0, stats.mTotalBytes.load());
    // An unregistration of an owner without an entry makes none.
    GFXMemoryRecord stray;
    stray.mOwner = Symbol("stray");
    // The size is set by hand so that Unregister has bytes to take away without an earlier
    // registration. Register afterwards does create the entry.
    stray.mSize = 10;
    stray.Unregister(stats);
    EXPECT_EQ(0, stats.GetOwnerCount());
    stray.Register(stats);
    EXPECT_EQ(1, stats.GetOwnerCount());
}

// An explicit category of 0 leaves the choice to the bind flags and usage; any other value wins,
// as the last row shows, where an index buffer goes to 17 instead of 11. The 10 bytes are rounded
// up to the alignment of 16 in all rows.
TEST(GFXMemoryStatsTest, BufferDescriptionsChooseTheCategory) {
    GFXMemoryStats stats;
    struct Case {
        uint32_t mBind;
        GFXUsage mUsage;
        int32_t mExplicit;
        int32_t mCategory;
    };
    const Case cases[] = {
        {eGFXBind_ConstantBuffer, GFXUsage::Dynamic, 0, 20},
        {eGFXBind_ShaderResource, GFXUsage::Default, 0, 16},
        {eGFXBind_VertexBuffer, GFXUsage::Dynamic, 0, 15},
        {eGFXBind_IndexBuffer, GFXUsage::Default, 0, 11},
        {eGFXBind_IndexBuffer, GFXUsage::Default, 17, 17},
    };
    for (const Case& c : cases) {
        GFXBufferDesc desc;
        desc.mByteSize = 10;
        desc.mBindFlags = c.mBind;
        desc.mUsage = c.mUsage;
        GFXMemoryRecord record;
        record.SetFromBufferDesc(stats, desc, c.mExplicit, 16);
        EXPECT_EQ(c.mCategory, record.mCategory);
        EXPECT_EQ(16, record.mSize);
        record.Release(stats);
    }
    EXPECT_STREQ("Uniform Buffer", GFXMemoryCategoryName(20));
    EXPECT_STREQ("Unknown", GFXMemoryCategoryName(22));
}

} // namespace

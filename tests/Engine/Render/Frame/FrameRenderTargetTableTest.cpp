// Fixed ids described by the registry at the frame's viewport and render scale, the target-set
// queries, and the render thread's table built from the registry: names, the back buffers'
// clear colour, reads counted down to the texture's return to the pool.
#include "Render/Frame/FrameRenderTargetTable.h"

#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace frame_render_target_table_test {

class FixedTargetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RenderPreferenceValues::Reset();
        RenderConfig::Create();
    }
    void TearDown() override {
        RenderConfig::Destroy();
        RenderPreferenceValues::Reset();
    }
    LinearHeap mHeap{0x1000};
};

// Level 0's table at 1280 x 720 and render scale 0.5: scaled targets at 640 x 360, the
// unscaled ones at 1280 x 720, the four-mip target's chain, the unused ids undescribed.
TEST_F(FixedTargetsTest, FixedIdsAtTheFrameViewport) {
    RenderTargetRegistry registry(mHeap);
    RenderTargetDescription out;
    EXPECT_FALSE(registry.DescribeRenderTarget(out, eRenderTargetID_BackBuffer)) << "no viewport yet";
    registry.SetFixedTargetViewport(1280, 720, 0.5f);
    struct Case {
        int32_t mId;
        int32_t mWidth;
        int32_t mHeight;
        int32_t mMips;
    };
    const Case cases[] = {
        {eRenderTargetID_BackBuffer, 640, 360, 1},  {eRenderTargetID_BackBufferUnscaled, 1280, 720, 1},
        {eRenderTargetID_DepthBuffer, 640, 360, 1}, {eRenderTargetID_GBuffer0Quarter, 320, 180, 1},
        {eRenderTargetID_OutlineBlur3x, 40, 22, 1}, {eRenderTargetID_BackBufferHDRResolved, 640, 360, 4},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(registry.DescribeRenderTarget(out, c.mId)) << c.mId;
        const RenderTargetTableEntry& entry = RenderTargetTable::Get(c.mId);
        EXPECT_EQ(c.mWidth, out.mWidth) << c.mId;
        EXPECT_EQ(c.mHeight, out.mHeight) << c.mId;
        EXPECT_EQ(c.mMips, out.mMipCount) << c.mId;
        EXPECT_EQ(entry.mFormat, out.mFormat) << c.mId;
        EXPECT_EQ(entry.mClearDepth, out.mClearDepth) << c.mId;
    }
    for (int32_t id : {63, 64}) {
        EXPECT_FALSE(registry.DescribeRenderTarget(out, id)) << id;
    }
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(registry.GetRenderTargetSize(eRenderTargetID_BackBuffer, 2, width, height));
    EXPECT_EQ(160, width);
    EXPECT_EQ(90, height);

    // A target too small for four levels gets its whole (shorter) chain: 8 x 4 has 3 levels.
    registry.SetFixedTargetViewport(8, 4, 1.0f);
    ASSERT_TRUE(registry.DescribeRenderTarget(out, eRenderTargetID_BackBufferHDRResolved));
    EXPECT_EQ(3, out.mMipCount);
}

// A set's size is the largest side of its targets at their mips; its clear colour the last
// described colour target's, depth and stencil the depth target's; its sample level the depth
// target's, else the last colour target's.
TEST_F(FixedTargetsTest, TargetSetQueries) {
    RenderTargetRegistry registry(mHeap);
    RenderTargetDescription wide;
    wide.mWidth = 256;
    wide.mHeight = 16;
    wide.mClearColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
    wide.mSampleLevel = 1;
    const int32_t a = registry.AllocateRenderTarget(wide);
    RenderTargetDescription tall = wide;
    tall.mWidth = 32;
    tall.mHeight = 128;
    tall.mClearColor = Color(0.0f, 1.0f, 0.0f, 1.0f);
    tall.mSampleLevel = 2;
    const int32_t b = registry.AllocateRenderTarget(tall);
    RenderTargetDescription depth;
    depth.mWidth = 8;
    depth.mHeight = 8;
    depth.mClearDepth = 0.0f;
    depth.mClearStencil = 3;
    depth.mSampleLevel = 3;
    const int32_t d = registry.AllocateRenderTarget(depth);

    RenderPassTargets set(a, 1, 0); // 128 x 8 at mip 1
    set.SetColor(3, b, 0, 0);
    set.SetColor(5, 999, 0, 0); // not handed out: skipped
    int32_t width = 0;
    int32_t height = 0;
    registry.GetTargetSetSize(set, width, height);
    EXPECT_EQ(128, width);
    EXPECT_EQ(128, height);
    Color colour;
    float clearDepth = -1.0f;
    int32_t stencil = -1;
    registry.GetTargetSetClearValues(set, colour, clearDepth, stencil);
    EXPECT_EQ(tall.mClearColor, colour);
    EXPECT_EQ(1.0f, clearDepth) << "no depth target: the default";
    EXPECT_EQ(0, stencil);
    EXPECT_EQ(2, registry.GetTargetSetSampleLevel(set));
    set.SetDepth(d, 0, 0);
    registry.GetTargetSetClearValues(set, colour, clearDepth, stencil);
    EXPECT_EQ(0.0f, clearDepth);
    EXPECT_EQ(3, stencil);
    EXPECT_EQ(3, registry.GetTargetSetSampleLevel(set));
    registry.AddTargetSetUses(set);
    EXPECT_EQ(1, registry.GetRenderTargetUseCount(a));
    EXPECT_EQ(1, registry.GetRenderTargetUseCount(b));
    EXPECT_EQ(1, registry.GetRenderTargetUseCount(d));
    EXPECT_EQ(0, registry.GetRenderTargetUseCount(999));
}

// The table: names (configured, "untagged-fixme", the temporary's, ""), the back buffers'
// clear colour with the HDR ones divided by the clamped scale, and reads counted down.
TEST_F(FixedTargetsTest, TableNamesAndBackBufferClearColours) {
    struct Case {
        float mScale;
        float mHDRRed;
    };
    // Red 0.5: the HDR back buffers divide it by the scale clamped to 0.1 .. 10.
    const Case cases[] = {{1.0f, 0.5f}, {2.0f, 0.25f}, {20.0f, 0.05f}, {0.01f, 5.0f}};
    for (const Case& c : cases) {
        mHeap.Reset();
        RenderTargetRegistry registry(mHeap);
        registry.SetFixedTargetViewport(64, 32, 1.0f);
        const int32_t named = registry.AllocateRenderTarget2D(8, 8, 1, -1);
        registry.NameRenderTarget(named, "blur %d", 2);
        const int32_t unnamed = registry.AllocateRenderTarget2D(8, 8, 1, -1);
        registry.AddRenderTargetUse(named);
        registry.AddRenderTargetUse(named);
        FrameRenderTargetTable table;
        ASSERT_TRUE(table.Build(mHeap, registry, Color(0.5f, 0.25f, 1.0f, 1.0f), c.mScale));
        ASSERT_EQ(72, table.GetCount());
        EXPECT_STREQ("eRenderTargetID_BackBuffer", table.GetEntry(0)->mpName);
        EXPECT_STREQ("untagged-fixme", table.GetEntry(63)->mpName);
        EXPECT_STREQ("blur 2", table.GetEntry(named)->mpName);
        EXPECT_STREQ("", table.GetEntry(unnamed)->mpName);
        EXPECT_EQ(nullptr, table.GetEntry(72));
        EXPECT_EQ(nullptr, table.GetEntry(-1));
        for (int32_t id : {0, 1}) {
            EXPECT_EQ(0.5f, table.GetEntry(id)->mDescription.mClearColor.r) << id;
            EXPECT_EQ(1.0f, table.GetEntry(id)->mDescription.mClearColor.b) << id;
        }
        for (int32_t id : {2, 8}) {
            EXPECT_FLOAT_EQ(c.mHDRRed, table.GetEntry(id)->mDescription.mClearColor.r)
                << id << " " << c.mScale;
        }
        EXPECT_EQ(0.0f, table.GetEntry(14)->mDescription.mClearColor.r) << "other targets keep their own";
        EXPECT_EQ(2, table.GetEntry(named)->mUseCount);
    }
}

// On the device: an acquired temporary holds a pool texture until its last read is released;
// End gives back whatever is left.
TEST(FrameRenderTargetTableTest, ReadsCountDownToThePool) {
    GFXDevice_Null device;
    GFXPlatformInitialize(&device);
    {
        LinearHeap heap(0x1000);
        RenderTargetRegistry registry(heap);
        const int32_t a = registry.AllocateRenderTarget2D(32, 16, eRenderTargetUsage_RGBA8, -1);
        const int32_t b = registry.AllocateRenderTarget2D(32, 16, eRenderTargetUsage_RGBA8, -1);
        const int32_t unused = registry.AllocateRenderTarget2D(32, 16, eRenderTargetUsage_RGBA8, -1);
        registry.AddRenderTargetUse(a);
        registry.AddRenderTargetUse(a);
        registry.AddRenderTargetUse(b);
        FrameRenderTargetTable table;
        ASSERT_TRUE(table.Build(heap, registry, Color(), 1.0f));
        table.Begin();
        EXPECT_EQ(nullptr, table.Acquire(5, 1, 1)) << "fixed ids are undescribed without a viewport";
        K4Texture* texture = table.Acquire(a, 1, 1);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(32u, texture->mWidth);
        EXPECT_EQ(texture, table.Acquire(a, 1, 1)) << "held until released";
        EXPECT_EQ(texture, table.GetRenderTextures().Find(static_cast<uint32_t>(a)));
        table.ReleaseUse(a);
        EXPECT_EQ(texture, table.GetTexture(a));
        table.ReleaseUse(a);
        EXPECT_EQ(nullptr, table.GetTexture(a));
        EXPECT_EQ(0, RenderTargetPool::GetInUseCount());
        table.ReleaseUse(a); // no reads left: nothing happens
        EXPECT_EQ(texture, table.Acquire(b, 2, 7)) << "the same description reuses the texture";
        EXPECT_NE(nullptr, table.Acquire(unused, 2, 7));
        EXPECT_EQ(2u, texture->GetLastUsedFrame()) << "the frame's number";
        EXPECT_EQ(7u, texture->GetLastUsedGpuFrame()) << "the GPU frame";
        EXPECT_EQ(2, RenderTargetPool::GetInUseCount());
        table.End();
        EXPECT_EQ(0, RenderTargetPool::GetInUseCount());
        EXPECT_EQ(nullptr, table.GetTexture(unused));
    }
    RenderTargetPool::DestroyAll();
    GFXPlatformShutdown();
}

// Outside textures and counters: a fixed id's registered texture and a texture-bound temporary
// are the ids' textures from Begin on and never enter the pool, also when moved; a pool texture
// moved onto an outside id still goes back to the pool; a counted temporary's counter is raised
// at once and lowered exactly once per frame, whether the frame executes or is dropped.
TEST(FrameRenderTargetTableTest, OutsideTexturesMovesAndCounters) {
    GFXDevice_Null device;
    GFXPlatformInitialize(&device);
    {
        auto outsideFixed = std::make_unique<K4Texture>();
        auto outsideTemporary = std::make_unique<K4Texture>();
        std::atomic<int32_t> counter{5};
        LinearHeap heap(0x2000);
        RenderTargetRegistry registry(heap);
        RenderTargetDescription description;
        description.mWidth = 16;
        description.mHeight = 16;
        description.mFormat = eRenderTargetUsage_RGBA8;
        const int32_t fixed = eRenderTargetID_BackBufferHDR;
        registry.RegisterRenderTargetTexture(nullptr, fixed, outsideFixed.get());
        registry.RegisterRenderTargetTexture(nullptr, 70, outsideFixed.get()); // a temporary: ignored
        registry.RegisterRenderTargetTexture(nullptr, fixed + 1, nullptr);
        EXPECT_EQ(1, registry.GetRenderTargetUseCount(fixed));
        EXPECT_EQ(0, registry.GetRenderTargetUseCount(fixed + 1));
        EXPECT_EQ(-1, registry.AllocateTextureRenderTarget(nullptr, nullptr, description));
        const int32_t bound =
            registry.AllocateTextureRenderTarget(nullptr, outsideTemporary.get(), description);
        const int32_t counted = registry.AllocateCountedRenderTarget(&counter, description);
        const int32_t pooled = registry.AllocateRenderTarget(description);
        EXPECT_EQ(6, counter.load()) << "raised at once";
        EXPECT_EQ(outsideFixed.get(), registry.GetRenderTargetTexture(fixed));
        EXPECT_EQ(outsideTemporary.get(), registry.GetRenderTargetTexture(bound));
        EXPECT_EQ(&counter, registry.GetRenderTargetCounter(counted));
        EXPECT_EQ(nullptr, registry.GetRenderTargetCounter(pooled));
        for (int32_t id : {bound, counted, pooled}) {
            registry.AddRenderTargetUse(id);
        }

        FrameRenderTargetTable table;
        ASSERT_TRUE(table.Build(heap, registry, Color(), 1.0f));
        table.Begin();
        EXPECT_TRUE(table.GetEntry(fixed)->mbExternal);
        EXPECT_EQ(outsideFixed.get(), table.GetTexture(fixed)) << "bound from Begin on";
        EXPECT_EQ(outsideTemporary.get(), table.Acquire(bound, 1, 1));
        table.ReleaseUse(bound);
        EXPECT_EQ(outsideTemporary.get(), table.GetTexture(bound)) << "an outside texture stays";
        EXPECT_EQ(0, RenderTargetPool::GetInUseCount());

        // A pool temporary written in place of the fixed id's output moves onto it: the outside
        // texture is let go without entering the pool, and the fixed id gets no pool texture
        // of its own once its texture is moved away.
        K4Texture* pool = table.Acquire(pooled, 1, 1);
        ASSERT_NE(nullptr, pool);
        table.MoveRenderTarget(fixed, pooled);
        EXPECT_EQ(pool, table.GetTexture(fixed));
        EXPECT_EQ(nullptr, table.GetTexture(pooled));
        EXPECT_EQ(0, RenderTargetPool::GetFreeCount()) << "the outside texture is not the pool's";
        table.ReleaseUse(pooled); // its reads end after the move: nothing to give back
        EXPECT_EQ(1, RenderTargetPool::GetInUseCount());
        // The outside temporary moves to the counted id and back out of the table's hands.
        table.MoveRenderTarget(counted, bound);
        EXPECT_EQ(outsideTemporary.get(), table.GetTexture(counted));
        table.ReleaseUse(counted);
        EXPECT_EQ(outsideTemporary.get(), table.GetTexture(counted)) << "still outside after the move";
        table.MoveRenderTarget(bound, bound);
        table.MoveRenderTarget(fixed, 999);
        EXPECT_EQ(pool, table.GetTexture(fixed)) << "out-of-range moves do nothing";

        EXPECT_EQ(6, counter.load());
        table.End();
        EXPECT_EQ(5, counter.load()) << "lowered by End";
        EXPECT_EQ(0, RenderTargetPool::GetInUseCount()) << "the moved pool texture went back";
        EXPECT_EQ(1, RenderTargetPool::GetFreeCount()) << "and nothing else entered the pool";
        table.LowerCounters();
        EXPECT_EQ(5, counter.load()) << "once per frame";

        // A dropped frame: built, never executed; its owner lowers the counter.
        heap.Reset();
        RenderTargetRegistry next(heap);
        next.AllocateCountedRenderTarget(&counter, description);
        EXPECT_EQ(6, counter.load());
        FrameRenderTargetTable dropped;
        ASSERT_TRUE(dropped.Build(heap, next, Color(), 1.0f));
        dropped.LowerCounters();
        dropped.LowerCounters();
        EXPECT_EQ(5, counter.load());
    }
    RenderTargetPool::DestroyAll();
    GFXPlatformShutdown();
}

} // namespace frame_render_target_table_test

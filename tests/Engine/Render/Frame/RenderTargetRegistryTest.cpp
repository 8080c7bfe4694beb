// The frame's render-target registry: temporaries numbered from 70, full mip chains, sizes at
// mip levels, names cut at 1023 characters, read counts of fixed and temporary ids, and ids
// out of range ignored.
#include "Render/Frame/RenderTargetRegistry.h"

#include "Core/Memory/LinearHeap.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <string>

template <>
struct InvariantTestAccess<RenderTargetRegistry> {
    static int32_t& NextId(RenderTargetRegistry& registry) { return registry.mNextId; }
};

namespace render_target_registry_test {

TEST(RenderTargetRegistryTest, TemporariesAreNumberedFrom70WithTheirDescriptions) {
    LinearHeap heap(0x1000);
    RenderTargetRegistry registry(heap);
    EXPECT_EQ(registry.GetNextId(), 70);
    EXPECT_EQ(registry.AllocateRenderTarget2D(640, 360, 1, 5), 70);
    EXPECT_EQ(registry.AllocateRenderTarget2DSampled(320, 180, 32, 2), 71);
    RenderTargetDescription custom;
    custom.mWidth = 256;
    custom.mHeight = 64;
    custom.mMipCount = 0;
    custom.mFormat = 21;
    custom.mClearDepth = 0.5f;
    EXPECT_EQ(registry.AllocateRenderTarget(custom), 72);
    EXPECT_EQ(registry.GetNextId(), 73);
    EXPECT_EQ(registry.GetTemporaryCount(), 3);
    registry.Validate();

    RenderTargetDescription out;
    ASSERT_TRUE(registry.DescribeRenderTarget(out, 70));
    EXPECT_EQ(out.mKind, 1);
    EXPECT_EQ(out.mWidth, 640);
    EXPECT_EQ(out.mHeight, 360);
    EXPECT_EQ(out.mFormat, 1);
    EXPECT_EQ(out.mPlacement, 5);
    EXPECT_EQ(out.mMipCount, 1);
    EXPECT_EQ(out.mSampleCountField, 1);
    EXPECT_EQ(out.mUsage, 3);
    EXPECT_EQ(out.mClearDepth, 1.0f);
    ASSERT_TRUE(registry.DescribeRenderTarget(out, 71));
    EXPECT_EQ(out.mFormat, 32);
    EXPECT_EQ(out.mSampleCountField, 2);
    EXPECT_EQ(out.mPlacement, -1);
    // Mip count 0: the full chain, down to the shorter side's last level (64 .. 1: 7 levels).
    ASSERT_TRUE(registry.DescribeRenderTarget(out, 72));
    EXPECT_EQ(out.mMipCount, 7);
    EXPECT_EQ(out.mClearDepth, 0.5f);

    // Fixed ids are not described before the frame gives their viewport, nor -1 or ids not
    // handed out.
    for (int32_t id : {-1, 0, 69, 73, 1000}) {
        EXPECT_FALSE(registry.DescribeRenderTarget(out, id)) << id;
    }
}

TEST(RenderTargetRegistryTest, SizeAtMipHalvesDownToOne) {
    LinearHeap heap(0x1000);
    RenderTargetRegistry registry(heap);
    const int32_t big = registry.AllocateRenderTarget2D(256, 64, 10, -1);
    const int32_t odd = registry.AllocateRenderTarget2D(3, 5, 10, -1);
    struct Case {
        int32_t id;
        int32_t mip;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {big, 0, 256, 64}, {big, 3, 32, 8}, {big, 6, 4, 1}, {big, 7, 2, 1}, {big, 10, 1, 1},
        {big, 1000, 1, 1}, {odd, 0, 3, 5},  {odd, 1, 1, 2}, {odd, 2, 1, 1},
    };
    for (const Case& c : cases) {
        int32_t width = -7;
        int32_t height = -7;
        ASSERT_TRUE(registry.GetRenderTargetSize(c.id, c.mip, width, height)) << c.id << " mip " << c.mip;
        EXPECT_EQ(width, c.width) << c.id << " mip " << c.mip;
        EXPECT_EQ(height, c.height) << c.id << " mip " << c.mip;
    }
    int32_t width = -7;
    int32_t height = -7;
    EXPECT_FALSE(registry.GetRenderTargetSize(-1, 0, width, height));
    EXPECT_FALSE(registry.GetRenderTargetSize(3, 0, width, height));
    EXPECT_FALSE(registry.GetRenderTargetSize(72, 0, width, height));
    EXPECT_FALSE(registry.GetRenderTargetSize(big, -1, width, height));
    EXPECT_EQ(width, -7);
}

TEST(RenderTargetRegistryTest, NamesAreFormattedAndCut) {
    LinearHeap heap(0x1000);
    RenderTargetRegistry registry(heap);
    const int32_t id = registry.AllocateRenderTarget2D(16, 16, 1, -1);
    EXPECT_EQ(registry.GetRenderTargetName(id), nullptr);
    registry.NameRenderTarget(id, "\"%s\" RenderTexture View %d", "cam", 3);
    EXPECT_STREQ(registry.GetRenderTargetName(id), "\"cam\" RenderTexture View 3");

    const std::string longName(3000, 'x');
    registry.NameRenderTarget(id, "%s", longName.c_str());
    EXPECT_EQ(std::string(registry.GetRenderTargetName(id)), longName.substr(0, 1023));

    // Fixed ids and ids not handed out stay unnamed.
    registry.NameRenderTarget(5, "fixed");
    registry.NameRenderTarget(id + 1, "later");
    EXPECT_EQ(registry.GetRenderTargetName(5), nullptr);
    EXPECT_EQ(registry.GetRenderTargetName(id + 1), nullptr);
}

TEST(RenderTargetRegistryTest, UseCountsOfFixedAndTemporaryIds) {
    LinearHeap heap(0x1000);
    RenderTargetRegistry registry(heap);
    const int32_t a = registry.AllocateRenderTarget2D(16, 16, 1, -1);
    const int32_t b = registry.AllocateRenderTarget2D(16, 16, 1, -1);
    for (int32_t id : {0, 69, a, b, -1, 70 + 2, 5000, -5}) {
        EXPECT_FALSE(registry.IsRenderTargetUsed(id)) << id;
    }
    registry.AddRenderTargetUse(0);
    registry.AddRenderTargetUse(69);
    registry.AddRenderTargetUse(b);
    registry.AddRenderTargetUse(b);
    registry.AddRenderTargetUse(-1);   // ignored
    registry.AddRenderTargetUse(5000); // not handed out: ignored
    EXPECT_TRUE(registry.IsRenderTargetUsed(0));
    EXPECT_TRUE(registry.IsRenderTargetUsed(69));
    EXPECT_FALSE(registry.IsRenderTargetUsed(a));
    EXPECT_EQ(registry.GetRenderTargetUseCount(b), 2);
    EXPECT_FALSE(registry.IsRenderTargetUsed(5000));
    EXPECT_EQ(registry.GetRenderTargetUseCount(-1), 0);
}

// Everything lives on the frame heap: a reset gives it all back, and the next frame's registry
// starts again at 70 from the same memory.
TEST(RenderTargetRegistryTest, FrameHeapCyclesReuseTheSameMemory) {
    LinearHeap heap(0x1000);
    int32_t firstPages = 0;
    for (int frame = 0; frame < 3; ++frame) {
        RenderTargetRegistry registry(heap);
        for (int i = 0; i < 20; ++i) {
            const int32_t id = registry.AllocateRenderTarget2D(64, 64, 1, -1);
            EXPECT_EQ(id, 70 + i);
            registry.NameRenderTarget(id, "RenderTexture %d", i);
        }
        registry.Validate();
        if (frame == 0) {
            firstPages = heap.GetPageCount();
        }
        EXPECT_EQ(heap.GetPageCount(), firstPages);
        heap.Reset();
    }
}

// A next id ahead of the list (an id handed out without its node) fails the check, as does one
// behind it.
TEST(RenderTargetRegistryTest, ValidateFindsIdsOutOfStepWithTheList) {
    LinearHeap heap(0x1000);
    RenderTargetRegistry registry(heap);
    registry.Validate();
    registry.AllocateRenderTarget2D(16, 16, 1, -1);
    registry.AllocateRenderTarget2D(16, 16, 1, -1);
    registry.Validate();
    int32_t& next = InvariantTestAccess<RenderTargetRegistry>::NextId(registry);
    for (int32_t offset : {1, -1}) {
        SCOPED_TRACE(offset);
        next += offset;
        EXPECT_CHECK_FAILS(registry.Validate(), "holds every id handed out");
        next -= offset;
    }
}

} // namespace render_target_registry_test

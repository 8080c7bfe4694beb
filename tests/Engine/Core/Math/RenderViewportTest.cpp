#include "Core/Math/RenderViewport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

RenderViewport Make(int32_t width, int32_t height, int32_t left, int32_t top, float minDepth = 0.0f,
                    float maxDepth = 1.0f) {
    RenderViewport viewport;
    viewport.Set(width, height, left, top, minDepth, maxDepth);
    return viewport;
}

TEST(RenderViewport, DefaultAndSet) {
    const RenderViewport viewport;
    EXPECT_EQ(viewport.width, 0);
    EXPECT_EQ(viewport.height, 0);
    EXPECT_EQ(viewport.left, 0);
    EXPECT_EQ(viewport.top, 0);
    EXPECT_EQ(viewport.minDepth, 0.0f);
    EXPECT_EQ(viewport.maxDepth, 1.0f);

    const RenderViewport set = Make(640, 480, 10, 20, 0.25f, 0.75f);
    EXPECT_EQ(set.width, 640);
    EXPECT_EQ(set.height, 480);
    EXPECT_EQ(set.left, 10);
    EXPECT_EQ(set.top, 20);
    EXPECT_EQ(set.minDepth, 0.25f);
    EXPECT_EQ(set.maxDepth, 0.75f);
}

TEST(RenderViewport, Inset) {
    RenderViewport viewport = Make(100, 50, 0, 0, 0.1f, 0.9f);
    viewport.Inset(2);
    EXPECT_EQ(viewport, Make(96, 46, 2, 2, 0.1f, 0.9f));
    viewport.Inset(-5);
    EXPECT_EQ(viewport, Make(106, 56, -3, -3, 0.1f, 0.9f));
    viewport.Inset(0);
    EXPECT_EQ(viewport, Make(106, 56, -3, -3, 0.1f, 0.9f));
    // Insetting past the size leaves a negative width; nothing clamps it.
    viewport.Inset(60);
    EXPECT_EQ(viewport, Make(-14, -64, 57, 57, 0.1f, 0.9f));
}

TEST(RenderViewport, FromFractions) {
    struct Case {
        RenderViewportFraction fraction;
        uint32_t targetWidth, targetHeight;
        RenderViewport expected;
        const char* what;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 1280, 720, Make(1280, 720, 0, 0), "whole target"},
        {{0.5f, 0.25f, 0.25f, 0.75f, 0.1f, 0.9f}, 1280, 720, Make(640, 180, 320, 540, 0.1f, 0.9f), "quarter"},
        {{1.0f / 3.0f, 2.0f / 3.0f, 0.999f, 0.5f, 0.0f, 1.0f}, 100, 101, Make(33, 67, 99, 50), "truncated"},
        {{-0.5f, 0.0f, -0.9f, 0.0f, 0.0f, 1.0f}, 3, 3, Make(-1, 0, -2, 0), "toward zero"},
        // The product is formed in float: 16777217 becomes 16777216 first.
        {{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 16777217, 16777219, Make(16777216, 16777220, 0, 0), "float"},
        // Out-of-range products saturate and a not-a-number gives 0.
        {{1e10f, -1e10f, nan, 0.0f, 0.0f, 1.0f}, 2, 2, Make(INT32_MAX, INT32_MIN, 0, 0), "out of range"},
        {{0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f}, 0, 0, Make(0, 0, 0, 0), "empty target"},
    };
    for (const Case& c : cases) {
        RenderViewport out = Make(7, 7, 7, 7, 7.0f, 7.0f);
        RenderViewport::FromFractions(out, c.fraction, c.targetWidth, c.targetHeight);
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

} // namespace

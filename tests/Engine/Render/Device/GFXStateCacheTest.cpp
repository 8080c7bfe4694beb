/*
 * Checks that the state cache turns packed state words into device objects and skips binds that
 * would change nothing. The binding test goes through a cache and reads the null device's log
 * after each step, while the decoding test calls static functions on the words directly. The
 * sampler test does both: it composes and decodes words, then looks them up in a cache. Caches are
 * locals built on the fixture's device, so they are destroyed before it.
 */
#include "Render/Device/GFXStateCache.h"

#include "GFXDevice_Null.h"
#include "Render/Effects/RenderStateFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct StateCacheTest : ::testing::Test {
    GFXDevice_Null device;
    // Takes the log and empties it, so a check sees only the calls made since the previous one.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls = device.GetCallLog();
        device.ClearCallLog();
        return calls;
    }
};

TEST_F(StateCacheTest, StatesAreCachedApartFromTheStencilReference) {
    GFXStateCache cache(device);
    K4RenderStateBlock state = RenderStateFields::Default();
    // The first bind always binds, even the default state.
    cache.BindRenderState(state, 0);
    std::vector<std::string> calls = Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0u, calls[0].find("SetStates"));
    // A space just before the last character proves that the reference is a single digit, so the
    // '0' cannot be the end of a longer number such as 10.
    EXPECT_EQ(' ', calls[0][calls[0].size() - 2]);
    EXPECT_EQ('0', calls[0].back()); // stencil reference 0
    cache.BindRenderState(state, 0);
    EXPECT_TRUE(Calls().empty()); // repeated: nothing

    // Differs from the first block only in the stencil reference. That has to be bound again, but
    // it must not create a second cached entry.
    K4RenderStateBlock withRef = state;
    RenderStateFields::SetField(&withRef.mData[0], eRenderState_StencilRef, 7);
    cache.BindRenderState(withRef, 0);
    calls = Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ('7', calls[0].back());
    EXPECT_EQ(1, cache.GetRenderStateCount()); // one entry for both

    // The same state was bound just before, so without the invalidation this bind would log
    // nothing.
    cache.InvalidateRenderState();
    cache.BindRenderState(withRef, 0);
    EXPECT_EQ(1u, Calls().size());

    // A zero scissor is never applied at the start; the first non-zero one is.
    cache.BindRenderState(withRef, GFXStateCache::MakeScissor(10, 20, 30, 40));
    calls = Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("SetScissor 10 20 40 60", calls[0]);

    K4RenderStateBlock other = state;
    RenderStateFields::SetBlendMode(&other.mData[0], 1);
    cache.BindRenderState(other, GFXStateCache::MakeScissor(10, 20, 30, 40));
    EXPECT_EQ(2, cache.GetRenderStateCount());
}

TEST_F(StateCacheTest, DecodingFollowsTheFields) {
    K4RenderStateBlock state = RenderStateFields::Default();
    // Points into the block itself, so later field changes are seen by the next decode.
    uint32_t* w = &state.mData[0];
    RenderStateFields::SetField(w, eRenderState_SlopeBias, 1);
    RenderStateFields::SetField(w, eRenderState_InvertDepth, 1);
    RenderStateFields::SetField(w, eRenderState_DepthTest, 1);
    RenderStateFields::SetField(w, eRenderState_DepthBias, 1);
    RenderStateFields::SetField(w, eRenderState_CullMode, 2);
    const GFXRasterDesc raster = GFXStateCache::DecodeRaster(w);
    EXPECT_EQ(-1.0f, raster.mSlopeScaledDepthBias);
    EXPECT_EQ(16, raster.mDepthBias);
    EXPECT_EQ(2, raster.mCullMode); // front
    EXPECT_TRUE(raster.mbFrontCounterClockwise);
    EXPECT_TRUE(raster.mbDepthClip);
    const GFXDepthDesc depth = GFXStateCache::DecodeDepth(w);
    EXPECT_EQ(GFXCompare::GreaterEqual, depth.mDepthCompare); // less-equal, inverted
    RenderStateFields::SetBlendMode(w, 1);
    const GFXBlendDesc blend = GFXStateCache::DecodeBlend(w);
    EXPECT_TRUE(blend.mbEnable);
    EXPECT_EQ(5, blend.mSrcColor);
    EXPECT_EQ(6, blend.mDstColor);
    EXPECT_EQ(5, blend.mSrcAlpha);
    EXPECT_EQ(1, blend.mColorOp);
    // The alpha factor is 6, the number mode 1 uses for its destination colour above.
    RenderStateFields::SetBlendMode(w, 7); // zero, inverse source colour
    EXPECT_EQ(6, GFXStateCache::DecodeBlend(w).mDstAlpha);
}

// Bit 0x100 separates filtered from point sampling. Quality 1 adds bit 29 to a filtered word,
// which then decodes to filter 3 with anisotropy 16; a point word comes back unchanged. A
// comparison sampler gets filter 2 even at quality 1.
TEST_F(StateCacheTest, SamplerWords) {
    const uint32_t filtered = K4SamplerStateBlock::kDefault;
    const uint32_t point = filtered & ~0x100u;
    EXPECT_EQ(point, GFXStateCache::ComposeSamplerWord(point, 1, false)); // quality ignored
    const uint32_t aniso = GFXStateCache::ComposeSamplerWord(filtered, 1, false);
    EXPECT_EQ(filtered | 1u << 29, aniso);
    EXPECT_EQ(3, GFXStateCache::DecodeSampler(aniso).mFilter);
    EXPECT_EQ(16u, GFXStateCache::DecodeSampler(aniso).mMaxAnisotropy);
    // Comparing is never anisotropic.
    const GFXSamplerDesc compare =
        GFXStateCache::DecodeSampler(GFXStateCache::ComposeSamplerWord(filtered, 1, true));
    EXPECT_EQ(2, compare.mFilter);
    EXPECT_EQ(GFXCompare::Less, compare.mCompare);
    EXPECT_EQ(0, GFXStateCache::DecodeSampler(point).mFilter);
    EXPECT_EQ(1, GFXStateCache::DecodeSampler(point).mAddressU);

    GFXStateCache cache(device);
    const GFXSampler first = cache.GetSamplerState(aniso);
    EXPECT_TRUE(first);
    // The word is the key: asking again returns the same sampler, so three requests that succeed
    // with two different words leave two entries.
    EXPECT_EQ(first, cache.GetSamplerState(aniso));
    EXPECT_NE(first, cache.GetSamplerState(point));
    EXPECT_EQ(2, cache.GetSamplerCount());
}

} // namespace

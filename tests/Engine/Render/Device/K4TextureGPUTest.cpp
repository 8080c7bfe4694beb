/*
 * Checks the surface-format tables, the mip and byte-size arithmetic built on them, and how a GPU
 * texture is created, viewed and locked. The format tests are plain functions of their arguments
 * and need no device, while the texture tests run in a fixture that starts the platform with
 * GFXDevice_Null. Those create a texture from parameters or as a render target, then ask the
 * device for the description of the resource or view that resulted. The device's count of live
 * objects shows whether views are cached and released.
 */
#include "Render/Device/K4TextureGPU.h"

#include "GFXDevice_Null.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/SurfaceFormat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct TextureTest : ::testing::Test {
    GFXDevice_Null device;
    void SetUp() override { GFXPlatformInitialize(&device); }
    void TearDown() override { GFXPlatformShutdown(); }

    // Sets just the format, size and layout. Mip count, array size, usage and gamma keep their
    // defaults unless a test changes them before creating the texture.
    static K4TextureCreateParams Params(int32_t format, uint16_t width, uint16_t height, int32_t layout = 0) {
        K4TextureCreateParams params;
        params.mFormat = format;
        params.mWidth = width;
        params.mHeight = height;
        params.mLayout = layout;
        return params;
    }
};

TEST(SurfaceFormatTest, TableRowsAndSizes) {
    struct Case {
        int32_t mFormat;
        uint32_t mBlock;
        uint32_t mBitsPerBlock;
        uint32_t mBitsPerPixel;
        SurfaceFormatTable mRow;
    };
    // For block formats the bits per pixel are the bits per block over the block's area: format 64
    // has 64 / (4 x 4) = 4, and format 68 has 128 / 16 = 8. An empty row means no device formats.
    // The numbers -1 and 500 lie outside the table and still give an entry, with a block of 1 and
    // zero bits, so callers can look up a bad format without a check of their own.
    const Case cases[] = {
        {0, 1, 32, 32, {90, 87, 87, 91, 91, 87}},
        {10, 1, 32, 32, {27, 28, 28, 29, 29, 28}},
        {52, 1, 32, 32, {44, 46, 45, 46, 45, 47}},
        {54, 1, 64, 64, {19, 21, 20, 21, 20, 22}},
        {64, 4, 64, 4, {70, 71, 71, 72, 72, 71}},
        {68, 4, 128, 8, {82, 83, 83, 83, 83, 83}},
        {39, 1, 0, 0, {26, 26, 26, 26, 26, 26}},
        {71, 4, 128, 8, {}},
        {24, 1, 0, 0, {}},
        {-1, 1, 0, 0, {}},
        {500, 1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const SurfaceFormatInfo& info = SurfaceFormatInfo::Get(c.mFormat);
        EXPECT_EQ(c.mBlock, info.mBlockWidth) << c.mFormat;
        EXPECT_EQ(c.mBitsPerBlock, info.mBitsPerBlock) << c.mFormat;
        EXPECT_EQ(c.mBitsPerPixel, info.mBitsPerPixel) << c.mFormat;
        const SurfaceFormatTable& row = SurfaceFormatTable::Get(c.mFormat);
        EXPECT_EQ(0, std::memcmp(&row, &c.mRow, sizeof row)) << c.mFormat;
    }
    EXPECT_EQ(8u, SurfaceFormatInfo::Get(80).mBlockWidth);
    EXPECT_EQ(32u, SurfaceFormatInfo::Get(80).mMinBytesPerBlock);
    EXPECT_EQ(1u, SurfaceFormatInfo::Get(14).mMinBytesPerBlock);
    // Device formats back to surface formats.
    EXPECT_EQ(10, SurfaceFormatFromDevice(29));
    // The reverse lookup is not a plain search of the rows: 93 gives format 0 although row 0 above
    // does not hold it, and 70 gives -1 although it is the first column of row 64.
    EXPECT_EQ(0, SurfaceFormatFromDevice(93));
    EXPECT_EQ(64, SurfaceFormatFromDevice(72));
    EXPECT_EQ(-1, SurfaceFormatFromDevice(70));
}

TEST(SurfaceFormatTest, MipChainsAndByteSizes) {
    EXPECT_EQ(5u, K4TextureGPU::MipCountForSize(64, 256, 64)); // stops when the height would pass 4
    // A 4 x 4 block format stops at a side of 4: 256, 128, 64, 32, 16, 8, 4 makes 7 levels. Format
    // 10 has blocks of one pixel and goes on to 1, for 9 levels.
    EXPECT_EQ(7u, K4TextureGPU::MipCountForSize(64, 256, 256));
    EXPECT_EQ(9u, K4TextureGPU::MipCountForSize(10, 256, 256));
    EXPECT_EQ(1u, K4TextureGPU::MipCountForSize(64, 4, 4));
    EXPECT_EQ(1u, K4TextureGPU::MipCountForSize(10, 1, 1));
    uint64_t mips = 0;
    // Adds up one face's chain at 4 bytes per pixel, from 128 x 128 down to 1 x 1: 65536 + 16384 +
    // 4096 + 1024 + 256 + 64 + 16 + 4 = 87380 bytes. A cube is six of these, and an array of two
    // cubes twelve.
    for (uint32_t side = 128, i = 0; i < 8; ++i, side /= 2) {
        mips += uint64_t{side} * side * 4;
    }
    EXPECT_EQ(6 * mips, K4TextureGPU::ComputeByteSize(eTextureLayout_Cube, 10, 128, 128, 1, 1, 8));
    EXPECT_EQ(12 * mips, K4TextureGPU::ComputeByteSize(eTextureLayout_CubeArray, 10, 128, 128, 1, 2, 8));
    // Stops once every side is 1: asking for more mips adds nothing.
    EXPECT_EQ(8u + 4u, K4TextureGPU::ComputeByteSize(eTextureLayout_2D, 10, 2, 1, 1, 1, 12));
}

TEST_F(TextureTest, CreationRoundsToBlocksAndCountsSurfaces) {
    K4TextureGPU dxt;
    // One pixel is less than a 4 x 4 block, so the device texture is made 4 x 4, with a single mip
    // level.
    ASSERT_TRUE(dxt.CreateFromParams(Params(64, 1, 1)));
    GFXTextureDesc desc;
    ASSERT_TRUE(device.GetTextureDesc(dxt.GetGPUResource(), desc));
    EXPECT_EQ(4u, desc.mWidth);
    EXPECT_EQ(4u, desc.mHeight);
    EXPECT_EQ(1u, dxt.mNumMipLevels);

    struct Case {
        int32_t mLayout;
        uint16_t mArraySize;
        uint32_t mSurfacesPerMip;
        uint32_t mSlices;
    };
    const Case cases[] = {{eTextureLayout_2D, 1, 1, 1},
                          {eTextureLayout_Cube, 1, 6, 6},
                          {eTextureLayout_CubeArray, 2, 12, 12},
                          {eTextureLayout_2DArray, 3, 3, 3}};
    for (const Case& c : cases) {
        K4TextureGPU texture;
        K4TextureCreateParams params = Params(10, 16, 16, c.mLayout);
        params.mArraySize = c.mArraySize;
        params.mMipCount = 3;
        ASSERT_TRUE(texture.CreateFromParams(params)) << c.mLayout;
        // A cube counts six surfaces for each array element, so the array of two cubes has 12 per
        // mip and 3 x 12 = 36 over its three mips.
        EXPECT_EQ(c.mSurfacesPerMip, texture.GetSurfacesPerMip());
        EXPECT_EQ(3 * c.mSurfacesPerMip, texture.mNumSurfacesLoaded);
        ASSERT_TRUE(device.GetTextureDesc(texture.GetGPUResource(), desc));
        EXPECT_EQ(c.mSlices, desc.mDepthOrSlices);
        EXPECT_EQ(10, texture.mMemory.mCategory);
        // The memory record must agree with the size arithmetic. For the 2D case that is 1024 +
        // 256 + 64 = 1344 bytes for sides 16, 8 and 4.
        EXPECT_EQ(
            static_cast<int32_t>(K4TextureGPU::ComputeByteSize(c.mLayout, 10, 16, 16, 1, c.mArraySize, 3)),
            texture.mMemory.mSize);
    }

    // Formats without device formats fail: no resource, no views, no device call.
    for (int32_t format : {38, 69, 70, 71, 80, 128, 24, 200}) {
        K4TextureGPU texture;
        EXPECT_FALSE(texture.CreateFromParams(Params(format, 16, 16))) << format;
        EXPECT_FALSE(texture.HasGPUResource());
        // Asking a texture whose creation failed for a view gives an empty view, so this call is
        // allowed without a resource.
        EXPECT_FALSE(texture.GetShaderResourceView(TextureViewRequest(), false));
    }
    K4TextureGPU empty;
    EXPECT_FALSE(empty.CreateFromParams(Params(10, 0, 16)));
}

TEST_F(TextureTest, ViewsAreCachedByRequestAndGamma) {
    K4TextureGPU texture;
    K4TextureCreateParams params = Params(10, 8, 8);
    params.mGamma = eSurfaceGamma_sRGB;
    ASSERT_TRUE(texture.CreateFromParams(params));
    // Taken after creation, so the texture itself is already counted.
    const uint32_t before = device.GetLiveObjectCount();
    TextureViewRequest linear;
    linear.mFlags = TextureViewRequest::kFlagLinear;
    const GFXView srgbView = texture.GetShaderResourceView(TextureViewRequest(), true);
    // Both requests pass true as the second argument; the linear flag in the request overrides it,
    // giving view format 28 where the other gets 29. The flag has to be part of the cache key, or
    // one request would return the other's view.
    const GFXView linearView = texture.GetShaderResourceView(linear, true);
    ASSERT_TRUE(srgbView && linearView);
    EXPECT_NE(srgbView, linearView);
    EXPECT_EQ(srgbView, texture.GetShaderResourceView(TextureViewRequest(), true));
    EXPECT_EQ(linearView, texture.GetShaderResourceView(linear, true));
    // Four requests made two views: the repeated ones came from the cache.
    EXPECT_EQ(before + 2, device.GetLiveObjectCount());
    GFXViewDesc desc;
    ASSERT_TRUE(device.GetViewDesc(srgbView, desc));
    EXPECT_EQ(29u, desc.mViewFormat);
    EXPECT_TRUE(desc.mbSRGB);
    EXPECT_EQ(4u, desc.mMipCount); // the request's 255 clamps to the allocated mips
    ASSERT_TRUE(device.GetViewDesc(linearView, desc));
    EXPECT_EQ(28u, desc.mViewFormat);
    // A static texture has no target bindings: no view, no device call.
    EXPECT_FALSE(texture.GetRenderTargetView(0, 0, false));
    EXPECT_FALSE(texture.GetUnorderedAccessView(TextureViewRequest()));
    texture.ReleaseGPU();
    // Releasing drops the two cached views and the texture, which was part of the first count,
    // hence one below it.
    EXPECT_EQ(before - 1, device.GetLiveObjectCount());
}

TEST_F(TextureTest, DepthStencilTargetsAndTheStencilView) {
    K4TextureGPU depth;
    ASSERT_TRUE(depth.CreateRenderTarget(64, 32, eSurface_DepthStencil32, 0, 0));
    EXPECT_EQ(1, depth.mMemory.mCategory);
    // The bind flags decide which views can be made: this target has shader-resource and
    // depth-stencil views, and the request for a render-target view further down is refused.
    EXPECT_EQ(static_cast<uint32_t>(eGFXBind_ShaderResource | eGFXBind_DepthStencil), depth.GetBindFlags());
    TextureViewRequest stencil;
    stencil.mFlags = TextureViewRequest::kFlagAlternate;
    GFXViewDesc desc;
    // One depth texture gives three view formats: 47 for the alternate request, 46 for the default
    // one and 45 for the depth-stencil target.
    ASSERT_TRUE(device.GetViewDesc(depth.GetShaderResourceView(stencil, false), desc));
    EXPECT_EQ(47u, desc.mViewFormat);
    ASSERT_TRUE(device.GetViewDesc(depth.GetShaderResourceView(TextureViewRequest(), false), desc));
    EXPECT_EQ(46u, desc.mViewFormat);
    const GFXView dsv = depth.GetDepthStencilView(0, 0);
    ASSERT_TRUE(device.GetViewDesc(dsv, desc));
    EXPECT_EQ(45u, desc.mViewFormat);
    EXPECT_EQ(dsv, depth.GetDepthStencilView(0, 0));
    EXPECT_FALSE(depth.GetRenderTargetView(0, 0, false));

    K4TextureGPU colour;
    ASSERT_TRUE(colour.CreateRenderTarget(64, 32, eSurface_RGBA8, 0, 0));
    EXPECT_TRUE(colour.GetRenderTargetView(0, 0, false));
    TextureViewRequest uint;
    uint.mFlags = TextureViewRequest::kFlagUInt;
    // A colour target can also be bound for unordered access, unlike the static texture in the
    // test before, and the flag in the request picks the integer view format.
    ASSERT_TRUE(device.GetViewDesc(colour.GetUnorderedAccessView(uint), desc));
    EXPECT_EQ(42u, desc.mViewFormat);
}

TEST_F(TextureTest, LocksWriteThroughAndReadBack) {
    K4TextureGPU texture;
    ASSERT_TRUE(texture.CreateFromParams(Params(eSurface_DXT1, 8, 8)));
    // A static texture's surface reads no data.
    TextureLock lock;
    TextureLockRequest read;
    read.mbRead = true;
    ASSERT_TRUE(texture.LockSurface(lock, read));
    // The lock succeeds but carries no memory, so callers have to test the pointer as well as the
    // result. It is still paired with an unlock.
    EXPECT_EQ(nullptr, lock.mpData);
    texture.UnlockSurface(lock);

    TextureLockRequest write;
    write.mMip = 1;
    write.mbWrite = true;
    ASSERT_TRUE(texture.LockSurface(lock, write));
    ASSERT_NE(nullptr, lock.mpData);
    EXPECT_EQ(8, lock.mRowPitch); // one 8-byte block across the 4 x 4 mip
    EXPECT_EQ(8, lock.mSlicePitch);
    for (int32_t i = 0; i < 8; ++i) {
        lock.mpData[i] = static_cast<uint8_t>(0xA0 + i);
    }
    // The written bytes must have reached the texture once the lock is released, because the
    // read-back that follows fetches them from there.
    texture.UnlockSurface(lock);
    // Mip 1, face 0, the surface just written. The same lock object is used again, which works
    // because it was unlocked first, and this read-back needs an unlock of its own.
    ASSERT_TRUE(texture.ReadBackSurface(1, 0, lock));
    ASSERT_NE(nullptr, lock.mpData);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(0xA0 + i, lock.mpData[i]);
    }
    texture.UnlockSurface(lock);

    // A system texture maps its memory directly.
    K4TextureGPU system;
    K4TextureCreateParams params = Params(eSurface_RGBA8, 4, 4);
    params.mUsage = eResourceUsage_System;
    params.mMipCount = 1;
    ASSERT_TRUE(system.CreateFromParams(params));
    // The same read request that gave no data for the static texture gives a pointer here. The row
    // pitch is 4 pixels x 4 bytes = 16.
    ASSERT_TRUE(system.LockSurface(lock, read));
    EXPECT_NE(nullptr, lock.mpData);
    EXPECT_EQ(16, lock.mRowPitch);
    system.UnlockSurface(lock);
    // A face or mip outside the texture is refused.
    read.mFace = 1;
    // A 2D texture has only face 0. The lock is refused, so no unlock follows.
    EXPECT_FALSE(system.LockSurface(lock, read));
}

} // namespace

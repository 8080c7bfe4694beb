// K4TextureBase and K4TextureGPU: the device side of every texture. K4TextureBase holds the
// description a texture is created from (sizes, layout, surface format, gamma, multisample,
// usage, the mip and surface counts, the sampler word and the GPU memory record);
// K4TextureGPU creates the device texture from it, keeps caches of the views asked of it
// (shader-resource, unordered-access, render-target, depth-stencil), gives CPU access to one
// surface at a time for uploads and read-backs, and reports its GPU memory. K4Texture (the
// "d3dtx" resource), render targets and the back buffer are K4TextureGPU objects.
//
// Invariants: a cached view belongs to the current device texture and is released with it
// (ReleaseGPU, re-creation, destruction); a view is cached only once the device made it;
// mNumMipLevelsAllocated counts the mips the device texture holds, the smallest
// mNumMipLevels ones. A texture whose format has no device format never has a device texture,
// and every view asked of it is none.
//
// Lifetime: destroyed through the render resource's deferred deletion; the views and the
// device texture go in the destructor.
// Threads: creation uses only thread-safe device calls; LockSurface, UnlockSurface and view
// use belong to the holder of the device token (the render thread, or a thread that parked
// it).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"
#include "GFXDevice.h"
#include "Meta/Types/PlainDataDescriptions.h"
#include "Render/Device/GFXMemoryStats.h"
#include "Render/Device/GFXViewRecords.h"
#include "Render/Device/K4RenderResource.h"

#include <cstdint>
#include <vector>

// eTextureLayout.
enum eTextureLayout : int32_t {
    eTextureLayout_Unknown = -1,
    eTextureLayout_2D = 0,
    eTextureLayout_Cube = 1,
    eTextureLayout_3D = 2,
    eTextureLayout_2DArray = 3,
    eTextureLayout_CubeArray = 4,
};

// eResourceUsage, with the two values only the device layer uses.
enum eResourceUsage : int32_t {
    eResourceUsage_Static = 0,
    eResourceUsage_Dynamic = 1,
    eResourceUsage_System = 2,
    eResourceUsage_RenderTarget = 3,
    eResourceUsage_WritableTarget = 4,
};

enum eSurfaceGamma : int32_t {
    eSurfaceGamma_Unknown = -1,
    eSurfaceGamma_Linear = 0,
    eSurfaceGamma_sRGB = 1,
};

// A view of a texture, compared as one 64-bit key:
//   bits 0-15  first array slice      bits 16-31 array size
//   bits 32-47 flags (1 linear even on an sRGB texture, 2 alternate view format,
//              4 view as 32-bit unsigned integers)
//   bits 48-55 most detailed mip (or the mip slice)   bits 56-63 mip count
struct TextureViewRequest {
    static constexpr uint16_t kFlagLinear = 1;
    static constexpr uint16_t kFlagAlternate = 2;
    static constexpr uint16_t kFlagUInt = 4;

    uint16_t mFirstSlice = 0;
    uint16_t mArraySize = 1;
    uint16_t mFlags = 0;
    uint8_t mMip = 0;
    uint8_t mMipCount = 0xFF;

    uint64_t Key() const {
        return uint64_t{mFirstSlice} | uint64_t{mArraySize} << 16 | uint64_t{mFlags} << 32 |
               uint64_t{mMip} << 48 | uint64_t{mMipCount} << 56;
    }
};

struct K4TextureCreateParams {
    // 0 chooses: 1 for render targets, 10 otherwise.
    int32_t mMemoryCategory = 0;
    int32_t mLayout = eTextureLayout_2D;
    int32_t mFormat = -1;
    int32_t mGamma = eSurfaceGamma_Unknown;
    int32_t mMultisample = 0;
    int32_t mUsage = eResourceUsage_Static;
    int32_t mExtra = 0;
    uint16_t mWidth = 0;
    uint16_t mHeight = 0;
    uint16_t mDepth = 1;
    uint16_t mArraySize = 1;
    // 0: the full chain.
    uint16_t mMipCount = 0;
    bool mbTypedResource = false;
    Symbol mName;
};

// One locked surface. The data is the mapped surface of a system texture, or a buffer the
// lock owns whose contents go to the device at unlock (writes); reading a texture that is not
// a system texture gives no data.
struct TextureLock {
    uint8_t* mpData = nullptr;
    int32_t mRowPitch = 0;
    int32_t mSlicePitch = 0;
    int32_t mFormat = -1;
    int32_t mMip = 0;
    int32_t mFace = 0;
    int32_t mSurfaceCount = 1;
    int32_t mBlocksAcross = 0;
    int32_t mBlockRows = 0;
    int32_t mDepth = 1;
    int32_t mBitsPerBlock = 0;
    bool mbRead = false;
    bool mbWrite = false;
    // Internal: how the data was had.
    bool mbMapped = false;
    std::vector<uint8_t> mOwned;
};

struct TextureLockRequest {
    int32_t mFormat = -1;
    int32_t mMip = 0;
    int32_t mFace = 0;
    bool mbRead = false;
    bool mbWrite = false;
};

// How a shader reads a texture's channels: source channel of each of r, g, b, a.
struct RenderSwizzleParams {
    uint8_t mSwizzle[4] = {0, 1, 2, 3};
    static void DescribeMeta(MetaClassBuilder<RenderSwizzleParams>& meta);
};
ENGINE_TYPE_NAME(RenderSwizzleParams);

class K4TextureBase : public K4RenderResource {
public:
    K4TextureBase() = default;
    ~K4TextureBase() override = default;

    String mName;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mDepth = 1;
    uint32_t mArraySize = 1;
    uint32_t mNumMipLevels = 0;
    int32_t mTextureLayout = eTextureLayout_2D;
    int32_t mSurfaceFormat = -1;
    int32_t mSurfaceMultisample = 0;
    int32_t mSurfaceGamma = eSurfaceGamma_Unknown;
    int32_t mExtra = 0;
    int32_t mResourceUsage = eResourceUsage_Static;
    uint32_t mNumMipLevelsAllocated = 0;
    uint32_t mNumSurfacesRequested = 0;
    uint32_t mNumSurfacesRequired = 0;
    uint32_t mNumSurfacesLoaded = 0;
    K4SamplerStateBlock mSamplerState;
    RenderSwizzleParams mSwizzle;
    GFXMemoryRecord mMemory;
};

class K4TextureGPU : public K4TextureBase {
public:
    K4TextureGPU() = default;
    ~K4TextureGPU() override;

    // Mips of the full chain of a texture of format at width x height: it ends when either
    // side would fall below its block size.
    static uint32_t MipCountForSize(int32_t format, uint32_t width, uint32_t height);
    static void MipSize(uint32_t width, uint32_t height, uint32_t mip, uint32_t& outWidth,
                        uint32_t& outHeight);
    // Bytes of the whole chain (64 bits: the figures come from files).
    static uint64_t ComputeByteSize(int32_t layout, int32_t format, uint32_t width, uint32_t height,
                                    uint32_t depth, uint32_t arraySize, uint32_t mips);

    uint32_t GetSurfacesPerMip() const;
    uint32_t GetDepthOrArraySize() const;
    bool HasGPUResource() const { return static_cast<bool>(mTexture); }
    GFXTexture GetGPUResource() const { return mTexture; }
    uint32_t GetBindFlags() const { return mBindFlags; }

    bool CreateFromParams(const K4TextureCreateParams& params);
    bool CreateRenderTarget(uint32_t width, uint32_t height, int32_t format, int32_t flag0, int32_t flag1);
    // Takes the swap chain's back buffer (owned by the swap chain: never released here).
    void WrapBackBuffer(GFXDevice& device, GFXTexture backBuffer);
    // Creates the device texture from the description (params null) or params, without its
    // largest skip mips.
    bool CreateGPUTexture(const K4TextureCreateParams* params, uint32_t skip);
    void ReleaseGPU();
    void SwapGPU(K4TextureGPU& other);

    GFXView GetShaderResourceView(const TextureViewRequest& request, bool wantSRGB);
    GFXView GetUnorderedAccessView(const TextureViewRequest& request);
    GFXView GetRenderTargetView(uint32_t mip, uint32_t slice, bool wantSRGB);
    GFXView GetDepthStencilView(uint32_t mip, uint32_t slice);

    bool LockSurface(TextureLock& lock, const TextureLockRequest& request);
    // Writes one surface from rows of rowBytes bytes, rowPitch apart, rows per slice, slices
    // slicePitch apart: straight to the device, or through the mapped memory of a system
    // texture. False when the surface is not allocated or cannot be written.
    bool WriteSurface(uint32_t mip, uint32_t face, const uint8_t* data, uint32_t rowPitch,
                      uint32_t slicePitch, uint32_t rowBytes, uint32_t rows, uint32_t slices);
    void UnlockSurface(TextureLock& lock);
    // Copies surface (mip, face) to the CPU through a staging texture: rows of the lock's
    // row pitch. False when the device cannot. For writers of non-system textures, whose
    // LockSurface gives no data for reading.
    bool ReadBackSurface(uint32_t mip, uint32_t face, TextureLock& lock);

    void SetMemoryCategory(int32_t category);
    void ReportMemory(uint64_t bytes);

    // The subresource of (mip, face) among the allocated mips.
    uint32_t SubresourceOf(uint32_t mip, uint32_t face) const;

protected:
    void ReleaseViews();
    GFXView MakeView(GFXViewDesc desc);
    // Graphics shut-down: the device texture and views go now, and the texture forgets the
    // device (nothing reaches it afterwards).
    void ReleaseDeviceObjects() override;

    GFXDevice* mpDevice = nullptr;
    GFXTexture mTexture;
    bool mbOwnsTexture = true;
    DCArray<GFXTextureSRView> mSRViews;
    DCArray<GFXTextureUAView> mUAViews;
    DCArray<GFXTextureRTView> mRTViews;
    DCArray<GFXTextureDSView> mDSViews;
    uint32_t mBindFlags = 0;
    bool mbCPUCopy = false;
};

/*
 * Creates, fills, reads and frees the device copy of a texture, and hands out cached views onto
 * it. CreateGPUTexture turns a creation request, or the description stored in the object, into a
 * device texture, and the bind flags it picks decide which view getters answer. Each getter
 * searches its own record list before making a view, and ReleaseGPU empties those lists before it
 * lets the texture go. The description counts the whole mip chain while the device texture may
 * lack the top mips, so surface access translates mip numbers through SubresourceOf. System
 * textures are mapped directly; others are written by an update and read through a staging copy.
 */
#include "Render/Device/K4TextureGPU.h"

#include "Core/Thread/ThreadScratch.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/SurfaceFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Integer division drops the remainder, so adding multiple - 1 first lifts a partial step to a
// whole one: 5 with multiple 4 gives 8 / 4 * 4 = 8. A multiple of 0 or 1 returns the value as it
// is, which also avoids dividing by zero.
uint32_t RoundUp(uint32_t value, uint32_t multiple) {
    return multiple <= 1 ? value : (value + multiple - 1) / multiple * multiple;
}

// An unknown layout falls to Texture2D here, but CreateGPUTexture rejects it in its own layout
// switch before the kind reaches the device.
GFXTextureKind KindOfLayout(int32_t layout) {
    switch (layout) {
    case eTextureLayout_Cube:
    case eTextureLayout_CubeArray:
        return GFXTextureKind::TextureCube;
    case eTextureLayout_3D:
        return GFXTextureKind::Texture3D;
    case eTextureLayout_2DArray:
        return GFXTextureKind::TextureArray;
    default:
        return GFXTextureKind::Texture2D;
    }
}

} // namespace

void RenderSwizzleParams::DescribeMeta(MetaClassBuilder<RenderSwizzleParams>& meta) {
    // The four elements of the array, each a member of its own.
    static MetaMemberDescription records[4];
    static const char* const kNames[4] = {"mSwizzle[0]", "mSwizzle[1]", "mSwizzle[2]", "mSwizzle[3]"};
    meta.DefaultObjectFunctions();
    for (int32_t i = 0; i < 4; ++i) {
        // Each element is one byte, so element i lies at byte offset i.
        meta.template MemberAt<uint8_t>(records[i], kNames[i], static_cast<int64_t>(i));
    }
}

// Frees the device side through ReleaseGPU, which leaves a wrapped back buffer to its owner.
K4TextureGPU::~K4TextureGPU() {
    ReleaseGPU();
}

// Counts mips until the next halving would make either side smaller than one block, so the chain
// ends with the shorter side, not at 1x1. A 256x64 texture with 4x4 blocks has heights 64, 32, 16,
// 8 and 4, which gives 5; with 1x1 blocks it gives 7. The top mip always counts, even when it is
// smaller than a block.
uint32_t K4TextureGPU::MipCountForSize(int32_t format, uint32_t width, uint32_t height) {
    const SurfaceFormatInfo& info = SurfaceFormatInfo::Get(format);
    uint32_t w = width / 2;
    // The width is tested before the loop because the loop condition looks at the height alone.
    if (w < info.mBlockWidth) {
        return 1;
    }
    uint32_t count = 1;
    uint32_t h = height / 2;
    while (h >= info.mBlockHeight) {
        h /= 2;
        w /= 2;
        ++count;
        if (w < info.mBlockWidth) {
            break;
        }
    }
    return count;
}

void K4TextureGPU::MipSize(uint32_t width, uint32_t height, uint32_t mip, uint32_t& outWidth,
                           uint32_t& outHeight) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such mips are answered with 1
    // directly. Below that, the lower bound of 1 covers the short side of a long texture: 256x4 at
    // mip 4 is 16x1.
    outWidth = mip >= 32 ? 1 : std::max(width >> mip, 1u);
    outHeight = mip >= 32 ? 1 : std::max(height >> mip, 1u);
}

// Sums the mips of one slice, then multiplies by faces and array elements. A 4x4 texture at 32
// bits with 3 mips takes 64 + 16 + 4 = 84 bytes, and a cube of that takes 504. For cubes arraySize
// must count cubes, not faces, since the factor 6 is applied here.
uint64_t K4TextureGPU::ComputeByteSize(int32_t layout, int32_t format, uint32_t width, uint32_t height,
                                       uint32_t depth, uint32_t arraySize, uint32_t mips) {
    const uint64_t bitsPerPixel = SurfaceFormatInfo::Get(format).mBitsPerPixel;
    uint64_t w = width;
    uint64_t h = height;
    uint64_t d = depth;
    uint64_t total = 0;
    for (uint32_t mip = 0; mip < mips; ++mip) {
        // Adding 7 rounds a mip up to whole bytes, which matters for small mips of formats with
        // less than 8 bits per pixel.
        total += (w * h * d * bitsPerPixel + 7) / 8;
        // Past 1x1x1 there is no smaller mip, so a count that runs longer adds nothing.
        if (w == 1 && h == 1 && d == 1) {
            break;
        }
        w = std::max<uint64_t>(w / 2, 1);
        h = std::max<uint64_t>(h / 2, 1);
        d = std::max<uint64_t>(d / 2, 1);
    }
    if (layout == eTextureLayout_Cube || layout == eTextureLayout_CubeArray) {
        total *= 6;
    }
    return total * std::max(arraySize, 1u);
}

// A surface is one face of one array element. The depth slices of a 3D texture belong to a single
// surface, so that layout gives 1. A cube array of 4 cubes gives 24; LockSurface and WriteSurface
// use this as the upper bound for the face index.
uint32_t K4TextureGPU::GetSurfacesPerMip() const {
    switch (mTextureLayout) {
    case eTextureLayout_Cube:
        return 6;
    case eTextureLayout_CubeArray:
        return 6 * mArraySize;
    case eTextureLayout_2DArray:
        return mArraySize;
    default:
        return 1;
    }
}

// Unlike GetSurfacesPerMip, this counts cubes rather than faces: a plain cube gives 1 and an array
// of 4 cubes gives 4.
uint32_t K4TextureGPU::GetDepthOrArraySize() const {
    switch (mTextureLayout) {
    case eTextureLayout_3D:
        return mDepth;
    case eTextureLayout_2DArray:
    case eTextureLayout_CubeArray:
        return mArraySize;
    default:
        return 1;
    }
}

namespace {

// Stores value unless field already holds it. A texture the main thread described before
// handing its creation to the render thread (a glyph cache page) is read by the main thread
// while the render thread makes it: a description that is already right is left unwritten, so
// the two threads only ever read it.
template <class T>
void StoreIfChanged(T& field, const T& value) {
    if (!(field == value)) {
        field = value;
    }
}

} // namespace

// Replaces whatever the object held with a new texture and the description that goes with it. A
// zero width or height is refused before anything is touched, so the old texture survives that. A
// failure in CreateGPUTexture comes later: the old texture is gone by then and the new description
// stays without a device texture.
bool K4TextureGPU::CreateFromParams(const K4TextureCreateParams& params) {
    if (params.mWidth == 0 || params.mHeight == 0) {
        return false;
    }
    const uint32_t fullChain = MipCountForSize(params.mFormat, params.mWidth, params.mHeight);
    // A mip count of 0 asks for the full chain, and a larger count than the size allows is cut
    // down to it.
    const uint32_t mips = params.mMipCount == 0 ? fullChain : std::min<uint32_t>(params.mMipCount, fullChain);
    ReleaseGPU();
    static_assert(sizeof(RenderSwizzleParams) == 4, "the swizzle compares as its four bytes");
    const RenderSwizzleParams identity;
    // Compared before writing for the same reason as in StoreIfChanged: an identity swizzle that
    // is already there stays unwritten.
    if (std::memcmp(&mSwizzle, &identity, sizeof(identity)) != 0) {
        mSwizzle = identity;
    }
    // A category given by the caller wins; 0 means choose by usage, with 1 for render targets and
    // 10 for the rest.
    const int32_t category = params.mMemoryCategory != 0                    ? params.mMemoryCategory
                             : params.mUsage == eResourceUsage_RenderTarget ? 1
                                                                            : 10;
    // Set before the texture is made, so the size that CreateGPUTexture reports is counted under
    // the right category.
    if (mMemory.mCategory != category) {
        SetMemoryCategory(category);
    }
    StoreIfChanged(mSurfaceFormat, params.mFormat);
    StoreIfChanged(mResourceUsage, params.mUsage);
    StoreIfChanged(mWidth, uint32_t{params.mWidth});
    StoreIfChanged(mHeight, uint32_t{params.mHeight});
    StoreIfChanged(mDepth, uint32_t{params.mDepth});
    StoreIfChanged(mArraySize, uint32_t{params.mArraySize});
    StoreIfChanged(mExtra, params.mExtra);
    StoreIfChanged(mSurfaceGamma, params.mGamma);
    StoreIfChanged(mSurfaceMultisample, params.mMultisample);
    StoreIfChanged(mTextureLayout, params.mLayout);
    StoreIfChanged(mNumMipLevels, mips);
    K4TextureCreateParams withMips = params;
    // The resolved count has to go into the copy: CreateGPUTexture refuses any skip that is not
    // below the mip count, so the 0 that means a full chain here would fail there even with skip
    // 0.
    withMips.mMipCount = static_cast<uint16_t>(mips);
    if (!CreateGPUTexture(&withMips, 0)) {
        return false;
    }
    // Reads the layout and array size through GetSurfacesPerMip, so it must follow the stores
    // above. A cube with 9 mips has 54 surfaces.
    const uint32_t surfaces = mips * GetSurfacesPerMip();
    StoreIfChanged(mNumSurfacesRequested, surfaces);
    StoreIfChanged(mNumSurfacesRequired, surfaces);
    StoreIfChanged(mNumSurfacesLoaded, surfaces);
    // The flag is set for system textures and is not cleared for other usages.
    if (params.mUsage == eResourceUsage_System) {
        mbCPUCopy = true;
    }
    StoreIfChanged(mMemory.mOwner, params.mName);
    return true;
}

// Makes a 2D target with a single mip. The last two parameters are ignored, and a zero size is
// refused by CreateFromParams.
bool K4TextureGPU::CreateRenderTarget(uint32_t width, uint32_t height, int32_t format, int32_t, int32_t) {
    K4TextureCreateParams params;
    params.mName = Symbol("RenderTarget");
    params.mLayout = eTextureLayout_2D;
    params.mFormat = format;
    // The field holds 16 bits, so a plain cast would wrap 65536 to 0; clamping keeps it at 65535.
    params.mWidth = static_cast<uint16_t>(std::min<uint32_t>(width, 0xFFFF));
    params.mHeight = static_cast<uint16_t>(std::min<uint32_t>(height, 0xFFFF));
    params.mMipCount = 1;
    params.mUsage = eResourceUsage_RenderTarget;
    return CreateFromParams(params);
}

// Takes a texture that belongs to someone else and describes it as a plain 2D render target. The
// width, height and surface format keep the values they had; MakeView and the view getters read
// that format, so it has to match the back buffer. No memory is reported for it.
void K4TextureGPU::WrapBackBuffer(GFXDevice& device, GFXTexture backBuffer) {
    // Must come first: it frees the old texture while the old device and ownership flag are still
    // in place, and it sets the flag back to true, which the lines below then override.
    ReleaseGPU();
    mpDevice = &device;
    mTexture = backBuffer;
    // Makes ReleaseGPU drop the handle without releasing the texture on the device.
    mbOwnsTexture = false;
    mBindFlags = eGFXBind_RenderTarget | eGFXBind_ShaderResource;
    mTextureLayout = eTextureLayout_2D;
    mDepth = 1;
    mArraySize = 1;
    mNumMipLevels = mNumMipLevelsAllocated = 1;
    mNumSurfacesRequested = mNumSurfacesRequired = mNumSurfacesLoaded = 1;
    mSurfaceGamma = eSurfaceGamma_sRGB;
    mResourceUsage = eResourceUsage_RenderTarget;
    mExtra = 2;
    mSurfaceMultisample = 0;
}

// Builds the device texture, leaving out the first skip mips. With null params it works from the
// stored description, which lets a texture be made again at another skip. A 1024 wide texture with
// 10 mips and skip 2 becomes 256 wide with 8 mips, while mNumMipLevels stays at 10. Whatever the
// object held is released before the checks, so a false result leaves it without a texture.
bool K4TextureGPU::CreateGPUTexture(const K4TextureCreateParams* params, uint32_t skip) {
    K4TextureCreateParams from;
    if (params != nullptr) {
        from = *params;
    } else {
        from.mLayout = mTextureLayout;
        from.mFormat = mSurfaceFormat;
        from.mGamma = mSurfaceGamma;
        from.mMultisample = mSurfaceMultisample;
        from.mUsage = mResourceUsage;
        // The description holds 32-bit values and the parameters 16-bit ones, so these are clamped
        // rather than allowed to wrap.
        from.mWidth = static_cast<uint16_t>(std::min<uint32_t>(mWidth, 0xFFFF));
        from.mHeight = static_cast<uint16_t>(std::min<uint32_t>(mHeight, 0xFFFF));
        from.mDepth = static_cast<uint16_t>(std::min<uint32_t>(mDepth, 0xFFFF));
        from.mArraySize = static_cast<uint16_t>(std::min<uint32_t>(mArraySize, 0xFFFF));
        from.mMipCount = static_cast<uint16_t>(std::min<uint32_t>(mNumMipLevels, 0xFFFF));
    }
    ReleaseGPU();
    GFXPlatformContext* context = GFXPlatformContext::Get();
    const SurfaceFormatInfo& info = SurfaceFormatInfo::Get(from.mFormat);
    // At least one mip has to remain after the skip. Sizes have 16 bits, so a skip of 16 or more
    // would shift all of them out.
    if (context == nullptr || !SurfaceFormatTable::CanCreate(from.mFormat) || skip >= from.mMipCount ||
        skip >= 16) {
        return false;
    }
    GFXDevice& device = context->GetDevice();
    GFXTextureDesc desc;
    desc.mFormat = static_cast<GFXFormat>(from.mFormat);
    // The size is shifted first and then rounded up to whole blocks: 100 with skip 1 is 50, which
    // becomes 52 for blocks 4 wide.
    desc.mWidth = RoundUp(std::max(uint32_t{from.mWidth} >> skip, 1u), info.mBlockWidth);
    desc.mHeight = RoundUp(std::max(uint32_t{from.mHeight} >> skip, 1u), info.mBlockHeight);
    desc.mMipCount = from.mMipCount - skip;
    static const uint32_t kSamples[] = {1, 2, 4, 8, 16};
    // mMultisample is an index, not a count: 2 means 4 samples. A value outside the table gives
    // one sample.
    desc.mSampleCount = from.mMultisample >= 0 && from.mMultisample <= 4 ? kSamples[from.mMultisample] : 1;
    switch (from.mUsage) {
    case eResourceUsage_RenderTarget:
    case eResourceUsage_WritableTarget:
        desc.mUsage = GFXUsage::Default;
        // Depth formats are bound as depth-stencil and not as colour target, so
        // GetDepthStencilView answers for them and GetRenderTargetView does not.
        if (IsDepthSurfaceFormat(from.mFormat)) {
            desc.mBindFlags = eGFXBind_ShaderResource | eGFXBind_DepthStencil;
        } else {
            desc.mBindFlags = eGFXBind_ShaderResource;
            if (from.mUsage == eResourceUsage_RenderTarget) {
                desc.mBindFlags |= eGFXBind_RenderTarget;
            }
            // Unordered access is added only for single-sampled textures whose format the device
            // supports for it; without the flag GetUnorderedAccessView returns an empty view.
            if (desc.mSampleCount == 1 && device.SupportsTypedUnorderedAccess(desc.mFormat)) {
                desc.mBindFlags |= eGFXBind_UnorderedAccess;
            }
        }
        break;
    case eResourceUsage_System:
        desc.mUsage = GFXUsage::Staging;
        // With no bind flags, the four view getters return empty views for a system texture; it is
        // reached through LockSurface.
        desc.mBindFlags = 0;
        break;
    default:
        desc.mUsage = GFXUsage::Default;
        desc.mBindFlags = eGFXBind_ShaderResource;
        break;
    }
    desc.mKind = KindOfLayout(from.mLayout);
    const uint32_t arraySize = std::max<uint32_t>(from.mArraySize, 1);
    switch (from.mLayout) {
    case eTextureLayout_2D:
        desc.mDepthOrSlices = 1;
        break;
    case eTextureLayout_Cube:
        desc.mDepthOrSlices = 6;
        break;
    case eTextureLayout_CubeArray:
        // The device counts faces as slices, so 4 cubes become 24.
        desc.mDepthOrSlices = 6 * arraySize;
        break;
    case eTextureLayout_2DArray:
        desc.mDepthOrSlices = arraySize;
        break;
    case eTextureLayout_3D:
        // Depth shrinks with the skipped mips like width and height do, whereas array sizes above
        // stay the same.
        desc.mDepthOrSlices = std::max(uint32_t{from.mDepth} >> skip, 1u);
        break;
    default:
        return false;
    }
    const GFXTexture texture = device.CreateTexture(desc, nullptr);
    if (!texture) {
        // A frame that needed it comes back with the bytes it lacked.
        const uint32_t depth = from.mLayout == eTextureLayout_3D ? desc.mDepthOrSlices : 1;
        // Counts array elements, not desc.mDepthOrSlices: for cube arrays that already contains
        // the factor 6 that ComputeByteSize applies, and the faces would be counted twice.
        const uint32_t slices =
            from.mLayout == eTextureLayout_2DArray || from.mLayout == eTextureLayout_CubeArray ? arraySize
                                                                                               : 1;
        const uint64_t bytes = ComputeByteSize(from.mLayout, from.mFormat, desc.mWidth, desc.mHeight, depth,
                                               slices, desc.mMipCount);
        ThreadRecordFailedDeviceBytes(static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX)));
        return false;
    }
    // The members are set only once the device has a texture, so the failure paths above leave the
    // released state as it was.
    mpDevice = &device;
    mTexture = texture;
    mbOwnsTexture = true;
    // Less than mNumMipLevels when mips were skipped; SubresourceOf and the range checks rely on
    // the difference.
    mNumMipLevelsAllocated = desc.mMipCount;
    mBindFlags = desc.mBindFlags;
    const uint32_t depth = from.mLayout == eTextureLayout_3D ? desc.mDepthOrSlices : 1;
    const uint32_t slices =
        from.mLayout == eTextureLayout_2DArray || from.mLayout == eTextureLayout_CubeArray ? arraySize : 1;
    ReportMemory(ComputeByteSize(from.mLayout, from.mFormat, desc.mWidth, desc.mHeight, depth, slices,
                                 desc.mMipCount));
    return true;
}

void K4TextureGPU::ReleaseViews() {
    // Each record releases its view.
    mSRViews.ClearElements();
    mUAViews.ClearElements();
    mRTViews.ClearElements();
    mDSViews.ClearElements();
}

// Drops the views and then the texture, and may be called again at no cost. The device pointer and
// bind flags stay, so the getters also test mTexture before they trust the flags.
void K4TextureGPU::ReleaseGPU() {
    ReleaseViews();
    if (mTexture) {
        // A wrapped back buffer skips the release and only has its handle forgotten.
        if (mbOwnsTexture && mpDevice != nullptr) {
            mpDevice->Release(mTexture);
        }
        mTexture = {};
    }
    // Reset after the test above has read it, so the next texture starts out as owned.
    mbOwnsTexture = true;
    // The description's allocated mips and memory follow the device texture (views, locks and
    // writers read them), but only a texture that held one has them to clear: one the main
    // thread described and reads while the render thread creates it is left unwritten.
    if (mNumMipLevelsAllocated != 0) {
        mNumMipLevelsAllocated = 0;
    }
    if (mMemory.mSize != 0) {
        mMemory.SetSize(GFXPlatformGetMemoryInfo(), 0, 1);
    }
}

// For when the device itself goes away. The pointer is cleared last because ReleaseGPU needs it to
// release the texture.
void K4TextureGPU::ReleaseDeviceObjects() {
    ReleaseGPU();
    mpDevice = nullptr;
}

// Exchanges the device texture and what hangs on it. This object's views are released first, so
// other receives an empty set, while the views of other come along with the texture they were made
// for. The description, allocated mip count and reported memory stay with each object.
void K4TextureGPU::SwapGPU(K4TextureGPU& other) {
    ReleaseViews();
    std::swap(mpDevice, other.mpDevice);
    std::swap(mTexture, other.mTexture);
    std::swap(mbOwnsTexture, other.mbOwnsTexture);
    std::swap(mSRViews, other.mSRViews);
    std::swap(mUAViews, other.mUAViews);
    std::swap(mRTViews, other.mRTViews);
    std::swap(mDSViews, other.mDSViews);
    std::swap(mBindFlags, other.mBindFlags);
}

// Fills in the texture's own format beside the view format chosen by the caller. Without a device
// or texture the result is an empty view, which the getters pass on without recording it.
GFXView K4TextureGPU::MakeView(GFXViewDesc desc) {
    desc.mFormat = static_cast<GFXFormat>(mSurfaceFormat);
    return mpDevice != nullptr && mTexture ? mpDevice->CreateTextureView(mTexture, desc) : GFXView{};
}

// Returns the recorded view for the same request and sRGB choice, or makes one and records it. The
// record holds the view, so the result stays usable until ReleaseViews runs and is not the
// caller's to release.
GFXView K4TextureGPU::GetShaderResourceView(const TextureViewRequest& request, bool wantSRGB) {
    if ((mBindFlags & eGFXBind_ShaderResource) == 0 || !mTexture) {
        return {};
    }
    const SurfaceFormatTable& formats = SurfaceFormatTable::Get(mSurfaceFormat);
    // sRGB needs the caller's wish, no linear flag, a format with a separate sRGB view and a
    // texture marked as sRGB. Settling this before the search lets a request whose wish has no
    // effect share the record of the plain view.
    const bool srgb = wantSRGB && (request.mFlags & TextureViewRequest::kFlagLinear) == 0 &&
                      formats.mSRGBView != formats.mView && mSurfaceGamma == eSurfaceGamma_sRGB;
    const uint64_t key = request.Key();
    for (const GFXTextureSRView& entry : mSRViews) {
        if (entry.mParams == key && (entry.mbSRGB != 0) == srgb) {
            return entry.mpView.Get();
        }
    }
    GFXViewDesc desc;
    desc.mKind = GFXViewKind::ShaderResource;
    desc.mbSRGB = srgb;
    // The alternate format takes precedence over the sRGB one, provided the format has a distinct
    // alternate.
    if ((request.mFlags & TextureViewRequest::kFlagAlternate) != 0 &&
        formats.mAlternateView != formats.mView) {
        desc.mViewFormat = formats.mAlternateView;
    } else {
        desc.mViewFormat = srgb ? formats.mSRGBView : formats.mView;
    }
    const uint32_t mipCount = std::min<uint32_t>(request.mMipCount, mNumMipLevelsAllocated);
    desc.mMipCount = mipCount;
    desc.mFirstMip = std::min<uint32_t>(request.mMip, mipCount);
    // Cuts a range that would run past the last allocated mip: with 5 allocated, first mip 3 and
    // count 5, the count becomes 2.
    if (desc.mFirstMip + desc.mMipCount > mNumMipLevelsAllocated) {
        desc.mMipCount = mNumMipLevelsAllocated - desc.mFirstMip;
    }
    switch (mTextureLayout) {
    case eTextureLayout_Cube:
        desc.mFirstSlice = 0;
        desc.mSliceCount = 6;
        break;
    case eTextureLayout_CubeArray:
        // Requests count whole cubes while the view counts faces: cube 2 alone is first slice 12
        // with 6 slices.
        desc.mFirstSlice = 6u * request.mFirstSlice;
        desc.mSliceCount = 6u * request.mArraySize;
        break;
    case eTextureLayout_2DArray:
        desc.mFirstSlice = request.mFirstSlice;
        desc.mSliceCount = request.mArraySize;
        break;
    default:
        break;
    }
    const GFXView view = MakeView(desc);
    // A failed view is not recorded, so the next request tries the device again.
    if (view) {
        GFXTextureSRView record;
        record.mpView = GFXViewReference::Adopt(mpDevice, view);
        record.mParams = key;
        record.mbSRGB = srgb ? 1 : 0;
        mSRViews.Push(std::move(record));
    }
    return view;
}

// Works like GetShaderResourceView but without an sRGB choice, and each view covers exactly one
// mip.
GFXView K4TextureGPU::GetUnorderedAccessView(const TextureViewRequest& request) {
    if ((mBindFlags & eGFXBind_UnorderedAccess) == 0 || !mTexture) {
        return {};
    }
    const uint64_t key = request.Key();
    for (const GFXTextureUAView& entry : mUAViews) {
        if (entry.mParams == key) {
            return entry.mpView.Get();
        }
    }
    const SurfaceFormatTable& formats = SurfaceFormatTable::Get(mSurfaceFormat);
    GFXViewDesc desc;
    desc.mKind = GFXViewKind::UnorderedAccess;
    // The integer flag wins over the alternate flag when both are set.
    desc.mViewFormat = (request.mFlags & TextureViewRequest::kFlagUInt) != 0        ? 42u
                       : (request.mFlags & TextureViewRequest::kFlagAlternate) != 0 ? formats.mAlternateView
                                                                                    : formats.mView;
    desc.mFirstMip = request.mMip;
    desc.mMipCount = 1;
    // Cube layouts pass the request's slices through unscaled here, so they are counted in faces,
    // unlike in the shader resource view.
    if (mTextureLayout != eTextureLayout_2D) {
        desc.mFirstSlice = request.mFirstSlice;
        desc.mSliceCount = request.mArraySize;
    }
    const GFXView view = MakeView(desc);
    if (view) {
        GFXTextureUAView record;
        record.mpView = GFXViewReference::Adopt(mpDevice, view);
        record.mParams = key;
        mUAViews.Push(std::move(record));
    }
    return view;
}

// Finds or makes the view of one mip and slice. 3D textures are refused, and mip counts from the
// first allocated mip, since it goes to the device without translation.
GFXView K4TextureGPU::GetRenderTargetView(uint32_t mip, uint32_t slice, bool wantSRGB) {
    if ((mBindFlags & eGFXBind_RenderTarget) == 0 || !mTexture || mTextureLayout == eTextureLayout_3D) {
        return {};
    }
    const SurfaceFormatTable& formats = SurfaceFormatTable::Get(mSurfaceFormat);
    const bool srgb =
        wantSRGB && formats.mSRGBTarget != formats.mTarget && mSurfaceGamma == eSurfaceGamma_sRGB;
    for (const GFXTextureRTView& entry : mRTViews) {
        if (entry.mMipSlice == static_cast<int32_t>(mip) &&
            entry.mArraySlice == static_cast<int32_t>(slice) && (entry.mbSRGB != 0) == srgb) {
            return entry.mpView.Get();
        }
    }
    GFXViewDesc desc;
    desc.mKind = GFXViewKind::RenderTarget;
    desc.mbSRGB = srgb;
    desc.mViewFormat = srgb ? formats.mSRGBTarget : formats.mTarget;
    desc.mFirstMip = mip;
    desc.mFirstSlice = mTextureLayout == eTextureLayout_2D ? 0 : slice;
    const GFXView view = MakeView(desc);
    if (view) {
        GFXTextureRTView record;
        record.mpView = GFXViewReference::Adopt(mpDevice, view);
        record.mMipSlice = static_cast<int32_t>(mip);
        record.mArraySlice = static_cast<int32_t>(slice);
        record.mbSRGB = srgb ? 1 : 0;
        mRTViews.Push(std::move(record));
    }
    return view;
}

// Finds or makes the view by mip and slice alone, as depth has no sRGB variant. The bind flag is
// there only if CreateGPUTexture saw a depth format with a target usage.
GFXView K4TextureGPU::GetDepthStencilView(uint32_t mip, uint32_t slice) {
    if ((mBindFlags & eGFXBind_DepthStencil) == 0 || !mTexture || mTextureLayout == eTextureLayout_3D) {
        return {};
    }
    for (const GFXTextureDSView& entry : mDSViews) {
        if (entry.mMipSlice == static_cast<int32_t>(mip) &&
            entry.mArraySlice == static_cast<int32_t>(slice)) {
            return entry.mpView.Get();
        }
    }
    GFXViewDesc desc;
    desc.mKind = GFXViewKind::DepthStencil;
    desc.mViewFormat = SurfaceFormatTable::Get(mSurfaceFormat).mTarget;
    desc.mFirstMip = mip;
    desc.mFirstSlice = mTextureLayout == eTextureLayout_2D ? 0 : slice;
    const GFXView view = MakeView(desc);
    if (view) {
        GFXTextureDSView record;
        record.mpView = GFXViewReference::Adopt(mpDevice, view);
        record.mMipSlice = static_cast<int32_t>(mip);
        record.mArraySlice = static_cast<int32_t>(slice);
        mDSViews.Push(std::move(record));
    }
    return view;
}

// Turns a mip of the full description into the device's index, where the mips of one face lie
// together. With 10 mips described and 8 allocated, mip 3 of face 2 is 3 - 2 + 2 * 8 = 17. A
// skipped mip would wrap around below zero, so LockSurface and WriteSurface reject it first.
uint32_t K4TextureGPU::SubresourceOf(uint32_t mip, uint32_t face) const {
    return mip - (mNumMipLevels - mNumMipLevelsAllocated) + face * mNumMipLevelsAllocated;
}

namespace {
// Fills the lock's block figures for the mip of a width x height x depth texture.
void SizeLock(TextureLock& lock, uint32_t width, uint32_t height, uint32_t depth, int32_t format) {
    const SurfaceFormatInfo& info = SurfaceFormatInfo::Get(format);
    // A negative mip becomes a huge unsigned value and takes the 1x1 branch. That matters because
    // LockSurface sizes the lock before it checks the range.
    const uint32_t mip = static_cast<uint32_t>(lock.mMip);
    const uint32_t w = mip >= 32 ? 1 : std::max(width >> mip, 1u);
    const uint32_t h = mip >= 32 ? 1 : std::max(height >> mip, 1u);
    // Partial blocks count as whole: a mip 10 wide with blocks 4 wide is 3 blocks across.
    lock.mBlocksAcross = static_cast<int32_t>(std::max((w + info.mBlockWidth - 1) / info.mBlockWidth, 1u));
    lock.mBlockRows = static_cast<int32_t>(std::max((h + info.mBlockHeight - 1) / info.mBlockHeight, 1u));
    lock.mDepth = static_cast<int32_t>(mip >= 32 ? 1 : std::max(depth >> mip, 1u));
    lock.mBitsPerBlock = static_cast<int32_t>(info.mBitsPerBlock);
}
} // namespace

// Gives access to one surface in one of three ways. A system texture locked in its own format is
// mapped; otherwise a write gets a zeroed buffer that UnlockSurface uploads, and a request without
// write succeeds with a null mpData and just the size figures. Callers must therefore check mpData
// as well as the result.
bool K4TextureGPU::LockSurface(TextureLock& lock, const TextureLockRequest& request) {
    lock = TextureLock();
    lock.mFormat = request.mFormat < 0 ? mSurfaceFormat : request.mFormat;
    lock.mMip = request.mMip;
    lock.mFace = request.mFace;
    lock.mSurfaceCount = 1;
    lock.mbRead = request.mbRead;
    lock.mbWrite = request.mbWrite;
    const uint32_t depth = mTextureLayout == eTextureLayout_3D ? mDepth : 1;
    SizeLock(lock, mWidth, mHeight, depth, lock.mFormat);
    // The last test refuses mips that were skipped at creation. After ReleaseGPU the allocated
    // count is 0, so the two mip tests together refuse every mip.
    if (request.mMip < 0 || static_cast<uint32_t>(request.mMip) >= mNumMipLevels || request.mFace < 0 ||
        static_cast<uint32_t>(request.mFace) >= GetSurfacesPerMip() ||
        static_cast<uint32_t>(request.mMip) < mNumMipLevels - mNumMipLevelsAllocated) {
        return false;
    }
    if (lock.mFormat == mSurfaceFormat && mResourceUsage == eResourceUsage_System) {
        if (mpDevice == nullptr || !mTexture) {
            return false;
        }
        GFXMapped mapped;
        const GFXMapMode mode =
            request.mbWrite && !request.mbRead ? GFXMapMode::WriteDiscard : GFXMapMode::Read;
        const uint32_t subresource =
            SubresourceOf(static_cast<uint32_t>(request.mMip), static_cast<uint32_t>(request.mFace));
        if (!mpDevice->Map(mTexture, subresource, mode, mapped)) {
            return false;
        }
        lock.mpData = static_cast<uint8_t*>(mapped.mpData);
        lock.mRowPitch = static_cast<int32_t>(mapped.mRowPitch);
        lock.mSlicePitch = static_cast<int32_t>(mapped.mSlicePitch);
        lock.mbMapped = true;
        return true;
    }
    if (!request.mbWrite) {
        return true; // nothing to read back from a texture the CPU cannot see
    }
    const uint64_t rowPitch =
        (uint64_t{static_cast<uint32_t>(lock.mBlocksAcross)} * static_cast<uint32_t>(lock.mBitsPerBlock) +
         7) /
        8;
    const uint64_t slicePitch = rowPitch * static_cast<uint32_t>(lock.mBlockRows);
    const uint64_t bytes = slicePitch * static_cast<uint32_t>(lock.mDepth);
    // The row pitch is 0 for a format without block bits. The slice pitch has to fit the lock's
    // signed 32-bit field, and the buffer is limited to 4 GiB.
    if (rowPitch == 0 || slicePitch > std::numeric_limits<int32_t>::max() || bytes > (uint64_t{1} << 32)) {
        return false;
    }
    lock.mOwned.assign(bytes, 0);
    lock.mpData = lock.mOwned.data();
    lock.mRowPitch = static_cast<int32_t>(rowPitch);
    lock.mSlicePitch = static_cast<int32_t>(slicePitch);
    return true;
}

// Copies caller data into one surface. rowBytes is the data in a row and rowPitch the step between
// rows; rows counts block rows, not pixel rows. The two branches differ because a system texture
// is written through a mapping and others through a device update.
bool K4TextureGPU::WriteSurface(uint32_t mip, uint32_t face, const uint8_t* data, uint32_t rowPitch,
                                uint32_t slicePitch, uint32_t rowBytes, uint32_t rows, uint32_t slices) {
    if (mpDevice == nullptr || !mTexture || mip >= mNumMipLevels || face >= GetSurfacesPerMip() ||
        mip < mNumMipLevels - mNumMipLevelsAllocated) {
        return false;
    }
    if (mResourceUsage != eResourceUsage_System) {
        // Only the rows and blocks given are written: the device copies the box, never more
        // than the data holds.
        const SurfaceFormatInfo& info = SurfaceFormatInfo::Get(mSurfaceFormat);
        if (info.mBitsPerBlock == 0) {
            return false;
        }
        // Converts bytes to blocks and then to pixels: 128 bytes of 64-bit blocks are 16 blocks,
        // or 64 pixels for blocks 4 wide. At least one block is written.
        const uint64_t blocks = uint64_t{rowBytes} * 8 / info.mBitsPerBlock;
        GFXBox box;
        box.mRight = static_cast<uint32_t>(std::max<uint64_t>(blocks, 1) * info.mBlockWidth);
        box.mBottom = rows * info.mBlockHeight;
        box.mBack = slices;
        GFXSubresourceData source;
        source.mpData = data;
        source.mRowPitch = rowPitch;
        source.mSlicePitch = slicePitch;
        mpDevice->UpdateTexture(mTexture, SubresourceOf(mip, face), &box, source);
        return true;
    }
    TextureLockRequest request;
    request.mMip = static_cast<int32_t>(mip);
    request.mFace = static_cast<int32_t>(face);
    request.mbWrite = true;
    TextureLock lock;
    if (!LockSurface(lock, request) || lock.mpData == nullptr) {
        return false;
    }
    // The smaller of source and surface limits each direction, so the copy stays within the
    // mapping and within the data the caller gave.
    const uint64_t copyBytes = std::min<uint64_t>(static_cast<uint32_t>(lock.mRowPitch), rowBytes);
    const uint64_t copyRows = std::min<uint64_t>(static_cast<uint32_t>(lock.mBlockRows), rows);
    const uint64_t copySlices = std::min<uint64_t>(static_cast<uint32_t>(lock.mDepth), slices);
    for (uint64_t z = 0; z < copySlices; ++z) {
        for (uint64_t row = 0; row < copyRows; ++row) {
            // Copied row by row because the mapping's pitches may differ from those of the source.
            std::memcpy(lock.mpData + z * static_cast<uint32_t>(lock.mSlicePitch) +
                            row * static_cast<uint32_t>(lock.mRowPitch),
                        data + z * slicePitch + row * rowPitch, copyBytes);
        }
    }
    UnlockSurface(lock);
    return true;
}

// Ends a lock from LockSurface or ReadBackSurface: a mapping is unmapped, a write buffer is
// uploaded as the whole surface, and a read buffer is just freed. The lock is cleared afterwards,
// so a second call neither unmaps nor uploads again.
void K4TextureGPU::UnlockSurface(TextureLock& lock) {
    const uint32_t subresource =
        SubresourceOf(static_cast<uint32_t>(lock.mMip), static_cast<uint32_t>(lock.mFace));
    if (lock.mbMapped) {
        if (mpDevice != nullptr && mTexture) {
            mpDevice->Unmap(mTexture, subresource);
        }
    } else if (lock.mbWrite && lock.mpData != nullptr && mpDevice != nullptr && mTexture) {
        GFXSubresourceData data;
        data.mpData = lock.mpData;
        data.mRowPitch = static_cast<uint32_t>(lock.mRowPitch);
        data.mSlicePitch = static_cast<uint32_t>(lock.mSlicePitch);
        mpDevice->UpdateTexture(mTexture, subresource, nullptr, data);
    }
    lock.mpData = nullptr;
    lock.mbMapped = false;
    lock.mOwned.clear();
    // clear alone keeps the vector's capacity; this asks for the memory back, which can be large
    // for a surface.
    lock.mOwned.shrink_to_fit();
}

// Leaves the surface's contents in lock.mpData, either as a mapping or as a tightly packed copy.
// The caller passes the lock to UnlockSurface in both cases, since a mapping must be ended.
bool K4TextureGPU::ReadBackSurface(uint32_t mip, uint32_t face, TextureLock& lock) {
    TextureLockRequest request;
    request.mMip = static_cast<int32_t>(mip);
    request.mFace = static_cast<int32_t>(face);
    request.mbRead = true;
    // For a texture that is not a system one this checks the range and fills in the block figures,
    // which size the staging texture below.
    if (!LockSurface(lock, request)) {
        return false;
    }
    if (lock.mpData != nullptr) {
        return true; // a system texture maps directly
    }
    if (mpDevice == nullptr || !mTexture) {
        return false;
    }
    // One staging texture of the surface's size; the copy goes through the device.
    const SurfaceFormatInfo& info = SurfaceFormatInfo::Get(mSurfaceFormat);
    GFXTextureDesc desc;
    desc.mFormat = static_cast<GFXFormat>(mSurfaceFormat);
    // Whole blocks, so a 10x10 surface with 4x4 blocks gets a 12x12 staging texture.
    desc.mWidth = static_cast<uint32_t>(lock.mBlocksAcross) * info.mBlockWidth;
    desc.mHeight = static_cast<uint32_t>(lock.mBlockRows) * info.mBlockHeight;
    // One face or array element is copied at a time, so a 2D texture is enough for all layouts but
    // 3D.
    desc.mKind = mTextureLayout == eTextureLayout_3D ? GFXTextureKind::Texture3D : GFXTextureKind::Texture2D;
    desc.mDepthOrSlices = static_cast<uint32_t>(lock.mDepth);
    desc.mUsage = GFXUsage::Staging;
    desc.mBindFlags = 0;
    const GFXTexture staging = mpDevice->CreateTexture(desc, nullptr);
    if (!staging) {
        return false;
    }
    GFXBox box;
    box.mRight = desc.mWidth;
    box.mBottom = desc.mHeight;
    box.mBack = desc.mDepthOrSlices;
    mpDevice->CopyTextureRegion(staging, 0, 0, 0, 0, mTexture, SubresourceOf(mip, face), &box);
    GFXMapped mapped;
    bool ok = mpDevice->Map(staging, 0, GFXMapMode::Read, mapped);
    if (ok) {
        const uint64_t rowBytes =
            (uint64_t{static_cast<uint32_t>(lock.mBlocksAcross)} * static_cast<uint32_t>(lock.mBitsPerBlock) +
             7) /
            8;
        const uint64_t rows = static_cast<uint32_t>(lock.mBlockRows);
        const uint64_t slices = static_cast<uint32_t>(lock.mDepth);
        lock.mOwned.assign(rowBytes * rows * slices, 0);
        for (uint64_t z = 0; z < slices; ++z) {
            for (uint64_t row = 0; row < rows; ++row) {
                // Drops the mapping's row padding: row 1 of slice 2 with 3 rows per slice starts
                // at 7 * rowBytes.
                std::memcpy(lock.mOwned.data() + (z * rows + row) * rowBytes,
                            static_cast<const uint8_t*>(mapped.mpData) + z * mapped.mSlicePitch +
                                row * mapped.mRowPitch,
                            rowBytes);
            }
        }
        mpDevice->Unmap(staging, 0);
        lock.mpData = lock.mOwned.data();
        lock.mRowPitch = static_cast<int32_t>(rowBytes);
        lock.mSlicePitch = static_cast<int32_t>(rowBytes * rows);
        // Keeps UnlockSurface from uploading the copy back into the texture.
        lock.mbWrite = false;
    }
    // Reached whether or not the mapping worked, so the staging texture does not leak.
    mpDevice->Release(staging);
    return ok;
}

void K4TextureGPU::SetMemoryCategory(int32_t category) {
    mMemory.SetCategory(GFXPlatformGetMemoryInfo(), category);
}

void K4TextureGPU::ReportMemory(uint64_t bytes) {
    // The tracked size is a signed 32-bit value, so a texture of 3 GiB is reported as 2147483647
    // bytes instead of turning negative.
    const int32_t size = static_cast<int32_t>(std::min<uint64_t>(bytes, std::numeric_limits<int32_t>::max()));
    mMemory.SetSize(GFXPlatformGetMemoryInfo(), size, 1);
}

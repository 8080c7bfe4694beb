// The engine's surface formats (the eSurface numbers, also stored in texture files): what one
// texel or block of each takes (SurfaceFormatInfo) and which device formats a texture of it is
// created in and viewed as (SurfaceFormatTable). Both are fixed data; formats without device
// formats (value 38, the mobile and console block formats, BC6, BC7, any unlisted value) have a
// table entry of zeros and cannot be created.
//
// The six device columns are numbered as the device interface's view formats
// (GFXViewDesc::mViewFormat): a typeless resource format, its typed view, its render-target or
// depth-stencil form, the sRGB view and target, and an alternate view (the stencil of a
// depth-stencil format).
//
// Threads: read-only data, any thread.
#pragma once

#include <cstdint>

// eSurface values the device layer names.
enum eSurface : int32_t {
    eSurface_Unknown = -1,
    eSurface_ARGB8 = 0,
    eSurface_RGBA8 = 10,
    eSurface_R8 = 14,
    eSurface_A8 = 16,
    eSurface_L8 = 17,
    eSurface_DepthPCF16 = 48,
    eSurface_DepthPCF24 = 49,
    eSurface_DepthStencil32 = 52,
    eSurface_Depth32F_Stencil8 = 54,
    eSurface_DepthLast = 55,
    eSurface_DXT1 = 64,
    eSurface_DXT5 = 66,
    eSurface_BC7 = 71,
};

// Values 0 to kSurfaceFormatCount - 1 have table entries.
constexpr int32_t kSurfaceFormatCount = 146;

struct SurfaceFormatInfo {
    uint32_t mBlockWidth = 1;
    uint32_t mBlockHeight = 1;
    uint32_t mBitsPerBlock = 0;
    uint32_t mBitsPerPixel = 0;
    // max(1, ceil(bits per block / 8)) unless the format asks for more.
    uint32_t mMinBytesPerBlock = 1;

    // The info of format; 1 x 1 blocks of 0 bits for values without one.
    static const SurfaceFormatInfo& Get(int32_t format);
};

struct SurfaceFormatTable {
    uint32_t mResource = 0;
    uint32_t mView = 0;
    uint32_t mTarget = 0;
    uint32_t mSRGBView = 0;
    uint32_t mSRGBTarget = 0;
    uint32_t mAlternateView = 0;

    // The entry of format; all zeros for values without one.
    static const SurfaceFormatTable& Get(int32_t format);
    // True when the entry names a resource format.
    static bool CanCreate(int32_t format) { return Get(format).mResource != 0; }
};

// The surface format of a device format (wrapping a swap-chain buffer); -1 for any other.
int32_t SurfaceFormatFromDevice(uint32_t deviceFormat);

// True for the depth formats 48 to 55.
inline bool IsDepthSurfaceFormat(int32_t format) {
    return format >= eSurface_DepthPCF16 && format <= eSurface_DepthLast;
}

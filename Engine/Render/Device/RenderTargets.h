// Render targets: the binding description of up to eight colour textures and one depth
// texture (RenderTargetSet), the by-id description passes fill (RenderPassTargets), viewport
// and clear records, the render-target stack entry, and the pool of render-target textures
// that passes borrow by usage and size (RenderTargetPool). The binding operations themselves
// are RenderDevice's (declared there, defined in RenderTargets.cpp).
//
// Invariants: a set's size is the largest mip size of the textures it holds; a pool entry is
// in exactly one of the free and in-use lists and owns its texture.
//
// Threads: sets are plain values; binding, clearing, the stack and the pool belong to the
// thread that renders (the render thread).
#pragma once

#include "Core/Math/Color.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Render/Device/K4TextureGPU.h"

#include <cstdint>

class K4Texture;

enum eRenderTargetUsage : int32_t {
    eRenderTargetUsage_Unused = -1,
    eRenderTargetUsage_Default = 0,
    eRenderTargetUsage_RGBA8 = 1,
    eRenderTargetUsage_sRGBA8 = 3,
    eRenderTargetUsage_ShadowMap16 = 28,
    eRenderTargetUsage_ShadowMap24 = 29,
    eRenderTargetUsage_DepthStencil = 32,
    eRenderTargetUsage_LinearDepth = 34,
};

// The name of a usage ("Unknown" for values without one) and the surface format it chooses
// (bit 0 of the device flags picks comparison formats for shadow maps); -1 for none.
const char* RenderTargetUsageName(int32_t usage);
int32_t RenderTargetUsageFormat(int32_t usage, uint32_t deviceFlags);

struct RenderTargetSet {
    struct Entry {
        K4TextureGPU* mpTexture = nullptr;
        int32_t mMip = 0;
        int32_t mSlice = 0;
    };
    Entry mColor[8];
    Entry mDepth;
    int32_t mWidth = 0;
    int32_t mHeight = 0;

    RenderTargetSet() = default;
    explicit RenderTargetSet(K4TextureGPU* texture, int32_t mip = 0, int32_t slice = 0);
    void SetColorTarget(K4TextureGPU* texture, int32_t index, int32_t mip, int32_t slice);
    void SetDepthTarget(K4TextureGPU* texture, int32_t mip, int32_t slice);
    void Copy(const RenderTargetSet& other) { *this = other; }

private:
    void Grow(const K4TextureGPU* texture, int32_t mip);
};

struct RenderPassTargets {
    struct Entry {
        int32_t mId = -1;
        int32_t mMip = 0;
        int32_t mSlice = 0;
    };
    Entry mColor[8];
    Entry mDepth;

    RenderPassTargets() = default;
    RenderPassTargets(int32_t id, int32_t mip, int32_t slice);
    void SetColor(int32_t index, int32_t id, int32_t mip, int32_t slice);
    void SetDepth(int32_t id, int32_t mip, int32_t slice);
};

struct ViewportRecord {
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    float mMinDepth = 0.0f;
    float mMaxDepth = 1.0f;
};

struct RenderClearParams {
    Color mColor{0.0f, 0.0f, 0.0f, 0.0f};
    float mDepth = 1.0f;
    uint8_t mStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
};

// One level of the render-target stack: the set and viewport a push replaced. Reflected
// without members (the set holds texture pointers, nothing to stream): two entries are
// equivalent when their bytes are, which the plain fields make exact.
struct RenderTargetStackEntry {
    RenderTargetSet mSet;
    ViewportRecord mViewport;
    static void DescribeMeta(MetaClassBuilder<RenderTargetStackEntry>& meta) {
        meta.DefaultObjectFunctions();
    }
};
ENGINE_TYPE_NAME_AS(RenderTargetStackEntry, "RenderDevice::RenderTargetStackEntry");

struct RenderTargetDesc {
    int32_t mMemoryCategory = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mDepth = 1;
    int32_t mArraySize = 1;
    int32_t mMipCount = 1;
    int32_t mUsage = eRenderTargetUsage_Default;
    int32_t mExtra = 0;
    int32_t mLayout = eTextureLayout_2D;
    int32_t mMultisample = 0;
    int32_t mResourceUsage = eResourceUsage_RenderTarget;
    int32_t mLast = 0;
};

// Creates texture as the render target desc asks, with the sampler word its usage wants;
// nothing when it exists at that size already. False when it could not be made.
bool CreateRenderTargetFromDesc(K4Texture& texture, const RenderTargetDesc& desc, uint32_t deviceFlags);

class RenderTargetPool {
public:
    static K4Texture* Acquire(const RenderTargetDesc& desc, const char* name);
    static bool Release(K4Texture* texture);
    // Takes the texture out of the pool without destroying it (the caller owns it then).
    static void Detach(K4Texture* texture);
    // Destroys free entries unused for 900 frames or more that no queued frame uses.
    static bool Trim(uint32_t frame);
    static void DestroyAll();
    static void DebugDump();
    // Frees free entries, least recently used first, until about bytes were freed.
    static uint64_t ReleaseMemory(uint64_t bytes);
    // The last-used frame of the least recently used free entry; false when none is free.
    static bool GetOldestFreeFrame(uint32_t& frame);
    static int32_t GetFreeCount();
    static int32_t GetInUseCount();
};

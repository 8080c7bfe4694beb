/*
 * Records what the render thread has bound and keeps a pool of textures to bind. The bind calls
 * funnel into SetRenderTargets, which turns a set into views, updates the shared Bindings, hands
 * the views to the context, clears on request and ends with a viewport over the whole set.
 * PushRenderTargets saves the current set and viewport first, so that PopRenderTargets can bind
 * them again. The pool is separate state: Acquire reuses a matching free texture or has
 * CreateRenderTargetFromDesc make one, Release returns it to the free list, and Trim and
 * ReleaseMemory thin that list out.
 */
#include "Render/Device/RenderTargets.h"

#include "Containers/Templates/DCArray.h"

#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Reads the texture without a check, so callers test for null first. A negative mip counts as mip
// 0.
void MipSizeOf(const K4TextureGPU* texture, int32_t mip, int32_t& width, int32_t& height) {
    uint32_t w = 0;
    uint32_t h = 0;
    K4TextureGPU::MipSize(texture->mWidth, texture->mHeight, static_cast<uint32_t>(std::max(mip, 0)), w, h);
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
}

// The device's binding state (render thread).
struct Bindings {
    RenderTargetSet mCurrent;
    GFXView mColorViews[8];
    GFXView mDepthView;
    ViewportRecord mViewport;
    bool mbCentred = false;
    bool mbUnbound = false;
    DCArray<RenderTargetStackEntry> mStack;
    K4TextureGPU* mpBackBuffer = nullptr;
    K4TextureGPU* mpBackDepth = nullptr;
};
Bindings& State() {
    static Bindings sBindings;
    return sBindings;
}

// Null while there is no platform context. Callers then skip the device work, though ApplyViewport
// still keeps its record.
GFXDevice* Device() {
    GFXPlatformContext* context = GFXPlatformContext::Get();
    return context != nullptr ? &context->GetDevice() : nullptr;
}

} // namespace

// --- Names and formats ---

const char* RenderTargetUsageName(int32_t usage) {
    switch (usage) {
    case -1:
        return "eRenderTargetUsage_Unused";
    case 0:
        return "eRenderTargetUsage_Default";
    case 1:
        return "eRenderTargetUsage_RGBA8";
    case 3:
        return "eRenderTargetUsage_sRGBA8";
    case 4:
        return "eRenderTargetUsage_RGB565";
    case 5:
        return "eRenderTargetUsage_sRGB565";
    case 7:
        return "eRenderTargetUsage_RGBA16F";
    case 8:
        return "eRenderTargetUsage_RGBA32F";
    case 14:
        return "eRenderTargetUsage_RG16F";
    case 27:
        return "eRenderTargetUsage_RGBA32";
    case 28:
        return "eRenderTargetUsage_ShadowMap16";
    case 29:
        return "eRenderTargetUsage_ShadowMap24";
    case 30:
        return "eRenderTargetUsage_Depth16";
    case 31:
        return "eRenderTargetUsage_Depth";
    case 32:
        return "eRenderTargetUsage_DepthStencil";
    case 33:
        return "eRenderTargetUsage_Depth32F";
    case 34:
        return "eRenderTargetUsage_LinearDepth";
    default:
        return "Unknown";
    }
}

// Usages 28 and 29 are answered before the table, whose -2 entries in those places are never
// returned. With bit 0 of the flags set, usage 28 gives 48, otherwise 50. Usage 32 reads 54 from
// the table, and usages -1 and 35 fall outside it and give -1.
int32_t RenderTargetUsageFormat(int32_t usage, uint32_t deviceFlags) {
    const bool pcf = (deviceFlags & 1u) != 0;
    // Indexed by usage, so the order and the length of 35 must stay in step with the usage values
    // and with the range test below.
    static constexpr int32_t kFormats[35] = {
        10, 10, 15, 10, 2, 2,  5,  34, 37, 38, 39, 40, 14, 9,  33, 32, 35, 36,
        8,  7,  21, 20, 6, 22, 23, 11, 12, 13, -2, -2, 50, 53, 54, 53, 35,
    };
    if (usage == 28) {
        return pcf ? 48 : 50;
    }
    if (usage == 29) {
        return pcf ? 49 : 51;
    }
    return usage >= 0 && usage < 35 ? kFormats[usage] : -1;
}

// --- Sets ---

RenderTargetSet::RenderTargetSet(K4TextureGPU* texture, int32_t mip, int32_t slice) {
    if (texture != nullptr) {
        mColor[0] = {texture, mip, slice};
        MipSizeOf(texture, mip, mWidth, mHeight);
    }
}

// Each side grows by itself: a 1024x512 colour texture with a 512x1024 depth texture makes the set
// 1024x1024. A null texture adds nothing.
void RenderTargetSet::Grow(const K4TextureGPU* texture, int32_t mip) {
    if (texture == nullptr) {
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    MipSizeOf(texture, mip, width, height);
    mWidth = std::max(mWidth, width);
    mHeight = std::max(mHeight, height);
}

void RenderTargetSet::SetColorTarget(K4TextureGPU* texture, int32_t index, int32_t mip, int32_t slice) {
    // An index outside 0 to 7 is ignored, which leaves both the slots and the size as they were.
    if (index < 0 || index >= 8) {
        return;
    }
    mColor[index] = {texture, mip, slice};
    Grow(texture, mip);
}

void RenderTargetSet::SetDepthTarget(K4TextureGPU* texture, int32_t mip, int32_t slice) {
    mDepth = {texture, mip, slice};
    Grow(texture, mip);
}

RenderPassTargets::RenderPassTargets(int32_t id, int32_t mip, int32_t slice) {
    mColor[0] = {id, mip, slice};
}

void RenderPassTargets::SetColor(int32_t index, int32_t id, int32_t mip, int32_t slice) {
    if (index >= 0 && index < 8) {
        mColor[index] = {id, mip, slice};
    }
}

void RenderPassTargets::SetDepth(int32_t id, int32_t mip, int32_t slice) {
    mDepth = {id, mip, slice};
}

// --- Binding ---

void RenderDevice::SetRenderTargets(const RenderTargetSet& set, const RenderClearParams& clear,
                                    bool bindColor, bool bindDepth, bool doClear) {
    Bindings& state = State();
    // With bindDepth the set's depth replaces the held one, even when it is null, which unbinds
    // depth. Without it the set's own depth entry is not looked at.
    if (bindDepth) {
        K4TextureGPU* depth = set.mDepth.mpTexture;
        state.mDepthView = depth != nullptr
                               ? depth->GetDepthStencilView(static_cast<uint32_t>(set.mDepth.mMip),
                                                            static_cast<uint32_t>(set.mDepth.mSlice))
                               : GFXView{};
        state.mCurrent.mDepth = set.mDepth;
    } else if (const K4TextureGPU* held = state.mCurrent.mDepth.mpTexture) {
        // The held depth stays while it covers the set and matches one of its sides.
        int32_t width = 0;
        int32_t height = 0;
        MipSizeOf(held, state.mCurrent.mDepth.mMip, width, height);
        const bool covers = width >= set.mWidth && height >= set.mHeight;
        // For a held depth of 1024x1024, a 1024x512 set keeps it, since it covers the set and the
        // widths agree. A 512x512 set drops it because neither side agrees, and a 2048x1024 set
        // drops it because it is not covered.
        if (!covers || (width != set.mWidth && height != set.mHeight)) {
            state.mDepthView = GFXView{};
            state.mCurrent.mDepth = RenderTargetSet::Entry();
        }
    }
    if (bindColor) {
        // With a lighting version the shaders work in linear colour: targets of sRGB textures
        // are written through their sRGB views, as they are read, so a copy or a blend through
        // them keeps the colour. Read at each bind, like every other reader of the version.
        const bool srgb = RenderConfig::HasLightingVersion();
        // Slots the set leaves empty get a null view, so a colour target from an earlier bind does
        // not linger in a higher slot.
        for (int32_t i = 0; i < 8; ++i) {
            const RenderTargetSet::Entry& entry = set.mColor[i];
            state.mColorViews[i] =
                entry.mpTexture != nullptr
                    ? entry.mpTexture->GetRenderTargetView(static_cast<uint32_t>(entry.mMip),
                                                           static_cast<uint32_t>(entry.mSlice), srgb)
                    : GFXView{};
            state.mCurrent.mColor[i] = entry;
        }
    }
    GFXPlatformContext* context = GFXPlatformContext::Get();
    if (context != nullptr) {
        context->SetRenderTargets(state.mColorViews, 8, state.mDepthView);
    }
    // The clear works on the views stored above, so it has to come after they are replaced;
    // earlier it would wipe the previous targets.
    if (doClear) {
        ClearRenderTargets(clear);
    }
    state.mCurrent.mWidth = set.mWidth;
    state.mCurrent.mHeight = set.mHeight;
    // Each bind resets the viewport to the full set. A caller that wants another one must apply it
    // after this call, as PopRenderTargets and BindBackBuffer do.
    SetViewport(0, 0, set.mWidth, set.mHeight, 0.0f, 1.0f);
}

// Clears whatever is bound now, not a set passed in. A null view is skipped, so asking for a depth
// clear with no depth bound does nothing.
void RenderDevice::ClearRenderTargets(const RenderClearParams& clear, const GFXBox* region) {
    Bindings& state = State();
    GFXDevice* device = Device();
    if (device == nullptr) {
        return;
    }
    if (clear.mbClearColor) {
        const float colour[4] = {clear.mColor.r, clear.mColor.g, clear.mColor.b, clear.mColor.a};
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t i = 0; i < 8; ++i) {
            if (state.mColorViews[i]) {
                // Only slot 0 takes the requested colour; the other bound slots are cleared to
                // zero.
                device->ClearRenderTarget(state.mColorViews[i], i == 0 ? colour : zero, region);
            }
        }
    }
    if (state.mDepthView && (clear.mbClearDepth || clear.mbClearStencil)) {
        // Bit 1 stands for depth and bit 2 for stencil, so clearing both passes 3.
        const uint32_t flags = (clear.mbClearDepth ? 1u : 0u) | (clear.mbClearStencil ? 2u : 0u);
        device->ClearDepthStencil(state.mDepthView, flags, clear.mDepth, clear.mStencil, region);
    }
}

void RenderDevice::PushRenderTargets(const RenderTargetSet& set, const RenderClearParams& clear) {
    Bindings& state = State();
    // Must run before the bind below, which overwrites both mCurrent and the viewport.
    state.mStack.Push(RenderTargetStackEntry{state.mCurrent, state.mViewport});
    SetRenderTargets(set, clear, true, true, true);
}

// Does nothing on an empty stack. The restored targets keep their contents, since the bind is made
// without a clear.
void RenderDevice::PopRenderTargets() {
    Bindings& state = State();
    if (state.mStack.GetSize() == 0) {
        return;
    }
    // Copied rather than referenced, because PopBack removes the element before its set and
    // viewport are used.
    const RenderTargetStackEntry entry = state.mStack[state.mStack.GetSize() - 1];
    state.mStack.PopBack();
    SetRenderTargets(entry.mSet, RenderClearParams(), true, true, false);
    // Has to follow the bind, which has just set a viewport over the whole set; the saved one may
    // have been smaller.
    ApplyViewport(entry.mViewport);
}

int32_t RenderDevice::GetRenderTargetStackDepth() {
    return State().mStack.GetSize();
}

// Only stores the pointers. A new pair takes effect at the next BindBackBuffer.
void RenderDevice::SetBackBufferTextures(K4TextureGPU* color, K4TextureGPU* depth) {
    State().mpBackBuffer = color;
    State().mpBackDepth = depth;
}

void RenderDevice::BindBackBuffer(const RenderClearParams& clear) {
    Bindings& state = State();
    RenderTargetSet set(state.mpBackBuffer, 0, 0);
    set.SetDepthTarget(state.mpBackDepth, 0, 0);
    SetRenderTargets(set, clear, true, true, true);
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    GetViewportOffset(x, y);
    GetViewportSize(width, height);
    // Replaces the full-size viewport left by the bind with the device's own offset and size.
    SetViewport(x, y, width, height, 0.0f, 1.0f);
    state.mbCentred = true;
}

void RenderDevice::BindRenderTargetsFullDevice(const RenderTargetSet& set, const RenderClearParams& clear) {
    State().mbCentred = false;
    SetRenderTargets(set, clear, true, true, true);
}

// The set's depth is ignored and the held depth stays if it fits the set. The clear flags still
// reach that held depth, so a caller that needs its contents leaves mbClearDepth and
// mbClearStencil off.
void RenderDevice::BindRenderTargetsNoDepthClear(const RenderTargetSet& set, const RenderClearParams& clear) {
    SetRenderTargets(set, clear, true, false, true);
}

// Binds an empty set, which makes the colour and depth views null. The flag makes a repeated call
// return false without touching the device, until RestoreAfterUnbind or ReleaseBindings resets it.
bool RenderDevice::UnbindAllTargets() {
    Bindings& state = State();
    if (state.mbUnbound) {
        return false;
    }
    RenderClearParams clear;
    clear.mbClearColor = clear.mbClearDepth = clear.mbClearStencil = true;
    SetRenderTargets(RenderTargetSet(), clear, true, true, true);
    state.mbUnbound = true;
    return true;
}

void RenderDevice::RestoreAfterUnbind() {
    if (State().mbUnbound) {
        ReleaseBindings();
        State().mbUnbound = false;
    }
}

// Resets the records only and makes no call to the context. The target stack, the viewport record
// and the back buffer pointers are left alone.
void RenderDevice::ReleaseBindings() {
    Bindings& state = State();
    state.mCurrent = RenderTargetSet();
    for (GFXView& view : state.mColorViews) {
        view = GFXView{};
    }
    state.mDepthView = GFXView{};
    // Nothing is bound any more, so nothing stays unbound either: a device made after this one
    // (or the same one made again) binds and unbinds afresh.
    state.mbUnbound = false;
}

void RenderDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth,
                               float maxDepth) {
    ViewportRecord record;
    record.mX = x;
    record.mY = y;
    record.mWidth = width;
    record.mHeight = height;
    record.mMinDepth = minDepth;
    record.mMaxDepth = maxDepth;
    ApplyViewport(record);
}

void RenderDevice::ApplyViewport(const ViewportRecord& record) {
    // Recorded before the device is looked up, so a later push saves the requested viewport even
    // when there is no device.
    State().mViewport = record;
    if (GFXDevice* device = Device()) {
        GFXViewport viewport;
        viewport.mX = static_cast<float>(record.mX);
        viewport.mY = static_cast<float>(record.mY);
        viewport.mWidth = static_cast<float>(record.mWidth);
        viewport.mHeight = static_cast<float>(record.mHeight);
        viewport.mMinDepth = record.mMinDepth;
        viewport.mMaxDepth = record.mMaxDepth;
        device->SetViewport(viewport);
    }
}

// Refers to the live record, which the next bind changes; copy it to keep the present set.
const RenderTargetSet& RenderDevice::GetCurrentRenderTargets() {
    return State().mCurrent;
}

const ViewportRecord& RenderDevice::GetCurrentViewport() {
    return State().mViewport;
}

// --- Pool ---

bool CreateRenderTargetFromDesc(K4Texture& texture, const RenderTargetDesc& desc, uint32_t deviceFlags) {
    // Width and height alone decide whether an existing texture is kept. Usage, format and mip
    // count are not compared here; the pool compares usage and mip count itself in Matches.
    if (texture.HasGPUResource() && texture.mWidth == static_cast<uint32_t>(desc.mWidth) &&
        texture.mHeight == static_cast<uint32_t>(desc.mHeight)) {
        return true;
    }
    const int32_t usage = desc.mUsage;
    const bool shadow = usage == 28 || usage == 29;
    K4SamplerStateBlock sampler;
    SamplerStateFields::SetField(sampler, eSamplerState_AddressU, shadow ? 2 : 0);
    SamplerStateFields::SetField(sampler, eSamplerState_AddressV, shadow ? 2 : 0);
    const bool point =
        usage == 15 || usage == 16 || (usage >= 23 && usage <= 27) || (usage >= 30 && usage <= 34);
    if (shadow) {
        // The same flag bit that makes RenderTargetUsageFormat choose 48 or 49 sets the filter
        // field to 1 here, so format and sampler must be given the same flags.
        SamplerStateFields::SetField(sampler, eSamplerState_Filter, deviceFlags & 1u);
        SamplerStateFields::SetField(sampler, eSamplerState_BorderColor, 1);
    } else if (point) {
        SamplerStateFields::SetField(sampler, eSamplerState_Filter, 0);
    }
    K4TextureCreateParams params;
    params.mFormat = RenderTargetUsageFormat(usage, deviceFlags);
    // The format cannot tell these usages apart: 1 and 3 both map to 10, and 4 and 5 both to 2.
    // The gamma is what marks 3 and 5 as sRGB.
    params.mGamma = usage == 3 || usage == 5 ? eSurfaceGamma_sRGB : eSurfaceGamma_Unknown;
    params.mMemoryCategory = desc.mMemoryCategory;
    params.mLayout = desc.mLayout;
    // The params are 16 bits wide, so sizes are clamped before the cast: 70000 becomes 65535
    // instead of wrapping to 4464. Depth and array size are at least 1, while a mip count of 0 is
    // passed on.
    params.mWidth = static_cast<uint16_t>(std::clamp(desc.mWidth, 0, 0xFFFF));
    params.mHeight = static_cast<uint16_t>(std::clamp(desc.mHeight, 0, 0xFFFF));
    params.mDepth = static_cast<uint16_t>(std::clamp(desc.mDepth, 1, 0xFFFF));
    params.mArraySize = static_cast<uint16_t>(std::clamp(desc.mArraySize, 1, 0xFFFF));
    params.mMipCount = static_cast<uint16_t>(std::clamp(desc.mMipCount, 0, 0xFFFF));
    params.mMultisample = desc.mMultisample;
    params.mUsage = desc.mResourceUsage;
    params.mExtra = desc.mExtra;
    if (!texture.CreateFromParams(params)) {
        return false;
    }
    texture.mSamplerState = sampler;
    return true;
}

namespace {

// Remembers the values of the desc the texture was made from, so that Matches can compare them
// with a new request.
struct PoolEntry {
    K4Texture* mpTexture = nullptr;
    int32_t mUsage = 0;
    int32_t mLayout = 0;
    int32_t mMultisample = 0;
    int32_t mMipCount = 1;
};
struct Pool {
    std::vector<PoolEntry> mFree;
    std::vector<PoolEntry> mInUse;
};
// Built on first use and shared by the pool's methods. There is no lock, so calls must stay on one
// thread.
Pool& ThePool() {
    static Pool sPool;
    return sPool;
}

// Asks for equality, not for a texture that is large enough: a free 1920x1080 texture does not
// serve a 1280x720 request. The memory category and mLast are not compared.
bool Matches(const PoolEntry& entry, const RenderTargetDesc& desc) {
    const K4Texture* t = entry.mpTexture;
    return entry.mUsage == desc.mUsage && entry.mLayout == desc.mLayout &&
           entry.mMultisample == desc.mMultisample && t->mWidth == static_cast<uint32_t>(desc.mWidth) &&
           t->mHeight == static_cast<uint32_t>(desc.mHeight) &&
           t->mDepth == static_cast<uint32_t>(desc.mDepth) &&
           t->mArraySize == static_cast<uint32_t>(desc.mArraySize) && entry.mMipCount == desc.mMipCount &&
           t->mExtra == desc.mExtra && t->mResourceUsage == desc.mResourceUsage;
}

// Leaves an entry with a null texture behind, so the caller must remove it from its list before
// anything walks that list again.
void DestroyEntry(PoolEntry& entry) {
    K4RenderResource::QueueDelete(entry.mpTexture);
    entry.mpTexture = nullptr;
}

} // namespace

// The pool still owns the texture it returns; the borrower gives it back through Release. Null
// means that creation failed. A reused texture is not cleared here, so it may show its last user's
// image.
K4Texture* RenderTargetPool::Acquire(const RenderTargetDesc& desc, const char* name) {
    Pool& pool = ThePool();
    for (size_t i = 0; i < pool.mFree.size(); ++i) {
        if (Matches(pool.mFree[i], desc)) {
            // Copied before the erase, which shifts later entries into this place.
            PoolEntry entry = pool.mFree[i];
            pool.mFree.erase(pool.mFree.begin() + static_cast<std::ptrdiff_t>(i));
            entry.mpTexture->mName = name != nullptr ? name : "";
            pool.mInUse.push_back(entry);
            return entry.mpTexture;
        }
    }
    auto* texture = new K4Texture();
    if (!CreateRenderTargetFromDesc(*texture, desc, RenderDevice::GetDeviceFlags())) {
        delete texture;
        return nullptr;
    }
    texture->mName = name != nullptr ? name : "";
    pool.mInUse.push_back({texture, desc.mUsage, desc.mLayout, desc.mMultisample, desc.mMipCount});
    return texture;
}

// Returns false for a texture that is not in use, for example on a second release, so it cannot
// enter the free list twice.
bool RenderTargetPool::Release(K4Texture* texture) {
    Pool& pool = ThePool();
    for (size_t i = 0; i < pool.mInUse.size(); ++i) {
        if (pool.mInUse[i].mpTexture == texture) {
            pool.mFree.push_back(pool.mInUse[i]);
            pool.mInUse.erase(pool.mInUse.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

void RenderTargetPool::Detach(K4Texture* texture) {
    Pool& pool = ThePool();
    for (std::vector<PoolEntry>* list : {&pool.mFree, &pool.mInUse}) {
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [texture](const PoolEntry& entry) { return entry.mpTexture == texture; }),
                    list->end());
    }
}

bool RenderTargetPool::Trim(uint32_t frame) {
    Pool& pool = ThePool();
    for (size_t i = 0; i < pool.mFree.size();) {
        K4Texture* texture = pool.mFree[i].mpTexture;
        // At frame 1000, a texture last used in frame 100 is 900 frames old and goes, while one
        // from frame 101 is 899 old and stays.
        if (frame - texture->GetLastUsedFrame() > 899 && !texture->IsBusyOnGpu()) {
            DestroyEntry(pool.mFree[i]);
            // The next entry moves into index i, so i advances only when nothing was erased.
            pool.mFree.erase(pool.mFree.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return true;
}

// Textures still in use go as well, so borrowers must not touch their pointers afterwards.
void RenderTargetPool::DestroyAll() {
    Pool& pool = ThePool();
    for (std::vector<PoolEntry>* list : {&pool.mFree, &pool.mInUse}) {
        for (PoolEntry& entry : *list) {
            DestroyEntry(entry);
        }
        list->clear();
    }
}

void RenderTargetPool::DebugDump() {
    // Formed for the debug print, which outputs nothing.
    char line[128];
    for (const PoolEntry& entry : ThePool().mFree) {
        std::snprintf(line, sizeof line, "Render Target %s (%dx%d)\n", RenderTargetUsageName(entry.mUsage),
                      static_cast<int32_t>(entry.mpTexture->mWidth),
                      static_cast<int32_t>(entry.mpTexture->mHeight));
    }
}

// Whole textures are freed, so the result can exceed the request: asked for 10 bytes with two free
// textures of 8, it frees both and returns 16. It returns less when the free list runs out or the
// oldest entry is busy.
uint64_t RenderTargetPool::ReleaseMemory(uint64_t bytes) {
    Pool& pool = ThePool();
    uint64_t freed = 0;
    while (freed < bytes && !pool.mFree.empty()) {
        auto oldest = std::min_element(
            pool.mFree.begin(), pool.mFree.end(), [](const PoolEntry& a, const PoolEntry& b) {
                return a.mpTexture->GetLastUsedFrame() < b.mpTexture->GetLastUsedFrame();
            });
        // Stops instead of trying the next entry, since the others were used no earlier than this
        // one.
        if (oldest->mpTexture->IsBusyOnGpu()) {
            break;
        }
        freed += static_cast<uint64_t>(std::max(oldest->mpTexture->mMemory.mSize, 0));
        DestroyEntry(*oldest);
        pool.mFree.erase(oldest);
    }
    return freed;
}

// Leaves frame untouched when nothing is free, so callers check the result before reading it.
bool RenderTargetPool::GetOldestFreeFrame(uint32_t& frame) {
    bool any = false;
    for (const PoolEntry& entry : ThePool().mFree) {
        if (!any || entry.mpTexture->GetLastUsedFrame() < frame) {
            frame = entry.mpTexture->GetLastUsedFrame();
            any = true;
        }
    }
    return any;
}

int32_t RenderTargetPool::GetFreeCount() {
    return static_cast<int32_t>(ThePool().mFree.size());
}

int32_t RenderTargetPool::GetInUseCount() {
    return static_cast<int32_t>(ThePool().mInUse.size());
}

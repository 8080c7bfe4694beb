// The records of the device layer's view and state caches, each kept in a DCArray: the four
// view kinds of a texture, the two of a buffer, and the render-state triples and samplers of
// the state cache.
//
// A view record holds one reference of its view: copying adds one, assigning a different view
// releases the old one and adds one to the new, assigning the same view touches no count, and
// destruction releases it. The state records hold their device objects without counting: the
// state cache owns them.
//
// Threads: the records follow their owner's rules (views are made on the token holder's
// thread and released with their owner).
#pragma once

#include "GFXDevice.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

// One counted reference of a view.
class GFXViewReference {
public:
    GFXViewReference() = default;
    // Takes over the reference a creation gave.
    static GFXViewReference Adopt(GFXDevice* device, GFXView view) {
        GFXViewReference reference;
        reference.mpDevice = device;
        reference.mView = view;
        return reference;
    }
    GFXViewReference(const GFXViewReference& other) : mpDevice(other.mpDevice), mView(other.mView) {
        if (mView && mpDevice != nullptr) {
            mpDevice->AddRef(mView);
        }
    }
    GFXViewReference(GFXViewReference&& other) noexcept : mpDevice(other.mpDevice), mView(other.mView) {
        other.mView = GFXView{};
    }
    GFXViewReference& operator=(const GFXViewReference& other) {
        if (mView == other.mView) {
            return *this;
        }
        const GFXView old = mView;
        GFXDevice* oldDevice = mpDevice;
        mView = GFXView{};
        if (old && oldDevice != nullptr) {
            oldDevice->Release(old);
        }
        mpDevice = other.mpDevice;
        mView = other.mView;
        if (mView && mpDevice != nullptr) {
            mpDevice->AddRef(mView);
        }
        return *this;
    }
    GFXViewReference& operator=(GFXViewReference&& other) noexcept {
        if (this != &other) {
            Reset();
            mpDevice = other.mpDevice;
            mView = other.mView;
            other.mView = GFXView{};
        }
        return *this;
    }
    ~GFXViewReference() { Reset(); }

    void Reset() {
        const GFXView old = mView;
        mView = GFXView{};
        if (old && mpDevice != nullptr) {
            mpDevice->Release(old);
        }
    }
    GFXView Get() const { return mView; }

private:
    GFXDevice* mpDevice = nullptr;
    GFXView mView;
};

// A shader-resource view of a texture, by its request key and gamma.
struct GFXTextureSRView {
    GFXViewReference mpView;
    uint64_t mParams = 0;
    int32_t mbSRGB = 0;
    static void DescribeMeta(MetaClassBuilder<GFXTextureSRView>& meta) { meta.DefaultObjectFunctions(); }
};
struct GFXTextureUAView {
    GFXViewReference mpView;
    uint64_t mParams = 0;
    static void DescribeMeta(MetaClassBuilder<GFXTextureUAView>& meta) { meta.DefaultObjectFunctions(); }
};
struct GFXTextureRTView {
    GFXViewReference mpView;
    int32_t mMipSlice = 0;
    int32_t mArraySlice = 0;
    int32_t mbSRGB = 0;
    static void DescribeMeta(MetaClassBuilder<GFXTextureRTView>& meta) { meta.DefaultObjectFunctions(); }
};
struct GFXTextureDSView {
    GFXViewReference mpView;
    int32_t mMipSlice = 0;
    int32_t mArraySlice = 0;
    static void DescribeMeta(MetaClassBuilder<GFXTextureDSView>& meta) { meta.DefaultObjectFunctions(); }
};
// A view of a buffer range {first word, word count} for one copy of the buffer.
struct GFXBufferSRView {
    GFXViewReference mpView;
    uint64_t mRange = 0;
    int32_t mBufferIndex = 0;
    static void DescribeMeta(MetaClassBuilder<GFXBufferSRView>& meta) { meta.DefaultObjectFunctions(); }
};
struct GFXBufferUAView {
    GFXViewReference mpView;
    uint64_t mRange = 0;
    int32_t mBufferIndex = 0;
    static void DescribeMeta(MetaClassBuilder<GFXBufferUAView>& meta) { meta.DefaultObjectFunctions(); }
};

// A render-state triple made for three state words (stencil reference cleared), sorted by
// the 64-bit sum of the words. Plain: the state cache owns the objects.
struct GFXRenderStateRecord {
    GFXRasterState mpRasterizerState;
    GFXBlendState mpBlendState;
    GFXDepthState mpDepthStencilState;
    uint32_t mStateWords[3];
    uint64_t mSortKey = 0;
    GFXRenderStateRecord();
    static void DescribeMeta(MetaClassBuilder<GFXRenderStateRecord>& meta) { meta.DefaultObjectFunctions(); }
};
struct GFXSamplerStateRecord {
    GFXSampler mpSamplerState;
    uint32_t mSamplerKey = 0;
    static void DescribeMeta(MetaClassBuilder<GFXSamplerStateRecord>& meta) { meta.DefaultObjectFunctions(); }
};

// Registered under the names data of the other platforms' device layers gives these caches'
// records (a texture's, a buffer's and a device context's), so that every engine names them alike.
ENGINE_TYPE_NAME_AS(GFXTextureSRView, "K4Texture_DX11::SRView");
ENGINE_TYPE_NAME_AS(GFXTextureUAView, "K4Texture_DX11::UAView");
ENGINE_TYPE_NAME_AS(GFXTextureRTView, "K4Texture_DX11::RTView");
ENGINE_TYPE_NAME_AS(GFXTextureDSView, "K4Texture_DX11::DSView");
ENGINE_TYPE_NAME_AS(GFXBufferSRView, "GFXPlatformBuffer_DX11::SRView");
ENGINE_TYPE_NAME_AS(GFXBufferUAView, "GFXPlatformBuffer_DX11::UAView");
ENGINE_TYPE_NAME_AS(GFXRenderStateRecord, "GFXPlatformContext_DX11::RenderState");
ENGINE_TYPE_NAME_AS(GFXSamplerStateRecord, "GFXPlatformContext_DX11::SamplerState");

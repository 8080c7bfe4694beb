// GFXStateCache: turns packed render states (three words, plus a scissor value) and sampler
// words into device state objects, creates each distinct one once for the life of the
// platform context, and binds a state only when it differs from the one bound last.
//
// Render states are keyed by the 64-bit sum of their three words with the stencil reference
// cleared (states that differ only in the reference share one entry; the reference is passed
// at bind time); entries are kept sorted by key and equal keys are told apart by all three
// words. Samplers are keyed by their bind-time word (the stored word plus bit 28 for
// comparison sampling and bits 29-30 for the filter quality).
//
// Invariants: the last-bound words are all ones (a value no state has: the top bits of every
// word are zero) until a state is bound and after Invalidate; the last scissor value starts at
// 0, so a zero scissor is never applied at the start. Failed creations are not cached.
//
// Lifetime: owned by the platform context, created and destroyed with it; the destructor
// unbinds the states it bound and releases every object. Threads: the render thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "GFXDevice.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Device/GFXViewRecords.h"

#include <cstdint>
#include <vector>

class GFXStateCache {
public:
    explicit GFXStateCache(GFXDevice& device);
    ~GFXStateCache();
    GFXStateCache(const GFXStateCache&) = delete;
    GFXStateCache& operator=(const GFXStateCache&) = delete;

    // Scissor value: bits 0-15 left, 16-31 top, 32-47 width, 48-63 height.
    static uint64_t MakeScissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

    void BindRenderState(const K4RenderStateBlock& state, uint64_t scissor);
    // The next bind binds again (after the device's bindings were cleared).
    void InvalidateRenderState();
    static uint32_t ComposeSamplerWord(uint32_t samplerWord, uint32_t filterQuality, bool comparison);
    // The sampler of a bind-time word; empty when it could not be made.
    GFXSampler GetSamplerState(uint32_t bindWord);

    // The device descriptions a packed state or sampler word decodes to.
    static GFXRasterDesc DecodeRaster(const uint32_t* words);
    static GFXBlendDesc DecodeBlend(const uint32_t* words);
    static GFXDepthDesc DecodeDepth(const uint32_t* words);
    static GFXSamplerDesc DecodeSampler(uint32_t bindWord);
    // The alpha counterpart of a colour blend factor (device numbering).
    static int32_t AlphaBlendFactorFor(int32_t factor);

    int32_t GetRenderStateCount() const { return mStates.GetSize(); }
    int32_t GetSamplerCount() const { return mSamplers.GetSize(); }

private:
    GFXDevice& mDevice;
    DCArray<GFXRenderStateRecord> mStates;
    DCArray<GFXSamplerStateRecord> mSamplers;
    uint32_t mLastState[3] = {~0u, ~0u, ~0u};
    uint64_t mLastScissor = 0;
    bool mbBoundAny = false;
};

// ProgramBindingState: what one render pass has bound for each effect parameter id, so that a
// draw whose parameter resolves to the same resource and value as before costs no device
// call. For every id the pass's program reads, BindPass takes the value from the draw's own
// parameter set, then from the shared set, and for whatever neither supplies binds the
// parameter's default; ResetForProgram forgets or unbinds everything when the program changes.
//
// Invariants: a slot holds exactly what was last handed to the platform context for its id
// since the last reset; the written render-texture list holds at most one entry per texture id
// between two ClearWrittenList calls (so it cannot overflow); the program slots describe the
// current program (set together with it by the draw execution).
//
// Lifetime: built by the pass executor on its stack for one pass, dropped at the pass's end.
// Threads: the render thread only; no lock.
#pragma once

#include "Render/Device/GFXPlatformContext.h"
#include "Render/Effects/EffectParameters.h"

#include <cstdint>

class K4EffectParameterBuffer;
class K4GFXBuffer;
class K4Texture;
struct EffectParameterSet;
struct GFXRenderStatistics;

// What ids bind when a draw supplies nothing for them: the render utilities' built-in textures
// (by default-texture index 1-6) and default buffers (by default-buffer index 1-4), and, for
// draws that bind constant ranges, the one buffer holding every default constant block with
// each block's word offset in it (-1: none). Owned by the frame renderer; empty entries bind
// nothing.
struct EffectBindingDefaults {
    K4Texture* mpTextures[7] = {};
    K4GFXBuffer* mpBuffers[kEffectDefaultBufferCount + 1] = {};
    K4EffectParameterBuffer* mpDefaultBlocks = nullptr;
    int32_t mDefaultBlockOffsets[kEffectParameterConstantBufferCount] = {};
};

// The frame's render textures by index, as draws name them (kinds 5 and 6).
struct EffectRenderTextureTable {
    K4Texture* const* mpTextures = nullptr;
    int32_t mCount = 0;
    K4Texture* Find(uint32_t index) const {
        return index < static_cast<uint32_t>(mCount) ? mpTextures[index] : nullptr;
    }
};

class ProgramBindingState {
public:
    ProgramBindingState(GFXPlatformContext& context, uint32_t frameNumber, uint32_t gpuFrameNumber,
                        const EffectBindingDefaults* defaults = nullptr);
    ProgramBindingState(const ProgramBindingState&) = delete;
    ProgramBindingState& operator=(const ProgramBindingState&) = delete;

    uint32_t GetFrameNumber() const { return mFrameNumber; }
    uint32_t GetGpuFrameNumber() const { return mGpuFrameNumber; }
    GFXPlatformContext& GetContext() { return mContext; }

    // The current graphics program and compute program, owned by the draw execution: it
    // compares each draw's program with them to decide on ResetForProgram.
    const void* mpCurrentProgram = nullptr;
    const void* mpCurrentComputeProgram = nullptr;
    // Where the current program binds each parameter id; the draw execution fills it when it
    // makes a program current.
    GFXParameterSlots mProgramSlots[kEffectParameterCount];

    // Binds every id of passMask: from first, then second, then the defaults.
    void BindPass(GFXRenderStatistics& statistics, const EffectParameterSet* first,
                  const EffectParameterSet* second, const EffectParameterMask& passMask,
                  const EffectRenderTextureTable* renderTextures);
    // Forgets the constant-buffer bindings and unbinds every texture and buffer.
    void ResetForProgram(GFXRenderStatistics& statistics);
    // After the draw or dispatch: empties the written render-texture list.
    void ClearWrittenList();
    // The program's sampler override of texture slot index (0-90): its word and mask replace
    // the slot's until another program overrides them.
    void SetSamplerOverride(uint32_t textureIndex, uint32_t word, uint32_t mask);

    // Single-slot binds: false when the slot held this object and value already (nothing done).
    bool BindConstantRange(GFXRenderStatistics& statistics, int32_t id, K4EffectParameterBuffer* buffer,
                           uint64_t wordOffset);
    bool BindConstants(GFXRenderStatistics& statistics, int32_t id, const void* data, uint32_t words);
    bool BindTexture(GFXRenderStatistics& statistics, int32_t id, K4Texture* texture, uint64_t value);

    // What a slot holds (tests, diagnostics).
    const void* GetBoundObject(int32_t id) const;
    uint64_t GetBoundValue(int32_t id) const;
    uint32_t GetSamplerOverrideWord(uint32_t textureIndex) const {
        return mTextures[textureIndex].mSamplerWord;
    }
    uint32_t GetSamplerOverrideMask(uint32_t textureIndex) const {
        return mTextures[textureIndex].mSamplerMask;
    }
    int32_t GetWrittenCount() const { return mWrittenCount; }
    int32_t GetWritten(int32_t index) const { return mWritten[index]; }

    // The view request of value for texture: a mip count of 0 becomes the texture's, an array
    // size of 0 its depth or array size.
    static uint64_t ComposeTextureValue(uint64_t value, const K4Texture* texture);

private:
    struct ResourceSlot {
        const void* mpObject = nullptr;
        uint64_t mValue = 0;
    };
    struct TextureSlot {
        K4Texture* mpTexture = nullptr;
        uint64_t mValue = 0;
        uint32_t mSamplerWord = 0;
        uint32_t mSamplerMask = 0;
    };

    // Returns whether the set (or an older record) still had an id of wanted.
    void BindSet(GFXRenderStatistics& statistics, const EffectParameterSet* set, EffectParameterMask& wanted,
                 const EffectRenderTextureTable* renderTextures);
    bool BindBufferSlot(GFXRenderStatistics& statistics, int32_t id, K4GFXBuffer* buffer, uint64_t value,
                        bool frameStamp);
    void BindDefault(GFXRenderStatistics& statistics, int32_t id);
    // Binds texture (or null) with its view request value and the slot's merged sampler.
    bool IssueTexture(GFXRenderStatistics& statistics, int32_t id, K4Texture* texture, uint64_t value);

    GFXPlatformContext& mContext;
    const EffectBindingDefaults* mpDefaults;
    uint32_t mFrameNumber;
    uint32_t mGpuFrameNumber;
    ResourceSlot mResources[kEffectParameterFirstTexture];
    TextureSlot mTextures[kEffectParameterTextureCount];
    int32_t mWritten[kEffectParameterTextureCount];
    int32_t mWrittenCount = 0;
};

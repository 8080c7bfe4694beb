// GFXPlatformContext: the one context through which the render thread talks to the graphics
// device. It records the adapter's capabilities and memory figures, tracks which frames the
// GPU has finished with a ring of four event queries, keeps shadow copies of bindings so that
// redundant device calls are skipped, and issues draws and dispatches. The free functions of
// GFXPlatform.h are its front end for the rest of the engine.
//
// Invariants: at most four frame queries are outstanding, and EndFrame waits for the oldest
// before it ends a fifth; the last completed frame number only grows; a shadow slot holds
// exactly what the device has bound there.
//
// Lifetime: created once after the device (by the render device's set-up) and destroyed with
// it, while the render thread is parked. Threads: the render thread (the device token's
// holder) only, except PollCompletedFrame, which any holder of the token may call.
#pragma once

#include "GFXDevice.h"
#include "Render/Device/GFXMemoryStats.h"
#include "Render/Device/GFXStateCache.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Capability bits (bit b lives in word b / 32).
enum GFXCapability : int32_t {
    eGFXCap_WorkerLimit = 0,       // the worker-count word is set
    eGFXCap_ConstantRanges = 1,    // draws bind ranges of large constant buffers
    eGFXCap_UniformBufferPool = 2, // each draw's constants go to pooled uniform buffers
    eGFXCap_ZeroStride = 15,       // constant vertex elements are bound with stride 0
    eGFXCap_WriteInPlace = 16,     // buffers may be written in place while the frame is built
};

// What a draw binds and issues; filled by the renderer. Primitive types: 1 point list, 2 line
// list, 3 line strip, 4 triangle list, 5 triangle strip, 8 triangle list with adjacency;
// 0, 6 (fans) and 7 (quads) draw nothing.
struct GFXVertexStateRecord {
    static constexpr uint32_t kMaxStreams = 8;
    GFXInputLayout mLayout;
    uint32_t mStreamCount = 0;
    GFXBuffer mBuffers[kMaxStreams];
    uint32_t mStrides[kMaxStreams] = {};
    uint32_t mOffsets[kMaxStreams] = {};
    GFXBuffer mIndexBuffer;
    bool mbIndex32 = false;
};
struct GFXDrawRecord {
    const GFXVertexStateRecord* mpVertexState = nullptr;
    GFXBuffer mIndirectArgs;
    uint32_t mIndirectOffset = 0;
    int32_t mPrimitiveType = 4;
    int32_t mBaseVertex = 0;
    uint32_t mFirst = 0;
    uint32_t mCount = 0;
    uint32_t mInstanceCount = 1;
};
// Where the current program binds one effect parameter, per stage (vertex, pixel, geometry,
// compute): the slot (255: the stage does not read the parameter), the sampler slot of a
// texture, the constant size in 32-bit words, and whether it is bound for writing.
struct GFXParameterSlots {
    static constexpr uint8_t kNone = 255;
    uint16_t mSizeWords[kGFXShaderStageCount] = {};
    uint8_t mSlot[kGFXShaderStageCount] = {kNone, kNone, kNone, kNone};
    uint8_t mSamplerSlot[kGFXShaderStageCount] = {kNone, kNone, kNone, kNone};
    uint8_t mWritable[kGFXShaderStageCount] = {};
};

struct GFXDispatchRecord {
    GFXBuffer mIndirectArgs;
    uint32_t mIndirectOffset = 0;
    uint32_t mGroups[3] = {1, 1, 1};
};

class GFXPlatformContext {
public:
    static constexpr int32_t kFrameQueryCount = 4;
    static constexpr uint32_t kStageSlots = 128;

    // Makes the context over device (which outlives it); nothing when one exists.
    static void Create(GFXDevice* device);
    static void Destroy();
    // The context, or null.
    static GFXPlatformContext* Get();

    GFXDevice& GetDevice() { return *mpDevice; }
    bool HasCap(int32_t bit) const {
        return bit >= 0 && bit < 64 && (mCaps[bit / 32] >> (bit % 32) & 1u) != 0;
    }
    int32_t GetGPUTier() const { return mGPUTier; }
    uint64_t GetDedicatedVideoMemory() const { return mDedicatedVideoMemory; }
    uint32_t GetDeviceIdAndRevision() const { return mDeviceIdAndRevision; }
    const std::string& GetAdapterName() const { return mAdapterName; }
    int32_t GetWorkerCount() const { return mWorkerCount; }
    GFXMemoryStats& GetMemoryStats() { return mStats; }
    // The render-state and sampler caches (render thread).
    GFXStateCache& GetStateCache() { return *mpStateCache; }
    uint32_t GetFrameCounter() const { return mFrameCounter; }
    uint32_t GetLastCompletedFrame() const { return mLastCompletedFrame; }
    bool IsInsideFrame() const { return mbInsideFrame; }
    int32_t GetOutstandingQueries() const { return mOutstanding; }

    void BeginFrame();
    // Unbinds everything, then ends the frame's query (waiting for the oldest while four are
    // outstanding) and numbers the next frame.
    void EndFrame();
    // mode 0 polls once, 1 waits while more than three are outstanding, 2 waits for all.
    void WaitForQueries(int32_t mode, bool flush);
    uint32_t PollCompletedFrame(bool flush);

    void SetRenderTargets(const GFXView* views, uint32_t count, GFXView depth);
    // Binds a view to a stage's slot; no device call when the shadow holds it already.
    void BindShaderResource(GFXShaderStage stage, uint32_t slot, GFXView view);
    // Unbinds the current vertex state and every shader resource, written view, constant
    // buffer and sampler bound so far.
    void UnbindAll();
    void Draw(const GFXDrawRecord& draw);
    void Dispatch(const GFXDispatchRecord& dispatch);

    // --- Programs and their parameters (render thread) ---

    // Makes the shaders of a graphics program (absent stages unbound, compute unbound) or a
    // compute shader current.
    void SetProgram(GFXShader vertex, GFXShader pixel, GFXShader geometry);
    void SetComputeProgram(GFXShader compute);
    // The binds below go to every stage whose slot is not kNone; each answers whether a stage
    // took it (a bind to count).
    // Constants firstConstant .. + constants (16 bytes each) of buffer.
    bool BindConstantRange(const GFXParameterSlots& slots, GFXBuffer buffer, uint32_t firstConstant,
                           uint32_t constants);
    // Copies min(largest stage size, bytes) bytes of data into a pooled uniform buffer of the
    // next 256-byte size class and binds it. True also when no stage reads it; false when no
    // pooled buffer could be made (nothing is bound then). The size is given in bytes so that
    // a block whose words are not a whole number of 16-byte constants is never over-read.
    bool UploadUniformBlock(const GFXParameterSlots& slots, const void* data, uint64_t bytes);
    // A texture view (read, or written where the stage binds it for writing) and its sampler.
    bool BindTexture(const GFXParameterSlots& slots, GFXView view, GFXView writeView, GFXSampler sampler);
    // A buffer view, read or written as the stage binds it.
    bool BindBuffer(const GFXParameterSlots& slots, GFXView view, GFXView writeView);
    // Pooled uniform buffers: free and in use, per size class.
    int32_t GetUniformBufferCount(uint32_t sizeClass, bool inUse) const;
    static constexpr uint32_t kUniformClassCount = 256;
    // The class of a block of words: sizes are first rounded up to 64 words (256 bytes).
    static uint32_t UniformClassOf(uint32_t words) { return ((words + 63) / 64 * 64 * 4 - 1) / 256; }

private:
    explicit GFXPlatformContext(GFXDevice* device);
    ~GFXPlatformContext();

    GFXDevice* mpDevice;
    uint32_t mCaps[2] = {};
    int32_t mWorkerCount = 0;
    int32_t mGPUTier = 1;
    uint64_t mDedicatedVideoMemory = 0;
    uint32_t mDeviceIdAndRevision = 0;
    std::string mAdapterName;
    GFXMemoryStats mStats;
    std::unique_ptr<GFXStateCache> mpStateCache;

    GFXView mShaderResources[kGFXShaderStageCount][kStageSlots];
    uint32_t mHighestSlot[kGFXShaderStageCount] = {};
    GFXView mTargets[kGFXMaxRenderTargets];
    GFXView mDepthTarget;
    const GFXVertexStateRecord* mpVertexState = nullptr;
    // The topology set last (0: none since the last unbind), so a repeated draw is one call.
    int32_t mTopology = 0;
    // Uniform-buffer pool: class h holds buffers of (h + 1) x 256 bytes; in-use buffers go
    // back to their free list at EndFrame; nothing is released before the context goes.
    struct UniformClass {
        std::vector<GFXBuffer> mFree;
        std::vector<GFXBuffer> mInUse;
    };
    std::unique_ptr<UniformClass[]> mpUniformClasses;
    // Written-view, constant-buffer and sampler slots bound so far per stage, unbound with the
    // shader resources (a written texture may be a target next; the pool's buffers and the
    // cache's samplers must not be bound when they go).
    std::bitset<256> mConstantSlots[kGFXShaderStageCount];
    std::bitset<256> mSamplerSlots[kGFXShaderStageCount];
    std::bitset<256> mUnorderedSlots[kGFXShaderStageCount];
    uint32_t mBoundStreams = 0;
    bool mbIndexBound = false;

    struct FrameQuery {
        GFXQuery mQuery;
        uint32_t mFrame = 0;
    };
    FrameQuery mQueries[kFrameQueryCount];
    int32_t mNextQuery = 0;
    int32_t mOldestQuery = 0;
    int32_t mOutstanding = 0;
    uint32_t mLastCompletedFrame = 0;
    // The number the next frame gets; starts at 1, so that 0 is complete from the start.
    uint32_t mFrameCounter = 1;
    bool mbInsideFrame = false;
};

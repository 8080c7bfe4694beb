// GFXFrameContext: the GPU work one frame records while the main thread (or a job) builds it,
// performed by the render thread in a fixed order before the frame is drawn. Recording never
// touches the device: a node describing the work (and a copy of any data, but for the bytes
// UploadTexture borrows) goes into the frame's heap and is appended to one of the lists. Execution answers
// done (0), not ready (1: try again in 4 ms) or retry (-1: hand the frame back to the main thread, which
// frees memory or runs completion callbacks and queues it again). Completed nodes are popped, so a repeated
// or retried execution continues where the last one stopped.
//
// Lifetime: lives in its slot's frame heap, from the slot's reset to the next one.
// Threads: recording on the thread building the frame (nodes are not locked); Execute on the
// render thread (or the thread executing the frame when multithreaded rendering is off) once
// the frame is queued; RunCompletionCallbacks on the main thread when the frame comes back.
#pragma once

#include "Core/Job/JobHandle.h"
#include "GFXDevice.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/Binding/RenderJobCounter.h"

#include <atomic>
#include <cstdint>

class K4EffectParameterBuffer;
class K4GFXBuffer;
class K4GFXVertexState;
class K4Texture;
class K4TextureGPU;
class LinearHeap;
struct K4TextureCreateParams;

// Counts of one execution of a frame, added up by the context and the render frame.
struct GFXRenderStatistics {
    int32_t mBufferUpdates = 0;
    int64_t mBufferBytes = 0;
    int32_t mDraws = 0;
    int32_t mPresents = 0;
    // Effect parameter buffers written to the device, and their bytes.
    int32_t mParameterUploads = 0;
    int64_t mParameterBytes = 0;
    // Draw and dispatch execution: dispatches, program changes, indices or vertices drawn
    // (count x instances), vertices touched, and the binds that reached the device.
    int32_t mDispatches = 0;
    int32_t mProgramChanges = 0;
    int64_t mIndexTotal = 0;
    int64_t mVertexTotal = 0;
    int32_t mConstantBufferBinds = 0;
    int32_t mBufferBinds = 0;
    int32_t mTextureBinds = 0;
    // Texture uploads and their bytes, and region copies made.
    int32_t mTextureUploads = 0;
    int64_t mTextureBytes = 0;
    int32_t mTextureCopies = 0;
};

// Where a recorded texture upload's bytes go and how they lie: rows of blocks mRowPitch
// apart, mCount slices (array slices, or the depth of a volume) mSliceSize apart.
struct GFXTextureUploadDesc {
    static constexpr int32_t kKindSurface = 0;
    static constexpr int32_t kKindArray = 2;
    static constexpr int32_t kKindVolume = 3;
    uint8_t* mpData = nullptr;
    int32_t mKind = kKindSurface;
    int32_t mFormat = -1;
    uint32_t mBlocksAcross = 0;
    uint32_t mBlocksDown = 0;
    uint32_t mRowPitch = 0;
    uint32_t mSliceSize = 0;
    uint32_t mCount = 1;
};

// Texels [mLeft, mRight) x [mTop, mBottom) of a texture surface.
struct GFXTextureRect {
    uint32_t mLeft = 0;
    uint32_t mTop = 0;
    uint32_t mRight = 0;
    uint32_t mBottom = 0;
};

// Something whose device object a frame fills: writes data (or, with null, its own CPU copy)
// into the device object. False when the device could not hold it; the target then records
// the bytes it lacked with ThreadRecordFailedDeviceBytes, so the frame comes back with them.
class GFXUploadTarget {
public:
    virtual ~GFXUploadTarget() = default;
    virtual bool Upload(GFXDevice& device, const void* data, uint64_t byteSize) = 0;
    // Told +1 when a frame records an upload of the target and -1 once it ran or was dropped.
    virtual void AddPendingUpload(int32_t) {}
};

class GFXFrameContext {
public:
    // Called with the device's frame number: 1 done, 2 call again at the next execution, any
    // other answer fails the execution.
    using GpuFrameCallback = int32_t (*)(uint32_t gpuFrame, void* userData);
    // Called on the main thread for a counter wait whose counter is down; true waits on it
    // again.
    using CounterCallback = bool (*)(RenderJobCounter* counter, void* userData);
    // Hands out a parameter buffer of at least words 32-bit words for context's frame, with a
    // CPU pointer to write it; false when none can be had. Installed at start-up: the dynamic
    // GPU resource cache's GFXBufferCache::ParameterBufferSource.
    using ParameterBufferSource = bool (*)(GFXFrameContext& context, uint32_t words,
                                           K4EffectParameterBuffer*& buffer, void*& data);
    static void SetParameterBufferSource(ParameterBufferSource source);
    static ParameterBufferSource GetParameterBufferSource();

    static constexpr uint32_t kConstantAlignWords = 64;
    static constexpr uint32_t kConstantBufferWords = 8192;

    GFXFrameContext(LinearHeap& heap, uint32_t frameNumber, uint32_t completedGpuFrame);
    ~GFXFrameContext();
    GFXFrameContext(const GFXFrameContext&) = delete;
    GFXFrameContext& operator=(const GFXFrameContext&) = delete;

    uint32_t GetFrameNumber() const { return mFrameNumber; }
    // Unique to this context in the process (never 0): a context made later at the same
    // address for the same frame number still has another serial.
    uint64_t GetSerial() const { return mSerial; }
    // The frame's heap: what the frame's records and parameter groups are built in.
    LinearHeap& GetHeap() const { return mHeap; }
    uint32_t GetCompletedGpuFrame() const { return mCompletedGpuFrame; }
    // The dynamic GPU resource cache's entries this frame took. The render thread moves them
    // out when the frame was executed and returns them when it retires the frame; entries still
    // here when the context is destroyed (an abandoned frame) go straight back to the cache.
    GFXBufferCache::FrameList& GetCacheList() { return mCacheList; }

    // --- Recording ---

    // Sub-allocates constant space: size rounded up to 64 words; a new buffer of
    // max(rounded size, 8192) words when the current one has no room. False when no buffer can
    // be had. The offset is in words; 0 words answers the next offset and takes nothing.
    bool AllocateConstantSpace(K4EffectParameterBuffer*& buffer, void*& data, uint32_t& offsetWords,
                               uint32_t sizeWords);
    // Records a write of byteSize bytes (0: the size of effect parameter kind's constant buffer)
    // into buffer at byteOffset, made by the execution; returns where to put the bytes (frame
    // heap, or the general heap above half a heap page), or null when memory ran out. kind is
    // the effect parameter counted in the per-parameter totals (-1: none).
    void* AllocateDynamicData(K4EffectParameterBuffer* buffer, uint64_t byteOffset, uint64_t byteSize,
                              int32_t kind);
    // Bytes of the frame heap for data the frame's draws read (null when it ran out).
    void* AllocateFrameData(uint64_t size, uint64_t alignment);
    // Bytes of parameter uploads recorded, in total and for one parameter (0 outside 0-29).
    int64_t GetParameterUploadBytes() const { return mParameterBytes; }
    int64_t GetParameterUploadBytes(int32_t kind) const {
        return kind >= 0 && kind < kParameterKinds ? mParameterKindBytes[kind] : 0;
    }
    // The parameter buffers written for this frame whose CPU copies still go to the device.
    EffectParameterDirtyList& GetParameterDirtyList() { return mDirtyList; }
    // Records an upload into target: byteSize bytes to fill, returned for the caller to write
    // (from the frame heap, or the general heap above half a heap page), or with byteSize 0 a
    // fill from the target's own copy (returns null). Null also when memory ran out.
    void* UpdateBuffer(GFXUploadTarget* target, uint64_t byteSize);
    // Records a write of count elements (0: the buffer's count) of buffer; returns where to put
    // them (count x stride bytes), or null when memory ran out. When the device buffer has to
    // be replaced to hold them, the buffer's count becomes count and vertexState (when given)
    // lets go of the device objects made for the old one after the upload; otherwise the count
    // grows to count. Where the platform writes buffers in place (eGFXCap_WriteInPlace) and the
    // device buffer holds count elements already, the answer is the device buffer's own memory
    // and nothing is uploaded.
    void* UpdateBuffer(K4GFXVertexState* vertexState, K4GFXBuffer* buffer, uint32_t count);
    void* UpdateBufferNoState(K4GFXBuffer* buffer, uint32_t count) {
        return UpdateBuffer(nullptr, buffer, count);
    }
    // Records a fill of buffer's device buffer from its CPU copy; where the platform writes in
    // place into a device buffer that holds the copy already, the copy is written there now and
    // nothing is recorded.
    void UploadBufferCopy(K4GFXBuffer* buffer);
    // Records an upload of surface (mip, face) of texture: data holds width x height texels of
    // format in rows of whole blocks, tightly packed. The bytes are not copied: the device reads
    // them from data when the frame executes, so the caller keeps them unchanged until the
    // frame executed to the end (or its context was destroyed); a caller that cannot promise
    // that writes its bytes into AllocateTextureUpload's memory instead. A later upload of the
    // same surface in this frame replaces it. create says how to make the device texture when
    // the texture has none at execution (null: its own description). False when memory ran out
    // or the format has no block size.
    bool UploadTexture(K4TextureGPU* texture, const void* data, const K4TextureCreateParams* create,
                       uint32_t mip, uint32_t face, uint32_t width, uint32_t height, int32_t format);
    // Record an upload of (mip, face) of texture and return where to write it, filling out:
    // one 2D surface, slices array slices from face on, or a volume of depth slices. Null when
    // memory ran out or the geometry is impossible.
    void* AllocateTextureUpload(K4TextureGPU* texture, const K4TextureCreateParams* create, uint32_t mip,
                                uint32_t face, uint32_t width, uint32_t height, int32_t format,
                                GFXTextureUploadDesc& out);
    void* AllocateTextureArrayUpload(K4TextureGPU* texture, const K4TextureCreateParams* create, uint32_t mip,
                                     uint32_t face, uint32_t width, uint32_t height, int32_t format,
                                     uint32_t slices, GFXTextureUploadDesc& out);
    void* AllocateVolumeUpload(K4TextureGPU* texture, const K4TextureCreateParams* create, uint32_t mip,
                               uint32_t width, uint32_t height, int32_t format, uint32_t depth,
                               GFXTextureUploadDesc& out);
    // Records a copy within mip of texture (its first face) from source to destination, made
    // after the frame's waits. The region is the source rectangle clipped to the surface and
    // to the destination rectangle; overlapping rectangles copy nothing.
    void CopyTextureRegion(K4TextureGPU* texture, const GFXTextureRect& source,
                           const GFXTextureRect& destination, uint32_t mip);
    // Records a wait for job; with wait set the render thread waits for it, otherwise the
    // frame is not ready until it finished.
    void AddJobWait(const JobHandleBase& job, bool wait);
    void AddCounterWait(RenderJobCounter* counter, CounterCallback callback, void* userData);
    void AddGpuFrameCallback(GpuFrameCallback callback, void* userData);
    // Records a copy of source's whole device buffer into destination's, made by
    // RunBufferCopies when the frame is drawn.
    void CopyBuffer(K4GFXBuffer* source, K4GFXBuffer* destination);
    // Asks for texture's surfaces to be brought in: false (nothing recorded) when it is fully
    // loaded or empty. Otherwise marks it used in this frame; a non-zero kind records a
    // request executed with this frame (kind 2: every surface; else the mips of priority),
    // kind 0 a request of the global array, streamed within a time budget by whichever frame
    // executes next.
    bool RequestTextureResidency(K4Texture* texture, int32_t kind, float priority);
    // Drops texture's requests of this frame and of the global array.
    void CancelTextureRequests(K4Texture* texture);

    // --- Global texture requests (any thread; under their own locks: asking takes only the
    // lock of the requests made since the last pass, so it never waits for a pass that streams;
    // cancelling waits for one) ---

    // Streams the global requests, newest first, while less than kTextureRequestBudget seconds
    // (measured on the platform clock) have passed; the rest are only marked requested and wait
    // for a later pass. Runs once per value of pass (the render thread's pass counter).
    static void ProcessGlobalTextureRequests(uint32_t pass);
    // A request of the global array made without a frame (kind 0 of RequestTextureResidency,
    // without marking the texture used in a frame): a texture read on a loading thread, or while
    // no frame is being built, asks for its mips this way. False when it is fully loaded or empty.
    static bool RequestGlobalTextureResidency(K4Texture* texture, float priority);
    // Drops texture's global requests (its destruction, a cancel).
    static void CancelGlobalTextureRequests(K4Texture* texture);
    // Graphics shut-down: drops every global request.
    static void ClearGlobalTextureRequests();
    static int32_t GetGlobalTextureRequestCount();
    static constexpr double kTextureRequestBudget = 0.003;

    // --- Execution ---

    // shortfall[0] and [1]: bytes of dynamic data and of device resources that could not be
    // had when the result is -1 (both 0 on success).
    int32_t Execute(GFXDevice& device, int32_t shortfall[2], GFXRenderStatistics& statistics, bool forced,
                    uint32_t gpuFrame, int32_t retryCount);
    // Render thread, when the frame is drawn, before its passes: makes the recorded buffer
    // copies in order and empties their list.
    void RunBufferCopies(uint32_t gpuFrame);
    // Main thread, when the frame came back (the render thread for the overlays' context, which
    // it builds and uses up itself): runs the completion list.
    void RunCompletionCallbacks();

    bool HasCompletions() const { return mCompletions.mpFirst != nullptr; }
    int32_t GetResidencyRequestCount() const { return mResidency.mCount; }

private:
    struct Node {
        Node* mpNext = nullptr;
    };
    struct List {
        int32_t mCount = 0;
        Node* mpFirst = nullptr;
        Node* mpLast = nullptr;
        void Append(Node* node);
        Node* Pop();
    };
    struct UploadNode;
    struct ParameterNode;
    struct JobWaitNode;
    struct CounterNode;
    struct CallbackNode;
    struct ResidencyNode;
    struct CopyNode;
    struct TextureUploadNode;
    struct RegionCopyNode;

    void* AllocateData(uint64_t size, bool& ownsHeapMemory);
    static void AddGlobalTextureRequest(K4Texture* texture, float priority);
    // Appends (or, with reuse, takes over) the node of a texture upload. With borrowed the node
    // reads those bytes at execution; without, it gets slice size x count bytes of its own,
    // answered through written.
    TextureUploadNode* RecordTextureUpload(K4TextureGPU* texture, const K4TextureCreateParams* create,
                                           int32_t kind, uint32_t mip, uint32_t face, uint32_t width,
                                           uint32_t height, int32_t format, uint32_t count, bool reuse,
                                           const void* borrowed, uint8_t** written);
    // Steps of Execute: false when the execution fails (the shortfall is the thread's).
    bool ExecuteTextureUploads(GFXRenderStatistics& statistics);
    void ExecuteRegionCopies(GFXDevice& device, GFXRenderStatistics& statistics);
    // Step of Execute: false when a load failed (the shortfall is the thread's).
    bool ExecuteResidency(bool forced, int32_t retryCount, bool& lowMemory);

    LinearHeap& mHeap;
    uint32_t mFrameNumber;
    uint32_t mCompletedGpuFrame;
    uint64_t mSerial;
    uint64_t mLargeThreshold;
    static constexpr int32_t kParameterKinds = 30;
    List mParameterUploads;
    EffectParameterDirtyList mDirtyList;
    int64_t mParameterBytes = 0;
    int64_t mParameterKindBytes[kParameterKinds] = {};
    List mUploads;
    List mTextureUploads;
    List mRegionCopies;
    List mResidency;
    List mBufferCopies;
    List mJobWaits;
    List mCounterWaits;
    List mCompletions;
    List mGpuCallbacks;
    K4EffectParameterBuffer* mpConstantBuffer = nullptr;
    uint8_t* mpConstantData = nullptr;
    uint32_t mConstantCapacity = 0;
    uint32_t mConstantUsed = 0;
    GFXBufferCache::FrameList mCacheList;
};

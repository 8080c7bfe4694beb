// K4Texture: the texture resource ("d3dtx" files). It is the reflected description of a
// texture (size, format, layout, type, sampling and material hints) over its device side
// (K4TextureGPU), plus the surface data of the file stored as regions, which it brings into
// the device texture a few at a time, smallest mips first.
//
// The file, after the stream's header: the reflected members in order, a stream header
// {region count, auxiliary count, total data size}, the region headers, the auxiliary records
// in a block, then the region data (the stream's asynchronous section when it has one).
// Reading checks everything before it keeps anything: counts against the bytes left, face and
// mip indices against the layout and mip count, each region's pitches against its data size
// and the texture's format, every size in 64 bits. A bad file fails its read (result 3) and
// leaves nothing to stream.
//
// Invariants: mNumSurfacesLoaded counts the regions uploaded, in file order, and never passes
// GetMaxLoadableSurfaces; the region data stream is released once streaming is complete or
// has stopped; at most one read is under way, and its completion starts the next while the
// requests ask for more.
//
// Threads: serialization runs on the main thread or loading threads, and so may requests. A
// read is a job of the scheduler whose completion writes surfaces, which needs the device
// token: it runs as a callback of the render thread's queue while the render thread runs, else
// of the main thread's, or on a thread waiting for it while holding the token (the render
// thread executing a frame, or a thread that parked it). A request on any thread only records
// the surfaces it asks for and starts the next read: it neither reads region data itself nor
// parks the render thread. The device texture is made by the request when its thread may use
// the device, else by the completion, so that the device texture and its surfaces change only
// on the device's holder. Without a job scheduler (or its callback queues) a read completes as
// it is issued, on the calling thread, which then takes the device (parking the render thread
// when it runs).
// mStreamLock guards the streaming state: the request counts, the regions scheduled, the read
// in flight (job, callback record, buffer) and what its completion changes (surfaces loaded,
// bytes consumed, the data stream). Lock order: the global texture request array's lock
// (GFXFrameContext) before a texture's mStreamLock. Nothing waits while holding mStreamLock: a
// read in flight is waited for (which runs its completion, which takes the lock) outside it,
// and only by the device's holder, so one thread at a time waits for a texture's read; the
// device is taken (Suspend) before the lock, never under it. The quality setting and the
// request counter are process-wide atomics. The change ring (mChangeCallbacks) is main-thread
// only and is run where the owner drops the texture, never by its deletion on the render
// thread.
#pragma once

#include "Containers/Descriptions/RegisteredElements.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobHandle.h"
#include "Core/Math/Vector2.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Render/Device/K4TextureGPU.h"
#include "Resources/Streams/DataStream.h"

#include "CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class GFXFrameContext;
class HandleObjectInfo;
class MetaStream;

class K4Texture : public K4TextureGPU {
public:
    // Bounds of what a file may claim; larger claims fail the read.
    static constexpr uint32_t kMaxMipLevels = 16;
    static constexpr uint32_t kMaxSide = 16384;
    static constexpr uint32_t kMaxArraySize = 2048;

    struct StreamHeader {
        int32_t mRegionCount = 0;
        int32_t mAuxDataCount = 0;
        int32_t mTotalDataSize = 0;
        static void DescribeMeta(MetaClassBuilder<StreamHeader>& meta);
    };
    struct RegionStreamHeader {
        int32_t mFaceIndex = 0;
        int32_t mMipIndex = 0;
        int32_t mMipCount = 1;
        int32_t mDataSize = 0;
        int32_t mPitch = 0;
        int32_t mSlicePitch = 0;
        static void DescribeMeta(MetaClassBuilder<RegionStreamHeader>& meta);
    };
    struct AuxiliaryData {
        Symbol mType;
        BinaryBuffer mData;
        static void DescribeMeta(MetaClassBuilder<AuxiliaryData>& meta);
    };

    K4Texture();
    ~K4Texture() override;

    // --- Reflected members (K4TextureBase holds the device description's) ---
    int32_t mVersion = 0;
    EnumPlatformType mPlatform;
    String mImportName;
    float mImportScale = 1.0f;
    ToolProps mToolProps;
    int32_t mType = 15;
    float mSpecularGlossExponent = 8.0f;
    float mHDRLightmapScale = 6.0f;
    float mToonGradientCutoff = -1.0f;
    int32_t mAlphaMode = -1;
    int32_t mColorMode = -1;
    Vector2 mUVOffset{0.0f, 0.0f};
    Vector2 mUVScale{1.0f, 1.0f};
    DCArray<Symbol> mArrayFrameNames;
    DCArray<K4ToonGradientRegion> mToonRegions;

    static void DescribeMeta(MetaClassBuilder<K4Texture>& meta);

    // Called with the texture when it goes away, so that those who keep its address let go of
    // it; emptied then. Main thread only: observers add and remove themselves there, and they
    // are told by NotifyGone where the owner drops the texture (the handle cache's destroy
    // operation, or a delete on the main thread), before any deletion is queued to the render
    // thread. Never run from the render resource's release or deferred-deletion path.
    Callbacks mChangeCallbacks;

    // --- Streaming ---
    uint32_t GetMaxLoadableSurfaces() const;
    bool RequestSurfaces(uint32_t required, uint32_t requested, bool wait);
    bool RequestAllSurfaces();
    bool RequestMips(float mips);
    bool RequireMips(float mips);
    void EnsureFullyLoaded();
    bool IsFullyLoaded() const;
    bool IsReadPending() const { return mbReadPending.load(std::memory_order_acquire); }
    // Runs the completion of the read in flight when its job has finished (on the calling
    // thread, which must be able to use the device); true when one ran.
    bool FinishReadIfDone();
    // Waits for the reads in flight, running their completions here, until none is pending.
    void WaitForReads();
    // Both may be asked while the render thread streams (the main thread building a frame does):
    // they read the published copies of the streaming state, not the members the device side
    // changes.
    bool IsStreaming() const { return mbStreamingPublished.load(std::memory_order_acquire); }
    // True while a read is in flight and the surfaces loaded are fewer than those asked for;
    // any thread.
    bool IsStreamingTowardRequest() const;
    void Unload();
    bool IsEmpty() const { return mWidth == 0 || mHeight == 0 || mNumMipLevels == 0; }
    int32_t FindArrayFrame(Symbol name) const;
    void SetAlphaMode(int32_t mode) { mAlphaMode = mode; }
    void SetColorMode(int32_t mode) { mColorMode = mode; }
    // Locks a surface of the whole texture: a texture still streaming completes its surfaces
    // first, so that the lock sees every mip. A mip the device texture does not hold (left out
    // by the quality setting) gives an empty lock and false. A thread that may not use the
    // device parks the render thread until UnlockHeld. Format -1 is the texture's; a lock
    // without a slice pitch gets row pitch x block rows. The texture remembers the lock (which
    // must stay alive until then); UnlockHeld ends it.
    bool LockSurface(TextureLock& lock, const TextureLockRequest& request);
    void UnlockHeld();
    bool IsLockHeld() const { return mpHeldLock != nullptr; }
    // Makes this texture a copy of source: its description with format (-1: the source's; A8
    // asked of L8 or L8 of A8 keeps the source's) and min(maxMips, source mips) mips, every
    // surface copied row by row, and the source's name, type, swizzle, material hints, alpha and
    // colour modes and sampler state. Rows are copied as they are, so another format than the
    // source's is refused, as is a source without its top mips on the device: false, this
    // texture untouched. A surface that cannot be copied gives false and leaves it unloaded.
    bool CopyFrom(K4Texture& source, int32_t format, uint32_t maxMips);
    // Marks the texture used in the frame context records (null: none is being built): asks it
    // for every surface of the texture (RequestTextureResidency kind 2); when there is nothing
    // to ask, stamps the texture's last-used frame with the context's frame. Either way the
    // texture's cache record counts as used in this game frame.
    void TouchForFrame(GFXFrameContext* context);
    // Residency requests pending for the texture in frame contexts and in the global request
    // array; changed by the frame context. Both are atomic: the main thread records the next
    // frame's requests while the render thread executes (and retires) the previous frame's, and
    // any thread may ask or stream through the global array.
    std::atomic<int32_t> mFrameRequestCount{0};
    std::atomic<int32_t> mGlobalRequestCount{0};
    // Set once a frame context has asked for the texture's surfaces.
    void MarkRequested() { mbRequested = true; }
    bool WasRequested() const { return mbRequested; }
    // The request counter's current value: the render thread's pass count.
    static uint32_t GetRequestCounter();
    HandleObjectInfo* GetCacheInfo() const { return mpCacheInfo; }

    const std::vector<RegionStreamHeader>& GetRegions() const { return mRegions; }
    const std::vector<AuxiliaryData>& GetAuxiliaryData() const { return mAuxiliary; }
    // Reads made so far, and the bytes of each (tests, statistics).
    const std::vector<uint32_t>& GetReadSizes() const { return mReadSizes; }

    // The process-wide texture quality: the number of top mips textures leave out.
    static void SetQuality(int32_t quality);
    static int32_t GetQuality();
    // Advanced by the render thread once per frame: a request in a new frame may start reads
    // for surfaces that are only requested.
    static void AdvanceRequestCounter();
    // Whether memory is tight (reads then take one region at a time); null: never.
    static void SetMemoryTightQuery(bool (*query)());
    static bool (*GetMemoryTightQuery())();

    // Solid colour and toon gradient textures made on the device.
    bool CreateSolidColor(const float color[4], int32_t layout);
    bool CreateToonGradient(const float from[4], const float to[4], int32_t steps);
    // The toon gradient as a build recorded on context: the description (64 x 1 RGBA8, one
    // mip) and the material hints are set now, the device texture is made and filled when the
    // frame executes on the render thread. False (nothing recorded) when the frame's memory
    // ran out. The texture must not be in use by a frame yet.
    bool QueueToonGradient(GFXFrameContext& context, const float from[4], const float to[4], int32_t steps);

    // The serialize operation (74) and its second pass (75), and the others of the class.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);

    // Calls mChangeCallbacks with the texture, then empties it (nothing when it is empty).
    // Main thread only: an owner that drops a texture it made observable calls this before
    // K4RenderResource::QueueDelete, which may run the release on the render thread.
    void NotifyGone();

private:
    // The material hints of a toon gradient of steps bands.
    void SetToonGradientHints(int32_t steps);
    int32_t SerializeRead(MetaStream& stream);
    int32_t SerializeWrite(MetaStream& stream);
    // Under mStreamLock. Starts the next read: as a job whose completion uploads, or in place
    // (without the job callbacks), uploading here; the latter needs the device.
    bool StartRegionRead();
    // Under mStreamLock, on the device's holder: makes the device texture of the smallest mips
    // the quality allows and the file has regions for.
    bool CreateStreamedTexture();
    void OnRegionRead(bool readOk, const uint8_t* data);
    // The completion of an asynchronous read (a job callback).
    static void OnReadJobDone(void* texture);
    // Drops the read in flight without using what it read (waiting for its job, which takes the
    // device while a read is in flight) and releases the data stream. Not under mStreamLock.
    void StopStreaming();
    // Under mStreamLock with no read in flight: lets the read's leftovers and the data stream go.
    void EndStreaming();
    // Stores the published copies of the streaming state (below) after a change of it.
    void PublishStreamingState();
    // Whether a completion starts the next read: surfaces required are missing, or surfaces
    // requested are and a frame has passed since the last request.
    bool WantsMoreReads() const;

    mutable CriticalSection mStreamLock{4000};
    std::vector<RegionStreamHeader> mRegions;
    std::vector<AuxiliaryData> mAuxiliary;
    Ptr<DataStream> mpDataStream;
    uint64_t mConsumedBytes = 0;
    uint32_t mScheduledRegions = 0;
    uint32_t mFinishedRegions = 0;
    uint32_t mBatchRegions = 0;
    std::atomic<bool> mbReadPending{false};
    // Copies of whether mpDataStream is open and of mNumSurfacesLoaded, stored by
    // PublishStreamingState after every change of either, for readers without the device token.
    std::atomic<bool> mbStreamingPublished{false};
    std::atomic<uint32_t> mLoadedSurfacesPublished{0};
    // The asynchronous read in flight: its job, the callback record that completes it, the
    // bytes it reads into and their count; mbDropRead makes the completion discard them.
    JobHandle<DataStreamOp> mReadJob;
    JobCallbackPtr mReadCallback;
    int32_t mReadQueue = 0;
    std::unique_ptr<uint8_t[]> mpReadBuffer;
    uint64_t mReadBytes = 0;
    bool mbDropRead = false;
    // The request counter at the last request (RequestSurfaces).
    uint32_t mLastRequestCounter = ~0u;
    float mReadPriorityBase = 0.0f;
    bool mbRequested = false;
    HandleObjectInfo* mpCacheInfo = nullptr;
    std::vector<uint32_t> mReadSizes;
    TextureLock* mpHeldLock = nullptr;
    bool mbLockParked = false;

    friend struct K4TextureMeta;
};
ENGINE_TYPE_NAME(K4Texture);
ENGINE_TYPE_NAME(K4Texture::StreamHeader);
ENGINE_TYPE_NAME(K4Texture::RegionStreamHeader);
ENGINE_TYPE_NAME(K4Texture::AuxiliaryData);

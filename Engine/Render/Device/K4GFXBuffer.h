// K4GFXBuffer: the engine's GPU buffer (vertex and index data, per-frame dynamic data,
// structured and raw compute buffers, indirect arguments, one-element constant attributes).
// It owns its description, optionally a CPU copy of its contents and the serialized source
// bytes waiting to be uploaded, and the device buffer with its cached views.
//
// Invariants: the platform size is the device buffer's byte width (0 without one); views
// belong to the current device buffer and go with it; an immutable buffer (resource usage 0)
// is never made without data. A buffer read from a file holds at most count x stride source
// bytes, checked in 64 bits against the bytes its data block holds.
//
// Lifetime: a graphics resource (reference counted, deleted by the render thread once no
// frame uses it). Threads: creation from any thread (device creation is thread-safe);
// updates, maps, copies and view creation on the device token's holder.
//
// The device side (the device buffer, its mapping, usage, sizes and capacity, memory record and
// views) is written by whoever runs the buffer's uploads: the render thread, executing the frames
// that recorded them (or the thread that made the buffer, before sharing it). The thread
// recording a frame reads that side only while no upload of the buffer is pending, seen with
// acquire (an execution releases the count after its writes), as GetWritePointer and
// RecordUpload do. While uploads are pending it goes by its own record instead: the capacity
// the uploads it recorded leave once they ran, which only the recording thread reads or writes.
// The description (counts, stride, usages) is written by the recording thread alone (the count
// only when it changes, as the executions read it).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Ptr.h"
#include "GFXDevice.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXMemoryStats.h"
#include "Render/Device/GFXViewRecords.h"
#include "Render/Device/JobOwner.h"
#include "Render/Device/K4GFXResource.h"
#include "Resources/Streams/DataStream.h"

#include <atomic>
#include <cstdint>
#include <vector>

class MetaStream;

// mBufferUsage flags.
enum GFXBufferUsage : uint32_t {
    eGFXBufferUsage_Vertex = 0x1,
    eGFXBufferUsage_Index = 0x2,
    eGFXBufferUsage_Constant = 0x4,
    eGFXBufferUsage_ShaderResource = 0x8,
    eGFXBufferUsage_UnorderedAccess = 0x10,
    eGFXBufferUsage_Raw = 0x20,
    eGFXBufferUsage_IndirectArgs = 0x40,
    eGFXBufferUsage_ConstantElement = 0x80,
};

class K4GFXBuffer : public K4GFXResource, public GFXUploadTarget {
public:
    // Bounds a file may claim.
    static constexpr uint32_t kMaxStride = 1u << 16;

    K4GFXBuffer();
    ~K4GFXBuffer() override;

    // 0 immutable, 1 and 2 CPU-written dynamic, 3 and 4 GPU-only, 5 staging for reading back,
    // 6 staging for upload.
    int32_t mResourceUsage = 0;
    int32_t mBufferFormat = 0;
    uint32_t mBufferUsage = 0;
    uint32_t mCount = 0;
    uint32_t mStride = 0;
    JobOwner mJobOwner;

    static void DescribeMeta(MetaClassBuilder<K4GFXBuffer>& meta);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);

    static K4GFXBuffer* CreateForFormat(uint32_t usage, uint32_t count, int32_t format,
                                        int32_t resourceUsage);
    static K4GFXBuffer* CreateVertexBuffer(uint32_t count, uint32_t stride, int32_t resourceUsage,
                                           uint32_t usage);
    static K4GFXBuffer* CreateIndexBuffer(uint32_t count, int32_t format, int32_t resourceUsage);
    static K4GFXBuffer* CreateConstantAttribute(int32_t format, const float values[4]);

    uint64_t GetSizeInBytes() const;
    uint32_t GetPlatformSize() const { return mPlatformSize; }
    GFXBuffer GetDeviceBuffer() const { return mBuffer; }
    // The CPU copy of at least count elements (contents not kept when it grows); null when
    // it cannot be had.
    void* EnsureCPUCopy(uint32_t count);
    void ReleaseCPUCopy();
    uint32_t GetCPUCopyCapacity() const { return mCPUCopyCapacity; }
    const void* GetCPUCopy() const { return mpCPUCopy; }
    // Updates an existing updatable device buffer of enough capacity in place (unless
    // keepExisting, which leaves it as it is), else makes a new one of count elements.
    bool EnsureDeviceBuffer(uint32_t count, const void* data, bool keepExisting = false);
    bool UploadCPUCopy();
    // Takes the buffer's data block from stream as its source and creates the device buffer
    // from it. False, leaving the buffer unchanged, when the block cannot be opened or holds
    // fewer than count x stride bytes.
    bool ReadData(MetaStream& stream);
    // Creates the device buffer from the source bytes; the result (0, 2, 3) goes to the job
    // owner.
    int32_t RunCreate();
    static void CopyBuffer(K4GFXBuffer* destination, K4GFXBuffer* source, uint32_t frameNumber);

    // Device side.
    bool Update(const void* data, uint64_t bytes, uint64_t offset);
    // Calls read with the mapped contents from offset; false when the buffer cannot be mapped.
    bool MapRead(void (*read)(const uint8_t* data, uint64_t bytes, void* userData), uint64_t offset,
                 void* userData);
    GFXView GetShaderResourceView(uint32_t firstWord, uint32_t wordCount);
    GFXView GetUnorderedAccessView(uint32_t firstWord, uint32_t wordCount);
    GFXUsage GetDeviceUsage() const { return mDeviceUsage; }
    // A frame's upload: the bytes (or the CPU copy, for null) into the device buffer.
    bool Upload(GFXDevice& device, const void* data, uint64_t byteSize) override;
    void AddPendingUpload(int32_t delta) override;
    // Recording thread, for each upload of count elements it records: whether the upload will
    // find it needs a new device buffer (none yet, an immutable or GPU-only one, or too small)
    // once the uploads recorded before it ran. The record then holds what this upload leaves.
    bool RecordUpload(uint32_t count);
    // Where a frame being built may write count elements in place: the persistently mapped
    // device buffer when it holds them and no upload of a frame is queued for the buffer (so
    // none can replace it meanwhile); else null. Any thread.
    void* GetWritePointer(uint32_t count) const;
    uint32_t GetDeviceCapacity() const { return mDeviceCapacity; }
    const GFXMemoryRecord& GetMemoryRecord() const { return mMemory; }

protected:
    void OnRelease() override { ReleaseCPUCopy(); }
    void ReleaseDeviceObjects() override;

private:
    // Whether a device buffer of capacity elements (0: none) is replaced to hold count elements.
    bool NeedsNewDeviceBuffer(uint32_t capacity, uint32_t count) const;
    bool CreatePlatformBuffer(const void* data, uint64_t byteSize);
    void ReleasePlatformBuffer();
    GFXView GetView(bool unordered, uint32_t firstWord, uint32_t wordCount);

    GFXDevice* mpDevice = nullptr;
    GFXBuffer mBuffer;
    // The device buffer's persistent mapping (platforms with write-in-place), or null.
    uint8_t* mpPersistent = nullptr;
    // Frame uploads recorded and not yet executed.
    std::atomic<int32_t> mPendingUploads{0};
    // The recording thread's: the device capacity (0: no device buffer) the uploads it recorded
    // leave, kept while they are pending.
    uint32_t mRecordedCapacity = 0;
    GFXUsage mDeviceUsage = GFXUsage::Default;
    uint32_t mPlatformSize = 0;
    uint32_t mDeviceCapacity = 0;
    uint32_t mElementCount = 0;
    GFXMemoryRecord mMemory;
    DCArray<GFXBufferSRView> mSRViews;
    DCArray<GFXBufferUAView> mUAViews;
    Ptr<DataStream> mpSourceData;
    uint8_t* mpCPUCopy = nullptr;
    uint32_t mCPUCopyCapacity = 0;
};
ENGINE_TYPE_NAME(K4GFXBuffer);

template <>
struct PtrTraits<K4GFXBuffer> : PtrHookGFXResource<K4GFXBuffer> {};

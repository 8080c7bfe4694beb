// K4EffectParameterBuffer: a long-lived block of shader constants (per material, mesh, light)
// written on the main thread and uploaded to a device constant buffer, at once or through a
// frame's dirty list flushed on the render thread. With constant ranges (capability 1) the
// draws bind the device buffer; without them they bind the CPU copy, which the render thread
// copies into pooled uniform buffers at bind time.
//
// Invariants: the CPU copy, when there is one, holds size words; a buffer is in at most one
// dirty list, exactly while its dirty flag is set; a device buffer, when there is one, is size
// words (rounded up to 256 bytes).
//
// Lifetime: a graphics resource (reference counted; deleted by the render thread once no frame
// in flight uses it). Threads: SetSize* and Update on the thread building a frame (main thread
// or a frame job); EffectParameterDirtyList::Flush and the device side on the render thread.
#pragma once

#include "GFXDevice.h"
#include "Render/Device/GFXMemoryStats.h"
#include "Render/Device/K4GFXResource.h"

#include <cstdint>

class EffectParameterDirtyList;
struct EffectConstantDesc;
struct GFXRenderStatistics;

class K4EffectParameterBuffer : public K4GFXResource {
public:
    // Usage kinds: contents fixed once written, updated now and then (kept on the CPU and
    // flushed through the dirty list), rewritten whole every time.
    enum Usage : int32_t { eUsage_Fixed = 0, eUsage_Updated = 1, eUsage_Rewritten = 2 };
    // Memory categories: ordinary blocks and the frame's streaming blocks.
    static constexpr int32_t kCategoryUniform = 20;
    static constexpr int32_t kCategoryStreaming = 21;

    K4EffectParameterBuffer();
    ~K4EffectParameterBuffer() override;

    // Sets the size (32-bit words, a negative size is 0) and usage kind. False, changing
    // nothing, once the block has its CPU copy or device buffer and either would change.
    bool SetSizeAndUsage(int32_t words, int32_t usage);
    // The size of effect parameter id's constant buffer.
    bool SetSizeForParameter(int32_t id, int32_t usage);
    // The size of a block laid out as count constants: up to the end of the one reaching
    // furthest, in whole 16-byte constants (0 for no constants). Returns the size in words, or
    // -1 when SetSizeAndUsage refused it.
    int32_t SetSizeForLayout(const EffectConstantDesc* constants, int32_t count, int32_t usage);

    // Writes bytes of data at byteOffset (clamped to the block: nothing past its end is
    // written, and an offset at or past the end copies nothing). False when the CPU copy could
    // not be allocated or the device buffer could not be made or written.
    bool Update(EffectParameterDirtyList* list, GFXRenderStatistics& statistics, const void* data,
                uint64_t bytes, uint64_t byteOffset);

    int32_t GetSizeWords() const { return mSizeWords; }
    int32_t GetUsage() const { return mUsage; }
    int32_t GetMemoryCategory() const { return mMemoryCategory; }
    void SetMemoryCategory(int32_t category) { mMemoryCategory = category; }
    GFXBuffer GetDeviceBuffer() const { return mBuffer; }
    // What the block occupies of GPU memory, as the statistics count it.
    const GFXMemoryRecord& GetMemoryRecord() const { return mMemory; }
    // Null until an update needs it.
    const uint8_t* GetCPUCopy() const { return mpCPUCopy; }
    // The CPU copy (zeroed when made), for a writer that fills it in place; null when it
    // cannot be allocated (the bytes are recorded as a failed heap allocation).
    uint8_t* EnsureCPUCopy();
    bool IsDirty() const { return (mFlags & kFlagDirty) != 0; }
    // The render thread's bind: the GPU frame that last used the buffer (a plain maximum).
    void MarkUsedOnGpu(uint32_t gpuFrame);
    uint32_t GetLastUsedGpuFrame() const { return mLastUsedGpuFrameSeen; }

private:
    friend class EffectParameterDirtyList;
    static constexpr uint32_t kFlagDirty = 1;

    uint64_t GetByteSize() const { return static_cast<uint64_t>(mSizeWords) * 4; }
    bool CreateDeviceBuffer(const void* initialData);
    void ReleaseDeviceBuffer();
    // Writes bytes at byteOffset of the device buffer (a discarding map for dynamic ones).
    bool WriteDevice(const void* data, uint64_t bytes, uint64_t byteOffset);

    // Dirty-list links, under the list owner's thread.
    K4EffectParameterBuffer* mpDirtyNext = nullptr;
    K4EffectParameterBuffer* mpDirtyPrev = nullptr;
    EffectParameterDirtyList* mpDirtyList = nullptr;
    GFXDevice* mpDevice = nullptr;
    GFXBuffer mBuffer;
    GFXUsage mDeviceUsage = GFXUsage::Default;
    GFXMemoryRecord mMemory;
    uint8_t* mpCPUCopy = nullptr;
    uint32_t mFlags = 0;
    int32_t mMemoryCategory = kCategoryUniform;
    int32_t mUsage = eUsage_Fixed;
    int32_t mSizeWords = 0;
    uint32_t mLastUsedGpuFrameSeen = 0;
};

// The parameter buffers written for a frame whose CPU copies still have to reach the device,
// oldest first. Owned by one frame at a time; no lock.
class EffectParameterDirtyList {
public:
    EffectParameterDirtyList() = default;
    ~EffectParameterDirtyList() { Clear(); }
    EffectParameterDirtyList(const EffectParameterDirtyList&) = delete;
    EffectParameterDirtyList& operator=(const EffectParameterDirtyList&) = delete;

    // Uploads every entry's CPU copy, oldest first, unlinking each one written. A failed write
    // stops with false and keeps it and the rest listed for the next flush; true once empty.
    bool Flush(GFXRenderStatistics& statistics);
    // Empties the list without uploading.
    void Clear();
    int32_t GetCount() const { return mCount; }
    // Links buffer as the newest entry (nothing when it is listed already).
    void Add(K4EffectParameterBuffer* buffer);
    void Remove(K4EffectParameterBuffer* buffer);

private:
    int32_t mCount = 0;
    K4EffectParameterBuffer* mpOldest = nullptr;
    K4EffectParameterBuffer* mpNewest = nullptr;
};

template <>
struct PtrTraits<K4EffectParameterBuffer> : PtrHookGFXResource<K4EffectParameterBuffer> {};

// Fills the 32-word block of effect parameter 4 (BufferInstance) from the renderer's 128-byte
// source record: the two halves of rows 0-4 swapped, the tail words reordered and the last one
// tripled.
void FillParameterBlock4(float* destination, const float* source);

/*
 * Keeps a block of shader constants in up to two places, a CPU copy and a device buffer, and moves
 * bytes between them. Update picks the path from the platform's constant-range capability and the
 * block's usage: into the CPU copy, straight to the device, or as the initial contents of a new
 * device buffer. Blocks changed on the CPU side are linked into a dirty list, and Flush later
 * writes each of them whole. Size and usage have to be set before the first Update, because both
 * stores are allocated from them. The list links live inside the buffers, so listing allocates
 * nothing.
 */
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"

#include "Core/Thread/ThreadScratch.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Effects/ConstantBufferLayouts.h"
#include "Render/Effects/EffectParameters.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

GFXDevice* ParameterBufferDevice() {
    GFXPlatformContext* context = GFXPlatformContext::Get();
    return context != nullptr ? &context->GetDevice() : nullptr;
}

} // namespace

K4EffectParameterBuffer::K4EffectParameterBuffer() = default;

K4EffectParameterBuffer::~K4EffectParameterBuffer() {
    // The list holds raw pointers to its entries, so the block unlinks itself before its memory
    // goes; a later Flush or Clear would otherwise follow a dead link.
    if (mpDirtyList != nullptr) {
        mpDirtyList->Remove(this);
    }
    ReleaseDeviceBuffer();
    std::free(mpCPUCopy);
}

bool K4EffectParameterBuffer::SetSizeAndUsage(int32_t words, int32_t usage) {
    words = std::max(words, 0);
    // The CPU copy and the device buffer are made at the size of the time: resizing under
    // them would let the next update write past their ends.
    if ((mpCPUCopy != nullptr || mBuffer) && (words != mSizeWords || usage != mUsage)) {
        return false;
    }
    mSizeWords = words;
    mUsage = usage;
    return true;
}

bool K4EffectParameterBuffer::SetSizeForParameter(int32_t id, int32_t usage) {
    // An id that is not a constant buffer gives size 0, for which Update copies nothing and
    // CreateDeviceBuffer returns false.
    return SetSizeAndUsage(EffectParameterIsConstantBuffer(id) ? EffectParameterGetDesc(id).mSize : 0, usage);
}

int32_t K4EffectParameterBuffer::SetSizeForLayout(const EffectConstantDesc* constants, int32_t count,
                                                  int32_t usage) {
    // Summed in 64 bits so that offset plus length cannot overflow. Constants with a negative
    // buffer id don't count towards the size.
    int64_t end = 0;
    for (int32_t i = 0; constants != nullptr && i < count; ++i) {
        if (constants[i].mBufferId >= 0) {
            end =
                std::max<int64_t>(end, int64_t{constants[i].mOffset} + EffectConstantGetWords(constants[i]));
        }
    }
    // Constants ending at word 19 give (19 + 3) / 4 * 4 = 20 words. The cap is the largest
    // multiple of four an int32_t can hold.
    const auto words = static_cast<int32_t>(std::min<int64_t>((end + 3) / 4 * 4, INT32_MAX / 4 * 4));
    return SetSizeAndUsage(words, usage) ? words : -1;
}

uint8_t* K4EffectParameterBuffer::EnsureCPUCopy() {
    if (mpCPUCopy == nullptr) {
        const uint64_t size = GetByteSize();
        // aligned_alloc wants a multiple of the alignment: 20 bytes become 32, plus 16 spare. The
        // spare 16 also keep the request above zero for an empty block, so null here means a
        // failed allocation.
        mpCPUCopy = static_cast<uint8_t*>(std::aligned_alloc(16, (size + 15) / 16 * 16 + 16));
        if (mpCPUCopy == nullptr) {
            ThreadRecordFailedHeapBytes(static_cast<int64_t>(size));
            return nullptr;
        }
        std::memset(mpCPUCopy, 0, size);
    }
    return mpCPUCopy;
}

void K4EffectParameterBuffer::MarkUsedOnGpu(uint32_t gpuFrame) {
    // An older frame number arriving late cannot lower the stamp: 7 followed by 5 passes on 7 both
    // times.
    mLastUsedGpuFrameSeen = std::max(mLastUsedGpuFrameSeen, gpuFrame);
    SetLastUsedGpuFrame(mLastUsedGpuFrameSeen);
}

// The previous device buffer is released first, so a failure leaves the block with none and the
// next Update tries to create one again. A block of 100 words is 400 bytes and gets a 512-byte
// buffer.
bool K4EffectParameterBuffer::CreateDeviceBuffer(const void* initialData) {
    ReleaseDeviceBuffer();
    GFXDevice* device = ParameterBufferDevice();
    GFXBufferDesc desc;
    // Constant buffers are whole multiples of 16 bytes on every device; 256 keeps them on the
    // range alignment.
    desc.mByteSize = (GetByteSize() + 255) / 256 * 256;
    desc.mBindFlags = eGFXBind_ConstantBuffer;
    // This choice decides how WriteDevice reaches the buffer later: Default goes through
    // UpdateBuffer, Dynamic through a map.
    desc.mUsage = mUsage == eUsage_Fixed ? GFXUsage::Default : GFXUsage::Dynamic;
    if (device == nullptr || desc.mByteSize == 0) {
        return false;
    }
    // The device takes the whole width as initial contents: the caller's block is padded.
    const void* initial = initialData;
    uint8_t* padded = nullptr;
    if (initialData != nullptr && desc.mByteSize != GetByteSize()) {
        // calloc leaves the bytes past the block zero, and the copy reads no more than the block's
        // own size from the caller.
        padded = static_cast<uint8_t*>(std::calloc(desc.mByteSize, 1));
        if (padded == nullptr) {
            ThreadRecordFailedHeapBytes(static_cast<int64_t>(desc.mByteSize));
            return false;
        }
        std::memcpy(padded, initialData, GetByteSize());
        initial = padded;
    }
    mBuffer = device->CreateBuffer(desc, initial);
    std::free(padded);
    if (!mBuffer) {
        ThreadRecordFailedDeviceBytes(static_cast<int64_t>(desc.mByteSize));
        return false;
    }
    mpDevice = device;
    mDeviceUsage = desc.mUsage;
    mMemory.SetFromBufferDesc(GFXPlatformGetMemoryInfo(), desc, mMemoryCategory, 1);
    return true;
}

void K4EffectParameterBuffer::ReleaseDeviceBuffer() {
    // The memory record is given back only along with a live buffer, so calling this twice does
    // not count the release twice.
    if (mBuffer && mpDevice != nullptr) {
        mpDevice->Release(mBuffer);
        mMemory.Release(GFXPlatformGetMemoryInfo());
    }
    mBuffer = {};
}

bool K4EffectParameterBuffer::WriteDevice(const void* data, uint64_t bytes, uint64_t byteOffset) {
    if (!mBuffer || mpDevice == nullptr || data == nullptr) {
        return false;
    }
    if (mDeviceUsage != GFXUsage::Dynamic) {
        mpDevice->UpdateBuffer(mBuffer, byteOffset, data, bytes);
        return true;
    }
    GFXMapped mapped;
    if (!mpDevice->Map(mBuffer, GFXMapMode::WriteDiscard, mapped) || mapped.mpData == nullptr) {
        return false;
    }
    // The discarding map gives up the old contents, so bytes outside this range are undefined
    // afterwards. Flush passes the whole block for that reason.
    std::memcpy(static_cast<uint8_t*>(mapped.mpData) + byteOffset, data, bytes);
    mpDevice->Unmap(mBuffer);
    return true;
}

bool K4EffectParameterBuffer::Update(EffectParameterDirtyList* list, GFXRenderStatistics& statistics,
                                     const void* data, uint64_t bytes, uint64_t byteOffset) {
    const uint64_t size = GetByteSize();
    // Nothing is written past the block's end; an offset at or past it copies nothing.
    const uint64_t n = byteOffset < size ? std::min(bytes, size - byteOffset) : 0;
    // Without ranges the work ends at the CPU copy; with them, an existing Rewritten buffer is
    // written at once, an existing Updated one waits in the dirty list, and the remaining cases
    // create the device buffer.
    const bool ranges = GFXPlatformHasCap(eGFXCap_ConstantRanges);
    bool copied = false;
    if (!ranges || mUsage == eUsage_Updated) {
        if (EnsureCPUCopy() == nullptr) {
            return false;
        }
        if (n != 0 && data != nullptr) {
            std::memcpy(mpCPUCopy + byteOffset, data, n);
            copied = true;
        }
    }
    if (!ranges) {
        // Draws bind the CPU copy.
        return true;
    }
    if (mBuffer && mUsage != eUsage_Fixed) {
        if (mUsage == eUsage_Rewritten) {
            if (n == 0 || data == nullptr) {
                return true;
            }
            // The block is rewritten whole: only the caller's bytes are read, never more.
            const bool written = WriteDevice(data, n, byteOffset);
            ++statistics.mParameterUploads;
            statistics.mParameterBytes += static_cast<int64_t>(n);
            return written;
        }
    } else {
        // A whole block given at offset 0 becomes the initial contents: nothing is left over.
        const bool whole = byteOffset == 0 && n == size && data != nullptr;
        if (!CreateDeviceBuffer(whole ? data : nullptr)) {
            return false;
        }
        ++statistics.mParameterUploads;
        statistics.mParameterBytes += static_cast<int64_t>(size);
        // The new buffer already holds the full contents, so no flush is due. After a partial
        // first write, copied stays true and the list brings the CPU copy over, zeros included.
        if (whole) {
            copied = false;
        }
    }
    if (copied && list != nullptr) {
        list->Add(this);
    }
    return true;
}

void EffectParameterDirtyList::Add(K4EffectParameterBuffer* buffer) {
    // A second update before the flush needs no new entry: Flush reads the CPU copy when it runs
    // and so picks up both writes.
    if (buffer == nullptr || buffer->IsDirty()) {
        return;
    }
    buffer->mFlags |= K4EffectParameterBuffer::kFlagDirty;
    buffer->mpDirtyList = this;
    buffer->mpDirtyNext = nullptr;
    buffer->mpDirtyPrev = mpNewest;
    if (mpNewest != nullptr) {
        mpNewest->mpDirtyNext = buffer;
    } else {
        mpOldest = buffer;
    }
    mpNewest = buffer;
    ++mCount;
}

// A buffer that is not in this list is left alone. Each of the two assignments patches either a
// neighbour's link or the list's own end, so removing the sole entry leaves both ends null.
void EffectParameterDirtyList::Remove(K4EffectParameterBuffer* buffer) {
    if (buffer == nullptr || buffer->mpDirtyList != this) {
        return;
    }
    (buffer->mpDirtyPrev != nullptr ? buffer->mpDirtyPrev->mpDirtyNext : mpOldest) = buffer->mpDirtyNext;
    (buffer->mpDirtyNext != nullptr ? buffer->mpDirtyNext->mpDirtyPrev : mpNewest) = buffer->mpDirtyPrev;
    buffer->mpDirtyNext = nullptr;
    buffer->mpDirtyPrev = nullptr;
    buffer->mpDirtyList = nullptr;
    buffer->mFlags &= ~K4EffectParameterBuffer::kFlagDirty;
    --mCount;
}

bool EffectParameterDirtyList::Flush(GFXRenderStatistics& statistics) {
    while (K4EffectParameterBuffer* buffer = mpOldest) {
        if (buffer->mpCPUCopy == nullptr ||
            !buffer->WriteDevice(buffer->mpCPUCopy, buffer->GetByteSize(), 0)) {
            return false;
        }
        ++statistics.mParameterUploads;
        statistics.mParameterBytes += static_cast<int64_t>(buffer->GetByteSize());
        // Unlinking moves mpOldest on to the next entry, which is what advances the loop.
        Remove(buffer);
    }
    return true;
}

void EffectParameterDirtyList::Clear() {
    while (mpOldest != nullptr) {
        Remove(mpOldest);
    }
}

void FillParameterBlock4(float* destination, const float* source) {
    for (int32_t row = 0; row < 5; ++row) {
        // Row 1 fills destination 4 to 7 from source 6, 7, 4, 5. The two blocks must not overlap,
        // since an in-place swap would read values already overwritten.
        destination[4 * row + 0] = source[4 * row + 2];
        destination[4 * row + 1] = source[4 * row + 3];
        destination[4 * row + 2] = source[4 * row + 0];
        destination[4 * row + 3] = source[4 * row + 1];
    }
    destination[20] = source[20];
    destination[21] = source[21];
    destination[22] = source[22];
    // Source 30 is slotted in here and source 29 at 27, which shifts source 23 to 25 up by one
    // place and 26 to 28 by two.
    destination[23] = source[30];
    destination[24] = source[23];
    destination[25] = source[24];
    destination[26] = source[25];
    destination[27] = source[29];
    destination[28] = source[26];
    destination[29] = source[27];
    destination[30] = source[28];
    destination[31] = source[31] * 3.0f;
}

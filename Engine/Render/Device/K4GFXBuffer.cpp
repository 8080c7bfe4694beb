/*
 * Keeps a GPU buffer's description, CPU copy, source bytes and device buffer in step. A factory or
 * MetaSerialize fills in the description first, and the device buffer follows later: from a file
 * through ReadData and RunCreate, or from a frame through Upload. Both routes end in
 * EnsureDeviceBuffer, which either writes into the present device buffer through Update or
 * replaces it through CreatePlatformBuffer. Replacement drops the cached views and the persistent
 * mapping, so neither may be held across an upload. RecordUpload and GetWritePointer predict that
 * choice for a thread still recording, using the pending count to decide which capacity can be
 * believed.
 */
#include "Render/Device/K4GFXBuffer.h"

#include "Core/Thread/ThreadScratch.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Effects/VertexFormats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Null while no graphics context exists; CreatePlatformBuffer then fails without touching the
// buffer's state.
GFXDevice* CurrentDevice() {
    GFXPlatformContext* context = GFXPlatformContext::Get();
    return context != nullptr ? &context->GetDevice() : nullptr;
}

// Rounds up to any non-zero multiple, not just powers of two: 100 to a multiple of 256 gives (100
// + 255) / 256 * 256 = 256, and 256 stays 256.
uint64_t RoundUpBytes(uint64_t value, uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

K4GFXBuffer::K4GFXBuffer() = default;

// Both releases can run a second time here, after OnRelease or ReleaseDeviceObjects, so each
// leaves its members null or zero.
K4GFXBuffer::~K4GFXBuffer() {
    ReleasePlatformBuffer();
    ReleaseCPUCopy();
}

void K4GFXBuffer::DescribeMeta(MetaClassBuilder<K4GFXBuffer>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &K4GFXBuffer::MetaSerialize>()
        .Member<&K4GFXBuffer::mResourceUsage>("mResourceUsage")
        .Member<&K4GFXBuffer::mBufferFormat>("mBufferFormat")
        .Member<&K4GFXBuffer::mBufferUsage>("mBufferUsage")
        .Member<&K4GFXBuffer::mCount>("mCount")
        .Member<&K4GFXBuffer::mStride>("mStride");
}

// Reads or writes the reflected members, then handles what reflection does not cover. Reading only
// validates the description here; the data block is left in the stream for ReadData. Writing emits
// that block at once, so the two must agree on its length, stride x count.
int32_t K4GFXBuffer::MetaSerialize(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<K4GFXBuffer*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != MetaOpResult_Succeed || stream == nullptr) {
        return result;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Read) {
        // The description must make sense before anything is made of it: a stride the format
        // agrees with, and a size that fits in 32 bits.
        const uint64_t bytes = uint64_t{self->mCount} * self->mStride;
        // The bounds stop a damaged file from driving later allocations. Count 65536 with stride
        // 65536 passes the stride test but gives 4294967296 bytes, one more than 32 bits hold, and
        // fails. The product is taken in 64 bits, so it cannot wrap.
        if (self->mBufferFormat < 0 || self->mBufferFormat >= kGFXPlatformFormatCount ||
            self->mStride > kMaxStride || bytes > std::numeric_limits<uint32_t>::max() ||
            self->mResourceUsage < 0 || self->mResourceUsage > 6) {
            return MetaOpResult_Failed;
        }
        return MetaOpResult_Succeed;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        // The data block follows the description: the count's elements, as the reader takes
        // them. A buffer whose CPU copy does not hold them cannot be written; the block is
        // still closed, so the stream stays well formed, and the write reports the failure.
        const uint64_t bytes = uint64_t{self->mStride} * self->mCount;
        // An empty buffer counts as held: it writes an empty block and succeeds without a CPU
        // copy.
        const bool held =
            bytes == 0 || (self->mpCPUCopy != nullptr && self->mCPUCopyCapacity >= self->mCount);
        stream->BeginBlock();
        const bool written =
            held && bytes <= std::numeric_limits<uint32_t>::max() &&
            (bytes == 0 || stream->WriteData(self->mpCPUCopy, static_cast<uint32_t>(bytes)) == bytes);
        stream->EndBlock();
        return written ? MetaOpResult_Succeed : MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

// The stride comes from the format's size, so the two cannot disagree. Like the other factories
// this only describes the buffer; no device memory exists until an upload.
K4GFXBuffer* K4GFXBuffer::CreateForFormat(uint32_t usage, uint32_t count, int32_t format,
                                          int32_t resourceUsage) {
    auto* buffer = new K4GFXBuffer();
    buffer->mBufferUsage = usage;
    buffer->mCount = count;
    buffer->mBufferFormat = format;
    buffer->mStride = static_cast<uint32_t>(GFXPlatformGetFormatDesc(format).mSize);
    buffer->mResourceUsage = resourceUsage;
    return buffer;
}

// The format stays 0, so the stride is the caller's and any shader view is described by that
// stride instead of a typed format.
K4GFXBuffer* K4GFXBuffer::CreateVertexBuffer(uint32_t count, uint32_t stride, int32_t resourceUsage,
                                             uint32_t usage) {
    auto* buffer = new K4GFXBuffer();
    buffer->mBufferUsage = usage | eGFXBufferUsage_Vertex;
    buffer->mCount = count;
    buffer->mStride = stride;
    buffer->mResourceUsage = resourceUsage;
    return buffer;
}

K4GFXBuffer* K4GFXBuffer::CreateIndexBuffer(uint32_t count, int32_t format, int32_t resourceUsage) {
    return CreateForFormat(eGFXBufferUsage_Index, count, format, resourceUsage);
}

// Makes a one-element immutable buffer whose value lives in the CPU copy, ready for UploadCPUCopy.
// If the copy cannot be allocated the buffer is still returned, without contents.
K4GFXBuffer* K4GFXBuffer::CreateConstantAttribute(int32_t format, const float values[4]) {
    K4GFXBuffer* buffer =
        CreateForFormat(eGFXBufferUsage_Vertex | eGFXBufferUsage_ConstantElement, 1, format, 0);
    if (void* copy = buffer->EnsureCPUCopy(1)) {
        VertexFormatWrite(copy, values, format);
    }
    return buffer;
}

// The answer can change once the device buffer exists, since that size includes padding: a
// constant buffer of 100 bytes reports 100 before creation and 256 after.
uint64_t K4GFXBuffer::GetSizeInBytes() const {
    return mPlatformSize != 0 ? mPlatformSize : uint64_t{mCount} * mStride;
}

// Growing frees the old copy first, so earlier pointers become invalid and, on failure, no copy is
// left. A new copy is zeroed.
void* K4GFXBuffer::EnsureCPUCopy(uint32_t count) {
    if (mpCPUCopy != nullptr && mCPUCopyCapacity >= count) {
        return mpCPUCopy;
    }
    ReleaseCPUCopy();
    // aligned_alloc wants a size that is a multiple of the alignment, and the minimum of 1 gives
    // even an empty request a real block: 0 bytes becomes 32, 40 becomes 64.
    const uint64_t bytes = RoundUpBytes(std::max<uint64_t>(uint64_t{count} * mStride, 1), 32);
    if (bytes > (uint64_t{1} << 32)) {
        return nullptr;
    }
    mpCPUCopy = static_cast<uint8_t*>(std::aligned_alloc(32, bytes));
    if (mpCPUCopy == nullptr) {
        return nullptr;
    }
    std::memset(mpCPUCopy, 0, bytes);
    mCPUCopyCapacity = count;
    return mpCPUCopy;
}

void K4GFXBuffer::ReleaseCPUCopy() {
    std::free(mpCPUCopy);
    mpCPUCopy = nullptr;
    mCPUCopyCapacity = 0;
}

// Expects the previous device buffer to be released already, as EnsureDeviceBuffer does; the
// handle is simply overwritten. Members change only after the device has accepted the new buffer.
bool K4GFXBuffer::CreatePlatformBuffer(const void* data, uint64_t byteSize) {
    GFXDevice* device = CurrentDevice();
    if (device == nullptr || byteSize == 0) {
        return false;
    }
    // Buffers that shaders view are made with Default usage even when the CPU writes them (usage 1
    // or 2), so Update reaches them through UpdateBuffer instead of a map.
    const bool viewed =
        (mBufferUsage & (eGFXBufferUsage_ShaderResource | eGFXBufferUsage_UnorderedAccess)) != 0;
    GFXBufferDesc desc;
    switch (mResourceUsage) {
    case 0:
        desc.mUsage = GFXUsage::Immutable;
        break;
    case 1:
    case 2:
        desc.mUsage = viewed ? GFXUsage::Default : GFXUsage::Dynamic;
        break;
    case 5:
    case 6:
        desc.mUsage = GFXUsage::Staging;
        break;
    default:
        desc.mUsage = GFXUsage::Default;
        break;
    }
    static constexpr uint32_t kBinds[5] = {eGFXBind_VertexBuffer, eGFXBind_IndexBuffer,
                                           eGFXBind_ConstantBuffer, eGFXBind_ShaderResource,
                                           eGFXBind_UnorderedAccess};
    // Relies on the first five usage flags being bits 0 to 4 in the order of kBinds. Usage 0x9
    // sets bits 0 and 3 and so binds as vertex buffer and shader resource. Reordering either list
    // breaks the mapping.
    for (int32_t bit = 0; bit < 5; ++bit) {
        if ((mBufferUsage & (1u << bit)) != 0) {
            desc.mBindFlags |= kBinds[bit];
        }
    }
    const bool raw = (mBufferUsage & eGFXBufferUsage_Raw) != 0;
    if (viewed) {
        if (raw) {
            // A viewed buffer is raw, structured (format 0, needing a stride) or typed by its
            // format; raw wins over the other two.
            desc.mbRawViews = true;
        } else if (mBufferFormat == 0) {
            desc.mStride = mStride;
        }
        if ((mBufferUsage & eGFXBufferUsage_IndirectArgs) != 0) {
            desc.mBindFlags |= eGFXBind_IndirectArgs;
        }
    }
    // Constant buffers grow to a multiple of 256 bytes, others to a multiple of 4: 10 bytes of
    // indices become 12.
    desc.mByteSize = RoundUpBytes(byteSize, (mBufferUsage & eGFXBufferUsage_Constant) != 0 ? 256 : 4);
    // Where the platform lets frames write buffers in place, CPU-written buffers whose writers
    // keep off what the GPU may still read (usage 1, written without overwriting) stay mapped;
    // buffers rewritten whole every time (usage 2) keep discarding.
    desc.mbPersistent =
        desc.mUsage == GFXUsage::Dynamic && mResourceUsage == 1 && GFXPlatformHasCap(eGFXCap_WriteInPlace);
    // The device takes the whole width as initial contents: pad the given bytes.
    std::vector<uint8_t> padded;
    const void* initial = data;
    // Without the padded copy the device would read past the end of the caller's bytes. The copy
    // only has to live until CreateBuffer returns.
    if (data != nullptr && desc.mByteSize != byteSize) {
        padded.assign(desc.mByteSize, 0);
        std::memcpy(padded.data(), data, byteSize);
        initial = padded.data();
    }
    const GFXBuffer buffer = device->CreateBuffer(desc, initial);
    if (!buffer) {
        ThreadRecordFailedDeviceBytes(static_cast<int64_t>(desc.mByteSize));
        return false;
    }
    mpDevice = device;
    mBuffer = buffer;
    mpPersistent = static_cast<uint8_t*>(desc.mbPersistent ? device->GetPersistentData(buffer) : nullptr);
    mDeviceUsage = desc.mUsage;
    // The padded width, which is what Update and MapRead clamp against; the element count below
    // uses the unpadded bytes, so padding never counts as elements.
    mPlatformSize = static_cast<uint32_t>(desc.mByteSize);
    mElementCount = static_cast<uint32_t>(byteSize / (raw ? 4 : std::max(mStride, 1u)));
    mMemory.SetFromBufferDesc(GFXPlatformGetMemoryInfo(), desc, 0, 1);
    return true;
}

// Views go before the buffer they refer to. The device pointer is kept, because a replacement
// buffer usually follows.
void K4GFXBuffer::ReleasePlatformBuffer() {
    // The view records release their views.
    mSRViews.ClearElements();
    mUAViews.ClearElements();
    if (mpDevice != nullptr) {
        mpDevice->Release(mBuffer);
    }
    mBuffer = {};
    mpPersistent = nullptr;
    mPlatformSize = 0;
    mElementCount = 0;
    mMemory.Release(GFXPlatformGetMemoryInfo());
}

// For when the device itself goes away while the object is still referenced. Clearing the device
// pointer keeps the destructor from calling into it later; the CPU copy and source bytes survive.
void K4GFXBuffer::ReleaseDeviceObjects() {
    ReleasePlatformBuffer();
    mpDevice = nullptr;
}

// Capacity is compared in elements of the current stride. With usage 1 and capacity 100, a request
// for 80 updates in place and one for 150 replaces the buffer. Usages 0 and 4 are replaced on
// every call, even with keepExisting.
bool K4GFXBuffer::EnsureDeviceBuffer(uint32_t count, const void* data, bool keepExisting) {
    if (mBuffer && mResourceUsage != 0 && mResourceUsage != 4 && mDeviceCapacity >= count) {
        if (keepExisting) {
            return true;
        }
        return Update(data, uint64_t{count} * mStride, 0);
    }
    // Checked before anything is released, so a refused immutable upload leaves the present device
    // buffer intact.
    if (mResourceUsage == 0 && data == nullptr) {
        return false;
    }
    mDeviceCapacity = count;
    ReleasePlatformBuffer();
    return CreatePlatformBuffer(data, uint64_t{count} * mStride) && mBuffer;
}

// Must stay the exact opposite of the reuse test in EnsureDeviceBuffer; otherwise the recording
// thread would predict a different outcome from the one the upload produces.
bool K4GFXBuffer::NeedsNewDeviceBuffer(uint32_t capacity, uint32_t count) const {
    return capacity == 0 || mResourceUsage == 0 || mResourceUsage == 4 || capacity < count;
}

// Simulates the uploads in recording order. With one pending and a record of 100, an upload of 150
// elements reports a replacement and records 150; a following one of 120 then fits and leaves 150.
bool K4GFXBuffer::RecordUpload(uint32_t count) {
    uint32_t capacity = mRecordedCapacity;
    if (mPendingUploads.load(std::memory_order_acquire) == 0) {
        // Nothing queued: the device side is as the last execution (or the creation) left it,
        // which may differ from the record (a failed creation, a dropped frame).
        capacity = mBuffer ? mDeviceCapacity : 0;
    }
    const bool replaced = NeedsNewDeviceBuffer(capacity, count);
    mRecordedCapacity = replaced ? count : capacity;
    return replaced;
}

void* K4GFXBuffer::GetWritePointer(uint32_t count) const {
    // No upload queued for the buffer: none can replace its device buffer meanwhile.
    if (mPendingUploads.load(std::memory_order_acquire) != 0 || mpPersistent == nullptr ||
        NeedsNewDeviceBuffer(mBuffer ? mDeviceCapacity : 0, count)) {
        return nullptr;
    }
    return mpPersistent;
}

// The release half publishes the device-side writes of an executed upload, so a recording thread
// that loads zero with acquire also sees the new buffer, capacity and mapping.
void K4GFXBuffer::AddPendingUpload(int32_t delta) {
    mPendingUploads.fetch_add(delta, std::memory_order_acq_rel);
}

bool K4GFXBuffer::Upload(GFXDevice&, const void* data, uint64_t byteSize) {
    if (data == nullptr) {
        return UploadCPUCopy();
    }
    // Keeps whole elements only and never more than the description's count: 100 bytes at stride
    // 12 are 8 elements, and the last 4 bytes are not uploaded.
    const uint32_t count =
        static_cast<uint32_t>(std::min<uint64_t>(byteSize / std::max(mStride, 1u), mCount));
    return EnsureDeviceBuffer(count, data);
}

bool K4GFXBuffer::UploadCPUCopy() {
    // A constant element on a device that cannot bind stride 0 has no device buffer of its own:
    // the effect cache binds a buffer repeating its CPU copy instead.
    const GFXPlatformContext* context = GFXPlatformContext::Get();
    if (mCPUCopyCapacity == 0 || ((mBufferUsage & eGFXBufferUsage_ConstantElement) != 0 &&
                                  context != nullptr && !context->HasCap(eGFXCap_ZeroStride))) {
        return true;
    }
    return EnsureDeviceBuffer(mCPUCopyCapacity, mpCPUCopy);
}

// Clamps the range to the device buffer instead of failing: with 256 bytes, a write of 100 at
// offset 200 stores 56. An empty range or null data counts as success, while a missing device
// buffer or a failed map returns false.
bool K4GFXBuffer::Update(const void* data, uint64_t bytes, uint64_t offset) {
    if (!mBuffer || mpDevice == nullptr) {
        return false;
    }
    offset = std::min<uint64_t>(offset, mPlatformSize);
    bytes = std::min<uint64_t>(bytes, mPlatformSize - offset);
    if (bytes == 0 || data == nullptr) {
        return true;
    }
    if (mpPersistent != nullptr) {
        if (mpPersistent + offset != data) { // written in place already otherwise
            std::memmove(mpPersistent + offset, data, bytes);
        }
        return true;
    }
    if (mDeviceUsage == GFXUsage::Default || mDeviceUsage == GFXUsage::Immutable) {
        mpDevice->UpdateBuffer(mBuffer, offset, data, bytes);
        return true;
    }
    GFXMapped mapped;
    // Discard gives up the old contents, which suits usage 2 because it is rewritten whole.
    // No-overwrite keeps them, but the caller must stay off bytes the GPU may still be reading.
    const GFXMapMode mode = mDeviceUsage == GFXUsage::Staging ? GFXMapMode::Write
                            : mResourceUsage == 2             ? GFXMapMode::WriteDiscard
                                                              : GFXMapMode::WriteNoOverwrite;
    if (!mpDevice->Map(mBuffer, mode, mapped)) {
        return false;
    }
    std::memcpy(static_cast<uint8_t*>(mapped.mpData) + offset, data, bytes);
    mpDevice->Unmap(mBuffer);
    return true;
}

// The pointer handed to the callback is valid only during the call, since the buffer is unmapped
// right after. An offset past the end still calls back, with 0 bytes.
bool K4GFXBuffer::MapRead(void (*read)(const uint8_t* data, uint64_t bytes, void* userData), uint64_t offset,
                          void* userData) {
    GFXMapped mapped;
    if (!mBuffer || mpDevice == nullptr || !mpDevice->Map(mBuffer, GFXMapMode::Read, mapped)) {
        return false;
    }
    offset = std::min<uint64_t>(offset, mPlatformSize);
    read(static_cast<const uint8_t*>(mapped.mpData) + offset, mPlatformSize - offset, userData);
    mpDevice->Unmap(mBuffer);
    return true;
}

GFXView K4GFXBuffer::GetShaderResourceView(uint32_t firstWord, uint32_t wordCount) {
    return (mBufferUsage & eGFXBufferUsage_ShaderResource) != 0 ? GetView(false, firstWord, wordCount)
                                                                : GFXView{};
}

GFXView K4GFXBuffer::GetUnorderedAccessView(uint32_t firstWord, uint32_t wordCount) {
    return (mBufferUsage & eGFXBufferUsage_UnorderedAccess) != 0 ? GetView(true, firstWord, wordCount)
                                                                 : GFXView{};
}

GFXView K4GFXBuffer::GetView(bool unordered, uint32_t firstWord, uint32_t wordCount) {
    if (!mBuffer || mpDevice == nullptr) {
        return {};
    }
    // Packs the range into one key, first word in the low half and word count in the high half, so
    // a single comparison finds a cached view.
    const uint64_t key = uint64_t{firstWord} | uint64_t{wordCount} << 32;
    if (unordered) {
        for (const GFXBufferUAView& view : mUAViews) {
            if (view.mRange == key && view.mBufferIndex == 0) {
                return view.mpView.Get();
            }
        }
    } else {
        for (const GFXBufferSRView& view : mSRViews) {
            if (view.mRange == key && view.mBufferIndex == 0) {
                return view.mpView.Get();
            }
        }
    }
    GFXViewDesc desc;
    desc.mKind = unordered ? GFXViewKind::UnorderedAccess : GFXViewKind::ShaderResource;
    if ((mBufferUsage & eGFXBufferUsage_Raw) != 0) {
        desc.mViewFormat = 39; // raw 32-bit words
        desc.mFirstElement = firstWord;
        desc.mElementCount = wordCount;
    } else {
        const uint32_t size = static_cast<uint32_t>(
            mBufferFormat != 0 ? std::max(GFXPlatformGetFormatDesc(mBufferFormat).mSize, 1)
                               : std::max(mStride, 1u));
        desc.mViewFormat = GFXPlatformGetDeviceFormat(mBufferFormat);
        // Callers give ranges in 4-byte words, but these views count elements: with 16-byte
        // elements, first word 8 and 64 words become first element 2 and 16 elements.
        desc.mFirstElement = static_cast<uint32_t>(uint64_t{firstWord} * 4 / size);
        desc.mElementCount = static_cast<uint32_t>(uint64_t{wordCount} * 4 / size);
    }
    const GFXView view = mpDevice->CreateBufferView(mBuffer, desc);
    if (view && unordered) {
        GFXBufferUAView record;
        record.mpView = GFXViewReference::Adopt(mpDevice, view);
        record.mRange = key;
        mUAViews.Push(std::move(record));
    } else if (view) {
        GFXBufferSRView record;
        record.mpView = GFXViewReference::Adopt(mpDevice, view);
        record.mRange = key;
        mSRViews.Push(std::move(record));
    }
    // The cached record owns the view, so the caller must not release it, and it dies with the
    // device buffer. A failed creation is not cached and is tried again on the next request.
    return view;
}

// True means the source bytes were taken, not that the device buffer exists; a failed creation
// shows only in the job owner's result.
bool K4GFXBuffer::ReadData(MetaStream& stream) {
    if (!stream.BeginBlock()) {
        return false;
    }
    const uint64_t bytes = uint64_t{mStride} * mCount;
    const uint64_t left = stream.GetSize() - std::min(stream.GetPos(), stream.GetSize());
    Ptr<DataStream> data;
    // Compared before any read is requested, so a count larger than the stream's remainder fails
    // early. The block is closed on this path too, keeping the stream's nesting balanced.
    if (bytes > left) {
        stream.EndBlock();
        return false;
    }
    if (bytes != 0) {
        stream.ReadDataStream(data, bytes);
    }
    stream.EndBlock();
    if (bytes != 0 && !data) {
        return false;
    }
    mpSourceData = data;
    RunCreate();
    return true;
}

// Can be called again after a failure, because the source stream is dropped only on success.
// Without a source it creates nothing and returns 2.
int32_t K4GFXBuffer::RunCreate() {
    mJobOwner.Start();
    int32_t result = 2;
    if (mpSourceData) {
        const uint64_t bytes = uint64_t{mStride} * mCount;
        std::vector<uint8_t> data(bytes);
        DataStreamOp op;
        op.mpBuffer = data.data();
        op.mLength = static_cast<uint32_t>(bytes);
        // A short read counts as failure, so a partly filled buffer never reaches the device.
        if (bytes != 0 && (!mpSourceData->Read(op) || op.mDoneCount != bytes)) {
            result = 3;
        } else if ((mBufferUsage & eGFXBufferUsage_ConstantElement) != 0) {
            // Constant elements keep their CPU copy; the device buffer is made from it.
            if (void* copy = EnsureCPUCopy(mCount)) {
                std::memcpy(copy, data.data(), bytes);
                result = UploadCPUCopy() ? 0 : 3;
            } else {
                result = 3;
            }
        } else {
            result = EnsureDeviceBuffer(mCount, data.data()) ? 0 : 3;
        }
        if (result == 0) {
            mpSourceData = Ptr<DataStream>(); // kept for a retry otherwise
        }
    }
    // The job owner gets 0 for "nothing to do", because a non-zero result there makes a later
    // frame retry the creation.
    mJobOwner.Finish(result == 2 ? 0 : result);
    return result;
}

void K4GFXBuffer::CopyBuffer(K4GFXBuffer* destination, K4GFXBuffer* source, uint32_t frameNumber) {
    if (destination == nullptr || source == nullptr) {
        return;
    }
    // Stamped even if no copy follows. The stamps keep the sweep of unused resources from deleting
    // either buffer until this frame has passed its horizon.
    destination->SetLastUsedFrame(frameNumber);
    source->SetLastUsedFrame(frameNumber);
    if (destination->mBuffer && source->mBuffer && destination->mpDevice != nullptr) {
        destination->mpDevice->CopyBuffer(destination->mBuffer, source->mBuffer);
    }
}

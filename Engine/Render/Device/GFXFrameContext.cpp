/*
 * Records the GPU work of one frame and carries it out later. While the frame is built, uploads,
 * copies, waits and callbacks become nodes on typed lists in the frame heap, with large data taken
 * from the general heap. Execute then works through those lists in a fixed order and drops nodes
 * as they finish, so a call that has to wait or runs out of memory can be repeated and picks up
 * where it stopped. RunBufferCopies and RunCompletionCallbacks are separate steps for the caller.
 * Texture requests not bound to a frame sit in one process-wide queue that the contexts share
 * under its own locks.
 */
#include "Render/Device/GFXFrameContext.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/ThreadScratch.h"
#include "CriticalSection.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "PlatformClock.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/RenderJobCounter.h"
#include "Render/Effects/EffectParameters.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace {
// Atomic because it can be set while contexts on other threads read it. While it is null,
// AllocateConstantSpace cannot get a buffer and fails.
std::atomic<GFXFrameContext::ParameterBufferSource> gParameterSource{nullptr};

// Texture requests not tied to a frame. New requests go to the intake, under a lock held only
// to append or take entries, so that a thread asking (the main thread finishing a load) never
// waits for a pass that streams; each pass moves the intake behind the array's entries, as
// the newest, and streams from the array under mLock, held for its whole budget. Cancelling
// takes both locks, so that no pass uses a texture whose requests were dropped. Lock order:
// mLock, then mIntakeLock, then a texture's streaming lock (K4Texture).
struct GlobalTextureRequests {
    // The texture pointer is not owned. Its mGlobalRequestCount equals its entries in both arrays
    // together, so code that adds or removes an entry must adjust the count under the same lock.
    struct Entry {
        K4Texture* mpTexture;
        float mPriority;
    };
    CriticalSection mLock{4000};
    std::vector<Entry> mEntries;
    // The pass counter at the last processing; -1 before the first. Under mLock.
    int64_t mLastPass = -1;
    CriticalSection mIntakeLock{4000};
    std::vector<Entry> mIntake;
};

// Built on first use and never deleted, so the queue and its locks still work while other static
// objects are destroyed at exit.
GlobalTextureRequests& Globals() {
    static GlobalTextureRequests* const sGlobals = new GlobalTextureRequests();
    return *sGlobals;
}
} // namespace

// Serves both UpdateBuffer overloads. The general one sets just mpTarget and leaves mpBuffer null;
// the buffer one sets both to the same object. Execute tells them apart by mpBuffer.
struct GFXFrameContext::UploadNode : Node {
    GFXUploadTarget* mpTarget = nullptr;
    // Buffer updates: the buffer, its element count, and the vertex state whose device objects
    // go when the device buffer is replaced.
    K4GFXBuffer* mpBuffer = nullptr;
    K4GFXVertexState* mpVertexState = nullptr;
    uint32_t mCount = 0;
    void* mpData = nullptr;
    uint64_t mByteSize = 0;
    // True when AllocateData took the bytes from the general heap. They then need std::free,
    // either after the upload or in the context's destructor.
    bool mbOwnsHeapMemory = false;
    // Written straight into the device buffer while the frame was built: nothing to upload.
    bool mbInPlace = false;
};
static_assert(std::is_trivially_destructible_v<K4TextureCreateParams>,
              "texture creation params live in frame-heap nodes whose destructors never run");
// Keeps the source layout worked out at recording time, so the execution needs only the texture's
// own state. A null mpTexture marks a node to be skipped.
struct GFXFrameContext::TextureUploadNode : Node {
    K4TextureGPU* mpTexture = nullptr;
    // The bytes to write: the frame's own (frame heap, or general heap when owned) or the
    // caller's, borrowed until the upload ran (UploadTexture).
    const uint8_t* mpData = nullptr;
    uint64_t mByteSize = 0;
    bool mbOwnsHeapMemory = false;
    // Tells whether mCreate holds the caller's parameters. Without them a texture that has no GPU
    // resource is created from its own settings.
    bool mbHasCreate = false;
    int32_t mKind = GFXTextureUploadDesc::kKindSurface;
    uint32_t mMip = 0;
    uint32_t mFace = 0;
    int32_t mFormat = -1;
    uint32_t mBlocksAcross = 0;
    uint32_t mBlocksDown = 0;
    uint32_t mRowPitch = 0;
    uint32_t mSliceSize = 0;
    // Slices of an array or depth slices of a volume, each mSliceSize bytes apart in mpData; 1 for
    // a plain surface.
    uint32_t mCount = 1;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    K4TextureCreateParams mCreate;
};
struct GFXFrameContext::RegionCopyNode : Node {
    K4TextureGPU* mpTexture = nullptr;
    GFXTextureRect mSource;
    GFXTextureRect mDestination;
    uint32_t mMip = 0;
};
struct GFXFrameContext::ParameterNode : Node {
    K4EffectParameterBuffer* mpBuffer = nullptr;
    void* mpData = nullptr;
    uint64_t mByteSize = 0;
    uint64_t mByteOffset = 0;
    // Used for the per-kind byte counts; -1 keeps the upload out of them.
    int32_t mKind = -1;
    bool mbOwnsHeapMemory = false;
};
// The job handle needs its destructor run, so this node is made with NewObject, where the others
// are placed into raw heap memory.
struct GFXFrameContext::JobWaitNode : Node {
    JobHandleBase mJob;
    bool mbWait = false;
};
// Moves from the counter waits to the completions once its counter is done and a follow-up is due,
// and may be sent back by RunCompletionCallbacks.
struct GFXFrameContext::CounterNode : Node {
    RenderJobCounter* mpCounter = nullptr;
    CounterCallback mpCallback = nullptr;
    void* mpUserData = nullptr;
};
// While it is listed, the node counts once in its texture's mFrameRequestCount, so each path that
// drops it has to lower that count.
struct GFXFrameContext::ResidencyNode : Node {
    K4Texture* mpTexture = nullptr;
    int32_t mKind = 0;
    float mPriority = 0.0f;
};
struct GFXFrameContext::CopyNode : Node {
    K4GFXBuffer* mpSource = nullptr;
    K4GFXBuffer* mpDestination = nullptr;
};
struct GFXFrameContext::CallbackNode : Node {
    GpuFrameCallback mpCallback = nullptr;
    void* mpUserData = nullptr;
};

void GFXFrameContext::List::Append(Node* node) {
    // A node may come straight from another list, and a leftover link would drag that list's
    // remainder along.
    node->mpNext = nullptr;
    if (mpLast != nullptr) {
        mpLast->mpNext = node;
    } else {
        mpFirst = node;
    }
    mpLast = node;
    ++mCount;
}

GFXFrameContext::Node* GFXFrameContext::List::Pop() {
    Node* node = mpFirst;
    if (node != nullptr) {
        mpFirst = node->mpNext;
        // With the last node gone the tail must be cleared too, or the next Append would link
        // behind a node no longer in the list.
        if (mpFirst == nullptr) {
            mpLast = nullptr;
        }
        node->mpNext = nullptr;
        --mCount;
    }
    return node;
}

void GFXFrameContext::SetParameterBufferSource(ParameterBufferSource source) {
    gParameterSource = source;
}

GFXFrameContext::ParameterBufferSource GFXFrameContext::GetParameterBufferSource() {
    return gParameterSource.load();
}

namespace {
// Gives each context a number of its own. Relaxed order is enough, since only uniqueness matters
// and no other data is published with it.
std::atomic<uint64_t> gNextContextSerial{1};
} // namespace

// Data larger than half a heap page counts as large and goes to the general heap. With pages of
// 65536 bytes the limit is 32768.
GFXFrameContext::GFXFrameContext(LinearHeap& heap, uint32_t frameNumber, uint32_t completedGpuFrame)
    : mHeap(heap), mFrameNumber(frameNumber), mCompletedGpuFrame(completedGpuFrame),
      mSerial(gNextContextSerial.fetch_add(1, std::memory_order_relaxed)),
      mLargeThreshold(heap.GetPageSize() / 2) {
    // The cache stamps this number on each entry the frame takes.
    mCacheList.mFrameNumber = frameNumber;
}

// Undoes whatever was recorded but not executed: cached entries, general-heap data, pending-upload
// counts and texture request counts. After a complete Execute the upload lists are empty and these
// loops do nothing.
GFXFrameContext::~GFXFrameContext() {
    // Entries still listed at this point go back without a fence, so they can be reused at once. A
    // frame the GPU may still be reading must return its list with its fence earlier.
    if (mCacheList.mpFirst != nullptr) {
        if (GFXBufferCache* cache = GFXBufferCache::Get()) {
            cache->ReturnFrameListNow(mCacheList);
        }
    }
    // Upload data taken from the general heap goes back; the nodes themselves are the frame
    // heap's and so are the job handles' records (their destructors run with the heap's).
    for (Node* node = mParameterUploads.mpFirst; node != nullptr; node = node->mpNext) {
        auto* upload = static_cast<ParameterNode*>(node);
        if (upload->mbOwnsHeapMemory) {
            std::free(upload->mpData);
        }
    }
    for (Node* node = mUploads.mpFirst; node != nullptr; node = node->mpNext) {
        auto* upload = static_cast<UploadNode*>(node);
        if (upload->mbOwnsHeapMemory) {
            std::free(upload->mpData);
        }
        // Uploads written in place were never counted as pending, so lowering the count for them
        // would unbalance it.
        if (!upload->mbInPlace) {
            upload->mpTarget->AddPendingUpload(-1);
        }
    }
    for (Node* node = mTextureUploads.mpFirst; node != nullptr; node = node->mpNext) {
        auto* upload = static_cast<TextureUploadNode*>(node);
        // Bytes borrowed from a caller have the flag unset and are left alone.
        if (upload->mbOwnsHeapMemory) {
            std::free(const_cast<uint8_t*>(upload->mpData));
        }
    }
    // Requests never executed no longer count as pending for their textures.
    for (Node* node = mResidency.mpFirst; node != nullptr; node = node->mpNext) {
        if (K4Texture* texture = static_cast<ResidencyNode*>(node)->mpTexture) {
            --texture->mFrameRequestCount;
        }
    }
}

// Hands out consecutive ranges of one shared parameter buffer and fetches another when the space
// runs out. Ranges given out earlier stay valid, since their buffer was recorded for upload when
// it was fetched.
bool GFXFrameContext::AllocateConstantSpace(K4EffectParameterBuffer*& buffer, void*& data,
                                            uint32_t& offsetWords, uint32_t sizeWords) {
    // Rounds up to whole alignment units; with units of 64 words, 65 words take 128. The sum is
    // done in 64 bits, so a size near the 32-bit limit cannot wrap to a small one.
    const uint64_t rounded64 = (static_cast<uint64_t>(sizeWords) + kConstantAlignWords - 1) /
                               kConstantAlignWords * kConstantAlignWords;
    // A request of 0 words takes no space but still answers where the next range starts.
    if (rounded64 > UINT32_MAX / 4) {
        return false;
    }
    const uint32_t rounded = static_cast<uint32_t>(rounded64);
    // Used never exceeds capacity, so the subtraction cannot go below zero, whereas used plus
    // rounded could overflow. The tail of the old buffer stays unused.
    if (mpConstantBuffer == nullptr || mConstantCapacity - mConstantUsed < rounded) {
        const ParameterBufferSource source = gParameterSource.load();
        // A request larger than the usual size gets a buffer of exactly its rounded size.
        const uint32_t words = std::max(rounded, kConstantBufferWords);
        K4EffectParameterBuffer* fresh = nullptr;
        void* freshData = nullptr;
        // On failure the current buffer and its position are kept, so a smaller request may still
        // fit.
        if (source == nullptr || !source(*this, words, fresh, freshData) || fresh == nullptr ||
            freshData == nullptr) {
            return false;
        }
        // All changes to the context's constant state come after the source has succeeded.
        fresh->SetLastUsedFrame(mFrameNumber);
        mpConstantBuffer = fresh;
        mpConstantData = static_cast<uint8_t*>(freshData);
        mConstantCapacity = words;
        mConstantUsed = 0;
    }
    buffer = mpConstantBuffer;
    offsetWords = mConstantUsed;
    // Offsets count 32-bit words and the pointer counts bytes, hence the factor 4.
    data = mpConstantData + static_cast<uint64_t>(mConstantUsed) * 4;
    mConstantUsed += rounded;
    return true;
}

void* GFXFrameContext::AllocateData(uint64_t size, bool& ownsHeapMemory) {
    // A size equal to the threshold still comes from the frame heap. The flag tells the node's
    // owner whether std::free is needed later.
    ownsHeapMemory = size > mLargeThreshold;
    if (ownsHeapMemory) {
        // aligned_alloc expects a size that is a multiple of the alignment, so 100 bytes are
        // requested as 112.
        void* data = std::aligned_alloc(16, (size + 15) & ~uint64_t{15});
        if (data == nullptr) {
            // Failed sizes are kept per thread, and Execute reports them as the shortfall, which
            // tells the caller how much memory to make available.
            ThreadRecordFailedHeapBytes(static_cast<int64_t>(size));
        }
        return data;
    }
    void* data = mHeap.Alloc(size, 16);
    if (data == nullptr) {
        ThreadRecordFailedHeapBytes(static_cast<int64_t>(size));
    }
    return data;
}

// Always takes frame-heap memory whatever the size, so nothing has to be freed and the pointer
// lives as long as the heap's contents.
void* GFXFrameContext::AllocateFrameData(uint64_t size, uint64_t alignment) {
    void* data = mHeap.Alloc(size, alignment);
    if (data == nullptr) {
        ThreadRecordFailedHeapBytes(static_cast<int64_t>(size));
    }
    return data;
}

// Records an upload into a parameter buffer and returns the memory to fill. The caller has to
// finish writing before the frame executes, because the bytes are read only then.
void* GFXFrameContext::AllocateDynamicData(K4EffectParameterBuffer* buffer, uint64_t byteOffset,
                                           uint64_t byteSize, int32_t kind) {
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer->SetLastUsedFrame(mFrameNumber);
    // For constant-buffer kinds a size of 0 stands for the kind's full size, which its description
    // gives in words. A negative size there counts as 0 and ends in a null result.
    if (byteSize == 0 && EffectParameterIsConstantBuffer(kind)) {
        byteSize = static_cast<uint64_t>(std::max(EffectParameterGetDesc(kind).mSize, 0)) * 4;
    }
    if (byteSize == 0) {
        return nullptr;
    }
    auto* node = static_cast<ParameterNode*>(mHeap.Alloc(sizeof(ParameterNode), alignof(ParameterNode)));
    if (node == nullptr) {
        ThreadRecordFailedHeapBytes(sizeof(ParameterNode));
        return nullptr;
    }
    new (node) ParameterNode();
    node->mpBuffer = buffer;
    node->mByteSize = byteSize;
    node->mByteOffset = byteOffset;
    node->mKind = kind;
    node->mpData = AllocateData(byteSize, node->mbOwnsHeapMemory);
    // The node is simply abandoned to the frame heap. It was not appended, so the execution never
    // meets an upload without data.
    if (node->mpData == nullptr) {
        return nullptr;
    }
    mParameterUploads.Append(node);
    mParameterBytes += static_cast<int64_t>(byteSize);
    // Keeps kinds such as the cache's -1 from indexing outside the per-kind table; their bytes
    // still count in the total.
    if (kind >= 0 && kind < kParameterKinds) {
        mParameterKindBytes[kind] += static_cast<int64_t>(byteSize);
    }
    return node->mpData;
}

// Records a general upload for any target. With a byte size of 0 the upload is recorded but null
// is returned, so null means failure only when bytes were asked for.
void* GFXFrameContext::UpdateBuffer(GFXUploadTarget* target, uint64_t byteSize) {
    auto* node = static_cast<UploadNode*>(mHeap.Alloc(sizeof(UploadNode), alignof(UploadNode)));
    if (node == nullptr || target == nullptr) {
        return nullptr;
    }
    new (node) UploadNode();
    node->mpTarget = target;
    node->mByteSize = byteSize;
    if (byteSize != 0) {
        node->mpData = AllocateData(byteSize, node->mbOwnsHeapMemory);
        if (node->mpData == nullptr) {
            return nullptr;
        }
    }
    // Raised only once nothing can fail any more. Execute lowers it after the upload, or the
    // destructor does if the upload never ran.
    target->AddPendingUpload(1);
    mUploads.Append(node);
    return node->mpData;
}

// Records new contents for count elements of a buffer and returns the memory to write them to,
// which is either the device buffer itself or frame data copied at execution.
void* GFXFrameContext::UpdateBuffer(K4GFXVertexState* vertexState, K4GFXBuffer* buffer, uint32_t count) {
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer->SetLastUsedFrame(mFrameNumber);
    if (vertexState != nullptr) {
        vertexState->SetLastUsedFrame(mFrameNumber);
    }
    // A count of 0 asks for the whole buffer.
    if (count == 0) {
        count = buffer->mCount;
    }
    if (count == 0 || buffer->mStride == 0) {
        return nullptr;
    }
    auto* node = static_cast<UploadNode*>(mHeap.Alloc(sizeof(UploadNode), alignof(UploadNode)));
    if (node == nullptr) {
        ThreadRecordFailedHeapBytes(sizeof(UploadNode));
        return nullptr;
    }
    new (node) UploadNode();
    node->mpTarget = buffer;
    node->mpBuffer = buffer;
    node->mCount = count;
    // Widened before multiplying, so a large count times the stride cannot overflow 32 bits.
    node->mByteSize = uint64_t{count} * buffer->mStride;
    // Whether the device buffer is replaced is known for sure only once the uploads before
    // this one ran: the execution lets the vertex state's device objects go when it was. The
    // count follows the record of what this thread asked for, and is written only when it
    // changes, as the frames in flight read it.
    node->mpVertexState = vertexState;
    const bool replaced = buffer->RecordUpload(count);
    // Only a replaced buffer with a vertex state may shrink. From a count of 100, an upload of 40
    // gives 40 in that case and otherwise leaves 100.
    const uint32_t newCount = replaced && vertexState != nullptr ? count : std::max(buffer->mCount, count);
    if (buffer->mCount != newCount) {
        buffer->mCount = newCount;
    }
    if (GFXPlatformHasCap(eGFXCap_WriteInPlace)) {
        if (void* memory = buffer->GetWritePointer(count)) {
            // The node is still appended, because the execution uses it for the statistics and the
            // vertex state. It is not counted as pending, which every later step must respect.
            node->mbInPlace = true;
            node->mpData = memory;
            mUploads.Append(node);
            return memory;
        }
    }
    node->mpData = AllocateData(node->mByteSize, node->mbOwnsHeapMemory);
    if (node->mpData == nullptr) {
        return nullptr;
    }
    // Comes after the last possible failure, so that each raise has a listed node to match it.
    buffer->AddPendingUpload(1);
    mUploads.Append(node);
    return node->mpData;
}

// Sends the buffer's own CPU copy to the device. When the device memory can be written directly
// the bytes are copied at once and no node is recorded.
void GFXFrameContext::UploadBufferCopy(K4GFXBuffer* buffer) {
    if (buffer == nullptr) {
        return;
    }
    buffer->SetLastUsedFrame(mFrameNumber);
    const uint32_t capacity = buffer->GetCPUCopyCapacity();
    if (capacity != 0 && GFXPlatformHasCap(eGFXCap_WriteInPlace)) {
        if (void* memory = buffer->GetWritePointer(capacity)) {
            // The capacity counts elements, so the stride turns it into bytes.
            std::memcpy(memory, buffer->GetCPUCopy(), uint64_t{capacity} * buffer->mStride);
            return;
        }
    }
    if (capacity != 0) {
        buffer->RecordUpload(capacity);
    }
    // The cast selects the general overload. A size of 0 allocates no frame data, so the buffer's
    // Upload is called with null data.
    UpdateBuffer(static_cast<GFXUploadTarget*>(buffer), 0);
}

// Common recording step for the texture uploads. It works out the block layout and then either
// borrows the caller's bytes or allocates space and passes it back through written, which must not
// be null when borrowed is.
GFXFrameContext::TextureUploadNode*
GFXFrameContext::RecordTextureUpload(K4TextureGPU* texture, const K4TextureCreateParams* create, int32_t kind,
                                     uint32_t mip, uint32_t face, uint32_t width, uint32_t height,
                                     int32_t format, uint32_t count, bool reuse, const void* borrowed,
                                     uint8_t** written) {
    const SurfaceFormatInfo& info = SurfaceFormatInfo::Get(format);
    if (texture == nullptr || width == 0 || height == 0 || count == 0 || info.mBitsPerBlock == 0) {
        return nullptr;
    }
    // Sizes are rounded up to whole blocks. A 130 x 130 surface in 4 x 4 blocks of 64 bits has 33
    // blocks across and down, a row pitch of 264 bytes and a slice of 8712 bytes.
    const uint64_t blocksAcross = (uint64_t{width} + info.mBlockWidth - 1) / info.mBlockWidth;
    const uint64_t blocksDown = (uint64_t{height} + info.mBlockHeight - 1) / info.mBlockHeight;
    const uint64_t rowPitch = (blocksAcross * info.mBitsPerBlock + 7) / 8;
    const uint64_t sliceSize = blocksDown * rowPitch;
    // Pitch and slice size are stored in 32 bits below. As the pitch is no larger than the slice,
    // this one test covers both.
    if (sliceSize > UINT32_MAX) {
        return nullptr;
    }
    K4RenderResource::SetLastUsedFrame(texture, mFrameNumber);
    TextureUploadNode* node = nullptr;
    if (reuse) {
        // A later upload to the same surface takes over the earlier node and its place in the
        // list, so the surface is written once, with the newest bytes.
        for (Node* at = mTextureUploads.mpFirst; at != nullptr; at = at->mpNext) {
            auto* upload = static_cast<TextureUploadNode*>(at);
            if (upload->mpTexture == texture && upload->mKind == kind && upload->mMip == mip &&
                upload->mFace == face) {
                node = upload;
                break;
            }
        }
    }
    const bool fresh = node == nullptr;
    if (fresh) {
        node = static_cast<TextureUploadNode*>(
            mHeap.Alloc(sizeof(TextureUploadNode), alignof(TextureUploadNode)));
        if (node == nullptr) {
            ThreadRecordFailedHeapBytes(sizeof(TextureUploadNode));
            return nullptr;
        }
        new (node) TextureUploadNode();
    } else if (node->mbOwnsHeapMemory) {
        // The replaced upload's own bytes have no other owner and would be lost when mpData is
        // overwritten.
        std::free(const_cast<uint8_t*>(node->mpData));
    }
    // Both are cleared before anything can fail, so a reused node cannot point at freed memory or
    // free it again.
    node->mpData = nullptr;
    node->mbOwnsHeapMemory = false;
    node->mpTexture = texture;
    node->mKind = kind;
    node->mMip = mip;
    node->mFace = face;
    node->mFormat = format;
    node->mBlocksAcross = static_cast<uint32_t>(blocksAcross);
    node->mBlocksDown = static_cast<uint32_t>(blocksDown);
    node->mRowPitch = static_cast<uint32_t>(rowPitch);
    node->mSliceSize = static_cast<uint32_t>(sliceSize);
    node->mCount = count;
    node->mWidth = width;
    node->mHeight = height;
    node->mbHasCreate = create != nullptr;
    if (create != nullptr) {
        // Copied by value, so the caller's parameters need not outlive this call.
        node->mCreate = *create;
    }
    node->mByteSize = sliceSize * count;
    if (borrowed != nullptr) {
        node->mpData = static_cast<const uint8_t*>(borrowed);
    } else {
        uint8_t* data = static_cast<uint8_t*>(AllocateData(node->mByteSize, node->mbOwnsHeapMemory));
        if (data == nullptr) {
            node->mpTexture = nullptr; // a reused node stays in the list, doing nothing
            return nullptr;
        }
        node->mpData = data;
        *written = data;
    }
    // A reused node is already in the list; appending it again would break the links.
    if (fresh) {
        mTextureUploads.Append(node);
    }
    return node;
}

// Because of the reuse argument, a second call for the same mip and face replaces the first, and
// then only the second call's bytes have to stay valid until the execution.
bool GFXFrameContext::UploadTexture(K4TextureGPU* texture, const void* data,
                                    const K4TextureCreateParams* create, uint32_t mip, uint32_t face,
                                    uint32_t width, uint32_t height, int32_t format) {
    if (data == nullptr) {
        return false;
    }
    // The caller's bytes go to the device as they are, once, when the frame executes: copying
    // them into the frame first would make a second pass over every texel.
    return RecordTextureUpload(texture, create, GFXTextureUploadDesc::kKindSurface, mip, face, width, height,
                               format, 1, true, data, nullptr) != nullptr;
}

namespace {
// Returns data so that the callers below can fill the description and give back the pointer in one
// expression.
void* FillUploadDesc(GFXTextureUploadDesc& out, uint8_t* data, int32_t kind, int32_t format,
                     uint32_t blocksAcross, uint32_t blocksDown, uint32_t rowPitch, uint32_t sliceSize,
                     uint32_t count) {
    out.mpData = data;
    out.mKind = kind;
    out.mFormat = format;
    out.mBlocksAcross = blocksAcross;
    out.mBlocksDown = blocksDown;
    out.mRowPitch = rowPitch;
    out.mSliceSize = sliceSize;
    out.mCount = count;
    return data;
}
} // namespace

// Returns memory for one surface. The caller places rows mRowPitch bytes apart, as out describes.
// No earlier upload is reused, so two calls for one surface both run, in order.
void* GFXFrameContext::AllocateTextureUpload(K4TextureGPU* texture, const K4TextureCreateParams* create,
                                             uint32_t mip, uint32_t face, uint32_t width, uint32_t height,
                                             int32_t format, GFXTextureUploadDesc& out) {
    out = GFXTextureUploadDesc();
    uint8_t* data = nullptr;
    TextureUploadNode* node = RecordTextureUpload(texture, create, GFXTextureUploadDesc::kKindSurface, mip,
                                                  face, width, height, format, 1, false, nullptr, &data);
    return node == nullptr ? nullptr
                           : FillUploadDesc(out, data, node->mKind, format, node->mBlocksAcross,
                                            node->mBlocksDown, node->mRowPitch, node->mSliceSize, 1);
}

// Like AllocateTextureUpload, but for several faces starting at face. The memory holds them one
// after another, mSliceSize bytes apart.
void* GFXFrameContext::AllocateTextureArrayUpload(K4TextureGPU* texture, const K4TextureCreateParams* create,
                                                  uint32_t mip, uint32_t face, uint32_t width,
                                                  uint32_t height, int32_t format, uint32_t slices,
                                                  GFXTextureUploadDesc& out) {
    out = GFXTextureUploadDesc();
    uint8_t* data = nullptr;
    TextureUploadNode* node = RecordTextureUpload(texture, create, GFXTextureUploadDesc::kKindArray, mip,
                                                  face, width, height, format, slices, false, nullptr, &data);
    return node == nullptr ? nullptr
                           : FillUploadDesc(out, data, node->mKind, format, node->mBlocksAcross,
                                            node->mBlocksDown, node->mRowPitch, node->mSliceSize, slices);
}

// The depth slices follow one another in a single block. A volume has no faces, so face 0 is
// recorded.
void* GFXFrameContext::AllocateVolumeUpload(K4TextureGPU* texture, const K4TextureCreateParams* create,
                                            uint32_t mip, uint32_t width, uint32_t height, int32_t format,
                                            uint32_t depth, GFXTextureUploadDesc& out) {
    out = GFXTextureUploadDesc();
    uint8_t* data = nullptr;
    TextureUploadNode* node = RecordTextureUpload(texture, create, GFXTextureUploadDesc::kKindVolume, mip, 0,
                                                  width, height, format, depth, false, nullptr, &data);
    return node == nullptr ? nullptr
                           : FillUploadDesc(out, data, node->mKind, format, node->mBlocksAcross,
                                            node->mBlocksDown, node->mRowPitch, node->mSliceSize, depth);
}

// Only records the request. The rectangles are checked when the frame executes, against the size
// and mips the texture has by then.
void GFXFrameContext::CopyTextureRegion(K4TextureGPU* texture, const GFXTextureRect& source,
                                        const GFXTextureRect& destination, uint32_t mip) {
    if (texture == nullptr) {
        return;
    }
    K4RenderResource::SetLastUsedFrame(texture, mFrameNumber);
    auto* node = static_cast<RegionCopyNode*>(mHeap.Alloc(sizeof(RegionCopyNode), alignof(RegionCopyNode)));
    if (node == nullptr) {
        ThreadRecordFailedHeapBytes(sizeof(RegionCopyNode));
        return;
    }
    new (node) RegionCopyNode();
    node->mpTexture = texture;
    node->mSource = source;
    node->mDestination = destination;
    node->mMip = mip;
    mRegionCopies.Append(node);
}

// Makes the frame wait for a job before its uploads run. With wait unset, an unfinished job makes
// Execute return 1 instead of blocking.
void GFXFrameContext::AddJobWait(const JobHandleBase& job, bool wait) {
    JobWaitNode* node = mHeap.NewObject<JobWaitNode>();
    if (node != nullptr) {
        node->mJob = job;
        node->mbWait = wait;
        mJobWaits.Append(node);
    }
}

// Makes Execute hold back until the counter has nothing pending. The callback is used only if the
// counter asks for a follow-up, and it runs later, from RunCompletionCallbacks.
void GFXFrameContext::AddCounterWait(RenderJobCounter* counter, CounterCallback callback, void* userData) {
    auto* node = static_cast<CounterNode*>(mHeap.Alloc(sizeof(CounterNode), alignof(CounterNode)));
    if (node != nullptr) {
        new (node) CounterNode();
        node->mpCounter = counter;
        node->mpCallback = callback;
        node->mpUserData = userData;
        mCounterWaits.Append(node);
    }
}

// The callback answers 1 when it is done and 2 to be called again at the next execution. Any other
// answer fails the current one and keeps the callback for the retry.
void GFXFrameContext::AddGpuFrameCallback(GpuFrameCallback callback, void* userData) {
    auto* node = static_cast<CallbackNode*>(mHeap.Alloc(sizeof(CallbackNode), alignof(CallbackNode)));
    if (node != nullptr) {
        new (node) CallbackNode();
        node->mpCallback = callback;
        node->mpUserData = userData;
        mGpuCallbacks.Append(node);
    }
}

void GFXFrameContext::CopyBuffer(K4GFXBuffer* source, K4GFXBuffer* destination) {
    if (source == nullptr || destination == nullptr) {
        return;
    }
    source->SetLastUsedFrame(mFrameNumber);
    destination->SetLastUsedFrame(mFrameNumber);
    auto* node = static_cast<CopyNode*>(mHeap.Alloc(sizeof(CopyNode), alignof(CopyNode)));
    if (node == nullptr) {
        ThreadRecordFailedHeapBytes(sizeof(CopyNode));
        return;
    }
    new (node) CopyNode();
    node->mpSource = source;
    node->mpDestination = destination;
    mBufferCopies.Append(node);
}

// Not part of Execute: the caller chooses when the copies run and passes the GPU frame. Each node
// is popped before its copy, so a copy runs once.
void GFXFrameContext::RunBufferCopies(uint32_t gpuFrame) {
    while (auto* node = static_cast<CopyNode*>(mBufferCopies.Pop())) {
        K4GFXBuffer::CopyBuffer(node->mpDestination, node->mpSource, gpuFrame);
    }
}

// True means that the texture still has something to load. Kind 0 goes to the shared queue and
// does not hold the frame back; other kinds keep the frame from completing until the texture has
// its GPU resource.
bool GFXFrameContext::RequestTextureResidency(K4Texture* texture, int32_t kind, float priority) {
    if (texture == nullptr || texture->IsFullyLoaded() || texture->IsEmpty()) {
        return false;
    }
    K4RenderResource::SetLastUsedFrame(texture, mFrameNumber);
    if (kind != 0) {
        auto* node = static_cast<ResidencyNode*>(mHeap.Alloc(sizeof(ResidencyNode), alignof(ResidencyNode)));
        if (node == nullptr) {
            ThreadRecordFailedHeapBytes(sizeof(ResidencyNode));
            // The answer is about the texture, which still needs loading although the request
            // could not be recorded.
            return true;
        }
        new (node) ResidencyNode();
        node->mpTexture = texture;
        node->mKind = kind;
        node->mPriority = priority;
        ++texture->mFrameRequestCount;
        mResidency.Append(node);
    } else {
        AddGlobalTextureRequest(texture, priority);
    }
    return true;
}

bool GFXFrameContext::RequestGlobalTextureResidency(K4Texture* texture, float priority) {
    if (texture == nullptr || texture->IsFullyLoaded() || texture->IsEmpty()) {
        return false;
    }
    AddGlobalTextureRequest(texture, priority);
    return true;
}

// Takes only the intake lock, so it does not wait for a pass that is streaming. The count is
// raised inside the lock, as cancelling lowers it there.
void GFXFrameContext::AddGlobalTextureRequest(K4Texture* texture, float priority) {
    GlobalTextureRequests& globals = Globals();
    CriticalSectionScope intake(&globals.mIntakeLock);
    globals.mIntake.push_back({texture, priority});
    ++texture->mGlobalRequestCount;
}

// Rebuilds the frame's list without this texture's nodes, keeping the order of the rest. A null
// texture cancels nothing.
void GFXFrameContext::CancelTextureRequests(K4Texture* texture) {
    List keep;
    while (auto* node = static_cast<ResidencyNode*>(mResidency.Pop())) {
        if (node->mpTexture == texture && texture != nullptr) {
            --texture->mFrameRequestCount;
        } else {
            keep.Append(node);
        }
    }
    mResidency = keep;
    CancelGlobalTextureRequests(texture);
}

void GFXFrameContext::CancelGlobalTextureRequests(K4Texture* texture) {
    if (texture == nullptr) {
        return;
    }
    GlobalTextureRequests& globals = Globals();
    CriticalSectionScope lock(&globals.mLock);
    CriticalSectionScope intake(&globals.mIntakeLock);
    // A request may be in either array, depending on whether a pass has run since it was made, so
    // both are searched.
    for (auto* entries : {&globals.mEntries, &globals.mIntake}) {
        entries->erase(std::remove_if(entries->begin(), entries->end(),
                                      [texture](const GlobalTextureRequests::Entry& entry) {
                                          if (entry.mpTexture != texture) {
                                              return false;
                                          }
                                          // remove_if applies the predicate exactly once to each
                                          // element, so lowering the count in here matches the
                                          // number of entries removed.
                                          --texture->mGlobalRequestCount;
                                          return true;
                                      }),
                       entries->end());
    }
}

void GFXFrameContext::ClearGlobalTextureRequests() {
    GlobalTextureRequests& globals = Globals();
    CriticalSectionScope lock(&globals.mLock);
    CriticalSectionScope intake(&globals.mIntakeLock);
    for (auto* entries : {&globals.mEntries, &globals.mIntake}) {
        for (const GlobalTextureRequests::Entry& entry : *entries) {
            --entry.mpTexture->mGlobalRequestCount;
        }
        entries->clear();
    }
    // Lets the next pass run even if it has the same number as the last one.
    globals.mLastPass = -1;
}

int32_t GFXFrameContext::GetGlobalTextureRequestCount() {
    GlobalTextureRequests& globals = Globals();
    CriticalSectionScope lock(&globals.mLock);
    CriticalSectionScope intake(&globals.mIntakeLock);
    return static_cast<int32_t>(globals.mEntries.size() + globals.mIntake.size());
}

void GFXFrameContext::ProcessGlobalTextureRequests(uint32_t pass) {
    GlobalTextureRequests& globals = Globals();
    CriticalSectionScope lock(&globals.mLock);
    // The pass counter may not have moved between two executions, and the queue should spend its
    // budget once per pass. The stored value is 64 bits wide, so -1 can never equal a pass number.
    if (globals.mLastPass == static_cast<int64_t>(pass)) {
        return;
    }
    globals.mLastPass = pass;
    auto& entries = globals.mEntries;
    {
        // Held just for the move; the streaming below runs under mLock alone, so new requests can
        // still come in.
        CriticalSectionScope intake(&globals.mIntakeLock);
        entries.insert(entries.end(), globals.mIntake.begin(), globals.mIntake.end());
        globals.mIntake.clear();
    }
    if (entries.empty()) {
        return;
    }
    // Newest first; once the budget is spent the rest are only marked and wait. The clock is
    // the platform's, so a test's stepped clock decides where the budget ends.
    PlatformClock& clock = PlatformGetClock();
    const uint64_t frequency = clock.GetCounterFrequency();
    const uint64_t start = clock.GetCounter();
    // Walking from the back makes the newest entry first and means that erasing entry i shifts
    // only entries already visited.
    for (size_t i = entries.size(); i-- > 0;) {
        K4Texture* texture = entries[i].mpTexture;
        // Measured before each request, so the last one started may run past the budget. A
        // frequency of 0 counts as no time spent, and then every request is served.
        const double elapsed =
            frequency == 0 ? 0.0
                           : static_cast<double>(clock.GetCounter() - start) / static_cast<double>(frequency);
        if (elapsed < kTextureRequestBudget) {
            --texture->mGlobalRequestCount;
            texture->RequestMips(entries[i].mPriority);
            texture->MarkRequested();
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            // The entry and its count stay, so the request is tried again in the next pass.
            texture->MarkRequested();
        }
    }
}

// Advances the frame's texture requests as far as it can without blocking, unless forced.
// Unfinished ones are collected in keep and become the new list. False means that a load failed;
// lowMemory stops the pass without a failure.
bool GFXFrameContext::ExecuteResidency(bool forced, int32_t retryCount, bool& lowMemory) {
    lowMemory = false;
    List keep;
    bool ok = true;
    while (auto* node = static_cast<ResidencyNode*>(mResidency.Pop())) {
        K4Texture* texture = node->mpTexture;
        if (texture == nullptr) {
            continue;
        }
        // After a failure or a memory warning the remaining requests are only carried over, in
        // their order, so no further memory is asked for.
        if (!ok || lowMemory) {
            keep.Append(node);
            continue;
        }
        // The frame's own request is served here, so queued requests for the same texture would
        // only repeat it.
        CancelGlobalTextureRequests(texture);
        // A read whose job finished completes here (this thread holds the device), which
        // may start the next one.
        texture->FinishReadIfDone();
        if (texture->IsReadPending() && !forced) {
            keep.Append(node);
            continue;
        }
        // This is how an unforced request normally ends: one execution starts the load, and a
        // later one finds the resource here.
        if (texture->HasGPUResource()) {
            --texture->mFrameRequestCount;
            continue;
        }
        texture->MarkRequested();
        // Kind 2 or a forced execution loads every surface; other kinds ask only for the mips
        // their priority calls for.
        const bool loaded = node->mKind == 2 || forced ? texture->RequestAllSurfaces()
                                                       : texture->RequireMips(node->mPriority);
        if (!loaded) {
            // The node stays for the retry.
            keep.Append(node);
            ok = false;
            continue;
        }
        if (forced) {
            // A forced execution may not come back later, so it waits for the reads and drops the
            // request.
            texture->WaitForReads();
            --texture->mFrameRequestCount;
        } else {
            keep.Append(node);
        }
        // Only attempts 0 and 1 stop for low video memory. From the second retry on the loads go
        // ahead, so the frame cannot be held back this way forever.
        if (retryCount < 2) {
            if (HandleObjectCache* cache = HandleObjectCache::Get();
                cache != nullptr && cache->IsVideoMemoryLow()) {
                lowMemory = true;
            }
        }
    }
    mResidency = keep;
    return ok;
}

// Returns 0 when everything ran, 1 when something is still pending and -1 when the caller must act
// before retrying. Forced turns the waits into blocking ones. Finished work has left its list, so
// the same call can be repeated after 1 or -1.
int32_t GFXFrameContext::Execute(GFXDevice& device, int32_t shortfall[2], GFXRenderStatistics& statistics,
                                 bool forced, uint32_t gpuFrame, int32_t retryCount) {
    // Takes both failed byte counts of this thread and clamps them to int32 for the caller.
    auto fail = [shortfall]() {
        const int64_t heap = ThreadTakeFailedHeapBytes();
        const int64_t resources = ThreadTakeFailedDeviceBytes();
        shortfall[0] = static_cast<int32_t>(std::min<int64_t>(heap, INT32_MAX));
        shortfall[1] = static_cast<int32_t>(std::min<int64_t>(resources, INT32_MAX));
        return -1;
    };
    // Closes the shared constant buffer, so constants requested after this point start in a new
    // one instead of one whose upload may have run.
    mpConstantBuffer = nullptr;
    mpConstantData = nullptr;
    mConstantCapacity = 0;
    mConstantUsed = 0;

    // Residency requests, in order.
    bool lowMemory = false;
    if (!ExecuteResidency(forced, retryCount, lowMemory)) {
        return fail();
    }
    // Not a failed allocation: shortfall is left as the caller passed it.
    if (lowMemory) {
        return -1;
    }
    // Counter waits, in order.
    while (auto* node = static_cast<CounterNode*>(mCounterWaits.mpFirst)) {
        if (forced) {
            node->mpCounter->Wait();
        } else if (node->mpCounter->GetPending() > 0) {
            return 1;
        }
        mCounterWaits.Pop();
        // Follows the Pop, since a node has one link and cannot be in two lists.
        if (node->mpCounter->mbFollowUp && node->mpCallback != nullptr) {
            mCompletions.Append(node);
        }
    }
    // Job waits, in order.
    while (auto* node = static_cast<JobWaitNode*>(mJobWaits.mpFirst)) {
        if (node->mbWait || forced) {
            JobScheduler::WaitForJobs(node->mJob);
        } else if (!JobScheduler::IsJobHandleComplete(node->mJob)) {
            return 1;
        }
        // The node's memory stays until the heap is reset, so the job is released here and not
        // held until then.
        node->mJob.Release();
        mJobWaits.Pop();
    }
    ProcessGlobalTextureRequests(K4Texture::GetRequestCounter());
    // Tested after the waits, so that those and the shared texture queue make progress even while
    // a texture is still loading.
    if (mResidency.mpFirst != nullptr) {
        return 1;
    }
    // Follow-ups must run before the uploads. The caller is expected to call
    // RunCompletionCallbacks and execute again.
    if (mCompletions.mpFirst != nullptr) {
        return -1;
    }
    // GPU-frame callbacks: the ones answering 2 stay for the next execution.
    List keep;
    while (auto* node = static_cast<CallbackNode*>(mGpuCallbacks.Pop())) {
        const int32_t answer = node->mpCallback(gpuFrame, node->mpUserData);
        if (answer == 2) {
            keep.Append(node);
        } else if (answer != 1) {
            // The failed callback is not done: it runs again at the retry.
            keep.Append(node);
            // The callbacks not yet called are moved behind the failed one, so the retry sees them
            // all in their original order.
            while (Node* rest = mGpuCallbacks.Pop()) {
                keep.Append(rest);
            }
            mGpuCallbacks = keep;
            return fail();
        }
    }
    mGpuCallbacks = keep;
    // Runs before the texture uploads, so a copy reads what the surface held before this frame's
    // new bytes arrive.
    ExecuteRegionCopies(device, statistics);
    // Parameter uploads, in order, then the buffers their writes left dirty.
    while (auto* node = static_cast<ParameterNode*>(mParameterUploads.mpFirst)) {
        // On failure the node is still at the head with its data intact, and the retry starts with
        // it.
        if (node->mpBuffer != nullptr && !node->mpBuffer->Update(&mDirtyList, statistics, node->mpData,
                                                                 node->mByteSize, node->mByteOffset)) {
            return fail();
        }
        if (node->mbOwnsHeapMemory) {
            std::free(node->mpData);
            node->mbOwnsHeapMemory = false;
        }
        node->mpData = nullptr;
        mParameterUploads.Pop();
    }
    if (!mDirtyList.Flush(statistics)) {
        return fail();
    }
    // Buffer uploads, in order.
    while (auto* node = static_cast<UploadNode*>(mUploads.mpFirst)) {
        bool ok = true;
        if (node->mpBuffer != nullptr) {
            K4GFXBuffer* buffer = node->mpBuffer;
            // The device buffer before the upload, compared afterwards to find out whether it was
            // replaced.
            const uint32_t before = buffer->GetDeviceBuffer().mValue;
            // In-place data has reached the device buffer already, so only the bookkeeping below
            // remains.
            if (!node->mbInPlace) {
                ok = node->mpData != nullptr ? buffer->EnsureDeviceBuffer(node->mCount, node->mpData)
                                             : buffer->UploadCPUCopy();
            }
            // Device objects made for the old device buffer go with it.
            if (ok && node->mpVertexState != nullptr && buffer->GetDeviceBuffer().mValue != before) {
                K4GFXVertexState::ReleaseDeviceObjects(node->mpVertexState);
            }
        } else {
            // Targets recorded without a buffer do their own upload; the data may be null with a
            // size of 0.
            ok = node->mpTarget->Upload(device, node->mpData, node->mByteSize);
        }
        if (!ok) {
            return fail();
        }
        // Freed only after success, because a failed upload needs the same bytes again.
        if (node->mbOwnsHeapMemory) {
            std::free(node->mpData);
            node->mbOwnsHeapMemory = false;
        }
        node->mpData = nullptr;
        ++statistics.mBufferUpdates;
        statistics.mBufferBytes += static_cast<int64_t>(node->mByteSize);
        if (!node->mbInPlace) {
            node->mpTarget->AddPendingUpload(-1);
        }
        mUploads.Pop();
    }
    if (!ExecuteTextureUploads(statistics)) {
        return fail();
    }
    shortfall[0] = 0;
    shortfall[1] = 0;
    return 0;
}

void GFXFrameContext::ExecuteRegionCopies(GFXDevice& device, GFXRenderStatistics& statistics) {
    while (auto* node = static_cast<RegionCopyNode*>(mRegionCopies.Pop())) {
        K4TextureGPU* texture = node->mpTexture;
        const uint32_t mip = node->mMip;
        // The device holds only the smallest allocated mips. With 10 levels of which 4 are
        // allocated, mips 6 to 9 can be copied and the others are skipped.
        if (texture == nullptr || !texture->HasGPUResource() || mip >= texture->mNumMipLevels ||
            mip < texture->mNumMipLevels - texture->mNumMipLevelsAllocated) {
            continue;
        }
        // Clip to the surface (its own size, which the device's never falls below) and to
        // the smaller of the two rectangles; block formats copy whole blocks from block edges.
        const SurfaceFormatInfo& info = SurfaceFormatInfo::Get(texture->mSurfaceFormat);
        // Each mip halves the size but not below 1, so a width of 256 is 32 at mip 3. Shifting a
        // 32-bit value by 32 or more is undefined, hence the cap of 31.
        const uint32_t width = std::max(texture->mWidth >> std::min(mip, 31u), 1u);
        const uint32_t height = std::max(texture->mHeight >> std::min(mip, 31u), 1u);
        const GFXTextureRect& from = node->mSource;
        const GFXTextureRect& to = node->mDestination;
        // Comparing each left and top edge with the clipped far edge rejects empty, reversed and
        // outside rectangles at once. It also guarantees that the subtractions below stay above
        // zero.
        if (info.mBitsPerBlock == 0 || from.mLeft >= std::min(from.mRight, width) ||
            from.mTop >= std::min(from.mBottom, height) || to.mLeft >= std::min(to.mRight, width) ||
            to.mTop >= std::min(to.mBottom, height) || from.mLeft % info.mBlockWidth != 0 ||
            from.mTop % info.mBlockHeight != 0 || to.mLeft % info.mBlockWidth != 0 ||
            to.mTop % info.mBlockHeight != 0) {
            continue;
        }
        // Example: on a surface 128 wide, a source from 0 to 64 and a destination from 100 to 200
        // leave min(64, 28) = 28 columns.
        const uint32_t copyWidth =
            std::min({std::min(from.mRight, width) - from.mLeft, std::min(to.mRight, width) - to.mLeft});
        const uint32_t copyHeight =
            std::min({std::min(from.mBottom, height) - from.mTop, std::min(to.mBottom, height) - to.mTop});
        // Source and destination of one surface must not overlap.
        const bool apartX = from.mLeft + copyWidth <= to.mLeft || to.mLeft + copyWidth <= from.mLeft;
        const bool apartY = from.mTop + copyHeight <= to.mTop || to.mTop + copyHeight <= from.mTop;
        // Two rectangles overlap only if they do so on both axes, so being apart on one is enough.
        // Source columns 0 to 32 and destination columns 32 to 64 merely touch and are copied.
        if (!apartX && !apartY) {
            continue;
        }
        GFXBox box;
        box.mLeft = from.mLeft;
        box.mTop = from.mTop;
        box.mRight = from.mLeft + copyWidth;
        box.mBottom = from.mTop + copyHeight;
        const uint32_t subresource = texture->SubresourceOf(mip, 0);
        // The destination comes first, then the source; both are the same subresource of one
        // texture.
        device.CopyTextureRegion(texture->GetGPUResource(), subresource, to.mLeft, to.mTop, 0,
                                 texture->GetGPUResource(), subresource, &box);
        ++statistics.mTextureCopies;
    }
}

// Writes the recorded texture data, creating textures that have no GPU resource yet. On false the
// failing node stays at the head with its bytes, so a retry begins there.
bool GFXFrameContext::ExecuteTextureUploads(GFXRenderStatistics& statistics) {
    while (auto* node = static_cast<TextureUploadNode*>(mTextureUploads.mpFirst)) {
        K4TextureGPU* texture = node->mpTexture;
        if (texture != nullptr) {
            if (!texture->HasGPUResource()) {
                const bool made = node->mbHasCreate ? texture->CreateFromParams(node->mCreate)
                                                    : texture->CreateGPUTexture(nullptr, 0);
                if (!made) {
                    return false;
                }
            }
            // Rows of the recorded geometry go into the texture's surfaces: no more bytes a row
            // and no more rows than either holds. A recording of another block geometry than
            // the texture's is dropped unwritten.
            const SurfaceFormatInfo& recorded = SurfaceFormatInfo::Get(node->mFormat);
            const SurfaceFormatInfo& own = SurfaceFormatInfo::Get(texture->mSurfaceFormat);
            const bool sameBlocks = recorded.mBitsPerBlock == own.mBitsPerBlock &&
                                    recorded.mBlockWidth == own.mBlockWidth &&
                                    recorded.mBlockHeight == own.mBlockHeight;
            if (sameBlocks) {
                const uint32_t mip = std::min(node->mMip, 31u);
                const uint32_t mipWidth = std::max(texture->mWidth >> mip, 1u);
                const uint32_t mipHeight = std::max(texture->mHeight >> mip, 1u);
                // Bytes in one row of the texture's own mip, rounded up to whole blocks. A
                // recording wider than that is cut to this length, while its own pitch still sets
                // the step between source rows.
                const uint64_t surfaceRowBytes =
                    ((uint64_t{mipWidth} + own.mBlockWidth - 1) / own.mBlockWidth * own.mBitsPerBlock + 7) /
                    8;
                const uint32_t surfaceRows = (mipHeight + own.mBlockHeight - 1) / own.mBlockHeight;
                const uint32_t rowBytes =
                    static_cast<uint32_t>(std::min<uint64_t>(node->mRowPitch, surfaceRowBytes));
                const uint32_t rows = std::min(node->mBlocksDown, surfaceRows);
                const bool volume = node->mKind == GFXTextureUploadDesc::kKindVolume;
                // An array writes several surfaces of one slice and a volume writes one surface of
                // several slices, so at most one of the two counts is above 1.
                const uint32_t surfaces = node->mKind == GFXTextureUploadDesc::kKindArray ? node->mCount : 1;
                // A volume's depth halves with each mip as well: a depth of 32 has 8 slices at mip
                // 2, and a recording with more is cut to that.
                const uint32_t slices =
                    volume ? std::min(node->mCount, std::max(texture->mDepth >> mip, 1u)) : 1;
                const uint32_t faces = texture->GetSurfacesPerMip();
                uint32_t written = 0;
                for (uint32_t s = 0; s < surfaces; ++s) {
                    // Added in 64 bits, so a large face number cannot wrap round to a valid one.
                    const uint64_t face = uint64_t{node->mFace} + s;
                    if (face >= faces) {
                        break;
                    }
                    if (texture->WriteSurface(node->mMip, static_cast<uint32_t>(face),
                                              node->mpData + uint64_t{s} * node->mSliceSize, node->mRowPitch,
                                              node->mSliceSize, rowBytes, rows, slices)) {
                        ++written;
                        statistics.mTextureBytes += static_cast<int64_t>(uint64_t{rowBytes} * rows * slices);
                    }
                }
                // Some surfaces may fail without failing the upload, but if none was written the
                // node is kept for a retry.
                if (written == 0) {
                    return false;
                }
            }
        }
        // A skipped node, with a null texture or another block layout, also comes through here, so
        // its memory is freed and it leaves the list.
        if (node->mbOwnsHeapMemory) {
            std::free(const_cast<uint8_t*>(node->mpData));
            node->mbOwnsHeapMemory = false;
        }
        node->mpData = nullptr;
        ++statistics.mTextureUploads;
        mTextureUploads.Pop();
    }
    return true;
}

// Runs the follow-ups that made Execute return -1, and leaves the completions empty so that the
// next call gets past that point. A callback answering true puts its counter back among the waits,
// so that execution waits for it again.
void GFXFrameContext::RunCompletionCallbacks() {
    while (auto* node = static_cast<CounterNode*>(mCompletions.Pop())) {
        // The pending count is tested first, so the callback does not run while its counter still
        // has work outstanding.
        if (node->mpCounter->GetPending() <= 0 && node->mpCallback(node->mpCounter, node->mpUserData)) {
            mCounterWaits.Append(node);
        }
    }
}

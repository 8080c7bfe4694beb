#include "Render/Device/GFXFrameContext.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/ThreadScratch.h"
#include "CriticalSection.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "PlatformClock.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/RenderJobCounter.h"
#include "Render/Effects/EffectParameters.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<GFXFrameContext::ParameterBufferSource> gParameterSource{nullptr};

// Texture requests not tied to a frame. The texture counts of its entries change only under
// the lock.
struct GlobalTextureRequests {
    struct Entry {
        K4Texture* mpTexture;
        float mPriority;
    };
    CriticalSection mLock{4000};
    std::vector<Entry> mEntries;
    // The pass counter at the last processing; -1 before the first.
    int64_t mLastPass = -1;
};

GlobalTextureRequests& Globals() {
    static GlobalTextureRequests* const sGlobals = new GlobalTextureRequests();
    return *sGlobals;
}
} // namespace

struct GFXFrameContext::UploadNode : Node {
    GFXUploadTarget* mpTarget = nullptr;
    void* mpData = nullptr;
    uint64_t mByteSize = 0;
    bool mbOwnsHeapMemory = false;
};
struct GFXFrameContext::ParameterNode : Node {
    K4EffectParameterBuffer* mpBuffer = nullptr;
    void* mpData = nullptr;
    uint64_t mByteSize = 0;
    uint64_t mByteOffset = 0;
    int32_t mKind = -1;
    bool mbOwnsHeapMemory = false;
};
struct GFXFrameContext::JobWaitNode : Node {
    JobHandleBase mJob;
    bool mbWait = false;
};
struct GFXFrameContext::CounterNode : Node {
    RenderJobCounter* mpCounter = nullptr;
    CounterCallback mpCallback = nullptr;
    void* mpUserData = nullptr;
};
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

GFXFrameContext::GFXFrameContext(LinearHeap& heap, uint32_t frameNumber, uint32_t completedGpuFrame)
    : mHeap(heap), mFrameNumber(frameNumber), mCompletedGpuFrame(completedGpuFrame),
      mLargeThreshold(heap.GetPageSize() / 2) {
    mCacheList.mFrameNumber = frameNumber;
}

GFXFrameContext::~GFXFrameContext() {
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
    }
    // Requests never executed no longer count as pending for their textures.
    for (Node* node = mResidency.mpFirst; node != nullptr; node = node->mpNext) {
        if (K4Texture* texture = static_cast<ResidencyNode*>(node)->mpTexture) {
            --texture->mFrameRequestCount;
        }
    }
}

bool GFXFrameContext::AllocateConstantSpace(K4EffectParameterBuffer*& buffer, void*& data,
                                            uint32_t& offsetWords, uint32_t sizeWords) {
    const uint64_t rounded64 = (static_cast<uint64_t>(sizeWords) + kConstantAlignWords - 1) /
                               kConstantAlignWords * kConstantAlignWords;
    // A request of 0 words takes no space but still answers where the next range starts.
    if (rounded64 > UINT32_MAX / 4) {
        return false;
    }
    const uint32_t rounded = static_cast<uint32_t>(rounded64);
    if (mpConstantBuffer == nullptr || mConstantCapacity - mConstantUsed < rounded) {
        const ParameterBufferSource source = gParameterSource.load();
        const uint32_t words = std::max(rounded, kConstantBufferWords);
        K4EffectParameterBuffer* fresh = nullptr;
        void* freshData = nullptr;
        if (source == nullptr || !source(*this, words, fresh, freshData) || fresh == nullptr ||
            freshData == nullptr) {
            return false;
        }
        fresh->SetLastUsedFrame(mFrameNumber);
        mpConstantBuffer = fresh;
        mpConstantData = static_cast<uint8_t*>(freshData);
        mConstantCapacity = words;
        mConstantUsed = 0;
    }
    buffer = mpConstantBuffer;
    offsetWords = mConstantUsed;
    data = mpConstantData + static_cast<uint64_t>(mConstantUsed) * 4;
    mConstantUsed += rounded;
    return true;
}

void* GFXFrameContext::AllocateData(uint64_t size, bool& ownsHeapMemory) {
    ownsHeapMemory = size > mLargeThreshold;
    if (ownsHeapMemory) {
        void* data = std::aligned_alloc(16, (size + 15) & ~uint64_t{15});
        if (data == nullptr) {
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

void* GFXFrameContext::AllocateFrameData(uint64_t size, uint64_t alignment) {
    void* data = mHeap.Alloc(size, alignment);
    if (data == nullptr) {
        ThreadRecordFailedHeapBytes(static_cast<int64_t>(size));
    }
    return data;
}

void* GFXFrameContext::AllocateDynamicData(K4EffectParameterBuffer* buffer, uint64_t byteOffset,
                                           uint64_t byteSize, int32_t kind) {
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer->SetLastUsedFrame(mFrameNumber);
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
    if (node->mpData == nullptr) {
        return nullptr;
    }
    mParameterUploads.Append(node);
    mParameterBytes += static_cast<int64_t>(byteSize);
    if (kind >= 0 && kind < kParameterKinds) {
        mParameterKindBytes[kind] += static_cast<int64_t>(byteSize);
    }
    return node->mpData;
}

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
    mUploads.Append(node);
    return node->mpData;
}

void GFXFrameContext::AddJobWait(const JobHandleBase& job, bool wait) {
    JobWaitNode* node = mHeap.NewObject<JobWaitNode>();
    if (node != nullptr) {
        node->mJob = job;
        node->mbWait = wait;
        mJobWaits.Append(node);
    }
}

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

void GFXFrameContext::RunBufferCopies(uint32_t gpuFrame) {
    while (auto* node = static_cast<CopyNode*>(mBufferCopies.Pop())) {
        K4GFXBuffer::CopyBuffer(node->mpDestination, node->mpSource, gpuFrame);
    }
}

bool GFXFrameContext::RequestTextureResidency(K4Texture* texture, int32_t kind, float priority) {
    if (texture == nullptr || texture->IsFullyLoaded() || texture->IsEmpty()) {
        return false;
    }
    K4RenderResource::SetLastUsedFrame(texture, mFrameNumber);
    if (kind != 0) {
        auto* node = static_cast<ResidencyNode*>(mHeap.Alloc(sizeof(ResidencyNode), alignof(ResidencyNode)));
        if (node == nullptr) {
            ThreadRecordFailedHeapBytes(sizeof(ResidencyNode));
            return true;
        }
        new (node) ResidencyNode();
        node->mpTexture = texture;
        node->mKind = kind;
        node->mPriority = priority;
        ++texture->mFrameRequestCount;
        mResidency.Append(node);
    } else {
        GlobalTextureRequests& globals = Globals();
        CriticalSectionScope lock(&globals.mLock);
        globals.mEntries.push_back({texture, priority});
        ++texture->mGlobalRequestCount;
    }
    return true;
}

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
    auto& entries = globals.mEntries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [texture](const GlobalTextureRequests::Entry& entry) {
                                     if (entry.mpTexture != texture) {
                                         return false;
                                     }
                                     --texture->mGlobalRequestCount;
                                     return true;
                                 }),
                  entries.end());
}

void GFXFrameContext::ClearGlobalTextureRequests() {
    GlobalTextureRequests& globals = Globals();
    CriticalSectionScope lock(&globals.mLock);
    for (const GlobalTextureRequests::Entry& entry : globals.mEntries) {
        --entry.mpTexture->mGlobalRequestCount;
    }
    globals.mEntries.clear();
    globals.mLastPass = -1;
}

int32_t GFXFrameContext::GetGlobalTextureRequestCount() {
    GlobalTextureRequests& globals = Globals();
    CriticalSectionScope lock(&globals.mLock);
    return static_cast<int32_t>(globals.mEntries.size());
}

void GFXFrameContext::ProcessGlobalTextureRequests(uint32_t pass) {
    GlobalTextureRequests& globals = Globals();
    CriticalSectionScope lock(&globals.mLock);
    if (globals.mLastPass == static_cast<int64_t>(pass)) {
        return;
    }
    globals.mLastPass = pass;
    auto& entries = globals.mEntries;
    if (entries.empty()) {
        return;
    }
    // Newest first; once the budget is spent the rest are only marked and wait. The clock is
    // the platform's, so a test's stepped clock decides where the budget ends.
    PlatformClock& clock = PlatformGetClock();
    const uint64_t frequency = clock.GetCounterFrequency();
    const uint64_t start = clock.GetCounter();
    for (size_t i = entries.size(); i-- > 0;) {
        K4Texture* texture = entries[i].mpTexture;
        const double elapsed =
            frequency == 0 ? 0.0
                           : static_cast<double>(clock.GetCounter() - start) / static_cast<double>(frequency);
        if (elapsed < kTextureRequestBudget) {
            --texture->mGlobalRequestCount;
            texture->RequestMips(entries[i].mPriority);
            texture->MarkRequested();
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            texture->MarkRequested();
        }
    }
}

bool GFXFrameContext::ExecuteResidency(bool forced, int32_t retryCount, bool& lowMemory) {
    lowMemory = false;
    List keep;
    bool ok = true;
    while (auto* node = static_cast<ResidencyNode*>(mResidency.Pop())) {
        K4Texture* texture = node->mpTexture;
        if (texture == nullptr) {
            continue;
        }
        if (!ok || lowMemory) {
            keep.Append(node);
            continue;
        }
        CancelGlobalTextureRequests(texture);
        if (texture->IsReadPending() && !forced) {
            keep.Append(node);
            continue;
        }
        if (texture->HasGPUResource()) {
            --texture->mFrameRequestCount;
            continue;
        }
        texture->MarkRequested();
        const bool loaded = node->mKind == 2 || forced ? texture->RequestAllSurfaces()
                                                       : texture->RequireMips(node->mPriority);
        if (!loaded) {
            // The node stays for the retry.
            keep.Append(node);
            ok = false;
            continue;
        }
        if (forced) {
            // Reads complete as they are issued, so nothing is left to wait for.
            --texture->mFrameRequestCount;
        } else {
            keep.Append(node);
        }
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

int32_t GFXFrameContext::Execute(GFXDevice& device, int32_t shortfall[2], GFXRenderStatistics& statistics,
                                 bool forced, uint32_t gpuFrame, int32_t retryCount) {
    auto fail = [shortfall]() {
        const int64_t heap = ThreadTakeFailedHeapBytes();
        const int64_t resources = ThreadTakeFailedDeviceBytes();
        shortfall[0] = static_cast<int32_t>(std::min<int64_t>(heap, INT32_MAX));
        shortfall[1] = static_cast<int32_t>(std::min<int64_t>(resources, INT32_MAX));
        return -1;
    };
    mpConstantBuffer = nullptr;
    mpConstantData = nullptr;
    mConstantCapacity = 0;
    mConstantUsed = 0;

    // Residency requests, in order.
    bool lowMemory = false;
    if (!ExecuteResidency(forced, retryCount, lowMemory)) {
        return fail();
    }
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
        node->mJob.Release();
        mJobWaits.Pop();
    }
    ProcessGlobalTextureRequests(K4Texture::GetRequestCounter());
    if (mResidency.mpFirst != nullptr) {
        return 1;
    }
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
            while (Node* rest = mGpuCallbacks.Pop()) {
                keep.Append(rest);
            }
            mGpuCallbacks = keep;
            return fail();
        }
    }
    mGpuCallbacks = keep;
    // Parameter uploads, in order, then the buffers their writes left dirty.
    while (auto* node = static_cast<ParameterNode*>(mParameterUploads.mpFirst)) {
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
        if (!node->mpTarget->Upload(device, node->mpData, node->mByteSize)) {
            return fail();
        }
        if (node->mbOwnsHeapMemory) {
            std::free(node->mpData);
            node->mbOwnsHeapMemory = false;
        }
        node->mpData = nullptr;
        ++statistics.mBufferUpdates;
        statistics.mBufferBytes += static_cast<int64_t>(node->mByteSize);
        mUploads.Pop();
    }
    shortfall[0] = 0;
    shortfall[1] = 0;
    return 0;
}

void GFXFrameContext::RunCompletionCallbacks() {
    while (auto* node = static_cast<CounterNode*>(mCompletions.Pop())) {
        if (node->mpCounter->GetPending() <= 0 && node->mpCallback(node->mpCounter, node->mpUserData)) {
            mCounterWaits.Append(node);
        }
    }
}

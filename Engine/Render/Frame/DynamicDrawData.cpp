/*
 * Hands out vertex and index buffers for geometry that is rebuilt each frame, and recycles them
 * through a shared pool. Acquire takes the tightest matching record out of the pool, or creates
 * one, and links it into the calling list; Return splices the whole list back onto the pool's
 * newest end. A record is therefore either in the pool, under its lock, or on one list, which has
 * no lock of its own. Trim destroys pooled records that have gone unused long enough. The pool
 * must be created before anything is acquired, and the shared quad streams must be set before
 * requests that use them.
 */
#include "Render/Frame/DynamicDrawData.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/RenderThread.h"
#include "Render/Frame/UtilityVertexLayout.h"
#include "Render/Mesh/MeshServices.h"

#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

// AcquireLayoutRequest casts the attribute array to uint32_t words for hashing, so each record has
// to be exactly one triple.
static_assert(sizeof(K4GFXVertexState::AttributeDesc) == 3 * sizeof(uint32_t) &&
                  std::is_standard_layout_v<K4GFXVertexState::AttributeDesc>,
              "attribute records are hashed as three 32-bit words");

namespace {

// Buffer usage codes: rewritten whole by the CPU each frame, or GPU-only.
constexpr int32_t kUsageCPUWritten = 2;
constexpr int32_t kUsageGPUWritten = 4;
// Flag bits of buffers the GPU writes: unordered access over raw views.
constexpr uint32_t kGPUWrittenFlags = eGFXBufferUsage_UnorderedAccess | eGFXBufferUsage_Raw;
// 16-bit unsigned integer indices.
constexpr int32_t kIndexFormat = 16;
constexpr uint32_t kIndexBytes = 2;

// A doubly linked list, oldest to newest. Acquire, Return and Trim change the links and the count
// together while holding mLock.
struct DynamicDrawPoolState {
    CriticalSection mLock{4000};
    int32_t mCount = 0;
    DynamicDrawData* mpOldest = nullptr;
    DynamicDrawData* mpNewest = nullptr;
};

// Null until Create and again after Destroy. Functions that use the pool test for this, so lists
// may outlive it.
DynamicDrawPoolState* gpDynamicDrawPool = nullptr;
// Counts records wherever they are, in the pool or on a list; the pool's own mCount covers pooled
// ones only.
std::atomic<int32_t> gDynamicDrawLiveRecords{0};
// The render utility's shared streams; written with the render thread parked.
std::atomic<K4GFXBuffer*> gQuadIndices{nullptr};
std::atomic<K4GFXVertexState*> gQuadCorners{nullptr};

// The static makes the size lookup happen once, and C++ guarantees that its initialisation is
// thread-safe.
ObjectPool& DynamicDrawRecordPool() {
    static ObjectPool* pool = ObjectPool::FindForSize(sizeof(DynamicDrawData), alignof(DynamicDrawData));
    return *pool;
}

// (4 x count) div 3 rounded up to a multiple of 16, at least 16, in 64 bits.
uint64_t DynamicDrawCapacity(uint32_t count) {
    // The headroom lets a record serve somewhat larger requests later. For 100 vertices: 400 / 3
    // is 133, rounded up to 144. The result is never below count.
    const uint64_t grown = (uint64_t{count} * 4 / 3 + 15) / 16 * 16;
    // Only a count of 0 leaves grown at 0; a count of 1 already rounds up to 16.
    return grown != 0 ? grown : 16;
}

// Null is expected: a record has its own index buffer only in index mode 2, and one whose creation
// failed has no buffers yet.
void DropReference(K4GFXResource* resource) {
    if (resource != nullptr) {
        resource->AdjustRefCount(-1);
    }
}

// Does not touch neighbouring links, so the record must already be off its list or part of a chain
// being destroyed whole. The destructor is called by hand because the memory belongs to the object
// pool, not to delete.
void DestroyDynamicDrawRecord(DynamicDrawData* record) {
    DropReference(record->mpVertexBuffer);
    DropReference(record->mpIndexBuffer);
    DropReference(record->mpVertexState);
    record->~DynamicDrawData();
    DynamicDrawRecordPool().Free(record);
    gDynamicDrawLiveRecords.fetch_sub(1, std::memory_order_relaxed);
}

// Destroys a chain linked from oldest to newest.
void DestroyDynamicDrawChain(DynamicDrawData* oldest) {
    while (oldest != nullptr) {
        // Read before the record is destroyed, since its link goes with it.
        DynamicDrawData* next = oldest->mpNewer;
        DestroyDynamicDrawRecord(oldest);
        oldest = next;
    }
}

// The caller holds the pool's lock. Each conditional picks the place that points at this record,
// either a neighbour's link or the pool's end pointer, so removing the first, last or sole record
// needs no separate case.
void UnlinkPooled(DynamicDrawPoolState& pool, DynamicDrawData* record) {
    (record->mpOlder != nullptr ? record->mpOlder->mpNewer : pool.mpOldest) = record->mpNewer;
    (record->mpNewer != nullptr ? record->mpNewer->mpOlder : pool.mpNewest) = record->mpOlder;
    record->mpOlder = record->mpNewer = nullptr;
    --pool.mCount;
}

// A new record for the request with the given capacities, or null when the vertex state
// cannot hold the attributes or the record cannot be allocated.
DynamicDrawData* CreateDynamicDrawRecord(const DynamicDrawRequest& request, uint32_t vertexCapacity,
                                         uint32_t indexCapacity) {
    void* memory = DynamicDrawRecordPool().Alloc();
    if (memory == nullptr) {
        return nullptr;
    }
    auto* record = new (memory) DynamicDrawData();
    // Counted before any step that can fail, because the failure path below goes through
    // DestroyDynamicDrawRecord, which subtracts one.
    gDynamicDrawLiveRecords.fetch_add(1, std::memory_order_relaxed);
    record->mIndexMode = request.mIndexMode;
    record->mInstanced = request.mInstanced;
    record->mLayoutHash = request.mLayoutHash;
    record->mVertexCapacity = vertexCapacity;
    record->mIndexCapacity = indexCapacity;
    record->mbGPUWritten = request.mbGPUWritten;

    const int32_t usage = request.mbGPUWritten != 0 ? kUsageGPUWritten : kUsageCPUWritten;
    const uint32_t flags = request.mbGPUWritten != 0 ? kGPUWrittenFlags : 0;
    auto* state = new K4GFXVertexState();
    // This is the record's own reference, which DestroyDynamicDrawRecord gives back.
    state->AdjustRefCount(1);
    record->mpVertexState = state;
    // The instanced stream steps per instance: its adder marks its attributes with 1.
    K4GFXBuffer* vertices =
        state->AddInterleavedBuffer(vertexCapacity, request.mpAttributes, request.mAttributeCount, usage,
                                    request.mInstanced == 1 ? 1 : 0, flags, nullptr);
    // At this point the record holds only its vertex state, so destroying it drops that one
    // reference and skips the null buffers.
    if (vertices == nullptr) {
        DestroyDynamicDrawRecord(record);
        return nullptr;
    }
    vertices->AdjustRefCount(1);
    record->mpVertexBuffer = vertices;
    // Trim adds up this size against its budget: 144 vertices of 16 bytes count as 2304.
    record->mBytes = uint64_t{vertexCapacity} * vertices->mStride;
    if (request.mIndexMode == 1) {
        // The shared quad indices are attached to the state but not stored in mpIndexBuffer, so
        // this record neither counts their bytes nor drops a reference to them.
        state->SetIndexBuffer(0, gQuadIndices.load(std::memory_order_acquire));
    } else if (request.mIndexMode == 2) {
        K4GFXBuffer* indices = K4GFXBuffer::CreateIndexBuffer(indexCapacity, kIndexFormat, usage);
        // The creation call is given no flags, so they are added afterwards; for CPU-written
        // records this adds 0.
        indices->mBufferUsage |= flags;
        indices->AdjustRefCount(1);
        record->mpIndexBuffer = indices;
        record->mBytes += uint64_t{indexCapacity} * kIndexBytes;
        state->SetIndexBuffer(0, indices);
    }
    if (request.mInstanced == 1) {
        // Adds the shared quad corners to the state that already holds the record's own
        // per-instance stream. Acquire has checked that the corners are set, as the pointer is
        // dereferenced here.
        state->MergeFrom(*gQuadCorners.load(std::memory_order_acquire));
    }
    return record;
}

// Checks a list of records linked oldest to newest: both links, the count its length, and
// each record's references.
void ValidateDynamicDrawChain(const DynamicDrawData* oldest, const DynamicDrawData* newest, int32_t count) {
    // The walk stops once length exceeds count, so a chain that loops back on itself still ends
    // and then fails the final check.
    int32_t length = 0;
    const DynamicDrawData* older = nullptr;
    for (const DynamicDrawData* record = oldest; record != nullptr && length <= count;
         record = record->mpNewer) {
        ENGINE_VALIDATE_CHECK(record->mpOlder == older,
                              "a dynamic draw record links back to the one before it");
        ENGINE_VALIDATE_CHECK(record->mpVertexState != nullptr && record->mpVertexBuffer != nullptr,
                              "a dynamic draw record holds its vertex state and vertex buffer");
        ENGINE_VALIDATE_CHECK((record->mpIndexBuffer != nullptr) == (record->mIndexMode == 2),
                              "a dynamic draw record holds its own index buffer in index mode 2 only");
        older = record;
        ++length;
    }
    // After the walk, older is the last record visited. For an empty list it is null, which must
    // match a null newest.
    ENGINE_VALIDATE_CHECK(length == count && older == newest,
                          "a dynamic draw list's count and newest record match its links");
}

} // namespace

// --- DynamicDrawList ---

bool DynamicDrawList::Acquire(GFXFrameContext& context, DynamicDrawResult& result,
                              const DynamicDrawRequest& request) {
    // Cleared first, so each early return below leaves the caller with an empty result rather than
    // old pointers.
    result = DynamicDrawResult();
    DynamicDrawPoolState* pool = gpDynamicDrawPool;
    if (pool == nullptr || request.mpAttributes == nullptr || request.mAttributeCount <= 0 ||
        request.mAttributeCount > static_cast<int32_t>(K4GFXVertexState::kMaxAttributes)) {
        return false;
    }
    // Tested before the pool is searched, because creating a record relies on these shared streams
    // being present.
    if ((request.mIndexMode == 1 && gQuadIndices.load(std::memory_order_acquire) == nullptr) ||
        (request.mInstanced == 1 && gQuadCorners.load(std::memory_order_acquire) == nullptr)) {
        return false;
    }
    // Only an own index buffer takes indices.
    const bool ownIndices = request.mIndexMode == 2;
    // An index count given with another index mode is ignored, so it cannot spoil the match
    // against pooled records, whose index capacity is then 0.
    const uint32_t indexCount = ownIndices ? request.mIndexCount : 0;
    const uint64_t vertexCapacity = DynamicDrawCapacity(request.mVertexCount);
    const uint64_t indexCapacity = ownIndices ? DynamicDrawCapacity(indexCount) : 0;
    // Each attribute is rounded up to whole 4-byte words: sizes 12 and 4 give a stride of 16, and
    // a size of 6 counts as 8. Pooled buffers must have this same stride to be reused.
    uint64_t stride = 0;
    for (int32_t i = 0; i < request.mAttributeCount; ++i) {
        stride +=
            (static_cast<uint64_t>(GFXPlatformGetFormatDesc(request.mpAttributes[i].mFormat).mSize) + 3) / 4 *
            4;
    }
    constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
    // Capacities and byte sizes must fit in 32 bits, as the capacities are narrowed below. A
    // request for 4,000,000,000 vertices fails here because its headroom takes it beyond
    // 4,294,967,295.
    if (vertexCapacity > kLimit || indexCapacity > kLimit || vertexCapacity * stride > kLimit ||
        indexCapacity * kIndexBytes > kLimit) {
        return false;
    }

    DynamicDrawData* record = nullptr;
    {
        // One lock covers both the search and the unlinking, so two threads cannot take the same
        // record. Creating a record happens outside it.
        CriticalSectionScope lock(&pool->mLock);
        for (DynamicDrawData* candidate = pool->mpOldest; candidate != nullptr;
             candidate = candidate->mpNewer) {
            // Compares with the requested count, not the grown capacity: a record of 144 vertices
            // can serve a request for 144, though a new one would get 192.
            if (candidate->mVertexCapacity >= request.mVertexCount &&
                candidate->mIndexCapacity >= indexCount && candidate->mLayoutHash == request.mLayoutHash &&
                candidate->mIndexMode == request.mIndexMode && candidate->mInstanced == request.mInstanced &&
                candidate->mbGPUWritten == request.mbGPUWritten &&
                candidate->mpVertexBuffer->mStride == stride &&
                (record == nullptr || candidate->mVertexCapacity <= record->mVertexCapacity)) {
                // Keeps the smallest vertex capacity that fits. On a tie the later record wins,
                // which is the one nearer the pool's newest end. Index capacity only has to
                // suffice and plays no part in the ranking.
                record = candidate;
            }
        }
        if (record != nullptr) {
            UnlinkPooled(*pool, record);
        }
    }
    const bool created = record == nullptr;
    if (created) {
        record = CreateDynamicDrawRecord(request, static_cast<uint32_t>(vertexCapacity),
                                         static_cast<uint32_t>(indexCapacity));
        if (record == nullptr) {
            return false;
        }
    }

    // Appends to this list. From here on the list owns the record, so a failure further down needs
    // no cleanup of its own.
    record->mpOlder = mpNewest;
    record->mpNewer = nullptr;
    (mpNewest != nullptr ? mpNewest->mpNewer : mpOldest) = record;
    mpNewest = record;
    ++mCount;
    const uint32_t frame = context.GetFrameNumber();
    // Trim measures a record's age from this frame number.
    record->mLastUsedFrame = static_cast<int32_t>(frame);
    record->mpVertexState->SetLastUsedFrame(frame);

    result.mpVertexState = record->mpVertexState;
    result.mpVertexBuffer = record->mpVertexBuffer;
    result.mpIndexBuffer = record->mpIndexBuffer;
    result.mVertexStride = record->mpVertexBuffer->mStride;
    result.mVertexCapacity = record->mVertexCapacity;
    result.mIndexCapacity = record->mpIndexBuffer != nullptr ? record->mIndexCapacity : 0;
    if (record->mbGPUWritten == 0) {
        // Asked for on reuse as well as on creation: the caller gets fresh memory to write for
        // this frame and must fill it again.
        result.mpVertices = context.UpdateBuffer(record->mpVertexState, record->mpVertexBuffer, 0);
        if (record->mpIndexBuffer != nullptr) {
            result.mpIndices =
                static_cast<uint16_t*>(context.UpdateBuffer(record->mpVertexState, record->mpIndexBuffer, 0));
        }
        if (result.mpVertices == nullptr ||
            (record->mpIndexBuffer != nullptr && result.mpIndices == nullptr)) {
            // The frame's memory ran out: there is nowhere to write the vertices. The record stays
            // on this list and goes back to the pool with the others.
            result = DynamicDrawResult();
            return false;
        }
    } else if (created) {
        // The GPU fills them: the device buffers are made now, with no contents.
        record->mpVertexBuffer->EnsureDeviceBuffer(record->mVertexCapacity, nullptr, true);
        if (record->mpIndexBuffer != nullptr) {
            record->mpIndexBuffer->EnsureDeviceBuffer(record->mIndexCapacity, nullptr, true);
        }
        record->mpVertexBuffer->SetLastUsedFrame(frame);
    } else {
        // A recycled record keeps the device buffers made when it was created, so only the frame
        // of use is updated.
        record->mpVertexBuffer->SetLastUsedFrame(frame);
        if (record->mpIndexBuffer != nullptr) {
            record->mpIndexBuffer->SetLastUsedFrame(frame);
        }
    }
    return true;
}

bool DynamicDrawList::AcquireForLayout(GFXFrameContext& context, DynamicDrawResult& result,
                                       int32_t layoutKind, uint32_t vertexCount, int32_t indexMode) {
    // The index count is passed as 0, so with index mode 2 a newly created record gets the minimum
    // of 16 indices. Callers that know their count use AcquireIndexedForLayout.
    return AcquireLayoutRequest(context, result, layoutKind, vertexCount, indexMode, 0);
}

bool DynamicDrawList::AcquireIndexedForLayout(GFXFrameContext& context, DynamicDrawResult& result,
                                              int32_t layoutKind, uint32_t vertexCount, uint32_t indexCount) {
    return AcquireLayoutRequest(context, result, layoutKind, vertexCount, 2, indexCount);
}

bool DynamicDrawList::AcquireLayoutRequest(GFXFrameContext& context, DynamicDrawResult& result,
                                           int32_t layoutKind, uint32_t vertexCount, int32_t indexMode,
                                           uint32_t indexCount) {
    K4GFXVertexState::AttributeDesc attributes[UtilityVertexLayout::kMaxRecords];
    const int32_t count = UtilityVertexLayout::Get(layoutKind, attributes);
    // A layout that yields no attributes fails here. The result is cleared by hand because
    // Acquire, which normally does so, is not reached.
    if (count == 0) {
        result = DynamicDrawResult();
        return false;
    }
    DynamicDrawRequest request;
    request.mpAttributes = attributes;
    request.mAttributeCount = count;
    // The hash is taken over the same attribute words that build the buffer, so requests for one
    // layout kind find each other's records in the pool.
    request.mLayoutHash = MeshServices::HashUInt32Triples(reinterpret_cast<const uint32_t*>(attributes),
                                                          static_cast<uint32_t>(count));
    request.mIndexMode = indexMode;
    request.mVertexCount = vertexCount;
    request.mIndexCount = indexCount;
    return Acquire(context, result, request);
}

// Joins the whole list to the pool by its two ends, so the time under the lock does not grow with
// the number of records. Their order is kept, which leaves the earliest acquired nearest the
// pool's oldest end.
void DynamicDrawList::Return() {
    if (mpOldest == nullptr) {
        return;
    }
    DynamicDrawPoolState* pool = gpDynamicDrawPool;
    if (pool == nullptr) {
        // With the pool already gone there is nowhere to return the records, so they are destroyed
        // here.
        DestroyDynamicDrawChain(mpOldest);
    } else {
        CriticalSectionScope lock(&pool->mLock);
        mpOldest->mpOlder = pool->mpNewest;
        (pool->mpNewest != nullptr ? pool->mpNewest->mpNewer : pool->mpOldest) = mpOldest;
        pool->mpNewest = mpNewest;
        pool->mCount += mCount;
    }
    // The records now belong to the pool. Emptying the list makes a second Return do nothing.
    mpOldest = mpNewest = nullptr;
    mCount = 0;
}

void DynamicDrawList::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    ValidateDynamicDrawChain(mpOldest, mpNewest, mCount);
}

// --- DynamicDrawPool ---

void DynamicDrawPool::Create() {
    // A repeated call keeps the existing pool and its records.
    if (gpDynamicDrawPool == nullptr) {
        gpDynamicDrawPool = new DynamicDrawPoolState();
    }
}

// Clear must come first, since deleting the state does not free the records linked from it.
// Records still on a list are not touched; their list destroys them when it is returned.
void DynamicDrawPool::Destroy() {
    Clear();
    delete gpDynamicDrawPool;
    gpDynamicDrawPool = nullptr;
}

// Takes no lock, so it relies on no other thread using the pool at the same time.
void DynamicDrawPool::Clear() {
    DynamicDrawPoolState* pool = gpDynamicDrawPool;
    if (pool == nullptr) {
        return;
    }
    DynamicDrawData* oldest = pool->mpOldest;
    pool->mpOldest = pool->mpNewest = nullptr;
    pool->mCount = 0;
    DestroyDynamicDrawChain(oldest);
}

bool DynamicDrawPool::Exists() {
    return gpDynamicDrawPool != nullptr;
}

// Walks from the oldest end and skips records that are too young. A budget of 0 means no limit.
// The budget is tested before each record, so the total can pass it: with a budget of 1000 and
// records of 600 bytes, two are freed and 1200 is returned.
uint64_t DynamicDrawPool::Trim(int32_t frame, int32_t minimumAge, uint64_t budget) {
    DynamicDrawPoolState* pool = gpDynamicDrawPool;
    if (pool == nullptr) {
        return 0;
    }
    uint64_t bytes = 0;
    // The collected records, linked oldest first through their newer links.
    DynamicDrawData* collected = nullptr;
    DynamicDrawData* collectedNewest = nullptr;
    {
        CriticalSectionScope lock(&pool->mLock);
        DynamicDrawData* record = pool->mpOldest;
        while (record != nullptr && (budget == 0 || bytes < budget)) {
            // Read first, because UnlinkPooled clears the record's links.
            DynamicDrawData* next = record->mpNewer;
            // Subtracting as unsigned keeps the age right when the frame counter wraps: last used
            // at 2147483647 and now at -2147483648 gives an age of 1.
            const auto age = static_cast<int32_t>(static_cast<uint32_t>(frame) -
                                                  static_cast<uint32_t>(record->mLastUsedFrame));
            if (age >= minimumAge) {
                bytes += record->mBytes;
                UnlinkPooled(*pool, record);
                (collectedNewest != nullptr ? collectedNewest->mpNewer : collected) = record;
                // The collected chain reuses mpNewer, which UnlinkPooled has just set to null, so
                // the chain always ends at this record.
                collectedNewest = record;
            }
            record = next;
        }
    }
    // Destroyed after the lock is released, so other threads can use the pool while resources are
    // being dropped.
    DestroyDynamicDrawChain(collected);
    return bytes;
}

uint64_t DynamicDrawPool::TrimUnused(int32_t frame) {
    return Trim(frame, kUnusedAge, 0);
}

// Uses the render thread's own frame counter for the ages. As in Trim, a budget of 0 frees every
// record that is old enough.
uint64_t DynamicDrawPool::FreeMemory(uint64_t budget) {
    return Trim(RenderThread::GetFrameCounter(), kFreeMemoryAge, budget);
}

// Takes no reference, so the caller must keep both streams alive while they are set. They are
// attached when a record is created; records already made keep what they were given. The release
// stores pair with the acquire loads in Acquire and CreateDynamicDrawRecord.
void DynamicDrawPool::SetUtilityStreams(K4GFXBuffer* quadIndices, K4GFXVertexState* quadCorners) {
    gQuadIndices.store(quadIndices, std::memory_order_release);
    gQuadCorners.store(quadCorners, std::memory_order_release);
}

// Counts only the records waiting in the pool, not those on lists.
int32_t DynamicDrawPool::GetCount() {
    DynamicDrawPoolState* pool = gpDynamicDrawPool;
    if (pool == nullptr) {
        return 0;
    }
    CriticalSectionScope lock(&pool->mLock);
    return pool->mCount;
}

int32_t DynamicDrawPool::GetLiveRecordCount() {
    return gDynamicDrawLiveRecords.load(std::memory_order_relaxed);
}

void DynamicDrawPool::Validate() {
    if (!kEngineValidate) {
        return;
    }
    DynamicDrawPoolState* pool = gpDynamicDrawPool;
    if (pool == nullptr) {
        return;
    }
    // Held for the whole walk, so that no other thread relinks records while both directions are
    // compared.
    CriticalSectionScope lock(&pool->mLock);
    ValidateDynamicDrawChain(pool->mpOldest, pool->mpNewest, pool->mCount);
}

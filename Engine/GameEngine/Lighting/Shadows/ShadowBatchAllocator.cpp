/*
 * Hands out runs of shadow batch records from blocks that are shared by the requests of one view
 * within a light frame. A block couples a CPU-written record buffer with the indirect argument and
 * instance start buffers for the same records, so one index addresses all three. Allocate searches
 * the frame record's block list and makes a new block when none has room. Each new block also
 * joins the record's list of cull requests, and its group count grows as records are taken from
 * it. Nothing is given back singly: a block's used count only rises.
 */
#include "GameEngine/Lighting/Shadows/ShadowBatchAllocator.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/PostStageProgram.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Effects/EffectTypes.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Buffer formats: one 32-bit unsigned integer, four of them.
constexpr uint32_t kWordFormat = 8;
constexpr uint32_t kWord4Format = 14;
// Request flags: written by the processor (1), made or marked used for this frame (2).
constexpr uint32_t kCpuWritten = 1;
constexpr uint32_t kGpuWritten = 2;

// Returns null when there is no cache, the acquire fails or it yields no buffer. In those cases
// the write pointer is not touched, so the caller has to set it beforehand.
K4GFXBuffer* AcquireBlockBuffer(GFXFrameContext& context, uint32_t format, uint32_t flags, uint32_t usage,
                                uint32_t count, void** write) {
    GFXBufferCache* cache = GFXBufferCache::Get();
    if (cache == nullptr) {
        return nullptr;
    }
    GFXBufferCache::BufferKey key;
    key.mFormat = format;
    key.mRequestFlags = flags;
    key.mUsage = usage;
    key.mCount = count;
    GFXBufferCache::BufferResult result;
    if (!cache->AcquireBuffer(context.GetCacheList(), &context, result, key) || result.mpBuffer == nullptr) {
        return nullptr;
    }
    if (write != nullptr) {
        *write = result.mpWrite;
    }
    return result.mpBuffer;
}

// Gathers every resource before linking anything, so a failure returns null and leaves both lists
// of the record unchanged. For 100 records it asks for 200 record elements, 500 argument words and
// 100 instance start words.
ShadowBatchBlock* NewBlock(LightFrameContext& record, RenderSceneView& owner, GFXFrameContext& context,
                           uint32_t capacity) {
    // Fetched first, so that no buffers are requested when the culling program is not available.
    K4EffectCacheProgram* program =
        PostStageProgram(owner, eEffectType_CS_CullShadowCasters, "LightManager_ShadowCulling");
    if (program == nullptr) {
        return nullptr;
    }
    void* records = nullptr;
    // Two four-word elements per record.
    K4GFXBuffer* batchData = AcquireBlockBuffer(context, kWord4Format, kCpuWritten,
                                                eGFXBufferUsage_ShaderResource, 2 * capacity, &records);
    K4GFXBuffer* indirect = AcquireBlockBuffer(context, kWordFormat, kGpuWritten,
                                               eGFXBufferUsage_UnorderedAccess | eGFXBufferUsage_IndirectArgs,
                                               ShadowBatchAllocator::kArgumentWords * capacity, nullptr);
    K4GFXBuffer* instanceStart = AcquireBlockBuffer(
        context, kWordFormat, kGpuWritten, eGFXBufferUsage_ShaderResource | eGFXBufferUsage_UnorderedAccess,
        capacity, nullptr);
    void* memory = owner.GetHeap().Alloc(sizeof(ShadowBatchBlock), alignof(ShadowBatchBlock));
    if (batchData == nullptr || records == nullptr || indirect == nullptr || instanceStart == nullptr ||
        memory == nullptr) {
        return nullptr;
    }
    // Allocate relies on a newly constructed block having a used count of zero.
    auto* block = new (memory) ShadowBatchBlock();
    block->mpOwner = &owner;
    block->mpRecords = static_cast<uint8_t*>(records);
    block->mCapacity = capacity;
    // Records past the used count read as empty batches (no primitives) to the culling.
    std::memset(block->mpRecords, 0, static_cast<size_t>(capacity) * ShadowBatchAllocator::kRecordBytes);
    block->mRequest.mpView = &owner;
    block->mRequest.mpBatchData = batchData;
    block->mRequest.mpIndirectDraw = indirect;
    block->mRequest.mpInstanceStart = instanceStart;
    block->mRequest.mpProgram = program;
    block->mpNext = record.mpShadowBatchBlocks;
    record.mpShadowBatchBlocks = block;
    // The request is a member of the block, so this second list points into the block's own memory
    // and is valid only as long as that memory. Each list has its own next pointer.
    block->mRequest.mpNext = record.mpShadowCullRequests;
    record.mpShadowCullRequests = &block->mRequest;
    return block;
}

} // namespace

// On failure the range is left in its default state. On success the caller owns the records from
// the returned pointer on and still has to fill them.
bool ShadowBatchAllocator::Allocate(LightFrameContext& record, RenderSceneView& owner,
                                    GFXFrameContext& context, uint32_t count, ShadowBatchRange& out) {
    out = ShadowBatchRange();
    // The buffers' element counts (five words a record) stay within 32 bits.
    if (count == 0 || count > kMaxRecords) {
        return false;
    }
    ShadowBatchBlock* block = record.mpShadowBatchBlocks;
    // Takes the first block of the same view with enough room left; a run is never split over two
    // blocks. The used count never exceeds the capacity, so the unsigned subtraction cannot wrap.
    while (block != nullptr && (block->mpOwner != &owner || block->mCapacity - block->mUsed < count)) {
        block = block->mpNext;
    }
    if (block == nullptr) {
        // A small request gets a block of the minimum size and leaves room for later ones; a
        // larger one gets a block of exactly its own size, which is full at once.
        block = NewBlock(record, owner, context, std::max(kMinBlockRecords, count));
        if (block == nullptr) {
            return false;
        }
    }
    // With 10 records used, a request for 6 starts at record 10: argument offset 50, counted in
    // words rather than bytes, and first instance 10. The used count then becomes 16.
    out.mpRecords = block->mpRecords + static_cast<size_t>(block->mUsed) * kRecordBytes;
    out.mpIndirectDraw = block->mRequest.mpIndirectDraw;
    out.mpInstanceStart = block->mRequest.mpInstanceStart;
    out.mArgumentOffset = block->mUsed * kArgumentWords;
    out.mFirstInstance = block->mUsed;
    out.mCount = count;
    block->mUsed += count;
    // Rounded up so that a partly filled last group is still dispatched. The request is already in
    // the cull list, so it is updated in place and covers all records taken so far.
    block->mRequest.mGroupCount = (block->mUsed + kGroupSize - 1) / kGroupSize;
    return true;
}

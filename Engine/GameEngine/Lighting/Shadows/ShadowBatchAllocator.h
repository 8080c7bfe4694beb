// ShadowBatchAllocator: room for the cull records of the shadow batches meshes draw into the
// shadow views culled on the GPU (views of kinds 2 and 4). Each record (32 bytes: the batch's
// world bounding sphere, its first index, primitive count, base vertex and index count) is
// written by the mesh while it records its draws; a compute dispatch of CS_CullShadowCasters then
// turns record g into the indirect draw arguments at words 5g to 5g + 4 (index count, instance
// count, first index, base vertex, first instance) and the instance-start word g, and the mesh's
// shadow draw of that batch reads its arguments from there.
//
//   block of one owner view: | records 0 .. used-1 (CPU-written, cleared up to capacity) |
//   indirect draw buffer:    | 5 words per record |    instance-start buffer: | 1 word per record |
//
// Records are handed out in consecutive runs from blocks of at least 512 records; each block
// serves one owner view and queues one culling request on the frame's light record when it is
// made, whose thread-group count follows the block's used count (64 records per group).
//
// Invariants: a block's used count never passes its capacity; the request of a block names the
// block's buffers and its owner; blocks are only made while the culling program is ready, so that
// no draw reads arguments that no dispatch writes.
// Lifetime: blocks and requests live on the owner view's frame heap; the buffers come from the
// buffer cache for one frame. Threads: main thread, while the frame's objects record their draws.
#pragma once

#include <cstdint>

class GFXFrameContext;
class K4EffectCacheProgram;
class K4GFXBuffer;
class RenderSceneView;
struct LightFrameContext;

// One queued dispatch of CS_CullShadowCasters: the owning view (whose compute pass takes it), the
// three buffers it binds and its thread-group count.
struct ShadowCullRequest {
    ShadowCullRequest* mpNext = nullptr;
    RenderSceneView* mpView = nullptr;
    // sBufferMeshBounds, sBufferIndirectArgs and sBufferStartInstance.
    K4GFXBuffer* mpBatchData = nullptr;
    K4GFXBuffer* mpIndirectDraw = nullptr;
    K4GFXBuffer* mpInstanceStart = nullptr;
    uint32_t mGroupCount = 0;
    K4EffectCacheProgram* mpProgram = nullptr;
};

struct ShadowBatchBlock {
    ShadowBatchBlock* mpNext = nullptr;
    RenderSceneView* mpOwner = nullptr;
    ShadowCullRequest mRequest;
    // The mapped records (kRecordBytes each).
    uint8_t* mpRecords = nullptr;
    uint32_t mUsed = 0;
    uint32_t mCapacity = 0;
};

// A run of records handed out: where to write them, the buffers the draws read, the first
// record's index (also its first word in the instance-start buffer and, times 5, in the indirect
// draw buffer) and the count.
struct ShadowBatchRange {
    uint8_t* mpRecords = nullptr;
    K4GFXBuffer* mpIndirectDraw = nullptr;
    K4GFXBuffer* mpInstanceStart = nullptr;
    uint32_t mArgumentOffset = 0;
    uint32_t mFirstInstance = 0;
    uint32_t mCount = 0;
};

class ShadowBatchAllocator {
public:
    static constexpr uint32_t kRecordBytes = 32;
    static constexpr uint32_t kArgumentWords = 5;
    static constexpr uint32_t kMinBlockRecords = 512;
    static constexpr uint32_t kGroupSize = 64;
    // The most records one call takes.
    static constexpr uint32_t kMaxRecords = 1u << 24;

    // count consecutive records for owner's shadow draws: from the first block of owner with room
    // for them, else from a new block of max(512, count) records prepended to the record's chain
    // (its buffers taken from the buffer cache for context's frame, its records cleared, its
    // request queued). False, with out empty, for no records or more than kMaxRecords, without the cache or
    // the culling program, or when memory ran out.
    static bool Allocate(LightFrameContext& record, RenderSceneView& owner, GFXFrameContext& context,
                         uint32_t count, ShadowBatchRange& out);
};

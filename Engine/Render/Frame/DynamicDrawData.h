// Dynamic draw data: reusable vertex states for geometry written anew every frame (debug lines
// and triangles, text quads, generated lines, particles). Each DynamicDrawData record is a
// vertex state with its vertex buffer and, optionally, its own 16-bit index buffer, sized with
// head-room. A frame's DynamicDrawList takes records by layout and size (the pool's, or new
// ones), writes this frame's contents into frame-local memory the frame context uploads, and
// hands all of them back with Return when the frame or pass is finished. Records unused for a
// long time are destroyed by trimming: the render thread trims records 900 frames old after
// each frame, and the graphics memory release frees records at least 8 frames old.
//
// Capacities: (4 x count) div 3 rounded up to a multiple of 16, at least 16 (a request for 0
// gets 16), worked out in 64 bits; a request whose capacity or buffer size does not fit 32
// bits is refused and draws nothing. Index mode: 0 no indices, 1 the shared quad index buffer
// (set by the render utility, SetUtilityStreams), 2 an own index buffer.
//
// Invariants: a record is pooled (in the pool's list, oldest returned first), taken (in exactly
// one list, for one frame) or destroyed. A record holds one reference on its vertex state, its
// vertex buffer and its own index buffer. The pool's count is the length of its list.
//
// Lifetime: the pool exists from Create (graphics start-up) to Destroy (graphics shut-down);
// Clear empties it at shut-down. A record's frame-local memory is valid only for the frame
// that took it.
//
// Threads: Acquire, Return and the trims take the pool's lock (a critical section, spin count
// 4000); records are made and destroyed outside it. Lists belong to one frame and are not
// locked. Create, Clear, Destroy and SetUtilityStreams run with the render thread parked.
#pragma once

#include "Render/Device/K4GFXVertexState.h"

#include <atomic>
#include <cstdint>

class GFXFrameContext;
class K4GFXBuffer;

// One pooled buffer set. Allocated from the engine's size-class pools.
struct DynamicDrawData {
    DynamicDrawData* mpOlder = nullptr;
    DynamicDrawData* mpNewer = nullptr;
    K4GFXBuffer* mpVertexBuffer = nullptr;
    // The record's own index buffer (index mode 2), else null.
    K4GFXBuffer* mpIndexBuffer = nullptr;
    K4GFXVertexState* mpVertexState = nullptr;
    int32_t mIndexMode = 0;
    int32_t mInstanced = 0;
    uint32_t mLayoutHash = 0;
    // The frame number of the frame that last took it.
    int32_t mLastUsedFrame = 0;
    uint32_t mVertexCapacity = 0;
    uint32_t mIndexCapacity = 0;
    // Bytes of its vertex and index buffers, counted by trimming.
    uint64_t mBytes = 0;
    uint8_t mbGPUWritten = 0;
};

struct DynamicDrawRequest {
    // Vertex attribute records {format, attribute, index}, interleaved in this order.
    const K4GFXVertexState::AttributeDesc* mpAttributes = nullptr;
    // The graphics layer's bookkeeping category of the buffers (0 from the utility requests);
    // this engine's buffers carry no category, so nothing stores it.
    int32_t mBufferCategory = 0;
    int32_t mIndexMode = 0;
    // 1: the quad-corner stream of the render utility is added as a second stream, and the
    // first stream is marked as stepping per instance (its attributes carry 1).
    int32_t mInstanced = 0;
    // HashUInt32Triples over the attribute records.
    uint32_t mLayoutHash = 0;
    int32_t mAttributeCount = 0;
    uint32_t mVertexCount = 0;
    // Indices wanted (index mode 2 only; other modes take none).
    uint32_t mIndexCount = 0;
    // The buffers are filled on the GPU, not written by the CPU.
    uint8_t mbGPUWritten = 0;
};

struct DynamicDrawResult {
    K4GFXVertexState* mpVertexState = nullptr;
    K4GFXBuffer* mpVertexBuffer = nullptr;
    K4GFXBuffer* mpIndexBuffer = nullptr;
    // This frame's memory for the vertices and indices (CPU-written records only).
    void* mpVertices = nullptr;
    uint16_t* mpIndices = nullptr;
    uint32_t mVertexStride = 0;
    uint32_t mVertexCapacity = 0;
    uint32_t mIndexCapacity = 0;
};

// The records one frame (or pass) took, oldest first. Destroying a list returns its records.
struct DynamicDrawList {
    int32_t mCount = 0;
    DynamicDrawData* mpOldest = nullptr;
    DynamicDrawData* mpNewest = nullptr;

    DynamicDrawList() = default;
    ~DynamicDrawList() { Return(); }
    DynamicDrawList(const DynamicDrawList&) = delete;
    DynamicDrawList& operator=(const DynamicDrawList&) = delete;

    // Takes the pooled record of the request's layout, index mode, instancing and GPU writing
    // with the smallest vertex capacity that holds the request (the newest of equals), or makes
    // one; links it as the list's newest, marks it used in context's frame and fills result.
    // Records match by layout hash and also by vertex size, so that a hash left 0 or two
    // layouts hashing alike never hand out a record whose vertices are smaller than the
    // request's attributes take.
    // False (result empty, nothing taken) without a pool, for a request whose capacities or
    // buffer sizes do not fit 32 bits, without attributes (or with more than a vertex state
    // holds), when the render utility's shared streams it needs are missing, or when the frame's
    // memory for the CPU-written contents ran out (the record then stays on the list).
    bool Acquire(GFXFrameContext& context, DynamicDrawResult& result, const DynamicDrawRequest& request);
    // A request of the utility vertex layout kind (0-13): CPU-written, not instanced, category
    // 0, no indices beyond those of index mode 1. False for another kind.
    bool AcquireForLayout(GFXFrameContext& context, DynamicDrawResult& result, int32_t layoutKind,
                          uint32_t vertexCount, int32_t indexMode);
    // The same with an own index buffer of indexCount indices (index mode 2).
    bool AcquireIndexedForLayout(GFXFrameContext& context, DynamicDrawResult& result, int32_t layoutKind,
                                 uint32_t vertexCount, uint32_t indexCount);
    // Hands every record to the pool, after its newest (destroys them without a pool), and
    // empties the list.
    void Return();
    // Checks the list's links and count and that each record holds its vertex state, its
    // vertex buffer and (index mode 2 only) its own index buffer.
    void Validate() const;

private:
    // The request of a utility layout kind, CPU-written and not instanced; false for another kind.
    bool AcquireLayoutRequest(GFXFrameContext& context, DynamicDrawResult& result, int32_t layoutKind,
                              uint32_t vertexCount, int32_t indexMode, uint32_t indexCount);
};

class DynamicDrawPool {
public:
    DynamicDrawPool() = delete;

    // Minimum ages of the two trims.
    static constexpr int32_t kUnusedAge = 900;
    static constexpr int32_t kFreeMemoryAge = 8;

    // Makes the pool when there is none.
    static void Create();
    // Destroys every pooled record and the pool.
    static void Destroy();
    // Destroys every pooled record and keeps the pool.
    static void Clear();
    static bool Exists();

    // Destroys pooled records, oldest first, whose age (frame - last used frame, as a signed
    // 32-bit value) is at least minimumAge; with a budget other than 0 it stops at the first
    // record reached once the bytes counted are at least the budget. Returns the bytes freed.
    static uint64_t Trim(int32_t frame, int32_t minimumAge, uint64_t budget);
    // Trim with age 900 and no budget: the render thread, once per executed frame.
    static uint64_t TrimUnused(int32_t frame);
    // Trim at the render thread's frame counter with age 8: the graphics memory release.
    static uint64_t FreeMemory(uint64_t budget);

    // The render utility's shared quad index buffer (index mode 1) and its quad-corner vertex
    // state (instanced records); null clears them. Borrowed: the utility keeps them alive
    // while they are set.
    static void SetUtilityStreams(K4GFXBuffer* quadIndices, K4GFXVertexState* quadCorners);

    // Checks, under the pool's lock, the pool's list as DynamicDrawList::Validate checks a
    // list: links, the count its length, each record's buffers. Any thread.
    static void Validate();

    // Pooled records.
    static int32_t GetCount();
    // Records alive (pooled or taken), over every pool there has been.
    static int32_t GetLiveRecordCount();
};

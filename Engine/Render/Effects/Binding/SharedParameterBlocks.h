// SharedParameterBlocks: keeps one copy of each distinct 128-byte data block of effect
// parameter 4 (BufferInstance) in a slot of a large parameter buffer, so that draws carrying
// identical per-object data bind the same constants. Slots are found again by a hash of their
// bytes and reference counted by the users holding a slot handle.
//
// Invariants: a slot is in use exactly while its count is above 0, and then its hash and bytes
// are those of the data stored in it and the map holds one entry {hash -> block, slot} for it;
// a free slot has hash 0 and sits on its block's free chain. Data are identified by their bytes:
// on a hash hit the stored bytes are compared, and different data with the same hash take a
// slot of their own. A slot whose count falls to 0 while a recorded frame that binds it may not
// have executed yet is pending: it keeps its hash, bytes and map entry (a user of the same data
// takes it up again) and joins the free chain only once the graphics sweep's horizon reaches
// the newest frame that bound it, so no queued frame sees its contents replaced.
//
// Lifetime: one global object between Create (engine start-up) and Destroy (shut-down), which
// drops the manager's reference of every block's buffer. Threads: the main thread (the mesh
// instances acquire and release while the frame is built).
#pragma once

#include <cstdint>
#include <memory>

class EffectParameterGroup;
class GFXFrameContext;

// What a user holds: the block id and slot index, (-1, -1) when empty.
struct SharedParameterSlot {
    int16_t mBlock = -1;
    int16_t mSlot = -1;
    bool IsEmpty() const { return mBlock < 0; }
};

class SharedParameterBlocks {
public:
    // The pools: effect parameter 4's, and parameter 27's, which is only released against.
    enum Pool : int32_t { ePool_Instance = 0, ePool_MaterialTool = 1 };
    static constexpr int32_t kSlotsPerBlock = 256;
    static constexpr uint32_t kDataBytes = 128;

    static bool Create();
    static void Destroy();
    static SharedParameterBlocks* Get();

    // Releases what handle held (as bound up to context's frame), then finds or stores data
    // (128 bytes) in a slot of the instance pool, uploading it through context when it is new;
    // counts the use, stores the slot in handle and binds the slot's range for parameter 4 on
    // binder. False, leaving the handle empty and binding nothing, when no slot could be stored
    // or uploaded.
    bool Acquire(SharedParameterSlot& handle, EffectParameterGroup& binder, GFXFrameContext& context,
                 const void* data);
    // Drops handle's use of its slot; always leaves handle empty. At count 0 the slot is freed
    // once the frames up to lastBoundFrame (the newest that bound it through this handle; 0:
    // none) have executed.
    void Release(int32_t pool, SharedParameterSlot& handle, uint32_t lastBoundFrame = 0);

    // FNV-1 over the bytes, starting from 0.
    static uint32_t Hash(const void* data, uint32_t bytes);
    // The slot stride in 32-bit words: parameter 4's size rounded up to 64.
    static uint32_t GetStrideWords();

    int32_t GetBlockCount(int32_t pool) const;
    // The use count of a slot; 0 for a slot or block that does not exist.
    int32_t GetUseCount(int32_t pool, const SharedParameterSlot& slot) const;
    // Slots at count 0 still waiting for the frames that bound them.
    int32_t GetPendingCount(int32_t pool) const;
    // Entries of the queue those slots wait in (stale ones included until they are settled).
    int32_t GetPendingQueueLength(int32_t pool) const;

    struct Local;

private:
    SharedParameterBlocks();
    ~SharedParameterBlocks();
    std::unique_ptr<Local> mpLocal;
};

// GFXBufferCache: keeps one-frame GPU resources (dynamic buffers, streaming parameter buffers,
// dynamic textures) after use
// and hands them to later requests with the same description once the GPU has finished the
// frame that used them. Free entries sit in a hash table of 10177 buckets; entries handed out
// belong to the requesting frame's list; a retired frame's entries that the GPU may still read
// wait in a ring of 8 slots, each closed by a frame with a higher fence and released once the
// GPU has passed the slot's highest fence.
//
// Parameter buffers, which every frame takes, must not make the cache grow in steady frames
// when a load spike puts more frames in flight: each size is kept at RenderThread::kRecycleDepth
// times the most buffers of the size one frame took, and as soon as a frame takes more, the
// missing ones are made at once, free for the frames to come. Free ones are handed out oldest
// first, so that all of them circulate and have made their device buffers by the time a deeper
// pipeline needs them.
//
// Invariants: an entry is in exactly one place (a bucket, a frame list or a ring slot); the
// open write slot is never released (its entries return one retired frame late); at most 7
// slots are closed at once, and reusing an occupied slot is a fault (the render thread keeps
// at most three frames in flight).
//
// Lifetime: one global instance, Create at graphics start-up, Destroy at shut-down (releases
// every free entry). Threads: any thread acquires (the main thread, usually), the render thread
// returns and releases; everything under the cache's lock, device creation outside it.
#pragma once

#include "Core/Symbol.h"

#include <cstdint>

class GFXFrameContext;
class K4EffectParameterBuffer;
class K4GFXBuffer;
class K4Texture;
template <typename T>
struct InvariantTestAccess;

class GFXBufferCache {
public:
    static constexpr uint32_t kBucketCount = 10177;
    static constexpr int32_t kRingSlots = 8;

    struct Entry;
    // The entries one frame took, returned together when the frame retires.
    struct FrameList {
        Entry* mpFirst = nullptr;
        Entry* mpLast = nullptr;
        uint32_t mFrameNumber = 0;
    };

    // Request flags: bit 0 asks for CPU data to write (a write pointer; the value 1 alone makes
    // the buffer a CPU-written dynamic one, else a GPU-only one), bit 1 that the buffer be made
    // or marked used for this frame.
    struct BufferKey {
        uint32_t mFormat = 0;
        uint32_t mRequestFlags = 0;
        uint32_t mUsage = 0;
        uint32_t mCount = 0;
        uint32_t mStride = 0;
    };
    struct BufferResult {
        K4GFXBuffer* mpBuffer = nullptr;
        void* mpWrite = nullptr;
    };
    struct ParameterBufferResult {
        K4EffectParameterBuffer* mpBuffer = nullptr;
        void* mpWrite = nullptr;
        int32_t mWords = 0;
    };
    // Dimension kind 0 two-dimensional, 2 three-dimensional.
    struct TextureKey {
        uint32_t mKind = 0;
        uint32_t mFormat = 0;
        uint32_t mSamplerWord = 0;
        uint32_t mWidth = 0;
        uint32_t mHeight = 0;
        uint32_t mDepth = 1;
    };

    static bool Create();
    static void Destroy();
    static GFXBufferCache* Get();

    // context (may be null) receives the upload of the CPU data asked for.
    bool AcquireBuffer(FrameList& frame, GFXFrameContext* context, BufferResult& out, BufferKey key);
    // A parameter buffer of exactly words 32-bit words (a rewritten, streaming one), with
    // context's dynamic data for all of it as the write pointer. False when words x 4 bytes
    // does not fit a buffer or the frame's data ran out (the entry still belongs to frame).
    bool AcquireParameterBuffer(FrameList& frame, GFXFrameContext& context, ParameterBufferResult& out,
                                uint32_t words);
    // The frame context's parameter-buffer source: a buffer from the global cache for the
    // context's own list.
    static bool ParameterBufferSource(GFXFrameContext& context, uint32_t words,
                                      K4EffectParameterBuffer*& buffer, void*& data);
    bool AcquireTexture(FrameList& frame, K4Texture*& out, const TextureKey& key, const char* name);
    void ReturnFrameList(FrameList& frame, uint32_t fence);
    void ReleaseCompleted(uint32_t completed);
    void ReturnFrameListNow(FrameList& frame);
    // Frees free entries, least recently used first, until about bytes were freed; returns the
    // bytes freed.
    uint64_t ReleaseMemory(uint64_t bytes);

    // The last-used frame of the least recently used free entry; false when none is free.
    bool GetOldestFreeFrame(uint32_t& frame) const;
    int32_t GetFreeCount() const;
    int32_t GetClosedSlotCount() const { return mClosedSlots; }

    static uint32_t HashKey(int32_t kind, const void* key, uint32_t bytes);

    // Checks, under the cache's lock, what the table and the ring show of the invariants above:
    // each free entry in the bucket of its hash and the free count their number, the closed
    // slots those from the read slot up to the open one and no more than 7, their fences
    // rising, every other slot empty. The frame lists belong to their frames and are not
    // walked. Any thread.
    void Validate() const;

    // The table and ring, defined in the source file.
    struct Local;

private:
    friend struct InvariantTestAccess<GFXBufferCache>;
    GFXBufferCache();
    ~GFXBufferCache();
    Local* mpLocal;
    int32_t mClosedSlots = 0;
};

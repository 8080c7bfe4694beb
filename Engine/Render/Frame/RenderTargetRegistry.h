// RenderTargetRegistry: the render-target ids of one frame build. Passes name targets by id;
// ids 0 to 69 are the fixed targets, every id from 70 on a temporary made for this frame only
// (a render-texture view's texture and its intermediates, post-effect intermediates). The
// registry records each temporary's description and name and counts the reads of every id.
// Fixed ids are described from the fixed target table at the frame's viewport size and render
// scale, once the frame builder gave them (SetFixedTargetViewport).
//
// Some targets are not the pool's: a temporary may be bound to a texture someone else owns (a
// render-texture view's texture), a fixed id may be given an outside texture for this frame,
// and a temporary may carry an outside use counter, raised at once and lowered by the render
// thread when the frame's targets are let go, so that its owner knows a queued frame still
// reads it.
//
// Invariants: temporaries are numbered 70, 71, ... in creation order with no gaps, and the
// k-th node of the list has id 70 + k; ids not handed out, -1 and out-of-range ids are ignored
// by every operation (no effect, false or zero).
//
// Lifetime: the registry and everything it allocates (nodes, names) live on the frame's
// LinearHeap and are gone when the heap is reset; temporaries cannot be freed one by one.
// Threads: the thread building the frame (the main thread) only.
#pragma once

#include "Core/Math/Color.h"

#include <atomic>
#include <cstdint>

class GFXFrameContext;
class K4Texture;
class LinearHeap;
struct RenderPassTargets;
template <typename T>
struct InvariantTestAccess;

// A render target's description (copied by value).
struct RenderTargetDescription {
    // 1: a plain 2D target.
    int32_t mKind = 1;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mDepth = 1;
    int32_t mArraySize = 1;
    // 0 asks for the full chain.
    int32_t mMipCount = 1;
    // A surface format code; -1 none.
    int32_t mFormat = -1;
    int32_t mSampleCountField = 1;
    float mScale = 0.0f;
    // 0 one sample, 1 two, 2 four, 3 eight, 4 sixteen.
    int32_t mSampleLevel = 0;
    Color mClearColor;
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;
    int32_t mUsage = 3;
    int32_t mPlacement = -1;
};

class RenderTargetRegistry {
public:
    // The first id of the temporaries; below it, the fixed targets.
    static constexpr int32_t kFirstTemporaryId = 70;
    // The longest name, terminator included; longer names are cut.
    static constexpr int32_t kMaxNameLength = 1024;

    // heap: the frame heap every node and name comes from; it outlives the registry.
    explicit RenderTargetRegistry(LinearHeap& heap) : mpHeap(&heap) {}
    RenderTargetRegistry(const RenderTargetRegistry&) = delete;
    RenderTargetRegistry& operator=(const RenderTargetRegistry&) = delete;

    // A new temporary with a copy of description (a mip count of 0 becomes the full chain for
    // its size in format 10); -1 when the heap has no memory.
    int32_t AllocateRenderTarget(const RenderTargetDescription& description);
    // Shorthands over a default 2D description (one mip, one sample, clear depth 1, usage 3).
    int32_t AllocateRenderTarget2D(int32_t width, int32_t height, int32_t format, int32_t placement);
    int32_t AllocateRenderTarget2DSampled(int32_t width, int32_t height, int32_t format,
                                          int32_t sampleCountField);
    // As AllocateRenderTarget, with counter (which outlives every frame that may name it)
    // raised by one at once; the frame's table lowers it again when the frame ends. A null
    // counter makes a plain temporary.
    int32_t AllocateCountedRenderTarget(std::atomic<int32_t>* counter,
                                        const RenderTargetDescription& description);
    // A temporary bound to texture, which its owner keeps alive until the frame has executed;
    // the texture is never handed to the pool. context (may be null) records the texture's use
    // in the frame being built. -1 for a null texture.
    int32_t AllocateTextureRenderTarget(GFXFrameContext* context, K4Texture* texture,
                                        const RenderTargetDescription& description);
    // Binds texture to the fixed id for this frame (the last call wins) and raises the id's use
    // count by one; context (may be null) records the texture's use in the frame. Temporaries,
    // ids out of range and a null texture are ignored.
    void RegisterRenderTargetTexture(GFXFrameContext* context, int32_t id, K4Texture* texture);
    // The texture bound to id (fixed or temporary), or null for a pool target.
    K4Texture* GetRenderTargetTexture(int32_t id) const;
    // The temporary's outside use counter, or null.
    std::atomic<int32_t>* GetRenderTargetCounter(int32_t id) const;
    // Lowers every outside use counter once: for a frame whose table could not be built (the
    // table lowers them otherwise).
    void LowerCounters() const;
    // Formats a name (printf rules, cut at kMaxNameLength - 1 characters) onto the heap for the
    // temporary id; fixed ids and ids not handed out stay unnamed.
    void NameRenderTarget(int32_t id, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The temporary's name, or null.
    const char* GetRenderTargetName(int32_t id) const;
    // The viewport size and render scale the fixed ids are described for this frame. Until it
    // is given (or with a side of 0) fixed ids are not described.
    void SetFixedTargetViewport(int32_t width, int32_t height, float renderScale);
    // The stored description of temporary id, or for a fixed id its entry of the fixed target
    // table resolved for the fixed-target viewport: the size rule of the table, its format,
    // clear values and sample level, one mip when the entry asks for one, else its mip count
    // when it is below the full chain, else the full chain. False for a fixed id without an
    // entry (63, 64, a table not built) or before the viewport was given, and for ids not
    // handed out.
    bool DescribeRenderTarget(RenderTargetDescription& out, int32_t id) const;
    // The size of id at mip: each level halves both sides, a half below 2 becoming 1.
    bool GetRenderTargetSize(int32_t id, int32_t mip, int32_t& width, int32_t& height) const;
    // Raises the read count of id (fixed or temporary).
    void AddRenderTargetUse(int32_t id);
    // The same for the eight colour targets and the depth target of set (-1 entries skipped).
    void AddTargetSetUses(const RenderPassTargets& set);
    // The largest width and the largest height among set's colour and depth targets, each at
    // its mip; 0 x 0 when none is described.
    void GetTargetSetSize(const RenderPassTargets& set, int32_t& width, int32_t& height) const;
    // The clear colour of the last described colour target, the clear depth and stencil of the
    // depth target (the defaults 0, 1.0 and 0 where there is none).
    void GetTargetSetClearValues(const RenderPassTargets& set, Color& color, float& depth,
                                 int32_t& stencil) const;
    // The depth target's sample level when it is described, else the last described colour
    // target's, else 0.
    int32_t GetTargetSetSampleLevel(const RenderPassTargets& set) const;
    int32_t GetRenderTargetUseCount(int32_t id) const;
    // The read count is above 0: the target is produced in this frame.
    bool IsRenderTargetUsed(int32_t id) const;

    // The next id to hand out; every id below it is valid.
    int32_t GetNextId() const { return mNextId; }
    int32_t GetTemporaryCount() const { return mNextId - kFirstTemporaryId; }

    // Checks the invariant above: the k-th node has id 70 + k, the list holds every id handed
    // out and ends at the last node.
    void Validate() const;

private:
    friend struct InvariantTestAccess<RenderTargetRegistry>;
    struct Node {
        Node* mpNext = nullptr;
        const char* mpName = nullptr;
        int32_t mId = -1;
        RenderTargetDescription mDescription;
        std::atomic<int32_t>* mpCounter = nullptr;
        K4Texture* mpTexture = nullptr;
        int32_t mUseCount = 0;
    };

    Node* FindNode(int32_t id) const;

    LinearHeap* mpHeap;
    int32_t mFixedWidth = 0;
    int32_t mFixedHeight = 0;
    float mRenderScale = 1.0f;
    int32_t mFixedUseCounts[kFirstTemporaryId] = {};
    K4Texture* mpFixedTextures[kFirstTemporaryId] = {};
    Node* mpFirst = nullptr;
    Node* mpLast = nullptr;
    int32_t mNextId = kFirstTemporaryId;
};

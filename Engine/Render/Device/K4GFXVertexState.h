// K4GFXVertexState: the buffers and vertex attribute layout of a mesh (or of dynamic geometry)
// as one graphics resource: up to 4 index buffers, up to 32 vertex buffers and up to 32
// attributes, each naming its semantic, format, vertex buffer and byte offset; and, for every
// index buffer, the vertex layout record programs bind by (with its hash).
//
// Invariants: every attribute in use names a vertex buffer below mVertexBufferCount and a
// format 0-42; the counts stay within 4, 32 and 32; the state holds one reference on each of
// its buffers and on its parent. A state read from a file is checked against these before
// anything is made of it (a bad one fails its read).
//
// Lifetime: a graphics resource. Letting go of the last reference keeps everything: frames in
// flight may still draw with the state and have its input layouts bound. The destructor, run by
// the render thread's sweep once no frame in flight used the state (draws stamp it with their
// frame through MarkUsed), releases the input layouts and drops the buffer and parent references.
// Threads: reading and derivation on the main thread or loading threads; the buffers' device
// creation runs as part of the read (device creation is thread-safe).
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Render/Device/JobOwner.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Effects/VertexFormats.h"

#include <cstdint>

class K4GFXVertexState : public K4GFXResource {
    // The parent and the creation job that MarkUsed reads every frame a state draws follow
    // the base's last-used frame, so that the stamp and the test share the state's first lines.
    K4GFXVertexState* mpParent = nullptr;

public:
    JobOwner mJobOwner;
    static constexpr uint32_t kMaxIndexBuffers = 4;
    static constexpr uint32_t kMaxVertexBuffers = 32;
    static constexpr uint32_t kMaxAttributes = 32;

    // One attribute to add to an interleaved buffer.
    struct AttributeDesc {
        int32_t mFormat = 4;
        int32_t mAttribute = -1;
        int32_t mAttributeIndex = 0;
    };

    K4GFXVertexState();
    ~K4GFXVertexState() override;

    uint32_t mVertexCountPerInstance = 0;
    uint32_t mIndexBufferCount = 0;
    uint32_t mVertexBufferCount = 0;
    uint32_t mAttributeCount = 0;
    GFXPlatformAttributeParams mAttributes[kMaxAttributes];

    static void DescribeMeta(MetaClassBuilder<K4GFXVertexState>& meta);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);

    // Told when a state lets its buffers go (its release or destruction), so that device
    // objects made for it (the effect cache's input layouts) go too; any thread. Null: none.
    using ReleaseHook = void (*)(const K4GFXVertexState* state);
    static void SetReleaseHook(ReleaseHook hook);
    // Tells the release hook that state's device objects are stale (a buffer of it got a new
    // device buffer), keeping the state's buffers.
    static void ReleaseDeviceObjects(const K4GFXVertexState* state);

    static K4GFXVertexState* CreateDerived(K4GFXVertexState* parent);
    int32_t AddAttribute(int32_t semantic, int32_t index);
    int32_t AddVertexBuffer(K4GFXBuffer* buffer);
    void SetIndexBuffer(uint32_t slot, K4GFXBuffer* buffer);
    K4GFXBuffer* AddInterleavedBuffer(uint32_t count, const AttributeDesc* attributes, int32_t attributeCount,
                                      int32_t resourceUsage, int32_t carried, uint32_t usage,
                                      int32_t* outSlots);
    int32_t AddConstantAttribute(const AttributeDesc& attribute, const float values[4]);
    int32_t CloneAttribute(int32_t semantic, int32_t index, int32_t newSemantic, int32_t newIndex);
    void MergeFrom(const K4GFXVertexState& other);
    void CompactVertexBuffers();
    int32_t FindAttributeSlot(int32_t semantic, int32_t index) const;
    // The vertex buffer feeding semantic/index; null when the state lacks the input.
    K4GFXBuffer* FindInputBuffer(int32_t semantic, int32_t index) const;
    int32_t FindAttributeWithUsage(uint32_t usage, int32_t semantic, int32_t index) const;
    K4GFXBuffer* FindBufferWithUsage(uint32_t usage, int32_t semantic, int32_t index) const;
    uint64_t GetSizeInBytes() const;
    uint32_t GetMaxVertexCount() const;
    void RebuildLayouts();
    // Raises the last-used frame and answers whether this state or a parent still waits for
    // its buffers' creation (a non-zero result is retried). Inline: every frame stamps every
    // state it draws with, and nearly always finds the creation of the state and its parents
    // finished.
    bool MarkUsed(uint32_t frameNumber) {
        SetLastUsedFrame(frameNumber);
        for (const K4GFXVertexState* state = this; state != nullptr; state = state->mpParent) {
            if (state->mJobOwner.IsRunning() || state->mJobOwner.GetResult() != 0) {
                return RetryPendingCreation();
            }
        }
        return false;
    }
    // The rest of MarkUsed once a state of the chain was found waiting: retries the failed
    // creations of every waiting state of the chain; true.
    bool RetryPendingCreation();
    bool RetryFailedBuffers();

    K4GFXBuffer* GetIndexBuffer(uint32_t slot) const {
        return slot < kMaxIndexBuffers ? mIndexBuffers[slot] : nullptr;
    }
    K4GFXBuffer* GetVertexBuffer(uint32_t slot) const {
        return slot < kMaxVertexBuffers ? mVertexBuffers[slot] : nullptr;
    }
    K4GFXVertexState* GetParent() const { return mpParent; }
    // The layout of index buffer slot and its hash (0 when the slot has no layout).
    const GFXPlatformVertexLayout& GetLayout(uint32_t slot) const {
        return mLayouts[slot % kMaxIndexBuffers];
    }
    uint64_t GetLayoutHash(uint32_t slot) const { return mLayoutHashes[slot % kMaxIndexBuffers]; }

private:
    void ReleaseReferences();

    K4GFXBuffer* mIndexBuffers[kMaxIndexBuffers] = {};
    K4GFXBuffer* mVertexBuffers[kMaxVertexBuffers] = {};
    GFXPlatformVertexLayout mLayouts[kMaxIndexBuffers];
    uint64_t mLayoutHashes[kMaxIndexBuffers] = {};
};
ENGINE_TYPE_NAME(K4GFXVertexState);

template <>
struct PtrTraits<K4GFXVertexState> : PtrHookGFXResource<K4GFXVertexState> {};

// EffectParameterGroup: the compact block in which a draw hands its shader parameters to the
// render thread. A group is laid out once from the set of effect parameter ids it will carry,
// then filled by binders, one call per parameter; the program binding reads it.
//
// Block layout (offsets in 32-bit words from the block start):
//   word 0            total size in words (low 16 bits) | entry count (high 16 bits)
//   words 1 .. count  one entry per id, ascending: slot offset (16 bits) | id (8) | kind (8)
//   (padding to the largest slot alignment)
//   slots             four words each, two 8-byte halves, at the entry's offset
//
// Binding kinds and their halves:
//   0 nothing bound
//   1 range of a constant buffer       {K4EffectParameterBuffer*, word offset (64-bit)}
//   2 constants in CPU memory          {data pointer, size in words (int32)}
//   3 buffer                           {binding value (64-bit), K4GFXBuffer*}
//   4 texture with its view request    {view request value (64-bit), K4Texture*}
//   5 render texture                   {reference (64-bit), render-texture index (int32)}
//   6 writable render texture          the same
//
// Invariant: entries are in ascending id order and every slot lies inside the block; a binder
// for an id the group does not hold changes nothing.
//
// Lifetime: usually in a frame's heap, gone with its reset. Threads: built on the main thread
// or by a render job of one frame, read by the render thread after submission; never written
// by two threads at once.
#pragma once

#include "Render/Effects/EffectParameters.h"

#include <cstdint>

class BinaryBuffer;
class CVAllocator;
class GFXFrameContext;
class K4EffectParameterBuffer;
class K4GFXBuffer;
class K4Texture;

enum EffectBindingKind : uint8_t {
    eEffectBinding_None = 0,
    eEffectBinding_ConstantRange = 1,
    eEffectBinding_CPUConstants = 2,
    eEffectBinding_Buffer = 3,
    eEffectBinding_Texture = 4,
    eEffectBinding_RenderTexture = 5,
    eEffectBinding_WritableRenderTexture = 6,
};

// The renderer's table of texture bindings for ids 61-151 (entry i holds id 61 + i).
struct EffectTextureBindings {
    struct Entry {
        int32_t mKind = eEffectBinding_None;
        uint64_t mFirst = 0;
        uint64_t mSecond = 0;
    };
    Entry mEntries[kEffectParameterTextureCount];
};

// The frame's list of the render textures its parameter groups read or write: one node per
// render-texture binding (kinds 5 and 6), newest first, with the owner that bound it. Nodes
// come from the frame's heap and live as long as the frame; one thread adds at a time.
struct RenderTextureUse {
    RenderTextureUse* mpNext = nullptr;
    const void* mpOwner = nullptr;
    int32_t mViewIndex = -1;
};
struct RenderTextureUseList {
    RenderTextureUse* mpHead = nullptr;
    int32_t mCount = 0;
};

// What ComputeLayout works out for a mask: ids and slot offsets (relative to the slots' start),
// header words, total words and the largest slot alignment in words.
struct EffectParameterGroupLayout {
    int32_t mCount = 0;
    uint8_t mIds[kEffectParameterCount] = {};
    uint16_t mSlotOffsets[kEffectParameterCount] = {};
    int32_t mHeaderWords = 0;
    int32_t mTotalWords = 0;
    int32_t mAlignment = 1;
};

class EffectParameterGroup {
public:
    struct Entry {
        uint16_t mSlotOffset;
        uint8_t mId;
        uint8_t mKind;
    };
    struct Slot {
        uint64_t mFirst;
        uint64_t mSecond;
    };

    // The size (words) and alignment (words) of the slot of a parameter; a Slot (four words
    // aligned to two) by default. Tests may lay out larger shapes; a shape smaller or less
    // aligned than a Slot is raised to one, since every binder writes a whole Slot.
    using SlotShape = void (*)(int32_t id, int32_t& words, int32_t& alignment);

    // Lays out the ids of mask; returns the block size in bytes (total words x 4, aligned to
    // the largest alignment x 4).
    static uint32_t ComputeLayout(EffectParameterGroupLayout& layout, const EffectParameterMask& mask,
                                  SlotShape shape = nullptr);
    // Writes the header of layout into block, every entry of kind 0.
    static EffectParameterGroup* WriteHeader(void* block, const EffectParameterGroupLayout& layout);
    // A group for mask from heap (null when it cannot be had); every kind 0, slots zeroed.
    static EffectParameterGroup* AllocateForMask(CVAllocator& heap, const EffectParameterMask& mask);
    // The same in buffer, whose contents it replaces.
    static EffectParameterGroup* AllocateInBuffer(BinaryBuffer& buffer, const EffectParameterMask& mask);
    // A group of the one parameter id.
    static EffectParameterGroup* AllocateSingle(CVAllocator& heap, int32_t id);
    // A 16-byte aligned copy of group (total size x 4 bytes).
    static EffectParameterGroup* Copy(CVAllocator& heap, const EffectParameterGroup& group);

    uint32_t GetTotalWords() const { return mHeader & 0xFFFF; }
    uint32_t GetEntryCount() const { return mHeader >> 16; }
    const Entry& GetEntry(uint32_t index) const { return Entries()[index]; }
    Slot& GetSlot(const Entry& entry) { return *reinterpret_cast<Slot*>(Words() + entry.mSlotOffset); }
    const Slot& GetSlot(const Entry& entry) const {
        return *reinterpret_cast<const Slot*>(Words() + entry.mSlotOffset);
    }
    // The entry of id, or null.
    const Entry* FindEntry(int32_t id) const;
    int32_t GetKind(int32_t id) const;

    // --- Binders (an id the group does not hold changes nothing) ---

    void SetConstantBuffer(int32_t id, K4EffectParameterBuffer* buffer, uint64_t wordOffset);
    // Space for words constants (0: the parameter's size) for this frame: from the frame heap
    // as kind 2 when draws upload their constants through pooled uniform buffers, else a range
    // of the frame's constant space as kind 1. Returns where to write them, or null.
    void* AllocateConstants(GFXFrameContext& context, int32_t id, uint32_t words);
    void SetBuffer(int32_t id, K4GFXBuffer* buffer, uint64_t value);
    void SetTexture(int32_t id, K4Texture* texture, uint64_t value);
    void SetRenderTexture(int32_t id, uint64_t reference, int32_t index, bool writable);
    // Each texture entry takes the table entry of its id: kinds 4-6 with their values, any other
    // kind becomes 0. Entries of other ids are untouched.
    void CopyTextureBindings(const EffectTextureBindings& bindings);
    // Every constant-buffer entry whose word offset is not negative becomes kind 1 {buffer,
    // baseOffset + offset}; outPointers[id] = basePointer + offset words (null without one).
    void BindConstantRanges(K4EffectParameterBuffer* buffer, void* basePointer, void* outPointers[],
                            const int32_t wordOffsets[], uint64_t baseOffset);
    // The same entries become kind 2 over data: each one's size reaches the next such entry's
    // offset, the last one's totalWords.
    void BindCPUConstants(void* data, void* outPointers[], const int32_t wordOffsets[], uint32_t totalWords);
    // Where to write the constants of id this frame: new dynamic data for a kind 1 entry's
    // buffer (uploaded at its word offset when the frame executes), a kind 2 entry's pointer,
    // else null.
    void* GetWritePointer(GFXFrameContext& context, int32_t id);
    void ClearBinding(int32_t id);
    // Raises the last-used frame of the buffers (kinds 1, 3) and textures (kind 4) bound.
    void MarkResourcesUsed(GFXFrameContext& context);
    // Adds the view index of every render-texture entry (kinds 5 and 6), in entry order, with
    // owner to list, its nodes from heap. False when the heap ran out (the entries before stay
    // listed).
    bool CollectRenderTextures(CVAllocator& heap, const void* owner, RenderTextureUseList& list) const;

private:
    uint32_t* Words() { return &mHeader; }
    const uint32_t* Words() const { return &mHeader; }
    Entry* Entries() { return reinterpret_cast<Entry*>(&mHeader + 1); }
    const Entry* Entries() const { return reinterpret_cast<const Entry*>(&mHeader + 1); }
    Entry* Find(int32_t id);

    uint32_t mHeader;
};

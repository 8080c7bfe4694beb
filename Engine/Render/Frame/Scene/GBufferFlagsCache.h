// GBufferFlagsCache: maps the 32-bit light words of the meshes a scene draws into the G-buffer
// to small indices for one frame. Draws carry the index; the cache's GPU buffer holds, at each
// index, the light word it stands for, and the G-buffer resolve reads it there.
//
// Invariants: index 0 is never given out (it means "no cache") and word 0 of the buffer stays
// 0; indices 1 .. kMaxIndex are given in order of first lookup, each word at most once; once
// they are all given, a new word answers 0 (the draw goes without flags) rather than wrapping.
// The lookup is an open-addressing table of kSlotCount slots (a slot with index 0 is empty),
// which never fills: it holds at most kMaxIndex words.
//
// Lifetime: made on the frame-building heap, once per scene record and frame; the buffer
// belongs to the buffer cache's frame list. Threads: the main thread while the frame is built.
#pragma once

#include <cstdint>

class GFXBufferCache;
class GFXFrameContext;
class K4GFXBuffer;
class LinearHeap;

class GBufferFlagsCache {
public:
    static constexpr uint32_t kSlotCount = 997;
    static constexpr uint32_t kWordCount = 128;
    static constexpr uint32_t kMaxIndex = kWordCount - 1;

    // A cache on heap with its buffer from cache (null: the global one) for context's frame,
    // the buffer's words cleared. Null without a context, when heap has no memory or the
    // buffer could not be had.
    static GBufferFlagsCache* Create(LinearHeap& heap, GFXFrameContext* context, GFXBufferCache* cache);
    // A cache over words (kWordCount of them, cleared here) with no device buffer: the lookup
    // alone.
    explicit GBufferFlagsCache(uint32_t* words, K4GFXBuffer* buffer = nullptr);

    // The index of lightWord, given the next free index on its first lookup; 0 when all are
    // given.
    uint8_t GetIndex(uint32_t lightWord);

    K4GFXBuffer* GetBuffer() const { return mpBuffer; }
    const uint32_t* GetWords() const { return mpWords; }
    // The indices given so far.
    uint32_t GetCount() const { return mNextIndex - 1u; }

private:
    struct Slot {
        uint32_t mLightWord;
        uint8_t mIndex;
    };

    K4GFXBuffer* mpBuffer;
    uint32_t* mpWords;
    Slot mSlots[kSlotCount];
    uint32_t mNextIndex = 1;
};

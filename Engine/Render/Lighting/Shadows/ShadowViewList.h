// ShadowViewList: the shadow views (or passes) an object is drawn into in one frame, with the
// culling node of each, kept in chunks of four entries on the frame heap. The newest chunk is
// first; a full first chunk gets a new chunk in front of it.
//
// Invariant: mFirstCount is the number of entries used in mpFirst (1 to 4 once anything was
// appended, 0 for an empty list); every chunk behind the first is full.
// Lifetime: the chunks live on the frame heap and die with its reset; the header belongs to its
// object's per-frame record. Threads: the main thread while the frame is built.
#pragma once

#include <cstdint>

class LinearHeap;

struct ShadowViewEntry {
    // The shadow view or pass the object is drawn into.
    void* mpViewOrPass = nullptr;
    // The object's culling node for it.
    void* mpCullNode = nullptr;
    uint32_t mZero = 0;
};

struct ShadowViewChunk {
    static constexpr int32_t kEntryCount = 4;
    ShadowViewEntry mEntries[kEntryCount];
    ShadowViewChunk* mpNext = nullptr;
};

struct ShadowViewList {
    int32_t mFirstCount = 0;
    ShadowViewChunk* mpFirst = nullptr;

    // A zeroed entry: the next one of the first chunk, or the first of a new chunk taken from
    // heap and linked in front. Null, with the list unchanged, when heap has no memory.
    ShadowViewEntry* Append(LinearHeap& heap);
    // Calls fn(entry) for every entry, newest chunk first, each chunk's in order.
    template <class Fn>
    void ForEach(Fn&& fn) const {
        int32_t used = mFirstCount;
        for (const ShadowViewChunk* chunk = mpFirst; chunk != nullptr; chunk = chunk->mpNext) {
            for (int32_t i = 0; i < used; ++i) {
                fn(chunk->mEntries[i]);
            }
            used = ShadowViewChunk::kEntryCount;
        }
    }
};

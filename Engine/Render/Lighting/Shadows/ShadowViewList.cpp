/*
 * Hands out entries one at a time, taking another chunk from the heap when the first is missing or
 * full.
 */
#include "Render/Lighting/Shadows/ShadowViewList.h"

#include "Core/Memory/LinearHeap.h"

#include <new>

ShadowViewEntry* ShadowViewList::Append(LinearHeap& heap) {
    if (mpFirst == nullptr || mFirstCount >= ShadowViewChunk::kEntryCount) {
        void* memory = heap.Alloc(sizeof(ShadowViewChunk), alignof(ShadowViewChunk));
        if (memory == nullptr) {
            return nullptr;
        }
        auto* chunk = new (memory) ShadowViewChunk();
        // Linked only once the allocation has succeeded, so a failure leaves the list intact.
        chunk->mpNext = mpFirst;
        mpFirst = chunk;
        mFirstCount = 0;
    }
    ShadowViewEntry* entry = &mpFirst->mEntries[mFirstCount++];
    *entry = ShadowViewEntry();
    return entry;
}

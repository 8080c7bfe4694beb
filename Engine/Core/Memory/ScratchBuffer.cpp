/*
 * Hands out one temporary block at a time and records in mMark which source must take it back.
 * Alloc tries the calling thread's scratch area, then the engine heap, and sets the fields only on
 * success. Free picks the way back by the mark's sign and resets the fields, so the buffer can be
 * used again.
 */
#include "Core/Memory/ScratchBuffer.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/MemoryCategory.h"
#include "Core/Thread/ThreadScratch.h"

void* ScratchBuffer::Alloc(int32_t size, int32_t alignment) {
    if (mpData != nullptr || size <= 0) {
        return nullptr;
    }
    const uint64_t align = alignment > 0 ? static_cast<uint64_t>(alignment) : 1;
    // Read before the allocation moves the top, so that restoring it gives back the whole block.
    const int32_t mark = ThreadScratchGetMark();
    void* block = ThreadScratchAlloc(static_cast<uint64_t>(size), align);
    if (block != nullptr) {
        mMark = mark;
    } else {
        block = HeapAllocAligned(static_cast<uint64_t>(size), AllocRequest{eMemoryCategory_Temporary, align});
        mMark = -1;
        if (block == nullptr) {
            return nullptr;
        }
    }
    mpData = block;
    mSize = size;
    return block;
}

void ScratchBuffer::Free() {
    if (mpData == nullptr) {
        return;
    }
    // Mark 0 is a real scratch position, so only a negative mark means the heap.
    if (mMark < 0) {
        EngineHeap::Free(mpData);
    } else {
        ThreadScratchSetMark(mMark);
    }
    mpData = nullptr;
    mSize = 0;
    mMark = -1;
}

void ScratchBuffer::Validate() const {
    ENGINE_VALIDATE_CHECK((mpData == nullptr) == (mSize == 0) && mSize >= 0,
                          "the data is null exactly when empty");
    ENGINE_VALIDATE_CHECK(mMark >= -1 && (mpData != nullptr || mMark == -1), "an empty buffer has mark -1");
    if (mMark >= 0) {
        const ThreadScratchArea* area = ThreadScratchGetArea();
        ENGINE_VALIDATE_CHECK(area != nullptr && area->mpBase != nullptr &&
                                  static_cast<uint64_t>(mMark) <= area->mTop &&
                                  static_cast<unsigned char*>(mpData) >= area->mpBase + mMark &&
                                  static_cast<unsigned char*>(mpData) + mSize <= area->mpBase + area->mTop,
                              "a scratch block lies between its mark and the thread's top");
    }
}

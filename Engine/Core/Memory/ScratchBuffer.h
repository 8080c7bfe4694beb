// ScratchBuffer: a temporary block for the calling thread, cut from its scratch area when it
// fits and taken from the engine heap otherwise. Freeing a scratch block sets the thread's
// scratch top back to the mark saved before it was taken, which also releases every scratch
// block taken after it: the scratch buffers of a thread are freed in the reverse order of
// their allocation.
//
// Invariant: data is null exactly when the buffer is empty; the mark is -1 for a heap block
// and for an empty buffer, else the thread's scratch top before the block was taken.
//
// Threads: a stack object of one thread; it must be freed on the thread that allocated it.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>

class ScratchBuffer {
public:
    ScratchBuffer() = default;
    ~ScratchBuffer() { Free(); }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    // A block of size bytes at a multiple of alignment (a power of two; 0 or less counts as
    // 1), or null when the buffer already holds a block, size is 0 or less, or both the
    // scratch area and the heap refuse.
    void* Alloc(int32_t size, int32_t alignment);
    // Gives the block back; nothing when empty.
    void Free();

    void* GetData() const { return mpData; }
    int32_t GetSize() const { return mSize; }
    int32_t GetMark() const { return mMark; }

    // Validating builds: checks the invariant above; a block of the scratch area must lie
    // between the mark and the calling thread's top. On the thread that allocated it.
    void Validate() const;

private:
    void* mpData = nullptr;
    int32_t mSize = 0;
    int32_t mMark = -1;
};

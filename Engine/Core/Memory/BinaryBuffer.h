// BinaryBuffer: an owned block of raw bytes from the engine heap (texture and mesh data,
// event payloads, save data), copied by value. In a stream it is an int32 byte count
// followed by exactly that many bytes.
//
// Invariant: the data pointer is null exactly when the size is 0; a failed allocation leaves
// the buffer empty.
//
// Threads: unsynchronised; one thread uses a buffer at a time.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>

class BinaryBuffer {
public:
    BinaryBuffer() = default;
    // Copies the source's bytes; stays empty when the block cannot be allocated.
    BinaryBuffer(const BinaryBuffer& other);
    BinaryBuffer(BinaryBuffer&& other) noexcept { Swap(other); }
    // Copies the source's bytes; on allocation failure the buffer is left empty.
    BinaryBuffer& operator=(const BinaryBuffer& other);
    BinaryBuffer& operator=(BinaryBuffer&& other) noexcept;
    ~BinaryBuffer() { Clear(); }

    // Frees the block; the buffer becomes empty.
    void Clear();
    // Replaces the contents with size bytes at a multiple of alignment (a power of two; 0 or
    // less counts as 16), copied from source or zero-filled when source is null. Size 0
    // empties the buffer and succeeds. False, leaving the buffer empty, for a negative size
    // or when the block cannot be allocated. The source may lie inside the current block.
    bool SetData(int32_t size, const void* source, int32_t alignment);
    // Exchanges the contents of two buffers.
    void Swap(BinaryBuffer& other) noexcept;
    // Sets every byte to value; nothing when empty.
    void Fill(uint8_t value);

    void* GetData() { return mpData; }
    const void* GetData() const { return mpData; }
    int32_t GetDataSize() const { return mDataSize; }

    // Validating builds: checks the invariant above, and that the block holds the size.
    void Validate() const;

private:
    friend struct InvariantTestAccess<BinaryBuffer>;

    void* mpData = nullptr;
    int32_t mDataSize = 0;
};

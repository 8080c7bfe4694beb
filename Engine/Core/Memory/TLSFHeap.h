// TLSFHeap: one TLSF pool over a block its owner supplies, with a count of the bytes in
// use. The asynchronous-loading heap and the script small-block heap are built on it; each
// owner falls back to the engine heap when an allocation here returns null.
//
// Accounting: used bytes starts at 8 (the pool's own overhead) and counts every live block
// as its usable size + 16; with no live block it is 8 again.
//
// Lifetime: constructed empty, set up once with Init; the block stays the owner's and must
// outlive the heap. Threads: no lock of its own; every owner calls it under its own lock.
#pragma once

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/Tlsf.h"

#include <cstdint>

class TLSFHeap {
public:
    TLSFHeap() = default;
    // Ends the use of the block (under AddressSanitizer: unpoisons it for its owner).
    ~TLSFHeap();
    TLSFHeap(const TLSFHeap&) = delete;
    TLSFHeap& operator=(const TLSFHeap&) = delete;

    // Creates the pool over [start, end), which must be 8-byte aligned and large enough
    // for the control structure and a pool. False when TLSF refuses the memory: the heap
    // then stays empty and every allocation returns null.
    bool Init(int32_t id, void* start, void* end);

    // Null when size is 0 or no free block fits.
    void* Alloc(uint64_t size);
    // An alignment of 8 or less is Alloc; one that is not a power of two gets null.
    void* AllocAligned(uint64_t alignment, uint64_t size);
    // Null block: Alloc. Size 0: frees and returns null. On failure returns null and the
    // block stays valid and counted.
    void* Realloc(void* block, uint64_t size);
    // Null does nothing.
    void Free(void* block);

    // True when the heap is set up and block lies in [start, end).
    bool Contains(const void* block) const;
    uint64_t GetUsedBytes() const { return mUsedBytes; }
    // Used bytes over pool bytes; 0 before Init.
    float GetFillRatio() const;
    // The usable size of a block of this heap; 0 for null.
    uint64_t GetBlockSize(const void* block) const { return Tlsf::BlockSize(block); }

    // Validating builds: checks the pool's block structure (Tlsf::CheckHeap) and that the
    // used-byte count is that of the live blocks. The owner's lock must be held.
    void Validate() const;

private:
    friend struct InvariantTestAccess<TLSFHeap>;

    // Charged per live block on top of its usable size.
    static constexpr uint64_t kBlockCharge = 16;
    // The count with no live block.
    static constexpr uint64_t kBaseCharge = 8;

    // Validation builds: Validate every kCheckInterval operations.
    static constexpr uint32_t kCheckInterval = 256;
    void MaybeValidate();

    int32_t mId = 0;
    Tlsf::Control* mControl = nullptr;
    uint64_t mPoolBytes = 0;
    uint64_t mUsedBytes = 0;
    const char* mStart = nullptr;
    const char* mEnd = nullptr;
    // Operations since the last full check (validation builds only).
    [[maybe_unused]] uint32_t mOpsSinceCheck = 0;
};

// EngineHeap: the process-wide heap behind the global operator new and delete, the pools'
// pages, the string heap's block and every other allocation not served by a pool.
//
// Every block is preceded by a 16-byte HeapBlockHeader that records where the system block
// starts, the block's alignment and its requested size. The heap keeps an exact count of
// the bytes its callers asked for and hold (blocks handed out minus blocks given back) and a
// budget fixed at its creation from the machine's memory.
//
// Threads: every operation is thread-safe and may run during static initialisation. The
// system allocator beneath is thread-safe by itself, so the heap takes no lock: the byte
// count is kept in per-thread slots that only their own thread writes (see EngineHeap.cpp),
// so threads allocating at once never contend. The heap takes no lock of anyone's, so
// callers may hold their own locks while calling it.
#pragma once

#include <cstddef>
#include <cstdint>

// The header before every block handed out by the engine heap.
//
//   bytes 0..3   raw offset: system block start minus header address (zero or negative)
//   bytes 4..7   guard word 0x8912FEDC, written on every allocation and resize
//   bytes 8..15  requested size (56 bits) | log2 of the alignment (8 bits, the top byte)
struct HeapBlockHeader {
    static constexpr uint32_t kGuard = 0x8912FEDCu;
    static constexpr uint64_t kSizeMask = (uint64_t{1} << 56) - 1;

    int32_t mRawOffset;
    uint32_t mGuard;
    uint64_t mSizeAndAlignment;

    uint64_t GetSize() const { return mSizeAndAlignment & kSizeMask; }
    uint64_t GetAlignment() const { return uint64_t{1} << (mSizeAndAlignment >> 56); }
};
static_assert(sizeof(HeapBlockHeader) == 16);

// The argument of HeapAllocAligned and of the request-taking operator new forms.
struct AllocRequest {
    int32_t mCategory = -1;   // a MemoryCategory; accepted and ignored
    uint64_t mAlignment = 16; // a power of two
};

class EngineHeap {
public:
    // The largest alignment a request may ask for.
    static constexpr uint64_t kMaxAlignment = uint64_t{1} << 30;

    // A block of at least size bytes at a multiple of alignment, or null when the system
    // refuses or the request cannot be met (an alignment that is not a power of two or is
    // above kMaxAlignment, a size at or above 2^56). A refused request leaves the byte
    // count unchanged.
    static void* Alloc(uint64_t size, uint64_t alignment);
    // Gives a block back; null does nothing.
    static void Free(void* block);
    // Changes a block's size, keeping its contents up to the smaller size; null allocates
    // with alignment 8. On failure returns null, leaving the old block and the count as they
    // were.
    static void* Resize(void* block, uint64_t size);
    // The size recorded for the block; 0 for null.
    static uint64_t GetBlockSize(const void* block);
    // The exact sum of the sizes of all live blocks.
    static int64_t GetBytesInUse();
    // The budget: the machine's memory less 512 MiB, within 1 GiB to 12 GiB.
    static uint64_t GetBudget();

    // The high-water mark of one measurement (tests and tools that bound what an operation
    // holds). BeginPeakMeasure starts a measurement at 0; from then on every block handed out
    // adds its size and every block given back (also one made before the measurement)
    // subtracts it, and GetMeasuredPeak is the highest sum reached so far. EndPeakMeasure
    // stops counting and returns that peak. One measurement at a time, for the whole process
    // (blocks of every thread count); while none runs the heap pays one relaxed load per call.
    static void BeginPeakMeasure();
    static int64_t GetMeasuredPeak();
    // The blocks handed out (and blocks resized) since the measurement began: what a steady
    // loop that should allocate nothing expects to read as 0.
    static int64_t GetMeasuredAllocations();
    static int64_t EndPeakMeasure();

    // The budget rule, on its own for tests: queried tells whether the figures are valid.
    static uint64_t ComputeBudget(bool queried, uint64_t totalPhysical, uint64_t totalVirtual);
};

// Alloc(size, request alignment); the category is ignored.
void* HeapAllocAligned(uint64_t size, const AllocRequest& request);

// The categorised and request-taking forms of the global operators. Each returns null on
// exhaustion; the matching delete forms exist for constructors that throw.
void* operator new(std::size_t size, int32_t category) noexcept;
void* operator new[](std::size_t size, int32_t category) noexcept;
void* operator new(std::size_t size, const AllocRequest& request) noexcept;
void* operator new[](std::size_t size, const AllocRequest& request) noexcept;
void operator delete(void* block, int32_t category) noexcept;
void operator delete[](void* block, int32_t category) noexcept;
void operator delete(void* block, const AllocRequest& request) noexcept;
void operator delete[](void* block, const AllocRequest& request) noexcept;

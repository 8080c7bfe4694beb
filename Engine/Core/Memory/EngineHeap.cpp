#include "Core/Memory/EngineHeap.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/MemoryCategory.h"
#include "PlatformMemory.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace {

// The byte count is kept per thread, so that threads allocating at the same time never
// write the same cache line and the count costs no atomic read-modify-write: each thread
// owns one slot (taken on its first allocation, given back when it ends) and is the only
// writer of it. A slot keeps its count when its thread ends; the next owner goes on from
// there, so the sum over all slots (plus the shared count of threads that found no free
// slot, or that allocate after their slot was given back at exit) is always the exact
// number of bytes in use once the writers are quiet. A block freed on another thread than
// the one that made it subtracts from the freeing thread's slot.
constexpr uint32_t kSlotCount = 256;

struct alignas(64) CountSlot {
    std::atomic<int64_t> mBytes{0};  // written only by the owning thread
    std::atomic<uint32_t> mOwned{0}; // 1 while a thread owns the slot
};

constinit CountSlot gSlots[kSlotCount];
constinit std::atomic<int64_t> gSharedBytes{0};
constinit thread_local CountSlot* tpSlot = nullptr;
constinit thread_local bool tbSlotless = false; // no slot free, or the thread is ending

// Gives the thread's slot back when the thread ends.
struct SlotRelease {
    bool mbArmed = false;
    ~SlotRelease() {
        if (tpSlot != nullptr) {
            tpSlot->mOwned.store(0, std::memory_order_release);
            tpSlot = nullptr;
        }
        tbSlotless = true;
    }
};
thread_local SlotRelease tSlotRelease;

void AddBytesInUseSlow(int64_t delta) {
    if (!tbSlotless) {
        for (CountSlot& slot : gSlots) {
            uint32_t expected = 0;
            if (slot.mOwned.load(std::memory_order_relaxed) == 0 &&
                slot.mOwned.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
                tpSlot = &slot;
                tSlotRelease.mbArmed = true; // registers the release at thread exit
                slot.mBytes.store(slot.mBytes.load(std::memory_order_relaxed) + delta,
                                  std::memory_order_relaxed);
                return;
            }
        }
        tbSlotless = true;
    }
    gSharedBytes.fetch_add(delta, std::memory_order_relaxed);
}

inline void AddBytesInUse(int64_t delta) {
    CountSlot* slot = tpSlot;
    if (slot != nullptr) {
        slot->mBytes.store(slot->mBytes.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
        return;
    }
    AddBytesInUseSlow(delta);
}

// The running measurement of BeginPeakMeasure: the sum of sizes handed out less those given
// back since it began, and the highest value that sum reached. Counting only while the flag
// is set keeps the shared cache lines out of the ordinary path.
constinit std::atomic<bool> gbMeasuring{false};
constinit std::atomic<int64_t> gMeasuredBytes{0};
constinit std::atomic<int64_t> gMeasuredPeak{0};
// Blocks handed out (and resizes) since the measurement began.
constinit std::atomic<int64_t> gMeasuredAllocations{0};

void MeasureBytes(int64_t delta, bool allocation) {
    if (!gbMeasuring.load(std::memory_order_relaxed)) {
        return;
    }
    if (allocation) {
        gMeasuredAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    const int64_t now = gMeasuredBytes.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = gMeasuredPeak.load(std::memory_order_relaxed);
    while (now > peak && !gMeasuredPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// 0 until first computed; computing it twice gives the same value, so a race is harmless.
constinit std::atomic<uint64_t> gBudget{0};

void EnsureCreated() {
    if (gBudget.load(std::memory_order_acquire) == 0) {
        PlatformMemoryStatus status;
        const bool queried = PlatformGetMemoryStatus(status);
        gBudget.store(EngineHeap::ComputeBudget(queried, status.mTotalPhysical, status.mTotalVirtual),
                      std::memory_order_release);
    }
}

uint32_t Log2(uint64_t powerOfTwo) {
    return static_cast<uint32_t>(__builtin_ctzll(powerOfTwo));
}

HeapBlockHeader* HeaderOf(const void* block) {
    return reinterpret_cast<HeapBlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                              sizeof(HeapBlockHeader));
}

// Places a block of the given size and alignment inside a system block of size + alignment
// + 15 bytes and writes its header. The block lies at least 16 bytes past the system
// block's start, so the header fits before it.
void* PlaceBlock(void* raw, uint64_t size, uint64_t alignment) {
    const uintptr_t rawAddress = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t blockAddress = (rawAddress + alignment + 15) & ~static_cast<uintptr_t>(alignment - 1);
    HeapBlockHeader* header = reinterpret_cast<HeapBlockHeader*>(blockAddress - sizeof(HeapBlockHeader));
    header->mRawOffset = static_cast<int32_t>(static_cast<intptr_t>(rawAddress) -
                                              static_cast<intptr_t>(reinterpret_cast<uintptr_t>(header)));
    header->mGuard = HeapBlockHeader::kGuard;
    header->mSizeAndAlignment = size | (uint64_t{Log2(alignment)} << 56);
    return reinterpret_cast<void*>(blockAddress);
}

void* RawOf(const HeapBlockHeader* header) {
    return const_cast<char*>(reinterpret_cast<const char*>(header)) + header->mRawOffset;
}

void CheckGuard([[maybe_unused]] const HeapBlockHeader* header) {
    // A wrong guard means the block did not come from this heap or its header was
    // overwritten; going on would corrupt the system heap.
    ENGINE_VALIDATE_CHECK(
        header->mGuard == HeapBlockHeader::kGuard,
        "a block handed back did not come from the engine heap, or its header was overwritten");
}

} // namespace

uint64_t EngineHeap::ComputeBudget(bool queried, uint64_t totalPhysical, uint64_t totalVirtual) {
    constexpr uint64_t kMiB512 = 0x20000000ull;
    constexpr uint64_t kGiB1 = 0x40000000ull;
    constexpr uint64_t kGiB12 = 0x300000000ull;
    if (!queried) {
        return kGiB1;
    }
    const uint64_t memory = totalPhysical < totalVirtual ? totalPhysical : totalVirtual;
    if (memory < kMiB512) {
        return kGiB1;
    }
    uint64_t budget = memory - kMiB512;
    if (budget < kGiB1) {
        budget = kGiB1;
    }
    if (budget > kGiB12) {
        budget = kGiB12;
    }
    return budget;
}

void* EngineHeap::Alloc(uint64_t size, uint64_t alignment) {
    EnsureCreated();
    if (!std::has_single_bit(alignment) || alignment > kMaxAlignment || size > HeapBlockHeader::kSizeMask) {
        return nullptr;
    }
    void* raw = PlatformSystemAlloc(size + alignment + 15);
    if (raw == nullptr) {
        return nullptr;
    }
    void* block = PlaceBlock(raw, size, alignment);
    AddBytesInUse(static_cast<int64_t>(size));
    MeasureBytes(static_cast<int64_t>(size), true);
    return block;
}

void EngineHeap::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    const HeapBlockHeader* header = HeaderOf(block);
    CheckGuard(header);
    const uint64_t size = header->GetSize();
    void* raw = RawOf(header);
    AddBytesInUse(-static_cast<int64_t>(size));
    MeasureBytes(-static_cast<int64_t>(size), false);
    PlatformSystemFree(raw);
}

void* EngineHeap::Resize(void* block, uint64_t size) {
    if (block == nullptr) {
        return Alloc(size, 8);
    }
    if (size > HeapBlockHeader::kSizeMask) {
        return nullptr;
    }
    const HeapBlockHeader* header = HeaderOf(block);
    CheckGuard(header);
    const uint64_t oldSize = header->GetSize();
    const uint64_t alignment = header->GetAlignment();
    void* oldRaw = RawOf(header);
    const uintptr_t oldDelta = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(oldRaw);

    void* raw = PlatformSystemRealloc(oldRaw, size + alignment + 15);
    if (raw == nullptr) {
        return nullptr;
    }
    // The system keeps the contents from the system block's start, so the data now sits at
    // the old distance from the new start; the aligned position may differ (the system
    // block moved to an address of another remainder), so move it there before the header
    // is written over it.
    const uintptr_t rawAddress = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t newAddress = (rawAddress + alignment + 15) & ~static_cast<uintptr_t>(alignment - 1);
    if (newAddress != rawAddress + oldDelta) {
        std::memmove(reinterpret_cast<void*>(newAddress), reinterpret_cast<void*>(rawAddress + oldDelta),
                     static_cast<size_t>(oldSize < size ? oldSize : size));
    }
    void* newBlock = PlaceBlock(raw, size, alignment);
    AddBytesInUse(static_cast<int64_t>(size) - static_cast<int64_t>(oldSize));
    MeasureBytes(static_cast<int64_t>(size) - static_cast<int64_t>(oldSize), true);
    return newBlock;
}

uint64_t EngineHeap::GetBlockSize(const void* block) {
    if (block == nullptr) {
        return 0;
    }
    return HeaderOf(block)->GetSize();
}

int64_t EngineHeap::GetBytesInUse() {
    int64_t total = gSharedBytes.load(std::memory_order_relaxed);
    for (const CountSlot& slot : gSlots) {
        total += slot.mBytes.load(std::memory_order_relaxed);
    }
    return total;
}

void EngineHeap::BeginPeakMeasure() {
    gbMeasuring.store(false, std::memory_order_relaxed);
    gMeasuredBytes.store(0, std::memory_order_relaxed);
    gMeasuredPeak.store(0, std::memory_order_relaxed);
    gMeasuredAllocations.store(0, std::memory_order_relaxed);
    gbMeasuring.store(true, std::memory_order_seq_cst);
}

int64_t EngineHeap::GetMeasuredPeak() {
    return gMeasuredPeak.load(std::memory_order_relaxed);
}

int64_t EngineHeap::GetMeasuredAllocations() {
    return gMeasuredAllocations.load(std::memory_order_relaxed);
}

int64_t EngineHeap::EndPeakMeasure() {
    gbMeasuring.store(false, std::memory_order_seq_cst);
    return gMeasuredPeak.load(std::memory_order_relaxed);
}

uint64_t EngineHeap::GetBudget() {
    EnsureCreated();
    return gBudget.load(std::memory_order_acquire);
}

void* HeapAllocAligned(uint64_t size, const AllocRequest& request) {
    return EngineHeap::Alloc(size, request.mAlignment);
}

void* operator new(std::size_t size, int32_t) noexcept {
    return EngineHeap::Alloc(size, 16);
}
void* operator new[](std::size_t size, int32_t) noexcept {
    return EngineHeap::Alloc(size, 16);
}
void* operator new(std::size_t size, const AllocRequest& request) noexcept {
    return EngineHeap::Alloc(size, request.mAlignment);
}
void* operator new[](std::size_t size, const AllocRequest& request) noexcept {
    return EngineHeap::Alloc(size, request.mAlignment);
}
void operator delete(void* block, int32_t) noexcept {
    EngineHeap::Free(block);
}
void operator delete[](void* block, int32_t) noexcept {
    EngineHeap::Free(block);
}
void operator delete(void* block, const AllocRequest&) noexcept {
    EngineHeap::Free(block);
}
void operator delete[](void* block, const AllocRequest&) noexcept {
    EngineHeap::Free(block);
}

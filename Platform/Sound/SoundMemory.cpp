#include "SoundMemory.h"

#include "SoundCore.h"

#include "Core/Memory/TLSFHeap.h"

#include <cstdlib>
#include <mutex>

namespace SoundMemory {
namespace {

// The pool and its counts; all under gSoundPoolLock.
std::mutex gSoundPoolLock;
TLSFHeap* gSoundPool = nullptr;
alignas(TLSFHeap) unsigned char gSoundPoolStorage[sizeof(TLSFHeap)];
uint64_t gSoundHighest = 0;
// C-heap blocks carry their size in front so that the counts stay right without a pool.
constexpr uint64_t kSoundHeapHeader = 16;
uint64_t gSoundHeapBytes = 0;
std::atomic<bool> gSoundAllocationFailed{false};

// The pool finds a free block by size class, searching from the class above the request's so
// that any block it finds fits. A request whose size sits on a class boundary searches its own
// class, so a large block that was freed can be taken again by a request of the same size:
// sizes of 64 KiB and more are rounded up to a boundary (a 32nd of their power of two).
uint64_t PoolRequestSize(uint64_t size) {
    if (size < (64u << 10)) {
        return size;
    }
    int bit = 63;
    while ((size >> bit) == 0) {
        --bit;
    }
    const uint64_t step = uint64_t{1} << (bit - 5);
    return size > UINT64_MAX - step ? size : (size + step - 1) / step * step;
}

} // namespace

void* Alloc(uint64_t size) {
    if (size == 0) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(gSoundPoolLock);
    void* block = nullptr;
    if (gSoundPool != nullptr) {
        block = gSoundPool->Alloc(PoolRequestSize(size));
        if (block != nullptr && gSoundPool->GetUsedBytes() > gSoundHighest) {
            gSoundHighest = gSoundPool->GetUsedBytes();
        }
    } else if (size < UINT64_MAX - kSoundHeapHeader) {
        void* raw = std::malloc(static_cast<size_t>(size + kSoundHeapHeader));
        if (raw != nullptr) {
            *static_cast<uint64_t*>(raw) = size;
            gSoundHeapBytes += size;
            if (gSoundHeapBytes > gSoundHighest) {
                gSoundHighest = gSoundHeapBytes;
            }
            block = static_cast<unsigned char*>(raw) + kSoundHeapHeader;
        }
    }
    if (block == nullptr) {
        gSoundAllocationFailed.store(true, std::memory_order_release);
    }
    return block;
}

void Free(void* block) {
    if (block == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(gSoundPoolLock);
    if (gSoundPool != nullptr && gSoundPool->Contains(block)) {
        gSoundPool->Free(block);
        return;
    }
    void* raw = static_cast<unsigned char*>(block) - kSoundHeapHeader;
    gSoundHeapBytes -= *static_cast<uint64_t*>(raw);
    std::free(raw);
}

uint64_t GetUsedBytes() {
    std::lock_guard<std::mutex> lock(gSoundPoolLock);
    return gSoundPool != nullptr ? gSoundPool->GetUsedBytes() : gSoundHeapBytes;
}

uint64_t GetHighestBytes() {
    std::lock_guard<std::mutex> lock(gSoundPoolLock);
    return gSoundHighest;
}

void ResetHighestBytes() {
    std::lock_guard<std::mutex> lock(gSoundPoolLock);
    gSoundHighest = gSoundPool != nullptr ? gSoundPool->GetUsedBytes() : gSoundHeapBytes;
}

bool TakeAllocationFailure() {
    return gSoundAllocationFailed.exchange(false, std::memory_order_acq_rel);
}

bool Install(void* pool, uint64_t length) {
    std::lock_guard<std::mutex> lock(gSoundPoolLock);
    if (gSoundPool != nullptr) {
        gSoundPool->~TLSFHeap();
        gSoundPool = nullptr;
    }
    gSoundHighest = 0;
    if (pool == nullptr) {
        return true;
    }
    TLSFHeap* heap = new (gSoundPoolStorage) TLSFHeap();
    char* start = static_cast<char*>(pool);
    if (!heap->Init(0x50, start, start + length)) {
        heap->~TLSFHeap();
        return false;
    }
    gSoundPool = heap;
    gSoundHighest = heap->GetUsedBytes();
    return true;
}

} // namespace SoundMemory

namespace SoundCore {

Result MemoryInitialize(void* pool, uint64_t length) {
    if (pool != nullptr && (length < 0x10000 || (reinterpret_cast<uintptr_t>(pool) & 7) != 0)) {
        return Result::InvalidParam;
    }
    return SoundMemory::Install(pool, length) ? Result::Ok : Result::InvalidParam;
}

Result MemoryGetStats(uint64_t* current, uint64_t* highest) {
    if (current != nullptr) {
        *current = SoundMemory::GetUsedBytes();
    }
    if (highest != nullptr) {
        *highest = SoundMemory::GetHighestBytes();
    }
    return Result::Ok;
}

} // namespace SoundCore

// Thread scratch areas over the calling thread's context.
//
// Alignment is of the block's address, not of its offset: the area itself is only 32-byte
// aligned, so aligning the offset would hand out misaligned blocks for larger alignments.
// For alignments up to 32 the two are the same.
//
// Under AddressSanitizer the bytes from top to the end of the area are poisoned: a block is
// unpoisoned when handed out and poisoned again when a mark set back releases it. Locking
// unpoisons the free space for the owner to write; unlocking leaves it so, because the
// owner may still read what it wrote there until it takes the bytes or sets a mark back.
#include "Core/Thread/ThreadScratch.h"

#include "Core/Memory/AsanPoison.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/MemoryCategory.h"
#include "Core/Thread/Thread.h"

#include <limits>

namespace {

constexpr uint64_t kAreaAlignment = 32;

// Adds to a failure sum, saturating instead of overflowing.
void AddSaturating(int64_t& sum, int64_t bytes) {
    if (__builtin_add_overflow(sum, bytes, &sum)) {
        sum = bytes < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
}

ThreadScratchArea* CurrentArea() {
    ThreadContext* context = Thread::GetCurrentContext();
    return context != nullptr ? &context->mScratch : nullptr;
}

} // namespace

void Validate(const ThreadScratchArea& area) {
    ENGINE_VALIDATE_CHECK(area.mTop <= area.mSize && area.mSize <= kThreadScratchMaxSize,
                          "the top lies in the area, whose size fits 31 bits");
    ENGINE_VALIDATE_CHECK((area.mpBase == nullptr) == (area.mSize == 0),
                          "the base is null exactly when the size is 0");
}

const ThreadScratchArea* ThreadScratchGetArea() {
    return CurrentArea();
}

void ThreadScratchCreate(uint64_t size) {
    if (ThreadScratchArea* area = CurrentArea()) {
        ThreadScratchCreateArea(*area, size);
    }
}

void ThreadScratchCreateArea(ThreadScratchArea& area, uint64_t size) {
    if (area.mpBase != nullptr || size == 0 || size > kThreadScratchMaxSize) {
        return;
    }
    void* block = HeapAllocAligned(size, AllocRequest{eMemoryCategory_Persistent, kAreaAlignment});
    if (block == nullptr) {
        return;
    }
    ENGINE_ASAN_POISON(block, size);
    area.mpBase = static_cast<unsigned char*>(block);
    area.mSize = size;
    area.mTop = 0;
    area.mLocked = false;
}

void ThreadScratchDestroy() {
    if (ThreadScratchArea* area = CurrentArea()) {
        ThreadScratchDestroyArea(*area);
    }
}

void ThreadScratchDestroyArea(ThreadScratchArea& area) {
    if (area.mpBase != nullptr) {
        ENGINE_ASAN_UNPOISON(area.mpBase, area.mSize);
        EngineHeap::Free(area.mpBase);
    }
    area.mpBase = nullptr;
    area.mSize = 0;
    area.mTop = 0;
    area.mLocked = false;
}

void* ThreadScratchAlloc(uint64_t size, uint64_t alignment) {
    ThreadScratchArea* area = CurrentArea();
    if (area == nullptr || area->mpBase == nullptr || area->mLocked) {
        return nullptr;
    }
    if (alignment == 0) {
        alignment = 1;
    }
    if ((alignment & (alignment - 1)) != 0) {
        return nullptr;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(area->mpBase);
    const uintptr_t position = base + area->mTop;
    // The padding up to the next multiple of alignment; computed without forming an address
    // past the area, so a huge alignment cannot wrap.
    const uint64_t padding = (alignment - (position & (alignment - 1))) & (alignment - 1);
    const uint64_t free = area->mSize - area->mTop;
    if (padding > free || free - padding < size) {
        return nullptr;
    }
    const uint64_t offset = area->mTop + padding;
    area->mTop = offset + size;
    ENGINE_ASAN_UNPOISON(area->mpBase + offset, size);
    return area->mpBase + offset;
}

int32_t ThreadScratchGetMark() {
    const ThreadScratchArea* area = CurrentArea();
    return area != nullptr ? static_cast<int32_t>(area->mTop) : 0;
}

void ThreadScratchSetMark(int32_t mark) {
    ThreadScratchArea* area = CurrentArea();
    if (area == nullptr || mark < 0 || static_cast<uint64_t>(mark) > area->mSize) {
        return;
    }
    const uint64_t top = static_cast<uint64_t>(mark);
    if (top < area->mTop) {
        ENGINE_ASAN_POISON(area->mpBase + top, area->mTop - top);
    }
    area->mTop = top;
}

uint32_t ThreadScratchGetFree() {
    const ThreadScratchArea* area = CurrentArea();
    if (area == nullptr || area->mpBase == nullptr || area->mLocked) {
        return 0;
    }
    return static_cast<uint32_t>(area->mSize - area->mTop);
}

void* ThreadScratchLock() {
    ThreadScratchArea* area = CurrentArea();
    if (area == nullptr || area->mpBase == nullptr) {
        return nullptr;
    }
    area->mLocked = true;
    ENGINE_ASAN_UNPOISON(area->mpBase + area->mTop, area->mSize - area->mTop);
    return area->mpBase + area->mTop;
}

void ThreadScratchUnlock() {
    if (ThreadScratchArea* area = CurrentArea()) {
        area->mLocked = false;
    }
}

bool ThreadScratchIsLocked() {
    const ThreadScratchArea* area = CurrentArea();
    return area != nullptr && area->mLocked;
}

void ThreadRecordFailedHeapBytes(int64_t bytes) {
    if (ThreadScratchArea* area = CurrentArea()) {
        AddSaturating(area->mFailedHeapBytes, bytes);
    }
}

void ThreadRecordFailedDeviceBytes(int64_t bytes) {
    if (ThreadScratchArea* area = CurrentArea()) {
        AddSaturating(area->mFailedDeviceBytes, bytes);
    }
}

int32_t ThreadTakeFailedHeapBytes() {
    ThreadScratchArea* area = CurrentArea();
    if (area == nullptr) {
        return 0;
    }
    const int64_t sum = area->mFailedHeapBytes;
    area->mFailedHeapBytes = 0;
    if (sum > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (sum < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(sum);
}

int64_t ThreadTakeFailedDeviceBytes() {
    ThreadScratchArea* area = CurrentArea();
    if (area == nullptr) {
        return 0;
    }
    const int64_t sum = area->mFailedDeviceBytes;
    area->mFailedDeviceBytes = 0;
    return sum;
}

ThreadScratchScope::ThreadScratchScope() : mMark(ThreadScratchGetMark()) {}

ThreadScratchScope::~ThreadScratchScope() {
    ThreadScratchSetMark(mMark);
}

void* ThreadScratchScopeAlloc(ThreadScratchScope&, uint64_t size, uint64_t alignment) {
    return ThreadScratchAlloc(size, alignment);
}

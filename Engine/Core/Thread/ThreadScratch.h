// Thread scratch areas: one linear block of memory per engine thread, from which
// short-lived buffers are cut by moving a top offset up and released by setting a saved
// mark back. Nothing is freed block by block, so releases happen in the reverse order of
// the marks (ScratchBuffer and ThreadScratchScope do this by construction).
//
// Invariant: 0 <= top <= size < 2^31 while the area exists, so every offset and mark fits
// a signed 32-bit value; base is null exactly when size is 0.
//
// Threads: every function acts on the calling thread's context (Thread::GetCurrentContext)
// and takes no lock; an area is used only by its own thread. Like every query of the
// calling thread they bring the thread registry up when it is down. Without a context the
// functions do nothing and return 0 or null. Under AddressSanitizer the free part of an
// area is poisoned, so a block used after its mark was set back is reported.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>

// The scratch record inside a ThreadContext; all zero when the context is made.
struct ThreadScratchArea {
    unsigned char* mpBase = nullptr;
    uint64_t mSize = 0;
    // Offset of the first free byte.
    uint64_t mTop = 0;
    // While set the area refuses allocations: its owner writes into the free space directly.
    bool mLocked = false;
    // Running sums of the sizes of system-memory buffers and of graphics-device resources
    // that graphics code failed to make on this thread; taken by the memory budget report.
    int64_t mFailedHeapBytes = 0;
    int64_t mFailedDeviceBytes = 0;
};

// The largest area a thread may have: offsets and marks are signed 32-bit values.
constexpr uint64_t kThreadScratchMaxSize = 0x7FFFFFFF;

// Validating builds: checks the invariant above.
void Validate(const ThreadScratchArea& area);
// The calling thread's area; null for a thread without a context.
const ThreadScratchArea* ThreadScratchGetArea();

// Gives the calling thread an area of size bytes (32-byte aligned, memory category 1) when
// it has none and size is 1..kThreadScratchMaxSize. When the heap refuses, the thread stays
// without an area and every scratch request falls back (ScratchBuffer takes the heap).
void ThreadScratchCreate(uint64_t size);
// The same for an area that is not the calling thread's (the one Thread::Create makes for a
// thread it has not started yet): gives area a block of size bytes when it has none.
void ThreadScratchCreateArea(ThreadScratchArea& area, uint64_t size);
// Frees the calling thread's area; base, size, top and the lock flag become zero.
void ThreadScratchDestroy();
// Frees the block of an area that belongs to a thread which no longer runs (a context
// given back by the registry) and zeroes its base, size, top and lock flag.
void ThreadScratchDestroyArea(ThreadScratchArea& area);

// A block of size bytes whose address is a multiple of alignment (a power of two; 0 counts
// as 1), or null when the thread has no area, the area is locked, the alignment is not a
// power of two or the block does not fit. A refused request leaves top unchanged. A request
// of 0 bytes succeeds and returns the aligned position.
void* ThreadScratchAlloc(uint64_t size, uint64_t alignment);
// The current top (0 without an area), to be given back to ThreadScratchSetMark.
int32_t ThreadScratchGetMark();
// Sets top back to a mark taken earlier, releasing everything taken since. A mark outside
// 0..size is ignored.
void ThreadScratchSetMark(int32_t mark);
// Bytes between top and the end of the area; 0 when the area is missing or locked.
uint32_t ThreadScratchGetFree();
// Locks the area and returns its first free byte (null without an area): the caller may
// write up to ThreadScratchGetFree() bytes there until it unlocks. Allocations fail
// meanwhile.
void* ThreadScratchLock();
void ThreadScratchUnlock();
bool ThreadScratchIsLocked();

// Adds to the calling thread's failure sums; a sum saturates at the int64 limits.
void ThreadRecordFailedHeapBytes(int64_t bytes);
void ThreadRecordFailedDeviceBytes(int64_t bytes);
// Return the sum recorded since the last take and zero it. The heap sum is reported as a
// 32-bit value and saturates at the int32 limits instead of wrapping.
int32_t ThreadTakeFailedHeapBytes();
int64_t ThreadTakeFailedDeviceBytes();

// Saves the calling thread's top when made and sets it back when destroyed, so that every
// block taken inside the scope is released at its end. Made on the stack; scopes nest.
class ThreadScratchScope {
public:
    ThreadScratchScope();
    ~ThreadScratchScope();
    ThreadScratchScope(const ThreadScratchScope&) = delete;
    ThreadScratchScope& operator=(const ThreadScratchScope&) = delete;

    int32_t GetMark() const { return mMark; }

private:
    int32_t mMark;
};

// ThreadScratchAlloc inside a scope; the block lives until the scope ends.
void* ThreadScratchScopeAlloc(ThreadScratchScope& scope, uint64_t size, uint64_t alignment);

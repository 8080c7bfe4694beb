// ThreadContext: the per-thread record of an engine thread, found through one thread-local
// slot (Thread::GetCurrentContext). It tells engine code which thread it runs on (role and
// flags), names the thread, and holds the thread's 512 thread-local values, its scratch
// area and the ring of temporary number texts.
//
// Invariant: a fresh or given-back context is all zero (role 0, no flags, empty name, no
// scratch area) until the registry or a thread's start fills it; the name is always
// zero-terminated.
//
// Threads: a context is read and written only by the thread it belongs to, except while
// that thread does not run (before its start, after its end, or when a foreign thread's
// pooled context is given back).
#pragma once

#include "Core/Thread/ThreadScratch.h"

#include <cstdint>

// The roles a context can have; Thread::GetCurrentRole reports eThreadRole_None for a thread
// without a context.
enum ThreadRole : int32_t {
    eThreadRole_None = -3,
    eThreadRole_Audio = -2,
    eThreadRole_Other = -1,
    eThreadRole_Main = 0,
    eThreadRole_Render = 1,
};

// Flag bits of a context.
enum ThreadFlags : int32_t {
    eThreadFlag_Main = 1, // set on the main thread's context only
};

struct ThreadContext {
    static constexpr int32_t kSlotCount = 512;
    static constexpr uint64_t kNameSize = 32; // 31 characters and the terminator
    static constexpr uint64_t kNumberTextSize = 64;

    int32_t mRole = 0;
    int32_t mFlags = 0;
    // Thread-local values, zero at start; indices come from Thread::AllocateSlotIndex.
    uint64_t mSlots[kSlotCount] = {};
    char mName[kNameSize] = {};
    ThreadScratchArea mScratch;
    // Storage of the temporary number-to-text functions: the next position in the ring and
    // the ring itself.
    uint64_t mNumberTextPosition = 0;
    char mNumberText[kNumberTextSize] = {};
};

// Validating builds: the name is zero-terminated, only the main thread's context carries the
// main flag, and the scratch area keeps its invariant.
void Validate(const ThreadContext& context);

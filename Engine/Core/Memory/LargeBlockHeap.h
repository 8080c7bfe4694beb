// LargeBlockHeap: the process-wide heap for large, long-lived blocks: one 8 MiB block taken
// from the engine heap at start-up (32-byte aligned) and managed by TLSF. An allocation it
// cannot serve returns null; the caller chooses its fallback.
//
// Invariant: between Create and Destroy every block handed out lies inside the one pool
// block; Destroy with blocks still out keeps nothing of them valid, so their owners must be
// gone first (shut-down destroys it after every subsystem that could hold one).
//
// Threads: Alloc and Free are thread-safe (one critical section, spin count 4000); Create
// and Destroy run on the main thread while no other thread uses the heap.
#pragma once

#include <cstdint>

class LargeBlockHeap {
public:
    static constexpr uint64_t kPoolBytes = 0x800000;
    static constexpr uint64_t kPoolAlignment = 32;

    LargeBlockHeap() = delete;

    // Makes the heap when it does not exist; false when its block could not be had.
    static bool Create();
    static void Destroy();
    static bool Exists();

    // Null for size 0, before Create and when no free block fits.
    static void* Alloc(uint64_t size);
    // Null does nothing; a block of another heap is ignored.
    static void Free(void* block);
    // Bytes in use, as the TLSF heap counts them; 0 without a heap.
    static uint64_t GetUsedBytes();

    // Validating builds: checks the pool (every block inside the one pool block, the count
    // that of the live blocks) under the heap's lock. Any thread.
    static void Validate();
};

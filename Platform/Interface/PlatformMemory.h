// The system allocator beneath the engine heap, and the machine's memory figures.
// Every function here is thread-safe and may be called during static initialisation,
// before main and before any engine object exists; none of them allocates through
// the engine's own operator new.
#pragma once

#include <cstdint>

struct PlatformMemoryStatus {
    uint64_t mTotalPhysical = 0; // bytes of physical memory in the machine
    uint64_t mTotalVirtual = 0;  // bytes of address space a process may use
};

// Fills the figures; false when the system could not tell (the out value is then unchanged).
bool PlatformGetMemoryStatus(PlatformMemoryStatus& out);

// Blocks aligned to 16 bytes, or null. Sizes are 64-bit; a size of 0 yields a distinct block.
void* PlatformSystemAlloc(uint64_t bytes);
// Grows or shrinks a block, keeping its contents from its start; null on failure, when the
// old block stays valid. A null block allocates.
void* PlatformSystemRealloc(void* block, uint64_t bytes);
// Null does nothing.
void PlatformSystemFree(void* block);

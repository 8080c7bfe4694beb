// The system allocator and memory figures over the C library and sysinfo.
#include "PlatformMemory.h"

#include <cstdlib>
#include <sys/resource.h>
#include <sys/sysinfo.h>

bool PlatformGetMemoryStatus(PlatformMemoryStatus& out) {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return false;
    }
    const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    out.mTotalPhysical = static_cast<uint64_t>(info.totalram) * unit;
    // The address space a process may use: the address-space limit when one is set, else
    // the 47-bit user space of x86-64.
    uint64_t virtualBytes = uint64_t{1} << 47;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        virtualBytes = static_cast<uint64_t>(limit.rlim_cur);
    }
    out.mTotalVirtual = virtualBytes;
    return true;
}

void* PlatformSystemAlloc(uint64_t bytes) {
    // malloc returns 16-byte aligned blocks on x86-64 glibc; malloc(0) a distinct block.
    return std::malloc(static_cast<size_t>(bytes == 0 ? 1 : bytes));
}

void* PlatformSystemRealloc(void* block, uint64_t bytes) {
    return std::realloc(block, static_cast<size_t>(bytes == 0 ? 1 : bytes));
}

void PlatformSystemFree(void* block) {
    std::free(block);
}

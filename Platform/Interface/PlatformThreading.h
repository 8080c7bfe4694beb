// Small thread services of the operating system: the calling thread's id and name,
// sleeping and yielding, the processor count and the host name. All are thread-safe.
#pragma once

#include <cstdint>

// An id of the calling thread that is unique among the threads alive in the process.
uint64_t PlatformGetCurrentThreadId();

// Names the calling thread for debuggers and tools; the system keeps 15 bytes, so a longer
// name is cut there.
void PlatformSetCurrentThreadName(const char* name);

// Sleeps at least ms milliseconds; 0 gives the rest of the time slice to another thread.
void PlatformSleep(uint32_t ms);

// Lets another ready thread run on this processor; returns at once when there is none.
void PlatformSwitchToThread();

// One spin-wait hint to the processor (the pause instruction on x86).
inline void PlatformYieldProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The number of logical processors the process may run on; at least 1.
uint32_t PlatformGetProcessorCount();

// Writes the host name, zero-terminated and cut to fit; false (and an empty text when size
// is not 0) when the system could not tell.
bool PlatformGetHostName(char* buffer, uint64_t size);

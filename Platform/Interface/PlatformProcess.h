// The running process as the system describes it.
//
// Threads: any thread.
#pragma once

#include <cstdint>

// The full path of the executable file this process runs, zero-terminated, into buffer
// (capacity bytes). Returns its length without the terminator; 0, with an empty text when
// capacity allows, when the system does not say or the path does not fit.
uint64_t PlatformGetExecutablePath(char* buffer, uint64_t capacity);

// Removes a variable from the process's environment, so that programs started afterwards do
// not inherit it. Nothing when it is not there. Call it while no other thread reads the
// environment.
void PlatformRemoveEnvironmentVariable(const char* name);

// Ends the process at once with exitCode, after flushing the C library's streams, without the
// runtime's exit-time clean-up (exit handlers, destructors of static objects). In builds with
// the leak sanitizer the leak check runs first, as it would at a normal exit: leaks end the
// process with the sanitizer's exit code instead.
[[noreturn]] void PlatformEndProcess(int32_t exitCode);

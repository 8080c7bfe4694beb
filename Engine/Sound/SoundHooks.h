// The engine's hooks under the sound layer: its one memory pool (an 80 MiB block of the
// engine heap), the memory-pressure flag the sound loader reads, and the file hooks that turn
// the layer's file names "<location>/<resource>" (each a Symbol in hexadecimal) into reads of
// the engine's resource locations.
//
// Lifetime: InstallMemoryPool before the first sound system exists, RemoveMemoryPool after the
// last is released; InstallFileSystem after the system is created, RemoveFileSystem after it
// is released.
// Threads: the file hooks run on the layer's file thread and on threads the layer reads files
// from (each unknown thread is registered with the engine once); each open file is used by one
// thread at a time. The pressure flag is atomic: any thread raises it, the audio thread reads
// and lowers it. Install and remove run on the audio thread.
#pragma once

#include "SoundCore.h"

#include <cstdint>

// Takes the pool from the engine heap and hands it to the sound layer; false when the heap
// cannot give it (the layer then keeps the C heap) or it is installed already.
bool InstallMemoryPool();
// Gives the pool back; only after every sound system is released.
void RemoveMemoryPool();
// The sound loader's budget of pool bytes in use.
uint64_t GetMemoryBudget();

bool IsMemoryPressure();
void SetMemoryPressure();
void ClearMemoryPressure();

// Installs the four file hooks on system and starts the list of threads they register.
void InstallFileSystem(SoundCore::System* system);
// Unregisters every thread the hooks registered and frees the list.
void RemoveFileSystem();

namespace SoundHooks {
constexpr uint64_t kPoolBytes = 0x5000000;
constexpr uint64_t kMemoryBudget = 0x4D00000;
// The hooks themselves, for tests of their behaviour without a sound system.
SoundCore::Result OpenFile(const char* name, uint64_t* size, void** handle, void* user);
SoundCore::Result CloseFile(void* handle, void* user);
SoundCore::Result ReadFile(void* handle, void* buffer, uint32_t count, uint32_t* done, void* user);
SoundCore::Result SeekFile(void* handle, uint64_t position, void* user);
// Threads registered by the read hook so far.
int32_t GetRegisteredThreadCount();
} // namespace SoundHooks

// An operating-system thread. It is created suspended behind a start gate: its entry runs
// only after Resume, so the creator can finish setting it up first. The creator owns the
// object, joins it and deletes it; deleting a thread that was never resumed opens the gate
// without running the entry and joins it.
#pragma once

#include <cstdint>

class PlatformThread {
public:
    using Entry = void (*)(void* userData);

    // Creates the thread, suspended. The stack size is raised to the system minimum (0 asks
    // for the system default); the name is given to the new thread (cut to 15 bytes by the
    // system; empty or null leaves it unnamed). Null when no thread could be created.
    static PlatformThread* CreateSuspended(Entry entry, void* userData, uint64_t stackSize, const char* name);

    virtual ~PlatformThread() = default;

    // Opens the start gate; the entry starts running. Further calls do nothing.
    virtual void Resume() = 0;
    // Returns once the thread has ended. Joining twice is harmless. Must follow Resume.
    virtual void Join() = 0;
    // The id the thread reports from PlatformGetCurrentThreadId.
    virtual uint64_t GetThreadId() const = 0;

protected:
    PlatformThread() = default;
    PlatformThread(const PlatformThread&) = delete;
    PlatformThread& operator=(const PlatformThread&) = delete;
};

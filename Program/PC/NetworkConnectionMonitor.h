// NetworkConnectionMonitor: the desktop platform object's network-available flag, kept up to
// date on a thread of its own ("NetConMon"), so that the question "is there a network?" is
// answered at once, without network traffic on the asking thread. The test is a lookup of a
// well-known host name: when the name resolves, the network counts as available. One lookup,
// then a wait of the probe interval on a manual-reset event that Stop sets, so stopping never
// waits out the interval.
//
// The state it works on is the platform object's (Platform_PC's monitor fields); these are the
// operations over it. The monitor can be switched off (headless runs and tests): the thread
// then ends at once, as it does when no resolver or wake event is available, and the flag
// stays false.
//
// Invariant: the flag is false from Start until the first lookup has ended.
//
// Threads: Start and Stop belong to the platform object's thread (the main thread). The flag is
// written only by the monitor thread, the stop request only by the owner; both are single
// relaxed atomics, read without a lock by the other side.
#pragma once

#include "Core/String.h"

#include <cstdint>

class Platform_PC;

class NetworkConnectionMonitor {
public:
    // The resolver and the C library's name-service modules need far more than the system's
    // minimum stack.
    static constexpr int32_t kThreadStackBytes = 1024 * 1024;

    struct Settings {
        // Off: the thread ends at once and the network never counts as available.
        bool mbEnabled = false;
        String mProbeHost;
        // Time between the end of one lookup and the start of the next.
        int32_t miIntervalMs = 1000;
    };

    NetworkConnectionMonitor() = delete;

    // Clears the platform's flag and stop request and starts the thread unless it runs. The
    // platform's resolver (may be null) outlives the thread.
    static void Start(Platform_PC* platform);
    // Wakes the thread, asks it to end and joins it; returns after at most the lookup in
    // progress. Does nothing when no thread runs.
    static void Stop(Platform_PC* platform);

private:
    static void ThreadMain(void* platform);
};

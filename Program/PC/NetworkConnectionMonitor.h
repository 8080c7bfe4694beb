// NetworkConnectionMonitor: keeps a network-available flag up to date on a thread of its own
// ("NetConMon"), so that the question "is there a network?" is answered at once, without
// network traffic on the asking thread. The test is a lookup of a well-known host name: when
// the name resolves, the network counts as available. One lookup, then a wait of the probe
// interval on a manual-reset event that Stop sets, so stopping never waits out the interval.
//
// The monitor can be switched off (headless runs and tests): the thread then ends at once, as
// it does when no resolver or wake event is available, and the flag stays false.
//
// Invariant: the flag is false from Start until the first lookup has ended.
//
// Threads: Start and Stop belong to the owner's thread (the main thread). The flag is written
// only by the monitor thread, the stop request only by the owner; both are single relaxed
// atomics, read without a lock by the other side. IsNetworkAvailable may be asked anywhere.
#pragma once

#include "Core/String.h"
#include "PlatformEvent.h"
#include "PlatformServices.h"

#include <atomic>
#include <cstdint>

class Thread;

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

    NetworkConnectionMonitor();
    // Stops the thread.
    ~NetworkConnectionMonitor();
    NetworkConnectionMonitor(const NetworkConnectionMonitor&) = delete;
    NetworkConnectionMonitor& operator=(const NetworkConnectionMonitor&) = delete;

    // Clears the flag and starts the thread unless it runs. resolver (may be null) outlives
    // the thread.
    void Start(PlatformNameResolver* resolver, const Settings& settings);
    // Wakes the thread, asks it to end and joins it; returns after at most the lookup in
    // progress. Does nothing when no thread runs.
    void Stop();

    bool IsNetworkAvailable() const { return mbNetworkAvailable.load(std::memory_order_relaxed); }

private:
    static void ThreadMain(void* self);

    Thread* mpNetworkMonitorThread = nullptr;
    // 1 asks the thread to end; written by the owner, read by the thread.
    std::atomic<int32_t> mbStopNetworkMonitor{0};
    PlatformEvent mNetworkMonitorWakeEvent;
    // Written by the thread only.
    std::atomic<bool> mbNetworkAvailable{false};
    // Read by the thread; set by Start before the thread begins.
    PlatformNameResolver* mpResolver = nullptr;
    Settings mSettings;
};

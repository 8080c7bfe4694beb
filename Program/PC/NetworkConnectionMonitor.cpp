#include "NetworkConnectionMonitor.h"

#include "Core/Thread/Thread.h"

NetworkConnectionMonitor::NetworkConnectionMonitor() {
    mNetworkMonitorWakeEvent.Create(false);
}

NetworkConnectionMonitor::~NetworkConnectionMonitor() {
    Stop();
}

void NetworkConnectionMonitor::Start(PlatformNameResolver* resolver, const Settings& settings) {
    mbNetworkAvailable.store(false, std::memory_order_relaxed);
    mbStopNetworkMonitor.store(0, std::memory_order_relaxed);
    if (mpNetworkMonitorThread != nullptr) {
        return;
    }
    mpResolver = resolver;
    mSettings = settings;
    mNetworkMonitorWakeEvent.Reset();
    ThreadCreateParams params;
    params.mName = "NetConMon";
    params.mpEntry = &NetworkConnectionMonitor::ThreadMain;
    params.mpUserData = this;
    params.mStackSize = kThreadStackBytes;
    mpNetworkMonitorThread = Thread::Create(params);
}

void NetworkConnectionMonitor::Stop() {
    if (mpNetworkMonitorThread == nullptr) {
        return;
    }
    // The flag goes first: once the event is set every wait returns at once, so a thread that
    // woke before the flag was visible would ask again and again until it was.
    mbStopNetworkMonitor.store(1, std::memory_order_relaxed);
    mNetworkMonitorWakeEvent.Set();
    mpNetworkMonitorThread->Join();
    delete mpNetworkMonitorThread;
    mpNetworkMonitorThread = nullptr;
}

void NetworkConnectionMonitor::ThreadMain(void* self) {
    auto* monitor = static_cast<NetworkConnectionMonitor*>(self);
    // Switched off, or nothing to resolve or wait with: the network layer cannot start, so the
    // thread ends and the flag stays false.
    if (!monitor->mSettings.mbEnabled || monitor->mpResolver == nullptr ||
        !monitor->mNetworkMonitorWakeEvent.IsValid()) {
        return;
    }
    while (monitor->mbStopNetworkMonitor.load(std::memory_order_relaxed) == 0) {
        const bool available = monitor->mpResolver->Resolve(monitor->mSettings.mProbeHost.c_str());
        monitor->mbNetworkAvailable.store(available, std::memory_order_relaxed);
        // A negative time would wait until Stop, 0 would spin: at least a millisecond.
        monitor->mNetworkMonitorWakeEvent.WaitTimeout(
            monitor->mSettings.miIntervalMs > 0 ? monitor->mSettings.miIntervalMs : 1);
    }
}

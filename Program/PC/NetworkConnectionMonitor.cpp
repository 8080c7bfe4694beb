#include "NetworkConnectionMonitor.h"

#include "Core/Thread/Thread.h"
#include "Platform_PC.h"

void NetworkConnectionMonitor::Start(Platform_PC* platform) {
    platform->mbNetworkAvailable.store(false, std::memory_order_relaxed);
    platform->mbStopNetworkMonitor.store(0, std::memory_order_relaxed);
    if (platform->mpNetworkMonitorThread != nullptr) {
        return;
    }
    platform->mNetworkMonitorWakeEvent.Reset();
    ThreadCreateParams params;
    params.mName = "NetConMon";
    params.mpEntry = &NetworkConnectionMonitor::ThreadMain;
    params.mpUserData = platform;
    params.mStackSize = kThreadStackBytes;
    platform->mpNetworkMonitorThread = Thread::Create(params);
}

void NetworkConnectionMonitor::Stop(Platform_PC* platform) {
    if (platform->mpNetworkMonitorThread == nullptr) {
        return;
    }
    // The flag goes first: once the event is set every wait returns at once, so a thread that
    // woke before the flag was visible would ask again and again until it was.
    platform->mbStopNetworkMonitor.store(1, std::memory_order_relaxed);
    platform->mNetworkMonitorWakeEvent.Set();
    platform->mpNetworkMonitorThread->Join();
    delete platform->mpNetworkMonitorThread;
    platform->mpNetworkMonitorThread = nullptr;
}

void NetworkConnectionMonitor::ThreadMain(void* argument) {
    auto* platform = static_cast<Platform_PC*>(argument);
    const Settings& settings = platform->mNetworkMonitorSettings;
    PlatformNameResolver* resolver = platform->mServices.mpResolver;
    // Switched off, or nothing to resolve or wait with: the network layer cannot start, so the
    // thread ends and the flag stays false.
    if (!settings.mbEnabled || resolver == nullptr || !platform->mNetworkMonitorWakeEvent.IsValid()) {
        return;
    }
    while (platform->mbStopNetworkMonitor.load(std::memory_order_relaxed) == 0) {
        const bool available = resolver->Resolve(settings.mProbeHost.c_str());
        platform->mbNetworkAvailable.store(available, std::memory_order_relaxed);
        // A negative time would wait until Stop, 0 would spin: at least a millisecond.
        platform->mNetworkMonitorWakeEvent.WaitTimeout(settings.miIntervalMs > 0 ? settings.miIntervalMs : 1);
    }
}

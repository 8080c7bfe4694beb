// The network monitor over the offline resolver: false until its first lookup has ended,
// following the resolver's answers, off (never asking) unless switched on, and stopping at
// once however long its interval.
#include "PlatformPCTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace platform_test;

// Waits up to ten seconds for a condition the monitor's thread brings about.
template <typename Condition>
bool Eventually(Condition condition) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// An offline resolver whose lookups wait until the test opens its gate.
class GatedResolver final : public PlatformNameResolver_Headless {
public:
    bool Resolve(const char* hostName) override {
        {
            std::unique_lock<std::mutex> lock(mGateMutex);
            ++miWaiting;
            mGateChanged.notify_all();
            mGateChanged.wait(lock, [this] { return mbOpen; });
        }
        return PlatformNameResolver_Headless::Resolve(hostName);
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mGateMutex);
        mbOpen = true;
        mGateChanged.notify_all();
    }
    void WaitForLookup() {
        std::unique_lock<std::mutex> lock(mGateMutex);
        mGateChanged.wait(lock, [this] { return miWaiting > 0; });
    }

private:
    std::mutex mGateMutex;
    std::condition_variable mGateChanged;
    int32_t miWaiting = 0;
    bool mbOpen = false;
};

Platform_PC::Options MonitorOn(int32_t intervalMs) {
    Platform_PC::Options options;
    options.mbNetworkMonitor = true;
    options.mProbeHost = "probe.test";
    options.miProbeIntervalMs = intervalMs;
    return options;
}

TEST(NetworkConnectionMonitor, FalseUntilTheFirstLookupEnds) {
    GatedResolver resolver;
    resolver.SetResolves("probe.test", true);
    PlatformServices services;
    services.mpResolver = &resolver;
    Platform_PC platform(services, MonitorOn(1000));
    resolver.WaitForLookup();
    EXPECT_FALSE(platform.IsConnectedToInternet());
    resolver.Open();
    EXPECT_TRUE(Eventually([&] { return platform.IsConnectedToInternet(); }));
}

TEST(NetworkConnectionMonitor, FollowsTheResolver) {
    PlatformNameResolver_Headless resolver;
    resolver.SetResolves("probe.test", true);
    PlatformServices services;
    services.mpResolver = &resolver;
    Platform_PC platform(services, MonitorOn(2));
    EXPECT_TRUE(Eventually([&] { return platform.IsConnectedToInternet(); }));
    resolver.SetResolves("probe.test", false);
    EXPECT_TRUE(Eventually([&] { return !platform.IsConnectedToInternet(); }));
    resolver.SetResolves("probe.test", true);
    EXPECT_TRUE(Eventually([&] { return platform.IsConnectedToInternet(); }));
}

TEST(NetworkConnectionMonitor, SwitchedOffItNeverAsksAndStaysFalse) {
    PlatformNameResolver_Headless resolver;
    resolver.SetResolves(Platform_PC::kDefaultProbeHost, true);
    PlatformServices services;
    services.mpResolver = &resolver;
    {
        Platform_PC platform(services, Platform_PC::Options()); // off by default
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(platform.IsConnectedToInternet());
    }
    EXPECT_EQ(resolver.GetQuestionCount(), 0);

    // Switched on without a resolver, it cannot start either.
    Platform_PC platform(PlatformServices(), MonitorOn(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(platform.IsConnectedToInternet());
}

TEST(NetworkConnectionMonitor, StopsAtOnceWhileWaitingOutItsInterval) {
    PlatformNameResolver_Headless resolver;
    resolver.SetResolves("probe.test", true);
    PlatformServices services;
    services.mpResolver = &resolver;
    auto platform = std::make_unique<Platform_PC>(services, MonitorOn(3600 * 1000));
    ASSERT_TRUE(Eventually([&] { return platform->IsConnectedToInternet(); }));
    const auto start = std::chrono::steady_clock::now();
    platform.reset(); // an hour's wait would hang here
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(resolver.GetQuestionCount(), 1);
}

TEST(NetworkConnectionMonitor, RestartsWithTheFlagFalseAgain) {
    PlatformNameResolver_Headless resolver;
    resolver.SetResolves("probe.test", true);
    PlatformServices services;
    services.mpResolver = &resolver;
    GatedResolver gated;
    gated.SetResolves("probe.test", true);
    {
        Platform_PC platform(services, MonitorOn(5));
        ASSERT_TRUE(Eventually([&] { return platform.IsConnectedToInternet(); }));
    }
    services.mpResolver = &gated;
    Platform_PC next(services, MonitorOn(5));
    gated.WaitForLookup();
    EXPECT_FALSE(next.IsConnectedToInternet());
    gated.Open();
}

} // namespace

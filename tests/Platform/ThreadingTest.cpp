#include "PlatformThreading.h"

#include "ThreadProbe.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(PlatformThreadingTest, ThreadIdsAreStableAndDistinct) {
    const uint64_t mine = PlatformGetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(PlatformGetCurrentThreadId(), mine);
    uint64_t other = 0;
    std::thread([&] { other = PlatformGetCurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

TEST(PlatformThreadingTest, SetCurrentThreadNameCutsLongNames) {
    struct Case {
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        {"Main", "Main"},
        {"JobSched0a", "JobSched0a"},
        {"A name far longer than fifteen", "A name far long"},
    };
    for (const Case& c : cases) {
        char name[32] = {};
        std::thread([&] {
            PlatformSetCurrentThreadName(c.given);
            pthread_getname_np(pthread_self(), name, sizeof(name));
        }).join();
        EXPECT_STREQ(name, c.expected);
    }
}

TEST(PlatformThreadingTest, SleepLastsAtLeastTheTimeAsked) {
    const auto start = std::chrono::steady_clock::now();
    PlatformSleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    PlatformSleep(0);
    PlatformSwitchToThread();
}

TEST(PlatformThreadingTest, ProcessorCountIsAtLeastOne) {
    const uint32_t count = PlatformGetProcessorCount();
    EXPECT_GE(count, 1u);
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    if (configured > 0) {
        EXPECT_LE(count, static_cast<uint32_t>(configured));
    }
}

TEST(PlatformThreadingTest, HostNameIsZeroTerminatedAndCutToFit) {
    char expected[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(expected, sizeof(expected) - 1), 0);
    const std::string full = expected;
    ASSERT_FALSE(full.empty());

    char buffer[HOST_NAME_MAX + 8];
    std::memset(buffer, 'x', sizeof(buffer));
    ASSERT_TRUE(PlatformGetHostName(buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(buffer), full);

    for (uint64_t size : {uint64_t{1}, uint64_t{2}, uint64_t{full.size()}, uint64_t{full.size() + 1}}) {
        std::memset(buffer, 'x', sizeof(buffer));
        ASSERT_TRUE(PlatformGetHostName(buffer, size)) << size;
        EXPECT_EQ(std::string(buffer), full.substr(0, size - 1)) << size;
        EXPECT_EQ(buffer[size], 'x') << "wrote past the buffer of " << size;
    }

    buffer[0] = 'x';
    EXPECT_FALSE(PlatformGetHostName(buffer, 0));
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_FALSE(PlatformGetHostName(nullptr, 16));
}

} // namespace

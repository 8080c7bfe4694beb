#include "PlatformSemaphore.h"

#include "ThreadProbe.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace semaphore_wait_or_message_test {

using namespace std::chrono_literals;

constexpr int32_t kLongWaitMs = 20000; // a wait that only a fault lets run out

// What the installed hook reports, and how often it was asked.
std::atomic<bool> gMessageWaiting{false};
std::atomic<int> gHookCalls{0};

bool MessageHook() {
    gHookCalls.fetch_add(1);
    return gMessageWaiting.load();
}

// Installs the test hook for one test and removes it afterwards.
class WaitOrMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        gMessageWaiting.store(false);
        gHookCalls.store(0);
        PlatformSemaphore::SetMessageHook(&MessageHook, 1);
        ASSERT_TRUE(mSemaphore.Create(0));
    }
    void TearDown() override { PlatformSemaphore::SetMessageHook(nullptr, 0); }

    PlatformSemaphore mSemaphore;
};

TEST_F(WaitOrMessageTest, MessageEndsTheWaitBeforeTheSemaphoreIsReleased) {
    std::atomic<int> result{-1};
    std::thread waiter([&] { result.store(mSemaphore.WaitOrMessage(kLongWaitMs) ? 1 : 0); });
    ASSERT_TRUE(ThreadProbe::WaitUntil([] { return gHookCalls.load() >= 3; })); // it is waiting
    EXPECT_EQ(result.load(), -1);
    gMessageWaiting.store(true);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    // The wait took no count: a release afterwards is still there to take.
    EXPECT_FALSE(mSemaphore.Poll());
    ASSERT_TRUE(mSemaphore.Release(1));
    EXPECT_TRUE(mSemaphore.Poll());
}

TEST_F(WaitOrMessageTest, ReleaseEndsTheWaitWithACount) {
    std::atomic<int> result{-1};
    std::thread waiter([&] { result.store(mSemaphore.WaitOrMessage(kLongWaitMs) ? 1 : 0); });
    ASSERT_TRUE(ThreadProbe::WaitUntil([] { return gHookCalls.load() >= 3; }));
    ASSERT_TRUE(mSemaphore.Release(1));
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_FALSE(mSemaphore.Poll()); // the wait took the count
}

// A count that is already there wins over a waiting message; without either the wait runs
// out.
TEST_F(WaitOrMessageTest, AvailableCountWinsAndTimeOutGivesFalse) {
    ASSERT_TRUE(mSemaphore.Release(1));
    gMessageWaiting.store(true);
    EXPECT_TRUE(mSemaphore.WaitOrMessage(kLongWaitMs));
    EXPECT_FALSE(mSemaphore.WaitOrMessage(kLongWaitMs));

    gMessageWaiting.store(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mSemaphore.WaitOrMessage(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    EXPECT_FALSE(mSemaphore.WaitOrMessage(0));
}

TEST(WaitOrMessageWithoutHookTest, IsAPlainTimedWait) {
    PlatformSemaphore semaphore;
    EXPECT_FALSE(semaphore.WaitOrMessage(0)); // never made
    ASSERT_TRUE(semaphore.Create(1));
    EXPECT_TRUE(semaphore.WaitOrMessage(0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.WaitOrMessage(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

    std::thread releaser([&] {
        std::this_thread::sleep_for(5ms);
        semaphore.Release(1);
    });
    EXPECT_TRUE(semaphore.WaitOrMessage(kLongWaitMs));
    releaser.join();
}

} // namespace semaphore_wait_or_message_test

/*
 * Exercises PlatformEvent and PlatformSemaphore, first from a single thread, where the results of
 * Poll and WaitTimeout reveal the state, then with several threads waiting at once. The event
 * tests check that a successful wait leaves the event set until Reset, the semaphore tests that a
 * successful wait takes one count. Worker threads record their outcome in an atomic or in a local
 * that is read after join, and the test thread asserts on it. Where waiters must be blocked before
 * the signal, they publish their kernel ids and ThreadProbe confirms that they sleep.
 */
#include "PlatformEvent.h"
#include "PlatformSemaphore.h"

#include "ThreadProbe.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace sync_test {

using namespace std::chrono_literals;

// Finite rather than unlimited, so that a lost wake-up ends in a failed expectation and not in a
// join that never returns.
constexpr int32_t kLongWaitMs = 20000; // a wait that only a fault lets run out

TEST(PlatformEventTest, StaysSetUntilReset) {
    PlatformEvent event;
    ASSERT_TRUE(event.Create(false));
    EXPECT_TRUE(event.IsValid());
    EXPECT_FALSE(event.Poll());

    event.Set();
    event.Set(); // setting a set event changes nothing
    EXPECT_TRUE(event.Poll());
    EXPECT_TRUE(event.Poll()); // waits do not consume a manual-reset event
    EXPECT_TRUE(event.WaitTimeout(0));
    EXPECT_TRUE(event.WaitTimeout(-1));
    event.Wait();

    event.Reset();
    EXPECT_FALSE(event.Poll());

    // There is no Close before this second Create. The old event was just reset, so a set state
    // here can only come from the new one.
    ASSERT_TRUE(event.Create(true)); // a fresh event replaces the old one
    EXPECT_TRUE(event.Poll());
}

TEST(PlatformEventTest, WaitTimeoutRunsOutWhenNotSet) {
    PlatformEvent event;
    ASSERT_TRUE(event.Create(false));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.WaitTimeout(20));
    // Only the lower bound is checked, since a busy machine may wake the thread much later than 20
    // ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(PlatformEventTest, SetReleasesEveryWaiter) {
    PlatformEvent event;
    ASSERT_TRUE(event.Create(false));
    constexpr int kWaiters = 5;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            if (event.WaitTimeout(kLongWaitMs)) {
                ++released;
            }
        });
    }
    // This sleep only gives the waiters time to block and a false release time to show. A waiter
    // that arrives after Set still passes, because the event stays set.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(released.load(), 0);
    event.Set();
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released.load(), kWaiters);
    EXPECT_TRUE(event.Poll());
}

// A thread already blocked when Set runs is released even if Reset follows before it wakes.
TEST(PlatformEventTest, ResetRightAfterSetStillReleasesABlockedWaiter) {
    PlatformEvent event;
    ASSERT_TRUE(event.Create(false));
    for (int round = 0; round < 3; ++round) {
        std::atomic<pid_t> tid{0};
        // A plain bool is enough: the waiter writes it and the test reads it only after join,
        // which orders the two.
        bool result = false;
        std::thread waiter([&] {
            tid = ThreadProbe::KernelThreadId();
            result = event.WaitTimeout(kLongWaitMs);
        });
        ASSERT_TRUE(ThreadProbe::WaitUntil([&] { return tid.load() != 0; }));
        // The id is stored before the wait begins, so a nonzero id does not prove that the thread
        // is blocked. Without this check the waiter could arrive after Reset, find the event unset
        // and run out its whole timeout.
        ASSERT_TRUE(ThreadProbe::WaitUntilSleeping(tid.load()));
        event.Set();
        event.Reset();
        waiter.join();
        EXPECT_TRUE(result) << "round " << round;
        EXPECT_FALSE(event.Poll());
    }
}

TEST(PlatformEventTest, AnEventNeverMadeFailsEveryWait) {
    PlatformEvent event;
    EXPECT_FALSE(event.IsValid());
    event.Set();
    event.Reset();
    EXPECT_FALSE(event.Poll());
    // Even a wait of -1 has to return false here; if it blocked, the test would hang.
    EXPECT_FALSE(event.WaitTimeout(-1));
    event.Close();
    event.Close();
    EXPECT_FALSE(event.IsValid());
}

TEST(PlatformSemaphoreTest, EachWaitTakesOneCount) {
    PlatformSemaphore semaphore;
    ASSERT_TRUE(semaphore.Create(2));
    // The count goes from 2 to 1 to 0 over two successful waits, so the Poll after them fails.
    EXPECT_TRUE(semaphore.Poll());
    EXPECT_TRUE(semaphore.WaitTimeout(-1));
    EXPECT_FALSE(semaphore.Poll());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.WaitTimeout(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

    // Three counts are added and taken by Poll, Wait and WaitTimeout(0) in turn, which leaves none
    // for the last Poll.
    EXPECT_TRUE(semaphore.Release(3));
    EXPECT_TRUE(semaphore.Poll());
    semaphore.Wait();
    EXPECT_TRUE(semaphore.WaitTimeout(0));
    EXPECT_FALSE(semaphore.Poll());
}

TEST(PlatformSemaphoreTest, CreateRejectsCountsOutsideTheRange) {
    struct Case {
        int32_t initial;
        bool valid;
    };
    // Both ends of the accepted range, 0 and kMaxCount, are tried along with values below it. A
    // refused Create must also leave the semaphore invalid.
    const Case cases[] = {{-1, false}, {INT32_MIN, false}, {0, true}, {PlatformSemaphore::kMaxCount, true}};
    for (const Case& c : cases) {
        PlatformSemaphore semaphore;
        EXPECT_EQ(semaphore.Create(c.initial), c.valid) << c.initial;
        EXPECT_EQ(semaphore.IsValid(), c.valid) << c.initial;
    }
}

TEST(PlatformSemaphoreTest, ReleasePastTheMaximumFailsAndAddsNothing) {
    PlatformSemaphore semaphore;
    // Starting one below the maximum leaves room for exactly one count. Release(2) is refused
    // whole rather than cut down to 1, which is why the later Release(1) still fits.
    ASSERT_TRUE(semaphore.Create(PlatformSemaphore::kMaxCount - 1));
    EXPECT_FALSE(semaphore.Release(2));
    EXPECT_FALSE(semaphore.Release(PlatformSemaphore::kMaxCount));
    EXPECT_TRUE(semaphore.Release(1)); // the failed releases added nothing
    EXPECT_FALSE(semaphore.Release(1));
    // Taking one count makes room again, so the next release succeeds and the semaphore is full
    // once more.
    EXPECT_TRUE(semaphore.Poll());
    EXPECT_TRUE(semaphore.Release(1));

    // Adding zero would not pass the maximum even on a full semaphore, so this failure shows that
    // zero itself is refused.
    EXPECT_FALSE(semaphore.Release(0));
    EXPECT_FALSE(semaphore.Release(-1));
}

TEST(PlatformSemaphoreTest, ReleaseOfNWakesNWaiters) {
    PlatformSemaphore semaphore;
    ASSERT_TRUE(semaphore.Create(0));
    constexpr int kWaiters = 5;
    std::atomic<int> woken{0};
    std::atomic<pid_t> tids[kWaiters] = {};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        // The index is captured by value because the loop changes it while the new threads are
        // starting.
        waiters.emplace_back([&, i] {
            tids[i] = ThreadProbe::KernelThreadId();
            if (semaphore.WaitTimeout(kLongWaitMs)) {
                ++woken;
            }
        });
    }
    // Every waiter blocks first, so that the release has to wake them.
    for (std::atomic<pid_t>& tid : tids) {
        ASSERT_TRUE(ThreadProbe::WaitUntil([&] { return tid.load() != 0; }));
        ASSERT_TRUE(ThreadProbe::WaitUntilSleeping(tid.load()));
    }
    EXPECT_TRUE(semaphore.Release(3));
    ASSERT_TRUE(ThreadProbe::WaitUntil([&] { return woken.load() == 3; }));
    // Gives a wrongly woken fourth waiter time to count itself before the number is checked again.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(woken.load(), 3);

    // Frees the two waiters still blocked: 3 + 2 = 5, so the joins can finish and no count
    // remains.
    EXPECT_TRUE(semaphore.Release(2));
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(woken.load(), kWaiters);
    EXPECT_FALSE(semaphore.Poll());
}

// Producers release one count at a time while consumers wait: every count is taken once,
// none is lost and none is left over.
TEST(PlatformSemaphoreTest, CountsSurviveManyProducersAndConsumers) {
    PlatformSemaphore semaphore;
    ASSERT_TRUE(semaphore.Create(0));
    constexpr int kPairs = 4;
    constexpr int kPerThread = 2000;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kPairs; ++i) {
        // Each consumer makes as many waits as each producer makes releases, 4 * 2000 = 8000 on
        // either side. A lost count would leave one wait to time out and the total short; an extra
        // one would be found by the final Poll.
        threads.emplace_back([&] {
            for (int n = 0; n < kPerThread; ++n) {
                if (semaphore.WaitTimeout(kLongWaitMs)) {
                    ++taken;
                }
            }
        });
        threads.emplace_back([&] {
            for (int n = 0; n < kPerThread; ++n) {
                EXPECT_TRUE(semaphore.Release(1));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(taken.load(), kPairs * kPerThread);
    EXPECT_FALSE(semaphore.Poll());
}

TEST(PlatformSemaphoreTest, ASemaphoreNeverMadeFailsEveryCall) {
    PlatformSemaphore semaphore;
    EXPECT_FALSE(semaphore.IsValid());
    EXPECT_FALSE(semaphore.Release(1));
    EXPECT_FALSE(semaphore.Poll());
    EXPECT_FALSE(semaphore.WaitTimeout(-1));
}

} // namespace sync_test

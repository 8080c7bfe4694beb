#include "CriticalSection.h"

#include "ThreadProbe.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Holding thread enters twice: another thread's Enter blocks until the second Leave, and
// its TryEnter fails meanwhile while the holder's own TryEnter succeeds.
TEST(CriticalSectionTest, ReentryHoldsTheLockUntilTheLastLeave) {
    CriticalSection lock;
    lock.Enter();
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter()); // a third level, left at once
    lock.Leave();

    std::atomic<bool> triedResult{true};
    std::atomic<pid_t> tid{0};
    std::atomic<bool> entered{false};
    std::thread other([&] {
        triedResult = lock.TryEnter();
        tid = ThreadProbe::KernelThreadId();
        lock.Enter();
        entered = true;
        lock.Leave();
    });

    ASSERT_TRUE(ThreadProbe::WaitUntil([&] { return tid.load() != 0; }));
    EXPECT_FALSE(triedResult.load());
    ASSERT_TRUE(ThreadProbe::WaitUntilSleeping(tid.load()));
    EXPECT_FALSE(entered.load());

    lock.Leave();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(entered.load()) << "one Leave of two released the lock";

    lock.Leave();
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(lock.TryEnter());
    lock.Leave();
}

TEST(CriticalSectionTest, TryEnterSucceedsOnceTheHolderHasLeft) {
    CriticalSection lock;
    lock.Enter();
    bool whileHeld = true;
    std::thread([&] { whileHeld = lock.TryEnter(); }).join();
    EXPECT_FALSE(whileHeld);
    lock.Leave();

    bool afterLeave = false;
    std::thread([&] {
        afterLeave = lock.TryEnter();
        if (afterLeave) {
            lock.Leave();
        }
    }).join();
    EXPECT_TRUE(afterLeave);
}

// Several threads increment a plain counter under the lock, entering it re-entrantly now
// and then; a lost update (or, under the thread sanitizer, a reported race) shows a lock
// that does not exclude. Run with spinning off (every contended Enter sleeps), with a
// short spin (spinners and sleepers mixed) and with the engine's spin count.
class CriticalSectionContentionTest : public testing::TestWithParam<uint32_t> {};

TEST_P(CriticalSectionContentionTest, ExcludesUnderContention) {
    CriticalSection lock(GetParam());
    constexpr int kThreads = 8;
    constexpr int kIncrements = 100000;
    uint64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                lock.Enter();
                if ((i & 7) == 0) {
                    lock.Enter();
                    ++counter;
                    lock.Leave();
                } else {
                    ++counter;
                }
                lock.Leave();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, uint64_t{kThreads} * kIncrements);
}

INSTANTIATE_TEST_SUITE_P(SpinCounts, CriticalSectionContentionTest, testing::Values(0u, 16u, 4000u));

// Every Leave wakes at most one sleeper, so a lock that lost track of its other sleepers
// would leave them asleep for good. Several threads fall asleep on a held lock; after one
// Leave each must get it in turn, woken by the Leave of the one before.
TEST(CriticalSectionTest, EverySleeperIsWokenInTurn) {
    CriticalSection lock(0);
    constexpr int kSleepers = 4;
    lock.Enter();
    std::atomic<int> entered{0};
    std::vector<std::atomic<pid_t>> tids(kSleepers);
    std::vector<std::thread> threads;
    for (int t = 0; t < kSleepers; ++t) {
        threads.emplace_back([&, t] {
            tids[t] = ThreadProbe::KernelThreadId();
            lock.Enter();
            ++entered;
            std::this_thread::sleep_for(2ms); // so that the others are still asleep
            lock.Leave();
        });
    }
    for (std::atomic<pid_t>& tid : tids) {
        ASSERT_TRUE(ThreadProbe::WaitUntil([&] { return tid.load() != 0; }));
        ASSERT_TRUE(ThreadProbe::WaitUntilSleeping(tid.load()));
    }
    std::this_thread::sleep_for(50ms); // a long hold: the sleepers stay asleep
    EXPECT_EQ(entered.load(), 0);

    lock.Leave();
    // A forgotten sleeper never wakes; the failed assertion then ends the program through
    // the joinable threads, instead of hanging in join.
    ASSERT_TRUE(ThreadProbe::WaitUntil([&] { return entered.load() == kSleepers; }))
        << entered.load() << " of " << kSleepers << " sleepers got the lock";
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Free again, with no stale owner or count: another thread takes it at once.
    bool taken = false;
    std::thread([&] {
        taken = lock.TryEnter();
        if (taken) {
            lock.Leave();
        }
    }).join();
    EXPECT_TRUE(taken);
}

// Ownership passes between threads with the count starting afresh: a thread that held the
// lock re-entrantly and left it fully gets no re-entry once another thread holds it.
TEST(CriticalSectionTest, OwnershipPassesBetweenThreads) {
    CriticalSection lock;
    for (int round = 0; round < 3; ++round) {
        lock.Enter();
        lock.Enter();
        lock.Leave();
        lock.Leave();

        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        std::thread other([&] {
            lock.Enter();
            held = true;
            ThreadProbe::WaitUntil([&] { return release.load(); });
            lock.Leave();
        });
        ASSERT_TRUE(ThreadProbe::WaitUntil([&] { return held.load(); }));
        EXPECT_FALSE(lock.TryEnter()) << "round " << round;
        release = true;
        other.join();
    }
}

#if defined(ENGINE_VALIDATE)
// Validation builds stop a Leave by a thread that does not hold the lock, which would
// otherwise give away another thread's hold.
TEST(CriticalSectionDeathTest, LeaveWithoutHoldingStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CriticalSection lock;
    EXPECT_DEATH(lock.Leave(), "does not hold the lock");
    lock.Enter();
    EXPECT_DEATH(std::thread([&] { lock.Leave(); }).join(), "does not hold the lock");
    lock.Leave();
}
#endif

// The engine keeps locks in function-local statics, made by whichever thread comes first.
CriticalSection& SharedLock() {
    static CriticalSection sLock;
    return sLock;
}

TEST(CriticalSectionTest, WorksAsAFunctionLocalStatic) {
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                SharedLock().Enter();
                ++counter;
                SharedLock().Leave();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 4000);
}

} // namespace

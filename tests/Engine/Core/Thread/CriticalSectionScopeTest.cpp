/*
 * Checks that a CriticalSectionScope holds its lock from construction to the end of the block, and
 * that SleepMilliseconds returns for zero and negative times. Whether the lock is held is asked
 * from a second thread, because its owner may enter it again.
 */
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/SleepMilliseconds.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Tries the lock on a new thread and leaves it there at once if it got in, so the probe changes
// nothing. The join comes before the result is read, which keeps the plain bool free of a race.
bool TryEnterElsewhere(CriticalSection& lock) {
    bool entered = false;
    std::thread other([&] {
        entered = lock.TryEnter();
        if (entered) {
            lock.Leave();
        }
    });
    other.join();
    return entered;
}

// Two returns give the scope two ways out. The probe has to run in here, while the scope lives, so
// its answer leaves through the reference.
int EnterAndLeaveEarly(CriticalSection& lock, bool early, bool& heldInside) {
    CriticalSectionScope scope(&lock);
    heldInside = !TryEnterElsewhere(lock);
    if (early) {
        return 1;
    }
    return 2;
}

// The scope holds the lock for exactly its lifetime, whichever way the block is left, and
// nests on the same thread.
TEST(CriticalSectionScopeTest, HoldsTheLockForItsLifetime) {
    CriticalSection lock;
    for (bool early : {true, false}) {
        bool heldInside = false;
        EnterAndLeaveEarly(lock, early, heldInside);
        EXPECT_TRUE(heldInside);
        EXPECT_TRUE(TryEnterElsewhere(lock));
    }
    {
        CriticalSectionScope outer(&lock);
        { CriticalSectionScope inner(&lock); }
        // The inner scope has ended and must have undone its own entry alone, so the outer one
        // still keeps other threads out.
        EXPECT_FALSE(TryEnterElsewhere(lock));
    }
    EXPECT_TRUE(TryEnterElsewhere(lock));
}

TEST(CriticalSectionScopeTest, SerialisesThreads) {
    CriticalSection lock;
    int64_t counter = 0; // guarded by lock
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    std::thread threads[kThreads];
    for (std::thread& thread : threads) {
        thread = std::thread([&] {
            for (int i = 0; i < kIncrements; ++i) {
                // Taken anew for each increment, so the threads compete 20000 times each. Without
                // the lock, increments of the plain counter could be lost and the sum would miss
                // 80000.
                CriticalSectionScope scope(&lock);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Reading without the lock is fine here, since all threads have been joined.
    EXPECT_EQ(counter, int64_t{kThreads} * kIncrements);
}

TEST(SleepMillisecondsTest, SleepsAtLeastTheTimeAndNeverForever) {
    const auto start = std::chrono::steady_clock::now();
    SleepMilliseconds(5);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
    SleepMilliseconds(0);
    SleepMilliseconds(-1); // a negative time returns instead of sleeping forever
}

} // namespace

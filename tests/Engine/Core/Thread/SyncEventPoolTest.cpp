/*
 * Exercises the pool of events that threads signal and wait on, named by a block and an index
 * within it. The pool is one shared object behind static calls, so it has to be created before use
 * and destroyed before the next Create can succeed. Acquire hands out an unsignalled event, adding
 * a block when the existing ones are used up, and Release takes it back and overwrites the
 * caller's id with the invalid one. The tests follow this cycle through its order, its limits, ids
 * that name nothing and several threads at once.
 */
#include "Core/Thread/SyncEventPool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// What Acquire returns when it has nothing to give, and what Release leaves in the id passed to
// it.
constexpr SyncEventId kInvalidId{0xFFFF, 0xFFFF};
constexpr int kCapacity = SyncEventPool::kMaxBlocks * SyncEventPool::kEventsPerBlock;

// Gives each test a fresh pool, so the expected block and index numbers can start from {0, 0}.
class SyncEventPoolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SyncEventPool::Create()); }
    // Every test leaves the pool valid, whatever it asked of it.
    void TearDown() override {
        SyncEventPool::Validate();
        SyncEventPool::Destroy();
    }
};

TEST_F(SyncEventPoolTest, NewestBlockIsSearchedFirst) {
    std::vector<SyncEventId> ids;
    for (int i = 0; i < 9; ++i) {
        ids.push_back(SyncEventPool::Acquire());
    }
    for (uint16_t i = 0; i < 8; ++i) {
        EXPECT_EQ(ids[i], (SyncEventId{0, i}));
    }
    EXPECT_EQ(ids[8], (SyncEventId{1, 0}));

    // A copy, because Release overwrites its argument and would otherwise change the list.
    SyncEventId third = ids[3];
    SyncEventPool::Release(third);
    EXPECT_EQ(third, kInvalidId);
    // {0, 3} is free again, yet block 1 is newer and still has room, so its second event comes
    // first.
    EXPECT_EQ(SyncEventPool::Acquire(), (SyncEventId{1, 1}));
}

TEST_F(SyncEventPoolTest, ReleasedEventsComeBackUnsignalled) {
    SyncEventId id = SyncEventPool::Acquire();
    ASSERT_TRUE(id.IsValid());
    EXPECT_FALSE(SyncEventPool::Poll(id));
    SyncEventPool::Signal(id);
    EXPECT_TRUE(SyncEventPool::Poll(id));
    EXPECT_TRUE(SyncEventPool::WaitTimeout(id, 0));
    // Returns at once: the signal stays set through the successful waits before it, until Reset
    // clears it.
    SyncEventPool::Wait(id);
    SyncEventPool::Reset(id);
    EXPECT_FALSE(SyncEventPool::WaitTimeout(id, 1));
    // Signalled on purpose just before the release, so that the last Poll shows the event was
    // reset on its way through the pool.
    SyncEventPool::Signal(id);

    const SyncEventId original = id;
    SyncEventPool::Release(id);
    const SyncEventId again = SyncEventPool::Acquire();
    EXPECT_EQ(again, original); // last in, first out
    EXPECT_FALSE(SyncEventPool::Poll(again));
}

// Releasing an id twice, directly or through a copy, hands the event out only once.
TEST_F(SyncEventPoolTest, ReleasingTwiceDoesNothing) {
    SyncEventId id = SyncEventPool::Acquire();
    SyncEventId copy = id;
    SyncEventPool::Release(id);
    SyncEventPool::Release(id);
    EXPECT_EQ(id, kInvalidId);
    // The copy still carries the old numbers, so the pool itself has to notice that this event is
    // already free.
    SyncEventPool::Release(copy);
    EXPECT_EQ(copy, kInvalidId);

    const SyncEventId first = SyncEventPool::Acquire();
    const SyncEventId second = SyncEventPool::Acquire();
    // Had the second release listed the event again, both calls would have returned it.
    EXPECT_NE(first, second);
}

TEST_F(SyncEventPoolTest, IdsThatNameNoEventAreHarmless) {
    SyncEventId held = SyncEventPool::Acquire(); // block 0 exists
    // In order: the invalid id, two ids inside the limits whose blocks do not exist yet, one block
    // past the last, one index past the end of the existing block 0, and an id with just its block
    // out of range.
    const SyncEventId cases[] = {kInvalidId, {5, 0}, {127, 7}, {128, 0}, {0, 8}, {0xFFFF, 0}};
    for (const SyncEventId& id : cases) {
        EXPECT_TRUE(SyncEventPool::Poll(id));
        EXPECT_TRUE(SyncEventPool::WaitTimeout(id, 1000));
        // Has no timeout, so an id without an event must count as signalled or the test would hang
        // here.
        SyncEventPool::Wait(id);
        SyncEventPool::Signal(id);
        SyncEventPool::Reset(id);
        SyncEventId copy = id;
        SyncEventPool::Release(copy);
        EXPECT_EQ(copy, kInvalidId);
    }
    // None of the signals sent to the bad ids, {0, 8} right behind block 0 included, reached the
    // event that is really held.
    EXPECT_FALSE(SyncEventPool::Poll(held));
    // Block 0 still hands out its remaining seven events, then a new block follows.
    for (uint16_t i = 1; i < 8; ++i) {
        EXPECT_EQ(SyncEventPool::Acquire(), (SyncEventId{0, i}));
    }
    EXPECT_EQ(SyncEventPool::Acquire(), (SyncEventId{1, 0}));
}

// With all 1024 events out, Acquire refuses instead of making a 129th block.
TEST_F(SyncEventPoolTest, AcquireRefusesWhenAllBlocksAreOut) {
    std::vector<SyncEventId> ids;
    for (int i = 0; i < kCapacity; ++i) {
        ids.push_back(SyncEventPool::Acquire());
        ASSERT_TRUE(ids.back().IsValid()) << i;
    }
    // Blocks fill in order, so event number 1023 is 127 * 8 + 7.
    EXPECT_EQ(ids.back(), (SyncEventId{127, 7}));
    EXPECT_EQ(SyncEventPool::Acquire(), kInvalidId);
    EXPECT_EQ(SyncEventPool::Acquire(), kInvalidId);

    SyncEventId freed = ids[100];
    const SyncEventId expected = freed;
    SyncEventPool::Release(freed);
    // Event 100 is {12, 4}. The search has to pass the full newer blocks to find it, where the
    // first test stopped at the newest.
    EXPECT_EQ(SyncEventPool::Acquire(), expected);
    EXPECT_EQ(SyncEventPool::Acquire(), kInvalidId);
}

// Stands outside the fixture because it needs to begin without a pool.
TEST(SyncEventPoolLifetimeTest, NothingWithoutAPool) {
    EXPECT_FALSE(SyncEventPool::Exists());
    EXPECT_EQ(SyncEventPool::Acquire(), kInvalidId);
    SyncEventId id{0, 0};
    SyncEventPool::Release(id);
    // The id is made invalid even though there is no pool to take it back.
    EXPECT_EQ(id, kInvalidId);
    EXPECT_TRUE(SyncEventPool::Poll(SyncEventId{0, 0}));

    ASSERT_TRUE(SyncEventPool::Create());
    EXPECT_TRUE(SyncEventPool::Exists());
    // Refused because a pool exists. That pool stays usable, as the next Acquire shows.
    EXPECT_FALSE(SyncEventPool::Create());
    EXPECT_EQ(SyncEventPool::Acquire(), (SyncEventId{0, 0}));
    SyncEventPool::Destroy();
    EXPECT_FALSE(SyncEventPool::Exists());
    SyncEventPool::Destroy();

    // A new pool starts numbering from block 0 again.
    ASSERT_TRUE(SyncEventPool::Create());
    EXPECT_EQ(SyncEventPool::Acquire(), (SyncEventId{0, 0}));
    SyncEventPool::Destroy();
}

TEST_F(SyncEventPoolTest, SignalReleasesAWaiterOnAnotherThread) {
    SyncEventId id = SyncEventPool::Acquire();
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        SyncEventPool::Wait(id);
        woke.store(true);
    });
    // Gives the waiter time to reach Wait. If it is slower than that the test still holds, because
    // nothing can wake it before the signal below.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(woke.load());
    SyncEventPool::Signal(id);
    waiter.join();
    EXPECT_TRUE(woke.load());
    // Comes after the join, so the event goes back to the pool when no thread waits on it any
    // more.
    SyncEventPool::Release(id);
}

// Threads acquiring and releasing at once never hold the same event together, and every
// event they get starts unsignalled although its last holder left it signalled.
TEST_F(SyncEventPoolTest, ConcurrentHoldersNeverShareAnEvent) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    // One counter per possible event, at block * 8 + index: {2, 1} uses slot 17.
    std::vector<std::atomic<int>> holders(kCapacity);
    std::atomic<int> shared{0};
    std::atomic<int> startedSignalled{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                // Six threads with three events each hold at most 18, far below the capacity, so
                // Acquire has no reason to refuse and the slot stays inside the vector.
                SyncEventId ids[3];
                for (SyncEventId& id : ids) {
                    id = SyncEventPool::Acquire();
                    const int slot = id.mBlock * SyncEventPool::kEventsPerBlock + id.mIndex;
                    // An old value other than 0 means that another holder has not given this event
                    // back yet.
                    if (holders[slot].fetch_add(1) != 0) {
                        shared.fetch_add(1);
                    }
                    if (SyncEventPool::Poll(id)) {
                        startedSignalled.fetch_add(1);
                    }
                    // Comes after the Poll above and is never reset here, so the next holder sees
                    // a clear event only if the pool resets it.
                    SyncEventPool::Signal(id);
                }
                for (SyncEventId& id : ids) {
                    // Counted down before the release: afterwards another thread may get the event
                    // at once and would find the old count, a sharing that never happened.
                    holders[id.mBlock * SyncEventPool::kEventsPerBlock + id.mIndex].fetch_sub(1);
                    SyncEventPool::Release(id);
                }
                if (round % 256 == 0) {
                    SyncEventPool::Validate(); // under the lock, beside the other threads
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(shared.load(), 0);
    EXPECT_EQ(startedSignalled.load(), 0);
}

} // namespace

// The main-thread action queues: the requeue rules of both queues, blocking posts from other
// threads and their results, deferred posts and conditions, the completed list's bound, and
// shut-down waking everyone who waits.
#include "Meta/Handles/MainThreadActions.h"

#include "Core/Thread/Thread.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Appends its tag to a shared log when run; the log is the main thread's.
class LogAction final : public MTQueuedAction {
public:
    // Holds a bare pointer, so the log has to outlive the action. The fixture's mLog does:
    // TearDown clears both queues while the fixture still exists.
    LogAction(std::vector<int>* log, int tag) : mpLog(log), mTag(tag) {}
    void Execute() override { mpLog->push_back(mTag); }
    // Points into the action itself, so the result can be read only as long as something still
    // holds the action.
    void* GetResult() override { return &mTag; }

    std::vector<int>* mpLog;
    int mTag;
};

// A condition the test opens and closes; counts its tests.
class SwitchCondition final : public MTQACondition {
public:
    explicit SwitchCondition(bool met) : mbMet(met) {}
    bool IsMet() override {
        // Counted before answering, so refusals count too. The counter is a plain int, so the
        // tests using it keep evaluation on the main thread; mbMet is atomic.
        ++miTests;
        return mbMet.load();
    }
    std::atomic<bool> mbMet;
    int miTests = 0;
};

// Counts live actions to check that the queues release what they hold.
std::atomic<int> gLiveCounted{0};
class CountedAction final : public MTQueuedAction {
public:
    // Waiter threads create these actions as well as the main thread, hence the atomic counter.
    CountedAction() { ++gLiveCounted; }
    ~CountedAction() override { --gLiveCounted; }
    void Execute() override { mbRan = true; }
    std::atomic<bool> mbRan{false};
};

// GetFirst and GetSecond return the same two queues to each test, so the fixture empties and
// reopens them on both sides of a test. The thread running the test plays the main thread: posts
// from workers complete only when it processes the queues.
class MainThreadActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry comes first because the check on the next line asks which thread is the
        // main one.
        Thread::InitializeRegistry();
        ASSERT_TRUE(IsMainThread());
        // Reopens the queues in case they were shut down, then drops whatever is still pending.
        MTQueuedActionQueues::Initialize();
        MTQueuedActionQueue::GetFirst().ClearAll();
        MTQueuedActionQueue::GetSecond().ClearAll();
    }
    void TearDown() override {
        // Validated before clearing, so the check sees the queues in the state the test left them
        // in.
        MTQueuedActionQueues::Validate();
        MTQueuedActionQueue::GetFirst().ClearAll();
        MTQueuedActionQueue::GetSecond().ClearAll();
        MTQueuedActionQueues::Initialize();
    }

    // Runs the main thread's side until pred holds (or a generous deadline passes).
    template <class Pred>
    static bool PumpUntil(Pred pred) {
        // The deadline turns a lost wake-up or a stuck action into a false return instead of an
        // endless loop. pred is tested first, so a condition that already holds processes nothing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            MTQueuedActionQueues::ProcessSecond(6);
            MTQueuedActionQueues::ProcessFirst(6);
            std::this_thread::yield();
        }
        return true;
    }

    std::vector<int> mLog;
};

TEST_F(MainThreadActionsTest, ProcessRunsAtMostNAndStopsWhenEmpty) {
    MTQueuedActionQueue& second = MTQueuedActionQueue::GetSecond();
    for (int i = 0; i < 10; ++i) {
        second.Enqueue(new LogAction(&mLog, i));
    }
    // Six of the ten run in queueing order, tags 0 to 5, and four stay pending. The later call
    // with 100 runs those four and stops at the empty queue instead of using up its steps.
    MTQueuedActionQueues::ProcessSecond(6);
    EXPECT_EQ(mLog, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(second.GetPendingCount(), 4u);
    MTQueuedActionQueues::ProcessSecond(100);
    EXPECT_EQ(mLog.size(), 10u);
    EXPECT_EQ(second.GetPendingCount(), 0u);
    MTQueuedActionQueues::ProcessSecond(0);
    MTQueuedActionQueues::ProcessSecond(6);
    EXPECT_EQ(mLog.size(), 10u);
}

TEST_F(MainThreadActionsTest, SecondQueueRequeuesNotReadyAtTheBackWithNewerId) {
    MTQueuedActionQueue& second = MTQueuedActionQueue::GetSecond();
    // The raw pointer stays usable after SetCondition has emptied the Ptr, because the action now
    // holds the condition.
    SwitchCondition* gate = new SwitchCondition(false);
    Ptr<MTQACondition> condition(gate);
    // This reference keeps the action alive, so its id can still be read whatever the queue does
    // with it.
    Ptr<MTQueuedAction> blocked(new LogAction(&mLog, 100));
    blocked->SetCondition(condition);
    EXPECT_FALSE(condition);
    second.Enqueue(blocked.Get());
    second.Enqueue(new LogAction(&mLog, 1));
    second.Enqueue(new LogAction(&mLog, 2));
    // Baseline for the requeue: each trip to the back gives a larger id, so an id read earlier no
    // longer matches the action.
    const int32_t firstId = blocked->GetId();

    // The not-ready front action goes to the back and ends this call.
    MTQueuedActionQueues::ProcessSecond(6);
    EXPECT_TRUE(mLog.empty());
    EXPECT_GT(blocked->GetId(), firstId);
    const int32_t secondId = blocked->GetId();

    // The next call starts with what was behind it.
    MTQueuedActionQueues::ProcessSecond(6);
    // The order was 1, 2, 100. The first two run, then 100 is tested, refused and sent to the back
    // again, which raises its id a second time.
    EXPECT_EQ(mLog, (std::vector<int>{1, 2}));
    EXPECT_GT(blocked->GetId(), secondId);

    gate->mbMet = true;
    MTQueuedActionQueues::ProcessSecond(6);
    EXPECT_EQ(mLog, (std::vector<int>{1, 2, 100}));
    EXPECT_EQ(second.GetPendingCount(), 0u);
}

TEST_F(MainThreadActionsTest, FirstQueueNotReadyActionHoldsBackEverythingBehindIt) {
    MTQueuedActionQueue& first = MTQueuedActionQueue::GetFirst();
    SwitchCondition* gate = new SwitchCondition(false);
    Ptr<MTQACondition> condition(gate);
    Ptr<MTQueuedAction> blocked(new LogAction(&mLog, 100));
    blocked->SetCondition(condition);
    first.Enqueue(new LogAction(&mLog, 1));
    first.Enqueue(blocked.Get());
    for (int i = 2; i <= 3; ++i) {
        first.Enqueue(new LogAction(&mLog, i));
    }
    // Here the id must stay the same: the first queue leaves a refused action in place instead of
    // queueing it anew.
    const int32_t id = blocked->GetId();

    // The ready action ahead of it runs; the not-ready one ends the call at the front.
    MTQueuedActionQueues::ProcessFirst(6);
    EXPECT_EQ(mLog, (std::vector<int>{1}));
    EXPECT_EQ(blocked->GetId(), id);
    // Left in the queue are 100, 2 and 3, although 2 and 3 have no condition and steps remain.
    EXPECT_EQ(first.GetPendingCount(), 3u);
    // Tested once per call, not spun on.
    EXPECT_EQ(gate->miTests, 1);
    MTQueuedActionQueues::ProcessFirst(6);
    EXPECT_EQ(mLog, (std::vector<int>{1}));
    EXPECT_EQ(gate->miTests, 2);
    // ProcessOne keeps the same order: it reports false and does not step over the blocked front
    // to run 2.
    EXPECT_FALSE(first.ProcessOne());
    EXPECT_EQ(first.GetPendingCount(), 3u);

    // Once ready it runs first, then the queue goes on in order.
    gate->mbMet = true;
    MTQueuedActionQueues::ProcessFirst(6);
    EXPECT_EQ(mLog, (std::vector<int>{1, 100, 2, 3}));
    EXPECT_EQ(first.GetPendingCount(), 0u);
}

// Queues another action on its own queue when it runs.
class ChainAction final : public MTQueuedAction {
public:
    ChainAction(std::vector<int>* log, MTQueuedActionQueue* queue, int tag)
        : mpLog(log), mpQueue(queue), mTag(tag) {}
    // Enqueue is called from inside Execute, so a queue that held a non-recursive lock while
    // running an action would hang here. The chain ends at tag 0, so a start tag of 9 gives ten
    // runs.
    void Execute() override {
        mpLog->push_back(mTag);
        if (mTag > 0) {
            mpQueue->Enqueue(new ChainAction(mpLog, mpQueue, mTag - 1));
        }
    }
    std::vector<int>* mpLog;
    MTQueuedActionQueue* mpQueue;
    int mTag;
};

TEST_F(MainThreadActionsTest, ActionsQueuedDuringACallRunInItWhileStepsAreLeft) {
    // Both queues must behave alike here, since the requeue rules differ only for actions that are
    // not ready.
    for (MTQueuedActionQueue* queue : {&MTQueuedActionQueue::GetFirst(), &MTQueuedActionQueue::GetSecond()}) {
        SCOPED_TRACE(queue->GetKind());
        mLog.clear();
        queue->Enqueue(new ChainAction(&mLog, queue, 9));
        // Six steps run tags 9 to 4. Running 4 queues 3, which is the one action left; the call
        // with 100 then runs 3, 2, 1 and 0.
        queue->Process(6);
        EXPECT_EQ(mLog, (std::vector<int>{9, 8, 7, 6, 5, 4}));
        EXPECT_EQ(queue->GetPendingCount(), 1u);
        queue->Process(100);
        EXPECT_EQ(mLog.size(), 10u);
        EXPECT_EQ(queue->GetPendingCount(), 0u);
    }
}

TEST_F(MainThreadActionsTest, ProcessOneRunsOnlyReadyActions) {
    MTQueuedActionQueue& second = MTQueuedActionQueue::GetSecond();
    // An empty queue gives false, the same answer as a front action that is not ready.
    EXPECT_FALSE(second.ProcessOne());
    Ptr<MTQACondition> never(new SwitchCondition(false));
    MTQueuedAction* blocked = new LogAction(&mLog, 9);
    blocked->SetCondition(never);
    second.Enqueue(blocked);
    second.Enqueue(new LogAction(&mLog, 1));
    // The refusal uses up this call but moves the blocked action behind tag 1, so the next call
    // finds a ready action at the front.
    EXPECT_FALSE(second.ProcessOne());
    EXPECT_TRUE(second.ProcessOne());
    EXPECT_EQ(mLog, (std::vector<int>{1}));
}

TEST_F(MainThreadActionsTest, BlockingPostFromWorkersReturnsAfterTheMainThreadRanIt) {
    constexpr int kThreads = 8;
    constexpr int kPostsEach = 20;
    std::atomic<int> done{0};
    std::atomic<int> ran{0};
    std::atomic<int> badResults{0};

    // mValue is the counter after this action's own addition, so any value above 0 shows that
    // Execute ran. The fields are not atomic: the worker reads them after its post returns, so the
    // blocking post has to make the main thread's writes visible to it.
    class AddAction final : public MTQueuedAction {
    public:
        explicit AddAction(std::atomic<int>* counter) : mpCounter(counter) {}
        void Execute() override {
            mValue = mpCounter->fetch_add(1) + 1;
            mbExecutedOnMain = IsMainThread();
        }
        void* GetResult() override { return &mValue; }
        std::atomic<int>* mpCounter;
        int mValue = 0;
        bool mbExecutedOnMain = false;
    };

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kPostsEach; ++i) {
                // The worker's own reference lets it inspect the action after the post,
                // independent of how long the queue keeps it.
                Ptr<MTQueuedAction> action(new AddAction(&ran));
                const int32_t id = MTQueuedAction::PostToMainThread(action.Get());
                auto* add = static_cast<AddAction*>(action.Get());
                if (id == MTQueuedAction::kNoId || !action->IsExecuted() || !add->mbExecutedOnMain ||
                    add->mValue <= 0) {
                    // Failures are counted here and checked once on the main thread after the
                    // join.
                    ++badResults;
                }
            }
            ++done;
        });
    }
    // Pumping has to come before the joins: a worker blocked in its post returns only after this
    // thread has run its action, so joining first would deadlock. In total 8 * 20 = 160 actions
    // run.
    EXPECT_TRUE(PumpUntil([&] { return done.load() == kThreads; }));
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(ran.load(), kThreads * kPostsEach);
    EXPECT_EQ(badResults.load(), 0);
}

TEST_F(MainThreadActionsTest, PostedIdFindsTheResultUntil64YoungerCompletions) {
    // The start value differs from kNoId as well as from a real id, so "post not returned yet"
    // cannot be confused with "did not run".
    std::atomic<int32_t> id{MTQueuedAction::kNoId - 1};
    std::thread worker([&] { id = MTQueuedAction::PostToMainThread(new LogAction(&mLog, 42)); });
    EXPECT_TRUE(PumpUntil([&] { return id.load() != MTQueuedAction::kNoId - 1; }));
    worker.join();
    ASSERT_NE(id.load(), MTQueuedAction::kNoId);

    MTQueuedActionQueue& first = MTQueuedActionQueue::GetFirst();
    MTQueuedActionLookup found = first.FindCompleted(id);
    ASSERT_EQ(found.mState, MTQueuedActionLookup::eState_Executed);
    ASSERT_NE(found.mpResult, nullptr);
    EXPECT_EQ(*static_cast<int*>(found.mpResult), 42);
    // mpResult points into the action, so the lookup is emptied before the completions below push
    // that action off the list.
    found = MTQueuedActionLookup();

    // 63 more completions keep it, the 64th pushes it out.
    for (int i = 0; i < MTQueuedActionQueue::kCompletedLimit - 1; ++i) {
        // Posts made on the main thread run at once and enter the same completed list, so no
        // pumping is needed to fill it.
        MTQueuedAction::PostToMainThread(new LogAction(&mLog, i));
    }
    EXPECT_EQ(first.FindCompleted(id).mState, MTQueuedActionLookup::eState_Executed);
    MTQueuedAction::PostToMainThread(new LogAction(&mLog, -1));
    EXPECT_EQ(first.FindCompleted(id).mState, MTQueuedActionLookup::eState_NotFound);
    // An id that was not in the list gets the same answer as one that has been pushed out.
    EXPECT_EQ(first.FindCompleted(-12345).mState, MTQueuedActionLookup::eState_NotFound);
}

TEST_F(MainThreadActionsTest, PostToMainThreadOnTheMainThreadRunsAtOnce) {
    const int32_t id = MTQueuedAction::PostToMainThread(new LogAction(&mLog, 7));
    // Nothing has processed a queue, so the entry can only come from the post itself. The action
    // still gets an id and a place in the completed list.
    EXPECT_EQ(mLog, (std::vector<int>{7}));
    EXPECT_NE(id, MTQueuedAction::kNoId);
    EXPECT_EQ(MTQueuedActionQueue::GetFirst().FindCompleted(id).mState,
              MTQueuedActionLookup::eState_Executed);
    // A null action is refused with kNoId, the same value that reports an action that did not run.
    EXPECT_EQ(MTQueuedAction::PostToMainThread(nullptr), MTQueuedAction::kNoId);
}

TEST_F(MainThreadActionsTest, ShutdownDropsPendingActionsAndWakesTheirWaiters) {
    // The counter is shared by the whole program, so the leak check compares with its value at the
    // start, not with 0.
    const int liveBefore = gLiveCounted.load();
    // A deferred action never runs and is released.
    CountedAction* deferred = new CountedAction();
    Ptr<MTQueuedAction> keepDeferred(deferred);
    // The closed condition is what forces queueing: on the main thread a ready action would run
    // inside PostDeferred.
    MTQueuedAction::PostDeferred(deferred, Ptr<MTQACondition>(new SwitchCondition(false)));
    EXPECT_EQ(MTQueuedActionQueue::GetSecond().GetPendingCount(), 1u);

    // Blocked posters wake with "did not run".
    constexpr int kWaiters = 4;
    std::atomic<int> woken{0};
    std::atomic<int> notRun{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            // Holding the action lets the waiter read its Dropped state after the queue has
            // released it.
            Ptr<MTQueuedAction> action(new CountedAction());
            if (MTQueuedAction::PostToMainThread(action.Get()) == MTQueuedAction::kNoId &&
                action->GetState() == MTQueuedAction::eState_Dropped) {
                ++notRun;
            }
            ++woken;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the four posts are queued. If Shutdown came earlier, a waiter could find the
    // queues already shut and would not test the waking of a blocked poster.
    while (MTQueuedActionQueue::GetFirst().GetPendingCount() < kWaiters &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    MTQueuedActionQueues::Shutdown();
    // No queue is processed between Shutdown and here, so these joins return only if Shutdown
    // itself woke the waiters.
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(woken.load(), kWaiters);
    EXPECT_EQ(notRun.load(), kWaiters);
    EXPECT_FALSE(deferred->mbRan);
    EXPECT_EQ(deferred->GetState(), MTQueuedAction::eState_Dropped);
    EXPECT_EQ(MTQueuedActionQueue::GetSecond().GetPendingCount(), 0u);

    // While shut, a post from another thread returns at once without running.
    std::atomic<int32_t> lateId{0};
    // No reference is kept here, so the refused post has to release the action itself; the live
    // count below would show a leak.
    std::thread late([&] { lateId = MTQueuedAction::PostToMainThread(new CountedAction()); });
    late.join();
    EXPECT_EQ(lateId.load(), MTQueuedAction::kNoId);

    // The test's own reference goes first, otherwise the deferred action would still be counted as
    // live.
    keepDeferred = nullptr;
    EXPECT_EQ(gLiveCounted.load(), liveBefore);

    // Initialize opens the queues again.
    MTQueuedActionQueues::Initialize();
    std::atomic<int32_t> id{MTQueuedAction::kNoId - 1};
    std::thread again([&] { id = MTQueuedAction::PostToMainThread(new CountedAction()); });
    EXPECT_TRUE(PumpUntil([&] { return id.load() != MTQueuedAction::kNoId - 1; }));
    again.join();
    EXPECT_NE(id.load(), MTQueuedAction::kNoId);
}

TEST_F(MainThreadActionsTest, PostDeferredRunsAtOnceOnTheMainThreadOnlyWhenReady) {
    // An action without a condition counts as ready.
    MTQueuedAction::PostDeferred(new LogAction(&mLog, 1));
    EXPECT_EQ(mLog, (std::vector<int>{1}));

    SwitchCondition* gate = new SwitchCondition(false);
    MTQueuedAction::PostDeferred(new LogAction(&mLog, 2), Ptr<MTQACondition>(gate));
    EXPECT_EQ(mLog, (std::vector<int>{1}));
    EXPECT_EQ(MTQueuedActionQueue::GetSecond().GetPendingCount(), 1u);
    gate->mbMet = true;
    MTQueuedActionQueues::ProcessSecond(6);
    EXPECT_EQ(mLog, (std::vector<int>{1, 2}));

    // From a worker it is queued and runs in the main thread's next pass.
    std::thread worker([&] { MTQueuedAction::PostDeferred(new LogAction(&mLog, 3)); });
    // Joining before any processing works because a deferred post does not wait; a blocking one
    // would hang here.
    worker.join();
    EXPECT_EQ(mLog.size(), 2u);
    MTQueuedActionQueues::ProcessSecond(6);
    EXPECT_EQ(mLog, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainThreadActionsTest, MainThreadSyncWaitsForEverythingQueuedBefore) {
    std::atomic<int> ran{0};
    class Bump final : public MTQueuedAction {
    public:
        explicit Bump(std::atomic<int>* counter) : mpCounter(counter) {}
        void Execute() override { ++*mpCounter; }
        std::atomic<int>* mpCounter;
    };
    for (int i = 0; i < 10; ++i) {
        MTQueuedActionQueue::GetFirst().Enqueue(new Bump(&ran));
    }
    std::atomic<bool> synced{false};
    // Starts at -1 so that a value never written differs from a count of 0. The worker stores it
    // before setting synced, so it is final once the pump sees the flag.
    std::atomic<int> seenAtSync{-1};
    std::thread worker([&] {
        MainThreadSync();
        seenAtSync = ran.load();
        synced = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return synced.load(); }));
    worker.join();
    EXPECT_EQ(seenAtSync.load(), 10);

    // On the main thread it processes at most 64 and returns.
    for (int i = 0; i < 70; ++i) {
        MTQueuedActionQueue::GetFirst().Enqueue(new Bump(&ran));
    }
    MainThreadSync();
    // 10 from before plus 64 of the 70 gives 74, which leaves 6 pending.
    EXPECT_EQ(ran.load(), 74);
    EXPECT_EQ(MTQueuedActionQueue::GetFirst().GetPendingCount(), 6u);
}

TEST_F(MainThreadActionsTest, CompositeConditionsEvaluateLazilyEveryTime) {
    struct Case {
        bool a;
        bool b;
        bool andMet;
        // How often b is tested by one evaluation of the And; orTestsOfB is the same for the Or.
        // It is 0 where a alone decides the answer.
        int andTestsOfB;
        bool orMet;
        int orTestsOfB;
    };
    // In the second row, a=false and b=true: the And is false without looking at b, while the Or
    // has to test b once and is true.
    const Case cases[] = {
        {false, false, false, 0, false, 1},
        {false, true, false, 0, true, 1},
        {true, false, false, 1, true, 0},
        {true, true, true, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << c.a << " b=" << c.b);
        // The raw pointers are kept to read the counts. The Ptrs passed to MakeAnd are
        // temporaries, so the composite has to hold both parts.
        SwitchCondition* a = new SwitchCondition(c.a);
        SwitchCondition* b = new SwitchCondition(c.b);
        Ptr<MTQACondition> both = MTQACondition::MakeAnd(Ptr<MTQACondition>(a), Ptr<MTQACondition>(b));
        EXPECT_EQ(both->IsMet(), c.andMet);
        // Checked before the second evaluation, which would test b again in the rows where a is
        // true.
        EXPECT_EQ(b->miTests, c.andTestsOfB);
        EXPECT_EQ(both->IsMet(), c.andMet); // nothing cached
        EXPECT_EQ(a->miTests, 2);

        // Fresh conditions, so the Or's counts start at 0 instead of adding to the And's.
        SwitchCondition* a2 = new SwitchCondition(c.a);
        SwitchCondition* b2 = new SwitchCondition(c.b);
        Ptr<MTQACondition> either = MTQACondition::MakeOr(Ptr<MTQACondition>(a2), Ptr<MTQACondition>(b2));
        EXPECT_EQ(either->IsMet(), c.orMet);
        EXPECT_EQ(b2->miTests, c.orTestsOfB);

        Ptr<MTQACondition> notA = MTQACondition::MakeNot(Ptr<MTQACondition>(new SwitchCondition(c.a)));
        EXPECT_EQ(notA->IsMet(), !c.a);
    }
    EXPECT_TRUE(MTQACondition::MakeAlwaysTrue()->IsMet());
}

TEST_F(MainThreadActionsTest, TimerConditionWaitsForCounterTime) {
    VirtualClock_Headless clock(1000);
    // Installed before the timers are made, so their start is taken from the clock this test moves
    // by hand.
    PlatformSetClock(&clock);
    Ptr<MTQACondition> timer = MTQACondition::MakeTimer(1.5f);
    Ptr<MTQACondition> zero = MTQACondition::MakeTimer(0.0f);
    Ptr<MTQACondition> negative = MTQACondition::MakeTimer(-1.0f);
    // Delays of zero or less are met without the clock moving.
    EXPECT_TRUE(zero->IsMet());
    EXPECT_TRUE(negative->IsMet());
    EXPECT_FALSE(timer->IsMet());

    MTQueuedAction* action = new LogAction(&mLog, 5);
    MTQueuedAction::PostDeferred(action, timer);
    // 1.5 s is 1500 ms. At 1499 ms the action is refused and requeued; one more millisecond
    // reaches the limit exactly and it runs, so the bound is inclusive.
    clock.AdvanceMs(1499);
    MTQueuedActionQueues::ProcessSecond(6);
    EXPECT_TRUE(mLog.empty());
    clock.AdvanceMs(1);
    MTQueuedActionQueues::ProcessSecond(6);
    EXPECT_EQ(mLog, (std::vector<int>{5}));
    // The clock is a local object, so it has to be taken out before the test returns and TearDown
    // runs.
    PlatformSetClock(nullptr);
}

TEST_F(MainThreadActionsTest, EmptyHandlesCountAsBusyOnceMarked) {
    // Busy handles are matched with HandleBase::Equals; two empty handles are equal.
    MTQueuedActionQueue& second = MTQueuedActionQueue::GetSecond();
    const HandleBase empty;
    EXPECT_FALSE(second.IsHandleBusy(empty));
    second.MarkHandleBusy(empty);
    // Marks are counted: after two marks and one free the handle is still busy, and the second
    // free below releases it.
    second.MarkHandleBusy(empty);
    second.MarkHandleFree(empty);
    EXPECT_TRUE(second.IsHandleBusy(empty));
    // Made while the handle is busy and asked again after the last free, to show that the
    // condition looks at the current state each time.
    Ptr<MTQACondition> free = MTQACondition::MakeHandleFree(empty);
    EXPECT_FALSE(free->IsMet());

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        second.WaitForHandleFree(empty);
        returned = true;
    });
    // Gives the waiter time to return too early. On a slow machine it may not have started waiting
    // yet, so this check can miss an error but cannot fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    // Balances the second mark. It has to precede the join, since the waiter returns only once the
    // handle is free.
    second.MarkHandleFree(empty);
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(free->IsMet());
    // Freeing a handle that is not busy changes nothing.
    second.MarkHandleFree(empty);
    EXPECT_FALSE(second.IsHandleBusy(empty));
}

} // namespace

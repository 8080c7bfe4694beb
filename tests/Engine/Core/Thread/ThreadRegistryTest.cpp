/*
 * Checks how threads get, keep and lose the context that the Thread queries answer from. The tests
 * put recognisable numbers into two slots, then shut the registry down or give a context back, and
 * compare what the slot destructor recorded with what was put in. Queries on other threads run
 * inside a lambda, which copies the answers into locals that the test's thread checks afterwards.
 * Registry, slot destructors and the recorded values are shared by the whole process, so the
 * fixture sets the destructors and empties the record before each test.
 */
#include "Core/Thread/Thread.h"

#include "Core/Thread/ThreadContext.h"
#include "Engine/Core/Thread/ThreadTestSupport.h"
#include "Support/InvariantChecks.h"

#include "PlatformThreading.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace thread_registry_test {

// Slot indices are handed out during static initialisation, as engine modules do.
const int32_t gSlotWithDestructor = Thread::AllocateSlotIndex();
// SetUp sets a null destructor for this slot, so a value left here must not turn up in gDestroyed.
const int32_t gSlotWithoutDestructor = Thread::AllocateSlotIndex();

// What the slot destructor saw; written by whichever thread runs it, read after a join.
std::mutex gDestroyedMutex;
std::vector<uint64_t> gDestroyed;

// Appends one entry per call, so a test that compares the whole vector also notices a value
// destroyed twice.
void RecordDestroyed(uint64_t value) {
    std::lock_guard<std::mutex> lock(gDestroyedMutex);
    gDestroyed.push_back(value);
}

// Swaps the record out under the lock, so each call returns what was destroyed since the call
// before and leaves the record empty.
std::vector<uint64_t> TakeDestroyed() {
    std::lock_guard<std::mutex> lock(gDestroyedMutex);
    std::vector<uint64_t> values;
    values.swap(gDestroyed);
    return values;
}

class ThreadRegistry : public ThreadRegistryTest {
protected:
    void SetUp() override {
        ThreadRegistryTest::SetUp();
        // Allocation answers -1 once the table is used up. The tests index mSlots with these
        // values, and a fatal failure in SetUp keeps the test body from running.
        ASSERT_GE(gSlotWithDestructor, 0);
        ASSERT_GE(gSlotWithoutDestructor, 0);
        Thread::SetSlotDestructor(gSlotWithDestructor, &RecordDestroyed);
        Thread::SetSlotDestructor(gSlotWithoutDestructor, nullptr);
        // Throws away values recorded since the last take, for example during the tear-down of the
        // test before.
        TakeDestroyed();
    }
    void TearDown() override {
        // The base fixture tears down while the destructor is still set, so a slot value that dies
        // there still goes through RecordDestroyed.
        ThreadRegistryTest::TearDown();
        Thread::SetSlotDestructor(gSlotWithDestructor, nullptr);
    }
};

// What the queries answer on some thread.
struct QueryAnswers {
    // The start values of the role, the flags and the pointer differ from what a thread without a
    // context must answer, so a query that did not run cannot pass for a correct one.
    int32_t mRole = 99;
    bool mHasFlags = true;
    bool mHasNoFlags = true;
    bool mIsMain = true;
    std::string mName;
    ThreadContext* mpContext = reinterpret_cast<ThreadContext*>(1);
};

// Has to run on the thread that is being asked about. The result is a plain copy, so another
// thread can check it later. After a shut-down the first query here also brings the registry back
// up.
QueryAnswers AskQueries() {
    QueryAnswers answers;
    answers.mRole = Thread::GetCurrentRole();
    answers.mHasFlags = Thread::HasFlags(-1);
    answers.mHasNoFlags = Thread::HasNoFlags();
    answers.mIsMain = IsMainThread();
    answers.mName = Thread::GetCurrentThreadName();
    answers.mpContext = Thread::GetCurrentContext();
    // A thread without a context gets null here, and there is nothing to validate.
    if (answers.mpContext != nullptr) {
        Validate(*answers.mpContext);
    }
    return answers;
}

TEST_F(ThreadRegistry, MainThreadHasTheMainContext) {
    const QueryAnswers answers = AskQueries();
    EXPECT_EQ(answers.mRole, eThreadRole_Main);
    EXPECT_EQ(answers.mName, "MainThread");
    EXPECT_TRUE(answers.mIsMain);
    EXPECT_FALSE(answers.mHasNoFlags);
    EXPECT_EQ(answers.mpContext, Thread::GetMainContext());
    EXPECT_EQ(Thread::GetMainContext()->mFlags, 1);
    EXPECT_TRUE(Thread::HasFlags(eThreadFlag_Main));
    // The main context's flags are 1, so bit 2 is not set.
    EXPECT_FALSE(Thread::HasFlags(2));
    EXPECT_EQ(Thread::GetCurrentThreadId(), PlatformGetCurrentThreadId());
}

TEST_F(ThreadRegistry, ValidateFindsAnUnterminatedName) {
    // Works on a copy, so the real main context keeps its name.
    ThreadContext broken = *Thread::GetMainContext();
    std::memset(broken.mName, 'x', sizeof(broken.mName));
    EXPECT_CHECK_FAILS(Validate(broken), "name is zero-terminated");
    // Starts again from a fresh context, so the name is terminated and the role and flag that do
    // not fit together are what fails.
    broken = ThreadContext();
    broken.mRole = eThreadRole_Render;
    broken.mFlags = eThreadFlag_Main;
    EXPECT_CHECK_FAILS(Validate(broken), "only the main thread");
}

TEST_F(ThreadRegistry, ThreadWithoutContextTakesTheNoContextPaths) {
    QueryAnswers answers;
    RunOnForeignThread([&] { answers = AskQueries(); });
    EXPECT_EQ(answers.mRole, eThreadRole_None);
    EXPECT_EQ(answers.mName, "ExternalThread");
    EXPECT_FALSE(answers.mHasFlags);
    // HasFlags and HasNoFlags are not opposites here: without a context both answer false.
    EXPECT_FALSE(answers.mHasNoFlags);
    EXPECT_FALSE(answers.mIsMain);
    EXPECT_EQ(answers.mpContext, nullptr);
}

// Every query brings a torn-down registry back up, and the first thread to ask becomes the
// main thread.
TEST_F(ThreadRegistry, FirstThreadToAskBecomesTheMainThread) {
    Thread::ShutdownRegistry();
    EXPECT_FALSE(Thread::IsRegistryInitialized());
    QueryAnswers foreign;
    RunOnForeignThread([&] { foreign = AskQueries(); });
    EXPECT_TRUE(Thread::IsRegistryInitialized());
    EXPECT_EQ(foreign.mRole, eThreadRole_Main);
    EXPECT_EQ(foreign.mName, "MainThread");
    EXPECT_TRUE(foreign.mIsMain);

    // The test's thread was the main thread before the shut-down. The role is taken now, so it is
    // left without a context.
    const QueryAnswers here = AskQueries();
    EXPECT_EQ(here.mRole, eThreadRole_None);
    EXPECT_FALSE(here.mIsMain);
}

TEST_F(ThreadRegistry, ShutdownRunsTheMainContextsSlotDestructors) {
    // The pointer is read again after the shut-down and compared after the restart, so the test
    // relies on the main context staying in place through both.
    ThreadContext* main = Thread::GetCurrentContext();
    ASSERT_NE(main, nullptr);
    main->mSlots[gSlotWithDestructor] = 77;
    main->mSlots[gSlotWithoutDestructor] = 78;
    Thread::ShutdownRegistry();
    // The 78 is missing from the record because its slot has no destructor.
    EXPECT_EQ(TakeDestroyed(), std::vector<uint64_t>{77});
    EXPECT_EQ(main->mSlots[gSlotWithDestructor], 0u);

    // A restart starts from clean slots and the same main thread.
    Thread::InitializeRegistry();
    EXPECT_EQ(Thread::GetCurrentContext(), main);
    EXPECT_EQ(main->mSlots[gSlotWithoutDestructor], 0u);
    EXPECT_EQ(Thread::GetCurrentRole(), eThreadRole_Main);
}

TEST_F(ThreadRegistry, SlotDestructorsOutsideTheTableAreIgnored) {
    Thread::SetSlotDestructor(-1, &RecordDestroyed);
    // kSlotCount is one past the last valid index, so together with -1 this tries both edges of
    // the table.
    Thread::SetSlotDestructor(ThreadContext::kSlotCount, &RecordDestroyed);
    ThreadContext* main = Thread::GetCurrentContext();
    main->mSlots[ThreadContext::kSlotCount - 1] = 6; // a slot without a destructor
    Thread::ShutdownRegistry();
    EXPECT_TRUE(TakeDestroyed().empty());
    // Shut-down leaves a slot without a destructor as it is. The test above finds such a slot
    // zeroed after the restart.
    EXPECT_EQ(main->mSlots[ThreadContext::kSlotCount - 1], 6u);
}

TEST_F(ThreadRegistry, ForeignThreadRegistersOnce) {
    // Both flags start as the opposite of the expected answer, so the lambda has to set them.
    bool first = false;
    bool second = true;
    ThreadContext* before = nullptr;
    ThreadContext* after = nullptr;
    QueryAnswers answers;
    RunOnForeignThread([&] {
        first = Thread::RegisterExternalThread();
        before = Thread::GetCurrentContext();
        // The second call is refused and must leave the context of the first in place, which the
        // comparison of before and after checks.
        second = Thread::RegisterExternalThread();
        after = Thread::GetCurrentContext();
        answers = AskQueries();
        Thread::UnregisterExternalThread(before);
    });
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before, after);
    EXPECT_NE(before, Thread::GetMainContext());
    // A foreign thread is an "other" thread, never the main thread.
    EXPECT_EQ(answers.mRole, eThreadRole_Other);
    // A registered foreign thread has an empty name; "ExternalThread" is the answer for a thread
    // without a context.
    EXPECT_EQ(answers.mName, "");
    EXPECT_TRUE(answers.mHasNoFlags);
    EXPECT_FALSE(answers.mIsMain);
}

TEST_F(ThreadRegistry, EngineThreadsAndTheMainThreadCannotRegister) {
    // The test's thread already owns the main context, so there is nothing to register.
    EXPECT_FALSE(Thread::RegisterExternalThread());
    EXPECT_EQ(Thread::GetCurrentContext(), Thread::GetMainContext());

    Thread::ShutdownRegistry();
    bool registered = true;
    RunOnForeignThread([&] { registered = Thread::RegisterExternalThread(); });
    EXPECT_FALSE(registered); // no registry, nothing to register with
    // Unlike the queries, a registration does not bring the registry back up.
    EXPECT_FALSE(Thread::IsRegistryInitialized());
}

// A gate that foreign threads wait at until the test opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mCondition.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(mMutex);
        // The condition covers a thread that arrives after Open as well as a spurious wake-up.
        // Nothing sets mOpen back, so a gate stays open for latecomers.
        mCondition.wait(lock, [this] { return mOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mOpen = false;
};

// 33 foreign threads hold on to what they registered; the 33rd finds the pool empty. The
// contexts are then given back from the test's thread, which the foreign threads notice on
// their next query, so they may register again.
TEST_F(ThreadRegistry, ThirtyThirdForeignThreadFailsAndGivenBackContextsAreForgotten) {
    // One thread more than there are pooled contexts, so exactly one registration has to fail,
    // whichever thread that is.
    constexpr int kThreads = Thread::kExternalContextCount + 1;
    struct Report {
        bool mRegistered = false;
        ThreadContext* mpContext = nullptr;
        int32_t mRoleAfterRegistering = 0;
        int32_t mRoleAfterGivenBack = 0;
        ThreadContext* mpContextAfterGivenBack = reinterpret_cast<ThreadContext*>(1);
        bool mRegisteredAgain = false;
        int32_t mRoleAfterAgain = 0;
    };
    // Sized before the threads start, since each thread keeps a reference to its own element and a
    // growing vector would move them.
    std::vector<Report> reports(kThreads);
    std::atomic<int> registered{0};
    Gate givenBack;
    Gate registrationsDone;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes i while the threads run.
        threads.emplace_back([&, i] {
            Report& report = reports[i];
            report.mRegistered = Thread::RegisterExternalThread();
            report.mpContext = Thread::GetCurrentContext();
            report.mRoleAfterRegistering = Thread::GetCurrentRole();
            if (report.mpContext != nullptr) {
                report.mpContext->mSlots[gSlotWithDestructor] = 1000 + static_cast<uint64_t>(i);
            }
            // Counts attempts, not successes. The thread that is refused must count too, or the
            // loop below would wait forever.
            registered.fetch_add(1);
            registrationsDone.Pass();
            givenBack.Pass();
            report.mpContextAfterGivenBack = Thread::GetCurrentContext();
            report.mRoleAfterGivenBack = Thread::GetCurrentRole();
        });
    }
    // Once the count is reached, the threads' first results are visible here through the atomic.
    // They write nothing more to their reports until givenBack opens, so the reports can be read
    // without a lock.
    while (registered.load() < kThreads) {
        std::this_thread::yield();
    }
    registrationsDone.Open();

    std::vector<ThreadContext*> contexts;
    int failures = 0;
    for (const Report& report : reports) {
        if (report.mRegistered) {
            ASSERT_NE(report.mpContext, nullptr);
            EXPECT_EQ(report.mRoleAfterRegistering, eThreadRole_Other);
            contexts.push_back(report.mpContext);
        } else {
            ++failures;
            EXPECT_EQ(report.mpContext, nullptr);
            EXPECT_EQ(report.mRoleAfterRegistering, eThreadRole_None);
        }
    }
    EXPECT_EQ(failures, 1);
    ASSERT_EQ(contexts.size(), static_cast<size_t>(Thread::kExternalContextCount));

    for (ThreadContext* context : contexts) {
        Thread::UnregisterExternalThread(context);
        Thread::UnregisterExternalThread(context); // not in use any more: ignored
        EXPECT_EQ(context->mSlots[gSlotWithDestructor], 0u);
    }
    // 32 contexts were given back twice each, yet the record holds 32 values and not 64: the
    // second call ran no destructor.
    EXPECT_EQ(TakeDestroyed().size(), static_cast<size_t>(Thread::kExternalContextCount));
    // Opened after the last context is given back, so each thread's next query comes after it has
    // lost its context.
    givenBack.Open();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Report& report : reports) {
        EXPECT_EQ(report.mpContextAfterGivenBack, nullptr);
        EXPECT_EQ(report.mRoleAfterGivenBack, eThreadRole_None);
    }

    // A thread whose context was given back can take one again, and then gives it back itself.
    bool again = false;
    ThreadContext* afterOwnUnregister = reinterpret_cast<ThreadContext*>(1);
    RunOnForeignThread([&] {
        again = Thread::RegisterExternalThread();
        // Here the thread gives back its own context and must see null at once, without another
        // thread taking part.
        Thread::UnregisterExternalThread(Thread::GetCurrentContext());
        afterOwnUnregister = Thread::GetCurrentContext();
    });
    EXPECT_TRUE(again);
    EXPECT_EQ(afterOwnUnregister, nullptr);
}

TEST_F(ThreadRegistry, UnregisterIgnoresContextsThatAreNotPooled) {
    ThreadContext outside;
    // The 9 would show up in the record if a context from outside the pool were treated as a
    // pooled one.
    outside.mSlots[gSlotWithDestructor] = 9;
    Thread::UnregisterExternalThread(&outside);
    Thread::UnregisterExternalThread(Thread::GetMainContext());
    Thread::UnregisterExternalThread(nullptr);
    EXPECT_TRUE(TakeDestroyed().empty());
    EXPECT_EQ(Thread::GetCurrentRole(), eThreadRole_Main);
}

// Shut-down runs the destructors of the pooled contexts still in use.
TEST_F(ThreadRegistry, ShutdownRunsTheSlotDestructorsOfPooledContextsInUse) {
    // The thread ends without giving its context back, so the context still counts as in use at
    // the shut-down. A failed ASSERT_TRUE leaves just the lambda; the check of 4242 then fails as
    // well.
    RunOnForeignThread([&] {
        ASSERT_TRUE(Thread::RegisterExternalThread());
        Thread::GetCurrentContext()->mSlots[gSlotWithDestructor] = 4242;
    });
    Thread::ShutdownRegistry();
    EXPECT_EQ(TakeDestroyed(), std::vector<uint64_t>{4242});
}

// The slot counter is process-wide and never goes back, so exhausting it runs in a child
// process that the test then inspects.
TEST(ThreadSlotDeathTest, SlotIndicesStopAtTheTableSize) {
    // In this style the child runs the test program afresh instead of going on from a fork of a
    // process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int32_t last = -1;
            for (int i = 0; i <= ThreadContext::kSlotCount; ++i) {
                // The two slots at the top of the file are taken already, so the loop meets -1
                // before its last pass. By then last must be the highest index, kSlotCount - 1,
                // and one more request must be refused too.
                const int32_t slot = Thread::AllocateSlotIndex();
                if (slot < 0) {
                    break;
                }
                last = slot;
            }
            const bool refused = Thread::AllocateSlotIndex() == -1;
            std::exit(last == ThreadContext::kSlotCount - 1 && refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace thread_registry_test

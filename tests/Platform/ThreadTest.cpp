/*
 * Checks PlatformThread from creation to deletion: suspended start, join, ids, names and stack
 * sizes. The tests make threads through Create, which returns an owning pointer, then resume and
 * join them or let deletion end them. Entry functions write what they observe through the user
 * data pointer, and the test reads it once the thread has ended. That data must outlive the
 * thread, so the tests declare it before the ThreadPtr.
 */
#include "PlatformThread.h"
#include "PlatformThreading.h"

#include "ThreadProbe.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <limits.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Deletes a thread the way its owner does.
struct ThreadDeleter {
    void operator()(PlatformThread* thread) const { delete thread; }
};
using ThreadPtr = std::unique_ptr<PlatformThread, ThreadDeleter>;

// By default it passes a stack size of 0 and no name. A failed creation comes back as an empty
// pointer, which the tests compare with nullptr.
ThreadPtr Create(PlatformThread::Entry entry, void* userData, uint64_t stackSize = 0,
                 const char* name = nullptr) {
    return ThreadPtr(PlatformThread::CreateSuspended(entry, userData, stackSize, name));
}

// The user data must point to a std::atomic<bool>, since the cast cannot check it.
void SetFlag(void* flag) {
    static_cast<std::atomic<bool>*>(flag)->store(true);
}

TEST(PlatformThreadTest, EntryRunsOnlyAfterResume) {
    std::atomic<bool> ran{false};
    ThreadPtr thread = Create(&SetFlag, &ran);
    ASSERT_NE(thread, nullptr);
    // Gives an entry that started too early time to set the flag before it is checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran.load());

    thread->Resume();
    thread->Resume(); // further calls do nothing
    thread->Join();
    EXPECT_TRUE(ran.load());
    thread->Join(); // joining twice is harmless
}

TEST(PlatformThreadTest, DeletingAnUnresumedThreadDoesNotRunItsEntry) {
    std::atomic<bool> ran{false};
    for (int i = 0; i < 4; ++i) {
        ThreadPtr thread = Create(&SetFlag, &ran);
        ASSERT_NE(thread, nullptr);
        // Deletion has to end a thread that was never resumed. All four rounds share one flag, so
        // an entry that ran in any of them would show at the end.
        thread.reset();
    }
    EXPECT_FALSE(ran.load());
}

// An owner that deletes a resumed thread without joining it still waits for it to end.
TEST(PlatformThreadTest, DeletingAResumedThreadJoinsIt) {
    std::atomic<bool> finished{false};
    ThreadPtr thread = Create(
        [](void* flag) {
            // Keeps the entry running while the owner deletes the thread. If deletion did not
            // wait, the flag would still be false at the check.
            std::this_thread::sleep_for(20ms);
            static_cast<std::atomic<bool>*>(flag)->store(true);
        },
        &finished);
    ASSERT_NE(thread, nullptr);
    thread->Resume();
    thread.reset();
    EXPECT_TRUE(finished.load());
}

// Two readings are kept to show that the id does not change between calls in one thread.
struct IdProbe {
    uint64_t mReported = 0;
    uint64_t mReportedAgain = 0;
};

TEST(PlatformThreadTest, GetThreadIdIsTheIdTheThreadReports) {
    IdProbe first;
    IdProbe second;
    auto entry = [](void* probe) {
        static_cast<IdProbe*>(probe)->mReported = PlatformGetCurrentThreadId();
        static_cast<IdProbe*>(probe)->mReportedAgain = PlatformGetCurrentThreadId();
    };
    ThreadPtr a = Create(entry, &first);
    ThreadPtr b = Create(entry, &second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Known before the threads run, and distinct while both are alive.
    const uint64_t idA = a->GetThreadId();
    const uint64_t idB = b->GetThreadId();
    EXPECT_NE(idA, idB);
    EXPECT_NE(idA, PlatformGetCurrentThreadId());
    a->Resume();
    b->Resume();
    a->Join();
    b->Join();
    EXPECT_EQ(first.mReported, idA);
    EXPECT_EQ(first.mReportedAgain, idA);
    EXPECT_EQ(second.mReported, idB);
}

struct NameProbe {
    char mName[32] = {};
};

// Runs inside the new thread, so it reads the name that thread actually carries.
void ReadName(void* probe) {
    pthread_getname_np(pthread_self(), static_cast<NameProbe*>(probe)->mName,
                       sizeof(static_cast<NameProbe*>(probe)->mName));
}

TEST(PlatformThreadTest, CarriesItsNameCutToFifteenBytes) {
    // Read from the creating thread at run time, since the name of the test process is not fixed
    // here.
    char inherited[32] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), inherited, sizeof(inherited)), 0);
    struct Case {
        const char* given;
        std::string expected;
    };
    // Linux holds 16 bytes for a thread name, terminator included. "ExactlyFifteen!" has 15
    // characters and survives whole, while "ThreadPool_HTTP_0" has 17 and loses its last two.
    const Case cases[] = {
        {"RenderThread", "RenderThread"},
        {"ExactlyFifteen!", "ExactlyFifteen!"},
        {"ThreadPool_HTTP_0", "ThreadPool_HTTP"},
        {"", inherited}, // unnamed threads keep the name they inherit from their creator
        {nullptr, inherited},
    };
    for (const Case& c : cases) {
        NameProbe probe;
        ThreadPtr thread = Create(&ReadName, &probe, 0, c.given);
        ASSERT_NE(thread, nullptr);
        thread->Resume();
        thread->Join();
        EXPECT_EQ(std::string(probe.mName), c.expected) << (c.given != nullptr ? c.given : "(null)");
    }
}

struct StackProbe {
    size_t mStackSize = 0;
    unsigned char mSum = 0;
};

void ReadStack(void* arg) {
    StackProbe& probe = *static_cast<StackProbe*>(arg);
    // Use a few KiB of the stack, as real entries do.
    volatile unsigned char scratch[4096];
    // The array is volatile so that the writes are really made. Element 100 receives 100, the
    // value the test expects back in mSum.
    for (size_t i = 0; i < sizeof(scratch); ++i) {
        scratch[i] = static_cast<unsigned char>(i);
    }
    probe.mSum = scratch[100];
    pthread_attr_t attr;
    // If the attributes cannot be read, mStackSize stays 0 and the size checks fail.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &probe.mStackSize);
        pthread_attr_destroy(&attr);
    }
}

TEST(PlatformThreadTest, StackSizesAreRaisedToTheSystemMinimum) {
    // The sizes run from far below the minimum to well above it. PTHREAD_STACK_MIN + 1 is not a
    // whole number of pages, so rounding it down would give less than was asked.
    const uint64_t requests[] = {1, 0x2000, static_cast<uint64_t>(PTHREAD_STACK_MIN) + 1, 0x10000, 0x40000};
    for (uint64_t request : requests) {
        StackProbe probe;
        ThreadPtr thread = Create(&ReadStack, &probe, request, "StackProbe");
        ASSERT_NE(thread, nullptr) << request;
        thread->Resume();
        thread->Join();
        EXPECT_EQ(probe.mSum, 100);
        // At least, not exactly, because the size may be raised to the minimum or rounded up.
        EXPECT_GE(probe.mStackSize, request) << request;
        EXPECT_GE(probe.mStackSize, static_cast<size_t>(PTHREAD_STACK_MIN)) << request;
    }

    StackProbe probe;
    ThreadPtr defaultStack = Create(&ReadStack, &probe, 0);
    ASSERT_NE(defaultStack, nullptr);
    defaultStack->Resume();
    defaultStack->Join();
    EXPECT_GE(probe.mStackSize, static_cast<size_t>(PTHREAD_STACK_MIN));
}

TEST(PlatformThreadTest, AnImpossibleStackSizeCreatesNoThread) {
    std::atomic<bool> ran{false};
    // Sizes this close to the top of the range wrap when rounded up: with 4096-byte pages,
    // UINT64_MAX - 100 plus 4095 becomes 3994, which rounds down to 0. The request must be refused
    // and not turned into a small stack.
    EXPECT_EQ(Create(&SetFlag, &ran, UINT64_MAX), nullptr);
    EXPECT_EQ(Create(&SetFlag, &ran, UINT64_MAX - 100), nullptr);
    EXPECT_FALSE(ran.load());
}

} // namespace

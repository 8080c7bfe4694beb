// Helpers of the thread pool tests: waiting limits, a log of the items that ran, a gate that
// holds items until opened, pools made for a test, and the fixture over the thread registry.
#pragma once

#include "Core/Thread/ThreadPool.h"

#include "Core/Memory/ObjectPool.h"
#include "Core/Thread/ThreadPool_Default.h"
#include "Engine/Core/Thread/ThreadTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace thread_pool_test {

using namespace std::chrono_literals;

// A safety limit for waits that must end quickly; reaching it fails the test.
constexpr auto kPatience = 10s;
// How long a test watches for something that must not happen (items of a paused pool).
constexpr auto kQuietPeriod = 20ms;

// Records the values of the items that ran, in the order they ran, with the name of the
// thread that ran each.
class CallLog {
public:
    void Record(int value) {
        std::lock_guard<std::mutex> lock(mMutex);
        mValues.push_back(value);
        mThreadNames.push_back(Thread::GetCurrentThreadName());
        mChanged.notify_all();
    }
    bool WaitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [&] { return mValues.size() >= count; });
    }
    std::vector<int> Values() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mValues;
    }
    std::vector<std::string> ThreadNames() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mThreadNames;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<int> mValues;
    std::vector<std::string> mThreadNames;
};

// The user data of a logged item; kept in a deque so that addresses stay put.
struct LogEntry {
    CallLog* mpLog;
    int mValue;
};
inline void RecordEntry(void* userData) {
    const LogEntry& entry = *static_cast<LogEntry*>(userData);
    entry.mpLog->Record(entry.mValue);
}

// Holds the workers that enter it until the test opens it. It opens itself when destroyed and
// waits until every worker has left, so a test may end while workers are still on their way
// out.
class Gate {
public:
    ~Gate() {
        std::unique_lock<std::mutex> lock(mMutex);
        mbOpen = true;
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return mInside == 0; });
    }
    static void Enter(void* gate) { static_cast<Gate*>(gate)->EnterAndWait(); }
    void EnterAndWait() {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mWaiting;
        ++mInside;
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return mbOpen; });
        --mInside;
        mChanged.notify_all();
    }
    bool WaitForWaiting(int count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [&] { return mWaiting >= count; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mbOpen = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mWaiting = 0;
    int mInside = 0;
    bool mbOpen = false;
};

using PoolPtr = std::unique_ptr<ThreadPool_Default>;

inline PoolPtr MakePool(const char* name, int32_t workers) {
    PoolPtr pool = std::make_unique<ThreadPool_Default>(0, name);
    EXPECT_TRUE(pool->SetThreadCount(workers, 0));
    return pool;
}

inline uint64_t WorkItemBytesInUse() {
    return ObjectPool::FindForSize(sizeof(WorkItem), alignof(WorkItem))->GetUsedBytes();
}

class ThreadPoolTest : public ThreadRegistryTest {
protected:
    LogEntry* Entry(int value) { return &mEntries.emplace_back(LogEntry{&mLog, value}); }

    CallLog mLog;
    std::deque<LogEntry> mEntries;
};

using ThreadPoolQueue = ThreadPoolTest;
using ThreadPoolPause = ThreadPoolTest;
using ThreadPoolDestroy = ThreadPoolTest;
using ThreadPoolWorkers = ThreadPoolTest;
using ThreadPoolDefault = ThreadPoolTest;

} // namespace thread_pool_test

/*
 * Runs callers' work on one dedicated thread: Run queues a numbered pointer to the task and
 * blocks, Main runs it unlocked, and the finished number, published through mDone, releases the
 * caller.
 */
#include "GLCreationThread.h"

#include <utility>

GLCreationThread::GLCreationThread(std::function<bool()> start, std::function<void()> stop) {
    mThread = std::thread(&GLCreationThread::Main, this, std::move(start), std::move(stop));
    std::unique_lock<std::mutex> lock(mLock);
    mDone.wait(lock, [this] { return mbStarted; });
}

GLCreationThread::~GLCreationThread() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mbStopping = true;
    }
    mWake.notify_all();
    mThread.join();
}

bool GLCreationThread::Run(const std::function<void()>& task) {
    std::unique_lock<std::mutex> lock(mLock);
    if (!mbUsable || mbStopping) {
        return false;
    }
    const uint64_t number = mNextNumber++;
    // Only the address of the caller's function is queued, which stays valid because Run blocks
    // until the task ran.
    mQueue.push_back(Task{&task, number});
    mWake.notify_one();
    // Tasks finish in order, so this one is done once the count of finished tasks reaches it.
    mDone.wait(lock, [this, number] { return mFinished >= number; });
    return true;
}

void GLCreationThread::Main(std::function<bool()> start, std::function<void()> stop) {
    const bool usable = start();
    {
        std::lock_guard<std::mutex> lock(mLock);
        mbStarted = true;
        mbUsable = usable;
    }
    mDone.notify_all();
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
        mWake.wait(lock, [this] { return mbStopping || !mQueue.empty(); });
        // The wait ended with nothing queued, so the thread is stopping; tasks queued before that
        // still run first.
        if (mQueue.empty()) {
            break;
        }
        const Task task = mQueue.front();
        mQueue.pop_front();
        // Unlocked so that other callers can queue their tasks meanwhile.
        lock.unlock();
        (*task.mpTask)();
        lock.lock();
        mFinished = task.mNumber;
        mDone.notify_all();
    }
    lock.unlock();
    if (usable) {
        stop();
    }
}

// GLCreationThread: the GL device's creation thread. Objects asked for on threads that do not
// hold the draw context are made here, on a context that shares the draw context's objects: a
// caller hands its work over and waits until it has run. The thread never waits for the
// callers' jobs, so a job waiting here cannot close a cycle with the frame's job waits.
//
// Invariant: tasks run one at a time, in the order they were handed over, with the creation
// context current (the start hook made it so); Run returns only after its task ran.
//
// Lifetime: the thread starts with the object and is joined by the destructor (after the
// tasks handed over so far ran). Threads: Run may be called from any thread but this one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class GLCreationThread {
public:
    // start runs first on the new thread (false: no task can run there, and Run fails);
    // stop runs last.
    GLCreationThread(std::function<bool()> start, std::function<void()> stop);
    ~GLCreationThread();
    GLCreationThread(const GLCreationThread&) = delete;
    GLCreationThread& operator=(const GLCreationThread&) = delete;

    // Runs task on the creation thread and waits for it; false when the thread could not
    // start (the task did not run).
    bool Run(const std::function<void()>& task);

private:
    void Main(std::function<bool()> start, std::function<void()> stop);

    std::mutex mLock;
    std::condition_variable mWake;
    std::condition_variable mDone;
    struct Task {
        const std::function<void()>* mpTask = nullptr;
        uint64_t mNumber = 0;
    };
    // Under mLock.
    std::deque<Task> mQueue;
    uint64_t mNextNumber = 1;
    uint64_t mFinished = 0;
    bool mbStarted = false;
    bool mbUsable = false;
    bool mbStopping = false;
    std::thread mThread;
};

// Test helpers that look at threads from outside: the kernel id of the calling thread and a
// wait until another thread sleeps in the kernel. Tests use the latter to know that a thread
// has really blocked (on a lock, an event, a semaphore) before they act, instead of
// guessing with a sleep.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace ThreadProbe {

inline pid_t KernelThreadId() {
    return gettid();
}

// The scheduler state letter of a thread of this process ('R' running, 'S' sleeping, ...),
// or 0 when it cannot be read.
inline char ThreadState(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/stat", static_cast<int>(tid));
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return 0;
    }
    char text[512] = {};
    const size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[length] = '\0';
    // The name in parentheses may hold spaces; the state follows the last ')'.
    const char* close = std::strrchr(text, ')');
    return close != nullptr && close[1] == ' ' ? close[2] : 0;
}

// Polls until the condition holds; false after a generous limit, so that a fault fails the
// test instead of hanging it.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until the thread sleeps in the kernel, which for the threads of these tests means
// it blocks in the wait under test.
inline bool WaitUntilSleeping(pid_t tid) {
    return WaitUntil([tid] { return ThreadState(tid) == 'S'; });
}

} // namespace ThreadProbe
